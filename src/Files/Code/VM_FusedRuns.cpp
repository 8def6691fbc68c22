// The bytecode machine's fused runs, the parts not inlined: the locals
// cache, the micro-operation loop (RunMicros), a block resumed part way,
// and the loops that spin a test and its body (built-in calls among them)
// without the fetch loop. The run shapes the fetch loop works in itself are
// in VM_ExecInternal.h.
#include "Files/Code/VM_ExecInternal.h"

// Finds the nodes of a run of locals again; false (the cache left empty)
// when one is missing, and the plain instructions run.
bool FillCache(VMExecContext *ctx, const VMFuseRun &run, VMFuseCache *cache) {
  cache->list = nullptr;
  cache->serial = 0; // no list has it
  const CVariableList *list = ctx->locals;
  if (list == nullptr) return false;
  // A variable stored before it is read, and the one the run stores last,
  // may not exist yet: the store makes it (see AddLocal).
  for (int v = 0; v < run.varCount; ++v) {
    VarNode *node = list->Find(static_cast<int>(run.vars[v].ref & VMREF_ID_MASK));
    if (node == nullptr && run.vars[v].guarded) return false;
    cache->nodes[v] = node;
  }
  if (run.end == VMF_END_STORE) cache->store = list->Find(static_cast<int>(run.store.ref & VMREF_ID_MASK));
  for (int a = 0; a < run.arrayCount; ++a) {
    const CVariableList *from = list;
    if (run.arrayDesignators[a] != TARGET_LOCAL) {
      from = SelfOrGlobalList(ctx, run.arrayDesignators[a], run.arrayIds[a]);
      if (from == nullptr) return false;
      cache->arrayLists[a] = from;
      cache->arraySerials[a] = from->m_serial;
    }
    VarNode *node = from->Find(run.arrayIds[a]);
    if (node == nullptr) return false;
    cache->arrays[a] = node;
  }
  cache->list = list;
  cache->serial = list->m_serial;
  return true;
}

// A store into a local that does not exist yet, as the loop's pop.v makes
// it: the local is made with the value. The run's cached nodes stay good (an
// insertion moves no node), so its cache takes the list's new serial.
__attribute__((noinline)) VarNode *AddLocal(VMExecContext *ctx, VMFuseCache *cache, uint32_t ref,
                                            ScriptValue &value) {
  CVariableList *list = ctx->locals;
  const int id = static_cast<int>(ref & VMREF_ID_MASK);
  const bool kept = cache->list == list && cache->serial == list->m_serial;
  list->SetValue(id, ARRAY_NO_INDEX, &value);
  FreeValue(value);
  if (kept) cache->serial = list->m_serial;
  return list->Find(id);
}

// The cached nodes of a run's arrays of self or of globals, found again when
// their list is another or has changed since; false when one is missing.
__attribute__((noinline)) bool FindOuterArrays(VMExecContext *ctx, const VMFuseRun &run, VMFuseCache *cache) {
  for (int a = 0; a < run.arrayCount; ++a) {
    if (run.arrayDesignators[a] == TARGET_LOCAL) continue;
    const CVariableList *list = SelfOrGlobalList(ctx, run.arrayDesignators[a], run.arrayIds[a]);
    if (list == nullptr) return false;
    if (list == cache->arrayLists[a] && list->m_serial == cache->arraySerials[a]) continue;
    VarNode *node = list->Find(run.arrayIds[a]);
    if (node == nullptr) return false;
    cache->arrays[a] = node;
    cache->arrayLists[a] = list;
    cache->arraySerials[a] = list->m_serial;
  }
  return true;
}

namespace {

// trunc64(a) div k and fmod(a, k) for an integer constant k of magnitude 2
// or more, m its reciprocal (VMF_Reciprocal): below 2^32 in size through
// the reciprocal, exactly as the 64-bit division and RealMod give them;
// anything else through those.
__attribute__((always_inline)) inline double QuotientBy(double a, int32_t k, uint64_t m) {
  if (a > -4294967296.0 && a < 4294967296.0) {
    const int64_t n = static_cast<int64_t>(a);
    const uint64_t magnitude = static_cast<uint64_t>(n < 0 ? -n : n);
    const int64_t q = static_cast<int64_t>((static_cast<unsigned __int128>(m) * magnitude) >> 64);
    return static_cast<double>((n < 0) != (k < 0) ? -q : q);
  }
  return static_cast<double>(Div64(Trunc64(a), k));
}

// The item of an array at a row and column made from reals as VMF_D_TO_INDEX
// makes them (exactly the doubles whose truncation lies in 0 to 31999, NaN
// failing): what the loop's indexed push.v copies, a real item (its whole
// kind word, so the real it pushes is the same); null for anything else, a
// missing item among them, which is the plain instructions' to read or report.
__attribute__((always_inline)) inline const ScriptValue *RealItemAt(VarNode *array, double row, double column) {
  if (!(row > -1.0 && row < double(ARRAY_ROW_STRIDE)) || !(column > -1.0 && column < double(ARRAY_ROW_STRIDE)))
    return nullptr;
  const ScriptValue *item = PlainArrayItemAt(array->value, static_cast<int32_t>(row), static_cast<int32_t>(column));
  return item != nullptr && item->kind == KIND_REAL ? item : nullptr;
}

// What a run found of an array's first row when it started: its items and
// length, when the variable holds an array that has an owner (so a read
// names none), and whether the variable is the owner (so an item is
// written in place); a length of 0 otherwise. Found again after a store
// into an item that the view could not make.
struct RowView {
  ScriptValue *items;
  int32_t length;
  bool owned;
};

inline void ViewRow(RowView &view, VarNode *node) {
  view.length = 0;
  view.owned = false;
  ScriptValue &holder = node->value;
  if (KindOf(holder) != KIND_ARRAY || holder.arr == nullptr) return;
  ScriptArray *array = holder.arr;
  if (array->owner == nullptr || array->rowCount < 1) return;
  view.items = array->rows[0].items;
  view.length = array->rows[0].length;
  view.owned = array->owner == &holder;
}

} // namespace

// The real a store makes, with the kind word of the variable it was read
// from, when it was (VMFuseMicro::c).
inline ScriptValue RealAsRead(double d, const VMFuseMicro &u, ScriptValue *const *vars) {
  ScriptValue value = MakeReal(d);
  if (u.c != VMF_NO_VAR) value.kind = vars[u.c]->kind;
  return value;
}

// VMF_STORE_ELEMENT_ROW where the view cannot take the store: the item
// moved in as the loop's indexed pop.v moves it, and every view found again,
// as the move may have grown, moved or copied rows. False when the plain
// instructions must make it.
__attribute__((noinline)) bool MoveItemAndView(const VMFuseRun &run, const VMFuseMicro &u, double d, int32_t index,
                                               ScriptValue *const *vars, VarNode *const *arrays, RowView *views) {
  ScriptValue value = RealAsRead(d, u, vars);
  if (index < 0 || !MoveArrayElement(arrays[u.slot]->value, value, index)) return false;
  for (int a = 0; a < run.arrayCount; ++a) ViewRow(views[a], arrays[a]);
  return true;
}

// VMF_STORE_VAR into a local that does not exist yet: the local made with
// the real, and the run's cache, source and register of it set.
__attribute__((noinline, cold)) void StoreNewLocal(const VMFuseRun &run, const VMFuseMicro &u, FuseReg *r,
                                                   ScriptValue **vars, VMExecContext *ctx, VMFuseCache *cache) {
  const double d = r[u.a].d;
  ScriptValue value = RealAsRead(d, u, vars);
  VarNode *node = AddLocal(ctx, cache, run.vars[u.slot].ref, value);
  cache->nodes[u.slot] = node;
  vars[u.slot] = &node->value;
  r[VMF_VAR_REGS + u.slot].d = d;
}

// The micro-operations of a run of the general form over its registers:
// kMicrosDone, or the statement (of a block; 0 for any other run) where one
// left the run, the stores before it made. Each operation goes on to the
// next through a jump of its own, so that each is predicted from where it
// stands (the compiler is told not to merge their equal tails back into one
// jump); a function with computed jumps is not inlined, so it is one of its
// own.
__attribute__((noinline, optimize("no-crossjumping", "no-tree-tail-merge"))) int RunMicros(
    const VMFuseRun &run, FuseReg *r, VarNode *const *arrays, ScriptValue **vars, VMExecContext *ctx,
    VMFuseCache *cache) {
  RowView views[VMF_MAX_ARRAYS];
  if (run.rowViews)
    for (int a = 0; a < run.arrayCount; ++a) ViewRow(views[a], arrays[a]);
  static const void *const kLabels[] = {
#define VMF_MICRO_LABEL(name) &&micro##name,
      VMF_MICRO_TABLE(VMF_MICRO_LABEL)
#undef VMF_MICRO_LABEL
  };
  static_assert(sizeof kLabels / sizeof kLabels[0] == VMF_END_OPS + 1, "one label per micro-operation");
  const VMFuseMicro *u = run.micro;
  int statement = 0;
  // The real the last micro-operation made (see VMF_ADD_DA), kept in a
  // register rather than read back from r.
  double made = 0;
#define VMF_MICRO_NEXT()    \
  do {                      \
    ++u;                    \
    goto *kLabels[u->code]; \
  } while (0)
#define VMF_LEAVE() return statement
// A micro-operation of one statement that cannot leave the run, and one
// that leaves it when the test holds.
#define VMF_MICRO(name, ...) \
  micro##name : __VA_ARGS__; \
  VMF_MICRO_NEXT()
#define VMF_CHECKED(name, leaves, ...)   \
  micro##name : if (leaves) VMF_LEAVE(); \
  __VA_ARGS__;                           \
  VMF_MICRO_NEXT()
#define A r[u->a]
#define B r[u->b]
#define DST r[u->dst]
  goto *kLabels[u->code];
microEND_OPS:
  return kMicrosDone;
  VMF_MICRO(ADD_D, DST.d = made = A.d + B.d);
  VMF_MICRO(SUB_D, DST.d = made = A.d - B.d);
  VMF_MICRO(MUL_D, DST.d = made = A.d * B.d);
  VMF_MICRO(ADD_DA, DST.d = made = made + B.d);
  VMF_MICRO(ADD_DB, DST.d = made = A.d + made);
  VMF_MICRO(SUB_DA, DST.d = made = made - B.d);
  VMF_MICRO(SUB_DB, DST.d = made = A.d - made);
  VMF_MICRO(MUL_DA, DST.d = made = made * B.d);
  VMF_MICRO(MUL_DB, DST.d = made = A.d * made);
  // the handler raises its error
  VMF_CHECKED(DIV_D, std::fabs(B.d) < 1e-10, DST.d = made = A.d / B.d);
  VMF_CHECKED(DIVI_D, B.d == 0.0, DST.d = made = A.d / B.d);
  VMF_CHECKED(MOD_D, std::fabs(B.d) < 1e-10, DST.d = RealMod(A.d, B.d));
  VMF_CHECKED(MODI_D, B.d == 0.0, DST.d = RealMod(A.d, B.d));
  VMF_MICRO(ADD_I, DST.i = Add32(A.i, B.i));
  VMF_MICRO(SUB_I, DST.i = Sub32(A.i, B.i));
  VMF_MICRO(MUL_I, DST.i = Mul32(A.i, B.i));
  VMF_MICRO(CMP_D, DST.i = CompareResult(u->slot, A.d - B.d));
  VMF_MICRO(LT_D, DST.i = EpsilonCompare(EPS_LESS, A.d - B.d));
  VMF_MICRO(LE_D, DST.i = EpsilonCompare(EPS_LESS_EQUAL, A.d - B.d));
  VMF_MICRO(EQ_D, DST.i = EpsilonCompare(EPS_EQUAL, A.d - B.d));
  VMF_MICRO(NE_D, DST.i = EpsilonCompare(EPS_NOT_EQUAL, A.d - B.d));
  VMF_MICRO(GE_D, DST.i = EpsilonCompare(EPS_GREATER_EQUAL, A.d - B.d));
  VMF_MICRO(GT_D, DST.i = EpsilonCompare(EPS_GREATER, A.d - B.d));
  VMF_MICRO(CMP_I, DST.i = CompareResult(u->slot, static_cast<double>(int64_t(A.i) - int64_t(B.i))));
  VMF_MICRO(AND_B, DST.i = A.i == 1 && B.i == 1);
  VMF_MICRO(OR_B, DST.i = A.i == 1 || B.i == 1);
  VMF_MICRO(XOR_B, DST.i = (A.i != 0) != (B.i != 0));
  VMF_MICRO(NOT_B, DST.i = A.i == 0);
  VMF_MICRO(AND_I, DST.i = A.i & B.i);
  VMF_MICRO(OR_I, DST.i = A.i | B.i);
  VMF_MICRO(XOR_I, DST.i = A.i ^ B.i);
  VMF_MICRO(NOT_I, DST.i = ~A.i);
  VMF_MICRO(I_TO_D, DST.d = A.i);
  VMF_MICRO(D_TO_I, DST.i = Trunc32(A.d));
  VMF_MICRO(I_TO_B, DST.i = A.i > 0);
  VMF_MICRO(D_TO_B, DST.i = A.d > 0.5);
microD_TO_INDEX : {
  // Exactly the doubles whose truncation lies in 0 to 31999 (NaN fails).
  const double a = A.d;
  if (!(a > -1.0 && a < double(ARRAY_ROW_STRIDE))) VMF_LEAVE();
  DST.i = static_cast<int32_t>(a);
  VMF_MICRO_NEXT();
}
microCHECK_INDEX : {
  const int32_t a = A.i;
  if (static_cast<uint32_t>(a) >= uint32_t(ARRAY_ROW_STRIDE)) VMF_LEAVE();
  DST.i = a;
  VMF_MICRO_NEXT();
}
microINDEX2 : {
  const double a = A.d, b = B.d;
  if (!(a > -1.0 && a < double(ARRAY_ROW_STRIDE)) || !(b > -1.0 && b < double(ARRAY_ROW_STRIDE))) VMF_LEAVE();
  DST.i = static_cast<int32_t>(a) * ARRAY_ROW_STRIDE + static_cast<int32_t>(b);
  VMF_MICRO_NEXT();
}
microELEMENT : {
  // What the loop's indexed push.v copies: a real item (its whole kind
  // word, so the real it pushes is the same); anything else, a missing
  // item among them, is the plain instructions' to read or report.
  const ScriptValue *item = PlainArrayItem(arrays[u->slot]->value, A.i);
  if (item == nullptr || item->kind != KIND_REAL) VMF_LEAVE();
  DST.d = made = item->real;
  VMF_MICRO_NEXT();
}
microELEMENT1 : {
  const ScriptValue *item = RealItemAt(arrays[u->slot], 0.0, A.d);
  if (item == nullptr) VMF_LEAVE();
  DST.d = made = item->real;
  VMF_MICRO_NEXT();
}
microELEMENT1_ROW : {
  const double x = A.d;
  if (x > -1.0 && x < double(ARRAY_ROW_STRIDE)) {
    const int32_t column = static_cast<int32_t>(x);
    const RowView &view = views[u->slot];
    if (column < view.length && view.items[column].kind == KIND_REAL) {
      DST.d = made = view.items[column].real;
      VMF_MICRO_NEXT();
    }
  }
  goto microELEMENT1;
}
microELEMENT_ROW_AT : {
  const int32_t column = A.i; // 0 to 31999
  const RowView &view = views[u->slot];
  if (column < view.length && view.items[column].kind == KIND_REAL) {
    DST.d = made = view.items[column].real;
    VMF_MICRO_NEXT();
  }
  const ScriptValue *item = RealItemAt(arrays[u->slot], 0.0, static_cast<double>(column));
  if (item == nullptr) VMF_LEAVE();
  DST.d = made = item->real;
  VMF_MICRO_NEXT();
}
microSTORE_ELEMENT_ROW : {
  // The in-place move of MoveArrayElement: a real over an item that holds
  // no string and no array, in an array the variable owns.
  const int32_t index = B.i;
  const RowView &view = views[u->slot];
  if (index >= 0 && index < view.length && view.owned) {
    ScriptValue &item = view.items[index];
    const int held = KindOf(item);
    if (held != KIND_STRING && held != KIND_ARRAY) {
      item.real = A.d;
      item.kind = u->c == VMF_NO_VAR ? KIND_REAL : vars[u->c]->kind;
      ++statement;
      VMF_MICRO_NEXT();
    }
  }
  if (!MoveItemAndView(run, *u, A.d, index, vars, arrays, views)) VMF_LEAVE();
  ++statement;
  VMF_MICRO_NEXT();
}
microELEMENT2 : {
  const ScriptValue *item = RealItemAt(arrays[u->slot], A.d, B.d);
  if (item == nullptr) VMF_LEAVE();
  DST.d = made = item->real;
  VMF_MICRO_NEXT();
}
  VMF_CHECKED(REM_I, B.i == 0, DST.i = Div32(A.i, B.i));
  VMF_CHECKED(REMI_D, B.i == 0, DST.d = static_cast<double>(Div64(Trunc64(A.d), B.i)));
microREM_D : {
  const double b = B.d;
  const int64_t divisor = Trunc64(b);
  if (std::fabs(b) < 1.0 || divisor == 0) VMF_LEAVE();
  DST.d = static_cast<double>(Div64(Trunc64(A.d), divisor));
  VMF_MICRO_NEXT();
}
  VMF_MICRO(DIVK, DST.d = QuotientBy(A.d, B.i, r[u->c].u));
  VMF_MICRO(MODK, DST.d = RemainderBy(A.d, B.i, r[u->c].u));
microSQRT:
  // The call's trace and the profiler's node are the handler's.
  if (!(A.d >= 0) || g_VMTrace || ProfilerActive) VMF_LEAVE();
  DST.d = made = std::sqrt(A.d);
  VMF_MICRO_NEXT();
microSTORE_VAR : {
  // pop.v of the real into a variable holding no array (MovePlain), with
  // the kind word of the variable it was read from, if it was.
  if (__builtin_expect(vars[u->slot] == nullptr, 0)) {
    StoreNewLocal(run, *u, r, vars, ctx, cache);
    ++statement;
    VMF_MICRO_NEXT();
  }
  ScriptValue &variable = *vars[u->slot];
  if (KindOf(variable) == KIND_ARRAY) VMF_LEAVE();
  if (KindOf(variable) == KIND_STRING) FreeString(variable.str);
  variable.real = A.d;
  variable.kind = u->c == VMF_NO_VAR ? KIND_REAL : vars[u->c]->kind;
  r[VMF_VAR_REGS + u->slot].d = A.d;
  ++statement;
  VMF_MICRO_NEXT();
}
microSTORE_ELEMENT : {
  // The loop's indexed pop.v: the in-place move, or the plain instructions
  // from this statement on.
  ScriptValue value = RealAsRead(A.d, *u, vars);
  if (B.i < 0 || !MoveArrayElement(arrays[u->slot]->value, value, B.i)) VMF_LEAVE();
  ++statement;
  VMF_MICRO_NEXT();
}
}
#undef DST
#undef B
#undef A
#undef VMF_LEAVE
#undef VMF_CHECKED
#undef VMF_MICRO
#undef VMF_MICRO_NEXT

// The pc a block that left off (PartlyDone) goes on at, with what the plain
// instructions of its statements done so far leave behind.
__attribute__((noinline)) int32_t ResumeBlock(VMExecContext *ctx, const VMFuseRun &run, int code) {
  const int s = -2 - code;
  ctx->currentPc = run.stmtFinalPc[s];
  const unsigned clears = run.stmtClears[s];
  ClearVariableErrors(clears);
  if (run.stmtBuiltin[s] >= 0) g_CallingBuiltinName = g_Builtins[run.stmtBuiltin[s]].name;
  return run.stmtStart[s];
}

namespace {

// A body of the general form (one that leaves nothing on the stack) takes
// the place of a chain of N steps.
constexpr int kSpinGeneral = -2;
constexpr int kSpinBlock = -3;
// Two bodies of the general form written out (see ElementForm).
constexpr int kSpinElementStore = -4;
constexpr int kSpinElementSum = -5;

// A register of a run of the general form whose variables were read into
// vars: a constant or a variable's real.
inline double RegisterReal(const VMFuseRun &run, const double *vars, uint8_t reg) {
  return reg < VMF_VAR_REGS ? run.consts[reg].d : vars[reg - VMF_VAR_REGS];
}

inline bool OperandRegister(uint8_t reg) { return reg < VMF_TEMP_REGS; }

// Bodies of the general form over the locals whose micro-operations are one
// of two pairs, which SpinBody works out without the registers and the
// micro-operations' loop: an operator of two variables or constants stored
// into the item of an array at the 2-D index of two more (a[i, j] = i + j),
// and the item of an array at such an index added to the variable the run
// stores into (s += a[i, j]). kSpinGeneral for any other body.
inline int ElementForm(const VMFuseRun &body) {
  if (body.shape != VMF_SHAPE_GENERIC || body.microCount != 2 || body.entryCount != 0 || body.builtinIndex >= 0 ||
      body.rowViews)
    return kSpinGeneral;
  const VMFuseMicro &first = body.micro[0], &second = body.micro[1];
  const bool arith = first.code == VMF_ADD_D || first.code == VMF_SUB_D || first.code == VMF_MUL_D;
  if (body.end == VMF_END_ELEMENT && arith && OperandRegister(first.a) && OperandRegister(first.b) &&
      second.code == VMF_INDEX2 && OperandRegister(second.a) && OperandRegister(second.b) &&
      body.elementIndex == second.dst && body.stored.reg == first.dst && body.stored.var < 0 &&
      (body.storeType == VMF_V || body.storeType == VMF_D) && !body.storeRealSame)
    return kSpinElementStore;
  if (body.end == VMF_END_STORE && body.storeRealSame && body.storeSame >= 0 && first.code == VMF_ELEMENT2 &&
      OperandRegister(first.a) && OperandRegister(first.b) && body.stored.reg == second.dst &&
      ((second.code == VMF_ADD_DB && OperandRegister(second.a)) ||
       (second.code == VMF_ADD_DA && OperandRegister(second.b))))
    return kSpinElementSum;
  return kSpinGeneral;
}

// The two bodies of ElementForm as RunGeneral makes them.
template <int N>
__attribute__((always_inline)) inline int RunElementBody(const VMFuseRun &body, const VMFuseCache *cache) {
  double vars[VMF_MAX_VARS];
  for (int v = 0; v < body.varCount; ++v) {
    const ScriptValue &value = cache->nodes[v]->value;
    if (KindOf(value) != KIND_REAL) return -1;
    vars[v] = value.real;
  }
  const VMFuseMicro &first = body.micro[0], &second = body.micro[1];
  if constexpr (N == kSpinElementStore) {
    const double value = FuseArith(first.code, RegisterReal(body, vars, first.a), RegisterReal(body, vars, first.b));
    const double row = RegisterReal(body, vars, second.a), column = RegisterReal(body, vars, second.b);
    if (!(row > -1.0 && row < double(ARRAY_ROW_STRIDE)) || !(column > -1.0 && column < double(ARRAY_ROW_STRIDE)))
      return -1;
    const int32_t index = static_cast<int32_t>(row) * ARRAY_ROW_STRIDE + static_cast<int32_t>(column);
    ScriptValue stored = MakeReal(value);
    if (!MoveArrayElement(cache->arrays[body.elementArray]->value, stored, index)) return -1;
  } else {
    const ScriptValue *item = RealItemAt(cache->arrays[first.slot], RegisterReal(body, vars, first.a),
                                         RegisterReal(body, vars, first.b));
    if (item == nullptr) return -1;
    const double made = item->real;
    const double value = second.code == VMF_ADD_DB ? RegisterReal(body, vars, second.a) + made
                                                   : made + RegisterReal(body, vars, second.b);
    ScriptValue &variable = cache->nodes[body.storeSame]->value;
    variable.real = value;
    variable.kind = KIND_REAL;
  }
  return 0;
}

template <int N>
__attribute__((always_inline)) inline int SpinBody(VMExecContext *ctx, const VMFuseRun &body,
                                                   const VMFuseCache *cache, uint8_t *sp) {
  if constexpr (N == kSpinElementStore || N == kSpinElementSum)
    return RunElementBody<N>(body, cache);
  else if constexpr (N == kSpinGeneral)
    return RunGeneral<false>(ctx, body, cache, sp);
  else if constexpr (N == kSpinBlock)
    return RunGeneral<true>(ctx, body, cache, sp);
  else
    return RunChainWith<N>(ctx, body, cache, CachedVars{cache}, sp);
}

// A loop's body chain and its step and test, repeated while both go through
// and the test goes back into the body (see VMFuseRun::spinExit). Entered
// after the step went through into the body; gives the run to go on with (null: the
// plain instructions) with pc and currentPc as the last run left them. Runs
// insert nothing, so the cached nodes stay good throughout; the flags both
// runs clear stay cleared once cleared.
template <int N>
inline const VMFuseRun *SpinChain(VMExecContext *ctx, const VMFuseRun &step, const VMFuseRun &body, uint8_t *sp,
                                  int32_t &pc) {
  const VMFuseCache *const bodyCache = body.cache;
  const VMFuseCache *const stepCache = step.cache;
  const int back = step.spinExit;
  int exit = SpinBody<N>(ctx, body, bodyCache, sp);
  if (exit < 0) {
    if (exit < -1) pc = ResumeBlock(ctx, body, exit);
    return nullptr;
  }
  const unsigned clears = body.clears;
  ClearVariableErrors(clears);
  const unsigned mask = StepTestMask(step);
  for (;;) {
    exit = RunStepTestMasked(step, stepCache, mask);
    if (exit < 0) {
      pc = body.exitPc[0];
      ctx->currentPc = body.finalPc;
      return nullptr;
    }
    if (exit != back) {
      pc = step.exitPc[exit];
      ctx->currentPc = step.finalPc;
      return step.exitRun[exit];
    }
    const int done = SpinBody<N>(ctx, body, bodyCache, sp);
    if (done < 0) {
      pc = step.exitPc[back];
      ctx->currentPc = step.finalPc;
      if (done < -1) pc = ResumeBlock(ctx, body, done);
      return nullptr;
    }
  }
}

// Something that marks every call of a built-in is on (the trace, the
// profiler): a loop then makes each call the full way.
inline bool CallsWatched() { return g_VMTrace || ProfilerActive; }

// The call of a built-in's fast path (BuiltinRecord::quick) in a loop, on
// its count arguments at `pushed`: true with its value in `result` (a real
// 0 before), the arguments left where they are; false (nothing changed)
// for the full call. Nothing the full call's callers look at again
// afterwards can have changed.
__attribute__((always_inline)) inline bool CallQuick(const BuiltinRecord &record, uint8_t *pushed, int count,
                                                     ScriptValue &result) {
  // A block that needs moving is left to the full call, which moves it.
  if ((reinterpret_cast<uintptr_t>(pushed) & (alignof(ScriptValue) - 1)) != 0) return false;
  if (!record.quick(result, count, reinterpret_cast<ScriptValue *>(pushed))) return false;
  g_CallingBuiltinName = record.name;
  return true;
}

// The same leaving the stack as CallBuiltinOnStack leaves it (*sp), the
// value in the arguments' place. `release`: the arguments may hold strings or
// arrays to give back (values of other calls); else they hold nothing (plain
// reals).
__attribute__((always_inline)) inline bool CallQuickOnStack(const BuiltinRecord &record, uint8_t *pushed, int count,
                                                            uint8_t **sp, bool release = false) {
  ScriptValue result{};
  if (!CallQuick(record, pushed, count, result)) return false;
  if (release) ReleaseArguments(pushed, count);
  uint8_t *at = pushed + 16 * count - 16;
  // Field by field, as the fast path wrote them (a copy of flags and kind
  // together would wait on the two stores); the flags no value operation
  // writes stay 0.
  Store(at, result.v64);
  Store(at + 8, uint32_t{0});
  Store(at + 12, result.kind);
  *sp = at;
  return true;
}

// The most calls of built-ins a loop's body makes in SpinBuiltin, each the
// value of the one before it standing among its arguments.
constexpr int kSpinCalls = 3;

// A real of its own, standing in for a value a loop's kinds are read from.
constexpr ScriptValue kSpinReal{};

// A built-in call's run as SpinBuiltin keeps it: what it holds, read once
// (the built-ins' calls cannot change it), and for items that are locals or
// real constants only, the usual arguments, the value each is pushed from,
// found once (the locals' nodes stay while their serial does, which every
// iteration checks).
struct SpinCall {
  const VMFuseRun *run;
  VMFuseCache *cache;
  int32_t index, callPc, exit, final;
  int callCount;
  unsigned clears;
  int plain; // the items pushed from `from`, or -1 (the general pushes)
  // Among them, the string of the string table lent to the join after the
  // call (see VMF_AFTER_PREPEND), found again every iteration: its item, or -1.
  int text;
  bool reads; // a variable is pushed: its node is the one cached
  bool found; // the run's nodes were the locals' when cached
  // One to three items pushed from `from` and no string: written out, the
  // kinds of the first three looked at together (the rest a real of its
  // own).
  bool direct;
  const ScriptValue *from[VMF_MAX_ENTRIES + 3];
  ScriptValue constants[VMF_MAX_ENTRIES];
};

// `found`: the run's nodes are those of the locals now (if not, the loop
// leaves before its pushes, for the run loop to find them).
inline void KeepSpinCall(SpinCall &call, const VMFuseRun &run, bool found) {
  // A run that reads no variable has no nodes to find.
  found = found || run.varCount == 0;
  call.run = &run;
  call.cache = run.cache;
  call.index = run.builtinCall;
  call.callPc = run.callPc;
  call.exit = run.exitPc[0];
  call.final = run.finalPc;
  call.callCount = run.callCount;
  call.clears = run.clears;
  call.reads = run.varCount > 0;
  call.found = found;
  call.plain = found && run.plainPushes && run.microCount == 0 ? run.entryCount : -1;
  call.text = -1;
  for (int e = 0; e < call.plain; ++e) {
    const VMFuseEntry &entry = run.entries[e];
    if (entry.type == VMF_S && run.builtinAfter == VMF_AFTER_PREPEND && run.entryCount - 1 - e == run.callCount) {
      // A real in its place for the kinds read together.
      call.text = e;
      call.constants[e] = MakeReal(0.0);
      call.from[e] = &call.constants[e];
    } else if (entry.type != VMF_V) {
      call.plain = -1;
    } else if (entry.var >= 0) {
      call.from[e] = &call.cache->nodes[entry.var]->value;
    } else {
      call.constants[e] = MakeReal(run.consts[entry.reg].d);
      call.from[e] = &call.constants[e];
    }
  }
  call.direct = call.plain >= 1 && call.plain <= 3 && call.text < 0;
  for (int e = call.plain < 0 ? 0 : call.plain; e < 3; ++e) call.from[e] = &kSpinReal;
}

// The drop or the operator's store of a loop's last value (see
// SpinRoundEnd): false where the loop leaves off, the run to go on with in
// *next (null: the plain instructions).
__attribute__((always_inline)) inline bool SpinDropOrStore(VMExecContext *ctx, const VMFuseRun *store,
                                                           uint64_t serial, unsigned storeClears, uint8_t *&sp,
                                                           int32_t &pc, const VMFuseRun **next) {
  *next = nullptr;
  if (store == nullptr) {
    // The loop's popz.v and its handler's, the kind read alone (KindAt).
    const int kind = KindAt(sp);
    if (__builtin_expect(kind == KIND_STRING || kind == KIND_ARRAY, 0)) {
      ScriptValue value = Load<ScriptValue>(sp);
      FreeValue(value);
    }
    sp += 16;
    return true;
  }
  if (store->cache->serial != serial) {
    *next = store;
    return false;
  }
  if (RunArithStore(ctx, *store, store->cache, sp) < 0) return false;
  pc = store->exitPc[0];
  ctx->currentPc = store->finalPc;
  ClearVariableErrors(storeClears);
  return true;
}

// What a loop of built-in calls does after the body's calls (see
// SpinBuiltin): the drop or the operator's store of the last value, then
// the step and its test. True for another iteration; else where the loop left
// off, the run to go on with in *next (null: the plain instructions).
template <int Slot>
__attribute__((always_inline)) inline bool SpinRoundEnd(VMExecContext *ctx, const VMFuseRun &step,
                                                        const VMFuseRun *store, uint64_t serial, unsigned storeClears,
                                                        unsigned stepClears, int back, uint8_t *&sp, int32_t &pc,
                                                        const VMFuseRun **next) {
  if (!SpinDropOrStore(ctx, store, serial, storeClears, sp, pc, next)) return false;
  // The step and its test.
  if (step.cache->serial != serial) {
    *next = &step;
    return false;
  }
  const int exit = RunStepTest<Slot>(step, step.cache);
  if (exit < 0) return false;
  pc = step.exitPc[exit];
  ctx->currentPc = step.finalPc;
  ClearVariableErrors(stepClears);
  if (exit == back) return true;
  *next = step.exitRun[exit];
  return false;
}

// A loop's step and test (i += 1, i < n) as the iterations after its first make
// them: what they read from the run read once, the exit from a mask made
// once (see RunStepTestMasked), the counter's node cached (the locals stay).
struct SpinStep {
  ScriptValue *counter;
  double by, bound;
  int32_t backPc;
  int slot;
  uint8_t code;
  bool swapped, onTrue;
};

inline SpinStep MakeSpinStep(const VMFuseRun &step) {
  return {&step.cache->nodes[0]->value, step.consts[0].d, step.compare.k,
          step.exitPc[step.spinExit],   step.compareSlot, step.micro[0].code,
          step.compareSwapped,          step.branchOnTrue};
}

// RunStepTest for an iteration after the first one of a loop of built-in calls
// that change nothing the loop reads (BuiltinRecord::quick), the flags the
// runs clear clear already. True for another iteration (pc the body's); else
// where the loop left off, the run to go on with in *next (null: the plain
// instructions).
template <int Slot>
__attribute__((always_inline)) inline bool SpinStepAgain(VMExecContext *ctx, const VMFuseRun &step,
                                                         const SpinStep &by, int back, int32_t &pc,
                                                         const VMFuseRun **next) {
  *next = nullptr;
  ScriptValue &counter = *by.counter;
  if (KindOf(counter) != KIND_REAL) return false;
  const double d = FuseArith(by.code, counter.real, by.by);
  counter.real = d;
  counter.kind = KIND_REAL;
  const double diff = by.swapped ? by.bound - d : d - by.bound;
  const int exit = (CompareResult(Slot >= 0 ? Slot : by.slot, diff) != 0) == by.onTrue ? 1 : 0;
  if (exit == back) {
    pc = by.backPc; // read once, not through the exit just worked out
    return true;
  }
  pc = step.exitPc[exit];
  ctx->currentPc = step.finalPc;
  *next = step.exitRun[exit];
  return false;
}

// The items of a built-in call's run as SpinBuiltin pushes them, each from
// one value, or the operator of the push's arithmetic (VMF_ADD_D,
// VMF_SUB_D or VMF_MUL_D) on two, kSpinItemPushed for a value pushed as it
// stands.
constexpr uint8_t kSpinItemPushed = 0xFF;
struct SpinItems {
  const ScriptValue *from[VMF_MAX_ENTRIES];
  const ScriptValue *with[VMF_MAX_ENTRIES];
  uint8_t code[VMF_MAX_ENTRIES];
  // A constant operand or item, as a real value of its own.
  ScriptValue constants[2 * VMF_MAX_ENTRIES];
  // The locals' values among them, each once: the kinds to look at (at
  // least two, the rest a real of its own).
  const ScriptValue *locals[VMF_MAX_VARS + 2];
  int localCount;
  bool direct; // every item a value pushed as it stands
};

// The value of a local of a built-in call's run, its kind one to look at.
inline const ScriptValue *SpinLocal(const VMFuseCache *cache, int var, SpinItems *items) {
  const ScriptValue *value = &cache->nodes[var]->value;
  int k = 0;
  while (k < items->localCount && items->locals[k] != value) ++k;
  if (k == items->localCount) items->locals[items->localCount++] = value;
  return value;
}

// The value a register of a built-in call's run stands for, a local's or
// a constant's (into *constant), or null for a register of the results.
inline const ScriptValue *SpinOperand(const VMFuseRun &run, const VMFuseCache *cache, uint8_t reg,
                                      ScriptValue *constant, SpinItems *items) {
  if (reg < VMF_MAX_CONSTS) {
    *constant = MakeReal(run.consts[reg].d);
    return constant;
  }
  if (reg >= VMF_VAR_REGS && reg < VMF_VAR_REGS + run.varCount) return SpinLocal(cache, reg - VMF_VAR_REGS, items);
  return nullptr;
}

// Finds the values the run's items are made from for PushSpinItems: their
// number, or -1 where any needs the general pushes (a string, a conversion,
// another operator, or a chain of them).
inline int SpinPlainItems(const VMFuseRun &run, const VMFuseCache *cache, SpinItems *items) {
  if (run.texts) return -1;
  for (int m = 0; m < run.microCount; ++m)
    if (run.micro[m].code > VMF_MUL_D) return -1;
  int used = 0;
  items->localCount = 0;
  for (int e = 0; e < run.entryCount; ++e) {
    const VMFuseEntry &entry = run.entries[e];
    items->code[e] = kSpinItemPushed;
    items->with[e] = nullptr;
    if (entry.type != VMF_V) return -1;
    if (entry.var >= 0) {
      items->from[e] = SpinLocal(cache, entry.var, items);
      continue;
    }
    if (entry.reg < VMF_MAX_CONSTS) {
      items->from[e] = SpinOperand(run, cache, entry.reg, &items->constants[used++], items);
      continue;
    }
    // The last operator to make the register made the value pushed.
    int m = run.microCount - 1;
    while (m >= 0 && run.micro[m].dst != entry.reg) --m;
    if (m < 0) return -1;
    const VMFuseMicro &u = run.micro[m];
    items->code[e] = u.code;
    items->from[e] = SpinOperand(run, cache, u.a, &items->constants[used++], items);
    items->with[e] = SpinOperand(run, cache, u.b, &items->constants[used++], items);
    if (items->from[e] == nullptr || items->with[e] == nullptr) return -1;
  }
  items->direct = true;
  for (int e = 0; e < run.entryCount; ++e) items->direct = items->direct && items->code[e] == kSpinItemPushed;
  while (items->localCount < 2) items->locals[items->localCount++] = &kSpinReal;
  return run.entryCount;
}

// The pushes of SpinPlainItems' items when every value they are made from
// is a plain real (whole kind word 0), as PushedForBuiltin makes them: the
// stack after them, or null (nothing pushed) for the general pushes.
__attribute__((always_inline)) inline uint8_t *PushSpinItems(const SpinItems &items, int count, uint8_t *sp) {
  uint32_t kinds = items.locals[0]->kind | items.locals[1]->kind;
  for (int k = 2; k < items.localCount; ++k) kinds |= items.locals[k]->kind;
  if (__builtin_expect(kinds != KIND_REAL, 0)) return nullptr;
  if (items.direct && count <= 3) {
    // The usual arguments, written out.
    switch (count) {
    case 3: StoreItemWhole(sp - 48, items.from[2]->v64, KIND_REAL); [[fallthrough]];
    case 2: StoreItemWhole(sp - 32, items.from[1]->v64, KIND_REAL); [[fallthrough]];
    case 1: StoreItemWhole(sp - 16, items.from[0]->v64, KIND_REAL); [[fallthrough]];
    default: break;
    }
    return sp - 16 * count;
  }
  for (int e = 0; e < count; ++e) {
    sp -= 16;
    if (items.code[e] == kSpinItemPushed)
      StoreItemWhole(sp, items.from[e]->v64, KIND_REAL);
    else
      StoreRealItem(sp, FuseArith(items.code[e], items.from[e]->real, items.with[e]->real));
  }
  return sp;
}

// A step and test whose body calls a built-in (VMF_SHAPE_BUILTIN_CALL)
// and drops its value, or leaves it for an operator's store (s +=
// f(l, i): VMF_SHAPE_ARITH_STORE) that goes back into the step: the run
// loop's way through the three, repeated while each goes through and
// nothing the loop knows changed. Entered after the step went through
// into the body, the body's nodes those of the locals now; where one of
// them cannot go on, the run loop takes it over from its start.
// One for each comparison of the step's test (Slot).
template <int Slot>
__attribute__((noinline, flatten)) SpinEnd SpinBuiltin(VMExecContext *ctx, const VMFuseRun &step,
                                                       const VMFuseRun &body, uint64_t serial, uint8_t *const entered,
                                                       int32_t pc) {
  uint8_t *sp = entered;
  const auto left = [&](const VMFuseRun *run, int32_t at, bool reload) -> SpinEnd {
    return {run, at, static_cast<int16_t>(entered - sp), reload ? SPIN_RELOAD : SPIN_CALLED};
  };
  const int back = step.spinExit;
  const VMFuseRun *const store = body.builtinAfter == VMF_AFTER_NONE ? body.exitRun[0] : nullptr;
  const int32_t index = body.builtinCall;
  const uint8_t *const code = ctx->codeBytes;
  const int32_t length = ctx->codeLength;
  // What the runs hold, read once: the built-in's calls cannot change them.
  const unsigned bodyClears = body.clears, stepClears = step.clears, storeClears = store ? store->clears : 0;
  const int32_t callPc = body.callPc, bodyExit = body.exitPc[0], bodyFinal = body.finalPc;
  const int callCount = body.callCount;
  VMFuseCache *const bodyCache = body.cache;
  // Items that are locals or real constants only, the usual arguments, or
  // + - * of two of them (i * 2): the values each is made from, found once
  // (the locals' nodes stay while their serial does, which every iteration
  // checks).
  SpinItems items;
  const int plain = SpinPlainItems(body, bodyCache, &items);
  for (;;) {
    // The body as the run loop's built-in call makes it.
    if (bodyCache->serial != serial || index >= g_BuiltinCount || g_Builtins[index].function == nullptr)
      return left(&body, pc, false);
    uint32_t lent = 0;
    uint8_t *pushed = nullptr;
    if (plain >= 0) pushed = PushSpinItems(items, plain, sp);
    // Iterations of the built-in's fast path: what a call could change (the
    // locals, the table, the code, the debugger) stays as this iteration found
    // it, so each goes straight on to the next.
    // The first such iteration clears the flags the runs clear, which then
    // stay clear (a fast path sets none): the iterations after it leave them.
    const BuiltinRecord &record = g_Builtins[index];
    if (record.quick != nullptr && pushed != nullptr && !CallsWatched() &&
        CallQuickOnStack(record, pushed, callCount, &sp)) {
      ClearVariableErrors(bodyClears);
      pc = bodyExit;
      ctx->currentPc = bodyFinal;
      const VMFuseRun *next;
      if (!SpinRoundEnd<Slot>(ctx, step, store, serial, storeClears, stepClears, back, sp, pc, &next))
        return left(next, pc, false);
      const SpinStep by = MakeSpinStep(step);
      for (;;) {
        pushed = PushSpinItems(items, plain, sp);
        if (pushed == nullptr || CallsWatched()) break;
        if (store == nullptr) {
          // The value dropped as it comes.
          ScriptValue result{};
          if (!CallQuick(record, pushed, callCount, result)) break;
          const int kind = KindOf(result);
          if (__builtin_expect(kind == KIND_STRING || kind == KIND_ARRAY, 0)) FreeValue(result);
          pc = bodyExit;
          ctx->currentPc = bodyFinal;
        } else {
          // The operator's store of the value (RunArithStore's), the value
          // taken as it comes: the other operand stands below the
          // arguments.
          ScriptValue result{};
          if (!CallQuick(record, pushed, callCount, result)) break;
          uint8_t *const at = pushed + 16 * callCount - 16;
          pc = bodyExit;
          ctx->currentPc = bodyFinal;
          const ScriptValue other = Load<ScriptValue>(at + 16);
          VarNode *node = StoreNode(ctx, *store, store->cache);
          if (__builtin_expect(KindOf(other) != KIND_REAL || KindOf(result) != KIND_REAL || node == nullptr ||
                                   KindOf(node->value) == KIND_ARRAY,
                               0)) {
            // The plain instructions from the store on, the value on the
            // stack.
            Store(at, result.v64);
            Store(at + 8, uint32_t{0});
            Store(at + 12, result.kind);
            sp = at;
            return left(nullptr, pc, false);
          }
          StoreReal(node->value, FuseArith(store->micro[0].code, other.real, result.real));
          sp = at + 32;
          pc = store->exitPc[0];
          ctx->currentPc = store->finalPc;
        }
        if (!SpinStepAgain<Slot>(ctx, step, by, back, pc, &next)) return left(next, pc, false);
      }
      // Back in the body, as the step left it.
      ctx->currentPc = step.finalPc;
    }
    if (pushed == nullptr) {
      pushed = PushedForBuiltin(ctx, body, bodyCache, sp, g_Builtins[index].readsTextOnly, &lent);
      if (pushed == nullptr) return left(&body, pc, false);
    }
    ClearVariableErrors(bodyClears);
    pc = callPc + 8;
    ctx->currentPc = callPc;
    ctx->pc = pc;
    ctx->operandSize = kOperandSize[VMT_I];
    g_pCurrentExec = ctx;
    sp = CallBuiltinOnStack(ctx, pushed, index, callCount, lent);
    g_pCurrentExec = ctx;
    serial = ctx->locals != nullptr ? ctx->locals->m_serial : kNoSerial;
    if (__builtin_expect(ctx->pc != pc || ctx->codeBytes != code || ctx->codeLength != length || !CallsInLoop(), 0))
      return left(nullptr, ctx->pc, true);
    pc = bodyExit;
    ctx->currentPc = bodyFinal;
    const VMFuseRun *next;
    if (!SpinRoundEnd<Slot>(ctx, step, store, serial, storeClears, stepClears, back, sp, pc, &next))
      return left(next, pc, false);
  }
}

// The runs of the body's calls from its first one on (see SpinBuiltin);
// gives their number.
// Between two calls may stand a constant step of the first's value
// (VMF_SHAPE_STACK_STEP: f(g(x) - 1)), in steps[] (null: none).
inline int BodyCalls(const VMFuseRun &body, const VMFuseRun **runs, const VMFuseRun **steps) {
  int count = 0;
  const VMFuseRun *last = &body;
  for (;;) {
    steps[count] = nullptr;
    runs[count++] = last;
    if (last->builtinAfter == VMF_AFTER_DISCARD || count == kSpinCalls) return count;
    const VMFuseRun *next = last->exitRun[0];
    const VMFuseRun *step = nullptr;
    if (next != nullptr && next->shape == VMF_SHAPE_STACK_STEP && last->builtinAfter == VMF_AFTER_NONE) {
      step = next;
      next = next->exitRun[0];
    }
    if (next == nullptr || next->shape != VMF_SHAPE_BUILTIN_CALL) return count;
    steps[count - 1] = step;
    last = next;
  }
}

// SpinBuiltin for a body of up to kSpinCalls calls, each but the last
// leaving its value (a string joined with it) for the next: the calls cached in
// a table, each made as SpinBuiltin makes its one. One for each of the
// usual comparisons of the step's test (Slot), and for bodies with a step
// between two calls and without (Steps).
template <int Slot, bool Steps, bool Test = false>
__attribute__((noinline, flatten)) SpinEnd SpinBuiltinCalls(VMExecContext *ctx, const VMFuseRun &step,
                                                            const VMFuseRun &body, uint64_t serial,
                                                            uint8_t *const entered, int32_t pc) {
  uint8_t *sp = entered;
  const auto left = [&](const VMFuseRun *run, int32_t at, bool reload) -> SpinEnd {
    return {run, at, static_cast<int16_t>(entered - sp), reload ? SPIN_RELOAD : SPIN_CALLED};
  };
  const int back = step.spinExit;
  SpinCall calls[kSpinCalls + 1];
  const VMFuseRun *bodyRuns[kSpinCalls], *steps[kSpinCalls];
  const int callCount = BodyCalls(body, bodyRuns, steps);
  for (int k = 0; k < callCount; ++k) {
    const VMFuseCache *cache = bodyRuns[k]->cache;
    KeepSpinCall(calls[k], *bodyRuns[k], cache->serial == serial && cache->list == ctx->locals);
  }
  const VMFuseRun *const last = bodyRuns[callCount - 1];
  const VMFuseRun *const store = last->builtinAfter == VMF_AFTER_DISCARD ? nullptr : last->exitRun[0];
  // A test of a call's value (Test: step is that test): the body's step
  // (i += 1) and the call follow the body, the call kept as the last.
  const VMFuseRun *const counter = Test ? (store != nullptr ? store : last)->exitRun[0] : nullptr;
  int rounds = callCount;
  if (Test) {
    const VMFuseRun &tested = *counter->exitRun[0];
    KeepSpinCall(calls[rounds++], tested, tested.cache->serial == serial && tested.cache->list == ctx->locals);
  }
  const uint8_t *const code = ctx->codeBytes;
  const int32_t length = ctx->codeLength;
  const unsigned stepClears = step.clears, storeClears = store ? store->clears : 0;
  // The calls still to look at as the loop first found them (the locals'
  // nodes, the table): every one, in turn, after a full call, which may
  // have changed them; a built-in's fast path changes neither.
  int unchecked = rounds;
  // Whether the trace or the profiler is on, which only a full call can
  // change.
  bool watched = CallsWatched();
  int unfound = 0;
  for (int k = 0; k < rounds; ++k) unfound += !calls[k].found;
  for (;;) {
    for (int k = 0; k < rounds; ++k) {
      if (Test && k == callCount) {
        // The body's value dropped or stored, and its step.
        const VMFuseRun *next;
        if (!SpinDropOrStore(ctx, store, serial, storeClears, sp, pc, &next)) return left(next, pc, false);
        if (counter->cache->serial != serial) return left(counter, pc, false);
        if (RunStoreVK(ctx, *counter, counter->cache) < 0) return left(nullptr, pc, false);
        pc = counter->exitPc[0];
        ctx->currentPc = counter->finalPc;
        ClearVariableErrors(counter->clears);
      }
      // Each call as the run loop's built-in call makes it.
      SpinCall &call = calls[k];
      const int32_t index = call.index;
      if (unchecked > 0) {
        --unchecked;
        if ((call.reads && call.cache->serial != serial) || index >= g_BuiltinCount ||
            g_Builtins[index].function == nullptr)
          return left(call.run, pc, false);
      }
      uint32_t lent = 0;
      uint8_t *pushed = nullptr;
      if (call.direct) {
        if (__builtin_expect((call.from[0]->kind | call.from[1]->kind | call.from[2]->kind) == KIND_REAL, 1)) {
          switch (call.plain) {
          case 3: StoreItemWhole(sp - 48, call.from[2]->v64, KIND_REAL); [[fallthrough]];
          case 2: StoreItemWhole(sp - 32, call.from[1]->v64, KIND_REAL); [[fallthrough]];
          default: StoreItemWhole(sp - 16, call.from[0]->v64, KIND_REAL); break;
          }
          pushed = sp - 16 * call.plain;
        }
      } else if (call.plain >= 0) {
        // As PlainPushesForBuiltin pushes plain reals (whole kind words 0)
        // and the lent string.
        uint32_t kinds = 0;
        for (int e = 0; e < call.plain; ++e) kinds |= call.from[e]->kind;
        const char *text = nullptr;
        if (__builtin_expect(kinds == KIND_REAL, 1) &&
            (call.text < 0 || VM_StringTable_Get(call.run->textIndex, &text))) {
          pushed = sp;
          for (int e = 0; e < call.plain; ++e) {
            if (e == call.text) {
              pushed -= 8;
              Store<const char *>(pushed, text);
              continue;
            }
            pushed -= 16;
            StoreItemWhole(pushed, call.from[e]->v64, KIND_REAL);
          }
        }
      }
      const uint8_t after = call.run->builtinAfter;
      const BuiltinRecord &record = g_Builtins[index];
      // The value of the call before may be among the arguments, given
      // back as the full call gives it.
      if (pushed != nullptr && record.quick != nullptr && !watched &&
          CallQuickOnStack(record, pushed, call.callCount, &sp, true)) {
        ClearVariableErrors(call.clears);
      } else {
        if (pushed == nullptr) {
          pushed = PushedForBuiltin(ctx, *call.run, call.cache, sp, record.readsTextOnly, &lent);
          if (pushed == nullptr) return left(call.run, pc, false);
        }
        ClearVariableErrors(call.clears);
        pc = call.callPc + 8;
        ctx->currentPc = call.callPc;
        ctx->pc = pc;
        ctx->operandSize = kOperandSize[VMT_I];
        g_pCurrentExec = ctx;
        sp = CallBuiltinOnStack(ctx, pushed, index, call.callCount, lent);
        g_pCurrentExec = ctx;
        serial = ctx->locals != nullptr ? ctx->locals->m_serial : kNoSerial;
        unchecked = rounds;
        watched = CallsWatched();
        if (__builtin_expect(ctx->pc != pc || ctx->codeBytes != code || ctx->codeLength != length || !CallsInLoop(),
                             0)) {
          if (after == VMF_AFTER_PREPEND) OwnLentText(sp + 16);
          return left(nullptr, ctx->pc, true);
        }
      }
      if (after >= VMF_AFTER_PREPEND) {
        const int32_t resume = JoinAfterCall(*call.run, sp);
        if (resume >= 0) return left(nullptr, resume, false);
      }
      pc = call.exit;
      ctx->currentPc = call.final;
      if (const VMFuseRun *step = Steps && k < callCount ? steps[k] : nullptr) {
        // The run loop's operator of the value, a real, and a constant.
        if (KindAt(sp) != KIND_REAL) return left(step, pc, false);
        StoreRealItem(sp, FuseArith(step->micro[0].code, Load<double>(sp), static_cast<double>(step->consts[0].i)));
        pc = step->exitPc[0];
        ctx->currentPc = step->finalPc;
        ClearVariableErrors(step->clears);
      }
    }
    if (Test) {
      // The loop's comparison of the two whole values, reals.
      if (KindAt(sp + 16) != KIND_REAL || KindAt(sp) != KIND_REAL) return left(&step, pc, false);
      const double right = Load<double>(sp), leftValue = Load<double>(sp + 16);
      sp += 32;
      const int exit = TestExit(step, CompareResult(step.compareSlot, leftValue - right));
      pc = step.exitPc[exit];
      ctx->currentPc = step.finalPc;
      ClearVariableErrors(stepClears);
      if (exit != back) return left(step.exitRun[exit], pc, false);
    } else {
      const VMFuseRun *next;
      if (!SpinRoundEnd<Slot>(ctx, step, store, serial, storeClears, stepClears, back, sp, pc, &next))
        return left(next, pc, false);
    }
    // A call whose run had not found the locals' nodes when the loop began
    // has them now if an iteration made it: it is cached again, with its
    // pushes, which the next iteration makes.
    if (__builtin_expect(unfound > 0, 0)) {
      bool kept = false;
      for (int k = 0; k < rounds; ++k) {
        SpinCall &call = calls[k];
        if (!call.found && call.cache->serial == serial && call.cache->list == ctx->locals) {
          KeepSpinCall(call, *call.run, true);
          --unfound;
          kept = true;
        }
      }
      if (kept) continue;
    }
  }
}

// A loop of a body of kind N (see SpinBody). Each starts a cache line: the
// speed of a loop this tight moves by a tenth with where its branches fall
// in the lines, which would otherwise change with any code placed before it.
template <int N>
__attribute__((noinline, flatten, aligned(64))) SpinEnd SpinOf(VMExecContext *ctx, const VMFuseRun &step,
                                                               const VMFuseRun &body, uint8_t *sp, int32_t pc) {
  const VMFuseRun *next = SpinChain<N>(ctx, step, body, sp, pc);
  return {next, pc, 0, SPIN_RUNS_ONLY};
}

} // namespace

// A step and test that just went through into its body (its exit
// spinExit): the loop from there on, in the function of its kind, into
// which everything it calls is written: the loop makes no call.
__attribute__((noinline)) SpinEnd SpinLoop(VMExecContext *ctx, const VMFuseRun &step, uint64_t serial, uint8_t *sp) {
  // What the run loop does after a run went through.
  int32_t pc = step.exitPc[step.spinExit];
  ctx->currentPc = step.finalPc;
  const unsigned clears = step.clears;
  ClearVariableErrors(clears);
  const VMFuseRun &body = *step.exitRun[step.spinExit];
  // The body's nodes must be those of the locals now: if not, the run loop
  // finds them first.
  if (body.cache->serial != serial || ctx->locals == nullptr || body.cache->list != ctx->locals)
    return {&body, pc, 0, SPIN_RUNS_ONLY};
  // Each kind of loop is a function of its own, so that none is made
  // with the registers another needs.
  // A test of a call's value going into a body of calls (see
  // SpinBuiltinCalls).
  if (step.shape == VMF_SHAPE_STACK_TEST) return SpinBuiltinCalls<-1, true, true>(ctx, step, body, serial, sp, pc);
  switch (body.shape) {
  case VMF_SHAPE_BUILTIN_CALL: {
    const VMFuseRun *bodyRuns[kSpinCalls], *steps[kSpinCalls];
    const int calls = BodyCalls(body, bodyRuns, steps);
    if (calls > 1) {
      bool between = false;
      for (int k = 0; k < calls; ++k) between = between || steps[k] != nullptr;
      if (between) return SpinBuiltinCalls<-1, true>(ctx, step, body, serial, sp, pc);
      switch (step.compareSlot) {
      case VMSLOT_SLT: return SpinBuiltinCalls<VMSLOT_SLT, false>(ctx, step, body, serial, sp, pc);
      case VMSLOT_SGT: return SpinBuiltinCalls<VMSLOT_SGT, false>(ctx, step, body, serial, sp, pc);
      default: return SpinBuiltinCalls<-1, false>(ctx, step, body, serial, sp, pc);
      }
    }
    switch (step.compareSlot) {
    case VMSLOT_SLT: return SpinBuiltin<VMSLOT_SLT>(ctx, step, body, serial, sp, pc);
    case VMSLOT_SLE: return SpinBuiltin<VMSLOT_SLE>(ctx, step, body, serial, sp, pc);
    case VMSLOT_SGE: return SpinBuiltin<VMSLOT_SGE>(ctx, step, body, serial, sp, pc);
    case VMSLOT_SGT: return SpinBuiltin<VMSLOT_SGT>(ctx, step, body, serial, sp, pc);
    default: return SpinBuiltin<-1>(ctx, step, body, serial, sp, pc);
    }
  }
  case VMF_SHAPE_CHAIN0: return SpinOf<0>(ctx, step, body, sp, pc);
  case VMF_SHAPE_CHAIN1: return SpinOf<1>(ctx, step, body, sp, pc);
  case VMF_SHAPE_CHAIN2: return SpinOf<2>(ctx, step, body, sp, pc);
  case VMF_SHAPE_CHAIN3: return SpinOf<3>(ctx, step, body, sp, pc);
  case VMF_SHAPE_CHAIN:
    // The longer chains of a loop's body, written out too.
    switch (body.stepCount) {
    case 4: return SpinOf<4>(ctx, step, body, sp, pc);
    case 5: return SpinOf<5>(ctx, step, body, sp, pc);
    case 6: return SpinOf<6>(ctx, step, body, sp, pc);
    default: return SpinOf<-1>(ctx, step, body, sp, pc);
    }
  case VMF_SHAPE_GENERIC:
    switch (ElementForm(body)) {
    case kSpinElementStore: return SpinOf<kSpinElementStore>(ctx, step, body, sp, pc);
    case kSpinElementSum: return SpinOf<kSpinElementSum>(ctx, step, body, sp, pc);
    default: return SpinOf<kSpinGeneral>(ctx, step, body, sp, pc);
    }
  case VMF_SHAPE_BLOCK: return SpinOf<kSpinBlock>(ctx, step, body, sp, pc);
  default: return SpinOf<-1>(ctx, step, body, sp, pc);
  }
}
