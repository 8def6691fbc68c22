// Runs of number instructions that the machine executes at once: every
// program gives exactly what the instruction-by-instruction loop gives (that
// loop runs while the debugger is attached), values of other kinds fall back,
// errors keep their handler's text, branches may land inside a run,
// and breakpoints armed inside a run still trap.
#include "compiler_fixture.h"
#include "test_vm_support.h"

#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Fuse.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Variable/Variable_Main.h"

#include <cstring>
#include <string>

namespace {

using vmtest::Asm;
using vmtest::RunCode;

// Every variable a program of the table may set, read back from self.
const char *const kNames[] = {"r", "s", "t", "u", "p", "q", "w", "a"};

class FusedRunsTest : public qftest::CompilerTest {
protected:
  // The program's variables after one run, as text, with the plain loop or
  // with runs.
  std::string Outcome(CCode *unit, bool plain) {
    PresetVariables(kNames);
    g_DebuggerActive = plain;
    g_VMStep.mode = -1;
    ScriptValue result = MakeReal(0);
    Run(unit, &result, true);
    g_DebuggerActive = false;
    std::string text = "result " + qftest::DescribeValue(result);
    FreeValue(result);
    return text + VariablesText(kNames);
  }
};

struct ProgramCase {
  const char *text;
  const char *want; // a part of the outcome
};

const ProgramCase kPrograms[] = {
    {"s = 0; for (i = 0; i < 1000; i += 1) { s += i * 2 - 1 }", "s real 998000"},
    {"s = 0.5; for (i = 0; i < 10; i += 1) s = s * 1.5 + i / 4;", "s real"},
    {"p = 1; r = 0; if (p == 1 + 0.00000000001) r = 1;", "r real 1"},
    {"p = 0.5; r = 0; if (p == false) r = 2;", "r real"},
    {"for (i = 0; i < 3; i += 1) for (j = 0; j < 4; j += 1) a[i, j] = i * 10 + j; r = a[2, 3] + a[1, 0];",
     "r real 33"},
    // A text where a number was: the same code goes the plain way.
    {"p = 1; for (i = 0; i < 3; i += 1) { q = p; p = 'ab'; }", "q string ab"},
    {"p = 'ab'; q = p; r = q + 'c';", "r string abc"},
    {"t = ''; for (i = 0; i < 5; i += 1) { t += 'ab'; u = i * 2 }", "t string ababababab; u real 8"},
    {"p = 7; q = p; w = q - 0.25; p = 'q'; q = p; s = w / 2", "q string q; w real 6.75; a"},
    {"p = 2; s = 0; while (p < 100000) { p = p * p; s += 1 }", "s real 5"},
    {"p = 9; q = 4; r = p mod q + (p div q) * 10 - (p > q) + (p <= q)", "r real"},
    {"p = 0; repeat (5) p += 0.1; r = (p == 0.5) * 2 + (p != 0.5)", "r real 2"},
    {"p = -3.7; r = (p < -3) - (p >= -3.7) * 4 + (p > -3.7000000000001)", "r real"},
    {"p = 3; q = p / 0.5; w = q - p * 2; r = w <= 0.000000000001", "r real 1"},
    // Locals: the runs keep the nodes they found while the list is unchanged.
    {"var i, k; k = 0; for (i = 0; i < 1000; i += 1) { k += i * 2 - 1 } r = k;", "r real 998000"},
    {"var i, k; k = 0; for (i = 0; i < 6; i += 1) { k += i; if (i == 2) { var m; m = 10 } if (i > 2) k += m "
     "* i }"
     " r = k;",
     "r real 135"},
    {"var i, k, m; k = 1; for (i = 0; i < 5; i += 1) { m = k; k = i * 2; if (i == 3) k = 'x'; } r = k; s = "
     "m;",
     "r real 8; s string x"},
    {"var i; for (i = 0; i < 4; i += 1) { var j; j = i * 2; s = j + i } r = i;", "r real 4; s real 9"},
    // A step going on into the loop's test of the same local.
    {"var i, k; k = 0; for (i = 10; 3 < i; i -= 1) k += i; r = k; s = i;", "r real 49; s real 3"},
    {"var i; i = 0; do { i += 2 } until (i >= 7); r = i;", "r real 8"},
    {"var i, k; k = 0; for (i = 0; i < 5; i += 1) { k += i; if (k > 3) i = 10; } r = k; s = i;",
     "r real 6; s real 11"},
    {"var i; for (i = 0; i < 2.5; i += 0.5) {} r = i;", "r real 2.5"},
    // Operators each taking the value before and one variable or constant,
    // on either side, stored, pushed or compared.
    {"p = 3; q = 10 - p * 2; r = 1 / (p - 1) + 4 * q; s = 2 * (7 / (q - p))", "r real 16.5; s real 14"},
    {"p = 2; r = (((p + 1) * 3 - 4) / 5 + 6) * 7 - 1; s = p / 4 / 0.5", "r real 48; s real 1"},
    {"var i, n, k; n = 5; k = 0; for (i = 0; i < n; i += 1) { if (i >= n - 2) k += 10; k += i } r = k;",
     "r real 30"},
    {"var p, k; p = 4; k = 0; while (p * 2 - 1 > 0.5) { k += p; p = p / 2 - 0.25 } r = k;", "r real"},
    // A chain over self variables.
    {"p = 1.5; q = 2; for (w = 0; w < 3; w += 1) { s = p * q - w; p = s / q + p }", "s real"},
    // A computed real stored into a variable holding an array.
    {"a[0] = 5; p = 3; a = p * 2 + 1; r = a;", "r real 7"},
    {"var k; k[0] = 5; p = 3; k = p * 2 + 1; r = k;", "r real 7"},
    // A body chain of locals and its step and test repeated in one loop:
    // stores into another local, into the step's own local, no step, more
    // than three steps, a branch back taken on false, nested loops, and a
    // first pass that stores over an array and goes the plain way.
    {"var i, k, m; m = 3; for (i = 0; i < 50; i += 1) k = m * i - 2; r = k; s = i;", "r real 145; s real 50"},
    {"var i; for (i = 0; i < 100; i += 1) i = i * 2 + 1; r = i;", "r real 126"},
    {"var i, k; for (i = 0; i < 7; i += 1) k = i; r = k;", "r real 6"},
    {"var i, k; k = 0; for (i = 0; i < 9; i += 1) k += i * 2 - 1 + i / 2 - 3 * i; r = k;", "r real -27"},
    {"var i, k; for (i = 0; i < 9; i += 1) k = (((i + 1) * 2 - 3) / 2 + 1) * 4; r = k;", "r real 34"},
    {"var i, k; i = 0; k = 0; do { k += i * 2; i += 1 } until (i >= 7); r = k; s = i;", "r real 42; s real 7"},
    {"var i, j, k; k = 0; for (i = 0; i < 4; i += 1) for (j = 0; j < 5; j += 1) k += i * j + 1; r = k;",
     "r real 80"},
    {"var i, k; k[0] = 1; for (i = 0; i < 3; i += 1) k = i * 2 + 1; r = k;", "r real 5"},
    {"var i, k; k = 0; for (i = 0; i < 3; i += 1) k += i; k = 'x'; for (i = 0; i < 2; i += 1) s = i; r = k;",
     "r string x; s real 1"},
    // Items of local arrays read and stored inside runs: filled and summed,
    // items of other kinds, an array shared until it is written, two arrays
    // in one statement, a variable's value stored, rows grown with gaps.
    {"var i, j, k, m; for (i = 0; i < 4; i += 1) for (j = 0; j < 5; j += 1) k[i, j] = i * 10 + j; m = 0;"
     " for (i = 0; i < 4; i += 1) for (j = 0; j < 5; j += 1) m += k[i, j]; r = m; s = k[3, 4];",
     "r real 340; s real 34"},
    {"var i, k, m; k[0] = 1; k[1] = 'x'; k[2] = 3; m = 0; for (i = 0; i < 3; i += 1) if (i != 1) m += k[i];"
     " r = m; s = k[1] + 'y'; for (i = 0; i < 3; i += 1) k[i] = i - 0.5; t = k[1];",
     "r real 4; s string xy; t real 0.5"},
    {"var i, k, n; for (i = 0; i < 3; i += 1) k[i] = i; n = k; for (i = 0; i < 3; i += 1) n[i] = k[i] * 2;"
     " r = n[2] + k[2]; s = k[1];",
     "r real 6; s real 1"},
    {"var i, k, n; for (i = 0; i < 3; i += 1) { k[i] = i; n[i] = 10 * i; }"
     " for (i = 0; i < 3; i += 1) n[i] = k[i] + n[i]; r = n[2];",
     "r real 22"},
    {"var i, k; p = 2.5; for (i = 0; i < 3; i += 1) k[i] = p; r = k[2]; p = 'z'; k[1] = p; s = k[1];",
     "r real 2.5; s string z"},
    {"var i, k; for (i = 0; i < 5; i += 1) k[i * 2, 3] = i + 1; r = k[8, 3] + k[2, 3]; s = k[8, 0];",
     "r real 7; s real 0"},
    {"var i, k, n; for (i = 0; i < 4; i += 1) { k[i] = i; if (i == 1) n = k; } r = k[3] + n[1] * 10; s = n;",
     "r real 13; s array"},
    // A loop whose item reads and stores repeat with their step and test,
    // meeting an item of another kind on the way.
    {"var i, k, m; for (i = 0; i < 6; i += 1) k[i] = i + 0.5; k[2] = 'x'; for (i = 0; i < 6; i += 1) k[i] = k[i];"
     " m = 0; for (i = 0; i < 6; i += 1) if (i != 2) m += k[i] * 2; r = m; s = k[2]; t = k[5];"
     " for (i = 0; i < 2; i += 1) m += k[i]; u = m;",
     "r real 31; s string x; t real 5.5; u real 33"},
    // Items of several arrays in one statement, of locals, of self and of
    // globals, at indexes made with div; div of reals and of a real by an
    // integer, truncated toward zero.
    {"var i, k, n; for (i = 0; i < 4; i += 1) { k[i] = i; n[i] = i * 3; }"
     " for (i = 0; i < 4; i += 1) k[i] -= n[i] * k[3 - i] + n[i div 2]; t = k[2]; u = k[1];",
     "t real 29; u real -5"},
    {"for (w = 0; w < 12; w += 1) a[w div 5, w mod 5] = w * 2; r = a[2, 1] + a[1, 4];", "r real 40"},
    {"p = 0.5; for (w = 0; w < 5; w += 1) global.gq[w] = w div 2 + p; r = global.gq[4] + global.gq[1];",
     "r real 3"},
    {"p = -7.5; q = 2; r = p div q; s = (p * 2) div (q + 0.5); t = 9 div q;", "r real -3; s real -7; t real 4"},
    {"var i, k; k[0] = 1; k[1] = 'x'; for (i = 0; i < 2; i += 1) s = k[i] + k[i]; r = k[0] div 1;",
     "r real 1; s string xx"},
    // A call's result and the value pushed before the call, operated and
    // stored at once: into a local, self's variable and a global, also
    // after a built-in given texts; a built-in variable of self stepped by
    // constants.
    {"var k; k = 0; p = -2.5; for (w = 0; w < 4; w += 1) k += test_two(p, w); r = k;", "r real -94"},
    {"p = 10; p -= test_two(0, 3); p *= test_any(1, 2, 3, 4); r = p;", "r real 28"},
    {"global.gq = 1; global.gq += test_two(0, 2); r = global.gq;", "r real 3"},
    {"q = 'a'; s = 2; q = test_any(q); s *= test_any(q, q, q); r = q;", "r real 1; s real 6"},
    {"x = 3; x += 2; x -= 10; r = x; y = 1; y += 70000; s = y;", "r real -5; s real 70001"},
    // A local text appended to, copied out on the way.
    {"var i, k; k = 'x'; for (i = 0; i < 3; i += 1) { t = k; k += 'yz'; } u = k;",
     "t string xyzyz; u string xyzyzyz"},
};

TEST_F(FusedRunsTest, ProgramsGiveWhatThePlainLoopGives) {
  for (const ProgramCase &c : kPrograms) {
    SCOPED_TRACE(c.text);
    CCode *unit = Compile(c.text, false, true);
    ASSERT_NE(unit, nullptr) << ErrorText();
    const std::string plain = Outcome(unit, true);
    const std::string fused = Outcome(unit, false);
    EXPECT_EQ(fused, plain);
    EXPECT_NE(fused.find(c.want), std::string::npos) << fused;
    // The second run goes through the kept fused form.
    EXPECT_EQ(Outcome(unit, false), plain);
  }
}

// The fill and the sum of a 2-D local array: the item's store ends the run
// that computes its value and index, and the item's read joins the run that
// adds it, so that neither goes through the plain instructions.
TEST_F(FusedRunsTest, ItemsOfALocalArrayAreReadAndStoredInsideRuns) {
  CCode *unit = Compile("var i, j, k, m; for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) k[i, j] = i + j;"
                        " m = 0; for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) m += k[i, j]; r = m;",
                        false, true);
  ASSERT_NE(unit, nullptr) << ErrorText();
  EXPECT_NE(Outcome(unit, false).find("r real 18"), std::string::npos);
  const VMFusedCode *fused = VM_FusedCode(unit->GetVMBuffer());
  ASSERT_NE(fused, nullptr);
  int stores = 0, reads = 0;
  for (int n = 0; n < fused->runCount; ++n) {
    const VMFuseRun &run = fused->runs[n];
    if (run.end == VMF_END_ELEMENT) ++stores;
    for (int m = 0; m < run.microCount; ++m)
      if (run.micro[m].code == VMF_ELEMENT) {
        ++reads;
        EXPECT_EQ(run.end, VMF_END_STORE); // m += k[i, j] whole
      }
  }
  EXPECT_EQ(stores, 1);
  EXPECT_EQ(reads, 1);
}

// A statement over items of three arrays, one at an index made with div, is
// one run: every item read in it, the quotient worked out there.
TEST_F(FusedRunsTest, ItemsOfSeveralArraysAndQuotientsJoinOneRun) {
  CCode *unit = Compile("var i, k, n; for (i = 0; i < 4; i += 1) k[i] = i + 1;"
                        " for (i = 0; i < 4; i += 1) n[i] = k[i] * fq[i div 2, i mod 2]; r = n[3] + n[2];",
                        false, true);
  ASSERT_NE(unit, nullptr) << ErrorText();
  // fq of self is set by hand: items 0, 10 / 100, 110.
  for (int i = 0; i < 4; ++i) {
    ScriptValue item = MakeReal(i / 2 * 100 + i % 2 * 10);
    Variable_SetValue(instance.get(), FindOrAddVariable("fq"), i / 2 * ARRAY_ROW_STRIDE + i % 2, &item);
  }
  const char *const names[] = {"r"};
  PresetVariables(names);
  ScriptValue result = MakeReal(0);
  EXPECT_TRUE(Run(unit, &result, true)) << ErrorText();
  FreeValue(result);
  // 4 * 110 + 3 * 100
  EXPECT_EQ(InstanceReal("r"), 740);
  const VMFusedCode *fused = VM_FusedCode(unit->GetVMBuffer());
  ASSERT_NE(fused, nullptr);
  int whole = 0;
  for (int n = 0; n < fused->runCount; ++n) {
    const VMFuseRun &run = fused->runs[n];
    int reads = 0, quotients = 0;
    for (int m = 0; m < run.microCount; ++m) {
      reads += run.micro[m].code == VMF_ELEMENT;
      quotients += run.micro[m].code == VMF_REMI_D;
    }
    if (run.end == VMF_END_ELEMENT && run.arrayCount == 3 && reads == 2 && quotients == 1) ++whole;
  }
  EXPECT_EQ(whole, 1);
}

// A variable against a constant in a test, each comparison with the
// variable on either side, on values below, at, within the epsilon of and
// above the constant, for a self variable and a local.
TEST_F(FusedRunsTest, ComparisonsOfAVariableAndAConstantGiveWhatThePlainLoopGives) {
  const char *const ops[] = {"<", "<=", "==", "!=", ">=", ">"};
  const char *const values[] = {"2", "3", "3.0000000000001", "2.9999999999999", "4.5", "-3"};
  for (const char *op : ops) {
    for (const char *value : values) {
      const std::string text = std::string("p = ") + value + "; r = 0; s = 0; if (p " + op + " 3) r = 1; if (3 " +
                               op + " p) s = 1; var k; k = p; t = 0; u = 0; if (k " + op + " 3) t = 1; if (3 " + op +
                               " k) u = 1;";
      SCOPED_TRACE(text);
      CCode *unit = Compile(text, false, true);
      ASSERT_NE(unit, nullptr) << ErrorText();
      const std::string plain = Outcome(unit, true);
      EXPECT_EQ(Outcome(unit, false), plain);
      EXPECT_EQ(Outcome(unit, false), plain);
    }
  }
}

// A zero divisor inside a run raises the division's own error, after the
// statements before it and before the ones after it.
TEST_F(FusedRunsTest, ZeroDivisorRaisesTheHandlersErrorOnItsLine) {
  for (const char *text :
       {"p = 1;\nq = 0;\nw = p / q;\nr = 5;", "p = 1;\nq = 0;\nw = (p + 1) / q * 2;\nr = 5;",
        "p = 1;\nq = 0;\nw = 2 / (q * 3) + 1;\nr = 5;",
        // The zero divisor comes up in a later pass of a loop of locals.
        "p = 1;\nvar i, k;\nk = 0;\nfor (i = 0; i < 9; i += 1) k += 2 / (i - 3);\nw = k;\nr = 5;"}) {
    SCOPED_TRACE(text);
    CCode *unit = Compile(text, false, true);
    ASSERT_NE(unit, nullptr) << ErrorText();
    const char *const names[] = {"p", "w", "r"};
    PresetVariables(names);
    ScriptValue result = MakeReal(0);
    const std::string report = RunReporting(unit, &result);
    EXPECT_NE(report.find("DoDiv :: Divide by zero"), std::string::npos) << report;
    EXPECT_EQ(InstanceReal("p"), 1);
    EXPECT_EQ(InstanceReal("w"), -1);
    EXPECT_EQ(InstanceReal("r"), -1);
  }
}

// A divisor of div that counts as zero inside a run raises the handler's
// own error, in the same place.
TEST_F(FusedRunsTest, ZeroDivisorOfDivRaisesTheHandlersError) {
  for (const char *text : {"p = 1;\nq = 0.5;\nw = p div q;\nr = 5;",
                           "p = 1;\nvar i, k;\nk = 0;\nfor (i = 0; i < 9; i += 1) k += 2 div (i - 3);\nw = k;\nr = 5;"}) {
    SCOPED_TRACE(text);
    CCode *unit = Compile(text, false, true);
    ASSERT_NE(unit, nullptr) << ErrorText();
    const char *const names[] = {"p", "w", "r"};
    PresetVariables(names);
    ScriptValue result = MakeReal(0);
    const std::string report = RunReporting(unit, &result);
    EXPECT_NE(report.find("DoRem :: Divide by zero"), std::string::npos) << report;
    EXPECT_EQ(InstanceReal("p"), 1);
    EXPECT_EQ(InstanceReal("w"), -1);
    EXPECT_EQ(InstanceReal("r"), -1);
  }
}

class FusedRunsVM : public vmtest::VMTest {
protected:
  void SetUp() override {
    VMTest::SetUp();
    x = FindOrAddVariable("fused_x");
    y = FindOrAddVariable("fused_y");
  }
  int x = 0, y = 0;
};

// x = 0; do x += 1 until !(x < 5); x
void CountToFive(Asm &a, int x) {
  const int loop = a.NewLabel();
  a.PushE(0).PopVar(-7, x, VMT_I);
  a.Bind(loop);
  a.PushVar(-7, x).PushE(1).Op("add", VMT_I, VMT_V).PopVar(-7, x, VMT_V);
  a.PushVar(-7, x).PushE(5).Op("slt", VMT_I, VMT_V).Branch("bt", loop);
  a.PushVar(-7, x);
}

int s_pauses = 0;

TEST_F(FusedRunsVM, BreakpointInsideARunTrapsEveryPass) {
  Asm a;
  CountToFive(a, x);
  std::unique_ptr<VMBuffer> code(a.Build());
  EXPECT_EQ(RunCode(code.get()).real, 5); // builds and keeps the fused form
  uint8_t *add = code->GetData() + 24;    // the add of x += 1
  uint32_t word;
  memcpy(&word, add, 4);
  ASSERT_EQ(VM_Opcode(word), OP_ADD);
  VM_AddBreakpoint(add);
  VM_ArmBreakpoints();
  s_pauses = 0;
  const ProfileMarkHooks marks = g_ProfileMarkHooks;
  g_ProfileMarkHooks.setPaused = [](bool paused) {
    if (paused)
      ++s_pauses;
  };
  EXPECT_EQ(RunCode(code.get()).real, 5);
  g_ProfileMarkHooks = marks;
  EXPECT_EQ(s_pauses, 5);
  VM_RestoreBreakpoints();
  VM_ClearBreakpoints();
  EXPECT_EQ(RunCode(code.get()).real, 5);
}

// A variable of another kind than real in the middle of a loop: the same
// instructions take the plain way for it and the fused one again after.
TEST_F(FusedRunsVM, OtherKindsFallBackToThePlainInstructions) {
  struct KindCase {
    const char *name;
    int builtin; // makes y's value from 3
  };
  const KindCase kinds[] = {{"int32", vmtest::Builtins().int32}, {"int64", vmtest::Builtins().int64}};
  for (const KindCase &k : kinds) {
    SCOPED_TRACE(k.name);
    // y = make(3); x = y + 1; y = x * 2; x = y + 1; result x
    Asm a;
    a.PushD(3).ToValue(VMT_D).Call(k.builtin, 1).PopVar(-7, y, VMT_V);
    a.PushVar(-7, y).PushE(1).Op("add", VMT_I, VMT_V).PopVar(-7, x, VMT_V);
    a.PushVar(-7, x).PushE(2).Op("mul", VMT_I, VMT_V).PopVar(-7, y, VMT_V);
    a.PushVar(-7, y).PushE(1).Op("add", VMT_I, VMT_V).PopVar(-7, x, VMT_V);
    a.PushVar(-7, x);
    std::unique_ptr<VMBuffer> code(a.Build());
    g_DebuggerActive = true;
    ScriptValue plain = RunCode(code.get());
    g_DebuggerActive = false;
    ScriptValue fused = RunCode(code.get());
    EXPECT_EQ(fused.kind, plain.kind);
    EXPECT_EQ(fused.v64, plain.v64);
    // y = make(3); x = y * 2 + 1 - 0.5: a chain whose variable is not a real.
    Asm b;
    b.PushD(3).ToValue(VMT_D).Call(k.builtin, 1).PopVar(-7, y, VMT_V);
    b.PushVar(-7, y).PushE(2).Op("mul", VMT_I, VMT_V).PushE(1).Op("add", VMT_I, VMT_V);
    b.PushD(0.5).Op("sub", VMT_D, VMT_V).PopVar(-7, x, VMT_V);
    b.PushVar(-7, x);
    std::unique_ptr<VMBuffer> chain(b.Build());
    g_DebuggerActive = true;
    plain = RunCode(chain.get());
    g_DebuggerActive = false;
    fused = RunCode(chain.get());
    EXPECT_EQ(fused.kind, plain.kind);
    EXPECT_EQ(fused.v64, plain.v64);
  }
}

// A branch into the middle of a run runs the rest of it from there.
TEST_F(FusedRunsVM, BranchIntoARunStartsWhereItLands) {
  // y = 10; if (x < 5) push x else push y; then + 2 stored in y.
  for (int start : {3, 7}) {
    SCOPED_TRACE(start);
    const int other = 0, join = 1;
    Asm a;
    a.NewLabel();
    a.NewLabel();
    a.PushE(start).PopVar(-7, x, VMT_I).PushE(10).PopVar(-7, y, VMT_I);
    a.PushVar(-7, x).PushE(5).Op("slt", VMT_I, VMT_V).Branch("bf", other);
    a.PushVar(-7, x).Branch("b", join);
    a.Bind(other).PushVar(-7, y);
    a.Bind(join).PushE(2).Op("add", VMT_I, VMT_V).PopVar(-7, y, VMT_V);
    a.PushVar(-7, y);
    std::unique_ptr<VMBuffer> code(a.Build());
    const double want = start < 5 ? start + 2 : 12;
    EXPECT_EQ(RunCode(code.get()).real, want);
    EXPECT_EQ(RunCode(code.get()).real, want);
  }
}

} // namespace

namespace {

// A run's kept nodes are good while its list's serial is unchanged: every
// insertion and clear gives a number no list had before, values alone do not.
TEST(FusedRunsCache, ListSerialChangesOnInsertionAndClearOnly) {
  CVariableList a, b;
  EXPECT_NE(a.m_serial, b.m_serial);
  const uint64_t fresh = a.m_serial;
  a.Declare(20001);
  const uint64_t declared = a.m_serial;
  EXPECT_NE(declared, fresh);
  ScriptValue v = MakeReal(3);
  a.SetValue(20001, ARRAY_NO_INDEX, &v);
  EXPECT_EQ(a.m_serial, declared); // the node was there: only its value changed
  a.SetValue(20002, ARRAY_NO_INDEX, &v);
  const uint64_t inserted = a.m_serial;
  EXPECT_NE(inserted, declared);
  a.Clear();
  EXPECT_NE(a.m_serial, inserted);
  EXPECT_NE(a.m_serial, b.m_serial);
  a.Declare(20001);
  EXPECT_NE(a.m_serial, declared); // the same contents again is still a new state
}

} // namespace
