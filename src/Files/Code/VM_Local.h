// Internals shared by the machine's source files: stack item access, the
// handlers reached through the dispatch table, and the with record.
#pragma once

#include "Files/Code/Code_Target.h"
#include "Files/Code/VM_Exec.h"

#include <cmath>
#include <cstring>

// The comparison of a handler slot (slt to sgt) on the difference left -
// right, within the epsilon.
static_assert(VMSLOT_SLE == VMSLOT_SLT + EPS_LESS_EQUAL && VMSLOT_SEQ == VMSLOT_SLT + EPS_EQUAL &&
                  VMSLOT_SNE == VMSLOT_SLT + EPS_NOT_EQUAL && VMSLOT_SGE == VMSLOT_SLT + EPS_GREATER_EQUAL &&
                  VMSLOT_SGT == VMSLOT_SLT + EPS_GREATER,
              "the comparison opcodes stand in the order of the epsilon tests");
inline int32_t CompareResult(int slot, double diff) {
  return EpsilonCompare(static_cast<EpsilonTest>(slot - VMSLOT_SLT), diff);
}

constexpr const char *VM_MODULE = "Files/Code/VM_Exec";

// Stack items are packed at 4-byte steps, so they are read and written
// through memcpy (a plain move on this machine).
template <typename T> inline T Load(const uint8_t *p) {
  T value;
  memcpy(&value, p, sizeof value);
  return value;
}
template <typename T> inline void Store(uint8_t *p, const T &value) { memcpy(p, &value, sizeof value); }

// A real item (16 bytes) written in one store, not the two of its halves: a
// value pushed for a script call is read back whole at once by the call,
// which takes it straight from one store but would wait for two to reach
// the cache.
inline void StoreRealItem(uint8_t *p, double d) {
  static_assert(KIND_REAL == 0, "a real's kind word and flags are zero bits");
  typedef double RealPair __attribute__((vector_size(16)));
  const RealPair pair = {d, 0.0};
  memcpy(p, &pair, sizeof pair);
}

// Any item in one store, the same way: its value bits, flags 0 and its kind
// word, as a plain read of a variable leaves them.
inline void StoreItemWhole(uint8_t *p, int64_t bits, uint32_t kind) {
  typedef int64_t BitsPair __attribute__((vector_size(16)));
  const BitsPair pair = {bits, static_cast<int64_t>(static_cast<uint64_t>(kind) << 32)};
  memcpy(p, &pair, sizeof pair);
}

// x86 truncation: NaN and out-of-range values give the "indefinite" integer.
inline int64_t Trunc64(double d) {
  if (std::isnan(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}
inline int32_t Trunc32(double d) {
  if (std::isnan(d) || d >= 2147483648.0 || d < -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

// fmod of two reals. Whole numbers below 2^53 (the usual loop counters and
// divisors) take the integer remainder, which is exact and so equals fmod;
// the result keeps the left operand's sign, as fmod's does (-0 included).
// Everything else (fractions, NaN, infinities, huge values) goes to fmod.
inline double RealMod(double a, double b) {
  constexpr double kExact = 9007199254740992.0; // 2^53
  if (std::fabs(a) < kExact && std::fabs(b) < kExact) {
    const int64_t ia = static_cast<int64_t>(a), ib = static_cast<int64_t>(b);
    if (static_cast<double>(ia) == a && static_cast<double>(ib) == b && ib != 0)
      return std::copysign(static_cast<double>(ia % ib), a);
  }
  return std::fmod(a, b);
}

// Wrapping integer arithmetic (no signed overflow).
inline int32_t Add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t Sub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t Mul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
inline int32_t Div32(int32_t a, int32_t b) { return b == -1 ? int32_t(0u - uint32_t(a)) : a / b; }
inline int32_t Rem32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }
inline int64_t Add64(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
inline int64_t Sub64(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
inline int64_t Mul64(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }
inline int64_t Div64(int64_t a, int64_t b) { return b == -1 ? int64_t(0ull - uint64_t(a)) : a / b; }
inline int64_t Rem64(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }
inline int32_t Shl32(int32_t a, int64_t n) { return int32_t(uint32_t(a) << (n & 31)); }
inline int32_t Shr32(int32_t a, int64_t n) { return a >> (n & 31); }
inline int64_t Shl64(int64_t a, int64_t n) { return int64_t(uint64_t(a) << (n & 63)); }
inline int64_t Shr64(int64_t a, int64_t n) { return a >> (n & 63); }

// The state of one with block on the value stack.
struct VMWithRecord {
  CInstance *savedSelf;
  CInstance *savedOther;
  CInstance **array; // three or more instances: [null, i1 .. i(n-1)], walked from the end
  CInstance **cursor;
  CInstance *next;       // two instances: the second
  int64_t outerDistance; // the enclosing record, as a distance from the stack top; 0 for none
};
static_assert(sizeof(VMWithRecord) == 48, "with record size is fixed");

#define VM_HANDLER_DECL(byte, name, mnemonic, handler) \
  uint8_t *handler(uint32_t word, uint8_t *sp, const uint8_t *operand, VMExecContext *context);
VM_OPCODE_TABLE(VM_HANDLER_DECL)
#undef VM_HANDLER_DECL
uint8_t *DoBreak(uint32_t word, uint8_t *sp, const uint8_t *operand, VMExecContext *context);

extern const VMHandler *const g_VMDispatch;

// The 32-bit original's stack size of a type (the unit of the swap form).
int VM_TypeSize32(int type);
// A copy of a string in a block of the memory manager (null stays null).
char *VM_DupText(const char *text);
// Pops an item of the type and gives it as a whole value (numbers become
// reals, strings become string values; types without an item give real 0).
uint8_t *VM_PopAsValue(int type, uint8_t *sp, ScriptValue *value);
// The debugger's single-step check; returns the word to execute.
uint32_t VM_StepCheck(VMExecContext *context, uint32_t word);
// Ends the run after the current handler.
void VM_Stop(VMExecContext *context);
// Result type of a binary operator slot for static operand types, or -1 when
// the pair is not defined (left = type 2, right = type 1).
int VM_BinaryResultType(int slot, int left, int right);
// Whether a comparison of the two static types is defined.
bool VM_ComparisonDefined(int left, int right);
// The instruction word at a code address, seeing through an armed
// breakpoint (the verifier must not read a trap for the word it hides).
uint32_t VM_SavedWord(const uint8_t *address, uint32_t word);
// Gives the error report the position and call stack of the running machine.
void VM_InstallErrorHooks();
