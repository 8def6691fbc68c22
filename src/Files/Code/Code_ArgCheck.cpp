#include "Files/Code/Code_ArgCheck.h"

#include "Files/Code/Code_Error.h"

#include <cstdarg>

const char *const kIllegalArgumentCount = "Illegal argument count";
const char *const kIllegalArgumentType = "Illegal argument type";

bool Builtin_CheckArgs(int argc, const ScriptValue *args, int expected, ...) {
  if (argc != expected) {
    ShowRuntimeError(kIllegalArgumentCount, false);
    return false;
  }
  if (expected <= 0) return true;
  va_list kinds;
  va_start(kinds, expected);
  bool ok = true;
  for (int i = 0; i < expected; ++i) {
    uint32_t want = va_arg(kinds, uint32_t);
    if (KindWordOf(args[i]) != want) {
      ok = false;
      break;
    }
  }
  va_end(kinds);
  if (!ok) ShowRuntimeError(kIllegalArgumentType, false);
  return ok;
}
