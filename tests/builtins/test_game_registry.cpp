// The game family's registration: its names in their fixed order with exact
// argument counts, one operation under two bounce names, and its place in the
// start-up sequence.
#include "BuiltinsTest.h"

#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Game.h"
#include "Files/Run/Quillfire.h"
#include "Files/Run/Run_Hooks.h"

#include <cstring>
#include <set>
#include <string>

namespace {

struct Entry {
  const char *name;
  int args;
};

// The family in its order; the path, motion-planning and activation names
// keep their places on the placeholder until they are built.
const Entry kOrder[] = {
    {"move_random", 2}, {"place_free", 2}, {"place_empty", 2}, {"place_meeting", 3}, {"place_snapped", 2},
    {"move_snap", 2}, {"move_towards_point", 3}, {"move_contact", 1}, {"move_contact_solid", 2},
    {"move_contact_all", 2}, {"move_outside_solid", 2}, {"move_outside_all", 2}, {"move_bounce", 1},
    {"move_bounce_solid", 1}, {"move_bounce_all", 1}, {"move_wrap", 3}, {"motion_set", 2}, {"motion_add", 2},
    {"distance_to_point", 2}, {"distance_to_object", 1}, {"path_start", 4}, {"path_end", 0},
    {"mp_linear_step", 4}, {"mp_linear_path", 5}, {"mp_linear_step_object", 4}, {"mp_linear_path_object", 5},
    {"mp_potential_settings", 4}, {"mp_potential_step", 4}, {"mp_potential_path", 6},
    {"mp_potential_step_object", 4}, {"mp_potential_path_object", 6}, {"mp_grid_create", 6},
    {"mp_grid_destroy", 1}, {"mp_grid_clear_all", 1}, {"mp_grid_clear_cell", 3},
    {"mp_grid_clear_rectangle", 5}, {"mp_grid_add_cell", 3}, {"mp_grid_get_cell", 3},
    {"mp_grid_add_rectangle", 5}, {"mp_grid_add_instances", 3}, {"mp_grid_path", 7}, {"mp_grid_draw", 1},
    {"mp_grid_to_ds_grid", 2}, {"collision_point", 5}, {"collision_rectangle", 7}, {"collision_circle", 6},
    {"collision_ellipse", 7}, {"collision_line", 7}, {"instance_find", 2}, {"instance_exists", 1},
    {"instance_number", 1}, {"instance_position", 3}, {"instance_nearest", 3}, {"instance_furthest", 3},
    {"instance_place", 3}, {"instance_create", 3}, {"instance_copy", 1}, {"instance_change", 2},
    {"instance_destroy", 0}, {"instance_sprite", 1}, {"position_empty", 2}, {"position_meeting", 3},
    {"position_destroy", 2}, {"position_change", 4}, {"instance_deactivate_all", 1},
    {"instance_deactivate_object", 1}, {"instance_deactivate_region", 6}, {"instance_activate_all", 0},
    {"instance_activate_object", 1}, {"instance_activate_region", 5}, {"room_goto", 1},
    {"room_goto_previous", 0}, {"room_goto_next", 0}, {"room_previous", 1}, {"room_next", 1},
    {"room_restart", 0}, {"game_end", 0}, {"game_restart", 0}, {"game_load", 1}, {"game_save", 1},
    {"game_save_buffer", 1}, {"game_load_buffer", 1}, {"transition_define", 2}, {"transition_exists", 1},
    {"sleep", 1}, {"point_in_rectangle", 6}, {"point_in_triangle", 8}, {"point_in_circle", 5},
    {"rectangle_in_rectangle", 8}, {"rectangle_in_triangle", 10}, {"rectangle_in_circle", 7},
};
constexpr int kCount = static_cast<int>(sizeof kOrder / sizeof kOrder[0]);

class GameRegistry : public ::testing::Test {
protected:
  void SetUp() override { FreeBuiltins(); }
  void TearDown() override { FreeBuiltins(); }
};

TEST_F(GameRegistry, NamesInOrderWithExactCounts) {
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
    EXPECT_EQ(index, i) << kOrder[i].name;
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(kCount)); // each name once
  for (const char *later : {"path_start", "mp_grid_create", "instance_activate_all", "instance_deactivate_region"}) {
    int index = -1;
    ASSERT_TRUE(FindFunctionIndex(later, &index)) << later;
    EXPECT_TRUE(IsBuiltinPlaceholder(index)) << later;
  }
  int index = -1;
  ASSERT_TRUE(FindFunctionIndex("instance_create", &index));
  EXPECT_FALSE(IsBuiltinPlaceholder(index));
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
  EXPECT_EQ(functions.size(), static_cast<size_t>(g_BuiltinCount - 1));
}

TEST_F(GameRegistry, StartUpRegistersTheFamilySecond) {
  RunHooks saved = g_RunHooks;
  Game_Install();
  const BuiltinFamilyStep *steps = nullptr;
  int count = InitQFLFunctions_Steps(&steps);
  ASSERT_GE(count, 2);
  EXPECT_STREQ(steps[1].trace, "Game..");
  steps[1].registerFamily();
  EXPECT_EQ(g_BuiltinCount, kCount);
  int index = -1;
  EXPECT_TRUE(FindFunctionIndex("instance_create", &index));
  g_RunHooks = saved;
}

} // namespace
