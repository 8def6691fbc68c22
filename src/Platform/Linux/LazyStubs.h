// Shared libraries reached through trampolines made at build time
// (tools/lazy_stubs): the program does not load them at start; the first
// call into one opens it (LazyLibrary) and binds every function the program
// imports from it. When a library cannot be opened its functions answer 0,
// so a feature asks for its libraries first (LazyStubs_Load) and reports its
// own failure instead of going on with nothing.
//
// The virtual tables and type records of a library's C++ classes, which
// code making objects of those classes names, are the program's own copies:
// zero until the library opens, then the library's copied in. Objects of
// such classes are made after a call into the library or a LazyStubs_Load
// of it, and a library with such tables that cannot be opened ends the run
// (its classes cannot stand in with zeros).
#pragma once

#include "Platform/Linux/LazyLibrary.h"

#include <initializer_list>

// The table one run of the generator writes; read by the resolver only.
struct LazyStubTable {
  unsigned libraryCount;
  unsigned importCount;
  const char *shortNames;         // "X11\0GLX\0..."
  const unsigned *shortNameAt;    // per library, into shortNames
  const char *imports;            // function names, one after another
  const unsigned *importAt;       // per import, into imports
  const unsigned char *importLibrary;
  LazyLibrary *libraries;
  void **slots;                   // per import: the function, once bound
  unsigned copyCount;
  const char *copies;             // class table names, one after another
  const unsigned *copyAt;         // per copy, into copies
  const unsigned char *copyLibrary;
  const unsigned *copySize;       // bytes
  void *const *copyTargets;       // per copy: the program's own
};

// The libraries of the runtime itself (when built with trampolines).
extern LazyStubTable g_LazyStubs_Runtime;

// Opens the library of the import (once) and answers the function its
// trampoline goes on to: the library's own, or one that answers 0 when the
// library cannot be opened.
void *LazyStubs_Resolve(LazyStubTable &table, unsigned import);

// Opens the named libraries (by short name: "X11" for libX11) of a table now;
// true when every one could be opened. A name the table does not hold is
// one the program does not call through a trampoline, so it counts as open.
bool LazyStubs_Load(LazyStubTable &table, std::initializer_list<const char *> names);
// The same for the runtime's own libraries; always true when they are linked
// normally.
bool LazyStubs_Load(std::initializer_list<const char *> names);
