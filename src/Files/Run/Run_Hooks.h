// Callback tables of the game loop: what the loop must call in the engines and
// services above it. The loop stands below the services it ticks every frame
// (network, Steam, the debugger, the script callbacks) and below the engines
// it drives (sound, particles, physics), and its own tests run it without
// them installed, so these are calls filled at install by each subsystem, not
// direct calls. A null member is a stage with nothing to do.
#pragma once

#include <cstdint>

// What one frame and one step need from the subsystems above the loop.
struct FrameStageHooks {
  // ---- Frame (Mainloop_Frame) ----
  void (*startFrame)();
  void (*drawOverlay)(); // the debug overlay, over what the frame drew
  void (*endFrame)(bool present);
  void (*soundTick)();
  void (*d3dPerFrame)();
  void (*d3dReset)();
  void (*debugFrameUpdate)();

  // ---- Step (DoAStep) ----
  void (*debugTimingPush)(uint32_t colour, const char *name); // the overlay's timing bars
  void (*debugTimingPop)();
  void (*zunoTick)();
  void (*networkTick)();
  void (*steamTick)();
  void (*asyncTick)();
  void (*particleUpdateAll)();
  // The movement pass of a room with a physics world: true when the world
  // was stepped (the collision pass is then skipped).
  bool (*physicsStep)(bool pathsInUse);
};
extern FrameStageHooks g_FrameStageHooks;

// What starting and ending a game and entering a room need from the
// subsystems the loop drives: the extensions' init and final calls (which
// stand above the loop) and the resets of sound, drawing and effects.
struct GameStageHooks {
  bool (*extensionRunInit)();  // false: the game does not start
  bool (*extensionRunFinal)(); // false: the game's end stops here
  void (*effectClear)();
  void (*audioStopAll)();
  void (*textResetState)();
  void (*renderStateInit)();
  void (*vertexFormatShutdown)();
  void (*textureSetInterpolation)(bool on);
  bool (*optionInterpolate)();
  // The remote debugger: a game that waits for it enters its first room when
  // the debugger resumes it.
  bool (*debuggerWaiting)();
};
extern GameStageHooks g_GameStageHooks;

// Joins the run flag and the command line to the dialogs and the gamepads.
void Run_Install();
// The loop's joins to the renderer (Run_RendererInstall.cpp); part of Run_Install.
void Run_InstallRenderer();
