// The matrix store, the view camera and visible area, the clear, the d3d
// settings, the light table and 3-D mode with the world stack.
#include <cmath>
#include <cstring>

#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Graphics_API/Graphics_LightEnvironment.h"
#include "Files/Graphics_API/Graphics_Timing.h"

ViewState g_View = {{0, 0, 0, 0}, {0, 0, 0, 0}, 0.0f, true, 1.0f, 32000.0f, {0, 0, 0, 0}, {0, 0, 0, 0}, true, 1};
// Chooses between the two paths in Graphics::Clear: the back end's own clear, or a coloured quad
// drawn over the viewport.
bool g_ClearByDrawing = false;
bool g_Mode3D = false;
float g_DrawDepth = 0.0f;
// Switched on by D3D_SetProjectionOrtho and off by D3D_SetProjectionPerspective and
// D3D_SetProjectionExt. D3D_SetProjection and D3D_SetViewArea leave it as it is.
static bool s_CullOverride = false;

bool Surface_GetCullOverride() { return s_CullOverride; }
void Surface_SetCullOverride(bool flag) { s_CullOverride = flag; }
D3DSettings g_D3DSettings;
LightTable g_Lights;
ShaderLightEnvironment g_ShaderLightEnvironment;

// World, view and projection are set from outside; the other two are products that
// Graphics::SetMatrix keeps in step with them.
static Matrix4x4 s_Matrices[5];
static Matrix4x4 s_WorldStack[51];
// Index of the top entry, -1 when the stack is empty.
static int s_WorldTop = -1;

const Matrix4x4 *Graphics::GetMatrices() { return s_Matrices; }

void Graphics::GetMatrix(int32_t kind, Matrix4x4 *out) {
  if (out != nullptr && kind >= 0 && kind < 5) *out = s_Matrices[kind];
}

// Accepts only the three source matrices, since the products are derived here and must not be
// written directly. While the back end is not ready the call is dropped, and the stored matrix
// stays as it was.
void Graphics::SetMatrix(int32_t kind, const Matrix4x4 *m) {
  if (!IsReady() || m == nullptr || kind < 0 || kind > 2) return;
  // Vertices already batched belong to the old matrices, so they must be drawn before the store
  // changes.
  Flush();
  s_Matrices[kind] = *m;
  // Both products are rebuilt whichever matrix changed. The order is world, then view, then
  // projection, matching the row-vector layout in which translation sits in elements 12 to 14.
  Matrix_Multiply(&s_Matrices[MATRIX_WORLD_VIEW], &s_Matrices[MATRIX_WORLD], &s_Matrices[MATRIX_VIEW]);
  Matrix_Multiply(&s_Matrices[MATRIX_WORLD_VIEW_PROJECTION], &s_Matrices[MATRIX_WORLD_VIEW],
                  &s_Matrices[MATRIX_PROJECTION]);
  // State 8 is the culling state that D3D_SetCulling writes. It is applied again with its current
  // value after each projection change.
  if (kind == MATRIX_PROJECTION) ApplyRenderState(8, g_AppliedStates.cull);
  if (g_GraphicsBackend.uploadGameShaderMatrices != nullptr) g_GraphicsBackend.uploadGameShaderMatrices();
}

// Also marks the view bounds as stale, because D3D_UpdateViewBounds derives them through the world
// matrix.
void D3D_SetMatrix(int32_t kind, const Matrix4x4 *m) {
  Graphics::SetMatrix(kind, m);
  D3D_MarkViewDirty();
}

void D3D_SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!Graphics::IsReady()) return;
  Graphics::Flush();
  g_View.viewport[0] = x;
  g_View.viewport[1] = y;
  g_View.viewport[2] = w;
  g_View.viewport[3] = h;
  Graphics::SetViewport(x, y, w, h);
}

// Finds the upright integer rectangle that encloses the view, rotated about its centre, and marks
// the derived bounds as stale.
static void ComputeVisibleArea(float x, float y, float w, float h, float angle) {
  float l, t, r, b;
  if (std::fabs(angle) < 0.001f) {
    // The margin of 0.999 is added before the cast drops the fraction, so partly covered pixels at
    // the edges count as visible. For x = 10.5 and w = 100 the edges 9.501 and 111.499 become 9
    // and 111.
    l = x - 0.999f;
    t = y - 0.999f;
    r = x + w + 0.999f;
    b = y + h + 0.999f;
  } else {
    const double rad = static_cast<double>(angle) * (3.14159265358979323846 / 180.0);
    const double s = std::fabs(std::sin(rad)), c = std::fabs(std::cos(rad));
    // Width and height of the box around the rotated rectangle. A view of 640 by 480 at the origin
    // turned by 90 degrees gives W = 480 and H = 640, so it spans 80 to 560 across and -80 to 560
    // down.
    const double W = c * w + s * h, H = s * w + c * h;
    l = static_cast<float>(x + (w - W) / 2);
    r = static_cast<float>(x + (w + W) / 2);
    t = static_cast<float>(y + (h - H) / 2);
    b = static_cast<float>(y + (h + H) / 2);
  }
  g_View.visible[0] = static_cast<int32_t>(l);
  g_View.visible[1] = static_cast<int32_t>(t);
  g_View.visible[2] = static_cast<int32_t>(r);
  g_View.visible[3] = static_cast<int32_t>(b);
  g_View.boundsDirty = true;
}

// Records the area, then derives the visible rectangle, the view matrix and the projection from
// it. The camera looks along z at the centre of the area, and the view angle is applied by turning
// the up vector.
void D3D_SetViewArea(float x, float y, float w, float h, float angle) {
  g_View.area[0] = x;
  g_View.area[1] = y;
  g_View.area[2] = w;
  g_View.area[3] = h;
  g_View.angle = angle;
  ComputeVisibleArea(x, y, w, h, angle);
  const float cx = x + w / 2, cy = y + h / 2;
  const float rad = -angle * 0.017453292f;
  Vector3 up = {std::sin(rad), std::cos(rad), 0.0f};
  Vector3 at = {cx, cy, 0.0f};
  Matrix4x4 view, proj;
  const float flip = static_cast<float>(g_View.flip);
  if (g_Mode3D && g_D3DSettings.perspective) {
    // The eye stands w in front of the z = 0 plane, while the projection is 1 wide at distance 1,
    // so that plane shows exactly w units across. For 640 by 480 the near window is 1 by 0.75,
    // which grows to 640 by 480 at distance 640.
    Vector3 eye = {cx, cy, -w};
    Matrix_LookAt(&view, &eye, &at, &up);
    D3D_SetMatrix(MATRIX_VIEW, &view);
    g_View.orthographic = false;
    g_View.nearZ = 1.0f;
    g_View.farZ = 32000.0f;
    // A zero-wide view has no perspective; keep the old projection.
    if (w == 0.0f) return;
    Matrix_Perspective(&proj, w / w, (h / w) * flip, 1.0f, 32000.0f);
  } else {
    // From z = -16000, the near and far distances of 1 and 32000 cover depths from -15999 to
    // 16000, which puts depth 0 in the middle.
    Vector3 eye = {cx, cy, -16000.0f};
    Matrix_LookAt(&view, &eye, &at, &up);
    D3D_SetMatrix(MATRIX_VIEW, &view);
    g_View.orthographic = true;
    g_View.nearZ = 1.0f;
    g_View.farZ = 32000.0f;
    // The sign of the height sets which way y runs on the screen: negated in 2-D, kept in 3-D
    // mode, and turned over once more when flip is -1.
    Matrix_Ortho(&proj, w, (g_Mode3D ? h : -h) * flip, 1.0f, 32000.0f);
  }
  D3D_SetMatrix(MATRIX_PROJECTION, &proj);
}

void D3D_MarkViewDirty() { g_View.boundsDirty = true; }

// Inverts in place by building the matrix of cofactors and dividing it by the determinant. When
// the determinant is exactly 0 it returns false and leaves the input untouched.
bool Matrix_Invert(Matrix4x4 *mat) {
  const float *m = mat->m;
  // The cofactors are collected apart because each of them reads the original elements.
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
            m[8] * m[2] * m[5];
  // Expands along the first four elements, reusing cofactors already computed. A scale of 2 on x,
  // y and z gives inv[0] = 4 and det = 8, so the first element of the result is 0.5.
  const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (det == 0.0f) return false;
  const float r = 1.0f / det;
  for (int i = 0; i < 16; i++) mat->m[i] = inv[i] * r;
  return true;
}

// Works out the visible rectangle in coordinates from before the world transform, and only when
// something has marked it stale. Call it before reading g_View.bounds. With a world translation of
// 100 in x, a visible span of 0 to 640 becomes -100 to 540.
void D3D_UpdateViewBounds() {
  if (!g_View.boundsDirty) return;
  Matrix4x4 m = s_Matrices[MATRIX_WORLD];
  Matrix_Invert(&m);
  // The four corners in order around the rectangle. All are needed, since a rotation can make any
  // one of them the extreme.
  const float xs[4] = {static_cast<float>(g_View.visible[0]), static_cast<float>(g_View.visible[2]),
                       static_cast<float>(g_View.visible[2]), static_cast<float>(g_View.visible[0])};
  const float ys[4] = {static_cast<float>(g_View.visible[1]), static_cast<float>(g_View.visible[1]),
                       static_cast<float>(g_View.visible[3]), static_cast<float>(g_View.visible[3])};
  int32_t minX = 0x7FFFFFFF, minY = 0x7FFFFFFF, maxX = INT32_MIN, maxY = INT32_MIN;
  for (int i = 0; i < 4; i++) {
    // The corners lie at z = 0, so the z terms of the matrix drop out.
    const int32_t px = static_cast<int32_t>(xs[i] * m.m[0] + ys[i] * m.m[4] + m.m[12]);
    const int32_t py = static_cast<int32_t>(xs[i] * m.m[1] + ys[i] * m.m[5] + m.m[13]);
    minX = px < minX ? px : minX;
    minY = py < minY ? py : minY;
    maxX = px > maxX ? px : maxX;
    maxY = py > maxY ? py : maxY;
  }
  g_View.bounds[0] = minX;
  g_View.bounds[1] = minY;
  g_View.bounds[2] = maxX;
  g_View.bounds[3] = maxY;
  g_View.boundsDirty = false;
}

// Bit 0 of flags asks for colour and bit 1 for depth; a call with neither does nothing. The
// caller's render states are saved first and restored at the end on both paths.
void Graphics::Clear(Colour colour, float depth, int32_t stencil, int32_t flags) {
  if (!IsReady() || (flags & 3) == 0) return;
  if (!g_ClearByDrawing) {
    RenderStateManager::SaveStates();
    // GL clears obey the colour and depth write masks, so states 24 and 4 open both. Otherwise a
    // mask left by the game would hold back part of the clear.
    RenderStateManager::SetRenderState(24, 15);
    RenderStateManager::SetRenderState(12, 0);
    RenderStateManager::SetRenderState(32, -1);
    RenderStateManager::SetRenderState(4, 1);
    RenderStateManager::SetRenderState(25, 1);
    // Drawing collected so far belongs before the clear.
    Flush();
    // The back end's clear is called directly rather than through a batch, so the states set above
    // have to be sent first.
    RenderStateManager::Apply();
    DebugTiming_Push(0xFF808080u, "Clear");
    if (g_GraphicsBackend.clear != nullptr) g_GraphicsBackend.clear(colour, stencil, flags & 3);
    DebugTiming_Pop();
    RenderStateManager::RestoreStates();
    return;
  }
  // Copies, not pointers, because the D3D_SetMatrix calls below overwrite the store they come
  // from.
  Matrix4x4 world = s_Matrices[MATRIX_WORLD], view = s_Matrices[MATRIX_VIEW], proj = s_Matrices[MATRIX_PROJECTION];
  RenderStateManager::SaveStates();
  const int32_t program = GetRequestedShader();
  const int32_t baseStage = g_BaseTextureStage;
  // The quad must not run through a game shader; the requested one is put back once the quad is
  // drawn.
  RequestShader(-1);
  g_BaseTextureStage = 0;
  // States 1, 5, 21 and 8 are the hidden-surface, alpha test, lighting and culling switches of the
  // setters further down. With them off, none can reject or recolour the quad.
  RenderStateManager::SetRenderState(1, 0);
  RenderStateManager::SetRenderState(12, 0);
  RenderStateManager::SetRenderState(5, 0);
  RenderStateManager::SetRenderState(21, 0);
  RenderStateManager::SetRenderState(8, 0);
  // The write masks follow the flags: with flags 1 all four colour channels are written and depth
  // writes are off.
  RenderStateManager::SetRenderState(24, (flags & 1) ? 15 : 0);
  RenderStateManager::SetRenderState(4, (flags & 2) ? 1 : 0);
  Matrix4x4 id;
  Matrix_Identity(&id);
  // With all three matrices at identity, corners at -1 and 1 cover the whole viewport whatever the
  // camera was.
  D3D_SetMatrix(MATRIX_WORLD, &id);
  D3D_SetMatrix(MATRIX_VIEW, &id);
  D3D_SetMatrix(MATRIX_PROJECTION, &id);
  auto *v = static_cast<VertexPosColour *>(ReserveVertices(pr_trianglestrip, nullptr, 16, 4));
  // The reservation can fail; the restoring steps below still run then, so the caller's state
  // survives.
  if (v != nullptr) {
    v[0] = {-1, -1, depth, colour};
    v[1] = {-1, 1, depth, colour};
    v[2] = {1, -1, depth, colour};
    v[3] = {1, 1, depth, colour};
  }
  // Draws the quad while the temporary states and identity matrices still hold; restoring them
  // first would draw it with the caller's.
  Flush();
  RenderStateManager::RestoreStates();
  D3D_SetMatrix(MATRIX_WORLD, &world);
  D3D_SetMatrix(MATRIX_VIEW, &view);
  D3D_SetMatrix(MATRIX_PROJECTION, &proj);
  RequestShader(program);
  g_BaseTextureStage = baseStage;
}

// Colour 0 also means alpha 0. Of the flags 7, Graphics::Clear uses only the colour and depth
// bits.
void Graphics::ClearToBlack() { Clear(0, 1.0f, 0, 7); }
void Graphics::ClearAll(Colour colour) { Clear(colour, 1.0f, 0, 7); }

// ---------------------------------------------------------------- d3d settings

void D3D_ResetSettings() {
  // Changes only the record. The render and sampler states follow when D3D_ApplyStateDefaults
  // sends them.
  D3DSettings &s = g_D3DSettings;
  s.perspective = true;
  s.hidden = true;
  for (int i = 0; i < SAMPLER_STAGES; i++) {
    s.interpolation[i] = true;
    s.repeat[i] = false;
  }
  s.fogEnabled = false;
  s.fogColour = 0;
  s.fogStart = 0.0f;
  s.fogEnd = 1.0f;
}

// Render states are integers, so the fog distances travel as their raw bits: 1.0f is passed as
// 0x3F800000, not as 1.
static int32_t FloatBits(float f) {
  int32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Only the lowest bit counts, so 2 switches it off. The setting takes effect at the next
// D3D_SetViewArea, which picks the projection.
void D3D_SetPerspective(int flag) { g_D3DSettings.perspective = (flag & 1) != 0; }
void D3D_SetBlendModeExt(int src, int dest) {
  RenderStateManager::SetRenderState(6, src);
  RenderStateManager::SetRenderState(7, dest);
}
void D3D_SetBlendMode(int mode) {
  switch (mode) {
  case 1: D3D_SetBlendModeExt(5, 2); break;
  case 2: D3D_SetBlendModeExt(5, 4); break;
  case 3: D3D_SetBlendModeExt(1, 4); break;
  // Mode 0 and any unknown mode end up here.
  default: D3D_SetBlendModeExt(5, 6); break;
  }
}
void D3D_SetColourWriteEnable(int r, int g, int b, int a) {
  // Packs the channels into one mask, red in the lowest bit: red, green and blue without alpha
  // make 7.
  RenderStateManager::SetRenderState(24, (r & 1) + 2 * (g & 1) + 4 * (b & 1) + 8 * (a & 1));
}
void D3D_SetCulling(int flag) { RenderStateManager::SetRenderState(8, (flag & 1) ? 2 : 0); }
void D3D_SetHidden(int flag) {
  g_D3DSettings.hidden = (flag & 1) != 0;
  // The wish is recorded even in 2-D, but the state is switched on only in 3-D mode.
  RenderStateManager::SetRenderState(1, g_D3DSettings.hidden && g_Mode3D ? 1 : 0);
}
void D3D_SetLighting(int flag) { RenderStateManager::SetRenderState(21, flag & 1); }
void D3D_SetShading(int smooth) { RenderStateManager::SetRenderState(3, (smooth & 1) + 1); }
// Records the values even when fog is off, but then sends only the switch. The top byte of the
// colour is forced to 255.
void D3D_SetFog(int enable, Colour colour, int16_t start, int16_t end) {
  D3DSettings &s = g_D3DSettings;
  s.fogEnabled = (enable & 1) != 0;
  s.fogColour = (colour & 0xFFFFFFu) | 0xFF000000u;
  s.fogStart = static_cast<float>(start);
  s.fogEnd = static_cast<float>(end);
  if (s.fogEnabled) {
    RenderStateManager::SetRenderState(13, 1);
    RenderStateManager::SetRenderState(16, 3);
    RenderStateManager::SetRenderState(15, static_cast<int32_t>(s.fogColour));
    RenderStateManager::SetRenderState(17, FloatBits(s.fogStart));
    RenderStateManager::SetRenderState(18, FloatBits(s.fogEnd));
  } else {
    RenderStateManager::SetRenderState(13, 0);
  }
}
void D3D_SetZWriteEnable(int flag) { RenderStateManager::SetRenderState(4, flag & 1); }
void D3D_SetAlphaTestEnable(int flag) {
  if (Graphics::IsReady()) RenderStateManager::SetRenderState(5, flag & 1);
}
bool D3D_GetAlphaTestEnable() { return RenderStateManager::GetRenderState(5) != 0; }
void D3D_SetAlphaTestRef(int value) { RenderStateManager::SetRenderState(10, value); }
int D3D_GetAlphaTestRef() { return RenderStateManager::GetRenderState(10); }
void D3D_SetAlphaFunc(int value) { RenderStateManager::SetRenderState(11, value); }
int D3D_GetAlphaFunc() { return RenderStateManager::GetRenderState(11); }

void Texture_SetInterpolationStage(int stage, int flag) {
  if (stage < 0 || stage >= SAMPLER_STAGES) return;
  g_D3DSettings.interpolation[stage] = (flag & 1) != 0;
  // The sampler value runs opposite to the flag: interpolation on is 0, off is 1. States 0 and 1
  // are kept equal.
  const int v = (flag & 1) ? 0 : 1;
  RenderStateManager::SetSamplerState(stage, 0, v);
  RenderStateManager::SetSamplerState(stage, 1, v);
}
void Texture_SetInterpolation(int flag) {
  for (int i = 0; i < SAMPLER_STAGES; i++) Texture_SetInterpolationStage(i, flag);
}
void Texture_SetRepeatStage(int stage, int flag) {
  if (stage < 0 || stage >= SAMPLER_STAGES) return;
  g_D3DSettings.repeat[stage] = (flag & 1) != 0;
  // Inverted in the same way, for sampler states 2 and 3: repeat on is 0, off is 1.
  const int v = (flag & 1) ? 0 : 1;
  RenderStateManager::SetSamplerState(stage, 2, v);
  RenderStateManager::SetSamplerState(stage, 3, v);
}
void Texture_SetRepeat(int flag) {
  for (int i = 0; i < SAMPLER_STAGES; i++) Texture_SetRepeatStage(i, flag);
}
void Texture_SetBlending(int flag) {
  // Batched drawing must go out under the old blending setting before it changes.
  Graphics::Flush();
  Graphics::SetTextureBlending((flag & 1) != 0);
}
// Stage 0 answers for the whole set, although single stages may differ.
bool Texture_GetRepeat() { return g_D3DSettings.repeat[0]; }
bool Texture_GetInterpolation() { return g_D3DSettings.interpolation[0]; }
bool Texture_GetRepeatStage(int stage) {
  return stage >= 0 && stage < SAMPLER_STAGES ? g_D3DSettings.repeat[stage] : false;
}
bool Texture_GetInterpolationStage(int stage) {
  // A stage out of range reads as the value D3D_ResetSettings gives: interpolation on here, repeat
  // off above.
  return stage >= 0 && stage < SAMPLER_STAGES ? g_D3DSettings.interpolation[stage] : true;
}

// Sends the recorded settings through their ordinary setters, then forces them out. Interpolation
// comes from InterpolatePixels instead of the record and overwrites it, and the repeat flag of
// stage 0 is spread to every stage.
void D3D_ApplyStateDefaults() {
  if (!Graphics::IsReady()) return;
  g_BaseTextureStage = 0;
  RenderStateManager::SetRenderState(12, 1);
  D3D_SetHidden(g_D3DSettings.hidden);
  D3D_SetFog(g_D3DSettings.fogEnabled, g_D3DSettings.fogColour, static_cast<int16_t>(g_D3DSettings.fogStart),
             static_cast<int16_t>(g_D3DSettings.fogEnd));
  Graphics::SetTexture(0, nullptr);
  Texture_SetInterpolation(InterpolatePixels ? 1 : 0);
  Texture_SetBlending(1);
  Texture_SetRepeat(g_D3DSettings.repeat[0] ? 1 : 0);
  RenderStateManager::ForceApply();
}

// ---------------------------------------------------------------- lights

static void ColourToFloats(Colour c, float out[4]) {
  // Red is the lowest byte, and the colour's own top byte is ignored in favour of 1. 0x000080FF
  // gives red 1, green about 0.502 and blue 0.
  out[0] = static_cast<float>(c & 0xFF) / 255.0f;
  out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
  out[3] = 1.0f;
}

void D3D_SetAmbientLight(Colour colour) { ColourToFloats(colour, g_Lights.ambient); }

void Graphics::DefineDirectionalLight(int32_t index, float dx, float dy, float dz, Colour colour) {
  // Indices wrap into the eight slots, so light 9 is slot 1.
  index &= 7;
  ColourToFloats(colour, g_Lights.colour[index]);
  g_Lights.vector[index][0] = dx;
  g_Lights.vector[index][1] = dy;
  g_Lights.vector[index][2] = dz;
  // The fourth component is 0 for a direction and 1 for a point light's position.
  g_Lights.vector[index][3] = 0.0f;
  g_Lights.range[index] = 1000000.0f;
  g_Lights.type[index] = 0;
}

void Graphics::DefinePointLight(int32_t index, float x, float y, float z, float range, Colour colour) {
  index &= 7;
  ColourToFloats(colour, g_Lights.colour[index]);
  g_Lights.vector[index][0] = x;
  g_Lights.vector[index][1] = y;
  g_Lights.vector[index][2] = z;
  g_Lights.vector[index][3] = 1.0f;
  // Keeps the range above zero even when the caller passes 0 or a negative value.
  g_Lights.range[index] = range > 0.0f ? range : 0.001f;
  g_Lights.type[index] = 1;
}

// Updates one bit, then recounts from the whole mask. The counts read each light's type, so define
// a light before enabling it. With a directional light in slot 0 and point lights in 1 and 2,
// highestEnabled is 2, the counts are 1 and 2, and lightCount is 2.
void Graphics::EnableLight(int32_t index, bool enable) {
  const uint32_t bit = 1u << (index & 7);
  if (enable)
    g_Lights.enabledMask |= bit;
  else
    g_Lights.enabledMask &= ~bit;
  g_Lights.highestEnabled = -1;
  g_Lights.directionalCount = g_Lights.pointCount = 0;
  for (int i = 0; i < 8; i++) {
    if (!(g_Lights.enabledMask & (1u << i))) continue;
    g_Lights.highestEnabled = i;
    if (g_Lights.type[i] == 0)
      g_Lights.directionalCount++;
    else
      g_Lights.pointCount++;
  }
  g_Lights.lightCount = g_Lights.directionalCount > g_Lights.pointCount ? g_Lights.directionalCount
                                                                        : g_Lights.pointCount;
}

// ---------------------------------------------------------------- 3-D mode

bool D3D_SetMode3D(bool on) {
  if (on != g_Mode3D) {
    Graphics::Flush();
    // Must change after the flush, so that earlier drawing keeps its mode, and before
    // D3D_SetHidden, which reads it.
    g_Mode3D = on;
    D3D_SetPerspective(on ? 1 : 0);
    D3D_SetHidden(on ? 1 : 0);
  }
  return true;
}

void D3D_SetDepth(float depth) {
  if (g_Mode3D)
    g_DrawDepth = depth < -16000.0f ? -16000.0f : (depth > 16000.0f ? 16000.0f : depth);
  else
    g_DrawDepth = 0.0f;
}

// Replaces the view matrix alone; the projection and the recorded near and far distances stay.
void D3D_SetProjection(float ex, float ey, float ez, float tx, float ty, float tz, float ux, float uy, float uz) {
  Vector3 eye = {ex, ey, ez}, at = {tx, ty, tz}, up = {ux, uy, uz};
  Matrix4x4 v;
  Matrix_LookAt(&v, &eye, &at, &up);
  D3D_SetMatrix(MATRIX_VIEW, &v);
}

// Builds the same kind of camera as the flat case of D3D_SetViewArea, but leaves the recorded area
// and the visible rectangle alone.
void D3D_SetProjectionOrtho(float x, float y, float w, float h, float angle) {
  const float rad = -angle * 3.1415927f / 180.0f;
  Vector3 eye = {x + w / 2, y + h / 2, -16000.0f}, at = {x + w / 2, y + h / 2, 0.0f};
  Vector3 up = {std::sin(rad), std::cos(rad), 0.0f};
  Matrix4x4 view, proj;
  Matrix_LookAt(&view, &eye, &at, &up);
  D3D_SetMatrix(MATRIX_VIEW, &view);
  g_View.orthographic = true;
  g_View.nearZ = 1.0f;
  g_View.farZ = 32000.0f;
  Matrix_Ortho(&proj, w, -h * static_cast<float>(g_View.flip), 1.0f, 32000.0f);
  D3D_SetMatrix(MATRIX_PROJECTION, &proj);
  Surface_SetCullOverride(true);
}

void D3D_SetProjectionPerspective(float x, float y, float w, float h, float angle) {
  const float rad = -angle * 0.017453292f;
  Vector3 eye = {x + w / 2, y + h / 2, -w}, at = {x + w / 2, y + h / 2, 0.0f};
  Vector3 up = {std::sin(rad), std::cos(rad), 0.0f};
  Matrix4x4 view, proj;
  Matrix_LookAt(&view, &eye, &at, &up);
  D3D_SetMatrix(MATRIX_VIEW, &view);
  g_View.orthographic = false;
  g_View.nearZ = 1.0f;
  g_View.farZ = 32000.0f;
  // The division by w has no answer for a zero width, so the old projection stays, while the new
  // view matrix is already in place.
  if (w != 0.0f) {
    Matrix_Perspective(&proj, w / w, (h / w) * static_cast<float>(g_View.flip), 1.0f, 32000.0f);
    D3D_SetMatrix(MATRIX_PROJECTION, &proj);
  }
  Surface_SetCullOverride(false);
}

void D3D_SetProjectionExt(float ex, float ey, float ez, float tx, float ty, float tz, float ux, float uy, float uz,
                          float angle, float aspect, float nearZ, float farZ) {
  D3D_SetProjection(ex, ey, ez, tx, ty, tz, ux, uy, uz);
  g_View.orthographic = false;
  g_View.nearZ = nearZ;
  g_View.farZ = farZ;
  const float flip = static_cast<float>(g_View.flip);
  Matrix4x4 proj;
  // In the usual field-of-view matrix the x scale is the y scale divided by the aspect. A flip of
  // -1 in both therefore cancels out for x and mirrors only y.
  Matrix_PerspectiveFov(&proj, angle * 0.017453292f * flip, aspect * flip, nearZ, farZ);
  D3D_SetMatrix(MATRIX_PROJECTION, &proj);
  Surface_SetCullOverride(false);
}

void D3D_TransformSetIdentity() {
  Matrix4x4 m;
  Matrix_Identity(&m);
  D3D_SetMatrix(MATRIX_WORLD, &m);
}

bool D3D_TransformStackPush() {
  // Index 50 is the last of the 51 entries, so a push onto a full stack is refused and changes
  // nothing.
  if (s_WorldTop >= 50) return false;
  s_WorldStack[++s_WorldTop] = s_Matrices[MATRIX_WORLD];
  return true;
}

bool D3D_TransformStackPop() {
  if (s_WorldTop < 0) return false;
  // Pop makes the saved matrix current, whereas D3D_TransformStackDiscard drops it and leaves the
  // world matrix alone.
  D3D_SetMatrix(MATRIX_WORLD, &s_WorldStack[s_WorldTop--]);
  return true;
}

void D3D_TransformStackClear() { s_WorldTop = -1; }
bool D3D_TransformStackEmpty() { return s_WorldTop < 0; }

bool D3D_TransformStackTop() {
  if (s_WorldTop < 0) return false;
  Graphics::SetMatrix(MATRIX_WORLD, &s_WorldStack[s_WorldTop]);
  return true;
}

bool D3D_TransformStackDiscard() {
  if (s_WorldTop < 0) return false;
  s_WorldTop--;
  return true;
}

// Either replaces the world matrix or appends m to it, so the new transform acts after those
// already there. A translation of 10 in x followed by an added scale of 2 takes x = 0 to 20.
static void SetWorld(const Matrix4x4 &m, bool add) {
  if (!add) {
    D3D_SetMatrix(MATRIX_WORLD, &m);
    return;
  }
  Matrix4x4 r;
  Matrix_Multiply(&r, &s_Matrices[MATRIX_WORLD], &m);
  D3D_SetMatrix(MATRIX_WORLD, &r);
}

void D3D_TransformTranslation(float x, float y, float z, bool add) {
  Matrix4x4 m;
  Matrix_Identity(&m);
  m.m[12] = x, m.m[13] = y, m.m[14] = z;
  SetWorld(m, add);
}

void D3D_TransformScaling(float x, float y, float z, bool add) {
  Matrix4x4 m;
  Matrix_Identity(&m);
  m.m[0] = x, m.m[5] = y, m.m[10] = z;
  SetWorld(m, add);
}

void D3D_TransformRotation(int axis, float degrees, bool add) {
  Matrix4x4 m;
  if (axis == 0)
    Matrix_RotationX(&m, degrees);
  else if (axis == 1)
    Matrix_RotationY(&m, degrees);
  else
    Matrix_RotationZ(&m, degrees);
  SetWorld(m, add);
}

void D3D_TransformRotationAxis(float ax, float ay, float az, float degrees, bool add) {
  Vector3 axis = {ax, ay, az};
  Matrix4x4 m;
  // The angle is negated before it reaches Matrix_RotationAxis, unlike in D3D_TransformRotation,
  // which passes degrees through unchanged.
  Matrix_RotationAxis(&m, &axis, -degrees);
  SetWorld(m, add);
}

void D3D_TransformVertex(float *x, float *y, float *z) {
  const float *m = s_Matrices[MATRIX_WORLD].m;
  // Copied first because every result needs all three inputs, and the outputs overwrite them. With
  // a translation of 5 in x, the point (1, 2, 3) becomes (6, 2, 3).
  const float ix = *x, iy = *y, iz = *z;
  *x = m[0] * ix + m[4] * iy + m[8] * iz + m[12];
  *y = m[1] * ix + m[5] * iy + m[9] * iz + m[13];
  *z = m[2] * ix + m[6] * iy + m[10] * iz + m[14];
}
