/*
 * Prepares a test game on top of the base fixture: the marker path is in the environment before a
 * test loads a library, the console is kept, and native calls are switched on. TearDown undoes
 * this in reverse order.
 */
#include "ExtensionTest.h"

#include "Platform/Console.h"
#include "support/GameFixture.h"
#include "Files/Run/Run_CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace exttest {

// A file that cannot be opened reads as an empty string.
std::string Bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void ExtensionTest::SetUp() {
  SaveAreaTest::SetUp();
  setenv("QF_EXT_MARKER", MarkerPath().c_str(), 1);
  qftest::KeepConsole();
  g_CommandLine.noExtensions = false;
}

void ExtensionTest::TearDown() {
  g_CommandLine.noExtensions = false;
  qftest::ReleaseConsole();
  unsetenv("QF_EXT_MARKER");
  SaveAreaTest::TearDown();
}

void ExtensionTest::Bundle(const std::string &library, const std::string &name) const {
  m_work.Write("assets/" + name, Bytes(library));
}

bool ExtensionTest::MarkerLeft() const { return access(MarkerPath().c_str(), F_OK) == 0; }

std::string ExtensionTest::TakeConsole() { return qftest::TakeConsole(); }

} // namespace exttest
