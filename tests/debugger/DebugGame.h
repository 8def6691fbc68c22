// The bytecode game the debugger tests run and load: one object whose Step
// event counts and ends the game at a limit, an object without events, a
// room with creation codes, a script and a timeline; with a debug file that
// gives the units their source texts and line tables.
#pragma once

#include "ArchiveWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dbgtest {

// The Step event's three lines start at these byte offsets:
//   counter = counter + 1;
//   marker = counter * 10;
//   if (counter >= limit) game_end();
constexpr uint32_t kStepLine2 = 32;
constexpr uint32_t kStepLine3 = 64;
// Inside the first instruction's operand: no instruction starts there.
constexpr uint32_t kStepMidInstruction = 4;

constexpr const char *kStepUnit = "gml_Object_watched_Step_0";
constexpr const char *kCreateUnit = "gml_Object_watched_Create_0";
constexpr int kWatchedInstance = 100001;

struct DebugGame {
  qfarchive::Game game;
  qfarchive::DebugInfo debug;
  std::vector<uint8_t> debugBytes; // the debug file
};
DebugGame MakeDebugGame(int limit, int roomSpeed = 60);

} // namespace dbgtest
