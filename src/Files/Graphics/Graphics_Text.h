// Text layout ('#' and line-end breaks, word wrapping), the text state and
// the measuring and drawing of whole texts with the current font.
#pragma once

#include <cstdint>

// What the layout needs of a font: advances and sizes to break and place
// lines, and the drawing of one whole line. Fonts stand above the drawing
// layer (their pages are textures and sprites) and implement it.
class TextFace {
public:
  virtual int GetAdvance(int code) = 0;
  virtual int TextWidth(const uint16_t *text) = 0;
  virtual int TextHeight(const uint16_t *text) const = 0;
  virtual int Draw(float x, float y, const uint16_t *text, uint32_t colour, float alpha) = 0;
  virtual int DrawTransformed(float x, float y, const uint16_t *text, float sx, float sy, float angle,
                              uint32_t colour, float alpha) = 0;
  // Corner colours of the whole line: c1 top left, c2 top right, c3 bottom
  // right, c4 bottom left.
  virtual int DrawColour(float x, float y, const uint16_t *text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha) = 0;
  virtual int DrawColourTransformed(float x, float y, const uint16_t *text, float sx, float sy, float angle,
                                    uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) = 0;

protected:
  ~TextFace() = default;
};

// Where the text state finds its fonts: the font table, which registers
// itself when it installs (Text_SetFontTable). Without one there are no
// fonts and texts draw nothing.
class TextFontTable {
public:
  // The face of font index; null when the table holds no such font.
  virtual TextFace *Find(int index) = 0;
  // The default face (made on first need); null when it cannot be made.
  virtual TextFace *Default() = 0;

protected:
  ~TextFontTable() = default;
};
void Text_SetFontTable(TextFontTable *table);

struct StringListNode {
  StringListNode *next;
  int start; // position of the line inside the list's buffer
};

class TStringList {
public:
  TStringList() = default;
  ~TStringList() { Clear(); }
  TStringList(const TStringList &) = delete;
  TStringList &operator=(const TStringList &) = delete;

  void Add(int start);
  // Line i, or null past the end.
  const uint16_t *Get(int index) const;
  int Count() const { return m_count; }
  void Clear();

  uint16_t *buffer = nullptr;
  int length = 0; // characters in the buffer, before its final 0

private:
  StringListNode *m_head = nullptr, *m_tail = nullptr;
  int m_count = 0;
};

extern int TextFont;
extern TextFace *CurrentFont;
extern int TextHAlign;
extern int TextVAlign;

void Text_SetFont(int index);
void Text_SetHAlign(int value);
void Text_SetVAlign(int value);
void Text_ResolveCurrentFont();
// Forgets the current face (the default font was freed) and resets the state.
void Text_ForgetFonts();
void Text_ResetState();

void Text_Split(const char *text, int width, TStringList *list);
int Text_GetWidth(const char *text, int separation, int width);
int Text_GetHeight(const char *text, int separation, int width);
void Text_DrawExt(float x, float y, const char *text, int separation, int width);
void Text_DrawExtTransformed(float x, float y, const char *text, int separation, int width, float xscale,
                             float yscale, float angle);
void Text_DrawExtColour(float x, float y, const char *text, int separation, int width, uint32_t c1, uint32_t c2,
                        uint32_t c3, uint32_t c4, float alpha);
void Text_DrawExtTransformedColour(float x, float y, const char *text, int separation, int width, float xs, float ys,
                                   float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
