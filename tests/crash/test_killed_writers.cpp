// Writers killed at random moments: a child process writes one kind of game
// file over and over, alternating two contents, and is killed with SIGKILL.
// Afterwards the file must hold one of the two contents whole, the game's
// reader must take back one of them, and once the save area is opened again
// nothing but the game's file may be left in it.
#include "foundation/save_area_fixture.h"
#include "support/GameFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using qftest::GameFileKind;
using qftest::GameFileKinds;

constexpr int kTrials = 200;

class KilledWriter : public qftest::SaveAreaTest, public ::testing::WithParamInterface<size_t> {
protected:
  void SetUp() override {
    qftest::SaveAreaTest::SetUp();
    qftest::GameFiles_Begin();
    Platform_GetSavePrefix();
  }
  void TearDown() override {
    qftest::GameFiles_End();
    qftest::SaveAreaTest::TearDown();
  }

  // Every entry below the save folder that is not a folder, relative to it.
  std::set<std::string> SaveFolderFiles() const {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(SaveDir(), ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (!it->is_directory()) names.insert(it->path().lexically_relative(std::filesystem::path(SaveDir()).parent_path()).string());
    return names;
  }
};

// The child's whole life: write the two contents in turn until killed. The
// alarm ends it should the parent never come.
[[noreturn]] void WriteUntilKilled(const GameFileKind &kind, const std::string &name, const std::string &a,
                                   const std::string &b) {
  alarm(30);
  for (unsigned i = 0;; ++i) kind.write(name.c_str(), i % 2 == 0 ? b : a);
}

TEST_P(KilledWriter, FileIsAlwaysOldOrNewWhole) {
  const GameFileKind &kind = GameFileKinds()[GetParam()];
  const std::string name = kind.fixedName != nullptr ? kind.fixedName : std::string("slot/") + kind.name + ".dat";
  const std::string stored = qftest::StoredName(kind, name);
  // Two contents of different lengths, so a file cut short or mixed shows.
  size_t longest = kind.longestValue != 0 ? kind.longestValue : 96 * 1024;
  std::string a = "old:" + std::string(longest * 2 / 3 - 4, 'a');
  std::string b = "new:" + std::string(longest - 4, 'b');

  ASSERT_TRUE(kind.write(name.c_str(), b));
  const std::string rawB = ReadSave(stored);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(kind.write(name.c_str(), a));
  auto oneWrite = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start) / 3;
  const std::string rawA = ReadSave(stored);
  ASSERT_FALSE(rawA.empty());
  ASSERT_NE(rawA, rawB);

  // Kills spread over the child's start, its first write and the next.
  std::mt19937 random(1234 + static_cast<unsigned>(GetParam()));
  std::uniform_int_distribution<long> delay(0, oneWrite.count() * 3 / 2 + 1000);
  int leftBehind = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) WriteUntilKilled(kind, name, a, b);
    usleep(static_cast<useconds_t>(delay(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "trial " << trial;

    std::string raw = ReadSave(stored);
    ASSERT_TRUE(raw == rawA || raw == rawB) << "trial " << trial << ": " << raw.size() << " bytes";
    // The reader takes back the game's file, never what the killed writer left.
    std::string back;
    ASSERT_TRUE(kind.read(name.c_str(), &back)) << "trial " << trial;
    ASSERT_TRUE(back == a || back == b) << "trial " << trial << ": " << back.size() << " bytes";
    if (SaveFolderFiles().size() > 1) ++leftBehind;

    Platform_ResetSavePrefix();
    Platform_GetSavePrefix();
    ASSERT_EQ(SaveFolderFiles(), std::set<std::string>{stored}) << "trial " << trial;
  }
  RecordProperty("killed_mid_write", leftBehind);
}

std::string KindName(const ::testing::TestParamInfo<size_t> &info) { return GameFileKinds()[info.param].name; }

INSTANTIATE_TEST_SUITE_P(EveryWriter, KilledWriter, ::testing::Range<size_t>(0, GameFileKinds().size()), KindName);

} // namespace
