// Calls of built-ins made from fused runs (the pushes of the arguments, the
// call and what is done with its value), comparisons and constant steps of a
// call's value, and tests of a string against a constant: every program gives
// what the instruction-by-instruction loop gives (that loop runs while the
// debugger is attached) — the values, the variables left behind, the error
// report and the profiler's marks — and the runs are built for them.
#include "compiler_fixture.h"

#include "Files/Base/Profile.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/VM_Fuse.h"
#include "Files/Object/Instance_Class.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace brruns {
namespace {

const char *const kNames[] = {"r", "s", "t", "u", "p", "q", "w"};

// What the test built-ins saw: one line per call.
std::string s_seen;

void SeeArguments(const char *name, int argc, const ScriptValue *args) {
  s_seen += name;
  for (int i = 0; i < argc; ++i) s_seen += " " + qftest::DescribeValue(args[i]);
  s_seen += "\n";
}

// Gives its first argument back (0 without one).
void BrEcho(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SeeArguments("echo", argc, args);
  if (argc == 0) {
    SetReal(result, 0);
    return;
  }
  CopyValueShared(result, args[0]);
}

// Reads its strings only: the length of the first, -1 for a value that is
// not a string.
void BrLength(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SeeArguments("length", argc, args);
  SetReal(result, argc > 0 && KindOf(args[0]) == KIND_STRING
                      ? static_cast<double>(strlen(args[0].str ? args[0].str : ""))
                      : -1);
}

// Joins two strings into a new one.
void BrJoin(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SeeArguments("join", argc, args);
  std::string text;
  for (int i = 0; i < argc; ++i)
    if (KindOf(args[i]) == KIND_STRING && args[i].str != nullptr) text += args[i].str;
  SetString(result, text.c_str());
}

// Raises an error when its argument is negative.
void BrCheck(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SeeArguments("check", argc, args);
  const double d = argc > 0 ? ValueToReal(args[0]) : 0;
  if (d < 0) ScriptErrorF("br_check :: negative %g", d);
  SetReal(result, d * 2);
}

// A string of its argument (a real as %g writes it); an error when it is
// negative.
void BrName(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SeeArguments("name", argc, args);
  const double d = argc > 0 ? ValueToReal(args[0]) : 0;
  if (d < 0) ScriptErrorF("br_name :: negative %g", d);
  char text[32];
  snprintf(text, sizeof text, "%g", d);
  SetString(result, text);
}

// The sum of every argument that is a real.
void BrSum(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SeeArguments("sum", argc, args);
  double sum = 0;
  for (int i = 0; i < argc; ++i)
    if (KindOf(args[i]) == KIND_REAL) sum += args[i].real;
  SetReal(result, sum);
}

// Fast paths (BuiltinRecord::quick), each the built-in itself
// where it takes the case: br_sum of reals only, br_check and br_name of a
// real that is not negative; anything else is declined, for the built-in.
int s_quickCalls = 0;
bool QuickSum(ScriptValue &result, int argc, ScriptValue *args) {
  for (int i = 0; i < argc; ++i)
    if (KindOf(args[i]) != KIND_REAL) return false;
  ++s_quickCalls;
  BrSum(result, nullptr, nullptr, argc, args);
  return true;
}
bool RealNotNegative(int argc, const ScriptValue *args) {
  return argc > 0 && KindOf(args[0]) == KIND_REAL && args[0].real >= 0;
}
bool QuickCheck(ScriptValue &result, int argc, ScriptValue *args) {
  if (!RealNotNegative(argc, args)) return false;
  ++s_quickCalls;
  BrCheck(result, nullptr, nullptr, argc, args);
  return true;
}
bool QuickName(ScriptValue &result, int argc, ScriptValue *args) {
  if (!RealNotNegative(argc, args)) return false;
  ++s_quickCalls;
  BrName(result, nullptr, nullptr, argc, args);
  return true;
}

// Twice its argument; its fast path the same for a real that is not
// negative, declining the others (which the built-in takes as they come).
void BrLimit(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SeeArguments("limit", argc, args);
  SetReal(result, argc > 0 ? ValueToReal(args[0]) * 2 : 0);
}
bool QuickLimit(ScriptValue &result, int argc, ScriptValue *args) {
  if (!RealNotNegative(argc, args)) return false;
  ++s_quickCalls;
  BrLimit(result, nullptr, nullptr, argc, args);
  return true;
}

// Its real argument below 2 as it is, else a string; its fast path the same
// for a real.
void BrFlip(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SeeArguments("flip", argc, args);
  if (argc > 0 && KindOf(args[0]) == KIND_REAL && args[0].real < 2)
    SetReal(result, args[0].real);
  else
    SetString(result, "t");
}
bool QuickFlip(ScriptValue &result, int argc, ScriptValue *args) {
  if (argc < 1 || KindOf(args[0]) != KIND_REAL) return false;
  ++s_quickCalls;
  BrFlip(result, nullptr, nullptr, argc, args);
  return true;
}

// The length of a string, -1 for another value; its fast path the same for
// a string of up to three bytes.
void BrCount(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SeeArguments("count", argc, args);
  SetReal(result, argc > 0 && KindOf(args[0]) == KIND_STRING
                      ? static_cast<double>(strlen(args[0].str ? args[0].str : ""))
                      : -1);
}
bool QuickCount(ScriptValue &result, int argc, ScriptValue *args) {
  if (argc < 1 || KindOf(args[0]) != KIND_STRING || args[0].str == nullptr || strlen(args[0].str) > 3) return false;
  ++s_quickCalls;
  BrCount(result, nullptr, nullptr, argc, args);
  return true;
}

std::string s_marks;
void MarkPush(int kind, int id) {
  s_marks += "push " + std::to_string(kind) + " ";
  s_marks += id >= 0 && id < g_BuiltinCount ? g_Builtins[id].name : std::to_string(id);
  s_marks += "\n";
}
void MarkPop() { s_marks += "pop\n"; }

class BuiltinRunsTest : public qftest::CompilerTest {
protected:
  void SetUp() override {
    CompilerTest::SetUp();
    int index = -1;
    if (!FindFunctionIndex("br_echo", &index)) {
      RegisterBuiltin("br_echo", BrEcho, -1);
      RegisterBuiltin("br_length", BrLength, 1);
      MarkBuiltinTextReader("br_length");
      RegisterBuiltin("br_join", BrJoin, 2);
      RegisterBuiltin("br_check", BrCheck, 1);
      RegisterBuiltin("br_sum", BrSum, -1);
      RegisterBuiltin("br_name", BrName, 1);
      RegisterBuiltin("br_gone", BrSum, -1);
      SetBuiltinQuick("br_sum", QuickSum);
      SetBuiltinQuick("br_check", QuickCheck);
      SetBuiltinQuick("br_name", QuickName);
      RegisterBuiltin("br_flip", BrFlip, 1);
      SetBuiltinQuick("br_flip", QuickFlip);
      RegisterBuiltin("br_limit", BrLimit, 1);
      SetBuiltinQuick("br_limit", QuickLimit);
      RegisterBuiltin("br_count", BrCount, 1);
      SetBuiltinQuick("br_count", QuickCount);
    }
  }

  // One run, plain or with runs: the result, the variables, what the
  // built-ins saw and the error report, as text.
  std::string Outcome(CCode *unit, bool plain) {
    s_seen.clear();
    const std::string text = MachineOutcome(unit, plain, kNames);
    return text + "; seen\n" + s_seen;
  }

  // Runs the program both ways with the profiler on: the same outcome and
  // the same marks.
  void ExpectTheSameMarks(const char *text);

  // Runs the unit both ways with the trace on: the same outcome, given.
  std::string ExpectTheSameTrace(CCode *unit) {
    g_VMTrace = true;
    const std::string plain = Outcome(unit, true); // its report is what the run printed
    const std::string fused = Outcome(unit, false);
    g_VMTrace = false;
    EXPECT_EQ(fused, plain);
    return plain;
  }
};

const qftest::ProgramCase kCases[] = {
    // Values dropped: reals, strings made by the built-in, strings given back.
    {"br_sum(1, 2); br_join('a', 'b'); p = 'xy'; br_echo(p); br_echo(); r = 1;", "r real 1"},
    {"var i; for (i = 0; i < 5; i += 1) br_join('ab', i); r = i;", "r real 5"},
    // Values stored into a local, self's variable and a global, and over an
    // array.
    {"var k; k = br_sum(1, 2, 3); r = k; s = br_echo('t'); global.gb = br_join('g', 'h'); t = global.gb;",
     "r real 6; s string t; t string gh"},
    {"var k; k[0] = 1; k = br_sum(4); r = k; w[1] = 2; w = br_echo(7); s = w;", "r real 4; s real 7"},
    // Arguments: variables of every scope, items of arrays, values worked
    // out, strings of locals and of self lent to a built-in that reads them.
    {"var k; k = 'abc'; p = 'de'; global.gb = 'f'; r = br_length(k) * 100 + br_length(p) * 10 + br_length(global.gb);",
     "r real 321"},
    {"var k, i; for (i = 0; i < 4; i += 1) k[i] = i * 2; r = br_sum(k[1], k[3], i * 3 - 1); s = br_sum(k);",
     "r real 19; s real 0"},
    {"var k; k = 'a'; for (w = 0; w < 3; w += 1) k = br_join(k, k); r = br_length(k); s = k;", "r real 8"},
    {"r = br_length(''); s = br_length(5); t = br_length('no ' + 'where');", "r real 0; s real -1; t real 8"},
    // An array handed over and given back, a string of self kept after the
    // built-in gave it back.
    {"var k; k[0] = 3; k[1] = 'z'; p = br_echo(k); r = p[0]; s = p[1]; p = 'm'; q = br_echo(p); p = 'n';",
     "r real 3; s string z; t real -1; u real -1; p string n; q string m"},
    // A call's value operated before it is stored, and compared.
    {"var k; k = 1; k += br_sum(2, 3) * 2; r = k; s = 0; if (br_sum(1, 1) == 2) s = 1; t = 0;"
     " if (br_echo(4) < 3) t = 1;",
     "r real 11; s real 1; t real 0"},
    {"var i, n; n = 0; for (i = 0; i < 6; i += 1) if (br_sum(i) > 2) n += 1; r = n;", "r real 3"},
    {"var i, n; n = 0; for (i = 0; i < 6; i += 1) if (br_sum(i) >= br_echo(n)) n += 1; r = n; s = 0;"
     " if (br_echo('b') < br_echo('c')) s = 1;",
     "r real 6; s real 1"},
    {"var i, n; n = 0; for (i = 0; i < 6; i += 1) if (br_sum(i, 1) != 4) n += br_echo(i); r = n;", "r real 12"},
    // A string compared with a number.
    {"p = 0; if (br_echo('x') == 3) p = 1; r = 2;", "Invalid comparison"},
    // A call's value stepped by a constant.
    {"var k; k = br_sum(3) + 1; r = k; s = br_echo(2) - 0.5; t = br_sum(1, 2) * 4;",
     "r real 4; s real 1.5; t real 12"},
    // Strings against constants: equal, not equal, empty, a number, a local.
    {"var k; k = 'ab'; r = 0; if (k == 'ab') r = 1; s = 0; if (k != 'ab') s = 1; p = ''; t = 0; if (p == '') t = 1;",
     "r real 1; s real 0; t real 1"},
    {"var k; k = 'abc'; r = 0; if (k == 'ab') r = 1; s = 0; if (k != 'abd') s = 1; q = 5; t = 0; if (q == 'x') t = 1;",
     "r real 0; s real 1"},
    {"var i, k, n; n = 0; k[0] = 'a'; k[1] = 'b'; k[2] = 'a'; for (i = 0; i < 3; i += 1) { p = k[i]; if (p == 'a') n += 1; }"
     " r = n;",
     "r real 2"},
    // Errors raised by a built-in, after the statements before it and
    // before the ones after it, also inside a loop.
    {"p = 1;\nr = br_check(2);\ns = br_check(-3);\nt = 4;", "negative -3"},
    {"var i;\nr = 0;\nfor (i = 2; i > -3; i -= 1)\n  r += br_check(i);\nt = 4;", "negative -1"},
    {"p = 1;\nbr_check(-1);\nt = 4;", "negative -1"},
    // No arguments and the most the machine takes.
    {"r = br_sum(); s = test_any(); t = test_any(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);",
     "r real 0; s real 0; t real 16"},
    {"r = br_sum(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16); s = br_echo(br_echo(br_echo('e')));",
     "r real 136; s string e"},
    // Calls inside a with block.
    {"p = 2; with (self) { r = br_sum(p, 1); br_echo(p); } s = r;", "r real 3; s real 3"},
    // A loop's body that calls a built-in: its value dropped (a real, a
    // string), worked out from the counter, added to a local, and the value
    // or the local not a real.
    {"var i; for (i = 0; i < 4; i += 1) br_echo(i); r = i;", "r real 4"},
    {"var i; for (i = 0; i < 3; i += 1) br_join('a', i); for (i = 5; i > 2; i -= 2) br_sum(i * 2, i); r = i;",
     "r real 1"},
    {"var i, k; k = 0; for (i = 0; i < 5; i += 1) k += br_sum(i, 2); r = k; k = 1; for (i = 0; i < 4; i += 1)"
     " k -= br_sum(i) * 1; s = k;",
     "r real 20"},
    {"var i, k; k = ''; for (i = 0; i < 3; i += 1) k += br_join('a', 'b'); r = k;", "r string ababab"},
    {"var i, k; k = 0; for (i = 0; i < 3; i += 1) k += br_echo('x'); r = k;", "r real -1"},
    {"var i, k, m; m = 'x'; k = 0; for (i = 0; i < 3; i += 1) k += br_length(m); r = k;", "r real 3"},
    // Arguments of such a loop that are locals and real constants in every
    // place, pushed as they stand; a local holding a string or an array
    // among them, which the general pushes take.
    {"var i, k, m; m = 0.25; for (i = 0; i < 3; i += 1) br_sum(2.5, i, m); k = 1; for (i = 0; i < 3; i += 1)"
     " k += br_sum(m, 3, i, -1); r = k; s = i;",
     "r real 10.75; s real 3"},
    {"var i, k, m; m = 'x'; for (i = 0; i < 2; i += 1) br_echo(m, i, 7); k[0] = 1; for (i = 0; i < 2; i += 1)"
     " br_echo(i, k); r = i;",
     "seen\necho string x real 0 real 7\necho string x real 1 real 7\necho real 0 array\necho real 1 array\n"},
    // Arguments worked out from a local and a constant (i * 2, i + 1,
    // 10 - i), pushed straight from the two; one iteration only, and none.
    {"var i, n; n = 3; for (i = 0; i < 3; i += 1) br_sum(i * 2, n - 1, 10 - i, i + 0.5); r = i; for (i = 5; i < 6;"
     " i += 1) br_echo(i * 2, n); for (i = 9; i < 6; i += 1) br_echo(i - 1); s = i;",
     "seen\nsum real 0 real 2 real 10 real 0.5\nsum real 2 real 2 real 9 real 1.5\n"
     "sum real 4 real 2 real 8 real 2.5\necho real 10 real 3\n"},
    // Such an argument of a local holding a string or an array (the
    // operator's error) or nothing (0), and a string only pushed beside one.
    {"var i, m; m = 'x';\nfor (i = 0; i < 3; i += 1)\n  br_sum(i, m * 2);\nr = 1;", "DoMul :: Execution Error"},
    {"var i, m; m = 'x';\nfor (i = 0; i < 3; i += 1)\n  br_sum(i, m + 2);\nr = 1;", "DoAdd :: Execution Error"},
    {"var i, m; m[0] = 1;\nfor (i = 0; i < 3; i += 1)\n  br_sum(i, m - 1);\nr = 1;", "illegal array use"},
    {"var i, m;\nfor (i = 0; i < 3; i += 1)\n  br_sum(i, m * 2);\nr = 1;",
     "r real 1; s real -1; t real -1; u real -1; p real -1; q real -1; w real -1; locals in use 0; report ; seen\n"
     "sum real 0 real 0\nsum real 1 real 0\nsum real 2 real 0\n"},
    {"var i, m; m = 'x'; for (i = 0; i < 2; i += 1) br_echo(m, i * 2); r = i;",
     "seen\necho string x real 0\necho string x real 2\n"},
    // A built-in's error on such an argument, in a later iteration.
    {"var i;\nr = 0;\nfor (i = 2; i > -3; i -= 1)\n  br_check(i - 1);\nt = 4;", "negative -1"},
    // A string constant joined before or after a call's value, the join made
    // in the value's block: an argument, stored, added, in a loop; strings of
    // several bytes a character, a real with decimals, the empty string.
    {"var i, k; k = 0; for (i = 0; i < 3; i += 1) k += br_length('k\xc3\xa9' + br_join('\xc3\xbc', i)); r = k;"
     " s = br_join('x', 'y') + '\xc3\x9f'; t = '\xc3\xa4' + br_echo('\xc3\xb6') + '\xc3\xb8';",
     "r real 15; s string xy\xc3\x9f; t string \xc3\xa4\xc3\xb6\xc3\xb8"},
    {"var i, k; k = ''; for (i = 0; i < 3; i += 1) { k = br_join(k, 'a' + br_name(i + 0.25)); br_echo(br_name(i) + '.'); }"
     " r = k; s = '' + br_join('', '') + ''; t = br_length('' + br_echo(''));",
     "r string a0.25a1.25a2.25; s string ; t real 0"},
    // A value that is no string (the operator's error), and a built-in's error
    // inside the join, after the statements before it.
    {"p = 1;\nr = 'a' + br_echo(2.5);\ns = 4;", "DoAdd :: Execution Error"},
    {"p = 1;\nr = br_echo(2.5) + 'a';\ns = 4;", "DoAdd :: Execution Error"},
    {"var i;\nr = 0;\nfor (i = 2; i > -3; i -= 1)\n  r += br_length('n' + br_name(i));\nt = 4;", "negative"},
    {"var i;\nr = 0;\nfor (i = 2; i > -3; i -= 1)\n  r = br_join(br_name(i) + 'n', r);\nt = 4;", "negative"},
    // A loop's test of a call's value: a value that is no real, a
    // built-in's error in the test and in the body.
    {"var i;\nr = 0;\nfor (i = 0; i < br_echo(3 - i * 2); i += 1)\n  r += br_sum(i, 1);\ns = 2;",
     "r real 1; s real 2"},
    {"var i;\nr = 0;\nfor (i = 0; i < br_echo('x'); i += 1)\n  r += br_sum(i);\ns = 2;", "Invalid comparison"},
    {"var i;\nr = 0;\nfor (i = 0; i < br_check(1 - i) + 3; i += 1)\n  r += br_sum(i);\ns = 2;", "negative -1"},
    {"var i;\nr = 0;\nfor (i = 0; i < br_sum(5); i += 1)\n  r += br_check(2 - i);\ns = 2;", "negative -1"},
    // A constant step between two calls of a loop, of a real and of a string.
    {"var i;\nr = 0;\nfor (i = 0; i < 4; i += 1)\n  r += br_sum(br_echo(i * 0.5) - 1);\ns = 2;",
     "r real -1; s real 2"},
    {"var i;\nr = 0;\nfor (i = 0; i < 4; i += 1)\n  br_echo(br_name(i) - 1);\ns = 2;",
     "Cannot operate on string type"},
};

TEST_F(BuiltinRunsTest, ProgramsGiveWhatThePlainLoopGives) {
  for (const qftest::ProgramCase &c : kCases) {
    SCOPED_TRACE(c.text);
    ExpectOneOutcome(c.text, c.want, [this](CCode *unit, bool plain) { return Outcome(unit, plain); });
  }
}

// The profiler's marks of the built-ins, in order, are the same both ways.
TEST_F(BuiltinRunsTest, TheProfilerMarksEveryCallBothWays) {
  for (const char *text : {"var i, k; k = 0; for (i = 0; i < 3; i += 1) { k += br_sum(i, 1); br_echo('x'); }"
                           " r = br_length('abc') + k;",
                           "var i, k; k = 0; for (i = 0; i < 3; i += 1) k += br_sum(i, 1); for (i = 0; i < 2; i += 1)"
                           " br_echo('x'); r = br_length('abc') + k;",
                           "var i; for (i = 0; i < 3; i += 1) br_sum(i * 2, 9 - i); r = br_length('abc') + 6;"}) {
    SCOPED_TRACE(text);
    ExpectTheSameMarks(text);
  }
}

void BuiltinRunsTest::ExpectTheSameMarks(const char *text) {
  CCode *unit = Compile(text, false, true);
  ASSERT_NE(unit, nullptr) << ErrorText();
  const ProfileMarkHooks marks = g_ProfileMarkHooks;
  g_ProfileMarkHooks.push = MarkPush;
  g_ProfileMarkHooks.pop = MarkPop;
  ProfilerActive = true;
  s_marks.clear();
  const std::string plain = Outcome(unit, true);
  const std::string plainMarks = s_marks;
  s_marks.clear();
  const std::string fused = Outcome(unit, false);
  const std::string fusedMarks = s_marks;
  ProfilerActive = false;
  g_ProfileMarkHooks = marks;
  EXPECT_EQ(fused, plain);
  EXPECT_NE(plain.find("r real 9"), std::string::npos) << plain;
  EXPECT_EQ(fusedMarks, plainMarks);
  EXPECT_NE(plainMarks.find("br_length"), std::string::npos) << plainMarks;
}

// The calls, the comparisons of a call's value, its constant steps and the
// tests of strings are runs of their own shapes, with the drop or the store
// of the value inside the call's run.
TEST_F(BuiltinRunsTest, CallsComparisonsStepsAndStringTestsAreRuns) {
  CCode *unit = Compile("var i, k, n; n = 0; k = 'a'; for (i = 0; i < 4; i += 1) { br_echo(i); n = br_sum(i, 2);"
                        " if (br_sum(i) > br_echo(1)) n += 1; t = br_sum(i) + 1; if (k == 'a') n += 2; } r = n;",
                        false, true);
  ASSERT_NE(unit, nullptr) << ErrorText();
  ExpectOneOutcome(unit, "r real 8", [this](CCode *u, bool plain) { return Outcome(u, plain); });
  const VMFusedCode *fused = VM_FusedCode(unit->GetVMBuffer());
  ASSERT_NE(fused, nullptr);
  int discards = 0, stores = 0, tests = 0, steps = 0, texts = 0;
  for (int n = 0; n < fused->runCount; ++n) {
    const VMFuseRun &run = fused->runs[n];
    if (run.shape == VMF_SHAPE_BUILTIN_CALL) {
      EXPECT_GE(run.builtinCall, 0);
      discards += run.builtinAfter == VMF_AFTER_DISCARD;
      stores += run.builtinAfter == VMF_AFTER_STORE;
    }
    tests += run.shape == VMF_SHAPE_STACK_TEST;
    steps += run.shape == VMF_SHAPE_STACK_STEP;
    texts += run.shape == VMF_SHAPE_TEXT_TEST;
  }
  EXPECT_GE(discards, 1);
  EXPECT_GE(stores, 1);
  EXPECT_GE(tests, 1);
  EXPECT_GE(steps, 1);
  EXPECT_EQ(texts, 1);
}

// A loop whose body calls a built-in and drops its value or adds it to a
// local repeats from its step; one whose body does more does not.
TEST_F(BuiltinRunsTest, LoopsOfABuiltInCallRepeatFromTheirStep) {
  const struct {
    const char *text;
    int loops;
  } cases[] = {
      {"var i, k; k = 0; for (i = 0; i < 3; i += 1) k += br_sum(i); for (i = 0; i < 3; i += 1) br_echo(i); r = k;",
       2},
      {"var i; for (i = 0; i < 3; i += 1) { br_echo(i); br_echo(i); } r = i;", 0},
      {"var i; for (i = 0; i < 3; i += 1) r = br_sum(i);", 0},
      // Two calls, the first's value (joined with a string, or as it is)
      // the second's argument, and the second's value dropped or added to
      // a local.
      {"var i, k; k = 0; for (i = 0; i < 3; i += 1) k += br_length('a' + br_name(i)); for (i = 4; i > 0; i -= 2)"
       " br_echo(br_name(i) + 'b'); r = k;",
       2},
      {"var i; for (i = 0; i < 3; i += 1) br_echo(br_name(i)); r = i;", 1},
      // A loop whose test compares a call's value, the body's value
      // dropped, added to a local, or the test not a loop's.
      {"var i, k; k = 0; for (i = 0; i < br_sum(3); i += 1) br_echo(i); for (i = 1; i <= br_sum(6); i += 2)"
       " k += br_sum(i, k); r = k; if (br_sum(2) > k) br_echo(k);",
       2},
      // A constant step of the first value between the two, the second's
      // value dropped or added to a local.
      {"var i, k; k = 0; for (i = 0; i < 3; i += 1) br_echo(br_sum(i, 1) - 1); for (i = 0; i < 3; i += 1)"
       " k += br_sum(br_echo(i) * 2); r = k;",
       2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    CCode *unit = Compile(c.text, false, true);
    ASSERT_NE(unit, nullptr) << ErrorText();
    EXPECT_EQ(Outcome(unit, false), Outcome(unit, true));
    const VMFusedCode *fused = VM_FusedCode(unit->GetVMBuffer());
    ASSERT_NE(fused, nullptr);
    int loops = 0;
    for (int n = 0; n < fused->runCount; ++n) {
      const VMFuseRun &run = fused->runs[n];
      loops += (run.shape == VMF_SHAPE_STEP_TEST || run.shape == VMF_SHAPE_STACK_TEST) && run.spinExit >= 0 &&
               run.exitRun[run.spinExit]->shape == VMF_SHAPE_BUILTIN_CALL;
    }
    EXPECT_EQ(loops, c.loops);
  }
}

// With the trace on, every call's line is printed both ways, in order.
TEST_F(BuiltinRunsTest, TheTraceShowsEveryCallBothWays) {
  CCode *unit = Compile("var i, k; for (i = 0; i < 2; i += 1) br_sum(i * 2, i + 1); k = 'ab';"
                        " for (i = 0; i < 3; i += 1) { br_sum(i); p = br_length(k); }"
                        " for (i = 0; i < 2; i += 1) br_length(k); if (br_echo(1) > br_sum(0)) r = br_join('a', k);",
                        false, true);
  ASSERT_NE(unit, nullptr) << ErrorText();
  g_VMTrace = true;
  const std::string plain = Outcome(unit, true); // its report is what the run printed
  const std::string fused = Outcome(unit, false);
  const std::string kept = Outcome(unit, false);
  g_VMTrace = false;
  EXPECT_EQ(fused, plain);
  EXPECT_EQ(kept, plain);
  EXPECT_EQ(plain.find("func call = br_sum\nfunc call = br_sum\nfunc call = br_sum\nfunc call = br_length"),
            plain.find("func call = br_sum"))
      << plain;
  EXPECT_NE(plain.find("func call = br_length\nfunc call = br_sum"), std::string::npos) << plain;
  EXPECT_NE(plain.find("func call = br_length\nfunc call = br_length\nfunc call = br_echo"), std::string::npos)
      << plain;
  EXPECT_NE(plain.find("r string aab"), std::string::npos) << plain;
}

// A string joined before or after a call's value is made in the call's run,
// with the same trace and profiler marks as the plain instructions make.
TEST_F(BuiltinRunsTest, JoinsOfAStringWithACallsValueAreRunsTracedAsPlain) {
  CCode *unit = Compile("var i, k; k = 0; for (i = 0; i < 3; i += 1) { k += br_length('\xc3\xa9' + br_name(i * 1.5));"
                        " p = br_name(i) + 'x'; } r = k; s = 'n' + br_echo(p);",
                        false, true);
  ASSERT_NE(unit, nullptr) << ErrorText();
  const std::string plain = ExpectTheSameTrace(unit);
  // The first join's argument is worked out (i * 1.5): that call keeps the
  // plain add.
  const VMFusedCode *fused = VM_FusedCode(unit->GetVMBuffer());
  ASSERT_NE(fused, nullptr);
  int before = 0, after = 0;
  for (int n = 0; n < fused->runCount; ++n) {
    before += fused->runs[n].builtinAfter == VMF_AFTER_PREPEND;
    after += fused->runs[n].builtinAfter == VMF_AFTER_APPEND;
  }
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  EXPECT_NE(plain.find("func call = br_name\nfunc call = br_length\nfunc call = br_name"), std::string::npos)
      << plain;
  // 3 + 5 + 3 bytes: 0, 1.5 and 3 after a character of two.
  EXPECT_NE(plain.find("r real 11; s string n2x"), std::string::npos) << plain;
  ExpectTheSameMarks("var i, k; k = 0; for (i = 0; i < 3; i += 1) { k += br_length('\xc3\xa9' + br_name(i));"
                     " p = br_name(i) + 'x'; } r = k;");
  // The same in loops that repeat from their step.
  ExpectTheSameMarks("var i, k; k = 0; for (i = 0; i < 3; i += 1) k += br_length('\xc3\xa9' + br_name(i)); r = k;");
  CCode *loops = Compile("var i, k; k = 0; for (i = 0; i < 2; i += 1) k += br_length('\xc3\xa9' + br_name(i));"
                         " for (i = 0; i < 2; i += 1) br_echo(br_name(i + 0.5) + '\xc3\xbc'); r = k;",
                         false, true);
  ASSERT_NE(loops, nullptr) << ErrorText();
  const std::string plainLoops = ExpectTheSameTrace(loops);
  EXPECT_NE(plainLoops.find("func call = br_name\nfunc call = br_length\nfunc call = br_name\nfunc call = br_length\n"
                            "func call = br_name\nfunc call = br_echo"),
            std::string::npos)
      << plainLoops;
  EXPECT_NE(plainLoops.find("echo string 1.5\xc3\xbc"), std::string::npos) << plainLoops;
}

// Loops call a built-in's fast path where it has one and
// nothing watches the calls, and give what the plain loop gives: values,
// strings handed from one call to the next, a case declined in a later iteration
// (the built-in's error), the trace.
TEST_F(BuiltinRunsTest, FastPathsGiveWhatThePlainLoopGives) {
  const struct {
    const char *text, *want;
    bool quick; // the fast path taken at all
  } cases[] = {
      {"var i, k; k = 0; for (i = 0; i < 4; i += 1) k += br_sum(i, 2); for (i = 0; i < 3; i += 1) br_sum(i * 2, k);"
       " r = k;",
       "r real 14", true},
      // Strings: made by the fast path and dropped, handed to the next call
      // (one that reads strings, one that declines them), joined.
      {"var i, k; k = 0; for (i = 0; i < 3; i += 1) br_name(i * 1.5); for (i = 0; i < 3; i += 1)"
       " k += br_length(br_name(i + 10)); for (i = 0; i < 2; i += 1) k += br_sum(br_name(i)); r = k;",
       "r real 6", true},
      {"var i, k; k = 0; for (i = 0; i < 3; i += 1) k += br_length(br_name(i) + 'x'); r = k;", "r real 6", true},
      // A string among the arguments: declined every iteration.
      {"var i, k, m; m = 'x'; k = 0; for (i = 0; i < 3; i += 1) k += br_sum(i, m); r = k;", "r real 3", false},
      // Declined in a later iteration: the built-in's error there.
      {"var i, k;\nk = 0;\nfor (i = 2; i > -3; i -= 1)\n  k += br_check(i);\nt = 4;", "negative -1", true},
      {"var i;\nr = 0;\nfor (i = 2; i > -3; i -= 1)\n  br_length(br_name(i));\nt = 4;", "negative -1", true},
      // A value the operator cannot add, in a later iteration, dropped strings.
      {"var i, k;\nk = 0;\nfor (i = 0; i < 4; i += 1)\n  k += br_flip(i);\nr = k;", "DoAdd", true},
      {"var i; for (i = 0; i < 4; i += 1) br_flip(i); r = i;", "r real 4", true},
      // A call in the loop's test, a constant step between two calls.
      {"var i, k; k = 0; for (i = 0; i < br_sum(4); i += 1) k += br_sum(i, 1); r = k;", "r real 10", true},
      {"var i, k; k = 0; for (i = 0; i < 4; i += 1) k += br_check(br_sum(i, 1) - 1); r = k;", "r real 12", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    CCode *unit = Compile(c.text, false, true);
    ASSERT_NE(unit, nullptr) << ErrorText();
    s_quickCalls = 0;
    const std::string plain = Outcome(unit, true);
    EXPECT_EQ(s_quickCalls, 0);
    const std::string fused = Outcome(unit, false);
    EXPECT_EQ(s_quickCalls > 0, c.quick);
    EXPECT_EQ(fused, plain);
    EXPECT_NE(plain.find(c.want), std::string::npos) << plain;
    // With the trace on, every call is the full one, traced.
    s_quickCalls = 0;
    ExpectTheSameTrace(unit);
    EXPECT_EQ(s_quickCalls, 0);
  }
}

// Loops of two calls, or of a call and a call in the loop's test, run
// iterations of fast paths once a iteration was made of them only; a call whose
// fast path declines in a later iteration (a string handed on, a negative real)
// is made in full from there, with what the plain loop gives.
TEST_F(BuiltinRunsTest, IterationsOfFastPathsGoOnFromACallThatDeclines) {
  const struct {
    const char *text, *want;
  } cases[] = {
      // Two calls, a constant step between them, the value stored.
      {"var i, k; k = 0; for (i = 0; i < 40; i += 1) k += br_check(br_sum(i, 2) - 1); r = k;", "r real 1640"},
      // The first call declines in the 41st iteration: its error.
      {"var i, k;\nk = 0;\nfor (i = 40; i > -3; i -= 1)\n  k += br_sum(br_check(i), 1);\nt = 4;", "negative -1"},
      // The second declines: its error.
      {"var i, k;\nk = 0;\nfor (i = 40; i > -3; i -= 1)\n  k += br_check(br_sum(i, -1));\nt = 4;", "negative -1"},
      // A string handed to the second call from the 41st iteration on, which its
      // fast path declines and the built-in reads.
      {"var i, k; k = 0; for (i = -38; i < 6; i += 1) k += br_sum(br_flip(i), 1); r = k;", "r real -696"},
      // Strings made by the second call and dropped every iteration.
      {"var i; for (i = 0; i < 40; i += 1) br_name(br_sum(i, 1)); r = i;", "r real 40"},
      // The call in the test declines in the 41st iteration (k negative).
      {"var i, k;\nk = 118;\nfor (i = -100; i < br_check(k); i += 1)\n  k += br_sum(-3);\nt = 4;", "negative -2"},
      {"var i, k; k = 117; for (i = -100; i < br_check(k); i += 1) k += br_sum(-1); r = k * 1000 + i;",
       "r real 5012"},
      // Declined from the 41st iteration on, the built-in taking the calls:
      // the call in the test, the second of two calls.
      {"var i, k; k = 118; for (i = -100; i < br_limit(k); i += 1) k += br_sum(-3); r = k * 1000 + i;",
       "r real -26052"},
      {"var i, k; k = 0; for (i = 40; i > -10; i -= 1) k += br_limit(br_sum(i, 0)); r = k;", "r real 1550"},
      // The body's call declines in the 41st iteration.
      {"var i, k;\nk = 0;\nfor (i = 40; i > br_sum(-4); i -= 1)\n  k += br_check(i);\nt = 4;", "negative -1"},
      // A constant string joined before or after the first call's value, which
      // the second call takes.
      {"var i, k; k = 0; for (i = 0; i < 60; i += 1) k += br_count(\"k\" + br_name(i)); r = k;", "r real 170"},
      {"var i, k; k = 0; for (i = 0; i < 60; i += 1) k += br_count(br_name(i) + \"x\"); r = k;", "r real 170"},
      // The first call declines in the 41st iteration: its error.
      {"var i, k;\nk = 0;\nfor (i = 40; i > -3; i -= 1)\n  k += br_count(\"k\" + br_name(i));\nt = 4;",
       "negative -1"},
      // The first call's value is a real from the 44th iteration on, which the
      // join does not take: the plain join's error.
      {"var i, k;\nk = 0;\nfor (i = 45; i > -3; i -= 1)\n  k += br_count(\"k\" + br_flip(i));\nt = 4;",
       "DoAdd :: Execution Error"},
      // The second call declines a joined string of four bytes (from the
      // 101st iteration on), which the built-in takes.
      {"var i, k; k = 0; for (i = 0; i < 120; i += 1) k += br_count(\"k\" + br_name(i)); r = k;", "r real 370"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    CCode *unit = Compile(c.text, false, true);
    ASSERT_NE(unit, nullptr) << ErrorText();
    s_quickCalls = 0;
    const std::string plain = Outcome(unit, true);
    EXPECT_EQ(s_quickCalls, 0);
    const std::string fused = Outcome(unit, false);
    EXPECT_GT(s_quickCalls, 40) << c.text; // the iterations of fast paths taken
    EXPECT_EQ(fused, plain);
    EXPECT_NE(plain.find(c.want), std::string::npos) << plain;
    s_quickCalls = 0;
    ExpectTheSameTrace(unit);
    EXPECT_EQ(s_quickCalls, 0);
  }
}

// A built-in replaced by another function loses its fast path; a name
// that is not registered takes none.
TEST_F(BuiltinRunsTest, AReplacedBuiltInLosesItsFastPath) {
  int index = -1;
  ASSERT_TRUE(FindFunctionIndex("br_check", &index));
  EXPECT_EQ(g_Builtins[index].quick, &QuickCheck);
  ReplaceBuiltin("br_check", BrCheck);
  EXPECT_EQ(g_Builtins[index].quick, nullptr);
  CCode *unit = Compile("var i, k; k = 0; for (i = 0; i < 3; i += 1) k += br_check(i); r = k;", false, true);
  ASSERT_NE(unit, nullptr) << ErrorText();
  s_quickCalls = 0;
  ExpectOneOutcome(unit, "r real 6", [this](CCode *u, bool plain) { return Outcome(u, plain); });
  EXPECT_EQ(s_quickCalls, 0);
  SetBuiltinQuick("br_check", QuickCheck);
  EXPECT_EQ(g_Builtins[index].quick, &QuickCheck);
  SetBuiltinQuick("br_not_registered", QuickCheck);
  SetBuiltinQuick(nullptr, QuickCheck);
  EXPECT_FALSE(FindFunctionIndex("br_not_registered", &index));
}

// A built-in that is gone when the code runs is the plain call's error,
// with the statements before it done.
TEST_F(BuiltinRunsTest, ABuiltInGoneByTheRunIsThePlainCallsError) {
  int index = -1;
  ASSERT_TRUE(FindFunctionIndex("br_gone", &index));
  CCode *unit = Compile("p = 1;\nvar k; k = 2;\nr = br_gone(k, 3);\ns = 4;", false, true);
  ASSERT_NE(unit, nullptr) << ErrorText();
  const BuiltinFunction kept = g_Builtins[index].function;
  g_Builtins[index].function = nullptr;
  const std::string plain = Outcome(unit, true);
  const std::string fused = Outcome(unit, false);
  g_Builtins[index].function = kept;
  EXPECT_EQ(fused, plain);
  EXPECT_NE(plain.find("no built-in function"), std::string::npos) << plain;
  EXPECT_NE(plain.find("p real 1"), std::string::npos) << plain;
}

} // namespace
} // namespace brruns
