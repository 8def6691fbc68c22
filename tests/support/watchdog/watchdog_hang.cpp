// The watchdog's own test program, run only by the test that checks the
// watchdog (with a limit of one second): its one test never ends.
#include <gtest/gtest.h>

#include <unistd.h>

TEST(WatchdogProof, NeverEnds) {
  for (;;) pause();
}
