// The instance pool: records made one after another lie one after another,
// freed slots are handed out again lowest address first, and freeing stays
// checked (a slot freed twice is left alone; under AddressSanitizer a freed
// record cannot be read).
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

uintptr_t Address(const void *p) { return reinterpret_cast<uintptr_t>(p); }

std::vector<CInstance *> Make(int count) {
  std::vector<CInstance *> made;
  for (int i = 0; i < count; ++i) made.push_back(new CInstance(0, 0, 200000 + i, 0, false));
  return made;
}

// Steps of the list to a lower address. Within a block there are none; a
// new block may lie below the others.
int Descents(const std::vector<CInstance *> &made) {
  int descents = 0;
  for (size_t i = 1; i < made.size(); ++i)
    if (Address(made[i]) < Address(made[i - 1])) ++descents;
  return descents;
}

void DeleteAll(std::vector<CInstance *> &made) {
  for (CInstance *inst : made) delete inst;
  made.clear();
}

TEST(InstancePool, RecordsMadeInTurnLieInAscendingSlots) {
  const int64_t before = InstancePool_LiveCount();
  // Several blocks' worth, so that the walk crosses from block to block.
  const int count = static_cast<int>((size_t(9) << 20) / InstancePool_SlotBytes());
  std::vector<CInstance *> made = Make(count);
  EXPECT_EQ(InstancePool_LiveCount(), before + count);
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(InstancePool_InUse(made[i]));
    EXPECT_EQ(Address(made[i]) % 64, 0u);
  }
  EXPECT_LE(Descents(made), 6);
  // Earlier tests may have left holes, which come first; past them the
  // records are neighbours, but for the steps from one block to the next.
  int adjacent = 0;
  for (int i = 2 * count / 3 + 1; i < count; ++i)
    if (Address(made[i]) == Address(made[i - 1]) + InstancePool_SlotBytes()) ++adjacent;
  EXPECT_GE(adjacent, count - (2 * count / 3 + 1) - 4);
  EXPECT_GE(InstancePool_SlotBytes(), sizeof(CInstance));
  DeleteAll(made);
  EXPECT_EQ(InstancePool_LiveCount(), before);
}

TEST(InstancePool, FreedSlotsAreHandedOutAgainLowestFirst) {
  std::vector<CInstance *> first = Make(3000);
  std::vector<CInstance *> freed;
  std::vector<CInstance *> kept;
  for (size_t i = 0; i < first.size(); ++i) (i % 3 == 1 ? freed : kept).push_back(first[i]);
  for (CInstance *inst : freed) delete inst;
  for (CInstance *inst : freed) EXPECT_FALSE(InstancePool_InUse(inst));
  std::vector<CInstance *> second = Make(static_cast<int>(freed.size()));
  // Whatever slots they get, records made in turn take them in address order.
  EXPECT_LE(Descents(second), 1);
  std::set<CInstance *> live(kept.begin(), kept.end());
  for (CInstance *inst : second) EXPECT_TRUE(live.insert(inst).second) << "a slot in use was handed out";
#if !defined(__SANITIZE_ADDRESS__)
  // Without the sanitizer's quarantine the holes are the lowest free slots.
  EXPECT_EQ(Descents(second), 0);
  EXPECT_TRUE(std::set<CInstance *>(second.begin(), second.end()) ==
              std::set<CInstance *>(freed.begin(), freed.end()));
#endif
  DeleteAll(kept);
  DeleteAll(second);
}

TEST(InstancePool, ASlotFreedTwiceIsFreedOnce) {
  const int64_t before = InstancePool_LiveCount();
  void *a = InstancePool_Allocate(sizeof(CInstance));
  void *b = InstancePool_Allocate(sizeof(CInstance));
  EXPECT_EQ(InstancePool_LiveCount(), before + 2);
  InstancePool_Free(a);
  InstancePool_Free(a);
  EXPECT_FALSE(InstancePool_InUse(a));
  EXPECT_TRUE(InstancePool_InUse(b));
  // The slot comes back once: two requests get two different slots.
  void *c = InstancePool_Allocate(sizeof(CInstance));
  void *d = InstancePool_Allocate(sizeof(CInstance));
  EXPECT_NE(c, d);
  EXPECT_NE(c, b);
  EXPECT_NE(d, b);
  for (void *p : {b, c, d}) InstancePool_Free(p);
  EXPECT_EQ(InstancePool_LiveCount(), before);
}

TEST(InstancePool, OtherSizesAndPointersComeFromTheHeap) {
  const int64_t before = InstancePool_LiveCount();
  void *other = InstancePool_Allocate(24);
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(InstancePool_InUse(other));
  EXPECT_EQ(InstancePool_LiveCount(), before);
  InstancePool_Free(other);
  InstancePool_Free(nullptr);
  // A record on the stack never touches the pool.
  {
    CInstance onStack(0, 0, 1, 0, false);
    EXPECT_FALSE(InstancePool_InUse(&onStack));
  }
  // A pointer inside a slot is not a slot.
  CInstance *inst = new CInstance(0, 0, 1, 0, false);
  EXPECT_FALSE(InstancePool_InUse(reinterpret_cast<char *>(inst) + 8));
  delete inst;
  EXPECT_EQ(InstancePool_LiveCount(), before);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(InstancePool, AFreedRecordIsPoisoned) {
  CInstance *inst = new CInstance(0, 0, 1, 0, false);
  EXPECT_FALSE(__asan_address_is_poisoned(&inst->i_id));
  delete inst;
  EXPECT_TRUE(__asan_address_is_poisoned(&inst->i_id));
  EXPECT_TRUE(__asan_address_is_poisoned(&inst->i_sortdepth));
}

TEST(InstancePool, ReadingAFreedRecordIsReported) {
  EXPECT_DEATH(
      {
        CInstance *inst = new CInstance(0, 0, 1, 0, false);
        delete inst;
        volatile int id = inst->i_id;
        (void)id;
      },
      "use-after-poison");
}
#endif

} // namespace
