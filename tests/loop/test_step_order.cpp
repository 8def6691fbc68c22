// The order of a step as a game sees it: a room change asked for by any
// pass ends the step there (no later pass, no movement, no drawing, no
// step counted); alarms count down to their event and then off; and the
// step pass takes its list of objects once, at its start.
#include "test_loop_fixture.h"

#include "Files/IO/IO_Main.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_Step.h"

#include <string>
#include <vector>

namespace {

using qfloop::Ev;
using Lines = std::vector<std::string>;

int64_t g_OrderNow = 0;

class StepOrderTest : public qfloop::LoopTest {
protected:
  void SetUp() override {
    LoopTest::SetUp();
    IO_ResetAll();
    IO_StartStep();
    g_OrderNow = 0;
    m_clock.Keep(g_FrameClockSource);
    g_FrameClockSource = qfloop::TestClock<&g_OrderNow>();
  }
  void TearDown() override {
    RoomChangeCode = ROOM_CHANGE_NONE;
    IO_ResetAll();
    m_clock.Restore();
    LoopTest::TearDown();
  }
  qftest::Kept<FrameClockSource> m_clock;
};

// The events of one step in their passes, each with its code slot.
struct PassEvent {
  const char *name;
  int type, subtype, code;
};
const PassEvent kPassEvents[] = {
    {"BeginStep", 3, 1, 1}, {"Alarm0", 2, 0, 2},  {"Key37", 5, 37, 3},
    {"Step", 3, 0, 4},      {"EndStep", 3, 2, 5}, {"Draw", 8, 0, 6},
};

struct ChangeCase {
  const char *askedBy; // the event that asks for the room change
  Lines trace;         // the events the step runs
  float x;             // where the moving instance ends
};

class RoomChangeInPass : public StepOrderTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(RoomChangeInPass, EndsTheStepAfterThatPass) {
  const ChangeCase &c = GetParam();
  qfarchive::Game game;
  qfarchive::Object o;
  o.name = "obj";
  for (const PassEvent &e : kPassEvents) o.events.push_back(Ev(e.type, e.subtype, e.code));
  game.objects = {o};
  ASSERT_TRUE(LoadGame(game));
  for (const PassEvent &e : kPassEvents) {
    const std::string name = e.name, asked = c.askedBy;
    On(e.code, [this, name, asked](CInstance *, CInstance *) {
      m_trace.push_back(name);
      if (name == asked) RoomChangeCode = 1;
    });
  }
  CInstance *inst = Spawn(0);
  inst->SetHSpeed(3);
  inst->SetAlarm(0, 1);
  IO_OnKeyDown(0xFF51, 0); // Left: key 37, held through the step
  const auto steps = Run_StepCounter;
  DoAStep();
  EXPECT_EQ(m_trace, c.trace);
  EXPECT_EQ(inst->i_x, c.x); // movement comes after the step pass
  EXPECT_EQ(Run_StepCounter, steps);
  IO_OnKeyUp(0xFF51, 0);
}

INSTANTIATE_TEST_SUITE_P(
    EachPass, RoomChangeInPass,
    ::testing::Values(ChangeCase{"BeginStep", {"BeginStep"}, 0}, ChangeCase{"Alarm0", {"BeginStep", "Alarm0"}, 0},
                      ChangeCase{"Key37", {"BeginStep", "Alarm0", "Key37"}, 0},
                      ChangeCase{"Step", {"BeginStep", "Alarm0", "Key37", "Step"}, 0},
                      ChangeCase{"EndStep", {"BeginStep", "Alarm0", "Key37", "Step", "EndStep"}, 3}),
    [](const ::testing::TestParamInfo<ChangeCase> &info) { return std::string(info.param.askedBy); });

// An alarm counts down by one a step and fires when it reaches 0; at 0 it
// goes off (-1) in the next step without firing; -1 stays.
TEST_F(StepOrderTest, AlarmsCountDownFireAtZeroAndThenGoOff) {
  qfarchive::Game game;
  qfarchive::Object o;
  o.name = "obj";
  for (int a = 0; a < 4; ++a) o.events.push_back(Ev(2, a, 1 + a));
  game.objects = {o};
  ASSERT_TRUE(LoadGame(game));
  for (int a = 0; a < 4; ++a) Trace(1 + a, "Alarm" + std::to_string(a));
  CInstance *inst = Spawn(0);
  const int start[4] = {-1, 0, 1, 2};
  for (int a = 0; a < 4; ++a) inst->SetAlarm(a, start[a]);
  struct After {
    int alarms[4];
    Lines fired;
  };
  const After steps[] = {
      {{-1, -1, 0, 1}, {"Alarm2:100001"}},
      {{-1, -1, -1, 0}, {"Alarm3:100001"}},
      {{-1, -1, -1, -1}, {}},
  };
  for (size_t s = 0; s < sizeof steps / sizeof steps[0]; ++s) {
    SCOPED_TRACE("step " + std::to_string(s + 1));
    m_trace.clear();
    DoAStep();
    for (int a = 0; a < 4; ++a) EXPECT_EQ(inst->GetAlarm(a), steps[s].alarms[a]) << "alarm " << a;
    EXPECT_EQ(m_trace, steps[s].fired);
  }
}

// An alarm on an instance whose object has no event for it keeps its value.
TEST_F(StepOrderTest, AnAlarmWithoutItsEventKeepsItsValue) {
  qfarchive::Game game;
  qfarchive::Object o;
  o.name = "obj";
  o.events = {Ev(2, 0, 1)};
  game.objects = {o};
  ASSERT_TRUE(LoadGame(game));
  CInstance *inst = Spawn(0);
  inst->SetAlarm(0, 3);
  inst->SetAlarm(1, 3);
  DoAStep();
  EXPECT_EQ(inst->GetAlarm(0), 2);
  EXPECT_EQ(inst->GetAlarm(1), 3);
}

// An event that gives object B (which has no event of the pass) a parent
// with one lengthens the pass's list of objects while the pass runs. The
// step passes took their count at their start: B's instance gets the
// inherited event from the next step on. The other passes read the count
// for every object: B's instance gets it in the same pass.
TEST_F(StepOrderTest, TheStepPassTakesItsListOfObjectsOnceAtItsStart) {
  struct Case {
    const char *pass;
    int type, subtype;
    Lines first, second; // the traces of two steps: the instances of A and B that got the event
  };
  const Case cases[] = {
      {"begin step", 3, 1, {"A"}, {"A", "B"}}, {"step", 3, 0, {"A"}, {"A", "B"}},
      {"end step", 3, 2, {"A"}, {"A", "B"}},   {"key held", 5, 37, {"A", "B"}, {"A", "B"}},
      {"alarm", 2, 0, {"A", "B"}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pass);
    qfarchive::Game game;
    qfarchive::Object a, b;
    a.name = "A";
    a.events = {Ev(c.type, c.subtype, 1)};
    b.name = "B";
    game.objects = {a, b};
    ASSERT_TRUE(LoadGame(game));
    On(1, [this](CInstance *self, CInstance *) {
      m_trace.push_back(self->i_objindex == 0 ? "A" : "B");
      CObject *child = Object_Get(1);
      if (child->GetParent() == nullptr) {
        Object_SetParent(child, 0);
        ObjectLists_Build();
      }
    });
    CInstance *first = Spawn(0);
    CInstance *second = Spawn(1);
    for (CInstance *inst : {first, second}) inst->SetAlarm(0, 1);
    IO_OnKeyDown(0xFF51, 0);
    m_trace.clear();
    DoAStep();
    EXPECT_EQ(m_trace, c.first);
    m_trace.clear();
    DoAStep();
    EXPECT_EQ(m_trace, c.second);
    IO_OnKeyUp(0xFF51, 0);
    IO_StartStep();
    for (CInstance *inst : {first, second}) inst->SetMarked(true);
    Room_Current()->RemoveMarked();
  }
}

} // namespace
