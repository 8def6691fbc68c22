// Grow buffers past 1 GiB: writes one at a time onto a buffer that starts
// just under 1 GiB full. Growth is geometric at every size, so the writes
// cost one move of the bytes in all, not one per write. Takes about 2 GiB.
#include "Files/Buffer/IBuffer.h"
#include "Platform/MemoryManager.h"

#include <benchmark/benchmark.h>

namespace {

void BM_GrowPastOneGigabyte(benchmark::State &state) {
  const int writes = static_cast<int>(state.range(0));
  const int start = (1 << 30) - 64;
  for (auto _ : state) {
    Buffer_Standard buffer(start, buffer_grow, 1);
    buffer.Seek(0, start);
    const ScriptValue value = MakeReal(1.5);
    for (int i = 0; i < writes; ++i) benchmark::DoNotOptimize(buffer.Write(buffer_f64, value));
    if (buffer.Position() != start + 8 * writes) state.SkipWithError("a write found no room");
    state.counters["size_MiB"] = buffer.Size() / double(1 << 20);
  }
  state.SetItemsProcessed(state.iterations() * writes);
}
BENCHMARK(BM_GrowPastOneGigabyte)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
