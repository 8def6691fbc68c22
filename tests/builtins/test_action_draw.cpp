// Drawing actions under the test X server, checked by reading pixels back:
// texts through the current font, colour and alignment, shapes and
// gradients, with the relative flag on and off.
#include "draw/DrawGL.h"

#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Action.h"
#include "Files/Graphics/Graphics_Text.h"
#include "Platform/Console.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/JPEG_Main.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Option/Option_Main.h"
#include "Files/Particle/Particle_Effect.h"
#include "Files/Particle/Particle_System.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Global.h"
#include "support/BuiltinCall.h"

#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

namespace bttest {
// Declared by hand because no header carries these two; their definitions sit in
// test_action_draw_font.cpp, and the parameter types must match there or the link fails.
bool ActionDrawFont_Load(int32_t whitePage);
void ActionDrawFont_Free();
} // namespace bttest

namespace {

using drawtest::GLDrawTest;

// Gives each test a GL target, the registered actions and a loaded font, built in that order
// because the font's glyphs need a texture page that already exists. Act makes the call, Clear
// blanks the screen between drawings, and the inherited Grab reads the pixels back.
class ActionDraw : public GLDrawTest {
protected:
  void SetUp() override {
    GLDrawTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function only, so it has to be asked
    // for here; otherwise the texture and font would be made on a half-built fixture.
    if (HasFatalFailure()) return;
    FreeBuiltins();
    InitActionFunctions();
    ActionRelative = false;
    // An opaque white page leaves the draw colour unchanged when the two are multiplied, so a
    // glyph's pixels show exactly the colour the action set. Its size in bytes is 256 * 256 * 4 =
    // 262144.
    std::vector<uint32_t> white(256 * 256, 0xFFFFFFFFu);
    int32_t page = Texture_CreateFromData(256, 256, white.data(), static_cast<int>(white.size() * 4));
    ASSERT_GE(page, 0);
    ASSERT_TRUE(bttest::ActionDrawFont_Load(page));
    Text_ResetState();
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the text state goes back before the font is freed, and
    // the graphics base is torn down last.
    Text_ResetState();
    bttest::ActionDrawFont_Free();
    ActionRelative = false;
    FreeBuiltins();
    GLDrawTest::TearDown();
  }
  // Calls the action through its registry entry, as game code does.
  double Act(const char *name, std::initializer_list<ScriptValue> args, CInstance *self = nullptr) {
    BuiltinFunction f = qftest::FindBuiltin(name);
    EXPECT_NE(f, nullptr) << name;
    // The elements of an initializer_list are const, while the action takes a writable array and
    // FreeValue a writable value, hence the copy.
    std::vector<ScriptValue> values(args);
    // Starting from real 0 means that an action which sets no result makes Act return 0.
    ScriptValue result = MakeReal(0);
    f(result, self, nullptr, static_cast<int>(values.size()), values.data());
    // Act takes over its arguments: a string made by MakeString in the call is released here, so a
    // caller must not use the same value again afterwards.
    for (ScriptValue &v : values) FreeValue(v);
    double r = result.real;
    FreeValue(result);
    return r;
  }
  void Clear() { Graphics::ClearAll(0xFF000000u); }
  // The thresholds leave room for blending and rounding; an exact match with 255, 0, 0 is not
  // asked for.
  static bool Red(const std::vector<uint8_t> &f, int x, int y) {
    drawtest::Rgba c = At(f, x, y);
    return c.r > 200 && c.g < 50 && c.b < 50;
  }
};

// A macro and not a function, because ASSERT_TRUE returns from the function it stands in: this way
// the test itself ends before unset corners are read.
#define LIT_BOX(f, x0, y0, x1, y1) ASSERT_TRUE(LitBox(f, &x0, &y0, &x1, &y1))

// The corners have no initial values, so they can be read only after LIT_BOX has passed.
struct LitRect {
  int x0, y0, x1, y1;
};

// The left-aligned box is checked against the point with a tolerance of one pixel; the other two
// are then compared exactly with that box, since the glyph margins are the same in each and cancel
// out. For a width of 12 the shifts are 12 / 2 = 6 and 12.
TEST_F(ActionDraw, TextDrawsWithTheCurrentFontColourAndAlignment) {
  // Each case draws "AB" (two 6 x 10 glyphs, 12 wide) or the number 42 at
  // (40, 20); the lit box moves with the alignment by whole text widths.
  Act("action_color", {MakeReal(0x0000FF)}); // red
  std::vector<LitRect> boxes;
  for (double align : {0.0, 1.0, 2.0}) {
    Clear();
    Act("action_font", {MakeReal(0), MakeReal(align)});
    EXPECT_EQ(TextFont, 0);
    EXPECT_EQ(TextHAlign, static_cast<int>(align));
    Act("action_draw_text", {MakeString("AB"), MakeReal(40), MakeReal(20)});
    std::vector<uint8_t> f = Grab();
    LitRect r;
    LIT_BOX(f, r.x0, r.y0, r.x1, r.y1);
    boxes.push_back(r);
    // Glyphs are solid blocks, so the middle of the lit box must carry the draw colour.
    EXPECT_TRUE(Red(f, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2));
  }
  // Left: from the point, within the glyphs' half-pixel margins.
  EXPECT_NEAR(boxes[0].x0, 40, 1);
  EXPECT_NEAR(boxes[0].y0, 20, 1);
  EXPECT_NEAR(boxes[0].x1 - boxes[0].x0, 12, 1);
  EXPECT_NEAR(boxes[0].y1 - boxes[0].y0, 10, 1);
  // Centred: half the width to the left; right: the whole width.
  EXPECT_EQ(boxes[1].x0, boxes[0].x0 - 6);
  EXPECT_EQ(boxes[1].x1, boxes[0].x1 - 6);
  EXPECT_EQ(boxes[2].x0, boxes[0].x0 - 12);
  EXPECT_EQ(boxes[2].y0, boxes[0].y0);
  // A number is drawn as its text: "42" is as wide as "AB".
  Clear();
  Act("action_font", {MakeReal(0), MakeReal(0)});
  Act("action_draw_text", {MakeReal(42), MakeReal(40), MakeReal(20)});
  std::vector<uint8_t> f = Grab();
  LitRect n;
  LIT_BOX(f, n.x0, n.y0, n.x1, n.y1);
  EXPECT_EQ(n.x0, boxes[0].x0);
  EXPECT_EQ(n.x1, boxes[0].x1);
}

// The first drawing also passes the instance, but with the flag off, so it shows that an instance
// alone moves nothing. With the flag on, (5, 6) becomes (5 + 30, 6 + 20) = (35, 26), and both
// boxes shift by the same amount.
TEST_F(ActionDraw, TextIsOffsetFromTheInstanceWhenRelative) {
  CInstance self(30, 20, 100001, 0, false);
  Act("action_font", {MakeReal(0), MakeReal(0)});
  Act("action_colour", {MakeReal(0xFFFFFF)});
  Act("action_draw_text", {MakeString("A"), MakeReal(5), MakeReal(6)}, &self);
  std::vector<uint8_t> f = Grab();
  LitRect plain;
  LIT_BOX(f, plain.x0, plain.y0, plain.x1, plain.y1);
  ActionRelative = true;
  Clear();
  Act("action_draw_text", {MakeString("A"), MakeReal(5), MakeReal(6)}, &self);
  f = Grab();
  LitRect moved;
  LIT_BOX(f, moved.x0, moved.y0, moved.x1, moved.y1);
  EXPECT_EQ(moved.x0, plain.x0 + 30);
  EXPECT_EQ(moved.y0, plain.y0 + 20);
  // Transformed: twice as wide from the same place.
  Clear();
  Act("action_draw_text_transformed",
      {MakeString("A"), MakeReal(5), MakeReal(6), MakeReal(2), MakeReal(1), MakeReal(0)}, &self);
  f = Grab();
  LitRect wide;
  LIT_BOX(f, wide.x0, wide.y0, wide.x1, wide.y1);
  EXPECT_EQ(wide.x0, moved.x0);
  EXPECT_EQ(wide.y0, moved.y0);
  // Scales of 2 and 1 with angle 0 stretch the single 6-wide glyph to 12.
  EXPECT_NEAR(wide.x1 - wide.x0, 12, 1);
}

TEST_F(ActionDraw, FontThatDoesNotExistSelectsTheDefaultAndLeftAlignment) {
  // Sets font 0 and centred first, so that the fallback in the next call has something to
  // overwrite.
  Act("action_font", {MakeReal(0), MakeReal(1)});
  Act("action_font", {MakeReal(-7), MakeReal(3)});
  EXPECT_EQ(TextFont, -1);
  EXPECT_EQ(TextHAlign, 0);
  // 1.5 becomes 2 and 0.4 becomes 0. Other tests here expect 2.5 to become 2 and 254.5 to become
  // 254, so halves go to the even neighbour.
  Act("action_font", {MakeReal(0.4), MakeReal(1.5)}); // both round: font 0, right
  EXPECT_EQ(TextFont, 0);
  EXPECT_EQ(TextHAlign, 2);
}

TEST_F(ActionDraw, ColourKeepsTheAlpha) {
  Draw_SetAlpha(0.5f);
  Act("action_color", {MakeReal(0x00FF00)});
  // The mask drops the top byte, leaving the 24 colour bits to compare.
  EXPECT_EQ(Draw_GetColour() & 0xFFFFFFu, 0x00FF00u);
  EXPECT_NEAR(Draw_GetAlpha(), 0.5f, 0.01f);
  // The half goes to the even number; rounding halves up would give 255 and fail the next check.
  Act("action_colour", {MakeReal(254.5)}); // rounds to 254
  EXPECT_EQ(Draw_GetColour() & 0xFFFFFFu, 254u);
  EXPECT_NEAR(Draw_GetAlpha(), 0.5f, 0.01f);
}

TEST_F(ActionDraw, RectangleOutlineOrFilled) {
  Act("action_colour", {MakeReal(0xFFFFFF)});
  // The outline flag is a threshold, not a rounded number: 0.5 already means outline, although
  // rounding half to even would turn it into 0. The 0.4 further down means filled.
  Act("action_draw_rectangle", {MakeReal(10), MakeReal(10), MakeReal(20), MakeReal(20), MakeReal(0.5)});
  std::vector<uint8_t> f = Grab();
  // (15, 10) lies on the top edge and (15, 15) in the middle, so the pair tells an outline from a
  // filled box.
  EXPECT_TRUE(Lit(f, 15, 10));
  EXPECT_FALSE(Lit(f, 15, 15));
  Clear();
  Act("action_draw_rectangle", {MakeReal(10), MakeReal(10), MakeReal(20), MakeReal(20), MakeReal(0.4)});
  f = Grab();
  EXPECT_TRUE(Lit(f, 15, 15));
  // Relative: offset by the instance.
  CInstance self(40, 30, 100001, 0, false);
  ActionRelative = true;
  Clear();
  // 0 to 10 on both axes, moved by (40, 30), gives 40 to 50 across and 30 to 40 down; the far edge
  // pixels count as part of the box.
  Act("action_draw_rectangle", {MakeReal(0), MakeReal(0), MakeReal(10), MakeReal(10), MakeReal(0)}, &self);
  f = Grab();
  int x0, y0, x1, y1;
  LIT_BOX(f, x0, y0, x1, y1);
  EXPECT_EQ(x0, 40);
  EXPECT_EQ(y0, 30);
  EXPECT_EQ(x1, 50);
  EXPECT_EQ(y1, 40);
}

TEST_F(ActionDraw, GradientsRunFromTheFirstColourToTheSecond) {
  // Colours hold red in the lowest byte and blue in the third, the reverse of the usual web order.
  const double red = 0x0000FF, blue = 0xFF0000;
  for (bool swapped : {false, true}) {
    Clear();
    double x1 = swapped ? 90 : 0, x2 = swapped ? 0 : 90;
    Act("action_draw_gradient_hor",
        {MakeReal(x1), MakeReal(0), MakeReal(x2), MakeReal(10), MakeReal(red), MakeReal(blue)});
    std::vector<uint8_t> f = Grab();
    // Colour 1 on the left edge whatever the order of the coordinates.
    EXPECT_GT(At(f, 1, 5).r, 240) << swapped;
    EXPECT_LT(At(f, 1, 5).b, 15) << swapped;
    EXPECT_GT(At(f, 89, 5).b, 240) << swapped;
    EXPECT_LT(At(f, 89, 5).r, 15) << swapped;
  }
  Clear();
  Act("action_draw_gradient_vert",
      {MakeReal(0), MakeReal(0), MakeReal(20), MakeReal(60), MakeReal(red), MakeReal(blue)});
  std::vector<uint8_t> f = Grab();
  EXPECT_GT(At(f, 10, 0).r, 240);
  EXPECT_GT(At(f, 10, 59).b, 240);
  // Row 30 of 60 is halfway, where red has fallen from 255 to about 127.
  EXPECT_NEAR(At(f, 10, 30).r, 127, 8);
  Clear();
  Act("action_draw_ellipse_gradient",
      {MakeReal(20), MakeReal(10), MakeReal(60), MakeReal(50), MakeReal(red), MakeReal(blue)});
  f = Grab();
  // The box from (20, 10) to (60, 50) has its centre at ((20 + 60) / 2, (10 + 50) / 2) = (40, 30).
  EXPECT_GT(At(f, 40, 30).r, 200); // the centre in colour 1
  EXPECT_FALSE(Lit(f, 21, 11));    // the box's corner lies outside
}

TEST_F(ActionDraw, EllipseLineAndArrow) {
  Act("action_colour", {MakeReal(0xFFFFFF)});
  Act("action_draw_ellipse", {MakeReal(10), MakeReal(10), MakeReal(50), MakeReal(40), MakeReal(0)});
  std::vector<uint8_t> f = Grab();
  // (30, 25) is the centre of the box, and (11, 11) is in its corner, which an ellipse leaves
  // empty and a rectangle would fill.
  EXPECT_TRUE(Lit(f, 30, 25));
  EXPECT_FALSE(Lit(f, 11, 11));
  Clear();
  Act("action_draw_ellipse", {MakeReal(10), MakeReal(10), MakeReal(50), MakeReal(40), MakeReal(0.5)});
  f = Grab();
  EXPECT_FALSE(Lit(f, 30, 25)); // outlined

  Clear();
  CInstance self(10, 20, 100001, 0, false);
  ActionRelative = true;
  Act("action_draw_line", {MakeReal(0), MakeReal(0), MakeReal(30), MakeReal(0)}, &self);
  f = Grab();
  // The line runs from (10, 20) to (40, 20) once moved. (20, 0) is on the path it would take
  // without the offset.
  EXPECT_TRUE(Lit(f, 20, 20));
  EXPECT_FALSE(Lit(f, 20, 0));
  ActionRelative = false;

  Clear();
  Act("action_draw_arrow", {MakeReal(5), MakeReal(5), MakeReal(5), MakeReal(5), MakeReal(10)});
  f = Grab();
  EXPECT_EQ(LitCount(f), 0); // a line of length 0 draws nothing
  // No Clear is needed before this one, as the arrow before it left no lit pixel.
  Act("action_draw_arrow", {MakeReal(10), MakeReal(30), MakeReal(60), MakeReal(30), MakeReal(10)});
  f = Grab();
  EXPECT_TRUE(Lit(f, 30, 30));
  EXPECT_TRUE(Lit(f, 51, 28)); // the head is wider than the line
  // Three pixels above the shaft and far from the tip at (60, 30): dark here shows that the
  // widening belongs to the head alone.
  EXPECT_FALSE(Lit(f, 30, 27));
}

// ---- Score, lives and health drawn, and the window actions ----

class ActionDrawValues : public ActionDraw {
protected:
  // The base runs first because the Act calls at the end need the registered actions and the
  // loaded font. RunState is copied before a test can change it.
  void SetUp() override {
    ActionDraw::SetUp();
    saved = RunState;
    console.clear();
    g_DebugAppendOutputHook = [](const char *text) { console += text; };
    DebugOutputWanted = true;
    Act("action_font", {MakeReal(0), MakeReal(0)});
    Act("action_color", {MakeReal(0xFFFFFF)});
  }
  void TearDown() override {
    DebugOutputWanted = false;
    g_DebugAppendOutputHook = nullptr;
    // Only the four fields that these tests change are put back, not the whole record.
    RunState.score = saved.score;
    RunState.lives = saved.lives;
    RunState.health = saved.health;
    RunState.cursorSprite = saved.cursorSprite;
    ActionDraw::TearDown();
  }
  // Returns the whole frame, so two calls compared with == must agree in every pixel, position and
  // colour included.
  std::vector<uint8_t> Drawn(const char *name, std::initializer_list<ScriptValue> args, CInstance *self = nullptr) {
    Clear();
    Act(name, args, self);
    return Grab();
  }
  // Static because the output hook is a lambda without captures and has no test object to reach it
  // through. It outlives each test, so SetUp empties it.
  static std::string console;
  RunStateRecord saved{};
};
std::string ActionDrawValues::console;

// The expected frames come from action_draw_text with the finished string, which ties these
// actions to the same font, colour and placement without fixed pixel values.
TEST_F(ActionDrawValues, ScoreAndLivesDrawTheCaptionFollowedByTheNumber) {
  RunState.score = 42;
  RunState.lives = 3;
  const std::vector<uint8_t> ab42 = Drawn("action_draw_text", {MakeString("AB42"), MakeReal(10), MakeReal(10)});
  // Guards the comparisons below: two blank frames would also be equal.
  ASSERT_GT(LitCount(ab42), 0);
  EXPECT_EQ(Drawn("action_draw_score", {MakeReal(10), MakeReal(10), MakeString("AB")}), ab42);
  // A null caption counts as an empty one, leaving just the number.
  EXPECT_EQ(Drawn("action_draw_score", {MakeReal(10), MakeReal(10), MakeString(nullptr)}),
            Drawn("action_draw_text", {MakeString("42"), MakeReal(10), MakeReal(10)}));
  // A number given as the caption is drawn as its text.
  EXPECT_EQ(Drawn("action_draw_life", {MakeReal(10), MakeReal(10), MakeReal(7)}),
            Drawn("action_draw_text", {MakeString("73"), MakeReal(10), MakeReal(10)}));
  CInstance self(20, 5, 100001, 0, false);
  ActionRelative = true;
  const std::vector<uint8_t> moved = Drawn("action_draw_life", {MakeReal(10), MakeReal(10), MakeString("L")}, &self);
  // Switched off before the expected frame is drawn, which already uses the moved point (10 + 20,
  // 10 + 5) = (30, 15).
  ActionRelative = false;
  EXPECT_EQ(moved, Drawn("action_draw_text", {MakeString("L3"), MakeReal(30), MakeReal(15)}));
}

TEST_F(ActionDrawValues, HealthBarGrowsFromTheLeftInTheMergedColour) {
  RunState.health = 75;
  // White instead of the usual black, since the outline is black and would not show otherwise.
  Graphics::ClearAll(0xFFFFFFFFu);
  Act("action_draw_health", {MakeReal(0), MakeReal(0), MakeReal(90), MakeReal(10), MakeReal(0), MakeReal(0)});
  std::vector<uint8_t> f = Grab();
  // Halfway from yellow to lime: 0xFF80, red 128, green 255, blue 0.
  drawtest::Rgba fill = At(f, 30, 5);
  EXPECT_NEAR(fill.r, 128, 2);
  EXPECT_EQ(fill.g, 255);
  EXPECT_EQ(fill.b, 0);
  for (std::pair<int, int> edge : {std::make_pair(0, 5), std::make_pair(30, 0), std::make_pair(30, 10)}) {
    drawtest::Rgba c = At(f, edge.first, edge.second);
    EXPECT_TRUE(c.r < 20 && c.g < 20 && c.b < 20) << "outline at " << edge.first << "," << edge.second;
  }
  // The bar ends at 75% of the width (67.5) and no back is drawn past it.
  drawtest::Rgba past = At(f, 80, 5);
  EXPECT_TRUE(past.r > 240 && past.g > 240 && past.b > 240);
  // x = 60 is short of the bar's end at 67.5 and still filled.
  EXPECT_EQ(At(f, 60, 5).g, 255);

  // With a back: silver (choice 3) over the whole box, the bar grey (choice 3).
  Graphics::ClearAll(0xFFFFFFFFu);
  Act("action_draw_health", {MakeReal(0), MakeReal(0), MakeReal(90), MakeReal(10), MakeReal(3), MakeReal(3)});
  f = Grab();
  EXPECT_NEAR(At(f, 80, 5).r, 0xC0, 2);
  // The bar is drawn over the back: grey shows at x = 30, inside the bar, while x = 80 beyond its
  // end keeps the silver.
  EXPECT_NEAR(At(f, 30, 5).r, 0x80, 2);
  // No health: no bar, the back alone.
  RunState.health = -5;
  Graphics::ClearAll(0xFFFFFFFFu);
  Act("action_draw_health", {MakeReal(0), MakeReal(0), MakeReal(90), MakeReal(10), MakeReal(3), MakeReal(3)});
  // Sampled where the grey bar was before, so silver here means that a negative health draws no
  // bar at all.
  EXPECT_NEAR(At(Grab(), 30, 5).r, 0xC0, 2);
}

// Mode 0 toggles, 1 means windowed and 2 fullscreen. The starting state is not assumed: the
// toggles are checked against it, and the last call returns to it.
TEST_F(ActionDrawValues, FullscreenModesAndToggle) {
  const bool first = XWindow_GetFullscreen();
  Act("action_fullscreen", {MakeReal(0)});
  EXPECT_EQ(XWindow_GetFullscreen(), !first);
  Act("action_fullscreen", {MakeReal(0)});
  EXPECT_EQ(XWindow_GetFullscreen(), first);
  Act("action_fullscreen", {MakeReal(2)});
  EXPECT_TRUE(XWindow_GetFullscreen());
  Act("action_fullscreen", {MakeReal(1.6)}); // rounds to 2
  EXPECT_TRUE(XWindow_GetFullscreen());
  Act("action_fullscreen", {MakeReal(1)});
  EXPECT_FALSE(XWindow_GetFullscreen());
  // Called directly, past the registry: a mode outside 0 to 2 also ends in fullscreen when
  // starting from a window.
  Action_Fullscreen(7);
  EXPECT_TRUE(XWindow_GetFullscreen());
  Action_Fullscreen(first ? 2 : 1);
  EXPECT_EQ(XWindow_GetFullscreen(), first);
}

TEST_F(ActionDrawValues, SetCursorHidesOrShowsTheSystemCursor) {
  const bool shown = g_Options.showCursor;
  Act("action_set_cursor", {MakeReal(-1), MakeReal(0)});
  EXPECT_EQ(RunState.cursorSprite, -1);
  EXPECT_FALSE(g_Options.showCursor);
  EXPECT_EQ(XWindow_GetCursor(), -1);
  // The sprite number is rounded, 2.5 to the even 2, but the second argument is a threshold at
  // 0.5: rounding it the same way would give 0 and hide the cursor.
  Act("action_set_cursor", {MakeReal(2.5), MakeReal(0.5)});
  EXPECT_EQ(RunState.cursorSprite, 2);
  EXPECT_TRUE(g_Options.showCursor);
  EXPECT_EQ(XWindow_GetCursor(), 0);
  // TearDown restores the cursor sprite but not this option, so the test puts it back.
  g_Options.showCursor = shown;
}

TEST_F(ActionDrawValues, SnapshotWritesAPngOfTheScreenInTheSaveAreaOnly) {
  const WindowSize backbuffer = BackbufferSize;
  // Set to the size of the test's drawing target, which the decoded picture must then match.
  BackbufferSize = {W, H};
  Act("action_color", {MakeReal(0x0000FF)});
  Act("action_draw_rectangle", {MakeReal(10), MakeReal(10), MakeReal(29), MakeReal(19), MakeReal(0)});
  Graphics::Flush(); // the drawing reaches the back buffer
  Act("action_snapshot", {MakeString("shots/one.png")});
  const std::string bytes = ReadSave("shots/one.png");
  ASSERT_FALSE(bytes.empty());
  int w = 0, h = 0;
  uint8_t *pixels = PNG_DecodeToRGBA(bytes.data(), bytes.size(), &w, &h);
  ASSERT_NE(pixels, nullptr);
  ASSERT_EQ(w, W);
  ASSERT_EQ(h, H);
  // Four bytes per pixel, row by row: byte 0 is red and byte 2 blue. Using W as the row length
  // relies on the size checks just above.
  auto px = [&](int x, int y) { return pixels + (static_cast<size_t>(y) * W + x) * 4; };
  EXPECT_GT(px(15, 15)[0], 240);
  EXPECT_LT(px(15, 15)[2], 15);
  EXPECT_LT(px(50, 40)[0], 15); // the cleared screen around it
  EXPECT_LT(px(9, 15)[0], 15);
  // Takes no pointer, as the decoder keeps track of its own buffer; pixels and px must not be used
  // after this.
  PNG_FreeDecoded();

  // A name that climbs out of the save area writes nothing; a number is a name.
  Act("action_snapshot", {MakeString("../x.png")});
  // Goes down one folder and up two, so it ends beside the save area although it starts with an
  // ordinary folder name.
  Act("action_snapshot", {MakeString("shots/../../y.png")});
  EXPECT_TRUE(qftest::ReadFile(SaveDir() + "../x.png").empty());
  EXPECT_TRUE(qftest::ReadFile(SaveDir() + "../y.png").empty());
  Act("action_snapshot", {MakeReal(5)});
  EXPECT_FALSE(ReadSave("5").empty());
  console.clear();
  Act("action_snapshot", {MakeString("")});
  EXPECT_NE(console.find("Trying to save screen to empty image file name."), std::string::npos);
  // Emptied again so that the message found next comes from the null name and not from the empty
  // one.
  console.clear();
  Act("action_snapshot", {MakeString(nullptr)});
  EXPECT_NE(console.find("Trying to save screen to empty image file name."), std::string::npos);
  BackbufferSize = backbuffer;
}

TEST_F(ActionDrawValues, WebpageOpensNothingAndReports) {
  // Each value is passed to Act once, which frees it, so the loop body must not touch url again.
  for (ScriptValue url : {MakeString("http://127.0.0.1/"), MakeString(nullptr), MakeReal(3)}) {
    console.clear();
    EXPECT_EQ(Act("action_webpage", {url}), 0);
    EXPECT_NE(console.find("Failed to open the webpage."), std::string::npos);
  }
}

// Kind, x, y, size, colour, where: where 1 puts the effect over the
// instances, 0 under them, and the relative flag moves it by the instance.
TEST_F(ActionDrawValues, EffectStartsAnExplosionAboveOrBelowTheInstances) {
  // Leftover particles would spoil the counts below.
  Particle_ClearAll();
  CRoom room;
  room.SetSpeed(30);
  room.SetWidth(100);
  room.SetHeight(100);
  Room_SetCurrent(&room);
  CInstance self(20.0f, 30.0f, 100000, 0, false);
  ActionRelative = true;
  Act("action_effect", {MakeReal(0), MakeReal(10), MakeReal(10), MakeReal(1), MakeReal(255), MakeReal(1)}, &self);
  // The argument picks the layer: false is the system over the instances, true the one under them.
  const int above = Effect_System(false), below = Effect_System(true);
  ASSERT_GE(above, 0);
  ASSERT_GE(below, 0);
  EXPECT_EQ(ParticleSystem_ParticlesCount(below), 0);
  const int n = ParticleSystem_ParticlesCount(above);
  // Fatal, because n - 1 is used as an index below.
  ASSERT_GT(n, 0);
  EXPECT_EQ(ParticleSystem_Get(above)->particles[0]->colour, 255u); // red
  // The last particle sits at the effect's own point: (10 + 20, 10 + 30) = (30, 40) with the flag
  // on.
  const Particle &centre = *ParticleSystem_Get(above)->particles[n - 1];
  EXPECT_EQ(centre.x, 30.0f);
  EXPECT_EQ(centre.y, 40.0f);
  ActionRelative = false;
  // The instance is still passed, but with the flag off x stays 10. A where of 0.4 counts as 0.
  Act("action_effect", {MakeReal(0), MakeReal(10), MakeReal(10), MakeReal(0), MakeReal(255), MakeReal(0.4)}, &self);
  ASSERT_EQ(ParticleSystem_ParticlesCount(below), 21); // a small explosion, under the instances
  EXPECT_EQ(ParticleSystem_Get(below)->particles[20]->x, 10.0f);
  EXPECT_EQ(ParticleSystem_ParticlesCount(above), n);
  Particle_ClearAll();
  // The room is a local variable, so the global pointer to it is cleared before it goes out of
  // scope.
  Room_SetCurrent(nullptr);
}

// A play request changes nothing: playing answers 0 before and after it. Since Act starts from 0,
// the zeros also hold for an action that sets no result.
TEST_F(ActionDrawValues, CdActionsAnswerForAPlayerThatIsNotThere) {
  EXPECT_EQ(Act("action_cd_present", {}), 1);
  EXPECT_EQ(Act("action_cd_playing", {}), 0);
  EXPECT_EQ(Act("action_cd_play", {MakeReal(1), MakeReal(3)}), 0);
  for (const char *name : {"action_cd_stop", "action_cd_pause", "action_cd_resume"}) EXPECT_EQ(Act(name, {}), 0);
  EXPECT_EQ(Act("action_cd_playing", {}), 0);
}

} // namespace
