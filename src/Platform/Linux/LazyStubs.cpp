/*
 * Decides where the trampolines of lazily opened libraries go on to. A first call or an explicit
 * load leads to OpenLibrary, which has LazyLibrary open the library once and fill its slots
 * through BindLibrary, or fills them with a function that returns zero. The slots are the shared
 * state: they are stored with release order and loaded with acquire order, so a thread that finds
 * a function there also sees what was written before it.
 */
#include "Platform/Linux/LazyStubs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// What a trampoline of a library that cannot be opened goes on to: 0 (and
// 0.0) in the return registers, whatever the function's signature.
#if defined(__x86_64__)
extern "C" void qf_lazy_missing();
// A 32-bit xorl clears the upper half of its register too, so rax and rdx are zero in full.
asm(".text\n"
    ".globl qf_lazy_missing\n"
    ".hidden qf_lazy_missing\n"
    ".type qf_lazy_missing, @function\n"
    "qf_lazy_missing:\n"
    "  endbr64\n"
    "  xorl %eax, %eax\n"
    "  xorl %edx, %edx\n"
    "  pxor %xmm0, %xmm0\n"
    "  pxor %xmm1, %xmm1\n"
    "  ret\n"
    ".size qf_lazy_missing, .-qf_lazy_missing\n");
#else
extern "C" void *qf_lazy_missing() { return nullptr; }
#endif

namespace {

void StoreSlot(void **slot, void *function) { __atomic_store_n(slot, function, __ATOMIC_RELEASE); }

// Binds every import of library `index` from the open library; false (and
// nothing bound) when one of them is missing. The class tables are copied
// first, so a thread that sees a bound function also sees them.
bool BindLibrary(LazyStubTable &table, unsigned index, LazyLibrary &library) {
  // The names are looked up before anything is copied, so a missing class table returns early with
  // the program's own copies untouched.
  std::vector<const void *> tables;
  for (unsigned i = 0; i < table.copyCount; ++i) {
    if (table.copyLibrary[i] != index) continue;
    void *object = nullptr;
    if (!library.Find(table.copies + table.copyAt[i], &object)) return false;
    tables.push_back(object);
  }
  size_t copied = 0;
  for (unsigned i = 0; i < table.copyCount; ++i)
    if (table.copyLibrary[i] == index) std::memcpy(table.copyTargets[i], tables[copied++], table.copySize[i]);
  std::vector<void *> found;
  for (unsigned i = 0; i < table.importCount; ++i) {
    if (table.importLibrary[i] != index) continue;
    void *function = nullptr;
    if (!library.Find(table.imports + table.importAt[i], &function)) return false;
    found.push_back(function);
  }
  size_t next = 0;
  for (unsigned i = 0; i < table.importCount; ++i)
    if (table.importLibrary[i] == index) StoreSlot(&table.slots[i], found[next++]);
  return true;
}

bool OpenLibrary(LazyStubTable &table, unsigned index) {
  bool open = table.libraries[index].Open(
      [&table, index](LazyLibrary &library) { return BindLibrary(table, index, library); });
  if (!open) {
    // A library with class tables ends the program here, so only libraries without them get the
    // zero-returning function in their slots.
    for (unsigned i = 0; i < table.copyCount; ++i) {
      if (table.copyLibrary[i] != index) continue;
      DebugConsole.Output("%s is needed to go on: its classes cannot stand in with nothing\n",
                          table.libraries[index].Soname());
      std::fflush(stdout);
      std::exit(1);
    }
    void *missing = reinterpret_cast<void *>(&qf_lazy_missing);
    for (unsigned i = 0; i < table.importCount; ++i)
      if (table.importLibrary[i] == index) StoreSlot(&table.slots[i], missing);
  }
  return open;
}

} // namespace

void *LazyStubs_Resolve(LazyStubTable &table, unsigned import) {
  if (import >= table.importCount) return reinterpret_cast<void *>(&qf_lazy_missing);
  // The result can be ignored, because on return either outcome has left the slot filled.
  OpenLibrary(table, table.importLibrary[import]);
  return __atomic_load_n(&table.slots[import], __ATOMIC_ACQUIRE);
}

bool LazyStubs_Load(LazyStubTable &table, std::initializer_list<const char *> names) {
  bool all = true;
  for (const char *name : names) {
    for (unsigned i = 0; i < table.libraryCount; ++i) {
      if (std::strcmp(table.shortNames + table.shortNameAt[i], name) != 0) continue;
      // OpenLibrary stands first in the && so that one failure does not keep the later libraries
      // from being tried.
      all = OpenLibrary(table, i) && all;
      break;
    }
  }
  return all;
}

bool LazyStubs_Load(std::initializer_list<const char *> names) {
#if defined(QF_LAZY_STUBS)
  return LazyStubs_Load(g_LazyStubs_Runtime, names);
#else
  (void)names;
  return true;
#endif
}
