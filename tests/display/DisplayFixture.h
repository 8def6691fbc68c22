// The display area's fixture: a real GL window under the test X server, the
// graphics and platform families registered, errors reported without a
// dialog, and the files of a temporary save area.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Platform/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Function/Function.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Run/Run_Global.h"
#include "draw/DrawGL.h"
#include "support/BuiltinCall.h"
#include "support/GameFixture.h"
#include "support/ImageFiles.h"

namespace displaytest {

// A PNG read back: RGBA rows from the top.
using Png = qftest::PngImage;
inline Png ReadPng(const std::string &path) { return qftest::ReadPngFile(path); }

inline bool FileExists(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// What the runtime wrote to its console since the test began.
inline std::string &Console() { return qftest::ConsoleText(); }

class DisplayTest : public drawtest::GLDrawTest {
protected:
  void SetUp() override {
    drawtest::GLDrawTest::SetUp();
    FreeBuiltins();
    InitGraphicsFunctions();
    InitZunoFunctions();
    m_oldHeadless = g_HeadlessRun;
    g_HeadlessRun = true;
    qftest::KeepConsole();
  }
  void TearDown() override {
    qftest::ReleaseConsole();
    g_HeadlessRun = m_oldHeadless;
    FreeBuiltins();
    drawtest::GLDrawTest::TearDown();
  }

  static ScriptValue Call(const char *name, std::vector<ScriptValue> args) {
    return qftest::CallBuiltin(name, std::move(args));
  }
  // A built-in of real arguments whose answer is a real.
  static double Real(const char *name, std::vector<double> args = {}) {
    std::vector<ScriptValue> v;
    for (double d : args) v.push_back(MakeReal(d));
    ScriptValue r = Call(name, v);
    EXPECT_EQ(KindOf(r), KIND_REAL) << name;
    const double answer = KindOf(r) == KIND_REAL ? r.real : -12345.0;
    FreeValue(r);
    return answer;
  }
  static std::string Error() { return qftest::LastErrorMessage(); }
  static bool Logged(const std::string &line) { return Console().find(line) != std::string::npos; }

  bool m_oldHeadless = false;
};

} // namespace displaytest
