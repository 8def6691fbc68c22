// A system library opened when it is first needed rather than with the
// program, with its functions found by name. Libraries that only a few
// built-ins use (and that bring many more with them) cost every start of
// the program their loading otherwise.
#pragma once

#include "Files/Base/Console.h"

#include <dlfcn.h>

class LazyLibrary {
public:
  explicit LazyLibrary(const char *soname) : m_soname(soname) {}

  // Opens the library once and lets `findAll` fill the function pointers
  // (through Find); false, said once on the console, when the library or a
  // function is missing, and on every later call.
  template <class FindAll> bool Open(FindAll findAll) {
    if (m_state != 0) return m_state > 0;
    m_handle = dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr || !findAll(*this)) {
      DebugConsole.Output("%s could not be opened: %s\n", m_soname,
                          m_handle == nullptr ? dlerror() : "a function is missing");
      if (m_handle != nullptr) dlclose(m_handle);
      m_handle = nullptr;
      m_state = -1;
      return false;
    }
    m_state = 1;
    return true;
  }

  template <class F> bool Find(const char *name, F *function) {
    *function = reinterpret_cast<F>(dlsym(m_handle, name));
    return *function != nullptr;
  }

private:
  const char *m_soname;
  void *m_handle = nullptr;
  int m_state = 0; // 0 not tried, 1 open, -1 missing
};
