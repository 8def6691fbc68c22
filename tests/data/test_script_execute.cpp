// Calling scripts: argument slots filled for the call and given back after.
#include "ArchiveFixture.h"
#include "support/Kept.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Interpret.h"
#include "Files/Code/Code_Main.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Object/Object_Event.h"
#include "Files/Script/Script_Main.h"

#include <string>

namespace {

using qftest::ArchiveTest;

// What Outer saw in its call. The starting values of -1 and false cannot pass the checks, so a
// script that was not run fails the test.
struct Seen {
  int count = -1;
  double first = 0;
  std::string second;
  bool restIsZero = false;
  int nestedOk = -1;
} g_seen;

ScriptValue &Outer(CInstance *, CInstance *, ScriptValue &result, int argc, ScriptValue **args) {
  g_seen.count = argc;
  g_seen.first = args[0]->real;
  g_seen.second = KindOf(*args[1]) == KIND_STRING ? args[1]->str : "";
  g_seen.restIsZero = true;
  // Starts at 2 because the test passes two arguments. The test fills the slots with -1
  // beforehand, so a zero here was put there for this call.
  for (int i = 2; i < VM_ARGUMENT_SLOTS; ++i)
    g_seen.restIsZero &= KindOf(*args[i]) == KIND_REAL && args[i]->real == 0;
  // A nested call gets its own slots and gives these back.
  ScriptValue inner = MakeReal(99);
  // The list only points at the value, so inner has to live until the nested call has returned.
  ScriptArgumentList list = {1, &inner};
  ScriptValue scratch = MakeReal(0);
  // Index 1 is the script named inner. It works on 99 in slot 0, the same slot that holds 2.5 for
  // this call.
  Script_Execute(1, nullptr, nullptr, 1, &scratch, &list);
  // Slot 0 must hold 2.5 again and not the nested 99, and slot 1 must be a string again although
  // the nested call passed only one argument.
  g_seen.nestedOk = args[0]->real == g_seen.first && KindOf(*args[1]) == KIND_STRING;
  SetReal(result, 5);
  return result;
}

ScriptValue &Inner(CInstance *, CInstance *, ScriptValue &result, int, ScriptValue **args) {
  SetReal(result, args[0]->real + 1);
  return result;
}

TEST_F(ArchiveTest, ScriptCallsFillAndRestoreTheArgumentSlots) {
  // Static, and checked by address below: a script keeps a pointer to its entry in this very
  // table, not a copy.
  static const CompiledCodeEntry table[] = {{"gml_Script_outer", reinterpret_cast<void *>(Outer)},
                                            {"gml_Script_inner", reinterpret_cast<void *>(Inner)}};
  Code_SetCompiledCodeTable(table, 2);
  qfarchive::Game g;
  qfarchive::Script outer, inner;
  outer.name = "outer";
  outer.codeIndex = 0;
  inner.name = "inner";
  inner.codeIndex = 1;
  g.scripts = {outer, inner};
  ASSERT_TRUE(Load(g)) << m_output;
  ASSERT_TRUE(Script_Prepare());
  ASSERT_EQ(Script_Data(0)->GetCompiledEntry(), &table[0]);

  // -1 differs from the arguments and from the zero used to fill unused slots, so a slot that is
  // not given back shows at once.
  for (ScriptValue &slot : g_ArgumentValues) SetReal(slot, -1);
  ScriptValue args[2] = {MakeReal(2.5), MakeString("text")};
  ScriptArgumentList list = {2, args};
  ScriptValue result = MakeReal(0);
  EXPECT_TRUE(Script_Execute(0, nullptr, nullptr, 2, &result, &list));
  EXPECT_EQ(g_seen.count, 2);
  EXPECT_EQ(g_seen.first, 2.5);
  EXPECT_EQ(g_seen.second, "text");
  EXPECT_TRUE(g_seen.restIsZero);
  EXPECT_EQ(g_seen.nestedOk, 1);
  EXPECT_EQ(result.real, 5);
  // This covers slots 0 and 1, which held the arguments, as well as those that were zeroed for the
  // call.
  for (const ScriptValue &slot : g_ArgumentValues) EXPECT_EQ(slot.real, -1);
  EXPECT_STREQ(args[1].str, "text"); // the caller's string is its own
  // Only indices 0 and 1 exist. The call is refused with false, and a null argument list does no
  // harm here.
  EXPECT_FALSE(Script_Execute(7, nullptr, nullptr, 0, &result, nullptr));
  FreeValue(args[1]);
  for (ScriptValue &slot : g_ArgumentValues) FreeValue(slot);
}

int g_innerCalls = 0;
// Looks at args only when there is an argument, since the time line call passes none of its own.
// With one argument of 41 it returns 42.
ScriptValue &CountingInner(CInstance *, CInstance *, ScriptValue &result, int argc, ScriptValue **args) {
  ++g_innerCalls;
  SetReal(result, argc > 0 ? args[0]->real + 1 : -1);
  return result;
}

// The tree interpreter's and the time lines' script calls reach the table.
TEST_F(ArchiveTest, InterpreterAndTimeLineCallsRunScripts) {
  static const CompiledCodeEntry table[] = {{"gml_Script_inner", reinterpret_cast<void *>(CountingInner)}};
  Code_SetCompiledCodeTable(table, 1);
  qfarchive::Game g;
  qfarchive::Script inner;
  inner.name = "inner";
  inner.codeIndex = 0;
  g.scripts = {inner};
  ASSERT_TRUE(Load(g)) << m_output;
  ASSERT_TRUE(Script_Prepare());
  // The calls Script_Install points at the table are put back at the end.
  qftest::Kept<decltype(CodeCallableHooks::scriptExecute)> keptCall{g_CodeCallableHooks.scriptExecute};
  qftest::Kept<decltype(CodeCallableHooks::scriptUnit)> keptUnit{g_CodeCallableHooks.scriptUnit};
  qftest::Kept<decltype(CodeCallableHooks::scriptFailed)> keptFailed{g_CodeCallableHooks.scriptFailed};
  Script_Install();
  ASSERT_NE(g_CodeCallableHooks.scriptExecute, nullptr);
  // The hook takes a bare array and a count, where Script_Execute takes a ScriptArgumentList.
  ScriptValue args[1] = {MakeReal(41)};
  ScriptValue result = MakeReal(0);
  g_innerCalls = 0;
  EXPECT_TRUE(g_CodeCallableHooks.scriptExecute(0, nullptr, nullptr, 1, &result, args));
  EXPECT_EQ(result.real, 42);
  // A missing script fails with a message for the interpreter's report.
  ClearCompileError();
  EXPECT_FALSE(g_CodeCallableHooks.scriptExecute(5, nullptr, nullptr, 1, &result, args));
  EXPECT_TRUE(CompileErrorPending);
  ASSERT_NE(CompileErrorText, nullptr);
  EXPECT_NE(std::string(CompileErrorText).find("Script 5 does not exist."), std::string::npos) << CompileErrorText;
  ClearCompileError();
  TimelineScriptCall(0, nullptr, nullptr);
  // One call came through the hook and one from the time line. The failed call of script 5 adds
  // nothing.
  EXPECT_EQ(g_innerCalls, 2);
}

} // namespace
