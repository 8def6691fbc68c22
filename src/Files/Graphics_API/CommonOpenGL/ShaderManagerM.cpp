// GLSL programs: compilation, linking, attribute binding and uniform
// reflection; the built-in shader families; the program switch; uniform
// upload; and the game's shaders read from the archive.
#include "Files/Graphics_API/CommonOpenGL/ShaderManagerM.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "Platform/Console.h"
#include "Files/Graphics_API/CommonOpenGL/GL_Internal.h"
#include "Files/Graphics_API/Graphics_LightEnvironment.h"
#include "Files/Runner/Runner.h"
#include "Platform/MemoryManager.h"

// Compiles GLSL programs into a table whose index is the program id, and layers the game's own
// shaders on top of it. Built-in families and archive shaders both go through ShaderProgram_Add,
// which keeps a copy of the sources so that programs can be rebuilt after their GL objects are
// freed. Shader_LoadArchiveChunk checks the chunk before Shader_LoadChunk turns its records into
// shaders. A shader switch has two steps: Shader_Request notes it and Shader_ApplyPending carries
// it out and uploads the standard uniforms. The Shader_SetUniform functions work on the shader
// that is current by then, so a pending switch must be applied first.
static char *DupText(const char *text) {
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text) + 1;
  auto *c = static_cast<char *>(MemoryManager_Alloc(n, __FILE__, __LINE__, 0));
  std::memcpy(c, text, n);
  return c;
}

// Replaces an earlier message and frees it, so *errorOut must start as null or hold a
// MemoryManager block.
static void CopyError(char **errorOut, const char *text) {
  if (errorOut == nullptr || text == nullptr) return;
  DebugConsole.Output("Copying error %s\n", text);
  if (*errorOut != nullptr) MemoryManager_Free(*errorOut);
  *errorOut = DupText(text);
}

// Program ids are indexes into this table. Entries are not removed singly, so an id holds until
// ShaderManager_Shutdown empties the whole table.
static ShaderProgram **s_Programs = nullptr;
static int32_t s_ProgramCount = 0;
// Program ids by family and variant, -1 where none was built. In a variant, bit 0 is fog, bit 1
// the alpha test and, for the lit family, bits 2 and 3 the light array size.
static int32_t s_Families[4][16];
// Before the first reset the table above is all zeros, and 0 is a valid program id. This flag
// keeps BuiltinShader_Get from handing it out.
static bool s_FamiliesInit = false;

ShaderProgram *ShaderProgram_Get(int32_t id) { return id >= 0 && id < s_ProgramCount ? s_Programs[id] : nullptr; }
int32_t ShaderProgram_Count() { return s_ProgramCount; }

// Reads the value back from GL; the program need not be in use. out must have room for the whole
// uniform, 16 floats for a mat4. False means that nothing was written.
bool ShaderProgram_ReadUniform(int32_t id, const char *name, float *out) {
  ShaderProgram *p = ShaderProgram_Get(id);
  if (p == nullptr || p->program <= 0 || name == nullptr || out == nullptr || !Graphics::IsReady()) return false;
  const GLint loc = glGetUniformLocation(static_cast<GLuint>(p->program), name);
  if (loc == -1) return false;
  glGetUniformfv(static_cast<GLuint>(p->program), loc, out);
  return true;
}

// Compiles one stage and returns its GL name, or 0 after logging the error and copying it to
// errorOut. The failed GL object is deleted here, so the caller has nothing to release.
static GLuint LoadShader(GLenum kind, const char *source, char **errorOut) {
  GL_CHECK("LoadShader #1");
  GLuint s = glCreateShader(kind);
  GL_CHECK("LoadShader #2");
  if (s == 0) {
    CopyError(errorOut, "Could not create GL shader object\n");
    return 0;
  }
  glShaderSource(s, 1, &source, nullptr);
  GL_CHECK("LoadShader #3");
  glCompileShader(s);
  GL_CHECK("LoadShader #4");
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  GL_CHECK("LoadShader #5");
  if (ok) return s;
  GLint len = 0;
  glGetShaderiv(s, GL_INFO_LOG_LENGTH, &len);
  GL_CHECK("LoadShader #6");
  // A reported length of 0 or 1 promises no text; offering 1024 bytes still catches a log if there
  // is one. The zero-filled extra byte keeps the text terminated in either case.
  if (len <= 1) len = 1024;
  auto *log = static_cast<char *>(
      MemoryManager_Alloc(static_cast<size_t>(len) + 1, __FILE__, __LINE__, MEMORY_ZERO_FILL));
  glGetShaderInfoLog(s, len, nullptr, log);
  GL_CHECK("LoadShader #7");
  DebugConsole.Output("Error compiling shader:\n%s\n", log);
  DebugConsole.Output("\n%s\n", source);
  CopyError(errorOut, log);
  MemoryManager_Free(log);
  glDeleteShader(s);
  GL_CHECK("LoadShader #8");
  return 0;
}

// Splits a type into components per column and columns: vec3 is 3 and 1, mat3 is 3 and 3, mat4 is
// 4 and 4. Types not listed count as four components in one column.
static void ComponentsOf(GLenum type, int32_t *components, int32_t *columns) {
  switch (type) {
  case GL_INT:
  case GL_FLOAT:
  case GL_BOOL: *components = 1; break;
  case GL_FLOAT_VEC2:
  case GL_INT_VEC2:
  case GL_BOOL_VEC2:
  case GL_FLOAT_MAT2: *components = 2; break;
  case GL_FLOAT_VEC3:
  case GL_INT_VEC3:
  case GL_BOOL_VEC3:
  case GL_FLOAT_MAT3: *components = 3; break;
  default: *components = 4; break;
  }
  *columns = type == GL_FLOAT_MAT2 ? 2 : type == GL_FLOAT_MAT3 ? 3 : type == GL_FLOAT_MAT4 ? 4 : 1;
}

// Names are separate blocks and go before the arrays that point to them. Pointers and counts are
// cleared so that ReflectUniforms can fill the lists again after a rebuild.
static void FreeLists(ShaderProgram *p) {
  for (int i = 0; i < p->samplerCount; i++) MemoryManager_Free(p->samplers[i].name);
  MemoryManager_Free(p->samplers);
  p->samplers = nullptr;
  p->samplerCount = 0;
  for (int i = 0; i < p->uniformCount; i++) MemoryManager_Free(p->uniformList[i].name);
  MemoryManager_Free(p->uniformList);
  p->uniformList = nullptr;
  p->uniformCount = 0;
}

// Asks GL for the active uniforms and splits them into 2D samplers, which each get a texture unit,
// and plain uniforms. Cube samplers appear in neither list. The first pass counts, so the arrays
// can be allocated at their final size, and two more fill them. The program must be linked, and on
// return no program is in use.
static void ReflectUniforms(ShaderProgram *p) {
  const GLuint prog = static_cast<GLuint>(p->program);
  glUseProgram(prog);
  GLint active = 0;
  glGetProgramiv(prog, GL_ACTIVE_UNIFORMS, &active);
  char name[128];
  int samplers = 0, plain = 0, baseIndex = -1;
  for (GLint i = 0; i < active; i++) {
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(prog, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
    if (type == GL_SAMPLER_2D) {
      samplers++;
      if (std::strcmp(name, "qf_BaseTexture") == 0) baseIndex = i;
    } else if (type != GL_SAMPLER_CUBE) {
      plain++;
    }
  }
  FreeLists(p);
  // One element extra keeps the allocation above zero for a program without samplers.
  p->samplers = MemAllocArray<ShaderSampler>(static_cast<size_t>(samplers) + 1, __FILE__, __LINE__);
  p->samplerCount = samplers;
  for (int i = 0; i < samplers; i++) p->samplers[i] = {nullptr, -1, 0};
  // Unit 0 is reserved for qf_BaseTexture wherever GL lists it. With samplers reported in the
  // order s_A, qf_BaseTexture, s_B, the units become 1, 0 and 2.
  int next = baseIndex >= 0 ? 1 : 0;
  for (GLint i = 0; i < active; i++) {
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(prog, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
    if (type != GL_SAMPLER_2D) continue;
    const int slot = i == baseIndex ? 0 : next++;
    if (slot >= samplers) continue;
    ShaderSampler &s = p->samplers[slot];
    s.name = DupText(name);
    s.location = glGetUniformLocation(prog, name);
    s.slot = slot;
    // glUniform1i writes to the program in use, hence the glUseProgram at the top. The program
    // remembers its units, so a later switch need not set them again.
    glUniform1i(s.location, slot);
  }
  p->uniformList = MemAllocArray<ShaderUniform>(static_cast<size_t>(plain) + 1, __FILE__, __LINE__);
  int k = 0;
  for (GLint i = 0; i < active && k < plain; i++) {
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(prog, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
    if (type == GL_SAMPLER_2D || type == GL_SAMPLER_CUBE) continue;
    ShaderUniform &u = p->uniformList[k++];
    u.name = DupText(name);
    u.location = glGetUniformLocation(prog, name);
    u.glType = type;
    ComponentsOf(type, &u.components, &u.columns);
    // Counts the values in one array element, while arraySize counts the elements: a vec4[8] has
    // size 4 and arraySize 8, a single mat4 has 16 and 1.
    u.size = u.components * u.columns;
    u.arraySize = size;
  }
  p->uniformCount = k;
  glUseProgram(0);
}

// Derives the usage number of a vertex element from the attribute's name: 1 position, 2 colour, 3
// normal, and 4 for the rest. A colour name may end in a number from 0 to 16, so in_Colour2 gives
// 2, while in_ColourMap and in_Colour17 give 4.
static int32_t AttributeUsage(const char *name) {
  if (std::strcmp(name, "in_Position") == 0) return 1;
  if (std::strcmp(name, "in_Normal") == 0) return 3;
  for (const char *stem : {"in_Colour", "in_Color"}) {
    size_t n = std::strlen(stem);
    if (std::strncmp(name, stem, n) == 0) {
      const char *rest = name + n;
      if (*rest == '\0') return 2;
      char *end = nullptr;
      long v = std::strtol(rest, &end, 10);
      // strtol would also accept a sign or leading space; the test on the first character insists
      // on a digit.
      if (end != rest && *end == '\0' && v >= 0 && v <= 16 && rest[0] >= '0' && rest[0] <= '9') return 2;
    }
  }
  return 4;
}

// Fills three parallel tables with location, usage and usage index for the named attributes. The
// index counts earlier names of the same usage, so the order of names matters: in_Position,
// in_TextureCoord, in_Tangent get usages 1, 4, 4 and indexes 0, 0, 1. Drawing then looks for the
// same pair in the custom vertex format.
static void BindAttributes(ShaderProgram *p, int32_t count, const char *const *names) {
  MemoryManager_Free(p->attributeLocations);
  MemoryManager_Free(p->attributeUsages);
  MemoryManager_Free(p->attributeUsageIndices);
  p->attributeLocations = MemAllocArray<int32_t>(static_cast<size_t>(count), __FILE__, __LINE__);
  p->attributeUsages = MemAllocArray<int32_t>(static_cast<size_t>(count), __FILE__, __LINE__);
  p->attributeUsageIndices = MemAllocArray<int32_t>(static_cast<size_t>(count), __FILE__, __LINE__);
  p->attributeCount = count;
  // Indexed directly by usage 1 to 4, so entry 0 stays unused.
  int32_t seen[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < count; i++) {
    const char *name = names[i] != nullptr ? names[i] : "";
    // An attribute that the linker dropped gets -1 but still counts below, so the names after it
    // keep matching the right elements.
    p->attributeLocations[i] = glGetAttribLocation(static_cast<GLuint>(p->program), name);
    const int32_t usage = AttributeUsage(name);
    p->attributeUsages[i] = usage;
    p->attributeUsageIndices[i] = seen[usage]++;
  }
}

// Entry i is looked up into uniforms[i], so the order here must follow the U_ constants.
static const char *const kUniformNames[U_BuiltinCount] = {"qf_Matrices",
                                                          "qf_BaseTexture",
                                                          "qf_LightingEnabled",
                                                          "qf_VS_FogEnabled",
                                                          "qf_FogStart",
                                                          "qf_RcpFogRange",
                                                          "qf_PS_FogEnabled",
                                                          "qf_FogColour",
                                                          "qf_AlphaTestEnabled",
                                                          "qf_AlphaRefValue",
                                                          "u_LightEnv.ambientcol",
                                                          "u_LightEnv.m_dirLights_dir",
                                                          "u_LightEnv.m_dirLights_diffusecol",
                                                          "u_LightEnv.m_pointLights_posrange",
                                                          "u_LightEnv.m_pointLights_diffusecol"};

// Compiles both stages, links them and looks up attributes and uniforms. GL names are stored in p
// as soon as they exist, so on failure the caller can release whatever was made. fragmentFailed
// becomes true just when the fragment stage does not compile; a vertex or link error sets it to
// false.
static bool Shader_Build(ShaderProgram *p, char **errorOut, bool *fragmentFailed, int32_t attributeCount,
                         const char *const *attributeNames) {
  bool dummy = false;
  if (fragmentFailed == nullptr) fragmentFailed = &dummy;
  GL_CHECK("Shader_Build #1");
  GLuint vs = LoadShader(GL_VERTEX_SHADER, p->vertexSource, errorOut);
  p->vertexShader = static_cast<int32_t>(vs);
  if (vs == 0) {
    *fragmentFailed = false;
    return false;
  }
  // From here on messages concern the fragment stage. Shader_Load sets the whole record anew
  // before and after each game shader.
  g_CompilingShader.fragment = true;
  GLuint fs = LoadShader(GL_FRAGMENT_SHADER, p->fragmentSource, errorOut);
  p->fragmentShader = static_cast<int32_t>(fs);
  if (fs == 0) {
    *fragmentFailed = true;
    return false;
  }
  GLuint prog = glCreateProgram();
  GL_CHECK("Shader_Build #2");
  p->program = static_cast<int32_t>(prog);
  if (prog == 0) {
    CopyError(errorOut, "Could not create GL program object\n");
    *fragmentFailed = false;
    return false;
  }
  glAttachShader(prog, vs);
  GL_CHECK("Shader_Build #3");
  glAttachShader(prog, fs);
  GL_CHECK("Shader_Build #4");
  glLinkProgram(prog);
  GL_CHECK("Shader_Build #5");
  GLint ok = 0;
  glGetProgramiv(prog, GL_LINK_STATUS, &ok);
  GL_CHECK("Shader_Build #6");
  if (!ok) {
    GLint len = 0;
    glGetProgramiv(prog, GL_INFO_LOG_LENGTH, &len);
    if (len <= 1) len = 1024;
    auto *log = static_cast<char *>(
        MemoryManager_Alloc(static_cast<size_t>(len) + 1, __FILE__, __LINE__, MEMORY_ZERO_FILL));
    glGetProgramInfoLog(prog, len, nullptr, log);
    GL_CHECK("Shader_Build #7");
    DebugConsole.Output("Error linking program:\n%s\n", log);
    CopyError(errorOut, log);
    MemoryManager_Free(log);
    *fragmentFailed = false;
    return false;
  }
  // Locations are assigned by the linker, so these lookups have to wait until linking has
  // succeeded. A name that the program does not use yields -1.
  p->attrPosition = glGetAttribLocation(prog, "in_Position");
  p->attrNormal = glGetAttribLocation(prog, "in_Normal");
  p->attrTextureCoord = glGetAttribLocation(prog, "in_TextureCoord");
  p->attrColour = glGetAttribLocation(prog, "in_Colour");
  for (int i = 0; i < U_BuiltinCount; i++) p->uniforms[i] = glGetUniformLocation(prog, kUniformNames[i]);
  ReflectUniforms(p);
  // Built-in programs and rebuilds pass no names, and the attribute tables are then left alone.
  if (attributeCount > 0 && attributeNames != nullptr) BindAttributes(p, attributeCount, attributeNames);
  return true;
}

// Leaves -1 in all three names, the mark by which ShaderManager_RestorePrograms finds programs to
// rebuild. The sources are untouched.
static void DestroyGLObjects(ShaderProgram *p) {
  if (p->program > 0) glDeleteProgram(static_cast<GLuint>(p->program));
  if (p->vertexShader > 0) glDeleteShader(static_cast<GLuint>(p->vertexShader));
  if (p->fragmentShader > 0) glDeleteShader(static_cast<GLuint>(p->fragmentShader));
  p->program = p->vertexShader = p->fragmentShader = -1;
}

// Without a ready context no GL call is made and just the memory is released. p itself is freed
// too, so its table entry must not be used afterwards.
static void DestroyProgram(ShaderProgram *p) {
  if (p == nullptr) return;
  if (Graphics::IsReady()) DestroyGLObjects(p);
  FreeLists(p);
  MemoryManager_Free(p->vertexSource);
  MemoryManager_Free(p->fragmentSource);
  MemoryManager_Free(p->attributeLocations);
  MemoryManager_Free(p->attributeUsages);
  MemoryManager_Free(p->attributeUsageIndices);
  MemoryManager_Free(p);
}

// Builds a program that is not yet in the table. A failed build is destroyed completely, so the
// result is either usable or null.
static ShaderProgram *ShaderProgram_Create(const char *vertexText, const char *fragmentText, char **errorOut,
                                           bool *fragmentFailed, int32_t attributeCount,
                                           const char *const *attributeNames) {
  if (vertexText == nullptr || fragmentText == nullptr || !Graphics::IsReady()) return nullptr;
  auto *p = MemAllocArray<ShaderProgram>(1, __FILE__, __LINE__);
  // 0 is a valid location in GL, so absent attributes and uniforms have to start as -1.
  p->attrPosition = p->attrNormal = p->attrTextureCoord = p->attrColour = -1;
  for (int i = 0; i < U_BuiltinCount; i++) p->uniforms[i] = -1;
  // Own copies are needed because Graphics_BuildBuiltinShaders frees its texts right after adding,
  // and a rebuild compiles from these.
  p->vertexSource = DupText(vertexText);
  p->fragmentSource = DupText(fragmentText);
  if (!Shader_Build(p, errorOut, fragmentFailed, attributeCount, attributeNames)) {
    DestroyProgram(p);
    return nullptr;
  }
  return p;
}

// Returns the new program's id, or -1 if it could not be built, in which case no id is used up.
// The table may move when it grows, but the ShaderProgram objects it points to stay where they
// are.
int32_t ShaderProgram_Add(const char *vertexText, const char *fragmentText, char **errorOut, bool *fragmentFailed,
                          int32_t attributeCount, const char *const *attributeNames) {
  ShaderProgram *p = ShaderProgram_Create(vertexText, fragmentText, errorOut, fragmentFailed, attributeCount,
                                          attributeNames);
  if (p == nullptr) return -1;
  s_Programs = static_cast<ShaderProgram **>(MemoryManager_Realloc(
      s_Programs, sizeof(ShaderProgram *) * static_cast<size_t>(s_ProgramCount + 1), __FILE__, __LINE__, 0));
  s_Programs[s_ProgramCount] = p;
  return s_ProgramCount++;
}

// An id without a linked program sets the current shader to -1. No program is bound in that case,
// as SelectShaderForFormatInternal then binds a built-in one for each batch.
void GLBackend_UseProgram(int32_t id) {
  ShaderProgram *p = ShaderProgram_Get(id);
  if (p != nullptr && p->program > 0) {
    if (Graphics::IsReady()) glUseProgram(static_cast<GLuint>(p->program));
  } else {
    Graphics_SetCurrentShaderId(-1);
  }
}

// ---------------------------------------------------------------- built-in shaders

static const char kVertexCommon[] = R"(#define MATRIX_VIEW 0
#define MATRIX_PROJECTION 1
#define MATRIX_WORLD 2
#define MATRIX_WORLD_VIEW 3
#define MATRIX_WORLD_VIEW_PROJECTION 4
#define MATRICES_MAX 5
uniform mat4 qf_Matrices[MATRICES_MAX];
uniform bool qf_LightingEnabled;
uniform bool qf_VS_FogEnabled;
uniform float qf_FogStart;
uniform float qf_RcpFogRange;
#ifndef MAX_VS_LIGHTS
#define MAX_VS_LIGHTS 8
#endif
#define MIRROR_WIN32_LIGHTING_EQUATION
struct LightEnv {
  vec4 ambientcol;
  vec4 m_dirLights_dir[MAX_VS_LIGHTS];
  vec4 m_dirLights_diffusecol[MAX_VS_LIGHTS];
  vec4 m_pointLights_posrange[MAX_VS_LIGHTS];
  vec4 m_pointLights_diffusecol[MAX_VS_LIGHTS];
};
uniform LightEnv u_LightEnv;
float CalcFogFactor(vec4 pos) {
#ifdef USE_FOG
  vec4 viewpos = qf_Matrices[MATRIX_WORLD_VIEW] * pos;
  return (viewpos.z - qf_FogStart) * qf_RcpFogRange;
#else
  return 0.0;
#endif
}
vec4 DoDirLight(vec3 normal, vec4 dir, vec4 colour) {
  return max(0.0, dot(normal, dir.xyz)) * colour;
}
vec4 DoPointLight(vec3 worldPos, vec3 normal, vec4 posrange, vec4 colour) {
  vec3 d = worldPos - posrange.xyz;
  float len = length(d);
  d = d / len;
#ifdef MIRROR_WIN32_LIGHTING_EQUATION
  float atten = len < posrange.w ? 1.0 : 0.0;
#else
  float atten = clamp(1.0 - len / posrange.w, 0.0, 1.0);
#endif
  return max(0.0, dot(normal, d)) * atten * colour;
}
vec4 DoLighting(vec4 vertexColour, vec4 objectPos, vec3 objectNormal) {
  vec3 wsNormal = -normalize((qf_Matrices[MATRIX_WORLD] * vec4(objectNormal, 0.0)).xyz);
  vec3 wsPos = (qf_Matrices[MATRIX_WORLD] * objectPos).xyz;
  vec4 total = vec4(0.0);
  for (int i = 0; i < MAX_VS_LIGHTS; i++)
    total += DoDirLight(wsNormal, u_LightEnv.m_dirLights_dir[i], u_LightEnv.m_dirLights_diffusecol[i]);
  for (int i = 0; i < MAX_VS_LIGHTS; i++)
    total += DoPointLight(wsPos, wsNormal, u_LightEnv.m_pointLights_posrange[i], u_LightEnv.m_pointLights_diffusecol[i]);
  total = total * vertexColour + u_LightEnv.ambientcol;
  return min(total, vec4(1.0));
}
)";

// Serves both FAMILY_TEXTURE and FAMILY_UNLIT_NORMAL. For the latter the vertex carries a normal
// that this shader does not declare, so attrNormal is -1 and drawing skips it.
static const char kVertexTextured[] = R"(attribute vec3 in_Position;
attribute vec2 in_TextureCoord;
attribute LOWPREC vec4 in_Colour;
varying vec2 v_vTexcoord;
varying LOWPREC vec4 v_vColour;
varying float v_fFog;
void main() {
  vec4 pos = vec4(in_Position, 1.0);
  gl_Position = qf_Matrices[MATRIX_WORLD_VIEW_PROJECTION] * pos;
  gl_PointSize = 1.0;
  v_vColour = in_Colour;
  v_vTexcoord = in_TextureCoord;
  v_fFog = CalcFogFactor(pos);
}
)";

// Lighting is worked out per vertex by DoLighting, which negates the world normal, so light
// vectors point the way the light travels. With an identity world matrix, a normal of (0, 0, -1)
// and a direction of (0, 0, 1) give full strength. The summed light is multiplied by the vertex
// colour, then ambient is added and the result capped at 1.
static const char kVertexLit[] = R"(attribute vec3 in_Position;
attribute vec3 in_Normal;
attribute vec2 in_TextureCoord;
attribute LOWPREC vec4 in_Colour;
varying vec2 v_vTexcoord;
varying LOWPREC vec4 v_vColour;
varying float v_fFog;
void main() {
  vec4 pos = vec4(in_Position, 1.0);
  gl_Position = qf_Matrices[MATRIX_WORLD_VIEW_PROJECTION] * pos;
  gl_PointSize = 1.0;
  v_vColour = DoLighting(in_Colour, pos, in_Normal);
  v_vTexcoord = in_TextureCoord;
  v_fFog = CalcFogFactor(pos);
}
)";

// Has no texture coordinate and must be paired with kFragmentColour, as the varyings of both
// stages have to agree.
static const char kVertexColour[] = R"(attribute vec3 in_Position;
attribute LOWPREC vec4 in_Colour;
varying LOWPREC vec4 v_vColour;
varying float v_fFog;
void main() {
  vec4 pos = vec4(in_Position, 1.0);
  gl_Position = qf_Matrices[MATRIX_WORLD_VIEW_PROJECTION] * pos;
  gl_PointSize = 1.0;
  v_vColour = in_Colour;
  v_fFog = CalcFogFactor(pos);
}
)";

// Alpha must exceed the reference to pass, as an equal value is discarded too. Fog mixes the
// colour channels and keeps alpha, so blending is unchanged by it. The clamp is needed because the
// factor is negative in front of the fog start and above 1 past its end.
static const char kFragmentCommon[] = R"(uniform sampler2D qf_BaseTexture;
uniform bool qf_PS_FogEnabled;
uniform LOWPREC vec4 qf_FogColour;
uniform bool qf_AlphaTestEnabled;
uniform LOWPREC float qf_AlphaRefValue;
void DoAlphaTest(vec4 colour) {
#ifdef USE_ALPHATEST
  if (colour.a <= qf_AlphaRefValue)
    discard;
#endif
}
vec4 DoFog(vec4 colour, float f) {
#ifdef USE_FOG
  return vec4(mix(colour.rgb, qf_FogColour.rgb, clamp(f, 0.0, 1.0)), colour.a);
#else
  return colour;
#endif
}
)";

// The alpha test sees the product of texture and vertex colour, so fading the vertex alpha can
// make a whole sprite fall below the reference.
static const char kFragmentTextured[] = R"(varying vec2 v_vTexcoord;
varying LOWPREC vec4 v_vColour;
varying float v_fFog;
void main() {
  vec4 combined = v_vColour * texture2D(qf_BaseTexture, v_vTexcoord);
  DoAlphaTest(combined);
  combined = DoFog(combined, v_fFog);
  gl_FragColor = combined;
}
)";

// Does not sample qf_BaseTexture, so the linker may drop that sampler and leave the program with
// an empty sampler list.
static const char kFragmentColour[] = R"(varying LOWPREC vec4 v_vColour;
varying float v_fFog;
void main() {
  vec4 combined = v_vColour;
  DoAlphaTest(combined);
  combined = DoFog(combined, v_fFog);
  gl_FragColor = combined;
}
)";

// Joins defines, the common part and the body for one stage. The order matters: #version has to
// come first in GLSL, and the common part tests the defines. The result comes from malloc and must
// be released with free, not through MemoryManager.
char *BuiltinShader_Text(int family, int variant, bool fragment) {
  // The longest set, with fog, alpha test and a light count, takes 92 characters, so 160 leaves
  // room to spare.
  char defines[160];
  int n = std::snprintf(defines, sizeof defines, "#version 120\n#define LOWPREC \n%s%s",
                        (variant & 1) ? "#define USE_FOG\n" : "", (variant & 2) ? "#define USE_ALPHATEST\n" : "");
  // Bits 2 and 3 hold the power of two: variant 13 is fog without alpha test, and 13 >> 2 = 3
  // gives 8 lights. Other families keep the default of 8 from the common part.
  if (family == FAMILY_LIT)
    std::snprintf(defines + n, sizeof defines - static_cast<size_t>(n), "#define MAX_VS_LIGHTS %d\n",
                  1 << ((variant >> 2) & 3));
  const char *common = fragment ? kFragmentCommon : kVertexCommon;
  const char *body;
  if (fragment)
    body = family == FAMILY_COLOUR ? kFragmentColour : kFragmentTextured;
  else
    body = family == FAMILY_COLOUR ? kVertexColour : (family == FAMILY_LIT ? kVertexLit : kVertexTextured);
  size_t len = std::strlen(defines) + std::strlen(common) + std::strlen(body) + 1;
  auto *text = static_cast<char *>(std::malloc(len));
  std::snprintf(text, len, "%s%s%s", defines, common, body);
  return text;
}

// Forgets the ids without deleting programs. It also marks the table as usable, so lookups return
// -1 instead of a stray 0.
void BuiltinShader_ResetFamilies() {
  for (auto &f : s_Families)
    for (int32_t &id : f) id = -1;
  s_FamiliesInit = true;
}

// Returns -1 for numbers out of range, before the first reset and for variants that were not
// built. ShaderProgram_Get turns that into null.
int32_t BuiltinShader_Get(int family, int variant) {
  if (!s_FamiliesInit || family < 0 || family > 3 || variant < 0 || variant > 15) return -1;
  return s_Families[family][variant];
}

// Builds what is still missing, so repeated calls are cheap. Variant 0 stands for its whole
// family: if it exists the family is skipped, and if it failed the family is tried again on the
// next call.
void Graphics_BuildBuiltinShaders() {
  if (!s_FamiliesInit) BuiltinShader_ResetFamilies();
  for (int family = 0; family < 4; family++) {
    if (s_Families[family][0] != -1) continue;
    // The lit family needs four light sizes times four mixes of fog and alpha test; the others
    // have just the mixes. That makes 16 + 3 * 4 = 28 programs.
    const int variants = family == FAMILY_LIT ? 16 : 4;
    for (int i = 0; i < variants; i++) {
      char *vs = BuiltinShader_Text(family, i, false);
      char *fs = BuiltinShader_Text(family, i, true);
      s_Families[family][i] = ShaderProgram_Add(vs, fs, nullptr, nullptr, 0, nullptr);
      // The program holds its own copies by now.
      std::free(vs);
      std::free(fs);
    }
  }
}

// Drops the GL objects but keeps table, ids and sources, so that ShaderManager_RestorePrograms can
// bring the same ids back. The program in use is unbound first, because GL puts off deleting one
// that is still in use.
void FreeShaderManagerResources() {
  if (!Graphics::IsReady()) return;
  glUseProgram(0);
  GL_CHECK("FreeShaderManagerResources 1");
  for (int i = 0; i < s_ProgramCount; i++) DestroyGLObjects(s_Programs[i]);
  GL_CHECK("FreeShaderManagerResources 2");
}

// Rebuilds the programs marked -1 under their old ids, then binds the current one again, since
// reflection leaves no program in use. If the current program did not come back, the current
// shader becomes -1 and built-in ones take over. A context must be ready.
void ShaderManager_RestorePrograms() {
  for (int i = 0; i < s_ProgramCount; i++) {
    ShaderProgram *p = s_Programs[i];
    if (p->program == -1) {
      // No names are passed to the build, so the attribute tables from the first build stay in
      // place and their count is put back to match.
      int32_t keepCount = p->attributeCount;
      p->attributeCount = 0;
      Shader_Build(p, nullptr, nullptr, 0, nullptr);
      p->attributeCount = keepCount;
    }
  }
  const int32_t current = Graphics::GetCurrentShader();
  ShaderProgram *p = ShaderProgram_Get(current);
  if (p != nullptr && p->program > 0)
    glUseProgram(static_cast<GLuint>(p->program));
  else
    Graphics_SetCurrentShaderId(-1);
  Graphics::RequestShader(Graphics::GetCurrentShader());
}

// The family ids are reset after the programs are gone, so that none of them points at a freed
// one. The game's shader records are not touched here; Shader_FreeTable releases those.
void ShaderManager_Shutdown() {
  for (int i = 0; i < s_ProgramCount; i++) DestroyProgram(s_Programs[i]);
  MemoryManager_Free(s_Programs);
  s_Programs = nullptr;
  s_ProgramCount = 0;
  BuiltinShader_ResetFamilies();
  Graphics::ResetShaderState();
}

// ---------------------------------------------------------------- uniforms

void Graphics::SetUniformFloats(int32_t location, int32_t components, int32_t count, const float *data) {
  if (location == -1 || data == nullptr) return;
  // Vertices still waiting belong to the old value, so they are drawn before it changes. count is
  // in array elements, not floats, and the value goes to the program in use.
  Flush();
  switch (components) {
  case 1: glUniform1fv(location, count, data); break;
  case 2: glUniform2fv(location, count, data); break;
  case 3: glUniform3fv(location, count, data); break;
  case 4: glUniform4fv(location, count, data); break;
  default: break;
  }
}

void Graphics::SetUniformInts(int32_t location, int32_t components, int32_t count, const int32_t *data) {
  if (location == -1 || data == nullptr) return;
  Flush();
  switch (components) {
  case 1: glUniform1iv(location, count, data); break;
  case 2: glUniform2iv(location, count, data); break;
  case 3: glUniform3iv(location, count, data); break;
  case 4: glUniform4iv(location, count, data); break;
  default: break;
  }
}

// Square matrices of 2, 3 or 4 columns, stored column by column, as GL_FALSE asks for no
// transposing. Other column counts upload nothing.
void Graphics::SetUniformMatrices(int32_t location, int32_t columns, int32_t count, const float *data) {
  if (location == -1 || data == nullptr) return;
  Flush();
  switch (columns) {
  case 2: glUniformMatrix2fv(location, count, GL_FALSE, data); break;
  case 3: glUniformMatrix3fv(location, count, GL_FALSE, data); break;
  case 4: glUniformMatrix4fv(location, count, GL_FALSE, data); break;
  default: break;
  }
}

// Setting the texture a stage already has returns before the flush, so repeated calls do not break
// up a batch. Null is ignored, so this cannot empty a stage.
void Graphics::SetTextureStage(int32_t stage, GLTexture *texture) {
  if (texture == nullptr || stage < 0 || stage >= 8 || StageTextures[stage] == texture) return;
  Flush();
  SetTexture(stage, texture);
}

// ---------------------------------------------------------------- game shaders

static Shader **s_Shaders = nullptr;
static int32_t s_ShaderCount = 0;
// The shader whose uniforms the Shader_SetUniform functions address. Only Shader_ApplyPending
// makes a new one current.
static Shader *s_CurrentShader = nullptr;
// What was asked for last. It may differ from the current shader until the pending switch is
// applied.
static Shader *s_RequestedShader = nullptr;
static bool s_ShaderChangePending = false;

int32_t Shader_Count() { return s_ShaderCount; }
Shader *Shader_Get(int32_t id) { return id >= 0 && id < s_ShaderCount ? s_Shaders[id] : nullptr; }
Shader *Shader_Current() { return s_CurrentShader; }

// Releases the records and the arrays of name pointers, but not the names and sources themselves,
// which the records just point to. The compiled programs stay in the program table.
void Shader_FreeTable() {
  for (int i = 0; i < s_ShaderCount; i++) {
    MemoryManager_Free(s_Shaders[i]->attributeNames);
    MemoryManager_Free(s_Shaders[i]->errorText);
    MemoryManager_Free(s_Shaders[i]);
  }
  MemoryManager_Free(s_Shaders);
  s_Shaders = nullptr;
  s_ShaderCount = 0;
  s_CurrentShader = s_RequestedShader = nullptr;
  s_ShaderChangePending = false;
}

// Appends a record without compiling it, so program stays -1 until Shader_Load. Name and texts are
// kept as pointers and must outlive the record; of the attribute names just the pointer array is
// copied, so the caller may free its own.
Shader *Shader_Add(const char *name, int32_t kind, const char *const texts[8], int32_t attributeCount,
                   const char *const *attributeNames) {
  auto *s = MemAllocArray<Shader>(1, __FILE__, __LINE__);
  s->id = -1;
  s->name = name;
  s->kind = kind;
  for (int i = 0; i < 8; i++) s->texts[i] = texts != nullptr ? texts[i] : nullptr;
  s->program = -1;
  s->baseTextureSlot = -1;
  s->uniformMatrices = s->uniformLightsDirection = s->uniformLightsPosRange = s->uniformLightsColour =
      s->uniformAmbient = s->uniformLightingEnabled = -1;
  if (attributeCount > 0) {
    s->attributeNames = MemAllocArray<const char *>(static_cast<size_t>(attributeCount), __FILE__, __LINE__);
    for (int i = 0; i < attributeCount; i++)
      s->attributeNames[i] = attributeNames != nullptr ? attributeNames[i] : nullptr;
    s->attributeCount = attributeCount;
  }
  s_Shaders = static_cast<Shader **>(MemoryManager_Realloc(
      s_Shaders, sizeof(Shader *) * static_cast<size_t>(s_ShaderCount + 1), __FILE__, __LINE__, 0));
  // The id is the position in the table and is known once the table has grown.
  s->id = s_ShaderCount;
  s_Shaders[s_ShaderCount++] = s;
  return s;
}

// Names the shader being compiled and tells whether its fragment stage has been reached. A null
// name means that no game shader is being compiled.
CompilingShaderState g_CompilingShader = {nullptr, false};

// Compiles texts 2 and 3 as vertex and fragment source and looks up the standard uniforms. On
// false the record remains with program -1, and errorText holds the message if the compiler or
// linker gave one.
bool Shader_Load(Shader *s) {
  if (s == nullptr) return false;
  g_CompilingShader = {s->name != nullptr ? s->name : "", false};
  s->program = ShaderProgram_Add(s->texts[2], s->texts[3], &s->errorText, &s->fragmentFailed, s->attributeCount,
                                 s->attributeNames);
  g_CompilingShader = {nullptr, false};
  if (s->program < 0) return false;
  // The lookups go through s->program, so they must follow the compile. Names the shader does not
  // use give -1, which later uploads skip.
  s->baseTextureSlot = Shader_GetSamplerIndex(s, "qf_BaseTexture");
  s->uniformMatrices = Shader_GetUniformIndex(s, "qf_Matrices");
  s->uniformLightsDirection = Shader_GetUniformIndex(s, "qf_Lights_Direction");
  s->uniformLightsPosRange = Shader_GetUniformIndex(s, "qf_Lights_PosRange");
  s->uniformLightsColour = Shader_GetUniformIndex(s, "qf_Lights_Colour");
  s->uniformAmbient = Shader_GetUniformIndex(s, "qf_AmbientColour");
  s->uniformLightingEnabled = Shader_GetUniformIndex(s, "qf_LightingEnabled");
  return true;
}

// Reads four bytes, lowest first: 10 02 00 00 in hex is 0x210 = 528. Testing at against size
// before subtracting keeps size - at from wrapping. On false *out is unchanged, so callers preset
// it to 0.
static bool ReadU32(const uint8_t *base, size_t size, size_t at, uint32_t *out) {
  if (at > size || size - at < 4) return false;
  *out = static_cast<uint32_t>(base[at]) | (static_cast<uint32_t>(base[at + 1]) << 8) |
         (static_cast<uint32_t>(base[at + 2]) << 16) | (static_cast<uint32_t>(base[at + 3]) << 24);
  return true;
}

// A string offset of the archive; null for 0 or one that does not lie in it
// with its terminator.
static const char *ArchiveText(const uint8_t *base, size_t size, uint32_t offset) {
  if (offset == 0 || offset >= size) return nullptr;
  if (std::memchr(base + offset, 0, size - offset) == nullptr) return nullptr;
  return reinterpret_cast<const char *>(base + offset);
}

// Replaces the shader table with the chunk's records. The chunk holds a count and that many
// offsets from the start of the archive. A record has the name offset at 0, the kind at 4, eight
// text offsets from 8, the attribute count at 40 and the attribute names from 44. A missing or too
// short chunk counts as no shaders and gives true.
bool Shader_LoadChunk(const uint8_t *base, size_t size, size_t chunkOffset, size_t chunkSize) {
  Shader_FreeTable();
  uint32_t count = 0;
  if (base == nullptr || chunkOffset > size || size - chunkOffset < chunkSize ||
      !ReadU32(base, chunkOffset + chunkSize, chunkOffset, &count))
    return true;
  // The record list belongs to the chunk: a count past it would read the
  // chunks after it as shader records.
  if (4 + 4 * static_cast<uint64_t>(count) > chunkSize) {
    DebugConsole.Output("Shader chunk: %u records do not fit in its %u bytes\n", count,
                        static_cast<uint32_t>(chunkSize));
    return false;
  }
  for (uint32_t i = 0; i < count; i++) {
    uint32_t rec = 0;
    ReadU32(base, size, chunkOffset + 4 + 4 * static_cast<size_t>(i), &rec);
    // An offset of 0 is an empty entry and takes no id: offsets 500, 0, 900 give shaders 0 and 1.
    if (rec == 0) continue;
    uint32_t nameOff = 0, kind = 0, n = 0;
    // If rec lies past the end the first read fails and the rest is not evaluated, so size - rec
    // cannot wrap. Bounding n also limits the allocation below.
    if (!ReadU32(base, size, rec, &nameOff) || !ReadU32(base, size, rec + 4, &kind) ||
        !ReadU32(base, size, rec + 40, &n) || n > (size - rec) / 4) {
      DebugConsole.Output("Shader record %u lies outside the archive\n", i);
      continue;
    }
    const char *texts[8];
    for (int t = 0; t < 8; t++) {
      uint32_t off = 0;
      ReadU32(base, size, rec + 8 + 4 * static_cast<size_t>(t), &off);
      texts[t] = ArchiveText(base, size, off);
    }
    const char **names = n > 0 ? MemAllocArray<const char *>(n, __FILE__, __LINE__) : nullptr;
    for (uint32_t a = 0; a < n; a++) {
      uint32_t off = 0;
      ReadU32(base, size, rec + 44 + 4 * static_cast<size_t>(a), &off);
      names[a] = ArchiveText(base, size, off);
    }
    // The top bit of the kind is a flag for the block table and is masked off the stored kind.
    Shader *s = Shader_Add(ArchiveText(base, size, nameOff), static_cast<int32_t>(kind & 0x7FFFFFFFu), texts,
                           static_cast<int32_t>(n), names);
    // Shader_Add has copied the pointers, and the names themselves lie in the archive.
    MemoryManager_Free(names);
    if (kind & 0x80000000u) {
      // The block table follows the attribute names: with n = 3 it starts 44 + 12 = 56 bytes into
      // the record. It holds a version and then pairs of offset and size, four pairs for version 1
      // and six from version 2 on.
      const size_t table = rec + 44 + 4 * static_cast<size_t>(n);
      uint32_t version = 0;
      if (ReadU32(base, size, table, &version)) {
        const int blocks = version >= 2 ? 6 : (version >= 1 ? 4 : 0);
        for (int b = 0; b < blocks; b++) {
          uint32_t off = 0, sz = 0;
          ReadU32(base, size, table + 4 + 8 * static_cast<size_t>(b), &off);
          ReadU32(base, size, table + 8 + 8 * static_cast<size_t>(b), &sz);
          s->blocks[b] = off != 0 && off < size ? base + off : nullptr;
          // All six blocks keep their address, but sizes are kept for the first four alone.
          if (b < 4) s->blockSizes[b] = sz;
        }
      }
    }
    // A shader that fails to compile keeps its place, so the ids after it do not shift. If no
    // message came from GL, as when a source is missing, it gets a general one.
    if (!Shader_Load(s) && s->errorText == nullptr) {
      DebugConsole.Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                          s->name != nullptr ? s->name : "");
      s->errorText = DupText("Invalid shader");
    }
  }
  return true;
}

// One record of the archive's "SHDR" chunk, every text and block against the archive.
static bool CheckShaderRecord(uint32_t, uint32_t at, const uint8_t *rec) {
  const char *const chunk = "SHDR";
  const char *text = nullptr;
  if (!Archive_Text(chunk, ArchiveU32(rec), &text, "shader name")) return false;
  for (int t = 0; t < 8; t++)
    if (!Archive_Text(chunk, ArchiveU32(rec + 8 + 4 * t), &text, "shader source")) return false;
  const uint32_t n = ArchiveU32(rec + 40);
  // The sum is formed in 64 bits: with n = 0x40000000, 4 * n would wrap to 0 in 32 bits and pass.
  if (!Archive_CheckRange(chunk, at, 44 + 4ull * n, "the attribute names of a shader")) return false;
  for (uint32_t a = 0; a < n; a++)
    if (!Archive_Text(chunk, ArchiveU32(rec + 44 + 4 * a), &text, "shader attribute name")) return false;
  if ((ArchiveU32(rec + 4) & 0x80000000u) == 0) return true;
  const uint64_t table = 44 + 4ull * n;
  // Checked in two steps, because the version must be readable before it can tell how many pairs
  // follow.
  if (!Archive_CheckRange(chunk, at, table + 4, "the block table of a shader")) return false;
  const uint32_t version = ArchiveU32(rec + table);
  const int blocks = version >= 2 ? 6 : (version >= 1 ? 4 : 0);
  if (!Archive_CheckRange(chunk, at, table + 4 + 8ull * blocks, "the block table of a shader")) return false;
  for (int b = 0; b < blocks; b++) {
    const uint32_t off = ArchiveU32(rec + table + 4 + 8 * b), bytes = ArchiveU32(rec + table + 8 + 8 * b);
    if (off != 0 && !Archive_CheckRange(chunk, off, bytes, "a shader data block")) return false;
  }
  return true;
}

// The loader's reader of "SHDR": every count and offset is checked against
// the chunk and the archive first, so a damaged chunk fails the load with
// its message instead of handing archive bytes to the GLSL compiler.
bool Shader_LoadArchiveChunk(const uint8_t *data, uint32_t size, uint8_t *image) {
  if (!Archive_EachRecord("SHDR", data, size, 44, "a shader record", CheckShaderRecord)) return false;
  // The loader wants the chunk as an offset into the archive image, hence data - image. A shader
  // that does not compile leaves its message in its record and does not fail the load.
  Shader_LoadChunk(image, Archive_Length(), static_cast<size_t>(data - image), size);
  return true;
}

// Compares names exactly, and the first of two equal names wins. Unnamed shaders are passed over.
int32_t Shader_Find(const char *name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < s_ShaderCount; i++)
    if (s_Shaders[i]->name != nullptr && std::strcmp(s_Shaders[i]->name, name) == 0) return i;
  return -1;
}

// Returns an index into the program's uniform list, not a GL location. It matches by location
// rather than by name, because GL lists an array as name[0] but finds it under the plain name too.
int32_t Shader_GetUniformIndex(Shader *s, const char *name) {
  ShaderProgram *p = s != nullptr ? ShaderProgram_Get(s->program) : nullptr;
  if (p == nullptr || p->uniformList == nullptr || name == nullptr) return -1;
  const GLint loc = glGetUniformLocation(static_cast<GLuint>(p->program), name);
  if (loc == -1) return -1;
  for (int i = 0; i < p->uniformCount; i++)
    if (p->uniformList[i].location == loc) return i;
  return -1;
}

// Returns the texture unit that ReflectUniforms assigned. Cube samplers are not in the list and
// give -1.
int32_t Shader_GetSamplerIndex(Shader *s, const char *name) {
  ShaderProgram *p = s != nullptr ? ShaderProgram_Get(s->program) : nullptr;
  if (p == nullptr || p->samplers == nullptr || name == nullptr) return -1;
  for (int i = 0; i < p->samplerCount; i++)
    if (p->samplers[i].name != nullptr && std::strcmp(p->samplers[i].name, name) == 0) return p->samplers[i].slot;
  return -1;
}

// The pointer leads into the program's uniform list, which is allocated anew on a rebuild, so it
// must not be kept.
static ShaderUniform *Shader_FindUniform(Shader *s, int32_t index) {
  ShaderProgram *p = s != nullptr ? ShaderProgram_Get(s->program) : nullptr;
  if (p == nullptr || index < 0 || index >= p->uniformCount) return nullptr;
  return &p->uniformList[index];
}

// Only notes the wish, so several changes between draws cost a single switch. With A current,
// asking for B and then A again clears the pending mark and nothing is switched.
void Shader_Request(Shader *s) {
  if (s == s_RequestedShader) return;
  s_ShaderChangePending = s != s_CurrentShader;
  s_RequestedShader = s;
}

// Locations belong to one program, so the upload is skipped unless the game shader's own program
// is the current one.
void GLBackend_UploadGameShaderMatrices() {
  if (s_CurrentShader == nullptr || Graphics::GetCurrentShader() != s_CurrentShader->program) return;
  Shader_SetUniformMatrices(s_CurrentShader->uniformMatrices, 5, &Graphics::GetMatrices()[0].m[0]);
}

// Carries out the last request. The new program starts with its own old uniform values, so
// matrices, ambient colour and lights are all sent again.
void Shader_ApplyPending() {
  if (!s_ShaderChangePending) return;
  // Vertices batched so far belong to the old shader and must be drawn before it is replaced.
  Graphics::Flush();
  s_ShaderChangePending = false;
  s_CurrentShader = s_RequestedShader;
  Graphics::RequestShader(s_CurrentShader != nullptr ? s_CurrentShader->program : -1);
  if (s_CurrentShader == nullptr) {
    // Built-in programs have their base texture on unit 0, where ReflectUniforms puts it.
    g_BaseTextureStage = 0;
    return;
  }
  // Uniforms go to the program in use: switch now rather than at the next flush.
  Graphics::Flush();
  Shader_SetUniformMatrices(s_CurrentShader->uniformMatrices, 5, &Graphics::GetMatrices()[0].m[0]);
  // This is -1 for a shader without a base texture, and DrawVertexBufferObject then leaves the
  // textures alone.
  g_BaseTextureStage = s_CurrentShader->baseTextureSlot;
  const ShaderLightEnvironment &env = g_ShaderLightEnvironment;
  float ambient[4];
  // Red is the lowest byte: 0x00408020 gives red 32 / 255, about 0.125, green about 0.502, blue
  // about 0.251 and alpha 0.
  for (int k = 0; k < 4; k++) ambient[k] = static_cast<float>((env.ambient >> (8 * k)) & 0xFF) / 255.0f;
  Shader_SetUniformFloatArray(s_CurrentShader->uniformAmbient, 4, ambient);
  // 32 floats are eight vec4 values; Shader_SetUniformFloatArray divides by the uniform's
  // components to get the element count.
  Shader_SetUniformFloatArray(s_CurrentShader->uniformLightsDirection, 32, &env.direction[0][0]);
  Shader_SetUniformFloatArray(s_CurrentShader->uniformLightsPosRange, 32, &env.posRange[0][0]);
  // Lights keep their slot whether on or off. Multiplying by enabled turns one that is off black,
  // so the shader needs no separate mask.
  float colours[8][4];
  for (int i = 0; i < 8; i++)
    for (int k = 0; k < 4; k++) colours[i][k] = env.colour[i][k] * env.enabled[i];
  Shader_SetUniformFloatArray(s_CurrentShader->uniformLightsColour, 32, &colours[0][0]);
  const int32_t lighting = env.lightingEnabled ? 1 : 0;
  Shader_SetUniformIntArray(s_CurrentShader->uniformLightingEnabled, 1, &lighting);
}

// The uniform's own component count decides what is sent, and components beyond n become 0: n = 2
// with 5, 6, 7, 8 on an ivec3 uploads 5, 6, 0. n must not be negative, as the zeroing starts
// there. False means no current shader or an index outside its list.
bool Shader_SetUniformInts(int32_t index, int32_t n, int32_t a, int32_t b, int32_t c, int32_t d) {
  ShaderUniform *u = Shader_FindUniform(s_CurrentShader, index);
  if (u == nullptr) return false;
  const int k = n < u->components ? n : u->components;
  int32_t v[4] = {a, b, c, d};
  for (int i = k; i < 4; i++) v[i] = 0;
  Graphics::SetUniformInts(u->location, u->components, 1, v);
  return true;
}

// Follows the same rules as the integer form: n = 1 on a vec4 uploads (a, 0, 0, 0).
bool Shader_SetUniformFloats(int32_t index, int32_t n, float a, float b, float c, float d) {
  ShaderUniform *u = Shader_FindUniform(s_CurrentShader, index);
  if (u == nullptr) return false;
  const int k = n < u->components ? n : u->components;
  float v[4] = {a, b, c, d};
  for (int i = k; i < 4; i++) v[i] = 0.0f;
  Graphics::SetUniformFloats(u->location, u->components, 1, v);
  return true;
}

// count is the number of values, not of elements: 13 values for an ivec3 array give four elements
// and the last value is dropped.
bool Shader_SetUniformIntArray(int32_t index, int32_t count, const int32_t *values) {
  ShaderUniform *u = Shader_FindUniform(s_CurrentShader, index);
  if (u == nullptr || values == nullptr) return false;
  if (u->columns == 1) {
    Graphics::SetUniformInts(u->location, u->components, count / u->components, values);
    return true;
  }
  const int m = u->size > 0 ? count / u->size : 0;
  // Less than one whole matrix uploads nothing, yet reports true because the uniform exists.
  if (m == 0) return true;
  auto *f = static_cast<float *>(
      MemoryManager_Alloc(sizeof(float) * static_cast<size_t>(m * u->size), __FILE__, __LINE__, 0));
  // GL has no call that takes integers for a float matrix, so the values are converted first.
  for (int i = 0; i < m * u->size; i++) f[i] = static_cast<float>(values[i]);
  Graphics::SetUniformMatrices(u->location, u->columns, m, f);
  MemoryManager_Free(f);
  return true;
}

// Works like the integer form but needs no conversion. GL ignores elements past the end of the
// shader's array, so sending eight lights to a smaller array is allowed.
bool Shader_SetUniformFloatArray(int32_t index, int32_t count, const float *values) {
  ShaderUniform *u = Shader_FindUniform(s_CurrentShader, index);
  if (u == nullptr || values == nullptr) return false;
  if (u->columns == 1) {
    Graphics::SetUniformFloats(u->location, u->components, count / u->components, values);
    return true;
  }
  // Also guards the division against a size of 0.
  if (u->size == 0 || count / u->size == 0) return true;
  Graphics::SetUniformMatrices(u->location, u->columns, count / u->size, values);
  return true;
}

// count is in matrices of 16 floats. Uniforms without four components per column are refused,
// since a smaller matrix cannot take this data, and an index of -1 gives false.
bool Shader_SetUniformMatrices(int32_t index, int32_t count, const float *matrices) {
  ShaderUniform *u = Shader_FindUniform(s_CurrentShader, index);
  if (u == nullptr || u->components != 4) return false;
  Graphics::SetUniformMatrices(u->location, 4, count, matrices);
  return true;
}
