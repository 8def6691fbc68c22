// Persistent instances carried from one room into the next, and a persistent
// room's running copy kept with its instances while another room runs.
#include "rooms_fixture.h"
#include "Files/Run/Run_Global.h"

namespace {

using roomtest::RoomsTest;

class Persistent : public RoomsTest {};

TEST_F(Persistent, CarriedCopyKeepsIdStateAndObjectLists) {
  int o = NewObject();
  CInstance *keep = Make(o, 12, 34);
  keep->SetPersistent(true);
  keep->SetHSpeed(3);
  keep->SetAlarm(4, 8);
  CInstance *drop = Make(o, 1, 1);
  const int keepId = keep->GetId(), dropId = drop->GetId();

  // Leaving the room: a detached copy of the persistent one, then the room goes.
  CInstance *carried = new CInstance(0, 0, 0, 0, false);
  carried->Assign(*keep, false);
  delete room;
  room = new CRoom();
  Room_SetCurrent(room);
  Run_SetCurrentRoomIndex(1);
  EXPECT_EQ(Instance_Find(keepId), nullptr);
  EXPECT_EQ(Instance_Find(dropId), nullptr);
  EXPECT_TRUE(Listed(o).empty());

  // Entering the next room: the copy is merged as a live instance.
  CInstance *merged = new CInstance(0, 0, 0, 0, false);
  merged->Assign(*carried, true);
  merged->SetCarriedOver(true);
  delete carried;
  room->AddInstance(merged);
  EXPECT_EQ(Instance_Find(keepId), merged);
  EXPECT_EQ(merged->GetX(), 12.0f);
  EXPECT_EQ(merged->GetHSpeed(), 3.0f);
  EXPECT_EQ(merged->GetAlarm(4), 8);
  EXPECT_TRUE(merged->GetPersistent());
  EXPECT_TRUE(merged->GetCarriedOver());
  EXPECT_EQ(Listed(o), std::vector<CInstance *>{merged});
  EXPECT_EQ(ActiveOrder(), std::vector<CInstance *>{merged});
}

TEST_F(Persistent, PersistentRoomKeepsItsInstancesWhileAnotherRuns) {
  int o = NewObject();
  room->SetPersistent(true);
  CInstance *a = Make(o, 5, 5);
  a->SetAlarm(0, 3);
  CRoom *kept = room;
  // Another room runs; the kept room's instances leave the map meanwhile.
  Instance_RemoveFromMap(a);
  CRoom other;
  Room_SetCurrent(&other);
  Run_SetCurrentRoomIndex(1);
  const int otherId = other.CreateInstance(0, 0, o)->GetId();
  EXPECT_EQ(Instance_Find(a->GetId()), nullptr);
  EXPECT_EQ(kept->GetInstanceCount(), 1);
  other.ClearActiveInstances();
  EXPECT_EQ(Instance_Find(otherId), nullptr);
  // Back in the kept room: its instances join the map again, unchanged.
  Room_SetCurrent(kept);
  Run_SetCurrentRoomIndex(0);
  EXPECT_TRUE(Instance_AddToMap(a));
  EXPECT_EQ(Instance_Find(a->GetId()), a);
  EXPECT_EQ(a->GetAlarm(0), 3);
  EXPECT_TRUE(kept->IsPersistent());
}

} // namespace
