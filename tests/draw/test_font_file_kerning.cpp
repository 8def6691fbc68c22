// Font-file fonts: kerning pairs of every character the face has, the face
// of a file chosen by style, and the texel layout of a texture's CPU copy.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/IO/Linux/LoadSave.h"
#include "support/TestSupport.h"

namespace {

const char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kDejaVuBoldOblique[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf";

// Memory behind the one page the createPage hook hands out. A second call would reassign it, so a
// test may have one live page at a time, and TearDown clears it only after Font_Shutdown has let
// go of the font.
std::vector<uint8_t> g_kernPage;

class FontFileKerning : public ::testing::Test {
protected:
  void SetUp() override {
    g_FontRenderHooks = {};
    g_FontRenderHooks.createPage = [](int w, int h, uint8_t **pixels) {
      g_kernPage.assign(static_cast<size_t>(w) * h * 4, 0);
      *pixels = g_kernPage.data();
      return 100;
    };
    Font_Init();
  }
  void TearDown() override {
    Font_Shutdown();
    g_FontRenderHooks = {};
    g_kernPage.clear();
  }
  // The font made from a font file put in the save area under a name of this test.
  CFontQF *AddFont(const char *path, int size) {
    std::string bytes = qftest::ReadFile(path);
    EXPECT_FALSE(bytes.empty());
    // The running test's name is part of the file name, so tests running side by side do not
    // overwrite each other's font.
    std::string name = std::string("kern_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                       ".ttf";
    EXPECT_TRUE(SaveFile(name.c_str(), bytes.data(), static_cast<int>(bytes.size())));
    // The range asked for is 32 to 127, yet the tests below find U+0100 in the result: the glyph
    // table is not limited to that range.
    return Font_Get(Font_Add(name.c_str(), size, false, false, 32, 127));
  }
};

// Searches the glyphs one by one and returns null if the character has none. Slot 0 is left out of
// the search.
const FontGlyph *KernGlyphOf(const CFontQF *font, int character) {
  for (int i = 1; i < font->GetGlyphCount(); ++i)
    if (font->GetGlyph(i)->character == character) return font->GetGlyph(i);
  return nullptr;
}

// Pairs are stored with the right-hand glyph, and their other field holds the character to its
// left. A missing pair gives 0, the same as no kerning.
int KernAmount(const FontGlyph *glyph, int left) {
  FontGlyph *g = const_cast<FontGlyph *>(glyph);
  for (int k = 0; k < g->kerningCount; ++k)
    if (g->Pairs()[k].other == left) return g->Pairs()[k].amount;
  return 0;
}

TEST_F(FontFileKerning, CharactersPast255KernWithTheCharactersBeforeThem) {
  CFontQF *font = AddFont(kDejaVuSans, 16);
  ASSERT_NE(font, nullptr);
  // 'F' before U+0100 (A with macron) kerns by -64 in 26.6 units at 16
  // pixels: one pixel to the left.
  const FontGlyph *amacron = KernGlyphOf(font, 0x100);
  ASSERT_NE(amacron, nullptr);
  EXPECT_EQ(KernAmount(amacron, 'F'), -1);
  // The characters below 256 keep their pairs: 'A' before 'V'.
  const FontGlyph *v = KernGlyphOf(font, 'V');
  ASSERT_NE(v, nullptr);
  EXPECT_LT(KernAmount(v, 'A'), 0);
}

// Every pair of the face, asked of FreeType one by one for every earlier
// character, is a pair of the font, with the same amount, and no other.
TEST_F(FontFileKerning, ThePairsAreThoseOfEveryEarlierCharacter) {
  CFontQF *font = AddFont(kDejaVuSans, 16);
  ASSERT_NE(font, nullptr);
  // FreeType reads a memory face from the caller's buffer without copying it, so these bytes must
  // live until FT_Done_Face.
  std::string bytes = qftest::ReadFile(kDejaVuSans);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(Font_FreeTypeLibrary(), reinterpret_cast<const FT_Byte *>(bytes.data()),
                               static_cast<FT_Long>(bytes.size()), 0, &face),
            0);
  // The size is in 26.6 units, and a resolution of 0 means 72 dpi, so 16 * 64 is 16 pixels. It
  // must equal the size given to AddFont or the amounts cannot be compared.
  FT_Set_Char_Size(face, 0, 16 * 64, 0, 0);
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  std::vector<std::pair<FT_ULong, FT_UInt>> chars;
  FT_UInt gi = 0;
  // FreeType walks the charmap in ascending code order and sets the glyph index to 0 at the end.
  // The order makes j < i below mean an earlier character.
  for (FT_ULong c = FT_Get_First_Char(face, &gi); gi != 0; c = FT_Get_Next_Char(face, c, &gi))
    chars.push_back({c, gi});
  std::map<std::pair<int, int>, int> expected, found;
  for (size_t i = 0; i < chars.size(); ++i) {
    // Glyph characters are compared as 16-bit codes, so higher ones are left out. The left
    // character has a smaller code than the right one and needs no check of its own.
    if (chars[i].first > 0xFFFF) continue;
    for (size_t j = 0; j < i; ++j) {
      FT_Vector k;
      if (FT_Get_Kerning(face, chars[j].second, chars[i].second, FT_KERNING_DEFAULT, &k) == 0 && k.x != 0)
        expected[{static_cast<int>(chars[j].first), static_cast<int>(chars[i].first)}] = FontPixels(k.x);
    }
  }
  FT_Done_Face(face);
  for (int i = 1; i < font->GetGlyphCount(); ++i) {
    FontGlyph *g = font->GetGlyph(i);
    // The cast to uint16_t keeps a left character of 0x8000 or more from becoming a negative key
    // that would not match the expected one.
    for (int k = 0; k < g->kerningCount; ++k)
      found[{static_cast<uint16_t>(g->Pairs()[k].other), g->character}] = g->Pairs()[k].amount;
  }
  int pastLatin = 0;
  for (const auto &pair : expected) pastLatin += pair.first.second >= 256 ? 1 : 0;
  // Without a pair beyond Latin-1 the comparison below would say nothing about the characters this
  // test is for.
  EXPECT_GT(pastLatin, 0);
  EXPECT_EQ(found, expected);
}

// The style must match exactly, with 3 being both bits 1 and 2: the bold oblique file answers 0
// for style 3 but -1 for style 2 or 0. Data that is no font, or no data, also gives -1.
TEST_F(FontFileKerning, TheFaceIndexForAStyleIsTheFirstFaceWithThoseBits) {
  std::string plain = qftest::ReadFile(kDejaVuSans), boldItalic = qftest::ReadFile(kDejaVuBoldOblique);
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(boldItalic.empty());
  auto index = [](const std::string &file, int style) {
    return Font_FaceIndexForStyle(reinterpret_cast<const uint8_t *>(file.data()), static_cast<int>(file.size()),
                                  style);
  };
  struct Case {
    const std::string *file;
    int style, face;
  };
  const Case cases[] = {{&plain, 0, 0},      {&plain, 1, -1},      {&plain, 2, -1},     {&plain, 3, -1},
                        {&boldItalic, 3, 0}, {&boldItalic, 2, -1}, {&boldItalic, 0, -1}};
  for (const Case &c : cases) EXPECT_EQ(index(*c.file, c.style), c.face) << "style " << c.style;
  const std::string junk = "not a font file at all";
  EXPECT_EQ(index(junk, 0), -1);
  EXPECT_EQ(Font_FaceIndexForStyle(nullptr, 0, 0), -1);
}

TEST(TexturePixels, BytesPerPixelOfEachFormat) {
  const std::pair<int, int> cases[] = {{6, 4},  {7, 4}, {8, 4}, {10, 4}, {9, 2},
                                       {11, 2}, {0, 1}, {5, 1}, {12, 1}, {-1, 1}};
  for (const auto &c : cases) EXPECT_EQ(GLTexture::GetBytesPerPixel(c.first), c.second) << "format " << c.first;
}

TEST(TexturePixels, ThePixelCopyAndItsRowStride) {
  std::vector<uint32_t> texels(24 * 5);
  GLTexture t = {};
  // Width minus one sits in the low 13 bits and height minus one above them: 23 | 4 << 13 is
  // 32791. The stride is width times bytes per pixel, so 24 texels give 96 bytes in format 6 and
  // 48 in format 11.
  t.packedSize = (24 - 1) | (5 - 1) << 13;
  t.pixels = texels.data();
  t.format = 6;
  int stride = 0;
  EXPECT_EQ(GLTexture::GetPixels(&t, &stride), reinterpret_cast<uint8_t *>(texels.data()));
  EXPECT_EQ(stride, 96);
  t.format = 11;
  GLTexture::GetPixels(&t, &stride);
  EXPECT_EQ(stride, 48);
  t.pixels = nullptr;
  EXPECT_EQ(GLTexture::GetPixels(&t, &stride), nullptr);
  EXPECT_EQ(GLTexture::GetPixels(nullptr, &stride), nullptr);
  EXPECT_EQ(stride, 0);
}

} // namespace
