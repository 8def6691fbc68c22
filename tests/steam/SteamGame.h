// The stand-in tests in a game made with the archive writer: its header
// carries app id 480, so the program's own start-up starts the layer, each
// step ticks it, and the answers reach the game's one object through its
// Other event 69, whose compiled code records async_load. The game's end
// shuts the layer down as the program does.
#pragma once

#include "StandInTest.h"

#include "ArchiveWriter.h"
#include "Files/Code/Code_Main.h"
#include "Files/Run/Run_Step.h"
#include "Files/Runner/Runner_Link.h"
#include "support/StartedGame.h"

namespace steamtest {

inline void OnSteamEvent(CInstance *, CInstance *) { RecordEvent(69); }

inline const CompiledCodeEntry kSteamGameCode[] = {{"none", nullptr}, {"steam_async", (void *)&OnSteamEvent}};

inline void LinkSteamGameCode(CompiledGameLink *link) {
  link->codeTable = const_cast<CompiledCodeEntry *>(kSteamGameCode);
  link->codeEntryCount = static_cast<int32_t>(sizeof kSteamGameCode / sizeof kSteamGameCode[0]);
}

class SteamGameTest : public qftest::StartedGameTest, protected StandInControls, protected SteamBuiltinCalls {
protected:
  void SetUp() override {
    qftest::StartedGameTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(OpenStandIn()) << dlerror();
    Steam_ResetForNewGame();
    std::remove(AppIdFile().c_str());
    m_link = g_CompiledGameHooks.linkInit;
    g_CompiledGameHooks.linkInit = LinkSteamGameCode;
    qftest::KeepConsole();
  }
  void TearDown() override {
    qftest::StartedGameTest::TearDown();
    g_CompiledGameHooks.linkInit = m_link;
    qftest::ReleaseConsole();
    std::remove(AppIdFile().c_str());
    Steam_ResetForNewGame();
    CloseStandIn();
  }

  // One object whose Other event 69 records its map; one instance of it.
  static qfarchive::Game Game() {
    qfarchive::Game game;
    game.header.projectName = "G";
    game.header.name = "G";
    game.header.windowWidth = 64;
    game.header.windowHeight = 48;
    game.header.steamAppId = 480;
    qfarchive::Object o;
    o.name = "obj_steam";
    o.events = {qftest::GameEvent(7, 69, 1)};
    game.objects = {o};
    qfarchive::Room room;
    room.name = "rm";
    room.width = 64;
    room.height = 48;
    qftest::UseOneRoomWithInstance(&game, room, 0, 100001);
    return game;
  }

  // Starts the game: the start-up reads the app id and starts the layer.
  // The start-up's console lines come from its captured output; the
  // start-up leaves the console hook to the debugger, so it is set again.
  void Start() {
    StartedGameTest::Start(Game());
    Console() = m_log;
    KeepConsoleAfterStart(false);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Steam_IsInitialised()) << Console();
  }
  // The event of a type (and id, when given) delivered so far.
  static const SteamEvent *EventOf(const std::string &type, double id = -1) {
    for (const SteamEvent &e : Events()) {
      auto t = e.texts.find("event_type");
      auto i = e.reals.find("id");
      if (t != e.texts.end() && t->second == type && (id < 0 || (i != e.reals.end() && i->second == id))) return &e;
    }
    return nullptr;
  }
  // One game step: the Steam tick, then the dispatch of the answers.
  void Step(int steps = 1) {
    for (int i = 0; i < steps; ++i) DoAStep();
  }
  std::string TakeConsole() { return qftest::TakeConsole(); }
  static bool Saw(const std::string &line) { return qftest::ConsoleSaw(line); }

  void (*m_link)(CompiledGameLink *) = nullptr;
};

} // namespace steamtest
