// The fixed start-up and shutdown sequences of the game data.
#include "Files/Background/Background_Main.h"
#include "Platform/Console.h"
#include "Files/Code/Code_Main.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/Option_Main.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/TimeLine/TimeLine_Main.h"
#include "Platform/MemoryManager.h"

bool InitGraphics() {
  if (g_Options.resetDisplay && g_RunnerHooks.displaySetAll) g_RunnerHooks.displaySetAll(-1, -1, -1, -1);
  DebugConsole.Output("GR_D3D_Init()\n");
  if (g_RunnerHooks.graphicsInit && !g_RunnerHooks.graphicsInit(g_WindowWidth, g_WindowHeight, g_InfoFlags))
    return false;
  DebugConsole.Output("Background_InitTextures()\n");
  Background_InitTextures();
  DebugConsole.Output("Sprite_InitTextures()\n");
  Sprite_InitTextures();
  DebugConsole.Output("Font_InitTextures()\n");
  if (g_RunnerHooks.fontInitTextures) g_RunnerHooks.fontInitTextures();
  return true;
}

namespace {

bool Optional(bool (*step)()) { return step == nullptr || step(); }

} // namespace

bool PrepareResources() {
  struct Step {
    const char *trace;
    bool (*run)();
    const char *failure;
  };
  const Step steps[] = {
      {"Extension_Prepare() \n", [] { return Optional(g_RunnerHooks.extensionPrepare); },
       "Failed to prepare extension packages."},
      {"Code_Constant_Prepare() \n", [] { return Optional(g_RunnerHooks.constantPrepare); },
       "Failed to define the constants."},
      {"Script_Prepare() \n", Script_Prepare, "Failed to compile the scripts."},
      {"TimeLine_Prepare() \n", TimeLine_Prepare, "Failed to compile the actions in the time lines."},
      {"Object_Prepare() \n", Object_Prepare, "Failed to compile the actions in the objects."},
      // Room code failures have shown their own message; the object text follows.
      {"Room_Prepare() \n", [] { return Optional(g_RunnerHooks.roomCompileCode); },
       "Failed to compile the actions in the objects."},
      {"Sound_Prepare() \n",
       [] {
         if (g_RunnerHooks.soundInitHardware) g_RunnerHooks.soundInitHardware();
         return Optional(g_RunnerHooks.soundPrepare);
       },
       "Failed to prepare the sounds."},
  };
  for (const Step &s : steps) {
    DebugConsole.Output("%s", s.trace);
    if (!s.run()) {
      ShowMessage(s.failure);
      return false;
    }
  }
  if (g_RunnerHooks.audioPrepare) g_RunnerHooks.audioPrepare();
  DebugConsole.Output("InitGraphics() \n");
  DebugConsole.Output("Finished PrepareGame() \n");
  return true;
}

void FreeGameData() {
  if (g_RunnerHooks.pathFreeAll) g_RunnerHooks.pathFreeAll();
  TimeLine_FreeAll();
  // The room and instance creation codes live for the run; their names and
  // bytecode point into the archive, so they go before it.
  Code_FreeTable();
  Code_FreeTables();
  Runner_FreeArchive();
  if (g_CompiledGameLink != nullptr) MemoryManager_Free(g_CompiledGameLink);
  g_CompiledGameLink = nullptr;
  if (g_DebugImage != nullptr && MemoryManager_IsAllocated(g_DebugImage)) MemoryManager_Free(g_DebugImage);
  g_DebugImage = nullptr;
  g_DebugSourceOffsets = g_DebugLineTables = g_DebugInstanceTexts = nullptr;
  g_DebugInstanceCount = 0;
}
