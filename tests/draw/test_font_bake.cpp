// The font baker: glyph boxes, metrics and atlas texels from DejaVu Sans.
#include <gtest/gtest.h>

#include "FontBake.h"

namespace {

const char *kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Counts the texels in a glyph's box whose coverage is above 128. The last byte of a texel is the
// one tested: offset 0 with one byte per texel, offset 3 (the alpha) in an RGBA atlas, so one
// helper serves both layouts. A box without width or height counts 0.
int InkIn(const qffontbake::BakedAtlas &a, const qffontbake::BakedGlyph &g) {
  int n = 0;
  for (int y = g.y; y < g.y + g.height; ++y)
    for (int x = g.x; x < g.x + g.width; ++x) {
      const size_t at = (static_cast<size_t>(y) * a.width + x) * a.bytesPerTexel + (a.bytesPerTexel - 1);
      n += a.texels[at] > 128 ? 1 : 0;
    }
  return n;
}

TEST(FontBake, BoxShapesAndMetrics) {
  using qffontbake::BoxShape;
  for (BoxShape shape : {BoxShape::Tight, BoxShape::LineCell, BoxShape::AdvanceCell}) {
    SCOPED_TRACE(static_cast<int>(shape));
    qffontbake::BakeOptions o;
    o.pixelSize = 20;
    o.atlasWidth = 128;
    o.shape = shape;
    qffontbake::BakedAtlas a;
    ASSERT_TRUE(qffontbake::Bake(kFont, {'A', 'g', ' ', 'M', 'i'}, o, &a)) << a.error;
    EXPECT_EQ(a.lineHeight, a.ascender + a.descender);
    EXPECT_GT(a.ascender, 14);
    EXPECT_GT(a.descender, 2);
    EXPECT_EQ(a.width, 128);
    EXPECT_EQ(a.height & (a.height - 1), 0); // a power of two
    ASSERT_EQ(a.glyphs.size(), 5u);
    const qffontbake::BakedGlyph &A = a.glyphs[0], &g = a.glyphs[1], &space = a.glyphs[2], &M = a.glyphs[3],
                                 &i = a.glyphs[4];
    EXPECT_EQ(A.code, static_cast<uint32_t>('A'));
    EXPECT_GT(M.advance, i.advance);
    EXPECT_GT(space.advance, 0);
    EXPECT_GT(InkIn(a, A), 20);
    EXPECT_EQ(InkIn(a, space), 0);
    if (shape == BoxShape::Tight) {
      EXPECT_LT(A.height, a.lineHeight);
      EXPECT_GT(g.yOffset + g.height, a.ascender); // the descender hangs below the baseline
      EXPECT_EQ(space.width, 0);
    } else {
      // Both cell shapes span the full line height from the top of the line, so only the tight box
      // depends on the glyph's own ink.
      EXPECT_EQ(A.height, a.lineHeight);
      EXPECT_EQ(A.yOffset, 0);
    }
    if (shape == BoxShape::AdvanceCell) {
      EXPECT_EQ(M.width, M.advance);
      EXPECT_EQ(M.xOffset, 0);
    }
    // Boxes never overlap and stay inside the atlas.
    for (size_t p = 0; p < a.glyphs.size(); ++p) {
      const auto &b = a.glyphs[p];
      EXPECT_LE(b.x + b.width, a.width);
      EXPECT_LE(b.y + b.height, a.height);
      for (size_t q = p + 1; q < a.glyphs.size(); ++q) {
        const auto &c = a.glyphs[q];
        // The tight box of the space has no width and covers no texels, so its place in the atlas
        // cannot collide with anything.
        if (b.width == 0 || c.width == 0) continue;
        // Right and bottom edges are exclusive: a box at x 0 with width 10 and one at x 10 touch
        // but count as apart.
        const bool apart = b.x + b.width <= c.x || c.x + c.width <= b.x || b.y + b.height <= c.y ||
                           c.y + c.height <= b.y;
        EXPECT_TRUE(apart) << p << " " << q;
      }
    }
  }
}

TEST(FontBake, RgbaAtlasIsWhiteWithCoverageAlpha) {
  qffontbake::BakeOptions o;
  o.rgba = true;
  qffontbake::BakedAtlas a;
  ASSERT_TRUE(qffontbake::Bake(kFont, qffontbake::CodeRange('0', '9'), o, &a)) << a.error;
  EXPECT_EQ(a.bytesPerTexel, 4);
  ASSERT_EQ(a.texels.size(), static_cast<size_t>(a.width) * a.height * 4);
  // The colour bytes stay 255 even where nothing is drawn; only the alpha tells ink from
  // background.
  EXPECT_EQ(a.texels[0], 255);
  EXPECT_EQ(a.texels[3], 0);
  // The range starts at '0', so index 8 is the digit 8.
  EXPECT_GT(InkIn(a, a.glyphs[8]), 10);
}

TEST(FontBake, MissingGlyphsAndFailures) {
  qffontbake::BakeOptions o;
  o.boxForMissing = true;
  qffontbake::BakedAtlas a;
  ASSERT_TRUE(qffontbake::Bake(kFont, {0x81, 'x'}, o, &a)) << a.error;
  EXPECT_TRUE(a.glyphs[0].missing);
  EXPECT_FALSE(a.glyphs[1].missing);
  EXPECT_GT(InkIn(a, a.glyphs[0]), 8); // the hollow box

  EXPECT_FALSE(qffontbake::Bake("/nonexistent/font.ttf", {'a'}, o, &a));
  EXPECT_NE(a.error.find("cannot read"), std::string::npos);
  o.pixelSize = 0;
  EXPECT_FALSE(qffontbake::Bake(kFont, {'a'}, o, &a));
  // The options carry over from case to case, so the size must be valid again here, or the bake
  // would fail for its size and not for lack of rows.
  o.pixelSize = 40;
  o.atlasWidth = 64;
  o.atlasHeight = 32; // far too small for the whole alphabet
  EXPECT_FALSE(qffontbake::Bake(kFont, qffontbake::CodeRange('A', 'Z'), o, &a));
  EXPECT_NE(a.error.find("rows"), std::string::npos);
}

} // namespace
