// The debug overlay's markers, input and font measuring, the GUI matrices of
// room drawing and the 3-D switching around its window passes; no GL needed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files/Debug/Debug_Overlay.h"
#include "Files/Graphics/Graphics_DebugOverlay.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/Graphics_Timing.h"
#include "Files/IO/IO_Main.h"
#include "Files/Base/Timing.h"
#include "Files/Room/Room_Draw.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Global.h"

namespace {

class OverlayTest : public ::testing::Test {
protected:
  void SetUp() override {
    Timing_Init();
    m_window = MouseMapSize;
    m_backbuffer = BackbufferSize;
    Room_SetCurrent(nullptr);
    Run_SetCurrentRoomIndex(0);
    MouseMapSize = {640, 480};
    BackbufferSize = {640, 480};
    DebugOverlayFlags = 0;
    DebugOverlay_ResetInput();
    IO_State.mouseReleased[0][0] = 0;
  }
  void TearDown() override {
    IO_State.mouseReleased[0][0] = 0;
    DebugOverlayFlags = 0;
    DebugOverlay_ResetInput();
    MouseMapSize = m_window;
    BackbufferSize = m_backbuffer;
  }
  // A release of the left button over the middle of a cell of the 10 x 10 grid.
  static void Tap(int column, int row) {
    IO_State.mouseX = column * 64 + 32;
    IO_State.mouseY = row * 48 + 24;
    IO_State.mouseReleased[0][0] = 1;
    DebugOverlay_HandleInput();
    IO_State.mouseReleased[0][0] = 0;
  }
  static void TapAt(int x, int y) {
    IO_State.mouseX = x;
    IO_State.mouseY = y;
    IO_State.mouseReleased[0][0] = 1;
    DebugOverlay_HandleInput();
    IO_State.mouseReleased[0][0] = 0;
  }
  WindowSize m_window{}, m_backbuffer{};
};

TEST_F(OverlayTest, MarkersStopAt1024AndPopsStillCloseInStackOrder) {
  DebugTiming_Start();
  for (int i = 0; i < 1100; ++i) DebugTiming_Push(0xFFFFFFFFu, "m");
  EXPECT_EQ(DebugTiming_Count(), DEBUG_MAX_MARKERS);
  // The innermost open marker is the last one kept.
  DebugTiming_Pop();
  EXPECT_GE(DebugTiming_Marker(DEBUG_MAX_MARKERS - 1)->end, DebugTiming_Marker(DEBUG_MAX_MARKERS - 1)->start);
  DebugOverlay_Frame();
  EXPECT_EQ(DebugTiming_Count(), DEBUG_MAX_MARKERS);
  EXPECT_GE(DebugTiming_Marker(0)->end, DebugTiming_Marker(1)->end);
}

TEST_F(OverlayTest, SevenTapsOpenThePanelAndAStrayTapRestarts) {
  // The sequence's cells (column, row): (4,2) (4,3) (3,7) (4,3) (3,3) (4,3) (2,3).
  Tap(4, 2);
  EXPECT_EQ(DebugOverlay_TapProgress(), 1);
  Tap(9, 9); // outside the tolerance of (4,3)
  EXPECT_EQ(DebugOverlay_TapProgress(), 0);
  Tap(4, 2);
  TapAt(700, 100); // outside the grid: neither advances nor resets
  EXPECT_EQ(DebugOverlay_TapProgress(), 1);
  // A press without a release changes nothing either.
  IO_State.mouseX = 4 * 64 + 32;
  IO_State.mouseY = 3 * 48 + 24;
  DebugOverlay_HandleInput();
  EXPECT_EQ(DebugOverlay_TapProgress(), 1);
  const int rest[][2] = {{4, 3}, {3, 7}, {4, 3}, {3, 3}, {4, 3}, {2, 3}};
  for (const auto &c : rest) Tap(c[0], c[1]);
  EXPECT_EQ(DebugOverlay_TapProgress(), 0);
  EXPECT_EQ(DebugOverlayFlags & 1u, 1u);
  EXPECT_EQ(DebugOverlayFlags & 8u, 0u);
}

TEST_F(OverlayTest, CloseShutsThePanelAndTheFullPanelSwitchesToggle) {
  DebugOverlayFlags = 1;
  TapAt(640 - 80 + 10, 85);
  EXPECT_EQ(DebugOverlayFlags, 0u);
  // Eight taps with the panel open make it the full panel.
  DebugOverlayFlags = 1;
  const int cells[][2] = {{2, 5}, {2, 5}, {2, 1}, {2, 1}, {1, 6}, {1, 6}, {2, 2}, {2, 2}};
  for (const auto &c : cells) Tap(c[0], c[1]);
  EXPECT_EQ(DebugOverlayFlags, 9u);
  TapAt(20, 15); // "FPS"
  EXPECT_EQ(DebugOverlayFlags, 11u);
  TapAt(20, 35); // "AUDIO"
  EXPECT_EQ(DebugOverlayFlags, 27u);
  TapAt(20, 35);
  EXPECT_EQ(DebugOverlayFlags, 11u);
  // The edge of a switch is outside it.
  TapAt(10, 15);
  EXPECT_EQ(DebugOverlayFlags, 11u);
  TapAt(640 - 80 + 10, 85);
  EXPECT_EQ(DebugOverlayFlags, 2u);
}

// Advance of a character of the built-in glyph sheet.
int Advance(char c) { return g_DebugFontGlyphTable[(c - DEBUG_FONT_FIRST) * 4 + 2]; }

TEST_F(OverlayTest, FontMeasuresGlyphsAndTabsStopAtMultiplesOf64) {
  DebugOverlay_Init();
  EXPECT_EQ(DebugFont_LineHeight(), g_DebugFontGlyphTable[('@' - DEBUG_FONT_FIRST) * 4 + 3] + 2);
  EXPECT_GT(Advance('i'), 0);
  EXPECT_NE(Advance('i'), Advance('a'));
  EXPECT_EQ(DebugFont_TextWidth("ab i", -1), Advance('a') + Advance('b') + Advance(' ') + Advance('i'));
  EXPECT_EQ(DebugFont_TextWidth("ab i", 2), Advance('a') + Advance('b'));
  EXPECT_EQ(DebugFont_DrawText(64, 0, 1, 1, 0xFFFFFFFFu, "\t", -1), 0);
  EXPECT_EQ(DebugFont_DrawText(65, 0, 1, 1, 0xFFFFFFFFu, "\t", -1), 63);
  EXPECT_EQ(DebugFont_DrawText(0, 0, 2, 1, 0xFFFFFFFFu, "ai", -1), 2 * (Advance('a') + Advance('i')));
}

TEST_F(OverlayTest, GuiOfHalfTheWindowScalesByTwoAndMapsBack) {
  const RoomDrawSettings saved = RoomSettings;
  const WindowMappingContext context = Window_Context;
  Window_Context.surfaceInUse = false;
  RoomSettings.guiWidth = 320;
  RoomSettings.guiHeight = 240;
  RoomSettings.guiMaximise = false;
  Matrix4x4 view, inverse;
  float sx, sy, ox, oy;
  Room_ComputeGUIMatrices(&view, &inverse, &sx, &sy, &ox, &oy);
  EXPECT_FLOAT_EQ(sx, 2.0f);
  EXPECT_FLOAT_EQ(sy, 2.0f);
  EXPECT_FLOAT_EQ(ox, -320.0f);
  EXPECT_FLOAT_EQ(oy, -240.0f);
  // GUI (0, 0) lands on the view's top-left (-320, -240), the window's corner.
  EXPECT_FLOAT_EQ(0 * view.m[0] + view.m[12], -320.0f);
  EXPECT_FLOAT_EQ(0 * view.m[5] + view.m[13], -240.0f);
  // Window (640, 480) maps back to GUI (320, 240).
  EXPECT_FLOAT_EQ(640 * inverse.m[0] + inverse.m[12], 320.0f);
  EXPECT_FLOAT_EQ(480 * inverse.m[5] + inverse.m[13], 240.0f);
  // A negative GUI size is the window's, scale 1; maximising takes its own scales.
  RoomSettings.guiWidth = RoomSettings.guiHeight = -1;
  Room_ComputeGUIMatrices(&view, &inverse, &sx, &sy, &ox, &oy);
  EXPECT_FLOAT_EQ(sx, 1.0f);
  EXPECT_FLOAT_EQ(sy, 1.0f);
  RoomSettings.guiMaximise = true;
  RoomSettings.guiMaximiseScaleX = 3;
  RoomSettings.guiMaximiseScaleY = 1.5f;
  RoomSettings.guiMaximiseOffsetX = 10;
  RoomSettings.guiMaximiseOffsetY = 2147483648.0f;
  Room_ComputeGUIMatrices(&view, &inverse, &sx, &sy, &ox, &oy);
  EXPECT_FLOAT_EQ(sx, 3.0f);
  EXPECT_FLOAT_EQ(sy, 1.5f);
  EXPECT_FLOAT_EQ(ox, -310.0f);
  EXPECT_FLOAT_EQ(oy, -240.0f);
  RoomSettings = saved;
  Window_Context = context;
}

std::vector<std::string> *g_Log = nullptr;
bool g_Flag3D = false;
bool g_Perspective = false;

TEST_F(OverlayTest, RoomDrawingRunsItsWindowPassesIn2D) {
  std::vector<std::string> log;
  g_Log = &log;
  CRoom *room = new CRoom();
  room->SetShowColour(false);
  Room_SetCurrent(room);
  Run_SetCurrentRoomIndex(0);
  const RoomDrawCalls saved = g_RoomDrawCalls;
  RoomDrawCalls &c = g_RoomDrawCalls;
  c = {};
  g_Flag3D = true;
  g_Perspective = true;
  c.mode3D = [] { return g_Flag3D; };
  c.setMode3DFlag = [](bool on) {
    g_Flag3D = on;
    g_Log->push_back(std::string("flag ") + (on ? "on" : "off"));
  };
  c.setMode3D = [](bool on) {
    g_Flag3D = on;
    g_Log->push_back(std::string("3d ") + (on ? "on" : "off"));
  };
  c.perspective = [] { return g_Perspective; };
  c.setPerspective = [](bool on) {
    g_Perspective = on;
    g_Log->push_back(std::string("perspective ") + (on ? "on" : "off"));
  };
  c.clear = [](uint32_t, int flags) { g_Log->push_back("clear " + std::to_string(flags)); };
  c.applicationSurfaceUpkeep = [] { return true; };
  c.surfaceStackEmpty = [] { return true; };
  c.drawApplicationSurface = [](float, float, float, float) {
    g_Log->push_back(std::string("surface in ") + (g_Flag3D ? "3d" : "2d"));
  };
  c.setMatrix = [](int kind, const Matrix4x4 &) { g_Log->push_back("matrix " + std::to_string(kind)); };
  DrawRoom();
  g_RoomDrawCalls = saved;
  Room_SetCurrent(nullptr);
  Run_SetCurrentRoomIndex(0);
  delete room;
  g_Log = nullptr;
  // In 3-D the room's clear takes the depth even without the room colour.
  EXPECT_EQ(log, (std::vector<std::string>{"clear 6", "flag off", "surface in 2d", "flag on", "3d off", "matrix 1",
                                           "matrix 0", "3d on", "perspective on"}));
  EXPECT_TRUE(g_Flag3D);
}

} // namespace
