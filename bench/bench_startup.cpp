// The start of the programs as a player and a user meet it, for builds that
// differ in one start-up device each: the game's first frame (from the
// start of the process to the end of its first glXSwapBuffers, on the
// display in DISPLAY, an Xvfb for a repeatable figure) and an empty QFL
// program through the conformance runner (from start to exit). The builds
// run interleaved, one after the other in an order that turns with each
// iteration, after one iteration that is not counted (it warms the page
// cache); each time is the median of the iterations, and each build is set
// beside the first by the median of the iterations' own ratios.
//
//   bench_startup [--iterations N] [NAME=BUILD_FOLDER ...]
//
// A build folder holds game/veltribox and tests/script/qfl_run; without one
// the benchmark measures its own build. The first swap is seen by a
// preloaded library (Bench_FirstSwap.c) that ends the game there. Pin the
// benchmark to one core (taskset -c N) on a busy machine: the programs run
// where it runs.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Bench_Process.h"

extern char **environ;

namespace {

struct Build {
  std::string name;
  std::string game;
  std::string runner;
  std::vector<double> frame; // seconds to the first swap, per iteration
  std::vector<double> empty; // seconds of the empty program, per iteration
};

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Starts the game with the first-swap library preloaded and reads the time
// it writes. Seconds from the start to the first swap, negative when the
// game could not start, ended without a swap or took over a minute.
double FirstFrame(const std::string &game) {
  int times[2];
  if (pipe2(times, O_CLOEXEC) != 0) return -1;
  std::vector<std::string> environment;
  for (char **e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0) environment.emplace_back(*e);
  environment.push_back(std::string("LD_PRELOAD=") + QF_FIRST_SWAP_LIBRARY);
  environment.push_back("QF_FIRST_SWAP_FD=3");
  std::vector<char *> envp;
  for (std::string &entry : environment) envp.push_back(&entry[0]);
  envp.push_back(nullptr);
  const char *argv[] = {game.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, times[1], 3);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const double start = Now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(times[1]);
  if (spawned != 0) {
    close(times[0]);
    return -1;
  }
  std::string line;
  pollfd wait{times[0], POLLIN, 0};
  const double deadline = start + 60;
  while (Now() < deadline) {
    const int ready = poll(&wait, 1, 1000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char chunk[64];
    const ssize_t n = read(times[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(chunk, static_cast<size_t>(n));
  }
  close(times[0]);
  if (Now() >= deadline) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || line.empty()) return -1;
  return std::strtod(line.c_str(), nullptr) - start;
}

double EmptyProgram(const std::string &runner, const std::string &source) {
  std::string printed;
  return bench::RunProcess({runner, "vm", source}, "0", &printed);
}

struct Spread {
  double median, low, high, q1, q3;
};

Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return {bench::Median(values), values.front(), values.back(), values[n / 4],
          values[(3 * n) / 4 < n ? (3 * n) / 4 : n - 1]};
}

void PrintTable(const char *what, const std::vector<Build> &builds, std::vector<double> Build::*times) {
  std::printf("\n%s (ms)\n%-16s %8s %8s %8s %8s %8s | %9s\n", what, "build", "median", "min", "q1", "q3", "max",
              "vs first");
  for (const Build &build : builds) {
    const Spread s = SpreadOf(build.*times);
    const double ratio = bench::PairedRatio(build.*times, builds.front().*times);
    std::printf("%-16s %8.1f %8.1f %8.1f %8.1f %8.1f | %+8.1f%%\n", build.name.c_str(), s.median * 1e3, s.low * 1e3,
                s.q1 * 1e3, s.q3 * 1e3, s.high * 1e3, (ratio - 1) * 100);
  }
}

} // namespace

int main(int argc, char **argv) {
  int iterations = 10;
  std::vector<Build> builds;
  for (int i = 1; i < argc; ++i) {
    const char *eq = std::strchr(argv[i], '=');
    if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc) {
      iterations = std::max(1, std::atoi(argv[++i]));
    } else if (eq != nullptr && eq != argv[i]) {
      const std::string folder(eq + 1);
      builds.push_back({std::string(argv[i], static_cast<size_t>(eq - argv[i])),
                        folder + "/game/veltribox",
                        folder + "/tests/script/qfl_run",
                        {},
                        {}});
    } else {
      std::fprintf(stderr, "usage: bench_startup [--iterations N] [NAME=BUILD_FOLDER ...]\n");
      return 2;
    }
  }
  if (builds.empty()) builds.push_back({"this", QF_GAME, QF_QFL_RUN, {}, {}});
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "bench_startup: DISPLAY is not set (start an Xvfb and point DISPLAY at it)\n");
    return 2;
  }
  char folder[] = "/tmp/qf_bench_startup_XXXXXX";
  if (mkdtemp(folder) == nullptr) return 2;
  const std::string source = std::string(folder) + "/empty.qfl";
  if (!bench::WriteText(source, "show_debug_message(\"0\");\n")) return 2;

  bench::PrintLoad("before");
  bool failed = false;
  // Iteration 0 warms the page cache and is not counted.
  for (int iteration = 0; iteration <= iterations && !failed; ++iteration) {
    const size_t n = builds.size();
    for (size_t k = 0; k < 2 * n && !failed; ++k) {
      Build &build = builds[(k + static_cast<size_t>(iteration)) % n];
      const bool frame = k < n;
      const double t = frame ? FirstFrame(build.game) : EmptyProgram(build.runner, source);
      if (t < 0) {
        std::fprintf(stderr, "bench_startup: %s of %s failed\n", frame ? build.game.c_str() : "the empty program",
                     build.name.c_str());
        failed = true;
      } else if (iteration > 0) {
        (frame ? build.frame : build.empty).push_back(t);
      }
    }
  }
  std::remove(source.c_str());
  rmdir(folder);
  if (failed) return 1;
  std::printf("%d iterations, interleaved\n", iterations);
  PrintTable("the game's first frame", builds, &Build::frame);
  PrintTable("an empty program (qfl_run vm)", builds, &Build::empty);
  bench::PrintLoad("after");
  return 0;
}
