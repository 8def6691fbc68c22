// Loading a saved game while the table holds a persistent room the game has
// left, whose deactivated instance stays in the instance map: every room of
// the game before the load goes once, whether the load is taken or refused.
#include "test_loop_fixture.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Frame.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_Save.h"
#include "Files/Run/Run_Variables.h"

#include <string>
#include <vector>

namespace {

int64_t g_LeftRoomClock = 0;

class SavedLeftRoom : public qfloop::RoomLoopTest {
protected:
  SavedLeftRoom() : RoomLoopTest(qfloop::TestClock<&g_LeftRoomClock>()) {}
  void SetUp() override {
    RoomLoopTest::SetUp();
    qfarchive::Game game;
    qfarchive::Object o;
    o.name = "piece";
    game.objects = {o};
    qfarchive::Room kept, here;
    kept.name = "kept";
    kept.persistent = true;
    kept.instances = {qftest::RoomInstanceAt(0, 1, 1, 100001), qftest::RoomInstanceAt(0, 2, 2, 100002)};
    here.name = "here";
    here.instances = {qftest::RoomInstanceAt(0, 3, 3, 100003)};
    game.rooms = {kept, here};
    game.header.roomOrder = {0, 1};
    game.header.lastInstanceId = 100003;
    ASSERT_TRUE(LoadRoomGame(game));
    StartGame();
    m_kept = Room_Current();
    CInstance *asleep = InstanceHash_Find(100002);
    ASSERT_NE(asleep, nullptr);
    asleep->SetDeactivated(true);
    m_kept->UpdateActivation();
    SwitchRoom(1);
    ASSERT_EQ(RunningRoomTable.rooms[0], m_kept);
    // The deactivated instance of the room left behind is still found.
    ASSERT_EQ(InstanceHash_Find(100002), asleep);
    m_handle = CreateBuffer(1024, buffer_grow, 1);
  }
  void TearDown() override {
    DeleteBuffer(m_handle);
    RoomLoopTest::TearDown();
  }
  // The game saved, less its last `cut` bytes, and loaded again.
  bool LoadSaved(size_t cut, std::string *out) {
    std::vector<uint8_t> bytes = qfloop::SavedGameBytes(m_handle);
    bytes.resize(bytes.size() - cut);
    return qfloop::LoadSavedGame(bytes, out);
  }
  static int Held(CRoom *room) { return room->GetActiveList()->GetCount() + room->GetInactiveList()->GetCount(); }
  CRoom *m_kept = nullptr;
  int m_handle = -1;
};

TEST_F(SavedLeftRoom, RefusedLoadKeepsTheLeftRoomAndItsInstances) {
  std::string out;
  EXPECT_FALSE(LoadSaved(6, &out));
  EXPECT_EQ(out, "WARNING: Game load failed, the saved game is damaged\n");
  EXPECT_EQ(RunningRoomTable.rooms[0], m_kept);
  EXPECT_EQ(Held(m_kept), 2);
  ASSERT_NE(InstanceHash_Find(100002), nullptr);
  EXPECT_TRUE(InstanceHash_Find(100002)->i_deactivated);
  ASSERT_NE(InstanceHash_Find(100003), nullptr);
}

TEST_F(SavedLeftRoom, GoodLoadTakesTheLeftRoomOnce) {
  std::string out;
  EXPECT_TRUE(LoadSaved(0, &out)) << out;
  ASSERT_NE(RunningRoomTable.rooms[0], nullptr);
  EXPECT_EQ(Held(RunningRoomTable.rooms[0]), 2);
  CInstance *asleep = InstanceHash_Find(100002);
  EXPECT_EQ(asleep, nullptr); // a room that is not current keeps its instances out of the map
  ASSERT_NE(InstanceHash_Find(100003), nullptr);
  // Back into the room left behind: its instances are there.
  SwitchRoom(0);
  EXPECT_EQ(Held(Room_Current()), 2);
  EXPECT_NE(InstanceHash_Find(100001), nullptr);
}

} // namespace
