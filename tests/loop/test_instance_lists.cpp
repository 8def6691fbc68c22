// The instance map and the depth-sorted lists.
#include "rooms_fixture.h"

#include "Platform/MemoryManager.h"

namespace {

using roomtest::RoomsTest;

// Checks the structures that hold instances: the map keyed by id, the linked list sorted by depth,
// and the growing pointer array. Some tests let the room file its instances, while others build
// them directly and file them by hand. The map keeps plain pointers, so instances on the stack
// must be taken out before their test ends.
class InstanceLists : public RoomsTest {};

// Follows the links from the front but reads each instance's current depth, which can differ from
// the depth it was filed under.
std::vector<float> Depths(const InstanceDepthList &list) {
  std::vector<float> v;
  for (CInstance *p = list.GetFirst(); p != nullptr; p = p->GetNext()) v.push_back(p->GetDepth());
  return v;
}

TEST(InstanceDepthList, EqualDepthsKeepFilingOrder) {
  InstanceDepthList list;
  CInstance *a = new CInstance(0, 0, 1, -1, false), *b = new CInstance(0, 0, 2, -1, false);
  CInstance *c = new CInstance(0, 0, 3, -1, false), *d = new CInstance(0, 0, 4, -1, false);
  float depths[] = {5, 3, 5, 1};
  CInstance *all[] = {a, b, c, d};
  for (int k = 0; k < 4; ++k) {
    all[k]->SetDepth(depths[k]);
    list.InsertSorted(all[k]);
  }
  EXPECT_EQ(Depths(list), (std::vector<float>{1, 3, 5, 5}));
  // The list now runs d, b, a, c: of the two instances at depth 5, the one filed first stays in
  // front.
  EXPECT_EQ(list.GetFirst()->GetNext()->GetNext(), a);
  EXPECT_EQ(list.GetLast(), c);
  EXPECT_EQ(list.GetCount(), 4);
  list.Remove(b);
  EXPECT_EQ(Depths(list), (std::vector<float>{1, 5, 5}));
  delete b;
}

TEST(InstanceDepthList, InsertionComparesTheFiledDepth) {
  InstanceDepthList list;
  CInstance *a = new CInstance(0, 0, 1, -1, false);
  a->SetDepth(10);
  list.InsertSorted(a);
  // The list still ranks this instance at 10, so b at 5 goes before it. Comparing with the current
  // 0 would put b second.
  a->SetDepth(0); // not filed again
  CInstance *b = new CInstance(0, 0, 2, -1, false);
  b->SetDepth(5);
  list.InsertSorted(b);
  EXPECT_EQ(list.GetFirst(), b);
}

TEST_F(InstanceLists, MapFindsByIdAndForgetsRemovedOnes) {
  CInstance *a = Make(NewObject(), 0, 0);
  EXPECT_EQ(Instance_Find(a->GetId()), a);
  EXPECT_EQ(Instance_Find(-4), nullptr);
  int id = a->GetId();
  a->SetMarked(true);
  room->RemoveMarked();
  EXPECT_EQ(Instance_Find(id), nullptr);
}

TEST_F(InstanceLists, KeysSharingABucketStayFindable) {
  // The ids differ by 512 and land in the same bucket, so removing one must unlink its node
  // without losing the other.
  CInstance a(0, 0, 7, -1, false), b(0, 0, 519, -1, false);
  ASSERT_TRUE(Instance_AddToMap(&a));
  ASSERT_TRUE(Instance_AddToMap(&b));
  EXPECT_EQ(InstanceMap.GetBucket(7), InstanceMap.GetBucket(519));
  EXPECT_TRUE(InstanceHash_Remove(7));
  EXPECT_EQ(Instance_Find(519), &b);
  EXPECT_EQ(Instance_Find(7), nullptr);
  Instance_RemoveFromMap(&b);
}

TEST_F(InstanceLists, DuplicateIdIsRefused) {
  CInstance a(0, 0, 4242, -1, false), b(0, 0, 4242, -1, false);
  ASSERT_TRUE(Instance_AddToMap(&a));
  int nodes = InstanceMap.GetCount();
  // The refusal must leave no node behind, hence the comparison of counts.
  EXPECT_FALSE(Instance_AddToMap(&b));
  EXPECT_EQ(InstanceMap.GetCount(), nodes);
  EXPECT_EQ(Instance_Find(4242), &a);
  // Removing the refused one leaves the filed one alone.
  Instance_RemoveFromMap(&b);
  // Both share an id, so removal has to check which instance is filed, not just the key.
  EXPECT_EQ(Instance_Find(4242), &a);
  Instance_RemoveFromMap(&a);
  EXPECT_EQ(Instance_Find(4242), nullptr);
}

TEST_F(InstanceLists, SetIdRehashesUnderTheNewKey) {
  CInstance *a = Make(NewObject(), 0, 0);
  int old = a->GetId();
  // The map is keyed by id, so the entry has to move with the change, or the instance could be
  // found only under its old number.
  a->SetId(123456, true);
  EXPECT_EQ(Instance_Find(123456), a);
  EXPECT_EQ(Instance_Find(old), nullptr);
}

TEST_F(InstanceLists, IteratorVisitsEveryInstanceOnce) {
  int o = NewObject();
  std::vector<CInstance *> made;
  for (int k = 0; k < 600; ++k) made.push_back(Make(o, 0, 0));
  int n = 0;
  InstanceHashIterator it = InstanceHash_IteratorBegin();
  // The value is read before the first step forward; otherwise the first instance would be
  // skipped.
  for (CInstance *p = InstanceHash_IteratorValue(&it); p != nullptr; p = InstanceHash_IteratorNext(&it)) ++n;
  EXPECT_EQ(n, 600);
}

TEST(InstanceList, GrowsWhenFullEvenForAPointerItHolds) {
  List<CInstance> list;
  std::vector<CInstance *> fake(33);
  // The addresses of vector slots serve as distinct pointer values; the test never dereferences
  // them as instances.
  for (int k = 0; k < 32; ++k) list.AddUnique(reinterpret_cast<CInstance *>(&fake[static_cast<size_t>(k)]));
  EXPECT_EQ(list.m_Capacity, 32);
  // The call returns 0, the index where the pointer already is. The capacity still doubles,
  // because a full array grows even if nothing is added.
  EXPECT_EQ(list.AddUnique(reinterpret_cast<CInstance *>(&fake[0])), 0);
  EXPECT_EQ(list.m_Capacity, 64);
  EXPECT_EQ(list.Get(list.GetCount()), nullptr);
  List_RemoveAll(list, reinterpret_cast<CInstance *>(&fake[3]));
  EXPECT_EQ(list.GetCount(), 31);
  // Removal closes the gap and keeps the order, so the fifth pointer moves down to index 3.
  EXPECT_EQ(list.Get(3), reinterpret_cast<CInstance *>(&fake[4]));
}

TEST_F(InstanceLists, CreatedInstancesOfOneDepthWalkInCreationOrder) {
  int o = NewObject();
  CInstance *a = room->CreateInstance(0, 0, o);
  CInstance *b = room->CreateInstance(0, 0, o);
  CInstance *c = room->CreateInstance(0, 0, o);
  EXPECT_EQ(ActiveOrder(), (std::vector<CInstance *>{a, b, c}));
  EXPECT_EQ(b->GetId(), a->GetId() + 1);
}

TEST_F(InstanceLists, FreeAllDeletesWhatTheMapHolds) {
  int blocks = MemoryManager_BlockCount();
  // These come from the heap because FreeAll deletes them. The block count returns to its starting
  // value only if the nodes and instances counted there are all released.
  for (int k = 0; k < 5; ++k) Instance_AddToMap(new CInstance(0, 0, 900 + k, -1, false));
  Instance_FreeAll();
  EXPECT_EQ(InstanceMap.GetCount(), 0);
  EXPECT_EQ(MemoryManager_BlockCount(), blocks);
}

} // namespace
