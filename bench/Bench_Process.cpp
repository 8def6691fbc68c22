/*
 * Starts a command with its stdout on a pipe, reads the pipe to its end, waits for the exit and
 * only then stops the clock, so that a time covers the whole process. A run counts only if it
 * exits with 0 and prints the expected answer; otherwise its time becomes -1. The summing-up
 * functions take lists of such times, where the order of the rounds matters for the paired ratio
 * but not for the median.
 */
#include "Bench_Process.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace bench {

bool WriteText(const std::string &path, const char *text) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const size_t length = std::strlen(text);
  const bool ok = std::fwrite(text, 1, length, file) == length;
  return std::fclose(file) == 0 && ok;
}

double RunProcess(const std::vector<std::string> &arguments, const std::string &answer, std::string *printed) {
  printed->clear();
  if (arguments.empty()) return -1;
  std::vector<const char *> argv;
  for (const std::string &argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end, or the read below would wait for an end of file that
  // does not come.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return -1;
  }
  char chunk[256];
  ssize_t n;
  // Emptied before the wait: a child that fills the pipe blocks until someone reads, and waiting
  // first would hang both.
  while ((n = read(out[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) printed->append(chunk, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  while (!printed->empty() && (printed->back() == '\n' || printed->back() == '\r')) printed->pop_back();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || *printed != answer) return -1;
  return static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double PairedRatio(const std::vector<double> &a, const std::vector<double> &b) {
  std::vector<double> ratios;
  // With a = 2, 9 and b = 1, 3 the ratios are 2 and 3, giving 2.5 and not 5.5 / 2 = 2.75.
  for (size_t r = 0; r < a.size() && r < b.size(); ++r) ratios.push_back(a[r] / b[r]);
  return ratios.empty() ? 0 : Median(ratios);
}

void PrintLoad(const char *when) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

} // namespace bench
