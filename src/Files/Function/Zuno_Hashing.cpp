// base64 text and MD5 and SHA-1 digests of strings and files. Scratch space
// is taken from the heap: a string may be as long as the game likes.
#include "Files/Function/Zuno_Hashing.h"

#include "Files/Base/Checksum.h"
#include "Files/Base/Utf8.h"
#include "Files/Base/Base64.h"
#include "Files/IO/IO.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Six digest built-ins run through three templates, one each for UTF-8 text, 16-bit text and
// files, and the digest type given to the template picks MD5 or SHA-1. Each template first sets a
// null string as its answer, takes the argument through TextArgument, feeds the digest with Add
// and closes it with Answer. The two base64 built-ins start the same way but size a heap buffer
// for the text. Nothing is kept between calls.
constexpr size_t kFileChunk = 2048;

// The one string argument, or null: a wrong count, another kind, no text.
const char *TextArgument(int argc, const ScriptValue *args) {
  // The count is tested before args[0] is read, and the kind before str, so the order matters. An
  // empty string counts as no text: it gets the null string, not the digest of zero bytes.
  if (argc != 1 || KindOf(args[0]) != KIND_STRING || args[0].str == nullptr || args[0].str[0] == '\0') return nullptr;
  return args[0].str;
}

// The text as 16-bit units, low byte first: one unit per code point.
std::vector<uint8_t> UnicodeUnits(const char *text) {
  std::vector<uint8_t> units;
  // A code point takes at least one byte of UTF-8 and gives two bytes here, so twice the length is
  // enough. "Aé" is 41 C3 A9: six bytes are reserved and four filled, 41 00 E9 00.
  units.reserve(2 * std::strlen(text));
  const char *cursor = text;
  while (*cursor != '\0') {
    uint16_t code = Utf8Decode(&cursor);
    units.push_back(static_cast<uint8_t>(code & 0xFF));
    units.push_back(static_cast<uint8_t>(code >> 8));
  }
  return units;
}

// The templates need a digest that is ready once constructed and an Add that can be repeated.
// Answer finalises the context, so it is called once, after the last Add.
struct MD5Digest {
  MD5Context context;
  MD5Digest() { MD5_Init(&context); }
  void Add(const void *bytes, size_t n) { MD5_Update(&context, bytes, n); }
  void Answer(ScriptValue &result) {
    // 32 hex digits and the terminator.
    char text[33];
    MD5_Final(&context);
    MD5_DigestText(&context, text);
    SetString(result, text);
  }
};

struct SHA1Digest {
  SHA1Context context;
  SHA1Digest() { SHA1_Reset(&context); }
  void Add(const void *bytes, size_t n) { SHA1_Input(&context, bytes, n); }
  void Answer(ScriptValue &result) {
    // 40 hex digits and the terminator.
    char text[41];
    SHA1_Result(&context);
    SHA1_DigestText(&context, text);
    SetString(result, text);
  }
};

// The named file's bytes, the save area's copy first; false when neither
// store has it or it cannot be opened or read.
template <typename Digest> bool AddFile(Digest &digest, const char *name) {
  char path[LOADSAVE_PATH_CAPACITY];
  // The store is chosen once: if a save copy exists but its path does not resolve, the bundle is
  // not tried.
  bool found = SaveFileExists(name) ? ResolveSaveAreaPath(path, sizeof path, name, PathUse::Read)
                                    : BundleFileExists(name) && ResolveBundlePath(path, sizeof path, name);
  FILE *f = found ? OpenResolvedForRead(path) : nullptr;
  if (f == nullptr) return false;
  std::vector<uint8_t> chunk(kFileChunk);
  size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) digest.Add(chunk.data(), got);
  // A read that failed part way (a folder under the name) has no digest.
  bool whole = std::ferror(f) == 0;
  std::fclose(f);
  return whole;
}

template <typename Digest> void HashUtf8(ScriptValue &result, int argc, ScriptValue *args) {
  SetString(result, nullptr);
  const char *text = TextArgument(argc, args);
  if (text == nullptr) return;
  Digest digest;
  digest.Add(text, std::strlen(text));
  digest.Answer(result);
}

template <typename Digest> void HashUnicode(ScriptValue &result, int argc, ScriptValue *args) {
  SetString(result, nullptr);
  const char *text = TextArgument(argc, args);
  if (text == nullptr) return;
  std::vector<uint8_t> units = UnicodeUnits(text);
  Digest digest;
  digest.Add(units.data(), units.size());
  digest.Answer(result);
}

template <typename Digest> void HashFile(ScriptValue &result, int argc, ScriptValue *args) {
  SetString(result, nullptr);
  const char *name = TextArgument(argc, args);
  if (name == nullptr) return;
  Digest digest;
  // After a failed read the digest may hold part of the file, so it is dropped and the null string
  // stands. An empty file succeeds and answers the digest of zero bytes.
  if (AddFile(digest, name)) digest.Answer(result);
}

} // namespace

void F_Base64Encode(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetString(result, nullptr);
  const char *text = TextArgument(argc, args);
  if (text == nullptr) return;
  size_t length = std::strlen(text);
  // Three bytes, or a last part of three, become four characters. Four bytes need 8 and a
  // terminator, and 16 / 3 + 4 gives exactly 9.
  std::vector<char> out(4 * length / 3 + 4, '\0');
  Base64_Encode(text, static_cast<int>(length), out.data());
  SetString(result, out[0] != '\0' ? out.data() : nullptr);
}

void F_Base64Decode(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetString(result, nullptr);
  const char *text = TextArgument(argc, args);
  if (text == nullptr) return;
  size_t length = std::strlen(text);
  // Four characters carry three bytes: 8 characters get 6 + 4 = 10 places, and the zero fill
  // leaves a terminator behind the decoded bytes.
  std::vector<char> out(3 * length / 4 + 4, '\0');
  Base64_Decode(text, static_cast<int>(out.size()), out.data(), true);
  SetString(result, out[0] != '\0' ? out.data() : nullptr);
}

void F_MD5StringUnicode(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  HashUnicode<MD5Digest>(result, argc, args);
}
void F_MD5StringUTF8(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  HashUtf8<MD5Digest>(result, argc, args);
}
void F_MD5File(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  HashFile<MD5Digest>(result, argc, args);
}
void F_SHA1StringUnicode(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  HashUnicode<SHA1Digest>(result, argc, args);
}
void F_SHA1StringUTF8(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  HashUtf8<SHA1Digest>(result, argc, args);
}
void F_SHA1File(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  HashFile<SHA1Digest>(result, argc, args);
}
