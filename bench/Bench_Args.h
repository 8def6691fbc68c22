// The command line the benchmarks share: sizes, and whole-number options
// given as `--name V`.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace bench {

struct IntOption {
  const char *name;
  int *value; // set to the number given, at least 1
};

// Reads argv[1..]: each positive number is appended to *sizes, each option
// takes the number after it. False, with `usage` printed on stderr, when an
// argument is neither.
inline bool ParseSizesAndOptions(int argc, char **argv, std::initializer_list<IntOption> options,
                                 std::vector<int> *sizes, const char *usage) {
  for (int i = 1; i < argc; ++i) {
    const IntOption *option = nullptr;
    for (const IntOption &o : options)
      if (std::strcmp(argv[i], o.name) == 0 && i + 1 < argc) option = &o;
    if (option != nullptr) {
      *option->value = std::max(1, std::atoi(argv[++i]));
    } else if (std::atoi(argv[i]) > 0) {
      sizes->push_back(std::atoi(argv[i]));
    } else {
      std::fprintf(stderr, "usage: %s\n", usage);
      return false;
    }
  }
  return true;
}

} // namespace bench
