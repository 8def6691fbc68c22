// X11 game window, GLX context, window operations, cursors and the event pump.
#include "Platform/Linux/TFormM.h"

#include "Platform/Console.h"
#include "Platform/Linux/TDialogM.h"
#include "Platform/MemoryManager.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/xf86vmode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#endif

// Opens the X display, creates a GLX game window with a second window for the dialogs, and runs
// both until they are destroyed. OpenGameWindow connects and fits the size to the screen,
// createGLWindow builds the windows and publishes the handles, and DestroyGLWindow undoes it all.
// Window operations test HasDisplay, which needs both GameDisplay and GameWindow, so they take
// effect only between those two moments. XWindow_ProcessEvents drains the X queue, hands dialog
// events to TheDialog and turns the rest into calls through g_WindowEventHooks. The client size
// lives in g_GL and is kept current by that pump.
_XDisplay *GameDisplay = nullptr;
unsigned long GameWindow = 0;
unsigned long GameWindowHandle = 0;
unsigned long DialogWindow = 0;
unsigned long WmDeleteWindowAtom = 0;
TDialog *TheDialog = nullptr;
bool IsFullscreen = false;
bool WindowHasFocus = true;
float DisplayDpiX = 96.0f, DisplayDpiY = 96.0f;
const char *GameDisplayName = nullptr;
uint32_t InfoFlags = 0;
int CurrentCursor = 0;
bool SwapIntervalOn = false;
int PendingWindowWidth = -1, PendingWindowHeight = -1;
WindowSize WindowedSize;
WindowSize MouseMapSize;
WindowSize BackbufferSize;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The leak checker runs at exit, after Mesa has unloaded its DRI driver with
// the last display: the blocks the driver still held would read as leaked,
// from code no longer there to name. Under the address checker the driver is
// kept loaded to the end, so what it holds stays its own.
void KeepGLDriverLoaded() {
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *) {
        const char *name = info->dlpi_name;
        const size_t n = name != nullptr ? std::strlen(name) : 0;
        // RTLD_NOLOAD finds only a library that is already loaded, and RTLD_NODELETE then marks it
        // to stay. The length test keeps the suffix comparison from starting before the name,
        // "_dri.so" being 7 characters long.
        if (n > 7 && std::strcmp(name + n - 7, "_dri.so") == 0) dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}
#else
void KeepGLDriverLoaded() {}
#endif

} // namespace

// Both hook tables start with null members, so each call through them has to test its member
// first.
WindowEventHooks g_WindowEventHooks = {};
GameLoopHooks g_GameLoopHooks = {};

namespace {

const char *const kModule = "Files/Platform/Linux/TFormM";

// What belongs to one open window. It is reset as a whole by assigning an empty block, both when
// creation fails and after destruction, so a zero window or null context means there is nothing to
// release.
struct GLWindowBlock {
  Display *display;
  int screen;
  Window window;
  GLXContext context;
  XSetWindowAttributes attributes;
  bool doubleBuffered;
  XF86VidModeModeInfo desktopMode;
  int x, y;
  unsigned width, height;
  unsigned depth;
};
GLWindowBlock g_GL;
XVisualInfo *g_Visual = nullptr;

// The one dialog record; TheDialog points here while a window is open, so it must not be deleted
// through that pointer.
TDialog g_DialogRecord;
char *g_Caption = nullptr;

Pixmap g_BlankBitmap = 0;
Cursor g_BlankCursor = 0;
Cursor g_FontCursor = 0;
// Counts the messages sent, not the mode changes the window manager carried out.
int g_FullscreenRequests = 0;

// Events not selected here never reach the pump. The dialog window is created with the same mask.
// In numbers, keys, buttons and motion give 0x4F, exposure 0x8000, structure 0x20000 and focus
// 0x200000, which add up to 0x22804F.
const unsigned kEventMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            ExposureMask | StructureNotifyMask | FocusChangeMask;
// Border pixel and colormap must both be given: when a window's visual or depth differs from its
// parent's, the server's defaults for them fail with BadMatch.
const unsigned long kValueMask = CWBorderPixel | CWEventMask | CWColormap;
static_assert(kEventMask == 0x22804F, "the game window's event mask");
static_assert(kValueMask == 0x2808, "the game window's attribute mask");

// Cursor-font glyphs by the negated cursor constant; -1 is the blank cursor.
const int kCursorGlyphs[23] = {XC_left_ptr,       XC_left_ptr,
                               XC_left_ptr,       XC_cross,
                               XC_xterm,          XC_left_ptr,
                               XC_sizing,         XC_sb_v_double_arrow,
                               XC_sizing,         XC_sb_h_double_arrow,
                               XC_sb_up_arrow,    XC_watch,
                               XC_hand1,          XC_X_cursor,
                               XC_X_cursor,       XC_X_cursor,
                               XC_X_cursor,       XC_X_cursor,
                               XC_X_cursor,       XC_watch,
                               XC_question_arrow, XC_hand1,
                               XC_sizing};

// Errors of the server are logged, never fatal: a test server may lack
// extensions that a desktop has.
int TolerantErrorHandler(Display *d, XErrorEvent *e) {
  char text[128] = {0};
  XGetErrorText(d, e->error_code, text, sizeof(text) - 1);
  DebugConsole.Output("X error %d (%s) on request %d.%d\n", e->error_code, text, e->request_code, e->minor_code);
  return 0;
}

// Takes one error flag from GL, so a context must be current. The line is passed in by the caller
// because __LINE__ in here would name this function instead.
void CheckGLError(const char *label, int line) {
  GLenum err = glGetError();
  if (err != GL_NO_ERROR) {
    DebugConsole.Output("OpenGL Error Check: %s: 0x%04X\n", label, err);
    DebugConsole.Output("File: (%d) %s\n\n", line, kModule);
  }
}

// GameWindow is set partway through createGLWindow, so any operation guarded by this does nothing
// if called before that point.
bool HasDisplay() { return GameDisplay != nullptr && GameWindow != 0; }
Display *Dpy() { return reinterpret_cast<Display *>(GameDisplay); }

// XSetWMNormalHints replaces the whole property, so each call drops whatever limits the previous
// one set. The flags say which of the four numbers count; the others are ignored.
void SetHints(Window w, long flags, int minW, int minH, int maxW, int maxH) {
  XSizeHints *hints = XAllocSizeHints();
  hints->flags = flags;
  hints->min_width = minW;
  hints->min_height = minH;
  hints->max_width = maxW;
  hints->max_height = maxH;
  XSetWMNormalHints(Dpy(), w, hints);
  XFree(hints);
}

void FreeFontCursor() {
  if (g_FontCursor != 0 && HasDisplay()) {
    XFreeCursor(Dpy(), g_FontCursor);
  }
  g_FontCursor = 0;
}

} // namespace

GLWindowInfo GLWindow_Info() {
  GLWindowInfo info{};
  info.open = g_GL.window != 0;
  info.doubleBuffered = g_GL.doubleBuffered;
  // glXIsDirect needs a live context and display, so both are tested first; without a window the
  // answer is false.
  info.directRendering = g_GL.context != nullptr && g_GL.display != nullptr &&
                         glXIsDirect(g_GL.display, g_GL.context);
  // The position is the one read at creation and is not updated when the window moves;
  // XWindow_GetPosition asks the server for the current one.
  info.x = g_GL.x;
  info.y = g_GL.y;
  info.width = g_GL.width;
  info.height = g_GL.height;
  info.depth = g_GL.depth;
  return info;
}

// Records a size without touching the window. The pump compares each ConfigureNotify with these
// numbers, so a size stored here beforehand makes the matching event pass without a clientSized
// report.
void GLWindow_SetClientSize(unsigned width, unsigned height) {
  g_GL.width = width;
  g_GL.height = height;
}

void XWindow_GetDisplaySize(int *width, int *height) {
  *width = *height = 0;
  if (GameDisplay == nullptr) return;
  Display *d = Dpy();
  Window root = RootWindow(d, 0);
  int eventBase, errorBase;
  if (XRRQueryExtension(d, &eventBase, &errorBase)) {
    XRRScreenResources *res = XRRGetScreenResources(d, root);
    if (res != nullptr) {
      // Stops at the first CRTC that gives a width. The root window spans all monitors, so with
      // 1920x1080 beside 2560x1440 it would be 4480 wide, while this gives the size of one
      // monitor.
      for (int i = 0; i < res->ncrtc && *width == 0; ++i) {
        XRRCrtcInfo *crtc = XRRGetCrtcInfo(d, res, res->crtcs[i]);
        if (crtc != nullptr) {
          // A CRTC without a mode is switched off and has no size to offer.
          if (crtc->mode != None && crtc->width > 0) {
            *width = static_cast<int>(crtc->width);
            *height = static_cast<int>(crtc->height);
          }
          XRRFreeCrtcInfo(crtc);
        }
      }
      XRRFreeScreenResources(res);
    }
  }
  if (*width == 0) {
    // No CRTC (a virtual server): the root window is the display.
    XWindowAttributes a;
    if (XGetWindowAttributes(d, root, &a)) {
      *width = a.width;
      *height = a.height;
    }
  }
}

int OpenGameWindow(int width, int height) {
  Display *d = XOpenDisplay(nullptr);
  printf("display=%d\n", static_cast<int>(reinterpret_cast<uintptr_t>(d)));
  if (d == nullptr) {
    DebugConsole.Output("Unable to open the X display \"%s\": no window can be created\n",
                        getenv("DISPLAY") ? getenv("DISPLAY") : "");
    return 0;
  }
  // The handler is process-wide and replaces Xlib's default, which ends the program on a protocol
  // error. It does not cover a lost connection, which Xlib reports through a separate I/O error
  // handler.
  XSetErrorHandler(TolerantErrorHandler);
  GameDisplay = reinterpret_cast<_XDisplay *>(d);
  int pw = DisplayWidth(d, 0), ph = DisplayHeight(d, 0);
  int mw = DisplayWidthMM(d, 0), mh = DisplayHeightMM(d, 0);
  DebugConsole.Output("Display Size(Pixels): %d,%d\n", pw, ph);
  // Some servers report a physical size of 0 mm; the 96 DPI defaults then stay and a division by
  // zero is avoided. Millimetres are turned into inches: 1920 pixels over 508 mm is 1920 / 20, or
  // 96 DPI.
  if (mw > 0 && mh > 0) {
    DisplayDpiX = static_cast<float>(pw) / (static_cast<float>(mw) * 0.03937008f);
    DisplayDpiY = static_cast<float>(ph) / (static_cast<float>(mh) * 0.03937008f);
  }
  // Taken before the clamp below, so the drawing size keeps what was asked for. Asking for
  // 2560x1440 on a 1920x1080 screen leaves 2560x1440 here and 1920x1080 in WindowedSize and
  // MouseMapSize.
  BackbufferSize = {width, height};
  if (width > pw) width = pw;
  if (height > ph) height = ph;
  MouseMapSize = WindowedSize = {width, height};
  const char *caption = GameDisplayName != nullptr ? GameDisplayName : DEFAULT_WINDOW_CAPTION;
  DebugConsole.Output("GameDisplayName=%s\n", caption);
  int result = createGLWindow(caption, width, height, 32);
  // createGLWindow cleans up its own GLX objects on failure but leaves the connection open, so it
  // is closed here.
  if (result != 1) {
    XCloseDisplay(d);
    GameDisplay = nullptr;
    return 0;
  }
  GameWindowHandle = GameWindow;
  return result;
}

// Expects GameDisplay to be open already. Returns 1 with both windows made, or 0 with g_GL emptied
// when no visual or context can be had. The order inside matters: visual, context, window, map,
// make current, and only then the calls that need a current context or GameWindow.
int createGLWindow(const char *caption, int width, int height, int /*bits*/) {
  printf("Win #1\n");
  fflush(stdout);
  Window_KeepCaption(caption);
  Display *d = Dpy();
  if (d == nullptr) return 0;
  g_GL = GLWindowBlock{};
  g_GL.display = d;
  g_GL.screen = DefaultScreen(d);

  int vmMajor = 0, vmMinor = 0;
  if (XF86VidModeQueryVersion(d, &vmMajor, &vmMinor)) {
    DebugConsole.Output("XF86VidModeExtension-Version %d.%d\n", vmMajor, vmMinor);
    int modeCount = 0;
    XF86VidModeModeInfo **modes = nullptr;
    if (XF86VidModeGetAllModeLines(d, g_GL.screen, &modeCount, &modes) && modes != nullptr) {
      if (modeCount > 0) g_GL.desktopMode = *modes[0];
      XFree(modes);
    }
  }

  int doubleList[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 4,   GLX_GREEN_SIZE, 4, GLX_BLUE_SIZE,
                      4,        GLX_DEPTH_SIZE,   24,           None};
  int singleList[] = {GLX_RGBA, GLX_RED_SIZE, 4, GLX_GREEN_SIZE, 4, GLX_BLUE_SIZE, 4, GLX_DEPTH_SIZE, 16, None};
  // Vector sprite masks need a stencil buffer: ask for one first.
  int stencilDoubleList[] = {GLX_RGBA,
                             GLX_DOUBLEBUFFER,
                             GLX_RED_SIZE,
                             4,
                             GLX_GREEN_SIZE,
                             4,
                             GLX_BLUE_SIZE,
                             4,
                             GLX_DEPTH_SIZE,
                             24,
                             GLX_STENCIL_SIZE,
                             8,
                             None};
  int stencilSingleList[] = {GLX_RGBA, GLX_RED_SIZE,   4,  GLX_GREEN_SIZE,   4, GLX_BLUE_SIZE,
                             4,        GLX_DEPTH_SIZE, 16, GLX_STENCIL_SIZE, 8, None};
  // Four requests are tried in falling order: double buffered with stencil, double buffered
  // without, then the same two single buffered with a 16-bit depth minimum. Double buffering
  // therefore wins over stencil, and a window may end up without a stencil buffer.
  g_Visual = glXChooseVisual(d, g_GL.screen, stencilDoubleList);
  if (g_Visual == nullptr) g_Visual = glXChooseVisual(d, g_GL.screen, doubleList);
  if (g_Visual != nullptr) {
    g_GL.doubleBuffered = true;
    DebugConsole.Output("Got Doublebuffered Visual!\n");
  } else {
    g_Visual = glXChooseVisual(d, g_GL.screen, stencilSingleList);
    if (g_Visual == nullptr) g_Visual = glXChooseVisual(d, g_GL.screen, singleList);
    g_GL.doubleBuffered = false;
    DebugConsole.Output("Only Singlebuffered Visual!\n");
  }
  if (g_Visual == nullptr) {
    DebugConsole.Output("No GLX visual is available on this display: no window can be created\n");
    g_GL = GLWindowBlock{};
    return 0;
  }
  int glxMajor = 0, glxMinor = 0;
  glXQueryVersion(d, &glxMajor, &glxMinor);
  DebugConsole.Output("glX-Version %d.%d\n", glxMajor, glxMinor);
  g_GL.context = glXCreateContext(d, g_Visual, nullptr, True);
  if (g_GL.context == nullptr) {
    DebugConsole.Output("Unable to create a GLX context: no window can be created\n");
    XFree(g_Visual);
    g_Visual = nullptr;
    g_GL = GLWindowBlock{};
    return 0;
  }
  // Has to follow context creation, since the driver must already be loaded for the search to find
  // it.
  KeepGLDriverLoaded();

  Window root = RootWindow(d, g_Visual->screen);
  g_GL.attributes.colormap = XCreateColormap(d, root, g_Visual->visual, AllocNone);
  g_GL.attributes.border_pixel = 0;
  g_GL.attributes.event_mask = kEventMask;

  uint32_t *iconRgba = nullptr;
  int iconW = 0, iconH = 0, iconCount = 0;
  unsigned long *iconWords = nullptr;
  if (g_GameLoopHooks.loadIcon != nullptr && g_GameLoopHooks.loadIcon(&iconRgba, &iconW, &iconH) &&
      iconRgba != nullptr) {
    DebugConsole.Output("Icon: w=%d h=%d\n", iconW, iconH);
    iconWords = XWindow_BuildIconWords(iconRgba, iconW, iconH, &iconCount);
  }

  // XSync with True waits for the server and throws away every queued event. The last such call in
  // this function comes before XMapRaised, so the events caused by mapping still reach the pump.
  XSync(d, True);
  g_GL.window = XCreateWindow(d, root, 0, 0, width, height, 0, g_Visual->depth, InputOutput, g_Visual->visual,
                              kValueMask, &g_GL.attributes);
  XSync(d, True);
  // Registering this protocol makes the window manager send a ClientMessage when the user closes
  // the window, instead of cutting the connection.
  Atom wmDelete = XInternAtom(d, "WM_DELETE_WINDOW", False);
  WmDeleteWindowAtom = wmDelete;
  XSetWMProtocols(d, g_GL.window, &wmDelete, 1);
  XSync(d, True);
  XSetStandardProperties(d, g_GL.window, caption, caption, None, nullptr, 0, nullptr);
  XSync(d, True);
  if (iconWords != nullptr) {
    Atom icon = XInternAtom(d, "_NET_WM_ICON", False);
    Atom cardinal = XInternAtom(d, "CARDINAL", False);
    XChangeProperty(d, g_GL.window, icon, cardinal, 32, PropModeReplace, reinterpret_cast<unsigned char *>(iconWords),
                    iconCount);
  }
  XMapRaised(d, g_GL.window);
  // Set before the hook and XWindow_Centre, because XWindow_Centre returns at once while
  // GameWindow is 0.
  GameWindow = g_GL.window;
  if (g_WindowEventHooks.mapped != nullptr) g_WindowEventHooks.mapped();
  XWindow_Centre();
  if (iconWords != nullptr) {
    // XChangeProperty has already copied the words into the request, so both blocks can go now.
    // The pixel block came from the loadIcon hook, which hands its ownership to this function.
    MemoryManager_Free(iconWords);
    MemoryManager_Free(iconRgba);
  }

  glXMakeCurrent(d, g_GL.window, g_GL.context);
  Window geometryRoot;
  unsigned border = 0;
  // Stores the real size, which a window manager may have changed. The pump's ConfigureNotify test
  // starts from these numbers.
  XGetGeometry(d, g_GL.window, &geometryRoot, &g_GL.x, &g_GL.y, &g_GL.width, &g_GL.height, &border, &g_GL.depth);
  printf("Depth %d\n", g_GL.depth);
  fflush(stdout);
  if (glXIsDirect(d, g_GL.context))
    DebugConsole.Output("Congrats, you have Direct Rendering!\n");
  else
    DebugConsole.Output("Sorry, no Direct Rendering possible!\n");

  if (g_GameLoopHooks.launchedFromGame != nullptr && g_GameLoopHooks.launchedFromGame()) InfoFlags |= INFO_FULLSCREEN;
  // Equal minimum and maximum hints pin a window that is not resizable. They are left out when
  // opening fullscreen, where XWindow_SetFullscreen sets its own looser hints.
  if (InfoFlags & INFO_FULLSCREEN)
    XWindow_SetFullscreen(true);
  else if (!(InfoFlags & INFO_RESIZABLE))
    XWindow_SetSizeHints(width, height);

  SetSwapInterval((InfoFlags & INFO_VSYNC) ? 1 : 0);
  if (g_GL.doubleBuffered) DebugConsole.Output("DOUBLE BUFFERED\n");
  CheckGLError("createGLWindow(1)", __LINE__);

  // The dialog window shares the game window's visual, depth and colormap, and is created without
  // being mapped. The transient hint below lets the window manager keep it with the game window.
  Window dialog = XCreateWindow(d, root, (width - 480) / 2, (height - 240) / 2, 480, 240, 0, g_Visual->depth,
                                InputOutput, g_Visual->visual, kValueMask, &g_GL.attributes);
  XSetStandardProperties(d, dialog, caption, caption, None, nullptr, 0, nullptr);
  XSetWMProtocols(d, dialog, &wmDelete, 1);
  XSetTransientForHint(d, dialog, g_GL.window);
  DialogWindow = dialog;

  g_DialogRecord.Zero();
  TheDialog = &g_DialogRecord;
  TheDialog->Init(GameDisplay, DialogWindow, 480, 240);
  XFlush(d);
  return 1;
}

// Remembers the wish even without a window, then tries the EXT, SGI and MESA extensions in turn
// and stops at the first that is listed and has an entry point. The extension string is checked as
// well because glXGetProcAddressARB may return a pointer for a function the driver does not
// support.
void SetSwapInterval(int on) {
  SwapIntervalOn = on != 0;
  if (!HasDisplay()) return;
  Display *d = Dpy();
  DebugConsole.Output("sync = %d\n", on);
  const char *ext = glXQueryExtensionsString(d, 0);
  if (ext == nullptr) ext = "";
  DebugConsole.Output("**** GLX Extensions ***\n%s\n", ext);
  DebugConsole.Output("Checking for GLX_EXT_swap_control\n");
  if (strstr(ext, "GLX_EXT_swap_control") != nullptr) {
    auto fn = reinterpret_cast<void (*)(Display *, GLXDrawable, int)>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte *>("glXSwapIntervalEXT")));
    if (fn != nullptr) {
      DebugConsole.Output("Vsync: GLX_EXT\n");
      // The EXT call sets the interval of a drawable, while the SGI and MESA calls act on the
      // current context, so createGLWindow makes the context current before calling here.
      fn(d, GameWindow, on);
      return;
    }
  }
  DebugConsole.Output("Checking for GLX_SGI_swap_control\n");
  if (strstr(ext, "GLX_SGI_swap_control") != nullptr) {
    auto fn = reinterpret_cast<int (*)(int)>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte *>("glXSwapIntervalSGI")));
    if (fn != nullptr) {
      DebugConsole.Output("Vsync: GLX_SGI\n");
      // glXSwapIntervalSGI rejects an interval of 0, so it is called only to switch on.
      if (on == 1) fn(1);
      return;
    }
  }
  DebugConsole.Output("Checking for GLX_MESA_swap_control\n");
  if (strstr(ext, "GLX_MESA_swap_control") != nullptr) {
    auto fn = reinterpret_cast<int (*)(unsigned)>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte *>("glXSwapIntervalMESA")));
    if (fn != nullptr) {
      DebugConsole.Output("Vsync: GLX_MESA\n");
      fn(static_cast<unsigned>(on));
      return;
    }
  }
  DebugConsole.Output("Sync to vblank: Unable to switch on\n");
}

// The order is fixed by what depends on what: the context is unbound before it is destroyed, the
// dialog releases its resources before its window goes, cursors are freed while HasDisplay still
// holds, and the display is closed last. Clearing the globals afterwards turns later window
// operations into no-ops and lets a second call do no harm.
void DestroyGLWindow() {
  Display *d = Dpy();
  if (d != nullptr) {
    if (g_GL.context != nullptr) {
      if (!glXMakeCurrent(d, None, nullptr)) DebugConsole.Output("Could not release drawing context.\n");
      glXDestroyContext(d, g_GL.context);
    }
    if (TheDialog != nullptr) TheDialog->Release();
    XWindow_FreeCursors();
    XSync(d, True);
    if (DialogWindow != 0) XDestroyWindow(d, DialogWindow);
    if (g_GL.window != 0) XDestroyWindow(d, g_GL.window);
    if (g_GL.attributes.colormap != 0) XFreeColormap(d, g_GL.attributes.colormap);
    if (g_Visual != nullptr) XFree(g_Visual);
    XCloseDisplay(d);
  }
  g_Visual = nullptr;
  g_GL = GLWindowBlock{};
  GameWindow = 0;
  GameWindowHandle = 0;
  GameDisplay = nullptr;
  WmDeleteWindowAtom = 0;
  DialogWindow = 0;
  TheDialog = nullptr;
  // The name belongs to the game data, freed by the shutdown before this.
  GameDisplayName = nullptr;
  // XWindow_SetFullscreen returns early when the state already matches, so a stale true here would
  // keep the next window from opening fullscreen.
  IsFullscreen = false;
  CurrentCursor = 0;
  g_FullscreenRequests = 0;
}

void CloseGameWindow(unsigned long) {}

void GLWindow_SwapBuffers() {
  if (HasDisplay() && g_GL.doubleBuffered) glXSwapBuffers(Dpy(), GameWindow);
}

// ---- Window operations ----

void XWindow_SetSizeHints(int width, int height) {
  if (!HasDisplay()) return;
  SetHints(GameWindow, PMinSize | PMaxSize, width, height, width, height);
}

// Returns false without writing the outputs when there is no window. Otherwise a limit that is not
// set reads as 0, and the result is true if at least one of the two pairs is set.
bool XWindow_GetSizeHints(int *minW, int *minH, int *maxW, int *maxH) {
  if (!HasDisplay()) return false;
  XSizeHints *hints = XAllocSizeHints();
  long supplied = 0;
  bool ok = XGetWMNormalHints(Dpy(), GameWindow, hints, &supplied) && (hints->flags & (PMinSize | PMaxSize));
  *minW = (hints->flags & PMinSize) ? hints->min_width : 0;
  *minH = (hints->flags & PMinSize) ? hints->min_height : 0;
  *maxW = (hints->flags & PMaxSize) ? hints->max_width : 0;
  *maxH = (hints->flags & PMaxSize) ? hints->max_height : 0;
  XFree(hints);
  return ok;
}

int XWindow_FullscreenRequestCount() { return g_FullscreenRequests; }

// The copy is made before the old text is freed, so the pointer from Window_GetCaption may itself
// be passed in. Pointers fetched earlier are invalid after this call. Null is kept as an empty
// caption.
void Window_KeepCaption(const char *text) {
  if (text == nullptr) text = "";
  size_t n = strlen(text) + 1;
  char *copy = static_cast<char *>(MemoryManager_Alloc(n, kModule, __LINE__, 0));
  memcpy(copy, text, n);
  MemoryManager_Free(g_Caption);
  g_Caption = copy;
}

const char *Window_GetCaption() { return g_Caption != nullptr ? g_Caption : ""; }

// The flag changes even without a window, and a request for the present state sends nothing. The
// switch itself is left to the window manager, so the new size arrives later as a ConfigureNotify.
void XWindow_SetFullscreen(bool on) {
  if (on == IsFullscreen) return;
  DebugConsole.Output("Set Fullscreen %d\n", on ? 1 : 0);
  IsFullscreen = on;
  if (!HasDisplay()) return;
  Display *d = Dpy();
  Window root = DefaultRootWindow(d);
  // Equal minimum and maximum hints can make a window manager refuse fullscreen, so the minimum is
  // dropped and the maximum raised to the root size before the request. Leaving fullscreen pins
  // the windowed size again further down.
  if (on && !(InfoFlags & INFO_RESIZABLE)) {
    XWindowAttributes a;
    XGetWindowAttributes(d, root, &a);
    SetHints(GameWindow, PMaxSize, 0, 0, a.width, a.height);
  }
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.send_event = True;
  e.xclient.window = GameWindow;
  e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
  e.xclient.format = 32;
  // The standard _NET_WM_STATE request: 1 adds the state named in the next slot, 0 removes it. It
  // goes to the root window with the substructure masks, which is where the window manager
  // listens.
  e.xclient.data.l[0] = on ? 1 : 0;
  e.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False));
  e.xclient.data.l[2] = 0;
  XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  ++g_FullscreenRequests;
  if (!(InfoFlags & INFO_RESIZABLE) && !on) XWindow_SetSizeHints(WindowedSize.width, WindowedSize.height);
  XFlush(d);
}

bool XWindow_GetFullscreen() { return IsFullscreen; }

// Sends the text kept by Window_KeepCaption, so that has to be called first. Xlib allocates the
// property value, which is freed here.
void XWindow_SetCaption() {
  if (!HasDisplay()) return;
  char *caption = const_cast<char *>(Window_GetCaption());
  XTextProperty prop;
  if (XStringListToTextProperty(&caption, 1, &prop)) {
    XSetWMName(Dpy(), GameWindow, &prop);
    XFree(prop.value);
    XFlush(Dpy());
  }
}

// Uses the window's actual size from the server, unlike XWindow_CentreWindowed, which goes by
// WindowedSize. A 1280x720 window on a 1920x1080 screen lands at 320,180.
void XWindow_Centre() {
  if (!HasDisplay()) return;
  Display *d = Dpy();
  XWindowAttributes a;
  XGetWindowAttributes(d, GameWindow, &a);
  int x = (DisplayWidth(d, 0) - a.width) / 2;
  int y = (DisplayHeight(d, 0) - a.height) / 2;
  DebugConsole.Output("WindowCentre: %d,%d\n", x, y);
  XMoveWindow(d, GameWindow, x, y);
}

void XWindow_CentreWindowed() {
  if (IsFullscreen || !HasDisplay()) return;
  Display *d = Dpy();
  int x = (DisplayWidth(d, 0) - WindowedSize.width) / 2;
  int y = (DisplayHeight(d, 0) - WindowedSize.height) / 2;
  XWindow_Move(x, y);
  XWindow_Resize(WindowedSize.width, WindowedSize.height);
}

void XWindow_Reapply() {
  XWindow_SetFullscreen(IsFullscreen);
  XWindow_CentreWindowed();
}

void XWindow_Move(int x, int y) {
  if (!HasDisplay() || IsFullscreen) return;
  XMoveWindow(Dpy(), GameWindow, x, y);
}

// Ignored in fullscreen. A size other than WindowedSize is stored as pending and announced, even
// without a window; WindowedSize itself is not changed here.
void XWindow_Resize(int width, int height) {
  if (IsFullscreen) return;
  if (width != WindowedSize.width || height != WindowedSize.height) {
    PendingWindowWidth = width;
    PendingWindowHeight = height;
    if (g_WindowEventHooks.resizePending != nullptr) g_WindowEventHooks.resizePending();
  }
  if (!HasDisplay()) return;
  // The pinned hints must move to the new size first, or the window manager may hold the window at
  // the old one.
  if (!(InfoFlags & INFO_RESIZABLE)) XWindow_SetSizeHints(width, height);
  XWindowChanges changes{};
  changes.width = width;
  changes.height = height;
  XConfigureWindow(Dpy(), GameWindow, CWWidth | CWHeight, &changes);
  XFlush(Dpy());
}

void XWindow_GetPosition(int *x, int *y) {
  *x = *y = 0;
  if (!HasDisplay()) return;
  Window child;
  // Translates the client area's corner into root coordinates. Window managers usually put the
  // window inside a frame, so its own x and y would be relative to that frame.
  XTranslateCoordinates(Dpy(), GameWindow, DefaultRootWindow(Dpy()), 0, 0, x, y, &child);
}

int XWindow_GetX() {
  int x, y;
  XWindow_GetPosition(&x, &y);
  return x;
}

int XWindow_GetY() {
  int x, y;
  XWindow_GetPosition(&x, &y);
  return y;
}

void XWindow_WarpPointer(int x, int y) {
  // Without focus the pointer belongs to another application and is left alone.
  if (!HasDisplay() || !WindowHasFocus) return;
  XWarpPointer(Dpy(), None, GameWindow, 0, 0, 0, 0, x, y);
  XFlush(Dpy());
}

int XWindow_GetWidth() { return static_cast<int>(g_GL.width); }
int XWindow_GetHeight() { return static_cast<int>(g_GL.height); }

int Window_GetVisibleRects(int, int, int, int) { return 0; }

void XWindow_CreateBlankCursor() {
  if (!HasDisplay()) return;
  Display *d = Dpy();
  static const char zeros[8] = {0};
  if (g_BlankCursor != 0) XFreeCursor(d, g_BlankCursor);
  if (g_BlankBitmap != 0) XFreePixmap(d, g_BlankBitmap);
  g_BlankBitmap = XCreateBitmapFromData(d, GameWindow, zeros, 8, 8);
  XColor black{};
  // The same all-zero bitmap serves as shape and mask; a zero mask bit leaves the screen pixel
  // untouched, so nothing is drawn.
  g_BlankCursor = XCreatePixmapCursor(d, g_BlankBitmap, g_BlankBitmap, &black, &black, 0, 0);
}

void XWindow_FreeCursors() {
  if (HasDisplay()) {
    Display *d = Dpy();
    if (g_BlankBitmap != 0) XFreePixmap(d, g_BlankBitmap);
    if (g_BlankCursor != 0) XFreeCursor(d, g_BlankCursor);
    FreeFontCursor();
    XUndefineCursor(d, GameWindow);
  }
  g_BlankBitmap = 0;
  g_BlankCursor = 0;
  g_FontCursor = 0;
}

int XWindow_CursorGlyph(int constant) {
  int index = -constant;
  if (index < 0 || index > 22 || constant == -1) return -1;
  return kCursorGlyphs[index];
}

// Takes constants from 0 down to -22 and ignores others; -4, for example, picks XC_xterm. Only a
// change reaches the server, and the blank cursor is made on first use. The old font cursor may be
// freed while still shown, since the server keeps it until the window gets another.
void XWindow_SetCursor(int c) {
  if (!HasDisplay()) return;
  if (-c < 0 || -c > 22) return;
  if (c != CurrentCursor) {
    FreeFontCursor();
    if (c == -1) {
      if (g_BlankCursor == 0) XWindow_CreateBlankCursor();
      XDefineCursor(Dpy(), GameWindow, g_BlankCursor);
    } else {
      g_FontCursor = XCreateFontCursor(Dpy(), static_cast<unsigned>(kCursorGlyphs[-c]));
      XDefineCursor(Dpy(), GameWindow, g_FontCursor);
    }
    XFlush(Dpy());
  }
  CurrentCursor = c;
}

int XWindow_GetCursor() { return CurrentCursor; }

void XWindow_ResetScreenSaver() {
  if (GameDisplay != nullptr) XResetScreenSaver(Dpy());
}

// Pixels are read byte by byte, so the result does not depend on byte order: bytes 11 22 33 FF in
// hex become 0xFF112233. A 2x2 icon gives 6 words. Null or empty input returns null with a count
// of 0.
unsigned long *XWindow_BuildIconWords(const uint32_t *rgba, int width, int height, int *count) {
  *count = 0;
  if (rgba == nullptr || width <= 0 || height <= 0) return nullptr;
  int n = width * height + 2;
  // Format-32 properties travel as longs in Xlib.
  unsigned long *words = static_cast<unsigned long *>(
      MemoryManager_Alloc(sizeof(unsigned long) * n, kModule, __LINE__, 0));
  words[0] = static_cast<unsigned long>(width);
  words[1] = static_cast<unsigned long>(height);
  const unsigned char *p = reinterpret_cast<const unsigned char *>(rgba);
  for (int i = 0; i < width * height; ++i, p += 4)
    words[i + 2] = (static_cast<unsigned long>(p[3]) << 24) | (static_cast<unsigned long>(p[0]) << 16) |
                   (static_cast<unsigned long>(p[1]) << 8) | p[2];
  *count = n;
  return words;
}

// ---- Event pump ----

int X11_MapButton(int xButton) {
  switch (xButton) {
  case 1: return 1;
  case 2: return 3;
  case 3: return 2;
  default: return 0;
  }
}

// The buffer holds one character and no terminator, so only the returned count tells whether it
// was filled. The character is widened as signed: byte 0xE9 comes out as -23, and a key without a
// character gives 0.
static void LookupKey(XKeyEvent *key, unsigned long *keySym, int *ch) {
  char buffer[1] = {0};
  KeySym sym = 0;
  int n = XLookupString(key, buffer, 1, &sym, nullptr);
  *keySym = sym;
  *ch = n > 0 ? static_cast<signed char>(buffer[0]) : 0;
}

void XWindow_ProcessEvents() {
  if (GameDisplay == nullptr) return;
  Display *d = Dpy();
  const WindowEventHooks &tell = g_WindowEventHooks;
  while (XPending(d) > 0) {
    XEvent e;
    XNextEvent(d, &e);
    // Must come before the switch, so that keys typed into a dialog or a close request for it are
    // not taken for the game window's.
    if (DialogWindow != 0 && e.xany.window == DialogWindow) {
      if (TheDialog != nullptr) TheDialog->HandleEvent(&e);
      continue;
    }
    switch (e.type) {
    case KeyPress: {
      unsigned long sym;
      int ch;
      LookupKey(&e.xkey, &sym, &ch);
      if (tell.keyDown != nullptr) tell.keyDown(sym, ch);
      if (tell.keyChar != nullptr) tell.keyChar(sym, ch);
      if (sym == XK_F11 && (InfoFlags & INFO_F11_FULLSCREEN)) XWindow_SetFullscreen(!XWindow_GetFullscreen());
      break;
    }
    case KeyRelease: {
      // X auto-repeat sends a release and a press with the same time and keycode. Such a pair is
      // swallowed whole, so a held key gives one keyDown and, when really let go, one keyUp. The
      // queue is checked first because XPeekEvent would block on an empty one.
      if (XEventsQueued(d, QueuedAfterReading) > 0) {
        XEvent next;
        XPeekEvent(d, &next);
        if (next.type == KeyPress && next.xkey.time == e.xkey.time && next.xkey.keycode == e.xkey.keycode) {
          XNextEvent(d, &next);
          break;
        }
      }
      unsigned long sym;
      int ch;
      LookupKey(&e.xkey, &sym, &ch);
      if (tell.keyUp != nullptr) tell.keyUp(sym, ch);
      break;
    }
    case ButtonPress:
    case ButtonRelease: {
      // The position is reported before the button, so a listener sees the click where it happened
      // even if no motion event came first.
      if (tell.mouseMoved != nullptr) tell.mouseMoved(e.xbutton.x, e.xbutton.y);
      int button = X11_MapButton(static_cast<int>(e.xbutton.button));
      void (*report)(int) = e.type == ButtonPress ? tell.mouseDown : tell.mouseUp;
      if (button != 0 && report != nullptr) report(button);
      break;
    }
    case MotionNotify:
      if (tell.mouseMoved != nullptr) tell.mouseMoved(e.xmotion.x, e.xmotion.y);
      break;
    case FocusIn: WindowHasFocus = true; break;
    case FocusOut: WindowHasFocus = false; break;
    case Expose:
      // The server sends one Expose per uncovered rectangle and counts down to 0, so a single
      // redraw answers the whole series. The pointer is queried because it may have moved without
      // the window hearing of it.
      if (e.xexpose.count == 0) {
        Window root, child;
        int rx, ry, wx, wy;
        unsigned mask;
        if (GameWindow != 0 && XQueryPointer(d, GameWindow, &root, &child, &rx, &ry, &wx, &wy, &mask) &&
            tell.mouseMoved != nullptr)
          tell.mouseMoved(wx, wy);
        if (tell.exposed != nullptr) tell.exposed();
        if (g_GL.doubleBuffered) glXSwapBuffers(d, GameWindow);
      }
      break;
    case ConfigureNotify:
      // Moves raise this event too, so only a changed size goes on. The new size is stored before
      // clientSized is called, so the listener already reads it from XWindow_GetWidth and
      // XWindow_GetHeight.
      if (e.xconfigure.window == GameWindow && (static_cast<unsigned>(e.xconfigure.width) != g_GL.width ||
                                                static_cast<unsigned>(e.xconfigure.height) != g_GL.height)) {
        g_GL.width = static_cast<unsigned>(e.xconfigure.width);
        g_GL.height = static_cast<unsigned>(e.xconfigure.height);
        MouseMapSize = {e.xconfigure.width, e.xconfigure.height};
        if (tell.clientSized != nullptr) tell.clientSized(e.xconfigure.width, e.xconfigure.height);
      }
      break;
    case ClientMessage:
      // The protocol atom arrives in the first data slot. The window is only reported as closed;
      // it stays open until DestroyGLWindow is called.
      if (static_cast<unsigned long>(e.xclient.data.l[0]) == WmDeleteWindowAtom) {
        DebugConsole.Output("Window closed\n");
        if (tell.closed != nullptr) tell.closed();
      }
      break;
    default: break;
    }
  }
}
