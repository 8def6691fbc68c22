// The containers of live instances: the instance map by id, and the
// depth-sorted active list and the inactive list of a room, both linked
// through the instances' own i_next and i_prev fields.
#pragma once

#include "Files/Object/Instance_Class.h"
#include "Platform/Hash.h"
#include "Platform/List.h"

extern Hash<CInstance> InstanceMap;

CInstance *InstanceHash_Find(int key);
void InstanceHash_Init(int bucketCount);
void InstanceHash_Insert(int key, CInstance *value);
bool InstanceHash_Delete(int key, int disposal);
bool InstanceHash_Remove(int key);
void InstanceHash_Clear(int disposal);
void InstanceHash_Free();
using InstanceHashIterator = HashIterator<CInstance>;
InstanceHashIterator InstanceHash_IteratorBegin();
CInstance *InstanceHash_IteratorValue(const InstanceHashIterator *it);
CInstance *InstanceHash_IteratorNext(InstanceHashIterator *it);

// Files the instance under its id. An id already in the map is refused (with
// a console line), so one id never names two instances; false then.
bool Instance_AddToMap(CInstance *instance);
void Instance_RemoveFromMap(CInstance *instance);
void Instance_FreeAll();

// A room's active instances in ascending depth. Insertion compares against
// the depth each instance was filed under (i_sortdepth), and an instance goes
// after every instance of equal depth.
class InstanceDepthList {
public:
  InstanceDepthList() = default;
  ~InstanceDepthList() { Clear(1); }
  InstanceDepthList(const InstanceDepthList &) = delete;
  InstanceDepthList &operator=(const InstanceDepthList &) = delete;

  void InsertSorted(CInstance *inst);
  // Links inst after the last instance (the inactive list's order).
  void Append(CInstance *inst);
  bool Delete(CInstance *inst, int disposal);
  bool Remove(CInstance *inst) { return Delete(inst, 0); }
  void Clear(int disposal);
  bool Contains(const CInstance *inst) const;
  int GetCount() const { return m_count; }
  CInstance *GetFirst() const { return m_first; }
  CInstance *GetLast() const { return m_last; }

  CInstance *m_first = nullptr;
  CInstance *m_last = nullptr;
  int m_count = 0;
};

// The deactivated instances of a room in the order they were deactivated.
class InactiveInstanceList : public InstanceDepthList {};

inline int InstanceListCount(const InstanceDepthList *list) { return list != nullptr ? list->GetCount() : 0; }

struct InstanceDepthListIterator {
  CInstance *current;
};
InstanceDepthListIterator InstanceDepthList_IteratorBegin(const InstanceDepthList *list);
void InstanceDepthList_IteratorInit(InstanceDepthListIterator *it, const InstanceDepthList *list);
inline CInstance *InstanceDepthList_IteratorValue(const InstanceDepthListIterator *it) { return it->current; }
CInstance *InstanceDepthList_IteratorNext(InstanceDepthListIterator *it);

// Removes every occurrence of p, keeping the order of the rest.
void List_RemoveAll(List<CInstance> &list, CInstance *p);
