// The debugger over loopback against the program's own cycle: a tool thread
// connects to the game started with "-debugger", holds it at a breakpoint in
// its Step event's bytecode, steps it, reads it and lets it go; a second tool
// is turned away; without the options nothing listens; "-debuggerping"
// announces the game until a tool logs in.
#include "DebugGame.h"
#include "DebugTest.h"

#include "Files/Code/Code_Globals.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Debug/Debug_GameData.h"
#include "Files/Debug/Debug_NetworkInterface.h"
#include "Files/Linux/QuillfireM.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Global.h"
#include "Files/Runner/Runner_Link.h"
#include "Platform/MemoryManager.h"
#include "foundation/save_area_fixture.h"
#include "support/TestSupport.h"
#include "support/GameFixture.h"
#include "support/Kept.h"

// gtest first: the X headers define macros that clash with it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace dbgtest {
namespace {

using Clock = std::chrono::steady_clock;

bool Within(int ms, const std::function<bool()> &done) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// The port the game's debugger listens on, once it does.
int WaitForPort(int ms = 20000) {
  int port = -1;
  Within(ms, [&] { return (port = Debug_ListeningPort()) > 0; });
  return port;
}

class DebuggerCycle : public qftest::ProgramCycleTest {
protected:
  void TearDown() override {
    m_compiled.Restore();
    qftest::ProgramCycleTest::TearDown();
  }
  // The game in the bundle, where its debug file is looked for beside it.
  void WriteGame(const qfarchive::Game &game) { WriteBundle("game.unx", qftest::ArchiveBytes(game)); }
  // The bytecode game and its debug file, run by the machine.
  void WriteBytecodeGame(int limit) {
    DebugGame g = MakeDebugGame(limit);
    WriteGame(g.game);
    WriteBundle("game.zndebug", std::string(g.debugBytes.begin(), g.debugBytes.end()));
    g_CompiledBuild = false;
    g_CompiledGameHooks.linkInit = nullptr;
  }
  // One cycle with these options; its exit code, its console text in *out.
  int Cycle(std::vector<std::string> options, std::string *out) {
    std::vector<std::string> args = {"prog"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    CommandLine_BuildInitial(static_cast<int>(argv.size()), argv.data());
    testing::internal::CaptureStdout();
    const int code = Run_Cycle();
    *out = testing::internal::GetCapturedStdout();
    return code;
  }

  qftest::Kept<bool> m_compiled{g_CompiledBuild};
};

constexpr int32_t kDumpFlags = DEBUG_DUMP_LOCALS | DEBUG_DUMP_SELF | DEBUG_DUMP_CALL_STACK | DEBUG_DUMP_INSTANCES;

// Asks for the state until it says the game is held in bytecode at pc of
// the unit at base.
bool HeldAt(Tool &tool, uint64_t base, uint32_t pc, StateDump *dump, int ms = 10000) {
  return Within(ms, [&] {
    Reply r = tool.Ask(Request(10).S32(kDumpFlags), 10);
    *dump = ReadStateDump(r, kDumpFlags);
    return dump->paused && dump->context && dump->base == base && dump->pc == pc;
  });
}

// The instance's counter; its variable id comes from the game structure, so
// the tool's thread never asks the runtime itself.
double Counter(Tool &tool, uint32_t id) {
  Reply r = tool.Ask(Request(7).U32(1).U32(kWatchedInstance), 7);
  r.Raw(8);
  if (r.U32() != 1) return -1;
  InstanceRecord rec = ReadInstance(r);
  const auto it = rec.variables.find(id);
  return it != rec.variables.end() ? it->second.real : -1;
}

// What the tool saw, checked once the cycle is over.
struct Session {
  bool loggedIn = false;
  GameStructure structure;
  uint64_t stepBase = 0;
  bool heldAtBreakpoint = false, heldAtNextLine = false;
  StateDump atBreakpoint, atNextLine;
  double counterAtNextLine = -1;
  std::string secondTool;
  bool secondToolClosed = false;
  bool ranAfterResume = false, heldByPause = false;
  StateDump paused;
  int32_t profileFrames = -1;
  // The application surface's pixels, read while the game is paused.
  StateDump surfaces;
  int32_t imagePage = -2, imageSurface = -2, missingImage = 0;
  uint32_t imageWidth = 0, imageHeight = 0, imageBytes = 0, pixelBytes = 0;
};

// Command 17 for the application surface, and for a surface id that names none.
void ReadApplicationSurface(Tool &tool, Session *s) {
  Reply dump = tool.Ask(Request(10).S32(DEBUG_DUMP_SURFACES), 10);
  s->surfaces = ReadStateDump(dump, DEBUG_DUMP_SURFACES);
  if (s->surfaces.applicationSurface < 0) return;
  const uint32_t id = static_cast<uint32_t>(s->surfaces.applicationSurface);
  Reply r = tool.Ask(Request(17).S32(2).U32(id).U32(0).U32(0x7FFFFFF0u).U32(0), 17);
  if (r.U32() != 2) return;
  s->imagePage = r.S32();
  if (s->imagePage < 0) return;
  s->imageSurface = r.S32();
  s->imageWidth = r.U32();
  s->imageHeight = r.U32();
  s->imageBytes = r.U32();
  s->pixelBytes = static_cast<uint32_t>(r.Raw(s->imageBytes).size());
  s->missingImage = r.S32();
}

void Drive(Session *s) {
  const int port = WaitForPort();
  Tool tool;
  if (port <= 0 || !tool.Connect(port) || !tool.LogIn()) return;
  s->loggedIn = true;
  Reply structure = tool.Ask(Request(2), 2);
  s->structure = ReadGameStructure(structure);
  for (const GameStructure::Object &o : s->structure.objects)
    if (o.name == "watched" && !o.events[3].empty()) s->stepBase = o.events[3][0].base;
  const auto counter = s->structure.userVariables.find("counter");
  if (s->stepBase == 0 || counter == s->structure.userVariables.end()) return;
  const uint32_t id = counter->second;

  // Held before the first room: pause (already), a breakpoint on the Step
  // event's first instruction, resume.
  tool.Send(Request(3));
  tool.Send(Request(8).U32(1).U64(s->stepBase).U32(1));
  tool.Ask(Request(1).U32(7).S32(1), 1); // the profiler on
  tool.Send(Request(4));
  s->heldAtBreakpoint = HeldAt(tool, s->stepBase, 0, &s->atBreakpoint);
  if (!s->heldAtBreakpoint) return;

  // Step into: the first instruction of the next line, the first line done.
  tool.Send(Request(6).U32(0));
  s->heldAtNextLine = HeldAt(tool, s->stepBase, kStepLine2, &s->atNextLine);
  s->counterAtNextLine = Counter(tool, id);

  // A second tool while the first is connected.
  Tool second;
  if (second.Connect(port)) {
    s->secondTool = second.Read(6, 5000);
    s->secondToolClosed = second.SeesClose(5000);
  }

  // The breakpoint cleared, the game resumed: it runs.
  tool.Send(Request(8).U32(1).U64(s->stepBase).U32(0));
  tool.Send(Request(4));
  const double before = Counter(tool, id);
  s->ranAfterResume = Within(10000, [&] { return Counter(tool, id) > before + 3; });
  Reply status = tool.Ask(Request(1).U32(8).S32(1), 1);
  status.Raw(4 + 4 + 4 + 12);
  status.Str();
  s->profileFrames = status.S32();

  // Paused by the tool: held in the main loop, outside any bytecode.
  tool.Send(Request(3));
  Within(5000, [&] {
    Reply r = tool.Ask(Request(10).S32(0), 10);
    s->paused = ReadStateDump(r, 0);
    return s->paused.paused;
  });
  const double pausedAt = Counter(tool, id);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  s->heldByPause = pausedAt >= 0 && Counter(tool, id) == pausedAt;
  // The frames have drawn the room by now: the application surface exists.
  ReadApplicationSurface(tool, s);
  // Leaving: the game goes on, unpaused, to its end.
}

TEST_F(DebuggerCycle, AToolHoldsTheGameAtABreakpointStepsItAndLetsItGo) {
  WriteBytecodeGame(120);
  Session s;
  std::thread tool(Drive, &s);
  std::string out;
  const int code = Cycle({"-debugger", "-debuggerwait"}, &out);
  tool.join();

  EXPECT_EQ(code, 0) << out;
  ASSERT_TRUE(s.loggedIn) << out;
  EXPECT_NE(out.find("Creating Debugger server port:0\nDebugger listening on 127.0.0.1:"), std::string::npos) << out;
  EXPECT_NE(out.find("...Waiting for debugger to connect...\n"), std::string::npos);
  EXPECT_NE(out.find("Debugger connected\n"), std::string::npos);
  EXPECT_NE(out.find("Debugger disconnected\n"), std::string::npos);

  // The structure: this platform, the units with their bytecode, both objects.
  EXPECT_EQ(s.structure.osType, 6u);
  const GameStructure::Unit *step = s.structure.FindUnit(kStepUnit);
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->code.size(), 104u);
  ASSERT_EQ(s.structure.objects.size(), 2u);
  ASSERT_NE(s.stepBase, 0u);
  ASSERT_EQ(s.structure.rooms.size(), 1u);
  ASSERT_EQ(s.structure.rooms[0].instances.size(), 1u);
  EXPECT_EQ(s.structure.rooms[0].instances[0].name, "only_instance_setup");
  EXPECT_EQ(s.structure.rooms[0].instances[0].subtype, static_cast<uint32_t>(kWatchedInstance));

  ASSERT_TRUE(s.heldAtBreakpoint) << out;
  EXPECT_EQ(s.atBreakpoint.self, static_cast<uint32_t>(kWatchedInstance));
  ASSERT_TRUE(s.atBreakpoint.hasSelf);
  EXPECT_EQ(s.atBreakpoint.selfRecord.id, static_cast<uint32_t>(kWatchedInstance));
  EXPECT_EQ(s.atBreakpoint.frames, 0u);
  ASSERT_EQ(s.atBreakpoint.instances.size(), 1u);
  ASSERT_TRUE(s.heldAtNextLine) << out;
  EXPECT_EQ(s.counterAtNextLine, 1) << "the first line ran before the step stopped";
  EXPECT_EQ(s.secondTool, "QF:BYE");
  EXPECT_TRUE(s.secondToolClosed);
  EXPECT_TRUE(s.ranAfterResume);
  EXPECT_GT(s.profileFrames, 0) << "the debugger's profiler measured the frames since it was turned on";
  EXPECT_TRUE(s.paused.paused);
  EXPECT_FALSE(s.paused.context);
  EXPECT_TRUE(s.heldByPause);
  // The pixels of the application surface, read by the main thread that
  // serves the paused game: four bytes a pixel; an unknown surface is -1.
  ASSERT_GE(s.surfaces.applicationSurface, 0);
  EXPECT_GT(s.surfaces.textures, 0);
  EXPECT_NE(std::find(s.surfaces.surfaces.begin(), s.surfaces.surfaces.end(),
                      static_cast<uint32_t>(s.surfaces.applicationSurface)),
            s.surfaces.surfaces.end());
  EXPECT_GE(s.imagePage, 0);
  EXPECT_EQ(s.imageSurface, s.surfaces.applicationSurface);
  EXPECT_GT(s.imageWidth, 0u);
  EXPECT_GT(s.imageHeight, 0u);
  EXPECT_EQ(s.imageBytes, s.imageWidth * s.imageHeight * 4u);
  EXPECT_EQ(s.pixelBytes, s.imageBytes);
  EXPECT_EQ(s.missingImage, -1);
  // After the tool left, nothing of it stays behind.
  EXPECT_EQ(g_DebugServer, nullptr);
  EXPECT_FALSE(g_DebuggerActive);
  EXPECT_EQ(Debug_ListeningPort(), -1);
}

// A bytecode game's report lists its code units and built-ins beside the stages.
TEST_F(DebuggerCycle, ProfileDumpOfABytecodeGameListsItsUnitsAndBuiltins) {
  WriteBytecodeGame(30);
  qftest::TempDir files;
  const std::string report = files.File("profile.txt");
  std::string out;
  EXPECT_EQ(Cycle({"-profiledump", report, "0"}, &out), 0) << out;
  const std::string text = qftest::ReadFile(report);
  EXPECT_NE(out.find("Dumping profile data to " + report + "\n"), std::string::npos) << out;
  EXPECT_EQ(text.rfind("game.unx (Linux)\n", 0), 0u) << text;
  for (const char *row : {"[DoAStep]", "[HandleStep]", "gml_Object_watched_Step_0", "game_end"})
    EXPECT_NE(text.find(std::string("\n") + row + " "), std::string::npos) << row << "\n" << text;
  // No debugger was asked for: none was made.
  EXPECT_EQ(out.find("Creating Debugger server"), std::string::npos);
}

// A room with a physics world and two sprites on screen, one drawn plainly
// and one scaled: the physics update and both sprite draws are stages of
// the report.
TEST_F(DebuggerCycle, ProfileDumpListsThePhysicsUpdateAndTheSpriteDraws) {
  DebugGame g = MakeDebugGame(30);
  qfarchive::Texture texture;
  texture.data = qfarchive::MakeRawImage(2, 2, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  g.game.textures = {texture};
  g.game.pageEntries = {qftest::PageEntry(0, 0, 2, 2)};
  qfarchive::Sprite sprite = qftest::FrameSprite("spr_dot", 2, 2);
  sprite.masks = {std::vector<uint8_t>(4, 1)};
  g.game.sprites = {sprite};
  // The watched object falls as a 2 x 2 body; the idle one is drawn scaled.
  qfarchive::Object &watched = g.game.objects[0];
  watched.sprite = 0;
  watched.usesPhysics = true;
  watched.shape = 1;
  watched.points = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  g.game.objects[1].sprite = 0;
  qfarchive::Room &room = g.game.rooms[0];
  room.physics = true;
  room.instances[0].x = room.instances[0].y = 20;
  qfarchive::RoomInstance scaled;
  scaled.object = 1;
  scaled.id = kWatchedInstance + 1;
  scaled.x = scaled.y = 40;
  scaled.xscale = 2;
  room.instances.push_back(scaled);
  g.game.header.lastInstanceId = kWatchedInstance + 1;
  WriteGame(g.game);
  WriteBundle("game.zndebug", std::string(g.debugBytes.begin(), g.debugBytes.end()));
  g_CompiledBuild = false;
  g_CompiledGameHooks.linkInit = nullptr;

  qftest::TempDir files;
  const std::string report = files.File("profile.txt");
  std::string out;
  EXPECT_EQ(Cycle({"-profiledump", report, "0"}, &out), 0) << out;
  const std::string text = qftest::ReadFile(report);
  for (const char *row : {"[PhysicsWorldUpdate]", "[SpriteDraw]", "[SpriteDrawSimple]", "[HandleStep]"})
    EXPECT_NE(text.find(std::string("\n") + row + " "), std::string::npos) << row << "\n" << text;
  // A world's contacts make the collision events: the ordinary collision pass
  // never runs.
  EXPECT_EQ(text.find("\n[HandleCollision] "), std::string::npos) << text;
  EXPECT_EQ(out.find("Error attempting to draw sprite"), std::string::npos) << out;
}

// --- native games: the options that start the server, and the ping ------------------------

struct NativeSeen {
  std::atomic<bool> end{false};
  std::atomic<int> steps{0};
  bool serverSeen = false;
} g_native;

void NativeStep(CInstance *, CInstance *) {
  ++g_native.steps;
  if (g_DebugServer != nullptr || g_DebuggerActive) g_native.serverSeen = true;
  if (g_native.end.load() || g_native.steps > 2000) RoomChangeCode = ROOM_CHANGE_END;
}

const CompiledCodeEntry kNativeCode[] = {{"none", nullptr}, {"step", reinterpret_cast<void *>(&NativeStep)}};
void NativeLink(CompiledGameLink *link) {
  link->codeTable = const_cast<CompiledCodeEntry *>(kNativeCode);
  link->codeEntryCount = 2;
}

qfarchive::Game NativeGame() {
  qfarchive::Game game = MakeDebugGame(1).game;
  game.code.clear();
  game.variables.clear();
  game.functions.clear();
  game.scripts.clear();
  game.timelines.clear();
  game.objects.resize(1);
  qfarchive::Event step;
  step.type = 3;
  step.action.codeIndex = 1;
  game.objects[0].events = {step};
  game.rooms[0].creationCode = -1;
  game.rooms[0].instances[0].creationCode = -1;
  return game;
}

TEST_F(DebuggerCycle, WithoutTheOptionsNothingListens) {
  g_CompiledGameHooks.linkInit = NativeLink;
  WriteGame(NativeGame());
  g_native.steps = 0;
  g_native.serverSeen = false;
  g_native.end = false;
  std::thread stopper([] {
    Within(20000, [] { return g_native.steps > 5; });
    g_native.end = true;
  });
  std::string out;
  EXPECT_EQ(Cycle({}, &out), 0) << out;
  stopper.join();
  EXPECT_GT(g_native.steps, 5);
  EXPECT_FALSE(g_native.serverSeen);
  EXPECT_EQ(out.find("Creating Debugger server"), std::string::npos);
  EXPECT_NE(out.find("Debug Init Remote Interface\n"), std::string::npos);
}

// A UDP socket on 127.0.0.1 and a free port.
struct PingListener {
  int fd = -1, port = 0;
  PingListener() {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length);
    port = ntohs(a.sin_port);
  }
  ~PingListener() { close(fd); }
  // The datagrams that arrive within the time (at most `most`).
  std::vector<std::string> Receive(int ms, size_t most = 1000) {
    std::vector<std::string> out;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < most) {
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left <= 0) break;
      pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) break;
      char buffer[256];
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n >= 0) out.emplace_back(buffer, static_cast<size_t>(n));
    }
    return out;
  }
};

TEST_F(DebuggerCycle, PingAnnouncesTheGameUntilAToolLogsIn) {
  g_CompiledGameHooks.linkInit = NativeLink;
  WriteGame(NativeGame());
  g_native.steps = 0;
  g_native.end = false;
  PingListener listener;
  std::vector<std::string> before, after;
  bool loggedIn = false;
  std::thread tool([&] {
    // The first once the main loop runs, then one every half second.
    before = listener.Receive(20000, 1);
    const std::vector<std::string> more = listener.Receive(1200);
    before.insert(before.end(), more.begin(), more.end());
    Tool t;
    const int port = WaitForPort();
    loggedIn = port > 0 && t.Connect(port) && t.LogIn();
    listener.Receive(100); // one sent as the login was read
    after = listener.Receive(1400);
    g_native.end = true;
  });
  std::string out;
  EXPECT_EQ(Cycle({"-debuggerping", std::to_string(listener.port)}, &out), 0) << out;
  tool.join();
  ASSERT_GE(before.size(), 2u) << out;
  for (const std::string &d : before) EXPECT_EQ(d, "QFS:Ping");
  EXPECT_TRUE(loggedIn);
  EXPECT_TRUE(after.empty()) << after.size() << " pings after the login";
  EXPECT_NE(out.find("DebuggerCreateIPSocket\n"), std::string::npos);
  EXPECT_NE(out.find("PingIP 127.0.0.1 Port:" + std::to_string(listener.port) + "\n"), std::string::npos);
  EXPECT_NE(out.find("DebuggerDestroyIPSocket "), std::string::npos);
}

} // namespace
} // namespace dbgtest
