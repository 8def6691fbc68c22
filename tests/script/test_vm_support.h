// Shared set-up of the bytecode machine tests: running assembled code,
// silent-error runs, death tests that see the error report, and a few
// built-ins that hand back values of every kind.
#pragma once

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Run/Run_Global.h"
#include "test_vm_asm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <vector>
#include <string>
#include <unistd.h>

namespace vmtest {

// The built-ins the tests call, registered once for the program.
struct TestBuiltins {
  int int32;     // (n) -> int32 n
  int int64;     // (n) -> int64 n
  int undefined; // () -> undefined
  int pointer;   // () -> pointer
  int text;      // (n) -> the string "t<n>"
  int record;    // (...) -> real argc; keeps the arguments it saw
  int runCode;   // (unit index in RunCodeUnits) -> runs it through VM_Exec, returns its value
  int args;      // () -> real argument_count * 1000 + argument0 + argument1
  int arg0;      // () -> a copy of argument0
  int visit;     // () -> appends self to g_Visited
};
const TestBuiltins &Builtins();
// What vmt_record saw at its last call.
extern int g_RecordedArgc;
extern ScriptValue g_RecordedArgs[8];
extern CInstance *g_RecordedSelf;
extern CInstance *g_RecordedOther;
extern std::vector<VMBuffer *> g_RunCodeUnits;
extern std::vector<CInstance *> g_Visited;

// Runs the code once; the result starts as the given value.
inline ScriptValue RunCode(VMBuffer *code, ScriptValue start = MakeReal(-12345.0), CInstance *self = nullptr,
                           CInstance *other = nullptr) {
  ScriptValue result = start;
  VM_Exec("test", self, other, code, &result, nullptr, nullptr);
  return result;
}
inline ScriptValue RunCode(Asm &a, ScriptValue start = MakeReal(-12345.0), CInstance *self = nullptr,
                           CInstance *other = nullptr) {
  std::unique_ptr<VMBuffer> code(a.Build());
  return RunCode(code.get(), start, self, other);
}

// Errors are silent inside the scope: a raised error only stops the run and
// sets CompileErrorPending.
class Silent {
public:
  Silent() {
    g_SilentErrors = true;
    CompileErrorPending = false;
  }
  ~Silent() {
    g_SilentErrors = false;
    CompileErrorPending = false;
  }
};

// Inside a death test: the report goes to standard output, which is made to
// go where the death test looks.
inline void ReportToStderr() {
  fflush(stdout);
  dup2(2, 1);
  g_HeadlessRun = true;
  g_ErrorDialogsEnabled = false;
  StoppingByError = false;
}

class VMTest : public ::testing::Test {
protected:
  void SetUp() override {
    VM_Init();
    Builtins();
    g_SilentErrors = false;
    CompileErrorPending = false;
    g_ArgumentCount = 0;
  }
  void TearDown() override { EXPECT_EQ(g_pCurrentExec, nullptr); }
};

inline std::string Text(const ScriptValue &v) { return v.str ? v.str : ""; }

// A script table for call tests: index -> unit (with bytecode or none), as
// the script look-up answers it. It may be changed while code runs; every
// change tells the script calls, as the runtime's table does.
struct ScriptTable {
  std::deque<std::string> names;
  std::vector<std::unique_ptr<CCode>> units;
  inline static ScriptTable *current = nullptr;

  ScriptTable() {
    current = this;
    g_CodeCallableHooks.lookup = Lookup;
    VM_ScriptTableChanged();
  }
  ~ScriptTable() {
    g_CodeCallableHooks.lookup = nullptr;
    current = nullptr;
    VM_ScriptTableChanged();
  }
  int Count() const { return static_cast<int>(entries.size()); }
  CCode *Entry(int index) const { return entries[static_cast<size_t>(index)]; }
  // Puts a unit (null: no script) under an existing index.
  void Set(int index, CCode *unit) {
    entries[static_cast<size_t>(index)] = unit;
    VM_ScriptTableChanged();
  }
  void Remove(int index) { Set(index, nullptr); }
  CCode *Unit(const char *name, Asm *code) {
    names.emplace_back(name);
    units.emplace_back(new CCode("", false));
    units.back()->name = const_cast<char *>(names.back().c_str());
    if (code) units.back()->code = code->Build();
    return units.back().get();
  }
  int Add(const char *name, Asm *code) {
    entries.push_back(Unit(name, code));
    VM_ScriptTableChanged();
    return static_cast<int>(entries.size()) - 1;
  }
  static bool Lookup(int index, VMScriptInfo *info) {
    if (current == nullptr || index < 0 || index >= static_cast<int>(current->entries.size())) return false;
    CCode *unit = current->entries[static_cast<size_t>(index)];
    if (unit == nullptr) return false;
    info->name = unit->GetName();
    info->code = unit;
    info->compiledEntry = nullptr;
    return true;
  }

private:
  std::vector<CCode *> entries; // what the look-up answers; null: no script
};

// f(n) = n <= 0 ? 0 : f(n - 1) + 1, reading n through vmt_arg0.
inline int AddCounter(ScriptTable &table) {
  const int self = table.Count();
  Asm f;
  int base = f.NewLabel();
  f.Call(Builtins().arg0, 0).PushD(0).Op("sle", VMT_D, VMT_V).Branch("bt", base);
  f.Call(Builtins().arg0, 0).PushD(1).ToValue(VMT_D).Op("sub", VMT_V, VMT_V).Call(FUNCTION_INDEX_SCRIPT + self, 1);
  f.PushD(1).ToValue(VMT_D).Op("add", VMT_V, VMT_V).Ret();
  f.Bind(base).PushD(0).ToValue(VMT_D).Ret();
  return table.Add("counter", &f);
}

// A hook of a script call or of a return (the profiler's) that starts the
// debugger and arms a breakpoint at `at` during one run of `code`: gives the
// run's result, and checks that the run paused there exactly once, left no
// locals taken, and that the breakpoint leaves the code as it was.
enum class ArmingHook { Call, Return };
inline uint8_t *g_ArmAt = nullptr;
inline int g_ArmPauses = 0;
inline void ArmAtTrap() {
  if (g_DebuggerActive || g_ArmAt == nullptr) return;
  VM_AddBreakpoint(g_ArmAt);
  VM_ArmBreakpoints();
  g_DebuggerActive = true;
}
inline ScriptValue RunArmedByHook(VMBuffer *code, uint8_t *at, ArmingHook hook) {
  uint32_t original;
  memcpy(&original, at, 4);
  g_ArmAt = at;
  g_ArmPauses = 0;
  g_CodeDebuggerHooks.waitWhilePaused = [] { ++g_ArmPauses; };
  const ProfileMarkHooks marks = g_ProfileMarkHooks;
  if (hook == ArmingHook::Call)
    g_ProfileMarkHooks.push = [](int kind, int) {
      if (kind == 1) ArmAtTrap(); // a script call
    };
  else
    g_ProfileMarkHooks.pop = ArmAtTrap;
  ProfilerActive = true;
  const ScriptValue result = RunCode(code);
  ProfilerActive = false;
  g_ProfileMarkHooks = marks;
  EXPECT_EQ(g_ArmPauses, 1);
  g_DebuggerActive = false;
  g_CodeDebuggerHooks.waitWhilePaused = nullptr;
  EXPECT_EQ(VM_LocalsInUse(), 0);
  VM_RestoreBreakpoints();
  VM_ClearBreakpoints();
  uint32_t word;
  memcpy(&word, at, 4);
  EXPECT_EQ(word, original);
  g_ArmAt = nullptr;
  return result;
}

} // namespace vmtest
