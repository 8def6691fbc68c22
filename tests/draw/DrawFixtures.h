// Builds archive images holding a FONT chunk, for the font and text tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace drawtest {

// The seven numbers are written to the image in this order, followed by the count of kerning pairs
// and the pairs themselves.
struct GlyphSpec {
  uint16_t code;
  int16_t x, y, w, h, advance, offset;
  std::vector<std::pair<int16_t, int16_t>> kerning;
};

// The defaults are meant to be changed one at a time. Clearing pageEntry writes offset 0 for the
// page entry, and clearing present leaves the font's slot at 0 with no record behind it.
struct FontSpec {
  std::string name = "fnt_test";
  std::string face = "Test Face";
  int32_t size = 12, bold = 0, italic = 0;
  uint32_t packed = 32;
  int32_t last = 127;
  bool pageEntry = true;
  int16_t texture = 0;
  float xscale = 1.0f, yscale = 1.0f;
  std::vector<GlyphSpec> glyphs;
  bool present = true;
};

class ImageBuilder {
public:
  std::vector<uint8_t> bytes;
  // Appends raw bytes in the machine's own byte order and returns the offset where they start.
  // Offsets are used throughout because the vector may move its storage as it grows.
  uint32_t Put(const void *p, size_t n) {
    uint32_t at = static_cast<uint32_t>(bytes.size());
    const uint8_t *b = static_cast<const uint8_t *>(p);
    bytes.insert(bytes.end(), b, b + n);
    return at;
  }
  uint32_t U32(uint32_t v) { return Put(&v, 4); }
  // The closing zero is written too, so a reader can use the offset as a C string.
  uint32_t Text(const std::string &s) { return Put(s.c_str(), s.size() + 1); }
  // Overwrites four bytes that must already have been written; the position is not checked.
  void Set32(uint32_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
};

// The image: 8 bytes of header, the chunk body (slots + character table), then
// the records. chunkAt and chunkSize locate the body.
struct FontImage {
  std::vector<uint8_t> image;
  uint32_t chunkAt = 0, chunkSize = 0;
  // Offsets of interest, for damaging tests.
  std::vector<uint32_t> recordAt, glyphAt;
};

// Works in one pass with a later patch: the slots are written as zeros, each font's parts follow,
// and the slot is set once the record's offset is known.
inline FontImage BuildFontImage(const std::vector<FontSpec> &fonts, uint16_t tableBase = 0) {
  ImageBuilder b;
  b.Put("FORM\0\0\0\0", 8);
  FontImage out;
  out.chunkAt = b.U32(static_cast<uint32_t>(fonts.size()));
  std::vector<uint32_t> slotAt;
  for (size_t i = 0; i < fonts.size(); ++i) slotAt.push_back(b.U32(0));
  for (int c = 0; c < 256; ++c) {
    uint16_t v = static_cast<uint16_t>(c + tableBase);
    b.Put(&v, 2);
  }
  // The size covers only the count, the slots and the table, for one font 4 + 4 + 512 = 520 bytes
  // from offset 8. The records lie behind the chunk and are reached by offset.
  out.chunkSize = static_cast<uint32_t>(b.bytes.size()) - out.chunkAt;
  for (size_t i = 0; i < fonts.size(); ++i) {
    const FontSpec &f = fonts[i];
    if (!f.present) continue;
    uint32_t name = b.Text(f.name);
    // Offset 0 can stand for no face because the header occupies it, so no text ever starts there.
    uint32_t face = f.face.empty() ? 0 : b.Text(f.face);
    uint32_t entry = 0;
    if (f.pageEntry) {
      int16_t e[11] = {16, 8, 200, 100, 0, 0, 200, 100, 200, 100, f.texture};
      entry = b.Put(e, sizeof e);
    }
    std::vector<uint32_t> glyphAt;
    for (const GlyphSpec &g : f.glyphs) {
      // Seven 16-bit values make 14 bytes; with the kerning count a glyph takes 16, and each pair
      // adds 4.
      int16_t rec[7] = {static_cast<int16_t>(g.code), g.x, g.y, g.w, g.h, g.advance, g.offset};
      uint32_t at = b.Put(rec, 14);
      uint16_t k = static_cast<uint16_t>(g.kerning.size());
      b.Put(&k, 2);
      for (auto &p : g.kerning) {
        b.Put(&p.first, 2);
        b.Put(&p.second, 2);
      }
      glyphAt.push_back(at);
      out.glyphAt.push_back(at);
    }
    // The glyphs come first because this record ends with the list of their offsets.
    uint32_t rec = b.U32(name);
    b.U32(face);
    b.Put(&f.size, 4);
    b.Put(&f.bold, 4);
    b.Put(&f.italic, 4);
    b.U32(f.packed);
    b.Put(&f.last, 4);
    b.U32(entry);
    b.Put(&f.xscale, 4);
    b.Put(&f.yscale, 4);
    b.U32(static_cast<uint32_t>(glyphAt.size()));
    for (uint32_t at : glyphAt) b.U32(at);
    b.Set32(slotAt[i], rec);
    // Absent fonts add no entry, so the index can differ from the font's: if font 0 is absent,
    // font 1 is recordAt[0].
    out.recordAt.push_back(rec);
  }
  out.image = b.bytes;
  return out;
}

// Space advances 3, every letter and digit 6 wide and advancing 6, height 10;
// 'W' is 12 high, so the line height is 12.
inline FontSpec FixedFont(const std::string &name = "fnt_test") {
  FontSpec f;
  f.name = name;
  f.glyphs.push_back({32, 0, 0, 3, 10, 3, 0, {}});
  // The cells do not overlap: 'A' is 65, giving x = 1 * 8 and y = 4 * 14 = 56.
  for (int c = 33; c < 127; ++c)
    f.glyphs.push_back({static_cast<uint16_t>(c),
                        static_cast<int16_t>((c % 16) * 8),
                        static_cast<int16_t>((c / 16) * 14),
                        6,
                        static_cast<int16_t>(c == 'W' ? 12 : 10),
                        6,
                        0,
                        {}});
  return f;
}

} // namespace drawtest
