/*
 * Turns bytes into Base64 text and back, three bytes to four characters of six bits each. Both
 * directions work on the caller's buffers; only decoding is given a capacity.
 */
#include "Files/Base/Base64.h"

#include <cstdint>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value 0 to 63 of a character, or -1 for others. Padding and the closing NUL also give -1,
// which is what ends decoding.
int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

} // namespace

void Base64_Encode(const void *bytes, int count, char *out) {
  const uint8_t *in = static_cast<const uint8_t *>(bytes);
  char *o = out;
  int i = 0;
  for (; i + 2 < count; i += 3) {
    // The bytes of "Man" form 0x4D616E, which splits into 19, 22, 5, 46: "TWFu".
    uint32_t group = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
    *o++ = kAlphabet[(group >> 18) & 63];
    *o++ = kAlphabet[(group >> 12) & 63];
    *o++ = kAlphabet[(group >> 6) & 63];
    *o++ = kAlphabet[group & 63];
  }
  // One byte left gives two characters and "==", two give three and "=": "M" becomes "TQ==".
  int rest = count - i;
  if (rest > 0) {
    uint32_t group = uint32_t(in[i]) << 16;
    if (rest == 2) group |= uint32_t(in[i + 1]) << 8;
    *o++ = kAlphabet[(group >> 18) & 63];
    *o++ = kAlphabet[(group >> 12) & 63];
    *o++ = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    *o++ = '=';
  }
  *o = '\0';
}

void Base64_Decode(const char *text, int capacity, void *out, bool terminate) {
  if (text == nullptr || out == nullptr || capacity < 1) return;
  uint8_t *o = static_cast<uint8_t *>(out);
  // One byte is held back for the NUL even without terminate.
  int limit = capacity - 1;
  int written = 0;
  const char *p = text;
  for (;;) {
    int v[4];
    int n = 0;
    while (n < 4) {
      int s = Sextet(p[n]);
      if (s < 0) break;
      v[n++] = s;
    }
    uint8_t decoded[3];
    int produced = 0;
    // Two characters carry one byte and three carry two; a single one yields nothing.
    if (n >= 2) decoded[produced++] = static_cast<uint8_t>((v[0] << 2) | (v[1] >> 4));
    if (n >= 3) decoded[produced++] = static_cast<uint8_t>(((v[1] & 15) << 4) | (v[2] >> 2));
    if (n == 4) decoded[produced++] = static_cast<uint8_t>(((v[2] & 3) << 6) | v[3]);
    for (int k = 0; k < produced && written < limit; ++k) o[written++] = decoded[k];
    if (n < 4 || written >= limit) break;
    p += 4;
  }
  if (terminate && written < capacity) o[written] = 0;
}
