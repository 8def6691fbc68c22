// A running game for the action tests: objects and scripts made with the
// archive writer and loaded through the real loader, event and script code
// that runs native test bodies (the compiled-code table, by code index), a
// real current room with the room module linked, and the action library
// registered beside the value families.
#pragma once

#include "ArchiveWriter.h"
#include "BuiltinsTest.h"
#include "support/GameFixture.h"

#include <functional>
#include <string>
#include <vector>

class CInstance;
class CRoom;

namespace bttest {

constexpr int kActionCodeSlots = 32;
constexpr int kActionScriptSlot = kActionCodeSlots; // code index of the one script body

using ActionBody = qftest::NativeEventBody;
using ScriptBody = qftest::NativeScriptBody;

// Event (type, subtype) running code slot `code`.
qfarchive::Event ActionEvent(int type, int subtype, int code);
qfarchive::Object ActionObject(const std::string &name, std::vector<qfarchive::Event> events, int parent = -1,
                               bool solid = false);

class ActionTest : public BuiltinsTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Loads the objects (and a script "scr_test" running the script body when
  // withScript); false when the loader refused the game.
  bool LoadGame(std::vector<qfarchive::Object> objects, bool withScript = false);
  void On(int code, ActionBody body) { m_bodies[code] = std::move(body); }
  void OnScript(ScriptBody body) { m_code.scripts[0] = std::move(body); }
  // An instance of the object in the current room, as the room makes it.
  CInstance *Spawn(int object, float x = 0, float y = 0);
  int InstanceCount() const;
  // A w x h sprite with a full rectangular mask and its origin at the corner.
  int NewSprite(int w, int h, int frames = 1);

public:
  qftest::NativeCode m_code;
  ActionBody (&m_bodies)[qftest::kNativeEventSlots] = m_code.events;
  static ActionTest *Current();

protected:
  qftest::LoadedGame m_game;
  CRoom *m_room = nullptr; // the empty current room LoadGame made
};

} // namespace bttest
