#include "Files/Linux/QuillfireM.h"

#include "Platform/Console.h"
#include "Files/Variable/Variable.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/IO/IO.h"
#include "Files/Physics/Physics.h"
#include "Files/Quillfire.h"
#include "Files/Run/Run.h"
#include "Platform/Linux/TDialogM.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <unistd.h>

int Run_Cycle() {
  MemoryManager_Init();
  DebugConsole.Output("MemoryManager allocated: %lld\n", static_cast<long long>(MemoryManager_TotalBytes()));
  CommandLine_Parse(Run_CommandLine);
  // "-debug" before "-game" has the physics engine report its failed checks.
  if (g_CommandLine.debugMode) Physics_InstallAssertHandler();
  Run_Restart = false;
  if (!Runner_EarlyInit()) return 0;
  Runner_Init();
  Run_StartingUp = false;
  while (Run_Running) {
    XWindow_ProcessEvents();
    if (TheDialog != nullptr && TheDialog->IsVisible()) TheDialog->Tick();
    Mainloop_Frame();
    // A frame that ends with a room index pending is not presented.
    bool present = Run_FramePresentable;
    if (present && GLWindow_Info().doubleBuffered) GLWindow_SwapBuffers();
  }
  int code = Runner_StartupExitCode();
  EndGame();
  Runner_EndLoop();
  Platform_ShutdownHook();
  Runner_Shutdown();
  DestroyGLWindow();
  if (Run_ExitGame != nullptr) {
    FreeString(Run_NextGame);
    Run_NextGame = Run_ExitGame;
    Run_ExitGame = nullptr;
  }
  Runner_BuildRestartCommandLine();
  Run_ResetGlobals();
  Run_FirstRun = false;
  return code;
}

int Quillfire_Main(int argc, char **argv) {
  // Each console line reaches a redirected output as it ends, so a log can
  // be followed while the game runs and keeps its last lines after a crash.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  DebugConsole.Output("\n***************************************\n*     Zuno Games Linux Runner V1.3    *\n"
                      "***************************************\t \n");
  MemoryManager_Init();
  CommandLine_BuildInitial(argc, argv);
  DebugConsole.Output("CommandLine: %s\n", Run_CommandLine);
  char *folder = ExtractPath(Platform_GetExePath());
  if (folder != nullptr && folder[0] != 0 && chdir(folder) != 0) {
    // Files are then found relative to the folder the program started in.
  }
  MemoryManager_Free(folder);
  Run_Restart = true;
  int code = 0;
  while (Run_Restart) {
    code = Run_Cycle();
    // A failed start-up ends the process with its code, unless the game
    // asked for another one.
    if (code != 0 && !Run_Restart) break;
  }
  std::fflush(stdout);
  return code;
}
