// Single-precision matrices and vectors for the 3-D transforms. Matrices are
// row-major and used with row vectors (a point is v · M), the translation in
// elements 12 to 14; projections are left-handed; rotation angles in degrees.
#pragma once

struct Matrix4x4 {
  float m[16]; // row r, column c at m[4r + c]
};

struct Vector3 {
  float x, y, z;
};

constexpr float DEGREES_TO_RADIANS = 0.017453292f;
// The component value that marks a vector as not set.
constexpr float VECTOR_UNSET = -99999.0f;

void Matrix_Identity(Matrix4x4 *m);
void Matrix_RotationX(Matrix4x4 *m, float degrees);
void Matrix_RotationY(Matrix4x4 *m, float degrees);
void Matrix_RotationZ(Matrix4x4 *m, float degrees);
// Normalises the caller's axis in place.
void Matrix_RotationAxis(Matrix4x4 *m, Vector3 *axis, float degrees);
// Applying the result equals applying a, then b. The result must be neither operand.
void Matrix_Multiply(Matrix4x4 *result, const Matrix4x4 *a, const Matrix4x4 *b);
void Matrix_Transpose(Matrix4x4 *result, const Matrix4x4 *a);
void Matrix_LookAt(Matrix4x4 *m, const Vector3 *eye, const Vector3 *at, const Vector3 *up);
// fov in radians.
void Matrix_PerspectiveFov(Matrix4x4 *m, float fov, float aspect, float nearZ, float farZ);
void Matrix_Perspective(Matrix4x4 *m, float width, float height, float nearZ, float farZ);
void Matrix_Ortho(Matrix4x4 *m, float width, float height, float nearZ, float farZ);

// A zero vector normalises to non-finite components.
void Vector3_Normalise(Vector3 *v);
void Vector3_NormaliseTo(const Vector3 *v, Vector3 *out);
Vector3 Vector3_Subtract(const Vector3 *a, const Vector3 *b);
// out = a × b; out may be a or b.
void Vector3_Cross(const Vector3 *a, Vector3 *out, const Vector3 *b);
float Vector3_Dot(const Vector3 *a, const Vector3 *b);
void Vector3_SetUnset(Vector3 *v);
