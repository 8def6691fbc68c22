// Programs, the command line's parameters, the environment and the
// registry. This platform starts no other program. The registry is a store
// of named strings in memory: it starts empty, outlives a restart of the game
// and is never written anywhere.
#include "Platform/Console.h"
#include "Files/Function/Function_File.h"
#include "Files/Function/Function_FileLocal.h"
#include "Files/IO/IO.h"
#include "Files/Run/Run.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Serves the registry built-ins from a list of named strings in memory, next to the built-ins for
// starting programs, parameters and environment variables. Registry writes go through
// Registry_Write, which reuses the entry found or adds one, and reads go through the same
// Registry_Find. Reals are stored as text and parsed again on reading.
struct RegistryEntry {
  std::string name;
  std::string value;
  // False from Registry_AddKey until Registry_SetValue runs; tells a key without a value from one
  // holding empty text.
  bool hasValue;
};

// Keys in the order first written; one entry per key, whatever its case.
std::vector<RegistryEntry> &Registry() {
  // Built on the first call, so it can be used whatever the order in which globals are set up.
  static std::vector<RegistryEntry> entries;
  return entries;
}

// The pointer leads into the vector, so adding a key or clearing the registry can invalidate it.
// Use it before either happens.
RegistryEntry *Registry_Find(const char *name) {
  if (name == nullptr) return nullptr;
  for (RegistryEntry &e : Registry())
    if (strcasecmp(e.name.c_str(), name) == 0) return &e;
  return nullptr;
}

// Does not look for duplicates. Callers must try Registry_Find first, or the new entry stays
// hidden behind the older one.
RegistryEntry *Registry_AddKey(const char *name) {
  Registry().push_back(RegistryEntry{name, std::string(), false});
  return &Registry().back();
}

void Registry_SetValue(RegistryEntry *entry, const char *text) {
  entry->value = text != nullptr ? text : "";
  entry->hasValue = true;
}

void Registry_Write(const char *key, const char *text) {
  if (key == nullptr) return;
  RegistryEntry *entry = Registry_Find(key);
  // Writing "Score" and then "SCORE" leaves one entry, still named "Score", with the second value.
  if (entry == nullptr) entry = Registry_AddKey(key);
  Registry_SetValue(entry, text);
}

void CannotExecute(ScriptValue &result, const char *program) {
  SetReal(result, -1);
  // A null program is printed as empty text, since %s must not be given a null pointer.
  DebugConsole.Output("Cannot execute %s\n", program != nullptr ? program : "");
}

} // namespace

bool Registry_Exists(const char *key) { return Registry_Find(key) != nullptr; }

void Registry_Clear() { Registry().clear(); }

namespace file_fn {

// ---------------------------------------------------------------- programs and parameters

FILE_BUILTIN(F_ExecuteProgram) {
  const char *program = file_args::Name(argc, args, 0);
  // The third argument counts as true from 0.5 upwards, and as false when missing. The result is
  // set only on failure.
  if (!ExecuteProgram(program, file_args::Name(argc, args, 1), file_args::Num(argc, args, 2) >= 0.5))
    CannotExecute(result, program);
}

FILE_BUILTIN(F_ExecuteShell) {
  const char *program = file_args::Name(argc, args, 0);
  // Without a program name nothing is tried, and the result stays as it came.
  if (program == nullptr) return;
  if (!ExecuteShell(program, file_args::Name(argc, args, 1))) CannotExecute(result, program);
}

FILE_BUILTIN(F_ParameterCount) { SetReal(result, CommandLine_ParameterCount()); }

FILE_BUILTIN(F_ParameterString) {
  // A missing argument reads as index 0.
  file_args::SetText(result, CommandLine_Parameter(file_args::Round(argc, args, 0)));
}

FILE_BUILTIN(F_EnvironmentGetVariable) {
  const char *name = argc > 0 ? ArgAsString(args, 0) : nullptr;
  // The returned string belongs to this function and is freed once the result is set.
  char *value = GetEnvironmentString(name);
  file_args::SetText(result, value);
  MemoryManager_Free(value);
}

// ---------------------------------------------------------------- registry

FILE_BUILTIN(F_RegistryWriteString) {
  Registry_Write(file_args::Name(argc, args, 0), file_args::Name(argc, args, 1));
}

FILE_BUILTIN(F_RegistryWriteReal) {
  char text[1024];
  // The largest double takes a little over 300 characters in this format, so the buffer holds any
  // value; 2.5 is stored as "2.500000".
  std::snprintf(text, sizeof text, "%f", file_args::Num(argc, args, 1));
  Registry_Write(file_args::Name(argc, args, 0), text);
}

FILE_BUILTIN(F_RegistryReadString) {
  const RegistryEntry *entry = Registry_Find(file_args::Name(argc, args, 0));
  file_args::SetText(result, entry != nullptr && entry->hasValue ? entry->value.c_str() : nullptr);
}

FILE_BUILTIN(F_RegistryReadReal) {
  const RegistryEntry *entry = Registry_Find(file_args::Name(argc, args, 0));
  // A missing key, an empty value and text that is no number all read as 0.
  SetReal(result, entry != nullptr ? std::atof(entry->value.c_str()) : 0.0);
}

FILE_BUILTIN(F_RegistryExists) { SetReal(result, Registry_Exists(file_args::Name(argc, args, 0)) ? 1 : 0); }

// Other registry roots do not exist here.
FILE_BUILTIN(F_RegistryWriteStringExt) {}
FILE_BUILTIN(F_RegistryWriteRealExt) {}
FILE_BUILTIN(F_RegistryReadStringExt) { SetString(result, nullptr); }
FILE_BUILTIN(F_RegistryReadRealExt) {}
FILE_BUILTIN(F_RegistryExistsExt) {}
FILE_BUILTIN(F_RegistrySetRoot) {}

} // namespace file_fn
