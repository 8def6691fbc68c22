// With statements in a running game, on the bytecode machine and in the tree
// interpreter: over objects of none, one, two and many instances and over a
// parent whose instances are its child's, each body making an instance of
// its object and destroying its own; break, continue, exit and return inside
// with; other and self during and after. The lines printed depend on no
// visiting order, so both engines must print the same ones.
//
// The room makes, in order: one obj_one, two obj_two (each sets hits = 0),
// ten obj_many (each adds 1 to the hits of every obj_two), two obj_kid
// (child of obj_parent), and last the hub, whose Create runs the cases.
#include "ArchiveWriter.h"
#include "Files/Code/Code_Main.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Global.h"
#include "Files/Runner/Runner_Link.h"
#include "Platform/MemoryManager.h"
#include "foundation/save_area_fixture.h"
#include "test_loop_fixture.h"
#include "support/Kept.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char *const kWithHubCreate =
    "visits = 0; with (obj_none) other.visits += 1;\n"
    "show_debug_message(\"with none \" + string(visits));\n"
    "visits = 0; with (obj_one) { other.visits += 1; instance_create(x, y, obj_one); instance_destroy(); }\n"
    "show_debug_message(\"with one \" + string(visits) + \" \" + string(scr_count(obj_one)));\n"
    "visits = 0; with (obj_two) { other.visits += 1; instance_create(x, y, obj_two); instance_destroy(); }\n"
    "show_debug_message(\"with two \" + string(visits) + \" \" + string(scr_count(obj_two)));\n"
    "visits = 0; with (obj_many) { other.visits += 1; instance_create(x, y, obj_many); instance_destroy(); "
    "}\n"
    "show_debug_message(\"with many \" + string(visits) + \" \" + string(scr_count(obj_many)));\n"
    "visits = 0; with (obj_parent) { other.visits += 1; instance_create(x, y, obj_kid); instance_destroy(); "
    "}\n"
    "show_debug_message(\"with parent \" + string(visits) + \" \" + string(scr_count(obj_parent)));\n"
    "visits = 0; with (obj_many) { other.visits += 1; if (other.visits == 3) break; }\n"
    "show_debug_message(\"with break \" + string(visits));\n"
    "visits = 0; with (obj_many) { if (other.visits >= 4) continue; other.visits += 1; }\n"
    "show_debug_message(\"with continue \" + string(visits));\n"
    "with (obj_two) show_debug_message(\"with hits \" + string(hits) + \" \" + string(other.id));\n"
    "show_debug_message(\"with return \" + string(scr_first(obj_one) == obj_one.id) + \" \" + string(id));\n"
    "game_end();\n"
    "with (obj_many) exit;\n"
    "show_debug_message(\"with never\");\n";

// scr_count(object): how many live instances a with over it visits.
const char *const kWithCount = "var n; n = 0; with (argument0) n += 1; return n;";
// scr_first(object): the id of the first instance a with over it visits.
const char *const kWithFirst = "with (argument0) return id; return -1;";

// Instances of the room: objects and how many of each, in creation order.
struct WithRoomGroup {
  int object;
  int count;
};

enum WithObject { kWithHub, kWithNone, kWithOne, kWithTwo, kWithMany, kWithParent, kWithKid };

qfarchive::Event WithCreateEvent(const char *text) {
  qfarchive::Event e;
  e.type = 0;
  e.subtype = 0;
  e.action.text = text;
  e.action.hasText = true;
  return e;
}

qfarchive::Game WithGame() {
  qfarchive::Game game;
  game.header.projectName = "W";
  game.header.name = "W";
  game.header.windowWidth = 160;
  game.header.windowHeight = 120;

  const char *const names[] = {"hub", "obj_none", "obj_one", "obj_two", "obj_many", "obj_parent", "obj_kid"};
  for (const char *name : names) {
    qfarchive::Object object;
    object.name = name;
    game.objects.push_back(object);
  }
  game.objects[kWithHub].events = {WithCreateEvent(kWithHubCreate)};
  game.objects[kWithTwo].events = {WithCreateEvent("hits = 0;")};
  game.objects[kWithMany].events = {WithCreateEvent("with (obj_two) hits += 1;")};
  game.objects[kWithKid].parent = kWithParent;

  qfarchive::Script count, first;
  count.name = "scr_count";
  count.text = kWithCount;
  count.hasText = true;
  first.name = "scr_first";
  first.text = kWithFirst;
  first.hasText = true;
  game.scripts = {count, first};

  qfarchive::Room room;
  room.name = "only";
  room.speed = 60;
  room.width = 160;
  room.height = 120;
  room.creationCode = 0; // a text offset; 0 is none
  const WithRoomGroup groups[] = {{kWithOne, 1}, {kWithTwo, 2}, {kWithMany, 10}, {kWithKid, 2}, {kWithHub, 1}};
  int id = 100001;
  for (const WithRoomGroup &group : groups) {
    for (int k = 0; k < group.count; ++k) {
      qfarchive::RoomInstance i;
      i.id = id++;
      i.object = group.object;
      i.x = 4 * (id - 100001);
      i.creationCode = room.creationCode;
      room.instances.push_back(i);
    }
  }
  game.rooms = {room};
  game.header.roomOrder = {0};
  game.header.lastInstanceId = id - 1;
  return game;
}

// Worked out from the room: each with visits the instances it found when it
// began, never those its body made, and every body replaced its own
// instance, so the counts after are those before. The two obj_two made in
// their with had their hits from the ten obj_many made in the next one; the
// hub (the room's last instance, 100016) is other in every body and self
// again after each with and after the script's return from inside one.
const std::vector<std::string> kWithTrace = {
    "with none 0",  "with one 1 1",    "with two 2 2",        "with many 10 10",     "with parent 2 2",
    "with break 3", "with continue 4", "with hits 10 100016", "with hits 10 100016", "with return 1 100016",
};

std::vector<std::string> WithTraceOf(const std::string &out) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    if (line.rfind("with ", 0) == 0) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

void WithLinkNothing(CompiledGameLink *link) {
  *link = CompiledGameLink{};
  g_InstanceSlotCount = 0;
}

class WithGameTest : public qftest::SaveAreaTest {
protected:
  void SetUp() override {
    qftest::SaveAreaTest::SetUp();
    std::string why;
    ASSERT_TRUE(qftest::UseTestDisplay(&why)) << why;
    MemoryManager_Init();
  }
  void TearDown() override {
    m_link.Restore();
    m_compiledBuild.Restore();
    m_slots.Restore();
    m_useVM.Restore();
    m_errorDialogs.Restore();
    CommandLine_FreeAll();
    g_CommandLine = CommandLineOptions{};
    if (g_CompiledGameLink != nullptr) *g_CompiledGameLink = CompiledGameLink{};
    Code_SetCompiledCodeTable(nullptr, 0);
    qftest::SaveAreaTest::TearDown();
  }

  std::vector<std::string> Play(bool tree, std::string *out) {
    std::string error;
    qfarchive::Written w = qfarchive::WriteArchive(WithGame(), &error);
    EXPECT_FALSE(w.bytes.empty()) << error;
    WriteSave("game.unx", std::string(w.bytes.begin(), w.bytes.end()));
    g_CompiledBuild = false;
    g_CompiledGameHooks.linkInit = WithLinkNothing;
    std::vector<std::string> args = {"-noerrors"};
    if (tree) args.push_back("-oldexec");
    const int code = qfloop::RunProgramCycle(args, out);
    EXPECT_EQ(code, 0) << *out;
    return WithTraceOf(*out);
  }

  qftest::Kept<decltype(g_CompiledGameHooks.linkInit)> m_link{g_CompiledGameHooks.linkInit};
  qftest::Kept<bool> m_compiledBuild{g_CompiledBuild};
  qftest::Kept<int> m_slots{g_InstanceSlotCount};
  qftest::Kept<bool> m_useVM{g_UseVM};
  qftest::Kept<bool> m_errorDialogs{g_ErrorDialogsEnabled};
};

TEST_F(WithGameTest, BothEnginesVisitWhatEachWithFoundAndRestoreTheHub) {
  for (bool tree : {false, true}) {
    SCOPED_TRACE(tree ? "tree interpreter" : "bytecode machine");
    std::string out;
    EXPECT_EQ(Play(tree, &out), kWithTrace) << out;
  }
}

} // namespace
