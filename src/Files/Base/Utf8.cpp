// The UTF-8 codec.
#include "Files/Base/Utf8.h"

#include <cstring>

uint16_t Utf8Decode(const char **cursor) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(*cursor);
  unsigned b0 = p[0];
  if ((b0 & 0x80) == 0) {
    *cursor += 1;
    return static_cast<uint16_t>(b0);
  }
  // Bit 5 alone selects the three-byte form, so a lead byte of 0xF0 is read this way too.
  if ((b0 & 0x20) != 0) {
    // The order matters: p[2] is looked at only when p[1] is not the terminator.
    if (p[1] == 0 || p[2] == 0) {
      *cursor += p[1] == 0 ? 1 : 2;
      return '?';
    }
    *cursor += 3;
    // E2 82 AC gives 0x2000 + 0x80 + 0x2C = 0x20AC.
    return static_cast<uint16_t>(((b0 & 0x0F) << 12) + ((p[1] & 0x3Fu) << 6) + (p[2] & 0x3Fu));
  }
  if (p[1] == 0) {
    *cursor += 1;
    return '?';
  }
  *cursor += 2;
  // C3 A9 gives 0xC0 + 0x29 = 0xE9.
  return static_cast<uint16_t>(((b0 & 0x1F) << 6) + (p[1] & 0x3Fu));
}

void Utf8Encode(char **cursor, uint16_t cp) {
  char *p = *cursor;
  if (cp < 0x80) {
    *p++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *p++ = static_cast<char>(0xC0 + ((cp >> 6) & 0x1F));
    *p++ = static_cast<char>(0x80 + (cp & 0x3F));
  } else {
    *p++ = static_cast<char>(0xE0 + ((cp >> 12) & 0x0F));
    *p++ = static_cast<char>(0x80 + ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 + (cp & 0x3F));
  }
  *cursor = p;
}

// The limits must match those of Utf8Encode, or a buffer sized from this would not fit what is
// written.
int Utf8EncodedLength(uint16_t cp) { return cp < 0x80 ? 1 : (cp < 0x800 ? 2 : 3); }

int64_t Utf8Length(const char *text) {
  if (text == nullptr) return 0;
  const char *const end = text + std::strlen(text);
  int64_t n = 0;
  const char *cursor = text;
  while (cursor < end) {
    // Eight single bytes at a time, none from 0x80 up (the string holds no 0
    // before its end).
    while (end - cursor >= 8) {
      uint64_t word;
      // Copied because the cursor may not be aligned for a 64-bit read.
      std::memcpy(&word, cursor, 8);
      if ((word & 0x8080808080808080ull) != 0) break;
      cursor += 8;
      n += 8;
    }
    if (cursor >= end) break;
    // Steps by the decoder's own rules, so the count agrees with a decoding loop on malformed text
    // as well.
    Utf8Decode(&cursor);
    ++n;
  }
  return n;
}
