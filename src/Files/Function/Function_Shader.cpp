// The shader and texture-stage built-ins of game code.
#include <cmath>
#include <cstdio>

#include "Files/Function/Function.h"

#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Platform/MemoryManager.h"

namespace {

// Reports without unwinding by itself, so every caller returns straight after it. It yields void,
// which lets a built-in write return Err(...) in one statement; the result stays at whatever
// default the built-in stored first.
void Err(const char *text) { ShowRuntimeError(text, false); }

// Accepts the plain real kind alone: integer and pointer kinds fail here, and that is why
// texture_set_stage tests its second argument against its own list of kinds.
bool IsReal(const ScriptValue &v) { return KindOf(v) == KIND_REAL; }

// The shader named by a real argument; reports a bad handle.
Shader *ShaderArg(const ScriptValue &v) {
  const double d = v.real;
  // Casting a NaN or an infinity to an integer is undefined in C++, so such a value becomes -2 and
  // goes through the same lookup as other handles.
  const int32_t id = std::isfinite(d) ? static_cast<int32_t>(d) : -2;
  Shader *s = Shader_Get(id);
  if (s == nullptr) Err("Illegal shader handle");
  return s;
}

// The handle -1 means no shader and is tested before the lookup, so it never reaches the
// illegal-handle report. For this reason the function does its own lookup instead of calling
// ShaderArg.
void F_shader_set(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  result = MakeReal(-1);
  if (argc != 1) return Err("shader_set: Illegal argument count");
  if (!IsReal(args[0])) return Err("Illegal argument type");
  const int32_t id = static_cast<int32_t>(args[0].real);
  if (id == -1) {
    Shader_Request(nullptr);
  } else {
    Shader *s = Shader_Get(id);
    if (s == nullptr) return Err("Illegal shader handle");
    Shader_Request(s);
  }
  // Both branches only record a request; this call acts on it at once, so the change does not wait
  // for the next uniform setter.
  Shader_ApplyPending();
}

void F_shader_reset(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *) {
  result = MakeReal(-1);
  if (argc != 0) return Err("shader_reset: Illegal argument count");
  // The flush has to come before the request: geometry batched so far belongs to the shader that
  // is about to be dropped.
  Graphics::Flush();
  Shader_Request(nullptr);
  Shader_ApplyPending();
}

// Shared body of the two name lookups. The -1 stored first is the answer for a wrong count, a
// wrong kind or a bad handle, and sampler only picks which index table of the shader is searched.
void LookUp(ScriptValue &result, int argc, ScriptValue *args, const char *countError, bool sampler) {
  result = MakeReal(-1);
  if (argc != 2) return Err(countError);
  if (!IsReal(args[0]) || KindOf(args[1]) != KIND_STRING) return Err("Illegal argument type");
  Shader *s = ShaderArg(args[0]);
  if (s == nullptr) return;
  result = MakeReal(sampler ? Shader_GetSamplerIndex(s, args[1].str) : Shader_GetUniformIndex(s, args[1].str));
}

void F_shader_get_uniform(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  LookUp(result, argc, args, "shader_get_uniform: Illegal argument count", false);
}
void F_shader_get_sampler_index(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  LookUp(result, argc, args, "shader_get_sampler_index: Illegal argument count", true);
}

// Shared body of the one to four component setters. The first argument is the uniform index and
// the rest are components, so argc runs from 2 to 5 and the component count is argc - 1.
void SetScalars(ScriptValue &result, int argc, ScriptValue *args, bool ints) {
  result = MakeReal(-1);
  if (argc < 2 || argc > 5)
    return Err(ints ? "shader_set_uniform_i: Illegal argument count"
                    : "shader_set_uniform_f: Illegal argument count");
  for (int i = 0; i < argc; i++)
    if (!IsReal(args[i])) return Err("Illegal argument type");
  // Batched geometry must be drawn with the old uniform values, so it is flushed first. A pending
  // shader is then applied, so that the value goes to the shader game code asked for last.
  Graphics::Flush();
  Shader_ApplyPending();
  // Unused components stay 0. With argc 4 the count passed on is 3 and v holds args[1], args[2],
  // args[3] and 0. For the integer form each value is cut toward zero, so 2.9 is sent as 2.
  double v[4] = {0, 0, 0, 0};
  for (int i = 1; i < argc; i++) v[i - 1] = args[i].real;
  const int32_t u = static_cast<int32_t>(args[0].real);
  if (ints)
    Shader_SetUniformInts(u, argc - 1, static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]),
                          static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3]));
  else
    Shader_SetUniformFloats(u, argc - 1, static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                            static_cast<float>(v[3]));
}

void F_shader_set_uniform_i(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetScalars(result, argc, args, true);
}
void F_shader_set_uniform_f(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetScalars(result, argc, args, false);
}

// The first row of an array argument; null when the value is not an array.
const ArrayRow *FirstRow(const ScriptValue &v) {
  // An array without storage or rows also gives null. A row that is returned may still have length
  // 0, so the caller checks the length itself. Rows after the first are not looked at.
  if (KindOf(v) != KIND_ARRAY || v.arr == nullptr || v.arr->rowCount < 1 || v.arr->rows == nullptr) return nullptr;
  return &v.arr->rows[0];
}

// Chooses both the element type of the temporary buffer and the setter in SetArray; the matrix
// kind shares the float buffer.
enum ArrayKind { ARRAY_INTS, ARRAY_FLOATS, ARRAY_MATRICES };

void SetArray(ScriptValue &result, int argc, ScriptValue *args, ArrayKind kind, const char *countError) {
  result = MakeReal(-1);
  if (argc != 2) return Err(countError);
  if (!IsReal(args[0]) || KindOf(args[1]) != KIND_ARRAY) return Err("Illegal argument type");
  Graphics::Flush();
  Shader_ApplyPending();
  const ArrayRow *row = FirstRow(args[1]);
  int32_t n = row != nullptr ? row->length : 0;
  // A trailing partial matrix is dropped: 35 numbers give 35 - 3 = 32, sent as two matrices, while
  // 15 numbers give 0 and end in the report below.
  if (kind == ARRAY_MATRICES) n -= n % 16;
  // A null row has already made n zero, so past this line row is valid and the allocation size is
  // above zero.
  if (n <= 0) return Err("Illegal array count");
  const int32_t u = static_cast<int32_t>(args[0].real);
  if (kind == ARRAY_INTS) {
    auto *v = static_cast<int32_t *>(MemoryManager_Alloc(sizeof(int32_t) * n, __FILE__, __LINE__, 0));
    for (int i = 0; i < n; i++) v[i] = static_cast<int32_t>(ValueToReal(row->items[i]));
    Shader_SetUniformIntArray(u, n, v);
    // The buffer lives only for the duration of the setter call, so the setter must be done with
    // the pointer when it returns.
    MemoryManager_Free(v);
  } else {
    auto *v = static_cast<float *>(MemoryManager_Alloc(sizeof(float) * n, __FILE__, __LINE__, 0));
    for (int i = 0; i < n; i++) v[i] = static_cast<float>(ValueToReal(row->items[i]));
    if (kind == ARRAY_FLOATS)
      Shader_SetUniformFloatArray(u, n, v);
    else
      Shader_SetUniformMatrices(u, n / 16, v);
    MemoryManager_Free(v);
  }
}

void F_shader_set_uniform_i_array(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetArray(result, argc, args, ARRAY_INTS, "shader_set_uniform_i_array: Illegal argument count");
}
void F_shader_set_uniform_f_array(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetArray(result, argc, args, ARRAY_FLOATS, "shader_set_uniform_f_array: Illegal argument count");
}
void F_shader_set_uniform_matrix_array(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetArray(result, argc, args, ARRAY_MATRICES, "shader_set_uniform_matrix_array: Illegal argument count");
}

void F_shader_set_uniform_matrix(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  result = MakeReal(-1);
  if (argc != 1) return Err("shader_set_uniform_matrix: Illegal argument count");
  if (!IsReal(args[0])) return Err("Illegal argument type");
  Graphics::Flush();
  Shader_ApplyPending();
  // The script passes only the uniform index; the matrix comes from the current world transform,
  // read at the moment of the call. Later changes of that transform are not followed.
  Matrix4x4 world;
  Graphics::GetMatrix(MATRIX_WORLD, &world);
  Shader_SetUniformMatrices(static_cast<int32_t>(args[0].real), 1, world.m);
}

void F_shader_is_compiled(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  result = MakeReal(0);
  if (argc != 1) return Err("shader_is_compiled: Illegal argument count");
  if (!IsReal(args[0])) return Err("Illegal argument type");
  Shader *s = ShaderArg(args[0]);
  // Compiled means that no error text is stored. Every failure, from a wrong count to a bad
  // handle, leaves the 0 set at the top.
  if (s != nullptr) result = MakeReal(s->errorText == nullptr ? 1 : 0);
}

void F_shaders_are_supported(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *) {
  result = MakeReal(1);
  if (argc != 0) Err("shaders_are_supported: Illegal argument count");
}

// A texture argument as a 64-bit number: page id or texture handle. False for
// kinds that are neither a number nor a pointer.
bool TextureArg(const ScriptValue &v, int argIndex, int64_t *out) {
  if (Texture_ArgValue(v, out)) return true;
  char text[160];
  // argIndex counts from 0 but the message counts from 1, so a bad args[0] is called argument 1.
  // When no built-in name is known the text starts with a general word, and snprintf cuts it to
  // the buffer.
  std::snprintf(text, sizeof text, "%s argument %d incorrect type expecting a Number or Pointer",
                g_CallingBuiltinName != nullptr ? g_CallingBuiltinName : "texture", argIndex + 1);
  Err(text);
  return false;
}

void F_texture_set_stage(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  result = MakeReal(-1);
  if (argc != 2) return Err("texture_set_stage: Illegal argument count");
  const int k = KindOf(args[1]);
  if (!IsReal(args[0]) || (k != KIND_REAL && k != KIND_INT64 && k != KIND_INT32 && k != KIND_PTR))
    return Err("Illegal argument type");
  const int32_t stage = static_cast<int32_t>(args[0].real);
  // A stage outside 0 to 8 is ignored without a report, before the texture is resolved or anything
  // is flushed.
  if (stage < 0 || stage > 8) return;
  int64_t value = -1;
  TextureArg(args[1], 1, &value);
  bool blank = false;
  // A null texture has two meanings, and blank tells them apart: when it is set the stage is given
  // a null texture, otherwise the call ends with the stage unchanged.
  GLTexture *t = Texture_ResolveHandle(value, &blank);
  if (t == nullptr && !blank) return; // names no texture of the table: nothing changes
  Graphics::Flush();
  Graphics::SetTexture(stage, t);
}

void TexelSize(ScriptValue &result, ScriptValue *args, int argc, bool width) {
  // The answer stays 1 for a wrong argument count, a wrong kind or an unknown texture. Otherwise
  // it is one texel as a fraction of the side: a width of 256 gives 1/256 = 0.00390625.
  result = MakeReal(1);
  if (argc != 1) return;
  int64_t value = -1;
  if (!TextureArg(args[0], 0, &value)) return;
  GLTexture *t = Texture_ResolveHandle(value, nullptr);
  if (t != nullptr) result = MakeReal(1.0 / (width ? GLTexture::GetWidth(t) : GLTexture::GetHeight(t)));
}

void F_texture_get_texel_width(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  TexelSize(result, args, argc, true);
}
void F_texture_get_texel_height(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  TexelSize(result, args, argc, false);
}

// The family in its fixed order.
const BuiltinRegistration kShaderFamily[] = {
    {"shader_set", F_shader_set, 1},
    {"shader_reset", F_shader_reset, 0},
    {"shader_get_uniform", F_shader_get_uniform, 2},
    {"shader_get_sampler_index", F_shader_get_sampler_index, 2},
    {"shader_set_uniform_i", F_shader_set_uniform_i, -1},
    {"shader_set_uniform_i_array", F_shader_set_uniform_i_array, 2},
    {"shader_set_uniform_f", F_shader_set_uniform_f, -1},
    {"shader_set_uniform_f_array", F_shader_set_uniform_f_array, 2},
    {"shader_set_uniform_matrix", F_shader_set_uniform_matrix, 1},
    {"shader_set_uniform_matrix_array", F_shader_set_uniform_matrix_array, 2},
    {"shader_is_compiled", F_shader_is_compiled, 1},
    {"shaders_are_supported", F_shaders_are_supported, 0},
    {"texture_set_stage", F_texture_set_stage, 2},
    {"texture_get_texel_width", F_texture_get_texel_width, 1},
    {"texture_get_texel_height", F_texture_get_texel_height, 1},
};

} // namespace

// The functions above have internal linkage, so game code reaches them only through this table.
// The number in each row equals the argument count the function expects; the two scalar setters
// carry -1 because they accept a range and check it themselves.
void Function_Shader_Init() { RegisterBuiltins(kShaderFamily); }
