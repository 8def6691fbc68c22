/*
 * Checks the hash, the lists, their iterators and the array classes for order, bounds and above
 * all ownership. Objects that count themselves and the block count of the memory manager show what
 * a container destroyed, freed or left alone. The hash and the linked list take a disposal mode on
 * removal: keep the object, delete it with its destructor, or just free its memory. Many tests
 * read member fields directly, so they also fix the internal layout.
 */
#include "Platform/Hash.h"
#include "Platform/List.h"
#include "Platform/MemoryManager.h"
#include "Platform/SLinkedList.h"
#include "Platform/cARRAY.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Counts live objects so the tests can see what the containers destroyed.
struct Tracked {
  // Shared by all tests in this file, so an object left alive in one test would upset the absolute
  // counts in later ones.
  static int s_live;
  int value;
  explicit Tracked(int v) : value(v) { ++s_live; }
  virtual ~Tracked() { --s_live; }
};
int Tracked::s_live = 0;

// Collects the values in iteration order. A null value means the end, so a stored null pointer
// would cut the walk short.
template <typename T> std::vector<T *> Walk(Hash<T> &hash) {
  std::vector<T *> out;
  HashIterator<T> it = Hash_IteratorBegin(&hash);
  for (T *v = Hash_IteratorValue(&it); v != nullptr; v = Hash_IteratorNext(&it)) out.push_back(v);
  return out;
}

TEST(Hash, BucketCountIsPowerOfTwo) {
  // Sizes are rounded up to a power of two, and zero or less becomes 1. Only then can the count
  // minus one serve as a mask: 100 gives 128 buckets and mask 127.
  struct Case {
    int asked, buckets;
  } cases[] = {{1, 1}, {0, 1}, {-5, 1}, {16, 16}, {100, 128}, {512, 512}, {4096, 4096}};
  for (const Case &c : cases) {
    Hash<int> h(c.asked);
    EXPECT_EQ(h.GetBucketCount(), c.buckets) << c.asked;
    EXPECT_EQ(h.m_HashingMask, c.buckets - 1) << c.asked;
  }
}

TEST(Hash, InsertFindDeleteAndNegativeKeys) {
  int a = 1, b = 2, c = 3;
  Hash<int> h(16);
  h.Insert(5, &a);
  h.Insert(-3, &b); // lands in bucket -3 & 15 = 13
  h.Insert(21, &c); // same bucket as 5
  EXPECT_EQ(h.GetCount(), 3);
  EXPECT_EQ(h.Find(5), &a);
  EXPECT_EQ(h.Find(-3), &b);
  EXPECT_EQ(h.Find(21), &c);
  // Key 37 also falls in bucket 5 (37 & 15), so the search has to compare keys along the chain
  // before it can report a miss.
  EXPECT_EQ(h.Find(37), nullptr);
  EXPECT_EQ(h.m_pBuckets[13].m_pFirst->m_pObj, &b);
  EXPECT_FALSE(h.Delete(37, HASH_KEEP));
  EXPECT_TRUE(h.Delete(5, HASH_KEEP));
  EXPECT_EQ(h.Find(5), nullptr);
  EXPECT_EQ(h.Find(21), &c);
  // Bucket 5 held 5 and then 21. With the head gone, 21 must be both first and last, with no link
  // back to the deleted node.
  EXPECT_EQ(h.m_pBuckets[5].m_pFirst, h.m_pBuckets[5].m_pLast);
  EXPECT_EQ(h.m_pBuckets[5].m_pFirst->m_pPrev, nullptr);
  EXPECT_EQ(h.GetCount(), 2);
}

TEST(Hash, DuplicateKeysFindTheFirstInserted) {
  int a = 1, b = 2;
  Hash<int> h(8);
  h.Insert(4, &a);
  h.Insert(4, &b);
  // A second insert with the same key does not replace the first; it waits behind it and shows up
  // once the first is deleted.
  EXPECT_EQ(h.Find(4), &a);
  EXPECT_TRUE(h.Delete(4, HASH_KEEP));
  EXPECT_EQ(h.Find(4), &b);
}

TEST(Hash, DisposalModes) {
  int blocks = MemoryManager_BlockCount();
  {
    Hash<Tracked> h(4);
    h.Insert(1, new Tracked(1));
    h.Insert(2, new Tracked(2));
    void *raw = MemoryManager_Alloc(sizeof(Tracked), "test", __LINE__, MEMORY_ZERO_FILL);
    // No constructor ran on this block, so it isn't counted as live and must be removed with
    // HASH_FREE; HASH_DELETE would run a destructor on an object that was never built.
    h.Insert(3, static_cast<Tracked *>(raw));
    Tracked kept(4);
    h.Insert(4, &kept);
    EXPECT_EQ(Tracked::s_live, 3);
    EXPECT_TRUE(h.Delete(1, HASH_DELETE));
    EXPECT_EQ(Tracked::s_live, 2);
    EXPECT_TRUE(h.Delete(3, HASH_FREE)); // no destructor: the count stays
    EXPECT_EQ(Tracked::s_live, 2);
    // This object is on the stack. It has to leave the hash with HASH_KEEP before the Clear below,
    // which deletes whatever remains.
    EXPECT_TRUE(h.Delete(4, HASH_KEEP));
    EXPECT_EQ(Tracked::s_live, 2);
    h.Clear(HASH_DELETE);
    EXPECT_EQ(Tracked::s_live, 1);
    EXPECT_EQ(h.GetCount(), 0);
    EXPECT_EQ(Hash_IteratorBegin(&h).m_pNode, nullptr);
  }
  EXPECT_EQ(Tracked::s_live, 0);
  // The count matches only if the raw block and the hash's own memory have both been returned.
  EXPECT_EQ(MemoryManager_BlockCount(), blocks);
}

TEST(HashIterator, EmptyHashEndsAtOnce) {
  Hash<int> h(64);
  HashIterator<int> it = Hash_IteratorBegin(&h);
  // Bucket -1 with a null node is the end state; asking for the value or the next one in that
  // state just gives null again.
  EXPECT_EQ(it.m_Bucket, -1);
  EXPECT_EQ(it.m_pNode, nullptr);
  EXPECT_EQ(Hash_IteratorValue(&it), nullptr);
  EXPECT_EQ(Hash_IteratorNext(&it), nullptr);
}

TEST(HashIterator, SingleEntryInLastBucket) {
  int a = 7;
  Hash<int> h(16);
  h.Insert(15, &a);
  HashIterator<int> it;
  // Init fills in the iterator and also returns the first value, so a loop can start without a
  // separate value call.
  EXPECT_EQ(Hash_IteratorInit(&it, &h), &a);
  EXPECT_EQ(it.m_Bucket, 15);
  EXPECT_EQ(Hash_IteratorNext(&it), nullptr);
  EXPECT_EQ(it.m_Bucket, -1);
  EXPECT_EQ(it.m_pNode, nullptr);
  EXPECT_EQ(Hash_IteratorValue(&it), nullptr);
}

TEST(HashIterator, BucketOrderThenInsertionOrder) {
  int v[6] = {0, 1, 2, 3, 4, 5};
  Hash<int> h(8);
  // keys 9, 1 and 17 share bucket 1; 3 is in bucket 3; 0 in bucket 0; 7 in bucket 7
  h.Insert(9, &v[0]);
  h.Insert(7, &v[1]);
  h.Insert(1, &v[2]);
  h.Insert(3, &v[3]);
  h.Insert(17, &v[4]);
  h.Insert(0, &v[5]);
  // The walk is not sorted by key: bucket 1 yields 9, 1, 17 in the order they were inserted,
  // between bucket 0 and bucket 3.
  std::vector<int *> expected = {&v[5], &v[0], &v[2], &v[4], &v[3], &v[1]};
  EXPECT_EQ(Walk(h), expected);
}

TEST(HashIterator, NextBucketFromCurrent) {
  int a = 1, b = 2;
  Hash<int> h(8);
  h.Insert(2, &a);
  h.Insert(6, &b);
  HashIterator<int> it = Hash_IteratorBegin(&h);
  EXPECT_EQ(it.m_Bucket, 2);
  // Moving the bucket by hand makes the search start from there: from 3 it passes the empty
  // buckets and stops at 6, and from 7 it runs off the end.
  it.m_Bucket = 3;
  EXPECT_EQ(Hash_IteratorNextBucket(&it), &b);
  EXPECT_EQ(it.m_Bucket, 6);
  it.m_Bucket = 7;
  EXPECT_EQ(Hash_IteratorNextBucket(&it), nullptr);
  EXPECT_EQ(it.m_Bucket, -1);
}

TEST(HashIterator, RemovingVisitedValueAfterAdvancingIsSafe) {
  Hash<Tracked> h(4);
  for (int k = 0; k < 10; ++k) h.Insert(k, new Tracked(k));
  HashIterator<Tracked> it = Hash_IteratorBegin(&h);
  int visited = 0;
  for (Tracked *t = Hash_IteratorValue(&it); t != nullptr;) {
    // The step comes before the delete because the delete frees the node the iterator stands on.
    // Ten keys in four buckets give chains of two or three, so both the next node and the next
    // bucket are exercised.
    Tracked *next = Hash_IteratorNext(&it);
    h.Delete(t->value, HASH_DELETE);
    ++visited;
    t = next;
  }
  EXPECT_EQ(visited, 10);
  EXPECT_EQ(h.GetCount(), 0);
  EXPECT_EQ(Tracked::s_live, 0);
}

TEST(List, StartsWith32SlotsWhateverTheCapacity) {
  List<int> a;
  List<int> b(4);
  EXPECT_EQ(a.m_Capacity, 32);
  // The capacity argument has no effect on the first allocation.
  EXPECT_EQ(b.m_Capacity, 32);
  EXPECT_EQ(a.GetCount(), 0);
}

TEST(List, AddUniqueGetAndClear) {
  int v[40];
  List<int> l;
  // AddUnique returns the index of the pointer, whether it was just added or already present.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(l.AddUnique(&v[i]), i);
  EXPECT_EQ(l.m_Capacity, 32);
  // Full: the list doubles even though the pointer is already there.
  EXPECT_EQ(l.AddUnique(&v[5]), 5);
  EXPECT_EQ(l.m_Capacity, 64);
  EXPECT_EQ(l.GetCount(), 32);
  EXPECT_EQ(l.AddUnique(&v[32]), 32);
  struct Case {
    int index;
    int *expected;
  } cases[] = {{0, &v[0]}, {31, &v[31]}, {32, &v[32]}, {33, nullptr}, {-1, nullptr}, {1000, nullptr}};
  for (const Case &c : cases) EXPECT_EQ(l.Get(c.index), c.expected) << c.index;
  // Clear resets the count but keeps the slot block and its capacity, so the list can be refilled
  // without allocating.
  int **slots = l.m_pItems;
  l.Clear();
  EXPECT_EQ(l.GetCount(), 0);
  EXPECT_EQ(l.m_Capacity, 64);
  EXPECT_EQ(l.m_pItems, slots);
  EXPECT_EQ(l.Get(0), nullptr);
  EXPECT_EQ(l.AddUnique(&v[3]), 0);
}

TEST(List, DestructorFreesSlots) {
  int blocks = MemoryManager_BlockCount();
  {
    int x = 0;
    List<int> l;
    l.AddUnique(&x);
    // The extra block is the slot array; x is on the stack and is not the list's to free.
    EXPECT_EQ(MemoryManager_BlockCount(), blocks + 1);
  }
  EXPECT_EQ(MemoryManager_BlockCount(), blocks);
}

std::vector<int> Values(const SLinkedList<Tracked> &list) {
  std::vector<int> out;
  SLinkedListIterator<Tracked> it = list.GetIterator();
  for (Tracked *t = SLinkedList_IteratorValue(&it); t != nullptr; t = SLinkedList_IteratorNext(&it))
    out.push_back(t->value);
  return out;
}

TEST(SLinkedList, AppendsAndWalksInOrder) {
  Tracked a(1), b(2), c(3);
  SLinkedList<Tracked> list;
  SLinkedListIterator<Tracked> empty = list.GetIterator();
  EXPECT_EQ(SLinkedList_IteratorValue(&empty), nullptr);
  EXPECT_EQ(SLinkedList_IteratorNext(&empty), nullptr);
  list.Add(&a);
  list.Add(&b);
  list.Add(&c);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
  // The list deletes what it still holds when it is destroyed. Stack objects must therefore be let
  // go with HASH_KEEP first, here and in the tests below.
  list.Clear(HASH_KEEP);
}

TEST(SLinkedList, RemoveFirstMiddleLastAndMissing) {
  struct Case {
    int remove;
    std::vector<int> left;
  } cases[] = {{0, {2, 3}}, {1, {1, 3}}, {2, {1, 2}}};
  // Each case removes one position, since first, middle and last relink different pointers; the
  // end links are checked after each.
  for (const Case &c : cases) {
    Tracked t[3] = {Tracked(1), Tracked(2), Tracked(3)};
    Tracked other(9);
    SLinkedList<Tracked> list;
    for (Tracked &x : t) list.Add(&x);
    EXPECT_TRUE(list.Remove(&t[c.remove]));
    EXPECT_FALSE(list.Remove(&other));
    EXPECT_EQ(Values(list), c.left);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.m_pFirst->m_pPrev, nullptr);
    EXPECT_EQ(list.m_pLast->m_pNext, nullptr);
    list.Clear(HASH_KEEP);
  }
}

TEST(SLinkedList, WalkerMayRemoveTheValueItHolds) {
  Tracked t[4] = {Tracked(1), Tracked(2), Tracked(3), Tracked(4)};
  SLinkedList<Tracked> list;
  for (Tracked &x : t) list.Add(&x);
  SLinkedListIterator<Tracked> it = list.GetIterator();
  std::vector<int> seen;
  while (Tracked *v = SLinkedList_IteratorValue(&it)) {
    // The iterator moves on first, so Remove can free the node just visited. For the value 4 it
    // has already reached the end by then.
    SLinkedList_IteratorNext(&it);
    seen.push_back(v->value);
    if (v->value % 2 == 0) list.Remove(v);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
  list.Clear(HASH_KEEP);
}

TEST(SLinkedList, DestroyingDeletesWhatIsLeft) {
  int live = Tracked::s_live;
  int blocks = MemoryManager_BlockCount();
  {
    SLinkedList<Tracked> list;
    list.Add(new Tracked(1));
    Tracked *second = new Tracked(2);
    list.Add(second);
    list.Add(new Tracked(3));
    // Delete unlinks the node and destroys its object at once; the other two objects go when the
    // list leaves scope.
    EXPECT_TRUE(list.Delete(second, HASH_DELETE));
    EXPECT_EQ(Tracked::s_live, live + 2);
  }
  EXPECT_EQ(Tracked::s_live, live);
  EXPECT_EQ(MemoryManager_BlockCount(), blocks);
}

TEST(cARRAY_CLASS, LengthZeroDestroysAndSkipsFreedMarker) {
  int blocks = MemoryManager_BlockCount();
  {
    cARRAY_CLASS<Tracked> a;
    EXPECT_EQ(a.GetLength(), 0);
    EXPECT_EQ(a.Get(0), nullptr);
    a.SetLength(4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.Get(i), nullptr); // new slots are empty
    a.Set(0, new Tracked(0));
    // The marker is not a real object. Destroying the contents has to recognise and skip it, or it
    // would call a destructor through a bad pointer.
    a.Set(1, static_cast<Tracked *>(FREED_SLOT_MARKER));
    a.Set(3, new Tracked(3));
    Tracked outside(99);
    a.Set(4, &outside); // outside the length: ignored
    EXPECT_EQ(a.Get(4), nullptr);
    EXPECT_EQ(Tracked::s_live, 3);
    // Objects 0 and 3 are destroyed; the one still alive is the stack object that was never
    // stored.
    a.SetLength(0);
    EXPECT_EQ(Tracked::s_live, 1);
    EXPECT_EQ(a.Data(), nullptr);
  }
  EXPECT_EQ(MemoryManager_BlockCount(), blocks);
}

TEST(cARRAY_CLASS, RegrownSlotsAreEmpty) {
  cARRAY_CLASS<Tracked> a;
  a.SetLength(3);
  // This relies on shrinking to a length above zero not destroying the cut-off object, as this one
  // is on the stack.
  Tracked kept(1);
  a.Set(2, &kept);
  a.SetLength(2); // the block keeps its size; slot 2 must not come back
  a.SetLength(3);
  EXPECT_EQ(a.Get(2), nullptr);
  a.SetLength(0);
}

TEST(cARRAY_CLASS, InsertAndRemoveMoveElements) {
  cARRAY_CLASS<Tracked> a;
  // An index equal to the length appends. The four inserts give 1, then 1 3, then 1 2 3, then 0 1
  // 2 3, so each value ends up equal to its index.
  EXPECT_TRUE(a.Insert(0, new Tracked(1)));
  EXPECT_TRUE(a.Insert(1, new Tracked(3)));
  EXPECT_TRUE(a.Insert(1, new Tracked(2)));
  EXPECT_TRUE(a.Insert(0, new Tracked(0)));
  EXPECT_FALSE(a.Insert(6, nullptr));
  EXPECT_FALSE(a.Insert(-1, nullptr));
  ASSERT_EQ(a.GetLength(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.Get(i)->value, i);
  // Remove also destroys the element, so the live count drops to 3 before the later ones close the
  // gap.
  EXPECT_TRUE(a.Remove(1));
  EXPECT_EQ(Tracked::s_live, 3);
  ASSERT_EQ(a.GetLength(), 3);
  EXPECT_EQ(a.Get(0)->value, 0);
  EXPECT_EQ(a.Get(1)->value, 2);
  EXPECT_EQ(a.Get(2)->value, 3);
  EXPECT_FALSE(a.Remove(3));
  a.SetLength(0);
  EXPECT_EQ(Tracked::s_live, 0);
}

// Makes a managed block that the array takes over. No zero fill is needed because the copy writes
// every byte, terminator included.
char *OwnedText(const char *text) {
  size_t n = std::strlen(text) + 1;
  char *p = static_cast<char *>(MemoryManager_Alloc(n, "test", __LINE__, 0));
  std::memcpy(p, text, n);
  return p;
}

TEST(cARRAY_MEMORY, FreesOnlyOwnBlocks) {
  // A text inside a loaded image, as archive names are: the memory manager
  // looks at the 16 bytes in front of a pointer to tell its own blocks.
  static char image[64] = {};
  // Starting 32 bytes in keeps the 16 bytes before the text inside the array, where they can be
  // read and are zero.
  char *archiveText = image + 32;
  std::strcpy(archiveText, "in the archive");
  int blocks = MemoryManager_BlockCount();
  {
    cARRAY_MEMORY<char *> names;
    names.SetLength(4);
    names.Set(0, OwnedText("one"));
    names.Set(1, archiveText);
    names.Set(2, static_cast<char *>(FREED_SLOT_MARKER));
    // The two new blocks are the slot array and "one"; the archive text and the marker add none.
    EXPECT_EQ(MemoryManager_BlockCount(), blocks + 2);
    EXPECT_TRUE(names.Insert(1, OwnedText("two")));
    EXPECT_STREQ(names.Get(2), "in the archive");
    EXPECT_TRUE(names.Remove(1));
    // Removing "two" frees its block, which brings the count back to what it was before the
    // insert.
    EXPECT_EQ(MemoryManager_BlockCount(), blocks + 2);
    EXPECT_TRUE(names.Remove(1)); // the archive text is left alone
    EXPECT_STREQ(names.Get(0), "one");
    EXPECT_EQ(names.GetLength(), 3);
    names.SetLength(0);
    EXPECT_EQ(MemoryManager_BlockCount(), blocks);
    EXPECT_STREQ(archiveText, "in the archive");
  }
  EXPECT_EQ(MemoryManager_BlockCount(), blocks);
}

TEST(cARRAY_STRUCTURE, ValuesInsertRemoveAndBounds) {
  cARRAY_STRUCTURE<int32_t> times;
  struct Step {
    int insertAt;
    int32_t value;
  } steps[] = {{0, 20}, {0, 10}, {2, 40}, {2, 30}};
  // The values become 20, then 10 20, then 10 20 40, then 10 20 30 40, which covers inserting at
  // the front, at the end and in between.
  for (const Step &s : steps) EXPECT_TRUE(times.Insert(s.insertAt, s.value));
  ASSERT_EQ(times.GetLength(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(times.Get(i), (i + 1) * 10);
  // Reading past the end gives a zero value, while GetPtr gives null, so only GetPtr can tell a
  // missing element from a stored 0.
  EXPECT_EQ(times.Get(4), 0);
  EXPECT_EQ(times.GetPtr(-1), nullptr);
  EXPECT_TRUE(times.Remove(0));
  EXPECT_EQ(times.Get(0), 20);
  EXPECT_EQ(times.GetLength(), 3);
  times.Set(2, 99);
  EXPECT_EQ(*times.GetPtr(2), 99);
  // Slot 3 held 40 before the removal, so reading 0 there shows that growing clears the old
  // contents.
  times.SetLength(5);
  EXPECT_EQ(times.Get(3), 0);
  EXPECT_EQ(times.Get(4), 0);
  times.SetLength(0);
  EXPECT_EQ(times.GetLength(), 0);
  EXPECT_FALSE(times.Remove(0));
}

} // namespace
