// The strict argument check of the built-ins that demand exact kinds (the
// network, Steam and audio families): the exact argument count, then each
// argument's whole kind word, ds map and list marks included, against the
// kind expected. Failures are non-fatal run-time errors.
#pragma once

#include "Files/Variable/Variable.h"

#include <cstdint>

extern const char *const kIllegalArgumentCount; // "Illegal argument count"
extern const char *const kIllegalArgumentType;  // "Illegal argument type"

// The expected kinds follow as `expected` uint32_t values (KIND_REAL,
// KIND_STRING, ...). False, after the report, when a check fails.
bool Builtin_CheckArgs(int argc, const ScriptValue *args, int expected, ...);

// The same check with the expected kinds spelled as letters, one per
// argument: 'R' real, 'T' string, 'I' 64-bit integer, 'A' array. The length of
// the string is the expected count. For families whose tables carry the kinds.
bool Builtin_CheckArgKinds(int argc, const ScriptValue *args, const char *kinds);
uint32_t Builtin_KindOfLetter(char letter);
