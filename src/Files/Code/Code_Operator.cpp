/*
 * Applies QFL's unary and binary operators to script values, writing the result over the left or
 * only operand. Code_BinaryOperator first tries the inline path for two plain reals, which comes
 * back here through Code_RealIntegerOperation for div, the bit operators and the shifts. What that
 * path declines is either a comparison of other values, a string operation or an error. Errors are
 * reported at the caller's position and return false before the operand is written.
 */
#include "Files/Code/Code_Operator.h"

#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Phase1.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

const char *const kModule = "Files/Code/Code_Operator";

// Tests the whole kind field, so a value whose kind carries extra marks does not count as a real
// here.
bool IsReal(const ScriptValue &v) { return v.kind == KIND_REAL; }
bool IsString(const ScriptValue &v) { return v.kind == KIND_STRING; }

void SetBool(ScriptValue *v, bool b) { SetReal(*v, b ? 1.0 : 0.0); }

const char *ComparisonError = "Cannot compare arguments.";

// These operators have no entry in TypeError because they fail with a message of their own;
// Code_IsBinaryOperator joins the two sets.
bool Compares(int op) {
  return op == TOKEN_ASSIGN || op == TOKEN_EQUAL || op == TOKEN_NOT_EQUAL || op == TOKEN_LESS ||
         op == TOKEN_LESS_EQUAL || op == TOKEN_GREATER_EQUAL || op == TOKEN_GREATER;
}

// <0, 0 or >0 as left is less, equal or greater; false when the kinds differ.
bool Compare(const ScriptValue &left, const ScriptValue &right, int *order) {
  if (left.kind != right.kind) return false;
  // Strings compare byte by byte as unsigned values, with null read as empty. "ab" against "abc"
  // stops at the terminator, which is below 'c', so the order is -1.
  if (KindOf(left) == KIND_STRING) {
    const unsigned char *a = reinterpret_cast<const unsigned char *>(left.str ? left.str : "");
    const unsigned char *b = reinterpret_cast<const unsigned char *>(right.str ? right.str : "");
    while (*a && *a == *b) {
      ++a;
      ++b;
    }
    *order = (*a < *b) ? -1 : (*a > *b ? 1 : 0);
    return true;
  }
  // A difference that is not a number is neither below nor above 0, so it gives order 0, the same
  // as equality.
  const double difference = PayloadAsReal(left) - PayloadAsReal(right);
  *order = difference < 0 ? -1 : (difference > 0 ? 1 : 0);
  return true;
}

// Both lengths must be the exact string lengths, 0 for null, because the second copy takes lb + 1
// bytes to bring the terminator along. "ab" and "cde" fill 6 bytes. The caller owns the block.
char *Concatenate(const char *a, size_t la, const char *b, size_t lb) {
  a = a ? a : "";
  b = b ? b : "";
  char *text = static_cast<char *>(MemoryManager_Alloc(la + lb + 1, kModule, __LINE__, 0));
  std::memcpy(text, a, la);
  std::memcpy(text + la, b, lb + 1);
  return text;
}

char *Repeat(const char *text, int32_t count) {
  text = text ? text : "";
  const size_t length = std::strlen(text);
  // A count of 0 or less gives an empty string in a block of one byte, not null.
  const size_t times = count > 0 ? static_cast<size_t>(count) : 0;
  char *result = static_cast<char *>(MemoryManager_Alloc(length * times + 1, kModule, __LINE__, 0));
  for (size_t i = 0; i < times; ++i) std::memcpy(result + i * length, text, length);
  result[length * times] = 0;
  return result;
}

// A null result also tells callers that the operator is not in this group.
const char *TypeError(int op) {
  switch (op) {
  case TOKEN_AND: return "Wrong type of arguments for &&.";
  case TOKEN_OR: return "Wrong type of arguments for ||.";
  case TOKEN_XOR: return "Wrong type of arguments for ^^.";
  case TOKEN_PLUS: return "Wrong type of arguments to +.";
  case TOKEN_MINUS: return "Wrong type of arguments to -.";
  case TOKEN_TIMES: return "Wrong type of arguments to *.";
  case TOKEN_DIVIDE: return "Wrong type of arguments to /.";
  case TOKEN_DIV: return "Wrong type of arguments to div.";
  case TOKEN_MOD: return "Wrong type of arguments to mod.";
  case TOKEN_BIT_OR: return "Wrong type of arguments for |.";
  case TOKEN_BIT_AND: return "Wrong type of arguments for &.";
  case TOKEN_BIT_XOR: return "Wrong type of arguments for ^.";
  case TOKEN_SHIFT_LEFT: return "Wrong type of arguments for <<.";
  case TOKEN_SHIFT_RIGHT: return "Wrong type of arguments for >>.";
  default: return nullptr;
  }
}

} // namespace

bool Code_UnaryOperator(CCode *code, int position, int op, ScriptValue *value) {
  // The operator is checked before the operand, so an unknown one is reported as such whatever the
  // value's kind.
  if (op != TOKEN_NOT && op != TOKEN_PLUS && op != TOKEN_MINUS && op != TOKEN_BIT_NOT) {
    ReportCompileError(code, position, "Internal error: unknown unary operator.");
    return false;
  }
  if (!IsReal(*value)) {
    ReportCompileError(code, position, "Wrong type of arguments to unary operator.");
    return false;
  }
  switch (op) {
  case TOKEN_NOT: value->real = value->real < 0.5 ? 1.0 : 0.0; break;
  case TOKEN_MINUS: value->real = -value->real; break;
  // Rounds to 32 bits first, halves to even: 2.5 becomes 2 and the result is -3.
  case TOKEN_BIT_NOT: value->real = static_cast<double>(~Code_RoundToInt(value->real)); break;
  default: break;
  }
  return true;
}

bool Code_RealIntegerOperation(int op, double a, double b, double *out) {
  switch (op) {
  case TOKEN_DIV: {
    // In 64 bits: a time in milliseconds or a big id divides exactly, as it
    // does in the bytecode machine.
    const int64_t divisor = Code_TruncToInt64(b);
    // The test follows truncation, so a divisor of 0.5 is refused as 0. Likewise 7.9 div 2.9 is 7
    // / 2, which gives 3.
    if (divisor == 0) return false;
    const int64_t dividend = Code_TruncToInt64(a);
    // Over -1 the quotient is the negation, wrapping for the most negative.
    const int64_t quotient = divisor == -1 ? static_cast<int64_t>(0ull - static_cast<uint64_t>(dividend))
                                           : dividend / divisor;
    *out = static_cast<double>(quotient);
    return true;
  }
  case TOKEN_MOD: return Code_RealMod(a, b, out);
  // The bit operators round their operands where div truncates them: 3.5 takes part as 4.
  case TOKEN_BIT_OR: *out = static_cast<double>(Code_RoundToInt(a) | Code_RoundToInt(b)); return true;
  case TOKEN_BIT_AND: *out = static_cast<double>(Code_RoundToInt(a) & Code_RoundToInt(b)); return true;
  case TOKEN_BIT_XOR: *out = static_cast<double>(Code_RoundToInt(a) ^ Code_RoundToInt(b)); return true;
  case TOKEN_SHIFT_LEFT: {
    // The count keeps its low five bits, so a shift by 33 shifts by 1. Shifting as unsigned avoids
    // signed overflow, and the cast back makes 1 shifted by 31 equal -2147483648.
    const uint32_t shifted = static_cast<uint32_t>(Code_RoundToInt(a)) << (Code_RoundToInt(b) & 31);
    *out = static_cast<double>(static_cast<int32_t>(shifted));
    return true;
  }
  case TOKEN_SHIFT_RIGHT: *out = static_cast<double>(Code_RoundToInt(a) >> (Code_RoundToInt(b) & 31)); return true;
  default: return false;
  }
}

bool Code_IsBinaryOperator(int op) { return TypeError(op) != nullptr || Compares(op); }

bool Code_BinaryOperator(CCode *code, int position, int op, ScriptValue *left, const ScriptValue *right) {
  // Two plain reals finish here. A false return leaves left untouched, so the code below can still
  // inspect both operands.
  if (Code_RealBinaryOperator(op, left, right)) return true;
  auto fail = [&](const char *message) {
    ReportCompileError(code, position, message);
    return false;
  };
  auto failTooLong = [&](const char *operation, int64_t length) {
    char message[256];
    TextTooLongMessage(message, sizeof message, operation, length);
    return fail(message);
  };
  switch (op) {
  case TOKEN_ASSIGN:
  case TOKEN_EQUAL:
  case TOKEN_NOT_EQUAL:
  case TOKEN_LESS:
  case TOKEN_LESS_EQUAL:
  case TOKEN_GREATER_EQUAL:
  case TOKEN_GREATER: {
    int order = 0;
    // Values of different kinds are an error even for equality; they do not simply compare as
    // unequal.
    if (!Compare(*left, *right, &order)) return fail(ComparisonError);
    bool result = false;
    switch (op) {
    case TOKEN_ASSIGN:
    case TOKEN_EQUAL: result = order == 0; break;
    case TOKEN_NOT_EQUAL: result = order != 0; break;
    case TOKEN_LESS: result = order < 0; break;
    case TOKEN_LESS_EQUAL: result = order <= 0; break;
    case TOKEN_GREATER_EQUAL: result = order >= 0; break;
    default: result = order > 0; break;
    }
    SetBool(left, result);
    return true;
  }
  case TOKEN_PLUS:
    if (IsString(*left) && IsString(*right)) {
      const size_t la = left->str ? std::strlen(left->str) : 0, lb = right->str ? std::strlen(right->str) : 0;
      // The length is checked before anything is allocated. The joined text is built in full
      // before left takes it over, since it is read from left's old string.
      if (!TextLengthFits(static_cast<int64_t>(la + lb))) return failTooLong("+", static_cast<int64_t>(la + lb));
      SetStringOwned(*left, Concatenate(left->str, la, right->str, lb));
      return true;
    }
    break;
  case TOKEN_TIMES:
    // Only a real on the left and a string on the right repeat text; the reverse order ends in the
    // type error.
    if (IsReal(*left) && IsString(*right)) {
      const int32_t count = Code_RoundToInt(left->real);
      // Multiplies in 64 bits so that a huge result is measured correctly: 100000 characters
      // repeated 100000 times is 10000000000, past 32 bits. A count of 2.5 rounds to 2.
      const int64_t length = count > 0 ? static_cast<int64_t>(right->str ? std::strlen(right->str) : 0) * count : 0;
      if (!TextLengthFits(length)) return failTooLong("*", length);
      SetStringOwned(*left, Repeat(right->str, count));
      return true;
    }
    break;
  default:
    // Catches unknown operators, which also means TypeError has a message for whatever reaches the
    // lines after the switch.
    if (TypeError(op) == nullptr) return fail("Internal error: unknown binary operator.");
    break;
  }
  // Two reals were done above unless the divisor was refused.
  if (!IsReal(*left) || !IsReal(*right)) return fail(TypeError(op));
  // Of the operators that get this far with two reals, only /, div and mod can have been declined,
  // so every one but mod is a division.
  return fail(op == TOKEN_MOD ? "Modulo by 0." : "Division by 0.");
}
