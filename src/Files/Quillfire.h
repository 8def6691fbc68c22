// The program's start-up: the start-up and shutdown sequence of every cycle
// of the restart loop, and the registration of every built-in family. It
// stands above every subsystem it calls.
#pragma once

// Fills every subsystem's callback tables and chunk readers (the first step of Runner_EarlyInit).
void InstallCallbacks();
bool Runner_EarlyInit();
void Runner_Init();
// The renderer started for the game, then the textures of the loaded
// backgrounds, sprites and fonts.
bool InitGraphics();
bool PrepareGame();
void InitQFLFunctions();
void Runner_EndLoop();
void Runner_Shutdown();
// One named step of Runner_Shutdown.
struct RunnerShutdownStep {
  const char *name;
  void (*run)();
};
// Told the name of every shutdown step as it begins (diagnostics, tests).
extern void (*g_ShutdownStepObserver)(const char *step);
// 0, or the non-zero exit code of a start-up that failed (load, preparation).
int Runner_StartupExitCode();

// The registration steps of InitQFLFunctions in their fixed order (the
// order fixes the function indices): the trace text of each family and
// whether its registration routine is part of this runtime yet.
struct BuiltinFamilyStep {
  const char *trace;
  void (*registerFamily)();
};
int InitQFLFunctions_Steps(const BuiltinFamilyStep **steps);
