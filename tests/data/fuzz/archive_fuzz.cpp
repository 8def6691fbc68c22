// The loader's fuzz run: damaged copies of writer-made archives go through the
// header scan and the chunk pass for a bounded time. Built with the address
// and undefined-behaviour sanitizers, any wild read or write ends the run with
// a report; a clean run prints what it did and exits 0.
//
// archive_fuzz [seconds [seed]]: the seed is printed so that a failing run
// can be repeated.
#include "ArchiveMutation.h"
#include "FullGame.h"

#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Code/Code_Main.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/Option_Main.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/TimeLine/TimeLine_Main.h"
#include "Platform/MemoryManager.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

CompiledCodeEntry g_codeTable[64];
int g_textures = 0;

// What the loader hands to the subsystems this run leaves out.
void Exit(int) {}
int MakeTexture(const uint8_t *, uint32_t, int) { return 1000 + g_textures++; }
void RoomOrder(const uint8_t *, uint32_t, int) {}
void LastId(uint32_t) {}

void Install() {
  for (CompiledCodeEntry &e : g_codeTable) e = {"gml_Fuzz", nullptr};
  Code_SetCompiledCodeTable(g_codeTable, 64);
  g_RunnerHooks = {};
  g_RunnerHooks.exitProcess = Exit;
  g_RunnerHooks.createTexture = MakeTexture;
  g_RunnerHooks.loadRoomOrder = RoomOrder;
  g_RunnerHooks.setLastInstanceId = LastId;
  g_RunnerHooks.setLastTileId = LastId;
  g_RunnerHooks.windowSetColour = LastId;
  // The built-in that the full game's function references name.
  BuiltinFunction nothing = [](ScriptValue &, CInstance *, CInstance *, int, ScriptValue *) {};
  while (g_BuiltinCount < 7) RegisterBuiltin(("filler_" + std::to_string(g_BuiltinCount)).c_str(), nothing, 0);
  RegisterBuiltin("f", nothing, 1);
}

bool Load(const std::vector<uint8_t> &bytes) {
  uint8_t *image = nullptr;
  if (!bytes.empty()) {
    image = static_cast<uint8_t *>(MemoryManager_Alloc(bytes.size(), "tests/data/fuzz", __LINE__, 0));
    std::memcpy(image, bytes.data(), bytes.size());
  }
  Runner_SetArchiveImage(image, static_cast<uint32_t>(bytes.size()));
  ScanGameHeader(g_ArchiveImage, g_ArchiveSize);
  bool ok = LoadGameData();
  Sprite_FreeAll();
  Background_FreeAll();
  Script_Clear();
  TimeLine_FreeAll();
  Object_FreeAll();
  Options_FreeConstants();
  Code_FreeTables();
  Runner_FreeArchive();
  Runner_ClearLoadError();
  g_ArchiveHasBytecode = false;
  return ok;
}

std::vector<std::vector<uint8_t>> Seeds() {
  std::vector<std::vector<uint8_t>> seeds;
  std::string error;
  qfarchive::Game full = qfarchive::FullGame();
  seeds.push_back(qfarchive::WriteArchive(full, &error).bytes);
  qfarchive::Game small;
  qfarchive::Object o;
  o.name = "obj";
  small.objects = {o};
  seeds.push_back(qfarchive::WriteArchive(small, &error).bytes);
  for (const auto &s : seeds)
    if (s.empty()) std::fprintf(stderr, "archive_fuzz: the writer failed: %s\n", error.c_str());
  return seeds;
}

} // namespace

int main(int argc, char **argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10))
                           : static_cast<unsigned>(std::time(nullptr));
  std::fprintf(stderr, "archive_fuzz: %.0f s, seed %u\n", seconds, seed);
  // The loader's console lines would only slow the run down.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 2;
  Install();
  std::vector<std::vector<uint8_t>> seeds = Seeds();
  for (const auto &s : seeds)
    if (s.empty() || !Load(s)) {
      std::fprintf(stderr, "archive_fuzz: an undamaged archive did not load\n");
      return 1;
    }
  std::mt19937 random(seed);
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long runs = 0, refused = 0;
  while (std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < 64; ++i, ++runs)
      if (!Load(qfarchive::MutateArchive(seeds[random() % seeds.size()], random))) ++refused;
  }
  FreeBuiltins();
  Code_SetCompiledCodeTable(nullptr, 0);
  std::fprintf(stderr, "archive_fuzz: %ld damaged archives, %ld refused, no fault\n", runs, refused);
  // Refusals prove the damage reached the checks; none at all means the run tested nothing.
  return refused > 0 ? 0 : 1;
}
