// The registry of built-in functions and the function index space shared with
// scripts and extension functions. Names resolve to indices once, at compile
// or load time; calls go by index.
#pragma once

#include "Files/Variable/Variable.h"

#include <cstdint>

class CInstance;
class CCode;
struct VMScriptInfo;

using BuiltinFunction = void (*)(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
// A built-in's fast path on its own (see BuiltinRecord::quick).
using BuiltinQuick = bool (*)(ScriptValue &result, int argc, ScriptValue *args);

struct BuiltinRecord {
  char name[64];
  BuiltinFunction function;
  int32_t argCount;  // -1: any number
  int32_t callCount; // -1 at registration
  // The function only reads the strings of its arguments while it runs: it
  // runs no code, keeps no argument and writes into none, so the engines
  // may lend it a variable's own string instead of a copy.
  bool readsTextOnly;
  // Null, or the function's fast path on its own: it reads the arguments
  // (of any kind) and either writes the result and gives true, or gives
  // false having changed nothing, for the function itself to be called
  // then. It reports nothing, runs no code, keeps no argument, and touches
  // no variable, instance or flag of the engines, so that a loop calling it
  // need not set up or check again what a call could change (the trace and
  // the profiler's marks aside: where either is on, the function is
  // called).
  BuiltinQuick quick;
};

// Function index space.
constexpr int32_t FUNCTION_INDEX_SCRIPT = 100000;         // + script index
constexpr int32_t FUNCTION_INDEX_SCRIPT_EXECUTE = 499999; // outside the compiled build
constexpr int32_t FUNCTION_INDEX_EXTENSION = 500000;      // + extension function id
constexpr int BUILTIN_GROWTH = 500;

extern BuiltinRecord *g_Builtins;
extern int g_BuiltinCount;
extern int g_BuiltinCapacity;

// The sqrt built-in, which the machine's fused runs work out themselves; set
// by MarkBuiltinSqrt when its family registers it.
extern BuiltinFunction g_BuiltinSqrt;

// --- what calls need from above --------------------------------------------
// The scripts and the extension functions, as the registry, the tree
// interpreter and the bytecode machine call them; filled by the script table
// (`Script_Install`, the loader) and the extensions. A null member is the run
// without that table: the name is not found, the call fails with a message.
struct CodeCallableHooks {
  // The index of the script or extension function of that exact name, or -1.
  int (*findScript)(const char *name);
  int (*findExtension)(const char *name);
  // The argument count of an extension function id.
  int (*extensionArgCount)(int id);
  // The tree interpreter's calls: script `scriptIndex` (without the 100000)
  // or extension function `id` (without the 500000) with the argument
  // values; false when the call failed (its message reported).
  bool (*scriptExecute)(int scriptIndex, CInstance *self, CInstance *other, int argc, ScriptValue *result,
                        ScriptValue *args);
  bool (*extensionCall)(int id, CInstance *self, CInstance *other, int argc, ScriptValue *args, ScriptValue *result);
  // A script table whose call of a script is only the plain one
  // (Code_CallScriptUnit) gives the interpreter the script's unit here, and
  // the interpreter makes that call itself instead of going through
  // scriptExecute. Null (the member missing, or a script that needs the
  // table's own call) keeps the general way.
  CCode *(*scriptUnit)(int scriptIndex);
  // After such a call failed: the table marks the failure's message as its
  // own call of the script does. Null leaves the message as it is.
  void (*scriptFailed)(int scriptIndex);
  // The bytecode machine's look-up of a script (VM_Exec.h): whether it
  // exists, its name, its unit and its compiled entry.
  bool (*lookup)(int scriptIndex, VMScriptInfo *info);
  // Extension functions called from bytecode (index without the 500000) with
  // the argument values on the stack, and from compiled code with copies.
  void (*extensionCallById)(int id, int count, ScriptValue *args, ScriptValue *result);
  void (*extensionCallFromCode)(int id, int count, ScriptValue *args, ScriptValue *result);
};
extern CodeCallableHooks g_CodeCallableHooks;

// A null function registers the name on the shared placeholder of its slot:
// the name keeps its index, and a call reports "<name> is not available in
// this runtime" (not fatal) and leaves the result at 0.
void RegisterBuiltin(const char *name, BuiltinFunction function, int argCount);
// One row of a family's registration table; a family registers its rows in
// order, which fixes their indices. A row whose function is null is a name
// this runtime does not carry yet: it registers on the placeholder.
struct BuiltinRegistration {
  const char *name;
  BuiltinFunction function;
  int argCount;
};
void RegisterBuiltins(const BuiltinRegistration *rows, int count);
template <int N> void RegisterBuiltins(const BuiltinRegistration (&rows)[N]) { RegisterBuiltins(rows, N); }
// Marks a registered built-in as one that only reads its strings (see
// BuiltinRecord::readsTextOnly).
void MarkBuiltinTextReader(const char *name);
// Gives a registered built-in its fast path on its own (see
// BuiltinRecord::quick).
void SetBuiltinQuick(const char *name, BuiltinQuick quick);
// Marks the built-in of that name as the square root the fused runs of the
// machine compute themselves (a later replacement of it is not fused).
void MarkBuiltinSqrt(const char *name);
void ReplaceBuiltin(const char *name, BuiltinFunction function);
// True when the record at index runs the placeholder.
bool IsBuiltinPlaceholder(int index);
bool FindFunctionIndex(const char *name, int *index);
int BuiltinArgCount(int index);
void GetBuiltinInfo(int index, const char **name, BuiltinFunction *function, int *argCount);
void FreeBuiltins();

// Argument getters: args is the argument array, n the 0-based argument.
int32_t ArgAsIntOrPointer(ScriptValue *args, int n);
// The same with the whole value: a pointer or int64 keeps all its bits, so a
// texture value is looked up as it was handed out, never cut to 32 bits.
int64_t ArgAsIntOrPointer64(ScriptValue *args, int n);
int32_t ArgAsInt32(ScriptValue *args, int n);
int64_t ArgAsInt64(ScriptValue *args, int n);
double ArgAsReal(ScriptValue *args, int n);
float ArgAsFloat(ScriptValue *args, int n);
void *ArgAsPointer(ScriptValue *args, int n);
const char *ArgAsString(ScriptValue *args, int n);
// For built-ins that take any value where a string is wanted and go on: the string
// of a string argument, "" for a null string, an argument past argc or any other
// kind (never a number's payload read as a pointer).
const char *ArgAsTextOrEmpty(ScriptValue *args, int argc, int n);
// The same, but null (no string at all) for a null string, a missing argument or
// any other kind, for built-ins that refuse what is not a string.
const char *ArgAsTextOrNull(ScriptValue *args, int argc, int n);
