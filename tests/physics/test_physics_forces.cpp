// Forces as a game applies them: physics_apply_force made before the
// world's update acts in that update, through every sub-step of it, and is
// gone after it. A recorded scene: a box without gravity pushed along x for
// three steps and then left alone; its velocity after each step.
#include "PhysicsFixture.h"

#include "Files/Object/Instance_Class.h"
#include "Files/Physics/Physics_Main.h"

#include <string>
#include <vector>

namespace phystest {
namespace {

using bttest::R;

class PhysicsForcesTest : public PhysicsGame {};

TEST_F(PhysicsForcesTest, AForceActsInTheNextUpdateThroughItsSubStepsAndIsGoneAfterIt) {
  struct Case {
    int updateSpeed, roomSpeed; // sub-steps: update / room, the last one partial
  };
  const Case cases[] = {{60, 60}, {120, 60}, {180, 60}, {90, 60}, {30, 60}};
  const float force = 40; // newtons along x
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.updateSpeed) + "/" + std::to_string(c.roomSpeed));
    qfarchive::Game game = DefaultGame();
    game.rooms[0].gravityY = 0;
    game.rooms[0].speed = c.roomSpeed;
    ASSERT_TRUE(Start(game));
    World()->SetUpdateSpeed(c.updateSpeed);
    CInstance *box = Id(100001);
    const b2Body *body = Body(100001)->m_body;
    // The whole update lasts one room step: its sub-steps add up to
    // 1 / room speed, each under the force.
    const float perStep = force / body->GetMass() / static_cast<float>(c.roomSpeed);
    std::vector<float> seen, want;
    for (int step = 1; step <= 6; ++step) {
      if (step <= 3) G("physics_apply_force", box, {R(box->GetX()), R(box->GetY()), R(force), R(0)});
      Step();
      seen.push_back(body->GetLinearVelocity().x);
      want.push_back(perStep * static_cast<float>(step <= 3 ? step : 3));
    }
    ASSERT_EQ(seen.size(), want.size());
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], want[i], want[i] * 1e-4f) << "step " << i + 1;
    EXPECT_NEAR(body->GetLinearVelocity().y, 0, 1e-6);
    TearDown();
    SetUp();
  }
}

} // namespace
} // namespace phystest
