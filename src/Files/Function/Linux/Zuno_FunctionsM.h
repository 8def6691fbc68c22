// The Linux platform layer beneath the platform family: the operations that
// reach the operating system.
#pragma once

struct FileFindList;

// Lists the files that match the first pattern (the save area's form of a
// search) and then the second (the bundle's), as shell wildcards: each match
// by its last name, converted to UTF-8 from the character set of LANG, once.
// A match that a read would not reach inside its own store (a link leading
// out, the save area's own temporary files) is not listed. The attribute
// mask is not used.
void Platform_FindFiles(FileFindList *list, const char *first, const char *second, int attributes);

#include "Files/Code/Code.h"

// The desktop's URL opener. A test points it at a recording program.
extern const char *g_UrlOpenerPath; // "/usr/bin/xdg-open"

// Starts the opener with the argument list (URL, URL) in a process of its
// own and returns at once; the process is reaped, never waited for. A URL
// beginning with '-' (an option to the opener) is not handed over. 0.
int Platform_OpenURL(const char *url);

// The OS release number of "lsb_release -r" (found on PATH, run without a
// shell, once per process: the answer is cached); -1 when nothing can be read.
double GetOSVersion();
// Forgets the cached answer, so that the next read runs the command again.
void Platform_ForgetOSVersion();

// A new ds_map of the current OpenGL context's vendor, renderer and version
// strings; its handle.
int Platform_GetOSInfo();

// The game window's client size in pixels.
double Window_ClientWidth();
double Window_ClientHeight();

// Services this platform has not: the answers it gives.
const char *Platform_UserName(); // names the achievement cache file
bool Platform_AchievementsAvailable();
int Platform_PostCachedScore(int kind, const char *name, int value);
int Platform_PostCachedAchievement(int kind, const char *name, int value);
int Platform_DeviceKind(); // -1

// Misc names this layer carries: the X window id of the game window (after a
// console line), and the window, priority, title and clipboard services that
// answer real 0.
void F_WindowHandle(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_WindowDevice(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_SetProgramPriority(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_SetApplicationTitle(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_ClipboardHasText(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_ClipboardSetText(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_ClipboardGetText(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
