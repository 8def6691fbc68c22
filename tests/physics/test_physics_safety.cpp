// What must never crash or go undefined: flag words from any double, the
// checks that stand in for Box2D's aborting asserts (reported through the
// hook once debugging is asked for), and a world that dies before its
// instances.
#include "PhysicsFixture.h"

#include "Files/Object/Instance_Class.h"
#include "Files/Physics/Physics_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Global.h"

#include <cmath>

namespace phystest {
namespace {

using bttest::R;
using gametest::At;

class PhysicsSafetyTest : public PhysicsGame {
protected:
  void TearDown() override {
    g_PhysicsAssertsReported = m_savedReported;
    PhysicsGame::TearDown();
  }
  bool m_savedReported = g_PhysicsAssertsReported;
};

TEST_F(PhysicsSafetyTest, FlagWordsWrapThroughSixtyFourBits) {
  ASSERT_TRUE(Start(DefaultGame()));
  CInstance *self = Id(100001);
  G("physics_particle_create", self, {R(0), R(10), R(10), R(0), R(0), R(0), R(1), R(0)});
  const CPhysicsParticleSystem &ps = World()->Particles();
  struct Case {
    double value;
    uint32_t flags;
  };
  const Case cases[] = {{-1, 0xFFFFFFFFu}, {NAN, 0}, {4294967296.0 + 5, 5}, {3.9, 3}, {-2.5, 0xFFFFFFFEu}};
  for (const Case &c : cases) {
    G("physics_particle_set_flags", self, {R(0), R(c.value)});
    EXPECT_EQ(ps.Flags(0), c.flags) << c.value;
  }
}

TEST_F(PhysicsSafetyTest, AssertChecksReportOnlyWhenDebugging) {
  ASSERT_TRUE(Start(DefaultGame()));
  CInstance *self = Id(100001);
  auto selfJoint = [&] {
    return G("physics_joint_weld_create", self, {R(100001), R(100001), R(0), R(0), R(0), R(0), R(0), R(0)});
  };
  EXPECT_EQ(selfJoint(), -1);
  EXPECT_EQ(TakeConsole().find("bodyA"), std::string::npos);
  Physics_InstallAssertHandler();
  Physics_SetAssertContext("while joining");
  EXPECT_EQ(selfJoint(), -1);
  EXPECT_TRUE(Reported("def->bodyA != def->bodyB while joining"));
  // A polygon of three points in a line has no area: refused at bind, not aborted.
  const double f = G("physics_fixture_create", self);
  G("physics_fixture_set_polygon_shape", self, {R(f)});
  for (int k = 0; k < 3; ++k) G("physics_fixture_add_point", self, {R(f), R(k * 5), R(0)});
  EXPECT_EQ(G("physics_fixture_bind", self, {R(f), R(100001)}), -1);
  G("physics_fixture_delete", self, {R(f)});
}

TEST_F(PhysicsSafetyTest, ShortChainIsRefusedNotAborted) {
  ASSERT_TRUE(Start(DefaultGame()));
  CInstance *self = Id(100001);
  const double f = G("physics_fixture_create", self);
  G("physics_fixture_set_chain_shape", self, {R(f), R(1)});
  G("physics_fixture_add_point", self, {R(f), R(0), R(0)});
  G("physics_fixture_add_point", self, {R(f), R(10), R(0)});
  EXPECT_EQ(G("physics_fixture_bind", self, {R(f), R(100001)}), -1);
  G("physics_fixture_delete", self, {R(f)});
}

TEST_F(PhysicsSafetyTest, WorldDestroyedBeforeItsInstances) {
  ASSERT_TRUE(Start(DefaultGame()));
  Step(5);
  CPhysicsWorld *world = World();
  m_room->SetPhysicsWorld(nullptr);
  delete world;
  // The instances let their bodies go with the world; their teardown (and a
  // rebuild without a world) touches nothing freed.
  EXPECT_EQ(Body(100001)->m_body, nullptr);
  Id(100001)->RebuildPhysics(m_room);
  EXPECT_EQ(Body(100001), nullptr);
}

TEST_F(PhysicsSafetyTest, BodyTeardownUsesItsOwnWorld) {
  ASSERT_TRUE(Start(DefaultGame()));
  CPhysicsWorld *world = World();
  CInstance *box = Id(100001);
  // Another room is current: the body still leaves the world that made it.
  CRoom *other = new CRoom();
  Room_SetCurrent(other);
  box->RebuildPhysics(other);
  EXPECT_EQ(box->GetPhysicsObject(), nullptr);
  EXPECT_EQ(world->GetB2World()->GetBodyCount(), 1);
  Room_SetCurrent(m_room);
  delete other;
}

} // namespace
} // namespace phystest
