// Particle creation: n particles made one call at a time into an empty
// system. The particle array grows by half its size, so 4x the particles
// costs about 4x the time (the complexity line reads O(N)), where growing
// by a fixed step made it about 10x.
#include "Files/Particle/Particle_System.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

// The records freed between iterations stay with the process: returned to
// the kernel, every iteration would first pay a page fault per page of new
// records, which grows with the memory of the machine, not with the count.
const int g_KeepFreedMemory = mallopt(M_TRIM_THRESHOLD, 1 << 30);

void BM_CreateParticlesOneAtATime(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const int type = ParticleType_Create();
  for (auto _ : state) {
    const int system = ParticleSystem_Create();
    for (int i = 0; i < n; ++i) ParticleSystem_ParticlesCreate(system, 1.0f, 2.0f, type, 1);
    if (ParticleSystem_ParticlesCount(system) != n) state.SkipWithError("a particle was not made");
    state.PauseTiming();
    ParticleSystem_Destroy(system);
    state.ResumeTiming();
  }
  ParticleType_Destroy(type);
  state.SetItemsProcessed(state.iterations() * n);
  state.SetComplexityN(n);
}
BENCHMARK(BM_CreateParticlesOneAtATime)
    ->Arg(25000)
    ->Arg(100000)
    ->Arg(400000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// One call for all n: the same growth, without the per-call checks.
void BM_CreateParticlesInOneCall(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const int type = ParticleType_Create();
  for (auto _ : state) {
    const int system = ParticleSystem_Create();
    ParticleSystem_ParticlesCreate(system, 1.0f, 2.0f, type, n);
    if (ParticleSystem_ParticlesCount(system) != n) state.SkipWithError("a particle was not made");
    state.PauseTiming();
    ParticleSystem_Destroy(system);
    state.ResumeTiming();
  }
  ParticleType_Destroy(type);
  state.SetItemsProcessed(state.iterations() * n);
  state.SetComplexityN(n);
}
BENCHMARK(BM_CreateParticlesInOneCall)
    ->Arg(25000)
    ->Arg(100000)
    ->Arg(400000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace
