// A client library that lacks the workshop accessor leaves the layer off.
#include "StandInTest.h"

namespace steamtest {
namespace {

using SteamWithoutWorkshop = StandInTest;

// With one accessor missing, the lookup fails as a whole, so SteamAPI_Init must not appear in the
// library's log.
TEST_F(SteamWithoutWorkshop, OneMissingLineAndTheClientIsNeverStarted) {
  Start();
  EXPECT_FALSE(Steam_IsInitialised());
  const std::string console = TakeConsole();
  size_t missing = 0;
  // Counts the general start of the message, not just the SteamUGC line, so a second missing
  // function would raise the total to 2.
  for (size_t at = console.find("ERROR: Failed to find function "); at != std::string::npos;
       at = console.find("ERROR: Failed to find function ", at + 1))
    ++missing;
  EXPECT_EQ(missing, 1u) << console;
  EXPECT_NE(console.find("ERROR: Failed to find function SteamUGC :error "), std::string::npos) << console;
  EXPECT_NE(console.find("SteamInit failed: Failed to find steam api functions\n"), std::string::npos);
  EXPECT_EQ(Log().find("SteamAPI_Init"), std::string::npos);
  EXPECT_EQ(Real("steam_initialised"), 0);
}

} // namespace
} // namespace steamtest
