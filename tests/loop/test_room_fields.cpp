// The fields of a room that a save carries and the view and tile-layer rules
// that work on them: every background and tile field comes back as it was
// written, a following view stays inside the room and keeps still at speed
// 0, and tile-layer changes touch their own layer only.
#include "rooms_fixture.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/Room/Room_Draw.h"

#include <algorithm>
#include <vector>

namespace {

using roomtest::RoomsTest;

class RoomFields : public RoomsTest {
protected:
  // The room written into a buffer and read back into `back`.
  void RoundTrip(CRoom &back) {
    IBuffer buffer(256, buffer_grow, 1);
    room->Serialise(buffer);
    buffer.Seek(0, 0);
    room->ClearActiveInstances();
    room->ClearInactiveInstances();
    back.Deserialise(buffer, true);
  }
  RoomTile Tile(float depth, float x, float y, int w, int h) {
    RoomTile t{};
    t.depth = depth;
    t.x = x;
    t.y = y;
    t.width = w;
    t.height = h;
    t.xscale = t.yscale = 1;
    t.visible = true;
    return t;
  }
  std::vector<int> TileIds() {
    std::vector<int> ids;
    for (int i = 0; i < room->GetTileCount(); ++i) ids.push_back(room->GetTile(i)->id);
    return ids;
  }
};

// Every field holds a value no other field holds, so a field read from
// another's place shows.
TEST_F(RoomFields, SavedBackgroundAndTileFieldsComeBackInPlace) {
  RoomBackground *b = room->GetBackground(3);
  b->visible = true;
  b->foreground = true;
  b->index = 4;
  b->x = 1.5f;
  b->y = 2.5f;
  b->htiled = false;
  b->vtiled = true;
  b->hspeed = 3.25f;
  b->vspeed = -4.75f;
  b->xscale = 5.5f;
  b->yscale = 6.5f;
  b->blend = 0x123456;
  b->alpha = 0.25f;
  RoomTile t = Tile(7.5f, 8.5f, 9.5f, 10, 11);
  t.background = 12;
  t.left = 13;
  t.top = 14;
  t.xscale = 15.5f;
  t.yscale = -16.5f;
  t.blend = 0x654321;
  t.alpha = 0.75f;
  room->AddTile(t);
  CRoom back;
  RoundTrip(back);
  const RoomBackground *g = back.GetBackground(3);
  EXPECT_TRUE(g->visible);
  EXPECT_TRUE(g->foreground);
  EXPECT_EQ(g->index, 4);
  EXPECT_EQ(g->x, 1.5f);
  EXPECT_EQ(g->y, 2.5f);
  EXPECT_FALSE(g->htiled);
  EXPECT_TRUE(g->vtiled);
  EXPECT_EQ(g->hspeed, 3.25f);
  EXPECT_EQ(g->vspeed, -4.75f);
  EXPECT_EQ(g->xscale, 5.5f);
  EXPECT_EQ(g->yscale, 6.5f);
  EXPECT_EQ(g->blend, 0x123456);
  EXPECT_EQ(g->alpha, 0.25f);
  ASSERT_EQ(back.GetTileCount(), 1);
  const RoomTile *u = back.GetTile(0);
  EXPECT_EQ(u->depth, 7.5f);
  EXPECT_EQ(u->x, 8.5f);
  EXPECT_EQ(u->y, 9.5f);
  EXPECT_EQ(u->width, 10);
  EXPECT_EQ(u->height, 11);
  EXPECT_EQ(u->background, 12);
  EXPECT_EQ(u->left, 13);
  EXPECT_EQ(u->top, 14);
  EXPECT_EQ(u->xscale, 15.5f);
  EXPECT_EQ(u->yscale, -16.5f);
  EXPECT_EQ(u->blend, 0x654321);
  EXPECT_EQ(u->alpha, 0.75f);
  EXPECT_TRUE(u->visible);
}

// A view of 640 following an instance with a border of 32 in a room of 2000:
// it never shows what lies left of the room or right of it, and a speed of
// 0 keeps it where it is.
TEST_F(RoomFields, FollowingViewStaysInTheRoomAndKeepsStillAtSpeedZero) {
  struct Case {
    float x, start;
    int hspeed;
    float expected;
  } cases[] = {
      {10, 300, -1, 0},                         // the border would take it to -22
      {0, 100, -1, 0},     {1990, 0, -1, 1360}, // right edge: 2000 - 640
      {10, 300, 0, 300},                        // speed 0: no move at all
      {1990, 300, 0, 300}, {10, 300, 50, 250},
  };
  room->SetWidth(2000);
  room->SetViewsEnabled(true);
  for (const Case &c : cases) {
    SCOPED_TRACE("instance at " + std::to_string(c.x) + ", view at " + std::to_string(c.start) + ", speed " +
                 std::to_string(c.hspeed));
    int o = NewObject();
    CInstance *i = Make(o, c.x, 100);
    RoomView *v = room->GetView(0);
    v->visible = true;
    v->wview = 640;
    v->hborder = 32;
    v->hspeed = c.hspeed;
    v->object = o;
    v->xview = c.start;
    Room_UpdateViews();
    EXPECT_EQ(v->xview, c.expected);
    i->SetMarked(true);
    room->RemoveMarked();
  }
}

TEST_F(RoomFields, TileLayerShiftMovesItsOwnLayerByBothAmounts) {
  room->AddTile(Tile(5, 0, 0, 8, 8));
  room->AddTile(Tile(6, 100, 100, 8, 8));
  room->TileLayerShift(5, 3, -7);
  for (int i = 0; i < room->GetTileCount(); ++i) {
    const RoomTile *t = room->GetTile(i);
    if (t->depth == 5) {
      EXPECT_EQ(t->x, 3.0f);
      EXPECT_EQ(t->y, -7.0f);
    } else {
      EXPECT_EQ(t->x, 100.0f);
      EXPECT_EQ(t->y, 100.0f);
    }
  }
}

TEST_F(RoomFields, TileLayerDeleteAtTakesOnlyItsLayersTilesThere) {
  const int a = room->GetTile(room->AddTile(Tile(5, 0, 0, 8, 8)))->id;
  const int b = room->GetTile(room->AddTile(Tile(6, 0, 0, 8, 8)))->id;
  const int c = room->GetTile(room->AddTile(Tile(5, 50, 50, 8, 8)))->id;
  room->TileLayerDeleteAt(5, 4, 4);
  std::vector<int> left = TileIds();
  EXPECT_EQ(std::count(left.begin(), left.end(), a), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), b), 1);
  EXPECT_EQ(std::count(left.begin(), left.end(), c), 1);
  EXPECT_EQ(left.size(), 2u);
}

} // namespace
