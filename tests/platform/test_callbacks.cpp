// The script callback queue, the platform tick and the OS pause event.
#include "PlatformTest.h"

#include "Files/Object/Object_Class.h"
#include "Files/Code/Code_Main.h"
#include "Files/Function/Zuno_Callbacks.h"
#include "Files/IO/IO_Async.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Script/Script_Main.h"
#include "support/GameLoad.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using platformtest::PlatformTest;
using platformtest::Str;

namespace {

// One line for each script run, in order, such as s1("text",2.5) for script 1 with two arguments.
std::vector<std::string> g_Runs;
bool g_PostDuringRun = false;

// Strings are quoted so that the text "4" and the number 4 look different. Kinds other than string
// and real become "?", which makes the comparison in the test fail.
std::string Describe(const ScriptValue &v) {
  if (KindOf(v) == KIND_STRING) return std::string("\"") + (v.str != nullptr ? v.str : "") + "\"";
  if (KindOf(v) == KIND_REAL) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", v.real);
    return text;
  }
  return "?";
}

// The script's number is a template argument, so each table entry gets a function of its own that
// knows which script it stands for without being told at run time.
template <int Script>
ScriptValue &Record(CInstance *self, CInstance *other, ScriptValue &result, int argc, ScriptValue **args) {
  std::string line = "s" + std::to_string(Script) + "(";
  for (int i = 0; i < argc; ++i) line += (i > 0 ? "," : "") + Describe(*args[i]);
  line += self == nullptr && other == nullptr ? ")" : ") with an instance";
  g_Runs.push_back(line);
  // The flag is cleared before the post; otherwise the run caused by this post would post again,
  // and so on without end.
  if (g_PostDuringRun) {
    g_PostDuringRun = false;
    ScriptValue again = MakeReal(7);
    PostScriptCallback(1, 1, &again);
  }
  return result;
}

// The names must match those in the game's code list built in SetUp. Posting script 0 then reaches
// Record<0>, and script 1 reaches Record<1>.
const CompiledCodeEntry kCode[] = {
    {"gml_Script_first", reinterpret_cast<void *>(&Record<0>)},
    {"gml_Script_second", reinterpret_cast<void *>(&Record<1>)},
};

class Callbacks : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    g_RunnerHooks = {};
    // A request to end the process through this hook does nothing, so it cannot stop the whole
    // test program.
    g_RunnerHooks.exitProcess = [](int) {};
    Code_SetCompiledCodeTable(kCode, 2);
    qfarchive::Game game;
    game.header.name = "callbacks";
    // Index 0 refers to the single room added below.
    game.header.roomOrder = {0};
    qfarchive::Room room;
    room.name = "room0";
    game.rooms = {room};
    qfarchive::Script first, second;
    first.name = "first";
    first.codeIndex = 0;
    second.name = "second";
    second.codeIndex = 1;
    game.scripts = {first, second};
    game.code = {{"gml_Script_first", {}}, {"gml_Script_second", {}}};
    ASSERT_TRUE(qftest::LoadGameIntoRunner(game));
    ASSERT_TRUE(Script_Prepare());
    g_Runs.clear();
    g_PostDuringRun = false;
  }
  void TearDown() override {
    qftest::UnloadGameFromRunner();
    PlatformTest::TearDown();
  }
};

TEST_F(Callbacks, TheDrainIsTheAsyncPassesPump) {
  EXPECT_EQ(g_AsyncPumps.processScriptCallbacks, ProcessScriptCallbacks);
  EXPECT_NE(g_FrameStageHooks.zunoTick, nullptr);
}

TEST_F(Callbacks, WithNothingPostedTheDrainRunsNothing) {
  ProcessScriptCallbacks();
  EXPECT_TRUE(g_Runs.empty());
}

// The arguments are freed between posting and draining, so the queue must hold copies of its own,
// the string included. The second drain shows that requests are used up by the first.
TEST_F(Callbacks, TwoPostsRunInOrderInOneStepWithTheirKinds) {
  ScriptValue args[] = {Str("text"), MakeReal(2.5)};
  PostScriptCallback(1, 2, args);
  PostScriptCallback(0, 0, nullptr);
  for (ScriptValue &v : args) FreeValue(v);
  ProcessScriptCallbacks();
  std::vector<std::string> expected = {"s1(\"text\",2.5)", "s0()"};
  EXPECT_EQ(g_Runs, expected);
  ProcessScriptCallbacks();
  EXPECT_EQ(g_Runs.size(), 2u);
}

// The 32-bit and 64-bit integers reach the script as reals; if they kept their kinds, Describe
// would write "?" for both.
TEST_F(Callbacks, OtherKindsTravelAsTheirNumber) {
  ScriptValue args[] = {MakeInt32(4), MakeInt64(9)};
  PostScriptCallback(0, 2, args);
  ProcessScriptCallbacks();
  std::vector<std::string> expected = {"s0(4,9)"};
  EXPECT_EQ(g_Runs, expected);
}

// The drain handles only what was queued when it began. Script 0 runs and posts script 1 with 7,
// and that post waits for the second drain.
TEST_F(Callbacks, APostMadeDuringTheDrainRunsTheNextStep) {
  g_PostDuringRun = true;
  PostScriptCallback(0, 0, nullptr);
  ProcessScriptCallbacks();
  std::vector<std::string> first = {"s0()"};
  EXPECT_EQ(g_Runs, first);
  ProcessScriptCallbacks();
  std::vector<std::string> both = {"s0()", "s1(7)"};
  EXPECT_EQ(g_Runs, both);
}

// Scripts run inside the drain, so only the main thread touches g_Runs while the other one just
// posts.
TEST_F(Callbacks, PostsFromAnotherThreadArriveWhole) {
  std::thread poster([] {
    for (int i = 0; i < 50; ++i) {
      ScriptValue v = MakeReal(i);
      PostScriptCallback(0, 1, &v);
    }
  });
  // The limit on spins turns a lost post into a failed test instead of an endless loop.
  for (int spins = 0; g_Runs.size() < 50 && spins < 1000000; ++spins) {
    ProcessScriptCallbacks();
    std::this_thread::yield();
  }
  // The join comes before the assertions, since destroying a thread that was not joined ends the
  // program. The drain after it picks up posts that arrived after the loop's last pass.
  poster.join();
  ProcessScriptCallbacks();
  ASSERT_EQ(g_Runs.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(g_Runs[i], "s0(" + std::to_string(i) + ")");
}

// A request is queued as script index, argument count and then the arguments. The last one here
// names script 0 and claims five arguments with one present, so it is discarded whole and no value
// is left to be read as the head of a later request.
TEST_F(Callbacks, MalformedRequestsAreDropped) {
  // A string head and a negative head are dropped alone; the request behind runs.
  ScriptValue text = Str("junk");
  ScriptCallback_QueueRaw(text);
  FreeValue(text);
  ScriptCallback_QueueRaw(MakeReal(-1));
  PostScriptCallback(1, 0, nullptr);
  // A request claiming more values than there are goes with what is left.
  ScriptCallback_QueueRaw(MakeReal(0));
  ScriptCallback_QueueRaw(MakeReal(5));
  ScriptCallback_QueueRaw(MakeReal(1));
  ProcessScriptCallbacks();
  std::vector<std::string> expected = {"s1()"};
  EXPECT_EQ(g_Runs, expected);
  EXPECT_EQ(ScriptCallback_PendingValues(), 0);
}

// The game has only scripts 0 and 1, so 42 finds nothing; the request behind it must still run.
TEST_F(Callbacks, AMissingScriptIsSkipped) {
  PostScriptCallback(42, 0, nullptr);
  PostScriptCallback(0, 0, nullptr);
  ProcessScriptCallbacks();
  std::vector<std::string> expected = {"s0()"};
  EXPECT_EQ(g_Runs, expected);
}

// Registering alone changes nothing. The first tick turns the pause on, the second turns it off,
// and the third has nothing to do and writes no line.
TEST_F(PlatformTest, OsIsPausedIsSetForOneStepAfterARegistration) {
  TakeConsole();
  EXPECT_EQ(Real("os_is_paused"), 0);
  OSPauseEvent_Register();
  EXPECT_EQ(Real("os_is_paused"), 0);
  g_FrameStageHooks.zunoTick();
  EXPECT_EQ(Real("os_is_paused"), 1);
  EXPECT_EQ(Real("Zuno_OSPauseEvent"), 1);
  EXPECT_EQ(TakeConsole(), "Pause event has been registered for this frame\n");
  g_FrameStageHooks.zunoTick();
  EXPECT_EQ(Real("os_is_paused"), 0);
  EXPECT_EQ(TakeConsole(), "Pause event has been unregistered\n");
  g_FrameStageHooks.zunoTick();
  EXPECT_EQ(TakeConsole(), "");
}

TEST_F(PlatformTest, OsIsPausedTakesNoArgument) {
  EXPECT_EQ(Real("os_is_paused", {MakeReal(1)}), 0);
  EXPECT_EQ(Error(), "Illegal argument count");
}

// A pause notification waits for the tick, while a resume takes effect at once. It also releases
// Run_Paused, set by hand here to stand for a held loop.
TEST_F(PlatformTest, AResumeNotificationClearsThePauseAndTheHeldLoop) {
  OSPauseEvent_Notify(true);
  g_FrameStageHooks.zunoTick();
  EXPECT_TRUE(OSPauseEvent_IsPaused());
  Run_Paused = true;
  OSPauseEvent_Notify(false);
  EXPECT_FALSE(OSPauseEvent_IsPaused());
  EXPECT_FALSE(Run_Paused);
}

} // namespace
