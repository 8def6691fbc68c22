// Operators of the bytecode machine over every operand type pair that
// matters: arithmetic, bitwise, comparisons, conversions, negation.
#include "test_vm_support.h"

#include "Platform/MemoryManager.h"

#include <climits>
#include <cmath>

namespace vmtest {
namespace {

// An operand as the test pushes it.
enum Form { D, I, L, B, S, F, VD, VI, VL, VS, VU, VP };
// The number is a double for every form, so an int64 operand must be exactly representable there,
// which holds up to 2^53 in size; the largest in the tables, 9000000000, is well inside. The text
// is set only for the two string forms and is null otherwise.
struct Opnd {
  Form form;
  double number;
  const char *text;
};
// These builders keep the tables short. Those starting with V make operands that travel as values,
// whose kind the machine learns only at run time; for the others the type is named in the
// instruction.
Opnd Dv(double d) { return {D, d, nullptr}; }
Opnd Iv(int i) { return {I, double(i), nullptr}; }
Opnd Lv(int64_t l) { return {L, double(l), nullptr}; }
Opnd Bv(int b) { return {B, double(b), nullptr}; }
Opnd Sv(const char *s) { return {S, 0, s}; }
Opnd Fv() { return {F, 1.0, nullptr}; }
Opnd VDv(double d) { return {VD, d, nullptr}; }
Opnd VIv(int i) { return {VI, double(i), nullptr}; }
Opnd VLv(int64_t l) { return {VL, double(l), nullptr}; }
Opnd VSv(const char *s) { return {VS, 0, s}; }
Opnd VUv() { return {VU, 0, nullptr}; }
Opnd VPv() { return {VP, 0, nullptr}; }

// The V forms share VMT_V: the instruction says only that the operand is a value, not whether it
// holds a real, an int32 or undefined.
int TypeOf(Form f) {
  switch (f) {
  case D: return VMT_D;
  case I: return VMT_I;
  case L: return VMT_L;
  case B: return VMT_B;
  case S: return VMT_S;
  case F: return VMT_F;
  default: return VMT_V;
  }
}

// Appends the code that leaves one operand on the stack. An int32 or int64 value is made by
// pushing a double, turning it into a value and calling the built-in that converts it; undefined
// and pointer values come from built-ins called without arguments.
void Emit(Asm &a, const Opnd &o) {
  switch (o.form) {
  case D: a.PushD(o.number); break;
  case I: a.PushI(static_cast<int32_t>(o.number)); break;
  case L: a.PushL(static_cast<int64_t>(o.number)); break;
  // Passed on as given, so a case such as Bv(2) tries a boolean that is neither 0 nor 1.
  case B: a.PushB(static_cast<int32_t>(o.number)); break;
  case S: a.PushS(VM_StringTable_Add(o.text)); break;
  case F: a.PushF(static_cast<float>(o.number)); break;
  case VD: a.PushD(o.number).ToValue(VMT_D); break;
  case VI: a.PushD(o.number).ToValue(VMT_D).Call(Builtins().int32, 1); break;
  case VL: a.PushD(o.number).ToValue(VMT_D).Call(Builtins().int64, 1); break;
  case VS: a.PushS(VM_StringTable_Add(o.text)).ToValue(VMT_S); break;
  case VU: a.Call(Builtins().undefined, 0); break;
  case VP: a.Call(Builtins().pointer, 0); break;
  }
}

// Expected outcome: a value of a kind, or an error.
struct Expect {
  uint32_t kind;
  double number;
  const char *text; // string result, or the error raised when kind is ~0
};
Expect Real(double d) { return {KIND_REAL, d, nullptr}; }
Expect Int32(int i) { return {KIND_INT32, double(i), nullptr}; }
Expect Int64(int64_t l) { return {KIND_INT64, double(l), nullptr}; }
Expect Str(const char *s) { return {KIND_STRING, 0, s}; }
Expect Error(const char *message) { return {~0u, 0, message}; }

struct BinaryCase {
  const char *op;
  Opnd left, right;
  int resultType; // type the operator leaves (VMT_V when an operand is a value)
  Expect expect;
};

// Lets the test framework print a failing case readably instead of as raw bytes. The forms appear
// as their enum numbers: D is 0 and VD is 6.
std::ostream &operator<<(std::ostream &os, const BinaryCase &c) {
  return os << c.op << " forms " << c.left.form << "," << c.right.form;
}

class BinaryOps : public VMTest, public ::testing::WithParamInterface<BinaryCase> {};

// The ASSERT leaves only this helper, not the test that called it, so the caller still goes on to
// its own clean-up. It also keeps the switch from reading a field that does not match the kind.
// Reals may differ by a few units in the last place, while the other kinds must match exactly.
void CheckValue(const ScriptValue &result, const Expect &e) {
  ASSERT_EQ(KindOf(result), static_cast<int>(e.kind));
  switch (e.kind) {
  case KIND_REAL: EXPECT_DOUBLE_EQ(result.real, e.number); break;
  case KIND_INT32: EXPECT_EQ(result.v32, static_cast<int32_t>(e.number)); break;
  case KIND_INT64: EXPECT_EQ(result.v64, static_cast<int64_t>(e.number)); break;
  case KIND_STRING: EXPECT_STREQ(Text(result).c_str(), e.text); break;
  default: break;
  }
}

TEST_P(BinaryOps, GivesTheTableResult) {
  const BinaryCase &c = GetParam();
  Asm a;
  Emit(a, c.left);
  Emit(a, c.right);
  // The right operand was pushed last and lies on top of the stack, so its type is named first.
  a.Op(c.op, TypeOf(c.right.form), TypeOf(c.left.form));
  // A typed result is wrapped into a value so that RunCode can return it. This is why the table
  // expects Real for typed int and int64 operators, while two int32 values add up to an Int32.
  if (c.resultType != VMT_V) a.ToValue(c.resultType);
  // An expected error is seen through the pending flag. The message only labels a failed check
  // here; the two exit tests after the table match message texts themselves.
  if (c.expect.kind == ~0u) {
    Silent silent;
    ScriptValue result = RunCode(a);
    EXPECT_TRUE(CompileErrorPending) << "expected: " << c.expect.text;
    EXPECT_EQ(KindOf(result), static_cast<int>(KIND_REAL));
    EXPECT_EQ(result.real, -12345.0); // no value reaches the result
    return;
  }
  ScriptValue result = RunCode(a);
  CheckValue(result, c.expect);
  FreeValue(result);
}

// rem is the whole-number quotient and cuts both operands to integers first: 7 rem 2.9 is 7 / 2 =
// 3, and 7 rem 0.5 divides by zero. mod takes the sign of the left side, so -7 mod 3 is -1. A
// 32-bit add wraps, INT_MAX + 1 giving INT_MIN. Shifting a 32-bit 1 by 33 gives 2, as only the low
// five bits of the count matter, while the 64-bit form gives 2^33. A number times a string repeats
// it, and a count of 0 or less gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Table, BinaryOps,
    ::testing::Values(
        BinaryCase{"add", Dv(1), Dv(2), VMT_D, Real(3)}, BinaryCase{"add", VDv(1), VDv(2), VMT_V, Real(3)},
        BinaryCase{"add", VIv(1), VDv(0.5), VMT_V, Real(1.5)}, BinaryCase{"add", VIv(1), VIv(2), VMT_V, Int32(3)},
        BinaryCase{"add", VLv(1), VIv(2), VMT_V, Int64(3)}, BinaryCase{"add", Iv(1), Lv(5), VMT_L, Real(6)},
        BinaryCase{"add", Iv(INT_MAX), Iv(1), VMT_I, Real(INT_MIN)}, BinaryCase{"sub", Iv(5), Iv(7), VMT_I, Real(-2)},
        BinaryCase{"sub", Lv(5), Dv(0.5), VMT_D, Real(4.5)}, BinaryCase{"mul", Iv(3), Dv(0.5), VMT_D, Real(1.5)},
        BinaryCase{"mul", Lv(4), Iv(-3), VMT_L, Real(-12)}, BinaryCase{"div", Iv(7), Iv(2), VMT_I, Real(3)},
        BinaryCase{"div", Dv(7), Dv(2), VMT_D, Real(3.5)},
        BinaryCase{"div", Iv(INT_MIN), Iv(-1), VMT_I, Real(INT_MIN)},
        BinaryCase{"rem", Dv(7.9), Dv(2.1), VMT_D, Real(3)}, BinaryCase{"rem", Iv(7), Dv(2.9), VMT_D, Real(3)},
        BinaryCase{"rem", Iv(-7), Iv(2), VMT_I, Real(-3)}, BinaryCase{"rem", Lv(9), Lv(4), VMT_L, Real(2)},
        BinaryCase{"mod", Dv(-7), Dv(3), VMT_D, Real(-1)}, BinaryCase{"mod", Iv(-7), Iv(3), VMT_I, Real(-1)},
        BinaryCase{"mod", Lv(7), Iv(4), VMT_L, Real(3)}, BinaryCase{"and", Dv(6), Dv(3), VMT_D, Real(2)},
        BinaryCase{"or", Iv(6), Iv(3), VMT_I, Real(7)}, BinaryCase{"xor", Lv(6), Lv(3), VMT_L, Real(5)},
        BinaryCase{"and", Dv(6), Iv(-2), VMT_D, Real(6)}, BinaryCase{"and", Bv(1), Bv(1), VMT_B, Real(1)},
        BinaryCase{"and", Bv(2), Bv(1), VMT_B, Real(0)}, BinaryCase{"or", Bv(0), Bv(1), VMT_B, Real(1)},
        BinaryCase{"xor", Bv(2), Bv(1), VMT_B, Real(0)}, BinaryCase{"xor", Bv(0), Bv(3), VMT_B, Real(1)},
        BinaryCase{"or", Bv(2), Bv(0), VMT_B, Real(0)}, BinaryCase{"or", Bv(1), Bv(1), VMT_B, Real(1)},
        BinaryCase{"and", Iv(6), Iv(3), VMT_I, Real(2)}, BinaryCase{"xor", Iv(6), Iv(-1), VMT_I, Real(-7)},
        BinaryCase{"shl", Iv(1), Iv(33), VMT_I, Real(2)}, BinaryCase{"shl", Lv(1), Lv(33), VMT_L, Real(8589934592.0)},
        BinaryCase{"shr", Iv(-8), Iv(1), VMT_I, Real(-4)}, BinaryCase{"shl", Iv(1), Dv(3), VMT_D, Real(8)},
        BinaryCase{"shr", Dv(-16), Dv(2), VMT_D, Real(-4)}, BinaryCase{"add", Sv("ab"), Sv("cd"), VMT_S, Str("abcd")},
        BinaryCase{"add", VSv("ab"), VSv("cd"), VMT_V, Str("abcd")},
        BinaryCase{"mul", Dv(3), Sv("ab"), VMT_S, Str("ababab")}, BinaryCase{"mul", Iv(0), Sv("ab"), VMT_S, Str("")},
        BinaryCase{"mul", Iv(-1), Sv("ab"), VMT_S, Str("")}, BinaryCase{"mul", VDv(2), VSv("xy"), VMT_V, Str("xyxy")},
        // errors
        BinaryCase{"div", Dv(1), Dv(1e-11), VMT_D, Error("DoDiv :: Divide by zero")},
        BinaryCase{"rem", Dv(7), Dv(0.5), VMT_D, Error("DoRem :: Divide by zero")},
        BinaryCase{"mod", Iv(7), Iv(0), VMT_I, Error("DoMod :: Divide by zero")},
        BinaryCase{"div", Lv(7), Lv(0), VMT_L, Error("DoDiv :: Divide by zero")},
        BinaryCase{"sub", Sv("a"), Sv("b"), VMT_S,
                   Error("DoSub :: Execution Engine - Cannot operate on string type")},
        BinaryCase{"sub", VSv("a"), VDv(1), VMT_V,
                   Error("DoSub :: Execution Engine - Cannot operate on string type")},
        BinaryCase{"add", VUv(), VDv(1), VMT_V, Error("undefined value")},
        BinaryCase{"add", VPv(), VDv(1), VMT_V, Error("illegal pointer use")},
        BinaryCase{"add", VDv(1), VSv("x"), VMT_V, Error("DoAdd :: Execution Error")},
        BinaryCase{"add", Bv(1), Bv(1), VMT_V, Error("DoAdd :: Execution Error")}));

// The error texts themselves, as the report shows them.
TEST_F(VMTest, DivideByZeroReportsAndEndsTheProcess) {
  Asm a;
  // 1e-11 is not zero, but it is close enough to be refused as a divisor.
  a.PushD(1).PushD(1e-11).Op("div", VMT_D, VMT_D).ToValue(VMT_D);
  // The statement runs in a child process, so the exit with code 255 ends only the child, and the
  // error state it leaves does not reach later tests.
  EXPECT_EXIT(
      {
        ReportToStderr();
        RunCode(a);
      },
      ::testing::ExitedWithCode(255), "DoDiv :: Divide by zero");
}

TEST_F(VMTest, StringErrorNamesTheHandler) {
  Asm a;
  // The string is the left operand and the number the right, so the types read VMT_D, VMT_S. One
  // string operand is enough for the shift to be refused, and the message starts with the name of
  // the handler that refused it.
  a.PushS(VM_StringTable_Add("a")).PushD(2).Op("shl", VMT_D, VMT_S).ToValue(VMT_D);
  EXPECT_EXIT(
      {
        ReportToStderr();
        RunCode(a);
      },
      ::testing::ExitedWithCode(255), "DoShl :: Execution Engine - Cannot operate on string type");
}

// --- comparisons -----------------------------------------------------------------------
struct CompareCase {
  const char *op;
  Opnd left, right;
  int expect; // 0, 1, or -1 for "DoSet :: Invalid comparison type"
};
std::ostream &operator<<(std::ostream &os, const CompareCase &c) {
  return os << c.op << " forms " << c.left.form << "," << c.right.form;
}

class Comparisons : public VMTest, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(Comparisons, GiveTheBoolean) {
  const CompareCase &c = GetParam();
  Asm a;
  Emit(a, c.left);
  Emit(a, c.right);
  // Whatever the operand types, a comparison leaves a boolean, which becomes the real 1 or 0 once
  // it is wrapped into a value.
  a.Op(c.op, TypeOf(c.right.form), TypeOf(c.left.form)).ToValue(VMT_B);
  // Covers the whole table, because the rows expecting -1 raise an error; the pending flag is then
  // checked both ways.
  Silent silent;
  ScriptValue result = RunCode(a);
  if (c.expect < 0) {
    EXPECT_TRUE(CompileErrorPending);
    return;
  }
  EXPECT_FALSE(CompileErrorPending);
  ASSERT_EQ(KindOf(result), static_cast<int>(KIND_REAL));
  EXPECT_EQ(result.real, static_cast<double>(c.expect));
}

// Reals closer than the epsilon count as equal: 1 and 1 + 1e-11 do, 1 and 1 + 1e-9 do not. Against
// a boolean the real is turned into one first, so 0.5 equals false and 1.7 equals true. INT_MIN <
// 1 would fail if ints were compared by 32-bit subtraction, since INT_MIN - 1 wraps to a positive
// number. Undefined equals undefined but not the real 0, and a string against a real is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, Comparisons,
    ::testing::Values(CompareCase{"seq", Dv(1), Dv(1 + 1e-11), 1}, CompareCase{"sne", Dv(1), Dv(1 + 1e-11), 0},
                      CompareCase{"slt", Dv(1), Dv(1 + 1e-9), 1}, CompareCase{"sle", Dv(2), Dv(1), 0},
                      CompareCase{"sgt", Dv(2), Dv(1), 1}, CompareCase{"sge", Dv(1), Dv(1 + 1e-11), 1},
                      CompareCase{"seq", Dv(0.5), Bv(0), 1}, CompareCase{"seq", Bv(1), Dv(1.7), 1},
                      CompareCase{"slt", Iv(1), Iv(2), 1}, CompareCase{"slt", Iv(INT_MIN), Iv(1), 1},
                      CompareCase{"sge", Lv(5000000000LL), Lv(4999999999LL), 1}, CompareCase{"sle", Iv(1), Bv(1), 1},
                      CompareCase{"seq", Iv(2), Dv(2.0), 1}, CompareCase{"sgt", Lv(3), Iv(2), 1},
                      CompareCase{"seq", Sv("abc"), Sv("abc"), 1}, CompareCase{"slt", Sv("abc"), Sv("abd"), 1},
                      CompareCase{"sgt", Sv("b"), Sv("abc"), 1}, CompareCase{"seq", Sv("x"), Bv(1), 1},
                      CompareCase{"seq", VIv(2), VDv(2.0), 1}, CompareCase{"seq", VSv("q"), VSv("q"), 1},
                      CompareCase{"sne", VUv(), VDv(0), 1}, CompareCase{"seq", VUv(), VDv(0), 0},
                      CompareCase{"slt", VDv(0), VUv(), 0}, CompareCase{"seq", VUv(), VUv(), 1},
                      CompareCase{"seq", VPv(), VPv(), 1}, CompareCase{"seq", Sv("1"), Dv(1), -1},
                      CompareCase{"seq", VSv("1"), VDv(1), -1}, CompareCase{"slt", Fv(), Dv(1), -1}));

TEST_F(VMTest, EqualityUsesTheMathEpsilon) {
  double saved = MathEpsilon;
  // With no tolerance left, the pair that the table treats as equal now differs. The old value is
  // put back right after the run, since the setting is global.
  MathEpsilon = 0.0;
  Asm a;
  a.PushD(1).PushD(1 + 1e-11).Op("seq", VMT_D, VMT_D).ToValue(VMT_B);
  ScriptValue result = RunCode(a);
  MathEpsilon = saved;
  EXPECT_EQ(result.real, 0.0);
}

TEST_F(VMTest, NullStringsCompareAsTheSpecialCasesSay) {
  // String 0 locates nothing (null), 1 is "a", 2 is "".
  uint8_t image[32] = {};
  // An entry is a 4-byte length followed by its bytes. Offset 4 holds the length 1, with 'a' at 8;
  // offset 12 falls on zeroed bytes, so its length is 0 and it is the empty string.
  uint32_t offsets[3] = {0, 4, 12};
  image[8] = 'a';
  const uint32_t length1 = 1;
  memcpy(image + 4, &length1, 4);
  ASSERT_TRUE(VM_StringTable_SetArchive(image, sizeof image, offsets, 3));
  // Null equals itself and the empty string. Against "a", sgt gives 1 with null on either side, so
  // the order is not symmetric and swapping the operands is no substitute for the opposite
  // comparison.
  struct {
    const char *op;
    int left, right, expect;
  } cases[] = {{"seq", 0, 2, 1}, {"seq", 2, 0, 1}, {"slt", 0, 1, 0},
               {"sgt", 0, 1, 1}, {"sgt", 1, 0, 1}, {"seq", 0, 0, 1}};
  for (const auto &c : cases) {
    Asm a;
    a.PushS(c.left).PushS(c.right).Op(c.op, VMT_S, VMT_S).ToValue(VMT_B);
    EXPECT_EQ(RunCode(a).real, c.expect) << c.op << " " << c.left << " " << c.right;
  }
  // The bytes of the archive are local to this test, so the table is reset before they go out of
  // scope.
  VM_StringTable_Reset();
}

// --- conversions ---------------------------------------------------------------------------
struct ConvCase {
  Opnd from;
  int to;
  Expect expect;
};
std::ostream &operator<<(std::ostream &os, const ConvCase &c) { return os << c.from.form << " to " << c.to; }

class Conversions : public VMTest, public ::testing::WithParamInterface<ConvCase> {};

TEST_P(Conversions, FollowTheTable) {
  const ConvCase &c = GetParam();
  Asm a;
  Emit(a, c.from);
  // For a conversion the source type comes first and the target second.
  a.Op("conv", TypeOf(c.from.form), c.to);
  // A VMT_V target already leaves a value; any other result has to be wrapped before RunCode can
  // return it.
  if (c.to != VMT_V) a.ToValue(c.to);
  ScriptValue result = RunCode(a);
  CheckValue(result, c.expect);
  FreeValue(result);
}

// A real becomes true above 0.5, so 0.6 does and 0.5 does not; an int has to be positive. A
// boolean source counts as true when nonzero: 7 and -2 both convert to 1. Case matters in strings,
// "true" being true and "TRUE" not. Real to int cuts toward zero, and NaN gives INT_MIN. int64 to
// int keeps the low 32 bits, so 0x100000005 becomes 5. Value to value turns int32 and int64 into
// reals and undefined into 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Conversions,
    ::testing::Values(
        ConvCase{Iv(-5), VMT_S, Str("-5")}, ConvCase{Dv(0.1), VMT_S, Str("0.1")},
        ConvCase{Lv(-9000000000LL), VMT_S, Str("-9000000000")}, ConvCase{Bv(1), VMT_S, Str("true")},
        ConvCase{Bv(0), VMT_S, Str("false")}, ConvCase{Sv("TRUE"), VMT_B, Real(0)},
        ConvCase{Sv("true"), VMT_B, Real(1)}, ConvCase{Sv("2.5"), VMT_D, Real(2.5)},
        ConvCase{Sv("42"), VMT_I, Real(42)}, ConvCase{Sv("-9000000000"), VMT_L, Real(-9e9)},
        ConvCase{Sv("hi"), VMT_V, Str("hi")}, ConvCase{Dv(2.9), VMT_I, Real(2)}, ConvCase{Dv(-2.9), VMT_I, Real(-2)},
        ConvCase{Dv(NAN), VMT_I, Real(INT_MIN)}, ConvCase{Dv(1e10), VMT_L, Real(1e10)},
        ConvCase{Dv(0.6), VMT_B, Real(1)}, ConvCase{Dv(0.5), VMT_B, Real(0)},
        ConvCase{Lv(0x100000005LL), VMT_I, Real(5)}, ConvCase{Iv(-3), VMT_L, Real(-3)},
        ConvCase{Iv(3), VMT_B, Real(1)}, ConvCase{Iv(-3), VMT_B, Real(0)}, ConvCase{Bv(7), VMT_D, Real(1)},
        ConvCase{Iv(7), VMT_V, Real(7)}, ConvCase{VIv(7), VMT_V, Real(7)}, ConvCase{VLv(8), VMT_V, Real(8)},
        ConvCase{VUv(), VMT_V, Real(0)}, ConvCase{VIv(9), VMT_S, Str("9")}, ConvCase{VSv("3.5"), VMT_D, Real(3.5)},
        ConvCase{VDv(2.5), VMT_V, Real(2.5)}, ConvCase{Bv(7), VMT_V, Real(1)}, ConvCase{Bv(0), VMT_V, Real(0)},
        ConvCase{Bv(-2), VMT_I, Real(1)}, ConvCase{Bv(0), VMT_I, Real(0)}, ConvCase{Bv(3), VMT_B, Real(1)}));

// The pointer travels inside a value, so the instruction alone does not show the problem; the
// conversion finds the kind at run time and raises the error.
TEST_F(VMTest, ConversionOfAnArrayOrPointerValueIsAnError) {
  Silent silent;
  Asm a;
  Emit(a, VPv());
  a.Op("conv", VMT_V, VMT_D).ToValue(VMT_D);
  RunCode(a);
  EXPECT_TRUE(CompileErrorPending);
}

// --- negation and complement -------------------------------------------------------------------------
TEST_F(VMTest, NegAndNotWorkInPlaceByType) {
  // On booleans "not" is logical, 2 giving 0 and 0 giving 1; elsewhere it is the bitwise
  // complement, so 5 gives -6 and the real 1.0 gives -2. Negating INT_MIN wraps back to INT_MIN.
  // Operands held as values keep their kind: an int32 5 negates to an int32 -5.
  struct Case {
    Opnd in;
    const char *op;
    int type;
    Expect expect;
  } cases[] = {
      {Bv(2), "not", VMT_B, Real(0)},      {Bv(0), "not", VMT_B, Real(1)},
      {Dv(1.0), "not", VMT_D, Real(-2)},   {Iv(5), "not", VMT_I, Real(-6)},
      {Dv(2.5), "neg", VMT_D, Real(-2.5)}, {Iv(INT_MIN), "neg", VMT_I, Real(INT_MIN)},
      {Lv(7), "neg", VMT_L, Real(-7)},     {VIv(5), "neg", VMT_V, Int32(-5)},
      {VDv(3), "neg", VMT_V, Real(-3)},    {VLv(5), "not", VMT_V, Int64(-6)},
  };
  for (const Case &c : cases) {
    Asm a;
    Emit(a, c.in);
    a.Op(c.op, c.type);
    if (c.type != VMT_V) a.ToValue(c.type);
    ScriptValue result = RunCode(a);
    // A failure inside CheckValue points at the helper's own lines, so the trace adds which
    // operator was being run.
    SCOPED_TRACE(c.op);
    CheckValue(result, c.expect);
  }
}

TEST_F(VMTest, NegOrNotOfAStringIsAnErrorThatFreesTheString) {
  // The error reporter keeps the text of the last error: one refused run
  // first, so that every count below compares like with like.
  {
    Silent silent;
    Asm a;
    Emit(a, VUv());
    a.Op("neg", VMT_V);
    RunCode(a);
    ASSERT_TRUE(CompileErrorPending);
  }
  for (const char *op : {"neg", "not"}) {
    // Three operands that are refused: a typed string, a string inside a value, and undefined.
    for (const Opnd &o : {Sv("a"), VSv("a"), VUv()}) {
      Silent silent;
      Asm a;
      Emit(a, o);
      a.Op(op, TypeOf(o.form));
      // Only the typed string needs wrapping; the other two are values already.
      if (o.form == S) a.ToValue(VMT_S);
      // Counted after the code is assembled, so that blocks held by the assembler and the string
      // table are in both numbers. A higher count after the run then means that the operand's
      // string was left behind.
      const int32_t blocks = MemoryManager_BlockCount();
      RunCode(a);
      EXPECT_TRUE(CompileErrorPending) << op << " " << o.form;
      EXPECT_EQ(MemoryManager_BlockCount(), blocks) << op << " " << o.form << ": the operand was not freed";
    }
  }
}

} // namespace
} // namespace vmtest
