// A saved game whose current room is not one of its live rooms: a room word
// past the saved room table, or naming an index the table holds no room at.
// The load is refused with its warning and the running game is as it was.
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

#include <cstring>
#include <string>
#include <vector>

namespace {

using qfloop::Ev;

int64_t g_CurrentRoomClock = 0;

// Three rooms: the first left behind (not persistent, so the table holds no
// room there), the second current with four instances, the third never
// entered. The table is three long and holds one live room, at index 1.
class SavedCurrentRoom : public qfloop::RoomLoopTest {
protected:
  SavedCurrentRoom() : RoomLoopTest(qfloop::TestClock<&g_CurrentRoomClock>()) {}
  void SetUp() override {
    RoomLoopTest::SetUp();
    qfarchive::Game game;
    qfarchive::Object o;
    o.name = "piece";
    o.events = {Ev(3, 0, 1)};
    game.objects = {o};
    qfarchive::Room start, here, later;
    start.name = "start";
    start.instances = {qftest::RoomInstanceAt(0, 5, 5, 100001)};
    here.name = "here";
    for (int i = 0; i < 4; ++i) here.instances.push_back(qftest::RoomInstanceAt(0, 10 * i, 3 * i, 100002 + i));
    later.name = "later";
    game.rooms = {start, here, later};
    game.header.roomOrder = {0, 1, 2};
    game.header.lastInstanceId = 100005;
    ASSERT_TRUE(LoadRoomGame(game));
    MoveRightOn(1);
    StartGame();
    SwitchRoom(1);
    ASSERT_EQ(Run_CurrentRoomIndex(), 1);
    ASSERT_EQ(RunningRoomTable.length, 3);
    ASSERT_EQ(RunningRoomTable.rooms[0], nullptr);
    ASSERT_EQ(RunningRoomTable.rooms[2], nullptr);
    m_handle = CreateBuffer(1024, buffer_grow, 1);
  }
  void TearDown() override {
    DeleteBuffer(m_handle);
    RoomLoopTest::TearDown();
  }
  std::vector<uint8_t> Saved() { return qfloop::SavedGameBytes(m_handle); }
  bool Load(const std::vector<uint8_t> &bytes, std::string *out) { return qfloop::LoadSavedGame(bytes, out); }
  int m_handle = -1;
};

// The room word is the third value of the run globals.
constexpr size_t kRoomWordAt = 8;

TEST_F(SavedCurrentRoom, RoomOutsideTheSavedTableIsRefused) {
  const std::vector<uint8_t> good = Saved();
  struct Case {
    const char *what;
    int32_t room;
  } cases[] = {
      {"the room left behind", 0}, {"a room never entered", 2},    {"just past the table", 3},
      {"past the table", 7},       {"far past the table", 100000}, {"the largest room word", 0x7FFFFFFF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    std::memcpy(bytes.data() + kRoomWordAt, &c.room, 4);
    const std::vector<uint8_t> before = Saved();
    std::string out;
    EXPECT_FALSE(Load(bytes, &out));
    EXPECT_EQ(out, "WARNING: Game load failed, the saved game is damaged\n");
    EXPECT_EQ(Saved(), before);
    EXPECT_EQ(Run_CurrentRoomIndex(), 1);
    ASSERT_NE(Room_Current(), nullptr);
    EXPECT_EQ(Room_Current()->GetInstanceCount(), 4);
    EXPECT_EQ(RunningRoomTable.length, 3);
    // The game goes on: a step runs the instances' code, and new instances
    // are made in the room.
    CInstance *last = InstanceHash_Find(100005);
    ASSERT_NE(last, nullptr);
    const float x = last->i_x;
    qfloop::RunFrames(1);
    EXPECT_FLOAT_EQ(last->i_x, x + 1);
    CInstance *made = Room_Current()->CreateInstance(0, 0, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(InstanceHash_Find(made->i_id), made);
    made->SetMarked(true);
    Room_Current()->RemoveMarked();
  }
  // The save itself loads.
  std::string out;
  EXPECT_TRUE(Load(good, &out)) << out;
  EXPECT_EQ(Run_CurrentRoomIndex(), 1);
  ASSERT_NE(Room_Current(), nullptr);
  EXPECT_EQ(Room_Current()->GetInstanceCount(), 4);
}

// The pending room change follows the room word: none (-1), a game code, or
// the index of a room the game holds.
constexpr size_t kRoomChangeWordAt = 12;

TEST_F(SavedCurrentRoom, PendingChangeToARoomTheGameLacksIsRefused) {
  const std::vector<uint8_t> good = Saved();
  for (int32_t pending : {3, 7, 100000, 0x7FFFFFFF}) {
    SCOPED_TRACE(pending);
    std::vector<uint8_t> bytes = good;
    std::memcpy(bytes.data() + kRoomChangeWordAt, &pending, 4);
    const std::vector<uint8_t> before = Saved();
    std::string out;
    EXPECT_FALSE(Load(bytes, &out));
    EXPECT_EQ(out, "WARNING: Game load failed, the saved game is damaged\n");
    EXPECT_EQ(Saved(), before);
    EXPECT_EQ(Run_CurrentRoomIndex(), 1);
    EXPECT_EQ(RoomChangeCode, -1);
  }
  // A pending change to a room of the game is taken as saved.
  std::vector<uint8_t> bytes = good;
  const int32_t later = 2;
  std::memcpy(bytes.data() + kRoomChangeWordAt, &later, 4);
  std::string out;
  EXPECT_TRUE(Load(bytes, &out)) << out;
  EXPECT_EQ(RoomChangeCode, 2);
  RoomChangeCode = -1;
}

} // namespace
