/*
 * Parses QFL texts and compares the tree, rendered as a prefix string, or the error message and
 * its column with what is expected. Tree and ExpectError wrap the fixture's Parse for the table
 * tests, while the tests of positions, nesting depth and copying walk the nodes themselves. The
 * last test goes through Compile instead, feeding it random token sequences to check that a text
 * which does not compile leaves a message.
 */
#include "compiler_fixture.h"
#include "tree_render.h"

namespace {

using qftest::CompilerTest;
using qftest::RenderTree;

class ParserTest : public CompilerTest {
protected:
  std::string Tree(const std::string &text, bool expression) {
    ParseNode *root = nullptr;
    // A failed parse comes back as a string too, so the comparison in the calling test fails and
    // prints the parser's message.
    if (!Parse(text, expression, &root)) return "ERROR " + ErrorText();
    return RenderTree(*root);
  }
  // The message and the 1-based column of a failing parse.
  void ExpectError(const std::string &text, const std::string &message, int column, bool expression = false) {
    SCOPED_TRACE(text);
    ParseNode *root = nullptr;
    // A fatal assertion returns from this helper only, so the caller's remaining cases still run.
    ASSERT_FALSE(Parse(text, expression, &root));
    // The word in front of the number keeps column 5 from matching a report of column 15.
    const std::string expected = "position " + std::to_string(column) + ": " + message;
    EXPECT_NE(ErrorText().find(expected), std::string::npos) << ErrorText() << "\nwanted: " << expected;
    // This reads through root after a failure, so Parse has to set it in that case as well.
    EXPECT_EQ(root->childCount, 0); // a failed parse leaves no tree behind
  }
};

TEST_F(ParserTest, ExpressionPrecedenceAndGrouping) {
  // Operators of one level group from the left, and "and" and "or" share a level, as do "|" and
  // "&": "a or b and c" is (a or b) and c. Shifts bind looser than "+", and unary operators
  // tighter than comparisons, so "not a = b" compares (not a) with b. An empty expression yields
  // 0, and whatever follows a complete expression is ignored, so "1 2" gives 1.
  const std::pair<const char *, const char *> cases[] = {
      {"1 + 2 * 3", "(+ 1 (* 2 3))"},
      {"(1 + 2) * 3", "(* (+ 1 2) 3)"},
      {"1 - 2 - 3", "(- (- 1 2) 3)"},
      {"1 < 2 == 3", "(== (< 1 2) 3)"},
      {"a and b or c", "(or (and a b) c)"},
      {"a or b and c", "(and (or a b) c)"},
      {"1 | 2 & 3", "(& (| 1 2) 3)"},
      {"1 << 2 + 3", "(<< 1 (+ 2 3))"},
      {"1 + 2 << 3 | 4", "(| (<< (+ 1 2) 3) 4)"},
      {"a = 1", "(= a 1)"},
      {"a == 1 and b != 2", "(and (== a 1) (!= b 2))"},
      {"7 div 2 mod 3", "(mod (div 7 2) 3)"},
      {"-a.b", "(neg a.b)"},
      {"not a = b", "(= (not a) b)"},
      {"- - 1", "(neg (neg 1))"},
      {"~+1", "(~ (pos 1))"},
      {"a.b.c", "a.b.c"},
      {"a.b[1]", "a.b[1]"},
      {"(a).b", "a.b"},
      {"a[1, 2] + b[]", "(+ a[1,2] b)"},
      {"test_two(1, a) * 2", "(* test_two(1 a) 2)"},
      {"test_any()", "test_any()"},
      {"'s' + \"t\"", "(+ 's' 't')"},
      {"other.x", "-2.x"},
      {"", "0"},
      {"1 2", "1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(Tree(c.first, true), c.second);
  }
}

TEST_F(ParserTest, Statements) {
  // The program is one block, and braces around all of it add no second level. Semicolons between
  // statements are optional, even in a for header. Children keep a fixed order: a for has start,
  // condition, step and body, a do has its body before the condition. Case labels are siblings of
  // the statements they lead to, not their parents. The names self, other and all become -1, -2
  // and -3.
  const std::pair<const char *, const char *> cases[] = {
      {"", "<empty>"},
      {"x = 1 y += 2", "{(x = 1) (y += 2)}"},
      {"{ x = 1; y = 2 }", "{(x = 1) (y = 2)}"},
      {"begin x := 1 end;;", "{(x = 1)}"},
      {"{ ; x = 1 }", "{; (x = 1)}"},
      {"if a x = 1 else y = 2", "{if{a (x = 1) (y = 2)}}"},
      {"if (a) then x = 1", "{if{a (x = 1)}}"},
      {"while a do x = 1", "{while{a (x = 1)}}"},
      {"do x = 1 until a", "{do{(x = 1) a}}"},
      {"for (i = 0; i < 3; i += 1) x = i", "{for{(i = 0) (< i 3) (i += 1) (x = i)}}"},
      {"for (i = 0 i < 3 i += 1) {}", "{for{(i = 0) (< i 3) (i += 1) {}}}"},
      {"repeat 3 x *= 2", "{repeat{3 (x *= 2)}}"},
      {"with (other) x = 1", "{with{-2 (x = 1)}}"},
      {"with all do exit", "{with{-3 exit}}"},
      {"return a + 1", "{return{(+ a 1)}}"},
      {"break; continue; exit", "{break continue exit}"},
      {"switch (a) { case 1: x = 1; break; default: x = 2 }", "{switch{a case{1} (x = 1) break default (x = 2)}}"},
      {"var a b, c", "{var{a b c}}"},
      {"globalvar g1, g2", "{globalvar{g1 g2}}"},
      {"test_two(1, 2)", "{test_two(1 2)}"},
      {"a[1] |= 2; b[1, 2] ^= 3; c &= 4; d -= 5; e /= 6", "{(a[1] |= 2) (b[1,2] ^= 3) (c &= 4) (d -= 5) (e /= 6)}"},
      {"self.x = other.y", "{(-1.x = -2.y)}"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(Tree(c.first, false), c.second);
  }
}

TEST_F(ParserTest, NodePositions) {
  ParseNode *root = nullptr;
  //                  0123456789012345678901234567
  ASSERT_TRUE(Parse("if x  y = 1; while (z) {w=2}", false, &root));
  ASSERT_EQ(root->kind, NODE_BLOCK);
  ASSERT_EQ(root->childCount, 2);
  const ParseNode &ifNode = root->children[0];
  EXPECT_EQ(ifNode.position, 3); // the token after the keyword
  EXPECT_EQ(ifNode.children[1].position, 6);
  const ParseNode &whileNode = root->children[1];
  // The "(" after the keyword, not the z inside it.
  EXPECT_EQ(whileNode.position, 19);
  EXPECT_EQ(whileNode.children[1].position, 24); // a block: the token after "{"
  // The unqualified target of a variable sits at the token after the name.
  const ParseNode &assign = ifNode.children[1];
  EXPECT_EQ(assign.children[0].children[0].position, 8);
}

// Columns count from 1 and point at the token where parsing stopped. In "a[1, 2, 3] = 3" that is
// the third index, in column 9. A wrong argument count is noticed only at the closing bracket,
// hence 17 for "test_two(1, 2, 3)". A program that opens with a brace ends at the matching one, so
// the y after it is an error.
TEST_F(ParserTest, ErrorMessagesAndPositions) {
  ExpectError("{ x = 1 } y = 2", "Program ends before end of the code.", 11);
  ExpectError("a[1][2] = 3", "Assignment operator expected.", 5);
  ExpectError("a[1, 2, 3] = 3", "Only 1- and 2-dimensional arrays are supported.", 9);
  ExpectError("var x", "Cannot redeclare a builtin variable.", 5);
  ExpectError("var a = 1", "Unexpected symbol in expression.", 7);
  ExpectError("test_two(1, 2, 3)", "Wrong number of arguments to function or script.", 17);
  ExpectError("test_two(1)", "Wrong number of arguments to function or script.", 11);
  std::string many = "test_any(";
  // Seventeen arguments are too many even for test_any, which also accepts none. The text is 42
  // characters long by then, so the bracket falls in column 43.
  for (int i = 0; i < 17; ++i) many += (i ? ",1" : "1");
  ExpectError(many + ")", "Wrong number of arguments to function or script.", static_cast<int>(many.size()) + 1);
  ExpectError("for x = 1", "Symbol ( expected.", 5);
  ExpectError("for (i = 0; i < 1; i += 1 x = 1", "Symbol ) expected.", 27);
  ExpectError("switch x x = 1", "Symbol {  expected.", 10);
  ExpectError("switch (x) { case 1 x = 1 }", "Symbol : expected.", 21);
  ExpectError("switch (x) { default x = 1 }", "Symbol : expected.", 22);
  ExpectError("switch (x) { x = 1", "Symbol  } expected.", 19);
  ExpectError("{ x = 1", "Symbol  } expected.", 8); // the end is charged to the last character + 1
  ExpectError("do x = 1", "Keyword until expected.", 9);
  ExpectError("test_two(1 2)", "Symbol , or ) expected.", 12);
  ExpectError("test_two(1, 2", "Symbol ) expected.", 14);
  ExpectError("x = a[1 2]", "Symbol , or ] expected.", 9);
  ExpectError("x = a[1", "Symbol ] expected.", 8);
  ExpectError("x = (1", "Symbol ) expected.", 7);
  ExpectError("x = )", "Unexpected symbol in expression.", 5);
  ExpectError("5 = 1", "Variable name expected.", 1);
  ExpectError("x = a.'s'", "Variable name expected.", 7);
  ExpectError("x = a.5", "Variable name expected.", 6); // ".5" is a number
  ExpectError("x", "Assignment operator expected.", 2);
  ExpectError("x = 1; if (x)", "Unexpected end of code reached.", 14);
  // The column restarts on each line: the ")" is at offset 15 of the text but in column 10 of its
  // line.
  ExpectError("x = 1\ny = (2 + )", "Unexpected symbol in expression.", 10);
  ExpectError("1 +", "Unexpected symbol in expression.", 4, true);
}

TEST_F(ParserTest, ErrorLineIsCounted) {
  ParseNode *root = nullptr;
  ASSERT_FALSE(Parse("x = 1;\r\ny = 2;\r\n  z = ;", false, &root));
  // Each "\r\n" counts as one line break. The report indents the quoted line by three spaces, in
  // front of its own two.
  EXPECT_NE(ErrorText().find("Error in code at line 3:\n     z = ;"), std::string::npos) << ErrorText();
  EXPECT_NE(ErrorText().find("at position 7: Unexpected symbol in expression."), std::string::npos) << ErrorText();
}

TEST_F(ParserTest, DeepNestingIsACompileError) {
  std::string deep = "x = " + std::string(3000, '(') + "1" + std::string(3000, ')');
  // Four characters precede the brackets, so column 1004 is the 1000th "(".
  ExpectError(deep, "Code nested too deeply.", 1004);
  std::string chain = "x = 1";
  // No brackets here, but each "+" puts the tree so far beneath a new node, so the depth grows
  // with the length of the chain. The limit must catch this form as well as nested brackets,
  // blocks and unary signs.
  for (int i = 0; i < 3000; ++i) chain += "+1";
  ParseNode *root = nullptr;
  EXPECT_FALSE(Parse(chain, false, &root));
  EXPECT_NE(ErrorText().find("Code nested too deeply."), std::string::npos);
  std::string blocks = std::string(5000, '{') + std::string(5000, '}');
  EXPECT_FALSE(Parse(blocks, false, &root));
  EXPECT_NE(ErrorText().find("Code nested too deeply."), std::string::npos);
  std::string unary = "x = " + std::string(5000, '-') + "1";
  EXPECT_FALSE(Parse(unary, false, &root));
  EXPECT_NE(ErrorText().find("Code nested too deeply."), std::string::npos);

  // Reasonable nesting stays fine.
  std::string fine = "x = " + std::string(200, '(') + "1" + std::string(200, ')');
  EXPECT_TRUE(Parse(fine, false, &root)) << ErrorText();
}

TEST_F(ParserTest, CopyFromIsDeep) {
  ParseNode *root = nullptr;
  ASSERT_TRUE(Parse("a + 's' * f.g[2]", true, &root));
  ParseNode copy{};
  ParseNode_CopyFrom(&copy, root);
  EXPECT_EQ(RenderTree(copy), RenderTree(*root));
  EXPECT_NE(copy.children, root->children);
  // Follows the tree to the 's' under the "*": the string needs storage of its own, not just the
  // array of children.
  EXPECT_NE(copy.children[1].children[0].value.str, root->children[1].children[0].value.str);
  FreeParseNode(&copy, false);
  // Rendering the original after the copy is freed would go wrong if the two still shared nodes or
  // strings.
  EXPECT_EQ(RenderTree(*root), "(+ a (* 's' f.g[2]))");
}

} // namespace

namespace {

class CompilerRobustness : public qftest::CompilerTest {};

// Texts made of QFL's own pieces in random order: each either compiles or
// fails with a message; nothing else may happen.
TEST_F(CompilerRobustness, RandomTextsCompileOrFailCleanly) {
  // Some pieces open a bracket that only chance will close. The line comment carries its own
  // newline, or it would swallow the rest of the text.
  const char *pieces[] = {
      "x",         "a[",     "]",     "(",        ")",    "{",   "}",    ";",         "1",         "'s'",
      "+",         "-",      "*",     "=",        "==",   "if",  "else", "while",     "do",        "until",
      "for",       "repeat", "with",  ".",        ",",    ":",   "case", "switch",    "default",   "var",
      "globalvar", "return", "break", "continue", "exit", "not", "div",  "test_two(", "test_any(", "other",
      "global",    "$f",     "0.5",   "<<",       "&&",   "|",   "~",    "//c\n",     "/*c*/",     "\"q\""};
  const int count = sizeof pieces / sizeof pieces[0];
  // The fixed seed gives the same texts in each run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    // Takes bits 16 to 30, a value from 0 to 32767, because the low bits of such a generator
    // repeat after short periods.
    return (seed >> 16) & 0x7FFF;
  };
  int compiled = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int length = 1 + static_cast<int>(next() % 24);
    for (int i = 0; i < length; ++i) {
      text += pieces[next() % count];
      text += ' ';
    }
    const bool expression = (round % 4) == 0;
    // Of every four rounds the first compiles an expression for the bytecode machine, the third a
    // program for it, and the second and fourth programs for the tree interpreter.
    CCode *unit = Compile(text, expression, (round % 2) == 0);
    if (unit != nullptr) {
      ++compiled;
    } else {
      EXPECT_FALSE(ErrorText().empty()) << text;
    }
    // Cleared by hand so that one round's failure does not carry over into the next.
    CompileErrorPending = false;
    // Keeps 3000 rounds from piling up units. The list must be emptied along with the deletes, or
    // the next sweep would delete the same pointers again.
    if (units.size() > 64) {
      for (CCode *u : units) delete u;
      units.clear();
      texts.clear();
    }
  }
  // If every text failed, the loop would have tested only the error path.
  EXPECT_GT(compiled, 0);
}

} // namespace
