// A game for the loop tests: objects (and rooms) made with the archive writer
// and loaded through the real loader, whose events run native test functions
// (the compiled-code table, by code index), and a running room of the room
// module as the current room.
#pragma once

#include "ArchiveWriter.h"
#include "support/GameFixture.h"
#include "support/Kept.h"

#include "Files/Run/Run_Frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CInstance;
class CRoom;

namespace qfloop {

constexpr int kCodeSlots = 64;
using EventBody = qftest::NativeEventBody;

// The event (type, subtype) of an object running code slot `code`.
qfarchive::Event Ev(int type, int subtype, int code);

// One cycle of the restart loop as main runs it, started with the program
// arguments given (after the program's name); *out gets its console output.
int RunProgramCycle(const std::vector<std::string> &args, std::string *out);

// The whole running game as a saved game, written from the start of buffer
// `handle`: equal bytes, equal games.
std::vector<uint8_t> SavedGameBytes(int handle);
// Queues a saved game and applies it as the next step does; *out gets what
// the load wrote to the console. False when the load was refused.
bool LoadSavedGame(const std::vector<uint8_t> &bytes, std::string *out);
// `n` frames of the running game.
void RunFrames(int n);

// A data room: the objects of the instances it makes when entered.
struct TestRoomData {
  std::vector<int> objects;
  int speed = 30;
  bool persistent = false;
  int creationCode = -1; // a code slot run as the room's creation code
};

class LoopTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Loads the objects of the game; false when the loader refused it.
  bool LoadGame(qfarchive::Game game);
  // What code slot `code` does when an event runs it.
  void On(int code, EventBody body);
  // A code slot that appends `name` to the trace.
  void Trace(int code, const std::string &name);
  // An instance of the object in the current room, joined to its object and
  // the instance map.
  CInstance *Spawn(int object, float x = 0, float y = 0);
  // The rooms that StartGame and SwitchRoom enter: the game loaded last is
  // loaded again with these as its rooms, in this order, their instances
  // numbered from 100001 in the order given.
  void UseRooms(std::vector<TestRoomData> rooms);

public:
  std::vector<TestRoomData> m_rooms;

public:
  static LoopTest *Current();
  qftest::NativeCode m_code;
  EventBody (&m_bodies)[qftest::kNativeEventSlots] = m_code.events;

protected:
  std::vector<std::string> m_trace;
  CRoom *m_room = nullptr; // the current room until a game starts
  int m_nextId = 100001;
  qfarchive::Game m_game;
};

// A frame clock that reads *Now, and whose waits move *Now on: a test's own
// time, which the frame reads instead of the monotonic clock.
template <int64_t *Now> FrameClockSource TestClock() {
  return {[] { return *Now; }, [](int64_t us) { *Now += us; }};
}

// A loop test whose games run rooms on the test's frame clock: the room
// module installed, and at the end the game ended, its carried instances,
// the rooms and the instances freed and the clock put back.
class RoomLoopTest : public LoopTest {
protected:
  explicit RoomLoopTest(FrameClockSource clock) : m_testClock(clock) {}
  void SetUp() override;
  void TearDown() override;
  // Loads the game as the start-up does before its first room: its objects,
  // the built-in variables, no current room yet. False when the loader
  // refused it.
  bool LoadRoomGame(qfarchive::Game game);
  // Code slot `code` moves its instance one pixel right, so that a step run
  // on a wrong or freed instance shows.
  void MoveRightOn(int code);

private:
  FrameClockSource m_testClock;
  qftest::Kept<FrameClockSource> m_clock;
};

} // namespace qfloop
