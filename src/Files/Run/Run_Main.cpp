/*
 * Joins the program's arguments into one line, moves to the executable's folder and starts the
 * memory manager before it checks that game.unx is there. The name is relative, so the chdir has
 * to come before the stat. A failed chdir or stat returns 1.
 */
#include "Files/Run/Run_Main.h"

#include "Files/Base/Console.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ExeFolder() {
  char buffer[4096];
  // readlink writes no terminator, so one byte of the buffer is kept back for the zero.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  buffer[n] = 0;
  std::string path(buffer);
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

} // namespace

int Quillfire_Main(int argc, char **argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    commandLine += argv[i];
    commandLine += ' ';
  }
  commandLine += "-game game.unx";
  if (chdir(ExeFolder().c_str()) != 0) {
    DebugConsole.Output("Unable to enter the program's folder\n");
    return 1;
  }
  MemoryManager_Init();
  DebugConsole.Output("CommandLine: %s\n", commandLine.c_str());
  DebugConsole.Output("MemoryManager allocated: %d\n", MemoryManager_TotalBytes());
  struct stat st;
  if (stat("game.unx", &st) != 0) {
    DebugConsole.Output("Unable to find game!!: %s\n", "game.unx");
    std::fflush(stdout);
    return 1;
  }
  return 0;
}
