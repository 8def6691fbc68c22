// The bytecode machine: one run of a unit's bytecode on a value stack, script
// calls inside the same run, with blocks, the two error raisers' bytecode
// side, line tables, breakpoints and the listing.
//
// Bytecode from the archive is outside input. Before a buffer first runs it
// is verified once (VM_VerifyCode): every instruction and extra operand lies
// inside the code, branch targets are instruction starts inside the unit,
// string indices are inside the string table, and the kind of every stack
// item each instruction pops is known to be what it expects (no underflow, no
// number taken for a string or a value). A refused unit raises a run-time error
// and does not run. The verified depth of the stack is reserved when a unit
// is entered, so the dispatch loop itself checks nothing per instruction.
#pragma once

#include <cstring>

#include "Files/Base/Profile.h"
#include "Files/Code/Code_Main.h"
#include "Files/Variable/Variable.h"
#include "Files/Code/VM_Opcodes.h"

#include <cstdarg>
#include <cstdint>

class CInstance;
class CVariableList;
struct tagIConsole;

constexpr int VM_ARGUMENT_SLOTS = 16;
constexpr int VM_STACK_BLOCK = 16384;
// Script calls nested inside one run, and runs nested inside each other
// (a built-in that runs code runs a new machine on the C stack). The call
// depth is the tree interpreter's too, which recurses on the C stack for
// every call through the script table: 1024 calls fit in its stack under
// the sanitizers for every shape of script tried (a call inside a with and
// an if block reaches about 1,170, two arguments one of them a string about
// 1,500), where 2048 and 4096 do not.
constexpr int VM_MAX_CALL_DEPTH = 1024;
constexpr int VM_MAX_NESTED_RUNS = 160;
// Verifier limits on one unit.
constexpr int VM_MAX_STACK_ITEMS = 1024;

// The arguments of the running script (read by argument0.. and argument_count).
extern ScriptValue g_ArgumentValues[VM_ARGUMENT_SLOTS];
extern int g_ArgumentCount;
// The slots from this one on hold real 0 (all zero bytes), so a script call
// saves, clears and restores only the slots below it. Whatever writes a slot
// raises it first (VM_NoteArgumentSlot); outside script calls it stays at 16.
extern int g_ArgumentSlotsInUse;
inline void VM_NoteArgumentSlot(int slot) {
  if (slot >= g_ArgumentSlotsInUse) g_ArgumentSlotsInUse = slot + 1;
}
// The slots a script call must keep: those in use, less the last ones that
// hold all zero bytes after all. At 16 (outside script calls) the mark says
// nothing, and there the slots are mostly real 0 still.
inline int VM_ArgumentSlotsHeld() {
  int n = g_ArgumentSlotsInUse;
  if (n < VM_ARGUMENT_SLOTS) return n;
  for (; n > 0; --n) {
    uint64_t bytes[2];
    memcpy(bytes, &g_ArgumentValues[n - 1], sizeof bytes);
    if ((bytes[0] | bytes[1]) != 0) break;
  }
  return n;
}

struct VMExecContext {
  uint8_t *stackBase;
  CVariableList *locals;
  CInstance *self;
  CInstance *other;
  const uint8_t *codeBytes;
  uint8_t *framePos; // current VMCallFrame (the initial stack top at depth 0)
  VMBuffer *code;
  const char *codeName;
  VMBuffer *lines;
  const char *source;
  int32_t stackSize;
  int32_t operandSize;
  int32_t pc;
  int32_t callDepth;
  int32_t codeLength;
  int32_t currentPc;
  // Machine-side state of this implementation.
  uint8_t *stackTop;  // top end of the stack block
  uint8_t *withTop;   // innermost with record, or null
  uint8_t *heapBlock; // the stack block when it had to grow onto the heap
  bool stopped;       // a silent error ended the run
  bool resultOnTop;   // "ret" at depth 0 left the unit's value on top
  bool exited;        // "exit" at depth 0 ended the run (no value)
};

// Pushed on the value stack by a script call. The caller's frame is kept as
// a distance from the stack's top end; the two other addresses inside the
// stack are moved by the stack's growth, which walks the frames.
struct VMCallFrame {
  int32_t pc;
  int32_t argCount;
  int64_t frameDistance;
  VMBuffer *code;
  VMBuffer *lines;
  const char *source;
  const char *codeName;
  CVariableList *locals;
  uint8_t *callerSp;
  uint8_t *callerWith; // the caller's innermost with record, null for none
  int32_t savedSlots;  // slots kept in savedArguments (the rest were real 0)
  int32_t slotsInUse;  // the caller's g_ArgumentSlotsInUse
  bool sameCode;       // the callee is the caller's code: the code fields stayed
  // The fused run the caller goes on with after the call (the one at the
  // return pc), or null: known when the call was made by a run.
  const struct VMFuseRun *returnRun;
  ScriptValue savedArguments[VM_ARGUMENT_SLOTS];
};

using VMHandler = uint8_t *(*)(uint32_t word, uint8_t *sp, const uint8_t *operand, VMExecContext *context);

extern VMExecContext *g_pCurrentExec;

void VM_Init();
void VM_Shutdown();
void VM_Exec(const char *codeName, CInstance *self, CInstance *other, VMBuffer *code, ScriptValue *result,
             VMBuffer *lines, const char *source);
// The fetch loop over a prepared context (VM_Exec's, or the debugger's own:
// stack base, top and size set, frame position at the initial stack top, code
// fields filled). The code is verified first; a stack that has to grow moves
// to the heap and is freed when the loop returns.
void VM_ExecLoop(VMExecContext *context, ScriptValue *result);
CVariableList *VM_AllocLocals();
// Lists of the pool in use: one per run and per script frame alive.
int VM_LocalsInUse();
uint8_t *VM_PopFrame(uint8_t *sp, VMExecContext *context);

// --- verification -------------------------------------------------------------
// Checks a buffer once (the result is cached in it); false with a message when
// the code is malformed.
bool VM_VerifyCode(VMBuffer *code, char *message, int messageSize);

// --- the string table ------------------------------------------------------------
// Index i < archive count: the archive's "STRG" entry i (a record {u32 length,
// text, NUL} in the image; offset 0 is the empty string). Later indices: strings
// added by the code generator, owned by the table. Reset by a new load.
bool VM_StringTable_SetArchive(const uint8_t *image, size_t imageSize, const uint32_t *offsets, int count);
int VM_StringTable_Add(const char *text);
int VM_StringTable_Count();
// False for an index outside the table; *text null for the empty string.
bool VM_StringTable_Get(int index, const char **text);
void VM_StringTable_Reset();
// Changes with every reset; read at every script call, so kept in a global.
extern uint32_t g_VMStringTableGeneration;
inline uint32_t VM_StringTable_Generation() { return g_VMStringTableGeneration; }

// The debugger's evaluation strings of push type 7 (null when none).
extern const char *const *g_DebugEvalStrings;
extern int g_DebugEvalStringCount;

// --- calls for the compiled game ---------------------------------------------------
ScriptValue &CallBuiltinByIndex(CInstance *self, CInstance *other, ScriptValue &result, int count, int index,
                                ScriptValue **arguments);
ScriptValue &VM_CallExtension(CInstance *self, CInstance *other, ScriptValue &result, int count, int index,
                              ScriptValue **arguments);
ScriptValue &CallScriptByIndex(CInstance *self, CInstance *other, ScriptValue &result, int count, int scriptIndex,
                               ScriptValue **arguments);
char *ConcatStrings(const char *a, const char *b);
// The two strings of known lengths joined in a new block.
char *JoinTexts(const char *a, size_t la, const char *b, size_t lb);

// What script calls need of the script table, through its look-up
// (g_CodeCallableHooks.lookup): whether the script exists, its name, its code
// unit (null in the compiled build) and its compiled entry (null outside it).
struct VMScriptInfo {
  const char *name;
  CCode *code;
  const CompiledCodeEntry *compiledEntry;
};
// Script calls keep the look-up's answers (per hook) until this changes.
// Whatever changes what the installed look-up answers for an index (a script
// added, replaced, removed, the table cleared or loaded, a script's unit
// compiled anew) calls VM_ScriptTableChanged before the next call runs. A
// unit's buffer is read at every call, so a unit given a new buffer needs no
// notice; every run also starts with none cached.
extern uint64_t g_VMScriptTableGeneration;
inline void VM_ScriptTableChanged() { ++g_VMScriptTableGeneration; }

// --- with blocks for the compiled game ------------------------------------------------
struct WithIterator {
  CInstance *savedSelf;
  CInstance *savedOther;
  CInstance **array;
  CInstance **cursor;
};
int WithIterator_Begin(WithIterator *it, CInstance **self, CInstance **other, int designator);
bool WithIterator_Next(WithIterator *it, CInstance **self);
void WithIterator_End(WithIterator *it, CInstance **self, CInstance **other);
void WithSet_Create();
void WithSet_Clear();
void WithSet_Add(CInstance *instance);
bool WithSet_Seen(CInstance *instance);
int WithSet_Count();
CInstance **WithSet_CopyTo(CInstance **array, CInstance **self);
void WithSet_Free();

// --- errors ----------------------------------------------------------------------------
// A fatal run-time error of the running bytecode. Silent mode stops the run
// and only sets CompileErrorPending; a launched game requests the game end
// and the run stops; otherwise the process ends with exit code -1.
void VMErrorF(VMExecContext *context, const char *format, ...) __attribute__((format(printf, 2, 3)));

// --- line tables ---------------------------------------------------------------------------
struct VMLineEntry {
  uint32_t codeOffset;
  uint32_t sourcePosition;
};
const VMLineEntry *VM_FindLineEntry(const VMBuffer *table, int codeOffset);
int MapLineDirective(const VMLineEntry *entry, const char *source, char **fileName);
const char *GetSourceLineText(const VMLineEntry *entry, const char *source);

// --- breakpoints and the debugger's step request ----------------------------------------------
constexpr int VM_BREAKPOINT_SLOTS = 256;
void VM_ClearBreakpoints();
void VM_AddBreakpoint(uint8_t *address);
void VM_RemoveBreakpoint(uint8_t *address);
void VM_ArmBreakpoints();
void VM_RestoreBreakpoints();
// Whether trap words are written into code now.
extern bool g_VMBreakpointsArmed;
struct VMStepRequest {
  int mode; // -1 none, 0 into, 1 over, 2 out
  int line;
  const char *source;
  int depth;
  bool breakRequested;
};
extern VMStepRequest g_VMStep;
extern bool g_DebuggerActive;

// --- listing ---------------------------------------------------------------------------------
int VM_ListInstruction(const uint8_t *code, int offset, tagIConsole *console);
void VM_ListCode(const VMBuffer *code, tagIConsole *console);
