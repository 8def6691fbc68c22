/*
 * Reads and writes variables for script code: those of one instance, of a target (an instance id,
 * an object index or all) and the globals. An id below 10000 goes to the table of built-ins, and
 * other ids go to a CVariableList, which holds its nodes both in hash buckets for look-up and on
 * one list for clearing. The calls by target first pick live instances through the hooks in
 * g_VariableStoreHooks, then use the calls for one instance, or the slot array when the compiled
 * game keeps variables in slots. All stores share one pool of spare nodes and one serial counter,
 * with no locking in this code.
 */
#include "Files/Variable/Variable_Main.h"

#include "Platform/Console.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Instance.h"
#include "Platform/cARRAY.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <initializer_list>

bool VariableNotFound = false;
VariableStoreHooks g_VariableStoreHooks = {};
int g_InstanceSlotCount = 0;

void Variable_Error(const char *format, ...) {
  // Without an installed hook the message is dropped and the caller simply goes on.
  if (g_VariableStoreHooks.raiseError == nullptr) return;
  va_list args;
  va_start(args, format);
  g_VariableStoreHooks.raiseError(format, args);
  va_end(args);
}

namespace {

// Spare nodes of every store; they are never given back to the heap.
VarNode *g_SpareNodes = nullptr;
// Allocated counts the nodes ever taken from the heap and spare those waiting for reuse, so the
// difference is the number in use by the stores.
int g_NodesAllocated = 0;
int g_NodesSpare = 0;

// Takes a spare node before asking the heap. The memory is raw or left over from earlier use, so
// all four fields are set here. The old value is overwritten without a release, which is right
// because Clear releases a value before it makes the node spare.
VarNode *TakeNode(int id) {
  VarNode *node = g_SpareNodes;
  if (node != nullptr) {
    g_SpareNodes = node->listNext;
    --g_NodesSpare;
  } else {
    node = static_cast<VarNode *>(std::malloc(sizeof(VarNode)));
    ++g_NodesAllocated;
  }
  node->bucketNext = nullptr;
  node->listNext = nullptr;
  node->value = MakeReal(0.0);
  node->id = id;
  return node;
}

// A hook that is not installed counts as the option being off, so a missing variable then reads as
// 0.
bool UninitialisedReadsFail() {
  return g_VariableStoreHooks.uninitialisedReadsFail != nullptr && g_VariableStoreHooks.uninitialisedReadsFail();
}

// Assigning a whole array may name the source value its owner (the
// copy-on-write rule); nothing else of the source changes.
ScriptValue &Mutable(const ScriptValue *value) { return *const_cast<ScriptValue *>(value); }

} // namespace

// --- the store -------------------------------------------------------------------

namespace {
// One counter serves all lists, so a serial identifies both the list and the state of its nodes:
// it moves on when a list is made, cleared or given a node, but not when the value of an existing
// node changes.
uint64_t g_ListSerial = 0;
}

CVariableList::CVariableList() : m_buckets{}, m_head(nullptr), m_count(0), m_serial(++g_ListSerial) {}

CVariableList::~CVariableList() { Clear(); }

int CVariableList::NodesAllocated() { return g_NodesAllocated; }
int CVariableList::NodesSpare() { return g_NodesSpare; }

void CVariableList::Clear() {
  // Every node of a bucket is on the list, so emptying each node's bucket
  // empties them all, without a pass over the 64 that a few locals never
  // reach.
  VarNode *node = m_head;
  while (node != nullptr) {
    // The link is read first, because the same field is used below to thread the node onto the
    // spare list.
    VarNode *next = node->listNext;
    FreeValue(node->value);
    m_buckets[node->id & (VARIABLE_BUCKETS - 1)] = nullptr;
    node->bucketNext = nullptr;
    node->listNext = g_SpareNodes;
    g_SpareNodes = node;
    ++g_NodesSpare;
    node = next;
  }
  m_head = nullptr;
  m_count = 0;
  // The nodes may soon belong to another list, so the serial changes even though the list object
  // stays the same.
  m_serial = ++g_ListSerial;
}

// Puts the node at the head of its bucket and of the list, without looking for a node of the same
// id: Declare and SetValue call Find first, and CopyFrom starts from an empty list. With 64
// buckets, id 100000 falls in bucket 32, and so does 100064.
void CVariableList::Insert(VarNode *node) {
  VarNode *&bucket = m_buckets[node->id & (VARIABLE_BUCKETS - 1)];
  node->bucketNext = bucket;
  bucket = node;
  node->listNext = m_head;
  m_head = node;
  ++m_count;
  m_serial = ++g_ListSerial;
}

// A variable that exists keeps its value; a new one starts as the real 0 that TakeNode gives it.
void CVariableList::Declare(int id) {
  if (Find(id) == nullptr) Insert(TakeNode(id));
}

void CVariableList::SetValue(int id, int index, const ScriptValue *value) {
  ClearVariableErrors(VARERR_INDEX);
  VarNode *node = Find(id);
  // A write creates the variable when it is missing. The node is on the list before the element is
  // stored, so the list already owns whatever the store puts in it.
  if (node == nullptr) {
    node = TakeNode(id);
    Insert(node);
  }
  SetArrayElement(node->value, Mutable(value), index);
}

bool CVariableList::GetValue(int id, int index, ScriptValue *out) {
  ClearVariableErrors();
  VarNode *node = Find(id);
  if (node != nullptr) return GetArrayElement(*out, node->value, index);
  // The old content of out is released by hand, since assigning the result of MakeReal replaces
  // the bytes and releases nothing.
  FreeValue(*out);
  // With the option set the read fails, yet out still holds a valid real that the caller can
  // release or overwrite.
  if (UninitialisedReadsFail()) {
    *out = MakeReal(12345678.9);
    return false;
  }
  *out = MakeReal(0.0);
  return true;
}

// Replaces the content with copies of the other list's variables; a null list leaves this one
// empty. The source must be a different list, since Clear runs before anything is read. Nodes go
// in at the head, so a bucket holding A then B comes out as B then A.
void CVariableList::CopyFrom(const CVariableList *other) {
  Clear();
  if (other == nullptr) return;
  CVariableListIterator end = CVariableList_IteratorEnd(other);
  for (CVariableListIterator it = CVariableList_IteratorBegin(other); CVariableList_IteratorNotEqual(it, end);
       CVariableList_IteratorNext(&it)) {
    const VarNode *source = CVariableList_IteratorNode(it);
    VarNode *node = TakeNode(source->id);
    AssignValue(node->value, source->value);
    Insert(node);
  }
}

// --- iterator ----------------------------------------------------------------------

namespace {

// Moves on until a node is found or the buckets run out. The end is tested again after the step,
// because the position past the last bucket must not be read.
void SkipEmptyBuckets(CVariableListIterator *it) {
  while (it->node == nullptr && it->bucket != it->bucketEnd) {
    ++it->bucket;
    if (it->bucket != it->bucketEnd) it->node = *it->bucket;
  }
}

} // namespace

// Null buckets give an iterator with no node, which is the same as one that has finished.
void CVariableList_IteratorInit(CVariableListIterator *it, VarNode *const *buckets) {
  it->bucket = buckets;
  it->bucketEnd = buckets ? buckets + VARIABLE_BUCKETS : nullptr;
  it->node = buckets ? *buckets : nullptr;
  if (buckets) SkipEmptyBuckets(it);
}

CVariableListIterator CVariableList_IteratorBegin(const CVariableList *list) {
  CVariableListIterator it;
  CVariableList_IteratorInit(&it, list ? list->m_buckets : nullptr);
  return it;
}

// The end has no node whatever the list, so the parameter plays no part.
CVariableListIterator CVariableList_IteratorEnd(const CVariableList *) {
  CVariableListIterator it;
  CVariableList_IteratorInit(&it, nullptr);
  return it;
}

bool CVariableList_IteratorNotEqual(const CVariableListIterator &a, const CVariableListIterator &b) {
  // Comparing nodes is enough: an iterator that ran through its list has a null node too, although
  // its bucket pointer differs from the end's.
  return a.node != b.node;
}

VarNode *CVariableList_IteratorNode(const CVariableListIterator &it) { return it.node; }

// Follows the chain of the bucket, then goes to the next bucket in use, so the order is that of
// the buckets and not of insertion. At the end it does nothing. The list must not be cleared
// during a walk, since Clear cuts the chains it follows.
void CVariableList_IteratorNext(CVariableListIterator *it) {
  if (it->node == nullptr) return;
  it->node = it->node->bucketNext;
  SkipEmptyBuckets(it);
}

// --- debug print --------------------------------------------------------------------

namespace {

// Arrays nested deeper than this are dumped as "{ ... }": the dump recurses.
constexpr int kDumpDepthLimit = 32;

void WriteValueTextAt(tagIConsole *console, const ScriptValue *value, int depth);

} // namespace

void WriteValueText(tagIConsole *console, const ScriptValue *value) { WriteValueTextAt(console, value, 0); }

namespace {

void WriteValueTextAt(tagIConsole *console, const ScriptValue *value, int depth) {
  switch (value->kind) {
  case KIND_REAL: {
    double d = value->real;
    // A whole number is written without decimals: 3.0 gives 3, while 2.5 gives 2.500000.
    if (d == std::nearbyint(d)) {
      console->Output("%d", static_cast<int>(d));
    } else {
      console->Output("%f", d);
    }
    break;
  }
  case KIND_STRING: console->Output("\"%s\"", value->str ? value->str : ""); break;
  case KIND_ARRAY: {
    // The outermost value has depth 0, so 32 levels of arrays are written out and the next is cut
    // short. This also ends the dump of an array that contains itself.
    if (depth >= kDumpDepthLimit) {
      console->Output("{ ... }");
      break;
    }
    console->Output("{ ");
    const ScriptArray *array = value->arr;
    if (array != nullptr) {
      // At most 30 rows, and 30 items of a row, are written, with dots for the rest. One row
      // holding 1 and 2 comes out, spacing aside, as { { 1 ,2}, }.
      int rows = array->rowCount < 30 ? array->rowCount : 30;
      for (int i = 0; i < rows; ++i) {
        const ArrayRow &row = array->rows[i];
        console->Output("{ ");
        int items = row.length < 30 ? row.length : 30;
        for (int j = 0; j < items; ++j) {
          if (j > 0) console->Output(" ,");
          WriteValueTextAt(console, &row.items[j], depth + 1);
        }
        if (row.length > 30) console->Output(" ... ");
        console->Output("},  ");
      }
      if (array->rowCount > 30) console->Output(" ... ");
    }
    console->Output(" }");
    break;
  }
  case KIND_INT64: console->Output("%ld", static_cast<long>(value->v64)); break;
  case KIND_INT32: console->Output("%d", value->v32); break;
  case KIND_UNDEFINED: console->Output("undefined"); break;
  case KIND_PTR: console->Output("%p", value->ptr); break;
  default: break;
  }
}

} // namespace

// --- one instance ---------------------------------------------------------------------

// What the routines of x and y registered with the tag do (the index plays
// no part in them); false without an instance, where they refuse too.
bool Variable_GetDirect(CInstance *inst, BuiltinVariableDirect direct, double *out) {
  if (inst == nullptr) return false;
  const CInstanceBase *base = InstanceBase_Of(inst);
  *out = direct == BUILTIN_DIRECT_X ? base->GetX() : base->GetY();
  return true;
}

bool Variable_SetDirect(CInstance *inst, BuiltinVariableDirect direct, double value) {
  if (inst == nullptr) return false;
  // Narrowing comes before the comparison in SetPosition. Writing 0.1 twice gives the same single
  // both times, so the second write finds no move and does not mark the bounding box again.
  const float single = static_cast<float>(value);
  CInstanceBase *base = InstanceBase_Of(inst);
  if (direct == BUILTIN_DIRECT_X)
    base->SetPosition(single, base->GetY());
  else
    base->SetPosition(base->GetX(), single);
  return true;
}

// A shortcut for the built-ins tagged as direct. False means that nothing was read and out is
// untouched, not that the variable is missing, so the caller still has Variable_GetValue to try.
// The range tests stand first because the table is indexed after them.
bool Variable_GetBuiltinReal(CInstance *inst, int id, double *out) {
  return id >= 0 && id < g_BuiltinVariableCount && g_BuiltinVariables[id].direct != BUILTIN_DIRECT_NONE &&
         Variable_GetDirect(inst, g_BuiltinVariables[id].direct, out);
}

// As for reading, with canSet tested as well, so that a read-only entry is refused here even if it
// is tagged.
bool Variable_SetBuiltinReal(CInstance *inst, int id, double value) {
  return id >= 0 && id < g_BuiltinVariableCount && g_BuiltinVariables[id].direct != BUILTIN_DIRECT_NONE &&
         g_BuiltinVariables[id].canSet && Variable_SetDirect(inst, g_BuiltinVariables[id].direct, value);
}

bool Variable_GetValue(CInstance *inst, int id, int index, ScriptValue *out) {
  if (id < VARIABLE_BUILTIN_LIMIT) {
    // Ids without an entry never come from the name look-up; refuse them
    // rather than call through an empty entry.
    if (id < 0 || id >= g_BuiltinVariableCount) return false;
    const BuiltinVariable &entry = g_BuiltinVariables[id];
    double position;
    // When the direct read refuses for want of an instance, control falls through to the getter,
    // which has the final say.
    if (entry.direct != BUILTIN_DIRECT_NONE && Variable_GetDirect(inst, entry.direct, &position)) {
      BuiltinSetReal(out, position);
      return true;
    }
    return entry.getter(inst, index, out);
  }
  // Ids from 10000 up all take this way; those below 100000 are not told apart here.
  CVariableList *list = CInstanceBase::GetVariableList(inst);
  if (list == nullptr) {
    // An instance that keeps its variables in slots has no store to read:
    // the read fails as a missing variable does with the option set.
    *out = MakeReal(0.0);
    return false;
  }
  return list->GetValue(id, index, out);
}

bool Variable_SetValue(CInstance *inst, int id, int index, const ScriptValue *value) {
  if (id < VARIABLE_BUILTIN_LIMIT) {
    if (id < 0 || id >= g_BuiltinVariableCount) return false;
    const BuiltinVariable &entry = g_BuiltinVariables[id];
    if (!entry.canSet) return false;
    // The payload is taken as a real without a look at the kind, so a value meant for x or y must
    // already hold a real.
    if (entry.direct != BUILTIN_DIRECT_NONE && Variable_SetDirect(inst, entry.direct, value->real)) return true;
    return entry.setter(inst, index, value);
  }
  CVariableList *list = CInstanceBase::GetVariableList(inst);
  // Without a store the value is dropped and the call still answers true, where a read of the same
  // id answers false.
  if (list != nullptr) list->SetValue(id, index, value);
  return true;
}

// --- by target ---------------------------------------------------------------------------

namespace {

// The instance must not be null; the walks over the pending lists test for that before they call
// this.
bool IsLiveCandidate(const CInstance *inst) {
  const CInstanceBase *base = InstanceBase_Of(inst);
  return !base->IsMarked() && !base->IsDeactivated();
}

// The first live instance of the current room's active list.
CInstance *FirstActiveLive() {
  CInstance *found = nullptr;
  if (g_VariableStoreHooks.forEachActive != nullptr) {
    g_VariableStoreHooks.forEachActive(
        [](CInstance *inst, void *context) {
          // True asks the walk to go on and false ends it, here as soon as one live instance is
          // stored through the context pointer.
          if (!IsLiveCandidate(inst)) return true;
          *static_cast<CInstance **>(context) = inst;
          return false;
        },
        &found);
  }
  return found;
}

// The first live instance for an object index: its instances and those of its
// descendants, then the instances that changed to it this step, then those
// whose activation changed this step.
CInstance *FirstLiveOfObject(int objectIndex) {
  struct Search {
    CInstance *found;
  } search{nullptr};
  if (g_VariableStoreHooks.forEachOfObject != nullptr) {
    g_VariableStoreHooks.forEachOfObject(
        objectIndex,
        [](CInstance *inst, void *context) {
          if (!IsLiveCandidate(inst)) return true;
          static_cast<Search *>(context)->found = inst;
          return false;
        },
        &search);
  }
  // The pending lists are searched only when the object's own instances gave nothing, so an
  // instance already in place wins over one that is changing.
  if (search.found != nullptr) return search.found;
  for (const List<CInstance> *list :
       {g_VariableStoreHooks.objectChangePending, g_VariableStoreHooks.activationPending}) {
    if (list == nullptr) continue;
    for (int i = 0; i < list->GetCount(); ++i) {
      CInstance *inst = list->Get(i);
      // These lists are matched on the exact object index: an instance of a descendant object
      // found here does not count.
      if (inst != nullptr && InstanceBase_Of(inst)->GetObjectIndex() == objectIndex && IsLiveCandidate(inst))
        return inst;
    }
  }
  return nullptr;
}

// Refuses marked instances but not deactivated ones, so a read by id reaches an instance that a
// read by object index would pass over.
CInstance *LiveById(int instanceId) {
  CInstance *inst = Variable_FindInstance(instanceId);
  return (inst != nullptr && !InstanceBase_Of(inst)->IsMarked()) ? inst : nullptr;
}

// Calls write on every instance a write by target reaches; returns how many.
template <typename Write> int ForEachWriteTarget(int target, Write &write) {
  struct Walk {
    Write *write;
    int count;
  } walk{&write, 0};
  // Captures nothing, so that it can be passed as a plain function; the writer and the count
  // travel in the context. It answers true each time, because a write must reach all the instances
  // and not just the first.
  auto visit = [](CInstance *inst, void *context) {
    if (IsLiveCandidate(inst)) {
      Walk *w = static_cast<Walk *>(context);
      (*w->write)(inst);
      ++w->count;
    }
    return true;
  };
  // Callers turn away negative targets other than TARGET_ALL beforehand; here one would be taken
  // for an object index.
  if (target == TARGET_ALL) {
    if (g_VariableStoreHooks.forEachActive != nullptr) g_VariableStoreHooks.forEachActive(visit, &walk);
  } else if (target >= VARIABLE_USER_BASE) {
    // By id a deactivated instance is written too; only marked ones are not.
    CInstance *inst = LiveById(target);
    if (inst != nullptr) {
      write(inst);
      ++walk.count;
    }
  } else {
    // Instances of the object come first, then those changing to it. One that appears in both
    // walks is written and counted twice.
    if (g_VariableStoreHooks.forEachOfObject != nullptr) g_VariableStoreHooks.forEachOfObject(target, visit, &walk);
    const List<CInstance> *changed = g_VariableStoreHooks.objectChangePending;
    for (int i = 0; changed != nullptr && i < changed->GetCount(); ++i) {
      CInstance *inst = changed->Get(i);
      if (inst != nullptr && InstanceBase_Of(inst)->GetObjectIndex() == target) visit(inst, &walk);
    }
  }
  return walk.count;
}

// TARGET_ALL is itself negative, so it is tested before the other negative targets are refused.
CInstance *ReadTarget(int target) {
  if (target == TARGET_ALL) return FirstActiveLive();
  if (target < 0) return nullptr;
  if (target >= VARIABLE_USER_BASE) return LiveById(target);
  return FirstLiveOfObject(target);
}

} // namespace

bool Variable_GetValueOnInstanceId(int instanceId, int id, int index, ScriptValue *out) {
  CInstance *inst = LiveById(instanceId);
  if (inst == nullptr) {
    // The flag lets a caller tell a target without a live instance from a read that failed on the
    // instance, since both answer false.
    VariableNotFound = true;
    return false;
  }
  return Variable_GetValue(inst, id, index, out);
}

bool Variable_GetValueOnObject(int objectIndex, int id, int index, ScriptValue *out) {
  CInstance *inst = FirstLiveOfObject(objectIndex);
  if (inst == nullptr) {
    VariableNotFound = true;
    return false;
  }
  return Variable_GetValue(inst, id, index, out);
}

bool Variable_GetValueOnTarget(int target, int id, int index, ScriptValue *out) {
  ClearVariableErrors(VARERR_NOT_FOUND);
  // The number alone decides the meaning: 100003 is an instance id and 7 an object index, while a
  // negative number other than TARGET_ALL finds nothing.
  if (target >= VARIABLE_USER_BASE) return Variable_GetValueOnInstanceId(target, id, index, out);
  if (target >= 0) return Variable_GetValueOnObject(target, id, index, out);
  CInstance *inst = target == TARGET_ALL ? FirstActiveLive() : nullptr;
  if (inst == nullptr) {
    VariableNotFound = true;
    return false;
  }
  return Variable_GetValue(inst, id, index, out);
}

bool Variable_SetValueOnTarget(int target, int id, int index, const ScriptValue *value) {
  if (target < 0 && target != TARGET_ALL) return false;
  bool result = false;
  // Each write replaces the result, so the answer is that of the last instance written, even if an
  // earlier one was refused.
  auto write = [&](CInstance *inst) { result = Variable_SetValue(inst, id, index, value); };
  // No live instance raises an error and leaves the result false; the negative targets refused
  // above give false without a message.
  if (ForEachWriteTarget(target, write) == 0) {
    Variable_Error("Unable to find any instance for object index '%d'", target);
  }
  return result;
}

namespace {

// The result tells only that there was an instance. Without slots, or with a slot out of range,
// out stays as it was and the answer is still true, so the caller must have filled it beforehand.
bool ReadSlot(CInstance *inst, int slot, int index, ScriptValue *out) {
  ScriptValue *slots = InstanceBase_Of(inst)->GetVariableSlots();
  if (slots == nullptr || slot < 0 || slot >= g_InstanceSlotCount) return true;
  GetArrayElement(*out, slots[slot], index);
  return true;
}

} // namespace

// The slot reads report a missing instance by false alone and do not touch VariableNotFound.
bool Variable_GetSlotOnInstanceId(int instanceId, int slot, int index, ScriptValue *out) {
  CInstance *inst = LiveById(instanceId);
  return inst != nullptr && ReadSlot(inst, slot, index, out);
}

bool Variable_GetSlotOnObject(int objectIndex, int slot, int index, ScriptValue *out) {
  CInstance *inst = FirstLiveOfObject(objectIndex);
  return inst != nullptr && ReadSlot(inst, slot, index, out);
}

bool Variable_GetSlotOnTarget(int target, int slot, int index, ScriptValue *out) {
  CInstance *inst = ReadTarget(target);
  return inst != nullptr && ReadSlot(inst, slot, index, out);
}

bool Variable_SetSlotOnTarget(int target, int slot, int index, const ScriptValue *value) {
  if (target < 0 && target != TARGET_ALL) return false;
  // The slot range is tested for each instance, and one without a slot array is passed over.
  // Reaching no instance at all raises no error here, unlike Variable_SetValueOnTarget.
  auto write = [&](CInstance *inst) {
    ScriptValue *slots = InstanceBase_Of(inst)->GetVariableSlots();
    if (slots != nullptr && slot >= 0 && slot < g_InstanceSlotCount)
      SetArrayElement(slots[slot], Mutable(value), index);
  };
  ForEachWriteTarget(target, write);
  return true;
}

// --- globals ---------------------------------------------------------------------------

namespace {

constexpr int kInitialDeclaredFlags = 10000;
constexpr int kDeclaredFlagStep = 1000;

CVariableList *g_GlobalList = nullptr;

} // namespace

cARRAY_STRUCTURE<uint8_t> g_GlobalDeclaredFlags;

// Starts the globals afresh: the old list goes with its values, and the flags are set to 0 one by
// one so that no earlier declaration remains.
void Variable_InitGlobals() {
  delete g_GlobalList;
  g_GlobalList = new CVariableList();
  g_GlobalDeclaredFlags.SetLength(kInitialDeclaredFlags);
  for (int i = 0; i < kInitialDeclaredFlags; ++i) g_GlobalDeclaredFlags.Set(i, 0);
}

CVariableList *Variable_GlobalList() { return g_GlobalList; }
int Variable_DeclaredFlagCount() { return g_GlobalDeclaredFlags.GetLength(); }
void Variable_SetDeclaredFlagCount(int count) { g_GlobalDeclaredFlags.SetLength(count); }
void Variable_SetDeclaredFlag(int flag, bool declared) { g_GlobalDeclaredFlags.Set(flag, declared ? 1 : 0); }

void Variable_DeclareGlobal(int id) {
  // Flags count from the first user id, so 100000 has flag 0, and smaller ids are ignored. For id
  // 112000 the flag is 12000, and an array of 10000 grows in three steps to 13000 before the flag
  // is set.
  int flag = id - VARIABLE_USER_BASE;
  if (flag < 0) return;
  while (flag >= g_GlobalDeclaredFlags.GetLength())
    g_GlobalDeclaredFlags.SetLength(g_GlobalDeclaredFlags.GetLength() + kDeclaredFlagStep);
  g_GlobalDeclaredFlags.Set(flag, 1);
  if (g_GlobalList == nullptr) g_GlobalList = new CVariableList();
  g_GlobalList->Declare(id);
}

bool Variable_GetGlobal(int id, int index, ScriptValue *out) {
  // The list is made on first use, so globals work before Variable_InitGlobals has run. Reading an
  // unknown global neither creates it nor sets its declared flag.
  if (g_GlobalList == nullptr) g_GlobalList = new CVariableList();
  return g_GlobalList->GetValue(id, index, out);
}

void Variable_SetGlobal(int id, int index, const ScriptValue *value) {
  if (g_GlobalList == nullptr) g_GlobalList = new CVariableList();
  // This creates a missing global but leaves its declared flag alone; Variable_DeclareGlobal is
  // what sets both.
  g_GlobalList->SetValue(id, index, value);
}

void Variable_FreeGlobals() {
  delete g_GlobalList;
  // A null pointer makes later calls build a new list instead of using the deleted one.
  g_GlobalList = nullptr;
  // With no flags left, a later declaration grows the array from zero, so flag 0 takes one step to
  // 1000.
  g_GlobalDeclaredFlags.SetLength(0);
}
