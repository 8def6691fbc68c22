// Writers killed at random moments: a child process writes one kind of game
// file over and over, alternating two contents, and is killed with SIGKILL.
// Afterwards the file must hold one of the two contents whole, the game's
// reader must take back one of them, and once the save area is opened again
// nothing but the game's file may be left in it.
#include "foundation/save_area_fixture.h"
#include "support/GameFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <new>
#include <random>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using qftest::GameFileKind;
using qftest::GameFileKinds;

constexpr int kTrials = 200;
// Kills that must land inside a write, with its new file begun and not yet
// in place, for the trials to mean anything.
constexpr int kMidWriteKills = 20;
// How far the trials go on to find them.
constexpr int kMostTrials = 2000;
constexpr auto kMostTime = std::chrono::seconds(90);

// The writer's progress, shared with it: the writes it has begun and ended.
struct WriterProgress {
  std::atomic<unsigned> begun{0}, ended{0};
};

// The delays, from the writer's first write begun, at which it is killed.
// They are drawn from a window that is steered, iteration by iteration, towards the
// delays whose kills fell inside a write: where in a write the new file
// stands unfinished differs much between writers (an asynchronous save
// spends most of its time elsewhere).
class KillDelays {
public:
  KillDelays(long oneWrite, unsigned seed)
      : m_low(0), m_high(2 * oneWrite + 100), m_highest(16 * m_high), m_random(seed) {}
  long Next() {
    m_last = std::uniform_int_distribution<long>(m_low, m_high)(m_random);
    return m_last;
  }
  void Landed(bool midWrite) {
    if (midWrite) {
      m_hitLow = m_roundHits == 0 ? m_last : std::min(m_hitLow, m_last);
      m_hitHigh = m_roundHits == 0 ? m_last : std::max(m_hitHigh, m_last);
      ++m_roundHits;
    }
    if (++m_roundTrials < kRound) return;
    const long width = m_high - m_low;
    if (m_roundHits > 0 && m_roundHits * 4 < kRound) {
      // Few hits: close in on where they fell.
      m_low = std::max(0L, m_hitLow - width / 8);
      m_high = std::max(m_low + 20, m_hitHigh + width / 8);
    } else if (m_roundHits == 0) {
      // None: the writes may take longer here than measured.
      m_low = 0;
      m_high = std::min(m_high * 2, m_highest);
    }
    m_roundTrials = m_roundHits = 0;
  }

private:
  static constexpr int kRound = 25;
  long m_low, m_high, m_highest, m_last = 0, m_hitLow = 0, m_hitHigh = 0;
  int m_roundTrials = 0, m_roundHits = 0;
  std::mt19937 m_random;
};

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
      if (!it->is_directory())
        names.insert(it->path().lexically_relative(std::filesystem::path(SaveDir()).parent_path()).string());
    return names;
  }
};

// Starts the writers and kills them. It is itself forked once, before the
// trials, so that each trial forks a small process that has done nothing
// since: forking the test, whose heap grows with every trial (a sanitizer's
// most of all), would make every trial slow.
class WriterLauncher {
public:
  explicit WriterLauncher(std::function<void()> writeForever) {
    int down[2], up[2];
    if (pipe(down) != 0) return;
    if (pipe(up) != 0) {
      close(down[0]);
      close(down[1]);
      return;
    }
    std::fflush(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
      close(down[1]);
      close(up[0]);
      Serve(down[0], up[1], writeForever);
    }
    close(down[0]);
    close(up[1]);
    m_to = down[1];
    m_from = up[0];
  }
  ~WriterLauncher() {
    if (m_to >= 0) close(m_to); // the launcher reads the end and leaves
    if (m_from >= 0) close(m_from);
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
  }
  WriterLauncher(const WriterLauncher &) = delete;
  WriterLauncher &operator=(const WriterLauncher &) = delete;

  bool Ready() const { return m_pid > 0; }
  // Starts a writer; false when it could not be started.
  bool Start() { return Ask('s') == 0; }
  // Kills the writer with SIGKILL and reaps it: its wait status, -1 on failure.
  int Kill() { return Ask('k'); }

private:
  int Ask(char command) {
    int reply = -1;
    if (write(m_to, &command, 1) != 1 || read(m_from, &reply, sizeof reply) != sizeof reply) return -1;
    return reply;
  }

  // The writer's whole life is writeForever; the alarm ends it should nobody come.
  [[noreturn]] static void Serve(int in, int out, const std::function<void()> &writeForever) {
    pid_t writer = -1;
    char command = 0;
    while (read(in, &command, 1) == 1) {
      int reply = -1;
      if (command == 's' && writer < 0) {
        writer = fork();
        if (writer == 0) {
          close(in);
          close(out);
          alarm(30);
          writeForever();
          _exit(0);
        }
        reply = writer > 0 ? 0 : -1;
      } else if (command == 'k' && writer > 0) {
        kill(writer, SIGKILL);
        int status = 0;
        reply = waitpid(writer, &status, 0) == writer ? status : -1;
        writer = -1;
      }
      if (write(out, &reply, sizeof reply) != sizeof reply) break;
    }
    if (writer > 0) {
      kill(writer, SIGKILL);
      waitpid(writer, nullptr, 0);
    }
    _exit(0);
  }

  pid_t m_pid = -1;
  int m_to = -1, m_from = -1;
};

TEST_P(KilledWriter, FileIsAlwaysOldOrNewWhole) {
  const GameFileKind &kind = GameFileKinds()[GetParam()];
  const std::string name = kind.fixedName != nullptr ? kind.fixedName : std::string("slot/") + kind.name + ".dat";
  const std::string stored = qftest::StoredName(kind, name);
  // Two contents of different lengths, so a file cut short or mixed shows.
  size_t longest = kind.longestValue != 0 ? kind.longestValue : 64 * 1024;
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

  // The progress is shared with the writer through a mapping it inherits.
  void *shared = mmap(nullptr, sizeof(WriterProgress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  WriterProgress *progress = new (shared) WriterProgress;
  struct Unmap {
    void *at;
    ~Unmap() { munmap(at, sizeof(WriterProgress)); }
  } unmap{shared};
  // The writer writes the two contents in turn until it is killed.
  WriterLauncher launcher([&] {
    for (unsigned i = 0;; ++i) {
      progress->begun.fetch_add(1);
      kind.write(name.c_str(), i % 2 == 0 ? b : a);
      progress->ended.fetch_add(1);
    }
  });
  ASSERT_TRUE(launcher.Ready());
  KillDelays delays(static_cast<long>(oneWrite.count()), 1234 + static_cast<unsigned>(GetParam()));
  int midWrite = 0, trials = 0;
  const auto giveUp = std::chrono::steady_clock::now() + kMostTime;
  for (; trials < kTrials ||
         (midWrite < kMidWriteKills && trials < kMostTrials && std::chrono::steady_clock::now() < giveUp);
       ++trials) {
    const int trial = trials;
    progress->begun = 0;
    progress->ended = 0;
    ASSERT_TRUE(launcher.Start()) << "trial " << trial;
    // The kill is timed from the first write begun, not from the fork,
    // whose time varies far more than a write.
    const auto startWait = std::chrono::steady_clock::now();
    while (progress->begun.load() == 0 && std::chrono::steady_clock::now() - startWait < std::chrono::seconds(10))
      sched_yield();
    ASSERT_GT(progress->begun.load(), 0u) << "trial " << trial << ": the writer never began";
    usleep(static_cast<useconds_t>(delays.Next()));
    int status = launcher.Kill();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "trial " << trial << ": " << status;

    std::string raw = ReadSave(stored);
    ASSERT_TRUE(raw == rawA || raw == rawB) << "trial " << trial << ": " << raw.size() << " bytes";
    // The reader takes back the game's file, never what the killed writer left.
    std::string back;
    ASSERT_TRUE(kind.read(name.c_str(), &back)) << "trial " << trial;
    ASSERT_TRUE(back == a || back == b) << "trial " << trial << ": " << back.size() << " bytes";
    // A new file beside the game's: the kill fell inside a write.
    const bool inside = SaveFolderFiles().size() > 1;
    midWrite += inside;
    delays.Landed(inside);

    Platform_ResetSavePrefix();
    Platform_GetSavePrefix();
    ASSERT_EQ(SaveFolderFiles(), std::set<std::string>{stored}) << "trial " << trial;
  }
  RecordProperty("killed_mid_write", midWrite);
  RecordProperty("trials", trials);
  EXPECT_GE(midWrite, kMidWriteKills) << "of " << trials << " kills, " << midWrite
                                      << " fell inside a write: the file was hardly ever put under a kill";
}

std::string KindName(const ::testing::TestParamInfo<size_t> &info) { return GameFileKinds()[info.param].name; }

INSTANTIATE_TEST_SUITE_P(EveryWriter, KilledWriter, ::testing::Range<size_t>(0, GameFileKinds().size()), KindName);

} // namespace
