/*
 * Holds the current drawing colour, its alpha and the circle tables as plain globals that drawing
 * code reads directly. Each setter repacks DrawColour with DrawAlpha in its top byte, so changing
 * one without the other breaks the pair. Draw_SetCirclePrecision must run before the tables are
 * used, as they start out zeroed.
 */
#include "Files/Graphics/Graphics_DrawState.h"

#include <cmath>

uint32_t DrawColour = 0xFF000000u;
int DrawAlpha = 255;
int CirclePrecision = 24;
// One entry more than the 64 steps allowed, for the point that closes the circle.
float CircleCos[65];
float CircleSin[65];
bool VectorAAEnabled = false;
float VectorAALevel = 1.0f;

// Clamps, then truncates: 0.5 gives 127, not 128.
static int AlphaByte(float alpha) {
  if (alpha > 1.0f) alpha = 1.0f;
  if (alpha < 0.0f) alpha = 0.0f;
  return static_cast<int>(alpha * 255.0f);
}

void Draw_SetColour(uint32_t colour) { DrawColour = (static_cast<uint32_t>(DrawAlpha) << 24) | (colour & 0xFFFFFFu); }

void Draw_SetAlpha(float alpha) {
  DrawAlpha = AlphaByte(alpha);
  DrawColour = (static_cast<uint32_t>(DrawAlpha) << 24) | (DrawColour & 0xFFFFFFu);
}

void Draw_SetColourBGR(int blue, int green, int red) {
  DrawColour = (static_cast<uint32_t>(DrawAlpha) << 24) | (static_cast<uint32_t>(blue & 255) << 16) |
               (static_cast<uint32_t>(green & 255) << 8) | static_cast<uint32_t>(red & 255);
}

void Draw_SetColourBGRA(int blue, int green, int red, float alpha) {
  DrawAlpha = AlphaByte(alpha);
  // DrawAlpha must already be new here, because this call packs it into the colour.
  Draw_SetColourBGR(blue, green, red);
}

uint32_t Draw_GetColour() { return Colour_ToNative(DrawColour); }
uint32_t Draw_GetColourRaw() { return DrawColour; }
int Draw_GetRed() { return static_cast<int>(DrawColour & 255); }
int Draw_GetGreen() { return static_cast<int>((DrawColour >> 8) & 255); }
int Draw_GetBlue() { return static_cast<int>((DrawColour >> 16) & 255); }
float Draw_GetAlpha() { return static_cast<float>(DrawAlpha) / 255.0f; }

void Draw_SetCirclePrecision(int n) {
  if (n < 4) n = 4;
  if (n > 64) n = 64;
  // Rounds down so a quarter circle is a whole number of steps: 30 becomes 28.
  CirclePrecision = (n / 4) * 4;
  for (int i = 0; i <= CirclePrecision; ++i) {
    float angle = static_cast<float>(2 * i) * 3.1415927f / static_cast<float>(CirclePrecision);
    CircleCos[i] = cosf(angle);
    CircleSin[i] = sinf(angle);
  }
}

void Draw_InitCirclePrecision() { Draw_SetCirclePrecision(24); }

void Draw_ResetColour() {
  DrawColour = 0xFF000000u;
  DrawAlpha = 255;
}

uint32_t Colour_Make(int r, int g, int b) {
  return static_cast<uint32_t>(r & 255) | (static_cast<uint32_t>(g & 255) << 8) |
         (static_cast<uint32_t>(b & 255) << 16);
}

uint32_t Colour_Interpolate(uint32_t c1, uint32_t c2, double t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    double a = static_cast<double>((c1 >> shift) & 255), b = static_cast<double>((c2 >> shift) & 255);
    // Each channel is blended alone and rounded to nearest: 0 and 200 at 0.25 give 50. The top
    // byte stays 0.
    out |= (static_cast<uint32_t>(std::lrint(a * (1.0 - t) + b * t)) & 255u) << shift;
  }
  return out;
}
