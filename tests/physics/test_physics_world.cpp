// The world's step: Box2D's integration seen through the instances, the
// sub-steps, the write-back, the scale refusal and the category table.
#include "PhysicsFixture.h"

#include "Files/Object/Instance_Class.h"
#include "Files/Physics/Physics_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Variable/Variable_BuiltIn.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace phystest {
namespace {

class PhysicsWorldTest : public PhysicsGame {};

TEST_F(PhysicsWorldTest, RoomRecordMakesTheWorldWithItsSettings) {
  ASSERT_TRUE(Start(DefaultGame()));
  EXPECT_FLOAT_EQ(World()->GetPixelToMetreScale(), 0.1f);
  EXPECT_EQ(World()->GetUpdateSpeed(), 60);
  EXPECT_EQ(World()->GetIterations(), 10);
  EXPECT_FLOAT_EQ(World()->GetB2World()->GetGravity().y, 10.0f);
  ASSERT_NE(Body(100001), nullptr);
  ASSERT_NE(Body(100002), nullptr);
  EXPECT_TRUE(Body(100001)->IsDynamic());
  EXPECT_EQ(Body(100002)->m_body->GetType(), b2_staticBody);
}

// Free fall follows v += g dt, then y += v dt, in single precision, until
// the box reaches the ground; from then on it rests on the ground's top.
TEST_F(PhysicsWorldTest, FallingBoxFollowsTheIntegrationThenRestsOnTheGround) {
  ASSERT_TRUE(Start(DefaultGame()));
  CInstance *box = Id(100001);
  const float dt = 1.0f / 60.0f;
  float v = 0, y = 100 * 0.1f;
  int freeSteps = 0;
  for (int step = 1; step <= 200; ++step) {
    Step();
    v += 10.0f * dt;
    y += v * dt;
    const float expected = y * (1 / 0.1f);
    if (expected + 16 < 199) { // clear of the ground by more than the contact skin
      ASSERT_NEAR(box->GetY(), expected, 1e-3) << "step " << step;
      ++freeSteps;
    }
  }
  EXPECT_GT(freeSteps, 60);
  EXPECT_NEAR(box->GetY() + 16, 200, 1.0);
  EXPECT_NEAR(box->GetX(), 100, 1.0);
}

TEST_F(PhysicsWorldTest, SubStepsSplitTheGameStep) {
  struct Case {
    int updateSpeed, roomSpeed;
    float velocity; // m/s after one game step from rest
  };
  const Case cases[] = {
      {60, 30, 10.0f / 60 + 10.0f / 60},
      {30, 60, 10.0f / 60},
      {45, 30, 10.0f / 45 + 10.0f * (0.5f / 45)},
      {100, 30, 10.0f * 0.01f * 3 + 10.0f * (0.01f * (100.0f / 30 - 3))},
  };
  for (const Case &c : cases) {
    qfarchive::Game game = DefaultGame();
    game.rooms[0].speed = c.roomSpeed;
    ASSERT_TRUE(Start(game));
    World()->SetUpdateSpeed(c.updateSpeed);
    Step();
    EXPECT_NEAR(Body(100001)->m_body->GetLinearVelocity().y, c.velocity, 1e-5) << c.updateSpeed << "/" << c.roomSpeed;
    TearDown();
    SetUp();
  }
}

TEST_F(PhysicsWorldTest, UpdateSpeedZeroStepsNothingButWritesBack) {
  ASSERT_TRUE(Start(DefaultGame()));
  World()->SetUpdateSpeed(0);
  CInstance *box = Id(100001);
  ASSERT_TRUE(Physics_SetVariable(box, PHYV_POSITION_X, 150));
  Step();
  EXPECT_FLOAT_EQ(Body(100001)->m_body->GetLinearVelocity().y, 0.0f);
  EXPECT_NEAR(box->GetX(), 150, 1e-3);
  EXPECT_NEAR(box->GetY(), 100, 1e-3);
}

TEST_F(PhysicsWorldTest, RoomSpeedZeroAndPauseDoNothing) {
  ASSERT_TRUE(Start(DefaultGame()));
  World()->Update(0, false);
  EXPECT_FLOAT_EQ(Body(100001)->m_body->GetLinearVelocity().y, 0.0f);
  World()->SetPaused(true);
  Step(5);
  EXPECT_FLOAT_EQ(Body(100001)->m_body->GetLinearVelocity().y, 0.0f);
  EXPECT_NEAR(Id(100001)->GetY(), 100, 1e-3);
  World()->SetPaused(false);
  Step();
  EXPECT_GT(Body(100001)->m_body->GetLinearVelocity().y, 0.0f);
}

// The game loop's movement pass hands a physics room to the world and
// skips its own motion and collision pass.
TEST_F(PhysicsWorldTest, MovementPassStepsTheWorld) {
  ASSERT_TRUE(Start(DefaultGame()));
  Id(100001)->i_hspeed = 5; // ordinary motion does not apply to a body
  EXPECT_TRUE(HandleInstanceMovement(false));
  EXPECT_GT(Body(100001)->m_body->GetLinearVelocity().y, 0.0f);
  EXPECT_NEAR(Id(100001)->GetX(), 100, 1e-4);
}

// A circle block: point 0 is the centre (the body offset), point 1's x the
// radius; a circle keeps one scale, and a block without its two points is
// reported and gets no body.
TEST_F(PhysicsWorldTest, CircleBlocksFromTheObject) {
  qfarchive::Game game = DefaultGame();
  game.rooms[0].gravityY = 0;
  game.objects[GHOST].shape = 0;
  game.objects[GHOST].points = {{8, 8}, {8, 0}};
  game.objects[PLAIN].usesPhysics = true;
  game.objects[PLAIN].shape = 0;
  game.objects[PLAIN].points = {{8, 8}};
  game.rooms[0].instances = {gametest::At(GHOST, 100, 100, 100001), gametest::At(GHOST, 200, 100, 100002),
                             gametest::At(PLAIN, 300, 100, 100003)};
  game.rooms[0].instances[1].xscale = 2;
  ASSERT_TRUE(Start(game));
  const b2Body *b = Body(100001)->m_body;
  EXPECT_NEAR(b->GetPosition().x, 10.8f, 1e-5);
  EXPECT_NEAR(b->GetPosition().y, 10.8f, 1e-5);
  ASSERT_EQ(b->GetFixtureList()->GetType(), b2Shape::e_circle);
  EXPECT_NEAR(b->GetFixtureList()->GetShape()->m_radius, 0.8f, 1e-6);
  EXPECT_NEAR(Body(100002)->m_body->GetFixtureList()->GetShape()->m_radius, 0.8f, 1e-6); // scale 1
  const std::string text = TakeConsole();
  EXPECT_NE(text.find("Image scale for physics object using circle collision should not vary across axes: obj_ghost"),
            std::string::npos);
  EXPECT_NE(text.find("Corrupt shape data for obj_plain"), std::string::npos);
  EXPECT_EQ(Body(100003), nullptr);
  Step();
  EXPECT_NEAR(Id(100001)->GetX(), 100, 1e-4);
}

// A mirrored image keeps the polygon's winding: the points go in reverse.
TEST_F(PhysicsWorldTest, MirroredPolygonStillBinds) {
  qfarchive::Game game = DefaultGame();
  game.rooms[0].instances[0].xscale = -1;
  ASSERT_TRUE(Start(game));
  ASSERT_NE(Body(100001), nullptr);
  const auto *shape = static_cast<const b2PolygonShape *>(Body(100001)->m_body->GetFixtureList()->GetShape());
  ASSERT_EQ(shape->m_count, 4);
  float left = 1e9f;
  for (int i = 0; i < 4; ++i) left = std::min(left, shape->m_vertices[i].x);
  EXPECT_NEAR(left, -1.6f, 1e-5);
}

TEST_F(PhysicsWorldTest, ScaleOfZeroOrLessIsRefused) {
  for (float scale : {0.0f, -0.5f, NAN}) {
    EXPECT_EQ(Physics_CreateRoomWorld(scale, 30, 0, 10), nullptr);
    EXPECT_TRUE(Reported("pixel-to-metre scale")) << scale;
  }
  CPhysicsWorld *w = Physics_CreateRoomWorld(0.05f, 30, 0, 10);
  ASSERT_NE(w, nullptr);
  delete w;
}

TEST_F(PhysicsWorldTest, CopyTakesSettingsAndGravityButNoBodies) {
  ASSERT_TRUE(Start(DefaultGame()));
  World()->SetIterations(4);
  World()->SetUpdateSpeed(90);
  World()->SetGravity(3, -2);
  CPhysicsWorld *copy = CPhysicsWorld::CopyFrom(*World());
  EXPECT_EQ(copy->GetIterations(), 4);
  EXPECT_EQ(copy->GetUpdateSpeed(), 90);
  EXPECT_FLOAT_EQ(copy->GetPixelToMetreScale(), 0.1f);
  EXPECT_FLOAT_EQ(copy->GetB2World()->GetGravity().x, 3.0f);
  EXPECT_EQ(copy->GetB2World()->GetBodyCount(), 0);
  delete copy;
}

TEST_F(PhysicsWorldTest, ImageAngleBecomesTheBodyAngleAndBack) {
  qfarchive::Game game = DefaultGame();
  game.rooms[0].gravityY = 0;
  game.rooms[0].instances[0].angle = 90;
  ASSERT_TRUE(Start(game));
  EXPECT_NEAR(Body(100001)->m_body->GetAngle(), -PHYSICS_PI / 2, 1e-6);
  Step();
  EXPECT_NEAR(Id(100001)->GetImageAngle(), 90, 1e-4);
  ScriptValue v{};
  ASSERT_TRUE(Physics_GetVariable(Id(100001), PHYV_ROTATION, 0, &v));
  EXPECT_NEAR(v.real, -90, 1e-4);
}

// Same start, same steps: bit-identical bodies.
TEST_F(PhysicsWorldTest, SteppingIsDeterministic) {
  auto run = [this](std::vector<float> *out) {
    qfarchive::Game game = DefaultGame();
    game.rooms[0].instances.push_back(gametest::At(BOX, 110, 60, 100003));
    game.rooms[0].instances.push_back(gametest::At(BOX, 90, 20, 100004));
    ASSERT_TRUE(Start(game));
    Step(600);
    for (int id : {100001, 100003, 100004}) {
      const b2Body *b = Body(id)->m_body;
      out->push_back(b->GetPosition().x);
      out->push_back(b->GetPosition().y);
      out->push_back(b->GetAngle());
    }
  };
  ExpectSameRunTwice(run);
}

} // namespace
} // namespace phystest
