#include "Files/Run/Run_Hooks.h"

#include "Files/Run/Linux/Run_PlatformM.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Frame.h"
#include "Files/Run/Run_Global.h"
#include "Files/Variable/Variable.h"
#include "Platform/Linux/TFormM.h"

FrameStageHooks g_FrameStageHooks = {};
GameStageHooks g_GameStageHooks = {};

namespace {

bool LauncherExitArmed() { return Run_ExitGame != nullptr; }

// A modal box runs while the game runs; one shown during start-up, before
// the run flag is set, waits for its answer. A fatal error report ends the
// game through the quit room code, which closes the box.
bool DialogGameRunning() { return (Run_Running || Run_StartingUp) && RoomChangeCode != ROOM_CHANGE_QUIT; }

bool LaunchedFromGame() { return g_IsLaunchedGame; }

} // namespace

void Run_Install() {
  // Closing the game window during a modal box, or a launched game's pad
  // exit, clears the run flag: the main loop ends after this frame and the
  // game ends once, after the loop.
  g_GameLoopHooks.running = DialogGameRunning;
  g_GameLoopHooks.stopGame = Run_WindowClosed;
  g_GameLoopHooks.launchedFromGame = LaunchedFromGame;
  g_GameLoopHooks.launcherExitArmed = LauncherExitArmed;
  // An Expose runs one whole extra frame, which the pump presents.
  g_WindowEventHooks.exposed = [] { Mainloop_Frame(); };
  g_WindowEventHooks.closed = Run_WindowClosed;
  g_BuiltinVariableHooks.exePath = Platform_GetExePath;
  Run_InstallRenderer();
}
