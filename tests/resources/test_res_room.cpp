// Room definitions edited at run time: the data room changes, the running
// copy does not, until the room is built again from it.
#include "res_fixture_obj.h"

#include "Files/Background/Background_Main.h"
#include "Files/Room/Room_Main.h"

#include <cmath>
#include <string>
#include <vector>

namespace resobj {
namespace {

// The fixture loads two rooms, both in the room order, with one background and one object. Room 0
// holds one instance with id 100001, which is also the last id given out, so the first new
// instance gets 100002. Room 1 starts without instances or tiles, so tests can count what they add
// there. Tests change rooms through the built-ins and read the result from the data room.
class RoomBuiltins : public ResObjTest {
protected:
  void SetUp() override {
    ResObjTest::SetUp();
    qfarchive::Game game;
    game.pageEntries.resize(1);
    qfarchive::Background back;
    back.name = "bg_tiles";
    game.backgrounds = {back};
    game.objects.resize(1);
    game.objects[0].name = "obj_piece";
    qfarchive::Room first, second;
    first.name = "rm_first";
    first.caption = "First";
    first.instances = {At(0, 10, 10, 100001)};
    second.name = "rm_second";
    game.rooms = {first, second};
    game.header.roomOrder = {0, 1};
    game.header.lastInstanceId = 100001;
    ASSERT_TRUE(Load(game));
    // The tile tests use background 0 as the valid one. Checking it here makes a bad load fail at
    // set-up rather than as a puzzling -1 later.
    ASSERT_TRUE(Background_Exists(0));
  }
  // Gives the stored definition of a room, which is what the setters edit. The running copy is
  // reached through Room_Current instead.
  static CRoom *Data(int r) { return Room_Data(r); }
};

TEST_F(RoomBuiltins, NamesAndExistence) {
  EXPECT_EQ(Num("room_exists", {R(1)}), 1);
  EXPECT_EQ(Num("room_exists", {R(2)}), 0);
  EXPECT_EQ(Num("room_exists", {R(-1)}), 0);
  EXPECT_EQ(Text("room_get_name", {R(0.5)}), "rm_first"); // 0.5 rounds to 0
  EXPECT_EQ(Text("room_name", {R(1.5)}), "<undefined>");  // 1.5 rounds to 2
  EXPECT_EQ(Text("room_get_name", {R(1)}), "rm_second");
}

TEST_F(RoomBuiltins, RecordSettersTable) {
  // Sizes are rounded with halves to even: 321.6 becomes 322 and 200.5 becomes 200. The persistent
  // flag uses a threshold instead, so 0.5 counts as true.
  Num("room_set_width", {R(1), R(321.6)});
  Num("room_set_height", {R(1), R(200.5)});
  Num("room_set_persistent", {R(1), R(0.5)});
  Num("room_set_background_color", {R(1), R(0x123456), R(1)});
  Num("room_set_view_enabled", {R(1), R(1)});
  CRoom *r = Data(1);
  EXPECT_EQ(r->GetWidth(), 322);
  EXPECT_EQ(r->GetHeight(), 200);
  EXPECT_TRUE(r->IsPersistent());
  EXPECT_EQ(r->GetColour(), 0x123456);
  EXPECT_TRUE(r->ShowColour());
  EXPECT_TRUE(r->GetViewsEnabled());
  // The British spelling sets the same fields. The same pointer sees the new values, so the
  // setters edit the data room in place, and 0.4 falls below the threshold for showing the colour.
  Num("room_set_background_colour", {R(1), R(7), R(0.4)});
  EXPECT_EQ(r->GetColour(), 7);
  EXPECT_FALSE(r->ShowColour());
  // A room that does not exist: nothing, and no report.
  for (const char *name : {"room_set_width", "room_set_height", "room_set_persistent", "room_set_view_enabled"}) {
    EXPECT_EQ(Num(name, {R(9), R(1)}), 0) << name;
    EXPECT_EQ(Error(), "") << name;
  }
}

TEST_F(RoomBuiltins, CaptionAndCodeTakeStringsOnly) {
  Num("room_set_caption", {R(0), S("Hello")});
  EXPECT_STREQ(Data(0)->GetCaption(), "Hello");
  // A number is never read as a string: the caption is cleared.
  Num("room_set_caption", {R(0), R(5)});
  // A cleared text may be stored as null or as an empty string. Both are accepted, because
  // EXPECT_STREQ treats null as different from "".
  EXPECT_STREQ(Data(0)->GetCaption() ? Data(0)->GetCaption() : "", "");
  Num("room_set_caption", {R(0)});
  EXPECT_STREQ(Data(0)->GetCaption() ? Data(0)->GetCaption() : "", "");
  Num("room_set_code", {R(0), S("x = 1;")});
  EXPECT_STREQ(Data(0)->GetCreationCodeText(), "x = 1;");
  Num("room_set_code", {R(0), R(3)});
  EXPECT_STREQ(Data(0)->GetCreationCodeText() ? Data(0)->GetCreationCodeText() : "", "");
  EXPECT_EQ(Num("room_set_caption", {R(8), S("no room")}), 0);
}

TEST_F(RoomBuiltins, BackgroundRecords) {
  // The arguments are room, record, visible, foreground, background index, x, y, horizontal and
  // vertical tiling, the two speeds, and alpha. Positions keep their fractions here, unlike those
  // of a view.
  Num("room_set_background", {R(1), R(3), R(1), R(0), R(0), R(1.5), R(2.25), R(0), R(1), R(0.5), R(-1), R(0.75)});
  const RoomBackground *b = Data(1)->GetBackground(3);
  EXPECT_TRUE(b->visible);
  EXPECT_FALSE(b->foreground);
  EXPECT_EQ(b->index, 0);
  EXPECT_FLOAT_EQ(b->x, 1.5f);
  EXPECT_FLOAT_EQ(b->y, 2.25f);
  EXPECT_FALSE(b->htiled);
  EXPECT_TRUE(b->vtiled);
  EXPECT_FLOAT_EQ(b->hspeed, 0.5f);
  EXPECT_FLOAT_EQ(b->vspeed, -1.0f);
  EXPECT_FLOAT_EQ(b->alpha, 0.75f);
  // The call has no arguments for scale and blend, so the record must hold the neutral values:
  // scale 1 and white.
  EXPECT_FLOAT_EQ(b->xscale, 1.0f);
  EXPECT_FLOAT_EQ(b->yscale, 1.0f);
  EXPECT_EQ(b->blend, 0xFFFFFF);
  // Record indices outside 0 to 7 change nothing.
  const RoomBackground before = *Data(1)->GetBackground(0);
  Num("room_set_background", {R(1), R(-1), R(1), R(1), R(0), R(9), R(9), R(1), R(1), R(1), R(1), R(1)});
  Num("room_set_background", {R(1), R(8), R(1), R(1), R(0), R(9), R(9), R(1), R(1), R(1), R(1), R(1)});
  EXPECT_EQ(Data(1)->GetBackground(0)->x, before.x);
  EXPECT_EQ(Data(1)->GetBackground(0)->visible, before.visible);
}

TEST_F(RoomBuiltins, ViewRecordsFromWholeNumbers) {
  // After the room, view index and visible flag come the view rectangle, the port rectangle, the
  // borders, the speeds and the followed object. The rectangle is stored in float fields but
  // rounded first: 10.4 becomes 10 and 20.6 becomes 21.
  Num("room_set_view", {R(1), R(2), R(1), R(10.4), R(20.6), R(300), R(200), R(5), R(6), R(600), R(400), R(16), R(8),
                        R(3), R(-1), R(0)});
  const RoomView *v = Data(1)->GetView(2);
  EXPECT_TRUE(v->visible);
  EXPECT_FLOAT_EQ(v->xview, 10.0f);
  EXPECT_FLOAT_EQ(v->yview, 21.0f);
  EXPECT_FLOAT_EQ(v->wview, 300.0f);
  EXPECT_FLOAT_EQ(v->hview, 200.0f);
  EXPECT_EQ(v->xport, 5);
  EXPECT_EQ(v->yport, 6);
  EXPECT_EQ(v->wport, 600);
  EXPECT_EQ(v->hport, 400);
  EXPECT_EQ(v->hborder, 16);
  EXPECT_EQ(v->vborder, 8);
  EXPECT_EQ(v->hspeed, 3);
  EXPECT_EQ(v->vspeed, -1);
  EXPECT_EQ(v->object, 0);
  const float angle = v->angle;
  // View indices run from 0 to 7, so 8 must be ignored. The last view is read to show that the
  // index was not pulled back to 7.
  Num("room_set_view",
      {R(1), R(8), R(1), R(1), R(1), R(1), R(1), R(1), R(1), R(1), R(1), R(1), R(1), R(1), R(1), R(1)});
  EXPECT_EQ(Data(1)->GetView(7)->xview, 0.0f);
  EXPECT_EQ(v->angle, angle);
}

TEST_F(RoomBuiltins, AddDuplicateAndAssign) {
  const double added = Num("room_add");
  EXPECT_EQ(added, 2);
  EXPECT_EQ(Text("room_get_name", {R(added)}), "__newroom2");
  // The width is changed before duplicating, so finding 777 in the copy shows that it was taken
  // from the edited data room.
  Num("room_set_width", {R(0), R(777)});
  const double copy = Num("room_duplicate", {R(0)});
  EXPECT_EQ(copy, 3);
  EXPECT_EQ(Text("room_get_name", {R(copy)}), "__newroom3");
  EXPECT_EQ(Data(3)->GetWidth(), 777);
  // The failure answer 0 is also the index of a real room, so game code can tell the two apart
  // only by the error text.
  EXPECT_EQ(Num("room_duplicate", {R(17)}), 0);
  EXPECT_EQ(Error(), "Trying to duplicate non-existing room.");
  EXPECT_EQ(Room_OrderCount(), 2); // neither joins the room order
  Num("room_assign", {R(1), R(0)});
  EXPECT_EQ(Error(), "");
  EXPECT_EQ(Data(1)->GetWidth(), 777);
  // A missing source and a missing target leave the same text, so the message does not say which
  // side was wrong.
  Num("room_assign", {R(1), R(40)});
  EXPECT_EQ(Error(), "Error assigning a room.");
  Num("room_assign", {R(40), R(1)});
  EXPECT_EQ(Error(), "Error assigning a room.");
}

TEST_F(RoomBuiltins, InstanceRecordsShareTheInstanceIdCounter) {
  // The room has to be running before instance_create can put an instance into it. From here on,
  // live instances and room records draw their ids from one counter.
  Start();
  const double made = Num("instance_create", {R(0), R(0), R(0)});
  EXPECT_EQ(made, 100002);
  // Truncation matters for the room: 1.9 means room 1, while rounding would give room 2, which
  // does not exist. The position is cut in the same way, from 30.7 to 30.
  EXPECT_EQ(Num("room_instance_add", {R(1.9), R(30.7), R(40), R(0.9)}), 100003); // room and object truncated
  const RoomInstanceRecord &rec = Data(1)->GetInstanceRecords().back();
  EXPECT_EQ(rec.x, 30);
  EXPECT_EQ(rec.y, 40);
  EXPECT_EQ(rec.object, 0);
  // A missing room answers -1 and uses up no id, since the next successful call gets 100004.
  EXPECT_EQ(Num("room_instance_add", {R(9), R(0), R(0), R(0)}), -1);
  EXPECT_EQ(Num("room_instance_add", {R(1), R(0), R(0), R(55)}), 100004); // the object is not tested
  EXPECT_EQ(Num("instance_create", {R(0), R(0), R(0)}), 100005);
  // The records stay after the clearing call.
  Num("room_instance_clear", {R(1)});
  EXPECT_EQ(Data(1)->GetInstanceRecords().size(), 2u);
}

TEST_F(RoomBuiltins, AChangeShowsWhenTheRoomIsBuiltAgain) {
  Start();
  Num("room_set_width", {R(0), R(1000)});
  // The running room keeps its width of 640; the 1000 is so far stored in the data room alone.
  EXPECT_EQ(Room_Current()->GetWidth(), 640);
  // The running copy is made on entering a room, so the test has to leave for room 1 and come
  // back. The change code is set to the target before each switch.
  RoomChangeCode = 1;
  SwitchRoom(1);
  RoomChangeCode = 0;
  SwitchRoom(0);
  EXPECT_EQ(Room_Current()->GetWidth(), 1000);
}

TEST_F(RoomBuiltins, TileAlphaTable) {
  struct Case {
    double alpha;
    uint32_t colour;
  };
  // Alpha is held to 0 to 1 and becomes the top byte of the colour, with white below it. The
  // product is cut, not rounded: 0.5 * 255 = 127.5 gives 0x7F. A value that is not a number counts
  // as 0, so it never reaches the conversion to an integer.
  const Case cases[] = {{2, 0xFFFFFFFFu}, {0.5, 0x7FFFFFFFu}, {1, 0xFFFFFFFFu},
                        {0, 0x00FFFFFFu}, {-3, 0x00FFFFFFu},  {std::nan(""), 0x00FFFFFFu}};
  double last = 0;
  for (const Case &c : cases) {
    // The arguments are room, background, left, top, width, height, x, y, depth, the two scales,
    // and alpha. The y of 50.5 is stored as 50.
    const double id = Num("room_tile_add_ext",
                          {R(1), R(0), R(1), R(2), R(16), R(8), R(100), R(50.5), R(-10), R(2), R(0.5), R(c.alpha)});
    // Each id must be larger than the one before, so no two tiles of this loop can share one. The
    // record keeps the id that the call returned.
    EXPECT_GT(id, last) << c.alpha;
    last = id;
    const RoomTileRecord &t = Data(1)->GetTileRecords().back();
    EXPECT_EQ(t.colour, c.colour) << c.alpha;
    EXPECT_EQ(t.id, static_cast<int>(id));
    EXPECT_FLOAT_EQ(t.xscale, 2.0f);
    EXPECT_FLOAT_EQ(t.yscale, 0.5f);
    EXPECT_EQ(t.left, 1);
    EXPECT_EQ(t.top, 2);
    EXPECT_EQ(t.width, 16);
    EXPECT_EQ(t.height, 8);
    EXPECT_EQ(t.x, 100);
    EXPECT_EQ(t.y, 50);
    EXPECT_EQ(t.depth, -10);
  }
}

TEST_F(RoomBuiltins, PlainTilesAndTheirFailures) {
  const double id = Num("room_tile_add", {R(1), R(0), R(0), R(0), R(16), R(16), R(4), R(5), R(100)});
  EXPECT_GT(id, 0);
  const RoomTileRecord &t = Data(1)->GetTileRecords().back();
  // The short form has no scale or alpha arguments, so the tile is opaque white at its natural
  // size.
  EXPECT_EQ(t.colour, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(t.xscale, 1.0f);
  EXPECT_FLOAT_EQ(t.yscale, 1.0f);
  // The background is tested first, even when the room is bad too.
  EXPECT_EQ(Num("room_tile_add", {R(9), R(4), R(0), R(0), R(16), R(16), R(0), R(0), R(0)}), -1);
  EXPECT_EQ(Error(), "Background does not exist.");
  EXPECT_EQ(Num("room_tile_add_ext", {R(1), R(-1), R(0), R(0), R(16), R(16), R(0), R(0), R(0), R(1), R(1), R(1)}),
            -1);
  EXPECT_EQ(Error(), "Background does not exist.");
  // With a valid background, a missing room still answers -1 but leaves no error text. The two
  // failures differ only in that text.
  EXPECT_EQ(Num("room_tile_add", {R(9), R(0), R(0), R(0), R(16), R(16), R(0), R(0), R(0)}), -1);
  EXPECT_EQ(Error(), "");
  // Just the first tile is there, so none of the three failed calls left a record behind.
  const size_t before = Data(1)->GetTileRecords().size();
  EXPECT_EQ(before, 1u);
  // Clearing tiles really empties the list, unlike room_instance_clear, which leaves its records
  // in place. For a missing room the call has nothing to do and must simply return.
  Num("room_tile_clear", {R(1)});
  EXPECT_TRUE(Data(1)->GetTileRecords().empty());
  Num("room_tile_clear", {R(9)});
}

} // namespace
} // namespace resobj
