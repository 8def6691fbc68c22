// The external-call built-ins of the misc family: game code binds functions
// of the native libraries in the game's folder, calls them by id and frees
// them. The binding itself is the extension subsystem's.
#include "Files/Function/Function_Misc.h"

#include "Files/Base/Common.h"
#include "Files/Code/Code.h"
#include "Files/Extension/Extension.h"

namespace {

// Each parameter is marked maybe_unused because the bodies built on this macro read only result
// and args.
#define BUILTIN(name)                                                               \
  void name([[maybe_unused]] ScriptValue &result, [[maybe_unused]] CInstance *self, \
            [[maybe_unused]] CInstance *other, [[maybe_unused]] int argc, [[maybe_unused]] ScriptValue *args)

const char kDefineFailed[] = "Error defining an external function.";

// Library and symbol names that are not strings count as empty.
const char *Name(const ScriptValue &v) {
  // The returned pointer borrows the string held by v, so it must not outlive the argument it came
  // from.
  return KindOf(v) == static_cast<int>(KIND_STRING) && v.str != nullptr ? v.str : "";
}
int32_t Rounded(const ScriptValue &v) { return RealRoundToInt(NumberOrZero(v)); }
// Only 1 selects text; 0, 2 or a negative number all give a real.
int TypeOf(const ScriptValue &v) { return Rounded(v) == 1 ? DLL_TYPE_TEXT : DLL_TYPE_REAL; }

// Expects the library name in args[0] and the symbol name in args[1]. The id goes into result
// before the failure report, so a failed define leaves -1 there.
void Define(ScriptValue &result, const ScriptValue *args, int callType, int count, const int *types, int resultType) {
  SetReal(result, 0.0);
  int id = DLL_Define(Name(args[0]), Name(args[1]), callType, count, types, resultType);
  SetReal(result, id);
  if (id == -1) ShowRuntimeError(kDefineFailed, false);
}

} // namespace

void F_ExternalDefine(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0.0);
  // Testing argc first makes args[4] readable. The sum is done in 64 bits because a huge count
  // plus 5 would overflow an int. Equality also rules out negative counts: with argc 7 only a
  // count of 2 passes.
  if (argc < 5 || static_cast<int64_t>(Rounded(args[4])) + 5 != argc) {
    ShowRuntimeError("Wrong number of arguments to external_define()", false);
    return;
  }
  int n = Rounded(args[4]);
  // Keeps the loop that fills types inside its array.
  if (n > DLL_MAX_ARGUMENTS) {
    ShowRuntimeError("DLL functions can have at most 16 arguments", false);
    return;
  }
  // This tests the raw number, not TypeOf, so a type of 2 is refused here although a shorter
  // definition takes it as a real. The result type is not tested and may still be text.
  if (n > 4)
    for (int i = 0; i < n; ++i)
      if (Rounded(args[5 + i]) != 0) {
        ShowRuntimeError("DLL functions with more than 4 arguments cannot have string arguments", false);
        return;
      }
  int types[DLL_MAX_ARGUMENTS + 1] = {};
  for (int i = 0; i < n; ++i) types[i] = TypeOf(args[5 + i]);
  Define(result, args, Rounded(args[2]), n, types, TypeOf(args[3]));
}

namespace {

// external_define0 to external_define4: the types, then the result type.
template <int N> void DefineTyped(ScriptValue &result, const ScriptValue *args) {
  int types[DLL_MAX_ARGUMENTS + 1] = {};
  for (int i = 0; i < N; ++i) types[i] = TypeOf(args[2 + i]);
  // The result type follows the N argument types, so for N = 2 it is args[4] and the caller must
  // supply five values. The call type is fixed at 0.
  Define(result, args, 0, N, types, TypeOf(args[2 + N]));
}

// external_define5 to external_define8: reals only, the result type third.
template <int N> void DefineReals(ScriptValue &result, const ScriptValue *args) {
  int types[DLL_MAX_ARGUMENTS + 1] = {};
  Define(result, args, 0, N, types, TypeOf(args[2]));
}

} // namespace

void F_ExternalCall(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  if (argc < 1) {
    SetReal(result, 0.0);
    return;
  }
  // args[0] is the id, so the callee's own arguments start one later and number argc - 1.
  DLL_Call(Rounded(args[0]), argc - 1, args + 1, &result);
}

void F_ExternalFree(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *args) {
  SetReal(result, 0.0);
  const char *name = Name(args[0]);
  // An empty name, which is also what a non-string argument becomes, frees nothing, and result
  // stays 0.
  if (name[0] != '\0') DLL_Free(name);
}

// The number n is pasted into both names and is also the argument count passed to DLL_Call,
// whatever argc says.
#define EXTERNAL_SHAPE(n, define)                           \
  BUILTIN(F_ExternalDefine##n) { define<n>(result, args); } \
  BUILTIN(F_ExternalCall##n) { DLL_Call(Rounded(args[0]), n, args + 1, &result); }
EXTERNAL_SHAPE(0, DefineTyped)
EXTERNAL_SHAPE(1, DefineTyped)
EXTERNAL_SHAPE(2, DefineTyped)
EXTERNAL_SHAPE(3, DefineTyped)
EXTERNAL_SHAPE(4, DefineTyped)
EXTERNAL_SHAPE(5, DefineReals)
EXTERNAL_SHAPE(6, DefineReals)
EXTERNAL_SHAPE(7, DefineReals)
EXTERNAL_SHAPE(8, DefineReals)
#undef EXTERNAL_SHAPE
