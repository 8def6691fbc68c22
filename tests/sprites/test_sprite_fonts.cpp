// Fonts whose glyphs are the frames of a sprite: the glyph table built from
// the character map, the appended space, the code points of the plain and
// replace forms, and texts drawn with them on a real GL frame.
#include "SpritesGL.h"

#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics/Graphics_Text.h"
#include "Files/Support/Support_Stream.h"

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
    Font_FreeDefaultFont();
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
  r = Call("draw_text_colour", {MakeReal(10), MakeReal(20), MakeString("A"), MakeReal(0xFFFFFF), MakeReal(0xFFFFFF),
                                MakeReal(0xFFFFFF), MakeReal(0xFFFFFF), MakeReal(1)});
  FreeValue(r);
  EXPECT_TRUE(Is(At(Grab(), 11, 22), kRed));
}

TEST_F(SpriteFonts, ACopyKeepsItsGlyphsWhenTheSourceGoes) {
  const int s = NewSprite({kRed, kGreen}, 4, 6);
  const int id = Font_AddSpriteExt(s, "AB", false, 1);
  auto *copy = new CFontQF();
  copy->CopyFrom(Font_Get(id));
  ASSERT_TRUE(Font_Delete(id));
  EXPECT_EQ(Codes(copy), (std::vector<int>{32, 'A', 'B'}));
  ASSERT_NE(copy->FindGlyph('B'), nullptr);
  EXPECT_EQ(copy->FindGlyph('B')->advance, 5);
  EXPECT_EQ(copy->GetSprite(), s);
  // It still draws the frames.
  const uint16_t text[] = {'B', 'A', 0};
  EXPECT_EQ(copy->Draw(10, 10, text, 0xFFFFFF, 1.0f), 2);
  std::vector<uint8_t> f = Grab();
  EXPECT_TRUE(Is(At(f, 11, 11), kGreen));
  EXPECT_TRUE(Is(At(f, 16, 11), kRed));
  delete copy;
}

TEST_F(SpriteFonts, ColouredTextWhoseAdvancesSumToNothingTakesTheFirstColour) {
  // A separation of minus the width: every advance is 0, the glyphs overlap.
  const int s = NewSprite({kWhite, kWhite}, 4, 6);
  const int id = Font_AddSpriteExt(s, "AB", false, -4);
  EXPECT_EQ(Font_Get(id)->FindGlyph('A')->advance, 0);
  ScriptValue r = Call("draw_set_font", Reals({double(id)}));
  FreeValue(r);
  r = Call("draw_text_colour", {MakeReal(10), MakeReal(20), MakeString("AB"), MakeReal(0x0000FF), MakeReal(0x00FF00),
                                MakeReal(0x00FF00), MakeReal(0x0000FF), MakeReal(1)});
  FreeValue(r);
  std::vector<uint8_t> f = Grab();
  EXPECT_TRUE(Is(At(f, 10, 20), kRed));
  EXPECT_TRUE(Is(At(f, 13, 25), kRed));
  EXPECT_FALSE(Lit(f, 14, 22));
}

TEST_F(SpriteFonts, StreamFormsCheckEveryCountAndLength) {
  int written = 0;
  auto write = [&written](int version, int w, int h, int blockBytes) {
    auto *m = new CMemoryStream();
    m->WriteInt32(version);
    m->WriteString("face");
    for (int v : {12, 1, 0, 32 | (1 << 24), 127}) m->WriteInt32(v);
    for (int c = 0; c < 256; ++c)
      for (int k = 0; k < 6; ++k) m->WriteInt32(k == 2 ? 5 : k == 3 ? 7 : k == 4 ? 6 : 0);
    m->WriteInt32(w);
    m->WriteInt32(h);
    if (blockBytes >= 0) {
      m->WriteInt32(blockBytes);
      std::vector<uint8_t> bytes(static_cast<size_t>(blockBytes), 0x80);
      m->WriteBytes(bytes.data(), blockBytes);
    }
    written = m->GetPosition();
    m->SetPosition(0);
    return m;
  };
  struct Case {
    int version, w, h, block;
    bool ok;
  } cases[] = {
      {800, 4, 2, 8, true},   {800, 4, 2, 3, false},     {800, 4, 2, -1, false}, {700, 4, 2, 8, false},
      {800, -1, 2, 8, false}, {800, 20000, 1, 8, false}, {800, 0, 0, 0, true},
  };
  for (const Case &c : cases) {
    CMemoryStream *m = write(c.version, c.w, c.h, c.block);
    CFontQF font;
    EXPECT_EQ(font.LoadFromStream(m), c.ok) << c.version << " " << c.w << "x" << c.h << " block " << c.block;
    if (c.ok) {
      EXPECT_EQ(font.GetFirst(), 32);
      EXPECT_EQ(font.GetLast(), 127);
      EXPECT_EQ(font.GetLineHeight(), 7);
      ASSERT_NE(font.FindGlyph('A'), nullptr);
      EXPECT_EQ(font.FindGlyph('A')->advance, 6);
    } else {
      EXPECT_EQ(font.GetGlyphCount(), 0);
    }
    delete m;
  }
  // Cut short anywhere before the end: false, never a read past the data.
  CMemoryStream *whole = write(800, 4, 2, 8);
  for (int cut : {3, 10, 40, 1000, written - 9, written - 1}) {
    CMemoryStream part;
    part.WriteBytes(whole->GetData(), cut);
    part.SetPosition(0);
    CFontQF font;
    EXPECT_FALSE(font.LoadFromStream(&part)) << cut;
  }
  delete whole;
}

} // namespace
