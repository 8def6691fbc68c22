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

class CycleFlags : public qftest::ProgramCycleTest {
protected:
  void SetUp() override {
    qftest::ProgramCycleTest::SetUp();
    if (HasFatalFailure()) return;
    g_CompiledGameHooks.linkInit = qftest::LinkCodeTable<kCycleCode>;
    g_CycleSeen = CycleSeen{};
    WriteSave("game.unx", qftest::ArchiveBytes(qftest::OneObjectGame("G", "stepper", {qftest::GameEvent(3, 0, 1)})));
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
