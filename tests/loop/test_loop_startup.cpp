// Start-up and shutdown of a cycle: the traced steps in their order, the
// registration order, failures that end the process with a code, and the
// "-noerrors" option outlasting the archive's options.
#include "ArchiveWriter.h"
#include "Files/Code/Code_Function.h"
#include "Files/IO/Gamepad_Class.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Quillfire.h"
#include "Files/Linux/QuillfireM.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Room.h"
#include "Files/Runner/Runner_Form.h"
#include "foundation/save_area_fixture.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"
#include "support/GameFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fixture for whole start-up and shutdown cycles. The runner keeps its state in globals, so SetUp
// saves the hooks and TearDown puts back what the tests change. StartUp and EndCycle belong
// together: the first begins a capture of stdout that the second ends, and the test calls
// Runner_Shutdown between them.
class StartupTest : public qftest::SaveAreaTest {
protected:
  void SetUp() override {
    qftest::SaveAreaTest::SetUp();
    MemoryManager_Init();
    m_hooks = g_RunnerHooks;
    // The replacement notes the code and returns, so an exit request does not end the test
    // process. The code after the request therefore keeps running, and a test can go on to shut
    // down and look at the codes.
    g_RunnerHooks.exitProcess = [](int code) { s_exits.push_back(code); };
    s_exits.clear();
    // Each test begins with no display set. Those that need a window call UseTestDisplay, and the
    // one about a missing display sets its own value.
    unsetenv("DISPLAY");
  }
  void TearDown() override {
    CommandLine_FreeAll();
    // The parsed options and the error dialog flag are process-wide. Without these resets,
    // "-noerrors" from one test would still be in force in the next.
    g_CommandLine = CommandLineOptions{};
    g_ErrorDialogsEnabled = true;
    g_RunnerHooks = m_hooks;
    qftest::SaveAreaTest::TearDown();
  }
  void WriteGame(const qfarchive::Game &game) { WriteSave("game.unx", qftest::ArchiveBytes(game)); }
  // A cycle of the small game up to its main loop, on the test server, its
  // console output captured: whether the game runs.
  bool StartUp() {
    std::string why;
    // The check is an EXPECT because GoogleTest's ASSERT macros return without a value and cannot
    // be used in a function that returns bool. Start-up is therefore still attempted without a
    // display.
    EXPECT_TRUE(qftest::UseTestDisplay(&why)) << why;
    WriteGame(Game());
    CommandLine_Parse("-game game.unx");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Runner_EarlyInit());
    Runner_Init();
    // Read before EndGame and Runner_EndLoop, so that the answer tells how start-up went and not
    // what ending the game left behind.
    bool running = Run_Running;
    EndGame();
    Runner_EndLoop();
    return running;
  }
  // The rest of the cycle after the shutdown; the console output since StartUp.
  static std::string EndCycle() {
    // A test that wants to see what the shutdown itself left in the globals has to read them
    // before this call, since the window is destroyed and the globals are reset here.
    DestroyGLWindow();
    Run_Running = false;
    Run_ResetGlobals();
    return testing::internal::GetCapturedStdout();
  }
  // One object and no rooms are enough for these tests. The result is returned by value, so a test
  // can add to it before writing it.
  static qfarchive::Game Game() {
    qfarchive::Game game;
    game.header.projectName = "G";
    qfarchive::Object o;
    o.name = "obj";
    game.objects = {o};
    return game;
  }
  // The lines of the console text, in order.
  static std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> out;
    size_t start = 0;
    // Empty lines inside the text are kept, but a final newline adds none: "a\n\nb\n" gives "a",
    // "" and "b". A last line without a newline is taken up to the end of the text, and start then
    // passes the size and ends the loop.
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
  // Index of the first line at or after `from` that holds `text`, or -1.
  static int Find(const std::vector<std::string> &lines, const std::string &text, int from) {
    // A `from` at or past the end skips the loop and gives -1, so a caller may search on after a
    // match on the last line.
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
      if (lines[static_cast<size_t>(i)].find(text) != std::string::npos) return i;
    return -1;
  }
  // Static because the exit hook's lambda captures nothing and can reach only static data. It
  // outlives each test, which is why SetUp clears it.
  static std::vector<int> s_exits;
  RunnerHooks m_hooks;
};

std::vector<int> StartupTest::s_exits;

TEST_F(StartupTest, TraceLinesComeInTheirOrder) {
  bool running = StartUp();
  Runner_Shutdown();
  std::string out = EndCycle();
  EXPECT_TRUE(running) << out;
  EXPECT_EQ(Runner_StartupExitCode(), 0);
  std::vector<std::string> lines = Lines(out);
  const char *order[] = {
      "*     Zuno Games Runner v99999.99998(99997)[r99996]    *", "RunnerLoadGame: game.unx", "Get Resolution",
      // One line of family names; the gamepad family's own trace may break into it.
      "HighScore..Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle..Misc..DS.."
      "Sound..Physics..Gamepad..",
      // The push family announces its own registration.
      "Buffers..Networking..Shaders..InitPushFunctions...Zuno..Fini", "Create Window",
      // The display size, queried once the window is mapped.
      "sw=", "Init Graphics", "IO Init", "Process Messages", "Splash!", "Start Frame", "Part Create Textures",
      "Debug Init Remote Interface", "VM Init", "Create Score Form", "Create Load Form", "Create Error Form",
      "Do The Work", "PrepareGame()", "Run_Start", "StartGame()", "StartGame() - DONE",
      "**********************************.", "Entering main loop."};
  int at = 0;
  for (const char *line : order) {
    int found = Find(lines, line, at);
    EXPECT_GE(found, at) << "missing or out of order: " << line << "\n" << out;
    if (found >= 0) at = found + 1;
  }
  // The family line starts with the highscore step.
  int families = Find(lines, "Game..Math..", 0);
  ASSERT_GE(families, 0);
  // rfind with position 0 can match only at the start of the line, so this is a prefix test: 0
  // means the line begins with the text.
  EXPECT_EQ(lines[static_cast<size_t>(families)].rfind("HighScore..Game..", 0), 0u);
  // The size line holds what the display queries answer.
  int size = Find(lines, "sw=", 0);
  ASSERT_GE(size, 0);
  EXPECT_EQ(lines[static_cast<size_t>(size)],
            "sw=" + std::to_string(Display_GetWidth()) + " wh=" + std::to_string(Display_GetHeight()));
  // The comparison above would also hold if both sides were zero.
  EXPECT_GT(Display_GetWidth(), 0);
}

// ---- Shutdown ----

std::vector<std::string> g_Shutdown;

TEST_F(StartupTest, ShutdownTakesEveryStepOnceInItsOrder) {
  bool running = StartUp();

  g_Shutdown.clear();
  // The observer is set only around Runner_Shutdown, so steps reported by StartUp or EndCycle do
  // not enter the list. The list is a global because the lambda captures nothing.
  g_ShutdownStepObserver = [](const char *step) { g_Shutdown.push_back(step); };
  // A value other than 0, so that the 0 expected afterwards shows a reset. In the same way
  // windowHeld shows that there was a handle to let go.
  Run_StepCounter = 7;
  bool windowHeld = GameWindowHandle != 0;
  Runner_Shutdown();
  g_ShutdownStepObserver = nullptr;
  // The counter and the handle are copied before EndCycle, which destroys the window and resets
  // the globals itself and would hide what the shutdown did.
  int stepCounter = Run_StepCounter;
  unsigned long handle = GameWindowHandle;
  std::string out = EndCycle();
  // This check can leave the test, so it comes after EndCycle; returning earlier would leave
  // stdout captured.
  ASSERT_TRUE(running) << out;
  EXPECT_TRUE(windowHeld);

  // Every step in its place, each once.
  const std::vector<std::string> expected = {"ZunoFunctions_Shutdown",
                                             "Network_Shutdown",
                                             "Debug_Shutdown",
                                             "Steam_Shutdown",
                                             "Highscore_Save",
                                             "Code_Constant_Free",
                                             "FreeBuiltins",
                                             "ReleaseArgumentSlots",
                                             "Code_Phase4_Free",
                                             "VariableNames_Shutdown",
                                             "Grid_FreeAll",
                                             "Room_Shutdown",
                                             "Instance_FreeAll",
                                             "Run_FreePersistentCarryList",
                                             "ObjectLists_Free",
                                             "Object_FreeAll",
                                             "Object_Finalize",
                                             "Particle_Shutdown",
                                             "Graphics::PlatformShutdown",
                                             "Sprite_Shutdown",
                                             "Support_Shutdown",
                                             "VertexFormat_FreeAll",
                                             "Graphics::Shutdown",
                                             "Background_Shutdown",
                                             "Texture_Shutdown",
                                             "Script_Shutdown",
                                             "Variable_Shutdown",
                                             "Font_Shutdown",
                                             "Text_FreeDefaultFont",
                                             "FreeLibraryInitCode",
                                             "FileBin_CloseAll",
                                             "TimeLine_Shutdown",
                                             "FreeGameData",
                                             "Run_FreeSoundList",
                                             "Common_Shutdown",
                                             "Profiler_Shutdown",
                                             "D3D_Shutdown",
                                             "CloseGameWindow",
                                             "Platform_Shutdown",
                                             "VM_Shutdown"};
  // Comparing whole vectors catches a missing, repeated, extra or misplaced step alike. A new
  // shutdown step needs its place in the list above.
  EXPECT_EQ(g_Shutdown, expected);
  EXPECT_EQ(stepCounter, 0); // the room shutdown sets the step counter back
  EXPECT_EQ(handle, 0u);     // the window handle is let go
}

TEST_F(StartupTest, RegistrationOrderIsFixed) {
  const BuiltinFamilyStep *steps;
  int n = InitQFLFunctions_Steps(&steps);
  std::string traces;
  for (int i = 0; i < n; ++i) traces += steps[i].trace;
  EXPECT_EQ(traces, "HighScore..Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle..Misc..DS.."
                    "Sound..Physics..Gamepad..Buffers..Networking..Shaders..Zuno..");
  // The families that exist register in that order: data structures before
  // buffers, interaction before gamepads.
  testing::internal::CaptureStdout();
  // The capture only keeps the registration traces out of the test's output; its text is dropped.
  InitQFLFunctions();
  testing::internal::GetCapturedStdout();
  int ds = -1, buffer = -1, interaction = -1, gamepad = -1;
  EXPECT_TRUE(FindFunctionIndex("ds_list_create", &ds));
  EXPECT_TRUE(FindFunctionIndex("buffer_create", &buffer));
  EXPECT_TRUE(FindFunctionIndex("show_message", &interaction));
  EXPECT_TRUE(FindFunctionIndex("gamepad_is_connected", &gamepad));
  // An index shows when a function was registered. The chain follows the trace text, where
  // Interaction is 8th, DS 12th, Gamepad 15th and Buffers 16th.
  EXPECT_LT(interaction, ds);
  EXPECT_LT(ds, gamepad);
  EXPECT_LT(gamepad, buffer);
  // This test registers the functions without a start-up, so no Runner_Shutdown follows and it has
  // to clean up by hand.
  FreeBuiltins();
  Gamepad_ShutdownLinux(); // the pads the gamepad family opened, as the loop's end closes them
}

TEST_F(StartupTest, FailedLoadEndsWithANonZeroCode) {
  std::string why;
  ASSERT_TRUE(qftest::UseTestDisplay(&why)) << why;
  qfarchive::Game game = Game();
  qfarchive::RawChunk bad;
  bad.tag = "ZZZZ";
  bad.data = {1, 2, 3, 4};
  game.rawChunks = {bad};
  // The archive is otherwise the same small game that starts in the other tests, so the added
  // chunk is what makes the load fail.
  game.chunkOrder.push_back("ZZZZ");
  WriteGame(game);
  CommandLine_BuildInitial(0, nullptr);
  // Arrays and not literals, because argv holds pointers to writable char, to which a string
  // literal does not convert.
  char prog[] = "prog", flag[] = "-game", name[] = "game.unx";
  char *argv[] = {prog, flag, name};
  CommandLine_BuildInitial(3, argv);
  testing::internal::CaptureStdout();
  int code = Run_Cycle();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(code, 0) << out;
  EXPECT_NE(out.find("Failed to load the game"), std::string::npos) << out;
  EXPECT_FALSE(Run_Running);
  EXPECT_FALSE(Run_Restart);
}

TEST_F(StartupTest, MissingGameEndsWithANonZeroCode) {
  CommandLine_Parse("-game nothing.unx");
  testing::internal::CaptureStdout();
  // The result is ignored on purpose: the test goes on through Runner_Init and Runner_Shutdown
  // after the failure, which the recording exit hook makes possible.
  Runner_EarlyInit();
  Runner_Init();
  Runner_Shutdown();
  testing::internal::GetCapturedStdout();
  EXPECT_NE(Runner_StartupExitCode(), 0);
  EXPECT_FALSE(Run_Running);
  EXPECT_FALSE(s_exits.empty());
  // EXPECT_FALSE does not stop the test, and front() on an empty vector is undefined, so an empty
  // list is compared as 0 and simply fails.
  EXPECT_EQ(s_exits.empty() ? 0 : s_exits.front(), 1);
}

TEST_F(StartupTest, NoDisplayEndsWithANonZeroCode) {
  // A valid game is written, so that the window is the only thing that can fail.
  WriteGame(Game());
  setenv("DISPLAY", ":4242", 1); // no server there
  char prog[] = "prog";
  char *argv[] = {prog};
  CommandLine_BuildInitial(1, argv);
  testing::internal::CaptureStdout();
  int code = Run_Cycle();
  std::string out = testing::internal::GetCapturedStdout();
  // TearDown does not touch DISPLAY, so the dead address is removed here.
  unsetenv("DISPLAY");
  EXPECT_NE(code, 0) << out;
  EXPECT_NE(out.find("no window can be created"), std::string::npos) << out;
  // Nothing after the window step ran, and the cycle still shut down.
  EXPECT_EQ(out.find("Init Graphics"), std::string::npos) << out;
  EXPECT_EQ(out.find("Do The Work"), std::string::npos) << out;
  EXPECT_FALSE(Run_Running);
  EXPECT_FALSE(Run_Restart);
  EXPECT_EQ(GameDisplay, nullptr);
}

TEST_F(StartupTest, NoErrorsOutlastsTheOptionsChunk) {
  std::string why;
  ASSERT_TRUE(qftest::UseTestDisplay(&why)) << why;
  WriteGame(Game());
  CommandLine_Parse("-noerrors -game game.unx");
  testing::internal::CaptureStdout();
  Runner_EarlyInit();
  g_ErrorDialogsEnabled = true; // what the options chunk's defaults would do
  // The flag was just set to true, so it can be false afterwards only if something in Runner_Init
  // turns it off again. Parsing the option once is not enough to pass.
  Runner_Init();
  bool shown = g_ErrorDialogsEnabled;
  qftest::EndStartedGame();
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(shown);
}

} // namespace
