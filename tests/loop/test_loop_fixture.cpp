/*
 * Builds and tears down the game that the loop tests run. SetUp installs the native code table and
 * makes an empty current room; LoadGame then reads the archive objects, and events reach the
 * bodies stored by On or Trace through their code index. UseRooms adds rooms to the game loaded
 * last and loads it again, so it must come after LoadGame. RoomLoopTest wraps these steps with its
 * own clock and an earlier game end. The free functions drive whole cycles, frames, saves and
 * loads.
 */
#include "test_loop_fixture.h"

#include "support/GameFixture.h"
#include "support/GameLoad.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Main.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Linux/QuillfireM.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_Variables.h"
#include "Files/Run/Run_Save.h"
#include "Files/Run/Run_Step.h"
#include "Files/Runner/Runner_Form.h"
#include "Platform/MemoryManager.h"

#include <string>

namespace qfloop {

namespace {

// Set in SetUp and cleared as the last step of TearDown, so it is null between tests.
LoopTest *g_Current = nullptr;

} // namespace

void LoopTest::UseRooms(std::vector<TestRoomData> rooms) {
  // The test's own room goes before its objects are read again.
  Room_SetCurrent(nullptr);
  m_room->ClearActiveInstances();
  m_room->ClearInactiveInstances();
  m_rooms = std::move(rooms);
  m_game.rooms.clear();
  m_game.header.roomOrder.clear();
  // Ids run on across rooms: rooms with two objects and one object get 100001, 100002 and then
  // 100003.
  int id = 100001;
  for (size_t r = 0; r < m_rooms.size(); ++r) {
    const TestRoomData &data = m_rooms[r];
    qfarchive::Room room = qftest::PlainRoom(("room" + std::to_string(r)).c_str(), 640, 480, data.speed);
    room.persistent = data.persistent;
    room.creationCode = data.creationCode;
    for (int object : data.objects) room.instances.push_back(qftest::RoomInstanceAt(object, 0, 0, id++));
    m_game.rooms.push_back(room);
    m_game.header.roomOrder.push_back(static_cast<int>(r));
  }
  // id is one past the last number used: after three instances it is 100004, so 100003 is stored;
  // with no instances, 100000.
  m_game.header.lastInstanceId = id - 1;
  qftest::UnloadGameFromRunner();
  qftest::InstallNativeCode(&m_code, kCodeSlots);
  g_RunnerHooks.exitProcess = [](int) {};
  Room_Install();
  // A refused load fails the test but returns only from this function; the calling test runs on
  // unless it checks HasFatalFailure.
  ASSERT_TRUE(qftest::LoadGameIntoRunner(m_game));
}

qfarchive::Event Ev(int type, int subtype, int code) { return qftest::GameEvent(type, subtype, code); }

int RunProgramCycle(const std::vector<std::string> &args, std::string *out) {
  std::vector<std::string> texts = {"prog"};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // The pointers refer into texts, which must be complete by now: adding to it later could move
  // the strings.
  for (std::string &t : texts) argv.push_back(&t[0]);
  CommandLine_BuildInitial(static_cast<int>(argv.size()), argv.data());
  testing::internal::CaptureStdout();
  int code = Run_Cycle();
  *out = testing::internal::GetCapturedStdout();
  return code;
}

LoopTest *LoopTest::Current() { return g_Current; }

void LoopTest::SetUp() {
  MemoryManager_Init();
  g_Current = this;
  g_RunnerHooks = {};
  // An exit request during a test must not end the whole test process.
  g_RunnerHooks.exitProcess = [](int) {};
  qftest::InstallNativeCode(&m_code, kCodeSlots);
  Room_Install();
  m_room = new CRoom();
  Room_SetCurrent(m_room);
  RoomChangeCode = ROOM_CHANGE_NONE;
  StoppingByError = false; // an error report of an earlier test silences none of these
  EventNestingDepth = 0;
  CurrentEvent = {0, 0, 0, 0};
}

void LoopTest::TearDown() {
  // Only UseRooms fills m_rooms, so a test that just spawned instances in m_room skips the game
  // end.
  if (!m_rooms.empty()) {
    EndGame();
    Run_FreePersistentCarryList();
  }
  Room_SetCurrent(nullptr);
  m_room->ClearActiveInstances();
  m_room->ClearInactiveInstances();
  delete m_room;
  m_room = nullptr;
  Room_Shutdown();
  ObjectLists_Free();
  Object_FreeAll();
  qftest::UnloadGameFromRunner();
  qftest::RemoveNativeCode();
  RoomChangeCode = ROOM_CHANGE_NONE;
  g_Current = nullptr;
}

std::vector<uint8_t> SavedGameBytes(int handle) {
  IBuffer *b = GetBuffer(handle);
  b->Seek(0, 0);
  EXPECT_TRUE(Run_SaveGameToBuffer(handle));
  // The position after the save marks its length, so older bytes further on in a reused buffer
  // stay out of the comparison.
  return std::vector<uint8_t>(b->Data(), b->Data() + b->Position());
}

bool LoadSavedGame(const std::vector<uint8_t> &bytes, std::string *out) {
  // The extra byte keeps the requested size above zero even when bytes is empty.
  int h = CreateBuffer(static_cast<int>(bytes.size()) + 1, buffer_grow, 1);
  GetBuffer(h)->WriteBytes(bytes.data(), 1, static_cast<int>(bytes.size()));
  // Writing moved the position to the end; the load has to start at the first byte.
  GetBuffer(h)->Seek(0, 0);
  EXPECT_TRUE(Run_QueueLoadFromBuffer(h));
  testing::internal::CaptureStdout();
  bool loaded = Run_ProcessQueuedLoad();
  *out = testing::internal::GetCapturedStdout();
  DeleteBuffer(h);
  return loaded;
}

void RunFrames(int n) {
  Run_Running = true;
  // All n frames run even if one of them clears Run_Running, since the loop doesn't test it.
  for (int i = 0; i < n; ++i) Mainloop_Frame();
  Run_Running = false;
}

void RoomLoopTest::SetUp() {
  LoopTest::SetUp();
  Room_Install();
  // The real clock must be kept before the next line replaces it.
  m_clock.Keep(g_FrameClockSource);
  g_FrameClockSource = m_testClock;
}

bool RoomLoopTest::LoadRoomGame(qfarchive::Game game) {
  if (!LoadGame(std::move(game))) return false;
  Run_InstallVariables();
  Room_SetCurrent(nullptr);
  return true;
}

void RoomLoopTest::MoveRightOn(int code) {
  On(code, [](CInstance *self, CInstance *) { self->SetPosition(self->i_x + 1, self->i_y); });
}

void RoomLoopTest::TearDown() {
  // The game ends while the test clock is still in place; the base TearDown comes last because it
  // deletes m_room and unloads the game.
  EndGame();
  Run_FreePersistentCarryList();
  Room_Shutdown();
  Instance_FreeAll();
  m_clock.Restore();
  LoopTest::TearDown();
}

bool LoopTest::LoadGame(qfarchive::Game game) {
  m_game = std::move(game);
  return qftest::LoadGameIntoRunner(m_game);
}

// m_bodies refers to the table inside m_code, so a body can be set or replaced after installation.
// The index isn't checked and must lie below kNativeEventSlots.
void LoopTest::On(int code, EventBody body) { m_bodies[code] = std::move(body); }

void LoopTest::Trace(int code, const std::string &name) {
  // name is captured by value because the body runs long after Trace returns. An entry reads like
  // "step:100001", with -1 when there is no self.
  On(code, [this, name](CInstance *self, CInstance *) {
    m_trace.push_back(name + ":" + std::to_string(self ? self->i_id : -1));
  });
}

CInstance *LoopTest::Spawn(int object, float x, float y) {
  CInstance *inst = new CInstance(x, y, m_nextId++, object, true);
  Room_Current()->AddInstance(inst);
  return inst;
}

} // namespace qfloop
