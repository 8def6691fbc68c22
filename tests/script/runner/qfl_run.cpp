// Conformance runner (test support): runs one QFL source file as a program in
// the chosen engine and prints what it writes with show_debug_message and any
// error report.
//
//   qfl_run [-window] vm|tree FILE
//
// With -window the game window is opened and the renderer started (a frame
// begun) before the program runs, so the window, surface and matrix
// built-ins have what they work on. It needs an X server: DISPLAY, or the
// test X server named in the file QF_XVFB_FILE points at.
//
// The file holds the main program, then optionally scripts, each starting at a
// line "#script NAME"; the host is described in qfl_host.h.
#include "qfl_host.h"

#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Graphics/Graphics_Support.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Platform/Linux/TFormM.h"

#include <cstdlib>

namespace {

// The size of the window a -window run opens.
constexpr int kWindowWidth = 320;
constexpr int kWindowHeight = 240;

bool g_windowOpen = false;

// DISPLAY from the test X server's file when the run has none of its own.
bool FindDisplay() {
  const char *file = std::getenv("QF_XVFB_FILE");
  std::string display;
  if (file != nullptr && qfl_host::ReadFile(file, &display)) {
    while (!display.empty() && (display.back() == '\n' || display.back() == ' ')) display.pop_back();
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  }
  return std::getenv("DISPLAY") != nullptr;
}

// The window's and the renderer's start-up and shut-down reports (the X
// server's, the GL driver's) are no output of the program: they go nowhere.
class Quiet {
public:
  Quiet() {
    std::fflush(stdout);
    std::fflush(stderr);
    m_out = dup(STDOUT_FILENO);
    m_err = dup(STDERR_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY);
    if (nowhere >= 0) {
      dup2(nowhere, STDOUT_FILENO);
      dup2(nowhere, STDERR_FILENO);
      close(nowhere);
    }
  }
  ~Quiet() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (m_out >= 0) dup2(m_out, STDOUT_FILENO), close(m_out);
    if (m_err >= 0) dup2(m_err, STDERR_FILENO), close(m_err);
  }
  Quiet(const Quiet &) = delete;
  Quiet &operator=(const Quiet &) = delete;

private:
  int m_out, m_err;
};

bool StartRenderer() {
  Quiet quiet;
  if (OpenGameWindow(kWindowWidth, kWindowHeight) != 1) return false;
  g_windowOpen = true;
  if (!GR_D3D_Init(nullptr, kWindowWidth, kWindowHeight, 0) || !Start_Frame()) return false;
  Draw_ResetColour();
  Draw_InitCirclePrecision();
  return true;
}

bool OpenWindow() {
  if (!FindDisplay()) {
    std::fprintf(stderr, "qfl_run -window: no X display\n");
    return false;
  }
  if (!StartRenderer()) {
    std::fprintf(stderr, "qfl_run -window: the game window or the renderer did not start\n");
    return false;
  }
  return true;
}

// Runs after the host's Stop (registered later, so it runs first): the
// renderer and the window go before the instances and scripts.
void CloseWindow() {
  if (!g_windowOpen) return;
  g_windowOpen = false;
  Quiet quiet;
  End_Frame(false);
  D3D_Shutdown();
  Texture_Shutdown();
  Graphics::Shutdown();
  DestroyGLWindow();
}

} // namespace

int main(int argc, char **argv) {
  const bool window = argc == 4 && std::strcmp(argv[1], "-window") == 0;
  const int first = window ? 2 : 1;
  if (argc != first + 2 || (std::strcmp(argv[first], "vm") != 0 && std::strcmp(argv[first], "tree") != 0)) {
    std::fprintf(stderr, "usage: qfl_run [-window] vm|tree FILE\n");
    return 2;
  }
  const char *path = argv[first + 1];
  std::string source;
  if (!qfl_host::ReadFile(path, &source)) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return 2;
  }
  setvbuf(stdout, nullptr, _IONBF, 0);
  qfl_host::Start(std::strcmp(argv[first], "vm") == 0);
  // The host's instances and scripts go on every way out, a fatal error's
  // exit among them, before the tables that hold them are destroyed.
  std::atexit(qfl_host::Stop);
  if (window) {
    std::atexit(CloseWindow);
    if (!OpenWindow()) return 2;
  }

  std::string mainText;
  CCode *program = qfl_host::CompileSource(source, &mainText);
  if (program == nullptr) return 0;
  ScriptValue result = MakeReal(0.0);
  CInstance *self = qfl_host::g_instances[0];
  if (!Code_Execute(self, qfl_host::MainOther(), program, &result))
    DebugConsole.Output("RUN ERROR: %s\n", CompileErrorText ? CompileErrorText : "");
  FreeValue(result);
  delete program;
  return 0;
}
