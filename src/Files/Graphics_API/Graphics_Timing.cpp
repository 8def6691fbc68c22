// The frame's timing markers and fps_real.
#include "Files/Graphics_API/Graphics_Timing.h"

#include "Files/Base/Timing.h"

float DebugFrameRate = 0.0f;
uint32_t DebugFrameCounter = 0;
int64_t DebugLastSwapTime = 0;

static DebugTimingMarker s_Markers[DEBUG_MAX_MARKERS];
static int s_MarkerCount = 0;
static int s_Open[DEBUG_MAX_MARKERS];
static int s_Depth = 0;
static bool s_Started = false;
static bool s_Ended = false;
static int64_t s_FrameStart = 0;

// Sets s_Started before DebugTiming_Push runs, because Push opens a frame whenever that flag is
// off and the two would otherwise call each other without end. The marker count is cleared first
// too, so "Total" lands at index 0, where DebugTiming_EndFrame looks for it.
void DebugTiming_Start() {
  s_Depth = 0;
  s_Started = true;
  s_Ended = false;
  s_FrameStart = Timing_Time();
  s_MarkerCount = 0;
  TextureSwapCount = 0;
  g_VertexBatch.batchCount = 0;
  DebugTiming_Push(0xFF000080u, "Total");
}

void DebugTiming_Reset() {
  s_Depth = 0;
  s_Started = false;
  s_Ended = false;
}

void DebugTiming_Push(Colour colour, const char *name) {
  if (!s_Started) DebugTiming_Start();
  if (s_MarkerCount >= DEBUG_MAX_MARKERS) return;
  const int64_t now = Timing_Time();
  s_Markers[s_MarkerCount] = {now, now, colour, name};
  // s_Open is a stack of marker indices, so nested markers close innermost first while their
  // records stay in push order.
  s_Open[s_Depth++] = s_MarkerCount++;
}

void DebugTiming_Pop() {
  if (s_Depth <= 0) return;
  s_Markers[s_Open[--s_Depth]].end = Timing_Time();
}

int DebugTiming_Count() { return s_MarkerCount; }
const DebugTimingMarker *DebugTiming_Marker(int index) {
  return index >= 0 && index < s_MarkerCount ? &s_Markers[index] : nullptr;
}
int64_t DebugTiming_FrameStart() { return s_FrameStart; }

void DebugTiming_EndFrame() {
  if (s_Ended) return;
  if (!s_Started) DebugTiming_Start();
  // Close "Total" and anything left open.
  while (s_Depth > 0) DebugTiming_Pop();
  // The previous present is added because "Total" closes before this frame's own. With 12000
  // measured and 4000 for the swap, the rate is 1000000 / 16000 = 62.5.
  const int64_t frame = (s_Markers[0].end - s_Markers[0].start) + DebugLastSwapTime;
  DebugFrameRate = frame > 0 ? 1000000.0f / static_cast<float>(frame) : 0.0f;
  DebugFrameCounter++;
  s_Started = false;
  s_Ended = true;
}
