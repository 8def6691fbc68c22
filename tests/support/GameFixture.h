// The one game fixture of the tests. A game is described with the archive
// writer and either loaded (the real loader reads it, no window: LoadedGame)
// or started as the program starts it (a window under the test X server,
// graphics, chunk pass, first room: StartedGameTest). Object events and
// scripts run native test bodies through the compiled-code table. Around
// both: the console kept for the test and the run state of a game played
// inside a test process. Every end puts back what its beginning changed, so
// the next test starts from nothing.
#pragma once

#include "ArchiveWriter.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Runner/Runner_Form.h"
#include "foundation/save_area_fixture.h"

#include <functional>
#include <string>

class CInstance;
class CRoom;
struct CompiledGameLink;
struct _XDisplay;

namespace qftest {

// The console. While it is kept, every text the runtime writes to its console
// (from any thread) is added to ConsoleText().
void KeepConsole();
void ReleaseConsole();
// The text kept; tests that run one thread may read and write it directly.
std::string &ConsoleText();
// The text kept since the last take, which empties it.
std::string TakeConsole();
bool ConsoleSaw(const std::string &text);

// The run state of a game played inside a test: headless, a fatal report ends
// the game instead of the process, no room change pending, no stop by an
// earlier error and an empty built-in registry (keep the console once the
// families are registered: their registration prints). The end releases the
// console and puts the flags back as a process starts with them.
void BeginScriptRun();
void EndScriptRun();

// Native code for game events and scripts: code index i below kNativeEventSlots
// runs event body i; kNativeFirstScript + s runs script body s.
constexpr int kNativeEventSlots = 64;
constexpr int kNativeScriptSlots = 4;
constexpr int kNativeFirstScript = kNativeEventSlots;
constexpr int kNativeCodeCount = kNativeEventSlots + kNativeScriptSlots;
using NativeEventBody = std::function<void(CInstance *self, CInstance *other)>;
using NativeScriptBody =
    std::function<void(CInstance *self, CInstance *other, ScriptValue &result, int argc, ScriptValue **args)>;

struct NativeCode {
  NativeEventBody events[kNativeEventSlots];
  NativeScriptBody scripts[kNativeScriptSlots];
};

// Makes `code` the compiled-code table's bodies: the first `eventCount` event
// slots (named `eventName`, as error reports show them) and then the script
// slots (named `scriptName`); code indices make running code units. Ends with
// RemoveNativeCode.
void InstallNativeCode(NativeCode *code, int eventCount = kNativeEventSlots, const char *eventName = "test",
                       const char *scriptName = "gml_Script_test");
void RemoveNativeCode();
// The name of the compiled-code entry of a code index of the installed table.
const char *NativeCodeName(int index);
// Gives the object of the object table the event (type, subtype), running
// code index `code` of the installed table, as the loader gives it the events
// of its record.
void GiveObjectEvent(int object, int type, int subtype, int code);

// Building blocks of a game description.
// An event (type, subtype) that runs code index `code`.
qfarchive::Event GameEvent(int type, int subtype, int code);
// An event (type, subtype) whose code is the source text `text`.
qfarchive::Event TextEvent(int type, int subtype, const char *text);
// A w x h page entry at (x, y) of page 0, untrimmed.
qfarchive::TexturePageEntry PageEntry(int x, int y, int w, int h);
// A w x h sprite whose one frame is page entry `entry`, its box the whole
// sprite, without masks.
qfarchive::Sprite FrameSprite(const char *name, int w, int h, int entry = 0);
// A w x h sprite of one frame with a full rectangular mask and its origin at (xo, yo).
qfarchive::Sprite BoxSprite(int w, int h, int xo = 0, int yo = 0);
qfarchive::RoomInstance RoomInstanceAt(int object, int x, int y, int id);
// A game of project `project` whose window is w x h, with nothing in it yet.
qfarchive::Game WindowGame(const char *project, int w, int h);
// An empty room of w x h at `speed`.
qfarchive::Room PlainRoom(const char *name, int w, int h, int speed = 60);
// The same, cleared each frame to `colour` (bytes blue, green, red).
qfarchive::Room ColourRoom(const char *name, int w, int h, uint32_t colour, int speed = 60);
// Makes `room` the game's one room, first in the room order.
void UseOneRoom(qfarchive::Game *game, const qfarchive::Room &room);
// The same, the room holding one instance of `object` whose id `id` is the
// last the game has used.
void UseOneRoomWithInstance(qfarchive::Game *game, qfarchive::Room room, int object, int id);
// A game named "G" of one object and one empty room of w x h at speed 60.
qfarchive::Game OneRoomGame(int w, int h, const char *objectName = "obj", const char *roomName = "rm");

// A game of project `project` (its name too) whose window is w x h, with one
// object of the events given and one instance of it in one room at speed 60.
qfarchive::Game OneObjectGame(const char *project, const char *object, std::vector<qfarchive::Event> events,
                              int w = 160, int h = 120);

// A compiled game's link to the code table `Table` (an array of code entries).
template <const auto &Table> void LinkCodeTable(CompiledGameLink *link) {
  link->codeTable = const_cast<CompiledCodeEntry *>(Table);
  link->codeEntryCount = static_cast<int32_t>(sizeof Table / sizeof Table[0]);
}

// The archive the writer makes of the game; empty, with a test failure, when
// the writer refuses it.
std::string ArchiveBytes(const qfarchive::Game &game);

// A game read by the real loader, without a window: the runner's hooks of a
// game without graphics, the native code installed, the current room's
// built-in variables joined.
class LoadedGame {
public:
  // Call at the test's set-up; `withPaths` installs the path module too.
  void Begin(NativeCode *code, int eventCount = kNativeEventSlots, const char *eventName = "test",
             bool withPaths = false, const char *scriptName = "gml_Script_test");
  // Loads the game and joins the room's built-in variables; false when the
  // loader refused.
  bool Load(const qfarchive::Game &game);
  // As Load, each script i running script body i, and the game's code entries
  // named after the table's; the scripts are prepared.
  bool LoadWithScripts(qfarchive::Game game);
  // A running copy of data room `index` (its instances made, no events run)
  // becomes the current room.
  CRoom *Enter(int index);
  // An empty running room becomes the current room (index 0).
  CRoom *EnterEmpty();
  // Enters the first room of the room order as the game's start does.
  void StartFirstRoom();
  // Ends the current pass: the deferred object, depth and activation changes
  // are applied and destroyed instances removed.
  static void EndPass();
  // Call at the test's tear-down: the rooms, instances, objects, sprites,
  // paths, scripts and the loaded archive go, and the loop's callback tables with them.
  void End();

private:
  CRoom *m_room = nullptr;
  bool m_started = false;
  bool m_paths = false;
};

// Ends a started game as the program's end does: the game, the loop, the
// runner and the window, and the run state back as a process starts.
void EndStartedGame();

// A game started the way the program starts it: written to the save area as
// "game.unx", then the start-up (window under the test X server, graphics,
// chunk pass, first room). The test's end ends it as the program does.
class StartedGameTest : public SaveAreaTest {
protected:
  void SetUp() override;
  void TearDown() override;
  // Writes the game and starts it; the start-up's console output is kept in m_log.
  void Start(const qfarchive::Game &game);
  // Starts the archive already written to the save area as "game.unx".
  void StartSavedGame();
  // The start-up's step after the callback tables are filled (the load, graphics, chunk
  // pass and first room); a test that must take a callback meanwhile wraps it.
  virtual void RunStartUp();
  // Once started: the console is kept for the test again (the start-up gave
  // it to the debugger), and run-time errors report without a dialog when
  // `quietErrors`.
  void KeepConsoleAfterStart(bool quietErrors);

  RunnerHooks m_hooks;
  int (*m_showErrorDialog)(const char *, bool) = nullptr;
  void (*m_ioClear)() = nullptr;
  bool m_started = false;
  std::string m_log;
};

// A test that runs the program's whole cycle (start-up, loop and end) on a
// game it writes to the save area or the bundle. The test X server is held
// open meanwhile (a virtual server resets when its last client leaves, and
// refuses connections while it does), and the compiled-game link and the
// command line are put back at the end.
class ProgramCycleTest : public SaveAreaTest {
protected:
  void SetUp() override;
  void TearDown() override;

private:
  void (*m_link)(CompiledGameLink *) = nullptr;
  _XDisplay *m_keeper = nullptr;
};

} // namespace qftest
