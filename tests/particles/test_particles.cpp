// Particle types, systems and emitters, the update step and the built-in
// effects, against values worked out by hand and seeded random draws.
#include <gtest/gtest.h>

#include "Files/Base/Colour.h"
#include "Platform/Console.h"
#include "Files/Base/Random.h"
#include "Files/Code/Code_Error.h"
#include "Files/Particle/Particle_Draw.h"
#include "Files/Particle/Particle_Effect.h"
#include "Files/Particle/Particle_System.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Global.h"
#include "support/BuiltinCall.h"

#include <cmath>
#include <string>

namespace {

// Checks the particle code directly, without the script layer: types are set up, systems and
// emitters make particles from them, and updates age, move, spawn and remove them. Types and
// systems live in global tables addressed by index, so the fixture clears these around each test.
// It also fixes the random seed, which makes the tests that count chances repeatable. Console text
// is gathered in this string, where tests look for reports. The effect tests also need a current
// room and a frame rate, both global too.
std::string g_Console;

// Resets the global state that particle code reads: tables, seed, error flag, console hook,
// current room and frame rate.
class Particles : public ::testing::Test {
protected:
  void SetUp() override {
    Particle_ClearAll();
    Random_Seed(7);
    g_HeadlessRun = true;
    ErrorOccurred = false;
    g_Console.clear();
    // The lambda captures nothing, so it has to write to a string at file level.
    g_DebugAppendOutputHook = [](const char *text) { g_Console += text; };
    DebugOutputWanted = true;
  }
  void TearDown() override {
    Particle_ClearAll();
    DebugOutputWanted = false;
    g_DebugAppendOutputHook = nullptr;
    g_HeadlessRun = false;
    Room_SetCurrent(nullptr);
    RunState.fps = 0;
  }
  // The index is the particle's place in its system, in order of creation until a removal closes
  // the gap. Neither the system nor the index is checked.
  static const Particle &P(int system, int i) { return *ParticleSystem_Get(system)->particles[i]; }
};

TEST_F(Particles, NewTypeDefaults) {
  const int t = ParticleType_Create();
  const ParticleType *p = ParticleType_Get(t);
  ASSERT_NE(p, nullptr);
  // -1 stands for no sprite.
  EXPECT_EQ(p->sprite, -1);
  EXPECT_EQ(p->shape, 0);
  EXPECT_EQ(p->sizeMin, 1.0f);
  EXPECT_EQ(p->xScale, 1.0f);
  EXPECT_EQ(p->lifeMin, 100);
  EXPECT_EQ(p->lifeMax, 100);
  EXPECT_EQ(p->speedMax, 0.0f);
  EXPECT_EQ(p->gravityAmount, 0.0f);
  // Directions run counterclockwise from the right, so 270 points down the screen.
  EXPECT_EQ(p->gravityDirection, 270.0f);
  EXPECT_EQ(p->colourMode, 0);
  // 16777215 is 0xFFFFFF, white.
  EXPECT_EQ(p->colours[0], 16777215);
  EXPECT_EQ(p->alpha3, 1.0f);
  EXPECT_FALSE(p->additive);
  EXPECT_TRUE(p->animate);
}

TEST_F(Particles, SettersAndTheSlotTable) {
  const int t = ParticleType_Create();
  // Two alphas are stored as three: the middle one is the mean, (1 + 0) / 2 = 0.5, and the second
  // argument becomes the last. The three-point curve then runs straight from 1 to 0.
  ParticleType_Alpha2(t, 1, 0);
  EXPECT_EQ(ParticleType_Get(t)->alpha2, 0.5f);
  EXPECT_EQ(ParticleType_Get(t)->alpha3, 0.0f);
  ParticleType_Shape(t, 5);
  ParticleType_Sprite(t, 3, false, true, true);
  EXPECT_EQ(ParticleType_Get(t)->shape, 5); // the sprite keeps the shape
  EXPECT_EQ(ParticleType_Get(t)->sprite, 3);
  // Setting a shape drops the sprite, while setting a sprite left the shape alone. The order of
  // the two calls therefore matters.
  ParticleType_Shape(t, 2);
  EXPECT_EQ(ParticleType_Get(t)->sprite, -1);
  // Clearing keeps the blending and colour values 4 to 6.
  ParticleType_Blend(t, true);
  ParticleType_ColourRGB(t, 1, 2, 3, 4, 5, 6);
  ParticleType_Clear(t);
  EXPECT_TRUE(ParticleType_Get(t)->additive);
  EXPECT_EQ(ParticleType_Get(t)->colours[5], 6);
  EXPECT_EQ(ParticleType_Get(t)->colours[0], 16777215);
  EXPECT_EQ(ParticleType_Get(t)->colourMode, 0);
  // Destroy then create: the same index, a fresh type.
  ParticleType_Destroy(t);
  EXPECT_FALSE(ParticleType_Exists(t));
  ParticleType_Size(t, 5, 5, 0, 0); // nothing for a missing type
  // The freed index is handed out again. A script that keeps an old index would then reach the new
  // type.
  EXPECT_EQ(ParticleType_Create(), t);
  EXPECT_FALSE(ParticleType_Get(t)->additive);
  EXPECT_EQ(ParticleType_Get(t)->colours[5], 0);
  // Indices below the table and past its end count as missing.
  EXPECT_FALSE(ParticleType_Exists(-1));
  EXPECT_FALSE(ParticleType_Exists(t + 1));
}

TEST_F(Particles, RandomDrawsStayInRange) {
  // A maximum that is not above the minimum gives the minimum, here 0.4, instead of a reversed
  // range.
  EXPECT_EQ(Particle_Random(0.4f, 0.3f, 0), 0.4f);
  EXPECT_EQ(Particle_Random(2, 2, 1), 2.0f);
  int ends = 0, middles = 0;
  for (int i = 0; i < 2000; ++i) {
    const float g = Particle_Random(0, 1, 1), ig = Particle_Random(0, 1, 2), l = Particle_Random(10, 20, 0);
    EXPECT_TRUE(g >= 0 && g < 1) << g;
    EXPECT_TRUE(ig >= 0 && ig < 1) << ig;
    EXPECT_TRUE(l >= 10 && l < 20) << l;
    // Both bands are 0.4 wide in total, so an even spread would put about 800 of the 2000 draws in
    // either. The limits of 1400 and 1000 are out of its reach and tell the three distributions
    // apart.
    if (g > 0.3f && g < 0.7f) ++middles;
    if (ig < 0.2f || ig > 0.8f) ++ends;
  }
  // The gaussian gathers in the middle, the inverse at both ends.
  EXPECT_GT(middles, 1400);
  EXPECT_GT(ends, 1000);
}

// A seeded particle takes its values in the order the type's draws are made.
TEST_F(Particles, InitDrawsInItsOrder) {
  const int t = ParticleType_Create();
  // The changes and wiggles stay 0, and each range has a width, so every value below shows which
  // draw it was given.
  ParticleType_Speed(t, 1, 2, 0, 0);
  ParticleType_Direction(t, 10, 20, 0, 0);
  ParticleType_Orientation(t, 30, 40, 0, 0, false);
  ParticleType_Life(t, 50, 60);
  ParticleType_ColourMix(t, 0x0000FF, 0xFF0000);
  ParticleType_Size(t, 0.5f, 0.7f, 0, 0);
  ParticleType_Sprite(t, -1, true, false, true);
  // Seeded after the type is set up, so the first output belongs to the particle's first draw.
  // Adding, dropping or reordering a draw in the initialisation shifts the values after it and
  // fails this test.
  Random_Seed(1234);
  Particle p{};
  Particle_Init(3, 4, t, &p);
  // Worked by hand: seed 1234 gives the outputs 259093423, 2411752680,
  // 3204535887, 1680939738, 2399467044, 3785731502, 2947872953 and
  // 2212785871; over 2^32 the first six are 0.0603249, 0.5615299, 0.7461142,
  // 0.3913743, 0.5586695 and 0.8814343. In the type's order:
  EXPECT_TRUE(p.alive);
  // A new particle's previous position is its birth position, not 0.
  EXPECT_EQ(p.xPrevious, 3.0f);
  EXPECT_FLOAT_EQ(p.speed, 1.0603249f);     // 1 + 0.0603249 x (2 - 1)
  EXPECT_FLOAT_EQ(p.direction, 15.615299f); // 10 + 0.5615299 x 10
  EXPECT_FLOAT_EQ(p.angle, 37.461142f);     // 30 + 0.7461142 x 10
  EXPECT_EQ(p.life, 53);                    // 50 + 0.3913743 x 10 = 53.91, truncated
  // The mix at 0.5586695: red 255 x 0.4413305 = 112.54 -> 113, blue
  // 255 x 0.5586695 = 142.46 -> 142: 113 + 142 x 65536.
  EXPECT_EQ(p.colour, 9306225u);
  EXPECT_FLOAT_EQ(p.size, 0.67628682f); // 0.5 + 0.8814343 x 0.2
  // The image number takes its draw although the sprite is -1. It uses the whole 32-bit output
  // with a remainder, not a fraction of a range.
  EXPECT_EQ(p.image, 2953);             // 2947872953 mod 10000
  EXPECT_EQ(p.phase, 85871);            // 2212785871 mod 100000
  EXPECT_EQ(p.alpha, 1.0f);
}

TEST_F(Particles, ColourOverLife) {
  const int t = ParticleType_Create();
  // Red is the lowest byte of a colour, so 0xC8 is red 200. At age 5 of 10 the blend gives 200 x
  // 0.5 = 100, and at age 9 it gives 180. Age 30 is past the end and stays at 200.
  ParticleType_Colour2(t, 0x000000, 0x0000C8); // black to red 200
  ParticleType_Life(t, 10, 10);
  Particle p{};
  Particle_Init(0, 0, t, &p);
  EXPECT_EQ(p.colour, 0u);
  p.age = 5;
  Particle_ComputeColour(&p);
  EXPECT_EQ(p.colour, 100u);
  p.age = 9;
  Particle_ComputeColour(&p);
  EXPECT_EQ(p.colour, 180u);
  p.age = 30;
  Particle_ComputeColour(&p);
  EXPECT_EQ(p.colour, 200u);
  // Life 0 keeps colour 1.
  p.life = 0;
  p.age = 5;
  Particle_ComputeColour(&p);
  EXPECT_EQ(p.colour, 0u);
  // With three colours the second is reached at half the life: age 5 of 10 gives 0x64 = 100, and
  // age 10 gives the third, 200.
  ParticleType_Colour3(t, 0x000000, 0x000064, 0x0000C8);
  p.life = 10;
  p.age = 5;
  Particle_ComputeColour(&p);
  EXPECT_EQ(p.colour, 100u);
  p.age = 10;
  Particle_ComputeColour(&p);
  EXPECT_EQ(p.colour, 200u);
  // Modes set only at birth keep their colour.
  ParticleType_ColourRGB(t, 10, 10, 20, 20, 30, 30);
  // The colour is chosen at age 0. Each channel has an equal minimum and maximum, so the draw can
  // only give 10, 20 and 30.
  p.age = 0;
  Particle_ComputeColour(&p);
  EXPECT_EQ(p.colour, 10u + 20u * 256 + 30u * 65536);
  p.age = 4;
  Particle_ComputeColour(&p);
  EXPECT_EQ(p.colour, 10u + 20u * 256 + 30u * 65536);
}

TEST_F(Particles, ClearKeepsTheSystemDestroyAndCreateReusesIt) {
  const int s = ParticleSystem_Create();
  const int t = ParticleType_Create();
  // Depth and automatic drawing are moved off their defaults so that the checks after the clear
  // can see them return to 0 and true.
  ParticleSystem_Depth(s, 7);
  ParticleSystem_AutomaticDraw(s, false);
  ParticleSystem_ParticlesCreate(s, 0, 0, t, 3);
  EXPECT_EQ(ParticleEmitter_Create(s), 0);
  ParticleSystem_Clear(s);
  EXPECT_TRUE(ParticleSystem_Exists(s));
  EXPECT_EQ(ParticleSystem_ParticlesCount(s), 0);
  EXPECT_EQ(ParticleSystem_Get(s)->depth, 0.0f);
  EXPECT_TRUE(ParticleSystem_Get(s)->automaticDraw);
  EXPECT_FALSE(ParticleEmitter_Exists(s, 0));
  ParticleSystem_Destroy(s);
  EXPECT_FALSE(ParticleSystem_Exists(s));
  // A destroyed system still answers calls: its count is 0 and a new emitter in it is -1.
  EXPECT_EQ(ParticleSystem_ParticlesCount(s), 0);
  EXPECT_EQ(ParticleEmitter_Create(s), -1);
  EXPECT_EQ(ParticleSystem_Create(), s);
  // The reused index holds a fresh system with its defaults.
  EXPECT_TRUE(ParticleSystem_Get(s)->oldToNew);
}

TEST_F(Particles, CreationReportsMissingSystemsAndTypes) {
  const int s = ParticleSystem_Create();
  // Only system s exists and no type does yet, so the first call fails on the system and the next
  // one on the type. Both creation functions report under the same name.
  ParticleSystem_ParticlesCreate(s + 1, 0, 0, 0, 1);
  EXPECT_NE(g_Console.find("part_particles_create :: particle system does not exist!"), std::string::npos);
  ParticleSystem_ParticlesCreateColour(s, 0, 0, 4, 0, 1);
  EXPECT_NE(g_Console.find("part_particles_create :: particle type does not exist!"), std::string::npos);
  ParticleEmitter_Stream(s + 1, 0, 0, 1);
  EXPECT_NE(g_Console.find("part_emitter_stream :: particle system does not exist!"), std::string::npos);
  EXPECT_EQ(ParticleSystem_ParticlesCount(s), 0);
  const int t = ParticleType_Create();
  ParticleSystem_ParticlesCreateColour(s, 1, 2, t, 0x123456, 2);
  EXPECT_EQ(ParticleSystem_ParticlesCount(s), 2);
  EXPECT_EQ(P(s, 1).colour, 0x123456u);
  // A negative number creates nothing here, unlike in the emitter and spawn settings, where it
  // stands for a chance.
  ParticleSystem_ParticlesCreate(s, 1, 2, t, -3);
  EXPECT_EQ(ParticleSystem_ParticlesCount(s), 2);
}

TEST_F(Particles, DeathAndStepSpawns) {
  const int s = ParticleSystem_Create();
  const int dies = ParticleType_Create(), spark = ParticleType_Create(), walker = ParticleType_Create();
  ParticleType_Life(dies, 1, 1);
  ParticleType_Death(dies, 3, spark);
  ParticleType_Life(spark, 50, 50);
  ParticleType_Life(walker, 50, 50);
  // A step spawn happens in every update of the walker. Two updates give 1 + 2 + 2 = 5 particles.
  ParticleType_Step(walker, 2, spark);
  ParticleSystem_ParticlesCreate(s, 5, 6, dies, 1);
  ParticleSystem_Update(s);
  // Life 1 goes in the first update, after its three death particles.
  ASSERT_EQ(ParticleSystem_ParticlesCount(s), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(P(s, i).type, spark);
    EXPECT_EQ(P(s, i).x, 5.0f);
    EXPECT_EQ(P(s, i).age, 1); // aged in the pass that made them
  }
  // Only the particles are cleared; the system and the types stay usable for the next part.
  ParticleSystem_ParticlesClear(s);
  ParticleSystem_ParticlesCreate(s, 0, 0, walker, 1);
  ParticleSystem_Update(s);
  ParticleSystem_Update(s);
  EXPECT_EQ(ParticleSystem_ParticlesCount(s), 5);
  // Life 0 dies in the first update too.
  ParticleSystem_ParticlesClear(s);
  ParticleType_Life(spark, 0, 0);
  ParticleSystem_ParticlesCreate(s, 0, 0, spark, 4);
  ParticleSystem_Update(s);
  EXPECT_EQ(ParticleSystem_ParticlesCount(s), 0);
}

TEST_F(Particles, ChanceSpawnsHappenAboutOnceInN) {
  const int s = ParticleSystem_Create();
  const int parent = ParticleType_Create(), child = ParticleType_Create();
  ParticleType_Life(parent, 100000, 100000);
  // A negative number is a chance: -4 makes one child in about one of four updates. Over 800
  // updates that is about 200, and 150 to 250 allows for the spread. The long lives keep any
  // particle from dying during the count.
  ParticleType_Step(parent, -4, child);
  ParticleType_Life(child, 100000, 100000);
  ParticleSystem_ParticlesCreate(s, 0, 0, parent, 1);
  for (int i = 0; i < 800; ++i) ParticleSystem_Update(s);
  // The parent is still alive and is not one of the spawned.
  const int spawned = ParticleSystem_ParticlesCount(s) - 1;
  EXPECT_GT(spawned, 150);
  EXPECT_LT(spawned, 250);
  // Death chance: one in four of the dying particles spawns.
  const int s2 = ParticleSystem_Create(), quick = ParticleType_Create();
  ParticleType_Life(quick, 1, 1);
  ParticleType_Death(quick, -4, child);
  ParticleSystem_ParticlesCreate(s2, 0, 0, quick, 800);
  ParticleSystem_Update(s2);
  // The 800 short-lived particles are gone after their first update, so the count holds their
  // children alone.
  EXPECT_GT(ParticleSystem_ParticlesCount(s2), 150);
  EXPECT_LT(ParticleSystem_ParticlesCount(s2), 250);
}

TEST_F(Particles, SteppingItsOwnTypeIsReportedEachUpdate) {
  const int s = ParticleSystem_Create();
  const int t = ParticleType_Create();
  // A type that steps itself makes no particle. The update reports the error each time, and the
  // count stays at 1.
  ParticleType_Step(t, 1, t);
  ParticleSystem_ParticlesCreate(s, 0, 0, t, 1);
  for (int i = 0; i < 2; ++i) {
    // Cleared each round, so neither update starts with an error already standing.
    ErrorOccurred = false;
    ParticleSystem_Update(s);
    EXPECT_NE(qftest::LastErrorMessage().find("Error: a particle cannot spawn another of the same type"),
              std::string::npos);
  }
  EXPECT_EQ(ParticleSystem_ParticlesCount(s), 1);
}

// A steps B and B steps A: the pass follows the spawns a bounded number of
// generations deep instead of creating particles without end.
TEST_F(Particles, SpawnCyclesAreBounded) {
  const int s = ParticleSystem_Create();
  const int a = ParticleType_Create(), b = ParticleType_Create();
  ParticleType_Step(a, 1, b);
  ParticleType_Step(b, 1, a);
  ParticleSystem_ParticlesCreate(s, 0, 0, a, 1);
  ParticleSystem_Update(s);
  const int after = ParticleSystem_ParticlesCount(s);
  // The first particle, then one for each generation the pass follows, then the one made by the
  // deepest of those. That last one is created but not updated in this pass.
  EXPECT_EQ(after, 1 + PARTICLE_SPAWN_GENERATIONS + 1);
  // The deepest generation waits for the next update.
  EXPECT_EQ(P(s, after - 1).age, 0);
  EXPECT_EQ(P(s, after - 2).age, 1);
  ParticleSystem_Update(s);
  EXPECT_GT(ParticleSystem_ParticlesCount(s), after);
  // A loose upper limit: with the chain of 17 each particle becomes 18 in an update, which stays
  // below 20.
  EXPECT_LT(ParticleSystem_ParticlesCount(s), 20 * after);
}

// Keeps a lowered particle bound for one test.
class ParticleBoundScope {
public:
  // Setting the bound returns the one before it, which is kept for the destructor.
  explicit ParticleBoundScope(int bound) : m_previous(ParticleSystem_SetMaxParticles(bound)) {}
  // Restoring in the destructor also covers a failed ASSERT, which leaves the test early.
  ~ParticleBoundScope() { ParticleSystem_SetMaxParticles(m_previous); }
  // A copy would restore the bound a second time, possibly in the middle of a test.
  ParticleBoundScope(const ParticleBoundScope &) = delete;
  ParticleBoundScope &operator=(const ParticleBoundScope &) = delete;

private:
  int m_previous;
};

// Counts the places where the text occurs. The search goes on one character after each hit, so
// overlapping matches count too.
size_t CountOfLine(const std::string &text, const std::string &line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

// Types that spawn each other grow eighteenfold an update (one particle and
// the 17 of its chain): 18, then 324, then 5832, which a bound of 5000 stops
// inside that third update, with one console line however long it goes on.
TEST_F(Particles, SpawnCyclesStopAtTheSystemBound) {
  // The call returns the bound that was in force, so this checks that the default applies and that
  // no earlier test left a lowered one behind.
  EXPECT_EQ(ParticleSystem_SetMaxParticles(PARTICLE_SYSTEM_MAX_PARTICLES), PARTICLE_SYSTEM_MAX_PARTICLES);
  ParticleBoundScope bound(5000);
  const int s = ParticleSystem_Create();
  const int a = ParticleType_Create(), b = ParticleType_Create();
  // The long lives keep deaths out of the sums: the counts below come from spawning alone.
  ParticleType_Life(a, 1000, 1000);
  ParticleType_Life(b, 1000, 1000);
  ParticleType_Step(a, 1, b);
  ParticleType_Step(b, 1, a);
  ParticleSystem_ParticlesCreate(s, 0, 0, a, 1);
  ParticleSystem_Update(s);
  EXPECT_EQ(ParticleSystem_ParticlesCount(s), 18);
  ParticleSystem_Update(s);
  EXPECT_EQ(ParticleSystem_ParticlesCount(s), 324);
  // Nothing is printed while the system is still below its bound.
  EXPECT_EQ(g_Console, "");
  ParticleSystem_Update(s);
  EXPECT_EQ(ParticleSystem_ParticlesCount(s), 5000);
  const std::string full = "Particle system " + std::to_string(s) +
                           " is full: it holds at most 5000 particles, no more are made\n";
  EXPECT_EQ(g_Console, full);
  // Each of these updates tries to spawn again. The count must not move and no second line may
  // appear.
  for (int i = 0; i < 3; ++i) ParticleSystem_Update(s);
  EXPECT_EQ(ParticleSystem_ParticlesCount(s), 5000);
  EXPECT_EQ(CountOfLine(g_Console, "is full"), 1u);
  // The allocated room is held to the bound as well, not just the number of particles in use.
  EXPECT_LE(ParticleSystem_Get(s)->particleCapacity, 5000);
}

// Direct creation, bursts and streams stop at the bound too; a cleared system
// takes particles again and tells of the next refusal again.
TEST_F(Particles, EveryWayOfCreatingStopsAtTheBound) {
  ParticleBoundScope bound(300);
  const int s = ParticleSystem_Create();
  const int t = ParticleType_Create();
  ParticleType_Life(t, 1000, 1000);
  ParticleSystem_ParticlesCreate(s, 0, 0, t, 250);
  EXPECT_EQ(ParticleSystem_ParticlesCount(s), 250);
  // Only 50 of the 70 fit. The request is filled as far as it goes instead of being dropped, so
  // the particle at index 299 has this call's colour.
  ParticleSystem_ParticlesCreateColour(s, 0, 0, t, 0xFF, 70);
  EXPECT_EQ(ParticleSystem_ParticlesCount(s), 300);
  EXPECT_EQ(P(s, 299).colour, 0xFFu);
  const int e = ParticleEmitter_Create(s);
  ParticleEmitter_Region(s, e, 0, 10, 0, 10, 0, 0);
  ParticleEmitter_Burst(s, e, t, 5);
  ParticleEmitter_Stream(s, e, t, 5);
  // The stream tries to add particles in this update. The system is full, so neither it nor the
  // burst above changes the count or prints again.
  ParticleSystem_Update(s);
  EXPECT_EQ(ParticleSystem_ParticlesCount(s), 300);
  EXPECT_EQ(CountOfLine(g_Console, "is full"), 1u);
  // Clearing makes room and also allows the notice again: the burst of 400 stops at 300 and prints
  // the second line.
  ParticleSystem_ParticlesClear(s);
  ParticleEmitter_Burst(s, e, t, 400);
  EXPECT_EQ(ParticleSystem_ParticlesCount(s), 300);
  EXPECT_EQ(CountOfLine(g_Console, "is full"), 2u);
  // A second system has a bound of its own.
  const int other = ParticleSystem_Create();
  // Exactly 300 fit, so nothing is refused and the number of lines stays at 2.
  ParticleSystem_ParticlesCreate(other, 0, 0, t, 300);
  EXPECT_EQ(ParticleSystem_ParticlesCount(other), 300);
  EXPECT_EQ(CountOfLine(g_Console, "is full"), 2u);
}

TEST_F(Particles, DestroyedTypesTakeTheirParticlesWithThem) {
  const int s = ParticleSystem_Create();
  const int a = ParticleType_Create(), b = ParticleType_Create();
  ParticleSystem_ParticlesCreate(s, 0, 0, a, 2);
  ParticleSystem_ParticlesCreate(s, 0, 0, b, 1);
  // Particles of a now lie on both sides of the one of b. Removing them has to close the gaps,
  // which moves b's particle to index 0.
  ParticleSystem_ParticlesCreate(s, 0, 0, a, 1);
  ParticleType_Destroy(a);
  ASSERT_EQ(ParticleSystem_ParticlesCount(s), 1);
  EXPECT_EQ(P(s, 0).type, b);
  // A later type in the freed slot does not adopt anything.
  EXPECT_EQ(ParticleType_Create(), a);
  // The update runs with a new type at the freed index. A particle still pointing there would have
  // taken it as its own type.
  ParticleSystem_Update(s);
  EXPECT_EQ(ParticleSystem_ParticlesCount(s), 1);
}

TEST_F(Particles, GravityRecombinesSpeedAndDirection) {
  const int s = ParticleSystem_Create();
  const int t = ParticleType_Create();
  // The pull adds 0.5 downward each step, so the speed is 0.5, 1.0 and 1.5, and y adds these up to
  // 3.0. The direction turns from the default to 270, and y grows because it runs down the screen.
  ParticleType_Gravity(t, 0.5f, 270);
  ParticleSystem_ParticlesCreate(s, 0, 0, t, 1);
  for (int step = 1; step <= 3; ++step) {
    ParticleSystem_Update(s);
    EXPECT_NEAR(P(s, 0).speed, 0.5f * step, 1e-4);
    EXPECT_NEAR(P(s, 0).direction, 270.0f, 1e-3);
  }
  EXPECT_NEAR(P(s, 0).y, 0.5f + 1.0f + 1.5f, 1e-4); // down the screen
  EXPECT_NEAR(P(s, 0).x, 0.0f, 1e-4);
  // A sideways speed bends toward the pull.
  ParticleSystem_ParticlesClear(s);
  // A speed of 1 to the right and a pull of 1 upward join into one vector: length is the square
  // root of 2 and direction is 45.
  ParticleType_Speed(t, 1, 1, 0, 0);
  ParticleType_Gravity(t, 1, 90);
  ParticleSystem_ParticlesCreate(s, 0, 0, t, 1);
  ParticleSystem_Update(s);
  EXPECT_NEAR(P(s, 0).direction, 45.0f, 1e-3);
  EXPECT_NEAR(P(s, 0).speed, std::sqrt(2.0f), 1e-4);
}

TEST_F(Particles, SizeAndAlphaFollowTheLook) {
  const int s = ParticleSystem_Create();
  const int t = ParticleType_Create();
  // Size goes from 0.1 to 0.04 in the first update. The second would give -0.02 and is held at 0.
  ParticleType_Size(t, 0.1f, 0.1f, -0.06f, 0);
  ParticleType_Life(t, 4, 4);
  // With a life of 4 the middle alpha is reached at age 2. Age 1 lies halfway between 1 and 0.5,
  // which is 0.75, and age 3 halfway between 0.5 and 0, which is 0.25.
  ParticleType_Alpha3(t, 1, 0.5f, 0);
  ParticleSystem_ParticlesCreate(s, 0, 0, t, 1);
  ParticleSystem_Update(s);
  EXPECT_NEAR(P(s, 0).size, 0.04f, 1e-6);
  EXPECT_NEAR(P(s, 0).alpha, 0.75f, 1e-6);
  ParticleSystem_Update(s);
  EXPECT_EQ(P(s, 0).size, 0.0f);
  EXPECT_NEAR(P(s, 0).alpha, 0.5f, 1e-6);
  ParticleSystem_Update(s);
  EXPECT_NEAR(P(s, 0).alpha, 0.25f, 1e-6);
}

TEST_F(Particles, EmittersBurstAndStreamInTheirRegions) {
  const int s = ParticleSystem_Create();
  const int t = ParticleType_Create();
  const int e0 = ParticleEmitter_Create(s), e1 = ParticleEmitter_Create(s);
  EXPECT_EQ(e0, 0);
  EXPECT_EQ(e1, 1);
  // The freed emitter index is given to the next one, while e1 keeps its own.
  ParticleEmitter_Destroy(s, e0);
  EXPECT_FALSE(ParticleEmitter_Exists(s, e0));
  EXPECT_EQ(ParticleEmitter_Create(s), 0);
  // The pairs visit all four shapes and all three distributions, though not every combination.
  struct Case {
    int shape, distribution;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 0}, {1, 2}, {0, 2}};
  for (const Case &c : cases) {
    ParticleSystem_ParticlesClear(s);
    ParticleEmitter_Region(s, 0, 100, 200, 10, 30, c.shape, c.distribution);
    ParticleEmitter_Burst(s, 0, t, 300);
    ASSERT_EQ(ParticleSystem_ParticlesCount(s), 300);
    for (int i = 0; i < 300; ++i) {
      // Positions are scaled to 0 to 1 across the region, which is 100 wide and 20 high, so one
      // formula per shape fits both axes.
      const float u = (P(s, i).x - 100) / 100, v = (P(s, i).y - 10) / 20;
      ASSERT_TRUE(u >= 0 && u <= 1 && v >= 0 && v <= 1) << c.shape << " " << u << " " << v;
      if (c.shape == 1) {
        // Shape 1 is an ellipse: in scaled units it is a circle of radius 0.5 around the centre,
        // and 0.5 squared is 0.25.
        ASSERT_LE((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f), 0.25f + 1e-5f);
      }
      if (c.shape == 2) {
        // Shape 2 is a diamond, where the two distances from the centre add up to at most 0.5.
        ASSERT_LE(std::fabs(u - 0.5f) + std::fabs(v - 0.5f), 0.5f + 1e-5f);
      }
      if (c.shape == 3) {
        // Shape 3 is the line from the corner (100, 10) to (200, 30), on which both scaled values
        // are equal.
        ASSERT_NEAR(u, v, 1e-4);
      }
    }
  }
  ParticleSystem_ParticlesClear(s);
  // As a chance, -1 means one in one, so it makes exactly one particle. A number of 0 and the
  // missing emitter 7 add none.
  ParticleEmitter_Burst(s, 0, t, -1);
  EXPECT_EQ(ParticleSystem_ParticlesCount(s), 1);
  ParticleEmitter_Burst(s, 0, t, 0);
  ParticleEmitter_Burst(s, 7, t, 5);
  EXPECT_EQ(ParticleSystem_ParticlesCount(s), 1);
  // A stream's particles are made after the age pass: age 0 until the next.
  ParticleSystem_ParticlesClear(s);
  ParticleEmitter_Stream(s, 0, t, 5);
  ParticleSystem_Update(s);
  ASSERT_EQ(ParticleSystem_ParticlesCount(s), 5);
  EXPECT_EQ(P(s, 4).age, 0);
  ParticleSystem_Update(s);
  EXPECT_EQ(P(s, 0).age, 1);
  EXPECT_EQ(ParticleSystem_ParticlesCount(s), 10);
  // Clearing the emitter ends its stream; the ten particles it made stay.
  ParticleEmitter_Clear(s, 0);
  ParticleSystem_Update(s);
  EXPECT_EQ(ParticleSystem_ParticlesCount(s), 10);
  ParticleEmitter_DestroyAll(s);
  // With all emitters gone, numbering starts at 0 again.
  EXPECT_EQ(ParticleEmitter_Create(s), 0);
}

TEST_F(Particles, UpdateAllSkipsSystemsWithoutAutomaticUpdate) {
  const int a = ParticleSystem_Create(), b = ParticleSystem_Create();
  const int t = ParticleType_Create();
  ParticleSystem_ParticlesCreate(a, 0, 0, t, 1);
  ParticleSystem_ParticlesCreate(b, 0, 0, t, 1);
  // Both particles get the same update call, so b's age of 0 shows that its system was passed
  // over.
  ParticleSystem_AutomaticUpdate(b, false);
  ParticleSystem_UpdateAll();
  EXPECT_EQ(P(a, 0).age, 1);
  EXPECT_EQ(P(b, 0).age, 0);
}

TEST_F(Particles, DepthQueries) {
  // -1e9 is the answer when there is no system to draw. The walk down through the depths ends on
  // the same value.
  EXPECT_EQ(ParticleSystem_MaxDepth(), -1e9f);
  const int a = ParticleSystem_Create(), b = ParticleSystem_Create(), c = ParticleSystem_Create(),
            hidden = ParticleSystem_Create();
  ParticleSystem_Depth(a, 10);
  ParticleSystem_Depth(b, 5);
  // Only 0.005 above b: close depths are still separate stops and must not be merged.
  ParticleSystem_Depth(c, 5.005f);
  ParticleSystem_Depth(hidden, 50);
  // Without automatic drawing this system is left out, although its depth of 50 is the largest.
  ParticleSystem_AutomaticDraw(hidden, false);
  EXPECT_EQ(ParticleSystem_MaxDepth(), 10.0f);
  // The answer is strictly below the given depth. Passing each result back in walks 10, 5.005, 5
  // and then the end value, so no depth is visited twice.
  EXPECT_EQ(ParticleSystem_NextDepthBelow(10), 5.005f);
  EXPECT_EQ(ParticleSystem_NextDepthBelow(5.005f), 5.0f);
  EXPECT_EQ(ParticleSystem_NextDepthBelow(5), -1e9f);
}

// One room speed and measured frame rate, with the factor expected for them.
struct FactorCase {
  int speed, fps;
  float factor;
};

TEST_F(Particles, EffectSpeedFactor) {
  CRoom room;
  Room_SetCurrent(&room);
  // The factor never goes above 1: 60 with 20 would give 30 / 20, and a room speed of 30 stays at
  // 1 for either frame rate. 60 with 40 gives 30 / 40 = 0.75, from the frame rate, but 90 with 80
  // gives 30 / 90, from the room speed.
  const FactorCase cases[] = {{60, 60, 0.5f}, {60, 40, 0.75f}, {30, 10, 1},
                              {30, 90, 1},    {60, 20, 1},     {90, 80, 1.0f / 3}};
  for (const FactorCase &c : cases) {
    room.SetSpeed(c.speed);
    RunState.fps = c.fps;
    EXPECT_NEAR(Effect_SpeedFactor(), c.factor, 1e-6) << c.speed << " " << c.fps;
  }
  // The room is a local that is gone before TearDown runs, so the global pointer to it has to be
  // cleared here.
  Room_SetCurrent(nullptr);
}

TEST_F(Particles, EffectsFillTheirSystems) {
  // The effect systems are made by the first effect that has a room; until then the index is -1.
  EXPECT_EQ(Effect_System(true), -1);
  Effect_Create(true, 0, 5, 5, 0, 0xFFFFFF);
  EXPECT_EQ(Effect_System(true), -1); // no room: nothing made
  CRoom room;
  room.SetSpeed(30);
  room.SetWidth(100);
  room.SetHeight(100);
  Room_SetCurrent(&room);
  Effect_Create(true, 0, 40, 50, 0, 0x00FF00);
  // One effect below makes both systems, so the one above already exists, still without particles.
  const int below = Effect_System(true), above = Effect_System(false);
  ASSERT_GE(below, 0);
  ASSERT_GE(above, 0);
  // Greater depths are drawn first, so these two values put one system behind the room's contents
  // and the other in front.
  EXPECT_EQ(ParticleSystem_Get(below)->depth, 100000.0f);
  EXPECT_EQ(ParticleSystem_Get(above)->depth, -100000.0f);
  ASSERT_EQ(ParticleSystem_ParticlesCount(below), 21);
  EXPECT_EQ(P(below, 0).colour, 0x00FF00u);
  // The effect mixes types: its last particle sits at the given point and is black instead of the
  // requested green.
  EXPECT_EQ(P(below, 20).colour, 0u);
  EXPECT_EQ(P(below, 20).x, 40.0f);
  Effect_Create(false, 3, 0, 0, 2, 0xFF);
  EXPECT_EQ(ParticleSystem_ParticlesCount(above), 250);
  // An unknown kind adds nothing, which the sum of 250 + 11 below confirms.
  Effect_Create(false, 12, 0, 0, 2, 0xFF);  // no such kind
  Effect_Create(false, 4, 50, 50, 7, 0xFF); // medium smoke
  EXPECT_EQ(ParticleSystem_ParticlesCount(above), 250 + 11);
  // The smoke follows the 250 earlier particles, at indices 250 to 260, and starts within 15 of
  // the given x of 50.
  for (int i = 250; i < 261; ++i) {
    EXPECT_GE(P(above, i).x, 35.0f);
    EXPECT_LT(P(above, i).x, 65.0f);
  }
  // Rain adds 5 to the 261 already there. Its drops start above the top edge of the room, so they
  // fall into view.
  Effect_Create(false, 10, 0, 0, 1, 0xFF); // medium rain over the room
  EXPECT_EQ(ParticleSystem_ParticlesCount(above), 266);
  EXPECT_LT(P(above, 265).y, -10.0f);
  // The room's start clears them.
  Effect_Clear();
  // The particles go but the systems stay, so the indices in below and above can still be used.
  EXPECT_EQ(ParticleSystem_ParticlesCount(below), 0);
  EXPECT_EQ(ParticleSystem_ParticlesCount(above), 0);
  // Types destroyed with every type are made again by the next effect.
  ParticleType_DestroyAll();
  Effect_Create(true, 1, 0, 0, 0, 0xFF);
  EXPECT_EQ(ParticleSystem_ParticlesCount(below), 1);
  // One ring makes the complete set of effect types again, and no type is made twice.
  EXPECT_EQ(ParticleType_Count(), EFFECT_TYPE_COUNT);
  Room_SetCurrent(nullptr);
}

TEST_F(Particles, SmallRingAtSixtyFramesLivesTwiceAsLong) {
  CRoom room;
  room.SetSpeed(60);
  Room_SetCurrent(&room);
  // A room speed and frame rate of 60 give the factor 0.5. The ring lives twice as many updates
  // and grows half as much in each, so it reaches the same size in the same time.
  RunState.fps = 60;
  Effect_Create(false, 1, 0, 0, 0, 0xFF);
  const int s = Effect_System(false);
  ASSERT_EQ(ParticleSystem_ParticlesCount(s), 1);
  EXPECT_GE(P(s, 0).life, 20);
  EXPECT_LE(P(s, 0).life, 24);
  const ParticleType *t = ParticleType_Get(P(s, 0).type);
  EXPECT_NEAR(t->sizeIncrement, 0.075f, 1e-6);
  // Cleared before the local room goes out of scope.
  Room_SetCurrent(nullptr);
}

} // namespace
