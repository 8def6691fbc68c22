// Shared set-up of the bytecode machine tests: running assembled code,
// silent-error runs, death tests that see the error report, and a few
// built-ins that hand back values of every kind.
#pragma once

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Code/ScriptValue.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Run/Run_Global.h"
#include "test_vm_asm.h"

#include <gtest/gtest.h>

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

} // namespace vmtest
