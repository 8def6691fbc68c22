#include "test_loop_fixture.h"

#include "support/GameLoad.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Main.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Run/Quillfire.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_Step.h"
#include "Files/Runner/Runner_Form.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace qfloop {

namespace {

LoopTest *g_Current = nullptr;
std::map<CInstance *, uint64_t> g_Stamps;

template <int N> void Slot(CInstance *self, CInstance *other) {
  if (g_Current && g_Current->m_bodies[N]) g_Current->m_bodies[N](self, other);
}

template <int... N> struct Table {
  static CompiledCodeEntry entries[sizeof...(N)];
};
template <int... N>
CompiledCodeEntry Table<N...>::entries[sizeof...(N)] = {{"test", reinterpret_cast<void *>(&Slot<N>)}...};

template <int... N> CompiledCodeEntry *MakeTable(std::integer_sequence<int, N...>) { return Table<N...>::entries; }

TestRoom *Room(CRoom *room) { return reinterpret_cast<TestRoom *>(room); }

void ForEachActive(CRoom *room, void (*work)(CInstance *, void *), void *context) {
  std::vector<CInstance *> copy = Room(room)->active;
  for (CInstance *inst : copy)
    if (std::find(Room(room)->active.begin(), Room(room)->active.end(), inst) != Room(room)->active.end())
      work(inst, context);
}

void RemoveMarked(CRoom *room) {
  auto &a = Room(room)->active;
  for (auto it = a.begin(); it != a.end();) {
    if ((*it)->i_marked) {
      if (CObject *o = Object_Get((*it)->i_objindex)) o->RemoveInstance(*it);
      g_Stamps.erase(*it);
      delete *it;
      it = a.erase(it);
    } else {
      ++it;
    }
  }
}

CInstance *MakeInstance(TestRoom *room, int object, float x, float y, int id) {
  CInstance *inst = new CInstance(x, y, id, object, false);
  g_Stamps[inst] = EventPassStamp;
  if (CObject *o = Object_Get(object)) o->AddInstance(inst);
  room->active.push_back(inst);
  return inst;
}

int g_NextId = 100001;

CRoom *EnterRoom(int index, bool *isNew) {
  LoopTest *t = LoopTest::Current();
  TestRoom *room = new TestRoom();
  room->index = index;
  const TestRoomData &data = t->m_rooms[index];
  room->speed = data.speed;
  room->persistent = data.persistent;
  for (int object : data.objects) room->newIds.push_back(MakeInstance(room, object, 0, 0, g_NextId++)->i_id);
  *isNew = true;
  return reinterpret_cast<CRoom *>(room);
}

void DeleteRoom(CRoom *r) {
  TestRoom *room = Room(r);
  for (CInstance *inst : room->active) {
    if (CObject *o = Object_Get(inst->i_objindex)) o->RemoveInstance(inst);
    g_Stamps.erase(inst);
    delete inst;
  }
  delete room;
}

CInstance *FindInstance(int id) {
  if (Run_CurrentRoom == nullptr) return nullptr;
  for (CInstance *inst : Room(Run_CurrentRoom)->active)
    if (inst->i_id == id) return inst;
  return nullptr;
}

} // namespace

void LoopTest::UseRooms(std::vector<TestRoomData> rooms) {
  m_rooms = std::move(rooms);
  Run_SetCurrentRoom(nullptr);
  g_RoomServices.roomCount = [] { return static_cast<int>(LoopTest::Current()->m_rooms.size()); };
  g_RoomServices.roomFirst = [] { return 0; };
  g_RoomServices.enterRoom = EnterRoom;
  g_RoomServices.deleteRoom = DeleteRoom;
  g_RoomServices.findInstance = FindInstance;
  g_RoomServices.newInstanceCount = [](CRoom *r) { return static_cast<int>(Room(r)->newIds.size()); };
  g_RoomServices.newInstanceId = [](CRoom *r, int i) { return Room(r)->newIds[static_cast<size_t>(i)]; };
  g_RoomServices.freeNewInstanceIds = [](CRoom *r) { Room(r)->newIds.clear(); };
  g_RoomServices.runRoomCreationCode = [](CRoom *r) {
    int code = LoopTest::Current()->m_rooms[static_cast<size_t>(Room(r)->index)].creationCode;
    if (code < 0) return false;
    LoopTest::Current()->m_bodies[code](nullptr, nullptr);
    return true;
  };
}

qfarchive::Event Ev(int type, int subtype, int code) {
  qfarchive::Event e;
  e.type = type;
  e.subtype = subtype;
  e.action.codeIndex = code;
  return e;
}

int RunProgramCycle(const std::vector<std::string> &args, std::string *out) {
  std::vector<std::string> texts = {"prog"};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char *> argv;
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
  g_RunnerHooks.exitProcess = [](int) {};
  Code_SetCompiledCodeTable(MakeTable(std::make_integer_sequence<int, kCodeSlots>{}), kCodeSlots);
  g_RoomServices = {};
  g_RoomServices.forEachActive = ForEachActive;
  g_RoomServices.removeMarked = RemoveMarked;
  g_RoomServices.roomSpeed = [](CRoom *r) { return Room(r)->speed; };
  g_RoomServices.setRoomSpeed = [](CRoom *r, int s) { Room(r)->speed = s; };
  g_RoomServices.roomPersistent = [](CRoom *r) { return Room(r)->persistent; };
  g_RoomServices.roomWidth = [](CRoom *r) { return Room(r)->width; };
  g_RoomServices.roomHeight = [](CRoom *r) { return Room(r)->height; };
  g_RoomServices.visitStamp = [](CInstance *i) { return g_Stamps[i]; };
  g_RoomServices.setVisitStamp = [](CInstance *i, uint64_t s) { g_Stamps[i] = s; };
  g_RoomServices.imageNumber = [](CInstance *) { return 1; };
  Run_SetCurrentRoom(reinterpret_cast<CRoom *>(&m_room));
  RoomChangeCode = ROOM_CHANGE_NONE;
  StoppingByError = false; // an error report of an earlier test silences none of these
  EventNestingDepth = 0;
  CurrentEvent = {0, 0, 0, 0};
}

void LoopTest::TearDown() {
  if (!m_rooms.empty()) {
    EndGame();
    Run_FreePersistentCarryList();
  }
  for (CInstance *inst : m_room.active) {
    if (CObject *o = Object_Get(inst->i_objindex)) o->RemoveInstance(inst);
    delete inst;
  }
  m_room.active.clear();
  g_Stamps.clear();
  Run_SetCurrentRoom(nullptr);
  ObjectLists_Free();
  Object_FreeAll();
  qftest::UnloadGameFromRunner();
  RoomChangeCode = ROOM_CHANGE_NONE;
  g_Current = nullptr;
}

bool LoopTest::LoadGame(qfarchive::Game game) {
  return qftest::LoadGameIntoRunner(game);
}

void LoopTest::On(int code, EventBody body) { m_bodies[code] = std::move(body); }

void LoopTest::Trace(int code, const std::string &name) {
  On(code, [this, name](CInstance *self, CInstance *) {
    m_trace.push_back(name + ":" + std::to_string(self ? self->i_id : -1));
  });
}

CInstance *LoopTest::Spawn(int object, float x, float y) {
  CInstance *inst = new CInstance(x, y, m_nextId++, object, false);
  g_Stamps[inst] = EventPassStamp;
  if (CObject *o = Object_Get(object)) o->AddInstance(inst);
  m_room.active.push_back(inst);
  return inst;
}

} // namespace qfloop
