// The tree interpreter computes expressions made only of real constants,
// plain variables and operators without going through values. These checks
// run each program twice, once as compiled and once with the post-pass marks
// cleared (so every node takes the general way), and require the same
// outcome: value, error text and position, variables and heap blocks.
#include "compiler_fixture.h"

#include "Files/Code/Code_Interpret.h"
#include "Files/Code/Code_Operator.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

using qftest::ClearMarks;
using qftest::CompilerTest;

bool AnyMarked(const ParseNode *node) {
  if (node->flags & PARSE_NODE_REAL_SHAPED) return true;
  for (int i = 0; i < node->childCount; ++i)
    if (AnyMarked(&node->children[i])) return true;
  return false;
}

struct Outcome {
  bool ok = false;
  std::string error;
  int kind = -1;
  double real = 0;
  std::string text;
  double x = 0, y = 0;
  int leakedBlocks = 0;
};

class InterpreterRealsTest : public CompilerTest {
protected:
  void SetUp() override {
    CompilerTest::SetUp();
    g_VariableStoreHooks.uninitialisedReadsFail = nullptr;
  }

  Outcome RunOnce(const std::string &program, bool marks) {
    Outcome outcome;
    CCode *unit = Compile(program, false, false);
    if (unit == nullptr) {
      ADD_FAILURE() << "compile failed: " << ErrorText();
      return outcome;
    }
    if (!marks) ClearMarks(unit->GetTree());
    SetInstance("x", 0);
    SetInstance("y", 0);
    // The last run's message would be freed inside this one.
    if (CompileErrorText != nullptr) MemoryManager_Free(CompileErrorText);
    CompileErrorText = nullptr;
    const int blocks = MemoryManager_BlockCount();
    ScriptValue result = MakeReal(0.0);
    outcome.ok = Run(unit, &result, false);
    outcome.error = ErrorText();
    outcome.kind = static_cast<int>(result.kind);
    if (KindOf(result) == KIND_REAL) outcome.real = result.real;
    if (KindOf(result) == KIND_STRING && result.str != nullptr) outcome.text = result.str;
    FreeValue(result);
    outcome.leakedBlocks = MemoryManager_BlockCount() - blocks - (CompileErrorText != nullptr ? 1 : 0);
    outcome.x = InstanceReal("x");
    outcome.y = InstanceReal("y");
    CompileErrorPending = false;
    return outcome;
  }

  void SetInstance(const char *name, double value) {
    const ScriptValue v = MakeReal(value);
    Variable_SetValue(instance.get(), VariableIdFromName(name), ARRAY_NO_INDEX, &v);
  }

  // Both ways agree; returns the outcome for further checks.
  Outcome ExpectSame(const std::string &program) {
    SCOPED_TRACE(program);
    const Outcome general = RunOnce(program, false);
    const Outcome marked = RunOnce(program, true);
    EXPECT_EQ(marked.ok, general.ok);
    EXPECT_EQ(marked.error, general.error);
    EXPECT_EQ(marked.kind, general.kind);
    // Bit for bit: -0 and 0 differ here.
    EXPECT_EQ(std::memcmp(&marked.real, &general.real, sizeof(double)), 0) << marked.real << " vs " << general.real;
    EXPECT_EQ(marked.text, general.text);
    EXPECT_EQ(marked.x, general.x);
    EXPECT_EQ(marked.y, general.y);
    EXPECT_EQ(marked.leakedBlocks, general.leakedBlocks);
    return marked;
  }
};

TEST_F(InterpreterRealsTest, PostPassMarksRealShapedSubtrees) {
  CCode *unit = Compile("var a; a = 1; r = a * 2 - 1; s = test_two(a, 1) + 1; t = 'x' + 'y'", false, false);
  ASSERT_NE(unit, nullptr);
  ParseNode *tree = unit->GetTree();
  ASSERT_EQ(tree->kind, NODE_BLOCK);
  // r = a * 2 - 1: the right side is marked.
  EXPECT_TRUE(tree->children[2].children[1].flags & PARSE_NODE_REAL_SHAPED);
  // A call is never part of one; its arguments may be.
  ParseNode &sum = tree->children[3].children[1];
  EXPECT_FALSE(sum.flags & PARSE_NODE_REAL_SHAPED);
  EXPECT_TRUE(sum.children[0].children[0].flags & PARSE_NODE_REAL_SHAPED);
  // Folded to a string constant: not marked.
  EXPECT_FALSE(AnyMarked(&tree->children[4].children[1]));
}

// Assignments of a real-shaped right side to a plain local carry their own
// mark; any other variable or right side does not.
TEST_F(InterpreterRealsTest, PostPassMarksRealAssignmentsToLocals) {
  CCode *unit = Compile("var a, b; a = b * 2; a += 1; x = a + 1; a[1] = 2; a = 'x'; b = test_two(a, 1)", false,
                        false);
  ASSERT_NE(unit, nullptr);
  ParseNode *tree = unit->GetTree();
  ASSERT_EQ(tree->kind, NODE_BLOCK);
  ASSERT_GE(tree->childCount, 7);
  const bool marked[] = {false, true, true, false, false, false, false};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const ParseNode &statement = tree->children[i];
    EXPECT_EQ((statement.flags & PARSE_NODE_FORM_MASK) == PARSE_NODE_LOCAL_REAL_ASSIGN, marked[i]);
    EXPECT_FALSE(statement.flags & PARSE_NODE_REAL_SHAPED);
  }
}

// Elements of local arrays with real-shaped indices are real-shaped reads,
// and a real written to one carries the element mark; an element of any
// other variable, or with an index that is not, is neither.
TEST_F(InterpreterRealsTest, PostPassMarksElementsOfLocalArrays) {
  CCode *unit = Compile("var a, i; r = a[i, 1]; a[i] = i + 1; a[i] += 1; x[1] = 2; r = x[1]; r = a[test_two(1, 1)]; "
                        "a[1] = 'x'",
                        false, false);
  ASSERT_NE(unit, nullptr);
  ParseNode *tree = unit->GetTree();
  ASSERT_EQ(tree->kind, NODE_BLOCK);
  ASSERT_GE(tree->childCount, 8);
  auto shapeOf = [](const ParseNode &node) {
    return (node.flags & PARSE_NODE_REAL_SHAPED) ? node.flags >> PARSE_NODE_REAL_SHIFT & PARSE_NODE_REAL_SHAPE_MASK
                                                 : 0;
  };
  EXPECT_EQ(shapeOf(tree->children[1].children[1]), PARSE_REAL_ELEMENT);
  // One subscript that is a local has a routine of its own; two do not.
  auto formOf = [](const ParseNode &node) { return static_cast<uint32_t>(node.flags) >> PARSE_NODE_REAL_FORM_SHIFT; };
  EXPECT_EQ(formOf(tree->children[1].children[1]), static_cast<uint32_t>(REAL_FORM_ELEMENT));
  EXPECT_EQ(formOf(tree->children[2].children[0]), static_cast<uint32_t>(REAL_FORM_LOCAL_ELEMENT));
  EXPECT_EQ(tree->children[2].flags, PARSE_NODE_ELEMENT_REAL_ASSIGN);
  // A compound assignment takes the mark too.
  EXPECT_EQ(tree->children[3].flags, PARSE_NODE_ELEMENT_REAL_ASSIGN);
  EXPECT_NE(tree->children[4].flags, PARSE_NODE_ELEMENT_REAL_ASSIGN);
  EXPECT_EQ(shapeOf(tree->children[5].children[1]), 0);
  EXPECT_EQ(shapeOf(tree->children[6].children[1]), 0);
  EXPECT_NE(tree->children[7].flags, PARSE_NODE_ELEMENT_REAL_ASSIGN);
}

// Every binary operator on locals, as the operator routine computes it.
TEST_F(InterpreterRealsTest, OperatorsOnLocalsMatchTheOperatorRoutine) {
  const char *ops[] = {"+",  "-", "*",  "/",  "div", "mod", "|", "&",  "^",  "<<",
                       ">>", "<", "<=", "==", "!=",  ">=",  ">", "&&", "||", "^^"};
  const int tokens[] = {TOKEN_PLUS,          TOKEN_MINUS,   TOKEN_TIMES,      TOKEN_DIVIDE,  TOKEN_DIV,
                        TOKEN_MOD,           TOKEN_BIT_OR,  TOKEN_BIT_AND,    TOKEN_BIT_XOR, TOKEN_SHIFT_LEFT,
                        TOKEN_SHIFT_RIGHT,   TOKEN_LESS,    TOKEN_LESS_EQUAL, TOKEN_EQUAL,   TOKEN_NOT_EQUAL,
                        TOKEN_GREATER_EQUAL, TOKEN_GREATER, TOKEN_AND,        TOKEN_OR,      TOKEN_XOR};
  const char *operands[][2] = {{"7", "2"},  {"-7", "2"}, {"7.5", "-2"},  {"2.5", "0.5"}, {"3.5", "0"},
                               {"1", "33"}, {"-8", "1"}, {"0.1", "0.2"}, {"0.49", "0.5"}};
  for (size_t o = 0; o < sizeof ops / sizeof ops[0]; ++o) {
    for (const auto &pair : operands) {
      const std::string program = std::string("var a, b; a = ") + pair[0] + "; b = " + pair[1] + "; return a " +
                                  ops[o] + " b";
      SCOPED_TRACE(program);
      const Outcome outcome = ExpectSame(program);
      ScriptValue left = MakeReal(std::stod(pair[0])), right = MakeReal(std::stod(pair[1]));
      const bool ok = Code_BinaryOperator(nullptr, 0, tokens[o], &left, &right);
      CompileErrorPending = false;
      EXPECT_EQ(outcome.ok, ok);
      if (ok) {
        EXPECT_EQ(std::memcmp(&outcome.real, &left.real, sizeof(double)), 0) << outcome.real;
      }
    }
  }
}

TEST_F(InterpreterRealsTest, GeneralAndShortWaysAgree) {
  const char *programs[] = {
      // The loop of the benchmark, and its result.
      "var s, i; s = 0; for (i = 0; i < 1000; i += 1) { s += i * 2 - 1 } return s",
      "var a; a = 2; a += 3",
      "var a; a = 2; a -= 3; a *= -2; a /= 4; a |= 8; a &= 12; a ^= 5; return a",
      "var a; a = 0; a = -a; return a",
      "var a; a = 5; return -a + !a + ~a + +a",
      // Operands that are no reals: strings, a missing local, an array.
      "var a, b; a = 'x'; b = 'y'; return a + b",
      "var a, b; a = 1; b = 'y'; return a + b",
      "var a, b; a = 'ab'; b = 3; return b * a",
      "var t; t = 'a'; t += 1",
      "var t; t = 'a'; t *= 2",
      "var t; t = 'abc'; t = 5; return t",
      "var t, n; t = 'abc'; n = 1; t = n + 1; return t",
      "var t; t = 1; t = 'abc'; t += 'd'; return t",
      "var a; r = a + 1",
      "var a; a += 1",
      "var a; a[0] = 1; a[1] = 2; r = a[0] + a[1] * 3; return r",
      "var a; a[0] = 1; return a + 1",
      "var a; a[0] = 1; a = 4; return a",
      "var a, i; for (i = 0; i < 5; i += 1) a[i, i + 1] = i * i; return a[4, 5] + a[3, 4]",
      // Indices computed as reals keep their checks.
      "var a, n; a[0] = 1; n = -1; r = a[n * 1]",
      "var a, n; n = 32000; a[n - 0.5] = 1",
      "var a, n; n = 31999; a[n - 0.5] = 1; return a[31998]",
      "var a, n; n = 'x'; a[n] = 1",
      "var a, n; n = 2.5; a[n] = 7; a[0, n + 1] = 8; return a[2] + a[0, 4]",
      "var a, i; for (i = 0; i < 40; i += 1) a[i, 39 - i] = i; return a[39, 0] + a[0, 39]",
      // Refused divisors keep their messages and positions.
      "var z; z = 0; r = 1 / z",
      "var z; z = 0; z /= 0",
      "var z; z = 0.5; return 3 div z",
      "var z; z = 0; return 3 mod z",
      "var z; z = 4; z /= z - 4; return z",
      // Instance variables, globals, arguments through self.
      "x = 3; y = x * x + 1; x += y",
      "x = 'text'; y = 2; y += x",
      "global.g = 2; y = global.g * 3 + g; return y",
      "globalvar h; h = 4; x = h + 1; h += x; return h",
      "self.x = 2; self.y = self.x + x; return self.y",
      "y = argument0 + 1; return y",
      // Conditions and counts.
      "var a, n; a = 0.5; n = 0; if (a) n = 1; while (a) { n += 1; a -= 0.25 } return n",
      "var c, n; c = 2.5; n = 0; repeat (c * 1) n += 1; return n",
      "var c; c = 'a'; if (c + 'b') {}",
      "var c; c = 1; while (c < 'z') {}",
      "var i; for (i = 'a'; i < 1; i += 1) {}",
      "var i; switch (1 + 1) { case 2: i = 2; break; case 3: i = 3 } return i",
      // Equality written "=" inside an expression.
      "var a, b, n; a = 2; b = 2; n = (a = b) + (a = b + 1) * 2; return n",
      // Loop bodies that are blocks: break, continue, exit, nested blocks.
      "var i, n; n = 0; for (i = 0; i < 10; i += 1) { if (i == 3) continue; if (i == 7) break; n += i } return n",
      "var i; for (i = 0; i < 10; i += 1) { x = i; if (i == 4) exit; y += 1 }",
      "var i, n; n = 0; for (i = 0; i < 4; i += 1) { { n += i; } { n *= 2 } } return n",
      "var i; for (i = 0; i < 3; i += 1) {} return i",
      // Returns from branches: real, falling back, and general.
      "var a; a = 2; if (a > 1) return a * 3; return 0",
      "var a; a = 2; if (a > 5) return 1; else return a - 1",
      "var a; a = 'x'; if (1) return a + 'y'",
      "var a; a = 'x'; if (0) return 1; else return a",
      "var z; z = 0; if (1) return 1 / z",
      // += on a local that holds no real, or none yet.
      "var a; a[0] = 1; a += 2",
      "var t, i; t = ''; for (i = 0; i < 3; i += 1) { t += 'ab' } return t",
      "var i, n; for (i = 0; i < 3; i += 1) { n += i }",
      // A marked assignment whose local turns into a string or an array on the way.
      "var a, i; a = 1; for (i = 0; i < 4; i += 1) { a += i; if (i == 1) a = 'q' } return a",
      "var a, i; a = 1; for (i = 0; i < 4; i += 1) { a -= i; if (i == 2) a[3] = 1 } return a",
      "var a, b; b = 3; a = b; a = b * a; a ^= b; a = -b; return a + b",
      // Operators on constants, locals and subtrees in each place.
      "var a, b; a = 7; b = 3; return (a mod 3) + (7 mod b) + (a mod b) + ((a + 1) mod (b - 1)) + (-a mod b)",
      "var a, b; a = 7; b = 0; return a mod b",
      "var a, b; a = -0; b = -3; return a mod b",
      "var a; a = 3000000000; return a mod 7",
      "var a, b; a = 0.1; b = 0.2; return (a + b == 0.3) + (a < b) * 2 + (b >= a) * 4 + (a != a) * 8 + (1 > a) * 16",
      "var a, b; a = 1; b = 3; return (a / b) - (1 / b) * (a / 3) + (a div b) + (b div 2) + (5 div b)",
      "var a, b; a = 5; b = 2; return (a & b) + (a | 2) + (1 ^ b) + (a << 1) + (a >> b) + (a && b) + (0 || b)",
      "var a, b; a = 5; a -= 2; a -= 'x'",
      "var a, b; a = 2; b = 0; a /= b",
      // Elements of local arrays: read, written, and every way they go wrong.
      "var a, i, j, s; for (i = 0; i < 4; i += 1) for (j = 0; j < 3; j += 1) a[i, j] = i * 10 + j; s = 0; "
      "for (i = 0; i < 4; i += 1) for (j = 0; j < 3; j += 1) s += a[i, j]; return s + a[3, 2] * 1000",
      "var a, i; a[2] = 5; i = 2; return a[i] + a[i - 2] + a[0, i]",
      "var a, i; a[2] = 5; i = 3; return a[i]",
      "var a, i; a[2] = 5; i = 1; return a[i, 0]",
      "var a, i; a[0] = 1; i = -0.4; return a[i] + a[0.5]",
      "var a, i; a[0] = 1; i = -0.6; return a[i]",
      "var a, i; a[0] = 1; i = 31999.5; return a[i]",
      "var a, i; a[0] = 1; i = 0; i = i / 0; return a[i]",
      "var a, i; a[0] = 'x'; i = 0; return a[i] + 'y'",
      "var a, b, i; b[0] = 2; a[0] = b; i = 0; return a[i]",
      "var a, i; i = 0; return a[i]",
      "var a, i; i = 'k'; a[0] = 1; return a[i]",
      "var a, i; a[0] = 1; i = 0; a[i, i + 2] = 4; a[i + 3] = a[i, 2] + 1; return a[3] + a[0, 2]",
      "var a, b, i; a[0] = 1; b = a; i = 0; a[i] = 5; return a[0] * 10 + b[0]",
      "var a, i; a = 'text'; i = 0; a[i] = 2; return a[0]",
      "var a, i; a = 4; i = 1; a[i] = 2; return a[0] + a[1]",
      "var a, i; i = 2; a[i] = 2; return a[0] + a[2]",
      "var a, i; a[0] = 1; i = -1; a[i] = 2",
      "var a, i; a[0] = 1; i = 32000; a[0, i] = 2",
      "var a, i; a[0] = 1; i = 0; a[i] += 2; a[i] *= 3; return a[0]",
      "var a, i; a[0] = 'q'; i = 0; a[i] = 2; return a[0]",
      "var a, b, i; b[0] = 7; a[0] = 1; i = 0; a[i] = b; b[0] = 8; return b[0] * 10 + a[1 - 1] * 0",
      "x[0] = 1; x[1] = x[0] + 1; return x[1]",
  };
  for (const char *program : programs) ExpectSame(program);
}

// Compound assignments to elements of local arrays are done in place, and an
// element of one subscript that is a local is read inline: both agree with
// the general way wherever the item, the subscript or the operator leaves it.
void RealsTestNaN(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) {
  SetReal(result, std::nan(""));
}

TEST_F(InterpreterRealsTest, CompoundElementAssignmentsAndLocalSubscriptsAgree) {
  int nanIndex = 0;
  if (!FindFunctionIndex("reals_test_nan", &nanIndex)) RegisterBuiltin("reals_test_nan", RealsTestNaN, 0);
  const char *programs[] = {
      "var a, i; a[0] = 1; a[1] = 2; i = 1; a[i] += 3; a[i] -= 0.5; a[i] *= 4; a[i] /= 8; return a[1] * 100 + a[0]",
      "var a, i; a[0] = 6; i = 0; a[i] |= 9; a[i] &= 12; a[i] ^= 5; return a[i]",
      "var a, i; a[0] = 6; i = 0; a[i] /= 0",
      "var a, i, z; a[0] = 6; i = 0; z = 0; a[i] /= z; return a[0]",
      // Items and right sides that are no reals (an element read of a local
      // that holds no array ends the run, so it is a conformance case).
      "var a, i; a[0] = 'x'; i = 0; a[i] += 'y'; return a[0]",
      "var a, i; a[0] = 'x'; i = 0; a[i] += 1",
      "var a, i, t; a[0] = 1; t = 'y'; i = 0; a[i] += t",
      "var a, b, i; b[0] = 1; a[0] = b; i = 0; a[i] += 1",
      // Subscripts past the end, negative, rounding, not a number, missing.
      "var a, i; a[0] = 1; i = 3; a[i] += 1",
      "var a, i; a[0] = 1; i = -1; a[i] += 1",
      "var a, i; a[0] = 1; i = -0.6; return a[i]",
      "var a, i; a[0] = 1; a[1] = 2; a[2] = 3; i = 1.5; a[i] += 10; i = 0.5; a[i] += 100; i = -0.4; a[i] += 1000; "
      "return a[0] * 10000 + a[1] * 100 + a[2]",
      "var a, i; a[0] = 1; i = 31999.4; return a[i]",
      "var a, i; a[0] = 1; i = 31999.5; a[i] += 1",
      "var a, i; a[0] = 1; i = reals_test_nan(); return a[i]",
      "var a, i; a[0] = 1; i = reals_test_nan(); a[i] += 1",
      "var a, i; i = 0; a[i] += 1",
      "var a, i; a[0] = 1; a[i] += 1",
      "var a, i; a[0] = 1; return a[i] + 1",
      "var a, i; a[0] = 1; i = 'k'; a[i] += 1",
      // Rows: a one-subscript element is row 0, which may be empty.
      "var a, i; a[1, 0] = 5; i = 0; return a[i]",
      "var a, i; a[1, 0] = 5; i = 0; a[i] += 1",
      "var a, i, j; a[1, 2] = 5; i = 1; j = 2; a[i, j] += 1; a[1, j] *= 2; a[i, 2] -= 3; return a[1, 2]",
      "var a; a[0] = 1; a[0] += 2; return a[0]",
      // Shared arrays: each write goes where the general way puts it.
      "var a, b, i; a[0] = 1; b = a; i = 0; a[i] += 5; b[i] += 7; return a[0] * 100 + b[0]",
      "var a, b, i; a[0] = 1; b = a; i = 0; b[i] += 7; a[i] += 5; return a[0] * 100 + b[0]",
      // Reads in every place of an expression, in a loop.
      "var a, i, s; for (i = 0; i < 5; i += 1) a[i] = i * 1.5; s = 0; for (i = 0; i < 5; i += 1) { s += a[i] * a[i]; "
      "a[i] -= s / 10 } return s + a[4]",
      "var a, i; a[0] = 1; a[1] = 'x'; i = 1; return a[i] + 'y'",
      // A call's real result assigned by every way the right side may take.
      "var s; s = 1; s += test_two(2, 3); s -= test_two(0, 1); return s",
      "var s; s = 'a'; s = test_two(1, 1); return s",
      "var s; s = 'a'; s += test_two(1, 1)",
      "var s; s[0] = 1; s += test_two(1, 1)",
      "var s; s += test_two(1, 1)",
      "x = 1; x += test_two(2, 3); y = test_two(1, 0); y /= test_two(0, 0)",
      "global.g = 2; global.g *= test_two(1, 1); g2 = test_two(3, 3); return global.g + g2",
      "var a; a[0] = 1; a[0] += test_two(1, 2); return a[0]",
      // Returns straight from blocks and loop bodies, real and general.
      "var i; for (i = 0; i < 10; i += 1) { x = i; return i * 2 } return -1",
      "var i; i = 0; while (1) { i += 1; if (i > 4) { return i } }",
      "repeat (3) return 7",
      "var t; t = 'a'; { return t + 'b' }",
      "var z; z = 0; { return 1 / z }",
  };
  for (const char *program : programs) ExpectSame(program);
}

// Every slot a built-in is given, as text: calls whose arguments are all
// real-shaped read them without values, and give up to the general way for
// any argument that is not a real; both must hand over the same slots.
void RealsTestSlots(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  std::string text = std::to_string(argc) + ":";
  for (int i = 0; i < 16; ++i) text += " " + qftest::DescribeValue(args[i]);
  SetString(result, text.c_str());
}

void RegisterSlotBuiltins() {
  int index = 0;
  if (!FindFunctionIndex("reals_test_slots", &index)) RegisterBuiltin("reals_test_slots", RealsTestSlots, -1);
  if (!FindFunctionIndex("reals_test_reader", &index)) {
    RegisterBuiltin("reals_test_reader", RealsTestSlots, -1);
    MarkBuiltinTextReader("reals_test_reader");
  }
}

// Built-in calls with every kind of argument, and calls assigned to locals
// by every operator, whatever the call gives back and the local holds.
TEST_F(InterpreterRealsTest, BuiltinCallsAndCallsAssignedToLocalsAgree) {
  RegisterSlotBuiltins();
  const char *programs[] = {
      "return reals_test_slots()",
      "var a, b; a = 1; b = -0.5; return reals_test_slots(a, b, 3, a * b - 1, -a)",
      "var a; a = 2; return reals_test_slots(a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a)",
      "x = 3; y = 4; global.g0 = 2; return reals_test_slots(x, y, argument0, global.g0 * 0.5 + x)",
      // An argument that is no real, or no value at all, on the way.
      "var a, t; a = 1; t = 'x'; return reals_test_slots(a, t, a)",
      "var a, k; a = 1; k[0] = 5; return reals_test_slots(a, k)",
      "var a, k; a = 1; return reals_test_slots(a, k)",
      "var a; a = 1; return reals_test_slots(a, q_missing)",
      "var a, z; a = 1; z = 0; return reals_test_slots(a, a / z, a)",
      "var a, t; a = 1; t = 'x'; return reals_test_slots(a, t + 'y', a)",
      "var a; a = 1; return reals_test_slots(a, test_two(a, 2), reals_test_slots(a))",
      "var t; t = 'x'; x = t; return reals_test_slots(x, 1)",
      // A built-in that only reads its strings is lent them.
      "var t, u; t = 'abc'; u = 2; return reals_test_reader(t, u, t) + t",
      "var t, z; t = 'abc'; z = 0; return reals_test_reader(t, 1 / z)",
      // Calls as statements.
      "var a; a = 1; reals_test_slots(a); test_two(a, 1)",
      // A call's result assigned to a local, by each operator.
      "var s; s = 1; s = test_two(2, 3); s += test_two(1, 1); s -= test_two(0, 1); s *= test_two(0, 2); return s",
      "var s; s = 6; s /= test_two(0, 3); s |= test_two(0, 8); s &= test_two(1, 4); s ^= test_two(0, 1); return s",
      "var s; s = 1; s /= test_two(0, 0)",
      "var s; s = 'a'; s = test_two(1, 1); return s",
      "var s; s = 'a'; s += test_two(1, 1)",
      "var s; s = 'a'; s += reals_test_slots(1); return s",
      "var s; s = 1; s += reals_test_slots(1)",
      "var s; s = 2; s = reals_test_slots(s); return s",
      "var s; s[0] = 1; s = test_two(1, 1); return s",
      "var s; s[0] = 1; s += test_two(1, 1)",
      "var s; s = test_two(1, 1); return s",
      "var s; s += test_two(1, 1)",
      "var s, z; s = 1; z = 0; s = test_two(1 / z, 1); return s",
      "var s, i; s = 0; for (i = 0; i < 5; i += 1) s += test_two(i, 1); return s",
  };
  for (const char *program : programs) ExpectSame(program);
  // The outcome itself: the slots past the arguments are real 0.
  const Outcome outcome = ExpectSame("var a; a = 1.5; return reals_test_slots(a, 2)");
  const std::string start = "2: real 1.5 real 2 real 0 real 0";
  EXPECT_EQ(outcome.text.compare(0, start.size(), start), 0) << outcome.text;
}

// The post-pass marks calls whose arguments are all real-shaped, and
// assignments of a call to a simple local.
TEST_F(InterpreterRealsTest, PostPassMarksRealArgumentCallsAndCallAssignments) {
  CCode *unit = Compile("var a, t; test_two(a, 1); test_two(a + 1, x); test_two(t, 'x'); a = test_two(1, 2); "
                        "a += test_any(); x = test_two(1, 1); a = test_two(1, 1) + 1",
                        false, false);
  ASSERT_NE(unit, nullptr);
  ParseNode *tree = unit->GetTree();
  ASSERT_EQ(tree->kind, NODE_BLOCK);
  ASSERT_GE(tree->childCount, 8);
  EXPECT_EQ(tree->children[1].flags, PARSE_NODE_REAL_ARGUMENTS);
  EXPECT_EQ(tree->children[2].flags, PARSE_NODE_REAL_ARGUMENTS);
  EXPECT_EQ(tree->children[3].flags, 0);
  // Statements before the last also carry the mark of a result nothing reads.
  EXPECT_EQ(tree->children[4].flags, PARSE_NODE_LOCAL_CALL_ASSIGN | PARSE_NODE_RESULT_UNUSED);
  EXPECT_EQ(tree->children[4].children[1].flags, PARSE_NODE_REAL_ARGUMENTS);
  EXPECT_EQ(tree->children[5].flags, PARSE_NODE_LOCAL_CALL_ASSIGN | PARSE_NODE_RESULT_UNUSED);
  EXPECT_EQ(tree->children[6].flags, 0);
  EXPECT_EQ(tree->children[7].flags, 0);
}

// x and y of self are read and written without values: in expressions, by
// every assignment operator, and wherever the general way must take over.
TEST_F(InterpreterRealsTest, PositionBuiltinsAgree) {
  const char *programs[] = {
      "x = 1.5; x += 2; x -= 0.25; x *= 3; y = x * x + 1; return y - x",
      "x = 6; x |= 9; x &= 12; x ^= 5; return x",
      "x = 0.1; y = x; return x * 10",
      "x = 2; x /= 0",
      "var z; z = 0; y = 3; y /= z; return y",
      "x = 10000000000000000000000000000000000000000; y = -x; return x + y",
      "var i; for (i = 0; i < 5; i += 1) { x += i; y -= x } return x * 100 + y",
      "self.x = 3; self.x += 1; return self.x + x",
      "x = 2; y = 'text'; y += x",
      "x = 2; y = 'text'; return x + y",
      "var t; t = 'a'; x += t",
      "x = 5; if (x > 4) y = x + 1; while (x > 2) x -= 1; return x + y",
      "x = 7; return x mod 4 + x div 2",
  };
  for (const char *program : programs) ExpectSame(program);
  const Outcome moved = ExpectSame("x = 1; x += 0.5; y = x * 4; y -= 1");
  EXPECT_TRUE(moved.ok) << moved.error;
  EXPECT_EQ(moved.x, 1.5);
  EXPECT_EQ(moved.y, 5.0);
  EXPECT_EQ(moved.real, 5.0);
}

TEST_F(InterpreterRealsTest, LoopBlocksAndInPlaceSumsGiveTheirValues) {
  const struct {
    const char *program;
    double value;
  } cases[] = {
      {"var i, n; n = 0; for (i = 0; i < 10; i += 1) { if (i == 3) continue; if (i == 7) break; n += i } return n",
       18},
      {"var i, n; n = 0; for (i = 0; i < 4; i += 1) { { n += i; } { n *= 2 } } return n", 22},
      {"var a, b, n; a = 2; b = 2; n = (a = b) + (a = b + 1) * 2; return n", 1},
      {"var a; a = 0.25; a += 0.5; a += -1; return a", -0.25},
  };
  for (const auto &c : cases) {
    const Outcome outcome = ExpectSame(c.program);
    EXPECT_TRUE(outcome.ok) << c.program << ": " << outcome.error;
    EXPECT_EQ(outcome.real, c.value) << c.program;
  }
  const Outcome exited = ExpectSame("var i; for (i = 0; i < 10; i += 1) { x = i; if (i == 4) exit; y += 1 }");
  EXPECT_EQ(exited.x, 4);
  EXPECT_EQ(exited.y, 4);
}

// A string assigned is the statement's result and the variable's value, each
// its own copy.
TEST_F(InterpreterRealsTest, StringAssignmentsLeaveTheStringAsTheResult) {
  const struct {
    const char *program;
    const char *text;
  } cases[] = {
      {"var t; t = 'ab'; t = t + 'c'", "abc"},
      {"var t, u; t = 'ab' + 'c'; u = t; t += 'd'; return u", "abc"},
      {"var t; t = 'q' + 'r'; t = 'x' + t; t = t + t", "xqrxqr"},
  };
  for (const auto &c : cases) {
    const Outcome outcome = ExpectSame(c.program);
    EXPECT_TRUE(outcome.ok) << c.program << ": " << outcome.error;
    EXPECT_EQ(outcome.text, c.text) << c.program;
    EXPECT_EQ(outcome.leakedBlocks, 0) << c.program;
  }
}

TEST_F(InterpreterRealsTest, MissingVariablesWithTheOptionSet) {
  g_VariableStoreHooks.uninitialisedReadsFail = [] { return true; };
  ExpectSame("var a; r = a * 2 + 1; return r");
  ExpectSame("var a; a += 1");
  ExpectSame("var a, i; i = 0; a[i] += 1; return a");
  ExpectSame("var a, i; a[0] = 2; a[i] += 1; return a[0] + a[i]");
  const Outcome outcome = ExpectSame("var a; return noone.x + a");
  EXPECT_TRUE(outcome.ok);
  g_VariableStoreHooks.uninitialisedReadsFail = nullptr;
}

TEST_F(InterpreterRealsTest, ErrorsOfTheShortWayKeepTheirPositions) {
  Outcome outcome = ExpectSame("var z; z = 0; r = 1 / z");
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.error.find("at position 23: Division by 0."), std::string::npos) << outcome.error;
  outcome = ExpectSame("var a, b; a = 1; b = 'y'; r = a * 2 + b");
  EXPECT_NE(outcome.error.find("at position 39: Wrong type of arguments to +."), std::string::npos) << outcome.error;
  outcome = ExpectSame("var a; r = a + 1");
  EXPECT_NE(outcome.error.find("Unknown variable a"), std::string::npos) << outcome.error;
}

// For loops that count a local against a constant, a local or a call by a
// constant step carry their routine; any other for loop does not. An if
// that returns a real-shaped value, and a string added to a local, carry
// their own marks.
TEST_F(InterpreterRealsTest, PostPassMarksCountedLoopsIfReturnsAndAppends) {
  CCode *unit = Compile("var i, n, t; for (i = 0; i < 3; i += 1) {} for (i = 5; i >= n; i -= 2) {} "
                        "for (i = 0; i < test_two(0, 3); i += 1) {} for (i = 0; i < 3; i *= 2) {} "
                        "for (i = 0; x < 3; i += 1) {} for (i = 0; i < 3; n += 1) {} for (i = 0; i < 3; i += n) {} "
                        "if (n < 2) return n; if (n < 2) return t + 'x'; if (n < 2) return n; else n = 1; "
                        "t += 'a'; t += 1; x += 'a'; t -= 'a'; t += test_any()",
                        false, false);
  ASSERT_NE(unit, nullptr);
  ParseNode *tree = unit->GetTree();
  ASSERT_EQ(tree->kind, NODE_BLOCK);
  ASSERT_GE(tree->childCount, 16);
  auto formOf = [](const ParseNode &node) { return static_cast<uint32_t>(node.flags) >> PARSE_NODE_REAL_FORM_SHIFT; };
  const struct {
    int statement;
    int form; // -1: not counted
  } loops[] = {{1, 0 * COUNTED_BOUND_KINDS + COUNTED_BOUND_CONSTANT},
               {2, 3 * COUNTED_BOUND_KINDS + COUNTED_BOUND_LOCAL},
               {3, 0 * COUNTED_BOUND_KINDS + COUNTED_BOUND_CALL},
               {4, -1},
               {5, -1},
               {6, -1},
               {7, -1}};
  for (const auto &loop : loops) {
    SCOPED_TRACE(loop.statement);
    const ParseNode &node = tree->children[loop.statement];
    ASSERT_EQ(node.kind, NODE_FOR);
    EXPECT_EQ((node.flags & PARSE_NODE_COUNTED_LOOP) != 0, loop.form >= 0);
    if (loop.form >= 0) {
      EXPECT_EQ(formOf(node), static_cast<uint32_t>(loop.form));
    }
  }
  EXPECT_EQ(tree->children[8].flags, PARSE_NODE_IF_RETURN);
  EXPECT_EQ(tree->children[9].flags, 0);
  EXPECT_EQ(tree->children[10].flags, 0);
  // Before the last statement: a result nothing reads.
  EXPECT_EQ(tree->children[11].flags, PARSE_NODE_LOCAL_APPEND | PARSE_NODE_RESULT_UNUSED);
  EXPECT_EQ(tree->children[12].flags & PARSE_NODE_FORM_MASK, PARSE_NODE_LOCAL_REAL_ASSIGN);
  EXPECT_EQ(tree->children[13].flags, 0);
  EXPECT_EQ(tree->children[14].flags, 0);
  EXPECT_EQ(tree->children[15].flags, PARSE_NODE_LOCAL_CALL_ASSIGN);
}

// Results nothing reads: statements of a block before its last, the body of
// a counted loop and, within those, the last statement of a block and the
// branches of an if; not the last statement of a unit, nor that of a while
// body or of the body of a loop of any other step.
TEST_F(InterpreterRealsTest, PostPassMarksResultsNothingReads) {
  CCode *unit = Compile(
      "var t, i; t = ''; for (i = 0; i < 2; i += 1) { t += 'b'; if (i) t += 'c'; else { t += 'd' } } "
      "while (i < 3) { i += 1; t += 'e' } for (i = 0; i < 2; i *= 2) t += 'g'; "
      "for (i = 0; i < 2; i += 1) t = test_any(); t += 'f'",
      false, false);
  ASSERT_NE(unit, nullptr);
  ParseNode *tree = unit->GetTree();
  ASSERT_EQ(tree->kind, NODE_BLOCK);
  ASSERT_GE(tree->childCount, 7);
  auto unused = [](const ParseNode &node) { return (node.flags & PARSE_NODE_RESULT_UNUSED) != 0; };
  const ParseNode &counted = tree->children[2].children[3];
  ASSERT_EQ(counted.kind, NODE_BLOCK);
  EXPECT_TRUE(unused(counted.children[0]));
  EXPECT_TRUE(unused(counted.children[1].children[1]));
  EXPECT_TRUE(unused(counted.children[1].children[2].children[0]));
  EXPECT_FALSE(unused(tree->children[3].children[1].children[1]));
  EXPECT_FALSE(unused(tree->children[4].children[3]));
  EXPECT_TRUE(unused(tree->children[5].children[3]));
  EXPECT_FALSE(unused(tree->children[6]));
}

TEST_F(InterpreterRealsTest, CountedLoopsAgree) {
  const char *programs[] = {
      // Each comparison, each bound, each step.
      "var i, n; n = 0; for (i = 0; i < 10; i += 1) n += i; return n",
      "var i, n; n = 0; for (i = 10; i > 0; i -= 1) n += i; return n",
      "var i, n; n = 0; for (i = 0; i <= 10; i += 2.5) n += i; return n * 10 + i",
      "var i, n; n = 0; for (i = 10; i >= -3; i -= 3) n += i; return n",
      "var i, n; n = 0; for (i = 0; i != 7; i += 1) n += i; return n",
      "var i, n; n = 0.5; for (i = 0; i < n; i += 0.25) {} return i",
      "var i, n; n = 5; for (i = 0; i < n; i += 1) n -= 1; return i * 10 + n",
      "var i, n; n = 0; for (i = 0; i < test_two(0, 4); i += 1) n += i; return n",
      "var i; for (i = 0; i <= test_any(1, 2, 3); i += 1) x += i; return x",
      // The loop as the last statement, with no iteration, nested.
      "var i; for (i = 0; i < 3; i += 1) {}",
      "var i; for (i = 0; i < 0; i += 1) {}",
      "var i, n; for (i = 0; i < 4; i += 1) for (n = 0; n < i; n += 1) y += 1; return y",
      // Iterations that end early.
      "var i, n; for (i = 0; i < 5; i += 1) { if (i == 3) break; n = i } return n",
      "var i; for (i = 0; i < 5; i += 1) { if (i == 3) break }",
      "var i; for (i = 0; i < 5; i += 1) { if (i == 2) return i * 10 }",
      "var i; for (i = 0; i < 5; i += 1) { x = i; if (i == 2) exit }",
      "var i, n; n = 0; for (i = 0; i < 5; i += 1) { if (i == 2) continue; n += i } return n",
      // A counter or a bound that is no real any more, or never was.
      "var i; for (i = 0; i < 5; i += 1) { i = 'x' }",
      "var i; for (i = 0; i < 5; i += 1) { if (i == 2) i = 'x' }",
      "var i, k; for (i = 0; i < 5; i += 1) { if (i == 2) { k[0] = 1; i = k } }",
      "var i, n; n = 3; for (i = 0; i < n; i += 1) { if (i == 1) n = 'x' }",
      "var i, n; n = 0; for (i = 0; i < 6; i += 1) { i = i * 2; n += 1 } return n * 100 + i",
      "var i, n; for (n = 0; i < 3; i += 1) {}",
      "var i; i = 'a'; for (x = 0; i < 3; i += 1) {}",
      // A bound call that gives no real, or fails.
      "var i; for (i = 0; i < reals_test_slots(); i += 1) {}",
      "var i, z; z = 0; for (i = 0; i < test_two(1 / z, 1); i += 1) {}",
      "var i, t; t = 'q'; for (i = 0; i < test_two(t, 1); i += 1) {}",
  };
  RegisterSlotBuiltins();
  for (const char *program : programs) ExpectSame(program);
  const Outcome outcome = ExpectSame(
      "var i, n; n = 0; for (i = 0; i < test_two(0, 4); i += 1) n += i; return n * 10 + i");
  EXPECT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(outcome.real, 64);
  EXPECT_EQ(ExpectSame("var i; for (i = 0; i < 3; i += 1) {}").real, 3);
  EXPECT_NE(
      ExpectSame("var i; for (i = 0; i < reals_test_slots(); i += 1) {}").error.find("Cannot compare arguments."),
      std::string::npos);
}

TEST_F(InterpreterRealsTest, IfReturnsAgree) {
  const char *programs[] = {
      "var a; a = 1; if (a < 2) return a; return 5",
      "var a; a = 3; if (a < 2) return a; return 5",
      "var a; a = 0.5; if (a) return 1; return 2",
      "var a; if (a < 2) return 1; return 2",
      "var a, t; a = 1; t = 'x'; if (a < 2) return t; return 2",
      "var a, k; a = 1; if (a < 2) return k; return 2",
      "var a, z; a = 1; z = 0; if (a < 2) return a / z; return 2",
      "var a; a = 'x'; if (a < 2) return 1; return 2",
      "var a; a = 'x'; if (a) return 1",
      "x = 1; if (x < 2) return x * 3",
      "var i, n; n = 0; for (i = 0; i < 5; i += 1) { if (i > 2) return n; n += i } return -1",
  };
  for (const char *program : programs) ExpectSame(program);
  EXPECT_EQ(ExpectSame("var a; a = 0.5; if (a) return 1; return 2").real, 2);
  EXPECT_EQ(ExpectSame("var a, t; a = 1; t = 'x'; if (a < 2) return t; return 2").text, "x");
}

// Strings added to locals, in place, and strings calls give locals: the same
// values, results and heap blocks as the general way, whether or not
// anything reads the statement's result.
TEST_F(InterpreterRealsTest, StringsAddedToLocalsAgree) {
  RegisterSlotBuiltins();
  const char *programs[] = {
      "var t; t = 'ab'; t += 'c'; return t",
      "var t; t = 'ab'; t += 'c'",
      "var t, u; t = 'ab'; u = 'cd'; t += u + 'e'; u += t + ''; return t + u",
      "var t; t = 'ab'; t += t + ''; t += t + ''",
      "var t; t = ''; t += ''; t += 'a'; return t",
      "var t, i; t = ''; for (i = 0; i < 50; i += 1) t += 'ab'; return t",
      "var t, i; t = ''; for (i = 0; i < 5; i += 1) { t += 'a'; t += 'b' } return t",
      "var t, i; t = 'x'; i = 0; while (i < 3) { i += 1; t += 'y' }",
      "var t, i; t = 'x'; for (i = 0; i < 3; i += 1) { t += 'y'; if (i == 1) break }",
      "var t, i; t = 'x'; for (i = 0; i < 3; i += 1) if (i > 0) t += 'y'; else t += 'z'; return t",
      "var t, i; t = 'x'; for (i = 0; i < 3; i += 1) { t += 'y'; if (i == 1) return t }",
      "x = 'q'; var t; t = 'a'; t += other.x; return t",
      // Kinds the general way refuses or reads otherwise.
      "var t; t = 1; t += 'a'",
      "var t, u; t = 'a'; u = 1; t += u + 'c'",
      "var t, k; k[0] = 1; t = k; t += 'a'",
      "var t; t += 'a'",
      "x = 2; var t; t = 'a'; t += other.x",
      // Strings from calls.
      "var t; t = 'a'; t += reals_test_slots(1); return t",
      "var t; t = 'a'; t = reals_test_slots(2); return t",
      "var t; t = 'a'; t = reals_test_slots(2)",
      "var t; t = 'a'; t += reals_test_slots(2)",
      "var t, i; for (i = 0; i < 3; i += 1) t = reals_test_slots(i); return t",
      "var t, i; t = ''; for (i = 0; i < 3; i += 1) t += reals_test_slots(i); return t",
      "var t, k; k[0] = 1; t = k; t = reals_test_slots(1); return t",
      "var t; t = 1; t += reals_test_slots(1)",
      "var t; t = reals_test_slots(1); return t",
  };
  for (const char *program : programs) {
    const Outcome outcome = ExpectSame(program);
    if (outcome.ok) {
      EXPECT_EQ(outcome.leakedBlocks, 0) << program;
    }
  }
  EXPECT_EQ(ExpectSame("var t; t = 'ab'; t += 'c'").text, "abc");
  EXPECT_EQ(ExpectSame("var t, i; t = ''; for (i = 0; i < 5; i += 1) { t += 'a'; t += 'b' } return t").text,
            "ababababab");
  EXPECT_EQ(ExpectSame("var t, i; t = 'x'; i = 0; while (i < 3) { i += 1; t += 'y' }").text, "xyyy");
}

// Operators with a constant on one side take it from its node: strings joined
// in the block of the other side, comparisons and refusals as the operator
// routine makes them, the left constant's copy left as the result when the
// other side fails.
TEST_F(InterpreterRealsTest, ConstantOperandsKeepTheOperatorsMeaning) {
  const struct {
    const char *program;
    bool ok;
    const char *text; // the result's string, or null for a real
    double real;
    const char *error; // a part of the report, or null
  } cases[] = {
      {"var t; t = 'b'; return 'a' + t", true, "ab", 0, nullptr},
      {"var t; t = ''; return '' + t + ''", true, "", 0, nullptr},
      {"var t; t = 'b'; return t + 'c' + 'd'", true, "bcd", 0, nullptr},
      {"var t, i; t = ''; for (i = 0; i < 3; i += 1) t = 'k' + t + 'z'; return t", true, "kkkzzz", 0, nullptr},
      {"var c; c = 'é'; return (c == 'é') * 10 + (c < 'f') + (c != 'x') * 100", true, nullptr, 110, nullptr},
      {"var a; a = 7; return (a - 1) * 2", true, nullptr, 12, nullptr},
      {"var n; n = 1; return 'a' + n", false, "a", 0, "at position 28: Wrong type of arguments to +."},
      {"var n; n = 1; return n + 'a'", false, nullptr, 1, "at position 26: Wrong type of arguments to +."},
      {"return 'a' + test_two(1, 2)", false, "a", 0, "Wrong type of arguments to +."},
      {"var z; z = 0; return 'a' + test_two(1 / z, 1)", false, "a", 0, "at position 41: Division by 0."},
      {"var c; c = 1; return c == 'a'", false, nullptr, 1, "at position 27: Cannot compare arguments."},
      {"var t; t = 'x'; return t * 2", false, "x", 0, "Wrong type of arguments to *."},
      {"var t; t = 'ab'; return t - 1", false, "ab", 0, "Wrong type of arguments to -."},
      {"var a; a = 7; return a div 0", false, nullptr, 7, "at position 28: Division by 0."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.program);
    const Outcome outcome = ExpectSame(c.program);
    EXPECT_EQ(outcome.ok, c.ok) << outcome.error;
    if (c.text != nullptr) {
      EXPECT_EQ(outcome.kind, static_cast<int>(KIND_STRING));
      EXPECT_EQ(outcome.text, c.text);
    } else {
      EXPECT_EQ(outcome.kind, static_cast<int>(KIND_REAL));
      EXPECT_EQ(outcome.real, c.real);
    }
    if (c.error != nullptr) {
      EXPECT_NE(outcome.error.find(c.error), std::string::npos) << outcome.error;
    }
    if (c.ok) {
      EXPECT_EQ(outcome.leakedBlocks, 0);
    }
  }
}

} // namespace
