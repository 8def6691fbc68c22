// Where a view's camera stands: in 3-D perspective mode it stands in front of
// the room's plane at a distance of the view's width, above the view's centre.
#include "d3d/d3d_fixture.h"

namespace {

using d3dtest::CallReal;

struct Point3 {
  float x, y, z;
};

// A room point seen through the view matrix (row vectors, translation last).
Point3 SeenFrom(const Matrix4x4 &m, float x, float y, float z) {
  return {x * m.m[0] + y * m.m[4] + z * m.m[8] + m.m[12], x * m.m[1] + y * m.m[5] + z * m.m[9] + m.m[13],
          x * m.m[2] + y * m.m[6] + z * m.m[10] + m.m[14]};
}

class ViewCamera : public d3dtest::D3DTest {};

TEST_F(ViewCamera, PerspectiveEyeStandsAViewWidthInFrontOfTheCentre) {
  struct Case {
    float x, y, w, h;
  };
  const Case cases[] = {{0, 0, 640, 480}, {100, 50, 320, 240}, {-40, 10, 200, 400}};
  CallReal("d3d_start", {});
  ASSERT_TRUE(g_Mode3D);
  ASSERT_TRUE(g_D3DSettings.perspective);
  for (const Case &c : cases) {
    D3D_SetViewArea(c.x, c.y, c.w, c.h, 0);
    Matrix4x4 view;
    D3D_GetMatrix(MATRIX_VIEW, &view);
    const float cx = c.x + c.w / 2, cy = c.y + c.h / 2;
    const Point3 eye = SeenFrom(view, cx, cy, -c.w);
    EXPECT_NEAR(eye.x, 0, 1e-2) << c.w;
    EXPECT_NEAR(eye.y, 0, 1e-2) << c.w;
    EXPECT_NEAR(eye.z, 0, 1e-2) << c.w;
    // The room's plane lies straight ahead, one view width away.
    const Point3 centre = SeenFrom(view, cx, cy, 0);
    EXPECT_NEAR(centre.z, c.w, 1e-2) << c.w;
    // Right in the room stays right on the screen; the depth axis points into the room.
    const Point3 right = SeenFrom(view, cx + 10, cy, 0);
    EXPECT_NEAR(right.x - centre.x, 10, 1e-3) << c.w;
    const Point3 deeper = SeenFrom(view, cx, cy, 10);
    EXPECT_NEAR(deeper.z - centre.z, 10, 1e-3) << c.w;
  }
  CallReal("d3d_end", {});
}

} // namespace
