// Window-to-room mapping: the view ports drawn this frame turn pointer
// positions in window pixels into room positions and back. Also the window
// colour, the letterbox of the application surface and the window size
// limits; the caption and the window sizes are kept by the window itself
// (Platform/Linux/TFormM.h).
#pragma once

#include <cstdint>

constexpr int WINDOW_PORT_COUNT = 32;

struct ViewPortEntry {
  bool active;
  float viewX, viewY, viewW, viewH;
  float portX, portY, portW, portH;
  float angle;
  int32_t surface;
};

struct ViewPortMapTable {
  ViewPortEntry entries[WINDOW_PORT_COUNT];
  int32_t count;
};
extern ViewPortMapTable ViewPortMap;

// What the mapping reads of the rooms, views and the application surface.
// The room and renderer layers keep it current; the defaults are "no room,
// no application surface, port scale 1".
struct WindowMappingContext {
  bool roomRunning;
  int roomWidth, roomHeight;
  bool viewVisible[WINDOW_PORT_COUNT];
  int viewSurface[WINDOW_PORT_COUNT]; // -1 draws to the screen
  bool surfaceInUse;
  bool surfaceKeepsAspect;
  int surfaceWidth, surfaceHeight;
  float portScaleX, portScaleY;
};
extern WindowMappingContext Window_Context;
void Window_ResetContext();

void Window_ClearPorts();
void Window_SetPort(int index, float portX, float portY, float portW, float portH, float viewX, float viewY,
                    float viewW, float viewH, float angle, int surface);
void Window_ClearPort(int index);
void Window_GetAspectViewport(int *left, int *top, int *right, int *bottom);
void Window_PortToRoom(int index, int x, int y, int *roomX, int *roomY);
void Window_RoomToPort(int index, float roomX, float roomY, int *x, int *y);
void Window_MouseToRoom(int x, int y, int *roomX, int *roomY);
void Window_GetDeviceMouse(int *x, int *y, int device);
int Window_GetDeviceMouseX(int device);
int Window_GetDeviceMouseY(int device);
int Window_ViewMouseX(int view);
int Window_ViewMouseY(int view);
int Window_MouseX();
int Window_MouseY();
void Window_SetMouseInView(int view, float roomX, float roomY);
void Window_SetMouse(float roomX, float roomY);
int Window_GetBackbufferWidth();
int Window_GetBackbufferHeight();
// The window's drawing size (window pixels) as the mapping sees it.
int Window_GetWindowWidth();
int Window_GetWindowHeight();
void Window_SetRectangle(int x, int y, int w, int h);
void Window_SetColour(uint32_t colour);
uint32_t Window_GetColour();
void Window_SetMinWidth(int value);
void Window_SetMaxWidth(int value);
void Window_SetMinHeight(int value);
void Window_SetMaxHeight(int value);
void Window_SetCaption(const char *text);
