// The instance designators a variable's target holds: the language's own
// (TARGET_SELF to TARGET_GLOBAL, in the variable stores' header) and those
// the compiler writes into the tree and the bytecode for the interpreter and
// the machine to read. 0 to 99999 are object indices, 100000 and above
// instance ids.
#pragma once

#include "Files/Variable/Variable.h"

#include <cstdint>

constexpr int32_t TARGET_UNQUALIFIED = -6; // global when declared, else self
constexpr int32_t TARGET_LOCAL = -7;
constexpr int32_t TARGET_LOCAL_OR_SELF = -8; // the local when it exists, else self
