// The highscore table and "hiscore.dat".
#include "Files/Run/Run_Score.h"
#include "foundation/save_area_fixture.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Exercises the ten-place highscore table and its "hiscore.dat" file through global functions.
// Each test starts from an initialised table with the changed flag cleared. The helpers assemble
// file bytes by hand, so the layout is checked independently of the saving code. Saving depends on
// the changed flag, so tests alter the table before they save, and round trips clear it before
// loading, so that what is read back must come from the file.
class HighscoreTest : public qftest::SaveAreaTest {
protected:
  void SetUp() override {
    qftest::SaveAreaTest::SetUp();
    MemoryManager_Init();
    Highscore_Init();
    HighscoreChanged = false;
  }
  void TearDown() override {
    Highscore_Free();
    qftest::SaveAreaTest::TearDown();
  }
  // A std::string must not be built from a null pointer, so a missing name is turned into a
  // visible marker.
  static std::string Name(int i) { return Highscore_Name(i) ? Highscore_Name(i) : "<null>"; }
  static std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); }
  static std::string Entry(const std::string &name, int score) {
    // The name is padded to a multiple of four: "abcde" gets three filler bytes, "abcd" and an
    // empty name get none. The length field holds the unpadded size.
    std::string e = U32(static_cast<uint32_t>(name.size())) + name;
    while ((e.size() - 4) % 4) e += '\xF0';
    return e + U32(static_cast<uint32_t>(score));
  }
  // The stored size counts the 8 header bytes as well as the entries. sizeAdjust falsifies only
  // that number; the bytes present stay the same.
  static std::string File(const std::string &entries, int sizeAdjust = 0) {
    return "HISC" + U32(static_cast<uint32_t>(8 + entries.size() + sizeAdjust)) + entries;
  }
};

TEST_F(HighscoreTest, ClearedTableAndInsertionOrder) {
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(Name(i), "<nobody>");
    EXPECT_EQ(Highscore_Value(i), 0);
  }
  for (int i = 0; i < 10; ++i) Highscore_Add("five", 5);
  EXPECT_TRUE(HighscoreChanged);
  HighscoreChanged = false;
  // An equal score ranks below those already there, so an eleventh 5 finds no place and must not
  // set the flag.
  Highscore_Add("late", 5);
  EXPECT_FALSE(HighscoreChanged);
  EXPECT_EQ(Name(10), "five");
  Highscore_Add("six", 6);
  EXPECT_EQ(Name(1), "six");
  EXPECT_EQ(Highscore_Value(1), 6);
  EXPECT_EQ(Name(10), "five");
  // Numbers outside 1 to 10 never reach the table.
  EXPECT_EQ(Highscore_Name(0), nullptr);
  EXPECT_EQ(Highscore_Name(11), nullptr);
  EXPECT_EQ(Highscore_Value(11), 0);
  Highscore_Set(11, "x", 1);
  Highscore_Set(0, "x", 1);
  EXPECT_EQ(Name(1), "six");
}

TEST_F(HighscoreTest, FileLayoutAndRoundTrip) {
  Highscore_Add("abcd", 40);
  Highscore_Add("abcde", 30);
  // Set writes place 3 directly, without ranking. The 35 added next goes in at place 2 and pushes
  // "abcde" to 3 and this entry to 4.
  Highscore_Set(3, nullptr, 7);
  Highscore_Add(nullptr, 35); // a null name is kept as none
  ASSERT_TRUE(Highscore_Save());
  std::string file = ReadSave("hiscore.dat");
  std::string expected = Entry("abcd", 40) + U32(0) + U32(0) + Entry("abcde", 30) + Entry("", 7);
  for (int i = 5; i <= 10; ++i) expected += Entry("<nobody>", 0);
  EXPECT_EQ(file, File(expected));
  EXPECT_FALSE(HighscoreChanged);

  Highscore_Clear();
  ASSERT_TRUE(Highscore_Load());
  EXPECT_EQ(Name(1), "abcd");
  // A stored length of zero reads back as a null name, not as an empty string.
  EXPECT_EQ(Name(2), "<null>");
  EXPECT_EQ(Highscore_Value(2), 0);
  EXPECT_EQ(Name(3), "abcde");
  EXPECT_EQ(Name(4), "<null>");
  EXPECT_EQ(Highscore_Value(4), 7);
  EXPECT_EQ(Name(10), "<nobody>");
}

TEST_F(HighscoreTest, UnchangedTableIsNotRewritten) {
  WriteSave("hiscore.dat", "keep");
  // Clearing does not count as a change, so the save succeeds without touching the file.
  Highscore_Clear();
  EXPECT_TRUE(Highscore_Save());
  EXPECT_EQ(ReadSave("hiscore.dat"), "keep");
}

TEST_F(HighscoreTest, FailedWriteKeepsThePreviousFile) {
  Highscore_Add("first", 10);
  ASSERT_TRUE(Highscore_Save());
  std::string good = ReadSave("hiscore.dat");
  // The new file cannot grow to its size: the write fails part-way and the
  // old file stays whole.
  Highscore_Add("second", 20);
  {
    // Eight bytes hold no more than the tag and the size. The limit is confined to this block so
    // that the later save can succeed.
    qftest::FileSizeLimit limit(8);
    EXPECT_FALSE(Highscore_Save());
  }
  EXPECT_EQ(ReadSave("hiscore.dat"), good);
  // The change is kept: the next save, with room again, writes it.
  EXPECT_TRUE(HighscoreChanged);
  EXPECT_TRUE(Highscore_Save());
  EXPECT_FALSE(HighscoreChanged);
  Highscore_Clear();
  ASSERT_TRUE(Highscore_Load());
  EXPECT_EQ(Name(1), "second");
  EXPECT_EQ(Highscore_Value(1), 20);
  EXPECT_EQ(Name(2), "first");
}

struct DamageCase {
  const char *what;
  std::string bytes;
};

TEST_F(HighscoreTest, DamagedFilesLeaveTheTableAlone) {
  std::string ten;
  // Each entry takes 12 bytes (length, padded name, score), so the whole file is 128 bytes, with
  // scores from 100 down to 91.
  for (int i = 0; i < 10; ++i) ten += Entry("n", 100 - i);
  std::string longName = U32(300) + std::string(300, 'x') + U32(1);
  const DamageCase cases[] = {
      {"foreign tag", "HISX" + U32(8)},
      {"too short", "HIS"},
      {"size above the file", File(ten, 4)},
      {"entries past the stored size", File(ten, -8)},
      {"truncated entry", File(ten).substr(0, 30)},
      {"name longer than 256", File(longName + ten.substr(0, 9 * 9))},
      {"name length past the end", File(U32(200) + "ab")},
  };
  for (const DamageCase &c : cases) {
    SCOPED_TRACE(c.what);
    Highscore_Clear();
    // A marker in place 1 and an untouched place 2 show that a refused file changes nothing, even
    // when valid entries precede the damage.
    Highscore_Set(1, "kept", 99);
    WriteSave("hiscore.dat", c.bytes);
    EXPECT_FALSE(Highscore_Load());
    EXPECT_EQ(Name(1), "kept");
    EXPECT_EQ(Highscore_Value(1), 99);
    EXPECT_EQ(Name(2), "<nobody>");
  }
  // A whole file of the same entries loads.
  WriteSave("hiscore.dat", File(ten));
  EXPECT_TRUE(Highscore_Load());
  EXPECT_EQ(Name(1), "n");
  EXPECT_EQ(Highscore_Value(10), 91);
}

TEST_F(HighscoreTest, LongNamesAreStoredSoTheyReadBack) {
  std::string name(300, 'q');
  Highscore_Add(name.c_str(), 1);
  ASSERT_TRUE(Highscore_Save());
  Highscore_Clear();
  ASSERT_TRUE(Highscore_Load());
  // The loader refuses overlong names, so saving has to cut them; otherwise the table would write
  // a file it could not read.
  EXPECT_EQ(Name(1), std::string(HIGHSCORE_MAX_NAME, 'q'));
}

} // namespace
