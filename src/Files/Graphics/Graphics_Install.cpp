// The application surface that room drawing draws into, the renderer's
// parts of room drawing and screen capture, and the renderer's side of the
// callback tables of the layers below it: graphics start-up and texture making for
// the loader, the surfaces byte buffers read, the shader error report, the
// virtual keys.
#include "Files/Graphics/Graphics_Install.h"

#include <cstring>
#include <initializer_list>

#include "Platform/Console.h"
#include "Files/Buffer/Buffer.h"
#include "Files/Code/Code.h"
#include "Files/Graphics/Graphics_DebugOverlay.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Support.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/IO/IO.h"
#include "Files/Runner/Runner.h"
#include "Files/Variable/Variable.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"

ApplicationSurfaceState ApplicationSurface = {APPLICATION_SURFACE_NONE, -1, -1, true, -1, -1, false, 0};

// Resets only the published copy. The renderer's own id and size, and the enable switch, are not
// touched.
void ApplicationSurface_ResetWords() {
  ApplicationSurface = {APPLICATION_SURFACE_NONE, -1, -1, true, -1, -1, false, 0};
}

namespace {

// ---------------------------------------------------------------- application surface

bool s_SurfaceEnabled = true;
bool s_SurfaceInUse = true;
// The size the surface had when it was switched off; -1 means none is remembered.
int s_DisabledWidth = -1, s_DisabledHeight = -1;

// The loop's copy of the surface words and the window mapping follow the
// renderer's after every change.
void PublishApplicationSurface() {
  ApplicationSurface.id = ApplicationSurfaceId;
  ApplicationSurface.width = ApplicationSurfaceWidth;
  ApplicationSurface.height = ApplicationSurfaceHeight;
  // Being switched on is not enough: the window mapping counts the surface only while it really
  // exists.
  Window_Context.surfaceInUse = s_SurfaceInUse && Surface_Exists(ApplicationSurfaceId);
  Window_Context.surfaceKeepsAspect = KeepAspectRatio;
  Window_Context.surfaceWidth = ApplicationSurfaceWidth;
  Window_Context.surfaceHeight = ApplicationSurfaceHeight;
}

} // namespace

void ApplicationSurface_Size(int *w, int *h) {
  *w = ApplicationSurfaceWidth;
  *h = ApplicationSurfaceHeight;
  // If either side is not positive both are replaced, so a width of 800 with a height of 0 gives
  // the window's full size and not a mixture.
  if (*w <= 0 || *h <= 0) {
    *w = Window_GetWindowWidth();
    *h = Window_GetWindowHeight();
  }
}

static bool Ready() { return Graphics::IsReady(); }

// ---------------------------------------------------------------- room drawing's renderer parts

void RoomDraw_ClearColour(uint32_t colour) {
  if (Ready()) Draw_Clear(0xFF000000u | colour);
}

void ApplicationSurface_Draw(float x, float y, float w, float h) {
  if (!Ready()) return;
  // Sends out what is already batched before the states change, so earlier drawing keeps its own
  // states.
  Graphics::Flush();
  const int32_t id = ApplicationSurfaceId;
  // Leaves before any state is switched off, so nothing needs restoring on this path.
  if (Texture_GetGLTexture(Surface_GetTexture(id)) == nullptr) return;
  // Culling, depth, lighting, fog, blending, alpha test and the stencil would
  // change the copy; they are switched off for it alone.
  for (int state : {8, 1, 21, 13, 12, 5, 25}) Graphics::ApplyRenderState(state, 0);
  Surface_DrawStretched(id, x, y, w, h, 0xFFFFFF, 1.0f);
  // The copy has to be flushed while the states are still off. ForceApply then brings back the
  // managed states; in the other order the copy would be drawn with them.
  Graphics::Flush();
  RenderStateManager::ForceApply();
}

bool RoomDraw_ViewSurfaceTarget(int surface, int *w, int *h) {
  if (!Ready() || !Surface_Exists(surface)) return false;
  // Vertices still in the batch belong to the previous target and must reach it before the switch.
  Graphics::Flush();
  if (!Surface_SetTarget(0, surface)) return false;
  // This holds the surface's texture id, not its surface id. It is set only after the switch
  // succeeds, so a failure leaves it, w and h unchanged.
  ApplicationSurface.currentViewTarget = Surface_GetTexture(surface);
  *w = Surface_GetWidth(surface);
  *h = Surface_GetHeight(surface);
  return true;
}

void RoomDraw_ResetTarget() {
  // Cleared even without a renderer, so the recorded target never outlasts the view.
  ApplicationSurface.currentViewTarget = -1;
  if (Ready()) Surface_ResetTarget();
}

// ------------------------------------------------------ other callback tables

namespace {

// What the buffer built-ins read of a surface: its size and its pixels.
bool BufferSurfaceSize(int surface, int *w, int *h) {
  if (!Surface_Exists(surface)) return false;
  *w = Surface_GetWidth(surface);
  *h = Surface_GetHeight(surface);
  // An existing surface with an empty side also answers false, though w and h have been written by
  // then.
  return *w > 0 && *h > 0;
}

// Reads the whole surface from its top left corner; null when it is missing or empty.
uint8_t *BufferSurfacePixels(int surface) {
  int w = 0, h = 0;
  if (!BufferSurfaceSize(surface, &w, &h)) return nullptr;
  return reinterpret_cast<uint8_t *>(Surface_ReadPixels(surface, 0, 0, w, h));
}

const char *CompilingShaderName(bool *vertexStage) {
  *vertexStage = !g_CompilingShader.fragment;
  return g_CompilingShader.name;
}

} // namespace

// Draws in as many batches as the vertices need. The overlay set-up stays open around all of them,
// so every way out of the loop must still reach DebugOverlay_End.
void Graphics_DrawVirtualKeyQuads(const VirtualKeyVertex *vertices, int count) {
  if (!Ready() || vertices == nullptr || count <= 0) return;
  DebugOverlay_Begin();
  Graphics::SetTexture(0, nullptr);
  for (int done = 0; done < count;) {
    const int n = count - done < Graphics::GetBatchCapacityFor(24) ? count - done : Graphics::GetBatchCapacityFor(24);
    // Cuts the run to whole triangles so that none is split between two batches: room for 1000
    // vertices gives a chunk of 999.
    const int chunk = n - n % 3;
    // One or two vertices left over make no triangle. Stopping here also keeps the loop from
    // running forever on a chunk of 0.
    if (chunk <= 0) break;
    auto *v = static_cast<VertexTexColourPos *>(Graphics::ReserveVertices(pr_trianglelist, nullptr, 24, chunk));
    if (v == nullptr) break;
    for (int i = 0; i < chunk; ++i) {
      const VirtualKeyVertex &k = vertices[done + i];
      v[i] = {k.u, k.v, k.colour, k.x, k.y, k.z};
    }
    done += chunk;
  }
  Graphics::Flush();
  DebugOverlay_End();
}

// ---------------------------------------------------------------- application surface

void ApplicationSurface_SetEnabled(bool on) {
  // The size is saved only on the change from on to off. While the surface is off, upkeep
  // overwrites the width and height with the window's, so saving again on a repeated call would
  // lose the real size.
  if (!on && s_SurfaceEnabled) {
    s_DisabledWidth = ApplicationSurfaceWidth;
    s_DisabledHeight = ApplicationSurfaceHeight;
  }
  s_SurfaceEnabled = on;
}

bool ApplicationSurface_IsEnabled() { return s_SurfaceEnabled; }

// Resets the switches and the remembered size only; an existing surface is not freed here.
void ApplicationSurface_Reset() {
  s_SurfaceEnabled = true;
  s_SurfaceInUse = true;
  s_DisabledWidth = s_DisabledHeight = -1;
}

// Brings the surface in line with the switch, then with any pending resize, and publishes the
// result. The order matters: the remembered size is restored before a surface is created, and a
// resize needs a surface to work on.
bool ApplicationSurface_Upkeep() {
  const int ww = Window_GetWindowWidth(), wh = Window_GetWindowHeight();
  if (!s_SurfaceEnabled) {
    ApplicationSurfaceWidth = ww;
    ApplicationSurfaceHeight = wh;
    if (ApplicationSurfaceId != NO_APPLICATION_SURFACE && Surface_Exists(ApplicationSurfaceId))
      Surface_Free(ApplicationSurfaceId, true);
    ApplicationSurfaceId = NO_APPLICATION_SURFACE;
  } else if (Ready()) {
    // s_SurfaceInUse still tells of the previous upkeep, so this is true on the first one after
    // switching back on. Switching off and on between two upkeeps leaves it true, and the existing
    // surface is kept.
    if (!s_SurfaceInUse && s_DisabledWidth > 0 && s_DisabledHeight > 0) {
      ApplicationSurfaceWidth = s_DisabledWidth;
      ApplicationSurfaceHeight = s_DisabledHeight;
    }
    if (ApplicationSurfaceId < 0 || !Surface_Exists(ApplicationSurfaceId)) {
      int w, h;
      ApplicationSurface_Size(&w, &h);
      const int32_t id = Surface_Create(w, h, -1);
      ApplicationSurfaceId = id >= 0 ? id : NO_APPLICATION_SURFACE;
      // Recorded even when creation failed, so the size words stay usable without a surface.
      ApplicationSurfaceWidth = w;
      ApplicationSurfaceHeight = h;
      BackbufferSize = {w, h};
    }
    if (ApplicationSurface.pendingResize) {
      // Cleared before the attempt, so a request that fails or has an empty size is dropped and
      // not tried again each frame. The size words change only when the resize succeeds.
      ApplicationSurface.pendingResize = false;
      if (ApplicationSurface.pendingWidth > 0 && ApplicationSurface.pendingHeight > 0 &&
          Surface_Resize(ApplicationSurfaceId, ApplicationSurface.pendingWidth, ApplicationSurface.pendingHeight)) {
        ApplicationSurfaceWidth = ApplicationSurface.pendingWidth;
        ApplicationSurfaceHeight = ApplicationSurface.pendingHeight;
      }
    }
  }
  // Updated only now because the restore step above compares against the old value; publishing
  // reads the new one.
  s_SurfaceInUse = s_SurfaceEnabled;
  PublishApplicationSurface();
  // Without a renderer there is no surface to draw into.
  return s_SurfaceInUse && Ready() && Surface_Exists(ApplicationSurfaceId);
}

// ---------------------------------------------------------------- start-up

bool Graphics_InitForGame(int width, int height, uint32_t infoFlags) {
  if (!GLWindow_Info().open) {
    DebugConsole.Output("No GL window: the game runs without drawing\n");
    // Reports success so that start-up goes on. Drawing functions here that need the renderer test
    // Ready() first.
    return true;
  }
  return GR_D3D_Init(nullptr, width, height, static_cast<int>(infoFlags));
}

void Graphics_Install() {
  ApplicationSurface_Reset();
  Graphics_InstallWindowHooks();

  RunnerHooks &l = g_RunnerHooks;
  l.createTexture = [](const uint8_t *data, uint32_t size, int flag) {
    // Only the lowest bit of flag counts: 3 acts like 1, and 2 like 0.
    return Texture_CreateFromFileData(data, static_cast<int>(size), 0, (flag & 1) != 0);
  };
  l.windowSetColour = Window_SetColour;
  // The setting is taken as a set of bits, so -1 turns every flag on.
  l.setDebugOverlay = [](int setting) { DebugOverlayFlags = static_cast<uint32_t>(setting); };

  g_BufferRendererHooks.surfaceSize = BufferSurfaceSize;
  g_BufferRendererHooks.surfacePixels = BufferSurfacePixels;
  g_ErrorReportHooks.prepareForDialog = Graphics::PrepareForDialog;
  g_ErrorReportHooks.shaderName = CompilingShaderName;

  g_BuiltinVariableHooks.fpsReal = [] { return DebugFrameRate; };
  // Read at each call, so a surface that upkeep has re-created is reported under its new id.
  g_BuiltinVariableHooks.applicationSurface = [] { return static_cast<int>(ApplicationSurfaceId); };
}
