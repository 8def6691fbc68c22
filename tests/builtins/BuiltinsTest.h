// Shared fixture of the value built-in tests: the families registered and
// called through the registry by name as game code calls them, owned values,
// the console captured and fatal reports kept from ending the process.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "Files/Code/Code_Function.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Variable/ScriptValue.h"
#include "support/BuiltinCall.h"
#include "support/Kept.h"
#include "support/OwnedValue.h"

namespace bttest {

// Copies keep a real's kind word, as the value families copy.
void CopyKeepingKind(ScriptValue &to, const ScriptValue &from);
using Val = qftest::OwnedValue<CopyKeepingKind>;

inline Val R(double d) { return Val(MakeReal(d)); }
inline Val S(const char *text) { return Val(MakeString(text)); }
inline Val U() { return Val(MakeUndefined()); }
inline Val I32(int32_t i) { return Val(MakeInt32(i)); }
inline Val I64(int64_t i) { return Val(MakeInt64(i)); }
// A script array of reals, one initializer list per row.
Val Array(std::initializer_list<std::initializer_list<double>> rows);

using qftest::NumberCase;
// Cases of tables of built-in calls: the built-in, its arguments and the real
// or the text it answers.
struct RealCase {
  const char *name;
  std::vector<Val> args;
  double expected;
};
struct TextCase {
  const char *name;
  std::vector<Val> args;
  const char *expected;
};

class BuiltinsTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Calls a registered built-in by its index with copies of the arguments.
  Val Call(const char *name, std::initializer_list<Val> args = {});
  Val CallArgs(const char *name, const std::vector<Val> &args);
  // The same with reals.
  Val CallReals(const char *name, const std::vector<double> &args);
  // Calls with the argument values themselves, so in-place array stores show.
  Val CallOn(const char *name, std::vector<ScriptValue *> args, CInstance *self = nullptr);
  Val CallSelf(const char *name, CInstance *self, std::initializer_list<Val> args = {});
  double Real(const char *name, std::initializer_list<Val> args = {}) { return Call(name, args).Real(); }
  std::string Text(const char *name, std::initializer_list<Val> args = {}) { return Call(name, args).Text(); }
  // Console text since the test began (or since the last Take).
  std::string TakeConsole();
  bool Reported(const char *message) { return TakeConsole().find(message) != std::string::npos; }
};

// A test of the registry the start-up fills: every callback table installed
// (the fixture's capture of the console kept), external calls allowed, the
// registry empty at the start and freed at the end.
class StartUpRegistryTest : public BuiltinsTest {
protected:
  void SetUp() override;
  void TearDown() override;
  // Registers every family as the start-up does.
  static void RegisterAsStartUp();

private:
  qftest::Kept<FrameStageHooks> m_frameHooks{g_FrameStageHooks};
  qftest::Kept<GameStageHooks> m_gameHooks{g_GameStageHooks};
};

} // namespace bttest
