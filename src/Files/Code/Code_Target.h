// The instance designators a variable's target holds: the compiler writes
// them into the tree and the bytecode, the interpreter and the machine read
// them. 0 to 99999 are object indices, 100000 and above instance ids.
#pragma once

#include <cstdint>

constexpr int32_t TARGET_SELF = -1;
constexpr int32_t TARGET_OTHER = -2;
constexpr int32_t TARGET_ALL = -3;
constexpr int32_t TARGET_NOONE = -4;
constexpr int32_t TARGET_GLOBAL = -5;
constexpr int32_t TARGET_UNQUALIFIED = -6; // global when declared, else self
constexpr int32_t TARGET_LOCAL = -7;
constexpr int32_t TARGET_LOCAL_OR_SELF = -8; // the local when it exists, else self
