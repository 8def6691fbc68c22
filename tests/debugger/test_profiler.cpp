// The profiler on a clock the test moves: its call tree, the text report
// (compared whole with a golden text), the periodic and final dumps, pausing
// and the debugger's block with its raw trace.
#include "DebugTest.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Code/Code_Main.h"
#include "Files/Debug/Debug_NetworkInterface.h"
#include "Files/Debug/Profiler.h"
#include "Files/Run/Run_CommandLine.h"
#include "foundation/save_area_fixture.h"
#include "support/TestSupport.h"
#include "support/Kept.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace dbgtest {
namespace {

int64_t s_now = 0;
int64_t FakeNow() { return s_now; }
void Advance(int64_t microseconds) { s_now += microseconds; }

int BuiltinIndex() {
  int index = -1;
  if (!FindFunctionIndex("dbgprof_builtin", &index))
    RegisterBuiltin(
        "dbgprof_builtin", [](ScriptValue &, CInstance *, CInstance *, int, ScriptValue *) {}, 0);
  EXPECT_TRUE(FindFunctionIndex("dbgprof_builtin", &index));
  return index;
}

class ProfilerTest : public qftest::SaveAreaTest {
protected:
  void SetUp() override {
    qftest::SaveAreaTest::SetUp();
    g_ProfilerClock = FakeNow;
    s_now = 1000;
    FreeString(Run_GameFile);
    Run_GameFile = DupString("game.unx");
  }
  void TearDown() override {
    Profiler_Shutdown(&g_Profiler);
    m_clock.Restore();
    FreeString(Run_GameFile);
    Run_GameFile = nullptr;
    qftest::SaveAreaTest::TearDown();
  }
  // One measured frame of `length` microseconds with nothing pushed.
  void EmptyFrame(int64_t length) {
    Profiler_FrameStart(&g_Profiler);
    Advance(length);
    Profiler_FrameEnd(&g_Profiler);
  }
  Profiler &P() { return g_Profiler; }
  qftest::Kept<decltype(g_ProfilerClock)> m_clock{g_ProfilerClock};
  qftest::TempDir m_files;
};

// A call under the current node that takes `time` microseconds.
void Call(int kind, int id, int64_t time) {
  Profiler_Push(&g_Profiler, kind, id);
  Advance(time);
  Profiler_Pop(&g_Profiler);
}

TEST_F(ProfilerTest, GoldenReport) {
  // Code index 3 is a unit named scr_move; index 40 names nothing.
  const bool compiled = g_CompiledBuild;
  g_CompiledBuild = true;
  static const CompiledCodeEntry table[] = {{"u0", nullptr}, {"u1", nullptr}, {"u2", nullptr}, {"scr_move", nullptr}};
  Code_SetCompiledCodeTable(table, 4);
  std::unique_ptr<CCode> unit(new CCode(3, false));
  const int builtin = BuiltinIndex();
  const std::string path = m_files.File("golden.txt");
  Profiler_Init(&P(), path.c_str(), 0);

  // Frame 1: the script under two stages, a built-in and an unknown unit.
  Profiler_FrameStart(&P());
  Profiler_StepStart(&P());
  Profiler_Push(&P(), PROFILE_KIND_STAGE, PROFILE_HANDLE_STEP);
  Call(PROFILE_KIND_CODE, 3, 300);
  Advance(100);
  Profiler_Pop(&P());
  Profiler_Push(&P(), PROFILE_KIND_STAGE, PROFILE_HANDLE_OTHER);
  Call(PROFILE_KIND_CODE, 3, 200);
  Call(PROFILE_KIND_BUILTIN, builtin, 50);
  Profiler_Pop(&P());
  Call(PROFILE_KIND_CODE, 40, 9);
  Profiler_StepEnd(&P());
  Advance(341);
  Profiler_FrameEnd(&P());
  // Frame 2: the script under the step stage again.
  Profiler_FrameStart(&P());
  Profiler_StepStart(&P());
  Profiler_Push(&P(), PROFILE_KIND_STAGE, PROFILE_HANDLE_STEP);
  Call(PROFILE_KIND_CODE, 3, 334);
  Profiler_Pop(&P());
  Profiler_StepEnd(&P());
  Advance(666);
  Profiler_FrameEnd(&P());

  Profiler_DumpAtExit(&P());
  EXPECT_EQ(qftest::ReadFile(path),
            "game.unx (Linux)\n"
            "Frame Count:                   2\n"
            "Frame total ms:                2\n"
            "Average frame time(ms):        1.00\n"
            "Average step time(ms):         0.50\n"
            "\n"
            "CALL                                               MS/FRAME     MS/CALL      CALLS/FRAME\n"
            "[DoAStep]                                          0.497        0.497        1.000\n"
            "scr_move                                           0.417        0.278        1.500\n"
            "[HandleStep]                                       0.367        0.367        1.000\n"
            "[HandleOther]                                      0.125        0.250        0.500\n"
            "dbgprof_builtin                                    0.025        0.050        0.500\n"
            "<?>                                                0.005        0.009        0.500\n");
  unit.reset();
  Code_SetCompiledCodeTable(nullptr, 0);
  g_CompiledBuild = compiled;
}

TEST_F(ProfilerTest, ReportWithoutFramesDividesByNothing) {
  const std::string path = m_files.File("empty.txt");
  Profiler_Init(&P(), path.c_str(), 0);
  Profiler_Dump(&P());
  EXPECT_EQ(qftest::ReadFile(path),
            "game.unx (Linux)\n"
            "Frame Count:                   0\n"
            "Frame total ms:                0\n"
            "Average frame time(ms):        0.00\n"
            "Average step time(ms):         0.00\n"
            "\n"
            "CALL                                               MS/FRAME     MS/CALL      CALLS/FRAME\n");
  // An entry with no finished call and no frame: zeros, not divisions by zero.
  Profiler_Push(&P(), PROFILE_KIND_STAGE, PROFILE_HANDLE_STEP);
  Profiler_Dump(&P());
  const std::string text = qftest::ReadFile(path);
  EXPECT_NE(text.find("[HandleStep]                                       0.000        0.000        0.000\n"),
            std::string::npos)
      << text;
}

TEST_F(ProfilerTest, BareNameGoesToTheSaveAreaEveryIntervalAndAtExit) {
  Profiler_Init(&P(), "prof.txt", 5);
  const std::string path = SaveDir() + "prof.txt";
  for (int second = 1; second <= 5; ++second) EmptyFrame(1000000);
  EXPECT_TRUE(qftest::ReadFile(path).empty()) << "no report before five seconds have passed";
  EmptyFrame(1000000);
  EmptyFrame(1000000);
  const std::string periodic = qftest::ReadFile(path);
  EXPECT_NE(periodic.find("Frame Count:                   "), std::string::npos);
  std::remove(path.c_str());
  Profiler_DumpAtExit(&P());
  EXPECT_NE(qftest::ReadFile(path).find("Frame Count:                   7\n"), std::string::npos);
}

TEST_F(ProfilerTest, FolderPathWithIntervalZeroIsWrittenAtExitOnly) {
  const std::string path = m_files.File("deep.txt");
  Profiler_Init(&P(), path.c_str(), 0);
  for (int second = 0; second < 20; ++second) EmptyFrame(1000000);
  EXPECT_TRUE(qftest::ReadFile(path).empty());
  Profiler_DumpAtExit(&P());
  EXPECT_NE(qftest::ReadFile(path).find("Frame Count:                   20\n"), std::string::npos);
}

TEST_F(ProfilerTest, AReportFileThatCannotOpenGoesOn) {
  const std::string path = m_files.File("no/such/folder/x.txt");
  Profiler_Init(&P(), path.c_str(), 0);
  testing::internal::CaptureStdout();
  Profiler_DumpAtExit(&P());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Dumping profile data to " + path + "\n...FAILED to open file\n"), std::string::npos) << out;
  EmptyFrame(10);
  EXPECT_EQ(P().measuredFrames, 1);
}

TEST_F(ProfilerTest, PausingMidFrameLeavesTheFrameUncounted) {
  Profiler_Init(&P(), m_files.File("p.txt").c_str(), 0);
  Profiler_FrameStart(&P());
  EXPECT_TRUE(ProfilerActive);
  Profiler_Push(&P(), PROFILE_KIND_STAGE, PROFILE_HANDLE_STEP);
  Profiler_SetPaused(&P(), true);
  EXPECT_FALSE(ProfilerActive);
  Advance(1000);
  Profiler_FrameEnd(&P());
  EXPECT_EQ(P().measuredFrames, 0);
  EmptyFrame(100); // still paused: nothing
  EXPECT_EQ(P().measuredFrames, 0);
  Profiler_SetPaused(&P(), false);
  EmptyFrame(100);
  EXPECT_EQ(P().measuredFrames, 1);
}

TEST_F(ProfilerTest, DebuggerBlockWithTheRawTrace) {
  Profiler_Init(&P(), nullptr, 0);
  EXPECT_FALSE(P().enabled) << "debugger mode waits for the debugger to enable it";
  EmptyFrame(500);
  EXPECT_EQ(P().measuredFrames, 0);
  Profiler_SetEnabled(&P(), true);

  Buffer_Standard block(64, buffer_grow, 1);
  auto bytes = [&] { return std::string(reinterpret_cast<char *>(block.Data()), block.Position()); };
  // Before any measured frame, and during one: the single 0, nothing reset.
  Profiler_WriteDebugBlock(&P(), &block);
  EXPECT_EQ(bytes(), U32Bytes(0));
  Profiler_FrameStart(&P());
  Advance(500);
  block.Seek(0, 0);
  Profiler_WriteDebugBlock(&P(), &block);
  EXPECT_EQ(bytes(), U32Bytes(0));
  Profiler_FrameEnd(&P());

  block.Seek(0, 0);
  Profiler_WriteDebugBlock(&P(), &block);
  Reply r(bytes());
  EXPECT_EQ(r.S32(), 1);
  EXPECT_EQ(r.F32(), 0.5f);
  EXPECT_EQ(r.F32(), 0.0f);
  EXPECT_EQ(r.F32(), 0.0f);
  EXPECT_EQ(r.S32(), 1) << "only the root: no node words";
  EXPECT_EQ(r.U32(), 1u);
  // The frame's trace record: its time, its step time, its one node.
  EXPECT_EQ(r.U32(), 500u);
  EXPECT_EQ(r.U32(), 0u);
  EXPECT_EQ(r.U32(), 1u);
  EXPECT_EQ(r.Left(), 0u);

  // A frame with a node: the tree and its trace record.
  Profiler_FrameStart(&P());
  Call(PROFILE_KIND_STAGE, PROFILE_HANDLE_STEP, 70);
  Advance(30);
  Profiler_FrameEnd(&P());
  block.Seek(0, 0);
  Profiler_WriteDebugBlock(&P(), &block);
  Reply t(bytes());
  EXPECT_EQ(t.S32(), 1);
  t.Raw(12);
  EXPECT_EQ(t.S32(), 2);
  EXPECT_EQ(t.U32(), 0u); // root
  t.Raw(8);
  EXPECT_EQ(t.S32(), 1); // its first child
  EXPECT_EQ(t.S32(), -1);
  EXPECT_EQ(t.U32(), 600004u); // stage 4: id + kind * 100000
  EXPECT_EQ(t.U32(), 1u);
  EXPECT_EQ(t.U32(), 70u);
  EXPECT_EQ(t.S32(), -1);
  EXPECT_EQ(t.S32(), -1);
  EXPECT_EQ(t.U32(), 1u);
  EXPECT_EQ(t.U32(), 100u);
  EXPECT_EQ(t.U32(), 0u);
  EXPECT_EQ(t.U32(), 2u);
  EXPECT_EQ(t.U32(), 0u);
  EXPECT_EQ(t.U32(), 0u);
  EXPECT_EQ(t.U32(), 0xFFFF0001u); // no sibling, first child 1
  EXPECT_EQ(t.U32(), 600004u);
  EXPECT_EQ(t.U32(), 70u);
  EXPECT_EQ(t.U32(), 0xFFFFFFFFu);
  EXPECT_EQ(t.Left(), 0u);
  // Everything was reset with the block.
  block.Seek(0, 0);
  Profiler_WriteDebugBlock(&P(), &block);
  EXPECT_EQ(bytes(), U32Bytes(0));
}

TEST_F(ProfilerTest, NestedPushesDiscountTheProfilersOwnTime) {
  // A clock that moves on every reading: each push costs two ticks of its own.
  Profiler_Init(&P(), m_files.File("o.txt").c_str(), 0);
  Profiler_FrameStart(&P());
  g_ProfilerClock = [] { return s_now += 5; };
  Profiler_Push(&P(), PROFILE_KIND_STAGE, PROFILE_HANDLE_STEP);
  Profiler_Push(&P(), PROFILE_KIND_CODE, 1);
  Profiler_Pop(&P());
  Profiler_Pop(&P());
  g_ProfilerClock = FakeNow;
  // The inner call ran 5 µs (its pop's reading); the outer saw the inner's
  // push (10) taken off, so 5 + 5 for the two readings between.
  EXPECT_EQ(P().nodes[2].time, 5u);
  EXPECT_EQ(P().nodes[1].time, 15u);
  EXPECT_EQ(P().overhead, 10u);
  EXPECT_EQ(Profiler_FrameStart(&P()), 10u) << "the next frame hands the overhead to the frame timing";
}

// The marks of the modules below reach this profiler once it is installed.
TEST_F(ProfilerTest, TheInstalledMarksDriveTheProfiler) {
  const ProfileMarkHooks saved = g_ProfileMarkHooks;
  g_ProfileMarkHooks = ProfileMarkHooks{};
  Profiler_Install();
  const ProfileMarkHooks &marks = g_ProfileMarkHooks;
  for (bool filled :
       {marks.push != nullptr, marks.pop != nullptr, marks.runStart != nullptr, marks.frameStart != nullptr,
        marks.frameEnd != nullptr, marks.stepStart != nullptr, marks.stepEnd != nullptr, marks.setPaused != nullptr})
    EXPECT_TRUE(filled);
  Profiler_Init(&P(), m_files.File("marks.txt").c_str(), 0);
  EXPECT_EQ(Profile_FrameStart(), 0u);
  EXPECT_TRUE(ProfilerActive);
  Profile_StepStart();
  {
    ProfilerScope scope(PROFILE_HANDLE_STEP);
    Advance(40);
  }
  Profile_StepEnd();
  Profile_FrameEnd();
  EXPECT_EQ(P().measuredFrames, 1);
  ASSERT_EQ(P().nodeCount, 3);
  EXPECT_EQ(P().nodes[2].key, (static_cast<uint32_t>(PROFILE_KIND_STAGE) << 28) | PROFILE_HANDLE_STEP);
  EXPECT_EQ(P().nodes[2].calls, 1u);
  EXPECT_EQ(P().nodes[2].time, 40u);
  Profile_SetPaused(true);
  EXPECT_FALSE(ProfilerActive);
  EXPECT_TRUE(P().paused);
  g_ProfileMarkHooks = saved;
}

// The run's start picks the profiler's mode: debugger mode for a game
// waiting for its debugger, file mode with a report file, debugger mode
// while a debugger server listens, and none otherwise.
TEST_F(ProfilerTest, TheRunStartsTheProfilerInItsMode) {
  const std::string report = m_files.File("run.txt");
  struct Case {
    bool waiting;
    const char *dumpFile;
    bool server;
    bool initialised, rawTrace, enabled;
  } cases[] = {
      {true, report.c_str(), true, true, true, false},
      {false, report.c_str(), true, true, false, true},
      {false, "", true, true, true, false},
      {false, nullptr, false, false, false, false},
  };
  char *const keptDumpFile = g_CommandLine.profileDumpFile;
  for (const Case &c : cases) {
    Profiler_Shutdown(&P());
    P() = Profiler{};
    g_Debugger.waitForDebugger = c.waiting;
    g_CommandLine.profileDumpFile = const_cast<char *>(c.dumpFile);
    DebugServer *server = c.server ? new DebugServer() : nullptr;
    g_DebugServer = server;
    Profiler_RunStart();
    g_DebugServer = nullptr;
    delete server;
    EXPECT_EQ(P().initialised, c.initialised) << c.waiting << c.server;
    EXPECT_EQ(P().rawTrace, c.rawTrace) << c.waiting << c.server;
    EXPECT_EQ(P().enabled, c.enabled) << c.waiting << c.server;
  }
  g_CommandLine.profileDumpFile = keptDumpFile;
  g_Debugger.waitForDebugger = false;
}

} // namespace
} // namespace dbgtest
