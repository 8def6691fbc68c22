// What the particle and group flags do, one scene each, read back through
// the buffer writers and the group readers: springs, elastic triangles,
// viscosity, powder and surface tension, colour mixing, barriers,
// repulsion, reactions, static pressure, solid, rigid and can-be-empty
// groups, a group's strength, and flags changed on live particles and
// groups. Scenes without gravity sit far to the right of the cup, in open
// space.
#include "PhysicsFixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace phystest {
namespace {

using bttest::R;

struct ElasticStrengthRun {
  float squeezed = 0;   // height at the end of the squeeze
  float meanChange = 0; // mean shape change over the 240 steps after it
  std::vector<ParticleRecord> last;
};

class ParticleFlagsTest : public ParticleGame {
protected:
  void StartOpen() {
    StartCup();
    World()->SetGravity(0, 0);
  }
  double GroupValue(const char *reader, double id) { return G(reader, self, {R(id)}); }
  // An 18 px square of the given flags and group strength in the cup,
  // squeezed by thirty times its weight for 60 steps and let go; the scene
  // is started afresh afterwards.
  ElasticStrengthRun SqueezeSquare(int flags, double strength);
};

float FlagsDistance(const ParticleRecord &a, const ParticleRecord &b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The farthest a particle is from the particles' mean place.
float FlagsSpread(const std::vector<ParticleRecord> &ps) {
  float cx = 0, cy = 0;
  for (const ParticleRecord &p : ps) {
    cx += p.x;
    cy += p.y;
  }
  cx /= static_cast<float>(ps.size());
  cy /= static_cast<float>(ps.size());
  float most = 0;
  for (const ParticleRecord &p : ps) most = std::max(most, std::hypot(p.x - cx, p.y - cy));
  return most;
}

// The mean distance from each particle to its nearest other.
float FlagsMeanNearest(const std::vector<ParticleRecord> &ps) {
  float sum = 0;
  for (size_t i = 0; i < ps.size(); ++i) {
    float nearest = 1e9f;
    for (size_t j = 0; j < ps.size(); ++j)
      if (j != i) nearest = std::min(nearest, FlagsDistance(ps[i], ps[j]));
    sum += nearest;
  }
  return sum / static_cast<float>(ps.size());
}

float FlagsHeight(const std::vector<ParticleRecord> &ps) {
  float lo = 1e9f, hi = -1e9f;
  for (const ParticleRecord &p : ps) {
    lo = std::min(lo, p.y);
    hi = std::max(hi, p.y);
  }
  return hi - lo;
}

float FlagsWidth(const std::vector<ParticleRecord> &ps) {
  float lo = 1e9f, hi = -1e9f;
  for (const ParticleRecord &p : ps) {
    lo = std::min(lo, p.x);
    hi = std::max(hi, p.x);
  }
  return hi - lo;
}

// The largest change of any distance between two particles.
float FlagsShapeChange(const std::vector<ParticleRecord> &before, const std::vector<ParticleRecord> &after) {
  float most = 0;
  for (size_t i = 0; i < before.size(); ++i)
    for (size_t j = i + 1; j < before.size(); ++j)
      most = std::max(most, std::fabs(FlagsDistance(before[i], before[j]) - FlagsDistance(after[i], after[j])));
  return most;
}

TEST_F(ParticleFlagsTest, SpringPairStretchedReturnsToItsDistance) {
  StartOpen();
  // Made 3 px apart and flying apart at 120 px/s; a plain pair beside them.
  Particle(8, 300, 100, -60, 0);
  Particle(8, 303, 100, 60, 0);
  Particle(0, 300, 150, -60, 0);
  Particle(0, 303, 150, 60, 0);
  Step(4);
  std::vector<ParticleRecord> ps = All();
  EXPECT_GT(FlagsDistance(ps[0], ps[1]), 3.5f); // stretched
  Step(240);
  ps = All();
  EXPECT_NEAR(FlagsDistance(ps[0], ps[1]), 3.0f, 0.1f);
  EXPECT_LT(std::fabs(ps[0].vx - ps[1].vx), 1.0f);
  EXPECT_GT(FlagsDistance(ps[2], ps[3]), 100.0f);
}

TEST_F(ParticleFlagsTest, ElasticSquareSqueezedRegainsItsShape) {
  for (const int flags : {16, 0}) {
    SCOPED_TRACE(flags);
    StartCup();
    ASSERT_EQ(Box(100, 185, 9, 9, flags), 0);
    const std::vector<ParticleRecord> made = OfGroup(0);
    const float h0 = FlagsHeight(made), w0 = FlagsWidth(made);
    ASSERT_NEAR(h0, 18, 0.01f);
    Step(30);
    // Thirty times the weight squeezes it against the floor.
    G("physics_particle_set_gravity_scale", self, {R(30)});
    Step(60);
    const float squeezed = FlagsHeight(OfGroup(0));
    EXPECT_LT(squeezed, 0.9f * h0);
    G("physics_particle_set_gravity_scale", self, {R(1)});
    Step(240);
    const std::vector<ParticleRecord> after = OfGroup(0);
    if (flags == 16) {
      EXPECT_NEAR(FlagsHeight(after), h0, 0.05f * h0);
      EXPECT_NEAR(FlagsWidth(after), w0, 0.05f * w0);
    } else {
      EXPECT_LT(FlagsHeight(after), 0.8f * h0); // water stays spread
    }
    TearDown();
    SetUp();
  }
}

ElasticStrengthRun ParticleFlagsTest::SqueezeSquare(int flags, double strength) {
  ElasticStrengthRun r;
  StartCup();
  EXPECT_EQ(Box(100, 185, 9, 9, flags, 0, 0, 0, 0, 0xFFFFFF, strength), 0);
  const std::vector<ParticleRecord> made = OfGroup(0);
  Step(30);
  G("physics_particle_set_gravity_scale", self, {R(30)});
  Step(60);
  r.squeezed = FlagsHeight(OfGroup(0));
  G("physics_particle_set_gravity_scale", self, {R(1)});
  for (int k = 0; k < 24; ++k) {
    Step(10);
    r.meanChange += FlagsShapeChange(made, OfGroup(0)) / 24;
  }
  r.last = OfGroup(0);
  TearDown();
  SetUp();
  return r;
}

TEST_F(ParticleFlagsTest, WeakElasticSquareRegainsItsShapeLessThanAStrongOne) {
  // The square of the test above, squeezed the same way, at strengths 1,
  // 0.25 and 0, and a water square beside them.
  const ElasticStrengthRun strong = SqueezeSquare(16, 1), weak = SqueezeSquare(16, 0.25), none = SqueezeSquare(16, 0),
                           water = SqueezeSquare(0, 1);
  // The 18 px square gives way to 12.8 px at full strength, 6.9 px at a
  // quarter and 4.7 px with none, as water does.
  EXPECT_GT(strong.squeezed, 0.6f * 18);
  EXPECT_LT(weak.squeezed, 0.45f * 18);
  EXPECT_GT(weak.squeezed, none.squeezed + 1);
  // Let go, the strong square keeps within 0.6 px of its shape on the
  // whole, the weak one strays 2.3 px, and the one of no strength stays
  // a pool as far from its shape as water.
  EXPECT_LT(strong.meanChange, 1.0f);
  EXPECT_GT(weak.meanChange, 2 * strong.meanChange);
  EXPECT_GT(none.meanChange, 10 * weak.meanChange);
  // Strength 0 takes the triangles out whole: the square moves as water.
  ASSERT_EQ(none.last.size(), water.last.size());
  for (size_t i = 0; i < none.last.size(); ++i) {
    EXPECT_EQ(none.last[i].x, water.last[i].x) << i;
    EXPECT_EQ(none.last[i].y, water.last[i].y) << i;
  }
}

TEST_F(ParticleFlagsTest, GroupStrengthOutsideItsRangeIsHeldToIt) {
  // A strength past 4 would have a pass take out more than the whole
  // distortion, and grow it; below 0 (or not a number) it would push the
  // shape apart. They act as 4 and as 0.
  const ElasticStrengthRun four = SqueezeSquare(16, 4), huge = SqueezeSquare(16, 1000), zero = SqueezeSquare(16, 0),
                           negative = SqueezeSquare(16, -2), notNumber = SqueezeSquare(16, std::nan(""));
  auto same = [](const ElasticStrengthRun &l, const ElasticStrengthRun &r) {
    if (l.last.size() != r.last.size()) return false;
    for (size_t i = 0; i < l.last.size(); ++i)
      if (l.last[i].x != r.last[i].x || l.last[i].y != r.last[i].y) return false;
    return true;
  };
  EXPECT_TRUE(same(four, huge));
  EXPECT_TRUE(same(zero, negative));
  EXPECT_TRUE(same(zero, notNumber));
  for (const ParticleRecord &p : huge.last) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  EXPECT_LT(four.meanChange, 1.0f); // and 4 still holds the square
}

TEST_F(ParticleFlagsTest, ViscousPairMovingApartSlowsMoreThanWater) {
  StartOpen();
  Particle(32, 300, 100, -30, 0);
  Particle(32, 303, 100, 30, 0);
  Particle(0, 300, 150, -30, 0);
  Particle(0, 303, 150, 30, 0);
  Step(10);
  const std::vector<ParticleRecord> ps = All();
  const float viscous = ps[1].vx - ps[0].vx, water = ps[3].vx - ps[2].vx;
  EXPECT_NEAR(water, 60.0f, 0.5f);
  EXPECT_GT(viscous, 0.0f);
  EXPECT_LT(viscous, 0.8f * water);
}

TEST_F(ParticleFlagsTest, PowderSpreadsAndFallsApartWhereWaterStays) {
  StartOpen();
  const double water = Circle(300, 100, 12, 0), powder = Circle(400, 100, 12, 64);
  const float made = FlagsSpread(OfGroup(static_cast<int>(water)));
  ASSERT_EQ(OfGroup(static_cast<int>(water)).size(), OfGroup(static_cast<int>(powder)).size());
  Step(120);
  const std::vector<ParticleRecord> w = OfGroup(static_cast<int>(water)), p = OfGroup(static_cast<int>(powder));
  EXPECT_NEAR(FlagsSpread(w), made, 0.1f * made);
  EXPECT_GT(FlagsSpread(p), 1.3f * FlagsSpread(w));
  // Water keeps its 3 px spacing; powder grains end out of contact (4 px).
  EXPECT_NEAR(FlagsMeanNearest(w), 3.0f, 0.3f);
  EXPECT_GT(FlagsMeanNearest(p), 3.9f);
}

TEST_F(ParticleFlagsTest, TensileDropHoldsTogetherWhereWaterFliesApart) {
  StartOpen();
  // Both spin at a turn a second.
  const double water = Circle(300, 100, 12, 0, 0, 360), tensile = Circle(400, 100, 12, 128, 0, 360);
  const float made = FlagsSpread(OfGroup(static_cast<int>(water)));
  Step(120);
  EXPECT_GT(FlagsSpread(OfGroup(static_cast<int>(water))), 1.5f * made);
  EXPECT_LT(FlagsSpread(OfGroup(static_cast<int>(tensile))), 1.15f * made);
}

TEST_F(ParticleFlagsTest, TouchingColoursMixTowardTheirMean) {
  for (const int flags : {256, 0}) {
    SCOPED_TRACE(flags);
    StartOpen();
    // Two 3 x 3 boxes 3 px apart: one red, one blue.
    Box(300, 100, 4, 4, flags, 0, 0, 0, 0, 0x0000FF);
    Box(309, 100, 4, 4, flags, 0, 0, 0, 0, 0xFF0000);
    Step(300);
    const std::vector<ParticleRecord> ps = All();
    ASSERT_EQ(ps.size(), 18u);
    int redSum = 0, blueSum = 0;
    for (size_t i = 0; i < ps.size(); ++i) {
      const int red = static_cast<int>((ps[i].colour >> 16) & 0xFF), blue = static_cast<int>(ps[i].colour & 0xFF);
      redSum += red;
      blueSum += blue;
      if (flags != 0) {
        EXPECT_NEAR(red, 127.5, 40) << i;
        EXPECT_NEAR(blue, 127.5, 40) << i;
      } else {
        EXPECT_EQ(red, i < 9 ? 255 : 0) << i;
      }
      EXPECT_EQ(ps[i].colour >> 24, 255u) << i;
    }
    EXPECT_EQ(redSum, 9 * 255); // what one loses the other gains
    EXPECT_EQ(blueSum, 9 * 255);
    TearDown();
    SetUp();
  }
}

TEST_F(ParticleFlagsTest, BarrierLineStopsFastParticles) {
  for (const int line : {4 | 1024, 4}) {
    SCOPED_TRACE(line);
    StartOpen();
    for (int y = 70; y <= 130; y += 3) Particle(line, 300, y);
    const int firstFast = World()->Particles().Count();
    // Far faster than a particle may move: each step is as long as it can be.
    for (int k = 0; k < 5; ++k)
      for (int y = 88; y <= 112; y += 4) Particle(0, 290 - 4 * k, y, 5000, 0);
    Step(60);
    const std::vector<ParticleRecord> ps = All();
    int through = 0;
    for (size_t i = static_cast<size_t>(firstFast); i < ps.size(); ++i) through += ps[i].x > 300 ? 1 : 0;
    if (line & 1024)
      EXPECT_EQ(through, 0);
    else
      EXPECT_GT(through, 0); // a wall alone lets some slip between
    TearDown();
    SetUp();
  }
}

TEST_F(ParticleFlagsTest, RepulsiveGroupPushesAnotherAway) {
  for (const int flags : {8192, 0}) {
    SCOPED_TRACE(flags);
    StartOpen();
    Box(300, 100, 6, 6, 0);
    Box(315, 100, 6, 6, flags); // 3 px from the first
    const double apart = GroupValue("physics_particle_group_get_centre_x", 1) -
                         GroupValue("physics_particle_group_get_centre_x", 0);
    ASSERT_NEAR(apart, 15, 1e-3);
    Step(60);
    const double now = GroupValue("physics_particle_group_get_centre_x", 1) -
                       GroupValue("physics_particle_group_get_centre_x", 0);
    if (flags != 0)
      EXPECT_GT(now, 20);
    else
      EXPECT_NEAR(now, 15, 0.1);
    TearDown();
    SetUp();
  }
}

TEST_F(ParticleFlagsTest, StaticPressureHeapStandsWhereWaterSpreads) {
  float stands[2] = {0, 0};
  for (const int flags : {2048, 0}) {
    SCOPED_TRACE(flags);
    StartCup();
    // A round heap 24 px high set down on the floor.
    ASSERT_EQ(Circle(100, 184, 13, flags), 0);
    ASSERT_NEAR(FlagsHeight(OfGroup(0)), 24, 0.01f);
    Step(300);
    const float settled = FlagsHeight(OfGroup(0));
    if (flags != 0)
      EXPECT_GT(settled, 0.9f * 24);
    else
      EXPECT_LT(settled, 10); // a pool two particles deep
    Step(300);
    stands[flags != 0 ? 0 : 1] = FlagsHeight(OfGroup(0));
    TearDown();
    SetUp();
  }
  EXPECT_GT(stands[0], 2 * stands[1]);
}

TEST_F(ParticleFlagsTest, StaticPressureHeapHoldsWithoutCreep) {
  StartCup();
  // The same heap: 61 particles on a 3 px lattice, 9 rows, 24 px from the
  // lowest centre to the highest, 24 px across.
  ASSERT_EQ(Circle(100, 184, 13, 2048), 0);
  Step(300);
  const std::vector<ParticleRecord> settled = OfGroup(0);
  const float height = FlagsHeight(settled), width = FlagsWidth(settled);
  ASSERT_GT(height, 0.9f * 24);
  // A heap that creeps stood at 22.9 px after 300 steps, 18.0 px after 600
  // and 14.8 px after 1200, spreading from 26 to 35 and 38 px across. Held,
  // its height and width stay within 0.05 px (a sixtieth of the 3 px
  // spacing) of the settled heap's, and no particle moves farther than that
  // from its settled place, at 600 steps and at 1200.
  for (const int steps : {300, 600}) {
    SCOPED_TRACE(steps);
    Step(steps);
    const std::vector<ParticleRecord> now = OfGroup(0);
    ASSERT_EQ(now.size(), settled.size());
    EXPECT_NEAR(FlagsHeight(now), height, 0.05f);
    EXPECT_NEAR(FlagsWidth(now), width, 0.05f);
    float moved = 0;
    for (size_t i = 0; i < now.size(); ++i) moved = std::max(moved, FlagsDistance(now[i], settled[i]));
    EXPECT_LT(moved, 0.05f);
  }
}

TEST_F(ParticleFlagsTest, StaticPressureParticleMadeInsideAPileIsNotFlung) {
  StartCup();
  ASSERT_EQ(Circle(100, 184, 13, 2048), 0);
  Step(300);
  std::vector<ParticleRecord> ps = All();
  const size_t top = static_cast<size_t>(
      std::min_element(ps.begin(), ps.end(), [](const auto &l, const auto &r) { return l.y < r.y; }) - ps.begin());
  // 1 px above the top particle's centre, 2 px inside the 3 px spacing.
  Particle(2048, ps[top].x, ps[top].y - 1);
  Step();
  ps = All();
  ASSERT_EQ(ps.size(), 62u);
  const ParticleRecord &made = ps.back();
  // Pushed 2 px up out of the overlap, but leaving no faster than it had
  // moved before: one step of gravity, 100 px/s² over 1/60 s, 1.67 px/s
  // (pushed free it would leave at 2 px a step, 120 px/s).
  EXPECT_NEAR(made.y, ps[top].y - 3, 0.01f);
  EXPECT_LE(std::hypot(made.vx, made.vy), 1.7f);
  Step(60);
  for (const ParticleRecord &p : All()) EXPECT_LT(std::hypot(p.vx, p.vy), 1.7f);
}

TEST_F(ParticleFlagsTest, ReactiveContactsAreCounted) {
  StartOpen();
  Particle(4096, 300, 100);
  Particle(4096, 303, 100);
  Particle(4096 | 4, 306, 100);
  Particle(0, 309, 100);
  Step();
  EXPECT_EQ(World()->Particles().Reactions(), 2);
  EXPECT_EQ(All()[0].flags, 4096u);
}

TEST_F(ParticleFlagsTest, SolidGroupIsNotEntered) {
  for (const int groupFlags : {1, 0}) {
    SCOPED_TRACE(groupFlags);
    StartOpen();
    // An elastic block, so that only what passes between its particles
    // counts; a small drop is fired down into it as fast as particles go.
    Box(300, 100, 12, 12, 16, groupFlags);
    Box(300, 80, 4, 4, 0, 0, 0, 240);
    Step(60);
    const std::vector<ParticleRecord> target = OfGroup(0), shot = OfGroup(1);
    float top = 1e9f, left = 1e9f, right = -1e9f, bottom = -1e9f;
    for (const ParticleRecord &p : target) {
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
      left = std::min(left, p.x);
      right = std::max(right, p.x);
    }
    int inside = 0;
    for (const ParticleRecord &p : shot)
      inside += (p.y > top + 3 && p.y < bottom && p.x > left && p.x < right) ? 1 : 0;
    if (groupFlags != 0)
      EXPECT_EQ(inside, 0);
    else
      EXPECT_GT(inside, 0);
    TearDown();
    SetUp();
  }
}

TEST_F(ParticleFlagsTest, RigidGroupFallsAndTurnsAsOneBody) {
  StartCup();
  // A 7 x 3 bar turning at 120 degrees a second as it falls into the cup.
  ASSERT_EQ(Box(100, 120, 10, 4, 0, 2, 0, 0, 120), 0);
  const std::vector<ParticleRecord> made = OfGroup(0);
  const double y0 = GroupValue("physics_particle_group_get_centre_y", 0);
  EXPECT_NEAR(GroupValue("physics_particle_group_get_angle", 0), 0, 1e-4);
  Step(30);
  EXPECT_NEAR(GroupValue("physics_particle_group_get_angle", 0), 60, 3);
  EXPECT_NEAR(GroupValue("physics_particle_group_get_ang_vel", 0), 120, 3);
  EXPECT_NEAR(GroupValue("physics_particle_group_get_vel_y", 0), 50, 2); // 10 m/s² for half a second
  EXPECT_NEAR(GroupValue("physics_particle_group_get_centre_y", 0) - y0, 12.5, 1);
  EXPECT_LT(FlagsShapeChange(made, OfGroup(0)), 0.01f);
  // It lands and tumbles, still one body.
  Step(240);
  const std::vector<ParticleRecord> landed = OfGroup(0);
  EXPECT_LT(FlagsShapeChange(made, landed), 0.01f);
  EXPECT_GT(GroupValue("physics_particle_group_get_centre_y", 0), 180);
  for (const ParticleRecord &p : landed) EXPECT_LE(p.y, 200 - 1.5f);
  // The bar is made about its origin, so the body's place is its centre.
  const double cx = GroupValue("physics_particle_group_get_centre_x", 0);
  const double cy = GroupValue("physics_particle_group_get_centre_y", 0);
  EXPECT_NEAR(GroupValue("physics_particle_group_get_x", 0), cx, 0.05);
  EXPECT_NEAR(GroupValue("physics_particle_group_get_y", 0), cy, 0.05);
}

TEST_F(ParticleFlagsTest, CanBeEmptyGroupStaysWhenItsParticlesGo) {
  for (const int groupFlags : {4, 0}) {
    SCOPED_TRACE(groupFlags);
    StartCup();
    ASSERT_EQ(Box(100, 170, 4, 4, 0, groupFlags), 0);
    G("physics_particle_delete_region_circle", self, {R(100), R(170), R(20)});
    Step();
    EXPECT_EQ(G("physics_particle_count", self), 0);
    EXPECT_EQ(G("physics_particle_group_count", self, {R(0)}), 0);
    EXPECT_EQ(G("physics_particle_get_group_flags", self, {R(0)}), groupFlags);
    // The kept group still holds its slot; a gone one leaves it free.
    EXPECT_EQ(Box(100, 170, 4, 4), groupFlags != 0 ? 1 : 0);
    // Deleting the group frees its slot either way.
    G("physics_particle_group_delete", self, {R(0)});
    Step();
    EXPECT_EQ(Box(100, 150, 4, 4), 0);
    TearDown();
    SetUp();
  }
}

TEST_F(ParticleFlagsTest, FlagsChangeOnLiveParticlesAndGroups) {
  StartOpen();
  // A plain pair becomes a spring pair before it flies apart.
  Particle(0, 300, 100, -60, 0);
  Particle(0, 303, 100, 60, 0);
  G("physics_particle_set_flags", self, {R(0), R(8)});
  G("physics_particle_set_flags", self, {R(1), R(8)});
  Step(240);
  std::vector<ParticleRecord> ps = All();
  EXPECT_NEAR(FlagsDistance(ps[0], ps[1]), 3.0f, 0.1f);
  // Taking the flag away lets them go.
  G("physics_particle_set_category_flags", self, {R(0), R(0)});
  G("physics_particle_create", self, {R(0), R(300), R(200), R(0), R(0), R(0), R(1), R(5)});
  ASSERT_EQ(All().size(), 3u);
  G("physics_particle_set_category_flags", self, {R(5), R(256 | 32)});
  ps = All();
  EXPECT_EQ(ps[0].flags, 0u);
  EXPECT_EQ(ps[2].flags, 256u | 32u);
  // A spinning water drop made rigid keeps its shape from then on.
  const double drop = Circle(400, 100, 10, 0, 0, 180);
  Step(10);
  G("physics_particle_set_group_flags", self, {R(drop), R(2)});
  EXPECT_EQ(G("physics_particle_get_group_flags", self, {R(drop)}), 2);
  const std::vector<ParticleRecord> before = OfGroup(static_cast<int>(drop));
  const double a0 = GroupValue("physics_particle_group_get_angle", drop);
  Step(60);
  EXPECT_LT(FlagsShapeChange(before, OfGroup(static_cast<int>(drop))), 0.01f);
  EXPECT_GT(std::fabs(GroupValue("physics_particle_group_get_angle", drop) - a0), 45);
}

TEST_F(ParticleFlagsTest, EveryKindTogetherIsDeterministic) {
  auto run = [this](std::vector<float> *out, std::vector<uint32_t> *colours) {
    StartCup();
    Box(84, 170, 8, 8, 16);                                        // elastic
    Box(112, 170, 8, 8, 32 | 256, 0, 0, 0, 0, 0x00FF00);           // viscous, mixing
    Box(100, 130, 10, 4, 0, 2, 0, 0, 90);                          // rigid
    Box(100, 150, 6, 6, 128 | 256, 1);                             // tensile, mixing, solid
    Circle(90, 110, 6, 64);                                        // powder
    Circle(110, 110, 6, 8 | 2048 | 8192);                          // spring, static pressure, repulsive
    for (int x = 70; x <= 130; x += 3) Particle(4 | 1024, x, 100); // a barrier lid
    Step(600);
    for (const ParticleRecord &p : All()) {
      out->push_back(p.x);
      out->push_back(p.y);
      out->push_back(p.vx);
      out->push_back(p.vy);
      colours->push_back(p.colour);
    }
  };
  std::vector<float> first, second;
  std::vector<uint32_t> firstColours, secondColours;
  run(&first, &firstColours);
  TearDown();
  SetUp();
  run(&second, &secondColours);
  ASSERT_EQ(first.size(), second.size());
  ASSERT_GT(first.size(), 400u);
  EXPECT_EQ(0, std::memcmp(first.data(), second.data(), first.size() * sizeof(float)));
  EXPECT_EQ(firstColours, secondColours);
}

} // namespace
} // namespace phystest
