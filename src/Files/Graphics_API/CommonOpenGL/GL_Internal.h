// Shared by the OpenGL back-end files only: the GL headers, the error check
// and the program record of the shader manager.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "Files/Graphics_API/Graphics_API.h"

// Logs a pending GL error with the label of the step and where it was checked.
void GL_CheckError(const char *label, int line, const char *file);
#define GL_CHECK(label) GL_CheckError(label, __LINE__, __FILE__)

struct ShaderSampler {
  char *name;
  int32_t location;
  int32_t slot;
};

struct ShaderUniform {
  char *name;
  int32_t location;
  uint32_t glType;
  int32_t components;
  int32_t columns;
  int32_t size;
  int32_t arraySize;
};

enum BuiltinUniform {
  U_Matrices,
  U_BaseTexture,
  U_LightingEnabled,
  U_VS_FogEnabled,
  U_FogStart,
  U_RcpFogRange,
  U_PS_FogEnabled,
  U_FogColour,
  U_AlphaTestEnabled,
  U_AlphaRefValue,
  U_AmbientCol,
  U_DirLightsDir,
  U_DirLightsColour,
  U_PointLightsPosRange,
  U_PointLightsColour,
  U_BuiltinCount
};

struct ShaderProgram {
  int32_t vertexShader;
  int32_t fragmentShader;
  int32_t program;
  char *vertexSource;
  char *fragmentSource;
  ShaderSampler *samplers;
  int32_t samplerCount;
  int32_t attrPosition, attrNormal, attrTextureCoord, attrColour;
  int32_t *attributeLocations;
  int32_t *attributeUsages;
  int32_t *attributeUsageIndices;
  int32_t attributeCount;
  int32_t uniforms[U_BuiltinCount];
  ShaderUniform *uniformList;
  int32_t uniformCount;
};

ShaderProgram *ShaderProgram_Get(int32_t id);
// Built-in program for a family and variant; -1 when not built.
int32_t BuiltinShader_Get(int family, int variant);
enum { FAMILY_TEXTURE, FAMILY_UNLIT_NORMAL, FAMILY_LIT, FAMILY_COLOUR };

// Back-end entry points placed in the GraphicsBackend table.
void GLBackend_DrawBatch(int32_t kind, int32_t count, const void *vertices, int32_t layout, GLTexture *texture);
void GLBackend_ApplyRenderState(int32_t n, int32_t value);
void GLBackend_ApplySamplerState(int32_t stage, int32_t type, int32_t value);
void GLBackend_UseProgram(int32_t id);
void GLBackend_SetTexture(int32_t stage, GLTexture *texture);
uint32_t GLBackend_GetError();
bool GLBackend_TextureOpaque(const GLTexture *t);
void GLBackend_SetViewport(int32_t x, int32_t y, int32_t w, int32_t h);
void GLBackend_Clear(Colour colour, int32_t stencil, int32_t flags);
void GLBackend_UploadGameShaderMatrices();

void Graphics_SetCurrentShaderId(int32_t id);
int Graphics_WindowHeight();
