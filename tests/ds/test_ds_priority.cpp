// Priority queues: ties, removal by moving the last entry, the text form.
#include "DsTest.h"

#include <string>
#include <vector>

namespace dstest {
namespace {

class DsPriority : public DsTest {
protected:
  // Entries are added in list order, so an entry's index in the braces is its starting position in
  // the queue. The tie tests depend on that.
  double Make(std::initializer_list<std::pair<const char *, double>> entries) {
    double q = NewPriority();
    for (const auto &e : entries) Call("ds_priority_add", {R(q), S(e.first), R(e.second)});
    return q;
  }
};

TEST_F(DsPriority, TiesGoToTheLowestPosition) {
  double q = Make({{"A", 1}, {"B", 1}, {"C", 1}});
  EXPECT_TRUE(Call("ds_priority_find_min", {R(q)}).IsText("A"));
  EXPECT_TRUE(Call("ds_priority_find_max", {R(q)}).IsText("A"));
  double close = NewPriority();
  Call("ds_priority_add", {R(close), S("first"), R(1.0)});
  // The priorities differ by only 1e-8, which counts as a tie. An exact comparison would make
  // "second" the maximum.
  Call("ds_priority_add", {R(close), S("second"), R(1.00000001)});
  EXPECT_TRUE(Call("ds_priority_find_min", {R(close)}).IsText("first"));
  EXPECT_TRUE(Call("ds_priority_find_max", {R(close)}).IsText("first"));
}

// One queue to build and the entries expected at its two ends. Each value is its own index as
// text, so min "1" means the second priority listed.
struct KindCase {
  const char *what;
  std::vector<Val> priorities; // of the values "0", "1", ...
  const char *min, *max;
};

// Runs each mix of kinds through a fresh queue. Reals come before texts, and a marked real sorts
// after a plain one even when its number is smaller: marked 1 against 9 gives 9 as the minimum. An
// undefined priority has no order against the others, so the result depends on its position.
TEST_F(DsPriority, OrderAcrossKinds) {
  const KindCase cases[] = {
      {"real before text", {S("b"), R(5)}, "1", "0"},
      {"texts by bytes", {S("b"), S("a"), S("c")}, "1", "2"},
      {"unordered kinds: max moves on, min stays", {S("b"), R(5), U()}, "1", "2"},
      {"marked real is no real", {Marked(1, KIND_MARK_MAP), R(9)}, "1", "0"},
  };
  for (const KindCase &c : cases) {
    double q = NewPriority();
    for (size_t i = 0; i < c.priorities.size(); ++i)
      Call("ds_priority_add", {R(q), S(std::to_string(i).c_str()), c.priorities[i]});
    EXPECT_TRUE(Call("ds_priority_find_min", {R(q)}).IsText(c.min)) << c.what;
    EXPECT_TRUE(Call("ds_priority_find_max", {R(q)}).IsText(c.max)) << c.what;
    Call("ds_priority_destroy", {R(q)});
  }
}

TEST_F(DsPriority, DeleteMovesTheLastEntryForward) {
  // Deleting A at position 0 moves D there, giving D, B, C. The three tie at 1, so D is now the
  // minimum. Deleting D moves C to the front, giving C, B. Shifting the entries down instead would
  // have returned B first.
  double q = Make({{"A", 5}, {"B", 1}, {"C", 1}, {"D", 1}});
  EXPECT_TRUE(Call("ds_priority_delete_max", {R(q)}).IsText("A"));
  EXPECT_TRUE(Call("ds_priority_find_min", {R(q)}).IsText("D"));
  EXPECT_TRUE(Call("ds_priority_size", {R(q)}).IsReal(3));
  EXPECT_TRUE(Call("ds_priority_delete_min", {R(q)}).IsText("D"));
  EXPECT_TRUE(Call("ds_priority_delete_min", {R(q)}).IsText("C"));
}

TEST_F(DsPriority, ChangeFindAndDeleteByValue) {
  double q = Make({{"A", 1}, {"B", 2}});
  // A rises from 1 to 3 and so passes B at 2.
  Call("ds_priority_change_priority", {R(q), S("A"), R(3)});
  EXPECT_TRUE(Call("ds_priority_find_max", {R(q)}).IsText("A"));
  EXPECT_TRUE(Call("ds_priority_find_priority", {R(q), S("B")}).IsReal(2));
  EXPECT_TRUE(Call("ds_priority_find_priority", {R(q), S("Z")}).IsUndefined());
  Call("ds_priority_delete_value", {R(q), S("A")});
  // Deleting a value that is not in the queue changes nothing, so only A's removal shows in the
  // size.
  Call("ds_priority_delete_value", {R(q), S("Z")});
  EXPECT_TRUE(Call("ds_priority_size", {R(q)}).IsReal(1));
  EXPECT_TRUE(Call("ds_priority_find_min", {R(q)}).IsText("B"));
}

TEST_F(DsPriority, EmptyQueueAnswers) {
  double q = NewPriority();
  // On an empty queue the deletes return real 0 while the finds return undefined.
  EXPECT_TRUE(Call("ds_priority_delete_min", {R(q)}).IsReal(0));
  EXPECT_TRUE(Call("ds_priority_delete_max", {R(q)}).IsReal(0));
  EXPECT_TRUE(Call("ds_priority_find_min", {R(q)}).IsUndefined());
  EXPECT_TRUE(Call("ds_priority_find_max", {R(q)}).IsUndefined());
  EXPECT_TRUE(Call("ds_priority_empty", {R(q)}).IsReal(1));
  EXPECT_TRUE(Call("ds_priority_write", {R(q)}).IsText("F501000000000000"));
}

TEST_F(DsPriority, TextRoundTripKeepsPositions) {
  double q = Make({{"A", 5}, {"B", 1}, {"C", 1}, {"D", 1}});
  Call("ds_priority_delete_max", {R(q)}); // D moves to position 0
  Val text = Call("ds_priority_write", {R(q)});
  double r = NewPriority();
  Call("ds_priority_read", {R(r), text});
  EXPECT_TRUE(Call("ds_priority_size", {R(r)}).IsReal(3));
  // B, C and D all have priority 1, so D is the minimum only if the text kept it at position 0.
  EXPECT_TRUE(Call("ds_priority_find_min", {R(r)}).IsText("D"));
  // One entry by hand: version 501, count 1, priority 2.0, value "x".
  double one = Make({{"x", 2}});
  // Numbers are written low byte first: 501 is 0x1F5, hence F5010000, and the double 2.0 ends in
  // its 40 byte. Each item starts with a kind word, 0 for the real and 1 for the text, and the
  // text's length precedes its bytes.
  EXPECT_TRUE(Call("ds_priority_write", {R(one)})
                  .IsText("F5010000"
                          "01000000"
                          "00000000"
                          "0000000000000040"
                          "01000000"
                          "01000000"
                          "78"));
}

TEST_F(DsPriority, ReadRefusesOtherTextsAndDestroyTwiceReports) {
  double q = Make({{"keep", 1}});
  double l = NewList();
  Val listText = Call("ds_list_write", {R(l)});
  Call("ds_priority_read", {R(q), listText});
  // The header claims five entries but none follow. A refused read must leave the queue's old
  // contents in place.
  Call("ds_priority_read", {R(q), S("F501000005000000")});
  EXPECT_TRUE(Call("ds_priority_find_min", {R(q)}).IsText("keep"));
  Call("ds_priority_destroy", {R(q)});
  EXPECT_FALSE(SawBadHandle());
  Call("ds_priority_destroy", {R(q)});
  EXPECT_TRUE(SawBadHandle());
}

TEST_F(DsPriority, CopyIsIndependent) {
  double a = Make({{"A", 1}, {"B", 2}});
  double b = NewPriority();
  Call("ds_priority_copy", {R(b), R(a)});
  // Had the copy shared its entries with the source, this delete would also take A out of b.
  Call("ds_priority_delete_min", {R(a)});
  EXPECT_TRUE(Call("ds_priority_size", {R(b)}).IsReal(2));
  EXPECT_TRUE(Call("ds_priority_find_min", {R(b)}).IsText("A"));
  // Marked values keep their kind word in what comes back.
  Call("ds_priority_add", {R(b), Marked(3, KIND_MARK_LIST), R(0)});
  // Priority 0 is below A's 1 and B's 2, so the minimum is the marked value just added.
  EXPECT_EQ(Call("ds_priority_find_min", {R(b)}).v.kind, KIND_REAL | KIND_MARK_LIST);
}

} // namespace
} // namespace dstest
