// The registration of the display, window, screen and surface built-ins in
// the graphics family and of the display and device queries in the platform
// family: names in order at their places, their argument counts, and each
// with a function of its own rather than the shared placeholder.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Function/Zuno_Functions.h"
#include "support/BuiltinCall.h"
#include "support/family_tables.h"

namespace displaytest {
namespace {

struct Row {
  const char *name;
  int args;
};

const Row kDisplayWindow[] = {
    {"display_get_width", 0}, {"display_get_height", 0}, {"display_get_colordepth", 0},
    {"display_get_frequency", 0}, {"display_get_orientation", 0}, {"display_set_size", 2},
    {"display_set_colordepth", 1}, {"display_set_frequency", 1}, {"display_set_all", 4}, {"display_test_all", 4},
    {"display_reset", 1}, {"display_mouse_get_x", 0}, {"display_mouse_get_y", 0}, {"display_mouse_set", 2},
    {"window_set_visible", 1}, {"window_get_visible", 0}, {"window_set_fullscreen", 1},
    {"window_get_fullscreen", 0}, {"window_set_showborder", 1}, {"window_get_showborder", 0},
    {"window_set_showicons", 1}, {"window_get_showicons", 0}, {"window_set_stayontop", 1},
    {"window_get_stayontop", 0}, {"window_set_sizeable", 1}, {"window_get_sizeable", 0}, {"window_set_caption", 1},
    {"window_get_caption", 0}, {"window_set_cursor", 1}, {"window_get_cursor", 0}, {"window_set_color", 1},
    {"window_set_colour", 1}, {"window_get_color", 0}, {"window_get_colour", 0}, {"window_set_min_width", 1},
    {"window_set_max_width", 1}, {"window_set_min_height", 1}, {"window_set_max_height", 1},
    {"window_set_position", 2}, {"window_set_size", 2}, {"window_set_rectangle", 4}, {"window_center", 0},
    {"window_default", 0}, {"window_get_x", 0}, {"window_get_y", 0}, {"window_get_width", 0},
    {"window_get_height", 0}, {"window_get_visible_rects", 4}, {"window_mouse_get_x", 0}, {"window_mouse_get_y", 0},
    {"window_mouse_set", 2}, {"window_view_mouse_get_x", 1}, {"window_view_mouse_get_y", 1},
    {"window_view_mouse_set", 3}, {"window_views_mouse_get_x", 0}, {"window_views_mouse_get_y", 0},
    {"window_views_mouse_set", 2},
};
const Row kScreen[] = {
    {"screen_save", 1}, {"screen_save_part", 5}, {"draw_getpixel", 2}, {"draw_getpixel_ext", 2},
};
const Row kSurfaces[] = {
    {"surface_create", 2}, {"surface_create_ext", 3}, {"surface_resize", 3}, {"surface_exists", 1},
    {"surface_free", 1}, {"surface_get_width", 1}, {"surface_get_height", 1}, {"surface_get_texture", 1},
    {"surface_set_target", 1}, {"surface_set_target_ext", 2}, {"surface_reset_target", 0}, {"draw_surface", 3},
    {"draw_surface_ext", 8}, {"draw_surface_part", 7}, {"draw_surface_part_ext", 11}, {"draw_surface_general", 15},
    {"draw_surface_stretched", 5}, {"draw_surface_stretched_ext", 7}, {"draw_surface_tiled", 3},
    {"draw_surface_tiled_ext", 7}, {"surface_save", 2}, {"surface_save_part", 6}, {"surface_getpixel", 3},
    {"surface_getpixel_ext", 3}, {"surface_copy", 4}, {"surface_copy_part", 8},
};

// The platform family's rows these built-ins fill.
const char *const kPlatformRows[] = {
    "os_get_language", "os_get_region", "code_is_compiled", "display_get_dpi_x", "display_get_dpi_y",
    "display_set_gui_size", "display_get_gui_width", "display_get_gui_height", "display_set_gui_maximise",
    "Zuno_MouseCheckButton", "Zuno_MouseCheckButtonPressed", "Zuno_MouseCheckButtonReleased", "Zuno_MouseX",
    "Zuno_MouseY", "Zuno_MouseXRaw", "Zuno_MouseYRaw", "device_mouse_check_button",
    "device_mouse_check_button_pressed", "device_mouse_check_button_released", "device_mouse_x", "device_mouse_y",
    "device_mouse_raw_x", "device_mouse_raw_y", "device_mouse_x_to_gui", "device_mouse_y_to_gui",
    "window_has_focus", "os_is_network_connected", "os_powersave_enable", "os_lock_orientation",
    "application_surface_draw_enable", "application_get_position", "application_surface_enable",
    "application_surface_is_enabled"};

class Registration : public ::testing::Test {
 protected:
  void SetUp() override { FreeBuiltins(); }
  void TearDown() override { FreeBuiltins(); }
  // Each row follows the one before it, from the index of the first.
  template <size_t N> static void ExpectBlock(const Row (&rows)[N], int expectedStart) {
    int start = -1;
    ASSERT_TRUE(FindFunctionIndex(rows[0].name, &start)) << rows[0].name;
    EXPECT_EQ(start, expectedStart) << rows[0].name;
    qftest::ExpectFamilyRows(start, rows);
  }
};

TEST_F(Registration, GraphicsRowsInOrderAtTheirPlaces) {
  InitGraphicsFunctions();
  // After the 96 colour, draw-state, primitive and text names.
  ExpectBlock(kDisplayWindow, 96);
  ExpectBlock(kScreen, 96 + 57);
  // After the textures (16), sprites and backgrounds (20) and tiles (35).
  ExpectBlock(kSurfaces, 96 + 57 + 4 + 16 + 20 + 35);
  // Spellings share one function; the skeleton names after the surfaces
  // still wait on the placeholder.
  int a = -1, b = -1;
  ASSERT_TRUE(FindFunctionIndex("window_set_colour", &a));
  ASSERT_TRUE(FindFunctionIndex("window_set_color", &b));
  EXPECT_EQ(g_Builtins[a].function, g_Builtins[b].function);
  ASSERT_TRUE(FindFunctionIndex("skeleton_animation_set", &a));
  EXPECT_EQ(a, 96 + 57 + 4 + 16 + 20 + 35 + 26);
}

TEST_F(Registration, PlatformRowsHaveTheirFunctions) {
  InitZunoFunctions();
  int zunoFirst = -1;
  ASSERT_TRUE(FindFunctionIndex(qftest::families::kZuno[0].name, &zunoFirst));
  for (const char *name : kPlatformRows) {
    int index = -1;
    ASSERT_TRUE(FindFunctionIndex(name, &index)) << name;
    EXPECT_FALSE(IsBuiltinPlaceholder(index)) << name;
    // At the row the family's table gives it.
    int row = -1;
    for (size_t i = 0; i < std::size(qftest::families::kZuno); ++i)
      if (std::strcmp(qftest::families::kZuno[i].name, name) == 0) row = static_cast<int>(i);
    ASSERT_GE(row, 0) << name;
    EXPECT_EQ(index, zunoFirst + row) << name;
    EXPECT_EQ(BuiltinArgCount(index), qftest::families::kZuno[row].args) << name;
  }
  int a = -1, b = -1;
  ASSERT_TRUE(FindFunctionIndex("device_mouse_x", &a));
  ASSERT_TRUE(FindFunctionIndex("Zuno_MouseX", &b));
  EXPECT_EQ(g_Builtins[a].function, g_Builtins[b].function);
}

} // namespace
} // namespace displaytest
