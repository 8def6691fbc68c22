// A value the debugger stores into a priority queue is found by value
// afterwards, however the queue finds its values.
#include "DebugTest.h"

#include "Files/Support/Support_Data_Structures.h"
#include "Files/Variable/ScriptValue.h"

namespace dbgtest {
namespace {

TEST_F(DebugTest, SetValueInAPriorityQueueIsFoundByValue) {
  // Values 0..11 with priorities 0, 0.5, 1, ...
  const int handle = NewPriority(12);
  CDS_Priority *queue = DS_PriorityTable.Get(handle);
  ASSERT_NE(queue, nullptr);
  const ScriptValue five = MakeReal(5), three = MakeReal(3), stored = MakeReal(42.5);
  ASSERT_NE(queue->FindPriority(&five), nullptr);
  Request q(16);
  q.U32(4).S32(handle).U32(3).U32(0).U32(0).F64(42.5);
  Reply r = AskReply(q, 16);
  EXPECT_EQ(r.U32(), 1u);
  const ScriptValue *priority = queue->FindPriority(&stored);
  ASSERT_NE(priority, nullptr);
  EXPECT_EQ(priority->real, 1.5);
  EXPECT_EQ(queue->FindPriority(&three), nullptr);
  queue->DeleteValue(&stored);
  EXPECT_EQ(queue->Size(), 11);
  EXPECT_EQ(queue->FindPriority(&stored), nullptr);
}

} // namespace
} // namespace dbgtest
