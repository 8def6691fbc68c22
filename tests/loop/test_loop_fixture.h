// A game for the loop tests: objects (and rooms) made with the archive writer
// and loaded through the real loader, whose events run native test functions
// (the compiled-code table, by code index), and a running room of the room
// module as the current room.
#pragma once

#include "ArchiveWriter.h"
#include "support/GameFixture.h"

#include <gtest/gtest.h>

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

} // namespace qfloop
