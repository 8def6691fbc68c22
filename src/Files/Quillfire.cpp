// The start-up and shutdown sequence of every cycle of the restart loop.
#include "Files/Quillfire.h"
#include "Files/Code/Code.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Function/Function.h"
#include "Files/Extension/Extension.h"
#include "Files/Motion/Motion.h"
#include "Files/Particle/Particle.h"
#include "Files/Path/Path_Main.h"
#include "Files/Physics/Physics.h"
#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Sound/Sound.h"

#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Background/Background_Main.h"
#include "Files/Base/Checksum.h"
#include "Files/Base/Common.h"
#include "Platform/Console.h"
#include "Files/Buffer/Buffer.h"
#include "Files/Debug/Debug.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/IO/IO.h"
#include "Files/Run/Run.h"
#include "Files/Base/Timing.h"
#include "Files/Networking/Networking.h"
#include "Files/Object/Object.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room.h"
#include "Files/Path/Path_Main.h"
#include "Files/Runner/Runner.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Steam/Steam.h"
#include "Files/TimeLine/TimeLine_Main.h"
#include "Files/Variable/Variable.h"
#include "Platform/Linux/TFormM.h"

#include <cstdlib>

namespace {

// Forms made at start-up and kept for the cycle; they hold no state here.
struct ScoreForm {};
ScoreForm *g_ScoreForm = nullptr;
bool g_ErrorFormMade = false;

void HighscoreStep() { Highscore_Load(); }
// Both routines take function indices in call order, so swapping them would renumber the functions
// of this step.
void BuffersStep() {
  InitBufferFunctions();
  Function_VertexBuffer_Init();
}
// Four registrations run under the one "Shaders.." entry, so kFamilies prints no text of its own
// for the Steam and push groups: a stop in either shows as "Shaders.." being the last name out.
// The call order fixes their indices here as well.
void ShadersStep() {
  Function_Shader_Init();
  Function_VertexFormat_Init();
  InitSteamFunctions();
  InitPushFunctions();
}
void ZunoStep() {
  InitZunoFunctions();
  InitWin8Functions();
}

// If the "Math.." routine gained ten functions, everything registered from "Graphic.." on would
// move up by ten, and anything holding an older index would reach a different function. Steps with
// several registrations go through a wrapper, since an entry holds a single function pointer.
const BuiltinFamilyStep kFamilies[] = {
    {"HighScore..", HighscoreStep},
    {"Game..", InitGameFunctions},
    {"Math..", InitMathFunctions},
    {"Graphic..", InitGraphicsFunctions},
    {"Action..", InitActionFunctions},
    {"File..", InitFileFunctions},
    {"Resource..", InitResourceFunctions},
    {"Interaction..", InitInteractionFunctions},
    {"3D..", Function_D3D_Init},
    {"Particle..", InitParticleFunctions},
    {"Misc..", InitMiscFunctions},
    {"DS..", InitDataStructureFunctions},
    {"Sound..", InitSoundFunctions},
    {"Physics..", InitPhysicsFunctions},
    {"Gamepad..", InitGamepadFunctions},
    {"Buffers..", BuffersStep},
    {"Networking..", InitNetworkFunctions},
    {"Shaders..", ShadersStep},
    {"Zuno..", ZunoStep},
};

// A start-up failure ends the process with a non-zero code once the
// shutdown has run.
int g_StartupExitCode = 0;

} // namespace

// Hands out the table itself, not a copy, so the pointer stays valid for the whole run and the
// caller must not free it. The count comes from the array's size, now 19, and needs no edit when
// an entry is added.
int InitQFLFunctions_Steps(const BuiltinFamilyStep **steps) {
  *steps = kFamilies;
  return static_cast<int>(sizeof kFamilies / sizeof kFamilies[0]);
}

// Reached through g_RunnerHooks.registerBuiltins, which InstallCallbacks sets. Each trace is
// printed before its routine runs, so if a family crashes, its name is the last one on the line.
void InitQFLFunctions() {
  ExternalCalls_Settle();
  for (const BuiltinFamilyStep &step : kFamilies) {
    DebugConsole.Output("%s", step.trace);
    step.registerFamily();
  }
  DebugConsole.Output("Fini\n");
}

// The callback tables between the loader, the script engine and the event
// names are filled here, at the start of every cycle.
void InstallCallbacks() {
  g_RunnerHooks.registerBuiltins = InitQFLFunctions;
  g_ErrorReportHooks.eventName = EventDescription;
  g_ErrorReportHooks.objectName = Object_GetName;
  g_ErrorReportHooks.timeLineName = TimeLine_GetName;
  Game_Install();
  Code_Compiler_Install();
  Sound_Install();
  Graphics_Install();
  Font_Install();
  Sprite_Install();
  Skeleton_Install();
  Room_Install();
  RoomDraw_Install();
  Async_Install();
  HTTP_Install();
  IO_Install();
  Runner_Install();
  Options_InstallChunk();
  Background_InstallChunk();
  TimeLine_InstallChunk();
  Object_InstallChunk();
  Script_Install();
  Run_Install();
  Run_InstallVariables();
  ResourceFunctions_Install();
  Particle_Install();
  Path_Install();
  Physics_Install();
  D3D_Install();
  D3DFunctions_Install();
  Steam_Install();
  PushFunctions_Install();
  IAPFunctions_Install();
  ZunoFunctions_Install();
  Network_Install();
  Debug_Install();
  Extension_Install();
}

// InstallCallbacks has to stay first, as the calls after it may already go through the tables it
// fills. The result is true on every path, so a failed start-up shows only later, through
// Runner_StartupExitCode.
bool Runner_EarlyInit() {
  InstallCallbacks();
  Draw_SetEmbeddedImages();
  Timing_Init();
  Crc32_InitTable();
  Platform_EarlyInit();
  Support_Init();
  Draw_InitCirclePrecision();
  Code_Constant_RegisterBuiltins();
  Surface_InitModule();
  Particle_ClearAll();
  Run_InitGlobals();
  Sound_PlatformInit();
  InitVariables();
  Path_Init();
  Highscore_Init();
  Run_ClearDeactivatedLists();
  Platform_ProcessMessages();
  return true;
}

// Takes a cycle from game file to running game. Having no result of its own, it reports trouble
// through g_StartupExitCode: a missing archive, window or renderer returns at once with the later
// steps skipped, and PrepareGame, being last, only sets the code.
void Runner_Init() {
  // Cleared for each cycle, or a failure in an earlier one would still be reported after a good
  // start.
  g_StartupExitCode = 0;
  DebugConsole.Output("\n***************************************\n*     Zuno Games Runner v%d.%d(%d)[r%d]    *\n"
                      "***************************************\t \n",
                      99999, 99998, 99997, 99996);
  RunnerLoadGame(Run_GameFile ? Run_GameFile : "");
  if (g_ArchiveImage == nullptr) {
    // A game started from another one goes back to it; otherwise the
    // loader has ended the process (or, with its exit callback, left it to us).
    if (!g_IsLaunchedGame) g_StartupExitCode = 1;
    return;
  }
  DebugConsole.Output("Get Resolution\n");
  ScanGameHeader(g_ArchiveImage, g_ArchiveSize);
  DebugConsole.Output("Create Window\n");
  GameDisplayName = Runner_WindowCaptionName();
  InfoFlags = g_InfoFlags; // the window's start-up switches: fullscreen, vsync, resizing, F11
  // Without a display or a GL visual the game cannot run: the window layer
  // has said why, and the process ends with a failure code.
  if (OpenGameWindow(g_WindowWidth, g_WindowHeight) == 0) {
    g_StartupExitCode = 1;
    return;
  }
  DebugConsole.Output("Init Graphics\n");
  if (!InitGraphics()) {
    g_StartupExitCode = 1;
    return;
  }
  DebugConsole.Output("IO Init\n");
  IO_Init();
  DebugConsole.Output("Process Messages\n");
  Platform_ProcessMessages();
  DebugConsole.Output("Splash!\n");
  // Five frames, numbered 0 to 4, are each drawn between Start_Frame and End_Frame; the call with
  // -1 after the loop is not a frame but follows the last one. Messages are handled after each
  // frame so the new window keeps answering the system.
  if (!g_CommandLine.headlessNoSplash && Platform_ShowSplash()) {
    for (int frame = 0; frame < 5; ++frame) {
      Start_Frame();
      Platform_SplashFrame(frame);
      End_Frame(true);
      Platform_ProcessMessages();
    }
    Platform_SplashFrame(-1);
  }
  DebugConsole.Output("Start Frame\n");
  Start_Frame();
  DebugConsole.Output("Part Create Textures\n");
  Particle_CreateTextures();
  DebugConsole.Output("Debug Init Remote Interface\n");
  Debug_PlatformInit();
  DebugConsole.Output("VM Init\n");
  VM_Init();
  DebugConsole.Output("Create Score Form\n");
  // The pointer outlives the cycle, and the test stops a restart from allocating a second form.
  if (g_ScoreForm == nullptr) g_ScoreForm = new ScoreForm();
  DebugConsole.Output("Create Load Form\n");
  DebugConsole.Output("Create Error Form\n");
  g_ErrorFormMade = true;
  DebugConsole.Output("Do The Work\n");
  if (!PrepareGame()) g_StartupExitCode = 1;
}

int Runner_StartupExitCode() { return g_StartupExitCode; }

// The renderer must be running before textures can be made, so a failure there returns false with
// none of the three texture steps begun.
bool InitGraphics() {
  if (g_Options.resetDisplay) Display_SetAll(-1, -1, -1, -1);
  DebugConsole.Output("GR_D3D_Init()\n");
  if (!Graphics_InitForGame(g_WindowWidth, g_WindowHeight, g_InfoFlags)) return false;
  DebugConsole.Output("Background_InitTextures()\n");
  Background_InitTextures();
  DebugConsole.Output("Sprite_InitTextures()\n");
  Sprite_InitTextures();
  DebugConsole.Output("Font_InitTextures()\n");
  Font_InitTextures();
  return true;
}

// Loads the data, then prepares the resources, then starts the run. A false return from either of
// the first two means Run_Start was not reached.
bool PrepareGame() {
  // With a fixed seed, std::rand gives the same sequence in every run on the same C library.
  // Seeding before the load means that calls made during it follow that sequence too.
  std::srand(2101988);
  if (!LoadGameData()) {
    DebugConsole.Output("Failed to load the game\n");
    return false;
  }
  // The options chunk sets its error defaults; "-noerrors" outlasts them.
  if (g_CommandLine.noErrors) g_ErrorDialogsEnabled = false;
  Variable_InitGlobals();
  DebugConsole.Output("PrepareGame()\n");
  if (!PrepareResources()) return false;
  DebugConsole.Output("Run_Start\n");
  Run_Start();
  return true;
}

// The profiler is dumped here, ahead of Runner_Shutdown, because Profiler_Shutdown is one of the
// steps there.
void Runner_EndLoop() {
  IO_End();
  Sound_Quit();
  Profiler_DumpAtExit(&g_Profiler);
}

namespace {

// Each step of the shutdown runs once, in this order.
const RunnerShutdownStep kShutdownSteps[] = {
    {"ZunoFunctions_Shutdown", ZunoFunctions_Shutdown},
    {"Network_Shutdown", Network_Shutdown},
    {"Debug_Shutdown", Debug_DestroyServer},
    {"Steam_Shutdown", Steam_Shutdown},
    {"Highscore_Save", [] { Highscore_Save(); }},
    {"Code_Constant_Free", Code_Constant_Free},
    {"FreeBuiltins", FreeBuiltins},
    {"ReleaseArgumentSlots", ReleaseArgumentSlots},
    {"Code_Phase4_Free", Code_Phase4_Free},
    {"VariableNames_Shutdown", VariableNames_Shutdown},
    {"Grid_FreeAll", Grid_FreeAll},
    {"Room_Shutdown",
     [] {
       Room_Shutdown();
       Run_StepCounter = 0;
     }},
    {"Instance_FreeAll", Instance_FreeAll},
    {"Run_FreePersistentCarryList", Run_FreePersistentCarryList},
    {"ObjectLists_Free", ObjectLists_Free},
    {"Object_FreeAll", Object_FreeAll},
    {"Object_Finalize", Object_Finalize},
    {"Particle_Shutdown", Particle_Shutdown},
    {"Graphics::PlatformShutdown", Graphics::PlatformShutdown},
    {"Sprite_Shutdown", Sprite_Shutdown},
    {"Support_Shutdown", Support_Shutdown},
    {"VertexFormat_FreeAll", VertexFormat_FreeAll},
    {"Graphics::Shutdown", Graphics::Shutdown},
    {"Background_Shutdown", Background_Shutdown},
    {"Texture_Shutdown", Texture_Shutdown},
    {"Script_Shutdown", Script_Shutdown},
    {"Variable_Shutdown", Variable_Shutdown},
    {"Font_Shutdown", Font_Shutdown},
    {"Text_FreeDefaultFont", Font_FreeDefaultFont},
    {"FreeLibraryInitCode", FreeLibraryInitCode},
    {"FileBin_CloseAll", FileBin_CloseAll},
    {"TimeLine_Shutdown", TimeLine_Shutdown},
    {"FreeGameData", FreeGameData},
    {"Run_FreeSoundList", Sound_ClearTable},
    {"Common_Shutdown", Common_Shutdown},
    {"Profiler_Shutdown", [] { Profiler_Shutdown(&g_Profiler); }},
    {"D3D_Shutdown", D3D_Shutdown},
    {"CloseGameWindow",
     [] {
       // A start-up that failed before the window opened has no handle to close. Clearing it
       // afterwards keeps a later shutdown from closing the same window twice.
       if (GameWindowHandle != 0) {
         CloseGameWindow(GameWindowHandle);
         GameWindowHandle = 0;
       }
     }},
    {"Platform_Shutdown", Platform_Shutdown},
    {"VM_Shutdown", VM_Shutdown},
};

} // namespace

// Null means nobody listens. The name is passed before the step runs, so after a hang the last
// name received is the step that did not finish.
void (*g_ShutdownStepObserver)(const char *step) = nullptr;

// Walks the table from top to bottom, and the order carries dependencies: the room goes before the
// instances, those before the objects they refer to, and D3D_Shutdown comes before the window is
// closed. The steps also run after a start-up that stopped half way, so each must cope with a
// subsystem that was not started.
void Runner_Shutdown() {
  for (const RunnerShutdownStep &step : kShutdownSteps) {
    if (g_ShutdownStepObserver != nullptr) g_ShutdownStepObserver(step.name);
    step.run();
  }
  // A game load queued but never applied goes with the cycle.
  Run_ClearQueuedLoad();
}
