// Compile error records and the one run-time error report. What later
// subsystems add to the report (bytecode position and call stack, variable
// dumps, event, object and timeline names, dialogs, input, the remote
// debugger) comes in through the hooks below; a null hook is the run without
// that subsystem.
#pragma once

#include <cstdarg>

// The pending compile (or silenced run-time) error; only the first message
// since the flag was last cleared is kept.
extern bool CompileErrorPending;
extern char *CompileErrorText;
// An error report ended the game; later reports are skipped.
extern bool StoppingByError;
// error_last and error_occurred.
extern char *LastErrorText;
extern bool ErrorOccurred;

// The error dialog's record.
struct ErrorFormState {
  char *text;
  bool ignoreAllowed;
};
extern ErrorFormState ErrorForm;

constexpr int CODE_KIND_PROGRAM = 1;
constexpr int CODE_KIND_EXPRESSION = 2;
constexpr int CODE_KIND_CONSTANT = 3;

// Records a compile error at a byte position of a unit's text (null = empty)
// of the given kind; CCode's ReportCompileError passes its text and kind here.
void ReportCompileErrorText(const char *unitText, int unitKind, int position, const char *message);
// Frees the pending compile error and clears the flag.
void ClearCompileError();

// Lays the text out for the error dialog (CR LF lines under a rule, tabs as
// seven blanks) into a new block of the memory manager.
char *LayoutErrorDialogText(const char *text);
// True when the game must stop.
bool ShowErrorDialog(const char *text, bool ignoreAllowed);
void ShowErrorMessage(const char *text, bool fatal);
void ShowRuntimeError(const char *message, bool fatal);
// Fatal run-time error from anywhere outside a bytecode handler. Silent mode
// only sets CompileErrorPending and returns; a launched game requests the game
// end (-100) and returns; otherwise the process ends with exit code 1.
void ScriptErrorF(const char *format, ...) __attribute__((format(printf, 1, 2)));
void ScriptErrorV(const char *format, va_list args);

// --- seams ----------------------------------------------------------------
// A position in running bytecode, filled by the bytecode machine.
struct ErrorCodePosition {
  const char *codeName;  // the unit's name (null reads as "")
  bool hasLineTable;
  int line;
  char fileName[512];    // from a "#line " directive; "" when none
  char sourceLine[256];  // the source line at the position
};
// The innermost bytecode run: false when none; else its position and depth.
extern bool (*g_ErrorContextHook)(ErrorCodePosition *position, int *callDepth);
// Call frame `frame` counted from the innermost: false when the frame has no
// code (the walk ends there).
extern bool (*g_ErrorFrameHook)(int frame, ErrorCodePosition *position);

enum ErrorVariableList { ERROR_VARS_LOCAL = 0, ERROR_VARS_SELF = 1, ERROR_VARS_GLOBAL = 2 };
// Number of variables in the list (0 when there is no list) and its dump on
// DebugConsole.
extern int (*g_ErrorVariableCountHook)(int list);
extern void (*g_ErrorDumpVariablesHook)(int list);

extern const char *(*g_EventDescriptionHook)(int type, int subtype); // null: "<Unknown Event>"
extern const char *(*g_ObjectNameHook)(int objectIndex);             // null: "<undefined>"
extern const char *(*g_TimeLineNameHook)(int timelineIndex);         // null: "<undefined>"
// The shader being compiled while the event type is -1: its name, and
// whether the vertex stage (else the fragment stage) is being compiled.
extern const char *(*g_ShaderErrorHook)(bool *vertexStage);
// The game option that makes every error end the game.
extern bool (*g_EveryErrorFatalHook)();

extern void (*g_PrepareForDialogHook)();
extern void (*g_IOClearHook)();
extern void (*g_PlatformShutdownHook)();
// Shows the error dialog; returns the chosen button (1 Abort, 0 Ignore) or -1
// when there is no dialog window.
extern int (*g_ShowErrorDialogHook)(const char *text, bool ignoreAllowed);
