// The matrix, transform, projection and frustum built-ins: script arrays of
// sixteen reals in and out of the renderer's matrices, the world matrix and
// its stack, the cameras, and spheres tested against a built frustum.
#include "Files/Function/Function_D3D.h"
#include "Files/Function/Function_D3DLocal.h"

#include <cmath>

#include "Files/Code/Code.h"
#include "Files/Graphics_API/Graphics_API.h"

using namespace graphics_args;
using d3d_args::IsRealArg;

namespace {

// The messages are shared so that the checks below report alike. Built-ins test the count first,
// then the types, then the contents, and stop at the first failure.
const char kCount[] = "Illegal argument count";
// Used for a wrong count by the vertex transform, matrix_build and frustum_build; the other
// checked built-ins here use the shorter count message.
const char kCountOrType[] = "Illegal argument count or type";
const char kType[] = "Illegal argument type";
const char kMatrixType[] = "Illegal matrix type";
const char kMatrix[] = "Illegal matrix";

// Planes in the order left, right, top, bottom, near, far, as (a, b, c, d);
// until the first build every one rejects all but the origin.
float s_FrustumPlanes[6][4] = {{-99999.0f, -99999.0f, -99999.0f, 0.0f}, {-99999.0f, -99999.0f, -99999.0f, 0.0f},
                               {-99999.0f, -99999.0f, -99999.0f, 0.0f}, {-99999.0f, -99999.0f, -99999.0f, 0.0f},
                               {-99999.0f, -99999.0f, -99999.0f, 0.0f}, {-99999.0f, -99999.0f, -99999.0f, 0.0f}};

// Returns false so that a check can report and fail in one expression. The built-ins return
// nothing, so they cast the answer to void and leave in the same statement.
bool Fail(const char *message) {
  ShowRuntimeError(message, true);
  return false;
}

// The null test belongs here because ReadMatrix follows the array pointer without looking at it
// again; call this first.
bool IsArrayArg(const ScriptValue &v) { return KindOf(v) == KIND_ARRAY && v.arr != nullptr; }

// Row 0 of an array argument as a matrix; false when it does not hold
// exactly sixteen items. Items count as the numbers they hold.
bool ReadMatrix(const ScriptValue &v, Matrix4x4 *out) {
  // Needs an argument that has passed IsArrayArg. On failure the output matrix is left unwritten,
  // so the caller must not use it.
  const ScriptArray *a = v.arr;
  // The row count and the row pointer are tested before row 0 is read. Lengths of 15 and 17 both
  // fail, while further rows are ignored.
  if (a->rowCount < 1 || a->rows == nullptr || a->rows[0].length != 16) return false;
  // Script numbers are doubles and are narrowed to float here, so digits beyond single precision
  // are lost. An item with no number in it counts as zero instead of failing the matrix.
  for (int i = 0; i < 16; i++) out->m[i] = static_cast<float>(NumberOrZero(a->rows[0].items[i]));
  return true;
}

// Keeps the flat order that ReadMatrix uses, so an array from matrix_get can be given straight
// back to matrix_set.
void MatrixResult(ScriptValue &result, const Matrix4x4 &m) {
  // The array result is built from doubles, so the floats are widened first. Widening does not
  // restore precision: 0.1 stored as a float comes back as about 0.1000000015.
  double values[16];
  for (int i = 0; i < 16; i++) values[i] = m.m[i];
  MakeRealArrayResult(result, values, 16);
}

// The matrix type of a real argument: 0 view, 1 projection, 2 world.
bool MatrixType(const ScriptValue &v, int32_t *type) {
  *type = RealToInt(v.real);
  // The number is stored in the output even when it is out of range, so callers have to go by the
  // return value.
  return *type >= 0 && *type <= 2;
}

// Scales, then rotations about y, x and z and the move, as one matrix.
void Matrix_BuildTransform(Matrix4x4 *out, float x, float y, float z, float xr, float yr, float zr, float xs,
                           float ys, float zs) {
  // Angles come in degrees and are negated. With 90 about z, rz is -90 degrees, so sz = -1 and cz
  // = 0, and the point (1, 0, 0) goes to (0, -1, 0).
  const float rx = -(xr * DEGREES_TO_RADIANS), ry = -(yr * DEGREES_TO_RADIANS), rz = -(zr * DEGREES_TO_RADIANS);
  const float sx = static_cast<float>(std::sin(static_cast<double>(rx)));
  const float cx = static_cast<float>(std::cos(static_cast<double>(rx)));
  const float sy = static_cast<float>(std::sin(static_cast<double>(ry)));
  const float cy = static_cast<float>(std::cos(static_cast<double>(ry)));
  const float sz = static_cast<float>(std::sin(static_cast<double>(rz)));
  const float cz = static_cast<float>(std::cos(static_cast<double>(rz)));
  float *m = out->m;
  // Points are row vectors here, so a column makes one output axis. The x scale multiplies m[0],
  // m[4] and m[8], and therefore stretches the result along x after the rotation. With 90 about z
  // and an x scale of 2, m[4] is 2 and the point (0, 1, 0) lands on (2, 0, 0).
  m[0] = (cz * cy - sz * sx * sy) * xs;
  m[1] = (sz * cy + cz * sx * sy) * ys;
  m[2] = -cx * sy * zs;
  m[3] = 0.0f;
  m[4] = -sz * cx * xs;
  m[5] = cz * cx * ys;
  m[6] = sx * zs;
  m[7] = 0.0f;
  m[8] = (cz * sy + sz * sx * cy) * xs;
  m[9] = (sz * sy - cz * sx * cy) * ys;
  m[10] = cx * cy * zs;
  m[11] = 0.0f;
  // The move sits in the last row and is not multiplied by the scales, so x, y and z are final
  // offsets.
  m[12] = x;
  m[13] = y;
  m[14] = z;
  m[15] = 1.0f;
}

} // namespace

// Takes a snapshot: the planes belong to the view and projection of this moment, and a later
// camera change has no effect on the sphere test until this runs again.
void Frustum_Build() {
  Matrix4x4 view, projection, m;
  Graphics::GetMatrix(MATRIX_VIEW, &view);
  Graphics::GetMatrix(MATRIX_PROJECTION, &projection);
  // View first, then projection, because a row vector meets the left matrix first.
  Matrix_Multiply(&m, &view, &projection);
  // Column j of the product gives clip coordinate j: 0 is x, 1 is y, 2 is z and 3 is w.
  auto column = [&m](int j, int k) { return m.m[4 * k + j]; };
  for (int k = 0; k < 4; k++) {
    // The left plane comes from x >= -w, written as w + x >= 0; the other planes are the same kind
    // of sum or difference, with positive values inside.
    s_FrustumPlanes[0][k] = column(3, k) + column(0, k);
    s_FrustumPlanes[1][k] = column(3, k) - column(0, k);
    s_FrustumPlanes[2][k] = column(3, k) - column(1, k);
    s_FrustumPlanes[3][k] = column(3, k) + column(1, k);
    // Near has no w term because clip depth runs from 0 to w here, not from -w to w, so the inside
    // is simply z >= 0.
    s_FrustumPlanes[4][k] = column(2, k);
    s_FrustumPlanes[5][k] = column(3, k) - column(2, k);
  }
  // Dividing by the normal's length turns the plane value into a distance, which is what makes
  // adding a radius meaningful. The plane (0, 0, 2, -2) becomes (0, 0, 1, -1), so the origin is 1
  // outside it, not 2.
  for (float *p : s_FrustumPlanes) {
    const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    if (length == 0.0f) continue; // a degenerate plane stays as it is rather than turning into NaN
    for (int k = 0; k < 4; k++) p[k] /= length;
  }
}

// A sphere is rejected by the first plane it lies wholly behind. One exactly touching a plane
// gives 0 and passes, and one near a corner can pass while missing the frustum, since no single
// plane excludes it.
bool Frustum_TestSphere(float x, float y, float z, float radius) {
  for (const float *p : s_FrustumPlanes)
    if (p[0] * x + p[1] * y + p[2] * z + p[3] + radius < 0.0f) return false;
  return true;
}

// Repeats the numbers of the initialiser of s_FrustumPlanes, so the two have to be changed
// together.
void Frustum_Reset() {
  for (float *p : s_FrustumPlanes) {
    p[0] = p[1] = p[2] = -99999.0f;
    p[3] = 0.0f;
  }
}

// ---------------------------------------------------------------- projections

#define F(n) Single(args, n)

// The projection calls read their arguments by position without looking at argc, so the counts in
// the registration table must match the highest index used.
BUILTIN(F_D3DSetProjection) { D3D_SetProjection(F(0), F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8)); }
BUILTIN(F_D3DSetProjectionExt) {
  D3D_SetProjectionExt(F(0), F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8), F(9), F(10), F(11), F(12));
}
BUILTIN(F_D3DSetProjectionOrtho) { D3D_SetProjectionOrtho(F(0), F(1), F(2), F(3), F(4)); }
BUILTIN(F_D3DSetProjectionPerspective) { D3D_SetProjectionPerspective(F(0), F(1), F(2), F(3), F(4)); }

// ---------------------------------------------------------------- transforms

BUILTIN(F_D3DTransformSetIdentity) { D3D_TransformSetIdentity(); }
// The last flag is what separates the two groups: the set forms pass false and the add forms pass
// true to the same function.
BUILTIN(F_D3DTransformSetTranslation) { D3D_TransformTranslation(F(0), F(1), F(2), false); }
BUILTIN(F_D3DTransformSetScaling) { D3D_TransformScaling(F(0), F(1), F(2), false); }
// The first number picks the axis: 0 for x, 1 for y, 2 for z.
BUILTIN(F_D3DTransformSetRotationX) { D3D_TransformRotation(0, F(0), false); }
BUILTIN(F_D3DTransformSetRotationY) { D3D_TransformRotation(1, F(0), false); }
BUILTIN(F_D3DTransformSetRotationZ) { D3D_TransformRotation(2, F(0), false); }
BUILTIN(F_D3DTransformSetRotationAxis) { D3D_TransformRotationAxis(F(0), F(1), F(2), F(3), false); }
BUILTIN(F_D3DTransformAddTranslation) { D3D_TransformTranslation(F(0), F(1), F(2), true); }
BUILTIN(F_D3DTransformAddScaling) { D3D_TransformScaling(F(0), F(1), F(2), true); }
BUILTIN(F_D3DTransformAddRotationX) { D3D_TransformRotation(0, F(0), true); }
BUILTIN(F_D3DTransformAddRotationY) { D3D_TransformRotation(1, F(0), true); }
BUILTIN(F_D3DTransformAddRotationZ) { D3D_TransformRotation(2, F(0), true); }
BUILTIN(F_D3DTransformAddRotationAxis) { D3D_TransformRotationAxis(F(0), F(1), F(2), F(3), true); }

BUILTIN(F_D3DTransformStackClear) { D3D_TransformStackClear(); }
BUILTIN(F_D3DTransformStackEmpty) { SetReal(result, D3D_TransformStackEmpty() ? 1.0 : 0.0); }
// Push, pop, top and discard hand the renderer's answer back as 1 or 0, so a script can tell when
// a stack operation was refused.
BUILTIN(F_D3DTransformStackPush) { SetReal(result, D3D_TransformStackPush() ? 1.0 : 0.0); }
BUILTIN(F_D3DTransformStackPop) { SetReal(result, D3D_TransformStackPop() ? 1.0 : 0.0); }
BUILTIN(F_D3DTransformStackTop) { SetReal(result, D3D_TransformStackTop() ? 1.0 : 0.0); }
BUILTIN(F_D3DTransformStackDiscard) { SetReal(result, D3D_TransformStackDiscard() ? 1.0 : 0.0); }

BUILTIN(F_D3DTransformVertex) {
  if (argc != 3) return void(Fail(kCountOrType));
  if (!IsRealArg(args[0]) || !IsRealArg(args[1]) || !IsRealArg(args[2])) return void(Fail(kType));
  float x = F(0), y = F(1), z = F(2);
  // Transforms the three numbers in place, so the result array is filled from them only after this
  // call.
  D3D_TransformVertex(&x, &y, &z);
  const double point[3] = {x, y, z};
  MakeRealArrayResult(result, point, 3);
}

// ---------------------------------------------------------------- matrices

BUILTIN(F_MatrixGet) {
  if (argc != 1) return void(Fail(kCount));
  if (!IsRealArg(args[0])) return void(Fail(kType));
  int32_t type = 0;
  if (!MatrixType(args[0], &type)) return void(Fail(kMatrixType));
  Matrix4x4 m;
  // The script's number is used directly as the renderer's matrix index, so the order view,
  // projection, world must stay the same on both sides.
  Graphics::GetMatrix(type, &m);
  MatrixResult(result, m);
}

BUILTIN(F_MatrixSet) {
  if (argc != 2) return void(Fail(kCount));
  if (!IsRealArg(args[0]) || !IsArrayArg(args[1])) return void(Fail(kType));
  int32_t type = 0;
  if (!MatrixType(args[0], &type)) return void(Fail(kMatrixType));
  Matrix4x4 m;
  // The last check before anything is set: a bad array leaves the renderer's current matrix
  // unchanged.
  if (!ReadMatrix(args[1], &m)) return void(Fail(kMatrix));
  Graphics::SetMatrix(type, &m);
}

BUILTIN(F_MatrixBuild) {
  if (argc != 9) return void(Fail(kCountOrType));
  for (int i = 0; i < 9; i++)
    if (!IsRealArg(args[i])) return void(Fail(kType));
  Matrix4x4 m;
  Matrix_BuildTransform(&m, F(0), F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8));
  MatrixResult(result, m);
}

BUILTIN(F_MatrixMultiply) {
  if (argc != 2) return void(Fail(kCount));
  if (!IsArrayArg(args[0]) || !IsArrayArg(args[1])) return void(Fail(kType));
  Matrix4x4 a, b, product;
  // Both arrays are copied out before multiplying, so giving the same array twice simply squares
  // the matrix.
  if (!ReadMatrix(args[0], &a) || !ReadMatrix(args[1], &b)) return void(Fail(kMatrix));
  // The order matters: for row vectors the first argument is applied before the second.
  Matrix_Multiply(&product, &a, &b);
  MatrixResult(result, product);
}

// ---------------------------------------------------------------- frustums

BUILTIN(F_FrustumBuild) {
  if (argc != 0) return void(Fail(kCountOrType));
  Frustum_Build();
}

BUILTIN(F_FrustumTestSphere) {
  if (argc != 4) return void(Fail(kCount));
  if (!IsRealArg(args[0])) return void(Fail(kType));
  // Tests against the planes of the last build and does not rebuild them, so a script has to call
  // frustum_build after moving the camera.
  SetReal(result, Frustum_TestSphere(F(0), F(1), F(2), F(3)) ? 1.0 : 0.0);
}
