// The clock: microseconds of CLOCK_MONOTONIC since Timing_Init.
#pragma once

#include <cstdint>

void Timing_Init();
int64_t Timing_Time();
int64_t Timing_StartTime();
// Sleeps in steps of a millisecond, then busy-waits the rest.
void Timing_Sleep(int64_t microseconds);
