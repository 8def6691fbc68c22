// The game family's registration: its names in their fixed order with exact
// argument counts, one operation under two bounce names, and its place in the
// start-up sequence.
#include "BuiltinsTest.h"

#include "Files/Code/Code_Function.h"
#include "Files/Function/Function.h"
#include "Files/Quillfire.h"
#include "Files/Run/Run_Hooks.h"
#include "support/family_tables.h"

#include <cstring>
#include <set>
#include <string>

namespace {

// Compares the built-in table that the game family's registration fills with the expected list, by
// position, name, argument count and function pointer. The table is global, so the fixture empties
// it before and after each test, which makes a built-in's index equal its place in the family. Two
// tests register the family directly, and the last one goes through the start-up step list.
const auto &kOrder = qftest::families::kGame;
constexpr int kCount = static_cast<int>(sizeof kOrder / sizeof kOrder[0]);

class GameRegistry : public ::testing::Test {
protected:
  void SetUp() override { FreeBuiltins(); }
  void TearDown() override { FreeBuiltins(); }
};

TEST_F(GameRegistry, NamesInOrderWithExactCounts) {
  // Pins the length of the expected list itself, so a name added to or dropped from that list has
  // to be acknowledged here as well.
  ASSERT_EQ(kCount, 91);
  InitGameFunctions();
  ASSERT_EQ(g_BuiltinCount, kCount);
  std::set<std::string> names;
  for (int i = 0; i < kCount; ++i) {
    const char *name = nullptr;
    BuiltinFunction fn = nullptr;
    int args = -99;
    GetBuiltinInfo(i, &name, &fn, &args);
    EXPECT_STREQ(name, kOrder[i].name) << i;
    EXPECT_EQ(args, kOrder[i].args) << kOrder[i].name;
    EXPECT_NE(fn, nullptr) << kOrder[i].name;
    names.insert(name);
    int index = -1;
    EXPECT_TRUE(FindFunctionIndex(kOrder[i].name, &index));
    // Lookup by name must lead back to the same slot that the lookup by index read.
    EXPECT_EQ(index, i) << kOrder[i].name;
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(kCount)); // each name once
  for (int i = 0; i < kCount; ++i) {                    // every name runs its own function
    int index = -1;
    ASSERT_TRUE(FindFunctionIndex(kOrder[i].name, &index)) << kOrder[i].name;
    EXPECT_FALSE(IsBuiltinPlaceholder(index)) << kOrder[i].name;
  }
  int index = -1;
  ASSERT_TRUE(FindFunctionIndex("instance_create", &index));
  EXPECT_FALSE(IsBuiltinPlaceholder(index));
  // The path and planning names follow distance_to_object, each with its own function.
  ASSERT_TRUE(FindFunctionIndex("distance_to_object", &index));
  // With distance_to_object at index 19, the block checked here runs from 20 to 42, which is 23
  // names.
  const int first = index + 1;
  for (int i = first; i < first + 23; ++i) {
    const char *name = nullptr;
    GetBuiltinInfo(i, &name, nullptr, nullptr);
    EXPECT_TRUE(std::strncmp(name, "path_", 5) == 0 || std::strncmp(name, "mp_", 3) == 0) << name;
    EXPECT_FALSE(IsBuiltinPlaceholder(i)) << name;
  }
  EXPECT_EQ(first, 20);
}

TEST_F(GameRegistry, OneOperationPerBuiltinButTheTwoBounceNames) {
  InitGameFunctions();
  std::set<BuiltinFunction> functions;
  BuiltinFunction bounce = nullptr, bounceSolid = nullptr, bounceAll = nullptr;
  for (int i = 0; i < g_BuiltinCount; ++i) {
    const char *name = nullptr;
    BuiltinFunction fn = nullptr;
    GetBuiltinInfo(i, &name, &fn, nullptr);
    functions.insert(fn);
    if (std::strcmp(name, "move_bounce") == 0) bounce = fn;
    if (std::strcmp(name, "move_bounce_solid") == 0) bounceSolid = fn;
    if (std::strcmp(name, "move_bounce_all") == 0) bounceAll = fn;
  }
  EXPECT_EQ(bounce, bounceSolid);
  EXPECT_NE(bounce, bounceAll);
  // The set keeps one entry per distinct pointer: 91 names with one shared function leave 90. A
  // second shared function would give 89 and fail.
  EXPECT_EQ(functions.size(), static_cast<size_t>(g_BuiltinCount - 1));
}

TEST_F(GameRegistry, StartUpRegistersTheFamilySecond) {
  Game_Install();
  const BuiltinFamilyStep *steps = nullptr;
  int count = InitQFLFunctions_Steps(&steps);
  ASSERT_GE(count, 2);
  EXPECT_STREQ(steps[1].trace, "Game..");
  // Runs this one step without the step before it, so the count equals the family's own size.
  steps[1].registerFamily();
  EXPECT_EQ(g_BuiltinCount, kCount);
  int index = -1;
  EXPECT_TRUE(FindFunctionIndex("instance_create", &index));
}

} // namespace
