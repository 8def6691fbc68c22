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

using qftest::ProgramCase;

const ProgramCase kPrograms[] = {
    {"s = 0; for (i = 0; i < 1000; i += 1) { s += i * 2 - 1 }", "s real 998000"},
    {"s = 0.5; for (i = 0; i < 10; i += 1) s = s * 1.5 + i / 4;", "s real"},
    {"p = 1; r = 0; if (p == 1 + 0.00000000001) r = 1;", "r real 1"},
    {"p = 0.5; r = 0; if (p == false) r = 2;", "r real"},
    {"for (i = 0; i < 3; i += 1) for (j = 0; j < 4; j += 1) a[i, j] = i * 10 + j; r = a[2, 3] + a[1, 0];",
     "r real 33"},
    // A string where a number was: the same code goes the plain way.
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
    {"var i, n, k; n = 5; k = 0; for (i = 0; i < n; i += 1) { if (i >= n - 2) k += 10; k += i } r = k;", "r real 30"},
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
    {"var i, j, k; k = 0; for (i = 0; i < 4; i += 1) for (j = 0; j < 5; j += 1) k += i * j + 1; r = k;", "r real 80"},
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
    {"p = 0.5; for (w = 0; w < 5; w += 1) global.gq[w] = w div 2 + p; r = global.gq[4] + global.gq[1];", "r real 3"},
    {"p = -7.5; q = 2; r = p div q; s = (p * 2) div (q + 0.5); t = 9 div q;", "r real -3; s real -7; t real 4"},
    {"var i, k; k[0] = 1; k[1] = 'x'; for (i = 0; i < 2; i += 1) s = k[i] + k[i]; r = k[0] div 1;",
     "r real 1; s string xx"},
    // A call's result and the value pushed before the call, operated and
    // stored at once: into a local, self's variable and a global, also
    // after a built-in given strings; a built-in variable of self stepped by
    // constants.
    {"var k; k = 0; p = -2.5; for (w = 0; w < 4; w += 1) k += test_two(p, w); r = k;", "r real -94"},
    {"p = 10; p -= test_two(0, 3); p *= test_any(1, 2, 3, 4); r = p;", "r real 28"},
    {"global.gq = 1; global.gq += test_two(0, 2); r = global.gq;", "r real 3"},
    {"q = 'a'; s = 2; q = test_any(q); s *= test_any(q, q, q); r = q;", "r real 1; s real 6"},
    {"x = 3; x += 2; x -= 10; r = x; y = 1; y += 70000; s = y;", "r real -5; s real 70001"},
    {"var w; x = 1; y = 2; image_angle = 0;"
     " for (w = 0; w < 3; w += 1) with (self) { x += 1; y -= 70000; image_angle += 45; }"
     " r = x; s = y; t = image_angle;",
     "r real 4; s real -209998; t real 135"},
    // A local string appended to, copied out on the way.
    {"var i, k; k = 'x'; for (i = 0; i < 3; i += 1) { t = k; k += 'yz'; } u = k;",
     "t string xyzyz; u string xyzyzyz"},
    // Statements of locals one after the other in one run: a value stored
    // is read by the next statements, items are read and stored in place.
    {"var i, k, m, d; for (i = 0; i < 3; i += 1) { k[i] = i + 0.5; m[i] = 2; }"
     " for (i = 0; i < 3; i += 1) { d = k[i] - m[i]; k[i] -= d * m[i]; m[i] += d; } r = k[0] + k[1] + k[2]; s = m[2];",
     "r real 7.5; s real 2.5"},
    {"var i, f, g; f = 1; g = 0; for (i = 0; i < 5; i += 1) { g = f * 2; f = g + 1; g -= f; } r = f; s = g;",
     "r real 63; s real -1"},
    {"var i, k; i = 7; k = 0; k += i; i = k * 2; r = i; s = k;", "r real 14; s real 7"},
    // A statement of a run that cannot go through goes the plain way from
    // its own start, the statements before it done once: an item of another
    // kind, a store over an array, a string read.
    {"var i, k, m, n, z; z[0] = 1; z[1] = 'x'; z[2] = 3; k = 0;"
     " for (i = 0; i < 3; i += 1) { k += 10; m = z[i]; n = k * 2; } r = k; s = m; t = n;",
     "r real 30; s real 3; t real 60"},
    {"var i, k, m; m[0] = 5; for (i = 0; i < 2; i += 1) { k = i + 1; m = k * 3; } r = k; s = m;",
     "r real 2; s real 6"},
    {"var i, k, m, n; n = 1; for (i = 0; i < 4; i += 1) { k = i * 2; if (i == 2) n = 'y'; m = n; } r = k; s = m;",
     "r real 6; s string y"},
    // Items read and stored through the first row a run finds when it
    // starts: items appended on the way, an array shared until one of its
    // holders writes it, an item of another kind.
    {"var i, k, m; k[0] = 0; m[0] = 0; for (i = 1; i < 5; i += 1) { k[i] = k[i - 1] + m[i - 1]; m[i] = k[i] * 2 + 1; }"
     " r = k[4]; s = m[4];",
     "r real 13; s real 27"},
    {"var i, k, n; for (i = 0; i < 3; i += 1) k[i] = i; n = k;"
     " for (i = 0; i < 3; i += 1) { n[i] = k[i] * 10; k[i] = n[i] + 1; } r = k[2] + n[1]; s = n[0] + k[0];",
     "r real 31; s real 1"},
    {"var i, k, m; for (i = 0; i < 4; i += 1) { k[i] = i; m[i] = 0; } k[2] = 'x';"
     " for (i = 0; i < 4; i += 1) { m[i] = k[i]; k[i] = i * 2 + m[0]; } r = k[3]; s = m[2]; t = m[3];",
     "r real 6; s string x; t real 3"},
    // A variable indexing several items, checked once until it is stored.
    {"var i, j, k, m, d; for (i = 0; i < 6; i += 1) { k[i] = i; m[i] = 10 * i; } j = 1;"
     " for (i = 0; i < 2; i += 1) { d = k[j] + m[j]; j = j + 2; k[j] = d + m[j]; m[j] = k[j] - d; }"
     " r = k[5]; s = m[3]; t = j;",
     "r real 121; s real 30; t real 5"},
    // Locals that do not exist until a run's statements store them: made
    // by the store, also when a later statement goes the plain way.
    {"var i, k, m; for (i = 0; i < 3; i += 1) { k = i * 2; m = k + 1; } r = k; s = m;", "r real 4; s real 5"},
    {"var i, k, m, z; z[0] = 'q'; z[1] = 7; for (i = 0; i < 2; i += 1) { k = i + 10; m = z[i]; } r = k; s = m;",
     "r real 11; s real 7"},
    {"var i, k, m, z; z[0] = 1; z[1] = 'q'; for (i = 0; i < 2; i += 1) { k = i + 10; m = z[i]; } r = k; s = m;",
     "r real 11; s string q"},
    // Items of self's array in a run of locals, the array found again after
    // self gets a new variable and after it is replaced.
    {"var i; for (i = 0; i < 3; i += 1) { a[i] = i * 2; if (i == 1) brandnew = 5; } r = a[2] + a[1];", "r real 6"},
    {"var i, k; for (i = 0; i < 4; i += 1) { k = i; a[i] = k + 1; if (i == 1) a = 0; } r = a[3] + a[2];", "r real 7"},
    // Indexes made with div and mod by constants, and a swap through them,
    // as a sort makes it.
    {"var k, i, j, h; for (k = 0; k < 12; k += 1) a[k div 5, k mod 5] = 11 - k; i = 2; j = 9;"
     " h = a[i div 5, i mod 5]; a[i div 5, i mod 5] = a[j div 5, j mod 5]; a[j div 5, j mod 5] = h; i += 1; j -= 1;"
     " r = a[0, 2]; s = a[1, 4]; t = h; u = i; w = j;",
     "r real 2; s real 9; t real 9; u real 3"},
    // div and mod by constants: fractions, negative operands and divisors,
    // the ends of the reciprocal's range and past it, -0.
    {"p = -7.5; r = p div 2 + (p mod 3) * 100; q = 17; s = q div -5 + (q mod -5) * 10; p = 0.75; t = p mod 2;",
     "r real -153; s real 17; t real 0.75"},
    {"q = 10000000000; r = q div 7; s = q mod 7; q = 4294967295; t = q div 10; u = q mod 10;",
     "r real 1428571428; s real 4; t real 429496729; u real 5"},
    {"q = -4294967296; r = q div 3; s = q mod 3; q = -4294967295; t = q div 2; u = q mod 2;",
     "r real -1431655765; s real -1; t real -2147483647; u real -1"},
    {"q = -10; r = q mod 5; q = 5.5; s = q div 2; q = -0.5; t = q div 3;", "r real -0; s real 2; t real 0"},
    {"var i, g, c; c = 0; for (i = -2000; i < 2000; i += 1) { g = i * 4194304.25 + 0.5;"
     " c += (g div 7) * 3 + (g mod 1000) + (i div -9) * 5 + (i mod 3); } r = c;",
     "r real"},
    {"var k; k = 123456; p = k div 1000; q = k mod 1000; k = -123456; r = k div 1000; s = k mod 1000;",
     "r real -123; s real -456; t real -1; u real -1; p real 123; q real 456"},
};

// Items of a local 2-D array stored from an operator of the counters and
// summed in nested loops over locals, both ways: the values, the error
// report of an index out of range or an item that is not a real, and the
// locals given back.
TEST_F(FusedRunsTest, ItemsOfA2DArrayStoredAndSummedInLoops) {
  const ProgramCase cases[] = {
      {"var a, i, j, s; for (i = 0; i < 3; i += 1) for (j = 0; j < 4; j += 1) a[i, j] = i - j; s = 0;"
       " for (i = 0; i < 3; i += 1) for (j = 0; j < 4; j += 1) s += a[i, j]; r = s;",
       "r real -6"},
      {"var a, i, j, s; for (i = 0; i < 3; i += 1) for (j = 0; j < 4; j += 1) a[j, i] = i * j; s = 1;"
       " for (i = 0; i < 3; i += 1) for (j = 0; j < 4; j += 1) s += a[j, i]; r = s;",
       "r real 19"},
      {"var a, i, j, s; for (i = 0; i < 2; i += 1) for (j = 0; j < 2; j += 1) a[i, j] = i + 0.5; s = 0;"
       " for (i = 0; i < 2; i += 1) for (j = 0; j < 3; j += 1) s += a[i, j]; r = s;",
       "Variable Index [0,2] out of range"},
      {"var a, i, j, s; for (i = 0; i < 2; i += 1) for (j = 0; j < 2; j += 1) a[i, j] = i + j; a[1, 0] = 'x'; s = 0;"
       " for (i = 0; i < 2; i += 1) for (j = 0; j < 2; j += 1) s += a[i, j]; r = s;",
       "report"},
      {"var a, i, j; for (i = 0; i < 2; i += 1) for (j = 1; j > -2; j -= 1) a[i, j] = i * j; r = 1;", "report"},
      {"var a, i, j, s; s = 'q'; a[0, 0] = 1; for (i = 0; i < 1; i += 1) for (j = 0; j < 1; j += 1) s += a[i, j];"
       " r = s;",
       "report"},
  };
  for (const ProgramCase &c : cases) {
    SCOPED_TRACE(c.text);
    const std::string outcome = ExpectOneOutcome(
        c.text, c.want, [this](CCode *unit, bool plain) { return MachineOutcome(unit, plain, kNames); });
    EXPECT_NE(outcome.find("locals in use 0"), std::string::npos) << outcome;
  }
}

TEST_F(FusedRunsTest, ProgramsGiveWhatThePlainLoopGives) {
  for (const ProgramCase &c : kPrograms) {
    SCOPED_TRACE(c.text);
    ExpectOneOutcome(c.text, c.want, [this](CCode *unit, bool plain) { return Outcome(unit, plain); });
  }
}

// A loop whose body is a chain of locals of four steps or more, stored into
// a local, repeats with its step and test (the chains of up to six steps
// written out, longer ones stepped through), whatever the test's
// comparison and its side; values within the epsilon of the bound count as
// at it, and a chain that meets a string goes the plain way with its error.
TEST_F(FusedRunsTest, LoopsOfLongChainsRepeatWithEveryTest) {
  const struct {
    const char *text;
    const char *want;
    int steps; // of the body's chain; 0: the loop is not checked
  } cases[] = {
      {"var i, k; k = 0; for (i = 0; i < 20; i += 1) k += (i mod 7) * 2 - 1; r = k; s = i;", "r real 94; s real 20",
       4},
      {"var i, k; k = 0; for (i = 0; i < 20; i += 1) k += ((i mod 7) * 2 - 1) / 4; r = k;", "r real 23.5", 5},
      {"var i, k, m; k = 0; m = 0.5; for (i = 0; i < 20; i += 1) k += ((i mod 7) * 2 - 1) / 4 + m; r = k;",
       "r real 33.5", 6},
      {"var i, k, m; k = 0; m = 0.5; for (i = 0; i < 20; i += 1) k += ((i mod 7) * 2 - 1) / 4 + m - 3; r = k;",
       "r real -26.5", 7},
      {"var i, k; k = 0; for (i = 0; i <= 20; i += 1) k += (i mod 7) * 2 - 1; r = k; s = i;", "r real 105; s real 21",
       4},
      {"var i, k; k = 0; for (i = 20; i > 0; i -= 1) k += (i mod 7) * 2 - 1; r = k; s = i;", "r real 106; s real 0",
       4},
      {"var i, k; k = 0; for (i = 20; i >= 0; i -= 2) k += (i mod 7) * 2 - 1; r = k; s = i;", "r real 55; s real -2",
       4},
      {"var i, k; k = 0; for (i = 0; i != 9; i += 1) k += (i mod 7) * 2 - 1; r = k; s = i;", "r real 35; s real 9",
       4},
      {"var i, k; k = 0; for (i = 0; i == 0; i += 1) k += (i mod 7) * 2 - 1; r = k; s = i;", "r real -1; s real 1",
       4},
      {"var i, k; k = 0; for (i = 0; 20 > i; i += 1) k += (i mod 7) * 2 - 1; r = k; s = i;", "r real 94; s real 20",
       4},
      // Eleven iterations: the eleventh counter is 1 less a little, within the
      // epsilon of the bound.
      {"var i, k; k = 0; for (i = 0; i <= 1; i += 0.1) k += ((i + 1) * 2 - 2) / 2 * 0 + 1; r = k;", "r real 11", 7},
      {"var i, k; k = 0; for (i = 0; 1 >= i; i += 0.1) k += ((i + 1) * 2 - 2) / 2 * 0 + 1; r = k;", "r real 11", 7},
      {"var i, k; k = 0; for (i = 0; i < 1; i += 0.1) k += ((i + 1) * 2 - 2) / 2 * 0 + 1; r = k;", "r real 10", 7},
      {"var i, k, m; k = 0; m = 'x'; for (i = 0; i < 5; i += 1) k += ((i mod 7) * 2 - 1) / 4 + m; r = k;",
       "DoAdd :: Execution Error", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    CCode *unit = Compile(c.text, false, true);
    ASSERT_NE(unit, nullptr) << ErrorText();
    ExpectOneOutcome(unit, c.want, [this](CCode *u, bool plain) { return MachineOutcome(u, plain, kNames); });
    if (c.steps == 0) continue;
    const VMFusedCode *fused = VM_FusedCode(unit->GetVMBuffer());
    ASSERT_NE(fused, nullptr);
    int loops = 0;
    for (int n = 0; n < fused->runCount; ++n) {
      const VMFuseRun &run = fused->runs[n];
      if (run.shape != VMF_SHAPE_STEP_TEST || run.spinExit < 0) continue;
      const VMFuseRun &body = *run.exitRun[run.spinExit];
      loops += body.shape == VMF_SHAPE_CHAIN && body.stepCount == c.steps;
    }
    EXPECT_EQ(loops, 1);
  }
}

// A with block over a constant designator whose body steps a built-in
// variable of self: the opening, the step and the body's end are runs, so
// that the loop goes from run to run.
TEST_F(FusedRunsTest, AWithBlockSteppingABuiltInIsMadeOfRuns) {
  CCode *unit = Compile("var i; x = 2; for (i = 0; i < 4; i += 1) with (self) x += 3; r = x;", false, true);
  ASSERT_NE(unit, nullptr) << ErrorText();
  ExpectOneOutcome(unit, "r real 14", [this](CCode *u, bool plain) { return Outcome(u, plain); });
  const VMFusedCode *fused = VM_FusedCode(unit->GetVMBuffer());
  ASSERT_NE(fused, nullptr);
  int opens = 0, steps = 0, nexts = 0;
  for (int n = 0; n < fused->runCount; ++n) {
    const uint8_t shape = fused->runs[n].shape;
    opens += shape == VMF_SHAPE_WITH_OPEN;
    steps += shape == VMF_SHAPE_BUILTIN_STEP;
    nexts += shape == VMF_SHAPE_WITH_NEXT;
  }
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(nexts, 1);
}

// The fill and the sum of a 2-D local array: the item's store ends the run
// that computes its value and index, and the item's read joins the run that
// adds it, so that neither goes through the plain instructions; the read
// takes its row and column as they are, with no packed index between.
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
    for (int m = 0; m < run.microCount; ++m) {
      EXPECT_NE(run.micro[m].code, VMF_ELEMENT);
      if (run.micro[m].code == VMF_ELEMENT2) {
        ++reads;
        EXPECT_EQ(run.end, VMF_END_STORE); // m += k[i, j] whole
      }
    }
  }
  EXPECT_EQ(stores, 1);
  EXPECT_EQ(reads, 1);
}

// A statement over items of three arrays, one at an index made with div, is
// one run: every item read in it, the quotient and the remainder by the
// constant worked out there through its reciprocal.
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
      const uint8_t code = run.micro[m].code;
      reads += code == VMF_ELEMENT1 || code == VMF_ELEMENT1_ROW || code == VMF_ELEMENT_ROW_AT || code == VMF_ELEMENT2;
      quotients += code == VMF_DIVK || code == VMF_MODK;
    }
    if (run.end == VMF_END_ELEMENT && run.arrayCount == 3 && reads == 2 && quotients == 2) ++whole;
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

// A zero divisor inside a run raises the handler's own error (the
// division's, or div's for a divisor that counts as zero), after the
// statements before it and before the ones after it.
TEST_F(FusedRunsTest, ZeroDivisorsRaiseTheHandlersErrorOnTheirLine) {
  const struct {
    const char *text;
    const char *error;
  } cases[] = {
      {"p = 1;\nq = 0;\nw = p / q;\nr = 5;", "DoDiv :: Divide by zero"},
      {"p = 1;\nq = 0;\nw = (p + 1) / q * 2;\nr = 5;", "DoDiv :: Divide by zero"},
      {"p = 1;\nq = 0;\nw = 2 / (q * 3) + 1;\nr = 5;", "DoDiv :: Divide by zero"},
      // The zero divisor comes up in a later pass of a loop of locals.
      {"p = 1;\nvar i, k;\nk = 0;\nfor (i = 0; i < 9; i += 1) k += 2 / (i - 3);\nw = k;\nr = 5;",
       "DoDiv :: Divide by zero"},
      {"p = 1;\nq = 0.5;\nw = p div q;\nr = 5;", "DoRem :: Divide by zero"},
      {"p = 1;\nvar i, k;\nk = 0;\nfor (i = 0; i < 9; i += 1) k += 2 div (i - 3);\nw = k;\nr = 5;",
       "DoRem :: Divide by zero"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    CCode *unit = Compile(c.text, false, true);
    ASSERT_NE(unit, nullptr) << ErrorText();
    const char *const names[] = {"p", "w", "r"};
    PresetVariables(names);
    ScriptValue result = MakeReal(0);
    const std::string report = RunReporting(unit, &result);
    EXPECT_NE(report.find(c.error), std::string::npos) << report;
    EXPECT_EQ(InstanceReal("p"), 1);
    EXPECT_EQ(InstanceReal("w"), -1);
    EXPECT_EQ(InstanceReal("r"), -1);
  }
}

// Programs that stop with an error, with runs and with the plain loop: the
// same report (text and position) and the same values stored before it.
// Items of other kinds, indexes out of range and negative, arrays that do
// not exist, divisors that count as zero, each in the middle of a run of
// several statements.
TEST_F(FusedRunsTest, ErrorsInsideRunsGiveWhatThePlainLoopGives) {
  struct ErrorCase {
    const char *text;
    const char *want; // a part of the report
  };
  const ErrorCase cases[] = {
      {"var k, i, m;\nk[0] = 1;\nk[1] = 'x';\nm = 0;\nfor (i = 0; i < 2; i += 1) {\n  m += 1;\n  r = m;\n  m += k[i] * 2;\n}",
       "DoMul"},
      {"var k, i, m;\nfor (i = 0; i < 3; i += 1) k[i] = i;\nm = 0;\nfor (i = 0; i < 5; i += 1) {\n  m += 1;\n  m += k[i];\n  r = m;\n}",
       "out of range"},
      {"var k, i, m;\nfor (i = 0; i < 3; i += 1) k[i] = i;\nm = 0;\nfor (i = 0; i < 5; i += 1) {\n  m += k[i] * 2;\n  m += k[i];\n}",
       "out of range"},
      {"var k, i, m;\nfor (i = 0; i < 3; i += 1) k[i] = i;\nm = 0;\nfor (i = 0; i < 3; i += 1) {\n  m += 1;\n  m += k[i - 1];\n}",
       "Array index must be +'ve"},
      {"var k, i, m;\nfor (i = 0; i < 3; i += 1) k[i] = i;\nm = 0;\nfor (i = 0; i < 3; i += 1) {\n  m += 1;\n  m += k[i * 40000];\n}",
       "Array index must be <"},
      // An item of a variable that does not exist reads as 0.
      {"var i, m;\nm = 0;\nfor (i = 0; i < 3; i += 1) {\n  m += 1;\n  m += nosuch[i];\n}\nr = m;", "r real 3"},
      {"var i, m, t;\nfor (i = 0; i < 4; i += 1) {\n  m = i;\n  t = 5 / (i - 2);\n  w = t;\n}",
       "DoDiv :: Divide by zero"},
      {"var i, m, t;\nfor (i = 0; i < 4; i += 1) {\n  m = i;\n  t = i mod (i - 2);\n}", "DoMod :: Divide by zero"},
      {"var i, m, t;\nfor (i = 0; i < 4; i += 1) {\n  m = i;\n  t = i div 0;\n}", "DoRem :: Divide by zero"},
      {"var k, i, m;\nk = 3;\nfor (i = 0; i < 3; i += 1) {\n  m = k - i * 4;\n  a[m div 1000, m mod 1000] = i;\n}",
       "Array index must be +'ve"},
      {"var k, m;\nk = 70000000;\nm = k * 2;\na[k div 1000, k mod 1000] = m;", "Array index must be <"},
  };
  const char *const names[] = {"r", "w", "a"};
  for (const ErrorCase &c : cases) {
    SCOPED_TRACE(c.text);
    CCode *unit = Compile(c.text, false, true);
    ASSERT_NE(unit, nullptr) << ErrorText();
    std::string reports[2];
    for (int plain = 0; plain < 2; ++plain) {
      PresetVariables(names);
      g_DebuggerActive = plain == 1;
      g_VMStep.mode = -1;
      ScriptValue result = MakeReal(0);
      reports[plain] = RunReporting(unit, &result);
      g_DebuggerActive = false;
      FreeValue(result);
      reports[plain] += VariablesText(names);
    }
    EXPECT_EQ(reports[0], reports[1]);
    EXPECT_NE(reports[0].find(c.want), std::string::npos) << reports[0];
  }
}

// The body of a loop of several statements over locals is one run.
TEST_F(FusedRunsTest, StatementsOfLocalsShareOneRun) {
  CCode *unit = Compile("var i, k, m, d; for (i = 0; i < 3; i += 1) { k[i] = i; m[i] = 1; }"
                        " for (i = 0; i < 3; i += 1) { d = k[i] - m[i]; k[i] -= d * m[i]; m[i] += d; } r = m[2];",
                        false, true);
  ASSERT_NE(unit, nullptr) << ErrorText();
  EXPECT_NE(Outcome(unit, false).find("r real 2"), std::string::npos);
  const VMFusedCode *fused = VM_FusedCode(unit->GetVMBuffer());
  ASSERT_NE(fused, nullptr);
  int bodies = 0;
  for (int n = 0; n < fused->runCount; ++n) {
    const VMFuseRun &run = fused->runs[n];
    if (run.stmtCount == 2 && run.end == VMF_END_ELEMENT && run.localsOnly && run.spinExit == -2) ++bodies;
  }
  EXPECT_EQ(bodies, 1);
}

// A run that would read a built-in variable other than an argument, or
// store into one, could never go through: none is made, and the last
// statement of a block reads and stores locals only.
TEST_F(FusedRunsTest, NoRunReadsOrStoresOtherBuiltIns) {
  CCode *unit = Compile("var i, k; k = 0; for (i = 0; i < 3; i += 1) { k += 1; x += 2; y = k * 2; } r = k;", false,
                        true);
  ASSERT_NE(unit, nullptr) << ErrorText();
  EXPECT_EQ(Outcome(unit, false), Outcome(unit, true));
  const VMFusedCode *fused = VM_FusedCode(unit->GetVMBuffer());
  ASSERT_NE(fused, nullptr);
  for (int n = 0; n < fused->runCount; ++n) {
    const VMFuseRun &run = fused->runs[n];
    for (int v = 0; v < run.varCount; ++v) EXPECT_NE(run.vars[v].access, VMF_ACCESS_NONE);
    if (run.end == VMF_END_STORE && VM_Operand16(run.store.word) != -7) {
      EXPECT_GE(static_cast<int>(run.store.ref & VMREF_ID_MASK), VARIABLE_BUILTIN_LIMIT);
    }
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
    if (paused) ++s_pauses;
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

// A run's cached nodes are good while its list's serial is unchanged: every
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
