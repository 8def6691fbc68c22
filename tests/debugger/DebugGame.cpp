/*
 * Assembles a small bytecode game in memory together with the debug information that describes it.
 * Units, variable references, events and line tables point at each other by plain index or offset,
 * so a change to one instruction or to the order of units has to be carried through all of them.
 */
#include "DebugGame.h"

#include "script/test_vm_asm.h"

#include <cstring>

namespace dbgtest {

namespace {

using vmtest::Asm;

qfarchive::Event Ev(int type, int subtype, int code) {
  qfarchive::Event e;
  e.type = type;
  e.subtype = subtype;
  e.action.codeIndex = code;
  return e;
}

// A unit that does nothing visible: one value pushed and dropped.
std::vector<uint32_t> Noop() { return Asm().PushD(0).Op("popz", VMT_D).words; }

// Variable references read and write the instance (designator -1 in the word).
constexpr uint32_t kSelfRef = VMREF_DESIGNATOR_IN_WORD | VMREF_NO_INDEX;

} // namespace

DebugGame MakeDebugGame(int limit, int roomSpeed) {
  DebugGame g;
  qfarchive::Game &game = g.game;
  game.header.projectName = "G";
  game.header.name = "G";
  game.header.windowWidth = 160;
  game.header.windowHeight = 120;
  game.header.debuggerPort = 0;

  // Code 0, Create: counter = 0; marker = 0;
  Asm create;
  // Each push takes three words and each pop two, so the pops sit at words 3 and 8, and the second
  // statement starts at word 5.
  create.PushD(0).PopVar(-1, 0, VMT_D).PushD(0).PopVar(-1, 0, VMT_D);
  // Code 1, Step.
  Asm step;
  const int end = step.NewLabel();
  step.PushVar(-1, 0).PushD(1).Op("add", VMT_D, VMT_V).PopVar(-1, 0, VMT_V);  // words 0-7
  step.PushVar(-1, 0).PushD(10).Op("mul", VMT_D, VMT_V).PopVar(-1, 0, VMT_V); // words 8-15
  // Jumps past the call while counter is below `limit`. With a limit of 3 the third step ends the
  // game.
  step.PushVar(-1, 0).PushD(limit).Op("slt", VMT_D, VMT_V).Branch("bt", end); // words 16-22
  step.Call(0, 0).Op("popz", VMT_V).Bind(end);                                // words 23-25
  std::vector<uint8_t> stepBytes = step.Bytes();
  std::vector<uint32_t> stepWords(stepBytes.size() / 4);
  std::memcpy(stepWords.data(), stepBytes.data(), stepBytes.size());
  game.code = {{kCreateUnit, create.words},
               {kStepUnit, stepWords},
               {"gml_RoomCC_only_0", Noop()},
               {"gml_Room_only_Create", Noop()},
               {"gml_Script_scr_noop", Noop()}};
  // Each reference names a unit, the word of the instruction and its flags. {1, 14, ...} is the
  // pop into marker in Step.
  game.variables = {
      {"counter", {{0, 3, kSelfRef}, {1, 0, kSelfRef}, {1, 6, kSelfRef}, {1, 8, kSelfRef}, {1, 16, kSelfRef}}},
      {"marker", {{0, 8, kSelfRef}, {1, 14, kSelfRef}}}};
  game.functions = {{"game_end", {{1, 23}}}};

  qfarchive::Object watched;
  watched.name = "watched";
  watched.events = {Ev(0, 0, 0), Ev(3, 0, 1)};
  qfarchive::Object idle;
  idle.name = "idle";
  game.objects = {watched, idle};

  qfarchive::Room room;
  room.name = "only";
  room.speed = roomSpeed;
  room.width = 160;
  room.height = 120;
  // Indices into `game.code`; the timeline moment below shares unit 3.
  room.creationCode = 3;
  qfarchive::RoomInstance a;
  a.id = kWatchedInstance;
  a.creationCode = 2;
  room.instances = {a};
  game.rooms = {room};
  game.header.roomOrder = {0};
  game.header.lastInstanceId = kWatchedInstance;

  qfarchive::Script script;
  script.name = "scr_noop";
  script.codeIndex = 4;
  game.scripts = {script};
  qfarchive::Timeline timeline;
  timeline.name = "tl";
  qfarchive::Moment moment;
  moment.time = 5;
  moment.action.codeIndex = 3;
  timeline.moments = {moment};
  game.timelines = {timeline};

  g.debug.sources = {"counter = 0;\nmarker = 0;\n",
                     "counter = counter + 1;\nmarker = counter * 10;\nif (counter >= limit) game_end();\n", "", "",
                     ""};
  // Pairs of byte offset and source offset. Create's second line starts at word 5, byte 20, and
  // after the 13 characters of its first line. Step's source lines are 23 characters long each,
  // giving 23 and 46.
  g.debug.lineTables = {{0, 0, 20, 13}, {0, 0, kStepLine2, 23, kStepLine3, 46}, {}, {}, {}};
  g.debug.instanceTexts = {"only_instance_setup"};
  g.debugBytes = qfarchive::WriteDebugFile(g.debug);
  return g;
}

} // namespace dbgtest
