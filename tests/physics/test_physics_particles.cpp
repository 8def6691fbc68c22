// The particle layer: group ids and their table, the buffer records, a pool
// held by fixtures, zombie and wall particles, determinism; and the debug
// drawing's flag and colour conversions.
#include "PhysicsFixture.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Physics/PhysicsDebugRender.h"
#include "Files/Physics/Physics_Main.h"

#include <cstring>

namespace phystest {
namespace {

using bttest::R;

// Drives the particle script functions through G and checks the outcome either through their
// getters or by reading the world's particle system directly. The fixture tests begin with
// StartCup, which supplies the world and the calling instance; the two debug drawing tests need
// neither. Script coordinates are pixels and stored positions are metres at ten pixels each, hence
// the factor of 10 in the direct checks. Removal of particles is checked after a Step.
class PhysicsParticlesTest : public ParticleGame {};

TEST_F(PhysicsParticlesTest, SettingsStartFresh) {
  StartCup();
  // A maximum of 0 does not block creation: the other tests start the same way and add particles
  // without setting it.
  EXPECT_EQ(G("physics_particle_get_max_count", self), 0);
  EXPECT_FLOAT_EQ(static_cast<float>(G("physics_particle_get_density", self)), 1.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(G("physics_particle_get_damping", self)), 1.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(G("physics_particle_get_gravity_scale", self)), 1.0f);
  EXPECT_NEAR(G("physics_particle_get_radius", self), 2, 1e-5);
}

TEST_F(PhysicsParticlesTest, GroupIdsAreSlotsAndAreReused) {
  StartCup();
  EXPECT_EQ(Box(100, 170, 6, 6), 0);
  EXPECT_EQ(Box(100, 150, 6, 6), 1);
  const double inOne = G("physics_particle_group_count", self, {R(1)});
  EXPECT_GT(inOne, 0);
  const double total = G("physics_particle_count", self);
  G("physics_particle_group_join", self, {R(0), R(0)}); // joined with itself: ignored
  EXPECT_EQ(G("physics_particle_count", self), total);
  // The second group empties into the first, so group 0 then holds the total of both.
  G("physics_particle_group_join", self, {R(0), R(1)});
  EXPECT_EQ(G("physics_particle_group_count", self, {R(1)}), 0);
  EXPECT_EQ(G("physics_particle_group_count", self, {R(0)}), total);
  // The join frees slot 1 at once, with no step in between, and the next group takes it.
  EXPECT_EQ(Box(100, 130, 4, 4), 1);
  G("physics_particle_group_delete", self, {R(0)});
  Step();
  // Slot 1 is still occupied here, so getting 0 shows that the lowest free slot is reused, not the
  // next number.
  EXPECT_EQ(Box(100, 170, 4, 4), 0);
  EXPECT_EQ(G("physics_particle_group_get_mass", self, {R(7)}), 0);
}

TEST_F(PhysicsParticlesTest, BufferRecordsFollowTheFlagOrder) {
  StartCup();
  World()->SetGravity(0, 0);
  // The arguments are flags, x, y, velocity x and y, colour, alpha and a whole number kept with
  // the particle. No step runs in this test, so the records must hold exactly these values.
  EXPECT_EQ(G("physics_particle_create", self, {R(0), R(10), R(20), R(1), R(2), R(0x0000FF), R(1), R(7)}), 0);
  EXPECT_EQ(G("physics_particle_create", self, {R(0), R(30), R(40), R(0), R(0), R(0x00FF00), R(0.5), R(9)}), 1);
  IBuffer buffer(64, buffer_grow, 1);
  // Mask 2 selects positions alone: two floats for each of two particles, 16 bytes.
  World()->WriteParticleData(&buffer, 2);
  // The write starts at the front of the data and leaves the position at 0, so the next write
  // replaces this one.
  EXPECT_EQ(buffer.Position(), 0);
  float xy[4];
  std::memcpy(xy, buffer.Data(), sizeof xy);
  EXPECT_NEAR(xy[0], 10, 1e-4);
  EXPECT_NEAR(xy[1], 20, 1e-4);
  EXPECT_NEAR(xy[2], 30, 1e-4);
  EXPECT_NEAR(xy[3], 40, 1e-4);
  // Without bit 2 the position is left out and the fields close up: flags in word 0, velocity in 1
  // and 2, colour in 3, the whole number in 4.
  World()->WriteParticleDataOne(0, &buffer, 1 | 4 | 8 | 16);
  uint32_t words[5];
  std::memcpy(words, buffer.Data(), sizeof words);
  EXPECT_EQ(words[0], 0u);
  float v[2];
  std::memcpy(v, &words[1], sizeof v);
  EXPECT_NEAR(v[0], 1, 1e-4);
  EXPECT_NEAR(v[1], 2, 1e-4);
  EXPECT_EQ(words[3], 0xFFFF0000u); // a << 24 | r << 16: red at bits 16-23
  EXPECT_EQ(static_cast<int32_t>(words[4]), 7);
  // Out of range writes nothing.
  std::memset(buffer.Data(), 0xAB, 8);
  // The valid indices are 0 and 1, so 2 is the first one past the end.
  World()->WriteParticleDataOne(2, &buffer, 2);
  EXPECT_EQ(buffer.Data()[0], 0xAB);
  // A bad buffer handle is reported, not dereferenced.
  G("physics_particle_get_data", self, {R(4242), R(2)});
  EXPECT_TRUE(Reported("Illegal Buffer Index"));
}

TEST_F(PhysicsParticlesTest, PoolInACupStaysInside) {
  StartCup();
  ASSERT_EQ(Box(100, 170, 20, 12), 0);
  const int count = static_cast<int>(G("physics_particle_count", self));
  ASSERT_GT(count, 20);
  Step(300);
  const CPhysicsParticleSystem &ps = World()->Particles();
  ASSERT_EQ(ps.Count(), count);
  for (int i = 0; i < count; ++i) {
    const b2Vec2 p = ps.Position(i);
    EXPECT_GE(p.x * 10, 68 + 1.5f) << i;
    EXPECT_LE(p.x * 10, 132 - 1.5f) << i;
    // y grows downwards, so this is the floor; nothing limits the particles from above.
    EXPECT_LE(p.y * 10, 200 - 1.5f) << i;
  }
}

TEST_F(PhysicsParticlesTest, ZombiesLeaveAndWallsStay) {
  StartCup();
  G("physics_particle_create", self, {R(4), R(100), R(100), R(0), R(0), R(0), R(1), R(0)});
  G("physics_particle_create", self, {R(2), R(100), R(120), R(0), R(0), R(0), R(1), R(0)});
  G("physics_particle_create", self, {R(0), R(80), R(100), R(0), R(0), R(0), R(1), R(0)});
  Step(10);
  const CPhysicsParticleSystem &ps = World()->Particles();
  ASSERT_EQ(ps.Count(), 2);
  EXPECT_NEAR(ps.Position(0).y * 10, 100, 1e-3);
  EXPECT_EQ(ps.Flags(0), 4u);
  // This particle was created at index 2 and moved down to 1 when the zombie before it was
  // removed.
  EXPECT_GT(ps.Position(1).y * 10, 100.5f);
  G("physics_particle_delete", self, {R(99)}); // out of range: ignored
  EXPECT_EQ(ps.Count(), 2);
}

TEST_F(PhysicsParticlesTest, MissingHandlesAreReportedOrIgnored) {
  StartCup();
  G("physics_particle_create", self, {R(0), R(100), R(100), R(0), R(0), R(0), R(1), R(0)});
  G("physics_particle_delete_region_poly", self, {R(777)});
  EXPECT_TRUE(Reported(DS_BadHandleMessage));
  G("physics_particle_draw", self, {R(1), R(0), R(55), R(0)}); // no such sprite
  G("physics_particle_draw", self, {R(1), R(0), R(0), R(-9)}); // a frame out of range wraps
  G("physics_particle_group_join", self, {R(3), R(8)});        // empty slots
  G("physics_particle_group_delete", self, {R(-4)});
  EXPECT_EQ(G("physics_particle_group_count", self, {R(12)}), 0);
  // 1e12 does not fit a 32-bit int, so the id has to be handled before it can serve as a slot.
  EXPECT_EQ(G("physics_particle_group_get_x", self, {R(1e12)}), 0);
  // The lone particle has survived every bad call above.
  EXPECT_EQ(G("physics_particle_count", self), 1);
  G("physics_particle_delete_region_circle", self, {R(100), R(100), R(5)});
  Step();
  EXPECT_EQ(G("physics_particle_count", self), 0);
}

TEST_F(PhysicsParticlesTest, ParticlesAreDeterministic) {
  auto run = [this](std::vector<float> *out) {
    // The scene is started inside the lambda, so a run never inherits particles from the one
    // before.
    StartCup();
    Box(100, 170, 20, 12);
    Box(90, 120, 8, 8);
    Step(600);
    const CPhysicsParticleSystem &ps = World()->Particles();
    for (int i = 0; i < ps.Count(); ++i) {
      out->push_back(ps.Position(i).x);
      out->push_back(ps.Position(i).y);
    }
  };
  ExpectSameRunTwice(run);
}

TEST(PhysicsDebugDraw, FlagsSixteenAndThirtyTwoSelectNothing) {
  EXPECT_EQ(PhysicsDebug_DrawFlags(16), 0u);
  EXPECT_EQ(PhysicsDebug_DrawFlags(32), 0u);
  EXPECT_EQ(PhysicsDebug_DrawFlags(16 | 32), 0u);
  EXPECT_EQ(PhysicsDebug_DrawFlags(1), static_cast<uint32_t>(b2Draw::e_shapeBit));
  // The bits are translated, not passed through: Box2D's own e_centerOfMassBit is 16, a value that
  // selects nothing as an input flag above.
  EXPECT_EQ(PhysicsDebug_DrawFlags(2 | 4), static_cast<uint32_t>(b2Draw::e_jointBit | b2Draw::e_centerOfMassBit));
}

TEST(PhysicsDebugDraw, ColourComponentsWrapAtAByte) {
  const uint32_t before = Draw_GetColour();
  PhysicsDebug_SetColour(b2Color(1, 0.5f, 0));
  // Components are scaled by 256 and cut to a byte: 1 gives 256, which wraps to 0, and 0.5 gives
  // 128.
  EXPECT_EQ(Draw_GetColour() & 0xFFFFFFu, Colour_Make(0, 128, 0));
  PhysicsDebug_SetColour(b2Color(0.25f, 0.999f, 0.1f));
  // Fractions are dropped, not rounded: 0.999 gives 255.7 and becomes 255, 0.1 gives 25.6 and
  // becomes 25.
  EXPECT_EQ(Draw_GetColour() & 0xFFFFFFu, Colour_Make(64, 255, 25));
  // The drawing colour is global state, so it is put back for whatever runs next.
  Draw_SetColour(before);
}

} // namespace
} // namespace phystest
