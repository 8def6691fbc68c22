/*
 * Builds a game in memory with one page entry and one font of four glyphs, loads its fonts through
 * the archive writer, and compares the loaded font with what was put in.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ArchiveWriter.h"
#include "Files/Font/Font_Main.h"
#include "support/GameLoad.h"

namespace {

TEST(ArchiveFont, WriterFontLoadsWithGlyphs) {
  qfarchive::Game game;
  qfarchive::TexturePageEntry entry;
  entry.x = 4;
  entry.width = 64;
  entry.height = 32;
  game.pageEntries.push_back(entry);
  qfarchive::Font font;
  font.name = "fnt_score";
  font.faceName = "Arial";
  font.size = 14;
  font.bold = true;
  font.entry = 0;
  for (int c : {32, 48, 49, 65}) {
    qfarchive::FontGlyph g;
    g.character = static_cast<uint16_t>(c);
    g.width = 7;
    g.height = static_cast<int16_t>(c == 65 ? 13 : 11);
    g.advance = static_cast<int16_t>(c == 32 ? 4 : 8);
    if (c == 49) g.kerning = {{48, -1}};
    font.glyphs.push_back(g);
  }
  game.fonts.push_back(font);
  Font_Init();
  qfarchive::Written written;
  ASSERT_TRUE(qftest::LoadFontsOf(game, &written)) << Font_LoadError();
  ASSERT_EQ(Font_Count(), 1);
  EXPECT_EQ(Font_Find("fnt_score"), 0);
  CFontQF *f = Font_Get(0);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->GetName(), "Arial");
  EXPECT_EQ(f->GetSize(), 14);
  EXPECT_TRUE(f->IsBold());
  EXPECT_EQ(f->GetGlyphCount(), 4);
  // The line height is that of the tallest glyph, 'A' with 13.
  EXPECT_EQ(f->GetLineHeight(), 13);
  ASSERT_NE(f->GetPageEntry(), nullptr);
  EXPECT_EQ(f->GetPageEntry()->width, 64);
  ASSERT_NE(f->FindGlyph(49), nullptr);
  EXPECT_EQ(f->FindGlyph(49)->kerningCount, 1);
  EXPECT_EQ(f->FindGlyph(49)->Pairs()[0].other, 48);
  const uint16_t text[] = {'1', '0', ' ', 'A', 'Z', 0};
  // 'Z' has no glyph and adds nothing. The pair of '1' and '0' with -1 is loaded but not counted
  // here, so the width is the plain sum of advances, 28.
  EXPECT_EQ(f->TextWidth(text), 8 + 8 + 4 + 8);
  Font_Shutdown();
}

} // namespace
