/*
 * Checks byte buffers from single typed writes up to whole script values. Most tests build a
 * fixed, grow, wrap or fast buffer, move its position, write or read, and compare the result code,
 * the position and the raw bytes. Each read and write moves the shared position, so the steps
 * within a test depend on their order. The value form tests write script values and read them back
 * in the same order, then feed the reader damaged and random bytes, which it must handle without
 * running past the end.
 */
#include "Files/Base/Growth.h"
#include "Files/Buffer/IBuffer.h"
#include "Platform/MemoryManager.h"
#include "buffer_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using qftest::HexBytes;
using qftest::ReadReal;
using qftest::Value;

// Returns the code from Write, 0 on success. The temporary value is released on return.
int WriteReal(IBuffer &b, int type, double d) {
  Value v(d);
  return b.Write(type, v.v);
}

TEST(Buffer, ConstructionRoundsAlignmentAndCountsAllAsUsed) {
  // The alignment asked for is rounded up to a power of two and kept between 1 and 1024: 3 gives
  // 4, 5 gives 8, 1000 gives 1024, while 0 becomes 1 and 5000 is cut to 1024.
  struct Case {
    int asked, expected;
  } cases[] = {{0, 1}, {1, 1}, {3, 4}, {4, 4}, {5, 8}, {1000, 1024}, {1024, 1024}, {5000, 1024}};
  for (const Case &c : cases) {
    Buffer_Standard b(10, buffer_fixed, c.asked);
    EXPECT_EQ(b.alignment, c.expected) << c.asked;
    // The memory address itself must be a multiple of the alignment, not only the offsets within
    // the buffer.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % static_cast<uintptr_t>(c.expected), 0u);
    EXPECT_EQ(b.usedSize, 10);
    EXPECT_EQ(b.data[10], 0); // a zero byte stays after the data
  }
  Buffer_Standard d;
  EXPECT_EQ(d.size, 0);
  EXPECT_EQ(d.kind, buffer_grow);
  EXPECT_EQ(d.alignment, 1);
}

TEST(Buffer, AlignmentBeforeEveryWrite) {
  Buffer_Standard a(4, buffer_fixed, 4);
  // With alignment 4, position 1 is first moved to 4, which is the end, so even one byte has no
  // room. The position keeps that move although the write is refused.
  a.Seek(0, 1);
  EXPECT_EQ(WriteReal(a, buffer_u8, 1), BUFFER_NO_ROOM);
  EXPECT_EQ(a.position, 4);

  Buffer_Standard b(4, buffer_fixed, 1);
  // The u16 fills bytes 2 and 3, low byte first. The u32 then finds no room and leaves the bytes
  // as they are.
  b.Seek(0, 2);
  EXPECT_EQ(WriteReal(b, buffer_u16, 0x0102), 0);
  EXPECT_EQ(WriteReal(b, buffer_u32, 7), BUFFER_NO_ROOM);
  EXPECT_EQ(HexBytes(b), "00 00 02 01");

  Buffer_Standard c(16, buffer_fixed, 8);
  // One byte leaves the position at 1. The f64 is aligned up to 8 and ends at 16, exactly the size
  // of the buffer.
  WriteReal(c, buffer_u8, 0xAA);
  WriteReal(c, buffer_f64, 1.0);
  EXPECT_EQ(c.position, 16);
  EXPECT_EQ(c.data[0], 0xAA);
  double d;
  // Copied out rather than read through a cast pointer, which would break the language's aliasing
  // rules.
  std::memcpy(&d, c.data + 8, 8);
  EXPECT_EQ(d, 1.0);
}

TEST(Buffer, GrowBufferDoubles) {
  Buffer_Standard b(4, buffer_grow, 1);
  // Position 2 plus 4 bytes needs 6, so the size goes from 4 to 8. The later write ends at 30 + 4
  // = 34, so 8 doubles through 16 and 32 to 64. The used size becomes 34: the skipped gap counts
  // as used.
  b.Seek(0, 2);
  EXPECT_EQ(WriteReal(b, buffer_u32, 1), 0);
  EXPECT_EQ(b.size, 8);
  b.Seek(0, 30);
  EXPECT_EQ(WriteReal(b, buffer_u32, 1), 0);
  EXPECT_EQ(b.size, 64);
  EXPECT_EQ(b.usedSize, 34);
  EXPECT_EQ(b.position, 34);
}

TEST(Buffer, GrowBufferOfSizeZeroStillGrows) {
  // Doubling 0 gives 0, so growth from an empty buffer needs a starting size of its own. The same
  // holds after Resize(0) below.
  Buffer_Standard b;
  EXPECT_EQ(WriteReal(b, buffer_u32, 0x01020304), 0);
  EXPECT_GE(b.size, 4);
  EXPECT_EQ(HexBytes(b, 0, 4), "04 03 02 01");
  Buffer_Standard r(8, buffer_grow, 1);
  r.Resize(0);
  EXPECT_EQ(r.size, 0);
  EXPECT_EQ(WriteReal(r, buffer_u16, 5), 0);
  EXPECT_GE(r.size, 2);
}

TEST(Buffer, WrapBufferWrapsBytes) {
  Buffer_Standard b(5, buffer_wrap, 1);
  // Bytes 11 and 22 go to offsets 3 and 4, then 33 and 44 continue at 0 and 1, which leaves the
  // position at 2. The read below wraps in the same way.
  b.Seek(0, 3);
  EXPECT_EQ(WriteReal(b, buffer_u32, 0x44332211), 0);
  EXPECT_EQ(HexBytes(b), "33 44 00 11 22");
  EXPECT_EQ(b.position, 2);
  b.Seek(0, 3);
  EXPECT_EQ(ReadReal(b, buffer_u32), static_cast<double>(0x44332211));
  EXPECT_EQ(b.position, 2);
}

TEST(Buffer, WrapAlignmentCountsBytesPassed) {
  // Size 6 is not a multiple of 4, so alignment must count the bytes passed, not the offset alone.
  // The u32 starts at 4 and wraps to position 2, and alignOffset becomes 6 mod 4 = 2. Since 2 + 2
  // = 4 is already aligned, the third write starts at offset 2 without padding and ends at 6,
  // which is position 0.
  Buffer_Standard b(6, buffer_wrap, 4);
  EXPECT_EQ(WriteReal(b, buffer_u16, 0xBBAA), 0);
  EXPECT_EQ(WriteReal(b, buffer_u32, 0x44332211), 0);
  EXPECT_EQ(HexBytes(b), "33 44 00 00 11 22");
  EXPECT_EQ(b.position, 2);
  EXPECT_EQ(b.alignOffset, 2);
  EXPECT_EQ(WriteReal(b, buffer_u32, 0x88776655), 0);
  EXPECT_EQ(HexBytes(b), "33 44 55 66 77 88");
  EXPECT_EQ(b.position, 0);
}

TEST(Buffer, SizeZeroWrapNeverLoops) {
  Buffer_Standard b(4, buffer_wrap, 4);
  // With size 0, bringing a position into range by taking off the size again and again would not
  // end, so each operation has to handle this case separately.
  b.Resize(0);
  EXPECT_EQ(WriteReal(b, buffer_u8, 1), BUFFER_NO_ROOM);
  // ReadReal returns the value and not the result code, so this shows that a read past the end
  // also puts its code into the output value.
  EXPECT_EQ(ReadReal(b, buffer_u8), BUFFER_READ_PAST_END);
  // Starts at 9 so that the 0 below is known to come from Peek.
  Value out(9);
  b.Peek(3, buffer_u8, out.v);
  EXPECT_EQ(out.v.real, 0);
  Value one(1);
  b.Poke(3, buffer_u8, one.v);
  EXPECT_EQ(b.Seek(1, 7), 0);
  uint8_t bytes[2] = {1, 2};
  EXPECT_EQ(b.WriteBytes(bytes, 1, 2), 0);
  EXPECT_EQ(b.ReadBytes(bytes, 1, 2), 0);
}

TEST(Buffer, ConversionTable) {
  // Fractions are cut towards zero: 3.99 gives 3 and -2.7 gives -2. The 8 and 16 bit types keep
  // the low bits, so 200 is stored as C8 and reads back signed as 200 - 256 = -56.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // For s32, NaN and numbers out of range give the smallest value, 80000000 in hexadecimal. For
  // u32, 1e12 gives 0, not its low 32 bits. A bool is true only above 0.5. A u64 holds the eight
  // bytes of the real itself: 5.0 is 4014000000000000 in hexadecimal, stored low byte first.
  struct Case {
    int type;
    double value;
    const char *bytes;
    double readBack;
  } cases[] = {
      {buffer_u8, 255, "FF", 255},
      {buffer_u8, 256, "00", 0},
      {buffer_u8, -1, "FF", 255},
      {buffer_u8, 3.99, "03", 3},
      {buffer_s8, -1, "FF", -1},
      {buffer_s8, 200, "C8", -56},
      {buffer_u16, 65535, "FF FF", 65535},
      {buffer_s16, 40000, "40 9C", 40000 - 65536},
      {buffer_s16, -2.7, "FE FF", -2},
      {buffer_u32, -1, "FF FF FF FF", 4294967295.0},
      {buffer_u32, 4294967295.0, "FF FF FF FF", 4294967295.0},
      {buffer_u32, 4294967296.0, "00 00 00 00", 0},
      {buffer_u32, 1e12, "00 00 00 00", 0},
      {buffer_u32, 2147483648.0, "00 00 00 80", 2147483648.0},
      {buffer_s32, 3e9, "00 00 00 80", -2147483648.0},
      {buffer_s32, -3e9, "00 00 00 80", -2147483648.0},
      {buffer_s32, nan, "00 00 00 80", -2147483648.0},
      {buffer_s32, -2147483648.0, "00 00 00 80", -2147483648.0},
      {buffer_s32, 2147483647.9, "FF FF FF 7F", 2147483647.0},
      {buffer_bool, 0.5, "00", 0},
      {buffer_bool, 0.51, "01", 1},
      {buffer_bool, -4, "00", 0},
      {buffer_f32, 1.5, "00 00 C0 3F", 1.5},
      {buffer_f32, 0.1, "CD CC CC 3D", static_cast<double>(0.1f)},
      {buffer_f64, -2.0, "00 00 00 00 00 00 00 C0", -2.0},
      {buffer_u64, 5.0, "00 00 00 00 00 00 14 40", 5.0},
  };
  for (const Case &c : cases) {
    Buffer_Standard b(16, buffer_fixed, 1);
    ASSERT_EQ(WriteReal(b, c.type, c.value), 0) << c.type << " " << c.value;
    // The same width checks how far the write moved and how many bytes are compared.
    int width = BufferTypeSize(c.type);
    EXPECT_EQ(b.position, width);
    EXPECT_EQ(HexBytes(b, 0, width), c.bytes) << c.type << " " << c.value;
    b.Seek(0, 0);
    EXPECT_EQ(ReadReal(b, c.type), c.readBack) << c.type << " " << c.value;
  }
}

TEST(Buffer, UnsupportedTypes) {
  Buffer_Standard b(16, buffer_fixed, 1);
  // A refused type leaves the position alone. The list includes buffer_f16, which has a width of 2
  // but cannot be written.
  for (int type : {0, buffer_f16, 14, -3}) EXPECT_EQ(WriteReal(b, type, 1), BUFFER_UNSUPPORTED_TYPE) << type;
  EXPECT_EQ(b.position, 0);
  Value text("x");
  EXPECT_EQ(b.Write(buffer_u8, text.v), 0); // a text converts as its number: "x" reads as 0
  Value real(1);
  EXPECT_EQ(b.Write(buffer_string, real.v), BUFFER_UNSUPPORTED_TYPE);
  b.Seek(0, 0);
  Value out;
  EXPECT_EQ(b.Read(buffer_f16, out.v), BUFFER_UNSUPPORTED_TYPE);
  EXPECT_EQ(out.v.real, 0);
  // Reading f16 is refused as well, yet it passes over its two bytes, so the position moves from 0
  // to 2.
  EXPECT_EQ(b.position, 2);
  EXPECT_EQ(b.Read(14, out.v), BUFFER_UNSUPPORTED_TYPE);
  EXPECT_EQ(b.Read(0, out.v), BUFFER_UNSUPPORTED_TYPE);
  // A string has no fixed width, so it reports 0 just as an unknown type does. A caller cannot
  // tell the two apart by size.
  EXPECT_EQ(BufferTypeSize(buffer_string), 0);
  EXPECT_EQ(BufferTypeSize(buffer_f16), 2);
  EXPECT_EQ(BufferTypeSize(99), 0);
}

TEST(Buffer, ReadsPastTheEnd) {
  Buffer_Standard b(6, buffer_fixed, 1);
  // Four bytes from position 4 would end at 8, past the size of 6. The read is refused whole and
  // the position stays.
  b.Seek(0, 4);
  EXPECT_EQ(ReadReal(b, buffer_u32), BUFFER_READ_PAST_END);
  EXPECT_EQ(b.position, 4);
  b.Seek(0, 6);
  EXPECT_EQ(ReadReal(b, buffer_u8), BUFFER_READ_PAST_END);
  // Seeking far past the end of a fixed buffer is accepted; it is the next read or write that
  // fails.
  b.Seek(0, 100);
  EXPECT_EQ(ReadReal(b, buffer_u8), BUFFER_READ_PAST_END);
  EXPECT_EQ(WriteReal(b, buffer_u8, 1), BUFFER_NO_ROOM);
}

TEST(Buffer, StringsWithAndWithoutTerminator) {
  Buffer_Standard b(32, buffer_grow, 1);
  Value hello("hello");
  Value plain("abc");
  EXPECT_EQ(b.Write(buffer_string, hello.v), 0);
  // The string takes 5 letters and a zero byte, 6 in all. The text then adds only its 3 letters,
  // which gives 9.
  EXPECT_EQ(b.position, 6);
  EXPECT_EQ(b.Write(buffer_text, plain.v), 0);
  EXPECT_EQ(b.position, 9);
  b.Seek(0, 0);
  Value out;
  b.Read(buffer_string, out.v);
  ASSERT_EQ(KindOf(out.v), static_cast<int>(KIND_STRING));
  EXPECT_STREQ(out.v.str, "hello");
  EXPECT_EQ(b.position, 6);

  // No NUL within the used data: the rest of it, position one past.
  Buffer_Standard t(4, buffer_fixed, 1);
  std::memcpy(t.data, "wxyz", 4);
  t.Read(buffer_string, out.v);
  EXPECT_STREQ(out.v.str, "wxyz");
  // The position counts the missing terminator as if it were there: 4 letters + 1 = 5, one more
  // than the size.
  EXPECT_EQ(t.position, 5);

  // A text read beyond the used data never looks past it.
  Buffer_Standard g(64, buffer_grow, 1);
  g.Resize(8);
  // The second argument forces the used size down to 2, so position 5 below lies inside the buffer
  // but beyond its used data.
  g.UpdateUsedSize(2, true);
  g.Seek(0, 5);
  g.Read(buffer_text, out.v);
  // An empty result may come as a null pointer or as an empty text; both are accepted here.
  EXPECT_STREQ(out.v.str ? out.v.str : "", "");
  EXPECT_EQ(g.position, 6);
}

TEST(Buffer, PeekAndPoke) {
  Buffer_Standard b(8, buffer_fixed, 4);
  Value v(0x1234);
  // Poke and Peek take the offset as given: alignment 4 does not move offset 1, and the position
  // is not touched.
  b.Poke(1, buffer_u16, v.v);
  EXPECT_EQ(HexBytes(b, 0, 4), "00 34 12 00");
  EXPECT_EQ(b.position, 0);
  Value out;
  b.Peek(1, buffer_u16, out.v);
  EXPECT_EQ(out.v.real, 0x1234);
  // Offset 7 is inside the buffer, but the second byte of a u16 would be at 8. The result is 0,
  // not a partial value.
  b.Peek(7, buffer_u16, out.v);
  EXPECT_EQ(out.v.real, 0);
  b.Peek(-1, buffer_u8, out.v);
  EXPECT_EQ(out.v.real, 0);
  b.Peek(0, buffer_u64, out.v);
  EXPECT_EQ(out.v.real, 0);
  b.Peek(0, buffer_string, out.v);
  EXPECT_EQ(KindOf(out.v), static_cast<int>(KIND_REAL));

  Buffer_Standard c(8, buffer_fixed, 1);
  Value big(5);
  // None of these five pokes may store anything: u64 and f16 are not accepted, a u16 at 7 does not
  // fit, and 8 and -1 lie outside. The u8 at 7 afterwards shows that the last byte itself can be
  // reached.
  c.Poke(0, buffer_u64, big.v);
  c.Poke(7, buffer_u16, big.v);
  c.Poke(8, buffer_u8, big.v);
  c.Poke(-1, buffer_u8, big.v);
  c.Poke(0, buffer_f16, big.v);
  EXPECT_EQ(HexBytes(c), "00 00 00 00 00 00 00 00");
  c.Poke(7, buffer_u8, big.v);
  EXPECT_EQ(c.data[7], 5);

  Buffer_Standard w(5, buffer_wrap, 1);
  Value word(static_cast<double>(0x44332211));
  // A wrap buffer reduces the offset by its size: 8 mod 5 and 13 mod 5 are both 3, so the peek
  // below finds the poked word.
  w.Poke(8, buffer_u32, word.v);
  EXPECT_EQ(HexBytes(w), "33 44 00 11 22");
  w.Peek(13, buffer_u32, out.v);
  EXPECT_EQ(out.v.real, static_cast<double>(0x44332211));
}

TEST(Buffer, UsedSizeFollowsWritesOnly) {
  Buffer_Standard b(0, buffer_grow, 1);
  EXPECT_EQ(b.usedSize, 0);
  WriteReal(b, buffer_u32, 1);
  EXPECT_EQ(b.usedSize, 4);
  b.Seek(0, 0);
  ReadReal(b, buffer_u32);
  EXPECT_EQ(b.usedSize, 4);
  // Without the force flag the used size can only rise, so asking for 2 leaves 4. With it the size
  // drops to 2. Asking for 1000 is limited to the buffer's size.
  EXPECT_EQ(b.UpdateUsedSize(2), 4);
  EXPECT_EQ(b.UpdateUsedSize(2, true), 2);
  EXPECT_EQ(b.UpdateUsedSize(1000), b.size);
}

TEST(Buffer, SeekOrigins) {
  Buffer_Standard b(10, buffer_fixed, 1);
  // Origin 0 counts from the start and origin 1 from the current position. Origin 2 counts
  // backwards from the end: 4 gives 10 - 4 = 6, while -4 would give 14 and is limited to 10.
  // Results below 0 become 0.
  EXPECT_EQ(b.Seek(0, -5), 0);
  EXPECT_EQ(b.Seek(0, 50), 50);
  EXPECT_EQ(b.Seek(1, -100), 0);
  EXPECT_EQ(b.Seek(1, 3), 3);
  EXPECT_EQ(b.Seek(2, 4), 6);
  EXPECT_EQ(b.Seek(2, -4), 10);
  EXPECT_EQ(b.Seek(2, 40), 0);
  EXPECT_EQ(b.Seek(9, 4), 0);

  Buffer_Standard w(6, buffer_wrap, 4);
  // A wrap buffer folds instead of limiting: 0 + 8 becomes 2 after one pass, with alignOffset 6
  // mod 4 = 2. Going back 3 gives -1, so 5, and undoes that pass. Going back 20 gives -15, and
  // adding 6 three times makes 3.
  EXPECT_EQ(w.Seek(1, 8), 2);
  EXPECT_EQ(w.alignOffset, 2);
  EXPECT_EQ(w.Seek(1, -3), 5);
  EXPECT_EQ(w.alignOffset, 0);
  EXPECT_EQ(w.Seek(1, -20), 3);
}

TEST(Buffer, ResizeKeepsBytesAndRefusesNegative) {
  Buffer_Standard b(4, buffer_fixed, 1);
  std::memcpy(b.data, "abcd", 4);
  b.Seek(0, 3);
  // The results fit the number of bytes kept: 4 when growing from 4 to 8, then 2 when shrinking to
  // 2.
  EXPECT_EQ(b.Resize(8), 4);
  EXPECT_EQ(b.size, 8);
  EXPECT_EQ(HexBytes(b), "61 62 63 64 00 00 00 00");
  EXPECT_EQ(b.position, 3);
  EXPECT_EQ(b.Resize(2), 2);
  // Position 3 no longer lies inside 2 bytes, so it goes back to the start.
  EXPECT_EQ(b.position, 0);
  // A negative size changes nothing, and the current size comes back.
  EXPECT_EQ(b.Resize(-1), 2);
  EXPECT_EQ(b.size, 2);
  EXPECT_EQ(HexBytes(b), "61 62");
}

TEST(Buffer, ByteStreamHelpers) {
  Buffer_Standard g(0, buffer_grow, 1);
  // A grow buffer doubles for bytes as for typed writes; the used size is
  // what was written.
  EXPECT_EQ(g.WriteBytes("abc", 1, 3), 3);
  EXPECT_EQ(g.size, 4);
  EXPECT_EQ(g.usedSize, 3);
  // The result counts bytes, not items: one item of 2 bytes gives 2. The end at 3 + 2 = 5 exceeds
  // 4, so the size doubles to 8.
  EXPECT_EQ(g.WriteBytes("de", 2, 1), 2);
  EXPECT_EQ(g.size, 8);
  EXPECT_EQ(g.usedSize, 5);
  EXPECT_EQ(HexBytes(g, 0, 5), "61 62 63 64 65");
  EXPECT_EQ(g.WriteBytes(nullptr, 1, 3), 0);
  EXPECT_EQ(g.WriteBytes("x", 0, 3), 0);

  Buffer_Standard f(4, buffer_fixed, 1);
  f.Seek(0, 2);
  // A byte write into a fixed buffer is cut to what fits, here 2 of 4. A typed write is refused
  // whole instead.
  EXPECT_EQ(f.WriteBytes("wxyz", 1, 4), 2);
  EXPECT_EQ(f.position, 4);
  EXPECT_EQ(f.WriteBytes("q", 1, 1), 0);
  f.Seek(0, 1);
  char out[8] = {};
  EXPECT_EQ(f.ReadBytes(out, 1, 8), 3);
  // Compared as memory because the first byte is zero and would end a string comparison.
  EXPECT_EQ(std::memcmp(out, "\0wx", 3), 0);

  Buffer_Standard w(4, buffer_wrap, 1);
  w.Seek(0, 3);
  EXPECT_EQ(w.WriteBytes("12345", 1, 5), 5);
  EXPECT_EQ(HexBytes(w), "32 33 34 35"); // five bytes through four: the first is overwritten
  EXPECT_EQ(w.position, 0);
  // Reading from offset 2 gives '4' and '5', then wraps to the start for '2' and '3'.
  w.Seek(0, 2);
  EXPECT_EQ(w.ReadBytes(out, 1, 4), 4);
  EXPECT_EQ(std::memcmp(out, "4523", 4), 0);
}

TEST(Buffer, FastBufferHoldsBytesOnly) {
  Buffer_Fast b(2, buffer_fast, 1);
  EXPECT_EQ(WriteReal(b, buffer_u16, 1), BUFFER_FAST_TYPE);
  // Only the low byte is kept: 257 - 256 = 1, which is read back below.
  EXPECT_EQ(WriteReal(b, buffer_u8, 257), 0);
  EXPECT_EQ(WriteReal(b, buffer_u8, 2), 0);
  EXPECT_EQ(WriteReal(b, buffer_u8, 3), BUFFER_NO_ROOM);
  b.Seek(0, 0);
  Value out;
  EXPECT_EQ(b.Read(buffer_s8, out.v), BUFFER_FAST_TYPE);
  EXPECT_EQ(b.Read(buffer_u8, out.v), 0);
  EXPECT_EQ(out.v.real, 1);
  b.Peek(1, buffer_u8, out.v);
  EXPECT_EQ(out.v.real, 2);
  b.Peek(2, buffer_u8, out.v);
  EXPECT_EQ(out.v.real, 0);
  Value nine(9);
  b.Poke(1, buffer_u8, nine.v);
  b.Poke(5, buffer_u8, nine.v);
  EXPECT_EQ(HexBytes(b), "01 09");
  b.Seek(0, 2);
  // At its end a fast buffer gives BUFFER_NO_ROOM for reads as well as for writes.
  EXPECT_EQ(b.Read(buffer_u8, out.v), BUFFER_NO_ROOM);
}

TEST(Buffer, NativeWritersAndReaders) {
  // With alignment 1 the fields follow each other without gaps: u32 at 0, int32 at 4, float at 8,
  // real at 12, int64 at 20 and the first string at 28. The reads below must take them in this
  // order.
  Buffer_Standard b(0, buffer_grow, 1);
  BufferWriteU32(&b, 0xFFFFFFFFu);
  BufferWriteInt32(&b, -7);
  BufferWriteFloat(&b, 2.5f);
  BufferWriteReal(&b, 0.125);
  BufferWriteInt64(&b, 0x0102030405060708LL);
  BufferWriteString(&b, "name");
  BufferWriteString(&b, nullptr);
  // After the string writes the scratch value is a real again, so it holds no pointer to a
  // caller's text.
  EXPECT_EQ(KindOf(b.scratch), static_cast<int>(KIND_REAL));
  b.Seek(0, 0);
  EXPECT_EQ(ReadReal(b, buffer_u32), 4294967295.0);
  EXPECT_EQ(BufferReadInt32(&b), -7);
  EXPECT_EQ(BufferReadFloat(&b), 2.5f);
  EXPECT_EQ(BufferReadReal(&b), 0.125);
  EXPECT_EQ(HexBytes(b, b.position, 8), "08 07 06 05 04 03 02 01");
  // HexBytes looked at the int64 without moving the position, so its 8 bytes are skipped by hand.
  b.Seek(1, 8);
  char *name = BufferReadString(&b);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "name");
  // The text returned by BufferReadString belongs to the caller, who must free it.
  FreeString(name);
  // The null string left the byte 04 here. It reads back as null, not as an empty text.
  EXPECT_EQ(b.data[b.position], 0x04);
  EXPECT_EQ(BufferReadString(&b), nullptr);
  EXPECT_EQ(b.PeekByte(0), 0xFF);
  b.Seek(0, 4);
  // -7 is FFFFFFF9 in hexadecimal, and its low byte comes first.
  EXPECT_EQ(b.ReadByte(), 0xF9);
}

TEST(Buffer, OverGivenMemory) {
  uint8_t *memory = static_cast<uint8_t *>(MemoryManager_Alloc(6, "test", __LINE__, MEMORY_ZERO_FILL));
  {
    // The last argument says who owns the memory. With false the buffer only borrows it, so the
    // block can still be read after this scope ends.
    Buffer_Standard b(memory, 6, buffer_fixed, 4, false);
    EXPECT_EQ(b.data, memory);
    EXPECT_EQ(b.usedSize, 6);
    WriteReal(b, buffer_u16, 0x0A0B);
  }
  EXPECT_EQ(memory[0], 0x0B);
  Buffer_Standard owner(memory, 6, buffer_fixed, 1, true); // frees it
}

// ---------------------------------------------------------------- value form

TEST(BufferValueForm, RoundTrips) {
  Buffer_Standard b(0, buffer_grow, 1);
  // Includes a null text, which must come back as a string with a null pointer and not as an empty
  // one.
  ScriptValue values[4] = {MakeReal(2.5), MakeString("text"), MakeString(nullptr), MakeInt64(77)};
  for (ScriptValue &v : values) WriteValueToBuffer(v, &b);
  b.Seek(0, 0);
  ScriptValue r = MakeUndefined();
  ASSERT_TRUE(ReadValueFromBuffer(r, &b));
  EXPECT_EQ(r.kind, KIND_REAL);
  EXPECT_EQ(r.real, 2.5);
  ASSERT_TRUE(ReadValueFromBuffer(r, &b));
  EXPECT_EQ(r.kind, KIND_STRING);
  EXPECT_STREQ(r.str, "text");
  ASSERT_TRUE(ReadValueFromBuffer(r, &b));
  EXPECT_EQ(r.kind, KIND_STRING);
  EXPECT_EQ(r.str, nullptr);
  ASSERT_TRUE(ReadValueFromBuffer(r, &b));
  EXPECT_EQ(r.kind, KIND_INT64); // only the kind word survives
  EXPECT_EQ(r.v64, 0);
  // The reader used up exactly the bytes that were written, so further values could follow in
  // step.
  EXPECT_EQ(b.position, b.usedSize);
  FreeValue(r);
  for (ScriptValue &v : values) FreeValue(v);
}

TEST(BufferValueForm, ArraysAndMarkedReals) {
  ScriptValue a = MakeUndefined();
  ScriptValue one = MakeReal(1), txt = MakeString("a"), two = MakeReal(2);
  // Each index packs a row and a column, so the array gets two rows of different length, 2 and 1.
  SetArrayElement(a, one, PackArrayIndex(0, 0));
  SetArrayElement(a, txt, PackArrayIndex(0, 1));
  SetArrayElement(a, two, PackArrayIndex(1, 0));
  ScriptValue marked = MakeReal(3);
  // The mark is kept in the kind word beside the kind. It must survive the trip, as the check of
  // m.kind shows.
  SetKindMark(marked, KIND_MARK_MAP);
  ScriptValue nullArray = MakeUndefined();
  nullArray.kind = KIND_ARRAY;
  nullArray.arr = nullptr;

  // Alignment 4 here, where the test above uses 1, so writer and reader must pad in the same way.
  Buffer_Standard b(0, buffer_grow, 4);
  WriteValueToBuffer(a, &b);
  WriteValueToBuffer(marked, &b);
  WriteValueToBuffer(nullArray, &b);
  WriteValueToBuffer(two, &b);
  b.Seek(0, 0);

  ScriptValue r = MakeUndefined();
  ASSERT_TRUE(ReadValueFromBuffer(r, &b));
  ASSERT_EQ(KindOf(r), static_cast<int>(KIND_ARRAY));
  ASSERT_EQ(r.arr->rowCount, 2);
  EXPECT_EQ(r.arr->rows[0].length, 2);
  EXPECT_EQ(r.arr->rows[0].items[0].real, 1);
  EXPECT_STREQ(r.arr->rows[0].items[1].str, "a");
  EXPECT_EQ(r.arr->rows[1].items[0].real, 2);
  // The array must name the variable it was read into as its owner.
  EXPECT_EQ(r.arr->owner, &r);
  ScriptValue m = MakeUndefined();
  ASSERT_TRUE(ReadValueFromBuffer(m, &b));
  EXPECT_EQ(m.kind, KIND_MARK_MAP);
  ScriptValue n = MakeUndefined();
  ASSERT_TRUE(ReadValueFromBuffer(n, &b));
  EXPECT_EQ(KindOf(n), static_cast<int>(KIND_ARRAY));
  ScriptValue last = MakeUndefined();
  ASSERT_TRUE(ReadValueFromBuffer(last, &b)); // the null array kept the fields after it in step
  EXPECT_EQ(last.real, 2);
  for (ScriptValue *v : {&a, &one, &txt, &two, &marked, &r, &m, &n, &last}) FreeValue(*v);
}

// Grow buffers double at every size: past 1 GiB they go to the widest size
// instead of growing by the bytes of each write (which copied the whole
// buffer every time).
TEST(BufferGrowth, GeometricAtEverySize) {
  // The sums are done in 64 bits because the ends tested go up to 2 to the power of 33, beyond a
  // 32 bit integer.
  constexpr int64_t GiB = int64_t(1) << 30;
  // For each case, the current size, the end that must fit and the expected new size: 4 to hold 34
  // doubles to 64, and 0 to hold 5 gives 8. An end above BUFFER_MAX_SIZE gives -1.
  struct Case {
    int64_t size, end, grown;
  } cases[] = {
      {4, 8, 8},
      {4, 34, 64},
      {0, 5, 8},
      {GiB / 2, GiB / 2 + 1, GiB},
      {GiB - 1, GiB, BUFFER_MAX_SIZE},
      {GiB, GiB + 8, BUFFER_MAX_SIZE},
      {BUFFER_MAX_SIZE - 8, BUFFER_MAX_SIZE, BUFFER_MAX_SIZE},
      {BUFFER_MAX_SIZE, BUFFER_MAX_SIZE + 1, -1},
      {8, int64_t(1) << 33, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " to hold " + std::to_string(c.end));
    EXPECT_EQ(GrownCapacity(c.size, c.end, BUFFER_MAX_SIZE), c.grown);
  }
}

TEST(BufferValueForm, DamagedBytesFail) {
  // The words of an array are its kind, 2, then the row count, then for each row an item count
  // followed by the items. A count must be checked against the bytes left before it is used to
  // reserve memory or to loop.
  struct Case {
    std::vector<int32_t> words;
  } cases[] = {
      {{2, 1000000}},                                            // more rows than bytes
      {{2, -1}},                                                 // negative row count
      {{2, 1, 50}},                                              // more items than bytes
      {{2, 1, 1, 0}},                                            // an item cut short (real without its 8 bytes)
      {{0}},                                                     // a real without its bytes
      {{static_cast<int32_t>(KIND_STRING | KIND_MARK_LIST), 0}}, // marked text: no writer makes it
      {{}},                                                      // nothing at all
  };
  for (const Case &c : cases) {
    Buffer_Standard b(0, buffer_grow, 1);
    for (int32_t w : c.words) BufferWriteInt32(&b, w);
    b.Seek(0, 0);
    // Starts as a real so that the undefined kind below shows that the failed read replaced it.
    ScriptValue r = MakeReal(5);
    EXPECT_FALSE(ReadValueFromBuffer(r, &b)) << c.words.size();
    EXPECT_EQ(KindOf(r), static_cast<int>(KIND_UNDEFINED));
    FreeValue(r);
  }
  // Deep nesting is bounded.
  Buffer_Standard deep(0, buffer_grow, 1);
  // Each group of three words is an array with one row and one item, and the next group is that
  // item. This makes 2000 arrays inside one another, which would cost a level of recursion each if
  // the depth had no limit.
  for (int i = 0; i < 2000; ++i) {
    BufferWriteInt32(&deep, 2);
    BufferWriteInt32(&deep, 1);
    BufferWriteInt32(&deep, 1);
  }
  deep.Seek(0, 0);
  ScriptValue r = MakeUndefined();
  EXPECT_FALSE(ReadValueFromBuffer(r, &deep));
  FreeValue(r);
}

} // namespace

namespace {

TEST(BufferValueForm, RandomBytesNeverReadPastTheBuffer) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  uint32_t seed = 777;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    // The upper 16 bits are used because the low bits of this kind of generator repeat after short
    // periods.
    return seed >> 16;
  };
  for (int round = 0; round < 400; ++round) {
    int n = static_cast<int>(next() % 40);
    Buffer_Standard b(n, buffer_fixed, 1);
    // Roughly a third of the bytes can take any value and the others are 0 to 3, which makes small
    // kinds and counts more likely than fully random bytes would.
    for (int i = 0; i < n; ++i) b.data[i] = static_cast<uint8_t>(next() % 3 == 0 ? next() : next() % 4);
    int guard = 0;
    while (b.position < b.size && guard++ < 50) {
      ScriptValue v = MakeUndefined();
      bool ok = ReadValueFromBuffer(v, &b);
      FreeValue(v);
      // One past the size is allowed: a string without a terminator leaves the position there.
      ASSERT_LE(b.position, b.size + 1);
      if (!ok) break;
    }
    // At most 39 bytes hold no more than nine kind words of 4 bytes, so reaching 50 would mean
    // that reads succeed without moving on.
    EXPECT_LT(guard, 50);
  }
}

} // namespace
