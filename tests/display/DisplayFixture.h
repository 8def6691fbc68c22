// The display area's fixture: a real GL window under the test X server, the
// graphics and platform families registered, errors reported without a
// dialog, and the files of a temporary save area.
#pragma once

#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/ScriptValue.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Function/Zuno_Functions.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Run/Run_Global.h"
#include "draw/DrawGL.h"
#include "support/BuiltinCall.h"

namespace displaytest {

// A PNG read back with libpng: RGBA rows from the top.
struct Png {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t *At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

inline Png ReadPng(const std::string &path) {
  Png out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return out;
  }
  out.ok = true;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return out;
}

inline bool FileExists(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// What the runtime wrote to its console since the test began.
inline std::string &Console() {
  static std::string text;
  return text;
}

class DisplayTest : public drawtest::GLDrawTest {
 protected:
  void SetUp() override {
    drawtest::GLDrawTest::SetUp();
    FreeBuiltins();
    InitGraphicsFunctions();
    InitZunoFunctions();
    m_oldHeadless = g_HeadlessRun;
    g_HeadlessRun = true;
    Console().clear();
    g_DebugAppendOutputHook = [](const char *text) { Console() += text; };
    DebugOutputWanted = true;
  }
  void TearDown() override {
    DebugOutputWanted = false;
    g_DebugAppendOutputHook = nullptr;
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
