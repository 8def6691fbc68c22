#include "Files/Function/Function_String.h"

#include "Files/Base/Common.h"
#include "Files/Code/Code.h"
#include "Platform/MemoryManager.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>

namespace {

const char *const kModule = "Files/Function/Function_String";

char *NewBlock(size_t size) {
  return static_cast<char *>(MemoryManager_Alloc(size, kModule, __LINE__, MEMORY_ZERO_FILL));
}

// A copy of length bytes and the terminator. Every byte of the block is
// written, so it is not cleared first.
char *CopyToBlock(const char *text, size_t length) {
  char *block = static_cast<char *>(MemoryManager_Alloc(length + 1, kModule, __LINE__, 0));
  std::memcpy(block, text, length);
  block[length] = 0;
  return block;
}

void SetText(ScriptValue &result, const char *text, size_t length) {
  SetStringOwned(result, CopyToBlock(text, length));
}
void SetText(ScriptValue &result, const std::string &text) { SetText(result, text.data(), text.size()); }
void SetText(ScriptValue &result, const char *text) { SetText(result, text, std::strlen(text)); }

// The byte offset of code point n (or of the end when the string is shorter);
// *reached, when asked for, the code points walked over (n, or the length
// of a shorter string).
const char *SkipCodePoints(const char *text, int64_t n, int64_t *reached = nullptr) {
  const char *cursor = text;
  int64_t left = n > 0 ? n : 0;
  while (left > 0 && *cursor != 0) {
    Utf8Decode(&cursor);
    --left;
  }
  if (reached != nullptr) *reached = (n > 0 ? n : 0) - left;
  return cursor;
}

// What the position built-ins know of the last long strings they were given
// or made: the last position they found in each and, once they have walked
// it whole or made it, its lengths, so that a loop over a string by position
// (string_char_at(t, i) for i up to string_length(t)) walks it once instead
// of once per character, and a string cut from another (t =
// string_delete(t, 1, p)) is not measured again. Two cache entries, so that
// a result cached does not push out the string it was made from. The memory manager
// watches each string's block: the facts hold until the block is freed, grown
// or rewritten in place, and an address used again for another string is
// therefore never mistaken for the old one. Strings outside the manager's
// blocks, and short ones, are walked afresh every time.
struct TextFacts {
  const char *text;
  int64_t bytes;  // strlen, or -1 while not known
  int64_t length; // Utf8Length, or -1 while not known (known only with bytes)
  int64_t index;  // a code point (at most the length) ...
  const char *at; // ... and where it starts
};
TextFacts g_TextFacts[MEMORY_WATCH_TEXT_SLOTS];
int g_TextFactsOldest; // the slot a new string takes
constexpr int64_t kKeptTextBytes = 256;
static_assert(MEMORY_WATCH_TEXT_SLOTS == 2, "the slots are taken in turn");

bool WorthFacts(const char *text) {
  return MemoryManager_IsAllocated(text) && MemoryManager_GetSize(text) >= kKeptTextBytes;
}

// Fresh facts of `text` in the slot used longest ago.
TextFacts *NewFacts(const char *text) {
  const int slot = g_TextFactsOldest;
  g_TextFactsOldest = 1 - slot;
  g_TextFacts[slot] = TextFacts{text, -1, -1, 0, text};
  MemoryManager_Watch(slot, text);
  return &g_TextFacts[slot];
}

// The cached facts of `text`, fresh ones when the string is worth keeping facts
// of; null when it is not.
TextFacts *FactsOf(const char *text) {
  for (int slot = 0; slot < MEMORY_WATCH_TEXT_SLOTS; ++slot) {
    if (text == g_TextFacts[slot].text && MemoryManager_IsWatched(slot, text)) {
      g_TextFactsOldest = 1 - slot;
      return &g_TextFacts[slot];
    }
  }
  return WorthFacts(text) ? NewFacts(text) : nullptr;
}

// A string just made, whose byte length (and code-point length, when not -1)
// its maker knows.
void KeepFacts(const char *text, int64_t bytes, int64_t length) {
  if (!WorthFacts(text)) return;
  TextFacts *facts = NewFacts(text);
  facts->bytes = bytes;
  facts->length = length;
}

// strlen(text).
int64_t TextBytes(const char *text) {
  TextFacts *facts = FactsOf(text);
  if (facts == nullptr) return static_cast<int64_t>(std::strlen(text));
  if (facts->bytes < 0) facts->bytes = static_cast<int64_t>(std::strlen(text));
  return facts->bytes;
}

// Utf8Length(text).
int64_t TextLength(const char *text) {
  TextFacts *facts = FactsOf(text);
  if (facts == nullptr) return Utf8Length(text);
  if (facts->length < 0) {
    facts->length = Utf8Length(text);
    if (facts->bytes < 0) facts->bytes = static_cast<int64_t>(std::strlen(text));
  }
  return facts->length;
}

// SkipCodePoints(text, n, reached), from the last position found where that
// is on the way.
const char *TextAt(const char *text, int64_t n, int64_t *reached = nullptr) {
  TextFacts *facts = FactsOf(text);
  if (facts == nullptr) return SkipCodePoints(text, n, reached);
  if (n < 0) n = 0;
  if (facts->length >= 0 && n >= facts->length) {
    if (reached != nullptr) *reached = facts->length;
    return text + facts->bytes;
  }
  // As many code points as bytes: every one is a single byte.
  if (facts->length >= 0 && facts->length == facts->bytes) {
    if (reached != nullptr) *reached = n;
    return text + n;
  }
  if (n < facts->index) {
    facts->index = 0;
    facts->at = text;
  }
  int64_t walked = 0;
  facts->at = SkipCodePoints(facts->at, n - facts->index, &walked);
  facts->index += walked;
  if (facts->index < n) { // the string ended on the way: now its lengths are known
    facts->length = facts->index;
    facts->bytes = facts->at - text;
  }
  if (reached != nullptr) *reached = facts->index;
  return facts->at;
}

// Whether the string is known to hold single bytes only (each re-encodes as
// it is).
bool KnownSingleBytes(const char *text) {
  const TextFacts *facts = FactsOf(text);
  return facts != nullptr && facts->length >= 0 && facts->length == facts->bytes;
}

// Appends up to n code points of `text`, re-encoded.
void AppendCodePoints(std::string &out, const char *text, int n) {
  const char *cursor = text;
  char bytes[4];
  while (n > 0 && *cursor != 0) {
    char *w = bytes;
    Utf8Encode(&w, Utf8Decode(&cursor));
    out.append(bytes, static_cast<size_t>(w - bytes));
    --n;
  }
}

bool IsStringWithText(const ScriptValue &v) { return KindWordOf(v) == KIND_STRING && v.str != nullptr; }
bool IsRealWord(const ScriptValue &v) { return KindWordOf(v) == KIND_REAL; }

#define BUILTIN(name)                                                                                  \
  void name([[maybe_unused]] ScriptValue &result, CInstance *, CInstance *, [[maybe_unused]] int argc, \
            [[maybe_unused]] ScriptValue *args)
#define TEXT(n) ArgAsTextOrEmpty(args, argc, n)
#define ROUNDED(n) RealRoundToInt(n < argc ? args[n].real : 0.0)

// ------------------------------------------------------------------ conversions

BUILTIN(F_Real) {
  if (argc < 1) return;
  SetReal(result, ValueToReal(args[0]));
}
BUILTIN(F_String) {
  if (argc < 1) return;
  char *text = ValueToNewString(args[0]);
  if (text != nullptr) SetStringOwned(result, text);
}
// The fast path (see BuiltinRecord::quick): a real's string.
static bool QuickString(ScriptValue &result, int argc, ScriptValue *args) {
  if (argc < 1 || !IsRealWord(args[0])) return false;
  F_String(result, nullptr, nullptr, argc, args);
  return true;
}
BUILTIN(F_Int64) {
  if (argc < 1) return;
  SetInt64(result, ValueToInt64(args[0]));
}
BUILTIN(F_Ptr) {
  if (argc < 1) return;
  uint32_t word = static_cast<uint32_t>(ValueToInt32(args[0]));
  SetPtr(result, reinterpret_cast<void *>(static_cast<uintptr_t>(word)));
}
BUILTIN(F_StringFormat) {
  if (argc >= 1 && KindWordOf(args[0]) == KIND_STRING) {
    SetText(result, TEXT(0));
    return;
  }
  if (argc < 3) {
    SetText(result, "");
    return;
  }
  double x = ArgAsReal(args, 0);
  int64_t total = ArgAsInt32(args, 1);
  int64_t decimals = ArgAsInt32(args, 2);
  // The field is total + decimals wide; held to a sane size so the string can
  // always be made (the C library refuses widths beyond int anyway).
  int64_t width = total + decimals;
  if (width > 4096) width = 4096;
  if (width < -4096) width = -4096;
  if (decimals > 4096) decimals = 4096;
  char format[64];
  std::snprintf(format, sizeof format, "%%%d.%df", static_cast<int>(width), static_cast<int>(decimals));
  int need = std::snprintf(nullptr, 0, format, x);
  if (need < 0) {
    SetText(result, "");
    return;
  }
  char *block = NewBlock(static_cast<size_t>(need) + 1);
  std::snprintf(block, static_cast<size_t>(need) + 1, format, x);
  SetStringOwned(result, block);
}
BUILTIN(F_Chr) {
  int32_t cp = RealToInt(argc >= 1 ? args[0].real : 0.0);
  char bytes[4] = {0, 0, 0, 0};
  if (cp > 2047) {
    // Three bytes from the low 16 bits, overlong forms included.
    uint32_t c = static_cast<uint32_t>(cp) & 0xFFFFu;
    bytes[0] = static_cast<char>(0xE0 | ((c >> 12) & 0x0F));
    bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (cp >= 128) {
    bytes[0] = static_cast<char>(0xC0 | ((cp >> 6) & 0x1F));
    bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    bytes[0] = static_cast<char>(cp & 0x7F);
  }
  SetText(result, bytes);
}
BUILTIN(F_AnsiChar) {
  char bytes[2] = {static_cast<char>(ROUNDED(0) & 0xFF), 0};
  SetText(result, bytes);
}
BUILTIN(F_Ord) {
  if (argc < 1 || KindWordOf(args[0]) != KIND_STRING) return;
  const char *cursor = TEXT(0);
  SetReal(result, *cursor == 0 ? 0 : Utf8Decode(&cursor));
}

// ------------------------------------------------------------------ strings

BUILTIN(F_StringLength) { SetReal(result, static_cast<double>(TextLength(TEXT(0)))); }
BUILTIN(F_StringByteLength) { SetReal(result, static_cast<double>(TextBytes(TEXT(0)))); }
BUILTIN(F_StringPos) { SetReal(result, Utf8Find(TEXT(0), TEXT(1)) + 1); }

BUILTIN(F_StringCopy) {
  if (argc != 3 || KindWordOf(args[0]) != KIND_STRING || !IsRealWord(args[1]) || !IsRealWord(args[2])) {
    SetText(result, "");
    return;
  }
  const char *text = TEXT(0);
  int32_t index = ROUNDED(1), count = ROUNDED(2);
  int64_t start = (index < 1 ? 1 : index) - 1;
  int64_t n = count < 0 ? 0 : count;
  // Only a start beyond the length matters, so the string is walked to the
  // start, not to its end: n code points from there stop at the end anyway.
  int64_t reached = 0;
  const char *from = TextAt(text, start, &reached);
  if (reached < start) {
    // The whole string goes into the message, so it is built without a fixed buffer.
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%d, %d", index, count);
    std::string message = std::string("string_copy(") + text + ", " + numbers + "): Index is out of bounds";
    ShowRuntimeError(message.c_str(), false);
    SetText(result, "");
    return;
  }
  std::string out;
  AppendCodePoints(out, from, static_cast<int>(n));
  SetText(result, out);
}

// The 0-based position of string_char_at and string_ord_at, or -1.
int CharIndexArguments(int argc, ScriptValue *args) {
  if (argc != 2 || !IsStringWithText(args[0]) || !IsRealWord(args[1])) return -1;
  int32_t p = ROUNDED(1);
  return p < 1 ? 0 : p - 1;
}

BUILTIN(F_StringCharAt) {
  int p = CharIndexArguments(argc, args);
  char bytes[4];
  char *w = bytes;
  if (p >= 0) {
    const char *cursor = TextAt(args[0].str, p);
    if (*cursor != 0) Utf8Encode(&w, Utf8Decode(&cursor));
  }
  SetText(result, bytes, static_cast<size_t>(w - bytes));
}
BUILTIN(F_StringOrdAt) {
  int p = CharIndexArguments(argc, args);
  double value = -1;
  if (p >= 0) {
    const char *cursor = TextAt(args[0].str, p);
    if (*cursor != 0) value = Utf8Decode(&cursor);
  }
  SetReal(result, value);
}
BUILTIN(F_StringByteAt) {
  if (argc != 2 || !IsStringWithText(args[0]) || !IsRealWord(args[1])) return;
  const char *text = args[0].str;
  const int64_t bytes = TextBytes(text);
  if (bytes == 0) return;
  int64_t p = static_cast<int64_t>(ROUNDED(1)) - 1;
  if (p < 0) p = 0;
  if (p >= bytes) p = bytes - 1;
  SetReal(result, static_cast<int8_t>(text[p]));
}
BUILTIN(F_StringSetByteAt) {
  if (argc < 1 || !IsStringWithText(args[0])) {
    SetText(result, "");
    return;
  }
  const char *text = args[0].str;
  const size_t bytes = static_cast<size_t>(TextBytes(text));
  char *copy = NewBlock(bytes + 1);
  std::memcpy(copy, text, bytes);
  if (argc == 3 && IsRealWord(args[1]) && IsRealWord(args[2])) {
    int64_t p = static_cast<int64_t>(ROUNDED(1)) - 1;
    if (p < 0 || p >= static_cast<int64_t>(bytes))
      ShowRuntimeError("string_set_byte_at : index beyond end of string", false);
    else
      copy[p] = static_cast<char>(RealToInt(args[2].real) & 0xFF);
  }
  SetStringOwned(result, copy);
}
BUILTIN(F_StringDelete) {
  // The copy is made without the code points removed: the bytes before the
  // first and those from the one after the last, as Utf8Delete leaves them.
  // An index at or past the length is found by walking to it. The copy's
  // lengths follow from the string's: both parts decode as they did in it.
  const char *text = TEXT(0);
  const size_t bytes = static_cast<size_t>(TextBytes(text));
  char *copy = static_cast<char *>(MemoryManager_Alloc(bytes + 1, kModule, __LINE__, 0));
  int64_t idx = static_cast<int64_t>(ROUNDED(1)) - 1;
  int32_t count = ROUNDED(2);
  size_t from = bytes, to = bytes;
  int64_t removed = 0;
  if (idx >= 0 && count > 0) {
    const char *first = TextAt(text, idx);
    if (*first != 0) {
      from = static_cast<size_t>(first - text);
      int64_t reached = 0;
      to = static_cast<size_t>(TextAt(text, idx + count, &reached) - text);
      removed = reached - idx;
    }
  }
  std::memcpy(copy, text, from);
  std::memcpy(copy + from, text + to, bytes - to);
  const size_t kept = from + bytes - to;
  copy[kept] = 0; // the rest of the block is never read
  const TextFacts *facts = FactsOf(text);
  const int64_t length = facts != nullptr && facts->length >= 0 ? facts->length - removed : -1;
  KeepFacts(copy, static_cast<int64_t>(kept), length);
  SetStringOwned(result, copy);
}
BUILTIN(F_StringInsert) {
  // A position past the end is the end: the walk to it stops there.
  const char *sub = TEXT(0), *text = TEXT(1);
  int64_t p = static_cast<int64_t>(ROUNDED(2)) - 1;
  if (p < 0) p = 0;
  size_t size = static_cast<size_t>(TextBytes(text)) + std::strlen(sub);
  if (!CheckTextLength(static_cast<int64_t>(size), "string_insert")) return;
  std::string out;
  out.reserve(size);
  int64_t reached = 0;
  const char *rest = TextAt(text, p, &reached);
  if (KnownSingleBytes(text))
    out.append(text, static_cast<size_t>(rest - text));
  else
    AppendCodePoints(out, text, static_cast<int>(reached));
  out += sub;
  out += rest;
  SetText(result, out);
}

void MapCase(ScriptValue &result, int argc, ScriptValue *args, bool upper) {
  if (argc < 1 || KindWordOf(args[0]) != KIND_STRING) {
    SetText(result, "");
    return;
  }
  const char *text = TEXT(0);
  std::setlocale(LC_ALL, "");
  auto map = [upper](uint16_t c) -> uint16_t {
    wint_t w = static_cast<wint_t>(c);
    if (upper) return std::iswlower(w) ? static_cast<uint16_t>(std::towupper(w)) : c;
    return std::iswupper(w) ? static_cast<uint16_t>(std::towlower(w)) : c;
  };
  size_t size = 1;
  for (const char *cursor = text; *cursor != 0;)
    size += static_cast<size_t>(Utf8EncodedLength(map(Utf8Decode(&cursor))));
  char *block = NewBlock(size);
  char *w = block;
  for (const char *cursor = text; *cursor != 0;) Utf8Encode(&w, map(Utf8Decode(&cursor)));
  *w = 0;
  std::setlocale(LC_ALL, "C");
  SetStringOwned(result, block);
}

BUILTIN(F_StringLower) { MapCase(result, argc, args, false); }
BUILTIN(F_StringUpper) { MapCase(result, argc, args, true); }

BUILTIN(F_StringRepeat) {
  const char *text = TEXT(0);
  int32_t count = ROUNDED(1);
  size_t length = std::strlen(text);
  if (length == 0 || count < 1) {
    SetText(result, "");
    return;
  }
  if (!CheckTextLength(static_cast<int64_t>(length) * count, "string_repeat")) return;
  size_t total = length * static_cast<size_t>(count);
  char *block = NewBlock(total + 1);
  for (int32_t i = 0; i < count; ++i) std::memcpy(block + length * static_cast<size_t>(i), text, length);
  KeepFacts(block, static_cast<int64_t>(total), -1);
  SetStringOwned(result, block);
}

enum Filter { FILTER_LETTERS = 1, FILTER_DIGITS = 2 };

void FilterText(ScriptValue &result, const char *text, int filter) {
  std::string out;
  for (const char *cursor = text; *cursor != 0;) {
    uint16_t c = Utf8Decode(&cursor);
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    bool digit = c >= '0' && c <= '9';
    if (((filter & FILTER_LETTERS) && letter) || ((filter & FILTER_DIGITS) && digit)) out += static_cast<char>(c);
  }
  SetText(result, out);
}

BUILTIN(F_StringLetters) { FilterText(result, TEXT(0), FILTER_LETTERS); }
BUILTIN(F_StringDigits) {
  if (argc != 1 || KindWordOf(args[0]) != KIND_STRING) {
    SetText(result, "");
    return;
  }
  FilterText(result, TEXT(0), FILTER_DIGITS);
}
BUILTIN(F_StringLettersDigits) { FilterText(result, TEXT(0), FILTER_LETTERS | FILTER_DIGITS); }

BUILTIN(F_StringReplace) {
  SetText(result, "");
  StringReplaceEngine(result, TEXT(0), TEXT(1), TEXT(2), false);
}
BUILTIN(F_StringReplaceAll) {
  SetText(result, "");
  StringReplaceEngine(result, TEXT(0), TEXT(1), TEXT(2), true);
}
BUILTIN(F_StringCount) {
  const char *sub = TEXT(0), *text = TEXT(1);
  if (*sub == 0 || *text == 0) return;
  int count = 0;
  for (const char *from = text; *from != 0;) {
    const char *found = std::strstr(from, sub);
    if (found == nullptr) break;
    ++count;
    from = found + 1;
  }
  SetReal(result, count);
}

} // namespace

// ------------------------------------------------------------------ codec

int Utf8NCompare(const char *a, const char *b, int n) {
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  while (*a != 0 && *b != 0 && n > 0) {
    const char *pa = a, *pb = b;
    uint16_t ca = Utf8Decode(&pa), cb = Utf8Decode(&pb);
    if (ca != cb) break;
    a = pa;
    b = pb;
    --n;
  }
  if (n <= 0) return 0;
  uint16_t ca = *a != 0 ? Utf8Decode(&a) : 0;
  uint16_t cb = *b != 0 ? Utf8Decode(&b) : 0;
  return static_cast<int>(ca) - static_cast<int>(cb);
}

int Utf8Find(const char *needle, const char *text) {
  if (needle == nullptr || text == nullptr || *needle == 0 || *text == 0) return -1;
  int n = Utf8Length(needle);
  const char *afterFirst = needle;
  const uint16_t first = Utf8Decode(&afterFirst);
  int position = 0;
  for (const char *cursor = text; *cursor != 0; ++position) {
    // Only where the first code points agree can the rest.
    const char *at = cursor;
    if (Utf8Decode(&cursor) == first && Utf8NCompare(at, needle, n) == 0) return position;
  }
  return -1;
}

void Utf8Substring(char **out, const char *text, int start, int count) {
  if (*out != nullptr) MemoryManager_Free(*out);
  if (text == nullptr) text = "";
  int length = Utf8Length(text);
  int n = start > length ? 0 : (length - start < count ? length - start : count);
  if (n < 0) n = 0;
  char *block = NewBlock(std::strlen(text) + 1);
  const char *cursor = start < length ? SkipCodePoints(text, start) : "";
  char *w = block;
  for (int i = 0; i < n && *cursor != 0; ++i) Utf8Encode(&w, Utf8Decode(&cursor));
  *w = 0;
  *out = block;
}

void Utf8Delete(char *text, int index, int count) {
  if (text == nullptr || count <= 0) return;
  MemoryManager_Changed(text);
  char *from = const_cast<char *>(SkipCodePoints(text, index));
  const char *to = SkipCodePoints(from, count);
  std::memmove(from, to, std::strlen(to) + 1);
}

char *ValueToNewString(const ScriptValue &value) {
  // A number (string(i) in a loop, mostly) is formed in place, without the
  // growing buffer an array's string needs.
  int64_t whole = 0;
  if (KindWordOf(value) == KIND_REAL && RealIsWhole(value.real, &whole)) {
    // At most 21 bytes with the terminator: copied in overlapping words
    // rather than by a call.
    char digits[WHOLE_TEXT_ROOM];
    const size_t size = WholeToText(whole, digits) + 1;
    char *block = static_cast<char *>(MemoryManager_Alloc(size, kModule, __LINE__, 0));
    if (size >= 8) {
      std::memcpy(block, digits, 8);
      if (size > 16) std::memcpy(block + 8, digits + 8, 8);
      std::memcpy(block + size - 8, digits + size - 8, 8);
    } else if (size >= 4) {
      std::memcpy(block, digits, 4);
      std::memcpy(block + size - 4, digits + size - 4, 4);
    } else {
      for (size_t i = 0; i < size; ++i) block[i] = digits[i];
    }
    return block;
  }
  const int kind = KindOf(value);
  if (kind != KIND_STRING && kind != KIND_ARRAY) {
    char scratch[SCALAR_TEXT_ROOM];
    return CopyToBlock(scratch, ScalarToText(value, scratch));
  }
  TextBuffer buffer{};
  ValueToText(buffer, value);
  if (buffer.tooLong) {
    FreeTextBuffer(buffer);
    CheckTextLength(MAX_TEXT_LENGTH + 1, "string");
    return nullptr;
  }
  const char *text = TextBufferText(buffer);
  char *block = CopyToBlock(text, std::strlen(text));
  FreeTextBuffer(buffer);
  return block;
}

void StringReplaceEngine(ScriptValue &result, const char *text, const char *sub, const char *replacement, bool all) {
  if (text == nullptr) {
    SetText(result, "");
    return;
  }
  std::string out;
  bool appended = false;
  int subLength = Utf8Length(sub);
  const char *rest = text;
  while (*rest != 0) {
    int pos = Utf8Find(sub, rest);
    if (pos < 0) {
      out += rest;
      appended = true;
      break;
    }
    AppendCodePoints(out, rest, pos);
    if (replacement != nullptr) {
      const int64_t length = static_cast<int64_t>(out.size()) + static_cast<int64_t>(std::strlen(replacement));
      if (!CheckTextLength(length, all ? "string_replace_all" : "string_replace")) return;
      out += replacement;
    }
    appended = true;
    rest = SkipCodePoints(rest, pos + subLength);
    if (!all) {
      out += rest;
      break;
    }
  }
  if (!appended) out = text;
  SetText(result, out);
}

// The names that only read their strings while they run.
const char *const kStringReaders[] = {"string_length",  "string_byte_length", "string_pos",     "string_copy",
                                      "string_char_at", "string_ord_at",      "string_byte_at", "string_delete",
                                      "string_insert",  "string_count"};

// The value family's string names in their fixed order.
const BuiltinRegistration kStringFamily[] = {
    {"real", F_Real, 1},
    {"string", F_String, 1},
    {"int64", F_Int64, 1},
    {"ptr", F_Ptr, 1},
    {"string_format", F_StringFormat, 3},
    {"chr", F_Chr, 1},
    {"ansi_char", F_AnsiChar, 1},
    {"ord", F_Ord, 1},
    {"string_length", F_StringLength, 1},
    {"string_pos", F_StringPos, 2},
    {"string_copy", F_StringCopy, 3},
    {"string_char_at", F_StringCharAt, 2},
    {"string_ord_at", F_StringOrdAt, 2},
    {"string_byte_length", F_StringByteLength, 1},
    {"string_byte_at", F_StringByteAt, 2},
    {"string_set_byte_at", F_StringSetByteAt, 3},
    {"string_delete", F_StringDelete, 3},
    {"string_insert", F_StringInsert, 3},
    {"string_lower", F_StringLower, 1},
    {"string_upper", F_StringUpper, 1},
    {"string_repeat", F_StringRepeat, 2},
    {"string_letters", F_StringLetters, 1},
    {"string_digits", F_StringDigits, 1},
    {"string_lettersdigits", F_StringLettersDigits, 1},
    {"string_replace", F_StringReplace, 3},
    {"string_replace_all", F_StringReplaceAll, 3},
    {"string_count", F_StringCount, 2},
};

void RegisterStringFunctions() {
  RegisterBuiltins(kStringFamily);
  SetBuiltinQuick("string", QuickString);
  for (const char *name : kStringReaders) MarkBuiltinTextReader(name);
}
