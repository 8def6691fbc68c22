// The push family and its event queue, the win8 family, and where the three
// families register.
#include "IapTest.h"

#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Push.h"
#include "Files/Function/Function.h"
#include "Files/IO/IO_Async.h"
#include "Files/Run/Run_Async.h"
#include "support/family_tables.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace iaptest {
namespace {

using Push = IapTest;
namespace families = qftest::families;

// Two rounds show that the line is printed on each call, not just the first, and that the answer
// stays 0.
TEST_F(Push, LocalNotificationPrintsOnEveryCallTheOthersAnswerMinusOne) {
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Call("push_local_notification", {MakeReal(0), MakeReal(10), MakeString("t"), MakeString("m")}), 0);
    EXPECT_EQ(TakeConsole(), "Push notification functionality not supported on this platform\n");
  }
  for (const char *name :
       {"push_get_first_local_notification", "push_get_next_local_notification", "push_cancel_local_notification"}) {
    EXPECT_EQ(Call(name, {MakeReal(0)}), -1) << name;
    EXPECT_EQ(TakeConsole(), "") << name;
  }
}

TEST_F(Push, EventsListNewestFirstAndStayQueued) {
  Push_ClearQueue();
  EXPECT_EQ(Push_QueueHead(), nullptr);
  Push_QueueEvent(true, 1, "one");
  Push_QueueEvent(false, 2, nullptr);
  Push_QueueEvent(true, 3, "three");
  EXPECT_EQ(TakeConsole(), "Queue PushEvent: type=1\nQueue PushEvent: type=2\nQueue PushEvent: type=3\n");
  // None of these three steps may take anything off the queue: the walk below still has to find
  // all three events.
  Push_ProcessEvents();
  PushFunctions_Install();
  Async_Tick();
  // Each new event becomes the head and its next leads to the older one, so queueing 1, 2, 3 reads
  // back as 3, 2, 1.
  const PushEvent *e = Push_QueueHead();
  std::vector<int> types;
  for (; e != nullptr; e = e->next) types.push_back(e->type);
  EXPECT_EQ(types, (std::vector<int>{3, 2, 1}));
  e = Push_QueueHead();
  EXPECT_TRUE(e->flag);
  EXPECT_STREQ(e->text, "three");
  // The second entry is event 2, queued with a null text, which must stay null and not turn into
  // an empty string.
  EXPECT_EQ(e->next->text, nullptr);
  EXPECT_FALSE(e->next->flag);
  EXPECT_EQ(Push_QueueInitCount(), 1);
}

TEST_F(Push, FirstEventsFromTwoThreadsInitialiseTheQueueOnce) {
  for (int round = 0; round < 20; ++round) {
    Push_ClearQueue();
    std::thread a([] { Push_QueueEvent(false, 10, "a"); });
    std::thread b([] { Push_QueueEvent(false, 20, "b"); });
    a.join();
    b.join();
    // The count must be 1 after each of the twenty rounds, whichever thread queued first.
    EXPECT_EQ(Push_QueueInitCount(), 1);
    int count = 0;
    for (const PushEvent *e = Push_QueueHead(); e != nullptr; e = e->next) ++count;
    EXPECT_EQ(count, 2);
  }
  // The two threads may print in either order, so their lines are dropped, not compared.
  TakeConsole();
}

TEST_F(Push, EveryWin8NameAnswersZeroWithItsLine) {
  for (const families::FamilyEntry &entry : families::kWin8) {
    // Every name gets the same string and number, whatever argument count its table entry gives.
    double result = Call(entry.name, {MakeString("x"), MakeReal(2)});
    EXPECT_EQ(result, 0) << entry.name;
    EXPECT_EQ(TakeConsole(), "Windows8 functionality not supported\n") << entry.name;
  }
}

// The names of a family in its registration order, with their counts.
void ExpectRegistered(const families::FamilyEntry *entries, size_t count, int first) {
  for (size_t i = 0; i < count; ++i) {
    int index = -1;
    // A failed ASSERT leaves only this helper; the calling test goes on with its next check.
    ASSERT_TRUE(FindFunctionIndex(entries[i].name, &index)) << entries[i].name;
    EXPECT_EQ(index, first + static_cast<int>(i)) << entries[i].name;
    EXPECT_EQ(BuiltinArgCount(index), entries[i].args) << entries[i].name;
    EXPECT_FALSE(IsBuiltinPlaceholder(index)) << entries[i].name;
  }
}

TEST_F(Push, RegistrationOrderAndCounts) {
  // The builtin table has to be emptied first, or the push names would not start at index 0.
  FreeBuiltins();
  TakeConsole();
  InitPushFunctions();
  EXPECT_EQ(TakeConsole(), "InitPushFunctions...");
  ExpectRegistered(families::kPush, std::size(families::kPush), 0);
  EXPECT_EQ(std::size(families::kPush), 4u);
  InitZunoFunctions();
  // The four push names take indices 0 to 3, so the purchase names run from 4 to 18 and the zuno
  // names start at 19.
  ExpectRegistered(families::kIAP, std::size(families::kIAP), 4);
  EXPECT_EQ(std::size(families::kIAP), 15u);
  int zunoFirst = -1;
  ASSERT_TRUE(FindFunctionIndex(families::kZuno[0].name, &zunoFirst));
  EXPECT_EQ(zunoFirst, 4 + 15); // the purchase names come first in the platform step
  InitWin8Functions();
  int win8First = -1;
  ASSERT_TRUE(FindFunctionIndex(families::kWin8[0].name, &win8First));
  ExpectRegistered(families::kWin8, std::size(families::kWin8), win8First);
  EXPECT_EQ(std::size(families::kWin8), 33u);
  // The win8 start was looked up by name, so this comparison is what proves no gap or extra name
  // lies between the two families.
  EXPECT_EQ(win8First, zunoFirst + static_cast<int>(std::size(families::kZuno)));
}

} // namespace
} // namespace iaptest
