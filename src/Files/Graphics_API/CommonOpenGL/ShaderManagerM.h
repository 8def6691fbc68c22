// Linked GLSL programs, the built-in shader families and the game's own
// shaders from the archive, with the uniform setters.
#pragma once

#include <cstddef>
#include <cstdint>

struct ShaderProgram;

int32_t ShaderProgram_Add(const char *vertexText, const char *fragmentText, char **errorOut, bool *fragmentFailed,
                          int32_t attributeCount, const char *const *attributeNames);
int32_t ShaderProgram_Count();
void Graphics_BuildBuiltinShaders();
void BuiltinShader_ResetFamilies();
void FreeShaderManagerResources();
void ShaderManager_RestorePrograms();
void ShaderManager_Shutdown();
// The assembled text of a built-in variant (tests and diagnostics); caller frees with free().
char *BuiltinShader_Text(int family, int variant, bool fragment);
// Reads a float uniform (up to 16 values) of a program back from GL (diagnostics).
bool ShaderProgram_ReadUniform(int32_t id, const char *name, float *out);

namespace Graphics {
void SetUniformFloats(int32_t location, int32_t components, int32_t count, const float *data);
void SetUniformInts(int32_t location, int32_t components, int32_t count, const int32_t *data);
void SetUniformMatrices(int32_t location, int32_t columns, int32_t count, const float *data);
} // namespace Graphics

struct Shader {
  int32_t id;
  const char *name;
  int32_t kind;
  const char *texts[8];
  const void *blocks[6];
  uint32_t blockSizes[4];
  char *errorText; // owned; null when compiled
  bool fragmentFailed;
  int32_t attributeCount;
  const char **attributeNames; // owned array of borrowed names
  int32_t program;
  int32_t baseTextureSlot;
  int32_t uniformMatrices, uniformLightsDirection, uniformLightsPosRange, uniformLightsColour, uniformAmbient,
      uniformLightingEnabled;
};

// The SHDR chunk: `base` is the start of the archive container (record and
// string offsets are from it), `size` its length; the chunk body lies at
// chunkOffset and holds chunkSize bytes. False when its record list does not
// fit in it (nothing is read then).
bool Shader_LoadChunk(const uint8_t *base, size_t size, size_t chunkOffset, size_t chunkSize);
// The archive loader's reader of "SHDR" (data, size, image): a damaged chunk
// records the load failure and answers false.
bool Shader_LoadArchiveChunk(const uint8_t *data, uint32_t size, uint8_t *image);
Shader *Shader_Add(const char *name, int32_t kind, const char *const texts[8], int32_t attributeCount,
                   const char *const *attributeNames);
bool Shader_Load(Shader *shader);
// The game shader being compiled by Shader_Load (name null between
// compilations) and whether its fragment stage is the one compiling: what a
// run-time error report raised meanwhile names.
struct CompilingShaderState {
  const char *name;
  bool fragment;
};
extern CompilingShaderState g_CompilingShader;
int32_t Shader_Find(const char *name);
int32_t Shader_Count();
Shader *Shader_Get(int32_t id);
void Shader_FreeTable();
int32_t Shader_GetUniformIndex(Shader *shader, const char *name);
int32_t Shader_GetSamplerIndex(Shader *shader, const char *name);
void Shader_Request(Shader *shader);
void Shader_ApplyPending();
Shader *Shader_Current();
bool Shader_SetUniformInts(int32_t index, int32_t n, int32_t a, int32_t b, int32_t c, int32_t d);
bool Shader_SetUniformFloats(int32_t index, int32_t n, float a, float b, float c, float d);
bool Shader_SetUniformIntArray(int32_t index, int32_t count, const int32_t *values);
bool Shader_SetUniformFloatArray(int32_t index, int32_t count, const float *values);
bool Shader_SetUniformMatrices(int32_t index, int32_t count, const float *matrices);
