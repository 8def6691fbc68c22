#include "Files/Run/Run_Save.h"

#include "Platform/Console.h"
#include "Files/Buffer/Buffer.h"
#include "Files/Variable/Variable.h"
#include "Files/IO/IO.h"
#include "Files/Object/Object.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Room.h"
#include "Files/Runner/Runner.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <vector>

namespace {

const char *const kModule = "Files/Run/Run_Save";

// The queued load: the buffer's handle and the serial of the buffer it held
// when queued, so that a buffer the game deleted (or replaced) in between
// is never read.
int g_QueuedHandle = -1;
uint32_t g_QueuedSerial = 0;
int g_TempLoadHandle = -1;

// Checked reads of a saved game: a read past the data, a string without its
// end or a count out of range fails the whole load.
class SaveReader {
public:
  explicit SaveReader(IBuffer *b) : m_buffer(b) {}
  bool Int(int32_t *out) { return Number(buffer_s32, 4, out); }
  bool Bool(bool *out) {
    int32_t v;
    if (!Int(&v)) return false;
    *out = v != 0;
    return true;
  }
  bool Real(double *out) {
    if (!Fits(8)) return Fail();
    m_buffer->Read(buffer_f64, m_buffer->scratch);
    *out = m_buffer->scratch.real;
    SetReal(m_buffer->scratch, 0.0);
    return true;
  }
  // An owned string or null (the string 0x04).
  bool Text(char **out) {
    int p = Aligned();
    int used = m_buffer->UsedSize() > m_buffer->Size() ? m_buffer->Size() : m_buffer->UsedSize();
    if (p >= used) return Fail();
    const uint8_t *start = m_buffer->Data() + p;
    const void *end = std::memchr(start, 0, static_cast<size_t>(used - p));
    if (end == nullptr) return Fail();
    *out = BufferReadString(m_buffer);
    return true;
  }
  bool Ok() const { return m_ok; }

private:
  int Aligned() const {
    int a = m_buffer->Alignment() > 0 ? m_buffer->Alignment() : 1;
    int p = m_buffer->Position();
    return (p + a - 1) / a * a;
  }
  bool Fits(int width) const {
    return m_buffer->Kind() != buffer_wrap && static_cast<int64_t>(Aligned()) + width <= m_buffer->Size();
  }
  bool Number(int type, int width, int32_t *out) {
    if (!Fits(width)) return Fail();
    m_buffer->Read(type, m_buffer->scratch);
    *out = static_cast<int32_t>(m_buffer->scratch.real);
    SetReal(m_buffer->scratch, 0.0);
    return true;
  }
  bool Fail() {
    m_ok = false;
    return false;
  }
  IBuffer *m_buffer;
  bool m_ok = true;
};

struct SavedGlobals {
  int32_t gameId, room, roomChange, transition, score, lives, cursor, steps;
  bool showScore, showScoreSet, showLives, showHealth, drawEvents;
  char *captionScore, *captionLives, *captionHealth;
  double health;
};

void FreeSaved(SavedGlobals &g) {
  FreeString(g.captionScore);
  FreeString(g.captionLives);
  FreeString(g.captionHealth);
  g.captionScore = g.captionLives = g.captionHealth = nullptr;
}

// Reads the whole block before anything is changed.
bool ReadGlobals(IBuffer *buffer, SavedGlobals &g) {
  g = SavedGlobals{};
  SaveReader r(buffer);
  int32_t tag;
  if (!r.Int(&tag) || tag != SAVE_BLOCK_TAG) return false;
  r.Int(&g.gameId) && r.Int(&g.room) && r.Int(&g.roomChange) && r.Int(&g.transition) && r.Int(&g.score) &&
      r.Bool(&g.showScore) && r.Bool(&g.showScoreSet) && r.Text(&g.captionScore) && r.Int(&g.lives) &&
      r.Bool(&g.showLives) && r.Text(&g.captionLives) && r.Real(&g.health) && r.Bool(&g.showHealth) &&
      r.Text(&g.captionHealth) && r.Int(&g.cursor) && r.Int(&g.steps) && r.Bool(&g.drawEvents);
  if (!r.Ok()) {
    FreeSaved(g);
    return false;
  }
  // A pending change is none, a game code, or a room index.
  bool codeOk = g.roomChange >= -1 || g.roomChange == ROOM_CHANGE_END || g.roomChange == ROOM_CHANGE_RESTART ||
                g.roomChange == ROOM_CHANGE_LOAD || g.roomChange == ROOM_CHANGE_QUIT;
  // A pending room index must name a room of the game: the end of the frame
  // would enter no room, and the game would run on with none.
  if (g.roomChange >= 0 && !Room_Exists(g.roomChange)) codeOk = false;
  if (g.room < 0 || !codeOk) {
    FreeSaved(g);
    return false;
  }
  return true;
}

void ApplyGlobals(SavedGlobals &g) {
  g_GameId = g.gameId;
  Run_SetCurrentRoomIndex(g.room);
  RoomChangeCode = g.roomChange;
  RunState.transitionKind = g.transition;
  RunState.score = g.score;
  RunState.showScore = g.showScore;
  RunState.showScoreSet = g.showScoreSet;
  RunState.lives = g.lives;
  RunState.showLives = g.showLives;
  RunState.health = g.health;
  RunState.showHealth = g.showHealth;
  RunState.cursorSprite = g.cursor;
  Run_StepCounter = g.steps;
  Run_DrawEvents = g.drawEvents;
  FreeString(RunState.captionScore);
  FreeString(RunState.captionLives);
  FreeString(RunState.captionHealth);
  RunState.captionScore = g.captionScore;
  RunState.captionLives = g.captionLives;
  RunState.captionHealth = g.captionHealth;
  g.captionScore = g.captionLives = g.captionHealth = nullptr;
}

// The input block through the buffer's typed writes and checked reads.
class InputBlockWriter : public IOBlockWriter {
public:
  explicit InputBlockWriter(IBuffer *b) : m_buffer(b) {}
  void WriteS32(int32_t v) override { BufferWriteInt32(m_buffer, v); }
  void WriteS16(int16_t v) override {
    SetReal(m_buffer->scratch, v);
    m_buffer->Write(buffer_s16, m_buffer->scratch);
    SetReal(m_buffer->scratch, 0.0);
  }

private:
  IBuffer *m_buffer;
};

class InputBlockReader : public IOBlockReader {
public:
  explicit InputBlockReader(IBuffer *b) : m_buffer(b) {}
  int32_t ReadS32() override { return Read(buffer_s32, 4); }
  int16_t ReadS16() override { return static_cast<int16_t>(Read(buffer_s16, 2)); }
  bool Exhausted() const override { return !m_ok; }
  bool Ok() const { return m_ok; }

private:
  int32_t Read(int type, int width) {
    int a = m_buffer->Alignment() > 0 ? m_buffer->Alignment() : 1;
    int p = (m_buffer->Position() + a - 1) / a * a;
    if (!m_ok || m_buffer->Kind() == buffer_wrap || static_cast<int64_t>(p) + width > m_buffer->Size()) {
      m_ok = false;
      return 0;
    }
    m_buffer->Read(type, m_buffer->scratch);
    int32_t v = static_cast<int32_t>(m_buffer->scratch.real);
    SetReal(m_buffer->scratch, 0.0);
    return v;
  }
  IBuffer *m_buffer;
  bool m_ok = true;
};

// The live rooms of the game set aside while a saved game is tried: the
// room table, the current room, the id counters, the instance map and the
// objects' instance lists. A saved game cannot hold a room's physics world,
// so the undo of a refused load keeps the rooms themselves, not a copy.
class RoomsAside {
public:
  void Take() {
    m_table = RunningRoomTable;
    RunningRoomTable = {0, nullptr};
    m_current = Room_Current();
    Room_SetCurrent(nullptr);
    m_lastInstance = Room_GetLastInstanceId();
    m_lastTile = Room_GetLastTileId();
    m_mapped.clear();
    InstanceHashIterator it = InstanceHash_IteratorBegin();
    for (CInstance *inst = InstanceHash_IteratorValue(&it); inst != nullptr; inst = InstanceHash_IteratorNext(&it))
      m_mapped.push_back(inst);
    InstanceHash_Clear(HASH_KEEP);
    m_lists.Take();
  }

  // After a refused load: what the load made goes, and the game's rooms
  // come back as they were.
  void PutBack() {
    DropLoaded();
    RunningRoomTable = m_table;
    m_table = {0, nullptr};
    Room_SetCurrent(m_current);
    Room_SetLastInstanceId(m_lastInstance);
    Room_SetLastTileId(m_lastTile);
    for (CInstance *inst : m_mapped) Instance_AddToMap(inst);
    m_mapped.clear();
    m_lists.PutBack();
  }

  // After a good load: the rooms set aside go, with their instances and worlds.
  void Release() {
    m_lists.Forget();
    m_mapped.clear();
    for (int i = 0; i < m_table.length; ++i) delete m_table.rooms[i];
    MemoryManager_Free(m_table.rooms);
    m_table = {0, nullptr};
    m_current = nullptr;
  }

private:
  // The rooms a refused load made, whole or in part. The instances of the
  // current one are in the instance map and on their objects' lists; they
  // leave both before the rooms are deleted.
  static void DropLoaded() {
    if (CRoom *room = Room_Current()) {
      room->ClearActiveInstances();
      room->ClearInactiveInstances();
    }
    Object_ClearInstanceLists();
    InstanceHash_Clear(HASH_KEEP);
    for (int i = 0; i < RunningRoomTable.length; ++i) {
      delete RunningRoomTable.rooms[i];
      RunningRoomTable.rooms[i] = nullptr;
    }
    RunningRoomTable_SetLength(0);
    Room_SetCurrent(nullptr);
  }

  RunningRoomTableRecord m_table = {0, nullptr};
  CRoom *m_current = nullptr;
  int m_lastInstance = 0, m_lastTile = 0;
  std::vector<CInstance *> m_mapped;
  ObjectInstanceListsAside m_lists;
};

// The blocks of a saved game other than the rooms, for the undo of a
// refused load.
void SaveAllButRooms(IBuffer *buffer) {
  Run_SaveGlobals(buffer);
  Buffer_WriteGlobals(buffer);
  InputBlockWriter input(buffer);
  IO_SaveVirtualKeys(input);
}

void LoadAllButRooms(IBuffer *buffer) {
  Run_LoadGlobals(buffer);
  Buffer_ReadGlobals(buffer);
  InputBlockReader input(buffer);
  IO_LoadVirtualKeys(input);
}

bool SaveInto(IBuffer *buffer) {
  Run_SaveGlobals(buffer);
  Buffer_WriteGlobals(buffer);
  Run_SaveRooms(buffer);
  InputBlockWriter input(buffer);
  IO_SaveVirtualKeys(input);
  return true;
}

// Applies a saved game in full; false at the first block that fails.
bool ApplySaved(IBuffer *buffer) {
  SavedGlobals g;
  if (!ReadGlobals(buffer, g)) return false;
  ApplyGlobals(g);
  if (!Buffer_ReadGlobals(buffer)) return false;
  if (!Run_LoadRooms(buffer)) return false;
  InputBlockReader input(buffer);
  return IO_LoadVirtualKeys(input) && input.Ok();
}

void DropTempBuffer() {
  if (g_TempLoadHandle >= 0) DeleteBuffer(g_TempLoadHandle);
  g_TempLoadHandle = -1;
}

} // namespace

void Run_SaveGlobals(IBuffer *b) {
  BufferWriteInt32(b, SAVE_BLOCK_TAG);
  BufferWriteInt32(b, g_GameId);
  BufferWriteInt32(b, Run_CurrentRoomIndex());
  BufferWriteInt32(b, RoomChangeCode);
  BufferWriteInt32(b, RunState.transitionKind);
  BufferWriteInt32(b, RunState.score);
  BufferWriteInt32(b, RunState.showScore ? 1 : 0);
  BufferWriteInt32(b, RunState.showScoreSet ? 1 : 0);
  BufferWriteString(b, RunState.captionScore);
  BufferWriteInt32(b, RunState.lives);
  BufferWriteInt32(b, RunState.showLives ? 1 : 0);
  BufferWriteString(b, RunState.captionLives);
  BufferWriteReal(b, RunState.health);
  BufferWriteInt32(b, RunState.showHealth ? 1 : 0);
  BufferWriteString(b, RunState.captionHealth);
  BufferWriteInt32(b, RunState.cursorSprite);
  BufferWriteInt32(b, Run_StepCounter);
  BufferWriteInt32(b, Run_DrawEvents ? 1 : 0);
}

bool Run_LoadGlobals(IBuffer *buffer) {
  SavedGlobals g;
  if (!ReadGlobals(buffer, g)) return false;
  ApplyGlobals(g);
  return true;
}

void Run_SaveRooms(IBuffer *b) {
  BufferWriteInt32(b, RunningRoomTable.length);
  BufferWriteInt32(b, Room_GetLastInstanceId());
  BufferWriteInt32(b, Room_GetLastTileId());
  for (int i = 0; i < RunningRoomTable.length; ++i) {
    CRoom *room = RunningRoomTable.rooms[i];
    BufferWriteInt32(b, room != nullptr ? 1 : 0);
    // A room that refuses (a physics world) does not stop the save.
    if (room != nullptr) room->Serialise(*b);
  }
}

bool Run_LoadRooms(IBuffer *buffer) {
  SaveReader r(buffer);
  int32_t n, lastInstance, lastTile;
  if (!r.Int(&n) || !r.Int(&lastInstance) || !r.Int(&lastTile)) return false;
  // Room tables are small; a count beyond any real game, or beyond the
  // four bytes each room's presence flag takes, is damage.
  if (n < 0 || n > 100000 || static_cast<int64_t>(n) * 4 > buffer->BytesLeft()) return false;
  // The game runs in the saved current room: a room word past the saved
  // table is damage, found before anything is changed. Only a game without
  // rooms saves an empty table, and runs in no room.
  const int current = Run_CurrentRoomIndex();
  const bool roomless = n == 0 && Room_Count() == 0;
  if (!roomless && (current < 0 || current >= n)) return false;
  if (CRoom *room = Room_Current()) {
    room->ClearActiveInstances();
    room->ClearInactiveInstances();
  }
  Object_ClearInstanceLists();
  InstanceHash_Clear(1);
  Room_SetLastInstanceId(lastInstance);
  Room_SetLastTileId(lastTile);
  bool held = RunningRoomTable.length > 0;
  int oldLength = RunningRoomTable.length;
  for (int i = n; i < oldLength; ++i) {
    delete RunningRoomTable.rooms[i];
    RunningRoomTable.rooms[i] = nullptr;
  }
  RunningRoomTable_SetLength(n);
  Room_SetCurrent(nullptr);
  bool ok = true;
  for (int i = 0; i < n && ok; ++i) {
    if (held && RunningRoomTable.rooms[i] != nullptr) {
      delete RunningRoomTable.rooms[i];
      RunningRoomTable.rooms[i] = nullptr;
    }
    bool present;
    if (!r.Bool(&present)) {
      ok = false;
      break;
    }
    if (!present) continue;
    CRoom *room = new CRoom();
    ok = room->Deserialise(*buffer, i == current);
    // A room read in part stays in the table, for the undo to release.
    RunningRoomTable.rooms[i] = room;
  }
  // A table without a room at the current index would leave the game with
  // no room to run in.
  if (ok && !roomless && RunningRoomTable.rooms[current] == nullptr) ok = false;
  // Even after a failure the current room is the one whose instances went
  // into the instance map: the undo clears it from the map before it
  // deletes the rooms, so no instance is deleted twice.
  Room_SetCurrent(current >= 0 && current < n ? RunningRoomTable.rooms[current] : nullptr);
  if (!ok) return false;
  Room_FitWindow();
  if (CRoom *room = Room_Current()) {
    InstanceDepthListIterator it = InstanceDepthList_IteratorBegin(room->GetActiveList());
    while (CInstance *inst = InstanceDepthList_IteratorValue(&it)) {
      InstanceDepthList_IteratorNext(&it);
      if (InstanceHash_Find(inst->i_id) == nullptr) Instance_AddToMap(inst);
    }
  }
  return true;
}

bool Run_SaveGameToBuffer(int handle) {
  IBuffer *buffer = GetBuffer(handle);
  if (buffer == nullptr) return false;
  return SaveInto(buffer);
}

void Run_SaveGame(const char *fileName) {
  if (fileName == nullptr) return;
  int handle = CreateBuffer(0x20000, buffer_grow, 1);
  IBuffer *buffer = GetBuffer(handle);
  if (buffer == nullptr) return;
  SaveInto(buffer);
  // The save primitive swaps the new file in whole: a failed write leaves the
  // previous saved game as it was.
  if (!SaveFile(fileName, buffer->Data(), buffer->Position()))
    DebugConsole.Output("WARNING: Game save failed, %s cannot be written\n", fileName);
  DeleteBuffer(handle);
}

bool Run_QueueLoadFromBuffer(int handle) {
  if (g_TempLoadHandle >= 0) {
    DebugConsole.Output("WARNING: Load game being ignored due to load game already queued\n");
    return false;
  }
  if (GetBuffer(handle) == nullptr) {
    DebugConsole.Output("WARNING: No buffer available for %d\n", handle);
    return false;
  }
  g_QueuedHandle = handle;
  g_QueuedSerial = BufferSerial(handle);
  return true;
}

bool Run_LoadGame(const char *fileName) {
  if (fileName == nullptr) {
    DebugConsole.Output("WARNING: Game load failed, null filename passed\n");
    return false;
  }
  char path[1024];
  const char *resolved = fileName;
  bool found = false;
  if (SaveFileExists(fileName) && SaveAreaPath(path, sizeof path, fileName)) {
    found = true;
  } else if (BundleFileExists(fileName) && BundlePath(path, sizeof path, fileName)) {
    found = true;
  }
  if (found) resolved = path;
  FileHandle *file = found ? FileHandle_Open(resolved, "rb") : nullptr;
  if (file == nullptr) {
    DebugConsole.Output("WARNING: Game load failed, %s not found\n", resolved);
    return false;
  }
  FileHandle_Seek(file, 0, 2);
  int size = FileHandle_Tell(file);
  FileHandle_Seek(file, 0, 0);
  int handle = CreateBuffer(size > 0 ? size : 1, buffer_grow, 1);
  IBuffer *buffer = GetBuffer(handle);
  if (buffer == nullptr) {
    FileHandle_Close(file);
    return false;
  }
  uint8_t *bytes = static_cast<uint8_t *>(
      MemoryManager_Alloc(static_cast<size_t>(size > 0 ? size : 1), kModule, __LINE__, 0));
  int read = FileHandle_Read(bytes, 1, size, file);
  FileHandle_Close(file);
  buffer->WriteBytes(bytes, 1, read > 0 ? read : 0);
  MemoryManager_Free(bytes);
  buffer->Seek(0, 0);
  if (Run_QueueLoadFromBuffer(handle)) {
    g_TempLoadHandle = handle;
    return true;
  }
  DeleteBuffer(handle);
  return false;
}

bool Run_LoadQueued() { return g_QueuedHandle >= 0; }

void Run_ClearQueuedLoad() {
  g_QueuedHandle = -1;
  DropTempBuffer();
}

bool Run_ProcessQueuedLoad() {
  if (g_QueuedHandle < 0) return false;
  int handle = g_QueuedHandle;
  g_QueuedHandle = -1;
  IBuffer *buffer = GetBuffer(handle);
  if (buffer == nullptr || BufferSerial(handle) != g_QueuedSerial) {
    DebugConsole.Output("WARNING: Game load failed, the buffer %d no longer exists\n", handle);
    DropTempBuffer();
    return false;
  }
  // The first block is read whole before anything changes; a later block
  // that turns out damaged is undone by putting back what the game held.
  int start = buffer->Position();
  SavedGlobals probe;
  bool ok = ReadGlobals(buffer, probe);
  FreeSaved(probe);
  buffer->Seek(0, start);
  if (ok) {
    int snapshot = CreateBuffer(0x20000, buffer_grow, 1);
    IBuffer *before = GetBuffer(snapshot);
    SaveAllButRooms(before);
    before->Seek(0, 0);
    RoomsAside rooms;
    rooms.Take();
    Buffer_HoldLoadWarnings();
    ok = ApplySaved(buffer);
    Buffer_EndLoadWarnings(ok);
    if (ok) {
      rooms.Release();
    } else {
      rooms.PutBack();
      Buffer_HoldLoadWarnings();
      LoadAllButRooms(before);
      Buffer_EndLoadWarnings(false);
      Room_FitWindow();
    }
    DeleteBuffer(snapshot);
  }
  if (!ok) DebugConsole.Output("WARNING: Game load failed, the saved game is damaged\n");
  DropTempBuffer();
  return ok;
}
