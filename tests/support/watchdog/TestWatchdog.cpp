// Linked into every test program: a test that runs longer than its limit
// ends the program with the test's name, so that a test which hangs in a
// run of the whole program (where the run's own time limit is long) names
// itself within a minute instead of stopping the run until it is killed.
//
// The limit is 50 seconds, under the 60 of a test run on its own, so that
// the name shows there too; QF_TEST_WATCHDOG_SECONDS sets another (the
// watchdog's own test uses one second).
//
// A timer signal rather than a thread: a thread would be in every process
// a test forks, and a signal handler that writes a prepared message and
// ends the process needs nothing that a hung test may be holding.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr int kDefaultSeconds = 50;
// The exit status of a program ended by the watchdog.
constexpr int kHungStatus = 124;

char g_message[1024];
size_t g_messageLength = 0;

int LimitSeconds() {
  const char *text = std::getenv("QF_TEST_WATCHDOG_SECONDS");
  if (text == nullptr) return kDefaultSeconds;
  const int seconds = std::atoi(text);
  return seconds > 0 ? seconds : kDefaultSeconds;
}

void OnExpiry(int) {
  // Only what a signal handler may do: write the prepared bytes, end.
  const ssize_t ignored = write(STDERR_FILENO, g_message, g_messageLength);
  (void)ignored;
  _exit(kHungStatus);
}

void Arm(int seconds) {
  itimerval timer = {};
  timer.it_value.tv_sec = seconds;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

class Watchdog : public ::testing::EmptyTestEventListener {
public:
  explicit Watchdog(int seconds) : m_seconds(seconds) {}

private:
  void OnTestStart(const ::testing::TestInfo &test) override {
    const int n = std::snprintf(g_message, sizeof g_message,
                                "\n*** test %s.%s ran for %d s without ending: the program ends here\n",
                                test.test_suite_name(), test.name(), m_seconds);
    g_messageLength =
        n < 0 ? 0 : (static_cast<size_t>(n) < sizeof g_message ? static_cast<size_t>(n) : sizeof g_message - 1);
    Arm(m_seconds);
  }
  void OnTestEnd(const ::testing::TestInfo &) override { Arm(0); }

  int m_seconds;
};

const bool g_installed = [] {
  struct sigaction action = {};
  action.sa_handler = OnExpiry;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog(LimitSeconds()));
  return true;
}();

} // namespace
