// The achievement and score post cache: its file, its limits and its retry
// machine with a service of the test's own.
#include "PlatformTest.h"

#include "Files/Function/Zuno_AchievementCache.h"

#include <string>
#include <vector>

using platformtest::PlatformTest;

namespace {

// The tests write and read the cache file under this name; the last test here checks that
// AchievementCache_FileName gives the same one.
const char *const kFile = "playerachievementcache.dat";

// Builds one record as the file holds it: kind in four bytes, lowest first, the name, a zero byte,
// and the value in four bytes. Entry(1, "a", 10) gives 01 00 00 00 61 00 0A 00 00 00. The casts to
// unsigned keep the shifts well defined for negative numbers, so -4 becomes FC FF FF FF.
std::string Entry(int32_t kind, const std::string &name, int32_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((static_cast<uint32_t>(kind) >> (8 * i)) & 0xFF);
  bytes += name;
  bytes += '\0';
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
  return bytes;
}

// Holds its own copy of the name, so a list taken from the cache stays valid after the cache
// changes.
struct Kept {
  int kind;
  std::string name;
  int value;
  bool operator==(const Kept &o) const { return kind == o.kind && name == o.name && value == o.value; }
};

std::vector<Kept> Entries() {
  std::vector<Kept> out;
  for (int i = 0; i < AchievementCache_Count(); ++i) {
    int kind = 0, value = 0;
    const char *name = nullptr;
    if (AchievementCache_Entry(i, &kind, &name, &value)) out.push_back({kind, name, value});
  }
  return out;
}

// The fake service: logs each post by step and answers as told.
struct FakeService {
  // The hooks are plain functions that get no object, so the log and the answer are static and the
  // fixture resets them before each test.
  static std::vector<std::string> posts;
  static int step;
  static int answer; // 0: no answer
  // The answer is set before Post returns, yet the cache acts on it only at its next tick. A log
  // line such as "604:2:badge" means step 604, kind 2, name "badge".
  static int Post(int kind, const char *name, int) {
    posts.push_back(std::to_string(step) + ":" + std::to_string(kind) + ":" + name);
    if (answer != 0) AchievementCache_SetState(answer);
    return 0;
  }
  static const char *User() { return "player"; }
  static const char *NoUser() { return nullptr; }
};
std::vector<std::string> FakeService::posts;
int FakeService::step = 0;
int FakeService::answer = 0;

class Cache : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    m_saved = g_AchievementService;
    // One Post serves both the score and the achievement hook, so the log tells them apart by kind
    // alone.
    g_AchievementService = {FakeService::User, FakeService::Post, FakeService::Post};
    FakeService::posts.clear();
    FakeService::step = 0;
    FakeService::answer = 0;
    AchievementCache_Init();
  }
  // Disables posting and puts the saved hooks back before the base fixture ends, so neither
  // carries over into the next test.
  void TearDown() override {
    AchievementCache_Clear();
    AchievementCache_SetEnabled(false);
    g_AchievementService = m_saved;
    PlatformTest::TearDown();
  }
  // The counter rises before the tick, so the first tick of a test is step 1.
  void Steps(int n) {
    for (int i = 0; i < n; ++i) {
      ++FakeService::step;
      AchievementCache_Tick();
    }
  }
  AchievementService m_saved;
};

// Each record takes 4 + 1 + 1 + 4 = 10 bytes, hence 30 for three. Loading must leave the file as
// it was, and saving must produce the same bytes again.
TEST_F(Cache, ThreeEntriesMakeThirtyBytesAndLoadInOrder) {
  std::string image = Entry(1, "a", 10) + Entry(2, "b", 0) + Entry(3, "c", 5);
  ASSERT_EQ(image.size(), 30u);
  WriteSave(kFile, image);
  AchievementCache_Load();
  std::vector<Kept> expected = {{1, "a", 10}, {2, "b", 0}, {3, "c", 5}};
  EXPECT_EQ(Entries(), expected);
  EXPECT_EQ(ReadSave(kFile), image);
  AchievementCache_Save();
  EXPECT_EQ(ReadSave(kFile), image);
}

// The lengths are passed explicitly because the bytes contain zeros that would end a C string
// early. The last row is not damage: a record with an empty name is complete, so both entries
// stay.
TEST_F(Cache, DamagedFilesKeepTheEntriesBeforeTheDamage) {
  const std::string good = Entry(1, "first", 7);
  const struct {
    const char *what;
    std::string bytes;
    size_t kept;
  } cases[] = {
      {"a kind cut short", good + std::string("\x01\x00", 2), 1},
      {"a name without its zero byte", good + std::string("\x02\x00\x00\x00nam", 7), 1},
      {"a value cut short", good + std::string("\x02\x00\x00\x00n\x00\x05\x00", 8), 1},
      {"damage in the first entry", std::string("\x01\x00\x00\x00", 4), 0},
      {"an empty file", "", 0},
      {"an empty name", good + Entry(3, "", -4), 2},
  };
  for (const auto &c : cases) {
    // Load does nothing while entries are held, so each row needs an emptied cache.
    AchievementCache_Clear();
    WriteSave(kFile, c.bytes);
    AchievementCache_Load();
    EXPECT_EQ(static_cast<size_t>(AchievementCache_Count()), c.kept) << c.what;
    if (c.kept > 0) {
      int kind = 0, value = 0;
      const char *name = nullptr;
      ASSERT_TRUE(AchievementCache_Entry(0, &kind, &name, &value));
      EXPECT_EQ(Kept({kind, name, value}), Kept({1, "first", 7})) << c.what;
    }
  }
}

TEST_F(Cache, LoadingOnlyFillsAnEmptyCache) {
  WriteSave(kFile, Entry(1, "x", 1));
  AchievementCache_Add(2, "held", 3);
  AchievementCache_Load();
  std::vector<Kept> expected = {{2, "held", 3}};
  EXPECT_EQ(Entries(), expected);
}

// Step 1 posts the entry and step 2 removes it. The file is then rewritten with no bytes, and
// loading that gives no entries.
TEST_F(Cache, AnEmptiedCacheLeavesAnEmptyFile) {
  WriteSave(kFile, Entry(1, "only", 9));
  AchievementCache_Load();
  AchievementCache_SetEnabled(true);
  FakeService::answer = ACHCACHE_SENT;
  Steps(2);
  EXPECT_EQ(AchievementCache_Count(), 0);
  EXPECT_EQ(ReadSave(kFile), "");
  AchievementCache_Clear();
  AchievementCache_Load();
  EXPECT_EQ(AchievementCache_Count(), 0);
}

TEST_F(Cache, WhileDisabledNothingIsPostedAndTheFileComesBackUnchanged) {
  std::string image = Entry(1, "a", 10) + Entry(2, "b", 0);
  WriteSave(kFile, image);
  AchievementCache_Load();
  // Well past the 602 steps of a retry wait, so the silence comes from the cache being disabled
  // and not from a running wait.
  Steps(1000);
  EXPECT_TRUE(FakeService::posts.empty());
  AchievementCache_Save();
  EXPECT_EQ(ReadSave(kFile), image);
}

// The score is posted on step 1 and its failure taken up on step 2, so the badge goes out on step
// 2 + 602 = 604. That failure is taken up on step 605, which brings the score back on step 1207.
TEST_F(Cache, AFailedPostGoesToTheBackAndTheNextComes602StepsLater) {
  AchievementCache_Add(1, "score", 100);
  AchievementCache_Add(2, "badge", 1);
  AchievementCache_SetEnabled(true);
  FakeService::answer = ACHCACHE_FAILED;
  Steps(1207);
  // Each failure is taken up on the step after its post; 602 steps after that
  // comes the next post.
  std::vector<std::string> expected = {"1:1:score", "604:2:badge", "1207:1:score"};
  EXPECT_EQ(FakeService::posts, expected);
  // The badge's failure (taken up on step 605) put it behind the score again.
  std::vector<Kept> order = {{1, "score", 100}, {2, "badge", 1}};
  EXPECT_EQ(Entries(), order);
  EXPECT_EQ(ReadSave(kFile), Entry(1, "score", 100) + Entry(2, "badge", 1));
}

// Success has no long wait: step 1 posts "s", step 2 removes it, step 3 posts "t" and step 4
// removes that.
TEST_F(Cache, ASentPostIsRemovedAndTheNextGoesOnTheFollowingStep) {
  AchievementCache_Add(1, "s", 1);
  AchievementCache_Add(3, "t", 2);
  AchievementCache_SetEnabled(true);
  FakeService::answer = ACHCACHE_SENT;
  Steps(4);
  std::vector<std::string> expected = {"1:1:s", "3:3:t"};
  EXPECT_EQ(FakeService::posts, expected);
  EXPECT_EQ(AchievementCache_Count(), 0);
}

// With answer 0 the fake never calls AchievementCache_SetState, so the state stays at waiting and
// the entry is not posted a second time.
TEST_F(Cache, AServiceThatNeverAnswersLeavesTheCacheWaiting) {
  AchievementCache_Add(1, "s", 1);
  AchievementCache_SetEnabled(true);
  Steps(50);
  EXPECT_EQ(FakeService::posts.size(), 1u);
  EXPECT_EQ(AchievementCache_GetState(), ACHCACHE_WAITING);
}

// Kind 7 is removed on step 1 without a post, but its removal still starts the 602-step wait, so
// the next entry goes out on step 603.
TEST_F(Cache, AnUnknownKindIsDroppedAndTheFileRewrittenWithoutIt) {
  AchievementCache_Add(7, "odd", 0);
  AchievementCache_Add(2, "next", 4);
  AchievementCache_SetEnabled(true);
  FakeService::answer = ACHCACHE_SENT;
  Steps(1);
  EXPECT_TRUE(FakeService::posts.empty());
  EXPECT_EQ(ReadSave(kFile), Entry(2, "next", 4));
  Steps(602);
  std::vector<std::string> expected = {"603:2:next"};
  EXPECT_EQ(FakeService::posts, expected);
}

// The loop fills indexes 0 to 2048 with values equal to their index. The last one still holding
// 2048 shows that the refused add replaced nothing.
TEST_F(Cache, The2050thAddIsDropped) {
  g_AchievementService.userName = FakeService::NoUser; // no file for this many writes
  for (int i = 0; i < 2049; ++i) AchievementCache_Add(1, "s", i);
  EXPECT_EQ(AchievementCache_Count(), 2049);
  AchievementCache_Add(1, "dropped", 0);
  EXPECT_EQ(AchievementCache_Count(), 2049);
  int value = 0;
  ASSERT_TRUE(AchievementCache_Entry(2048, nullptr, nullptr, &value));
  EXPECT_EQ(value, 2048);
}

// A refused post and a wrong call both return 0, so Error tells them apart. While disabled, a
// well-formed post adds nothing and raises no error; once enabled, a number in place of the name
// is a type error and a missing value a count error.
TEST_F(Cache, TheBuiltInsSeeTheDisabledCacheOfThisPlatform) {
  EXPECT_EQ(Real("achievement_available"), 0);
  EXPECT_EQ(Real("achievement_post", {platformtest::Str("a"), MakeReal(1)}), 0);
  EXPECT_EQ(Error(), "");
  EXPECT_EQ(AchievementCache_Count(), 0);
  AchievementCache_SetEnabled(true);
  EXPECT_EQ(Real("achievement_available"), 1);
  EXPECT_EQ(Real("achievement_post", {MakeReal(1), MakeReal(1)}), 0);
  EXPECT_EQ(Error(), "Illegal argument type");
  EXPECT_EQ(Real("achievement_post_score", {platformtest::Str("a")}), 0);
  EXPECT_EQ(Error(), "Illegal argument count");
}

// Uses the plain fixture because Cache replaces these hooks with the fake service.
TEST_F(PlatformTest, ThePlatformsPostHooksOnlyWriteALine) {
  TakeConsole();
  EXPECT_EQ(g_AchievementService.postScore(1, "hs", 3), 0);
  EXPECT_EQ(g_AchievementService.postAchievement(2, "ach", 0), 0);
  EXPECT_EQ(TakeConsole(), "Post High Score hs\nPost Achievement ach\n");
  EXPECT_STREQ(AchievementCache_FileName(), "playerachievementcache.dat");
}

} // namespace
