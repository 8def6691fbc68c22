/*
 * Drives the runtime's error reporting through fake hooks and checks the texts, printed output and
 * global flags it leaves. The hooks record what they are called with in one shared record and take
 * their answers from it, so a test sets the answers first, raises an error and then reads both the
 * record and the globals. The fixture resets all this shared state around each test. Covered are
 * compile error texts, the dialog layout, the choice between going on and stopping, reports with a
 * call stack, and script errors that may end the process.
 */
#include "Files/Code/Code_Error.h"
#include "Files/Run/Run_Variables.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Run/Run_Global.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Main.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Expected reports are built from these two rules, so their width of 92 must match the reporter's
// exactly.
const std::string kHashRule = std::string(92, '#') + "\n";
const std::string kDashRule = std::string(92, '-') + "\n";

// What the hooks saw.
struct Seen {
  std::vector<std::string> dialogs; // "ignore:" or "abort:" + text
  // A test that sets nothing answers -1, which lets a non-fatal error go on; an answer of 1 stops
  // the game.
  int dialogAnswer = -1;
  std::vector<std::string> debugger;
  int ioClears = 0;
  int prepares = 0;
  int shutdowns = 0;
  bool everyErrorFatal = false;
  // While false, ContextHook reports no running code, and the expected texts then have neither a
  // position line nor a stack.
  bool hasContext = false;
  ErrorCodePosition context{};
  int callDepth = 0;
  // Callers of the running code, nearest first: index 0 is the first "called from" entry.
  std::vector<ErrorCodePosition> frames;
};
// Global because the hooks are plain functions with no argument that could carry a test's own
// state.
Seen g_seen;

// The prefix stores ignoreAllowed together with the text, so one string comparison checks both.
int DialogHook(const char *text, bool ignoreAllowed) {
  g_seen.dialogs.push_back(std::string(ignoreAllowed ? "ignore:" : "abort:") + text);
  return g_seen.dialogAnswer;
}
void DebugHook(const char *text, bool begin) {
  g_seen.debugger.push_back(std::string(begin ? "begin:" : "end:") + text);
}
void IOClearHook() { ++g_seen.ioClears; }
void PrepareHook() { ++g_seen.prepares; }
void ShutdownHook() { ++g_seen.shutdowns; }
bool EveryErrorFatalHook() { return g_seen.everyErrorFatal; }
// Type 3 with subtype 0 is the event Reset makes current, so "Step Event" in a header shows that
// both numbers arrived here.
const char *EventHook(int type, int subtype) { return type == 3 && subtype == 0 ? "Step Event" : "Other"; }
const char *ObjectHook(int index) { return index == 4 ? "obj_enemy" : "obj_other"; }
const char *TimeLineHook(int index) { return index == 2 ? "tl_intro" : "tl_other"; }
// Clearing the flag gives the "Fragment Shader" header; with no hook installed the header says
// "Vertex Shader".
const char *ShaderHook(bool *vertex) {
  *vertex = false;
  return "sh_blur";
}
// On false the two outputs stay untouched, so the caller must go by the result.
bool ContextHook(ErrorCodePosition *position, int *depth) {
  if (!g_seen.hasContext) return false;
  *position = g_seen.context;
  *depth = g_seen.callDepth;
  return true;
}
// An entry with a null code name gives false just like an index past the list, which lets a test
// end the stack walk early.
bool FrameHook(int frame, ErrorCodePosition *position) {
  if (frame >= static_cast<int>(g_seen.frames.size())) return false;
  *position = g_seen.frames[frame];
  return position->codeName != nullptr;
}

// The code name is kept as a pointer, so it must outlive the position; literals do. The two texts
// are copied, and since p starts zeroed, stopping one short of the array size leaves a terminating
// zero.
ErrorCodePosition Position(const char *code, bool table, int line, const char *file, const char *source) {
  ErrorCodePosition p{};
  p.codeName = code;
  p.hasLineTable = table;
  p.line = line;
  std::strncpy(p.fileName, file, sizeof p.fileName - 1);
  std::strncpy(p.sourceLine, source, sizeof p.sourceLine - 1);
  return p;
}

// Setting the pointer to null makes a second call harmless, which matters because Reset runs both
// before and after a test.
void FreeText(char **text) {
  if (*text != nullptr) MemoryManager_Free(*text);
  *text = nullptr;
}

// Fixture for state that is global to the program: without the reset on both sides, an error that
// stopped the game in one test would silence the reports of the next.
class ErrorReport : public ::testing::Test {
protected:
  void SetUp() override { Reset(); }
  // Reset installs the hooks again, so they must be set to null after it, not before.
  void TearDown() override {
    Reset();
    g_ErrorReportHooks.showDialog = nullptr;
    g_CodeDebuggerHooks.errorDialog = nullptr;
    g_ErrorReportHooks.clearInput = nullptr;
    g_ErrorReportHooks.prepareForDialog = nullptr;
    g_ErrorReportHooks.shutdown = nullptr;
    g_ErrorReportHooks.everyErrorFatal = nullptr;
    g_ErrorReportHooks.eventName = nullptr;
    g_ErrorReportHooks.objectName = nullptr;
    g_ErrorReportHooks.timeLineName = nullptr;
    g_ErrorReportHooks.shaderName = nullptr;
    g_ErrorReportHooks.position = nullptr;
    g_ErrorReportHooks.frame = nullptr;
  }
  // Also called between the cases of a loop. It frees the stored texts, clears the stop flags and
  // puts all hooks back, including those a case has removed.
  static void Reset() {
    g_seen = Seen{};
    ClearCompileError();
    FreeText(&LastErrorText);
    FreeText(&ErrorForm.text);
    StoppingByError = false;
    ErrorOccurred = false;
    RoomChangeCode = ROOM_CHANGE_NONE;
    g_ErrorDialogsEnabled = true;
    g_HeadlessRun = false;
    g_IsLaunchedGame = false;
    g_SilentErrors = false;
    // Type, subtype, object and action index. The header prints the action index plus one, so -1
    // here shows as "action number 0".
    CurrentEvent = {3, 0, 4, -1};
    g_ErrorReportHooks.showDialog = DialogHook;
    g_CodeDebuggerHooks.errorDialog = DebugHook;
    g_ErrorReportHooks.clearInput = IOClearHook;
    g_ErrorReportHooks.prepareForDialog = PrepareHook;
    g_ErrorReportHooks.shutdown = ShutdownHook;
    g_ErrorReportHooks.everyErrorFatal = EveryErrorFatalHook;
    g_ErrorReportHooks.eventName = EventHook;
    g_ErrorReportHooks.objectName = ObjectHook;
    g_ErrorReportHooks.timeLineName = TimeLineHook;
    g_ErrorReportHooks.shaderName = ShaderHook;
    g_ErrorReportHooks.position = ContextHook;
    g_ErrorReportHooks.frame = FrameHook;
  }
  // Returns what the report printed to standard output; dialog and debugger texts go to the hooks
  // instead.
  static std::string Printed(const char *message, bool fatal) {
    testing::internal::CaptureStdout();
    ShowRuntimeError(message, fatal);
    return testing::internal::GetCapturedStdout();
  }
  static std::string Last() { return LastErrorText ? LastErrorText : ""; }
};

TEST_F(ErrorReport, CompileErrorTexts) {
  struct Case {
    const char *text;
    int kind;
    int position;
    std::string expected;
  } cases[] = {
      {"x = ;\ny = 2;", CODE_KIND_PROGRAM, 0, "Error in code at line 1:\n   x = ;\n\nat position 1: bad"},
      {"a = 1;\r\nb = 2;\r\nc = ;", CODE_KIND_PROGRAM, 20,
       "Error in code at line 3:\n   c = ;\n\nat position 5: bad"},
      {"a = 1;\r\nb = 2;\r\nc = ;", CODE_KIND_PROGRAM, 10,
       "Error in code at line 2:\n   b = 2;\r\n\nat position 3: bad"},
      {"ab\ncd", CODE_KIND_PROGRAM, -3, "Error in code at line 1:\n   ab\n\nat position 1: bad"},
      {"ab\ncd", CODE_KIND_PROGRAM, 999, "Error in code at line 2:\n   cd\n\nat position 3: bad"},
      {nullptr, CODE_KIND_PROGRAM, 5, "Error in code at line 1:\n   \n\nat position 1: bad"},
      {"1 + * 2", CODE_KIND_EXPRESSION, 4, "Error in expression: 1 + * 2\n position 5: bad"},
      {"1 +\n* 2", CODE_KIND_CONSTANT, 4, "Error in expression: 1 +\n* 2\n position 1: bad"},
  };
  for (const Case &c : cases) {
    // A pending error blocks later ones, so without this each case would see the first case's
    // text.
    ClearCompileError();
    ReportCompileErrorText(c.text, c.kind, c.position, "bad");
    EXPECT_TRUE(CompileErrorPending);
    ASSERT_NE(CompileErrorText, nullptr);
    EXPECT_EQ(std::string(CompileErrorText), c.expected) << c.position;
  }
}

TEST_F(ErrorReport, OnlyTheFirstCompileErrorIsKept) {
  ReportCompileErrorText("first", CODE_KIND_PROGRAM, 0, "one");
  char *kept = CompileErrorText;
  ReportCompileErrorText("second", CODE_KIND_PROGRAM, 0, "two");
  // Comparing pointers shows that the stored text was not replaced, not even by an equal copy.
  EXPECT_EQ(CompileErrorText, kept);
  EXPECT_NE(std::string(CompileErrorText).find("one"), std::string::npos);
  // The prepare hook runs for both reports, although the second text is dropped.
  EXPECT_EQ(g_seen.prepares, 2);
  ClearCompileError();
  EXPECT_FALSE(CompileErrorPending);
  EXPECT_EQ(CompileErrorText, nullptr);
  ReportCompileErrorText("second", CODE_KIND_PROGRAM, 0, "two");
  EXPECT_NE(std::string(CompileErrorText).find("two"), std::string::npos);
}

// The layout begins with a line of 43 underscores. A lone CR or LF becomes CRLF, an empty line
// between two others is dropped, tabs turn into spaces, and null is laid out like an empty text.
TEST_F(ErrorReport, DialogLayout) {
  const std::string top = "\r\n" + std::string(43, '_') + "\r\n";
  struct Case {
    const char *text;
    std::string laidOut;
  } cases[] = {
      {"a\r\nb\tc", top + "a\r\nb       c"},
      {"x\n\ny", top + "x\r\ny"},
      {"x\ry\n", top + "x\r\ny\r\n"},
      {"", top},
      {nullptr, top},
  };
  for (const Case &c : cases) {
    char *text = LayoutErrorDialogText(c.text);
    EXPECT_EQ(std::string(text), c.laidOut);
    MemoryManager_Free(text);
  }
  // Tabs can outgrow twice the length + 256: the layout is cut, not overrun.
  std::string tabs(300, '\t');
  char *text = LayoutErrorDialogText(tabs.c_str());
  // For 300 tabs the limit is 2 * 300 + 256 = 856 bytes, one of them the terminating zero, which
  // leaves 855 characters.
  EXPECT_EQ(std::strlen(text), 2 * tabs.size() + 255);
  MemoryManager_Free(text);
}

// With no code running, the report is just the header and message between two hash rules. The same
// text is printed and kept as the last error.
TEST_F(ErrorReport, FatalWithDialogsDisabledPrintsAndQuits) {
  g_ErrorDialogsEnabled = false;
  std::string out = Printed("boom", true);
  std::string report = kHashRule +
                       "FATAL ERROR in\naction number 0\nof Step Event\nfor object obj_enemy:\n\n\nboom\n" +
                       kHashRule;
  EXPECT_EQ(out, "ERROR!!! :: " + report + "\n");
  EXPECT_EQ(Last(), report);
  EXPECT_TRUE(ErrorOccurred);
  EXPECT_TRUE(StoppingByError);
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_QUIT);
  EXPECT_EQ(g_seen.shutdowns, 1);
  EXPECT_EQ(g_seen.ioClears, 1);
  EXPECT_TRUE(g_seen.dialogs.empty());
}

// A fatal error stops the game whatever the dialog answers; a non-fatal one stops it on 1 and goes
// on for 0 and -1.
TEST_F(ErrorReport, DialogAnswersDecideWhetherTheGameStops) {
  struct Case {
    bool fatal;
    int answer;
    bool stops;
    const char *offered;
  } cases[] = {
      {false, 0, false, "ignore:"}, {false, 1, true, "ignore:"}, {false, -1, false, "ignore:"},
      {true, 0, true, "abort:"},    {true, -1, true, "abort:"},
  };
  for (const Case &c : cases) {
    // A case that stopped the game leaves StoppingByError set, and the next message would then be
    // ignored.
    Reset();
    g_seen.dialogAnswer = c.answer;
    ShowErrorMessage("message", c.fatal);
    ASSERT_EQ(g_seen.dialogs.size(), 1u);
    EXPECT_EQ(g_seen.dialogs[0].rfind(c.offered, 0), 0u);
    EXPECT_EQ(StoppingByError, c.stops) << c.fatal << " " << c.answer;
    EXPECT_EQ(RoomChangeCode, c.stops ? ROOM_CHANGE_QUIT : ROOM_CHANGE_NONE);
    EXPECT_TRUE(ErrorOccurred);
    // The last error keeps the message as given, while the dialog gets the laid-out text.
    EXPECT_EQ(Last(), "message");
  }
}

TEST_F(ErrorReport, DebuggerSeesTheLaidOutTextAroundTheDialog) {
  g_seen.dialogAnswer = 0;
  ShowErrorMessage("a\nb", false);
  const std::string laidOut = "\r\n" + std::string(43, '_') + "\r\na\r\nb";
  ASSERT_EQ(g_seen.debugger.size(), 2u);
  EXPECT_EQ(g_seen.debugger[0], "begin:" + laidOut);
  EXPECT_EQ(g_seen.debugger[1], "end:" + laidOut);
  EXPECT_EQ(g_seen.dialogs[0], "ignore:" + laidOut);
  // The form still holds its text after the dialog has closed; Reset frees it.
  EXPECT_EQ(std::string(ErrorForm.text), laidOut);
  EXPECT_TRUE(ErrorForm.ignoreAllowed);
}

TEST_F(ErrorReport, HeadlessNonFatalShowsNoDialogAndGoesOn) {
  g_HeadlessRun = true;
  ShowErrorMessage("soft", false);
  EXPECT_TRUE(g_seen.dialogs.empty());
  EXPECT_FALSE(StoppingByError);
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE);
  EXPECT_EQ(g_seen.prepares, 0);
  // Input is cleared even with no dialog, whereas the prepare hook is skipped.
  EXPECT_EQ(g_seen.ioClears, 1);

  // No Reset is needed here, since the first message did not stop the game. The hook now turns a
  // non-fatal message into a stop, still without a dialog.
  g_seen.everyErrorFatal = true;
  ShowErrorMessage("soft again", false);
  EXPECT_TRUE(g_seen.dialogs.empty());
  EXPECT_TRUE(StoppingByError);
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_QUIT);
}

TEST_F(ErrorReport, NothingHappensOnceAnErrorEndedTheGame) {
  ShowErrorMessage("first", true);
  ASSERT_TRUE(StoppingByError);
  // Clears just the record of the first error. StoppingByError stays set, and that is what makes
  // the second report do nothing.
  g_seen = Seen{};
  // A marker value: had the second error been handled as a stop, it would have been overwritten.
  RoomChangeCode = 7;
  std::string out = Printed("second", false);
  EXPECT_EQ(out, "");
  EXPECT_EQ(Last(), "first");
  EXPECT_TRUE(g_seen.dialogs.empty());
  EXPECT_EQ(g_seen.ioClears, 0);
  EXPECT_EQ(RoomChangeCode, 7);
}

// Silence affects just the printed line; the last error text and the error flag are still set.
TEST_F(ErrorReport, SilentErrorsPrintNoErrorLine) {
  g_SilentErrors = true;
  g_ErrorDialogsEnabled = false;
  testing::internal::CaptureStdout();
  ShowErrorMessage("quiet", false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Last(), "quiet");
  EXPECT_TRUE(ErrorOccurred);
}

TEST_F(ErrorReport, ReportWithBytecodePositionAndCallStack) {
  // The running bytecode's locals hold a variable, its self none, and there
  // is a global: the dump shows the locals and the globals.
  InitVariables();
  Variable_InitGlobals();
  const int local = FindOrAddVariable("report_local");
  const int global = FindOrAddVariable("report_global");
  ScriptValue five = MakeReal(5.0);
  Variable_SetGlobal(global, ARRAY_NO_INDEX, &five);
  CVariableList locals;
  locals.SetValue(local, ARRAY_NO_INDEX, &five);
  CInstance self(0.0f, 0.0f, 100001, 0, false);
  VMExecContext running{};
  running.locals = &locals;
  running.self = &self;
  // The context and its locals live on this stack frame, so the former pointer must be put back
  // before the test returns.
  VMExecContext *const outer = g_pCurrentExec;
  g_pCurrentExec = &running;
  g_seen.dialogAnswer = 0;
  g_seen.hasContext = true;
  // The report prefers the file name to the code name, and the number at the file name's end, 2,
  // replaces the action number from the current event.
  g_seen.context = Position("gml_Object_obj_enemy_Step_0", true, 12, "qfl_Object_obj_enemy_Step_2", "x = y / 0;");
  g_seen.callDepth = 4;
  // The third entry has no name and ends the walk, so "never" stays out of the report although the
  // depth is 4. The frame without a line table is listed by name alone.
  g_seen.frames = {Position("scr_a", true, 4, "", "scr_b();"), Position("scr_root", false, 0, "", ""),
                   Position(nullptr, false, 0, "", ""), Position("never", false, 0, "", "")};
  std::string out = Printed("boom", false);
  g_pCurrentExec = outer;
  Variable_Shutdown();
  std::string report = kHashRule + "ERROR in\naction number 2\nof Step Event\nfor object obj_enemy:\n\n\nboom\n" +
                       " at qfl_Object_obj_enemy_Step_2 (line 12) - x = y / 0;\n" + kHashRule + kDashRule +
                       "stack frame is\nqfl_Object_obj_enemy_Step_2 (line 12)\n" +
                       "called from - scr_a (line 4) - scr_b();\n" + "scr_root\n";
  EXPECT_EQ(Last(), report);
  const std::string dumps = "ERROR!!! :: " + report + "\n" + kDashRule + "Local Variables : \n" + "report_local(" +
                            std::to_string(local) + ") = 5\n" + kDashRule + "Global Variables : \n";
  ASSERT_EQ(out.substr(0, dumps.size()), dumps);
  // Searched for rather than compared in place, because other globals may be listed before it; the
  // search starts after the heading so that a local cannot match.
  EXPECT_NE(out.find("report_global(" + std::to_string(global) + ") = 5\n", dumps.size()), std::string::npos) << out;
  EXPECT_EQ(out.find("Self Variables"), std::string::npos) << out;
  EXPECT_FALSE(StoppingByError);
}

// The running code has no file name, so the action number comes from the caller's, which ends in
// 15. The event's own index 0 would have given 1.
TEST_F(ErrorReport, FramesNamedAfterObjectsGiveTheActionNumber) {
  g_seen.hasContext = true;
  g_seen.context = Position("inner", false, -1, "", "");
  g_seen.callDepth = 1;
  g_seen.frames = {Position("outer", true, 3, "qfl_Object_obj_enemy_Create_15", "inner();")};
  g_ErrorDialogsEnabled = false;
  CurrentEvent.actionIndex = 0;
  ShowRuntimeError("m", true);
  std::string report = kHashRule + "FATAL ERROR in\naction number 15\nof Step Event\nfor object obj_enemy:\n\n\nm\n" +
                       "at inner\n" + kHashRule + kDashRule + "stack frame is\ninner (line -1)\n" +
                       "called from - qfl_Object_obj_enemy_Create_15 (line 3) - inner();\n";
  EXPECT_EQ(Last(), report);
}

// Type 100000 selects the time line header, with the subtype as time step, and type -1 the shader
// header, which says FATAL even for a non-fatal error. Names whose hook is missing get a
// placeholder.
TEST_F(ErrorReport, HeadersForTimelinesShadersAndMissingSubsystems) {
  g_ErrorDialogsEnabled = false;
  struct Case {
    CurrentEventState event;
    bool fatal;
    bool hooks;
    std::string header;
  } cases[] = {
      {{100000, 30, 2, 1}, false, true, "ERROR in\naction number 2\nat time step30\nof time line tl_intro:\n\n\nmsg"},
      {{-1, 0, 0, -1}, true, true, "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_blur\n\n\nmsg\n"},
      {{-1, 0, 0, -1},
       false,
       false,
       "FATAL ERROR in Vertex Shader compilation\n\nShaderName: <undefined>\n\n\nmsg\n"},
      {{0, 0, 9, -1},
       true,
       false,
       "FATAL ERROR in\naction number 0\nof <Unknown Event>\nfor object <undefined>:\n\n\nmsg"},
      {{100000, 5, 1, -1},
       false,
       false,
       "ERROR in\naction number 0\nat time step5\nof time line <undefined>:\n\n\nmsg"},
  };
  for (const Case &c : cases) {
    // Must come before the hooks are removed and the event is set, as it overwrites both.
    Reset();
    g_ErrorDialogsEnabled = false;
    if (!c.hooks) {
      g_ErrorReportHooks.eventName = nullptr;
      g_ErrorReportHooks.objectName = nullptr;
      g_ErrorReportHooks.timeLineName = nullptr;
      g_ErrorReportHooks.shaderName = nullptr;
    }
    CurrentEvent = c.event;
    ShowRuntimeError("msg", c.fatal);
    EXPECT_EQ(Last(), kHashRule + c.header + "\n" + kHashRule);
  }
  Reset();
  g_ErrorDialogsEnabled = false;
  // A null message is reported as an empty one.
  ShowRuntimeError(nullptr, false);
  EXPECT_NE(Last().find("for object obj_enemy:\n\n\n\n"), std::string::npos);
}

// In a launched game the call returns and asks for ROOM_CHANGE_END; otherwise a script error ends
// the process, as the death test shows.
TEST_F(ErrorReport, ScriptErrorInALaunchedGameEndsTheGameAndReturns) {
  g_IsLaunchedGame = true;
  g_ErrorDialogsEnabled = false;
  ScriptErrorF("value %d is bad", 42);
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_END);
  EXPECT_TRUE(StoppingByError);
  EXPECT_NE(Last().find("FATAL ERROR in"), std::string::npos);
  EXPECT_NE(Last().find("value 42 is bad"), std::string::npos);
}

TEST_F(ErrorReport, ScriptErrorMessagesAreCutAt1023Characters) {
  g_IsLaunchedGame = true;
  g_ErrorDialogsEnabled = false;
  std::string longText(2000, 'x');
  ScriptErrorF("%s", longText.c_str());
  // This search alone would also match the tail of a longer run, so the next check rules out 1024
  // in a row.
  EXPECT_NE(Last().find(std::string(1023, 'x') + "\n"), std::string::npos);
  EXPECT_EQ(Last().find(std::string(1024, 'x')), std::string::npos);
}

// No text is stored or shown; the pending flag is the sign left for the caller to notice.
TEST_F(ErrorReport, SilentScriptErrorOnlyMarksTheErrorPending) {
  g_SilentErrors = true;
  testing::internal::CaptureStdout();
  ScriptErrorF("hidden %s", "error");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(CompileErrorPending);
  EXPECT_EQ(LastErrorText, nullptr);
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE);
  EXPECT_TRUE(g_seen.dialogs.empty());
}

using ErrorReportDeathTest = ErrorReport;

// The threadsafe style runs each statement in a fresh child process, so the headless flag set in
// the first does not reach the second, which goes through the dialog hook.
TEST_F(ErrorReportDeathTest, ScriptErrorEndsTheProcessWithExitCodeOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        g_HeadlessRun = true;
        ScriptErrorF("fatal %d", 1);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(ScriptErrorF("with a dialog"), ::testing::ExitedWithCode(1), "");
}

} // namespace
