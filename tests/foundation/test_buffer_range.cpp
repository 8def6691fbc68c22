/*
 * Exercises the operations that take an offset and a count directly on buffer objects: fill, copy,
 * extraction, Base64, digests, surface reads, and saving and loading. The main question is what
 * happens at the edges: a count of -1 means up to the end, plain buffers cut or refuse a range
 * that does not fit, and wrap buffers carry on from the start. Results that come back as new
 * blocks belong to the test, which frees them through the memory manager. The surface test sets
 * global renderer hooks and clears them again when done.
 */
#include "Files/Base/Base64.h"
#include "Files/Buffer/IBuffer.h"
#include "Platform/MemoryManager.h"
#include "buffer_test_util.h"
#include "save_area_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using qftest::HexBytes;
using qftest::SaveAreaTest;
using qftest::Value;

// Takes over a text made by the memory manager: it copies the characters, then frees the block, so
// the pointer must not be used afterwards. A null becomes "<null>", which makes a comparison fail
// instead of crashing.
std::string Take(char *text) {
  std::string s = text ? text : "<null>";
  if (text) MemoryManager_Free(text);
  return s;
}

// Presets every byte without going through the buffer's own methods, so a byte that Fill skipped
// can be told from one it set to zero.
void FillWith(IBuffer &b, uint8_t byte) { std::memset(b.data, byte, static_cast<size_t>(b.size)); }

TEST(BufferFill, AlignedElementsWithZeroedGaps) {
  Buffer_Standard b(10, buffer_grow, 4);
  FillWith(b, 0xEE);
  Value v(0x0102);
  b.Fill(0, -1, buffer_u16, v.v, 0, true);
  EXPECT_EQ(HexBytes(b), "02 01 00 00 02 01 00 00 02 01");
  EXPECT_EQ(b.position, 0);
}

TEST(BufferFill, Cases) {
  // With a stride of 0 the alignment alone spaces the elements. In the wrap case offset 6 becomes
  // 6 - 4 = 2, and three bytes go to 2, 3 and 0, which leaves only byte 1 as it was.
  struct Case {
    int size, alignment, kind, offset, count, type;
    double value;
    int stride;
    bool zero;
    const char *expected;
  } cases[] = {
      // gaps skipped keep their bytes
      {10, 4, buffer_fixed, 0, -1, buffer_u16, 0x0102, 0, false, "02 01 EE EE 02 01 EE EE 02 01"},
      // an unaligned start begins with a gap
      {8, 4, buffer_fixed, 1, -1, buffer_u8, 7, 0, true, "EE 00 00 00 07 00 00 00"},
      // a stride places elements every stride bytes
      {8, 1, buffer_fixed, 0, -1, buffer_u8, 7, 3, false, "07 EE EE 07 EE EE 07 EE"},
      // a wide element is cut to the stride
      {6, 1, buffer_fixed, 0, 6, buffer_u32, static_cast<double>(0x04030201), 2, true, "01 02 01 02 01 02"},
      // no room for a last element: the tail is a zeroed gap, the fill ends
      {6, 4, buffer_fixed, 0, 6, buffer_u32, static_cast<double>(0x04030201), 0, true, "01 02 03 04 00 00"},
      {6, 4, buffer_fixed, 0, 6, buffer_u32, static_cast<double>(0x04030201), 0, false, "01 02 03 04 EE EE"},
      // a range past the end is cut
      {6, 1, buffer_fixed, 4, 100, buffer_u8, 1, 0, true, "EE EE EE EE 01 01"},
      // offsets outside a plain buffer do nothing
      {4, 1, buffer_fixed, 4, 2, buffer_u8, 1, 0, true, "EE EE EE EE"},
      {4, 1, buffer_fixed, -1, 2, buffer_u8, 1, 0, true, "EE EE EE EE"},
      // a wrap buffer reduces the offset and wraps
      {4, 1, buffer_wrap, 6, 3, buffer_u8, 9, 0, true, "09 EE 09 09"},
      // types that cannot be filled
      {4, 1, buffer_fixed, 0, -1, buffer_u64, 1, 0, true, "EE EE EE EE"},
      {4, 1, buffer_fixed, 0, -1, buffer_f16, 1, 0, true, "EE EE EE EE"},
      {4, 1, buffer_fixed, 0, -1, 0, 1, 0, true, "EE EE EE EE"},
      // an element wider than the range
      {4, 1, buffer_fixed, 0, 2, buffer_u32, 1, 0, true, "00 00 EE EE"},
  };
  int n = 0;
  for (const Case &c : cases) {
    // The constructor takes size, kind, alignment, while the table lists size, alignment, kind.
    // Each case gets a new buffer, so no result depends on the one before.
    Buffer_Standard b(c.size, c.kind, c.alignment);
    FillWith(b, 0xEE);
    Value v(c.value);
    b.Fill(c.offset, c.count, c.type, v.v, c.stride, c.zero);
    EXPECT_EQ(HexBytes(b), c.expected) << "case " << n;
    ++n;
  }
  // A buffer with no bytes must stay empty; Fill does not make room for itself.
  Buffer_Standard empty;
  Value v(1);
  empty.Fill(0, -1, buffer_u8, v.v, 0, true);
  EXPECT_EQ(empty.size, 0);
}

TEST(BufferCopy, WrapSourceIntoFixed) {
  Buffer_Standard src(5, buffer_wrap, 1);
  std::memcpy(src.data, "ABCDE", 5);
  Buffer_Standard dst(8, buffer_fixed, 1);
  // Offset 3 of "ABCDE" gives D and E, then the wrap source goes on with A and B. The position of
  // the source does not move.
  src.Copy(3, 4, &dst, 0);
  EXPECT_EQ(HexBytes(dst, 0, 4), "44 45 41 42");
  EXPECT_EQ(CopyIntoBuffer(&dst, src.data, 5, 3, 4, 0, false, false, true), 4);
  EXPECT_EQ(src.position, 0);
}

// The value returned is the offset just after the last byte written in the destination, or -1 when
// nothing can be copied. Of the last three arguments the first lets the destination grow, the
// second wraps the destination and the third wraps the source.
TEST(BufferCopy, CopyIntoBufferRules) {
  const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
  Buffer_Standard fixed(4, buffer_fixed, 1);
  EXPECT_EQ(CopyIntoBuffer(nullptr, src, 6, 0, 2, 0, false, false, false), -1);
  EXPECT_EQ(CopyIntoBuffer(&fixed, nullptr, 6, 0, 2, 0, false, false, false), -1);
  EXPECT_EQ(CopyIntoBuffer(&fixed, src, 0, 0, 2, 0, false, false, false), -1);
  EXPECT_EQ(CopyIntoBuffer(&fixed, src, 6, 0, 2, 4, false, false, false), -1);
  // count cut at both ends, offsets clamped
  EXPECT_EQ(CopyIntoBuffer(&fixed, src, 6, 4, -1, 1, false, false, false), 3);
  EXPECT_EQ(HexBytes(fixed), "00 05 06 00");
  EXPECT_EQ(CopyIntoBuffer(&fixed, src, 6, -9, 10, -3, false, false, false), 4);
  EXPECT_EQ(HexBytes(fixed), "01 02 03 04");
  // A source offset past the end is pulled back to the last byte, so one byte, the 6, is copied. A
  // destination offset equal to the size, as in the call with 4 above, is refused instead.
  EXPECT_EQ(CopyIntoBuffer(&fixed, src, 6, 99, 10, 0, false, false, false), 1);
  EXPECT_EQ(fixed.data[0], 6);

  Buffer_Standard grow(0, buffer_grow, 1);
  EXPECT_EQ(CopyIntoBuffer(&grow, src, 6, 0, -1, 2, true, false, false), 8);
  EXPECT_EQ(grow.size, 8);
  EXPECT_EQ(HexBytes(grow), "00 00 01 02 03 04 05 06");
  EXPECT_EQ(grow.usedSize, 8);

  Buffer_Standard wrap(4, buffer_wrap, 1);
  // Six bytes from offset 3 go to 3, 0, 1, 2, 3, 0, so the 5 replaces the 1 and the 6 replaces the
  // 2. The end is (3 + 6) mod 4 = 1.
  EXPECT_EQ(CopyIntoBuffer(&wrap, src, 6, 0, 6, 3, false, true, false), 1);
  EXPECT_EQ(HexBytes(wrap), "06 03 04 05");

  // A buffer copied into itself keeps its source bytes even when it grows.
  Buffer_Standard self(4, buffer_grow, 1);
  std::memcpy(self.data, "wxyz", 4);
  // Two things could spoil the source here: growing may move the block that self.data pointed to,
  // and writing at 2 overwrites "yz" before it is read. The source has to be kept aside first to
  // give "wxwxyz".
  EXPECT_EQ(CopyIntoBuffer(&self, self.data, 4, 0, 4, 2, true, false, false), 6);
  EXPECT_EQ(HexBytes(self), "77 78 77 78 79 7A");
}

TEST(BufferCopy, MemoryRange) {
  uint8_t dst[4] = {0, 0, 0, 0};
  const uint8_t src[3] = {7, 8, 9};
  // Both sides wrap: 8 at 3, then 9 at 0, then 7 8 9 from 1.
  EXPECT_EQ(CopyMemoryRange(dst, 4, src, 3, 1, 5, 3, true, true), 0);
  EXPECT_EQ(dst[0], 9);
  EXPECT_EQ(dst[1], 7);
  EXPECT_EQ(dst[2], 8);
  EXPECT_EQ(dst[3], 9);
  EXPECT_EQ(CopyMemoryRange(dst, 4, src, 3, 0, 3, 5, false, false), -1);
  EXPECT_EQ(CopyMemoryRange(dst, 0, src, 3, 0, 3, 0, false, false), -1);
}

TEST(BufferCopy, ExtractRangeClamps) {
  Buffer_Standard b(5, buffer_fixed, 1);
  std::memcpy(b.data, "01234", 5);
  uint8_t *bytes = nullptr;
  int length = 0;
  ASSERT_TRUE(b.ExtractRange(&bytes, &length, 3, -1));
  EXPECT_EQ(length, 2);
  EXPECT_EQ(std::memcmp(bytes, "34", 2), 0);
  MemoryManager_Free(bytes);
  // An offset past the end is moved to the last byte, so one byte comes back and not zero or
  // three. Each successful call hands over a new block that must be freed.
  ASSERT_TRUE(b.ExtractRange(&bytes, &length, 99, 3));
  EXPECT_EQ(length, 1);
  MemoryManager_Free(bytes);
  ASSERT_TRUE(b.ExtractRange(&bytes, &length, -4, 2));
  EXPECT_EQ(std::memcmp(bytes, "01", 2), 0);
  MemoryManager_Free(bytes);
  EXPECT_FALSE(b.ExtractRange(nullptr, &length, 0, 1));
  Buffer_Standard empty;
  // An empty buffer still succeeds with length 0. The call has to set bytes even then, since the
  // free below would otherwise release the previous block a second time.
  ASSERT_TRUE(empty.ExtractRange(&bytes, &length, 0, -1));
  EXPECT_EQ(length, 0);
  MemoryManager_Free(bytes);
}

TEST(Base64, EncodeAndDecode) {
  // The lengths cover no padding, one sign and two signs. The bytes FF FE also reach the last
  // letter of the alphabet and would go wrong if they were read as signed numbers.
  struct Case {
    const char *bytes, *text;
  } cases[] = {{"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"}, {"ABCD", "QUJDRA=="}, {"\xFF\xFE", "//4="}};
  for (const Case &c : cases) {
    char out[32];
    Base64_Encode(c.bytes, static_cast<int>(std::strlen(c.bytes)), out);
    EXPECT_STREQ(out, c.text);
    char back[32] = {};
    Base64_Decode(c.text, sizeof back, back, true);
    EXPECT_STREQ(back, c.bytes);
  }
  char small[3] = {'x', 'x', 'x'};
  // One of the three bytes is kept for the terminator, so "ABC" is cut to "AB".
  Base64_Decode("QUJD", sizeof small, small, true);
  EXPECT_EQ(std::memcmp(small, "AB\0", 3), 0);
  char stop[8] = {};
  // Decoding ends at the first character outside the alphabet. The two letters before it carry 12
  // bits, enough for one whole byte.
  Base64_Decode("QU*JD", sizeof stop, stop, true);
  EXPECT_STREQ(stop, "A");
}

TEST(Base64, BufferForms) {
  Buffer_Standard empty;
  ASSERT_TRUE(empty.Base64Decode("QUJD", 0, -1));
  EXPECT_EQ(empty.size, 7);
  EXPECT_EQ(HexBytes(empty), "41 42 43 00 00 00 00");
  EXPECT_FALSE(empty.Base64Decode(nullptr, 0, -1));

  Buffer_Standard b(5, buffer_fixed, 1);
  std::memcpy(b.data, "xABCy", 5);
  char *text = nullptr;
  b.Base64Encode(&text, 1, 3);
  EXPECT_EQ(Take(text), "QUJD");
  b.Base64Encode(&text, 0, -1);
  EXPECT_EQ(Take(text), "eEFCQ3k=");
  // "QUI=" decodes to "AB", which replaces the last two bytes and leaves the first three alone.
  ASSERT_TRUE(b.Base64Decode("QUI=", 3, 2));
  EXPECT_EQ(HexBytes(b), "78 41 42 41 42");
}

TEST(BufferDigest, MD5AndSHA1) {
  Buffer_Standard b(5, buffer_fixed, 1);
  std::memcpy(b.data, "xabcy", 5);
  char *text = nullptr;
  b.MD5(&text, 1, 3);
  EXPECT_EQ(Take(text), "900150983cd24fb0d6963f7d28e17f72");
  b.SHA1(&text, 1, 3);
  EXPECT_EQ(Take(text), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // From offset 3 only two bytes remain, so the digest must equal that of a separate buffer
  // holding just "cy".
  b.MD5(&text, 3, 99); // cut to "cy"
  std::string cut = Take(text);
  Buffer_Standard cy(2, buffer_fixed, 1);
  std::memcpy(cy.data, "cy", 2);
  cy.MD5(&text, 0, -1);
  EXPECT_EQ(Take(text), cut);

  Buffer_Standard w(3, buffer_wrap, 1);
  std::memcpy(w.data, "cab", 3);
  // In "cab" the offsets 4 and -2 both reduce to 1, and three bytes from there read "abc".
  w.MD5(&text, 4, 3);
  EXPECT_EQ(Take(text), "900150983cd24fb0d6963f7d28e17f72");
  w.SHA1(&text, -2, 3);
  EXPECT_EQ(Take(text), "a9993e364706816aba3e25717850c26c9cd0d89d");

  Buffer_Standard empty;
  // On an empty buffer the two digests differ: MD5 leaves the pointer as it was, while SHA1
  // returns the digest of zero bytes.
  char *untouched = nullptr;
  empty.MD5(&untouched, 0, -1);
  EXPECT_EQ(untouched, nullptr);
  empty.SHA1(&text, 0, -1);
  EXPECT_EQ(Take(text), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  Buffer_Standard wrapEmpty(2, buffer_wrap, 1);
  // At size 0 the offset 5 cannot be reduced by the size, since that would divide by zero. The
  // result must be the digest of no bytes.
  wrapEmpty.Resize(0);
  wrapEmpty.SHA1(&text, 5, 5);
  EXPECT_EQ(Take(text), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// Both hooks read these two numbers, so the reported size and the pixel block always agree.
int g_surfaceWidth = 2, g_surfaceHeight = 2;
bool TestSurfaceSize(int id, int *w, int *h) {
  if (id != 7) return false;
  *w = g_surfaceWidth;
  *h = g_surfaceHeight;
  return true;
}
uint8_t *TestSurfacePixels(int) {
  int n = g_surfaceWidth * g_surfaceHeight * 4;
  uint8_t *p = static_cast<uint8_t *>(MemoryManager_Alloc(static_cast<size_t>(n), "test", __LINE__, 0));
  // Counting starts at 1, so in the 2 x 2 surface a zero in the result marks a byte that was not
  // copied.
  for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i + 1);
  return p;
}

TEST(BufferSurface, RowsWithGapsStayInside) {
  g_BufferRendererHooks.surfaceSize = TestSurfaceSize;
  g_BufferRendererHooks.surfacePixels = TestSurfacePixels;
  Buffer_Standard b(20, buffer_fixed, 1);
  // Each row is 2 x 4 = 8 bytes. From offset 1 the first fills 1 to 8, the gap of 2 skips 9 and
  // 10, and the second fills 11 to 18, so byte 19 stays zero.
  b.GetSurface(7, 0, 1, 2);
  EXPECT_EQ(HexBytes(b), "00 01 02 03 04 05 06 07 08 00 00 09 0A 0B 0C 0D 0E 0F 10 00");
  // The rows fit without their gaps but not with them: nothing is copied.
  Buffer_Standard tight(17, buffer_fixed, 1);
  tight.GetSurface(7, 0, 0, 2);
  EXPECT_EQ(HexBytes(tight, 0, 4), "00 00 00 00");
  tight.GetSurface(7, 0, -1, 0);
  tight.GetSurface(7, 0, 0, -4);
  tight.GetSurface(8, 0, 0, 0);
  EXPECT_EQ(HexBytes(tight, 0, 4), "00 00 00 00");
  // Offset 1 plus 16 bytes of pixels ends exactly at 17, so this copy just fits.
  tight.GetSurface(7, 0, 1, 0);
  EXPECT_EQ(HexBytes(tight, 0, 4), "00 01 02 03");
  // With the size hook still set but no pixel hook, the surface is known yet nothing can be read,
  // and the buffer stays as it was.
  g_BufferRendererHooks.surfacePixels = nullptr;
  Buffer_Standard none(16, buffer_fixed, 1);
  none.GetSurface(7, 0, 0, 0);
  EXPECT_EQ(HexBytes(none, 0, 2), "00 00");
  g_BufferRendererHooks.surfaceSize = nullptr;
}

TEST_F(SaveAreaTest, BufferSaveAndLoad) {
  Buffer_Standard b(6, buffer_grow, 1);
  std::memcpy(b.data, "abc", 3);
  ASSERT_TRUE(b.Save("whole.bin", 0, -1));
  // The length is given because a string built from the literal alone would stop at the first zero
  // byte.
  EXPECT_EQ(ReadSave("whole.bin"), std::string("abc\0\0\0", 6));
  ASSERT_TRUE(b.Save("part.bin", 1, 2));
  EXPECT_EQ(ReadSave("part.bin"), "bc");
  EXPECT_FALSE(b.Save("../../out.bin", 0, -1));

  WriteSave("ten.bin", "0123456789");
  Buffer_Standard fixed(4, buffer_fixed, 1);
  // The arguments are file offset, count and buffer offset. Only two bytes fit after offset 2, so
  // the ten in the file are cut to "01"; the next load is cut by the end of the file instead.
  ASSERT_TRUE(fixed.Load("ten.bin", 0, -1, 2));
  EXPECT_EQ(HexBytes(fixed), "00 00 30 31");
  ASSERT_TRUE(fixed.Load("ten.bin", 8, 5, 0));
  EXPECT_EQ(HexBytes(fixed), "38 39 30 31");

  WriteBundle("bundled.bin", "XYZ");
  Buffer_Standard grow;
  // The bundled file is found although the name differs in case. The empty buffer grows to 1 + 3 =
  // 4 bytes, with a zero before the contents.
  ASSERT_TRUE(grow.Load("Bundled.BIN", 0, -1, 1));
  EXPECT_EQ(HexBytes(grow), "00 58 59 5A");
  EXPECT_FALSE(grow.Load("missing.bin", 0, -1, 0));
  EXPECT_FALSE(grow.Load("http://example/x", 0, -1, 0));
  EXPECT_FALSE(grow.Load("https://example/x", 0, -1, 0));
  EXPECT_FALSE(grow.Load(nullptr, 0, -1, 0));

  WriteSave("empty.bin", "");
  Buffer_Standard fresh;
  EXPECT_TRUE(fresh.Load("empty.bin", 0, -1, 0));
  EXPECT_EQ(fresh.size, 0);

  Buffer_Standard wrap(3, buffer_wrap, 1);
  // Four bytes from offset 2 go to 2, 0, 1, 2, so the "3" replaces the "0" written first.
  ASSERT_TRUE(wrap.Load("ten.bin", 0, 4, 2));
  EXPECT_EQ(HexBytes(wrap), "31 32 33");
  EXPECT_FALSE(wrap.LoadFromMemory(nullptr, 3, 0, -1, 0));
}

} // namespace
