/*
 * Rasterises glyphs of a real TrueType face into pages held in memory and checks the metrics and
 * the glyph cache. The fixture sets the render hooks before Font_Init, so pages come from
 * CreatePage and flushes and uploads are only counted. It then copies the font into the save area,
 * where Font_Add finds it by name. One test drives a small cache directly with its own face, to
 * see cells being reused.
 */
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <vector>

#include "Files/Font/Font_Main.h"
#include "Files/IO/Linux/LoadSave.h"
#include "support/TestSupport.h"

namespace {

// A map does not move its elements when it grows, so the pixel pointer handed out for one page
// stays valid while more pages are added.
std::map<int, std::vector<uint8_t>> g_pages;
int g_flushes = 0, g_uploads = 0, g_frame = 0;

int CreatePage(int w, int h, uint8_t **pixels) {
  int id = static_cast<int>(g_pages.size()) + 100;
  g_pages[id].assign(static_cast<size_t>(w) * h * 4, 0);
  *pixels = g_pages[id].data();
  return id;
}

class FreeTypeFont : public ::testing::Test {
protected:
  void SetUp() override {
    g_pages.clear();
    g_flushes = g_uploads = g_frame = 0;
    g_FontRenderHooks = {};
    g_FontRenderHooks.createPage = CreatePage;
    g_FontRenderHooks.flush = [] { ++g_flushes; };
    g_FontRenderHooks.uploadRect = [](int, int, int, int, int) { ++g_uploads; };
    g_FontRenderHooks.frameCounter = [] { return g_frame; };
    Font_Init();
    std::string ttf = qftest::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(ttf.empty());
    // One file per test: the tests of this area run in parallel processes.
    fileName = std::string("draw_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ttf";
    ASSERT_TRUE(SaveFile(fileName.c_str(), ttf.data(), static_cast<int>(ttf.size())));
  }
  std::string fileName;
  void TearDown() override {
    Font_Shutdown();
    g_FontRenderHooks = {};
  }
};

TEST_F(FreeTypeFont, LoadsAndMeasures) {
  // Bounds outside 0 to 255 are clamped: -5 and 300 read back as 0 and 255.
  int id = Font_Add(fileName.c_str(), 16, false, false, -5, 300);
  CFontQF *f = Font_Get(id);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetFirst(), 0);
  EXPECT_EQ(f->GetLast(), 255);
  EXPECT_GT(f->GetGlyphCount(), 1000); // the whole charmap, not first..last
  EXPECT_GT(f->GetLineHeight(), 14);
  EXPECT_LT(f->GetLineHeight(), 30);
  EXPECT_EQ(f->GetMargin(), 0.0f);
  EXPECT_GE(f->GetTextureId(), 100);
  int m = f->GetAdvance('M'), i = f->GetAdvance('i');
  EXPECT_GT(m, i);
  EXPECT_GT(i, 0);
  EXPECT_LT(m, 20);
  const uint16_t mi[] = {'M', 'i', 0};
  EXPECT_EQ(f->TextWidth(mi), m + i);
  EXPECT_EQ(f->FindGlyph(0xE000), nullptr); // a private-use point DejaVu lacks
  // Taken after the measuring calls, so that only uploads caused by FindGlyph are counted from
  // here on.
  int uploads = g_uploads;
  FontGlyph *a = f->FindGlyph('A');
  ASSERT_NE(a, nullptr);
  const FontGlyphCache &cache = f->GetCache();
  // The first glyph takes the cell made last.
  EXPECT_EQ(a->x, cache.head->x);
  EXPECT_EQ(a->y, cache.head->y);
  // Ink landed inside the glyph's cell, and nothing in the gap above it.
  const std::vector<uint8_t> &page = g_pages[f->GetTextureId()];
  int ink = 0;
  // Texels are four bytes with the coverage in the last one, hence the + 3.
  for (int y = a->y; y < a->y + cache.cellHeight; ++y)
    for (int x = a->x; x < a->x + cache.cellWidth; ++x)
      ink += page[(static_cast<size_t>(y) * cache.pageWidth + x) * 4 + 3] > 0;
  EXPECT_GT(ink, 10);
  for (int x = 0; x < cache.pageWidth; ++x) EXPECT_EQ(page[static_cast<size_t>(x) * 4 + 3], 0);
  EXPECT_EQ(g_uploads, uploads + 1);
  f->FindGlyph('A');
  EXPECT_EQ(g_uploads, uploads + 1); // cached: no second rasterisation
}

TEST(FontCache, PageSidesAndCellCounts) {
  // The counts are columns times rows: 23 by 29 for the small cell, 4 by 4 for the second, and 7
  // by 9 once the largest cell has moved the page up to 1024.
  struct {
    int cw, ch, side, cells;
  } cases[] = {{20, 15, 512, 667}, {120, 100, 512, 16}, {130, 110, 1024, 63}};
  for (auto &c : cases) {
    EXPECT_EQ(FontCachePageSide(c.cw, c.ch), c.side);
    EXPECT_EQ(FontCacheCellCount(c.side, c.side, c.cw, c.ch), c.cells);
  }
}

TEST_F(FreeTypeFont, ReclaimsOldestCellAndFlushesWithinFrame) {
  FT_Face face = nullptr;
  std::string ttf = qftest::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_EQ(FT_New_Memory_Face(Font_FreeTypeLibrary(), reinterpret_cast<const FT_Byte *>(ttf.data()),
                               static_cast<FT_Long>(ttf.size()), 0, &face),
            0);
  // Large glyphs in small cells: the copy is clipped to each cell.
  FT_Set_Char_Size(face, 0, 60 * 64, 0, 0);
  FontGlyphCache cache;
  cache.Clear();
  // A 64 by 64 page holds two columns and three rows of these cells, so the seventh glyph below
  // has to take a used one.
  ASSERT_TRUE(cache.Init(64, 64, face, 20, 15, 40));
  EXPECT_EQ(cache.cellCount, 6);
  std::vector<FontGlyph> glyphs(7);
  for (int k = 0; k < 7; ++k) {
    // A position of -1 marks a glyph without a cell. Characters repeat every three glyphs, but
    // cells belong to the glyph object, so glyphs 0 and 3 do not share one.
    glyphs[k] = FontGlyph{static_cast<uint16_t>('W' + k % 3), -1, -1, 0, 0, 0, 0, 0};
    FontCacheCell *cell = cache.Fetch(&glyphs[k], 5);
    ASSERT_NE(cell, nullptr);
    // The stamp marks the cell as used in frame 5. Reclaiming it in that same frame must first
    // flush the draws that still refer to its old pixels, which is the single flush expected
    // below.
    cell->stamp = 5;
  }
  EXPECT_EQ(g_flushes, 1);
  EXPECT_EQ(glyphs[0].x, -1); // reclaimed for the seventh
  EXPECT_EQ(glyphs[6].x, cache.head->x);
  EXPECT_EQ(glyphs[1].x, cache.tail->x); // next to be reused
  const std::vector<uint8_t> &page = g_pages.begin()->second;
  // The gap rows and columns between cells stay clear.
  for (int x = 0; x < 64; ++x) {
    EXPECT_EQ(page[(0 * 64 + x) * 4 + 3], 0);
    EXPECT_EQ(page[(1 * 64 + x) * 4 + 3], 0);
    EXPECT_EQ(page[(17 * 64 + x) * 4 + 3], 0);
  }
  for (int y = 0; y < 64; ++y) EXPECT_EQ(page[(y * 64 + 22) * 4 + 3], 0);
  // This cache and face are local to the test, so they are released here, before TearDown shuts
  // down the font system that owns the FreeType library.
  cache.FreeCells();
  FT_Done_Face(face);
}

} // namespace
