// A game started inside the benchmark's own process, as the program starts
// it but without its window, graphics and splash: for the benchmarks that
// measure the runtime's rooms and steps from within.
#pragma once

struct CompiledGameLink;

namespace bench {

// The runtime's trace lines go to stdout; the report goes to stderr. While
// one of these lives, stdout goes nowhere.
struct QuietStdout {
  QuietStdout();
  ~QuietStdout();
  QuietStdout(const QuietStdout &) = delete;
  QuietStdout &operator=(const QuietStdout &) = delete;
  int saved;
};

// The monotonic clock, in seconds.
double Seconds();

// Starts the game that linkInit links in (its embedded archive), without
// sound: its mixing thread would only load the machine. True when the game
// runs in its first room.
bool StartLinkedGame(void (*linkInit)(CompiledGameLink *link));

} // namespace bench
