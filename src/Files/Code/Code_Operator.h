// QFL's operators on values, for the tree interpreter and for constant
// folding. Both work in place on the left (or only) operand; a failure is
// reported through ReportCompileError at the caller's position and leaves the
// operands unchanged. Operators are named by their token kinds.
#pragma once

#include "Files/Code/Code_Phase1.h"
#include "Files/Variable/Variable.h"

#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class CCode;

bool Code_UnaryOperator(CCode *code, int position, int op, ScriptValue *value);
bool Code_BinaryOperator(CCode *code, int position, int op, ScriptValue *left, const ScriptValue *right);

// Truth of a real for the operators: at least 0.5.
inline bool Code_IsTrue(double value) { return value >= 0.5; }
// Nearest 32-bit integer, halves to even (lrint); out-of-range values (and
// NaN) become the most negative integer. Inline: array indices take it on
// every access.
inline int32_t Code_RoundToInt(double value) {
  if (std::isnan(value) || value >= 2147483647.5 || value <= -2147483648.5) return INT32_MIN;
#if defined(__SSE2__)
  // What lrint does on this machine, without the call.
  return _mm_cvtsd_si32(_mm_set_sd(value));
#else
  return static_cast<int32_t>(std::lrint(value));
#endif
}
// Truncation toward zero into 32 bits; out-of-range values (and NaN) become
// the most negative integer rather than undefined behaviour.
inline int32_t Code_TruncToInt32(double d) {
  if (std::isnan(d) || d >= 2147483648.0 || d <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}
// Truncation toward zero into 64 bits; out-of-range values (and NaN) become
// the most negative integer, as the bytecode machine's truncation gives them.
inline int64_t Code_TruncToInt64(double d) {
  if (std::isnan(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}
// mod on two reals: the remainder of the quotient truncated toward zero;
// false for a divisor of 0. A quotient past 32 bits takes fmod, the exact
// remainder: the product of a 32-bit quotient and the divisor would leave
// more than the divisor, and a wider one is not exact in a double.
inline bool Code_RealMod(double a, double b, double *out) {
  if (b == 0.0) return false;
  const double quotient = a / b;
  if (!(quotient > -2147483649.0 && quotient < 2147483648.0)) {
    *out = std::fmod(a, b);
    return true;
  }
  *out = a - static_cast<double>(static_cast<int32_t>(quotient)) * b;
  return true;
}

// A binary operator on two reals, exactly as Code_BinaryOperator computes it
// into a real left operand; false (nothing computed) where it would fail (a
// divisor of 0, an unknown operator). The common ones are inline; the integer
// ones (div, mod, the bit operators, the shifts) take a call.
bool Code_RealIntegerOperation(int op, double a, double b, double *out);
__attribute__((always_inline)) inline bool Code_RealOperation(int op, double a, double b, double *out) {
  // The commonest first, each a single test.
  if (op == TOKEN_PLUS) {
    *out = a + b;
    return true;
  }
  if (op == TOKEN_MINUS) {
    *out = a - b;
    return true;
  }
  if (op == TOKEN_TIMES) {
    *out = a * b;
    return true;
  }
  if (op == TOKEN_LESS) {
    *out = a - b < 0 ? 1.0 : 0.0;
    return true;
  }
  // Equality written "=" inside an expression is the same comparison; with it
  // out of the way the operators are one dense range and the switch one jump.
  if (op == TOKEN_ASSIGN) op = TOKEN_EQUAL;
  switch (op) {
  case TOKEN_PLUS: *out = a + b; return true;
  case TOKEN_MINUS: *out = a - b; return true;
  case TOKEN_TIMES: *out = a * b; return true;
  case TOKEN_DIVIDE:
    if (b == 0.0) return false;
    *out = a / b;
    return true;
  // Comparisons go by the sign of the difference (a difference that is not a
  // number counts as equal).
  case TOKEN_EQUAL: *out = !(a - b < 0) && !(a - b > 0) ? 1.0 : 0.0; return true;
  case TOKEN_NOT_EQUAL: *out = (a - b < 0) || (a - b > 0) ? 1.0 : 0.0; return true;
  case TOKEN_LESS: *out = a - b < 0 ? 1.0 : 0.0; return true;
  case TOKEN_LESS_EQUAL: *out = !(a - b > 0) ? 1.0 : 0.0; return true;
  case TOKEN_GREATER_EQUAL: *out = !(a - b < 0) ? 1.0 : 0.0; return true;
  case TOKEN_GREATER: *out = a - b > 0 ? 1.0 : 0.0; return true;
  case TOKEN_AND: *out = (Code_IsTrue(a) && Code_IsTrue(b)) ? 1.0 : 0.0; return true;
  case TOKEN_OR: *out = (Code_IsTrue(a) || Code_IsTrue(b)) ? 1.0 : 0.0; return true;
  case TOKEN_XOR: *out = (Code_IsTrue(a) != Code_IsTrue(b)) ? 1.0 : 0.0; return true;
  case TOKEN_MOD: return Code_RealMod(a, b, out);
  default: return Code_RealIntegerOperation(op, a, b, out);
  }
}

// The same in place on a left operand, for two values that are both whole
// reals (no marks); false (nothing done) for every other case.
inline bool Code_RealBinaryOperator(int op, ScriptValue *left, const ScriptValue *right) {
  if (left->kind != KIND_REAL || right->kind != KIND_REAL) return false;
  return Code_RealOperation(op, left->real, right->real, &left->real);
}

// Whether Code_UnaryOperator accepts the operator (on a real it cannot fail).
inline bool Code_IsUnaryOperator(int op) {
  return op == TOKEN_NOT || op == TOKEN_PLUS || op == TOKEN_MINUS || op == TOKEN_BIT_NOT;
}
// Whether Code_RealOperation knows the operator.
bool Code_IsBinaryOperator(int op);
