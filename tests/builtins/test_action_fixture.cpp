/*
 * Sets up a small running game around each action test. SetUp opens the code table and registers
 * the actions, LoadGame sends the described objects through the loader and enters an empty room,
 * and Spawn and InstanceCount then work on that room, so they need a LoadGame that returned true.
 * The running test is reachable through Current, which is null outside SetUp and TearDown.
 */
#include "test_action_fixture.h"

#include "support/GameLoad.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Main.h"
#include "Files/Function/Function_Action.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Step.h"
#include "Files/Run/Run_Variables.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <utility>

namespace bttest {

namespace {

ActionTest *g_Current = nullptr;

} // namespace

qfarchive::Event ActionEvent(int type, int subtype, int code) { return qftest::GameEvent(type, subtype, code); }

qfarchive::Object ActionObject(const std::string &name, std::vector<qfarchive::Event> events, int parent,
                               bool solid) {
  qfarchive::Object o;
  o.name = name;
  o.parent = parent;
  o.solid = solid;
  o.events = std::move(events);
  return o;
}

ActionTest *ActionTest::Current() { return g_Current; }

void ActionTest::SetUp() {
  BuiltinsTest::SetUp();
  MemoryManager_Init();
  g_Current = this;
  g_ErrorDialogsEnabled = false;
  m_game.Begin(&m_code, kActionCodeSlots, "test", false, "gml_Script_scr_test");
  InitActionFunctions();
  ActionRelative = false;
  CurrentEvent = {0, 0, -1, -1};
}

void ActionTest::TearDown() {
  m_game.End();
  // End comes first; the room pointer is then dropped so that it cannot outlive the game.
  m_room = nullptr;
  ActionRelative = false;
  CurrentEvent = {0, 0, 0, -1};
  g_ErrorDialogsEnabled = true;
  g_Current = nullptr;
  BuiltinsTest::TearDown();
}

bool ActionTest::LoadGame(std::vector<qfarchive::Object> objects, bool withScript) {
  qfarchive::Game game;
  game.objects = std::move(objects);
  if (withScript) {
    qfarchive::Script s;
    s.name = "scr_test";
    // Slot 32, one past the event slots 0 to 31, so the script never shares a code index with an
    // event.
    s.codeIndex = kActionScriptSlot;
    game.scripts = {s};
  }
  if (!qftest::LoadGameIntoRunner(game)) return false;
  if (withScript && !Script_Prepare()) return false;
  Run_InstallVariables();
  Room_SetLastInstanceId(100000);
  m_room = m_game.EnterEmpty();
  // Discards what loading printed, leaving a test only its own output.
  TakeConsole();
  return true;
}

CInstance *ActionTest::Spawn(int object, float x, float y) { return m_room->CreateInstance(x, y, object); }

int ActionTest::InstanceCount() const {
  int n = 0;
  for (CInstance *p = m_room->GetActiveList()->GetFirst(); p != nullptr; p = p->GetNext()) ++n;
  return n;
}

int ActionTest::NewSprite(int w, int h, int frames) {
  int index = Sprite_New();
  CSprite *s = Sprite_Data(index);
  s->SetFrames(frames, w, h);
  s->SetOrigin(0, 0);
  // The mask's bounds are inclusive: a 16 x 8 sprite gets {0, 0, 15, 7}.
  s->CreateMask(true, 2, {0, 0, w - 1, h - 1}, 1, 0);
  return index;
}

} // namespace bttest
