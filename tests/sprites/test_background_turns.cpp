// A background drawn with an angle turns as a sprite does: counter-clockwise
// on the screen for positive angles, about its top-left corner.
#include "SpritesGL.h"

#include "Files/Background/Background_Main.h"

#include <vector>

namespace {

using namespace spritetest;

// Each test draws a two-coloured background through draw_background_ext and reads the frame back.
// The first checks a quarter turn against worked positions, the second compares whole frames with
// a sprite made from the same pixels.
class BackgroundTurns : public SpritesGL {};

// An 8 x 8 picture: red left half, green right half.
std::vector<uint32_t> HalfAndHalf() {
  std::vector<uint32_t> px(64);
  for (int i = 0; i < 64; ++i) px[i] = (i % 8) < 4 ? kRed : kGreen;
  return px;
}

TEST_F(BackgroundTurns, AQuarterTurnLiftsTheRightHalfUp) {
  const int b = NewBackground(HalfAndHalf(), 8, 8);
  // Turning 90 degrees about (40, 30) sends an offset (dx, dy) to (dy, -dx), so the square fills
  // rows 22 to 29, with green in 22 to 25 and red in 26 to 29.
  CallReal("draw_background_ext", {double(b), 40, 30, 1, 1, 90, 0xFFFFFF, 1});
  std::vector<uint8_t> f = Grab();
  EXPECT_TRUE(LitBoxIs(f, 40, 22, 47, 29));
  EXPECT_TRUE(Is(At(f, 44, 23), kGreen));
  EXPECT_TRUE(Is(At(f, 44, 28), kRed));
}

TEST_F(BackgroundTurns, EveryAngleLandsWhereTheSameSpriteLands) {
  std::vector<uint32_t> px = HalfAndHalf();
  const int b = NewBackground(px, 8, 8);
  const int s = Sprite_New();
  ASSERT_TRUE(Sprite_Data(s)->LoadFromPixels(px.data(), 8, 8, 1, false, false, false, 0, 0, true));
  for (double angle : {30.0, 90.0, 135.0, 200.0, 270.0, -45.0}) {
    Clear();
    CallReal("draw_sprite_ext", {double(s), 0, 40, 30, 1, 1, angle, 0xFFFFFF, 1});
    const std::vector<uint8_t> sprite = Grab();
    Clear();
    CallReal("draw_background_ext", {double(b), 40, 30, 1, 1, angle, 0xFFFFFF, 1});
    const std::vector<uint8_t> background = Grab();
    int sx0, sy0, sx1, sy1, bx0, by0, bx1, by1;
    // Two empty frames would compare equal, so both must have something lit.
    ASSERT_TRUE(LitBox(sprite, &sx0, &sy0, &sx1, &sy1)) << angle;
    ASSERT_TRUE(LitBox(background, &bx0, &by0, &bx1, &by1)) << angle;
    EXPECT_EQ(bx0, sx0) << angle;
    EXPECT_EQ(by0, sy0) << angle;
    EXPECT_EQ(bx1, sx1) << angle;
    EXPECT_EQ(by1, sy1) << angle;
    // Matching boxes could still hide swapped colours or different edges; this compares every
    // byte.
    EXPECT_EQ(background, sprite) << angle;
  }
}

} // namespace
