// A test game's folder holding the test libraries, the console captured, and
// the binding's call switch put back after each test.
#pragma once

#include "foundation/save_area_fixture.h"

#include <string>

namespace exttest {

class ExtensionTest : public qftest::SaveAreaTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Copies a test library into the bundle ("assets/<name>").
  void Bundle(const std::string &library, const std::string &name) const;
  static std::string TestLibrary() { return QF_TEST_EXT_LIBRARY; }
  static std::string MarkerLibrary() { return QF_TEST_MARKER_LIBRARY; }
  // The marker file the marker library leaves when it is loaded.
  std::string MarkerPath() const { return m_home.File("marker.txt"); }
  bool MarkerLeft() const;
  // Console text since the test began (or the last call).
  std::string TakeConsole();
};

std::string Bytes(const std::string &path);

} // namespace exttest
