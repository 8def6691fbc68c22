// Drawing the current room: views, the depth merge of instances, tiles and
// particle systems, and the draw-type event passes. Everything the renderer,
// the sprite and background drawing, the particle systems and the surfaces
// do is reached through RoomDrawCalls, which those layers fill.
#pragma once

#include "Files/Base/Maths.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_DrawState.h"

#include <cstdint>

struct RoomRect {
  int32_t left, top, right, bottom;
};

struct RoomDrawCalls {
  // Renderer.
  void (*setViewport)(int x, int y, int w, int h);
  void (*setViewArea)(float x, float y, float w, float h, float angle);
  void (*setVisibleArea)(const RoomRect &rect);
  void (*clear)(uint32_t colour, int flags); // flags: 1 colour, 2 depth and stencil
  void (*clearColour)(uint32_t colour);      // clears the target with one colour
  void (*setDepth)(float depth);
  void (*flush)();
  bool (*mode3D)();
  void (*setMode3D)(bool on);     // through the renderer (flushes on a change)
  void (*setMode3DFlag)(bool on); // the flag alone, nothing flushed
  bool (*perspective)();
  void (*setPerspective)(bool on);
  void (*setMatrix)(int kind, const Matrix4x4 &m); // 0 view, 1 projection
  int (*targetYSign)();                            // +1 the screen, -1 a surface
  // Resources.
  void (*drawBackground)(const RoomBackground &layer, const RoomRect &rect);
  void (*drawTile)(const RoomTile &tile);
  void (*drawInstanceSprite)(CInstance *instance, bool simple);
  // Particle systems drawn automatically: the highest depth (-1e9 for none),
  // drawing those at one depth, and the next depth below.
  float (*particleMaxDepth)();
  void (*particleDrawAtDepth)(float depth);
  float (*particleNextDepthBelow)(float depth);
  // Objects: whether the instance's object or an ancestor has the event.
  bool (*hasEvent)(CInstance *instance, int type, int subtype);
  // Surfaces and the application surface.
  bool (*applicationSurfaceUpkeep)(); // true: the surface is in use this frame
  void (*applicationSurfaceSize)(int *w, int *h);
  void (*setApplicationSurfaceTarget)();
  bool (*viewSurfaceTarget)(int surface, int *w, int *h); // false: no such surface
  void (*resetTarget)();
  bool (*surfaceStackEmpty)();
  // Draws the application surface into (x, y, w, h) of the window with the
  // states that would change it switched off.
  void (*drawApplicationSurface)(float x, float y, float w, float h);
  void (*drawCursor)();
  // The display and the drawing area.
  void (*displaySize)(int *w, int *h);
  void (*setBackbufferSize)(int w, int h);
};
extern RoomDrawCalls g_RoomDrawCalls;
// Fills g_RoomDrawCalls with the renderer and the resources, and the
// graphics layer's and input's questions about the GUI and the current room
// (start-up; tests that draw rooms for real).
void RoomDraw_Install();

// Draws the visible virtual keys of the input layer over the frame, scaled
// from GUI to window pixels inside the letterbox (the GUI size of
// display_set_gui_size, -1 for the window's size).
void Room_DrawVirtualKeys();

void DrawRoom();
void DrawTheRoom(const RoomRect &rect);
void Room_DrawLayers(const RoomRect &rect);
void Room_DrawEventAll(const RoomRect &rect, int type, int subtype);
bool Room_DrawEventAllClearFirst(const RoomRect &rect, int type, int subtype, bool clear);
// The area of the window (w x h) the application surface (sw x sh) is drawn
// into: all of it, or letterboxed to the surface's aspect.
void Room_ApplicationSurfaceArea(int sw, int sh, int w, int h, bool keepAspect, float *x0, float *y0, float *x1,
                                 float *y1);
// Window coordinates for the GUI pass: the viewport and projection of the
// whole window, then the GUI matrices and the visible area they give.
void Room_SetWindowProjection();
void Room_SetGUIProjection();
// The GUI view matrix and its inverse (window position to GUI position), with
// the scale and offset they are made of.
void Room_ComputeGUIMatrices(Matrix4x4 *view, Matrix4x4 *inverse, float *sx, float *sy, float *ox, float *oy);
// What the last Room_SetGUIProjection set: the inverse matrix (row vectors,
// used by the virtual keys) and the visible area.
const Matrix4x4 &Room_GUIInverseMatrix();
RoomRect Room_GUIVisibleArea();
void Room_UpdateViews();
void Room_FitWindow();
