#include "Files/Run/Run_Hooks.h"

#include "Files/IO/Gamepad_Class.h"
#include "Files/Run/Quillfire.h"
#include "Files/Run/Run_Frame.h"
#include "Files/Run/Run_Main.h"
#include "Platform/Linux/TDialogM.h"

RunHooks g_RunHooks = {};
RoomServices g_RoomServices = {};

namespace {

bool LauncherExitArmed() { return Run_ExitGame != nullptr; }

} // namespace

void Run_Install() {
  // Closing the game window during a modal box, or a launched game's pad
  // exit, stops the main loop.
  g_DialogStopGameHook = Run_WindowClosed;
  g_GamepadStopRunningHook = Run_Stop;
  g_GamepadLauncherExitArmedHook = LauncherExitArmed;
}
