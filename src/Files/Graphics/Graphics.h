// The public header of Graphics/, the one header other folders include: the window,
// textures, drawing of primitives, text and bitmaps, the 3-D models and vertex
// buffers, and the renderer's install.
#pragma once

#include "Files/Graphics/Graphics_3D_Model.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_Builders.h"
#include "Files/Graphics/Graphics_D3D.h"
#include "Files/Graphics/Graphics_DebugOverlay.h"
#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Graphics/Graphics_Install.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Support.h"
#include "Files/Graphics/Graphics_Text.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_VertexBuffer.h"
#include "Files/Graphics/Graphics_Window.h"
