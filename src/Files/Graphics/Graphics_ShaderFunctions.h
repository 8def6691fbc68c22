// The shader built-ins (shader_set and the rest, texture_set_stage and the
// texel sizes), registered by the shader family of the start-up.
#pragma once

void Function_Shader_Init();
