// Values at their limits: arrays nested far deeper than the native stack
// could recurse are freed, printed, saved and read back; texts refuse a
// length past the longest a value holds, checked without making them.
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Run/Run_Global.h"
#include "Platform/MemoryManager.h"
#include "support/BuiltinCall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kDeep = 300000;

// An array holding an array ... holding the real 7, `depth` arrays in all.
ScriptValue NestedArrays(int depth) {
  ScriptValue inner = MakeReal(7);
  for (int level = 0; level < depth; ++level) {
    ScriptValue holder{};
    SetArrayElement(holder, inner, PackArrayIndex(0, 0));
    FreeValue(inner);
    inner = holder;
  }
  return inner;
}

// How many arrays deep a value goes, and what the innermost item is.
int DepthOf(const ScriptValue &v, double *innermost) {
  int depth = 0;
  const ScriptValue *at = &v;
  while (KindOf(*at) == KIND_ARRAY && at->arr != nullptr && at->arr->rowCount > 0 && at->arr->rows[0].length > 0) {
    ++depth;
    at = &at->arr->rows[0].items[0];
  }
  *innermost = KindOf(*at) == KIND_REAL ? at->real : -1;
  return depth;
}

TEST(DeepValues, NestedArraysAreFreedWithoutRecursing) {
  const int64_t blocks = MemoryManager_BlockCount();
  ScriptValue deep = NestedArrays(kDeep);
  EXPECT_GT(MemoryManager_BlockCount(), blocks + kDeep);
  // A second holder keeps the chain until it lets go too.
  ScriptValue other{};
  CopyValueShared(other, deep);
  FreeValue(deep);
  double innermost = 0;
  EXPECT_EQ(DepthOf(other, &innermost), kDeep);
  EXPECT_EQ(innermost, 7);
  FreeValue(other);
  EXPECT_EQ(MemoryManager_BlockCount(), blocks);
}

TEST(DeepValues, TextOfDeepArraysIsCutWithoutRecursing) {
  ScriptValue deep = NestedArrays(kDeep);
  TextBuffer buffer{};
  ValueToText(buffer, deep);
  const std::string text = TextBufferText(buffer);
  FreeTextBuffer(buffer);
  EXPECT_EQ(text.rfind("{ { ", 0), 0u);
  EXPECT_NE(text.find("{ ... }"), std::string::npos);
  EXPECT_EQ(text.find('7'), std::string::npos);
  EXPECT_LT(text.size(), 10000u);
  FreeValue(deep);
}

TEST(DeepValues, BufferFormOfDeepArraysRoundTrips) {
  ScriptValue deep = NestedArrays(kDeep);
  Buffer_Standard buffer(0, buffer_grow, 1);
  WriteValueToBuffer(deep, &buffer);
  FreeValue(deep);
  EXPECT_EQ(buffer.Position(), kDeep * 12 + 12); // kind, rows, length per level; the real's kind and bytes
  buffer.Seek(0, 0);
  ScriptValue back = MakeReal(0);
  ASSERT_TRUE(ReadValueFromBuffer(back, &buffer));
  double innermost = 0;
  EXPECT_EQ(DepthOf(back, &innermost), kDeep);
  EXPECT_EQ(innermost, 7);
  FreeValue(back);
}

// An array that holds itself is written with an empty array at the repeat,
// so the form ends and reads back.
TEST(DeepValues, AnArrayHoldingItselfIsWrittenOnce) {
  ScriptValue a{};
  qftest::MakeArrayHoldingItself(&a);
  Buffer_Standard buffer(0, buffer_grow, 1);
  WriteValueToBuffer(a, &buffer);
  buffer.Seek(0, 0);
  ScriptValue back = MakeReal(0);
  ASSERT_TRUE(ReadValueFromBuffer(back, &buffer));
  ASSERT_EQ(KindOf(back), static_cast<int>(KIND_ARRAY));
  const ScriptValue *first = ArrayElementPtr(back, PackArrayIndex(0, 0));
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(KindOf(*first), static_cast<int>(KIND_ARRAY));
  EXPECT_EQ(first->arr->rowCount, 0);
  EXPECT_EQ(ArrayElementPtr(back, PackArrayIndex(0, 1))->real, 1);
  FreeValue(back);
  // Break the cycle so the array goes.
  ScriptValue zero = MakeReal(0);
  SetArrayElement(a, zero, PackArrayIndex(0, 0));
  FreeValue(a);
}

// Counts that the bytes left cannot hold fail before anything is made for
// them, also when they hide under counts read before them.
TEST(DeepValues, CountsPromisedBeyondTheBytesFail) {
  const int64_t blocks = MemoryManager_BlockCount();
  struct Case {
    const char *what;
    std::vector<int32_t> words;
  } cases[] = {
      {"rows past the bytes", {2, 0x7FFFFFFF}},
      {"a row past the bytes", {2, 1, 0x7FFFFFFF}},
      // Two rows promised; the first row's nested array claims the bytes the second row is owed.
      {"nested rows over the owed", {2, 2, 1, 2, 2, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    {
      Buffer_Standard buffer(0, buffer_grow, 1);
      for (int32_t w : c.words) BufferWriteInt32(&buffer, w);
      buffer.Seek(0, 0);
      ScriptValue v = MakeReal(0);
      EXPECT_FALSE(ReadValueFromBuffer(v, &buffer));
      FreeValue(v);
    }
    EXPECT_EQ(MemoryManager_BlockCount(), blocks);
  }
}

struct LengthCase {
  int64_t length;
  bool fits;
};

// The check every text operation makes before it allocates, at the limit.
TEST(TextLimits, LengthsAroundTheLongestText) {
  const LengthCase cases[] = {
      {0, true},
      {(int64_t(1) << 31) - 2, true},
      {(int64_t(1) << 31) - 1, true},
      {int64_t(1) << 31, false},
      {int64_t(1) << 40, false},
      {-1, false},
  };
  for (const LengthCase &c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(TextLengthFits(c.length), c.fits);
  }
}

// A refused length is a run-time error naming the operation and the length;
// nothing is made.
TEST(TextLimits, RefusalIsARunTimeError) {
  g_IsLaunchedGame = true;
  g_HeadlessRun = true;
  StoppingByError = false;
  RoomChangeCode = ROOM_CHANGE_NONE;
  // The text of an earlier test's error would be replaced by this one's.
  MemoryManager_Free(LastErrorText);
  LastErrorText = nullptr;
  const int64_t blocks = MemoryManager_BlockCount();
  EXPECT_TRUE(CheckTextLength((int64_t(1) << 31) - 1, "string_repeat"));
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE);
  EXPECT_FALSE(CheckTextLength(int64_t(1) << 31, "string_repeat"));
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_END);
  ASSERT_NE(LastErrorText, nullptr);
  EXPECT_NE(std::string(LastErrorText).find("string_repeat: the text would be 2147483648 bytes long"),
            std::string::npos)
      << LastErrorText;
  g_IsLaunchedGame = false;
  g_HeadlessRun = false;
  StoppingByError = false;
  RoomChangeCode = ROOM_CHANGE_NONE;
  ErrorOccurred = false;
  MemoryManager_Free(LastErrorText);
  LastErrorText = nullptr;
  EXPECT_EQ(MemoryManager_BlockCount(), blocks); // the report's text was all
}

} // namespace
