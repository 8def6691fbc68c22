// Variables named by a string at run time: the globals, or the variables of the
// calling instance. The name becomes a variable id through the engine's name
// table and every read and write goes through the engine's own access, so
// these see what compiled code, bytecode and the interpreter see. The plain
// forms address element 0.
#include "Files/Base/Common.h"
#include "Files/Code/Code.h"
#include "Files/Function/Function_Misc.h"
#include "Files/Variable/Variable.h"

namespace {

constexpr int kIndexLimit = ARRAY_ROW_STRIDE;

#define VARIABLE_BUILTIN(name)                                                      \
  void name([[maybe_unused]] ScriptValue &result, [[maybe_unused]] CInstance *self, \
            [[maybe_unused]] CInstance *other, [[maybe_unused]] int argc, [[maybe_unused]] ScriptValue *args)

// The variable id of the name argument; -1 for anything but a string.
int NameId(int argc, const ScriptValue *args) {
  if (argc < 1 || KindOf(args[0]) != KIND_STRING || args[0].str == nullptr) return -1;
  return VariableIdFromName(args[0].str);
}

int IndexArg(int argc, const ScriptValue *args, int n) { return RealRoundToInt(n < argc ? args[n].real : 0.0); }

// The packed index of the arguments from n on (one or two of them); false,
// after the report, when one is past the last element.
bool PackedIndex(int argc, const ScriptValue *args, int n, int dimensions, int *index) {
  int i = IndexArg(argc, args, n);
  int j = dimensions == 2 ? IndexArg(argc, args, n + 1) : 0;
  if (i >= kIndexLimit || j >= kIndexLimit) {
    ShowRuntimeError("Array index >= 32000", false);
    return false;
  }
  *index = dimensions == 2 ? PackArrayIndex(i, j) : i;
  return true;
}

// Reads into the result, which takes the value read.
template <bool Global> bool Read(CInstance *self, int id, int index, ScriptValue &result) {
  ScriptValue value = MakeReal(0);
  bool ok = Global ? Variable_GetGlobal(id, index, &value) : Variable_GetValue(self, id, index, &value);
  FreeValue(result);
  result = value;
  return ok;
}

template <bool Global> void Write(CInstance *self, int id, int index, const ScriptValue &value) {
  if (Global)
    Variable_SetGlobal(id, index, &value);
  else
    Variable_SetValue(self, id, index, &value);
}

// The shapes of the fourteen built-ins: exists, get and set, each plain or
// with one or two indices.
template <bool Global> void Exists(ScriptValue &result, CInstance *self, int argc, ScriptValue *args) {
  int id = NameId(argc, args);
  if (id < 0 || (!Global && self == nullptr)) return;
  ScriptValue value = MakeReal(0);
  bool ok = Read<Global>(self, id, 0, value);
  FreeValue(value);
  SetReal(result, ok ? 1 : 0);
}

template <bool Global, int Dimensions> void Get(ScriptValue &result, CInstance *self, int argc, ScriptValue *args) {
  int id = NameId(argc, args);
  if (id < 0 || (!Global && self == nullptr)) return;
  int index = 0;
  if (Dimensions > 0 && !PackedIndex(argc, args, 1, Dimensions, &index)) return;
  Read<Global>(self, id, index, result);
}

template <bool Global, int Dimensions> void Set(CInstance *self, int argc, ScriptValue *args) {
  int id = NameId(argc, args);
  if (id < 0 || (!Global && self == nullptr) || argc < Dimensions + 2) return;
  int index = 0;
  if (Dimensions > 0 && !PackedIndex(argc, args, 1, Dimensions, &index)) return;
  Write<Global>(self, id, index, args[Dimensions + 1]);
}

} // namespace

VARIABLE_BUILTIN(F_VariableGlobalExists) { Exists<true>(result, self, argc, args); }
VARIABLE_BUILTIN(F_VariableGlobalGet) { Get<true, 0>(result, self, argc, args); }
VARIABLE_BUILTIN(F_VariableGlobalArrayGet) { Get<true, 1>(result, self, argc, args); }
VARIABLE_BUILTIN(F_VariableGlobalArray2Get) { Get<true, 2>(result, self, argc, args); }
VARIABLE_BUILTIN(F_VariableGlobalSet) { Set<true, 0>(self, argc, args); }
VARIABLE_BUILTIN(F_VariableGlobalArraySet) { Set<true, 1>(self, argc, args); }
VARIABLE_BUILTIN(F_VariableGlobalArray2Set) { Set<true, 2>(self, argc, args); }
VARIABLE_BUILTIN(F_VariableLocalExists) { Exists<false>(result, self, argc, args); }
VARIABLE_BUILTIN(F_VariableLocalGet) { Get<false, 0>(result, self, argc, args); }
VARIABLE_BUILTIN(F_VariableLocalArrayGet) { Get<false, 1>(result, self, argc, args); }
VARIABLE_BUILTIN(F_VariableLocalArray2Get) { Get<false, 2>(result, self, argc, args); }
VARIABLE_BUILTIN(F_VariableLocalSet) { Set<false, 0>(self, argc, args); }
VARIABLE_BUILTIN(F_VariableLocalArraySet) { Set<false, 1>(self, argc, args); }
VARIABLE_BUILTIN(F_VariableLocalArray2Set) { Set<false, 2>(self, argc, args); }
