// Thin wrappers over POSIX threads and mutexes for the few threads of the
// runtime (audio streaming, audio-group loading, the debugger's service thread).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

class Mutex {
public:
  // The name only documents the caller; it is not kept.
  void Init(const char *name);
  void Destroy();
  bool Lock();
  void Unlock();

private:
  int32_t m_word = 0;
  pthread_mutex_t m_mutex;
};

class Thread {
public:
  using Function = void (*)(Thread *thread);

  // Runs function(this) on a new thread; false (with the platform's error code
  // kept as the last error) when the thread cannot be created.
  bool Start(Function function, void *argument);
  // Waits for a started thread; does nothing when none was started.
  void Join();

  // Tells only whether the thread function has returned.
  bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
  int32_t GetLastError() const { return m_lastError; }
  void *GetArgument() const { return m_argument; }

private:
  static void *Entry(void *self);

  pthread_t m_handle{};
  int32_t m_lastError = 0;
  std::atomic<bool> m_running{false};
  void *m_argument = nullptr;
  Function m_function = nullptr;
  bool m_joinable = false;
};

// Sleeps the calling thread; a signal does not cut the sleep short.
void Thread_Sleep(int milliseconds);
