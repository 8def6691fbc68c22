// Shared set-up of the compiler tests: built-in constants, variables, the
// machine and the compiler installed, a few test built-ins, one instance to
// run code on, and helpers that run single phases or whole units.
#pragma once

#include "Files/Code/Code_Compiler.h"
#include "Files/Run/Run_Variables.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exec.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Code/Code_Interpret.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Phase1.h"
#include "Files/Code/Code_Phase2.h"
#include "Files/Code/Code_Phase3.h"
#include "Files/Code/Code_Phase4.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Run/Run_Global.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Main.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace qftest {

inline void CompilerTestBuiltinTwo(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *args) {
  SetReal(result, ValueToReal(args[0]) * 10 + ValueToReal(args[1]));
}
inline void CompilerTestBuiltinAny(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *) {
  SetReal(result, argc);
}

// Clears what the post-pass marked, so that every node of the tree takes
// the interpreter's general way.
inline void ClearMarks(ParseNode *node) {
  node->flags = 0;
  for (int i = 0; i < node->childCount; ++i) ClearMarks(&node->children[i]);
}

// A value as text, for comparing outcomes: the kind and what it holds.
inline std::string DescribeValue(const ScriptValue &v) {
  switch (KindOf(v)) {
  case KIND_REAL: {
    char text[64];
    snprintf(text, sizeof text, "real %.17g", v.real);
    return text;
  }
  case KIND_STRING: return std::string("string ") + (v.str ? v.str : "");
  case KIND_ARRAY: return "array";
  default: return "kind " + std::to_string(v.kind) + " " + std::to_string(v.v64);
  }
}

// The built-in constants, the variables, the machine (started once per
// process) and the compiler, as every compiling test needs them.
inline void StartCompilerAndMachine() {
  if (g_ConstCount == 0) Code_Constant_RegisterBuiltins();
  InitVariables();
  VariableNames_Init();
  Variable_InitGlobals();
  static bool machineStarted = false;
  if (!machineStarted) {
    VM_Init();
    machineStarted = true;
  }
  Code_Compiler_Install();
  g_ConstantSourceHooks.onBlankInstance = Instance_RunOnBlank;
}

// A program and a part of the outcome it must give.
struct ProgramCase {
  const char *text;
  const char *want;
};

class CompilerTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_ErrorDialogsEnabled = false;
    g_HeadlessRun = true;
    g_SilentErrors = false;
    g_UseVM = true;
    StartCompilerAndMachine();
    int index = -1;
    if (!FindFunctionIndex("test_two", &index)) RegisterBuiltin("test_two", CompilerTestBuiltinTwo, 2);
    if (!FindFunctionIndex("test_any", &index)) RegisterBuiltin("test_any", CompilerTestBuiltinAny, -1);
    instance = std::make_unique<CInstance>(0.0f, 0.0f, 100000, 0, false);
    CompileErrorPending = false;
  }

  void TearDown() override {
    for (CCode *unit : units) delete unit;
    units.clear();
    instance.reset();
    g_UseVM = true;
    g_VariableStoreHooks.uninitialisedReadsFail = nullptr;
    CompileErrorPending = false;
  }

  // A unit over a text kept alive by the fixture.
  CCode *NewUnit(const std::string &text, bool expression = false) {
    texts.push_back(std::make_unique<std::string>(text));
    CCode *unit = new CCode(texts.back()->c_str(), expression);
    units.push_back(unit);
    return unit;
  }

  // Compiles a unit (bytecode too while useVM); null with the error text kept.
  CCode *Compile(const std::string &text, bool expression = false, bool useVM = false) {
    g_UseVM = useVM;
    CCode *unit = NewUnit(text, expression);
    if (!CCode::Compile(unit, "test")) return nullptr;
    return unit;
  }

  // Phases 1 to 3 only (no post-pass), for parse-tree shapes.
  bool Parse(const std::string &text, bool expression, ParseNode **root) {
    CCode *unit = NewUnit(text, expression);
    LexTokenList tokens{};
    ResolvedTokenList resolved{};
    bool ok = Code_Phase1_Tokenise(unit, &tokens) && Code_Phase2_Resolve(unit, &tokens, &resolved) &&
              (expression ? Code_Phase3_Expression(unit, &resolved, unit->GetTree())
                          : Code_Phase3_Program(unit, &resolved, unit->GetTree()));
    LexTokenList_Free(&tokens);
    ResolvedTokenList_Free(&resolved);
    // Marked compiled so the unit releases its tree.
    unit->compiled = 1;
    *root = unit->GetTree();
    return ok;
  }

  std::string ErrorText() const { return CompileErrorText && CompileErrorPending ? CompileErrorText : ""; }

  // Runs a unit in the chosen engine on the fixture's instance.
  bool Run(CCode *unit, ScriptValue *result, bool useVM) {
    g_UseVM = useVM;
    return Code_Execute(instance.get(), instance.get(), unit, result);
  }

  // Runs a unit on the machine as a launched game runs it, without error
  // dialogs; gives what it printed (the error report, if any).
  std::string RunReporting(CCode *unit, ScriptValue *result) {
    const bool headless = g_HeadlessRun, dialogs = g_ErrorDialogsEnabled;
    g_IsLaunchedGame = true;
    g_HeadlessRun = true;
    g_ErrorDialogsEnabled = false;
    ::testing::internal::CaptureStdout();
    Run(unit, result, true);
    const std::string report = ::testing::internal::GetCapturedStdout();
    g_IsLaunchedGame = false;
    RoomChangeCode = ROOM_CHANGE_NONE;
    StoppingByError = false;
    g_HeadlessRun = headless;
    g_ErrorDialogsEnabled = dialogs;
    return report;
  }

  // One run on the machine, plain (the instruction-by-instruction loop, as
  // while the debugger is attached) or with fused runs: the result, the
  // named variables, the locals still in use and the error report, as text.
  template <class Names> std::string MachineOutcome(CCode *unit, bool plain, const Names &names) {
    PresetVariables(names);
    g_DebuggerActive = plain;
    g_VMStep.mode = -1;
    ScriptValue result = MakeReal(0);
    const std::string report = RunReporting(unit, &result);
    g_DebuggerActive = false;
    std::string text = "result " + DescribeValue(result);
    FreeValue(result);
    text += VariablesText(names);
    text += "; locals in use " + std::to_string(VM_LocalsInUse());
    return text + "; report " + report;
  }

  // One run in the tree interpreter as a launched game runs it (a fatal
  // error ends the game, not the test), called with the argument values
  // 100, 101, ... and an argument count of 2: the result, the named
  // variables, the argument slots in use, the count and the values left
  // behind (each slot then cleared, the count put back to 0), the console of
  // a game the error ended and the error report, as text.
  template <class Names> std::string InterpreterCallOutcome(CCode *unit, const Names &names) {
    PresetVariables(names);
    for (int i = 0; i < VM_ARGUMENT_SLOTS; ++i) g_ArgumentValues[i] = MakeReal(100 + i);
    g_ArgumentCount = 2;
    ScriptValue result = MakeReal(0);
    const bool headless = g_HeadlessRun, dialogs = g_ErrorDialogsEnabled;
    g_IsLaunchedGame = true;
    g_HeadlessRun = true;
    g_ErrorDialogsEnabled = false;
    ::testing::internal::CaptureStdout();
    const bool ok = Run(unit, &result, false);
    const std::string console = ::testing::internal::GetCapturedStdout();
    const bool ended = StoppingByError && RoomChangeCode == ROOM_CHANGE_END;
    StoppingByError = false;
    RoomChangeCode = ROOM_CHANGE_NONE;
    g_IsLaunchedGame = false;
    g_HeadlessRun = headless;
    g_ErrorDialogsEnabled = dialogs;
    std::string text = std::string(ok ? "done" : "failed") + "; result " + DescribeValue(result);
    FreeValue(result);
    text += VariablesText(names);
    text += "; slots in use " + std::to_string(g_ArgumentSlotsInUse) + ", count " + std::to_string(g_ArgumentCount);
    for (int i = 0; i < VM_ARGUMENT_SLOTS; ++i) {
      text += " " + DescribeValue(g_ArgumentValues[i]);
      FreeValue(g_ArgumentValues[i]);
      g_ArgumentValues[i] = MakeReal(0);
    }
    g_ArgumentCount = 0;
    if (ended) text += "; game ended, console: " + console;
    return text + "; report " + (ok ? "" : ErrorText());
  }

  // Compiles a program for the machine and runs it plain, with runs, and
  // with runs again (through the cached fused form), each outcome given by
  // outcome(unit, plain): the three are the same and hold `want`. Gives
  // the outcome ("" when the program did not compile).
  template <class Outcome> std::string ExpectOneOutcome(const char *text, const char *want, Outcome outcome) {
    CCode *unit = Compile(text, false, true);
    if (unit == nullptr) {
      ADD_FAILURE() << ErrorText();
      return "";
    }
    return ExpectOneOutcome(unit, want, outcome);
  }
  // The same for a unit compiled already.
  template <class Outcome> std::string ExpectOneOutcome(CCode *unit, const char *want, Outcome outcome) {
    const std::string plain = outcome(unit, true);
    EXPECT_EQ(outcome(unit, false), plain);
    EXPECT_EQ(outcome(unit, false), plain);
    EXPECT_NE(plain.find(want), std::string::npos) << plain;
    return plain;
  }

  // The instance's variables of these names: each set to real -1 before a
  // run, then read back as "; name value" text.
  template <class Names> void PresetVariables(const Names &names) {
    for (const char *name : names) {
      ScriptValue v = MakeReal(-1);
      Variable_SetValue(instance.get(), VariableIdFromName(name), ARRAY_NO_INDEX, &v);
    }
  }
  template <class Names> std::string VariablesText(const Names &names) {
    std::string text;
    for (const char *name : names) {
      ScriptValue v = MakeReal(0);
      Variable_GetValue(instance.get(), VariableIdFromName(name), ARRAY_NO_INDEX, &v);
      text += std::string("; ") + name + " " + DescribeValue(v);
      FreeValue(v);
    }
    return text;
  }

  double InstanceReal(const char *name) {
    ScriptValue v = MakeReal(0.0);
    Variable_GetValue(instance.get(), VariableIdFromName(name), ARRAY_NO_INDEX, &v);
    double d = KindOf(v) == KIND_REAL ? v.real : -999999.0;
    FreeValue(v);
    return d;
  }

  std::unique_ptr<CInstance> instance;
  std::vector<CCode *> units;
  std::vector<std::unique_ptr<std::string>> texts;
};

} // namespace qftest
