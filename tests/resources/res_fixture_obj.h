// A small running game for the script, time-line, object, room and path
// built-ins: a game made with the archive writer and read by the real loader,
// the room module joined to the loop, object events and scripts that run
// native test bodies (the compiled-code table, by code index), and the
// resource and game families registered. Built-ins are called through their
// registry records by name, as game code calls them.
#pragma once

#include "ArchiveWriter.h"
#include "support/BuiltinCall.h"
#include "support/GameFixture.h"

#include "Platform/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Main.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Function/Function.h"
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
#include "Files/Run/Run_Step.h"
#include "Files/Run/Run_Variables.h"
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
constexpr int kScriptSlots = qftest::kNativeScriptSlots;

using EventBody = qftest::NativeEventBody;
using ScriptBody = std::function<void(CInstance *self, ScriptValue &result, int argc, ScriptValue **args)>;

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

inline qfarchive::Event Ev(int type, int subtype, int code) { return qftest::GameEvent(type, subtype, code); }
inline qfarchive::RoomInstance At(int object, int x, int y, int id) {
  return qftest::RoomInstanceAt(object, x, y, id);
}
inline qfarchive::Sprite BoxSprite(int w, int h) { return qftest::BoxSprite(w, h); }

class ResObjTest : public ::testing::Test {
protected:
  void SetUp() override {
    qftest::BeginScriptRun();
    InitGameFunctions();
    InitResourceFunctions();
    qftest::KeepConsole();
    m_game.Begin(&m_code, kEventSlots, "test_event", true);
  }

  void TearDown() override {
    m_game.End();
    qftest::EndScriptRun();
  }

  // A game of one empty room "rm" of the writer's default size.
  static qfarchive::Game RoomGame() {
    qfarchive::Game game;
    qfarchive::Room room;
    room.name = "rm";
    qftest::UseOneRoom(&game, room);
    return game;
  }
  // Loads the game and joins the room module; scripts get their code entries
  // (script i runs script slot i). False when the loader refused.
  bool Load(qfarchive::Game game) { return m_game.LoadWithScripts(std::move(game)); }
  // Enters the first room of the room order as the game's start does.
  void Start() { m_game.StartFirstRoom(); }
  // Ends the current pass: deferred object, depth and activation changes
  // are applied and destroyed instances removed.
  static void EndPass() { qftest::LoadedGame::EndPass(); }

  void On(int code, EventBody body) { m_code.events[code] = std::move(body); }
  void OnScript(int script, ScriptBody body) {
    m_code.scripts[script] = [body](CInstance *self, CInstance *, ScriptValue &result, int argc, ScriptValue **args) {
      body(self, result, argc, args);
    };
  }

  // Calls the first registry record of that name with the arguments (which
  // it frees); the result is the caller's.
  static ScriptValue Raw(const char *name, std::vector<ScriptValue> args, CInstance *self = nullptr) {
    BuiltinFunction function = nullptr;
    for (int i = 0; i < g_BuiltinCount && function == nullptr; ++i)
      if (std::strcmp(g_Builtins[i].name, name) == 0) function = g_Builtins[i].function;
    EXPECT_NE(function, nullptr) << name;
    ScriptValue result = MakeReal(0);
    ErrorOccurred = false;
    if (function != nullptr) function(result, self, self, static_cast<int>(args.size()), args.data());
    for (ScriptValue &v : args) FreeValue(v);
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
  static std::string TakeConsole() { return qftest::TakeConsole(); }

private:
  qftest::NativeCode m_code;
  qftest::LoadedGame m_game;
};

} // namespace resobj
