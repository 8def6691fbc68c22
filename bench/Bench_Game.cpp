/*
 * Brings a linked game up inside the calling process, stage by stage until its first room runs,
 * with stdout pointed at /dev/null for just as long as the start-up takes.
 */
#include "Bench_Game.h"

#include "Files/Code/Code_Main.h"
#include "Files/IO/IO_Main.h"
#include "Files/Quillfire.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Global.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Runner/Runner_Link.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace bench {

QuietStdout::QuietStdout() {
  // Without the flush, text still in stdio's buffer would come out after the switch and be lost.
  std::fflush(stdout);
  saved = dup(1);
  FILE *null = std::fopen("/dev/null", "w");
  dup2(fileno(null), 1);
  std::fclose(null);
}

QuietStdout::~QuietStdout() {
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
}

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool StartLinkedGame(void (*linkInit)(CompiledGameLink *link)) {
  QuietStdout quiet;
  CommandLine_Parse("-noaudio");
  g_CompiledGameHooks.linkInit = linkInit;
  g_RunnerHooks.exitProcess = [](int code) { std::exit(code); };
  if (!Runner_EarlyInit()) return false;
  RunnerLoadGame("");
  // The outcome of the load is read from the global image pointer.
  if (g_ArchiveImage == nullptr) return false;
  ScanGameHeader(g_ArchiveImage, g_ArchiveSize);
  IO_Init();
  VM_Init();
  return PrepareGame() && Run_Running;
}

} // namespace bench
