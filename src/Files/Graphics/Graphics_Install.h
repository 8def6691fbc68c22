// The application surface that room drawing draws into, the renderer's parts
// of room drawing, screen capture for the snapshot action, and the filling
// of the callback tables the layers below the renderer declare.
#pragma once

#include <cstdint>

// Fills the renderer's side of the loader's, the byte buffers', the error
// report's, the built-in variables' and the input's callback tables; called once per
// cycle from the start-up, before the window opens.
void Graphics_Install();

// The application surface's words as the game and room drawing read them
// (application_surface, surface_resize of it, application_surface_draw_enable).
constexpr int APPLICATION_SURFACE_NONE = static_cast<int>(0xFEEEDEAD);
struct ApplicationSurfaceState {
  int id;
  int width, height;
  bool drawAutomatically;
  int pendingWidth, pendingHeight;
  bool pendingResize;
  int currentViewTarget;
};
extern ApplicationSurfaceState ApplicationSurface;
// Back to no surface, drawn automatically, no resize pending.
void ApplicationSurface_ResetWords();

// The application surface switch (application_surface_enable): disabling it
// remembers its size, enabling it again re-creates it at that size at the
// next frame's upkeep.
void ApplicationSurface_SetEnabled(bool on);
bool ApplicationSurface_IsEnabled();
// Once per frame, before the room is drawn: creates, resizes or frees the
// surface; answers whether it is in use this frame.
bool ApplicationSurface_Upkeep();
void ApplicationSurface_Reset();
// The surface's size, or the window's while it has none.
void ApplicationSurface_Size(int *w, int *h);
// The surface stretched over (x, y, w, h) of the window, with nothing that
// would change the copy (culling, depth, lighting, fog, blending, alpha test,
// stencil).
void ApplicationSurface_Draw(float x, float y, float w, float h);

// Room drawing's renderer parts: clearing the current target with the
// window colour (opaque), a view's surface as the target (its size through
// w, h; false when it cannot be), and the target reset.
void RoomDraw_ClearColour(uint32_t colour);
bool RoomDraw_ViewSurfaceTarget(int surface, int *w, int *h);
void RoomDraw_ResetTarget();

// Graphics start-up for the loader: GR_D3D_Init with the game window. Without
// a GL window (no X display) graphics stay off and the game runs undrawn.
bool Graphics_InitForGame(int width, int height, uint32_t infoFlags);

// The quads of the keys, in window pixels, as untextured triangles in the
// overlay's window set-up.
struct VirtualKeyVertex;
void Graphics_DrawVirtualKeyQuads(const VirtualKeyVertex *vertices, int count);
