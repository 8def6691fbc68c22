// Script calls and returns made from fused runs: every program gives what
// the instruction-by-instruction loop gives (that loop runs while the
// debugger is attached) — values, the variables left behind, and the error
// report with its text and position — and a hook of a return that starts
// the debugger turns the caller's code plain at once.
#include "case_scripts.h"
#include "test_vm_support.h"

#include "Files/Base/Profile.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Fuse.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Variable/Variable_Main.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using scripttest::LookupCaseScript;
using scripttest::ScriptText;

const char *const kNames[] = {"r", "s", "t", "p", "q"};

CInstance *s_self = nullptr;

class CallRunsTest : public scripttest::CaseScriptsTest {
protected:
  void SetUp() override {
    CaseScriptsTest::SetUp();
    g_CodeCallableHooks.findScript = scripttest::FindCaseScript;
    g_CodeCallableHooks.lookup = LookupCaseScript;
    s_self = instance.get();
    Instance_AddToMap(s_self);
    VM_ScriptTableChanged();
  }
  void TearDown() override {
    Instance_RemoveFromMap(s_self);
    s_self = nullptr;
    CaseScriptsTest::TearDown();
  }

  // Compiles the scripts (named so that the program finds them) and then
  // the program.
  CCode *CompileProgram(const std::vector<ScriptText> &scripts, const char *program) {
    const bool compiled = CompileCaseScripts(scripts, [this](const ScriptText &s, size_t i) -> CCode * {
      g_UseVM = s.text != nullptr;
      CCode *unit = NewUnit(s.text ? s.text : "return 5;");
      if (!CCode::Compile(unit, scripttest::CaseScriptNames()[i].c_str())) return nullptr;
      VM_ScriptTableChanged();
      return unit;
    });
    if (!compiled) return nullptr;
    return Compile(program, false, true);
  }

  // One run, plain or with runs: the result, the variables and the error
  // report, as text.
  std::string Outcome(CCode *unit, bool plain) { return MachineOutcome(unit, plain, kNames); }
};

struct CallCase {
  std::vector<ScriptText> scripts;
  const char *program;
  const char *want; // a part of the outcome
};

const CallCase kCases[] = {
    // Recursion: the calls and returns of each level go from run to run.
    {{{"cr_fib", "if (argument0 < 2) return argument0;\nreturn cr_fib(argument0 - 1) + cr_fib(argument0 - 2);"}},
     "r = cr_fib(15);",
     "r real 610"},
    {{{"cr_down", "var k; k = argument0 * 2; if (argument0 <= 0) return 0;\nreturn cr_down(argument0 - 1) + k;"}},
     "r = cr_down(20) * 2 + 1;",
     "r real 841"},
    // A callee without bytecode gives 0; its argument goes.
    {{{"cr_tree", nullptr}, {"cr_one", "return cr_tree(argument0 + 1) + argument0;"}}, "r = cr_one(4);", "r real 4"},
    // Arguments and returns that are strings or arrays take the plain way
    // where a run would need a real.
    {{{"cr_same", "return argument0;"}, {"cr_twice", "return cr_same(argument0) + cr_same(argument0);"}},
     "r = cr_twice('ab'); s = cr_twice(2.5);",
     "r string abab; s real 5"},
    {{{"cr_same", "return argument0;"}},
     "var k; k[0] = 3; k[1] = 4; p = cr_same(k); r = p[1] + cr_same(k[0] + 1);",
     "r real 8"},
    {{{"cr_text", "if (argument0 < 1) return 'x';\nreturn cr_text(argument0 - 1) + 'y';"}},
     "r = cr_text(4);",
     "r string xyyyy"},
    // More than one argument, and calls of one argument count inside
    // calls of another.
    {{{"cr_mix", "return argument0 * 100 + argument1 * 10 + argument2;"}, {"cr_inc", "return argument0 + 1;"}},
     "r = cr_mix(cr_inc(1), cr_inc(cr_inc(2)), 7); s = cr_inc(cr_mix(1, 2, 3));",
     "r real 247; s real 124"},
    {{{"cr_zero", "return 9;"}, {"cr_call", "return cr_zero() + argument0;"}},
     "r = cr_call(1) - cr_zero();",
     "r real 1"},
    // An argument worked out from a local; one that is not a number.
    {{{"cr_loc", "var k; k = argument0; if (k <= 0) return 0;\nreturn cr_loc(k - 1) + 1;"}},
     "r = cr_loc(30);",
     "r real 30"},
    {{{"cr_half", "return cr_half2(argument0 * 2);"}, {"cr_half2", "return argument0 / 2;"}},
     "r = cr_half(3);\ns = cr_half('ab');\nt = 1;",
     "r real 3; s real -1; t real -1"},
    // Each operator of a pushed argument and of a returned value.
    {{{"cr_inc", "return argument0 + 1;"},
      {"cr_diff", "return cr_inc(argument0 * 3) - cr_inc(argument0 - 2) * cr_inc(argument0);"},
      {"cr_prod", "return cr_inc(argument0 + 0.5) * cr_inc(argument0 - 1);"}},
     "r = cr_diff(4); s = cr_prod(3) - cr_diff(-1.5); t = cr_prod(cr_diff(2));",
     "r real -2; s real 18.25; t real 22"},
    // A return of a local, set and not set (a declared local reads 0).
    {{{"cr_local", "var k; if (argument0 > 0) k = argument0 * 2;\nreturn k;"}},
     "r = cr_local(3);\ns = cr_local(0);\nt = 1;",
     "r real 6; s real 0; t real 1"},
    // Calls inside a with block, and a return from inside the callee's own.
    {{{"cr_inc", "return argument0 + 1;"}, {"cr_in_with", "with (self) return argument0 * 3;\nreturn 0;"}},
     "with (self) { r = cr_inc(5); s = cr_in_with(r - 1) } t = cr_in_with(2);",
     "r real 6; s real 15; t real 6"},
    // Depth overflow reached through runs, and a script that is gone.
    {{{"cr_deep", "return cr_deep(argument0 + 1);"}}, "p = 1; r = cr_deep(0); p = 2;", "Stack overflow"},
    {{{"cr_gone", "return 1;"}, {"cr_calls_gone", "return cr_gone(argument0 - 1) + 2;"}},
     "p = 1; r = cr_calls_gone(3); p = 2;",
     "non-existent"},
    // A return at the top level is no call's return.
    {{}, "p = 4; return p;", "result real 4"},
    // Scripts that only work out a value from their arguments, called with
    // reals, with strings, with an array they do not read, with fewer
    // arguments than they read, and with a divisor that raises the error in
    // the callee.
    {{{"cr_leaf", "return argument0 * 10 + argument1 - argument2 / 4;"}},
     "var k, m; m = 0; for (k = 0; k < 6; k += 1) m += cr_leaf(k, 2, 8) * 2; r = m; s = cr_leaf(-1.5, r, 1);",
     "r real 300; s real 284.75"},
    {{{"cr_join", "return argument0 + argument1;"}},
     "r = cr_join('ab', 'cd'); s = cr_join(1, 2);",
     "r string abcd; s real 3"},
    {{{"cr_first", "return argument0 + 1;"}},
     "var k; k[2] = 5; r = cr_first(4, k); s = cr_first(k[2], 'x');",
     "r real 5; s real 6"},
    {{{"cr_third", "return argument2 + argument0;"}}, "r = cr_third(7); s = cr_third(7, 1, 2);", "s real 9"},
    {{{"cr_ratio", "return argument0 / argument1;"}},
     "p = 1; r = cr_ratio(6, 3); s = cr_ratio(1, 0); p = 2;",
     "r real 2"},
    // Arguments pushed as they are, by the run that makes the call: locals
    // and variables of self holding strings, arrays and reals, and constants.
    {{{"cr_pick", "return argument1;"}},
     "var a, b, c; a = 'x'; b[0] = 4; c = 2.5; r = cr_pick(b, a, c); s = cr_pick(c, c, a); t = cr_pick(1, 2, 3);",
     "r string x; s real 2.5; t real 2"},
    {{{"cr_pick", "return argument1;"}},
     "p = 3; q = 'y'; r = cr_pick(p, q, p); s = cr_pick(q, p, 1);",
     "r string y; s real 3"},
    // A value worked out without a frame at the deepest call there may be
    // is refused as every call there is.
    {{{"cr_sum2", "return argument0 + argument1;"},
      {"cr_rec", "if (argument0 <= 0) return cr_sum2(argument0, 1);\nreturn cr_rec(argument0 - 1);"}},
     "p = 1; r = cr_rec(1023); p = 2;",
     "Stack overflow: script cr_sum2"},
    {{{"cr_sum2", "return argument0 + argument1;"},
      {"cr_rec", "if (argument0 <= 0) return cr_sum2(argument0, 1);\nreturn cr_rec(argument0 - 1);"}},
     "r = cr_rec(1022);",
     "r real 1"},
    // Scripts that start by returning an argument when a test of one goes
    // one way: every comparison, either order, either way returning, an
    // argument other than the tested one, from a loop and from another
    // script's code.
    {{{"cr_low", "if (argument0 <= 1) return argument0;\nreturn cr_low(argument0 - 1) + cr_low(argument0 - 2) + 1;"}},
     "r = cr_low(12); s = cr_low(1.5); t = cr_low(-3);",
     "r real 376; s real 1; t real -3"},
    {{{"cr_cap", "if (3 > argument1) return argument0;\nreturn cr_cap(argument0 * 2, argument1 - 1);"}},
     "var k; r = 0; for (k = 0; k < 6; k += 1) r += cr_cap(k, k); s = cr_cap(1, 3.5);",
     "r real 65; s real 2"},
    {{{"cr_eq", "if (argument0 == 0) return argument1;\nreturn cr_eq(argument0 - 1, argument1 + 2);"},
      {"cr_ne", "if (argument0 != 5) return argument0;\nreturn cr_eq(3, 1) + 100;"},
      {"cr_ge", "if (argument0 >= 10) return argument0;\nreturn cr_ge(argument0 + 3) - 1;"}},
     "r = cr_eq(4, 0); s = cr_ne(5) + cr_ne(2); t = cr_ge(1); p = cr_ge(12);",
     "r real 8; s real 109; t real 7; p real 12"},
    // Arguments that are not plain reals, and fewer arguments than the
    // test reads: the test goes the plain way in the callee.
    {{{"cr_guard", "if (argument0 < 2) return argument1;\nreturn cr_guard(argument0 - 1, argument1) + 1;"}},
     "var k; k[0] = 4; r = cr_guard(1, 'ab'); s = cr_guard(1, k); t = cr_guard(5, 2); p = cr_guard(0);",
     "r string ab; s array; t real 6"},
    {{{"cr_guard", "if (argument0 < 2) return argument0;\nreturn cr_guard(argument0 - 1) + 1;"}},
     "p = 1; r = cr_guard('x'); p = 2;",
     "Invalid comparison"},
    // The deepest call there may be is refused when the test returns, as
    // every call there is.
    {{{"cr_until", "if (argument0 <= 0) return argument0;\nreturn cr_until(argument0 - 1);"}},
     "p = 1; r = cr_until(1024); p = 2;",
     "Stack overflow: script cr_until"},
    {{{"cr_until", "if (argument0 <= 0) return argument0;\nreturn cr_until(argument0 - 1);"}},
     "r = cr_until(1023);",
     "r real 0"},
};

TEST_F(CallRunsTest, CallsAndReturnsGiveWhatThePlainLoopGives) {
  for (const CallCase &c : kCases) {
    SCOPED_TRACE(c.program);
    CCode *unit = CompileProgram(c.scripts, c.program);
    ASSERT_NE(unit, nullptr) << ErrorText();
    if (std::strstr(c.want, "non-existent") != nullptr) { // removed before the run
      scripttest::CaseScriptUnits()[0] = nullptr;
      VM_ScriptTableChanged();
    }
    const std::string plain = Outcome(unit, true);
    const std::string fused = Outcome(unit, false);
    EXPECT_EQ(fused, plain);
    EXPECT_NE(fused.find(c.want), std::string::npos) << fused;
    EXPECT_NE(fused.find("locals in use 0"), std::string::npos) << fused;
    // Again through the cached fused forms.
    EXPECT_EQ(Outcome(unit, false), plain);
  }
}

// A real argument returned as it came, with the marks of its kind word (a
// ds map's or list's id), through the fused return and the plain one; the
// comparison of the callee goes both ways on the way.
TEST_F(CallRunsTest, AReturnedArgumentKeepsTheMarksOfItsKindWord) {
  CCode *unit = CompileProgram({{"cr_keep", "if (argument0 < 0) return -1;\nreturn argument0;"}},
                               "r = cr_keep(p); s = cr_keep(q); t = cr_keep(-2);");
  ASSERT_NE(unit, nullptr) << ErrorText();
  const uint32_t marks[] = {KIND_MARK_MAP, KIND_MARK_LIST};
  for (const bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "plain" : "fused");
    for (int n = 0; n < 2; ++n) {
      ScriptValue v = MakeReal(n + 2);
      v.kind = KIND_REAL | marks[n];
      Variable_SetValue(instance.get(), VariableIdFromName(kNames[3 + n]), ARRAY_NO_INDEX, &v);
    }
    g_DebuggerActive = plain;
    g_VMStep.mode = -1;
    ScriptValue result = MakeReal(0);
    EXPECT_EQ(RunReporting(unit, &result), "");
    g_DebuggerActive = false;
    FreeValue(result);
    for (int n = 0; n < 3; ++n) {
      ScriptValue v = MakeReal(0);
      Variable_GetValue(instance.get(), VariableIdFromName(kNames[n]), ARRAY_NO_INDEX, &v);
      EXPECT_EQ(v.real, n < 2 ? n + 2 : -1) << kNames[n];
      EXPECT_EQ(KindWordOf(v), n < 2 ? (KIND_REAL | marks[n]) : KIND_REAL) << kNames[n];
      FreeValue(v);
    }
    EXPECT_EQ(VM_LocalsInUse(), 0);
  }
}

// The pushes of a call's arguments, variables and constants as they are,
// are the run that makes the call.
TEST_F(CallRunsTest, ThePushesOfACallsArgumentsMakeTheCall) {
  CCode *unit = CompileProgram({{"cr_pick", "return argument2;"}},
                               "var a, c; a = 1; c = 2; r = cr_pick(a, 5, c) + cr_pick(c, a, 7);");
  ASSERT_NE(unit, nullptr) << ErrorText();
  ExpectOneOutcome(unit, "r real 9", [this](CCode *u, bool plain) { return Outcome(u, plain); });
  const VMFusedCode *fused = VM_FusedCode(unit->GetVMBuffer());
  ASSERT_NE(fused, nullptr);
  int pushCalls = 0;
  for (int n = 0; n < fused->runCount; ++n) pushCalls += fused->runs[n].shape == VMF_SHAPE_PUSH_CALL;
  EXPECT_EQ(pushCalls, 2);
}

// Only a script whose code is one chain of its arguments and the return of
// its value (a leaf), or whose code starts with a test of an argument
// against a constant, one way of which returns an argument (a guard), is
// worked out without a frame; the outcome is the plain loop's either way.
TEST_F(CallRunsTest, OnlyChainsAndGuardsOfArgumentsAreWorkedOutWithoutAFrame) {
  const struct {
    const char *text;
    bool leaf, guard;
  } cases[] = {
      {"return argument0 + argument1;", true, false},
      {"return (argument0 - argument1) * 2 / argument2;", true, false},
      {"return argument0;", false, false},
      {"return argument0 + q;", false, false},
      {"var k; k = argument0; return k + 1;", false, false},
      {"if (argument0 < 1) return 0;\nreturn argument0 + 1;", false, false},
      {"return cr_leaf(argument0) + 1;", false, false},
      {"if (argument0 < 2) return argument0;\nreturn argument0 * 3;", false, true},
      {"if (argument1 > 0) return argument0;\nreturn argument1;", false, true},
      {"if (argument0 < 2) return argument0 + 1;\nreturn argument0;", false, true}, // the other way returns
      {"if (argument0 < 2) return argument0 + 1;\nreturn argument0 * 2;", false, false},
      {"if (argument0 < q) return argument0;\nreturn 1;", false, false},
      {"if (q < 2) return argument0;\nreturn 1;", false, false},
      {"if (argument0 < 2) return q;\nreturn 1;", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    CCode *unit = CompileProgram({{"cr_leaf", c.text}}, "r = cr_leaf(1, 2); s = cr_leaf(4, -1); q = 'x';");
    ASSERT_NE(unit, nullptr) << ErrorText();
    EXPECT_EQ(Outcome(unit, false), Outcome(unit, true)); // the callee verified and fused on the way
    const VMFusedCode *fused = VM_FusedCode(scripttest::CaseScriptUnits()[0]->GetVMBuffer());
    ASSERT_NE(fused, nullptr);
    EXPECT_EQ(fused->leaf != nullptr, c.leaf);
    EXPECT_EQ(fused->guard != nullptr, c.guard);
  }
}

// The trace names every script call once, whether the call is made by a
// fused run of the caller's own code or by the plain loop, and whether the
// callee only works out a value from its arguments or not.
TEST_F(CallRunsTest, TheTraceNamesEveryCall) {
  const struct {
    ScriptText script;
    const char *program;
    const char *want;
    int calls;
  } cases[] = {
      {{"cr_fib", "if (argument0 < 2) return argument0;\nreturn cr_fib(argument0 - 1) + cr_fib(argument0 - 2);"},
       "r = cr_fib(4);",
       "r real 3",
       9},
      {{"cr_fib", "return argument0 * 2 + argument1;"},
       "var k; r = 0; for (k = 0; k < 7; k += 1) r += cr_fib(k, 1);",
       "r real 49",
       7},
      {{"cr_fib", "if (argument0 <= 0) return argument1;\nreturn cr_fib(argument0 - 1, argument1 + 1);"},
       "var k; r = 0; for (k = 0; k < 3; k += 1) r += cr_fib(k, 0);",
       "r real 3",
       6},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.program);
    CCode *unit = CompileProgram({c.script}, c.program);
    ASSERT_NE(unit, nullptr) << ErrorText();
    for (const bool plain : {true, false, false}) { // the second fused run through the cached forms
      SCOPED_TRACE(plain ? "plain" : "fused");
      g_VMTrace = true;
      const std::string outcome = Outcome(unit, plain); // its report is what the run printed
      g_VMTrace = false;
      EXPECT_NE(outcome.find(c.want), std::string::npos) << outcome;
      int calls = 0;
      for (size_t at = outcome.find("script call = cr_fib\n"); at != std::string::npos;
           at = outcome.find("script call = cr_fib\n", at + 1))
        ++calls;
      EXPECT_EQ(calls, c.calls) << outcome;
    }
  }
}

// With the profiler on, a script that returns an argument at once gets its
// marks at every call, as with the plain loop: its calls make frames then.
std::string s_callMarks;
TEST_F(CallRunsTest, TheProfilerMarksEveryGuardedCallBothWays) {
  CCode *unit = CompileProgram(
      {{"cr_fib", "if (argument0 < 2) return argument0;\nreturn cr_fib(argument0 - 1) + cr_fib(argument0 - 2);"}},
      "r = cr_fib(5);");
  ASSERT_NE(unit, nullptr) << ErrorText();
  const ProfileMarkHooks marks = g_ProfileMarkHooks;
  g_ProfileMarkHooks.push = [](int kind, int id) {
    s_callMarks += std::to_string(kind) + " " + std::to_string(id) + "\n";
  };
  g_ProfileMarkHooks.pop = [] { s_callMarks += "pop\n"; };
  ProfilerActive = true;
  std::string seen[2];
  for (const bool plain : {true, false}) {
    s_callMarks.clear();
    EXPECT_NE(Outcome(unit, plain).find("r real 5"), std::string::npos);
    seen[plain ? 0 : 1] = s_callMarks;
  }
  ProfilerActive = false;
  g_ProfileMarkHooks = marks;
  EXPECT_EQ(seen[1], seen[0]);
  int pushes = 0, pops = 0;
  for (size_t at = 0; at < seen[0].size(); at = seen[0].find('\n', at) + 1) {
    pushes += seen[0].compare(at, 2, "1 ") == 0;
    pops += seen[0].compare(at, 4, "pop\n") == 0;
  }
  // The program's own run, and the fifteen calls fib(5) makes.
  EXPECT_EQ(pushes, 16) << seen[0];
  EXPECT_EQ(pops, 16) << seen[0];
}

// A look-up asked at a call a fused run makes within the same code (the
// table changed while the code ran) may start the debugger and arm a
// breakpoint in that code: every callee from then on must stop at its
// start. This look-up changes the table each time it answers, so every call
// asks it: fib(4) makes nine calls, the first from the program.
int s_asks = 0;
int s_armAt = 0;
bool ArmingLookup(int index, VMScriptInfo *info) {
  if (++s_asks == s_armAt) vmtest::ArmAtTrap();
  VM_ScriptTableChanged();
  return LookupCaseScript(index, info);
}

TEST_F(CallRunsTest, ALookUpThatArmsABreakpointAtACallOfTheSameCodeStopsEachCalleeAfter) {
  CCode *unit = CompileProgram(
      {{"cr_fib", "if (argument0 < 2) return argument0;\nreturn cr_fib(argument0 - 1) + cr_fib(argument0 - 2);"}},
      "r = cr_fib(4);");
  ASSERT_NE(unit, nullptr) << ErrorText();
  EXPECT_NE(Outcome(unit, false).find("r real 3"), std::string::npos); // unarmed; the fused forms made
  VMBuffer *body = scripttest::CaseScriptUnits()[0]->GetVMBuffer();
  ASSERT_NE(VM_FusedCode(body), nullptr);
  ASSERT_GE(VM_FusedCode(body)->runAt[0], 0); // the callee starts with a fused run
  uint32_t original;
  std::memcpy(&original, body->GetData(), 4);
  for (const int armAt : {1, 2, 5, 9}) {
    SCOPED_TRACE(armAt);
    vmtest::g_ArmAt = body->GetData();
    vmtest::g_ArmPauses = 0;
    s_asks = 0;
    s_armAt = armAt;
    g_CodeDebuggerHooks.waitWhilePaused = [] { ++vmtest::g_ArmPauses; };
    g_CodeCallableHooks.lookup = ArmingLookup;
    const std::string outcome = Outcome(unit, false);
    g_CodeCallableHooks.lookup = LookupCaseScript;
    g_DebuggerActive = false;
    g_CodeDebuggerHooks.waitWhilePaused = nullptr;
    VM_RestoreBreakpoints();
    VM_ClearBreakpoints();
    vmtest::g_ArmAt = nullptr;
    EXPECT_NE(outcome.find("r real 3"), std::string::npos) << outcome;
    EXPECT_NE(outcome.find("locals in use 0"), std::string::npos) << outcome;
    EXPECT_EQ(s_asks, 9);
    EXPECT_EQ(vmtest::g_ArmPauses, 9 - armAt + 1);
    uint32_t word;
    std::memcpy(&word, body->GetData(), 4);
    EXPECT_EQ(word, original);
  }
}

} // namespace

namespace vmtest {
namespace {

// A hook of a return that starts the debugger and arms a breakpoint where
// the caller's code goes on with a fused run: the caller must go on plainly
// from there and stop on it.
TEST_F(VMTest, AReturnsHookThatArmsABreakpointStopsInTheCaller) {
  ScriptTable table;
  Asm leaf; // return 3
  leaf.PushD(3).ToValue(VMT_D).Ret();
  const int s = table.Add("three", &leaf);
  Asm caller; // three() + 1
  caller.Call(FUNCTION_INDEX_SCRIPT + s, 0).PushD(1).ToValue(VMT_D).Op("add", VMT_V, VMT_V);
  std::unique_ptr<VMBuffer> code(caller.Build());
  EXPECT_EQ(RunCode(code.get()).real, 4);    // unarmed: calls, returns and pushes all go through runs
  uint8_t *const push = code->GetData() + 8; // the push.d after the call (8 bytes)
  uint32_t word;
  memcpy(&word, push, 4);
  ASSERT_EQ(VM_Opcode(word), OP_PUSH);
  EXPECT_EQ(RunArmedByHook(code.get(), push, ArmingHook::Return).real, 4);
  EXPECT_EQ(RunCode(code.get()).real, 4);
}

} // namespace
} // namespace vmtest
