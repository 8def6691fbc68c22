// A game of real rooms made with the archive writer: the game starts in the
// first room, its instances get their events through the step, and a room
// change asked for in a Step event moves the game at the end of the frame.
#include "test_loop_fixture.h"

#include "Files/Buffer/Buffer_Variables.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Frame.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_Save.h"
#include "Files/Run/Run_Variables.h"
#include "Files/Variable/Variable_Main.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using qfloop::Ev;
using Lines = std::vector<std::string>;

int64_t g_Clock = 0;

class RoomGameTest : public qfloop::RoomLoopTest {
protected:
  RoomGameTest() : RoomLoopTest(qfloop::TestClock<&g_Clock>()) {}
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
  ASSERT_TRUE(LoadRoomGame(game));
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
  EXPECT_EQ(m_trace, (Lines{"Step:100001", "RoomEnd:100001", "RoomEnd:100002", "Create:100003", "RoomStart:100003"}));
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
  ASSERT_TRUE(LoadRoomGame(game));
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
  EXPECT_NE(Room_Current(), nullptr);
  DeleteBuffer(h);
}

// A game of two rooms (the second persistent and visited, so the table holds
// two live rooms) with five instances in the current one.
class DamagedSaveTest : public RoomGameTest {
protected:
  void SetUp() override {
    RoomGameTest::SetUp();
    qfarchive::Game game;
    qfarchive::Object o;
    o.name = "piece";
    o.events = {Ev(3, 0, 1)};
    game.objects = {o};
    qfarchive::Room r0, r1;
    r0.name = "there";
    r0.persistent = true;
    qfarchive::RoomInstance away;
    away.id = 100001;
    r0.instances = {away};
    r1.name = "here";
    for (int i = 0; i < 5; ++i) {
      qfarchive::RoomInstance a;
      a.id = 100002 + i;
      a.x = 10 * i;
      a.y = 7 * i;
      r1.instances.push_back(a);
    }
    game.rooms = {r0, r1};
    game.header.roomOrder = {0, 1};
    game.header.lastInstanceId = 100006;
    ASSERT_TRUE(LoadRoomGame(game));
    MoveRightOn(1);
    StartGame();
    SwitchRoom(1);
    ASSERT_EQ(Run_CurrentRoomIndex(), 1);
    m_handle = CreateBuffer(1024, buffer_grow, 1);
  }
  void TearDown() override {
    DeleteBuffer(m_handle);
    RoomGameTest::TearDown();
  }
  // The whole game as a saved game: equal bytes, equal games.
  std::vector<uint8_t> Saved() { return qfloop::SavedGameBytes(m_handle); }
  // Queues the bytes and applies them as the next step does.
  bool Load(const std::vector<uint8_t> &bytes, std::string *out) { return qfloop::LoadSavedGame(bytes, out); }
  // One frame, unless the loaded game has a room change pending.
  static void Step() {
    if (RoomChangeCode != ROOM_CHANGE_NONE) return;
    qfloop::RunFrames(1);
  }
  int m_handle = -1;
};

// The damage of each kind: the load is refused with its warning, the game is
// as it was, and the next step runs on it. Each case saves and loads the
// whole game, and there are many: they are shared among four tests, so that
// none runs long under the thread checker.
constexpr int kDamageShares = 4;
class DamagedSaveShare : public DamagedSaveTest, public ::testing::WithParamInterface<int> {};

TEST_P(DamagedSaveShare, RefusedLoadLeavesTheGameAsItWas) {
  const std::vector<uint8_t> good = Saved();
  ASSERT_GT(good.size(), 200u);
  // Where the variables and the rooms blocks start.
  IBuffer *b = GetBuffer(m_handle);
  b->Seek(0, 0);
  Run_SaveGlobals(b);
  const size_t variablesAt = static_cast<size_t>(b->Position());
  Buffer_WriteGlobals(b);
  const size_t roomsAt = static_cast<size_t>(b->Position());
  Run_SaveRooms(b);
  const size_t inputAt = static_cast<size_t>(b->Position());
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  // Cuts at every word of the rooms block, among them cuts inside the
  // current room's instances, where the undo used to delete them twice.
  for (size_t cut = roomsAt; cut + 4 < good.size(); cut += 4)
    cases.push_back({"cut at " + std::to_string(cut), std::vector<uint8_t>(good.begin(), good.begin() + cut)});
  for (size_t at : {variablesAt, roomsAt}) {
    std::vector<uint8_t> v = good;
    const uint32_t huge = 0x7FFFFFFF;
    std::memcpy(v.data() + at, &huge, 4);
    cases.push_back({"0x7FFFFFFF at " + std::to_string(at), v});
  }
  {
    // The tag of the input block, the last block.
    std::vector<uint8_t> v = good;
    v[inputAt] ^= 0x10;
    cases.push_back({"a flipped byte in the input block", v});
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    if (static_cast<int>(i % kDamageShares) != GetParam()) continue;
    const Case &c = cases[i];
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> before = Saved();
    std::string out;
    EXPECT_FALSE(Load(c.bytes, &out));
    EXPECT_NE(out.find("WARNING: Game load failed, the saved game is damaged"), std::string::npos) << out;
    EXPECT_EQ(Saved(), before);
    EXPECT_EQ(Run_CurrentRoomIndex(), 1);
    ASSERT_NE(Room_Current(), nullptr);
    EXPECT_EQ(Room_Current()->GetInstanceCount(), 5);
    CInstance *last = InstanceHash_Find(100006);
    ASSERT_NE(last, nullptr);
    const float x = last->i_x;
    Step();
    ASSERT_EQ(InstanceHash_Find(100006), last);
    EXPECT_FLOAT_EQ(last->i_x, x + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Shares, DamagedSaveShare, ::testing::Range(0, kDamageShares));

// Seeded damage of every kind anywhere in the save: a load is either
// refused with its warning, leaving the game as it was, or taken; the step
// after it runs either way.
TEST_F(DamagedSaveTest, SeededDamageNeverBreaksTheGame) {
  const std::vector<uint8_t> good = Saved();
  std::mt19937 random(4107);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> v = good;
    const int kind = round % 3;
    const size_t at = random() % (good.size() - 4);
    if (kind == 0) {
      v.resize(at);
    } else if (kind == 1) {
      const uint32_t huge = 0x7FFFFFFF;
      std::memcpy(v.data() + (at & ~size_t{3}), &huge, 4);
    } else {
      v[at] ^= static_cast<uint8_t>(1u << (random() % 8));
    }
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<uint8_t> before = Saved();
    std::string out;
    if (!Load(v, &out)) {
      EXPECT_NE(out.find("WARNING: Game load failed"), std::string::npos) << out;
      EXPECT_EQ(Saved(), before);
    }
    Step();
    // Back to the good game for the next iteration.
    RoomChangeCode = ROOM_CHANGE_NONE;
    std::string again;
    ASSERT_TRUE(Load(good, &again)) << again;
    Step();
  }
}

} // namespace
