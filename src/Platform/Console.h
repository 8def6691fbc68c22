// The consoles: every trace and error line goes through DebugConsole, which
// writes to standard output and mirrors the text to a remote debugger that
// asked for it. TErrStreamConsole collects formatted text in memory.
#pragma once

#include <cstdarg>

struct tagIConsole {
  virtual ~tagIConsole() = default;
  virtual int Reserved(int a, int b) = 0; // returns 1 and does nothing in both consoles
  virtual int Output(const char *format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

class TConsole : public tagIConsole {
public:
  constexpr TConsole() = default;
  int Reserved(int, int) override { return 1; }
  int Output(const char *format, ...) override __attribute__((format(printf, 2, 3)));
  int OutputV(const char *format, va_list args);
};

class TErrStreamConsole : public tagIConsole {
public:
  TErrStreamConsole();
  ~TErrStreamConsole() override;
  TErrStreamConsole(const TErrStreamConsole &) = delete;
  TErrStreamConsole &operator=(const TErrStreamConsole &) = delete;

  int Reserved(int, int) override { return 1; }
  int Output(const char *format, ...) override __attribute__((format(printf, 2, 3)));
  // Appends text verbatim, never reading it as a format.
  void Append(const char *text);
  const char *GetText() const { return m_text; }
  int Capacity() const { return m_capacity; }

private:
  int m_capacity;
  char *m_text;
};

extern TConsole DebugConsole;

// Callbacks filled by the remote debugger: while DebugOutputWanted is set, every
// console line is also handed to the debugger's output buffer.
extern bool DebugOutputWanted;
extern void (*g_DebugAppendOutputHook)(const char *text);

// A modal message box with the window's caption while the dialogs are
// enabled; without them the text is logged.
void ShowMessage(const char *text);
