#include "Files/Run/Run_Room.h"

#include "Platform/Console.h"
#include "Files/Debug/Debug_NetworkInterface.h"
#include "Files/IO/IO_Main.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Option/Option_Main.h"
#include "Files/Run/Quillfire.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Save.h"
#include "Files/Runner/Runner_Form.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstdlib>

RunningRoomTableRecord RunningRoomTable = {0, nullptr};
PersistentCarryListRecord PersistentCarryList = {0, 0, nullptr};

namespace {

const char *const kModule = "Files/Run/Run_Room";

void RemoveMarked() {
  if (Run_CurrentRoom != nullptr && g_RoomServices.removeMarked) g_RoomServices.removeMarked(Run_CurrentRoom);
}

void SetCarryLength(int length) {
  if (length <= 0) {
    MemoryManager_Free(PersistentCarryList.copies);
    PersistentCarryList.copies = nullptr;
    PersistentCarryList.length = 0;
    return;
  }
  PersistentCarryList.copies = static_cast<CInstance **>(MemoryManager_Realloc(
      PersistentCarryList.copies, sizeof(CInstance *) * static_cast<size_t>(length), kModule, __LINE__, 0));
  for (int i = PersistentCarryList.length; i < length; ++i) PersistentCarryList.copies[i] = nullptr;
  PersistentCarryList.length = length;
}

void DeleteInstance(CInstance *inst) {
  if (inst == nullptr) return;
  if (g_RoomServices.deleteInstance)
    g_RoomServices.deleteInstance(inst);
  else
    delete inst;
}

void CarryOut(CInstance *inst, void *) {
  if (inst->i_marked || inst->i_deactivated || !inst->i_persistent) return;
  if (g_RoomServices.detachCopy == nullptr) return;
  int n = ++PersistentCarryList.count;
  if (n > PersistentCarryList.length) SetCarryLength(n + 5);
  PersistentCarryList.copies[n - 1] = g_RoomServices.detachCopy(inst);
  inst->SetMarked(true);
}

} // namespace

void RunningRoomTable_SetLength(int length) {
  if (length < 0) length = 0;
  if (length == 0) {
    MemoryManager_Free(RunningRoomTable.rooms);
    RunningRoomTable.rooms = nullptr;
    RunningRoomTable.length = 0;
    return;
  }
  RunningRoomTable.rooms = static_cast<CRoom **>(MemoryManager_Realloc(
      RunningRoomTable.rooms, sizeof(CRoom *) * static_cast<size_t>(length), kModule, __LINE__, 0));
  for (int i = RunningRoomTable.length; i < length; ++i) RunningRoomTable.rooms[i] = nullptr;
  RunningRoomTable.length = length;
}

void Run_EnterFirstRoom() {
  if (g_RoomServices.roomFirst == nullptr || g_RoomServices.roomCount == nullptr || g_RoomServices.roomCount() <= 0)
    return;
  RoomChangeCode = g_RoomServices.roomFirst();
  StartRoom(RoomChangeCode, true);
  // A room asked for at once is entered now; an end, a restart or a quit
  // asked for stays pending for the end of the first frame.
  if (RoomChangeCode >= 0) SwitchRoom(RoomChangeCode);
}

void StartGame() {
  DebugConsole.Output("StartGame()\n");
  ObjectLists_Build();
  Run_ResetGameValues();
  RunLibraryInitCode();
  if (g_GameStageHooks.extensionRunInit && !g_GameStageHooks.extensionRunInit()) return;
  XWindow_SetCursor(g_Options.showCursor ? 0 : -1);
  if (g_GameStageHooks.textureSetInterpolation) {
    const GameStageHooks &stages = g_GameStageHooks;
    stages.textureSetInterpolation(stages.optionInterpolate && stages.optionInterpolate());
  }
  // Rooms left from an earlier game were deleted by EndGame; the table is
  // sized afresh.
  for (int i = 0; i < RunningRoomTable.length; ++i) {
    if (RunningRoomTable.rooms[i] != nullptr && g_RoomServices.deleteRoom)
      g_RoomServices.deleteRoom(RunningRoomTable.rooms[i]);
    RunningRoomTable.rooms[i] = nullptr;
  }
  RunningRoomTable_SetLength(0);
  RunningRoomTable_SetLength(g_RoomServices.roomCount ? g_RoomServices.roomCount() : 0);
  // Copies carried out of an earlier game are not merged into this one, and
  // the first room would drop the list without them: they go now.
  Run_FreePersistentCarryList();
  // A game waiting for the debugger enters its first room when it resumes.
  if (!Debug_WaitingForDebugger()) Run_EnterFirstRoom();
  DebugConsole.Output("StartGame() - DONE\n");
  MemoryManager_DumpTotal();
}

void StartRoom(int index, bool gameStart) {
  RoomChangeCode = ROOM_CHANGE_NONE;
  if (index < 0 || g_RoomServices.enterRoom == nullptr) return;
  if (gameStart) IO_Clear();
  if (g_GameStageHooks.effectClear) g_GameStageHooks.effectClear();
  if (index >= RunningRoomTable.length) RunningRoomTable_SetLength(index + 1);
  Run_SetCurrentRoomIndex(index);
  CRoom *room = RunningRoomTable.rooms[index];
  bool isNew = room == nullptr;
  if (room != nullptr) {
    Run_SetCurrentRoom(room);
    if (g_RoomServices.relinkRoom) g_RoomServices.relinkRoom(room);
  } else {
    room = g_RoomServices.enterRoom(index, &isNew);
    RunningRoomTable.rooms[index] = room;
    Run_SetCurrentRoom(room);
  }
  if (room == nullptr) return;
  if (g_RoomServices.fitWindow) g_RoomServices.fitWindow();

  for (int i = 0; i < PersistentCarryList.count && i < PersistentCarryList.length; ++i) {
    CInstance *copy = PersistentCarryList.copies[i];
    if (copy != nullptr && g_RoomServices.carryIn) g_RoomServices.carryIn(room, copy);
    DeleteInstance(copy);
    PersistentCarryList.copies[i] = nullptr;
  }
  SetCarryLength(0);
  PersistentCarryList.count = 0;

  if (isNew && g_RoomServices.newInstanceCount && g_RoomServices.newInstanceId && g_RoomServices.findInstance) {
    int n = g_RoomServices.newInstanceCount(room);
    for (int i = 0; i < n; ++i) {
      CInstance *inst = g_RoomServices.findInstance(g_RoomServices.newInstanceId(room, i));
      if (inst == nullptr) continue;
      if (g_RoomServices.carriedOver && g_RoomServices.carriedOver(inst, true)) continue;
      if (inst->i_marked) continue;
      PerformEventChecked(inst, inst, inst->i_objindex, EVENT_CREATE, 0);
      if (g_RoomServices.runInstanceCreationCode) g_RoomServices.runInstanceCreationCode(inst);
      if (g_RoomServices.setCreated) g_RoomServices.setCreated(inst);
    }
    if (g_RoomServices.freeNewInstanceIds) g_RoomServices.freeNewInstanceIds(room);
  }
  RemoveMarked();
  PersistentCarryList.count = 0;
  if (gameStart) {
    PerformEventAll(EVENT_OTHER, EVENT_OTHER_GAME_START);
    RemoveMarked();
  }
  if (isNew && g_RoomServices.runRoomCreationCode && g_RoomServices.runRoomCreationCode(room) &&
      g_CommandLine.headlessExit) {
    std::fflush(stdout);
    if (g_RunnerHooks.exitProcess)
      g_RunnerHooks.exitProcess(0);
    else
      std::exit(0);
  }
  PerformEventAll(EVENT_OTHER, EVENT_OTHER_ROOM_START);
  RemoveMarked();
}

void EndRoom(bool gameEnd) {
  CRoom *room = Run_CurrentRoom;
  if (room == nullptr) return;
  RemoveMarked();
  int pending = RoomChangeCode;
  RoomChangeCode = ROOM_CHANGE_NONE;
  PerformEventAll(EVENT_OTHER, EVENT_OTHER_ROOM_END);
  RemoveMarked();
  if (gameEnd) {
    PerformEventAll(EVENT_OTHER, EVENT_OTHER_GAME_END);
    RemoveMarked();
  }
  RoomChangeCode = pending;
  IO_DeleteAllVirtualKeys();
  PersistentCarryList.count = 0;
  SetCarryLength(10);
  if (g_RoomServices.forEachActive) g_RoomServices.forEachActive(room, CarryOut, nullptr);
  RemoveMarked();
  bool persistent = g_RoomServices.roomPersistent && g_RoomServices.roomPersistent(room);
  if (!persistent) {
    int index = Run_CurrentRoomIndex();
    if (index >= 0 && index < RunningRoomTable.length && RunningRoomTable.rooms[index] == room)
      RunningRoomTable.rooms[index] = nullptr;
    if (g_RoomServices.deleteRoom) g_RoomServices.deleteRoom(room);
    Run_SetCurrentRoom(nullptr);
  } else if (g_RoomServices.unlinkNonPersistent) {
    g_RoomServices.unlinkNonPersistent(room);
  }
  InstanceDeferredLists.ClearActivation();
}

void SwitchRoom(int index) {
  // Only indices of existing rooms are ever stored; anything else is dropped.
  if (index < 0) {
    RoomChangeCode = ROOM_CHANGE_NONE;
    return;
  }
  EndRoom(false);
  StartRoom(index, false);
}

void EndGame() {
  EndRoom(true);
  for (int i = 0; i < RunningRoomTable.length; ++i) {
    if (RunningRoomTable.rooms[i] != nullptr && g_RoomServices.deleteRoom)
      g_RoomServices.deleteRoom(RunningRoomTable.rooms[i]);
    RunningRoomTable.rooms[i] = nullptr;
  }
  RunningRoomTable_SetLength(0);
  Run_SetCurrentRoom(nullptr);
  if (g_GameStageHooks.extensionRunFinal && !g_GameStageHooks.extensionRunFinal()) return;
  XWindow_SetCursor(0);
  if (g_GameStageHooks.audioStopAll) g_GameStageHooks.audioStopAll();
  if (g_GameStageHooks.textResetState) g_GameStageHooks.textResetState();
  if (g_GameStageHooks.renderStateInit) g_GameStageHooks.renderStateInit();
  if (g_GameStageHooks.vertexFormatShutdown) g_GameStageHooks.vertexFormatShutdown();
}

void Run_LoadPending() {
  RoomChangeCode = ROOM_CHANGE_NONE;
  IO_Clear();
  Run_LoadGame(Run_PendingLoadFile);
}

void Run_FreePersistentCarryList() {
  for (int i = 0; i < PersistentCarryList.length; ++i) {
    DeleteInstance(PersistentCarryList.copies[i]);
    PersistentCarryList.copies[i] = nullptr;
  }
  SetCarryLength(0);
  PersistentCarryList.count = 0;
}
