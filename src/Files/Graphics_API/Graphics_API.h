// The renderer's interface: the vertex batch, the render-state block, the
// matrix store and view, the d3d settings and lights, the active program,
// GL textures and the framebuffer stack. Only the files of CommonOpenGL/
// include GL headers; everything here is plain data and calls, and the GL
// work is reached through GraphicsBackend so that the logic runs without a
// context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Files/Base/Maths.h"

using Colour = uint32_t; // 0xAABBGGRR: in memory R, G, B, A

// Primitive kinds (the script constants).
constexpr int32_t pr_pointlist = 1;
constexpr int32_t pr_linelist = 2;
constexpr int32_t pr_linestrip = 3;
constexpr int32_t pr_trianglelist = 4;
constexpr int32_t pr_trianglestrip = 5;
constexpr int32_t pr_trianglefan = 6;

// Built-in vertex layouts; the layout argument is the size in bytes.
struct VertexPosColour {
  float x, y, z;
  uint32_t colour;
};
struct VertexTexColourPos {
  float u, v;
  uint32_t colour;
  float x, y, z;
};
struct VertexPosNormalColourTex {
  float x, y, z;
  float nx, ny, nz;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(VertexPosColour) == 16, "layout 16");
static_assert(sizeof(VertexTexColourPos) == 24, "layout 24");
static_assert(sizeof(VertexPosNormalColourTex) == 36, "layout 36");

constexpr int32_t VERTEX_LAYOUT_POS_COLOUR = 16;
constexpr int32_t VERTEX_LAYOUT_TEX_COLOUR_POS = 24;
constexpr int32_t VERTEX_LAYOUT_POS_NORMAL_COLOUR_TEX = 36;

// Custom vertex formats are kept by Graphics_VertexFormat; the batcher finds
// them with VertexFormat_LookupDesc (null: unresolved).
struct VertexElementDesc {
  int32_t offset;
  int32_t type;  // 1..4 floats, 5 colour, 6 four bytes
  int32_t usage; // 1 position, 2 colour, 3 normal, 4 texture coordinate
  // GL attribute descriptor (VertexFormat_BuildGLAttributes)
  uint32_t glType;
  int32_t components;
  bool normalised;
  int32_t usageIndex;
};
struct VertexFormatDesc {
  int32_t stride;
  int32_t elementCount;
  VertexElementDesc *elements;
};
const VertexFormatDesc *VertexFormat_LookupDesc(int32_t handle);
inline bool VertexFormat_IsCustom(int32_t layout) { return ((layout >> 24) & 1) != 0; }
int32_t VertexFormat_GetStride(int32_t layout);
void VertexFormat_BuildGLAttributes(VertexFormatDesc *format);
void VertexFormat_FreeGLAttributes(VertexFormatDesc *format);

struct ShaderProgram;

// ---------------------------------------------------------------- textures
// Set on a texture uploaded from file data whose every texel has alpha 255.
constexpr uint32_t GLTEXTURE_OPAQUE = 8;

struct GLTexture {
  int32_t format;      // 6 RGBA8888, 11 RGBA4444
  uint32_t packedSize; // bits 0-12 width-1, 13-25 height-1, 26-31 levels-1
  uint32_t flags;
  int32_t glName; // -1 not uploaded
  int32_t framebuffer;
  int32_t depthBuffer;
  int32_t stencilBuffer;
  void *pixelBlock;
  uint32_t *pixels;
  const void *fileData; // borrowed
  int32_t fileDataSize;
  GLTexture *next;

  static int GetWidth(const GLTexture *t) { return static_cast<int>(t->packedSize & 0x1FFF) + 1; }
  static int GetHeight(const GLTexture *t) { return static_cast<int>((t->packedSize >> 13) & 0x1FFF) + 1; }
  static void SetWidth(GLTexture *t, int w);
  static void SetHeight(GLTexture *t, int h);
  static void SetLevels(GLTexture *t, int levels);
  static void SetFormat(GLTexture *t, int f) { t->format = f; }
  static int GetFormat(const GLTexture *t) { return t->format; }
  static void Destroy(GLTexture *t);
  static void ReleaseGLObjects(GLTexture *t);
  static bool SetPixels(GLTexture *t, int srcWidth, int srcHeight, const uint32_t *src);
  static bool UploadRect(GLTexture *t, int x, int y, int w, int h);
  static uint32_t *GetPixelSource(GLTexture *t, bool *mustFree);
  static void Upload(GLTexture *t, bool bindBlankFirst);
  static void ReadFileInfo(GLTexture *t);
  static void CreateFramebuffer(GLTexture *t, int w, int h);
  static void MarkNonPowerOfTwo(GLTexture *t);
  static uint32_t *ReadPixels(GLTexture *t, int x, int y, int w, int h);
  // The CPU pixel copy (null without one) and its row stride in bytes.
  static uint8_t *GetPixels(GLTexture *t, int *stride);
  // Bytes of one texel of a texture format.
  static int GetBytesPerPixel(int format);
};

struct TextureInfo {
  int32_t width, height, bitsPerPixel, zero, six, minusOne, format;
};

extern GLTexture *TextureList;
extern GLTexture *BlankTexture;
extern GLTexture *StageTextures[8];
extern int32_t ActiveStage;
extern int32_t TextureSwapCount;

GLTexture *CreateTexture(int width, int height, int levels, int flags, int format);
int Texture_NextPowerOfTwo(int n);
void Texture_FlushAll();
void SetupBlankTexture();
void FreeTextureResources();
// Sizes of the packed fields: textures above this are capped.
constexpr int GLTEXTURE_MAX_SIDE = 8192;

struct FramebufferRecord {
  int32_t framebuffer; // 0 = the window
  int32_t attachments[4];
};
constexpr int FRAMEBUFFER_STACK_SIZE = 100;

// ---------------------------------------------------------------- capabilities
struct GLCapabilities {
  bool supportsVBO, supportsNPOT, supportsDepth24, supportsPackedDepthStencil, supportsStencil8;
};
extern GLCapabilities GLCaps;

// ---------------------------------------------------------------- batcher
constexpr int32_t BATCH_CAPACITY = 16384;
constexpr int32_t BATCH_MAX_STRIDE = 36;
constexpr size_t BATCH_BYTES = static_cast<size_t>(BATCH_CAPACITY) * BATCH_MAX_STRIDE;

struct VertexBatch {
  int32_t kind;
  GLTexture *texture;
  int32_t layout;
  int32_t stride;
  int32_t used;
  int32_t stripMark;
  uint8_t *vertices;
  int32_t batchCount;
  int32_t enabledAttributes[16];
  int32_t enabledCount;
};
extern VertexBatch g_VertexBatch;

// The GL work behind the logic. The back end (CommonOpenGL) fills it with
// the real calls; tests may put recording functions in its place.
struct GraphicsBackend {
  void (*drawBatch)(int32_t kind, int32_t count, const void *vertices, int32_t layout, GLTexture *texture);
  void (*applyRenderState)(int32_t n, int32_t value); // the GL effect of one state
  void (*applySamplerState)(int32_t stage, int32_t type, int32_t value);
  void (*useProgram)(int32_t id); // -1: none requested
  void (*setTexture)(int32_t stage, GLTexture *texture);
  uint32_t (*getError)();
  void (*setViewport)(int32_t x, int32_t y, int32_t w, int32_t h);
  void (*clear)(Colour colour, int32_t stencil, int32_t flags);
  void (*uploadGameShaderMatrices)(); // only while a game shader is current
  // Every texel of the texture has alpha 255, and nothing draws into it.
  bool (*textureOpaque)(const GLTexture *texture);
};
extern GraphicsBackend g_GraphicsBackend;
// The real back end (for tests that swapped the table).
GraphicsBackend Graphics_GLBackend();

namespace Graphics {
bool IsReady();
void SetReady(bool ready);
void *ReserveVertices(int32_t kind, GLTexture *texture, int32_t layout, int32_t count);
void ReleaseVertices(int32_t count);
int32_t GetBatchCapacity();
// The largest count one reservation of this layout may ask for.
int32_t GetBatchCapacityFor(int32_t layout);
void Flush();
// Leaves out of the open batch the quads that later quads of it overwrite
// whole (Flush calls it before drawing); the number left out.
int32_t DropHiddenQuads();
void DiscardBatch();
void DrawBatch(int32_t kind, int32_t count, const void *vertices, int32_t layout, GLTexture *texture);
// A quad (x1, y1) to (x2, y2) at the drawing depth, textured from (uA, vA)
// to (uB, vB), as two triangles TL TR BR, BR BL TL.
void DrawTexturedRect(GLTexture *texture, float x1, float y1, float x2, float y2, float uA, float vA, float uB,
                      float vB, Colour colour);
void ForgetBatchTexture(GLTexture *texture);
// Program choice for a layout with its uniforms uploaded and attributes
// enabled; null when nothing can be drawn. Undone by DisableVertexAttributes.
::ShaderProgram *SelectShaderForFormat(int32_t layout);
void DisableVertexAttributes();
// A frozen vertex buffer: the GL buffer name and vertex count it holds.
void DrawVertexBufferObject(int32_t kind, int32_t count, int32_t layout, GLTexture *texture, uint32_t glBuffer);

// Active program (ids of the program table).
void RequestShader(int32_t id);
void ApplyPendingShader();
bool IsShaderSwitchPending();
int32_t GetCurrentShader();
int32_t GetRequestedShader();
void ResetShaderState();

void ApplyRenderState(int32_t n, int32_t value);
void StoreSamplerState(int32_t stage, int32_t type, int32_t value);

void GetMatrix(int32_t kind, Matrix4x4 *out);
void SetMatrix(int32_t kind, const Matrix4x4 *m);
const Matrix4x4 *GetMatrices(); // five, in store order
void Clear(Colour colour, float depth, int32_t stencil, int32_t flags);
void ClearToBlack();
void ClearAll(Colour colour);

void SetTexture(int32_t stage, GLTexture *texture);
void SelectTextureStage(int32_t stage);
void BindBlankTexture();
void ApplySamplerState();
GLTexture *CreateTextureFromFileData(const void *data, int32_t size, TextureInfo *out, int32_t format,
                                     bool keepFullSize);
GLTexture *CreateTextureFromPixels(const uint32_t *pixels, int32_t width, int32_t height, TextureInfo *out);
void RecreateTextureResources();
int GetMaxTextureSize();
void SetMaxTextureSize(int size);
void SetTextureBlending(bool flag);
void SetTextureStage(int32_t stage, GLTexture *texture);

// Framebuffer stack.
void BindFramebuffer(int32_t name);
bool PushRenderTarget();
void PopFramebuffer();
int GetFramebufferDepth();
FramebufferRecord GetPreviousFramebufferRecord();
void SetDrawBuffers();
void BindTargetFramebuffer(int32_t name);
bool AttachRenderTarget(int32_t slot, GLTexture *texture);
int32_t GetCurrentFramebuffer();
void ResetFramebufferStack();

// Viewport and readback.
void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h);
void GetCurrentViewport(int32_t out[4]);
uint32_t *GrabScreenRect(int maxW, int maxH, int x, int y, int *w, int *h);
uint32_t *GetTexturePixels(GLTexture *texture, int x, int y, int w, int h);
void CopyTextureRect(GLTexture *dst, int dx, int dy, GLTexture *src, int sx, int sy, int w, int h);
void CopyMemoryToSurface(const void *bytes, GLTexture *texture, int x, int y, int w, int h);

// Lights.
void DefineDirectionalLight(int32_t index, float dx, float dy, float dz, Colour colour);
void DefinePointLight(int32_t index, float x, float y, float z, float range, Colour colour);
void EnableLight(int32_t index, bool enable);

// Back end life.
bool Init(void *window, int width, int height, int flags);
void ProbeCapabilities();
bool GLVersionAtLeast(int major, int minor);
// The driver's own strings, "" while no context answers.
enum class DriverString { Vendor, Renderer, Version };
const char *GetDriverString(DriverString which);
void Shutdown();
// Makes the screen target anew at width x height (-1, -1: keeps it) and
// applies the window's mode again.
bool ResetDisplay(int width, int height);
void BeginFrame();
void EndFrame();
void Present();
bool ShadersSupported();
void PostInit();
void PrepareForDialog();
void PlatformShutdown();
} // namespace Graphics

// ---------------------------------------------------------------- render states
constexpr int RENDER_STATE_COUNT = 33;
constexpr int SAMPLER_STAGES = 8;
constexpr int SAMPLER_TYPES = 4;

namespace RenderStateManager {
struct Data {
  uint64_t renderDirty;
  int32_t applied[RENDER_STATE_COUNT];
  int32_t pending[RENDER_STATE_COUNT];
  uint64_t samplerDirty;
  int32_t samplerApplied[SAMPLER_STAGES * SAMPLER_TYPES];
  int32_t samplerPending[SAMPLER_STAGES * SAMPLER_TYPES];
  uint64_t anyDirty;
  int32_t savedPending[RENDER_STATE_COUNT];
  int32_t savedSamplerPending[SAMPLER_STAGES * SAMPLER_TYPES];
};
extern Data State;
void Init();
void SetRenderState(int32_t n, int32_t value);
void SetSamplerState(int32_t stage, int32_t type, int32_t value);
int32_t GetRenderState(int32_t n);
int32_t GetSamplerState(int32_t stage, int32_t type);
bool IsRenderStateDirty();
bool IsSamplerStateDirty();
void Apply();
void ForceApply();
void SaveStates();
void RestoreStates();
// Writes the pending values of states 1..32 (128 bytes, little-endian) and returns 32.
int32_t WriteDebugState(uint8_t *out128);
} // namespace RenderStateManager

// What OpenGL has now, as the back end's own copies.
struct AppliedStateCopies {
  bool depthTest, lighting, fog, alphaTest;
  int32_t cull;
  int32_t alphaRef;
  float fogColour[4];
  float fogStart, fogEnd;
  int32_t colourMask;
  int32_t stencilFunc, stencilRef, stencilReadMask;
  int32_t stencilOps[3];
  int32_t blendSrc, blendDest; // the state values (1..11)
  int32_t sampler[SAMPLER_STAGES][SAMPLER_TYPES];
};
extern AppliedStateCopies g_AppliedStates;

// GL enum of a state value (shared by the back end and the tests).
uint32_t RenderState_BlendFactor(int32_t value);
uint32_t RenderState_CompareFunc(int32_t value);
uint32_t RenderState_StencilOp(int32_t value);
// 0 for no culling, else the GL front face.
uint32_t RenderState_FrontFace(int32_t cull, int32_t flip);

// ---------------------------------------------------------------- matrices and view
constexpr int MATRIX_VIEW = 0, MATRIX_PROJECTION = 1, MATRIX_WORLD = 2, MATRIX_WORLD_VIEW = 3,
              MATRIX_WORLD_VIEW_PROJECTION = 4;

struct ViewState {
  int32_t viewport[4];
  float area[4];
  float angle;
  bool orthographic;
  float nearZ, farZ;
  int32_t visible[4]; // left, top, right, bottom
  int32_t bounds[4];  // min x, min y, max x, max y
  bool boundsDirty;
  int32_t flip; // +1 screen, -1 surface
};
extern ViewState g_View;

inline void D3D_GetMatrix(int32_t kind, Matrix4x4 *out) { Graphics::GetMatrix(kind, out); }
void D3D_SetMatrix(int32_t kind, const Matrix4x4 *m);
void D3D_SetViewport(int32_t x, int32_t y, int32_t w, int32_t h);
void D3D_SetViewArea(float x, float y, float w, float h, float angle);
void D3D_MarkViewDirty();
void D3D_UpdateViewBounds();
bool Matrix_Invert(Matrix4x4 *m);
// Set while what is drawn must not be culled against the view: by the
// orthographic projections and around the cursor and surface copies; kept
// on the surface stack with the view.
bool Surface_GetCullOverride();
void Surface_SetCullOverride(bool flag);
// The "-intel" command-line switch: clears are drawn instead of issued.
extern bool g_ClearByDrawing;

// 3-D mode and the world stack.
extern bool g_Mode3D;
extern float g_DrawDepth;
bool D3D_SetMode3D(bool on);
void D3D_SetDepth(float depth);
void D3D_SetProjection(float ex, float ey, float ez, float tx, float ty, float tz, float ux, float uy, float uz);
void D3D_SetProjectionOrtho(float x, float y, float w, float h, float angle);
void D3D_SetProjectionPerspective(float x, float y, float w, float h, float angle);
void D3D_SetProjectionExt(float ex, float ey, float ez, float tx, float ty, float tz, float ux, float uy, float uz,
                          float angle, float aspect, float nearZ, float farZ);
void D3D_TransformSetIdentity();
bool D3D_TransformStackPush();
bool D3D_TransformStackPop();
void D3D_TransformStackClear();
bool D3D_TransformStackEmpty();
bool D3D_TransformStackTop();
bool D3D_TransformStackDiscard();
// The set (add false) and add (add true) families: an added transform applies after the existing one.
void D3D_TransformTranslation(float x, float y, float z, bool add);
void D3D_TransformScaling(float x, float y, float z, bool add);
void D3D_TransformRotation(int axis, float degrees, bool add); // 0 x, 1 y, 2 z
void D3D_TransformRotationAxis(float ax, float ay, float az, float degrees, bool add);
void D3D_TransformVertex(float *x, float *y, float *z);

// ---------------------------------------------------------------- d3d settings and lights
struct D3DSettings {
  bool perspective, hidden;
  bool interpolation[SAMPLER_STAGES];
  bool repeat[SAMPLER_STAGES];
  bool fogEnabled;
  Colour fogColour;
  float fogStart, fogEnd;
};
extern D3DSettings g_D3DSettings;

struct LightTable {
  float colour[8][4];
  float vector[8][4];
  float range[8];
  int32_t type[8]; // 0 directional, 1 point
  uint32_t enabledMask;
  int32_t highestEnabled;
  int32_t directionalCount, pointCount, lightCount;
  float ambient[4];
};
extern LightTable g_Lights;

void D3D_SetAmbientLight(Colour colour);
void D3D_SetPerspective(int flag);
void D3D_SetBlendModeExt(int src, int dest);
void D3D_SetBlendMode(int mode);
void D3D_SetColourWriteEnable(int r, int g, int b, int a);
void D3D_SetCulling(int flag);
void D3D_SetHidden(int flag);
void D3D_SetLighting(int flag);
void D3D_SetShading(int smooth);
void D3D_SetFog(int enable, Colour colour, int16_t start, int16_t end);
void D3D_SetZWriteEnable(int flag);
void D3D_SetAlphaTestEnable(int flag);
bool D3D_GetAlphaTestEnable();
void D3D_SetAlphaTestRef(int value);
int D3D_GetAlphaTestRef();
void D3D_SetAlphaFunc(int value);
int D3D_GetAlphaFunc();
void Texture_SetInterpolation(int flag);
void Texture_SetInterpolationStage(int stage, int flag);
void Texture_SetRepeat(int flag);
void Texture_SetRepeatStage(int stage, int flag);
void Texture_SetBlending(int flag);
bool Texture_GetRepeat();
bool Texture_GetInterpolation();
bool Texture_GetRepeatStage(int stage);
bool Texture_GetInterpolationStage(int stage);
void D3D_ApplyStateDefaults();
void D3D_ResetSettings();

// Base-texture stage: where the batch texture is bound (-1: nowhere).
extern int32_t g_BaseTextureStage;
// Sampler default chosen at graphics start-up (InfoFlags bit 3).
extern bool InterpolatePixels;
extern bool KeepAspectRatio;

struct IntSize {
  int32_t width, height;
};
extern IntSize WindowClientSize;
extern IntSize DisplaySize;
extern IntSize DrawingAreaSize;

// ---------------------------------------------------------------- display
// A frame is open between Graphics::BeginFrame and Graphics::EndFrame.
extern bool InFrame;
int Display_QuerySize();
int Display_GetWidth();
int Display_GetHeight();
int Display_GetFrequency();
int Display_GetColourDepth();
void Display_SetVSync(bool on);
void Display_SetAntialias(int level);
bool Display_TestAll(int width, int height, int frequency, int depth);
bool Display_SetAll(int width, int height, int frequency, int depth);
bool Display_SetSize(int width, int height);
bool Display_SetFrequency(int frequency);
bool Display_SetColourDepth(int depth);
// The pointer on the screen (root coordinates); 0, 0 without a window.
void Display_QueryPointer(int *x, int *y);
int Display_GetMouseX();
int Display_GetMouseY();
// Warps the pointer (root coordinates) while the window has the focus.
void Display_SetMouse(int x, int y);

// What the renderer asks of the room drawing, which stands above it and
// fills this when it installs. Either may be null: no room, no GUI pass.
struct RoomDrawQueryHooks {
  // The current room's size for readback, which takes room positions; false
  // without a room (the window's size is used then).
  bool (*roomSize)(int *width, int *height);
  // Room drawing's GUI pass draws in window coordinates, so a surface reset
  // during it restores the window projection rather than the saved view:
  // while the pass runs this sets that projection and answers true, and
  // otherwise answers false.
  bool (*guiProjection)();
};
extern RoomDrawQueryHooks g_RoomDrawQueryHooks;

// The rest of the renderer's public header: the frame timing, the JPEG codec, vertex
// formats, the shader manager, the light environment, the command recorder
// and the buffer objects. Other folders include this header alone.
#include "Files/Graphics_API/CommonOpenGL/ShaderManagerM.h"
#include "Files/Graphics_API/GraphicsRecorder.h"
#include "Files/Graphics_API/Graphics_BufferObject.h"
#include "Files/Graphics_API/Graphics_LightEnvironment.h"
#include "Files/Graphics_API/Graphics_Timing.h"
#include "Files/Graphics_API/Graphics_VertexFormat.h"
#include "Files/Graphics_API/JPEG_Main.h"
