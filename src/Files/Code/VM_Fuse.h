// The fused form of a verified code buffer: straight runs of pushes of
// variables and constants, number operators, conversions and comparisons,
// each ending in a store, a conditional branch or plain pushes, decoded once
// into register operations on doubles and 32-bit integers. The fetch loop
// runs a run at once when every variable it reads holds a real and its store
// can be made directly; otherwise it runs the plain instructions from the
// run's first one, so errors, their positions and every effect stay those of
// the plain instructions. Script calls and returns of values are runs of
// their own, so that a recursion goes from run to run without the loop.
//
// A run of locals may hold several statements one after the other (a
// block): each but the last ends in a store that is made at once, and a run
// that cannot go on in the middle of one goes on with the plain instructions
// from that statement's start, the statements before it done.
#pragma once

#include "Files/Code/Code_Main.h"
#include "Files/Code/VM_Opcodes.h"

#include <cstdint>

constexpr int VMF_MAX_VARS = 12;
constexpr int VMF_MAX_CONSTS = 8;
constexpr int VMF_MAX_MICRO = 12; // the steps of a chain
constexpr int VMF_MAX_OPS = 96;   // the micro-operations of a run
constexpr int VMF_MAX_ENTRIES = 6;
constexpr int VMF_MAX_ARRAYS = 8;
constexpr int VMF_MAX_STATEMENTS = 16; // of a block
// Registers: the constants first, then the variables, then the results.
constexpr int VMF_VAR_REGS = VMF_MAX_CONSTS;
constexpr int VMF_TEMP_REGS = VMF_MAX_CONSTS + VMF_MAX_VARS;
constexpr int VMF_MAX_REGS = VMF_MAX_VARS + VMF_MAX_CONSTS + VMF_MAX_OPS;
static_assert(VMF_MAX_REGS <= 255, "registers are numbered in a byte");

// Static types of the items a run leaves on the stack (those of the code).
// The last two are only pushed, and only by a built-in call's run: a string
// of the string table as a string item (push.s), and as a whole value
// (push.s, conv.s.v); the constant register holds its index.
enum : uint8_t { VMF_I = 2, VMF_D = 0, VMF_V = 5, VMF_B = 4, VMF_S = 6, VMF_SV = 7 };

// The micro-operations of a run, in their codes' order: the enum (VMF_ and
// the name) and RunMicros's jump table (micro and the name) are made from
// this one list.
#define VMF_MICRO_TABLE(X)                                                      \
  X(ADD_D)                                                                      \
  X(SUB_D)                                                                      \
  X(MUL_D)                                                                      \
  X(DIV_D)  /* the divisor counting as zero leaves the run */                   \
  X(DIVI_D) /* the same with an integer divisor (zero only when it is 0) */     \
  X(MOD_D)  /* as the two divisions, for the remainder */                       \
  X(MODI_D)                                                                     \
  X(ADD_I)                                                                      \
  X(SUB_I)                                                                      \
  X(MUL_I)                                                                      \
  X(CMP_D) /* b holds the comparison's handler slot in `slot` */                \
  X(CMP_I)                                                                      \
  X(I_TO_D)                                                                     \
  X(D_TO_I)                                                                     \
  X(I_TO_B)                                                                     \
  X(D_TO_B)                                                                     \
  /* Array index checks (the break with operand -1): an index out of 0 to */    \
  /* 31999 leaves the run. The first is a conversion to .i checked on the */    \
  /* way (the check right after it folded in), the second checks an .i. */      \
  X(D_TO_INDEX)                                                                 \
  X(CHECK_INDEX)                                                                \
  /* The packed index of a 2-D item, row a and column b reals each checked */   \
  /* as VMF_D_TO_INDEX checks it: the two checks, the row's multiplication */   \
  /* and the addition in one step. */                                           \
  X(INDEX2)                                                                     \
  /* The item of one of the run's arrays (VMFuseRun::arrays, the number in */   \
  /* `slot`) at the index in a: one that is no real, or is missing, leaves */   \
  /* the run. */                                                                \
  X(ELEMENT)                                                                    \
  /* The integer quotient (div) of two .i (a divisor 0 leaves the run), of a */ \
  /* real by an .i, and of two reals (a divisor below 1 in size leaves it). */  \
  X(REM_I)                                                                      \
  X(REMI_D)                                                                     \
  X(REM_D)                                                                      \
  /* sqrt of a real (the built-in of VMFuseRun::builtinIndex): a negative or */ \
  /* NaN argument leaves the run, for the built-in to report. */                \
  X(SQRT)                                                                       \
  /* The item of the array `slot` at a 1-D index, the real a checked as */      \
  /* VMF_D_TO_INDEX checks it; at a 2-D one, row a and column b (VMF_INDEX2 */  \
  /* and VMF_ELEMENT in one). */                                                \
  X(ELEMENT1)                                                                   \
  X(ELEMENT2)                                                                   \
  /* div and mod of the real a by the integer constant in b (neither 0, 1 */    \
  /* nor -1), with c the constant register of its reciprocal (see */            \
  /* VMF_Reciprocal): exactly VMF_REMI_D and VMF_MODI_D. */                     \
  X(DIVK)                                                                       \
  X(MODK)                                                                       \
  /* The store that ends a statement inside a block: the real in a into the */  \
  /* variable of index `slot` (its register too), or into the item of the */    \
  /* array `slot` at the index (.i) in b. c is the variable whose value */      \
  /* is stored as it was read (its kind word kept), or VMF_NO_VAR. */           \
  X(STORE_VAR)                                                                  \
  X(STORE_ELEMENT)                                                              \
  /* VMF_ELEMENT1 and VMF_STORE_ELEMENT through what the run found of the */    \
  /* array's first row when it started (a run with many of them). */            \
  X(ELEMENT1_ROW)                                                               \
  X(STORE_ELEMENT_ROW)                                                          \
  /* VMF_ELEMENT1_ROW at an index (.i) already checked: a variable's index */   \
  /* checked once for every item read at it until the variable is stored. */    \
  X(ELEMENT_ROW_AT)                                                             \
  /* + - * of reals with the left (A) or the right (B) operand the result of */ \
  /* the micro-operation just before, taken as it was made rather than from */  \
  /* its register. */                                                           \
  X(ADD_DA)                                                                     \
  X(ADD_DB)                                                                     \
  X(SUB_DA)                                                                     \
  X(SUB_DB)                                                                     \
  X(MUL_DA)                                                                     \
  X(MUL_DB)                                                                     \
  /* and, or and xor of two booleans, as the handlers make them (a boolean */   \
  /* of a run is 0 or 1), and not of one. */                                    \
  X(AND_B)                                                                      \
  X(OR_B)                                                                       \
  X(XOR_B)                                                                      \
  X(NOT_B)                                                                      \
  /* The bitwise & | ^ and ~ of 32-bit integers. */                             \
  X(AND_I)                                                                      \
  X(OR_I)                                                                       \
  X(XOR_I)                                                                      \
  X(NOT_I)                                                                      \
  /* VMF_CMP_D of each comparison, in the comparisons' slot order (slt to */    \
  /* sgt): what the runs of the general form run in its place. */               \
  X(LT_D)                                                                       \
  X(LE_D)                                                                       \
  X(EQ_D)                                                                       \
  X(NE_D)                                                                       \
  X(GE_D)                                                                       \
  X(GT_D)                                                                       \
  X(END_OPS) /* after a run's last micro-operation */

enum : uint8_t {
#define VMF_MICRO_ENUM(name) VMF_##name,
  VMF_MICRO_TABLE(VMF_MICRO_ENUM)
#undef VMF_MICRO_ENUM
};
static_assert(VMF_GT_D - VMF_LT_D == VMSLOT_SGT - VMSLOT_SLT, "one typed comparison per comparison slot");

constexpr uint8_t VMF_NO_VAR = 0xFF;

struct VMFuseMicro {
  uint8_t code;
  uint8_t dst;
  uint8_t a;
  uint8_t b;
  uint8_t slot; // comparisons, arrays, stores
  uint8_t c;
};

// How a run's variable is reached: a script argument (argument0 to
// argument15 of self), another built-in of self or of other read through
// its entry of the built-in table (only by runs of the general form, which store into
// none), any other built-in (always the general access), a local, or a
// variable list found when the run runs.
enum : uint8_t { VMF_ACCESS_LIST, VMF_ACCESS_LOCAL, VMF_ACCESS_ARGUMENT, VMF_ACCESS_NONE, VMF_ACCESS_BUILTIN };

constexpr int32_t VMF_NO_ARGUMENT_TABLE = -2;

// A variable read or written through the direct stores (see DirectList).
struct VMFuseVar {
  uint32_t ref;
  uint32_t word;
  uint8_t reg;
  uint8_t access;
  // VMF_ACCESS_ARGUMENT: the argument's slot in g_ArgumentValues as found
  // for a built-in table of argTable entries; found again for another
  // size. Other variables have VMF_NO_ARGUMENT_TABLE, which no table size
  // equals.
  int32_t argTable;
  ScriptValue *argument;
  // The run reads the variable before any store of its own: it must hold a
  // real when the run starts.
  bool guarded;
};

// One item left on the stack: a register of a static type; `var` >= 0 when
// it is a variable's value as read (pushed with its own kind word).
struct VMFuseEntry {
  uint8_t reg;
  uint8_t type;
  int8_t var;
  int8_t konst; // >= 0: the constant of that index, as pushed
};

// VMF_END_SWITCH: a return or a call, after which the code goes on in
// another code (see VMF_SHAPE_RETURN and VMF_SHAPE_CALL). VMF_END_ELEMENT:
// a store into an item of one of the run's arrays (VMFuseRun::elementArray),
// the index in the register VMFuseRun::elementIndex.
enum : uint8_t { VMF_END_PUSH, VMF_END_STORE, VMF_END_BF, VMF_END_BT, VMF_END_JUMP, VMF_END_SWITCH, VMF_END_ELEMENT };

// Common runs with a code of their own: a variable against a constant and a
// branch (loop tests), a variable and a constant stored (i += 1) or pushed
// (n - 1), a constant stored.
// A chain: every operator takes the value of the one before and one
// variable or constant, the last value stored, pushed or compared
// (s += i * 2 - 1, p / q + 1, i < n), with straight-line code of its own.
enum : uint8_t {
  VMF_SHAPE_GENERIC,
  VMF_SHAPE_CMP_VK,
  VMF_SHAPE_STORE_VK,
  VMF_SHAPE_PUSH_VK,
  VMF_SHAPE_STORE_K,
  VMF_SHAPE_STEP_TEST, // a local's i += k going on into its test against a constant
  VMF_SHAPE_CHAIN0,    // a chain of no step (a comparison of two variables), one, two, three
  VMF_SHAPE_CHAIN1,
  VMF_SHAPE_CHAIN2,
  VMF_SHAPE_CHAIN3,
  VMF_SHAPE_CHAIN, // any number of steps
  // Returns of a value from a script: "ret.v" alone, "push.v X ; ret.v",
  // and an operator of the two values on top ("add.v.v ; ret.v"; the
  // operator in micro[0]). The code goes on at the caller's return pc.
  VMF_SHAPE_RETURN,
  VMF_SHAPE_PUSH_RETURN,
  VMF_SHAPE_ARITH_RETURN,
  // "call.i" of a script (callScript, callCount): the code goes on at the
  // callee's pc 0, or where the call leaves it.
  VMF_SHAPE_CALL,
  // VMF_SHAPE_PUSH_VK going straight on into a call of a script: the push,
  // then the call (callPc).
  VMF_SHAPE_PUSH_VK_CALL,
  // "add.v.v", "sub.v.v" or "mul.v.v" of the two values already on the
  // stack (a call's result and what was pushed before the call), stored at
  // once by "pop.v.v" (s += f(x)): the operator in micro[0], the store as a
  // run's store. The code goes on where the store leaves it.
  VMF_SHAPE_ARITH_STORE,
  // VMF_SHAPE_CMP_VK with the comparison in the shape, the variable on its
  // left (k < x is x > k): slt, sle, seq, sne, sge, sgt. The builder gives
  // every VMF_SHAPE_CMP_VK one of these once the exits are known.
  VMF_SHAPE_CMP_VK_SLT,
  VMF_SHAPE_CMP_VK_SLE,
  VMF_SHAPE_CMP_VK_SEQ,
  VMF_SHAPE_CMP_VK_SNE,
  VMF_SHAPE_CMP_VK_SGE,
  VMF_SHAPE_CMP_VK_SGT,
  // The general form for a run of several statements, or one reaching
  // arrays of self or of the globals through the locals' cached nodes.
  VMF_SHAPE_BLOCK,
  // A run of the general form that only pushes whole values of variables
  // and constants (entries), going straight on into a call of a script:
  // the pushes, then the call (callPc, as VMF_SHAPE_PUSH_VK_CALL).
  VMF_SHAPE_PUSH_CALL,
  // A built-in variable of self stepped by a whole constant (x += 1: push.v,
  // push.e or push.i, add.i.v or sub.i.v, pop.v.v of the same variable, the
  // variable in `store`): the loop's built-in step without the fetch. Its
  // store may run code outside the machine, so the code goes on as after a
  // handler (see VMF_END_SWITCH).
  VMF_SHAPE_BUILTIN_STEP,
  // The opening of a with block over a constant instance, object or
  // designator other than local and global (push.e K, in consts[0].i, and
  // pushenv), and the end of its body (popenv): the loop's steps, the code
  // going on where they leave pc.
  VMF_SHAPE_WITH_OPEN,
  VMF_SHAPE_WITH_NEXT,
  // A call of a built-in (builtinCall, callCount at callPc) after the
  // pushes of its arguments, as the general form makes them (a variable
  // only pushed may hold a string, lent to a built-in that only reads its
  // strings), then what is done with its value (builtinAfter). The built-in
  // runs code outside the machine: the code goes on in runs only while
  // nothing the loop knows has changed.
  VMF_SHAPE_BUILTIN_CALL,
  // The comparison of the two whole values on top (a call's value and what
  // was pushed before it: i < ds_list_size(l)) and its branch.
  VMF_SHAPE_STACK_TEST,
  // A whole constant added to, taken from or multiplied with the value on
  // top (ds_list_size(l) - 1), in consts[0].i, the operator in micro[0].
  VMF_SHAPE_STACK_STEP,
  // A variable holding a string compared with a string of the string table
  // (c == "x") and the branch on it: the two strings compared in place.
  VMF_SHAPE_TEXT_TEST,
  // A switch's test of its value against a case: dup.v of the whole value
  // on top (which stays there), the push of a constant (a number in
  // consts[0].d, or with `texts` a string of the string table), their
  // comparison and its branch.
  VMF_SHAPE_CASE_TEST,
  VMF_SHAPE_COUNT,
};

// What the run loop switches on (VMFuseRun::dispatch): the shape, moved up
// by this for a run of locals whose shape works on the cached nodes, so that
// only those runs look at their cache.
constexpr uint8_t VMF_DISPATCH_LOCALS = 64;
// The run loop's own forms of a push going on into a call and of an
// operator's return, for sub and mul: the shape's value stands for add.
enum : uint8_t {
  VMF_DISPATCH_PUSH_VK_CALL_SUB = VMF_SHAPE_COUNT,
  VMF_DISPATCH_PUSH_VK_CALL_MUL,
  VMF_DISPATCH_ARITH_RETURN_SUB,
  VMF_DISPATCH_ARITH_RETURN_MUL,
  VMF_DISPATCH_COUNT,
};
static_assert(VMF_DISPATCH_COUNT <= VMF_DISPATCH_LOCALS, "forms and their locals forms apart");

// Chain steps: the operator, whether the operand stands on the left of the
// value so far (R), and whether it is a variable (V) or a constant (K).
enum : uint8_t {
  VMF_STEP_ADD_K,
  VMF_STEP_ADD_V,
  VMF_STEP_RADD_K,
  VMF_STEP_RADD_V,
  VMF_STEP_SUB_K,
  VMF_STEP_SUB_V,
  VMF_STEP_RSUB_K,
  VMF_STEP_RSUB_V,
  VMF_STEP_MUL_K,
  VMF_STEP_MUL_V,
  VMF_STEP_RMUL_K,
  VMF_STEP_RMUL_V,
  VMF_STEP_DIV_K, // a constant divisor that does not count as zero
  VMF_STEP_DIV_V,
  VMF_STEP_RDIV_K,
  VMF_STEP_RDIV_V,
  VMF_STEP_MOD_K, // a constant divisor that does not count as zero
  VMF_STEP_MOD_V,
  VMF_STEP_RMOD_K,
  VMF_STEP_RMOD_V,
  VMF_STEP_MODK, // mod by an integer constant (k) through its reciprocal (m)
};

// What a built-in call's run does with the call's value: leaves it on the
// stack, drops it ("popz.v"), or stores it (a "pop.v.v" of `store`). The
// last two join a string of the string table (textIndex) with it by the add
// after the call: one pushed (push.s) right beneath the call's arguments
// ("k" + string(i): add.s.v), or pushed after the call (string(i) + "k":
// push.s, add.v.s); a string value grows in its own block to take it.
enum : uint8_t { VMF_AFTER_NONE, VMF_AFTER_DISCARD, VMF_AFTER_STORE, VMF_AFTER_PREPEND, VMF_AFTER_APPEND };

// What a chain does with its value.
enum : uint8_t { VMF_CHAIN_STORE_SAME, VMF_CHAIN_STORE, VMF_CHAIN_PUSH_V, VMF_CHAIN_PUSH_D, VMF_CHAIN_TEST };

// A chain's operand: the variable of that index, or the constant k.
struct VMFuseOperand {
  double k;
  int8_t var;   // -1: the constant
  uint8_t code; // steps: VMF_STEP_*
  uint64_t m;   // VMF_STEP_MODK: the reciprocal (see VMF_Reciprocal)
};

struct VMFuseCache;

// The variable-not-found flag (reset by every read of a variable) and the
// array-index error (reset by reads and stores).

struct VMFuseRun {
  int32_t startPc;
  int32_t endPc;  // the pc after the run's last instruction
  int32_t lastPc; // where the last instruction starts
  int32_t target; // branch target of a branch ending (or of a trailing b), else -1
  uint8_t end;
  uint8_t varCount;
  uint8_t constCount;
  uint8_t microCount;
  uint8_t stmtCount;  // the stores that end statements inside a block (0: one statement)
  uint8_t entryCount; // items left on the stack (the stored or tested one not counted)
  uint8_t storeType;
  uint8_t shape;
  uint8_t dispatch;   // the shape, or VMF_DISPATCH_LOCALS above it (see there)
  bool swapped;       // the variable is the comparison's right operand
  bool localsOnly;    // every variable it reads or stores is a local (found through VMFuseCache)
  bool storeRealSame; // a computed real stored into the variable it read, nothing left on the stack
  int8_t storeSame;   // >= 0: the store goes to that variable just read
  // A store of a local whose code goes on into the test of that same local
  // against a constant: the run that many runs further on (0: none).
  int32_t testAfter;
  // The arrays whose items the run reads (VMF_ELEMENT) or stores into
  // (VMF_END_ELEMENT): user variables of a constant designator (-7, -6,
  // -5 or -1), found as the indexed push.v and pop.v find them.
  uint8_t arrayCount;
  uint8_t elementArray; // the array of the store
  uint8_t elementIndex;
  int16_t arrayDesignators[VMF_MAX_ARRAYS];
  int32_t arrayIds[VMF_MAX_ARRAYS];
  // The last built-in the run calls (VMF_SQRT), whose name is the calling
  // one once the run went through; -1 for none.
  int32_t builtinIndex;
  VMFuseEntry stored; // the stored or tested item
  VMFuseVar store;
  VMFuseVar vars[VMF_MAX_VARS];
  union {
    double d;
    int32_t i;
    uint64_t u;
  } consts[VMF_MAX_CONSTS];
  VMFuseMicro micro[VMF_MAX_OPS + 1]; // and VMF_END_OPS
  VMFuseEntry entries[VMF_MAX_ENTRIES];
  VMFuseCache *cache; // this run's cached nodes
  // The chain shape: the value starts as `first`, goes through the steps,
  // and (VMF_CHAIN_TEST) is compared with `compare`, on the left unless
  // compareSwapped.
  // VMF_SHAPE_STEP_TEST keeps its test's constant, slot and order here.
  uint8_t stepCount;
  uint8_t chainEnd;
  uint8_t compareSlot;
  bool compareSwapped;
  bool branchOnTrue; // the run's (or its test's) branch is taken on true
  VMFuseOperand first;
  VMFuseOperand compare;
  VMFuseOperand steps[VMF_MAX_MICRO];
  // Where the code goes on: [0] straight on, [1] with the branch taken (the
  // same as [0] for runs without a test), the run starting there or null,
  // and the pc of the last instruction done (a step going on into its
  // test ends with the test).
  int32_t exitPc[2];
  int32_t finalPc;
  uint8_t clears; // VARERR_*: the flags the plain instructions reset
  // A step and test whose exit of this index leads to a chain of locals
  // storing its value (or a run of locals of the general form that stores
  // and leaves nothing on the stack) and going straight on into this run
  // again: the two repeat in one loop. -2 (no exit has it) otherwise.
  int8_t spinExit;
  const VMFuseRun *exitRun[2];
  // VMF_SHAPE_CALL: the script's index, the number of arguments and where
  // the call.i stands (VMF_SHAPE_BUILTIN_CALL: the built-in's, in
  // builtinCall, -1 in every other run).
  int32_t callScript;
  int32_t builtinCall;
  uint8_t builtinAfter; // VMF_AFTER_*
  // The variables a built-in call's run only pushes (bit v): they may hold
  // anything but an array.
  uint16_t pushedOnly;
  // No operation, and every item pushed is a variable or a constant.
  bool plainPushes;
  bool texts; // strings of the string table among the items pushed
  // VMF_SHAPE_TEXT_TEST and a built-in call's run that joins a string with
  // its value: the string table index of the string.
  int32_t textIndex;
  int32_t callPc;
  uint16_t callCount;
  // The run where the caller goes on after the call (at callPc + 8), or
  // null.
  const VMFuseRun *callReturn;
  // A block's statements: where statement s starts (0: the run's start),
  // and what the plain instructions had done by then: the flags they reset
  // (VARERR_*), the pc of the last instruction and the last built-in
  // called (-1: none).
  int32_t stmtStart[VMF_MAX_STATEMENTS + 1];
  int32_t stmtFinalPc[VMF_MAX_STATEMENTS + 1];
  int32_t stmtBuiltin[VMF_MAX_STATEMENTS + 1];
  uint8_t stmtClears[VMF_MAX_STATEMENTS + 1];
  // Arrays of self or of globals among the run's (a run of locals keeps
  // their nodes too, good while their list and its serial stay).
  bool outerArrays;
  bool reads;    // a variable or an item is read
  bool rowViews; // VMF_ELEMENT1_ROW or VMF_STORE_ELEMENT_ROW among the micro-operations
};

// Whether the run reads a built-in through its entry (VMF_ACCESS_BUILTIN).
inline bool VMF_ReadsBuiltins(const VMFuseRun &run) {
  for (int v = 0; v < run.varCount; ++v)
    if (run.vars[v].access == VMF_ACCESS_BUILTIN) return true;
  return false;
}

class CVariableList;
struct VarNode;

// The locals' nodes a run of locals found last, good while the same list
// keeps the same serial (no insertion, no clear since).
struct VMFuseCache {
  const CVariableList *list;
  uint64_t serial;
  VarNode *nodes[VMF_MAX_VARS];
  VarNode *store;
  VarNode *arrays[VMF_MAX_ARRAYS];
  // The lists the arrays of self or of globals were found in, and their
  // serials then.
  const CVariableList *arrayLists[VMF_MAX_ARRAYS];
  uint64_t arraySerials[VMF_MAX_ARRAYS];
};

struct VMFusedCode {
  int32_t wordCount;
  int32_t runCount;
  const int32_t *runAt; // per code word: the run starting there, or -1
  const VMFuseRun *runs;
  VMFuseCache *caches;            // one per run
  const VMFuseRun *const *runPtr; // per code word and the end: the run starting there, or null
  // A script whose code is one chain of its arguments and the return of its
  // value ("return argument0 + argument1;"): the chain, which a call from a
  // run may work out on the pushed arguments without making a frame (see
  // VM_Exec.cpp). Null for any other code.
  const VMFuseRun *leaf;
  // The leaf's arguments: the slot each of its variables reads, the number
  // of arguments a call must give for every one to be among them, and the
  // built-in table's size the slots were found for (see VMFuseVar).
  int32_t leafTable;
  int32_t leafReach;
  uint8_t leafSlots[VMF_MAX_VARS];
  // A script whose code starts with a test of an argument against a
  // constant, one way of which returns an argument at once ("if (argument0
  // < 2) return argument0;"): the test, which the script's call of itself
  // from a run may work out on the pushed arguments, giving the value
  // without a frame when it goes that way. Null for any other code. The two slots are found for the
  // table size of leafTable, which this shares with the leaf.
  const VMFuseRun *guard;
  int32_t guardReach;   // the arguments a call must give for both slots to be among them
  uint8_t guardSlot;    // the argument tested
  uint8_t guardReturns; // the argument returned
  uint8_t guardExit;    // the test's exit that returns
  uint8_t guardCompare; // the comparison's handler slot, the argument on its left
};

// The reciprocal that VMF_DIVK and VMF_MODK keep for a divisor of magnitude
// d (2 or more): ceil(2^64 / d). For every n below 2^32 the high 64 bits of
// n times it are n / d, and the high 64 bits of d times the low ones n % d.
inline uint64_t VMF_Reciprocal(uint32_t d) { return ~uint64_t(0) / d + 1; }

// The fused form of a verified buffer, built on first use and cached in it.
const VMFusedCode *VM_FusedCode(VMBuffer *code);
