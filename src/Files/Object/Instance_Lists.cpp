#include "Files/Object/Instance_Lists.h"

#include "Platform/Console.h"

#include <cmath>
#include <iterator>

InstanceHashTable InstanceMap(512);

namespace {
// Ids are mostly consecutive. Each run of 64 ids keeps its order in 64
// neighbouring slots, so that filing or finding the instances of a room in
// id order walks the index instead of jumping about it; the runs themselves
// are spread by a multiplicative hash, as are ids of any stride of 64 or more.
size_t SlotOf(int32_t key, size_t mask) {
  const uint32_t k = static_cast<uint32_t>(key);
  return (((k >> 6) * 2654435761u) << 6 | (k & 63u)) & mask;
}
} // namespace

void InstanceHashTable::Init(int bucketCount) {
  m_slots.clear();
  m_used = 0;
  Hash<CInstance>::Init(bucketCount);
}

void InstanceHashTable::Free() {
  m_slots.clear();
  m_used = 0;
  Hash<CInstance>::Free();
}

InstanceHashTable::Slot *InstanceHashTable::Lookup(int key) const {
  if (m_slots.empty()) return nullptr;
  const size_t mask = m_slots.size() - 1;
  for (size_t i = SlotOf(key, mask);; i = (i + 1) & mask) {
    const Slot &slot = m_slots[i];
    if (slot.count == 0) return nullptr;
    if (slot.key == key) return const_cast<Slot *>(&slot);
  }
}

void InstanceHashTable::Grow() {
  std::vector<Slot> old;
  old.swap(m_slots);
  m_slots.assign(old.empty() ? 1024 : old.size() * 2, Slot{0, 0, nullptr});
  const size_t mask = m_slots.size() - 1;
  for (const Slot &slot : old) {
    if (slot.count == 0) continue;
    size_t i = SlotOf(slot.key, mask);
    while (m_slots[i].count != 0) i = (i + 1) & mask;
    m_slots[i] = slot;
  }
}

// Empties a slot, moving later slots of its probe run back so that no run
// has a hole.
void InstanceHashTable::Forget(Slot *slot) {
  const size_t mask = m_slots.size() - 1;
  size_t hole = static_cast<size_t>(slot - m_slots.data());
  m_slots[hole].count = 0;
  --m_used;
  for (size_t i = (hole + 1) & mask; m_slots[i].count != 0; i = (i + 1) & mask) {
    const size_t home = SlotOf(m_slots[i].key, mask);
    // The slot stays when its home lies in the cyclic range (hole, i].
    const bool stays = hole < i ? (home > hole && home <= i) : (home > hole || home <= i);
    if (stays) continue;
    m_slots[hole] = m_slots[i];
    m_slots[i].count = 0;
    hole = i;
  }
}

HashNode<CInstance> *InstanceHashTable::Insert(int key, CInstance *value) {
  HashNode<CInstance> *node = Hash<CInstance>::Insert(key, value);
  if (Slot *slot = Lookup(key)) {
    ++slot->count; // appended: the first node of the key stays first
    return node;
  }
  if (2 * (m_used + 1) > static_cast<int>(m_slots.size())) Grow();
  const size_t mask = m_slots.size() - 1;
  size_t i = SlotOf(key, mask);
  while (m_slots[i].count != 0) i = (i + 1) & mask;
  m_slots[i] = Slot{key, 1, node};
  ++m_used;
  return node;
}

HashNode<CInstance> *InstanceHashTable::FindNode(int key) const {
  const Slot *slot = Lookup(key);
  return slot != nullptr ? slot->first : nullptr;
}

CInstance *InstanceHashTable::Find(int key) const {
  HashNode<CInstance> *node = FindNode(key);
  return node != nullptr ? node->m_pObj : nullptr;
}

void InstanceHashTable::DeleteNode(HashNode<CInstance> *node, int disposal) {
  // The index forgets the node before its value is disposed of, as the chain does.
  if (Slot *slot = Lookup(node->m_ID)) {
    if (slot->count == 1) {
      Forget(slot);
    } else {
      --slot->count;
      if (slot->first == node) {
        HashNode<CInstance> *next = node->m_pNext;
        while (next != nullptr && next->m_ID != node->m_ID) next = next->m_pNext;
        slot->first = next;
      }
    }
  }
  Hash<CInstance>::DeleteNode(node, disposal);
}

bool InstanceHashTable::Delete(int key, int disposal) {
  HashNode<CInstance> *node = FindNode(key);
  if (node == nullptr) return false;
  DeleteNode(node, disposal);
  return true;
}

void InstanceHashTable::Clear(int disposal) {
  if (m_pBuckets == nullptr) return;
  for (int b = m_HashingMask; b >= 0; --b) {
    HashNode<CInstance> *node = m_pBuckets[b].m_pFirst;
    m_pBuckets[b].m_pFirst = nullptr;
    m_pBuckets[b].m_pLast = nullptr;
    // Every node of a key sits in that key's bucket: the detached chain takes
    // its keys out of the index whole.
    for (HashNode<CInstance> *n = node; n != nullptr; n = n->m_pNext)
      if (Slot *slot = Lookup(n->m_ID)) Forget(slot);
    FreeChain(node, disposal);
  }
}

CRoomInstances *CurrentRoomInstances = nullptr;

bool CRoomInstances::RefilesOnChange(const CInstance *instance) const {
  if (instance->i_deactivated) return false;
  // Only an instance whose activation changed in this pass can be where its
  // flag does not say; the inactive list is searched for those alone.
  if (InstanceDeferredLists.ActivationQueued(instance)) return !m_inactive.Contains(instance);
  return true;
}

CInstance *Instance_Find(int id) { return id < 0 ? nullptr : InstanceMap.Find(id); }

CInstance *InstanceHash_Find(int key) { return InstanceMap.Find(key); }
void InstanceHash_Init(int bucketCount) { InstanceMap.Init(bucketCount); }
void InstanceHash_Insert(int key, CInstance *value) { InstanceMap.Insert(key, value); }
bool InstanceHash_Delete(int key, int disposal) { return InstanceMap.Delete(key, disposal); }
bool InstanceHash_Remove(int key) { return InstanceMap.Delete(key, HASH_KEEP); }
void InstanceHash_Clear(int disposal) { InstanceMap.Clear(disposal); }

void InstanceHash_Free() {
  InstanceMap.Clear(HASH_DELETE);
  InstanceMap.Free();
}

InstanceHashIterator InstanceHash_IteratorBegin() { return Hash_IteratorBegin(&InstanceMap); }
CInstance *InstanceHash_IteratorValue(const InstanceHashIterator *it) { return Hash_IteratorValue(it); }

CInstance *InstanceHash_IteratorNext(InstanceHashIterator *it) {
  if (it->m_pNode == nullptr) return nullptr;
  if (it->m_pNode->m_pNext != nullptr) {
    it->m_pNode = it->m_pNode->m_pNext;
    return it->m_pNode->m_pObj;
  }
  if (it->m_Bucket + 1 > InstanceMap.m_HashingMask) {
    it->m_Bucket = -1;
    it->m_pNode = nullptr;
    return nullptr;
  }
  ++it->m_Bucket;
  return Hash_IteratorNextBucket(it);
}

bool Instance_AddToMap(CInstance *instance) {
  if (instance == nullptr) return false;
  CInstance *present = InstanceMap.Find(instance->i_id);
  if (present != nullptr) {
    if (present != instance)
      DebugConsole.Output("Instance id %d is already in use; the new instance is not filed under it\n",
                          instance->i_id);
    return present == instance;
  }
  InstanceMap.Insert(instance->i_id, instance);
  return true;
}

void Instance_RemoveFromMap(CInstance *instance) {
  if (instance == nullptr) return;
  // Only the node that holds this very instance goes.
  HashNode<CInstance> *node = InstanceMap.FindNode(instance->i_id);
  if (node != nullptr && node->m_pObj == instance) InstanceMap.DeleteNode(node, HASH_KEEP);
}

void Instance_FreeAll() {
  InstanceHashIterator it = InstanceHash_IteratorBegin();
  while (CInstance *inst = InstanceHash_IteratorValue(&it)) {
    InstanceHash_IteratorNext(&it);
    InstanceMap.Delete(inst->i_id, HASH_DELETE);
  }
  InstanceMap.Clear(HASH_DELETE);
}

void InstanceDepthList::LinkBefore(CInstance *inst, CInstance *p) {
  if (m_first == nullptr) {
    m_first = m_last = inst;
    inst->i_next = inst->i_prev = nullptr;
  } else if (p != nullptr) {
    inst->i_next = p;
    inst->i_prev = p->i_prev;
    if (p->i_prev != nullptr) {
      p->i_prev->i_next = inst;
    } else {
      m_first = inst;
    }
    p->i_prev = inst;
  } else {
    inst->i_prev = m_last;
    inst->i_next = nullptr;
    m_last->i_next = inst;
    m_last = inst;
  }
}

void InstanceDepthList::DropIndex() {
  m_runs.clear();
  m_indexed = false;
}

void InstanceDepthList::InsertSorted(CInstance *inst) {
  ++m_count;
  if (inst->i_marked) ++g_InstanceMarkCount;
  const float depth = inst->i_depth;
  if (std::isnan(depth)) DropIndex();
  if (m_indexed) {
    // The place the walk below would find: before the first instance filed
    // under a greater depth, i.e. after the run of this depth.
    auto above = m_runs.upper_bound(depth);
    LinkBefore(inst, above != m_runs.end() ? above->second.first : nullptr);
    auto run = above != m_runs.begin() ? std::prev(above) : m_runs.end();
    if (run != m_runs.end() && !(run->first < depth)) {
      run->second.last = inst;
    } else {
      m_runs.emplace_hint(above, depth, Run{inst, inst});
    }
  } else {
    CInstance *p = m_first;
    while (p != nullptr && !(depth < p->i_sortdepth)) p = p->i_next;
    LinkBefore(inst, p);
  }
  inst->i_sortdepth = depth;
}

void InstanceDepthList::Append(CInstance *inst) {
  DropIndex();
  ++m_count;
  if (inst->i_marked) ++g_InstanceMarkCount;
  inst->i_next = nullptr;
  inst->i_prev = m_last;
  if (m_last != nullptr) {
    m_last->i_next = inst;
  } else {
    m_first = inst;
  }
  m_last = inst;
}

bool InstanceDepthList::Delete(CInstance *inst, int disposal) {
  if (m_indexed) {
    auto run = m_runs.find(inst->i_sortdepth);
    if (run == m_runs.end()) {
      DropIndex(); // not filed here by depth: the index no longer describes the list
    } else if (run->second.first == inst && run->second.last == inst) {
      m_runs.erase(run);
    } else if (run->second.first == inst) {
      run->second.first = inst->i_next;
    } else if (run->second.last == inst) {
      run->second.last = inst->i_prev;
    }
  }
  if (inst->i_prev != nullptr) {
    inst->i_prev->i_next = inst->i_next;
  } else {
    m_first = inst->i_next;
  }
  if (inst->i_next != nullptr) {
    inst->i_next->i_prev = inst->i_prev;
  } else {
    m_last = inst->i_prev;
  }
  if (--m_count == 0) {
    m_runs.clear();
    m_indexed = true;
  }
  Hash_DisposeValue(inst, disposal);
  return true;
}

void InstanceDepthList::Clear(int disposal) {
  CInstance *p = m_first;
  m_first = m_last = nullptr;
  m_count = 0;
  m_runs.clear();
  m_indexed = true;
  while (p != nullptr) {
    CInstance *next = p->i_next;
    Hash_DisposeValue(p, disposal);
    p = next;
  }
}

bool InstanceDepthList::Contains(const CInstance *inst) const {
  for (CInstance *p = m_first; p != nullptr; p = p->i_next)
    if (p == inst) return true;
  return false;
}

InstanceDepthListIterator InstanceDepthList_IteratorBegin(const InstanceDepthList *list) {
  InstanceDepthListIterator it;
  InstanceDepthList_IteratorInit(&it, list);
  return it;
}

void InstanceDepthList_IteratorInit(InstanceDepthListIterator *it, const InstanceDepthList *list) {
  it->current = list != nullptr ? list->m_first : nullptr;
}

void List_RemoveAll(List<CInstance> &list, CInstance *p) {
  int out = 0;
  for (int i = 0; i < list.m_Count; ++i)
    if (list.m_pItems[i] != p) list.m_pItems[out++] = list.m_pItems[i];
  list.m_Count = out;
}
