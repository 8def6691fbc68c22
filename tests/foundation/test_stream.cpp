/*
 * Exercises the in-memory byte stream and its helpers for hex text, compressed blocks and files.
 * Reads and writes share one position, so a test writes fields, rewinds and reads them back in the
 * same order. GetSize reports the capacity, which may be larger than what was written, so the
 * written length is taken from GetPosition. Bad input makes a reader return zero, null or an empty
 * stream and never an exception, and the damage tests and the random loop at the end check that
 * the position still stays within bounds.
 */
#include "Files/IO/Linux/LoadSave.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"
#include "save_area_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// ToHex covers the bytes before the position, not the whole capacity, so a stream at position 0
// gives null. The text is a block the caller has to free.
std::string Hex(CMemoryStream &s) {
  char *text = nullptr;
  s.ToHex(&text);
  std::string r = text ? text : "<null>";
  if (text) MemoryManager_Free(text);
  return r;
}

TEST(MemoryStream, GrowthRule) {
  CMemoryStream s(0);
  EXPECT_EQ(s.GetData(), nullptr);
  s.WriteInt32(7);
  EXPECT_EQ(s.GetSize(), 4);
  // Integers are stored with the low byte first.
  EXPECT_EQ(Hex(s), "07000000");

  CMemoryStream t(10);
  t.SetPosition(8);
  uint8_t four[4] = {1, 2, 3, 4};
  EXPECT_EQ(t.WriteBytes(four, 4), 4);
  // The new capacity is the larger of twice the old one and the end of the write. 8 + 4 = 12 is
  // past 10, so it doubles to 20. In the next stream 8 + 30 = 38 beats 20 and is taken exactly.
  EXPECT_EQ(t.GetSize(), 20);
  CMemoryStream t2(10);
  t2.SetPosition(8);
  uint8_t thirty[30] = {};
  EXPECT_EQ(t2.WriteBytes(thirty, 30), 30);
  EXPECT_EQ(t2.GetSize(), 38);
  EXPECT_EQ(t.WriteBytes(thirty, 30), 30); // at 12 of 20: 42 beats doubling to 40
  EXPECT_EQ(t.GetSize(), 42);
  EXPECT_EQ(t.WriteBytes(nullptr, 3), 0);
  EXPECT_EQ(t.WriteBytes(four, 0), 0);
  EXPECT_EQ(t.Reserve(0), 0);
}

TEST(MemoryStream, TypedFieldsRoundTrip) {
  CMemoryStream s(0);
  s.WriteInt32(-5);
  s.WriteInt64(0x0102030405060708LL);
  s.WriteReal(2.75);
  s.WriteBool(true);
  s.WriteString("hello");
  s.WriteString("");
  s.WriteString(nullptr);
  // Taken from the position because the capacity may be larger. At the end it proves that the
  // reads consumed exactly what was written.
  int written = s.GetPosition();
  s.SetPosition(0);
  EXPECT_EQ(s.ReadInt32(), -5);
  EXPECT_EQ(s.ReadInt64(), 0x0102030405060708LL);
  EXPECT_DOUBLE_EQ(s.ReadReal(), 2.75);
  EXPECT_TRUE(s.ReadBool());
  char *text = s.ReadStringAlloc();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "hello");
  MemoryManager_Free(text);
  // A non-null start value shows that ReadString stores the null itself. Empty and null strings
  // both come back as null.
  char *empty = reinterpret_cast<char *>(1);
  s.ReadString(&empty);
  EXPECT_EQ(empty, nullptr);
  EXPECT_EQ(s.ReadStringAlloc(), nullptr);
  EXPECT_EQ(s.GetPosition(), written);
}

TEST(MemoryStream, ReadsAtTheEndYieldZeroAndStay) {
  CMemoryStream s(0);
  s.WriteInt32(1);
  EXPECT_EQ(s.GetPosition(), s.GetSize());
  EXPECT_EQ(s.ReadInt32(), 0);
  EXPECT_EQ(s.GetPosition(), 4);
  EXPECT_EQ(s.ReadReal(), 0.0);
  EXPECT_EQ(s.GetPosition(), 4);
}

TEST(MemoryStream, DamagedCountsFailWithoutReadingPast) {
  struct Case {
    // The first four bytes form a count, low byte first: FF FF FF 7F is the largest int32 and F0
    // FF FF FF is -16.
    std::vector<uint8_t> bytes;
    int which; // 0 int32, 1 real, 2 string, 3 sub-stream, 4 skip
  } cases[] = {
      {{1, 2}, 0},                        // field cut short
      {{1, 2, 3, 4, 5}, 1},               // real cut short
      {{10, 0, 0, 0, 'a', 'b'}, 2},       // string longer than the stream
      {{0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 2}, // negative string count
      {{0xFF, 0xFF, 0xFF, 0x7F, 'a'}, 3}, // huge sub-stream
      {{0xF0, 0xFF, 0xFF, 0xFF, 'a'}, 3}, // negative sub-stream
      {{100, 0, 0, 0, 1, 2}, 4},          // skip past the end
  };
  for (const Case &c : cases) {
    CMemoryStream s(0);
    // Written in one call, so the capacity equals the data and no spare bytes hide a read that
    // goes too far.
    s.WriteBytes(c.bytes.data(), static_cast<int>(c.bytes.size()));
    s.SetPosition(0);
    switch (c.which) {
    case 0: EXPECT_EQ(s.ReadInt32(), 0); break;
    case 1: EXPECT_EQ(s.ReadReal(), 0.0); break;
    case 2: EXPECT_EQ(s.ReadStringAlloc(), nullptr); break;
    case 3: {
      CMemoryStream *sub = s.ReadSubStream();
      // A bad count gives an empty stream and not null, and the caller still has to delete it.
      EXPECT_EQ(sub->GetSize(), 0);
      DeleteStream(sub);
      break;
    }
    case 4: s.SkipBlock(); break;
    }
    // A failed read moves the position to the end, so later reads also yield zero instead of
    // picking up bytes from the middle of a broken field.
    EXPECT_EQ(s.GetPosition(), s.GetSize()) << "case " << c.which;
    EXPECT_EQ(s.ReadInt32(), 0);
  }
}

TEST(MemoryStream, NegativePositionNeverTouchesMemory) {
  CMemoryStream s(8);
  // Seek accepts a negative position as it is; the read and write calls are the ones that refuse
  // to work there.
  s.Seek(-4, 0);
  EXPECT_EQ(s.GetPosition(), -4);
  uint8_t b[4] = {1, 2, 3, 4};
  EXPECT_EQ(s.WriteBytes(b, 4), 0);
  EXPECT_EQ(s.ReadBytes(b, 4), 0);
  EXPECT_EQ(s.ReadInt32(), 0);
  s.WriteInt32(5);
  EXPECT_EQ(s.GetSize(), 8);
  // Origin 2 counts from the end and 1 from the current position: 8 + 2 = 10, then 10 - 3 = 7. A
  // position past the end is allowed.
  EXPECT_EQ(s.Seek(2, 2), 10);
  EXPECT_EQ(s.Seek(-3, 1), 7);
  EXPECT_EQ(s.Seek(1, 0x10000 + 5), 7); // origin read as 16 bits: 5 is unknown
}

TEST(MemoryStream, SubStreamsAndCopies) {
  CMemoryStream s(0);
  // A sub-stream is a four-byte length followed by that many bytes.
  s.WriteInt32(3);
  s.WriteBytes("abc", 3);
  s.WriteInt32(99);
  s.SetPosition(0);
  CMemoryStream *sub = s.ReadSubStream();
  EXPECT_EQ(sub->GetSize(), 3);
  EXPECT_EQ(sub->GetPosition(), 0);
  EXPECT_EQ(std::memcmp(sub->GetData(), "abc", 3), 0);
  DeleteStream(sub);
  EXPECT_EQ(s.ReadInt32(), 99);

  s.SetPosition(5);
  CMemoryStream whole(0);
  EXPECT_EQ(s.GetSize(), 16); // grown 4 -> 8 -> 16: the size is the capacity
  // A count of 0 means the whole source from its start, whatever its position, here 5.
  EXPECT_EQ(whole.CopyFromStream(&s, 0), 16);
  EXPECT_EQ(s.GetPosition(), s.GetSize());
  EXPECT_EQ(whole.GetSize(), 16);

  s.SetPosition(4);
  CMemoryStream part(0);
  // Only 16 - 4 = 12 bytes are left after the position, so the request for 100 is cut down.
  EXPECT_EQ(part.CopyFromStream(&s, 100), 12);
  EXPECT_EQ(s.GetPosition(), 16);

  s.SetPosition(4);
  {
    CMemoryStream view(0);
    // With true the view points into the memory of s and copies nothing, so s has to keep that
    // block alive while the view borrows it.
    EXPECT_EQ(view.CopyFrom(&s, 3, true), 3);
    EXPECT_TRUE(view.IsBorrowed());
    EXPECT_EQ(view.GetData(), s.GetData() + 4);
    EXPECT_EQ(view.GetSize(), 3);
    EXPECT_EQ(s.GetPosition(), 7);
    // Writing past a borrowed view copies the bytes first.
    view.WriteBytes("d", 1);
    EXPECT_FALSE(view.IsBorrowed());
    EXPECT_EQ(std::memcmp(view.GetData(), "abcd", 4), 0);
  }
  {
    // Copying into a view never writes into the bytes it shows.
    s.SetPosition(4);
    CMemoryStream view(0);
    view.CopyFrom(&s, 3, true);
    view.SetPosition(0);
    CMemoryStream other(0);
    other.WriteBytes("XY", 2);
    other.SetPosition(0);
    EXPECT_EQ(view.CopyFromStream(&other, 2), 2);
    EXPECT_FALSE(view.IsBorrowed());
    // X and Y replace a and b, and the c that was only borrowed has been carried over into the
    // view's own copy.
    EXPECT_EQ(std::memcmp(view.GetData(), "XYc", 3), 0);
  }
  EXPECT_EQ(std::memcmp(s.GetData() + 4, "abc", 3), 0);
}

TEST(MemoryStream, HexForms) {
  CMemoryStream s(4);
  EXPECT_EQ(Hex(s), "<null>");
  // Replaces the contents, shrinks the size from 4 to 2 and leaves the position at the start.
  // Lower-case digits are accepted, though ToHex writes upper case.
  s.FromHex("01ab");
  EXPECT_EQ(s.GetSize(), 2);
  EXPECT_EQ(s.GetPosition(), 0);
  EXPECT_EQ(s.GetData()[0], 0x01);
  EXPECT_EQ(s.GetData()[1], 0xAB);
  CMemoryStream u(0);
  u.FromHex("01AB");
  EXPECT_EQ(std::memcmp(u.GetData(), s.GetData(), 2), 0);
  u.SetPosition(2);
  EXPECT_EQ(Hex(u), "01AB");
  // Empty text changes nothing, so the two bytes remain.
  u.FromHex("");
  EXPECT_EQ(u.GetSize(), 2);
  // Only 0F makes a byte: zz is not hexadecimal and the final 1 has no partner.
  u.FromHex("zz0F1");
  EXPECT_EQ(u.GetSize(), 1);
  EXPECT_EQ(u.GetData()[0], 0x0F);
}

TEST(MemoryStream, CompressedBlocksRoundTrip) {
  for (int n : {1, 1000, 40000, 200000}) {
    CMemoryStream src(0);
    for (int i = 0; i < n; ++i) {
      // The largest product, 199999 * 7919, is about 1.58 billion and still fits in an int.
      uint8_t b = static_cast<uint8_t>((i * 7919) >> 3);
      src.WriteBytes(&b, 1);
    }
    // The whole stream is packed whatever its position, and the position is put back afterwards.
    src.SetPosition(n / 2);
    CMemoryStream block(0);
    block.WriteInt32(1234);
    WriteCompressedStream(&block, &src);
    // A number on each side of the block shows that unpacking stops exactly at the end of the
    // block.
    block.WriteInt32(5678);
    EXPECT_EQ(src.GetPosition(), n / 2);
    block.SetPosition(0);
    EXPECT_EQ(block.ReadInt32(), 1234);
    testing::internal::CaptureStdout();
    CMemoryStream *out = ZDecompressStream(&block);
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_NE(out, nullptr) << n;
    EXPECT_NE(log.find("ZDecompressStream "), std::string::npos);
    EXPECT_NE(log.find("Done ZDecompressStream\n"), std::string::npos);
    // The packed data is the source's whole capacity. 1000 single-byte writes double it up to
    // 1024, so the result may be longer than n.
    EXPECT_GE(out->GetSize(), n);
    EXPECT_EQ(out->GetPosition(), 0);
    EXPECT_EQ(std::memcmp(out->GetData(), src.GetData(), static_cast<size_t>(n)), 0);
    DeleteStream(out);
    EXPECT_EQ(block.ReadInt32(), 5678);
  }
}

TEST(MemoryStream, DamagedCompressedBlocksGiveNull) {
  CMemoryStream src(0);
  src.WriteBytes("some text to pack, some text to pack", 36);
  CMemoryStream good(0);
  WriteCompressedStream(&good, &src);

  struct Damage {
    int at;
    // Offsets 6 and 10 lie in the packed data behind the four-byte length. The entries at 0
    // replace that length with a huge, a negative and a zero value.
    int32_t value; // -1: flip the byte; else the new length word
  } damages[] = {{6, -1}, {10, -1}, {0, 0x7FFFFFF0}, {0, -8}, {0, 0}};
  for (const Damage &d : damages) {
    CMemoryStream bad(0);
    // Copies up to the position, which is the written length, and leaves out spare capacity.
    bad.WriteBytes(good.GetData(), good.GetPosition());
    if (d.value == -1)
      bad.GetData()[d.at] ^= 0x5A;
    else
      std::memcpy(bad.GetData(), &d.value, 4);
    bad.SetPosition(0);
    testing::internal::CaptureStdout();
    CMemoryStream *out = ZDecompressStream(&bad);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, nullptr) << d.at << " " << d.value;
    if (out) DeleteStream(out);
  }

  // A block cut short inside the zlib data.
  CMemoryStream cut(0);
  // The length matches the ten bytes that follow, so the count is valid and only the unpacking can
  // notice the missing end.
  int32_t len = 10;
  cut.WriteBytes(&len, 4);
  cut.WriteBytes(good.GetData() + 4, 10);
  cut.SetPosition(0);
  testing::internal::CaptureStdout();
  CMemoryStream *out = ZDecompressStream(&cut);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, nullptr);
  // The block is still consumed, 4 + 10 = 14 bytes, although unpacking failed.
  EXPECT_EQ(cut.GetPosition(), 14);
}

TEST(MemoryStream, DescrambleIsRefused) {
  CMemoryStream s(8);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(StreamDescramble(&s, 0, 8));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("not supported"), std::string::npos);
}

using qftest::SaveAreaTest;

TEST_F(SaveAreaTest, StreamLoadsFromSaveAreaThenBundle) {
  WriteBundle("data.bin", "BUNDLEDATA");
  CMemoryStream s(0);
  // The last argument is an offset into the file: skipping 2 of 10 bytes leaves 8. The bundle file
  // is found although its name differs in case.
  Stream_LoadFromFile(&s, "Data.bin", 2);
  EXPECT_EQ(s.GetSize(), 8);
  EXPECT_EQ(std::memcmp(s.GetData(), "NDLEDATA", 8), 0);
  WriteSave("Data.bin", "SAVE");
  // Once the save area has the file, it wins over the bundle.
  Stream_LoadFromFile(&s, "Data.bin", 0);
  EXPECT_EQ(s.GetSize(), 4);
  // The offset lies past the four bytes of the save file, which empties the stream.
  Stream_LoadFromFile(&s, "Data.bin", 10);
  EXPECT_EQ(s.GetSize(), 0);
  Stream_LoadFromFile(&s, "missing.bin", 0);
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetData(), nullptr);

  CMemoryStream w(0);
  w.WriteBytes("xyz", 3);
  std::string path = m_home.File("raw.bin");
  EXPECT_TRUE(Stream_SaveToFile(&w, path.c_str()));
  EXPECT_EQ(qftest::ReadFile(path), "xyz");
  CMemoryStream none(0);
  // A stream that holds no data is not saved, and the call reports failure.
  EXPECT_FALSE(Stream_SaveToFile(&none, path.c_str()));
}

} // namespace

namespace {

// Random damage never moves a reader outside the stream or stops it ending.
TEST(MemoryStream, RandomBytesStayInside) {
  // A fixed seed makes every run the same, so a failing round can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    // The high bits are used because the low bits of this kind of generator repeat after a short
    // cycle.
    return seed >> 16;
  };
  for (int round = 0; round < 400; ++round) {
    CMemoryStream s(0);
    int n = static_cast<int>(next() % 48);
    for (int i = 0; i < n; ++i) {
      // Small counts are likelier than huge ones, so readers get past the count.
      uint8_t b = static_cast<uint8_t>(next() % 4 == 0 ? next() : next() % 9);
      s.WriteBytes(&b, 1);
    }
    s.SetPosition(0);
    int steps = 0;
    // A round has at most 47 bytes, so 100 steps are plenty if each reader moves on by at least
    // one byte. Reaching the limit means that one stood still.
    while (s.GetPosition() < s.GetSize() && steps++ < 100) {
      switch (next() % 5) {
      case 0: {
        char *t = s.ReadStringAlloc();
        if (t) MemoryManager_Free(t);
        break;
      }
      case 1: DeleteStream(s.ReadSubStream()); break;
      case 2: s.SkipBlock(); break;
      case 3: s.ReadReal(); break;
      case 4: {
        testing::internal::CaptureStdout();
        CMemoryStream *z = ZDecompressStream(&s);
        testing::internal::GetCapturedStdout();
        if (z) DeleteStream(z);
        break;
      }
      }
      ASSERT_GE(s.GetPosition(), 0);
      ASSERT_LE(s.GetPosition(), s.GetSize());
    }
    EXPECT_LT(steps, 100) << "round " << round;
  }
}

} // namespace
