// The fixed preparation sequence of the loaded game and the game-data cleanup.
#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Runner/Runner_Form.h"
#include "Platform/MemoryManager.h"

namespace {

// The preparation step of a tag's subsystem; a tag without one has nothing to prepare.
bool PrepareChunk(const char *tag) {
  const ChunkReaderEntry *e = Runner_FindChunkReader(tag);
  return e == nullptr || e->handlers.prepare == nullptr || e->handlers.prepare();
}

} // namespace

bool PrepareResources() {
  struct Step {
    const char *trace;
    const char *tag; // the chunk whose subsystem prepares; none: the constants
    const char *failure;
  };
  const Step steps[] = {
      {"Extension_Prepare() \n", "EXTN", "Failed to prepare extension packages."},
      {"Code_Constant_Prepare() \n", nullptr, "Failed to define the constants."},
      {"Script_Prepare() \n", "SCPT", "Failed to compile the scripts."},
      {"TimeLine_Prepare() \n", "TMLN", "Failed to compile the actions in the time lines."},
      {"Object_Prepare() \n", "OBJT", "Failed to compile the actions in the objects."},
      // Room code failures have shown their own message; the object text follows.
      {"Room_Prepare() \n", "ROOM", "Failed to compile the actions in the objects."},
      {"Sound_Prepare() \n", "SOND", "Failed to prepare the sounds."},
  };
  for (const Step &s : steps) {
    DebugConsole.Output("%s", s.trace);
    if (!(s.tag != nullptr ? PrepareChunk(s.tag) : Code_Constant_Prepare())) {
      ShowMessage(s.failure);
      return false;
    }
  }
  DebugConsole.Output("InitGraphics() \n");
  DebugConsole.Output("Finished PrepareGame() \n");
  return true;
}

void FreeGameData() {
  int count = 0;
  const ChunkReaderEntry *table = Runner_ChunkTable(&count);
  for (int i = 0; i < count; ++i)
    if (table[i].handlers.release != nullptr) table[i].handlers.release();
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
