// qffontbake: rasterises a list of characters of a font file at one pixel
// size with FreeType into a single atlas and reports where each glyph went.
// The game archive's fonts and the runtime's built-in debug-font sheet are
// made with it at build time, so no picture of a font is copied from
// elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qffontbake {

// How a glyph's box in the atlas is cut.
enum class BoxShape {
  Tight,      // the ink's own bounding box
  LineCell,   // the ink's columns, every row of the line (top of the box = top of the line)
  AdvanceCell // the pen's advance across, every row of the line; ink outside it is cut
};

struct BakeOptions {
  int pixelSize = 16; // FreeType pixel height
  int atlasWidth = 256;
  int atlasHeight = 0; // 0: as tall as the glyphs need (rounded up to a power of two)
  int padding = 1;     // empty texels around every box
  bool rgba = false;   // false: one coverage byte a texel; true: white RGBA with the coverage as alpha
  BoxShape shape = BoxShape::LineCell;
  // Drawn as a hollow box of the line's height and half its width when the
  // font has no glyph for a character; false leaves such characters out.
  bool boxForMissing = false;
};

struct BakedGlyph {
  uint32_t code = 0;
  int x = 0, y = 0;          // top-left of the box in the atlas
  int width = 0, height = 0; // size of the box
  int xOffset = 0;           // from the pen position to the box's left edge
  int yOffset = 0;           // from the top of the line to the box's top edge
  int advance = 0;           // pen movement, whole pixels
  bool missing = false;      // the font had no glyph (a box was drawn, or the glyph is empty)
};

struct BakedAtlas {
  int width = 0, height = 0;
  int bytesPerTexel = 1;
  std::vector<uint8_t> texels;     // rows top first, width * bytesPerTexel bytes each
  std::vector<BakedGlyph> glyphs;  // in the order the codes were given
  int ascender = 0, descender = 0; // pixels above and below the baseline (descender >= 0)
  int lineHeight = 0;              // ascender + descender
  std::string error;               // why Bake failed
};

// False (with atlas->error set) when the file cannot be read as a font, the
// size is not positive or the glyphs do not fit a fixed atlas height.
bool Bake(const std::string &fontFile, const std::vector<uint32_t> &codes, const BakeOptions &options,
          BakedAtlas *atlas);

// The codes first..last inclusive.
std::vector<uint32_t> CodeRange(uint32_t first, uint32_t last);

} // namespace qffontbake
