// Room transitions through the real room module, rooms read from a
// writer-made archive: persistent instances carried from room to room
// (taking over an instance of their id), a persistent room left and entered
// again, room_restart of an ordinary room and game_restart, each carried out
// at the end of the frame whose Step event asked for it.
#include "test_loop_fixture.h"

#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Object/Instance_Pool.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Frame.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_Variables.h"

#include <string>
#include <vector>

namespace {

using qfloop::Ev;
using Lines = std::vector<std::string>;

int64_t g_Clock = 0;
int g_Target = ROOM_CHANGE_NONE; // what the next Step event asks for

class Transitions : public qfloop::RoomLoopTest {
protected:
  Transitions() : RoomLoopTest(qfloop::TestClock<&g_Clock>()) {}
  void SetUp() override {
    RoomLoopTest::SetUp();
    g_Target = ROOM_CHANGE_NONE;
  }
  void TearDown() override {
    RoomLoopTest::TearDown();
    Run_Running = false;
  }

  // Object 0 "keeper" is persistent, object 1 "local" is not. Room 0 is
  // persistent and has creation code; room 1 holds an instance with the
  // keeper's id; room 2 is ordinary.
  void Load() {
    qfarchive::Game game;
    qfarchive::Object keeper, local;
    keeper.name = "keeper";
    keeper.persistent = true;
    keeper.events = {Ev(0, 0, 1), Ev(7, 4, 2), Ev(3, 0, 3)};
    local.name = "local";
    local.events = {Ev(0, 0, 1), Ev(7, 4, 2), Ev(3, 0, 3)};
    game.objects = {keeper, local};
    qfarchive::Room r0, r1, r2;
    r0.name = "home";
    r0.persistent = true;
    r0.creationCode = 4;
    r1.name = "hall";
    r2.name = "yard";
    qfarchive::RoomInstance k0, l0, k1, l1, l2;
    k0.id = 100001;
    k0.object = 0;
    l0.id = 100002;
    l0.object = 1;
    k1.id = 100001; // the keeper's id stands in this room's table too
    k1.object = 0;
    k1.x = 500;
    l1.id = 100003;
    l1.object = 1;
    l2.id = 100004;
    l2.object = 1;
    r0.instances = {k0, l0};
    r1.instances = {k1, l1};
    r2.instances = {l2};
    game.rooms = {r0, r1, r2};
    game.header.roomOrder = {0, 1, 2};
    game.header.lastInstanceId = 100004;
    ASSERT_TRUE(LoadRoomGame(game));
    auto note = [this](const char *what) {
      return [this, what](CInstance *self, CInstance *) {
        m_trace.push_back(std::string(what) + ":" + std::to_string(Run_CurrentRoomIndex()) + ":" +
                          std::to_string(self ? self->i_id : 0));
      };
    };
    On(1, note("Create"));
    On(2, note("RoomStart"));
    On(3, [](CInstance *, CInstance *) {
      if (g_Target != ROOM_CHANGE_NONE && RoomChangeCode == ROOM_CHANGE_NONE) {
        RoomChangeCode = g_Target;
        g_Target = ROOM_CHANGE_NONE;
      }
    });
    On(4,
       [this](CInstance *, CInstance *) { m_trace.push_back("RoomCode:" + std::to_string(Run_CurrentRoomIndex())); });
  }

  // One frame whose Step event asks for `code`; the trace of the transition.
  Lines Go(int code) {
    m_trace.clear();
    g_Target = code;
    Run_Running = true;
    Mainloop_Frame();
    return m_trace;
  }

  // How many instances of the current room carry the id.
  static int CountInRoom(int id) {
    int n = 0;
    for (CInstance *inst = Room_Current()->GetActiveList()->GetFirst(); inst != nullptr; inst = inst->GetNext())
      n += inst->i_id == id ? 1 : 0;
    return n;
  }

  // The instances of every live room, active and inactive.
  static int64_t InstancesInRooms() {
    int64_t n = 0;
    for (int i = 0; i < RunningRoomTable.length; ++i)
      if (CRoom *room = RunningRoomTable.rooms[i])
        n += room->GetActiveList()->GetCount() + room->GetInactiveList()->GetCount();
    return n;
  }

  FrameClockSource m_clock;
};

TEST_F(Transitions, PersistentInstancesAndRoomsAcrossRoomChanges) {
  Load();
  StartGame();
  EXPECT_EQ(m_trace,
            (Lines{"Create:0:100001", "Create:0:100002", "RoomCode:0", "RoomStart:0:100001", "RoomStart:0:100002"}));
  InstanceHash_Find(100001)->SetPosition(111, 0);
  InstanceHash_Find(100002)->SetPosition(222, 0);

  // Into room 1: its own instance of the keeper's id takes the carried
  // state and gets no Create; the other instance is made as usual.
  EXPECT_EQ(Go(1), (Lines{"Create:1:100003", "RoomStart:1:100001", "RoomStart:1:100003"}));
  ASSERT_NE(InstanceHash_Find(100001), nullptr);
  EXPECT_FLOAT_EQ(InstanceHash_Find(100001)->i_x, 111.0f);
  EXPECT_EQ(CountInRoom(100001), 1);
  // The persistent room's own instance is out of the map while another runs.
  EXPECT_EQ(InstanceHash_Find(100002), nullptr);

  // Into room 2: the keeper is carried in as a new instance after the room's own.
  EXPECT_EQ(Go(2), (Lines{"Create:2:100004", "RoomStart:2:100004", "RoomStart:2:100001"}));
  EXPECT_FLOAT_EQ(InstanceHash_Find(100001)->i_x, 111.0f);
  EXPECT_EQ(InstanceHash_Find(100003), nullptr); // room 1 was not persistent

  // Back to the persistent room: its instance kept its state, nothing is
  // created, the creation code does not run again, Room Start does.
  EXPECT_EQ(Go(0), (Lines{"RoomStart:0:100002", "RoomStart:0:100001"}));
  ASSERT_NE(InstanceHash_Find(100002), nullptr);
  EXPECT_FLOAT_EQ(InstanceHash_Find(100002)->i_x, 222.0f);
  EXPECT_EQ(CountInRoom(100001), 1);

  // room_restart of an ordinary room builds it again from its data.
  Go(2);
  InstanceHash_Find(100004)->SetPosition(77, 0);
  EXPECT_EQ(Go(2), (Lines{"Create:2:100004", "RoomStart:2:100004", "RoomStart:2:100001"}));
  EXPECT_FLOAT_EQ(InstanceHash_Find(100004)->i_x, 0.0f);

  // game_restart: every live room goes, the persistent instance with them.
  EXPECT_EQ(Go(ROOM_CHANGE_RESTART),
            (Lines{"Create:0:100001", "Create:0:100002", "RoomCode:0", "RoomStart:0:100001", "RoomStart:0:100002"}));
  EXPECT_TRUE(Run_Running);
  EXPECT_FLOAT_EQ(InstanceHash_Find(100001)->i_x, 0.0f);
  EXPECT_FLOAT_EQ(InstanceHash_Find(100002)->i_x, 0.0f);
  EXPECT_EQ(CountInRoom(100001), 1);
}

// The copies carried out of the room at a game's end are never merged into
// the next game; each is freed when that game starts: every live instance
// record is then one of a live room's.
TEST_F(Transitions, GameRestartFreesTheCopiesItDoesNotCarry) {
  Load();
  const int64_t before = InstancePool_LiveCount();
  StartGame();
  Go(1); // a room change: the keeper's copy is made and merged
  EXPECT_EQ(InstancePool_LiveCount() - before, InstancesInRooms());
  for (int restart = 0; restart < 2; ++restart) {
    Go(ROOM_CHANGE_RESTART);
    EXPECT_EQ(PersistentCarryList.count, 0) << "restart " << restart + 1;
    EXPECT_EQ(InstancePool_LiveCount() - before, InstancesInRooms()) << "restart " << restart + 1 << ": copies left";
    EXPECT_EQ(CountInRoom(100001), 1);
  }
}

} // namespace
