/*
 * Checks file handles opened by name: text and binary modes, seeking, number parsing, and where
 * data is read from and stored. A handle works on a buffer in memory; a writable one is stored in
 * the save area when it is closed, so the tests close it before they compare the stored file.
 * Reading looks in the bundle before the save area, and the bundle itself is left unchanged.
 */
#include "Files/Buffer/IBuffer.h"
#include "Files/IO/LoadSaveFOpen.h"
#include "buffer_test_util.h"
#include "save_area_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qftest::SaveAreaTest;

TEST_F(SaveAreaTest, FileHandleByteOrderMarkInTextMode) {
  // The literal is split because a hex escape takes in all hex digits that follow, and "A" is one.
  WriteSave("bom.txt", "\xEF\xBB\xBF"
                       "A");
  FileHandle *t = FileHandle_Open("bom.txt", "rt");
  ASSERT_NE(t, nullptr);
  // Text mode skips the three mark bytes and gives 'A' (65); binary mode below gives the first of
  // them, 0xEF (239).
  EXPECT_EQ(FileHandle_GetChar(t), 65);
  EXPECT_TRUE(FileHandle_Close(t));
  FileHandle *b = FileHandle_Open("bom.txt", "rb");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(FileHandle_GetChar(b), 239);
  EXPECT_TRUE(FileHandle_Close(b));
}

// A line feed gets a carriage return unless one already precedes it. The result counts stored
// bytes, so "a\nb" gives 4, not 3.
TEST_F(SaveAreaTest, FileHandleWriteTextMakesCrLf) {
  struct Case {
    std::string text, stored;
  } cases[] = {
      {"a\nb", "a\r\nb"}, {"a\r\nb", "a\r\nb"}, {"\nx", "\r\nx"}, {"p\n\nq\r\n", "p\r\n\r\nq\r\n"}, {"", ""},
  };
  int n = 0;
  for (const Case &c : cases) {
    std::string name = "text" + std::to_string(n++) + ".txt";
    FileHandle *h = FileHandle_Open(name.c_str(), "w");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(FileHandle_WriteText(h, c.text.c_str()), static_cast<int>(c.stored.size()));
    EXPECT_TRUE(FileHandle_Close(h));
    EXPECT_EQ(ReadSave(name), c.stored);
  }
}

TEST_F(SaveAreaTest, FileHandleGetCharPastTheEnd) {
  WriteSave("empty.txt", "");
  FileHandle *h = FileHandle_Open("empty.txt", "rb");
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(FileHandle_Eof(h));
  EXPECT_TRUE(FileHandle_Eoln(h));
  EXPECT_EQ(FileHandle_GetChar(h), -1);
  // The position moves on even when there is nothing to read, so each failed call adds one.
  EXPECT_EQ(FileHandle_Tell(h), 1);
  EXPECT_EQ(FileHandle_GetChar(h), -1);
  EXPECT_EQ(FileHandle_Tell(h), 2);
  FileHandle_Close(h);
}

TEST_F(SaveAreaTest, FileHandleModes) {
  WriteSave("kept.txt", "old contents");
  FileHandle *w = FileHandle_Open("kept.txt", "w");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(FileHandle_Close(w));
  // Opening with "w" empties the file even though nothing was written.
  EXPECT_EQ(ReadSave("kept.txt"), "");

  FileHandle *a = FileHandle_Open("fresh.txt", "a+");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(FileHandle_Tell(a), 0);
  EXPECT_EQ(FileHandle_Write("xy", 1, 2, a), 2);
  EXPECT_TRUE(FileHandle_Close(a));
  EXPECT_EQ(ReadSave("fresh.txt"), "xy");

  a = FileHandle_Open("fresh.txt", "ab+");
  ASSERT_NE(a, nullptr);
  // Append mode starts at the end of the existing two bytes, so "z" follows them.
  EXPECT_EQ(FileHandle_Tell(a), 2);
  FileHandle_Write("z", 1, 1, a);
  FileHandle_Close(a);
  EXPECT_EQ(ReadSave("fresh.txt"), "xyz");

  // "rw" keeps the contents but starts at 0, so the write replaces the first byte.
  FileHandle *rw = FileHandle_Open("fresh.txt", "rw");
  ASSERT_NE(rw, nullptr);
  EXPECT_EQ(FileHandle_Tell(rw), 0);
  FileHandle_Write("Q", 1, 1, rw);
  FileHandle_Close(rw);
  EXPECT_EQ(ReadSave("fresh.txt"), "Qyz");

  EXPECT_EQ(FileHandle_Open("missing.txt", "rb"), nullptr);
  EXPECT_EQ(FileHandle_Open("missing.txt", "rt"), nullptr);
  FileHandle *r = FileHandle_Open("fresh.txt", "rb");
  ASSERT_NE(r, nullptr);
  FileHandle_Write("!", 1, 1, r);
  EXPECT_TRUE(FileHandle_Close(r)); // read-only: nothing written back
  EXPECT_EQ(ReadSave("fresh.txt"), "Qyz");
}

TEST_F(SaveAreaTest, FileHandleReadsBundleFirstAndWritesToSaveArea) {
  WriteBundle("both.txt", "bundle");
  WriteSave("both.txt", "save");
  FileHandle *h = FileHandle_Open("both.txt", "rb");
  ASSERT_NE(h, nullptr);
  char out[8] = {};
  // Eight bytes are asked for and six exist; the zeroed array then ends the string for the
  // comparison.
  EXPECT_EQ(FileHandle_Read(out, 1, 8, h), 6);
  EXPECT_STREQ(out, "bundle");
  FileHandle_Close(h);

  WriteBundle("only.txt", "from bundle");
  // The bundle file is found despite the different case, while the saved copy takes the name as
  // given here.
  h = FileHandle_Open("Only.TXT", "a+");
  ASSERT_NE(h, nullptr);
  FileHandle_WriteText(h, "\n+");
  EXPECT_TRUE(FileHandle_Close(h));
  EXPECT_EQ(ReadSave("Only.TXT"), "from bundle\r\n+");
  EXPECT_EQ(qftest::ReadFile(m_work.File("assets/only.txt")), "from bundle");
}

// The result counts the number's own characters, without the blanks before it: 4 for "12.5", while
// the position moves to 2 + 4 = 6. With no number at the position, the value becomes 0 and the
// position stays, so 'x' can still be read. The line break before "-3e2" is skipped like a blank.
TEST_F(SaveAreaTest, FileHandleReadReal) {
  WriteSave("nums.txt", "  12.5x\n-3e2");
  FileHandle *h = FileHandle_Open("nums.txt", "rt");
  ASSERT_NE(h, nullptr);
  double v = -1;
  EXPECT_EQ(FileHandle_ReadReal(h, &v), 4);
  EXPECT_EQ(v, 12.5);
  EXPECT_EQ(FileHandle_Tell(h), 6);
  EXPECT_EQ(FileHandle_ReadReal(h, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(FileHandle_Tell(h), 6);
  EXPECT_EQ(FileHandle_GetChar(h), 'x');
  EXPECT_TRUE(FileHandle_Eoln(h));
  EXPECT_EQ(FileHandle_ReadReal(h, &v), 4);
  EXPECT_EQ(v, -300);
  EXPECT_TRUE(FileHandle_Eof(h));
  EXPECT_EQ(FileHandle_ReadReal(h, &v), 0);
  FileHandle_Close(h);

  // A number at the very end of a grown buffer is bounded by its size.
  h = FileHandle_Open("grown.txt", "w");
  FileHandle_Write("77", 1, 2, h);
  FileHandle_Write("1", 1, 1, h);
  FileHandle_Seek(h, 0, 0);
  EXPECT_EQ(FileHandle_ReadReal(h, &v), 3);
  EXPECT_EQ(v, 771);
  FileHandle_Close(h);
}

TEST_F(SaveAreaTest, FileHandleSeek) {
  WriteSave("seek.bin", "0123456789");
  FileHandle *h = FileHandle_Open("seek.bin", "rb");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(FileHandle_Seek(h, 4, 0), 4);
  EXPECT_EQ(FileHandle_Seek(h, 2, 1), 6);
  // Origin 2 counts back from the end: 10 - 3 = 7. Results before the start become 0, and a
  // negative offset here stops at the end, 10. An unknown origin gives 0.
  EXPECT_EQ(FileHandle_Seek(h, 3, 2), 7);
  EXPECT_EQ(FileHandle_Seek(h, 99, 2), 0);
  EXPECT_EQ(FileHandle_Seek(h, 5, 7), 0);
  EXPECT_EQ(FileHandle_Seek(h, -4, 0), 0);
  EXPECT_EQ(FileHandle_Seek(h, -4, 1), 0);
  EXPECT_EQ(FileHandle_Seek(h, -4, 2), 10);
  FileHandle_Close(h);

  // A write past the end grows the file to the write's end with zero bytes
  // in the gap; a read there gives what is left.
  h = FileHandle_Open("gap.bin", "wb");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(FileHandle_Write("ab", 1, 2, h), 2);
  EXPECT_EQ(FileHandle_Seek(h, 5, 0), 5);
  EXPECT_TRUE(FileHandle_Eof(h));
  EXPECT_EQ(FileHandle_Write("z", 1, 1, h), 1);
  EXPECT_EQ(FileHandle_Seek(h, 1, 0), 1);
  char out[8] = {'?', '?', '?', '?', '?', '?', '?', '?'};
  // Read returns bytes, not elements: 2 * 4 = 8 are asked for, and 5 remain from position 1 of 6.
  EXPECT_EQ(FileHandle_Read(out, 2, 4, h), 5);
  // The length is given explicitly because the text contains zero bytes.
  EXPECT_EQ(std::string(out, 5), std::string("b\0\0\0z", 5));
  EXPECT_EQ(FileHandle_Read(out, 1, 1, h), 0);
  EXPECT_EQ(FileHandle_Write(nullptr, 1, 1, h), 0);
  EXPECT_EQ(FileHandle_Write("q", 1, 0, h), 0);
  EXPECT_TRUE(FileHandle_Close(h));
  EXPECT_EQ(ReadSave("gap.bin"), std::string("ab\0\0\0z", 6));
}

// Opening and writing succeed because they touch just the buffer; the refused path shows up at
// Close, which returns false and prints the name.
TEST_F(SaveAreaTest, FileHandleFailedWriteBackIsReported) {
  FileHandle *h = FileHandle_Open("../../../outside.txt", "w");
  ASSERT_NE(h, nullptr);
  FileHandle_Write("data", 1, 4, h);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(FileHandle_Close(h));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("File write failed: ../../../outside.txt"), std::string::npos);
  EXPECT_EQ(qftest::ReadFile(m_home.Path() + "/../outside.txt"), "");
}

} // namespace
