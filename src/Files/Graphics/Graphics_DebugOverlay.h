// Frame measurement, the timing markers pushed around pieces of work in a
// frame, and the overlay drawn at the end of every frame: the frame-rate line
// with its timing bars, the panel, and the small bitmap font and 2-D set-up
// that the virtual keys and the audio debug display draw with too.
#pragma once

#include <cstdint>

#include "Files/Graphics_API/Graphics_API.h"

struct DebugTimingMarker {
  int64_t start, end;
  Colour colour;
  const char *name;
};
constexpr int DEBUG_MAX_MARKERS = 1024;

// Flag bits: 0 panel open, 1 frame-rate line, 3 full panel, 4 audio table,
// 5 Ogg lines.
extern uint32_t DebugOverlayFlags;
extern float DebugFrameRate; // what fps_real reads
extern uint32_t DebugFrameCounter;
extern int64_t DebugLastSwapTime; // microseconds of the previous present

// The debug font: characters 32 to 136, each {u, v, width, height} in
// texels of a 256 x 128 sheet.
constexpr int DEBUG_FONT_FIRST = 32;
constexpr int DEBUG_FONT_GLYPHS = 105;
// Makes the font sheet's texture and fills the glyph table; answers the
// texture id, or -1. The drawing layer, which holds the sheet, fills it.
extern int32_t (*g_DebugFontCreateHook)(uint8_t glyphs[DEBUG_FONT_GLYPHS][4]);

void DebugOverlay_Init();
void DebugTiming_Start();
void DebugTiming_Push(Colour colour, const char *name);
void DebugTiming_Pop();
int DebugTiming_Count();
const DebugTimingMarker *DebugTiming_Marker(int index);
void DebugOverlay_Frame();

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
// The overlay's pointer input of one frame: "CLOSE", the two switches and
// the tap sequences that open the panel.
void DebugOverlay_HandleInput();
// Progress through the current tap sequence (tests).
int DebugOverlay_TapProgress();
void DebugOverlay_ResetInput();
