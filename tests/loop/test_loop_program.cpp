// The program's own cycle, as main runs it: a game written with the archive
// writer is found in the save area, start-up opens a real window on the test
// X server, frames are paced to the room speed, a key sent to the window goes
// through the event pump and the step's latch to the key-press pass, a room
// change and the game's end leave the loop, and the cycle ends with code 0.
#include "ArchiveWriter.h"
#include "test_loop_fixture.h"
#include "Files/Base/Common.h"
#include "Platform/Console.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Main.h"
#include "Files/Debug/InputQuery.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Font/Font_Main.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Graphics/Graphics_Text.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Graphics_API/Graphics_Timing.h"
#include "Files/IO/Gamepad_Class.h"
#include "Files/IO/IO_Main.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Linux/QuillfireM.h"
#include "Files/Run/Run_Frame.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Room.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Runner/Runner_Link.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Platform/Linux/TDialogM.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"
#include "foundation/save_area_fixture.h"
#include "support/GameFixture.h"

// gtest first: the X headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What the game's handlers saw, step by step.
struct Seen {
  std::vector<std::string> trace;
  // In the room where the key is pressed: the time each frame was paced to,
  // and the clock when its Step event ran (microseconds).
  std::vector<int64_t> pacedTo, stepClock;
  int steps = 0;                   // Step events in that room
  int pressStep = -1;              // the step whose key-press pass ran
  bool latchedBeforePress = false; // key 37 pressed and down when the pass ran
  int keyboardSteps = 0;           // steps whose keyboard pass (key 37 held) ran
  int releaseSentStep = -1;
  bool pressSent = false;
  bool liveKeys = true; // false while a recording is played back: nothing is sent
};
Seen g_Seen;

int RoomIndex() { return Run_CurrentRoomIndex(); }

void SendKey(int type, KeySym sym, Time time) {
  Display *d = reinterpret_cast<Display *>(GameDisplay);
  XEvent e{};
  e.xkey.type = type;
  e.xkey.display = d;
  e.xkey.window = GameWindow;
  e.xkey.root = DefaultRootWindow(d);
  e.xkey.time = time;
  e.xkey.keycode = XKeysymToKeycode(d, sym);
  e.xkey.same_screen = True;
  XSendEvent(d, GameWindow, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
  XFlush(d);
}

void Note(const char *what, CInstance *self) {
  g_Seen.trace.push_back(std::string(what) + ":" + std::to_string(RoomIndex()) + ":" +
                         std::to_string(self ? self->i_id : -1));
}

void OnCreate(CInstance *self, CInstance *) { Note("Create", self); }
void OnRoomStart(CInstance *self, CInstance *) { Note("RoomStart", self); }
void OnRoomEnd(CInstance *self, CInstance *) { Note("RoomEnd", self); }
void OnGameStart(CInstance *self, CInstance *) { Note("GameStart", self); }
void OnGameEnd(CInstance *self, CInstance *) { Note("GameEnd", self); }

void OnStep(CInstance *, CInstance *) {
  // The first room hands over to the second at once.
  if (RoomIndex() == 0) {
    RoomChangeCode = 1;
    return;
  }
  Seen &s = g_Seen;
  ++s.steps;
  s.pacedTo.push_back(FrameClock.lastFrameTime);
  s.stepClock.push_back(FrameClock_Now());
  if (s.steps == 3 && !s.pressSent) {
    if (s.liveKeys) SendKey(KeyPress, XK_Left, 1000);
    s.pressSent = true;
  }
  if (s.pressStep > 0 && s.steps == s.pressStep + 2 && s.releaseSentStep < 0) {
    if (s.liveKeys) SendKey(KeyRelease, XK_Left, 2000);
    s.releaseSentStep = s.steps;
  }
  // The game ends a few steps after the key came up, or gives up.
  if ((s.releaseSentStep > 0 && s.steps >= s.releaseSentStep + 3) || s.steps > 300) RoomChangeCode = ROOM_CHANGE_END;
}

void OnPress37(CInstance *self, CInstance *) {
  Note("Press37", self);
  if (g_Seen.pressStep < 0) {
    g_Seen.pressStep = g_Seen.steps + 1; // the pass runs before this step's Step event
    g_Seen.latchedBeforePress = IO_KeyPressed(37) && IO_KeyDown(37) && IO_GetKey() == 37;
  }
}

void OnKey37(CInstance *, CInstance *) { ++g_Seen.keyboardSteps; }

const CompiledCodeEntry kCode[] = {
    {"none", nullptr},
    {"create", (void *)&OnCreate},
    {"step", (void *)&OnStep},
    {"press37", (void *)&OnPress37},
    {"key37", (void *)&OnKey37},
    {"roomstart", (void *)&OnRoomStart},
    {"roomend", (void *)&OnRoomEnd},
    {"gamestart", (void *)&OnGameStart},
    {"gameend", (void *)&OnGameEnd},
};

qfarchive::Event Ev(int type, int subtype, int code) { return qftest::GameEvent(type, subtype, code); }

class ProgramCycle : public qftest::ProgramCycleTest {
protected:
  void SetUp() override {
    qftest::ProgramCycleTest::SetUp();
    if (HasFatalFailure()) return;
    g_CompiledGameHooks.linkInit = qftest::LinkCodeTable<kCode>;
    g_Seen = Seen{};
  }
  void WriteGame(const qfarchive::Game &game, const char *name = "game.unx") {
    WriteSave(name, qftest::ArchiveBytes(game));
  }
};

qfarchive::Game KeyGame() {
  qfarchive::Game game;
  game.header.projectName = "G";
  game.header.name = "G";
  game.header.windowWidth = 200;
  game.header.windowHeight = 150;
  qfarchive::Object piece;
  piece.name = "piece";
  piece.events = {Ev(0, 0, 1), Ev(3, 0, 2), Ev(9, 37, 3), Ev(5, 37, 4),
                  Ev(7, 4, 5), Ev(7, 5, 6), Ev(7, 2, 7),  Ev(7, 3, 8)};
  game.objects = {piece};
  qfarchive::Room first, second;
  first.name = "first";
  second.name = "second";
  first.speed = second.speed = 30;
  first.width = second.width = 200;
  first.height = second.height = 150;
  qfarchive::RoomInstance a, b;
  a.id = 100001;
  b.id = 100002;
  first.instances = {a};
  second.instances = {b};
  game.rooms = {first, second};
  game.header.roomOrder = {0, 1};
  game.header.lastInstanceId = 100002;
  return game;
}

TEST_F(ProgramCycle, KeyPressReachesTheGameAndTheGameEndEndsTheCycle) {
  WriteGame(KeyGame());

  std::string out;
  int code = qfloop::RunProgramCycle({}, &out);

  EXPECT_EQ(code, 0) << out;
  EXPECT_FALSE(Run_Running);
  EXPECT_FALSE(Run_Restart);
  EXPECT_EQ(GameDisplay, nullptr); // the window was released with the cycle
  EXPECT_NE(out.find("Entering main loop."), std::string::npos) << out;

  const Seen &s = g_Seen;
  // Key 37 was latched in the step after it reached the window, before the
  // key-press pass ran, and the pass ran once for the one press.
  ASSERT_GT(s.pressStep, 3) << out;
  EXPECT_TRUE(s.latchedBeforePress);
  // Held from the press until the release was pumped: the keyboard event ran
  // in the steps between, and not after the release.
  EXPECT_GE(s.keyboardSteps, 2);
  EXPECT_LE(s.keyboardSteps, s.releaseSentStep - s.pressStep + 2);
  EXPECT_LT(s.steps, 300) << "the game gave up waiting for the key";

  std::vector<std::string> expected = {"Create:0:100001",  "GameStart:0:100001", "RoomStart:0:100001",
                                       "RoomEnd:0:100001", "Create:1:100002",    "RoomStart:1:100002",
                                       "Press37:1:100002", "RoomEnd:1:100002",   "GameEnd:1:100002"};
  EXPECT_EQ(s.trace, expected) << out;

  // Frames are paced by the busy wait to the room speed 30: each frame is
  // paced to at least one period after the one before, and its step runs
  // only once that time has come.
  ASSERT_GE(s.pacedTo.size(), 8u);
  for (size_t i = 1; i < s.pacedTo.size(); ++i) {
    EXPECT_GE(s.pacedTo[i] - s.pacedTo[i - 1], 33332) << "frames " << i << " and " << i + 1;
    EXPECT_GE(s.stepClock[i], s.pacedTo[i]) << "frame " << i + 1;
  }
}

// ---- An asynchronous dialog answered through the window ----

struct DialogSeen {
  int request = -1;
  int steps = 0;
  int typedStep = -1;
  int events = 0;      // other-event 63 deliveries
  int mapRequest = -2; // "id" of the async_load map
  std::string result;  // "result" of the map
  double status = -1;
  bool visibleAfter = true; // the dialog window still shown at the event
};
DialogSeen g_Dialog;

void SendDialogEvent(XEvent e) {
  Display *d = reinterpret_cast<Display *>(GameDisplay);
  e.xany.display = d;
  e.xany.window = DialogWindow;
  long mask = e.type == KeyPress ? KeyPressMask : e.type == ButtonPress ? ButtonPressMask : ButtonReleaseMask;
  XSendEvent(d, DialogWindow, False, mask, &e);
  XFlush(d);
}

void DialogKey(KeySym sym) {
  Display *d = reinterpret_cast<Display *>(GameDisplay);
  XEvent e{};
  e.xkey.type = KeyPress;
  e.xkey.root = DefaultRootWindow(d);
  e.xkey.keycode = XKeysymToKeycode(d, sym);
  e.xkey.same_screen = True;
  SendDialogEvent(e);
}

void DialogClick(int x, int y) {
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.button = 1;
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.same_screen = True;
    SendDialogEvent(e);
  }
}

bool DialogShown() {
  XWindowAttributes a;
  return DialogWindow != 0 && XGetWindowAttributes(reinterpret_cast<Display *>(GameDisplay), DialogWindow, &a) &&
         a.map_state == IsViewable;
}

void OnDialogCreate(CInstance *, CInstance *) {
  g_Dialog.request = InputQuery_GetStringAsync("Question", "Your name?", "");
}

void OnDialogStep(CInstance *, CInstance *) {
  DialogSeen &s = g_Dialog;
  ++s.steps;
  // Once the box is on the screen: type into its field, then press OK.
  if (s.typedStep < 0 && TheDialog != nullptr && TheDialog->IsVisible() && DialogShown()) {
    DialogKey(XK_o);
    DialogKey(XK_k);
    const TDialogControl &ok = TheDialog->Control(2);
    DialogClick(ok.x + ok.width / 2, ok.y + ok.height / 2);
    s.typedStep = s.steps;
  }
  if (s.steps > 300) RoomChangeCode = ROOM_CHANGE_END;
}

void OnDialogEvent(CInstance *, CInstance *) {
  DialogSeen &s = g_Dialog;
  ++s.events;
  s.visibleAfter = DialogShown();
  if (CDS_Map *map = DS_GetMap(AsyncLoadMap)) {
    ScriptValue key = MakeString("id");
    if (DS_MapEntry *e = map->Find(&key)) s.mapRequest = static_cast<int>(ValueToReal(e->value));
    SetString(key, "result");
    if (DS_MapEntry *e = map->Find(&key)) s.result = KindOf(e->value) == KIND_STRING ? e->value.str : "?";
    SetString(key, "status");
    if (DS_MapEntry *e = map->Find(&key)) s.status = ValueToReal(e->value);
    FreeValue(key);
  }
  RoomChangeCode = ROOM_CHANGE_END;
}

const CompiledCodeEntry kDialogCode[] = {
    {"none", nullptr},
    {"create", (void *)&OnDialogCreate},
    {"step", (void *)&OnDialogStep},
    {"dialog", (void *)&OnDialogEvent},
};

TEST_F(ProgramCycle, DialogAnsweredInItsWindowArrivesAsTheDialogEvent) {
  g_CompiledGameHooks.linkInit = qftest::LinkCodeTable<kDialogCode>;
  g_Dialog = DialogSeen{};
  WriteGame(qftest::OneObjectGame("G", "asker", {Ev(0, 0, 1), Ev(3, 0, 2), Ev(7, 63, 3)}, 200, 150));

  std::string out;
  int code = qfloop::RunProgramCycle({}, &out);

  EXPECT_EQ(code, 0) << out;
  const DialogSeen &s = g_Dialog;
  ASSERT_GT(s.typedStep, 0) << "the dialog window was never shown\n" << out;
  EXPECT_LT(s.steps, 300) << "no dialog event arrived";
  EXPECT_EQ(s.events, 1);
  EXPECT_EQ(s.mapRequest, s.request);
  EXPECT_EQ(s.result, "ok");
  EXPECT_EQ(s.status, 1.0);
  EXPECT_FALSE(s.visibleAfter);
}

// ---- The window manager's close message ----

// What the window manager sends when the game window's close box is used.
void SendCloseMessage() {
  Display *d = reinterpret_cast<Display *>(GameDisplay);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = GameWindow;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(WmDeleteWindowAtom);
  XSendEvent(d, GameWindow, False, NoEventMask, &e);
  XFlush(d);
}

struct CloseSeen {
  int steps = 0;
  int stepsAfterClose = 0;
  bool sent = false;
  std::vector<std::string> trace;
};
CloseSeen g_Close;

void OnCloseStep(CInstance *, CInstance *) {
  CloseSeen &s = g_Close;
  ++s.steps;
  if (s.sent) ++s.stepsAfterClose;
  if (s.steps == 3) {
    SendCloseMessage();
    s.sent = true;
  }
  if (s.steps > 300) RoomChangeCode = ROOM_CHANGE_END;
}
void OnCloseRoomEnd(CInstance *, CInstance *) { g_Close.trace.push_back("RoomEnd"); }
void OnCloseGameEnd(CInstance *, CInstance *) { g_Close.trace.push_back("GameEnd"); }

const CompiledCodeEntry kCloseCode[] = {
    {"none", nullptr},
    {"step", (void *)&OnCloseStep},
    {"roomend", (void *)&OnCloseRoomEnd},
    {"gameend", (void *)&OnCloseGameEnd},
};

TEST_F(ProgramCycle, WindowManagerCloseEndsTheGameAndTheCycleWithZero) {
  g_CompiledGameHooks.linkInit = qftest::LinkCodeTable<kCloseCode>;
  g_Close = CloseSeen{};
  WriteGame(qftest::OneObjectGame("G", "watcher", {Ev(3, 0, 1), Ev(7, 5, 2), Ev(7, 3, 3)}));

  std::string out;
  int code = qfloop::RunProgramCycle({}, &out);

  EXPECT_EQ(code, 0) << out;
  EXPECT_FALSE(Run_Restart);
  ASSERT_TRUE(g_Close.sent);
  EXPECT_LT(g_Close.steps, 300) << "the close message did not end the loop";
  EXPECT_NE(out.find("Window closed"), std::string::npos) << out;
  // The game was ended through EndGame after the loop.
  EXPECT_EQ(g_Close.trace, (std::vector<std::string>{"RoomEnd", "GameEnd"}));
}

TEST_F(ProgramCycle, RecordedRunPlaysBackToTheSameSteps) {
  qftest::TempDir files;
  std::string path = files.File("steps.rec");
  WriteGame(KeyGame());
  auto cycle = [](const char *option, const std::string &file) {
    std::string out;
    int code = qfloop::RunProgramCycle({option, file}, &out);
    EXPECT_EQ(code, 0) << out;
  };
  cycle("-record", path);
  const Seen live = g_Seen;
  ASSERT_GT(live.pressStep, 3);
  // Whole records, one per step run: at least the Step events counted in the
  // second room plus the first room's step. Under heavy load one more step
  // has been seen to run without reaching the counter, so the top is loose.
  const size_t recorded = qftest::ReadFile(path).size();
  EXPECT_EQ(recorded % IO_RECORD_SIZE, 0u);
  EXPECT_GE(recorded / IO_RECORD_SIZE, static_cast<size_t>(live.steps + 1));
  EXPECT_LE(recorded / IO_RECORD_SIZE, static_cast<size_t>(live.steps + 3));

  g_Seen = Seen{};
  g_Seen.liveKeys = false;
  cycle("-playback", path);
  const Seen &played = g_Seen;
  EXPECT_EQ(played.pressStep, live.pressStep);
  EXPECT_TRUE(played.latchedBeforePress);
  EXPECT_EQ(played.keyboardSteps, live.keyboardSteps);
  EXPECT_EQ(played.steps, live.steps);
  EXPECT_EQ(played.trace, live.trace);
}

// ---- A game that runs another game ----

struct RestartSeen {
  std::vector<std::string> trace;
  int steps = 0;
};
RestartSeen g_Restart;

void OnFirstStep(CInstance *, CInstance *) {
  if (++g_Restart.steps == 2) {
    g_Restart.trace.push_back("first asks for second");
    // What zng_player_run leaves behind: the next game and the way back.
    Run_NextGame = DupString("second.unx");
    Run_ReturnGame = DupString("game.unx");
  }
  if (g_Restart.steps > 300) RoomChangeCode = ROOM_CHANGE_END;
}
void OnFirstGameEnd(CInstance *, CInstance *) { g_Restart.trace.push_back("first GameEnd"); }
void OnSecondCreate(CInstance *, CInstance *) {
  std::string line = "second Create:";
  for (int i = 0; i < CommandLine_ParameterCount(); ++i) line += std::string(" ") + CommandLine_Parameter(i);
  g_Restart.trace.push_back(line);
}
void OnSecondStep(CInstance *, CInstance *) { RoomChangeCode = ROOM_CHANGE_END; }

const CompiledCodeEntry kRestartCode[] = {
    {"none", nullptr},
    {"firststep", (void *)&OnFirstStep},
    {"firstgameend", (void *)&OnFirstGameEnd},
    {"secondcreate", (void *)&OnSecondCreate},
    {"secondstep", (void *)&OnSecondStep},
};

TEST_F(ProgramCycle, AGameThatRunsAnotherRestartsTheCycleWithItsCommandLine) {
  g_CompiledGameHooks.linkInit = qftest::LinkCodeTable<kRestartCode>;
  g_Restart = RestartSeen{};
  WriteGame(qftest::OneObjectGame("G", "first", {Ev(3, 0, 1), Ev(7, 3, 2)}));
  WriteGame(qftest::OneObjectGame("G", "second", {Ev(0, 0, 3), Ev(3, 0, 4)}), "second.unx");
  char prog[] = "prog";
  char *argv[] = {prog};
  CommandLine_BuildInitial(1, argv);
  testing::internal::CaptureStdout();
  int first = Run_Cycle();
  bool restart = Run_Restart;
  std::string line = Run_CommandLine != nullptr ? Run_CommandLine : "";
  int second = restart ? Run_Cycle() : -1;
  std::string out = testing::internal::GetCapturedStdout();
  bool startedFromGame = g_IsLaunchedGame;
  g_IsLaunchedGame = false;

  EXPECT_EQ(first, 0) << out;
  ASSERT_TRUE(restart) << out;
  EXPECT_EQ(line, "-game \"second.unx\" -exit \"game.unx\"");
  EXPECT_EQ(second, 0) << out;
  EXPECT_TRUE(startedFromGame);
  EXPECT_EQ(g_Restart.trace, (std::vector<std::string>{"first asks for second", "first GameEnd",
                                                       "second Create: -game second.unx -exit game.unx"}));
  // The second game ended; its exit target is the next game of a third cycle.
  EXPECT_TRUE(Run_Restart);
  Run_Restart = false;
}

// ---- A game run with zng_player_run, and the way back ----

struct BackSeen {
  std::vector<std::string> trace;
  int firstRuns = 0, firstSteps = 0;
};
BackSeen g_Back;

void CallPlayerRun(const char *game) {
  int index = -1;
  BuiltinFunction fn = nullptr;
  int count = 0;
  if (!FindFunctionIndex("zng_player_run", &index)) return;
  GetBuiltinInfo(index, nullptr, &fn, &count);
  ScriptValue args[4] = {MakeString(game), MakeString(""), MakeReal(0), MakeReal(0)};
  ScriptValue result = MakeReal(-1);
  fn(result, nullptr, nullptr, 4, args);
  for (ScriptValue &a : args) FreeValue(a);
  FreeValue(result);
}

void OnBackFirstCreate(CInstance *, CInstance *) {
  ++g_Back.firstRuns;
  g_Back.firstSteps = 0;
  g_Back.trace.push_back("first Create " + std::to_string(g_Back.firstRuns));
}
void OnBackFirstStep(CInstance *, CInstance *) {
  ++g_Back.firstSteps;
  if (g_Back.firstRuns == 1 && g_Back.firstSteps == 2) {
    g_Back.trace.push_back("first runs second");
    CallPlayerRun("second.unx");
  }
  // Back again: the launching game ends the process's last cycle.
  if (g_Back.firstRuns > 1 || g_Back.firstSteps > 300) RoomChangeCode = ROOM_CHANGE_END;
}
void OnBackSecondCreate(CInstance *, CInstance *) { g_Back.trace.push_back("second Create"); }
void OnBackSecondStep(CInstance *, CInstance *) { RoomChangeCode = ROOM_CHANGE_END; }

const CompiledCodeEntry kBackCode[] = {
    {"none", nullptr},
    {"firstcreate", (void *)&OnBackFirstCreate},
    {"firststep", (void *)&OnBackFirstStep},
    {"secondcreate", (void *)&OnBackSecondCreate},
    {"secondstep", (void *)&OnBackSecondStep},
};

TEST_F(ProgramCycle, AGameRunWithPlayerRunComesBackToTheLaunchingGameWhenItEnds) {
  g_CompiledGameHooks.linkInit = qftest::LinkCodeTable<kBackCode>;
  g_Back = BackSeen{};
  // As the program is laid out, the launching game lies beside it in the
  // working folder, found before its save area is known; the started game
  // lies in that save area.
  const char *(*projectName)() = g_GameProjectNameHook;
  g_GameProjectNameHook = nullptr;
  Header_Free(); // no name left from a game an earlier test ran
  Platform_ResetSavePrefix();
  void (*exitProcess)(int) = g_RunnerHooks.exitProcess;
  static int s_exitCode = -1;
  s_exitCode = -1;
  g_RunnerHooks.exitProcess = [](int code) { s_exitCode = code; };
  { m_work.Write("game.unx", qftest::ArchiveBytes(qftest::OneObjectGame("G", "first", {Ev(0, 0, 1), Ev(3, 0, 2)}))); }
  WriteGame(qftest::OneObjectGame("G", "second", {Ev(0, 0, 3), Ev(3, 0, 4)}), "second.unx");
  char prog[] = "prog";
  char *argv[] = {prog};
  CommandLine_BuildInitial(1, argv);
  testing::internal::CaptureStdout();
  std::vector<int> codes;
  std::vector<std::string> lines;
  Run_Restart = true;
  while (Run_Restart && codes.size() < 4) {
    codes.push_back(Run_Cycle());
    lines.push_back(Run_Restart && Run_CommandLine != nullptr ? Run_CommandLine : "");
  }
  std::string out = testing::internal::GetCapturedStdout();
  const bool launched = g_IsLaunchedGame;
  g_IsLaunchedGame = false;
  Run_Restart = false;
  g_RunnerHooks.exitProcess = exitProcess;
  g_GameProjectNameHook = projectName;

  // Three cycles: the launching game, the started one, the launching game again.
  ASSERT_EQ(codes.size(), 3u) << out;
  EXPECT_EQ(codes, (std::vector<int>{0, 0, 0})) << out;
  EXPECT_EQ(s_exitCode, -1) << out;
  EXPECT_EQ(out.find("Unable to find game!!"), std::string::npos) << out;
  EXPECT_EQ(g_Back.trace,
            (std::vector<std::string>{"first Create 1", "first runs second", "second Create", "first Create 2"}))
      << out;
  // The way back names the launching game by its real path, not by the
  // relative name that now lies in the save area.
  char real[4096];
  ASSERT_NE(realpath((m_work.Path() + "/game.unx").c_str(), real), nullptr);
  EXPECT_EQ(lines[0], "-game \"" + SaveDir() + "second.unx\" -exit \"" + std::string(real) + "\"") << out;
  EXPECT_EQ(lines[1], "-game \"" + std::string(real) + "\"") << out;
  EXPECT_EQ(lines[2], "");
  EXPECT_TRUE(launched);
}

// ---- Text in the default font, then the shutdown ----

struct TextSeen {
  int drawn = 0;               // Draw events that drew their text
  bool defaultFontUsed = true; // each of them in the default font
  int steps = 0;
};
TextSeen g_Text;

void OnTextDraw(CInstance *, CInstance *) {
  Text_DrawExt(4, 4, "Hello", -1, -1);
  ++g_Text.drawn;
  g_Text.defaultFontUsed = g_Text.defaultFontUsed && TextFont == -1 && DefaultFont != nullptr &&
                           CurrentFont == DefaultFont;
}

void OnTextStep(CInstance *, CInstance *) {
  if (++g_Text.steps >= 4) RoomChangeCode = ROOM_CHANGE_END;
}

const CompiledCodeEntry kTextCode[] = {
    {"none", nullptr},
    {"step", (void *)&OnTextStep},
    {"draw", (void *)&OnTextDraw},
};

// The debug font's sheet is wrapped when graphics start and again when text
// is first drawn with no font set; the process still ends cleanly, with code
// 0 (under the sanitizers too: a double free or a leak would change it).
TEST_F(ProgramCycle, TextInTheDefaultFontThenTheProcessEndsWithZero) {
  g_CompiledGameHooks.linkInit = qftest::LinkCodeTable<kTextCode>;
  g_Text = TextSeen{};
  WriteGame(qftest::OneObjectGame("G", "writer", {Ev(3, 0, 1), Ev(8, 0, 2)}));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        char prog[] = "prog";
        char *argv[] = {prog};
        CommandLine_BuildInitial(1, argv);
        const int code = Run_Cycle();
        const bool drew = g_Text.drawn >= 2 && g_Text.defaultFontUsed;
        std::fprintf(stderr, "drawn %d default font %d\n", g_Text.drawn, g_Text.defaultFontUsed ? 1 : 0);
        CommandLine_FreeAll();
        std::exit(code == 0 && drew ? 0 : 10 + code);
      },
      ::testing::ExitedWithCode(0), "drawn [0-9]+ default font 1");
}

// ---- What the built-in variables read, run as bytecode ----

// The value after "name=" on its own console line, or "<missing>".
std::string Printed(const std::string &out, const std::string &name) {
  size_t at = out.find("\n" + name + "=");
  if (at == std::string::npos) return "<missing>";
  at += name.size() + 2;
  return out.substr(at, out.find('\n', at) - at);
}

// The folder of the running executable, as the program finds it.
std::string ExecutableFolder() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n < 1) return "";
  std::string text(path, static_cast<size_t>(n));
  return text.substr(0, text.rfind('/'));
}

TEST_F(ProgramCycle, GameAndProgramVariablesReadTheirValuesInBytecode) {
  // Events from their source texts, compiled to bytecode and run by the
  // bytecode machine.
  bool compiledBuild = g_CompiledBuild;
  g_CompiledBuild = false;
  const char *kRead = R"(show_debug_message("debug_mode=" + string(debug_mode));
show_debug_message("game_id=" + string(game_id));
show_debug_message("program_directory=" + program_directory);
show_debug_message("game_display_name=" + game_display_name);
show_debug_message("game_project_name=" + game_project_name);
show_debug_message("event_action=" + string(event_action));
show_debug_message("background_size=" + string(background_width[0]) + "x" + string(background_height[0]));
show_debug_message("background_visible=" + string(background_visible[0]) + "," + string(background_visible[1]));
background_x[0] = 7;
view_wport[1] = 300;
show_debug_message("written=" + string(background_x[0]) + "," + string(view_wport[1]) + "," + string(view_wport[0]));
)";
  struct Case {
    uint8_t headerFlags;
    const char *debugMode;
  } cases[] = {{0, "1"}, {1, "0"}}; // bit 0: built without debugging
  for (const Case &c : cases) {
    SCOPED_TRACE(c.debugMode);
    qfarchive::Game game = qftest::OneObjectGame(
        "G", "reader", {qftest::TextEvent(0, 0, kRead), qftest::TextEvent(3, 0, "game_end();")});
    game.header.flags = c.headerFlags;
    game.header.gameId = 4242;
    game.header.displayName = "Shown Name";
    // Slot 0 of the room shows a background of 24 x 16 pixels.
    qfarchive::Texture texture;
    texture.data = qfarchive::MakeRawImage(2, 2, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
    game.textures = {texture};
    qfarchive::TexturePageEntry entry;
    entry.width = entry.cropWidth = 2;
    entry.height = entry.cropHeight = 2;
    entry.untrimmedWidth = 24;
    entry.untrimmedHeight = 16;
    game.pageEntries = {entry};
    qfarchive::Background background;
    background.name = "bg";
    background.entry = 0;
    game.backgrounds = {background};
    qfarchive::RoomBackground slot;
    slot.words[0] = 1; // visible
    slot.words[2] = 0; // background 0
    game.rooms[0].backgrounds = {slot};
    // Without code indices, creation codes are text offsets: 0 is none.
    game.rooms[0].creationCode = 0;
    game.rooms[0].instances[0].creationCode = 0;
    WriteGame(game);

    // A failed read is reported on the console, not in a box that waits.
    std::string out;
    int code = qfloop::RunProgramCycle({"-noerrors"}, &out);
    out = "\n" + out;

    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out.find("Variable Get"), std::string::npos) << out;
    EXPECT_EQ(Printed(out, "debug_mode"), c.debugMode) << out;
    EXPECT_EQ(Printed(out, "game_id"), "4242");
    EXPECT_EQ(Printed(out, "program_directory"), ExecutableFolder());
    EXPECT_EQ(Printed(out, "game_display_name"), "Shown Name");
    EXPECT_EQ(Printed(out, "game_project_name"), "G");
    EXPECT_EQ(Printed(out, "event_action"), "0");
    EXPECT_EQ(Printed(out, "background_size"), "24x16");
    EXPECT_EQ(Printed(out, "background_visible"), "1,0");
    EXPECT_EQ(Printed(out, "written"), "7,300,640"); // the other views keep their ports
  }
  g_CompiledBuild = compiledBuild;
}

// ---- An end asked for while the first room is entered at game start ----

TEST_F(ProgramCycle, AnEndAskedForInTheFirstRoomsCreateEndsTheGameBeforeAnyStep) {
  bool compiledBuild = g_CompiledBuild;
  g_CompiledBuild = false;
  struct Case {
    const char *what, *create;
    const char *console; // a line the end leaves on the console, or null
  } cases[] = {
      {"game_end", "show_debug_message(\"create ran\"); game_end();", nullptr},
      // The only room is also the last: the failing move is a fatal error.
      {"room_goto_next", "show_debug_message(\"create ran\"); room_goto_next();",
       "Moving to next room after the last room."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The step ends the game too, so a lost request costs one step, not a hang.
    qfarchive::Game game = qftest::OneObjectGame(
        "G", "ender",
        {qftest::TextEvent(0, 0, c.create), qftest::TextEvent(3, 0, "show_debug_message(\"step ran\"); game_end();"),
         qftest::TextEvent(8, 0, "show_debug_message(\"draw ran\");"),
         qftest::TextEvent(7, 3, "show_debug_message(\"game end ran\");")});
    game.rooms[0].creationCode = 0;
    game.rooms[0].instances[0].creationCode = 0;
    WriteGame(game);
    std::string out;
    int code = qfloop::RunProgramCycle({"-noerrors"}, &out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_FALSE(Run_Running);
    EXPECT_NE(out.find("create ran\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("step ran"), std::string::npos) << out;
    EXPECT_EQ(out.find("draw ran"), std::string::npos) << out;
    EXPECT_NE(out.find("game end ran\n"), std::string::npos) << out;
    if (c.console != nullptr) {
      EXPECT_NE(out.find(c.console), std::string::npos) << out;
    }
  }
  g_CompiledBuild = compiledBuild;
}

// ---- The window's caption, the display size and the step's timing markers ----

struct WindowSeen {
  std::string title;
  std::vector<std::string> markers;
  int displayWidth = -1, displayHeight = -1;
};
WindowSeen g_Window;

void OnWindowDraw(CInstance *, CInstance *) {
  char *name = nullptr;
  if (XFetchName(reinterpret_cast<Display *>(GameDisplay), GameWindow, &name) && name != nullptr) {
    g_Window.title = name;
    XFree(name);
  }
  g_Window.markers.clear();
  for (int i = 0; i < DebugTiming_Count(); ++i) g_Window.markers.push_back(DebugTiming_Marker(i)->name);
  g_Window.displayWidth = Display_GetWidth();
  g_Window.displayHeight = Display_GetHeight();
  RoomChangeCode = ROOM_CHANGE_END;
}

const CompiledCodeEntry kWindowCode[] = {{"none", nullptr}, {"draw", (void *)&OnWindowDraw}};

TEST_F(ProgramCycle, TheWindowIsCaptionedWithTheGamesName) {
  g_CompiledGameHooks.linkInit = qftest::LinkCodeTable<kWindowCode>;
  struct Case {
    const char *displayName; // in the archive header; "" for none
    const char *options;     // "DisplayName" of the options file; null for no file
    const char *title;
  } cases[] = {
      {"Named Game", nullptr, "Named Game"},
      {"", nullptr, "Made with Quillfire: Vandle"},
      {"", "From Options", "From Options"},
      {"Named Game", "From Options", "Named Game"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    g_Window = WindowSeen{};
    qfarchive::Game game = qftest::OneObjectGame("G", "drawer", {Ev(8, 0, 1)});
    game.header.displayName = c.displayName;
    WriteGame(game);
    if (c.options != nullptr)
      WriteSave("options.ini", std::string("[Linux]\nDisplayName=") + c.options + "\n");
    else
      unlink((SaveDir() + "options.ini").c_str());

    std::string out;
    int code = qfloop::RunProgramCycle({}, &out);

    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(g_Window.title, c.title) << out;
    EXPECT_NE(out.find(std::string("GameDisplayName=") + c.title + "\n"), std::string::npos) << out;
    // The display size was asked once the window was mapped, and is what the
    // display queries answer.
    EXPECT_GT(g_Window.displayWidth, 0);
    EXPECT_NE(
        out.find("sw=" + std::to_string(g_Window.displayWidth) + " wh=" + std::to_string(g_Window.displayHeight)),
        std::string::npos)
        << out;
    // Drawing runs inside the step's "Draw" marker, after its input and
    // update parts (the room drawing's own markers follow).
    ASSERT_GE(g_Window.markers.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(g_Window.markers.begin(), g_Window.markers.begin() + 4),
              (std::vector<std::string>{"Total", "IO&Zuno", "Update", "Draw"}));
  }
  unlink((SaveDir() + "options.ini").c_str());
}

// ---- A virtual button of the options file ----

struct ButtonSeen {
  int steps = 0;
  int key = -1;
  int flags = -1;
  int pressStep = -1;
};
ButtonSeen g_Button;

void OnButtonStep(CInstance *, CInstance *) {
  ButtonSeen &s = g_Button;
  if (++s.steps == 1) {
    s.key = IO_VirtualKeys != nullptr ? IO_VirtualKeys[0].key : -1;
    s.flags = IO_VirtualKeys != nullptr ? IO_VirtualKeys[0].flags : -1;
    // A touch inside the button, as a touch source would write it.
    IO_TouchTable[0].state = 0x80000000u;
    IO_TouchTable[0].x = 10;
    IO_TouchTable[0].y = 10;
  }
  if (s.pressStep > 0 || s.steps > 100) RoomChangeCode = ROOM_CHANGE_END;
}
void OnButtonPress37(CInstance *, CInstance *) {
  if (g_Button.pressStep < 0) g_Button.pressStep = g_Button.steps + 1;
}

const CompiledCodeEntry kButtonCode[] = {
    {"none", nullptr}, {"step", (void *)&OnButtonStep}, {"press37", (void *)&OnButtonPress37}};

TEST_F(ProgramCycle, AnOptionsFileVirtualButtonNamedByItsKeyDrivesThatKey) {
  g_CompiledGameHooks.linkInit = qftest::LinkCodeTable<kButtonCode>;
  g_Button = ButtonSeen{};
  WriteGame(qftest::OneObjectGame("G", "pad", {Ev(3, 0, 1), Ev(9, 37, 2)}));
  WriteSave("options.ini", "[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=1\n"
                           "[IO_BUTTON_0]\nX=0\nY=0\nW=50\nH=50\nKEY=VK_LEFT\n");

  std::string out;
  int code = qfloop::RunProgramCycle({}, &out);
  unlink((SaveDir() + "options.ini").c_str());

  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(g_Button.key, 37); // vk_left
  EXPECT_EQ(g_Button.flags, VIRTUAL_KEY_ACTIVE);
  // The touch of step 1 is taken by the next step's latch, before its
  // key-press pass.
  EXPECT_EQ(g_Button.pressStep, 2) << out;
}

// ---- Closing the game window while a message box waits ----

struct BoxSeen {
  int steps = 0;
  int boxStep = -1;
  int answer = -1;
  bool runningAfter = true;
  double seconds = -1;
  int gameEnds = 0;
  int runningStepsAfter = 0; // steps after the box that ran as if the game went on
};
BoxSeen g_Box;

void OnBoxStep(CInstance *, CInstance *) {
  BoxSeen &s = g_Box;
  ++s.steps;
  if (s.boxStep > 0 && Run_Running) ++s.runningStepsAfter;
  if (s.steps == 2) {
    s.boxStep = s.steps;
    SendCloseMessage();
    qftest::ClickLater answer(DialogWindow, 240, 210, 5.0); // the box's "OK"
    InputQuery_SyncDone(0);
    auto start = std::chrono::steady_clock::now();
    ShowMessage("The game window closes while this waits.");
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    s.answer = InputQuery_SyncResult();
    s.runningAfter = Run_Running;
  }
  if (s.steps > 300) RoomChangeCode = ROOM_CHANGE_END;
}
void OnBoxGameEnd(CInstance *, CInstance *) { ++g_Box.gameEnds; }

const CompiledCodeEntry kBoxCode[] = {
    {"none", nullptr}, {"step", (void *)&OnBoxStep}, {"gameend", (void *)&OnBoxGameEnd}};

TEST_F(ProgramCycle, ClosingTheWindowDuringAMessageBoxEndsTheGame) {
  g_CompiledGameHooks.linkInit = qftest::LinkCodeTable<kBoxCode>;
  g_Box = BoxSeen{};
  WriteGame(qftest::OneObjectGame("G", "asker", {Ev(3, 0, 1), Ev(7, 3, 2)}, 200, 150));

  std::string out;
  int code = qfloop::RunProgramCycle({}, &out);

  EXPECT_EQ(code, 0) << out;
  ASSERT_EQ(g_Box.boxStep, 2) << out;
  EXPECT_NE(out.find("Window closed"), std::string::npos) << out;
  // The box gave up waiting without an answer, and the game ended: no step
  // ran as if the game went on, and the game end came once. Two steps may
  // still follow the box's: the extra frame of the Expose the closing box
  // leaves on the game window, as every Expose with count 0 runs one; and,
  // when the box came in an Expose's own extra frame while the queue was
  // drained, the frame of that turn, which runs after the queue is empty.
  EXPECT_EQ(g_Box.answer, 0);
  EXPECT_LT(g_Box.seconds, 4.0);
  EXPECT_FALSE(g_Box.runningAfter);
  EXPECT_EQ(g_Box.runningStepsAfter, 0);
  EXPECT_LE(g_Box.steps, 4);
  EXPECT_EQ(g_Box.gameEnds, 1);
}

// ---- The launcher's exit: digits 6 to 9 held with a pad in slot 0 ----

struct PadSeen {
  int steps = 0;
  int stepsAfterStop = 0; // Step events that ran with the run flag cleared
  int gameEnds = 0;
  int gameEndings = 0; // times the game as a whole was ended
  int stepCounterAtEnd = -1;
};
PadSeen g_Pad;

void OnPadStep(CInstance *, CInstance *) {
  PadSeen &s = g_Pad;
  ++s.steps;
  if (!Run_Running) ++s.stepsAfterStop;
  // The digits go down once and are held.
  if (s.steps == 1)
    for (unsigned long k = '6'; k <= '9'; ++k) IO_OnKeyDown(k, static_cast<int>(k));
  if (s.steps > 400) RoomChangeCode = ROOM_CHANGE_END; // about 6.7 seconds: the exit never came
}
void OnPadGameEnd(CInstance *, CInstance *) {
  ++g_Pad.gameEnds;
  g_Pad.stepCounterAtEnd = Run_StepCounter;
}

const CompiledCodeEntry kPadCode[] = {
    {"none", nullptr}, {"step", (void *)&OnPadStep}, {"gameend", (void *)&OnPadGameEnd}};

TEST_F(ProgramCycle, TheLaunchersPadExitEndsTheGameOnceAfterTheStep) {
  g_CompiledGameHooks.linkInit = qftest::LinkCodeTable<kPadCode>;
  g_Pad = PadSeen{};
  qftest::TempDir devices;
  ASSERT_EQ(mkfifo(devices.File("js0").c_str(), 0600), 0); // a pad in slot 0
  Gamepad_SetDevicePattern((devices.Path() + "/js%d").c_str());
  GameStageHooks saved = g_GameStageHooks;
  g_GameStageHooks.extensionRunFinal = [] {
    ++g_Pad.gameEndings;
    return true;
  };
  WriteGame(qftest::OneObjectGame("G", "player", {Ev(3, 0, 1), Ev(7, 3, 2)}));

  // Started by another game that it goes back to.
  auto start = std::chrono::steady_clock::now();
  std::string out;
  int code = qfloop::RunProgramCycle({"-exit", "launcher.unx"}, &out);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  g_GameStageHooks = saved;
  Gamepad_SetDevicePattern(nullptr);
  // The exit target becomes the next game: the launcher would run again.
  bool restart = Run_Restart;
  Run_Restart = false;
  FreeString(Run_NextGame);
  Run_NextGame = nullptr;
  CommandLine_FreeAll();

  EXPECT_EQ(code, 0) << out;
  EXPECT_TRUE(restart);
  EXPECT_LE(g_Pad.steps, 400) << "the pad exit never ended the game";
  EXPECT_GE(seconds, 2.0);
  // The step in which the exit came ran to its end and the loop stopped after
  // the turn; the game was ended once, after the loop. When the exit came in
  // the extra frame of an Expose while the events were drained, the turn's
  // own frame still ran: one step more, never two.
  EXPECT_GE(g_Pad.stepsAfterStop, 1);
  EXPECT_LE(g_Pad.stepsAfterStop, 2);
  EXPECT_EQ(g_Pad.gameEnds, 1);
  EXPECT_EQ(g_Pad.gameEndings, 1);
  EXPECT_EQ(g_Pad.stepCounterAtEnd, g_Pad.steps);
}

} // namespace
