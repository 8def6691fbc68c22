/*
 * Turns fonts from archive records, font files, sprites, streams or a built-in table into one
 * glyph table sorted by character, then measures and draws 16-bit text with it. Measuring and
 * drawing look characters up through FindGlyph, which for a font-file font also renders the glyph
 * into a cell of a cache page when it has none. Quads, pages and textures go through
 * g_FontRenderHooks, so without the renderer's hooks little more than measuring works. The loaders
 * start with Reset, so one font object can be loaded again. The FontC_ functions at the end wrap
 * the methods and accept a null font.
 */
#include "Files/Font/Font_Class.h"

#include "Files/Base/Colour.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include "Platform/Console.h"
#include "Files/Base/Utf8.h"
#include "Files/Variable/Variable.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/IO/IO.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Support/Support.h"
#include "Platform/MemoryManager.h"
#include "Platform/TFont.h"

static const char kModule[] = "Font_Class";

// Starts out all null. Each use in this code tests its hook first, so fonts can be loaded and
// measured without a renderer.
FontRenderHooks g_FontRenderHooks = {};

// Converts FreeType's 1/64 pixel units to whole pixels, rounding away from zero: 64 gives 1, 65
// gives 2 and -65 gives -2. A glyph's extent is therefore never cut short.
int FontPixels(long v) { return v >= 0 ? static_cast<int>((v + 63) >> 6) : -static_cast<int>((-v + 63) >> 6); }

// Doubles the side from 512 until about 20 cells fit by area, but not past 8192. A 32 by 32 cell
// counts as 36 * 36 = 1296 texels and stays at 512; a 156 by 156 cell counts as 25600, of which
// 512 * 512 holds only 10, so the side becomes 1024.
int FontCachePageSide(int cw, int ch) {
  long side = 512;
  long area = static_cast<long>(cw + 4) * (ch + 4);
  if (area <= 0) return 512;
  while (side < 8192 && side * side / area < 20) side *= 2;
  return static_cast<int>(side);
}

// Leaves a border of 2 texels around the page and a gap of 2 between cells. A 512 page with 32 by
// 32 cells gives 508 / 34 = 14 each way, so 196 cells.
int FontCacheCellCount(int w, int h, int cw, int ch) {
  if (cw + 2 <= 0 || ch + 2 <= 0 || w < 4 || h < 4) return 0;
  return ((w - 4) / (cw + 2)) * ((h - 4) / (ch + 2));
}

// Counts 16-bit units up to the zero; null counts as empty.
int WideStrLen(const uint16_t *text) {
  int n = 0;
  if (text != nullptr)
    while (text[n] != 0) ++n;
  return n;
}

// Without a frame counter each moment is frame 0, so Fetch takes any used cell as used in this
// frame and flushes.
static int FrameNow() { return g_FontRenderHooks.frameCounter ? g_FontRenderHooks.frameCounter() : 0; }

// ---- Glyph cache ----

void FontGlyphCache::Clear() {
  // Only forgets the pointers. Cells, face and page must be released first, as Reset does.
  head = tail = nullptr;
  pixels = nullptr;
  pageId = -1;
  cellCount = 0;
  face = nullptr;
  cellWidth = cellHeight = pageWidth = pageHeight = 0;
  gapX = gapY = 2;
  ascender = 0;
}

bool FontGlyphCache::Init(int w, int h, FT_Face f, int cw, int ch, int asc) {
  face = f;
  cellWidth = std::max(cw, 1);
  cellHeight = std::max(ch, 1);
  ascender = asc;
  pixels = nullptr;
  pageId = g_FontRenderHooks.createPage ? g_FontRenderHooks.createPage(w, h, &pixels) : -1;
  // Without a page there are no cells, and Fetch then answers null.
  if (pixels == nullptr) return false;
  pageWidth = w;
  pageHeight = h;
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    // White with alpha 0: the glyph's shape lives in the alpha alone, and the colour comes from
    // the quad.
    pixels[i * 4 + 0] = pixels[i * 4 + 1] = pixels[i * 4 + 2] = 255;
    pixels[i * 4 + 3] = 0;
  }
  cellCount = FontCacheCellCount(w, h, cellWidth, cellHeight);
  int x = 2, y = 2;
  for (int i = 0; i < cellCount; ++i) {
    auto *cell = static_cast<FontCacheCell *>(
        MemoryManager_Alloc(sizeof(FontCacheCell), kModule, __LINE__, MEMORY_ZERO_FILL));
    cell->x = x;
    cell->y = y;
    // The list starts in page order, and Fetch takes cells from the tail, so the last cell of the
    // page is used first.
    cell->previous = tail;
    if (tail)
      tail->next = cell;
    else
      head = cell;
    tail = cell;
    x += cellWidth + 2;
    // Wraps when the next cell would cross the right edge. On a 512 page with 32 wide cells the
    // columns run from 2 to 478, which is 15, one more than the cell count assumed, so the cells
    // end before the bottom of the page.
    if (x > pageWidth - cellWidth) {
      x = 2;
      y += cellHeight + 2;
    }
  }
  return true;
}

// Gives the glyph the tail cell and moves that cell to the head. Cells move only here, not when a
// cached glyph is found again, so the one reused is the one filled longest ago. The caller must
// clear its own link from the old glyph to the cell.
FontCacheCell *FontGlyphCache::Fetch(FontGlyph *glyph, int frame) {
  FontCacheCell *cell = tail;
  if (cell == nullptr) return nullptr;
  // A list of one cell is already in order, and unlinking it would leave the tail null.
  if (cell != head) {
    tail = cell->previous;
    tail->next = nullptr;
    cell->previous = nullptr;
    cell->next = head;
    head->previous = cell;
    head = cell;
  }
  if (cell->glyph != nullptr) {
    // Quads of this frame may still sample the old glyph.
    if (cell->stamp == frame && g_FontRenderHooks.flush) g_FontRenderHooks.flush();
    // The pair -1, -1 marks a glyph without a cell, so FindGlyph fetches it again when it is next
    // needed.
    cell->glyph->x = -1;
    cell->glyph->y = -1;
  }
  cell->glyph = glyph;
  glyph->x = static_cast<int16_t>(cell->x);
  glyph->y = static_cast<int16_t>(cell->y);
  const int stride = pageWidth * 4;
  // The whole cell is blanked first, because a smaller glyph would leave parts of the old one
  // around it.
  for (int r = 0; r < cellHeight; ++r) {
    uint8_t *row = pixels + static_cast<size_t>(cell->y + r) * stride + cell->x * 4;
    for (int c = 0; c < cellWidth; ++c) {
      row[c * 4 + 0] = row[c * 4 + 1] = row[c * 4 + 2] = 255;
      row[c * 4 + 3] = 0;
    }
  }
  // A character the face lacks gives index 0, and the face's own glyph for missing characters is
  // drawn.
  FT_UInt index = face ? FT_Get_Char_Index(face, glyph->character) : 0;
  if (face != nullptr && FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0 &&
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
    const FT_Bitmap &bm = face->glyph->bitmap;
    // Places the glyph on the shared baseline: with an ascender of 14 and a top 10 above the
    // baseline, it starts 4 rows down. The left bearing is not applied here, since drawing adds it
    // as the glyph's offset.
    int top = cell->y + (ascender - FontPixels(face->glyph->metrics.horiBearingY));
    // Clipped to the cell, so a glyph never spills into its neighbours.
    for (int r = 0; r < static_cast<int>(bm.rows); ++r) {
      int py = top + r;
      if (py < cell->y || py >= cell->y + cellHeight) continue;
      const uint8_t *src = bm.buffer + static_cast<long>(r) * bm.pitch;
      // A negative pitch means that the rows are stored bottom up: of 3 rows, row 0 is found two
      // pitches into the buffer.
      if (bm.pitch < 0) src = bm.buffer + static_cast<long>(static_cast<int>(bm.rows) - 1 - r) * -bm.pitch;
      uint8_t *dst = pixels + static_cast<size_t>(py) * stride;
      int cols = std::min(static_cast<int>(bm.width), cellWidth);
      for (int c = 0; c < cols; ++c) {
        // Brings each depth to 0 to 255: one bit gives 0 or 255, two bits are multiplied by 85 (3
        // * 85 = 255) and four bits by 17 (15 * 17 = 255). The leftmost pixel sits in the highest
        // bits of its byte.
        int a;
        switch (bm.pixel_mode) {
        case FT_PIXEL_MODE_MONO: a = (src[c >> 3] >> (7 - (c & 7))) & 1 ? 255 : 0; break;
        case FT_PIXEL_MODE_GRAY2: a = ((src[c >> 2] >> (6 - 2 * (c & 3))) & 3) * 85; break;
        case FT_PIXEL_MODE_GRAY4: a = ((src[c >> 1] >> (4 - 4 * (c & 1))) & 15) * 17; break;
        case FT_PIXEL_MODE_GRAY:
        case FT_PIXEL_MODE_LCD:
        case FT_PIXEL_MODE_LCD_V: a = src[c]; break;
        default: a = -1; break;
        }
        // An unknown pixel mode leaves the row blank.
        if (a < 0) break;
        uint8_t *p = dst + (cell->x + c) * 4;
        p[0] = p[1] = p[2] = 255;
        p[3] = static_cast<uint8_t>(a);
      }
    }
  }
  // Sends the whole cell, so the blanked texels around the glyph replace the old ones too.
  if (g_FontRenderHooks.uploadRect) g_FontRenderHooks.uploadRect(pageId, cell->x, cell->y, cellWidth, cellHeight);
  return cell;
}

// Frees the cell records only. The page is released through the font's m_texture, which holds the
// same id.
void FontGlyphCache::FreeCells() {
  for (FontCacheCell *cell = head; cell != nullptr;) {
    FontCacheCell *next = cell->next;
    MemoryManager_Free(cell);
    cell = next;
  }
  head = tail = nullptr;
  cellCount = 0;
}

// ---- Font ----

void CFontQF::Init() {
  // Writes over the pointers without freeing what they held, so it suits only an object that owns
  // nothing yet; Reset is the one that frees.
  m_name = nullptr;
  m_size = 12;
  m_bold = m_italic = false;
  m_charset = 0;
  m_antialias = 3;
  m_first = 32;
  m_last = 128;
  m_sprite = -1;
  m_coverageWidth = m_coverageHeight = 0;
  m_lineHeight = 0;
  m_coverage = nullptr;
  m_coverageSize = 0;
  m_texture = -1;
  m_pageEntry = nullptr;
  std::memset(&m_ownEntry, 0, sizeof(m_ownEntry));
  m_glyphCount = 0;
  m_glyphs = nullptr;
  m_ownsGlyphRecords = false;
  m_xScale = m_yScale = 1.0f;
  m_margin = 0.5f;
  m_fontFile = nullptr;
  m_fontFileSize = 0;
  m_cache.Clear();
  m_cells = nullptr;
}

CFontQF::~CFontQF() {
  Reset();
  FreeGlyphTable();
}

void CFontQF::FreeGlyphTable() {
  if (m_glyphs != nullptr) {
    // Records of an archive font lie inside the archive image and must not be freed; the array of
    // pointers belongs to the font in either case.
    if (m_ownsGlyphRecords)
      for (int i = 0; i < m_glyphCount; ++i) MemoryManager_Free(m_glyphs[i]);
    MemoryManager_Free(m_glyphs);
  }
  m_glyphs = nullptr;
  m_glyphCount = 0;
  m_ownsGlyphRecords = false;
}

void CFontQF::Reset() {
  if (m_name) MemoryManager_Free(m_name);
  m_name = nullptr;
  m_cache.FreeCells();
  // The face reads the font file's bytes in place for as long as it lives, so it must be closed
  // before those bytes are freed below.
  if (m_cache.face) FT_Done_Face(m_cache.face);
  if (m_fontFile) MemoryManager_Free(m_fontFile);
  m_fontFile = nullptr;
  m_fontFileSize = 0;
  if (m_cells) MemoryManager_Free(m_cells);
  m_cells = nullptr;
  // For a font-file font this gives back the cache page. m_cells is already null by now, so the
  // font no longer counts as one.
  FreeTexture();
  m_cache.Clear();
  if (m_coverage) MemoryManager_Free(m_coverage);
  m_coverage = nullptr;
  m_coverageSize = 0;
  // The glyph table goes with the reset as well: nothing else shares it here.
  FreeGlyphTable();
  m_size = 12;
  m_bold = m_italic = false;
  m_first = 32;
  m_last = 128;
  m_sprite = -1;
  m_lineHeight = 0;
  m_xScale = m_yScale = 1.0f;
  m_margin = 0.5f;
}

void CFontQF::FreeTexture() {
  // The id becomes -1 afterwards, so a second call frees nothing.
  if (m_texture >= 0 && g_FontRenderHooks.freeTexture) g_FontRenderHooks.freeTexture(m_texture);
  m_texture = -1;
}

void CFontQF::CreateTexture() {
  // A font-file font's texture is its glyph cache page and stays.
  if (m_cells != nullptr) return;
  FreeTexture();
  // A sprite font draws through its sprite and a nameless font holds nothing loaded, so neither
  // gets a texture. The old one is already gone by then.
  if (m_sprite >= 0 || m_name == nullptr || m_name[0] == '\0') return;
  // A coverage size without the image (a copy of a chunk font) makes nothing.
  const size_t texels = static_cast<size_t>(std::max(m_coverageWidth, 0)) *
                        static_cast<size_t>(std::max(m_coverageHeight, 0));
  if (texels == 0 || m_coverage == nullptr || m_coverageSize < texels ||
      g_FontRenderHooks.createAlphaTexture == nullptr)
    return;
  m_texture = g_FontRenderHooks.createAlphaTexture(m_coverageWidth, m_coverageHeight, m_coverage);
}

// Copies the bytes instead of casting the pointer, so the field may lie at any address.
static uint32_t Rd32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
static float RdF(const uint8_t *p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

// Offsets in the record count from the start of `image`. The page entry and the glyph records are
// used where they lie; only the name and the array of glyph pointers are the font's own.
int CFontQF::LoadFromChunk(const uint8_t *record, const uint8_t *image) {
  Reset();
  uint32_t entry = Rd32(record + 28);
  m_pageEntry = entry ? reinterpret_cast<const TexturePageEntry *>(image + entry) : nullptr;
  m_size = static_cast<int32_t>(Rd32(record + 8));
  m_bold = Rd32(record + 12) != 0;
  m_italic = Rd32(record + 16) != 0;
  // Three values in one word: 0x04010020 gives first character 0x20 = 32, charset 1 and antialias
  // 4 - 1 = 3. A zero charset or antialias byte means not given and leaves the field alone.
  uint32_t packed = Rd32(record + 20);
  m_first = static_cast<int>(packed & 0xFFFF);
  if ((packed >> 16) & 0xFF) m_charset = static_cast<int>((packed >> 16) & 0xFF);
  if (packed >> 24) m_antialias = static_cast<int>(packed >> 24) - 1;
  m_last = static_cast<int32_t>(Rd32(record + 24));
  m_xScale = RdF(record + 32);
  m_yScale = RdF(record + 36);
  m_coverageWidth = m_pageEntry ? m_pageEntry->width : 0;
  m_coverageHeight = m_pageEntry ? m_pageEntry->height : 0;
  m_glyphCount = static_cast<int>(Rd32(record + 40));
  if (m_glyphCount > 0) {
    m_glyphs = MemAllocArray<FontGlyph *>(static_cast<size_t>(m_glyphCount), kModule, __LINE__);
    for (int i = 0; i < m_glyphCount; ++i) {
      // The archive image is ours to use in place and outlives its fonts.
      m_glyphs[i] = reinterpret_cast<FontGlyph *>(const_cast<uint8_t *>(image) + Rd32(record + 44 + 4 * i));
      // The line is as high as its tallest glyph.
      m_lineHeight = std::max<int>(m_lineHeight, m_glyphs[i]->height);
    }
  }
  m_ownsGlyphRecords = false;
  uint32_t face = Rd32(record + 4);
  if (face != 0) {
    const char *text = reinterpret_cast<const char *>(image + face);
    size_t n = std::strlen(text);
    m_name = static_cast<char *>(MemoryManager_Alloc(n + 1, kModule, __LINE__, 0));
    std::memcpy(m_name, text, n + 1);
  }
  return 1;
}

// `table` holds four bytes for each character from `first` on: x, y, width and height. With
// `first` at 32, character 65 is entry 33 and starts at byte 132.
void CFontQF::CreateDebugFont(const uint8_t *table, int first, int last, int texture) {
  Reset();
  const char debugName[] = "debug";
  m_name = static_cast<char *>(MemoryManager_Alloc(sizeof debugName, kModule, __LINE__, 0));
  std::memcpy(m_name, debugName, sizeof debugName);
  m_size = 10;
  m_charset = 0;
  m_antialias = 3;
  m_first = first;
  m_last = last;
  m_glyphCount = std::max(last - first + 1, 0);
  // Room for at least one pointer, so an empty range still gets a real array.
  m_glyphs = MemAllocArray<FontGlyph *>(static_cast<size_t>(std::max(m_glyphCount, 1)), kModule, __LINE__);
  m_ownsGlyphRecords = true;
  for (int k = 0; k < m_glyphCount; ++k) {
    auto *g = static_cast<FontGlyph *>(MemoryManager_Alloc(sizeof(FontGlyph), kModule, __LINE__, MEMORY_ZERO_FILL));
    g->character = static_cast<uint16_t>(first + k);
    g->x = table[4 * k];
    g->y = table[4 * k + 1];
    g->width = table[4 * k + 2];
    g->height = table[4 * k + 3];
    g->advance = g->width;
    m_glyphs[k] = g;
    m_lineHeight = std::max<int>(m_lineHeight, g->height);
  }
  m_ownEntry = TexturePageEntry{0, 0, 256, 128, 0, 0, 256, 128, 256, 128, static_cast<int16_t>(texture)};
  // Points into the font itself. The entry spans the whole 256 by 128 page from 0, 0, so the
  // table's positions are used as they are.
  m_pageEntry = &m_ownEntry;
}

// ---- Font-file fonts ----

void CFontQF::CreateFromFile(const char *file, int size, bool bold, bool italic, int first, int last) {
  Reset();
  if (file != nullptr) {
    size_t n = std::strlen(file);
    m_name = static_cast<char *>(MemoryManager_Alloc(n + 1, kModule, __LINE__, 0));
    std::memcpy(m_name, file, n + 1);
  }
  m_size = size;
  m_bold = bold;
  m_italic = italic;
  // The range is only recorded: LoadFreeType takes in the face's whole character map, whatever
  // first and last say.
  m_first = std::max(first, 0);
  m_last = std::min(last, 255);
  m_charset = 0;
  m_antialias = 3;
  LoadFreeType();
  if (m_texture < 0) CreateTexture();
}

// Finds the first face in the file whose style equals `style` exactly, in FreeType's bits: 1
// italic, 2 bold, 0 neither. The answer is -1 when there is none or the file cannot be opened.
int Font_FaceIndexForStyle(const uint8_t *bytes, int size, int style) {
  FT_Library library = Font_FreeTypeLibrary();
  FT_Face face = nullptr;
  if (library == nullptr || bytes == nullptr || size <= 0 || FT_New_Memory_Face(library, bytes, size, 0, &face) != 0)
    return -1;
  const long faces = face->num_faces;
  for (long i = 0;;) {
    const bool match = (face->style_flags & 3) == static_cast<FT_Long>(style);
    // Each face is closed before the next is opened, so the match is noted first and no face is
    // left open on return.
    FT_Done_Face(face);
    if (match) return static_cast<int>(i);
    if (++i >= faces || FT_New_Memory_Face(library, bytes, size, i, &face) != 0) return -1;
  }
}

// The kerning pairs sit right behind the record in the same block, so their number must be known
// before the glyph is made.
static FontGlyph *NewGlyph(int pairs) {
  return static_cast<FontGlyph *>(
      MemoryManager_Alloc(sizeof(FontGlyph) + sizeof(FontKerningPair) * pairs, kModule, __LINE__, MEMORY_ZERO_FILL));
}

// The pairs of a face's horizontal kerning table (format 0 subtables of the
// "kern" table, as FreeType reads them): for each right glyph index, the
// left glyph indices it is listed with. False when the face has no such
// table to read.
static bool FontKerningTable(FT_Face face, std::vector<std::vector<FT_UInt>> *leftsOf) {
  FT_ULong length = 0;
  // With a null buffer FreeType only reports the table's length, which sizes the buffer for the
  // second call.
  if (!FT_IS_SFNT(face) || FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) != 0 || length < 4) return false;
  std::vector<uint8_t> table(length);
  if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, table.data(), &length) != 0) return false;
  // Font tables are big-endian whatever the machine is.
  auto u16 = [&](size_t at) { return static_cast<unsigned>(table[at] << 8 | table[at + 1]); };
  if (u16(0) != 0) return false; // only the version FreeType kerns with
  leftsOf->assign(static_cast<size_t>(face->num_glyphs), {});
  const unsigned subtables = u16(2);
  size_t at = 4;
  // 14 bytes are the subtable's header of 6 and the pair list's header of 8; a subtable without
  // room for both ends the walk.
  for (unsigned t = 0; t < subtables && at + 14 <= length; ++t) {
    const unsigned declared = u16(at + 2), coverage = u16(at + 4);
    size_t next = at + declared;
    if ((coverage >> 8) == 0) {
      // The declared length is 16 bits and overflows for a large subtable;
      // the pair count says where it ends.
      const size_t count = std::min<size_t>(u16(at + 6), (length - at - 14) / 6);
      next = at + 14 + count * 6;
      // The lowest bit marks horizontal kerning; other subtables are stepped over.
      if ((coverage & 1) != 0)
        for (size_t i = 0; i < count; ++i) {
          const size_t pair = at + 14 + i * 6;
          const FT_UInt left = u16(pair), right = u16(pair + 2);
          // Indices beyond the face's glyphs are dropped, since they would fall outside the lists.
          if (right < leftsOf->size() && left < leftsOf->size()) (*leftsOf)[right].push_back(left);
        }
    }
    // A declared length of 0 would keep the walk on the same subtable.
    if (next <= at) break;
    at = next;
  }
  return true;
}

// Opens the file named by m_name and builds glyphs, kerning and cache. On failure it returns false
// and leaves what it has opened in the font, for Reset to release.
bool CFontQF::LoadFreeType() {
  const char *name = m_name ? m_name : "";
  int length = 0;
  // A file in the save area takes precedence over the bundle's file of the same name.
  uint8_t *bytes = LoadSaveAreaFile(name, &length);
  if (bytes == nullptr) bytes = LoadBundleFile(name, &length);
  if (bytes == nullptr) {
    DebugConsole.Output("FreeType :: unable to find font file %s\n", name);
    return false;
  }
  // Handed to the font before the face is opened: the face reads these bytes for its whole life,
  // and the early returns below then lose nothing.
  m_fontFile = bytes;
  m_fontFileSize = static_cast<size_t>(length);
  FT_Face face = nullptr;
  FT_Error e = Font_FreeTypeLibrary() ? FT_New_Memory_Face(Font_FreeTypeLibrary(), bytes, length, 0, &face)
                                      : FT_Err_Invalid_Library_Handle;
  if (e != 0) {
    DebugConsole.Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", e, e, name);
    return false;
  }
  m_cache.face = face;
  // The size is in 1/64 units, so 12 becomes 768. With both resolutions 0 FreeType assumes 72 dots
  // per inch, which makes one point one pixel.
  if ((e = FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(m_size) * 64, 0, 0)) != 0) {
    DebugConsole.Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", e, e);
    return false;
  }
  if ((e = FT_Select_Charmap(face, FT_ENCODING_UNICODE)) != 0) {
    DebugConsole.Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", e, e);
    return false;
  }
  const long asc = face->size->metrics.ascender;
  // Starts at 1 for the space record put in front of the face's own characters. An index of 0 ends
  // the character map.
  int count = 1;
  FT_UInt gi;
  for (FT_ULong c = FT_Get_First_Char(face, &gi); gi != 0; c = FT_Get_Next_Char(face, c, &gi)) ++count;

  m_glyphs = MemAllocArray<FontGlyph *>(static_cast<size_t>(count), kModule, __LINE__);
  m_ownsGlyphRecords = true;
  FontGlyph *space = NewGlyph(0);
  // The record's x and y stay 0 rather than -1, so FindGlyph does not fetch a cell for it.
  space->character = 32;
  if (FT_Load_Glyph(face, FT_Get_Char_Index(face, 32), FT_LOAD_DEFAULT) == 0)
    space->advance = static_cast<int16_t>(FontPixels(face->glyph->metrics.horiAdvance));
  m_glyphs[0] = space;
  m_glyphCount = 1;

  // Kerning of every pair (an earlier character on the left, this one on the
  // right). Asking the face for every pair costs the charmap squared, tens of
  // millions of queries for a large face; so where the face's kerning table
  // can be read, only the pairs it lists are asked for.
  std::vector<FT_ULong> codes;
  // Runs parallel to `codes`: position i of both is the same character. The map is walked in
  // rising order, so a lower position means a smaller character.
  std::vector<FT_UInt> indices;
  codes.reserve(static_cast<size_t>(count));
  indices.reserve(static_cast<size_t>(count));
  // The bound keeps one slot of the glyph array for the space record, even if this walk were to
  // yield more than the first.
  for (FT_ULong c = FT_Get_First_Char(face, &gi); gi != 0 && codes.size() + 1 < static_cast<size_t>(count);
       c = FT_Get_Next_Char(face, c, &gi)) {
    codes.push_back(c);
    indices.push_back(gi);
  }
  const bool kerning = FT_HAS_KERNING(face);
  std::vector<std::vector<FT_UInt>> leftsOf;
  const bool listed = kerning && FontKerningTable(face, &leftsOf);
  // The charmap positions of each glyph index, for turning a listed pair back into characters.
  std::vector<std::vector<int>> positionsOf;
  if (listed) {
    positionsOf.resize(leftsOf.size());
    for (size_t i = 0; i < indices.size(); ++i)
      if (indices[i] < positionsOf.size()) positionsOf[indices[i]].push_back(static_cast<int>(i));
  }
  FontKerningPair pairs[128];
  std::vector<int> before;
  for (size_t at = 0; at < codes.size(); ++at) {
    const FT_ULong c = codes[at];
    gi = indices[at];
    int k = 0;
    auto ask = [&](int o) {
      FT_Vector v;
      // Pairs without any shift are not stored.
      if (FT_Get_Kerning(face, indices[static_cast<size_t>(o)], gi, FT_KERNING_DEFAULT, &v) == 0 && v.x != 0)
        pairs[k++] = FontKerningPair{static_cast<int16_t>(codes[static_cast<size_t>(o)]),
                                     static_cast<int16_t>(FontPixels(v.x))};
    };
    if (listed) {
      // Turns the listed left glyphs into character positions before `at`. Sorting and removing
      // repeats gives the order of the full search, so the limit of 128 keeps the same pairs on
      // both roads: at position 5, the positions 7, 2 and 2 leave just 2.
      before.clear();
      if (gi < leftsOf.size())
        for (FT_UInt left : leftsOf[gi])
          for (int o : positionsOf[left])
            if (o < static_cast<int>(at)) before.push_back(o);
      std::sort(before.begin(), before.end());
      before.erase(std::unique(before.begin(), before.end()), before.end());
      for (size_t i = 0; i < before.size() && k < 128; ++i) ask(before[i]);
    } else if (kerning) {
      for (int o = 0; o < static_cast<int>(at) && k < 128; ++o) ask(o);
    }
    // Made only now that the number of pairs is known, because they lie behind the record.
    FontGlyph *g = NewGlyph(k);
    g->character = static_cast<uint16_t>(c);
    // No cell yet: the first lookup renders the glyph.
    g->x = g->y = -1;
    if (FT_Load_Glyph(face, gi, FT_LOAD_DEFAULT) == 0) {
      const FT_Glyph_Metrics &m = face->glyph->metrics;
      g->width = static_cast<int16_t>(FontPixels(m.width));
      // Measured from the top of the line, not of the glyph: with an ascender of 12, a top 8 above
      // the baseline and 10 rows of ink, the height is 14, of which the first 4 are blank. This
      // matches where Fetch places the ink in its cell.
      g->height = static_cast<int16_t>(FontPixels(m.height + asc - m.horiBearingY));
      g->advance = static_cast<int16_t>(FontPixels(m.horiAdvance));
      g->offset = static_cast<int16_t>(FontPixels(m.horiBearingX));
    }
    g->kerningCount = static_cast<uint16_t>(k);
    std::memcpy(g->Pairs(), pairs, sizeof(FontKerningPair) * k);
    m_glyphs[m_glyphCount++] = g;
  }
  // FindGlyph's binary search needs this order. The space record went in first and characters were
  // cut to 16 bits, so the order of the character map is not enough.
  std::stable_sort(m_glyphs, m_glyphs + m_glyphCount,
                   [](const FontGlyph *a, const FontGlyph *b) { return a->character < b->character; });
  m_lineHeight = FontPixels(face->size->metrics.height);
  int cw = FontPixels(face->size->metrics.max_advance);
  int ch = FontPixels(face->size->metrics.height);
  int side = FontCachePageSide(cw, ch);
  m_cache.Init(side, side, face, cw, ch, FontPixels(asc));
  // Parallel to m_glyphs, so it is made after the sort. Being non-null is also what marks the font
  // as a font-file font for FindGlyph and CreateTexture.
  m_cells = MemAllocArray<FontCacheCell *>(static_cast<size_t>(m_glyphCount), kModule, __LINE__);
  // The page serves as the font's texture, so FreeTexture releases it.
  m_texture = m_cache.pageId;
  m_margin = 0.0f;
  return true;
}

// ---- Lookup and measuring ----

FontGlyph *CFontQF::FindGlyph(int code) {
  // Needs the table sorted by character. For a font-file font a lookup may take the cell of
  // another glyph, so the x and y of the result should be used before the next lookup.
  int low = 0, high = m_glyphCount - 1, found = -1;
  while (low <= high) {
    int mid = low + (high - low) / 2;
    int c = m_glyphs[mid]->character;
    if (c == code) {
      found = mid;
      break;
    }
    if (code < c)
      high = mid - 1;
    else
      low = mid + 1;
  }
  if (found < 0) return nullptr;
  FontGlyph *g = m_glyphs[found];
  if (m_cells != nullptr) {
    // Either the glyph was never rendered or its cell went to another one.
    if (g->x == -1 && g->y == -1) {
      FontCacheCell *cell = m_cache.Fetch(g, FrameNow());
      // A cell's old glyph loses its cell.
      for (int i = 0; cell && i < m_glyphCount; ++i)
        if (m_cells[i] == cell) m_cells[i] = nullptr;
      m_cells[found] = cell;
    }
    // Marks the cell as used in this frame, so that Fetch flushes waiting quads before it reuses
    // the cell.
    if (m_cells[found]) m_cells[found]->stamp = FrameNow();
  }
  return g;
}

int CFontQF::GetAdvance(int code) {
  FontGlyph *g = FindGlyph(code);
  return g ? g->advance : 0;
}

// Adds the unscaled advances and no kerning. Characters without a glyph count as 0, just as
// drawing skips them.
int CFontQF::TextWidth(const uint16_t *text) {
  if (text == nullptr) return 0;
  int sum = 0;
  for (; *text; ++text) sum += GetAdvance(*text);
  return sum;
}

// The same for any text: line breaks are not looked at.
int CFontQF::TextHeight(const uint16_t *) const { return m_lineHeight; }

// ---- Drawing ----

int CFontQF::QuadTexture() const {
  // A page entry goes before the font's own texture.
  if (m_pageEntry) return m_pageEntry->texture;
  return m_texture;
}

namespace {

uint32_t Blend(uint32_t p, uint32_t q, float t) {
  // Clears the top byte, because alpha travels separately.
  return static_cast<uint32_t>(MergeColour(static_cast<int32_t>(p), static_cast<int32_t>(q), t)) & 0xFFFFFFu;
}

// The corner colours of one glyph of a line coloured c1 .. c4 (top left, top
// right, bottom right, bottom left): done and adv along the line's total.
// A line that measures 0 keeps the left colours rather than dividing by zero.
void GlyphCorners(const uint32_t *c, float done, float adv, float total, uint32_t out[4]) {
  // With advances of 10 and 30 the total is 40, and the second glyph runs from 10 / 40 = 0.25 to
  // 40 / 40 = 1 along the line, so neighbouring glyphs meet in the same colour.
  const float t0 = total > 0.0f ? done / total : 0.0f;
  const float t1 = total > 0.0f ? (done + adv) / total : 0.0f;
  out[0] = Blend(c[0], c[1], t0);
  out[1] = Blend(c[0], c[1], t1);
  out[2] = Blend(c[3], c[2], t1);
  out[3] = Blend(c[3], c[2], t0);
}

} // namespace

int CFontQF::DrawGlyphQuads(float x, float y, const uint16_t *s, float sx, float sy, float angle, uint32_t colour,
                            float alpha, bool needTexture) {
  int texture = QuadTexture();
  if (needTexture && texture < 0) return 0;
  float tw = 1.0f, th = 1.0f;
  // Without a texture or its texel size the texture coordinates all become 0, but the quads are
  // still sent.
  if (texture < 0 || !g_FontRenderHooks.texelSize || !g_FontRenderHooks.texelSize(texture, &tw, &th)) tw = th = 0.0f;
  int a = static_cast<int>(alpha * 255.0f);
  // Held to one byte: 0.5 gives 127, and 1.5 gives 255 instead of spilling into other bits.
  // `colour` should have its top byte clear, since the alpha is merged in with an OR.
  a = std::min(std::max(a, 0), 255);
  const uint32_t alphaBits = static_cast<uint32_t>(a) << 24;
  const float m = m_margin;
  const bool rotated = std::fabs(angle) >= 0.001f;
  float sn = 0, cs = 1;
  if (rotated) {
    sn = sinf(angle * 0.017453292f);
    cs = cosf(angle * 0.017453292f);
  }
  float penX = x, penY = y;
  int walked = 0;
  for (; *s; ++s) {
    FontGlyph *g = FindGlyph(*s);
    // A character without a glyph is skipped and does not move the pen.
    if (g == nullptr) continue;
    float u0, v0, u1, v1;
    if (m_pageEntry) {
      // The margin widens the texture area and the quad together: a glyph at 10 with width 8 and a
      // margin of 0.5 samples from 9.5 to 18.5.
      u0 = (m_pageEntry->x + g->x - m) * tw;
      v0 = (m_pageEntry->y + g->y - m) * th;
      u1 = (m_pageEntry->x + g->x + g->width + m) * tw;
      v1 = (m_pageEntry->y + g->y + g->height + m) * th;
    } else {
      u0 = g->x * tw;
      v0 = g->y * th;
      u1 = (g->x + g->width) * tw;
      v1 = (g->y + g->height) * th;
    }
    float px[4], py[4];
    float W = sx * g->width, H = sy * g->height;
    if (!rotated) {
      float left = penX + g->offset * sx;
      // The corners run top left, top right, bottom right, bottom left, and the rotated branch
      // keeps the same order.
      px[0] = left - m;
      py[0] = penY - m;
      px[1] = left + W + m;
      py[1] = penY - m;
      px[2] = left + W + m;
      py[2] = penY + H + m;
      px[3] = left - m;
      py[3] = penY + H + m;
      penX += g->advance * sx;
    } else {
      // Positive angles turn anticlockwise on a screen whose y grows downwards, hence the minus:
      // at 90 degrees the sine is 1, and an advance of 10 moves the pen 10 up.
      float ox = penX + cs * sx * g->offset, oy = penY - sn * sx * g->offset;
      px[0] = ox - m;
      py[0] = oy - m;
      px[1] = ox + W * cs + m;
      py[1] = oy - W * sn - m;
      px[2] = ox + W * cs + H * sn + m;
      py[2] = oy - W * sn + H * cs + m;
      px[3] = ox + H * sn - m;
      py[3] = oy + H * cs + m;
      penX += cs * sx * g->advance;
      penY -= sn * sx * g->advance;
    }
    // A refused quad ends the text and returns 0, although earlier quads have gone out. A missing
    // hook counts as success.
    if (g_FontRenderHooks.emitQuad &&
        !g_FontRenderHooks.emitQuad(texture, px, py, u0, v0, u1, v1, colour | alphaBits))
      return 0;
    ++walked;
  }
  return walked;
}

// The colour forms of a texture font: every glyph is a part of the font's
// page entry (or texture) drawn by the renderer's general part draw.
int CFontQF::DrawGeneralGlyphs(float x, float y, const uint16_t *s, float sx, float sy, float angle,
                               const uint32_t *corners, float alpha) {
  const float sn = sinf(angle * 0.017453292f), cs = cosf(angle * 0.017453292f);
  // Total and progress both use unscaled advances, so the colour blend does not depend on sx.
  const float total = static_cast<float>(TextWidth(s));
  float done = 0.0f, penX = x, penY = y;
  int walked = 0;
  for (; *s; ++s) {
    FontGlyph *g = FindGlyph(*s);
    if (g == nullptr) continue;
    uint32_t c[4];
    GlyphCorners(corners, done, static_cast<float>(g->advance), total, c);
    const float gx = penX + cs * sx * g->offset, gy = penY - sn * sx * g->offset;
    // This hook takes the angle in radians, whereas the sprite calls in DrawSpriteGlyphs get
    // degrees.
    if (g_FontRenderHooks.drawGeneral == nullptr ||
        !g_FontRenderHooks.drawGeneral(m_pageEntry, m_texture, g->x, g->y, g->width, g->height, gx, gy, sx, sy,
                                       angle * 0.017453292f, c[0], c[1], c[2], c[3], alpha))
      return 0;
    penX += cs * sx * g->advance;
    penY -= sn * sx * g->advance;
    done += static_cast<float>(g->advance);
    ++walked;
  }
  return walked;
}

// A sprite font draws frame `width` of its sprite for every glyph but the
// space, which only moves the pen; angle in degrees.
int CFontQF::DrawSpriteGlyphs(float x, float y, const uint16_t *s, float sx, float sy, float angle, uint32_t colour,
                              float alpha, const uint32_t *corners, bool general) {
  // Looked up again on each draw, because the sprite may have been deleted since the font was
  // made.
  CSprite *sprite = Sprite_Exists(m_sprite) ? Sprite_Data(m_sprite) : nullptr;
  if (sprite == nullptr) return 0;
  const bool rotated = std::fabs(angle) >= 0.001f;
  const float sn = rotated ? sinf(angle * 0.017453292f) : 0.0f, cs = rotated ? cosf(angle * 0.017453292f) : 1.0f;
  // `corners` may be null only when `general` is false, as the general branch reads them for each
  // visible glyph.
  const float total = corners ? static_cast<float>(TextWidth(s)) : 0.0f;
  float done = 0.0f, penX = x, penY = y;
  int walked = 0;
  for (; *s; ++s) {
    FontGlyph *g = FindGlyph(*s);
    if (g == nullptr) continue;
    const float gx = penX + cs * sx * g->offset, gy = penY - sn * sx * g->offset;
    // For these fonts the glyph's width field holds a frame number, not a size.
    if (g->character != 32) {
      if (general) {
        uint32_t c[4];
        GlyphCorners(corners, done, static_cast<float>(g->advance), total, c);
        sprite->DrawGeneral(g->width, 0.0f, 0.0f, static_cast<float>(sprite->GetWidth()),
                            static_cast<float>(sprite->GetHeight()), gx, gy, sx, sy, angle, c[0], c[1], c[2], c[3],
                            alpha);
      } else {
        sprite->Draw(g->width, gx, gy, sx, sy, angle, colour, alpha);
      }
    }
    penX += cs * sx * g->advance;
    penY -= sn * sx * g->advance;
    done += static_cast<float>(g->advance);
    ++walked;
  }
  return walked;
}

// Uses the font's own scale and, for a texture font, draws nothing without a texture.
int CFontQF::Draw(float x, float y, const uint16_t *text, uint32_t colour, float alpha) {
  if (text == nullptr) return 0;
  if (m_sprite >= 0) return DrawSpriteGlyphs(x, y, text, m_xScale, m_yScale, 0.0f, colour, alpha, nullptr, false);
  return DrawGlyphQuads(x, y, text, m_xScale, m_yScale, 0.0f, colour, alpha, true);
}

// The caller's scale replaces the font's own, and quads go out even when there is no texture.
int CFontQF::DrawTransformed(float x, float y, const uint16_t *text, float sx, float sy, float angle, uint32_t colour,
                             float alpha) {
  if (text == nullptr) return 0;
  if (m_sprite >= 0) return DrawSpriteGlyphs(x, y, text, sx, sy, angle, colour, alpha, nullptr, false);
  return DrawGlyphQuads(x, y, text, sx, sy, angle, colour, alpha, false);
}

int CFontQF::DrawColour(float x, float y, const uint16_t *text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                        float alpha) {
  if (text == nullptr) return 0;
  const uint32_t corners[4] = {c1, c2, c3, c4};
  // The single colour is passed as 0, because the general branch takes its colours from the
  // corners.
  if (m_sprite >= 0) return DrawSpriteGlyphs(x, y, text, m_xScale, m_yScale, 0.0f, 0, alpha, corners, true);
  // A font without a page entry draws its own texture's parts unscaled.
  const float sx = m_pageEntry ? m_xScale : 1.0f, sy = m_pageEntry ? m_yScale : 1.0f;
  return DrawGeneralGlyphs(x, y, text, sx, sy, 0.0f, corners, alpha);
}

int CFontQF::DrawColourTransformed(float x, float y, const uint16_t *text, float sx, float sy, float angle,
                                   uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
  if (text == nullptr) return 0;
  const uint32_t corners[4] = {c1, c2, c3, c4};
  if (m_sprite >= 0) return DrawSpriteGlyphs(x, y, text, sx, sy, angle, 0, alpha, corners, true);
  return DrawGeneralGlyphs(x, y, text, sx, sy, angle, corners, alpha);
}

// ---- Sprite and stream fonts, copies ----

FontGlyph **CFontQF::NewGlyphTable(int count) {
  FreeGlyphTable();
  m_glyphs = MemAllocArray<FontGlyph *>(static_cast<size_t>(count > 0 ? count : 1), kModule, __LINE__);
  // Each record starts zeroed and without room for kerning pairs.
  for (int i = 0; i < count; ++i) m_glyphs[i] = NewGlyph(0);
  m_glyphCount = count;
  m_ownsGlyphRecords = true;
  return m_glyphs;
}

namespace {

// Code points of the map, one per frame at most; a map never yields more
// glyphs than there are 16-bit code points.
constexpr int MAX_SPRITE_GLYPHS = 65536;

// The used part of a frame, with right and bottom exclusive: an x offset of 3 and a crop width of
// 10 give 3 to 13. A sprite that owns its entries is asked for its frame box instead.
SpriteRect FrameContent(const CSprite *sprite, int frame) {
  const TexturePageEntry *e = sprite->OwnsEntries() ? nullptr : sprite->GetEntry(frame);
  if (e != nullptr) return {e->xOffset, e->yOffset, e->xOffset + e->cropWidth, e->yOffset + e->cropHeight};
  return sprite->GetFrameBox(frame);
}

} // namespace

// The nth character of `map` gets frame n. An unknown sprite leaves the font empty.
void CFontQF::CreateFromSprite(int spriteIndex, const char *map, bool proportional, int separation) {
  Reset();
  CSprite *sprite = Sprite_Exists(spriteIndex) ? Sprite_Data(spriteIndex) : nullptr;
  if (sprite == nullptr) return;
  m_sprite = spriteIndex;
  const int frames = sprite->GetFrameCount();
  const int limit = std::min(frames, MAX_SPRITE_GLYPHS);
  // One more than the limit, to leave room for an added space.
  uint16_t *codes = MemAllocArray<uint16_t>(static_cast<size_t>(limit) + 1, kModule, __LINE__);
  int count = 0;
  bool hasSpace = false;
  for (const char *cursor = map != nullptr ? map : ""; *cursor != '\0';) {
    const uint16_t code = Utf8Decode(&cursor);
    if (code == 32) hasSpace = true;
    // Characters beyond the number of frames have nothing to draw and are left out.
    if (count < limit) codes[count++] = code;
  }
  const bool addSpace = !hasSpace;
  if (addSpace) codes[count++] = 32;
  NewGlyphTable(count);
  const int height = sprite->GetHeight();
  int widest = -999;
  for (int j = 0; j < count; ++j) {
    // The added space may stand just past the last frame, so the index is tested before a frame is
    // asked for.
    const SpriteRect box = (j < frames && proportional) ? FrameContent(sprite, j)
                                                        : SpriteRect{0, 0, sprite->GetWidth(), height};
    FontGlyph *g = m_glyphs[j];
    g->character = codes[j];
    // Keeps the frame number, since the sort below breaks the link between position and frame.
    g->width = static_cast<int16_t>(j);
    g->height = static_cast<int16_t>(height);
    // Content from 3 to 13 with a separation of 2 advances 12 and has an offset of -3, which puts
    // the first used column at the pen.
    g->advance = static_cast<int16_t>(box.right + separation - box.left);
    g->offset = static_cast<int16_t>(-box.left);
    m_lineHeight = std::max(m_lineHeight, height);
    if (g->character != 32) widest = std::max(widest, static_cast<int>(g->advance));
  }
  // An added space is as wide as the widest other character. This must come before the sort, while
  // the space is still the last entry.
  if (addSpace) m_glyphs[count - 1]->advance = static_cast<int16_t>(widest);
  MemoryManager_Free(codes);
  std::stable_sort(m_glyphs, m_glyphs + m_glyphCount,
                   [](const FontGlyph *a, const FontGlyph *b) { return a->character < b->character; });
  m_first = m_glyphs[0]->character;
  m_last = m_first + m_glyphCount;
}

bool CFontQF::LoadFromStream(CMemoryStream *stream) {
  Reset();
  int32_t version = 0, size = 0, bold = 0, italic = 0, packed = 0, last = 0, w = 0, h = 0;
  char *name = nullptr;
  // `ok` runs through the whole load: after the first failed read the later ones are skipped, and
  // the end resets the font.
  bool ok = stream != nullptr && StreamReadInt32(stream, &version) && (version == 540 || version == 800) &&
            StreamReadText(stream, &name);
  // Given to the font even when the read failed, so that Reset frees it.
  m_name = name;
  ok = ok && StreamReadInt32(stream, &size) && StreamReadInt32(stream, &bold) && StreamReadInt32(stream, &italic) &&
       StreamReadInt32(stream, &packed) && StreamReadInt32(stream, &last);
  // 256 glyphs of six words.
  ok = ok && stream->GetSize() - stream->GetPosition() >= 256 * 6 * 4;
  if (ok) {
    m_size = size;
    m_bold = bold != 0;
    m_italic = italic != 0;
    m_first = packed & 0xFFFF;
    if ((packed >> 16) & 0xFF) m_charset = (packed >> 16) & 0xFF;
    if (static_cast<uint32_t>(packed) >> 24) m_antialias = static_cast<int>(static_cast<uint32_t>(packed) >> 24) - 1;
    m_last = last;
    // The records stand for characters 0 to 255 in order, so the table is already sorted for
    // FindGlyph.
    NewGlyphTable(256);
    for (int c = 0; c < 256; ++c) {
      FontGlyph *g = m_glyphs[c];
      g->character = static_cast<uint16_t>(c);
      g->x = static_cast<int16_t>(stream->ReadInt32());
      g->y = static_cast<int16_t>(stream->ReadInt32());
      g->width = static_cast<int16_t>(stream->ReadInt32());
      g->height = static_cast<int16_t>(stream->ReadInt32());
      g->advance = static_cast<int16_t>(stream->ReadInt32());
      g->offset = static_cast<int16_t>(stream->ReadInt32());
      m_lineHeight = std::max<int>(m_lineHeight, g->height);
    }
  }
  // The sides are limited before they are multiplied below.
  ok = ok && StreamReadInt32(stream, &w) && StreamReadInt32(stream, &h) && w >= 0 && h >= 0 && w <= IMAGE_MAX_SIDE &&
       h <= IMAGE_MAX_SIDE;
  CMemoryStream *block = nullptr;
  // Version 540 stores the image compressed, version 800 as an embedded stream.
  if (ok) block = version == 540 ? ZDecompressStream(stream) : stream->ReadSubStream();
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h);
  // The image must hold all its texels; an empty image needs no block.
  ok = ok && (bytes == 0 || (block != nullptr && static_cast<size_t>(block->GetSize()) >= bytes));
  if (ok) {
    m_coverageWidth = w;
    m_coverageHeight = h;
    // Only the image is stored here; the texture is made by a separate call to CreateTexture.
    if (bytes > 0) {
      m_coverage = static_cast<uint8_t *>(MemoryManager_Alloc(bytes, kModule, __LINE__, 0));
      std::memcpy(m_coverage, block->GetData(), bytes);
      m_coverageSize = bytes;
    }
  }
  DeleteStream(block);
  if (!ok) Reset();
  return ok;
}

void CFontQF::CopyFrom(const CFontQF *other) {
  // A font copied onto itself would be emptied by Reset before it could be read.
  if (other == nullptr || other == this) return;
  Reset();
  m_name = other->m_name != nullptr ? DupString(other->m_name) : nullptr;
  m_size = other->m_size;
  m_bold = other->m_bold;
  m_italic = other->m_italic;
  m_first = other->m_first;
  m_last = other->m_last;
  m_sprite = other->m_sprite;
  m_charset = other->m_charset;
  m_antialias = other->m_antialias;
  m_lineHeight = other->m_lineHeight;
  // The glyph records are copied, not shared: each font frees its own, so
  // neither is ever left on a table the other freed.
  NewGlyphTable(other->m_glyphCount);
  for (int i = 0; i < m_glyphCount; ++i) {
    *m_glyphs[i] = *other->m_glyphs[i];
    // The assignment copied the fixed record but not the pairs behind it, and this record has no
    // room for any, so the count must not claim them.
    m_glyphs[i]->kerningCount = 0;
  }
  if (other->m_sprite < 0) {
    m_coverageWidth = other->m_coverageWidth;
    m_coverageHeight = other->m_coverageHeight;
    if (other->m_coverage != nullptr && other->m_coverageSize > 0) {
      m_coverage = static_cast<uint8_t *>(MemoryManager_Alloc(other->m_coverageSize, kModule, __LINE__, 0));
      std::memcpy(m_coverage, other->m_coverage, other->m_coverageSize);
      m_coverageSize = other->m_coverageSize;
    }
  }
  // Builds a texture of the copy's own from the copied image, so either font can be freed alone.
  CreateTexture();
}

// The number means two things: the address of the page entry if there is one, else the texture id,
// which is -1 for none.
intptr_t CFontQF::GetTexture() const {
  return m_pageEntry != nullptr ? reinterpret_cast<intptr_t>(m_pageEntry) : static_cast<intptr_t>(m_texture);
}

// The caller owns the new object. Its style uses 1 for bold and 2 for italic, the reverse of the
// bits that Font_FaceIndexForStyle compares.
TFont *CFontQF::MakeTFont() const {
  auto *font = new TFont();
  font->SetName(m_name);
  font->SetSize(m_size);
  font->SetStyle(0);
  if (m_bold) font->SetStyle(font->GetStyle() | 1);
  if (m_italic) font->SetStyle(font->GetStyle() | 2);
  return font;
}

// ---- The flat interface ----

CFontQF *FontC_Create() { return new CFontQF(); }
// Returns a font even when the file could not be loaded; it then has no glyphs and measures 0.
// Only the value 1 turns bold or italic on.
CFontQF *FontC_CreateFromFile(const char *file, int size, int bold, int italic, int first, int last) {
  auto *font = new CFontQF();
  font->CreateFromFile(file, size, bold == 1, italic == 1, first, last);
  return font;
}
void FontC_Delete(CFontQF *font) { delete font; }
CFontQF *FontC_FromHandle(void *handle) { return static_cast<CFontQF *>(handle); }
// From here on a null font answers null, 0 or false, or does nothing.
const char *FontC_GetName(CFontQF *font) { return font ? font->GetName() : nullptr; }
int FontC_GetSize(CFontQF *font) { return font ? font->GetSize() : 0; }
bool FontC_IsBold(CFontQF *font) { return font ? font->IsBold() : false; }
bool FontC_IsItalic(CFontQF *font) { return font ? font->IsItalic() : false; }
int FontC_GetFirst(CFontQF *font) { return font ? font->GetFirst() : 0; }
int FontC_GetLast(CFontQF *font) { return font ? font->GetLast() : 0; }
void FontC_CopyFrom(CFontQF *font, const CFontQF *other) {
  if (font && other) font->CopyFrom(other);
}
bool FontC_LoadFromStream(CFontQF *font, CMemoryStream *stream) {
  return font && stream ? font->LoadFromStream(stream) : false;
}
void FontC_CreateTexture(CFontQF *font) {
  if (font) font->CreateTexture();
}
void FontC_FreeTexture(CFontQF *font) {
  if (font) font->FreeTexture();
}
// The drawing calls return the number of glyphs walked, and 0 also when drawing broke off.
int FontC_Draw(CFontQF *font, float x, float y, const uint16_t *text, uint32_t colour, float alpha) {
  return font ? font->Draw(x, y, text, colour, alpha) : 0;
}
int FontC_DrawTransformed(CFontQF *font, float x, float y, const uint16_t *text, float sx, float sy, float angle,
                          uint32_t colour, float alpha) {
  return font ? font->DrawTransformed(x, y, text, sx, sy, angle, colour, alpha) : 0;
}
int FontC_DrawColour(CFontQF *font, float x, float y, const uint16_t *text, uint32_t c1, uint32_t c2, uint32_t c3,
                     uint32_t c4, float alpha) {
  return font ? font->DrawColour(x, y, text, c1, c2, c3, c4, alpha) : 0;
}
int FontC_DrawColourTransformed(CFontQF *font, float x, float y, const uint16_t *text, float sx, float sy,
                                float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
  return font ? font->DrawColourTransformed(x, y, text, sx, sy, angle, c1, c2, c3, c4, alpha) : 0;
}
int FontC_TextWidth(CFontQF *font, const uint16_t *text) { return font ? font->TextWidth(text) : 0; }
int FontC_TextHeight(CFontQF *font, const uint16_t *text) { return font ? font->TextHeight(text) : 0; }
