#include "Files/Graphics/Graphics_Text.h"

#include <cmath>
#include <cstring>

#include "Files/Base/Common.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics/Graphics_DrawState.h"
#include "Platform/MemoryManager.h"

static const char kModule[] = "Graphics_Text";
static const char kListModule[] = "TStringList";

int TextFont = -1;
CFontQF *DefaultFont = nullptr;
CFontQF *CurrentFont = nullptr;
int TextHAlign = 0;
int TextVAlign = 0;
CFontQF *(*g_TextCreateDefaultFontHook)() = nullptr;

// ---- Line list ----

void TStringList::Add(int start) {
  auto *node = static_cast<StringListNode *>(MemoryManager_Alloc(sizeof(StringListNode), kListModule, __LINE__, 0));
  node->next = nullptr;
  node->start = start;
  if (m_tail) m_tail->next = node; else m_head = node;
  m_tail = node;
  ++m_count;
}

const uint16_t *TStringList::Get(int index) const {
  if (index < 0) return nullptr;
  const StringListNode *node = m_head;
  for (int i = 0; node && i < index; ++i) node = node->next;
  return node ? buffer + node->start : nullptr;
}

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

void Text_SetFont(int index) {
  if (Font_Exists(index)) {
    TextFont = index;
  } else {
    Text_CreateDefaultFont();
    TextFont = -1;
  }
}

void Text_SetHAlign(int value) { TextHAlign = value == 2 ? 2 : value == 1 ? 1 : 0; }
void Text_SetVAlign(int value) { TextVAlign = value == 2 ? 2 : value == 1 ? 1 : 0; }

void Text_CreateDefaultFont() {
  if (DefaultFont == nullptr && g_TextCreateDefaultFontHook) DefaultFont = g_TextCreateDefaultFontHook();
}

void Text_ResolveCurrentFont() {
  if (Font_Exists(TextFont)) {
    CurrentFont = Font_Get(TextFont);
  } else {
    Text_CreateDefaultFont();
    CurrentFont = DefaultFont;
  }
}

void Text_FreeDefaultFont() {
  delete DefaultFont;
  DefaultFont = nullptr;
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

// UTF-8 to 16-bit characters (1 to 3 bytes; a longer sequence yields its low
// 16 bits). Malformed bytes are taken one at a time.
static uint16_t DecodeOne(const unsigned char **cursor) {
  const unsigned char *p = *cursor;
  unsigned c = *p;
  if ((c & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) {
    *cursor = p + 2;
    return static_cast<uint16_t>(((c & 0x1F) << 6) | (p[1] & 0x3F));
  }
  if ((c & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
    *cursor = p + 3;
    return static_cast<uint16_t>(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
  }
  if ((c & 0xF8) == 0xF0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 && (p[3] & 0xC0) == 0x80) {
    *cursor = p + 4;
    return static_cast<uint16_t>(((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F));
  }
  *cursor = p + 1;
  return static_cast<uint16_t>(c);
}

static int Advance(uint16_t c) { return CurrentFont ? CurrentFont->GetAdvance(c) : 0; }

static void InsertSpace(TStringList *list, int at) {
  auto *grown = static_cast<uint16_t *>(
      MemoryManager_Alloc(sizeof(uint16_t) * (list->length + 2), kModule, __LINE__, 0));
  std::memcpy(grown, list->buffer, sizeof(uint16_t) * at);
  grown[at] = 32;
  std::memcpy(grown + at + 1, list->buffer + at, sizeof(uint16_t) * (list->length + 1 - at));
  MemoryManager_Free(list->buffer);
  list->buffer = grown;
  ++list->length;
}

void Text_Split(const char *text, int width, TStringList *list) {
  if (text == nullptr || list == nullptr) return;
  if (width < 0) width = 10000000;
  const bool wrapped = width != 10000000;
  list->Clear();

  size_t bytes = std::strlen(text);
  char *copy = static_cast<char *>(MemoryManager_Alloc(bytes + 1, kModule, __LINE__, 0));
  std::memcpy(copy, text, bytes + 1);
  ConvertHashNewlines(copy);
  list->buffer = static_cast<uint16_t *>(MemoryManager_Alloc(sizeof(uint16_t) * (bytes + 1), kModule, __LINE__, 0));
  int n = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(copy); *p;) list->buffer[n++] = DecodeOne(&p);
  list->buffer[n] = 0;
  list->length = n;
  MemoryManager_Free(copy);

  int s = 0, p = 0;
  if (!wrapped) {
    uint16_t lastEnd = 0;
    while (s < n) {
      uint16_t *b = list->buffer;
      while (p < n && b[p] != 13 && b[p] != 10) ++p;
      if (p == s && (b[p] == 13 || b[p] == 10) && lastEnd != 0 && lastEnd != b[p] && (lastEnd == 13 || lastEnd == 10)) {
        // The remembered end stays: CR LF LF is one break, not two.
        s = ++p;
        continue;
      }
      list->Add(s);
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
    while (p < n && sum < width) {
      if (b[p] == 13) break;
      sum += Advance(b[p]);
      ++p;
    }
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
    if (p < n && b[p] != 32) {
      int q = p;
      while (q > s && b[q] != 32) --q;
      if (q == s) {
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
    s = ++p;
  }
}

// ---- Measuring ----

static int Separation(int separation) {
  static const uint16_t kM[] = {'M', 0};
  return separation < 0 ? (CurrentFont ? CurrentFont->TextHeight(kM) : 0) : separation;
}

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
  return CurrentFont->TextHeight(kM) + (count - 1) * separation;
}

// ---- Drawing ----

void Text_DrawExt(float x, float y, const char *text, int separation, int width) {
  Text_ResolveCurrentFont();
  if (CurrentFont == nullptr) return;
  TStringList lines;
  Text_Split(text, width, &lines);
  separation = Separation(separation);
  int count = lines.Count();
  if (TextVAlign == 1) y -= static_cast<float>((count * separation) / 2);
  else if (TextVAlign == 2) y -= static_cast<float>(count * separation);
  for (int i = 0; i < count; ++i) {
    const uint16_t *line = lines.Get(i);
    if (line[0] != 0) {
      int w = CurrentFont->TextWidth(line);
      int offset = TextHAlign == 1 ? -(w / 2) : TextHAlign == 2 ? -w : 0;
      CurrentFont->Draw(x + static_cast<float>(offset), y, line, Draw_GetColour(), Draw_GetAlpha());
    }
    y += static_cast<float>(separation);
  }
}

void Text_DrawExtTransformed(float x, float y, const char *text, int separation, int width, float xs, float ys,
                             float angle) {
  Text_ResolveCurrentFont();
  if (CurrentFont == nullptr) return;
  TStringList lines;
  Text_Split(text, width, &lines);
  separation = Separation(separation);
  int count = lines.Count();
  float sa = sinf(angle * 3.1415927f / 180.0f), ca = cosf(angle * 3.1415927f / 180.0f);
  float dx = sa * ys * static_cast<float>(separation), dy = ca * ys * static_cast<float>(separation);
  float L = static_cast<float>(count);
  if (TextVAlign == 1) { x -= L * dx / 2; y -= L * dy / 2; }
  else if (TextVAlign == 2) { x -= L * dx; y -= L * dy; }
  for (int i = 0; i < count; ++i) {
    const uint16_t *line = lines.Get(i);
    if (line[0] != 0) {
      float w = static_cast<float>(CurrentFont->TextWidth(line));
      float offset = TextHAlign == 1 ? -(xs * w) / 2 : TextHAlign == 2 ? -(xs * w) : 0.0f;
      CurrentFont->DrawTransformed(x + ca * offset, y - sa * offset, line, xs, ys, angle, Draw_GetColour(),
                                   Draw_GetAlpha());
    }
    x += dx;
    y += dy;
  }
}
