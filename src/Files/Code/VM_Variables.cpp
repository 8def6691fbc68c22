// The bytecode machine's variables, the parts not inlined: names for
// errors, store failures, the fetch loop's in-place string append and
// built-in step, and the pool of locals lists. Decoding references and the
// direct reads are in VM_ExecInternal.h.
#include "Files/Code/VM_ExecInternal.h"

// --- the locals pool ---------------------------------------------------------------
CVariableList **g_VMLocalsPool = nullptr;
int g_VMLocalsIndex = 0;
int g_VMLocalsCapacity = 0;

// --- variable access helpers ----------------------------------------------------------------
const char *ObjectName(int index) {
  const char *name = g_ErrorReportHooks.objectName ? g_ErrorReportHooks.objectName(index) : nullptr;
  return name ? name : "<undefined>";
}
const char *VariableName(int id) {
  const char *name = VariableNameFromId(id);
  return name ? name : "<unknown variable>";
}

void IndexErrorFields(int *row, int *column, int *rowCount, int *rowLength) {
  *row = ArrayIndexError.row;
  *column = ArrayIndexError.column;
  *rowCount = ArrayIndexError.rowCount;
  *rowLength = ArrayIndexError.rowLength;
}

// The error of a pop.v whose store failed (an index out of range, or a
// variable that cannot be set).
void ReportStoreFailure(VMExecContext *ctx, const VarRef &ref) {
  if (ArrayIndexError.set) {
    int row, column, rowCount, rowLength;
    IndexErrorFields(&row, &column, &rowCount, &rowLength);
    VMErrorF(ctx, "Pop :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)", row, column,
             rowCount, rowLength, ref.designator, VariableName(ref.id), ref.id, ref.index);
  } else {
    VMErrorF(ctx, "Pop :: Execution Error - Variable set failed %s - read only variable?", VariableName(ref.id));
  }
}

// Converts a popped store value of type 2 into the value stored.
uint8_t *PopStoreValue(int type, uint8_t *sp, ScriptValue *value) {
  switch (type) {
  case VMT_D: *value = MakeReal(Load<double>(sp)); return sp + 8;
  case VMT_I: *value = MakeReal(Load<int32_t>(sp)); return sp + 4;
  case VMT_L: *value = MakeReal(static_cast<double>(Load<int64_t>(sp))); return sp + 8;
  case VMT_B: *value = MakeReal(Load<int32_t>(sp) != 0 ? 1.0 : 0.0); return sp + 4;
  case VMT_V: *value = Load<ScriptValue>(sp); return sp + 16;
  case VMT_S: *value = MakeStringOwned(Load<char *>(sp)); return sp + 8;
  default: return nullptr;
  }
}

// --- the pool ------------------------------------------------------------------------------
__attribute__((noinline, cold)) void GrowPool() {
  int capacity = g_VMLocalsIndex + 1;
  g_VMLocalsPool = static_cast<CVariableList **>(MemoryManager_Realloc(
      g_VMLocalsPool, sizeof(CVariableList *) * capacity, VM_MODULE, __LINE__, MEMORY_ZERO_FILL));
  for (int i = g_VMLocalsCapacity; i < capacity; ++i) g_VMLocalsPool[i] = new CVariableList();
  g_VMLocalsCapacity = capacity;
}

CVariableList *VM_AllocLocals() { return TakeLocals(); }

int VM_LocalsInUse() { return g_VMLocalsIndex; }

namespace {

// "push.v X ; push.s K ; add.s.v ; pop.v.v X" (X += "K") on a user variable
// holding a string of its own: K is appended to X's block, which grows to at
// least twice its size, instead of X being copied out, joined into a new
// string and freed. pc is the one after the push.v; gives the pc after the
// pop, or -1 (nothing done) where the plain instructions would differ or
// report (another store, no string, a bad string index, a string too long).
// The byte length of the string AppendInPlace grew last (see there).
size_t s_appendedBytes = 0;

} // namespace

int32_t AppendInPlace(VMExecContext *ctx, const uint8_t *code, int32_t pc, int32_t length, uint32_t ref,
                      uint32_t word) {
  if (pc + 20 > length) return -1;
  const uint32_t push = Load<uint32_t>(code + pc), add = Load<uint32_t>(code + pc + 8),
                 pop = Load<uint32_t>(code + pc + 12);
  if (VM_Opcode(push) != OP_PUSH || VM_Type1(push) != VMT_S || VM_Opcode(add) != OP_ADD || VM_Type1(add) != VMT_S ||
      VM_Type2(add) != VMT_V || VM_Opcode(pop) != OP_POP || VM_Type1(pop) != VMT_V || VM_Type2(pop) != VMT_V ||
      Load<uint32_t>(code + pc + 16) != ref || VM_Operand16(pop) != VM_Operand16(word))
    return -1;
  if (static_cast<int>(ref & VMREF_ID_MASK) < VARIABLE_BUILTIN_LIMIT) return -1;
  CVariableList *list = DirectList(ctx, ref, word);
  VarNode *node = list != nullptr ? list->Find(static_cast<int>(ref & VMREF_ID_MASK)) : nullptr;
  if (node == nullptr || KindOf(node->value) != KIND_STRING) return -1;
  const char *text = nullptr;
  if (!VM_StringTable_Get(Load<int32_t>(code + pc + 4), &text)) return -1;
  char *held = node->value.str;
  if (held != nullptr && !MemoryManager_IsAllocated(held)) return -1;
  // The string last grown here keeps its length while its block is watched
  // (no one freed, moved or rewrote it): a loop appending to one string does
  // not walk it every iteration.
  const size_t have = held == nullptr                                           ? 0
                      : MemoryManager_IsWatched(MEMORY_WATCH_APPEND_SLOT, held) ? s_appendedBytes
                                                                                : strlen(held),
               more = text != nullptr ? strlen(text) : 0;
  if (!TextLengthFits(static_cast<int64_t>(have + more))) return -1;
  const size_t need = have + more + 1;
  const size_t room = held != nullptr ? static_cast<size_t>(MemoryManager_GetSize(held)) : 0;
  if (room < need) {
    size_t grown = room * 2 > need ? room * 2 : need;
    if (grown > static_cast<size_t>(MAX_TEXT_LENGTH) + 1) grown = need;
    held = static_cast<char *>(held != nullptr ? MemoryManager_Realloc(held, grown, VM_MODULE, __LINE__, 0)
                                               : MemoryManager_Alloc(grown, VM_MODULE, __LINE__, 0));
  }
  MemoryManager_Changed(held);
  if (more > 0) memcpy(held + have, text, more);
  held[have + more] = '\0';
  MemoryManager_Watch(MEMORY_WATCH_APPEND_SLOT, held);
  s_appendedBytes = have + more;
  node->value.str = held;
  node->value.kind = KIND_STRING;
  ClearVariableErrors();
  ctx->currentPc = pc + 12;
  return pc + 20;
}

// The step once its instructions are known: the variable of that id and
// designator, the constant, the operator, where the pop stands and the pc
// after the push.v. What BuiltinStep gives.
int32_t StepBuiltin(VMExecContext *ctx, int id, int designator, int32_t constant, bool add, int32_t popPc,
                    int32_t pushedPc, uint8_t **stack) {
  CInstance *const self = ctx->self;
  if (self == nullptr || ArgumentSlotOfId(id) >= 0) return -1;
  // A declared global of that id is read and stored elsewhere: the handlers'.
  if (designator == TARGET_UNQUALIFIED && Variable_IsGlobalDeclared(id)) return -1;
  ClearVariableErrors();
  const double b = constant;
  double position;
  if (Variable_GetBuiltinReal(self, id, &position)) {
    // x or y: what the general read and store do with them, the real kept
    // out of a value.
    const double stored = add ? position + b : position - b;
    ctx->currentPc = popPc;
    ctx->pc = popPc + 8;
    if (!Variable_SetBuiltinReal(self, id, stored)) {
      const ScriptValue value = MakeReal(stored);
      if (!Variable_SetValue(self, id, ARRAY_NO_INDEX, &value) || ArrayIndexError.set)
        ReportStoreFailure(ctx, VarRef{id, designator, ARRAY_NO_INDEX});
    }
    return kBuiltinStepStored;
  }
  ScriptValue value = MakeReal(0.0);
  if (!Variable_GetValue(self, id, ARRAY_NO_INDEX, &value)) {
    FreeValue(value);
    return -1; // the handler reads again and reports
  }
  if (KindOf(value) != KIND_REAL) {
    *stack -= 16;
    Store(*stack, value);
    return pushedPc;
  }
  ScriptValue stored = MakeReal(add ? value.real + b : value.real - b);
  const VarRef target{id, designator, ARRAY_NO_INDEX};
  ctx->currentPc = popPc;
  ctx->pc = popPc + 8;
  ClearVariableErrors(VARERR_INDEX);
  // Both values are reals: nothing to give back.
  const bool ok = Variable_SetValue(self, id, ARRAY_NO_INDEX, &stored);
  if (!ok || ArrayIndexError.set) ReportStoreFailure(ctx, target);
  return kBuiltinStepStored;
}
