// One step of the particle layer: 10,000 particles (four 50 x 50 blocks)
// settled in a closed box of static fixtures, as plain water, as two elastic
// and two viscous groups, and as static pressure (a pile that stands, with
// its own solve every step). Each case first runs 120 steps so the blocks
// have fallen, touched and spread, and the step's work lists have reached
// their size; then every iteration is one more step.
//
//   bench_physics_particles [--benchmark_filter=...]
#include "Files/Physics/PhysicsParticles.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr float kRadius = 0.05f;
constexpr float kStride = 0.075f; // the layer's spacing: 0.75 of a diameter
constexpr int kSide = 50;         // particles along a block's side
constexpr float kDt = 1.0f / 60.0f;

struct ParticleBox {
  b2World world{b2Vec2(0, 10)};
  std::unique_ptr<CPhysicsParticleSystem> particles;

  // A box 10 m wide and 12 m high, open to nothing.
  ParticleBox() {
    b2BodyDef def;
    b2Body *walls = world.CreateBody(&def);
    b2PolygonShape side;
    side.SetAsBox(5.5f, 0.5f, b2Vec2(5, 12.5f), 0); // floor
    walls->CreateFixture(&side, 0);
    side.SetAsBox(5.5f, 0.5f, b2Vec2(5, -0.5f), 0); // ceiling
    walls->CreateFixture(&side, 0);
    side.SetAsBox(0.5f, 6.5f, b2Vec2(-0.5f, 6), 0);
    walls->CreateFixture(&side, 0);
    side.SetAsBox(0.5f, 6.5f, b2Vec2(10.5f, 6), 0);
    walls->CreateFixture(&side, 0);
    particles = std::make_unique<CPhysicsParticleSystem>(&world);
    particles->radius = kRadius;
  }

  // Block (i, j) of the 2 x 2, with its lattice points 0 .. kSide - 1
  // strides from its corner, laid next to its neighbours.
  void AddBlock(int i, int j, uint32_t flags) {
    b2PolygonShape shape;
    const float half = 0.5f * kSide * kStride;
    shape.SetAsBox(half, half, b2Vec2(half - 0.5f * kStride, half - 0.5f * kStride), 0);
    PhysicsParticleGroupDef def;
    def.flags = flags;
    def.position.Set(1.25f + static_cast<float>(i * kSide) * kStride, 4.0f + static_cast<float>(j * kSide) * kStride);
    def.shape = &shape;
    particles->CreateGroup(def);
  }
};

void RunParticleSteps(benchmark::State &state, const uint32_t (&flags)[4]) {
  ParticleBox box;
  for (int k = 0; k < 4; ++k) box.AddBlock(k % 2, k / 2, flags[k]);
  if (box.particles->Count() != 4 * kSide * kSide) {
    state.SkipWithError("the blocks did not fill");
    return;
  }
  const b2Vec2 gravity = box.world.GetGravity();
  for (int k = 0; k < 120; ++k) box.particles->Step(kDt, gravity);
  for (auto _ : state) {
    box.particles->Step(kDt, gravity);
    benchmark::DoNotOptimize(box.particles->Positions());
  }
  state.counters["particles"] = box.particles->Count();
  state.counters["springs"] = box.particles->SpringCount();
  state.counters["triangles"] = box.particles->TriangleCount();
  state.SetItemsProcessed(state.iterations() * box.particles->Count());
}

void BM_ParticleStepWater(benchmark::State &state) {
  const uint32_t flags[4] = {0, 0, 0, 0};
  RunParticleSteps(state, flags);
}
BENCHMARK(BM_ParticleStepWater)->Unit(benchmark::kMillisecond);

void BM_ParticleStepElasticAndViscous(benchmark::State &state) {
  const uint32_t flags[4] = {PARTICLE_FLAG_ELASTIC, PARTICLE_FLAG_VISCOUS, PARTICLE_FLAG_VISCOUS,
                             PARTICLE_FLAG_ELASTIC};
  RunParticleSteps(state, flags);
}
BENCHMARK(BM_ParticleStepElasticAndViscous)->Unit(benchmark::kMillisecond);

void BM_ParticleStepStaticPressure(benchmark::State &state) {
  const uint32_t flags[4] = {PARTICLE_FLAG_STATIC_PRESSURE, PARTICLE_FLAG_STATIC_PRESSURE,
                             PARTICLE_FLAG_STATIC_PRESSURE, PARTICLE_FLAG_STATIC_PRESSURE};
  RunParticleSteps(state, flags);
}
BENCHMARK(BM_ParticleStepStaticPressure)->Unit(benchmark::kMillisecond);

} // namespace
