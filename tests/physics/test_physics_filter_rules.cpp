// Which fixture pairs the world lets touch: a shared non-zero group decides
// on its own (positive: always, negative: never); otherwise each fixture must
// take the other's category in its mask. And a new gravity wakes every
// moving body, so that sleeping bodies start to fall.
#include "PhysicsFixture.h"

#include "Files/Physics/PhysicsFixture_Class.h"
#include "Files/Physics/PhysicsObject_Class.h"
#include "Files/Physics/PhysicsWorld_Class.h"

#include <box2d/box2d.h>

#include <cstdint>

namespace phystest {
namespace {

struct FilterSide {
  int16_t group;
  uint32_t category, mask;
};

struct FilterCase {
  FilterSide a, b;
  bool collide;
};

const FilterCase kFilterCases[] = {
    // The same positive group: always, whatever the masks say.
    {{3, 1, 0}, {3, 2, 0}, true},
    {{1, 1, 2}, {1, 2, 1}, true},
    // The same negative group: never, whatever the masks say.
    {{-2, 1, 2}, {-2, 2, 1}, false},
    {{-1, 1, 0xFFFFFFFF}, {-1, 1, 0xFFFFFFFF}, false},
    // Different groups or none: the masks, both ways.
    {{0, 1, 2}, {0, 2, 1}, true},
    {{0, 1, 2}, {0, 2, 0}, false}, // b does not take a's category
    {{0, 1, 0}, {0, 2, 1}, false}, // a does not take b's category
    {{2, 1, 2}, {-2, 2, 1}, true},
    {{2, 1, 0}, {3, 2, 1}, false},
    {{-4, 4, 8}, {-5, 8, 4}, true},
    {{0, 4, 3}, {0, 8, 4}, false},
};

class PhysicsFilterRules : public ::testing::Test {};

TEST_F(PhysicsFilterRules, GroupsFirstThenMasksBothWays) {
  b2World world(b2Vec2(0, 0));
  b2BodyDef def;
  def.type = b2_dynamicBody;
  b2PolygonShape shape;
  shape.SetAsBox(1, 1);
  CPhysicsContactFilter filter;
  for (const FilterCase &c : kFilterCases) {
    PhysicsFixtureFilter ra = {c.a.category, c.a.mask}, rb = {c.b.category, c.b.mask};
    b2FixtureDef fa, fb;
    fa.shape = fb.shape = &shape;
    fa.filter.groupIndex = c.a.group;
    fb.filter.groupIndex = c.b.group;
    fa.userData.pointer = reinterpret_cast<uintptr_t>(&ra);
    fb.userData.pointer = reinterpret_cast<uintptr_t>(&rb);
    b2Fixture *a = world.CreateBody(&def)->CreateFixture(&fa);
    b2Fixture *b = world.CreateBody(&def)->CreateFixture(&fb);
    EXPECT_EQ(filter.ShouldCollide(a, b), c.collide) << c.a.group << " " << c.b.group;
    EXPECT_EQ(filter.ShouldCollide(b, a), c.collide) << c.a.group << " " << c.b.group;
    a->GetUserData().pointer = 0;
    b->GetUserData().pointer = 0;
  }
}

class PhysicsGravityWakes : public PhysicsGame {};

TEST_F(PhysicsGravityWakes, ANewGravityWakesSleepingBodies) {
  ASSERT_TRUE(Start(DefaultGame()));
  b2Body *box = Body(100001)->m_body;
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->GetType(), b2_dynamicBody);
  const float pulls[][2] = {{0, 10}, {5, 0}, {-1, -1}};
  for (const auto &pull : pulls) {
    box->SetAwake(false);
    ASSERT_FALSE(box->IsAwake());
    World()->SetGravity(pull[0], pull[1]);
    EXPECT_TRUE(box->IsAwake()) << pull[0] << "," << pull[1];
  }
}

} // namespace
} // namespace phystest
