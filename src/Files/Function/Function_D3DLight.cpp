// The d3d light built-ins: every definition goes to the renderer's own
// lighting and into the light environment that game shaders receive.
#include "Files/Function/Function_D3DLocal.h"

#include <cmath>

#include "Files/Code/Code.h"
#include "Files/Graphics_API/Graphics_API.h"

using namespace graphics_args;
using d3d_args::Truth;

namespace {

// The light index of the first argument; false (with the report) outside 0..7.
bool LightIndex(ScriptValue *args, int32_t *index) {
  *index = Truncated(args, 0);
  if (*index >= 0 && *index <= 7) return true;
  ShowRuntimeError("Light index out of range - must be between 0 and 7 (inclusive)", false);
  return false;
}

// The colour argument with its top byte made opaque.
uint32_t LightColour(ScriptValue *args, int n) { return (Word32(args, n) & 0xFFFFFFu) | 0xFF000000u; }

void StoreColour(int32_t index, uint32_t c) {
  float *out = g_ShaderLightEnvironment.colour[index];
  for (int k = 0; k < 3; k++) out[k] = static_cast<float>((c >> (8 * k)) & 0xFF) / 255.0f;
  out[3] = 1.0f;
}

void SetVector(float *out, float a, float b, float c, float d) {
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = d;
}

} // namespace

BUILTIN(F_D3DLightDefineAmbient) {
  if (!d3d_args::IsRealArg(args[0])) return;
  g_ShaderLightEnvironment.ambient = Word32(args, 0);
  D3D_SetAmbientLight(static_cast<Colour>(Truncated(args, 0)));
}

BUILTIN(F_D3DLightDefineDirection) {
  SetReal(result, -1.0);
  int32_t index = 0;
  if (!LightIndex(args, &index)) return;
  float dx = Single(args, 1), dy = Single(args, 2), dz = Single(args, 3);
  const float squared = dx * dx + dy * dy + dz * dz;
  if (squared > 0.0f && std::isfinite(squared)) {
    const float scale = 1.0f / std::sqrt(squared);
    dx *= scale;
    dy *= scale;
    dz *= scale;
  } else {
    // No direction to normalise: the light points nowhere rather than NaN.
    dx = dy = dz = 0.0f;
  }
  const uint32_t c = LightColour(args, 4);
  ShaderLightEnvironment &env = g_ShaderLightEnvironment;
  SetVector(env.direction[index], dx != 0.0f ? -dx : 0.0f, dy != 0.0f ? -dy : 0.0f, dz != 0.0f ? -dz : 0.0f, 1.0f);
  SetVector(env.posRange[index], 0, 0, 0, 0);
  StoreColour(index, c);
  Graphics::DefineDirectionalLight(index, dx, dy, dz, c);
}

BUILTIN(F_D3DLightDefinePoint) {
  SetReal(result, -1.0);
  int32_t index = 0;
  if (!LightIndex(args, &index)) return;
  const float x = Single(args, 1), y = Single(args, 2), z = Single(args, 3), range = Single(args, 4);
  const uint32_t c = LightColour(args, 5);
  ShaderLightEnvironment &env = g_ShaderLightEnvironment;
  SetVector(env.direction[index], 0, 0, 0, 0);
  SetVector(env.posRange[index], x, y, z, range);
  StoreColour(index, c);
  Graphics::DefinePointLight(index, x, y, z, range, c);
}

BUILTIN(F_D3DLightEnable) {
  SetReal(result, -1.0);
  int32_t index = 0;
  if (!LightIndex(args, &index)) return;
  const bool on = Truth(args, 1);
  g_ShaderLightEnvironment.enabled[index] = on ? 1.0f : 0.0f;
  Graphics::EnableLight(index, on);
}
