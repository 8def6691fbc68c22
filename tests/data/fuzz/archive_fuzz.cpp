// The loader's fuzz run: damaged copies of writer-made archives go through the
// header scan and the chunk pass for a bounded time, with the chunk readers
// the program itself registers, and every texture image through the PNG,
// JPEG and GIF decoders. Built with the address and undefined-behaviour
// sanitizers, any wild read or write ends the run with a report; a clean run
// prints what it did and exits 0.
//
// archive_fuzz [seconds [seed]]: the seed is printed so that a failing run
// can be repeated.
#include "ArchiveMutation.h"
#include "FullGame.h"
#include "LoadedTables.h"

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Main.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Graphics_API/JPEG_Main.h"
#include "Files/Quillfire.h"
#include "Platform/MemoryManager.h"
#include "support/ImageFiles.h"

#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

CompiledCodeEntry g_codeTable[64];
FILE *g_report = stderr; // the run's own lines

// Chunks whose readers this run must reach; a tag listed here without a
// registered reader fails the run, since the fuzzing would then miss it.
struct MustRead {
  const char *tag;
  bool legacyToo; // the legacy sound family reads it as well
};
const MustRead kMustRead[] = {{"GEN8", false}, {"OPTN", false}, {"SOND", true},  {"AGRP", false}, {"SPRT", false},
                              {"BGND", false}, {"SCPT", false}, {"SHDR", false}, {"FONT", false}, {"TMLN", false},
                              {"OBJT", false}, {"ROOM", false}, {"TPAG", false}, {"FUNC", false}, {"TXTR", false},
                              {"AUDO", true},  {"EXTN", false}, {"PATH", false}};

void Exit(int) {}
void Nothing() {}
void Colour(uint32_t) {}

// The texture maker of the program, then the decoders of the bytes it was
// handed, as the first use of the texture and the run-time image loaders
// would decode them.
int MakeTexture(const uint8_t *data, uint32_t size, int flag) {
  int id = Texture_CreateFromFileData(data, static_cast<int>(size), 0, (flag & 1) != 0);
  int w = 0, h = 0;
  if (size >= 4 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
    MemoryManager_Free(JPEG_DecodeToRGBA(data, size, &w, &h));
  } else if (size >= 4 && std::memcmp(data, "GIF8", 4) == 0) {
    MemoryManager_Free(GIF_DecodeToRGBA(data, size, &w, &h));
  } else if (GLTexture *t = Texture_GetGLTexture(id)) {
    bool mustFree = false;
    GLTexture::GetPixelSource(t, &mustFree); // decodes a PNG
    if (mustFree) PNG_FreeDecoded();
  }
  Texture_Free(id);
  return id;
}

void Install() {
  // The program's own wiring registers every chunk reader it has.
  InstallCallbacks();
  for (CompiledCodeEntry &e : g_codeTable) e = {"gml_Fuzz", nullptr};
  Code_SetCompiledCodeTable(g_codeTable, 64);
  // What the loader would do to the process or the window stays here.
  g_RunnerHooks.exitProcess = Exit;
  g_RunnerHooks.gameEnd = Nothing;
  g_RunnerHooks.registerBuiltins = nullptr;
  g_RunnerHooks.windowSetColour = Colour;
  g_RunnerHooks.createTexture = MakeTexture;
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
  qftest::FreeLoadedTables();
  return ok;
}

std::vector<uint8_t> Write(const qfarchive::Game &game, const qfarchive::SoundTables *sounds) {
  std::string error;
  qfarchive::Written w = sounds ? qfarchive::WriteArchiveWithSounds(game, *sounds, &error)
                                : qfarchive::WriteArchive(game, &error);
  if (w.bytes.empty()) std::fprintf(g_report, "archive_fuzz: the writer failed: %s\n", error.c_str());
  return w.bytes;
}

std::vector<std::vector<uint8_t>> Seeds() {
  std::vector<std::vector<uint8_t>> seeds;
  qfarchive::Game full = qfarchive::FullGame();
  // One texture of each encoded kind besides the raw one.
  std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0};
  full.textures.push_back({0, qftest::EncodePng(2, 2, rgba)});
  full.textures.push_back({0, qftest::EncodeJpeg(8, 8, 3, 120)});
  full.textures.push_back({0, qftest::OnePixelGif(1)});
  // Two packages, the first left out of the table, the second with a file of
  // each kind and functions with and without argument types.
  qfarchive::ExtensionFunction fn;
  fn.name = "ext_fn";
  fn.externalName = "ext_symbol";
  fn.id = 3;
  fn.argumentTypes = {1, 2, 2};
  qfarchive::ExtensionFile native;
  native.fileName = "ext.dll";
  native.kind = 1;
  native.initFunction = "ext_init";
  native.functions = {fn, fn};
  qfarchive::ExtensionFile scripts = native;
  scripts.kind = 2;
  scripts.functions.back().argumentTypes.assign(20, 2);
  qfarchive::ExtensionPackage package;
  package.folder = "folder";
  package.name = "package";
  package.files = {native, scripts, {}};
  full.extensions = {package, package};
  full.extensionGaps = {true, false};
  qfarchive::SoundTables sounds = qfarchive::FullSounds();
  full.options.newAudio = true;
  seeds.push_back(Write(full, &sounds));
  full.options.newAudio = false;
  seeds.push_back(Write(full, &sounds));
  // The same game with every chunk after the first at an odd offset.
  full.rawChunks.push_back({"DAFL", {0}});
  full.chunkOrder.insert(full.chunkOrder.begin() + 1, "DAFL");
  seeds.push_back(Write(full, &sounds));
  qfarchive::Game small;
  qfarchive::Object o;
  o.name = "obj";
  small.objects = {o};
  seeds.push_back(Write(small, nullptr));
  return seeds;
}

// Every chunk of the seeds must be known, and those the run is meant to
// fuzz must have their readers.
bool ReadersInPlace(const std::vector<std::vector<uint8_t>> &seeds) {
  bool ok = true;
  for (const MustRead &m : kMustRead) {
    const ChunkReaderEntry *e = Runner_FindChunkReader(m.tag);
    if (e == nullptr || e->handlers.reader == nullptr || (m.legacyToo && e->handlers.legacyReader == nullptr)) {
      std::fprintf(g_report, "archive_fuzz: no reader is registered for %s\n", m.tag);
      ok = false;
    }
  }
  for (const auto &s : seeds)
    if (s.empty()) ok = false;
  return ok;
}

} // namespace

int main(int argc, char **argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10))
                           : static_cast<unsigned>(std::time(nullptr));
  // The loader's console lines and the image libraries' complaints about
  // damaged images would only bury the report: the sanitizers and this run
  // keep the real standard error to themselves.
  int reportFd = dup(2);
  FILE *report = reportFd >= 0 ? fdopen(reportFd, "w") : nullptr;
  if (report == nullptr) return 2;
  setvbuf(report, nullptr, _IOLBF, 0);
  g_report = report;
  __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(reportFd)));
  if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr)
    return 2;
  std::fprintf(g_report, "archive_fuzz: %.0f s, seed %u\n", seconds, seed);
  Install();
  std::vector<std::vector<uint8_t>> seeds = Seeds();
  if (!ReadersInPlace(seeds)) return 1;
  for (const auto &s : seeds)
    if (!Load(s)) {
      std::fprintf(g_report, "archive_fuzz: an undamaged archive did not load\n");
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
  std::fprintf(g_report, "archive_fuzz: %ld damaged archives, %ld refused, no fault\n", runs, refused);
  // Refusals prove the damage reached the checks; none at all means the run tested nothing.
  return refused > 0 ? 0 : 1;
}
