/*
 * Joins, trims, converts and searches NUL-terminated strings, and turns doubles into integers with
 * a defined result for NaN and out-of-range input. The functions share no changing state; those
 * that make new blocks take them from the memory manager and leave them to the caller. The number
 * conversions test the range before the cast, because C++ leaves an out-of-range cast undefined.
 * The single-precision forms narrow first and then call the double ones.
 */
#include "Files/Base/Common.h"

#include "Platform/Console.h"
#include "Files/Base/Timing.h"
#include "Platform/MemoryManager.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

namespace {
const char *const kCommonModule = "Files/Base/Common";
const char *const kVclModule = "Files/Base/VCL";
} // namespace

char *ConcatUpTo10(char *destination, const char *t1, const char *t2, const char *t3, const char *t4, const char *t5,
                   const char *t6, const char *t7, const char *t8, const char *t9, const char *t10) {
  const char *texts[10] = {t1, t2, t3, t4, t5, t6, t7, t8, t9, t10};
  // Joined aside first: a piece may be the destination, or lie inside it.
  std::string joined;
  bool any = false;
  for (const char *t : texts) {
    if (t == nullptr || t[0] == '\0') continue;
    joined += t;
    any = true;
  }
  // With every piece null or empty the result is null and the destination block is left as it was.
  if (!any) return nullptr;
  char *block = static_cast<char *>(
      MemoryManager_Realloc(destination, joined.size() + 1, kCommonModule, __LINE__, 0));
  std::memcpy(block, joined.c_str(), joined.size() + 1);
  return block;
}

char *IntToRadixString(int32_t value, char *destination, int radix) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  if (radix < 2 || radix > 36) {
    destination[0] = '\0';
    return destination;
  }
  char reversed[34];
  int n = 0;
  // Digits are taken from the signed value and made positive one by one, because negating
  // INT32_MIN would overflow. For -255 in radix 16 both remainders are -15, giving "-ff".
  bool negative = value < 0;
  do {
    int digit = value % radix;
    reversed[n++] = kDigits[digit < 0 ? -digit : digit];
    value /= radix;
  } while (value != 0);
  int k = 0;
  if (negative) destination[k++] = '-';
  while (n > 0) destination[k++] = reversed[--n];
  destination[k] = '\0';
  return destination;
}

void AssignTrimmed(char **destination, const char *text) {
  if (text == nullptr) {
    if (*destination != nullptr) MemoryManager_Free(*destination);
    *destination = nullptr;
    return;
  }
  // Bytes compare as signed, so 0x80..0xFF trim too.
  auto blank = [](char c) { return static_cast<signed char>(c) < '!'; };
  const char *start = text;
  const char *end = text + std::strlen(text);
  while (start < end && blank(*start)) ++start;
  while (end > start && blank(end[-1])) --end;
  size_t length = static_cast<size_t>(end - start);
  char *block = *destination;
  // The block is reused when it is large enough. Since text may point into the current string, the
  // other path copies before it frees the old block, and the reuse path moves with memmove.
  if (block == nullptr || static_cast<size_t>(MemoryManager_GetSize(block)) < length + 1) {
    char *fresh = static_cast<char *>(MemoryManager_Alloc(length + 1, kVclModule, __LINE__, MEMORY_ZERO_FILL));
    std::memcpy(fresh, start, length);
    fresh[length] = '\0';
    if (block != nullptr) MemoryManager_Free(block);
    *destination = fresh;
    return;
  }
  MemoryManager_Changed(block);
  std::memmove(block, start, length);
  block[length] = '\0';
}

// '#' and '\' never occur inside a multi-byte UTF-8 sequence, so the bytes
// are rewritten as they stand and every character, valid or not, survives.
int ConvertHashNewlines(char *text) {
  if (text == nullptr) return 0;
  int codePoints = 0;
  char *out = text;
  for (const char *in = text; *in != '\0'; ++in) {
    char c = *in;
    if (c == '#') {
      // The backslash is already written and counted, so it is overwritten and the count stays:
      // a\#b gives a#b and 3.
      if (out > text && out[-1] == '\\') {
        out[-1] = '#';
        continue;
      }
      c = '\r';
    }
    *out++ = c;
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++codePoints;
  }
  *out = '\0';
  return codePoints;
}

bool PlatformIsBigEndian() { return false; }

void StringToFont(const char * /*description*/, void * /*font*/) {
  ShowMessage("StringToFont() not implemented yet");
}

int32_t RealToInt(double value) {
  // Truncation brings anything above -2147483649 into range, so -2147483648.9 passes the test and
  // is cast to -2147483648.
  if (std::isnan(value) || value >= 2147483648.0 || value <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int64_t RealToInt64(double value) {
  if (std::isnan(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(value);
}

int32_t RealRoundToInt(double value) {
  double r = std::nearbyint(value);
  // The rounded value is tested, not the input: 2147483647.5 rounds to 2147483648 and is out of
  // range.
  if (std::isnan(r) || r >= 2147483648.0 || r < -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(r);
}

// Narrowing can change the answer: 0.5000000001 becomes 0.5 and rounds to 0, where RealRoundToInt
// gives 1.
int32_t RealRoundSingleToInt(double value) { return RealRoundToInt(static_cast<double>(static_cast<float>(value))); }

int32_t RealFloorToInt(double value) {
  double r = std::floor(value);
  if (std::isnan(r) || r >= 2147483648.0 || r < -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(r);
}

int32_t RealFloorSingleToInt(double value) { return RealFloorToInt(static_cast<double>(static_cast<float>(value))); }

uint32_t RealToUInt32(double value) {
  if (std::isnan(value) || value >= 4294967296.0) return 0;
  // The upper half does not fit int32_t and is cast directly; below it the detour through int32_t
  // turns -1.0 into 0xFFFFFFFF.
  if (value >= 2147483648.0) return static_cast<uint32_t>(value);
  if (value <= -2147483649.0) return 0x80000000u;
  return static_cast<uint32_t>(static_cast<int32_t>(value));
}

// Positions count bytes from 1, and 0 means not found: "lo" in "hello" gives 4. An empty pattern
// gives 1.
int StringPos(const char *pattern, const char *text) {
  if (pattern == nullptr || text == nullptr) return 0;
  const char *found = std::strstr(text, pattern);
  return found ? static_cast<int>(found - text) + 1 : 0;
}

char *LowerCaseInPlace(char *text) {
  if (text == nullptr) return nullptr;
  for (char *p = text; *p != '\0'; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return text;
}

char *UpperCaseInPlace(char *text) {
  if (text == nullptr) return nullptr;
  for (char *p = text; *p != '\0'; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return text;
}

// Each byte is sign-extended, so 0xE9 becomes 0xFFE9; NarrowString keeps the low byte and gets
// 0xE9 back. The terminator comes from the zero fill.
uint16_t *WidenString(const char *text) {
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text);
  auto *wide = static_cast<uint16_t *>(
      MemoryManager_Alloc((length + 1) * sizeof(uint16_t), kCommonModule, __LINE__, MEMORY_ZERO_FILL));
  for (size_t i = 0; i < length; ++i)
    wide[i] = static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(text[i])));
  return wide;
}

char *NarrowString(const uint16_t *text) {
  if (text == nullptr) return nullptr;
  size_t length = 0;
  while (text[length] != 0) ++length;
  char *narrow = static_cast<char *>(MemoryManager_Alloc(length + 1, kCommonModule, __LINE__, MEMORY_ZERO_FILL));
  for (size_t i = 0; i < length; ++i) narrow[i] = static_cast<char>(text[i] & 0xFF);
  return narrow;
}

void Timing_SpinWait(int64_t microseconds) {
  int64_t last = Timing_Time();
  while (microseconds > 0) {
    int64_t now = Timing_Time();
    // Subtracting each step between two readings leaves the time still to wait; a count of zero or
    // less returns at once.
    microseconds -= now - last;
    last = now;
  }
}

void Common_Shutdown() {}
