/*
 * Tests the arguments of a built-in against an exact count and exact kind words, with two public
 * forms that feed one shared template a callback naming the kind of argument i, and stops at the
 * first mismatch after reporting it.
 */
#include "Files/Code/Code_ArgCheck.h"

#include "Files/Code/Code_Error.h"

#include <cstdarg>
#include <cstring>

const char *const kIllegalArgumentCount = "Illegal argument count";
const char *const kIllegalArgumentType = "Illegal argument type";

namespace {

// The one check behind both spellings of the expected kinds: `kindAt` gives
// the kind expected of argument i, asked in order.
template <typename KindAt> bool CheckArgs(int argc, const ScriptValue *args, int expected, KindAt kindAt) {
  if (argc != expected) {
    ShowRuntimeError(kIllegalArgumentCount, false);
    return false;
  }
  for (int i = 0; i < expected; ++i) {
    // Kind words must be equal, with no conversion: a 64-bit integer is refused where a real is
    // expected.
    if (KindWordOf(args[i]) != kindAt(i)) {
      ShowRuntimeError(kIllegalArgumentType, false);
      return false;
    }
  }
  return true;
}

} // namespace

bool Builtin_CheckArgs(int argc, const ScriptValue *args, int expected, ...) {
  va_list kinds;
  va_start(kinds, expected);
  // The index goes unused because va_arg steps through the list itself, so kindAt must run once
  // per argument, in order.
  const bool ok = CheckArgs(argc, args, expected, [&kinds](int) { return va_arg(kinds, uint32_t); });
  va_end(kinds);
  return ok;
}

uint32_t Builtin_KindOfLetter(char letter) {
  switch (letter) {
  case 'T': return KIND_STRING;
  case 'A': return KIND_ARRAY;
  case 'I': return KIND_INT64;
  // 'R' has no case of its own.
  default: return KIND_REAL;
  }
}

bool Builtin_CheckArgKinds(int argc, const ScriptValue *args, const char *kinds) {
  return CheckArgs(argc, args, static_cast<int>(std::strlen(kinds)),
                   [kinds](int i) { return Builtin_KindOfLetter(kinds[i]); });
}
