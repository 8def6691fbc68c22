/*
 * Takes real threads through start, running, stop request, join and teardown, and checks the
 * record's state between the steps. Each body receives its Thread and reaches the test's local
 * variables through GetArgument, so a started thread has to be joined before those variables go
 * out of scope. Stopping is cooperative: the request depends on the mutex made by Thread_Init, and
 * a body ends early only if it polls for it.
 */
#include "Files/Base/Thread.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace {

int ReturnAtOnce(Thread *thread) {
  *static_cast<int *>(thread->GetArgument()) = 42;
  return 0;
}

TEST(Thread, RunsTheFunctionWithItsArgument) {
  int out = 0;
  Thread t;
  ASSERT_TRUE(t.Start(ReturnAtOnce, &out));
  EXPECT_EQ(t.GetLastError(), 0);
  // Joining first makes the thread's write to out visible here, so the plain int needs no lock.
  t.Join();
  EXPECT_EQ(out, 42);
  EXPECT_FALSE(t.IsRunning());
}

// The counter is a plain long and may be touched only under the mutex. The release flag is read
// without a lock and therefore has to be atomic.
struct Shared {
  Mutex mutex;
  long counter = 0;
  std::atomic<bool> release{false};
};

int AddMany(Thread *thread) {
  auto *shared = static_cast<Shared *>(thread->GetArgument());
  for (int i = 0; i < 20000; ++i) {
    // Adds only when the lock was granted, so a refused lock would leave the total short of 80000.
    if (shared->mutex.Lock()) {
      ++shared->counter;
      shared->mutex.Unlock();
    }
  }
  return 0;
}

TEST(Thread, MutexSerialisesThreads) {
  Shared shared;
  shared.mutex.Init("TestMutex");
  Thread threads[4];
  for (Thread &t : threads) ASSERT_TRUE(t.Start(AddMany, &shared));
  for (Thread &t : threads) t.Join();
  EXPECT_EQ(shared.counter, 4 * 20000);
  // Comes after all the joins, when no thread can still be using the mutex.
  shared.mutex.Destroy();
}

int WaitForRelease(Thread *thread) {
  auto *shared = static_cast<Shared *>(thread->GetArgument());
  while (!shared->release.load()) Thread_Sleep(1);
  return 0;
}

TEST(Thread, RunningUntilTheFunctionReturns) {
  Shared shared;
  Thread t;
  ASSERT_TRUE(t.Start(WaitForRelease, &shared));
  // The body cannot return before release is set, so this check does not depend on timing.
  EXPECT_TRUE(t.IsRunning());
  shared.release = true;
  t.Join();
  EXPECT_FALSE(t.IsRunning());
}

TEST(Thread, JoinWithoutStartDoesNothing) {
  Thread t;
  t.Join();
  EXPECT_FALSE(t.IsRunning());
}

// Caps the address space near its current size, so there is no room for a
// new thread's stack, and exits with 0 when Start reports that properly.
[[noreturn]] void StartWithoutRoom() {
  long pages = 0;
  FILE *statm = std::fopen("/proc/self/statm", "r");
  // The first field of statm is the total program size in pages. Each exit code here is different,
  // so a failure tells which step went wrong.
  if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) std::_Exit(10);
  std::fclose(statm);
  // Leaves 1 MiB above the current size, less than a usual default thread stack.
  rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1 << 20);
  // The hard limit is lowered too and cannot normally be raised again, so this may run only in a
  // child process.
  rlimit limit{cap, cap};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(11);
  int out = 0;
  Thread t;
  if (t.Start(ReturnAtOnce, &out)) std::_Exit(12);
  if (t.IsRunning()) std::_Exit(13);
  if (t.GetLastError() != EAGAIN && t.GetLastError() != ENOMEM) std::_Exit(14);
  // Nothing was started, so this has to return at once and not wait.
  t.Join();
  std::_Exit(0);
}

TEST(ThreadDeathTest, StartFailureKeepsTheErrorAndClearsRunning) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory needs an uncapped address space";
#endif
  // This style runs the test binary afresh for the child, so it does not inherit a process that
  // has already used threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StartWithoutRoom(), ::testing::ExitedWithCode(0), "");
}

// A body that polls for the stop request, as the debugger's service thread does.
int PollUntilStopped(Thread *thread) {
  auto *polls = static_cast<std::atomic<int> *>(thread->GetArgument());
  while (!Thread_StopRequested(thread)) {
    ++*polls;
    Thread_Sleep(1);
  }
  return 0;
}

TEST(Thread, APollingBodyEndsOnTheStopRequest) {
  std::atomic<int> polls{0};
  Thread t;
  Thread_Init(&t);
  ASSERT_NE(t.m_pTermMutex, nullptr);
  EXPECT_FALSE(Thread_StopRequested(&t));
  ASSERT_TRUE(t.Start(PollUntilStopped, &polls));
  while (polls.load() < 3) Thread_Sleep(1);
  EXPECT_TRUE(t.IsRunning());
  Thread_RequestStop(&t);
  EXPECT_TRUE(Thread_StopRequested(&t));
  t.Join();
  EXPECT_FALSE(t.IsRunning());
  Thread_Destroy(&t);
  EXPECT_EQ(t.m_pTermMutex, nullptr);
  Thread_Destroy(&t); // a second destroy finds nothing to free
}

TEST(Thread, InitClearsARecordUsedBefore) {
  int out = 0;
  Thread t;
  Thread_Init(&t);
  ASSERT_TRUE(t.Start(ReturnAtOnce, &out));
  t.Join();
  // Leaves a stop request behind on purpose, so that Thread_Init has something to clear.
  Thread_RequestStop(&t);
  Thread_Destroy(&t);
  Thread_Init(&t);
  EXPECT_FALSE(Thread_StopRequested(&t));
  EXPECT_FALSE(t.IsRunning());
  EXPECT_EQ(t.GetArgument(), nullptr);
  EXPECT_EQ(t.m_function, nullptr);
  t.Join(); // nothing started since the record was made again
  Thread_Destroy(&t);
}

TEST(Thread, DestroyWhileRunningFreesOnlyTheMutex) {
  Shared shared;
  Thread t;
  Thread_Init(&t);
  ASSERT_TRUE(t.Start(WaitForRelease, &shared));
  // The thread itself goes on running; only the record loses its mutex, and the later Join still
  // works.
  Thread_Destroy(&t);
  EXPECT_EQ(t.m_pTermMutex, nullptr);
  EXPECT_TRUE(t.IsRunning());
  // Without its mutex the record answers no stop request.
  Thread_RequestStop(&t);
  EXPECT_FALSE(Thread_StopRequested(&t));
  shared.release = true;
  t.Join();
  EXPECT_FALSE(t.IsRunning());
}

TEST(Thread, SleepWaitsAtLeastTheTime) {
  struct Case {
    int ms;
  } cases[] = {{0}, {5}, {20}};
  for (const Case &c : cases) {
    // The steady clock is never set back, so a change of system time cannot spoil the measurement.
    auto start = std::chrono::steady_clock::now();
    Thread_Sleep(c.ms);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // The cast cuts to whole milliseconds, so a sleep of 4.9 ms counts as 4 and fails the case for
    // 5.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), c.ms);
  }
}

} // namespace
