/*
 * Supplies the built-ins that test bytecode calls, and the globals through which some of them
 * report what they saw. Builtins() registers them on its first call and keeps their indices, which
 * tests pass to Asm::Call. The globals live as long as the program, so a test sets or clears the
 * ones it relies on before its run.
 */
#include "test_vm_support.h"

#include <cstdio>

namespace vmtest {

int g_RecordedArgc = -1;
ScriptValue g_RecordedArgs[8];
CInstance *g_RecordedSelf = nullptr;
CInstance *g_RecordedOther = nullptr;
std::vector<VMBuffer *> g_RunCodeUnits;
std::vector<CInstance *> g_Visited;

namespace {

void BInt32(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *args) {
  result = MakeInt32(ArgAsInt32(args, 0));
}
void BInt64(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *args) {
  result = MakeInt64(static_cast<int64_t>(ArgAsReal(args, 0)));
}
void BUndefined(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) { result = MakeUndefined(); }
void BPointer(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) {
  // Static, so the pointer stays valid after the call and is the same each time.
  static int target;
  result = MakePtr(&target);
}
void BText(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *args) {
  char text[32];
  snprintf(text, sizeof text, "t%d", static_cast<int>(ArgAsReal(args, 0)));
  result = MakeString(text);
}
void BRecord(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args) {
  // The shares kept from the previous call are released before their slots are reused. Only the
  // first 8 arguments are kept, though argc is recorded in full.
  for (ScriptValue &v : g_RecordedArgs) FreeValue(v);
  g_RecordedArgc = argc;
  g_RecordedSelf = self;
  g_RecordedOther = other;
  for (int i = 0; i < argc && i < 8; ++i) {
    g_RecordedArgs[i] = ScriptValue{};
    CopyValueShared(g_RecordedArgs[i], args[i]);
  }
  result = MakeReal(argc);
}
void BRunCode(ScriptValue &result, CInstance *self, CInstance *other, int, ScriptValue *args) {
  int index = static_cast<int>(ArgAsReal(args, 0));
  VM_Exec("inner", self, other, g_RunCodeUnits.at(static_cast<size_t>(index)), &result, nullptr, nullptr);
}

void BArgs(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) {
  result = MakeReal(g_ArgumentCount * 1000 + ValueToReal(g_ArgumentValues[0]) + ValueToReal(g_ArgumentValues[1]));
}
void BArg0(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) {
  CopyValueShared(result, g_ArgumentValues[0]);
}
void BVisit(ScriptValue &result, CInstance *self, CInstance *, int, ScriptValue *) {
  g_Visited.push_back(self);
  result = MakeReal(0);
}

int Register(const char *name, BuiltinFunction function, int argc) {
  RegisterBuiltin(name, function, argc);
  // Relies on registration appending to the table, so the newest entry is the last.
  return g_BuiltinCount - 1;
}

} // namespace

const TestBuiltins &Builtins() {
  // The order must follow the fields of TestBuiltins: all are int, so a swapped pair would still
  // compile.
  static const TestBuiltins builtins = {
      Register("vmt_int32", BInt32, 1),         Register("vmt_int64", BInt64, 1),
      Register("vmt_undefined", BUndefined, 0), Register("vmt_pointer", BPointer, 0),
      Register("vmt_text", BText, 1),           Register("vmt_record", BRecord, -1),
      Register("vmt_run_code", BRunCode, 1),    Register("vmt_args", BArgs, 0),
      Register("vmt_arg0", BArg0, 0),           Register("vmt_visit", BVisit, 0),
  };
  return builtins;
}

} // namespace vmtest
