// A value the debugger stores into a stack or a queue lands at the position
// the debugger's own page shows it: a stack counted from its top, a queue
// from its head.
#include "DebugTest.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Variable/ScriptValue.h"

#include <vector>

namespace dbgtest {
namespace {

class SetValuePositions : public DebugTest {
protected:
  // Stores 100 + position at each position in turn, then reads the page
  // from the first item: position p must show 100 + p.
  std::vector<double> StoreEachAndReadBack(uint32_t kind, int32_t handle, int items) {
    for (int p = 0; p < items; ++p) {
      Request q(16);
      q.U32(kind).S32(handle).U32(static_cast<uint32_t>(p)).U32(0).U32(0).F64(100 + p);
      Reply r = AskReply(q, 16);
      EXPECT_EQ(r.U32(), 1u) << "position " << p;
    }
    Reply r = AskReply(Request(12).U32(1).U32(kind).S32(handle).S32(0), 12);
    std::vector<double> page;
    EXPECT_EQ(r.U32(), 1u);
    r.Raw(12);
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(items));
    const uint32_t n = r.U32();
    for (uint32_t k = 0; k < n; ++k) page.push_back(r.Val().real);
    return page;
  }
};

TEST_F(SetValuePositions, AStackCountsFromItsTop) {
  const int stack = NewStack(4); // 0, 1, 2, 3 pushed: 3 on top
  EXPECT_EQ(StoreEachAndReadBack(2, stack, 4), (std::vector<double>{100, 101, 102, 103}));
  // Position 0 is the top: it would come off first.
  CDS_Stack *s = DS_StackTable.Get(stack);
  ASSERT_NE(s, nullptr);
  const ScriptValue *top = s->Top();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->real, 100);
}

TEST_F(SetValuePositions, AQueueCountsFromItsHead) {
  const int queue = NewQueue(3);
  EXPECT_EQ(StoreEachAndReadBack(3, queue, 3), (std::vector<double>{100, 101, 102}));
}

} // namespace
} // namespace dbgtest
