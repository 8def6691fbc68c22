/*
 * Runs one turn of the main loop and starts and stops a run. Mainloop_Frame measures the time
 * since the previous paced start, waits out the rest of the frame, updates the frame rate, then
 * runs the step and acts on the pending room change. FrameClock carries the timing between turns,
 * so Run_EnterMainLoop has to set it before the first frame. Setting Run_Running to false is how a
 * frame or a closed window asks the loop to end.
 */
#include "Files/Run/Run_Frame.h"

#include "Files/Base/Common.h"
#include "Platform/Console.h"
#include "Files/Base/Profile.h"
#include "Files/Base/Timing.h"
#include "Files/Graphics/Graphics.h"
#include "Files/IO/IO.h"
#include "Files/Room/Room.h"
#include "Files/Run/Linux/Run_PlatformM.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_Step.h"
#include "Platform/MemoryManager.h"

namespace {

// The room speed, a speed below 1 first set to 1 in the room itself.
int CurrentSpeed() {
  // Without a room the speed is 60, so callers can divide by the result in every case.
  CRoom *room = Room_Current();
  if (room == nullptr) return 60;
  int speed = room->GetSpeed();
  if (speed < 1) {
    room->SetSpeed(1);
    speed = 1;
  }
  return speed;
}

} // namespace

FrameClockState FrameClock = {};
bool Run_FramePresentable = true;
FrameClockSource g_FrameClockSource = {Timing_Time, Timing_SpinWait};

int64_t FrameClock_Now() { return g_FrameClockSource.now(); }

int64_t Mainloop_Frame() {
  const uint64_t profilerOverhead = Profile_FrameStart();
  MemoryManager_Tick();
  FrameClockState &c = FrameClock;
  c.frameStart = FrameClock_Now();
  // If the clock went backwards, the elapsed time becomes 0 instead of negative, which would
  // lengthen the wait.
  if (c.frameStart < c.lastFrameTime) c.lastFrameTime = c.frameStart;
  int speed = CurrentSpeed();
  c.elapsed = c.frameStart - c.lastFrameTime;
  // The profiler's own time is not the game's.
  if (ProfilerActive) c.elapsed -= static_cast<int64_t>(profilerOverhead);
  // At speed 60 a frame lasts about 16666 microseconds; with 4000 elapsed, about 12666 remain. A
  // late frame waits 0.
  float wait = 1000000.0f / static_cast<float>(speed) - static_cast<float>(c.elapsed);
  if (wait < 0.0f) wait = 0.0f;
  int64_t waitUs = static_cast<int64_t>(wait);
  if (waitUs >= 1000000) waitUs = 1000000;
  c.wait = waitUs;
  if (Run_SpeedSync && waitUs > 0) {
    ProfilerScope sync(PROFILE_ROOM_SPEED_SYNC);
    g_FrameClockSource.spinWait(waitUs);
  }
  // Stores the planned start, not the time after the wait, so an overlong wait counts as elapsed
  // time in the next frame.
  c.lastFrameTime = c.frameStart + waitUs;
  if (c.lastFrameTime < c.fpsWindowStart) c.fpsWindowStart = c.lastFrameTime;
  // Compares whole seconds: going from 1990000 to 2005000 crosses from second 1 to 2 and publishes
  // the count.
  if (c.lastFrameTime / 1000000 > c.fpsWindowStart / 1000000) {
    c.fps = c.framesCounted;
    c.framesCounted = 0;
    c.fpsWindowStart = c.lastFrameTime;
  }
  c.framesCounted++;
  Run_SetFps(c.fps);

  if (g_FrameStageHooks.soundTick) g_FrameStageHooks.soundTick();
  if (!Run_Paused) {
    if (Run_DisplayResetCountdown > 1) {
      if (g_FrameStageHooks.d3dPerFrame) g_FrameStageHooks.d3dPerFrame();
      --Run_DisplayResetCountdown;
    } else if (Run_DisplayResetCountdown == 1) {
      if (g_FrameStageHooks.d3dReset) g_FrameStageHooks.d3dReset();
      Run_DisplayResetCountdown = 0;
    }
    if (g_FrameStageHooks.startFrame) g_FrameStageHooks.startFrame();
    const bool profiled = ProfilerActive;
    if (profiled) Profile_StepStart();
    DoAStep();
    // Tested again because profiling may be switched off during the step.
    if (profiled && ProfilerActive) Profile_StepEnd();
    Room_DrawVirtualKeys();
    Run_FramePresentable = RoomChangeCode < 0;
    if (g_FrameStageHooks.drawOverlay) g_FrameStageHooks.drawOverlay();
    if (g_FrameStageHooks.endFrame) g_FrameStageHooks.endFrame(RoomChangeCode < 0 && Run_DrawEvents);
    // A next game overrides whatever room change the step asked for.
    if (Run_NextGame != nullptr) RoomChangeCode = ROOM_CHANGE_QUIT;
    switch (RoomChangeCode) {
    case ROOM_CHANGE_QUIT:
    case ROOM_CHANGE_END: Run_Running = false; return 60;
    case ROOM_CHANGE_LOAD: Run_LoadPending(); break;
    case ROOM_CHANGE_RESTART:
      EndGame();
      StartGame();
      break;
    case ROOM_CHANGE_NONE: break;
    default: SwitchRoom(RoomChangeCode); break;
    }
  }
  Profile_FrameEnd();
  if (g_FrameStageHooks.debugFrameUpdate) g_FrameStageHooks.debugFrameUpdate();
  return CurrentSpeed();
}

void Run_EnterMainLoop() {
  FrameClockState &c = FrameClock;
  c.lastFrameTime = c.fpsWindowStart = FrameClock_Now();
  c.fps = 0;
  c.framesCounted = 0;
  Run_SetFps(0);
  Platform_ProcessMessages();
  DebugConsole.Output("**********************************.\n");
  DebugConsole.Output("Entering main loop.\n");
  DebugConsole.Output("**********************************.\n");
  c.stepTime = FrameClock_Now();
}

void Run_Start() {
  if (!Run_Running) {
    Run_Running = true;
    StartGame();
  }
  Run_Running = true;
  Run_StartingUp = false;
  Run_Paused = false;
  Run_EnterMainLoop();
  Profile_RunStart();
  const GameStageHooks &stages = g_GameStageHooks;
  if (stages.debuggerWaiting != nullptr && stages.debuggerWaiting()) {
    Run_Paused = true;
    DebugConsole.Output("...Waiting for debugger to connect...\n");
  }
}

void Run_WindowClosed() {
  Run_Running = false;
  Run_StartingUp = false;
}

void Run_Stop() {
  Run_Running = false;
  Run_Paused = false;
  // In debug mode the game is neither ended nor the platform hook called here.
  if (!g_CommandLine.debugMode) {
    EndGame();
    Platform_ShutdownHook();
  }
}
