/*
 * Renders the requested characters with FreeType and packs them into one texture atlas. A first
 * pass turns each code into coverage with bearings, a second chooses a box around it by the shape
 * option, a third places the boxes on shelves, and a last one copies the coverage into the texels.
 * Glyphs, inks and boxes share the index of the code list, so the passes must keep its order.
 * Copying waits until packing has settled the height.
 */
#include "FontBake.h"

#include <algorithm>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace qffontbake {

namespace {

// FreeType metrics count 64 units to a pixel. 65 units give (65 + 63) >> 6 = 2, while exactly 64
// stay 1.
int CeilPixels(long v26_6) { return static_cast<int>((v26_6 + 63) >> 6); }
int FloorPixels(long v26_6) { return static_cast<int>(v26_6 >> 6); }

struct Ink {
  std::vector<uint8_t> coverage; // w x h
  int w = 0, h = 0;
  int left = 0, top = 0; // bearing: ink left from the pen, ink top above the baseline
};

int NextPowerOfTwo(int n) {
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}

// Releases FreeType on every return path. The face goes first because closing the library also
// destroys its faces.
class FaceHolder {
public:
  ~FaceHolder() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

} // namespace

// Both ends are included; a first above last gives an empty list.
std::vector<uint32_t> CodeRange(uint32_t first, uint32_t last) {
  std::vector<uint32_t> out;
  for (uint32_t c = first; c <= last; ++c) out.push_back(c);
  return out;
}

// On failure the result holds an error and no texels, though metrics and glyphs may already be
// filled. A repeated code is rendered and packed again.
bool Bake(const std::string &fontFile, const std::vector<uint32_t> &codes, const BakeOptions &options,
          BakedAtlas *atlas) {
  *atlas = BakedAtlas();
  if (options.pixelSize <= 0 || options.atlasWidth <= 0 || options.padding < 0) {
    atlas->error = "bad bake options";
    return false;
  }
  FaceHolder h;
  if (FT_Init_FreeType(&h.library) != 0) {
    atlas->error = "FreeType did not start";
    return false;
  }
  if (FT_New_Face(h.library, fontFile.c_str(), 0, &h.face) != 0) {
    atlas->error = "cannot read font file " + fontFile;
    return false;
  }
  if (FT_Set_Pixel_Sizes(h.face, 0, static_cast<FT_UInt>(options.pixelSize)) != 0) {
    atlas->error = "the font has no size " + std::to_string(options.pixelSize);
    return false;
  }
  const FT_Size_Metrics &m = h.face->size->metrics;
  atlas->ascender = CeilPixels(m.ascender);
  // FreeType's descender is negative below the baseline, so it is negated before rounding up: -200
  // becomes 4 pixels.
  atlas->descender = CeilPixels(-m.descender);
  atlas->lineHeight = atlas->ascender + atlas->descender;
  const int lineH = atlas->lineHeight;

  // Rasterise every glyph, then cut its box.
  std::vector<Ink> inks(codes.size());
  atlas->glyphs.resize(codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    BakedGlyph &g = atlas->glyphs[i];
    Ink &ink = inks[i];
    g.code = codes[i];
    const FT_UInt index = FT_Get_Char_Index(h.face, codes[i]);
    if (index == 0) {
      g.missing = true;
      if (options.boxForMissing) {
        // A hollow box, one texel wide, from the ascender to the baseline.
        ink.w = std::max(lineH / 2, 3);
        ink.h = std::max(atlas->ascender - 1, 3);
        ink.coverage.assign(static_cast<size_t>(ink.w) * ink.h, 0);
        for (int y = 0; y < ink.h; ++y)
          for (int x = 0; x < ink.w; ++x)
            if (x == 0 || y == 0 || x == ink.w - 1 || y == ink.h - 1) ink.coverage[y * ink.w + x] = 255;
        ink.left = 1;
        ink.top = ink.h;
        // One texel of space on each side: a box 8 wide starts at 1 and advances by 10.
        g.advance = ink.w + 2;
      }
      continue;
    }
    if (FT_Load_Glyph(h.face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) {
      g.missing = true;
      continue;
    }
    // The slot is overwritten by the next load, so its coverage is copied out here.
    const FT_GlyphSlot slot = h.face->glyph;
    // Adding 32, half a pixel, makes the floor round to nearest: 96 units (1.5) become 2.
    g.advance = FloorPixels(slot->advance.x + 32);
    const FT_Bitmap &bm = slot->bitmap;
    ink.w = static_cast<int>(bm.width);
    ink.h = static_cast<int>(bm.rows);
    ink.left = slot->bitmap_left;
    ink.top = slot->bitmap_top;
    ink.coverage.assign(static_cast<size_t>(ink.w) * ink.h, 0);
    for (int y = 0; y < ink.h; ++y) {
      const uint8_t *row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
      for (int x = 0; x < ink.w; ++x) {
        // Mono rows hold eight pixels a byte, highest bit first: x = 10 tests 0x20 in byte 1.
        // Other pixel modes leave 0.
        uint8_t v = 0;
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY)
          v = row[x];
        else if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
          v = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        ink.coverage[static_cast<size_t>(y) * ink.w + x] = v;
      }
    }
  }

  // Box of each glyph, in the glyph's own frame: ink (ix, iy) of the box's
  // texel (0, 0); the box is width x height.
  struct Box {
    int w, h, inkX, inkY;
  };
  std::vector<Box> boxes(codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    BakedGlyph &g = atlas->glyphs[i];
    const Ink &ink = inks[i];
    const int inkTopFromLine = atlas->ascender - ink.top;
    Box b{};
    switch (options.shape) {
    case BoxShape::Tight:
      b = {ink.w, ink.h, 0, 0};
      g.xOffset = ink.left;
      g.yOffset = inkTopFromLine;
      break;
    case BoxShape::LineCell:
      b = {ink.w, lineH, 0, inkTopFromLine};
      g.xOffset = ink.left;
      g.yOffset = 0;
      break;
    // Ink left of the pen or beyond the advance is cut when copied. A space has no ink but still
    // gets a cell.
    case BoxShape::AdvanceCell:
      b = {std::max(g.advance, 0), lineH, ink.left, inkTopFromLine};
      g.xOffset = 0;
      g.yOffset = 0;
      break;
    }
    // Zero width marks a glyph with nothing to pack or copy.
    if (b.w <= 0 || b.h <= 0) b.w = b.h = 0;
    g.width = b.w;
    g.height = b.h;
    boxes[i] = b;
  }

  // Shelf packing in the order given.
  const int pad = options.padding, W = options.atlasWidth;
  int penX = pad, penY = pad, shelfH = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    BakedGlyph &g = atlas->glyphs[i];
    if (g.width == 0) continue;
    // Ensures that a glyph moved to a new shelf fits there.
    if (g.width + 2 * pad > W) {
      atlas->error = "glyph " + std::to_string(g.code) + " is wider than the atlas";
      return false;
    }
    // With padding 1 and width 16, glyphs 6 wide land at 1 and 8; a third would need 15 + 6 + 1 =
    // 22, so it starts a new shelf.
    if (penX + g.width + pad > W) {
      penX = pad;
      penY += shelfH + pad;
      shelfH = 0;
    }
    g.x = penX;
    g.y = penY;
    penX += g.width + pad;
    shelfH = std::max(shelfH, g.height);
  }
  const int usedH = penY + shelfH + pad;
  int H = options.atlasHeight;
  if (H == 0) {
    H = NextPowerOfTwo(usedH);
  } else if (usedH > H) {
    atlas->error = "the glyphs need " + std::to_string(usedH) + " rows, the atlas has " + std::to_string(H);
    return false;
  }
  atlas->width = W;
  atlas->height = H;
  atlas->bytesPerTexel = options.rgba ? 4 : 1;
  atlas->texels.assign(static_cast<size_t>(W) * H * atlas->bytesPerTexel, 0);
  // Colour is white even where alpha is 0, so filtering at glyph edges blends in no dark fringe.
  if (options.rgba)
    for (size_t t = 0; t < atlas->texels.size(); t += 4)
      atlas->texels[t] = atlas->texels[t + 1] = atlas->texels[t + 2] = 255;

  for (size_t i = 0; i < codes.size(); ++i) {
    const BakedGlyph &g = atlas->glyphs[i];
    const Ink &ink = inks[i];
    const Box &b = boxes[i];
    for (int y = 0; y < ink.h; ++y) {
      // Moves the ink row into the box; rows outside it are dropped, which keeps neighbouring
      // glyphs intact.
      const int by = y + b.inkY;
      if (by < 0 || by >= b.h) continue;
      for (int x = 0; x < ink.w; ++x) {
        const int bx = x + b.inkX;
        if (bx < 0 || bx >= b.w) continue;
        const uint8_t v = ink.coverage[static_cast<size_t>(y) * ink.w + x];
        const size_t at = static_cast<size_t>(g.y + by) * W + (g.x + bx);
        if (options.rgba)
          atlas->texels[at * 4 + 3] = v;
        else
          atlas->texels[at] = v;
      }
    }
  }
  return true;
}

} // namespace qffontbake
