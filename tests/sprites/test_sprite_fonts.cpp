// Fonts whose glyphs are the frames of a sprite: the glyph table built from
// the character map, the appended space, the code points of the plain and
// replace forms, and texts drawn with them on a real GL frame.
#include "SpritesGL.h"

#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics/Graphics_Text.h"

namespace {

using spritetest::kBlue;
using spritetest::kGreen;
using spritetest::kRed;
using spritetest::kWhite;
using spritetest::kYellow;

class SpriteFonts : public spritetest::SpritesGL {
protected:
  void SetUp() override {
    SpritesGL::SetUp();
    if (HasFatalFailure()) return;
    Font_Init();
    Text_ResetState();
  }
  void TearDown() override {
    Text_ResetState();
    Font_Shutdown();
    Draw_FreeDefaultFont();
    SpritesGL::TearDown();
  }
  static std::vector<int> Codes(const CFontQF *font) {
    std::vector<int> out;
    for (int i = 0; i < font->GetGlyphCount(); ++i) out.push_back(font->GetGlyph(i)->character);
    return out;
  }
};

TEST_F(SpriteFonts, TheMapNamesTheFramesAndASpaceIsAppended) {
  const int s = NewSprite({kRed, kGreen, kBlue, kYellow, kWhite}, 4, 6);
  const int id = Font_AddSpriteExt(s, "ABC", false, 1);
  ASSERT_GE(id, 0);
  EXPECT_EQ(std::string(Font_GetName(id)), "__newfont" + std::to_string(id));
  CFontQF *font = Font_Get(id);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(Codes(font), (std::vector<int>{32, 'A', 'B', 'C'}));
  EXPECT_EQ(font->GetFirst(), 32);
  EXPECT_EQ(font->GetLast(), 36);
  EXPECT_EQ(font->GetSprite(), s);
  EXPECT_EQ(font->GetLineHeight(), 6);
  // Each glyph names its frame; the advance is the frame's width and the separation.
  const FontGlyph *b = font->FindGlyph('B');
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->width, 1);
  EXPECT_EQ(b->advance, 5);
  // The appended space takes the largest advance of the others.
  EXPECT_EQ(font->FindGlyph(' ')->advance, 5);
  // An empty map: the space alone, with no glyph to take an advance from.
  const int empty = Font_AddSpriteExt(s, "", false, 0);
  CFontQF *alone = Font_Get(empty);
  EXPECT_EQ(Codes(alone), std::vector<int>{32});
  EXPECT_EQ(alone->FindGlyph(' ')->advance, -999);
  // A map longer than the frames is cut to them.
  const int cut = Font_AddSpriteExt(s, "abcdefgh", false, 0);
  EXPECT_EQ(Font_Get(cut)->GetGlyphCount(), 6);
  // A sprite that does not exist gives an empty font.
  const int none = Font_AddSpriteExt(s + 10, "AB", false, 0);
  EXPECT_EQ(Font_Get(none)->GetGlyphCount(), 0);
  EXPECT_EQ(Font_Get(none)->GetSprite(), -1);
}

TEST_F(SpriteFonts, PlainAndReplaceFormsTakeConsecutiveCodePoints) {
  const int s = NewSprite({kRed, kGreen, kBlue, kYellow}, 4, 6);
  // No FONT chunk is loaded: the plain form uses first + i, never reading past a table.
  const int id = Font_AddSprite(s, 65, false, 0);
  EXPECT_EQ(Codes(Font_Get(id)), (std::vector<int>{32, 'A', 'B', 'C', 'D'}));
  const int high = Font_AddSprite(s, 300, false, 0);
  EXPECT_EQ(Codes(Font_Get(high)), (std::vector<int>{32, 300, 301, 302, 303}));
  ASSERT_TRUE(Font_ReplaceSprite(high, s, 65, false, 0));
  EXPECT_EQ(Codes(Font_Get(high)), (std::vector<int>{32, 'A', 'B', 'C', 'D'}));
  EXPECT_EQ(std::string(Font_GetName(high)), "__newfont" + std::to_string(high));
  ASSERT_TRUE(Font_ReplaceSpriteExt(high, s, " xy", false, 0));
  EXPECT_EQ(Codes(Font_Get(high)), (std::vector<int>{32, 'x', 'y'}));
  EXPECT_FALSE(Font_ReplaceSprite(high + 5, s, 65, false, 0));
}

TEST_F(SpriteFonts, TextsDrawTheFramesOfTheirCharacters) {
  const int s = NewSprite({kRed, kGreen, kBlue}, 4, 6);
  const int id = Font_AddSpriteExt(s, "ABC", false, 2);
  ScriptValue r = Call("draw_set_font", Reals({double(id)}));
  FreeValue(r);
  r = Call("draw_set_colour", Reals({0xFFFFFF})); // the frames untinted
  FreeValue(r);
  r = Call("draw_text", {MakeReal(10), MakeReal(20), MakeString("CA B")});
  FreeValue(r);
  std::vector<uint8_t> f = Grab();
  EXPECT_EQ(LastError(), "");
  EXPECT_EQ(TextFont, id);
  EXPECT_GT(LitCount(f), 0);
  int x0, y0, x1, y1;
  // C at 10, A at 16, a space of 6, B at 28; each 4 wide and 6 high.
  ASSERT_TRUE(ColourBox(f, kBlue, &x0, &y0, &x1, &y1));
  EXPECT_EQ(x0, 10);
  EXPECT_EQ(x1, 13);
  EXPECT_EQ(y0, 20);
  EXPECT_EQ(y1, 25);
  ASSERT_TRUE(ColourBox(f, kRed, &x0, &y0, &x1, &y1));
  EXPECT_EQ(x0, 16);
  ASSERT_TRUE(ColourBox(f, kGreen, &x0, &y0, &x1, &y1));
  EXPECT_EQ(x0, 28);
  EXPECT_FALSE(Lit(f, 22, 22));
  // The width of the text is measured the same way.
  r = Call("string_width", {MakeString("CA B")});
  EXPECT_EQ(r.real, 24);
  FreeValue(r);
  // A coloured form tints the frames.
  Clear();
  r = Call("draw_text_colour",
           {MakeReal(10), MakeReal(20), MakeString("A"), MakeReal(0xFFFFFF), MakeReal(0xFFFFFF), MakeReal(0xFFFFFF),
            MakeReal(0xFFFFFF), MakeReal(1)});
  FreeValue(r);
  EXPECT_TRUE(Is(At(Grab(), 11, 22), kRed));
}

} // namespace
