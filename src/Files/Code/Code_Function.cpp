#include "Files/Code/Code_Function.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Globals.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

BuiltinRecord *g_Builtins = nullptr;
int g_BuiltinCount = 0;
int g_BuiltinCapacity = 0;
const char *g_CallingBuiltinName = nullptr;

int (*g_FindScriptHook)(const char *name) = nullptr;
int (*g_FindExtensionFunctionHook)(const char *name) = nullptr;
int (*g_ExtensionArgCountHook)(int id) = nullptr;

namespace {

const char *const kNumberMessage = "%s argument %d incorrect type expecting a Number";

const char *CallingName() { return g_CallingBuiltinName ? g_CallingBuiltinName : ""; }

// The 32-bit truncation of the x86 conversion: out of range (or NaN) gives
// 0x80000000.
int32_t TruncToInt32(double d) {
  if (std::isnan(d) || d >= 2147483648.0 || d <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

int64_t TruncToInt64(double d) {
  if (std::isnan(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}

// The placeholder has no argument that names it, so each registry slot has
// its own, which reads the name from the slot it stands in.
constexpr int kPlaceholderSlots = 4096;

// The answer is real 0 in every engine, also where the caller left the
// result undefined (the compiled game's calls).
void ReportNotAvailable(ScriptValue &result, const char *name) {
  SetReal(result, 0);
  char text[128];
  std::snprintf(text, sizeof text, "%s is not available in this runtime", name);
  ShowRuntimeError(text, false);
}

template <int Slot> void SlotPlaceholder(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) {
  ReportNotAvailable(result, Slot < g_BuiltinCount ? g_Builtins[Slot].name : "");
}

// Past the slot table only the bytecode machine still names the call.
void LatePlaceholder(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) {
  ReportNotAvailable(result, g_CallingBuiltinName ? g_CallingBuiltinName : "built-in");
}

struct PlaceholderTable {
  BuiltinFunction slots[kPlaceholderSlots];
};

template <int... Slot> constexpr PlaceholderTable MakePlaceholders(std::integer_sequence<int, Slot...>) {
  return PlaceholderTable{{&SlotPlaceholder<Slot>...}};
}

constexpr PlaceholderTable kPlaceholders = MakePlaceholders(std::make_integer_sequence<int, kPlaceholderSlots>{});

BuiltinFunction PlaceholderFor(int index) {
  return index >= 0 && index < kPlaceholderSlots ? kPlaceholders.slots[index] : LatePlaceholder;
}

} // namespace

void RegisterBuiltin(const char *name, BuiltinFunction function, int argCount) {
  if (g_BuiltinCount >= g_BuiltinCapacity) {
    g_BuiltinCapacity += BUILTIN_GROWTH;
    g_Builtins = static_cast<BuiltinRecord *>(
        MemoryManager_Realloc(g_Builtins, sizeof(BuiltinRecord) * static_cast<size_t>(g_BuiltinCapacity),
                              "Files/Code/Code_Function", __LINE__, 0));
  }
  BuiltinRecord &record = g_Builtins[g_BuiltinCount++];
  std::memset(record.name, 0, sizeof record.name);
  if (name != nullptr) std::strncpy(record.name, name, sizeof record.name - 1);
  record.function = function != nullptr ? function : PlaceholderFor(g_BuiltinCount - 1);
  record.argCount = argCount;
  record.callCount = -1;
}

void ReplaceBuiltin(const char *name, BuiltinFunction function) {
  if (name == nullptr) return;
  for (int i = 0; i < g_BuiltinCount; ++i) {
    if (std::strcmp(g_Builtins[i].name, name) == 0) {
      g_Builtins[i].function = function != nullptr ? function : PlaceholderFor(i);
      return;
    }
  }
}

bool IsBuiltinPlaceholder(int index) {
  if (index < 0 || index >= g_BuiltinCount) return false;
  return g_Builtins[index].function == PlaceholderFor(index);
}

bool FindFunctionIndex(const char *name, int *index) {
  *index = -1;
  if (name == nullptr || name[0] == '\0') return false;
  if (g_FindScriptHook != nullptr) {
    int script = g_FindScriptHook(name);
    if (script >= 0) {
      *index = FUNCTION_INDEX_SCRIPT + script;
      return true;
    }
  }
  if (g_FindExtensionFunctionHook != nullptr) {
    int id = g_FindExtensionFunctionHook(name);
    if (id >= 0) {
      *index = FUNCTION_INDEX_EXTENSION + id;
      return true;
    }
  }
  if (!g_CompiledBuild && std::strcmp(name, "script_execute") == 0) {
    *index = FUNCTION_INDEX_SCRIPT_EXECUTE;
    return true;
  }
  for (int i = 0; i < g_BuiltinCount; ++i) {
    if (std::strcmp(g_Builtins[i].name, name) == 0) {
      *index = i;
      return true;
    }
  }
  return false;
}

int BuiltinArgCount(int index) {
  if (index > FUNCTION_INDEX_SCRIPT_EXECUTE) {
    // No extension subsystem: there are no extension functions to count.
    return g_ExtensionArgCountHook ? g_ExtensionArgCountHook(index - FUNCTION_INDEX_EXTENSION) : -100;
  }
  if (index >= FUNCTION_INDEX_SCRIPT) return -1;
  if (index < 0 || index >= g_BuiltinCount) return -100;
  return g_Builtins[index].argCount;
}

void GetBuiltinInfo(int index, const char **name, BuiltinFunction *function, int *argCount) {
  if (index < 0 || index >= g_BuiltinCount) return;
  if (name) *name = g_Builtins[index].name;
  if (function) *function = g_Builtins[index].function;
  if (argCount) *argCount = g_Builtins[index].argCount;
}

void FreeBuiltins() {
  if (g_Builtins != nullptr) MemoryManager_Free(g_Builtins);
  g_Builtins = nullptr;
  g_BuiltinCount = 0;
  g_BuiltinCapacity = 0;
}

int32_t ArgAsIntOrPointer(ScriptValue *args, int n) {
  const ScriptValue &v = args[n];
  switch (KindOf(v)) {
  case KIND_REAL: return TruncToInt32(v.real);
  case KIND_INT64:
  case KIND_INT32: return v.v32;
  case KIND_PTR: return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v.ptr)));
  default:
    ScriptErrorF("%s argument %d incorrect type expecting a Number or Pointer", CallingName(), n + 1);
    return -1;
  }
}

int64_t ArgAsIntOrPointer64(ScriptValue *args, int n) {
  const ScriptValue &v = args[n];
  switch (KindOf(v)) {
  case KIND_REAL: return TruncToInt64(v.real);
  case KIND_INT64: return v.v64;
  case KIND_INT32: return static_cast<int64_t>(v.v32);
  case KIND_PTR: return static_cast<int64_t>(reinterpret_cast<uintptr_t>(v.ptr));
  default:
    ScriptErrorF("%s argument %d incorrect type expecting a Number or Pointer", CallingName(), n + 1);
    return -1;
  }
}

int32_t ArgAsInt32(ScriptValue *args, int n) {
  const ScriptValue &v = args[n];
  switch (KindOf(v)) {
  case KIND_REAL: return TruncToInt32(v.real);
  case KIND_INT64:
  case KIND_INT32: return v.v32;
  default: ScriptErrorF(kNumberMessage, CallingName(), n + 1); return 0;
  }
}

int64_t ArgAsInt64(ScriptValue *args, int n) {
  const ScriptValue &v = args[n];
  switch (KindOf(v)) {
  case KIND_REAL: return TruncToInt64(v.real);
  case KIND_INT64: return v.v64;
  case KIND_INT32: return static_cast<int64_t>(v.v32);
  default: ScriptErrorF(kNumberMessage, CallingName(), n + 1); return 0;
  }
}

double ArgAsReal(ScriptValue *args, int n) {
  const ScriptValue &v = args[n];
  switch (KindOf(v)) {
  case KIND_REAL: return v.real;
  case KIND_INT64: return static_cast<double>(v.v64);
  case KIND_INT32: return static_cast<double>(v.v32);
  default: ScriptErrorF(kNumberMessage, CallingName(), n + 1); return 0.0;
  }
}

float ArgAsFloat(ScriptValue *args, int n) {
  const ScriptValue &v = args[n];
  switch (KindOf(v)) {
  case KIND_REAL: return static_cast<float>(v.real);
  case KIND_INT64: return static_cast<float>(v.v64);
  case KIND_INT32: return static_cast<float>(v.v32);
  default: ScriptErrorF(kNumberMessage, CallingName(), n + 1); return 0.0f;
  }
}

void *ArgAsPointer(ScriptValue *args, int n) {
  const ScriptValue &v = args[n];
  if (KindOf(v) == KIND_PTR) return v.ptr;
  ScriptErrorF("%s argument %d incorrect type expecting a Pointer", CallingName(), n + 1);
  return nullptr;
}

const char *ArgAsString(ScriptValue *args, int n) {
  const ScriptValue &v = args[n];
  if (KindOf(v) == KIND_STRING) return v.str;
  ScriptErrorF("%s argument %d incorrect type expecting a String", CallingName(), n + 1);
  return nullptr;
}

const char *ArgAsTextOrEmpty(ScriptValue *args, int argc, int n) {
  if (args == nullptr || n < 0 || n >= argc) return "";
  const ScriptValue &v = args[n];
  if (KindOf(v) != KIND_STRING || v.str == nullptr) return "";
  return v.str;
}

const char *ArgAsTextOrNull(ScriptValue *args, int argc, int n) {
  if (args == nullptr || n < 0 || n >= argc || KindOf(args[n]) != KIND_STRING) return nullptr;
  return args[n].str;
}

void RegisterBuiltins(const BuiltinRegistration *rows, int count) {
  for (int i = 0; i < count; ++i) RegisterBuiltin(rows[i].name, rows[i].function, rows[i].argCount);
}
