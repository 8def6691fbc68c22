// Programs as game code is written, each run by the bytecode machine twice:
// with the instruction-by-instruction loop (the one that runs while the
// debugger is attached) and with every fast form the machine has. Both give
// the same result, the same variables of self and of the other instances,
// the same locals left in use and the same error report, and that outcome
// holds what the program must give. The groups: operators of every kind
// pair, variables of every scope, built-ins and scripts of 0 to 16
// arguments, with blocks over one instance and many, values that change
// kind in the middle of a loop, and errors raised inside loops.
#include "case_scripts.h"
#include "test_vm_support.h"
#include "test_vm_world.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/VM_Fuse.h"
#include "Files/Object/Instance_Lists.h"

#include <cmath>
#include <iterator>
#include <set>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace fusedprograms {
namespace {

using scripttest::ScriptText;

// The variables of self every outcome shows.
const char *const kNames[] = {"r", "s", "t", "u", "p", "q", "w", "n", "a"};
// The variables of the other instances every outcome shows.
const char *const kOtherNames[] = {"v", "x", "y", "p"};

// The sum of its real arguments, each weighed by its place (1 for the
// first), a string counting 1000; 0 without arguments. Its fast path is the
// same for reals only.
void FpWeigh(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  double sum = 0;
  for (int i = 0; i < argc; ++i) {
    if (KindOf(args[i]) == KIND_REAL) sum += args[i].real * (i + 1);
    if (KindOf(args[i]) == KIND_STRING) sum += 1000;
  }
  SetReal(result, sum);
}
bool QuickWeigh(ScriptValue &result, int argc, ScriptValue *args) {
  for (int i = 0; i < argc; ++i)
    if (KindOf(args[i]) != KIND_REAL) return false;
  FpWeigh(result, nullptr, nullptr, argc, args);
  return true;
}

// The square root, which the machine's runs may work out themselves; a
// negative argument is the built-in's error.
void FpSqrt(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  const double d = argc > 0 ? ValueToReal(args[0]) : 0;
  if (d < 0) {
    ScriptErrorF("fp_sqrt :: negative %g", d);
    return;
  }
  SetReal(result, std::sqrt(d));
}

struct ProgramCase {
  std::vector<ScriptText> scripts;
  const char *program;
  const char *want;             // a part of the outcome, worked out from the program
  const char *report = nullptr; // a part of the error report of a program that stops with one
};

// Self is the fixture's instance (id 100000, object 0, in no object's
// list); the world has instances 100001 and 100002 of object 3 and 100003
// to 100005 of object 4, at x 10, 20, 30, 40 and 50 before every run.
class FusedRunsProgramsTest : public scripttest::CaseScriptsTest {
protected:
  void SetUp() override {
    CaseScriptsTest::SetUp();
    vmtest::Builtins(); // vmt_undefined, vmt_int32, vmt_int64
    int index = -1;
    if (!FindFunctionIndex("fp_weigh", &index)) {
      RegisterBuiltin("fp_weigh", FpWeigh, -1);
      SetBuiltinQuick("fp_weigh", QuickWeigh);
      RegisterBuiltin("fp_sqrt", FpSqrt, 1);
      if (g_BuiltinSqrt == nullptr) MarkBuiltinSqrt("fp_sqrt");
    }
    g_CodeCallableHooks.findScript = scripttest::FindCaseScript;
    g_CodeCallableHooks.lookup = scripttest::LookupCaseScript;
    world = std::make_unique<vmtest::World>();
    for (int k = 0; k < 5; ++k) others.push_back(world->Add(k < 2 ? 3 : 4));
    Instance_AddToMap(instance.get());
    VM_ScriptTableChanged();
  }
  void TearDown() override {
    others.clear();
    world.reset();
    CaseScriptsTest::TearDown();
  }

  // Compiles the scripts (named so that the program finds them), then the
  // program; null with the error text kept.
  CCode *CompileProgram(const ProgramCase &c) {
    const bool compiled = CompileCaseScripts(c.scripts, [this](const ScriptText &s, size_t i) -> CCode * {
      g_UseVM = true;
      CCode *unit = NewUnit(s.text);
      if (!CCode::Compile(unit, scripttest::CaseScriptNames()[i].c_str())) return nullptr;
      VM_ScriptTableChanged();
      return unit;
    });
    if (!compiled) return nullptr;
    return Compile(c.program, false, true);
  }

  // The other instances as every run starts: v and p -1, y 0, x 10 to 50.
  void PresetOthers() {
    for (size_t k = 0; k < others.size(); ++k) {
      const ScriptValue minus = MakeReal(-1), zero = MakeReal(0), x = MakeReal(10.0 * (k + 1));
      Variable_SetValue(others[k], VariableIdFromName("v"), ARRAY_NO_INDEX, &minus);
      Variable_SetValue(others[k], VariableIdFromName("p"), ARRAY_NO_INDEX, &minus);
      Variable_SetValue(others[k], VariableIdFromName("y"), ARRAY_NO_INDEX, &zero);
      Variable_SetValue(others[k], VariableIdFromName("x"), ARRAY_NO_INDEX, &x);
    }
  }

  // One run, plain or with the fast forms: self's outcome, then each other
  // instance's variables as "; [id] v ...".
  std::string Outcome(CCode *unit, bool plain) {
    PresetOthers();
    std::string text = MachineOutcome(unit, plain, kNames);
    for (CInstance *other : others) {
      const std::string values = [&] {
        std::string t;
        for (const char *name : kOtherNames) {
          ScriptValue v = MakeReal(0);
          Variable_GetValue(other, VariableIdFromName(name), ARRAY_NO_INDEX, &v);
          t += std::string(" ") + name + " " + qftest::DescribeValue(v);
          FreeValue(v);
        }
        return t;
      }();
      text += "; [" + std::to_string(other->GetId()) + "]" + values;
    }
    return text;
  }

  // Every case of a table: the plain loop's outcome, the fast forms' (made
  // and then cached) the same, holding the case's fragment.
  void ExpectTable(const ProgramCase *cases, size_t count) {
    for (size_t n = 0; n < count; ++n) {
      const ProgramCase &c = cases[n];
      SCOPED_TRACE(c.program);
      CCode *unit = CompileProgram(c);
      ASSERT_NE(unit, nullptr) << ErrorText();
      const std::string plain = Outcome(unit, true);
      EXPECT_EQ(Outcome(unit, false), plain);
      EXPECT_EQ(Outcome(unit, false), plain);
      EXPECT_NE(plain.find(c.want), std::string::npos) << plain;
      const size_t report = plain.find("; report ");
      ASSERT_NE(report, std::string::npos);
      if (c.report != nullptr) {
        EXPECT_NE(plain.find(c.report, report), std::string::npos) << plain;
      } else {
        EXPECT_EQ(plain.compare(report, 10, "; report ;"), 0) << plain; // no error
      }
      EXPECT_NE(plain.find("locals in use 0"), std::string::npos) << plain;
    }
  }
  template <size_t N> void ExpectTable(const ProgramCase (&cases)[N]) { ExpectTable(cases, N); }

  std::unique_ptr<vmtest::World> world;
  std::vector<CInstance *> others;
};

// Logical, bitwise, comparison and arithmetic operators, on reals, on the
// integers of the built-ins, on booleans and on strings, in straight code
// and in loops.
const ProgramCase kOperators[] = {
    {{},
     "p = 5; q = 0; r = (p > 3) && (q == 0); s = (p < 3) || (q != 0); t = !(p == 5); u = (p > 3) xor (q > 3);"
     " w = (p > 3) ^^ (q == 0);",
     "r real 1; s real 0; t real 0; u real 1; p real 5; q real 0; w real 0"},
    // i = 0, 6, 12, 18 and 7.
    {{},
     "var i, k; k = 0; for (i = 0; i < 20; i += 1) if (i mod 3 == 0 && i mod 2 == 0 || i == 7) k += 1; r = k;",
     "r real 5"},
    // 0, 1, 2 and 8.
    {{}, "var i, k; k = 0; for (i = 0; i < 10; i += 1) if (!(i > 2) xor (i == 8)) k += i; r = k;", "r real 11"},
    {{},
     "var i, k; k = 0; for (i = 0; i < 10; i += 1) if (i > 2 and not (i > 6) or i == 0) k += 1; r = k;",
     "r real 5"},
    {{},
     "p = 12; q = 10; r = p & q; s = p | q; t = p ^ q; u = ~p; w = p << 2; a = p >> 2;",
     "r real 8; s real 14; t real 6; u real -13; p real 12; q real 10; w real 48; n real -1; a real 3"},
    // h = 1, 0, 3, 2, 1, 4, 15, 22.
    {{}, "var i, h; h = 0; for (i = 1; i <= 8; i += 1) h = (h << 1) ^ i; r = h;", "r real 22"},
    // The odd bits 1 to 15.
    {{}, "var i, m; m = 0; for (i = 0; i < 16; i += 1) if (i & 1) m = m | (1 << i); r = m;", "r real 43690"},
    // The operands of bitwise operators are 32-bit integers, fractions and
    // negatives cut toward zero, and a shift counts modulo 32: 1 << 40 is
    // 1 << 8.
    {{},
     "p = 7.9; q = -7.5; r = p & 3; s = q | 0; t = ~q; p = 1; u = p << 40; w = (p << 40) >> 6;",
     "r real 3; s real -7; t real 6; u real 256; p real 1; q real -7.5; w real 4"},
    {{},
     "p = 255; var i, k; k = 0; for (i = 0; i < 8; i += 1) k += (p >> i) & 1; r = k; s = p & ~15;",
     "r real 8; s real 240"},
    // Bitwise values are 32-bit integers inside an expression: taken from
    // each other, compared, divided with div, made reals and booleans.
    // (i & 7) - (i & 3) is i & 4.
    {{},
     "var i, k, m; k = 0; m = 0; for (i = 0; i < 16; i += 1) { k += (i & 7) - (i & 3); if ((i & 1) == 1) m += 1; }"
     " r = k; s = m;",
     "r real 32; s real 8"},
    // 0 + 0 + 1 + 1 + 2 + 2 + 3 + 3, and 8, 4, 3, 2, 12, 6, 4, 3.
    {{},
     "var i, k; k = 0; for (i = 0; i < 8; i += 1) k += (i & 6) * 0.5 + (i | 8) div ((i & 3) + 1); r = k;",
     "r real 54"},
    // 100.5 div 5, 6, 7 and 4.
    {{}, "var i, k; p = 100.5; k = 0; for (i = 1; i < 5; i += 1) k += p div ((i & 3) | 4); r = k;", "r real 75"},
    {{},
     "var i, k; k = 0; for (i = 0; i < 8; i += 1) if ((i & 1) && (i & 2)) k += i; r = k; s = (k & 8) || 0;",
     "r real 10; s real 1"},
    // Steps of a chain with the constant or the variable on either side.
    {{}, "var i, k; k = 0; for (i = 0; i < 5; i += 1) k += 3 + i * 2 - 1; r = k;", "r real 30"},
    {{}, "var i, k; k = 0; for (i = 0; i < 4; i += 1) k += 10 - i * 2; r = k;", "r real 28"},
    // (i div 7) (i mod 7) is 21 for each of the weeks 1, 2, 3, and 4 for 29.
    {{}, "var i, k; k = 0; for (i = 0; i < 30; i += 1) k += (i div 7) * (i mod 7); r = k;", "r real 130"},
    // 12/18 + 12/16 + 12/14 + 12/12.
    {{}, "var i, k; k = 0; for (i = 1; i <= 4; i += 1) k += 12 / (2 * (10 - i)); r = k;", "r real 3.2738"},
    // -17.5 - 9.333 - 5.25 - 2.8.
    {{},
     "var i, k, m; m = 7; k = 0; for (i = 1; i <= 4; i += 1) k += m - (m * (m / (i + 1))); r = k;",
     "r real -34.883"},
    {{},
     "var i, k, m, n; m = 10; k = 0; for (i = 1; i <= 6; i += 1) k += m mod (i + 0.5); n = 0;"
     " for (i = 1; i <= 6; i += 1) n += (i * 3) mod 4.5; r = k; s = n; t = 0; for (i = 1; i <= 6; i += 1)"
     " t += 100 mod (i * 7);",
     "r real 13; s real 9; t real 82"},
    {{},
     "var i, k, m; for (i = 0; i < 5; i += 1) { k = (i + 1) * 3 - 2; } for (i = 0; i < 5; i += 1)"
     " m = ((i + 1) * 3 - 2) / 2 + k; r = k; s = m;",
     "r real 13; s real 19.5"},
    // Comparisons of strings, equal, ordered and of different lengths.
    {{},
     "p = 'abc'; q = 'abd'; r = p < q; s = p == 'abc'; t = q >= p; u = 'ab' < p; w = p != 'abc';",
     "r real 1; s real 1; t real 1; u real 1; p string abc; q string abd; w real 0"},
    // Comparisons of reals at and around the epsilon in a loop.
    {{},
     "var i, k; k = 0; for (i = 0; i != 1; i += 0.125) k += 1; r = k; s = (0.1 + 0.2 == 0.3);",
     "r real 8; s real 1"},
    // Arithmetic of reals of every operator, and div and mod of negatives.
    {{},
     "p = 7; q = -2; r = p + q * 3 - p / q; s = p mod q; t = p div q; u = -p mod 3; w = (-p) div 2;",
     "r real 4.5; s real 1; t real -3; u real -1; p real 7; q real -2; w real -3"},
    // div and mod past 32 bits: 3e9, 1.5e9 and 1e9, then the remainders of
    // -3e9 + i by 7, which keep the dividend's sign: -4, -3, -2.
    {{},
     "var i, k; k = 0; for (i = 0; i < 3; i += 1) { k += 3000000000 div (i + 1); k += (i - 3000000000) mod 7; }"
     " r = k;",
     "r real 5499999991"},
    // An infinity, and a NaN, which no comparison holds for (!= neither):
    // a comparison looks at the difference of its operands.
    {{},
     "p = 1; repeat (400) p *= 10; q = p - p; r = (q == q); s = (q < 1); t = (q != q); u = (p > 100);",
     "r real 0; s real 0; t real 0; u real 1; p real inf"},
    {{},
     "var i, k, m; m = 1; repeat (400) m *= 10; m -= m; k = 0; for (i = 0; i < 3; i += 1) { if (m == m) k += 1;"
     " if (m != 0) k += 10; if (m < i) k += 100; if (i <= m) k += 1000; } r = k;",
     "r real 0"},
    // The built-ins' 32-bit and 64-bit integers: kept through + - * / of
    // integers (a 32-bit integer divided by the constant 2 is cut), made
    // reals by a real.
    {{},
     "p = vmt_int32(7); q = p * p - p; r = q; s = p / 2; t = p + 0.5; u = vmt_int64(3000000000) + p;",
     "r kind 4 42; s kind 4 3; t real 7.5; u kind 3 3000000007"},
    {{},
     "var i, k; k = vmt_int32(1); for (i = 0; i < 10; i += 1) k = k * 2 + vmt_int32(1); r = k; s = k + 0.25;",
     "r kind 4 2047; s real 2047.25"},
    // div and mod of them stay integers; a bitwise operator's value is
    // stored as a real.
    {{},
     "p = vmt_int32(17); q = vmt_int32(5); r = p div q; s = p mod q; t = p & vmt_int32(19); u = p >> 2;",
     "r kind 4 3; s kind 4 2; t real 17; u real 4"},
    // Booleans stored and operated: a comparison's value is a real 0 or 1.
    {{},
     "p = 3 > 2; q = p + 1; r = (p == 1) + (p == true); s = !p; t = p * 10;",
     "r real 2; s real 0; t real 10; u real -1; p real 1; q real 2"},
    // Strings joined and repeated, in straight code and in loops.
    {{},
     "p = 'ab'; q = p + 'cd'; r = 3 * p; s = 0 * p; t = p + '' + p;",
     "r string ababab; s string ; t string abab; u real -1; p string ab; q string abcd"},
    // '' then x, xx and xxx joined.
    {{}, "var i, k; k = ''; for (i = 0; i < 4; i += 1) k += i * 'x'; r = k;", "r string xxxxxx"},
    {{}, "var i, k; k = 'a'; for (i = 0; i < 3; i += 1) k = k + '-' + k; r = k;", "r string a-a-a-a-a-a-a-a"},
    {{}, "var i; t = ''; for (i = 1; i <= 3; i += 1) t += (4 - i) * 'z' + '.';", "t string zzz.zz.z."},
};

TEST_F(FusedRunsProgramsTest, OperatorsGiveWhatThePlainLoopGives) { ExpectTable(kOperators); }

// Variables of every scope read and stored in loops: locals, self's, the
// globals, built-in variables of self, other's, another instance's through
// an id, items of 1-D and 2-D arrays of reals and of strings.
const ProgramCase kVariables[] = {
    {{}, "global.gs = 0; var i; for (i = 0; i < 10; i += 1) global.gs += i * i; r = global.gs;", "r real 285"},
    // gv: 3, 8, 22, 63, 185.
    {{},
     "globalvar gv; gv = 1; for (w = 0; w < 5; w += 1) gv = gv * 3 - w; r = gv; s = global.gv;",
     "r real 185; s real 185"},
    // x: 0, 1, 3, 6, 10; y loses each.
    {{}, "x = 0; y = 100; for (w = 0; w < 5; w += 1) { x += w; y -= x; } r = x; s = y;", "r real 10; s real 80"},
    {{}, "var i; image_index = 0; for (i = 0; i < 7; i += 1) image_index += 0.5; r = image_index;", "r real 3.5"},
    {{},
     "var i; x = 1.5; y = -2; for (i = 0; i < 3; i += 1) { x = x * 2; y += x; } r = x; s = y; t = x + y;",
     "r real 12; s real 19; t real 31"},
    // direction is kept within 0 to 360: 100, 200, 300, 40.
    {{},
     "var i, k; k = 0; direction = 0; for (i = 0; i < 4; i += 1) { direction += 100; k += direction; } r = k;"
     " s = direction;",
     "r real 640; s real 40"},
    // Other is self here.
    {{}, "other.p = 3; for (w = 0; w < 4; w += 1) other.p += w; r = p; s = other.p * 2;", "r real 9; s real 18"},
    // Self through its own id.
    {{}, "q = 2; for (w = 0; w < 3; w += 1) id.q = id.q * 3; r = q; s = self.q;", "r real 54; s real 54"},
    // Another instance's variables through an id held in a local: each gets
    // the sum of the xs so far.
    {{},
     "var i, o, k; k = 0; for (i = 100001; i <= 100005; i += 1) { o = i; k += o.x; o.v = k; } r = k;",
     "r real 150; s real -1; t real -1; u real -1; p real -1; q real -1; w real -1; n real -1; a real -1; locals in "
     "use 0; report ; [100001] v real 10 x real 10 y real 0 p real -1; [100002] v real 30 x real 20 y real 0 p real "
     "-1; [100003] v real 60 x real 30 y real 0 p real -1; [100004] v real 100 x real 40 y real 0 p real -1; "
     "[100005] v real 150"},
    {{}, "var o; o = 100004; o.x += 5; o.y = o.x * 2; r = o.y; o.p = 'd'; s = o.p + o.p;", "r real 90; s string dd"},
    // Items of 1-D and 2-D arrays of strings.
    {{},
     "var i; for (i = 0; i < 4; i += 1) a[i] = i * 'z'; t = a[3] + a[2]; u = a[0];",
     "t string zzzzz; u string ; p"},
    {{},
     "for (w = 0; w < 3; w += 1) for (p = 0; p < 2; p += 1) a[w, p] = (w + p) * 'ab'; t = a[2, 1];"
     " u = a[1, 0] + a[0, 1];",
     "t string ababab; u string abab"},
    // Items read at an index made by a bitwise operator, summed from a 2-D
    // local array, and stored by a statement of a block that is not its last.
    {{},
     "var i, k, m; for (i = 0; i < 4; i += 1) k[i] = i * 10; m = 0; for (i = 0; i < 8; i += 1) m += k[i & 3];"
     " r = m;",
     "r real 120"},
    {{},
     "var i, j, k, m; for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) k[i, j] = i * j; m = 0;"
     " for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) m += k[i, j]; r = m;",
     "r real 9"},
    {{},
     "var i, k, m, d; for (i = 0; i < 4; i += 1) { k[i] = i * 2; m[i] = k[i] + 1; d = (k[i] * 3) - m[i]; } r = k[3] + m[3];"
     " s = d;",
     "r real 13; s real 11"},
    {{}, "for (w = 0; w < 5; w += 1) a[w] = w * w; p = 0; for (w = 0; w < 5; w += 1) p += a[w] * 2;", "p real 60"},
    // Items of a 1-D and a 2-D array in one statement, read and stored.
    {{},
     "var i, k, g, m; for (i = 0; i < 3; i += 1) { g[0, i] = i + 1; k[i] = i * 10; } m = 0;"
     " for (i = 0; i < 3; i += 1) m += k[i] * 2 + g[0, i]; r = m;",
     "r real 66"},
    {{},
     "var i, k, g, d; for (i = 0; i < 3; i += 1) g[0, i] = i * 3; for (i = 0; i < 3; i += 1) { k[i] = g[0, i] * 2;"
     " d = i + 1; } r = k[2] + d;",
     "r real 15"},
    {{}, "var i, k, d; for (i = 0; i < 3; i += 1) { k[i] = i; d = (k[i] * 3) - i; } r = d;", "r real 4"},
    // Indexes with fractions are cut toward zero: 0.5 is item 0, -0.5 too.
    {{},
     "var i, k; k = 0; for (i = 0.5; i < 3; i += 1) { a[i] = i; k += a[i]; } r = k; s = a[2]; a[-0.5] = 7; t = a[0];",
     "r real 4.5; s real 2.5; t real 7"},
    // Items of a 2-D global array, and one not stored, which reads 0.
    {{},
     "for (w = 0; w < 4; w += 1) global.ga[w, w] = w * w; r = global.ga[3, 3] + global.ga[2, 2];"
     " s = global.ga[3, 0];",
     "r real 13; s real 0"},
    // Items of another instance's array through its id.
    {{}, "var o, i; o = 100002; for (i = 0; i < 3; i += 1) o.v[i] = i * 10 + o.x; r = o.v[2] - o.v[0];", "r real 20"},
    // A local array copied on the first write, the copy and the first apart.
    {{},
     "var i, k, m; for (i = 0; i < 3; i += 1) k[i] = i; m = k; for (i = 0; i < 3; i += 1) m[i] += 10;"
     " r = k[2]; s = m[2];",
     "r real 2; s real 12"},
};

TEST_F(FusedRunsProgramsTest, VariablesOfEveryScopeGiveWhatThePlainLoopGives) { ExpectTable(kVariables); }

// The built-ins weigh and sqrt (and test_any) with 0 to 16 arguments, in
// straight code, in loops and in conditions.
const ProgramCase kBuiltinCalls[] = {
    {{},
     "r = fp_weigh(); s = fp_weigh(5); t = fp_weigh(1, 2); u = fp_weigh(1, 2, 3);",
     "r real 0; s real 5; t real 5; u real 14"},
    {{},
     "r = fp_weigh(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1); s = fp_weigh(0, 0, 0, 0, 0, 0, 0, 1);"
     " t = test_any(r, s, r, s, r, s, r, s, r, s, r, s);",
     "r real 136; s real 8; t real 12"},
    // Arguments of locals, self's variables and strings.
    {{},
     "var k; k = 2; p = 3; r = fp_weigh(k, p, 'x', k * p); s = fp_weigh('a', 'b') + fp_weigh(p);",
     "r real 1032; s real 2003"},
    // i * (1 + 2 + 3) summed for i from 0 to 3.
    {{}, "var i, k; k = 0; for (i = 0; i < 4; i += 1) k += fp_weigh(i, i, i); r = k;", "r real 36"},
    {{},
     "var i; p = 0; for (i = 0; i < 3; i += 1) p += fp_weigh(i, i, i, i, i, i, i, i, i, i, i, i, i, i, i, i);"
     " r = p;",
     "r real 408"},
    {{}, "var i, k; k = 0; for (i = 0; i < 8; i += 1) k += fp_weigh(i, -1, 1, 2, 0.5); r = k;", "r real 120"},
    // i + 2 above 6 and 2i below 16: i from 5 to 7.
    {{},
     "var i, k; k = 0; for (i = 0; i < 10; i += 1) if (fp_weigh(i, 1) > 6 && fp_weigh(0, i) < 16) k += 1; r = k;",
     "r real 3"},
    {{}, "var i; i = 0; while (fp_weigh(i, i) < 40) i += 1; r = i; s = fp_weigh();", "r real 14; s real 0"},
    {{},
     "var i, k; k = 0; for (i = 0; i < 5; i += 1) k += fp_sqrt(i * i * 4); r = k; s = fp_sqrt(2.25);",
     "r real 20; s real 1.5"},
    // The squares 1, 4, 9 and 16.
    {{}, "var i, k; k = 0; for (i = 1; i <= 16; i += 1) if (fp_sqrt(i) mod 1 == 0) k += 1; r = k;", "r real 4"},
    {{}, "p = 0; repeat (4) p = fp_sqrt(p + 2) * fp_weigh(1); r = p > 1.99 && p < 2;", "r real 1"},
    // A call's value compared with the counter, stepped by a constant, and
    // dropped.
    {{},
     "var i, k; k = 0; for (i = 0; i < fp_weigh(2, 1); i += 1) k += 1; r = k; s = fp_weigh(3, 3) - 1;"
     " t = fp_weigh(2) * 4;",
     "r real 4; s real 8; t real 8"},
    {{}, "var i; for (i = 0; i < 3; i += 1) fp_weigh(i, 2); r = i;", "r real 3"},
    // A string joined before and after a call's string.
    {{},
     "var i, k; for (i = 0; i < 3; i += 1) { k = '<' + vmt_text(i); t = vmt_text(i * 2) + '>'; } r = k;",
     "r string <t2; s real -1; t string t4>"},
    // The calls that give no real go the general way: the fast path takes
    // reals only.
    {{},
     "var i, k; k = 0; for (i = 0; i < 4; i += 1) { if (i == 2) k += fp_weigh('s', i); else k += fp_weigh(i); }"
     " r = k;",
     "r real 1008"},
};

TEST_F(FusedRunsProgramsTest, BuiltinCallsGiveWhatThePlainLoopGives) { ExpectTable(kBuiltinCalls); }

// Scripts of 0 to 16 arguments, recursive ones, and calls in loops and in
// conditions.
const char *const kWeigh16 =
    "return argument0 + argument1 * 2 + argument2 * 3 + argument3 * 4 + argument4 * 5 + argument5 * 6 + argument6 * 7"
    " + argument7 * 8 + argument8 * 9 + argument9 * 10 + argument10 * 11 + argument11 * 12 + argument12 * 13"
    " + argument13 * 14 + argument14 * 15 + argument15 * 16;";
const ProgramCase kScriptCalls[] = {
    {{{"fp_none", "return 7;"}}, "r = fp_none() * 2; s = fp_none() - fp_none();", "r real 14; s real 0"},
    // 0 + 1 + 4 + 9 + 16.
    {{{"fp_one", "return argument0 * argument0;"}},
     "var i, k; k = 0; for (i = 0; i < 5; i += 1) k += fp_one(i); r = k;",
     "r real 30"},
    {{{"fp_two", "return argument0 - argument1;"}},
     "r = fp_two(10, 3); s = fp_two(fp_two(1, 2), fp_two(3, 5));",
     "r real 7; s real 1"},
    {{{"fp_three", "return argument0 * 100 + argument1 * 10 + argument2;"}},
     "r = fp_three(1, 2, 3); s = 0; for (w = 0; w < 3; w += 1) s += fp_three(w, w, w);",
     "r real 123; s real 333"},
    {{{"fp_five", "return (argument0 + argument1) * (argument2 - argument3) / argument4;"}},
     "r = fp_five(1, 2, 10, 4, 3); s = fp_five(0.5, 0.5, 1, 0, 4);",
     "r real 6; s real 0.25"},
    // The bits 10110010.
    {{{"fp_bits",
       "var k; k = argument0; k = k * 2 + argument1; k = k * 2 + argument2; k = k * 2 + argument3;"
       " k = k * 2 + argument4; k = k * 2 + argument5; k = k * 2 + argument6; k = k * 2 + argument7; return k;"}},
     "r = fp_bits(1, 0, 1, 1, 0, 0, 1, 0); s = fp_bits(0, 0, 0, 0, 0, 0, 0, 1);",
     "r real 178; s real 1"},
    // The sum of i (i + 1) for i from 0 to 15 is 1240 + 120.
    {{{"fp_w16", kWeigh16}},
     "r = fp_w16(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);"
     " s = fp_w16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);",
     "r real 136; s real 1360"},
    {{{"fp_w16", kWeigh16}},
     "var i, k; k = 0; for (i = 0; i < 3; i += 1) k += fp_w16(i, i, i, i, i, i, i, i, i, i, i, i, i, i, i, i); r = k;",
     "r real 408"},
    // A script returning its argument at once below 2.
    {{{"fp_fib", "if (argument0 < 2) return argument0;\nreturn fp_fib(argument0 - 1) + fp_fib(argument0 - 2);"}},
     "r = fp_fib(12); s = fp_fib(1);",
     "r real 144; s real 1"},
    // Recursion of one argument, of two, and of two scripts calling each
    // other.
    {{{"fp_fact", "if (argument0 <= 1) return 1;\nreturn argument0 * fp_fact(argument0 - 1);"}},
     "r = fp_fact(10); s = fp_fact(1) + fp_fact(0);",
     "r real 3628800; s real 2"},
    {{{"fp_ack", "if (argument0 == 0) return argument1 + 1;\nif (argument1 == 0) return fp_ack(argument0 - 1, 1);\n"
                 "return fp_ack(argument0 - 1, fp_ack(argument0, argument1 - 1));"}},
     "r = fp_ack(2, 3); s = fp_ack(1, 5);",
     "r real 9; s real 7"},
    {{{"fp_even", "if (argument0 == 0) return 1;\nreturn fp_odd(argument0 - 1);"},
      {"fp_odd", "if (argument0 == 0) return 0;\nreturn fp_even(argument0 - 1);"}},
     "r = fp_even(10); s = fp_odd(7); t = fp_even(7);",
     "r real 1; s real 1; t real 0"},
    // fact(i) is a multiple of 3 from i = 3 on.
    {{{"fp_fact", "if (argument0 <= 1) return 1;\nreturn argument0 * fp_fact(argument0 - 1);"}},
     "var i, k; k = 0; for (i = 0; i < 12; i += 1) if (fp_fact(i) mod 3 == 0) k += 1; r = k;",
     "r real 9"},
    {{{"fp_sumto", "var i, k; k = 0; for (i = 1; i <= argument0; i += 1) k += i; return k;"}},
     "r = 0; for (w = 0; w < 5; w += 1) r += fp_sumto(w * 10);",
     "r real 1550"},
    {{{"fp_sumto", "var i, k; k = 0; for (i = 1; i <= argument0; i += 1) k += i; return k;"}},
     "var i; i = 0; while (fp_sumto(i) < 100) i += 1; r = i;",
     "r real 14"},
    // A script adding a variable to self and storing one that the caller's
    // loop reads: k gets p = 0, 0, 2, 4 and 1 a call.
    {{{"fp_mk", "newvar_a = argument0; p = argument0 * 2; return 1;"}},
     "var i, k; k = 0; p = 0; for (i = 0; i < 4; i += 1) { k += p; k += fp_mk(i); } r = k; s = p;",
     "r real 10; s real 6"},
    {{{"fp_item", "a[argument0] = argument0 * 3; return 0;"}},
     "var i, k; k = 0; a[0] = 0; for (i = 0; i < 4; i += 1) { fp_item(i); k += a[i]; } r = k;",
     "r real 18"},
    // A guard handing back an array, a string and undefined as they came.
    {{{"fp_gd", "if (argument0 <= 0) return argument1;\nreturn fp_gd(argument0 - 1, argument1);"}},
     "var k; k[0] = 3; r = fp_gd(3, k); s = r[0]; t = fp_gd(2, 'q'); u = fp_gd(1, vmt_undefined()) == 0;",
     "r array; s real 3; t string q; u real 0"},
    // A script stepping self's built-in variable.
    {{{"fp_bump", "x += argument0; return x;"}},
     "x = 5; r = fp_bump(2) + fp_bump(3); s = x;",
     "r real 17; s real 10"},
    {{{"fp_wrap", "return argument1 + argument0 + argument1;"}},
     "var i, k; k = 'o'; for (i = 0; i < 3; i += 1) k = fp_wrap(k, '|'); r = k;",
     "r string |||o|||"},
    {{{"fp_pass", "return fp_weigh(argument0, argument1, argument2);"}},
     "r = fp_pass(1, 2, 3) + fp_pass(1, 0, 0);",
     "r real 15"},
};

TEST_F(FusedRunsProgramsTest, ScriptCallsGiveWhatThePlainLoopGives) { ExpectTable(kScriptCalls); }

// With blocks over one instance and many, reading and writing their
// variables and built-in ones, and other's. Object 3's two instances are
// visited in the order of their list, object 4's three from the last.
const ProgramCase kWithBlocks[] = {
    {{},
     "with (4) v = x + 1;",
     "[100003] v real 31 x real 30 y real 0 p real -1; [100004] v real 41 x real 40 y real 0 p real -1; [100005] v "
     "real 51"},
    {{},
     "r = 0; with (3) { other.r += x; x += 5; } s = r;",
     "r real 30; s real 30; t real -1; u real -1; p real -1; q real -1; w real -1; n real -1; a real -1; locals in use "
     "0; report ; [100001] v real -1 x real 15 y real 0 p real -1; [100002] v real -1 x real 25"},
    // e, d, then c: each takes other's p before other's p grows.
    {{},
     "p = 0; with (4) { p = other.p; other.p += 1; v = p; }",
     "p real 3; q real -1; w real -1; n real -1; a real -1; locals in use 0; report ; [100001] v real -1 x real 10 y "
     "real 0 p real -1; [100002] v real -1 x real 20 y real 0 p real -1; [100003] v real 2 x real 30 y real 0 p real "
     "2; [100004] v real 1 x real 40 y real 0 p real 1; [100005] v real 0 x real 50 y real 0 p real 0"},
    {{}, "r = 0; with (all) other.r += x; s = r;", "r real 150; s real 150"},
    {{},
     "with (3) with (4) v += other.x;",
     "[100003] v real 29 x real 30 y real 0 p real -1; [100004] v real 29 x real 40 y real 0 p real -1; [100005] v "
     "real 29"},
    {{},
     "var i; for (i = 0; i < 3; i += 1) with (4) { x += i; y -= 1; }",
     "[100003] v real -1 x real 33 y real -3 p real -1; [100004] v real -1 x real 43 y real -3 p real -1; [100005] v "
     "real -1 x real 53 y real -3"},
    {{},
     "var o; o = 100002; with (o) v = 'b' + 'x'; with (100001) { v = other.id; y = x * 2; }",
     "[100001] v real 100000 x real 10 y real 20 p real -1; [100002] v string bx"},
    {{}, "r = 1; with (noone) r = 2; with (9) r = 3; with (999999) r = 4; s = r;", "r real 1; s real 1"},
    {{},
     "with (4) { if (x == 40) break; v = 1; }",
     "[100003] v real -1 x real 30 y real 0 p real -1; [100004] v real -1 x real 40 y real 0 p real -1; [100005] v "
     "real 1"},
    // Each pass: a and b step x, then c, d and e add them (32, 34, 36).
    {{},
     "var i; for (i = 0; i < 3; i += 1) { with (3) { x += 1; y = x; with (4) { x += other.x; } } }",
     "[100001] v real -1 x real 13 y real 13 p real -1; [100002] v real -1 x real 23 y real 23 p real -1; [100003] v "
     "real -1 x real 132 y real 0 p real -1; [100004] v real -1 x real 142 y real 0 p real -1; [100005] v real -1 x "
     "real 152"},
    // Other of the outermost code is self.
    {{},
     "var i; x = 0; for (i = 0; i < 3; i += 1) { x += 1; with (self) x += 2; with (other) x += 3; } r = x;",
     "r real 18"},
    // The locals of the code running the with block are its body's.
    {{}, "var i, k; k = 0; for (i = 0; i < 10; i += 1) with (3) k += x; r = k;", "r real 300"},
    {{},
     "with (3) { if (x == 10) v = 'a'; else v = x; v += v; }",
     "[100001] v string aa x real 10 y real 0 p real -1; [100002] v real 40"},
    {{{"fp_spread", "with (4) v = argument0 * x;\nreturn argument0;"}},
     "var i; for (i = 1; i <= 3; i += 1) r = fp_spread(i);",
     "r real 3; s real -1; t real -1; u real -1; p real -1; q real -1; w real -1; n real -1; a real -1; locals in use "
     "0; report ; [100001] v real -1 x real 10 y real 0 p real -1; [100002] v real -1 x real 20 y real 0 p real -1; "
     "[100003] v real 90 x real 30 y real 0 p real -1; [100004] v real 120 x real 40 y real 0 p real -1; [100005] v "
     "real 150"},
    {{},
     "var i; for (i = 0; i < 4; i += 1) with (100003 + i mod 3) x += 100;",
     "[100003] v real -1 x real 230 y real 0 p real -1; [100004] v real -1 x real 140 y real 0 p real -1; [100005] v "
     "real -1 x real 150"},
};

TEST_F(FusedRunsProgramsTest, WithBlocksGiveWhatThePlainLoopGives) { ExpectTable(kWithBlocks); }

// Built-in variables of self and of other read by runs of the general form,
// in with bodies and outside them; their stores stay the plain pop's.
const ProgramCase kBuiltinReads[] = {
    {{},
     "with (3) { if (x >= 15) y = x - 15; else y = -x; }",
     "[100001] v real -1 x real 10 y real -10 p real -1; [100002] v real -1 x real 20 y real 5"},
    // 30 90 71 15, 40 20 61 85, 50 50 51 55.
    {{},
     "var i; for (i = 0; i < 3; i += 1) with (4) x = (x * 3 + i) mod 100;",
     "[100003] v real -1 x real 15 y real 0 p real -1; [100004] v real -1 x real 85 y real 0 p real -1; [100005] v "
     "real -1 x real 55"},
    // 100003, 100004 and 100005 leave 1, 2 and 0.
    {{},
     "with (4) v = id mod 3 + x;",
     "[100003] v real 31 x real 30 y real 0 p real -1; [100004] v real 42 x real 40 y real 0 p real -1; [100005] v "
     "real 50"},
    // 12 - i for i from 0 to 4.
    {{}, "var i, k; k = 0; x = 3; y = 4; for (i = 0; i < 5; i += 1) k += x * y - i; r = k;", "r real 50"},
    // Other is self, at x 7.
    {{},
     "x = 7; with (4) v = other.x * 2 + x;",
     "[100003] v real 44 x real 30 y real 0 p real -1; [100004] v real 54 x real 40 y real 0 p real -1; [100005] v "
     "real 64"},
    // Stores of x and y of self and of other (other.y takes 10 and 20), and
    // of values that are no reals (a 64-bit integer, a string), which the
    // two take as 0.
    {{},
     "x = 4; y = x + 1; with (3) { other.y += x; x = other.x * 2; } r = y; s = x;"
     " with (100003) x = vmt_int64(9); with (100004) y = 'a';",
     "r real 35; s real 4; t real -1; u real -1; p real -1; q real -1; w real -1; n real -1; a real -1; locals in "
     "use 0; report ; [100001] v real -1 x real 8 y real 0 p real -1; [100002] v real -1 x real 8 y real 0 p real "
     "-1; [100003] v real -1 x real 0 y real 0 p real -1; [100004] v real -1 x real 40 y real 0"},
    // A store into a built-in that takes none: the pop's error after the
    // run that made the value.
    {{},
     "var k; k = 2; r = k; instance_count = k * 3 + x; s = k;",
     "r real 2; s real -1",
     "Variable set failed instance_count - read only variable?"},
};

TEST_F(FusedRunsProgramsTest, BuiltInsReadByRunsGiveWhatThePlainLoopGives) {
  ExpectTable(kBuiltinReads);
  // Each but the last reads a built-in inside a run.
  for (size_t n = 0; n + 1 < std::size(kBuiltinReads); ++n) {
    SCOPED_TRACE(kBuiltinReads[n].program);
    CCode *unit = CompileProgram(kBuiltinReads[n]);
    ASSERT_NE(unit, nullptr) << ErrorText();
    Outcome(unit, false);
    const VMFusedCode *fused = VM_FusedCode(unit->GetVMBuffer());
    ASSERT_NE(fused, nullptr);
    int reads = 0;
    for (int r = 0; r < fused->runCount; ++r) reads += VMF_ReadsBuiltins(fused->runs[r]);
    EXPECT_GT(reads, 0);
  }
}

// Values that change kind in the middle of a loop: reals becoming strings,
// arrays, undefined and integers, and back.
const ProgramCase kKindChanges[] = {
    {{},
     "p = 0; for (w = 0; w < 6; w += 1) { if (w == 3) p = 'x'; if (w < 3) p += w; else p += 'y'; } r = p;",
     "r string xyyy"},
    {{},
     "var i, k; k = 1; for (i = 0; i < 5; i += 1) { if (i == 2) k[0] = 7; else if (i > 2) k[i] = i; else k += 1; }"
     " r = k[0] + k[4]; s = k[3];",
     "r real 11; s real 3"},
    // Undefined equals nothing but undefined.
    {{},
     "var i, k, c; c = 0; for (i = 0; i < 4; i += 1) { if (i == 2) k = vmt_undefined(); else k = i;"
     " if (k == 0) c += 10; if (k != 1) c += 1; } r = c;",
     "r real 13"},
    // A local holding one string or another tested against a string.
    {{},
     "var i, k, c; c = 0; for (i = 0; i < 6; i += 1) { if (i mod 2) k = 'odd'; else k = 'even';"
     " if (k == 'odd') c += 1; if (k != 'even') c += 10; } r = c; s = (k == 'odd');",
     "r real 33; s real 1"},
    // A 32-bit integer times 2 plus a real is a real.
    {{},
     "var i, k; k = vmt_int32(5); for (i = 0; i < 3; i += 1) k = k * 2 + i; r = k; s = k + 0.5;",
     "r real 44; s real 44.5"},
    {{},
     "var i, k; k = 0; for (i = 0; i < 4; i += 1) { if (i == 2) k = vmt_int64(1000000000000); k += 1; } r = k;",
     "r kind 3 1000000000002"},
    {{}, "for (w = 0; w < 4; w += 1) { if (w == 2) p = 0; p[w] = w; } r = p[3] + p[2];", "r real 5"},
    {{},
     "var i, k, m; m = 0; for (i = 0; i < 6; i += 1) { if (i mod 2 == 0) k = i; else k = 'ab';"
     " if (i mod 2 == 0) m += k * 2; else m += 1; } r = m;",
     "r real 15"},
    {{},
     "var i, k; k[0] = 3; for (i = 0; i < 3; i += 1) { if (i == 1) k = 10; else if (i == 2) k += 5; } r = k;",
     "r real 15"},
    {{},
     "for (w = 0; w < 5; w += 1) { if (w mod 2) q = w * 'a'; else q = w; s = q; } r = q + 1;",
     "r real 5; s real 4"},
    // Self's variable made an array, then a string, while a loop of locals
    // reads it.
    {{},
     "var i, k; k = 0; q = 1; for (i = 0; i < 4; i += 1) { if (i == 1) q[1] = 2; if (i == 3) q = 'z';"
     " if (i < 3) k += i; } r = k; s = q;",
     "r real 3; s string z"},
};

TEST_F(FusedRunsProgramsTest, ValuesChangingKindInLoopsGiveWhatThePlainLoopGives) { ExpectTable(kKindChanges); }

// switch statements: each case's test of the value kept on the stack.
const ProgramCase kSwitches[] = {
    // i mod 4 is 0 and 1 six times, 2 and 3 twice each.
    {{},
     "var i, c; c = 0; for (i = 0; i < 10; i += 1) { switch (i mod 4) { case 0: case 1: c += 1; break;"
     " case 2: c += 100; break; default: c += 1000; } } r = c;",
     "r real 2206"},
    // Cases pushed as push.e, push.i and push.d, compared within the epsilon
    // (0.1 * 1 + 0.2 is the case 0.3).
    {{},
     "var i, c; c = 0; for (i = 0; i < 4; i += 1) { switch (0.1 * i + 0.2) { case 0.3: c += 1; break;"
     " case 0.2: c += 10; break; case -3: c += 5; break; case 40000: c += 7; break; default: c += 100; } } r = c;",
     "r real 211"},
    {{},
     "var i, k, c; c = 0; for (i = 0; i < 6; i += 1) { if (i mod 3 == 0) k = 'idle'; else if (i mod 3 == 1)"
     " k = 'walk'; else k = 'jump'; switch (k) { case 'idle': c += 1; break; case 'walk': c += 10; break;"
     " default: c += 100; } } r = c; s = k;",
     "r real 222; s string jump"},
    // A state machine over an array (each state two steps on after five),
    // and a switch in a with body.
    {{},
     "var i, e, st; for (e = 0; e < 4; e += 1) st[e] = e mod 3; for (i = 0; i < 5; i += 1) for (e = 0; e < 4; e += 1)"
     " switch (st[e]) { case 0: st[e] = 1; break; case 1: st[e] = 2; break; default: st[e] = 0; }"
     " r = st[0] * 100 + st[1] * 10 + st[3]; c = 0; with (3) switch (x) { case 10: other.c += 1; break;"
     " case 20: other.c += 2; break; } s = c;",
     "r real 202; s real 3"},
    // A nested switch, and a case that is no constant.
    {{},
     "var i, j, k, c; c = 0; k = 2; for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) switch (i) {"
     " case 0: switch (j) { case k: c += 1; break; default: c += 10; } break; case 1: c += 100; break; } r = c;",
     "r real 321"},
    // Values no case test takes: undefined, a 64-bit integer, a string
    // against number cases.
    {{},
     "var i, k, c; c = 0; for (i = 0; i < 4; i += 1) { if (i == 1) k = vmt_undefined(); else if (i == 2)"
     " k = vmt_int64(2); else k = i; switch (k) { case 0: c += 1; break; case 2: c += 10; break;"
     " case 3: c += 100; break; default: c += 1000; } } r = c;",
     "r real 1111"},
    // A number against a string case is an error. (A string switched on
    // would be left on the stack by the error, and the machine does not give
    // back the items of stopped code: see kLoopErrors.)
    {{},
     "var i, c; c = 0; for (i = 0; i < 5; i += 1) {\n switch (i) { case 0: c += 1; break; case 1: case 2: c += 10;"
     " break; case 'b': c += 100; break; }\n r = c; }",
     "r real 21",
     "DoSet :: Invalid comparison type"},
};

TEST_F(FusedRunsProgramsTest, SwitchesGiveWhatThePlainLoopGives) { ExpectTable(kSwitches); }

// Errors raised inside loops: the same report, after the same stores.
const ProgramCase kLoopErrors[] = {
    // 2 + 2.5 + 3.33... + 5 + 10 before i is 0.
    {{},
     "var i, k;\nk = 0;\nfor (i = 5; i > -5; i -= 1) {\n  k += 10 / i;\n  r = k;\n}",
     "r real 22.8333",
     "DoDiv :: Divide by zero"},
    {{},
     "for (w = 0; w < 5; w += 1) a[w] = w;\np = 0;\nfor (w = 0; w <= 5; w += 1)\n  p += a[w];",
     "p real 10; q real -1; w real 5",
     "out of range"},
    // The item is read on its own: with t += k[i], the copy of t pushed
    // before the item is still on the stack when the error stops the code,
    // and the machine does not give back the items of a stopped run.
    {{},
     "var k, i, t;\nk[0] = 'a';\nk[1] = 'b';\nt = '';\nfor (i = 0; i < 3; i += 1) {\n  s = k[i];\n  t += s;\n  s = t;\n}",
     "s string ab; t real -1",
     "out of range"},
    {{},
     "var i, k;\nk = 0;\nfor (i = 0; i < 4; i += 1) {\n  if (i == 2) k = vmt_undefined();\n  r = k + 1;\n}",
     "r real 1; s",
     "undefined value"},
    {{},
     "p = 0;\nfor (w = 0; w < 3; w += 1) {\n  if (w == 1) p = 'a';\n  if (p < 5) r = w;\n}",
     "r real 0; s",
     "DoSet :: Invalid comparison type"},
    // sqrt of 9, 2, 1 and 0, then of -7.
    {{},
     "var i;\nfor (i = 2; i > -3; i -= 1)\n  r = fp_sqrt(i * i * i + 1);",
     "r real 0; s",
     "fp_sqrt :: negative -7"},
    {{{"fp_inv", "return 1 / argument0;"}},
     "for (w = 3; w > -1; w -= 1)\n  r = fp_inv(w) * 6;",
     "r real 6; s real -1",
     "DoDiv :: Divide by zero"},
    {{},
     "var i;\np = vmt_int32(7);\nfor (i = 2; i >= 0; i -= 1)\n  r = p mod vmt_int32(i);",
     "r kind 4 0",
     "DoMod :: Divide by zero"},
    // e, then d divides by zero; c is not reached.
    {{},
     "with (4)\n  v = 100 / (x - 40);",
     "[100003] v real -1 x real 30 y real 0 p real -1; [100004] v real -1 x real 40 y real 0 p real -1; [100005] v "
     "real 10",
     "DoDiv :: Divide by zero"},
    {{},
     "p = 'x';\nfor (w = 0; w < 3; w += 1) {\n  r = w;\n  q = p * w;\n}",
     "r real 0; s",
     "DoMul :: Execution Error"},
    {{},
     "var i, k;\nk = 'ab';\nfor (i = 0; i < 2; i += 1) {\n  r = i;\n  k -= 'b';\n}",
     "r real 0; s",
     "DoSub :: Execution Engine - Cannot operate on string type"},
    // A divisor at the epsilon divides (3 and 2 times 5e-11); one below it
    // counts as zero.
    {{},
     "var i, k;\nk = 0;\nfor (i = 3; i >= 0; i -= 1) {\n  k += 1 / (i * 0.00000000005);\n  r = k;\n}",
     "r real 16666666666.6",
     "DoDiv :: Divide by zero"},
    // The last column of a row is 31999.
    {{},
     "for (w = 31990; w < 32001; w += 5)\n  a[w] = w;\nr = a[31995];",
     "w real 32000; n real -1; a array",
     "Array index must be < 32000"},
    {{},
     "var i, k;\nfor (i = 2; i >= -1; i -= 1) {\n  k[i, 0] = i;\n  r = i;\n}",
     "r real 0; s",
     "Array index must be +'ve"},
    {{},
     "var i, k;\nk = 0;\nfor (i = 0; i < 3; i += 1) {\n  if (i == 1) k[0] = 1;\n  r = k + i;\n}",
     "r real 0; s",
     "illegal array use"},
};

TEST_F(FusedRunsProgramsTest, ErrorsInsideLoopsGiveWhatThePlainLoopGives) { ExpectTable(kLoopErrors); }

// The operations on 32-bit integers that are not constants: compiled code
// makes such integers only for the operators and loops the runs do not
// take (bitwise operators, repeat's counter), so they are assembled here.
// p holds 17.9 and q 5; each program leaves a whole value, stored into r,
// and its run has the micro-operation named.
struct IntegerCase {
  const char *name;
  void (*emit)(vmtest::Asm &a, int p, int q, int k);
  uint8_t micro;
  double want; // r after the run
};

const IntegerCase kIntegerRuns[] = {
    // int(p) - int(q)
    {"sub.i.i",
     [](vmtest::Asm &a, int p, int q, int) {
       a.PushVar(-1, p).Op("conv", VMT_V, VMT_I).PushVar(-1, q).Op("conv", VMT_V, VMT_I).Op("sub", VMT_I, VMT_I);
       a.ToValue(VMT_I);
     },
     VMF_SUB_I, 12},
    // int(p) > int(q)
    {"sgt.i.i",
     [](vmtest::Asm &a, int p, int q, int) {
       a.PushVar(-1, p).Op("conv", VMT_V, VMT_I).PushVar(-1, q).Op("conv", VMT_V, VMT_I).Op("sgt", VMT_I, VMT_I);
       a.ToValue(VMT_B);
     },
     VMF_CMP_I, 1},
    // int(p) * 0.5
    {"mul.d.i",
     [](vmtest::Asm &a, int p, int, int) {
       a.PushVar(-1, p).Op("conv", VMT_V, VMT_I).PushD(0.5).Op("mul", VMT_D, VMT_I).ToValue(VMT_D);
     },
     VMF_I_TO_D, 8.5},
    // int(p) div int(q)
    {"rem.i.i",
     [](vmtest::Asm &a, int p, int q, int) {
       a.PushVar(-1, p).Op("conv", VMT_V, VMT_I).PushVar(-1, q).Op("conv", VMT_V, VMT_I).Op("rem", VMT_I, VMT_I);
       a.ToValue(VMT_I);
     },
     VMF_REM_I, 3},
    // p div int(q)
    {"rem.i.v",
     [](vmtest::Asm &a, int p, int q, int) {
       a.PushVar(-1, p).PushVar(-1, q).Op("conv", VMT_V, VMT_I).Op("rem", VMT_I, VMT_V);
     },
     VMF_REMI_D, 3},
    // k[int(q) - 1], k holding 10 times each index
    {"check index",
     [](vmtest::Asm &a, int, int q, int k) {
       a.PushVar(-1, q).Op("conv", VMT_V, VMT_I).PushE(1).Op("sub", VMT_I, VMT_I).Word(VM_CHECK_INDEX);
       a.PushVarIndexed(k, true, -1);
     },
     VMF_CHECK_INDEX, 40},
};

TEST_F(FusedRunsProgramsTest, AssembledIntegerRunsGiveWhatThePlainLoopGives) {
  const int p = VariableIdFromName("p"), q = VariableIdFromName("q"), k = VariableIdFromName("k"),
            r = VariableIdFromName("r");
  for (int i = 0; i < 6; ++i) {
    const ScriptValue item = MakeReal(10.0 * i);
    Variable_SetValue(instance.get(), k, i, &item);
  }
  for (const IntegerCase &c : kIntegerRuns) {
    SCOPED_TRACE(c.name);
    vmtest::Asm a;
    c.emit(a, p, q, k);
    a.PopVar(-1, r, VMT_V).PushVar(-1, r);
    std::unique_ptr<VMBuffer> code(a.Build());
    std::string seen[3];
    for (int n = 0; n < 3; ++n) {
      const ScriptValue pv = MakeReal(17.9), qv = MakeReal(5), rv = MakeReal(-1);
      Variable_SetValue(instance.get(), p, ARRAY_NO_INDEX, &pv);
      Variable_SetValue(instance.get(), q, ARRAY_NO_INDEX, &qv);
      Variable_SetValue(instance.get(), r, ARRAY_NO_INDEX, &rv);
      g_DebuggerActive = n == 0;
      g_VMStep.mode = -1;
      const ScriptValue result = vmtest::RunCode(code.get(), MakeReal(0), instance.get(), instance.get());
      g_DebuggerActive = false;
      seen[n] = qftest::DescribeValue(result) + VariablesText(std::vector<const char *>{"r"});
      EXPECT_EQ(ValueToReal(result), c.want);
    }
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(seen[2], seen[0]);
    const VMFusedCode *fused = VM_FusedCode(code.get());
    ASSERT_NE(fused, nullptr);
    int found = 0;
    for (int n = 0; n < fused->runCount; ++n)
      for (int m = 0; m < fused->runs[n].microCount; ++m) found += fused->runs[n].micro[m].code == c.micro;
    EXPECT_GT(found, 0);
  }
}

// The forms the tables above reach, over the code of every program and
// script: every shape of run, every micro-operation but those of integers
// that are not constants (assembled above), every step of a chain, every
// use of a built-in's value, a script worked out without a frame and one
// starting with a guard. A machine that stops making one of them for these
// programs leaves a table testing less than it says.
TEST_F(FusedRunsProgramsTest, TheTablesReachEveryFastForm) {
  const std::pair<const ProgramCase *, size_t> tables[] = {
      {kOperators, std::size(kOperators)},       {kVariables, std::size(kVariables)},
      {kBuiltinCalls, std::size(kBuiltinCalls)}, {kScriptCalls, std::size(kScriptCalls)},
      {kWithBlocks, std::size(kWithBlocks)},     {kKindChanges, std::size(kKindChanges)},
      {kLoopErrors, std::size(kLoopErrors)},     {kSwitches, std::size(kSwitches)},
  };
  for (const auto &table : tables) {
    for (size_t n = 0; n < table.second; ++n) {
      CCode *unit = CompileProgram(table.first[n]);
      ASSERT_NE(unit, nullptr) << ErrorText();
      Outcome(unit, false);
    }
  }
  std::set<int> shapes, micros, steps, afters;
  int leaves = 0, guards = 0;
  for (CCode *unit : units) {
    const VMFusedCode *fused = unit->GetVMBuffer() ? VM_FusedCode(unit->GetVMBuffer()) : nullptr;
    if (fused == nullptr) continue;
    leaves += fused->leaf != nullptr;
    guards += fused->guard != nullptr;
    for (int n = 0; n < fused->runCount; ++n) {
      const VMFuseRun &run = fused->runs[n];
      shapes.insert(run.shape);
      if (run.shape == VMF_SHAPE_BUILTIN_CALL) afters.insert(run.builtinAfter);
      for (int m = 0; m < run.microCount; ++m) micros.insert(run.micro[m].code);
      for (int m = 0; m < run.stepCount; ++m) steps.insert(run.steps[m].code);
    }
  }
  for (int shape = 0; shape < VMF_SHAPE_COUNT; ++shape) {
    if (shape == VMF_SHAPE_CMP_VK) continue; // always made one of its six
    EXPECT_EQ(shapes.count(shape), 1u) << "shape " << shape;
  }
  const std::set<int> integers = {VMF_SUB_I, VMF_CMP_I, VMF_I_TO_D, VMF_CHECK_INDEX, VMF_REM_I, VMF_REMI_D};
  for (int micro = 0; micro < VMF_END_OPS; ++micro) {
    if (integers.count(micro) != 0) continue;
    EXPECT_EQ(micros.count(micro), 1u) << "micro-operation " << micro;
  }
  for (int step = 0; step <= VMF_STEP_MODK; ++step) EXPECT_EQ(steps.count(step), 1u) << "step " << step;
  for (int after = VMF_AFTER_NONE; after <= VMF_AFTER_APPEND; ++after)
    EXPECT_EQ(afters.count(after), 1u) << "after " << after;
  EXPECT_GT(leaves, 0);
  EXPECT_GT(guards, 0);
}

} // namespace
} // namespace fusedprograms
