// What the files of the d3d family share: the built-ins each file defines for
// the registration table of Function_D3D.cpp. The argument conversions are
// the graphics family's.
#pragma once

#include "Files/Function/Function_GraphicsLocal.h"

namespace d3d_args {
// Switches: true from 0.5 up.
inline bool Truth(ScriptValue *args, int n) { return graphics_args::Num(args, n) >= 0.5; }
inline bool IsRealArg(const ScriptValue &v) { return KindOf(v) == KIND_REAL; }
} // namespace d3d_args

// Primitives, vertices and shapes.
BUILTIN(F_D3DPrimitiveBegin);
BUILTIN(F_D3DPrimitiveBeginTexture);
BUILTIN(F_D3DPrimitiveEnd);
BUILTIN(F_D3DVertex);
BUILTIN(F_D3DVertexColour);
BUILTIN(F_D3DVertexTexture);
BUILTIN(F_D3DVertexTextureColour);
BUILTIN(F_D3DVertexNormal);
BUILTIN(F_D3DVertexNormalColour);
BUILTIN(F_D3DVertexNormalTexture);
BUILTIN(F_D3DVertexNormalTextureColour);
BUILTIN(F_D3DDrawBlock);
BUILTIN(F_D3DDrawCylinder);
BUILTIN(F_D3DDrawCone);
BUILTIN(F_D3DDrawEllipsoid);
BUILTIN(F_D3DDrawWall);
BUILTIN(F_D3DDrawFloor);

// Projections, transforms, matrices and frustums.
BUILTIN(F_D3DSetProjection);
BUILTIN(F_D3DSetProjectionExt);
BUILTIN(F_D3DSetProjectionOrtho);
BUILTIN(F_D3DSetProjectionPerspective);
BUILTIN(F_D3DTransformSetIdentity);
BUILTIN(F_D3DTransformSetTranslation);
BUILTIN(F_D3DTransformSetScaling);
BUILTIN(F_D3DTransformSetRotationX);
BUILTIN(F_D3DTransformSetRotationY);
BUILTIN(F_D3DTransformSetRotationZ);
BUILTIN(F_D3DTransformSetRotationAxis);
BUILTIN(F_D3DTransformAddTranslation);
BUILTIN(F_D3DTransformAddScaling);
BUILTIN(F_D3DTransformAddRotationX);
BUILTIN(F_D3DTransformAddRotationY);
BUILTIN(F_D3DTransformAddRotationZ);
BUILTIN(F_D3DTransformAddRotationAxis);
BUILTIN(F_D3DTransformStackClear);
BUILTIN(F_D3DTransformStackEmpty);
BUILTIN(F_D3DTransformStackPush);
BUILTIN(F_D3DTransformStackPop);
BUILTIN(F_D3DTransformStackTop);
BUILTIN(F_D3DTransformStackDiscard);
BUILTIN(F_D3DTransformVertex);
BUILTIN(F_MatrixGet);
BUILTIN(F_MatrixSet);
BUILTIN(F_MatrixBuild);
BUILTIN(F_MatrixMultiply);
BUILTIN(F_FrustumBuild);
BUILTIN(F_FrustumTestSphere);

// Lights.
BUILTIN(F_D3DLightDefineAmbient);
BUILTIN(F_D3DLightDefineDirection);
BUILTIN(F_D3DLightDefinePoint);
BUILTIN(F_D3DLightEnable);
