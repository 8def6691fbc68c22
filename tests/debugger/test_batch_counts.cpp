// A batch reply's count is the number of items it holds: the items actually
// read from the request, not the count the request gave, so that a tool
// reading the reply never looks for items that are not there.
#include "DebugTest.h"

#include <string>
#include <vector>

namespace dbgtest {
namespace {

class BatchCounts : public DebugTest {};

TEST_F(BatchCounts, TheReplyCountsTheItemsRead) {
  const struct Case {
    const char *what;
    int32_t count;
    std::vector<uint32_t> items; // each an unknown command: its word alone
    uint32_t replied;
  } cases[] = {
      {"as many items as the count", 2, {99, 98}, 2},
      {"fewer items than the count", 3, {99, 98}, 2},
      {"none for a count of five", 5, {}, 0},
      {"more items than the count", 1, {99, 98}, 1},
      {"a negative count", -4, {99}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Request request(18);
    request.S32(c.count);
    for (uint32_t item : c.items) request.U32(item);
    Reply r = AskReply(request, 18);
    EXPECT_EQ(r.U32(), c.replied);
    for (uint32_t i = 0; i < c.replied; ++i) EXPECT_EQ(r.U32(), c.items[i]);
    EXPECT_EQ(r.Left(), 0u);
    TakeConsole();
  }
}

} // namespace
} // namespace dbgtest
