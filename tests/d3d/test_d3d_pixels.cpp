// 3-D mode in pixels: a perspective camera, solid shapes in the draw colour
// and the depth test that d3d_start turns on and d3d_end turns off.
#include "d3d/d3d_fixture.h"

namespace {

using d3dtest::CallReal;

class D3DPixels : public d3dtest::D3DGLTest {
protected:
  void SetUp() override {
    D3DGLTest::SetUp();
    if (HasFatalFailure()) return;
    InitGraphicsFunctions();
    Function_D3D_Init();
    d3dtest::ResetD3DState();
  }
  void TearDown() override {
    CallReal("d3d_end", {});
    D3DGLTest::TearDown();
  }
  // A camera 100 in front of the origin looking along +z.
  static void Camera() {
    CallReal("d3d_set_projection_ext", {0, 0, -100, 0, 0, 0, 0, 1, 0, 60, static_cast<double>(W) / H, 1, 1000});
  }
  // A square in the x-y plane at depth z, in a colour of the draw state.
  static void Square(double z, uint32_t colour) {
    Draw_SetColour(colour);
    CallReal("d3d_draw_floor", {-20, -20, z, 20, 20, z, -1, 1, 1});
  }
};

TEST_F(D3DPixels, DepthTestFollowsThreeDMode) {
  EXPECT_EQ(CallReal("d3d_start", {}), 1.0);
  Graphics::ClearAll(0xFF000000u);
  Camera();
  Square(0, 0xFF0000u);  // blue, near
  Square(50, 0x0000FFu); // red, farther: hidden
  auto f = Grab();
  EXPECT_EQ(At(f, W / 2, H / 2).b, 255);
  EXPECT_EQ(At(f, W / 2, H / 2).r, 0);
  EXPECT_EQ(At(f, 1, 1).b, 0); // the square does not fill the view
  // Without depth testing the later square wins.
  CallReal("d3d_set_hidden", {0});
  Square(50, 0x0000FFu);
  f = Grab();
  EXPECT_GE(At(f, W / 2, H / 2).r, 253); // bit 0 is the draw colour's mark
  CallReal("d3d_set_hidden", {1});
  Graphics::ClearAll(0xFF000000u);
  Square(0, 0x00FF00u);
  CallReal("d3d_end", {});
  Camera();
  Square(50, 0x0000FFu);
  f = Grab();
  EXPECT_GE(At(f, W / 2, H / 2).r, 253); // bit 0 is the draw colour's mark
  EXPECT_EQ(At(f, W / 2, H / 2).g, 0);
}

TEST_F(D3DPixels, ABlockSeenFromAboveFillsTheCentre) {
  CallReal("d3d_start", {});
  Graphics::ClearAll(0xFF000000u);
  Camera();
  Draw_SetColour(0xFFFFFFu);
  CallReal("d3d_draw_block", {-10, -10, -10, 10, 10, 10, -1, 1, 1});
  auto f = Grab();
  EXPECT_TRUE(Lit(f, W / 2, H / 2));
  EXPECT_FALSE(Lit(f, 1, H / 2));
  int x0, y0, x1, y1;
  ASSERT_TRUE(LitBox(f, &x0, &y0, &x1, &y1));
  // The near face, 90 away, is 20 wide: a third of the view's height at 60 degrees.
  EXPECT_NEAR(y1 - y0 + 1, H * 20.0 / (2 * 90 * 0.57735), 3);
  EXPECT_NEAR(x1 - x0, y1 - y0, 2);
}

} // namespace
