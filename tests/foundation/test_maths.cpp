/*
 * Checks the matrix and vector functions against values worked out by hand. Matrices are sixteen
 * floats stored row by row and applied to row vectors, so a translation sits in elements 12 to 14.
 * Rotations are judged by where they send a point through Transform, the view and projection
 * matrices element by element.
 */
#include "Files/Base/Maths.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Vec4 {
  float v[4];
};

// Row vector times matrix.
Vec4 Transform(const Vec4 &p, const Matrix4x4 &m) {
  // Must start at zero, since the loops add into it.
  Vec4 r{};
  for (int j = 0; j < 4; ++j) {
    for (int k = 0; k < 4; ++k) r.v[j] += p.v[k] * m.m[4 * k + j];
  }
  return r;
}

void ExpectVec4Near(const Vec4 &got, const Vec4 &want, const char *what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got.v[i], want.v[i], 1e-5f) << what << " component " << i;
}

// Taking the array by reference makes the compiler insist on exactly sixteen expected values.
void ExpectMatrix(const Matrix4x4 &got, const float (&want)[16], const char *what) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got.m[i], want[i], 1e-6f) << what << " element " << i;
}

TEST(Maths, RotationsMapUnitVectors) {
  struct Case {
    const char *name;
    void (*rotate)(Matrix4x4 *, float);
    Vec4 in, out;
  } cases[] = {
      {"z", Matrix_RotationZ, {{1, 0, 0, 1}}, {{0, -1, 0, 1}}},
      {"y", Matrix_RotationY, {{1, 0, 0, 1}}, {{0, 0, 1, 1}}},
      {"x", Matrix_RotationX, {{0, 1, 0, 1}}, {{0, 0, -1, 1}}},
  };
  for (const Case &c : cases) {
    // Left uninitialised, so the rotation has to fill in the elements itself.
    Matrix4x4 m;
    c.rotate(&m, 90.0f);
    ExpectVec4Near(Transform(c.in, m), c.out, c.name);
    EXPECT_EQ(m.m[15], 1.0f);
  }
}

TEST(Maths, AxisRotationTurnsTheOtherWayAndNormalisesTheAxis) {
  Matrix4x4 m;
  Vector3 axis{0, 0, 5};
  Matrix_RotationAxis(&m, &axis, 90.0f);
  // The caller's own axis is normalised in place, from length 5 to 1.
  EXPECT_FLOAT_EQ(axis.z, 1.0f);
  ExpectVec4Near(Transform({{1, 0, 0, 1}}, m), {{0, 1, 0, 1}}, "axis z");
  Vector3 diagonal{1, 1, 1};
  Matrix_RotationAxis(&m, &diagonal, 120.0f); // cycles the axes
  ExpectVec4Near(Transform({{1, 0, 0, 1}}, m), {{0, 1, 0, 1}}, "diagonal");
}

TEST(Maths, MultiplyAppliesLeftThenRight) {
  Matrix4x4 a, b, ab;
  Matrix_RotationZ(&a, 90.0f);
  Matrix_Identity(&b);
  b.m[12] = 5.0f; // translate x by 5
  Matrix_Multiply(&ab, &a, &b);
  ExpectVec4Near(Transform({{1, 0, 0, 1}}, ab), Transform(Transform({{1, 0, 0, 1}}, a), b), "a then b");
  // The rotation takes (1,0,0) to (0,-1,0), then the translation adds 5 to x; the other order
  // would give (0,-6,0).
  ExpectVec4Near(Transform({{1, 0, 0, 1}}, ab), {{5, -1, 0, 1}}, "value");
  Matrix4x4 t, tt;
  Matrix_Transpose(&t, &ab);
  EXPECT_EQ(t.m[3], ab.m[12]);
  Matrix_Transpose(&tt, &t);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(tt.m[i], ab.m[i]);
}

TEST(Maths, LookAtAlongZ) {
  Matrix4x4 m;
  Vector3 eye{0, 0, -10}, at{0, 0, 0}, up{0, 1, 0};
  Matrix_LookAt(&m, &eye, &at, &up);
  // The eye looks along +z, so the axes stay put and the origin lands 10 in front of it.
  const float want[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1};
  ExpectMatrix(m, want, "look at");
}

TEST(Maths, Projections) {
  Matrix4x4 m;
  Matrix_Ortho(&m, 640, 480, 0, 1);
  const float ortho[16] = {2.0f / 640, 0, 0, 0, 0, 2.0f / 480, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ExpectMatrix(m, ortho, "ortho");

  Matrix_Perspective(&m, 4, 2, 1, 3);
  // With near 1 and far 3: 2*1/4 = 0.5, 2*1/2 = 1, 3/(3-1) = 1.5 and -1*1.5 = -1.5. Depth runs
  // from 0 at the near plane to 1 at the far one.
  const float persp[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.5f, 1, 0, 0, -1.5f, 0};
  ExpectMatrix(m, persp, "perspective");

  // This angle is in radians, while the rotations take degrees. 1/tan(45 degrees) = 1, and
  // dividing by the aspect 2 gives 0.5.
  Matrix_PerspectiveFov(&m, 3.14159265f / 2, 2, 1, 3);
  const float fov[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.5f, 1, 0, 0, -1.5f, 0};
  ExpectMatrix(m, fov, "perspective fov");
}

TEST(Maths, Vectors) {
  Vector3 a{1, 2, 3}, b{4, 5, 6};
  Vector3 d = Vector3_Subtract(&b, &a);
  EXPECT_EQ(d.x, 3);
  EXPECT_EQ(d.y, 3);
  EXPECT_EQ(d.z, 3);
  EXPECT_EQ(Vector3_Dot(&a, &b), 32);
  Vector3 c;
  // The output is the middle argument; the result is a cross b.
  Vector3_Cross(&a, &c, &b);
  EXPECT_EQ(c.x, -3);
  EXPECT_EQ(c.y, 6);
  EXPECT_EQ(c.z, -3);
  Vector3_Cross(&a, &a, &b); // output may alias an input
  EXPECT_EQ(a.x, -3);
  Vector3 v{3, 0, 4}, n;
  Vector3_NormaliseTo(&v, &n);
  EXPECT_FLOAT_EQ(n.x, 0.6f);
  EXPECT_FLOAT_EQ(n.z, 0.8f);
  EXPECT_EQ(v.x, 3);
  Vector3_Normalise(&v);
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  Vector3 zero{0, 0, 0};
  Vector3_Normalise(&zero);
  // A zero vector has no guard: its components stop being finite, so callers must rule it out
  // first.
  EXPECT_FALSE(std::isfinite(zero.x));
  Vector3_SetUnset(&v);
  EXPECT_EQ(v.x, -99999.0f);
  EXPECT_EQ(v.y, -99999.0f);
  EXPECT_EQ(v.z, -99999.0f);
}

} // namespace
