// The limits of a sprite's boxes and masks: the full-image box ends at the
// last pixel, and a mask's tolerance must lie strictly below the pixel's
// alpha word.
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(SpriteBoxLimits, FullImageBoxEndsAtTheLastPixel) {
  const int sizes[][2] = {{10, 6}, {1, 1}, {3, 17}};
  for (const auto &size : sizes) {
    SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
    CSprite s;
    s.SetFrames(1, size[0], size[1]);
    s.SetBBoxMode(1);
    s.ComputeBoundingBox();
    EXPECT_EQ(s.GetBBox()->left, 0);
    EXPECT_EQ(s.GetBBox()->top, 0);
    EXPECT_EQ(s.GetBBox()->right, size[0] - 1);
    EXPECT_EQ(s.GetBBox()->bottom, size[1] - 1);
  }
}

// One pixel each of alpha 1, 2 and 0; the tolerance is compared with the
// alpha left in the top byte (alpha 1 is 0x01000000).
uint32_t g_Pixels[3] = {0x01FFFFFFu, 0x02000000u, 0x00FFFFFFu};

const uint32_t *ThreePixels(CBitmap32 *, int *w, int *h) {
  *w = 3;
  *h = 1;
  return g_Pixels;
}

TEST(SpriteMaskLimits, ToleranceMustLieBelowTheAlphaWord) {
  SpriteBitmapOps saved = g_SpriteBitmapOps;
  g_SpriteBitmapOps.pixels = ThreePixels;
  struct Case {
    int tolerance;
    uint8_t solid[3];
  } cases[] = {
      {0, {1, 1, 0}},          {0x00FFFFFF, {1, 1, 0}}, {0x01000000, {0, 1, 0}}, // equal to alpha 1: not solid
      {0x01000001, {0, 1, 0}}, {0x02000000, {0, 0, 0}},
  };
  CSprite s;
  s.SetFrames(1, 3, 1);
  CBitmap32 *bitmap = reinterpret_cast<CBitmap32 *>(&s); // only handed back to ThreePixels
  for (const Case &c : cases) {
    SCOPED_TRACE("tolerance " + std::to_string(c.tolerance));
    uint8_t bytes[3] = {9, 9, 9};
    SpriteMask m = {3, bytes};
    s.BuildMask(nullptr, &m, bitmap, 0, c.tolerance);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bytes[i], c.solid[i]) << "pixel " << i;
  }
  g_SpriteBitmapOps = saved;
}

} // namespace
