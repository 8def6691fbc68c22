// Pixels read back from the window under the test X server, and the GL
// window the pixel tests draw into.
#pragma once

#include "Files/Graphics_API/Graphics_API.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

class TBitmap;

namespace qftest {

struct Rgba {
  int r, g, b, a;
};

// One pixel of a w x h screen, read after what was drawn; all -1 when it
// cannot be read.
Rgba ScreenPixel(int w, int h, int x, int y);
// The whole w x h frame as top-down RGBA, read once after a flush; zeros
// (and a failure) when it cannot be read.
std::vector<uint8_t> GrabFrame(int w, int h);
// Pixel (x, y) of a frame GrabFrame read.
Rgba FramePixel(const std::vector<uint8_t> &frame, int w, int x, int y);
// Red, green and blue each within `tolerance` of the wanted values.
::testing::AssertionResult RgbNear(const Rgba &p, int r, int g, int b, int tolerance = 2);
// A filled rectangle of one colour, two triangles in the batcher.
void FillRect(float x1, float y1, float x2, float y2, Colour c);

// Makes the bitmap w x h of 32-bit pixels, every one opaque white.
void MakeWhiteBitmap(TBitmap *bitmap, int w, int h);

// A game vertex shader that passes each vertex's colour on as v_c, its
// position through the world-view-projection matrix.
extern const char kColourVertexShader[];

// A real GL window of w x h under the test X server, its graphics started
// and a frame begun; Close ends the frame and takes it all down again.
void OpenGLWindow(int w, int h);
void CloseGLWindow();

} // namespace qftest

// Each colour channel of the pixel within 2 of the wanted one.
#define EXPECT_RGB(p, R, G, B) EXPECT_TRUE(::qftest::RgbNear((p), (R), (G), (B)))
