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

// The record is plain so that the owners of threads (the debugger's service
// thread, audio-group loading) can keep their stop request and its mutex in it.
class Thread {
public:
  using Function = int (*)(Thread *thread);

  // Runs function(this) on a new thread; false (with the platform's error code
  // kept as the last error) when the thread cannot be created. The flag is not used.
  bool Start(Function function, void *argument, int flag = 0);
  // Waits for a started thread; does nothing when none was started.
  void Join();

  // Tells only whether the thread function has returned.
  bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
  int32_t GetLastError() const { return m_lastError; }
  void *GetArgument() const { return m_argument; }

  pthread_t m_handle{};
  int32_t m_lastError = 0;
  bool m_stopRequested = false; // guarded by m_pTermMutex; set by the owner, read by the thread
  std::atomic<bool> m_running{false};
  void *m_argument = nullptr;
  Function m_function = nullptr;
  Mutex *m_pTermMutex = nullptr; // made by Thread_Init, freed by Thread_Destroy
  bool m_joinable = false;

private:
  static void *Entry(void *self);
};

// Sleeps the calling thread; a signal does not cut the sleep short.
void Thread_Sleep(int milliseconds);

// The record's own life around Start and Join: Init clears every field and
// makes the stop request's "TermMutex"; Destroy frees that mutex only (a
// running thread is neither stopped nor joined). A stop request is never
// withdrawn: a record is made again before it is started again.
void Thread_Init(Thread *thread);
void Thread_Destroy(Thread *thread);
void Thread_RequestStop(Thread *thread);
bool Thread_StopRequested(Thread *thread);
