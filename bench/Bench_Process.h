// Whole processes timed as a user times them, for the benchmarks that set
// the runtime beside a peer: each run from its start to its exit, its
// output checked against the answer, and the rounds summed up by medians.
#pragma once

#include <string>
#include <vector>

namespace bench {

// Writes text to path whole; false when it cannot.
bool WriteText(const std::string &path, const char *text);

// Runs argv[0] (found on PATH when it has no slash) with the rest as its
// arguments, reading what it prints. The seconds from its start to its
// exit, or a negative value when it could not start, failed, or printed
// something other than answer (trailing line ends aside).
double RunProcess(const std::vector<std::string> &argv, const std::string &answer, std::string *printed);

double Median(std::vector<double> values);

// The median over the rounds of a's time over b's in the same round: a
// machine whose speed jumps between states from one run to the next moves
// the medians of two runners apart, while the two runs of one round mostly
// share a state.
double PairedRatio(const std::vector<double> &a, const std::vector<double> &b);

// The machine's load averages, printed before and after a run.
void PrintLoad(const char *when);

} // namespace bench
