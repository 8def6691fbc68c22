// Script variables: the store keyed by variable id (CVariableList), access on
// one instance, by target number and in the global scope, and the debug print
// of variables and values.
#pragma once

#include "Files/Variable/ScriptValue.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Platform/List.h"
#include "Platform/cARRAY.h"

#include <cstdarg>
#include <cstdint>

class CInstance;
struct tagIConsole;

// One variable of a store.
struct VarNode {
  VarNode *bucketNext; // next node of the same bucket chain
  VarNode *listNext;   // next node of the all-nodes list (or of the spare list)
  ScriptValue value;   // owned by the node
  int id;              // never negative
};

constexpr int VARIABLE_BUCKETS = 64;

// A store only holds what has been written or declared; there is no removal
// of a single variable. Nodes come from one process-wide spare list shared by
// all stores, so clearing and refilling a store allocates nothing.
class CVariableList {
public:
  CVariableList();
  virtual ~CVariableList();
  CVariableList(const CVariableList &) = delete;
  CVariableList &operator=(const CVariableList &) = delete;

  int GetCount() const { return m_count; }
  void Clear();
  void Insert(VarNode *node);
  bool Contains(int id) const { return Find(id) != nullptr; }
  void Declare(int id);
  void SetValue(int id, int index, const ScriptValue *value);
  bool GetValue(int id, int index, ScriptValue *out);
  void CopyFrom(const CVariableList *other);

  // Inline: the bytecode machine reaches locals through it on every access.
  VarNode *Find(int id) const {
    for (VarNode *node = m_buckets[id & (VARIABLE_BUCKETS - 1)]; node != nullptr; node = node->bucketNext) {
      if (node->id == id) return node;
    }
    return nullptr;
  }
  // Nodes ever taken from the heap, and those waiting on the spare list.
  static int NodesAllocated();
  static int NodesSpare();

  VarNode *m_buckets[VARIABLE_BUCKETS];
  VarNode *m_head; // all nodes, newest first
  int m_count;
  // A number no other store and no other state of this one ever had: taken
  // anew on construction, every insertion and every clear, so a node found
  // earlier is still this store's node while the number is unchanged.
  uint64_t m_serial;
};

// Walks buckets 0 to 63, each chain from its head. An iterator over no bucket
// array is the end iterator.
struct CVariableListIterator {
  VarNode *node;
  VarNode *const *bucket;
  VarNode *const *bucketEnd;
};
void CVariableList_IteratorInit(CVariableListIterator *it, VarNode *const *buckets);
CVariableListIterator CVariableList_IteratorBegin(const CVariableList *list);
CVariableListIterator CVariableList_IteratorEnd(const CVariableList *list);
bool CVariableList_IteratorNotEqual(const CVariableListIterator &a, const CVariableListIterator &b);
VarNode *CVariableList_IteratorNode(const CVariableListIterator &it);
void CVariableList_IteratorNext(CVariableListIterator *it);

void WriteValueText(tagIConsole *console, const ScriptValue *value);

// Set when a read by target found no live instance; cleared before each read.
extern bool VariableNotFound;
// The error flags a variable access may leave, as a mask: VariableNotFound
// and the array index error (ArrayIndexError.set).
enum : uint8_t { VARERR_NOT_FOUND = 1, VARERR_INDEX = 2, VARERR_BOTH = VARERR_NOT_FOUND | VARERR_INDEX };
// Clears the flags of the mask, as each access does before it runs.
inline void ClearVariableErrors(unsigned flags = VARERR_BOTH) {
  if (flags & VARERR_NOT_FOUND) VariableNotFound = false;
  if (flags & VARERR_INDEX) ArrayIndexError.set = false;
}
// What the variable stores need of the game above: the instances the reads
// and writes by target (and with blocks) walk and find by id, filled by the
// game loop (while they are missing no instance is found), and the game
// option that makes a read of a missing variable fail, filled by the loader
// (null: the option is clear).
using InstanceVisitor = bool (*)(CInstance *instance, void *context); // false stops the walk
struct VariableStoreHooks {
  // Every instance of the current room's active list, in depth order.
  void (*forEachActive)(InstanceVisitor visit, void *context);
  // Every instance of the object and of its descendants, in list order;
  // false when no object has that index.
  bool (*forEachOfObject)(int objectIndex, InstanceVisitor visit, void *context);
  // The instance of the id in the instance map; null for a negative id or an
  // id not in the map. Marked instances are still found.
  CInstance *(*find)(int id);
  // The instances whose change of object (already carrying the new object
  // index) and whose change of activation wait for the end of the current
  // pass. The lists themselves, so that a with block reads them in place.
  const List<CInstance> *objectChangePending;
  const List<CInstance> *activationPending;
  bool (*uninitialisedReadsFail)();
  // The run-time error of a value or a store (an argument of the wrong kind,
  // an index into a non-array, no instance of an object): the script
  // engine's report, which stands above the values and stores.
  void (*raiseError)(const char *format, va_list args);
};
extern VariableStoreHooks g_VariableStoreHooks;
// Raises a run-time error through the callback table (nothing when it is not filled).
void Variable_Error(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The instance of the id through the callback table; null while it is missing.
inline CInstance *Variable_FindInstance(int id) {
  return g_VariableStoreHooks.find != nullptr ? g_VariableStoreHooks.find(id) : nullptr;
}

// --- one instance ------------------------------------------------------------
bool Variable_GetValue(CInstance *inst, int id, int index, ScriptValue *out);
bool Variable_SetValue(CInstance *inst, int id, int index, const ScriptValue *value);
// A built-in the access calls read and write themselves (x, y): what
// Variable_GetValue and Variable_SetValue do for it without an index, the
// value a real; false (nothing done) for any other id, or without an instance.
bool Variable_GetBuiltinReal(CInstance *inst, int id, double *out);
bool Variable_SetBuiltinReal(CInstance *inst, int id, double value);
bool Variable_GetDirect(CInstance *inst, BuiltinVariableDirect direct, double *out);
bool Variable_SetDirect(CInstance *inst, BuiltinVariableDirect direct, double value);

// The instance designators of the language, as a target or an instance
// value holds them: self, other, all, no instance, the global scope.
constexpr int32_t TARGET_SELF = -1;
constexpr int32_t TARGET_OTHER = -2;
constexpr int32_t TARGET_ALL = -3;
constexpr int32_t TARGET_NOONE = -4;
constexpr int32_t TARGET_GLOBAL = -5;

// --- by target: -3 all, 0..99999 an object index, 100000 and up an instance id
bool Variable_GetValueOnTarget(int target, int id, int index, ScriptValue *out);
bool Variable_SetValueOnTarget(int target, int id, int index, const ScriptValue *value);
bool Variable_GetValueOnObject(int objectIndex, int id, int index, ScriptValue *out);
bool Variable_GetValueOnInstanceId(int instanceId, int id, int index, ScriptValue *out);
// The compiled game's instance slots.
bool Variable_GetSlotOnTarget(int target, int slot, int index, ScriptValue *out);
bool Variable_SetSlotOnTarget(int target, int slot, int index, const ScriptValue *value);
bool Variable_GetSlotOnObject(int objectIndex, int slot, int index, ScriptValue *out);
bool Variable_GetSlotOnInstanceId(int instanceId, int slot, int index, ScriptValue *out);

// --- globals -------------------------------------------------------------------
void Variable_InitGlobals();
void Variable_DeclareGlobal(int id);
// The globalvar declarations, indexed by id - 100000; inline, as both engines
// ask it on nearly every unqualified variable.
extern cARRAY_STRUCTURE<uint8_t> g_GlobalDeclaredFlags;
inline bool Variable_IsGlobalDeclared(int id) { return g_GlobalDeclaredFlags.Get(id - VARIABLE_USER_BASE) != 0; }
bool Variable_GetGlobal(int id, int index, ScriptValue *out);
void Variable_SetGlobal(int id, int index, const ScriptValue *value);
CVariableList *Variable_GlobalList();
int Variable_DeclaredFlagCount();
// The flag array as a saved game restores it (flag i is id 100000 + i).
void Variable_SetDeclaredFlagCount(int count);
void Variable_SetDeclaredFlag(int flag, bool declared);
void Variable_FreeGlobals();
