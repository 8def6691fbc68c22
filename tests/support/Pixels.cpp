/*
 * Opens a GL window, draws simple shapes into it through the batcher, and reads pixels back for
 * comparison. A test calls OpenGLWindow, draws, reads with ScreenPixel or GrabFrame, and ends with
 * CloseGLWindow. The grabbed blocks are copied and freed here, so callers own plain values.
 */
#include "support/Pixels.h"

#include "Files/Graphics/Graphics_Support.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"
#include "Platform/TBitmap.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace qftest {

const char kColourVertexShader[] =
    "#version 120\n"
    "attribute vec3 in_Position;\n"
    "attribute vec4 in_Colour;\n"
    "uniform mat4 qf_Matrices[5];\n"
    "varying vec4 v_c;\n"
    "void main() { v_c = in_Colour; gl_Position = qf_Matrices[4] * vec4(in_Position, 1.0); }\n";

Rgba ScreenPixel(int w, int h, int x, int y) {
  int gw = 1, gh = 1;
  uint32_t *p = Graphics::GrabScreenRect(w, h, x, y, &gw, &gh);
  if (p == nullptr) return {-1, -1, -1, -1};
  const auto *b = reinterpret_cast<const uint8_t *>(p);
  const Rgba c = {b[0], b[1], b[2], b[3]};
  MemoryManager_Free(p);
  return c;
}

std::vector<uint8_t> GrabFrame(int w, int h) {
  // Vertices still waiting in the batch are drawn first, otherwise the grab would miss them.
  Graphics::Flush();
  int gw = w, gh = h;
  uint32_t *p = Graphics::GrabScreenRect(w, h, 0, 0, &gw, &gh);
  std::vector<uint8_t> out;
  // A grab of another size counts as a failure too, since the copy below reads exactly w * h * 4
  // bytes.
  if (p == nullptr || gw != w || gh != h) {
    ADD_FAILURE() << "screen grab failed";
    if (p) MemoryManager_Free(p);
    // The frame keeps its full size even on failure, so a later FramePixel call for a pixel of the
    // screen stays within the vector.
    out.assign(static_cast<size_t>(w) * h * 4, 0);
    return out;
  }
  const auto *b = reinterpret_cast<const uint8_t *>(p);
  out.assign(b, b + static_cast<size_t>(w) * h * 4);
  MemoryManager_Free(p);
  return out;
}

Rgba FramePixel(const std::vector<uint8_t> &frame, int w, int x, int y) {
  // Rows follow each other without padding, four bytes a pixel: with w = 10, pixel (3, 2) starts
  // at byte (2 * 10 + 3) * 4 = 92.
  const uint8_t *b = &frame[(static_cast<size_t>(y) * w + x) * 4];
  return {b[0], b[1], b[2], b[3]};
}

::testing::AssertionResult RgbNear(const Rgba &p, int r, int g, int b, int tolerance) {
  // Alpha is not compared. With a tolerance of 2, a wanted 128 accepts 126 to 130.
  if (std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << p.r << ", " << p.g << ", " << p.b << "), wanted (" << r << ", "
                                       << g << ", " << b << ") within " << tolerance;
}

void FillRect(float x1, float y1, float x2, float y2, Colour c) {
  auto *v = static_cast<VertexPosColour *>(Graphics::ReserveVertices(pr_trianglelist, nullptr, 16, 6));
  ASSERT_NE(v, nullptr);
  // The two triangles share the diagonal from (x1, y1) to (x2, y2), and each of the six reserved
  // vertices must be filled.
  v[0] = {x1, y1, 0, c};
  v[1] = {x2, y1, 0, c};
  v[2] = {x2, y2, 0, c};
  v[3] = {x2, y2, 0, c};
  v[4] = {x1, y2, 0, c};
  v[5] = {x1, y1, 0, c};
}

void OpenGLWindow(int w, int h) {
  std::string why;
  // This comes before the window is opened because it sets DISPLAY. A failed ASSERT leaves just
  // this function, so the calling test goes on unless it checks for the failure.
  ASSERT_TRUE(UseTestDisplay(&why)) << why;
  ASSERT_EQ(OpenGameWindow(w, h), 1);
  ASSERT_TRUE(GR_D3D_Init(nullptr, w, h, 0));
  ASSERT_TRUE(Start_Frame());
}

void CloseGLWindow() {
  End_Frame(false);
  D3D_Shutdown();
  Texture_Shutdown();
  Graphics::Shutdown();
  DestroyGLWindow();
}

void MakeWhiteBitmap(TBitmap *bitmap, int w, int h) {
  bitmap->SetPixelFormat(BITMAP_FORMAT_32);
  bitmap->SetWidth(w);
  bitmap->SetHeight(h);
  int stride = 0;
  uint8_t *rows = bitmap->LockRows(0, nullptr, &stride);
  // The fill covers stride * h bytes, any row padding included; with each byte 0xFF the channel
  // order makes no difference.
  std::memset(rows, 0xFF, static_cast<size_t>(stride) * h);
  bitmap->UnlockRows(0);
}

} // namespace qftest
