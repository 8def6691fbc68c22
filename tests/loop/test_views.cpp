// Views following instances, the port map and the drawing-area fit.
#include "rooms_fixture.h"

#include "Files/Graphics/Graphics_Window.h"
#include "Files/Room/Room_Draw.h"

namespace {

using roomtest::RoomsTest;

// Empties g_RoomDrawCalls before and after each test, because the tests install hooks there and
// one left behind would still run in a later test.
class Views : public RoomsTest {
protected:
  void SetUp() override {
    RoomsTest::SetUp();
    g_RoomDrawCalls = {};
  }
  void TearDown() override {
    g_RoomDrawCalls = {};
    RoomsTest::TearDown();
  }
  // Points view 0 at an object number or an instance id. It leaves xview alone, so a caller that
  // needs a known start sets that itself.
  RoomView *Follow(int object, int roomWidth, float wview, int hborder, int hspeed) {
    room->SetWidth(roomWidth);
    room->SetViewsEnabled(true);
    RoomView *v = room->GetView(0);
    v->visible = true;
    v->wview = wview;
    v->hborder = hborder;
    v->hspeed = hspeed;
    v->object = object;
    return v;
  }
};

TEST_F(Views, FollowingMovesByBorderAndSpeed) {
  // The view is 640 wide, starts at 0 and follows x 700. Border 32 gives 700 + 32 - 640 = 92;
  // speed 10 cuts that step to 10, while -1 takes it whole. Border 320 gives 380. In the 500 wide
  // room the room's edge decides: 500 - 640 = -140.
  struct Case {
    int roomWidth;
    float x;
    int hborder, hspeed;
    float expected;
  } cases[] = {{2000, 700, 32, -1, 92}, {2000, 700, 32, 10, 10}, {2000, 700, 320, -1, 380}, {500, 700, 32, -1, -140}};
  for (const Case &c : cases) {
    int o = NewObject();
    CInstance *i = Make(o, c.x, 100);
    RoomView *v = Follow(o, c.roomWidth, 640, c.hborder, c.hspeed);
    v->xview = 0;
    Room_UpdateViews();
    EXPECT_EQ(v->xview, c.expected) << c.roomWidth << " " << c.hborder << " " << c.hspeed;
    i->SetMarked(true);
    room->RemoveMarked();
  }
}

TEST_F(Views, FollowingAnInstanceIdOrADeactivatedOneOnly) {
  int o = NewObject();
  CInstance *i = Make(o, 900, 100);
  RoomView *v = Follow(i->GetId(), 2000, 640, 32, -1);
  Room_UpdateViews();
  // 900 + 32 - 640 = 292, this time found through the instance id.
  EXPECT_EQ(v->xview, 292.0f);
  v->object = o;
  v->xview = 0;
  i->SetDeactivated(true);
  room->UpdateActivation();
  Room_UpdateViews();
  EXPECT_EQ(v->xview, 0.0f);
}

TEST_F(Views, PortsGoToTheWindowMapAndScaleTheSurface) {
  g_RoomDrawCalls.applicationSurfaceSize = [](int *w, int *h) {
    *w = 800;
    *h = 300;
  };
  room->SetViewsEnabled(true);
  RoomView *a = room->GetView(0), *b = room->GetView(1);
  a->visible = b->visible = true;
  a->xport = 0, a->wport = 400, a->hport = 300;
  b->xport = 400, b->wport = 400, b->hport = 300;
  b->xview = 33;
  Room_UpdateViews();
  // The two ports together span 800 by 300, the same as the surface, so both ratios are 1.
  EXPECT_EQ(RoomSettings.portScaleX, 1.0f);
  EXPECT_EQ(RoomSettings.portScaleY, 1.0f);
  EXPECT_TRUE(ViewPortMap.entries[1].active);
  EXPECT_EQ(ViewPortMap.entries[1].viewX, 33.0f);
  // No visible view: the scale keeps its last value.
  a->visible = b->visible = false;
  Room_UpdateViews();
  EXPECT_EQ(RoomSettings.portScaleX, 1.0f);
  room->SetViewsEnabled(false);
  Room_UpdateViews();
  EXPECT_FALSE(ViewPortMap.entries[0].active);
}

TEST_F(Views, FitWindowTakesTheRoomOrTheVisiblePorts) {
  // Static, so that the lambda below can write them without a capture.
  static int w = 0, h = 0;
  g_RoomDrawCalls.setBackbufferSize = [](int nw, int nh) {
    w = nw;
    h = nh;
  };
  g_RoomDrawCalls.displaySize = [](int *dw, int *dh) {
    *dw = 1920;
    *dh = 1080;
  };
  room->SetWidth(3000);
  room->SetHeight(700);
  Room_FitWindow();
  // The room's 3000 is cut to the display's 1920, while 700 fits within 1080.
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 700);
  room->SetViewsEnabled(true);
  RoomView *v = room->GetView(0);
  v->visible = true;
  v->wport = 320;
  v->hport = 240;
  Room_FitWindow();
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
}

} // namespace
