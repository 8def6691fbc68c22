// The debugger's server, polled by the test itself: where it listens, the
// packet lengths that close a connection, and the service thread that serves
// the tool while the main thread sits in a modal box.
#include "DebugTest.h"

#include "Platform/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Debug/Debug_NetworkInterface.h"
#include "Files/Debug/InputQuery.h"
#include "Files/Debug/Profiler.h"
#include "Files/Networking/Networking_Wire.h"
#include "Files/Networking/znServer.h"
#include "Files/Networking/znSocket.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Global.h"
#include "Files/Runner/Runner_Form.h"
#include "Platform/MemoryManager.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace dbgtest {
namespace {

class ServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    MemoryManager_Init();
    Debug_Install();
    g_CommandLine = CommandLineOptions{};
    g_CommandLine.debugger = true;
    m_port = g_DebuggerPort;
    g_DebuggerPort = 0;
    testing::internal::CaptureStdout();
    Debug_PlatformInit();
    m_out = testing::internal::GetCapturedStdout();
    ASSERT_NE(g_DebugServer, nullptr) << m_out;
  }
  void TearDown() override {
    Debug_DestroyServer();
    g_DebuggerPort = m_port;
    g_CommandLine = CommandLineOptions{};
    Run_Paused = false;
    Run_SpeedSync = true;
  }
  // Polls the server as the frames would until the condition holds.
  static bool PollUntil(const std::function<bool()> &done, int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      Debug_PollServer();
    }
    return done();
  }
  static bool Readable(const Tool &tool) {
    pollfd p = {tool.Fd(), POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }
  // A tool connected and logged in, the server polled by this thread.
  void LogIn(Tool &tool) {
    ASSERT_TRUE(tool.Connect(Debug_ListeningPort()));
    ASSERT_TRUE(PollUntil([&] { return Readable(tool); }));
    ASSERT_EQ(tool.Read(netwire::kGreetingSize), std::string(netwire::kGreeting, netwire::kGreetingSize));
    uint8_t login[16];
    netwire::WriteLogin(login);
    ASSERT_TRUE(tool.Send(std::string(reinterpret_cast<char *>(login), sizeof login)));
    ASSERT_TRUE(PollUntil([] { return Debug_IsConnected(); }));
    ASSERT_EQ(tool.Read(netwire::kConfirmSize).size(), netwire::kConfirmSize);
  }
  int m_port = 0;
  std::string m_out;
};

TEST_F(ServerTest, ListensOnTheLoopbackOnlyAndOnlyWhileItExists) {
  const znSocket *listening = g_DebugServer->server->listening;
  sockaddr_in a = {};
  socklen_t length = sizeof a;
  ASSERT_EQ(getsockname(listening->descriptor, reinterpret_cast<sockaddr *>(&a), &length), 0);
  EXPECT_EQ(ntohl(a.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_GT(Debug_ListeningPort(), 0);
  EXPECT_EQ(ntohs(a.sin_port), Debug_ListeningPort());
  EXPECT_NE(m_out.find("Creating Debugger server port:0\nDebugger listening on 127.0.0.1:" +
                       std::to_string(Debug_ListeningPort()) + "\n"),
            std::string::npos)
      << m_out;
  EXPECT_TRUE(g_DebuggerActive);
  EXPECT_TRUE(DebugOutputWanted);
  Debug_DestroyServer();
  EXPECT_FALSE(g_DebuggerActive);
  EXPECT_FALSE(DebugOutputWanted);
  EXPECT_EQ(Debug_ListeningPort(), -1);
}

TEST_F(ServerTest, PacketLengthsOutsideTheBoundsCloseTheConnection) {
  struct Case {
    const char *name;
    uint32_t length;
  } cases[] = {{"0", 0}, {"12", 12}, {"15", 15}, {"one past a MiB", 1024 * 1024 + 1}, {"2^32 - 1", 0xFFFFFFFFu}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Tool tool;
    LogIn(tool);
    ASSERT_TRUE(tool.Send(U32Bytes(0xBE11C0DEu) + U32Bytes(44) + U32Bytes(c.length) + U32Bytes(3)));
    EXPECT_TRUE(PollUntil([] { return !Debug_IsConnected(); }));
    EXPECT_TRUE(tool.SeesClose());
    EXPECT_FALSE(Run_Paused) << "the packet was not taken";
  }
}

TEST_F(ServerTest, AShortPacketComesWholeAlsoInPieces) {
  Tool tool;
  LogIn(tool);
  // A 16-byte pause, its header sent in two parts, then a status request.
  const std::string pause = Request(3).Bytes();
  ASSERT_TRUE(tool.Send(pause.substr(0, 7)));
  PollUntil([] { return false; }, 50);
  ASSERT_TRUE(tool.Send(pause.substr(7)));
  ASSERT_TRUE(PollUntil([] { return Run_Paused; }));
  ASSERT_TRUE(tool.Send(Request(1).U32(5).S32(0)));
  ASSERT_TRUE(PollUntil([&] { return Readable(tool); }));
  Reply status(tool.ReadReply());
  ExpectHeader(status, 1);
  EXPECT_EQ(status.U32(), 1u) << "paused";
  EXPECT_EQ(status.U32(), 5u);
  // Bytes that are no debugger packet are dropped; the connection stays.
  ASSERT_TRUE(tool.Send("not a packet at all"));
  PollUntil([] { return false; }, 50);
  EXPECT_TRUE(Debug_IsConnected());
  ASSERT_TRUE(tool.Send(Request(4)));
  EXPECT_TRUE(PollUntil([] { return !Run_Paused; }));
  // The ping reply goes at once.
  ASSERT_TRUE(tool.Send(Request(14)));
  ASSERT_TRUE(PollUntil([&] { return Readable(tool); }));
  EXPECT_EQ(tool.Read(16), U32Bytes(0xBE11C0DEu) + U32Bytes(16) + U32Bytes(14) + U32Bytes(0xFFFFFFFFu));
}

TEST_F(ServerTest, TheServiceThreadServesDuringAModalBoxAndADisconnectRestoresTheCode) {
  Tool tool;
  LogIn(tool);
  // An armed breakpoint: its trap word stands in the code.
  uint32_t code[4] = {0x9F000000u, 0x9F000001u, 0x9F000002u, 0x9F000003u};
  VM_AddBreakpoint(reinterpret_cast<uint8_t *>(&code[2]));
  VM_ArmBreakpoints();
  ASSERT_EQ(code[2], VM_TRAP_BREAKPOINT);

  std::string status, paused;
  bool closed = false;
  std::thread user([&] {
    // The box is up: the tool is answered by the service thread.
    tool.Send(Request(1).U32(9).S32(0));
    status = tool.ReadReply();
    tool.Send(Request(3));
    tool.Send(Request(10).S32(0));
    paused = tool.ReadReply();
    // A packet of length 0: the server drops the tool, and the tool sees
    // its connection closed only after the disconnect was handled.
    tool.Send(U32Bytes(0xBE11C0DEu) + U32Bytes(44) + U32Bytes(0));
    closed = tool.SeesClose(5000);
  });
  Debug_ServeDuringModal(true);
  EXPECT_NE(g_Debugger.serviceThread, nullptr);
  user.join();
  Debug_ServeDuringModal(false);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(Debug_IsConnected());
  EXPECT_EQ(g_Debugger.serviceThread, nullptr);

  Reply s(status);
  ExpectHeader(s, 1);
  s.U32();
  EXPECT_EQ(s.U32(), 9u);
  Reply p(paused);
  ExpectHeader(p, 10);
  EXPECT_EQ(p.U32(), 1u) << "the pause taken on the service thread";
  // The disconnect unpaused the game and gave the code its own word back
  // before the table was emptied: arming again writes nothing.
  EXPECT_FALSE(Run_Paused);
  EXPECT_EQ(code[2], 0x9F000002u);
  VM_ArmBreakpoints();
  EXPECT_EQ(code[2], 0x9F000002u);
  VM_RestoreBreakpoints();
}

TEST_F(ServerTest, ModalBoxesStartNoThreadWithoutATool) {
  ASSERT_FALSE(Debug_IsConnected());
  Debug_ServeDuringModal(true);
  EXPECT_EQ(g_Debugger.serviceThread, nullptr);
  Debug_ServeDuringModal(false);
  g_CodeDebuggerHooks.errorDialog("an error", true);
  EXPECT_EQ(g_Debugger.pendingError, nullptr);
  g_CodeDebuggerHooks.errorDialog("an error", false);
}

TEST_F(ServerTest, AnErrorDialogWhileConnectedPausesAndSendsItsTextOnce) {
  Tool tool;
  LogIn(tool);
  std::string first, second;
  g_CodeDebuggerHooks.errorDialog("the error text", true);
  EXPECT_TRUE(Run_Paused);
  std::thread user([&] {
    tool.Send(Request(10).S32(0));
    first = tool.ReadReply();
    tool.Send(Request(10).S32(0));
    second = tool.ReadReply();
  });
  user.join();
  g_CodeDebuggerHooks.errorDialog("the error text", false);
  EXPECT_EQ(g_Debugger.serviceThread, nullptr);
  EXPECT_EQ(g_Debugger.pendingError, nullptr);
  Reply a(first), b(second);
  ExpectHeader(a, 10);
  ExpectHeader(b, 10);
  EXPECT_EQ(ReadStateDump(a, 0).pendingError, "the error text");
  EXPECT_EQ(ReadStateDump(b, 0).pendingError, "");
}

TEST_F(ServerTest, AfterADisconnectTheGameRunsUnpausedLimitedAndUnprofiled) {
  Profiler_Init(&g_Profiler, nullptr, 0);
  {
    Tool tool;
    LogIn(tool);
    // The profiler on, the frame limit off, the game paused, a step armed.
    ASSERT_TRUE(tool.Send(Request(1).U32(1).S32(3)));
    ASSERT_TRUE(PollUntil([&] { return Readable(tool); }));
    tool.ReadReply();
    ASSERT_TRUE(tool.Send(Request(3)));
    ASSERT_TRUE(PollUntil([] { return Run_Paused; }));
    EXPECT_TRUE(g_Profiler.enabled);
    EXPECT_FALSE(Run_SpeedSync);
    g_VMStep.mode = 1;
  }
  ASSERT_TRUE(PollUntil([] { return !Debug_IsConnected(); }));
  EXPECT_FALSE(Run_Paused);
  EXPECT_TRUE(Run_SpeedSync);
  EXPECT_FALSE(g_Profiler.enabled);
  EXPECT_EQ(g_VMStep.mode, -1) << "no step stops the game with nobody to resume it";
  Profiler_Shutdown(&g_Profiler);
}

// A breakpoint met while a step is pending holds the game until the tool
// resumes it: the wait does not end at once for the step that was pending.
TEST_F(ServerTest, ABreakpointMetDuringAStepHoldsUntilResumed) {
  Tool tool;
  LogIn(tool);
  g_VMStep.mode = 0;
  std::atomic<bool> sent{false};
  std::thread user([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    sent = true;
    tool.Send(Request(4));
  });
  const auto start = std::chrono::steady_clock::now();
  const bool stepped = Debug_WaitWhilePaused();
  const auto held = std::chrono::steady_clock::now() - start;
  user.join();
  EXPECT_FALSE(stepped) << "resumed, not stepped";
  EXPECT_TRUE(sent.load()) << "the wait ended only after the resume was sent";
  EXPECT_GE(held, std::chrono::milliseconds(100));
  EXPECT_FALSE(Run_Paused);
  EXPECT_EQ(g_VMStep.mode, -1);
}

TEST_F(ServerTest, WithoutAPingHostNothingIsPinged) {
  ASSERT_EQ(g_Debugger.pingHost, nullptr);
  testing::internal::CaptureStdout();
  DebuggerCreateIPSocket();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");
  EXPECT_FALSE(g_Debugger.pingOn);
  EXPECT_EQ(g_Debugger.pingSocket, -1);
}

} // namespace
} // namespace dbgtest
