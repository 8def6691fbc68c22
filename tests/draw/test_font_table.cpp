/*
 * Builds font archives in memory, loads them and checks the table of font slots that results.
 * BuildFontImage turns font specs into image bytes and records where the chunk, records and glyphs
 * lie, which lets the damage cases patch single fields. Load hands the chunk and the whole image
 * to Font_Load. The table is global state, so the fixture brackets each test with Font_Init and
 * Font_Shutdown.
 */
#include <gtest/gtest.h>

#include "DrawFixtures.h"
#include "Files/Font/Font_Main.h"

using namespace drawtest;

namespace {

bool Load(const FontImage &img) {
  return Font_Load(img.image.data() + img.chunkAt, img.chunkSize, img.image.data(),
                   static_cast<uint32_t>(img.image.size()));
}

class FontTable : public ::testing::Test {
protected:
  void SetUp() override { Font_Init(); }
  void TearDown() override { Font_Shutdown(); }
};

TEST_F(FontTable, LoadsChunkWithEmptySlot) {
  FontSpec a = FixedFont("fnt_a"), gap, c = FixedFont("fnt_c");
  gap.present = false;
  // The packed word holds the first character in its low bits, the charset from bit 16 and the
  // antialias setting from bit 24. The stored 3 is read back as 2 below.
  a.packed = 32 | (1u << 16) | (3u << 24);
  a.bold = 7;
  c.pageEntry = false;
  FontImage img = BuildFontImage({a, gap, c});
  ASSERT_TRUE(Load(img));
  EXPECT_EQ(Font_Count(), 3);
  EXPECT_TRUE(Font_Exists(0));
  EXPECT_FALSE(Font_Exists(1));
  EXPECT_TRUE(Font_Exists(2));
  EXPECT_STREQ(Font_GetName(1), "<undefined>");
  EXPECT_STREQ(Font_GetName(2), "fnt_c");
  EXPECT_EQ(Font_Get(1), nullptr);
  EXPECT_EQ(Font_Get(3), nullptr);
  CFontQF *f = Font_Get(0);
  EXPECT_EQ(f->GetFirst(), 32);
  EXPECT_EQ(f->GetCharset(), 1);
  EXPECT_EQ(f->GetAntialias(), 2);
  EXPECT_TRUE(f->IsBold());
  EXPECT_STREQ(f->GetName(), "Test Face");
  EXPECT_EQ(f->GetLineHeight(), 12);
  EXPECT_EQ(f->GetGlyphCount(), 95);
  ASSERT_NE(f->FindGlyph('Q'), nullptr);
  EXPECT_EQ(f->FindGlyph('Q')->character, 'Q');
  EXPECT_EQ(f->FindGlyph(200), nullptr);
  EXPECT_EQ(f->GetPageEntry()->x, 16);
  EXPECT_EQ(Font_Get(2)->GetPageEntry(), nullptr);
  ASSERT_NE(Font_CharacterTable(), nullptr);
  EXPECT_EQ(Font_CharacterTable()[65], 65);
}

TEST_F(FontTable, FindDeleteAndGrowth) {
  FontImage img = BuildFontImage({FixedFont("same"), FixedFont("same"), FixedFont("third")});
  ASSERT_TRUE(Load(img));
  // With two fonts of the same name the lowest index wins, and the comparison is case-sensitive.
  EXPECT_EQ(Font_Find("same"), 0);
  EXPECT_EQ(Font_Find("third"), 2);
  EXPECT_EQ(Font_Find("Third"), -1);
  // Deleting empties the slot but does not shrink the table, so a second delete fails and the next
  // added font gets index 3, not the freed 2.
  EXPECT_TRUE(Font_Delete(2));
  EXPECT_FALSE(Font_Delete(2));
  EXPECT_EQ(Font_Find("third"), -1);
  EXPECT_EQ(Font_Capacity(), 3);
  // A missing file still joins the table, without glyphs.
  EXPECT_EQ(Font_Add("no_such_font.ttf", 12, false, false, 32, 127), 3);
  EXPECT_EQ(Font_Capacity(), 8);
  EXPECT_STREQ(Font_GetName(3), "__newfont3");
  EXPECT_EQ(Font_Get(3)->GetGlyphCount(), 0);
  // The table grows by five slots when full: index 3 took it from 3 to 8, and these five adds use
  // indexes 4 to 8, the last of which needs a ninth slot and gives 13.
  for (int i = 0; i < 5; ++i) Font_Add("no_such_font.ttf", 12, false, false, 32, 127);
  EXPECT_EQ(Font_Capacity(), 13);
  // Replacing keeps the slot's name and succeeds even though the file is missing; an index outside
  // the table fails.
  EXPECT_TRUE(Font_Replace(0, "no_such_font.ttf", 10, false, false, 32, 127));
  EXPECT_STREQ(Font_GetName(0), "same");
  EXPECT_FALSE(Font_Replace(99, "x", 10, false, false, 32, 127));
}

TEST_F(FontTable, DamagedRecordsFailCleanly) {
  FontSpec kerned = FixedFont();
  kerned.glyphs[1].kerning = {{32, -1}};
  struct Case {
    const char *what;
    void (*damage)(FontImage &);
  } cases[] = {
      {"slot count beyond the chunk", [](FontImage &i) { std::memcpy(&i.image[i.chunkAt], "\xff\xff\x00\x00", 4); }},
      {"record outside the archive",
       [](FontImage &i) {
         uint32_t v = 0x7FFFFFF0;
         std::memcpy(&i.image[i.chunkAt + 4], &v, 4);
       }},
      {"glyph count too large",
       [](FontImage &i) {
         uint32_t v = 100000;
         std::memcpy(&i.image[i.recordAt[0] + 40], &v, 4);
       }},
      {"glyph offset outside",
       [](FontImage &i) {
         // The offset itself lies inside the image, but a glyph starting there would run past its
         // end, so checking only the start is not enough.
         uint32_t v = static_cast<uint32_t>(i.image.size()) - 4;
         std::memcpy(&i.image[i.recordAt[0] + 48], &v, 4);
       }},
      {"kerning count too large",
       [](FontImage &i) {
         uint16_t v = 60000;
         std::memcpy(&i.image[i.glyphAt.back() + 14], &v, 2);
       }},
      {"glyphs out of order",
       [](FontImage &i) {
         // The first glyph now has a higher code than those after it, which breaks the ascending
         // order.
         uint16_t v = 'z';
         std::memcpy(&i.image[i.glyphAt[0]], &v, 2);
       }},
      {"unterminated name",
       [](FontImage &i) {
         uint32_t v = static_cast<uint32_t>(i.image.size()) - 1;
         // The name starts at the last byte, which is no longer zero, so the image ends before any
         // terminator.
         i.image.back() = 'x';
         std::memcpy(&i.image[i.recordAt[0]], &v, 4);
       }},
      {"page entry outside",
       [](FontImage &i) {
         uint32_t v = static_cast<uint32_t>(i.image.size()) - 2;
         std::memcpy(&i.image[i.recordAt[0] + 28], &v, 4);
       }},
  };
  for (const Case &c : cases) {
    Font_Init();
    FontImage img = BuildFontImage({kerned});
    c.damage(img);
    EXPECT_FALSE(Load(img)) << c.what;
    EXPECT_EQ(Font_Count(), 0) << c.what;
  }
  // The same font loads when undamaged, which shows that the failures above come from the damage,
  // and here from the short chunk size.
  FontImage img = BuildFontImage({kerned});
  EXPECT_FALSE(
      Font_Load(img.image.data() + img.chunkAt, 100, img.image.data(), static_cast<uint32_t>(img.image.size())));
  EXPECT_TRUE(Load(img));
}

} // namespace
