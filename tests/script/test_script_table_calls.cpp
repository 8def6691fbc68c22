// The tree interpreter's script calls through the program's own script
// table: the units the table gives (the interpreter then makes the plain call
// itself) and the table's general call (Script_Execute) end every program
// alike: the result, the variables, argument_count and the argument slots
// left behind, and the error report with the name of the script that failed.
#include "compiler_fixture.h"
#include "support/Kept.h"

#include "Files/Script/Script_Main.h"
#include "Files/Support/Support_Stream.h"

#include <string>
#include <vector>

namespace {

struct TableScript {
  const char *name;
  const char *text;
};

const char *const kTableNames[] = {"r", "s", "t", "p"};

class ScriptTableCallsTest : public qftest::CompilerTest {
protected:
  void SetUp() override {
    CompilerTest::SetUp();
    Script_Install();
    g_CodeCallableHooks.findScript = Script_Find;
    g_CodeCallableHooks.lookup = Script_Lookup;
    m_tableUnit = g_CodeCallableHooks.scriptUnit;
    g_CompiledBuild = false;
    g_ArchiveHasBytecode = false;
  }
  void TearDown() override {
    Script_Clear();
    m_find.Restore();
    m_lookup.Restore();
    m_unit.Restore();
    m_failed.Restore();
    m_execute.Restore();
    m_scriptAsset.Restore();
    CompilerTest::TearDown();
  }

  // The table loaded as a saved table is read (the stream form of texts),
  // each script compiled as the game's preparation compiles it, then the
  // program; null when something does not load or compile.
  CCode *CompileProgram(const std::vector<TableScript> &scripts, const char *program) {
    CMemoryStream stream;
    stream.WriteInt32(400);
    stream.WriteInt32(static_cast<int32_t>(scripts.size()));
    for (const TableScript &script : scripts) {
      stream.WriteInt32(1);
      stream.WriteString(script.name);
      stream.WriteInt32(800);
      stream.WriteString(script.text);
    }
    stream.SetPosition(0);
    g_UseVM = false;
    if (!Script_LoadFromStream(&stream)) return nullptr;
    for (int i = 0; i < g_ScriptCount; ++i)
      if (!g_Scripts[i]->Compile()) return nullptr;
    return Compile(program, false, false);
  }

  // One run with the table's units given to the interpreter or not: the
  // outcome as text.
  std::string Outcome(CCode *unit, bool unitsGiven) {
    g_CodeCallableHooks.scriptUnit = unitsGiven ? m_tableUnit : nullptr;
    g_ArgumentSlotsInUse = VM_ARGUMENT_SLOTS;
    const std::string text = InterpreterCallOutcome(unit, kTableNames);
    CompileErrorPending = false;
    return text;
  }

  CCode *(*m_tableUnit)(int) = nullptr;
  qftest::Kept<decltype(CodeCallableHooks::findScript)> m_find{g_CodeCallableHooks.findScript};
  qftest::Kept<decltype(CodeCallableHooks::lookup)> m_lookup{g_CodeCallableHooks.lookup};
  qftest::Kept<decltype(CodeCallableHooks::scriptUnit)> m_unit{g_CodeCallableHooks.scriptUnit};
  qftest::Kept<decltype(CodeCallableHooks::scriptFailed)> m_failed{g_CodeCallableHooks.scriptFailed};
  qftest::Kept<decltype(CodeCallableHooks::scriptExecute)> m_execute{g_CodeCallableHooks.scriptExecute};
  qftest::Kept<bool> m_compiled{g_CompiledBuild}, m_bytecode{g_ArchiveHasBytecode};
  qftest::Kept<int (*)(const char *)> m_scriptAsset{g_ConstantSourceHooks.findAsset[CONST_ASSET_SCRIPT]};
};

struct TableCase {
  std::vector<TableScript> scripts;
  const char *program;
  const char *want; // a part of the outcome
};

const TableCase kCases[] = {
    {{{"st_fib", "if (argument0 < 2) return argument0;\nreturn st_fib(argument0 - 1) + st_fib(argument0 - 2);"}},
     "r = st_fib(12);",
     "r real 144"},
    // The callee's count, the caller's arguments and count back after it.
    {{{"st_inner", "return argument_count * 10 + argument1;"},
      {"st_outer", "var k; k = st_inner(argument0 + 1, 5, 6); return k + argument0 + argument_count + argument[1];"}},
     "r = st_outer(2, 7); s = argument0; t = argument_count; p = st_inner();",
     "r real 46; s real 100; t real 2; p real 0"},
    // Slots written past the arguments: real 0 for a calling script, what
    // they held outside any script; texts and arrays as arguments.
    {{{"st_write", "argument5 = 'left'; argument3 = 2; return argument_count;"},
      {"st_mid", "var k; k = st_write(1); return argument5 * 100 + k * 10 + argument0;"},
      {"st_same", "return argument0;"}},
     "var a; a[1] = 4; r = st_mid(7); s = argument5 + st_same(1); t = st_same(a); p = t[1] + st_same(2);",
     "r real 17; s real 106; t array; p real 6"},
    {{{"st_join", "return argument0 + argument1;"}},
     "r = st_join('a', 'b'); s = st_join(r, r);",
     "r string ab; s string abab"},
    // A failure at the end of a chain of other scripts: its own script named
    // once, ahead of the report, nothing run after it.
    {{{"st_leaf", "return argument0 * 2;"},
      {"st_mid", "var v; v = st_leaf(argument1); return v + argument0;"},
      {"st_top", "s = st_mid(argument0, 'm'); return s;"}},
     "r = 1; r = st_top(3); t = 2;",
     "failed; result real 0; r real 1; s real -1; t real -1"},
    {{{"st_ratio", "return argument0 / argument1;"}, {"st_twice", "return st_ratio(argument0, 0) * 2;"}},
     "r = st_ratio(6, 4); s = st_twice(1);",
     "In script st_ratio:\nError in code at line 1:"},
    // A failure of the caller's own code after a call came back.
    {{{"st_one", "return 1;"}, {"st_after", "var k; k = st_one(); return k - 'x';"}},
     "r = st_after();",
     "In script st_after:\n"},
    // A runaway recursion: the fatal report, the game ended.
    {{{"st_deep", "global.st_seen = argument0; return st_deep(argument0 + 1);"}},
     "r = st_deep(0);",
     "game ended, console: ERROR!!! :: ###"},
};

TEST_F(ScriptTableCallsTest, UnitsGivenOrNotEndAlike) {
  for (const TableCase &c : kCases) {
    SCOPED_TRACE(c.program);
    CCode *unit = CompileProgram(c.scripts, c.program);
    ASSERT_NE(unit, nullptr) << ErrorText();
    const std::string general = Outcome(unit, false);
    const std::string given = Outcome(unit, true);
    EXPECT_EQ(given, general);
    EXPECT_NE(given.find(c.want), std::string::npos) << given;
    Script_Clear();
  }
}

// The script a failure happened in is named once, however many script calls
// it is below the one that started the run.
TEST_F(ScriptTableCallsTest, AFailureNamesItsScriptOnce) {
  CCode *unit = CompileProgram({{"st_leaf", "if (argument0 <= 0) return argument1 * 2;\n"
                                            "return st_leaf(argument0 - 1, argument1) + 1;"},
                                {"st_top", "return st_leaf(4, 'x');"}},
                               "r = st_top();");
  ASSERT_NE(unit, nullptr) << ErrorText();
  for (bool given : {false, true}) {
    SCOPED_TRACE(given);
    const std::string outcome = Outcome(unit, given);
    const size_t first = outcome.find("In script ");
    ASSERT_NE(first, std::string::npos) << outcome;
    EXPECT_EQ(outcome.compare(first, 19, "In script st_leaf:\n"), 0) << outcome;
    EXPECT_EQ(outcome.find("In script ", first + 1), std::string::npos) << outcome;
  }
}

// The table gives the units of the scripts it calls the plain way, and
// those only: the interpreter's calls of them make no use of the general
// call.
TEST_F(ScriptTableCallsTest, TheTableGivesTheUnitsOfItsScripts) {
  ASSERT_NE(m_tableUnit, nullptr);
  ASSERT_NE(CompileProgram({{"st_a", "return 1;"}, {"st_b", "return 2;"}}, "r = st_a() + st_b();"), nullptr);
  EXPECT_EQ(m_tableUnit(0), Script_Data(0)->GetCode());
  EXPECT_EQ(m_tableUnit(1), Script_Data(1)->GetCode());
  EXPECT_EQ(m_tableUnit(2), nullptr);
  EXPECT_EQ(m_tableUnit(-1), nullptr);
}

} // namespace
