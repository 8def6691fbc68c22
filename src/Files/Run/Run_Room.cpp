#include "Files/Run/Run_Room.h"

#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/IO/IO.h"
#include "Files/Object/Object.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Save.h"
#include "Files/Runner/Runner.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstdlib>

RunningRoomTableRecord RunningRoomTable = {0, nullptr};
PersistentCarryListRecord PersistentCarryList = {0, 0, nullptr};

namespace {

const char *const kModule = "Files/Run/Run_Room";

void RemoveMarked() {
  if (CRoom *room = Room_Current()) room->RemoveMarked();
}

// Calls work for every active instance of the room; the successor is taken
// first, so the instance at hand may leave.
template <typename Work> void ForEachActive(CRoom *room, Work work) {
  InstanceDepthListIterator it = InstanceDepthList_IteratorBegin(room->GetActiveList());
  while (CInstance *inst = InstanceDepthList_IteratorValue(&it)) {
    InstanceDepthList_IteratorNext(&it);
    work(inst);
  }
}

void RunCode(CInstance *self, CCode *code) {
  ScriptValue result = MakeUndefined();
  Code_ExecuteChecked(self, self, code, &result);
  FreeValue(result);
}

// The live copy of a data room, with the instances of its record.
CRoom *EnterRoom(int index) {
  CRoom *data = Room_Data(index);
  if (data == nullptr) return nullptr;
  CRoom *room = new CRoom();
  room->CopyFrom(data, true);
  return room;
}

// A persistent room entered again: its instances join their objects and the
// instance map.
void Relink(CInstance *inst) {
  if (CObject *o = Object_Get(inst->i_objindex)) o->AddInstance(inst);
  Instance_AddToMap(inst);
}

// A persistent room left: its instances leave their objects and the map,
// but for those carried along or already going.
void Unlink(CInstance *inst) {
  if (inst->i_marked || inst->i_deactivated || inst->i_persistent) return;
  if (CObject *o = Object_Get(inst->i_objindex)) o->RemoveInstance(inst);
  Instance_RemoveFromMap(inst);
}

// Merges a carried copy into the room: into the instance of its id, or a new one.
void CarryIn(CRoom *room, CInstance *copy) {
  CInstance *inst = nullptr;
  InstanceDepthListIterator it = InstanceDepthList_IteratorBegin(room->GetActiveList());
  for (CInstance *p = InstanceDepthList_IteratorValue(&it); p != nullptr; p = InstanceDepthList_IteratorNext(&it))
    if (p->i_id == copy->i_id) inst = p;
  bool isNew = inst == nullptr;
  if (isNew) inst = new CInstance(copy->i_x, copy->i_y, copy->i_id, copy->i_objindex, false);
  inst->Assign(*copy, true);
  inst->RebuildPhysics(room);
  if (isNew) {
    room->GetActiveList()->InsertSorted(inst);
    Instance_AddToMap(inst);
  }
  inst->SetCarriedOver(true);
}

// A detached copy for the carry list.
CInstance *DetachCopy(CInstance *inst) {
  CInstance *copy = new CInstance(inst->i_x, inst->i_y, inst->i_id, inst->i_objindex, false);
  copy->Assign(*inst, false);
  return copy;
}

// False when the room has no creation code.
bool RunRoomCreationCode(CRoom *room) {
  CCode *code = Room_GetCreationCode(room);
  if (code == nullptr) return false;
  CInstance *temp = new CInstance(0, 0, 0, 0, false);
  RunCode(temp, code);
  delete temp;
  return true;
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

void CarryOut(CInstance *inst) {
  if (inst->i_marked || inst->i_deactivated || !inst->i_persistent) return;
  int n = ++PersistentCarryList.count;
  if (n > PersistentCarryList.length) SetCarryLength(n + 5);
  PersistentCarryList.copies[n - 1] = DetachCopy(inst);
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
  if (Room_Count() <= 0) return;
  RoomChangeCode = Room_First();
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
    delete RunningRoomTable.rooms[i];
    RunningRoomTable.rooms[i] = nullptr;
  }
  RunningRoomTable_SetLength(0);
  RunningRoomTable_SetLength(Room_Count());
  // Copies carried out of an earlier game are not merged into this one, and
  // the first room would drop the list without them: they go now.
  Run_FreePersistentCarryList();
  // A game waiting for the debugger enters its first room when it resumes.
  if (g_GameStageHooks.debuggerWaiting == nullptr || !g_GameStageHooks.debuggerWaiting()) Run_EnterFirstRoom();
  DebugConsole.Output("StartGame() - DONE\n");
  MemoryManager_DumpTotal();
}

void StartRoom(int index, bool gameStart) {
  RoomChangeCode = ROOM_CHANGE_NONE;
  if (index < 0) return;
  if (gameStart) IO_Clear();
  if (g_GameStageHooks.effectClear) g_GameStageHooks.effectClear();
  if (index >= RunningRoomTable.length) RunningRoomTable_SetLength(index + 1);
  Run_SetCurrentRoomIndex(index);
  CRoom *room = RunningRoomTable.rooms[index];
  bool isNew = room == nullptr;
  if (room != nullptr) {
    Room_SetCurrent(room);
    ForEachActive(room, Relink);
  } else {
    room = EnterRoom(index);
    RunningRoomTable.rooms[index] = room;
    Room_SetCurrent(room);
  }
  if (room == nullptr) return;
  Room_FitWindow();

  for (int i = 0; i < PersistentCarryList.count && i < PersistentCarryList.length; ++i) {
    CInstance *copy = PersistentCarryList.copies[i];
    if (copy != nullptr) CarryIn(room, copy);
    delete copy;
    PersistentCarryList.copies[i] = nullptr;
  }
  SetCarryLength(0);
  PersistentCarryList.count = 0;

  if (isNew) {
    int n = room->GetNewInstanceCount();
    for (int i = 0; i < n; ++i) {
      CInstance *inst = InstanceHash_Find(room->GetNewInstanceId(i));
      if (inst == nullptr) continue;
      // A copy carried in over an instance of the room's record is not created again.
      if (inst->GetCarriedOver()) {
        inst->SetCarriedOver(false);
        continue;
      }
      if (inst->i_marked) continue;
      PerformEventChecked(inst, inst, inst->i_objindex, EVENT_CREATE, 0);
      if (inst->GetCreateCode() != nullptr) RunCode(inst, inst->GetCreateCode());
      inst->SetCreated(true);
    }
    room->FreeNewInstanceIds();
  }
  RemoveMarked();
  PersistentCarryList.count = 0;
  if (gameStart) {
    PerformEventAll(EVENT_OTHER, EVENT_OTHER_GAME_START);
    RemoveMarked();
  }
  if (isNew && RunRoomCreationCode(room) && g_CommandLine.headlessExit) {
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
  CRoom *room = Room_Current();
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
  ForEachActive(room, CarryOut);
  RemoveMarked();
  if (!room->IsPersistent()) {
    int index = Run_CurrentRoomIndex();
    if (index >= 0 && index < RunningRoomTable.length && RunningRoomTable.rooms[index] == room)
      RunningRoomTable.rooms[index] = nullptr;
    delete room;
    Room_SetCurrent(nullptr);
  } else {
    ForEachActive(room, Unlink);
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
    delete RunningRoomTable.rooms[i];
    RunningRoomTable.rooms[i] = nullptr;
  }
  RunningRoomTable_SetLength(0);
  Room_SetCurrent(nullptr);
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
    delete PersistentCarryList.copies[i];
    PersistentCarryList.copies[i] = nullptr;
  }
  SetCarryLength(0);
  PersistentCarryList.count = 0;
}
