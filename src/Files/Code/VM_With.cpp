// The bytecode machine's with blocks: collecting the instances a block
// visits, the pushenv and popenv handlers, the with-set and the compiled
// game's with iterator. Opening and stepping a block (PushEnv, PopEnv),
// which the fetch loop inlines, are in VM_ExecInternal.h.
#include "Files/Code/VM_ExecInternal.h"

#include <algorithm>
#include <utility>
#include <vector>

// --- with collection ----------------------------------------------------------------------
List<CInstance> *g_VMWithSet = nullptr;

namespace {

struct ActiveCollect {
  CInstance **array;
  int count;
};
bool CountActive(CInstance *instance, void *context) {
  if (IsLive(instance)) ++static_cast<ActiveCollect *>(context)->count;
  return true;
}
bool FillActive(CInstance *instance, void *context) {
  if (IsLive(instance)) {
    ActiveCollect *collect = static_cast<ActiveCollect *>(context);
    collect->array[collect->count++] = instance;
  }
  return true;
}

} // namespace

// The live instances of all (-3), in list order, in a new array with a null
// in front: [null, i1 .. in]. Count in *count; null when there are none.
CInstance **CollectAll(int *count) {
  ActiveCollect collect{nullptr, 0};
  if (g_VariableStoreHooks.forEachActive) g_VariableStoreHooks.forEachActive(CountActive, &collect);
  *count = collect.count;
  if (collect.count == 0) return nullptr;
  CInstance **array = static_cast<CInstance **>(
      MemoryManager_Alloc(sizeof(CInstance *) * (collect.count + 1), VM_MODULE, __LINE__, MEMORY_ZERO_FILL));
  int expected = collect.count;
  collect.array = array + 1;
  collect.count = 0;
  g_VariableStoreHooks.forEachActive(FillActive, &collect);
  *count = collect.count < expected ? collect.count : expected;
  return array;
}

namespace {

__attribute__((noinline, cold)) void MoveToWithSet(ObjectInstances *found) {
  WithSet_Create();
  WithSet_Clear();
  for (int i = 0; i < found->count; ++i) g_VMWithSet->Append(found->items[i]);
  found->count = -1;
}

inline void AddInstance(ObjectInstances *found, CInstance *instance) {
  if (found->count >= 0) {
    for (int i = 0; i < found->count; ++i)
      if (found->items[i] == instance) return;
    if (found->count < kWithInPlace) {
      found->items[found->count++] = instance;
      return;
    }
    MoveToWithSet(found);
  }
  g_VMWithSet->Append(instance); // a repeat is dropped once all are in
}

// Drops every repeat of an instance from the with-set, keeping the first
// place of each: a sort of (instance, place) pairs, so that collecting n
// instances takes n log n steps rather than a search of the set per one.
__attribute__((noinline)) void DropRepeatedInstances() {
  static std::vector<std::pair<CInstance *, int>> order;
  const int count = g_VMWithSet->GetCount();
  order.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = {g_VMWithSet->m_pItems[i], i};
  std::sort(order.begin(), order.end());
  bool repeats = false;
  for (size_t i = 1; i < order.size(); ++i) {
    if (order[i].first != order[i - 1].first) continue;
    g_VMWithSet->m_pItems[order[i].second] = nullptr;
    repeats = true;
  }
  if (!repeats) return;
  int kept = 0;
  for (int i = 0; i < count; ++i)
    if (g_VMWithSet->m_pItems[i] != nullptr) g_VMWithSet->m_pItems[kept++] = g_VMWithSet->m_pItems[i];
  g_VMWithSet->m_Count = kept;
}

bool CollectLive(CInstance *instance, void *context) {
  if (IsLive(instance)) AddInstance(static_cast<ObjectInstances *>(context), instance);
  return true;
}

// Instances of exactly that object waiting in one of the deferred lists.
inline void AddPending(ObjectInstances *found, const List<CInstance> &list, int objectIndex) {
  for (int i = 0; i < list.GetCount(); ++i) {
    CInstance *instance = list.Get(i);
    if (IsLive(instance) && InstanceBase_Of(instance)->GetObjectIndex() == objectIndex) AddInstance(found, instance);
  }
}

} // namespace

// Collects an object's instances: its own and its descendants', then
// pending ones of exactly that object. False when no object has that index.
bool CollectObject(int objectIndex, ObjectInstances *found) {
  found->count = 0;
  if (g_VariableStoreHooks.forEachOfObject == nullptr ||
      !g_VariableStoreHooks.forEachOfObject(objectIndex, CollectLive, found)) {
    if (found->count < 0) WithSet_Clear();
    return false;
  }
  if (g_VariableStoreHooks.objectChangePending)
    AddPending(found, *g_VariableStoreHooks.objectChangePending, objectIndex);
  if (g_VariableStoreHooks.activationPending) AddPending(found, *g_VariableStoreHooks.activationPending, objectIndex);
  if (found->count < 0) DropRepeatedInstances();
  return true;
}

// The instances found as [null, i1 .. i(n-1)] (n pointers) and in; the
// with-set is left empty.
CInstance **InstancesToArray(const ObjectInstances &found, int count, CInstance **last) {
  CInstance **array = static_cast<CInstance **>(
      MemoryManager_Alloc(sizeof(CInstance *) * count, VM_MODULE, __LINE__, MEMORY_ZERO_FILL));
  if (found.count < 0) {
    WithSet_CopyTo(array, last);
    WithSet_Clear();
    return array;
  }
  array[0] = nullptr;
  for (int i = 1; i < count; ++i) array[i] = found.items[i - 1];
  *last = found.items[count - 1];
  return array;
}

// --- with blocks ----------------------------------------------------------------------------------
uint8_t *DoPushEnv(uint32_t word, uint8_t *sp, const uint8_t *, VMExecContext *ctx) { return PushEnv(word, sp, ctx); }

uint8_t *DoPopEnv(uint32_t word, uint8_t *sp, const uint8_t *, VMExecContext *ctx) { return PopEnv(word, sp, ctx); }

// --- the with-set and the compiled game's iterator ------------------------------------------------------
void WithSet_Create() {
  if (g_VMWithSet == nullptr) g_VMWithSet = new List<CInstance>();
}
void WithSet_Clear() {
  if (g_VMWithSet) g_VMWithSet->Clear();
}
void WithSet_Add(CInstance *instance) {
  WithSet_Create();
  g_VMWithSet->AddUnique(instance);
}
bool WithSet_Seen(CInstance *instance) {
  WithSet_Create();
  int before = g_VMWithSet->GetCount();
  g_VMWithSet->AddUnique(instance);
  return g_VMWithSet->GetCount() == before;
}
int WithSet_Count() { return g_VMWithSet ? g_VMWithSet->GetCount() : 0; }
CInstance **WithSet_CopyTo(CInstance **array, CInstance **self) {
  CInstance *previous = nullptr;
  int count = WithSet_Count();
  for (int i = 0; i < count; ++i) {
    *array++ = previous;
    previous = g_VMWithSet->Get(i);
    *self = previous;
  }
  return array;
}
void WithSet_Free() {
  delete g_VMWithSet;
  g_VMWithSet = nullptr;
}

int WithIterator_Begin(WithIterator *it, CInstance **self, CInstance **other, int designator) {
  it->savedSelf = *self;
  it->savedOther = *other;
  it->array = nullptr;
  it->cursor = nullptr;
  auto single = [&](CInstance *instance) {
    it->array = static_cast<CInstance **>(
        MemoryManager_Alloc(sizeof(CInstance *), VM_MODULE, __LINE__, MEMORY_ZERO_FILL));
    it->cursor = it->array + 1;
    *self = instance;
    *other = it->savedSelf;
    return 1;
  };
  if (designator == TARGET_SELF || designator == TARGET_UNQUALIFIED) return single(it->savedSelf);
  if (designator == TARGET_OTHER) return single(it->savedOther);
  if (designator == TARGET_LOCAL || designator == TARGET_GLOBAL || designator == TARGET_NOONE) return -1;
  if (designator < TARGET_LOCAL) return 0;
  if (designator == TARGET_ALL) {
    int count = 0;
    CInstance **all = CollectAll(&count);
    if (count == 0) {
      MemoryManager_Free(all);
      return 0;
    }
    // [null, i1 .. in] -> keep [null, i1 .. i(n-1)], self = in.
    it->array = all;
    it->cursor = all + count;
    *self = all[count];
    *other = it->savedSelf;
    return count;
  }
  if (designator >= VMREF_INSTANCE_BASE) {
    CInstance *instance = Variable_FindInstance(designator);
    return IsLive(instance) ? single(instance) : 0;
  }
  ObjectInstances found;
  if (!CollectObject(designator, &found)) return 0;
  const int count = InstanceCount(found);
  if (count > 0) {
    CInstance *last = nullptr;
    it->array = InstancesToArray(found, count, &last);
    it->cursor = it->array + count;
    *self = last;
    *other = it->savedSelf;
  }
  return count;
}

bool WithIterator_Next(WithIterator *it, CInstance **self) {
  if (it->array == nullptr) return false;
  --it->cursor;
  if (*it->cursor == nullptr) return false;
  *self = *it->cursor;
  return true;
}

void WithIterator_End(WithIterator *it, CInstance **self, CInstance **other) {
  MemoryManager_Free(it->array);
  it->array = nullptr;
  it->cursor = nullptr;
  *self = it->savedSelf;
  *other = it->savedOther;
}
