/*
 * Keeps the table of built-in variables, in which an entry's index is the id that game code reads
 * and writes by. Registration appends an entry, and a look-up by name goes through a name index,
 * or through a walk of the entries when that index cannot be made. Clearing and shutdown reset the
 * count and forget the name index together, because the index answers with entry numbers. The
 * functions at the end turn values into the forms the getters and setters use.
 */
#include "Files/Variable/Variable_BuiltIn.h"

#include "Platform/Console.h"
#include "Files/Variable/Variable_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/NameIndex.h"

#include <cmath>
#include <cstring>

BuiltinVariable g_BuiltinVariables[BUILTIN_VARIABLE_CAPACITY];
int g_BuiltinVariableCount = 0;
BuiltinVariableHooks g_BuiltinVariableHooks = {};

namespace {

const char *const kModule = "Files/Variable/Variable_Main";

// Names to the first entry of each name: the compiler asks for every word
// it meets.
NameIndex<false> g_names(1024);

const char *EntryName(int index) { return g_BuiltinVariables[index].name; }

} // namespace

void Variable_RegisterBuiltin(const char *name, BuiltinVariableGetter getter, BuiltinVariableSetter setter,
                              BuiltinVariableDirect direct) {
  if (g_BuiltinVariableCount >= BUILTIN_VARIABLE_CAPACITY) {
    ShowMessage("INTERNAL ERROR: Adding too many variables");
    return;
  }
  BuiltinVariable &entry = g_BuiltinVariables[g_BuiltinVariableCount];
  // Variable_ClearBuiltins leaves the names in their entries, so an entry filled again may still
  // own its old copy, which is released before the pointer is replaced.
  MemoryManager_Free(entry.name);
  size_t length = std::strlen(name) + 1;
  entry.name = static_cast<char *>(MemoryManager_Alloc(length, kModule, __LINE__, 0));
  std::memcpy(entry.name, name, length);
  entry.getter = getter;
  entry.setter = setter;
  entry.canSet = setter != nullptr;
  entry.direct = direct;
  ++g_BuiltinVariableCount;
}

int Variable_BuiltinFind(const char *name) {
  const int found = g_names.Find(name, g_BuiltinVariableCount, EntryName);
  // An answer of -2 alone leads to the walk below; any other is handed on as it stands.
  if (found != -2) return found;
  // No index could be made: the entries are walked.
  for (int i = 0; i < g_BuiltinVariableCount; ++i) {
    if (std::strcmp(g_BuiltinVariables[i].name, name) == 0) return i;
  }
  return -1;
}

const char *Variable_BuiltinName(int index) {
  if (index < 0 || index >= g_BuiltinVariableCount) return "<unknown built-in variable>";
  return g_BuiltinVariables[index].name;
}

void Variable_ClearBuiltins() {
  for (int i = 0; i < g_BuiltinVariableCount; ++i) {
    g_BuiltinVariables[i].getter = nullptr;
    g_BuiltinVariables[i].setter = nullptr;
    g_BuiltinVariables[i].canSet = false;
    g_BuiltinVariables[i].direct = BUILTIN_DIRECT_NONE;
  }
  g_BuiltinVariableCount = 0;
  g_names.Forget();
}

void Variable_Shutdown() {
  for (BuiltinVariable &entry : g_BuiltinVariables) {
    MemoryManager_Free(entry.name);
    entry = BuiltinVariable{};
  }
  g_BuiltinVariableCount = 0;
  g_names.Forget();
  Variable_FreeGlobals();
}

// --- conventions ---------------------------------------------------------------------

int BuiltinRound(const ScriptValue *value) { return static_cast<int>(std::lrint(value->real)); }

// The payload is read as a real whatever the kind. With ties to even, 0.5 rounds to 0 and is
// false, while 0.6 rounds to 1 and is true.
bool BuiltinFlag(const ScriptValue *value) { return std::nearbyint(value->real) > 0.5; }

void BuiltinSetText(ScriptValue *out, const char *text) {
  if (text == nullptr) {
    // An empty string is a null pointer with the string kind, so no block is allocated for it.
    FreeValue(*out);
    out->str = nullptr;
    out->kind = KIND_STRING;
    return;
  }
  size_t length = std::strlen(text) + 1;
  // A string already held is overwritten in place when its block has room for the text and its
  // terminator, which saves a release and an allocation.
  if (KindOf(*out) == KIND_STRING && out->str != nullptr &&
      static_cast<size_t>(MemoryManager_GetSize(out->str)) >= length) {
    MemoryManager_Changed(out->str);
    std::memcpy(out->str, text, length);
    out->kind = KIND_STRING;
    return;
  }
  SetString(*out, text);
}
