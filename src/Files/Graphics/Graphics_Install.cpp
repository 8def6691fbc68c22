// The renderer's side of every seam: the frame bracket and shutdown steps of
// the game loop, graphics start-up and texture making for the loader, the
// calls of room drawing, screen capture for the snapshot action, and the
// application surface upkeep.
#include "Files/Graphics/Graphics_Install.h"

#include <cstring>

#include "Files/Base/Console.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_DebugOverlay.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_ShaderFunctions.h"
#include "Files/Graphics/Graphics_Support.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/CommonOpenGL/ShaderManagerM.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/IO/IO_Main.h"
#include "Files/Room/Room_Draw.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"

namespace {

// ---------------------------------------------------------------- application surface

bool s_SurfaceEnabled = true;
bool s_SurfaceInUse = true;
int s_DisabledWidth = -1, s_DisabledHeight = -1;

// The loop's copy of the surface words and the window mapping follow the
// renderer's after every change.
void PublishApplicationSurface() {
  ApplicationSurface.id = ApplicationSurfaceId;
  ApplicationSurface.width = ApplicationSurfaceWidth;
  ApplicationSurface.height = ApplicationSurfaceHeight;
  Window_Context.surfaceInUse = s_SurfaceInUse && Surface_Exists(ApplicationSurfaceId);
  Window_Context.surfaceKeepsAspect = KeepAspectRatio;
  Window_Context.surfaceWidth = ApplicationSurfaceWidth;
  Window_Context.surfaceHeight = ApplicationSurfaceHeight;
}

void SurfaceSize(int *w, int *h) {
  *w = ApplicationSurfaceWidth;
  *h = ApplicationSurfaceHeight;
  if (*w <= 0 || *h <= 0) {
    *w = Window_GetWindowWidth();
    *h = Window_GetWindowHeight();
  }
}

bool Ready() { return Graphics::IsReady(); }

// ---------------------------------------------------------------- room drawing calls

// Clears the current target with the window colour, opaque.
void ClearTarget(uint32_t colour) {
  if (Ready())
    Draw_Clear(0xFF000000u | colour);
}

void DrawApplicationSurface(float x, float y, float w, float h) {
  if (!Ready())
    return;
  Graphics::Flush();
  const int32_t id = ApplicationSurfaceId;
  if (Texture_GetGLTexture(Surface_GetTexture(id)) == nullptr)
    return;
  // Culling, depth, lighting, fog, blending, alpha test and the stencil would
  // change the copy; they are switched off for it alone.
  for (int state : {8, 1, 21, 13, 12, 5, 25})
    Graphics::ApplyRenderState(state, 0);
  Surface_DrawStretched(id, x, y, w, h, 0xFFFFFF, 1.0f);
  Graphics::Flush();
  RenderStateManager::ForceApply();
}

bool ViewSurfaceTarget(int surface, int *w, int *h) {
  if (!Ready() || !Surface_Exists(surface))
    return false;
  Graphics::Flush();
  if (!Surface_SetTarget(0, surface))
    return false;
  ApplicationSurface.currentViewTarget = Surface_GetTexture(surface);
  *w = Surface_GetWidth(surface);
  *h = Surface_GetHeight(surface);
  return true;
}

void ResetTarget() {
  ApplicationSurface.currentViewTarget = -1;
  if (Ready())
    Surface_ResetTarget();
}

void FillRoomDrawCalls() {
  RoomDrawCalls &c = g_RoomDrawCalls;
  c.setViewport = [](int x, int y, int w, int h) { D3D_SetViewport(x, y, w, h); };
  c.setViewArea = [](float x, float y, float w, float h, float angle) {
    if (Ready())
      D3D_SetViewArea(x, y, w, h, angle);
  };
  c.setVisibleArea = [](const RoomRect &r) {
    g_View.visible[0] = r.left;
    g_View.visible[1] = r.top;
    g_View.visible[2] = r.right;
    g_View.visible[3] = r.bottom;
    D3D_MarkViewDirty();
  };
  c.clear = [](uint32_t colour, int flags) { Graphics::Clear(colour, 1.0f, 0, flags); };
  c.clearColour = ClearTarget;
  c.setDepth = D3D_SetDepth;
  c.flush = [] {
    if (Ready())
      Graphics::Flush();
  };
  c.mode3D = [] { return g_Mode3D; };
  c.setMode3D = [](bool on) {
    if (Ready())
      D3D_SetMode3D(on);
  };
  c.setMode3DFlag = [](bool on) { g_Mode3D = on; };
  c.perspective = [] { return g_D3DSettings.perspective; };
  c.setPerspective = [](bool on) { D3D_SetPerspective(on ? 1 : 0); };
  c.setMatrix = [](int kind, const Matrix4x4 &m) {
    if (Ready())
      D3D_SetMatrix(kind == 0 ? MATRIX_VIEW : MATRIX_PROJECTION, &m);
  };
  c.targetYSign = [] { return g_View.flip != 0 ? g_View.flip : 1; };
  c.applicationSurfaceUpkeep = ApplicationSurface_Upkeep;
  c.applicationSurfaceSize = SurfaceSize;
  c.setApplicationSurfaceTarget = [] {
    if (Ready())
      Surface_SetTarget(0, ApplicationSurfaceId);
  };
  c.viewSurfaceTarget = ViewSurfaceTarget;
  c.resetTarget = ResetTarget;
  c.surfaceStackEmpty = [] { return Surface_StackWords() == 0; };
  c.drawApplicationSurface = DrawApplicationSurface;
  c.displaySize = [](int *w, int *h) {
    // Without a display there is nothing to clamp to.
    *w = DisplaySize.width > 0 ? DisplaySize.width : 1 << 30;
    *h = DisplaySize.height > 0 ? DisplaySize.height : 1 << 30;
  };
  c.setBackbufferSize = D3D_SetBackbufferSize;
}

// ---------------------------------------------------------------- other seams

// The snapshot action wants exactly w x h pixels; what lies outside the
// drawing area stays transparent black.
uint8_t *GrabScreen(int x, int y, int w, int h) {
  if (!Ready() || w <= 0 || h <= 0)
    return nullptr;
  int gw = w, gh = h;
  uint32_t *grabbed = Graphics::GrabScreenRect(WindowClientSize.width, WindowClientSize.height, x, y, &gw, &gh);
  if (grabbed == nullptr)
    return nullptr;
  if (gw == w && gh == h)
    return reinterpret_cast<uint8_t *>(grabbed);
  const size_t row = static_cast<size_t>(w) * 4;
  auto *out = static_cast<uint8_t *>(
      MemoryManager_Alloc(row * static_cast<size_t>(h), __FILE__, __LINE__, MEMORY_ZERO_FILL));
  for (int r = 0; r < gh; ++r)
    std::memcpy(out + row * r, reinterpret_cast<uint8_t *>(grabbed) + static_cast<size_t>(gw) * 4 * r,
                static_cast<size_t>(gw) * 4);
  MemoryManager_Free(grabbed);
  return out;
}

// What the buffer built-ins read of a surface: its size and its pixels.
bool BufferSurfaceSize(int surface, int *w, int *h) {
  if (!Surface_Exists(surface))
    return false;
  *w = Surface_GetWidth(surface);
  *h = Surface_GetHeight(surface);
  return *w > 0 && *h > 0;
}

uint8_t *BufferSurfacePixels(int surface) {
  int w = 0, h = 0;
  if (!BufferSurfaceSize(surface, &w, &h))
    return nullptr;
  return reinterpret_cast<uint8_t *>(Surface_ReadPixels(surface, 0, 0, w, h));
}

// The game's shaders compile while the chunk is read, with the event type
// of a shader compilation, so that an error report raised meanwhile names
// the shader and its stage.
bool LoadShaderChunk(const uint8_t *data, uint32_t size, uint8_t *image) {
  const CurrentEventState saved = CurrentEvent;
  CurrentEvent.type = -1;
  const bool ok = Shader_LoadArchiveChunk(data, size, image);
  CurrentEvent = saved;
  return ok;
}

const char *CompilingShaderName(bool *vertexStage) {
  *vertexStage = !g_CompilingShader.fragment;
  return g_CompilingShader.name;
}

bool RoomSize(int *w, int *h) {
  CRoom *room = Room_Current();
  if (room == nullptr)
    return false;
  *w = room->GetWidth();
  *h = room->GetHeight();
  return true;
}

// The virtual keys are drawn in the overlay's window set-up as untextured quads.
void DrawVirtualKeys(const VirtualKeyVertex *vertices, int count) {
  if (!Ready() || vertices == nullptr || count <= 0)
    return;
  DebugOverlay_Begin();
  Graphics::SetTexture(0, nullptr);
  for (int done = 0; done < count;) {
    const int n = count - done < Graphics::GetBatchCapacityFor(24) ? count - done : Graphics::GetBatchCapacityFor(24);
    const int chunk = n - n % 3;
    if (chunk <= 0)
      break;
    auto *v = static_cast<VertexTexColourPos *>(Graphics::ReserveVertices(pr_trianglelist, nullptr, 24, chunk));
    if (v == nullptr)
      break;
    for (int i = 0; i < chunk; ++i) {
      const VirtualKeyVertex &k = vertices[done + i];
      v[i] = {k.u, k.v, k.colour, k.x, k.y, k.z};
    }
    done += chunk;
  }
  Graphics::Flush();
  DebugOverlay_End();
}

} // namespace

// ---------------------------------------------------------------- application surface

void ApplicationSurface_SetEnabled(bool on) {
  if (!on && s_SurfaceEnabled) {
    s_DisabledWidth = ApplicationSurfaceWidth;
    s_DisabledHeight = ApplicationSurfaceHeight;
  }
  s_SurfaceEnabled = on;
}

bool ApplicationSurface_IsEnabled() { return s_SurfaceEnabled; }

void ApplicationSurface_Reset() {
  s_SurfaceEnabled = true;
  s_SurfaceInUse = true;
  s_DisabledWidth = s_DisabledHeight = -1;
}

bool ApplicationSurface_Upkeep() {
  const int ww = Window_GetWindowWidth(), wh = Window_GetWindowHeight();
  if (!s_SurfaceEnabled) {
    ApplicationSurfaceWidth = ww;
    ApplicationSurfaceHeight = wh;
    if (ApplicationSurfaceId != NO_APPLICATION_SURFACE && Surface_Exists(ApplicationSurfaceId))
      Surface_Free(ApplicationSurfaceId, true);
    ApplicationSurfaceId = NO_APPLICATION_SURFACE;
  } else if (Ready()) {
    if (!s_SurfaceInUse && s_DisabledWidth > 0 && s_DisabledHeight > 0) {
      ApplicationSurfaceWidth = s_DisabledWidth;
      ApplicationSurfaceHeight = s_DisabledHeight;
    }
    if (ApplicationSurfaceId < 0 || !Surface_Exists(ApplicationSurfaceId)) {
      int w, h;
      SurfaceSize(&w, &h);
      const int32_t id = Surface_Create(w, h, -1);
      ApplicationSurfaceId = id >= 0 ? id : NO_APPLICATION_SURFACE;
      ApplicationSurfaceWidth = w;
      ApplicationSurfaceHeight = h;
      BackbufferSize = {w, h};
    }
    if (ApplicationSurface.pendingResize) {
      ApplicationSurface.pendingResize = false;
      if (ApplicationSurface.pendingWidth > 0 && ApplicationSurface.pendingHeight > 0 &&
          Surface_Resize(ApplicationSurfaceId, ApplicationSurface.pendingWidth, ApplicationSurface.pendingHeight)) {
        ApplicationSurfaceWidth = ApplicationSurface.pendingWidth;
        ApplicationSurfaceHeight = ApplicationSurface.pendingHeight;
      }
    }
  }
  s_SurfaceInUse = s_SurfaceEnabled;
  PublishApplicationSurface();
  // Without a renderer there is no surface to draw into.
  return s_SurfaceInUse && Ready() && Surface_Exists(ApplicationSurfaceId);
}

// ---------------------------------------------------------------- start-up

bool Graphics_InitForGame(int width, int height, uint32_t infoFlags) {
  if (!GLWindow_Info().open) {
    DebugConsole.Output("No GL window: the game runs without drawing\n");
    return true;
  }
  return GR_D3D_Init(nullptr, width, height, static_cast<int>(infoFlags));
}

void Graphics_Install() {
  ApplicationSurface_Reset();
  Graphics_InstallWindowHooks();

  FrameStageHooks &f = g_FrameStageHooks;
  f.startFrame = [] { Start_Frame(); };
  f.endFrame = [](bool present) { End_Frame(present); };
  f.d3dPerFrame = D3D_PerFrame;
  f.d3dReset = [] {
    if (Ready())
      D3D_Reset();
  };
  f.debugTimingPush = [](uint32_t colour, const char *name) { DebugTiming_Push(colour, name); };
  f.debugTimingPop = DebugTiming_Pop;
  GameStageHooks &g = g_GameStageHooks;
  g.renderStateInit = RenderStateManager::Init;
  g.textureSetInterpolation = [](bool on) { Texture_SetInterpolation(on ? 1 : 0); };
  g.optionInterpolate = [] { return InterpolatePixels; };

  RunnerHooks &l = g_RunnerHooks;
  l.graphicsInit = Graphics_InitForGame;
  l.createTexture = [](const uint8_t *data, uint32_t size, int flag) {
    return Texture_CreateFromFileData(data, static_cast<int>(size), 0, (flag & 1) != 0);
  };
  l.displaySetAll = [](int w, int h, int f, int d) { Display_SetAll(w, h, f, d); };
  l.windowSetColour = Window_SetColour;
  l.setDebugOverlay = [](int setting) { DebugOverlayFlags = static_cast<uint32_t>(setting); };
  Runner_SetChunkReader("SHDR", LoadShaderChunk);

  FillRoomDrawCalls();
  g_SurfaceGuiProjectionHook = [] {
    if (!RoomSettings.inGUIPass) return false;
    Room_SetWindowProjection();
    return true;
  };
  g_GrabScreenRectHook = GrabScreen;
  g_WritePNGFileHook = WritePNGFile;
  g_CurrentRoomSizeHook = RoomSize;
  g_BufferRendererHooks.surfaceSize = BufferSurfaceSize;
  g_BufferRendererHooks.surfacePixels = BufferSurfacePixels;
  g_PrepareForDialogHook = Graphics::PrepareForDialog;
  g_ShaderErrorHook = CompilingShaderName;
  g_WindowEventHooks.requestDisplayReset = [] { Run_DisplayResetCountdown = 1; };

  g_BuiltinVariableHooks.fpsReal = [] { return DebugFrameRate; };
  g_BuiltinVariableHooks.applicationSurface = [] { return static_cast<int>(ApplicationSurfaceId); };

  g_IORendererHooks.windowToGuiMatrix = [](float m[16]) { std::memcpy(m, Room_GUIInverseMatrix().m, sizeof(float) * 16); };
  g_IORendererHooks.guiSize = [](int *w, int *h) {
    *w = RoomSettings.guiWidth;
    *h = RoomSettings.guiHeight;
  };
  g_IORendererHooks.drawVirtualKeys = DrawVirtualKeys;
}
