// The d3d family: 3-D mode and render states, d3d primitives and shapes,
// projections and transforms, matrices and frustums, lights and legacy
// models.
#include "Files/Function/Function_D3D.h"
#include "Files/Function/Function_D3DLocal.h"

#include "Files/Code/Code.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Function/Function.h"
#include "Files/Run/Run.h"

namespace {

using namespace graphics_args;
using d3d_args::Truth;

// ---------------------------------------------------------------- 3-D mode and render states

BUILTIN(F_D3DStart) { SetReal(result, D3D_SetMode3D(true) ? 1.0 : 0.0); }
// Uses the same call as d3d_start with the opposite flag. The script gets the call's own answer as
// 1 or 0, so the result says how the request went, not which mode was asked for.
BUILTIN(F_D3DEnd) { SetReal(result, D3D_SetMode3D(false) ? 1.0 : 0.0); }
// Truth turns the number into a switch at 0.5, so 0.5 and 1 switch on while 0.4, 0 and any
// negative number switch off.
BUILTIN(F_D3DSetPerspective) { D3D_SetPerspective(Truth(args, 0)); }
BUILTIN(F_D3DSetHidden) { D3D_SetHidden(Truth(args, 0)); }
// A plain quantity, so it goes through as a number and is not cut to a switch the way the
// neighbouring states are.
BUILTIN(F_D3DSetDepth) { D3D_SetDepth(Single(args, 0)); }
// Lighting has two consumers: the renderer's own lighting and the light environment passed to game
// shaders. The argument is read once so that both get the same decision.
BUILTIN(F_D3DSetLighting) {
  const bool on = Truth(args, 0);
  D3D_SetLighting(on);
  // Must follow the renderer's state. If this were left out, shaders reading the light environment
  // would go on using the previous setting after a script changed it.
  g_ShaderLightEnvironment.lightingEnabled = on;
}
BUILTIN(F_D3DSetShading) { D3D_SetShading(Truth(args, 0)); }
// Arguments are the switch, the colour, then the start and end distances. The colour is rounded
// while the distances are truncated, so a start of 99.9 becomes 99.
BUILTIN(F_D3DSetFog) {
  // Start and end are signed 16-bit: larger values wrap as they always have.
  const auto start = static_cast<int16_t>(Truncated(args, 2));
  // Narrowing keeps the low 16 bits: an end of 32767 survives, while 40000 becomes 40000 - 65536 =
  // -25536.
  const auto end = static_cast<int16_t>(Truncated(args, 3));
  // The colour and both distances are passed on even when the switch is off; there is no early
  // exit for disabled fog.
  D3D_SetFog(Truth(args, 0), static_cast<Colour>(Rounded(args, 1)), start, end);
}
BUILTIN(F_D3DSetCulling) { D3D_SetCulling(Truth(args, 0)); }
BUILTIN(F_D3DSetZWriteEnable) { D3D_SetZWriteEnable(Truth(args, 0)); }
// Checks its count and type itself, unlike the switches above. Either failure reports and leaves
// before the render state is touched.
BUILTIN(F_DrawEnableAlphaBlend) {
  if (argc != 1) return ShowRuntimeError("Illegal argument count", false);
  // The type has to be known before the next line, which reads the real field directly instead of
  // going through a converting helper.
  if (!d3d_args::IsRealArg(args[0])) return ShowRuntimeError("Illegal argument type: true/false expected", false);
  // The number reaches the render state as an integer through RealToInt, not through Truth, so the
  // 0.5 threshold of the other switches does not apply here.
  RenderStateManager::SetRenderState(12, RealToInt(args[0].real));
}
// Two steps in a fixed order: pending drawing first, then the textures.
BUILTIN(F_DrawTextureFlush) {
  // Goes before the texture flush so that drawing already queued is not still waiting when the
  // textures it may use are flushed.
  Graphics::Flush();
  Texture_FlushAll();
}
// The first half of draw_texture_flush on its own: textures are left as they are.
BUILTIN(F_DrawFlush) { Graphics::Flush(); }

// The registration order fixes each name's built-in index. A null function is
// a name whose implementation is not built yet: it keeps its place on the
// shared placeholder until its row gets the function.
const BuiltinRegistration kD3DFamily[] = {
    {"d3d_start", F_D3DStart, 0},
    {"d3d_end", F_D3DEnd, 0},
    {"d3d_set_perspective", F_D3DSetPerspective, 1},
    {"d3d_set_hidden", F_D3DSetHidden, 1},
    {"d3d_set_depth", F_D3DSetDepth, 1},
    {"d3d_set_lighting", F_D3DSetLighting, 1},
    {"d3d_set_shading", F_D3DSetShading, 1},
    {"d3d_set_fog", F_D3DSetFog, 4},
    {"d3d_set_culling", F_D3DSetCulling, 1},
    {"d3d_set_zwriteenable", F_D3DSetZWriteEnable, 1},
    {"d3d_primitive_begin", F_D3DPrimitiveBegin, 1},
    {"d3d_primitive_begin_texture", F_D3DPrimitiveBeginTexture, 2},
    {"d3d_primitive_end", F_D3DPrimitiveEnd, 0},
    {"d3d_vertex", F_D3DVertex, 3},
    {"d3d_vertex_color", F_D3DVertexColour, 5},
    {"d3d_vertex_colour", F_D3DVertexColour, 5},
    {"d3d_vertex_texture", F_D3DVertexTexture, 5},
    {"d3d_vertex_texture_color", F_D3DVertexTextureColour, 7},
    {"d3d_vertex_texture_colour", F_D3DVertexTextureColour, 7},
    {"d3d_vertex_normal", F_D3DVertexNormal, 6},
    {"d3d_vertex_normal_color", F_D3DVertexNormalColour, 8},
    {"d3d_vertex_normal_colour", F_D3DVertexNormalColour, 8},
    {"d3d_vertex_normal_texture", F_D3DVertexNormalTexture, 8},
    {"d3d_vertex_normal_texture_color", F_D3DVertexNormalTextureColour, 10},
    {"d3d_vertex_normal_texture_colour", F_D3DVertexNormalTextureColour, 10},
    {"d3d_draw_block", F_D3DDrawBlock, 9},
    {"d3d_draw_cylinder", F_D3DDrawCylinder, 11},
    {"d3d_draw_cone", F_D3DDrawCone, 11},
    {"d3d_draw_ellipsoid", F_D3DDrawEllipsoid, 10},
    {"d3d_draw_wall", F_D3DDrawWall, 9},
    {"d3d_draw_floor", F_D3DDrawFloor, 9},
    {"d3d_set_projection", F_D3DSetProjection, 9},
    {"d3d_set_projection_ext", F_D3DSetProjectionExt, 13},
    {"d3d_set_projection_ortho", F_D3DSetProjectionOrtho, 5},
    {"d3d_set_projection_perspective", F_D3DSetProjectionPerspective, 5},
    {"d3d_transform_set_identity", F_D3DTransformSetIdentity, 0},
    {"d3d_transform_set_translation", F_D3DTransformSetTranslation, 3},
    {"d3d_transform_set_scaling", F_D3DTransformSetScaling, 3},
    {"d3d_transform_set_rotation_x", F_D3DTransformSetRotationX, 1},
    {"d3d_transform_set_rotation_y", F_D3DTransformSetRotationY, 1},
    {"d3d_transform_set_rotation_z", F_D3DTransformSetRotationZ, 1},
    {"d3d_transform_set_rotation_axis", F_D3DTransformSetRotationAxis, 4},
    {"d3d_transform_add_translation", F_D3DTransformAddTranslation, 3},
    {"d3d_transform_add_scaling", F_D3DTransformAddScaling, 3},
    {"d3d_transform_add_rotation_x", F_D3DTransformAddRotationX, 1},
    {"d3d_transform_add_rotation_y", F_D3DTransformAddRotationY, 1},
    {"d3d_transform_add_rotation_z", F_D3DTransformAddRotationZ, 1},
    {"d3d_transform_add_rotation_axis", F_D3DTransformAddRotationAxis, 4},
    {"d3d_transform_stack_clear", F_D3DTransformStackClear, 0},
    {"d3d_transform_stack_empty", F_D3DTransformStackEmpty, 0},
    {"d3d_transform_stack_push", F_D3DTransformStackPush, 0},
    {"d3d_transform_stack_pop", F_D3DTransformStackPop, 0},
    {"d3d_transform_stack_top", F_D3DTransformStackTop, 0},
    {"d3d_transform_stack_discard", F_D3DTransformStackDiscard, 0},
    {"d3d_transform_vertex", F_D3DTransformVertex, 3},
    {"matrix_get", F_MatrixGet, 1},
    {"matrix_set", F_MatrixSet, 2},
    {"matrix_build", F_MatrixBuild, 9},
    {"matrix_multiply", F_MatrixMultiply, 2},
    {"frustum_build", F_FrustumBuild, 0},
    {"frustum_test_sphere", F_FrustumTestSphere, 4},
    {"d3d_light_define_ambient", F_D3DLightDefineAmbient, 1},
    {"d3d_light_define_direction", F_D3DLightDefineDirection, 5},
    {"d3d_light_define_point", F_D3DLightDefinePoint, 6},
    {"d3d_light_enable", F_D3DLightEnable, 2},
    {"d3d_model_create", F_D3DModelCreate, 0},
    {"d3d_model_destroy", F_D3DModelDestroy, 1},
    {"d3d_model_clear", F_D3DModelClear, 1},
    {"d3d_model_load", F_D3DModelLoad, 2},
    {"d3d_model_save", F_D3DModelSave, 2},
    {"d3d_model_draw", F_D3DModelDraw, 5},
    {"d3d_model_primitive_begin", F_D3DModelPrimitiveBegin, 2},
    {"d3d_model_primitive_end", F_D3DModelPrimitiveEnd, 1},
    {"d3d_model_vertex", F_D3DModelVertex, 4},
    {"d3d_model_vertex_color", F_D3DModelVertexColour, 6},
    {"d3d_model_vertex_colour", F_D3DModelVertexColour, 6},
    {"d3d_model_vertex_texture", F_D3DModelVertexTexture, 6},
    {"d3d_model_vertex_texture_color", F_D3DModelVertexTextureColour, 8},
    {"d3d_model_vertex_texture_colour", F_D3DModelVertexTextureColour, 8},
    {"d3d_model_vertex_normal", F_D3DModelVertexNormal, 7},
    {"d3d_model_vertex_normal_color", F_D3DModelVertexNormalColour, 9},
    {"d3d_model_vertex_normal_colour", F_D3DModelVertexNormalColour, 9},
    {"d3d_model_vertex_normal_texture", F_D3DModelVertexNormalTexture, 9},
    {"d3d_model_vertex_normal_texture_color", F_D3DModelVertexNormalTextureColour, 11},
    {"d3d_model_vertex_normal_texture_colour", F_D3DModelVertexNormalTextureColour, 11},
    {"d3d_model_block", F_D3DModelBlock, 9},
    {"d3d_model_cylinder", F_D3DModelCylinder, 11},
    {"d3d_model_cone", F_D3DModelCone, 11},
    {"d3d_model_ellipsoid", F_D3DModelEllipsoid, 10},
    {"d3d_model_wall", F_D3DModelWall, 9},
    {"d3d_model_floor", F_D3DModelFloor, 9},
    {"Zuno_EnableAlphaBlend", F_DrawEnableAlphaBlend, 1},
    {"draw_enable_alphablend", F_DrawEnableAlphaBlend, 1},
    {"draw_texture_flush", F_DrawTextureFlush, 0},
    {"draw_flush", F_DrawFlush, 0},
};

} // namespace

// Hands over the whole table in row order, so inserting or removing a row shifts the index of each
// row after it. Both spellings of a colour name have their own row and take two places although
// they share one function. The number in a row is the argument count, and it has to cover the
// highest argument the function reads: d3d_set_fog reads arguments 0 to 3 and so has 4. Handlers
// that do not look at argc depend on being given that many.
void Function_D3D_Init() { RegisterBuiltins(kD3DFamily); }

// Separate from the registration above: it adds no names and just points the stage hook at the
// vertex format clean-up. The hook holds one function, so a later assignment to it replaces this
// one.
void D3DFunctions_Install() { g_GameStageHooks.vertexFormatShutdown = VertexFormat_Shutdown; }
