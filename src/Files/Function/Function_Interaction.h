// The interaction family: keyboard and mouse checks, the message, question
// and input dialogs, the joystick stubs, and the desktop features this
// platform lacks (splash screens, custom message boxes, menus, pickers).
#pragma once

#include "Files/Code/Code_Function.h"

void InitInteractionFunctions();

// The highscore built-ins are registered here, in the family's order; the
// highscore table fills these slots (until then they leave their result 0).
enum HighscoreBuiltin {
  HIGHSCORE_SHOW,
  HIGHSCORE_SET_BACKGROUND,
  HIGHSCORE_SET_BORDER,
  HIGHSCORE_SET_FONT,
  HIGHSCORE_SET_STRINGS,
  HIGHSCORE_SET_COLORS,
  HIGHSCORE_SHOW_EXT,
  HIGHSCORE_CLEAR,
  HIGHSCORE_ADD,
  HIGHSCORE_ADD_CURRENT,
  HIGHSCORE_VALUE,
  HIGHSCORE_NAME,
  HIGHSCORE_DRAW,
  HIGHSCORE_BUILTIN_COUNT
};
extern BuiltinFunction g_HighscoreBuiltins[HIGHSCORE_BUILTIN_COUNT];

// The splash settings the splash built-ins keep; nothing on this platform
// reads them.
struct SplashSettings {
  char *caption;
  bool fullscreen;
  int width, height;
  bool adapt, border, top, main, cursor, interrupt, stopKey, stopMouse;
  int colour;
  double scale;
};
extern SplashSettings Splash;

// The platform show routines; true means shown (this platform shows nothing).
bool ShowVideo(const char *file, bool loop);
bool ShowImage(const char *file, int delay);
bool ShowText(const char *file, int delay);

// A script argument as dialog text: a string copy with '#' turned into line
// breaks (the caller's string is never changed), a number as "%d" when it is
// integral, else "%.2f". The caller frees the result with MemoryManager_Free.
char *Interaction_ArgumentText(const ScriptValue &value);

// Shows the text in the message box as show_message does (the renderer
// readied for the dialog, a connected debugger served meanwhile).
void Interaction_ShowMessageModal(const char *text);

// Shows the error box modally; 1 Abort, 0 Ignore, -1 when no box can be shown.
int Interaction_ShowErrorDialog(const char *text, bool ignoreAllowed);
