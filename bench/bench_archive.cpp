// Archive loading, as a whole process: archives of several sizes (a small
// game and its sounds, 1 MB each, written with the archive writer) are
// loaded by this program started again as a child, which goes through the
// program's start-up without its window (early start, the archive read and
// its chunks taken in, the game prepared) up to where the main loop is
// entered, and exits there. Beside it `cat` of the same file to /dev/null,
// on a warm cache, interleaved; medians of the rounds. A straight line
// through the sizes gives the cost per MB and the fixed start-up.
//
//   bench_archive [--rounds R] [MB ...]
//   bench_archive --write FOLDER MB     (a game to profile with --child FOLDER)
//
// Without sizes it measures 1, 32 and 128 MB and checks the targets (at most
// 2 x cat per MB, a fixed start-up of at most 50 ms): exit code 1 when one
// is missed. The child prints where its time went.
#include "ArchiveSounds.h"
#include "ArchiveWriter.h"
#include "Bench_Args.h"

#include "Files/Code/VM_Exec.h"
#include "Files/IO/IO_Main.h"
#include "Files/Quillfire.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Room.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Runner/Runner_Link.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

CompiledCodeEntry g_Code[] = {{"none", nullptr}};

void LinkGame(CompiledGameLink *link) {
  link->codeTable = g_Code;
  link->codeEntryCount = 1;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct QuietStdout {
  QuietStdout() {
    std::fflush(stdout);
    saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
  int saved;
};

// The child: loads the archive as the program's start-up does (the file
// "game.unx" of the bundle folder "assets/" of the working folder) and prints
// the seconds of each phase on standard error.
int Child(const char *folder) {
  const double t0 = Now();
  if (chdir(folder) != 0) return 3;
  bool started = false;
  double t1 = t0, t2 = t0;
  {
    QuietStdout quiet;
    CommandLine_Parse("-noaudio");
    g_CompiledGameHooks.linkInit = LinkGame;
    if (Runner_EarlyInit()) {
      t1 = Now();
      RunnerLoadGame("game.unx");
      t2 = Now();
      if (g_ArchiveImage != nullptr) {
        ScanGameHeader(g_ArchiveImage, g_ArchiveSize);
        IO_Init();
        VM_Init();
        started = PrepareGame() && Run_Running;
      }
    }
  }
  const double t3 = Now();
  std::fprintf(stderr, "%.6f %.6f %.6f\n", t1 - t0, t2 - t1, t3 - t2);
  std::fflush(stderr);
  // The main loop would start here: the measurement ends with the process.
  _exit(started ? 0 : 4);
}

struct Phases {
  double early = 0, read = 0, prepare = 0;
};

// Runs a process to its end; its seconds, or a negative value when it failed.
double RunProcess(const std::vector<std::string> &args, Phases *phases) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  int err[2];
  if (pipe(err) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  posix_spawn_file_actions_addclose(&actions, err[1]);
  const double start = Now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(err[1]);
  std::string text;
  char chunk[256];
  ssize_t n;
  while (spawned == 0 && ((n = read(err[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)))
    if (n > 0) text.append(chunk, static_cast<size_t>(n));
  close(err[0]);
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const double seconds = Now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  if (phases != nullptr &&
      std::sscanf(text.c_str(), "%lf %lf %lf", &phases->early, &phases->read, &phases->prepare) != 3)
    return -1;
  return seconds;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A small game of one room and `megabytes` sounds of 1 MB each.
bool WriteGame(const std::string &path, int megabytes) {
  qfarchive::Game game;
  game.header.name = game.header.projectName = "Archive";
  qfarchive::Object thing;
  thing.name = "thing";
  game.objects = {thing};
  qfarchive::Room room;
  room.name = "r0";
  game.rooms = {room};
  qfarchive::SoundTables sounds;
  const std::vector<uint8_t> wav = qfarchive::MakeWavImage((1 << 20) / 2 - 32);
  for (int i = 0; i < megabytes; ++i) {
    qfarchive::SoundAsset asset;
    asset.name = "snd" + std::to_string(i);
    asset.fileName = asset.name + ".wav";
    asset.audioIndex = i;
    sounds.sounds.push_back(asset);
    sounds.audio.push_back(wav);
  }
  std::string error;
  const qfarchive::Written written = qfarchive::WriteArchiveWithSounds(game, sounds, &error);
  if (written.bytes.empty()) {
    std::fprintf(stderr, "archive writer: %s\n", error.c_str());
    return false;
  }
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(written.bytes.data(), 1, written.bytes.size(), file) == written.bytes.size();
  return std::fclose(file) == 0 && ok;
}

void PrintLoad(const char *when) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return Child(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "--write") == 0) {
    const std::string game = argv[2];
    mkdir(game.c_str(), 0700);
    mkdir((game + "/assets").c_str(), 0700);
    return WriteGame(game + "/assets/game.unx", std::max(1, std::atoi(argv[3]))) ? 0 : 2;
  }
  int rounds = 11;
  std::vector<int> sizes;
  if (!bench::ParseSizesAndOptions(argc, argv, {{"--rounds", &rounds}}, &sizes,
                                   "bench_archive [--rounds R] [MB ...]"))
    return 2;
  const bool standard = sizes.empty();
  if (standard) sizes = {1, 32, 128};

  char folder[] = "/tmp/qf_bench_archive_XXXXXX";
  if (mkdtemp(folder) == nullptr) return 2;
  std::vector<std::string> folders, paths;
  std::vector<double> megabytes;
  for (int mb : sizes) {
    const std::string game = std::string(folder) + "/" + std::to_string(mb);
    if (mkdir(game.c_str(), 0700) != 0 || mkdir((game + "/assets").c_str(), 0700) != 0) return 2;
    folders.push_back(game);
    paths.push_back(game + "/assets/game.unx");
    if (!WriteGame(paths.back(), mb)) return 2;
    FILE *file = std::fopen(paths.back().c_str(), "rb");
    std::fseek(file, 0, SEEK_END);
    megabytes.push_back(static_cast<double>(std::ftell(file)) / (1 << 20));
    std::fclose(file);
  }
  char self[4096];
  const ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
  if (selfLength <= 0) return 2;
  self[selfLength] = 0;

  PrintLoad("before");
  std::vector<std::vector<double>> loadTimes(sizes.size()), catTimes(sizes.size());
  std::vector<std::vector<Phases>> phases(sizes.size());
  bool failed = false;
  for (int round = 0; round < rounds && !failed; ++round) {
    for (size_t s = 0; s < sizes.size(); ++s) {
      Phases p;
      const double load = RunProcess({self, "--child", folders[s]}, &p);
      const double cat = RunProcess({"cat", paths[s]}, nullptr);
      if (load < 0 || cat < 0) {
        std::fprintf(stderr, "loading %s failed\n", paths[s].c_str());
        failed = true;
        break;
      }
      loadTimes[s].push_back(load);
      catTimes[s].push_back(cat);
      phases[s].push_back(p);
    }
  }
  for (size_t s = 0; s < sizes.size(); ++s) {
    unlink(paths[s].c_str());
    rmdir((folders[s] + "/assets").c_str());
    rmdir(folders[s].c_str());
  }
  rmdir(folder);
  if (failed) return 2;

  std::printf("%d rounds, whole processes, median seconds; the loader's phases inside the process\n", rounds);
  std::printf("%8s %10s %10s | %10s %10s %10s %10s\n", "MB", "load s", "cat s", "in process", "early s", "read s",
              "prepare s");
  std::vector<double> load(sizes.size()), cat(sizes.size());
  for (size_t s = 0; s < sizes.size(); ++s) {
    load[s] = Median(loadTimes[s]);
    cat[s] = Median(catTimes[s]);
    std::vector<double> e, r, p, all;
    for (const Phases &ph : phases[s]) {
      e.push_back(ph.early);
      r.push_back(ph.read);
      p.push_back(ph.prepare);
      all.push_back(ph.early + ph.read + ph.prepare);
    }
    std::printf("%8.1f %10.4f %10.4f | %10.4f %10.4f %10.4f %10.4f\n", megabytes[s], load[s], cat[s], Median(all),
                Median(e), Median(r), Median(p));
  }
  int missed = 0;
  if (sizes.size() >= 2) {
    // Least squares through the sizes: seconds = fixed + perMB * MB.
    auto fit = [&](const std::vector<double> &y, double *fixed, double *perMB) {
      double mx = 0, my = 0;
      for (size_t i = 0; i < y.size(); ++i) {
        mx += megabytes[i];
        my += y[i];
      }
      mx /= static_cast<double>(y.size());
      my /= static_cast<double>(y.size());
      double sxy = 0, sxx = 0;
      for (size_t i = 0; i < y.size(); ++i) {
        sxy += (megabytes[i] - mx) * (y[i] - my);
        sxx += (megabytes[i] - mx) * (megabytes[i] - mx);
      }
      *perMB = sxx > 0 ? sxy / sxx : 0;
      *fixed = my - *perMB * mx;
    };
    double loadFixed, loadPerMB, catFixed, catPerMB;
    fit(load, &loadFixed, &loadPerMB);
    fit(cat, &catFixed, &catPerMB);
    std::printf("\nloading: %.3f ms fixed + %.4f ms per MB; cat: %.3f ms fixed + %.4f ms per MB\n", loadFixed * 1e3,
                loadPerMB * 1e3, catFixed * 1e3, catPerMB * 1e3);
    if (standard) {
      const double ratio = catPerMB > 0 ? loadPerMB / catPerMB : 0;
      const bool perOk = ratio <= 2.0, fixedOk = loadFixed <= 0.050;
      std::printf("%-4s %-40s %8.2f (target 2.0)\n", perOk ? "ok" : "MISS", "per MB, loading / cat", ratio);
      std::printf("%-4s %-40s %8.1f (target 50)\n", fixedOk ? "ok" : "MISS", "fixed start-up, ms", loadFixed * 1e3);
      missed = (perOk ? 0 : 1) + (fixedOk ? 0 : 1);
    }
  }
  PrintLoad("after");
  return missed == 0 ? 0 : 1;
}
