/*
 * Checks how text is split into lines, measured and turned into glyph quads, along with the colour
 * and circle settings that drawing reads. The fixture loads one small font from a built image and
 * points the renderer hooks at CaptureQuad and Texel, so a draw call ends up as entries in g_quads
 * that a test can compare number by number. Font, text state and hooks are globals, so setup and
 * teardown both reset them. The codec and draw state tests run without the fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DrawFixtures.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Graphics/Graphics_Text.h"

using namespace drawtest;

namespace {

// A glyph quad as the font hands it to the renderer.
struct GlyphQuad {
  float x[4], y[4]; // top left, top right, bottom right, bottom left
  float u0, v0, u1, v1;
  uint32_t colour;
};
std::vector<GlyphQuad> g_quads;
bool CaptureQuad(int, const float px[4], const float py[4], float u0, float v0, float u1, float v1, uint32_t colour) {
  g_quads.push_back({{px[0], px[1], px[2], px[3]}, {py[0], py[1], py[2], py[3]}, u0, v0, u1, v1, colour});
  return true;
}
bool Texel(int, float *tw, float *th) {
  *tw = 1.0f / 256;
  *th = 1.0f / 256;
  return true;
}

class TextTest : public ::testing::Test {
protected:
  // A member rather than a local: Font_Load receives pointers into these bytes, and they stay
  // valid until after TearDown.
  FontImage img;
  void SetUp() override {
    Font_Init();
    img = BuildFontImage({FixedFont()});
    ASSERT_TRUE(Font_Load(img.image.data() + img.chunkAt, img.chunkSize, img.image.data(),
                          static_cast<uint32_t>(img.image.size())));
    Font_Install(); // the text layout finds its fonts in the table
    Text_ResetState();
    Text_SetFont(0);
    Text_ResolveCurrentFont();
    g_quads.clear();
    // Clears every hook first, so only the two set below are active.
    g_FontRenderHooks = {};
    g_FontRenderHooks.emitQuad = CaptureQuad;
    g_FontRenderHooks.texelSize = Texel;
  }
  void TearDown() override {
    g_FontRenderHooks = {};
    Text_ResetState();
    Font_Shutdown();
  }
  // Narrows each 16-bit unit to a char, so it suits ASCII text only. A width of -1 means no
  // wrapping. It also checks that asking for the line just past the last gives null.
  std::vector<std::string> Lines(const char *text, int width) {
    TStringList list;
    Text_Split(text, width, &list);
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) {
      std::string s;
      for (const uint16_t *p = list.Get(i); *p; ++p) s += static_cast<char>(*p);
      out.push_back(s);
    }
    EXPECT_EQ(list.Get(list.Count()), nullptr);
    return out;
  }
};

using L = std::vector<std::string>;

// With no width, a carriage return and line feed in either order make one break, while two line
// feeds leave an empty line between. With a width, only '#' still breaks and a line feed stays in
// the text. Letters advance 6 and a space 3, so "abc def" takes 18 + 3 + 18 = 39 and fits in 40. A
// word too long is cut: three letters take 18 of 20, a fourth would need 24. A width too small for
// one letter gives no lines.
TEST_F(TextTest, SplitsAsLaidOut) {
  struct Case {
    const char *text;
    int width;
    L lines;
  } cases[] = {
      {"a#b", -1, {"a", "b"}},
      {"a\\#b", -1, {"a#b"}},
      {"a\r\nb", -1, {"a", "b"}},
      {"a\n\rb", -1, {"a", "b"}},
      {"a\n\nb", -1, {"a", "", "b"}},
      {"a\r\n\r\nb", -1, {"a", "", "b"}},
      {"a\r\n\nb", -1, {"a", "b"}},
      {"ab\n", -1, {"ab"}},
      {"", -1, {}},
      {"abc def ghi", 40, {"abc def", "ghi"}},
      {"abcdefgh", 20, {"abc", "def", "gh"}},
      {"a\nb", 100, {"a\nb"}},
      {"a#b", 100, {"a", "b"}},
      {"abc", 3, {}},
      {"abc", 0, {}},
      {"   ", 2, {}},
      {"ab  cd", 12, {"ab", " cd"}}, // leading spaces stay, unmeasured
  };
  for (const Case &c : cases) EXPECT_EQ(Lines(c.text, c.width), c.lines) << c.text << " width " << c.width;
}

TEST_F(TextTest, CallerTextIsUnchanged) {
  // A writable array, so an edit made in place would show up in the comparison.
  char text[] = "a#b\\#c";
  Lines(text, -1);
  EXPECT_STREQ(text, "a#b\\#c");
}

TEST_F(TextTest, MeasuresWidthAndHeight) {
  // The widest line counts: "abc" is 3 * 6 = 18, against 12 for "ab".
  EXPECT_EQ(Text_GetWidth("ab#abc", 0, -1), 18);
  EXPECT_EQ(Text_GetWidth("a b", 0, -1), 15);
  EXPECT_EQ(Text_GetWidth("", 0, -1), 0);
  EXPECT_EQ(Text_GetWidth(nullptr, 0, -1), 0);
  // The separation applies between lines and the last line adds the font's own 12. A separation of
  // -1 uses 12 throughout, giving 36.
  EXPECT_EQ(Text_GetHeight("a#b#c", 20, -1), 12 + 2 * 20);
  EXPECT_EQ(Text_GetHeight("a#b#c", -1, -1), 36);
  EXPECT_EQ(Text_GetHeight("", -1, -1), 0);
  EXPECT_EQ(Text_GetHeight("abc", -1, 3), 0);
  // A character the font lacks adds nothing.
  EXPECT_EQ(Text_GetWidth("a\xC3\xA9", 0, -1), 6);
}

TEST_F(TextTest, AlignmentOffsetsLines) {
  struct Case {
    int h, v;
    float dx, dy;
  } cases[] = {
      {0, 0, 0, 0}, {1, 0, -4, 0}, {2, 0, -9, 0}, {0, 1, 0, -22}, {0, 2, 0, -45},
  };
  // The first line "a " is 9 wide, so centring moves it by 9 / 2 = 4 in whole pixels. Vertical
  // alignment counts all three lines at the separation, 3 * 15 = 45 and half of it 22, unlike
  // Text_GetHeight. The space has a quad too, which makes four quads and puts 'b' at index 2.
  for (const Case &c : cases) {
    g_quads.clear();
    Text_SetHAlign(c.h);
    Text_SetVAlign(c.v);
    Text_DrawExt(100, 50, "a #b#c", 15, -1);
    ASSERT_EQ(g_quads.size(), 4u);
    // Top-left of the first glyph, widened by the 0.5 margin.
    EXPECT_FLOAT_EQ(g_quads[0].x[0], 100 + c.dx - 0.5f) << c.h << "," << c.v;
    EXPECT_FLOAT_EQ(g_quads[0].y[0], 50 + c.dy - 0.5f) << c.h << "," << c.v;
    EXPECT_FLOAT_EQ(g_quads[2].y[0], 50 + c.dy + 15 - 0.5f);
  }
  Text_SetHAlign(1);
  Text_SetVAlign(0);
  g_quads.clear();
  Text_DrawExtTransformed(100, 50, "a ", 15, -1, 2.0f, 1.0f, 0.0f);
  ASSERT_EQ(g_quads.size(), 2u);
  // Here the half width keeps its fraction: 4.5 * 2 = 9, where a truncated 4 would give 8. The 0.5
  // margin is not scaled.
  EXPECT_FLOAT_EQ(g_quads[0].x[0], 100 - 9.0f - 0.5f);
}

TEST_F(TextTest, QuadCornersColourAndTexture) {
  Draw_SetColour(0x123456);
  Draw_SetAlpha(0.5f);
  // 0.5 * 255 = 127.5 is cut to 127, the 0x7F in the top byte of the quad's colour.
  EXPECT_EQ(DrawAlpha, 127);
  Text_DrawExt(10, 20, "A", -1, -1);
  ASSERT_EQ(g_quads.size(), 1u);
  const auto &q = g_quads[0];
  EXPECT_EQ(q.colour, 0x7F123456u);
  EXPECT_FLOAT_EQ(q.x[1], 10 + 6 + 0.5f);
  EXPECT_FLOAT_EQ(q.y[2], 20 + 10 + 0.5f);
  // An upright glyph's corners make a box.
  EXPECT_FLOAT_EQ(q.x[3], q.x[0]);
  EXPECT_FLOAT_EQ(q.x[2], q.x[1]);
  EXPECT_FLOAT_EQ(q.y[1], q.y[0]);
  EXPECT_FLOAT_EQ(q.y[3], q.y[2]);
  // 'A' (65) sits at (8, 56) in a page entry at (16, 8); half a texel outside.
  EXPECT_FLOAT_EQ(q.u0, (16 + 8 - 0.5f) / 256);
  EXPECT_FLOAT_EQ(q.v0, (8 + 56 - 0.5f) / 256);
  EXPECT_FLOAT_EQ(q.u1, (16 + 8 + 6 + 0.5f) / 256);
}

// Values out of range are replaced, not kept: a missing font becomes -1 and an unknown alignment
// becomes 0.
TEST_F(TextTest, UnknownFontSelectsDefault) {
  Text_SetFont(7);
  EXPECT_EQ(TextFont, -1);
  Text_SetFont(0);
  EXPECT_EQ(TextFont, 0);
  Text_SetHAlign(5);
  EXPECT_EQ(TextHAlign, 0);
}

TEST(DrawState, ColourAndPrecision) {
  Draw_ResetColour();
  Draw_SetColour(0xAB010203u);
  // The top byte passed in is dropped and filled from DrawAlpha, so 0xAB becomes 0xFF.
  EXPECT_EQ(DrawColour, 0xFF010203u);
  Draw_SetAlpha(2.0f);
  EXPECT_EQ(DrawAlpha, 255);
  Draw_SetAlpha(-1.0f);
  EXPECT_EQ(DrawAlpha, 0);
  EXPECT_EQ(DrawColour, 0x00010203u);
  struct {
    int in, out;
  } precision[] = {{3, 4}, {65, 64}, {30, 28}, {24, 24}};
  for (auto &p : precision) {
    Draw_SetCirclePrecision(p.in);
    EXPECT_EQ(CirclePrecision, p.out);
    EXPECT_NEAR(CircleCos[CirclePrecision], 1.0f, 1e-5);
  }
  // Each channel keeps its low 8 bits: red 256 wraps to 0, green 1 adds 256 and blue 2 adds 2 *
  // 65536.
  EXPECT_EQ(Colour_Make(256, 1, 2), 2u * 65536 + 256);
  EXPECT_EQ(Colour_Interpolate(0xFF, 0xFF0000, 0.5), 0x800080u);
  // These settings are globals, so defaults are put back for the tests that follow.
  Draw_ResetColour();
  Draw_InitCirclePrecision();
}

} // namespace

namespace {

// The layout decodes with the shared UTF-8 codec, malformed input included.
TEST(TextCodec, LayoutDecodesAsTheSharedCodec) {
  // The "b" in the first case is a separate literal because a hex escape would otherwise swallow
  // it as another digit. In the four-byte case the first three bytes give (0x1F << 6) + 0x18 =
  // 0x7D8.
  struct Case {
    const char *text;
    std::vector<uint16_t> units;
  } cases[] = {
      {"a\xC3\xA9"
       "b",
       {'a', 0xE9, 'b'}},
      {"\xE2\x82\xAC", {0x20AC}},
      {"\xF0\x9F\x98\x80", {0x07D8, '?'}}, // four bytes: three as one form, the fourth a cut lead
      {"x\xC3", {'x', '?'}},               // cut short by the end of the text
      {"x\xC0\x80y", {'x'}},               // an overlong 0 ends the text
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    TStringList list;
    Text_Split(c.text, -1, &list);
    ASSERT_EQ(list.Count(), 1);
    std::vector<uint16_t> got;
    for (const uint16_t *p = list.Get(0); *p; ++p) got.push_back(*p);
    EXPECT_EQ(got, c.units);
  }
}

} // namespace
