// The lights as game shaders see them: the d3d light built-ins keep this
// record, and the renderer hands it to a game shader as uniforms whenever
// one is bound.
#pragma once

#include <cstdint>

struct ShaderLightEnvironment {
  float direction[8][4]; // directional light: toward the light, w 1; point light: 0
  float posRange[8][4];  // point light: position and range; directional light: 0
  float colour[8][4];    // red, green, blue as bytes / 255, and 1
  float enabled[8];      // 1 while the light is switched on
  uint32_t ambient;      // the colour word as the game gave it, top byte included
  bool lightingEnabled;
};

extern ShaderLightEnvironment g_ShaderLightEnvironment;
