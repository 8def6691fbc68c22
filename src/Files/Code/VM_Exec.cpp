// The bytecode machine: run context, stack growth, the fetch loop with its
// fast paths and the fused runs it works in itself, the push/pop, break,
// branch and return handlers, errors, string joins and the dispatch table.
// What the machine's files share, and the helpers the loop inlines, are in
// VM_ExecInternal.h; variables are in VM_Variables.cpp, with blocks in
// VM_With.cpp, calls in VM_Calls.cpp, the fused runs' bodies in
// VM_FusedRuns.cpp, the operator handlers in VM_Arith.cpp, verification in
// VM_Verify.cpp, line tables, breakpoints and the listing in VM_Debug.cpp.
#include "Files/Code/VM_ExecInternal.h"

ScriptValue g_ArgumentValues[VM_ARGUMENT_SLOTS];
int g_ArgumentCount = 0;
int g_ArgumentSlotsInUse = VM_ARGUMENT_SLOTS;
VMExecContext *g_pCurrentExec = nullptr;
// Starts above 0, the generation of no cache entry.
uint64_t g_VMScriptTableGeneration = 1;

namespace {

int s_nestedRuns = 0;

} // namespace

// --- stack growth --------------------------------------------------------------------
// Makes room for `need` more bytes below sp (EnsureStack adds a margin): the
// stack moves to a larger heap block, the used part keeping its place
// relative to the top end.
uint8_t *GrowStack(VMExecContext *ctx, uint8_t *sp, int64_t need) {
  int64_t used = ctx->stackTop - sp;
  int64_t size = ctx->stackSize;
  while (size - used < need) size += VM_STACK_BLOCK;
  uint8_t *block = static_cast<uint8_t *>(MemoryManager_Alloc(static_cast<size_t>(size), VM_MODULE, __LINE__, 0));
  uint8_t *newTop = block + size;
  memcpy(newTop - used, sp, static_cast<size_t>(used));
  int64_t delta = newTop - ctx->stackTop;
  ctx->framePos += delta;
  if (ctx->withTop) ctx->withTop += delta;
  if (ctx->heapBlock) MemoryManager_Free(ctx->heapBlock);
  ctx->heapBlock = block;
  ctx->stackBase = block;
  ctx->stackTop = newTop;
  ctx->stackSize = static_cast<int32_t>(size);
  // The frames' own addresses move with the stack.
  uint8_t *at = ctx->framePos;
  for (int32_t depth = ctx->callDepth; depth > 0; --depth) {
    VMCallFrame *frame = reinterpret_cast<VMCallFrame *>(at);
    frame->callerSp += delta;
    if (frame->callerWith != nullptr) frame->callerWith += delta;
    at = newTop - frame->frameDistance;
  }
  return sp + delta;
}

// --- start and end ----------------------------------------------------------------------------
void VM_Init() {
  g_ArgumentSlotsInUse = VM_ARGUMENT_SLOTS;
  VM_InstallErrorHooks();
  VM_ClearBreakpoints();
  WithSet_Create();
}

void VM_Shutdown() {
  WithSet_Free();
  for (int i = 0; i < g_VMLocalsCapacity; ++i) delete g_VMLocalsPool[i];
  MemoryManager_Free(g_VMLocalsPool);
  g_VMLocalsPool = nullptr;
  g_VMLocalsCapacity = 0;
  g_VMLocalsIndex = 0;
  g_ArgumentSlotsInUse = VM_ARGUMENT_SLOTS;
  VM_StringTable_Reset();
}

// --- errors ----------------------------------------------------------------------------------
void VM_Stop(VMExecContext *ctx) {
  if (ctx == nullptr) return;
  ctx->pc = ctx->codeLength;
  ctx->stopped = true;
}

void VMErrorF(VMExecContext *ctx, const char *format, ...) {
  if (g_SilentErrors) {
    VM_Stop(ctx);
    CompileErrorPending = true;
    return;
  }
  char message[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  VMExecContext *saved = g_pCurrentExec;
  if (ctx != nullptr) g_pCurrentExec = ctx;
  ShowRuntimeError(message, true);
  g_pCurrentExec = saved;
  if (g_IsLaunchedGame) {
    RoomChangeCode = ROOM_CHANGE_END;
    VM_Stop(ctx);
    return;
  }
  exit(-1);
}

// --- runs ----------------------------------------------------------------------------------------
void VM_Exec(const char *codeName, CInstance *self, CInstance *other, VMBuffer *code, ScriptValue *result,
             VMBuffer *lines, const char *source) {
  if (g_VMTrace) DebugConsole.Output("script = %s\n", codeName ? codeName : "");
  if (code == nullptr) return;
  alignas(16) uint8_t block[VM_STACK_BLOCK];
  VMExecContext ctx{};
  ctx.stackBase = block;
  ctx.stackTop = block + VM_STACK_BLOCK;
  ctx.stackSize = VM_STACK_BLOCK;
  ctx.self = self;
  ctx.other = other;
  ctx.code = code;
  ctx.codeBytes = code->GetData();
  ctx.codeLength = code->GetSize();
  ctx.lines = lines;
  ctx.source = source;
  ctx.codeName = codeName;
  ctx.framePos = ctx.stackTop - 16;
  g_pCurrentExec = &ctx;
  if (s_nestedRuns >= VM_MAX_NESTED_RUNS) {
    VMErrorF(&ctx, "Stack overflow: code nested too deeply running %s (%d nested runs)", codeName ? codeName : "",
             s_nestedRuns);
    g_pCurrentExec = nullptr;
    return;
  }
  ++s_nestedRuns;
  ctx.locals = VM_AllocLocals();
  VM_ExecLoop(&ctx, result);
  ReleaseLocals();
  --s_nestedRuns;
  g_pCurrentExec = nullptr;
}

namespace {

// --- the fast paths of the fetch loop -------------------------------------------------------
// The common cases of the hottest instructions are done in the loop itself.
// Each one either finishes exactly as its handler would, or touches nothing
// and lets the handler run; every error stays with the handlers.
// A number operand of the arithmetic fast path: a 32-bit integer, a double,
// or a whole value holding a real. Gives the bytes it takes on the stack, 0
// when the operand needs the general path.
inline int RealOperand(int type, const uint8_t *p, double *out) {
  switch (type) {
  case VMT_I: *out = Load<int32_t>(p); return 4;
  case VMT_D: *out = Load<double>(p); return 8;
  case VMT_V: {
    ScriptValue v = Load<ScriptValue>(p);
    if (KindOf(v) != KIND_REAL) return 0;
    *out = v.real;
    return 16;
  }
  default: return 0;
  }
}

// The operand of the conversion fast path: a real operand, or a boolean,
// which converts as 1 or 0 whatever it holds (a comparison's result made a
// value). Gives the bytes it takes on the stack, 0 for anything else.
inline int ConvOperand(int type, const uint8_t *p, double *out) {
  if (type != VMT_B) return RealOperand(type, p, out);
  *out = Load<int32_t>(p) != 0 ? 1.0 : 0.0;
  return 4;
}

// A string operand of the join fast path: a string item, or a whole value
// holding a string. Gives the bytes it takes on the stack, 0 for anything else.
inline int TextOperand(int type, const uint8_t *p, char **out) {
  if (type == VMT_S) {
    *out = Load<char *>(p);
    return 8;
  }
  const ScriptValue v = Load<ScriptValue>(p);
  if (KindOf(v) != KIND_STRING) return 0;
  *out = v.str;
  return 16;
}

// A real just read onto the stack at sp, followed by a 32-bit constant and
// an operator of the two (i * 2, i + 1, i < n: "push.e" or "push.i", then
// "add", "sub", "mul" or a comparison of .i and .v): the two instructions run
// at once, with the result they give one by one. Returns the pc after them,
// or pc itself when the code goes on otherwise.
inline int32_t FuseConstantOperator(const uint8_t *code, int32_t pc, int32_t length, uint8_t *sp, uint8_t **spOut) {
  if (length - pc < 8) return pc;
  const uint32_t push = Load<uint32_t>(code + pc);
  int32_t constant;
  int32_t next;
  if ((push >> 16) == (uint32_t(OP_PUSH) << 8 | VMT_E)) {
    constant = VM_Operand16(push);
    next = pc + 4;
  } else if ((push >> 16) == (uint32_t(OP_PUSH) << 8 | VMT_I) && length - pc >= 12) {
    constant = Load<int32_t>(code + pc + 4);
    next = pc + 8;
  } else {
    return pc;
  }
  const uint32_t op = Load<uint32_t>(code + next);
  if (((op >> 16) & 0xFF) != (VMT_V << 4 | VMT_I)) return pc;
  const double a = Load<ScriptValue>(sp).real, b = constant;
  const uint8_t opcode = VM_Opcode(op);
  switch (opcode) {
  case OP_ADD: Store(sp, MakeReal(a + b)); break;
  case OP_SUB: Store(sp, MakeReal(a - b)); break;
  case OP_MUL: Store(sp, MakeReal(a * b)); break;
  case OP_SLT:
  case OP_SLE:
  case OP_SEQ:
  case OP_SNE:
  case OP_SGE:
  case OP_SGT:
    sp += 12;
    Store<int32_t>(sp, CompareResult(opcode & 0x1F, a - b));
    *spOut = sp;
    break;
  default: return pc;
  }
  return next + 4;
}

// The fused form for the running code, or null while the plain loop must
// run (the debugger, armed breakpoints).
inline const VMFusedCode *FusedFor(VMExecContext *ctx) {
  VMBuffer *buffer = ctx->code;
  if (g_DebuggerActive || g_VMBreakpointsArmed || buffer == nullptr) return nullptr;
  if (ctx->codeBytes != buffer->GetData() || ctx->codeLength != buffer->GetSize()) return nullptr;
  if (buffer->m_fused != nullptr) return static_cast<const VMFusedCode *>(buffer->m_fused);
  return VM_FusedCode(buffer);
}

inline const VMFuseRun *const *RunTable(const VMFusedCode *fused) { return fused ? fused->runPtr : nullptr; }

// The fused form after a call or return the loop did: the code fields were
// just taken from the buffer, so only the debugger (a hook of the call could
// have started it), the arming and the form are left to see.
inline const VMFusedCode *FusedAfterSwitch(VMExecContext *ctx) {
  const VMBuffer *buffer = ctx->code;
  if (__builtin_expect(buffer->m_fused != nullptr && !g_VMBreakpointsArmed && !g_DebuggerActive, 1))
    return static_cast<const VMFusedCode *>(buffer->m_fused);
  return FusedFor(ctx);
}

// What the loop holds of the running code, read back from the context after
// the machine called out (a handler, a built-in, a store, a call's or a
// return's hooks): what ran may have switched the code, started the debugger
// or armed a breakpoint. pc, where given, is read back too. After a call or
// return of the loop's own the code fields were just taken from the buffer,
// and a shorter look does (afterSwitch).
__attribute__((always_inline)) inline void ReadBackCode(VMExecContext *ctx, const uint8_t *&code, int32_t *pc,
                                                        int32_t &length, const VMFuseRun *const *&runs,
                                                        bool afterSwitch = false) {
  code = ctx->codeBytes;
  if (pc != nullptr) *pc = ctx->pc;
  length = ctx->codeLength;
  runs = RunTable(afterSwitch ? FusedAfterSwitch(ctx) : FusedFor(ctx));
}

// The code and run table to go on with after a call or return; false, with
// the table null, when the plain loop must take over. A call or return within
// the same buffer keeps the table it had in hand: a buffer's fused form never
// changes while it lives, so only the debugger (a hook of the call or return
// could have started it) and the arming are left to see.
inline bool TableKept(VMExecContext *ctx, bool sameCode, const uint8_t *&code, int32_t &length,
                      const VMFuseRun *const *&runs) {
  if (__builtin_expect(sameCode && runs != nullptr, 1)) {
    if (__builtin_expect(CallsInLoop(), 1)) return true;
    runs = nullptr;
    return false;
  }
  ReadBackCode(ctx, code, nullptr, length, runs, true);
  return runs != nullptr;
}

// The values of the return runs (VMF_SHAPE_RETURN and the two after it) as
// the loop's push.v and operator cases work them out; false, nothing
// touched, when they would take another way (a variable that needs the
// general read, an operand that is not a real).
__attribute__((always_inline)) inline bool PushedValue(VMExecContext *ctx, const VMFuseRun &run, ScriptValue *value) {
  const ScriptValue *p = DirectSource(ctx, run.vars[0]);
  if (p == nullptr) return false;
  // A plain real (its whole kind word 0), the usual value, reads as itself.
  if (__builtin_expect(KindWordOf(*p) == KIND_REAL, 1))
    *value = MakeReal(p->real);
  else if (!ReadPlain(value, *p))
    return false;
  ClearVariableErrors();
  return true;
}

template <int Code> __attribute__((always_inline)) inline bool OperatorValue(const uint8_t *sp, ScriptValue *value) {
  // Field by field (either may be a call's value: see KindAt).
  if (KindAt(sp) != KIND_REAL || KindAt(sp + 16) != KIND_REAL) return false;
  *value = MakeReal(FuseArithAs<Code>(Load<double>(sp + 16), Load<double>(sp)));
  return true;
}

// An operator's value in place of its operands, the `used` bytes from sp:
// a whole value (made by whole()) when either operand was one, else the
// bare item.
template <class Item, class Whole>
__attribute__((always_inline)) inline uint8_t *ReplaceOperands(uint8_t *sp, int used, bool isWhole, Item item,
                                                               Whole whole) {
  sp += used;
  if (isWhole) {
    sp -= 16;
    Store(sp, whole());
  } else {
    sp -= sizeof item;
    Store(sp, item);
  }
  return sp;
}

// The forms of VMFuseRun::dispatch the builder makes, each with the label
// its runs start at (shape##NAME). The first list's shapes also have a form
// of locals (moved up by VMF_DISPATCH_LOCALS, starting at locals##NAME);
// the runs that switch the code have none.
#define VMF_RUN_FORMS(X)                             \
  X(VMF_SHAPE_GENERIC, GENERIC)                      \
  X(VMF_SHAPE_BLOCK, BLOCK)                          \
  X(VMF_SHAPE_CMP_VK, CMP_VK)                        \
  X(VMF_SHAPE_CMP_VK_SLT, CMP_VK_SLT)                \
  X(VMF_SHAPE_CMP_VK_SLE, CMP_VK_SLE)                \
  X(VMF_SHAPE_CMP_VK_SEQ, CMP_VK_SEQ)                \
  X(VMF_SHAPE_CMP_VK_SNE, CMP_VK_SNE)                \
  X(VMF_SHAPE_CMP_VK_SGE, CMP_VK_SGE)                \
  X(VMF_SHAPE_CMP_VK_SGT, CMP_VK_SGT)                \
  X(VMF_SHAPE_STORE_VK, STORE_VK)                    \
  X(VMF_SHAPE_STEP_TEST, STEP_TEST)                  \
  X(VMF_SHAPE_PUSH_VK, PUSH_VK)                      \
  X(VMF_SHAPE_STORE_K, STORE_K)                      \
  X(VMF_SHAPE_ARITH_STORE, ARITH_STORE)              \
  X(VMF_SHAPE_CHAIN0, CHAIN0)                        \
  X(VMF_SHAPE_CHAIN1, CHAIN1)                        \
  X(VMF_SHAPE_CHAIN2, CHAIN2)                        \
  X(VMF_SHAPE_CHAIN3, CHAIN3)                        \
  X(VMF_SHAPE_CHAIN, CHAIN)                          \
  X(VMF_SHAPE_PUSH_VK_CALL, PUSH_VK_CALL)            \
  X(VMF_DISPATCH_PUSH_VK_CALL_SUB, PUSH_VK_CALL_SUB) \
  X(VMF_DISPATCH_PUSH_VK_CALL_MUL, PUSH_VK_CALL_MUL) \
  X(VMF_SHAPE_PUSH_CALL, PUSH_CALL)                  \
  X(VMF_SHAPE_BUILTIN_CALL, BUILTIN_CALL)            \
  X(VMF_SHAPE_STACK_TEST, STACK_TEST)                \
  X(VMF_SHAPE_STACK_STEP, STACK_STEP)                \
  X(VMF_SHAPE_TEXT_TEST, TEXT_TEST)                  \
  X(VMF_SHAPE_CASE_TEST, CASE_TEST)
#define VMF_SWITCH_FORMS(X)                          \
  X(VMF_SHAPE_RETURN, RETURN)                        \
  X(VMF_SHAPE_PUSH_RETURN, PUSH_RETURN)              \
  X(VMF_SHAPE_ARITH_RETURN, ARITH_RETURN)            \
  X(VMF_DISPATCH_ARITH_RETURN_SUB, ARITH_RETURN_SUB) \
  X(VMF_DISPATCH_ARITH_RETURN_MUL, ARITH_RETURN_MUL) \
  X(VMF_SHAPE_CALL, CALL)                            \
  X(VMF_SHAPE_BUILTIN_STEP, BUILTIN_STEP)            \
  X(VMF_SHAPE_WITH_OPEN, WITH_OPEN)                  \
  X(VMF_SHAPE_WITH_NEXT, WITH_NEXT)

// dup of one number, or of a whole value holding a plain real (the value a
// switch tests against each case), which holds nothing to share; null for
// any other, which DoDup makes in full.
inline uint8_t *DupPlain(uint32_t word, uint8_t *sp) {
  if (VM_OperandU16(word) != 0 || ((word >> 16) & 0xFF) >= 7) return nullptr;
  switch (VM_Type1(word)) {
  case VMT_D:
  case VMT_L: memcpy(sp - 8, sp, 8); return sp - 8;
  case VMT_F:
  case VMT_I:
  case VMT_B: memcpy(sp - 4, sp, 4); return sp - 4;
  case VMT_V: {
    const ScriptValue top = Load<ScriptValue>(sp);
    if (KindWordOf(top) != KIND_REAL) return nullptr;
    StoreRealItem(sp - 16, top.real);
    return sp - 16;
  }
  default: return nullptr;
  }
}

// A switch's value, the whole value on top (which stays there), against a
// case's constant, as the plain dup and comparison see them: the test's
// exit, or -1 for those (a value of another kind than the constant's).
inline int CaseTestExit(const VMFuseRun &run, const uint8_t *sp) {
  const int kind = KindAt(sp);
  if (!run.texts) {
    if (kind != KIND_REAL) return -1;
    return TestExit(run, CompareResult(run.compareSlot, Load<double>(sp) - run.consts[0].d));
  }
  const char *text;
  if (kind != KIND_STRING || !VM_StringTable_Get(run.textIndex, &text)) return -1;
  return TestExit(run, CompareResult(run.compareSlot, TextOrder(LoadApart(sp).str, text)));
}

// A comparison of two strings (string items or whole values holding
// strings), ordered and given back as the handler orders and frees them;
// null for any other pair, which is the handler's.
inline uint8_t *CompareTexts(int slot, int rightType, int leftType, uint8_t *sp) {
  if ((rightType != VMT_S && rightType != VMT_V) || (leftType != VMT_S && leftType != VMT_V)) return nullptr;
  char *right, *left;
  const int rightBytes = TextOperand(rightType, sp, &right);
  if (rightBytes == 0) return nullptr;
  const int leftBytes = TextOperand(leftType, sp + rightBytes, &left);
  if (leftBytes == 0) return nullptr;
  const int32_t result = CompareResult(slot, TextOrder(left, right));
  if (right != left) MemoryManager_Free(right);
  MemoryManager_Free(left);
  sp += rightBytes + leftBytes - 4;
  Store<int32_t>(sp, result);
  return sp;
}

// pop.v.v of a real into a built-in of self or of other that is stored
// directly (x, y: no setter, no code run), as the handler stores it; false,
// nothing stored, for any other store, which is the handler's.
inline bool StoreBuiltinReal(VMExecContext *ctx, uint32_t ref, uint32_t word, const uint8_t *sp) {
  constexpr uint32_t kNeeded = VMREF_DESIGNATOR_IN_WORD | VMREF_NO_INDEX;
  const int id = static_cast<int>(ref & VMREF_ID_MASK);
  if ((ref & (kNeeded | VMREF_INSTANCE_ID)) != kNeeded || id >= VARIABLE_BUILTIN_LIMIT) return false;
  const ScriptValue value = Load<ScriptValue>(sp);
  if (KindOf(value) != KIND_REAL) return false;
  CInstance *instance;
  switch (VM_Operand16(word)) {
  case TARGET_UNQUALIFIED:
    if (Variable_IsGlobalDeclared(id)) return false;
    instance = ctx->self;
    break;
  case TARGET_SELF: instance = ctx->self; break;
  case TARGET_OTHER: instance = ctx->other; break;
  default: return false;
  }
  if (instance == nullptr) return false;
  ClearVariableErrors(VARERR_INDEX);
  return Variable_SetBuiltinReal(instance, id, value.real);
}

// popz of an item that holds nothing to free, or the index check (a break
// word) of an index in range; null for any other, which the handler drops
// or raises the error of.
inline uint8_t *PopzPlain(uint32_t word, uint8_t *sp) {
  if (word >= VM_BREAK_WORDS) {
    if (word != VM_CHECK_INDEX) return nullptr;
    return static_cast<uint32_t>(Load<int32_t>(sp)) < uint32_t(ARRAY_ROW_STRIDE) ? sp : nullptr;
  }
  switch (VM_Type1(word)) {
  case VMT_D:
  case VMT_L: return sp + 8;
  case VMT_F:
  case VMT_I:
  case VMT_B: return sp + 4;
  case VMT_V: {
    const int kind = KindOf(Load<ScriptValue>(sp));
    return kind == KIND_STRING || kind == KIND_ARRAY ? nullptr : sp + 16;
  }
  default: return nullptr;
  }
}

// and, or or xor of two booleans or two 32-bit integers, in place, as the
// handler works them out (a boolean is true for and and or only when it
// holds 1); false for any other pair, which is the handler's.
inline bool LogicPlain(int slot, uint32_t word, uint8_t *sp) {
  const uint32_t types = (word >> 16) & 0xFF;
  const bool booleans = types == (VMT_B << 4 | VMT_B);
  if (!booleans && types != (VMT_I << 4 | VMT_I)) return false;
  const int32_t b = Load<int32_t>(sp), a = Load<int32_t>(sp + 4);
  int32_t r;
  if (booleans)
    r = slot == VMSLOT_AND ? (a == 1 && b == 1) : slot == VMSLOT_OR ? (a == 1 || b == 1) : ((a != 0) != (b != 0));
  else
    r = slot == VMSLOT_AND ? a & b : slot == VMSLOT_OR ? a | b : a ^ b;
  Store<int32_t>(sp + 4, r);
  return true;
}

} // namespace

// Runs instructions of the current code until pc reaches its end (a call or
// a return switches the code; an error or an ending moves pc to the end).
static uint8_t *RunInstructions(VMExecContext *ctx, uint8_t *sp) {
  const uint8_t *code = ctx->codeBytes;
  int32_t pc = ctx->pc;
  int32_t length = ctx->codeLength;
  // The fused form's run table, or null while the plain loop must run. It is
  // taken again after anything that runs code outside the loop (a handler, a
  // call's or a return's hooks), and it is null while a debugger is active or
  // breakpoints are armed, so a table in hand means neither: the loop need
  // not look for them.
  const VMFuseRun *const *runs = RunTable(FusedFor(ctx));
  g_pCurrentExec = ctx;
  while (pc < length) {
    if (runs != nullptr) {
      // Runs touch nothing that could start the debugger or end the code:
      // one ending where another starts goes straight on into it.
      const VMFuseRun *run = runs[pc >> 2];
      // Runs end inside the code or at its end, where no run starts; without
      // one, pc is still where the loop's test saw it inside the code.
      if (run != nullptr) {
        // The fused runs are worked here, in the loop itself: a function
        // with computed jumps is never inlined, and a call at each entry
        // would cost the code that enters them often.
        // Runs fused runs from `run` on, each going on into the run its exit
        // reaches, until one needs the plain instructions or no run starts where
        // the code goes on; pc and sp end past the last that went through. Calls
        // of scripts and return runs switch the code (code, length and the run
        // table follow it) and go on into the run where the new code goes on. Runs
        // insert and clear nothing, so the locals' serial is read once per code
        // entered.
        uint64_t serial = kNoSerial;
        VMFuseCache *cache;
        int exit;
        ScriptValue returned;
        bool sameCode;
        // Every place that goes on into the next run has a jump of its own through
        // the table of forms, so that each is predicted from where it stands (a
        // call always goes on into the callee's first run, a test into one of
        // its two) rather than one jump shared by every run. The table is indexed
        // by the dispatch byte itself: no range test, no relative entries.
        static const void *s_forms[2 * VMF_DISPATCH_LOCALS];
        static bool s_formsFilled = false;
        if (__builtin_expect(!s_formsFilled, 0)) {
          for (const void *&form : s_forms) form = &&noForm;
#define VMF_FORM_PLAIN(VALUE, NAME) s_forms[VALUE] = &&shape##NAME;
#define VMF_FORM_LOCALS(VALUE, NAME) s_forms[VALUE + VMF_DISPATCH_LOCALS] = &&locals##NAME;
          VMF_RUN_FORMS(VMF_FORM_PLAIN)
          VMF_RUN_FORMS(VMF_FORM_LOCALS)
          VMF_SWITCH_FORMS(VMF_FORM_PLAIN)
#undef VMF_FORM_LOCALS
#undef VMF_FORM_PLAIN
          s_formsFilled = true;
        }
#define VMF_NEXT_RUN()            \
  do {                            \
    cache = nullptr;              \
    goto *s_forms[run->dispatch]; \
  } while (0)
        // What the plain instructions reset (the flags of the run, or both
        // for the shapes of one variable), and the run the exit leads to.
#define VMF_EXIT_CLEARING(FLAGS)         \
  do {                                   \
    pc = run->exitPc[exit];              \
    ctx->currentPc = run->finalPc;       \
    ClearVariableErrors(FLAGS);          \
    run = run->exitRun[exit];            \
    if (run == nullptr) goto fusedLeave; \
  } while (0)
#define VMF_TAKE_EXIT() VMF_EXIT_CLEARING(run->clears)
#define VMF_TAKE_EXIT_READ_ONE() VMF_EXIT_CLEARING(VARERR_BOTH)

        VMF_NEXT_RUN();

        // A run of locals takes its cached nodes, then runs as its shape.
#define VMF_LOCALS_ENTRY(VALUE, NAME)                                             \
  locals##NAME : cache = run->cache;                                              \
  if (__builtin_expect(cache->serial != serial, 0)) {                             \
    serial = ctx->locals != nullptr ? ctx->locals->m_serial : kNoSerial;          \
    if (cache->serial != serial && !FillCache(ctx, *run, cache)) goto fusedLeave; \
  }                                                                               \
  goto shape##NAME;
        VMF_RUN_FORMS(VMF_LOCALS_ENTRY)
#undef VMF_LOCALS_ENTRY

      shapeCMP_VK:
        exit = RunCompareVK(ctx, *run, cache);
        if (exit < 0) goto fusedLeave;
        VMF_TAKE_EXIT_READ_ONE();
        VMF_NEXT_RUN();
        // A test goes on into one of two runs: a branch on its result, then a
        // switch for each way, so that each way's jump is predicted on its own
        // and a result not foreseen costs that branch only.
#define VMF_COMPARE_SHAPE(NAME)                                                \
  shapeCMP_VK_##NAME : exit = RunCompareVKAs<VMSLOT_##NAME>(ctx, *run, cache); \
  if (exit < 0) goto fusedLeave;                                               \
  if (exit != 0) {                                                             \
    exit = 1;                                                                  \
    VMF_TAKE_EXIT_READ_ONE();                                                  \
    VMF_NEXT_RUN();                                                            \
  }                                                                            \
  VMF_TAKE_EXIT_READ_ONE();                                                    \
  VMF_NEXT_RUN();
        VMF_COMPARE_SHAPE(SLT)
        VMF_COMPARE_SHAPE(SLE)
        VMF_COMPARE_SHAPE(SEQ)
        VMF_COMPARE_SHAPE(SNE)
        VMF_COMPARE_SHAPE(SGE)
        VMF_COMPARE_SHAPE(SGT)
#undef VMF_COMPARE_SHAPE
      shapeSTORE_VK:
        exit = RunStoreVK(ctx, *run, cache);
        if (exit < 0) goto fusedLeave;
        VMF_TAKE_EXIT_READ_ONE();
        VMF_NEXT_RUN();
        // A test going into a loop's body that repeats with it (see
        // VMFuseRun::spinExit).
#define VMF_SPIN_LOOP()                                                             \
  do {                                                                              \
    const SpinEnd end = SpinLoop(ctx, *run, serial, sp);                            \
    pc = end.pc;                                                                    \
    run = end.run;                                                                  \
    if (__builtin_expect(end.after != SPIN_RUNS_ONLY, 0)) {                         \
      sp -= end.pushed;                                                             \
      serial = ctx->locals != nullptr ? ctx->locals->m_serial : kNoSerial;          \
      if (end.after == SPIN_RELOAD) ReadBackCode(ctx, code, nullptr, length, runs); \
    }                                                                               \
    if (run == nullptr) goto fusedLeave;                                            \
    VMF_NEXT_RUN();                                                                 \
  } while (0)
      shapeSTEP_TEST:
        exit = RunStepTest(*run, cache);
        if (__builtin_expect(exit == run->spinExit, 0)) VMF_SPIN_LOOP();
        goto done;
      shapePUSH_VK:
        exit = RunPushVK(ctx, *run, cache, sp);
        if (exit < 0) goto fusedLeave;
        VMF_TAKE_EXIT_READ_ONE();
        VMF_NEXT_RUN();
      shapeARITH_STORE:
        exit = RunArithStore(ctx, *run, cache, sp);
        goto done;
      shapeSTORE_K:
        exit = RunStoreK(ctx, *run, cache);
        goto done;
      shapeCHAIN0:
        exit = RunChain<0>(ctx, *run, cache, sp);
        goto done;
      shapeCHAIN1:
        exit = RunChain<1>(ctx, *run, cache, sp);
        goto done;
      shapeCHAIN2:
        exit = RunChain<2>(ctx, *run, cache, sp);
        goto done;
      shapeCHAIN3:
        exit = RunChain<3>(ctx, *run, cache, sp);
        goto done;
      shapeCHAIN:
        exit = RunChain<-1>(ctx, *run, cache, sp);
        goto done;
      shapeGENERIC:
        exit = RunGeneral<false>(ctx, *run, cache, sp);
        goto done;
      shapeBLOCK:
        exit = RunGeneral<true>(ctx, *run, cache, sp);
        goto done;
        // A return as the loop's ret.v case makes it; without a caller the
        // handler's.
      shapeRETURN:
        if (ctx->callDepth <= 0) goto fusedLeave;
        returned = Load<ScriptValue>(sp);
        goto ret;
      shapePUSH_RETURN:
        if (ctx->callDepth <= 0 || !PushedValue(ctx, *run, &returned)) goto fusedLeave;
        goto ret;
      shapeARITH_RETURN:
        if (ctx->callDepth <= 0 || !OperatorValue<VMF_ADD_D>(sp, &returned)) goto fusedLeave;
        goto ret;
      shapeARITH_RETURN_SUB:
        if (ctx->callDepth <= 0 || !OperatorValue<VMF_SUB_D>(sp, &returned)) goto fusedLeave;
        goto ret;
      shapeARITH_RETURN_MUL:
        if (ctx->callDepth <= 0 || !OperatorValue<VMF_MUL_D>(sp, &returned)) goto fusedLeave;
      ret : {
        ctx->currentPc = run->finalPc;
        const VMFuseRun *returnRun;
        sp = ReturnToCallerTelling(ctx, sameCode, returnRun) - 16;
        Store(sp, returned);
        // The caller's code, and its table: a hook of the return may have
        // started the debugger or armed a breakpoint. The return pc is inside
        // the code or at its end, where the table holds null. A call made by a
        // run saved the run there from the same table (a buffer's fused form
        // never changes while it lives), read with the frame.
        pc = ctx->pc;
        serial = kNoSerial;
        if (!TableKept(ctx, sameCode, code, length, runs)) goto fusedLeave;
        run = returnRun != nullptr ? returnRun : runs[pc >> 2];
        if (run == nullptr) goto fusedLeave;
        VMF_NEXT_RUN();
      }
      shapePUSH_VK_CALL:
        if (RunPushVKAs<VMF_ADD_D>(ctx, *run, cache, sp) < 0) goto fusedLeave;
        goto pushedForCall;
      shapePUSH_VK_CALL_SUB:
        if (RunPushVKAs<VMF_SUB_D>(ctx, *run, cache, sp) < 0) goto fusedLeave;
        goto pushedForCall;
      shapePUSH_VK_CALL_MUL:
        if (RunPushVKAs<VMF_MUL_D>(ctx, *run, cache, sp) < 0) goto fusedLeave;
        goto pushedForCall;
      shapePUSH_CALL:
        if (uint8_t *pushed = PushedForCall(ctx, *run, cache, sp))
          sp = pushed;
        else
          goto fusedLeave;
        if (!(run->clears & VARERR_NOT_FOUND)) goto shapeCALL; // constants only: no read
      pushedForCall:
        // The push's flags; its pc and position are the call's at once.
        ClearVariableErrors();
      shapeCALL : {
        // The call as the loop's call case makes it.
        ctx->currentPc = run->callPc;
        pc = run->callPc + 8;
        ctx->pc = pc;
        ctx->operandSize = kOperandSize[VMT_I];
        CallOutcome outcome;
        const VMFuseRun *const *calleeRuns = nullptr;
        sp = CallScriptInline<true>(sp, ctx, run->callScript, run->callCount, run->callReturn, &outcome, calleeRuns);
        if (__builtin_expect(outcome == CALL_QUIET_SAME_CODE, 1)) {
          // The callee's code is in hand, its table too, and nothing could have
          // started the debugger or armed a breakpoint.
          pc = 0;
          serial = kNoSerial;
          run = runs[0];
          if (run == nullptr) goto fusedLeave;
          VMF_NEXT_RUN();
        }
        if (outcome == CALL_LEAF) {
          // The value is on the stack in the caller's code: on at once.
          run = run->callReturn;
          if (run == nullptr) goto fusedLeave;
          VMF_NEXT_RUN();
        }
        if (outcome >= CALL_QUIET_PASSED_0) {
          // As CALL_QUIET_SAME_CODE, the callee's first run (its guard) gone
          // through.
          serial = kNoSerial;
          run = runs[0];
          exit = outcome - CALL_QUIET_PASSED_0;
          VMF_TAKE_EXIT_READ_ONE();
          VMF_NEXT_RUN();
        }
        if (outcome == CALL_QUIET_OTHER_CODE) {
          // The callee's code is in the code fields, its table in hand, and
          // nothing could have started the debugger or armed a breakpoint.
          code = ctx->codeBytes;
          length = ctx->codeLength;
          runs = calleeRuns;
          pc = 0;
          serial = kNoSerial;
          run = runs[0];
          if (run == nullptr) goto fusedLeave;
          VMF_NEXT_RUN();
        }
        pc = ctx->pc;
        if (outcome != CALL_NO_FRAME) {
          serial = kNoSerial;
          if (!TableKept(ctx, reinterpret_cast<const VMCallFrame *>(sp)->sameCode, code, length, runs))
            goto fusedLeave;
          // pc 0: the table has an entry there even for empty code.
          run = runs[0];
          if (run == nullptr) goto fusedLeave;
          VMF_NEXT_RUN();
        }
        // No frame (a script without code, or an error that moved pc to the
        // end); the look-up hook ran and may have turned the loop plain.
        if (__builtin_expect(!CallsInLoop(), 0)) {
          runs = nullptr;
          goto fusedLeave;
        }
        if (pc >= length) goto fusedLeave;
        run = runs[pc >> 2];
        if (run == nullptr) goto fusedLeave;
        VMF_NEXT_RUN();
      }
      shapeBUILTIN_STEP : {
        // The loop's push.v of the built-in, which takes it to the step.
        ctx->currentPc = run->startPc;
        uint8_t *stack = sp;
        const int32_t after = StepBuiltin(ctx, static_cast<int>(run->store.ref & VMREF_ID_MASK),
                                          VM_Operand16(run->store.word), run->consts[0].i,
                                          run->micro[0].code == VMF_ADD_D, run->lastPc, run->startPc + 8, &stack);
        if (after != kBuiltinStepStored) {
          // The variable's value pushed alone, or (nothing done) the plain
          // instructions from the run's start.
          if (after >= 0) {
            sp = stack;
            pc = after;
          }
          goto fusedLeave;
        }
        // A store runs code outside the machine, as a handler does: the
        // runs go on while it left the code, its position and the loop's way
        // as they were.
        g_pCurrentExec = ctx;
        serial = kNoSerial;
        if (__builtin_expect(ctx->pc != run->lastPc + 8 || ctx->codeBytes != code || ctx->codeLength != length ||
                                 !CallsInLoop(),
                             0))
          ReadBackCode(ctx, code, nullptr, length, runs);
        pc = ctx->pc;
        if (runs == nullptr || pc >= length) goto fusedLeave;
        run = runs[pc >> 2];
        if (run == nullptr) goto fusedLeave;
        VMF_NEXT_RUN();
      }
        // The loop's push.e and pushenv, and its popenv: self and other
        // change, nothing runs outside the machine.
      shapeWITH_OPEN:
        sp -= 4;
        Store<int32_t>(sp, run->consts[0].i);
        ctx->currentPc = run->lastPc;
        ctx->pc = run->endPc;
        sp = PushEnv(Load<uint32_t>(code + run->lastPc), sp, ctx);
        goto withDone;
      shapeWITH_NEXT:
        ctx->currentPc = run->lastPc;
        ctx->pc = run->endPc;
        sp = PopEnv(Load<uint32_t>(code + run->lastPc), sp, ctx);
      withDone:
        pc = ctx->pc;
        if (pc >= length) goto fusedLeave;
        run = runs[pc >> 2];
        if (run == nullptr) goto fusedLeave;
        VMF_NEXT_RUN();
      shapeBUILTIN_CALL : {
        // The pushes as the general form makes them, then the call as the
        // loop's call case makes it. A built-in that does not exist is the
        // handler's to report.
        const int32_t index = run->builtinCall;
        if (index >= g_BuiltinCount || g_Builtins[index].function == nullptr) goto fusedLeave;
        uint32_t lent;
        uint8_t *pushed = PushedForBuiltin(ctx, *run, cache, sp, g_Builtins[index].readsTextOnly, &lent);
        if (pushed == nullptr) goto fusedLeave;
        sp = pushed;
        const unsigned clears = run->clears;
        ClearVariableErrors(clears);
        pc = run->callPc + 8;
        ctx->currentPc = run->callPc;
        ctx->pc = pc;
        ctx->operandSize = kOperandSize[VMT_I];
        g_pCurrentExec = ctx;
        sp = CallBuiltinOnStack(ctx, sp, index, run->callCount, lent);
        // The built-in ran code outside the machine, as a handler does: the
        // runs go on while it left the code, its position and the loop's
        // way as they were.
        g_pCurrentExec = ctx;
        serial = ctx->locals != nullptr ? ctx->locals->m_serial : kNoSerial;
        if (__builtin_expect(ctx->pc != pc || ctx->codeBytes != code || ctx->codeLength != length || !CallsInLoop(),
                             0)) {
          if (run->builtinAfter == VMF_AFTER_PREPEND) OwnLentText(sp + 16);
          ReadBackCode(ctx, code, &pc, length, runs);
          goto fusedLeave;
        }
        if (run->builtinAfter == VMF_AFTER_DISCARD) {
          // The loop's popz.v and its handler's, the value read as the call
          // wrote it (LoadApart).
          const int kind = KindAt(sp);
          if (__builtin_expect(kind == KIND_STRING || kind == KIND_ARRAY, 0)) {
            ScriptValue value = LoadApart(sp);
            FreeValue(value);
          }
          sp += 16;
        } else if (run->builtinAfter >= VMF_AFTER_PREPEND) {
          const int32_t resume = JoinAfterCall(*run, sp);
          if (resume >= 0) {
            pc = resume;
            goto fusedLeave;
          }
        } else if (run->builtinAfter == VMF_AFTER_STORE) {
          // The loop's pop.v.v of a plain variable; any other store is the
          // handler's.
          CVariableList *list = DirectList(ctx, run->store.ref, run->store.word);
          VarNode *node = list != nullptr ? list->Find(static_cast<int>(run->store.ref & VMREF_ID_MASK)) : nullptr;
          ScriptValue value = LoadApart(sp);
          if (node == nullptr || KindOf(node->value) == KIND_ARRAY || KindOf(value) == KIND_ARRAY) goto fusedLeave;
          sp += 16;
          ClearVariableErrors(VARERR_INDEX);
          MovePlain(node->value, value);
        }
        pc = run->exitPc[0];
        ctx->currentPc = run->finalPc;
        run = run->exitRun[0];
        if (run == nullptr) goto fusedLeave;
        VMF_NEXT_RUN();
      }
      shapeSTACK_TEST : {
        // The loop's comparison of two whole values holding reals, field by
        // field (either may be a call's value: see KindAt).
        if (KindAt(sp + 16) != KIND_REAL || KindAt(sp) != KIND_REAL) goto fusedLeave;
        const double right = Load<double>(sp), left = Load<double>(sp + 16);
        sp += 32;
        exit = TestExit(*run, CompareResult(run->compareSlot, left - right));
        if (__builtin_expect(exit == run->spinExit, 0)) VMF_SPIN_LOOP();
        VMF_TAKE_EXIT();
        VMF_NEXT_RUN();
      }
      shapeSTACK_STEP : {
        // The loop's operator of a whole value holding a real and an .i.
        if (KindAt(sp) != KIND_REAL) goto fusedLeave;
        StoreRealItem(sp, FuseArith(run->micro[0].code, Load<double>(sp), static_cast<double>(run->consts[0].i)));
        exit = 0;
        VMF_TAKE_EXIT();
        VMF_NEXT_RUN();
      }
      shapeCASE_TEST:
        exit = CaseTestExit(*run, sp);
        if (exit < 0) goto fusedLeave;
        VMF_TAKE_EXIT();
        VMF_NEXT_RUN();
      shapeTEXT_TEST : {
        // The plain read of the string, the push of the other and the
        // comparison handler's order of the two, without the copies.
        const ScriptValue *p = VarSource(ctx, *run, cache, 0);
        const char *text;
        if (p == nullptr || KindOf(*p) != KIND_STRING || !VM_StringTable_Get(run->textIndex, &text)) goto fusedLeave;
        exit = TestExit(*run, CompareResult(run->compareSlot, TextOrder(p->str, text)));
        VMF_TAKE_EXIT_READ_ONE();
        VMF_NEXT_RUN();
      }
      done:
        if (exit < 0) {
          // A block that did some of its statements goes on at the next.
          if (exit < -1) pc = ResumeBlock(ctx, *run, exit);
          goto fusedLeave;
        }
        VMF_TAKE_EXIT();
        VMF_NEXT_RUN();
#undef VMF_TAKE_EXIT_READ_ONE
#undef VMF_TAKE_EXIT
#undef VMF_EXIT_CLEARING
      noForm:
        __builtin_unreachable(); // the builder makes no other
#undef VMF_NEXT_RUN
      fusedLeave:
        if (pc >= length) break;
      }
    }
    uint32_t word = Load<uint32_t>(code + pc);
    const int32_t at = pc;
    ctx->currentPc = at;
    pc += 4;
    if (__builtin_expect(runs == nullptr && g_DebuggerActive && g_VMStep.mode >= 0, 0)) {
      ctx->pc = pc;
      word = VM_StepCheck(ctx, word);
    }
    const uint8_t *operand = code + pc;
    if (VM_HasExtra(word)) pc += kOperandSize[VM_Type1(word)];
    const int slot = VM_Slot(word);
    switch (slot) {
    case VMSLOT_PUSH:
      switch (VM_Type1(word)) {
      case VMT_E:
        sp -= 4;
        Store<int32_t>(sp, VM_Operand16(word));
        continue;
      case VMT_I:
      case VMT_B:
      case VMT_F:
        sp -= 4;
        memcpy(sp, operand, 4);
        continue;
      case VMT_D:
      case VMT_L:
        sp -= 8;
        memcpy(sp, operand, 8);
        continue;
      case VMT_S: {
        // A copy of the string table's entry; an index outside it is the
        // handler's to report.
        const char *text;
        if (!VM_StringTable_Get(Load<int32_t>(operand), &text)) break;
        sp -= 8;
        Store<char *>(sp, VM_DupText(text));
        continue;
      }
      case VMT_V: {
        const uint32_t ref = Load<uint32_t>(operand);
        ScriptValue value;
        if ((ref & (VMREF_NO_INDEX | VMREF_DESIGNATOR_IN_WORD | VMREF_INSTANCE_ID)) == 0) {
          // An element of a local array in range that is no array, index and
          // designator on the stack: the handler's straight copy without its
          // decoding. Anything else goes to the handler, which reports.
          const int32_t index = Load<int32_t>(sp);
          if (index < 0 || Load<int32_t>(sp + 4) != TARGET_LOCAL || ctx->locals == nullptr) break;
          VarNode *node = ctx->locals->Find(static_cast<int>(ref & VMREF_ID_MASK));
          if (node == nullptr) break;
          const ScriptValue *item = PlainArrayItem(node->value, index);
          if (item == nullptr || !ReadPlain(&value, *item)) break;
          ClearVariableErrors();
          sp -= 8;
          Store(sp, value);
          continue;
        }
        // The string paths want a string pushed next, or a call of a built-in
        // that only reads its strings.
        const bool textNext = pc + 8 <= length && code[pc + 3] == OP_PUSH &&
                              VM_Type1(Load<uint32_t>(code + pc)) == VMT_S;
        if ((textNext || ReaderCallAt(code, pc, length)) && (runs != nullptr || CallsInLoop())) {
          const int32_t after = CallTextReader(ctx, code, pc, length, ref, word, &sp);
          if (after >= 0) {
            pc = after;
            continue;
          }
        }
        if (runs != nullptr && pc + 20 <= length && textNext) {
          const int32_t after = AppendInPlace(ctx, code, pc, length, ref, word);
          if (after >= 0) {
            pc = after;
            continue;
          }
        }
        if (!DirectRead(ctx, ref, word, &value)) {
          if (runs == nullptr && g_DebuggerActive && g_VMStep.mode >= 0) break;
          const int32_t after = BuiltinStep(ctx, code, pc, length, ref, word, &sp);
          if (after == kBuiltinStepStored) {
            // A store runs code outside the machine, as a handler does.
            g_pCurrentExec = ctx;
            ReadBackCode(ctx, code, &pc, length, runs);
            continue;
          }
          if (after < 0) break;
          pc = after;
          continue;
        }
        ClearVariableErrors();
        sp -= 16;
        Store(sp, value);
        if (KindOf(value) == KIND_REAL && (runs != nullptr || !(g_DebuggerActive && g_VMStep.mode >= 0)))
          pc = FuseConstantOperator(code, pc, length, sp, &sp);
        continue;
      }
      default: break;
      }
      break;
    case VMSLOT_POP: {
      if (VM_Type1(word) != VMT_V) break;
      const int type = VM_Type2(word);
      if (type > VMT_S || type == VMT_F) break;
      const uint32_t ref = Load<uint32_t>(operand);
      if (type == VMT_V && (ref & (VMREF_NO_INDEX | VMREF_DESIGNATOR_IN_WORD | VMREF_INSTANCE_ID)) == 0) {
        // An element of a local array, index and designator on the stack
        // above the value: the handler's in-place move without its decoding.
        // Anything else (another store, no array, a shared one, an array
        // value) leaves the stack as it was for the handler.
        const int32_t index = Load<int32_t>(sp);
        if (index < 0 || Load<int32_t>(sp + 4) != TARGET_LOCAL || ctx->locals == nullptr) break;
        VarNode *node = ctx->locals->Find(static_cast<int>(ref & VMREF_ID_MASK));
        if (node == nullptr) break;
        ScriptValue value = Load<ScriptValue>(sp + 8);
        ClearVariableErrors(VARERR_INDEX);
        if (!MoveArrayElement(node->value, value, index)) break;
        sp += 24;
        continue;
      }
      CVariableList *list = DirectList(ctx, ref, word);
      if (list == nullptr) {
        if (type != VMT_V || !StoreBuiltinReal(ctx, ref, word, sp)) break;
        sp += 16;
        continue;
      }
      VarNode *node = list->Find(static_cast<int>(ref & VMREF_ID_MASK));
      if (node == nullptr || KindOf(node->value) == KIND_ARRAY) break;
      if (type == VMT_V && KindOf(Load<ScriptValue>(sp)) == KIND_ARRAY) break;
      ScriptValue value;
      sp = PopStoreValue(type, sp, &value);
      ClearVariableErrors(VARERR_INDEX);
      MovePlain(node->value, value);
      continue;
    }
    case VMSLOT_ADD:
    case VMSLOT_SUB:
    case VMSLOT_MUL:
    case VMSLOT_DIV:
    case VMSLOT_MOD: {
      const int rightType = VM_Type1(word), leftType = VM_Type2(word);
      if (slot == VMSLOT_ADD && (rightType == VMT_S || rightType == VMT_V) &&
          (leftType == VMT_S || leftType == VMT_V)) {
        // Two strings joined, as the handler joins them; anything else (a
        // number, a string too long) is the handler's.
        char *right, *left;
        const int rightBytes = TextOperand(rightType, sp, &right);
        if (rightBytes == 0) goto numbers;
        const int leftBytes = TextOperand(leftType, sp + rightBytes, &left);
        if (leftBytes == 0) goto numbers;
        const size_t la = left ? strlen(left) : 0, lb = right ? strlen(right) : 0;
        if (!TextLengthFits(static_cast<int64_t>(la + lb))) break;
        char *joined = JoinTexts(left ? left : "", la, right ? right : "", lb);
        MemoryManager_Free(right);
        MemoryManager_Free(left);
        sp = ReplaceOperands(sp, rightBytes + leftBytes, rightType == VMT_V || leftType == VMT_V, joined,
                             [joined] { return MakeStringOwned(joined); });
        continue;
      }
    numbers:
      if (rightType == VMT_I && leftType == VMT_I) {
        if (slot == VMSLOT_DIV) break;
        const int32_t b = Load<int32_t>(sp), a = Load<int32_t>(sp + 4);
        if (slot == VMSLOT_MOD && b == 0) break; // the handler raises its error
        sp += 4;
        Store<int32_t>(sp, slot == VMSLOT_ADD   ? Add32(a, b)
                           : slot == VMSLOT_SUB ? Sub32(a, b)
                           : slot == VMSLOT_MUL ? Mul32(a, b)
                                                : Rem32(a, b));
        continue;
      }
      double a, b;
      const int rightBytes = RealOperand(rightType, sp, &b);
      if (rightBytes == 0) break;
      const int leftBytes = RealOperand(leftType, sp + rightBytes, &a);
      if (leftBytes == 0) break;
      double d;
      switch (slot) {
      case VMSLOT_ADD: d = a + b; break;
      case VMSLOT_SUB: d = a - b; break;
      case VMSLOT_MUL: d = a * b; break;
      default:
        // A divisor that counts as zero raises the handler's error.
        if (rightType == VMT_I ? b == 0.0 : std::fabs(b) < 1e-10) goto general;
        d = slot == VMSLOT_DIV ? a / b : RealMod(a, b);
        break;
      }
      sp = ReplaceOperands(sp, rightBytes + leftBytes, rightType == VMT_V || leftType == VMT_V, d,
                           [d] { return MakeReal(d); });
      continue;
    }
    case VMSLOT_SLT:
    case VMSLOT_SLE:
    case VMSLOT_SEQ:
    case VMSLOT_SNE:
    case VMSLOT_SGE:
    case VMSLOT_SGT: {
      const int rightType = VM_Type1(word), leftType = VM_Type2(word);
      double diff;
      int bytes;
      if (rightType == VMT_I && leftType == VMT_I) {
        diff = static_cast<double>(int64_t(Load<int32_t>(sp + 4)) - int64_t(Load<int32_t>(sp)));
        bytes = 8;
      } else {
        double a, b;
        const int rightBytes = RealOperand(rightType, sp, &b);
        if (rightBytes == 0) {
          if (uint8_t *after = CompareTexts(slot, rightType, leftType, sp)) {
            sp = after;
            continue;
          }
          break;
        }
        const int leftBytes = RealOperand(leftType, sp + rightBytes, &a);
        if (leftBytes == 0) break;
        diff = a - b;
        bytes = rightBytes + leftBytes;
      }
      sp += bytes - 4;
      Store<int32_t>(sp, CompareResult(slot, diff));
      continue;
    }
    case VMSLOT_CONV: {
      const int from = VM_Type1(word), to = VM_Type2(word);
      if (to != VMT_I && to != VMT_D && to != VMT_B && to != VMT_V) break;
      double d;
      const int bytes = ConvOperand(from, sp, &d);
      if (bytes == 0) break;
      if (from == VMT_V && to == VMT_V) continue; // a real stays as it is
      const uint8_t *source = sp;
      sp += bytes;
      switch (to) {
      case VMT_I:
        sp -= 4;
        Store<int32_t>(sp, from == VMT_I ? Load<int32_t>(source) : Trunc32(d));
        break;
      case VMT_B:
        sp -= 4;
        Store<int32_t>(sp, from == VMT_I ? (Load<int32_t>(source) > 0) : (d > 0.5));
        break;
      case VMT_D:
        sp -= 8;
        Store(sp, d);
        break;
      default:
        sp -= 16;
        Store(sp, MakeReal(d));
        break;
      }
      continue;
    }
    case VMSLOT_B: pc = at + VM_BranchOffset(word) * 4; continue;
    case VMSLOT_BT:
      if (Load<int32_t>(sp) != 0) pc = at + VM_BranchOffset(word) * 4;
      sp += 4;
      continue;
    case VMSLOT_BF:
      if (Load<int32_t>(sp) == 0) pc = at + VM_BranchOffset(word) * 4;
      sp += 4;
      continue;
    case VMSLOT_CALL: {
      if (VM_Type1(word) != VMT_I) break;
      const int32_t index = Load<int32_t>(operand);
      if (index >= 0 && index < FUNCTION_INDEX_SCRIPT) {
        // A built-in: the handler's call without the trip through it. One
        // that does not exist is the handler's to report.
        if (index >= g_BuiltinCount || g_Builtins[index].function == nullptr) break;
        ctx->pc = pc;
        ctx->operandSize = kOperandSize[VMT_I];
        g_pCurrentExec = ctx;
        sp = CallBuiltinOnStack(ctx, sp, index, static_cast<int>(VM_OperandU16(word)));
        // The built-in ran code outside the machine, as a handler does.
        g_pCurrentExec = ctx;
        ReadBackCode(ctx, code, &pc, length, runs);
        continue;
      }
      if (runs == nullptr && !CallsInLoop()) break;
      if (index < FUNCTION_INDEX_SCRIPT || index >= FUNCTION_INDEX_EXTENSION ||
          index == FUNCTION_INDEX_SCRIPT_EXECUTE)
        break;
      ctx->pc = pc;
      ctx->operandSize = kOperandSize[VMT_I];
      CallOutcome outcome;
      const VMFuseRun *const *calleeRuns = nullptr;
      sp = CallScriptInline(sp, ctx, index - FUNCTION_INDEX_SCRIPT, static_cast<int>(VM_OperandU16(word)), nullptr,
                            &outcome, calleeRuns);
      pc = ctx->pc;
      // No new frame: the code stayed (a script without code, or an error,
      // which moved pc to the end). The look-up hook ran: a debugger it
      // started or breakpoints it armed turn the loop plain.
      if (outcome == CALL_NO_FRAME) {
        if (__builtin_expect(!CallsInLoop(), 0)) runs = nullptr;
        continue;
      }
      TableKept(ctx, reinterpret_cast<const VMCallFrame *>(sp)->sameCode, code, length, runs);
      continue;
    }
    case VMSLOT_PUSHENV: {
      // The handler's steps without the trip through it: collecting the
      // instances runs no code of the machine's. Errors are the handler's.
      const int32_t designator = Load<int32_t>(sp);
      if (designator == TARGET_LOCAL || designator == TARGET_GLOBAL) break;
      ctx->pc = pc;
      sp = PushEnv(word, sp, ctx);
      pc = ctx->pc;
      continue;
    }
    case VMSLOT_POPENV:
      ctx->pc = pc;
      sp = PopEnv(word, sp, ctx);
      pc = ctx->pc;
      continue;
    case VMSLOT_RET: {
      if (VM_Type1(word) != VMT_V || ctx->callDepth <= 0 || (runs == nullptr && !CallsInLoop())) break;
      const ScriptValue value = Load<ScriptValue>(sp);
      bool sameCode;
      const VMFuseRun *returnRun;
      sp = ReturnToCallerTelling(ctx, sameCode, returnRun) - 16;
      Store(sp, value);
      pc = ctx->pc;
      TableKept(ctx, sameCode, code, length, runs);
      continue;
    }
    case VMSLOT_DUP:
      if (uint8_t *after = DupPlain(word, sp)) {
        sp = after;
        continue;
      }
      break;
    case VMSLOT_POPZ:
      if (uint8_t *after = PopzPlain(word, sp)) {
        sp = after;
        continue;
      }
      break;
    case VMSLOT_AND:
    case VMSLOT_OR:
    case VMSLOT_XOR:
      if (!LogicPlain(slot, word, sp)) break;
      sp += 4;
      continue;
    default: break;
    }
  general:
    // Everything else, and every case the paths above leave: the handler.
    ctx->pc = pc;
    if (VM_HasExtra(word)) ctx->operandSize = kOperandSize[VM_Type1(word)];
    g_pCurrentExec = ctx;
    sp = g_VMDispatch[slot](word, sp, operand, ctx);
    g_pCurrentExec = ctx;
    ReadBackCode(ctx, code, &pc, length, runs);
  }
  ctx->pc = pc;
  return sp;
}
#undef VMF_SWITCH_FORMS
#undef VMF_RUN_FORMS

void VM_ExecLoop(VMExecContext *ctx, ScriptValue *result) {
  int savedCount = g_ArgumentCount;
  // Calls may leave the mark lower than they found it (see CallScriptInline);
  // the run gives back the mark it started with.
  const int savedSlotsInUse = g_ArgumentSlotsInUse;
  uint8_t *sp = ctx->framePos;
  ctx->stopped = false;
  ctx->resultOnTop = false;
  ctx->exited = false;
  char message[256];
  // Answers of the script look-up are not cached from one run to the next.
  VM_ScriptTableChanged();
  if (ctx->code == nullptr || !VM_VerifyCode(ctx->code, message, sizeof message)) {
    if (ctx->code == nullptr) snprintf(message, sizeof message, "the unit has no code buffer");
    VMErrorF(ctx, "Malformed bytecode in %s: %s", ctx->codeName ? ctx->codeName : "", message);
    ctx->pc = ctx->codeLength;
    return;
  }
  sp = EnsureStack(ctx, sp, ctx->code->m_maxStackBytes);
  for (;;) {
    sp = RunInstructions(ctx, sp);
    if (ctx->stopped || ctx->callDepth <= 0) break;
    sp = VM_PopFrame(sp, ctx);
  }
  if (ctx->stopped) {
    while (ctx->callDepth > 0) sp = ReturnToCaller(ctx);
  }
  UnwindWiths(ctx, nullptr);
  g_ArgumentCount = savedCount;
  if (g_ArgumentSlotsInUse < savedSlotsInUse) g_ArgumentSlotsInUse = savedSlotsInUse;
  bool haveValue = ctx->resultOnTop || (!ctx->exited && ctx->code->m_endsWithValue);
  if (result != nullptr && !ctx->stopped && haveValue && ctx->framePos - sp >= 16) *result = Load<ScriptValue>(sp);
  // A stack that grew onto the heap goes with the run.
  if (ctx->heapBlock != nullptr) {
    MemoryManager_Free(ctx->heapBlock);
    ctx->heapBlock = nullptr;
    ctx->stackBase = nullptr;
    ctx->stackTop = nullptr;
    ctx->framePos = nullptr;
  }
}

uint8_t *VM_PopFrame(uint8_t *sp, VMExecContext *ctx) {
  sp = ReturnToCaller(ctx);
  sp -= 16;
  Store(sp, MakeReal(0.0));
  return sp;
}

// --- push and pop ----------------------------------------------------------------------------
uint8_t *Push(uint32_t word, uint8_t *sp, const uint8_t *operand, VMExecContext *ctx) {
  switch (VM_Type1(word)) {
  case VMT_D:
  case VMT_L:
    sp -= 8;
    memcpy(sp, operand, 8);
    return sp;
  case VMT_F:
  case VMT_I:
  case VMT_B:
    sp -= 4;
    memcpy(sp, operand, 4);
    return sp;
  case VMT_E:
    sp -= 4;
    Store<int32_t>(sp, VM_Operand16(word));
    return sp;
  case VMT_S: {
    const char *text = nullptr;
    int index = Load<int32_t>(operand);
    if (!VM_StringTable_Get(index, &text)) {
      VMErrorF(ctx, "Push :: Execution Error - string index %d outside the string table", index);
      return sp;
    }
    sp -= 8;
    Store<char *>(sp, VM_DupText(text));
    return sp;
  }
  case VMT_DEBUGSTRING: {
    int index = Load<int32_t>(operand);
    if (index < 0 || index >= g_DebugEvalStringCount || g_DebugEvalStrings == nullptr) {
      VMErrorF(ctx, "Push :: Execution Error - string index %d outside the evaluation strings", index);
      return sp;
    }
    sp -= 8;
    Store<char *>(sp, VM_DupText(g_DebugEvalStrings[index]));
    return sp;
  }
  case VMT_V: {
    VarRef ref;
    sp = DecodeRef(Load<uint32_t>(operand), word, sp, &ref);
    ScriptValue slot = MakeReal(0.0);
    ClearVariableErrors();
    if (ref.index >= 0) { // an element in range that is no array: copied straight out
      VarNode *node = IndexedNode(ctx, ref);
      const ScriptValue *item = node != nullptr ? PlainArrayItem(node->value, ref.index) : nullptr;
      if (item != nullptr && ReadPlain(&slot, *item)) {
        sp -= 16;
        Store(sp, slot);
        return sp;
      }
    }
    bool ok = ReadVariable(ctx, ref, &slot);
    sp -= 16;
    Store(sp, slot);
    if (!ok) {
      if (ArrayIndexError.set) {
        int row, column, rowCount, rowLength;
        IndexErrorFields(&row, &column, &rowCount, &rowLength);
        VMErrorF(ctx, "Push :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)", row,
                 column, rowCount, rowLength, ref.designator, VariableName(ref.id), ref.id, ref.index);
      } else if (VariableNotFound) {
        VMErrorF(ctx, "Unable to find any instance for object index '%d' name '%s'", ref.designator,
                 ObjectName(ref.designator));
      } else {
        int shown = (ref.designator == TARGET_SELF && ctx->self != nullptr) ? InstanceBase_Of(ctx->self)->GetId()
                                                                            : ref.designator;
        VMErrorF(ctx, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", shown, VariableName(ref.id), ref.id,
                 ref.index);
      }
    }
    return sp;
  }
  default: return sp; // types 8 to 14 push nothing
  }
}

uint8_t *Pop(uint32_t word, uint8_t *sp, const uint8_t *operand, VMExecContext *ctx) {
  int type1 = VM_Type1(word);
  int type2 = VM_Type2(word);
  if (type1 == VMT_E) {
    // Swap form: exchange the two top items of type 2, then drop m of them.
    int size = VM_TypeSize(type2);
    int size32 = VM_TypeSize32(type2);
    int n = static_cast<int8_t>(word & 0xFF) * 4;
    int m = static_cast<int8_t>((word >> 8) & 0xFF) * 4;
    if (size > 0 && n == size32) {
      uint8_t temp[16];
      memcpy(temp, sp, size);
      memmove(sp, sp + size, size);
      memcpy(sp + size, temp, size);
    }
    if (size32 > 0) sp += (m / size32) * size;
    return sp;
  }
  if (type1 != VMT_V && type1 != VMT_I) {
    VMErrorF(ctx, "Pop :: Execution Error - Instruction malformed");
    return sp;
  }
  if (type2 == VMT_F || type2 > VMT_S) {
    VMErrorF(ctx, "Pop :: Execution Engine");
    return sp;
  }
  uint32_t refWord = Load<uint32_t>(operand);
  ScriptValue value;
  if (type1 == VMT_I) sp = PopStoreValue(type2, sp, &value);
  VarRef ref;
  sp = DecodeRef(refWord, word, sp, &ref);
  if (type1 == VMT_V) sp = PopStoreValue(type2, sp, &value);
  ClearVariableErrors(VARERR_INDEX);
  if (ref.index >= 0) { // an element of an array the variable writes in place: the value moves in
    VarNode *node = IndexedNode(ctx, ref);
    if (node != nullptr && MoveArrayElement(node->value, value, ref.index)) return sp;
  }
  bool ok = true;
  switch (ref.designator) {
  case TARGET_LOCAL_OR_SELF:
    if (ctx->locals != nullptr && ctx->locals->Contains(ref.id))
      ctx->locals->SetValue(ref.id, ref.index, &value);
    else if (ctx->self != nullptr)
      ok = Variable_SetValue(ctx->self, ref.id, ref.index, &value);
    break;
  case TARGET_LOCAL:
    if (ctx->locals != nullptr) ctx->locals->SetValue(ref.id, ref.index, &value);
    break;
  case TARGET_UNQUALIFIED:
    if (Variable_IsGlobalDeclared(ref.id))
      Variable_SetGlobal(ref.id, ref.index, &value);
    else if (ctx->self != nullptr)
      ok = Variable_SetValue(ctx->self, ref.id, ref.index, &value);
    break;
  case TARGET_GLOBAL: Variable_SetGlobal(ref.id, ref.index, &value); break;
  case TARGET_OTHER:
    if (ctx->other != nullptr) ok = Variable_SetValue(ctx->other, ref.id, ref.index, &value);
    break;
  case TARGET_SELF:
    if (ctx->self != nullptr) ok = Variable_SetValue(ctx->self, ref.id, ref.index, &value);
    break;
  default:
    if (ref.designator < 0) {
      FreeValue(value);
      VMErrorF(ctx, "Pop :: Execution Error - Variable references invalid object (%d).%s", ref.designator,
               VariableName(ref.id));
      return sp;
    }
    ok = Variable_SetValueOnTarget(ref.designator, ref.id, ref.index, &value);
    break;
  }
  FreeValue(value);
  if (!ok || ArrayIndexError.set) ReportStoreFailure(ctx, ref);
  return sp;
}

uint8_t *DoDup(uint32_t word, uint8_t *sp, const uint8_t *, VMExecContext *) {
  if (uint8_t *after = DupPlain(word, sp)) return after;
  if (((word >> 16) & 0xFF) >= 7) return sp;
  int n = static_cast<int>(VM_OperandU16(word)) + 1;
  switch (VM_Type1(word)) {
  case VMT_D:
  case VMT_L:
  case VMT_F:
  case VMT_I:
  case VMT_B: {
    size_t bytes = static_cast<size_t>(n) * VM_TypeSize(VM_Type1(word));
    memmove(sp - bytes, sp, bytes);
    return sp - bytes;
  }
  case VMT_V: {
    ScriptValue top = Load<ScriptValue>(sp);
    for (int i = 0; i < n; ++i) {
      ScriptValue copy{};
      CopyValueShared(copy, top);
      if (KindOf(copy) == KIND_ARRAY && copy.arr != nullptr && copy.arr->owner == &copy) copy.arr->owner = nullptr;
      sp -= 16;
      Store(sp, copy);
    }
    return sp;
  }
  case VMT_S: {
    const char *top = Load<char *>(sp);
    for (int i = 0; i < n; ++i) {
      sp -= 8;
      Store<char *>(sp, VM_DupText(top));
    }
    return sp;
  }
  default: return sp;
  }
}

uint8_t *DoPopZ(uint32_t word, uint8_t *sp, const uint8_t *operand, VMExecContext *ctx) {
  if (word >= VM_BREAK_WORDS) return DoBreak(word, sp, operand, ctx);
  switch (VM_Type1(word)) {
  case VMT_D:
  case VMT_L: return sp + 8;
  case VMT_V: {
    ScriptValue value = Load<ScriptValue>(sp);
    FreeValue(value);
    return sp + 16;
  }
  case VMT_S: MemoryManager_Free(Load<char *>(sp)); return sp + 8;
  case VMT_F:
  case VMT_I:
  case VMT_B: return sp + 4;
  default: return sp;
  }
}

uint8_t *DoBreak(uint32_t word, uint8_t *sp, const uint8_t *, VMExecContext *ctx) {
  int operand = VM_Operand16(word);
  if (operand == -1) {
    int32_t index = Load<int32_t>(sp);
    if (index < 0)
      VMErrorF(ctx, "Array index must be +'ve");
    else if (index > ARRAY_ROW_STRIDE - 1)
      VMErrorF(ctx, "Array index must be < %d", ARRAY_ROW_STRIDE);
    return sp;
  }
  if (operand != 0) return sp;
  Profile_SetPaused(true);
  ctx->pc = ctx->currentPc;
  VM_RestoreBreakpoints();
  if (g_DebuggerActive && g_CodeDebuggerHooks.waitWhilePaused) g_CodeDebuggerHooks.waitWhilePaused();
  uint32_t original = Load<uint32_t>(ctx->codeBytes + ctx->pc);
  if (original >= VM_BREAK_WORDS) { // nothing to resume (a trap word compiled into the code)
    ctx->pc += VM_InstructionSize(original);
    VM_ArmBreakpoints();
    return sp;
  }
  ctx->currentPc = ctx->pc;
  ctx->pc += 4;
  const uint8_t *operandPtr = ctx->codeBytes + ctx->pc;
  if (VM_HasExtra(original)) {
    ctx->operandSize = VMTypeOperandSize(VM_Type1(original));
    ctx->pc += ctx->operandSize;
  }
  sp = g_VMDispatch[VM_Slot(original)](original, sp, operandPtr, ctx);
  VM_ArmBreakpoints();
  return sp;
}

// --- branches ------------------------------------------------------------------------------------
uint8_t *DoBranch(uint32_t word, uint8_t *sp, const uint8_t *, VMExecContext *ctx) {
  ctx->pc = ctx->currentPc + VM_BranchOffset(word) * 4;
  return sp;
}

uint8_t *DoBranchTrue(uint32_t word, uint8_t *sp, const uint8_t *, VMExecContext *ctx) {
  if (Load<int32_t>(sp) != 0) ctx->pc = ctx->currentPc + VM_BranchOffset(word) * 4;
  return sp + 4;
}

uint8_t *DoBranchFalse(uint32_t word, uint8_t *sp, const uint8_t *, VMExecContext *ctx) {
  if (Load<int32_t>(sp) == 0) ctx->pc = ctx->currentPc + VM_BranchOffset(word) * 4;
  return sp + 4;
}

// --- returns -----------------------------------------------------------------------------------------
uint8_t *DoRet(uint32_t word, uint8_t *sp, const uint8_t *, VMExecContext *ctx) {
  ScriptValue value;
  if (VM_Type1(word) == VMT_V) {
    value = Load<ScriptValue>(sp);
    sp += 16;
  } else {
    sp = VM_PopAsValue(VM_Type1(word), sp, &value);
  }
  if (ctx->callDepth <= 0) {
    ctx->pc = ctx->codeLength;
    sp -= 16;
    Store(sp, value);
    ctx->resultOnTop = true;
    return sp;
  }
  sp = ReturnToCaller(ctx);
  sp -= 16;
  Store(sp, value);
  return sp;
}

uint8_t *DoExit(uint32_t, uint8_t *sp, const uint8_t *, VMExecContext *ctx) {
  if (ctx->callDepth > 0) return VM_PopFrame(sp, ctx);
  ctx->pc = ctx->codeLength;
  ctx->exited = true;
  return sp;
}

char *ConcatStrings(const char *a, const char *b) {
  if (a == nullptr && b == nullptr) return nullptr;
  if (a == nullptr) return VM_DupText(b);
  if (b == nullptr) return VM_DupText(a);
  return JoinTexts(a, strlen(a), b, strlen(b));
}

char *JoinTexts(const char *a, size_t la, const char *b, size_t lb) {
  char *text = static_cast<char *>(MemoryManager_Alloc(la + lb + 1, VM_MODULE, __LINE__, 0));
  memcpy(text, a, la);
  memcpy(text + la, b, lb + 1);
  return text;
}

namespace {

struct DispatchTable {
  VMHandler slots[32];
  constexpr DispatchTable() : slots() {
#define VM_DISPATCH_ENTRY(byte, name, mnemonic, handler) slots[(byte)&0x1F] = handler;
    VM_OPCODE_TABLE(VM_DISPATCH_ENTRY)
#undef VM_DISPATCH_ENTRY
  }
};
constexpr DispatchTable s_dispatch;
static_assert(sizeof(s_dispatch.slots) / sizeof(VMHandler) == 32, "32 handler slots");

} // namespace

const VMHandler *const g_VMDispatch = s_dispatch.slots;
