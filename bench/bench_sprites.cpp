// Frames per second of a room of 50,000 instances, each drawing a 32 x 32
// sprite without a Draw event, drawn by the real frame into a window (run it
// with DISPLAY set to an X server: Xvfb with Mesa, say `Xvfb :77 &` and
// DISPLAY=:77). The game is made with the archive writer and started the
// way the program starts it.
#include <benchmark/benchmark.h>

#include "ArchiveWriter.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Quillfire.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Frame.h"
#include "Files/Run/Run_Global.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Room.h"
#include "Files/Runner/Runner_Form.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kInstances = 50000;
constexpr int kWidth = 1024, kHeight = 768;

qfarchive::Game SpritesGame() {
  qfarchive::Game game;
  game.header.projectName = "Sprites";
  game.header.windowWidth = kWidth;
  game.header.windowHeight = kHeight;
  game.header.infoFlags = 0;
  game.header.lastInstanceId = 100000 + kInstances;
  std::vector<uint32_t> pixels(32 * 32);
  for (int i = 0; i < 32 * 32; ++i) pixels[static_cast<size_t>(i)] = 0xFF000000u | (i % 32 < 16 ? 0xFFu : 0xFF00u);
  qfarchive::Texture page;
  page.data = qfarchive::MakeRawImage(32, 32, pixels);
  game.textures = {page};
  qfarchive::TexturePageEntry entry;
  entry.width = entry.cropWidth = entry.untrimmedWidth = 32;
  entry.height = entry.cropHeight = entry.untrimmedHeight = 32;
  game.pageEntries = {entry};
  qfarchive::Sprite sprite;
  sprite.name = "spr_block";
  sprite.width = sprite.height = 32;
  sprite.bboxRight = sprite.bboxBottom = 31;
  sprite.precise = false;
  sprite.frames = {0};
  game.sprites = {sprite};
  qfarchive::Object object;
  object.name = "obj_block";
  object.sprite = 0;
  game.objects = {object};
  qfarchive::Room room;
  room.name = "rm_blocks";
  room.width = kWidth;
  room.height = kHeight;
  room.speed = 10000; // the frames are not paced (see below)
  room.colour = 0;
  for (int i = 0; i < kInstances; ++i) {
    qfarchive::RoomInstance instance;
    instance.object = 0;
    instance.x = (i * 37) % (kWidth - 32);
    instance.y = (i * 53) % (kHeight - 32);
    instance.id = 100001 + i;
    room.instances.push_back(instance);
  }
  game.rooms = {room};
  game.header.roomOrder = {0};
  return game;
}

// Writes the game and starts it, once for the whole program (the benchmark
// library calls the benchmark more than once); the error, or "".
std::string StartSpritesGame() {
  if (std::getenv("DISPLAY") == nullptr) return "no DISPLAY: start an X server (Xvfb :77 &) and set DISPLAY=:77";
  char folder[] = "/tmp/qf_bench_sprites_XXXXXX";
  if (mkdtemp(folder) == nullptr) return "mkdtemp failed";
  // The game is read from the bundle, the "assets" folder of the working
  // folder.
  const std::string assets = std::string(folder) + "/assets";
  const std::string path = assets + "/game.unx";
  if (mkdir(assets.c_str(), 0700) != 0 || chdir(folder) != 0) return "cannot make the game's folder";
  std::string error;
  if (!qfarchive::WriteArchiveFile(SpritesGame(), path, &error)) return error;
  MemoryManager_Init();
  g_RunnerHooks.exitProcess = [](int code) { std::exit(code); };
  CommandLine_Parse("-noaudio -game game.unx");
  const bool early = Runner_EarlyInit();
  Runner_Init();
  unlink(path.c_str());
  rmdir(assets.c_str());
  rmdir(folder);
  if (!early || !Run_Running || Room_Current() == nullptr) return "the game did not start";
  Run_SpeedSync = false;
  for (int i = 0; i < 10; ++i) { // the first frames upload the texture and warm the driver
    Mainloop_Frame();
    GLWindow_SwapBuffers();
  }
  return "";
}

void BM_RoomOfSprites(benchmark::State &state) {
  static const std::string failed = StartSpritesGame();
  if (!failed.empty()) {
    state.SkipWithError(failed.c_str());
    return;
  }
  for (auto _ : state) {
    Mainloop_Frame();
    GLWindow_SwapBuffers();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoomOfSprites)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

} // namespace
