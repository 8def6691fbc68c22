/*
 * Formats printf-style text and sends it to standard output, with a copy for the debugger hook
 * when wanted, or collects it in a growing heap buffer. Both Output methods return the full
 * formatted length, even where a fixed buffer cut the text. ShowMessage falls back to the log when
 * no enabled dialog exists.
 */
#include "Platform/Console.h"

#include "Platform/Linux/TDialogM.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>

TConsole DebugConsole;
bool DebugOutputWanted = false;
void (*g_DebugAppendOutputHook)(const char *text) = nullptr;

namespace {
constexpr int kErrStreamStartCapacity = 102400;
constexpr int kScratchSize = 16384;
char g_scratch[kScratchSize];
} // namespace

int TConsole::OutputV(const char *format, va_list args) {
  va_list copy;
  // The first formatting pass uses up args, so the hook's pass needs its own copy.
  va_copy(copy, args);
  int n = std::vprintf(format, args);
  if (DebugOutputWanted && g_DebugAppendOutputHook != nullptr) {
    char buffer[4096];
    std::vsnprintf(buffer, sizeof buffer, format, copy);
    g_DebugAppendOutputHook(buffer);
  }
  va_end(copy);
  return n;
}

int TConsole::Output(const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = OutputV(format, args);
  va_end(args);
  return n;
}

TErrStreamConsole::TErrStreamConsole() : m_capacity(kErrStreamStartCapacity) {
  m_text = static_cast<char *>(
      MemoryManager_Alloc(static_cast<size_t>(m_capacity), "Files/Code/VM_Exec", __LINE__, MEMORY_ZERO_FILL));
}

TErrStreamConsole::~TErrStreamConsole() { MemoryManager_Free(m_text); }

void TErrStreamConsole::Append(const char *text) {
  int add = static_cast<int>(std::strlen(text));
  int have = static_cast<int>(std::strlen(m_text));
  // Grows early: with 102000 characters held in 102400 bytes, adding 398 reaches the limit and
  // makes the capacity 103822.
  if (add + have + 2 >= m_capacity) {
    m_capacity = add + m_capacity + 1024;
    m_text = static_cast<char *>(
        MemoryManager_Realloc(m_text, static_cast<size_t>(m_capacity), "Files/Code/VM_Exec", __LINE__, 0));
  }
  // The extra byte carries the terminator, which the next call's strlen needs to find the end.
  std::memcpy(m_text + have, text, static_cast<size_t>(add) + 1);
}

int TErrStreamConsole::Output(const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(g_scratch, kScratchSize, format, args);
  va_end(args);
  Append(g_scratch);
  return n;
}

void ShowMessage(const char *text) {
  if (TheDialog != nullptr && TheDialog->IsEnabled()) {
    TheDialog->ShowMessage(
        Window_GetCaption(), text, [](int value) { DialogSyncResult = value; }, true);
    return;
  }
  DebugConsole.Output("ShowMessage: %s\n", text ? text : "");
}
