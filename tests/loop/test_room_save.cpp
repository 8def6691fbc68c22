// The saved record of a running room.
#include "rooms_fixture.h"

#include "Files/Buffer/IBuffer.h"

#include <chrono>

namespace {

using roomtest::RoomsTest;

class RoomSave : public RoomsTest {};

TEST_F(RoomSave, RoomComesBackWithTilesViewsAndInstances) {
  int o = NewObject();
  CInstance *a = Make(o, 10, 20, -1, 5);
  CInstance *b = Make(o, 30, 40, -1, 1);
  CInstance *c = Make(o, 50, 60, -1, 0);
  // The flag alone moves nothing; UpdateActivation below takes c to the inactive list, so the
  // record holds two active instances and one inactive.
  c->SetDeactivated(true);
  room->UpdateActivation();
  room->SetWidth(1234);
  // A view's position comes back whole, 10.7 as 10, while the background's 1.25 below keeps its
  // fraction.
  room->GetView(1)->xview = 10.7f;
  room->GetView(1)->surface_id = 3;
  room->GetBackground(2)->x = 1.25f;
  RoomTile t{};
  t.depth = 7;
  t.width = t.height = 8;
  t.xscale = t.yscale = 1;
  t.visible = true;
  int tileId = room->GetTile(room->AddTile(t))->id;
  int lastTile = Room_GetLastTileId();
  IBuffer buffer(256, buffer_grow, 1);
  room->Serialise(buffer);
  buffer.Seek(0, 0);

  // The ids are copied out first, because a, b and c are not used again once the lists are
  // cleared. The clearing also frees their ids in the instance map, which would otherwise go on
  // naming the old instances.
  int ids[] = {a->GetId(), b->GetId(), c->GetId()};
  room->ClearActiveInstances();
  room->ClearInactiveInstances();
  CRoom back;
  back.Deserialise(buffer, true);
  EXPECT_EQ(back.GetCaption(), nullptr);
  EXPECT_EQ(back.GetWidth(), 1234);
  EXPECT_EQ(back.GetView(1)->xview, 10.0f);
  EXPECT_EQ(back.GetView(1)->surface_id, 3);
  EXPECT_EQ(back.GetBackground(2)->x, 1.25f);
  ASSERT_EQ(back.GetTileCount(), 1);
  EXPECT_EQ(back.GetTile(0)->id, tileId);
  EXPECT_EQ(Room_GetLastTileId(), lastTile);
  ASSERT_EQ(back.GetInstanceCount(), 2);
  // c has the lowest depth, 0, but sits in the inactive list, so b at depth 1 leads a at depth 5.
  EXPECT_EQ(back.GetActiveList()->GetFirst()->GetId(), ids[1]); // depth 1 first
  EXPECT_EQ(back.GetInactiveList()->GetCount(), 1);
  EXPECT_NE(Instance_Find(ids[0]), nullptr);
  // A deactivated instance is still found by its id.
  EXPECT_EQ(Instance_Find(ids[2])->GetY(), 60.0f);
}

TEST_F(RoomSave, RoomNotCurrentKeepsItsInstancesOutOfTheMap) {
  CInstance *a = Make(NewObject(), 1, 1);
  int id = a->GetId();
  IBuffer buffer(256, buffer_grow, 1);
  room->Serialise(buffer);
  room->ClearActiveInstances();
  buffer.Seek(0, 0);
  CRoom back;
  // With false the instances go into the room's list only; the original has been cleared, so a hit
  // in the map could only be the copy.
  back.Deserialise(buffer, false);
  EXPECT_EQ(back.GetInstanceCount(), 1);
  EXPECT_EQ(Instance_Find(id), nullptr);
}

TEST_F(RoomSave, TruncatedRecordReadsNoAbsurdCounts) {
  IBuffer buffer(64, buffer_grow, 1);
  ScriptValue caption = MakeString("cap");
  buffer.Write(buffer_string, caption); // a caption, then nothing usable
  FreeValue(caption);
  for (int k = 0; k < 8; ++k) buffer.Write(buffer_s32, MakeReal(0x7FFFFFFF));
  buffer.Seek(0, 0);
  CRoom back;
  back.Deserialise(buffer, false);
  EXPECT_EQ(back.GetTileCount(), 0);
  EXPECT_EQ(back.GetInstanceCount(), 0);
}

// Counts in a room's record that the bytes left cannot hold fail the read at
// once: nothing is made for them.
TEST_F(RoomSave, HugeCountsFailAtOnce) {
  CInstance *a = Make(NewObject(), 1, 1);
  IBuffer record(256, buffer_grow, 1);
  a->Serialise(record);
  // Measured alone, since the offsets below are counted back from the end of the room's record.
  const int instanceBytes = record.Position();
  IBuffer buffer(256, buffer_grow, 1);
  room->Serialise(buffer);
  const int end = buffer.Position();
  // The record ends: tile count 0, active count 1, the instance (its
  // variable count last), inactive count 0.
  struct Case {
    const char *what;
    // With an end of 1000 and an instance of 100 bytes, the inactive count lies at 996, the
    // instance from 896 with its variable count at 992, the active count at 892 and the tile count
    // at 888.
    int at;
  } cases[] = {{"tile count", end - 4 - instanceBytes - 8},
               {"active count", end - 4 - instanceBytes - 4},
               {"instance variable count", end - 8},
               {"inactive count", end - 4}};
  room->ClearActiveInstances();
  room->ClearInactiveInstances();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    IBuffer damaged(256, buffer_grow, 1);
    // A fresh copy for each case, so that only one count is wrong at a time.
    damaged.WriteBytes(buffer.Data(), 1, end);
    damaged.Poke(c.at, buffer_s32, MakeReal(0x7FFFFFFF));
    damaged.Seek(0, 0);
    CRoom back;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(back.Deserialise(damaged, false));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    // One instance may remain, as the last two cases fail after the reading of the active instance
    // has begun.
    EXPECT_LE(back.GetInstanceCount(), 1);
    EXPECT_EQ(back.GetTileCount(), 0);
  }
  // The undamaged record reads.
  buffer.Seek(0, 0);
  // Shows that the failures above come from the changed counts and not from a record that could
  // never be read.
  CRoom back;
  EXPECT_TRUE(back.Deserialise(buffer, false));
  EXPECT_EQ(back.GetInstanceCount(), 1);
}

} // namespace
