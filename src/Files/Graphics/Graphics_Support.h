// Colour packing, screen readback into pixel blocks, PNG writing, and the
// renderer's outer shell: graphics start-up, frames, display reset and exit.
#pragma once

#include <cstdint>

#include "Files/Graphics_API/Graphics_API.h"

Colour MakeColourWithAlpha(Colour colour, int alpha);
Colour Colour_WithAlpha(Colour colour, int alpha);
Colour Colour_WithAlphaByte(Colour colour, int alpha);
Colour MakeColourWithAlphaF(Colour colour, float alpha);
int Colour_FloatToByte(float x);
Colour Colour_Pack(int blue, int green, int red, int alpha);
Colour Colour_Merge(Colour a, Colour b, float t);

class IBitmap;
// A rectangle of what has been drawn (cut to the visible area) as a new
// 32-bit bitmap; null when nothing remains after cutting. The bitmap exists
// even when the read failed.
IBitmap *D3D_GrabScreen(int x, int y, int width, int height);
IBitmap *D3D_GrabWholeScreen();
// The same of a rectangle of a surface (cut to the surface); null for a
// surface that does not exist or when nothing remains after cutting.
IBitmap *Surface_GrabBitmap(int id, int x, int y, int width, int height);
Colour D3D_GetPixel(int x, int y);
// Writes RGBA rows (top-down) as a PNG file in the save area: the one PNG
// writer of the runtime. A name that would leave the save area writes
// nothing and logs the open failure.
bool WritePNGFile(const char *fileName, const uint8_t *pixels, int width, int height);
// Sets the alpha byte of every pixel of a block of RGBA words to 255.
void Pixel_SetOpaque(uint32_t *pixels, int width, int height);

// Fills the window module's client-size and icon hooks (before the window opens).
void Graphics_InstallWindowHooks();
bool GR_D3D_Init(void *window, int width, int height, int flags);
bool D3D_Reset();
void D3D_SetBackbufferSize(int width, int height);
void D3D_GetBackbufferSize(int *width, int *height);
bool Start_Frame();
bool End_Frame(bool present);
void D3D_PerFrame();
void D3D_Shutdown();
int64_t D3D_LastPresentTime();
int32_t D3D_WhiteTextureId();
GLTexture *D3D_WhiteTexture();
