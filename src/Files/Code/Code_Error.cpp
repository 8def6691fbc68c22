/*
 * Turns failures into text, keeps that text for later reading and decides whether the game goes
 * on. A compile error becomes one pending text, held until it is cleared. A run-time error passes
 * from ScriptErrorV to ShowRuntimeError, which builds the report, then to ShowErrorMessage, which
 * settles whether to stop, and to ShowErrorDialog, which asks the user. StoppingByError ties these
 * steps together: once a report has stopped the game, later ones return early. The hooks of both
 * callback tables are tested for null before use, so a report also works before other subsystems
 * have joined.
 */
#include "Files/Code/Code_Error.h"

#include "Platform/Console.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_EventState.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Variable/Variable.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool g_ErrorDialogsEnabled = true;
bool g_HeadlessRun = false;
bool g_IsLaunchedGame = false;
int RoomChangeCode = ROOM_CHANGE_NONE;
// What objectIndex and subtype mean depends on type: for the timeline type they are read as a
// timeline index and a time step, otherwise as an object index and an event subtype.
CurrentEventState CurrentEvent = {0, 0, 0, 0};

bool CompileErrorPending = false;
char *CompileErrorText = nullptr;
bool StoppingByError = false;
char *LastErrorText = nullptr;
bool ErrorOccurred = false;
ErrorFormState ErrorForm = {nullptr, false};

ErrorReportHooks g_ErrorReportHooks = {};

namespace {

const char *const kModule = "Files/Code/Code_Error";
constexpr int kDialogRuleLength = 43;
constexpr int kReportRuleLength = 92;
constexpr int kHeaderSize = 32768;
// Frames of a stack report shown at each end of a deep stack.
constexpr int kShownFramesEachEnd = 20;
constexpr int kTimelineEventType = 100000;
constexpr int kShaderEventType = -1;

void PrepareForDialog() {
  if (g_ErrorReportHooks.prepareForDialog != nullptr) g_ErrorReportHooks.prepareForDialog();
}

char *NewText(const char *text) {
  size_t length = std::strlen(text);
  char *block = static_cast<char *>(MemoryManager_Alloc(length + 1, kModule, __LINE__, MEMORY_ZERO_FILL));
  std::memcpy(block, text, length + 1);
  return block;
}

void ReplaceText(char **slot, const char *text) {
  // The old text is freed before the new one is copied, so text must not point into *slot. A null
  // text leaves the slot null.
  if (*slot != nullptr) MemoryManager_Free(*slot);
  *slot = text ? NewText(text) : nullptr;
}

const char *NameOr(const char *name, const char *fallback) { return name ? name : fallback; }

const char *PositionName(const ErrorCodePosition &p) {
  return p.fileName[0] != '\0' ? p.fileName : NameOr(p.codeName, "");
}

// A unit named "qfl_Object..." is an object event's action: its trailing
// digits are the action number.
void TakeActionNumber(const ErrorCodePosition &p, int *actionNumber) {
  // Other names leave the number as it was. A name ending in "_12" gives 12; one with the prefix
  // but no trailing digits gives 0, because atoi then reads an empty string.
  if (std::strncmp(p.fileName, "qfl_Object", 10) != 0) return;
  size_t end = std::strlen(p.fileName);
  size_t start = end;
  while (start > 0 && p.fileName[start - 1] >= '0' && p.fileName[start - 1] <= '9') --start;
  *actionNumber = std::atoi(p.fileName + start);
}

void Rule(TErrStreamConsole &console, char c) {
  // Two bytes beyond the rule hold the line feed and the NUL.
  char rule[kReportRuleLength + 2];
  std::memset(rule, c, kReportRuleLength);
  rule[kReportRuleLength] = '\n';
  rule[kReportRuleLength + 1] = '\0';
  console.Append(rule);
}

// The globals, or the locals or self of the running bytecode.
const CVariableList *ErrorList(int which) {
  if (which == ERROR_VARS_GLOBAL) return Variable_GlobalList();
  // Locals and self exist only while bytecode runs; the null returned otherwise makes
  // DumpVariables print nothing, not even a title.
  const VMExecContext *running = g_pCurrentExec;
  if (running == nullptr) return nullptr;
  return which == ERROR_VARS_LOCAL ? running->locals : CInstanceBase::GetVariableList(running->self);
}

void DumpVariables(int which, const char *title) {
  const CVariableList *list = ErrorList(which);
  if (list == nullptr || list->GetCount() < 1) return;
  char rule[kReportRuleLength + 1];
  std::memset(rule, '-', kReportRuleLength);
  rule[kReportRuleLength] = '\0';
  DebugConsole.Output("%s\n%s", rule, title);
  Code_DumpVariables(list, &DebugConsole);
}

// The values and stores below raise their run-time errors through the
// report; joined before anything runs.
const bool g_StoresReportHere = [] {
  // The bool carries no information; it exists so that this assignment runs during static
  // initialisation.
  g_VariableStoreHooks.raiseError = ScriptErrorV;
  return true;
}();

} // namespace

void ReportCompileErrorText(const char *unitText, int unitKind, int position, const char *message) {
  PrepareForDialog();
  // The first error wins. ScriptErrorV sets the same flag in silent mode without storing a text,
  // so a set flag does not promise that CompileErrorText is non-null.
  if (CompileErrorPending) return;
  CompileErrorPending = true;
  if (CompileErrorText != nullptr) MemoryManager_Free(CompileErrorText);
  CompileErrorText = nullptr;

  const char *text = unitText ? unitText : "";
  if (message == nullptr) message = "";
  int length = static_cast<int>(std::strlen(text));
  // Clamping to 0..length keeps the scan below inside the text; a position past the end reports
  // the end.
  if (position < 0) position = 0;
  if (position > length) position = length;

  int line = 1, column = 0, lineStart = 0;
  for (int i = 0; i < position; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
      lineStart = i + 1;
    } else if (text[i] != '\r') {
      ++column;
    }
  }
  int lineEnd = lineStart;
  while (text[lineEnd] != '\0' && text[lineEnd] != '\n') ++lineEnd;
  int messageLength = static_cast<int>(std::strlen(message));

  char *result;
  // Only a program quotes a single line with its number; every other kind prints the whole unit.
  if (unitKind == CODE_KIND_PROGRAM) {
    int sourceLength = lineEnd - lineStart;
    // The fixed wording takes 43 characters and the two numbers at most ten digits each. With the
    // NUL that is 64, within the 102 bytes the doubled constant gives, so nothing is cut.
    size_t size = 2 * static_cast<size_t>(sourceLength + messageLength + 51);
    result = static_cast<char *>(MemoryManager_Alloc(size, kModule, __LINE__, MEMORY_ZERO_FILL));
    std::snprintf(result, size, "Error in code at line %d:\n   %.*s\n\nat position %d: %s", line, sourceLength,
                  text + lineStart, column + 1, message);
  } else {
    size_t size = 2 * static_cast<size_t>(length + messageLength + 40);
    result = static_cast<char *>(MemoryManager_Alloc(size, kModule, __LINE__, MEMORY_ZERO_FILL));
    std::snprintf(result, size, "Error in expression: %s\n position %d: %s", text, column + 1, message);
  }
  CompileErrorText = result;
}

void ClearCompileError() {
  CompileErrorPending = false;
  if (CompileErrorText != nullptr) MemoryManager_Free(CompileErrorText);
  CompileErrorText = nullptr;
}

char *LayoutErrorDialogText(const char *text) {
  if (text == nullptr) text = "";
  // Doubling covers line breaks that grow from one character to two, and 256 covers the 47
  // characters of the heading. Tabs grow sevenfold, so a text full of them can reach the limit.
  size_t size = 2 * std::strlen(text) + 256;
  char *out = static_cast<char *>(MemoryManager_Alloc(size, kModule, __LINE__, MEMORY_ZERO_FILL));
  size_t n = 0;
  size_t limit = size - 1; // room for the NUL; longer layouts are cut
  auto put = [&](char c) {
    if (n < limit) out[n++] = c;
  };
  put('\r');
  put('\n');
  for (int i = 0; i < kDialogRuleLength; ++i) put('_');
  put('\r');
  put('\n');
  for (const char *p = text; *p != '\0'; ++p) {
    if (*p == '\r' || *p == '\n') {
      // Two adjacent break characters count as one break, whichever they are: "\r\n" gives one CR
      // LF, and so does "\n\n", while "\n\n\n" gives two.
      if (p[1] == '\r' || p[1] == '\n') ++p;
      put('\r');
      put('\n');
    } else if (*p == '\t') {
      for (int k = 0; k < 7; ++k) put(' ');
    } else {
      put(*p);
    }
  }
  out[n] = '\0';
  return out;
}

bool ShowErrorDialog(const char *text, bool ignoreAllowed) {
  PrepareForDialog();
  // The new layout is made before the old block is freed, so text may be ErrorForm.text itself.
  // ErrorForm then owns the block, which stays valid after the dialog closes.
  char *laidOut = LayoutErrorDialogText(text);
  if (ErrorForm.text != nullptr) MemoryManager_Free(ErrorForm.text);
  ErrorForm.text = laidOut;
  ErrorForm.ignoreAllowed = ignoreAllowed;

  // The debugger is told before and after the dialog, with true and then false, around the call
  // that waits for the user.
  if (g_CodeDebuggerHooks.errorDialog != nullptr) g_CodeDebuggerHooks.errorDialog(laidOut, true);
  int chosen = g_ErrorReportHooks.showDialog ? g_ErrorReportHooks.showDialog(laidOut, ignoreAllowed) : -1;
  if (g_CodeDebuggerHooks.errorDialog != nullptr) g_CodeDebuggerHooks.errorDialog(laidOut, false);

  // Without a dialog window nobody chose: an error that may be ignored does
  // not end the game for want of a window.
  if (chosen < 0) return !ignoreAllowed;
  // Only button 0 on a dialog that allows ignoring lets the game go on; without that choice the
  // result is true whatever was pressed.
  return !(ignoreAllowed && chosen == 0);
}

void ShowErrorMessage(const char *text, bool fatal) {
  if (StoppingByError) return;
  bool stop = fatal || (g_ErrorReportHooks.everyErrorFatal != nullptr && g_ErrorReportHooks.everyErrorFatal());
  // When no dialog is shown, stop keeps its value, so an error that is not fatal is recorded and
  // the game continues. When one is shown, the user's choice decides only if stop was still false.
  if (!g_HeadlessRun) {
    PrepareForDialog();
    if (g_ErrorDialogsEnabled) {
      if (stop)
        ShowErrorDialog(text, false);
      else
        stop = ShowErrorDialog(text, true);
    }
  }
  if (g_ErrorReportHooks.clearInput != nullptr) g_ErrorReportHooks.clearInput();
  ReplaceText(&LastErrorText, text);
  if (!g_SilentErrors) DebugConsole.Output("ERROR!!! :: %s\n", text ? text : "");
  ErrorOccurred = true;
  if (stop) {
    // Set before the shutdown hook runs, so that an error raised during shutdown returns at the
    // top instead of starting a second one.
    StoppingByError = true;
    RoomChangeCode = ROOM_CHANGE_QUIT;
    if (g_ErrorReportHooks.shutdown != nullptr) g_ErrorReportHooks.shutdown();
  }
}

const char *ReportObjectName(int objectIndex) {
  const char *name = g_ErrorReportHooks.objectName ? g_ErrorReportHooks.objectName(objectIndex) : nullptr;
  return NameOr(name, "<undefined>");
}

void ShowRuntimeError(const char *message, bool fatal) {
  if (message == nullptr) message = "";
  const char *prefix = fatal ? "FATAL " : "";

  // Zero-filled, so the file name and source line read as empty strings if the hook leaves them
  // alone.
  ErrorCodePosition context{};
  int callDepth = 0;
  bool hasContext = g_ErrorReportHooks.position != nullptr && g_ErrorReportHooks.position(&context, &callDepth);
  int actionNumber = CurrentEvent.actionIndex + 1;
  if (hasContext && context.hasLineTable) TakeActionNumber(context, &actionNumber);

  // The stack text is built before the header although it is printed after it, because walking the
  // frames can still change the action number the header shows.
  TErrStreamConsole stack;
  if (hasContext && callDepth > 0) {
    Rule(stack, '-');
    stack.Output("stack frame is\n%s (line %d)\n", PositionName(context), context.line);
    // A deep stack (a runaway recursion) shows its ends only: the frames
    // nearest the error and those nearest the event, and how many lie between.
    const bool cut = callDepth > 2 * kShownFramesEachEnd;
    for (int frame = 0; frame < callDepth; ++frame) {
      ErrorCodePosition p{};
      if (g_ErrorReportHooks.frame == nullptr || !g_ErrorReportHooks.frame(frame, &p)) break;
      // With a depth of 100, frames 0 to 19 and 80 to 99 are printed, and frame 20 prints the line
      // for 60 more. A depth of 40 is shown whole.
      const bool shown = !cut || frame < kShownFramesEachEnd || frame >= callDepth - kShownFramesEachEnd;
      if (cut && frame == kShownFramesEachEnd)
        stack.Output("... %d more frames ...\n", callDepth - 2 * kShownFramesEachEnd);
      if (!p.hasLineTable) {
        if (shown) stack.Output("%s\n", NameOr(p.codeName, ""));
        continue;
      }
      if (shown) stack.Output("called from - %s (line %d) - %s\n", PositionName(p), p.line, p.sourceLine);
      // Runs for hidden frames too. Each match overwrites the one before, so the outermost object
      // event unit gives the number.
      TakeActionNumber(p, &actionNumber);
    }
  }

  // Freed below once the report has copied it. A header longer than the block is cut by snprintf.
  char *header = static_cast<char *>(MemoryManager_Alloc(kHeaderSize, kModule, __LINE__, MEMORY_ZERO_FILL));
  if (CurrentEvent.type == kShaderEventType) {
    bool vertex = true;
    const char *shader = g_ErrorReportHooks.shaderName ? g_ErrorReportHooks.shaderName(&vertex) : nullptr;
    const char *stage = vertex ? "FATAL ERROR in Vertex Shader compilation\n\nShaderName: "
                               : "FATAL ERROR in Fragment Shader compilation\n\nShaderName: ";
    std::snprintf(header, kHeaderSize, "%s%s\n\n\n%s\n", stage, NameOr(shader, "<undefined>"), message);
  } else if (CurrentEvent.type == kTimelineEventType) {
    const char *timeline = g_ErrorReportHooks.timeLineName ? g_ErrorReportHooks.timeLineName(CurrentEvent.objectIndex)
                                                           : nullptr;
    std::snprintf(header, kHeaderSize, "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s",
                  prefix, actionNumber, CurrentEvent.subtype, NameOr(timeline, "<undefined>"), message);
  } else {
    const char *event = g_ErrorReportHooks.eventName
                            ? g_ErrorReportHooks.eventName(CurrentEvent.type, CurrentEvent.subtype)
                            : nullptr;
    std::snprintf(header, kHeaderSize, "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", prefix,
                  actionNumber, NameOr(event, "<Unknown Event>"), ReportObjectName(CurrentEvent.objectIndex),
                  message);
  }

  TErrStreamConsole report;
  Rule(report, '#');
  // Append takes the text as it stands, whereas Output would read a percent sign in the message as
  // a format.
  report.Append(header);
  report.Append("\n");
  MemoryManager_Free(header);
  if (hasContext) {
    if (!context.hasLineTable)
      report.Output("at %s\n", NameOr(context.codeName, ""));
    else
      report.Output(" at %s (line %d) - %s\n", PositionName(context), context.line, context.sourceLine);
  }
  Rule(report, '#');
  report.Append(stack.GetText());

  // Tested before ShowErrorMessage, which may set the flag itself; the report that stops the game
  // therefore still gets its variable dumps.
  if (StoppingByError) return;
  ShowErrorMessage(report.GetText(), fatal);
  // Depends on the dialog switch alone, so a headless run still writes the dumps to the console.
  if (g_ErrorDialogsEnabled) {
    if (hasContext) {
      DumpVariables(ERROR_VARS_LOCAL, "Local Variables : \n");
      DumpVariables(ERROR_VARS_SELF, "Self Variables : \n");
    }
    DumpVariables(ERROR_VARS_GLOBAL, "Global Variables : \n");
  }
}

void ScriptErrorV(const char *format, va_list args) {
  // Control returns to the caller here, which has to check CompileErrorPending to notice the
  // failure.
  if (g_SilentErrors) {
    CompileErrorPending = true;
    return;
  }
  // Longer messages are cut to 1023 characters.
  char message[1024];
  std::vsnprintf(message, sizeof message, format, args);
  ShowRuntimeError(message, true);
  if (g_IsLaunchedGame) {
    // Must follow the report, since ShowErrorMessage has just set ROOM_CHANGE_QUIT and this
    // replaces it.
    RoomChangeCode = ROOM_CHANGE_END;
    return;
  }
  // A failure must never look like success to whoever started the process.
  std::exit(1);
}

void ScriptErrorF(const char *format, ...) {
  va_list args;
  va_start(args, format);
  ScriptErrorV(format, args);
  va_end(args);
}
