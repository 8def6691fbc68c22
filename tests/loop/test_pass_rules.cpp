// The rules of the step's event passes one at a time: which mouse events a
// button state gives, mouse enter and leave, the other instance and the
// put-back of a solid collision, the boundary at the room's edge, every
// alarm, and the moments a running time line reaches.
#include "test_loop_fixture.h"

#include "Files/IO/IO_Main.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_EventPasses.h"
#include "Files/Room/Room_Class.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using qfloop::Ev;
using Lines = std::vector<std::string>;

qfarchive::Sprite PassSquare() {
  qfarchive::Sprite s;
  s.name = "spr_pass_square";
  s.width = s.height = 16;
  s.bboxRight = s.bboxBottom = 15;
  s.frames = {0};
  s.masks = {std::vector<uint8_t>(16 * 16, 1)};
  return s;
}

class PassRules : public qfloop::LoopTest {
protected:
  void SetUp() override {
    LoopTest::SetUp();
    IO_ResetAll();
    IO_StartStep();
    m_roomRunning = Window_Context.roomRunning;
    Window_Context.roomRunning = false; // the mouse in window pixels is the mouse in the room
  }
  void TearDown() override {
    Window_Context.roomRunning = m_roomRunning;
    IO_ResetAll();
    LoopTest::TearDown();
  }
  // A game of objects with the square sprite and the given events.
  qfarchive::Game Squares(std::vector<std::vector<qfarchive::Event>> events) {
    qfarchive::Game game;
    game.pageEntries.resize(1);
    game.sprites = {PassSquare()};
    for (size_t i = 0; i < events.size(); ++i) {
      qfarchive::Object o;
      o.name = "obj_pass_" + std::to_string(i);
      o.sprite = 0;
      o.events = std::move(events[i]);
      game.objects.push_back(o);
    }
    return game;
  }
  // An instance of the object with the square sprite.
  CInstance *Square(int object, float x, float y) {
    CInstance *i = Spawn(object, x, y);
    i->SetSpriteIndex(0);
    return i;
  }
  // One mouse pass with the mouse at (x, y).
  void MousePass(int x, int y) {
    IO_SetEventMousePosition(x, y);
    IO_StartStep();
    HandleMouse();
  }
  bool m_roomRunning = false;
};

// Local mouse events of the left button: 0 held, 3 no button, 4 pressed,
// 7 released; each traced with its subtype.
TEST_F(PassRules, MouseButtonStatesGiveTheirOwnEvents) {
  ASSERT_TRUE(LoadGame(Squares({{Ev(6, 0, 1), Ev(6, 3, 2), Ev(6, 4, 3), Ev(6, 7, 4)}})));
  Trace(1, "Held");
  Trace(2, "NoButton");
  Trace(3, "Pressed");
  Trace(4, "Released");
  Square(0, 0, 0);
  MousePass(5, 5);
  EXPECT_EQ(m_trace, (Lines{"NoButton:100001"}));
  m_trace.clear();
  IO_OnMouseDown(1);
  MousePass(5, 5);
  EXPECT_EQ(m_trace, (Lines{"Held:100001", "Pressed:100001"}));
  m_trace.clear();
  MousePass(5, 5);
  EXPECT_EQ(m_trace, (Lines{"Held:100001"}));
  m_trace.clear();
  IO_OnMouseUp(1);
  MousePass(5, 5);
  EXPECT_EQ(m_trace, (Lines{"NoButton:100001", "Released:100001"}));
  m_trace.clear();
  // Away from the instance no local event runs.
  MousePass(100, 100);
  EXPECT_EQ(m_trace, (Lines{}));
}

TEST_F(PassRules, MouseEnterOnComingOverAndLeaveOnGoingOff) {
  ASSERT_TRUE(LoadGame(Squares({{Ev(6, 10, 1), Ev(6, 11, 2)}})));
  Trace(1, "Enter");
  Trace(2, "Leave");
  Square(0, 0, 0);
  const struct {
    int x, y;
    Lines expected;
  } steps[] = {
      {100, 100, {}}, {5, 5, {"Enter:100001"}},   {6, 6, {}}, {100, 100, {"Leave:100001"}},
      {200, 200, {}}, {15, 15, {"Enter:100001"}},
  };
  for (const auto &s : steps) {
    SCOPED_TRACE("mouse at " + std::to_string(s.x) + ", " + std::to_string(s.y));
    m_trace.clear();
    MousePass(s.x, s.y);
    EXPECT_EQ(m_trace, s.expected);
  }
}

// Each of two colliding instances gets its collision event with the other
// as other.
TEST_F(PassRules, CollisionEventsSeeTheOtherInstance) {
  ASSERT_TRUE(LoadGame(Squares({{Ev(4, 1, 1)}, {Ev(4, 0, 2)}})));
  std::vector<std::pair<int, int>> seen;
  auto note = [&](CInstance *self, CInstance *other) {
    seen.push_back({self->i_id, other != nullptr ? other->i_id : -1});
  };
  On(1, note);
  On(2, note);
  Square(0, 0, 0);
  Square(1, 8, 8);
  HandleCollision();
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{100001, 100002}, {100002, 100001}}));
}

// A solid collision puts both back where they stood before moving, then
// moves them by their speeds as the events left them: an instance that
// bounced in its event leaves from where it stood.
TEST_F(PassRules, SolidCollisionMovesOnFromThePreviousPlace) {
  qfarchive::Game game = Squares({{Ev(4, 1, 1)}, {}});
  game.objects[1].solid = true;
  ASSERT_TRUE(LoadGame(game));
  On(1, [](CInstance *self, CInstance *) { self->SetHSpeed(-self->i_hspeed); });
  CInstance *mover = Square(0, 10, 0);
  CInstance *wall = Square(1, 20, 0);
  mover->i_xprevious = 0;
  mover->i_yprevious = 0;
  mover->SetHSpeed(10);
  wall->i_xprevious = 20;
  wall->i_yprevious = 0;
  HandleCollision();
  EXPECT_EQ(mover->i_x, -10.0f);
  EXPECT_EQ(wall->i_x, 20.0f);
}

// Intersect boundary: a box that reaches the room's first column or row
// stays inside; one pixel past it is outside.
TEST_F(PassRules, BoundaryAtTheRoomsFirstColumnAndRow) {
  ASSERT_TRUE(LoadGame(Squares({{Ev(7, 1, 1)}})));
  int fired = 0;
  On(1, [&](CInstance *, CInstance *) { ++fired; });
  CInstance *w = Square(0, 100, 100);
  const OtherPassArea area = {m_room->GetWidth(), m_room->GetHeight(), {}};
  const struct {
    float x, y;
    int fires;
  } cases[] = {{0, 100, 0}, {-1, 100, 1}, {100, 0, 0}, {100, -1, 1}, {0, 0, 0}, {-0.4f, 100, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE("at " + std::to_string(c.x) + ", " + std::to_string(c.y));
    fired = 0;
    w->SetPosition(c.x, c.y);
    HandleOther(&area);
    EXPECT_EQ(fired, c.fires);
  }
}

TEST_F(PassRules, EveryAlarmCountsDownAndFires) {
  std::vector<qfarchive::Event> events;
  for (int a = 0; a < 12; ++a) events.push_back(Ev(2, a, 1 + a));
  ASSERT_TRUE(LoadGame(Squares({events})));
  for (int a = 0; a < 12; ++a) Trace(1 + a, "Alarm" + std::to_string(a));
  CInstance *i = Square(0, 0, 0);
  for (int a = 0; a < 12; ++a) i->SetAlarm(a, 1 + a % 2);
  HandleAlarm();
  EXPECT_EQ(m_trace, (Lines{"Alarm0:100001", "Alarm2:100001", "Alarm4:100001", "Alarm6:100001", "Alarm8:100001",
                            "Alarm10:100001"}));
  m_trace.clear();
  HandleAlarm();
  EXPECT_EQ(m_trace, (Lines{"Alarm1:100001", "Alarm3:100001", "Alarm5:100001", "Alarm7:100001", "Alarm9:100001",
                            "Alarm11:100001"}));
}

class TimeLinePass : public PassRules {
protected:
  // A time line of moments at 0, 2 and 4 tracing "M<time>", and an instance
  // running it from position 0 at the speed given.
  CInstance *Running(float speed, bool loop) {
    qfarchive::Game game = Squares({{}});
    qfarchive::Timeline t;
    t.name = "tl_pass";
    for (int m = 0; m < 3; ++m) {
      qfarchive::Moment moment;
      moment.time = 2 * m;
      moment.action.codeIndex = 1 + m;
      t.moments.push_back(moment);
    }
    game.timelines = {t};
    EXPECT_TRUE(LoadGame(game));
    for (int m = 0; m < 3; ++m) Trace(1 + m, "M" + std::to_string(2 * m));
    CInstance *i = Square(0, 0, 0);
    i->i_timelineindex = 0;
    i->i_timelineposition = 0;
    i->i_timelinepositionprevious = 0;
    i->i_timelinespeed = speed;
    i->i_timelinerunning = true;
    i->i_timelineloop = loop;
    return i;
  }
  // The moments each of `steps` passes ran, one string a step.
  std::vector<std::string> Steps(int steps) {
    std::vector<std::string> out;
    for (int s = 0; s < steps; ++s) {
      m_trace.clear();
      HandleTimeLine();
      std::string line;
      for (const std::string &t : m_trace) line += t.substr(0, t.find(':')) + " ";
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(TimeLinePass, EachMomentRunsOnceAtTheStepThatReachesIt) {
  Running(1, false);
  EXPECT_EQ(Steps(7), (std::vector<std::string>{"M0 ", "", "M2 ", "", "M4 ", "", ""}));
}

TEST_F(TimeLinePass, FasterLineRunsTheMomentsItPassesInOrder) {
  Running(3, false);
  EXPECT_EQ(Steps(3), (std::vector<std::string>{"M0 M2 ", "M4 ", ""}));
}

TEST_F(TimeLinePass, LoopingLineRunsItsLastMomentBeforeGoingBack) {
  CInstance *i = Running(1, true);
  EXPECT_EQ(Steps(6), (std::vector<std::string>{"M0 ", "", "M2 ", "", "M4 ", "M0 "}));
  EXPECT_EQ(i->i_timelineposition, 1.0f);
}

} // namespace
