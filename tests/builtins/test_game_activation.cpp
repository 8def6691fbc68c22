// Deactivating and activating instances in a room read from a writer-made
// archive: the flag changes at once, the lists when the pass ends, and a
// deactivated instance takes part in no event, collision or drawing.
#include "GameFixture.h"

#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Object/Object_EventPasses.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Draw.h"

#include <string>
#include <vector>

namespace gametest {
namespace {

// Switches instances off and on through the script functions and checks who is still counted,
// found, stepped, collided and drawn. The fixture loads a room of four instances, a to d, and
// records each step and collision in vectors. A call sets the instance's flag at once and queues
// the instance; EndPass then moves it between the room's active and inactive lists. Counts
// therefore drop right after a deactivation, but rise again only after EndPass, so tests that
// reactivate must end the pass before counting.
enum Objects { PARENT, CHILD, OTHER, PLAIN };
// These numbers tie the events written into the archive to the handlers that SetUp registers with
// On.
enum Slots { STEP = 1, COLLIDE };

// The draw hook captures nothing, so it reaches the test's local vector through this pointer,
// which is null outside that test.
std::vector<int> *g_Drawn = nullptr;

class Activation : public GameTest {
protected:
  // The events must be in the game before it is loaded, and the room entered before the instances
  // can be looked up by id. CHILD gets no event of its own and steps through PARENT's; PLAIN has
  // none.
  void SetUp() override {
    GameTest::SetUp();
    qfarchive::Game game = ParentChildGame({At(PARENT, 10, 10, 100001), At(CHILD, 50, 10, 100002),
                                            At(OTHER, 100, 100, 100003), At(PLAIN, 300, 300, 100004)});
    game.objects[PARENT].events = {Ev(3, 0, STEP), Ev(4, OTHER, COLLIDE)};
    game.objects[OTHER].events = {Ev(3, 0, STEP)};
    ASSERT_TRUE(Load(game));
    ObjectLists_Build();
    Enter(0);
    On(STEP, [this](CInstance *self, CInstance *) { stepped.push_back(self->i_id); });
    On(COLLIDE,
       [this](CInstance *self, CInstance *other) { collided.push_back(self->i_id * 10 + other->i_id % 10); });
    a = Id(100001);
    b = Id(100002);
    c = Id(100003);
    d = Id(100004);
    // Later tests use these pointers without checking, so a failed lookup stops here.
    ASSERT_TRUE(a && b && c && d);
  }

  std::vector<CInstance *> Active() const { return ListOf(m_room->GetActiveList()); }
  std::vector<CInstance *> Inactive() const { return ListOf(m_room->GetInactiveList()); }
  // Keeps the list's own order, so comparing two results checks order as well as membership.
  static std::vector<CInstance *> ListOf(const InstanceDepthList *list) {
    std::vector<CInstance *> out;
    for (CInstance *p = list->GetFirst(); p != nullptr; p = p->GetNext()) out.push_back(p);
    return out;
  }
  // Counts with a as the calling instance. An object's count includes its descendants, and -3
  // stands for all instances.
  double Number(double obj) { return G("instance_number", a, {R(obj)}); }

  std::vector<int> stepped, collided;
  CInstance *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
};

TEST_F(Activation, DeactivateAllButSelfLeavesOnlySelfLive) {
  EXPECT_EQ(G("instance_deactivate_all", a, {R(1)}), 0);
  EXPECT_EQ(Number(-3), 1);
  EXPECT_EQ(G("instance_exists", a, {R(-1)}), 1);
  EXPECT_EQ(G("instance_exists", a, {R(OTHER)}), 0);
  // The count was already 1 from the flags alone; this moves the other three to the inactive list,
  // and the count must stay the same.
  EndPass();
  EXPECT_EQ(Active(), (std::vector<CInstance *>{a}));
  EXPECT_EQ(Inactive().size(), 3u);
  EXPECT_EQ(Number(-3), 1);
  // Without notme (0.49 is below the test) self goes too.
  G("instance_activate_all", a);
  // Without this the instances would not be back in the active list when the next call switches
  // them off.
  EndPass();
  G("instance_deactivate_all", a, {R(0.49)});
  EXPECT_EQ(Number(-3), 0);
}

TEST_F(Activation, DeactivatingSelfTakesEffectAtOnce) {
  G("instance_deactivate_object", a, {R(-1)});
  EXPECT_EQ(G("instance_exists", a, {R(-1)}), 0);
  EXPECT_EQ(Number(PARENT), 1); // the child is still there
  // The target -2 is the other instance of the call, here c, while a remains the caller.
  G("instance_deactivate_object", a, {R(-2)}, c);
  EXPECT_EQ(Number(OTHER), 0);
  G("instance_deactivate_object", a, {R(100002)});
  EXPECT_EQ(Number(CHILD), 0);
  // With a, c and b gone by self, other and id, just d is left.
  EXPECT_EQ(Number(-3), 1);
}

TEST_F(Activation, ObjectTargetsTakeDescendantsAndNothingForUnknownObjects) {
  G("instance_deactivate_object", a, {R(99)});
  G("instance_deactivate_object", a, {R(-4)});
  G("instance_deactivate_object", a, {R(100099)});
  EXPECT_EQ(Number(-3), 4);
  // Targets that match nothing must also queue nothing, not merely leave the flags alone.
  EXPECT_TRUE(InstanceDeferredLists.activation.GetCount() == 0);
  G("instance_deactivate_object", a, {R(PARENT + 0.4)}); // rounds to the parent
  EXPECT_TRUE(a->i_deactivated && b->i_deactivated);
  EXPECT_FALSE(c->i_deactivated || d->i_deactivated);
  G("instance_deactivate_object", a, {R(-3)});
  EXPECT_EQ(Number(-3), 0);
}

TEST_F(Activation, ActivatingAParentActivatesItsChildren) {
  G("instance_deactivate_all", a, {R(0)});
  EndPass();
  G("instance_activate_object", a, {R(PARENT)});
  EXPECT_EQ(Number(PARENT), 0); // back in the lists only when the pass ends
  EndPass();
  EXPECT_EQ(Number(PARENT), 2);
  EXPECT_EQ(Number(CHILD), 1);
  EXPECT_EQ(Number(OTHER), 0);
  G("instance_activate_object", a, {R(CHILD)});
  // Here b is already active and c is named by its id. Neither may end up listed twice, which the
  // final count of 4 would show.
  G("instance_activate_object", a, {R(100003)});
  EndPass();
  EXPECT_EQ(Number(OTHER), 1);
  EXPECT_EQ(Number(PLAIN), 0);
  G("instance_activate_object", a, {R(-3)});
  EndPass();
  EXPECT_EQ(Number(-3), 4);
}

TEST_F(Activation, SelfAndOtherActivateEvenWhenActive) {
  G("instance_activate_object", a, {R(-1)});
  G("instance_activate_object", a, {R(-2)}, c);
  // Both are queued although their flags did not change. EndPass must cope with that and not
  // insert them a second time, so the list still holds four.
  EXPECT_EQ(InstanceDeferredLists.activation.GetCount(), 2);
  EndPass();
  EXPECT_EQ(Active().size(), 4u);
  // A destroyed instance is not activated.
  G("instance_deactivate_object", a, {R(-1)});
  // Marks a as destroyed, which makes the activation below leave its flag alone.
  a->i_marked = true;
  G("instance_activate_object", a, {R(-1)});
  EXPECT_TRUE(a->i_deactivated);
}

TEST_F(Activation, DeactivateThenActivateInOnePassNeverLeavesTheActiveList) {
  const std::vector<CInstance *> before = Active();
  G("instance_deactivate_object", a, {R(OTHER)});
  G("instance_deactivate_all", a, {R(0)});
  G("instance_activate_object", a, {R(OTHER)});
  G("instance_activate_all", a);
  // Each instance is queued once however often its flag changed.
  EXPECT_EQ(InstanceDeferredLists.activation.GetCount(), 4);
  EndPass();
  // The same pointers in the same order: all four flags are back to active when the pass ends, so
  // the net effect is nothing.
  EXPECT_EQ(Active(), before);
  EXPECT_TRUE(Inactive().empty());
}

TEST_F(Activation, InstancesReturnInDepthOrder) {
  const std::vector<CInstance *> before = Active();
  G("instance_deactivate_all", a, {R(0)});
  EndPass();
  EXPECT_TRUE(Active().empty());
  // Back one by one in an order unlike their depths.
  for (double id : {100003, 100001, 100004, 100002}) {
    G("instance_activate_object", a, {R(id)});
    // Ending the pass after each one makes every return a separate insertion into a list already
    // partly filled.
    EndPass();
  }
  EXPECT_EQ(Active(), before);
  // Neighbours may share a depth, so equal values are allowed.
  for (size_t i = 1; i < before.size(); ++i) EXPECT_LE(before[i - 1]->i_depth, before[i]->i_depth);
}

TEST_F(Activation, RegionTestByBoxOrByPosition) {
  // a: box 10..25 x 10..25; b: 50..65 x 10..25; c: 100..115 x 100..115; d: the point (300, 300).
  struct Case {
    // The region runs from left and top to left + width and top + height, edges included. With
    // inside at 1 the instances touching it go off, with 0 those that do not touch it: 115..125
    // meets c's corner, so c is the one spared.
    double left, top, width, height, inside;
    std::vector<int> deactivated;
  } cases[] = {
      {0, 0, 40, 40, 1, {100001}},
      {0, 0, 40, 40, 0, {100002, 100003, 100004}},
      {25, 25, 0, 0, 1, {100001}}, // a corner touching a's box
      {26, 0, 23, 100, 1, {}},     // the gap between a and b
      {26, 0, 23, 100, 0, {100001, 100002, 100003, 100004}},
      {115, 115, 10, 10, 0, {100001, 100002, 100004}}, // c touches at its bottom right
      {300, 300, 0, 0, 1, {100004}},                   // the sprite-less instance by its position
      {301, 300, 5, 5, 1, {}},
      {299, 299, 0.5, 0.5, 1, {}},
      {0, 0, 640, 480, 0, {}},
  };
  for (const Case &k : cases) {
    // Each case starts with all four active and listed, whatever the case before switched off.
    G("instance_activate_all", a);
    EndPass();
    G("instance_deactivate_region", nullptr, {R(k.left), R(k.top), R(k.width), R(k.height), R(k.inside), R(0)});
    // Collected in the order a to d, which is ascending id, as in the expected lists.
    std::vector<int> got;
    for (CInstance *i : {a, b, c, d})
      if (i->i_deactivated) got.push_back(i->i_id);
    EXPECT_EQ(got, k.deactivated) << k.left << "," << k.top << " " << k.width << "x" << k.height << " in "
                                  << k.inside;
    EndPass();
  }
}

TEST_F(Activation, RegionActivationAndNotMe) {
  // The region covers the whole room, and the last argument spares the caller, so a stays.
  G("instance_deactivate_region", a, {R(0), R(0), R(640), R(480), R(1), R(1)});
  EXPECT_FALSE(a->i_deactivated);
  EXPECT_TRUE(b->i_deactivated && c->i_deactivated && d->i_deactivated);
  EndPass();
  // The region spans 40..140 by 0..120, which takes in b and c but not d at (300, 300).
  G("instance_activate_region", a, {R(40), R(0), R(100), R(120), R(1)});
  EndPass();
  EXPECT_FALSE(b->i_deactivated || c->i_deactivated);
  EXPECT_TRUE(d->i_deactivated);
  // The same region with inside at 0 now reaches d. The flag clears at once, before the pass ends.
  G("instance_activate_region", a, {R(40), R(0), R(100), R(120), R(0)});
  EXPECT_FALSE(d->i_deactivated);
}

TEST_F(Activation, DeactivatedInstancesGetNoEventsCollisionsOrDrawing) {
  c->i_x = 20; // c overlaps a
  c->i_y = 10;
  // The position was written directly, so the box must be marked for recalculation or collisions
  // would use the old place.
  c->i_bboxdirty = true;
  HandleStep(0);
  HandleCollision();
  // Here b steps through the event inherited from PARENT, and d has no step event.
  EXPECT_EQ(stepped, (std::vector<int>{100001, 100002, 100003}));
  // a's box spans 10..26 and c's 20..36 across; b's, at 50, meets neither:
  // the one pair is a with c (a's id times ten plus c's last digit).
  EXPECT_EQ(collided, (std::vector<int>{1000013}));
  // The point lies in c's box, 20..36 across, and past the end of a's. Once c is off, the same
  // query gives -4, meaning no instance.
  EXPECT_EQ(G("collision_point", a, {R(30), R(15), R(OTHER), R(0), R(0)}), 100003);

  // Switched off in this pass: nothing sees it, though it is still listed.
  G("instance_deactivate_object", a, {R(OTHER)});
  stepped.clear();
  collided.clear();
  HandleStep(0);
  HandleCollision();
  EXPECT_EQ(stepped, (std::vector<int>{100001, 100002}));
  EXPECT_TRUE(collided.empty());
  EXPECT_EQ(G("collision_point", a, {R(30), R(15), R(OTHER), R(0), R(0)}), -4);
  EndPass();

  std::vector<int> drawn;
  g_Drawn = &drawn;
  g_RoomDrawCalls = {};
  // Records the id in place of drawing, so the result is the draw order.
  g_RoomDrawCalls.drawInstanceSprite = [](CInstance *i, bool) { g_Drawn->push_back(i->i_id); };
  // Makes c visible too, so its absence from the result comes from being deactivated.
  for (CInstance *i : {a, b, c}) i->i_visible = true;
  m_room->SetShowColour(false);
  DrawTheRoom({0, 0, 640, 480});
  // The hook goes before the pointer it dereferences, and both go before the local vector dies.
  g_RoomDrawCalls = {};
  g_Drawn = nullptr;
  EXPECT_EQ(drawn, (std::vector<int>{100001, 100002}));
}

TEST_F(Activation, AHundredThousandInstancesGoAndReturn) {
  constexpr int kCount = 100000;
  // Even numbers make 50000 CHILD and odd ones 50000 OTHER, so after the return PARENT counts
  // 50000 + a + b = 50002 and OTHER 50001.
  for (int i = 0; i < kCount; ++i) m_room->CreateInstance(static_cast<float>(i % 640), 0, i % 2 == 0 ? CHILD : OTHER);
  const int total = kCount + 4;
  G("instance_deactivate_all", a, {R(1)});
  // The queue counts a as well, though a stays active: being queued does not by itself mean
  // changing lists.
  EXPECT_EQ(InstanceDeferredLists.activation.GetCount(), total);
  EndPass();
  EXPECT_EQ(Active().size(), 1u);
  EXPECT_EQ(Inactive().size(), static_cast<size_t>(total - 1));
  EXPECT_EQ(Number(PARENT), 1);
  G("instance_activate_all", a);
  EndPass();
  EXPECT_EQ(Number(-3), total);
  EXPECT_EQ(Number(PARENT), kCount / 2 + 2);
  EXPECT_EQ(Number(OTHER), kCount / 2 + 1);
  std::vector<CInstance *> active = Active();
  // An assertion stops at the first pair out of order instead of reporting up to a hundred
  // thousand.
  for (size_t i = 1; i < active.size(); ++i) ASSERT_LE(active[i - 1]->i_depth, active[i]->i_depth);
}

} // namespace
} // namespace gametest
