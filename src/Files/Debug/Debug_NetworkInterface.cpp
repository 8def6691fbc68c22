// The debugger's server and connection, the dispatch of its packets, pause,
// step and breakpoints with the bytecode machine, the per-frame hook, the
// service thread of modal boxes, the console mirror and the UDP ping.
#include "Files/Debug/Debug_NetworkInterface.h"

#include "Platform/Console.h"
#include "Files/Base/Thread.h"
#include "Files/Buffer/Buffer.h"
#include "Files/Code/Code.h"
#include "Files/Debug/Debug_GameData.h"
#include "Files/Debug/Debug_Local.h"
#include "Files/Debug/Debug_Overlay.h"
#include "Files/Debug/InputQuery.h"
#include "Files/Debug/Profiler.h"
#include "Files/Base/Timing.h"
#include "Files/Networking/Networking.h"
#include "Files/Run/Run.h"
#include "Files/Runner/Runner.h"
#include "Files/Variable/Variable.h"
#include "Platform/MemoryManager.h"

#include <atomic>
#include <cstring>
#include <mutex>

DebugServer *g_DebugServer = nullptr;
// The initialisers follow the field order of DebuggerState: the two -1 values are pingSocket and
// pingReplyValue. Socket id 0 is a valid slot, so "none" has to be -1.
DebuggerState g_Debugger = {false, false, nullptr, nullptr, 0, -1, false, 0, -1, 0.0f, 0, nullptr};

namespace {

const char *const kModule = "Files/Debug/Debug_NetworkInterface";
const char kPingText[] = "QFS:Ping";
constexpr int64_t kPingPeriod = 500000;
constexpr int kServicePollMs = 16;
const char kPingHost[] = "127.0.0.1";

// Atomic and kept apart from the server object, so another thread can ask for the port without
// touching a server that may be going away.
std::atomic<int> s_listeningPort{-1};

// The console mirror: lines come from whichever thread writes the console,
// replies take them from the thread that polls.
std::mutex s_outputMutex;
char *s_output = nullptr;
int s_outputLength = 0;
int s_outputCapacity = 0;

// Which modal box started the service thread, so only its end stops it.
bool s_boxThread = false;
bool s_errorThread = false;

// Copies the bytes because a packet pointer need not be aligned for a 32-bit read; the word is
// taken in the machine's own byte order.
uint32_t Word(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The current source line of a context: its line-table entry mapped through
// the "#line " directives of its text.
int ContextLine(const VMExecContext *ctx) {
  return MapLineDirective(VM_FindLineEntry(ctx->lines, ctx->pc), ctx->source, nullptr);
}

// A poll that leaves the code with its own words while the handlers run,
// and with its trap words again afterwards.
void PollWithCodeRestored() {
  const bool armed = g_VMBreakpointsArmed;
  if (armed) VM_RestoreBreakpoints();
  Debug_PollServer();
  if (armed) VM_ArmBreakpoints();
}

// Polls before it looks at the stop request, so a stop made during the sleep is seen only after
// one more poll. Whoever joins waits for that poll and at most about one 16 ms sleep.
int ServiceThreadMain(Thread *thread) {
  Debug_MarkServiceThread();
  for (;;) {
    PollWithCodeRestored();
    if (Thread_StopRequested(thread)) break;
    Thread_Sleep(kServicePollMs);
  }
  return 0;
}

// The watched table has empty places and also holds the listening socket, which is skipped here
// because it belongs to the server. Each client leaves the server's tables before it is closed and
// released, so the server is not left with a pointer to it.
void ReleaseClients(znServer *server) {
  if (server == nullptr || server->watched == nullptr) return;
  for (int i = 0; i < server->watched->capacity; ++i) {
    znSocket *client = server->watched->sockets[i];
    if (client == nullptr || client == server->listening) continue;
    server->RemoveClient(client);
    client->Close();
    client->Release();
  }
}

} // namespace

// --- server and connection ---------------------------------------------------------------

DebugServer::DebugServer() : server(new znServer(false)), enabled(true) {}

DebugServer::~DebugServer() {
  // Clients are found through the server's own table, so they must go before the server is
  // released.
  ReleaseClients(server);
  server->Release();
  server = nullptr;
}

namespace {

// What the debugger's server hands over of its tool's connection.
class ToolConnection final : public ServerDebugger {
public:
  void LoggedIn() override { Debug_OnLoggedIn(); }
  void Disconnected() override { Debug_OnDisconnected(); }
  void Packet(znSocket *client, IBuffer *reply, const uint8_t *data, int length) override {
    ProcessDebugPacket(client, reply, data, length);
  }
};
// The server is handed this object's address; static storage keeps it valid for as long as a
// server may call it.
ToolConnection s_toolConnection;

} // namespace

// Ownership stays with the caller whatever the result: on false, *holder still exists and
// Debug_PlatformInit deletes it.
bool Debug_CreateServer(DebugServer **holder) {
  DebugConsole.Output("Creating Debugger server port:%d\n", g_DebuggerPort);
  if (holder == nullptr || *holder == nullptr) return false;
  return (*holder)->server->Create(0, g_DebuggerPort, 1, &s_toolConnection) == 0;
}

// The order matters. The service thread polls through g_DebugServer, so it is joined before the
// server is deleted, and the bytecode gets its own words back before the table that holds them is
// cleared. Without a server this returns at once, so a second call does nothing.
void Debug_DestroyServer() {
  if (g_DebugServer == nullptr) return;
  Debug_StopServiceThread();
  VM_RestoreBreakpoints();
  VM_ClearBreakpoints();
  DebuggerDestroyIPSocket();
  delete g_DebugServer;
  g_DebugServer = nullptr;
  g_DebuggerActive = false;
  DebugOutputWanted = false;
  s_listeningPort = -1;
  g_VMStep = VMStepRequest{-1, -1, nullptr, 0, false};
  // Written directly instead of through Debug_SetConnected, which would also print a message, turn
  // the frame limit on and disable the profiler.
  g_Debugger.connected = false;
  g_Debugger.waitForDebugger = false;
  FreeString(g_Debugger.pingHost);
  g_Debugger.pingHost = nullptr;
  g_Debugger.pingPort = 0;
  FreeString(g_Debugger.pendingError);
  g_Debugger.pendingError = nullptr;
  g_Debugger.frameRateSum = 0;
  g_Debugger.frameRateCount = 0;
  Debug_EndWatches();
}

void Debug_PollServer() {
  if (g_DebugServer != nullptr && g_DebugServer->server != nullptr) g_DebugServer->server->Poll();
}

void Debug_PollIfStarted() {
  if (g_DebugServer == nullptr || !g_DebugServer->enabled) return;
  Platform_ProcessMessages();
  Debug_PollServer();
}

int Debug_ListeningPort() { return s_listeningPort.load(); }

bool Debug_WaitingForDebugger() { return g_Debugger.waitForDebugger; }

void Debug_PlatformInit() {
  const CommandLineOptions &o = g_CommandLine;
  // One option is enough: a ping port of 7000 with both flags false still makes the server, since
  // the ping announces something to connect to.
  if (!o.debugger && !o.debuggerWait && o.debuggerPingPort <= 0) return;
  if (g_DebugServer != nullptr) return;
  DebugServer *holder = new DebugServer();
  if (!Debug_CreateServer(&holder)) {
    delete holder;
    return;
  }
  // Published only after the server was created, so a failed start leaves g_DebugServer null and
  // the polling functions do nothing.
  g_DebugServer = holder;
  g_DebuggerActive = true;
  DebugOutputWanted = true;
  // Taken from the socket, not from g_DebuggerPort: when 0 was asked for, only the socket knows
  // which free port it got.
  s_listeningPort = holder->server->listening->port;
  DebugConsole.Output("Debugger listening on 127.0.0.1:%d\n", holder->server->listening->port);
  g_Debugger.waitForDebugger = o.debuggerWait;
  if (o.debuggerPingPort > 0) {
    FreeString(g_Debugger.pingHost);
    // Must be set before DebuggerCreateIPSocket, which gives up when the host is null. The copy is
    // owned and freed in Debug_DestroyServer.
    g_Debugger.pingHost = DupString(kPingHost);
    g_Debugger.pingPort = o.debuggerPingPort;
    DebuggerCreateIPSocket();
  }
}

void Debug_SetConnected(bool connected) {
  g_Debugger.connected = connected;
  if (connected) {
    DebugConsole.Output("Debugger connected\n");
    return;
  }
  DebugConsole.Output("Debugger disconnected\n");
  // The tool may have changed the frame limit and the profiler; with it gone, the limit goes back
  // on and profiling stops.
  Run_SpeedSync = true;
  Profiler_SetEnabled(&g_Profiler, false);
}

bool Debug_IsConnected() { return g_Debugger.connected; }

void Debug_OnLoggedIn() {
  // The announcement has done its work once a tool has logged in. Debug_OnDisconnected does not
  // start it again.
  DebuggerDestroyIPSocket();
  Debug_SetConnected(true);
}

void Debug_OnDisconnected() {
  Debug_ClearBreakpoints();
  // A step left pending would stop the game later with nobody to resume it.
  g_VMStep.mode = -1;
  g_VMStep.breakRequested = false;
  // Lets a game held by the tool run on: with the step mode already -1, this makes the loop in
  // Debug_WaitWhilePaused return false. It also ends the wait before the first room.
  Debug_SetPaused(false);
  Debug_SetConnected(false);
}

void Debug_FrameUpdate() {
  if (g_DebugServer == nullptr) return;
  // Packet handlers look up instructions in the bytecode, so the trap words are taken out for the
  // poll. Arming afterwards is unconditional, unlike in PollWithCodeRestored: this is where
  // breakpoints set while the code was disarmed take effect.
  VM_RestoreBreakpoints();
  Debug_PollServer();
  VM_ArmBreakpoints();
  // The wait lasts as long as Run_Paused is set. A resume, a step or a disconnect clears it, and
  // the flag is dropped first so the first room is entered only once.
  if (g_Debugger.waitForDebugger && !Run_Paused) {
    g_Debugger.waitForDebugger = false;
    Run_EnterFirstRoom();
    Run_Paused = false;
  }
  if (g_Debugger.pingOn) PingIP();
  if (!Run_Paused) {
    // Sum and count together give an average: frames at 60 and 58 leave 118 and 2, so 59. Without
    // the hook a frame adds 0 but is still counted.
    g_Debugger.frameRateSum += g_BuiltinVariableHooks.fpsReal != nullptr ? g_BuiltinVariableHooks.fpsReal() : 0.0f;
    ++g_Debugger.frameRateCount;
  }
}

// --- dispatch -----------------------------------------------------------------------------

void ProcessDebugPacket(znSocket *client, IBuffer *reply, const uint8_t *packet, int length) {
  // The reader closes a connection whose packet lengths lie outside these
  // bounds; a packet handed in directly is held to them as well.
  if (packet == nullptr || length < DEBUG_PACKET_MIN || length > DEBUG_PACKET_MAX) return;
  // A request holds the magic at byte 0, its whole length at byte 8 and its command at byte 12. If
  // the stated length differs from the one received, the packet is dropped without a reply.
  if (Word(packet) != DEBUG_PACKET_MAGIC || Word(packet + 8) != static_cast<uint32_t>(length)) return;
  const uint32_t command = Word(packet + 12);
  switch (command) {
  case 1:
  case 7:
  case 9:
  case 10:
  case 11:
  case 12:
  case 15:
  case 16:
  case 17:
  case 18: Debug_HandleReadCommand(command, client, reply, packet, length); break;
  case 2:
    if (reply != nullptr) {
      reply->Seek(0, 0);
      Debug_SendGameStructure(client, reply);
    }
    break;
  case 3: Debug_SetPaused(true); break;
  case 4: Debug_SetPaused(false); break;
  case 6:
    // The mode follows the 16 header bytes, so it needs a packet of at least 20. A shorter one
    // gets the value of a failed read, which is negative; Debug_WaitWhilePaused then ends as for a
    // plain resume, not a step.
    Debug_Step(length >= 20 ? static_cast<int32_t>(Word(packet + 16)) : static_cast<int32_t>(BUFFER_READ_PAST_END));
    break;
  case 8: Debug_SetBreakpoints(packet, length); break;
  case 13: Debug_Restart(); break;
  case 14: Debug_SendPing(client); break;
  default:
    DebugConsole.Output("ProcessDebugPacket called with unknown command %d\n", static_cast<int>(command));
    break;
  }
}

// --- control -------------------------------------------------------------------------------

void Debug_SetPaused(bool paused) {
  Profiler_SetPaused(&g_Profiler, paused);
  Debug_SetPausedQuiet(paused);
}

void Debug_SetPausedQuiet(bool paused) {
  // The profiler is left alone here, which is the difference from Debug_SetPaused. Only the step's
  // origin is forgotten; its mode stays as it was.
  Run_Paused = paused;
  g_VMStep.line = -1;
  g_VMStep.source = nullptr;
}

void Debug_SetFrameLimit(bool on) { Run_SpeedSync = on; }

void Debug_Step(int mode) {
  // Remembers the line, source and call depth the step starts from, which the machine needs to
  // tell when execution has moved on. With no code running there is no origin: line -1, no source,
  // depth 0.
  if (const VMExecContext *ctx = g_pCurrentExec) {
    g_VMStep.line = ContextLine(ctx);
    g_VMStep.source = ctx->source;
    g_VMStep.depth = ctx->callDepth;
  } else {
    g_VMStep.line = -1;
    g_VMStep.source = nullptr;
    g_VMStep.depth = 0;
  }
  Run_Paused = false;
  g_VMStep.mode = mode;
}

void Debug_Restart() { Command_GameRestart(); }

void Debug_SetBreakpoints(const uint8_t *packet, int length) {
  if (packet == nullptr || length < DEBUG_PACKET_MIN) return;
  Buffer_Standard buffer(const_cast<uint8_t *>(packet), length, buffer_fixed, 1, false);
  DebugRequest request{&buffer, false};
  buffer.Seek(0, DEBUG_PACKET_MIN);
  // Each entry takes 12 bytes, a u64 address and a u32 flag. A count of 3 therefore needs 36 bytes
  // after the header; with fewer the count reads as 0 and no breakpoint changes.
  const uint32_t count = Debug_ReadCount(&request, 12);
  // The table keeps the words found at its addresses, so they are read
  // while the code holds its own.
  const bool armed = g_VMBreakpointsArmed;
  if (armed) VM_RestoreBreakpoints();
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t address = Buffer_ReadU64(&request);
    const uint32_t set = Buffer_ReadU32(&request);
    // Tested before the values are used, since a failed read still returns a number. Entries
    // handled before this one keep their effect.
    if (request.spoilt) break;
    uint8_t *at = Debug_FindInstruction(address);
    // An address that is not the start of a loaded instruction is skipped, and the rest of the
    // list is still handled.
    if (at == nullptr) continue;
    if (set != 0)
      VM_AddBreakpoint(at);
    else
      VM_RemoveBreakpoint(at);
  }
  // Arms only what was armed on entry. When called from a poll that had already restored the code,
  // arming is left to that caller.
  if (armed) VM_ArmBreakpoints();
}

void Debug_ClearBreakpoints() {
  // Trap words never outlive their breakpoints, also when the service
  // thread notices the disconnect while they are armed.
  VM_RestoreBreakpoints();
  // Comes after the restore because the table holds the only copy of the words that the traps
  // replaced.
  VM_ClearBreakpoints();
}

void Debug_SendPing(znSocket *client) {
  uint8_t reply[16];
  // In a reply the length is the second word and the command the third, whereas a request has them
  // third and fourth. The length 16 is the whole packet, header included.
  const uint32_t words[4] = {DEBUG_PACKET_MAGIC, 16, 14, static_cast<uint32_t>(g_Debugger.pingReplyValue)};
  std::memcpy(reply, words, sizeof reply);
  if (client != nullptr) client->Send(reply, sizeof reply);
}

bool Debug_WaitWhilePaused() {
  // A breakpoint met while a step was pending stops here: the step is
  // over, or the wait would end at once and the game run past the breakpoint.
  g_VMStep.mode = -1;
  g_VMStep.breakRequested = false;
  Run_Paused = true;
  for (;;) {
    Platform_ProcessMessages();
    Debug_PollServer();
    // Tested before the pause flag, because Debug_Step clears Run_Paused as well; the other way
    // round a step would be reported as a plain resume. True means step, false means resumed or
    // the server is gone.
    if (g_VMStep.mode >= 0) return true;
    if (!Run_Paused || g_DebugServer == nullptr) return false;
  }
}

// --- console mirror -------------------------------------------------------------------------------

void Debug_AppendOutput(const char *text) {
  if (text == nullptr) return;
  std::lock_guard<std::mutex> lock(s_outputMutex);
  if (s_output == nullptr) {
    s_output = static_cast<char *>(MemoryManager_Alloc(DEBUG_OUTPUT_CAPACITY, kModule, __LINE__, MEMORY_ZERO_FILL));
    s_outputLength = 0;
    s_outputCapacity = DEBUG_OUTPUT_CAPACITY;
  }
  const size_t length = std::strlen(text);
  // Text goes in whole or not at all, and at most 32766 characters are held. With 32760 stored, 6
  // more fit but 7 are dropped; a shorter text may still fit later.
  if (static_cast<size_t>(s_outputLength) + length >= static_cast<size_t>(DEBUG_OUTPUT_CAPACITY - 1)) return;
  // The extra byte is the terminating zero, which keeps the buffer a valid string for
  // Debug_WriteOutput.
  std::memcpy(s_output + s_outputLength, text, length + 1);
  s_outputLength += static_cast<int>(length);
}

const char *Debug_OutputText(int *length) {
  std::lock_guard<std::mutex> lock(s_outputMutex);
  if (length != nullptr) *length = s_outputLength;
  return s_output;
}

void Debug_ClearOutput() {
  std::lock_guard<std::mutex> lock(s_outputMutex);
  s_outputLength = 0;
  if (s_output != nullptr) s_output[0] = 0;
}

int Debug_OutputCapacity() {
  std::lock_guard<std::mutex> lock(s_outputMutex);
  return s_outputCapacity;
}

void Debug_WriteOutput(IBuffer *reply) {
  // Writing and emptying share one lock, so a line from another thread cannot arrive between them
  // and be lost. Debug_ClearOutput cannot be called here, as it would lock the same non-recursive
  // mutex again.
  std::lock_guard<std::mutex> lock(s_outputMutex);
  Debug_WriteString(reply, s_output != nullptr ? s_output : "");
  s_outputLength = 0;
  if (s_output != nullptr) s_output[0] = 0;
}

// --- service thread ----------------------------------------------------------------------------------

void Debug_StartServiceThread() {
  // Done before the check for a running thread, so the profiler is paused for a nested box too.
  Profiler_SetPaused(&g_Profiler, true);
  if (g_Debugger.serviceThread != nullptr) return;
  g_VMStep.breakRequested = false;
  Thread *thread = new Thread();
  Thread_Init(thread);
  // If the thread cannot start, serviceThread stays null and the box runs without polling.
  // Debug_StopServiceThread then only takes the profiler out of its pause.
  if (!thread->Start(ServiceThreadMain, nullptr)) {
    Thread_Destroy(thread);
    delete thread;
    return;
  }
  g_Debugger.serviceThread = thread;
}

void Debug_StopServiceThread() {
  Thread *thread = g_Debugger.serviceThread;
  if (thread != nullptr) {
    // Joined before the profiler is touched: the thread's packets may
    // still pause or enable it until then.
    Thread_RequestStop(thread);
    thread->Join();
    Thread_Destroy(thread);
    delete thread;
    g_Debugger.serviceThread = nullptr;
  }
  Profiler_SetPaused(&g_Profiler, false);
}

// --- ping ----------------------------------------------------------------------------------------------

void DebuggerCreateIPSocket() {
  if (g_Debugger.pingHost == nullptr) return;
  DebugConsole.Output("DebuggerCreateIPSocket\n");
  int index = -1;
  // The socket comes from the built-in script function, looked up by name, so it sits in the same
  // slot table as the game's own sockets.
  if (!FindFunctionIndex("network_create_socket", &index) || index < 0 || index >= g_BuiltinCount ||
      g_Builtins[index].function == nullptr)
    return;
  ScriptValue result = MakeReal(-1);
  ScriptValue argument = MakeReal(1);
  g_Builtins[index].function(result, nullptr, nullptr, 1, &argument);
  // Starts from -1 and accepts only a real number, so a failed call or another kind of result
  // leaves pinging off.
  g_Debugger.pingSocket = KindOf(result) == static_cast<int>(KIND_REAL) ? static_cast<int>(result.real) : -1;
  FreeValue(result);
  g_Debugger.pingOn = g_Debugger.pingSocket >= 0;
}

void PingIP() {
  const int64_t now = Timing_Time();
  // Called every frame but sends at most about twice a second: after a ping at 1,000,000
  // microseconds, 1,500,000 is still too early and 1,500,001 sends. The time is stored before the
  // socket is checked, so failed attempts are spaced the same way.
  if (now - g_Debugger.lastPing <= kPingPeriod) return;
  g_Debugger.lastPing = now;
  DebugConsole.Output("PingIP %s Port:%d\n", g_Debugger.pingHost != nullptr ? g_Debugger.pingHost : "",
                      g_Debugger.pingPort);
  const int id = g_Debugger.pingSocket;
  // Checked at each ping, since the slot may have been freed or emptied since the socket was made.
  if (id < 0 || id >= NETWORK_SLOTS || !g_NetworkSlots[id].used || g_NetworkSlots[id].socket == nullptr) return;
  // Sends the 8 characters without their terminating zero.
  const int sent = g_NetworkSlots[id].socket->SendDatagram(g_Debugger.pingHost, g_Debugger.pingPort, kPingText,
                                                           static_cast<int>(sizeof kPingText - 1), false);
  DebugConsole.Output("---sent= %d\n", sent);
}

void DebuggerDestroyIPSocket() {
  if (g_Debugger.pingSocket >= 0) {
    DebugConsole.Output("DebuggerDestroyIPSocket %d\n", g_Debugger.pingSocket);
    Network_DestroySlot(g_Debugger.pingSocket);
    g_Debugger.pingSocket = -1;
  }
  g_Debugger.pingOn = false;
}

void Debug_ServeDuringModal(bool start) {
  if (start) {
    // A start without a tool, or while a box already has the thread, is ignored. The end looks
    // only at s_boxThread, so the thread is stopped even if the tool disconnected meanwhile.
    if (!Debug_IsConnected() || s_boxThread) return;
    s_boxThread = true;
    Debug_StartServiceThread();
  } else if (s_boxThread) {
    s_boxThread = false;
    Debug_StopServiceThread();
  }
}

// --- callback tables
// ------------------------------------------------------------------------------------------------

namespace {

void AppendOutputHook(const char *text) { Debug_AppendOutput(text); }

// The result can be dropped because a requested step is already in g_VMStep, where the machine
// finds it.
void WaitWhilePausedHook() { Debug_WaitWhilePaused(); }

void ErrorDialogHook(const char *text, bool begin) {
  if (begin) {
    if (!Debug_IsConnected() || s_errorThread) return;
    FreeString(g_Debugger.pendingError);
    // The text and the pause are in place before the thread starts, because its replies may read
    // them at once. At the end the thread is joined before the text is freed. Run_Paused is not
    // cleared there, so the game stays paused until something resumes it.
    g_Debugger.pendingError = DupString(text != nullptr ? text : "");
    Run_Paused = true;
    s_errorThread = true;
    Debug_StartServiceThread();
  } else if (s_errorThread) {
    s_errorThread = false;
    Debug_StopServiceThread();
    FreeString(g_Debugger.pendingError);
    g_Debugger.pendingError = nullptr;
  }
}

} // namespace

// The hooks can be installed whether or not a debugger was asked for: the frame update returns
// without a server, and the error dialog hook starts nothing unless a tool is connected.
void Debug_Install() {
  g_FrameStageHooks.debugFrameUpdate = Debug_FrameUpdate;
  g_GameStageHooks.debuggerWaiting = Debug_WaitingForDebugger;
  g_DebugAppendOutputHook = AppendOutputHook;
  g_CodeDebuggerHooks.waitWhilePaused = WaitWhilePausedHook;
  g_CodeDebuggerHooks.errorDialog = ErrorDialogHook;
  Profiler_Install();
  DebugOverlay_Install();
}
