/*
 * Implements the value built-ins of game code, which read their arguments from a ScriptValue array
 * and, where they have an answer, write it to result. Plain arithmetic stays in double, while the
 * trigonometric functions and most of the geometry narrow their arguments to float first, so
 * results depend on that precision. Built-ins that reject their arguments generally return with
 * result unwritten, some after reporting an error. The random built-ins share one generator, so
 * the number of draws each makes shapes all later results. InitMathFunctions registers the values,
 * then the string functions, then the geometry; the point and rectangle predicates are registered
 * by a separate call.
 */
#include "Files/Function/Function_Math.h"

#include "Files/Base/Common.h"
#include "Files/Base/Random.h"
#include "Files/Code/Code.h"
#include "Files/Function/Function_String.h"
#include "Files/Base/Timing.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Number built-ins read the payload as a double whatever its kind; an
// argument the caller did not pass reads as 0.
double Num(int argc, ScriptValue *args, int n) { return n < argc ? args[n].real : 0.0; }
// Narrowing happens before any arithmetic, so large whole numbers can already change here:
// 16777217 becomes 16777216.
float NumF(int argc, ScriptValue *args, int n) { return static_cast<float>(Num(argc, args, n)); }

constexpr float kSnap = 1e-5f;

// Hides the residue of a rounded pi: the sine of the float pi is about -8.7e-8 and comes out as
// exactly 0. NaN fails the comparison and passes through unchanged.
double Snapped(float f) { return std::fabs(f) < kSnap ? 0.0 : static_cast<double>(f); }

// Gives every built-in the signature the registration tables expect. The two instance parameters
// have no names, so no body in this family can use them.
#define BUILTIN(name)                                                                                  \
  void name([[maybe_unused]] ScriptValue &result, CInstance *, CInstance *, [[maybe_unused]] int argc, \
            [[maybe_unused]] ScriptValue *args)

// ------------------------------------------------------------------ numbers

BUILTIN(F_Abs) { SetReal(result, static_cast<double>(std::fabs(NumF(argc, args, 0)))); }
BUILTIN(F_Round) { SetReal(result, RealRoundToInt(Num(argc, args, 0))); }
BUILTIN(F_Floor) { SetReal(result, std::floor(Num(argc, args, 0))); }
BUILTIN(F_Ceil) { SetReal(result, std::ceil(Num(argc, args, 0))); }
BUILTIN(F_Sign) {
  double x = Num(argc, args, 0);
  // NaN needs its own test because every comparison with it is false; without the test it would
  // fall through to 1.
  SetReal(result, (x < 0 || std::isnan(x)) ? -1.0 : (x == 0 ? 0.0 : 1.0));
}
// modf cuts toward zero, so the fraction keeps the sign of the argument: -2.75 gives -0.75.
BUILTIN(F_Frac) {
  double whole;
  SetReal(result, std::modf(Num(argc, args, 0), &whole));
}
BUILTIN(F_Sqrt) {
  double x = Num(argc, args, 0);
  // Written as a negated >= so that NaN is refused too; a plain x < 0 would let it through.
  if (!(x >= 0)) {
    ShowRuntimeError("Cannot apply sqrt to negative number.", false);
    return;
  }
  SetReal(result, std::sqrt(x));
}
BUILTIN(F_Sqr) {
  double x = Num(argc, args, 0);
  SetReal(result, x * x);
}
BUILTIN(F_Exp) { SetReal(result, std::exp(Num(argc, args, 0))); }
BUILTIN(F_Ln) { SetReal(result, std::log(Num(argc, args, 0))); }
// A quotient of two rounded logarithms, so a power of two need not give an exact whole number.
BUILTIN(F_Log2) { SetReal(result, std::log(Num(argc, args, 0)) / std::log(2.0)); }
BUILTIN(F_Log10) { SetReal(result, std::log10(Num(argc, args, 0))); }
BUILTIN(F_Sin) { SetReal(result, Snapped(std::sin(NumF(argc, args, 0)))); }
BUILTIN(F_Cos) { SetReal(result, Snapped(std::cos(NumF(argc, args, 0)))); }
BUILTIN(F_Tan) { SetReal(result, Snapped(std::tan(NumF(argc, args, 0)))); }

float DegToRadF(float x) { return (MATH_PI_F * x) / 180.0f; }
float RadToDegF(float x) { return 180.0f * x / MATH_PI_F; }

// The range is tested after narrowing to float, so 1.00000001 rounds to 1 and is accepted, and NaN
// is refused. When this returns false the error has been reported and the caller must leave result
// alone.
bool InverseArgument(int argc, ScriptValue *args, bool sine, float *x) {
  *x = NumF(argc, args, 0);
  if (*x >= -1.0f && *x <= 1.0f) return true;
  ShowRuntimeError(sine ? "Error in function arcsin()." : "Error in function arccos().", false);
  return false;
}

BUILTIN(F_Arcsin) {
  float x;
  if (InverseArgument(argc, args, true, &x)) SetReal(result, Snapped(std::asin(x)));
}
BUILTIN(F_Arccos) {
  float x;
  if (InverseArgument(argc, args, false, &x)) SetReal(result, Snapped(std::acos(x)));
}
BUILTIN(F_Arctan) { SetReal(result, Snapped(std::atan(NumF(argc, args, 0)))); }
BUILTIN(F_Arctan2) { SetReal(result, Snapped(std::atan2(NumF(argc, args, 0), NumF(argc, args, 1)))); }
// The snap matters most in the degree forms, as 180 degrees has no exact radian value: without it
// dsin(180) would be a tiny non-zero number.
BUILTIN(F_DSin) { SetReal(result, Snapped(std::sin(DegToRadF(NumF(argc, args, 0))))); }
BUILTIN(F_DCos) { SetReal(result, Snapped(std::cos(DegToRadF(NumF(argc, args, 0))))); }
BUILTIN(F_DTan) { SetReal(result, Snapped(std::tan(DegToRadF(NumF(argc, args, 0))))); }
// The snap comes after the conversion, so its threshold is measured in degrees here and in radians
// in F_Arcsin.
BUILTIN(F_DArcsin) {
  float x;
  if (InverseArgument(argc, args, true, &x)) SetReal(result, Snapped(RadToDegF(std::asin(x))));
}
BUILTIN(F_DArccos) {
  float x;
  if (InverseArgument(argc, args, false, &x)) SetReal(result, Snapped(RadToDegF(std::acos(x))));
}
BUILTIN(F_DArctan) { SetReal(result, Snapped(RadToDegF(std::atan(NumF(argc, args, 0))))); }
BUILTIN(F_DArctan2) { SetReal(result, Snapped(RadToDegF(std::atan2(NumF(argc, args, 0), NumF(argc, args, 1))))); }
// Works in double but with the value of the float pi written out, so that it agrees with the
// single-precision forms: 180 degrees gives 3.1415927410125732.
BUILTIN(F_DegToRad) { SetReal(result, Num(argc, args, 0) * 3.1415927410125732 / 180.0); }
BUILTIN(F_RadToDeg) { SetReal(result, 180.0 * Num(argc, args, 0) / 3.1415927410125732); }
BUILTIN(F_Power) { SetReal(result, std::pow(Num(argc, args, 0), Num(argc, args, 1))); }
// The base is the first argument: logn(2, 8) divides log 8 by log 2 and gives about 3.
BUILTIN(F_Logn) { SetReal(result, std::log(Num(argc, args, 1)) / std::log(Num(argc, args, 0))); }

// Shared by the open-ended and the three-argument names. All kinds are checked before anything is
// compared, so one argument of another kind anywhere reports the error and leaves result
// unwritten.
void MinMax(ScriptValue &result, int argc, ScriptValue *args, bool wantMax) {
  if (argc <= 0) return;
  for (int i = 0; i < argc; ++i) {
    if (KindWordOf(args[i]) != KIND_REAL) {
      ShowRuntimeError(wantMax ? "Error max(): illegal argument; strings not permitted"
                               : "Error min(): illegal argument; strings not permitted",
                       false);
      return;
    }
  }
  double held = args[0].real;
  for (int i = 1; i < argc; ++i) {
    double x = args[i].real;
    // Strict comparisons keep the earlier of two equal values. A NaN after the first argument
    // never replaces held, and a NaN in first place is never replaced.
    if (wantMax ? (x > held) : (x < held)) held = x;
  }
  SetReal(result, held);
}

BUILTIN(F_Min) { MinMax(result, argc, args, false); }
BUILTIN(F_Max) { MinMax(result, argc, args, true); }
// Unlike min and max, this adds the payloads without looking at their kinds.
BUILTIN(F_Mean) {
  if (argc <= 0) return;
  double sum = 0;
  for (int i = 0; i < argc; ++i) sum += args[i].real;
  SetReal(result, sum / argc);
}
BUILTIN(F_Median) {
  if (argc <= 0) return;
  // Repeated selection; a taken value is overwritten with 2147483647.
  std::vector<double> values(argc), ordered;
  ordered.reserve(argc);
  for (int i = 0; i < argc; ++i) values[i] = args[i].real;
  for (int pass = 0; pass < argc; ++pass) {
    int best = 0;
    for (int j = 1; j < argc; ++j)
      if (values[j] < values[best]) best = j;
    ordered.push_back(values[best]);
    values[best] = 2147483647.0;
  }
  // With an even count this takes the upper of the two middle values and does not average them: 1,
  // 2, 3, 4 gives ordered[2], which is 3.
  SetReal(result, ordered[argc / 2]);
}
BUILTIN(F_Clamp) {
  if (argc <= 0) return;
  double r = Num(argc, args, 0), lo = Num(argc, args, 1), hi = Num(argc, args, 2);
  if (r < lo) r = lo;
  // The upper bound is applied last and wins when the bounds are crossed: clamp(5, 10, 3) rises to
  // 10 and then drops to 3.
  if (r > hi) r = hi;
  SetReal(result, r);
}
BUILTIN(F_Lerp) {
  if (argc != 3) return;
  double a = args[0].real, b = args[1].real, t = args[2].real;
  // t is not limited to 0..1, so the line is extended beyond both ends: a = 10, b = 20, t = 1.5
  // gives 25.
  SetReal(result, a + (b - a) * t);
}
BUILTIN(F_MathSetEpsilon) {
  if (argc != 1 || KindWordOf(args[0]) != KIND_REAL) return;
  double x = args[0].real;
  // NaN fails this test as well and is reported. A refused value leaves the previous MathEpsilon
  // in force.
  if (x >= 0 && x < 1) {
    MathEpsilon = x;
    return;
  }
  ShowRuntimeError("math_set_epsilon :: value should be greater than or equal to 0 and less than 1", true);
}
BUILTIN(F_MathGetEpsilon) { SetReal(result, MathEpsilon); }

// ------------------------------------------------------------------ random

BUILTIN(F_Random) { SetReal(result, Random_Real(1.0) * Num(argc, args, 0)); }
BUILTIN(F_RandomRange) {
  double a = Num(argc, args, 0), b = Num(argc, args, 1);
  // The bounds may come in either order: with 5 and 2, lo is 2 and hi is 5, and a draw of 0.5
  // gives 3.5.
  double lo = a < b ? a : b, hi = a < b ? b : a;
  SetReal(result, lo + Random_Real(1.0) * (hi - lo));
}
BUILTIN(F_IRandom) {
  double x = Num(argc, args, 0);
  // The range is widened by one away from zero so that x itself can be drawn: 5 gives a range of 6
  // and results 0 to 5, while -5 gives -6 and results 0 down to -5.
  int64_t n = x >= 0 ? RealToInt64(x + 1) : RealToInt64(x - 1);
  SetReal(result, static_cast<double>(Random_Below64(n)));
}
BUILTIN(F_IRandomRange) {
  double a = Num(argc, args, 0), b = Num(argc, args, 1);
  int64_t lo, n;
  // Both ends can be drawn, whichever comes first: 3 and 6 give lo = 3 and n = 4, so 3 to 6. Equal
  // bounds take the second branch with n = 1 and always give that number.
  if (a < b) {
    lo = RealToInt64(a);
    n = RealToInt64(b - a + 1);
  } else {
    lo = RealToInt64(b);
    n = RealToInt64(a - b + 1);
  }
  // Wrapping 64-bit sum, as the arithmetic of the original.
  int64_t sum = static_cast<int64_t>(static_cast<uint64_t>(lo) + static_cast<uint64_t>(Random_Below64(n)));
  SetReal(result, static_cast<double>(sum));
}
BUILTIN(F_RandomSetSeed) { Random_Seed(static_cast<int32_t>(RealToUInt32(Num(argc, args, 0)))); }
// Reported as unsigned, so a stored seed of -1 reads as 4294967295, while randomize returns its
// new seed as signed.
BUILTIN(F_RandomGetSeed) { SetReal(result, static_cast<double>(static_cast<uint32_t>(Random_GetSeed()))); }
BUILTIN(F_Randomize) {
  // The absolute monotonic time, not the time since start.
  uint64_t now = static_cast<uint64_t>(Timing_Time() + Timing_StartTime());
  uint32_t lo = static_cast<uint32_t>(now), hi = static_cast<uint32_t>(now >> 32);
  // Folds the 64-bit time into 32 bits and stirs the fast-changing low half into the high half.
  // With hi = 0 and lo = 0x00010002 the seed is 0x00010002 ^ 0x00000001 ^ 0x00020000 = 0x00030003.
  uint32_t seed = (hi + lo) ^ (lo >> 16) ^ (lo << 16);
  Random_Seed(static_cast<int32_t>(seed));
  SetReal(result, static_cast<double>(static_cast<int32_t>(seed)));
}

int ChooseIndex(int count) {
  // The drawn index passes through single precision, and is held below count.
  int i = static_cast<int>(static_cast<float>(Random_Below(count)));
  // Rounding to float can lift an index up to count itself: with count 16777220, index 16777219
  // becomes 16777220 and would read past the last argument.
  return i > count - 1 ? count - 1 : i;
}

BUILTIN(F_Choose) {
  // Returning first also means that no random number is used up when there is nothing to choose
  // from.
  if (argc <= 0) return;
  CopyValueKeepKind(result, args[ChooseIndex(argc)]);
}

// ------------------------------------------------------------------ geometry

BUILTIN(F_PointDistance) {
  float dx = NumF(argc, args, 2) - NumF(argc, args, 0);
  float dy = NumF(argc, args, 3) - NumF(argc, args, 1);
  SetReal(result, std::sqrt(dx * dx + dy * dy));
}
BUILTIN(F_PointDistance3d) {
  float dx = NumF(argc, args, 3) - NumF(argc, args, 0);
  float dy = NumF(argc, args, 4) - NumF(argc, args, 1);
  float dz = NumF(argc, args, 5) - NumF(argc, args, 2);
  SetReal(result, std::sqrt(dx * dx + dy * dy + dz * dz));
}
BUILTIN(F_PointDirection) {
  float dx = NumF(argc, args, 2) - NumF(argc, args, 0);
  float dy = NumF(argc, args, 3) - NumF(argc, args, 1);
  float d;
  // Vertical lines are answered directly, so they give exactly 270 or 90, and two equal points
  // give 0.
  if (dx == 0.0f) {
    d = dy > 0 ? 270.0f : (dy < 0 ? 90.0f : 0.0f);
  } else {
    float a = 180.0f * std::atan2(dy, dx) / MATH_PI_F;
    // atan2 yields -180 to 180 with y growing downward, and this turns it into 0 to 360 counted
    // counterclockwise on screen. dx = 1, dy = 1 gives 45 and so 315; dx = 1, dy = -1 gives -45
    // and so 45.
    d = a > 0 ? 360.0f - a : -a;
  }
  SetReal(result, d);
}

// Drops a tiny fraction left by the trigonometry, but only toward zero: 5.00005 becomes 5, while
// 4.99995 has the fraction 0.99995 and stays as it is.
float LengthSnap(float p) {
  float whole;
  float fraction = std::modf(p, &whole);
  return std::fabs(fraction) < 1e-4f ? whole : p;
}

BUILTIN(F_LengthdirX) {
  float r = NumF(argc, args, 1) * MATH_PI_F / 180.0f;
  SetReal(result, LengthSnap(NumF(argc, args, 0) * std::cos(r)));
}
BUILTIN(F_LengthdirY) {
  float r = NumF(argc, args, 1) * MATH_PI_F / 180.0f;
  // Negated because y grows downward while directions turn counterclockwise: length 10 at 90
  // degrees gives -10, which is up.
  SetReal(result, LengthSnap(-(NumF(argc, args, 0) * std::sin(r))));
}
BUILTIN(F_DotProduct) {
  SetReal(result, Num(argc, args, 0) * Num(argc, args, 2) + Num(argc, args, 1) * Num(argc, args, 3));
}
BUILTIN(F_DotProduct3d) {
  SetReal(result, Num(argc, args, 0) * Num(argc, args, 3) + Num(argc, args, 1) * Num(argc, args, 4) +
                      Num(argc, args, 2) * Num(argc, args, 5));
}
// Works in float, unlike the plain dot product, which stays in double. If either vector has no
// length the division is 0 by 0 and the result is NaN.
BUILTIN(F_DotProductNormalised) {
  float x1 = NumF(argc, args, 0), y1 = NumF(argc, args, 1), x2 = NumF(argc, args, 2), y2 = NumF(argc, args, 3);
  float dot = x1 * x2 + y1 * y2;
  float lengths = std::sqrt(x1 * x1 + y1 * y1) * std::sqrt(x2 * x2 + y2 * y2);
  SetReal(result, dot / lengths);
}
BUILTIN(F_DotProduct3dNormalised) {
  float x1 = NumF(argc, args, 0), y1 = NumF(argc, args, 1), z1 = NumF(argc, args, 2);
  float x2 = NumF(argc, args, 3), y2 = NumF(argc, args, 4), z2 = NumF(argc, args, 5);
  float dot = x1 * x2 + y1 * y2 + z1 * z2;
  float lengths = std::sqrt(x1 * x1 + y1 * y1 + z1 * z1) * std::sqrt(x2 * x2 + y2 * y2 + z2 * z2);
  SetReal(result, dot / lengths);
}
BUILTIN(F_AngleDifference) {
  if (argc != 2 || KindWordOf(args[0]) != KIND_REAL || KindWordOf(args[1]) != KIND_REAL) {
    ShowRuntimeError("angle_difference: illegal argument or argument count", true);
    return;
  }
  float d = std::fmod(static_cast<float>(args[0].real) - static_cast<float>(args[1].real), 360.0f);
  // Folds the difference into -180 up to but not including 180. The first fmod keeps d above -360,
  // so d + 540 is positive and the second fmod cannot go negative. For 350 and 10, d is 340, 880
  // leaves 160, and the result is -20; a difference of exactly 180 gives -180.
  SetReal(result, std::fmod(d + 540.0f, 360.0f) - 180.0f);
}

// ------------------------------------------------------------------ kinds and arrays

template <uint32_t Kind> BUILTIN(F_IsKind) { SetReal(result, argc >= 1 && KindWordOf(args[0]) == Kind ? 1.0 : 0.0); }

// A value of array kind without storage counts as no array, which lets callers follow arr without
// another null test.
bool IsArray(const ScriptValue &v) { return KindWordOf(v) == KIND_ARRAY && v.arr != nullptr; }

// Two-index forms pack in wrapping 32-bit arithmetic: a column past 32000 lands
// in a later row.
int32_t Pack2(int32_t i, int32_t j) {
  // The sum is made in unsigned arithmetic because signed overflow is undefined. With a stride of
  // 32000, row 2 and column 5 give 64005.
  return static_cast<int32_t>(static_cast<uint32_t>(i) * static_cast<uint32_t>(ARRAY_ROW_STRIDE) +
                              static_cast<uint32_t>(j));
}

BUILTIN(F_ArrayLength1d) {
  // An array without rows leaves result unwritten, so rows[0] is read only when it exists.
  if (argc < 1 || !IsArray(args[0]) || args[0].arr->rowCount <= 0) return;
  SetReal(result, args[0].arr->rows[0].length);
}
BUILTIN(F_ArrayLength2d) {
  if (argc != 2 || !IsArray(args[0]) || KindWordOf(args[1]) != KIND_REAL) return;
  const ScriptArray *array = args[0].arr;
  double row = args[1].real;
  // The upper bound is tested on the double, so NaN and numbers too large for an int32 never reach
  // the conversion. The lower bound is tested on the converted index below.
  if (!(row < array->rowCount)) return;
  int32_t r = RealToInt(row);
  if (r < 0) return;
  SetReal(result, array->rows[r].length);
}
BUILTIN(F_ArrayHeight2d) {
  if (argc != 1 || !IsArray(args[0])) return;
  SetReal(result, args[0].arr->rowCount);
}
BUILTIN(F_ArrayGet) {
  if (argc != 2 || !IsArray(args[0])) return;
  GetArrayElement(result, args[0], ArgAsInt32(args, 1));
}
BUILTIN(F_ArraySet) {
  if (argc != 3 || !IsArray(args[0])) return;
  // StoreArrayElement takes the value before the index, the reverse of the order in which the
  // script passes them.
  StoreArrayElement(args[0], args[2], ArgAsInt32(args, 1));
}
BUILTIN(F_ArraySetPre) {
  if (argc != 3 || !IsArray(args[0])) return;
  StoreArrayElement(args[0], args[2], ArgAsInt32(args, 1));
  // The pre form answers with the value just stored, copied from the argument and not read back
  // from the array.
  CopyValueKeepKind(result, args[2]);
}
BUILTIN(F_ArraySetPost) {
  if (argc < 3) return;
  int32_t index = ArgAsInt32(args, 1);
  // The old element has to be fetched before the store, or the post form would return the new
  // value.
  GetArrayElement(result, args[0], index);
  if (IsArray(args[0])) StoreArrayElement(args[0], args[2], index);
}
BUILTIN(F_ArrayGet2D) {
  if (argc != 3 || !IsArray(args[0])) return;
  GetArrayElement(result, args[0], Pack2(ArgAsInt32(args, 1), ArgAsInt32(args, 2)));
}
BUILTIN(F_ArraySet2D) {
  if (argc != 4 || !IsArray(args[0])) return;
  StoreArrayElement(args[0], args[3], Pack2(ArgAsInt32(args, 1), ArgAsInt32(args, 2)));
}
BUILTIN(F_ArraySet2DPre) {
  if (argc != 4 || !IsArray(args[0])) return;
  StoreArrayElement(args[0], args[3], Pack2(ArgAsInt32(args, 1), ArgAsInt32(args, 2)));
  CopyValueKeepKind(result, args[3]);
}
BUILTIN(F_ArraySet2DPost) {
  if (argc != 4 || !IsArray(args[0])) return;
  // Packed once, so the read and the store below are sure to address the same element.
  int32_t index = Pack2(ArgAsInt32(args, 1), ArgAsInt32(args, 2));
  GetArrayElement(result, args[0], index);
  StoreArrayElement(args[0], args[3], index);
}

// ------------------------------------------------------------------ predicates (game family)

bool InClosedBox(float x, float y, float x1, float y1, float x2, float y2) {
  // All four edges belong to the box, so a point on the border or on a corner is inside.
  return x1 <= x && x <= x2 && y1 <= y && y <= y2;
}

BUILTIN(F_PointInRectangle) {
  // Not normalised: with x1 > x2 or y1 > y2 no point is inside.
  bool inside = InClosedBox(NumF(argc, args, 0), NumF(argc, args, 1), NumF(argc, args, 2), NumF(argc, args, 3),
                            NumF(argc, args, 4), NumF(argc, args, 5));
  SetReal(result, inside ? 1 : 0);
}
BUILTIN(F_PointInTriangle) {
  float v[8];
  // The first pair is the point and the next three pairs are the corners.
  for (int i = 0; i < 8; ++i) v[i] = NumF(argc, args, i);
  SetReal(result, PointInTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]) ? 1 : 0);
}
BUILTIN(F_PointInCircle) {
  float dx = NumF(argc, args, 0) - NumF(argc, args, 2);
  float dy = NumF(argc, args, 1) - NumF(argc, args, 3);
  float sum = dx * dx + dy * dy;
  // A point exactly on the circle is inside. A root is never negative, so a negative radius holds
  // no point and a zero radius only the centre.
  SetReal(result, static_cast<double>(NumF(argc, args, 4)) >= std::sqrt(static_cast<double>(sum)) ? 1 : 0);
}
// Answers 1 when the first rectangle lies wholly in the second, 2 when they only touch or overlap,
// and 0 when they are apart. A second rectangle strictly inside the first gives 2, so the order of
// the arguments matters.
BUILTIN(F_RectangleInRectangle) {
  float sx1 = NumF(argc, args, 0), sy1 = NumF(argc, args, 1), sx2 = NumF(argc, args, 2), sy2 = NumF(argc, args, 3);
  float dx1 = NumF(argc, args, 4), dy1 = NumF(argc, args, 5), dx2 = NumF(argc, args, 6), dy2 = NumF(argc, args, 7);
  // InClosedBox needs ordered corners, so both rectangles are put in order first;
  // point_in_rectangle takes its corners as given.
  if (sx1 > sx2) std::swap(sx1, sx2);
  if (sy1 > sy2) std::swap(sy1, sy2);
  if (dx1 > dx2) std::swap(dx1, dx2);
  if (dy1 > dy2) std::swap(dy1, dy2);
  int corners = InClosedBox(sx1, sy1, dx1, dy1, dx2, dy2) + InClosedBox(sx2, sy1, dx1, dy1, dx2, dy2) +
                InClosedBox(sx2, sy2, dx1, dy1, dx2, dy2) + InClosedBox(sx1, sy2, dx1, dy1, dx2, dy2);
  if (corners == 4) {
    SetReal(result, 1);
    return;
  }
  bool hit = corners > 0 || InClosedBox(dx1, dy1, sx1, sy1, sx2, sy2) || InClosedBox(dx2, dy1, sx1, sy1, sx2, sy2) ||
             InClosedBox(dx2, dy2, sx1, sy1, sx2, sy2) || InClosedBox(dx1, dy2, sx1, sy1, sx2, sy2);
  // A horizontal edge of one crossing a vertical edge of the other.
  auto crosses = [](float hx1, float hx2, float hy1, float hy2, float vx1, float vx2, float vy1, float vy2) {
    const float ys[2] = {hy1, hy2}, xs[2] = {vx1, vx2};
    for (float y : ys)
      for (float x : xs)
        if (hx1 <= x && x <= hx2 && vy1 <= y && y <= vy2) return true;
    return false;
  };
  // Needed for rectangles that cross like a plus sign, where neither holds a corner of the other.
  // A box from (0,4) to (10,6) and one from (4,0) to (6,10) are found here through the edge y = 4
  // crossing x = 4.
  hit = hit || crosses(sx1, sx2, sy1, sy2, dx1, dx2, dy1, dy2) || crosses(dx1, dx2, dy1, dy2, sx1, sx2, sy1, sy2);
  SetReal(result, hit ? 2 : 0);
}
BUILTIN(F_RectangleInTriangle) {
  float v[10];
  for (int i = 0; i < 10; ++i) v[i] = NumF(argc, args, i);
  const float cx[4] = {v[0], v[2], v[2], v[0]}, cy[4] = {v[1], v[1], v[3], v[3]};
  int inside = 0;
  for (int i = 0; i < 4; ++i) inside += PointInTriangle(cx[i], cy[i], v[4], v[5], v[6], v[7], v[8], v[9]);
  // Only the rectangle's corners decide: all four inside give 1, one to three give 2, none gives
  // 0.
  SetReal(result, inside == 4 ? 1 : (inside > 0 ? 2 : 0));
}
BUILTIN(F_RectangleInCircle) {
  float sx1 = NumF(argc, args, 0), sy1 = NumF(argc, args, 1), sx2 = NumF(argc, args, 2), sy2 = NumF(argc, args, 3);
  float cx = NumF(argc, args, 4), cy = NumF(argc, args, 5), r = NumF(argc, args, 6);
  // Holding the centre between the sides gives the point of the rectangle nearest to it, provided
  // the corners come in order.
  float nx = std::min(sx2, std::max(sx1, cx)), ny = std::min(sy2, std::max(sy1, cy));
  float r2 = r * r;
  // Squares are compared, so no root is needed. For a box from (0,0) to (10,10), centre (13,14)
  // and radius 5, the nearest point is (10,10) and 9 + 16 equals 25, so the two touch and the
  // answer is 2. Beyond that distance result is left unwritten.
  if ((nx - cx) * (nx - cx) + (ny - cy) * (ny - cy) > r2) return;
  const float xs[4] = {sx1, sx2, sx2, sx1}, ys[4] = {sy1, sy1, sy2, sy2};
  int inside = 0;
  for (int i = 0; i < 4; ++i) inside += (xs[i] - cx) * (xs[i] - cx) + (ys[i] - cy) * (ys[i] - cy) <= r2;
  SetReal(result, inside == 4 ? 1 : 2);
}

} // namespace

bool PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3) {
  float e1x = x2 - x1, e1y = y2 - y1, e2x = x3 - x1, e2y = y3 - y1, wx = px - x1, wy = py - y1;
  float a = e1x * e1x + e1y * e1y, b = e1x * e2x + e1y * e2y, c = e2x * e2x + e2y * e2y;
  float p = e1x * wx + e1y * wy, q = e2x * wx + e2y * wy;
  float k = 1.0f / (c * a - b * b);
  // u is the point's share along the second edge and v along the first. For corners (0,0), (4,0),
  // (0,4) and point (1,1), a and c are 16, b is 0, p and q are 4, so u = v = 0.25 and the point is
  // inside.
  float u = (a * q - b * p) * k;
  // Negated so that the NaN which a zero denominator can produce is refused as well.
  if (!(u >= 0)) return false;
  float v = (c * p - b * q) * k;
  return v >= 0 && u + v < 1;
}

// The game family's point and rectangle predicates, in their order.
const BuiltinRegistration kGeometricPredicates[] = {
    {"point_in_rectangle", F_PointInRectangle, 6},
    {"point_in_triangle", F_PointInTriangle, 8},
    {"point_in_circle", F_PointInCircle, 5},
    {"rectangle_in_rectangle", F_RectangleInRectangle, 8},
    {"rectangle_in_triangle", F_RectangleInTriangle, 10},
    {"rectangle_in_circle", F_RectangleInCircle, 7},
};

void RegisterGeometricPredicates() { RegisterBuiltins(kGeometricPredicates); }

void CopyValueKeepKind(ScriptValue &result, const ScriptValue &source) {
  // Copying a value onto itself must stop here, because FreeValue below would release the very
  // payload to be copied.
  if (&result == &source) return;
  FreeValue(result);
  // Wipes the released payload so that no stale pointer is left in result while the copy is made.
  result.v64 = 0;
  CopyValueShared(result, source);
}

int64_t Random_Below64(int64_t n) {
  // Both draws are made even for a range of 0, so each call moves the generator on by two whatever
  // n is. The second draw loses its top bit, which keeps v below 2^63.
  uint32_t c = Random_Next();
  uint32_t d = Random_Next();
  uint64_t v = (static_cast<uint64_t>(d & 0x7FFFFFFFu) << 32) | c;
  // |n| in unsigned arithmetic: the most negative n has magnitude 2^63, above
  // every v, so it gives -v.
  uint64_t range = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  // Range 0 is answered with 0 to avoid a division by zero. For n = -6 and v = 20 the remainder is
  // 2 and the result -2.
  uint64_t r = range == 0 ? 0 : v % range;
  return n >= 0 ? static_cast<int64_t>(r) : -static_cast<int64_t>(r);
}

// The same choice as F_Choose, for callers that hold an array of pointers to values instead of the
// values themselves.
void Math_Choose(ScriptValue &result, int argc, ScriptValue **args) {
  if (argc <= 0 || args == nullptr) return;
  CopyValueKeepKind(result, *args[ChooseIndex(argc)]);
}

// The family in its fixed order: kinds, arrays, random numbers and numbers,
// then (after the string names) geometry.
const BuiltinRegistration kMathValues[] = {
    {"is_real", F_IsKind<KIND_REAL>, 1},
    {"is_string", F_IsKind<KIND_STRING>, 1},
    {"is_array", F_IsKind<KIND_ARRAY>, 1},
    {"is_undefined", F_IsKind<KIND_UNDEFINED>, 1},
    {"is_int32", F_IsKind<KIND_INT32>, 1},
    {"is_int64", F_IsKind<KIND_INT64>, 1},
    {"is_ptr", F_IsKind<KIND_PTR>, 1},
    {"is_vec3", F_IsKind<KIND_VEC3>, 1},
    {"is_vec4", F_IsKind<KIND_VEC3>, 1}, // one kind serves both
    {"is_matrix", F_IsKind<KIND_MATRIX>, 1},
    {"array_length_1d", F_ArrayLength1d, 1},
    {"array_length_2d", F_ArrayLength2d, 2},
    {"array_height_2d", F_ArrayHeight2d, 1},
    {"array_get", F_ArrayGet, 2},
    {"array_set", F_ArraySet, 3},
    {"array_set_pre", F_ArraySetPre, 3},
    {"array_set_post", F_ArraySetPost, 3},
    {"array_get_2D", F_ArrayGet2D, 3},
    {"array_set_2D", F_ArraySet2D, 4},
    {"array_set_2D_pre", F_ArraySet2DPre, 4},
    {"array_set_2D_post", F_ArraySet2DPost, 4},
    {"random", F_Random, 1},
    {"random_range", F_RandomRange, 2},
    {"irandom", F_IRandom, 1},
    {"irandom_range", F_IRandomRange, 2},
    {"random_set_seed", F_RandomSetSeed, 1},
    {"random_get_seed", F_RandomGetSeed, 0},
    {"randomize", F_Randomize, 0},
    {"abs", F_Abs, 1},
    {"round", F_Round, 1},
    {"floor", F_Floor, 1},
    {"ceil", F_Ceil, 1},
    {"sign", F_Sign, 1},
    {"frac", F_Frac, 1},
    {"sqrt", F_Sqrt, 1},
    {"sqr", F_Sqr, 1},
    {"exp", F_Exp, 1},
    {"ln", F_Ln, 1},
    {"log2", F_Log2, 1},
    {"log10", F_Log10, 1},
    {"sin", F_Sin, 1},
    {"cos", F_Cos, 1},
    {"tan", F_Tan, 1},
    {"arcsin", F_Arcsin, 1},
    {"arccos", F_Arccos, 1},
    {"arctan", F_Arctan, 1},
    {"arctan2", F_Arctan2, 2},
    {"dsin", F_DSin, 1},
    {"dcos", F_DCos, 1},
    {"dtan", F_DTan, 1},
    {"darcsin", F_DArcsin, 1},
    {"darccos", F_DArccos, 1},
    {"darctan", F_DArctan, 1},
    {"darctan2", F_DArctan2, 2},
    {"degtorad", F_DegToRad, 1},
    {"radtodeg", F_RadToDeg, 1},
    {"power", F_Power, 2},
    {"logn", F_Logn, 2},
    {"min", F_Min, -1},
    {"max", F_Max, -1},
    {"min3", F_Min, 3},
    {"max3", F_Max, 3},
    {"mean", F_Mean, -1},
    {"median", F_Median, -1},
    {"choose", F_Choose, -1},
    {"clamp", F_Clamp, 3},
    {"lerp", F_Lerp, 3},
};

const BuiltinRegistration kMathGeometry[] = {
    {"point_distance", F_PointDistance, 4},
    {"point_direction", F_PointDirection, 4},
    {"lengthdir_x", F_LengthdirX, 2},
    {"lengthdir_y", F_LengthdirY, 2},
    {"point_distance_3d", F_PointDistance3d, 6},
    {"dot_product", F_DotProduct, 4},
    {"dot_product_normalised", F_DotProductNormalised, 4},
    {"dot_product_3d", F_DotProduct3d, 6},
    {"dot_product_3d_normalised", F_DotProduct3dNormalised, 6},
    {"math_set_epsilon", F_MathSetEpsilon, 1},
    {"math_get_epsilon", F_MathGetEpsilon, 0},
    {"angle_difference", F_AngleDifference, 2},
};

// The order of the calls is the order of the family: the string names fall between the two tables,
// and sqrt is registered before it is marked.
void InitMathFunctions() {
  RegisterBuiltins(kMathValues);
  // The machine's fused runs work sqrt out themselves.
  MarkBuiltinSqrt("sqrt");
  RegisterStringFunctions(); // real .. string_count
  RegisterBuiltins(kMathGeometry);
}
