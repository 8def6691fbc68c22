/*
 * Builds the parent-and-child game for the instance tests and calls built-ins on instances with a
 * self and an other. SetUp registers the game family on top of the base fixture's and begins the
 * loaded game on the fixture's code slots; TearDown ends the game before the base closes the
 * script run. The current fixture is kept in a file-level pointer, so code without a reference can
 * reach it, but only between SetUp and TearDown.
 */
#include "GameFixture.h"

#include "Files/Code/Code_Function.h"
#include "Files/Function/Function.h"
#include "Files/Object/Instance_Lists.h"
#include "support/BuiltinCall.h"

#include <vector>

namespace gametest {

namespace {

GameTest *g_CurrentGameTest = nullptr;

} // namespace

qfarchive::Game ParentChildGame(std::vector<qfarchive::RoomInstance> instances) {
  qfarchive::Game game;
  game.pageEntries.resize(1);
  game.sprites = {BoxSprite(16, 16)};
  game.objects.resize(4);
  game.objects[0].name = "obj_parent";
  game.objects[0].sprite = 0;
  game.objects[1].name = "obj_child";
  game.objects[1].sprite = 0;
  game.objects[1].parent = 0;
  game.objects[1].depth = -5;
  game.objects[2].name = "obj_other";
  game.objects[2].sprite = 0;
  game.objects[2].depth = 10;
  game.objects[3].name = "obj_plain";
  qfarchive::Room room;
  room.name = "rm_main";
  room.width = 640;
  room.height = 480;
  room.instances = std::move(instances);
  qftest::UseOneRoom(&game, room);
  game.header.lastInstanceId = 100010;
  return game;
}

GameTest *GameTest::Current() { return g_CurrentGameTest; }

void GameTest::SetUp() {
  BuiltinsTest::SetUp();
  InitGameFunctions();
  g_CurrentGameTest = this;
  m_game.Begin(&m_code, kCodeSlots);
}

void GameTest::TearDown() {
  m_game.End();
  g_CurrentGameTest = nullptr;
  BuiltinsTest::TearDown();
}

// Passes however many arguments it is given and insists on a real in return, comparing the whole
// kind word. The -12345 for a missing built-in is an unlikely answer that makes the failure easy
// to spot.
double GameTest::G(const char *name, CInstance *self, std::initializer_list<Val> args, CInstance *other) {
  BuiltinFunction function = qftest::FindBuiltin(name);
  EXPECT_NE(function, nullptr) << name;
  if (function == nullptr) return -12345;
  // The raw values are taken from these copies, which therefore have to live until the call is
  // over.
  std::vector<Val> copies(args);
  std::vector<ScriptValue> values;
  for (Val &v : copies) values.push_back(v.v);
  Val result;
  function(result.v, self, other, static_cast<int>(values.size()), values.data());
  EXPECT_EQ(KindOf(result.v), static_cast<uint32_t>(KIND_REAL)) << name;
  return result.Real();
}

double GameTest::GCounted(const char *name, CInstance *self, CInstance *other, const std::vector<double> &args) {
  // Starting at -1 means that a count the lookup leaves unset cannot match the arguments. Unlike
  // G, this method makes no call when the counts differ.
  int count = -1;
  BuiltinFunction function = qftest::FindBuiltin(name, &count);
  EXPECT_NE(function, nullptr) << name;
  EXPECT_EQ(count, static_cast<int>(args.size())) << name;
  if (function == nullptr || count != static_cast<int>(args.size())) return -12345;
  std::vector<ScriptValue> values;
  for (double d : args) values.push_back(MakeReal(d));
  Val result;
  function(result.v, self, other, count, values.data());
  return result.Real();
}

CInstance *GameTest::Id(int id) { return Instance_Find(id); }

} // namespace gametest
