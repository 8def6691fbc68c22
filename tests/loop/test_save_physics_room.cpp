// Loading a saved game while the current room has a physics world: the load
// is the game's own, not a game_save, so it raises no error; a good save is
// applied, and a damaged one leaves the physics room, its world and its
// bodies as they were. game_save itself still refuses a physics room.
#include "test_loop_fixture.h"

#include "Files/Buffer/Buffer_Variables.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Physics/Physics.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Frame.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_Save.h"
#include "Files/Run/Run_Variables.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "support/Kept.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using qfloop::Ev;

int64_t g_PhysicsSaveClock = 0;

enum Objects { PIECE, BOX, GROUND };

qfarchive::Object BodyObject(const char *name, int sprite, float w, float h, float density) {
  qfarchive::Object o;
  o.name = name;
  o.sprite = sprite; // a body needs its instance's sprite
  o.usesPhysics = true;
  o.shape = 1;
  o.density = density;
  o.restitution = 0;
  o.points = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  return o;
}

// Room 0 is a plain room with one piece; room 1 a physics room where a box
// falls towards the ground. The game starts in room 0, which is where the
// good save is taken, and then goes to the physics room (room 0 is not
// persistent, so the table then holds the physics room alone).
class PhysicsRoomLoad : public qfloop::RoomLoopTest {
protected:
  PhysicsRoomLoad() : RoomLoopTest(qfloop::TestClock<&g_PhysicsSaveClock>()) {}
  void SetUp() override {
    RoomLoopTest::SetUp();
    m_physicsHooks.Keep(g_LoopPhysicsHooks);
    m_frameHooks.Keep(g_FrameStageHooks);
    m_variableHooks.Keep(g_BuiltinVariableHooks);
    Physics_Install();
    qfarchive::Game game;
    qfarchive::Object piece;
    piece.name = "piece";
    piece.events = {Ev(3, 0, 1)};
    game.pageEntries.resize(1);
    game.sprites = {qftest::BoxSprite(16, 16), qftest::BoxSprite(64, 16)};
    game.objects = {piece, BodyObject("box", 0, 16, 16, 0.5f), BodyObject("ground", 1, 64, 16, 0)};
    qfarchive::Room plain, world;
    plain.name = "plain";
    plain.instances = {qftest::RoomInstanceAt(PIECE, 5, 5, 100001)};
    world.name = "world";
    world.speed = 60;
    world.physics = true;
    world.gravityY = 10;
    world.pixelsToMetres = 0.1f;
    world.instances = {qftest::RoomInstanceAt(BOX, 100, 100, 100002),
                       qftest::RoomInstanceAt(GROUND, 68, 200, 100003)};
    game.rooms = {plain, world};
    game.header.roomOrder = {0, 1};
    game.header.lastInstanceId = 100003;
    ASSERT_TRUE(LoadRoomGame(game));
    MoveRightOn(1);
    StartGame();
    ASSERT_EQ(Run_CurrentRoomIndex(), 0);
    m_handle = CreateBuffer(1024, buffer_grow, 1);
    IBuffer *b = GetBuffer(m_handle);
    ASSERT_TRUE(Run_SaveGameToBuffer(m_handle));
    m_good.assign(b->Data(), b->Data() + b->Position());
    SwitchRoom(1);
    ASSERT_EQ(Run_CurrentRoomIndex(), 1);
    ASSERT_NE(Room_Current(), nullptr);
    ASSERT_NE(Room_Current()->GetPhysicsWorld(), nullptr);
    ASSERT_NE(Body(100002), nullptr);
    ASSERT_NE(Body(100003), nullptr);
    // The box has fallen for a few frames: the world holds more than its
    // room's record.
    Frames(3);
  }
  void TearDown() override {
    DeleteBuffer(m_handle);
    StoppingByError = false;
    RoomChangeCode = ROOM_CHANGE_NONE;
    RoomLoopTest::TearDown();
    m_variableHooks.Restore();
    m_frameHooks.Restore();
    m_physicsHooks.Restore();
  }
  static CPhysicsObject *Body(int id) {
    CInstance *inst = InstanceHash_Find(id);
    return inst != nullptr ? inst->GetPhysicsObject() : nullptr;
  }
  // The ids an object's instance list holds, in its order.
  static std::vector<int> Listed(int object) {
    std::vector<int> ids;
    SLinkedListIterator<CInstance> it = Object_GetInstanceIterator(Object_Get(object));
    for (CInstance *inst = SLinkedList_IteratorValue(&it); inst != nullptr; inst = SLinkedList_IteratorNext(&it))
      ids.push_back(inst->i_id);
    return ids;
  }
  static void Frames(int n) { qfloop::RunFrames(n); }
  bool Load(const std::vector<uint8_t> &bytes, std::string *out) { return qfloop::LoadSavedGame(bytes, out); }

  std::vector<uint8_t> m_good;
  int m_handle = -1;

private:
  qftest::Kept<LoopPhysicsHooks> m_physicsHooks;
  qftest::Kept<FrameStageHooks> m_frameHooks;
  qftest::Kept<BuiltinVariableHooks> m_variableHooks;
};

TEST_F(PhysicsRoomLoad, GoodSaveIsAppliedWithoutAnError) {
  std::string out;
  EXPECT_TRUE(Load(m_good, &out)) << out;
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  EXPECT_FALSE(StoppingByError);
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE);
  EXPECT_EQ(Run_CurrentRoomIndex(), 0);
  ASSERT_NE(Room_Current(), nullptr);
  EXPECT_FALSE(Room_Current()->HasPhysics());
  EXPECT_EQ(InstanceHash_Find(100002), nullptr);
  CInstance *piece = InstanceHash_Find(100001);
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(Listed(PIECE), std::vector<int>{100001});
  EXPECT_TRUE(Listed(BOX).empty());
  // The loaded game runs.
  const float x = piece->i_x;
  Frames(1);
  EXPECT_FALSE(StoppingByError);
  EXPECT_FLOAT_EQ(piece->i_x, x + 1);
}

TEST_F(PhysicsRoomLoad, DamagedSaveLeavesThePhysicsRoomAsItWas) {
  // Where the rooms block starts, and the damage of each kind within it.
  IBuffer *b = GetBuffer(m_handle);
  b->Seek(0, 0);
  Run_SaveGlobals(b);
  Buffer_WriteGlobals(b);
  const size_t roomsAt = static_cast<size_t>(b->Position());
  ASSERT_LT(roomsAt + 40, m_good.size());
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"cut in the first room's record",
                   std::vector<uint8_t>(m_good.begin(), m_good.begin() + static_cast<long>(roomsAt) + 40)});
  cases.push_back({"cut in the input block", std::vector<uint8_t>(m_good.begin(), m_good.end() - 6)});
  {
    std::vector<uint8_t> v = m_good;
    const int32_t past = 9;
    std::memcpy(v.data() + 8, &past, 4);
    cases.push_back({"a room word past the table", v});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CRoom *room = Room_Current();
    CPhysicsWorld *world = room->GetPhysicsWorld();
    CPhysicsObject *box = Body(100002), *ground = Body(100003);
    const b2Vec2 at = box->m_body->GetPosition();
    const int bodies = world->GetB2World()->GetBodyCount();
    ASSERT_EQ(Listed(BOX), std::vector<int>{100002});
    ASSERT_EQ(Listed(GROUND), std::vector<int>{100003});

    std::string out;
    EXPECT_FALSE(Load(c.bytes, &out));
    EXPECT_EQ(out, "WARNING: Game load failed, the saved game is damaged\n");
    EXPECT_FALSE(StoppingByError);
    EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE);
    EXPECT_EQ(Run_CurrentRoomIndex(), 1);
    ASSERT_EQ(Room_Current(), room);
    EXPECT_TRUE(room->HasPhysics());
    ASSERT_EQ(room->GetPhysicsWorld(), world);
    EXPECT_EQ(world->GetB2World()->GetBodyCount(), bodies);
    ASSERT_EQ(Body(100002), box);
    ASSERT_EQ(Body(100003), ground);
    EXPECT_EQ(box->m_body->GetPosition().x, at.x);
    EXPECT_EQ(box->m_body->GetPosition().y, at.y);
    EXPECT_EQ(Physics_BodyInstance(box->m_body), InstanceHash_Find(100002));
    EXPECT_EQ(Listed(BOX), std::vector<int>{100002});
    EXPECT_EQ(Listed(GROUND), std::vector<int>{100003});
    EXPECT_TRUE(Listed(PIECE).empty());
    // The world goes on: the box keeps falling.
    Frames(1);
    EXPECT_GT(Body(100002)->m_body->GetPosition().y, at.y);
    EXPECT_FALSE(StoppingByError);
  }
}

// The game's own save of a physics room keeps its error.
TEST_F(PhysicsRoomLoad, GameSaveOfAPhysicsRoomKeepsItsError) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Run_SaveGameToBuffer(m_handle));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ERROR: game_save unavailable for rooms using physics"), std::string::npos) << out;
  EXPECT_TRUE(StoppingByError);
}

} // namespace
