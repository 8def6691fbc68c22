#include "Files/Object/Instance_Lists.h"

#include "Files/Base/Console.h"

#include <cassert>

Hash<CInstance> InstanceMap(512);

namespace {
CInstance *FindById(int id) { return InstanceMap.Find(id); }
} // namespace

// Instance_Find of the instance record looks in the map.
CInstance *(*g_InstanceFindHook)(int id) = FindById;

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
      DebugConsole.Output("Instance id %d is already in use; the new instance is not filed under it\n", instance->i_id);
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

void InstanceDepthList::InsertSorted(CInstance *inst) {
  ++m_count;
  if (m_first == nullptr) {
    m_first = m_last = inst;
    inst->i_next = inst->i_prev = nullptr;
  } else {
    CInstance *p = m_first;
    while (p != nullptr && !(inst->i_depth < p->i_sortdepth)) p = p->i_next;
    if (p != nullptr) {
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
  inst->i_sortdepth = inst->i_depth;
}

void InstanceDepthList::Append(CInstance *inst) {
  ++m_count;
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
  --m_count;
  Hash_DisposeValue(inst, disposal);
  return true;
}

void InstanceDepthList::Clear(int disposal) {
  CInstance *p = m_first;
  m_first = m_last = nullptr;
  m_count = 0;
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

CInstance *InstanceDepthList_IteratorNext(InstanceDepthListIterator *it) {
  if (it->current == nullptr) return nullptr;
  it->current = it->current->i_next;
  return it->current;
}

void List_RemoveAll(List<CInstance> &list, CInstance *p) {
  int out = 0;
  for (int i = 0; i < list.m_Count; ++i)
    if (list.m_pItems[i] != p) list.m_pItems[out++] = list.m_pItems[i];
  list.m_Count = out;
}
