// Text drawn on a real GL frame: the built-in debug font, alignment, line
// breaks and wrapping, measuring, an archive font made with the archive
// writer, and a TrueType file drawn through the glyph cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "DrawGL.h"
#include "FontBake.h"
#include "Files/Code/Code_Function.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Graphics/Graphics_Text.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Platform/TBitmap.h"
#include "support/BuiltinCall.h"
#include "support/GameFixture.h"
#include "support/GameLoad.h"

namespace {

const char *kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class TextPixels : public drawtest::GLDrawTest {
protected:
  void SetUp() override {
    drawtest::GLDrawTest::SetUp();
    if (HasFatalFailure()) return;
    Font_Install();
    Sprite_Install();
    SetEmbeddedImageTable(g_EmbeddedImageTableBytes, g_EmbeddedImageTableLength);
    Font_Init();
    FreeBuiltins();
    InitGraphicsFunctions();
    Text_ResetState();
    Draw_SetColour(0xFFFFFF);
  }
  void TearDown() override {
    FreeBuiltins();
    Font_Shutdown();
    Font_FreeDefaultFont();
    drawtest::GLDrawTest::TearDown();
  }
  static void Call(const char *name, std::vector<ScriptValue> args) {
    BuiltinFunction f = qftest::FindBuiltin(name);
    ASSERT_NE(f, nullptr) << name;
    ScriptValue result = MakeReal(0);
    f(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    m_last = result.real;
    for (ScriptValue &v : args) FreeValue(v);
  }
  static double m_last;
  // Bands of rows holding lit pixels: each {first row, last row}.
  static std::vector<std::pair<int, int>> RowBands(const std::vector<uint8_t> &f) {
    std::vector<std::pair<int, int>> bands;
    bool in = false;
    for (int y = 0; y < H; ++y) {
      bool lit = false;
      for (int x = 0; x < W && !lit; ++x) lit = Lit(f, x, y);
      if (lit && !in) bands.push_back({y, y});
      if (lit) bands.back().second = y;
      in = lit;
    }
    return bands;
  }
  const uint8_t *Glyph(int code) { return &g_DebugFontGlyphTable[(code - 32) * 4]; }
  // Coverage of the debug sheet's texel.
  static int SheetAlpha(int x, int y) {
    const uint8_t *img = GetEmbeddedImageData(EMBEDDED_DEBUG_FONT_SHEET);
    return img[16 + (y * 256 + x) * 4 + 3];
  }
};
double TextPixels::m_last = 0;

TEST_F(TextPixels, DebugFontSheetMatchesItsGlyphTable) {
  ASSERT_EQ(GetEmbeddedImageCount(), 17);
  ASSERT_EQ(GetEmbeddedImageSize(EMBEDDED_DEBUG_FONT_SHEET), 131088u);
  const uint8_t *img = GetEmbeddedImageData(EMBEDDED_DEBUG_FONT_SHEET);
  ASSERT_EQ(std::memcmp(img, "RAW ", 4), 0);
  int line = 0;
  for (int c = 32; c <= 136; ++c) {
    const uint8_t *g = Glyph(c);
    EXPECT_LE(g[0] + g[2], 256) << c;
    EXPECT_LE(g[1] + g[3], 128) << c;
    EXPECT_GE(g[3], 13) << c;
    EXPECT_LE(g[3], 15) << c;
    line = std::max(line, static_cast<int>(g[3]));
    int ink = 0;
    for (int y = g[1]; y < g[1] + g[3]; ++y)
      for (int x = g[0]; x < g[0] + g[2]; ++x) ink += SheetAlpha(x, y) > 128;
    if (c == 32) {
      EXPECT_EQ(ink, 0);
    } else if (c < 127 && std::strchr(".,'`-:", c) == nullptr) {
      EXPECT_GE(ink, 3) << "glyph " << c << " has no ink";
    }
  }
  EXPECT_EQ(line, 15);
  EXPECT_GT(Glyph('M')[2], Glyph('i')[2]);
}

TEST_F(TextPixels, DebugFontDrawsItsGlyphsReadably) {
  Text_DrawExt(10, 10, "A", -1, -1);
  const std::vector<uint8_t> f = Grab();
  const uint8_t *g = Glyph('A');
  // Each pixel of the drawn glyph is the sheet's coverage of that texel.
  int ink = 0, mismatches = 0;
  for (int j = 0; j < g[3]; ++j)
    for (int i = 0; i < g[2]; ++i) {
      const int want = SheetAlpha(g[0] + i, g[1] + j);
      const int got = At(f, 10 + i, 10 + j).r;
      ink += want > 128;
      mismatches += std::abs(want - got) > 3;
    }
  EXPECT_GT(ink, 15);
  EXPECT_EQ(mismatches, 0);
  // Nothing outside the glyph's cell.
  int x0, y0, x1, y1;
  ASSERT_TRUE(LitBox(f, &x0, &y0, &x1, &y1));
  EXPECT_GE(x0, 10);
  EXPECT_GE(y0, 10);
  EXPECT_LT(x1, 10 + g[2]);
  EXPECT_LT(y1, 10 + g[3]);
}

TEST_F(TextPixels, CentreAndMiddleAlignmentCentreOnThePoint) {
  Call("draw_set_halign", {MakeReal(1)});
  Call("draw_set_valign", {MakeReal(1)});
  Call("draw_text", {MakeReal(48), MakeReal(32), MakeString("HHHH")});
  const std::vector<uint8_t> f = Grab();
  int x0, y0, x1, y1;
  ASSERT_TRUE(LitBox(f, &x0, &y0, &x1, &y1));
  EXPECT_NEAR((x0 + x1) / 2.0, 48.0, 2.0);
  EXPECT_NEAR((y0 + y1) / 2.0, 32.0, 2.5);
  // The line box itself: 4 advances wide, one line high, centred.
  const int w = 4 * Glyph('H')[2];
  EXPECT_GE(x0, 48 - w / 2);
  EXPECT_LE(x1, 48 - w / 2 + w);
  EXPECT_GE(y0, 32 - 7);
  EXPECT_LE(y1, 32 - 7 + 15);
}

TEST_F(TextPixels, HashLineEndsAndWrappingSplitLines) {
  struct Case {
    const char *text;
    int width; // -1: draw_text
    size_t lines;
  } cases[] = {
      {"H#H", -1, 2},      {"H\\#H", -1, 1},    {"H\nH\r\nH", -1, 3},
      {"HH HH HH", 30, 3}, {"HH HH HH", -1, 1}, {"HH\nHH", 60, 1}, // a line feed does not break a wrapped line
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Graphics::ClearAll(0xFF000000u);
    if (c.width < 0)
      Call("draw_text", {MakeReal(2), MakeReal(2), MakeString(c.text)});
    else
      Call("draw_text_ext", {MakeReal(2), MakeReal(2), MakeString(c.text), MakeReal(-1), MakeReal(c.width)});
    const std::vector<std::pair<int, int>> bands = RowBands(Grab());
    ASSERT_EQ(bands.size(), c.lines);
    for (size_t i = 1; i < bands.size(); ++i) EXPECT_EQ(bands[i].first - bands[i - 1].first, 15);
  }
}

TEST_F(TextPixels, StringWidthAndHeightMeasureInTheDefaultFont) {
  Call("string_height", {MakeString("A")});
  EXPECT_EQ(m_last, 15);
  Call("string_height", {MakeString("A#B")});
  EXPECT_EQ(m_last, 30);
  Call("string_height_ext", {MakeString("A#B#C"), MakeReal(20), MakeReal(-1)});
  EXPECT_EQ(m_last, 55);
  Call("string_width", {MakeString("Mi")});
  EXPECT_EQ(m_last, Glyph('M')[2] + Glyph('i')[2]);
  Call("string_width", {MakeString("Mi#MMM")});
  EXPECT_EQ(m_last, 3 * Glyph('M')[2]);
  Call("string_width", {MakeString("")});
  EXPECT_EQ(m_last, 0);
  // A value that is not a string is measured and drawn by its text form.
  Call("string_width", {MakeString("2.50")});
  const double twoFifty = m_last;
  Call("string_width_ext", {MakeReal(2.5), MakeReal(-1), MakeReal(-1)});
  EXPECT_EQ(m_last, twoFifty);
  Call("string_width_ext", {MakeReal(5), MakeReal(-1), MakeReal(-1)});
  EXPECT_EQ(m_last, Glyph('5')[2]);
}

TEST_F(TextPixels, ColouredTextBlendsCornerColours) {
  Call("draw_text_colour", {MakeReal(4), MakeReal(4), MakeString("HHHHHHHHHH"), MakeReal(0x0000FF),
                            MakeReal(0x0000FF), MakeReal(0xFF0000), MakeReal(0xFF0000), MakeReal(1)});
  const std::vector<uint8_t> f = Grab();
  // Red along the top of the line, blue along the bottom.
  int topRed = 0, topBlue = 0, bottomRed = 0, bottomBlue = 0;
  for (int x = 0; x < W; ++x) {
    for (int y = 4; y < 10; ++y)
      if (Lit(f, x, y)) (At(f, x, y).r > At(f, x, y).b ? topRed : topBlue)++;
    for (int y = 13; y < 19; ++y)
      if (Lit(f, x, y)) (At(f, x, y).r > At(f, x, y).b ? bottomRed : bottomBlue)++;
  }
  EXPECT_GT(topRed, topBlue);
  EXPECT_GT(bottomBlue, bottomRed);
}

TEST_F(TextPixels, ArchiveFontDrawsItsGlyphs) {
  // The font's sheet baked from DejaVu Sans, the glyph records written by the
  // archive writer and read back by the font table.
  qffontbake::BakeOptions o;
  o.pixelSize = 14;
  o.atlasWidth = 128;
  o.rgba = true;
  o.shape = qffontbake::BoxShape::LineCell;
  qffontbake::BakedAtlas atlas;
  ASSERT_TRUE(qffontbake::Bake(kDejaVu, qffontbake::CodeRange(32, 90), o, &atlas)) << atlas.error;
  const int32_t texture = Texture_CreateFromData(atlas.width, atlas.height, atlas.texels.data(),
                                                 static_cast<int>(atlas.texels.size()));
  ASSERT_GE(texture, 0);

  qfarchive::Game game;
  qfarchive::TexturePageEntry entry = qftest::PageEntry(0, 0, atlas.width, atlas.height);
  entry.page = static_cast<int16_t>(texture);
  game.pageEntries.push_back(entry);
  qfarchive::Font font;
  font.name = "fnt_board";
  font.faceName = "DejaVu Sans";
  font.size = 14;
  font.entry = 0;
  font.last = 90;
  for (const qffontbake::BakedGlyph &b : atlas.glyphs) {
    qfarchive::FontGlyph g;
    g.character = static_cast<uint16_t>(b.code);
    g.x = static_cast<int16_t>(b.x);
    g.y = static_cast<int16_t>(b.y);
    g.width = static_cast<int16_t>(b.width);
    g.height = static_cast<int16_t>(b.height);
    g.advance = static_cast<int16_t>(b.advance);
    g.offset = static_cast<int16_t>(b.xOffset);
    font.glyphs.push_back(g);
  }
  game.fonts.push_back(font);
  qfarchive::Written written;
  ASSERT_TRUE(qftest::LoadFontsOf(game, &written)) << Font_LoadError();
  ASSERT_EQ(Font_Find("fnt_board"), 0);

  DrawSetFontFast(0);
  EXPECT_EQ(TextFont, 0);
  Call("string_width", {MakeString("EH")});
  const qffontbake::BakedGlyph &E = atlas.glyphs['E' - 32], &Hg = atlas.glyphs['H' - 32];
  EXPECT_EQ(m_last, E.advance + Hg.advance);
  Call("draw_text", {MakeReal(20), MakeReal(20), MakeString("E")});
  const std::vector<uint8_t> f = Grab();
  // The margin of half a texel samples exactly the atlas texels at whole positions.
  int ink = 0, mismatches = 0;
  for (int j = 0; j < E.height; ++j)
    for (int i = 0; i < E.width; ++i) {
      const int want = atlas.texels[((E.y + j) * atlas.width + E.x + i) * 4 + 3];
      const int got = At(f, 20 + E.xOffset + i, 20 + j).r;
      ink += want > 128;
      mismatches += std::abs(want - got) > 3;
    }
  EXPECT_GT(ink, 20);
  EXPECT_EQ(mismatches, 0);
}

TEST_F(TextPixels, TrueTypeFileDrawsThroughTheGlyphCache) {
  const std::string ttf = qftest::ReadFile(kDejaVu);
  ASSERT_FALSE(ttf.empty());
  ASSERT_TRUE(SaveFile("pixels.ttf", ttf.data(), static_cast<int>(ttf.size())));
  const int id = Font_Add("pixels.ttf", 20, false, false, 32, 127);
  ASSERT_GE(id, 0);
  CFontQF *font = Font_Get(id);
  ASSERT_NE(font, nullptr);
  ASSERT_GE(font->GetTextureId(), 0);
  Call("draw_set_font", {MakeReal(id)});
  EXPECT_EQ(TextFont, id);
  Call("draw_text", {MakeReal(5), MakeReal(5), MakeString("TL")});
  const std::vector<uint8_t> f = Grab();
  int x0, y0, x1, y1;
  ASSERT_TRUE(LitBox(f, &x0, &y0, &x1, &y1));
  Call("string_width", {MakeString("TL")});
  EXPECT_GE(x0, 5);
  EXPECT_LE(x1, 5 + static_cast<int>(m_last) + 1);
  EXPECT_GE(y0, 5);
  EXPECT_LE(y1, 5 + font->GetLineHeight());
  EXPECT_GT(y1 - y0, 10); // capitals of a 20-pixel face
  // The T's bar: a lit row across its top, the stem below it.
  EXPECT_GT(LitCount(f), 40);
  // The glyphs were written into the cache page.
  const FontGlyphCache &cache = font->GetCache();
  ASSERT_NE(cache.pixels, nullptr);
  int covered = 0;
  for (int i = 0; i < cache.pageWidth * cache.pageHeight; ++i) covered += cache.pixels[i * 4 + 3] > 128;
  EXPECT_GT(covered, 40);
}

// As the program starts: the renderer's callback tables are filled before graphics
// start, so the overlay wraps the debug font's sheet then, and the default
// font wraps the same sheet when text is first drawn in it.
class TextPixelsAsTheProgramStarts : public TextPixels {
protected:
  void SetUp() override {
    Font_Install();
    Sprite_Install();
    SetEmbeddedImageTable(g_EmbeddedImageTableBytes, g_EmbeddedImageTableLength);
    TextPixels::SetUp();
  }
};

TEST_F(TextPixelsAsTheProgramStarts, SheetWrappedTwiceLivesUntilItsLastPageGoes) {
  Call("draw_text", {MakeReal(10), MakeReal(10), MakeString("A")});
  int x0, y0, x1, y1;
  ASSERT_TRUE(LitBox(Grab(), &x0, &y0, &x1, &y1));
  ASSERT_NE(DefaultFont, nullptr);
  const int fontPage = DefaultFont->GetPageEntry()->texture;
  GLTexture *sheet = Texture_GetGLTexture(fontPage);
  ASSERT_NE(sheet, nullptr);
  int overlayPage = -1;
  for (int i = 0; i < Texture_Count(); ++i)
    if (i != fontPage && Texture_GetGLTexture(i) == sheet) overlayPage = i;
  ASSERT_GE(overlayPage, 0) << "the overlay did not wrap the sheet";

  // The overlay's page goes; the font's page still draws with the sheet.
  Texture_Free(overlayPage);
  EXPECT_EQ(Texture_GetGLTexture(fontPage), sheet);
  Graphics::ClearAll(0xFF000000u);
  Call("draw_text", {MakeReal(10), MakeReal(10), MakeString("A")});
  EXPECT_TRUE(LitBox(Grab(), &x0, &y0, &x1, &y1)) << "the sheet went with the first of its pages";
  // The shutdown in TearDown frees the sheet with the font's page, once.
}

TEST_F(TextPixelsAsTheProgramStarts, ShutdownFreesTheSheetOfBothPagesOnce) {
  Call("draw_text", {MakeReal(10), MakeReal(10), MakeString("A")});
  int x0, y0, x1, y1;
  ASSERT_TRUE(LitBox(Grab(), &x0, &y0, &x1, &y1));
  // The program's order: every page, then the default font.
  Texture_Shutdown();
  EXPECT_EQ(Texture_Count(), 0);
  Font_FreeDefaultFont();
  EXPECT_EQ(DefaultFont, nullptr);
  EXPECT_EQ(CurrentFont, nullptr);
}

} // namespace
