// The graphics family: its registration order, the shared argument
// conversions and the colour, draw-state, text and switch built-ins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Files/Base/Common.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Graphics/Graphics_Text.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Run/Run_Global.h"
#include "support/BuiltinCall.h"

namespace {

// Names that have a real function, in the order they must be registered. Names registered on the
// placeholder are not listed, and the registration test fails for an unlisted name that has a
// function. A new built-in therefore needs its entry here, at the same position among the others.
// Spelling pairs do not follow one order: draw_set_colour comes before draw_set_color, but
// window_set_color before window_set_colour.
const char *const kExpectedOrder[] = {"draw_set_colour",
                                      "draw_set_color",
                                      "draw_set_alpha",
                                      "draw_get_colour",
                                      "draw_get_color",
                                      "draw_get_alpha",
                                      "make_colour",
                                      "make_color",
                                      "make_colour_rgb",
                                      "make_color_rgb",
                                      "make_colour_hsv",
                                      "make_color_hsv",
                                      "colour_get_red",
                                      "color_get_red",
                                      "colour_get_green",
                                      "color_get_green",
                                      "colour_get_blue",
                                      "color_get_blue",
                                      "colour_get_hue",
                                      "color_get_hue",
                                      "colour_get_saturation",
                                      "color_get_saturation",
                                      "colour_get_value",
                                      "color_get_value",
                                      "merge_colour",
                                      "merge_color",
                                      "draw_set_blend_mode",
                                      "draw_set_blend_mode_ext",
                                      "draw_set_colour_write_enable",
                                      "draw_set_color_write_enable",
                                      "draw_set_alpha_test",
                                      "draw_get_alpha_test",
                                      "draw_set_alpha_test_ref_value",
                                      "draw_get_alpha_test_ref_value",
                                      "draw_clear",
                                      "draw_clear_alpha",
                                      "draw_set_circle_precision",
                                      "draw_point",
                                      "draw_point_colour",
                                      "draw_point_color",
                                      "draw_line",
                                      "draw_line_width",
                                      "draw_line_colour",
                                      "draw_line_color",
                                      "draw_line_width_colour",
                                      "draw_line_width_color",
                                      "draw_rectangle",
                                      "draw_rectangle_colour",
                                      "draw_rectangle_color",
                                      "draw_roundrect",
                                      "draw_roundrect_ext",
                                      "draw_roundrect_colour",
                                      "draw_roundrect_color",
                                      "draw_roundrect_colour_ext",
                                      "draw_roundrect_color_ext",
                                      "draw_triangle",
                                      "draw_triangle_colour",
                                      "draw_triangle_color",
                                      "draw_circle",
                                      "draw_circle_colour",
                                      "draw_circle_color",
                                      "draw_ellipse",
                                      "draw_ellipse_colour",
                                      "draw_ellipse_color",
                                      "draw_arrow",
                                      "draw_button",
                                      "draw_healthbar",
                                      "draw_path",
                                      "draw_primitive_begin",
                                      "draw_primitive_begin_texture",
                                      "draw_primitive_end",
                                      "draw_vertex",
                                      "draw_vertex_colour",
                                      "draw_vertex_color",
                                      "draw_vertex_texture",
                                      "draw_vertex_texture_colour",
                                      "draw_vertex_texture_color",
                                      "draw_set_font",
                                      "draw_set_halign",
                                      "draw_set_valign",
                                      "string_width",
                                      "string_height",
                                      "string_width_ext",
                                      "string_height_ext",
                                      "draw_text",
                                      "draw_text_ext",
                                      "draw_text_transformed",
                                      "draw_text_ext_transformed",
                                      "draw_text_colour",
                                      "draw_text_color",
                                      "draw_text_ext_colour",
                                      "draw_text_ext_color",
                                      "draw_text_transformed_colour",
                                      "draw_text_transformed_color",
                                      "draw_text_ext_transformed_colour",
                                      "draw_text_ext_transformed_color",
                                      "display_get_width",
                                      "display_get_height",
                                      "display_get_colordepth",
                                      "display_get_frequency",
                                      "display_get_orientation",
                                      "display_set_size",
                                      "display_set_colordepth",
                                      "display_set_frequency",
                                      "display_set_all",
                                      "display_test_all",
                                      "display_reset",
                                      "display_mouse_get_x",
                                      "display_mouse_get_y",
                                      "display_mouse_set",
                                      "window_set_visible",
                                      "window_get_visible",
                                      "window_set_fullscreen",
                                      "window_get_fullscreen",
                                      "window_set_showborder",
                                      "window_get_showborder",
                                      "window_set_showicons",
                                      "window_get_showicons",
                                      "window_set_stayontop",
                                      "window_get_stayontop",
                                      "window_set_sizeable",
                                      "window_get_sizeable",
                                      "window_set_caption",
                                      "window_get_caption",
                                      "window_set_cursor",
                                      "window_get_cursor",
                                      "window_set_color",
                                      "window_set_colour",
                                      "window_get_color",
                                      "window_get_colour",
                                      "window_set_min_width",
                                      "window_set_max_width",
                                      "window_set_min_height",
                                      "window_set_max_height",
                                      "window_set_position",
                                      "window_set_size",
                                      "window_set_rectangle",
                                      "window_center",
                                      "window_default",
                                      "window_get_x",
                                      "window_get_y",
                                      "window_get_width",
                                      "window_get_height",
                                      "window_get_visible_rects",
                                      "window_mouse_get_x",
                                      "window_mouse_get_y",
                                      "window_mouse_set",
                                      "window_view_mouse_get_x",
                                      "window_view_mouse_get_y",
                                      "window_view_mouse_set",
                                      "window_views_mouse_get_x",
                                      "window_views_mouse_get_y",
                                      "window_views_mouse_set",
                                      "screen_save",
                                      "screen_save_part",
                                      "draw_getpixel",
                                      "draw_getpixel_ext",
                                      "sprite_get_texture",
                                      "sprite_get_uvs",
                                      "background_get_texture",
                                      "background_get_uvs",
                                      "font_get_texture",
                                      "font_get_uvs",
                                      "texture_exists",
                                      "texture_get_width",
                                      "texture_get_height",
                                      "texture_set_interpolation",
                                      "texture_set_interpolation_ext",
                                      "texture_set_blending",
                                      "texture_set_repeat",
                                      "texture_set_repeat_ext",
                                      "texture_preload",
                                      "texture_set_priority",
                                      "draw_self",
                                      "draw_sprite",
                                      "draw_sprite_ext",
                                      "draw_sprite_pos",
                                      "draw_sprite_part",
                                      "draw_sprite_part_ext",
                                      "draw_sprite_general",
                                      "draw_sprite_stretched",
                                      "draw_sprite_stretched_ext",
                                      "draw_sprite_tiled",
                                      "draw_sprite_tiled_ext",
                                      "draw_background",
                                      "draw_background_ext",
                                      "draw_background_part",
                                      "draw_background_part_ext",
                                      "draw_background_general",
                                      "draw_background_stretched",
                                      "draw_background_stretched_ext",
                                      "draw_background_tiled",
                                      "draw_background_tiled_ext",
                                      "tile_get_x",
                                      "tile_get_y",
                                      "tile_get_left",
                                      "tile_get_top",
                                      "tile_get_width",
                                      "tile_get_height",
                                      "tile_get_depth",
                                      "tile_get_visible",
                                      "tile_get_xscale",
                                      "tile_get_yscale",
                                      "tile_get_blend",
                                      "tile_get_alpha",
                                      "tile_get_background",
                                      "tile_set_position",
                                      "tile_set_visible",
                                      "tile_set_background",
                                      "tile_set_region",
                                      "tile_set_depth",
                                      "tile_set_scale",
                                      "tile_set_blend",
                                      "tile_set_alpha",
                                      "tile_add",
                                      "tile_delete",
                                      "tile_exists",
                                      "tile_get_count",
                                      "tile_get_id",
                                      "tile_get_ids",
                                      "tile_get_ids_at_depth",
                                      "tile_layer_hide",
                                      "tile_layer_show",
                                      "tile_layer_delete",
                                      "tile_layer_shift",
                                      "tile_layer_find",
                                      "tile_layer_delete_at",
                                      "tile_layer_depth",
                                      "surface_create",
                                      "surface_create_ext",
                                      "surface_resize",
                                      "surface_exists",
                                      "surface_free",
                                      "surface_get_width",
                                      "surface_get_height",
                                      "surface_get_texture",
                                      "surface_set_target",
                                      "surface_set_target_ext",
                                      "surface_reset_target",
                                      "draw_surface",
                                      "draw_surface_ext",
                                      "draw_surface_part",
                                      "draw_surface_part_ext",
                                      "draw_surface_general",
                                      "draw_surface_stretched",
                                      "draw_surface_stretched_ext",
                                      "draw_surface_tiled",
                                      "draw_surface_tiled_ext",
                                      "surface_save",
                                      "surface_save_part",
                                      "surface_getpixel",
                                      "surface_getpixel_ext",
                                      "surface_copy",
                                      "surface_copy_part",
                                      "skeleton_animation_set",
                                      "skeleton_animation_set_ext",
                                      "skeleton_animation_get",
                                      "skeleton_animation_get_ext",
                                      "skeleton_animation_mix",
                                      "skeleton_animation_clear",
                                      "skeleton_animation_get_duration",
                                      "skeleton_skin_set",
                                      "skeleton_skin_get",
                                      "skeleton_attachment_set",
                                      "skeleton_attachment_get",
                                      "skeleton_attachment_create",
                                      "skeleton_collision_draw_set",
                                      "skeleton_bone_data_get",
                                      "skeleton_bone_data_set",
                                      "skeleton_bone_state_get",
                                      "skeleton_bone_state_set",
                                      "draw_skeleton",
                                      "draw_skeleton_time",
                                      "draw_skeleton_collision",
                                      "skeleton_animation_list",
                                      "skeleton_skin_list",
                                      "skeleton_slot_data",
                                      "draw_enable_drawevent",
                                      "draw_enable_swf_aa",
                                      "draw_set_swf_aa_level",
                                      "draw_get_swf_aa_level",
                                      "shader_enable_corner_id"};

// Registers the graphics family alone in an empty table and gives tests a way to call its
// functions by name. The built-ins work on global state, so SetUp and TearDown both reset colour
// and text state. Globals outside those resets, such as CirclePrecision or VectorAALevel, have to
// be put back by the test that changes them.
class GraphicsFamily : public ::testing::Test {
protected:
  void SetUp() override {
    // Anything left in the table from earlier would shift the indexes and the total that the
    // registration test compares.
    FreeBuiltins();
    InitGraphicsFunctions();
    // Kept so that TearDown can put back the value the process had, whatever it was.
    m_oldHeadless = g_HeadlessRun;
    g_HeadlessRun = true; // error reports print, no dialog
    Draw_ResetColour();
    Text_ResetState();
  }
  void TearDown() override {
    g_HeadlessRun = m_oldHeadless;
    FreeBuiltins();
    Draw_ResetColour();
    Text_ResetState();
  }
  static BuiltinFunction Find(const char *name) { return qftest::FindBuiltin(name); }
  // Runs one built-in with the given values and returns its result. The result starts as the real
  // 0, so a function that does not set it reads as 0. An unknown name fails the expectation and
  // also returns 0, so the test goes on without calling a null pointer. The two pointer arguments
  // are passed as null, so only functions that can do without them belong here.
  static ScriptValue Call(const char *name, std::vector<ScriptValue> args) {
    BuiltinFunction f = Find(name);
    EXPECT_NE(f, nullptr) << name;
    ScriptValue result = MakeReal(0);
    // Cleared for each call, so that LastError reports on the latest call and not on one that
    // failed before it.
    ErrorOccurred = false;
    if (f) f(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    // The helper frees the values it was given once the call is over, so a caller passing a string
    // must not use or free it afterwards.
    for (ScriptValue &v : args) FreeValue(v);
    return result;
  }
  // Shorthand for calls that take and return numbers only. It also serves for setters, whose
  // result is ignored: Call presets a real, so the kind check holds even if the setter stores
  // nothing. A string argument has to go through Call instead.
  static double Real(const char *name, std::vector<double> args) {
    std::vector<ScriptValue> v;
    for (double d : args) v.push_back(MakeReal(d));
    ScriptValue r = Call(name, v);
    EXPECT_EQ(KindOf(r), KIND_REAL) << name;
    return r.real;
  }
  // Gives the error text only if the latest call raised an error, and an empty string otherwise.
  // Call clears the flag but not the text, so without the flag check an old message could satisfy
  // a later test.
  static std::string LastError() { return ErrorOccurred && LastErrorText != nullptr ? LastErrorText : ""; }
  bool m_oldHeadless = false;
};

TEST_F(GraphicsFamily, RegistersItsNamesInOrderOnce) {
  // The built names in their order, among the names on the placeholder.
  const int n = static_cast<int>(sizeof kExpectedOrder / sizeof kExpectedOrder[0]);
  // The total counts placeholders as well as the names in kExpectedOrder, so it changes whenever a
  // name of either sort is added.
  ASSERT_EQ(g_BuiltinCount, 282);
  // Index of the next listed name still to be met. The loop walks the whole table and moves this
  // on only at a match, so placeholders may stand anywhere between listed names. With A, p, B
  // registered and A, B listed, A matches, p must be a placeholder, and B matches.
  int next = 0;
  for (int i = 0; i < g_BuiltinCount; ++i) {
    const char *name = nullptr;
    BuiltinFunction f = nullptr;
    int argc = 0;
    GetBuiltinInfo(i, &name, &f, &argc);
    // Must stop the test here, since strcmp below cannot take a null name.
    ASSERT_NE(name, nullptr);
    EXPECT_NE(f, nullptr);
    if (next < n && std::strcmp(name, kExpectedOrder[next]) == 0) {
      EXPECT_FALSE(IsBuiltinPlaceholder(i)) << name;
      ++next;
    } else {
      // This branch also catches a name out of place or registered twice. It no longer equals the
      // next listed name, so it is expected to be a placeholder, and a real function fails that.
      EXPECT_TRUE(IsBuiltinPlaceholder(i)) << name;
    }
  }
  // Shows that the walk reached the end of the list. If a listed name is absent, the index stays
  // on it and the names after it are reported too, so the first failure is the one to look at.
  EXPECT_EQ(next, n);
  const GraphicsFamilyEntry *entries = nullptr;
  // The family's own entry list has as many entries as the table, so none was dropped or added on
  // the way in.
  ASSERT_EQ(Graphics_FamilyEntries(&entries), g_BuiltinCount);
  // A sample of argument counts from different parts of the family, from functions without
  // arguments up to the 16 of draw_sprite_general.
  struct {
    const char *name;
    int argc;
  } counts[] = {{"draw_line", 4},
                {"draw_text", 3},
                {"draw_text_color", 8},
                {"make_colour_rgb", 3},
                {"draw_healthbar", 11},
                {"draw_text_ext_transformed_colour", 13},
                {"draw_get_swf_aa_level", 0},
                {"sprite_get_uvs", 2},
                {"texture_set_priority", 2},
                {"draw_self", 0},
                {"draw_sprite_general", 16},
                {"draw_background_tiled_ext", 7},
                {"tile_add", 8},
                {"tile_get_ids", 0},
                {"tile_layer_depth", 2}};
  for (auto &c : counts) {
    int index = -1;
    // An assertion and not an expectation, because the index is still -1 if the lookup fails and
    // must not be used for the argument count.
    ASSERT_TRUE(FindFunctionIndex(c.name, &index)) << c.name;
    EXPECT_EQ(BuiltinArgCount(index), c.argc) << c.name;
  }
  // Spellings share one function.
  EXPECT_EQ(Find("make_colour"), Find("make_color_rgb"));
  EXPECT_EQ(Find("draw_text_colour"), Find("draw_text_color"));
  // Guards the checks above: they would also pass if each lookup returned the same function.
  EXPECT_NE(Find("draw_text"), Find("draw_text_ext"));
}

// Pins down the six conversions from a script number to a 32-bit integer. Rounding takes halves to
// the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The signed conversions return INT32_MIN for
// NaN and for values outside their range, such as 3e9.
TEST(GraphicsConversions, RoundTruncateFloorAndSinglePrecision) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // One input and what each conversion makes of it. The two Single variants go through float
  // first. A float cannot hold 16777217 and makes it 16777216, and it turns 2.9999999999 into 3,
  // so the single floor gives 3 where the plain floor gives 2.
  struct Case {
    double in;
    int32_t round, roundSingle, trunc, floor, floorSingle;
    uint32_t word;
  } cases[] = {
      {2.5, 2, 2, 2, 2, 2, 2},
      {3.5, 4, 4, 3, 3, 3, 3},
      {-0.5, 0, 0, 0, -1, -1, 0},
      {-1.5, -2, -2, -1, -2, -2, 0xFFFFFFFFu},
      {1.9, 2, 2, 1, 1, 1, 1},
      {16777217.0, 16777217, 16777216, 16777217, 16777217, 16777216, 16777217},
      {2.9999999999, 3, 3, 2, 2, 3, 2},
      {-1.0, -1, -1, -1, -1, -1, 0xFFFFFFFFu},
      {3e9, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, 3000000000u},
      {-3e9, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, 0x80000000u},
      {nan, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(RealRoundToInt(c.in), c.round);
    EXPECT_EQ(RealRoundSingleToInt(c.in), c.roundSingle);
    // Truncation and floor part ways below zero: -1.5 truncates to -1 but floors to -2, and -0.5
    // gives 0 and -1.
    EXPECT_EQ(RealToInt(c.in), c.trunc);
    EXPECT_EQ(RealFloorToInt(c.in), c.floor);
    EXPECT_EQ(RealFloorSingleToInt(c.in), c.floorSingle);
    // The unsigned conversion has a wider upper range: 3e9 comes through whole where the signed
    // ones give INT32_MIN. Negative values wrap after truncation, so -1.5 becomes -1 and then
    // 0xFFFFFFFF, while NaN gives 0.
    EXPECT_EQ(RealToUInt32(c.in), c.word);
  }
}

TEST_F(GraphicsFamily, ColourBuiltins) {
  // A colour keeps red in its low byte, then green, then blue, so 1, 2, 3 is 1 + 512 + 196608 =
  // 197121. The first argument of make_colour is neither clamped nor masked: 300 stays 300, which
  // spills into the green byte. Fractions are dropped, so 1.9 gives 1. Merging halfway between 0
  // and 255 gives 127.5 per channel, stored as 128 or 0x80.
  const qftest::NumberCase cases[] = {
      {"make_colour", {300, 0, 0}, 300},
      {"make_colour", {1.9, 0, 0}, 1},
      {"make_colour_rgb", {1, 2, 3}, 1 + 2 * 256 + 3 * 65536},
      {"make_colour_hsv", {256, 255, 255}, 255},
      {"make_colour_hsv", {0.5, 0, 0}, 0},
      {"colour_get_red", {-1}, -1},
      {"colour_get_blue", {16711680}, 255},
      {"colour_get_green", {0x00FF00}, 255},
      {"merge_colour", {0x0000FF, 0xFF0000, 0.5}, 0x800080},
      {"colour_get_value", {0xFFFFFF}, 255},
  };
  for (const qftest::NumberCase &c : cases) EXPECT_EQ(Real(c.name, c.args), c.expected) << c.name << " " << c.args[0];

  // -1 has all bits set, so the three colour bytes become 255. DrawColour keeps the alpha in its
  // top byte, above the colour.
  Real("draw_set_colour", {-1});
  EXPECT_EQ(DrawColour, 0xFFFFFFFFu);
  // An alpha of 0.5 is 127.5 of 255 and is cut to 127, or 0x7F, leaving the colour bytes as they
  // were.
  Real("draw_set_alpha", {0.5});
  EXPECT_EQ(DrawColour, 0x7FFFFFFFu);
  // The getter leaves the alpha byte out, so the script sees 0xFFFFFF and not 0x7FFFFFFF.
  EXPECT_EQ(Real("draw_get_colour", {}), 0xFFFFFF);
  // The alpha is kept as a byte, so a script that sets 0.5 reads back 127 / 255, about 0.498.
  EXPECT_NEAR(Real("draw_get_alpha", {}), 127.0 / 255.0, 1e-6);
  // 30 is stored as 28, the next multiple of four below it.
  Real("draw_set_circle_precision", {30});
  EXPECT_EQ(CirclePrecision, 28);
  // The fixture does not reset the circle precision, so the test does it here to keep 28 from
  // reaching later tests.
  Draw_InitCirclePrecision();
}

TEST_F(GraphicsFamily, AlignmentFontAndTextMeasureKinds) {
  // Each case names a setter, its argument and the global it writes. Fractions are dropped and not
  // rounded, as 1.9 gives alignment 1. An alignment outside 0 to 2 falls back to 0, as the 3
  // shows.
  struct Case {
    const char *name;
    double arg;
    int *field;
    int expect;
  } cases[] = {
      {"draw_set_halign", 1.9, &TextHAlign, 1}, {"draw_set_halign", 2.5, &TextHAlign, 2},
      {"draw_set_halign", 3, &TextHAlign, 0},   {"draw_set_valign", 1, &TextVAlign, 1},
      {"draw_set_font", -0.5, &TextFont, -1},
  };
  for (const Case &c : cases) {
    Real(c.name, {c.arg});
    EXPECT_EQ(*c.field, c.expect) << c.name << " " << c.arg;
  }
  // Measuring a number does not convert it to text. The call reports an error that names the
  // function and returns -1, which a caller can tell from a real size.
  EXPECT_EQ(Real("string_width", {5}), -1);
  EXPECT_NE(LastError().find("string_width: parameter is not a string!"), std::string::npos);
  EXPECT_EQ(Real("string_height", {5}), -1);
  EXPECT_NE(LastError().find("string_height: parameter is not a string!"), std::string::npos);
  // The Fast functions take plain numbers instead of script values but write the same globals as
  // the built-ins, so both routes must agree on what they store.
  DrawSetHAlignFast(2);
  DrawSetVAlignFast(1);
  // No font has this index here, and TextFont is -1 afterwards, not 12345.
  DrawSetFontFast(12345);
  EXPECT_EQ(TextHAlign, 2);
  EXPECT_EQ(TextVAlign, 1);
  EXPECT_EQ(TextFont, -1);
  // Uses the same channel order as make_colour_rgb: 255 + 256 + 131072 is 131583.
  EXPECT_EQ(MakeColourFast(255, 1, 2), 255 + 256 + 2 * 65536);
}

TEST_F(GraphicsFamily, DrawingSwitches) {
  // The draw-event switch belongs to the run state and is not reset by the fixture, so its value
  // is saved here and put back below.
  const bool oldEvents = Run_DrawEvents;
  Real("draw_enable_drawevent", {0});
  EXPECT_FALSE(Run_DrawEvents);
  Real("draw_enable_drawevent", {1});
  EXPECT_TRUE(Run_DrawEvents);
  Run_DrawEvents = oldEvents;

  // The level starts at 1 and is clamped to the range 0 to 1: setting 2 stores 1, and setting -1
  // stores 0.
  EXPECT_EQ(Real("draw_get_swf_aa_level", {}), 1.0);
  Real("draw_set_swf_aa_level", {2});
  EXPECT_EQ(VectorAALevel, 1.0f);
  Real("draw_set_swf_aa_level", {-1});
  EXPECT_EQ(VectorAALevel, 0.0f);
  // Restores the starting level by hand, because the clamping checks left it at 0 and the fixture
  // does not touch it.
  VectorAALevel = 1.0f;

  // A string is refused with an error and the switch stays off.
  Call("draw_enable_swf_aa", {MakeString("yes")});
  EXPECT_NE(LastError().find("Illegal argument type"), std::string::npos);
  EXPECT_FALSE(VectorAAEnabled);
  // Both values have a valid type, so only their number is wrong. The switch staying off shows
  // that the first value was not applied before the count was refused.
  Call("draw_enable_swf_aa", {MakeReal(1), MakeReal(1)});
  EXPECT_NE(LastError().find("Illegal argument count"), std::string::npos);
  EXPECT_FALSE(VectorAAEnabled);

  // The switch turns on only above one half: 0.51 sets it and exactly 0.5 clears it. The result is
  // -1 in both cases, so it says nothing about success. The second call also leaves the global off
  // for the tests that follow.
  EXPECT_EQ(Real("shader_enable_corner_id", {0.51}), -1);
  EXPECT_TRUE(g_CornerIds);
  EXPECT_EQ(Real("shader_enable_corner_id", {0.5}), -1);
  EXPECT_FALSE(g_CornerIds);
  // Goes through Call because the argument is a string. A refused argument returns -1 like an
  // accepted one, so only the error tells them apart.
  ScriptValue r = Call("shader_enable_corner_id", {MakeString("x")});
  EXPECT_EQ(r.real, -1);
  EXPECT_NE(LastError().find("draw_enable_corner_id: Illegal argument type"), std::string::npos);
}

} // namespace
