/*
 * Resolves the process's own executable link on first use and keeps the answer in a managed heap
 * copy until it is freed.
 */
#include "Platform/Linux/ExePath.h"

#include "Platform/Console.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <unistd.h>

namespace {
char *g_ExePath = nullptr;
}

const char *Platform_GetExePath() {
  if (g_ExePath != nullptr) return g_ExePath;
  char buffer[4096];
  // readlink adds no terminator, so one byte is held back for the zero written below.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n < 1) return "";
  buffer[n] = 0;
  DebugConsole.Output("ExeName= %s\n", buffer);
  g_ExePath = static_cast<char *>(MemoryManager_Alloc(static_cast<size_t>(n) + 1, "Linux/QuillfireM", __LINE__, 0));
  std::memcpy(g_ExePath, buffer, static_cast<size_t>(n) + 1);
  return g_ExePath;
}

void Platform_FreeExePath() {
  MemoryManager_Free(g_ExePath);
  g_ExePath = nullptr;
}
