// Stacks and queues: operations, text forms and the C entry points.
#include "DsTest.h"

#include <cstring>
#include <string>

namespace dstest {
namespace {

// Zero or a negative n gives an empty string.
std::string Repeat(const std::string &piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// A pop from the emptied stack gives real 0 and is not reported as a bad handle, so a script can
// tell it from a stored 0 by ds_stack_empty or ds_stack_size.
TEST_F(DsTest, StackPushesAndPopsLastInFirstOut) {
  double s = NewStack();
  Call("ds_stack_push", {R(s), R(1), R(2), R(3)});
  EXPECT_TRUE(Call("ds_stack_size", {R(s)}).IsReal(3));
  EXPECT_TRUE(Call("ds_stack_top", {R(s)}).IsReal(3));
  EXPECT_TRUE(Call("ds_stack_pop", {R(s)}).IsReal(3));
  EXPECT_TRUE(Call("ds_stack_pop", {R(s)}).IsReal(2));
  EXPECT_TRUE(Call("ds_stack_pop", {R(s)}).IsReal(1));
  EXPECT_TRUE(Call("ds_stack_pop", {R(s)}).IsReal(0));
  EXPECT_TRUE(Call("ds_stack_empty", {R(s)}).IsReal(1));
  EXPECT_FALSE(SawBadHandle());
}

// The 16th push still fits the first block; the 17th raises the capacity from 16 to 32. A push
// with a handle but no value goes through the bad-handle report and leaves the size at 17.
TEST_F(DsTest, StackGrowsBySixteenAndPushWithoutValueReports) {
  double s = NewStack();
  // The first stack a test creates sits in slot 0 of the table. The pointer is to the stack
  // object, so its capacity can be read again after the growth.
  CDS_Stack *stack = DS_StackTable.Get(0);
  for (int i = 0; i < 16; ++i) Call("ds_stack_push", {R(s), R(i)});
  EXPECT_EQ(stack->m_capacity, 16);
  Call("ds_stack_push", {R(s), R(16)});
  EXPECT_EQ(stack->m_capacity, 32);
  Call("ds_stack_push", {R(s)});
  EXPECT_TRUE(SawBadHandle());
  EXPECT_EQ(stack->Size(), 17);
}

// The stack stores a reference and not a copy of the rows: the count of 2 is the local value plus
// the stack's entry, and the top gives back the same array pointer.
TEST_F(DsTest, StackSharesPushedArrays) {
  double s = NewStack();
  Val array = Array({{1, 2, 3}});
  Call("ds_stack_push", {R(s), array});
  EXPECT_EQ(array.v.arr->refCount, 2);
  Val top = Call("ds_stack_top", {R(s)});
  EXPECT_EQ(top.v.arr, array.v.arr);
}

// The push of 3 comes after the copy, so b still holding two values shows that the stacks share no
// storage. Copying a stack onto itself must keep its contents, which a copy that cleared its
// target first would lose.
TEST_F(DsTest, StackCopyIsIndependent) {
  double a = NewStack(), b = NewStack();
  Call("ds_stack_push", {R(a), S("x"), R(2)});
  Call("ds_stack_copy", {R(b), R(a)});
  Call("ds_stack_push", {R(a), R(3)});
  EXPECT_TRUE(Call("ds_stack_size", {R(b)}).IsReal(2));
  EXPECT_TRUE(Call("ds_stack_pop", {R(b)}).IsReal(2));
  EXPECT_TRUE(Call("ds_stack_pop", {R(b)}).IsText("x"));
  EXPECT_TRUE(Call("ds_stack_size", {R(a)}).IsReal(3));
  Call("ds_stack_copy", {R(a), R(a)});
  EXPECT_TRUE(Call("ds_stack_size", {R(a)}).IsReal(3));
}

// Values are in push order, bottom first; the text is in upper case, as ds_stack_write gives it.
struct TextCase {
  const char *what;
  std::vector<Val> values;
  const char *text;
};

// Numbers are little-endian, so 101 is 65000000 and the real 1 is 000000000000F03F. The mark sits
// in the kind word, and a marked real ends there. An array gives its row count, then for its row a
// length and the values, each with a kind word of its own.
TEST_F(DsTest, StackTextsMatchTheHexForm) {
  // Written out by hand: version 101, the count, then kind word and payload.
  const TextCase cases[] = {
      {"empty", {}, "6500000000000000"},
      {"one real", {R(1)}, "650000000100000000000000000000000000F03F"},
      {"two texts", {S("a"), S("b")}, "6500000002000000010000000100000061010000000100000062"},
      {"empty text", {S("")}, "65000000010000000100000000000000"},
      {"marked real", {Marked(4, KIND_MARK_MAP)}, "650000000100000000000080"},
      {"undefined", {U()}, "650000000100000005000000"},
      {"array",
       {Array({{1, 2}})},
       "650000000100000002000000010000000200000000000000000000000000F03F000000000000000000000040"},
  };
  for (const TextCase &c : cases) {
    double s = NewStack();
    for (const Val &v : c.values) Call("ds_stack_push", {R(s), v});
    Val text = Call("ds_stack_write", {R(s)});
    EXPECT_TRUE(text.IsText(c.text)) << c.what << ": " << text.Text();
    // Read back into a fresh stack, in lower case as well.
    std::string lower = c.text;
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (char &ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    double t = NewStack();
    Call("ds_stack_read", {R(t), S(lower.c_str())});
    // Writing the second stack gives upper case again, so this compares what was read and not the
    // case of the input.
    EXPECT_TRUE(Call("ds_stack_write", {R(t)}).IsText(c.text)) << c.what;
    Call("ds_stack_destroy", {R(s)});
    Call("ds_stack_destroy", {R(t)});
  }
}

// Values come back last first: the array, the marked real, then b and a. The array's rows differ
// in length, 1 and 2, so a reader that took one width for both would fail here.
TEST_F(DsTest, StackTextRoundTripKeepsOrderAndMarks) {
  double s = NewStack(), t = NewStack();
  Call("ds_stack_push", {R(s), S("a"), S("b"), Marked(7, KIND_MARK_LIST), Array({{5}, {6, 7}})});
  Val text = Call("ds_stack_write", {R(s)});
  Call("ds_stack_read", {R(t), text});
  Val array = Call("ds_stack_pop", {R(t)});
  // The kind and row count are asserted because the lines below follow the array pointer and index
  // row 1.
  ASSERT_EQ(array.v.kind, KIND_ARRAY);
  ASSERT_EQ(array.v.arr->rowCount, 2);
  EXPECT_EQ(array.v.arr->rows[1].length, 2);
  EXPECT_EQ(array.v.arr->rows[1].items[1].real, 7);
  Val marked = Call("ds_stack_pop", {R(t)});
  EXPECT_EQ(marked.v.kind, KIND_REAL | KIND_MARK_LIST);
  EXPECT_EQ(marked.v.real, 0); // a marked real is written without payload
  EXPECT_TRUE(Call("ds_stack_pop", {R(t)}).IsText("b"));
  EXPECT_TRUE(Call("ds_stack_pop", {R(t)}).IsText("a"));
}

struct BadTextCase {
  const char *what;
  const char *text;
};

// The last two texts have a good version and count and break inside the first value. A read that
// dropped the old contents once the header passed would lose the 42.
TEST_F(DsTest, BadStackTextsLeaveTheStackAsItWas) {
  const BadTextCase cases[] = {
      {"queue version", "C9000000000000000000000000000000"},
      {"empty text", ""},
      {"count beyond the text", "65000000FFFFFF7F"},
      {"negative count", "65000000FFFFFFFF"},
      {"negative text length", "650000000100000001000000FFFFFFFF61"},
      {"array rows beyond the text", "650000000100000002000000FFFFFF7F"},
  };
  // One stack serves the whole table, so harm done by one text also shows in the cases after it.
  double s = NewStack();
  Call("ds_stack_push", {R(s), R(42)});
  for (const BadTextCase &c : cases) {
    Call("ds_stack_read", {R(s), S(c.text)});
    EXPECT_TRUE(Call("ds_stack_size", {R(s)}).IsReal(1)) << c.what;
    EXPECT_TRUE(Call("ds_stack_top", {R(s)}).IsReal(42)) << c.what;
  }
}

TEST_F(DsTest, LegacyTextsCarryADoubleAndATextPerValue) {
  // Version 101, count 2; then kind 0, 1.5, an empty string; kind 1, 0.0, "hi".
  const char *legacy = "65000000"
                       "02000000"
                       "00000000"
                       "000000000000F83F"
                       "00000000"
                       "01000000"
                       "0000000000000000"
                       "02000000"
                       "6869";
  double s = NewStack();
  // The third argument, 1, selects the legacy form. Both a number and a string are stored per
  // value, and the kind decides which is kept: kind 0 gives 1.5, kind 1 gives "hi".
  Call("ds_stack_read", {R(s), S(legacy), R(1)});
  EXPECT_TRUE(Call("ds_stack_pop", {R(s)}).IsText("hi"));
  EXPECT_TRUE(Call("ds_stack_pop", {R(s)}).IsReal(1.5));
  // Cut inside the second value's string, that string reads as an empty one.
  Call("ds_stack_push", {R(s), R(7)});
  // Two hex digits are one byte, so the string still claims length 2 but has just the "h" left. It
  // reads as empty, not as "h", and the read as a whole still succeeds.
  std::string cut(legacy, std::strlen(legacy) - 2);
  Call("ds_stack_read", {R(s), S(cut.c_str()), R(1)});
  // Two values, not three: the read replaced the 7 pushed before it.
  EXPECT_TRUE(Call("ds_stack_size", {R(s)}).IsReal(2));
  EXPECT_TRUE(Call("ds_stack_pop", {R(s)}).IsText(""));
  EXPECT_TRUE(Call("ds_stack_pop", {R(s)}).IsReal(1.5));
}

// The argument count includes the handle, so 3 pushes two values and 1 pushes none and is
// reported. A null from the pop means either an empty stack or a bad handle; the report tells them
// apart.
TEST_F(DsTest, StackFastEntries) {
  double s = NewStack();
  Val handle = R(s), one = R(1), two = R(2);
  // These point into the local values, which must outlive the calls.
  ScriptValue *args[] = {&handle.v, &one.v, &two.v};
  StackPushFast(3, args);
  EXPECT_EQ(StackPopFast(static_cast<int>(s))->real, 2);
  EXPECT_EQ(StackPopFast(static_cast<int>(s))->real, 1);
  EXPECT_EQ(StackPopFast(static_cast<int>(s)), nullptr);
  EXPECT_FALSE(SawBadHandle());
  StackPushFast(1, args);
  EXPECT_TRUE(SawBadHandle());
  EXPECT_EQ(StackPopFast(9), nullptr);
  EXPECT_TRUE(SawBadHandle());
}

TEST_F(DsTest, QueueIsFirstInFirstOut) {
  double q = NewQueue();
  Call("ds_queue_enqueue", {R(q), R(1), R(2), R(3)});
  EXPECT_TRUE(Call("ds_queue_tail", {R(q)}).IsReal(3));
  EXPECT_TRUE(Call("ds_queue_head", {R(q)}).IsReal(1));
  EXPECT_TRUE(Call("ds_queue_dequeue", {R(q)}).IsReal(1));
  EXPECT_TRUE(Call("ds_queue_dequeue", {R(q)}).IsReal(2));
  EXPECT_TRUE(Call("ds_queue_dequeue", {R(q)}).IsReal(3));
  EXPECT_TRUE(Call("ds_queue_dequeue", {R(q)}).IsReal(0));
  EXPECT_TRUE(Call("ds_queue_empty", {R(q)}).IsReal(1));
  // Unlike a stack push, an enqueue without a value is silent and leaves the size at 0.
  Call("ds_queue_enqueue", {R(q)});
  EXPECT_TRUE(Call("ds_queue_size", {R(q)}).IsReal(0));
  EXPECT_FALSE(SawBadHandle());
}

// Dequeues advance the head and leave the values in place. With the tail at 40, a head of 20 is
// exactly half and nothing moves; the 21st dequeue passes half, so the 19 values left move to the
// front and head and tail become 0 and 19.
TEST_F(DsTest, QueueCompactsOnlyPastHalf) {
  double q = NewQueue();
  CDS_Queue *queue = DS_QueueTable.Get(0);
  for (int i = 1; i <= 40; ++i) Call("ds_queue_enqueue", {R(q), R(i)});
  for (int i = 1; i <= 17; ++i) EXPECT_TRUE(Call("ds_queue_dequeue", {R(q)}).IsReal(i));
  EXPECT_EQ(queue->m_head, 17);
  EXPECT_EQ(queue->m_tail, 40);
  for (int i = 18; i <= 20; ++i) Call("ds_queue_dequeue", {R(q)});
  EXPECT_EQ(queue->m_head, 20);
  EXPECT_TRUE(Call("ds_queue_dequeue", {R(q)}).IsReal(21));
  EXPECT_EQ(queue->m_head, 0);
  EXPECT_EQ(queue->m_tail, 19);
  // The values left must keep their order through the move.
  for (int i = 22; i <= 40; ++i) EXPECT_TRUE(Call("ds_queue_dequeue", {R(q)}).IsReal(i));
}

// With 16 values in a block of 16 the tail equals the capacity, and the value 15 lies in the last
// slot, which a copy stopping one short would miss.
TEST_F(DsTest, QueueCopyOfAFullBlockKeepsTheLastValue) {
  double q = NewQueue(), c = NewQueue();
  for (int i = 0; i < 16; ++i) Call("ds_queue_enqueue", {R(q), R(i)});
  Call("ds_queue_copy", {R(c), R(q)});
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(Call("ds_queue_dequeue", {R(c)}).IsReal(i));
  EXPECT_TRUE(Call("ds_queue_size", {R(q)}).IsReal(16));
}

// Clearing drops the values but not the storage: the enqueue after it writes into the same block,
// starting from an empty queue.
TEST_F(DsTest, QueueClearKeepsItsBlock) {
  double q = NewQueue();
  Call("ds_queue_enqueue", {R(q), S("x"), R(2)});
  CDS_Queue *queue = DS_QueueTable.Get(0);
  ScriptValue *block = queue->m_values;
  Call("ds_queue_clear", {R(q)});
  EXPECT_TRUE(Call("ds_queue_size", {R(q)}).IsReal(0));
  Call("ds_queue_enqueue", {R(q), R(5)});
  EXPECT_EQ(queue->m_values, block);
  EXPECT_TRUE(Call("ds_queue_head", {R(q)}).IsReal(5));
}

// Unused slots are written as real 0, a zero kind word and eight zero bytes. One queued value
// therefore takes 16 header bytes and 16 slots of 12 bytes, 208 bytes or 416 hex digits.
TEST_F(DsTest, QueueTextHoldsEverySlot) {
  double q = NewQueue();
  Call("ds_queue_enqueue", {R(q), R(2)});
  // tail 1, head 0, capacity 16, then all 16 slots.
  std::string expected = "C9000000"
                         "01000000"
                         "00000000"
                         "10000000"
                         "00000000"
                         "0000000000000040" +
                         Repeat("00000000"
                                "0000000000000000",
                                15);
  EXPECT_TRUE(Call("ds_queue_write", {R(q)}).IsText(expected.c_str()));
}

// Two of five values are gone, so the head is 2 and the tail 5. The text carries these positions
// as they are, and the queue read back resumes at 3.
TEST_F(DsTest, QueueTextRoundTripAfterDequeues) {
  double q = NewQueue(), r = NewQueue();
  for (int i = 1; i <= 5; ++i) Call("ds_queue_enqueue", {R(q), R(i)});
  Call("ds_queue_dequeue", {R(q)});
  Call("ds_queue_dequeue", {R(q)});
  Val text = Call("ds_queue_write", {R(q)});
  Call("ds_queue_read", {R(r), text});
  CDS_Queue *a = DS_QueueTable.Get(static_cast<int>(q)), *b = DS_QueueTable.Get(static_cast<int>(r));
  EXPECT_EQ(b->m_head, a->m_head);
  EXPECT_EQ(b->m_tail, a->m_tail);
  EXPECT_EQ(b->m_capacity, a->m_capacity);
  for (int i = 3; i <= 5; ++i) EXPECT_TRUE(Call("ds_queue_dequeue", {R(r)}).IsReal(i));
}

// The first text fails on its version, 101 where a queue has 201. The others have the right
// version but break the rule that head <= tail <= capacity: 3 > 2, then 5 > 1. The stored 9 must
// survive each of them.
TEST_F(DsTest, QueueRefusesStackTextsAndBrokenIndices) {
  double q = NewQueue(), s = NewStack();
  Call("ds_queue_enqueue", {R(q), R(9)});
  Call("ds_stack_push", {R(s), R(1)});
  // Owns the characters that the first table entry points to, so it has to live as long as the
  // table.
  Val stackText = Call("ds_stack_write", {R(s)});
  const char *broken[] = {
      stackText.v.str,
      "C9000000"
      "02000000"
      "03000000"
      "04000000", // head after tail
      "C9000000"
      "05000000"
      "00000000"
      "01000000", // tail past capacity
  };
  for (const char *text : broken) {
    Call("ds_queue_read", {R(q), S(text)});
    EXPECT_TRUE(Call("ds_queue_size", {R(q)}).IsReal(1)) << text;
    EXPECT_TRUE(Call("ds_queue_head", {R(q)}).IsReal(9)) << text;
  }
}

// Values go in as pairs of a number and a text: a null text stores the number, as with 1.5, and
// otherwise the text is stored and its 0.0 ignored.
TEST_F(DsTest, QueueHelpersForOtherSubsystems) {
  int q = DS_QueueCreate();
  EXPECT_EQ(q, 0);
  DS_QueueEnqueueValues(q, 2, 1.5, static_cast<const char *>(nullptr), 0.0, "text");
  EXPECT_EQ(DS_QueueSize(q), 2);
  Val out;
  DS_QueueDequeue(q, &out.v);
  EXPECT_TRUE(out.IsReal(1.5));
  DS_QueueDequeue(q, &out.v);
  EXPECT_TRUE(out.IsText("text"));
  DS_QueueDequeue(q, &out.v);
  EXPECT_TRUE(out.IsReal(0));
  DS_QueueEnqueueValues(q, 1, 3.0, static_cast<const char *>(nullptr));
  DS_QueueClear(q);
  EXPECT_EQ(DS_QueueSize(q), 0);
  // Asking the size of a handle that does not exist gives 0 without a report, unlike the dequeue
  // from 7 below, which reports and leaves its output alone.
  EXPECT_EQ(DS_QueueSize(-1), 0);
  EXPECT_FALSE(SawBadHandle());
  Val untouched = S("keep");
  DS_QueueDequeue(7, &untouched.v);
  EXPECT_TRUE(SawBadHandle());
  EXPECT_TRUE(untouched.IsText("keep"));
}

} // namespace
} // namespace dstest
