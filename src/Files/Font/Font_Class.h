// One font: a chunk font (glyph rectangles of an archive page entry), a
// font-file font (glyphs rasterised by FreeType into a cache page on demand)
// or the debug font. Measuring and drawing one line of 16-bit text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Files/Graphics/Graphics.h"
#include "Files/Runner/Runner.h"

#pragma pack(push, 1)
struct FontKerningPair {
  int16_t other;  // the character on the left
  int16_t amount; // pixels
};
// The glyph record, laid out as in the archive; kerning pairs follow it.
struct FontGlyph {
  uint16_t character;
  int16_t x, y, width, height;
  int16_t advance, offset;
  uint16_t kerningCount;
  FontKerningPair *Pairs() { return reinterpret_cast<FontKerningPair *>(this + 1); }
};
#pragma pack(pop)
static_assert(sizeof(FontGlyph) == 16, "a glyph record is 16 bytes");
static_assert(sizeof(FontKerningPair) == 4, "a kerning pair is 4 bytes");

// What the fonts need of the renderer. Filled by the renderer when it starts;
// until then pages live in CPU memory only and glyph quads go nowhere.
struct FontRenderHooks {
  // A new page of w x h RGBA texels with a CPU copy; answers the texture id
  // or -1, and the pixel copy through *pixels.
  int (*createPage)(int width, int height, uint8_t **pixels);
  void (*uploadRect)(int texture, int x, int y, int width, int height);
  void (*freeTexture)(int texture);
  void (*flush)();
  // Texel width and height of a texture id (1 / size).
  bool (*texelSize)(int texture, float *tw, float *th);
  // One glyph quad: its corners (top left, top right, bottom right, bottom
  // left), its texel box and its colour; false when refused.
  bool (*emitQuad)(int texture, const float px[4], const float py[4], float u0, float v0, float u1, float v1,
                   uint32_t colour);
  int (*frameCounter)();
  // A texture of w x h white texels whose alpha is the coverage; -1 when none.
  int (*createAlphaTexture)(int width, int height, const uint8_t *coverage);
  // A part of the page entry (or, without one, of the texture) drawn with
  // four corner colours (top left, top right, bottom right, bottom left),
  // turned about its top-left corner by angle radians; false when refused.
  bool (*drawGeneral)(const TexturePageEntry *entry, int texture, float left, float top, float width, float height,
                      float x, float y, float xScale, float yScale, float angle, uint32_t c1, uint32_t c2,
                      uint32_t c3, uint32_t c4, float alpha);
};
extern FontRenderHooks g_FontRenderHooks;

struct FontGlyph;
struct FontCacheCell {
  FontCacheCell *next, *previous;
  FontGlyph *glyph;
  int x, y;
  int stamp;
};

typedef struct FT_FaceRec_ *FT_Face;

struct FontGlyphCache {
  FontCacheCell *head = nullptr, *tail = nullptr;
  uint8_t *pixels = nullptr; // the page's CPU copy, RGBA
  int pageId = -1;
  int cellCount = 0;
  FT_Face face = nullptr;
  int cellWidth = 0, cellHeight = 0;
  int pageWidth = 0, pageHeight = 0;
  int gapX = 2, gapY = 2;
  int ascender = 0; // pixels, for placing bitmaps in their cells

  void Clear();
  bool Init(int width, int height, FT_Face face, int cellW, int cellH, int asc);
  FontCacheCell *Fetch(FontGlyph *glyph, int frame);
  void FreeCells();
};

// px(): 26.6 fixed point rounded up to whole pixels, sign kept.
int FontPixels(long value26_6);
// Page side for a cell size: starts at 512, doubles while fewer than 20 cells fit.
int FontCachePageSide(int cellW, int cellH);
int FontCacheCellCount(int pageW, int pageH, int cellW, int cellH);
// The index of the first face of a font file (size bytes) whose style bits
// (1 italic, 2 bold) equal style; -1 when none does or the file cannot be read.
int Font_FaceIndexForStyle(const uint8_t *bytes, int size, int style);

class CMemoryStream;
class TFont;

// A font as the text layout draws with it (TextFace, Graphics_Text.h).
class CFontQF final : public TextFace {
public:
  CFontQF() { Init(); }
  virtual ~CFontQF();

  void Init();
  void Reset();
  // record points at a font record inside image (imageLength bytes); the
  // record has been checked by the font table.
  int LoadFromChunk(const uint8_t *record, const uint8_t *image);
  void CreateFromFile(const char *file, int size, bool bold, bool italic, int first, int last);
  bool LoadFreeType();
  void CreateDebugFont(const uint8_t *table, int first, int last, int texture);
  // One glyph per frame of the sprite, its characters from the UTF-8 map.
  void CreateFromSprite(int sprite, const char *map, bool proportional, int separation);
  // Versions 540 and 800; false (the font reset) for another version or a
  // damaged stream.
  bool LoadFromStream(CMemoryStream *stream);
  void CopyFrom(const CFontQF *other);
  // The page entry when the font has one (as an address), else its texture id.
  intptr_t GetTexture() const;
  TFont *MakeTFont() const;
  void CreateTexture();
  void FreeTexture();

  FontGlyph *FindGlyph(int code);
  int GetAdvance(int code) override;
  int TextWidth(const uint16_t *text) override;
  int TextHeight(const uint16_t *text) const override;
  int Draw(float x, float y, const uint16_t *text, uint32_t colour, float alpha) override;
  int DrawTransformed(float x, float y, const uint16_t *text, float sx, float sy, float angle, uint32_t colour,
                      float alpha) override;
  // Corner colours of the whole line: c1 top left, c2 top right, c3 bottom
  // right, c4 bottom left, blended across it by each glyph's place.
  int DrawColour(float x, float y, const uint16_t *text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                 float alpha) override;
  int DrawColourTransformed(float x, float y, const uint16_t *text, float sx, float sy, float angle, uint32_t c1,
                            uint32_t c2, uint32_t c3, uint32_t c4, float alpha) override;

  const char *GetName() const { return m_name; }
  int GetSize() const { return m_size; }
  bool IsBold() const { return m_bold; }
  bool IsItalic() const { return m_italic; }
  int GetFirst() const { return m_first; }
  int GetSprite() const { return m_sprite; }
  int GetLast() const { return m_last; }
  int GetCharset() const { return m_charset; }
  int GetAntialias() const { return m_antialias; }
  int GetLineHeight() const { return m_lineHeight; }
  int GetGlyphCount() const { return m_glyphCount; }
  FontGlyph *GetGlyph(int index) const { return index >= 0 && index < m_glyphCount ? m_glyphs[index] : nullptr; }
  float GetXScale() const { return m_xScale; }
  float GetYScale() const { return m_yScale; }
  float GetMargin() const { return m_margin; }
  int GetTextureId() const { return m_texture; }
  const TexturePageEntry *GetPageEntry() const { return m_pageEntry; }
  const FontGlyphCache &GetCache() const { return m_cache; }

private:
  int DrawGlyphQuads(float x, float y, const uint16_t *text, float sx, float sy, float angle, uint32_t colour,
                     float alpha, bool needTexture);
  int QuadTexture() const;
  void FreeGlyphTable();
  FontGlyph **NewGlyphTable(int count);
  int DrawSpriteGlyphs(float x, float y, const uint16_t *text, float sx, float sy, float angle, uint32_t colour,
                       float alpha, const uint32_t *corners, bool general);
  int DrawGeneralGlyphs(float x, float y, const uint16_t *text, float sx, float sy, float angle,
                        const uint32_t *corners, float alpha);

  char *m_name;
  int m_size;
  bool m_bold, m_italic;
  int m_charset, m_antialias;
  int m_first, m_last;
  int m_sprite;
  int m_coverageWidth, m_coverageHeight;
  int m_lineHeight;
  uint8_t *m_coverage;
  size_t m_coverageSize;
  int m_texture;
  const TexturePageEntry *m_pageEntry;
  TexturePageEntry m_ownEntry; // the debug font's entry
  int m_glyphCount;
  FontGlyph **m_glyphs;
  bool m_ownsGlyphRecords; // records allocated by the font (not the archive's)
  float m_xScale, m_yScale;
  float m_margin;
  uint8_t *m_fontFile;
  size_t m_fontFileSize;
  FontGlyphCache m_cache;
  FontCacheCell **m_cells;
};

int WideStrLen(const uint16_t *text);

// The flat interface over a font: each takes the font first and answers 0,
// false or null for a null font.
CFontQF *FontC_Create();
CFontQF *FontC_CreateFromFile(const char *file, int size, int bold, int italic, int first, int last);
void FontC_Delete(CFontQF *font);
CFontQF *FontC_FromHandle(void *handle);
const char *FontC_GetName(CFontQF *font);
int FontC_GetSize(CFontQF *font);
bool FontC_IsBold(CFontQF *font);
bool FontC_IsItalic(CFontQF *font);
int FontC_GetFirst(CFontQF *font);
int FontC_GetLast(CFontQF *font);
void FontC_CopyFrom(CFontQF *font, const CFontQF *other);
bool FontC_LoadFromStream(CFontQF *font, CMemoryStream *stream);
void FontC_CreateTexture(CFontQF *font);
void FontC_FreeTexture(CFontQF *font);
int FontC_Draw(CFontQF *font, float x, float y, const uint16_t *text, uint32_t colour, float alpha);
int FontC_DrawTransformed(CFontQF *font, float x, float y, const uint16_t *text, float sx, float sy, float angle,
                          uint32_t colour, float alpha);
int FontC_DrawColour(CFontQF *font, float x, float y, const uint16_t *text, uint32_t c1, uint32_t c2, uint32_t c3,
                     uint32_t c4, float alpha);
int FontC_DrawColourTransformed(CFontQF *font, float x, float y, const uint16_t *text, float sx, float sy,
                                float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
int FontC_TextWidth(CFontQF *font, const uint16_t *text);
int FontC_TextHeight(CFontQF *font, const uint16_t *text);
