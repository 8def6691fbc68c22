// Contacts become collision events at the end of the step: one pair per
// touching fixture pair and game step, the collision variables inside them,
// unpaired objects passing through, sensors, and entries of a body rebuilt
// during the dispatch left behind.
#include "PhysicsFixture.h"

#include "Files/Object/Instance_Class.h"
#include "Files/Physics/Physics_Main.h"
#include "Files/Variable/Variable_BuiltIn.h"

#include <cmath>

namespace phystest {
namespace {

using gametest::At;
using gametest::Ev;

class PhysicsContactsTest : public PhysicsGame {
protected:
  void Clear() {
    for (auto &h : hits) h.clear();
    points.clear();
  }
  // Steps until the box lands and a few steps more, while it is still awake.
  void Land() {
    for (int i = 0; i < 200 && hits[BOX].empty(); ++i) Step();
    ASSERT_FALSE(hits[BOX].empty());
    Step(3);
    ASSERT_TRUE(Body(100001)->m_body->IsAwake());
    Clear();
  }
};

TEST_F(PhysicsContactsTest, RestingPairGetsOneEventEachPerStepUntilAsleep) {
  ASSERT_TRUE(Start(DefaultGame()));
  Land();
  Step(5);
  ASSERT_EQ(hits[BOX].size(), 5u);
  ASSERT_EQ(hits[GROUND].size(), 5u);
  EXPECT_EQ(hits[BOX][0], 100002);
  EXPECT_EQ(hits[GROUND][0], 100001);
  for (int n : points) EXPECT_EQ(n, 2); // one manifold of two points per sub-step
  Step(300);
  EXPECT_FALSE(Body(100001)->m_body->IsAwake());
  Clear();
  Step(10);
  EXPECT_TRUE(hits[BOX].empty());
  EXPECT_TRUE(hits[GROUND].empty());
}

TEST_F(PhysicsContactsTest, CollisionVariablesDescribeTheReportedContact) {
  ASSERT_TRUE(Start(DefaultGame()));
  Land();
  float px = 0, py = 0, nx = 0, ny = 0;
  int count = -1;
  bool beyondFails = false;
  On(BOX_HITS_GROUND, [&](CInstance *self, CInstance *) {
    ScriptValue v{};
    ASSERT_TRUE(Physics_GetVariable(self, PHYV_COLLISION_POINTS, 0, &v));
    count = static_cast<int>(v.real);
    ASSERT_TRUE(Physics_GetVariable(self, PHYV_COLLISION_X, 0, &v));
    px = static_cast<float>(v.real);
    ASSERT_TRUE(Physics_GetVariable(self, PHYV_COLLISION_Y, 0, &v));
    py = static_cast<float>(v.real);
    ASSERT_TRUE(Physics_GetVariable(self, PHYV_COL_NORMAL_X, 0, &v));
    nx = static_cast<float>(v.real);
    ASSERT_TRUE(Physics_GetVariable(self, PHYV_COL_NORMAL_Y, 0, &v));
    ny = static_cast<float>(v.real);
    beyondFails = !Physics_GetVariable(self, PHYV_COLLISION_X, count, &v);
  });
  Step();
  EXPECT_EQ(count, 2);
  EXPECT_GE(px, 99.0f);
  EXPECT_LE(px, 117.0f);
  EXPECT_NEAR(py, 200, 1.0);
  EXPECT_NEAR(nx, 0, 1e-3);
  EXPECT_NEAR(std::fabs(ny), 1, 1e-3);
  EXPECT_TRUE(beyondFails);
  // Outside an event: no points, and the indexed readers fail.
  ScriptValue v{};
  ASSERT_TRUE(Physics_GetVariable(Id(100001), PHYV_COLLISION_POINTS, 0, &v));
  EXPECT_EQ(v.real, 0);
  EXPECT_FALSE(Physics_GetVariable(Id(100001), PHYV_COLLISION_X, 0, &v));
}

TEST_F(PhysicsContactsTest, UnpairedObjectsPassThrough) {
  qfarchive::Game game = DefaultGame();
  game.rooms[0].instances[0].object = GHOST;
  ASSERT_TRUE(Start(game));
  EXPECT_EQ(Body(100001)->m_categoryIndex, -1);
  Step(200);
  EXPECT_GT(Id(100001)->GetY(), 260);
  EXPECT_TRUE(hits[GROUND].empty());
}

TEST_F(PhysicsContactsTest, SensorFiresOnceWhenTheOverlapBegins) {
  qfarchive::Game game = DefaultGame();
  game.rooms[0].gravityY = 0;
  game.objects[GHOST].sensor = true;
  game.objects[GHOST].events = {Ev(4, GROUND, BOX_HITS_GROUND)};
  game.rooms[0].instances[0] = At(GHOST, 100, 190, 100001);
  ASSERT_TRUE(Start(game));
  Step(10);
  EXPECT_EQ(hits[BOX].size(), 1u);
  EXPECT_NEAR(Id(100001)->GetY(), 190, 1e-3); // a sensor does not push
}

// The box straddles two grounds; changing it to another object in the first
// event rebuilds its body at once, so the other waiting entry names a gone
// fixture and raises nothing.
TEST_F(PhysicsContactsTest, ObjectChangeInAnEventSkipsTheWaitingEntries) {
  qfarchive::Game game = DefaultGame();
  game.rooms[0].instances = {At(BOX, 92, 183, 100001), At(GROUND, 28, 200, 100002), At(GROUND, 100, 200, 100003)};
  ASSERT_TRUE(Start(game));
  Step(30);
  ASSERT_GE(hits[BOX].size(), 2u);
  Clear();
  int events = 0;
  On(BOX_HITS_GROUND, [&](CInstance *self, CInstance *) {
    ++events;
    self->ChangeObject(GHOST);
  });
  Step();
  EXPECT_EQ(events, 1);
  ASSERT_NE(Body(100001), nullptr);
  EXPECT_EQ(Body(100001)->m_categoryIndex, -1); // the ghost has no partners
  EndPass();
  Step(30);
  EXPECT_EQ(events, 1);
  EXPECT_GT(Id(100001)->GetY(), 185);
}

TEST_F(PhysicsContactsTest, ChangeToAnObjectWithoutPhysicsDropsTheBody) {
  ASSERT_TRUE(Start(DefaultGame()));
  Land();
  On(BOX_HITS_GROUND, [&](CInstance *self, CInstance *) { self->ChangeObject(PLAIN); });
  Step();
  EXPECT_EQ(Body(100001), nullptr);
  EXPECT_EQ(World()->GetB2World()->GetBodyCount(), 1);
  EndPass();
  Step(3);
}

} // namespace
} // namespace phystest
