// Rules of a whole step and of the state a save carries: the previous
// position is the one at this step's start, time lines run before alarms,
// backgrounds scroll by their own speeds, the high-score table starts with
// its own strings, and the saved run state keeps its flags apart.
#include "test_loop_fixture.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/IO/IO_Main.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Frame.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Save.h"
#include "Files/Run/Run_Score.h"
#include "Files/Run/Run_Step.h"

#include <string>
#include <vector>

namespace {

using qfloop::Ev;
using Lines = std::vector<std::string>;

// Most tests load a small game built in memory, spawn an instance, call DoAStep and compare its
// fields or the trace left by the event code; the background test reads the room instead, and the
// last two work on global state without running a step. The frame clock source and the input state
// are global, so the fixture replaces the first with a clock over g_StepRulesNow, resets the
// second, and undoes both in TearDown.
int64_t g_StepRulesNow = 0;

class StepRules : public qfloop::LoopTest {
protected:
  void SetUp() override {
    LoopTest::SetUp();
    IO_ResetAll();
    IO_StartStep();
    g_StepRulesNow = 0;
    // The source in use has to be kept before the next line replaces it, or Restore would have
    // only the test clock to put back.
    m_clock.Keep(g_FrameClockSource);
    g_FrameClockSource = qfloop::TestClock<&g_StepRulesNow>();
  }
  void TearDown() override {
    IO_ResetAll();
    m_clock.Restore();
    LoopTest::TearDown();
  }
  qftest::Kept<FrameClockSource> m_clock;
};

TEST_F(StepRules, PreviousPositionIsWhereTheStepStarted) {
  qfarchive::Game game;
  qfarchive::Object o;
  o.name = "runner";
  game.objects = {o};
  ASSERT_TRUE(LoadGame(game));
  CInstance *r = Spawn(0, 10, 20);
  r->SetHSpeed(5);
  r->SetVSpeed(-2);
  // Entry s is the position before a step and entry s + 1 the one after it, so four values serve
  // three steps: the second goes from (15, 18) to (20, 16).
  const float xs[] = {10, 15, 20, 25}, ys[] = {20, 18, 16, 14};
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE("step " + std::to_string(s + 1));
    DoAStep();
    EXPECT_EQ(r->i_xprevious, xs[s]);
    EXPECT_EQ(r->i_yprevious, ys[s]);
    EXPECT_EQ(r->i_x, xs[s + 1]);
    EXPECT_EQ(r->i_y, ys[s + 1]);
  }
}

TEST_F(StepRules, TimeLineMomentsRunBeforeAlarms) {
  qfarchive::Game game;
  qfarchive::Object o;
  o.name = "timed";
  // The alarm event is listed first but expected third in the trace, so the order checked comes
  // from the step's passes and not from this list.
  o.events = {Ev(2, 0, 1), Ev(3, 1, 3), Ev(3, 0, 4)};
  game.objects = {o};
  qfarchive::Timeline t;
  t.name = "tl_order";
  qfarchive::Moment m;
  m.time = 0;
  // No event of the object uses code slot 2, so "Moment0" can enter the trace only through the
  // time line.
  m.action.codeIndex = 2;
  t.moments = {m};
  game.timelines = {t};
  ASSERT_TRUE(LoadGame(game));
  Trace(1, "Alarm0");
  Trace(2, "Moment0");
  Trace(3, "BeginStep");
  Trace(4, "Step");
  CInstance *i = Spawn(0, 0, 0);
  // An alarm of 1 reaches 0 in the single step run below, which puts its event in the same step as
  // the moment at position 0.
  i->SetAlarm(0, 1);
  i->i_timelineindex = 0;
  i->i_timelineposition = 0;
  i->i_timelinespeed = 1;
  i->i_timelinerunning = true;
  DoAStep();
  EXPECT_EQ(m_trace, (Lines{"BeginStep:100001", "Moment0:100001", "Alarm0:100001", "Step:100001"}));
}

TEST_F(StepRules, BackgroundsScrollByTheirOwnSpeedsEachStep) {
  qfarchive::Game game;
  qfarchive::Object o;
  o.name = "nothing";
  game.objects = {o};
  ASSERT_TRUE(LoadGame(game));
  RoomBackground *b = m_room->GetBackground(1);
  b->x = 10;
  b->y = 20;
  b->hspeed = 2;
  b->vspeed = -3;
  DoAStep();
  DoAStep();
  // Two steps give 10 + 2 * 2 = 14 and 20 - 2 * 3 = 14; background 0 was given no speed and has to
  // stay where it was.
  EXPECT_EQ(b->x, 14.0f);
  EXPECT_EQ(b->y, 14.0f);
  EXPECT_EQ(m_room->GetBackground(0)->x, 0.0f);
}

TEST_F(StepRules, HighscoreTableStartsWithItsOwnStrings) {
  Highscore_Init();
  EXPECT_STREQ(HighscoreSettings.caption, "Top Ten Players");
  EXPECT_STREQ(HighscoreSettings.nobody, "<nobody>");
  EXPECT_STREQ(HighscoreSettings.escape, "press <Escape> to close");
  EXPECT_STREQ(HighscoreSettings.fontName, "Times New Roman");
  EXPECT_STREQ(Highscore_Name(1), "<nobody>");
  Highscore_Free();
}

// Each flag of the run state comes back as saved, whatever the others hold.
TEST_F(StepRules, SavedRunStateKeepsEachFlagApart) {
  // Any two of the four flags differ in at least one row, so two flags sharing one saved place
  // could not pass all three.
  struct Case {
    bool showScore, showScoreSet, showLives, showHealth;
  } cases[] = {{true, false, false, true}, {false, true, true, false}, {true, true, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.showScore) + std::to_string(c.showScoreSet) + std::to_string(c.showLives) +
                 std::to_string(c.showHealth));
    RunState.showScore = c.showScore;
    RunState.showScoreSet = c.showScoreSet;
    RunState.showLives = c.showLives;
    RunState.showHealth = c.showHealth;
    RunState.score = 12;
    RunState.lives = 3;
    IBuffer buffer(256, buffer_grow, 1);
    Run_SaveGlobals(&buffer);
    // Everything saved is changed before the load, so a value that the load failed to write would
    // show up as a mismatch.
    RunState.showScore = !c.showScore;
    RunState.showScoreSet = !c.showScoreSet;
    RunState.showLives = !c.showLives;
    RunState.showHealth = !c.showHealth;
    RunState.score = RunState.lives = 0;
    buffer.Seek(0, 0);
    ASSERT_TRUE(Run_LoadGlobals(&buffer));
    EXPECT_EQ(RunState.showScore, c.showScore);
    EXPECT_EQ(RunState.showScoreSet, c.showScoreSet);
    EXPECT_EQ(RunState.showLives, c.showLives);
    EXPECT_EQ(RunState.showHealth, c.showHealth);
    EXPECT_EQ(RunState.score, 12);
    EXPECT_EQ(RunState.lives, 3);
  }
}

} // namespace
