// The X11 window, its GL context and the input pump under the test X server,
// with key and pointer events injected through XTest.
#include "Files/Debug/InputQuery.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/IO/IO_Async.h"
#include "Files/Run/Run_Async.h"
#include "Files/IO/IO_Main.h"
#include "Files/Object/Object_EventPasses.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Platform/Linux/TDialogM.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"
#include "support/TestSupport.h"

// gtest first: the X headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// What an asynchronous dialog event carried: its subtype and its map's pairs
// (strings as they are, numbers printed), read while the event runs.
struct DialogEvent {
  int subtype = -1;
  std::string id, result, value, status;
};
DialogEvent g_DialogEvent;
std::string MapText(CDS_Map *map, const char *key) {
  ScriptValue k = MakeString(key);
  DS_MapEntry *e = map != nullptr ? map->Find(&k) : nullptr;
  FreeValue(k);
  if (e == nullptr) return "<none>";
  if (KindOf(e->value) == static_cast<int>(KIND_STRING)) return e->value.str;
  return std::to_string(static_cast<int>(e->value.real));
}
void CatchDialogEvent(int subtype) {
  CDS_Map *map = DS_GetMap(AsyncLoadMap);
  g_DialogEvent = {subtype, MapText(map, "id"), MapText(map, "result"), MapText(map, "value"),
                   MapText(map, "status")};
}
// Delivers the finished dialog requests as the step's asynchronous pass does.
DialogEvent DeliverDialogs() {
  g_DialogEvent = {};
  Async_Install();
  g_AsyncEventHandler = CatchDialogEvent;
  Async_Tick();
  g_AsyncEventHandler = HandleAsyncEvent;
  return g_DialogEvent;
}

Display *Dpy() { return reinterpret_cast<Display *>(GameDisplay); }

bool g_Closed = false;
int g_ExtraFrames = 0;
void Closed() { g_Closed = true; }
void ExtraFrame() { ++g_ExtraFrames; }

// Pumps the game's events until the condition holds or two seconds pass.
// The test server is shared with other test programs whose windows may cover
// ours for a moment, so pointer input is given again every 50 ms.
bool PumpUntil(const std::function<bool()> &done, const std::function<void()> &again = nullptr) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  while (std::chrono::steady_clock::now() < end) {
    XSync(Dpy(), False);
    XWindow_ProcessEvents();
    if (done()) return true;
    if (again && std::chrono::steady_clock::now() > next) {
      again();
      next = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

void RootPosition(unsigned long window, int x, int y, int *rx, int *ry) {
  Window child;
  XTranslateCoordinates(Dpy(), window, DefaultRootWindow(Dpy()), x, y, rx, ry, &child);
}

void MovePointer(unsigned long window, int x, int y) {
  int rx, ry;
  RootPosition(window, x, y, &rx, &ry);
  XTestFakeMotionEvent(Dpy(), 0, rx, ry, CurrentTime);
  XSync(Dpy(), False);
}

void Key(KeySym sym, bool down) {
  XTestFakeKeyEvent(Dpy(), XKeysymToKeycode(Dpy(), sym), down ? True : False, CurrentTime);
  XSync(Dpy(), False);
}

// The test server is shared with other test programs: take the keyboard
// focus and put the window where nobody else's is, on top.
void ClaimInput(unsigned long window, int width, int height) {
  XMoveWindow(Dpy(), window, 1280 - width - 17, 1024 - height - 23);
  XRaiseWindow(Dpy(), window);
  XSetInputFocus(Dpy(), window, RevertToPointerRoot, CurrentTime);
  XSync(Dpy(), False);
}

class X11Window : public ::testing::Test {
protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(qftest::UseTestDisplay(&why)) << why;
    IO_ResetAll();
    IO_Init();
    // The window reports its input to the event state, its expose and close
    // to this test.
    m_events = g_WindowEventHooks;
    IO_Install();
    g_WindowEventHooks.exposed = ExtraFrame;
    g_WindowEventHooks.closed = Closed;
    Window_ResetContext();
    Window_ClearPorts();
    InfoFlags = 0;
    GameDisplayName = nullptr;
    g_Closed = false;
    g_ExtraFrames = 0;
  }
  WindowEventHooks m_events{};
  void TearDown() override {
    InputQuery_FreeAll();
    DestroyGLWindow();
    IO_End();
    IO_ResetAll();
    Window_ResetContext();
    Window_ClearPorts();
    GameDisplayName = nullptr;
    InfoFlags = 0;
    g_WindowEventHooks = m_events;
  }
  void Open(int w, int h) {
    ASSERT_EQ(OpenGameWindow(w, h), 1);
    ASSERT_NE(GameDisplay, nullptr);
    ASSERT_TRUE(PumpUntil([] {
      XWindowAttributes a;
      return XGetWindowAttributes(Dpy(), GameWindow, &a) && a.map_state == IsViewable;
    }));
  }
};

TEST_F(X11Window, OpensAtTheGivenSizeWithItsCaption) {
  EXPECT_EQ(XWindow_GetX(), 0); // no window yet
  GameDisplayName = "Veltribox Test";
  Open(320, 240);
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(Dpy(), GameWindow, &a));
  EXPECT_EQ(a.width, 320);
  EXPECT_EQ(a.height, 240);
  char *name = nullptr;
  ASSERT_TRUE(XFetchName(Dpy(), GameWindow, &name));
  EXPECT_STREQ(name, "Veltribox Test");
  XFree(name);
  EXPECT_STREQ(Window_GetCaption(), "Veltribox Test");
  GLWindowInfo info = GLWindow_Info();
  EXPECT_TRUE(info.open);
  EXPECT_EQ(info.width, 320u);
  EXPECT_EQ(MouseMapSize.width, 320);
  EXPECT_EQ(BackbufferSize.height, 240);
  int minW, minH, maxW, maxH;
  ASSERT_TRUE(XWindow_GetSizeHints(&minW, &minH, &maxW, &maxH));
  EXPECT_EQ(minW, 320);
  EXPECT_EQ(maxH, 240);
  EXPECT_NE(DialogWindow, 0u);
  ASSERT_NE(TheDialog, nullptr);
  // Centred on the 1280 x 1024 display.
  EXPECT_EQ(XWindow_GetX(), (1280 - 320) / 2);
  EXPECT_EQ(XWindow_GetY(), (1024 - 240) / 2);

  Window_SetCaption("Renamed");
  XSync(Dpy(), False);
  ASSERT_TRUE(XFetchName(Dpy(), GameWindow, &name));
  EXPECT_STREQ(name, "Renamed");
  XFree(name);
  GLWindow_SwapBuffers();
}

// A game window narrower than the box: the box, made centred for the game
// window's size, is still shown whole on the screen.
TEST_F(X11Window, ADialogOverANarrowGameWindowIsWholeOnTheScreen) {
  Open(320, 160);
  ASSERT_NE(TheDialog, nullptr);
  if (!TheDialog->IsEnabled()) GTEST_SKIP() << "the test X server has no core font";
  TheDialog->ShowMessage("narrow", "a message", nullptr, false);
  ASSERT_TRUE(PumpUntil([] {
    XWindowAttributes a;
    return XGetWindowAttributes(Dpy(), DialogWindow, &a) && a.map_state == IsViewable;
  }));
  int x = 0, y = 0;
  Window child;
  ASSERT_TRUE(XTranslateCoordinates(Dpy(), DialogWindow, DefaultRootWindow(Dpy()), 0, 0, &x, &y, &child));
  // Made at ((320 - 480) / 2, (160 - 240) / 2) = (-80, -40), moved to the edge.
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  TheDialog->Close(1);
}

TEST_F(X11Window, DefaultCaptionAndSizeClampedToTheDisplay) {
  Open(4000, 3000);
  EXPECT_STREQ(Window_GetCaption(), "Made with Quillfire: Vandle");
  int dw, dh;
  XWindow_GetDisplaySize(&dw, &dh);
  EXPECT_EQ(dw, 1280); // no CRTC under the virtual server: the root window's size
  EXPECT_EQ(dh, 1024);
  EXPECT_EQ(WindowedSize.width, 1280);
  EXPECT_EQ(WindowedSize.height, 1024);
  EXPECT_EQ(BackbufferSize.width, 4000);
  EXPECT_EQ(BackbufferSize.height, 3000);
}

TEST_F(X11Window, ResizableWindowHasNoSizeHints) {
  InfoFlags = INFO_RESIZABLE;
  Open(200, 100);
  int minW, minH, maxW, maxH;
  EXPECT_FALSE(XWindow_GetSizeHints(&minW, &minH, &maxW, &maxH));
}

TEST_F(X11Window, NoDisplayFailsCleanly) {
  setenv("DISPLAY", ":4242", 1);
  EXPECT_EQ(OpenGameWindow(320, 240), 0);
  EXPECT_EQ(GameDisplay, nullptr);
  EXPECT_EQ(GameWindow, 0u);
  SetSwapInterval(1); // nothing to do without a window
  XWindow_SetCursor(-3);
  EXPECT_EQ(XWindow_GetCursor(), 0);
}

// One test, so that no other test of this program moves the pointer or the
// focus in between.
TEST_F(X11Window, InjectedInputReachesTheGame) {
  Open(320, 240);
  IO_StartStep(); // the first latch of the run starts the event copy from the script-visible one
  ClaimInput(GameWindow, 320, 240);
  MovePointer(GameWindow, 10, 10);

  // Recording: the steps of a live run with injected keys, then played back.
  {
    qftest::TempDir dir;
    std::string path = dir.File("steps.rec");
    IO_End();
    IO_ResetAll();
    IO_SetRecordOptions(path.c_str(), true, false);
    IO_Init();
    IO_StartStep();
    struct Seen {
      bool down, pressed, released;
    };
    std::vector<Seen> live;
    auto step = [&live] {
      IO_StartStep();
      live.push_back({IO_KeyDown(39), IO_KeyPressed(39), IO_KeyReleased(39)});
    };
    Key(XK_Right, true);
    ASSERT_TRUE(PumpUntil([] { return IO_EventState.keyDown[39] != 0; }));
    step();
    step();
    Key(XK_Right, false);
    ASSERT_TRUE(PumpUntil([] { return IO_EventState.keyDown[39] == 0; }));
    step();
    IO_End();
    IO_ResetAll();
    EXPECT_EQ(qftest::ReadFile(path).size(), 4u * IO_RECORD_SIZE);
    ASSERT_EQ(live.size(), 3u);
    EXPECT_TRUE(live[0].down && live[0].pressed);
    EXPECT_TRUE(live[1].down && !live[1].pressed);
    EXPECT_TRUE(!live[2].down && live[2].released);

    IO_SetRecordOptions(path.c_str(), false, true);
    IO_Init();
    IO_StartStep(); // the first recorded step
    for (const Seen &expected : live) {
      IO_StartStep();
      EXPECT_EQ(IO_KeyDown(39), expected.down);
      EXPECT_EQ(IO_KeyPressed(39), expected.pressed);
      EXPECT_EQ(IO_KeyReleased(39), expected.released);
    }
    IO_End();
    IO_ResetAll();
    IO_Init();
    IO_StartStep();
  }

  // A key: down and pressed in the next step, then down only, then released.
  Key(XK_Left, true);
  ASSERT_TRUE(PumpUntil([] { return IO_EventState.keyDown[37] != 0; }));
  IO_StartStep();
  EXPECT_TRUE(IO_KeyDown(37));
  EXPECT_TRUE(IO_KeyPressed(37));
  EXPECT_EQ(IO_GetKey(), 37);
  IO_StartStep();
  EXPECT_TRUE(IO_KeyDown(37));
  EXPECT_FALSE(IO_KeyPressed(37));
  Key(XK_Left, false);
  ASSERT_TRUE(PumpUntil([] { return IO_EventState.keyDown[37] == 0; }));
  IO_StartStep();
  EXPECT_FALSE(IO_KeyDown(37));
  EXPECT_TRUE(IO_KeyReleased(37));

  Key(XK_a, true);
  Key(XK_a, false);
  ASSERT_TRUE(PumpUntil([] { return IO_EventState.keyReleased[65] != 0; }));
  IO_StartStep();
  EXPECT_STREQ(IO_GetKeyboardString(), "a");
  EXPECT_EQ(IO_GetLastChar(), 'a');

  // The pointer, mapped through a view into the room.
  Window_SetPort(0, 0, 0, 320, 240, 1000, 500, 160, 120, 0, -1);
  Window_Context.roomRunning = true;
  Window_Context.roomWidth = 2000;
  Window_Context.roomHeight = 1000;
  Window_Context.viewVisible[0] = true;
  auto toPoint = [] {
    XRaiseWindow(Dpy(), GameWindow);
    MovePointer(GameWindow, 101, 50);
    MovePointer(GameWindow, 100, 50);
  };
  toPoint();
  ASSERT_TRUE(PumpUntil([] { return IO_EventState.x == 100 && IO_EventState.y == 50; }, toPoint));
  IO_StartStep();
  EXPECT_EQ(Window_MouseX(), 100);
  EXPECT_EQ(Window_GetDeviceMouseX(0), 1050);
  EXPECT_EQ(Window_GetDeviceMouseY(0), 525);

  auto pressRight = [] {
    XRaiseWindow(Dpy(), GameWindow);
    MovePointer(GameWindow, 100, 50);
    XTestFakeButtonEvent(Dpy(), 3, False, CurrentTime);
    XTestFakeButtonEvent(Dpy(), 3, True, CurrentTime); // X button 3 is the right button
    XSync(Dpy(), False);
  };
  pressRight();
  ASSERT_TRUE(PumpUntil([] { return IO_EventState.mouseDown[1] != 0; }, pressRight));
  IO_StartStep();
  EXPECT_TRUE(IO_MouseButtonPressed(2, 0));
  XTestFakeButtonEvent(Dpy(), 3, False, CurrentTime);
  XTestFakeButtonEvent(Dpy(), 4, True, CurrentTime); // the wheel reaches no button
  XTestFakeButtonEvent(Dpy(), 4, False, CurrentTime);
  XSync(Dpy(), False);
  ASSERT_TRUE(PumpUntil([] { return IO_EventState.mouseDown[1] == 0; }));
  IO_StartStep();
  EXPECT_TRUE(IO_MouseButtonReleased(2, 0));
  EXPECT_EQ(IO_GetMouseButton(0), 0);

  // Warping goes through the view too.
  WindowHasFocus = true;
  auto warp = [] {
    XRaiseWindow(Dpy(), GameWindow);
    MovePointer(GameWindow, 5, 5);
    Window_SetMouseInView(0, 1080, 560);
  };
  Window_SetMouseInView(0, 1080, 560);
  EXPECT_TRUE(PumpUntil([] { return IO_EventState.x == 160 && IO_EventState.y == 120; }, warp));

  // A dialog box, typed into and closed with its OK button.
  ASSERT_NE(TheDialog, nullptr);
  if (!TheDialog->IsEnabled()) {
    // No core font on this server: the request must still complete.
    int id = InputQuery_GetStringAsync("cap", "Name?", "x");
    EXPECT_EQ(InputQuery_FindRequest(id)->state, DIALOG_STATE_FINISHED);
    DialogEvent e = DeliverDialogs();
    EXPECT_EQ(e.subtype, 63);
    EXPECT_EQ(e.id, std::to_string(id));
    EXPECT_EQ(e.result, "");
    EXPECT_EQ(e.status, "0");
    EXPECT_EQ(InputQuery_FindRequest(id), nullptr);
    GTEST_SKIP() << "the test X server has no core font";
  }
  int id = InputQuery_GetStringAsync(Window_GetCaption(), "Name?", "q7");
  ASSERT_TRUE(PumpUntil([] {
    XWindowAttributes a;
    return XGetWindowAttributes(Dpy(), DialogWindow, &a) && a.map_state == IsViewable;
  }));
  char *title = nullptr;
  ASSERT_TRUE(XFetchName(Dpy(), DialogWindow, &title));
  EXPECT_STREQ(title, Window_GetCaption());
  XFree(title);
  ClaimInput(DialogWindow, 480, 240);
  Key(XK_h, true);
  Key(XK_h, false);
  Key(XK_i, true);
  Key(XK_i, false);
  ASSERT_TRUE(PumpUntil([] { return strcmp(DialogTextBuffer, "q7hi") == 0; })) << DialogTextBuffer;
  auto clickOk = [] {
    const TDialogControl &ok = TheDialog->Control(2);
    XRaiseWindow(Dpy(), DialogWindow);
    MovePointer(DialogWindow, ok.x + 50, ok.y + 20);
    XTestFakeButtonEvent(Dpy(), 1, True, CurrentTime);
    XTestFakeButtonEvent(Dpy(), 1, False, CurrentTime);
    XSync(Dpy(), False);
  };
  clickOk();
  ASSERT_TRUE(PumpUntil([] { return !TheDialog->IsVisible(); }, clickOk));
  DIALOG_REQ_CONTEXT *r = InputQuery_FindRequest(id);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->state, DIALOG_STATE_FINISHED);
  EXPECT_EQ(r->httpStatus, 1);
  EXPECT_STREQ(r->result, "q7hi");
  DialogEvent e = DeliverDialogs();
  EXPECT_EQ(e.subtype, 63);
  EXPECT_EQ(e.id, std::to_string(id));
  EXPECT_EQ(e.result, "q7hi");
  EXPECT_EQ(e.value, "0"); // the text does not begin with a number
  EXPECT_EQ(e.status, "1");
  EXPECT_EQ(InputQuery_FindRequest(id), nullptr);
  EXPECT_EQ(AsyncLoadMap, -1);
  EXPECT_TRUE(PumpUntil([] {
    XWindowAttributes a;
    return XGetWindowAttributes(Dpy(), DialogWindow, &a) && a.map_state == IsUnmapped;
  }));
}

TEST_F(X11Window, FullscreenCursorAndResize) {
  Open(320, 240);
  int resets = 0;
  static int *counter = &resets;
  g_WindowEventHooks.resizePending = [] { ++*counter; };
  XWindow_Resize(320, 240); // the current size: reconfigured, no display reset
  EXPECT_EQ(resets, 0);
  XWindow_Resize(400, 300);
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(PendingWindowWidth, 400);
  XWindow_SetFullscreen(true);
  XWindow_SetFullscreen(true);
  EXPECT_EQ(XWindow_FullscreenRequestCount(), 1);
  EXPECT_TRUE(XWindow_GetFullscreen());
  XWindow_Resize(500, 500); // nothing at all while fullscreen
  EXPECT_EQ(resets, 1);
  XWindow_SetFullscreen(false);
  EXPECT_EQ(XWindow_FullscreenRequestCount(), 2);
  g_WindowEventHooks.resizePending = nullptr;

  XWindow_SetCursor(0);
  EXPECT_EQ(XWindow_GetCursor(), 0);
  XWindow_SetCursor(-5);
  EXPECT_EQ(XWindow_GetCursor(), -5);
  EXPECT_EQ(XWindow_CursorGlyph(-5), 68);
  XWindow_SetCursor(1);
  XWindow_SetCursor(-23);
  EXPECT_EQ(XWindow_GetCursor(), -5);
  XWindow_SetCursor(-1);
  EXPECT_EQ(XWindow_GetCursor(), -1);
  EXPECT_EQ(XWindow_CursorGlyph(-22), 120);
  EXPECT_EQ(XWindow_CursorGlyph(-20), 92);
  XWindow_FreeCursors();
  XSync(Dpy(), False);
}

TEST_F(X11Window, WindowManagerCloseMessageEndsTheLoop) {
  Open(160, 120);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = GameWindow;
  e.xclient.message_type = XInternAtom(Dpy(), "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(WmDeleteWindowAtom);
  XSendEvent(Dpy(), GameWindow, False, NoEventMask, &e);
  EXPECT_TRUE(PumpUntil([] { return g_Closed; }));
}

// A modal box shown while the game starts, before it runs, waits for its
// answer; once start-up is over, a box shown while the game does not run
// returns at once.
TEST_F(X11Window, AStartUpMessageBoxWaitsForItsAnswer) {
  Open(320, 240);
  GameLoopHooks loop = g_GameLoopHooks;
  WindowEventHooks events = g_WindowEventHooks;
  Run_Install();
  bool wasRunning = Run_Running, wasStarting = Run_StartingUp;
  Run_Running = false;
  Run_StartingUp = true;
  // The answer is on its way before the box shows: a click on its "OK".
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.window = DialogWindow;
    e.xbutton.button = 1;
    e.xbutton.x = 240;
    e.xbutton.y = 210;
    e.xbutton.same_screen = True;
    XSendEvent(Dpy(), DialogWindow, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
  }
  XFlush(Dpy());
  InputQuery_SyncDone(0);
  TheDialog->ShowMessage("Starting", "Waits for its answer", InputQuery_SyncDone, true);
  EXPECT_EQ(InputQuery_SyncResult(), 1);

  Run_StartingUp = false;
  InputQuery_SyncDone(0);
  auto start = std::chrono::steady_clock::now();
  {
    qftest::ClickLater answer(DialogWindow, 240, 210, 5.0);
    TheDialog->ShowMessage("Stopped", "Does not wait", InputQuery_SyncDone, true);
  }
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 4.0);
  EXPECT_EQ(InputQuery_SyncResult(), 0);

  Run_Running = wasRunning;
  Run_StartingUp = wasStarting;
  g_GameLoopHooks = loop;
  g_WindowEventHooks = events;
}

TEST_F(X11Window, ExposeRunsAnExtraFrameAndResizeUpdatesTheSizes) {
  Open(160, 120);
  ASSERT_TRUE(PumpUntil([] { return g_ExtraFrames > 0; })); // the first Expose after mapping
  int before = g_ExtraFrames;
  XClearArea(Dpy(), GameWindow, 0, 0, 0, 0, True);
  EXPECT_TRUE(PumpUntil([before] { return g_ExtraFrames > before; }));

  XResizeWindow(Dpy(), GameWindow, 200, 150);
  EXPECT_TRUE(PumpUntil([] { return MouseMapSize.width == 200 && MouseMapSize.height == 150; }));
  EXPECT_EQ(GLWindow_Info().width, 200u);
  EXPECT_EQ(XWindow_GetWidth(), 200);
  EXPECT_EQ(WindowedSize.width, 160); // only a display reset changes the windowed size
}

// Sends a key event to the game window as the server would deliver it.
void SendKey(int type, KeySym sym, Time time) {
  XEvent e{};
  e.xkey.type = type;
  e.xkey.display = Dpy();
  e.xkey.window = GameWindow;
  e.xkey.root = DefaultRootWindow(Dpy());
  e.xkey.time = time;
  e.xkey.keycode = XKeysymToKeycode(Dpy(), sym);
  e.xkey.same_screen = True;
  XSendEvent(Dpy(), GameWindow, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
}

TEST_F(X11Window, AutoRepeatPairsAreDropped) {
  Open(160, 120);
  IO_StartStep();
  SendKey(KeyPress, XK_Right, 100);
  ASSERT_TRUE(PumpUntil([] { return IO_EventState.keyDown[39] != 0; }));
  IO_StartStep();
  EXPECT_TRUE(IO_KeyPressed(39));
  // A repeat: a release and a press with the same time and key code; another
  // key after them marks when they have been pumped.
  SendKey(KeyRelease, XK_Right, 200);
  SendKey(KeyPress, XK_Right, 200);
  SendKey(KeyPress, XK_Up, 250);
  ASSERT_TRUE(PumpUntil([] { return IO_EventState.keyDown[38] != 0; }));
  IO_StartStep();
  EXPECT_TRUE(IO_KeyDown(39));
  EXPECT_FALSE(IO_KeyReleased(39));
  EXPECT_FALSE(IO_KeyPressed(39));
  SendKey(KeyRelease, XK_Right, 300);
  ASSERT_TRUE(PumpUntil([] { return IO_EventState.keyDown[39] == 0; }));
  IO_StartStep();
  EXPECT_TRUE(IO_KeyReleased(39));
}

TEST(X11Icon, WordsHoldSizeThenPixels) {
  const uint32_t rgba[2] = {0x11223344u, 0xFF0000FFu}; // bytes R G B A in memory order
  int count = 0;
  unsigned long *words = XWindow_BuildIconWords(rgba, 2, 1, &count);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(words[0], 2u);
  EXPECT_EQ(words[1], 1u);
  EXPECT_EQ(words[2], 0x11443322u);
  EXPECT_EQ(words[3], 0xFFFF0000u);
  MemoryManager_Free(words);
  EXPECT_EQ(XWindow_BuildIconWords(nullptr, 2, 1, &count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST(X11Buttons, Mapping) {
  const int expected[] = {0, 1, 3, 2, 0, 0, 0};
  for (int b = 0; b < 7; ++b) EXPECT_EQ(X11_MapButton(b), expected[b]) << b;
}

} // namespace
