#include "Files/Code/Code_Interpret.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_ExecInline.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Operator.h"
#include "Files/Code/Code_Phase1.h"
#include "Files/Code/Code_Phase3.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Variable/Variable.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const char *const kModule = "Files/Code/Code_Interpret";

// Calls and blocks nested right now: both recurse on the native stack.
int s_callDepth = 0;
int s_nesting = 0;

// The lowest address the native stack may reach before a call is refused,
// found for the thread on its first call: a guard behind the counts for
// nesting they do not see (statements and expressions within one unit).
thread_local uintptr_t t_stackFloor = 0;
constexpr size_t kStackReserve = 1 << 20;

__attribute__((noinline)) uintptr_t FindStackFloor(uintptr_t here) {
  void *base = nullptr;
  size_t size = 0;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstack(&attributes, &base, &size);
    pthread_attr_destroy(&attributes);
  }
  const uintptr_t low = reinterpret_cast<uintptr_t>(base);
  // Unknown bounds: only the counts hold.
  t_stackFloor = size > 2 * kStackReserve && low < here ? low + kStackReserve : 1;
  return t_stackFloor;
}

inline bool NativeStackLow() {
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  uintptr_t floor = t_stackFloor;
  if (__builtin_expect(floor == 0, 0)) floor = FindStackFloor(here);
  return here < floor;
}

// The statement handlers stay out of Code_ExecStatement, so that the dispatch
// itself saves no registers and jumps straight to them.
#define NOT_INLINED __attribute__((noinline))

int Fail(CodeExecContext *context, int position, const char *message) {
  ReportCompileError(context->code, position, message);
  return EXEC_FAILED;
}

bool UninitialisedVariablesSet() {
  return g_VariableStoreHooks.uninitialisedReadsFail != nullptr && g_VariableStoreHooks.uninitialisedReadsFail();
}

struct VariableRef {
  int32_t target;
  int32_t id;
  int32_t index;
};

int ReportUnknownVariable(CodeExecContext *context, const ParseNode *node, const VariableRef &ref) {
  const char *name = VariableNameFromId(ref.id);
  char message[640];
  std::snprintf(message, sizeof message, "Unknown variable %.512s%s", name ? name : "",
                ref.index != ARRAY_NO_INDEX ? " or array index out of bounds" : "");
  return Fail(context, node->position, message);
}

// A number written in the code, which needs no evaluation.
inline bool IsRealConstant(const ParseNode &node) {
  return node.kind == NODE_CONSTANT && node.value.kind == KIND_REAL;
}

bool TryReal(CodeExecContext *context, const ParseNode *node, double *out);
inline bool TryOperand(CodeExecContext *context, const ParseNode *node, double *out);
bool RealShaped(const ParseNode *node);
int EvalNode(CodeExecContext *context, ParseNode *node, ScriptValue *result, bool tryReal);

int EvalIndex(CodeExecContext *context, ParseNode *node, int32_t *out) {
  ScriptValue value = MakeReal(0.0);
  const bool realShaped = RealShaped(node);
  int code = EXEC_DONE;
  if (!realShaped || !TryOperand(context, node, &value.real)) {
    value.real = 0.0;
    code = EvalNode(context, node, &value, !realShaped);
  }
  if (code != EXEC_DONE) {
    ReleaseValue(value);
    return code;
  }
  if (value.kind != KIND_REAL) {
    ReleaseValue(value);
    return Fail(context, node->position, "Wrong type of array index");
  }
  if (value.real >= 31999.5) return Fail(context, node->position, "Array index >= 32000");
  const int32_t index = Code_RoundToInt(value.real);
  if (index < 0) return Fail(context, node->position, "Negative array index");
  *out = index;
  return EXEC_DONE;
}

int EvalVariableRef(CodeExecContext *context, ParseNode *node, VariableRef *ref) {
  ref->id = node->id;
  ref->index = ARRAY_NO_INDEX;
  if (node->kind == NODE_SIMPLE_VARIABLE) {
    ref->target = node->target;
    return EXEC_DONE;
  }
  if (node->childCount < 1) return Fail(context, node->position, "Wrong type of variable index");
  ScriptValue target = MakeReal(0.0);
  int code = EXEC_DONE;
  if (IsRealConstant(node->children[0]))
    target.real = node->children[0].value.real;
  else
    code = Code_EvalExpression(context, &node->children[0], &target);
  if (code != EXEC_DONE) {
    ReleaseValue(target);
    return code;
  }
  if (target.kind != KIND_REAL) {
    ReleaseValue(target);
    return Fail(context, node->children[0].position, "Wrong type of variable index");
  }
  ref->target = Code_RoundToInt(target.real);
  if (node->childCount >= 2) {
    int32_t first = 0;
    code = EvalIndex(context, &node->children[1], &first);
    if (code != EXEC_DONE) return code;
    ref->index = first;
    if (node->childCount >= 3) {
      int32_t second = 0;
      code = EvalIndex(context, &node->children[2], &second);
      if (code != EXEC_DONE) return code;
      ref->index = first * ARRAY_ROW_STRIDE + second;
    }
  }
  return EXEC_DONE;
}

// The store a reference without an index reaches directly: the locals, the
// globals or self's user variables; null when the general access is needed.
CVariableList *DirectList(CodeExecContext *context, const VariableRef &ref) {
  if (ref.index != ARRAY_NO_INDEX) return nullptr;
  switch (ref.target) {
  case TARGET_LOCAL: return context->locals;
  case TARGET_UNQUALIFIED:
    if (ref.id < VARIABLE_BUILTIN_LIMIT) return nullptr;
    if (Variable_IsGlobalDeclared(ref.id)) return Variable_GlobalList();
    return CInstanceBase::GetVariableList(context->self);
  case TARGET_GLOBAL: return Variable_GlobalList();
  case TARGET_SELF: return ref.id < VARIABLE_BUILTIN_LIMIT ? nullptr : CInstanceBase::GetVariableList(context->self);
  default: return nullptr;
  }
}

bool ReadVariable(CodeExecContext *context, const VariableRef &ref, ScriptValue *out) {
  ResetValue(*out);
  if (CVariableList *list = DirectList(context, ref)) {
    VarNode *node = list->Find(ref.id);
    if (node != nullptr && ReadPlain(out, node->value)) {
      ClearVariableErrors();
      return true;
    }
  } else if (ref.index == ARRAY_NO_INDEX && ref.id < VARIABLE_BUILTIN_LIMIT &&
             (ref.target == TARGET_UNQUALIFIED || ref.target == TARGET_SELF)) {
    // Script arguments, read on nearly every line of a script.
    const int slot = ArgumentSlotOfId(ref.id);
    if (slot >= 0 && ReadPlain(out, g_ArgumentValues[slot])) return true;
  }
  switch (ref.target) {
  case TARGET_LOCAL: return context->locals != nullptr && context->locals->GetValue(ref.id, ref.index, out);
  case TARGET_UNQUALIFIED:
    if (Variable_IsGlobalDeclared(ref.id)) return Variable_GetGlobal(ref.id, ref.index, out);
    return Variable_GetValue(context->self, ref.id, ref.index, out);
  case TARGET_GLOBAL: return Variable_GetGlobal(ref.id, ref.index, out);
  case TARGET_NOONE: return false;
  case TARGET_OTHER: return Variable_GetValue(context->other, ref.id, ref.index, out);
  case TARGET_SELF: return Variable_GetValue(context->self, ref.id, ref.index, out);
  default: return Variable_GetValueOnTarget(ref.target, ref.id, ref.index, out);
  }
}

// A call whose arguments can be evaluated in any order with the same
// result: constants, variables without an index and operators over them.
// Only such a call is lent strings (EvalCall), so no argument evaluated after
// a lent one can change the variable that lent it.
bool ArgumentsWithoutEffects(const ParseNode *node) {
  for (int i = 0; i < node->childCount; ++i) {
    const ParseNode &argument = node->children[i];
    if (argument.kind != NODE_CONSTANT && argument.kind != NODE_SIMPLE_VARIABLE && !RealShaped(&argument))
      return false;
  }
  return true;
}

// For a built-in that only reads its strings: the string of a variable without
// an index, lent (not copied) into *out, as ReadVariable reads it; false
// (nothing done) for anything else.
bool LendText(CodeExecContext *context, const ParseNode *argument, ScriptValue *out) {
  if (argument->kind != NODE_SIMPLE_VARIABLE) return false;
  VariableRef ref;
  ref.id = argument->id;
  ref.index = ARRAY_NO_INDEX;
  ref.target = argument->target;
  const ScriptValue *held = nullptr;
  if (CVariableList *list = DirectList(context, ref)) {
    VarNode *node = list->Find(ref.id);
    if (node != nullptr) held = &node->value;
  } else if (ref.id < VARIABLE_BUILTIN_LIMIT && (ref.target == TARGET_UNQUALIFIED || ref.target == TARGET_SELF)) {
    const int slot = ArgumentSlotOfId(ref.id);
    if (slot >= 0) held = &g_ArgumentValues[slot];
  }
  if (held == nullptr || KindOf(*held) != KIND_STRING) return false;
  out->v64 = held->v64;
  out->flags = 0;
  out->kind = held->kind;
  ClearVariableErrors();
  return true;
}

// The store an indexed write of the reference reaches when it ends in a
// variable store (as StoreVariable's general path finds it); null otherwise.
CVariableList *IndexedList(CodeExecContext *context, const VariableRef &ref) {
  switch (ref.target) {
  case TARGET_LOCAL: return context->locals;
  case TARGET_UNQUALIFIED:
    if (Variable_IsGlobalDeclared(ref.id)) return Variable_GlobalList();
    return ref.id < VARIABLE_BUILTIN_LIMIT ? nullptr : CInstanceBase::GetVariableList(context->self);
  case TARGET_GLOBAL: return Variable_GlobalList();
  case TARGET_OTHER:
    return ref.id < VARIABLE_BUILTIN_LIMIT ? nullptr : CInstanceBase::GetVariableList(context->other);
  case TARGET_SELF: return ref.id < VARIABLE_BUILTIN_LIMIT ? nullptr : CInstanceBase::GetVariableList(context->self);
  default: return nullptr;
  }
}

bool StoreVariable(CodeExecContext *context, const VariableRef &ref, const ScriptValue *value) {
  if (CVariableList *list = DirectList(context, ref)) {
    VarNode *node = list->Find(ref.id);
    if (node != nullptr && StorePlain(node->value, *value)) {
      ClearVariableErrors(VARERR_INDEX);
      return true;
    }
  } else if (ref.index >= 0) { // an element of an array the variable writes in place
    CVariableList *indexed = IndexedList(context, ref);
    VarNode *node = indexed != nullptr ? indexed->Find(ref.id) : nullptr;
    if (node != nullptr && CopyArrayElement(node->value, *value, ref.index)) {
      ClearVariableErrors(VARERR_INDEX);
      return true;
    }
  }
  switch (ref.target) {
  case TARGET_LOCAL:
    if (context->locals == nullptr) context->locals = new CVariableList();
    context->locals->SetValue(ref.id, ref.index, value);
    return true;
  case TARGET_UNQUALIFIED:
    if (Variable_IsGlobalDeclared(ref.id)) {
      Variable_SetGlobal(ref.id, ref.index, value);
      return true;
    }
    return Variable_SetValue(context->self, ref.id, ref.index, value);
  case TARGET_GLOBAL: Variable_SetGlobal(ref.id, ref.index, value); return true;
  case TARGET_NOONE: return false;
  case TARGET_OTHER: return Variable_SetValue(context->other, ref.id, ref.index, value);
  case TARGET_SELF: return Variable_SetValue(context->self, ref.id, ref.index, value);
  default: return Variable_SetValueOnTarget(ref.target, ref.id, ref.index, value);
  }
}

// --- reals computed without values ---------------------------------------------
// A real-shaped subtree (constants, plain variables, operators) is first tried
// as a plain real: the reads are those ReadVariable does directly, which have
// no effect but clearing the two flags, and the operators those that cannot
// fail on reals. Anything else (a variable that is missing or holds no real, a
// refused divisor) gives up, and the subtree is then evaluated the general way
// from its start, which repeats the same reads and so ends exactly as if it
// had gone that way alone.

NOT_INLINED bool ReadRealStored(CodeExecContext *context, const ParseNode *node, double *out) {
  const VariableRef ref{node->target, node->id, ARRAY_NO_INDEX};
  if (CVariableList *list = DirectList(context, ref)) {
    const VarNode *variable = list->Find(ref.id);
    if (variable == nullptr || variable->value.kind != KIND_REAL) return false;
    ClearVariableErrors();
    *out = variable->value.real;
    return true;
  }
  return false;
}

inline bool BuiltinOfSelf(const ParseNode *node) {
  return node->id < VARIABLE_BUILTIN_LIMIT && (node->target == TARGET_UNQUALIFIED || node->target == TARGET_SELF);
}

// A built-in of self read from its argument slot: the post-pass marks such a
// node an argument when its id is one's, and the slot is found again here
// in case the built-in table has changed since.
__attribute__((always_inline)) inline bool ReadRealArgument(const ParseNode *node, double *out) {
  const int slot = ArgumentSlotOfId(node->id);
  if (slot >= 0 && g_ArgumentValues[slot].kind == KIND_REAL) {
    *out = g_ArgumentValues[slot].real;
    return true;
  }
  return false;
}

// Built-ins of self the access calls read themselves (x, y), as
// Variable_GetValue reads them for ReadVariable.
NOT_INLINED bool ReadRealBuiltin(CodeExecContext *context, const ParseNode *node, double *out) {
  return Variable_GetBuiltinReal(context->self, node->id, out);
}

// Built-in ids of self have no direct store; arguments are read from their
// slots, inline, and the other stores through ReadRealStored.
__attribute__((always_inline)) inline bool ReadRealDirect(CodeExecContext *context, const ParseNode *node,
                                                          double *out) {
  if (BuiltinOfSelf(node)) return ReadRealArgument(node, out) || ReadRealBuiltin(context, node, out);
  return ReadRealStored(context, node, out);
}

// A local: what DirectList and ReadRealDirect do for the target, inline. The
// post-pass marks a node a local only when it is a simple variable of the
// locals, so the node itself needs no second look.
__attribute__((always_inline)) inline bool ReadRealLocal(CodeExecContext *context, const ParseNode *node,
                                                         double *out) {
  if (context->locals == nullptr) return false;
  const VarNode *variable = context->locals->Find(node->id);
  if (variable == nullptr || variable->value.kind != KIND_REAL) return false;
  ClearVariableErrors();
  *out = variable->value.real;
  return true;
}

inline VarNode *FindLocal(CodeExecContext *context, int32_t id) {
  return context->locals != nullptr ? context->locals->Find(id) : nullptr;
}

inline int32_t RealShapeOf(const ParseNode *node) {
  return (node->flags >> PARSE_NODE_REAL_SHIFT) & PARSE_NODE_REAL_SHAPE_MASK;
}

// Each real-shaped node is tried by the routine of its form, which the
// post-pass picks from the node's shape, its operator and the shapes of its
// operands: an operator on constants and locals reads them inline, with the
// operator known when the routine is made.
// The routines give the real back in registers, not through memory. The
// flag is a whole word: a byte written into the pair and read back with it
// as one word would stall the load that returns it.
struct RealTry {
  double value;
  uint64_t ok;
};
using RealForm = RealTry (*)(CodeExecContext *, const ParseNode *);
extern const RealForm kRealForms[REAL_FORM_COUNT];

template <bool (*Try)(CodeExecContext *, const ParseNode *, double *)>
RealTry AsForm(CodeExecContext *context, const ParseNode *node) {
  double value = 0.0;
  const bool ok = Try(context, node, &value);
  return RealTry{value, ok ? 1u : 0u};
}

inline bool TryOperand(CodeExecContext *context, const ParseNode *node, double *out) {
  const RealTry result = kRealForms[static_cast<uint32_t>(node->flags) >> PARSE_NODE_REAL_FORM_SHIFT](context, node);
  if (result.ok != 0) *out = result.value;
  return result.ok != 0;
}

template <int Operand>
__attribute__((always_inline)) inline bool ReadOperand(CodeExecContext *context, const ParseNode *node, double *out) {
  if (Operand == REAL_OPERAND_CONSTANT) {
    *out = node->value.real;
    return true;
  }
  if (Operand == REAL_OPERAND_LOCAL) return ReadRealLocal(context, node, out);
  if (Operand == REAL_OPERAND_VARIABLE) return ReadRealDirect(context, node, out);
  if (Operand == REAL_OPERAND_ARGUMENT) return ReadRealArgument(node, out);
  return TryOperand(context, node, out);
}

// The operators with a routine of their own, in the order of their forms;
// the last stands for every other (read from the node).
constexpr int32_t kFormOperators[REAL_FORM_OPERATORS] = {
    TOKEN_PLUS,    TOKEN_MINUS,         TOKEN_TIMES, TOKEN_DIVIDE,    TOKEN_LESS, TOKEN_LESS_EQUAL,
    TOKEN_GREATER, TOKEN_GREATER_EQUAL, TOKEN_EQUAL, TOKEN_NOT_EQUAL, TOKEN_MOD,  0};

template <int Operator, int Left, int Right>
bool BinaryForm(CodeExecContext *context, const ParseNode *node, double *out) {
  double left, right;
  if (!ReadOperand<Left>(context, &node->children[0], &left) ||
      !ReadOperand<Right>(context, &node->children[1], &right))
    return false;
  constexpr int32_t op = kFormOperators[Operator];
  return Code_RealOperation(op != 0 ? op : node->id, left, right, out);
}

bool ConstantForm(CodeExecContext *, const ParseNode *node, double *out) {
  *out = node->value.real;
  return true;
}
bool LocalForm(CodeExecContext *context, const ParseNode *node, double *out) {
  return ReadRealLocal(context, node, out);
}
bool VariableForm(CodeExecContext *context, const ParseNode *node, double *out) {
  return ReadRealDirect(context, node, out);
}
bool ArgumentForm(CodeExecContext *, const ParseNode *node, double *out) { return ReadRealArgument(node, out); }

// An index of an element as EvalIndex works it out when nothing fails;
// false (nothing reported) wherever it would take another way or report.
inline bool RealIndexPart(CodeExecContext *context, const ParseNode *node, int32_t *out) {
  double value;
  const bool read = RealShapeOf(node) == PARSE_REAL_LOCAL ? ReadRealLocal(context, node, &value)
                                                          : TryOperand(context, node, &value);
  if (!read || value >= 31999.5) return false;
  const int32_t index = Code_RoundToInt(value);
  if (index < 0) return false;
  *out = index;
  return true;
}

// The packed index of a real-shaped element, as EvalVariableRef gives it.
inline bool RealElementIndex(CodeExecContext *context, const ParseNode *node, int32_t *out) {
  int32_t first;
  if (!RealIndexPart(context, &node->children[1], &first)) return false;
  if (node->childCount < 3) {
    *out = first;
    return true;
  }
  int32_t second;
  if (!RealIndexPart(context, &node->children[2], &second)) return false;
  *out = first * ARRAY_ROW_STRIDE + second;
  return true;
}

inline int32_t RealFormOf(const ParseNode *node) {
  return static_cast<uint32_t>(node->flags) >> PARSE_NODE_REAL_FORM_SHIFT;
}

// The index of an element of one subscript that is a local, as
// RealElementIndex gives it, read inline: false wherever that would.
__attribute__((always_inline)) inline bool LocalSubscript(const CVariableList *locals, const ParseNode *node,
                                                          int32_t *out) {
  const VarNode *subscript = locals->Find(node->children[1].id);
  if (subscript == nullptr || subscript->value.kind != KIND_REAL) return false;
  const double position = subscript->value.real;
  if (!(position < 31999.5)) return false; // NaN too, which rounds below 0
  const int32_t index = Code_RoundToInt(position);
  if (index < 0) return false;
  *out = index;
  return true;
}

// The packed index of an element node, by its form.
__attribute__((always_inline)) inline bool ElementIndexOf(CodeExecContext *context, const ParseNode *node,
                                                          int32_t *out) {
  if (RealFormOf(node) == REAL_FORM_LOCAL_ELEMENT) return LocalSubscript(context->locals, node, out);
  return RealElementIndex(context, node, out);
}

// An element of a local array that holds a real: what EvalVariable reads
// through the locals' GetValue then.
__attribute__((always_inline)) inline bool ElementForm(CodeExecContext *context, const ParseNode *node, double *out) {
  if (context->locals == nullptr) return false;
  int32_t index;
  if (!RealElementIndex(context, node, &index)) return false;
  VarNode *variable = context->locals->Find(node->id);
  if (variable == nullptr) return false;
  const ScriptValue *item = PlainArrayItem(variable->value, index);
  if (item == nullptr || item->kind != KIND_REAL) return false;
  ClearVariableErrors();
  *out = item->real;
  return true;
}

// The same for one subscript that is a local: its row is 0.
bool LocalElementForm(CodeExecContext *context, const ParseNode *node, double *out) {
  const CVariableList *locals = context->locals;
  int32_t column;
  if (locals == nullptr || !LocalSubscript(locals, node, &column)) return false;
  VarNode *variable = locals->Find(node->id);
  if (variable == nullptr || KindOf(variable->value) != KIND_ARRAY || variable->value.arr == nullptr) return false;
  ScriptArray *array = variable->value.arr;
  if (array->rowCount < 1 || column >= array->rows[0].length) return false;
  const ScriptValue &item = array->rows[0].items[column];
  // Another kind gives up before naming an owner; the general read that
  // follows names it.
  if (item.kind != KIND_REAL) return false;
  if (array->owner == nullptr) array->owner = &variable->value;
  ClearVariableErrors();
  *out = item.real;
  return true;
}

// Any real-shaped node by its shape alone: the form of a node the post-pass
// gave none.
bool TryReal(CodeExecContext *context, const ParseNode *node, double *out) {
  switch (RealShapeOf(node)) {
  case PARSE_REAL_BINARY: {
    double left, right;
    return TryOperand(context, &node->children[0], &left) && TryOperand(context, &node->children[1], &right) &&
           Code_RealOperation(node->id, left, right, out);
  }
  case PARSE_REAL_CONSTANT: *out = node->value.real; return true;
  case PARSE_REAL_LOCAL: return ReadRealLocal(context, node, out);
  case PARSE_REAL_VARIABLE: return ReadRealDirect(context, node, out);
  case PARSE_REAL_ELEMENT: return ElementForm(context, node, out);
  case PARSE_REAL_UNARY: {
    if (!TryOperand(context, &node->children[0], out)) return false;
    switch (node->id) {
    case TOKEN_NOT: *out = *out < 0.5 ? 1.0 : 0.0; return true;
    case TOKEN_PLUS: return true;
    case TOKEN_MINUS: *out = -*out; return true;
    case TOKEN_BIT_NOT: *out = static_cast<double>(~Code_RoundToInt(*out)); return true;
    default: return false;
    }
  }
  default: return false;
  }
}

#define QF_BINARY_FORMS_LEFT(op, left)                                                               \
  AsForm<BinaryForm<op, left, 0>>, AsForm<BinaryForm<op, left, 1>>, AsForm<BinaryForm<op, left, 2>>, \
      AsForm<BinaryForm<op, left, 3>>, AsForm<BinaryForm<op, left, 4>>
#define QF_BINARY_FORMS_OF(op)                                                           \
  QF_BINARY_FORMS_LEFT(op, 0), QF_BINARY_FORMS_LEFT(op, 1), QF_BINARY_FORMS_LEFT(op, 2), \
      QF_BINARY_FORMS_LEFT(op, 3), QF_BINARY_FORMS_LEFT(op, 4)
const RealForm kRealForms[REAL_FORM_COUNT] = {
    AsForm<TryReal>,       AsForm<ConstantForm>,  AsForm<LocalForm>,      AsForm<VariableForm>,
    AsForm<TryReal>,       AsForm<ElementForm>,   AsForm<ArgumentForm>,   AsForm<LocalElementForm>,
    QF_BINARY_FORMS_OF(0), QF_BINARY_FORMS_OF(1), QF_BINARY_FORMS_OF(2),  QF_BINARY_FORMS_OF(3),
    QF_BINARY_FORMS_OF(4), QF_BINARY_FORMS_OF(5), QF_BINARY_FORMS_OF(6),  QF_BINARY_FORMS_OF(7),
    QF_BINARY_FORMS_OF(8), QF_BINARY_FORMS_OF(9), QF_BINARY_FORMS_OF(10), QF_BINARY_FORMS_OF(11)};
#undef QF_BINARY_FORMS_OF
#undef QF_BINARY_FORMS_LEFT

bool RealShaped(const ParseNode *node) { return (node->flags & PARSE_NODE_REAL_SHAPED) != 0; }

// What evaluating into a fresh or used value leaves when the result is a real.
void StoreRealResult(ScriptValue *result, double value) {
  ResetValue(*result);
  result->real = value;
}

int EvalNode(CodeExecContext *context, ParseNode *node, ScriptValue *result, bool tryReal);

int EvalVariable(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  VariableRef ref;
  int code = EvalVariableRef(context, node, &ref);
  if (code != EXEC_DONE) return code;
  if (ReadVariable(context, ref, result)) return EXEC_DONE;
  if (UninitialisedVariablesSet()) {
    SetReal(*result, 0.0);
    return EXEC_DONE;
  }
  return ReportUnknownVariable(context, node, ref);
}

int ExecBlock(CodeExecContext *context, ParseNode *node, ScriptValue *result);

// What Code_Execute does with a unit, without its general tests where the
// unit is a compiled program run by this interpreter.
__attribute__((always_inline)) inline bool RunUnit(CInstance *self, CInstance *other, CCode *code,
                                                   ScriptValue *result) {
  if (g_UseVM || !code->compiled || code->kind != CODE_KIND_PROGRAM || code->tree.kind != NODE_BLOCK ||
      self == nullptr || other == nullptr || g_CodeTreeInterpreter.execProgram != Code_ExecProgram ||
      g_CodeTreeInterpreter.evalExpression == nullptr)
    return Code_Execute(self, other, code, result);
  CompileErrorPending = false;
  CodeExecContext context{self, other, nullptr, code};
  ReleaseValue(*result);
  const int completion = ExecBlock(&context, &code->tree, result);
  delete context.locals;
  return completion != EXEC_FAILED;
}

// Moves n argument values one by one: a call moves one or two, in fewer
// instructions than the library copy the compiler would make of the loop.
inline void MoveSlots(ScriptValue *to, const ScriptValue *from, int n) {
  if (n == 1) {
    to[0] = from[0];
    return;
  }
  for (int i = 0; i < n; ++i) {
    to[i] = from[i];
    asm volatile("" : "+r"(i));
  }
}

// VM_ArgumentSlotsHeld for the mark at 16 (outside script calls), where the
// slots are mostly all zero still: that case is told at once, without a
// walk from the last slot.
inline int ArgumentSlotsHeldOutside() {
#if defined(__SSE2__)
  const __m128i *slot = reinterpret_cast<const __m128i *>(g_ArgumentValues);
  __m128i any = _mm_loadu_si128(slot);
  for (int i = 1; i < VM_ARGUMENT_SLOTS; ++i) any = _mm_or_si128(any, _mm_loadu_si128(slot + i));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF) return 0;
#endif
  return VM_ArgumentSlotsHeld();
}

// True when one of the n values holds a string or an array (a plain real's
// kind word is 0, so the fast path is told by one look at them together).
inline bool AnyHeld(const ScriptValue *values, int n) {
  uint32_t kinds = 0;
  for (int i = 0; i < n; ++i) kinds |= values[i].kind;
  if ((kinds & KIND_MASK) == 0) return false;
  for (int i = 0; i < n; ++i)
    if (KindOf(values[i]) == KIND_STRING || KindOf(values[i]) == KIND_ARRAY) return true;
  return false;
}

// True when one of the n values holds a string or an array, for the few
// values of a call: one look at each, no set-up.
__attribute__((always_inline)) inline bool AnyHeldOfFew(const ScriptValue *values, int n) {
  uint32_t kinds = 0;
  for (int i = 0; i < n; ++i) {
    kinds |= values[i].kind;
    asm volatile("" : "+r"(i));
  }
  return (kinds & KIND_MASK) != 0 && AnyHeld(values, n);
}

// Real 0 in n slots, one store each.
inline void ZeroSlots(ScriptValue *slots, int n) {
  for (int i = 0; i < n; ++i) {
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(slots + i), _mm_setzero_si128());
#else
    slots[i] = MakeReal(0.0);
#endif
    asm volatile("" : "+r"(i));
  }
}

// Only the caller's slots in use are kept (past them it has real 0); the
// slots the call fills past those, and those the callee used, are real 0
// again after it. A call of the interpreter's own (`inRun`) leaves the mark
// at the slots it found held, which outside script calls is lower than 16,
// so that the next call need not look for them again (the run gives back
// the mark it started with, see Code_Execute); any other gives back the
// mark as it found it.
// With `realArguments` every argument is a real made by MakeReal, moved
// as it is.
template <bool realArguments>
__attribute__((always_inline)) inline bool CallScriptUnit(CInstance *self, CInstance *other, CCode *code, int argc,
                                                          ScriptValue *result, ScriptValue *args, bool inRun) {
  const int filled = argc < VM_ARGUMENT_SLOTS ? argc : VM_ARGUMENT_SLOTS;
  const int inUse = g_ArgumentSlotsInUse;
  const int held = __builtin_expect(inUse == VM_ARGUMENT_SLOTS, 0) ? ArgumentSlotsHeldOutside() : inUse;
  ScriptValue saved[VM_ARGUMENT_SLOTS];
  MoveSlots(saved, g_ArgumentValues, held);
  if (realArguments) {
    MoveSlots(g_ArgumentValues, args, filled);
  } else {
    for (int i = 0; i < filled; ++i) {
      if (__builtin_expect(args[i].kind == KIND_REAL, 1)) {
        g_ArgumentValues[i] = MakeReal(args[i].real);
        continue;
      }
      g_ArgumentValues[i] = MakeReal(0.0);
      CopyShared(g_ArgumentValues[i], args[i]);
    }
  }
  if (held > filled) ZeroSlots(g_ArgumentValues + filled, held - filled);
  g_ArgumentSlotsInUse = filled;
  const int savedCount = g_ArgumentCount;
  g_ArgumentCount = argc;
  ResetValue(*result);
  const bool ok = RunUnit(self, other, code, result);
  const int used = g_ArgumentSlotsInUse;
  if (AnyHeldOfFew(g_ArgumentValues, used))
    for (int i = 0; i < used; ++i) ReleaseValue(g_ArgumentValues[i]);
  MoveSlots(g_ArgumentValues, saved, held);
  if (used > held) ZeroSlots(g_ArgumentValues + held, used - held);
  g_ArgumentSlotsInUse = inRun ? held : inUse;
  g_ArgumentCount = savedCount;
  return ok;
}

// SetReal, inline for the kinds that own nothing.
inline void SetRealInline(ScriptValue &v, double d) {
  const int kind = KindOf(v);
  if (kind == KIND_STRING || kind == KIND_ARRAY) FreeValue(v);
  v.real = d;
  v.kind = KIND_REAL;
}

// Real 0 in every slot a built-in may read (or the n from slots on): one
// store each, where the library clear of the block costs twice that.
inline void ClearCallSlots(ScriptValue *slots, int n = MAX_CALL_ARGUMENTS) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 16
  for (int i = 0; i < n; ++i) _mm_storeu_si128(reinterpret_cast<__m128i *>(slots + i), zero);
#else
  std::memset(static_cast<void *>(slots), 0, sizeof(ScriptValue) * static_cast<size_t>(n));
#endif
}

// A call's arguments in order, each set as it is reached: `evaluated` of
// them, the last the one that failed when the code is not EXEC_DONE, and a
// bit of `lent` per argument lent by its variable (not to be released).
struct CallArguments {
  int evaluated = 0;
  uint32_t lent = 0;
};

// A constant, a local or a plain real where it can be, else the general way.
// A real-shaped argument that gives up is evaluated from its start again,
// which ends as if it had gone that way alone.
__attribute__((always_inline)) inline int EvalArguments(CodeExecContext *context, ParseNode *node, int argc,
                                                        bool lends, ScriptValue *args, CallArguments *out) {
  int code = EXEC_DONE;
  int i = 0;
  for (; i < argc && code == EXEC_DONE; ++i) {
    ParseNode *argument = &node->children[i];
    ScriptValue &value = args[i];
    const bool realShaped = RealShaped(argument);
    double real;
    if (lends && LendText(context, argument, &value)) {
      out->lent |= 1u << i;
    } else if (IsRealConstant(*argument)) {
      value = MakeReal(argument->value.real);
    } else if (realShaped && TryOperand(context, argument, &real)) {
      value = MakeReal(real);
    } else {
      value = ScriptValue{};
      code = EvalNode(context, argument, &value, !realShaped);
    }
  }
  out->evaluated = i;
  return code;
}

// One argument of a call marked PARSE_NODE_REAL_ARGUMENTS as a plain real,
// as EvalArguments would read it; false when it gives up.
__attribute__((always_inline)) inline bool ReadRealArgumentOf(CodeExecContext *context, const ParseNode *argument,
                                                              double *out) {
  if (IsRealConstant(*argument)) {
    *out = argument->value.real;
    return true;
  }
  if (RealFormOf(argument) == REAL_FORM_LOCAL) return ReadRealLocal(context, argument, out);
  return TryOperand(context, argument, out);
}

// The arguments of a call marked PARSE_NODE_REAL_ARGUMENTS, each a plain
// real; false as soon as one gives up. The reads change nothing but the
// flags a read clears, so the call may then start again the general way and
// end as if it had gone that way alone.
__attribute__((always_inline)) inline bool ReadRealArguments(CodeExecContext *context, const ParseNode *node,
                                                             ScriptValue *args) {
  if ((node->flags & PARSE_NODE_REAL_ARGUMENTS) == 0) return false;
  for (int i = 0; i < node->childCount; ++i) {
    double real;
    if (!ReadRealArgumentOf(context, &node->children[i], &real)) return false;
    args[i] = MakeReal(real);
  }
  return true;
}

// The same for arguments I to N - 1 of N known here, unrolled.
template <int I, int N>
__attribute__((always_inline)) inline bool ReadRealArgumentsFrom(CodeExecContext *context, const ParseNode *arguments,
                                                                 ScriptValue *args) {
  if constexpr (I == N) {
    return true;
  } else {
    double real;
    if (!ReadRealArgumentOf(context, &arguments[I], &real)) return false;
    args[I] = MakeReal(real);
    return ReadRealArgumentsFrom<I + 1, N>(context, arguments, args);
  }
}

// Gives back what the arguments hold once the call is over; lent ones are
// their variables' own. Past them, the slots hold real 0 or were never set.
inline void ReleaseArguments(ScriptValue *args, const CallArguments &arguments) {
  if (!AnyHeldOfFew(args, arguments.evaluated)) return;
  for (int i = 0; i < arguments.evaluated; ++i)
    if ((arguments.lent >> i & 1u) == 0) ReleaseValue(args[i]);
}

inline int CallArgumentCount(const ParseNode *node) {
  return node->childCount < MAX_CALL_ARGUMENTS ? node->childCount : MAX_CALL_ARGUMENTS;
}

// A built-in: it gets every slot, real 0 past its arguments. TryReals: its
// arguments may be read as plain reals first (they have not been yet).
template <bool TryReals>
NOT_INLINED int EvalBuiltinCall(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  ScriptValue args[MAX_CALL_ARGUMENTS];
  ClearCallSlots(args);
  const int argc = CallArgumentCount(node);
  const int index = node->id;
  CallArguments arguments;
  int code = EXEC_DONE;
  if (TryReals && ReadRealArguments(context, node, args)) {
    arguments.evaluated = argc;
  } else {
    const bool lends = g_Builtins[index].readsTextOnly && ArgumentsWithoutEffects(node);
    code = EvalArguments(context, node, argc, lends, args, &arguments);
  }
  if (code == EXEC_DONE) {
    SetRealInline(*result, 0.0);
    if (index < g_BuiltinCount && g_Builtins[index].function != nullptr) {
      ++g_Builtins[index].callCount;
      g_Builtins[index].function(*result, context->self, context->other, argc, args);
    }
  }
  ReleaseArguments(args, arguments);
  return code;
}

// A built-in call marked PARSE_NODE_REAL_ARGUMENTS of N arguments, N known
// here: what EvalBuiltinCall does for it when every argument reads as a
// plain real, with the reads unrolled into their slots and the slots past
// them cleared; the first that gives up sends the call the general way from
// its start.
template <int N> NOT_INLINED int EvalBuiltinReals(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  ScriptValue args[MAX_CALL_ARGUMENTS];
  ClearCallSlots(args + N, MAX_CALL_ARGUMENTS - N);
  if (!ReadRealArgumentsFrom<0, N>(context, node->children, args))
    return EvalBuiltinCall<false>(context, node, result);
  SetRealInline(*result, 0.0);
  BuiltinRecord &record = g_Builtins[node->id];
  if (record.function != nullptr) {
    ++record.callCount;
    record.function(*result, context->self, context->other, N, args);
  }
  // N is known: the one look at them all unrolls.
  if (AnyHeld(args, N))
    for (int i = 0; i < N; ++i) ReleaseValue(args[i]);
  return EXEC_DONE;
}

constexpr int kUnrolledCallArguments = 5;
using CallForm = int (*)(CodeExecContext *, ParseNode *, ScriptValue *);
const CallForm kBuiltinReals[kUnrolledCallArguments + 1] = {EvalBuiltinReals<0>, EvalBuiltinReals<1>,
                                                            EvalBuiltinReals<2>, EvalBuiltinReals<3>,
                                                            EvalBuiltinReals<4>, EvalBuiltinReals<5>};

static_assert(INTERPRET_MAX_CALL_DEPTH == VM_MAX_CALL_DEPTH, "both engines end a recursion at one depth");

// A runaway recursion ends the game as the bytecode machine ends it: the same
// fatal report and exit. In a launched game (or with errors silent) the run
// unwinds from here with the message as its error.
__attribute__((noinline, cold)) int FailCallTooDeep(CodeExecContext *context, ParseNode *node, int script) {
  VMScriptInfo info{};
  const char *name = nullptr;
  if (g_CodeCallableHooks.lookup != nullptr && g_CodeCallableHooks.lookup(script, &info)) name = info.name;
  char message[640];
  std::snprintf(message, sizeof message, "Stack overflow: script %.512s called too deeply (%d nested script calls)",
                name ? name : "", s_callDepth);
  const int code = Fail(context, node->position, message);
  if (!g_SilentErrors) VMErrorF(nullptr, "%s", message);
  return code;
}

// A failed call of a script's unit: the table marks the message with the
// script, as its own call does. The result needs nothing: the failure ends
// the run up to where it started, and no program reads what it left there.
__attribute__((noinline, cold)) int FailScriptUnit(int script) {
  if (g_CodeCallableHooks.scriptFailed != nullptr) g_CodeCallableHooks.scriptFailed(script);
  return EXEC_FAILED;
}

// A script call with its arguments in hand: `reals` when each is a plain
// real read without a value (nothing to release).
__attribute__((always_inline)) inline int CallScript(CodeExecContext *context, ParseNode *node, ScriptValue *result,
                                                     int argc, ScriptValue *args, bool reals) {
  if (g_CodeCallableHooks.scriptExecute == nullptr)
    return Fail(context, node->position, "Scripts are not available.");
  const int script = node->id - FUNCTION_INDEX_SCRIPT;
  if (__builtin_expect(s_callDepth >= INTERPRET_MAX_CALL_DEPTH, 0)) return FailCallTooDeep(context, node, script);
  if (s_nesting >= INTERPRET_MAX_NESTING || NativeStackLow())
    return Fail(context, node->position, "Script calls nested too deeply.");
  int code = EXEC_DONE;
  ++s_callDepth;
  ++s_nesting;
  CCode *unit = g_CodeCallableHooks.scriptUnit != nullptr ? g_CodeCallableHooks.scriptUnit(script) : nullptr;
  if (unit == nullptr) {
    if (!g_CodeCallableHooks.scriptExecute(script, context->self, context->other, argc, result, args))
      code = EXEC_FAILED;
    // Whatever the call left in reals it was given is released, as the
    // general way releases its arguments.
    if (reals && AnyHeldOfFew(args, argc))
      for (int i = 0; i < argc; ++i) ReleaseValue(args[i]);
  } else if (reals ? !CallScriptUnit<true>(context->self, context->other, unit, argc, result, args, true)
                   : !CallScriptUnit<false>(context->self, context->other, unit, argc, result, args, true)) {
    code = FailScriptUnit(script);
  }
  --s_nesting;
  --s_callDepth;
  return code;
}

// A script: it reads only its argc arguments. TryReals as for a built-in.
template <bool TryReals>
NOT_INLINED int EvalScriptCall(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  ScriptValue args[MAX_CALL_ARGUMENTS];
  const int argc = CallArgumentCount(node);
  CallArguments arguments;
  int code = EXEC_DONE;
  // Reals read here need no release: the call of a given unit copies them,
  // and the general one is given them as values that hold nothing.
  const bool reals = TryReals && ReadRealArguments(context, node, args);
  if (!reals) code = EvalArguments(context, node, argc, false, args, &arguments);
  if (code == EXEC_DONE) code = CallScript(context, node, result, argc, args, reals);
  ReleaseArguments(args, arguments);
  return code;
}

// A script call marked PARSE_NODE_REAL_ARGUMENTS of N arguments: the reads
// unrolled, the first that gives up sending the call the general way.
template <int N> NOT_INLINED int EvalScriptReals(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  ScriptValue args[MAX_CALL_ARGUMENTS];
  if (!ReadRealArgumentsFrom<0, N>(context, node->children, args))
    return EvalScriptCall<false>(context, node, result);
  return CallScript(context, node, result, N, args, true);
}

const CallForm kScriptReals[kUnrolledCallArguments + 1] = {EvalScriptReals<0>, EvalScriptReals<1>,
                                                           EvalScriptReals<2>, EvalScriptReals<3>,
                                                           EvalScriptReals<4>, EvalScriptReals<5>};

// An extension function, or an index that names nothing (its result real 0).
NOT_INLINED int EvalOtherCall(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  ScriptValue args[MAX_CALL_ARGUMENTS];
  ClearCallSlots(args);
  const int argc = CallArgumentCount(node);
  CallArguments arguments;
  int code = EvalArguments(context, node, argc, false, args, &arguments);
  if (code == EXEC_DONE) {
    const int index = node->id;
    if (index >= FUNCTION_INDEX_EXTENSION) {
      if (g_CodeCallableHooks.extensionCall == nullptr)
        code = Fail(context, node->position, "Extension functions are not available.");
      else if (!g_CodeCallableHooks.extensionCall(index - FUNCTION_INDEX_EXTENSION, context->self, context->other,
                                                  argc, args, result))
        code = EXEC_FAILED;
    } else {
      SetReal(*result, 0.0);
    }
  }
  ReleaseArguments(args, arguments);
  return code;
}

inline int EvalCall(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  const int index = node->id;
  if (index >= 0 && index < g_BuiltinCount) {
    if ((node->flags & PARSE_NODE_REAL_ARGUMENTS) != 0 &&
        static_cast<unsigned>(node->childCount) <= static_cast<unsigned>(kUnrolledCallArguments))
      return kBuiltinReals[node->childCount](context, node, result);
    return EvalBuiltinCall<true>(context, node, result);
  }
  if (index >= FUNCTION_INDEX_SCRIPT && index < FUNCTION_INDEX_EXTENSION) {
    if ((node->flags & PARSE_NODE_REAL_ARGUMENTS) != 0 &&
        static_cast<unsigned>(node->childCount) <= static_cast<unsigned>(kUnrolledCallArguments))
      return kScriptReals[node->childCount](context, node, result);
    return EvalScriptCall<true>(context, node, result);
  }
  return EvalOtherCall(context, node, result);
}

// Truth of loop conditions: narrowed to single precision first.
bool LoopTrue(double value) { return static_cast<float>(value) >= 0.5f; }

inline int ExecAssign(CodeExecContext *context, ParseNode *node, ScriptValue *result);

// A statement run many times over (in a block or a loop): assignments, ifs
// and returns go straight to their handlers.
int ExecBlock(CodeExecContext *context, ParseNode *node, ScriptValue *result);
int ExecIf(CodeExecContext *context, ParseNode *node, ScriptValue *result);
int ExecIfReturn(CodeExecContext *context, ParseNode *node, ScriptValue *result);
int ExecBranchReturn(CodeExecContext *context, ParseNode *node, ScriptValue *result);
inline int ExecIfStatement(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  if (node->flags & PARSE_NODE_IF_RETURN) return ExecIfReturn(context, node, result);
  return ExecIf(context, node, result);
}
inline int RunStatement(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  if (node->kind == NODE_ASSIGN) return ExecAssign(context, node, result);
  if (node->kind == NODE_IF) return ExecIfStatement(context, node, result);
  if (node->kind == NODE_BLOCK) return ExecBlock(context, node, result);
  if (node->kind == NODE_RETURN) return ExecBranchReturn(context, node, result);
  if (node->kind == NODE_CALL) return EvalCall(context, node, result);
  return Code_ExecStatement(context, node, result);
}

// A loop body: a block's statements run here, as ExecBlock runs them.
inline int RunBody(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  if (node->kind != NODE_BLOCK) return RunStatement(context, node, result);
  for (int i = 0; i < node->childCount; ++i) {
    ResetValue(*result);
    const int code = RunStatement(context, &node->children[i], result);
    if (code != EXEC_DONE) return code;
  }
  return EXEC_DONE;
}

NOT_INLINED int ExecBlock(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  if (__builtin_expect(s_nesting >= INTERPRET_MAX_NESTING, 0))
    return Fail(context, node->position, CODE_NESTED_TOO_DEEPLY);
  ++s_nesting;
  for (int i = 0; i < node->childCount; ++i) {
    ResetValue(*result);
    const int code = RunStatement(context, &node->children[i], result);
    if (code != EXEC_DONE) {
      --s_nesting;
      return code;
    }
  }
  --s_nesting;
  return EXEC_DONE;
}

// Evaluates a condition that must be a real.
NOT_INLINED int EvalRealGeneral(CodeExecContext *context, ParseNode *node, const char *message, double *out,
                                bool realShaped) {
  ScriptValue value = MakeReal(0.0);
  int code = EvalNode(context, node, &value, !realShaped);
  if (code == EXEC_DONE && value.kind != KIND_REAL) code = Fail(context, node->position, message);
  if (code == EXEC_DONE) *out = value.real;
  ReleaseValue(value);
  return code;
}
inline int EvalReal(CodeExecContext *context, ParseNode *node, const char *message, double *out) {
  const bool realShaped = RealShaped(node);
  if (realShaped && TryOperand(context, node, out)) return EXEC_DONE;
  return EvalRealGeneral(context, node, message, out, realShaped);
}

int CompoundOperator(int assignment) {
  switch (assignment) {
  case TOKEN_ASSIGN_PLUS: return TOKEN_PLUS;
  case TOKEN_ASSIGN_MINUS: return TOKEN_MINUS;
  case TOKEN_ASSIGN_TIMES: return TOKEN_TIMES;
  case TOKEN_ASSIGN_DIVIDE: return TOKEN_DIVIDE;
  case TOKEN_ASSIGN_OR: return TOKEN_BIT_OR;
  case TOKEN_ASSIGN_AND: return TOKEN_BIT_AND;
  case TOKEN_ASSIGN_XOR: return TOKEN_BIT_XOR;
  default: return 0;
  }
}

// An assignment of a real to a variable the store holds directly, done in
// place with one look-up, as the read, the operator and the store below would
// do it; false (nothing done) wherever they could take another way.
bool AssignRealDirect(CodeExecContext *context, int assignment, const VariableRef &ref, double right,
                      ScriptValue *result) {
  CVariableList *list = ref.target == TARGET_LOCAL && ref.index == ARRAY_NO_INDEX ? context->locals
                                                                                  : DirectList(context, ref);
  if (list == nullptr) return false;
  VarNode *variable = list->Find(ref.id);
  if (variable == nullptr) return false;
  double value = right;
  if (assignment == TOKEN_ASSIGN) {
    if (KindOf(variable->value) == KIND_ARRAY) return false;
    if (KindOf(variable->value) == KIND_STRING) FreeString(variable->value.str);
  } else {
    if (variable->value.kind != KIND_REAL ||
        !Code_RealOperation(CompoundOperator(assignment), variable->value.real, right, &value))
      return false;
    ClearVariableErrors(VARERR_NOT_FOUND);
  }
  ClearVariableErrors(VARERR_INDEX);
  variable->value.real = value;
  variable->value.kind = KIND_REAL;
  StoreRealResult(result, value);
  return true;
}

// A real written to a built-in of self that the access calls read and write
// themselves (x, y): what FinishAssign does for it through ReadVariable,
// the operator and StoreVariable; false (nothing done) wherever they could
// take another way.
NOT_INLINED bool AssignBuiltinReal(CodeExecContext *context, int assignment, const VariableRef &ref, double right,
                                   ScriptValue *result) {
  if (ref.index != ARRAY_NO_INDEX || ref.id >= VARIABLE_BUILTIN_LIMIT ||
      (ref.target != TARGET_SELF && (ref.target != TARGET_UNQUALIFIED || Variable_IsGlobalDeclared(ref.id))))
    return false;
  double value = right;
  if (assignment != TOKEN_ASSIGN) {
    double current;
    if (!Variable_GetBuiltinReal(context->self, ref.id, &current) ||
        !Code_RealOperation(CompoundOperator(assignment), current, right, &value))
      return false;
  }
  if (!Variable_SetBuiltinReal(context->self, ref.id, value)) return false;
  StoreRealResult(result, value);
  return true;
}

// The assignment once its reference and right side are worked out; takes
// the right side over.
NOT_INLINED int FinishAssign(CodeExecContext *context, ParseNode *node, ScriptValue *result, const VariableRef &ref,
                             ScriptValue &right) {
  if (node->id == TOKEN_ASSIGN) {
    ResetValue(*result);
    if (KindOf(right) == KIND_STRING) {
      // The string itself becomes the result, rather than a copy of it with
      // the string freed: the store below copies it once.
      result->str = right.str;
      result->kind = right.kind;
      right = MakeReal(0.0);
    } else {
      CopyShared(*result, right);
    }
  } else {
    if (!ReadVariable(context, ref, result)) {
      FreeValue(right);
      if (UninitialisedVariablesSet()) {
        SetReal(*result, 0.0);
        return EXEC_DONE;
      }
      return ReportUnknownVariable(context, &node->children[0], ref);
    }
    if (!Code_BinaryOperator(context->code, node->position, CompoundOperator(node->id), result, &right)) {
      FreeValue(right);
      return EXEC_FAILED;
    }
  }
  ReleaseValue(right);
  if (!StoreVariable(context, ref, result)) return Fail(context, node->position, "Cannot assign to the variable");
  return EXEC_DONE;
}

// With the reference and the right side worked out; takes the right side
// over. A real (a call's result, most often) goes the short way of a real
// right side from here on.
int AssignEvaluated(CodeExecContext *context, ParseNode *node, ScriptValue *result, const VariableRef &ref,
                    ScriptValue &right) {
  if (right.kind == KIND_REAL &&
      (AssignRealDirect(context, node->id, ref, right.real, result) ||
       (ref.id < VARIABLE_BUILTIN_LIMIT && AssignBuiltinReal(context, node->id, ref, right.real, result))))
    return EXEC_DONE;
  return FinishAssign(context, node, result, ref, right);
}

// With the reference worked out.
NOT_INLINED int AssignGeneral(CodeExecContext *context, ParseNode *node, ScriptValue *result, const VariableRef &ref,
                              bool tryReal) {
  ScriptValue right = MakeReal(0.0);
  ParseNode *rightNode = &node->children[1];
  const int code = rightNode->kind == NODE_CALL ? EvalCall(context, rightNode, &right)
                                                : EvalNode(context, rightNode, &right, tryReal);
  if (code != EXEC_DONE) {
    ReleaseValue(right);
    return code;
  }
  return AssignEvaluated(context, node, result, ref, right);
}

NOT_INLINED int ExecAssignGeneral(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  if (node->childCount < 2) return Fail(context, node->position, "Statement expected.");
  ParseNode *variable = &node->children[0];
  VariableRef ref{variable->target, variable->id, ARRAY_NO_INDEX};
  if (variable->kind != NODE_SIMPLE_VARIABLE) {
    const int code = EvalVariableRef(context, variable, &ref);
    if (code != EXEC_DONE) return code;
  }
  const ParseNode *rightNode = &node->children[1];
  if (!RealShaped(rightNode)) return AssignGeneral(context, node, result, ref, true);
  double right;
  if (!TryOperand(context, rightNode, &right)) return AssignGeneral(context, node, result, ref, false);
  if (AssignRealDirect(context, node->id, ref, right, result)) return EXEC_DONE;
  if (ref.id < VARIABLE_BUILTIN_LIMIT && AssignBuiltinReal(context, node->id, ref, right, result)) return EXEC_DONE;
  ScriptValue value = MakeReal(right);
  return FinishAssign(context, node, result, ref, value);
}

// A real written to a local: what ExecAssignGeneral and AssignRealDirect do
// for it, with nothing cached across the calls of the other ways. One routine
// per assignment operator and shape of the right side (the post-pass picks
// it); the operators past the first three are read from the node.
constexpr int32_t kAssignFormOperators[ASSIGN_FORM_OPERATORS] = {TOKEN_ASSIGN, TOKEN_ASSIGN_PLUS, TOKEN_ASSIGN_MINUS,
                                                                 0};

// A real written in place to a local that exists, by the assignment
// operator, as AssignRealDirect writes it; false (nothing done) wherever
// the general way must take over.
__attribute__((always_inline)) inline bool UpdateLocalReal(VarNode *variable, int assignment, double right,
                                                           ScriptValue *result) {
  double value = right;
  if (assignment == TOKEN_ASSIGN_PLUS && variable->value.kind == KIND_REAL) {
    value = variable->value.real + right;
    ClearVariableErrors(VARERR_NOT_FOUND);
  } else if (assignment == TOKEN_ASSIGN_MINUS && variable->value.kind == KIND_REAL) {
    value = variable->value.real - right;
    ClearVariableErrors(VARERR_NOT_FOUND);
  } else if (assignment == TOKEN_ASSIGN) {
    if (KindOf(variable->value) == KIND_ARRAY) return false;
    if (KindOf(variable->value) == KIND_STRING) FreeString(variable->value.str);
  } else if (variable->value.kind == KIND_REAL &&
             Code_RealOperation(CompoundOperator(assignment), variable->value.real, right, &value)) {
    ClearVariableErrors(VARERR_NOT_FOUND);
  } else {
    return false;
  }
  ClearVariableErrors(VARERR_INDEX);
  variable->value.real = value;
  variable->value.kind = KIND_REAL;
  StoreRealResult(result, value);
  return true;
}

template <int Operator, int Right>
int LocalRealAssign(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  const ParseNode *variableNode = &node->children[0];
  const ParseNode *rightNode = &node->children[1];
  const VariableRef ref{TARGET_LOCAL, variableNode->id, ARRAY_NO_INDEX};
  double right;
  if (!ReadOperand<Right>(context, rightNode, &right)) return AssignGeneral(context, node, result, ref, false);
  VarNode *variable = context->locals->Find(variableNode->id);
  constexpr int32_t fixed = kAssignFormOperators[Operator];
  if (variable != nullptr && UpdateLocalReal(variable, fixed != 0 ? fixed : node->id, right, result))
    return EXEC_DONE;
  ScriptValue value = MakeReal(right);
  return FinishAssign(context, node, result, ref, value);
}

// A string joined to a held one as the + operator joins them (each length
// found once), the held string's block grown in place where the heap allows
// instead of a fresh one made and copied; *length gets the joined length.
// False (nothing done) for other kinds or a string too long, which the
// general way reports.
bool JoinTextInPlace(ScriptValue *held, const ScriptValue &added, size_t *length) {
  if (held->kind != KIND_STRING || added.kind != KIND_STRING) return false;
  const size_t start = held->str != nullptr ? std::strlen(held->str) : 0;
  const size_t count = added.str != nullptr ? std::strlen(added.str) : 0;
  if (!TextLengthFits(static_cast<int64_t>(start + count))) return false;
  char *text = static_cast<char *>(MemoryManager_Realloc(held->str, start + count + 1, kModule, __LINE__, 0));
  if (count != 0) std::memcpy(text + start, added.str, count);
  text[start + count] = 0;
  held->str = text;
  *length = start + count;
  return true;
}

// A string added to the string of a local that exists, as FinishAssign's read,
// the + operator and the store would do it, in place. The result gets its
// copy of the string unless nothing will read it.
bool AppendToLocal(VarNode *variable, const ScriptValue &right, bool resultUnused, ScriptValue *result) {
  size_t length;
  if (!JoinTextInPlace(&variable->value, right, &length)) return false;
  ClearVariableErrors();
  if (!resultUnused) {
    ResetValue(*result);
    char *copy = static_cast<char *>(MemoryManager_Alloc(length + 1, kModule, __LINE__, 0));
    std::memcpy(copy, variable->value.str, length + 1);
    *result = MakeStringOwned(copy);
  }
  return true;
}

// A call's result written to a local: what ExecAssignGeneral and
// AssignGeneral do for it, with a real result written in place, a string added
// in place, and a string a plain assignment stores handed over when nothing
// reads the statement's result.
NOT_INLINED int ExecLocalCallAssign(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  const VariableRef ref{TARGET_LOCAL, node->children[0].id, ARRAY_NO_INDEX};
  ScriptValue right = MakeReal(0.0);
  const int code = EvalCall(context, &node->children[1], &right);
  if (code != EXEC_DONE) {
    ReleaseValue(right);
    return code;
  }
  if (VarNode *variable = FindLocal(context, ref.id)) {
    const bool unused = (node->flags & PARSE_NODE_RESULT_UNUSED) != 0;
    if (right.kind == KIND_REAL) {
      if (UpdateLocalReal(variable, node->id, right.real, result)) return EXEC_DONE;
    } else if (node->id == TOKEN_ASSIGN) {
      if (unused && MovePlain(variable->value, right)) {
        ClearVariableErrors(VARERR_INDEX);
        return EXEC_DONE;
      }
    } else if (node->id == TOKEN_ASSIGN_PLUS && AppendToLocal(variable, right, unused, result)) {
      ReleaseValue(right);
      return EXEC_DONE;
    }
  }
  return FinishAssign(context, node, result, ref, right);
}

// An assignment marked PARSE_NODE_LOCAL_APPEND: what ExecAssignGeneral and
// AssignGeneral do for it, with a string added in place (a constant one read
// from its node).
NOT_INLINED int ExecLocalAppend(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  const VariableRef ref{TARGET_LOCAL, node->children[0].id, ARRAY_NO_INDEX};
  ParseNode *rightNode = &node->children[1];
  const bool unused = (node->flags & PARSE_NODE_RESULT_UNUSED) != 0;
  ScriptValue right = MakeReal(0.0);
  if (rightNode->kind == NODE_CONSTANT) {
    VarNode *variable = FindLocal(context, ref.id);
    if (variable != nullptr && AppendToLocal(variable, rightNode->value, unused, result)) return EXEC_DONE;
    CopyShared(right, rightNode->value);
    return AssignEvaluated(context, node, result, ref, right);
  }
  const int code = EvalNode(context, rightNode, &right, true);
  if (code != EXEC_DONE) {
    ReleaseValue(right);
    return code;
  }
  VarNode *variable = FindLocal(context, ref.id);
  if (variable != nullptr && AppendToLocal(variable, right, unused, result)) {
    ReleaseValue(right);
    return EXEC_DONE;
  }
  return AssignEvaluated(context, node, result, ref, right);
}

using AssignForm = int (*)(CodeExecContext *, ParseNode *, ScriptValue *);
#define QF_ASSIGN_FORMS_OF(op)                                                                    \
  LocalRealAssign<op, 0>, LocalRealAssign<op, 1>, LocalRealAssign<op, 2>, LocalRealAssign<op, 3>, \
      LocalRealAssign<op, 4>
const AssignForm kAssignForms[ASSIGN_FORM_COUNT] = {QF_ASSIGN_FORMS_OF(0), QF_ASSIGN_FORMS_OF(1),
                                                    QF_ASSIGN_FORMS_OF(2), QF_ASSIGN_FORMS_OF(3)};
#undef QF_ASSIGN_FORMS_OF

// A real written to an element of a local array that writes in place: what
// ExecAssignGeneral, FinishAssign and StoreVariable do for it. A compound
// assignment reads the element first, as FinishAssign's read does, and takes
// this way only while the element holds a real and the operator cannot fail.
NOT_INLINED int ExecElementAssign(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  const ParseNode *variableNode = &node->children[0];
  int32_t index;
  double right;
  VarNode *variable;
  if (context->locals == nullptr || !ElementIndexOf(context, variableNode, &index) ||
      !TryOperand(context, &node->children[1], &right) ||
      (variable = context->locals->Find(variableNode->id)) == nullptr)
    return ExecAssignGeneral(context, node, result);
  double value = right;
  if (node->id != TOKEN_ASSIGN) {
    const ScriptValue *item = PlainArrayItem(variable->value, index);
    if (item == nullptr || item->kind != KIND_REAL ||
        !Code_RealOperation(CompoundOperator(node->id), item->real, right, &value))
      return ExecAssignGeneral(context, node, result);
    ClearVariableErrors(VARERR_NOT_FOUND);
  }
  ScriptValue stored = MakeReal(value);
  if (!MoveArrayElement(variable->value, stored, index)) return ExecAssignGeneral(context, node, result);
  ClearVariableErrors(VARERR_INDEX);
  StoreRealResult(result, value);
  return EXEC_DONE;
}

__attribute__((always_inline)) inline int ExecAssign(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  if ((node->flags & PARSE_NODE_FORM_MASK) != PARSE_NODE_LOCAL_REAL_ASSIGN || context->locals == nullptr) {
    if (node->flags == PARSE_NODE_ELEMENT_REAL_ASSIGN) return ExecElementAssign(context, node, result);
    if (node->flags & PARSE_NODE_LOCAL_CALL_ASSIGN) return ExecLocalCallAssign(context, node, result);
    if (node->flags & PARSE_NODE_LOCAL_APPEND) return ExecLocalAppend(context, node, result);
    return ExecAssignGeneral(context, node, result);
  }
  return kAssignForms[static_cast<uint32_t>(node->flags) >> PARSE_NODE_REAL_FORM_SHIFT](context, node, result);
}

NOT_INLINED int ReturnGeneral(CodeExecContext *context, ParseNode *value, ScriptValue *result, bool realShaped) {
  const int code = EvalNode(context, value, result, !realShaped);
  return code == EXEC_DONE ? EXEC_EXIT : code;
}

// A plain real is returned here, without a frame of its own.
inline int ExecReturn(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  ParseNode *value = &node->children[0];
  const bool realShaped = RealShaped(value);
  double real;
  if (realShaped && TryOperand(context, value, &real)) {
    StoreRealResult(result, real);
    return EXEC_EXIT;
  }
  return ReturnGeneral(context, value, result, realShaped);
}

// A return in a branch of an if has a frame of its own, so that an if keeps
// its frame's size (see KeepFrame).
NOT_INLINED int ExecBranchReturn(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  return ExecReturn(context, node, result);
}

// A branch: returns and blocks are common there.
inline int RunBranch(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  if (node->kind == NODE_RETURN) return ExecBranchReturn(context, node, result);
  return RunStatement(context, node, result);
}

// A branch runs in a frame of its own, never as a jump out of this one: ifs
// nested in ifs (which no count sees) use the native stack as they always
// have, so that its guard on script calls stops such code at the same place
// in every build.
inline int KeepFrame(int code) {
  asm volatile("" : "+r"(code));
  return code;
}

NOT_INLINED int ExecIf(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  double condition = 0;
  int code = EvalReal(context, &node->children[0], "Expression expected", &condition);
  if (code != EXEC_DONE) return code;
  if (condition > 0.5) return KeepFrame(RunBranch(context, &node->children[1], result));
  if (node->childCount > 2) return KeepFrame(RunBranch(context, &node->children[2], result));
  return EXEC_DONE;
}

// An if marked PARSE_NODE_IF_RETURN: what ExecIf, RunBranch and ExecReturn
// do for it in one frame while the condition reads as a plain real; the
// general way from the start otherwise (the read only cleared the flags a
// read clears).
NOT_INLINED int ExecIfReturn(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  double condition;
  if (!TryOperand(context, &node->children[0], &condition)) return ExecIf(context, node, result);
  if (!(condition > 0.5)) return EXEC_DONE;
  ParseNode *value = &node->children[1].children[0];
  double real;
  if (!TryOperand(context, value, &real)) return ReturnGeneral(context, value, result, true);
  StoreRealResult(result, real);
  return EXEC_EXIT;
}

NOT_INLINED int ExecWhile(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  for (;;) {
    double condition = 0;
    int code = EvalReal(context, &node->children[0], "bool expression expected", &condition);
    if (code != EXEC_DONE) return code;
    if (!LoopTrue(condition)) return EXEC_DONE;
    FreeValue(*result);
    *result = MakeReal(0.0);
    code = RunStatement(context, &node->children[1], result);
    if (code == EXEC_BREAK) return EXEC_DONE;
    if (code != EXEC_DONE && code != EXEC_CONTINUE) return code;
  }
}

NOT_INLINED int ExecDo(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  for (;;) {
    int code = RunStatement(context, &node->children[0], result);
    if (code == EXEC_BREAK) return EXEC_DONE;
    if (code != EXEC_DONE && code != EXEC_CONTINUE) return code;
    double condition = 0;
    code = EvalReal(context, &node->children[1], "bool expression expected", &condition);
    if (code != EXEC_DONE) return code;
    if (LoopTrue(condition)) return EXEC_DONE;
  }
}

// A for loop from its condition on, its init statement run.
NOT_INLINED int ForRounds(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  for (;;) {
    double condition = 0;
    int code = EvalReal(context, &node->children[1], "Expression expected", &condition);
    if (code != EXEC_DONE) return code;
    if (!LoopTrue(condition)) return EXEC_DONE;
    code = RunBody(context, &node->children[3], result);
    if (code == EXEC_BREAK) return EXEC_DONE;
    if (code != EXEC_DONE && code != EXEC_CONTINUE) return code;
    code = RunStatement(context, &node->children[2], result);
    if (code != EXEC_DONE) return code;
  }
}

NOT_INLINED int ExecFor(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  const int code = Code_ExecStatement(context, &node->children[0], result);
  if (code != EXEC_DONE) return code;
  return ForRounds(context, node, result);
}

// The comparisons a counted loop's condition may make, in the order of its
// forms.
constexpr int32_t kCountedComparisons[COUNTED_LOOP_COMPARISONS] = {TOKEN_LESS, TOKEN_LESS_EQUAL, TOKEN_GREATER,
                                                                   TOKEN_GREATER_EQUAL, TOKEN_NOT_EQUAL};

// The condition of a counted loop whose bound is a call that gave no real:
// the rest of what EvalRealGeneral and EvalNode do with the counter's real
// read first and the call's value (taken over).
NOT_INLINED int CountedConditionGeneral(CodeExecContext *context, ParseNode *condition, double counter,
                                        ScriptValue &bound, double *truth) {
  ScriptValue value = MakeReal(counter);
  int code = EXEC_DONE;
  if (!Code_RealBinaryOperator(condition->id, &value, &bound) &&
      !Code_BinaryOperator(context->code, condition->children[1].position, condition->id, &value, &bound))
    code = EXEC_FAILED;
  ReleaseValue(bound);
  if (code == EXEC_DONE && value.kind != KIND_REAL) code = Fail(context, condition->position, "Expression expected");
  if (code == EXEC_DONE) *truth = value.real;
  ReleaseValue(value);
  return code;
}

// A for loop marked PARSE_NODE_COUNTED_LOOP: its condition compares a local
// with a constant, a local or a call, and its step adds a constant to that
// local, so that an iteration reads and writes the counter in place, as the
// condition's BinaryForm (or EvalNode, for a call) and the step's
// LocalRealAssign would. Wherever those would take another way (no locals, a
// counter or local bound that is no real) before anything but reads was
// done, the loop goes on as ExecFor from that point: every read before it
// only cleared the flags a read clears, which the general way clears the
// same.
// Comparison: the first of kCountedComparisons (the commonest) known here,
// or (-1) any, read from the node.
template <int Comparison, int Bound>
NOT_INLINED int ExecCountedFor(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  int code = Code_ExecStatement(context, &node->children[0], result);
  if (code != EXEC_DONE) return code;
  ParseNode *condition = &node->children[1];
  ParseNode *boundNode = &condition->children[1];
  ParseNode *step = &node->children[2];
  ParseNode *body = &node->children[3];
  const int32_t counterId = condition->children[0].id;
  const int32_t comparison = Comparison >= 0 ? kCountedComparisons[Comparison] : condition->id;
  const double delta = step->children[1].value.real;
  const bool adds = step->id == TOKEN_ASSIGN_PLUS;
  VarNode *counter = FindLocal(context, counterId);
  for (;;) {
    if (counter == nullptr || counter->value.kind != KIND_REAL) return ForRounds(context, node, result);
    const double current = counter->value.real;
    ClearVariableErrors();
    double truth;
    if (Bound == COUNTED_BOUND_CALL) {
      ScriptValue bound = MakeReal(0.0);
      code = EvalCall(context, boundNode, &bound);
      if (code != EXEC_DONE) {
        ReleaseValue(bound);
        return code;
      }
      if (bound.kind == KIND_REAL) {
        Code_RealOperation(comparison, current, bound.real, &truth);
      } else {
        code = CountedConditionGeneral(context, condition, current, bound, &truth);
        if (code != EXEC_DONE) return code;
      }
    } else {
      double bound = boundNode->value.real;
      if (Bound == COUNTED_BOUND_LOCAL && !ReadRealLocal(context, boundNode, &bound))
        return ForRounds(context, node, result);
      Code_RealOperation(comparison, current, bound, &truth);
    }
    if (!LoopTrue(truth)) return EXEC_DONE;
    code = RunBody(context, body, result);
    if (code == EXEC_BREAK) return EXEC_DONE;
    if (code != EXEC_DONE && code != EXEC_CONTINUE) return code;
    // The body may have made the locals or changed the counter's kind.
    counter = FindLocal(context, counterId);
    if (counter == nullptr || counter->value.kind != KIND_REAL) {
      code = RunStatement(context, step, result);
      if (code != EXEC_DONE) return code;
      counter = FindLocal(context, counterId);
      continue;
    }
    const double value = adds ? counter->value.real + delta : counter->value.real - delta;
    ClearVariableErrors();
    counter->value.real = value;
    StoreRealResult(result, value);
  }
}

#define QF_COUNTED_LOOPS_OF(comparison)                                                                \
  ExecCountedFor<comparison, COUNTED_BOUND_CONSTANT>, ExecCountedFor<comparison, COUNTED_BOUND_LOCAL>, \
      ExecCountedFor<comparison, COUNTED_BOUND_CALL>
using LoopForm = int (*)(CodeExecContext *, ParseNode *, ScriptValue *);
const LoopForm kCountedLoops[COUNTED_LOOP_FORMS] = {QF_COUNTED_LOOPS_OF(0), QF_COUNTED_LOOPS_OF(-1),
                                                    QF_COUNTED_LOOPS_OF(-1), QF_COUNTED_LOOPS_OF(-1),
                                                    QF_COUNTED_LOOPS_OF(-1)};
#undef QF_COUNTED_LOOPS_OF

inline int ExecForStatement(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  if (node->flags & PARSE_NODE_COUNTED_LOOP)
    return kCountedLoops[static_cast<uint32_t>(node->flags) >> PARSE_NODE_REAL_FORM_SHIFT](context, node, result);
  return ExecFor(context, node, result);
}

NOT_INLINED int ExecRepeat(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  double count = 0;
  int code = EvalReal(context, &node->children[0], "Repeat count must be a number", &count);
  if (code != EXEC_DONE) return code;
  const int32_t n = Code_RoundToInt(count);
  for (int32_t i = 0; i < n; ++i) {
    code = RunStatement(context, &node->children[1], result);
    if (code == EXEC_BREAK) return EXEC_DONE;
    if (code != EXEC_DONE && code != EXEC_CONTINUE) return code;
  }
  return EXEC_DONE;
}

int ExecWithInstance(CodeExecContext *context, CInstance *instance, ParseNode *body, ScriptValue *result) {
  CInstance *savedSelf = context->self;
  CInstance *savedOther = context->other;
  context->other = savedSelf;
  context->self = instance;
  const int code = Code_ExecStatement(context, body, result);
  context->self = savedSelf;
  context->other = savedOther;
  return code;
}

// The instances of a with statement: a few fit in the record itself, so a
// small set takes no block of the heap.
constexpr int kWithInlineInstances = 16;
struct InstanceCollect {
  CInstance **items;
  int count;
  int capacity;
  CInstance *inlineItems[kWithInlineInstances];
};

bool CollectInstance(CInstance *instance, void *data) {
  InstanceCollect *collect = static_cast<InstanceCollect *>(data);
  if (collect->count == collect->capacity) {
    const int capacity = collect->capacity * 2;
    const size_t bytes = sizeof(CInstance *) * static_cast<size_t>(capacity);
    if (collect->items == collect->inlineItems) {
      CInstance **moved = static_cast<CInstance **>(MemoryManager_Alloc(bytes, kModule, __LINE__, 0));
      std::memcpy(moved, collect->inlineItems, sizeof collect->inlineItems);
      collect->items = moved;
    } else {
      collect->items = static_cast<CInstance **>(MemoryManager_Realloc(collect->items, bytes, kModule, __LINE__, 0));
    }
    collect->capacity = capacity;
  }
  collect->items[collect->count++] = instance;
  return true;
}

bool Skipped(const CInstance *instance) {
  return instance == nullptr || InstanceBase_Of(instance)->IsMarked() || InstanceBase_Of(instance)->IsDeactivated();
}

NOT_INLINED int ExecWith(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  ParseNode *body = &node->children[1];
  ScriptValue target = MakeReal(0.0);
  int code = Code_EvalExpression(context, &node->children[0], &target);
  if (code != EXEC_DONE) {
    FreeValue(target);
    return code;
  }
  if (target.kind != KIND_REAL) {
    FreeValue(target);
    return Fail(context, node->children[0].position, "Object id expected");
  }
  const int32_t t = Code_RoundToInt(target.real);
  if (t == TARGET_LOCAL) return Fail(context, node->position, "Cannot use local in with statement.");
  if (t == TARGET_GLOBAL) return Fail(context, node->position, "Cannot use global in with statement.");
  if (t == TARGET_NOONE) return EXEC_DONE;

  if (t == TARGET_SELF || t == TARGET_UNQUALIFIED || t == TARGET_OTHER || t >= 100000) {
    CInstance *instance = t == TARGET_OTHER ? context->other : context->self;
    if (t >= 100000) {
      instance = Variable_FindInstance(t);
      if (Skipped(instance)) return EXEC_DONE;
    }
    code = ExecWithInstance(context, instance, body, result);
  } else {
    // The instances are gathered first, so the body may destroy the one it
    // runs on; the ones marked or deactivated meanwhile are passed over.
    InstanceCollect collect;
    collect.items = collect.inlineItems;
    collect.count = 0;
    collect.capacity = kWithInlineInstances;
    if (t == TARGET_ALL) {
      if (g_VariableStoreHooks.forEachActive) g_VariableStoreHooks.forEachActive(CollectInstance, &collect);
    } else if (t >= 0 && g_VariableStoreHooks.forEachOfObject) {
      g_VariableStoreHooks.forEachOfObject(t, CollectInstance, &collect);
    }
    code = EXEC_DONE;
    for (int i = 0; i < collect.count; ++i) {
      if (Skipped(collect.items[i])) continue;
      code = ExecWithInstance(context, collect.items[i], body, result);
      if (code == EXEC_CONTINUE) code = EXEC_DONE;
      if (code != EXEC_DONE) break;
    }
    if (collect.items != collect.inlineItems) MemoryManager_Free(collect.items);
  }
  if (code == EXEC_BREAK || code == EXEC_CONTINUE) code = EXEC_DONE;
  return code;
}

bool SwitchMatches(const ScriptValue &value, const ScriptValue &label) {
  if (value.kind != label.kind) return false;
  switch (KindOf(value)) {
  case KIND_REAL: return value.real == label.real;
  case KIND_STRING:
    if (value.str == nullptr || label.str == nullptr) return value.str == label.str;
    return std::strcmp(value.str, label.str) == 0;
  case KIND_INT32: return value.v32 == label.v32;
  case KIND_UNDEFINED: return true;
  default: return value.v64 == label.v64;
  }
}

bool IsLabel(int32_t kind) { return kind == NODE_CASE || kind == NODE_DEFAULT || kind == NODE_CONSTANT_CASE; }

NOT_INLINED int ExecSwitch(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  ScriptValue value = MakeReal(0.0);
  int code = Code_EvalExpression(context, &node->children[0], &value);
  if (code != EXEC_DONE) {
    FreeValue(value);
    return code;
  }
  int start = -1;
  for (int i = 1; i < node->childCount && start < 0; ++i) {
    ParseNode *child = &node->children[i];
    if (child->kind == NODE_DEFAULT) {
      start = i + 1;
    } else if (child->kind == NODE_CONSTANT_CASE) {
      if (child->childCount > 0 && SwitchMatches(value, child->children[0].value)) start = i + 1;
    } else if (child->kind == NODE_CASE && child->childCount > 0) {
      ScriptValue label = MakeReal(0.0);
      code = Code_EvalExpression(context, &child->children[0], &label);
      if (code != EXEC_DONE) {
        FreeValue(label);
        FreeValue(value);
        return code;
      }
      if (SwitchMatches(value, label)) start = i + 1;
      FreeValue(label);
    }
  }
  FreeValue(value);
  if (start < 0) return EXEC_DONE;
  for (int i = start; i < node->childCount; ++i) {
    if (IsLabel(node->children[i].kind)) continue;
    code = Code_ExecStatement(context, &node->children[i], result);
    if (code == EXEC_BREAK) return EXEC_DONE;
    if (code != EXEC_DONE) return code;
  }
  return EXEC_DONE;
}

} // namespace

namespace {

bool IsArgument(const ParseNode &node) {
  return node.kind == NODE_SIMPLE_VARIABLE && BuiltinOfSelf(&node) && ArgumentSlotOfId(node.id) >= 0;
}

int32_t RealOperandOf(const ParseNode &node) {
  switch (RealShapeOf(&node)) {
  case PARSE_REAL_CONSTANT: return REAL_OPERAND_CONSTANT;
  case PARSE_REAL_LOCAL: return REAL_OPERAND_LOCAL;
  case PARSE_REAL_VARIABLE: return IsArgument(node) ? REAL_OPERAND_ARGUMENT : REAL_OPERAND_VARIABLE;
  default: return REAL_OPERAND_OTHER;
  }
}

} // namespace

int32_t Code_InterpretRealForm(const ParseNode &node) {
  const int32_t shape = RealShapeOf(&node);
  switch (shape) {
  case PARSE_REAL_CONSTANT: return REAL_FORM_CONSTANT;
  case PARSE_REAL_LOCAL: return REAL_FORM_LOCAL;
  case PARSE_REAL_VARIABLE: return IsArgument(node) ? REAL_FORM_ARGUMENT : REAL_FORM_VARIABLE;
  case PARSE_REAL_BINARY: break;
  case PARSE_REAL_UNARY: return REAL_FORM_UNARY;
  case PARSE_REAL_ELEMENT:
    return node.childCount == 2 && RealShapeOf(&node.children[1]) == PARSE_REAL_LOCAL ? REAL_FORM_LOCAL_ELEMENT
                                                                                      : REAL_FORM_ELEMENT;
  default: return REAL_FORM_SHAPE;
  }
  int op = REAL_FORM_OPERATORS - 1;
  const int32_t id = node.id == TOKEN_ASSIGN ? TOKEN_EQUAL : node.id;
  for (int i = 0; i < REAL_FORM_OPERATORS - 1; ++i)
    if (kFormOperators[i] == id) op = i;
  return REAL_FORM_BINARY + (op * REAL_OPERAND_KINDS + RealOperandOf(node.children[0])) * REAL_OPERAND_KINDS +
         RealOperandOf(node.children[1]);
}

int32_t Code_InterpretCallMark(const ParseNode &node) {
  if (node.childCount > MAX_CALL_ARGUMENTS) return 0;
  for (int i = 0; i < node.childCount; ++i)
    if (!RealShaped(&node.children[i])) return 0;
  return PARSE_NODE_REAL_ARGUMENTS;
}

int32_t Code_InterpretLoopMark(const ParseNode &node) {
  if (node.childCount != 4) return 0;
  const ParseNode &condition = node.children[1];
  const ParseNode &step = node.children[2];
  if (condition.kind != NODE_BINARY || condition.childCount != 2 ||
      RealShapeOf(&condition.children[0]) != PARSE_REAL_LOCAL)
    return 0;
  const ParseNode &bound = condition.children[1];
  int boundKind = COUNTED_BOUND_CONSTANT;
  if (RealShapeOf(&bound) == PARSE_REAL_LOCAL)
    boundKind = COUNTED_BOUND_LOCAL;
  else if (bound.kind == NODE_CALL)
    boundKind = COUNTED_BOUND_CALL;
  else if (!IsRealConstant(bound))
    return 0;
  int comparison = -1;
  for (int i = 0; i < COUNTED_LOOP_COMPARISONS; ++i)
    if (kCountedComparisons[i] == condition.id) comparison = i;
  if (comparison < 0) return 0;
  if (step.kind != NODE_ASSIGN || step.childCount != 2 ||
      (step.id != TOKEN_ASSIGN_PLUS && step.id != TOKEN_ASSIGN_MINUS) ||
      step.children[0].kind != NODE_SIMPLE_VARIABLE || step.children[0].target != TARGET_LOCAL ||
      step.children[0].id != condition.children[0].id || !IsRealConstant(step.children[1]))
    return 0;
  return PARSE_NODE_COUNTED_LOOP | (comparison * COUNTED_BOUND_KINDS + boundKind) << PARSE_NODE_REAL_FORM_SHIFT;
}

int32_t Code_InterpretIfMark(const ParseNode &node) {
  if (node.childCount != 2 || !RealShaped(&node.children[0])) return 0;
  const ParseNode &branch = node.children[1];
  return branch.kind == NODE_RETURN && branch.childCount == 1 && RealShaped(&branch.children[0])
             ? PARSE_NODE_IF_RETURN
             : 0;
}

void Code_InterpretMarkResultUnused(ParseNode *node) {
  switch (node->kind) {
  case NODE_ASSIGN:
    if (node->flags & PARSE_NODE_FORM_MASK & (PARSE_NODE_LOCAL_CALL_ASSIGN | PARSE_NODE_LOCAL_APPEND))
      node->flags |= PARSE_NODE_RESULT_UNUSED;
    return;
  case NODE_BLOCK:
    if (node->childCount > 0) Code_InterpretMarkResultUnused(&node->children[node->childCount - 1]);
    return;
  case NODE_IF:
    for (int i = 1; i < node->childCount; ++i) Code_InterpretMarkResultUnused(&node->children[i]);
    return;
  default: return;
  }
}

int32_t Code_InterpretAssignForm(const ParseNode &node) {
  int op = ASSIGN_FORM_OPERATORS - 1;
  for (int i = 0; i < ASSIGN_FORM_OPERATORS - 1; ++i)
    if (kAssignFormOperators[i] == node.id) op = i;
  return op * REAL_OPERAND_KINDS + RealOperandOf(node.children[1]);
}

bool Code_CallScriptUnit(CInstance *self, CInstance *other, CCode *code, int argc, ScriptValue *result,
                         ScriptValue *args) {
  return CallScriptUnit<false>(self, other, code, argc, result, args, false);
}

int Code_ExecProgram(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  if (node->kind == NODE_EMPTY_PROGRAM) return EXEC_DONE;
  if (node->kind == NODE_BLOCK) return ExecBlock(context, node, result);
  return Fail(context, node->position, "This is not a program.");
}

namespace {

// An operand: a call (never real-shaped) goes straight to its handler.
inline int EvalOperandNode(CodeExecContext *context, ParseNode *node, ScriptValue *result, bool tryReal) {
  if (node->kind == NODE_CALL) return EvalCall(context, node, result);
  return EvalNode(context, node, result, tryReal);
}

// The operator of a binary node on its left side's value and the constant
// on its right, read from the node.
NOT_INLINED int OperateOnConstant(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  const ParseNode &rightNode = node->children[1];
  size_t length;
  if (node->id == TOKEN_PLUS && JoinTextInPlace(result, rightNode.value, &length)) return EXEC_DONE;
  return Code_BinaryOperator(context->code, rightNode.position, node->id, result, &rightNode.value) ? EXEC_DONE
                                                                                                    : EXEC_FAILED;
}

// A string constant + an operand (`"k" + string(i)`): the constant needs no
// copy of its own first when the operand gives a string, which then takes it
// in front, in its own block; otherwise what EvalNode does, the constant
// copied as if it had been evaluated first (evaluating it changes nothing).
NOT_INLINED int EvalTextBefore(CodeExecContext *context, ParseNode *node, ScriptValue *result, bool tryReal) {
  const ScriptValue &constant = node->children[0].value;
  ParseNode *rightNode = &node->children[1];
  ScriptValue right = MakeReal(0.0);
  int code = EvalOperandNode(context, rightNode, &right, tryReal);
  if (code == EXEC_DONE && right.kind == KIND_STRING) {
    const size_t length = constant.str != nullptr ? std::strlen(constant.str) : 0;
    const size_t tail = right.str != nullptr ? std::strlen(right.str) : 0;
    if (TextLengthFits(static_cast<int64_t>(length + tail))) {
      char *text = static_cast<char *>(MemoryManager_Realloc(right.str, length + tail + 1, kModule, __LINE__, 0));
      std::memmove(text + length, text, tail);
      if (length != 0) std::memcpy(text, constant.str, length);
      text[length + tail] = 0;
      ResetValue(*result);
      *result = MakeStringOwned(text);
      return EXEC_DONE;
    }
  }
  ResetValue(*result);
  CopyShared(*result, constant);
  if (code == EXEC_DONE && !Code_RealBinaryOperator(node->id, result, &right) &&
      !Code_BinaryOperator(context->code, rightNode->position, node->id, result, &right))
    code = EXEC_FAILED;
  ReleaseValue(right);
  return code;
}

// tryReal: whether real-shaped subtrees may be tried as plain reals; cleared
// below a subtree that gave up, so that no part of it is tried twice.
int EvalNode(CodeExecContext *context, ParseNode *node, ScriptValue *result, bool tryReal) {
  if (tryReal && RealShaped(node)) {
    double value;
    if (TryOperand(context, node, &value)) {
      StoreRealResult(result, value);
      return EXEC_DONE;
    }
    tryReal = false;
  }
  switch (node->kind) {
  case NODE_CONSTANT:
    ResetValue(*result);
    CopyShared(*result, node->value);
    return EXEC_DONE;
  case NODE_CALL: return EvalCall(context, node, result);
  case NODE_VARIABLE:
  case NODE_SIMPLE_VARIABLE: return EvalVariable(context, node, result);
  case NODE_UNARY: {
    if (node->childCount < 1) break;
    int code = EvalNode(context, &node->children[0], result, tryReal);
    if (code != EXEC_DONE) return code;
    return Code_UnaryOperator(context->code, node->children[0].position, node->id, result) ? EXEC_DONE : EXEC_FAILED;
  }
  case NODE_BINARY: {
    if (node->childCount < 2) break;
    const ParseNode &leftNode = node->children[0];
    if (node->id == TOKEN_PLUS && leftNode.kind == NODE_CONSTANT && leftNode.value.kind == KIND_STRING)
      return EvalTextBefore(context, node, result, tryReal);
    int code = EvalOperandNode(context, &node->children[0], result, tryReal);
    if (code != EXEC_DONE) return code;
    // A constant on the right (f(x) - 1, c == "a") needs no value of its
    // own: evaluating it changes nothing, and the operator leaves its right
    // operand as it is.
    const ParseNode &rightNode = node->children[1];
    if (rightNode.kind == NODE_CONSTANT) {
      if (IsRealConstant(rightNode) && result->kind == KIND_REAL &&
          Code_RealOperation(node->id, result->real, rightNode.value.real, &result->real))
        return EXEC_DONE;
      return OperateOnConstant(context, node, result);
    }
    ScriptValue right = MakeReal(0.0);
    code = EvalOperandNode(context, &node->children[1], &right, tryReal);
    if (code == EXEC_DONE && !Code_RealBinaryOperator(node->id, result, &right) &&
        !Code_BinaryOperator(context->code, node->children[1].position, node->id, result, &right))
      code = EXEC_FAILED;
    ReleaseValue(right);
    return code;
  }
  default: break;
  }
  return Fail(context, node->position, "(Sub-)expression expected.");
}

} // namespace

int Code_EvalExpression(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  return EvalNode(context, node, result, true);
}

int Code_ExecStatement(CodeExecContext *context, ParseNode *node, ScriptValue *result) {
  switch (node->kind) {
  case NODE_CALL: return EvalCall(context, node, result);
  case NODE_ASSIGN: return ExecAssign(context, node, result);
  case NODE_IF: return ExecIfStatement(context, node, result);
  case NODE_WHILE: return ExecWhile(context, node, result);
  case NODE_DO: return ExecDo(context, node, result);
  case NODE_FOR: return ExecForStatement(context, node, result);
  case NODE_REPEAT: return ExecRepeat(context, node, result);
  case NODE_WITH: return ExecWith(context, node, result);
  case NODE_SWITCH: return ExecSwitch(context, node, result);
  case NODE_BLOCK: return ExecBlock(context, node, result);
  case NODE_EXIT: return EXEC_EXIT;
  case NODE_BREAK: return EXEC_BREAK;
  case NODE_CONTINUE: return EXEC_CONTINUE;
  case NODE_RETURN: return ExecReturn(context, node, result);
  case NODE_VAR: return EXEC_DONE;
  case NODE_GLOBALVAR:
    for (int i = 0; i < node->childCount; ++i) Variable_DeclareGlobal(node->children[i].id);
    return EXEC_DONE;
  case NODE_CASE: return Fail(context, node->position, "Case statement only allowed inside switch statement.");
  case NODE_CONSTANT_CASE:
    return Fail(context, node->position, "Case statement only allowed inside switch statement.");
  case NODE_DEFAULT: return Fail(context, node->position, "Default statement only allowed inside switch statement.");
  default: return Fail(context, node->position, "Statement expected.");
  }
}
