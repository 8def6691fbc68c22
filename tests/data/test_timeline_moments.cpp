// The moment searches of a time line and the adding of a script moment:
// a moment at the very position searched for counts in both searches, and a
// second script at a taken time adds no moment.
#include "Files/TimeLine/TimeLine_Class.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> Times(const CTimeLine &t) {
  std::vector<int> out;
  for (int i = 0; i < t.GetCount(); ++i) out.push_back(t.GetTime(i));
  return out;
}

TEST(TimeLineMoments, SearchesCountAMomentAtThePositionItself) {
  CTimeLine t;
  t.AddScript(10, 1);
  t.AddScript(20, 2);
  struct Case {
    double x;
    int next, lastBefore;
  } cases[] = {
      {-1, 0, -1},  {0, 0, -1},    {9, 0, -1}, {9.5, 0, -1}, {10, 0, 0}, {10.5, 1, 0},
      {15.5, 1, 0}, {19.99, 1, 0}, {20, 1, 1}, {20.5, 2, 1}, {25, 2, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(t.FindNextMoment(c.x), c.next) << "next moment from " << c.x;
    EXPECT_EQ(t.FindLastMomentBefore(c.x), c.lastBefore) << "last moment at or before " << c.x;
  }
}

TEST(TimeLineMoments, AddingAtATakenTimeKeepsOneMoment) {
  CTimeLine t;
  t.AddScript(30, 1);
  t.AddScript(5, 2);
  t.AddScript(30, 3);
  t.AddScript(5, 4);
  t.AddScript(17, 5);
  EXPECT_EQ(Times(t), (std::vector<int>{5, 17, 30}));
  // The first script added at a time stays (a script entry is index * 2 + 1).
  EXPECT_EQ(t.GetEvent(0), 2 * 2 + 1);
  EXPECT_EQ(t.GetEvent(1), 5 * 2 + 1);
  EXPECT_EQ(t.GetEvent(2), 1 * 2 + 1);
}

} // namespace
