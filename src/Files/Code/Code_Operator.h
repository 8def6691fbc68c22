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

// The binary operators on two reals that need no conversion and cannot fail
// (+, -, *, / by a non-zero divisor, the comparisons), done in place on the
// left operand as Code_BinaryOperator does them; false (nothing done) for
// every other case.
inline bool Code_RealBinaryOperator(int op, ScriptValue *left, const ScriptValue *right) {
  if (left->kind != KIND_REAL || right->kind != KIND_REAL) return false;
  const double a = left->real, b = right->real;
  switch (op) {
  case TOKEN_PLUS: left->real = a + b; return true;
  case TOKEN_MINUS: left->real = a - b; return true;
  case TOKEN_TIMES: left->real = a * b; return true;
  case TOKEN_DIVIDE:
    if (b == 0.0) return false;
    left->real = a / b;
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
    left->real = result ? 1.0 : 0.0;
    return true;
  }
  default: return false;
  }
}
