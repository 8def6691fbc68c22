// Sprites and backgrounds made from pixels in test code, drawn on a real GL
// frame under the test X server, and the graphics family's built-ins called
// the way game code calls them.
#pragma once

#include "draw/DrawGL.h"

#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

#include "Files/Background/Background_Class.h"
#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Font/Font_Main.h"
#include "Files/Function/Function_Action.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Run/Run_Global.h"
#include "Files/Sprite/Sprite_Main.h"
#include "support/BuiltinCall.h"

namespace spritetest {

// Pixels as R, G, B, A bytes in memory (0xAABBGGRR words).
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu,
                   kYellow = 0xFF00FFFFu, kClear = 0x00000000u;

// A strip of frames side by side, each frame fw x fh of one colour.
inline std::vector<uint32_t> Strip(const std::vector<uint32_t> &colours, int fw, int fh) {
  const int w = fw * static_cast<int>(colours.size());
  std::vector<uint32_t> px(static_cast<size_t>(w) * fh);
  for (int y = 0; y < fh; ++y)
    for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = colours[static_cast<size_t>(x / fw)];
  return px;
}

class SpritesGL : public drawtest::GLDrawTest {
protected:
  void SetUp() override {
    drawtest::GLDrawTest::SetUp();
    if (HasFatalFailure()) return;
    Font_Install();
    Sprite_Install();
    Sprite_FreeAll();
    Background_FreeAll();
    FreeBuiltins();
    InitGraphicsFunctions();
    m_oldHeadless = g_HeadlessRun;
    g_HeadlessRun = true;
    Surface_SetCullOverride(false);
  }
  void TearDown() override {
    g_HeadlessRun = m_oldHeadless;
    FreeBuiltins();
    Sprite_Shutdown();
    Background_Shutdown();
    drawtest::GLDrawTest::TearDown();
  }

  // A new sprite of a strip of one-colour frames, origin as given.
  static int NewSprite(const std::vector<uint32_t> &colours, int fw, int fh, int xo = 0, int yo = 0) {
    const int index = Sprite_New();
    std::vector<uint32_t> px = Strip(colours, fw, fh);
    EXPECT_TRUE(Sprite_Data(index)->LoadFromPixels(px.data(), fw * static_cast<int>(colours.size()), fh,
                                                   static_cast<int>(colours.size()), false, false, false, xo, yo,
                                                   true));
    return index;
  }
  static int NewBackground(const std::vector<uint32_t> &px, int w, int h) {
    const int index = Background_New();
    EXPECT_TRUE(Background_Data(index)->CreateFromPixels(px.data(), w, h, false, false, true, true));
    return index;
  }

  // Calls a built-in through its registry entry; the result is the caller's.
  static ScriptValue Call(const char *name, std::vector<ScriptValue> args, CInstance *self = nullptr) {
    return qftest::CallBuiltin(name, std::move(args), self);
  }
  static std::vector<ScriptValue> Reals(std::initializer_list<double> values) {
    std::vector<ScriptValue> v;
    for (double d : values) v.push_back(MakeReal(d));
    return v;
  }
  static double CallReal(const char *name, std::initializer_list<double> values, CInstance *self = nullptr) {
    ScriptValue r = Call(name, Reals(values), self);
    const double d = KindOf(r) == KIND_REAL ? r.real : -12345.0;
    FreeValue(r);
    return d;
  }
  static std::string LastError() { return qftest::LastErrorMessage(); }

  void Clear() { Graphics::ClearAll(0xFF000000u); }
  static bool Is(const drawtest::Rgba &c, uint32_t want) {
    const int r = static_cast<int>(want & 0xFF), g = static_cast<int>((want >> 8) & 0xFF),
              b = static_cast<int>((want >> 16) & 0xFF);
    return std::abs(c.r - r) < 40 && std::abs(c.g - g) < 40 && std::abs(c.b - b) < 40;
  }
  // Bounding box of the pixels of one colour; false when there are none.
  static bool ColourBox(const std::vector<uint8_t> &f, uint32_t colour, int *x0, int *y0, int *x1, int *y1) {
    *x0 = W;
    *y0 = H;
    *x1 = -1;
    *y1 = -1;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (Is(At(f, x, y), colour)) {
          if (x < *x0) *x0 = x;
          if (y < *y0) *y0 = y;
          if (x > *x1) *x1 = x;
          if (y > *y1) *y1 = y;
        }
    return *x1 >= 0;
  }

  bool m_oldHeadless = false;
};

// The same with the action library registered instead of the graphics family.
class ActionSpritesGL : public SpritesGL {
protected:
  void SetUp() override {
    SpritesGL::SetUp();
    if (HasFatalFailure()) return;
    FreeBuiltins();
    InitActionFunctions();
    ActionRelative = false;
  }
  void TearDown() override {
    ActionRelative = false;
    SpritesGL::TearDown();
  }
};

} // namespace spritetest
