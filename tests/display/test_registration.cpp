// The registration of the display, window, screen and surface built-ins in
// the graphics family and of the display and device queries in the platform
// family: names in order at their places, their argument counts, and each
// with a function of its own rather than the shared placeholder.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Function/Function.h"
#include "support/BuiltinCall.h"
#include "support/family_tables.h"

namespace displaytest {
namespace {

using qftest::families::kGraphic;

// A run of the graphics family's rows: its first name, at index `first`,
// and this many rows of the family's table from there.
struct Block {
  const char *name;
  int first, count;
};
// After the 96 colour, draw-state, primitive and text names.
constexpr Block kDisplayWindow{"display_get_width", 96, 57};
constexpr Block kScreen{"screen_save", 96 + 57, 4};
// After the textures (16), sprites and backgrounds (20) and tiles (35).
constexpr Block kSurfaces{"surface_create", 96 + 57 + 4 + 16 + 20 + 35, 26};

class Registration : public ::testing::Test {
protected:
  void SetUp() override { FreeBuiltins(); }
  void TearDown() override { FreeBuiltins(); }
  // Each row follows the one before it, from the index of the first.
  static void ExpectBlock(Block block) {
    int start = -1;
    ASSERT_TRUE(FindFunctionIndex(block.name, &start)) << block.name;
    EXPECT_EQ(start, block.first) << block.name;
    qftest::ExpectFamilyRows(start, kGraphic, block.first, block.count);
  }
};

TEST_F(Registration, GraphicsRowsInOrderAtTheirPlaces) {
  InitGraphicsFunctions();
  ExpectBlock(kDisplayWindow);
  ExpectBlock(kScreen);
  ExpectBlock(kSurfaces);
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
  // The platform family's rows these built-ins fill.
  for (const char *name : qftest::families::kZunoRowsFilledElsewhere) {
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
