// The instance built-ins over a room read from a writer-made archive: finding,
// counting, creating, copying, changing and destroying instances, with the
// events they run and the changes that wait for the end of the pass.
#include "GameFixture.h"

#include "Files/Function/Function.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Room/Room_Main.h"

#include <string>
#include <vector>

namespace gametest {
namespace {

// The values are the object numbers passed to the built-ins. CHILD descends from PARENT, so asking
// for PARENT covers both 100001 and 100002.
enum Objects { PARENT, CHILD, OTHER, PLAIN };
// The numbers run from 1 to 5 and show up in the trace: "2:100003" means that DESTROY_OTHER ran on
// instance 100003. Reordering the names changes the strings the tests expect.
enum Slots { CREATE_OTHER = 1, DESTROY_OTHER, CREATE_PARENT, DESTROY_PARENT, CREATE_PLAIN };

class InstanceBuiltins : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    qfarchive::Game game = ParentChildGame(
        {At(PARENT, 10, 10, 100001), At(CHILD, 50, 10, 100002), At(OTHER, 100, 100, 100003)});
    game.objects[PARENT].events = {Ev(0, 0, CREATE_PARENT), Ev(1, 0, DESTROY_PARENT)};
    game.objects[OTHER].events = {Ev(0, 0, CREATE_OTHER), Ev(1, 0, DESTROY_OTHER)};
    game.objects[PLAIN].events = {Ev(0, 0, CREATE_PLAIN)};
    ASSERT_TRUE(Load(game));
    Enter(0);
    // The handlers are bound after the room is entered, so nothing that entering runs is recorded
    // and each test starts with an empty trace.
    for (int slot : {CREATE_OTHER, DESTROY_OTHER, CREATE_PARENT, DESTROY_PARENT, CREATE_PLAIN}) {
      // The slot is captured by value, because the handler runs long after the loop variable is
      // gone.
      On(slot, [this, slot](CInstance *self, CInstance *) {
        trace.push_back(std::to_string(slot) + ":" + std::to_string(self->i_id));
      });
    }
    a = Id(100001);
    b = Id(100002);
    c = Id(100003);
    ASSERT_TRUE(a && b && c);
  }

  std::vector<std::string> trace;
  CInstance *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(InstanceBuiltins, FindWalksTargetsInTheirOrder) {
  // With -3 the walk follows the active list, 100002, 100001, 100003, while PARENT gives 100001
  // before 100002. Both numbers are truncated: 1.9 asks for index 1 and -0.5 for index 0, but -1
  // finds nothing. An instance id has index 0 only.
  struct Case {
    double obj, n, id;
  } cases[] = {
      {PARENT, 0, 100001}, {PARENT, 1, 100002}, {PARENT, 2, -4},       {CHILD, 0, 100002}, {OTHER, 0, 100003},
      {-3, 0, 100002},     {-3, 1, 100001},     {-3, 2, 100003},       {-3, 3, -4},        {-3, -1, -4},
      {100001, 0, 100001}, {100001, 1, -4},     {100099, 0, -4},       {99, 0, -4},        {-1, 0, -4},
      {-2, 0, -4},         {-4, 0, -4},         {PARENT, 1.9, 100002}, {0.9, 0, 100001},   {PARENT, -0.5, 100001},
  };
  for (const Case &k : cases) EXPECT_EQ(G("instance_find", a, {R(k.obj), R(k.n)}), k.id) << k.obj << ", " << k.n;
}

TEST_F(InstanceBuiltins, FindSkipsAnInstanceDestroyedInTheSameEvent) {
  // The marked instance is still in the lists but takes up no index, so those behind it move up:
  // 100002 becomes index 0 of PARENT and 100003 index 1 of the active list.
  G("instance_destroy", a);
  EXPECT_EQ(G("instance_find", b, {R(PARENT), R(0)}), 100002);
  EXPECT_EQ(G("instance_find", b, {R(-3), R(1)}), 100003);
  EXPECT_EQ(G("instance_find", b, {R(100001), R(0)}), -4);
}

TEST_F(InstanceBuiltins, ExistsByDesignator) {
  // Here -1 and -2 depend on the self and other handed in and give 0 when that one is null. An id
  // is looked up without either. The object number is truncated, so 2.9 still means OTHER.
  struct Case {
    double obj;
    CInstance *self, *other;
    double expected;
  } cases[] = {
      {-4, a, b, 0},       {-3, a, nullptr, 1},    {-1, a, nullptr, 1}, {-1, nullptr, nullptr, 0},
      {-2, a, nullptr, 0}, {-2, a, b, 1},          {-7, a, b, 0},       {100001, nullptr, nullptr, 1},
      {100099, a, b, 0},   {PARENT, a, b, 1},      {CHILD, a, b, 1},    {PLAIN, a, b, 0},
      {99, a, b, 0},       {OTHER + 0.9, a, b, 1},
  };
  for (const Case &k : cases) EXPECT_EQ(G("instance_exists", k.self, {R(k.obj)}, k.other), k.expected) << k.obj;
}

TEST_F(InstanceBuiltins, SelfExistsInItsOwnDestroyEventButNotAfter) {
  double inside = -1;
  // This handler takes the place of the recording one for the same slot. It asks while the Destroy
  // event is still running, when self must still count as existing.
  On(DESTROY_OTHER, [&](CInstance *self, CInstance *) { inside = G("instance_exists", self, {R(-1)}); });
  G("instance_destroy", c);
  EXPECT_EQ(inside, 1);
  EXPECT_EQ(G("instance_exists", c, {R(-1)}), 0);
  EXPECT_EQ(G("instance_exists", a, {R(OTHER)}), 0);
  EXPECT_EQ(G("instance_exists", a, {R(100003)}), 0);
}

TEST_F(InstanceBuiltins, ReactivatedInstanceExistsBeforeItIsCountedAgain) {
  // Switched off in an earlier step: out of the active list and its object's lists.
  c->i_deactivated = true;
  // The flag alone does not take the instance out of the lists; this call does.
  m_room->UpdateActivation();
  EXPECT_EQ(G("instance_exists", a, {R(OTHER)}), 0);
  // Switched on again in this pass: it waits on the activation list.
  c->i_deactivated = false;
  // Between this call and the end of the pass the two built-ins disagree: instance_exists also
  // sees the waiting instance, while instance_number does not count it until it has been filed
  // again.
  InstanceDeferredLists.QueueActivation(c);
  EXPECT_EQ(G("instance_exists", a, {R(OTHER)}), 1);
  EXPECT_EQ(G("instance_number", a, {R(OTHER)}), 0);
  EndPass();
  EXPECT_EQ(G("instance_number", a, {R(OTHER)}), 1);
  EXPECT_EQ(Instance_Exists(a, nullptr, OTHER), 1);
}

TEST_F(InstanceBuiltins, NumberCountsLiveInstances) {
  // The object number is rounded here, with halves going to the even number. So 2.5 becomes 2,
  // which is OTHER with one instance; 3 would be PLAIN with none. Likewise 0.5 becomes PARENT with
  // two, not CHILD with one.
  struct Case {
    double obj;
    CInstance *self, *other;
    double expected;
  } cases[] = {
      {PARENT, a, nullptr, 2},   {CHILD, a, nullptr, 1},  {-3, a, nullptr, 3},
      {100002, a, nullptr, 1},   {100099, a, nullptr, 0}, {-1, a, nullptr, 1},
      {-1, nullptr, nullptr, 0}, {-2, a, nullptr, 0},     {-2, a, c, 1},
      {99, a, nullptr, 0},       {-4, a, b, 0},           {0.5, a, nullptr, 2}, // 0.5 rounds to 0
      {1.5, a, nullptr, 1},      {2.5, a, nullptr, 1},    {1.6, a, nullptr, 1},
  };
  for (const Case &k : cases) EXPECT_EQ(G("instance_number", k.self, {R(k.obj)}, k.other), k.expected) << k.obj;
  // A marked child drops out of its parent's count and of the count for -3 straight away, without
  // waiting for the end of the pass.
  G("instance_destroy", b);
  EXPECT_EQ(G("instance_number", a, {R(PARENT)}), 1);
  EXPECT_EQ(G("instance_number", a, {R(-3)}), 2);
}

TEST_F(InstanceBuiltins, NumberCountsAnInstanceChangedEarlierInThePass) {
  // The object number of the instance changes at once, but it joins the list of its new object
  // only when the pass ends. The count must be 2 at both moments, so the instance is neither
  // missed before nor counted twice after.
  G("instance_change", a, {R(OTHER), R(0)});
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(a->i_objindex, OTHER);
  EXPECT_EQ(G("instance_number", a, {R(OTHER)}), 2);
  EndPass();
  EXPECT_EQ(G("instance_number", a, {R(OTHER)}), 2);
  EXPECT_EQ(G("instance_number", a, {R(PARENT)}), 1);
  EXPECT_EQ(G("instance_find", a, {R(OTHER), R(1)}), 100001); // re-joined at the end
}

TEST_F(InstanceBuiltins, ChangeRunsDestroyAndCreateOnlyWhenAsked) {
  // The Destroy event of the old object comes first, then the Create event of the new one, both on
  // the same instance and under the same id.
  G("instance_change", c, {R(PARENT), R(1)});
  EXPECT_EQ(trace, (std::vector<std::string>{"2:100003", "3:100003"}));
  trace.clear();
  G("instance_change", c, {R(PARENT), R(1)}); // its own object now: nothing
  EXPECT_TRUE(trace.empty());
  // The missing object is noticed before any event runs, so the Destroy event of the present
  // object is not run either.
  G("instance_change", c, {R(42), R(1)});
  EXPECT_TRUE(Reported("Asking to change into non-existing object: 42"));
  EXPECT_EQ(c->i_objindex, PARENT);
  EXPECT_TRUE(trace.empty());
}

TEST_F(InstanceBuiltins, NearestAndFurthest) {
  // b (50, 10) and a (10, 10) are both 20 from (30, 10): the first met wins.
  EXPECT_EQ(G("instance_nearest", a, {R(30), R(10), R(-3)}), 100002);     // b comes first by depth
  EXPECT_EQ(G("instance_nearest", a, {R(30), R(10), R(PARENT)}), 100001); // a joined its object first
  EXPECT_EQ(G("instance_nearest", a, {R(95), R(95), R(-3)}), 100003);
  EXPECT_EQ(G("instance_furthest", a, {R(0), R(0), R(-3)}), 100003);
  EXPECT_EQ(G("instance_furthest", a, {R(30), R(10), R(PARENT)}), 100001);
  EXPECT_EQ(G("instance_furthest", a, {R(0), R(0), R(PARENT)}), 100002);
  // Unlike instance_find, these two take no instance id and no -1; both give -4 here.
  EXPECT_EQ(G("instance_nearest", a, {R(0), R(0), R(100001)}), -4);
  EXPECT_EQ(G("instance_nearest", a, {R(0), R(0), R(-1)}), -4);
  EXPECT_EQ(G("instance_nearest", a, {R(0), R(0), R(PLAIN)}), -4);
  // Once 100003 is marked, the nearest to (95, 95) is 100002 at (50, 10), with a squared distance
  // of 9250 against 14450 for 100001 at (10, 10).
  G("instance_destroy", c);
  EXPECT_EQ(G("instance_nearest", a, {R(95), R(95), R(-3)}), 100002);
}

TEST_F(InstanceBuiltins, CreateRunsTheCreateEventBeforeReturning) {
  double seen = -1;
  // This replaces the recording handler of the slot, so the trace holds only its own entry. In a
  // Create event started this way, other is the new instance itself.
  On(CREATE_OTHER, [&](CInstance *self, CInstance *other) {
    trace.push_back("create:" + std::to_string(self->i_id));
    EXPECT_EQ(other, self);
    seen = G("instance_number", self, {R(OTHER)});
  });
  EXPECT_EQ(G("instance_create", a, {R(5.5), R(6.25), R(OTHER)}), 100011);
  EXPECT_EQ(trace, (std::vector<std::string>{"create:100011"}));
  EXPECT_EQ(seen, 2); // already filed when its Create event runs
  CInstance *made = Id(100011);
  ASSERT_NE(made, nullptr);
  EXPECT_FLOAT_EQ(made->i_x, 5.5f);
  EXPECT_FLOAT_EQ(made->i_y, 6.25f);
  EXPECT_TRUE(made->i_created);
  EXPECT_EQ(G("instance_create", a, {R(0), R(0), R(OTHER + 0.99)}), 100012); // truncated
}

TEST_F(InstanceBuiltins, CreateRefusesStringsAndMissingObjects) {
  // A string is refused even when it holds a number, as in "0". The object number -1 does not
  // stand for self here and is treated like any missing object.
  struct Case {
    std::vector<Val> args;
    const char *message;
  };
  const Case cases[] = {
      {{S("1"), R(0), R(OTHER)}, "instance_create( ) error: Illegal type"},
      {{R(0), S("0"), R(OTHER)}, "instance_create( ) error: Illegal type"},
      {{R(0), R(0), S("obj_other")}, "instance_create( ) error: Illegal type"},
      {{R(0), R(0), R(42)}, "Creating instance for non-existing object: 42"},
      {{R(0), R(0), R(-1)}, "Creating instance for non-existing object: -1"},
  };
  for (const Case &k : cases) {
    std::vector<Val> args = k.args;
    Val result;
    int index = -1;
    ASSERT_TRUE(FindFunctionIndex("instance_create", &index));
    BuiltinFunction fn = nullptr;
    // Only the function pointer is wanted from the table entry, so the other two outputs are
    // passed as null.
    GetBuiltinInfo(index, nullptr, &fn, nullptr);
    ScriptValue values[3] = {args[0].v, args[1].v, args[2].v};
    fn(result.v, a, nullptr, 3, values);
    // A refused call returns -1, which cannot be mistaken for an instance id, and leaves the room
    // as it was.
    EXPECT_EQ(result.Real(), -1) << k.message;
    EXPECT_TRUE(Reported(k.message)) << k.message;
  }
  EXPECT_EQ(G("instance_number", a, {R(-3)}), 3);
  EXPECT_TRUE(trace.empty());
}

TEST_F(InstanceBuiltins, CreateInsideACreateEventFinishesTheInnerFirst) {
  On(CREATE_PLAIN, [&](CInstance *self, CInstance *) {
    trace.push_back("plain:" + std::to_string(self->i_id));
    // Only the first instance creates another. Without this test every new PLAIN would create the
    // next one from its own Create event and the calls would never end.
    if (self->i_id == 100011) {
      double inner = G("instance_create", self, {R(1), R(1), R(PLAIN)});
      trace.push_back("inner returned " + std::to_string(static_cast<int>(inner)));
    }
  });
  EXPECT_EQ(G("instance_create", a, {R(0), R(0), R(PLAIN)}), 100011);
  EXPECT_EQ(trace, (std::vector<std::string>{"plain:100011", "plain:100012", "inner returned 100012"}));
}

TEST_F(InstanceBuiltins, CopyTakesEveryFieldAndItsOwnId) {
  // Values other than the defaults are set first, so that a field left out of the copy would show.
  c->SetHSpeed(3);
  c->SetAlarm(2, 40);
  c->SetDepth(-20);
  c->SetImageXScale(2);
  double id = G("instance_copy", c, {R(0)});
  EXPECT_EQ(id, 100011);
  EXPECT_TRUE(trace.empty()); // no Create event for performevent 0
  CInstance *copy = Id(100011);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, c);
  EXPECT_EQ(copy->i_id, 100011);
  EXPECT_EQ(copy->i_objindex, OTHER);
  EXPECT_FLOAT_EQ(copy->i_x, 100);
  EXPECT_FLOAT_EQ(copy->i_hspeed, 3);
  EXPECT_EQ(copy->GetAlarm(2), 40);
  EXPECT_FLOAT_EQ(copy->i_imagescalex, 2);
  // The created flag is not taken over as set: it stays false while no Create event has run on the
  // copy. The second copy below runs the event and has it true.
  EXPECT_FALSE(copy->i_created);
  EXPECT_EQ(Id(100003), c);
  EXPECT_EQ(G("instance_number", a, {R(OTHER)}), 2);
  // Re-filed under the copied depth once the pass ends.
  EndPass();
  EXPECT_EQ(G("instance_find", a, {R(-3), R(0)}), 100011);

  // 0.5 is enough to ask for the event, as with the flags of the other built-ins that round.
  EXPECT_EQ(G("instance_copy", c, {R(0.5)}), 100012);
  EXPECT_EQ(trace, (std::vector<std::string>{"1:100012"}));
  EXPECT_TRUE(Id(100012)->i_created);
}

TEST_F(InstanceBuiltins, DestroyRunsTheDestroyEventOnce) {
  G("instance_destroy", c);
  // The second call meets the mark and returns without running the event again.
  G("instance_destroy", c);
  EXPECT_EQ(trace, (std::vector<std::string>{"2:100003"}));
  EXPECT_TRUE(c->i_marked);
  EXPECT_EQ(Id(100003), c); // removed only after the passes
  EndPass();
  EXPECT_EQ(Id(100003), nullptr);
  // The room no longer holds this instance, so the pointer must not be used from here on.
  c = nullptr;
}

TEST_F(InstanceBuiltins, SpriteMustExist) {
  // A refused sprite number leaves the old one in place. That includes -1, so this built-in cannot
  // be used to take the sprite away.
  G("instance_sprite", a, {R(9)});
  EXPECT_TRUE(Reported("Setting instance to non-existing sprite: 9"));
  EXPECT_EQ(a->i_spriteindex, 0);
  G("instance_sprite", c, {R(-1)});
  EXPECT_EQ(c->i_spriteindex, 0);
  EXPECT_TRUE(Reported("Setting instance to non-existing sprite: -1"));
}

TEST_F(InstanceBuiltins, NativeEntries) {
  // The native form returns how many instances match, not just 0 or 1: three for -3 and two for
  // PARENT, where the child is included.
  struct Case {
    CInstance *self, *other;
    int designator, expected;
  } cases[] = {
      {a, nullptr, -1, 1}, {nullptr, nullptr, -1, 0}, {a, nullptr, -2, 0}, {a, b, -2, 1}, {a, b, -3, 3},
      {a, b, PARENT, 2},   {a, b, 100003, 1},         {a, b, 100099, 0},   {a, b, -4, 0}, {a, b, 42, 0},
  };
  for (const Case &k : cases) EXPECT_EQ(Instance_Exists(k.self, k.other, k.designator), k.expected) << k.designator;
  EXPECT_EQ(Instance_Create(1, 2, OTHER), 100011);
  EXPECT_EQ(trace, (std::vector<std::string>{"1:100011"}));
  EXPECT_EQ(Instance_Create(1, 2, 77), -1);
  EXPECT_TRUE(Reported("Creating instance for non-existing object: 77"));
  // Destroying twice runs the event once, as with the built-in. The marked instance no longer
  // counts afterwards, which leaves only 100003 for OTHER.
  Instance_Destroy(Id(100011));
  Instance_Destroy(Id(100011));
  EXPECT_EQ(trace, (std::vector<std::string>{"1:100011", "2:100011"}));
  EXPECT_EQ(Instance_Exists(a, nullptr, OTHER), 1);
  // A pending object change counts for the native test.
  Instance_Change(a, OTHER, false);
  EXPECT_EQ(Instance_Exists(b, nullptr, OTHER), 2);
}

} // namespace
} // namespace gametest
