// QFL's operators on values, for the tree interpreter and for constant
// folding. Both work in place on the left (or only) operand; a failure is
// reported through ReportCompileError at the caller's position and leaves the
// operands unchanged. Operators are named by their token kinds.
#pragma once

#include "Files/Code/ScriptValue.h"

class CCode;

bool Code_UnaryOperator(CCode *code, int position, int op, ScriptValue *value);
bool Code_BinaryOperator(CCode *code, int position, int op, ScriptValue *left, const ScriptValue *right);

// Truth of a real for the operators: at least 0.5.
inline bool Code_IsTrue(double value) { return value >= 0.5; }
// Nearest 32-bit integer, halves to even (lrint).
int32_t Code_RoundToInt(double value);
