/*
 * Tests how the compiler folds constant expressions and how the operators behave on single values.
 * The first tests compile script text and compare a rendering of the outcome: a constant, a tree
 * or an error. The later ones call Code_BinaryOperator and Code_UnaryOperator directly with
 * numeric operator codes. An operator writes its result over the left or sole operand, and reports
 * failure by returning false and leaving a message.
 */
#include "compiler_fixture.h"
#include "tree_render.h"

#include "Files/Code/Code_Operator.h"

namespace {

using qftest::CompilerTest;
using qftest::RenderTree;

class FoldTest : public CompilerTest {
protected:
  // Reduces a compile to one string, so that a table can list text and outcome side by side. A
  // constant unit is recognised first because its result is in unit->value; anything else is
  // rendered from its tree. A failed compile gives text starting with ERROR, which matches no
  // expected entry.
  std::string Processed(const std::string &text, bool expression) {
    CCode *unit = Compile(text, expression);
    if (unit == nullptr) return "ERROR " + ErrorText();
    if (unit->GetKind() == CODE_KIND_CONSTANT) return "const " + qftest::RenderValue(unit->value);
    return RenderTree(*unit->GetTree());
  }
};

TEST_F(FoldTest, ConstantExpressionsCollapse) {
  // Folding needs both operands of one node to be constant. "1 + 2 + x" groups as (1 + 2) + x and
  // gives 3 + x, but "x + 1 + 2" groups as (x + 1) + 2 and stays whole, because nothing is
  // regrouped. 1099511627776 is 2 to the 40th, so div and mod must work beyond 32 bits. "not 1 +
  // 1" is (not 1) + 1, hence 1.
  const std::pair<const char *, const char *> cases[] = {
      {"-5", "const -5"},
      {"(2 + 3) * 4", "const 20"},
      {"'a' + 'b'", "const 'ab'"},
      {"1 < 2", "const 1"},
      {"7 div 2", "const 3"},
      {"1099511627776 div 3", "const 366503875925"},
      {"3000000000 div -1", "const -3000000000"},
      {"1099511627776 mod 7", "const 2"},
      {"-1099511627776 mod 7", "const -2"},
      {"0.1 + 0.2", "const 0.30000000000000004"},
      {"not 1 + 1", "const 1"},
      {"1 + 2 + x", "(+ 3 x@-6)"},
      {"x + 1 + 2", "(+ (+ x@-6 1) 2)"},
      {"x * (1 + 2)", "(* x@-6 3)"},
      {"a[1 + 1]", "a[2]"},
      {"test_two(2 * 3, 1)", "test_two(6 1)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(Processed(c.first, true), c.second);
  }
}

TEST_F(FoldTest, ExpressionUnitFoldingToAConstantBecomesAConstantUnit) {
  CCode *unit = Compile("1+2", true);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->GetKind(), CODE_KIND_CONSTANT);
  EXPECT_EQ(unit->value.real, 3.0);
  CCode *notConstant = Compile("x + 1", true);
  ASSERT_NE(notConstant, nullptr);
  EXPECT_EQ(notConstant->GetKind(), CODE_KIND_EXPRESSION);
}

TEST_F(FoldTest, DeclaredLocalsAndTargets) {
  int objectIndex = 4;
  // Static, because the function below captures nothing and can reach only variables of static
  // storage.
  static int s_object = 0;
  s_object = objectIndex;
  // The finder is a global shared with other tests, so it is put back at the end. The loop uses
  // EXPECT checks, which do not leave the function, so a mismatch cannot skip that step.
  auto saved = g_ConstantSourceHooks.findAsset[CONST_ASSET_OBJECT];
  g_ConstantSourceHooks.findAsset[CONST_ASSET_OBJECT] = [](const char *name) {
    return std::strcmp(name, "obj_fold") == 0 ? s_object : -1;
  };
  // The number after @ is the target: -7 for a declared local, -6 for an unqualified name. A
  // declaration counts from its place onward, so in "i = 1; var i; i = 2" the first i is still -6.
  // Constant targets fold to a number, (1 + 1) to 2 and 2.5 to 2, while a variable target stays a
  // subtree. A case label that folds becomes ccase, one that does not stays case.
  const std::pair<const char *, const char *> cases[] = {
      {"var i; i = 1; j = i", "{var{i} (i@-7 = 1) (j@-6 = i@-7)}"},
      {"i = 1; var i; i = 2", "{(i@-6 = 1) var{i} (i@-7 = 2)}"},
      {"var a; a[1] = 2", "{var{a} (-7.a[1] = 2)}"},
      {"other.x = global.x + self.x", "{(x@-2 = (+ x@-5 x@-1))}"},
      {"obj_fold.x = 1", "{(x@4 = 1)}"},
      {"(100001).y = 1", "{(y@100001 = 1)}"},
      {"(1 + 1).y = 1", "{(y@2 = 1)}"},
      {"(2.5).y = 1", "{(y@2 = 1)}"},
      {"a.b = 1", "{(a@-6.b = 1)}"},
      {"switch (x) { case 1 + 1: case x: }", "{switch{x@-6 ccase{2} case{x@-6}}}"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(Processed(c.first, false), c.second);
  }
  g_ConstantSourceHooks.findAsset[CONST_ASSET_OBJECT] = saved;
}

TEST_F(FoldTest, FoldingErrorsStopTheCompile) {
  // Positions count from 1 and, for a binary operator, name the right operand: in "x = 1 / 0" the
  // zero is the ninth character. "7 div 0.5" fails because div drops the fraction of its divisor
  // first, leaving 0.
  const std::pair<const char *, const char *> cases[] = {
      {"x = 1 / 0", "at position 9: Division by 0."},
      {"x = 1 mod 0", "at position 11: Modulo by 0."},
      {"x = 7 div 0.5", "at position 11: Division by 0."},
      {"x = 'a' + 1", "at position 11: Wrong type of arguments to +."},
      {"x = -'a'", "at position 6: Wrong type of arguments to unary operator."},
      {"x = 'abc'.y", "at position 5: Left hand side must be a real value."},
      {"x = 'a' < 1", "at position 11: Cannot compare arguments."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(Compile(c.first), nullptr);
    EXPECT_NE(ErrorText().find(c.second), std::string::npos) << ErrorText();
  }
}

// --- operators on values ------------------------------------------------------------

struct BinaryCase {
  // Also receives the result when the operator succeeds.
  ScriptValue left;
  int op;
  ScriptValue right;
  const char *result; // rendered, or the error message
};

TEST_F(FoldTest, BinaryOperatorTable) {
  auto R = [](double d) { return MakeReal(d); };
  auto S = [](const char *t) { return MakeString(t); };
  // div truncates its operands first: 7.9 div 2.9 is 7 div 2, so 3. The bit operators round
  // instead, halves going to the even number: 2.5 gives 2 and 3.5 gives 4. Shift counts wrap at
  // 32, so shifting by 33 shifts by 1. A number times a string repeats it, with the number on the
  // left only; zero or less gives the empty string. Truth starts at 0.5. Equality is exact, so 0.1
  // + 0.2 differs from 0.3.
  std::vector<BinaryCase> cases = {
      {S("ab"), 210, S("cd"), "'abcd'"},
      {S("ab"), 210, R(1), "Wrong type of arguments to +."},
      {R(3), 212, S("ab"), "'ababab'"},
      {R(0), 212, S("ab"), "''"},
      {R(-2), 212, S("ab"), "''"},
      {R(2.5), 212, S("x"), "'xx'"},
      {S("ab"), 212, R(3), "Wrong type of arguments to *."},
      {R(7), 214, R(2), "3"},
      {R(-7), 214, R(2), "-3"},
      {R(7.9), 214, R(2.9), "3"},
      {R(7), 214, R(0), "Division by 0."},
      {R(7), 215, R(3), "1"},
      {R(-7), 215, R(3), "-1"},
      {R(7.5), 215, R(2), "1.5"},
      {R(7), 215, R(0), "Modulo by 0."},
      {S("a"), 215, R(0), "Wrong type of arguments to mod."},
      {R(7), 213, R(0), "Division by 0."},
      {R(1), 213, R(4), "0.25"},
      {R(1), 221, R(33), "2"},
      {R(-8), 222, R(1), "-4"},
      {R(2.5), 217, R(0), "2"},
      {R(3.5), 217, R(0), "4"},
      {R(6), 218, R(3), "2"},
      {R(6), 219, R(3), "5"},
      {S("a"), 204, S("b"), "1"},
      {S("b"), 204, S("ab"), "0"},
      {S("ab"), 204, S("abc"), "1"},
      {S("a"), 206, R(1), "Cannot compare arguments."},
      {R(0.1 + 0.2), 206, R(0.3), "0"},
      {R(1), 101, R(1), "1"},
      {R(1), 207, R(2), "1"},
      {R(2), 208, R(2), "1"},
      {R(2), 209, R(2), "0"},
      {R(2), 205, R(2), "1"},
      {R(0.5), 201, R(0.5), "1"},
      {R(0.49), 202, R(0), "0"},
      {R(1), 216, R(0), "1"},
      {R(1), 216, R(1), "0"},
      {S("a"), 216, R(1), "Wrong type of arguments for ^^."},
      {S("a"), 201, R(1), "Wrong type of arguments for &&."},
      {R(1), 202, S("a"), "Wrong type of arguments for ||."},
      {R(1), 211, S("a"), "Wrong type of arguments to -."},
      {R(1), 213, S("a"), "Wrong type of arguments to /."},
      {S("a"), 214, R(1), "Wrong type of arguments to div."},
      {S("a"), 217, R(1), "Wrong type of arguments for |."},
      {S("a"), 218, R(1), "Wrong type of arguments for &."},
      {S("a"), 219, R(1), "Wrong type of arguments for ^."},
      {S("a"), 221, R(1), "Wrong type of arguments for <<."},
      {S("a"), 222, R(1), "Wrong type of arguments for >>."},
      {R(1), 999, R(1), "Internal error: unknown binary operator."},
      {R(-2147483648.0), 214, R(-1), "2147483648"},
  };
  for (BinaryCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.op) + " -> " + c.result);
    CCode *unit = NewUnit("x");
    // The flag is global and stays set after a failing case, so it is cleared before each call.
    CompileErrorPending = false;
    // Rendered before the call, because success overwrites the left operand.
    const std::string before = qftest::RenderValue(c.left);
    if (Code_BinaryOperator(unit, 0, c.op, &c.left, &c.right)) {
      EXPECT_EQ(qftest::RenderValue(c.left), c.result);
      // Comparisons and logical operators must leave a plain real even when the left operand was a
      // string.
      if (c.op >= 201 && c.op <= 209) {
        EXPECT_EQ(c.left.kind, KIND_REAL);
      }
    } else {
      EXPECT_NE(ErrorText().find(c.result), std::string::npos) << ErrorText();
      EXPECT_EQ(qftest::RenderValue(c.left), before); // the operands stay unchanged
    }
    // The operands still belong to the test whether the call succeeded or not.
    FreeValue(c.left);
    FreeValue(c.right);
  }
}

TEST_F(FoldTest, UnaryOperatorTable) {
  CCode *unit = NewUnit("x");
  // Code 203 is true below 0.5, so 0.49 gives 1 and 0.5 gives 0. Code 220 rounds before inverting
  // the bits: 2.5 becomes 2, then -3. Negating 0 keeps the sign and renders as -0.
  const struct {
    int op;
    double in;
    const char *out;
  } cases[] = {
      {203, 0.5, "0"}, {203, 0.49, "1"}, {210, 3, "3"},    {211, 2, "-2"},
      {211, 0, "-0"},  {220, 0, "-1"},   {220, 2.5, "-3"},
  };
  for (const auto &c : cases) {
    ScriptValue v = MakeReal(c.in);
    ASSERT_TRUE(Code_UnaryOperator(unit, 0, c.op, &v));
    EXPECT_EQ(qftest::RenderValue(v), c.out);
  }
  // Minus zero still compares equal to zero.
  ScriptValue minusZero = MakeReal(0.0);
  ASSERT_TRUE(Code_UnaryOperator(unit, 0, 211, &minusZero));
  ScriptValue zero = MakeReal(0.0);
  ASSERT_TRUE(Code_BinaryOperator(unit, 0, 206, &minusZero, &zero));
  EXPECT_EQ(minusZero.real, 1.0);

  ScriptValue text = MakeString("a");
  CompileErrorPending = false;
  EXPECT_FALSE(Code_UnaryOperator(unit, 0, 211, &text));
  EXPECT_NE(ErrorText().find("Wrong type of arguments to unary operator."), std::string::npos);
  CompileErrorPending = false;
  // 212 is a valid code for two operands but not for one.
  EXPECT_FALSE(Code_UnaryOperator(unit, 0, 212, &text));
  EXPECT_NE(ErrorText().find("Internal error: unknown unary operator."), std::string::npos);
  FreeValue(text);

  // A real that carries a data-structure mark is not a real here.
  ScriptValue marked = MakeReal(1.0);
  SetKindMark(marked, KIND_MARK_MAP);
  CompileErrorPending = false;
  EXPECT_FALSE(Code_UnaryOperator(unit, 0, 211, &marked));
}

} // namespace
