/*
 * Converts pointer positions between window pixels and room coordinates through a table of ports,
 * each pairing a rectangle of the drawing area with a rectangle of the room. Window_SetPort and
 * Window_ClearPort maintain the table, while Window_Context supplies the room size, view flags and
 * application surface size. A pointer position first loses the letterbox offset from
 * Window_GetAspectViewport, then Window_PortToRoom scales it to surface pixels, makes it relative
 * to the port and maps it into the view. RoomToPortExact does the reverse. Both leave their
 * outputs untouched when a port cannot map, so callers store a fallback first or test the result.
 */
#include "Files/Graphics/Graphics_Window.h"

#include "Files/IO/IO.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstring>

ViewPortMapTable ViewPortMap;
WindowMappingContext Window_Context;

namespace {

const float kDegToRad = 3.1415927f / 180.0f;

uint32_t g_WindowColour = 0xFF000000u;
int g_MinWidth, g_MaxWidth, g_MinHeight, g_MaxHeight;

// Runs during static initialisation because zeroed memory is not a usable default: a viewSurface
// of 0 fails the -1 test in SuitableForMouse, and a port scale of 0 would be a divisor in
// Window_PortToRoom.
struct ContextInit {
  ContextInit() { Window_ResetContext(); }
} g_ContextInit;

bool UsablePort(int index) { return index >= 0 && index < WINDOW_PORT_COUNT && ViewPortMap.entries[index].active; }

// lrint follows the current rounding mode, by default nearest with halves to even: 2.5 gives 2,
// 3.5 gives 4.
int Round(double v) { return static_cast<int>(lrint(v)); }

bool SuitableForMouse(int index) {
  const WindowMappingContext &c = Window_Context;
  return c.roomRunning && ViewPortMap.entries[index].active && c.viewVisible[index] && c.viewSurface[index] == -1;
}

// The drawing-area point of a room point through one entry, unrounded.
bool RoomToPortExact(int index, float roomX, float roomY, float *x, float *y) {
  if (!UsablePort(index)) return false;
  const ViewPortEntry &e = ViewPortMap.entries[index];
  if (e.viewW == 0.0f || e.viewH == 0.0f) return false;
  // With viewX 1000, viewW 160 and portW 320, room x 1050 lands 320 * 50 / 160 = 100 pixels from
  // the port's left edge.
  float fx = e.portW * (roomX - e.viewX) / e.viewW;
  float fy = e.portH * (roomY - e.viewY) / e.viewH;
  if (std::fabs(e.angle) < 0.01f) {
    *x = e.portX + fx;
    *y = e.portY + fy;
    return true;
  }
  // The turn is about the port's centre, so offsets are measured from there and the centre is
  // added back.
  float a = e.angle * kDegToRad;
  float dx = fx - e.portW / 2, dy = fy - e.portH / 2;
  *x = e.portX + e.portW / 2 + dx * std::cos(a) + dy * std::sin(a);
  *y = e.portY + e.portH / 2 - dx * std::sin(a) + dy * std::cos(a);
  return true;
}

} // namespace

void Window_ResetContext() {
  WindowMappingContext &c = Window_Context;
  c = WindowMappingContext{};
  for (int i = 0; i < WINDOW_PORT_COUNT; ++i) c.viewSurface[i] = -1;
  c.portScaleX = c.portScaleY = 1.0f;
}

void Window_ClearPorts() {
  for (ViewPortEntry &e : ViewPortMap.entries) e.active = false;
  ViewPortMap.count = 0;
}

void Window_SetPort(int index, float portX, float portY, float portW, float portH, float viewX, float viewY,
                    float viewW, float viewH, float angle, int surface) {
  if (index < 0 || index >= WINDOW_PORT_COUNT) return;
  ViewPortEntry &e = ViewPortMap.entries[index];
  // Counted only on the change from inactive to active, so setting a port again does not count it
  // twice.
  if (!e.active) ++ViewPortMap.count;
  e.active = true;
  e.portX = portX;
  e.portY = portY;
  e.portW = portW;
  e.portH = portH;
  e.viewX = viewX;
  e.viewY = viewY;
  e.viewW = viewW;
  e.viewH = viewH;
  e.angle = angle;
  e.surface = surface;
}

void Window_ClearPort(int index) {
  if (index < 0 || index >= WINDOW_PORT_COUNT) return;
  ViewPortEntry &e = ViewPortMap.entries[index];
  if (e.active) --ViewPortMap.count;
  e.active = false;
}

int Window_GetWindowWidth() { return MouseMapSize.width; }
int Window_GetWindowHeight() { return MouseMapSize.height; }

void Window_GetAspectViewport(int *left, int *top, int *right, int *bottom) {
  const WindowMappingContext &c = Window_Context;
  int w = Window_GetWindowWidth(), h = Window_GetWindowHeight();
  *left = *top = 0;
  if (!c.surfaceInUse || !c.surfaceKeepsAspect || c.surfaceWidth <= 0 || c.surfaceHeight <= 0) {
    *right = w;
    *bottom = h;
    return;
  }
  float ratio = static_cast<float>(c.surfaceWidth) / static_cast<float>(c.surfaceHeight);
  // Compares the window height with the height the surface would have at full window width. A
  // 640x480 surface in a 1000x600 window: 600 <= 750, so it is drawn 800 wide with left 100 and
  // right 900. Otherwise the bars go above and below.
  if (h <= w / ratio) {
    float drawnW = h * ratio;
    *left = static_cast<int>((w - drawnW) / 2);
    *right = static_cast<int>(drawnW + *left);
    *bottom = h;
  } else {
    float drawnH = static_cast<float>(w) * c.surfaceHeight / c.surfaceWidth;
    *top = static_cast<int>((h - drawnH) / 2);
    *right = w;
    *bottom = static_cast<int>(drawnH + *top);
  }
}

// Expects x and y with the letterbox offset already subtracted. Only the active flag is checked,
// so hidden views and views drawn to a surface map too.
void Window_PortToRoom(int index, int x, int y, int *roomX, int *roomY) {
  if (!UsablePort(index)) return;
  const ViewPortEntry &e = ViewPortMap.entries[index];
  if (e.portW == 0.0f || e.portH == 0.0f) return;
  const WindowMappingContext &c = Window_Context;
  int left, top, right, bottom;
  Window_GetAspectViewport(&left, &top, &right, &bottom);
  // The bars on both sides are equal, so twice the offset leaves the drawn size.
  float drawW = static_cast<float>(Window_GetWindowWidth() - 2 * left);
  float drawH = static_cast<float>(Window_GetWindowHeight() - 2 * top);
  // Without an application surface the drawing area is the window itself.
  float surfW = c.surfaceInUse ? static_cast<float>(c.surfaceWidth) : drawW;
  float surfH = c.surfaceInUse ? static_cast<float>(c.surfaceHeight) : drawH;
  // A 640 wide surface drawn 1280 wide at port scale 1 gives 0.5: pointer x 400 becomes 200, which
  // is 100 inside a port starting at 100.
  float sx = drawW != 0.0f ? surfW / drawW / c.portScaleX : 1.0f;
  float sy = drawH != 0.0f ? surfH / drawH / c.portScaleY : 1.0f;
  int px = static_cast<int>(x * sx) - static_cast<int>(e.portX);
  int py = static_cast<int>(y * sy) - static_cast<int>(e.portY);
  float fx = e.viewW * px / e.portW;
  float fy = e.viewH * py / e.portH;
  if (std::fabs(e.angle) < 0.01f) {
    *roomX = Round(e.viewX + fx);
    *roomY = Round(e.viewY + fy);
    return;
  }
  // The opposite angle to RoomToPortExact, applied about the view's centre because the offset is
  // already in room units here.
  float a = -e.angle * kDegToRad;
  float dx = fx - e.viewW / 2, dy = fy - e.viewH / 2;
  *roomX = Round(e.viewX + e.viewW / 2 + dx * std::cos(a) + dy * std::sin(a));
  *roomY = Round(e.viewY + e.viewH / 2 - dx * std::sin(a) + dy * std::cos(a));
}

void Window_RoomToPort(int index, float roomX, float roomY, int *x, int *y) {
  *x = Round(roomX);
  *y = Round(roomY);
  float fx, fy;
  if (RoomToPortExact(index, roomX, roomY, &fx, &fy)) {
    *x = Round(fx);
    *y = Round(fy);
  }
}

void Window_MouseToRoom(int x, int y, int *roomX, int *roomY) {
  const WindowMappingContext &c = Window_Context;
  int left, top, right, bottom;
  Window_GetAspectViewport(&left, &top, &right, &bottom);
  x -= left;
  y -= top;
  int suitable = 0;
  for (int i = WINDOW_PORT_COUNT - 1; i >= 0; --i)
    if (SuitableForMouse(i)) ++suitable;
  if (suitable > 0) {
    // Goes from the highest index down, and the first view containing the point wins. If none
    // does, the outputs keep the last mapping made, normally that of the lowest suitable index, so
    // a pointer outside the views still gets a position.
    for (int i = WINDOW_PORT_COUNT - 1; i >= 0; --i) {
      if (!SuitableForMouse(i)) continue;
      Window_PortToRoom(i, x, y, roomX, roomY);
      const ViewPortEntry &e = ViewPortMap.entries[i];
      // The far edges are excluded: with views spanning 0 to 320 and 320 to 640, x 320 belongs to
      // the second only. The test ignores the view's angle.
      if (e.viewX <= *roomX && *roomX < e.viewX + e.viewW && e.viewY <= *roomY && *roomY < e.viewY + e.viewH) return;
    }
    return;
  }
  float drawW = static_cast<float>(Window_GetWindowWidth() - 2 * left);
  float drawH = static_cast<float>(Window_GetWindowHeight() - 2 * top);
  float scaleX = 1.0f, scaleY = 1.0f;
  // With no suitable port the whole room is stretched over the drawing area: a 640 wide room drawn
  // 1280 wide turns x 300 into 150. Without a running room the scale stays 1.
  if (c.roomRunning && drawW > 0 && drawH > 0) {
    scaleX = c.roomWidth / drawW;
    scaleY = c.roomHeight / drawH;
  }
  *roomX = static_cast<int>(x * scaleX);
  *roomY = static_cast<int>(y * scaleY);
}

void Window_GetDeviceMouse(int *x, int *y, int device) {
  if (device < 0 || device >= IO_MOUSE_DEVICES) {
    *x = *y = 0;
    return;
  }
  int wx = IO_State.deviceMouseX[device], wy = IO_State.deviceMouseY[device];
  if (Window_Context.roomRunning) {
    *x = wx;
    *y = wy;
    // The outputs already hold the window position, which remains if the chosen port has no size.
    Window_MouseToRoom(wx, wy, x, y);
  } else {
    *x = wx;
    *y = wy;
  }
}

int Window_GetDeviceMouseX(int device) {
  int x, y;
  Window_GetDeviceMouse(&x, &y, device);
  return x;
}

int Window_GetDeviceMouseY(int device) {
  int x, y;
  Window_GetDeviceMouse(&x, &y, device);
  return y;
}

// A view that cannot map answers the pointer's window position.
static void ViewMouse(int view, int *x, int *y) {
  int left, top, right, bottom;
  Window_GetAspectViewport(&left, &top, &right, &bottom);
  int wx = IO_State.deviceMouseX[0] - left, wy = IO_State.deviceMouseY[0] - top;
  *x = wx;
  *y = wy;
  Window_PortToRoom(view, wx, wy, x, y);
}

int Window_ViewMouseX(int view) {
  int x, y;
  ViewMouse(view, &x, &y);
  return x;
}

int Window_ViewMouseY(int view) {
  int x, y;
  ViewMouse(view, &x, &y);
  return y;
}

int Window_MouseX() { return IO_State.deviceMouseX[0]; }
int Window_MouseY() { return IO_State.deviceMouseY[0]; }

void Window_SetMouseInView(int view, float roomX, float roomY) {
  float x, y;
  if (RoomToPortExact(view, roomX, roomY, &x, &y)) XWindow_WarpPointer(static_cast<int>(x), static_cast<int>(y));
}

// Without an active port nothing is warped: there is no view to place the
// room point in.
void Window_SetMouse(float roomX, float roomY) {
  for (int i = 0; i < WINDOW_PORT_COUNT; ++i) {
    if (ViewPortMap.entries[i].active) {
      Window_SetMouseInView(i, roomX, roomY);
      return;
    }
  }
}

int Window_GetBackbufferWidth() { return BackbufferSize.width; }
int Window_GetBackbufferHeight() { return BackbufferSize.height; }

void Window_SetRectangle(int x, int y, int w, int h) {
  XWindow_Move(x, y);
  XWindow_Resize(w, h);
}

// Alpha is forced to opaque in storage and stripped by the getter: 0x00FF00 is kept as 0xFF00FF00
// and read back as 0x00FF00.
void Window_SetColour(uint32_t colour) { g_WindowColour = colour | 0xFF000000u; }
uint32_t Window_GetColour() { return g_WindowColour & 0xFFFFFFu; }

void Window_SetMinWidth(int value) { g_MinWidth = value; }
void Window_SetMaxWidth(int value) { g_MaxWidth = value; }
void Window_SetMinHeight(int value) { g_MinHeight = value; }
void Window_SetMaxHeight(int value) { g_MaxHeight = value; }

void Window_SetCaption(const char *text) {
  // The next call is given no text, so the caption has to be handed over first.
  Window_KeepCaption(text);
  XWindow_SetCaption();
}
