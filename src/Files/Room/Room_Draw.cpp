/*
 * Draws one frame of the current room, with DrawRoom as the driver. It runs the Pre Draw events,
 * then the room itself (once per visible view, or once whole when views are off), then Post Draw,
 * the application surface and the GUI events. DrawTheRoom paints one such area back to front, and
 * Room_DrawLayers inside it merges instances, tiles and particles by depth. Output goes through
 * the function table g_RoomDrawCalls, whose null entries are skipped or replaced by a fallback.
 * Room_UpdateViews must run before the views are drawn, because it moves them and sets the port
 * scale in RoomSettings.
 */
#include "Files/Room/Room_Draw.h"

#include "Files/Background/Background_Main.h"
#include "Files/Base/Profile.h"
#include "Files/Code/Code.h"
#include "Files/Graphics/Graphics.h"
#include "Files/IO/IO.h"
#include "Files/Object/Object.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Main.h"

#include <algorithm>
#include <cmath>

// Starts with each entry null. Entries whose result matters are tested by hand where they are
// used, with a default in place of the answer.
RoomDrawCalls g_RoomDrawCalls = {};
int ViewCurrent = 0;

namespace {

constexpr int DRAW_NORMAL = 0, DRAW_GUI = 64, DRAW_BEGIN = 72, DRAW_END = 73, DRAW_GUI_BEGIN = 74, DRAW_GUI_END = 75,
              DRAW_PRE = 76, DRAW_POST = 77;

const RoomDrawCalls &Calls() { return g_RoomDrawCalls; }

// Drops the result of `f`, and takes the arguments by value, so a structure such as a tile is
// copied before the hook sees it.
template <typename F, typename... A> void Call(F f, A... args) {
  if (f != nullptr) f(args...);
}

int WindowWidth() { return Window_GetWindowWidth(); }
int WindowHeight() { return Window_GetWindowHeight(); }

// Without a surface hook the window's size stands in, so the port scale and the drawing area are
// then worked out against the window.
void SurfaceSize(int *w, int *h) {
  if (Calls().applicationSurfaceSize != nullptr) {
    Calls().applicationSurfaceSize(w, h);
  } else {
    *w = WindowWidth();
    *h = WindowHeight();
  }
}

// The object's own event table (through its parents) unless a layer put its
// own look-up in the calls.
bool HasEvent(CInstance *inst, int type, int subtype) {
  if (inst->i_object == nullptr) return false;
  if (Calls().hasEvent != nullptr) return Calls().hasEvent(inst, type, subtype);
  return inst->i_object->HasEvent(type, subtype);
}

bool Drawable(const CInstance *inst) { return !inst->i_marked && !inst->i_deactivated && inst->i_visible; }

// True when some instance of a list of `count` might have the event. An
// instance has it only through its object, so when the objects are fewer
// than the instances and none of them has the event (own or inherited),
// the walk over the list can be left out: it would find nothing.
bool SomeInstanceMayHaveEvent(int count, int type, int subtype) {
  // Answers true when in doubt. A look-up hook may find events the object table does not know, so
  // the shortcut is off then. With 200 instances of 5 objects the objects are asked; with 5
  // instances and 200 objects walking the list is cheaper.
  if (Calls().hasEvent != nullptr || g_ObjectTable == nullptr || g_ObjectTable->GetCount() >= count) return true;
  return Event_SomeObjectHas(type, subtype);
}

// Layers go in index order, so a higher index covers a lower one. DrawTheRoom calls this twice:
// before the depth merge for the backgrounds, after it for the foregrounds.
void DrawLayers(CRoom *room, bool foreground, const RoomRect &rect) {
  for (int b = 0; b < ROOM_BACKGROUNDS; ++b) {
    const RoomBackground *layer = room->GetBackground(b);
    if (layer->visible && layer->foreground == foreground && Background_Exists(layer->index))
      Call(Calls().drawBackground, *layer, rect);
  }
}

void DrawInstance(CInstance *inst) {
  // The cap keeps deep instances in front of the background layers, which are drawn at 12000: an
  // instance at depth 15000 is drawn at 11000.
  Call(Calls().setDepth, std::min(inst->i_depth, 11000.0f));
  // A Draw event replaces the default drawing altogether: the sprite is drawn here only for
  // instances without one.
  if (HasEvent(inst, EVENT_DRAW, DRAW_NORMAL)) {
    PerformInstanceEvent(inst, inst, EVENT_DRAW, DRAW_NORMAL);
  } else if (Sprite_Exists(inst->i_spriteindex)) {
    // Exact comparison is enough, since these are the untouched values; any change to scale,
    // angle, blend or alpha gives false.
    bool simple = inst->i_imagescalex == 1.0f && inst->i_imagescaley == 1.0f && inst->i_imageangle == 0.0f &&
                  inst->i_imageblend == 0xFFFFFF && inst->i_imagealpha == 1.0f;
    Call(Calls().drawInstanceSprite, inst, simple);
  }
}

} // namespace

void Room_DrawEventAll(const RoomRect &rect, int type, int subtype) {
  Room_DrawEventAllClearFirst(rect, type, subtype, false);
}

// The clear waits for the first instance that really has the event, so nothing is cleared when
// none has it. The result tells DrawRoom whether it still has to clear.
bool Room_DrawEventAllClearFirst(const RoomRect &rect, int type, int subtype, bool clear) {
  // Set ahead of the early returns, so the area takes effect even when no event runs.
  Call(Calls().setVisibleArea, rect);
  CRoom *room = Room_Current();
  bool cleared = false;
  if (room == nullptr) return false;
  if (!SomeInstanceMayHaveEvent(room->GetActiveList()->GetCount(), type, subtype)) return false;
  CInstance *inst = room->GetActiveList()->GetLast();
  while (inst != nullptr) {
    // Read before the event runs, so the walk does not depend on the links of an instance whose
    // own code may have changed the list.
    CInstance *prev = inst->i_prev;
    if (prev != nullptr) Prefetch_Ahead(inst, prev, sizeof(CInstance));
    if (Drawable(inst) && HasEvent(inst, type, subtype)) {
      if (clear && !cleared) {
        Call(Calls().clearColour, Window_GetColour());
        cleared = true;
      }
      PerformInstanceEvent(inst, inst, type, subtype);
    }
    inst = prev;
  }
  return cleared;
}

// A three-way merge from the deepest item to the nearest: instances from the list's tail, tiles
// from index 0, particles by depth P. It relies on both lists being in depth order. At equal depth
// the instance comes first, then particles, then the tile. With instances at 10 and 0, a tile at
// 10 and particles at 5, the order is instance 10, tile 10, particles 5, instance 0.
void Room_DrawLayers(const RoomRect &rect) {
  CRoom *room = Room_Current();
  if (room == nullptr) return;
  CInstance *I = room->GetActiveList()->GetLast();
  int t = 0;
  // -1e9 stands for "no particles left"; the tests below compare with -1e8, so a depth at or under
  // that counts as none.
  float P = Calls().particleMaxDepth != nullptr ? Calls().particleMaxDepth() : -1e9f;
  for (;;) {
    // Read anew on each round, because a Draw event may add or delete tiles; GetTile gives null
    // once t is past the end.
    const int T = room->GetTileCount();
    if (t >= T && I == nullptr && P <= -1e8f) {
      Call(Calls().flush);
      return;
    }
    if (I != nullptr && I->i_prev != nullptr) Prefetch_Ahead(I, I->i_prev, sizeof(CInstance));
    if (I != nullptr && !Drawable(I)) {
      I = I->i_prev;
      continue;
    }
    RoomTile *tile = room->GetTile(t);
    if (tile != nullptr && !tile->visible) {
      ++t;
      continue;
    }
    // Strictly above the instance but equal or above the tile: this pair of tests sets the order
    // at equal depths.
    if (P > -1e8f && (I == nullptr || P > I->i_depth) && (tile == nullptr || P >= tile->depth)) {
      Call(Calls().setDepth, std::min(P, 11000.0f));
      Call(Calls().particleDrawAtDepth, P);
      // Each answer has to lie below the previous P, or the loop would draw the same depth again
      // without end.
      P = Calls().particleNextDepthBelow != nullptr ? Calls().particleNextDepthBelow(P) : -1e9f;
      continue;
    }
    if (tile != nullptr && (I == nullptr || tile->depth > I->i_depth)) {
      Call(Calls().setDepth, std::min(tile->depth, 11000.0f));
      float x0 = tile->x, x1 = tile->x + static_cast<float>(tile->width) * tile->xscale;
      float y0 = tile->y, y1 = tile->y + static_cast<float>(tile->height) * tile->yscale;
      // A negative scale puts the far edge first: x 100, width 32 and xscale -1 give 100 and 68,
      // swapped to 68 and 100 so the overlap test works.
      if (x0 > x1) std::swap(x0, x1);
      if (y0 > y1) std::swap(y0, y1);
      if (Background_Exists(tile->background) && x0 <= static_cast<float>(rect.right) &&
          y0 <= static_cast<float>(rect.bottom) && x1 >= static_cast<float>(rect.left) &&
          y1 >= static_cast<float>(rect.top))
        Call(Calls().drawTile, *tile);
      // Moves on whether the tile was drawn or lay outside the area.
      ++t;
      continue;
    }
    if (I == nullptr) continue; // only tiles or systems were left; handled above
    // Taken before drawing, since the instance's Draw event may alter the list.
    CInstance *prev = I->i_prev;
    DrawInstance(I);
    I = prev;
  }
}

// Paints one area of the room in a fixed order: clear, Draw Begin events, backgrounds, the depth
// merge, foregrounds, Draw End events.
void DrawTheRoom(const RoomRect &rect) {
  ProfilerScope scope(PROFILE_DRAW_THE_ROOM);
  CRoom *room = Room_Current();
  if (room == nullptr) return;
  Call(Calls().setVisibleArea, rect);
  int flags = 0;
  uint32_t colour = 0;
  if (Calls().mode3D != nullptr && Calls().mode3D()) flags |= 2;
  if (room->ShowColour()) {
    flags |= 1;
    // The top byte is forced to 0xFF, so the clear colour is opaque whatever the room's value
    // holds there.
    colour = static_cast<uint32_t>(room->GetColour()) | 0xFF000000u;
  }
  // 3-D mode forces a clear even when the room shows no colour. Bits 2 and 4 join every clear made
  // here: 3-D alone gives 6, a shown colour gives 7.
  if (flags != 0) Call(Calls().clear, colour, flags | 2 | 4);
  Room_DrawEventAll(rect, EVENT_DRAW, DRAW_BEGIN);
  // Behind everything in the merge, whose depths are capped at 11000.
  Call(Calls().setDepth, 12000.0f);
  DrawLayers(room, false, rect);
  // The three merges of the original differ only in which items they can
  // meet; one merge handles all of them in the same order.
  Room_DrawLayers(rect);
  Call(Calls().setDepth, -12000.0f);
  DrawLayers(room, true, rect);
  Call(Calls().setDepth, -13000.0f);
  Room_DrawEventAll(rect, EVENT_DRAW, DRAW_END);
}

// Works in two passes: first each visible view moves after the instance it follows, then the ports
// are handed to the window and the port scale is worked out from their union.
void Room_UpdateViews() {
  CRoom *room = Room_Current();
  if (room == nullptr) return;
  if (!room->GetViewsEnabled()) {
    // The port scale is left alone on this path, so it keeps the 1 that DrawRoom set just before.
    for (int v = 0; v < ROOM_VIEWS; ++v) Window_ClearPort(v);
    return;
  }
  for (int v = 0; v < ROOM_VIEWS; ++v) {
    RoomView *view = room->GetView(v);
    if (!view->visible) continue;
    CInstance *followed = nullptr;
    // One field holds two kinds of target: values from INSTANCE_FIRST_ID up are an instance id,
    // smaller non-negative ones an object index, and negative ones mean nothing is followed.
    if (view->object >= INSTANCE_FIRST_ID) {
      followed = Instance_Find(view->object);
      if (followed != nullptr && (followed->i_marked || followed->i_deactivated)) followed = nullptr;
    } else if (view->object >= 0 && Object_Exists(view->object)) {
      // The first live instance of the object or its descendants.
      SLinkedListIterator<CInstance> it = Object_GetInstanceIteratorWithChildren(Object_Get(view->object));
      for (CInstance *inst = SLinkedList_IteratorValue(&it); inst != nullptr; inst = SLinkedList_IteratorNext(&it)) {
        if (inst->i_marked || inst->i_deactivated) continue;
        followed = inst;
        break;
      }
    }
    if (followed == nullptr) continue;
    float px = std::floor(followed->i_x), py = std::floor(followed->i_y);
    float nx = view->xview, ny = view->yview;
    const float hb = static_cast<float>(view->hborder), vb = static_cast<float>(view->vborder);
    // The view moves only when the target comes within the border of an edge. With xview 100,
    // wview 640 and border 32, a target at 700 leaves it alone (732 is under 740), while one at
    // 720 gives 752 - 640 = 112. Borders that fill the view centre it on the target instead.
    if (2.0f * hb < view->wview) {
      if (px - hb < view->xview) {
        nx = px - hb;
      } else if (px + hb > view->xview + view->wview) {
        nx = px + hb - view->wview;
      }
    } else {
      nx = px - view->wview / 2.0f;
    }
    if (2.0f * vb < view->hview) {
      if (py - vb < view->yview) {
        ny = py - vb;
      } else if (py + vb > view->yview + view->hview) {
        ny = py + vb - view->hview;
      }
    } else {
      ny = py - view->hview / 2.0f;
    }
    // The left edge is held first and the right edge second, so the right wins when the view is
    // wider than the room: width 500 with wview 640 ends at -140.
    if (nx < 0.0f) nx = 0.0f;
    if (nx + view->wview > static_cast<float>(room->GetWidth()))
      nx = static_cast<float>(room->GetWidth()) - view->wview;
    if (ny < 0.0f) ny = 0.0f;
    if (ny + view->hview > static_cast<float>(room->GetHeight()))
      ny = static_cast<float>(room->GetHeight()) - view->hview;
    // Applied last, as a limit on the step from the old position: from 100 towards 150 with hspeed
    // 4 gives 104. A negative speed means no limit, and 0 keeps the view still.
    if (view->hspeed >= 0 && std::fabs(nx - view->xview) > static_cast<float>(view->hspeed))
      nx = nx < view->xview ? view->xview - static_cast<float>(view->hspeed)
                            : view->xview + static_cast<float>(view->hspeed);
    if (view->vspeed >= 0 && std::fabs(ny - view->yview) > static_cast<float>(view->vspeed))
      ny = ny < view->yview ? view->yview - static_cast<float>(view->vspeed)
                            : view->yview + static_cast<float>(view->vspeed);
    view->xview = nx;
    view->yview = ny;
  }
  // Starts inside out, so the first visible port replaces all four values.
  int left = 999999, top = 999999, right = -999999, bottom = -999999;
  Window_Context.roomRunning = true;
  Window_Context.roomWidth = room->GetWidth();
  Window_Context.roomHeight = room->GetHeight();
  for (int v = 0; v < ROOM_VIEWS; ++v) {
    // Every port is cleared first, so a view that has been hidden leaves no old port behind.
    Window_ClearPort(v);
    const RoomView *view = room->GetView(v);
    Window_Context.viewVisible[v] = view->visible;
    Window_Context.viewSurface[v] = view->surface_id;
    if (!view->visible) continue;
    Window_SetPort(v, static_cast<float>(view->xport), static_cast<float>(view->yport),
                   static_cast<float>(view->wport), static_cast<float>(view->hport), view->xview, view->yview,
                   view->wview, view->hview, view->angle, view->surface_id);
    left = std::min(left, view->xport);
    top = std::min(top, view->yport);
    right = std::max(right, view->xport + view->wport);
    bottom = std::max(bottom, view->yport + view->hport);
  }
  // With no visible view the union is empty: the scale keeps its value
  // rather than turning negative.
  if (right <= left || bottom <= top) return;
  int sw, sh;
  SurfaceSize(&sw, &sh);
  // Stretches the union of the ports over the surface: ports spanning 640 pixels on a surface 1280
  // wide give a scale of 2.
  RoomSettings.portScaleX = static_cast<float>(sw) / static_cast<float>(right - left);
  RoomSettings.portScaleY = static_cast<float>(sh) / static_cast<float>(bottom - top);
  Window_Context.portScaleX = RoomSettings.portScaleX;
  Window_Context.portScaleY = RoomSettings.portScaleY;
}

// Finds where a sw by sh surface goes in a w by h window, centred with bars when the aspect is
// kept. For 640x480 in 1280x720, full width would need a height of 960, more than 720, so the
// width becomes 720 * 640 / 480 = 960 and x runs from 160 to 1120.
void Room_ApplicationSurfaceArea(int sw, int sh, int w, int h, bool keepAspect, float *x0, float *y0, float *x1,
                                 float *y1) {
  *x0 = 0.0f;
  *y0 = 0.0f;
  *x1 = static_cast<float>(w);
  *y1 = static_cast<float>(h);
  // Also keeps a surface with no size out of the divisions below; the area is then the whole
  // window.
  if (!keepAspect || sw <= 0 || sh <= 0) return;
  const float a = static_cast<float>(sw) / static_cast<float>(sh);
  const float needed = static_cast<float>(w) / a;
  if (static_cast<float>(h) > needed) {
    float d = static_cast<float>(w) * static_cast<float>(sh) / static_cast<float>(sw);
    *y0 = (static_cast<float>(h) - d) / 2.0f;
    *y1 = *y0 + d;
  } else if (needed > static_cast<float>(h)) {
    float d = static_cast<float>(h) * static_cast<float>(sw) / static_cast<float>(sh);
    *x0 = (static_cast<float>(w) - d) / 2.0f;
    *x1 = *x0 + d;
  }
}

// Sizes the back buffer to the room, or with views on to the furthest right and bottom edges of
// the visible ports, and never beyond the display when its size is known.
void Room_FitWindow() {
  CRoom *room = Room_Current();
  if (room == nullptr) return;
  int w, h;
  if (!room->GetViewsEnabled()) {
    w = room->GetWidth();
    h = room->GetHeight();
  } else {
    // The smallest size allowed with views on, which also serves when no view is visible.
    w = 8;
    h = 8;
    for (int v = 0; v < ROOM_VIEWS; ++v) {
      const RoomView *view = room->GetView(v);
      if (!view->visible) continue;
      w = std::max(w, view->xport + view->wport);
      h = std::max(h, view->yport + view->hport);
    }
  }
  if (Calls().displaySize != nullptr) {
    int dw, dh;
    Calls().displaySize(&dw, &dh);
    w = std::min(w, dw);
    h = std::min(h, dh);
  }
  // Asks for a resize only when the size really differs.
  if (w != Window_GetBackbufferWidth() || h != Window_GetBackbufferHeight()) Call(Calls().setBackbufferSize, w, h);
}

namespace {

// Shared state of the GUI pass, identity until Room_SetGUIProjection first fills it.
Matrix4x4 s_GUIInverse = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
RoomRect s_GUIRect = {0, 0, 0, 0};

void SetViewCurrent(int v) { ViewCurrent = v; }

// Scale rows by (sx, sy, 1), then translate.
Matrix4x4 ScaleThenTranslate(float sx, float sy, float tx, float ty, float tz) {
  // Translation sits in elements 12 to 14, so a point x becomes x * sx + tx.
  Matrix4x4 m;
  Matrix_Identity(&m);
  m.m[0] = sx;
  m.m[5] = sy;
  m.m[12] = tx;
  m.m[13] = ty;
  m.m[14] = tz;
  return m;
}

// Marks a maximise offset that was not given; it counts as 0. The value is 2 to the power 31,
// which a float holds exactly, so comparing with != is reliable.
constexpr float GUI_OFFSET_UNSET = 2147483648.0f;

} // namespace

const Matrix4x4 &Room_GUIInverseMatrix() { return s_GUIInverse; }
RoomRect Room_GUIVisibleArea() { return s_GUIRect; }

// `view` takes GUI coordinates to ones with the origin at the window's centre; `inverse` takes a
// window pixel, counted from the top left, back to the GUI. With a window and viewport 1280 wide
// and guiWidth 640, sx is 2 and ox is -640, so pixel 300 becomes (300 - 640 + 640) / 2 = 150.
void Room_ComputeGUIMatrices(Matrix4x4 *view, Matrix4x4 *inverse, float *sx, float *sy, float *ox, float *oy) {
  const float ww = static_cast<float>(WindowWidth()), wh = static_cast<float>(WindowHeight());
  const RoomDrawSettings &g = RoomSettings;
  // A negative GUI size means the window's own size is used.
  const float gw = g.guiWidth < 0 ? ww : static_cast<float>(g.guiWidth);
  const float gh = g.guiHeight < 0 ? wh : static_cast<float>(g.guiHeight);
  int x0, y0, x1, y1;
  Window_GetAspectViewport(&x0, &y0, &x1, &y1);
  const float dw = static_cast<float>(x1 - x0), dh = static_cast<float>(y1 - y0);
  // Normally the GUI is stretched over the aspect viewport; when maximised, the scale and offset
  // come straight from the settings and the viewport plays no part.
  if (!g.guiMaximise) {
    *sx = g.guiWidth < 0 || gw == 0.0f ? 1.0f : dw / gw;
    *sy = g.guiHeight < 0 || gh == 0.0f ? 1.0f : dh / gh;
    *ox = -std::floor(dw / 2.0f);
    *oy = -std::floor(dh / 2.0f);
  } else {
    *ox = -std::floor(ww / 2.0f) + (g.guiMaximiseOffsetX != GUI_OFFSET_UNSET ? g.guiMaximiseOffsetX : 0.0f);
    *oy = -std::floor(wh / 2.0f) + (g.guiMaximiseOffsetY != GUI_OFFSET_UNSET ? g.guiMaximiseOffsetY : 0.0f);
    *sx = g.guiMaximiseScaleX;
    *sy = g.guiMaximiseScaleY;
  }
  // A zero scale would make the inverse infinite; such a GUI draws nothing anyway.
  const float isx = *sx != 0.0f ? 1.0f / *sx : 0.0f, isy = *sy != 0.0f ? 1.0f / *sy : 0.0f;
  *view = ScaleThenTranslate(*sx, *sy, *ox, *oy, 1.0f);
  *inverse = ScaleThenTranslate(isx, isy, -(*ox + ww / 2.0f) * isx, -(*oy + wh / 2.0f) * isy, -1.0f);
}

// Refreshes the stored inverse matrix and visible rectangle together, so both getters and the
// input code agree with the view matrix just set.
void Room_SetGUIProjection() {
  Matrix4x4 view;
  float sx, sy, ox, oy;
  Room_ComputeGUIMatrices(&view, &s_GUIInverse, &sx, &sy, &ox, &oy);
  IO_SetWindowToGuiMatrix(s_GUIInverse.m);
  Call(Calls().setMatrix, 0, view);
  const float ww = static_cast<float>(WindowWidth()), wh = static_cast<float>(WindowHeight());
  if (sx == 0.0f || sy == 0.0f) {
    s_GUIRect = {0, 0, 0, 0};
  } else {
    // The window's edges taken back into GUI coordinates, rounded outwards so a partly visible
    // pixel at the rim still counts.
    s_GUIRect = {static_cast<int32_t>(std::floor((-ww / 2.0f - ox) / sx)),
                 static_cast<int32_t>(std::floor((-wh / 2.0f - oy) / sy)),
                 static_cast<int32_t>(std::ceil((ww / 2.0f - ox) / sx)),
                 static_cast<int32_t>(std::ceil((wh / 2.0f - oy) / sy))};
  }
  Call(Calls().setVisibleArea, s_GUIRect);
}

void Room_SetWindowProjection() {
  const int ww = WindowWidth(), wh = WindowHeight();
  Call(Calls().setViewport, 0, 0, ww, wh);
  // Lets a render target with the opposite vertical direction flip the projection; without the
  // hook no flip is made.
  const int ySign = Calls().targetYSign != nullptr ? Calls().targetYSign() : 1;
  Matrix4x4 projection;
  Matrix_Ortho(&projection, static_cast<float>(ww), -(static_cast<float>(wh) * static_cast<float>(ySign)), 1.0f,
               32000.0f);
  Call(Calls().setMatrix, 1, projection);
  Room_SetGUIProjection();
}

// The order of the passes matters: Pre Draw must come before the application surface becomes the
// target, and Post Draw after it is released, so that both draw to the window.
void DrawRoom() {
  ProfilerScope scope(PROFILE_DRAW_ROOM);
  CRoom *room = Room_Current();
  if (room == nullptr) return;
  const int ww = WindowWidth(), wh = WindowHeight();
  const bool inUse = Calls().applicationSurfaceUpkeep != nullptr && Calls().applicationSurfaceUpkeep();
  const RoomRect window{0, 0, ww, wh};
  Call(Calls().setViewport, 0, 0, ww, wh);
  Call(Calls().setViewArea, 0.0f, 0.0f, static_cast<float>(ww), static_cast<float>(wh), 0.0f);
  // Pre Draw works in window pixels, so no port scale may apply. Room_UpdateViews sets the real
  // scale later.
  RoomSettings.portScaleX = RoomSettings.portScaleY = 1.0f;
  const bool clearFirst = room->GetClearDisplay() && inUse;
  const bool clearedPre = Room_DrawEventAllClearFirst(window, EVENT_DRAW, DRAW_PRE, clearFirst);
  if (inUse) Call(Calls().setApplicationSurfaceTarget);
  Room_UpdateViews();
  // Room_DrawLayers takes tiles from index 0 as the deepest, so they have to be in order before
  // any view is drawn.
  room->SortTilesIfNeeded();
  if (room->GetViewsEnabled()) {
    // Done once ahead of the loop; clearing inside it would wipe the views already drawn.
    if (room->GetClearViewBackground()) Call(Calls().clearColour, Window_GetColour());
    for (int v = 0; v < ROOM_VIEWS; ++v) {
      SetViewCurrent(v);
      const RoomView *view = room->GetView(v);
      if (!view->visible) continue;
      // Kept so that each view starts from the same scale, whatever the event code run by the
      // previous one did to it.
      const float sx = RoomSettings.portScaleX, sy = RoomSettings.portScaleY;
      int w = 0, h = 0;
      bool ownTarget = false;
      if (view->surface_id != -1 && Calls().viewSurfaceTarget != nullptr) {
        // Drawing still queued belongs to the old target and must go out before the switch.
        Call(Calls().flush);
        ownTarget = Calls().viewSurfaceTarget(view->surface_id, &w, &h);
      }
      // A view with its own surface fills all of it and ignores its port. If the surface could not
      // be set, the view falls back to its port, scaled: xport 320 at scale 2 starts at 640.
      if (ownTarget) {
        Call(Calls().setViewport, 0, 0, w, h);
      } else {
        Call(Calls().setViewport, static_cast<int>(static_cast<float>(view->xport) * sx),
             static_cast<int>(static_cast<float>(view->yport) * sy),
             static_cast<int>(static_cast<float>(view->wport) * sx),
             static_cast<int>(static_cast<float>(view->hport) * sy));
      }
      Call(Calls().setViewArea, view->xview, view->yview, view->wview, view->hview, view->angle);
      const RoomRect rect = {static_cast<int32_t>(view->xview), static_cast<int32_t>(view->yview),
                             static_cast<int32_t>(view->xview + view->wview),
                             static_cast<int32_t>(view->yview + view->hview)};
      DrawTheRoom(rect);
      if (ownTarget) Call(Calls().resetTarget);
      RoomSettings.portScaleX = sx;
      RoomSettings.portScaleY = sy;
    }
    Call(Calls().flush);
  } else {
    SetViewCurrent(0);
    Call(Calls().flush);
    int sw, sh;
    SurfaceSize(&sw, &sh);
    Call(Calls().setViewport, 0, 0, sw, sh);
    Call(Calls().setViewArea, 0.0f, 0.0f, static_cast<float>(room->GetWidth()), static_cast<float>(room->GetHeight()),
         0.0f);
    DrawTheRoom(RoomRect{0, 0, room->GetWidth(), room->GetHeight()});
  }
  if (inUse) {
    Call(Calls().resetTarget);
    // After the reset above, anything left on the stack was set by event code and not undone. The
    // rest of the frame is dropped, so Post Draw and the GUI events do not run.
    if (Calls().surfaceStackEmpty != nullptr && !Calls().surfaceStackEmpty()) {
      ShowErrorMessage("Unbalanced surface stack. You MUST use surface_reset_target() for each set.", false);
      return;
    }
  }
  // Post Draw runs in window coordinates and always in 2-D; the flag is put
  // back for the GUI pass, which switches 3-D off through the renderer.
  const bool was3D = Calls().mode3D != nullptr && Calls().mode3D();
  Call(Calls().setMode3DFlag, false);
  Call(Calls().setViewport, 0, 0, ww, wh);
  Call(Calls().setViewArea, 0.0f, 0.0f, static_cast<float>(ww), static_cast<float>(wh), 0.0f);
  const float sx = RoomSettings.portScaleX, sy = RoomSettings.portScaleY;
  RoomSettings.portScaleX = RoomSettings.portScaleY = 1.0f;
  // The clear that Pre Draw left undone because no instance had that event; it has to come before
  // Post Draw, or it would wipe its output.
  if (clearFirst && !clearedPre) Call(Calls().clearColour, Window_GetColour());
  Room_DrawEventAll(window, EVENT_DRAW, DRAW_POST);
  RoomSettings.portScaleX = sx;
  RoomSettings.portScaleY = sy;
  // With automatic drawing off, showing the surface is left to the game's own events.
  if (inUse && ApplicationSurface.drawAutomatically) {
    int sw, sh;
    SurfaceSize(&sw, &sh);
    float x0, y0, x1, y1;
    Room_ApplicationSurfaceArea(sw, sh, ww, wh, Window_Context.surfaceKeepsAspect, &x0, &y0, &x1, &y1);
    // At the exact area: a letterbox's edges may fall between pixels.
    Call(Calls().drawApplicationSurface, x0, y0, x1 - x0, y1 - y0);
  }
  Call(Calls().setMode3DFlag, was3D);
  // Read before 3-D is switched off, so both settings can be put back after the GUI pass.
  const bool perspective = Calls().perspective != nullptr && Calls().perspective();
  Call(Calls().setMode3D, false);
  Call(Calls().setDepth, 0.0f);
  RoomSettings.inGUIPass = true;
  Room_SetWindowProjection();
  // Valid only after Room_SetWindowProjection, which recomputes the rectangle; the copy gives all
  // three GUI events the same area.
  const RoomRect gui = s_GUIRect;
  Room_DrawEventAll(gui, EVENT_DRAW, DRAW_GUI_BEGIN);
  Room_DrawEventAll(gui, EVENT_DRAW, DRAW_GUI);
  Room_DrawEventAll(gui, EVENT_DRAW, DRAW_GUI_END);
  RoomSettings.inGUIPass = false;
  // Drawn after the GUI events so that it lies on top, and before 3-D is restored.
  Call(Calls().drawCursor);
  Call(Calls().setMode3D, was3D);
  Call(Calls().setPerspective, perspective);
  SetViewCurrent(0);
}
