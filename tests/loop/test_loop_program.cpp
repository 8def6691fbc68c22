// The program's own cycle, as main runs it: a game written with the archive
// writer is found in the save area, start-up opens a real window on the test
// X server, frames are paced to the room speed, a key sent to the window goes
// through the event pump and the step's latch to the key-press pass, a room
// change and the game's end leave the loop, and the cycle ends with code 0.
#include "ArchiveWriter.h"
#include "Files/Base/Common.h"
#include "Files/Code/Code_Main.h"
#include "Files/Debug/InputQuery.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Graphics/Graphics_Text.h"
#include "Files/IO/IO_Main.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Run/Quillfire.h"
#include "Files/Run/Run_Frame.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Room.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Runner/Runner_Link.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Platform/Linux/TDialogM.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"
#include "foundation/save_area_fixture.h"

// gtest first: the X headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <string>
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
    {"none", nullptr},          {"create", (void *)&OnCreate},     {"step", (void *)&OnStep},
    {"press37", (void *)&OnPress37}, {"key37", (void *)&OnKey37},  {"roomstart", (void *)&OnRoomStart},
    {"roomend", (void *)&OnRoomEnd}, {"gamestart", (void *)&OnGameStart}, {"gameend", (void *)&OnGameEnd},
};

// The compiled game's code table for a test: one of the tables of this file.
template <const auto &Table> void LinkCode(CompiledGameLink *link) {
  link->codeTable = const_cast<CompiledCodeEntry *>(Table);
  link->codeEntryCount = static_cast<int32_t>(sizeof Table / sizeof Table[0]);
}

qfarchive::Event Ev(int type, int subtype, int code) {
  qfarchive::Event e;
  e.type = type;
  e.subtype = subtype;
  e.action.codeIndex = code;
  return e;
}

// One object with the events given, one instance of it in a room at speed 60.
qfarchive::Game OneRoomGame(const char *object, std::vector<qfarchive::Event> events, int windowWidth = 160,
                            int windowHeight = 120) {
  qfarchive::Game game;
  game.header.projectName = "G";
  game.header.name = "G";
  game.header.windowWidth = windowWidth;
  game.header.windowHeight = windowHeight;
  qfarchive::Object o;
  o.name = object;
  o.events = std::move(events);
  game.objects = {o};
  qfarchive::Room room;
  room.name = "only";
  room.speed = 60;
  qfarchive::RoomInstance a;
  a.id = 100001;
  room.instances = {a};
  game.rooms = {room};
  game.header.roomOrder = {0};
  game.header.lastInstanceId = 100001;
  return game;
}

class ProgramCycle : public qftest::SaveAreaTest {
protected:
  void SetUp() override {
    qftest::SaveAreaTest::SetUp();
    std::string why;
    ASSERT_TRUE(qftest::UseTestDisplay(&why)) << why;
    // A virtual server resets when its last client leaves, and refuses
    // connections meanwhile: hold one open so that a second cycle of the
    // same test finds the server up.
    m_keeper = XOpenDisplay(nullptr);
    ASSERT_NE(m_keeper, nullptr);
    MemoryManager_Init();
    m_link = g_CompiledGameLinkInitHook;
    g_CompiledGameLinkInitHook = LinkCode<kCode>;
    g_Seen = Seen{};
  }
  void TearDown() override {
    g_CompiledGameLinkInitHook = m_link;
    if (m_keeper != nullptr) XCloseDisplay(m_keeper);
    CommandLine_FreeAll();
    g_CommandLine = CommandLineOptions{};
    qftest::SaveAreaTest::TearDown();
  }
  void WriteGame(const qfarchive::Game &game, const char *name = "game.unx") {
    std::string error;
    qfarchive::Written w = qfarchive::WriteArchive(game, &error);
    ASSERT_FALSE(w.bytes.empty()) << error;
    WriteSave(name, std::string(w.bytes.begin(), w.bytes.end()));
  }
  void (*m_link)(CompiledGameLink *) = nullptr;
  Display *m_keeper = nullptr;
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
                  Ev(7, 4, 5), Ev(7, 5, 6), Ev(7, 2, 7), Ev(7, 3, 8)};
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

  char prog[] = "prog";
  char *argv[] = {prog};
  CommandLine_BuildInitial(1, argv);
  testing::internal::CaptureStdout();
  int code = Run_Cycle();
  std::string out = testing::internal::GetCapturedStdout();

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
  int events = 0;            // other-event 63 deliveries
  int mapRequest = -2;       // "id" of the async_load map
  std::string result;        // "result" of the map
  double status = -1;
  bool visibleAfter = true;  // the dialog window still shown at the event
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
  g_CompiledGameLinkInitHook = LinkCode<kDialogCode>;
  g_Dialog = DialogSeen{};
  WriteGame(OneRoomGame("asker", {Ev(0, 0, 1), Ev(3, 0, 2), Ev(7, 63, 3)}, 200, 150));

  char prog[] = "prog";
  char *argv[] = {prog};
  CommandLine_BuildInitial(1, argv);
  testing::internal::CaptureStdout();
  int code = Run_Cycle();
  std::string out = testing::internal::GetCapturedStdout();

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
    Display *d = reinterpret_cast<Display *>(GameDisplay);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = GameWindow;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(WmDeleteWindowAtom);
    XSendEvent(d, GameWindow, False, NoEventMask, &e);
    XFlush(d);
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
  g_CompiledGameLinkInitHook = LinkCode<kCloseCode>;
  g_Close = CloseSeen{};
  WriteGame(OneRoomGame("watcher", {Ev(3, 0, 1), Ev(7, 5, 2), Ev(7, 3, 3)}));

  char prog[] = "prog";
  char *argv[] = {prog};
  CommandLine_BuildInitial(1, argv);
  testing::internal::CaptureStdout();
  int code = Run_Cycle();
  std::string out = testing::internal::GetCapturedStdout();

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
    char prog[] = "prog";
    std::string opt = option;
    std::vector<char> a(opt.begin(), opt.end()), b(file.begin(), file.end());
    a.push_back(0);
    b.push_back(0);
    char *argv[] = {prog, a.data(), b.data()};
    CommandLine_BuildInitial(3, argv);
    testing::internal::CaptureStdout();
    int code = Run_Cycle();
    std::string out = testing::internal::GetCapturedStdout();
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
  g_CompiledGameLinkInitHook = LinkCode<kRestartCode>;
  g_Restart = RestartSeen{};
  WriteGame(OneRoomGame("first", {Ev(3, 0, 1), Ev(7, 3, 2)}));
  WriteGame(OneRoomGame("second", {Ev(0, 0, 3), Ev(3, 0, 4)}), "second.unx");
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
  g_Text.defaultFontUsed = g_Text.defaultFontUsed && TextFont == -1 && DefaultFont != nullptr && CurrentFont == DefaultFont;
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
  g_CompiledGameLinkInitHook = LinkCode<kTextCode>;
  g_Text = TextSeen{};
  WriteGame(OneRoomGame("writer", {Ev(3, 0, 1), Ev(8, 0, 2)}));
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

} // namespace
