// The remote debugger: one debugging tool connected over TCP pauses and
// resumes the game, steps it through bytecode line by line, sets
// breakpoints, restarts it, reads its structure and state, evaluates
// watches and reads the profiler. This is its server, its control, the
// dispatch of received packets and the read commands; the game-structure
// packet and the state dumps are Debug_GameData.
//
// The debugger is active only while its server exists, and the server is
// made only when the command line asks for it: "-debugger" (the header's
// port, 6502 unless the game gives another; 0 takes a free one),
// "-debuggerwait" (the game waits paused before its first room) or
// "-debuggerping <port>" (announces the runtime to 127.0.0.1 on that UDP
// port until a tool logs in). It listens on 127.0.0.1 only.
#pragma once

#include "Files/Networking/Networking.h"

#include <cstdint>

class IBuffer;
class Thread;
class znServer;
class znSocket;

// The listening server.
class DebugServer {
public:
  DebugServer();
  ~DebugServer();
  DebugServer(const DebugServer &) = delete;
  DebugServer &operator=(const DebugServer &) = delete;

  znServer *server; // owned; made raw-flag false
  bool enabled;
};
extern DebugServer *g_DebugServer;

// The rest of the debugger's process-wide state. Step mode, origin and the
// break request are the bytecode machine's step request (g_VMStep); the
// pause flag is Run_Paused and the frame limit Run_SpeedSync.
struct DebuggerState {
  bool connected;
  bool waitForDebugger;
  char *pendingError; // the text of an error dialog open while connected
  char *pingHost;     // null: no pinging
  int pingPort;
  int pingSocket; // socket-table id, -1 none
  bool pingOn;
  int64_t lastPing; // microseconds
  int32_t pingReplyValue;
  float frameRateSum; // fps_real of every unpaused frame since the last status reply
  int frameRateCount;
  Thread *serviceThread; // polls the server while a modal box runs
};
extern DebuggerState g_Debugger;

constexpr uint32_t DEBUG_PACKET_MAGIC = netwire::kDebugMagic;
constexpr uint32_t DEBUG_REQUEST_WORD = netwire::kDebugHeaderSize;
// The packet lengths a connection may carry; any other closes it.
constexpr int DEBUG_PACKET_MIN = netwire::kDebugPacketMin;
constexpr int DEBUG_PACKET_MAX = netwire::kDebugPacketMax;
constexpr int DEBUG_OUTPUT_CAPACITY = 32768;
constexpr int DEBUG_DEFAULT_PORT = 6502;

// --- server and connection ---------------------------------------------------------
bool Debug_CreateServer(DebugServer **holder);
// Ends the debugger: breakpoints restored and forgotten, the server closed.
void Debug_DestroyServer();
void Debug_PollServer();
void Debug_PollIfStarted();
void Debug_FrameUpdate();
void Debug_SetConnected(bool connected);
bool Debug_IsConnected();
// Reads the debugger options of the command line and makes the server.
void Debug_PlatformInit();
// The port the server listens on, -1 without one (any thread may ask).
int Debug_ListeningPort();
// Start-up: the game waits for the debugger before its first room.
bool Debug_WaitingForDebugger();

// --- what the tool's connection calls ----------------------------------------------------
void Debug_OnLoggedIn();
void Debug_OnDisconnected();
void ProcessDebugPacket(znSocket *client, IBuffer *reply, const uint8_t *packet, int length);

// --- control -------------------------------------------------------------------------------
void Debug_SetPaused(bool paused);
void Debug_Step(int mode);
void Debug_Restart();
void Debug_SetBreakpoints(const uint8_t *packet, int length);
void Debug_ClearBreakpoints();
void Debug_SendPing(znSocket *client);
bool Debug_WaitWhilePaused();
void Debug_SetFrameLimit(bool on);
void Debug_SetPausedQuiet(bool paused);

// --- console mirror and modal boxes --------------------------------------------------------
void Debug_AppendOutput(const char *text);
// The buffered console text, which the next status or paused-state reply
// sends and empties (Debug_WriteOutput); *length its characters. Made on the
// first line, 0 capacity before.
const char *Debug_OutputText(int *length);
void Debug_ClearOutput();
int Debug_OutputCapacity();
void Debug_StartServiceThread();
void Debug_StopServiceThread();

// --- ping ------------------------------------------------------------------------------------
void DebuggerCreateIPSocket();
void DebuggerDestroyIPSocket();
void PingIP();

// --- read commands (1, 7, 9 to 12, 15 to 18) -------------------------------------------------
void Debug_HandleReadCommand(uint32_t command, znSocket *client, IBuffer *reply, const uint8_t *packet, int length);
// The watches' scratch instance goes with the debugger.
void Debug_EndWatches();

// Joins the debugger to the loop, the machine, the console and the dialogs;
// the profiler's marks too.
void Debug_Install();
