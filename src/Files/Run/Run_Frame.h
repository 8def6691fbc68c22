// One frame of the main loop: pacing to the room speed, the frame-rate
// counter, the sound tick, the step and the pending room change; and the
// start and stop of a run.
#pragma once

#include <cstdint>

// The frame clock. Every time is a signed count of microseconds.
struct FrameClockState {
  int64_t lastFrameTime; // the start the previous frame was paced to
  int64_t frameStart;
  int64_t elapsed;
  int64_t wait;
  int64_t fpsWindowStart;
  int framesCounted;
  int fps;           // frames of the last whole second
  int64_t stepTime;  // start of the last step
  int64_t stepDelta; // between the starts of the last two steps
};
extern FrameClockState FrameClock;

// Where the frame reads time and how it waits: the monotonic clock and a
// busy wait, unless a test puts its own clock in.
struct FrameClockSource {
  int64_t (*now)();
  void (*spinWait)(int64_t microseconds);
};
extern FrameClockSource g_FrameClockSource;
int64_t FrameClock_Now();

int64_t Mainloop_Frame();
// Whether the last frame that ran its step ended with no room index pending
// (the frame is presented only then); what the main loop swaps by when no
// renderer reports its own end-of-frame decision.
extern bool Run_FramePresentable;
void Run_Start();
void Run_EnterMainLoop();
void Run_Stop();
// The window manager closed the window: the main loop ends after this turn.
void Run_WindowClosed();
