// The parser's table of binary levels, every operator against every other:
// of two operators of different levels the tighter one takes the operand
// between them, whichever comes first; two of one level group from the left.
#include "compiler_fixture.h"
#include "tree_render.h"

#include <string>
#include <vector>

namespace {

using qftest::CompilerTest;
using qftest::RenderTree;

struct Operator {
  const char *source; // as written
  const char *tree;   // as the rendered tree names it
};

// From the loosest level to the tightest.
const std::vector<std::vector<Operator>> kLevels = {
    {{"and", "and"}, {"&&", "and"}, {"or", "or"}, {"||", "or"}, {"xor", "xor"}, {"^^", "xor"}},
    {{"<", "<"}, {"<=", "<="}, {"==", "=="}, {"!=", "!="}, {"<>", "!="}, {"=", "="}, {">", ">"}, {">=", ">="}},
    {{"|", "|"}, {"&", "&"}, {"^", "^"}},
    {{"<<", "<<"}, {">>", ">>"}},
    {{"+", "+"}, {"-", "-"}},
    {{"*", "*"}, {"/", "/"}, {"div", "div"}, {"mod", "mod"}, {"%", "mod"}},
};

class ParserPrecedenceTest : public CompilerTest {
protected:
  std::string Tree(const std::string &text) {
    ParseNode *root = nullptr;
    if (!Parse(text, true, &root)) return "ERROR " + ErrorText();
    return RenderTree(*root);
  }
};

std::string Join(const Operator &first, const Operator &second) {
  return std::string("a ") + first.source + " b " + second.source + " c";
}

TEST_F(ParserPrecedenceTest, TheTighterOfTwoLevelsTakesTheMiddleOperand) {
  for (size_t loose = 0; loose < kLevels.size(); ++loose) {
    for (size_t tight = loose + 1; tight < kLevels.size(); ++tight) {
      for (const Operator &l : kLevels[loose]) {
        for (const Operator &t : kLevels[tight]) {
          const std::string looseFirst = Join(l, t);
          EXPECT_EQ(Tree(looseFirst), std::string("(") + l.tree + " a (" + t.tree + " b c))") << looseFirst;
          const std::string tightFirst = Join(t, l);
          EXPECT_EQ(Tree(tightFirst), std::string("(") + l.tree + " (" + t.tree + " a b) c)") << tightFirst;
        }
      }
    }
  }
}

TEST_F(ParserPrecedenceTest, OperatorsOfOneLevelGroupFromTheLeft) {
  for (const std::vector<Operator> &level : kLevels) {
    for (const Operator &first : level) {
      for (const Operator &second : level) {
        const std::string text = Join(first, second);
        EXPECT_EQ(Tree(text), std::string("(") + second.tree + " (" + first.tree + " a b) c)") << text;
      }
    }
  }
}

// A unary operator binds tighter than every binary level.
TEST_F(ParserPrecedenceTest, AUnaryOperatorTakesOnlyTheOperandAfterIt) {
  const std::pair<const char *, const char *> unary[] = {
      {"-", "neg"}, {"+", "pos"}, {"~", "~"}, {"!", "not"}, {"not ", "not"}};
  for (const auto &u : unary) {
    for (const std::vector<Operator> &level : kLevels) {
      for (const Operator &op : level) {
        const std::string text = std::string(u.first) + "a " + op.source + " b";
        EXPECT_EQ(Tree(text), std::string("(") + op.tree + " (" + u.second + " a) b)") << text;
      }
    }
  }
}

} // namespace
