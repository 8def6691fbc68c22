// The face of Function/, the one header other folders include: the built-in
// families and their registration.
#pragma once

#include "Files/Function/Function_Action.h"
#include "Files/Function/Function_D3D.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_File.h"
#include "Files/Function/Function_Game.h"
#include "Files/Function/Function_Gamepad.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Function/Function_IAP.h"
#include "Files/Function/Function_Interaction.h"
#include "Files/Function/Function_Math.h"
#include "Files/Function/Function_Misc.h"
#include "Files/Function/Function_Particle.h"
#include "Files/Function/Function_Physics.h"
#include "Files/Function/Function_Push.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Function/Function_Sound.h"
#include "Files/Function/Function_Steam.h"
#include "Files/Function/Function_VertexFormat.h"
#include "Files/Function/Zuno_Callbacks.h"
#include "Files/Function/Zuno_Functions.h"
