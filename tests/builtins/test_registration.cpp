// Every built-in family at its fixed place, as the start-up registers them:
// each name at its index with its argument count, the names whose
// implementation is not built yet included, so bytecode and compiled game
// code resolve to the same indices whatever is built; and every name on the
// shared placeholder answering, when called, with its own name.
#include "BuiltinsTest.h"

#include "Platform/Console.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Extension/Extension_Main.h"
#include "Files/Function/Function_Misc.h"
#include "Files/IO/Gamepad_Class.h"
#include "Files/Quillfire.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Runner/Runner_Form.h"
#include "support/family_tables.h"
#include "support/Kept.h"

#include <cstring>
#include <string>
#include <vector>

namespace bttest {
namespace {

using Expected = qftest::families::FamilyEntry;
using namespace qftest::families;

struct Rows {
  const Expected *rows;
  int count;
};
template <int N> Rows Of(const Expected (&rows)[N]) { return {rows, N}; }

struct Step {
  const char *trace;
  std::vector<Rows> families; // registered one after the other by the step
};

const std::vector<Step> &Steps() {
  static const std::vector<Step> steps = {
      {"HighScore..", {}},
      {"Game..", {Of(kGame)}},
      {"Math..", {Of(kMath)}},
      {"Graphic..", {Of(kGraphic)}},
      {"Action..", {Of(kAction)}},
      {"File..", {Of(kFile)}},
      {"Resource..", {Of(kResource)}},
      {"Interaction..", {Of(kInteraction)}},
      {"3D..", {Of(kD3D)}},
      {"Particle..", {Of(kParticle)}},
      {"Misc..", {Of(kMisc)}},
      {"DS..", {Of(kDS)}},
      {"Sound..", {Of(kSound)}},
      {"Physics..", {Of(kPhysics)}},
      {"Gamepad..", {Of(kGamepad)}},
      {"Buffers..", {Of(kBuffers), Of(kVertexBuffer)}},
      {"Networking..", {Of(kNetworking)}},
      {"Shaders..", {Of(kShader), Of(kVertexFormat), Of(kSteam), Of(kPush)}},
      {"Zuno..", {Of(kIAP), Of(kZuno), Of(kWin8)}},
  };
  return steps;
}

int Size(const Step &step) {
  int n = 0;
  for (const Rows &r : step.families) n += r.count;
  return n;
}

class FamilyRegistration : public StartUpRegistryTest {
protected:
  // The names the registry holds from index first on.
  void ExpectRows(int first, const Expected *rows, int count, const char *family) {
    for (int i = 0; i < count; ++i) {
      const char *name = nullptr;
      BuiltinFunction function = nullptr;
      int args = -99;
      GetBuiltinInfo(first + i, &name, &function, &args);
      ASSERT_NE(name, nullptr) << family << " index " << first + i;
      EXPECT_STREQ(name, rows[i].name) << family << " index " << first + i;
      EXPECT_EQ(args, rows[i].args) << rows[i].name;
      EXPECT_NE(function, nullptr) << rows[i].name;
    }
  }
};

TEST_F(FamilyRegistration, EveryFamilyRegistersEveryNameAtItsPlace) {
  const BuiltinFamilyStep *steps = nullptr;
  const int n = InitQFLFunctions_Steps(&steps);
  ASSERT_EQ(n, static_cast<int>(Steps().size()));
  int first = 0;
  for (int s = 0; s < n; ++s) {
    const Step &want = Steps()[static_cast<size_t>(s)];
    ASSERT_STREQ(steps[s].trace, want.trace);
    ASSERT_EQ(g_BuiltinCount, first) << want.trace;
    ::testing::internal::CaptureStdout();
    steps[s].registerFamily();
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_BuiltinCount - first, Size(want)) << want.trace;
    for (const Rows &family : want.families) {
      ExpectRows(first, family.rows, family.count, want.trace);
      first += family.count;
    }
  }
  // No family registers a name of another: every name is found at its place.
  for (int i = 0; i < g_BuiltinCount; ++i) {
    int found = -1;
    EXPECT_TRUE(FindFunctionIndex(g_Builtins[i].name, &found)) << g_Builtins[i].name;
    EXPECT_EQ(found, i) << g_Builtins[i].name;
  }
}

TEST_F(FamilyRegistration, IndicesCountFromTheFirstFamilyOn) {
  RegisterAsStartUp();
  // A few fixed points, counted from the tables: the first and last names of
  // the start-up's families.
  int expected = 0;
  for (const Step &step : Steps()) {
    for (const Rows &family : step.families) {
      int index = -1;
      EXPECT_TRUE(FindFunctionIndex(family.rows[0].name, &index));
      EXPECT_EQ(index, expected) << family.rows[0].name;
      EXPECT_TRUE(FindFunctionIndex(family.rows[family.count - 1].name, &index));
      EXPECT_EQ(index, expected + family.count - 1) << family.rows[family.count - 1].name;
      expected += family.count;
    }
  }
  EXPECT_EQ(g_BuiltinCount, expected);
}

// Locked external calls (the flag, or the archive's no-external-calls
// switch) leave the 21 external names out and the rest of the family in
// its order.
TEST_F(FamilyRegistration, LockedExternalCallsLeaveOnlyTheirNamesOut) {
  std::vector<Expected> rest;
  for (const Expected &e : kMisc)
    if (std::strncmp(e.name, "external_", 9) != 0) rest.push_back(e);
  ASSERT_EQ(rest.size(), 76u);
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way == 0 ? "flag" : "archive switch");
    FreeBuiltins();
    ExternalCallsLocked = way == 0;
    if (way == 1) {
      const bool launched = g_IsLaunchedGame;
      g_IsLaunchedGame = false;
      g_ExternalCallsDisabled = true;
      ExternalCalls_Settle();
      g_ExternalCallsDisabled = false;
      g_IsLaunchedGame = launched;
    }
    InitMiscFunctions();
    ASSERT_EQ(g_BuiltinCount, 76);
    ExpectRows(0, rest.data(), static_cast<int>(rest.size()), "Misc..");
  }
  FreeBuiltins();
  const bool launched = g_IsLaunchedGame;
  g_IsLaunchedGame = false;
  ExternalCalls_Settle();
  g_IsLaunchedGame = launched;
  ASSERT_FALSE(ExternalCallsLocked);
  InitMiscFunctions();
  EXPECT_EQ(g_BuiltinCount, 97);
  ExpectRows(0, kMisc, 97, "Misc..");
}

// Each name on the placeholder answers by its own name, is not fatal, and
// leaves the result at 0; a name registered after the families answers the
// same way, so the check holds once every family is built.
TEST_F(FamilyRegistration, EveryPlaceholderReportsItsOwnName) {
  RegisterAsStartUp();
  RegisterBuiltin("registration_probe_name", nullptr, 2);
  int placeholders = 0;
  ScriptValue args[2] = {MakeReal(1), MakeReal(2)};
  ::testing::internal::CaptureStdout(); // the reports, read through the console hook
  for (int i = 0; i < g_BuiltinCount; ++i) {
    if (!IsBuiltinPlaceholder(i)) continue;
    ++placeholders;
    TakeConsole();
    ScriptValue result = MakeReal(0);
    g_Builtins[i].function(result, nullptr, nullptr, 2, args);
    const std::string console = TakeConsole();
    EXPECT_NE(console.find(std::string(g_Builtins[i].name) + " is not available in this runtime"), std::string::npos)
        << g_Builtins[i].name << ": " << console;
    EXPECT_EQ(KindOf(result), static_cast<int>(KIND_REAL)) << g_Builtins[i].name;
    EXPECT_EQ(result.real, 0.0) << g_Builtins[i].name;
    EXPECT_FALSE(StoppingByError) << g_Builtins[i].name;
    EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE) << g_Builtins[i].name;
  }
  ::testing::internal::GetCapturedStdout();
  EXPECT_GE(placeholders, 1);
  EXPECT_TRUE(IsBuiltinPlaceholder(g_BuiltinCount - 1));
  // Names with their own functions are not on the placeholder.
  int index = -1;
  ASSERT_TRUE(FindFunctionIndex("instance_create", &index));
  EXPECT_FALSE(IsBuiltinPlaceholder(index));
  ASSERT_TRUE(FindFunctionIndex("ds_list_create", &index));
  EXPECT_FALSE(IsBuiltinPlaceholder(index));
}

} // namespace
} // namespace bttest
