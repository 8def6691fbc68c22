/*
 * Keeps the built-in functions in one growing array, resolves names to call indices and reads
 * typed values from call arguments. Registration appends records, so a built-in's index is its
 * position, and later marks or replacements find the record by name and change it in place. A name
 * without a function runs a placeholder that reports it and answers 0. FindFunctionIndex puts
 * scripts, extension functions and built-ins into one index space, which BuiltinArgCount splits
 * again by range. The argument getters convert between the numeric kinds and report a script error
 * on a kind they do not accept.
 */
#include "Files/Code/Code_Function.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Globals.h"
#include "Platform/MemoryManager.h"
#include "Platform/NameIndex.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// RegisterBuiltin may move this array when it grows, so a pointer to a record must not be kept
// across a registration; an index stays valid.
BuiltinRecord *g_Builtins = nullptr;
int g_BuiltinCount = 0;
int g_BuiltinCapacity = 0;
BuiltinFunction g_BuiltinSqrt = nullptr;

CodeCallableHooks g_CodeCallableHooks = {};

namespace {

const char *const kNumberMessage = "%s argument %d incorrect type expecting a Number";

const char *CallingName() { return g_CallingBuiltinName ? g_CallingBuiltinName : ""; }

// The 32-bit truncation of the x86 conversion: out of range (or NaN) gives
// 0x80000000.
int32_t TruncToInt32(double d) {
  // The lower bound is one further out because truncation goes toward zero: -2147483648.5 still
  // becomes -2147483648. The test comes first since casting a double that is out of range is
  // undefined in C++.
  if (std::isnan(d) || d >= 2147483648.0 || d <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

int64_t TruncToInt64(double d) {
  // Here -2^63 itself is a valid result, and doubles of that size have no fractions, so a plain
  // "less than" is enough below. The upper bound 2^63 is already one too large.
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
  // The name is read at call time, and the count check keeps a slot that is no longer in the
  // registry from being read.
  ReportNotAvailable(result, Slot < g_BuiltinCount ? g_Builtins[Slot].name : "");
}

// Past the slot table only the bytecode machine still names the call.
void LatePlaceholder(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) {
  ReportNotAvailable(result, g_CallingBuiltinName ? g_CallingBuiltinName : "built-in");
}

// The placeholder of a slot, found by halving the slot range. Each answer is
// a function's own address, so no table of thousands of pointers has to be
// relocated (and its pages copied) at every start.
template <int Lo, int Hi> BuiltinFunction PlaceholderIn(int index) {
  // The range halves until one slot is left, so 4096 slots take 12 comparisons. The constexpr
  // branch is what ends the template recursion.
  if constexpr (Hi - Lo == 1) {
    return &SlotPlaceholder<Lo>;
  } else {
    constexpr int Mid = Lo + (Hi - Lo) / 2;
    return index < Mid ? PlaceholderIn<Lo, Mid>(index) : PlaceholderIn<Mid, Hi>(index);
  }
}

// The same index must give the same function each time, since IsBuiltinPlaceholder recognises a
// placeholder by comparing addresses.
BuiltinFunction PlaceholderFor(int index) {
  return index >= 0 && index < kPlaceholderSlots ? PlaceholderIn<0, kPlaceholderSlots>(index) : LatePlaceholder;
}

// Names to the first record of each name: start-up replaces and finds many.
NameIndex<false> g_names(8192); // the registry holds thousands

const char *RecordName(int index) { return g_Builtins[index].name; }

// The index of the first record of that name, or -1.
int FindBuiltinByName(const char *name) {
  // The index answers with a record number or -1 for an unknown name; -2 means it could not be
  // used, and only then is the slow walk needed.
  const int found = g_names.Find(name, g_BuiltinCount, RecordName);
  if (found != -2) return found;
  // No index could be made: the records are walked.
  for (int i = 0; i < g_BuiltinCount; ++i)
    if (std::strcmp(g_Builtins[i].name, name) == 0) return i;
  return -1;
}

} // namespace

void RegisterBuiltin(const char *name, BuiltinFunction function, int argCount) {
  if (g_BuiltinCount >= g_BuiltinCapacity) {
    // Growing by a block of 500 keeps most registrations free of a reallocation.
    g_BuiltinCapacity += BUILTIN_GROWTH;
    g_Builtins = static_cast<BuiltinRecord *>(
        MemoryManager_Realloc(g_Builtins, sizeof(BuiltinRecord) * static_cast<size_t>(g_BuiltinCapacity),
                              "Files/Code/Code_Function", __LINE__, 0));
  }
  BuiltinRecord &record = g_Builtins[g_BuiltinCount++];
  // strncpy fills the rest of the name with zeros.
  if (name != nullptr)
    std::strncpy(record.name, name, sizeof record.name - 1);
  else
    std::memset(record.name, 0, sizeof record.name);
  // At most 63 characters are copied, so the last byte has to be set here to end a longer name.
  record.name[sizeof record.name - 1] = '\0';
  // The count has already gone up, so the new record's own slot is the count minus 1.
  record.function = function != nullptr ? function : PlaceholderFor(g_BuiltinCount - 1);
  record.argCount = argCount;
  record.callCount = -1;
  record.readsTextOnly = false;
  record.quick = nullptr;
}

// An unknown name is ignored, so this must come after the registration of the built-in; the same
// holds for SetBuiltinQuick, MarkBuiltinSqrt and ReplaceBuiltin.
void MarkBuiltinTextReader(const char *name) {
  if (name == nullptr) return;
  const int i = FindBuiltinByName(name);
  if (i >= 0) g_Builtins[i].readsTextOnly = true;
}

void SetBuiltinQuick(const char *name, BuiltinQuick quick) {
  if (name == nullptr) return;
  const int i = FindBuiltinByName(name);
  if (i >= 0) g_Builtins[i].quick = quick;
}

void MarkBuiltinSqrt(const char *name) {
  if (name == nullptr) return;
  const int i = FindBuiltinByName(name);
  // Remembers the function's address and not its index, so a later ReplaceBuiltin puts a different
  // function in the record and the two no longer match.
  if (i >= 0) g_BuiltinSqrt = g_Builtins[i].function;
}

void ReplaceBuiltin(const char *name, BuiltinFunction function) {
  if (name == nullptr) return;
  const int i = FindBuiltinByName(name);
  if (i >= 0) {
    // The record keeps its index and argument count, so calls already resolved to the index reach
    // the new function.
    g_Builtins[i].function = function != nullptr ? function : PlaceholderFor(i);
    g_Builtins[i].readsTextOnly = false; // another function, which may do anything
    // The fast path belongs to the old function; left in place, it would go on answering instead
    // of the replacement.
    g_Builtins[i].quick = nullptr;
  }
}

bool IsBuiltinPlaceholder(int index) {
  if (index < 0 || index >= g_BuiltinCount) return false;
  return g_Builtins[index].function == PlaceholderFor(index);
}

// The order decides which meaning wins: a script hides an extension function or built-in of the
// same name, and an extension function hides a built-in. When nothing matches, the index is left
// at -1 and the result is false.
bool FindFunctionIndex(const char *name, int *index) {
  *index = -1;
  if (name == nullptr || name[0] == '\0') return false;
  if (g_CodeCallableHooks.findScript != nullptr) {
    int script = g_CodeCallableHooks.findScript(name);
    if (script >= 0) {
      *index = FUNCTION_INDEX_SCRIPT + script;
      return true;
    }
  }
  if (g_CodeCallableHooks.findExtension != nullptr) {
    int id = g_CodeCallableHooks.findExtension(name);
    if (id >= 0) {
      *index = FUNCTION_INDEX_EXTENSION + id;
      return true;
    }
  }
  // Checked before the registry, so outside the compiled build this name gets its special index
  // even if a built-in of that name is registered.
  if (!g_CompiledBuild && std::strcmp(name, "script_execute") == 0) {
    *index = FUNCTION_INDEX_SCRIPT_EXECUTE;
    return true;
  }
  *index = FindBuiltinByName(name);
  return *index >= 0;
}

// Gives -1 for any number of arguments and -100 for an index that names nothing.
int BuiltinArgCount(int index) {
  // The ranges are tested from the top down: 500003 is extension function 3, while 499999 and the
  // script indices from 100000 fall to the next test and accept any number.
  if (index > FUNCTION_INDEX_SCRIPT_EXECUTE) {
    // No extension subsystem: there are no extension functions to count.
    return g_CodeCallableHooks.extensionArgCount
               ? g_CodeCallableHooks.extensionArgCount(index - FUNCTION_INDEX_EXTENSION)
               : -100;
  }
  if (index >= FUNCTION_INDEX_SCRIPT) return -1;
  if (index < 0 || index >= g_BuiltinCount) return -100;
  return g_Builtins[index].argCount;
}

void GetBuiltinInfo(int index, const char **name, BuiltinFunction *function, int *argCount) {
  // The outputs are left untouched for a bad index, so the caller should set them beforehand.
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
  // The name index refers to records by number and must go with them, or a refilled registry could
  // be searched through old entries.
  g_names.Forget();
}

// The message counts arguments from 1, so n = 0 is reported as argument 1. The fallback here is
// -1, while the number-only getters fall back to 0.
int32_t ArgAsIntOrPointer(ScriptValue *args, int n) {
  const ScriptValue &v = args[n];
  switch (KindOf(v)) {
  case KIND_REAL: return TruncToInt32(v.real);
  case KIND_INT64:
  case KIND_INT32: return v.v32;
  // Only the low 32 bits of the pointer remain; ArgAsIntOrPointer64 keeps them all.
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
  // Widening keeps the sign, so -1 stays -1.
  case KIND_INT32: return static_cast<int64_t>(v.v32);
  default: ScriptErrorF(kNumberMessage, CallingName(), n + 1); return 0;
  }
}

double ArgAsReal(ScriptValue *args, int n) {
  const ScriptValue &v = args[n];
  switch (KindOf(v)) {
  case KIND_REAL: return v.real;
  // A double holds whole numbers exactly only up to 2^53; larger int64 values are rounded.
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

// The returned text still belongs to the argument: the caller must not free it, or use it after
// the argument is released.
const char *ArgAsString(ScriptValue *args, int n) {
  const ScriptValue &v = args[n];
  if (KindOf(v) == KIND_STRING) return v.str;
  ScriptErrorF("%s argument %d incorrect type expecting a String", CallingName(), n + 1);
  return nullptr;
}

const char *ArgAsTextOrEmpty(ScriptValue *args, int argc, int n) {
  // The bounds are checked before the argument is touched, so an optional argument can be asked
  // for without testing argc first. No error is reported here.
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
  // Rows are appended in table order, so inserting one in the middle shifts the index of those
  // after it.
  for (int i = 0; i < count; ++i) RegisterBuiltin(rows[i].name, rows[i].function, rows[i].argCount);
}
