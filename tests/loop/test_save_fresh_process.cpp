// A game saved by one process of the program and loaded by a fresh one: the
// first process plays into the second room, sets global and instance
// variables, fills a map, a list and a grid, moves, destroys and creates
// instances, writes out its state and saves; the second process starts the
// same game, loads the save and writes out its state. Both must be the state
// the game set, field by field.
//
// Each process is a death-test child in the thread-safe style: the test
// program executed again, so nothing but the files on disk passes from one
// to the other.
#include "ArchiveWriter.h"
#include "Files/Code/Code_Globals.h"
#include "Files/IO/IO_Async.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "foundation/save_area_fixture.h"
#include "support/TestSupport.h"
#include "test_loop_fixture.h"
#include "support/GameFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Names the folder the processes of one run share; set by the test, read by
// the processes it starts.
constexpr const char *kSavedGameRootVariable = "QF_SAVED_GAME_PROCESS_ROOT";

const char *SavedGameProjectName() { return "G"; }

// Room 0 holds the keeper, which either loads the save (when there is one)
// or sets the game up and goes to room 1. Room 1 holds three tokens and the
// director, which changes the room over two steps and saves in the second;
// after a load, its first step writes out what it finds.
const char *const kSavedGameKeeperCreate = R"(
waited = 0;
if (file_exists("slot.sav")) {
  show_debug_message("loading slot.sav");
  game_load("slot.sav");
} else {
  global.level = 7;
  global.ratio = 2.5;
  global.motto = "onward";
  global.saved = 0;
  score = 120;
  global.map = ds_map_create();
  ds_map_add(global.map, "gold", 250);
  ds_map_add(global.map, "name", "Ada");
  global.list = ds_list_create();
  ds_list_add(global.list, 3);
  ds_list_add(global.list, "two");
  ds_list_add(global.list, 1.5);
  global.grid = ds_grid_create(3, 2);
  ds_grid_set(global.grid, 0, 0, 11);
  ds_grid_set(global.grid, 1, 0, -4);
  ds_grid_set(global.grid, 2, 1, "corner");
  room_goto(1);
}
)";

// A load that never applies would leave the second process in room 0 for
// good: the keeper gives up after a while.
const char *const kSavedGameKeeperStep = R"(
waited += 1;
if (waited > 120) {
  show_debug_message("the load never applied");
  game_end();
}
)";

const char *const kSavedGameTokenCreate = "weight = 1;";
const char *const kSavedGameDirectorCreate = "weight = 0; phase = 0; fresh = -1;";

const char *const kSavedGameDirectorStep = R"(
if (global.saved) {
  var m, l, g;
  m = ds_map_create();
  ds_map_read(m, global.map_text);
  l = ds_list_create();
  ds_list_read(l, global.list_text);
  g = ds_grid_create(1, 1);
  ds_grid_read(g, global.grid_text);
  scr_dump("loaded", m, l, g);
  game_end();
  exit;
}
phase += 1;
if (phase == 1) {
  with (100003) instance_destroy();
  fresh = instance_create(90, 20, token);
  with (fresh) weight = 9;
} else {
  with (100002) { x = 50; y = 60; weight = 3; }
  global.map_text = ds_map_write(global.map);
  global.list_text = ds_list_write(global.list);
  global.grid_text = ds_grid_write(global.grid);
  global.saved = 1;
  scr_dump("saved", global.map, global.list, global.grid);
  game_save("slot.sav");
  game_end();
}
)";

// scr_dump(tag, map, list, grid): one line per part of the state, each led
// by the tag.
const char *const kSavedGameDumpScript = R"(
var t, k, line;
t = argument0 + " ";
show_debug_message(t + "room=" + string(room) + " " + room_get_name(room));
show_debug_message(t + "score=" + string(score));
show_debug_message(t + "level=" + string(global.level) + " ratio=" + string(global.ratio) + " motto=" + global.motto + " saved=" + string(global.saved));
show_debug_message(t + "count=" + string(instance_count));
for (k = 100001; k <= 100006; k += 1) {
  if (instance_exists(k)) {
    with (k) show_debug_message(t + "inst " + string(id) + " " + object_get_name(object_index) + " " + string(x) + "," + string(y) + " weight=" + string(weight));
  } else {
    show_debug_message(t + "inst " + string(k) + " none");
  }
}
with (director) show_debug_message(t + "director phase=" + string(phase) + " fresh=" + string(fresh));
show_debug_message(t + "map size=" + string(ds_map_size(argument1)) + " gold=" + string(ds_map_find_value(argument1, "gold")) + " name=" + ds_map_find_value(argument1, "name"));
line = t + "list size=" + string(ds_list_size(argument2));
for (k = 0; k < ds_list_size(argument2); k += 1) line += " " + string(ds_list_find_value(argument2, k));
show_debug_message(line);
line = t + "grid " + string(ds_grid_width(argument3)) + "x" + string(ds_grid_height(argument3));
for (k = 0; k < ds_grid_width(argument3) * ds_grid_height(argument3); k += 1)
  line += " " + string(ds_grid_get(argument3, k mod ds_grid_width(argument3), k div ds_grid_width(argument3)));
show_debug_message(line);
)";

qfarchive::Game SavedGameArchive() {
  qfarchive::Game game;
  game.header.projectName = "G";
  game.header.name = "G";
  game.header.windowWidth = 160;
  game.header.windowHeight = 120;

  qfarchive::Object keeper, token, director;
  keeper.name = "keeper";
  keeper.events = {qftest::TextEvent(0, 0, kSavedGameKeeperCreate), qftest::TextEvent(3, 0, kSavedGameKeeperStep)};
  token.name = "token";
  token.events = {qftest::TextEvent(0, 0, kSavedGameTokenCreate)};
  director.name = "director";
  director.events = {qftest::TextEvent(0, 0, kSavedGameDirectorCreate),
                     qftest::TextEvent(3, 0, kSavedGameDirectorStep)};
  game.objects = {keeper, token, director};

  qfarchive::Script dump;
  dump.name = "scr_dump";
  dump.text = kSavedGameDumpScript;
  dump.hasText = true;
  game.scripts = {dump};

  auto place = [](int id, int object, int x, int y) {
    qfarchive::RoomInstance i;
    i.id = id;
    i.object = object;
    i.x = x;
    i.y = y;
    i.creationCode = 0; // text offsets: none
    return i;
  };
  qfarchive::Room first, second;
  first.name = "first";
  second.name = "second";
  for (qfarchive::Room *r : {&first, &second}) {
    r->speed = 60;
    r->width = 160;
    r->height = 120;
    r->creationCode = 0;
  }
  first.instances = {place(100001, 0, 5, 5)};
  second.instances = {place(100002, 1, 10, 10), place(100003, 1, 20, 10), place(100004, 1, 30, 10),
                      place(100005, 2, 0, 0)};
  game.rooms = {first, second};
  game.header.roomOrder = {0, 1};
  game.header.lastInstanceId = 100005;
  return game;
}

// The state as the game set it, worked from the events above: the token
// 100003 destroyed in phase 1 and the new one, the next id after the
// archive's last 100005, made at (90, 20) with weight 9; the token 100002
// moved in phase 2; the keeper of room 0 left behind with its room; the grid
// read row by row, its unset cells 0; string() writes a real with a
// fraction with two decimals.
const std::vector<std::string> kSavedGameState = {
    "room=1 second",
    "score=120",
    "level=7 ratio=2.50 motto=onward saved=1",
    "count=4",
    "inst 100001 none",
    "inst 100002 token 50,60 weight=3",
    "inst 100003 none",
    "inst 100004 token 30,10 weight=1",
    "inst 100005 director 0,0 weight=0",
    "inst 100006 token 90,20 weight=9",
    "director phase=2 fresh=100006",
    "map size=2 gold=250 name=Ada",
    "list size=3 3 two 1.50",
    "grid 3x2 11 -4 0 0 0 corner",
};

// The lines of the output that begin with the tag, without it.
std::vector<std::string> SavedGameLinesTagged(const std::string &out, const std::string &tag) {
  std::vector<std::string> lines;
  for (const std::string &line : qftest::LinesOf(out))
    if (line.rfind(tag + " ", 0) == 0) lines.push_back(line.substr(tag.size() + 1));
  return lines;
}

class SavedGameFreshProcess : public ::testing::Test {
protected:
  void SetUp() override {
    // The test makes the folder; a process it starts finds it named in the
    // environment it inherited.
    if (const char *shared = std::getenv(kSavedGameRootVariable)) {
      m_root = shared;
    } else {
      m_owned = std::make_unique<qftest::TempDir>();
      m_root = m_owned->Path();
      setenv(kSavedGameRootVariable, m_root.c_str(), 1);
      m_owned->Write("work/assets/.keep", "");
      m_owned->Write("home/.config/G/.keep", "");
    }
    m_place.Enter(m_root + "/home", m_root + "/work", SavedGameProjectName);
  }
  void TearDown() override {
    m_place.Leave();
    if (m_owned) unsetenv(kSavedGameRootVariable);
  }

  std::string SaveFolder() const { return m_root + "/home/.config/G/"; }

  // One process of the program: the game's cycle from start to end, its
  // console output kept in `log` beside the save. Runs in the child only.
  [[noreturn]] void PlayOneProcess(const char *log) {
    std::string why;
    if (!qftest::UseTestDisplay(&why)) {
      std::fprintf(stderr, "no display: %s\n", why.c_str());
      std::_Exit(20);
    }
    MemoryManager_Init();
    g_CompiledBuild = false; // the events are source texts
    std::string out;
    const int code = qfloop::RunProgramCycle({"-noerrors"}, &out);
    {
      std::ofstream file(m_root + "/" + log, std::ios::binary);
      file << out;
    }
    std::fprintf(stderr, "cycle ended with %d\n", code);
    std::exit(code == 0 ? 0 : 10);
  }

  std::string m_root;
  std::unique_ptr<qftest::TempDir> m_owned;

private:
  qftest::SavePlace m_place;
};

TEST_F(SavedGameFreshProcess, TheWholeGameComesBackInANewProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (m_owned) {
    m_owned->Write("home/.config/G/game.unx", qftest::ArchiveBytes(SavedGameArchive()));
  }

  EXPECT_EXIT(PlayOneProcess("first.txt"), ::testing::ExitedWithCode(0), "cycle ended with 0");
  const std::string first = qftest::ReadFile(m_root + "/first.txt");
  ASSERT_FALSE(qftest::ReadFile(SaveFolder() + "slot.sav").empty()) << first;

  EXPECT_EXIT(PlayOneProcess("second.txt"), ::testing::ExitedWithCode(0), "cycle ended with 0");
  const std::string second = qftest::ReadFile(m_root + "/second.txt");
  EXPECT_NE(second.find("loading slot.sav\n"), std::string::npos) << second;
  EXPECT_EQ(second.find("the load never applied"), std::string::npos) << second;
  // The first process never loaded, and the second never saved.
  EXPECT_EQ(first.find("loading slot.sav"), std::string::npos) << first;
  EXPECT_TRUE(SavedGameLinesTagged(second, "saved").empty()) << second;

  const std::vector<std::string> saved = SavedGameLinesTagged(first, "saved");
  const std::vector<std::string> loaded = SavedGameLinesTagged(second, "loaded");
  EXPECT_EQ(saved, kSavedGameState) << first;
  ASSERT_EQ(loaded.size(), kSavedGameState.size()) << second;
  for (size_t i = 0; i < kSavedGameState.size(); ++i) EXPECT_EQ(loaded[i], kSavedGameState[i]) << "line " << i;
}

} // namespace
