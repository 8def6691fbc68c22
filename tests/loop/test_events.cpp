// Events: names, the search through parents, dispatch with the current event
// and the nesting cap, the room-change rule, and the per-event lists.
#include "test_loop_fixture.h"

#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Action.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Code/Code_EventNames.h"
#include "Files/Object/Object_EventPasses.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"

#include <string>
#include <vector>

namespace {

using qfloop::Ev;

struct NameCase {
  int type, subtype;
  const char *description, *shortName;
};

class EventTest : public qfloop::LoopTest {
protected:
  void SetUp() override {
    LoopTest::SetUp();
    g_ErrorDialogsEnabled = false;
  }
  void TearDown() override {
    g_ErrorDialogsEnabled = true;
    LoopTest::TearDown();
  }
  static qfarchive::Object Obj(const std::string &name, int parent, std::vector<qfarchive::Event> events) {
    qfarchive::Object o;
    o.name = name;
    o.parent = parent;
    o.events = std::move(events);
    return o;
  }
  static std::vector<int> List(int type, int subtype) {
    const EventObjectList &l = EventListTable[type][subtype];
    return std::vector<int>(l.objects, l.objects + l.count);
  }
};

TEST_F(EventTest, NamesTable) {
  qfarchive::Game game;
  game.objects = {Obj("objTablero", -1, {})};
  ASSERT_TRUE(LoadGame(game));
  const NameCase cases[] = {
      {0, 0, "Create Event", "Create"},
      {1, 0, "Destroy Event", "Destroy"},
      {2, 3, "Alarm Event for alarm 3", "Alarm 3"},
      {3, 1, " Step Event1", "BeginStep"},
      {3, 0, " Step Event0", "Step"},
      {4, 0, " Step EventobjTablero", "objTablero"},
      {4, 7, " Step Event<undefined>", "<undefined>"},
      {5, 37, "Keyboard Event for <Left> Key", "<Left>"},
      {5, 53, "Keyboard Event for 5-key Key", "5-key"},
      {5, 65, "Keyboard Event for A-key Key", "A-key"},
      {5, 100, "Keyboard Event for Keypad-4 Key", "Keypad-4"},
      {5, 123, "Keyboard Event for F12 Key", "F12"},
      {5, 108, "Keyboard Event for <unknown> Key", "<unknown>"},
      {5, 129, "Keyboard Event for <unknown> Key", "<unknown>"},
      {6, 12, "Mouse Event for <unknown>", "<unknown>"},
      {6, 23, "Mouse Event for Joystick 1 Button 3", "Joystick 1 Button 3"},
      {7, 12, "Other Event: User Defined 2", "User Defined 2"},
      {7, 62, "Async Event: HTTP", "HTTP"},
      {7, 64, "Async Event: <unknown>", "<unknown>"},
      {8, 64, "Draw Event", "Draw"},
      {9, 32, "Key Press Event for <Space> Key", "press <Space>"},
      {10, 13, "Key Release Event for <Enter> Key", "release <Enter>"},
      {11, 0, "<Unknown Event>", "<Unknown Event>"},
      {100000, 5, "<Unknown Event>", "<Unknown Event>"},
  };
  for (const NameCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "," + std::to_string(c.subtype));
    EXPECT_STREQ(EventDescription(c.type, c.subtype), c.description);
    EXPECT_STREQ(EventShortName(c.type, c.subtype), c.shortName);
  }
}

TEST_F(EventTest, InheritedEventRunsWithTheHoldersIndex) {
  // A(0) <- B(1) <- C(2); only A has a Step event.
  qfarchive::Game game;
  game.objects = {Obj("A", -1, {Ev(3, 0, 1)}), Obj("B", 0, {}), Obj("C", 1, {})};
  ASSERT_TRUE(LoadGame(game));
  std::vector<int> seen;
  On(1, [&](CInstance *, CInstance *) {
    seen = {CurrentEvent.objectIndex, CurrentEvent.type, CurrentEvent.subtype, EventNestingDepth};
  });
  CInstance *c = Spawn(2);
  CurrentEvent = {9, 8, 7, -1};
  PerformInstanceEvent(c, c, 3, 0);
  EXPECT_EQ(seen, (std::vector<int>{0, 3, 0, 1}));
  EXPECT_EQ(CurrentEvent.type, 9);
  EXPECT_EQ(CurrentEvent.subtype, 8);
  EXPECT_EQ(CurrentEvent.objectIndex, 7);
  EXPECT_EQ(EventNestingDepth, 0);
  // An event nobody has leaves everything untouched.
  PerformInstanceEvent(c, c, 3, 2);
  EXPECT_EQ(CurrentEvent.objectIndex, 7);
  // C is on the step list with its ancestors, in index order.
  EXPECT_EQ(List(3, 0), (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(Object_Get(2)->HasEvent(3, 0));
  EXPECT_TRUE(Object_Get(2)->IsDescendantOf(0));
  EXPECT_FALSE(Object_Get(0)->IsDescendantOf(2));
}

// A compiled game's event runs as the general code entry runs it: the
// relative flag clear inside and put back after, a pending compile error
// cleared, and both again for an event performed from inside it.
TEST_F(EventTest, NativeEventSeesTheStateOfTheGeneralEntry) {
  qfarchive::Game game;
  game.objects = {Obj("A", -1, {Ev(3, 0, 1), Ev(7, 10, 2)})};
  ASSERT_TRUE(LoadGame(game));
  std::vector<int> seen;
  On(2, [&](CInstance *, CInstance *) { seen.push_back(ActionRelative ? 1 : 0); });
  On(1, [&](CInstance *self, CInstance *) {
    seen.push_back(ActionRelative ? 1 : 0);
    seen.push_back(CompileErrorPending ? 1 : 0);
    ActionRelative = true;
    CompileErrorPending = true;
    PerformInstanceEvent(self, self, 7, 10);
    seen.push_back(ActionRelative ? 1 : 0);
    seen.push_back(CompileErrorPending ? 1 : 0);
  });
  CInstance *a = Spawn(0);
  ActionRelative = true;
  CompileErrorPending = true;
  PerformInstanceEvent(a, a, 3, 0);
  EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 1, 0}));
  EXPECT_TRUE(ActionRelative);
  EXPECT_FALSE(CompileErrorPending);
  ActionRelative = false;
}

TEST_F(EventTest, CollisionEventsFollowBothParentChains) {
  // P(0) collides with Q(1); R(2) is P's child, S(3) Q's.
  qfarchive::Game game;
  game.objects = {Obj("P", -1, {Ev(4, 1, 1)}), Obj("Q", -1, {}), Obj("R", 0, {}), Obj("S", 1, {})};
  ASSERT_TRUE(LoadGame(game));
  int found = -1;
  EXPECT_NE(Event_Lookup(2, 4, 3, &found), nullptr);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(Event_Lookup(3, 4, 2, &found), nullptr);
  EXPECT_EQ(found, 3);
  EXPECT_EQ(Event_Lookup(42, 4, 2, &found), nullptr);
  // One pair per unordered pair of objects with an event in some direction.
  ASSERT_EQ(CollisionPairList.count, 4);
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < CollisionPairList.count; ++i)
    pairs.push_back({CollisionPairList.pairs[i].objectA, CollisionPairList.pairs[i].objectB});
  EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{0, 1}, {0, 3}, {2, 1}, {2, 3}}));
}

TEST_F(EventTest, PairStoredFromTheSideThatHasTheEvent) {
  qfarchive::Game game;
  game.objects = {Obj("o0", -1, {}),
                  Obj("o1", -1, {}),
                  Obj("o2", -1, {}),
                  Obj("o3", -1, {Ev(4, 5, 1)}),
                  Obj("o4", -1, {}),
                  Obj("o5", -1, {Ev(4, 3, 1)}),
                  Obj("o6", -1, {Ev(4, 3, 1), Ev(5, 200, 1)})};
  ASSERT_TRUE(LoadGame(game));
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < CollisionPairList.count; ++i)
    pairs.push_back({CollisionPairList.pairs[i].objectA, CollisionPairList.pairs[i].objectB});
  EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{3, 5}, {6, 3}}));
  // Key codes above 128 are never listed; objects without events are on no list.
  EXPECT_TRUE(List(5, 200).empty());
  EXPECT_TRUE(List(3, 0).empty());
}

TEST_F(EventTest, NestingIsCappedAt32) {
  qfarchive::Game game;
  game.objects = {Obj("R", -1, {Ev(7, 10, 1)})};
  ASSERT_TRUE(LoadGame(game));
  int runs = 0, deepest = 0;
  On(1, [&](CInstance *self, CInstance *) {
    ++runs;
    if (EventNestingDepth > deepest) deepest = EventNestingDepth;
    if (runs < 100) PerformEvent(self, self, 0, 7, 10); // performs itself, past any room change
  });
  CInstance *r = Spawn(0);
  testing::internal::CaptureStdout();
  PerformInstanceEvent(r, r, 7, 10);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(runs, 32);
  EXPECT_EQ(deepest, 32);
  EXPECT_EQ(EventNestingDepth, 0);
  EXPECT_NE(out.find("PerformEvent recursion depth failure"), std::string::npos);
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_QUIT);
}

struct PendingCase {
  int type;
  bool instancePersistent, roomPersistent, runs;
};

TEST_F(EventTest, PendingRoomChangeHoldsEventsBack) {
  qfarchive::Game game;
  game.objects = {Obj("O", -1, {Ev(0, 0, 1), Ev(1, 0, 1), Ev(3, 0, 1)})};
  ASSERT_TRUE(LoadGame(game));
  int runs = 0;
  On(1, [&](CInstance *, CInstance *) { ++runs; });
  CInstance *o = Spawn(0);
  const PendingCase cases[] = {
      {3, false, false, false}, {3, true, true, false}, {0, false, false, false},
      {0, true, false, true},   {1, false, true, true}, {1, false, false, false},
  };
  for (const PendingCase &c : cases) {
    SCOPED_TRACE(c.type);
    runs = 0;
    RoomChangeCode = 2;
    o->i_persistent = c.instancePersistent;
    m_room->SetPersistent(c.roomPersistent);
    PerformInstanceEvent(o, o, c.type, 0);
    EXPECT_EQ(runs, c.runs ? 1 : 0);
    PerformEventAll(c.type, 0);
    EXPECT_EQ(runs, c.runs ? 1 : 0);
  }
  RoomChangeCode = ROOM_CHANGE_NONE;
  PerformEventAll(3, 0);
  EXPECT_EQ(runs, 1);
  PerformInstanceEvent(nullptr, nullptr, 3, 0);
  EXPECT_EQ(runs, 1);
}

TEST_F(EventTest, InvalidEventArgumentIsFatal) {
  qfarchive::Game game;
  game.objects = {Obj("O", -1, {})};
  ASSERT_TRUE(LoadGame(game));
  testing::internal::CaptureStdout();
  EXPECT_EQ(Object_Get(0)->GetEvent(12, 0), nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Invalid event argument"), std::string::npos);
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_QUIT);
}

TEST_F(EventTest, InstanceListsFollowTheParentChain) {
  qfarchive::Game game;
  game.objects = {Obj("A", -1, {}), Obj("B", 0, {}), Obj("C", 1, {})};
  ASSERT_TRUE(LoadGame(game));
  CInstance *c = Spawn(2);
  EXPECT_EQ(Object_Get(2)->Instances().m_Count, 1);
  for (int o = 0; o < 3; ++o) EXPECT_EQ(Object_Get(o)->InstancesWithChildren().m_Count, 1);
  EXPECT_EQ(Object_Get(0)->Instances().m_Count, 0);
  Object_Get(2)->RemoveInstance(c);
  for (int o = 0; o < 3; ++o) EXPECT_EQ(Object_Get(o)->InstancesWithChildren().m_Count, 0);
  Object_Get(2)->AddInstance(c);
  // Clearing the object leaves its instances alive.
  Object_Get(2)->Clear();
  EXPECT_EQ(c->i_objindex, 2);
}

// A 16-pixel square sprite with a full mask, for real collisions.
qfarchive::Sprite EventTestSquare() {
  qfarchive::Sprite s;
  s.name = "spr_square";
  s.width = s.height = 16;
  s.bboxRight = s.bboxBottom = 15;
  s.frames = {0};
  s.masks = {std::vector<uint8_t>(16 * 16, 1)};
  return s;
}

TEST_F(EventTest, CollisionPassStopsWhenAHandlerRebuildsThePairs) {
  // Two objects colliding with each other; the first event rebuilds the lists.
  qfarchive::Game game;
  game.pageEntries.resize(1);
  game.sprites = {EventTestSquare()};
  game.objects = {Obj("A", -1, {Ev(4, 1, 1)}), Obj("B", -1, {Ev(4, 0, 2)}), Obj("C", -1, {Ev(4, 0, 3)})};
  for (qfarchive::Object &o : game.objects) o.sprite = 0;
  ASSERT_TRUE(LoadGame(game));
  ASSERT_EQ(CollisionPairList.count, 2);
  int aRuns = 0, bRuns = 0, cRuns = 0;
  On(3, [&](CInstance *, CInstance *) { ++cRuns; });
  On(1, [&](CInstance *, CInstance *) {
    ++aRuns;
    ObjectLists_Build();
  });
  On(2, [&](CInstance *, CInstance *) { ++bRuns; });
  // A at (0, 0); two Bs overlapping it and a third 16 pixels off, just clear
  // of it (0..15 against 16..31); C overlapping it.
  for (CInstance *i : {Spawn(0, 0, 0), Spawn(1, 8, 8), Spawn(1, 15, 15), Spawn(1, 16, 0), Spawn(2, 4, 0)})
    i->SetSpriteIndex(0);
  HandleCollision();
  // The pair in hand finishes its instance walk; no pair of the replaced
  // array is read after the rebuild, so (A, C) waits for the next pass.
  EXPECT_EQ(aRuns, 2);
  EXPECT_EQ(bRuns, 2);
  EXPECT_EQ(cRuns, 0);
  On(1, [&](CInstance *, CInstance *) { ++aRuns; });
  HandleCollision();
  EXPECT_EQ(aRuns, 4);
  EXPECT_EQ(cRuns, 1);
}

} // namespace
