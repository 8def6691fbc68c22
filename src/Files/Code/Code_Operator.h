// QFL's operators on values, for the tree interpreter and for constant
// folding. Both work in place on the left (or only) operand; a failure is
// reported through ReportCompileError at the caller's position and leaves the
// operands unchanged. Operators are named by their token kinds.
#pragma once

#include "Files/Code/Code_Phase1.h"
#include "Files/Code/ScriptValue.h"

class CCode;

bool Code_UnaryOperator(CCode *code, int position, int op, ScriptValue *value);
bool Code_BinaryOperator(CCode *code, int position, int op, ScriptValue *left, const ScriptValue *right);

// Truth of a real for the operators: at least 0.5.
inline bool Code_IsTrue(double value) { return value >= 0.5; }
// Nearest 32-bit integer, halves to even (lrint).
int32_t Code_RoundToInt(double value);

// A binary operator on two reals, exactly as Code_BinaryOperator computes it
// into a real left operand; false (nothing computed) where it would fail (a
// divisor of 0, an unknown operator). The common ones are inline; the integer
// ones (div, mod, the bit operators, the shifts) take a call.
bool Code_RealIntegerOperation(int op, double a, double b, double *out);
inline bool Code_RealOperation(int op, double a, double b, double *out) {
  switch (op) {
  case TOKEN_PLUS: *out = a + b; return true;
  case TOKEN_MINUS: *out = a - b; return true;
  case TOKEN_TIMES: *out = a * b; return true;
  case TOKEN_DIVIDE:
    if (b == 0.0) return false;
    *out = a / b;
    return true;
  case TOKEN_ASSIGN:
  case TOKEN_EQUAL:
  case TOKEN_NOT_EQUAL:
  case TOKEN_LESS:
  case TOKEN_LESS_EQUAL:
  case TOKEN_GREATER_EQUAL:
  case TOKEN_GREATER: {
    const double difference = a - b;
    const int order = difference < 0 ? -1 : (difference > 0 ? 1 : 0);
    bool result;
    switch (op) {
    case TOKEN_NOT_EQUAL: result = order != 0; break;
    case TOKEN_LESS: result = order < 0; break;
    case TOKEN_LESS_EQUAL: result = order <= 0; break;
    case TOKEN_GREATER_EQUAL: result = order >= 0; break;
    case TOKEN_GREATER: result = order > 0; break;
    default: result = order == 0; break;
    }
    *out = result ? 1.0 : 0.0;
    return true;
  }
  case TOKEN_AND: *out = (Code_IsTrue(a) && Code_IsTrue(b)) ? 1.0 : 0.0; return true;
  case TOKEN_OR: *out = (Code_IsTrue(a) || Code_IsTrue(b)) ? 1.0 : 0.0; return true;
  case TOKEN_XOR: *out = (Code_IsTrue(a) != Code_IsTrue(b)) ? 1.0 : 0.0; return true;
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
