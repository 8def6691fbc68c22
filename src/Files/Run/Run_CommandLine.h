// The command line with its option state and parameter table, and the
// command line of the next cycle of the restart loop: what the start-up
// parses and every subsystem reads.
#pragma once

#include "Files/Runner/Runner.h"

#include <cstdint>

// ---- Command line ----
constexpr int COMMANDLINE_TOKEN_CAPACITY = 4096;
constexpr int COMMANDLINE_MAX_PARAMETERS = 100;
constexpr int COMMANDLINE_ENTRY_CAPACITY = 8192;   // the buffer main builds
constexpr int COMMANDLINE_RESTART_CAPACITY = 4096; // the buffer a restart builds

// Options that other subsystems read. The strings are owned (DupString).
struct CommandLineOptions {
  // Reset at every parse.
  bool debugMode;           // "-debug" before any "-game"
  bool noExtensions;        // "-ext"
  bool recordInput;         // "-record"
  bool playbackInput;       // "-playback"
  bool noAudio;             // "-noaudio"
  bool inAWindow;           // "-inawindow"
  int32_t debugOverlay;     // 2 from "-debug", bit 0x10 from "-audiodebug"
  bool debugger;            // "-debugger": the remote debugger's server
  bool debuggerWait;        // "-debuggerwait": the first room waits for the debugger
  int32_t debuggerPingPort; // "-debuggerping <port>": ping 127.0.0.1 there until a tool logs in
  // Kept across cycles.
  bool noErrors;         // "-noerrors": error dialogs stay off for the run
  bool noExternalCalls;  // "-steam"
  bool software;         // "-software" (nothing reads it)
  bool clearByQuad;      // "-intel"
  bool intel;            // "-intel" (nothing reads it)
  bool networkDebug;     // "-networkdebug"
  bool vanillaGfx;       // "-vanillaGFX" (nothing reads it)
  bool output;           // "-output"
  bool debugOutput;      // "-debugoutput"
  bool headlessExit;     // "-headless": the first room's creation code ends the process
  bool headlessNoSplash; // "-headless": no splash
  bool headlessOther;    // "-headless": read by nothing
  char *recordFile;      // "-record" / "-playback"
  char *dirFolder;       // "-dir"
  char *outputFile;      // "-output"
  char *debugOutputFile; // "-debugoutput"
  char *profileDumpFile; // "-profiledump"
  int32_t profileDumpInterval;
};
extern CommandLineOptions g_CommandLine;

extern char *Run_GameFile;   // "-game"
extern char *Run_ExitGame;   // "-exit"
extern char *Run_LaunchArgs; // "qfplayer:" token
extern char *Run_NextGame;   // zng_player_run: the game to run next
extern char *Run_ReturnGame; // zng_player_run: the game to come back to
// CurrentGamePath, the path a way back names, is the loader's (Runner_Launch.h).
// Run_StartedFromGame is g_IsLaunchedGame of the launch state (Runner_Launch.h).

extern bool Run_Restart;  // the restart loop runs another cycle
extern bool Run_FirstRun; // cleared at the end of every cycle

// The command-line buffer (owned, memory manager); null before main built it.
extern char *Run_CommandLine;
extern int Run_CommandLineCapacity;

// The token cut last; empty before every cut.
const char *CommandLine_Token();
// Cuts the token at position of text; returns the position after it.
int CommandLine_NextToken(int position, const char *text);
void CommandLine_Parse(const char *text);

// The parameter table behind parameter_count and parameter_string.
int CommandLine_ParameterCount();
// Token i (index already rounded), or "" outside the table.
const char *CommandLine_Parameter(int index);
void CommandLine_FreeParameters();

// Builds the first command line from the program arguments (every argument
// followed by a blank, then "-game game.unx"), replacing Run_CommandLine.
void CommandLine_BuildInitial(int argc, char **argv);
// After a shutdown: a next game replaces the command line and sets Run_Restart.
void Runner_BuildRestartCommandLine();
// Frees the option strings and the command line (end of the process, tests).
void CommandLine_FreeAll();
