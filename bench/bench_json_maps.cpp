// The resident memory of a JSON document of 10,000 small objects (4 keys
// each) decoded into maps, measured on the whole process: its resident set
// before the document is made and after it is decoded, with the maps alive.
// Target: at most 60 MB resident after the decode.
#include <benchmark/benchmark.h>

#include "Files/Base/Checksum.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Support/Support_DS_Json.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// VmRSS of /proc/self/status, in bytes.
double ResidentBytes() {
  FILE *status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  double kb = -1;
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atof(line + 6);
  std::fclose(status);
  return kb * 1024;
}

void BM_JsonDecodeOfSmallObjects(benchmark::State &state) {
  MemoryManager_Init();
  Crc32_InitTable();
  const double before = ResidentBytes();
  double after = 0, mapBytes = 0;
  for (auto _ : state) {
    std::string text = "{";
    for (int i = 0; i < 10000; ++i)
      text += (i ? ",\"o" : "\"o") + std::to_string(i) + "\":{\"name\":\"n" + std::to_string(i) +
              "\",\"x\":1.5,\"y\":2,\"alive\":true}";
    text += "}";
    const int64_t heapBefore = MemoryManager_TotalBytes();
    const int map = JsonDecodeToMap(text.c_str(), -1);
    after = ResidentBytes();
    mapBytes = static_cast<double>(MemoryManager_TotalBytes() - heapBefore);
    CDS_Map *decoded = DS_MapTable.Get(map);
    if (decoded == nullptr || decoded->Size() != 10000) {
      state.SkipWithError("the document did not decode into 10,000 entries");
      return;
    }
    state.PauseTiming();
    DS_MapClear(map);
    DS_MapDestroy(map);
    state.ResumeTiming();
  }
  state.counters["rss_before_MB"] = before / 1e6;
  state.counters["rss_after_MB"] = after / 1e6;
  state.counters["maps_MB"] = mapBytes / 1e6;
  if (after > 60e6) state.SkipWithError("more than 60 MB resident after the decode");
}
BENCHMARK(BM_JsonDecodeOfSmallObjects)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
