// Joins the renderer to the game loop, the loader, room drawing and the other
// layers that reach it through hooks, and keeps the application surface
// that room drawing draws into.
#pragma once

#include <cstdint>

// Fills every hook the renderer supplies; called once per cycle from the
// start-up seams, before the window opens.
void Graphics_Install();

// The application surface switch (application_surface_enable): disabling it
// remembers its size, enabling it again re-creates it at that size at the
// next frame's upkeep.
void ApplicationSurface_SetEnabled(bool on);
bool ApplicationSurface_IsEnabled();
// Once per frame, before the room is drawn: creates, resizes or frees the
// surface; answers whether it is in use this frame.
bool ApplicationSurface_Upkeep();
void ApplicationSurface_Reset();

// Graphics start-up for the loader: GR_D3D_Init with the game window. Without
// a GL window (no X display) graphics stay off and the game runs undrawn.
bool Graphics_InitForGame(int width, int height, uint32_t infoFlags);

// Draws the visible virtual keys of the input layer over the frame, scaled
// from GUI to window pixels inside the letterbox.
void Graphics_DrawVirtualKeys();
// The quads of the keys, in window pixels, as untextured triangles in the
// overlay's window set-up.
struct VirtualKeyVertex;
void Graphics_DrawVirtualKeyQuads(const VirtualKeyVertex *vertices, int count);
