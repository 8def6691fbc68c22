/*
 * Builds small game descriptions, runs them inside the test process and takes the runtime's global
 * state down again. The description helpers fill a qfarchive::Game, which LoadedGame passes to the
 * loader directly and StartedGameTest writes as an archive for the program's own start-up. Game
 * code reaches test bodies through a table of plain functions, one per slot, that look up the
 * installed NativeCode at each call. LoadedGame expects Begin, a load, a room and then End, while
 * the two test classes do their clean-up in TearDown. Console text gathers in one string guarded
 * by a mutex.
 */
#include "support/GameFixture.h"

#include "support/GameLoad.h"
#include "support/TestSupport.h"

#include "Platform/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Path/Path_Main.h"
#include "Files/Quillfire.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_Step.h"
#include "Files/Run/Run_Variables.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"

#include "Files/Runner/Runner_Link.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <mutex>
#include <utility>

namespace qftest {

namespace {

std::mutex g_consoleMutex;
std::string g_consoleText;

void AppendConsole(const char *text) {
  std::lock_guard<std::mutex> lock(g_consoleMutex);
  g_consoleText += text;
}

// Not owned: the test's NativeCode must outlive the span from InstallNativeCode to
// RemoveNativeCode.
NativeCode *g_nativeCode = nullptr;

// The code table holds plain function addresses, which a std::function cannot supply, so each slot
// number gets a function of its own. The body is looked up when called, so a test may set or
// change it after installing; an empty one does nothing.
template <int N> void NativeEventSlot(CInstance *self, CInstance *other) {
  if (g_nativeCode != nullptr && g_nativeCode->events[N]) g_nativeCode->events[N](self, other);
}

template <int N>
ScriptValue &NativeScriptSlot(CInstance *self, CInstance *other, ScriptValue &result, int argc, ScriptValue **args) {
  // With no body the result goes back just as the caller passed it.
  if (g_nativeCode != nullptr && g_nativeCode->scripts[N]) g_nativeCode->scripts[N](self, other, result, argc, args);
  return result;
}

// Event slots first, then script slots; the whole table when every event
// slot is used, its tail moved up when fewer are.
template <int... E, int... S>
CompiledCodeEntry *NativeTable(std::integer_sequence<int, E...>, std::integer_sequence<int, S...>) {
  // Built once and never changed. Scripts begin at index 64, after all the event slots. The names
  // stay empty here, as InstallNativeCode gives them in its own copy.
  static CompiledCodeEntry entries[] = {{"", reinterpret_cast<void *>(&NativeEventSlot<E>)}...,
                                        {"", reinterpret_cast<void *>(&NativeScriptSlot<S>)}...};
  return entries;
}

CompiledCodeEntry *NativeEntries() {
  return NativeTable(std::make_integer_sequence<int, kNativeEventSlots>{},
                     std::make_integer_sequence<int, kNativeScriptSlots>{});
}

// The table handed to the code units: eventCount event slots, then the scripts.
CompiledCodeEntry g_installedCode[kNativeCodeCount];
int g_installedCount = 0;
// Also the index of the first script in the installed table; LoadWithScripts counts from it.
int g_installedEvents = kNativeEventSlots;

} // namespace

void KeepConsole() {
  {
    // The old text goes before the hook is set, and the inner block drops the lock before the
    // runtime can call AppendConsole.
    std::lock_guard<std::mutex> lock(g_consoleMutex);
    g_consoleText.clear();
  }
  g_DebugAppendOutputHook = AppendConsole;
  DebugOutputWanted = true;
}

void ReleaseConsole() {
  // Leaves the text already gathered, so a test can still read it after the release.
  DebugOutputWanted = false;
  g_DebugAppendOutputHook = nullptr;
}

std::string &ConsoleText() { return g_consoleText; }

std::string TakeConsole() {
  std::lock_guard<std::mutex> lock(g_consoleMutex);
  std::string text;
  // Swapping under the lock reads and empties in one step, so text added by another thread lands
  // either in this take or in the next.
  text.swap(g_consoleText);
  return text;
}

bool ConsoleSaw(const std::string &text) {
  std::lock_guard<std::mutex> lock(g_consoleMutex);
  return g_consoleText.find(text) != std::string::npos;
}

void BeginScriptRun() {
  g_HeadlessRun = true;
  g_IsLaunchedGame = true; // a fatal report asks for the game end instead of exiting
  RoomChangeCode = ROOM_CHANGE_NONE;
  StoppingByError = false; // a fatal report in an earlier test skips later ones
  FreeBuiltins();
}

void EndScriptRun() {
  ReleaseConsole();
  g_IsLaunchedGame = false;
  StoppingByError = false;
  RoomChangeCode = ROOM_CHANGE_NONE;
}

// With eventCount 2 the table has 6 entries: events at 0 and 1, then the scripts from slots 64 to
// 67 moved up to 2 to 5. kNativeFirstScript is therefore a script's index only when all 64 event
// slots are installed. eventCount must lie between 0 and 64, the room the array has.
void InstallNativeCode(NativeCode *code, int eventCount, const char *eventName, const char *scriptName) {
  g_nativeCode = code;
  CompiledCodeEntry *all = NativeEntries();
  g_installedEvents = eventCount;
  g_installedCount = 0;
  for (int i = 0; i < eventCount; ++i) g_installedCode[g_installedCount++] = {eventName, all[i].function};
  for (int s = 0; s < kNativeScriptSlots; ++s)
    g_installedCode[g_installedCount++] = {scriptName, all[kNativeEventSlots + s].function};
  Code_SetCompiledCodeTable(g_installedCode, g_installedCount);
}

void RemoveNativeCode() {
  // The runtime lets go of the table before the bodies are dropped. A slot function called later
  // finds no NativeCode and does nothing.
  Code_SetCompiledCodeTable(nullptr, 0);
  g_nativeCode = nullptr;
}

const char *NativeCodeName(int index) {
  return index >= 0 && index < g_installedCount ? g_installedCode[index].name : "";
}

void GiveObjectEvent(int object, int type, int subtype, int code) {
  CObject *o = Object_Get(object);
  // A failed ASSERT leaves only this function; the calling test goes on unless it checks for the
  // failure.
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(type >= 0 && type < OBJECT_EVENT_TYPES && subtype >= 0);
  // A record takes its events when it is read; the table made by hand is
  // extended the way the reading does.
  EventList &list = const_cast<EventList &>(o->GetEventList(type));
  if (subtype >= list.count) {
    list.events = static_cast<CEvent **>(
        MemoryManager_Realloc(list.events, sizeof(CEvent *) * (subtype + 1), "tests/support", __LINE__, 0));
    // With 2 events present and subtype 5, slots 2 to 5 are set to null and the count becomes 6.
    // Realloc leaves new memory unset, and the delete below as well as later readers rely on null
    // for an empty slot.
    for (int i = list.count; i <= subtype; ++i) list.events[i] = nullptr;
    list.count = subtype + 1;
  }
  // An event already given for this subtype is replaced; deleting a null slot does nothing.
  delete list.events[subtype];
  CEvent *e = new CEvent();
  e->m_codeIndex = code;
  e->m_text = "";
  e->m_code = new CCode(code, false);
  list.events[subtype] = e;
}

qfarchive::Event GameEvent(int type, int subtype, int code) {
  qfarchive::Event e;
  e.type = type;
  e.subtype = subtype;
  e.action.codeIndex = code;
  return e;
}

qfarchive::Event TextEvent(int type, int subtype, const char *text) {
  qfarchive::Event e;
  e.type = type;
  e.subtype = subtype;
  e.action.text = text;
  e.action.hasText = true;
  return e;
}

qfarchive::TexturePageEntry PageEntry(int x, int y, int w, int h) {
  qfarchive::TexturePageEntry e;
  e.x = static_cast<int16_t>(x);
  e.y = static_cast<int16_t>(y);
  // Equal page, crop and untrimmed sizes are what make the entry untrimmed. The fields are 16 bits
  // wide, so sizes and positions must stay within 32767.
  e.width = e.cropWidth = e.untrimmedWidth = static_cast<int16_t>(w);
  e.height = e.cropHeight = e.untrimmedHeight = static_cast<int16_t>(h);
  return e;
}

qfarchive::Sprite FrameSprite(const char *name, int w, int h, int entry) {
  qfarchive::Sprite s;
  s.name = name;
  s.width = w;
  s.height = h;
  s.bboxLeft = 0;
  s.bboxTop = 0;
  // The box edges are inclusive: a sprite 16 wide has its right edge at 15.
  s.bboxRight = w - 1;
  s.bboxBottom = h - 1;
  s.precise = false;
  s.frames = {entry};
  return s;
}

qfarchive::Sprite BoxSprite(int w, int h, int xo, int yo) {
  qfarchive::Sprite s = FrameSprite("spr", w, h);
  s.xOrigin = xo;
  s.yOrigin = yo;
  // One mask for the one frame, with a byte set to 1 for each pixel: 16 by 8 gives 128 bytes.
  s.masks = {std::vector<uint8_t>(static_cast<size_t>(w * h), 1)};
  return s;
}

qfarchive::RoomInstance RoomInstanceAt(int object, int x, int y, int id) {
  qfarchive::RoomInstance i;
  i.object = object;
  i.x = x;
  i.y = y;
  i.id = id;
  return i;
}

qfarchive::Game WindowGame(const char *project, int w, int h) {
  qfarchive::Game game;
  game.header.projectName = project;
  game.header.windowWidth = w;
  game.header.windowHeight = h;
  game.header.infoFlags = 0;
  return game;
}

qfarchive::Room PlainRoom(const char *name, int w, int h, int speed) {
  qfarchive::Room room;
  room.name = name;
  room.width = w;
  room.height = h;
  room.speed = speed;
  return room;
}

qfarchive::Room ColourRoom(const char *name, int w, int h, uint32_t colour, int speed) {
  qfarchive::Room room = PlainRoom(name, w, h, speed);
  room.showColour = true;
  room.colour = colour;
  return room;
}

void UseOneRoom(qfarchive::Game *game, const qfarchive::Room &room) {
  game->rooms = {room};
  // The order holds room indices, so the only room is 0. Rooms the game had before are replaced.
  game->header.roomOrder = {0};
}

void UseOneRoomWithInstance(qfarchive::Game *game, qfarchive::Room room, int object, int id) {
  // The room is this function's own copy, so the caller's stays as it was. Its instances are
  // replaced by the single one at (0, 0), before UseOneRoom copies the room into the game.
  room.instances = {RoomInstanceAt(object, 0, 0, id)};
  UseOneRoom(game, room);
  game->header.lastInstanceId = id;
}

qfarchive::Game OneRoomGame(int w, int h, const char *objectName, const char *roomName) {
  qfarchive::Game game = WindowGame("G", w, h);
  game.header.name = "G";
  qfarchive::Object o;
  o.name = objectName;
  game.objects = {o};
  UseOneRoom(&game, PlainRoom(roomName, w, h));
  return game;
}

qfarchive::Game OneObjectGame(const char *project, const char *object, std::vector<qfarchive::Event> events, int w,
                              int h) {
  qfarchive::Game game;
  game.header.projectName = project;
  game.header.name = project;
  game.header.windowWidth = w;
  game.header.windowHeight = h;
  qfarchive::Object o;
  o.name = object;
  o.events = std::move(events);
  game.objects = {o};
  // Only the window takes w and h; the room keeps the default size of a qfarchive::Room.
  qfarchive::Room room;
  room.name = "only";
  room.speed = 60;
  UseOneRoomWithInstance(&game, room, 0, 100001);
  return game;
}

std::string ArchiveBytes(const qfarchive::Game &game) {
  std::string error;
  const qfarchive::Written w = qfarchive::WriteArchive(game, &error);
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value. Callers see the failure as an empty string.
  EXPECT_FALSE(w.bytes.empty()) << error;
  return std::string(w.bytes.begin(), w.bytes.end());
}

void LoadedGame::Begin(NativeCode *code, int eventCount, const char *eventName, bool withPaths,
                       const char *scriptName) {
  g_RunnerHooks = {};
  // A request to exit must not end the test process, and with no graphics every texture request is
  // answered with 1.
  g_RunnerHooks.exitProcess = [](int) {};
  g_RunnerHooks.createTexture = [](const uint8_t *, uint32_t, int) { return 1; };
  InstallNativeCode(code, eventCount, eventName, scriptName);
  Room_Install();
  // Remembered so that End frees the path module only when it was installed.
  m_paths = withPaths;
  if (withPaths) Path_Install();
  EventNestingDepth = 0;
  CurrentEvent = {0, 0, 0, -1};
  RunState.transitionKind = 0;
  g_ArgumentCount = 0;
}

bool LoadedGame::Load(const qfarchive::Game &game) {
  if (!LoadGameIntoRunner(game)) return false;
  Run_InstallVariables();
  return true;
}

bool LoadedGame::LoadWithScripts(qfarchive::Game game) {
  // Needs Begin first, which fills the installed table. With 64 event slots script 0 gets code
  // index 64 and script 1 gets 65. Only the first kNativeScriptSlots scripts have a body to run.
  for (size_t i = 0; i < game.scripts.size(); ++i)
    game.scripts[i].codeIndex = g_installedEvents + static_cast<int>(i);
  // One code entry for each table entry, under the same name, so that an index means the same
  // thing in the archive and in the table.
  game.code.resize(static_cast<size_t>(g_installedCount));
  for (int i = 0; i < g_installedCount; ++i) game.code[static_cast<size_t>(i)].name = NativeCodeName(i);
  if (!LoadGameIntoRunner(game)) return false;
  if (!Script_Prepare()) return false;
  Run_InstallVariables();
  // No room is current after the load; the test chooses one with Enter, EnterEmpty or
  // StartFirstRoom.
  Room_SetCurrent(nullptr);
  return true;
}

CRoom *LoadedGame::Enter(int index) {
  // The room belongs to this object and End deletes it. End frees a single room, so use Enter or
  // EnterEmpty once for each Begin.
  m_room = new CRoom();
  m_room->CopyFrom(Room_Data(index), true);
  Room_SetCurrent(m_room);
  Run_SetCurrentRoomIndex(index);
  return m_room;
}

CRoom *LoadedGame::EnterEmpty() {
  m_room = new CRoom();
  Room_SetCurrent(m_room);
  Run_SetCurrentRoomIndex(0);
  return m_room;
}

void LoadedGame::StartFirstRoom() {
  // Set before the start, so End also closes a game whose start stopped part of the way.
  m_started = true;
  StartGame();
}

void LoadedGame::EndPass() {
  // The deferred changes are applied first, and only then are the marked instances taken out of
  // the current room, if there is one.
  UpdateActiveLists();
  if (Room_Current() != nullptr) Room_Current()->RemoveMarked();
}

void LoadedGame::End() {
  // The running game ends first, while its room, instances and code table are all still there.
  if (m_started) {
    EndGame();
    Run_FreePersistentCarryList();
    m_started = false;
  }
  if (m_room != nullptr) {
    m_room->ClearActiveInstances();
    m_room->ClearInactiveInstances();
    delete m_room;
    m_room = nullptr;
  }
  Room_SetCurrent(nullptr);
  Run_SetCurrentRoomIndex(0);
  // The deferred lists are emptied before Instance_FreeAll, so no entry waits for an instance that
  // is gone.
  InstanceDeferredLists.objectChange.Clear();
  InstanceDeferredLists.activation.Clear();
  InstanceDeferredLists.depthChange.Clear();
  Room_Shutdown();
  Instance_FreeAll();
  if (m_paths) Path_FreeAll();
  ObjectLists_Free();
  Object_FreeAll();
  Script_FreeAll();
  Sprite_FreeAll();
  UnloadGameFromRunner();
  // Comes after the objects, scripts and archive that refer to code by index; from here on the
  // test may destroy its NativeCode.
  RemoveNativeCode();
  RunState.transitionKind = 0;
  g_ArgumentCount = 0;
}

void EndStartedGame() {
  // Works from the inside out: the game, the loop and the runner go while the window still exists,
  // and the run state is reset last.
  EndGame();
  Runner_EndLoop();
  Runner_Shutdown();
  DestroyGLWindow();
  Run_Running = false;
  Run_ResetGlobals();
}

void StartedGameTest::SetUp() {
  SaveAreaTest::SetUp();
  std::string why;
  ASSERT_TRUE(UseTestDisplay(&why)) << why;
  MemoryManager_Init();
  // A copy of all the hooks is taken before exitProcess is replaced, so TearDown puts back the
  // earlier ones.
  m_hooks = g_RunnerHooks;
  g_RunnerHooks.exitProcess = [](int) {};
  // The start-up joins the message and error boxes to the game's dialog,
  // which outlives the cycle: the tests after these ones get them back as
  // they were.
  m_showErrorDialog = g_ErrorReportHooks.showDialog;
  m_ioClear = g_ErrorReportHooks.clearInput;
}

void StartedGameTest::TearDown() {
  // What the shutdown prints is captured and dropped. The hooks go back only after it, so an exit
  // request made while the game ends still meets the harmless one.
  if (m_started) {
    ::testing::internal::CaptureStdout();
    EndStartedGame();
    ::testing::internal::GetCapturedStdout();
  }
  CommandLine_FreeAll();
  g_CommandLine = CommandLineOptions{};
  g_RunnerHooks = m_hooks;
  g_ErrorReportHooks.showDialog = m_showErrorDialog;
  g_ErrorReportHooks.clearInput = m_ioClear;
  SaveAreaTest::TearDown();
}

void StartedGameTest::Start(const qfarchive::Game &game) {
  const std::string bytes = ArchiveBytes(game);
  ASSERT_FALSE(bytes.empty());
  WriteSave("game.unx", bytes);
  StartSavedGame();
}

void StartedGameTest::StartSavedGame() {
  CommandLine_Parse("-game game.unx");
  ::testing::internal::CaptureStdout();
  // The result is kept and checked after the capture ends, because an ASSERT here would leave the
  // function with stdout still captured.
  const bool early = Runner_EarlyInit();
  RunStartUp();
  m_log = ::testing::internal::GetCapturedStdout();
  // Set before the checks, so that TearDown also ends a start that fails one of them.
  m_started = true;
  ASSERT_TRUE(early);
  ASSERT_TRUE(Run_Running) << m_log;
  ASSERT_TRUE(Graphics::IsReady()) << m_log;
  Run_SpeedSync = false;
}

void StartedGameTest::RunStartUp() { Runner_Init(); }

void StartedGameTest::KeepConsoleAfterStart(bool quietErrors) {
  // Errors then get the answer 0 with no dialog shown; TearDown puts the dialog from before the
  // start back.
  if (quietErrors) g_ErrorReportHooks.showDialog = [](const char *, bool) { return 0; };
  // Unlike KeepConsole, this does not empty the text gathered so far.
  g_DebugAppendOutputHook = AppendConsole;
  DebugOutputWanted = true;
}

void ProgramCycleTest::SetUp() {
  SaveAreaTest::SetUp();
  std::string why;
  ASSERT_TRUE(UseTestDisplay(&why)) << why;
  // A null name makes Xlib read the DISPLAY variable, so the test display has to be chosen first.
  m_keeper = XOpenDisplay(nullptr);
  ASSERT_NE(m_keeper, nullptr);
  MemoryManager_Init();
  m_link = g_CompiledGameHooks.linkInit;
}

void ProgramCycleTest::TearDown() {
  g_CompiledGameHooks.linkInit = m_link;
  // Still null when SetUp stopped before the connection was opened, since googletest runs TearDown
  // in that case too.
  if (m_keeper != nullptr) XCloseDisplay(m_keeper);
  m_keeper = nullptr;
  CommandLine_FreeAll();
  g_CommandLine = CommandLineOptions{};
  SaveAreaTest::TearDown();
}

} // namespace qftest
