/*
 * Wraps POSIX mutexes and threads and gives each thread record a running flag and a stop request.
 * A record goes through Thread_Init, Start, Join and Thread_Destroy in that order. Stopping is
 * cooperative: the request is a flag under the record's own mutex, which the thread function has
 * to poll.
 */
#include "Files/Base/Thread.h"

#include <cerrno>
#include <ctime>

void Mutex::Init(const char * /*name*/) { pthread_mutex_init(&m_mutex, nullptr); }

void Mutex::Destroy() { pthread_mutex_destroy(&m_mutex); }

bool Mutex::Lock() { return pthread_mutex_lock(&m_mutex) == 0; }

void Mutex::Unlock() { pthread_mutex_unlock(&m_mutex); }

void *Thread::Entry(void *self) {
  auto *thread = static_cast<Thread *>(self);
  thread->m_function(thread);
  // Pairs with the acquire load in IsRunning: whoever reads false also sees what the thread
  // function wrote.
  thread->m_running.store(false, std::memory_order_release);
  return nullptr;
}

bool Thread::Start(Function function, void *argument, int /*flag*/) {
  m_argument = argument;
  m_function = function;
  // Set before the thread exists. Set afterwards, it could overwrite the false of a thread that
  // had already finished. The function and argument are stored first because the new thread reads
  // them from the record.
  m_running.store(true, std::memory_order_release);
  int result = pthread_create(&m_handle, nullptr, &Thread::Entry, this);
  m_lastError = result;
  if (result != 0) {
    m_running.store(false, std::memory_order_release);
    return false;
  }
  m_joinable = true;
  return true;
}

void Thread::Join() {
  // Joining the same thread twice is undefined, so the flag lets a second call fall through.
  if (!m_joinable) return;
  pthread_join(m_handle, nullptr);
  m_joinable = false;
}

void Thread_Sleep(int milliseconds) {
  if (milliseconds <= 0) return;
  // Whole seconds go in their own field: the nanosecond field must stay below one second.
  timespec request{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  timespec remaining{};
  while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

void Thread_Init(Thread *thread) {
  thread->m_handle = pthread_t{};
  thread->m_lastError = 0;
  thread->m_stopRequested = false;
  thread->m_running.store(false, std::memory_order_release);
  thread->m_argument = nullptr;
  thread->m_function = nullptr;
  thread->m_joinable = false;
  thread->m_pTermMutex = new Mutex();
  thread->m_pTermMutex->Init("TermMutex");
}

void Thread_Destroy(Thread *thread) {
  if (thread->m_pTermMutex == nullptr) return;
  thread->m_pTermMutex->Destroy();
  delete thread->m_pTermMutex;
  thread->m_pTermMutex = nullptr;
}

void Thread_RequestStop(Thread *thread) {
  // Without the mutex, before Thread_Init or after Thread_Destroy, the request is dropped
  // silently.
  if (thread->m_pTermMutex == nullptr || !thread->m_pTermMutex->Lock()) return;
  thread->m_stopRequested = true;
  thread->m_pTermMutex->Unlock();
}

bool Thread_StopRequested(Thread *thread) {
  if (thread->m_pTermMutex == nullptr || !thread->m_pTermMutex->Lock()) return false;
  bool requested = thread->m_stopRequested;
  thread->m_pTermMutex->Unlock();
  return requested;
}
