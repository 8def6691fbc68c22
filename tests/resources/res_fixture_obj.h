// A small running game for the script, time-line, object, room and path
// built-ins: a game made with the archive writer and read by the real loader,
// the room module joined to the loop, object events and scripts that run
// native test bodies (the compiled-code table, by code index), and the
// resource and game families registered. Built-ins are called through their
// registry records by name, as game code calls them.
#pragma once

#include "ArchiveWriter.h"
#include "support/BuiltinCall.h"
#include "support/GameLoad.h"

#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/ScriptValue.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Function/Function_Game.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Path/Path_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_RoomLink.h"
#include "Files/Run/Run_Step.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sprite/Sprite_Main.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace resobj {

constexpr int kEventSlots = 16;
constexpr int kScriptSlots = 4;
// Code indices: the event slots first, then the scripts.
constexpr int kFirstScriptCode = kEventSlots;

using EventBody = std::function<void(CInstance *self, CInstance *other)>;
using ScriptBody = std::function<void(CInstance *self, ScriptValue &result, int argc, ScriptValue **args)>;

class ResObjTest;
inline ResObjTest *&CurrentTest() {
  static ResObjTest *current = nullptr;
  return current;
}

// A value that releases itself.
struct Owned {
  explicit Owned(ScriptValue v) : v(v) {}
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  ~Owned() { FreeValue(v); }
  bool IsText() const { return KindOf(v) == KIND_STRING; }
  std::string Text() const { return IsText() && v.str != nullptr ? v.str : ""; }
  double Real() const { return v.real; }
  ScriptValue v;
};

inline ScriptValue R(double d) { return MakeReal(d); }
inline ScriptValue S(const char *text) { return MakeString(text); }

inline qfarchive::Event Ev(int type, int subtype, int code) {
  qfarchive::Event e;
  e.type = type;
  e.subtype = subtype;
  e.action.codeIndex = code;
  return e;
}

inline qfarchive::RoomInstance At(int object, int x, int y, int id) {
  qfarchive::RoomInstance i;
  i.object = object;
  i.x = x;
  i.y = y;
  i.id = id;
  return i;
}

inline qfarchive::Sprite BoxSprite(int w, int h) {
  qfarchive::Sprite s;
  s.name = "spr";
  s.width = w;
  s.height = h;
  s.bboxRight = w - 1;
  s.bboxBottom = h - 1;
  s.precise = false;
  s.frames = {0};
  s.masks = {std::vector<uint8_t>(static_cast<size_t>(w * h), 1)};
  return s;
}

class ResObjTest : public ::testing::Test {
public:
  EventBody m_events[kEventSlots];
  ScriptBody m_scripts[kScriptSlots];

protected:
  void SetUp() override {
    CurrentTest() = this;
    g_HeadlessRun = true;
    g_IsLaunchedGame = true; // a fatal report asks for the game end instead of exiting
    RoomChangeCode = ROOM_CHANGE_NONE;
    StoppingByError = false;
    FreeBuiltins();
    InitGameFunctions();
    InitResourceFunctions();
    s_console().clear();
    g_DebugAppendOutputHook = [](const char *text) { s_console() += text; };
    DebugOutputWanted = true;
    g_RunnerHooks = {};
    g_RunnerHooks.exitProcess = [](int) {};
    g_RunnerHooks.createTexture = [](const uint8_t *, uint32_t, int) { return 1; };
    Code_SetCompiledCodeTable(CodeTable(), kEventSlots + kScriptSlots);
    Room_Install();
    Path_Install();
    EventNestingDepth = 0;
    CurrentEvent = {0, 0, 0, -1};
    g_ArgumentCount = 0;
  }

  void TearDown() override {
    if (m_started) {
      EndGame();
      Run_FreePersistentCarryList();
    }
    Run_SetCurrentRoom(nullptr);
    Run_SetCurrentRoomIndex(0);
    InstanceDeferredLists.objectChange.Clear();
    InstanceDeferredLists.activation.Clear();
    InstanceDeferredLists.depthChange.Clear();
    Room_Shutdown();
    Instance_FreeAll();
    Path_FreeAll();
    ObjectLists_Free();
    Object_FreeAll();
    Sprite_FreeAll();
    qftest::UnloadGameFromRunner();
    g_CurrentRoomHook = nullptr;
    g_CurrentRoomIndexHook = nullptr;
    g_PerformInstanceEventHook = nullptr;
    g_InstanceObjectHooks = {};
    g_ObjectWithChildrenWalkHook = nullptr;
    DebugOutputWanted = false;
    g_DebugAppendOutputHook = nullptr;
    g_IsLaunchedGame = false;
    StoppingByError = false;
    RoomChangeCode = ROOM_CHANGE_NONE;
    g_ArgumentCount = 0;
    CurrentTest() = nullptr;
  }

  // Loads the game and joins the room module; scripts get their code entries
  // (script i runs script slot i). False when the loader refused.
  bool Load(qfarchive::Game game) {
    for (size_t i = 0; i < game.scripts.size(); ++i)
      game.scripts[i].codeIndex = kFirstScriptCode + static_cast<int>(i);
    game.code.resize(kEventSlots + kScriptSlots);
    for (int i = 0; i < kEventSlots + kScriptSlots; ++i)
      game.code[i].name = CodeTable()[i].name;
    if (!qftest::LoadGameIntoRunner(game))
      return false;
    if (!Script_Prepare())
      return false;
    Run_LinkRoomModule();
    Run_SetCurrentRoom(nullptr);
    return true;
  }

  // Enters the first room of the room order as the game's start does.
  void Start() {
    m_started = true;
    StartGame();
  }

  // Ends the current pass: deferred object, depth and activation changes
  // are applied and destroyed instances removed.
  static void EndPass() {
    UpdateActiveLists();
    if (Run_CurrentRoom != nullptr)
      Run_CurrentRoom->RemoveMarked();
  }

  void On(int code, EventBody body) { m_events[code] = std::move(body); }
  void OnScript(int script, ScriptBody body) { m_scripts[script] = std::move(body); }

  // Calls the first registry record of that name with the arguments (which
  // it frees); the result is the caller's.
  static ScriptValue Raw(const char *name, std::vector<ScriptValue> args, CInstance *self = nullptr) {
    BuiltinFunction function = nullptr;
    for (int i = 0; i < g_BuiltinCount && function == nullptr; ++i)
      if (std::strcmp(g_Builtins[i].name, name) == 0)
        function = g_Builtins[i].function;
    EXPECT_NE(function, nullptr) << name;
    ScriptValue result = MakeReal(0);
    ErrorOccurred = false;
    if (function != nullptr)
      function(result, self, self, static_cast<int>(args.size()), args.data());
    for (ScriptValue &v : args)
      FreeValue(v);
    return result;
  }
  static double Num(const char *name, std::vector<ScriptValue> args = {}, CInstance *self = nullptr) {
    Owned result(Raw(name, std::move(args), self));
    EXPECT_EQ(KindOf(result.v), static_cast<int>(KIND_REAL)) << name;
    return result.Real();
  }
  static std::string Text(const char *name, std::vector<ScriptValue> args = {}) {
    Owned result(Raw(name, std::move(args)));
    EXPECT_TRUE(result.IsText()) << name;
    return result.Text();
  }
  // The message of the last report made by the last call; "" when none.
  static std::string Error() { return qftest::LastErrorMessage(); }
  static std::string TakeConsole() {
    std::string text = s_console();
    s_console().clear();
    return text;
  }

  static std::string &s_console() {
    static std::string text;
    return text;
  }

private:
  template <int N> static void EventSlot(CInstance *self, CInstance *other) {
    if (CurrentTest() != nullptr && CurrentTest()->m_events[N])
      CurrentTest()->m_events[N](self, other);
  }
  template <int N>
  static ScriptValue &ScriptSlot(CInstance *self, CInstance *, ScriptValue &result, int argc,
                                 ScriptValue **args) {
    if (CurrentTest() != nullptr && CurrentTest()->m_scripts[N])
      CurrentTest()->m_scripts[N](self, result, argc, args);
    return result;
  }
  template <int... E, int... S>
  static const CompiledCodeEntry *MakeTable(std::integer_sequence<int, E...>,
                                            std::integer_sequence<int, S...>) {
    static const CompiledCodeEntry entries[] = {
        {"test_event", reinterpret_cast<void *>(&EventSlot<E>)}...,
        {"gml_Script_test", reinterpret_cast<void *>(&ScriptSlot<S>)}...};
    return entries;
  }
  static const CompiledCodeEntry *CodeTable() {
    return MakeTable(std::make_integer_sequence<int, kEventSlots>{},
                     std::make_integer_sequence<int, kScriptSlots>{});
  }

  bool m_started = false;
};

} // namespace resobj
