// A small running game for the game family's tests: objects, sprites and
// rooms made with the archive writer and read by the real loader, the room
// module joined to the loop's dispatch, and object events that run native test
// bodies (the compiled-code table, by code index). Built-ins are called by
// name through the registry with a self and an other, as game code calls them.
#pragma once

#include "ArchiveWriter.h"
#include "BuiltinsTest.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class CInstance;
class CRoom;

namespace gametest {

using bttest::R;
using bttest::S;
using bttest::Val;

constexpr int kCodeSlots = 32;
using EventBody = std::function<void(CInstance *self, CInstance *other)>;

// An event (type, subtype) of an object that runs code slot `code`.
qfarchive::Event Ev(int type, int subtype, int code);
// A w x h sprite with a full rectangular mask and its origin at (xo, yo).
qfarchive::Sprite BoxSprite(int w, int h, int xo = 0, int yo = 0);
qfarchive::RoomInstance At(int object, int x, int y, int id);

class GameTest : public bttest::BuiltinsTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Loads the game and joins the room module; false when the loader refused.
  bool Load(const qfarchive::Game &game);
  // A running copy of data room `index` (its instances made, no events run)
  // becomes the current room.
  CRoom *Enter(int index);
  void On(int code, EventBody body);

  double G(const char *name, CInstance *self, std::initializer_list<Val> args = {}, CInstance *other = nullptr);
  CInstance *Id(int id);
  // Ends the current pass: the deferred object, depth and activation changes
  // are applied and destroyed instances removed.
  void EndPass();

public:
  static GameTest *Current();
  EventBody m_bodies[kCodeSlots];

protected:
  CRoom *m_room = nullptr;
};

} // namespace gametest
