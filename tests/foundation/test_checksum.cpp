/*
 * Checks the MD5, SHA-1 and CRC-32 routines against published digests, zlib and a bit-by-bit
 * reference. Two hex helpers take a digest context through start, input and finish and return
 * text, so one table of cases serves both whole and piecewise input. The CRC tests pin a register
 * that starts at all ones and is not inverted at the end, and they expect the string, buffer and
 * update entry points to agree on it. The last test fixes the bucket numbers that follow from
 * those hashes.
 */
#include "Files/Base/Checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A chunk of 0 feeds the whole text in one call. An empty text makes no update call at all, so
// that case tests a finish straight after the start.
std::string Md5Hex(const std::string &text, size_t chunk = 0) {
  MD5Context c;
  MD5_Init(&c);
  // The added 1 keeps the step above zero for an empty text and still gives a single pass: "abc"
  // gets chunk 4, and the loop feeds min(4, 3) = 3 bytes once.
  if (chunk == 0) chunk = text.size() + 1;
  for (size_t at = 0; at < text.size(); at += chunk)
    MD5_Update(&c, text.data() + at, std::min(chunk, text.size() - at));
  MD5_Final(&c);
  std::string out;
  char hex[3];
  for (uint8_t b : c.digest) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    out += hex;
  }
  return out;
}

std::string Sha1Hex(const std::string &text, size_t chunk = 0) {
  SHA1Context c;
  SHA1_Reset(&c);
  if (chunk == 0) chunk = text.size() + 1;
  for (size_t at = 0; at < text.size(); at += chunk)
    SHA1_Input(&c, text.data() + at, std::min(chunk, text.size() - at));
  // A failed result returns a word that can't match any 40-digit digest, so the comparison in the
  // caller fails visibly.
  if (!SHA1_Result(&c)) return "corrupted";
  std::string out;
  char hex[9];
  // The state is held as 32-bit words, so printing each as a number gives the standard digit order
  // whatever the byte order of the machine. The fixed width of 8 keeps leading zeros, as in the
  // digest starting 0098ba82.
  for (uint32_t w : c.intermediateHash) {
    std::snprintf(hex, sizeof hex, "%08x", w);
    out += hex;
  }
  return out;
}

struct DigestCase {
  std::string text;
  const char *md5;
  const char *sha1;
};

// Published test vectors, and lengths around the 56- and 64-byte padding edges.
const std::vector<DigestCase> &DigestCases() {
  // Padding adds one marker byte and an 8-byte length: 55 + 1 + 8 = 64 just fills a block, while
  // 56 bytes spill into a second one.
  static const std::vector<DigestCase> cases = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6",
       "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65", "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218", "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5", "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367", "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435", "11655326c708d70319be2610e8a57d9a5b959d3b"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  return cases;
}

TEST(Digest, KnownVectors) {
  for (const DigestCase &c : DigestCases()) {
    EXPECT_EQ(Md5Hex(c.text), c.md5) << "length " << c.text.size();
    EXPECT_EQ(Sha1Hex(c.text), c.sha1) << "length " << c.text.size();
  }
}

TEST(Digest, PiecewiseInputGivesTheSameDigest) {
  // Chunks of 1 and 7 make blocks fill up across several calls, and 63, 64 and 65 end just before,
  // on and just after a block boundary.
  for (size_t chunk : {1u, 7u, 63u, 64u, 65u}) {
    for (const DigestCase &c : DigestCases()) {
      // Leaves out the million-byte text, which at chunk 1 would take a million calls for each
      // digest.
      if (c.text.size() > 1000) continue;
      EXPECT_EQ(Md5Hex(c.text, chunk), c.md5) << "chunk " << chunk << " length " << c.text.size();
      EXPECT_EQ(Sha1Hex(c.text, chunk), c.sha1) << "chunk " << chunk << " length " << c.text.size();
    }
  }
}

TEST(Digest, Sha1InputAfterResultCorrupts) {
  SHA1Context c;
  SHA1_Reset(&c);
  SHA1_Input(&c, "abc", 3);
  // Finishing marks the context as done; from here on, input of one byte or more is an error until
  // the next reset.
  ASSERT_TRUE(SHA1_Result(&c));
  uint32_t first = c.intermediateHash[0];
  EXPECT_TRUE(SHA1_Result(&c)); // a second result of a finished digest changes nothing
  EXPECT_EQ(c.intermediateHash[0], first);
  SHA1_Input(&c, "x", 0); // nothing to add: no harm done
  EXPECT_FALSE(c.corrupted);
  SHA1_Input(&c, "x", 1);
  EXPECT_TRUE(c.corrupted);
  // The corrupted flag stays set, so the result keeps failing until SHA1_Reset clears it.
  EXPECT_FALSE(SHA1_Result(&c));
  SHA1_Reset(&c);
  EXPECT_FALSE(c.corrupted);
  EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Digest, Sha1LengthOverflowCorrupts) {
  SHA1Context c;
  SHA1_Reset(&c);
  // The two halves form a 64-bit count of message bits, here 8 short of wrapping. The first byte
  // adds 8 and takes it to zero, so the second byte is not taken in.
  c.lengthLow = 0xFFFFFFF8u;
  c.lengthHigh = 0xFFFFFFFFu;
  SHA1_Input(&c, "ab", 2);
  EXPECT_TRUE(c.corrupted);
  EXPECT_EQ(c.messageBlockIndex, 1); // stopped at the byte that overflowed
  EXPECT_FALSE(SHA1_Result(&c));
}

TEST(Crc32, TableAndGoldenValues) {
  Crc32_InitTable();
  EXPECT_TRUE(Crc32_CheckTable());
  struct Case {
    const char *text;
    uint32_t crc;
  } cases[] = {
      {"", 0xFFFFFFFFu},
      {"abc", 0xCADBBE3Du},
      {"123456789", 0x340BC6D9u}, // the usual check value 0xCBF43926, inverted
      {"The quick brown fox jumps over the lazy dog", 0xBEB05CC6u},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Crc32_String(c.text), c.crc) << c.text;
    EXPECT_EQ(Crc32_Buffer(c.text, std::strlen(c.text)), c.crc) << c.text;
    // The function returns a signed value, so the cast is needed to compare registers with the top
    // bit set, such as 0xCADBBE3D.
    EXPECT_EQ(static_cast<uint32_t>(Crc32_StringOrNull(c.text)), c.crc) << c.text;
  }
  // As a register, -1 is 0xFFFFFFFF, the start value, so a null text and an empty one hash alike.
  EXPECT_EQ(Crc32_StringOrNull(nullptr), -1);
  EXPECT_EQ(Crc32_StringOrNull(nullptr), Crc32_StringOrNull(""));
}

TEST(Crc32, IsTheComplementOfTheUsualCrc) {
  std::vector<unsigned char> bytes(4096);
  // A fixed seed gives the same bytes on every run. The bytes come from bits 16 to 23 because the
  // low bits of such a generator repeat after short periods.
  uint32_t x = 12345;
  for (unsigned char &b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<unsigned char>(x >> 16);
  }
  for (size_t n : {0u, 1u, 3u, 255u, 4096u}) {
    // zlib inverts the register before returning it; the XOR with all ones below undoes that.
    uLong usual = crc32(0L, bytes.data(), static_cast<uInt>(n));
    EXPECT_EQ(Crc32_Buffer(bytes.data(), n), static_cast<uint32_t>(usual) ^ 0xFFFFFFFFu) << n;
  }
  // Updating in pieces continues the same register.
  uint32_t crc = Crc32_Update(bytes.data(), 100, 0xFFFFFFFFu);
  // The value from the first 100 bytes goes back in as it is. An inversion between the pieces
  // would break the match with one pass over 1000 bytes.
  crc = Crc32_Update(bytes.data() + 100, 900, crc);
  EXPECT_EQ(crc, Crc32_Buffer(bytes.data(), 1000));
  EXPECT_EQ(Crc32_UpdateString("bc", Crc32_UpdateString("a", 0xFFFFFFFFu)), Crc32_String("abc"));
}

// The register one byte at a time, straight from the polynomial: the form
// every faster one must agree with.
uint32_t PlainCrc(const std::string &bytes, uint32_t crc = 0xFFFFFFFFu) {
  for (unsigned char b : bytes) {
    // This is the reflected form: the byte enters at the low end, and each of the eight steps
    // shifts one bit out to the right, applying the polynomial when that bit was 1.
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

TEST(Crc32, AgreesWithThePlainFormAtEveryLengthAndAlignment) {
  const std::string texts[] = {
      "",
      "a",
      "abc",
      "abcd",
      "k1234",
      "status!",
      "abcdefgh",
      "abcdefghi",
      "0123456789abcdef",
      "0123456789abcdefg",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae",        // multi-byte UTF-8
      "\x80\xff\xfe\x81\x7f\x01\x02\xc0\xc1\xf5\xf8\xfd", // high bytes and ones
      "\x01\x01\x01\x01\x01\x01\x01\x01\x01",             // the bytes next to a zero in the end test
      std::string(40, '\xff') + "x",
  };
  for (const std::string &text : texts) {
    const uint32_t expected = PlainCrc(text);
    // The text at each offset from an aligned word, as the word-wise end
    // test meets it, with the bytes after its terminator not zero.
    for (size_t offset = 0; offset < 8; ++offset) {
      // The alignment makes offset the true distance from a word boundary. The longest text takes
      // 41 bytes and a terminator, so even at offset 7 it ends within 49 of the 80 bytes.
      alignas(8) char room[80];
      // With 'z' after the terminator, a word-wise loop that runs past the end hashes extra bytes
      // and gives a wrong value.
      std::memset(room, 'z', sizeof room);
      std::memcpy(room + offset, text.c_str(), text.size() + 1);
      const char *at = room + offset;
      EXPECT_EQ(Crc32_String(at), expected) << text << " at " << offset;
      EXPECT_EQ(static_cast<uint32_t>(Crc32_StringOrNull(at)), expected) << text << " at " << offset;
      EXPECT_EQ(Crc32_Buffer(at, text.size()), expected) << text << " at " << offset;
      // A start value other than all ones shows that the passed register is continued and not
      // restarted.
      EXPECT_EQ(Crc32_UpdateString(at, 0x12345678u), PlainCrc(text, 0x12345678u)) << text << " at " << offset;
    }
  }
  // The number keys of a map hash their eight payload bytes.
  const double values[] = {0.0, 1.0, -2.5, 1e300};
  for (double v : values) {
    // The length is given explicitly because the bytes of a double may be zero, as all of them are
    // for 0.0.
    std::string bytes(reinterpret_cast<const char *>(&v), sizeof v);
    EXPECT_EQ(Crc32_Buffer(&v, sizeof v), PlainCrc(bytes)) << v;
  }
}

TEST(Crc32, MapKeyBuckets) {
  double one = 1.0;
  struct Case {
    uint32_t hash;
    uint32_t bucket;
  } cases[] = {
      {Crc32_Buffer(&one, sizeof one), 3094},
      {Crc32_String("abc"), 3645},
      {Crc32_String("id"), 2223},
      {Crc32_String("status"), 2787},
  };
  // The mask keeps the low 12 bits, one of 4096 buckets: "abc" hashes to 0xCADBBE3D, whose low
  // bits 0xE3D are 3645.
  for (const Case &c : cases) EXPECT_EQ(c.hash & 4095u, c.bucket);
}

} // namespace
