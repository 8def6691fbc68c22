// Frame measurement: the timing markers pushed around pieces of work in a
// frame (the debug overlay draws them as bars), the frame rate fps_real
// reads and the frame counter. The frame bracket opens and closes them.
#pragma once

#include <cstdint>

#include "Files/Graphics_API/Graphics_API.h"

struct DebugTimingMarker {
  int64_t start, end;
  Colour colour;
  const char *name;
};
constexpr int DEBUG_MAX_MARKERS = 1024;

extern float DebugFrameRate; // what fps_real reads
extern uint32_t DebugFrameCounter;
extern int64_t DebugLastSwapTime; // microseconds of the previous present

// Opens the frame: forgets the markers and the swap and batch counts, and
// pushes "Total".
void DebugTiming_Start();
// Forgets an open frame (graphics start-up): the next marker opens one.
void DebugTiming_Reset();
void DebugTiming_Push(Colour colour, const char *name);
void DebugTiming_Pop();
int DebugTiming_Count();
const DebugTimingMarker *DebugTiming_Marker(int index);
// When the frame was opened (the bars' origin).
int64_t DebugTiming_FrameStart();
// Closes every marker still open, measures the frame rate and counts the
// frame. Once a frame: a second call before the next frame opens does
// nothing, so the overlay may close the frame before it draws the bars and
// the frame bracket closes it again harmlessly.
void DebugTiming_EndFrame();
