// A system library opened when it is first needed rather than with the
// program, with its functions found by name. Libraries that only a few
// built-ins use (and that bring many more with them) cost every start of
// the program their loading otherwise.
#pragma once

#include "Platform/Console.h"

#include <atomic>
#include <dlfcn.h>
#include <mutex>

class LazyLibrary {
public:
  // Constant-initialised, so a table of them costs nothing at start. `mode`
  // is dlopen's: RTLD_LAZY binds the library's own calls as they are made.
  explicit constexpr LazyLibrary(const char *soname, int mode = RTLD_NOW) : m_soname(soname), m_mode(mode) {}
  LazyLibrary(const LazyLibrary &) = delete;
  LazyLibrary &operator=(const LazyLibrary &) = delete;

  // Opens the library once and lets `findAll` fill the function pointers
  // (through Find); false, said once on the console, when the library or a
  // function is missing, and on every later call. Callers on several threads
  // wait for the one that opens it.
  template <class FindAll> bool Open(FindAll findAll) {
    int state = m_state.load(std::memory_order_acquire);
    if (state != 0) return state > 0;
    std::lock_guard<std::mutex> hold(m_lock);
    state = m_state.load(std::memory_order_relaxed);
    if (state != 0) return state > 0;
    m_handle = dlopen(m_soname, m_mode | RTLD_LOCAL);
    if (m_handle == nullptr || !findAll(*this)) {
      DebugConsole.Output("%s could not be opened: %s\n", m_soname,
                          m_handle == nullptr ? dlerror() : "a function is missing");
      if (m_handle != nullptr) dlclose(m_handle);
      m_handle = nullptr;
      m_state.store(-1, std::memory_order_release);
      return false;
    }
    m_state.store(1, std::memory_order_release);
    return true;
  }

  template <class F> bool Find(const char *name, F *function) {
    *function = reinterpret_cast<F>(dlsym(m_handle, name));
    return *function != nullptr;
  }

  const char *Soname() const { return m_soname; }

private:
  const char *m_soname;
  int m_mode;
  void *m_handle = nullptr;
  std::mutex m_lock;
  std::atomic<int> m_state{0}; // 0 not tried, 1 open, -1 missing
};
