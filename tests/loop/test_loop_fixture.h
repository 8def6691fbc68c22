// A game for the loop tests: objects made with the archive writer and loaded
// through the real loader, whose events run native test functions (the
// compiled-code table, by code index), and a small running room that stands
// in for the room module behind the loop's room seam.
#pragma once

#include "ArchiveWriter.h"
#include "support/GameFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

class CInstance;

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

struct TestRoom {
  int index = -1;
  std::vector<CInstance *> active;
  std::vector<int> newIds;
  int speed = 30;
  bool persistent = false;
  int width = 640, height = 480;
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
  // An instance of the object in the test room, joined to its object.
  CInstance *Spawn(int object, float x = 0, float y = 0);
  // The rooms that StartGame and SwitchRoom enter (room services for the
  // transitions: rooms are made from these, and deleted with their instances).
  void UseRooms(std::vector<TestRoomData> rooms);

public:
  std::vector<TestRoomData> m_rooms;

public:
  static LoopTest *Current();
  qftest::NativeCode m_code;
  EventBody (&m_bodies)[qftest::kNativeEventSlots] = m_code.events;

protected:
  std::vector<std::string> m_trace;
  TestRoom m_room;
  int m_nextId = 100001;
  uint64_t m_stampBase = 0;
};

} // namespace qfloop
