// Number built-ins: rounding, single-precision trigonometry with its snap,
// min/max/median rules, epsilon, and the shared conversion helpers.
#include "BuiltinsTest.h"

#include "Files/Base/Common.h"
#include "Files/Function/Function_Math.h"
#include "Files/Run/Run_Global.h"

#include <climits>
#include <cmath>

namespace bttest {
namespace {

// Checks the number built-ins by name against exact results, then their error reports, their
// treatment of ties, NaN and odd kinds, and the epsilon. The epsilon is the global MathEpsilon, so
// setting it through a built-in changes how ValuesEqual compares afterwards. The last two tests
// need no fixture and call the C++ conversion and text helpers directly.
class NumberBuiltins : public BuiltinsTest {};

TEST_F(NumberBuiltins, TableOfResults) {
  const double nan = std::nan("");
  // Halves round to the even neighbour (2.5 to 2, 3.5 to 4), and what does not fit an int32
  // becomes -2147483648. abs works in single precision, so 0.1 comes back as 0.10000000149011612.
  // arcsin narrows 1.00000001 to 1 before its range check. An even count makes median take the
  // upper middle value, 3 of 1 to 4. clamp applies the lower bound first: 5 with bounds 10 and 0
  // rises to 10, then drops to 0.
  const NumberCase cases[] = {
      {"round", {2.5}, 2},
      {"round", {3.5}, 4},
      {"round", {-2.5}, -2},
      {"round", {0.5}, 0},
      {"round", {1.5}, 2},
      {"round", {-0.5}, 0},
      {"round", {3e9}, -2147483648.0},
      {"round", {nan}, -2147483648.0},
      {"round", {-3e9}, -2147483648.0},
      {"abs", {-0.1}, 0.10000000149011612},
      {"abs", {-3}, 3},
      {"floor", {-1.5}, -2},
      {"ceil", {-1.5}, -1},
      {"ceil", {1.2}, 2},
      {"sign", {nan}, -1},
      {"sign", {-0.0}, 0},
      {"sign", {0.0}, 0},
      {"sign", {-7}, -1},
      {"sign", {0.001}, 1},
      {"frac", {-1.25}, -0.25},
      {"frac", {3.75}, 0.75},
      {"sqrt", {16}, 4},
      {"sqr", {-3}, 9},
      {"exp", {0}, 1},
      {"ln", {1}, 0},
      {"ln", {0}, -INFINITY},
      {"log2", {8}, 3},
      {"log10", {1000}, 3},
      {"sin", {3.141592653589793}, 0},
      {"dsin", {180}, 0},
      {"dcos", {90}, 0},
      {"dsin", {90}, 1},
      {"cos", {0}, 1},
      {"tan", {0}, 0},
      {"arcsin", {1.00000001}, static_cast<double>(std::asin(1.0f))},
      {"darctan2", {1, 1}, 45},
      {"darctan", {1}, 45},
      {"arctan2", {0, 1}, 0},
      {"darcsin", {1}, 90},
      {"darccos", {1}, 0},
      {"degtorad", {180}, 180 * 3.1415927410125732 / 180},
      {"radtodeg", {3.1415927410125732}, 180},
      {"power", {2, 10}, 1024},
      {"logn", {2, 8}, 3},
      {"logn", {10, 1000}, 2.9999999999999996},
      {"min", {2, 1, 1}, 1},
      {"max", {1, 3, 2}, 3},
      {"max", {}, 0},
      {"min3", {4, 2, 8}, 2},
      {"max3", {4, 2, 8}, 8},
      {"mean", {1, 2, 3, 4}, 2.5},
      {"mean", {}, 0},
      {"median", {1, 2, 3, 4}, 3},
      {"median", {5}, 5},
      {"median", {3, 1, 2}, 2},
      {"median", {3000000000.0, 1}, 2147483647},
      {"median", {}, 0},
      {"clamp", {5, 10, 0}, 0},
      {"clamp", {5, 0, 10}, 5},
      {"clamp", {-5, 0, 10}, 0},
      {"clamp", {15, 0, 10}, 10},
      {"lerp", {2, 4, 0.5}, 3},
      {"lerp", {2, 4}, 0},
      {"math_get_epsilon", {}, 1e-10},
  };
  for (const NumberCase &c : cases) {
    Val result = CallReals(c.name, c.args);
    // Whole results, such as those of round, must still carry the kind word of a plain real.
    EXPECT_EQ(result.v.kind, KIND_REAL) << c.name;
    // NaN is unequal to itself, so an expected NaN cannot go through EXPECT_EQ.
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(result.Real())) << c.name;
    else
      EXPECT_EQ(result.Real(), c.expected) << c.name << " of " << (c.args.empty() ? 0.0 : c.args[0]);
  }
  EXPECT_EQ(TakeConsole().find("ERROR"), std::string::npos);
}

TEST_F(NumberBuiltins, DomainErrorsAreReportedAndYieldZero) {
  // The degree forms report under the name of the radian function, so darcsin names arcsin(). NaN
  // is refused like a number out of range, and 1.01 stays above 1 after narrowing.
  const struct {
    const char *name;
    double arg;
    const char *message;
  } cases[] = {
      {"sqrt", -4, "Cannot apply sqrt to negative number."},
      {"sqrt", std::nan(""), "Cannot apply sqrt to negative number."},
      {"arcsin", 1.01, "Error in function arcsin()."},
      {"darcsin", -2, "Error in function arcsin()."},
      {"arccos", std::nan(""), "Error in function arccos()."},
      {"darccos", 2, "Error in function arccos()."},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Real(c.name, {R(c.arg)}), 0) << c.name;
    EXPECT_TRUE(Reported(c.message)) << c.name;
  }
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE); // none of them is fatal
}

TEST_F(NumberBuiltins, MinAndMaxRefuseEveryKindButPlainReals) {
  EXPECT_EQ(Real("min", {R(1), S("a")}), 0);
  EXPECT_TRUE(Reported("Error min(): illegal argument; strings not permitted"));
  // An int32 is refused with the same words as a string, and max3 reports as max().
  EXPECT_EQ(Real("max3", {R(1), I32(5), R(2)}), 0);
  EXPECT_TRUE(Reported("Error max(): illegal argument; strings not permitted"));
  Val marked = R(9);
  marked.v.kind = KIND_REAL | KIND_MARK_MAP;
  EXPECT_EQ(Real("max", {R(1), marked}), 0);
  EXPECT_TRUE(Reported("Error max(): illegal argument"));
}

TEST_F(NumberBuiltins, MinAndMaxKeepTheEarliestOnTiesAndNeverTakeNaNLater) {
  double nan = std::nan("");
  // Comparisons with NaN are false, so the NaN never replaces the 1, and 0.5 then does. In the max
  // below, NaN comes first and 5 cannot displace it.
  EXPECT_EQ(Real("min", {R(1), R(nan), R(0.5)}), 0.5);
  EXPECT_TRUE(std::isnan(Real("max", {R(nan), R(5)})));
  // -0 first, +0 later: the first is kept.
  EXPECT_TRUE(std::signbit(Real("min", {R(-0.0), R(0.0)})));
}

TEST_F(NumberBuiltins, NumberArgumentsReadThePayloadWhateverTheKind) {
  // An int32 payload read as a double: its bits, not its value, and no error.
  Val i = I32(3);
  double bits = i.v.real;
  EXPECT_EQ(Real("floor", {i}), std::floor(bits));
  EXPECT_EQ(TakeConsole().find("incorrect type"), std::string::npos);
}

TEST_F(NumberBuiltins, EpsilonChangesRealEqualityAndRefusesBadValues) {
  EXPECT_EQ(Real("math_set_epsilon", {R(0.5)}), 0);
  EXPECT_EQ(MathEpsilon, 0.5);
  // The two differ by 0.4, which is within the epsilon of 0.5, so they count as equal.
  Val a = R(1), b = R(1.4);
  EXPECT_TRUE(ValuesEqual(a.v, b.v));
  EXPECT_EQ(Real("math_get_epsilon"), 0.5);

  Call("math_set_epsilon", {S("0.1")}); // a string does nothing, silently
  EXPECT_EQ(MathEpsilon, 0.5);
  Call("math_set_epsilon", {R(0.1), R(0.2)}); // wrong count does nothing
  EXPECT_EQ(MathEpsilon, 0.5);
  EXPECT_EQ(TakeConsole(), "");

  // 1 is just outside the allowed range, and the earlier 0.5 must survive the refusal.
  Call("math_set_epsilon", {R(1)});
  EXPECT_TRUE(Reported("math_set_epsilon :: value should be greater than or equal to 0 and less than 1"));
  EXPECT_EQ(MathEpsilon, 0.5);
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_QUIT); // fatal
}

TEST(ConversionHelpers, TableOfRoundingTruncationAndClamping) {
  const double nan = std::nan("");
  // roundSingle narrows to float first: 2147483647 becomes 2147483648, which no longer fits, and
  // gives INT32_MIN. For unsigned32 a negative number is held at -2147483648 and then read as an
  // unsigned word, so -1 gives 4294967295 and -3e9 gives 2147483648. 3e9 fits and stays, while
  // 5e9, 1e300 and NaN give 0.
  const struct {
    double in;
    int32_t round, roundSingle, trunc;
    int64_t trunc64;
    uint32_t unsigned32;
  } cases[] = {
      {2.5, 2, 2, 2, 2, 2},
      {3.5, 4, 4, 3, 3, 3},
      {-2.5, -2, -2, -2, -2, 0xFFFFFFFEu},
      {-0.5, 0, 0, 0, 0, 0},
      {-1, -1, -1, -1, -1, 4294967295u},
      {2147483647.0, 2147483647, INT32_MIN, 2147483647, 2147483647, 2147483647u},
      {2147483648.0, INT32_MIN, INT32_MIN, INT32_MIN, 2147483648LL, 2147483648u},
      {-2147483648.0, INT32_MIN, INT32_MIN, INT32_MIN, -2147483648LL, 2147483648u},
      {3e9, INT32_MIN, INT32_MIN, INT32_MIN, 3000000000LL, 3000000000u},
      {-3e9, INT32_MIN, INT32_MIN, INT32_MIN, -3000000000LL, 2147483648u},
      {5000000000.0, INT32_MIN, INT32_MIN, INT32_MIN, 5000000000LL, 0},
      {1e300, INT32_MIN, INT32_MIN, INT32_MIN, INT64_MIN, 0},
      {nan, INT32_MIN, INT32_MIN, INT32_MIN, INT64_MIN, 0},
      // 16777217 narrows to 16777216 in single precision.
      {16777217.0, 16777217, 16777216, 16777217, 16777217, 16777217u},
      {0.49999999999, 0, 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(RealRoundToInt(c.in), c.round) << c.in;
    EXPECT_EQ(RealRoundSingleToInt(c.in), c.roundSingle) << c.in;
    EXPECT_EQ(RealToInt(c.in), c.trunc) << c.in;
    EXPECT_EQ(RealToInt64(c.in), c.trunc64) << c.in;
    EXPECT_EQ(RealToUInt32(c.in), c.unsigned32) << c.in;
  }
}

TEST(TextArgument, NeverReadsANumberAsAPointer) {
  // The real and the int64 hold payloads that would be wild addresses if taken for the str
  // pointer, so they must yield the empty text.
  ScriptValue args[4] = {MakeReal(12345.0), MakeString("abc"), MakeInt64(0x1000), MakeUndefined()};
  // Changing the stored characters shows that the helper reads this argument's own buffer.
  args[1].str[0] = 'x';
  EXPECT_STREQ(ArgAsTextOrEmpty(args, 4, 0), "");
  EXPECT_STREQ(ArgAsTextOrEmpty(args, 4, 1), "xbc");
  EXPECT_STREQ(ArgAsTextOrEmpty(args, 4, 2), "");
  EXPECT_STREQ(ArgAsTextOrEmpty(args, 4, 3), "");
  EXPECT_STREQ(ArgAsTextOrEmpty(args, 2, 2), ""); // past the count
  // These are bare ScriptValues and not Vals, so the string has to be released by hand.
  FreeValue(args[1]);
}

} // namespace
} // namespace bttest
