#include "GameFixture.h"

#include "support/GameLoad.h"

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Main.h"
#include "Files/Function/Function_Game.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_RoomLink.h"
#include "Files/Run/Run_Step.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <utility>

namespace gametest {

namespace {

GameTest *g_Current = nullptr;

template <int N> void Slot(CInstance *self, CInstance *other) {
  if (g_Current != nullptr && g_Current->m_bodies[N]) g_Current->m_bodies[N](self, other);
}

template <int... N> struct Table {
  static CompiledCodeEntry entries[sizeof...(N)];
};
template <int... N>
CompiledCodeEntry Table<N...>::entries[sizeof...(N)] = {{"test", reinterpret_cast<void *>(&Slot<N>)}...};

template <int... N> CompiledCodeEntry *MakeTable(std::integer_sequence<int, N...>) { return Table<N...>::entries; }

} // namespace

qfarchive::Event Ev(int type, int subtype, int code) {
  qfarchive::Event e;
  e.type = type;
  e.subtype = subtype;
  e.action.codeIndex = code;
  return e;
}

qfarchive::Sprite BoxSprite(int w, int h, int xo, int yo) {
  qfarchive::Sprite s;
  s.name = "spr";
  s.width = w;
  s.height = h;
  s.bboxLeft = 0;
  s.bboxTop = 0;
  s.bboxRight = w - 1;
  s.bboxBottom = h - 1;
  s.precise = false;
  s.xOrigin = xo;
  s.yOrigin = yo;
  s.frames = {0};
  s.masks = {std::vector<uint8_t>(static_cast<size_t>(w * h), 1)};
  return s;
}

qfarchive::RoomInstance At(int object, int x, int y, int id) {
  qfarchive::RoomInstance i;
  i.object = object;
  i.x = x;
  i.y = y;
  i.id = id;
  return i;
}

GameTest *GameTest::Current() { return g_Current; }

void GameTest::SetUp() {
  BuiltinsTest::SetUp();
  InitGameFunctions();
  g_Current = this;
  g_RunnerHooks = {};
  g_RunnerHooks.exitProcess = [](int) {};
  g_RunnerHooks.createTexture = [](const uint8_t *, uint32_t, int) { return 1; };
  Code_SetCompiledCodeTable(MakeTable(std::make_integer_sequence<int, kCodeSlots>{}), kCodeSlots);
  Room_Install();
  EventNestingDepth = 0;
  CurrentEvent = {0, 0, 0, -1};
  RunState.transitionKind = 0;
}

void GameTest::TearDown() {
  if (m_room != nullptr) {
    m_room->ClearActiveInstances();
    m_room->ClearInactiveInstances();
    delete m_room;
    m_room = nullptr;
  }
  Run_SetCurrentRoom(nullptr);
  Run_SetCurrentRoomIndex(0);
  InstanceDeferredLists.objectChange.Clear();
  InstanceDeferredLists.activation.Clear();
  InstanceDeferredLists.depthChange.Clear();
  Room_Shutdown();
  Instance_FreeAll();
  ObjectLists_Free();
  Object_FreeAll();
  Sprite_FreeAll();
  qftest::UnloadGameFromRunner();
  g_CurrentRoomHook = nullptr;
  g_CurrentRoomIndexHook = nullptr;
  g_PerformInstanceEventHook = nullptr;
  g_InstanceObjectHooks = {};
  g_ObjectWithChildrenWalkHook = nullptr;
  RunState.transitionKind = 0;
  g_Current = nullptr;
  BuiltinsTest::TearDown();
}

bool GameTest::Load(const qfarchive::Game &game) {
  if (!qftest::LoadGameIntoRunner(game)) return false;
  Run_LinkRoomModule();
  return true;
}

CRoom *GameTest::Enter(int index) {
  m_room = new CRoom();
  m_room->CopyFrom(Room_Data(index), true);
  Run_SetCurrentRoom(m_room);
  Run_SetCurrentRoomIndex(index);
  return m_room;
}

void GameTest::On(int code, EventBody body) { m_bodies[code] = std::move(body); }

double GameTest::G(const char *name, CInstance *self, std::initializer_list<Val> args, CInstance *other) {
  int index = -1;
  EXPECT_TRUE(FindFunctionIndex(name, &index)) << name;
  if (index < 0) return -12345;
  BuiltinFunction function = nullptr;
  GetBuiltinInfo(index, nullptr, &function, nullptr);
  std::vector<Val> copies(args);
  std::vector<ScriptValue> values;
  for (Val &v : copies) values.push_back(v.v);
  Val result;
  function(result.v, self, other, static_cast<int>(values.size()), values.data());
  EXPECT_EQ(KindOf(result.v), static_cast<uint32_t>(KIND_REAL)) << name;
  return result.Real();
}

CInstance *GameTest::Id(int id) { return Instance_Find(id); }

void GameTest::EndPass() {
  UpdateActiveLists();
  if (m_room != nullptr) m_room->RemoveMarked();
}

} // namespace gametest
