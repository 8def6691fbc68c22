// Window, snapshot, web page, effect and CD actions: thin layers over the
// window, the screen saving command, the built-in particle effects and the CD
// back end, which answers for a player this platform does not have.
#include "Files/Function/Function_Action.h"
#include "Files/Function/Function_ActionLocal.h"

#include "Files/Code/Code.h"
#include "Files/IO/IO.h"
#include "Files/Option/Option_Main.h"
#include "Files/Particle/Particle.h"
#include "Files/Run/Run.h"
#include "Files/Sound/Sound.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"

namespace {

constexpr int CURSOR_DEFAULT = 0;
constexpr int CURSOR_NONE = -1;

void SetTest(ScriptValue &result, bool passed) { SetReal(result, passed ? 1.0 : 0.0); }

} // namespace

// Mode 1 windowed, 2 fullscreen, anything else switches.
void Action_Fullscreen(int mode) {
  if (mode == 1) {
    XWindow_SetFullscreen(false);
  } else if (mode == 2) {
    XWindow_SetFullscreen(true);
  } else {
    XWindow_SetFullscreen(!XWindow_GetFullscreen());
  }
}

ACTION_BUILTIN(F_ActionFullscreen) { Action_Fullscreen(ActionRound(args, argc, 0)); }

// The sprite is drawn at the mouse by the room drawing; the system cursor is
// shown or hidden.
ACTION_BUILTIN(F_ActionSetCursor) {
  RunState.cursorSprite = ActionRound(args, argc, 0);
  const bool show = ActionFlag(args, argc, 1);
  g_Options.showCursor = show;
  XWindow_SetCursor(show ? CURSOR_DEFAULT : CURSOR_NONE);
}

// The name goes through the save area's rules of the screen-saving command:
// a name that would climb out of the save area writes nothing.
ACTION_BUILTIN(F_ActionSnapshot) {
  ActionTextArg file(args, argc, 0);
  Command_SaveScreen(file.Get());
}

// Nothing is opened from an action: the shell stub starts no program, so the
// action always reports. The URL built-ins open pages on the desktop.
ACTION_BUILTIN(F_ActionWebpage) {
  ActionTextArg url(args, argc, 0);
  char *answer = EmptyString();
  if (url.Get() == nullptr || ExecuteShell(url.Get(), "") == 0)
    ShowRuntimeError("Failed to open the webpage.", false);
  MemoryManager_Free(answer);
}

// Kind, x, y, size, colour, where: below the instances where is under 0.5.
ACTION_BUILTIN(F_ActionEffect) {
  Effect_Create(!ActionFlag(args, argc, 5), ActionRound(args, argc, 0), ActionRelX(self, ActionArg(args, argc, 1)),
                ActionRelY(self, ActionArg(args, argc, 2)), ActionRound(args, argc, 3),
                static_cast<uint32_t>(ActionRound(args, argc, 4)));
}

ACTION_BUILTIN(F_ActionCdPlay) { CD_Play(ActionRound(args, argc, 0), ActionRound(args, argc, 1)); }
ACTION_BUILTIN(F_ActionCdStop) { CD_Stop(); }
ACTION_BUILTIN(F_ActionCdPause) { CD_Pause(); }
ACTION_BUILTIN(F_ActionCdResume) { CD_Resume(); }
ACTION_BUILTIN(F_ActionCdPresent) { SetTest(result, CD_Present() != 0); }
ACTION_BUILTIN(F_ActionCdPlaying) { SetTest(result, CD_Playing() != 0); }
