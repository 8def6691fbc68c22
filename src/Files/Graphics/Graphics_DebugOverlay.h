// The debug overlay's drawing kit: the switch word of what the overlay shows,
// the small bitmap font made from the built-in glyph sheet and the 2-D
// window set-up that the overlay, the virtual keys and the audio debug
// display draw with. The overlay itself, which shows the whole game, stands
// with the debugger (Files/Debug/Debug_Overlay.h).
#pragma once

#include <cstdint>

#include "Files/Graphics_API/Graphics_API.h"

// Flag bits: 0 panel open, 1 frame-rate line, 3 full panel, 4 audio table,
// 5 Ogg lines.
extern uint32_t DebugOverlayFlags;

// The debug font: characters 32 to 136, each {u, v, width, height} in
// texels of a 256 x 128 sheet.
constexpr int DEBUG_FONT_FIRST = 32;
constexpr int DEBUG_FONT_GLYPHS = 105;

// Graphics start-up: forgets an open frame's markers and makes the font's
// sheet and glyph table anew (the texture table was emptied).
void DebugOverlay_Init();
// The glyph sheet's texture, made from the built-in image table on first
// need; the texture list owns it. Null when it cannot be made.
GLTexture *DebugFont_Sheet();
// Forgets the sheet (its texture went with the texture list).
void DebugFont_ForgetSheet();

// The overlay's window set-up and its restore.
void DebugOverlay_Begin();
void DebugOverlay_End();
int DebugFont_DrawText(float x, float y, float scaleX, float scaleY, Colour colour, const char *text, int maxChars);
int DebugFont_TextWidth(const char *text, int maxChars);
int DebugFont_LineHeight();
int DebugOverlay_Print(float x, float y, Colour colour, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
int DebugOverlay_PrintCentred(float y, int areaWidth, Colour colour, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
int DebugOverlay_PrintOutlined(float x, float y, Colour outline, Colour colour, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
void DebugOverlay_FillRect(float x, float y, float w, float h, Colour colour);
