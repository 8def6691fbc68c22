/*
 * Prepares and cleans up the state around each platform test and lets tests call built-ins by
 * name. SetUp makes the save area first, then the script run, then registers the built-ins;
 * TearDown goes the other way and leaves the base fixture for last. Real and Text go through Call,
 * check the kind of the result and free it, so tests compare plain C++ values.
 */
#include "PlatformTest.h"

#include "Platform/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_Misc.h"
#include "Files/Function/Zuno_AchievementCache.h"
#include "Files/Function/Zuno_Callbacks.h"
#include "Files/Function/Function.h"
#include "Files/Run/Run_Global.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Main.h"
#include "support/BuiltinCall.h"
#include "support/GameFixture.h"

namespace platformtest {

ScriptValue Str(const char *text) {
  ScriptValue v = MakeReal(0);
  SetString(v, text);
  return v;
}

void PlatformTest::SetUp() {
  qftest::SaveAreaTest::SetUp();
  qftest::BeginScriptRun();
  ZunoFunctions_Install();
  InitDataStructureFunctions();
  InitMiscFunctions();
  InitZunoFunctions();
  qftest::KeepConsole();
}

void PlatformTest::TearDown() {
  ScriptCallback_Clear();
  AchievementCache_Clear();
  FreeBuiltins();
  qftest::EndScriptRun();
  qftest::SaveAreaTest::TearDown();
}

ScriptValue PlatformTest::Call(const char *name, std::vector<ScriptValue> args) {
  return qftest::CallBuiltin(name, std::move(args));
}

// A result of another kind is reported and turned into -12345.0, so the caller's own comparison
// fails too. EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns
// a value.
double PlatformTest::Real(const char *name, std::vector<ScriptValue> args) {
  ScriptValue v = Call(name, std::move(args));
  EXPECT_EQ(KindOf(v), static_cast<int>(KIND_REAL)) << name;
  double d = KindOf(v) == KIND_REAL ? v.real : -12345.0;
  FreeValue(v);
  return d;
}

std::string PlatformTest::Text(const char *name, std::vector<ScriptValue> args) {
  ScriptValue v = Call(name, std::move(args));
  EXPECT_EQ(KindOf(v), static_cast<int>(KIND_STRING)) << name;
  std::string s = KindOf(v) == KIND_STRING && v.str != nullptr ? v.str : "<not a text>";
  FreeValue(v);
  return s;
}

std::string PlatformTest::Error() const { return qftest::LastErrorMessage(); }

std::string PlatformTest::TakeConsole() { return qftest::TakeConsole(); }

} // namespace platformtest
