// Window-to-room mapping through the view ports, the letterbox and the
// kept window state.
#include "Files/Graphics/Graphics_Window.h"
#include "Files/IO/IO_Main.h"

#include <gtest/gtest.h>

namespace {

// The reset context and ports give each test a known start. Window and surface are both 640 by
// 480, so window pixels equal surface pixels until a test changes one of them.
class Mapping : public ::testing::Test {
protected:
  void SetUp() override {
    Window_ClearPorts();
    Window_ResetContext();
    MouseMapSize = {640, 480};
    Window_Context.surfaceInUse = true;
    Window_Context.surfaceWidth = 640;
    Window_Context.surfaceHeight = 480;
  }
  void TearDown() override {
    Window_ClearPorts();
    Window_ResetContext();
    MouseMapSize = {0, 0};
  }
  // Only turns views on, so it counts on the reset in SetUp for the views not listed.
  static void RunRoom(int w, int h, std::initializer_list<int> visibleViews) {
    Window_Context.roomRunning = true;
    Window_Context.roomWidth = w;
    Window_Context.roomHeight = h;
    for (int v : visibleViews) Window_Context.viewVisible[v] = true;
  }
};

TEST_F(Mapping, ScaledViewMapsWindowToRoom) {
  Window_SetPort(0, 0, 0, 640, 480, 1000, 2000, 320, 240, 0, -1);
  int rx = -1, ry = -1;
  // The port shows a 320 by 240 view at half scale per axis: 1000 + 100 * 320 / 640 = 1050 and
  // 2000 + 50 * 240 / 480 = 2025.
  Window_PortToRoom(0, 100, 50, &rx, &ry);
  EXPECT_EQ(rx, 1050);
  EXPECT_EQ(ry, 2025);
  int x, y;
  Window_RoomToPort(0, 1050, 2025, &x, &y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
}

TEST_F(Mapping, RotatedView) {
  Window_SetPort(0, 0, 0, 200, 200, 100, 100, 200, 200, 90, -1);
  int rx, ry;
  // The port centre maps to the view centre, 100 + 200 / 2 = 200, whatever the angle, since the
  // view turns about its centre.
  Window_PortToRoom(0, 100, 100, &rx, &ry);
  EXPECT_EQ(rx, 200);
  EXPECT_EQ(ry, 200);
  MouseMapSize = {200, 200};
  Window_Context.surfaceWidth = Window_Context.surfaceHeight = 200;
  // At 90 degrees, ten pixels right of the centre become ten room units in y, which shows the
  // direction of the turn.
  Window_PortToRoom(0, 110, 100, &rx, &ry);
  EXPECT_EQ(rx, 200);
  EXPECT_EQ(ry, 210);
}

TEST_F(Mapping, UnmappablePortsLeaveOutputsAlone) {
  // Marker values: they must survive the three calls below, which have no port to map through.
  int rx = 7, ry = 8;
  Window_PortToRoom(0, 1, 1, &rx, &ry); // inactive
  Window_PortToRoom(40, 1, 1, &rx, &ry);
  Window_SetPort(1, 0, 0, 0, 100, 0, 0, 10, 10, 0, -1);
  Window_PortToRoom(1, 1, 1, &rx, &ry); // empty port
  EXPECT_EQ(rx, 7);
  EXPECT_EQ(ry, 8);
  int x, y;
  // Without a set port the room position itself comes back, rounded to the nearest integer: 3.6
  // gives 4, where truncation would give 3.
  Window_RoomToPort(5, 3.6f, -2.4f, &x, &y);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, -2);
}

TEST_F(Mapping, PortCount) {
  Window_SetPort(3, 0, 0, 1, 1, 0, 0, 1, 1, 0, -1);
  // Setting a port again must not count it twice, and index 32 is out of range, so only ports 3
  // and 5 count.
  Window_SetPort(3, 0, 0, 1, 1, 0, 0, 1, 1, 0, -1);
  Window_SetPort(5, 0, 0, 1, 1, 0, 0, 1, 1, 0, -1);
  Window_SetPort(32, 0, 0, 1, 1, 0, 0, 1, 1, 0, -1);
  EXPECT_EQ(ViewPortMap.count, 2);
  Window_ClearPort(3);
  Window_ClearPort(3);
  EXPECT_EQ(ViewPortMap.count, 1);
  Window_ClearPorts();
  EXPECT_EQ(ViewPortMap.count, 0);
}

TEST_F(Mapping, TopmostVisibleScreenViewWins) {
  Window_SetPort(0, 0, 0, 640, 480, 0, 0, 640, 480, 0, -1);
  Window_SetPort(1, 0, 0, 640, 480, 5000, 0, 640, 480, 0, -1);
  Window_SetPort(2, 0, 0, 640, 480, 9000, 0, 640, 480, 0, -1);
  RunRoom(10000, 1000, {0, 1, 2});
  Window_Context.viewSurface[2] = 3; // draws to a surface: never used for the mouse
  int rx, ry;
  // View 2 is skipped for its surface and view 1 lies above view 0, so x is 5000 + 10.
  Window_MouseToRoom(10, 20, &rx, &ry);
  EXPECT_EQ(rx, 5010);
  EXPECT_EQ(ry, 20);
  IO_State.deviceMouseX[0] = 10;
  IO_State.deviceMouseY[0] = 20;
  EXPECT_EQ(Window_GetDeviceMouseX(0), 5010);
  EXPECT_EQ(Window_GetDeviceMouseY(0), 20);
  EXPECT_EQ(Window_GetDeviceMouseX(12), 0);
  EXPECT_EQ(Window_MouseX(), 10);
  EXPECT_EQ(Window_ViewMouseX(0), 10);
  EXPECT_EQ(Window_ViewMouseX(9), 10); // a view that cannot map gives the window position
  // TearDown does not touch IO_State, so the position is put back here.
  IO_State.deviceMouseX[0] = IO_State.deviceMouseY[0] = 0;
}

TEST_F(Mapping, NoSuitableViewScalesByRoomSize) {
  RunRoom(1280, 960, {});
  int rx, ry;
  // With no visible view the window is stretched over the room: 100 * 1280 / 640 = 200 and 50 *
  // 960 / 480 = 100.
  Window_MouseToRoom(100, 50, &rx, &ry);
  EXPECT_EQ(rx, 200);
  EXPECT_EQ(ry, 100);
  Window_Context.roomRunning = false;
  Window_MouseToRoom(100, 50, &rx, &ry);
  EXPECT_EQ(rx, 100);
  EXPECT_EQ(ry, 50);
}

TEST_F(Mapping, Letterbox) {
  struct Case {
    int windowW, windowH;
    bool keep;
    int left, top, right, bottom;
  } cases[] = {
      {1000, 480, true, 180, 0, 820, 480},
      {640, 960, true, 0, 240, 640, 720},
      {640, 480, true, 0, 0, 640, 480},
      {1000, 480, false, 0, 0, 1000, 480},
  };
  for (const Case &c : cases) {
    MouseMapSize = {c.windowW, c.windowH};
    Window_Context.surfaceKeepsAspect = c.keep;
    int l, t, r, b;
    // The results are edges, not sizes. A 640 wide picture in a 1000 wide window leaves bars of
    // (1000 - 640) / 2 = 180, so right is 180 + 640 = 820.
    Window_GetAspectViewport(&l, &t, &r, &b);
    EXPECT_EQ(l, c.left) << c.windowW << "x" << c.windowH;
    EXPECT_EQ(t, c.top);
    EXPECT_EQ(r, c.right);
    EXPECT_EQ(b, c.bottom);
  }
}

TEST_F(Mapping, LetterboxOffsetsAreRemovedBeforeMapping) {
  MouseMapSize = {1000, 480};
  Window_Context.surfaceKeepsAspect = true;
  Window_SetPort(0, 0, 0, 640, 480, 0, 0, 640, 480, 0, -1);
  RunRoom(640, 480, {0});
  int rx, ry;
  // The left bar is 180 wide, so window x 244 is 64 inside the picture.
  Window_MouseToRoom(180 + 64, 48, &rx, &ry);
  EXPECT_EQ(rx, 64);
  EXPECT_EQ(ry, 48);
}

TEST_F(Mapping, ColourCaptionAndSizes) {
  Window_SetColour(0x12345678u);
  // The top byte is dropped and the low 24 bits are kept.
  EXPECT_EQ(Window_GetColour(), 0x345678u);
  Window_SetCaption("Board");
  EXPECT_STREQ(Window_GetCaption(), "Board");
  Window_SetCaption(nullptr);
  EXPECT_STREQ(Window_GetCaption(), "");
  BackbufferSize = {800, 600};
  EXPECT_EQ(Window_GetBackbufferWidth(), 800);
  EXPECT_EQ(Window_GetBackbufferHeight(), 600);
  BackbufferSize = {0, 0};
}

} // namespace
