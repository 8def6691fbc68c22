// Vector sprites in pixels on a real GL frame under the test X server:
// solid and gradient fills, and content clipped by a stencil mask.
#include "VectorFixtures.h"

#include <algorithm>

#include "Files/Graphics/Graphics_DrawState.h"
#include "draw/DrawGL.h"
#include "support/Kept.h"

namespace {

using namespace vectortest;

// Draws small vector sprites into a GL frame and checks single pixels of the result. Each test
// builds a VectorData, turns it into bytes with WriteVectorData, loads those with Load, draws with
// DrawVector and reads the frame through Grab and At. Shape sizes and placements are in units of
// which twenty make one pixel at scale 1. The fixture switches VectorAAEnabled off after the base
// set-up and puts the kept value back before the base tear-down.
class VectorPixels : public drawtest::GLDrawTest {
protected:
  void SetUp() override {
    drawtest::GLDrawTest::SetUp();
    VectorAAEnabled = false;
  }
  void TearDown() override {
    m_aa.Restore();
    drawtest::GLDrawTest::TearDown();
  }
  qftest::Kept<bool> m_aa{VectorAAEnabled};
};

TEST_F(VectorPixels, SolidSquare) {
  auto s = Load(WriteVectorData(OneFrame({VectorSquare(1, 400, 255, 0, 0)}, {Place(0, 1)})));
  ASSERT_NE(s, nullptr);
  s->DrawVector(0, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
  std::vector<uint8_t> f = Grab();
  drawtest::Rgba in = At(f, 15, 15);
  EXPECT_GT(in.r, 240);
  EXPECT_LT(in.g, 10);
  EXPECT_LT(in.b, 10);
  // 400 units are 20 pixels, so a square drawn at 10 covers pixels 10 to 29 inclusive and pixel 30
  // must stay dark.
  EXPECT_TRUE(LitBoxIs(f, 10, 10, 29, 29));
}

TEST_F(VectorPixels, LinearGradientRunsDarkToLight) {
  VectorData d = OneFrame({VectorSquare(1, 800, 255, 255, 255)}, {Place(0, 1)});
  VectorFill &g = d.items[0].groups[0].fills[0];
  g.kind = 2;
  g.gradientKind = 0;
  g.stops = {{0, 0, 0, 0, 255}, {255, 255, 255, 255, 255}};
  // Item x 0 .. 800 onto the gradient square -16384 .. 16384.
  const float words[9] = {32768.0f / 800.0f, 0, -16384, 0, 1, 0, 0, 0, 0};
  // The first row maps x to x * 40.96 - 16384, so 0 gives -16384, 400 gives 0 and 800 gives 16384.
  std::copy(words, words + 9, g.matrix);
  auto s = Load(WriteVectorData(d));
  ASSERT_NE(s, nullptr);
  ASSERT_GE(s->GetVectorItem(0)->shape.groups[0].fillStyles[0].texture, 0);
  s->DrawVector(0, 0, 0, 4, 4, 1, 1, 0, 0xFFFFFF, 1);
  std::vector<uint8_t> f = Grab();
  // The square spans x 4 to 43. These samples lie about 6, 51 and 94 percent along it, so the ramp
  // should read near 16, 131 and 239.
  const drawtest::Rgba left = At(f, 6, 10), middle = At(f, 24, 10), right = At(f, 41, 10);
  EXPECT_LT(left.r, 40);
  EXPECT_GT(middle.r, 90);
  EXPECT_LT(middle.r, 170);
  EXPECT_GT(right.r, 215);
  EXPECT_EQ(left.r, left.g);    // a grey ramp
  EXPECT_EQ(At(f, 2, 10).r, 0); // outside the square
}

TEST_F(VectorPixels, MaskClipsContentUntilItCloses) {
  // A 10-pixel mask at (40, 10) clips a 20-pixel green square there; the
  // blue square at depth 6 comes after the mask closes.
  std::vector<VectorItemData> items = {VectorSquare(1, 200, 255, 255, 255), VectorSquare(2, 400, 0, 255, 0),
                                       VectorSquare(3, 200, 0, 0, 255)};
  VectorData d = OneFrame(items, {Place(0, 2, 800, 200, 5), Place(1, 3, 800, 200), Place(2, 6, 1200, 600)}, 1600,
                          1200);
  auto s = Load(WriteVectorData(d));
  ASSERT_NE(s, nullptr);
  s->DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
  std::vector<uint8_t> f = Grab();
  // The mask covers x 40 to 49 and y 10 to 19, the green square reaches 59 and 29. So (55, 25) is
  // green ground that only the mask hides, and (64, 34) lies in the blue square at (60, 30).
  const drawtest::Rgba inside = At(f, 44, 14), clipped = At(f, 55, 25), after = At(f, 64, 34);
  EXPECT_GT(inside.g, 240) << "masked content inside the mask";
  EXPECT_LT(inside.r, 10) << "the mask itself writes no colour";
  EXPECT_LT(clipped.g, 10) << "masked content outside the mask";
  EXPECT_GT(after.b, 240) << "drawing after the mask closed is not clipped";
  // A second draw finds the stencil back at 0: the same picture.
  s->DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
  std::vector<uint8_t> again = Grab();
  EXPECT_LT(At(again, 55, 25).g, 10);
  EXPECT_GT(At(again, 44, 14).g, 240);
}

TEST_F(VectorPixels, BitmapFillStretchedOverTheShape) {
  VectorItemData bitmap;
  bitmap.type = 2;
  bitmap.id = 8;
  bitmap.format = 6;
  bitmap.width = bitmap.height = 2;
  bitmap.data1 = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  VectorData d = OneFrame({bitmap, VectorSquare(1, 400, 255, 255, 255)}, {Place(1, 1)});
  // The square is item index 1 because the bitmap comes first. The placement uses that index,
  // while the fill names the bitmap by its id, 8.
  VectorFill &fill = d.items[1].groups[0].fills[0];
  fill.kind = 3;
  fill.bitmapId = 8;
  // Item units 0 .. 400 onto bitmap pixels 0 .. 2.
  const float words[9] = {0.005f, 0, 0, 0, 0.005f, 0, 0, 0, 0};
  std::copy(words, words + 9, fill.matrix);
  auto s = Load(WriteVectorData(d));
  ASSERT_NE(s, nullptr);
  s->DrawVector(0, 0, 0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
  std::vector<uint8_t> f = Grab();
  // Each bitmap pixel covers 200 units, or 10 screen pixels, so the colours change at 30 and each
  // sample sits inside one quarter.
  const drawtest::Rgba tl = At(f, 24, 24), tr = At(f, 35, 24), bl = At(f, 24, 35), br = At(f, 35, 35);
  EXPECT_GT(tl.r, 240);
  EXPECT_LT(tl.g, 10);
  EXPECT_GT(tr.g, 240);
  EXPECT_LT(tr.r, 10);
  EXPECT_GT(bl.b, 240);
  EXPECT_LT(bl.r, 10);
  EXPECT_GT(br.r + br.g + br.b, 720);
  EXPECT_EQ(At(f, 45, 24).r, 0); // outside the shape
}

} // namespace
