// The bytecode machine's calls, the parts not inlined: the script look-up
// cache and its cold paths, the call handler, built-in, extension and
// compiled script calls by index, the closing of a callee's with blocks and
// the lent-string call of a built-in that only reads its strings. The
// inline script call and the frame's return are in VM_ExecInternal.h.
#include "Files/Code/VM_ExecInternal.h"

// --- frames ----------------------------------------------------------------------------------
// A return from inside with statements of the callee: closes them down to
// the caller's innermost record. The outermost of them found the self and
// other the callee started with, which are the caller's.
__attribute__((noinline, cold)) void CloseCalleeWiths(VMExecContext *ctx, uint8_t *callerWith) {
  VMWithRecord outermost{}; // filled whenever a record was closed
  if (!UnwindWiths(ctx, callerWith, &outermost)) return;
  ctx->self = outermost.savedSelf;
  ctx->other = outermost.savedOther;
}

// "push.v X ; call F" or "push.v X ; push.s K ; conv.s.v ; call F" where F
// is a built-in that only reads its strings and X holds a string: X's own string
// is lent to F as its first argument, or its second after the constant K
// (pushed after X, so every other argument is already on the stack),
// instead of a copy being made and freed, which for a long string costs more
// than F. pc is the one after the push.v; gives the pc after the call, or -1
// (nothing done) for any other code or variable.
int32_t CallTextReader(VMExecContext *ctx, const uint8_t *code, int32_t pc, int32_t length, uint32_t ref,
                       uint32_t word, uint8_t **stack) {
  int32_t at = pc;
  const char *constant = nullptr;
  if (at + 20 <= length && code[at + 3] == OP_PUSH) {
    const uint32_t push = Load<uint32_t>(code + at), conv = Load<uint32_t>(code + at + 8);
    if (VM_Type1(push) != VMT_S || VM_Opcode(conv) != OP_CONV || VM_Type1(conv) != VMT_S || VM_Type2(conv) != VMT_V ||
        !VM_StringTable_Get(Load<int32_t>(code + at + 4), &constant))
      return -1;
    at += 12;
  }
  if (at + 8 > length) return -1;
  const uint32_t call = Load<uint32_t>(code + at);
  if (VM_Opcode(call) != OP_CALL || VM_Type1(call) != VMT_I) return -1;
  const int32_t index = Load<int32_t>(code + at + 4);
  if (index < 0 || index >= g_BuiltinCount || !g_Builtins[index].readsTextOnly) return -1;
  const int count = static_cast<int>(VM_OperandU16(call));
  const int lentAt = constant != nullptr ? 1 : 0; // the argument X is
  if (count < lentAt + 1) return -1;
  const int id = static_cast<int>(ref & VMREF_ID_MASK);
  const ScriptValue *held = nullptr;
  if (id < VARIABLE_BUILTIN_LIMIT) {
    constexpr uint32_t kNeeded = VMREF_DESIGNATOR_IN_WORD | VMREF_NO_INDEX;
    const int designator = VM_Operand16(word);
    if ((ref & (kNeeded | VMREF_INSTANCE_ID)) != kNeeded ||
        (designator != TARGET_UNQUALIFIED && designator != TARGET_SELF) || ctx->self == nullptr)
      return -1;
    const int slot = ArgumentSlotOfId(id);
    if (slot < 0) return -1;
    held = &g_ArgumentValues[slot];
  } else {
    CVariableList *list = DirectList(ctx, ref, word);
    VarNode *node = list != nullptr ? list->Find(id) : nullptr;
    if (node == nullptr) return -1;
    held = &node->value;
  }
  if (KindOf(*held) != KIND_STRING) return -1;
  ClearVariableErrors();
  BuiltinRecord &record = g_Builtins[index];
  g_CallingBuiltinName = record.name;
  if (g_VMTrace) DebugConsole.Output("func call = %s\n", record.name);
  ctx->currentPc = at;
  uint8_t *sp = *stack - 16;
  ScriptValue lent;
  lent.v64 = held->v64;
  lent.flags = 0;
  lent.kind = held->kind;
  Store(sp, lent);
  if (constant != nullptr) {
    sp -= 16;
    Store(sp, MakeStringOwned(VM_DupText(constant)));
  }
  ScriptValue result{};
  ProfilerPush(0, index);
  ScriptValue *args = AlignedArguments(sp, count);
  record.function(result, ctx->self, ctx->other, count, args);
  ProfilerPop();
  ReleaseArguments(reinterpret_cast<uint8_t *>(args), lentAt);
  ReleaseArguments(reinterpret_cast<uint8_t *>(args + lentAt + 1), count - lentAt - 1);
  sp += 16 * count;
  sp -= 16;
  Store(sp, result);
  *stack = sp;
  return at + 8;
}

ScriptCacheEntry g_VMScriptCache[SCRIPT_CACHE_SIZE];

namespace {

// The names, apart: only traces and errors read them.
const char *s_scriptCacheNames[SCRIPT_CACHE_SIZE];

} // namespace

const char *CachedName(const ScriptCacheEntry *entry) { return s_scriptCacheNames[entry - g_VMScriptCache]; }

namespace {

// Asks the look-up and keeps its answer in the script's entry; false when
// there is no such script. The generation is read before the hook runs, so a
// change made while it runs leaves the answer unkept.
__attribute__((noinline, cold)) bool AskScriptLookup(int scriptIndex) {
  const uint64_t generation = g_VMScriptTableGeneration;
  auto *const hook = g_CodeCallableHooks.lookup;
  VMScriptInfo info{};
  if (hook == nullptr || !hook(scriptIndex, &info)) return false;
  ScriptCacheEntry &entry = ScriptCacheSlot(scriptIndex);
  entry.hook = hook;
  entry.generation = generation;
  entry.index = scriptIndex;
  entry.unit = info.code;
  entry.runs = nullptr;
  s_scriptCacheNames[&entry - g_VMScriptCache] = info.name;
  return true;
}

} // namespace

// A script without bytecode: the arguments go and the call gives real 0.
__attribute__((noinline, cold)) uint8_t *SkipCodelessCall(uint8_t *sp, int count) {
  ReleaseArguments(sp, count);
  sp += 16 * count;
  sp -= 16;
  Store(sp, MakeReal(0.0));
  return sp;
}

// The checks of a call that are not the common case: the depth limit, and
// the unit's verification against the current string table. False with the
// error raised when the call must not go on.
__attribute__((noinline, cold)) bool CalleeAccepted(VMExecContext *ctx, const char *scriptName, CCode *unit,
                                                    VMBuffer *buffer) {
  const char *name = scriptName ? scriptName : "";
  if (ctx->callDepth >= VM_MAX_CALL_DEPTH) {
    VMErrorF(ctx, "Stack overflow: script %s called too deeply (%d nested script calls)", name, ctx->callDepth);
    return false;
  }
  char message[256];
  if (!VM_VerifyCode(buffer, message, sizeof message)) {
    VMErrorF(ctx, "Malformed bytecode in %s: %s", unit->GetName() ? unit->GetName() : name, message);
    return false;
  }
  return true;
}

// A call's script asked for (its answer not cached, or cached before a
// change): false with the error raised when there is no such script or its
// code is refused. The code of an answer asked for now is looked at against
// the current string table (the depth first, as for every call).
__attribute__((noinline, cold)) bool AskScriptForCall(VMExecContext *ctx, int scriptIndex) {
  if (!AskScriptLookup(scriptIndex)) {
    VMErrorF(ctx, "call to non-existent script\n");
    return false;
  }
  const ScriptCacheEntry &entry = ScriptCacheSlot(scriptIndex);
  VMBuffer *const code = entry.unit ? entry.unit->GetVMBuffer() : nullptr;
  return code == nullptr || code->m_verifiedStrings == VM_StringTable_Generation() ||
         CalleeAccepted(ctx, CachedName(&entry), entry.unit, code);
}

namespace {

uint8_t *CallScript(uint8_t *sp, VMExecContext *ctx, int scriptIndex, int count) {
  CallOutcome outcome;
  const VMFuseRun *const *calleeRuns = nullptr;
  return CallScriptInline(sp, ctx, scriptIndex, count, nullptr, &outcome, calleeRuns);
}

} // namespace

uint8_t *DoCall(uint32_t word, uint8_t *sp, const uint8_t *operand, VMExecContext *ctx) {
  if (VM_Type1(word) != VMT_I) {
    VMErrorF(ctx, "DoCall :: Execution Engine type error");
    return sp;
  }
  int32_t index = Load<int32_t>(operand);
  int count = static_cast<int>(VM_OperandU16(word));
  if (index >= 0 && index < FUNCTION_INDEX_SCRIPT) {
    if (index >= g_BuiltinCount || g_Builtins[index].function == nullptr) {
      VMErrorF(ctx, "DoCall :: Execution Error - no built-in function with index %d", index);
      return sp;
    }
    return CallBuiltinOnStack(ctx, sp, index, count);
  }
  if (index >= FUNCTION_INDEX_SCRIPT && index < FUNCTION_INDEX_EXTENSION) {
    if (index == FUNCTION_INDEX_SCRIPT_EXECUTE) {
      ScriptValue *args = AlignedArguments(sp, count);
      index = ArgAsInt32(args, 0) + FUNCTION_INDEX_SCRIPT;
      if (reinterpret_cast<uint8_t *>(args) != sp) memmove(sp, args, static_cast<size_t>(count) * 16);
      ReleaseArguments(sp, 1);
      sp += 16;
      --count;
    }
    return CallScript(sp, ctx, index - FUNCTION_INDEX_SCRIPT, count);
  }
  if (index >= FUNCTION_INDEX_EXTENSION) {
    ScriptValue result{};
    ScriptValue *args = AlignedArguments(sp, count);
    if (g_CodeCallableHooks.extensionCallById)
      g_CodeCallableHooks.extensionCallById(index - FUNCTION_INDEX_EXTENSION, count, args, &result);
    ReleaseArguments(reinterpret_cast<uint8_t *>(args), count);
    sp += 16 * count;
    sp -= 16;
    Store(sp, result);
    return sp;
  }
  VMErrorF(ctx, "DoCall :: Execution Error - no function with index %d", index);
  return sp;
}

ScriptValue &CallBuiltinByIndex(CInstance *self, CInstance *other, ScriptValue &result, int count, int index,
                                ScriptValue **arguments) {
  FreeValue(result);
  if (index < 0 || index >= g_BuiltinCount || g_Builtins[index].function == nullptr) {
    ScriptErrorF("No built-in function with index %d", index);
    return result;
  }
  ScriptValue local[VM_ARGUMENT_SLOTS];
  ScriptValue *block = count <= VM_ARGUMENT_SLOTS ? local
                                                  : static_cast<ScriptValue *>(MemoryManager_Alloc(
                                                        sizeof(ScriptValue) * count, VM_MODULE, __LINE__, 0));
  for (int i = 0; i < count; ++i) memcpy(&block[i], arguments[i], sizeof(ScriptValue));
  g_Builtins[index].function(result, self, other, count, block);
  if (block != local) MemoryManager_Free(block);
  return result;
}

ScriptValue &VM_CallExtension(CInstance *, CInstance *, ScriptValue &result, int count, int index,
                              ScriptValue **arguments) {
  ScriptValue local[VM_ARGUMENT_SLOTS];
  ScriptValue *block = count <= VM_ARGUMENT_SLOTS
                           ? local
                           : static_cast<ScriptValue *>(MemoryManager_Alloc(sizeof(ScriptValue) * count, VM_MODULE,
                                                                            __LINE__, MEMORY_ZERO_FILL));
  for (int i = 0; i < count; ++i) {
    block[i] = ScriptValue{};
    CopyValueShared(block[i], *arguments[i]);
  }
  if (g_CodeCallableHooks.extensionCallFromCode)
    g_CodeCallableHooks.extensionCallFromCode(index - FUNCTION_INDEX_EXTENSION, count, block, &result);
  for (int i = 0; i < count; ++i) FreeValue(block[i]);
  if (block != local) MemoryManager_Free(block);
  return result;
}

namespace {

int s_nativeScriptDepth = 0;
// Compiled scripts recurse on the C stack with frames of their own.
constexpr int kMaxNativeScriptDepth = 1024;

} // namespace

ScriptValue &CallScriptByIndex(CInstance *self, CInstance *other, ScriptValue &result, int count, int scriptIndex,
                               ScriptValue **arguments) {
  VMScriptInfo info{};
  if (g_CodeCallableHooks.lookup == nullptr || !g_CodeCallableHooks.lookup(scriptIndex, &info) ||
      info.compiledEntry == nullptr || info.compiledEntry->function == nullptr) {
    ScriptErrorF("call to non-existent script\n");
    return result;
  }
  SetReal(result, 0.0);
  if (s_nativeScriptDepth >= kMaxNativeScriptDepth) {
    ScriptErrorF("Stack overflow: script %s called too deeply (%d nested script calls)", info.name ? info.name : "",
                 s_nativeScriptDepth);
    return result;
  }
  ++s_nativeScriptDepth;
  reinterpret_cast<CompiledScriptFn>(info.compiledEntry->function)(self, other, result, count, arguments);
  --s_nativeScriptDepth;
  return result;
}
