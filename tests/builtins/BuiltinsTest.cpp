/*
 * Calls built-ins by name through the registry and returns their results as owned values. The call
 * helpers all end in CallOn, which finds the function, lines the arguments up and runs it; those
 * that take owned values copy them first, so a test sees stores into its own values only by using
 * CallOn. One fixture registers the math and misc families itself, the other empties the registry
 * so that a test can fill it as the start-up does. Globals that tests change are put back on
 * teardown.
 */
#include "BuiltinsTest.h"

#include "Platform/Console.h"
#include "Files/Base/Random.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Math.h"
#include "Files/Function/Function_Misc.h"
#include "Files/IO/Gamepad_Class.h"
#include "Files/Quillfire.h"
#include "Files/Run/Run_Global.h"
#include "Files/Runner/Runner_Form.h"
#include "Platform/MemoryManager.h"
#include "support/GameFixture.h"

namespace bttest {

void CopyKeepingKind(ScriptValue &to, const ScriptValue &from) { CopyValueKeepKind(to, from); }

Val Array(std::initializer_list<std::initializer_list<double>> rows) {
  Val value;
  qftest::MakeRealArray(&value.v, rows);
  return value;
}

void BuiltinsTest::SetUp() {
  qftest::BeginScriptRun();
  MathEpsilon = 1e-10;
  InitMathFunctions();
  InitMiscFunctions();
  // A fixed seed makes the random draws the same on every run, whatever tests came before.
  Random_Seed(0);
  qftest::KeepConsole();
}

void BuiltinsTest::TearDown() {
  qftest::EndScriptRun();
  MathEpsilon = 1e-10;
  // Only the teardown sets this one, so a test that switches it leaves the next with local time
  // again.
  DateLocalTime = true;
}

Val BuiltinsTest::CallOn(const char *name, std::vector<ScriptValue *> args, CInstance *self) {
  int index = -1;
  EXPECT_TRUE(FindFunctionIndex(name, &index)) << name;
  // A name that is not registered has already failed the expectation; returning here avoids asking
  // for the built-in at index -1.
  if (index < 0) return Val();
  const char *found = nullptr;
  BuiltinFunction function = nullptr;
  int argCount = 0;
  GetBuiltinInfo(index, &found, &function, &argCount);
  EXPECT_STREQ(found, name);
  // Built-ins take their arguments as one contiguous array, so the pointed-to values are gathered
  // here. These elements vanish on return, which is why none of them may remain an array's owner.
  std::vector<ScriptValue> values(args.size());
  for (size_t i = 0; i < args.size(); ++i) values[i] = *args[i];
  Val result;
  function(result.v, self, nullptr, static_cast<int>(values.size()), values.data());
  // A read may make the passed copy an array's owner; hand that back.
  for (size_t i = 0; i < args.size(); ++i)
    if (KindOf(values[i]) == KIND_ARRAY && values[i].arr != nullptr && values[i].arr->owner == &values[i])
      values[i].arr->owner = args[i];
  return result;
}

Val BuiltinsTest::CallArgs(const char *name, const std::vector<Val> &args) {
  // All copies are made before a pointer is taken, so the vector does not move its elements
  // afterwards, and they live until CallOn is done.
  std::vector<Val> copies(args);
  std::vector<ScriptValue *> pointers;
  for (Val &v : copies) pointers.push_back(&v.v);
  return CallOn(name, pointers);
}

Val BuiltinsTest::CallReals(const char *name, const std::vector<double> &args) {
  std::vector<Val> values;
  for (double d : args) values.push_back(R(d));
  return CallArgs(name, values);
}

Val BuiltinsTest::CallSelf(const char *name, CInstance *self, std::initializer_list<Val> args) {
  std::vector<Val> copies(args);
  std::vector<ScriptValue *> pointers;
  for (Val &v : copies) pointers.push_back(&v.v);
  return CallOn(name, pointers, self);
}

Val BuiltinsTest::Call(const char *name, std::initializer_list<Val> args) {
  return CallArgs(name, std::vector<Val>(args));
}

std::string BuiltinsTest::TakeConsole() { return qftest::TakeConsole(); }

void StartUpRegistryTest::SetUp() {
  BuiltinsTest::SetUp();
  // The installs fill the console's mirror with the debugger's: the
  // fixture's capture of the console stays.
  void (*console)(const char *) = g_DebugAppendOutputHook;
  InstallCallbacks();
  g_DebugAppendOutputHook = console;
  // External calls allowed, whatever an archive loaded before left set.
  ExternalCallsLocked = false;
  // The base SetUp has already registered two families; they go so that the test starts with an
  // empty registry.
  FreeBuiltins();
}

void StartUpRegistryTest::TearDown() {
  FreeBuiltins();
  Gamepad_ShutdownLinux(); // the gamepad family's registration opened the pads
  ExternalCallsLocked = false;
  m_frameHooks.Restore();
  m_gameHooks.Restore();
  BuiltinsTest::TearDown();
}

// Fills the registry through the real start-up routine, with its output captured and dropped, and
// then puts both flags back so the fixture's handling of fatal reports holds again.
void StartUpRegistryTest::RegisterAsStartUp() {
  // The start-up settles the external-call lock from the run; the fixture's
  // launched-game flag only keeps fatal reports from ending the process.
  const bool launched = g_IsLaunchedGame, disabled = g_ExternalCallsDisabled;
  g_IsLaunchedGame = false;
  g_ExternalCallsDisabled = false;
  ::testing::internal::CaptureStdout();
  InitQFLFunctions();
  ::testing::internal::GetCapturedStdout();
  g_IsLaunchedGame = launched;
  g_ExternalCallsDisabled = disabled;
}

} // namespace bttest
