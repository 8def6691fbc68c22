// The interaction family: keyboard and mouse checks, the message, question
// and input dialogs, the joystick stubs, and the desktop features this
// platform lacks (splash screens, custom message boxes, menus, pickers).
#pragma once

#include "Files/Function/Function.h"

#include "Files/Code/Code.h"

// The highscore built-ins (Function_InteractionScore.cpp), registered with
// the family in its order.
void F_HighscoreShow(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_HighscoreShowExt(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_HighscoreSetBackground(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_HighscoreSetBorder(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_HighscoreSetColors(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_HighscoreSetFont(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_HighscoreSetStrings(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_HighscoreClear(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_HighscoreAdd(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_HighscoreAddCurrent(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_HighscoreValue(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_HighscoreName(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
// draw_highscore: the table in the box (x1, y1, x2, y2) in the current font.
void F_DrawHighscore(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);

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
