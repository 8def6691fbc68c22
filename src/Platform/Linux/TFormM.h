// The X11 game window with its GLX context, the hidden dialog window, the
// window operations and cursors, and the X event pump. Only the .cpp files
// of this folder include the X11 and GL headers; the handles are kept here as
// plain integers and pointers.
#pragma once

#include <cstdint>

struct _XDisplay;
class TDialog;

extern _XDisplay *GameDisplay;
extern unsigned long GameWindow;
extern unsigned long GameWindowHandle;
extern unsigned long DialogWindow;
extern unsigned long WmDeleteWindowAtom;
extern TDialog *TheDialog;
extern bool IsFullscreen;
extern bool WindowHasFocus;
extern float DisplayDpiX, DisplayDpiY;
extern const char *GameDisplayName; // from the archive header (or options file); null when none
extern uint32_t InfoFlags;
extern int CurrentCursor;
// The vsync flag: the swap interval last asked for (kept without a window too).
extern bool SwapIntervalOn;
extern int PendingWindowWidth, PendingWindowHeight;

struct WindowSize {
  int width, height;
};
// Kept apart because they change at different moments: the windowed size,
// the size pointer positions are mapped against, and the drawing size asked
// for at start.
extern WindowSize WindowedSize;
extern WindowSize MouseMapSize;
extern WindowSize BackbufferSize;

// The window caption, kept without naming the window (window creation) and
// read back by the dialogs and the window built-ins.
void Window_KeepCaption(const char *text);
const char *Window_GetCaption();

constexpr uint32_t INFO_FULLSCREEN = 0x01;
constexpr uint32_t INFO_VSYNC = 0x02;
constexpr uint32_t INFO_RESIZABLE = 0x40;
constexpr uint32_t INFO_F11_FULLSCREEN = 0x80;

const char *const DEFAULT_WINDOW_CAPTION = "Made with Quillfire: Vandle";

// GLWindow in plain terms.
struct GLWindowInfo {
  bool open;
  bool doubleBuffered;
  bool directRendering;
  int x, y;
  unsigned width, height, depth;
};
GLWindowInfo GLWindow_Info();
void GLWindow_SetClientSize(unsigned width, unsigned height);

// Returns 1 with the window open; 0, after a console message, when there is
// no display or no GL visual (nothing is left half made).
int OpenGameWindow(int width, int height);
int createGLWindow(const char *caption, int width, int height, int bits);
void SetSwapInterval(int on);
void DestroyGLWindow();
void CloseGameWindow(unsigned long handle);
void GLWindow_SwapBuffers();

// Window operations; each does nothing without a window.
void XWindow_SetSizeHints(int width, int height);
void XWindow_SetFullscreen(bool on);
bool XWindow_GetFullscreen();
void XWindow_SetCaption();
void XWindow_Centre();
void XWindow_CentreWindowed();
void XWindow_Reapply();
void XWindow_Move(int x, int y);
void XWindow_Resize(int width, int height);
void XWindow_GetPosition(int *x, int *y);
int XWindow_GetX();
int XWindow_GetY();
void XWindow_WarpPointer(int x, int y);
int XWindow_GetWidth();
int XWindow_GetHeight();
int Window_GetVisibleRects(int a, int b, int c, int d);
void XWindow_CreateBlankCursor();
void XWindow_FreeCursors();
void XWindow_SetCursor(int constant);
int XWindow_GetCursor();
int XWindow_CursorGlyph(int constant); // the X cursor-font glyph; -1 for the blank cursor or out of range
void XWindow_ResetScreenSaver();
// The size hints currently set on the game window (tests and diagnostics):
// false when none are set.
bool XWindow_GetSizeHints(int *minW, int *minH, int *maxW, int *maxH);
// Count of fullscreen requests sent to the window manager.
int XWindow_FullscreenRequestCount();

// X button number to mouse button: 1 left, 2 middle (3), 3 right (2); others 0.
int X11_MapButton(int xButton);

// Drains the pending X events and reports them through g_WindowEventHooks
// (the dialog window's go to the dialog). An Expose of count 0 reports
// `exposed`; the window manager's close message prints "Window closed" and
// reports `closed`.
void XWindow_ProcessEvents();

// Display size of screen 0 (XRandR's first CRTC when it has one, else the root
// window, as under a virtual server).
void XWindow_GetDisplaySize(int *width, int *height);
// What the window, its modal boxes and the pads' launcher exit ask of the
// game above them, filled when the game loop and the graphics install. The
// loop stands above the window and drives it every frame, so the window
// cannot call it. Null members: the game runs, stopping does nothing, the
// game was not launched by another, and there is no icon.
struct GameLoopHooks {
  // A modal box runs while this answers true: the game runs (or starts up)
  // and no quit is pending.
  bool (*running)();
  // Stops the main loop after this frame: the game window closed during a
  // modal box, or a launched game's pad exit held long enough.
  void (*stopGame)();
  // The game was started by another game with a way back: its window opens
  // fullscreen.
  bool (*launchedFromGame)();
  // The launcher exit of the pads is armed: this game returns to another
  // (its command line carried "-exit").
  bool (*launcherExitArmed)();
  // The game's icon, the bundle's "icon.png" as top-down RGBA rows in a block
  // the window frees; false without an icon.
  bool (*loadIcon)(uint32_t **rgba, int *width, int *height);
};
extern GameLoopHooks g_GameLoopHooks;
// What the window tells the layers above it, filled when they install: the
// input layer hears keys, characters and the mouse; the graphics layer the
// client size, the mapping of the window and a pending resize; the game loop
// the expose and the close. Null members: nobody listens.
struct WindowEventHooks {
  // A key press gives keyDown then keyChar; X key symbol and its character.
  void (*keyDown)(unsigned long keySym, int ch);
  void (*keyUp)(unsigned long keySym, int ch);
  void (*keyChar)(unsigned long keySym, int ch);
  // Mouse buttons as X11_MapButton numbers them; the pointer in window pixels.
  void (*mouseDown)(int button);
  void (*mouseUp)(int button);
  void (*mouseMoved)(int x, int y);
  // A resize of the game window.
  void (*clientSized)(int width, int height);
  // The game window was mapped (the renderer reads the display size then).
  void (*mapped)();
  // A resize was asked for while windowed: the display must be reset.
  void (*resizePending)();
  // An Expose of count 0: one extra frame, which the pump then presents.
  void (*exposed)();
  // The window manager asked the game window to close.
  void (*closed)();
};
extern WindowEventHooks g_WindowEventHooks;

// Builds the _NET_WM_ICON words: width, height, then 0xAARRGGBB pixels.
// The caller frees the result with MemoryManager_Free; count gets w*h+2.
unsigned long *XWindow_BuildIconWords(const uint32_t *rgba, int width, int height, int *count);
