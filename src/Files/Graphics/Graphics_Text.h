// Text layout ('#' and line-end breaks, word wrapping), the text state and
// the measuring and drawing of whole texts with the current font.
#pragma once

#include <cstdint>

class CFontQF;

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
extern CFontQF *DefaultFont;
extern CFontQF *CurrentFont;
extern int TextHAlign;
extern int TextVAlign;

void Text_SetFont(int index);
void Text_SetHAlign(int value);
void Text_SetVAlign(int value);
void Text_ResolveCurrentFont();
void Text_CreateDefaultFont();
void Text_FreeDefaultFont();
void Text_ResetState();

void Text_Split(const char *text, int width, TStringList *list);
int Text_GetWidth(const char *text, int separation, int width);
int Text_GetHeight(const char *text, int separation, int width);
void Text_DrawExt(float x, float y, const char *text, int separation, int width);
void Text_DrawExtTransformed(float x, float y, const char *text, int separation, int width, float xscale,
                             float yscale, float angle);
void Text_DrawExtColour(float x, float y, const char *text, int separation, int width, uint32_t c1, uint32_t c2,
                        uint32_t c3, uint32_t c4, float alpha);
void Text_DrawExtTransformedColour(float x, float y, const char *text, int separation, int width, float xs,
                                   float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                   float alpha);
