// Frame measurement and the timing markers pushed around pieces of work in
// a frame. The overlay's drawing (bitmap font, panel, bars) needs the
// drawing subsystem's embedded font and is reached through a hook.
#pragma once

#include <cstdint>

#include "Files/Graphics_API/Graphics_API.h"

struct DebugTimingMarker {
  int64_t start, end;
  Colour colour;
  const char *name;
};
constexpr int DEBUG_MAX_MARKERS = 1024;

extern uint32_t DebugOverlayFlags;
extern float DebugFrameRate; // what fps_real reads
extern uint32_t DebugFrameCounter;
extern int64_t DebugLastSwapTime; // microseconds of the previous present
// Draws the overlay's parts for the flags; filled by the drawing subsystem.
extern void (*g_DebugOverlayDrawHook)(uint32_t flags);

void DebugOverlay_Init();
void DebugTiming_Start();
void DebugTiming_Push(Colour colour, const char *name);
void DebugTiming_Pop();
int DebugTiming_Count();
const DebugTimingMarker *DebugTiming_Marker(int index);
void DebugOverlay_Frame();
