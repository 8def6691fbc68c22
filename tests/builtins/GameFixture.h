// The game family's tests on the shared loaded game: objects, sprites and
// rooms made with the archive writer and read by the real loader, object
// events that run native test bodies, and built-ins called by name through
// the registry with a self and an other, as game code calls them.
#pragma once

#include "ArchiveWriter.h"
#include "BuiltinsTest.h"
#include "support/GameFixture.h"

#include <initializer_list>
#include <utility>
#include <vector>

class CInstance;
class CRoom;

namespace gametest {

using bttest::NumberCase;
using bttest::R;
using bttest::S;
using bttest::Val;

constexpr int kCodeSlots = 32;
using EventBody = qftest::NativeEventBody;

inline qfarchive::Event Ev(int type, int subtype, int code) { return qftest::GameEvent(type, subtype, code); }
using qftest::BoxSprite;
inline qfarchive::RoomInstance At(int object, int x, int y, int id) {
  return qftest::RoomInstanceAt(object, x, y, id);
}

// The parent-and-child game of the instance tests, objects in this order:
// obj_parent; obj_child, its child at depth -5; obj_other at depth 10 (these
// three with a 16 x 16 box sprite); obj_plain without a sprite. One room
// "rm_main" of 640 x 480 holds the instances; ids up to 100010 are taken.
qfarchive::Game ParentChildGame(std::vector<qfarchive::RoomInstance> instances);

class GameTest : public bttest::BuiltinsTest {
protected:
  void SetUp() override;
  void TearDown() override;

  bool Load(const qfarchive::Game &game) { return m_game.Load(game); }
  CRoom *Enter(int index) { return m_room = m_game.Enter(index); }
  void On(int code, EventBody body) { m_code.events[code] = std::move(body); }

  double G(const char *name, CInstance *self, std::initializer_list<Val> args = {}, CInstance *other = nullptr);
  // Calls with reals, once the registry's argument count is seen to be theirs.
  double GCounted(const char *name, CInstance *self, CInstance *other, const std::vector<double> &args);
  CInstance *Id(int id);
  void EndPass() { qftest::LoadedGame::EndPass(); }

public:
  static GameTest *Current();
  qftest::NativeCode m_code;
  EventBody (&m_bodies)[qftest::kNativeEventSlots] = m_code.events;

protected:
  qftest::LoadedGame m_game;
  CRoom *m_room = nullptr; // the current room Enter made, the fixture's to delete
};

} // namespace gametest
