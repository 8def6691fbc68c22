// The tree interpreter's calls of scripts the table keeps to its own call: a
// native script of a compiled build, and one whose bytecode is empty. They
// end alike whether the table gives the interpreter the units of the others
// or not: the native one gets its arguments and argument_count, the empty one
// returns at once, its result left alone and the caller's argument_count
// with it.
#include "ArchiveFixture.h"
#include "script/compiler_fixture.h"
#include "support/Kept.h"

#include "Files/Script/Script_Main.h"

#include <string>

namespace {

using qftest::ArchiveTest;

// What the native script saw in its latest call. Outcome puts a fresh one here before each run, so
// figures from an earlier run cannot satisfy a later check, and a count still at -1 means the
// script was not reached.
struct NativeSeen {
  int argc = -1;
  int count = -1;
  double first = 0;
  std::string second;
} g_native;

// Reads args[0] and args[1] without looking at argc, so the program under test has to pass two
// arguments. The result is 40 + argc, so a call with two arguments gives 42 and shows that both
// the count and the result got through.
ScriptValue &NativeScript(CInstance *, CInstance *, ScriptValue &result, int argc, ScriptValue **args) {
  g_native.argc = argc;
  // The global count is kept apart from the argc parameter, because the two reach the script by
  // different ways and both must be right.
  g_native.count = g_ArgumentCount;
  g_native.first = args[0]->real;
  g_native.second = KindOf(*args[1]) == KIND_STRING ? args[1]->str : "";
  SetReal(result, 40 + argc);
  return result;
}

class InterpreterScriptKindsTest : public ArchiveTest {
protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    qftest::StartCompilerAndMachine();
    Script_Install();
    // Taken after Script_Install, which sets the hook. Outcome can then swap the hook for null and
    // put this one back for the other run.
    m_tableUnit = g_CodeCallableHooks.scriptUnit;
  }
  void TearDown() override {
    delete m_program;
    Script_Clear();
    // The Kept members took their copies when the fixture object was built, before SetUp installed
    // the script hooks, so these calls bring back what stood there before the test.
    m_unit.Restore();
    m_failed.Restore();
    m_execute.Restore();
    m_find.Restore();
    m_lookup.Restore();
    m_compiled.Restore();
    m_bytecode.Restore();
    m_useVM.Restore();
    ArchiveTest::TearDown();
  }

  // The program compiled for the tree interpreter, run with the table's
  // units given or not: whether it ran, the globals it set, argument_count
  // after it, and the report.
  std::string Outcome(const char *text, bool unitsGiven) {
    g_UseVM = false;
    // Compiled on the first call only. The second call runs the same compiled program, so the two
    // outcomes differ in nothing but the hook; the text passed then is not looked at.
    if (m_program == nullptr) {
      m_program = new CCode(text, false);
      if (!CCode::Compile(m_program, "test")) return std::string("no compile: ") + CompileErrorText;
    }
    g_CodeCallableHooks.scriptUnit = unitsGiven ? m_tableUnit : nullptr;
    CInstance self(0.0f, 0.0f, 100000, 0, false);
    // 7 differs from the two arguments the programs pass, so a count left behind by the script
    // call would show up as 2 in tk_s and in the final count.
    g_ArgumentCount = 7;
    g_native = NativeSeen{};
    ScriptValue result = MakeReal(0);
    const bool ok = Code_Execute(&self, &self, m_program, &result);
    FreeValue(result);
    std::string outcome = ok ? "done" : "failed";
    for (const char *name : {"tk_r", "tk_s"}) {
      ScriptValue v = MakeReal(0);
      Variable_GetGlobal(VariableIdFromName(name), ARRAY_NO_INDEX, &v);
      outcome += std::string("; ") + name + " " + qftest::DescribeValue(v);
      FreeValue(v);
    }
    outcome += "; count " + std::to_string(g_ArgumentCount);
    // The marker is taken out again once it has been written to the outcome, so it does not stay
    // in the global for later code.
    g_ArgumentCount = 0;
    if (!ok && CompileErrorText != nullptr) outcome += std::string("; report ") + CompileErrorText;
    CompileErrorPending = false;
    return outcome;
  }

  CCode *(*m_tableUnit)(int) = nullptr;
  CCode *m_program = nullptr;
  qftest::Kept<decltype(CodeCallableHooks::scriptUnit)> m_unit{g_CodeCallableHooks.scriptUnit};
  qftest::Kept<decltype(CodeCallableHooks::scriptFailed)> m_failed{g_CodeCallableHooks.scriptFailed};
  qftest::Kept<decltype(CodeCallableHooks::scriptExecute)> m_execute{g_CodeCallableHooks.scriptExecute};
  qftest::Kept<decltype(CodeCallableHooks::findScript)> m_find{g_CodeCallableHooks.findScript};
  qftest::Kept<decltype(CodeCallableHooks::lookup)> m_lookup{g_CodeCallableHooks.lookup};
  qftest::Kept<bool> m_compiled{g_CompiledBuild}, m_bytecode{g_ArchiveHasBytecode}, m_useVM{g_UseVM};
};

TEST_F(InterpreterScriptKindsTest, ANativeScriptGetsItsArgumentsAndCount) {
  // Static, as the scripts go on pointing at entries of this table after it is set.
  static const CompiledCodeEntry table[] = {{"gml_Script_tk_native", reinterpret_cast<void *>(NativeScript)}};
  Code_SetCompiledCodeTable(table, 1);
  qfarchive::Game g;
  qfarchive::Script native;
  native.name = "tk_native";
  native.codeIndex = 0;
  g.scripts = {native};
  ASSERT_TRUE(Load(g)) << m_output;
  ASSERT_TRUE(Script_Prepare());
  // A native script has no code object, so the hook has no unit to hand out and the interpreter
  // has to use the table's own call in both runs.
  ASSERT_EQ(Script_Data(0)->GetCode(), nullptr);
  EXPECT_EQ(m_tableUnit(0), nullptr);
  const char *program = "global.tk_r = tk_native(2, 'x'); global.tk_s = argument_count;";
  const std::string general = Outcome(program, false);
  EXPECT_EQ(g_native.argc, 2);
  EXPECT_EQ(g_native.count, 2);
  EXPECT_EQ(g_native.first, 2);
  EXPECT_EQ(g_native.second, "x");
  // tk_r is 40 + 2. tk_s is read after the call and is the caller's 7 again, not the 2 the script
  // saw.
  EXPECT_EQ(general, "done; tk_r real 42; tk_s real 7; count 7");
  EXPECT_EQ(Outcome(program, true), general);
  // Outcome reset g_native before the second run, so this 2 was seen in that run.
  EXPECT_EQ(g_native.count, 2);
}

TEST_F(InterpreterScriptKindsTest, AScriptOfEmptyBytecodeReturnsAtOnce) {
  g_CompiledBuild = false;
  qfarchive::Game g;
  qfarchive::Script empty, full;
  empty.name = "tk_empty";
  empty.codeIndex = 0;
  full.name = "tk_full";
  full.codeIndex = 1;
  g.scripts = {empty, full};
  // The first entry has no words at all and the second has four. Only the second may be given out
  // as a unit.
  g.code = {{"gml_Script_tk_empty", {}}, {"gml_Script_tk_full", std::vector<uint32_t>(4, 0)}};
  ASSERT_TRUE(Load(g)) << m_output;
  ASSERT_TRUE(g_ArchiveHasBytecode);
  ASSERT_TRUE(Script_Prepare());
  // Unlike a native script, the empty one does have a code object, so a null from the hook here
  // comes from its bytecode being empty.
  ASSERT_NE(Script_Data(0)->GetCode(), nullptr);
  EXPECT_EQ(m_tableUnit(0), nullptr);
  EXPECT_EQ(m_tableUnit(1), Script_Data(1)->GetCode());
  // tk_r gets 5 first, so it has a known value before the empty script's result is assigned over
  // it. What it holds afterwards is not spelled out below; the two runs only have to agree on it.
  const char *program = "global.tk_r = 5; global.tk_r = tk_empty(1, 2); global.tk_s = argument_count;";
  const std::string general = Outcome(program, false);
  EXPECT_EQ(general.compare(0, 5, "done;"), 0) << general;
  EXPECT_NE(general.find("tk_s real 7; count 7"), std::string::npos) << general;
  EXPECT_EQ(Outcome(program, true), general);
}

} // namespace
