// The room's drawing order, through a recording of the draw calls.
#include "rooms_fixture.h"

#include "support/GameLoad.h"

#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Main.h"
#include "Files/Object/Object_Event.h"
#include "Files/Room/Room_Draw.h"
#include "Files/Run/Run_Global.h"
#include "Files/Runner/Runner_Form.h"

#include <string>

namespace {

using roomtest::RoomsTest;

// The hook lambdas below capture nothing, so they reach the fixture's log through this pointer. It
// is set only between SetUp and TearDown, and Log() uses it without a check.
std::vector<std::string> *g_Log = nullptr;
// The depth particleMaxDepth reports. At -1e9, far below the depths used here, no particle entry
// is expected in the log; a test that wants one raises it.
float g_Particles = -1e9f;
bool g_Unbalanced = false;

void Log(const std::string &s) { g_Log->push_back(s); }

// An instance is told apart in the log by its x, cut to a whole number, so a test has to give its
// instances different x values.
std::string Name(CInstance *i) { return "i" + std::to_string(static_cast<int>(i->GetX())); }

// Replaces the room's draw calls with ones that append a line to a log, so the tests compare the
// sequence of calls and not pixels.
class RoomDraw : public RoomsTest {
protected:
  void SetUp() override {
    RoomsTest::SetUp();
    g_Log = &log;
    g_Particles = -1e9f;
    g_Unbalanced = false;
    background = Background_New();
    RoomDrawCalls &c = g_RoomDrawCalls;
    // Emptied first, so no call from elsewhere stays in place; a test that needs more, such as
    // setViewport, sets it after this.
    c = {};
    c.clear = [](uint32_t colour, int flags) {
      // The top eight bits are masked off, so an expected line depends on the 24 colour bits
      // alone.
      Log("clear " + std::to_string(colour & 0xFFFFFF) + " " + std::to_string(flags));
    };
    c.clearColour = [](uint32_t) { Log("clear window"); };
    c.drawBackground = [](const RoomBackground &b, const RoomRect &) {
      Log(std::string(b.foreground ? "fg " : "bg ") + std::to_string(static_cast<int>(b.x)));
    };
    c.drawTile = [](const RoomTile &t) { Log("tile " + std::to_string(static_cast<int>(t.depth))); };
    c.drawInstanceSprite = [](CInstance *i, bool simple) { Log("sprite " + Name(i) + (simple ? " simple" : "")); };
    c.particleMaxDepth = []() { return g_Particles; };
    c.particleDrawAtDepth = [](float d) { Log("particles " + std::to_string(static_cast<int>(d))); };
    // Reports nothing further down, so the particles are drawn at one depth at most in a pass.
    c.particleNextDepthBelow = [](float) { return -1e9f; };
    c.hasEvent = [](CInstance *i, int type, int subtype) {
      // Instances at x >= 1000 have every draw event; others none.
      return type == 8 && i->GetX() >= 1000 && subtype >= 0;
    };
    c.applicationSurfaceUpkeep = []() { return true; };
    c.surfaceStackEmpty = []() { return !g_Unbalanced; };
    c.drawApplicationSurface = [](float, float, float, float) { Log("application surface"); };
    onEvent = [](CInstance *self, int type, int subtype) {
      Log("event " + Name(self) + " " + std::to_string(type) + "/" + std::to_string(subtype));
    };
  }
  void TearDown() override {
    // The lambdas write to a member of this fixture, so they are taken out before the log pointer
    // is cleared and the fixture goes.
    g_RoomDrawCalls = {};
    Background_FreeAll();
    g_Log = nullptr;
    RoomsTest::TearDown();
  }
  // Only the depth varies, because the depth is all that drawTile logs.
  RoomTile Tile(float depth) {
    RoomTile t{};
    t.background = background;
    t.width = t.height = 16;
    t.depth = depth;
    t.xscale = t.yscale = 1;
    t.visible = true;
    return t;
  }
  std::vector<std::string> log;
  int background = -1;
};

TEST_F(RoomDraw, LayersInstancesAndTilesByDescendingDepth) {
  room->SetShowColour(false);
  int s = NewSprite(4, 4, 0, 0);
  int o = NewObject();
  Make(o, 1, 0, s, 10);
  // The scale of 2 is what loses this sprite the "simple" mark in the expected log; the unscaled
  // ones keep it.
  Make(o, 2, 0, s, -5)->SetImageXScale(2);
  Make(o, 3, 0, s, 0);
  Make(o, 4, 0, -1, 50); // no sprite, no draw event: nothing drawn
  Make(o, 5, 0, s, 20)->SetVisible(false);
  room->AddTile(Tile(0));
  room->AddTile(Tile(30));
  g_Particles = 0;
  RoomBackground *bg = room->GetBackground(0);
  bg->visible = true;
  bg->index = background;
  bg->x = 7;
  RoomBackground *fg = room->GetBackground(3);
  fg->visible = fg->foreground = true;
  fg->index = background;
  fg->x = 9;
  room->GetBackground(4)->visible = true; // names no background
  room->SortTilesIfNeeded();              // once per frame, as the frame does
  DrawTheRoom({0, 0, 640, 480});
  // From depth 30 down to -5, between the background and foreground layers. At the shared depth 0
  // the instance comes first, then the particles, then the tile.
  EXPECT_EQ(log, (std::vector<std::string>{"bg 7", "tile 30", "sprite i1 simple", "sprite i3 simple", "particles 0",
                                           "tile 0", "sprite i2", "fg 9"}));
}

TEST_F(RoomDraw, ClearOnlyWhenTheRoomShowsItsColour) {
  room->SetShowColour(false);
  DrawTheRoom({0, 0, 10, 10});
  EXPECT_TRUE(log.empty());
  room->SetShowColour(true);
  room->SetColour(0x123456);
  DrawTheRoom({0, 0, 10, 10});
  // The first pass logged nothing, so this single line comes from the second pass alone.
  EXPECT_EQ(log, (std::vector<std::string>{"clear " + std::to_string(0x123456) + " 7"}));
}

TEST_F(RoomDraw, FrameRunsTheDrawEventsInOrder) {
  room->SetShowColour(false);
  int o = NewObject();
  // Given in numerical order, which differs from the expected one, so the order in the log is the
  // frame's own. The instance stands at x 1000 to satisfy the hasEvent hook too.
  for (int subtype : {0, 64, 72, 73, 74, 75, 76, 77}) GiveEvent(o, EVENT_DRAW, subtype);
  Make(o, 1000, 0, -1, 0);
  DrawRoom();
  EXPECT_EQ(log, (std::vector<std::string>{"event i1000 8/76", "event i1000 8/72", "event i1000 8/0",
                                           "event i1000 8/73", "event i1000 8/77", "application surface",
                                           "event i1000 8/74", "event i1000 8/64", "event i1000 8/75"}));
}

TEST_F(RoomDraw, UnbalancedSurfaceStackSkipsTheRestOfTheFrame) {
  room->SetShowColour(false);
  int o = NewObject();
  for (int subtype : {0, 64, 72, 73, 74, 75, 76, 77}) GiveEvent(o, EVENT_DRAW, subtype);
  Make(o, 1000, 0, -1, 0);
  g_Unbalanced = true;
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  DrawRoom();
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  // In the balanced frame 8/77, the application surface and 8/74, 8/64 and 8/75 follow this event;
  // here none of them may.
  EXPECT_EQ(log.back(), "event i1000 8/73");
}

TEST_F(RoomDraw, ViewsDrawEachVisibleViewThroughItsPort) {
  // Static, so that the lambda can use it without a capture. It outlives the test, hence the clear
  // before use.
  static std::vector<std::string> ports;
  ports.clear();
  g_RoomDrawCalls.setViewport = [](int x, int y, int w, int h) {
    ports.push_back(std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," + std::to_string(h));
  };
  g_RoomDrawCalls.applicationSurfaceSize = [](int *w, int *h) {
    *w = 640;
    *h = 480;
  };
  room->SetShowColour(false);
  room->SetViewsEnabled(true);
  RoomView *v = room->GetView(0);
  v->visible = true;
  v->wport = 320;
  v->hport = 240;
  DrawRoom();
  ASSERT_GE(ports.size(), 2u);
  // Entry 0 is a viewport set before the view's own. The 320x240 port is the only visible one and
  // fills the 640x480 surface, a factor of 2 each way.
  EXPECT_EQ(ports[1], "0,0,640,480"); // the port scaled by the surface's size
}

TEST(RoomSurfaceArea, LetterboxKeepsTheSurfaceAspect) {
  // With the aspect kept, the smaller ratio decides. For 640x480 in 800x480 the ratios are 1.25
  // and 1, so the width stays 640 and (800 - 640) / 2 = 80 is left on each side. In 640x600 the
  // spare 120 rows give 60 above and below.
  struct Case {
    int sw, sh, w, h;
    bool keep;
    float x0, y0, x1, y1;
  } cases[] = {{640, 480, 800, 480, false, 0, 0, 800, 480},
               {640, 480, 800, 480, true, 80, 0, 720, 480},
               {640, 480, 640, 600, true, 0, 60, 640, 540},
               {640, 480, 320, 240, true, 0, 0, 320, 240}};
  for (const Case &c : cases) {
    float x0, y0, x1, y1;
    Room_ApplicationSurfaceArea(c.sw, c.sh, c.w, c.h, c.keep, &x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, c.x0) << c.w << "x" << c.h;
    EXPECT_EQ(y0, c.y0);
    EXPECT_EQ(x1, c.x1);
    EXPECT_EQ(y1, c.y1);
  }
}

// Without a look-up of the renderer's own, the objects' event tables say
// which instances have a draw event; with more instances than objects the
// walk for an event no object has is left out, and an inherited event is
// still found, for each instance in descending depth.
TEST_F(RoomDraw, ObjectsAnswerForTheDrawEventsOfManyInstances) {
  qfarchive::Game game;
  qfarchive::Object parent, child, plain;
  parent.name = "parent";
  qfarchive::Event gui;
  gui.type = EVENT_DRAW;
  gui.subtype = 64;
  gui.action.codeIndex = 0; // the recording slot
  parent.events = {gui};
  child.name = "child";
  // Object 0 is the parent, so the child has the 8/64 event only by inheritance.
  child.parent = 0;
  plain.name = "plain";
  game.objects = {parent, child, plain};
  ASSERT_TRUE(qftest::LoadGameIntoRunner(game));
  g_RoomDrawCalls.hasEvent = nullptr;
  room->SetShowColour(false);
  // Forty instances against three objects, none with a draw event, at depths 0 to 3 so that some
  // share depth 3 with two of the children.
  for (int k = 0; k < 40; ++k) Make(2, static_cast<float>(k), 0, -1, static_cast<float>(k % 4));
  Make(1, 2001, 0, -1, 3);
  Make(1, 2002, 0, -1, -1);
  Make(1, 2003, 0, -1, 3);
  DrawRoom();
  // At equal depth 3 the instance made later, i2003, comes before i2001; i2002 at depth -1 is
  // last.
  EXPECT_EQ(log, (std::vector<std::string>{"application surface", "event i2003 8/64", "event i2001 8/64",
                                           "event i2002 8/64"}));
  // Drops the game this test loaded itself, so that its code tables and archive do not reach the
  // next test.
  Code_FreeTables();
  Runner_FreeArchive();
  Runner_ClearLoadError();
}

TEST_F(RoomDraw, ScrollMovesEveryLayer) {
  RoomBackground *b = room->GetBackground(5);
  b->hspeed = 1.5f;
  b->vspeed = -2;
  room->ScrollBackgrounds();
  room->ScrollBackgrounds();
  // Each call adds the speed once: 2 * 1.5 = 3 and 2 * -2 = -4.
  EXPECT_EQ(b->x, 3.0f);
  EXPECT_EQ(b->y, -4.0f);
}

} // namespace
