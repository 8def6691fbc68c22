// mod, div and the comparisons at their edges (signs, zero and near-zero
// divisors, fractions, large whole numbers, NaN, infinity, the epsilon) in
// both engines. The operands are variables, so that the compiler folds
// nothing and the engines compute every case; the bytecode machine gives
// the same with its runs of number instructions and instruction by
// instruction (as with the debugger attached). Where the engines differ by
// design (the tree interpreter's remainder goes through a truncated
// quotient, its comparisons of NaN and infinity are its own) each has its
// own outcome.
#include "compiler_fixture.h"

#include "Files/Code/Code_Operator.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

const char *const kNames[] = {"r"};

class OperatorEdgesTest : public qftest::CompilerTest {
protected:
  void TearDown() override {
    g_DebuggerActive = false;
    CompilerTest::TearDown();
  }

  // What a run gives: "r <value>", or the line of its error report that
  // holds one of the engines' division errors.
  std::string Outcome(const std::string &text, bool useVM, bool plain) {
    CCode *unit = Compile(text, false, useVM);
    if (unit == nullptr) return "compile error " + ErrorText();
    PresetVariables(kNames);
    const bool headless = g_HeadlessRun, dialogs = g_ErrorDialogsEnabled;
    g_IsLaunchedGame = true;
    g_HeadlessRun = true;
    g_ErrorDialogsEnabled = false;
    g_DebuggerActive = plain;
    g_VMStep.mode = -1;
    ScriptValue result = MakeReal(0);
    ::testing::internal::CaptureStdout();
    const bool ran = Run(unit, &result, useVM);
    // The machine reports on the console, the interpreter in the error text.
    std::string report = ::testing::internal::GetCapturedStdout();
    if (!ran) report += "\n" + ErrorText();
    FreeValue(result);
    g_DebuggerActive = false;
    g_IsLaunchedGame = false;
    RoomChangeCode = ROOM_CHANGE_NONE;
    StoppingByError = false;
    g_HeadlessRun = headless;
    g_ErrorDialogsEnabled = dialogs;
    for (const char *error : {"Divide by zero", "Modulo by 0.", "Division by 0."}) {
      const size_t at = report.find(error);
      if (at == std::string::npos) continue;
      const size_t start = report.rfind('\n', at);
      const size_t from = start == std::string::npos ? 0 : start + 1;
      return "error " + report.substr(from, report.find('\n', at) - from);
    }
    return VariablesText(kNames).substr(2); // "r <kind> <value>"
  }
};

// A real as QFL source that gives it exactly: the lexer reads long literals
// and fractions less precisely than a double holds them, so the value is
// built of three whole numbers of 18 bits and powers of two (products of
// whole numbers, or one over them), all exact.
std::string PowerOfTwo(int n) {
  std::string text = "1";
  for (; n >= 18; n -= 18) text += " * 262144";
  for (; n <= -18; n += 18) text += " / 262144";
  if (n > 0) text += " * " + std::to_string(1 << n);
  if (n < 0) text += " / " + std::to_string(1 << -n);
  return text;
}

std::string Source(double value) {
  if (value == 0) return "0";
  int exponent = 0;
  const double mantissa = std::frexp(std::fabs(value), &exponent); // |value| = mantissa * 2^exponent
  const auto bits = static_cast<uint64_t>(std::ldexp(mantissa, 54));
  return std::string(value < 0 ? "-" : "") + "((" + std::to_string(bits >> 36) + " * " + PowerOfTwo(36) + " + " +
         std::to_string((bits >> 18) & 0x3FFFF) + " * " + PowerOfTwo(18) + " + " + std::to_string(bits & 0x3FFFF) +
         ") * " + PowerOfTwo(exponent - 54) + ")";
}

struct EdgeCase {
  const char *text;
  const char *vm;
  const char *tree; // null: as on the machine
};

const EdgeCase kCases[] = {
    // The remainder keeps the sign of the left operand.
    {"p = 7; q = 3; r = p mod q;", "r real 1", nullptr},
    {"p = -7; q = 3; r = p mod q;", "r real -1", nullptr},
    {"p = 7; q = -3; r = p mod q;", "r real 1", nullptr},
    {"p = -7; q = -3; r = p mod q;", "r real -1", nullptr},
    {"p = -6; q = 3; r = p mod q;", "r real -0", "r real 0"},
    {"p = 0; q = -3; r = p mod q;", "r real 0", nullptr},
    {"p = 7.5; q = 2; r = p mod q;", "r real 1.5", nullptr},
    {"p = -7.5; q = 2; r = p mod q;", "r real -1.5", nullptr},
    {"p = 10; q = 3 / 4; r = p mod q;", "r real 0.25", nullptr},
    {"p = -7.25; r = p mod 3;", "r real -1.25", nullptr},
    {"q = 4; r = 7 mod q;", "r real 3", nullptr},
    {"var i, s; s = 0; for (i = -20; i < 20; i += 1) s += (i mod 7) * 2 - 1; r = s;", "r real -52", nullptr},
    {"var i, s; s = 0; for (i = 0; i < 20; i += 1) s += i mod -3; r = s;", "r real 19", nullptr},
    // Whole numbers at the edge of a double's exact integers, and past it.
    {"p = 8192 * 8192 * 8192 * 8192 * 2 - 1; q = 10; r = p mod q;", "r real 1", nullptr},
    {"p = 1 - 8192 * 8192 * 8192 * 8192 * 2; q = 10; r = p mod q;", "r real -1", nullptr},
    {"p = 8192 * 8192 * 8192 * 8192 * 2; q = 7; r = p mod q;", "r real 4", nullptr},
    {"p = 65536 * 65536; q = 3; r = p mod q;", "r real 1", nullptr},
    // Zero and near-zero divisors.
    {"p = 5; q = 0; r = p mod q;", "error DoMod :: Divide by zero", "error at position 25: Modulo by 0."},
    {"p = 5; r = p mod 0;", "error DoMod :: Divide by zero", "error at position 18: Modulo by 0."},
    {"p = 5; q = 1 / 100000000000; r = p mod q;", "error DoMod :: Divide by zero", "r real 3.0251515359030095e-16"},
    {"p = 5; q = 0.5; r = p div q;", "error DoRem :: Divide by zero", "error at position 27: Division by 0."},
    {"p = 5; q = 1 / 100000000000; r = p / q;", "error DoDiv :: Divide by zero", "r real 500000000000"},
    {"p = 5; q = 0; r = p / q;", "error DoDiv :: Divide by zero", "error at position 23: Division by 0."},
    // Integer division truncates toward zero.
    {"p = 7; q = 2; r = p div q;", "r real 3", nullptr},
    {"p = -7; q = 2; r = p div q;", "r real -3", nullptr},
    {"p = 7.9; q = -2.5; r = p div q;", "r real -3", nullptr},
    // Past 32 bits the quotient is exact in both engines.
    {"p = 65536 * 65536 * 256; q = 3; r = p div q;", "r real 366503875925", nullptr},
    {"p = 65536 * 65536 * 256; q = -7; r = p mod q;", "r real 2", nullptr},
    {"p = 3000000000; q = -1; r = p div q;", "r real -3000000000", nullptr},
    {"p = -2147483648; q = -1; r = p div q;", "r real 2147483648", nullptr},
    // NaN and infinity.
    {"p = 65536; repeat (7) p = p * p; p = p - p; q = 3; r = p mod q;", "r real -nan", nullptr},
    {"p = 65536; repeat (7) p = p * p; q = 3; r = p mod q;", "r real -nan", nullptr},
    {"p = 65536; repeat (7) p = p * p; q = p; p = 3; r = p mod q;", "r real 3", "r real -nan"},
    {"p = 65536; repeat (7) p = p * p; p = p - p; r = (p == p) + (p != p) * 2 + (p < 1) * 4 + (p >= 1) * 8;",
     "r real 0", "r real 9"},
    {"p = 65536; repeat (7) p = p * p; r = (p == p) + (p > 1) * 2 + (p < 1) * 4;", "r real 2", "r real 3"},
    // The epsilon of the comparisons.
    {"p = 1; q = p + 1 / 100000000000; r = (p == q) + (p < q) * 2 + (p <= q) * 4 + (q > p) * 8;", "r real 5",
     "r real 14"},
    {"p = 1; q = p + 1 / 1000000000; r = (p == q) + (p < q) * 2 + (p <= q) * 4 + (q > p) * 8;", "r real 14", nullptr},
    {"p = -0.5; q = 0.5; r = (p < q) + (p == -q) * 2 + (-p == q) * 4;", "r real 7", nullptr},
};

TEST_F(OperatorEdgesTest, BothEnginesGiveTheirResultsAtTheEdges) {
  for (const EdgeCase &c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Outcome(c.text, true, false), c.vm);
    EXPECT_EQ(Outcome(c.text, true, true), c.vm);
    EXPECT_EQ(Outcome(c.text, false, false), c.tree != nullptr ? c.tree : c.vm);
  }
}

// The machine's remainder of two reals is C's fmod, to the bit and the sign
// of a zero result, whichever way it is computed.
TEST_F(OperatorEdgesTest, MachineRemainderIsFmodOverSignsAndSizes) {
  const double lefts[] = {0,
                          1,
                          -1,
                          6,
                          -6,
                          7,
                          -7,
                          13.25,
                          -13.25,
                          1e15 + 3,
                          -(1e15 + 3),
                          9007199254740991.0,
                          9007199254740992.0,
                          123456789012345678.0};
  const double rights[] = {1, -1, 3, -3, 7, 0.5, -0.75, 1e15, 9007199254740991.0};
  for (double a : lefts) {
    for (double b : rights) {
      const std::string text = "p = " + Source(a) + "; q = " + Source(b) + "; r = p mod q;";
      SCOPED_TRACE(text);
      const double want = std::fmod(a, b);
      char expect[64];
      std::snprintf(expect, sizeof expect, "r real %.17g", want);
      EXPECT_EQ(Outcome(text, true, false), expect);
      EXPECT_EQ(Outcome(text, true, true), expect);
    }
  }
}

// The rounding of reals to integers (bit operators, array indices, repeat
// counts): the nearest integer, halves to even as lrint gives it, and the
// most negative integer for what no 32-bit integer holds.
TEST(OperatorRounding, NearestIntegerHalvesToEvenAndRefusesTheRest) {
  const double inRange[] = {
      0.0, -0.0, 0.5,          1.5,          2.5,           -0.5,          -1.5,  -2.5, 0.49999999999999994,
      3.7, -3.7, 2147483646.5, 2147483647.4, -2147483647.5, -2147483648.4, 1e-300};
  for (double value : inRange) {
    SCOPED_TRACE(value);
    EXPECT_EQ(Code_RoundToInt(value), static_cast<int32_t>(std::lrint(value)));
  }
  EXPECT_EQ(Code_RoundToInt(2.5), 2);
  EXPECT_EQ(Code_RoundToInt(-2.5), -2);
  EXPECT_EQ(Code_RoundToInt(-2147483648.4), INT32_MIN);
  const double outOfRange[] = {2147483647.5, 3e9, -2147483648.5, -3e9, INFINITY, -INFINITY, NAN};
  for (double value : outOfRange) {
    SCOPED_TRACE(value);
    EXPECT_EQ(Code_RoundToInt(value), INT32_MIN);
  }
}

// The tree interpreter's remainder: the left side less the divisor times the
// quotient truncated to 32 bits, to the bit; a quotient past them gives the
// exact remainder (fmod), never one larger than the divisor; a divisor of 0
// is refused.
TEST(OperatorRounding, TreeRemainderGoesThroughTheTruncatedQuotient) {
  const struct {
    double a, b, want;
  } cases[] = {{7, 3, 1},
               {-7, 3, -1},
               {7, -3, 1},
               {-7, -3, -1},
               {7.5, 2, 1.5},
               {0.3, 0.1, 0.3 - 2.0 * 0.1},
               {3e9, 1, 0.0},
               {1099511627776.0, 7, 2},
               {-1099511627776.0, 7, -2},
               {1099511627776.0, -7, 2},
               {1e300, 7, std::fmod(1e300, 7)},
               {-0.0, 3, -0.0},
               {-0.0, -3, 0.0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " mod " + std::to_string(c.b));
    double out = 12345;
    ASSERT_TRUE(Code_RealMod(c.a, c.b, &out));
    EXPECT_EQ(std::memcmp(&out, &c.want, sizeof out), 0) << out;
    double general = 0;
    ASSERT_TRUE(Code_RealOperation(TOKEN_MOD, c.a, c.b, &general));
    EXPECT_EQ(std::memcmp(&general, &out, sizeof out), 0);
  }
  double untouched = 5;
  EXPECT_FALSE(Code_RealMod(1, 0, &untouched));
  EXPECT_FALSE(Code_RealMod(1, -0.0, &untouched));
  EXPECT_EQ(untouched, 5);
}

} // namespace
