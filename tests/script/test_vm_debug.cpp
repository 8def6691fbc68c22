// Line tables and "#line " directives, the error report's position and call
// stack, breakpoints, and the entry points the compiled game calls.
#include "test_vm_support.h"

#include "Files/Code/Code_Function.h"

#include <cstdlib>
#include <cstring>
#include <deque>

namespace vmtest {
namespace {

// Builds a line table as the machine reads it: a packed array of entries, each a bytecode offset
// and then a position in the source text. The tests list the entries in rising offset order. The
// bytes are copied into memory marked as owned by the buffer, so the vector may go, and the caller
// must delete the buffer or hand it to a unit.
VMBuffer *LineTable(std::vector<VMLineEntry> entries) {
  VMBuffer *table = new VMBuffer();
  table->m_size = static_cast<int32_t>(entries.size() * sizeof(VMLineEntry));
  table->m_data = static_cast<uint8_t *>(MemoryManager_Alloc(table->m_size, "tests/script", __LINE__, 0));
  memcpy(table->m_data, entries.data(), table->m_size);
  table->m_owned = true;
  return table;
}

TEST_F(VMTest, LineEntryIsTheLastAtOrBeforeTheOffset) {
  // Offset 4 comes before the first entry and finds nothing. Offset 12 lies between the two and
  // takes the entry at 8, and 40 is past the last, which covers the rest of the code.
  std::unique_ptr<VMBuffer> table(LineTable({{8, 100}, {16, 200}}));
  EXPECT_EQ(VM_FindLineEntry(table.get(), 4), nullptr);
  EXPECT_EQ(VM_FindLineEntry(table.get(), 8)->sourcePosition, 100u);
  EXPECT_EQ(VM_FindLineEntry(table.get(), 12)->sourcePosition, 100u);
  EXPECT_EQ(VM_FindLineEntry(table.get(), 40)->sourcePosition, 200u);
  EXPECT_EQ(VM_FindLineEntry(nullptr, 8), nullptr);
}

TEST_F(VMTest, LineDirectivesRenumberTheLinesAfterThem) {
  const char *source = "a\nb\n#line foo 10\nc\nd";
  VMLineEntry inD{0, static_cast<uint32_t>(strlen(source) - 1)};
  char *name = nullptr;
  EXPECT_EQ(MapLineDirective(&inD, source, &name), 11);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "foo");
  free(name);
  // Position 2 is 'b', ahead of the directive, so it keeps its plain number. The call must also
  // write null to name, which still points to the text freed above.
  VMLineEntry inB{0, 2};
  EXPECT_EQ(MapLineDirective(&inB, source, &name), 2);
  EXPECT_EQ(name, nullptr);
  VMLineEntry beyond{0, 1000}; // clamped into the text
  EXPECT_EQ(MapLineDirective(&beyond, source, nullptr), 11);
  EXPECT_EQ(MapLineDirective(nullptr, source, nullptr), -1);
}

TEST_F(VMTest, SourceLineTextIsTheWholeLine) {
  const char *source = "first line\r\nsecond line here\nthird";
  // The second line starts at 12, after the two characters of the line end, so 18 is the space
  // after "second". Neither line's text may include its line end characters.
  VMLineEntry mid{0, 18};
  EXPECT_STREQ(GetSourceLineText(&mid, source), "second line here");
  VMLineEntry first{0, 3};
  EXPECT_STREQ(GetSourceLineText(&first, source), "first line");
  EXPECT_STREQ(GetSourceLineText(nullptr, source), "<unknown source line>");
}

// Scripts for the stack report.
struct ReportScripts {
  std::unique_ptr<CCode> unit;
  // The lookup hook captures nothing and finds the unit through this pointer, so only one
  // ReportScripts can be in use at a time.
  static ReportScripts *current;
  ReportScripts() {
    current = this;
    g_CodeCallableHooks.lookup = [](int index, VMScriptInfo *info) {
      if (index != 0 || current == nullptr) return false;
      info->name = "scr_fail";
      info->code = current->unit.get();
      info->compiledEntry = nullptr;
      return true;
    };
    VM_ScriptTableChanged(); // each of these answers with its own unit
  }
  ~ReportScripts() {
    // The hook goes first. The unit is destroyed after this body, and no lookup may hand it out by
    // then.
    g_CodeCallableHooks.lookup = nullptr;
    current = nullptr;
    VM_ScriptTableChanged();
  }
};
ReportScripts *ReportScripts::current = nullptr;

TEST_F(VMTest, ErrorReportGivesTheLineAndTheCallStack) {
  static const char scriptSource[] = "var a;\na = 1;\nreturn a / 0;\n";
  static const char callerSource[] = "x = 1;\nscr_fail();\n";
  ReportScripts scripts;
  scripts.unit.reset(new CCode(scriptSource, false));
  static char scriptName[] = "scr_fail";
  scripts.unit->name = scriptName;
  Asm body;
  body.PushD(1).PushD(0).Op("div", VMT_D, VMT_D).ToValue(VMT_D).Ret();
  scripts.unit->code = body.Build();
  scripts.unit->lines = LineTable({{0, 16}}); // inside "return a / 0;"
  Asm caller;
  caller.PushD(1).Op("popz", VMT_D).Call(FUNCTION_INDEX_SCRIPT, 0);
  std::unique_ptr<VMBuffer> code(caller.Build());
  // The push takes 12 bytes and popz 4, so the call starts at 16 and falls under the entry at 12.
  // Its position 9 is inside "scr_fail();", the second line of the caller.
  std::unique_ptr<VMBuffer> lines(LineTable({{0, 0}, {12, 9}}));
  // The statement runs in a child process, so neither the exit nor the redirected report reaches
  // the tests that follow.
  EXPECT_EXIT(
      {
        ReportToStderr();
        VM_Exec("gml_Object_o_Create_0", nullptr, nullptr, code.get(), nullptr, lines.get(), callerSource);
      },
      ::testing::ExitedWithCode(255),
      "DoDiv :: Divide by zero\n at scr_fail \\(line 3\\) - return a / 0;\n#+\n-+\nstack frame is\nscr_fail \\(line "
      "3\\)\ncalled from - gml_Object_o_Create_0 \\(line 2\\) - scr_fail\\(\\);");
}

TEST_F(VMTest, ErrorOutsideAnyLineTableNamesTheUnit) {
  Asm a;
  a.PushD(1).PushI(0).Op("mod", VMT_I, VMT_D).ToValue(VMT_D);
  // Without a line table or source text the report has only the unit's name to give, and no line
  // number.
  std::unique_ptr<VMBuffer> code(a.Build());
  EXPECT_EXIT(
      {
        ReportToStderr();
        VM_Exec("gml_Script_s", nullptr, nullptr, code.get(), nullptr, nullptr, nullptr);
      },
      ::testing::ExitedWithCode(255), "DoMod :: Divide by zero\nat gml_Script_s\n");
}

TEST_F(VMTest, LaunchedGameEndsInsteadOfExiting) {
  bool headless = g_HeadlessRun, dialogs = g_ErrorDialogsEnabled;
  g_IsLaunchedGame = true;
  g_HeadlessRun = true;
  g_ErrorDialogsEnabled = false;
  Asm a;
  a.PushD(1).PushD(0).Op("div", VMT_D, VMT_D).ToValue(VMT_D).Call(Builtins().record, 0);
  // No call can have this argument count, so it tells a call of record with 0 arguments from no
  // call at all.
  g_RecordedArgc = -1;
  ::testing::internal::CaptureStdout();
  ScriptValue r = RunCode(a, MakeReal(7));
  ::testing::internal::GetCapturedStdout();
  g_IsLaunchedGame = false;
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_END);
  EXPECT_EQ(g_RecordedArgc, -1); // the run stopped at the error
  EXPECT_EQ(r.real, 7);
  // These globals outlive the test and would change how later ones run. The checks above are
  // EXPECT, not ASSERT, so a failure still gets here.
  RoomChangeCode = ROOM_CHANGE_NONE;
  StoppingByError = false;
  g_HeadlessRun = headless;
  g_ErrorDialogsEnabled = dialogs;
}

// --- breakpoints --------------------------------------------------------------------------------
int s_waits = 0;

TEST_F(VMTest, BreakpointRunsTheTrappedInstructionOnceAndRearms) {
  Asm a;
  a.PushD(2).ToValue(VMT_D).PushD(3).ToValue(VMT_D).Op("add", VMT_V, VMT_V);
  std::unique_ptr<VMBuffer> code(a.Build());
  // Each push of a double takes 12 bytes and each conversion 4, so add starts at 12 + 4 + 12 + 4 =
  // 32.
  uint8_t *add = code->GetData() + 32;
  uint32_t original;
  memcpy(&original, add, 4);
  VM_AddBreakpoint(add);
  // The second add of the same address must not make a second entry: the single removal below has
  // to leave nothing to arm.
  VM_AddBreakpoint(add);
  VM_ArmBreakpoints();
  uint32_t armed;
  memcpy(&armed, add, 4);
  EXPECT_EQ(armed, VM_TRAP_BREAKPOINT);
  s_waits = 0;
  g_DebuggerActive = true;
  // The hook only counts and returns at once, so the run goes on. The sum 2 + 3 = 5 then proves
  // that the replaced instruction was still carried out.
  g_CodeDebuggerHooks.waitWhilePaused = [] { ++s_waits; };
  ScriptValue r = RunCode(code.get());
  g_DebuggerActive = false;
  g_CodeDebuggerHooks.waitWhilePaused = nullptr;
  EXPECT_EQ(r.real, 5);
  EXPECT_EQ(s_waits, 1);
  memcpy(&armed, add, 4);
  EXPECT_EQ(armed, VM_TRAP_BREAKPOINT); // armed again for the next pass
  VM_RestoreBreakpoints();
  memcpy(&armed, add, 4);
  EXPECT_EQ(armed, original);
  VM_RemoveBreakpoint(add);
  VM_RemoveBreakpoint(add + 4); // not present: nothing changes
  VM_ArmBreakpoints();
  memcpy(&armed, add, 4);
  EXPECT_EQ(armed, original);
  VM_ClearBreakpoints();
}

TEST_F(VMTest, SameAddressTakesOneSlot) {
  // The words stand in for code, and arming writes into them. Words 0 to 254 fill the 255 slots.
  // Had the repeated word 0 taken two, word 254 would have found none and kept its value.
  std::vector<uint32_t> words(300, 0x9F000000u);
  VM_AddBreakpoint(reinterpret_cast<uint8_t *>(&words[0]));
  VM_AddBreakpoint(reinterpret_cast<uint8_t *>(&words[0]));
  for (int i = 1; i <= 254; ++i) VM_AddBreakpoint(reinterpret_cast<uint8_t *>(&words[i]));
  VM_AddBreakpoint(reinterpret_cast<uint8_t *>(&words[255])); // no slot left
  VM_ArmBreakpoints();
  EXPECT_EQ(words[0], VM_TRAP_BREAKPOINT);
  EXPECT_EQ(words[254], VM_TRAP_BREAKPOINT);
  EXPECT_EQ(words[255], 0x9F000000u);
  VM_RestoreBreakpoints();
  VM_ClearBreakpoints();
  EXPECT_EQ(words[0], 0x9F000000u);
}

TEST_F(VMTest, StepIntoTrapsAtTheNextLine) {
  static const char source[] = "a = 1;\nb = 2;\n";
  Asm a;
  a.PushD(1).Op("popz", VMT_D).PushD(2).ToValue(VMT_D);
  std::unique_ptr<VMBuffer> code(a.Build());
  std::unique_ptr<VMBuffer> lines(LineTable({{0, 0}, {16, 8}}));
  g_VMStep = {0, 1, source, 0, false};
  g_DebuggerActive = true;
  s_waits = 0;
  g_CodeDebuggerHooks.waitWhilePaused = [] { ++s_waits; };
  ScriptValue result = MakeReal(0);
  VM_Exec("stepped", nullptr, nullptr, code.get(), &result, lines.get(), source);
  g_DebuggerActive = false;
  g_CodeDebuggerHooks.waitWhilePaused = nullptr;
  EXPECT_EQ(s_waits, 1);
  // The stop ends the step: the mode is back to -1, and the rest of the code runs without another
  // wait.
  EXPECT_EQ(g_VMStep.mode, -1);
  EXPECT_EQ(result.real, 2); // the trapped instruction still ran
}

// --- entry points of the compiled game ---------------------------------------------------------
TEST_F(VMTest, ConcatStringsCopies) {
  EXPECT_EQ(ConcatStrings(nullptr, nullptr), nullptr);
  // A null side counts as empty, but the result is still a new string, which the caller must free
  // with MemoryManager_Free.
  char *one = ConcatStrings("a", nullptr);
  EXPECT_STREQ(one, "a");
  char *two = ConcatStrings("ab", "cd");
  EXPECT_STREQ(two, "abcd");
  MemoryManager_Free(one);
  MemoryManager_Free(two);
}

TEST_F(VMTest, CallBuiltinByIndexLeavesArgumentsWithTheCaller) {
  ScriptValue first = MakeString("keep");
  ScriptValue second = MakeReal(2);
  ScriptValue *args[] = {&first, &second};
  // The result starts out holding a string, so the call has to replace a value already there.
  ScriptValue result = MakeString("old");
  CallBuiltinByIndex(nullptr, nullptr, result, 2, Builtins().record, args);
  EXPECT_EQ(result.real, 2);
  EXPECT_EQ(Text(g_RecordedArgs[0]), "keep");
  EXPECT_EQ(Text(first), "keep");
  FreeValue(first);
}

// Returns the argument count times 100 plus the first argument, so one number shows that both
// arrived: 1 * 100 + 5 = 105. It reads args[0] unchecked and needs at least one argument.
ScriptValue &NativeScript(CInstance *, CInstance *, ScriptValue &result, int argc, ScriptValue **args) {
  result = MakeReal(argc * 100 + ValueToReal(*args[0]));
  return result;
}

TEST_F(VMTest, CallScriptByIndexRunsTheNativeScript) {
  static const CompiledCodeEntry entry = {"gml_Script_native", reinterpret_cast<void *>(NativeScript)};
  g_CodeCallableHooks.lookup = [](int index, VMScriptInfo *info) {
    if (index != 2) return false;
    info->name = "native";
    // With no bytecode given, the compiled entry is the only thing that can run.
    info->code = nullptr;
    info->compiledEntry = &entry;
    return true;
  };
  ScriptValue arg = MakeReal(5);
  ScriptValue *args[] = {&arg};
  ScriptValue result{};
  // The argument count comes before the script index here: one argument, script 2. The lookup
  // refuses any other index, so swapped values would not reach the script.
  CallScriptByIndex(nullptr, nullptr, result, 1, 2, args);
  EXPECT_EQ(result.real, 105);
  g_CodeCallableHooks.lookup = nullptr;
}

// Kept outside the test because the hooks are lambdas without captures. The -1 shows that no hook
// has run yet.
int s_extensionId = -1;
int s_extensionArgc = -1;

TEST_F(VMTest, ExtensionFunctionsAreReachedByIndex) {
  g_CodeCallableHooks.extensionCallById = [](int id, int count, ScriptValue *, ScriptValue *result) {
    s_extensionId = id;
    s_extensionArgc = count;
    *result = MakeReal(77);
  };
  Asm a;
  // The extension's id is the function index less FUNCTION_INDEX_EXTENSION: 0 here, and 3 for the
  // direct call below.
  a.PushD(1).ToValue(VMT_D).Call(FUNCTION_INDEX_EXTENSION, 1);
  EXPECT_EQ(RunCode(a).real, 77);
  EXPECT_EQ(s_extensionId, 0);
  EXPECT_EQ(s_extensionArgc, 1);
  g_CodeCallableHooks.extensionCallById = nullptr;

  // The direct call goes through this second hook, not the one that bytecode used. The caller
  // passes an array of pointers, while the hook gets the values themselves in a row.
  g_CodeCallableHooks.extensionCallFromCode = [](int id, int count, ScriptValue *args, ScriptValue *result) {
    s_extensionId = id;
    s_extensionArgc = count;
    SetString(*result, args[0].str); // a copy the extension may keep
  };
  ScriptValue text = MakeString("x");
  ScriptValue *args[] = {&text};
  ScriptValue result{};
  VM_CallExtension(nullptr, nullptr, result, 1, FUNCTION_INDEX_EXTENSION + 3, args);
  EXPECT_EQ(s_extensionId, 3);
  EXPECT_EQ(Text(result), "x");
  EXPECT_EQ(Text(text), "x");
  // The result has its own copy of the string, so it and the argument are each freed once.
  FreeValue(result);
  FreeValue(text);
  g_CodeCallableHooks.extensionCallFromCode = nullptr;
}

} // namespace
} // namespace vmtest
