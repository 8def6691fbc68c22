// MD5 and SHA-1 digests of strings and files, and base64, against the
// standards' own vectors; the argument rules; a long string.
#include "FilesTest.h"

#include <sys/stat.h>
#include <unistd.h>

namespace filestest {
namespace {

using Hashing = FilesTest;

struct Vector {
  const char *builtin;
  const char *input;
  const char *answer;
};

TEST_F(Hashing, StandardVectors) {
  const Vector cases[] = {
      // MD5 test suite of its RFC.
      {"md5_string_utf8", "a", "0cc175b9c0f1b6a831c399e269772661"},
      {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"md5_string_utf8", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"md5_string_utf8", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"md5_string_utf8", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // SHA-1 examples of its standard.
      {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"sha1_string_utf8", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      // base64 test vectors of its RFC (the empty one answers "" by the argument rule).
      {"base64_encode", "f", "Zg=="},
      {"base64_encode", "fo", "Zm8="},
      {"base64_encode", "foo", "Zm9v"},
      {"base64_encode", "foob", "Zm9vYg=="},
      {"base64_encode", "fooba", "Zm9vYmE="},
      {"base64_encode", "foobar", "Zm9vYmFy"},
      {"base64_decode", "Zg==", "f"},
      {"base64_decode", "Zm8=", "fo"},
      {"base64_decode", "Zm9v", "foo"},
      {"base64_decode", "Zm9vYg==", "foob"},
      {"base64_decode", "Zm9vYmE=", "fooba"},
      {"base64_decode", "Zm9vYmFy", "foobar"},
      // A blank ends the input; a last group of two or three characters
      // gives one or two bytes, a single one none.
      {"base64_decode", "Zm9v YmFy", "foo"},
      {"base64_decode", "Zm9vYm", "foob"},
      {"base64_decode", "Zm9vYmF", "fooba"},
      {"base64_decode", "Zm9vY", "foo"},
      // Decoded bytes end at a zero byte among them: "a", 0, "b".
      {"base64_decode", "YQBi", "a"},
      // The unicode forms hash 16-bit units, low byte first: 61 00 62 00 63 00.
      {"md5_string_unicode", "abc", "ce1473cf80c6b3fda8e3dfc006adc315"},
      {"sha1_string_unicode", "abc", "9f04f41a848514162050e3d68c1a7abb441dc2b5"},
      {"md5_string_unicode", "\xC3\xA9", "ed71e8ffd3d8c47c1a2e22c53cd384aa"}, // one unit: E9 00
  };
  for (const Vector &c : cases) {
    SCOPED_TRACE(std::string(c.builtin) + "(" + c.input + ")");
    Answer a = Call(c.builtin, {c.input});
    EXPECT_TRUE(a.isText);
    EXPECT_EQ(a.text, c.answer);
  }
}

TEST_F(Hashing, ArgumentRulesGiveTheEmptyStringSilently) {
  const char *const builtins[] = {"base64_encode", "base64_decode",       "md5_string_unicode", "md5_string_utf8",
                                  "md5_file",      "sha1_string_unicode", "sha1_string_utf8",   "sha1_file"};
  for (const char *b : builtins) {
    SCOPED_TRACE(b);
    Answer real = Call(b, {5});
    EXPECT_TRUE(real.isText);
    EXPECT_EQ(real.text, "");
    EXPECT_EQ(Text(b, {""}), "");
    EXPECT_EQ(Text(b, {"a", "b"}), "");
    EXPECT_EQ(Text(b, {}), "");
  }
  EXPECT_EQ(Text("md5_file", {"missing.bin"}), "");
  EXPECT_EQ(TakeConsole(), "");
}

TEST_F(Hashing, FilesHashTheSaveAreaCopyFirst) {
  std::string bytes;
  for (int i = 0; i < 40; ++i)
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  WriteSave("both.bin", bytes); // 10,240 bytes: more than one read chunk
  WriteBundle("both.bin", "other");
  WriteBundle("only.txt", "abc");
  EXPECT_EQ(Text("md5_file", {"both.bin"}), "c3cd26e07e555c0116db237fbc06d99c");
  EXPECT_EQ(Text("sha1_file", {"both.bin"}), "36812e99f2d591c5114a7b09519ea9d7daba2380");
  EXPECT_EQ(Text("md5_file", {"only.txt"}), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Text("sha1_file", {"ONLY.TXT"}), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST_F(Hashing, AnExistingFileThatWillNotOpenGivesTheEmptyString) {
  WriteSave("locked.bin", "x");
  ASSERT_EQ(chmod(SavePath("locked.bin").c_str(), 0), 0);
  // Root opens anything: the test holds only where permissions bind.
  if (geteuid() != 0) {
    EXPECT_EQ(Text("md5_file", {"locked.bin"}), "");
    EXPECT_EQ(Text("sha1_file", {"locked.bin"}), "");
  }
  // A folder under the name exists as a name but is no file to hash.
  ASSERT_EQ(mkdir(SavePath("folder.bin").c_str(), 0755), 0);
  EXPECT_EQ(Text("md5_file", {"folder.bin"}), "");
}

TEST_F(Hashing, AFourMegabyteTextInTheUnicodeForms) {
  std::string big;
  for (int i = 0; i < 2 * 1024 * 1024; ++i) big += "ab";
  EXPECT_EQ(Text("md5_string_unicode", {big}), "41be031582bc48ccc5e25d30bf07ce95");
  EXPECT_EQ(Text("sha1_string_unicode", {big}), "be39103b9df04412179b7d39d1bf2692beaf97bd");
  EXPECT_EQ(Text("md5_string_utf8", {big}), "595884add0519a78a722e8bd74648ab3");
  std::string encoded = Text("base64_encode", {big});
  EXPECT_EQ(encoded.size(), (big.size() + 2) / 3 * 4);
  EXPECT_EQ(Text("base64_decode", {encoded}), big);
}

} // namespace
} // namespace filestest
