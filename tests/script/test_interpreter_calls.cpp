// Script calls in the tree interpreter: a script table that gives its units
// (the interpreter then makes the plain call itself) and one that only makes
// the call through its execute callback end every program alike — the result,
// the variables, the argument values left behind and the error report.
#include "case_scripts.h"

#include "Files/Code/Code_ExecInline.h"
#include "Files/Code/Code_Function.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Variable/Variable_Main.h"

#include <string>
#include <vector>

namespace {

using scripttest::CaseScriptNames;
using scripttest::CaseScriptUnit;
using scripttest::ScriptText;

const char *const kNames[] = {"r", "s", "t", "p"};

int s_executeCalls = 0;

// The plain call written out on its own, through the general entry: the
// way the interpreter's own call must match.
bool ExecuteScript(int index, CInstance *self, CInstance *other, int argc, ScriptValue *result, ScriptValue *args) {
  ++s_executeCalls;
  CCode *code = CaseScriptUnit(index);
  if (code == nullptr) return false;
  const int filled = argc < VM_ARGUMENT_SLOTS ? argc : VM_ARGUMENT_SLOTS;
  const int inUse = g_ArgumentSlotsInUse;
  const int keep = filled > inUse ? filled : inUse;
  ScriptValue saved[VM_ARGUMENT_SLOTS];
  for (int i = 0; i < keep; ++i) {
    saved[i] = g_ArgumentValues[i];
    g_ArgumentValues[i] = MakeReal(0.0);
    if (i < filled) CopyValueShared(g_ArgumentValues[i], args[i]);
  }
  g_ArgumentSlotsInUse = filled;
  const int savedCount = g_ArgumentCount;
  g_ArgumentCount = argc;
  FreeValue(*result);
  *result = MakeReal(0.0);
  const bool ok = Code_Execute(self, other, code, result);
  const int used = g_ArgumentSlotsInUse;
  for (int i = 0; i < used; ++i) FreeValue(g_ArgumentValues[i]);
  for (int i = 0; i < keep; ++i) g_ArgumentValues[i] = saved[i];
  for (int i = keep; i < used; ++i) g_ArgumentValues[i] = MakeReal(0.0);
  g_ArgumentSlotsInUse = inUse;
  g_ArgumentCount = savedCount;
  return ok;
}

// The units a table gives for the interpreter's own call; the ones named
// "general_..." are left to the execute callback.
CCode *ScriptUnit(int index) {
  if (index >= 0 && index < static_cast<int>(CaseScriptNames().size()) &&
      CaseScriptNames()[static_cast<size_t>(index)].compare(0, 8, "general_") == 0)
    return nullptr;
  return CaseScriptUnit(index);
}

class InterpreterCallsTest : public scripttest::CaseScriptsTest {
protected:
  void SetUp() override {
    CaseScriptsTest::SetUp();
    g_CodeCallableHooks.findScript = scripttest::FindCaseScript;
    g_CodeCallableHooks.scriptExecute = ExecuteScript;
    g_ArgumentSlotsInUse = VM_ARGUMENT_SLOTS;
    g_ArgumentCount = 0;
  }

  CCode *CompileProgram(const std::vector<ScriptText> &scripts, const char *program) {
    if (!CompileCaseScripts(scripts, [this](const ScriptText &s, size_t) { return Compile(s.text, false, false); }))
      return nullptr;
    return Compile(program, false, false);
  }

  // One run with or without the units given: the outcome as text.
  std::string Outcome(CCode *unit, bool unitsGiven) {
    g_CodeCallableHooks.scriptUnit = unitsGiven ? ScriptUnit : nullptr;
    s_executeCalls = 0;
    return InterpreterCallOutcome(unit, kNames);
  }
};

struct CallCase {
  std::vector<ScriptText> scripts;
  const char *program;
  const char *want; // a part of the outcome
};

const CallCase kCases[] = {
    {{{"ic_fib", "if (argument0 < 2) return argument0;\nreturn ic_fib(argument0 - 1) + ic_fib(argument0 - 2);"}},
     "r = ic_fib(15);",
     "r real 610"},
    // The caller's arguments come back after each call, the count with them.
    {{{"ic_inner", "return argument_count * 10 + argument1;"},
      {"ic_outer", "var k; k = ic_inner(argument0 + 1, 5, 6); return k + argument0 + argument_count + argument[1];"}},
     "r = ic_outer(2, 7); s = argument0; t = argument_count;",
     "r real 46; s real 100; t real 2"},
    // Strings and arrays as arguments and results.
    {{{"ic_text",
       "if (argument0 < 1) return argument1;\nreturn ic_text(argument0 - 1, argument1 + 'x') + argument1;"}},
     "r = ic_text(3, 'a');",
     "r string axxxaxxaxa"},
    {{{"ic_same", "return argument0;"}},
     "var k; k[0] = 3; k[1] = 4; p = ic_same(k); r = p[1] + ic_same(k[0] + 1);",
     "r real 8"},
    // A script that writes slots past its arguments: they are real 0 again
    // for a calling script, and what they held outside any script.
    {{{"ic_write", "argument5 = 'left'; argument3 = 2; return argument_count;"},
      {"ic_mid", "var k; k = ic_write(1); return argument5 * 100 + k * 10 + argument0;"}},
     "r = ic_mid(7); s = argument5; t = argument0;",
     "r real 17; s real 105; t real 100"},
    {{{"ic_none", "return argument_count;"}}, "r = ic_none() + ic_none(1, 2, 3);", "r real 3"},
    // A unit that ends without a return leaves its last value.
    {{{"ic_last", "t = argument0 * 3;"}}, "r = ic_last(4);", "r real 12"},
    // A table that keeps some scripts to its own call: both ways mix.
    {{{"general_a", "return ic_b(argument0) + 1;"}, {"ic_b", "return argument0 * 2;"}},
     "r = general_a(5) + ic_b(1);",
     "r real 13"},
    // Errors inside a callee: reported at their place, nothing run after.
    {{{"ic_bad", "return argument0 - argument1;"}}, "r = 1; s = ic_bad(1, 'x'); r = 2;", "failed; result"},
    {{{"ic_forever", "return ic_forever(argument0 + 1) + 1;"}},
     "r = ic_forever(0);",
     "game ended, console: ERROR!!! :: ###"},
    // 0, 1, 5 and 16 arguments, from top-level code and from a script, each
    // read back by argument_count and argument[i].
    {{{"ic_count", "var k, n; n = 0; for (k = 0; k < argument_count; k += 1) n = n * 2 + argument[k]; "
                   "return argument_count * 100000 + n;"},
      {"ic_relay", "return ic_count() + ic_count(argument0) + ic_count(argument0, 1, 0, 1, argument1) + "
                   "ic_count(1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, argument0);"}},
     "var a; a = 1; r = ic_count() + ic_count(a) * 10; s = ic_count(a, 0, 1, a, 1) + "
     "ic_count(1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, a); t = ic_relay(1, 1);",
     "r real 1000010; s real 2143714; t real 2243719"},
    // Real-shaped arguments that are no reals on the way: a string, an array,
    // a missing local, a refused divisor.
    {{{"ic_kinds", "return argument1 + argument0;"}},
     "var a, t, k; a = 2; t = 'q'; k[0] = 1; r = ic_kinds(t, t + 'z'); s = ic_kinds(a, k[0]); p = ic_kinds(k, 1);",
     "r string qzq; s real 3; t real -1; p real -1"},
    {{{"ic_two", "return argument0 + argument1;"}}, "var a, m; a = 2; r = ic_two(a, m);", "r real 2"},
    {{{"ic_two", "return argument0 + argument1;"}},
     "var a, z; a = 2; z = 0; r = ic_two(a, a / z);",
     "Division by 0."},
    // A call's result assigned to a local in the caller and in the callee.
    {{{"ic_sum", "var s, k; s = 0; for (k = 0; k < argument0; k += 1) s += ic_one(k); return s;"},
      {"ic_one", "return argument0 * 2 + 1;"}},
     "var q; q = 'x'; q = ic_sum(4); q += ic_one(0); r = q;",
     "r real 17"},
    // Calls of 2, 3 and 4 real-shaped arguments, a string at one place.
    {{{"ic_four", "return argument_count * 1000 + argument0 * 100 + argument1 * 10 + argument2 + argument3;"}},
     "var a; a = 1; r = ic_four(a, 2, a + 2, 4); s = ic_four(a, a, a) + ic_four(a, 3);",
     "r real 4127; s real 5241"},
    {{{"ic_third", "return argument2;"}},
     "var a, t; a = 1; t = 'q'; r = ic_third(a, a, t, a); s = ic_third(a, t, a);",
     "r string q; s real 1"},
    // An if that returns, with a string.
    {{{"ic_pick", "if (argument0 < 1) return argument1; return argument0;"}},
     "r = ic_pick(0, 'x'); s = ic_pick(2, 'y');",
     "r string x; s real 2"},
    // A counted loop whose bound is a script: a real, an error, a string.
    {{{"ic_n", "return argument0 * 3;"}},
     "var i, n; n = 0; for (i = 0; i < ic_n(1); i += 1) n += i; r = n;",
     "r real 3"},
    {{{"ic_bad2", "return argument0 - 'x';"}},
     "var i; r = 1; for (i = 0; i < ic_bad2(1); i += 1) r += 1;",
     "failed; result"},
    {{{"ic_word", "return 'w';"}},
     "var i; r = 1; for (i = 0; i < ic_word(); i += 1) {}",
     "Cannot compare arguments."},
    // Strings added to a script's locals, and a script's string given to a local.
    {{{"ic_build", "var t, i; t = ''; for (i = 0; i < argument0; i += 1) t += argument1; return t;"}},
     "r = ic_build(3, 'ab');",
     "r string ababab"},
    {{{"ic_w", "return argument0 + 'z';"}},
     "var t; t = ic_w('a'); t = ic_w(t); t += ic_w('b'); r = t;",
     "r string azzbz"},
};

TEST_F(InterpreterCallsTest, UnitsGivenOrNotEndAlike) {
  for (const CallCase &c : kCases) {
    SCOPED_TRACE(c.program);
    CCode *unit = CompileProgram(c.scripts, c.program);
    ASSERT_NE(unit, nullptr) << ErrorText();
    const std::string general = Outcome(unit, false);
    const std::string given = Outcome(unit, true);
    EXPECT_EQ(given, general);
    EXPECT_NE(given.find(c.want), std::string::npos) << given;
  }
}

// The post-pass marks (calls of real arguments, calls assigned to locals and
// the rest) change nothing: with every mark cleared in the program and its
// scripts, each ends as it does with them.
TEST_F(InterpreterCallsTest, MarkedAndUnmarkedTreesEndAlike) {
  using qftest::ClearMarks;
  for (const CallCase &c : kCases) {
    SCOPED_TRACE(c.program);
    CCode *unit = CompileProgram(c.scripts, c.program);
    ASSERT_NE(unit, nullptr) << ErrorText();
    const std::string marked = Outcome(unit, true);
    ClearMarks(unit->GetTree());
    for (const ScriptText &script : c.scripts)
      if (CCode *code = CaseScriptUnit(scripttest::FindCaseScript(script.name))) ClearMarks(code->GetTree());
    EXPECT_EQ(Outcome(unit, true), marked);
  }
}

TEST_F(InterpreterCallsTest, GivenUnitsAreCalledWithoutTheExecuteCallback) {
  CCode *unit = CompileProgram({{"ic_fib", "if (argument0 < 2) return argument0;\n"
                                           "return ic_fib(argument0 - 1) + ic_fib(argument0 - 2);"},
                                {"general_one", "return 1;"}},
                               "r = ic_fib(10) + general_one();");
  ASSERT_NE(unit, nullptr) << ErrorText();
  Outcome(unit, false);
  EXPECT_EQ(s_executeCalls, 178); // every call of ic_fib(10), and one more
  Outcome(unit, true);
  EXPECT_EQ(s_executeCalls, 1);
  EXPECT_EQ(InstanceReal("r"), 56.0);
}

// A runaway recursion ends as in the bytecode machine, at its depth: the
// fatal report (here, as a launched game, the game ends instead of the
// process), at the same call either way: each level counts one more on its
// global before calling again.
TEST_F(InterpreterCallsTest, DepthErrorAtTheSameLevel) {
  CCode *unit = CompileProgram({{"ic_deep", "global.depth_seen = argument0; return ic_deep(argument0 + 1);"}},
                               "global.depth_seen = -1; r = ic_deep(0);");
  ASSERT_NE(unit, nullptr) << ErrorText();
  const std::string message = "Stack overflow: script  called too deeply (1024 nested script calls)";
  EXPECT_EQ(INTERPRET_MAX_CALL_DEPTH, VM_MAX_CALL_DEPTH);
  for (bool given : {false, true}) {
    SCOPED_TRACE(given);
    const std::string outcome = Outcome(unit, given);
    const size_t ended = outcome.find("; game ended, console: ");
    ASSERT_NE(ended, std::string::npos) << outcome;
    const size_t report = outcome.find("; report ", ended);
    ASSERT_NE(report, std::string::npos) << outcome;
    const std::string console = outcome.substr(ended, report - ended);
    EXPECT_NE(console.find("FATAL ERROR in"), std::string::npos) << console;
    EXPECT_NE(console.find(message), std::string::npos) << console;
    EXPECT_NE(outcome.find(message, report), std::string::npos) << outcome;
    ScriptValue depth = MakeReal(0);
    ASSERT_TRUE(Variable_GetGlobal(VariableIdFromName("depth_seen"), ARRAY_NO_INDEX, &depth));
    EXPECT_EQ(depth.real, INTERPRET_MAX_CALL_DEPTH - 1);
    // The counts came back: a second run, with errors silent (a watch the
    // debugger evaluates), gets as deep and reports nothing.
    g_SilentErrors = true;
    ::testing::internal::CaptureStdout();
    ScriptValue again = MakeReal(0);
    EXPECT_FALSE(Run(unit, &again, false));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(ErrorText().find(message), std::string::npos) << ErrorText();
    EXPECT_FALSE(StoppingByError);
    g_SilentErrors = false;
    FreeValue(again);
  }
}

// The interpreter's plain call is also the table's: it runs a unit given
// straight to it as the interpreter runs it.
TEST_F(InterpreterCallsTest, PlainCallOfAUnit) {
  CCode *script = CompileProgram({}, "return argument0 * 10 + argument_count;");
  ASSERT_NE(script, nullptr) << ErrorText();
  g_ArgumentSlotsInUse = VM_ARGUMENT_SLOTS;
  for (int i = 0; i < VM_ARGUMENT_SLOTS; ++i) g_ArgumentValues[i] = MakeReal(0);
  g_ArgumentValues[0] = MakeReal(9);
  ScriptValue args[2] = {MakeReal(4), MakeString("two")};
  ScriptValue result = MakeString("before");
  EXPECT_TRUE(Code_CallScriptUnit(instance.get(), instance.get(), script, 2, &result, args));
  EXPECT_EQ(qftest::DescribeValue(result), "real 42");
  EXPECT_EQ(g_ArgumentValues[0].real, 9.0);
  EXPECT_EQ(KindOf(g_ArgumentValues[1]), KIND_REAL);
  EXPECT_EQ(g_ArgumentSlotsInUse, VM_ARGUMENT_SLOTS);
  FreeValue(args[1]);
  FreeValue(result);
  g_ArgumentValues[0] = MakeReal(0);
  // Under the bytecode machine the unit goes through the general entry.
  CCode *vmScript = Compile("return argument0 + 1;", false, true);
  ASSERT_NE(vmScript, nullptr) << ErrorText();
  ScriptValue one[1] = {MakeReal(1)};
  result = MakeReal(0);
  g_UseVM = true;
  EXPECT_TRUE(Code_CallScriptUnit(instance.get(), instance.get(), vmScript, 1, &result, one));
  EXPECT_EQ(qftest::DescribeValue(result), "real 2");
  g_UseVM = false;
}

} // namespace
