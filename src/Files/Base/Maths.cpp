/*
 * Builds row-major matrices for rotations, cameras and projections, and supplies the vector
 * arithmetic they rest on. Each builder writes all sixteen elements of the caller's matrix, so its
 * former content does not matter. The axis rotation and the camera first bring their direction
 * vectors to unit length with the vector functions. No state is kept between calls.
 */
#include "Files/Base/Maths.h"

#include <cmath>
#include <cstring>

namespace {

void Zero(Matrix4x4 *m) { std::memset(m->m, 0, sizeof m->m); }

} // namespace

void Matrix_Identity(Matrix4x4 *m) {
  Zero(m);
  m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
}

// At 90 degrees the row vector (0, 1, 0) picks row 1 and becomes (0, 0, -1).
void Matrix_RotationX(Matrix4x4 *m, float degrees) {
  float r = degrees * DEGREES_TO_RADIANS;
  float c = cosf(r), s = sinf(r);
  Matrix_Identity(m);
  m->m[5] = c;
  m->m[6] = -s;
  m->m[9] = s;
  m->m[10] = c;
}

void Matrix_RotationY(Matrix4x4 *m, float degrees) {
  float r = degrees * DEGREES_TO_RADIANS;
  float c = cosf(r), s = sinf(r);
  Matrix_Identity(m);
  m->m[0] = c;
  m->m[2] = s;
  m->m[8] = -s;
  m->m[10] = c;
}

void Matrix_RotationZ(Matrix4x4 *m, float degrees) {
  float r = degrees * DEGREES_TO_RADIANS;
  float c = cosf(r), s = sinf(r);
  Matrix_Identity(m);
  m->m[0] = c;
  m->m[1] = -s;
  m->m[4] = s;
  m->m[5] = c;
}

// The sine terms have the opposite sign to the three single-axis builders: for axis (1, 0, 0),
// m[6] is s here and -s in Matrix_RotationX.
void Matrix_RotationAxis(Matrix4x4 *m, Vector3 *axis, float degrees) {
  Vector3_Normalise(axis);
  float r = degrees * DEGREES_TO_RADIANS;
  float c = cosf(r), s = sinf(r), t = 1.0f - c;
  float x = axis->x, y = axis->y, z = axis->z;
  Zero(m);
  m->m[0] = t * x * x + c;
  m->m[1] = t * x * y + s * z;
  m->m[2] = t * x * z - s * y;
  m->m[4] = t * x * y - s * z;
  m->m[5] = t * y * y + c;
  m->m[6] = t * y * z + s * x;
  m->m[8] = t * x * z + s * y;
  m->m[9] = t * y * z - s * x;
  m->m[10] = t * z * z + c;
  m->m[15] = 1.0f;
}

void Matrix_Multiply(Matrix4x4 *result, const Matrix4x4 *a, const Matrix4x4 *b) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a->m[4 * i + k] * b->m[4 * k + j];
      // Stored at once, so a result sharing memory with an operand would feed changed values into
      // later sums.
      result->m[4 * i + j] = sum;
    }
  }
}

void Matrix_Transpose(Matrix4x4 *result, const Matrix4x4 *a) {
  for (int i = 0; i < 4; ++i) {
    // The result must not be a itself: row 0 would be overwritten before later rows read it.
    for (int j = 0; j < 4; ++j) result->m[4 * i + j] = a->m[4 * j + i];
  }
}

void Matrix_LookAt(Matrix4x4 *m, const Vector3 *eye, const Vector3 *at, const Vector3 *up) {
  Vector3 z = Vector3_Subtract(at, eye);
  Vector3_Normalise(&z);
  Vector3 upUnit, x, y;
  Vector3_NormaliseTo(up, &upUnit);
  // The up vector need only be roughly upright, because y is rebuilt below as z × x. If it is
  // parallel to the view direction, this product is zero and normalising it gives non-finite axes.
  Vector3_Cross(&upUnit, &x, &z);
  Vector3_Normalise(&x);
  Vector3_Cross(&z, &y, &x);
  Vector3_Normalise(&y);
  m->m[0] = x.x;
  m->m[1] = y.x;
  m->m[2] = z.x;
  m->m[3] = 0.0f;
  m->m[4] = x.y;
  m->m[5] = y.y;
  m->m[6] = z.y;
  m->m[7] = 0.0f;
  m->m[8] = x.z;
  m->m[9] = y.z;
  m->m[10] = z.z;
  m->m[11] = 0.0f;
  // Minus the eye's position along each axis, so that the eye itself lands on the origin.
  m->m[12] = -Vector3_Dot(eye, &x);
  m->m[13] = -Vector3_Dot(eye, &y);
  m->m[14] = -Vector3_Dot(eye, &z);
  m->m[15] = 1.0f;
}

void Matrix_PerspectiveFov(Matrix4x4 *m, float fov, float aspect, float nearZ, float farZ) {
  float h = 1.0f / tanf(fov / 2.0f);
  Zero(m);
  m->m[0] = h / aspect;
  m->m[5] = h;
  // After the divide by w = z, depth runs from 0 at nearZ to 1 at farZ. With 1 and 101: m[10] =
  // 1.01, m[14] = -1.01, so z = 101 gives 101 / 101 = 1. Equal planes divide by zero.
  m->m[10] = farZ / (farZ - nearZ);
  m->m[11] = 1.0f;
  m->m[14] = -nearZ * farZ / (farZ - nearZ);
}

void Matrix_Perspective(Matrix4x4 *m, float width, float height, float nearZ, float farZ) {
  Zero(m);
  // Width and height are measured on the near plane: x = width / 2 at z = nearZ comes out as 1.
  m->m[0] = 2.0f * nearZ / width;
  m->m[5] = 2.0f * nearZ / height;
  m->m[10] = farZ / (farZ - nearZ);
  m->m[11] = 1.0f;
  m->m[14] = -nearZ * farZ / (farZ - nearZ);
}

void Matrix_Ortho(Matrix4x4 *m, float width, float height, float nearZ, float farZ) {
  Zero(m);
  m->m[0] = 2.0f / width;
  m->m[5] = 2.0f / height;
  m->m[10] = 1.0f / (farZ - nearZ);
  // Element 11 stays 0 and w stays 1, so depth is linear from 0 at nearZ to 1 at farZ.
  m->m[14] = nearZ / (nearZ - farZ);
  m->m[15] = 1.0f;
}

void Vector3_Normalise(Vector3 *v) {
  float f = 1.0f / sqrtf(v->x * v->x + v->y * v->y + v->z * v->z);
  v->x *= f;
  v->y *= f;
  v->z *= f;
}

void Vector3_NormaliseTo(const Vector3 *v, Vector3 *out) {
  float f = 1.0f / sqrtf(v->x * v->x + v->y * v->y + v->z * v->z);
  out->x = v->x * f;
  out->y = v->y * f;
  out->z = v->z * f;
}

Vector3 Vector3_Subtract(const Vector3 *a, const Vector3 *b) {
  return Vector3{a->x - b->x, a->y - b->y, a->z - b->z};
}

void Vector3_Cross(const Vector3 *a, Vector3 *out, const Vector3 *b) {
  Vector3 r{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
  *out = r;
}

float Vector3_Dot(const Vector3 *a, const Vector3 *b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

void Vector3_SetUnset(Vector3 *v) { v->x = v->y = v->z = VECTOR_UNSET; }
