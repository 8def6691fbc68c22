// The operator handlers of the bytecode machine: binary arithmetic and
// bitwise operations, negation and complement, the six comparisons and the
// type conversion; plus the type tables derived from VM_Opcodes.h.
#include "Files/Code/Code_Error.h"
#include "Files/Code/VM_Local.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// --- type tables -----------------------------------------------------------------
namespace {
// All 16 entries are first set to an empty suffix and size 0, then the ones named in VM_TYPE_TABLE
// are written over them. A code outside the table therefore reads as a type without size instead
// of as garbage.
struct TypeTable {
  VMTypeInfo info[16];
  constexpr TypeTable() : info() {
    for (VMTypeInfo &entry : info) entry = VMTypeInfo{"", VMITEM_NONE, 0};
#define VM_TYPE_ENTRY(code, name, suffix, item, operand) info[code] = VMTypeInfo{suffix, item, operand};
    VM_TYPE_TABLE(VM_TYPE_ENTRY)
#undef VM_TYPE_ENTRY
  }
};
constexpr TypeTable s_types;

// A string item takes the size of a host pointer, so this differs between 32-bit and 64-bit
// builds.
constexpr int ItemSize(VMItemClass item) {
  return item == VMITEM_W4   ? 4
         : item == VMITEM_W8 ? 8
         : item == VMITEM_S  ? static_cast<int>(sizeof(char *))
         : item == VMITEM_V  ? 16
                             : 0;
}

struct OpcodeName {
  uint8_t byte;
  const char *mnemonic;
};
constexpr OpcodeName s_opcodeNames[] = {
#define VM_NAME_ENTRY(byte, name, mnemonic, handler) {byte, mnemonic},
    VM_OPCODE_TABLE(VM_NAME_ENTRY)
#undef VM_NAME_ENTRY
};
} // namespace

// The mask keeps the index within the 16 entries, here and in the three lookups below.
const VMTypeInfo &VM_TypeInfo(int type) { return s_types.info[type & 0xF]; }
int VM_TypeSize(int type) { return ItemSize(s_types.info[type & 0xF].item); }
int VMTypeOperandSize(int type) { return s_types.info[type & 0xF].operandSize; }
const char *VM_TypeSuffix(int type) { return s_types.info[type & 0xF].suffix; }
// Counts a string as 4 bytes whatever the host's pointer size is, unlike VM_TypeSize. Use the
// latter to move along the real stack.
int VM_TypeSize32(int type) {
  switch (type) {
  case VMT_D:
  case VMT_L: return 8;
  case VMT_F:
  case VMT_I:
  case VMT_B:
  case VMT_S: return 4;
  case VMT_V: return 16;
  default: return 0;
  }
}

const char *VM_OpcodeName(uint8_t opcode) {
  for (const OpcodeName &entry : s_opcodeNames)
    if (entry.byte == opcode) return entry.mnemonic;
  return "unknown";
}

// The copy belongs to the caller and is freed with MemoryManager_Free. Null stays null and does
// not become an empty string.
char *VM_DupText(const char *text) {
  if (text == nullptr) return nullptr;
  size_t length = strlen(text);
  char *copy = static_cast<char *>(MemoryManager_Alloc(length + 1, VM_MODULE, __LINE__, 0));
  memcpy(copy, text, length + 1);
  return copy;
}

namespace {

char *NewText(const char *format, ...) __attribute__((format(printf, 1, 2)));
char *NewText(const char *format, ...) {
  // Enough for the number formats used below: the longest 64-bit integer takes 20 characters with
  // its sign. Longer output would be cut by vsnprintf.
  char buffer[64];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return VM_DupText(buffer);
}

// Applies to real divisors in division and modulo only; VMSLOT_REM has its own limit of 1.0.
constexpr double kDivideEpsilon = 1e-10;

// One popped operand, by its effective type.
struct Operand {
  int type;
  union {
    double d;
    float f;
    int32_t i;
    int64_t l;
    char *s;
  };
  bool ownsText; // a string to free once used
};

// Popping moves sp upwards, as the stack grows towards lower addresses. A popped string passes
// from the stack to the operand, which must then be released or handed on.
uint8_t *PopRaw(int type, uint8_t *sp, Operand *out) {
  out->type = type;
  out->ownsText = false;
  // Clears the whole union, so a 4-byte operand leaves no stray bytes in the upper half.
  out->l = 0;
  switch (type) {
  case VMT_D: out->d = Load<double>(sp); return sp + 8;
  case VMT_L: out->l = Load<int64_t>(sp); return sp + 8;
  case VMT_F: out->f = Load<float>(sp); return sp + 4;
  case VMT_I:
  case VMT_B: out->i = Load<int32_t>(sp); return sp + 4;
  case VMT_S:
    out->s = Load<char *>(sp);
    out->ownsText = true;
    return sp + sizeof(char *);
  default: return sp;
  }
}

enum class Use { Arithmetic, Comparison, Conversion };
constexpr int TYPE_UNDEFINED = 100; // effective type of an undefined value in comparisons
constexpr int TYPE_ERROR = -1;

// Pops an operand of the instruction type; a whole value is replaced by the
// type its kind stands for. On an error the message is raised and the type
// is TYPE_ERROR.
uint8_t *PopOperand(int type, uint8_t *sp, Operand *out, Use use, bool textAllowed, const char *stringError,
                    const char *malformed, VMExecContext *ctx) {
  if (type != VMT_V) return PopRaw(type, sp, out);
  ScriptValue value = Load<ScriptValue>(sp);
  // Moved before the kind is looked at, so a refused value is off the stack as well.
  sp += 16;
  out->ownsText = false;
  out->l = 0;
  switch (KindOf(value)) {
  case KIND_REAL:
    out->type = VMT_D;
    out->d = value.real;
    break;
  case KIND_INT64:
    out->type = VMT_L;
    out->l = value.v64;
    break;
  case KIND_INT32:
    out->type = VMT_I;
    out->i = value.v32;
    break;
  case KIND_STRING:
    out->type = VMT_S;
    out->s = value.str;
    out->ownsText = true;
    // The text is freed here and ownsText cleared, so a later Release by the caller does not free
    // it a second time.
    if (use == Use::Arithmetic && !textAllowed) {
      MemoryManager_Free(out->s);
      out->ownsText = false;
      out->type = TYPE_ERROR;
      VMErrorF(ctx, "%s", stringError);
    }
    break;
  case KIND_ARRAY:
    FreeValue(value);
    out->type = TYPE_ERROR;
    VMErrorF(ctx, "illegal array use");
    break;
  case KIND_UNDEFINED:
    if (use == Use::Comparison) {
      out->type = TYPE_UNDEFINED;
      out->i = value.v32;
    } else if (use == Use::Conversion) {
      // An undefined value converts like a boolean: its 32-bit part decides, zero being false.
      out->type = VMT_B;
      out->i = value.v32;
    } else {
      out->type = TYPE_ERROR;
      VMErrorF(ctx, "undefined value");
    }
    break;
  case KIND_PTR:
    if (use == Use::Comparison) {
      out->type = VMT_I;
      out->i = static_cast<int32_t>(reinterpret_cast<uintptr_t>(value.ptr));
    } else {
      out->type = TYPE_ERROR;
      VMErrorF(ctx, "illegal pointer use");
    }
    break;
  default:
    out->type = TYPE_ERROR;
    VMErrorF(ctx, "%s", malformed);
    break;
  }
  return sp;
}

// May be called twice on the same operand, since the first call gives up the text.
void Release(Operand &operand) {
  if (operand.ownsText) MemoryManager_Free(operand.s);
  operand.ownsText = false;
}

double AsReal(const Operand &o) {
  switch (o.type) {
  case VMT_D: return o.d;
  case VMT_L: return static_cast<double>(o.l);
  case VMT_F: return o.f;
  default: return o.i;
  }
}
// Has no case for VMT_F. Compute calls it only for pairs that passed VM_BinaryResultType, which
// lets no float through.
int64_t AsInt64(const Operand &o) {
  switch (o.type) {
  case VMT_D: return Trunc64(o.d);
  case VMT_L: return o.l;
  default: return o.i;
  }
}

// The result of an operator, pushed by its type (or as a whole value).
struct Result {
  int type;
  union {
    double d;
    int32_t i;
    int64_t l;
    char *s;
  };
};

// Writes the result below sp and returns the new top. A string result gives its text to the stack.
// As a whole value a boolean becomes a 32-bit integer, because the value kinds used here have no
// boolean.
uint8_t *PushResult(const Result &r, bool asValue, uint8_t *sp) {
  if (asValue) {
    ScriptValue value;
    switch (r.type) {
    case VMT_D: value = MakeReal(r.d); break;
    case VMT_L: value = MakeInt64(r.l); break;
    case VMT_S: value = MakeStringOwned(r.s); break;
    case VMT_B:
    case VMT_I:
    default: value = MakeInt32(r.i); break;
    }
    sp -= 16;
    Store(sp, value);
    return sp;
  }
  switch (r.type) {
  case VMT_D:
    sp -= 8;
    Store(sp, r.d);
    return sp;
  case VMT_L:
    sp -= 8;
    Store(sp, r.l);
    return sp;
  case VMT_S:
    sp -= sizeof(char *);
    Store(sp, r.s);
    return sp;
  default:
    sp -= 4;
    Store(sp, r.i);
    return sp;
  }
}

// Booleans and floats are left out, so a boolean plus an integer ends in an execution error.
// Comparisons use a wider test of their own.
bool IsNumber(int t) { return t == VMT_D || t == VMT_I || t == VMT_L; }

struct OperatorNames {
  const char *stringError;
  const char *executionError;
  const char *divideByZero;
  const char *malformed;
};

// A null stringError belongs to the two operators that accept text, and a null divideByZero to
// those that never divide. Giving text or division to another operator means filling in its
// message here first.
OperatorNames NamesOf(int slot) {
  switch (slot) {
  case VMSLOT_ADD: return {nullptr, "DoAdd :: Execution Error", nullptr, "Malformed variable"};
  case VMSLOT_SUB:
    return {"DoSub :: Execution Engine - Cannot operate on string type", "DoSub:: Execution Error", nullptr,
            "Malformed variable"};
  case VMSLOT_MUL: return {nullptr, "DoMul :: Execution Error", nullptr, "Variable is malformed"};
  case VMSLOT_DIV:
    return {"DoDiv :: Execution Engine - Cannot operate on string type", "DoDiv :: Execution Error",
            "DoDiv :: Divide by zero", "Malformed variable"};
  case VMSLOT_REM:
    return {"DoRem :: Execution Engine - Cannot operate on string type", "DoRem :: Execution Error",
            "DoRem :: Divide by zero", "Malformed variable"};
  case VMSLOT_MOD:
    return {"DoMod :: Execution Engine - Cannot operate on string type", "DoMod :: Execution Error",
            "DoMod :: Divide by zero", "Malformed variable"};
  case VMSLOT_AND:
    return {"DoAnd :: Execution Engine - Cannot operate on string type", "DoAnd :: Execution Error", nullptr,
            "Malformed variable"};
  case VMSLOT_OR:
    return {"DoOr :: Execution Engine - Cannot operate on string type", "DoOr :: Execution Error", nullptr,
            "Malformed variable"};
  case VMSLOT_XOR:
    return {"DoXor :: Execution Engine - Cannot operate on string type", "DoXor :: Execution Error", nullptr,
            "Malformed variable"};
  case VMSLOT_SHL:
    return {"DoShl :: Execution Engine - Cannot operate on string type", "DoShl :: Execution Error", nullptr,
            "Malformed variable"};
  default:
    return {"DoShr :: Execution Engine - Cannot operate on string type", "DoShr :: Execution Error", nullptr,
            "Malformed variable"};
  }
}

// Computes a binary operator on effective types; false when the pair is not
// defined or a divisor is zero (the error is raised here).
bool Compute(int slot, Operand &left, Operand &right, Result *r, const OperatorNames &names, VMExecContext *ctx) {
  // This table decides first, so the branches below may rely on the pair being valid. A string
  // plus a number, for example, stops here with the operator's execution error.
  int type = VM_BinaryResultType(slot, left.type, right.type);
  if (type < 0) {
    VMErrorF(ctx, "%s", names.executionError);
    return false;
  }
  r->type = type;
  if (type == VMT_S) {
    if (slot == VMSLOT_ADD) {
      // A null text counts as an empty one.
      const size_t la = left.s ? strlen(left.s) : 0, lb = right.s ? strlen(right.s) : 0;
      if (!TextLengthFits(static_cast<int64_t>(la + lb))) {
        char message[256];
        TextTooLongMessage(message, sizeof message, "+", static_cast<int64_t>(la + lb));
        VMErrorF(ctx, "%s", message);
        return false;
      }
      r->s = JoinTexts(left.s ? left.s : "", la, right.s ? right.s : "", lb);
      return true;
    }
    // Repetition: the number on the left, the string on the right.
    int32_t n = left.type == VMT_D ? Trunc32(left.d) : left.i;
    size_t length = right.s ? strlen(right.s) : 0;
    // A count of zero or less is not an error: -2 * "ab" gives an empty string.
    if (n <= 0 || length == 0) {
      r->s = VM_DupText("");
      return true;
    }
    // Multiplied in 64 bits, since the product can pass the 32-bit range: 100000 copies of a
    // 50000-character text come to 5000000000.
    if (!TextLengthFits(static_cast<int64_t>(n) * static_cast<int64_t>(length))) {
      char message[256];
      TextTooLongMessage(message, sizeof message, "*", static_cast<int64_t>(n) * static_cast<int64_t>(length));
      VMErrorF(ctx, "%s", message);
      return false;
    }
    // For 3 * "ab" this takes 7 bytes: copies go to offsets 0, 2 and 4 and the closing zero to 6.
    char *text = static_cast<char *>(MemoryManager_Alloc(size_t(n) * length + 1, VM_MODULE, __LINE__, 0));
    for (int32_t k = 0; k < n; ++k) memcpy(text + size_t(k) * length, right.s, length);
    text[size_t(n) * length] = 0;
    r->s = text;
    return true;
  }
  // Only two VMT_B operands get here, and only with and, or and xor; VM_BinaryResultType gives
  // VMT_B for nothing else.
  if (type == VMT_B) { // logical and, or, xor of booleans
    bool a = left.i != 0, b = right.i != 0;
    if (slot == VMSLOT_AND)
      r->i = (left.i == 1 && right.i == 1) ? 1 : 0;
    else if (slot == VMSLOT_OR)
      r->i = (left.i == 1 || right.i == 1) ? 1 : 0;
    else
      r->i = (a != b) ? 1 : 0;
    return true;
  }
  bool anyReal = left.type == VMT_D || right.type == VMT_D;
  if (anyReal) {
    double a = AsReal(left), b = AsReal(right);
    switch (slot) {
    case VMSLOT_ADD: r->d = a + b; return true;
    case VMSLOT_SUB: r->d = a - b; return true;
    case VMSLOT_MUL: r->d = a * b; return true;
    case VMSLOT_DIV:
    case VMSLOT_MOD: {
      // A real divisor counts as zero when it is closer to zero than the epsilon, so 1e-11 is
      // refused and 1e-9 is not. An integer divisor is compared exactly.
      bool zero = right.type == VMT_D ? std::fabs(right.d) < kDivideEpsilon : AsInt64(right) == 0;
      if (zero) {
        VMErrorF(ctx, "%s", names.divideByZero);
        return false;
      }
      r->d = slot == VMSLOT_DIV ? a / b : RealMod(a, b);
      return true;
    }
    // VMSLOT_REM yields the whole quotient and VMSLOT_MOD the remainder, whatever the names
    // suggest.
    case VMSLOT_REM: {
      // (.i, .d) divides as 32 bits, every other pair in 64 bits.
      if (left.type == VMT_I) {
        int32_t divisor = Trunc32(right.d);
        // Any real divisor between -1 and 1 is refused, as its whole part is zero: 7 by 0.5 is a
        // divide by zero here, though VMSLOT_DIV gives 14.
        if (std::fabs(right.d) < 1.0 || divisor == 0) {
          VMErrorF(ctx, "%s", names.divideByZero);
          return false;
        }
        r->d = Div32(left.i, divisor);
        return true;
      }
      int64_t divisor = AsInt64(right);
      // The test against 1.0 is for real divisors only; a 64-bit integer is zero or it is not.
      if ((right.type == VMT_D && std::fabs(right.d) < 1.0) || divisor == 0) {
        VMErrorF(ctx, "%s", names.divideByZero);
        return false;
      }
      r->d = static_cast<double>(Div64(AsInt64(left), divisor));
      return true;
    }
    // The bits are combined as 64-bit integers and the outcome goes back to a double: 6.0 and 3.0
    // give 2.0. Results beyond 2 to the power 53 may lose their lowest bits on the way back.
    case VMSLOT_AND: r->d = static_cast<double>(AsInt64(left) & AsInt64(right)); return true;
    case VMSLOT_OR: r->d = static_cast<double>(AsInt64(left) | AsInt64(right)); return true;
    case VMSLOT_XOR: r->d = static_cast<double>(AsInt64(left) ^ AsInt64(right)); return true;
    case VMSLOT_SHL:
      // The left operand sets the width: a 32-bit integer is shifted in 32 bits even though the
      // result is stored as a real.
      r->d = left.type == VMT_I ? Shl32(left.i, AsInt64(right))
                                : static_cast<double>(Shl64(AsInt64(left), AsInt64(right)));
      return true;
    default:
      r->d = left.type == VMT_I ? Shr32(left.i, AsInt64(right))
                                : static_cast<double>(Shr64(AsInt64(left), AsInt64(right)));
      return true;
    }
  }
  if (type == VMT_I) {
    int32_t a = left.i, b = right.i;
    switch (slot) {
    case VMSLOT_ADD: r->i = Add32(a, b); return true;
    case VMSLOT_SUB: r->i = Sub32(a, b); return true;
    case VMSLOT_MUL: r->i = Mul32(a, b); return true;
    case VMSLOT_DIV:
    case VMSLOT_REM:
    case VMSLOT_MOD:
      // Checked for all three, because an integer division by zero is undefined in C++. With 7 and
      // 2, VMSLOT_DIV and VMSLOT_REM both give 3 and VMSLOT_MOD gives 1.
      if (b == 0) {
        VMErrorF(ctx, "%s", names.divideByZero);
        return false;
      }
      r->i = slot == VMSLOT_MOD ? Rem32(a, b) : Div32(a, b);
      return true;
    case VMSLOT_AND: r->i = a & b; return true;
    case VMSLOT_OR: r->i = a | b; return true;
    case VMSLOT_XOR: r->i = a ^ b; return true;
    case VMSLOT_SHL: r->i = Shl32(a, b); return true;
    default: r->i = Shr32(a, b); return true;
    }
  }
  // What is left is a pair with at least one 64-bit integer, the other being 32 or 64 bits wide,
  // so both are widened first.
  int64_t a = AsInt64(left), b = AsInt64(right);
  switch (slot) {
  case VMSLOT_ADD: r->l = Add64(a, b); return true;
  case VMSLOT_SUB: r->l = Sub64(a, b); return true;
  case VMSLOT_MUL: r->l = Mul64(a, b); return true;
  case VMSLOT_DIV:
  case VMSLOT_REM:
  case VMSLOT_MOD:
    if (b == 0) {
      VMErrorF(ctx, "%s", names.divideByZero);
      return false;
    }
    r->l = slot == VMSLOT_MOD ? Rem64(a, b) : Div64(a, b);
    return true;
  case VMSLOT_AND: r->l = a & b; return true;
  case VMSLOT_OR: r->l = a | b; return true;
  case VMSLOT_XOR: r->l = a ^ b; return true;
  case VMSLOT_SHL: r->l = Shl64(a, b); return true;
  default: r->l = Shr64(a, b); return true;
  }
}

// The common pairs of + - * without the general path: two 32-bit integers,
// two doubles, or two whole values holding reals.
inline bool FastBinary(int slot, int leftType, int rightType, uint8_t **spIn) {
  uint8_t *sp = *spIn;
  // Division stays on the general path, which checks the divisor.
  if (slot != VMSLOT_ADD && slot != VMSLOT_SUB && slot != VMSLOT_MUL) return false;
  if (leftType == VMT_I && rightType == VMT_I) {
    // The right operand was pushed last and lies on top; the left one is above it in memory. The
    // result overwrites the left slot, and dropping the right one leaves it on top.
    int32_t b = Load<int32_t>(sp), a = Load<int32_t>(sp + 4);
    Store<int32_t>(sp + 4, slot == VMSLOT_ADD ? Add32(a, b) : slot == VMSLOT_SUB ? Sub32(a, b) : Mul32(a, b));
    *spIn = sp + 4;
    return true;
  }
  if (leftType == VMT_D && rightType == VMT_D) {
    double b = Load<double>(sp), a = Load<double>(sp + 8);
    Store<double>(sp + 8, slot == VMSLOT_ADD ? a + b : slot == VMSLOT_SUB ? a - b : a * b);
    *spIn = sp + 8;
    return true;
  }
  if (leftType == VMT_V && rightType == VMT_V) {
    ScriptValue b = Load<ScriptValue>(sp), a = Load<ScriptValue>(sp + 16);
    // Nothing has been popped or freed yet, so the general path can start again from the same
    // stack.
    if (KindOf(a) != KIND_REAL || KindOf(b) != KIND_REAL) return false;
    double d = slot == VMSLOT_ADD ? a.real + b.real : slot == VMSLOT_SUB ? a.real - b.real : a.real * b.real;
    Store(sp + 16, MakeReal(d));
    *spIn = sp + 16;
    return true;
  }
  return false;
}

uint8_t *Binary(int slot, uint32_t word, uint8_t *sp, VMExecContext *ctx) {
  // The first type in the word belongs to the top of the stack, which is the right operand.
  int rightType = VM_Type1(word), leftType = VM_Type2(word);
  if (FastBinary(slot, leftType, rightType, &sp)) return sp;
  OperatorNames names = NamesOf(slot);
  bool textAllowed = slot == VMSLOT_ADD || slot == VMSLOT_MUL;
  Operand right, left;
  sp = PopOperand(rightType, sp, &right, Use::Arithmetic, textAllowed, names.stringError, names.malformed, ctx);
  // The left operand is popped even when the right one failed. That keeps the stack position
  // independent of which side was at fault and lets the left text be released.
  sp = PopOperand(leftType, sp, &left, Use::Arithmetic, textAllowed, names.stringError, names.malformed, ctx);
  if (right.type == TYPE_ERROR || left.type == TYPE_ERROR) {
    Release(left);
    Release(right);
    return sp;
  }
  // PopOperand refuses only strings held in whole values. One typed as VMT_S comes through PopRaw
  // unchecked and is refused here.
  if (!textAllowed && (left.type == VMT_S || right.type == VMT_S)) {
    Release(left);
    Release(right);
    VMErrorF(ctx, "%s", names.stringError);
    return sp;
  }
  Result r;
  bool ok = Compute(slot, left, right, &r, names, ctx);
  // The texts are freed only after Compute, which still reads them while it builds the result.
  Release(left);
  Release(right);
  // After an error both operands are gone and no result is pushed.
  if (!ok) return sp;
  // One whole-value operand is enough to make the result a whole value.
  return PushResult(r, leftType == VMT_V || rightType == VMT_V, sp);
}

} // namespace

// A real on either side gives a real, two 32-bit integers stay 32-bit, and other number pairs
// become 64-bit. Text may be repeated only with the number on the left, and that number must be a
// real or a 32-bit integer; a 64-bit count returns -1. Callers take any negative result as
// undefined.
int VM_BinaryResultType(int slot, int left, int right) {
  if (IsNumber(left) && IsNumber(right)) {
    if (left == VMT_D || right == VMT_D) return VMT_D;
    if (left == VMT_I && right == VMT_I) return VMT_I;
    return VMT_L;
  }
  if (slot == VMSLOT_ADD && left == VMT_S && right == VMT_S) return VMT_S;
  if (slot == VMSLOT_MUL && (left == VMT_D || left == VMT_I) && right == VMT_S) return VMT_S;
  if ((slot == VMSLOT_AND || slot == VMSLOT_OR || slot == VMSLOT_XOR) && left == VMT_B && right == VMT_B)
    return VMT_B;
  return -1;
}

// Each handler hands Binary a fixed slot; the instruction word then serves only for the operand
// types.
uint8_t *DoAdd(uint32_t w, uint8_t *sp, const uint8_t *, VMExecContext *c) { return Binary(VMSLOT_ADD, w, sp, c); }
uint8_t *DoSub(uint32_t w, uint8_t *sp, const uint8_t *, VMExecContext *c) { return Binary(VMSLOT_SUB, w, sp, c); }
uint8_t *DoMul(uint32_t w, uint8_t *sp, const uint8_t *, VMExecContext *c) { return Binary(VMSLOT_MUL, w, sp, c); }
uint8_t *DoDiv(uint32_t w, uint8_t *sp, const uint8_t *, VMExecContext *c) { return Binary(VMSLOT_DIV, w, sp, c); }
uint8_t *DoRem(uint32_t w, uint8_t *sp, const uint8_t *, VMExecContext *c) { return Binary(VMSLOT_REM, w, sp, c); }
uint8_t *DoMod(uint32_t w, uint8_t *sp, const uint8_t *, VMExecContext *c) { return Binary(VMSLOT_MOD, w, sp, c); }
uint8_t *DoAnd(uint32_t w, uint8_t *sp, const uint8_t *, VMExecContext *c) { return Binary(VMSLOT_AND, w, sp, c); }
uint8_t *DoOr(uint32_t w, uint8_t *sp, const uint8_t *, VMExecContext *c) { return Binary(VMSLOT_OR, w, sp, c); }
uint8_t *DoXor(uint32_t w, uint8_t *sp, const uint8_t *, VMExecContext *c) { return Binary(VMSLOT_XOR, w, sp, c); }
uint8_t *DoShl(uint32_t w, uint8_t *sp, const uint8_t *, VMExecContext *c) { return Binary(VMSLOT_SHL, w, sp, c); }
uint8_t *DoShr(uint32_t w, uint8_t *sp, const uint8_t *, VMExecContext *c) { return Binary(VMSLOT_SHR, w, sp, c); }

// --- negation and complement, in place ---------------------------------------------------
namespace {
// Works on the top slot and never moves sp, as operand and result have the same type and size. A
// whole value keeps its kind too.
uint8_t *Unary(bool negate, uint32_t word, uint8_t *sp, VMExecContext *ctx) {
  const char *stringError = negate ? "DoNeg :: Execution Engine - Cannot operate on string type"
                                   : "DoNot :: Execution Engine - Cannot operate on string type";
  switch (VM_Type1(word)) {
  case VMT_D: {
    double d = Load<double>(sp);
    // The complement of a real goes through a 64-bit integer: 5.0 becomes -6.0.
    Store(sp, negate ? -d : static_cast<double>(~Trunc64(d)));
    return sp;
  }
  case VMT_F: {
    float f = Load<float>(sp);
    Store(sp, negate ? -f : static_cast<float>(~Trunc32(f)));
    return sp;
  }
  case VMT_I: {
    int32_t i = Load<int32_t>(sp);
    // Negation goes through Sub32 because plain -i overflows for the smallest 32-bit integer,
    // which C++ leaves undefined.
    Store(sp, negate ? Sub32(0, i) : ~i);
    return sp;
  }
  case VMT_B: {
    int32_t i = Load<int32_t>(sp);
    // The complement of a boolean is logical, not bitwise: 0 gives 1 and everything else gives 0,
    // where ~1 would be -2.
    Store(sp, negate ? Sub32(0, i) : (i == 0 ? 1 : 0));
    return sp;
  }
  case VMT_L: {
    int64_t l = Load<int64_t>(sp);
    Store(sp, negate ? Sub64(0, l) : ~l);
    return sp;
  }
  // A refused operand is freed as the binary operators free theirs: nothing
  // after the error releases what stays on the stack.
  case VMT_S:
    MemoryManager_Free(Load<char *>(sp));
    // The slot stays on the stack, so the freed pointer in it is replaced by null.
    Store(sp, static_cast<char *>(nullptr));
    VMErrorF(ctx, "%s", stringError);
    return sp;
  case VMT_V: {
    ScriptValue v = Load<ScriptValue>(sp);
    switch (KindOf(v)) {
    case KIND_REAL: v.real = negate ? -v.real : static_cast<double>(~Trunc64(v.real)); break;
    case KIND_INT64: v.v64 = negate ? Sub64(0, v.v64) : ~v.v64; break;
    case KIND_INT32: v.v32 = negate ? Sub32(0, v.v32) : ~v.v32; break;
    case KIND_STRING:
    case KIND_ARRAY: {
      const char *message = KindOf(v) == KIND_STRING ? stringError : "illegal array use";
      FreeValue(v);
      // The slot is written again so that it holds the value as FreeValue left it, not the old
      // copy.
      Store(sp, v);
      VMErrorF(ctx, "%s", message);
      return sp;
    }
    case KIND_UNDEFINED: VMErrorF(ctx, negate ? "undefined value" : "Malformed variable"); return sp;
    case KIND_PTR: VMErrorF(ctx, negate ? "illegal pointer use" : "Malformed variable"); return sp;
    default: VMErrorF(ctx, "Malformed variable"); return sp;
    }
    Store(sp, v);
    return sp;
  }
  default: return sp;
  }
}
} // namespace

uint8_t *DoNeg(uint32_t w, uint8_t *sp, const uint8_t *, VMExecContext *c) { return Unary(true, w, sp, c); }
uint8_t *DoNot(uint32_t w, uint8_t *sp, const uint8_t *, VMExecContext *c) { return Unary(false, w, sp, c); }

// --- comparisons -----------------------------------------------------------------------------
bool VM_ComparisonDefined(int left, int right) {
  // Booleans count as numbers here, unlike in arithmetic. Floats do not, so comparing one ends in
  // the invalid comparison error.
  auto number = [](int t) { return t == VMT_D || t == VMT_I || t == VMT_L || t == VMT_B; };
  if (number(left) && number(right)) return true;
  if (left == VMT_S && (right == VMT_S || right == VMT_B)) return true;
  return right == VMT_S && left == VMT_B;
}

uint8_t *DoSet(uint32_t word, uint8_t *sp, const uint8_t *, VMExecContext *ctx) {
  int slot = VM_Slot(word);
  Operand right, left;
  sp = PopOperand(VM_Type1(word), sp, &right, Use::Comparison, true, nullptr, "Malformed variable", ctx);
  sp = PopOperand(VM_Type2(word), sp, &left, Use::Comparison, true, nullptr, "Malformed variable", ctx);
  // Captures sp by reference, so a call moves the handler's own stack pointer as well as returning
  // it. The result is a 4-byte boolean.
  auto push = [&](bool value) {
    sp -= 4;
    Store<int32_t>(sp, value ? 1 : 0);
    return sp;
  };
  if (left.type == TYPE_ERROR || right.type == TYPE_ERROR) {
    Release(left);
    Release(right);
    // An operand error still pushes a false, so the stack has the same height as after a
    // comparison that worked.
    return push(false);
  }
  double diff = 0.0;
  bool decided = false, value = false;
  int lt = left.type, rt = right.type;
  // An undefined value can equal only another undefined value. Against anything else not-equal is
  // true and the other five comparisons are false, without any difference being taken.
  if (lt == TYPE_UNDEFINED || rt == TYPE_UNDEFINED) {
    if (lt == rt) {
      // Subtracted in 64 bits, as the difference of two 32-bit integers may not fit in 32.
      diff = static_cast<double>(int64_t(left.i) - int64_t(right.i));
    } else {
      decided = true;
      value = slot == VMSLOT_SNE;
    }
    Release(left);
    Release(right);
  } else if (lt == VMT_S && rt == VMT_S) {
    const char *a = left.s, *b = right.s;
    int order;
    // A null text and an empty one compare as equal; strcmp must not be given a null.
    if (a == nullptr && b == nullptr)
      order = 0;
    else if (a == nullptr)
      order = (*b == 0) ? 0 : 1;
    else if (b == nullptr)
      order = (*a == 0) ? 0 : 1;
    else
      order = strcmp(a, b);
    diff = order;
    // When both operands hold the same pointer, only the left one frees it.
    if (left.s == right.s) right.ownsText = false;
    Release(left);
    Release(right);
  } else if ((lt == VMT_S && rt == VMT_B) || (lt == VMT_B && rt == VMT_S)) {
    // Against a boolean a string counts as 1 when its pointer is set, whatever the text says, so
    // an empty but non-null string equals true.
    int32_t a = lt == VMT_S ? (left.s != nullptr) : left.i;
    int32_t b = rt == VMT_S ? (right.s != nullptr) : right.i;
    diff = static_cast<double>(int64_t(a) - int64_t(b));
    Release(left);
    Release(right);
  } else if (VM_ComparisonDefined(lt, rt) && lt != VMT_S && rt != VMT_S) {
    if (lt == VMT_L && rt == VMT_L) {
      // The difference is taken before the change to double. 9007199254740993 and 9007199254740992
      // would round to the same double, but their difference of 1 survives.
      diff = static_cast<double>(Sub64(left.l, right.l));
    } else if ((lt == VMT_I || lt == VMT_B) && (rt == VMT_I || rt == VMT_B)) {
      diff = static_cast<double>(int64_t(left.i) - int64_t(right.i));
    } else if ((lt == VMT_D && rt == VMT_B) || (lt == VMT_B && rt == VMT_D)) {
      // A real against a boolean keeps only the whole part of the difference: 1.5 compared with
      // true leaves 0.5, which becomes 0, so they are equal.
      diff = Trunc32(AsReal(left) - AsReal(right));
    } else {
      diff = AsReal(left) - AsReal(right);
    }
  } else {
    Release(left);
    Release(right);
    // The push has already moved sp when it is returned below.
    push(false);
    VMErrorF(ctx, "DoSet :: Invalid comparison type");
    return sp;
  }
  if (!decided) value = CompareResult(slot, diff) != 0;
  return push(value);
}

// --- conversion --------------------------------------------------------------------------------
uint8_t *VM_PopAsValue(int type, uint8_t *sp, ScriptValue *value) {
  switch (type) {
  case VMT_V: *value = Load<ScriptValue>(sp); return sp + 16;
  case VMT_D: *value = MakeReal(Load<double>(sp)); return sp + 8;
  case VMT_L: *value = MakeReal(static_cast<double>(Load<int64_t>(sp))); return sp + 8;
  case VMT_F: *value = MakeReal(Load<float>(sp)); return sp + 4;
  case VMT_I: *value = MakeReal(Load<int32_t>(sp)); return sp + 4;
  case VMT_B: *value = MakeReal(Load<int32_t>(sp) != 0 ? 1.0 : 0.0); return sp + 4;
  case VMT_S: *value = MakeStringOwned(Load<char *>(sp)); return sp + sizeof(char *);
  default: *value = MakeReal(0.0); return sp;
  }
}

uint8_t *DoConv(uint32_t word, uint8_t *sp, const uint8_t *, VMExecContext *ctx) {
  int from = VM_Type1(word), to = VM_Type2(word);
  // Codes above VMT_S are refused before anything is popped.
  if (from > VMT_S || to > VMT_S) {
    VMErrorF(ctx, "DoConv :: Execution Error");
    return sp;
  }
  // A whole value is normalised in its slot: integers and undefined values become reals, strings
  // stay. Arrays, pointers and unknown kinds fall through to PopOperand, which raises their error.
  if (from == VMT_V && to == VMT_V) {
    ScriptValue v = Load<ScriptValue>(sp);
    switch (KindOf(v)) {
    case KIND_REAL:
    case KIND_STRING: return sp; // already what a conversion gives
    case KIND_INT32: Store(sp, MakeReal(v.v32)); return sp;
    case KIND_INT64: Store(sp, MakeReal(static_cast<double>(v.v64))); return sp;
    case KIND_UNDEFINED: Store(sp, MakeReal(v.v32 != 0 ? 1.0 : 0.0)); return sp;
    default: break; // errors below
    }
  }
  Operand in;
  sp = PopOperand(from, sp, &in, Use::Conversion, true, nullptr, "Malformed variable", ctx);
  // The operand is off the stack by now and nothing is pushed in its place.
  if (in.type == TYPE_ERROR) return sp;
  int source = in.type;
  Result r;
  // Converting to a whole value keeps a string as it is and turns everything else into a real.
  r.type = to == VMT_V ? (source == VMT_S ? VMT_S : VMT_D) : to;
  bool asValue = to == VMT_V;
  if (source == VMT_S) {
    const char *text = in.s ? in.s : "";
    switch (r.type) {
    // Text that does not start with a number gives 0 without an error, in the integer cases below
    // too.
    case VMT_D: r.d = atof(text); break;
    // Result has no float member, so a float is stored directly and the handler returns here.
    case VMT_F: {
      float f = static_cast<float>(atof(text));
      Release(in);
      sp -= 4;
      Store(sp, f);
      return sp;
    }
    case VMT_I: r.i = atoi(text); break;
    case VMT_L: r.l = strtoll(text, nullptr, 10); break;
    // Only the exact text "true" is true; "1" and "True" give 0.
    case VMT_B: r.i = strcmp(text, "true") == 0 ? 1 : 0; break;
    default: // .s and .v: the string itself
      r.type = VMT_S;
      r.s = in.s;
      // The text moves on to the result, so the Release below must not free it.
      in.ownsText = false;
      if (to == VMT_S) {
        sp -= sizeof(char *);
        Store(sp, r.s);
        return sp;
      }
      break;
    }
    Release(in);
    return PushResult(r, asValue, sp);
  }
  if (to == VMT_S) {
    char *text;
    switch (source) {
    // %g keeps six significant digits, so 1234567.0 becomes "1.23457e+06".
    case VMT_D: text = NewText("%g", in.d); break;
    case VMT_F: text = NewText("%g", static_cast<double>(in.f)); break;
    case VMT_I: text = NewText("%d", in.i); break;
    case VMT_L: text = NewText("%lld", static_cast<long long>(in.l)); break;
    // Undefined values arrive here as booleans and so also become "true" or "false".
    default: text = VM_DupText(in.i != 0 ? "true" : "false"); break;
    }
    sp -= sizeof(char *);
    Store(sp, text);
    return sp;
  }
  if (to == VMT_F) {
    float f;
    switch (source) {
    case VMT_D: f = static_cast<float>(in.d); break;
    case VMT_F: f = in.f; break;
    case VMT_L: f = static_cast<float>(in.l); break;
    case VMT_B: f = in.i != 0 ? 1.0f : 0.0f; break;
    default: f = static_cast<float>(in.i); break;
    }
    sp -= 4;
    Store(sp, f);
    return sp;
  }
  double real = source == VMT_F ? in.f : AsReal(in);
  switch (r.type) {
  case VMT_D: r.d = source == VMT_B ? (in.i != 0 ? 1.0 : 0.0) : real; break;
  case VMT_I:
    // A 64-bit integer keeps its low 32 bits: 4294967297 becomes 1.
    r.i = (source == VMT_D || source == VMT_F) ? Trunc32(real)
          : source == VMT_L                    ? static_cast<int32_t>(in.l)
          : source == VMT_B                    ? (in.i != 0 ? 1 : 0)
                                               : in.i;
    break;
  case VMT_L:
    r.l = (source == VMT_D || source == VMT_F) ? Trunc64(real)
          : source == VMT_L                    ? in.l
          : source == VMT_B                    ? (in.i != 0 ? 1 : 0)
                                               : in.i;
    break;
  default: // .b
    r.type = VMT_B;
    // The limit depends on the source: a real must be above 0.5, so 0.5 is false and 0.6 true; an
    // integer must be positive, so -1 is false; a boolean only has to be non-zero.
    r.i = (source == VMT_D || source == VMT_F) ? (real > 0.5)
          : source == VMT_L                    ? (in.l > 0)
          : source == VMT_B                    ? (in.i != 0 ? 1 : 0)
                                               : (in.i > 0);
    break;
  }
  return PushResult(r, asValue, sp);
}
