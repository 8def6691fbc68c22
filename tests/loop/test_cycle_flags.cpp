// The flags one cycle of the restart loop leaves for the next: the first
// run is over, start-up is over once the game runs, and -debug has the
// physics engine's failed checks reported.
#include "ArchiveWriter.h"
#include "test_loop_fixture.h"

#include "Files/Code/Code_Globals.h"
#include "Files/Physics/PhysicsWorld_Class.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Runner/Runner_Link.h"
#include "support/GameFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the game's one step saw of the start-up flags.
struct CycleSeen {
  int steps = 0;
  bool startingUp = true;
};
CycleSeen g_CycleSeen;

void OnCycleStep(CInstance *, CInstance *) {
  ++g_CycleSeen.steps;
  g_CycleSeen.startingUp = Run_StartingUp;
  RoomChangeCode = ROOM_CHANGE_END;
}

const CompiledCodeEntry kCycleCode[] = {{"none", nullptr}, {"step", (void *)&OnCycleStep}};

void LinkCycleCode(CompiledGameLink *link) {
  link->codeTable = const_cast<CompiledCodeEntry *>(kCycleCode);
  link->codeEntryCount = static_cast<int32_t>(sizeof kCycleCode / sizeof kCycleCode[0]);
}

class CycleFlags : public qftest::ProgramCycleTest {
protected:
  void SetUp() override {
    qftest::ProgramCycleTest::SetUp();
    if (HasFatalFailure()) return;
    g_CompiledGameHooks.linkInit = LinkCycleCode;
    g_CycleSeen = CycleSeen{};
    qfarchive::Game game;
    game.header.projectName = "G";
    game.header.name = "G";
    game.header.windowWidth = 160;
    game.header.windowHeight = 120;
    qfarchive::Object o;
    o.name = "stepper";
    o.events = {qftest::GameEvent(3, 0, 1)};
    game.objects = {o};
    qfarchive::Room room;
    room.name = "only";
    room.speed = 60;
    qftest::UseOneRoomWithInstance(&game, room, 0, 100001);
    WriteSave("game.unx", qftest::ArchiveBytes(game));
  }
};

TEST_F(CycleFlags, ACycleEndsTheFirstRunAndStartUp) {
  Run_FirstRun = true;
  std::string out;
  const int code = qfloop::RunProgramCycle({}, &out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(g_CycleSeen.steps, 1) << out;
  EXPECT_FALSE(g_CycleSeen.startingUp);
  EXPECT_FALSE(Run_FirstRun);
  EXPECT_FALSE(Run_StartingUp);
}

TEST_F(CycleFlags, DebugHasPhysicsChecksReported) {
  struct Case {
    std::vector<std::string> args;
    bool reported;
  } cases[] = {{{}, false}, {{"-debug"}, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
    g_PhysicsAssertsReported = false;
    std::string out;
    EXPECT_EQ(qfloop::RunProgramCycle(c.args, &out), 0) << out;
    EXPECT_EQ(g_PhysicsAssertsReported, c.reported);
  }
  g_PhysicsAssertsReported = false;
}

} // namespace
