// Internals shared by the bytecode machine's source files (VM_Exec,
// VM_Variables, VM_With, VM_Calls, VM_FusedRuns): the state and types they
// share, what each defines for the others, and the hot helpers that the
// fetch loop and the fused runs inline: defined here, so that they stay
// inlined wherever they are called.
#pragma once

#include "Files/Code/VM_Exec.h"

#include "Platform/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_ExecInline.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Fuse.h"
#include "Files/Code/VM_Local.h"
#include "Files/Code/Code_EventState.h"
#include "Files/Variable/Variable.h"
#include "Platform/List.h"
#include "Platform/MemoryManager.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// --- state and types the files share ------------------------------------------
struct VarRef {
  int32_t id;
  int32_t designator;
  int32_t index;
};

// An object's instances as a with statement visits them, each once, in the
// order found. A few fit in place, so the common small set takes no block
// of the heap; past those the with-set holds them all.
constexpr int kWithInPlace = 8;

struct ObjectInstances {
  CInstance *items[kWithInPlace];
  int count; // in items; -1 once they moved to the with-set
};

struct OperandSizes {
  int8_t bytes[16];
  constexpr OperandSizes() : bytes() {
#define VM_OPERAND_ENTRY(code, name, suffix, item, operand) bytes[code] = operand;
    VM_TYPE_TABLE(VM_OPERAND_ENTRY)
#undef VM_OPERAND_ENTRY
  }
};

constexpr OperandSizes s_operandSizes;

const int8_t *const kOperandSize = s_operandSizes.bytes;

// "push.v B ; push.e K (or push.i K) ; add.i.v (or sub.i.v) ; pop.v.v B"
// where B is a built-in variable of self other than an argument (x += 1 in
// a with block): the read, the operator and the store made at once, through
// the same reads and writes of the variable as Push and Pop make, without
// the trips through the handlers. pc is the one after the push.v. Gives:
// -1 (nothing done: the handler reads), the pc after the push.v when the
// value read is no real (it is pushed, as Push pushes it, and the plain
// instructions go on), or -2 after the store, with ctx->pc after the pop.
constexpr int32_t kBuiltinStepStored = -2;

union FuseReg {
  double d;
  int32_t i;
  uint64_t u;
};

// The variables of a chain: the cached nodes of a run of locals, or the
// values the direct reads found.
struct CachedVars {
  const VMFuseCache *cache;
  const ScriptValue &operator()(int v) const { return cache->nodes[v]->value; }
};

struct FoundVars {
  const ScriptValue *const *source;
  const ScriptValue &operator()(int v) const { return *source[v]; }
};

// A chain's exit and the stack after it, given back in registers so that
// the fetch loop's sp never has its address taken.
struct ChainEnd {
  int exit;
  uint8_t *sp;
};

// What RunMicros gives when every micro-operation went through.
constexpr int kMicrosDone = -1;

// Where a loop left off: the run to go on with and the pc (the stack is as
// it was: the body stores its value). Given back in registers, so that the
// fetch loop keeps its pc and sp in its own.
constexpr uint64_t kNoSerial = ~uint64_t(0); // no list has it, no cache keeps it

struct SpinEnd {
  const VMFuseRun *run;
  int32_t pc;
  // What the loop left on the stack past what it found there, in bytes
  // (only a built-in's body leaves anything, and only when it stops half
  // way).
  int16_t pushed;
  uint8_t after; // SPIN_*
};

// What the run loop sees to after a loop: nothing (a body of runs alone), the
// locals' serial (a built-in ran code outside the machine), or that too and
// its code and table, which a built-in changed along with the code's
// position or the loop's way (it goes on with the plain instructions).
enum : uint8_t { SPIN_RUNS_ONLY, SPIN_CALLED, SPIN_RELOAD };
static_assert(sizeof(SpinEnd) <= 16, "given back in two registers");

// What a call made: no frame (an error, a script without code), a frame
// after code outside the machine ran (the look-up, the trace, the
// profiler, the verification), or a frame with nothing outside run, so that
// whatever the caller knew still holds: of the caller's own code, or of
// another whose run table the call cached from an earlier one.
// CALL_LEAF: no frame either, the callee's value worked out from its
// arguments and left where its return leaves it (see LeafValue).
// CALL_QUIET_PASSED_0 and _1: CALL_QUIET_SAME_CODE with the callee's guard
// (see VMFusedCode::guard) worked out on the arguments already, gone the way
// that does not return: its exit 0 or 1, where the callee goes on.
enum CallOutcome {
  CALL_NO_FRAME,
  CALL_FRAMED,
  CALL_QUIET_SAME_CODE,
  CALL_QUIET_OTHER_CODE,
  CALL_LEAF,
  CALL_QUIET_PASSED_0,
  CALL_QUIET_PASSED_1,
};

// The cache of the look-up's answers for script calls, one entry per index
// modulo the size: an entry holds while the hook that gave it is installed and
// the table's generation has not moved. With it, the run table the unit's
// buffer had at an earlier call: a call that finds the buffer's table is that
// one goes on into its first run from the table cached here, without waiting
// for the unit, its buffer and its fused form to be read one after the other.
struct ScriptCacheEntry {
  bool (*hook)(int scriptIndex, VMScriptInfo *info);
  uint64_t generation; // 0 for none
  CCode *unit;
  int32_t index;
  const VMFuseRun *const *runs; // null for none
};

constexpr unsigned SCRIPT_CACHE_SIZE = 64;

// The call of a script whose code is one chain of its arguments (the fused
// form's leaf) as the frame, the chain's run and the return would leave the
// stack: the pushed arguments replaced by the value. Null, nothing touched,
// when any of them could take another way: an argument that is not a real
// (a string or an array the return frees, a value the chain cannot work
// with), one read past those given, no self, an operator's error; the call
// is then made as always.
// The arguments were all found reals: each reads as one with no kind to test.
struct LeafArguments {
  const uint8_t *sp;
  const uint8_t *slots;
  ScriptValue operator()(int v) const { return MakeReal(Load<double>(sp + 16 * slots[v])); }
};

// --- defined in VM_Exec.cpp -----------------------------------------------------------
uint8_t *GrowStack(VMExecContext *ctx, uint8_t *sp, int64_t need);

// --- defined in VM_Variables.cpp ------------------------------------------------------
extern CVariableList **g_VMLocalsPool;
extern int g_VMLocalsIndex;
extern int g_VMLocalsCapacity;
const char *ObjectName(int index);
const char *VariableName(int id);
void IndexErrorFields(int *row, int *column, int *rowCount, int *rowLength);
void ReportStoreFailure(VMExecContext *ctx, const VarRef &ref);
uint8_t *PopStoreValue(int type, uint8_t *sp, ScriptValue *value);
__attribute__((noinline, cold)) void GrowPool();
int32_t AppendInPlace(VMExecContext *ctx, const uint8_t *code, int32_t pc, int32_t length, uint32_t ref,
                      uint32_t word);
int32_t StepBuiltin(VMExecContext *ctx, int id, int designator, int32_t constant, bool add, int32_t popPc,
                    int32_t pushedPc, uint8_t **stack);

// --- defined in VM_With.cpp -----------------------------------------------------------
extern List<CInstance> *g_VMWithSet;
CInstance **CollectAll(int *count);
bool CollectObject(int objectIndex, ObjectInstances *found);
CInstance **InstancesToArray(const ObjectInstances &found, int count, CInstance **last);

// --- defined in VM_Calls.cpp ----------------------------------------------------------
__attribute__((noinline, cold)) void CloseCalleeWiths(VMExecContext *ctx, uint8_t *callerWith);
int32_t CallTextReader(VMExecContext *ctx, const uint8_t *code, int32_t pc, int32_t length, uint32_t ref,
                       uint32_t word, uint8_t **stack);
extern ScriptCacheEntry g_VMScriptCache[SCRIPT_CACHE_SIZE];
const char *CachedName(const ScriptCacheEntry *entry);
__attribute__((noinline, cold)) uint8_t *SkipCodelessCall(uint8_t *sp, int count);
__attribute__((noinline, cold)) bool CalleeAccepted(VMExecContext *ctx, const char *scriptName, CCode *unit,
                                                    VMBuffer *buffer);
__attribute__((noinline, cold)) bool AskScriptForCall(VMExecContext *ctx, int scriptIndex);

// --- defined in VM_FusedRuns.cpp ------------------------------------------------------
bool FillCache(VMExecContext *ctx, const VMFuseRun &run, VMFuseCache *cache);
__attribute__((noinline)) VarNode *AddLocal(VMExecContext *ctx, VMFuseCache *cache, uint32_t ref, ScriptValue &value);
__attribute__((noinline)) bool FindOuterArrays(VMExecContext *ctx, const VMFuseRun &run, VMFuseCache *cache);
__attribute__((noinline, optimize("no-crossjumping", "no-tree-tail-merge"))) int RunMicros(
    const VMFuseRun &run, FuseReg *r, VarNode *const *arrays, ScriptValue **vars, VMExecContext *ctx,
    VMFuseCache *cache);
__attribute__((noinline)) int32_t ResumeBlock(VMExecContext *ctx, const VMFuseRun &run, int code);
__attribute__((noinline)) SpinEnd SpinLoop(VMExecContext *ctx, const VMFuseRun &step, uint64_t serial, uint8_t *sp);

// --- the inlined helpers -----------------------------------------------------------
namespace {

// Every list at and above g_VMLocalsIndex exists and is empty (the pool creates
// them as it grows and a list given back is cleared), so taking one is an
// index bump.
inline void ReleaseLocals() {
  if (g_VMLocalsIndex > 0) {
    CVariableList *list = g_VMLocalsPool[--g_VMLocalsIndex];
    if (list->GetCount() > 0) list->Clear();
  }
}

// True when the profiler's mark ran.
inline bool ProfilerPush(int kind, int id) {
  if (__builtin_expect(!ProfilerActive || g_ProfileMarkHooks.push == nullptr, 1)) return false;
  g_ProfileMarkHooks.push(kind, id);
  return true;
}

inline void ProfilerPop() { Profile_Pop(); }

inline uint8_t *EnsureStack(VMExecContext *ctx, uint8_t *sp, int64_t need) {
  need += 1024;
  if (sp - ctx->stackBase >= need) return sp;
  return GrowStack(ctx, sp, need);
}

// --- with records ----------------------------------------------------------------------
inline uint8_t *FromDistance(VMExecContext *ctx, int64_t distance) {
  return distance == 0 ? nullptr : ctx->stackTop - distance;
}

inline int64_t ToDistance(VMExecContext *ctx, uint8_t *p) { return p == nullptr ? 0 : ctx->stackTop - p; }

// Closes with records until the innermost is `keep` (frames leave theirs open
// on exit and on errors); false when none was open. `outermost`, when given,
// gets the last record closed: the one that found the self and other in
// place before them.
inline bool UnwindWiths(VMExecContext *ctx, uint8_t *keep, VMWithRecord *outermost = nullptr) {
  bool closed = false;
  while (ctx->withTop != nullptr && ctx->withTop != keep) {
    VMWithRecord record = Load<VMWithRecord>(ctx->withTop);
    MemoryManager_Free(record.array);
    record.array = nullptr;
    Store(ctx->withTop, record);
    if (outermost != nullptr) *outermost = record;
    closed = true;
    ctx->withTop = FromDistance(ctx, record.outerDistance);
  }
  return closed;
}

// Gives the caller its argument slots back. Only strings and arrays hold
// anything to give back (a plain real's kind word is 0, so one look at the
// kinds together finds the fast path); the saved values overwrite the rest
// whole. Slots past the callee's in-use mark hold real 0, and so did the
// caller's past its saved ones.
inline void RestoreArguments(const VMCallFrame *frame) {
  const int used = g_ArgumentSlotsInUse;
  const int saved = frame->savedSlots;
  uint32_t kinds = 0;
  for (int i = 0; i < used; ++i) kinds |= g_ArgumentValues[i].kind;
  if (__builtin_expect((kinds & KIND_MASK) != 0, 0)) {
    for (int i = 0; i < used; ++i) {
      ScriptValue &argument = g_ArgumentValues[i];
      const int kind = KindOf(argument);
      if (kind == KIND_STRING || kind == KIND_ARRAY) FreeValue(argument);
    }
  }
  // Slot by slot: a call gives back a few, fewer instructions than the
  // library's fill and copy that the compiler would make of the loops.
  for (int i = 0; i < saved; ++i) {
    g_ArgumentValues[i] = frame->savedArguments[i];
    asm volatile("" : "+r"(i));
  }
  for (ScriptValue *slot = g_ArgumentValues + saved, *end = g_ArgumentValues + used; slot < end; ++slot) {
    StoreItemWhole(reinterpret_cast<uint8_t *>(slot), 0, KIND_REAL);
    asm volatile("" : "+r"(slot));
  }
}

// Restores the caller from the frame at the frame position; returns the
// caller's stack position. `sameCode` tells whether the code fields stayed,
// `returnRun` the frame's run to go on with.
__attribute__((always_inline)) inline uint8_t *ReturnToCallerTelling(VMExecContext *ctx, bool &sameCode,
                                                                     const VMFuseRun *&returnRun) {
  VMCallFrame *frame = reinterpret_cast<VMCallFrame *>(ctx->framePos);
  returnRun = frame->returnRun;
  --ctx->callDepth;
  ProfilerPop();
  // A frame whose with statements all finished left nothing to close, and
  // its self and other are the caller's again: a call does not change them,
  // and only with statements do, each putting back what it found.
  uint8_t *callerWith = frame->callerWith;
  if (__builtin_expect(ctx->withTop != callerWith, 0)) CloseCalleeWiths(ctx, callerWith);
  ctx->pc = frame->pc;
  // A call of the code that was running left the code fields as they were.
  // The callee's buffer stays alive while the run lasts even if its unit was
  // given another one, and what it holds never changes.
  sameCode = frame->sameCode;
  if (__builtin_expect(!sameCode, 0)) {
    VMBuffer *code = frame->code;
    ctx->code = code;
    ctx->lines = frame->lines;
    ctx->source = frame->source;
    ctx->codeName = frame->codeName;
    ctx->codeBytes = code->GetData();
    ctx->codeLength = code->GetSize();
  }
  // The callee's list is the pool's top one (runs and frames take and give
  // back in turn, and nothing else sets a run's list).
  CVariableList *const calleeLocals = ctx->locals;
  if (calleeLocals->GetCount() > 0) calleeLocals->Clear();
  --g_VMLocalsIndex;
  ctx->locals = frame->locals;
  g_ArgumentCount = frame->argCount;
  if (__builtin_expect(g_ArgumentSlotsInUse == 1 && frame->savedSlots == 1, 1)) {
    // The common one-argument call, without the loops. A plain real (its
    // whole kind word 0) is the usual argument and holds nothing.
    ScriptValue &argument = g_ArgumentValues[0];
    if (__builtin_expect(KindWordOf(argument) != KIND_REAL, 0)) {
      const int kind = KindOf(argument);
      if (kind == KIND_STRING || kind == KIND_ARRAY) FreeValue(argument);
    }
    argument = frame->savedArguments[0];
  } else {
    RestoreArguments(frame);
  }
  g_ArgumentSlotsInUse = frame->slotsInUse;
  uint8_t *sp = frame->callerSp;
  ctx->framePos = ctx->stackTop - frame->frameDistance;
  return sp;
}

inline uint8_t *ReturnToCaller(VMExecContext *ctx) {
  bool sameCode;
  const VMFuseRun *returnRun;
  return ReturnToCallerTelling(ctx, sameCode, returnRun);
}

// Decodes a reference word, popping the index and the designator it does not
// carry (index on top, designator beneath).
inline uint8_t *DecodeRef(uint32_t ref, uint32_t word, uint8_t *sp, VarRef *out) {
  out->index = ARRAY_NO_INDEX;
  if ((ref & VMREF_NO_INDEX) == 0) {
    out->index = Load<int32_t>(sp);
    sp += 4;
  }
  if (ref & VMREF_DESIGNATOR_IN_WORD) {
    out->designator = VM_Operand16(word);
  } else {
    out->designator = Load<int32_t>(sp);
    sp += 4;
  }
  if (ref & VMREF_INSTANCE_ID) out->designator += VMREF_INSTANCE_BASE;
  out->id = static_cast<int32_t>(ref & VMREF_ID_MASK);
  return sp;
}

// The store that an indexed access of a user variable of self or of the
// globals reaches (TARGET_UNQUALIFIED, TARGET_GLOBAL, TARGET_SELF), as
// IndexedNode finds it.
inline CVariableList *SelfOrGlobalList(VMExecContext *ctx, int designator, int id) {
  switch (designator) {
  case TARGET_UNQUALIFIED:
    if (Variable_IsGlobalDeclared(id)) return Variable_GlobalList();
    return ctx->self != nullptr && id >= VARIABLE_BUILTIN_LIMIT ? InstanceBase_Of(ctx->self)->GetVariableList()
                                                                : nullptr;
  case TARGET_GLOBAL: return Variable_GlobalList();
  case TARGET_SELF:
    return ctx->self != nullptr && id >= VARIABLE_BUILTIN_LIMIT ? InstanceBase_Of(ctx->self)->GetVariableList()
                                                                : nullptr;
  default: return nullptr;
  }
}

// The user variable of a store (locals, globals, self's or other's) that an
// indexed access of the reference reaches, found as ReadVariable and the pop
// find it; null when the access goes elsewhere or the variable does not exist.
inline VarNode *IndexedNode(VMExecContext *ctx, const VarRef &ref) {
  CVariableList *list = nullptr;
  switch (ref.designator) {
  case TARGET_LOCAL_OR_SELF:
    if (ctx->locals != nullptr) {
      if (VarNode *node = ctx->locals->Find(ref.id)) return node;
    }
    if (ctx->self != nullptr && ref.id >= VARIABLE_BUILTIN_LIMIT)
      list = InstanceBase_Of(ctx->self)->GetVariableList();
    break;
  case TARGET_LOCAL: list = ctx->locals; break;
  case TARGET_UNQUALIFIED:
  case TARGET_GLOBAL:
  case TARGET_SELF: list = SelfOrGlobalList(ctx, ref.designator, ref.id); break;
  case TARGET_OTHER:
    if (ctx->other != nullptr && ref.id >= VARIABLE_BUILTIN_LIMIT)
      list = InstanceBase_Of(ctx->other)->GetVariableList();
    break;
  default: break;
  }
  return list != nullptr ? list->Find(ref.id) : nullptr;
}

inline bool ReadVariable(VMExecContext *ctx, const VarRef &ref, ScriptValue *slot) {
  switch (ref.designator) {
  case TARGET_LOCAL_OR_SELF:
    if (ctx->locals != nullptr && ctx->locals->Contains(ref.id))
      return ctx->locals->GetValue(ref.id, ref.index, slot);
    return ctx->self != nullptr && Variable_GetValue(ctx->self, ref.id, ref.index, slot);
  case TARGET_LOCAL: return ctx->locals != nullptr && ctx->locals->GetValue(ref.id, ref.index, slot);
  case TARGET_UNQUALIFIED:
    if (Variable_IsGlobalDeclared(ref.id)) return Variable_GetGlobal(ref.id, ref.index, slot);
    return ctx->self != nullptr && Variable_GetValue(ctx->self, ref.id, ref.index, slot);
  case TARGET_GLOBAL: return Variable_GetGlobal(ref.id, ref.index, slot);
  case TARGET_NOONE: VariableNotFound = true; return false;
  case TARGET_OTHER: return ctx->other != nullptr && Variable_GetValue(ctx->other, ref.id, ref.index, slot);
  case TARGET_SELF: return ctx->self != nullptr && Variable_GetValue(ctx->self, ref.id, ref.index, slot);
  default: return Variable_GetValueOnTarget(ref.designator, ref.id, ref.index, slot);
  }
}

inline bool IsLive(const CInstance *instance) {
  return instance != nullptr && !InstanceBase_Of(instance)->IsMarked() && !InstanceBase_Of(instance)->IsDeactivated();
}

inline int InstanceCount(const ObjectInstances &found) { return found.count >= 0 ? found.count : WithSet_Count(); }

inline CInstance *InstanceAt(const ObjectInstances &found, int i) {
  return found.count >= 0 ? found.items[i] : g_VMWithSet->Get(i);
}

// --- with blocks -----------------------------------------------------------------------
// A record's fields, read and written one by one where they sit: records lie
// at 4-byte steps of the stack.
template <typename T> inline T WithField(const uint8_t *record, size_t offset) { return Load<T>(record + offset); }

// Opens a with block: the record goes on the stack and self and other are
// the first instance's; with none the block is skipped to its popenv.
__attribute__((always_inline)) inline uint8_t *PushEnv(uint32_t word, uint8_t *sp, VMExecContext *ctx) {
  int32_t designator = Load<int32_t>(sp);
  sp += 4;
  if (designator == TARGET_LOCAL) {
    VMErrorF(ctx, "Cannot use local in with statement");
    return sp;
  }
  if (designator == TARGET_GLOBAL) {
    VMErrorF(ctx, "Cannot use global in with statement");
    return sp;
  }
  // The fields are stored one by one: a record made whole in place and
  // copied out would be read back before its parts had landed.
  CInstance *const savedSelf = ctx->self;
  CInstance *const savedOther = ctx->other;
  CInstance **array = nullptr;
  CInstance **cursor = nullptr;
  CInstance *next = nullptr;
  bool skip = false;
  if (designator == TARGET_SELF || designator == TARGET_UNQUALIFIED) {
    ctx->other = savedSelf;
  } else if (designator == TARGET_OTHER) {
    ctx->self = savedOther;
    ctx->other = savedSelf;
  } else if (designator == TARGET_ALL) {
    ctx->other = savedSelf;
    int count = 0;
    CInstance **all = CollectAll(&count);
    skip = count == 0;
    if (count == 1) {
      ctx->self = all[1];
    } else if (count == 2) {
      ctx->self = all[1];
      next = all[2];
    } else if (count >= 3) {
      ctx->self = all[count];
      array = all;
      cursor = all + count;
      all = nullptr;
    }
    MemoryManager_Free(all);
  } else if (designator >= 0 && designator < VMREF_INSTANCE_BASE) {
    ctx->other = savedSelf;
    ObjectInstances found;
    const int count = CollectObject(designator, &found) ? InstanceCount(found) : 0;
    skip = count == 0;
    if (count == 1) {
      ctx->self = InstanceAt(found, 0);
    } else if (count == 2) {
      ctx->self = InstanceAt(found, 0);
      next = InstanceAt(found, 1);
    } else if (count >= 3) {
      CInstance *last = nullptr;
      array = InstancesToArray(found, count, &last);
      cursor = array + count;
      ctx->self = last;
    }
    if (found.count < 0) WithSet_Clear();
  } else if (designator >= VMREF_INSTANCE_BASE) {
    CInstance *instance = Variable_FindInstance(designator);
    if (IsLive(instance)) {
      ctx->self = instance;
      ctx->other = savedSelf;
    } else {
      skip = true;
    }
  } else {
    skip = true; // noone, and anything below -7
  }
  sp -= sizeof(VMWithRecord);
  Store(sp + offsetof(VMWithRecord, savedSelf), savedSelf);
  Store(sp + offsetof(VMWithRecord, savedOther), savedOther);
  Store(sp + offsetof(VMWithRecord, array), array);
  Store(sp + offsetof(VMWithRecord, cursor), cursor);
  Store(sp + offsetof(VMWithRecord, next), next);
  Store(sp + offsetof(VMWithRecord, outerDistance), ToDistance(ctx, ctx->withTop));
  ctx->withTop = sp;
  if (skip) {
    ctx->self = savedSelf;
    ctx->other = savedOther;
    ctx->pc = ctx->currentPc + VM_BranchOffset(word) * 4;
  }
  return sp;
}

// Closes the record at sp: self and other back as it found them.
inline uint8_t *CloseEnv(uint8_t *sp, VMExecContext *ctx) {
  ctx->self = WithField<CInstance *>(sp, offsetof(VMWithRecord, savedSelf));
  ctx->other = WithField<CInstance *>(sp, offsetof(VMWithRecord, savedOther));
  ctx->withTop = FromDistance(ctx, WithField<int64_t>(sp, offsetof(VMWithRecord, outerDistance)));
  return sp + sizeof(VMWithRecord);
}

// The end of a with block's body: on to the next instance, or the block is
// closed. A record of one or two instances holds no array: the second pass
// only takes the one in `next`.
__attribute__((always_inline)) inline uint8_t *PopEnv(uint32_t word, uint8_t *sp, VMExecContext *ctx) {
  if (((word >> 16) & 0xFF) == 0xF0) {
    // Leaving early (break or exit): drop whatever the block left above it.
    sp = ctx->withTop;
    MemoryManager_Free(WithField<CInstance **>(sp, offsetof(VMWithRecord, array)));
    return CloseEnv(sp, ctx);
  }
  CInstance **const array = WithField<CInstance **>(sp, offsetof(VMWithRecord, array));
  CInstance *instance;
  if (array == nullptr) {
    instance = WithField<CInstance *>(sp, offsetof(VMWithRecord, next));
    if (instance == nullptr) return CloseEnv(sp, ctx);
    Store<CInstance *>(sp + offsetof(VMWithRecord, next), nullptr);
  } else {
    CInstance **const cursor = WithField<CInstance **>(sp, offsetof(VMWithRecord, cursor)) - 1;
    instance = *cursor;
    if (instance == nullptr) {
      MemoryManager_Free(array);
      Store<CInstance **>(sp + offsetof(VMWithRecord, array), nullptr);
      return CloseEnv(sp, ctx);
    }
    Store(sp + offsetof(VMWithRecord, cursor), cursor);
  }
  ctx->self = instance;
  ctx->pc = ctx->currentPc + VM_BranchOffset(word) * 4;
  return sp;
}

inline CVariableList *TakeLocals() {
  if (__builtin_expect(g_VMLocalsIndex >= g_VMLocalsCapacity, 0)) GrowPool();
  return g_VMLocalsPool[g_VMLocalsIndex++];
}

// The store a variable reference reaches without the general access: no
// index, the designator in the word, and a local, a global or a user variable
// of self. Null when the access needs the general path.
inline CVariableList *DirectList(VMExecContext *ctx, uint32_t ref, uint32_t word) {
  constexpr uint32_t kNeeded = VMREF_DESIGNATOR_IN_WORD | VMREF_NO_INDEX;
  if ((ref & (kNeeded | VMREF_INSTANCE_ID)) != kNeeded) return nullptr;
  const int id = static_cast<int>(ref & VMREF_ID_MASK);
  switch (VM_Operand16(word)) {
  case TARGET_LOCAL: return ctx->locals;
  case TARGET_UNQUALIFIED:
    if (id < VARIABLE_BUILTIN_LIMIT) return nullptr;
    if (Variable_IsGlobalDeclared(id)) return Variable_GlobalList();
    return ctx->self != nullptr ? InstanceBase_Of(ctx->self)->GetVariableList() : nullptr;
  case TARGET_SELF:
    if (id < VARIABLE_BUILTIN_LIMIT || ctx->self == nullptr) return nullptr;
    return InstanceBase_Of(ctx->self)->GetVariableList();
  case TARGET_GLOBAL: return Variable_GlobalList();
  default: return nullptr;
  }
}

// Reads a variable without the general access where that is possible (see
// DirectList; script arguments too); false when it is not.
inline bool DirectRead(VMExecContext *ctx, uint32_t ref, uint32_t word, ScriptValue *value) {
  const int id = static_cast<int>(ref & VMREF_ID_MASK);
  if (id < VARIABLE_BUILTIN_LIMIT) {
    constexpr uint32_t kNeeded = VMREF_DESIGNATOR_IN_WORD | VMREF_NO_INDEX;
    const int designator = VM_Operand16(word);
    if ((ref & (kNeeded | VMREF_INSTANCE_ID)) != kNeeded ||
        (designator != TARGET_UNQUALIFIED && designator != TARGET_SELF) || ctx->self == nullptr)
      return false;
    const int slot = ArgumentSlotOfId(id);
    return slot >= 0 && ReadPlain(value, g_ArgumentValues[slot]);
  }
  CVariableList *list = DirectList(ctx, ref, word);
  if (list == nullptr) return false;
  VarNode *node = list->Find(id);
  return node != nullptr && ReadPlain(value, node->value);
}

inline int32_t BuiltinStep(VMExecContext *ctx, const uint8_t *code, int32_t pc, int32_t length, uint32_t ref,
                           uint32_t word, uint8_t **stack) {
  const int id = static_cast<int>(ref & VMREF_ID_MASK);
  constexpr uint32_t kNeeded = VMREF_DESIGNATOR_IN_WORD | VMREF_NO_INDEX;
  if (id >= VARIABLE_BUILTIN_LIMIT || (ref & (kNeeded | VMREF_INSTANCE_ID)) != kNeeded || pc + 16 > length) return -1;
  const int designator = VM_Operand16(word);
  if (designator != TARGET_SELF && designator != TARGET_UNQUALIFIED) return -1;
  int32_t at = pc;
  int32_t constant;
  const uint32_t push = Load<uint32_t>(code + at);
  if ((push >> 16) == (uint32_t(OP_PUSH) << 8 | VMT_E)) {
    constant = VM_Operand16(push);
    at += 4;
  } else if ((push >> 16) == (uint32_t(OP_PUSH) << 8 | VMT_I) && at + 20 <= length) {
    constant = Load<int32_t>(code + at + 4);
    at += 8;
  } else {
    return -1;
  }
  const uint32_t op = Load<uint32_t>(code + at), pop = Load<uint32_t>(code + at + 4);
  if ((op >> 16) != (uint32_t(OP_ADD) << 8 | VMT_V << 4 | VMT_I) &&
      (op >> 16) != (uint32_t(OP_SUB) << 8 | VMT_V << 4 | VMT_I))
    return -1;
  if ((pop >> 16) != (uint32_t(OP_POP) << 8 | VMT_V << 4 | VMT_V) || VM_Operand16(pop) != designator ||
      Load<uint32_t>(code + at + 8) != ref)
    return -1;
  return StepBuiltin(ctx, id, designator, constant, VM_Opcode(op) == OP_ADD, at + 4, pc, stack);
}

// The arguments a call leaves on the stack: only strings and arrays hold
// anything to give back. An argument whose bit is set in `lent` holds a
// variable's own string, which stays with it.
inline void ReleaseArguments(uint8_t *sp, int count, uint32_t lent = 0) {
  // Reals, the usual arguments, hold nothing: one look at the kinds together.
  static_assert(KIND_REAL == 0, "the kinds of reals together are a real's");
  const auto kindAt = [sp](int i) { return Load<uint32_t>(sp + 16 * i + offsetof(ScriptValue, kind)); };
  uint32_t kinds = 0;
  // A built-in takes a few: those written out, the rest in a loop.
  switch (count) {
  case 3: kinds |= kindAt(2); [[fallthrough]];
  case 2: kinds |= kindAt(1); [[fallthrough]];
  case 1: kinds |= kindAt(0); [[fallthrough]];
  case 0: break;
  default:
    for (int i = 0; i < count; ++i) kinds |= kindAt(i);
    break;
  }
  if ((kinds & KIND_MASK) == KIND_REAL) return;
  for (int i = 0; i < count; ++i) {
    if (i < 32 && ((lent >> i) & 1) != 0) continue;
    ScriptValue value = Load<ScriptValue>(sp + 16 * i);
    const int kind = KindOf(value);
    if (__builtin_expect(kind == KIND_STRING || kind == KIND_ARRAY, 0)) FreeValue(value);
  }
}

// Moves a block of count values to an address aligned for them (into free
// stack below), so that callees get a proper ScriptValue array. Items stand
// at 4-byte steps, so most blocks are in place already.
inline ScriptValue *AlignedArguments(uint8_t *sp, int count) {
  constexpr uintptr_t kAlign = alignof(ScriptValue);
  uintptr_t address = reinterpret_cast<uintptr_t>(sp);
  if ((address & (kAlign - 1)) == 0) return reinterpret_cast<ScriptValue *>(sp);
  uint8_t *aligned = reinterpret_cast<uint8_t *>(address & ~(kAlign - 1));
  memmove(aligned, sp, static_cast<size_t>(count) * 16);
  return reinterpret_cast<ScriptValue *>(aligned);
}

// The call of an existing built-in with its count arguments on top of the
// stack: gives the stack with the result in their place. Arguments with
// their bit set in `lent` are lent strings (see ReleaseArguments).
__attribute__((always_inline)) inline uint8_t *CallBuiltinOnStack(VMExecContext *ctx, uint8_t *sp, int index,
                                                                  int count, uint32_t lent = 0) {
  const BuiltinRecord &record = g_Builtins[index];
  g_CallingBuiltinName = record.name;
  if (g_VMTrace) DebugConsole.Output("func call = %s\n", record.name);
  ScriptValue result{};
  ProfilerPush(0, index);
  ScriptValue *args = AlignedArguments(sp, count);
  record.function(result, ctx->self, ctx->other, count, args);
  ProfilerPop();
  ReleaseArguments(reinterpret_cast<uint8_t *>(args), count, lent);
  sp += 16 * count;
  sp -= 16;
  // Field by field: the built-in wrote the result in parts, which a whole
  // copy would wait on.
  Store(sp, result.v64);
  Store(sp + 8, result.flags);
  Store(sp + 12, result.kind);
  return sp;
}

// A call of an existing built-in that only reads its strings at pc.
inline bool ReaderCallAt(const uint8_t *code, int32_t pc, int32_t length) {
  if (pc + 8 > length || code[pc + 3] != OP_CALL || VM_Type1(Load<uint32_t>(code + pc)) != VMT_I) return false;
  const int32_t index = Load<int32_t>(code + pc + 4);
  return index >= 0 && index < g_BuiltinCount && g_Builtins[index].readsTextOnly;
}

// --- fused runs ------------------------------------------------------------------------
// The value a direct read of a variable gives (as DirectRead reads it), or
// null when the read needs the general path.
__attribute__((always_inline)) inline const ScriptValue *DirectSource(VMExecContext *ctx, const VMFuseVar &var) {
  const int id = static_cast<int>(var.ref & VMREF_ID_MASK);
  CVariableList *list;
  // An argument's place found when the run was made holds while the
  // built-in table keeps its size (only arguments have a table size).
  if (__builtin_expect(var.argTable == g_BuiltinVariableCount, 1)) {
    ScriptValue *argument = var.argument;
    if (argument == nullptr) __builtin_unreachable(); // only arguments have a table size
    return ctx->self != nullptr ? argument : nullptr;
  }
  switch (var.access) {
  case VMF_ACCESS_ARGUMENT: { // the built-in table changed: the slot is found again
    const int slot = ArgumentSlotOfId(id);
    return slot >= 0 && ctx->self != nullptr ? &g_ArgumentValues[slot] : nullptr;
  }
  case VMF_ACCESS_NONE:
  case VMF_ACCESS_BUILTIN: return nullptr; // read by RunGeneral alone (ReadBuiltinReal)
  case VMF_ACCESS_LOCAL: list = ctx->locals; break;
  default: list = DirectList(ctx, var.ref, var.word); break;
  }
  if (list == nullptr) return nullptr;
  VarNode *node = list->Find(id);
  return node != nullptr ? &node->value : nullptr;
}

// A built-in of self or of other read as the loop's push.v reads it,
// through its entry of the built-in table; false, nothing left to free, when
// the read fails or gives anything but a real, for the plain instructions to
// read or report.
__attribute__((noinline)) inline bool ReadBuiltinReal(VMExecContext *ctx, const VMFuseVar &var, ScriptValue *out) {
  const int id = static_cast<int>(var.ref & VMREF_ID_MASK);
  const int designator = VM_Operand16(var.word);
  CInstance *instance = designator == TARGET_OTHER ? ctx->other : ctx->self;
  if (instance == nullptr || (designator == TARGET_UNQUALIFIED && Variable_IsGlobalDeclared(id))) return false;
  *out = MakeReal(0.0);
  if (Variable_GetValue(instance, id, ARRAY_NO_INDEX, out) && KindOf(*out) == KIND_REAL) return true;
  FreeValue(*out);
  return false;
}

inline void PushFuseEntry(uint8_t *&sp, const VMFuseEntry &entry, const FuseReg *r,
                          const ScriptValue *const *source) {
  // Whole values first: the usual items, a script call's arguments among them.
  if (__builtin_expect(entry.type == VMF_V, 1)) {
    sp -= 16;
    if (entry.var >= 0) {
      // The variable's value as a plain read gives it: its kind word, flags 0.
      StoreItemWhole(sp, source[entry.var]->v64, source[entry.var]->kind);
    } else {
      StoreRealItem(sp, r[entry.reg].d);
    }
    return;
  }
  switch (entry.type) {
  case VMF_D:
    sp -= 8;
    Store(sp, r[entry.reg].d);
    break;
  default:
    sp -= 4;
    Store<int32_t>(sp, r[entry.reg].i);
    break;
  }
}

inline double FuseArith(uint8_t code, double a, double b) {
  return code == VMF_ADD_D ? a + b : code == VMF_SUB_D ? a - b : a * b;
}

// The same with the operator known where the run loop dispatched.
template <int Code> inline double FuseArithAs(double a, double b) {
  static_assert(Code == VMF_ADD_D || Code == VMF_SUB_D || Code == VMF_MUL_D, "an operator of the push and call runs");
  return Code == VMF_ADD_D ? a + b : Code == VMF_SUB_D ? a - b : a * b;
}

// What a plain read of a real leaves for a store into a variable's place
// (a whole value keeps only the kind, as MovePlain stores it).
inline void StoreReal(ScriptValue &variable, double d) {
  ScriptValue value = MakeReal(d);
  MovePlain(variable, value);
}

// The runs of the common shapes. Each is the general run below, written out.
// The node of the variable a run stores into, as DirectList and Find give it.
inline VarNode *StoreNode(VMExecContext *ctx, const VMFuseRun &run, const VMFuseCache *cache) {
  if (cache != nullptr) return cache->store;
  CVariableList *list = DirectList(ctx, run.store.ref, run.store.word);
  return list != nullptr ? list->Find(static_cast<int>(run.store.ref & VMREF_ID_MASK)) : nullptr;
}

inline const ScriptValue *VarSource(VMExecContext *ctx, const VMFuseRun &run, const VMFuseCache *cache, int v) {
  return cache != nullptr ? &cache->nodes[v]->value : DirectSource(ctx, run.vars[v]);
}

inline bool OuterArraysKept(VMExecContext *ctx, const VMFuseRun &run, VMFuseCache *cache) {
  for (int a = 0; a < run.arrayCount; ++a) {
    if (run.arrayDesignators[a] == TARGET_LOCAL) continue;
    const CVariableList *list = SelfOrGlobalList(ctx, run.arrayDesignators[a], run.arrayIds[a]);
    if (list == nullptr || list != cache->arrayLists[a] || list->m_serial != cache->arraySerials[a])
      return FindOuterArrays(ctx, run, cache);
  }
  return true;
}

// Exit indexes (VMFuseRun::exitPc): 0 straight on, 1 the branch taken; -1
// when the run needs the plain instructions, nothing having been touched.
inline int TestExit(const VMFuseRun &run, int32_t c) { return (c != 0) == run.branchOnTrue ? 1 : 0; }

// The one variable of a run of a common shape, when it holds a real.
inline const ScriptValue *RealVar(VMExecContext *ctx, const VMFuseRun &run, const VMFuseCache *cache) {
  const ScriptValue *p = VarSource(ctx, run, cache, 0);
  return p != nullptr && KindOf(*p) == KIND_REAL ? p : nullptr;
}

// The runs of the common shapes, each the general run below written out.
inline int RunStoreK(VMExecContext *ctx, const VMFuseRun &run, const VMFuseCache *cache) {
  VarNode *node = StoreNode(ctx, run, cache);
  if (node == nullptr || KindOf(node->value) == KIND_ARRAY) return -1;
  StoreReal(node->value, run.storeType == VMF_I ? static_cast<double>(run.consts[0].i) : run.consts[0].d);
  return 0;
}

// The kind of the value at p, read alone: a call may just have written the
// value field by field, which a whole load would wait on.
inline int KindAt(const uint8_t *p) {
  return static_cast<int>(Load<uint32_t>(p + offsetof(ScriptValue, kind)) & KIND_MASK);
}

// A whole item read the same way, field by field: a built-in's value as
// the call left it on the stack.
inline ScriptValue LoadApart(const uint8_t *p) {
  ScriptValue value;
  value.v64 = Load<int64_t>(p);
  value.flags = Load<uint32_t>(p + offsetof(ScriptValue, flags));
  value.kind = Load<uint32_t>(p + offsetof(ScriptValue, kind));
  return value;
}

// The operator of the two values on top and the store of its result, as
// the loop's add and pop.v make them.
inline int RunArithStore(VMExecContext *ctx, const VMFuseRun &run, const VMFuseCache *cache, uint8_t *&spInOut) {
  // Field by field (see KindAt).
  if (KindAt(spInOut) != KIND_REAL || KindAt(spInOut + 16) != KIND_REAL) return -1;
  const double right = Load<double>(spInOut), left = Load<double>(spInOut + 16);
  VarNode *node = StoreNode(ctx, run, cache);
  if (node == nullptr || KindOf(node->value) == KIND_ARRAY) return -1;
  StoreReal(node->value, FuseArith(run.micro[0].code, left, right));
  spInOut += 32;
  return 0;
}

inline int RunCompareVK(VMExecContext *ctx, const VMFuseRun &run, const VMFuseCache *cache) {
  const ScriptValue *p = RealVar(ctx, run, cache);
  if (p == nullptr) return -1;
  const double k = run.consts[0].d;
  return TestExit(run, CompareResult(run.micro[0].slot, run.swapped ? k - p->real : p->real - k));
}

// The same with the comparison (slot) and the order in the shape.
template <int Slot> inline int RunCompareVKAs(VMExecContext *ctx, const VMFuseRun &run, const VMFuseCache *cache) {
  const ScriptValue *p = RealVar(ctx, run, cache);
  if (p == nullptr) return -1;
  return TestExit(run, CompareResult(Slot, p->real - run.consts[0].d));
}

inline int RunStoreVK(VMExecContext *ctx, const VMFuseRun &run, const VMFuseCache *cache) {
  const ScriptValue *p = RealVar(ctx, run, cache);
  if (p == nullptr) return -1;
  const double d = FuseArith(run.micro[0].code, p->real, run.consts[0].d);
  if (run.storeSame >= 0) {
    // The variable just read holds a real: no array, nothing to free.
    ScriptValue &variable = *const_cast<ScriptValue *>(p);
    variable.real = d;
    variable.kind = KIND_REAL;
  } else {
    VarNode *node = StoreNode(ctx, run, cache);
    if (node == nullptr || KindOf(node->value) == KIND_ARRAY) return -1;
    StoreReal(node->value, d);
  }
  return 0;
}

// i += k and then its test: the test's read of the same local gives the
// real just stored (the run is of locals, so its node is cached).
// Slot: the comparison's handler slot when the caller knows it, else -1.
template <int Slot = -1> inline int RunStepTest(const VMFuseRun &run, const VMFuseCache *cache) {
  ScriptValue &variable = cache->nodes[0]->value;
  if (KindOf(variable) != KIND_REAL) return -1;
  const double d = FuseArith(run.micro[0].code, variable.real, run.consts[0].d);
  variable.real = d;
  variable.kind = KIND_REAL;
  const double k = run.compare.k;
  return TestExit(run, CompareResult(Slot >= 0 ? Slot : run.compareSlot, run.compareSwapped ? k - d : d - k));
}

// RunStepTest's exit without a branch on the comparison: bit (lt | gt << 1 |
// ordered << 2) of the mask, lt and gt the difference's sides of the
// epsilon and ordered that it is no NaN; made once for a loop.
inline uint8_t StepTestMask(const VMFuseRun &run) {
  uint8_t taken = 0;
  for (int bits = 0; bits < 8; ++bits) {
    const bool lt = (bits & 1) != 0, gt = (bits & 2) != 0, ordered = (bits & 4) != 0;
    // A difference of each kind, for CompareResult to judge as it would.
    const double diff = !ordered ? std::nan("") : lt ? -1.0 : gt ? 1.0 : 0.0;
    if ((lt && gt) || (!ordered && (lt || gt))) continue; // no difference is both
    if (TestExit(run, CompareResult(run.compareSlot, diff)) != 0) taken |= uint8_t(1u << bits);
  }
  return taken;
}

inline int RunStepTestMasked(const VMFuseRun &run, const VMFuseCache *cache, unsigned mask) {
  ScriptValue &variable = cache->nodes[0]->value;
  if (KindOf(variable) != KIND_REAL) return -1;
  const double d = FuseArith(run.micro[0].code, variable.real, run.consts[0].d);
  variable.real = d;
  variable.kind = KIND_REAL;
  const double k = run.compare.k, diff = run.compareSwapped ? k - d : d - k;
  const unsigned bits = unsigned(EpsilonCompare(EPS_LESS, diff)) | unsigned(EpsilonCompare(EPS_GREATER, diff)) << 1 |
                        unsigned(diff == diff) << 2;
  return static_cast<int>((mask >> bits) & 1);
}

inline int RunPushVK(VMExecContext *ctx, const VMFuseRun &run, const VMFuseCache *cache, uint8_t *&spInOut) {
  const ScriptValue *p = RealVar(ctx, run, cache);
  if (p == nullptr) return -1;
  const double d = FuseArith(run.micro[0].code, p->real, run.consts[0].d);
  spInOut -= 16;
  StoreRealItem(spInOut, d);
  return 0;
}

template <int Code>
inline int RunPushVKAs(VMExecContext *ctx, const VMFuseRun &run, const VMFuseCache *cache, uint8_t *&spInOut) {
  const ScriptValue *p = RealVar(ctx, run, cache);
  if (p == nullptr) return -1;
  spInOut -= 16;
  StoreRealItem(spInOut, FuseArithAs<Code>(p->real, run.consts[0].d));
  return 0;
}

__attribute__((always_inline)) inline double RemainderBy(double a, int32_t k, uint64_t m) {
  if (a > -4294967296.0 && a < 4294967296.0) {
    const int64_t n = static_cast<int64_t>(a);
    if (static_cast<double>(n) == a) {
      const uint64_t magnitude = static_cast<uint64_t>(n < 0 ? -n : n);
      const uint64_t divisor = k < 0 ? 0u - static_cast<uint64_t>(static_cast<int64_t>(k)) : static_cast<uint64_t>(k);
      const uint64_t low = m * magnitude;
      const uint64_t r = static_cast<uint64_t>((static_cast<unsigned __int128>(low) * divisor) >> 64);
      return std::copysign(static_cast<double>(r), a);
    }
  }
  return RealMod(a, static_cast<double>(k));
}

// A chain's operand as a real; false when a variable holds another kind.
template <class Vars> inline bool ChainOperand(const VMFuseOperand &x, Vars vars, double *out) {
  if (x.var < 0) {
    *out = x.k;
    return true;
  }
  const ScriptValue &v = vars(x.var);
  if (KindOf(v) != KIND_REAL) return false;
  *out = v.real;
  return true;
}

// One step of a chain, as the general run's operator does it.
template <class Vars>
__attribute__((always_inline)) inline bool ChainStep(const VMFuseOperand &s, Vars vars, double &value) {
  double x;
#define VMF_VAR_OPERAND                       \
  {                                           \
    const ScriptValue &v = vars(s.var);       \
    if (KindOf(v) != KIND_REAL) return false; \
    x = v.real;                               \
  }
#define VMF_STEP(NAME, EXPR) \
  case NAME##_K:             \
    x = s.k;                 \
    EXPR;                    \
    return true;             \
  case NAME##_V:             \
    VMF_VAR_OPERAND          \
    EXPR;                    \
    return true;
  switch (s.code) {
    VMF_STEP(VMF_STEP_ADD, value = value + x)
    VMF_STEP(VMF_STEP_RADD, value = x + value)
    VMF_STEP(VMF_STEP_SUB, value = value - x)
    VMF_STEP(VMF_STEP_RSUB, value = x - value)
    VMF_STEP(VMF_STEP_MUL, value = value * x)
    VMF_STEP(VMF_STEP_RMUL, value = x * value)
  case VMF_STEP_DIV_K: // a constant divisor was checked once
    value = value / s.k;
    return true;
  case VMF_STEP_DIV_V:
    VMF_VAR_OPERAND
    if (std::fabs(x) < 1e-10) return false; // the handler raises its error
    value = value / x;
    return true;
  case VMF_STEP_RDIV_K:
    if (std::fabs(value) < 1e-10) return false;
    value = s.k / value;
    return true;
  case VMF_STEP_RDIV_V:
    VMF_VAR_OPERAND
    if (std::fabs(value) < 1e-10) return false;
    value = x / value;
    return true;
  case VMF_STEP_MOD_K: value = RealMod(value, s.k); return true;
  case VMF_STEP_MOD_V:
    VMF_VAR_OPERAND
    if (std::fabs(x) < 1e-10) return false;
    value = RealMod(value, x);
    return true;
  case VMF_STEP_RMOD_K:
    if (std::fabs(value) < 1e-10) return false;
    value = RealMod(s.k, value);
    return true;
  case VMF_STEP_MODK: value = RemainderBy(value, static_cast<int32_t>(s.k), s.m); return true;
  case VMF_STEP_RMOD_V:
    VMF_VAR_OPERAND
    if (std::fabs(value) < 1e-10) return false;
    value = RealMod(x, value);
    return true;
  default: __builtin_unreachable(); // the builder makes no other
  }
#undef VMF_STEP
#undef VMF_VAR_OPERAND
}

// The chain's value, worked out as the general run's operators would, in
// their order; false when it needs the plain instructions. N >= 0 is the
// number of steps, written out; -1 runs any number.
template <int N, class Vars> inline bool ChainValue(const VMFuseRun &run, Vars vars, double *out) {
  double value;
  if (!ChainOperand(run.first, vars, &value)) return false;
  if constexpr (N < 0) {
    const VMFuseOperand *const end = run.steps + run.stepCount;
    for (const VMFuseOperand *s = run.steps; s != end; ++s)
      if (!ChainStep(*s, vars, value)) return false;
  } else {
    // Written out: each step's switch is a jump of its own, predicted by
    // where it stands.
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i)
      if (!ChainStep(run.steps[i], vars, value)) return false;
  }
  *out = value;
  return true;
}

template <int N, class Vars>
inline int RunChainWith(VMExecContext *ctx, const VMFuseRun &run, const VMFuseCache *cache, Vars vars,
                        uint8_t *&spInOut) {
  double value;
  if (!ChainValue<N>(run, vars, &value)) return -1;
  int exit = 0;
  switch (run.chainEnd) {
  case VMF_CHAIN_STORE_SAME: {
    // The variable was read as a real: the new real goes over it.
    ScriptValue &variable = const_cast<ScriptValue &>(vars(run.storeSame));
    variable.real = value;
    variable.kind = KIND_REAL;
    break;
  }
  case VMF_CHAIN_STORE: {
    VarNode *node = StoreNode(ctx, run, cache);
    if (node == nullptr || KindOf(node->value) == KIND_ARRAY) return -1;
    StoreReal(node->value, value);
    break;
  }
  case VMF_CHAIN_PUSH_V:
    spInOut -= 16;
    StoreRealItem(spInOut, value);
    break;
  case VMF_CHAIN_PUSH_D:
    spInOut -= 8;
    Store(spInOut, value);
    break;
  default: { // VMF_CHAIN_TEST
    double x;
    if (!ChainOperand(run.compare, vars, &x)) return -1;
    exit = TestExit(run, CompareResult(run.compareSlot, run.compareSwapped ? x - value : value - x));
    break;
  }
  }
  return exit;
}

// Chains over other variables than locals find them first (out of line:
// the loop keeps the code of the chains of locals only).
template <int N>
__attribute__((noinline)) ChainEnd RunChainFound(VMExecContext *ctx, const VMFuseRun &run, uint8_t *sp) {
  const VMFuseCache *const cache = nullptr;
  const ScriptValue *source[VMF_MAX_VARS];
  // A script's chain of its arguments, the usual one, takes their places as
  // the run found them, while self exists and the built-in table keeps its
  // size (see DirectSource).
  const int count = run.varCount;
  const int32_t table = g_BuiltinVariableCount;
  int v = 0;
  if (ctx->self != nullptr)
    for (; v < count && run.vars[v].argTable == table; ++v) source[v] = run.vars[v].argument;
  for (; v < count; ++v) {
    source[v] = DirectSource(ctx, run.vars[v]);
    if (source[v] == nullptr) return {-1, sp};
  }
  const int exit = RunChainWith<N>(ctx, run, cache, FoundVars{source}, sp);
  return {exit, sp};
}

template <int N>
__attribute__((noinline)) ChainEnd RunChainCached(VMExecContext *ctx, const VMFuseRun &run, const VMFuseCache *cache,
                                                  uint8_t *sp) {
  const int exit = RunChainWith<N>(ctx, run, cache, CachedVars{cache}, sp);
  return {exit, sp};
}

template <int N>
__attribute__((always_inline)) inline int RunChain(VMExecContext *ctx, const VMFuseRun &run, const VMFuseCache *cache,
                                                   uint8_t *&spInOut) {
  const ChainEnd end = cache != nullptr ? RunChainCached<N>(ctx, run, cache, spInOut)
                                        : RunChainFound<N>(ctx, run, spInOut);
  spInOut = end.sp;
  return end.exit;
}

// The variables of the run's arrays, as the indexed push.v and pop.v find
// them (IndexedNode); false when one of them is missing.
inline bool FindArrays(VMExecContext *ctx, const VMFuseRun &run, VarNode **nodes) {
  for (int a = 0; a < run.arrayCount; ++a) {
    const int id = run.arrayIds[a];
    VarNode *node;
    if (run.arrayDesignators[a] == TARGET_LOCAL) {
      node = ctx->locals != nullptr ? ctx->locals->Find(id) : nullptr;
    } else {
      const VarRef ref{id, run.arrayDesignators[a], 0};
      node = IndexedNode(ctx, ref);
    }
    if (node == nullptr) return false;
    nodes[a] = node;
  }
  return true;
}

// What RunGeneral gives when a block left off at statement s > 0, the ones
// before it done: the plain instructions go on from there.
inline int PartlyDone(int s) { return s == 0 ? -1 : -2 - s; }

// A run of locals that only pushes variables and constants as whole values
// (a script call's arguments, the usual one): what the general form below
// does with it, straight from the cached nodes and the constants. False, with
// nothing given back, when the general form must do it; what this one wrote
// below the stack is written again there.
__attribute__((always_inline)) inline bool PushedValues(const VMFuseRun &run, const VMFuseCache *cache,
                                                        uint8_t *&spInOut, int *exit) {
  if (run.microCount != 0 || run.end != VMF_END_PUSH || run.storeRealSame) return false;
  const ScriptValue *source[VMF_MAX_VARS];
  for (int v = 0; v < run.varCount; ++v) {
    const ScriptValue *p = &cache->nodes[v]->value;
    if (KindOf(*p) != KIND_REAL) {
      *exit = -1;
      return true;
    }
    source[v] = p;
  }
  uint8_t *sp = spInOut;
  for (int e = 0; e < run.entryCount; ++e) {
    const VMFuseEntry &entry = run.entries[e];
    if (entry.type != VMF_V) return false;
    sp -= 16;
    if (entry.var >= 0)
      StoreItemWhole(sp, source[entry.var]->v64, source[entry.var]->kind);
    else if (entry.reg < VMF_VAR_REGS)
      StoreRealItem(sp, run.consts[entry.reg].d);
    else
      return false;
  }
  if (run.builtinIndex >= 0) g_CallingBuiltinName = g_Builtins[run.builtinIndex].name;
  spInOut = sp;
  *exit = 0;
  return true;
}

// The pushes of a run of VMF_SHAPE_PUSH_CALL, as PushedValues makes them:
// the stack after them, or null, nothing pushed, when a variable holds no
// real or needs the general read. The stack is given back, so that the
// loop's sp stays a value of its own.
__attribute__((always_inline)) inline uint8_t *PushedForCall(VMExecContext *ctx, const VMFuseRun &run,
                                                             const VMFuseCache *cache, uint8_t *sp) {
  const ScriptValue *source[VMF_MAX_VARS];
  for (int v = 0; v < run.varCount; ++v) {
    const ScriptValue *p = cache != nullptr ? &cache->nodes[v]->value : DirectSource(ctx, run.vars[v]);
    if (p == nullptr || KindOf(*p) != KIND_REAL) return nullptr;
    source[v] = p;
  }
  for (int e = 0; e < run.entryCount; ++e) {
    const VMFuseEntry &entry = run.entries[e];
    sp -= 16;
    if (entry.var >= 0)
      StoreItemWhole(sp, source[entry.var]->v64, source[entry.var]->kind);
    else
      StoreRealItem(sp, run.consts[entry.reg].d);
  }
  return sp;
}

// A variable's value as the plain read pushes it, or lent (see
// PushedForBuiltin).
__attribute__((always_inline)) inline void PushForBuiltin(uint8_t *sp, const ScriptValue &value, bool lend) {
  if (__builtin_expect(KindWordOf(value) == KIND_REAL, 1) || (lend && KindOf(value) == KIND_STRING)) {
    StoreItemWhole(sp, value.v64, value.kind);
    return;
  }
  uint64_t payload = 0;
  PlainPayload(value, &payload); // no array: the caller saw to it
  StoreItemWhole(sp, static_cast<int64_t>(payload), value.kind);
}

// A variable's value pushed as the argument of the given place (counted
// from the first), lent when the built-in only reads its strings and the
// place is one the lent mask holds.
__attribute__((always_inline)) inline uint8_t *PushArgumentVariable(uint8_t *sp, const ScriptValue &value,
                                                                    int callCount, int argument, bool lends,
                                                                    uint32_t *lentBits) {
  const bool lend = lends && argument < callCount && argument < 32;
  sp -= 16;
  PushForBuiltin(sp, value, lend);
  if (lend && KindOf(value) == KIND_STRING) *lentBits |= 1u << argument;
  return sp;
}

// PushedForBuiltin for a run that only pushes variables and constants.
__attribute__((always_inline)) inline uint8_t *PlainPushesForBuiltin(VMExecContext *ctx, const VMFuseRun &run,
                                                                     const VMFuseCache *cache, uint8_t *sp,
                                                                     bool lends, uint32_t *lent) {
  const ScriptValue *source[VMF_MAX_VARS];
  uint32_t kinds = 0;
  for (int v = 0; v < run.varCount; ++v) {
    const ScriptValue *p = cache != nullptr ? &cache->nodes[v]->value : DirectSource(ctx, run.vars[v]);
    if (p == nullptr) return nullptr;
    kinds |= p->kind;
    source[v] = p;
  }
  const FuseReg *constants = reinterpret_cast<const FuseReg *>(run.consts);
  const int count = run.entryCount;
  if (__builtin_expect(kinds == KIND_REAL && !run.texts, 1)) {
    // Plain reals only (whole kind words 0), the usual arguments: each
    // pushed as it stands, nothing lent.
    for (int e = 0; e < count; ++e) PushFuseEntry(sp, run.entries[e], constants, source);
    *lent = 0;
    return sp;
  }
  // The kind of an array has a bit no string's or real's has: without it
  // among the kinds together, no variable holds one.
  static_assert((KIND_ARRAY & (KIND_STRING | KIND_REAL)) == 0, "an array's kind bit is its own");
  if ((kinds & KIND_ARRAY) != 0)
    for (int v = 0; v < run.varCount; ++v)
      if (KindOf(*source[v]) == KIND_ARRAY) return nullptr;
  // The strings of the string table, each an index the push.s handler
  // accepts (any other is its error to raise).
  const char *texts[VMF_MAX_ENTRIES];
  if (__builtin_expect(run.texts, 0)) {
    for (int e = 0; e < count; ++e) {
      const VMFuseEntry &entry = run.entries[e];
      if ((entry.type == VMF_S || entry.type == VMF_SV) && !VM_StringTable_Get(constants[entry.reg].i, &texts[e]))
        return nullptr;
    }
  }
  uint32_t lentBits = 0;
  for (int e = 0; e < count; ++e) {
    const VMFuseEntry &entry = run.entries[e];
    if (entry.var < 0) {
      if (__builtin_expect(entry.type == VMF_S, 0)) {
        // Lent as it stands in the table to the join right after the call
        // (the string beneath its arguments: see JoinAfterCall).
        const bool joined = count - 1 - e == run.callCount && run.builtinAfter == VMF_AFTER_PREPEND;
        sp -= 8;
        Store<const char *>(sp, joined ? texts[e] : VM_DupText(texts[e]));
      } else if (__builtin_expect(entry.type == VMF_SV, 0)) {
        // Lent as it stands in the table to a built-in that only reads
        // its strings, else a copy as the conversion makes it.
        const int argument = count - 1 - e;
        sp -= 16;
        if (lends && argument < run.callCount && argument < 32) {
          StoreItemWhole(sp, static_cast<int64_t>(reinterpret_cast<uintptr_t>(texts[e])), KIND_STRING);
          lentBits |= 1u << argument;
        } else {
          Store(sp, MakeStringOwned(VM_DupText(texts[e])));
        }
      } else {
        PushFuseEntry(sp, entry, constants, source);
      }
      continue;
    }
    sp = PushArgumentVariable(sp, *source[entry.var], run.callCount, count - 1 - e, lends, &lentBits);
  }
  *lent = lentBits;
  return sp;
}

// The pushes of a built-in call's run, as the general form and the loop's
// push.v make them: the stack after them, or null (nothing pushed, nothing
// taken) when a variable needs the plain way. A variable only pushed may
// hold anything but an array: it is pushed as the plain read gives it, or,
// as an argument of a built-in that only reads its strings, lent (its bit in
// *lent, by argument).
__attribute__((always_inline)) inline uint8_t *PushedForBuiltin(VMExecContext *ctx, const VMFuseRun &run,
                                                                const VMFuseCache *cache, uint8_t *sp, bool lends,
                                                                uint32_t *lent) {
  if (run.plainPushes) return PlainPushesForBuiltin(ctx, run, cache, sp, lends, lent);
  FuseReg r[VMF_MAX_REGS];
  ScriptValue *source[VMF_MAX_VARS];
  memcpy(r, run.consts, sizeof run.consts);
  for (int v = 0; v < run.varCount; ++v) {
    ScriptValue *p = cache != nullptr ? &cache->nodes[v]->value
                                      : const_cast<ScriptValue *>(DirectSource(ctx, run.vars[v]));
    if (p == nullptr) return nullptr;
    const int kind = KindOf(*p);
    if (__builtin_expect(kind != KIND_REAL, 0)) {
      if (((run.pushedOnly >> v) & 1) == 0 || kind == KIND_ARRAY) return nullptr;
    } else {
      r[VMF_VAR_REGS + v].d = p->real;
    }
    source[v] = p;
  }
  if (run.microCount > 0) {
    // + - * of reals, the usual arguments worked out (i * 2), raise
    // nothing: done here rather than through the micro-operations' loop.
    bool arithmetic = true;
    for (int m = 0; m < run.microCount; ++m) arithmetic = arithmetic && run.micro[m].code <= VMF_MUL_D;
    static_assert(VMF_ADD_D < VMF_MUL_D && VMF_SUB_D < VMF_MUL_D, "the three operators first");
    if (arithmetic) {
      for (int m = 0; m < run.microCount; ++m) {
        const VMFuseMicro &u = run.micro[m];
        r[u.dst].d = FuseArith(u.code, r[u.a].d, r[u.b].d);
      }
    } else if (RunMicros(run, r, nullptr, source, ctx, nullptr) != kMicrosDone) {
      return nullptr;
    }
  }
  const int count = run.entryCount;
  uint32_t lentBits = 0;
  for (int e = 0; e < count; ++e) {
    const VMFuseEntry &entry = run.entries[e];
    if (entry.var < 0) {
      PushFuseEntry(sp, entry, r, source);
      continue;
    }
    sp = PushArgumentVariable(sp, *source[entry.var], run.callCount, count - 1 - e, lends, &lentBits);
  }
  *lent = lentBits;
  return sp;
}

// The string of the string table lent beneath a call's value (see
// VMF_AFTER_PREPEND) made the copy of its own that push.s makes, for the
// plain instructions to go on with.
inline void OwnLentText(uint8_t *item) { Store<char *>(item, VM_DupText(Load<const char *>(item))); }

// The add of a built-in call's run that joins a string of the string
// table with the call's value (on top at sp): a string value takes the other
// into its own block, grown, and stands in place of the two (-1). Anything
// else (no string, one too long, a bad string index) leaves the stack as the
// plain instructions had it there, for them to go on from the pc given.
inline int32_t JoinAfterCall(const VMFuseRun &run, uint8_t *&sp) {
  const bool before = run.builtinAfter == VMF_AFTER_PREPEND;
  // The value's kind and string read apart: a built-in's fast path writes
  // them apart (see KindAt).
  const int kind = KindAt(sp);
  char *const str = Load<char *>(sp + offsetof(ScriptValue, str));
  const char *text = nullptr;
  const bool known = before || VM_StringTable_Get(run.textIndex, &text);
  if (before) text = Load<const char *>(sp + 16);
  const size_t other = known && text != nullptr ? strlen(text) : 0;
  const size_t own = kind == KIND_STRING && str != nullptr ? strlen(str) : 0;
  if (!known || kind != KIND_STRING || !TextLengthFits(static_cast<int64_t>(own + other))) {
    if (before) OwnLentText(sp + 16);
    return before ? run.lastPc : run.callPc + 8;
  }
  char *joined = static_cast<char *>(str != nullptr
                                         ? MemoryManager_Realloc(str, own + other + 1, VM_MODULE, __LINE__, 0)
                                         : MemoryManager_Alloc(other + 1, VM_MODULE, __LINE__, 0));
  if (before) {
    memmove(joined + other, joined, own);
    if (other > 0) memcpy(joined, text, other);
  } else if (other > 0) {
    memcpy(joined + own, text, other);
  }
  joined[own + other] = '\0';
  if (before) sp += 8;
  Store(sp, MakeStringOwned(joined));
  return -1;
}

// The order of two strings as the comparison handler finds it (null counts
// as the empty string against it, and as greater than any other).
inline int TextOrder(const char *a, const char *b) {
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr) return *b == 0 ? 0 : 1;
  if (b == nullptr) return *a == 0 ? 0 : 1;
  return strcmp(a, b);
}

// Runs a fused run of the general form: the exit it takes, -1 (nothing
// done), or a block's PartlyDone. Block: a run of VMF_SHAPE_BLOCK, whose
// variables may be stored before they are read, whose arrays may be of
// self or of the globals, and whose stores may make locals; every other run
// of the general form takes the shorter way.
template <bool Block>
__attribute__((always_inline)) inline int RunGeneral(VMExecContext *ctx, const VMFuseRun &run,
                                                     const VMFuseCache *cache, uint8_t *&spInOut) {
  if constexpr (!Block) {
    int exit;
    if (cache != nullptr && PushedValues(run, cache, spInOut, &exit)) return exit;
  }
  FuseReg r[VMF_MAX_REGS];
  ScriptValue *source[VMF_MAX_VARS];
  ScriptValue builtins[VMF_MAX_VARS]; // the built-ins' values as their entries give them, the sources of those read
  static_assert(sizeof run.consts == sizeof(FuseReg) * VMF_MAX_CONSTS, "constants are the first registers");
  memcpy(r, run.consts, sizeof run.consts);
  if (cache != nullptr) {
    if constexpr (!Block) {
      for (int v = 0; v < run.varCount; ++v) {
        ScriptValue *p = &cache->nodes[v]->value;
        if (KindOf(*p) != KIND_REAL) return -1;
        source[v] = p;
        r[VMF_VAR_REGS + v].d = p->real;
      }
    } else {
      for (int v = 0; v < run.varCount; ++v) {
        VarNode *node = cache->nodes[v];
        if (!run.vars[v].guarded) { // a block stores it before it reads it (and may make it)
          source[v] = node != nullptr ? &node->value : nullptr;
          continue;
        }
        ScriptValue *p = &node->value;
        source[v] = p;
        if (KindOf(*p) != KIND_REAL) return -1;
        r[VMF_VAR_REGS + v].d = p->real;
      }
    }
  } else {
    for (int v = 0; v < run.varCount; ++v) {
      ScriptValue *p;
      if (run.vars[v].access == VMF_ACCESS_BUILTIN) {
        if (!ReadBuiltinReal(ctx, run.vars[v], &builtins[v])) return -1;
        p = &builtins[v];
      } else {
        p = const_cast<ScriptValue *>(DirectSource(ctx, run.vars[v]));
        if (p == nullptr || KindOf(*p) != KIND_REAL) return -1;
      }
      source[v] = p;
      r[VMF_VAR_REGS + v].d = p->real;
    }
  }
  // A run of locals reads its cached nodes in place: a copy of a few
  // pointers costs a string move that takes longer than a short run.
  VarNode *found[VMF_MAX_ARRAYS];
  VarNode *const *arrays = found;
  if (cache != nullptr) {
    if (Block && run.outerArrays && !OuterArraysKept(ctx, run, const_cast<VMFuseCache *>(cache))) return -1;
    arrays = cache->arrays;
  } else if (run.arrayCount > 0 && !FindArrays(ctx, run, found)) {
    return -1;
  }
  if (run.microCount > 0) {
    const int left = RunMicros(run, r, arrays, source, ctx, const_cast<VMFuseCache *>(cache));
    if (left != kMicrosDone) return PartlyDone(left);
  }
  // The last statement from here on (the only one of any other run).
  const int last = Block ? PartlyDone(run.stmtCount) : -1;
  if (run.storeRealSame) {
    // The variable just read holds a real: the new real goes over it.
    ScriptValue &variable = *source[run.storeSame];
    variable.real = r[run.stored.reg].d;
    variable.kind = KIND_REAL;
    if (run.builtinIndex >= 0) g_CallingBuiltinName = g_Builtins[run.builtinIndex].name;
    return 0;
  }
  ScriptValue *storeTarget = nullptr;
  ScriptValue stored;
  if (run.end == VMF_END_STORE || run.end == VMF_END_ELEMENT) {
    if (run.end == VMF_END_ELEMENT) {
      if (r[run.elementIndex].i < 0) return last;
      storeTarget = &arrays[run.elementArray]->value;
    } else if (run.storeSame >= 0) {
      storeTarget = source[run.storeSame];
    } else {
      VarNode *node = StoreNode(ctx, run, cache);
      if (node != nullptr && KindOf(node->value) == KIND_ARRAY) return last;
      // A cached local that does not exist yet is made by the store.
      if (node == nullptr && (!Block || cache == nullptr)) return last;
      storeTarget = node != nullptr ? &node->value : nullptr;
    }
    const FuseReg value = r[run.stored.reg];
    switch (run.storeType) {
    case VMF_V:
      if (run.stored.var >= 0) {
        stored.v64 = source[run.stored.var]->v64;
        stored.flags = 0;
        stored.kind = source[run.stored.var]->kind;
      } else {
        stored = MakeReal(value.d);
      }
      break;
    case VMF_D: stored = MakeReal(value.d); break;
    case VMF_I: stored = MakeReal(value.i); break;
    default: stored = MakeReal(value.i != 0 ? 1.0 : 0.0); break;
    }
  }
  // From here on the run goes through. Items left behind go first: a store
  // must not change what an earlier read left on the stack.
  uint8_t *sp = spInOut;
  for (int e = 0; e < run.entryCount; ++e) PushFuseEntry(sp, run.entries[e], r, source);
  int exit = 0;
  switch (run.end) {
  case VMF_END_STORE:
    if (run.storeSame >= 0) {
      // A real over a real: what MovePlain does, without its checks.
      storeTarget->v64 = stored.v64;
      storeTarget->kind = stored.kind;
    } else if (Block && __builtin_expect(storeTarget == nullptr, 0)) {
      VMFuseCache *kept = const_cast<VMFuseCache *>(cache);
      kept->store = AddLocal(ctx, kept, run.store.ref, stored);
    } else {
      MovePlain(*storeTarget, stored);
    }
    break;
  case VMF_END_ELEMENT:
    // The loop's indexed pop.v: the in-place move, or (nothing done) the
    // plain instructions from the statement's start.
    if (!MoveArrayElement(*storeTarget, stored, r[run.elementIndex].i)) return last;
    break;
  case VMF_END_BF: exit = r[run.stored.reg].i == 0 ? 1 : 0; break;
  case VMF_END_BT: exit = r[run.stored.reg].i != 0 ? 1 : 0; break;
  default: break;
  }
  if (run.builtinIndex >= 0) g_CallingBuiltinName = g_Builtins[run.builtinIndex].name;
  spInOut = sp;
  return exit;
}

// Script calls and returns are done in the loop while no debugger looks and
// no breakpoint is armed; otherwise their handlers run.
inline bool CallsInLoop() { return !g_DebuggerActive && !g_VMBreakpointsArmed; }

// `calleeRuns`: the callee's run table with CALL_QUIET_OTHER_CODE. `Leaf`:
// the call may end as CALL_LEAF (a call made by a run).
template <bool Leaf = false>
__attribute__((always_inline)) inline uint8_t *CallScriptInline(uint8_t *sp, VMExecContext *ctx, int scriptIndex,
                                                                int count, const VMFuseRun *returnRun,
                                                                CallOutcome *outcome,
                                                                const VMFuseRun *const *&calleeRuns);

// The cache entry of a script's answer.
inline ScriptCacheEntry &ScriptCacheSlot(int scriptIndex) {
  return g_VMScriptCache[static_cast<unsigned>(scriptIndex) % SCRIPT_CACHE_SIZE];
}

// Fills the callee's argument slots from the stack, keeping in the frame the
// caller's slots in use: past them the caller's slots hold real 0, which the
// return gives back without a copy. The ones in use past the arguments
// become real 0.
inline void SaveArguments(VMCallFrame *frame, const uint8_t *arguments, int count, int inUse) {
  const int kept = count < VM_ARGUMENT_SLOTS ? count : VM_ARGUMENT_SLOTS;
  for (int i = 0; i < inUse; ++i) frame->savedArguments[i] = g_ArgumentValues[i];
  for (int i = 0; i < kept; ++i) g_ArgumentValues[i] = Load<ScriptValue>(arguments + 16 * i);
  for (int i = kept; i < inUse; ++i) g_ArgumentValues[i] = ScriptValue{};
  frame->savedSlots = inUse;
  g_ArgumentSlotsInUse = kept;
}

__attribute__((always_inline)) inline uint8_t *LeafValue(VMExecContext *ctx, const VMFusedCode &fused, uint8_t *sp,
                                                         int count) {
  if (ctx->self == nullptr || count < fused.leafReach || count > VM_ARGUMENT_SLOTS ||
      fused.leafTable != g_BuiltinVariableCount)
    return nullptr;
  uint32_t kinds = 0;
  for (int i = 0; i < count; ++i) kinds |= Load<ScriptValue>(sp + 16 * i).kind;
  static_assert(KIND_REAL == 0, "the kinds of reals together are a real's");
  if ((kinds & KIND_MASK) != KIND_REAL) return nullptr;
  // The chain as ChainValue works it out, its steps written in here.
  const VMFuseRun &leaf = *fused.leaf;
  const LeafArguments vars{sp, fused.leafSlots};
  double value = leaf.first.var < 0 ? leaf.first.k : vars(leaf.first.var).real;
  for (const VMFuseOperand *step = leaf.steps, *end = leaf.steps + leaf.stepCount; step != end; ++step)
    if (!ChainStep(*step, vars, value)) return nullptr;
  sp += 16 * count - 16;
  StoreRealItem(sp, value);
  ClearVariableErrors(leaf.clears);
  return sp;
}

// The call of a script whose code starts with its guard (see
// VMFusedCode::guard) as the frame, the test's run, the return's run and the
// return would leave the stack when the test goes the way that returns: the
// pushed arguments replaced by the argument returned. Null, nothing touched,
// when the test goes the other way (its exit in *passed) or could take
// another (as LeafValue).
__attribute__((always_inline)) inline uint8_t *GuardedValue(VMExecContext *ctx, const VMFusedCode &fused, uint8_t *sp,
                                                            int count, int *passed) {
  if (count < fused.guardReach || count > VM_ARGUMENT_SLOTS || fused.leafTable != g_BuiltinVariableCount ||
      ctx->self == nullptr)
    return nullptr;
  uint32_t kinds = 0;
  for (int i = 0; i < count; ++i) kinds |= Load<uint32_t>(sp + 16 * i + offsetof(ScriptValue, kind));
  // Whole kind words of 0: plain reals, which the return reads as they are.
  if (kinds != KIND_REAL) return nullptr;
  const VMFuseRun &test = *fused.guard;
  const double tested = Load<double>(sp + 16 * fused.guardSlot);
  const int exit = TestExit(test, CompareResult(fused.guardCompare, tested - test.consts[0].d));
  if (exit != fused.guardExit) {
    *passed = exit;
    return nullptr;
  }
  const double value = Load<double>(sp + 16 * fused.guardReturns);
  sp += 16 * count - 16;
  StoreRealItem(sp, value);
  ClearVariableErrors();
  return sp;
}

// `returnRun`: the caller's fused run at the return pc when a run makes
// the call, null otherwise.
template <bool Leaf>
__attribute__((always_inline)) inline uint8_t *CallScriptInline(uint8_t *sp, VMExecContext *ctx, int scriptIndex,
                                                                int count, const VMFuseRun *returnRun,
                                                                CallOutcome *outcome,
                                                                const VMFuseRun *const *&calleeRuns) {
  *outcome = CALL_NO_FRAME;
  bool quiet = true;
  // The entry is the script's own whether it is cached or asked for now.
  ScriptCacheEntry *const script = &ScriptCacheSlot(scriptIndex);
  CCode *unit = script->unit;
  if (__builtin_expect(script->index != scriptIndex || script->generation != g_VMScriptTableGeneration ||
                           script->hook != g_CodeCallableHooks.lookup,
                       0)) {
    quiet = false;
    if (!AskScriptForCall(ctx, scriptIndex)) return sp;
    unit = script->unit;
  }
  VMBuffer *buffer = unit ? unit->GetVMBuffer() : nullptr;
  if (__builtin_expect(buffer == nullptr, 0)) return SkipCodelessCall(sp, count);
  // A unit verified against the current string table needs no second look.
  // A cache entry is younger than the table (a new table makes the cache
  // entries old), and its unit's code was looked at against the table when
  // the answer was asked for: here only code not verified at all (a unit
  // given new code since) is looked at again.
  if (__builtin_expect(ctx->callDepth >= VM_MAX_CALL_DEPTH || buffer->m_verified != 1, 0)) {
    quiet = false;
    if (!CalleeAccepted(ctx, CachedName(script), unit, buffer)) return sp;
  }
  if (__builtin_expect(g_VMTrace, 0)) {
    quiet = false;
    const char *name = CachedName(script);
    DebugConsole.Output("script call = %s\n", name ? name : "");
  }
  int passed = -1; // the guard's exit when it was worked out and does not return
  // A leaf makes no call: a script calling itself is none. A guard is
  // looked for in a script calling itself, the recursion it ends.
  if (Leaf && buffer != ctx->code) {
    const VMFusedCode *fused = static_cast<const VMFusedCode *>(buffer->m_fused);
    if (fused != nullptr && fused->leaf != nullptr && quiet && !ProfilerActive) {
      uint8_t *after = LeafValue(ctx, *fused, sp, count);
      if (after != nullptr) {
        *outcome = CALL_LEAF;
        return after;
      }
    }
  } else if (Leaf) {
    const VMFusedCode *fused = static_cast<const VMFusedCode *>(buffer->m_fused);
    if (fused != nullptr && fused->guard != nullptr && quiet && !ProfilerActive) {
      uint8_t *after = GuardedValue(ctx, *fused, sp, count, &passed);
      if (after != nullptr) {
        *outcome = CALL_LEAF;
        return after;
      }
    }
  }
  // Room for the frame below the arguments, its alignment and the callee's
  // deepest stack. The frame goes under the arguments, so each of them moves
  // once, straight into its slot.
  sp = EnsureStack(ctx, sp, static_cast<int64_t>(sizeof(VMCallFrame)) + 16 + buffer->m_maxStackBytes);
  const uint8_t *arguments = sp;
  uint8_t *callerSp = sp + 16 * count;
  uint8_t *framePos = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(sp) - sizeof(VMCallFrame)) &
                                                  ~uintptr_t(15));
  VMCallFrame *frame = reinterpret_cast<VMCallFrame *>(framePos);
  // Only the caller's slots in use are kept (past them it has real 0). The
  // ones in use past the arguments become real 0. The caller's mark comes
  // back as found here: slots past it are real 0 again after the return.
  int inUse = g_ArgumentSlotsInUse;
  if (__builtin_expect(inUse == VM_ARGUMENT_SLOTS, 0)) inUse = VM_ArgumentSlotsHeld();
  frame->slotsInUse = inUse;
  if (__builtin_expect(count == 1 && inUse <= 1, 1)) {
    // The common one-argument call, without the loops.
    frame->savedArguments[0] = g_ArgumentValues[0];
    g_ArgumentValues[0] = Load<ScriptValue>(arguments);
    frame->savedSlots = 1;
    g_ArgumentSlotsInUse = 1;
  } else {
    SaveArguments(frame, arguments, count, inUse);
  }
  uint8_t *const top = ctx->stackTop;
  frame->pc = ctx->pc;
  frame->argCount = g_ArgumentCount;
  frame->frameDistance = top - ctx->framePos;
  VMBuffer *const callerCode = ctx->code;
  VMBuffer *const callerLines = ctx->lines;
  const char *const callerSource = ctx->source;
  const char *const callerName = ctx->codeName;
  frame->code = callerCode;
  frame->lines = callerLines;
  frame->source = callerSource;
  frame->codeName = callerName;
  frame->locals = ctx->locals;
  frame->callerSp = callerSp;
  frame->callerWith = ctx->withTop;
  frame->returnRun = returnRun;
  ctx->framePos = framePos;
  ctx->pc = 0;
  VMBuffer *const lines = unit->GetLineTable();
  const char *const source = unit->GetSourceText();
  const char *const name = unit->GetName();
  // A script calling itself (the common recursion) keeps the code fields.
  const bool sameCode = buffer == callerCode && lines == callerLines && source == callerSource && name == callerName;
  frame->sameCode = sameCode;
  if (__builtin_expect(!sameCode, 0)) {
    ctx->code = buffer;
    ctx->codeBytes = buffer->GetData();
    ctx->codeLength = buffer->GetSize();
    ctx->lines = lines;
    ctx->source = source;
    ctx->codeName = name;
  }
  g_ArgumentCount = count;
  ctx->locals = TakeLocals();
  ++ctx->callDepth;
  if (ProfilerPush(1, unit->GetIndex())) quiet = false;
  *outcome = CALL_FRAMED;
  if (quiet) {
    if (sameCode) {
      *outcome = passed < 0 ? CALL_QUIET_SAME_CODE : static_cast<CallOutcome>(CALL_QUIET_PASSED_0 + passed);
    } else if (const VMFusedCode *fused = static_cast<const VMFusedCode *>(buffer->m_fused)) {
      const VMFuseRun *const *kept = script->runs;
      if (__builtin_expect(fused->runPtr == kept, 1)) {
        calleeRuns = kept;
        *outcome = CALL_QUIET_OTHER_CODE;
      } else {
        script->runs = fused->runPtr; // for the next call; this one takes the general way
      }
    }
  }
  return framePos;
}

} // namespace
