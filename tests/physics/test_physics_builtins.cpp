// The physics built-ins as game code calls them: fixture definitions and
// binding, joints and their read-backs, handles checked, and the order in
// which missing pieces are reported.
#include "PhysicsFixture.h"

#include "Files/Object/Instance_Class.h"
#include "Files/Physics/PhysicsFixture_Class.h"
#include "Files/Physics/PhysicsJoint_Class.h"
#include "Files/Physics/Physics_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Variable/Variable_BuiltIn.h"

#include <cmath>

namespace phystest {
namespace {

using bttest::R;
using gametest::At;

// Calls the physics functions by their script names with instance a as the caller, then checks the
// returned number, the console text and the Box2D objects behind the handles. Each test starts
// with StartPair, which loads the room and fills the three instance pointers that the calls and
// helpers use. Joint and fixture handles are plain numbers looked up through Find, so handles that
// name nothing are tested beside good ones. Much of the rest checks units: pixels against metres
// at 0.1 metres to the pixel, degrees against radians, and pixels per step against pixels per
// second.
const char *const kM2 = "The current room does not have a physics world representation";
const char *const kM3 = "The physics fixture does not exist";
const char *const kM4 = "The instance does not have an associated physics representation";
const char *const kM5 = "A joint does not exist";
// Binding has its own text for a missing world, distinct from kM2, so a test can tell which check
// spoke.
const char *const kM6 = "Cannot bind a fixture if no physics world exists for the current room";

// Ids used throughout: 100001 is a, 100002 the ground, 100003 is b and 100004 is plain, the
// instance that starts without a body.
class PhysicsBuiltinsTest : public PhysicsGame {
protected:
  // Two boxes, (100, 100) and (100, 50), and the ground; no gravity.
  void StartPair() {
    qfarchive::Game game = DefaultGame();
    // With no gravity the boxes stay where they are placed, so anchor distances and overlap checks
    // can use the starting coordinates.
    game.rooms[0].gravityY = 0;
    game.rooms[0].instances.push_back(At(BOX, 100, 50, 100003));
    game.rooms[0].instances.push_back(At(PLAIN, 300, 300, 100004));
    ASSERT_TRUE(Start(game));
    a = Id(100001);
    b = Id(100003);
    plain = Id(100004);
    // Drops the text written while loading, so later console checks see what the test itself
    // caused.
    TakeConsole();
  }
  double Revolute(double lower, double upper) {
    // The joint pins a to b at pixel (108, 80). The limits are in degrees, and the 1 after them
    // switches the limits on, which selector 21 reads back.
    return G("physics_joint_revolute_create", a,
             {R(100001), R(100003), R(108), R(80), R(lower), R(upper), R(1), R(0), R(0), R(0), R(0)});
  }
  // A result of 0 is not proof of a live joint: a missing id and a selector the joint kind does
  // not list both read 0 as well.
  double Joint(int id, int selector) { return G("physics_joint_get_value", a, {R(id), R(selector)}); }
  void TearDown() override {
    // Definitions are reached through static calls rather than through the room, so they are
    // cleared here before the game goes, and one test leaves none to the next.
    CPhysicsFixture::DeleteAll();
    PhysicsGame::TearDown();
  }
  // Null until StartPair has entered the room.
  CInstance *a = nullptr, *b = nullptr, *plain = nullptr;
};

TEST_F(PhysicsBuiltinsTest, RevoluteLimitsReadBackInDegrees) {
  StartPair();
  const double j = Revolute(-45, 45);
  ASSERT_GE(j, 0);
  EXPECT_NEAR(Joint(static_cast<int>(j), 19), -45, 1e-4);
  EXPECT_NEAR(Joint(static_cast<int>(j), 20), 45, 1e-4);
  EXPECT_EQ(Joint(static_cast<int>(j), 21), 1);
  auto *rj = static_cast<b2RevoluteJoint *>(CPhysicsJoint::Find(static_cast<int>(j))->m_joint);
  // Box2D holds radians: -45 degrees is -0.7853982. The selectors read degrees, so the joint
  // itself is checked to show that the conversion happens in both directions.
  EXPECT_FLOAT_EQ(rj->GetLowerLimit(), -0.7853982f);
  G("physics_joint_set_value", a, {R(j), R(20), R(30)});
  EXPECT_NEAR(Joint(static_cast<int>(j), 20), 30, 1e-4);
}

TEST_F(PhysicsBuiltinsTest, DistanceLengthIsTheAnchorDistanceInMetres) {
  StartPair();
  const double j = G("physics_joint_distance_create", a, {R(100001), R(100003), R(108), R(108), R(108), R(58), R(0)});
  ASSERT_GE(j, 0);
  // The anchors (108, 108) and (108, 58) are 50 pixels apart, and 50 * 0.1 gives 5 metres. The
  // length is read in metres, not converted back to pixels.
  EXPECT_NEAR(Joint(static_cast<int>(j), 15), 5.0, 1e-5);
  // Selectors 0 and 3 give the first anchor's x and the second anchor's y, also in metres: 108 *
  // 0.1 = 10.8 and 58 * 0.1 = 5.8.
  EXPECT_NEAR(Joint(static_cast<int>(j), 0), 10.8, 1e-5);
  EXPECT_NEAR(Joint(static_cast<int>(j), 3), 5.8, 1e-5);
}

// Box2D keeps stiffness, not frequency: the Hz and ratio given are kept for
// reading back, and a new length moves the distance joint's limits with it.
TEST_F(PhysicsBuiltinsTest, SpringSettingsAndLengthReadBack) {
  StartPair();
  const double j = G("physics_joint_distance_create", a, {R(100001), R(100003), R(108), R(108), R(108), R(58), R(0)});
  ASSERT_GE(j, 0);
  const int id = static_cast<int>(j);
  // Selector 18 is the frequency in Hz and 17 the damping ratio. The ratio is set second, and the
  // frequency must survive that.
  G("physics_joint_set_value", a, {R(j), R(18), R(4)});
  G("physics_joint_set_value", a, {R(j), R(17), R(0.5)});
  EXPECT_FLOAT_EQ(static_cast<float>(Joint(id, 18)), 4.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(Joint(id, 17)), 0.5f);
  auto *dj = static_cast<b2DistanceJoint *>(CPhysicsJoint::Find(id)->m_joint);
  EXPECT_GT(dj->GetStiffness(), 0.0f);
  // The new length is given in metres. Both limits must follow it, or the joint would go on
  // holding the old 5 metres.
  G("physics_joint_set_value", a, {R(j), R(15), R(3)});
  EXPECT_NEAR(Joint(id, 15), 3, 1e-5);
  EXPECT_NEAR(dj->GetMinLength(), 3, 1e-5);
  EXPECT_NEAR(dj->GetMaxLength(), 3, 1e-5);
  // Selectors not listed for the kind read 0 and change nothing.
  EXPECT_EQ(Joint(id, 19), 0);
  EXPECT_EQ(Joint(id, 99), 0);
  G("physics_joint_set_value", a, {R(j), R(22), R(9)});
  EXPECT_NEAR(Joint(id, 15), 3, 1e-5);
  Step(3);
  // The anchors began 5 metres apart, so a distance within 0.6 of 3 shows that the new length acts
  // on the bodies and is not merely stored.
  EXPECT_NEAR(b2Distance(dj->GetAnchorA(), dj->GetAnchorB()), 3, 0.6);
}

TEST_F(PhysicsBuiltinsTest, WeldReferenceAngleAndRopeMaximum) {
  StartPair();
  const double w = G("physics_joint_weld_create", a, {R(100001), R(100003), R(108), R(80), R(90), R(0), R(0), R(0)});
  ASSERT_GE(w, 0);
  // The 90 degrees passed in become radians with the sign turned: -1.5707964.
  EXPECT_FLOAT_EQ(static_cast<float>(Joint(static_cast<int>(w), 8)), -1.5707964f);
  const double r = G("physics_joint_rope_create", a,
                     {R(100001), R(100003), R(108), R(108), R(108), R(58), R(70), R(0)});
  ASSERT_GE(r, 0);
  EXPECT_EQ(CPhysicsJoint::Find(static_cast<int>(r))->m_kind, 10);
  // The rope's maximum is given in pixels but read in metres: 70 * 0.1 = 7.
  EXPECT_NEAR(Joint(static_cast<int>(r), 22), 7.0, 1e-5);
}

TEST_F(PhysicsBuiltinsTest, GearTakesTwoRevolutesButNotDistanceAndRope) {
  StartPair();
  // Makes a revolute joint at x 108 with its limits off. The order of the two ids matters, because
  // a gear drives the second body of each joint it is given.
  auto pin = [this](int first, int second, double y) {
    return G("physics_joint_revolute_create", a,
             {R(first), R(second), R(108), R(y), R(0), R(0), R(0), R(0), R(0), R(0), R(0)});
  };
  // The ground comes first in both joints, which leaves the moving boxes as the second bodies and
  // makes the pair fit for a gear.
  const double r1 = pin(100002, 100001, 108), r2 = pin(100002, 100003, 58);
  ASSERT_GE(r1, 0);
  ASSERT_GE(r2, 0);
  EXPECT_GE(G("physics_joint_gear_create", a, {R(100001), R(100003), R(r1), R(r2), R(1)}), 0);
  const double d = G("physics_joint_distance_create", a, {R(100001), R(100003), R(108), R(108), R(108), R(58), R(0)});
  const double rope = G("physics_joint_rope_create", a,
                        {R(100001), R(100003), R(108), R(108), R(108), R(58), R(70), R(0)});
  EXPECT_EQ(G("physics_joint_gear_create", a, {R(100001), R(100003), R(d), R(rope), R(1)}), -1);
  // One joint cannot be geared to itself, even though its kind is accepted.
  EXPECT_EQ(G("physics_joint_gear_create", a, {R(100001), R(100003), R(r1), R(r1), R(1)}), -1);
  // Box2D would abort on a geared joint that drives a static body.
  const double toGround = pin(100003, 100002, 58);
  EXPECT_EQ(G("physics_joint_gear_create", a, {R(100001), R(100003), R(r1), R(toGround), R(1)}), -1);
}

TEST_F(PhysicsBuiltinsTest, JointHandlesAndSelfJointsAreChecked) {
  StartPair();
  // An unknown id must give both the 0 and the console message, since 0 alone could be a real
  // reading.
  EXPECT_EQ(G("physics_joint_get_value", a, {R(999), R(0)}), 0);
  EXPECT_TRUE(Reported(kM5));
  G("physics_joint_delete", a, {R(999)});
  EXPECT_EQ(G("physics_joint_revolute_create", a,
              {R(100001), R(100001), R(108), R(80), R(0), R(0), R(0), R(0), R(0), R(0), R(0)}),
            -1);
  // Instance 100004 has no body. With two instances involved the text starts with "An instance",
  // so kM4 would not match here.
  EXPECT_EQ(G("physics_joint_distance_create", a, {R(100001), R(100004), R(0), R(0), R(1), R(1), R(0)}), -1);
  EXPECT_TRUE(Reported("An instance does not have an associated physics representation"));
  const double j = Revolute(0, 0);
  G("physics_joint_delete", a, {R(j)});
  EXPECT_EQ(CPhysicsJoint::Find(static_cast<int>(j)), nullptr);
}

TEST_F(PhysicsBuiltinsTest, DestroyingABodyDropsItsJointRecords) {
  StartPair();
  const double j = Revolute(-10, 10);
  ASSERT_NE(CPhysicsJoint::Find(static_cast<int>(j)), nullptr);
  // Rebuilding replaces b's body, and Box2D destroys a body's joints along with it. The joint
  // record has to go too, or Find would hand out a pointer to a freed joint.
  b->RebuildPhysics(m_room);
  EXPECT_EQ(CPhysicsJoint::Find(static_cast<int>(j)), nullptr);
  EXPECT_EQ(Joint(static_cast<int>(j), 19), 0);
  // Steps the world once the joint is gone, to show that nothing still reaches for it.
  Step(2);
}

TEST_F(PhysicsBuiltinsTest, NinthPolygonPointIsRefused) {
  StartPair();
  const double f = G("physics_fixture_create", a);
  G("physics_fixture_set_polygon_shape", a, {R(f)});
  for (int k = 0; k < 8; ++k) {
    // Eight points 45 degrees apart on a circle of 10 pixels. With y pointing down, a growing
    // angle runs clockwise on screen, the order that the message below asks for.
    const double t = k * 2 * 3.14159265 / 8;
    G("physics_fixture_add_point", a, {R(f), R(10 * std::cos(t)), R(10 * std::sin(t))});
  }
  EXPECT_EQ(TakeConsole().find("no more than 8 points"), std::string::npos);
  G("physics_fixture_add_point", a, {R(f), R(1), R(1)});
  EXPECT_TRUE(
      Reported("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points"));
  // The refused point must leave the count at 8, so the polygon built so far is still intact.
  EXPECT_EQ(CPhysicsFixture::Find(static_cast<int>(f))->pointCount, 8);
}

TEST_F(PhysicsBuiltinsTest, ChainPointStorageGrowsByHalves) {
  StartPair();
  const double f = G("physics_fixture_create", a);
  G("physics_fixture_set_chain_shape", a, {R(f), R(0)});
  CPhysicsFixture *def = CPhysicsFixture::Find(static_cast<int>(f));
  std::vector<int> capacities;
  for (int k = 0; k < 20; ++k) {
    G("physics_fixture_add_point", a, {R(f), R(k * 4), R((k % 2) * 3)});
    // Notes the capacity only when it changes, which leaves one entry for each growth of the
    // storage.
    if (capacities.empty() || capacities.back() != def->pointCapacity) capacities.push_back(def->pointCapacity);
  }
  // Each growth adds half: 8 + 4 = 12, 12 + 6 = 18, 18 + 9 = 27. Twenty points therefore end in
  // room for 27.
  EXPECT_EQ(capacities, (std::vector<int>{8, 12, 18, 27}));
  EXPECT_EQ(def->pointCount, 20);
  // The box already has fixture 0 from its physics block, so the chain becomes fixture 1.
  EXPECT_EQ(G("physics_fixture_bind", a, {R(f), R(100001)}), 1);
}

TEST_F(PhysicsBuiltinsTest, BindReturnsPerInstanceFixtureIdsAndSetsTheMass) {
  StartPair();
  const double f = G("physics_fixture_create", a);
  G("physics_fixture_set_circle_shape", a, {R(f), R(8)});
  G("physics_fixture_set_density", a, {R(f), R(2)});
  const float before = Body(100001)->GetMass();
  // The target -1 stands for the calling instance, here a. Its own fixture is number 0, so the new
  // one gets 1.
  EXPECT_EQ(G("physics_fixture_bind", a, {R(f), R(-1)}), 1);
  EXPECT_GT(Body(100001)->GetMass(), before);
  EXPECT_NEAR(Body(100001)->m_body->GetPosition().x, 10.0f, 1e-5); // the body did not move
  EXPECT_EQ(G("physics_remove_fixture", a, {R(100001), R(1)}), 1);
  // An id already removed answers 0. The mass must then be back at its old value, so removal
  // recomputes it just as binding does.
  EXPECT_EQ(G("physics_remove_fixture", a, {R(100001), R(1)}), 0);
  EXPECT_NEAR(Body(100001)->GetMass(), before, 1e-5);
  // A first bind to an instance without a body makes one, id 0.
  EXPECT_EQ(G("physics_fixture_bind", a, {R(f), R(100004)}), 0);
  ASSERT_NE(plain->GetPhysicsObject(), nullptr);
  EXPECT_TRUE(plain->GetPhysicsObject()->IsDynamic());
}

TEST_F(PhysicsBuiltinsTest, DefinitionSettersKeepTheirValues) {
  StartPair();
  const double id = G("physics_fixture_create", a);
  // Flags are not a plain test for non-zero: 0.6 here counts as true, while 0.4 for awake below
  // counts as false.
  G("physics_fixture_set_sensor", a, {R(id), R(0.6)});
  G("physics_fixture_set_awake", a, {R(id), R(0.4)});
  G("physics_fixture_set_linear_damping", a, {R(id), R(0.3)});
  G("physics_fixture_set_angular_damping", a, {R(id), R(0.2)});
  G("physics_fixture_set_friction", a, {R(id), R(0.9)});
  G("physics_fixture_set_restitution", a, {R(id), R(0.4)});
  G("physics_fixture_set_collision_group", a, {R(id), R(-3)});
  G("physics_fixture_set_kinematic", a, {R(id)});
  const CPhysicsFixture *f = CPhysicsFixture::Find(static_cast<int>(id));
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->def.isSensor);
  EXPECT_FALSE(f->awake);
  EXPECT_FLOAT_EQ(f->linearDamping, 0.3f);
  EXPECT_FLOAT_EQ(f->angularDamping, 0.2f);
  EXPECT_FLOAT_EQ(f->def.friction, 0.9f);
  EXPECT_FLOAT_EQ(f->def.restitution, 0.4f);
  EXPECT_EQ(f->def.filter.groupIndex, -3);
  EXPECT_TRUE(f->kinematic);
  G("physics_fixture_set_density", a, {R(777), R(1)});
  EXPECT_TRUE(Reported(kM3));
  G("physics_fixture_delete", a, {R(id)});
  EXPECT_EQ(CPhysicsFixture::Find(static_cast<int>(id)), nullptr);
  G("physics_fixture_delete", a, {R(id)}); // a missing id: no message
  // The same text was reported for id 777 above and taken from the console by that check, so
  // finding it here would mean the second delete had spoken.
  EXPECT_EQ(TakeConsole().find(kM3), std::string::npos);
}

TEST_F(PhysicsBuiltinsTest, FixtureSettersOnTheBody) {
  StartPair();
  // Fixture 0 is the one made from the box's physics block, so these calls change a live body, not
  // a definition.
  G("physics_set_density", a, {R(0), R(1.5)});
  EXPECT_FLOAT_EQ(static_cast<float>(G("physics_get_density", a, {R(0)})), 1.5f);
  G("physics_set_friction", a, {R(0), R(0.7)});
  EXPECT_FLOAT_EQ(static_cast<float>(G("physics_get_friction", a, {R(0)})), 0.7f);
  G("physics_set_restitution", a, {R(0), R(0.3)});
  EXPECT_FLOAT_EQ(static_cast<float>(G("physics_get_restitution", a, {R(0)})), 0.3f);
  // An instance without a body reads -1, unlike joint values, where a missing handle reads 0.
  EXPECT_EQ(G("physics_get_density", plain, {R(0)}), -1);
  EXPECT_TRUE(Reported(kM4));
}

TEST_F(PhysicsBuiltinsTest, ErrorsComeInTheirOrder) {
  StartPair();
  // A missing definition is reported before a missing world.
  World(); // the room keeps its world; test the definition first
  EXPECT_EQ(G("physics_fixture_bind", a, {R(555), R(-1)}), -1);
  EXPECT_TRUE(Reported(kM3));
  // Without a world.
  const double f = G("physics_fixture_create", a);
  CPhysicsWorld *world = World();
  // Takes the world away from the room while the bodies stay alive. The pointer is kept in a local
  // because the world must be put back at the end.
  m_room->SetPhysicsWorld(nullptr);
  EXPECT_EQ(G("physics_fixture_bind", a, {R(555), R(-1)}), -1);
  std::string text = TakeConsole();
  EXPECT_NE(text.find(kM3), std::string::npos);
  EXPECT_EQ(text.find(kM6), std::string::npos);
  EXPECT_EQ(G("physics_fixture_bind", a, {R(f), R(-1)}), -1);
  EXPECT_TRUE(Reported(kM6));
  // test_overlap: a missing body first, then the missing world.
  G("physics_test_overlap", plain, {R(0), R(0), R(0), R(-3)});
  text = TakeConsole();
  EXPECT_NE(text.find(kM4), std::string::npos);
  EXPECT_EQ(text.find(kM2), std::string::npos);
  G("physics_test_overlap", a, {R(0), R(0), R(0), R(-3)});
  EXPECT_TRUE(Reported(kM2));
  // The room gets its world back before TearDown, so the game is closed down in the state it was
  // loaded in.
  m_room->SetPhysicsWorld(world);
}

TEST_F(PhysicsBuiltinsTest, TestOverlapAtAPlace) {
  StartPair();
  // Asks about a place, not the current state: a really stands at (100, 100), and at (100, 50) it
  // would lie on b.
  EXPECT_EQ(G("physics_test_overlap", a, {R(100), R(50), R(0), R(100003)}), 1);
  // At y 10 the box is 40 pixels above b, more than its height of 16, so the two cannot touch.
  EXPECT_EQ(G("physics_test_overlap", a, {R(100), R(10), R(0), R(100003)}), 0);
  EXPECT_EQ(G("physics_test_overlap", a, {R(100), R(50), R(0), R(BOX)}), 1);
}

TEST_F(PhysicsBuiltinsTest, VariablesConvertUnits) {
  StartPair();
  m_room->SetSpeed(30);
  ASSERT_TRUE(Physics_SetVariable(a, PHYV_SPEED_X, 2));
  // The room now runs at 30: 2 pixels per step * 30 = 60 pixels per second, and 60 * 0.1 = 6
  // metres per second. Using the starting speed of 60 would give 12.
  EXPECT_NEAR(Body(100001)->m_body->GetLinearVelocity().x, 60 * 0.1f, 1e-5);
  ScriptValue v{};
  ASSERT_TRUE(Physics_GetVariable(a, PHYV_LINEAR_VELOCITY_X, 0, &v));
  EXPECT_NEAR(v.real, 60, 1e-3);
  ASSERT_TRUE(Physics_GetVariable(a, PHYV_SPEED, 0, &v));
  // Speed divides by the room speed again: 60 pixels per second / 30 = 2 pixels per step.
  EXPECT_NEAR(v.real, 2, 1e-4);
  // A static body given a velocity turns kinematic; (0, 0) keeps it static.
  CInstance *ground = Id(100002);
  ASSERT_TRUE(Physics_SetVariable(ground, PHYV_LINEAR_VELOCITY_X, 0));
  ASSERT_TRUE(Physics_GetVariable(ground, PHYV_KINEMATIC, 0, &v));
  EXPECT_EQ(v.real, 0);
  ASSERT_TRUE(Physics_SetVariable(ground, PHYV_LINEAR_VELOCITY_X, 5));
  ASSERT_TRUE(Physics_GetVariable(ground, PHYV_KINEMATIC, 0, &v));
  EXPECT_EQ(v.real, 1);
  // Without a body both the reader and the writer return false instead of supplying a default.
  EXPECT_FALSE(Physics_GetVariable(plain, PHYV_MASS, 0, &v));
  EXPECT_FALSE(Physics_SetVariable(plain, PHYV_ROTATION, 3));
}

TEST_F(PhysicsBuiltinsTest, WorldBuiltins) {
  StartPair();
  G("physics_world_update_speed", a, {R(120)});
  EXPECT_EQ(World()->GetUpdateSpeed(), 120);
  G("physics_world_update_iterations", a, {R(6)});
  EXPECT_EQ(World()->GetIterations(), 6);
  G("physics_world_gravity", a, {R(1), R(2)});
  EXPECT_FLOAT_EQ(World()->GetB2World()->GetGravity().y, 2.0f);
  G("physics_pause_enable", a, {R(1)});
  EXPECT_TRUE(World()->IsPaused());
  G("physics_world_create", a, {R(0.5)});
  EXPECT_FLOAT_EQ(World()->GetPixelToMetreScale(), 0.5f);
  // Creating a world starts from the room's speed, so the 120 set above does not carry over.
  EXPECT_EQ(World()->GetUpdateSpeed(), m_room->GetSpeed());
  G("physics_world_create", a, {R(0)});
  EXPECT_TRUE(Reported("scale must be greater than 0"));
  // A refused scale must leave the world and its 0.5 as they were.
  EXPECT_FLOAT_EQ(World()->GetPixelToMetreScale(), 0.5f);
}

} // namespace
} // namespace phystest
