// A game of real rooms made with the archive writer: the game starts in the
// first room, its instances get their events through the step, and a room
// change asked for in a Step event moves the game at the end of the frame.
#include "test_loop_fixture.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Frame.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_RoomLink.h"
#include "Files/Run/Run_Save.h"

#include <string>
#include <vector>

namespace {

using qfloop::Ev;
using Lines = std::vector<std::string>;

int64_t g_Clock = 0;

class RoomGameTest : public qfloop::LoopTest {
protected:
  void SetUp() override {
    LoopTest::SetUp();
    Room_Install();
    m_clock = g_FrameClockSource;
    g_FrameClockSource = {[] { return g_Clock; }, [](int64_t us) { g_Clock += us; }};
  }
  void TearDown() override {
    EndGame();
    Run_FreePersistentCarryList();
    Room_Shutdown();
    Instance_FreeAll();
    g_FrameClockSource = m_clock;
    LoopTest::TearDown();
  }
  FrameClockSource m_clock;
};

TEST_F(RoomGameTest, FirstRoomThenARoomChange) {
  qfarchive::Game game;
  qfarchive::Object o;
  o.name = "piece";
  o.events = {Ev(0, 0, 1), Ev(3, 0, 2), Ev(7, 4, 3), Ev(7, 5, 4), Ev(7, 2, 6)};
  game.objects = {o};
  qfarchive::Room r0, r1;
  r0.name = "first";
  r0.creationCode = 5;
  qfarchive::RoomInstance a, b, c;
  a.id = 100001;
  b.id = 100002;
  c.id = 100003;
  r0.instances = {a, b};
  r1.name = "second";
  r1.instances = {c};
  game.rooms = {r0, r1};
  game.header.roomOrder = {0, 1};
  game.header.lastInstanceId = 100003;
  ASSERT_TRUE(LoadGame(game));
  Run_LinkRoomModule();
  Run_SetCurrentRoom(nullptr);
  Trace(1, "Create");
  Trace(3, "RoomStart");
  Trace(4, "RoomEnd");
  Trace(6, "GameStart");
  On(5, [this](CInstance *, CInstance *) { m_trace.push_back("RoomCode"); });
  On(2, [this](CInstance *self, CInstance *) {
    m_trace.push_back("Step:" + std::to_string(self->i_id));
    if (RoomChangeCode == ROOM_CHANGE_NONE && Run_CurrentRoomIndex() == 0) RoomChangeCode = 1;
  });
  StartGame();
  EXPECT_EQ(m_trace, (Lines{"Create:100001", "Create:100002", "GameStart:100001", "GameStart:100002", "RoomCode",
                            "RoomStart:100001", "RoomStart:100002"}));
  EXPECT_EQ(Run_CurrentRoomIndex(), 0);
  m_trace.clear();
  Run_Running = true;
  Mainloop_Frame();
  // The second instance's Step is held back by the pending change; the
  // switch happens at the end of the same frame.
  EXPECT_EQ(m_trace, (Lines{"Step:100001", "RoomEnd:100001", "RoomEnd:100002", "Create:100003",
                            "RoomStart:100003"}));
  EXPECT_EQ(Run_CurrentRoomIndex(), 1);
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE);
  m_trace.clear();
  Mainloop_Frame();
  EXPECT_EQ(m_trace, (Lines{"Step:100003"}));
  Run_Running = false;
}

TEST_F(RoomGameTest, SavedGameRoundTripsTheRoom) {
  qfarchive::Game game;
  qfarchive::Object o;
  o.name = "piece";
  game.objects = {o};
  qfarchive::Room r0;
  r0.name = "only";
  qfarchive::RoomInstance a;
  a.id = 100001;
  a.x = 10;
  a.y = 20;
  r0.instances = {a};
  game.rooms = {r0};
  game.header.roomOrder = {0};
  game.header.lastInstanceId = 100001;
  ASSERT_TRUE(LoadGame(game));
  Run_LinkRoomModule();
  Run_SetCurrentRoom(nullptr);
  StartGame();
  ASSERT_NE(InstanceHash_Find(100001), nullptr);
  RunState.score = 77;
  int h = CreateBuffer(1024, buffer_grow, 1);
  ASSERT_TRUE(Run_SaveGameToBuffer(h));
  InstanceHash_Find(100001)->SetPosition(300, 400);
  RunState.score = 1;
  GetBuffer(h)->Seek(0, 0);
  ASSERT_TRUE(Run_QueueLoadFromBuffer(h));
  EXPECT_TRUE(Run_ProcessQueuedLoad());
  CInstance *back = InstanceHash_Find(100001);
  ASSERT_NE(back, nullptr);
  EXPECT_FLOAT_EQ(back->i_x, 10.0f);
  EXPECT_FLOAT_EQ(back->i_y, 20.0f);
  EXPECT_EQ(RunState.score, 77);
  EXPECT_EQ(Run_CurrentRoomIndex(), 0);
  EXPECT_NE(Run_CurrentRoom, nullptr);
  DeleteBuffer(h);
}

} // namespace
