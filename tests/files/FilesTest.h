// The file, misc and platform built-ins registered and called by name, as
// game code calls them, in a temporary save area and bundle; the console
// captured and fatal reports kept from ending the process.
#pragma once

#include "foundation/save_area_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class CInstance;

namespace filestest {

// One argument: a real, a string, or a value of another kind.
struct Arg {
  Arg(double d) : kind(0), real(d) {}
  Arg(int i) : kind(0), real(i) {}
  Arg(const char *t) : kind(1), text(t) {}
  Arg(const std::string &t) : kind(1), text(t) {}
  static Arg Undefined() {
    Arg a(0.0);
    a.kind = 5;
    return a;
  }
  int kind;
  double real = 0;
  std::string text;
};

// What a built-in answered, its value released.
struct Answer {
  bool isText = false;
  double real = 0;
  std::string text;
};

class FilesTest : public qftest::SaveAreaTest {
protected:
  void SetUp() override;
  void TearDown() override;

  Answer Call(const char *name, const std::vector<Arg> &args = {}, CInstance *self = nullptr);
  double Real(const char *name, const std::vector<Arg> &args = {}) { return Call(name, args).real; }
  std::string Text(const char *name, const std::vector<Arg> &args = {}) { return Call(name, args).text; }
  // Console text since the test began or the last Take.
  std::string TakeConsole();
  bool Said(const char *text) { return TakeConsole().find(text) != std::string::npos; }

  std::string SavePath(const std::string &name) const { return SaveDir() + name; }
  std::string BundleFile(const std::string &name) const { return m_work.File("assets/" + name); }
  bool SaveHas(const std::string &name) const;
  std::string ReadBundle(const std::string &name) const { return m_work.Read("assets/" + name); }
};

// Bytes of a file, or "" when missing.
std::string FileBytes(const std::string &path);

// A zip archive, written by libzip, holding the entries in order: a name
// ending in '/' is a folder entry. Names are stored as given, hostile ones too.
std::string ZipOf(const std::vector<std::pair<std::string, std::string>> &entries);

} // namespace filestest
