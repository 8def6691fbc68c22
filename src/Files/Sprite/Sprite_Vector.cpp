// Reading vector sprite data: items (shapes with their styles and
// tessellated paths, embedded bitmaps), frames of draw commands and
// run-length collision masks. The data is outside input (".zns" files may
// sit in the save area), so every count, length and index is checked
// against the block before anything is allocated for it.
#include "Files/Sprite/Sprite_Vector.h"
#include "Files/Sprite/Sprite_Main.h"

#include "Platform/Console.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/IO/IO.h"
#include "Files/Support/Support.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

const char *const MODULE = "Files/Sprite/Sprite_Vector";
// Stored lengths are in twentieths of a unit: a stored 400 becomes 20.
constexpr float TWENTIETH = 0.05f;
// The size of one draw command in the block, 100 bytes. It bounds the command count before
// allocation: 250 bytes left can hold at most two commands.
constexpr int32_t COMMAND_WORDS = 25;

// The zero fill matters: a structure abandoned halfway holds null pointers and zero counts, which
// FreeShape and FreeVectorData can walk. A count of 0 still allots one element.
template <typename T> T *Alloc(size_t n) {
  return static_cast<T *>(MemoryManager_Alloc(sizeof(T) * (n > 0 ? n : 1), MODULE, __LINE__, MEMORY_ZERO_FILL));
}

void Free(void *p) {
  if (p != nullptr) MemoryManager_Free(p);
}

// A cursor over the block that refuses to read past its end.
class Reader {
public:
  // The block is borrowed, not copied, so it must outlive the reader and every pointer Bytes
  // returns.
  Reader(const uint8_t *data, uint32_t size) : m_data(data), m_size(size) {}
  // A failure sticks: after the first bad read, later ones yield 0 or null without moving. Callers
  // can therefore read a run of fields and test once at the end.
  bool Ok() const { return !m_bad; }
  uint32_t Left() const { return m_bad ? 0 : m_size - m_pos; }
  uint32_t U32() {
    if (m_bad || Left() < 4) {
      m_bad = true;
      return 0;
    }
    const uint8_t *p = m_data + m_pos;
    m_pos += 4;
    // Words are little-endian whatever the machine and need no alignment: bytes 01 02 00 00 give
    // 513.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  float F32() {
    uint32_t w = U32();
    float f;
    std::memcpy(&f, &w, 4);
    return f;
  }
  // A colour of four bytes r, g, b, a: (a << 24) | (b << 16) | (g << 8) | r.
  uint32_t Colour() { return U32(); }
  // A count of elements of at least `unit` bytes each that the rest can hold.
  int32_t Count(uint32_t unit, int32_t limit = 0x7FFFFFFF) {
    int32_t n = I32();
    if (m_bad) return 0;
    // The product is taken in 64 bits so a large count cannot wrap past the test. With 20 bytes
    // left and a unit of 8, a count of 2 passes and 3 fails.
    if (n < 0 || n > limit || static_cast<uint64_t>(n) * unit > Left()) {
      m_bad = true;
      return 0;
    }
    return n;
  }
  // n bytes in place, the position moved on by n rounded up to 4.
  const uint8_t *Bytes(uint32_t n, bool pad) {
    // Five padded bytes advance the position by 8, eight bytes by exactly 8.
    uint64_t step = pad ? (static_cast<uint64_t>(n) + 3) & ~3ull : n;
    if (m_bad || step > Left()) {
      // The final padding of the block may be missing.
      if (!m_bad && pad && n <= Left()) {
        const uint8_t *p = m_data + m_pos;
        m_pos = m_size;
        return p;
      }
      m_bad = true;
      return nullptr;
    }
    const uint8_t *p = m_data + m_pos;
    m_pos += static_cast<uint32_t>(step);
    return p;
  }
  void Fail() { m_bad = true; }

private:
  const uint8_t *m_data;
  uint32_t m_size, m_pos = 0;
  bool m_bad = false;
};

// Nine words are consumed although only the first six shape the matrix; reading fewer would put
// every later field out of step.
void ReadMatrix(Reader &r, Matrix4x4 *m) {
  float w[9];
  for (float &v : w) v = r.F32();
  Vector_MatrixFromWords(w, m);
}

// Reads count groups of `per` indices, each the low 16 bits of a full word, and fails on one that
// is not below `vertices`. On failure the array stays in *out, for whoever frees the path.
bool ReadIndices(Reader &r, int32_t count, int32_t per, int32_t vertices, uint16_t **out) {
  *out = Alloc<uint16_t>(static_cast<size_t>(count) * per);
  for (int64_t i = 0; i < static_cast<int64_t>(count) * per; ++i) {
    uint32_t v = r.U32() & 0xFFFFu;
    if (static_cast<int32_t>(v) >= vertices) return false;
    (*out)[i] = static_cast<uint16_t>(v);
  }
  return r.Ok();
}

// A pair is two floats, so three pairs take 24 bytes. Reads past the end store 0 and are reported
// by the final test.
bool ReadFloats(Reader &r, int32_t pairs, float **out) {
  *out = Alloc<float>(static_cast<size_t>(pairs) * 2);
  for (int64_t i = 0; i < static_cast<int64_t>(pairs) * 2; ++i) (*out)[i] = r.F32();
  return r.Ok();
}

// Reads one path: styles, then all the counts, then the arrays in a fixed order. The counts must
// all come first because the index arrays are checked against the vertex counts. Arrays already
// allotted stay in the path when a later one fails.
bool ReadPath(Reader &r, int version, const VectorStyleGroup &group, VectorPath *p) {
  p->kept = r.I32();
  p->fillStyle = r.I32();
  p->lineStyle = r.I32();
  // Style indices refer to the path's own group, whose style counts must be set by now. The value
  // -1 is accepted as well.
  if (!r.Ok() || p->fillStyle < -1 || p->fillStyle >= group.fillStyleCount || p->lineStyle < -1 ||
      p->lineStyle >= group.lineStyleCount)
    return false;
  // Each element takes at least two words of the block.
  p->fillVertexCount = r.Count(8, VECTOR_MAX_PATH_VERTICES);
  p->secondCount = r.Count(8);
  p->fillTriangleCount = r.Count(12);
  p->lineVertexCount = r.Count(8, VECTOR_MAX_PATH_VERTICES);
  p->lineTriangleCount = r.Count(12);
  // Older versions leave these counts at 0 from the zero fill, so the matching reads further down
  // take nothing from the block.
  if (version >= 5) {
    p->fillEdgeCount = r.Count(8);
    p->fillNormalCount = r.Count(8, VECTOR_MAX_PATH_VERTICES);
  }
  if (version >= 6) {
    p->lineEdgeCount = r.Count(8);
    p->lineNormalCount = r.Count(8, VECTOR_MAX_PATH_VERTICES);
  }
  if (!r.Ok()) return false;
  // Each count was checked against the whole remainder on its own, so together they may still ask
  // for too much; the test at the end of each read catches that.
  if (!ReadFloats(r, p->fillVertexCount, &p->fillVertices)) return false;
  // These pairs are not tied to a vertex count: with a limit of 0x10000 any 16-bit value passes.
  if (!ReadIndices(r, p->secondCount, 2, 0x10000, &p->second)) return false;
  if (!ReadIndices(r, p->fillTriangleCount, 3, p->fillVertexCount, &p->fillTriangles)) return false;
  if (!ReadFloats(r, p->lineVertexCount, &p->lineVertices)) return false;
  if (!ReadIndices(r, p->lineTriangleCount, 3, p->lineVertexCount, &p->lineTriangles)) return false;
  if (!ReadIndices(r, p->fillEdgeCount, 2, p->fillVertexCount, &p->fillEdges)) return false;
  if (!ReadFloats(r, p->fillNormalCount, &p->fillNormals)) return false;
  if (!ReadIndices(r, p->lineEdgeCount, 2, p->lineVertexCount, &p->lineEdges)) return false;
  return ReadFloats(r, p->lineNormalCount, &p->lineNormals);
}

// A linear search that returns the first item with the id, or -1. Only the first `count` entries
// are looked at, so the caller decides how far a reference may reach.
int FindItem(VectorItem **items, int count, int32_t id) {
  for (int i = 0; i < count; ++i)
    if (items[i] != nullptr && items[i]->id == id) return i;
  return -1;
}

bool ReadFillStyle(Reader &r, VectorItem **items, int itemsRead, VectorFillStyle *f) {
  // FreeShape takes a gradient's texture of 0 or more as one to release, so -1 has to be in place
  // before any early return.
  f->texture = -1;
  f->bitmapIndex = -1;
  Matrix_Identity(&f->matrix);
  const int32_t kind = r.I32();
  switch (kind) {
  case VECTOR_FILL_BITMAP:
    f->kind = kind;
    f->repeatFlag = r.I32();
    f->bitmapId = r.I32();
    ReadMatrix(r, &f->matrix);
    // The fill keeps only the item's index, and the texture stays with the bitmap item. An id that
    // no earlier item carries leaves -1.
    f->bitmapIndex = FindItem(items, itemsRead, f->bitmapId);
    break;
  case VECTOR_FILL_GRADIENT:
    f->kind = kind;
    f->gradientKind = r.I32();
    ReadMatrix(r, &f->matrix);
    // A stop is two words, ratio and colour, hence the unit of 8.
    f->stopCount = r.Count(8);
    if (!r.Ok()) return false;
    f->stops = Alloc<VectorGradientStop>(static_cast<size_t>(f->stopCount));
    for (int i = 0; i < f->stopCount; ++i) {
      f->stops[i].ratio = r.I32();
      f->stops[i].colour = r.Colour();
    }
    // The texture is built from the stops, so it has to wait until all of them have been read
    // without error.
    if (r.Ok()) CSprite::CreateGradientTexture(f);
    break;
  case VECTOR_FILL_SOLID:
    f->kind = kind;
    f->colour = r.Colour();
    break;
  // An unknown kind takes only its kind word from the block and counts as no fill, not as an
  // error.
  default: f->kind = VECTOR_FILL_NONE; break;
  }
  return r.Ok();
}

bool ReadShape(Reader &r, int version, VectorItem **items, int itemsRead, VectorShape *shape) {
  for (int32_t &k : shape->kept) k = r.I32();
  shape->groupCount = r.Count(12);
  if (!r.Ok()) return false;
  shape->groups = Alloc<VectorStyleGroup>(static_cast<size_t>(shape->groupCount));
  for (int g = 0; g < shape->groupCount; ++g) {
    VectorStyleGroup &group = shape->groups[g];
    // The declarators are evaluated left to right, which is the stored order of the three counts.
    // They are also the least a group can take, which is why groups are counted in units of 12
    // bytes.
    const int32_t fills = r.Count(4), lines = r.Count(4), paths = r.Count(12);
    if (!r.Ok()) return false;
    // The count is set before the styles are read, so FreeShape also reaches the stops and
    // textures of the styles finished before a failure.
    group.fillStyleCount = fills;
    group.fillStyles = Alloc<VectorFillStyle>(static_cast<size_t>(fills));
    for (int i = 0; i < fills; ++i)
      if (!ReadFillStyle(r, items, itemsRead, &group.fillStyles[i])) return false;
    group.lineStyleCount = lines;
    group.lineColours = Alloc<uint32_t>(static_cast<size_t>(lines));
    for (int i = 0; i < lines; ++i) group.lineColours[i] = r.Colour();
    if (!r.Ok()) return false;
    group.paths = Alloc<VectorPath>(static_cast<size_t>(paths));
    for (int i = 0; i < paths; ++i) {
      group.pathCount = i + 1; // what was allotted is freed on failure
      if (!ReadPath(r, version, group, &group.paths[i])) return false;
    }
  }
  return true;
}

// Reads a six-word header and up to three data runs that lie back to back, padded only after the
// last. Lengths 5, 2 and 0 put the second run at offset 5, leave the third null and take 8 bytes
// from the block.
bool ReadBitmap(Reader &r, VectorItem *item, const uint8_t *tables, int tablesLength) {
  const int32_t format = r.I32(), width = r.I32(), height = r.I32();
  const int32_t l1 = r.I32(), l2 = r.I32(), l3 = r.I32();
  if (!r.Ok()) return false;
  item->bitmap.texture = -1;
  // The limit is tested here because the raw formats allocate width * height * 4 bytes from these
  // numbers.
  if (width < 0 || height < 0 || width > VECTOR_MAX_BITMAP_SIDE || height > VECTOR_MAX_BITMAP_SIDE) return false;
  const uint64_t total = static_cast<uint64_t>(std::max(l1, 0)) + std::max(l2, 0) + std::max(l3, 0);
  if (total > r.Left()) return false;
  const uint8_t *all = r.Bytes(static_cast<uint32_t>(total), true);
  if (all == nullptr) return false;
  const uint8_t *d1 = l1 > 0 ? all : nullptr;
  const uint8_t *d2 = l2 > 0 ? all + std::max(l1, 0) : nullptr;
  const uint8_t *d3 = l3 > 0 ? all + std::max(l1, 0) + std::max(l2, 0) : nullptr;
  return CSprite::CreateBitmapFillTexture(item, format, width, height, std::max(l1, 0), std::max(l2, 0),
                                          std::max(l3, 0), d1, d2, d3, tables, tablesLength);
}

// Releases all that a shape points to, but not the shape, which lies inside its item. It also
// serves shapes that were only partly read, since unread arrays are null.
void FreeShape(VectorShape &shape) {
  for (int g = 0; g < shape.groupCount && shape.groups != nullptr; ++g) {
    VectorStyleGroup &group = shape.groups[g];
    for (int i = 0; i < group.pathCount && group.paths != nullptr; ++i) {
      VectorPath &p = group.paths[i];
      for (void *a :
           {static_cast<void *>(p.fillVertices), static_cast<void *>(p.second), static_cast<void *>(p.fillTriangles),
            static_cast<void *>(p.lineVertices), static_cast<void *>(p.lineTriangles),
            static_cast<void *>(p.fillEdges), static_cast<void *>(p.fillNormals), static_cast<void *>(p.lineEdges),
            static_cast<void *>(p.lineNormals)})
        Free(a);
    }
    for (int i = 0; i < group.fillStyleCount && group.fillStyles != nullptr; ++i) {
      VectorFillStyle &f = group.fillStyles[i];
      Free(f.stops);
      // Only gradient textures belong to the fill. A bitmap fill shares its item's texture, which
      // FreeVectorData releases once with the item.
      if (f.kind == VECTOR_FILL_GRADIENT && f.texture >= 0) Texture_Free(f.texture);
    }
    Free(group.paths);
    Free(group.fillStyles);
    Free(group.lineColours);
  }
  Free(shape.groups);
  shape.groups = nullptr;
  shape.groupCount = 0;
}

// Stored JPEG tables end an image of their own: joined to the image data
// the tables' end marker and the data's start marker are dropped.
std::vector<uint8_t> JoinJpegTables(const uint8_t *tables, int tablesLength, const uint8_t *data, int length) {
  std::vector<uint8_t> joined(tables, tables + tablesLength);
  const bool tablesEnd = tablesLength >= 2 && tables[tablesLength - 2] == 0xFF && tables[tablesLength - 1] == 0xD9;
  const bool dataStart = length >= 2 && data[0] == 0xFF && data[1] == 0xD8;
  // Tables of 100 bytes and data of 50, both with their markers, join to 98 + 48 = 146 bytes.
  if (tablesEnd && dataStart) {
    joined.resize(joined.size() - 2);
    joined.insert(joined.end(), data + 2, data + length);
  } else {
    joined.insert(joined.end(), data, data + length);
  }
  return joined;
}

} // namespace

// Words 0, 1 and 3, 4 form the 2x2 part, while 2 and 5 go to elements 12 and 13, the translation.
// Words 6 to 8 are not used, so the rest keeps its identity values.
void Vector_MatrixFromWords(const float w[9], Matrix4x4 *m) {
  Matrix_Identity(m);
  m->m[0] = w[0];
  m->m[4] = w[1];
  m->m[12] = w[2];
  m->m[1] = w[3];
  m->m[5] = w[4];
  m->m[13] = w[5];
}

// Finds the two stops around the ratio and blends each colour byte between them. Ratios below the
// first stop take the first colour, those above the last take the last. The search expects stops
// in ascending order.
uint32_t CSprite::GradientColourAt(const VectorFillStyle *g, int ratio) {
  if (g == nullptr || g->stopCount <= 0 || g->stops == nullptr) return 0;
  ratio = std::clamp(ratio, 0, 255);
  if (ratio < g->stops[0].ratio) return g->stops[0].colour;
  // Starting at 1 guarantees a lower neighbour at i - 1; with a single stop the loop ends at once
  // and that stop's colour is returned.
  int i = 1;
  while (i < g->stopCount && g->stops[i].ratio < ratio) ++i;
  if (i >= g->stopCount) return g->stops[g->stopCount - 1].colour;
  const VectorGradientStop &hi = g->stops[i], &lo = g->stops[i - 1];
  // Stored ratios are any 32-bit values: the sums are taken in 64 bits.
  const int64_t span = static_cast<int64_t>(hi.ratio) - lo.ratio;
  // The weight runs from 0 to 256, so a ratio exactly on the upper stop yields its colour
  // unchanged. Two stops with equal ratios would divide by zero; they give the lower colour
  // instead.
  const int64_t t = span == 0 ? 0 : ((static_cast<int64_t>(ratio) - lo.ratio) * 256) / span;
  uint32_t out = 0;
  for (int b = 0; b < 4; ++b) {
    const int64_t h = (hi.colour >> (8 * b)) & 0xFF, l = (lo.colour >> (8 * b)) & 0xFF;
    // For stops at 0 and 255 and a ratio of 51, t is 51; a byte going from 0 to 255 then becomes
    // 51 * 255 / 256 = 50.
    const int64_t v = t * h / 256 + ((l * (256 - t)) >> 8);
    out |= static_cast<uint32_t>(v & 0xFF) << (8 * b);
  }
  return out;
}

// Renders the stops into a texture: kind 0 as a strip of 256 by 1, one texel per ratio, kind 1 as
// a 64 by 64 disc. Any other kind keeps texture -1.
void CSprite::CreateGradientTexture(VectorFillStyle *g) {
  g->texture = -1;
  g->textureHandle = nullptr;
  std::vector<uint32_t> texels;
  int w = 0, h = 0;
  if (g->gradientKind == 0) {
    w = 256;
    h = 1;
    texels.resize(256);
    for (int i = 0; i < 256; ++i) texels[static_cast<size_t>(i)] = GradientColourAt(g, i);
  } else if (g->gradientKind == 1) {
    w = h = 64;
    texels.resize(64 * 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const float d = std::sqrt(static_cast<float>((x - 31) * (x - 31) + (y - 31) * (y - 31)));
        // The centre is texel (31, 31), and a distance of 31 gives ratio 255. The corner (63, 63)
        // lies about 45 away and gives 372, which GradientColourAt clamps to 255, so the corners
        // take the outermost colour.
        texels[static_cast<size_t>(y * 64 + x)] = GradientColourAt(g, static_cast<int>(d / 31.0f * 255.0f));
      }
  } else {
    return;
  }
  g->texture = Texture_CreateFromData(w, h, texels.data(), w * h * 4);
  if (g->texture >= 0) g->textureHandle = Texture_GetGLTexture(g->texture);
}

// Turns one stored image into RGBA pixels according to its format and makes the item's texture
// from them. The first run holds the image or the palette indices, the second packed alpha, the
// third a palette; tables are used only by format 0.
bool CSprite::CreateBitmapFillTexture(VectorItem *item, int format, int width, int height, int l1, int l2, int l3,
                                      const uint8_t *d1, const uint8_t *d2, const uint8_t *d3, const uint8_t *tables,
                                      int tablesLength) {
  item->bitmap.texture = -1;
  item->bitmap.textureHandle = nullptr;
  uint8_t *pixels = nullptr; // a MemoryManager block
  int w = 0, h = 0;
  switch (format) {
  case 0:
    if (d1 == nullptr) break;
    if (tables != nullptr && tablesLength > 0) {
      std::vector<uint8_t> joined = JoinJpegTables(tables, tablesLength, d1, l1);
      pixels = JPEG_DecodeToRGBA(joined.data(), joined.size(), &w, &h);
    } else {
      pixels = JPEG_DecodeToRGBA(d1, static_cast<size_t>(l1), &w, &h);
    }
    break;
  case 1:
  case 2:
    if (d1 != nullptr) pixels = JPEG_DecodeToRGBA(d1, static_cast<size_t>(l1), &w, &h);
    // The JPEG supplies the colours and the inflated second run one alpha byte per pixel. If that
    // run is short, the remaining pixels keep the alpha the decoder gave them.
    if (format == 2 && pixels != nullptr && d2 != nullptr) {
      CMemoryStream source(0), alpha(0);
      source.Write(d2, l2);
      source.SetPosition(0);
      InflateStream(&source, &alpha);
      const int64_t n = std::min<int64_t>(alpha.GetSize(), static_cast<int64_t>(w) * h);
      for (int64_t i = 0; i < n; ++i) pixels[i * 4 + 3] = alpha.GetData()[i];
    }
    break;
  case 3:
    if (d1 != nullptr) pixels = Image_DecodeToRGBA(IMAGE_PNG, d1, static_cast<size_t>(l1), &w, &h);
    break;
  case 4:
    if (d1 != nullptr) pixels = GIF_DecodeToRGBA(d1, static_cast<size_t>(l1), &w, &h);
    break;
  case 5:
  case 8: {
    if (width <= 0 || height <= 0) break;
    w = width;
    h = height;
    pixels = Alloc<uint8_t>(static_cast<size_t>(w) * h * 4);
    // Index rows are padded to a multiple of 4 bytes. With a width of 5 the stride is 8, so pixel
    // (2, 1) reads index byte 10.
    const int64_t stride = (static_cast<int64_t>(w) + 3) & ~3ll;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int64_t at = y * stride + x;
        // Pixels whose index lies past the data stay at zero from the allocation, that is, fully
        // clear.
        if (d1 == nullptr || at >= l1) continue;
        const int64_t entry = static_cast<int64_t>(d1[at]) * 4;
        if (d3 == nullptr || entry + 4 > l3) continue; // outside the palette: clear
        std::memcpy(pixels + (static_cast<size_t>(y) * w + x) * 4, d3 + entry, 4);
      }
    break;
  }
  case 6:
  case 7:
  case 9: {
    if (width <= 0 || height <= 0) break;
    w = width;
    h = height;
    pixels = Alloc<uint8_t>(static_cast<size_t>(w) * h * 4);
    // Copies whole pixels only, and no more than the image holds: 10 bytes of data fill 2 pixels
    // and the rest stays clear.
    const int64_t n = std::min<int64_t>(l1 / 4, static_cast<int64_t>(w) * h);
    if (d1 != nullptr && n > 0) std::memcpy(pixels, d1, static_cast<size_t>(n) * 4);
    break;
  }
  default: break;
  }
  if (pixels == nullptr) return true; // undecodable images leave the item without a texture
  // For the decoded formats this is the size the decoder found, not the one in the item's header.
  item->bitmap.width = w;
  item->bitmap.height = h;
  item->bitmap.texture = Texture_CreateFromData(w, h, pixels, w * h * 4);
  if (item->bitmap.texture >= 0) item->bitmap.textureHandle = Texture_GetGLTexture(item->bitmap.texture);
  MemoryManager_Free(pixels);
  return true;
}

// Expands one run-length mask per entry into a byte per pixel. It uses m_width, m_height and
// m_precise, so these must be set first; a sprite that is not precise only loses its old masks.
void CSprite::LoadRunLengthMasks(const uint8_t *const *data, const int32_t *lengths, int count) {
  FreeMasks();
  if (!m_precise || count <= 0) return;
  const int64_t size = static_cast<int64_t>(m_width) * m_height;
  m_maskCount = count;
  m_masks = Alloc<SpriteMask>(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    SpriteMask &mask = m_masks[i];
    mask.size = static_cast<int32_t>(size);
    mask.data = Alloc<uint8_t>(static_cast<size_t>(size));
    int64_t at = 0;
    for (int32_t k = 0; k < lengths[i] && at < size; ++k) {
      const uint8_t b = data[i][k];
      // The top bit is the value and the low seven bits the run length less one: 0x83 writes four
      // ones, 0x05 six zeros. A run is cut at the mask's end, and pixels that no run reaches stay
      // 0.
      const int64_t run = std::min<int64_t>((b & 0x7F) + 1, size - at);
      std::memset(mask.data + at, b >> 7, static_cast<size_t>(run));
      at += run;
    }
  }
  m_masksBuilt = true;
}

// Reads a whole vector block into the sprite: optional JPEG tables, items, frames with their
// commands, then masks, from which size, box and radius are set. A bad header leaves the old
// vector data in place; any later failure frees both old and new.
bool CSprite::LoadVectorData(const uint8_t *data, uint32_t size, int xOrigin, int yOrigin) {
  if (data == nullptr || size == 0) return false;
  Reader r(data, size);
  const uint32_t first = r.U32();
  int version = 4;
  uint32_t tablesLength = first;
  // The top bit tells the two headers apart. 0x80000010 followed by 6 means 16 bytes of tables and
  // version 6; a plain 0x10 means 16 bytes and version 4.
  if (first & 0x80000000u) {
    tablesLength = first & 0x7FFFFFFFu;
    version = r.I32();
  }
  const uint8_t *tables = tablesLength > 0 ? r.Bytes(tablesLength, true) : nullptr;
  if (!r.Ok()) return false;

  FreeVectorData();
  auto fail = [this] {
    FreeVectorData();
    return false;
  };
  const int32_t itemCount = r.Count(8);
  if (!r.Ok()) return fail();
  m_vectorItems = Alloc<VectorItem *>(static_cast<size_t>(itemCount));
  m_vectorItemCount = itemCount;
  for (int i = 0; i < itemCount; ++i) {
    VectorItem *item = Alloc<VectorItem>(1);
    // The item is hung in the list before it is filled, so a failure inside it frees it with the
    // rest.
    m_vectorItems[i] = item;
    item->type = r.I32();
    item->id = r.I32();
    if (!r.Ok()) return fail();
    if (item->type == VECTOR_ITEM_SHAPE) {
      // Passing i lets the shape's fills refer only to items already read, so a bitmap must come
      // before the shapes that use it.
      if (!ReadShape(r, version, m_vectorItems, i, &item->shape)) return fail();
    } else if (item->type == VECTOR_ITEM_BITMAP) {
      if (!ReadBitmap(r, item, tables, static_cast<int>(tablesLength))) return fail();
    } else {
      // An unknown type keeps its place in the list, so the indices commands use do not shift.
      // Nothing beyond its type and id is consumed.
      item->type = VECTOR_ITEM_NONE;
    }
  }

  VectorFrameList *list = Alloc<VectorFrameList>(1);
  m_vectorFrames = list;
  list->kept = r.I32();
  // A frame takes at least a command count and four floats, 20 bytes.
  list->frameCount = r.Count(20);
  // The stored order is left, right, top, bottom, unlike SpriteRect's left, top, right, bottom.
  list->left = r.F32() * TWENTIETH;
  list->right = r.F32() * TWENTIETH;
  list->top = r.F32() * TWENTIETH;
  list->bottom = r.F32() * TWENTIETH;
  const int32_t maskCount = r.I32(), maskWidth = r.I32(), maskHeight = r.I32();
  if (!r.Ok() || maskCount < 0 || maskWidth < 0 || maskHeight < 0 || maskWidth > VECTOR_MAX_BITMAP_SIDE ||
      maskHeight > VECTOR_MAX_BITMAP_SIDE)
    return fail();
  list->frames = Alloc<VectorFrame>(static_cast<size_t>(list->frameCount));
  for (int f = 0; f < list->frameCount; ++f) {
    VectorFrame &frame = list->frames[f];
    const int32_t commands = r.Count(COMMAND_WORDS * 4);
    frame.left = r.F32() * TWENTIETH;
    frame.right = r.F32() * TWENTIETH;
    frame.top = r.F32() * TWENTIETH;
    frame.bottom = r.F32() * TWENTIETH;
    if (!r.Ok()) return fail();
    frame.commandCount = commands;
    frame.commands = Alloc<VectorCommand>(static_cast<size_t>(commands));
    for (int k = 0; k < commands; ++k) {
      VectorCommand &c = frame.commands[k];
      c.drawFlag = r.I32();
      c.item = r.I32();
      c.depth = r.I32();
      c.clipDepth = r.I32();
      for (int32_t &v : c.multiply) v = r.I32();
      for (int32_t &v : c.add) v = r.I32();
      for (int j = 0; j < 4; ++j) c.fringeAdd[j] = j == 0 ? 0 : c.add[j];
      for (float &v : c.kept) v = r.F32() * TWENTIETH;
      ReadMatrix(r, &c.matrix);
    }
    if (!r.Ok()) return fail();
  }
  if (maskCount > 0 && static_cast<uint64_t>(maskCount) * 4 > r.Left()) return fail();
  // One byte can stand for 128 pixels, so the block's size does not bound the masks' memory; the
  // total is limited before any mask is allotted.
  if (static_cast<int64_t>(maskCount) * maskWidth * maskHeight > VECTOR_MAX_MASK_BYTES) return fail();
  std::vector<const uint8_t *> maskData(static_cast<size_t>(maskCount));
  std::vector<int32_t> maskLengths(static_cast<size_t>(maskCount));
  for (int i = 0; i < maskCount; ++i) {
    maskLengths[static_cast<size_t>(i)] = r.Count(1);
    // These pointers lead into the caller's block and are used up by LoadRunLengthMasks before
    // this method returns.
    maskData[static_cast<size_t>(i)] = r.Ok()
                                           ? r.Bytes(static_cast<uint32_t>(maskLengths[static_cast<size_t>(i)]), true)
                                           : nullptr;
    if (!r.Ok()) return fail();
  }

  if (maskCount > 0) {
    // Size and precise flag go first because LoadRunLengthMasks works from them.
    m_width = maskWidth;
    m_height = maskHeight;
    if (!m_vectorFromRecord) m_precise = true;
    LoadRunLengthMasks(maskData.data(), maskLengths.data(), maskCount);
  } else {
    // Without masks the frame list's right and bottom edges serve as the size, fractions dropped.
    m_width = static_cast<int32_t>(list->right);
    m_height = static_cast<int32_t>(list->bottom);
    if (!m_vectorFromRecord) m_precise = false;
  }
  if (!m_vectorFromRecord) {
    m_bboxMode = 0;
    m_preload = true;
  }
  // A sprite with m_vectorFromRecord set and not precise keeps the box and origin it already has;
  // the radius below is then worked out from those.
  if (!m_vectorFromRecord || m_precise) {
    m_bbox = {static_cast<int32_t>(list->left), static_cast<int32_t>(list->top), static_cast<int32_t>(list->right),
              static_cast<int32_t>(list->bottom)};
    m_xOrigin = xOrigin;
    m_yOrigin = yOrigin;
  }
  m_frameCount = list->frameCount;
  m_transparent = true;
  auto corner = [](int64_t a, int64_t b) { return std::sqrt(static_cast<float>(a * a + b * b)); };
  const int64_t dl = static_cast<int64_t>(m_bbox.left) - m_xOrigin,
                dr = static_cast<int64_t>(m_bbox.right) - m_xOrigin;
  const int64_t dt = static_cast<int64_t>(m_bbox.top) - m_yOrigin,
                db = static_cast<int64_t>(m_bbox.bottom) - m_yOrigin;
  // The radius is the distance from the origin to the farthest corner of the box: a box from (0,
  // 0) to (30, 40) with its origin at (0, 0) gives 50.
  const float radius = std::max(std::max(corner(dl, dt), corner(dr, dt)), std::max(corner(dl, db), corner(dr, db)));
  m_radius = radius < 2147483647.0f ? static_cast<int32_t>(radius) : 2147483647;
  return true;
}

// Loads a vector sprite from a file. For relative paths the save area is tried before the bundle,
// so a saved file takes the place of a bundled one with the same name.
bool CSprite::LoadVectorFile(const char *path, int xOrigin, int yOrigin) {
  if (path == nullptr) return false;
  int length = 0;
  uint8_t *bytes = nullptr;
  if (path[0] == '/')
    bytes = LoadFileBytes(path, &length); // already resolved by the caller
  else if (SaveFileExists(path))
    bytes = LoadSaveAreaFile(path, &length);
  else if (BundleFileExists(path))
    bytes = LoadBundleFile(path, &length);
  if (bytes == nullptr) return false;
  const bool ok = length > 0 && LoadVectorData(bytes, static_cast<uint32_t>(length), xOrigin, yOrigin);
  // The bytes can go at once, on success as on failure, since the sprite keeps no pointer into
  // them.
  MemoryManager_Free(bytes);
  if (!ok) {
    DebugConsole.Output("sprite_add: the vector file \"%s\" is damaged\n", path);
    return false;
  }
  // The kind changes only after a successful load.
  m_kind = SPRITE_VECTOR;
  return true;
}

// Releases items, textures, frames and commands and resets the pointers, so a second call does
// nothing. LoadVectorData also uses it on half-built data, hence the null tests. The masks are not
// touched.
void CSprite::FreeVectorData() {
  for (int i = 0; i < m_vectorItemCount && m_vectorItems != nullptr; ++i) {
    VectorItem *item = m_vectorItems[i];
    if (item == nullptr) continue;
    if (item->type == VECTOR_ITEM_SHAPE) FreeShape(item->shape);
    if (item->type == VECTOR_ITEM_BITMAP && item->bitmap.texture >= 0) Texture_Free(item->bitmap.texture);
    MemoryManager_Free(item);
  }
  Free(m_vectorItems);
  m_vectorItems = nullptr;
  m_vectorItemCount = 0;
  if (m_vectorFrames != nullptr) {
    for (int f = 0; f < m_vectorFrames->frameCount && m_vectorFrames->frames != nullptr; ++f)
      Free(m_vectorFrames->frames[f].commands);
    Free(m_vectorFrames->frames);
    MemoryManager_Free(m_vectorFrames);
    m_vectorFrames = nullptr;
  }
}

// Gives a frame's box in whole units, cut toward zero: 12.75 becomes 12 and -3.5 becomes -3. For a
// frame out of range it returns false and leaves *box as it was.
bool CSprite::VectorFrameBox(int frame, SpriteRect *box) const {
  if (m_vectorFrames == nullptr || frame < 0 || frame >= m_vectorFrames->frameCount) return false;
  const VectorFrame &f = m_vectorFrames->frames[frame];
  *box = {static_cast<int32_t>(f.left), static_cast<int32_t>(f.top), static_cast<int32_t>(f.right),
          static_cast<int32_t>(f.bottom)};
  return true;
}
