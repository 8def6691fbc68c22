/*
 * Indexes the objects by the events they answer to, so a pass can walk a short list instead of
 * asking each object. A full build refills the lists of types 0 to 10 and then the collision
 * pairs, both from FindEvent on the current object table. The results are snapshots of indices and
 * object pointers, so a change to objects or their events shows up after a rebuild.
 */
#include "Files/Object/Object_Lists.h"

#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Main.h"
#include "Platform/MemoryManager.h"

EventObjectList EventListTable[EVENT_LIST_TYPES][EVENT_LIST_SUBTYPES] = {};
CollisionPairListRecord CollisionPairList = {0, 0, nullptr};
uint32_t CollisionPairGeneration = 0;

namespace {

const char *const kModule = "Files/Object/Object_Lists";
constexpr int kGrowth = 5;

void Append(EventObjectList &list, int32_t object) {
  // A full list grows by five slots: the sixth object finds count and capacity both 5 and raises
  // the capacity to 10.
  if (list.count == list.capacity) {
    list.capacity += kGrowth;
    list.objects = static_cast<int32_t *>(MemoryManager_Realloc(
        list.objects, sizeof(int32_t) * static_cast<size_t>(list.capacity), kModule, __LINE__, 0));
  }
  list.objects[list.count++] = object;
}

bool HasPair(int a, int b) {
  for (int i = 0; i < CollisionPairList.count; ++i) {
    const CollisionPair &p = CollisionPairList.pairs[i];
    if (p.objectA == a && p.objectB == b) return true;
  }
  return false;
}

} // namespace

void ObjectLists_Build() {
  // Highest subtype to scan for each type: 0 means subtype 0 alone, and -1 leaves the type's lists
  // empty.
  static const int kMax[11] = {0, 0, 12, 16, -1, 128, 128, 128, 0, 128, 128};
  for (int type = 0; type <= 10; ++type) ObjectLists_BuildEventList(type, kMax[type]);
  ObjectLists_BuildCollisionPairs();
}

void ObjectLists_BuildEventList(int type, int max) {
  if (type < 0 || type >= EVENT_LIST_TYPES) return;
  // Resetting the counts alone keeps the arrays for reuse by the next build.
  for (int s = 0; s < EVENT_LIST_SUBTYPES; ++s) EventListTable[type][s].count = 0;
  if (max >= EVENT_LIST_SUBTYPES) max = EVENT_LIST_SUBTYPES - 1;
  int objects = Object_Count();
  for (int s = 0; s <= max; ++s) {
    for (int j = 0; j < objects; ++j) {
      CObject *o = Object_Get(j);
      if (o != nullptr && o->FindEvent(type, s) != nullptr) Append(EventListTable[type][s], j);
    }
  }
}

void ObjectLists_BuildCollisionPairs() {
  // A collision pass copies each pair before its work and stops once it sees
  // the generation change, so the old array can go at once.
  MemoryManager_Free(CollisionPairList.pairs);
  CollisionPairList = {0, 0, nullptr};
  ++CollisionPairGeneration;
  int objects = Object_Count();
  for (int i = 0; i < objects; ++i) {
    if (!Object_Exists(i)) continue;
    CObject *oi = Object_Get(i);
    for (int j = 0; j < objects; ++j) {
      if (oi->FindEvent(EVENT_COLLISION, j) == nullptr) continue;
      int lo = i < j ? i : j, hi = i < j ? j : i;
      // Since i ascends, a pair with events on both sides is met first from its lower index:
      // objects 1 and 3 are stored as (1, 3), and (3, 1) is then skipped. If object 3 alone has
      // the event, (3, 1) is stored, keeping the event's owner first.
      if (HasPair(lo, hi)) continue;
      if (CollisionPairList.count == CollisionPairList.capacity) {
        CollisionPairList.capacity += kGrowth;
        CollisionPairList.pairs = static_cast<CollisionPair *>(MemoryManager_Realloc(
            CollisionPairList.pairs, sizeof(CollisionPair) * static_cast<size_t>(CollisionPairList.capacity), kModule,
            __LINE__, 0));
      }
      CollisionPairList.pairs[CollisionPairList.count++] = {i, j, oi, Object_Get(j)};
    }
  }
}

void ObjectLists_Free() {
  for (auto &row : EventListTable) {
    for (EventObjectList &list : row) {
      if (list.capacity > 0) MemoryManager_Free(list.objects);
      list = {0, 0, nullptr};
    }
  }
  MemoryManager_Free(CollisionPairList.pairs);
  CollisionPairList = {0, 0, nullptr};
  ++CollisionPairGeneration;
}
