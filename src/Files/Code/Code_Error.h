// Compile error records and the one run-time error report. What later
// subsystems add to the report (bytecode position and call stack, variable
// dumps, event, object and timeline names, dialogs, input, the remote
// debugger) comes in through the report's callback table below and the debugging one
// of Code_Main.h.
#pragma once

#include <cstdarg>

// How the report may show itself and end the game, set from the command
// line and the launch before the game runs.
extern bool g_ErrorDialogsEnabled; // "-noerrors" clears it
extern bool g_HeadlessRun;         // "-headless": no dialogs at all
extern bool g_IsLaunchedGame;      // started by another game with a way back: an error ends the game, not the process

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
// An object's name as reports and code unit names show it: "<undefined>"
// when the index names none or no object table is joined.
const char *ReportObjectName(int objectIndex);

// --- callback tables ------------------------------------------------------
// A position in running bytecode, filled by the bytecode machine.
struct ErrorCodePosition {
  const char *codeName; // the unit's name (null reads as "")
  bool hasLineTable;
  int line;
  char fileName[512];   // from a "#line " directive; "" when none
  char sourceLine[256]; // the source line at the position
};
enum ErrorVariableList { ERROR_VARS_LOCAL = 0, ERROR_VARS_SELF = 1, ERROR_VARS_GLOBAL = 2 };

// What a report needs to know and do. A null member is the run without that
// subsystem: no position, the name read as given below, no dialog. The
// variable dumps come from the stores (Code_DumpVariables).
struct ErrorReportHooks {
  // The innermost bytecode run: false when none; else its position and
  // depth. Call frame `frame` counted from the innermost: false when the
  // frame has no code (the walk ends there). Filled by the bytecode machine.
  bool (*position)(ErrorCodePosition *position, int *callDepth);
  bool (*frame)(int frame, ErrorCodePosition *position);
  // The names of the running event, object and timeline.
  const char *(*eventName)(int type, int subtype); // null: "<Unknown Event>"
  const char *(*objectName)(int objectIndex);      // null: "<undefined>"
  const char *(*timeLineName)(int timelineIndex);  // null: "<undefined>"
  // The shader being compiled while the event type is -1: its name, and
  // whether the vertex stage (else the fragment stage) is being compiled.
  const char *(*shaderName)(bool *vertexStage);
  // The game option that makes every error end the game.
  bool (*everyErrorFatal)();
  void (*prepareForDialog)();
  // Forgets the input held while the dialog was up.
  void (*clearInput)();
  void (*shutdown)();
  // Shows the error dialog; returns the chosen button (1 Abort, 0 Ignore) or
  // -1 when there is no dialog window.
  int (*showDialog)(const char *text, bool ignoreAllowed);
};
extern ErrorReportHooks g_ErrorReportHooks;
