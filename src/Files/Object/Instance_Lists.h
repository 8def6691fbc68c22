// The containers of live instances: the instance map by id, and the
// depth-sorted active list and the inactive list of a room, both linked
// through the instances' own i_next and i_prev fields.
#pragma once

#include "Files/Object/Instance_Class.h"
#include "Platform/Hash.h"
#include "Platform/List.h"

#include <map>
#include <vector>

// The instance map: the chains of a 512-bucket Hash, whose order is the
// map's walk order, and beside them an index from each id to the first node
// of that id, so that a look-up does not walk a chain of every 512th
// instance. Every change of the chains goes through these members, which
// keep the index with them.
class InstanceHashTable : public Hash<CInstance> {
public:
  explicit InstanceHashTable(int bucketCount) : Hash<CInstance>(bucketCount) {}
  ~InstanceHashTable() { Free(); }

  void Init(int bucketCount);
  void Free();
  HashNode<CInstance> *Insert(int key, CInstance *value);
  HashNode<CInstance> *FindNode(int key) const;
  CInstance *Find(int key) const;
  void DeleteNode(HashNode<CInstance> *node, int disposal);
  bool Delete(int key, int disposal);
  void Clear(int disposal);

private:
  // Open addressing with linear probing; a slot with count 0 is free.
  struct Slot {
    int32_t key;
    int32_t count; // nodes of this key in its chain
    HashNode<CInstance> *first;
  };
  Slot *Lookup(int key) const;
  void Forget(Slot *slot);
  void Grow();
  std::vector<Slot> m_slots;
  int m_used = 0;
};

extern InstanceHashTable InstanceMap;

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
//
// While every instance came in by InsertSorted under a depth that is a
// number, the list is sorted by filed depth, and an ordered index of its runs
// of equal filed depth finds the place of an insertion without walking the
// list. An appended instance or a NaN depth leaves the list unordered: it is
// then walked, as the filing rule says, until it is empty again.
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
  // True while the run index is in use (the list is sorted by filed depth).
  bool IsIndexed() const { return m_indexed; }

  CInstance *m_first = nullptr;
  CInstance *m_last = nullptr;
  int m_count = 0;

private:
  // Links inst before p, or after the last instance when p is null.
  void LinkBefore(CInstance *inst, CInstance *p);
  void DropIndex();

  struct Run {
    CInstance *first, *last;
  };
  std::map<float, Run> m_runs; // by filed depth
  bool m_indexed = true;
};

// The deactivated instances of a room in the order they were deactivated.
class InactiveInstanceList : public InstanceDepthList {};

// A room as its instances see it: the active ones in depth order, the
// deactivated ones, and whether the room is persistent (it keeps them when
// it is left, and while a room change is pending their lifecycle events
// still run). The room record, CRoom, is one; the event dispatch and the
// passes walk the current one.
class CRoomInstances {
public:
  CRoomInstances(const CRoomInstances &) = delete;
  CRoomInstances &operator=(const CRoomInstances &) = delete;

  InstanceDepthList *GetActiveList() { return &m_active; }
  InactiveInstanceList *GetInactiveList() { return &m_inactive; }
  int GetInstanceCount() const { return m_active.GetCount(); }
  bool IsPersistent() const { return m_persistent; }
  void SetPersistent(bool b) { m_persistent = b; }
  // Whether a change of depth or object files the instance again now: it is
  // active and linked in the active list. An instance reactivated in this
  // pass is still in the inactive list; its reactivation files it.
  bool RefilesOnChange(const CInstance *instance) const;

protected:
  CRoomInstances() = default;
  ~CRoomInstances() = default;

  InstanceDepthList m_active;
  InactiveInstanceList m_inactive;
  bool m_persistent = false;
};

// The room whose instances run, or null; the room module sets it
// (Room_SetCurrent).
extern CRoomInstances *CurrentRoomInstances;

inline int InstanceListCount(const InstanceDepthList *list) { return list != nullptr ? list->GetCount() : 0; }

struct InstanceDepthListIterator {
  CInstance *current;
};
InstanceDepthListIterator InstanceDepthList_IteratorBegin(const InstanceDepthList *list);
void InstanceDepthList_IteratorInit(InstanceDepthListIterator *it, const InstanceDepthList *list);
inline CInstance *InstanceDepthList_IteratorValue(const InstanceDepthListIterator *it) { return it->current; }
inline CInstance *InstanceDepthList_IteratorNext(InstanceDepthListIterator *it) {
  if (it->current == nullptr) return nullptr;
  CInstance *previous = it->current;
  it->current = previous->i_next;
  if (it->current != nullptr) Prefetch_Ahead(previous, it->current, sizeof(CInstance));
  return it->current;
}

// Removes every occurrence of p, keeping the order of the rest.
void List_RemoveAll(List<CInstance> &list, CInstance *p);
