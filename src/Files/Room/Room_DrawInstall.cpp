// Joins room drawing to the renderer and the resources it draws: the calls
// of g_RoomDrawCalls, the graphics layer's questions about the GUI pass and
// the current room, and what input asks of the GUI.
#include "Files/Room/Room_Draw.h"

#include <cmath>
#include <cstring>

#include "Files/Background/Background_Main.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/IO/IO.h"
#include "Files/Object/Object.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Main.h"

namespace {

// Draws one background layer over the visible part of the room. The edges in rect become an origin
// and a size, so left 100 and right 740 pass on as x 100 and width 640. A layer whose index has no
// background draws nothing.
void DrawRoomBackground(const RoomBackground &layer, const RoomRect &rect) {
  CBackground *b = Background_Data(layer.index);
  if (b != nullptr)
    b->DrawTiled(layer.x, layer.y, layer.xscale, layer.yscale, layer.htiled, layer.vtiled,
                 static_cast<float>(rect.left), static_cast<float>(rect.top),
                 static_cast<float>(rect.right - rect.left), static_cast<float>(rect.bottom - rect.top),
                 static_cast<uint32_t>(layer.blend), layer.alpha);
}

// left, top, width and height pick the part of the background to draw, while x and y place it in
// the room. As with layers, a missing background skips the tile.
void DrawRoomTile(const RoomTile &tile) {
  CBackground *b = Background_Data(tile.background);
  if (b != nullptr)
    b->DrawPart(static_cast<float>(tile.left), static_cast<float>(tile.top), static_cast<float>(tile.width),
                static_cast<float>(tile.height), tile.x, tile.y, tile.xscale, tile.yscale,
                static_cast<uint32_t>(tile.blend), tile.alpha);
}

// An instance without a Draw event draws its own sprite, marked as the
// instance being drawn for the skeleton renderer.
void DrawInstanceSprite(CInstance *inst, bool simple) {
  CSprite *sprite = Sprite_Data(inst->GetSpriteIndex());
  // Returning before Sprite_SetDrawInstance means a missing sprite leaves no instance marked.
  if (sprite == nullptr) return;
  Sprite_SetDrawInstance(inst);
  const float index = inst->GetImageIndex();
  // The simple path passes only frame and position, so scale, angle, blend and alpha have no
  // effect on it. The two paths also round differently below zero: an image index of -0.5 gives
  // frame -1 here through floor, but 0 in the full draw, where the cast truncates.
  if (simple)
    sprite->DrawSimple(static_cast<int>(std::floor(index)), inst->GetX(), inst->GetY());
  else
    sprite->Draw(static_cast<int>(index), inst->GetX(), inst->GetY(), inst->GetImageXScale(), inst->GetImageYScale(),
                 inst->GetImageAngle(), inst->GetImageBlend(), inst->GetImageAlpha());
  // The mark must not outlive this draw, or later sprite draws would still be tied to this
  // instance.
  Sprite_SetDrawInstance(nullptr);
}

// Without a current room the outputs are left untouched, so a caller may use them only after a
// true result.
bool RoomSize(int *w, int *h) {
  CRoom *room = Room_Current();
  if (room == nullptr) return false;
  *w = room->GetWidth();
  *h = room->GetHeight();
  return true;
}

} // namespace

// Has to run before a room is drawn through the table. The particle, event and cursor entries are
// not assigned here and keep what they held.
void RoomDraw_Install() {
  RoomDrawCalls &c = g_RoomDrawCalls;
  c.setViewport = [](int x, int y, int w, int h) { D3D_SetViewport(x, y, w, h); };
  c.setViewArea = [](float x, float y, float w, float h, float angle) {
    // The entries that test IsReady do nothing until the graphics are ready, so room drawing can
    // call them without checking first.
    if (Graphics::IsReady()) D3D_SetViewArea(x, y, w, h, angle);
  };
  // The rectangle is written straight into g_View, so the view has to be marked dirty for the
  // change to be noticed.
  c.setVisibleArea = [](const RoomRect &r) {
    g_View.visible[0] = r.left;
    g_View.visible[1] = r.top;
    g_View.visible[2] = r.right;
    g_View.visible[3] = r.bottom;
    D3D_MarkViewDirty();
  };
  c.clear = [](uint32_t colour, int flags) { Graphics::Clear(colour, 1.0f, 0, flags); };
  c.clearColour = RoomDraw_ClearColour;
  c.setDepth = D3D_SetDepth;
  c.flush = [] {
    if (Graphics::IsReady()) Graphics::Flush();
  };
  c.mode3D = [] { return g_Mode3D; };
  c.setMode3D = [](bool on) {
    if (Graphics::IsReady()) D3D_SetMode3D(on);
  };
  c.setMode3DFlag = [](bool on) { g_Mode3D = on; };
  c.perspective = [] { return g_D3DSettings.perspective; };
  c.setPerspective = [](bool on) { D3D_SetPerspective(on ? 1 : 0); };
  c.setMatrix = [](int kind, const Matrix4x4 &m) {
    if (Graphics::IsReady()) D3D_SetMatrix(kind == 0 ? MATRIX_VIEW : MATRIX_PROJECTION, &m);
  };
  // A flip of 0 counts as +1, so callers can multiply by the sign without losing the coordinate.
  c.targetYSign = [] { return g_View.flip != 0 ? g_View.flip : 1; };
  c.applicationSurfaceUpkeep = ApplicationSurface_Upkeep;
  c.applicationSurfaceSize = ApplicationSurface_Size;
  c.setApplicationSurfaceTarget = [] {
    if (Graphics::IsReady()) Surface_SetTarget(0, ApplicationSurfaceId);
  };
  c.viewSurfaceTarget = RoomDraw_ViewSurfaceTarget;
  c.resetTarget = RoomDraw_ResetTarget;
  c.surfaceStackEmpty = [] { return Surface_StackWords() == 0; };
  c.drawApplicationSurface = ApplicationSurface_Draw;
  c.displaySize = [](int *w, int *h) {
    // Without a display there is nothing to clamp to.
    *w = DisplaySize.width > 0 ? DisplaySize.width : 1 << 30;
    *h = DisplaySize.height > 0 ? DisplaySize.height : 1 << 30;
  };
  c.setBackbufferSize = D3D_SetBackbufferSize;
  c.drawBackground = DrawRoomBackground;
  c.drawTile = DrawRoomTile;
  c.drawInstanceSprite = DrawInstanceSprite;

  // Answers whether the GUI pass is running and, if it is, sets the window projection before
  // returning true. Outside the pass nothing is changed.
  g_RoomDrawQueryHooks.guiProjection = [] {
    if (!RoomSettings.inGUIPass) return false;
    Room_SetWindowProjection();
    return true;
  };
  g_RoomDrawQueryHooks.roomSize = RoomSize;
}

void Room_DrawVirtualKeys() {
  if (IO_VirtualKeys == nullptr) return;
  // Drawn every frame: the vertices live in one static block.
  static VirtualKeyVertex v[IO_VIRTUAL_KEY_COUNT * 6];
  int x0, y0, x1, y1;
  // Only the top left corner of the letterbox goes into the quads; x1 and y1 are filled but not
  // passed on.
  Window_GetAspectViewport(&x0, &y0, &x1, &y1);
  // The GUI size set by display_set_gui_size (-1 for the window's size).
  const int n = IO_BuildVirtualKeyQuads(Window_GetWindowWidth(), Window_GetWindowHeight(), RoomSettings.guiWidth,
                                        RoomSettings.guiHeight, x0, y0, v);
  if (n > 0) Graphics_DrawVirtualKeyQuads(v, n);
}
