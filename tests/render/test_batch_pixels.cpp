// The batcher's behaviours seen in pixels through Mesa under the test X
// server: what merges, what splits and what is drawn with which state must
// show on the screen as it was asked for, not only in the calls made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files/Graphics/Graphics_Support.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"
#include "foundation/save_area_fixture.h"
#include "support/Pixels.h"
#include "support/TestSupport.h"

namespace {

constexpr int kBatchPixelsW = 64, kBatchPixelsH = 48;
constexpr Colour kBatchWhite = 0xFFFFFFFFu;

using BatchRgb = qftest::Rgba;

class BatchPixelTest : public qftest::SaveAreaTest {
protected:
  void SetUp() override {
    qftest::SaveAreaTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(qftest::OpenGLWindow(kBatchPixelsW, kBatchPixelsH));
    Graphics::ClearAll(0xFF000000u);
  }
  void TearDown() override {
    qftest::CloseGLWindow();
    qftest::SaveAreaTest::TearDown();
  }
  static BatchRgb At(int x, int y) { return qftest::ScreenPixel(kBatchPixelsW, kBatchPixelsH, x, y); }
  static VertexPosColour *Vertices(int kind, int count) {
    return static_cast<VertexPosColour *>(Graphics::ReserveVertices(kind, nullptr, 16, count));
  }
  static void Quad(float x1, float y1, float x2, float y2, Colour c) { qftest::FillRect(x1, y1, x2, y2, c); }
  // A quad as a four-vertex strip: top left, top right, bottom left, bottom right.
  static void StripQuad(float x1, float y1, float x2, float y2, Colour c) {
    VertexPosColour *v = Vertices(pr_trianglestrip, 4);
    ASSERT_NE(v, nullptr);
    v[0] = {x1, y1, 0, c};
    v[1] = {x2, y1, 0, c};
    v[2] = {x1, y2, 0, c};
    v[3] = {x2, y2, 0, c};
  }
};

TEST_F(BatchPixelTest, MergedPrimitivesEachLandInTheirPlace) {
  const Colour colours[] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu, 0xFFFFFFFFu};
  for (int i = 0; i < 5; ++i) Quad(i * 12.0f, 10, i * 12.0f + 8, 18, colours[i]);
  Graphics::Flush();
  EXPECT_RGB(At(4, 14), 255, 0, 0);
  EXPECT_RGB(At(16, 14), 0, 255, 0);
  EXPECT_RGB(At(28, 14), 0, 0, 255);
  EXPECT_RGB(At(40, 14), 255, 255, 0);
  EXPECT_RGB(At(52, 14), 255, 255, 255);
  EXPECT_RGB(At(10, 14), 0, 0, 0); // the gaps stay empty
  EXPECT_RGB(At(46, 14), 0, 0, 0);
}

// Red at half alpha over black: blended it is 128, unblended 255. The first
// quad was batched before blending went off and must be drawn with it on.
TEST_F(BatchPixelTest, AStateChangeDrawsTheEarlierBatchWithTheOldState) {
  Quad(0, 0, 16, 16, 0x800000FFu);
  RenderStateManager::SetRenderState(12, 0); // blending off
  Quad(20, 0, 36, 16, 0x800000FFu);
  Graphics::Flush();
  RenderStateManager::SetRenderState(12, 1);
  Graphics::Flush();
  EXPECT_RGB(At(8, 8), 128, 0, 0);
  EXPECT_RGB(At(28, 8), 255, 0, 0);
}

// Joined strips: the vertices that join them make no triangle of their own,
// so the space between the two quads stays empty.
TEST_F(BatchPixelTest, JoinedStripsLeaveTheSpaceBetweenThemEmpty) {
  StripQuad(0, 0, 16, 16, kBatchWhite);
  StripQuad(40, 24, 56, 40, kBatchWhite);
  // An odd strip, a single triangle over the left half of a square, then a quad.
  VertexPosColour *t = Vertices(pr_trianglestrip, 3);
  ASSERT_NE(t, nullptr);
  t[0] = {0, 24, 0, 0xFF00FF00u};
  t[1] = {16, 24, 0, 0xFF00FF00u};
  t[2] = {0, 40, 0, 0xFF00FF00u};
  StripQuad(20, 30, 30, 40, 0xFF00FF00u);
  Graphics::Flush();
  EXPECT_RGB(At(8, 8), 255, 255, 255);
  EXPECT_RGB(At(48, 32), 255, 255, 255);
  for (int x : {20, 28, 36}) {
    SCOPED_TRACE(x); // between the two quads
    EXPECT_RGB(At(x, 12), 0, 0, 0);
  }
  EXPECT_RGB(At(30, 20), 0, 0, 0);
  EXPECT_RGB(At(4, 28), 0, 255, 0);  // inside the triangle
  EXPECT_RGB(At(14, 38), 0, 0, 0);   // the other half of its square
  EXPECT_RGB(At(25, 35), 0, 255, 0); // the quad after it
  EXPECT_RGB(At(18, 30), 0, 0, 0);
}

// Fans and line strips are drawn one by one: merged, a fan would take in the
// next fan's vertices and a line strip would join its end to the next start.
TEST_F(BatchPixelTest, FansAndLineStripsAreNeverJoined) {
  for (float x : {0.0f, 40.0f}) {
    VertexPosColour *v = Vertices(pr_trianglefan, 4);
    ASSERT_NE(v, nullptr);
    v[0] = {x, 0, 0, kBatchWhite};
    v[1] = {x + 16, 0, 0, kBatchWhite};
    v[2] = {x + 16, 16, 0, kBatchWhite};
    v[3] = {x, 16, 0, kBatchWhite};
  }
  for (float x : {0.0f, 40.0f}) {
    VertexPosColour *v = Vertices(pr_linestrip, 2);
    ASSERT_NE(v, nullptr);
    v[0] = {x, 30.5f, 0, 0xFF00FF00u};
    v[1] = {x + 20, 30.5f, 0, 0xFF00FF00u};
  }
  Graphics::Flush();
  EXPECT_RGB(At(8, 8), 255, 255, 255);
  EXPECT_RGB(At(48, 8), 255, 255, 255);
  EXPECT_RGB(At(28, 4), 0, 0, 0);
  EXPECT_RGB(At(28, 12), 0, 0, 0);
  EXPECT_RGB(At(10, 30), 0, 255, 0);
  EXPECT_RGB(At(50, 30), 0, 255, 0);
  EXPECT_RGB(At(30, 30), 0, 0, 0);
}

// A batch filled to its last vertices: the quad that no longer fits starts a
// new batch and is drawn, as is the one that just fitted.
TEST_F(BatchPixelTest, TheQuadPastTheBatchLimitIsDrawnToo) {
  // 16374 vertices of triangles with no area, at the corner.
  VertexPosColour *filler = Vertices(pr_trianglelist, 16374);
  ASSERT_NE(filler, nullptr);
  for (int i = 0; i < 16374; ++i) filler[i] = {0, 0, 0, kBatchWhite};
  Quad(10, 10, 20, 20, 0xFF00FF00u); // 16380: still fits
  Quad(30, 10, 40, 20, 0xFFFF0000u); // 16386: over the limit
  Graphics::Flush();
  EXPECT_RGB(At(15, 15), 0, 255, 0);
  EXPECT_RGB(At(35, 15), 0, 0, 255);
  EXPECT_RGB(At(25, 15), 0, 0, 0);
}

// Quads of two textures in turn: each is drawn with its own texture.
TEST_F(BatchPixelTest, EachTextureChangeDrawsWithItsOwnTexture) {
  const uint32_t red[4] = {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu};
  const uint32_t blue[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
  const int32_t a = Texture_CreateFromData(2, 2, red, sizeof red);
  const int32_t b = Texture_CreateFromData(2, 2, blue, sizeof blue);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_TRUE(Texture_DrawExt(a, 0, 0, 0, 0, 5, 5, 0, 0xFFFFFF, 1));
  ASSERT_TRUE(Texture_DrawExt(b, 0, 0, 20, 0, 5, 5, 0, 0xFFFFFF, 1));
  ASSERT_TRUE(Texture_DrawExt(a, 0, 0, 40, 0, 5, 5, 0, 0xFFFFFF, 1));
  Graphics::Flush();
  EXPECT_RGB(At(5, 5), 255, 0, 0);
  EXPECT_RGB(At(25, 5), 0, 0, 255);
  EXPECT_RGB(At(45, 5), 255, 0, 0);
}

} // namespace
