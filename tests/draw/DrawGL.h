// A real GL window under the test X server, for the draw tests that check
// pixels, and a recording back end for those that check vertex lists.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Graphics/Graphics_Support.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"
#include "foundation/save_area_fixture.h"
#include "support/Pixels.h"
#include "support/TestSupport.h"

namespace drawtest {

using qftest::Rgba;

class GLDrawTest : public qftest::SaveAreaTest {
protected:
  static constexpr int W = 96, H = 64;
  void SetUp() override {
    qftest::SaveAreaTest::SetUp();
    // A fatal failure in a helper leaves only that helper. The macro ends SetUp as well, so the
    // calls below never run without a window.
    ASSERT_NO_FATAL_FAILURE(qftest::OpenGLWindow(W, H));
    // The drawing state is global, so the colour and circle precision left by an earlier test are
    // reset before the frame is cleared to opaque black.
    Draw_ResetColour();
    Draw_InitCirclePrecision();
    Texture_SetInterpolation(0);
    Graphics::ClearAll(0xFF000000u);
  }
  void TearDown() override {
    // The reverse of SetUp: the window goes before the save area does.
    qftest::CloseGLWindow();
    qftest::SaveAreaTest::TearDown();
  }
  // The whole frame as top-down RGBA, read once after a flush.
  std::vector<uint8_t> Grab() { return qftest::GrabFrame(W, H); }
  static Rgba At(const std::vector<uint8_t> &f, int x, int y) { return qftest::FramePixel(f, W, x, y); }
  static bool Lit(const std::vector<uint8_t> &f, int x, int y) {
    Rgba c = At(f, x, y);
    // The channels are summed, so one full channel, 255, counts as lit, while a dark grey of 64
    // each, exactly 192, does not.
    return c.r + c.g + c.b > 192;
  }
  // Bounding box of the lit pixels; false when none is lit.
  static bool LitBox(const std::vector<uint8_t> &f, int *x0, int *y0, int *x1, int *y1) {
    *x0 = W;
    *y0 = H;
    *x1 = -1;
    *y1 = -1;
    // The box starts inside out, so the first lit pixel sets all four sides, and x1 stays -1 when
    // there is none.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (Lit(f, x, y)) {
          if (x < *x0) *x0 = x;
          if (y < *y0) *y0 = y;
          if (x > *x1) *x1 = x;
          if (y > *y1) *y1 = y;
        }
    return *x1 >= 0;
  }
  // The lit pixels have exactly the bounding box (x0, y0) to (x1, y1).
  static ::testing::AssertionResult LitBoxIs(const std::vector<uint8_t> &f, int x0, int y0, int x1, int y1) {
    int a, b, c, d;
    if (!LitBox(f, &a, &b, &c, &d)) return ::testing::AssertionFailure() << "nothing is lit";
    if (a == x0 && b == y0 && c == x1 && d == y1) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "lit from (" << a << ", " << b << ") to (" << c << ", " << d
                                         << "), wanted (" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1 << ")";
  }
  // Complements the bounding box, which says nothing about holes or gaps between the lit pixels.
  static int LitCount(const std::vector<uint8_t> &f) {
    int n = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) n += Lit(f, x, y) ? 1 : 0;
    return n;
  }
};

// Every batch the renderer would draw, with its vertices copied out.
struct RecordedBatch {
  // The layout is the size of one vertex in bytes, and also decides where the position and colour
  // sit within it.
  int kind, count, layout;
  GLTexture *texture;
  std::vector<uint8_t> bytes;
  float X(int i) const { return Pos(i)[0]; }
  float Y(int i) const { return Pos(i)[1]; }
  uint32_t Colour(int i) const {
    uint32_t c;
    // With 16-byte vertices the position is at 0 and the colour at 12; with other layouts the
    // colour is at 8 and the position at 12. Vertex 2 of a 16-byte layout thus has its colour at 2
    // * 16 + 12 = 44.
    std::memcpy(&c, &bytes[static_cast<size_t>(i) * layout + (layout == 16 ? 12 : 8)], 4);
    return c;
  }
  // The pointer leads into this batch's own bytes and is good only as long as they are neither
  // changed nor freed.
  const float *Pos(int i) const {
    return reinterpret_cast<const float *>(&bytes[static_cast<size_t>(i) * layout + (layout == 16 ? 0 : 12)]);
  }
};

// A function-local static in an inline function gives every source file the same list, which the
// capture-free draw callback can reach.
inline std::vector<RecordedBatch> &RecordedBatches() {
  static std::vector<RecordedBatch> batches;
  return batches;
}

class RecordingDrawTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The entries are matched to the back end's fields by position, so their order must follow
    // that struct. Only the draw callback records; the other callbacks do nothing, and the one
    // with a result answers 0.
    g_GraphicsBackend = GraphicsBackend{
        [](int32_t kind, int32_t count, const void *v, int32_t layout, GLTexture *t) {
          const auto *b = static_cast<const uint8_t *>(v);
          RecordedBatches().push_back({kind, count, layout, t, std::vector<uint8_t>(b, b + count * layout)});
        },
        [](int32_t, int32_t) {},
        [](int32_t, int32_t, int32_t) {},
        [](int32_t) {},
        [](int32_t, GLTexture *) {},
        []() -> uint32_t { return 0; },
        [](int32_t, int32_t, int32_t, int32_t) {},
        [](Colour, int32_t, int32_t) {},
        nullptr,
        nullptr};
    Graphics::SetReady(true);
    RenderStateManager::Init();
    Graphics::ResetShaderState();
    // Geometry left by an earlier test is flushed into the recorder or discarded, and only then is
    // the list cleared; clearing first would let those batches show up in this test.
    Graphics::Flush();
    Graphics::DiscardBatch();
    RecordedBatches().clear();
    Draw_ResetColour();
    Draw_InitCirclePrecision();
  }
  void TearDown() override {
    // Pending vertices are dropped before the GL back end returns, so it is never handed geometry
    // from a test without a window.
    Graphics::DiscardBatch();
    Graphics::SetReady(false);
    g_GraphicsBackend = Graphics_GLBackend();
    RecordedBatches().clear();
  }
  static std::vector<RecordedBatch> &Batches() {
    // Flushing first brings in what is still batched. The list keeps growing over a test, so a
    // second call also returns the earlier batches.
    Graphics::Flush();
    return RecordedBatches();
  }
};

} // namespace drawtest
