/*
 * Checks the shared text and number helpers and the spin wait. Several helpers return or replace
 * blocks of the memory manager, so the tests build their inputs with Block, keep the pointer that
 * comes back and free it at the end. Comparing pointers and block counts shows whether a block was
 * reused, replaced or released. The timing test sets up the clock before it reads it.
 */
#include "Files/Base/Common.h"
#include "Platform/Console.h"
#include "Files/Base/Timing.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// Returns a copy in a managed block, terminator included. It must come from the memory manager
// because the helpers under test may free or replace it.
char *Block(const char *text) {
  size_t n = std::strlen(text) + 1;
  char *b = static_cast<char *>(MemoryManager_Alloc(n, "test", __LINE__, MEMORY_ZERO_FILL));
  std::memcpy(b, text, n);
  return b;
}

TEST(Common, IntToRadixString) {
  struct Case {
    int32_t value;
    int radix;
    const char *text;
  } cases[] = {
      {255, 16, "ff"},
      {-10, 10, "-10"},
      {0, 2, "0"},
      {5, 2, "101"},
      {35, 36, "z"},
      {7, 1, ""},
      {7, 37, ""},
      {-255, 16, "-ff"},
      {INT32_MIN, 2, "-10000000000000000000000000000000"},
      {INT32_MAX, 10, "2147483647"},
  };
  for (const Case &c : cases) {
    // The longest result is INT32_MIN in radix 2: a sign, 32 digits and the terminator, 34 bytes
    // in all.
    char d[34];
    // The filler shows that the terminator is really written, also for radix 1 and 37, where an
    // empty text is expected.
    std::memset(d, 'q', sizeof d);
    EXPECT_EQ(IntToRadixString(c.value, d, c.radix), d);
    EXPECT_STREQ(d, c.text) << c.value << " radix " << c.radix;
  }
}

TEST(Common, ConcatUpTo10JoinsIntoTheDestination) {
  char *d = Block("ab");
  // The destination is also the first source, so its old text has to be read before the block is
  // replaced. The result is stored back because the block may move.
  d = ConcatUpTo10(d, d, "c", "", "", "", "", "", "", "", "");
  EXPECT_STREQ(d, "abc");
  EXPECT_GE(MemoryManager_GetSize(d), 4);

  d = ConcatUpTo10(d, "__newsprite", d, nullptr, "7", "", "", "", "", "", "");
  EXPECT_STREQ(d, "__newspriteabc7");

  // The result is not stored in d: it is null when all parts are empty, and the old block would be
  // lost.
  EXPECT_EQ(ConcatUpTo10(d, "", "", "", "", "", "", "", "", "", ""), nullptr);
  EXPECT_STREQ(d, "__newspriteabc7"); // left alone
  MemoryManager_Free(d);

  char *fresh = ConcatUpTo10(nullptr, "1", "2", "3", "4", "5", "6", "7", "8", "9", "10");
  EXPECT_STREQ(fresh, "12345678910");
  MemoryManager_Free(fresh);
}

TEST(Common, AssignTrimmed) {
  struct Case {
    const char *text;
    const char *trimmed;
  } cases[] = {
      {" x\t\n", "x"}, {"   ", ""}, {"", ""}, {"a b", "a b"}, {"\xC3\xA9z\xC3\xA9", "z"}, {"!x!", "!x!"},
  };
  // Bytes above the ASCII range are trimmed at the ends just like blanks, so both accented letters
  // around "z" go, while '!' stays.
  for (const Case &c : cases) {
    char *d = nullptr;
    AssignTrimmed(&d, c.text);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d, c.trimmed);
    MemoryManager_Free(d);
  }
  char *d = Block("a long enough block");
  char *before = d;
  // "short" fits in the existing block, so the pointer must not change; the longer text further
  // down needs a new block.
  AssignTrimmed(&d, "  short ");
  EXPECT_EQ(d, before);
  EXPECT_STREQ(d, "short");
  AssignTrimmed(&d, "a text longer than the block it replaces");
  EXPECT_NE(d, before);
  EXPECT_STREQ(d, "a text longer than the block it replaces");
  int32_t blocks = MemoryManager_BlockCount();
  // A null text frees the block and clears the pointer, hence one block fewer.
  AssignTrimmed(&d, nullptr);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(MemoryManager_BlockCount(), blocks - 1);
}

TEST(Common, ConvertHashNewlines) {
  struct Case {
    const char *text;
    const char *converted;
    int codePoints;
  } cases[] = {
      {"a#b", "a\rb", 3},
      {"a\\#b", "a#b", 3},
      {"##", "\r\r", 2},
      {"\\\\#", "\\#", 2},
      {"\xC3\xA9#\xE2\x82\xAC", "\xC3\xA9\r\xE2\x82\xAC", 3},
      {"\xF0\x9F\x98\x80#", "\xF0\x9F\x98\x80\r", 2},
      {"", "", 0},
  };
  for (const Case &c : cases) {
    // The conversion works in place, which is possible because the text never grows: a, backslash,
    // #, b shrinks from four bytes to three. The result counts code points, not bytes.
    std::string buffer = c.text;
    EXPECT_EQ(ConvertHashNewlines(&buffer[0]), c.codePoints) << c.text;
    EXPECT_STREQ(buffer.c_str(), c.converted);
  }
  EXPECT_EQ(ConvertHashNewlines(nullptr), 0);
}

TEST(Common, MechanicalHelpers) {
  EXPECT_EQ(RealToInt(-2.9), -2);
  EXPECT_EQ(RealToInt(2.9), 2);
  EXPECT_EQ(RealToInt(1e12), INT32_MIN);

  // Positions count from 1, which leaves 0 to mean not found or a null argument.
  EXPECT_EQ(StringPos("lo", "hello"), 4);
  EXPECT_EQ(StringPos("he", "hello"), 1);
  EXPECT_EQ(StringPos("x", "hello"), 0);
  EXPECT_EQ(StringPos(nullptr, "hello"), 0);
  EXPECT_EQ(StringPos("h", nullptr), 0);

  char text[] = "MiXeD 1";
  EXPECT_EQ(LowerCaseInPlace(text), text);
  EXPECT_STREQ(text, "mixed 1");
  EXPECT_STREQ(UpperCaseInPlace(text), "MIXED 1");

  uint16_t *wide = WidenString("A\xE9");
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide[0], 0x41);
  EXPECT_EQ(wide[1], 0xFFE9); // the byte taken as a signed char
  EXPECT_EQ(wide[2], 0);
  // Narrowing keeps the low byte, so 0xFFE9 becomes 0xE9 again and the round trip holds.
  char *narrow = NarrowString(wide);
  EXPECT_STREQ(narrow, "A\xE9");
  MemoryManager_Free(wide);
  MemoryManager_Free(narrow);
  EXPECT_EQ(WidenString(nullptr), nullptr);
  EXPECT_EQ(NarrowString(nullptr), nullptr);

  EXPECT_FALSE(PlatformIsBigEndian());
}

TEST(Common, StringToFontSaysItIsNotSupported) {
  testing::internal::CaptureStdout();
  StringToFont("Arial,12", nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("StringToFont() not implemented yet"), std::string::npos);
}

} // namespace

TEST(TimingSpinWait, WaitsAtLeastTheTimeAndNothingForZero) {
  Timing_Init();
  int64_t start = Timing_Time();
  Timing_SpinWait(2000);
  EXPECT_GE(Timing_Time() - start, 2000);
  start = Timing_Time();
  Timing_SpinWait(0);
  // Zero and negative times must return at once; the wide limit below allows for delays by the
  // scheduler.
  Timing_SpinWait(-50);
  EXPECT_LT(Timing_Time() - start, 1000000);
}
