/*
 * Reads the monotonic clock in microseconds relative to a base that Timing_Init sets, and measures
 * sleeps against it.
 */
#include "Files/Base/Timing.h"

#include <ctime>
#include <unistd.h>

namespace {

int64_t g_timeBase = 0;
int64_t g_startTime = 0;

double MonotonicMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec)) / 1000.0;
}

} // namespace

void Timing_Init() {
  // Timing_Time subtracts the base, so it must be 0 here to read the absolute clock, also on a
  // repeated call.
  g_timeBase = 0;
  g_timeBase = Timing_Time();
  g_startTime = g_timeBase;
}

int64_t Timing_Time() { return static_cast<int64_t>(MonotonicMicros()) - g_timeBase; }

int64_t Timing_StartTime() { return g_startTime; }

void Timing_Sleep(int64_t microseconds) {
  int64_t remaining = microseconds;
  int64_t last = Timing_Time();
  while (remaining > 1000) {
    usleep(1000);
    int64_t now = Timing_Time();
    // Subtracts the time measured, not the nominal millisecond, because usleep may overrun.
    remaining -= now - last;
    last = now;
  }
  while (remaining > 0) {
    int64_t now = Timing_Time();
    remaining -= now - last;
    last = now;
  }
}
