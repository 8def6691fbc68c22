// A priority queue filled and emptied as a path search fills and empties
// one: N values with distinct priorities added to a ds_priority and all
// taken out with ds_priority_delete_min, each checked to come out in order.
// The QFL program runs through the conformance runner (qfl_run) on the
// bytecode machine, its peer is a binary heap written in Lua 5.4
// (priority_heap.lua beside this file). Whole processes, interleaved round
// by round, median seconds; each ratio is the median of the rounds' own.
//
//   bench_priority [--rounds R] [--runner PATH] [N ...]
//
// Without sizes it runs 10,000 and 100,000 entries and checks the target
// (the bytecode machine at most 2.0 x Lua 5.4 at each size): exit code 1
// when one is missed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "Bench_Process.h"

#ifndef QF_QFL_RUN
#define QF_QFL_RUN "qfl_run"
#endif
#ifndef QF_BENCH_SOURCE_DIR
#define QF_BENCH_SOURCE_DIR "."
#endif

namespace {

constexpr double kTarget = 2.0;

// The priorities are the values times a prime, modulo n: a permutation of
// 0..n-1, so the k-th value out must have priority k.
std::string QflProgram(long n) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "var q, i, k, v, bad, sum, n;\n"
                "n = %ld;\n"
                "q = ds_priority_create();\n"
                "for (i = 0; i < n; i += 1) ds_priority_add(q, i, (i * 7919) mod n);\n"
                "bad = 0;\n"
                "sum = 0;\n"
                "for (k = 0; k < n; k += 1) {\n"
                "  v = ds_priority_delete_min(q);\n"
                "  if ((v * 7919) mod n != k) bad += 1;\n"
                "  sum += v;\n"
                "}\n"
                "show_debug_message(string(bad) + \" \" + string(sum));\n",
                n);
  return text;
}

std::string Answer(long n) { return "0 " + std::to_string(static_cast<long long>(n) * (n - 1) / 2); }

} // namespace

int main(int argc, char **argv) {
  int rounds = 7;
  std::string qflRun = QF_QFL_RUN;
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--runner") == 0 && i + 1 < argc) {
      qflRun = argv[++i];
    } else if (std::atol(argv[i]) > 0 && std::atol(argv[i]) % 7919 != 0) {
      sizes.push_back(std::atol(argv[i]));
    } else {
      std::fprintf(stderr, "usage: bench_priority [--rounds R] [--runner PATH] [N ...]\n");
      return 2;
    }
  }
  const bool standard = sizes.empty();
  if (standard) sizes = {10000, 100000};

  char folder[] = "/tmp/qf_bench_priority_XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  std::vector<std::string> sources;
  for (long n : sizes) {
    sources.push_back(std::string(folder) + "/priority_" + std::to_string(n) + ".qfl");
    if (!bench::WriteText(sources.back(), QflProgram(n).c_str())) {
      std::fprintf(stderr, "cannot write the programs in %s\n", folder);
      return 2;
    }
  }
  const std::string lua = std::string(QF_BENCH_SOURCE_DIR) + "/priority_heap.lua";

  bench::PrintLoad("before");
  std::printf("runner %s, %d rounds, whole processes, median seconds, ratios the medians of each round's own\n",
              qflRun.c_str(), rounds);
  // seconds[size][0 vm, 1 lua][round]
  std::vector<std::vector<std::vector<double>>> seconds(sizes.size(), std::vector<std::vector<double>>(2));
  bool wrong = false;
  for (int round = 0; round < rounds && !wrong; ++round) {
    for (size_t s = 0; s < sizes.size() && !wrong; ++s) {
      // The two runners take turns going first.
      for (int k = 0; k < 2 && !wrong; ++k) {
        const int runner = (k + round) % 2;
        const std::vector<std::string> command = runner == 0 ? std::vector<std::string>{qflRun, "vm", sources[s]}
                                                             : std::vector<std::string>{"lua5.4", lua,
                                                                                        std::to_string(sizes[s])};
        std::string printed;
        const double t = bench::RunProcess(command, Answer(sizes[s]), &printed);
        if (t < 0) {
          std::fprintf(stderr, "%ld entries on %s did not give %s (printed \"%s\")\n", sizes[s],
                       runner == 0 ? "vm" : "lua5.4", Answer(sizes[s]).c_str(), printed.c_str());
          wrong = true;
        }
        seconds[s][runner].push_back(t);
      }
    }
  }
  for (const std::string &source : sources) unlink(source.c_str());
  rmdir(folder);
  if (wrong) return 2;

  std::printf("\n%10s %10s %10s | %8s\n", "entries", "vm s", "lua s", "vm/lua");
  int missed = 0;
  std::vector<std::string> verdicts;
  for (size_t s = 0; s < sizes.size(); ++s) {
    const double vm = bench::Median(seconds[s][0]), peer = bench::Median(seconds[s][1]);
    const double ratio = bench::PairedRatio(seconds[s][0], seconds[s][1]);
    std::printf("%10ld %10.4f %10.4f | %8.2f\n", sizes[s], vm, peer, ratio);
    const bool ok = ratio <= kTarget;
    if (!ok) ++missed;
    char line[160];
    std::snprintf(line, sizeof line, "%-4s %7ld entries vm / lua5.4 %6.2f (target %.1f; medians %.2f)",
                  ok ? "ok" : "MISS", sizes[s], ratio, kTarget, vm / peer);
    verdicts.push_back(line);
  }
  std::printf("\n");
  for (const std::string &line : verdicts) std::printf("%s\n", line.c_str());
  bench::PrintLoad("after");
  return standard && missed > 0 ? 1 : 0;
}
