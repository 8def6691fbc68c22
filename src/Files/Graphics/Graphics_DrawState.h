// The one draw state: colour with its alpha, the alpha alone, and the circle
// precision with its cosine and sine tables.
#pragma once

#include <cstdint>

extern uint32_t DrawColour; // 0xAABBGGRR; the top byte always equals DrawAlpha
extern int DrawAlpha;       // 0 .. 255
extern int CirclePrecision; // multiple of 4, 4 .. 64
extern float CircleCos[65];
extern float CircleSin[65];
// Drawing switches read by the vector sprite renderer.
extern bool VectorAAEnabled; // off at start
extern float VectorAALevel;  // 0 .. 1, 1 at start

void Draw_SetColour(uint32_t colour);
void Draw_SetAlpha(float alpha);
void Draw_SetColourBGR(int blue, int green, int red);
void Draw_SetColourBGRA(int blue, int green, int red, float alpha);
uint32_t Draw_GetColour();
uint32_t Draw_GetColourRaw();
int Draw_GetRed();
int Draw_GetGreen();
int Draw_GetBlue();
float Draw_GetAlpha();
void Draw_SetCirclePrecision(int n);
void Draw_InitCirclePrecision();
// Resets colour and alpha to opaque black (the game's end).
void Draw_ResetColour();

uint32_t Colour_Make(int r, int g, int b);
uint32_t Colour_Interpolate(uint32_t c1, uint32_t c2, double t);
inline uint32_t Colour_ToNative(uint32_t colour) { return colour; }
