// The GL side of drawing: the back-end table, program choice and attribute
// binding per batch, render and sampler states as GL calls, the viewport,
// the clear and pixel readback.
#include <cstdlib>
#include <cstring>

#include "Platform/Console.h"
#include "Files/Graphics_API/CommonOpenGL/GL_Internal.h"
#include "Files/Graphics_API/JPEG_Main.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"

// Turns batched vertices and numbered engine states into GL calls, and reads pixels back. The
// returned table is the set of entry points for drawing: a batch gets its program from the vertex
// layout and g_AppliedStates, then its attribute arrays are enabled, pointed at the vertices,
// drawn and disabled again. The list of enabled arrays lives in g_VertexBatch and must be empty
// between batches. g_View.flip is shared by viewport, culling and readback, and decides which way
// rows run. Reads through GL flush waiting batches first, and the pixel blocks returned come from
// MemoryManager and pass to the caller.
GraphicsBackend Graphics_GLBackend() {
  return GraphicsBackend{GLBackend_DrawBatch,
                         GLBackend_ApplyRenderState,
                         GLBackend_ApplySamplerState,
                         GLBackend_UseProgram,
                         GLBackend_SetTexture,
                         GLBackend_GetError,
                         GLBackend_SetViewport,
                         GLBackend_Clear,
                         GLBackend_UploadGameShaderMatrices,
                         GLBackend_TextureOpaque};
}
// Filled at static initialisation from function addresses alone, so no GL call is made and no
// context has to exist yet.
GraphicsBackend g_GraphicsBackend = Graphics_GLBackend();

// Takes one error flag off GL and reports it without stopping, so a second pending error stays for
// the next check. Without a ready context glGetError has no meaning, hence the early return.
void GL_CheckError(const char *label, int line, const char *file) {
  if (!Graphics::IsReady()) return;
  GLenum e = glGetError();
  if (e != GL_NO_ERROR) {
    DebugConsole.Output("OpenGL Error Check: %s: 0x%04X\n", label, e);
    DebugConsole.Output("File: (%d) %s\n\n", line, file);
  }
}

// Reading an error also clears it in GL. The 0 given without a context equals GL_NO_ERROR.
uint32_t GLBackend_GetError() { return Graphics::IsReady() ? glGetError() : 0; }

// A framebuffer name above 0 overrules the flag: such a texture can be drawn into, which may leave
// translucent pixels in it.
bool GLBackend_TextureOpaque(const GLTexture *t) {
  return t != nullptr && (t->flags & GLTEXTURE_OPAQUE) != 0 && t->framebuffer <= 0;
}

// ---------------------------------------------------------------- program choice

static int s_LightTable[9][2] = {{1, 0}, {1, 0}, {2, 1}, {4, 2}, {4, 2}, {8, 3}, {8, 3}, {8, 3}, {8, 3}};

// Records each location it enables, so that DisableVertexAttributes can undo exactly those. A
// negative location means the program has no such attribute. Once 16 are recorded a further one is
// not enabled at all, so no array is left on without a record.
static void EnableAttribute(int32_t location) {
  VertexBatch &b = g_VertexBatch;
  if (location < 0 || b.enabledCount >= 16) return;
  glEnableVertexAttribArray(static_cast<GLuint>(location));
  b.enabledAttributes[b.enabledCount++] = location;
}

// Packs the enabled lights into two dense arrays, type 0 as directional and the rest as point
// lights, and uploads n slots of each. n must equal the array size the program was compiled with,
// and the program must already be in use. With n = 2 and lights 0 and 5 directional and 3 a point
// light, dirVec takes lights 0 and 5, ptVec[0] takes light 3 and ptVec[1] becomes filler.
static void UploadLights(ShaderProgram *p, int n) {
  float dirVec[8][4], dirCol[8][4], ptVec[8][4], ptCol[8][4];
  int d = 0, q = 0;
  for (int i = 0; i < 8; i++) {
    if (!(g_Lights.enabledMask & (1u << i))) continue;
    float(*vec)[4] = g_Lights.type[i] == 0 ? dirVec : ptVec;
    float(*col)[4] = g_Lights.type[i] == 0 ? dirCol : ptCol;
    int &slot = g_Lights.type[i] == 0 ? d : q;
    // Lights are taken in index order, and those of one kind beyond the program's n slots are
    // dropped.
    if (slot >= n) continue;
    vec[slot][0] = g_Lights.vector[i][0];
    vec[slot][1] = g_Lights.vector[i][1];
    vec[slot][2] = g_Lights.vector[i][2];
    // The built-in shader reads w for point lights alone, as the distance at which they stop; for
    // directional ones it is carried along unused.
    vec[slot][3] = g_Lights.range[i];
    for (int k = 0; k < 3; k++) col[slot][k] = g_Lights.colour[i][k];
    col[slot][3] = 1.0f;
    slot++;
  }
  // The shader sums all n slots without a count, so a spare slot needs colour 0 to add nothing.
  // Unfilled, it would upload whatever the stack held.
  for (; d < n; d++) {
    dirVec[d][0] = 0, dirVec[d][1] = 1, dirVec[d][2] = 0, dirVec[d][3] = 1;
    dirCol[d][0] = dirCol[d][1] = dirCol[d][2] = dirCol[d][3] = 0;
  }
  for (; q < n; q++) {
    ptVec[q][0] = 0, ptVec[q][1] = 1, ptVec[q][2] = 0, ptVec[q][3] = 1;
    ptCol[q][0] = ptCol[q][1] = ptCol[q][2] = ptCol[q][3] = 0;
  }
  if (p->uniforms[U_AmbientCol] != -1) glUniform4fv(p->uniforms[U_AmbientCol], 1, g_Lights.ambient);
  if (p->uniforms[U_DirLightsDir] != -1) glUniform4fv(p->uniforms[U_DirLightsDir], n, &dirVec[0][0]);
  if (p->uniforms[U_DirLightsColour] != -1) glUniform4fv(p->uniforms[U_DirLightsColour], n, &dirCol[0][0]);
  if (p->uniforms[U_PointLightsPosRange] != -1) glUniform4fv(p->uniforms[U_PointLightsPosRange], n, &ptVec[0][0]);
  if (p->uniforms[U_PointLightsColour] != -1) glUniform4fv(p->uniforms[U_PointLightsColour], n, &ptCol[0][0]);
}

// Reduces a layout to bits: 1 position, 2 colour, 4 texture coordinate, 8 normal. Built-in layouts
// are told apart by their size in bytes: 16 gives 3, 24 gives 7 and the rest give 15. A custom
// format that repeats a usage sets its bit once, so two texture coordinate sets look like one.
static int LayoutFlags(int32_t layout, const VertexFormatDesc *custom) {
  if (custom == nullptr) return layout == 16 ? 3 : (layout == 24 ? 7 : 15);
  int flags = 0;
  for (int i = 0; i < custom->elementCount; i++) {
    // Usages and bits do not run in the same order: usage 3, the normal, becomes bit 8, and usage
    // 4, the texture coordinate, becomes bit 4.
    switch (custom->elements[i].usage) {
    case 1: flags |= 1; break;
    case 2: flags |= 2; break;
    case 3: flags |= 8; break;
    case 4: flags |= 4; break;
    default: break;
    }
  }
  return flags;
}

// Both numbers must match: the second texture coordinate set of a format is usage 4 with index 1.
// Null means the format has no such element.
static const VertexElementDesc *FindElement(const VertexFormatDesc *f, int usage, int usageIndex) {
  for (int i = 0; i < f->elementCount; i++)
    if (f->elements[i].usage == usage && f->elements[i].usageIndex == usageIndex) return &f->elements[i];
  return nullptr;
}

namespace Graphics {
ShaderProgram *SelectShaderForFormatInternal(int32_t layout, const VertexFormatDesc *custom);
}

// Chooses the program for one batch and enables the arrays it can be fed. A program already set as
// current is used as it stands; otherwise a built-in one is picked, bound and given its uniforms
// here. Null means nothing can be drawn, and then no array has been enabled. After a non-null
// result the caller must call DisableVertexAttributes once it has drawn.
ShaderProgram *Graphics::SelectShaderForFormatInternal(int32_t layout, const VertexFormatDesc *custom) {
  VertexBatch &b = g_VertexBatch;
  // This drops the record without touching GL, so the arrays of the previous batch must have been
  // disabled before.
  b.enabledCount = 0;
  const int flags = LayoutFlags(layout, custom);
  ShaderProgram *p = nullptr;
  const int32_t current = Graphics::GetCurrentShader();
  int lightN = 1;
  bool lit = false;
  if (current >= 0 && ShaderProgram_Get(current) != nullptr) {
    p = ShaderProgram_Get(current);
  } else {
    // Bit 0 is fog and bit 1 the alpha test, the same bits from which BuiltinShader_Text makes its
    // defines.
    const int variant = (g_AppliedStates.fog ? 1 : 0) + (g_AppliedStates.alphaTest ? 2 : 0);
    // Stays -1 for a mix of elements that no family covers, such as position and texture
    // coordinate without colour (5), and the batch is then not drawn.
    int32_t id = -1;
    if (flags == 3)
      id = BuiltinShader_Get(FAMILY_COLOUR, variant);
    else if (flags == 7)
      id = BuiltinShader_Get(FAMILY_TEXTURE, variant);
    else if (flags == 15 && g_AppliedStates.lighting) {
      // The clamp keeps the index inside the nine rows of s_LightTable, which round the count up
      // to a compiled size of 1, 2, 4 or 8. With 3 lights the row is {4, 2}: four slots are
      // uploaded, and with fog and alpha test on the variant is 3 + 4 * 2 = 11.
      int n = g_Lights.lightCount < 0 ? 0 : (g_Lights.lightCount > 8 ? 8 : g_Lights.lightCount);
      lightN = s_LightTable[n][0];
      id = BuiltinShader_Get(FAMILY_LIT, variant + 4 * s_LightTable[n][1]);
      lit = true;
    } else if (flags == 15)
      id = BuiltinShader_Get(FAMILY_UNLIT_NORMAL, variant);
    p = ShaderProgram_Get(id);
    if (p == nullptr || p->program <= 0) return nullptr;
    glUseProgram(static_cast<GLuint>(p->program));
    // Five matrices go up in one call, so the array from GetMatrices must follow the order of the
    // MATRIX_ constants in the vertex shader.
    if (p->uniforms[U_Matrices] != -1)
      glUniformMatrix4fv(p->uniforms[U_Matrices], 5, GL_FALSE, &Graphics::GetMatrices()[0].m[0]);
    if (g_AppliedStates.fog) {
      if (p->uniforms[U_VS_FogEnabled] != -1) glUniform1i(p->uniforms[U_VS_FogEnabled], 1);
      if (p->uniforms[U_PS_FogEnabled] != -1) glUniform1i(p->uniforms[U_PS_FogEnabled], 1);
      if (p->uniforms[U_FogStart] != -1) glUniform1f(p->uniforms[U_FogStart], g_AppliedStates.fogStart);
      // The shader multiplies by the reciprocal. Fog from 100 to 300 gives 1 / 200 = 0.005, so a
      // vertex at view depth 200 is half fogged. An empty or reversed range uses 1.0, which avoids
      // dividing by zero and reaches full fog one unit past the start.
      const float range = g_AppliedStates.fogEnd - g_AppliedStates.fogStart;
      if (p->uniforms[U_RcpFogRange] != -1)
        glUniform1f(p->uniforms[U_RcpFogRange], range > 0.0f ? 1.0f / range : 1.0f);
      if (p->uniforms[U_FogColour] != -1) glUniform4fv(p->uniforms[U_FogColour], 1, g_AppliedStates.fogColour);
    }
    if (g_AppliedStates.alphaTest) {
      if (p->uniforms[U_AlphaTestEnabled] != -1) glUniform1i(p->uniforms[U_AlphaTestEnabled], 1);
      // The reference is held as 0 to 255 while the shader compares alpha in 0 to 1: 128 becomes
      // about 0.502, and fragments at or below that are discarded.
      if (p->uniforms[U_AlphaRefValue] != -1)
        glUniform1f(p->uniforms[U_AlphaRefValue], static_cast<float>(g_AppliedStates.alphaRef) * (1.0f / 255.0f));
    }
    if (lit) UploadLights(p, lightN);
  }
  // Named attributes are matched one by one if the program has them and the format is custom;
  // otherwise the four fixed names are used. GLBackend_DrawBatch splits the cases in the same way
  // when it sets pointers. If the two differed, an array could be enabled with no pointer behind
  // it.
  if (custom != nullptr && p->attributeCount > 0) {
    for (int i = 0; i < p->attributeCount; i++)
      if (p->attributeLocations[i] >= 0 &&
          FindElement(custom, p->attributeUsages[i], p->attributeUsageIndices[i]) != nullptr)
        EnableAttribute(p->attributeLocations[i]);
  } else {
    if (flags & 1) EnableAttribute(p->attrPosition);
    if (flags & 8) EnableAttribute(p->attrNormal);
    if (flags & 2) EnableAttribute(p->attrColour);
    if (flags & 4) EnableAttribute(p->attrTextureCoord);
  }
  return p;
}

// Resolves a custom layout first, so an id without a description gives null before any GL state is
// touched. On success the arrays stay enabled for the caller to release.
ShaderProgram *Graphics::SelectShaderForFormat(int32_t layout) {
  const VertexFormatDesc *custom = nullptr;
  if (VertexFormat_IsCustom(layout)) {
    custom = VertexFormat_LookupDesc(layout);
    if (custom == nullptr) return nullptr;
  }
  return SelectShaderForFormatInternal(layout, custom);
}

// An array left enabled would make the next draw read through an old pointer, even if its program
// has no use for it.
void Graphics::DisableVertexAttributes() {
  VertexBatch &b = g_VertexBatch;
  for (int i = 0; i < b.enabledCount; i++) glDisableVertexAttribArray(static_cast<GLuint>(b.enabledAttributes[i]));
  b.enabledCount = 0;
}

// A kind not named here is drawn as separate triangles.
static GLenum ModeOf(int32_t kind) {
  switch (kind) {
  case pr_pointlist: return GL_POINTS;
  case pr_linelist: return GL_LINES;
  case pr_linestrip: return GL_LINE_STRIP;
  case pr_trianglestrip: return GL_TRIANGLE_STRIP;
  case pr_trianglefan: return GL_TRIANGLE_FAN;
  default: return GL_TRIANGLES;
  }
}

// Draws one batch from client memory, or from the bound GL buffer when vertices is null, as the
// pointers then act as byte offsets into it. The texture argument is ignored, so the texture must
// be bound beforehand.
void GLBackend_DrawBatch(int32_t kind, int32_t count, const void *vertices, int32_t layout, GLTexture *) {
  if (count <= 0) return;
  const VertexFormatDesc *custom = nullptr;
  if (VertexFormat_IsCustom(layout)) {
    custom = VertexFormat_LookupDesc(layout);
    if (custom == nullptr) return; // a format that no longer resolves draws nothing
  }
  ShaderProgram *p = Graphics::SelectShaderForFormatInternal(layout, custom);
  if (p == nullptr) return;
  const auto *base = static_cast<const uint8_t *>(vertices);
  if (custom == nullptr) {
    // For built-in layouts the layout number is itself the vertex size in bytes.
    const GLsizei stride = layout;
    // The 24-byte vertex starts with the texture coordinate at 0, then colour at 8 and position at
    // 12. The 16-byte one has position at 0 and colour at 12; the 36-byte one has position at 0,
    // normal at 12, colour at 24 and texture coordinate at 28.
    const int posOff = layout == 24 ? 12 : 0;
    const int colOff = layout == 16 ? 12 : (layout == 24 ? 8 : 24);
    if (p->attrPosition != -1) glVertexAttribPointer(p->attrPosition, 3, GL_FLOAT, GL_FALSE, stride, base + posOff);
    if (p->attrColour != -1)
      glVertexAttribPointer(p->attrColour, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, base + colOff);
    if (layout == 36 && p->attrNormal != -1)
      glVertexAttribPointer(p->attrNormal, 3, GL_FLOAT, GL_FALSE, stride, base + 12);
    if (layout != 16 && p->attrTextureCoord != -1)
      glVertexAttribPointer(p->attrTextureCoord, 2, GL_FLOAT, GL_FALSE, stride, base + (layout == 24 ? 0 : 28));
  } else if (p->attributeCount == 0) {
    // Without named attributes the elements go by usage alone, so when a usage appears twice the
    // later element's pointer replaces the earlier one.
    for (int i = 0; i < custom->elementCount; i++) {
      const VertexElementDesc &e = custom->elements[i];
      int32_t loc = e.usage == 1   ? p->attrPosition
                    : e.usage == 2 ? p->attrColour
                    : e.usage == 3 ? p->attrNormal
                    : e.usage == 4 ? p->attrTextureCoord
                                   : -1;
      if (loc != -1)
        glVertexAttribPointer(loc, e.components, e.glType, e.normalised ? GL_TRUE : GL_FALSE, custom->stride,
                              base + e.offset);
    }
  } else {
    // Mirrors the walk that enabled the arrays, so each of them gets its pointer. An attribute the
    // format lacks keeps its array off, and GL feeds it one constant value for all vertices.
    for (int i = 0; i < p->attributeCount; i++) {
      if (p->attributeLocations[i] < 0) continue;
      const VertexElementDesc *e = FindElement(custom, p->attributeUsages[i], p->attributeUsageIndices[i]);
      if (e != nullptr)
        glVertexAttribPointer(p->attributeLocations[i], e->components, e->glType, e->normalised ? GL_TRUE : GL_FALSE,
                              custom->stride, base + e->offset);
    }
  }
  glDrawArrays(ModeOf(kind), 0, count);
  Graphics::DisableVertexAttributes();
}

void Graphics::DrawVertexBufferObject(int32_t kind, int32_t count, int32_t layout, GLTexture *texture,
                                      uint32_t glBuffer) {
  if (glBuffer == 0 || count <= 0 || !IsReady()) return;
  // Waiting vertices must be drawn before this draw to keep the order, and before a buffer is
  // bound, since their client addresses would then be read as offsets.
  Flush();
  // A negative stage means the current shader has no base texture sampler, so there is nothing to
  // bind.
  if (g_BaseTextureStage >= 0) SetTexture(g_BaseTextureStage, texture);
  glBindBuffer(GL_ARRAY_BUFFER, glBuffer);
  DrawBatch(kind, count, nullptr, layout, texture);
  // Unbinding makes attribute pointers mean client memory again, as ordinary batches need.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// ---------------------------------------------------------------- states

static void EnableIf(GLenum cap, bool on) {
  if (on)
    glEnable(cap);
  else
    glDisable(cap);
}

// GL sets both blend factors, all three stencil operations, and the stencil function with its
// reference and mask in single calls. Those states therefore ignore value and read
// g_AppliedStates, which must be updated before the call. Unknown state numbers are ignored.
void GLBackend_ApplyRenderState(int32_t n, int32_t value) {
  if (!Graphics::IsReady()) return;
  const AppliedStateCopies &a = g_AppliedStates;
  switch (n) {
  case 1: EnableIf(GL_DEPTH_TEST, value != 0); break;
  case 4: glDepthMask(value != 0 ? GL_TRUE : GL_FALSE); break;
  case 6:
  case 7: glBlendFunc(RenderState_BlendFactor(a.blendSrc), RenderState_BlendFactor(a.blendDest)); break;
  case 8: {
    // Flipping y mirrors the picture and reverses the winding of triangles, so the front face
    // depends on g_View.flip as well as on the state. A result of 0 means no culling.
    GLenum face = RenderState_FrontFace(value, g_View.flip);
    if (face == 0) {
      glDisable(GL_CULL_FACE);
    } else {
      glEnable(GL_CULL_FACE);
      glFrontFace(face);
    }
    break;
  }
  case 9: glDepthFunc(RenderState_CompareFunc(value)); break;
  case 12: EnableIf(GL_BLEND, value != 0); break;
  // Bits 0 to 3 are red, green, blue and alpha: 7 writes the colour and leaves alpha untouched.
  case 24: glColorMask(value & 1, (value >> 1) & 1, (value >> 2) & 1, (value >> 3) & 1); break;
  case 25: EnableIf(GL_STENCIL_TEST, value != 0); break;
  case 26:
  case 27:
  case 28:
    glStencilOp(RenderState_StencilOp(a.stencilOps[0]), RenderState_StencilOp(a.stencilOps[1]),
                RenderState_StencilOp(a.stencilOps[2]));
    break;
  case 29:
  case 30:
  case 31:
    glStencilFunc(RenderState_CompareFunc(a.stencilFunc), a.stencilRef, static_cast<GLuint>(a.stencilReadMask));
    break;
  case 32: glStencilMask(static_cast<GLuint>(value)); break;
  default: break;
  }
}

// Which state changed, and to what, is ignored: just the stage is passed on, and no texture
// parameter is set here.
void GLBackend_ApplySamplerState(int32_t stage, int32_t, int32_t) {
  if (!Graphics::IsReady()) return;
  Graphics::SelectTextureStage(stage);
}

// ---------------------------------------------------------------- viewport and clear

static int32_t s_Viewport[4] = {0, 0, 0, 0};

// Prefers the height of the open GL window and falls back to the stored client size while there is
// none or it reports 0.
int Graphics_WindowHeight() {
  GLWindowInfo info = GLWindow_Info();
  if (info.open && info.height > 0) return static_cast<int>(info.height);
  return WindowClientSize.height;
}

void Graphics::GetCurrentViewport(int32_t out[4]) { std::memcpy(out, s_Viewport, sizeof s_Viewport); }

// Keeps the rectangle as it was passed, before any flip, so it can be handed back here unchanged,
// as CopyTextureRect does.
void Graphics::SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
  s_Viewport[0] = x;
  s_Viewport[1] = y;
  s_Viewport[2] = w;
  s_Viewport[3] = h;
  if (g_GraphicsBackend.setViewport != nullptr) g_GraphicsBackend.setViewport(x, y, w, h);
}

void GLBackend_SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!Graphics::IsReady()) return;
  // GL counts rows from the bottom of the window. In a window 720 high, a viewport at y = 20 with
  // height 200 starts at GL row 720 - 20 - 200 = 500.
  const int32_t glY = g_View.flip == 1 ? Graphics_WindowHeight() - y - h : y;
  // The viewport alone does not limit glClear; the scissor confines clears to the same rectangle.
  glEnable(GL_SCISSOR_TEST);
  glViewport(x, glY, w, h);
  glScissor(x, glY, w, h);
}

// Flag 1 clears colour, flag 2 clears depth and stencil together. Red is the lowest byte of the
// colour, so 0xFF0000FF is opaque red. GL applies the scissor and the write masks to a clear, so a
// buffer whose writes are off keeps its contents.
void GLBackend_Clear(Colour colour, int32_t stencil, int32_t flags) {
  GLbitfield mask = 0;
  if (flags & 1) {
    glClearColor(static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                 static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                 static_cast<float>((colour >> 24) & 0xFF) / 255.0f);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (flags & 2) {
    glClearDepth(1.0);
    glClearStencil(stencil);
    mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
  }
  glClear(mask);
}

// ---------------------------------------------------------------- readback

RoomDrawQueryHooks g_RoomDrawQueryHooks = {};

// Reads part of the current target, top row first. x and y are in room units and get scaled to the
// window, while *pw and *ph are in pixels and are not. On success they receive the clipped size;
// on failure they stay as they were and null is returned.
uint32_t *Graphics::GrabScreenRect(int maxW, int maxH, int x, int y, int *pw, int *ph) {
  if (!IsReady() || pw == nullptr || ph == nullptr) return nullptr;
  int w = *pw, h = *ph;
  const int winW = WindowClientSize.width > 0 ? WindowClientSize.width : maxW;
  const int winH = Graphics_WindowHeight();
  // With no room size, or one that is not positive, the scale falls back to 1.
  int roomW = winW, roomH = winH;
  if (g_RoomDrawQueryHooks.roomSize != nullptr && !g_RoomDrawQueryHooks.roomSize(&roomW, &roomH))
    roomW = winW, roomH = winH;
  if (roomW <= 0 || roomH <= 0) roomW = winW, roomH = winH;
  // Adding 0.5 rounds positive values to the nearest pixel: in a room 640 wide shown 1280 wide, x
  // = 100 becomes 200.
  int sx = static_cast<int>(0.5f + static_cast<float>(x) * (static_cast<float>(winW) / static_cast<float>(roomW)));
  int sy = static_cast<int>(0.5f + static_cast<float>(y) * (static_cast<float>(winH) / static_cast<float>(roomH)));
  // The block always holds w x h pixels in rows of w; what lies outside is clipped.
  if (sx < 0) {
    // sx is negative, so this cuts off the hidden part: sx = -10 with w = 50 leaves 40 pixels from
    // column 0.
    w += sx;
    sx = 0;
  }
  if (sy < 0) {
    h += sy;
    sy = 0;
  }
  if (sx + w > maxW) w = maxW - sx;
  if (sy + h > maxH) h = maxH - sy;
  if (w <= 0 || h <= 0) return nullptr;
  Flush();
  const size_t row = static_cast<size_t>(w) * 4;
  auto *out = static_cast<uint8_t *>(MemoryManager_Alloc(row * h, __FILE__, __LINE__, 0));
  // Rows of RGBA pixels are multiples of 4 bytes, so this alignment adds no padding and rows lie
  // exactly row bytes apart.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  if (g_View.flip == -1) {
    // A surface (the application surface in a Draw event) is drawn with its
    // top row first in GL's rows: read as it lies.
    glReadPixels(sx, sy, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
  } else {
    // The window's rows run bottom-up in GL.
    auto *temp = static_cast<uint8_t *>(MemoryManager_Alloc(row * h, __FILE__, __LINE__, 0));
    glReadPixels(sx, winH - sy - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, temp);
    for (int r = 0; r < h; r++) std::memcpy(out + row * r, temp + row * (h - 1 - r), row);
    MemoryManager_Free(temp);
  }
  *pw = w;
  *ph = h;
  return reinterpret_cast<uint32_t *>(out);
}

// Copies a rectangle that must lie wholly inside the texture; unlike GrabScreenRect it does not
// clip, it returns null.
uint32_t *Graphics::GetTexturePixels(GLTexture *t, int x, int y, int w, int h) {
  if (t == nullptr || w <= 0 || h <= 0 || x < 0 || y < 0) return nullptr;
  const int tw = GLTexture::GetWidth(t), th = GLTexture::GetHeight(t);
  if (x + w > tw || y + h > th) return nullptr;
  // With neither a framebuffer nor a GL name there is nothing to read in GL, so the pixels come
  // from the texture's own source, and no ready context is needed.
  if (t->framebuffer == -1 && t->glName == -1) {
    bool mustFree = false;
    uint32_t *src = GLTexture::GetPixelSource(t, &mustFree);
    if (src == nullptr) return nullptr;
    auto *out = static_cast<uint32_t *>(MemoryManager_Alloc(static_cast<size_t>(w) * h * 4, __FILE__, __LINE__, 0));
    for (int r = 0; r < h; r++)
      std::memcpy(out + static_cast<size_t>(r) * w, src + static_cast<size_t>(y + r) * tw + x,
                  static_cast<size_t>(w) * 4);
    // The source may belong to the decoder, so it is released after the rows have been copied out.
    if (mustFree) PNG_FreeDecoded();
    return out;
  }
  if (!IsReady() || t->glName <= 0) return nullptr;
  Flush();
  // Old errors are drained so that the checks below see just the errors of this read.
  while (glGetError() != GL_NO_ERROR) {
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glFlush();
  // A temporary framebuffer around the texture lets glReadPixels fetch just the wanted rectangle.
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, static_cast<GLuint>(t->glName), 0);
  GLenum e = glGetError();
  if (e != GL_NO_ERROR) {
    DebugConsole.Output("OpenGL Error: glFramebufferTexture2DOES(2): 0x%04X\n", e);
    glDeleteFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(GetCurrentFramebuffer()));
    return nullptr;
  }
  auto *out = static_cast<uint32_t *>(MemoryManager_Alloc(static_cast<size_t>(w) * h * 4, __FILE__, __LINE__, 0));
  glFlush();
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
  e = glGetError();
  // Deleting the bound framebuffer drops the binding to 0, so the current target has to be bound
  // again or later drawing would go to the window. The error was fetched before this, so it
  // belongs to the read.
  glDeleteFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(GetCurrentFramebuffer()));
  if (e != GL_NO_ERROR) {
    DebugConsole.Output("OpenGL Error: glReadPixels(2): 0x%04X\n", e);
    MemoryManager_Free(out);
    return nullptr;
  }
  GL_CHECK("glBindFramebufferOES(1)");
  return out;
}

// Reads from the texture's own framebuffer with rows as they lie in GL. The caller must keep the
// rectangle inside it, as GL leaves pixels outside undefined.
uint32_t *GLTexture::ReadPixels(GLTexture *t, int x, int y, int w, int h) {
  if (t == nullptr || !Graphics::IsReady() || w <= 0 || h <= 0 || t->framebuffer <= 0) return nullptr;
  Graphics::Flush();
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glFlush();
  while (glGetError() != GL_NO_ERROR) {
  }
  auto *out = static_cast<uint32_t *>(MemoryManager_Alloc(static_cast<size_t>(w) * h * 4, __FILE__, __LINE__, 0));
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(t->framebuffer));
  GLenum e = glGetError();
  if (e != GL_NO_ERROR) {
    DebugConsole.Output("OpenGL Error: glBindFramebufferOES(1): 0x%04X\n", e);
    MemoryManager_Free(out);
    return nullptr;
  }
  glFlush();
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
  // Rebinding before the error test restores the drawing target whether or not the read worked.
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(Graphics::GetCurrentFramebuffer()));
  e = glGetError();
  if (e != GL_NO_ERROR) {
    DebugConsole.Output("OpenGL Error: glReadPixels: 0x%04X\n", e);
    MemoryManager_Free(out);
    return nullptr;
  }
  return out;
}

void Graphics::CopyMemoryToSurface(const void *, GLTexture *, int, int, int, int) {}

// Copies by drawing src as a textured quad into dst's framebuffer, then puts back the matrices,
// view and target that drawing was using.
void Graphics::CopyTextureRect(GLTexture *dst, int dx, int dy, GLTexture *src, int sx, int sy, int w, int h) {
  if (!IsReady() || dst == nullptr || src == nullptr || dst->framebuffer <= 0) return;
  Flush();
  Matrix4x4 view, proj, world;
  GetMatrix(MATRIX_VIEW, &view);
  GetMatrix(MATRIX_PROJECTION, &proj);
  GetMatrix(MATRIX_WORLD, &world);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(dst->framebuffer));
  const int dw = GLTexture::GetWidth(dst), dh = GLTexture::GetHeight(dst);
  const int oldFlip = g_View.flip;
  const bool cullOverride = Surface_GetCullOverride();
  const float area[4] = {g_View.area[0], g_View.area[1], g_View.area[2], g_View.area[3]};
  const float angle = g_View.angle;
  // -1 makes the projection put the top row first, as surfaces keep it. The old value returns
  // right after, since SetViewport below needs it to place y.
  g_View.flip = -1;
  D3D_SetProjectionOrtho(0, 0, static_cast<float>(dw), static_cast<float>(dh), 0);
  // Set through GL directly, so s_Viewport still holds the rectangle to restore.
  glViewport(0, 0, dw, dh);
  glScissor(0, 0, dw, dh);
  g_View.flip = oldFlip;
  const float sw = static_cast<float>(GLTexture::GetWidth(src)), sh = static_cast<float>(GLTexture::GetHeight(src));
  // Source pixels become 0 to 1 coordinates: with a source 256 wide, sx = 64 and w = 128 give 0.25
  // to 0.75.
  DrawTexturedRect(src, static_cast<float>(dx), static_cast<float>(dy), static_cast<float>(dx + w),
                   static_cast<float>(dy + h), sx / sw, sy / sh, (sx + w) / sw, (sy + h) / sh, 0xFFFFFFFFu);
  // The quad may still be waiting in the batch and must be drawn while dst is bound and its
  // projection is set.
  Flush();
  SetMatrix(MATRIX_VIEW, &view);
  SetMatrix(MATRIX_PROJECTION, &proj);
  SetMatrix(MATRIX_WORLD, &world);
  g_View.area[0] = area[0], g_View.area[1] = area[1], g_View.area[2] = area[2], g_View.area[3] = area[3];
  g_View.angle = angle;
  Surface_SetCullOverride(cullOverride);
  SetViewport(s_Viewport[0], s_Viewport[1], s_Viewport[2], s_Viewport[3]);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(GetCurrentFramebuffer()));
}
