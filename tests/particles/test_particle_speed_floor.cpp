// A particle's speed change stops at 0: a negative increment slows a
// particle to a stand and never sends it backwards.
#include <gtest/gtest.h>

#include "Files/Base/Random.h"
#include "Files/Particle/Particle_System.h"
#include "Files/Particle/Particle_Type.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Global.h"

namespace {

// Steps single particles whose speed change is negative and checks speed and position after each
// update. The speed must stop at 0, and the particle must then stay where it is. Every case begins
// with emptied particle state and its own system and type.
class ParticleSpeedFloor : public ::testing::Test {
protected:
  void SetUp() override {
    Particle_ClearAll();
    Random_Seed(7);
    g_HeadlessRun = true;
  }
  void TearDown() override {
    Particle_ClearAll();
    g_HeadlessRun = false;
    Room_SetCurrent(nullptr);
  }
  // Needs a system that exists and holds a particle; the test asserts a count of 1 before using
  // it.
  static const Particle &First(int system) { return *ParticleSystem_Get(system)->particles[0]; }
};

TEST_F(ParticleSpeedFloor, ANegativeIncrementSlowsToAStand) {
  struct Case {
    float speed, increment;
    float speeds[4]; // after each of four steps
    float x[4];      // where the particle stands then (moving right)
  };
  // The speed changes before the move. In the first row 1.0 - 0.4 = 0.6 moves x to 0.6, then 0.2
  // moves it to 0.8. The next change would give -0.2, which becomes 0, so x stays at 0.8.
  const Case cases[] = {
      {1.0f, -0.4f, {0.6f, 0.2f, 0.0f, 0.0f}, {0.6f, 0.8f, 0.8f, 0.8f}},
      {2.0f, -0.5f, {1.5f, 1.0f, 0.5f, 0.0f}, {1.5f, 2.5f, 3.0f, 3.0f}},
      {0.0f, -1.0f, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
      {0.5f, -3.0f, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
  };
  for (const Case &c : cases) {
    Particle_ClearAll();
    const int s = ParticleSystem_Create();
    const int t = ParticleType_Create();
    ParticleType_Life(t, 100, 100);
    // Equal minimum and maximum leave nothing to the random draw, and the life of 100 outlasts the
    // four steps.
    ParticleType_Speed(t, c.speed, c.speed, c.increment, 0);
    ParticleSystem_ParticlesCreate(s, 0, 0, t, 1);
    ASSERT_EQ(ParticleSystem_ParticlesCount(s), 1);
    for (int step = 0; step < 4; ++step) {
      ParticleSystem_Update(s);
      EXPECT_NEAR(First(s).speed, c.speeds[step], 1e-5) << c.speed << " " << c.increment << " step " << step;
      EXPECT_NEAR(First(s).x, c.x[step], 1e-4) << c.speed << " " << c.increment << " step " << step;
      EXPECT_NEAR(First(s).y, 0.0f, 1e-4);
    }
  }
}

} // namespace
