// The command line: tokens, the option table, the parameter table and the
// command line of the next cycle of the restart loop.
#include "Files/Run/Run_CommandLine.h"

#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"
#include "Files/IO/IO.h"
#include "Files/Run/Run_Global.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char *const kModule = "Quillfire";

char g_Token[COMMANDLINE_TOKEN_CAPACITY];
char *g_Parameters[COMMANDLINE_MAX_PARAMETERS];
int g_ParameterCount = 0;

// A separator is every byte below '!' taken as a signed 8-bit value: blanks,
// control characters and every byte from 0x80 up.
bool IsSeparator(char c) { return static_cast<signed char>(c) < 33; }

void ReplaceText(char **slot, const char *text) {
  FreeString(*slot);
  *slot = DupString(text);
}

char *AllocCommandLine(int capacity) {
  return static_cast<char *>(MemoryManager_Alloc(static_cast<size_t>(capacity), kModule, __LINE__, 1));
}

void SetCommandLine(char *buffer, int capacity) {
  MemoryManager_Free(Run_CommandLine);
  Run_CommandLine = buffer;
  Run_CommandLineCapacity = capacity;
}

// A path can only travel between double quotes, and the tokenizer has no
// escape for a quote inside them.
bool Quotable(const char *path) { return std::strchr(path, '"') == nullptr; }

} // namespace

CommandLineOptions g_CommandLine = {};
char *Run_GameFile = nullptr;
char *Run_ExitGame = nullptr;
char *Run_LaunchArgs = nullptr;
char *Run_NextGame = nullptr;
char *Run_ReturnGame = nullptr;
bool Run_Restart = true;
bool Run_FirstRun = true;
char *Run_CommandLine = nullptr;
int Run_CommandLineCapacity = 0;

const char *CommandLine_Token() { return g_Token; }

int CommandLine_NextToken(int position, const char *text) {
  g_Token[0] = 0;
  if (text == nullptr || text[position] == 0) return position;
  while (text[position] != 0 && IsSeparator(text[position])) ++position;
  if (text[position] == 0) return position;
  bool quoted = false;
  int length = 0;
  while (text[position] != 0 && (!IsSeparator(text[position]) || quoted)) {
    char c = text[position++];
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    // A longer token is cut to the buffer; the rest of it is still consumed.
    if (length < COMMANDLINE_TOKEN_CAPACITY - 1) g_Token[length++] = c;
  }
  g_Token[length] = 0;
  if (g_ParameterCount < COMMANDLINE_MAX_PARAMETERS) g_Parameters[g_ParameterCount++] = DupString(g_Token);
  return position;
}

void CommandLine_Parse(const char *text) {
  CommandLineOptions &o = g_CommandLine;
  o.debugMode = false;
  o.noExtensions = false;
  o.recordInput = false;
  o.playbackInput = false;
  g_UseVM = true;
  o.noAudio = false;
  o.inAWindow = false;
  o.debugOverlay = 0;
  o.debugger = false;
  o.debuggerWait = false;
  o.debuggerPingPort = 0;
  if (text == nullptr) {
    IO_SetRecordOptions(o.recordFile, false, false);
    return;
  }
  // Copies of an earlier parse are released, not reused.
  CommandLine_FreeParameters();

  bool gameSeen = false;
  int position = 0;
  // Cuts the argument of an option; a missing one gives the empty string.
  auto argument = [&]() -> const char * {
    position = CommandLine_NextToken(position, text);
    return g_Token;
  };
  while (text[position] != 0) {
    position = CommandLine_NextToken(position, text);
    const char *t = g_Token;
    if (std::strcmp(t, "-debug") == 0) {
      if (!gameSeen) {
        o.debugMode = true;
        o.debugOverlay = 2;
      }
    } else if (std::strcmp(t, "-trace") == 0) {
      g_VMTrace = true;
    } else if (std::strcmp(t, "-ext") == 0) {
      o.noExtensions = true;
    } else if (std::strcmp(t, "-noerrors") == 0) {
      o.noErrors = true;
      g_ErrorDialogsEnabled = false;
    } else if (std::strcmp(t, "-oldexec") == 0) {
      g_UseVM = false;
    } else if (std::strcmp(t, "-noaudio") == 0) {
      o.noAudio = true;
    } else if (std::strcmp(t, "-inawindow") == 0) {
      o.inAWindow = true;
    } else if (std::strcmp(t, "-game") == 0) {
      ReplaceText(&Run_GameFile, argument());
      gameSeen = true;
    } else if (std::strcmp(t, "-exit") == 0) {
      ReplaceText(&Run_ExitGame, argument());
    } else if (std::strcmp(t, "-dir") == 0) {
      ReplaceText(&o.dirFolder, argument());
    } else if (std::strcmp(t, "-record") == 0) {
      o.recordInput = true;
      ReplaceText(&o.recordFile, argument());
    } else if (std::strcmp(t, "-playback") == 0) {
      o.playbackInput = true;
      ReplaceText(&o.recordFile, argument());
    } else if (std::strcmp(t, "-steam") == 0) {
      o.noExternalCalls = true;
    } else if (std::strcmp(t, "-software") == 0) {
      o.software = true;
    } else if (std::strcmp(t, "-intel") == 0) {
      o.clearByQuad = true;
      o.intel = true;
    } else if (std::strcmp(t, "-audiodebug") == 0) {
      o.debugOverlay |= 0x10;
    } else if (std::strcmp(t, "-networkdebug") == 0) {
      o.networkDebug = true;
    } else if (std::strcmp(t, "-vanillaGFX") == 0) {
      o.vanillaGfx = true;
    } else if (std::strcmp(t, "-output") == 0) {
      o.output = true;
      ReplaceText(&o.outputFile, argument());
    } else if (std::strcmp(t, "-debugoutput") == 0) {
      o.debugOutput = true;
      ReplaceText(&o.debugOutputFile, argument());
    } else if (std::strcmp(t, "-headless") == 0) {
      o.headlessExit = true;
      g_HeadlessRun = true;
      o.headlessNoSplash = true;
      o.headlessOther = true;
    } else if (std::strcmp(t, "-profiledump") == 0) {
      ReplaceText(&o.profileDumpFile, argument());
      o.profileDumpInterval = std::atoi(argument());
    } else if (std::strcmp(t, "-debugger") == 0) {
      o.debugger = true;
    } else if (std::strcmp(t, "-debuggerwait") == 0) {
      o.debuggerWait = true;
    } else if (std::strcmp(t, "-debuggerping") == 0) {
      const int port = std::atoi(argument());
      o.debuggerPingPort = port > 0 && port <= 65535 ? port : 0;
    } else if (std::strncmp(t, "qfplayer:", 9) == 0) {
      char *copy = DupString(t);
      size_t n = std::strlen(copy);
      if (n > 0 && copy[n - 1] == '/') copy[n - 1] = 0;
      size_t skip = std::strncmp(copy, "qfplayer://", 11) == 0 ? 11 : 9;
      if (skip > std::strlen(copy)) skip = std::strlen(copy);
      ReplaceText(&Run_LaunchArgs, copy + skip);
      FreeString(copy);
    }
  }
  // The input layer opens the file at its start-up.
  IO_SetRecordOptions(o.recordFile, o.recordInput, o.playbackInput);
}

int CommandLine_ParameterCount() { return g_ParameterCount; }

const char *CommandLine_Parameter(int index) {
  if (index < 0 || index >= g_ParameterCount || g_Parameters[index] == nullptr) return "";
  return g_Parameters[index];
}

void CommandLine_FreeParameters() {
  for (int i = 0; i < g_ParameterCount; ++i) {
    FreeString(g_Parameters[i]);
    g_Parameters[i] = nullptr;
  }
  g_ParameterCount = 0;
}

void CommandLine_BuildInitial(int argc, char **argv) {
  static const char kGameToken[] = "-game game.unx";
  char *buffer = AllocCommandLine(COMMANDLINE_ENTRY_CAPACITY);
  size_t used = 0;
  const size_t room = COMMANDLINE_ENTRY_CAPACITY - sizeof kGameToken; // the game token always fits
  for (int i = 1; i < argc; ++i) {
    size_t n = std::strlen(argv[i]);
    if (used + n + 1 > room) {
      DebugConsole.Output("CommandLine: argument %d does not fit and is dropped\n", i);
      continue;
    }
    std::memcpy(buffer + used, argv[i], n);
    used += n;
    buffer[used++] = ' ';
  }
  std::memcpy(buffer + used, kGameToken, sizeof kGameToken);
  SetCommandLine(buffer, COMMANDLINE_ENTRY_CAPACITY);
}

void Runner_BuildRestartCommandLine() {
  if (Run_NextGame == nullptr) return;
  bool withReturn = Run_ReturnGame != nullptr;
  char *buffer = AllocCommandLine(COMMANDLINE_RESTART_CAPACITY);
  int n;
  if (!Quotable(Run_NextGame) || (withReturn && !Quotable(Run_ReturnGame))) {
    n = -1;
  } else if (withReturn) {
    n = std::snprintf(buffer, COMMANDLINE_RESTART_CAPACITY, "-game \"%s\" -exit \"%s\"", Run_NextGame,
                      Run_ReturnGame);
  } else {
    n = std::snprintf(buffer, COMMANDLINE_RESTART_CAPACITY, "-game \"%s\"", Run_NextGame);
  }
  // A cut command line could leave a quote open and lose the exit target, so
  // a path that does not travel whole ends the restart loop instead.
  if (n < 0 || n >= COMMANDLINE_RESTART_CAPACITY) {
    DebugConsole.Output("Unable to run the next game: its path cannot be passed on: %s\n", Run_NextGame);
    MemoryManager_Free(buffer);
  } else {
    if (withReturn) {
      std::fputs(buffer, stdout);
      std::fflush(stdout);
      g_IsLaunchedGame = true;
    }
    SetCommandLine(buffer, COMMANDLINE_RESTART_CAPACITY);
    Run_Restart = true;
  }
  FreeString(Run_NextGame);
  Run_NextGame = nullptr;
  FreeString(Run_ReturnGame);
  Run_ReturnGame = nullptr;
}

void CommandLine_FreeAll() {
  CommandLine_FreeParameters();
  char **texts[] = {&Run_GameFile,
                    &Run_ExitGame,
                    &Run_LaunchArgs,
                    &Run_NextGame,
                    &Run_ReturnGame,
                    &CurrentGamePath,
                    &g_CommandLine.recordFile,
                    &g_CommandLine.dirFolder,
                    &g_CommandLine.outputFile,
                    &g_CommandLine.debugOutputFile,
                    &g_CommandLine.profileDumpFile};
  for (char **t : texts) {
    FreeString(*t);
    *t = nullptr;
  }
  SetCommandLine(nullptr, 0);
}
