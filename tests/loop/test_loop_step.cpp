// The step: the passes in their order, deferred changes applied between
// passes, the early end at a pending room change, and the game and room
// transitions the end of a frame carries out.
#include "test_loop_fixture.h"

#include "Files/IO/IO_Main.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_EventPasses.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Frame.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_Step.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Sprite/Sprite_Main.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using qfloop::Ev;
using Lines = std::vector<std::string>;

int64_t g_Now = 0;

class StepTest : public qfloop::LoopTest {
protected:
  void SetUp() override {
    LoopTest::SetUp();
    IO_ResetAll();
    IO_StartStep(); // the first latch takes the state as it stands
    g_Now = 0;
    m_clock.Keep(g_FrameClockSource);
    g_FrameClockSource = qfloop::TestClock<&g_Now>();
  }
  void TearDown() override {
    IO_ResetAll();
    m_clock.Restore();
    LoopTest::TearDown();
  }
  // Object 0 with every event of the step, each tracing its name.
  qfarchive::Game TracingGame() {
    qfarchive::Game game;
    qfarchive::Object o;
    o.name = "obj";
    o.events = {Ev(0, 0, 1),  Ev(3, 1, 2),  Ev(2, 0, 3),  Ev(5, 37, 4), Ev(9, 37, 5), Ev(5, 1, 6),
                Ev(9, 1, 7),  Ev(10, 0, 8), Ev(3, 0, 9),  Ev(3, 2, 10), Ev(8, 0, 11), Ev(5, 0, 12),
                Ev(9, 0, 13), Ev(7, 2, 14), Ev(7, 4, 15), Ev(7, 5, 16), Ev(7, 3, 17)};
    qfarchive::Object other;
    other.name = "other";
    other.events = {Ev(3, 0, 20)};
    game.objects = {o, other};
    const char *names[] = {"",        "Create",    "BeginStep",   "Alarm0",    "Key37",   "Press37",
                           "KeyAny",  "PressAny",  "ReleaseNone", "Step",      "EndStep", "Draw",
                           "KeyNone", "PressNone", "GameStart",   "RoomStart", "RoomEnd", "GameEnd"};
    for (int i = 1; i <= 17; ++i) Trace(i, names[i]);
    Trace(20, "OtherStep");
    return game;
  }
  qftest::Kept<FrameClockSource> m_clock;
};

TEST_F(StepTest, PassesRunInTheirOrder) {
  ASSERT_TRUE(LoadGame(TracingGame()));
  UseRooms({{{0}}});
  On(1, [this](CInstance *self, CInstance *) {
    m_trace.push_back("Create:" + std::to_string(self->i_id));
    self->SetAlarm(0, 1);
  });
  StartGame();
  EXPECT_EQ(m_trace, (Lines{"Create:100001", "GameStart:100001", "RoomStart:100001"}));
  m_trace.clear();
  IO_OnKeyDown(0xFF51, 0); // Left: key 37
  DoAStep();
  EXPECT_EQ(m_trace,
            (Lines{"BeginStep:100001", "Alarm0:100001", "Key37:100001", "Press37:100001", "KeyAny:100001",
                   "PressAny:100001", "ReleaseNone:100001", "Step:100001", "EndStep:100001", "Draw:100001"}));
  EXPECT_EQ(Run_StepCounter, 1);
  m_trace.clear();
  IO_OnKeyUp(0xFF51, 0);
  DoAStep();
  EXPECT_EQ(m_trace, (Lines{"BeginStep:100001", "KeyNone:100001", "PressNone:100001", "Step:100001", "EndStep:100001",
                            "Draw:100001"}));
}

TEST_F(StepTest, DeferredChangesApplyBetweenPasses) {
  ASSERT_TRUE(LoadGame(TracingGame()));
  CInstance *changer = Spawn(0);
  CInstance *doomed = Spawn(0);
  CInstance *maker = Spawn(0);
  CInstance *made = nullptr;
  On(2, [&](CInstance *self, CInstance *) {
    if (self == changer) self->ChangeObject(1);
    if (self == doomed) self->SetMarked(true);
  });
  On(9, [&](CInstance *self, CInstance *) {
    m_trace.push_back("Step:" + std::to_string(self->i_id));
    if (self == maker && made == nullptr) made = Spawn(0, 5, 5);
  });
  DoAStep();
  // The change waited for the end of Begin Step; the marked instance was
  // skipped and then removed; the instance made during Step met End Step.
  // The room draws from the back of its depth list: the later of two
  // instances of one depth first.
  EXPECT_EQ(m_trace, (Lines{"KeyNone:100003", "PressNone:100003", "ReleaseNone:100003", "Step:100003",
                            "OtherStep:100001", "EndStep:100003", "EndStep:100004", "Draw:100004", "Draw:100003"}));
  EXPECT_EQ(m_room->GetInstanceCount(), 3);
  EXPECT_EQ(InstanceDeferredLists.objectChange.GetCount(), 0);
}

// The Step pass walks each listed object's own instances: an instance gets
// its object's own event, an inherited one (run as its holder's), or, with
// its object change still pending, its new object's; once a room change is
// pending the rest are held back.
TEST_F(StepTest, StepPassRunsOwnInheritedAndChangedObjectsEvents) {
  qfarchive::Game game;
  qfarchive::Object a, b, c;
  a.name = "A";
  a.events = {Ev(3, 0, 1)};
  b.name = "B";
  b.parent = 0;
  c.name = "C";
  c.events = {Ev(3, 0, 2)};
  game.objects = {a, b, c};
  ASSERT_TRUE(LoadGame(game));
  auto note = [this](const char *code) {
    return [this, code](CInstance *self, CInstance *) {
      m_trace.push_back(std::string(code) + ":" + std::to_string(self->i_id) + ":" +
                        std::to_string(CurrentEvent.objectIndex));
    };
  };
  On(1, note("A"));
  On(2, note("C"));
  CInstance *a1 = Spawn(0);
  CInstance *a2 = Spawn(0);
  Spawn(1);
  Spawn(2);
  a2->i_objindex = 2; // changed into C, not yet applied
  CurrentEvent = {9, 8, 7, 0};
  HandleStep(0);
  EXPECT_EQ(m_trace, (Lines{"A:100001:0", "C:100002:2", "A:100003:0", "C:100004:2"}));
  EXPECT_EQ(CurrentEvent.objectIndex, 7);
  a2->i_objindex = 0;

  m_trace.clear();
  On(1, [&](CInstance *self, CInstance *) {
    m_trace.push_back("A:" + std::to_string(self->i_id));
    if (self == a1) RoomChangeCode = 3;
  });
  HandleStep(0);
  EXPECT_EQ(m_trace, (Lines{"A:100001"}));
  RoomChangeCode = ROOM_CHANGE_NONE;
}

// Each object's instances in the order they joined it, objects in index
// order, in a room of thousands: marked instances and those that left their
// object are passed over, one of a child object gets its parent's event, and
// one made during the pass waits for the next pass.
TEST_F(StepTest, StepPassOfThousandsKeepsEachObjectsJoiningOrder) {
  qfarchive::Game game;
  qfarchive::Object a, b, c;
  a.name = "A";
  a.events = {Ev(3, 0, 1)};
  b.name = "B";
  b.events = {Ev(3, 0, 2)};
  c.name = "C";
  c.parent = 0;
  game.objects = {a, b, c};
  ASSERT_TRUE(LoadGame(game));
  std::vector<CInstance *> made;
  for (int k = 0; k < 3000; ++k) made.push_back(Spawn((k * 7) % 3));
  std::vector<CInstance *> expected[3];
  for (size_t k = 0; k < made.size(); ++k) {
    CInstance *inst = made[k];
    if (k % 7 == 3) {
      inst->SetMarked(true);
    } else if (k % 11 == 5) {
      Object_Get(inst->i_objindex)->RemoveInstance(inst);
    } else {
      expected[inst->i_objindex].push_back(inst);
    }
  }
  Lines want;
  for (int o = 0; o < 3; ++o)
    for (CInstance *inst : expected[o]) want.push_back((o == 1 ? "B:" : "A:") + std::to_string(inst->i_id));
  CInstance *spawner = expected[0][expected[0].size() / 2];
  CInstance *born = nullptr;
  auto note = [&](const char *name) {
    return [&, name](CInstance *self, CInstance *) {
      m_trace.push_back(name + std::to_string(self->i_id));
      if (self == spawner && born == nullptr) born = Spawn(0);
    };
  };
  On(1, note("A:"));
  On(2, note("B:"));
  HandleStep(0);
  EXPECT_EQ(m_trace.size(), want.size());
  EXPECT_TRUE(m_trace == want);
  ASSERT_NE(born, nullptr);
  m_trace.clear();
  HandleStep(0);
  want.insert(want.begin() + static_cast<long>(expected[0].size()), "A:" + std::to_string(born->i_id));
  EXPECT_TRUE(m_trace == want);
  for (size_t k = 0; k < made.size(); ++k)
    if (k % 7 == 3) made[k]->SetMarked(false);
}

TEST_F(StepTest, PendingRoomChangeEndsTheStep) {
  ASSERT_TRUE(LoadGame(TracingGame()));
  Spawn(0);
  On(2, [this](CInstance *, CInstance *) {
    m_trace.push_back("BeginStep");
    RoomChangeCode = 1;
  });
  const auto steps = Run_StepCounter;
  DoAStep();
  EXPECT_EQ(m_trace, (Lines{"BeginStep"}));
  EXPECT_EQ(Run_StepCounter, steps);
  RoomChangeCode = ROOM_CHANGE_NONE;
}

// The step's timing markers, between the passes they bracket.
Lines *g_Markers = nullptr;
void PushMarker(uint32_t colour, const char *name) {
  char text[64];
  std::snprintf(text, sizeof text, "open %s %08X", name, colour);
  g_Markers->push_back(text);
}
void PopMarker() { g_Markers->push_back("close"); }
void NotePass(const char *pass) { g_Markers->push_back(pass); }

TEST_F(StepTest, TimingMarkersBracketThePartsOfTheStep) {
  ASSERT_TRUE(LoadGame(TracingGame()));
  Spawn(0);
  FrameStageHooks saved = g_FrameStageHooks;
  Lines seen;
  g_Markers = &seen;
  g_FrameStageHooks.debugTimingPush = PushMarker;
  g_FrameStageHooks.debugTimingPop = PopMarker;
  g_FrameStageHooks.zunoTick = [] { g_Markers->push_back("zuno"); };
  g_StepPassObserver = NotePass;
  DoAStep();
  EXPECT_EQ(seen, (Lines{"open IO&Zuno FF00FF00",
                         "zuno",
                         "close",
                         "open Update FF0000FF",
                         "BeginStep",
                         "Network",
                         "Alarm",
                         "Keyboard",
                         "Mouse",
                         "Step",
                         "Movement",
                         "Other",
                         "Async",
                         "Collision",
                         "EndStep",
                         "close",
                         "Draw",
                         "open Draw FF00FFFF",
                         "close",
                         "Scroll",
                         "open Scroll FF008080",
                         "close"}));
  // A step that ends early leaves the "Update" marker open.
  seen.clear();
  On(2, [](CInstance *, CInstance *) { RoomChangeCode = 1; });
  DoAStep();
  EXPECT_EQ(seen, (Lines{"open IO&Zuno FF00FF00", "zuno", "close", "open Update FF0000FF", "BeginStep"}));
  RoomChangeCode = ROOM_CHANGE_NONE;
  g_StepPassObserver = nullptr;
  g_Markers = nullptr;
  g_FrameStageHooks = saved;
}

struct CodeCase {
  int code;
  bool running;
  Lines trace;
  int after;
};

TEST_F(StepTest, RoomChangeCodesAtTheEndOfTheFrame) {
  const CodeCase cases[] = {
      {ROOM_CHANGE_END, false, {"RoomEnd", "GameEnd"}, ROOM_CHANGE_END},
      {ROOM_CHANGE_QUIT, false, {"RoomEnd", "GameEnd"}, ROOM_CHANGE_QUIT},
      {ROOM_CHANGE_RESTART, true, {"RoomEnd", "GameEnd", "Create", "GameStart", "RoomStart"}, ROOM_CHANGE_NONE},
      {1, true, {"RoomEnd", "Create", "RoomStart"}, ROOM_CHANGE_NONE},
  };
  ASSERT_TRUE(LoadGame(TracingGame()));
  for (const CodeCase &c : cases) {
    SCOPED_TRACE(c.code);
    UseRooms({{{0}}, {{0}}});
    StartGame();
    m_trace.clear();
    Run_Running = true;
    // End Step asks for the change; only what follows it is kept.
    On(10, [this, code = c.code](CInstance *, CInstance *) {
      m_trace.clear();
      if (RoomChangeCode == ROOM_CHANGE_NONE) RoomChangeCode = code;
    });
    Mainloop_Frame();
    // -100 and -400 end the main loop: the game is ended after it.
    if (!Run_Running) EndGame();
    EXPECT_EQ(Run_Running, c.running);
    Lines names;
    for (const std::string &line : m_trace) names.push_back(line.substr(0, line.find(':')));
    EXPECT_EQ(names, c.trace);
    EXPECT_EQ(RoomChangeCode, c.after);
    On(10, nullptr);
    RoomChangeCode = ROOM_CHANGE_NONE;
    EndGame();
    m_trace.clear();
  }
  Run_Running = false;
}

TEST_F(StepTest, FramesArePacedToTheRoomSpeed) {
  ASSERT_TRUE(LoadGame(TracingGame()));
  // Every step takes 10 ms of the clock.
  On(9, [](CInstance *, CInstance *) { g_Now += 10000; });
  Spawn(0);
  m_room->SetSpeed(30);
  Run_SpeedSync = true;
  Run_EnterMainLoop();
  std::vector<int64_t> waits, starts;
  for (int i = 0; i < 65; ++i) {
    Mainloop_Frame();
    waits.push_back(FrameClock.wait);
    starts.push_back(FrameClock.stepTime);
  }
  for (size_t i = 2; i < waits.size(); ++i) {
    EXPECT_NEAR(waits[i], 23333, 1);
    EXPECT_NEAR(starts[i] - starts[i - 1], 33333, 1);
  }
  EXPECT_EQ(FrameClock.fps, 30);
  // A frame after a slow step does not wait; the time is not made up later.
  On(9, [](CInstance *, CInstance *) { g_Now += 50000; });
  Mainloop_Frame();
  On(9, nullptr);
  Mainloop_Frame();
  EXPECT_EQ(FrameClock.wait, 0);
  Mainloop_Frame();
  EXPECT_NEAR(FrameClock.wait, 33333, 1);
  // Speed 0 runs at 1 frame per second and reads back 1; no room paces to 60.
  m_room->SetSpeed(0);
  Mainloop_Frame();
  EXPECT_EQ(m_room->GetSpeed(), 1);
  EXPECT_EQ(FrameClock.wait, 1000000);
  CRoom *room = Room_Current();
  Room_SetCurrent(nullptr);
  EXPECT_EQ(Mainloop_Frame(), 60);
  EXPECT_NEAR(FrameClock.wait, 16666, 1);
  Room_SetCurrent(room);
}

TEST_F(StepTest, PausedFramesTickButDoNotStep) {
  ASSERT_TRUE(LoadGame(TracingGame()));
  Spawn(0);
  int ticks = 0;
  static int *s_ticks = nullptr;
  s_ticks = &ticks;
  g_FrameStageHooks.soundTick = [] { ++*s_ticks; };
  Run_Paused = true;
  RoomChangeCode = 3;
  Mainloop_Frame();
  Run_Paused = false;
  g_FrameStageHooks.soundTick = nullptr;
  EXPECT_EQ(ticks, 1);
  EXPECT_TRUE(m_trace.empty());
  EXPECT_EQ(RoomChangeCode, 3);
  RoomChangeCode = ROOM_CHANGE_NONE;
}

struct AnimateCase {
  int frames;
  float index, speed, after;
  int ends;
};

TEST_F(StepTest, AnimationWrapsOncePerStep) {
  qfarchive::Game game;
  qfarchive::Object o;
  o.name = "anim";
  o.events = {Ev(7, 7, 1)};
  game.objects = {o};
  ASSERT_TRUE(LoadGame(game));
  int ends = 0;
  On(1, [&](CInstance *, CInstance *) { ++ends; });
  // A sprite of four frames, and none (no frames).
  const int four = Sprite_New();
  Sprite_Data(four)->SetFrames(4, 8, 8);
  const AnimateCase cases[] = {
      {4, 3.5f, 1.0f, 0.5f, 1}, {4, 0.5f, -1.0f, 3.5f, 1}, {4, 1.0f, 1.0f, 2.0f, 0},
      {0, 0.0f, 0.0f, 0.0f, 1}, {4, 0.0f, 9.0f, 5.0f, 1},
  };
  CInstance *inst = Spawn(0);
  for (const AnimateCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + " " + std::to_string(c.index) + " " + std::to_string(c.speed));
    inst->SetSpriteIndex(c.frames == 4 ? four : -1);
    ends = 0;
    inst->i_imageindex = c.index;
    inst->i_imagespeed = c.speed;
    Run_AnimateInstance(inst);
    EXPECT_FLOAT_EQ(inst->i_imageindex, c.after);
    EXPECT_EQ(ends, c.ends);
  }
  Sprite_FreeAll();
}

TEST_F(StepTest, OutsideRoomFiresOnLeavingAndBoundaryWhileBeyond) {
  qfarchive::Game game;
  qfarchive::Object o;
  o.name = "walker";
  o.events = {Ev(7, 0, 1), Ev(7, 1, 2)};
  game.objects = {o};
  ASSERT_TRUE(LoadGame(game));
  int outside = 0, boundary = 0;
  On(1, [&](CInstance *, CInstance *) { ++outside; });
  On(2, [&](CInstance *, CInstance *) { ++boundary; });
  CInstance *w = Spawn(0, 640, 10); // on the right edge: inside
  const OtherPassArea area = {m_room->GetWidth(), m_room->GetHeight(), {}};
  const float xs[] = {640.0f, 640.5f, 700.0f, 100.0f, 641.0f};
  const int outsideAfter[] = {0, 1, 1, 1, 2};
  const int boundaryAfter[] = {0, 1, 2, 2, 3};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(xs[i]);
    w->i_x = xs[i];
    HandleOther(&area);
    EXPECT_EQ(outside, outsideAfter[i]);
    EXPECT_EQ(boundary, boundaryAfter[i]);
  }
}

} // namespace

namespace {

std::vector<int> g_ExitCodes;
size_t g_TraceAtExit = 0;

TEST_F(StepTest, HeadlessRunEndsAfterTheFirstRoomCreationCode) {
  ASSERT_TRUE(LoadGame(TracingGame()));
  Trace(18, "RoomCode");
  // The first room has no creation code, the second has.
  UseRooms({{{0}}, {{0}, 30, false, 18}});
  g_ExitCodes.clear();
  static std::vector<std::string> *s_trace = nullptr;
  s_trace = &m_trace;
  g_RunnerHooks.exitProcess = [](int code) {
    g_ExitCodes.push_back(code);
    g_TraceAtExit = s_trace->size();
  };
  g_CommandLine.headlessExit = true;
  StartGame();
  EXPECT_TRUE(g_ExitCodes.empty()) << "a room without creation code does not end the run";
  m_trace.clear();
  SwitchRoom(1);
  g_CommandLine.headlessExit = false;
  ASSERT_EQ(g_ExitCodes, (std::vector<int>{0}));
  // The exit came right after the creation code, before Room Start.
  ASSERT_EQ(g_TraceAtExit, 3u);
  EXPECT_EQ(m_trace[0].substr(0, 7), "RoomEnd");
  EXPECT_EQ(m_trace[1].substr(0, 6), "Create");
  EXPECT_EQ(m_trace[2].substr(0, 8), "RoomCode");
}

} // namespace

namespace {

TEST_F(StepTest, FrameWithARoomIndexPendingIsNotPresented) {
  ASSERT_TRUE(LoadGame(TracingGame()));
  UseRooms({{{0}}, {{0}}});
  StartGame();
  Run_Running = true;
  static bool s_endFramePresent = true;
  g_FrameStageHooks.endFrame = [](bool present) { s_endFramePresent = present; };
  Mainloop_Frame();
  EXPECT_TRUE(Run_FramePresentable);
  EXPECT_TRUE(s_endFramePresent);
  On(9, [](CInstance *, CInstance *) {
    if (RoomChangeCode == ROOM_CHANGE_NONE && Run_CurrentRoomIndex() == 0) RoomChangeCode = 1;
  });
  Mainloop_Frame();
  // The switch happened at the end of the frame, which is not presented.
  EXPECT_EQ(Run_CurrentRoomIndex(), 1);
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE);
  EXPECT_FALSE(Run_FramePresentable);
  EXPECT_FALSE(s_endFramePresent);
  Mainloop_Frame();
  EXPECT_TRUE(Run_FramePresentable);
  g_FrameStageHooks.endFrame = nullptr;
  On(9, nullptr);
  Run_Running = false;
}

} // namespace
