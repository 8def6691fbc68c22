// The d3d primitive, vertex and shape built-ins: script fronts of the 3-D
// builder and the solid shapes.
#include "Files/Function/Function_D3DLocal.h"

#include "Files/Graphics/Graphics.h"

using namespace graphics_args;
using d3d_args::Truth;

namespace {
// Rounds to a whole number and then reinterprets it as unsigned, so -1 becomes 0xFFFFFFFF.
inline uint32_t ColourRounded(ScriptValue *args, int n) { return static_cast<uint32_t>(Rounded(args, n)); }
// Kept at 64 bits because the argument may carry a pointer as well as a number; narrowing it would
// cut the pointer.
inline int64_t Texture(ScriptValue *args, int n) { return ArgAsIntOrPointer64(args, n); }
} // namespace

#define F(n) Single(args, n)

// The -1 stands for no texture, so this shares one entry point with the textured form below.
BUILTIN(F_D3DPrimitiveBegin) { D3D_PrimitiveBegin(Rounded(args, 0), -1); }
BUILTIN(F_D3DPrimitiveBeginTexture) { D3D_PrimitiveBegin(Rounded(args, 0), Texture(args, 1)); }
BUILTIN(F_D3DPrimitiveEnd) { D3D_PrimitiveEnd(); }
BUILTIN(F_D3DVertex) { D3D_Vertex(F(0), F(1), F(2)); }
// The colour sits between the coordinates and the alpha and is read as a whole number, because a
// float cannot hold all 32-bit values exactly.
BUILTIN(F_D3DVertexColour) { D3D_VertexColour(F(0), F(1), F(2), ColourRounded(args, 3), F(4)); }
BUILTIN(F_D3DVertexTexture) { D3D_VertexTexture(F(0), F(1), F(2), F(3), F(4)); }
BUILTIN(F_D3DVertexTextureColour) {
  D3D_VertexTextureColour(F(0), F(1), F(2), F(3), F(4), ColourRounded(args, 5), F(6));
}
BUILTIN(F_D3DVertexNormal) { D3D_VertexNormal(F(0), F(1), F(2), F(3), F(4), F(5)); }
BUILTIN(F_D3DVertexNormalColour) {
  D3D_VertexNormalColour(F(0), F(1), F(2), F(3), F(4), F(5), ColourRounded(args, 6), F(7));
}
BUILTIN(F_D3DVertexNormalTexture) { D3D_VertexNormalTexture(F(0), F(1), F(2), F(3), F(4), F(5), F(6), F(7)); }
BUILTIN(F_D3DVertexNormalTextureColour) {
  D3D_VertexNormalTextureColour(F(0), F(1), F(2), F(3), F(4), F(5), F(6), F(7), ColourRounded(args, 8), F(9));
}
BUILTIN(F_D3DDrawBlock) { D3D_DrawBlock(F(0), F(1), F(2), F(3), F(4), F(5), Texture(args, 6), F(7), F(8)); }
// Argument 9 is a switch from 0.5 up and argument 10 a rounded whole number; the cone reads its
// arguments the same way.
BUILTIN(F_D3DDrawCylinder) {
  D3D_DrawCylinder(F(0), F(1), F(2), F(3), F(4), F(5), Texture(args, 6), F(7), F(8), Truth(args, 9),
                   Rounded(args, 10));
}
BUILTIN(F_D3DDrawCone) {
  D3D_DrawCone(F(0), F(1), F(2), F(3), F(4), F(5), Texture(args, 6), F(7), F(8), Truth(args, 9), Rounded(args, 10));
}
// Has no switch, so the rounded whole number moves up to argument 9.
BUILTIN(F_D3DDrawEllipsoid) {
  D3D_DrawEllipsoid(F(0), F(1), F(2), F(3), F(4), F(5), Texture(args, 6), F(7), F(8), Rounded(args, 9));
}
BUILTIN(F_D3DDrawWall) { D3D_DrawWall(F(0), F(1), F(2), F(3), F(4), F(5), Texture(args, 6), F(7), F(8)); }
BUILTIN(F_D3DDrawFloor) { D3D_DrawFloor(F(0), F(1), F(2), F(3), F(4), F(5), Texture(args, 6), F(7), F(8)); }
