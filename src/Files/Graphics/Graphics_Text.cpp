/*
 * Splits UTF-8 text into lines, measures it and draws it with the current font, alignment and draw
 * colour. Text_Split decodes the text into one 16-bit buffer owned by a TStringList, puts a 0 at
 * each line end and records where each line starts. The measuring and drawing functions first
 * resolve CurrentFont from TextFont, because wrapping and line heights depend on it, then split
 * and walk the lines. Font, alignment and the font table are file-wide state shared by all of
 * them.
 */
#include "Files/Graphics/Graphics_Text.h"

#include <cmath>
#include <cstring>

#include "Files/Base/Common.h"
#include "Files/Base/Utf8.h"
#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Platform/MemoryManager.h"

static const char kModule[] = "Graphics_Text";
static const char kListModule[] = "TStringList";

// -1 selects the font table's default face.
int TextFont = -1;
TextFace *CurrentFont = nullptr;
static TextFontTable *s_Fonts = nullptr;
int TextHAlign = 0;
int TextVAlign = 0;

// ---- Line list ----

void TStringList::Add(int start) {
  auto *node = static_cast<StringListNode *>(MemoryManager_Alloc(sizeof(StringListNode), kListModule, __LINE__, 0));
  node->next = nullptr;
  // An offset is kept instead of a pointer because InsertSpace can replace the buffer while lines
  // are being added.
  node->start = start;
  if (m_tail)
    m_tail->next = node;
  else
    m_head = node;
  m_tail = node;
  ++m_count;
}

// Walks from the head, so the cost grows with the index. An index outside the list gives null, and
// a returned pointer is good only until the buffer is replaced or cleared.
const uint16_t *TStringList::Get(int index) const {
  if (index < 0) return nullptr;
  const StringListNode *node = m_head;
  for (int i = 0; node && i < index; ++i) node = node->next;
  return node ? buffer + node->start : nullptr;
}

// Frees the text buffer along with the nodes, which ends the life of every pointer Get has handed
// out.
void TStringList::Clear() {
  for (StringListNode *node = m_head; node;) {
    StringListNode *next = node->next;
    MemoryManager_Free(node);
    node = next;
  }
  m_head = m_tail = nullptr;
  m_count = 0;
  if (buffer) MemoryManager_Free(buffer);
  buffer = nullptr;
  length = 0;
}

// ---- Text state ----

void Text_SetFontTable(TextFontTable *table) { s_Fonts = table; }

static TextFace *FindFont(int index) { return s_Fonts != nullptr ? s_Fonts->Find(index) : nullptr; }
static TextFace *DefaultFace() { return s_Fonts != nullptr ? s_Fonts->Default() : nullptr; }

void Text_SetFont(int index) {
  if (FindFont(index) != nullptr) {
    TextFont = index;
  } else {
    DefaultFace();
    TextFont = -1;
  }
}

// 1 centres and 2 aligns to the right edge; any other value falls back to 0, the left.
void Text_SetHAlign(int value) { TextHAlign = value == 2 ? 2 : value == 1 ? 1 : 0; }
void Text_SetVAlign(int value) { TextVAlign = value == 2 ? 2 : value == 1 ? 1 : 0; }

// CurrentFont can still be null afterwards, when there is no table or no default face, so users
// have to test it.
void Text_ResolveCurrentFont() {
  TextFace *face = FindFont(TextFont);
  CurrentFont = face != nullptr ? face : DefaultFace();
}

void Text_ForgetFonts() {
  CurrentFont = nullptr;
  Text_ResetState();
}

void Text_ResetState() {
  TextFont = -1;
  TextHAlign = 0;
  TextVAlign = 0;
  Draw_ResetColour();
}

// ---- Layout ----

static int Advance(uint16_t c) { return CurrentFont ? CurrentFont->GetAdvance(c) : 0; }

static void InsertSpace(TStringList *list, int at) {
  // length leaves out the closing 0, so the new block needs two extra units: one for the space and
  // one for the terminator. Offsets recorded before the insertion point stay valid.
  auto *grown = static_cast<uint16_t *>(
      MemoryManager_Alloc(sizeof(uint16_t) * (list->length + 2), kModule, __LINE__, 0));
  std::memcpy(grown, list->buffer, sizeof(uint16_t) * at);
  grown[at] = 32;
  std::memcpy(grown + at + 1, list->buffer + at, sizeof(uint16_t) * (list->length + 1 - at));
  MemoryManager_Free(list->buffer);
  list->buffer = grown;
  ++list->length;
}

// A negative width means no wrapping, and the text is then cut only at line breaks. Otherwise
// lines are filled up to width and broken at spaces. Any earlier content of the list is dropped
// first; a null text returns before that and leaves the list as it was.
void Text_Split(const char *text, int width, TStringList *list) {
  if (text == nullptr || list == nullptr) return;
  if (width < 0) width = 10000000;
  const bool wrapped = width != 10000000;
  list->Clear();

  size_t bytes = std::strlen(text);
  // ConvertHashNewlines edits its argument in place, so it works on a private copy.
  char *copy = static_cast<char *>(MemoryManager_Alloc(bytes + 1, kModule, __LINE__, 0));
  std::memcpy(copy, text, bytes + 1);
  ConvertHashNewlines(copy);
  list->buffer = static_cast<uint16_t *>(MemoryManager_Alloc(sizeof(uint16_t) * (bytes + 1), kModule, __LINE__, 0));
  int n = 0;
  // Every step takes at least one byte, so the buffer holds the whole text;
  // a decoded 0 (an overlong NUL) ends it as it ends every other reader.
  for (const char *p = copy; *p;) {
    const uint16_t c = Utf8Decode(&p);
    if (c == 0) break;
    list->buffer[n++] = c;
  }
  list->buffer[n] = 0;
  list->length = n;
  MemoryManager_Free(copy);

  int s = 0, p = 0;
  if (!wrapped) {
    // The character that ended the previous line. An LF straight after a CR, or the reverse,
    // belongs to the same break and is skipped, while a repeated character makes an empty line: CR
    // LF between a and b gives two lines, LF LF gives three.
    uint16_t lastEnd = 0;
    while (s < n) {
      uint16_t *b = list->buffer;
      while (p < n && b[p] != 13 && b[p] != 10) ++p;
      if (p == s && (b[p] == 13 || b[p] == 10) && lastEnd != 0 && lastEnd != b[p] &&
          (lastEnd == 13 || lastEnd == 10)) {
        // The remembered end stays: CR LF LF is one break, not two.
        s = ++p;
        continue;
      }
      list->Add(s);
      // Must be read before the next line overwrites the character with the terminator.
      lastEnd = b[p];
      b[p] = 0;
      s = ++p;
    }
    return;
  }

  while (s < n) {
    uint16_t *b = list->buffer;
    int sum = 0;
    while (p < n && b[p] == 32) ++p;
    // Leading spaces were passed over above without being measured, yet they stay in the line
    // because s has not moved.
    while (p < n && sum < width) {
      if (b[p] == 13) break;
      sum += Advance(b[p]);
      ++p;
    }
    // The last character overshot the width, so it is given back; an exact fit is kept. With
    // advances of 10 and a width of 25, the scan stops after three characters and keeps two.
    if (sum > width) --p;
    if (p < n && b[p] == 13) {
      list->Add(s);
      b[p] = 0;
      s = ++p;
      continue;
    }
    // Nothing fits (or only leading spaces, which would never progress).
    if (p <= s) break;
    bool onlySpaces = true;
    for (int i = s; i < p; ++i)
      if (b[i] != 32) onlySpaces = false;
    if (onlySpaces && p < n) break;
    // The cut falls inside a word, so step back to the last space. For "hello world" with advances
    // of 10 and a width of 80, the scan stops at the r, q goes back to index 5, and the lines are
    // "hello" and "world".
    if (p < n && b[p] != 32) {
      int q = p;
      while (q > s && b[q] != 32) --q;
      if (q == s) {
        // A word longer than the line has no space to give up for the terminator, so one is
        // inserted at the cut. With room for three characters, "abcdef" becomes "abc def"; the 0
        // then replaces that space and no letter is lost.
        InsertSpace(list, p);
        n = list->length;
        b = list->buffer;
      } else {
        p = q;
      }
    }
    while (p > s && b[p - 1] == 32) --p;
    if (p != s) {
      list->Add(s);
      b[p] = 0;
    }
    // Steps over the terminator just written, so the next line starts at the character after it.
    s = ++p;
  }
}

// ---- Measuring ----

static int Separation(int separation) {
  static const uint16_t kM[] = {'M', 0};
  return separation < 0 ? (CurrentFont ? CurrentFont->TextHeight(kM) : 0) : separation;
}

// The unnamed argument is the line separation, which has no effect on the width.
int Text_GetWidth(const char *text, int, int width) {
  Text_ResolveCurrentFont();
  TStringList lines;
  Text_Split(text, width, &lines);
  int widest = 0;
  for (int i = 0; i < lines.Count(); ++i) {
    int w = CurrentFont ? CurrentFont->TextWidth(lines.Get(i)) : 0;
    if (w > widest) widest = w;
  }
  return widest;
}

int Text_GetHeight(const char *text, int separation, int width) {
  static const uint16_t kM[] = {'M', 0};
  Text_ResolveCurrentFont();
  TStringList lines;
  Text_Split(text, width, &lines);
  separation = Separation(separation);
  int count = lines.Count();
  if (count == 0 || CurrentFont == nullptr) return 0;
  // The separation counts only between lines: three lines with an M height of 20 and a separation
  // of 24 give 20 + 2 * 24 = 68.
  return CurrentFont->TextHeight(kM) + (count - 1) * separation;
}

// ---- Drawing ----

namespace {

// Four corner colours and an alpha for the colour forms; null: the draw colour.
struct LineColours {
  uint32_t c[4];
  float alpha;
};

// Opens the "Text" timing marker for the plain forms.
class TextTiming {
public:
  explicit TextTiming(bool on) : m_on(on) {
    if (m_on) DebugTiming_Push(0xFFFF00u, "Text");
  }
  ~TextTiming() {
    if (m_on) DebugTiming_Pop();
  }

private:
  bool m_on;
};

// The font is resolved before the split because wrapping measures with it. A null colours takes
// the draw colour and alpha, and also turns on the timing marker.
void DrawLines(float x, float y, const char *text, int separation, int width, const LineColours *colours) {
  TextTiming timing(colours == nullptr);
  Text_ResolveCurrentFont();
  if (CurrentFont == nullptr) return;
  TStringList lines;
  Text_Split(text, width, &lines);
  separation = Separation(separation);
  int count = lines.Count();
  // The block height is count * separation, halved in whole pixels for centring: 3 lines at 15
  // make 45, so y moves up by 22.
  if (TextVAlign == 1)
    y -= static_cast<float>((count * separation) / 2);
  else if (TextVAlign == 2)
    y -= static_cast<float>(count * separation);
  for (int i = 0; i < count; ++i) {
    const uint16_t *line = lines.Get(i);
    // An empty line draws nothing but still moves y down below.
    if (line[0] != 0) {
      int w = CurrentFont->TextWidth(line);
      int offset = TextHAlign == 1 ? -(w / 2) : TextHAlign == 2 ? -w : 0;
      const float at = x + static_cast<float>(offset);
      if (colours)
        CurrentFont->DrawColour(at, y, line, colours->c[0], colours->c[1], colours->c[2], colours->c[3],
                                colours->alpha);
      else
        CurrentFont->Draw(at, y, line, Draw_GetColour(), Draw_GetAlpha());
    }
    y += static_cast<float>(separation);
  }
}

void DrawLinesTransformed(float x, float y, const char *text, int separation, int width, float xs, float ys,
                          float angle, const LineColours *colours) {
  TextTiming timing(colours == nullptr);
  Text_ResolveCurrentFont();
  if (CurrentFont == nullptr) return;
  TStringList lines;
  Text_Split(text, width, &lines);
  separation = Separation(separation);
  int count = lines.Count();
  float sa = sinf(angle * 3.1415927f / 180.0f), ca = cosf(angle * 3.1415927f / 180.0f);
  // The step from one line to the next, turned by angle in degrees and scaled by ys. At 0 it is
  // straight down; at 90 it is ys * separation along x.
  float dx = sa * ys * static_cast<float>(separation), dy = ca * ys * static_cast<float>(separation);
  float L = static_cast<float>(count);
  // The whole block moves back along the line step, so vertical alignment turns with the text.
  if (TextVAlign == 1) {
    x -= L * dx / 2;
    y -= L * dy / 2;
  } else if (TextVAlign == 2) {
    x -= L * dx;
    y -= L * dy;
  }
  for (int i = 0; i < count; ++i) {
    const uint16_t *line = lines.Get(i);
    if (line[0] != 0) {
      float w = static_cast<float>(CurrentFont->TextWidth(line));
      float offset = TextHAlign == 1 ? -(xs * w) / 2 : TextHAlign == 2 ? -(xs * w) : 0.0f;
      // The offset runs along the baseline direction (ca, -sa), at right angles to the line step
      // (sa, ca), so alignment holds at any angle.
      const float px = x + ca * offset, py = y - sa * offset;
      if (colours)
        CurrentFont->DrawColourTransformed(px, py, line, xs, ys, angle, colours->c[0], colours->c[1], colours->c[2],
                                           colours->c[3], colours->alpha);
      else
        CurrentFont->DrawTransformed(px, py, line, xs, ys, angle, Draw_GetColour(), Draw_GetAlpha());
    }
    x += dx;
    y += dy;
  }
}

} // namespace

void Text_DrawExt(float x, float y, const char *text, int separation, int width) {
  DrawLines(x, y, text, separation, width, nullptr);
}

void Text_DrawExtTransformed(float x, float y, const char *text, int separation, int width, float xs, float ys,
                             float angle) {
  DrawLinesTransformed(x, y, text, separation, width, xs, ys, angle, nullptr);
}

void Text_DrawExtColour(float x, float y, const char *text, int separation, int width, uint32_t c1, uint32_t c2,
                        uint32_t c3, uint32_t c4, float alpha) {
  const LineColours colours{{c1, c2, c3, c4}, alpha};
  DrawLines(x, y, text, separation, width, &colours);
}

void Text_DrawExtTransformedColour(float x, float y, const char *text, int separation, int width, float xs, float ys,
                                   float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
  const LineColours colours{{c1, c2, c3, c4}, alpha};
  DrawLinesTransformed(x, y, text, separation, width, xs, ys, angle, &colours);
}
