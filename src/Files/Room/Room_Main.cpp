/*
 * Keeps the table of data rooms and the lists and counters around it. Rooms and names sit in two
 * vectors sharing one index, filled from the archive by Room_Load or extended at run time by
 * Room_Add and Room_Duplicate, and an index may have no room. The room order is a separate list of
 * indices read from the header, so reloading the rooms leaves it alone. Lookups go through
 * Room_Data, which turns a bad index into null. The table owns its rooms and names, and deleting a
 * room that is also the current one clears the current room first.
 */
#include "Files/Room/Room_Main.h"

#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Object/Object.h"
#include "Files/Runner/Runner.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>
#include <vector>

// Room_Reset assigns this same list of values again, so a changed default has to be changed in
// both places.
RoomDrawSettings RoomSettings = {1.0f, 1.0f, 0, 0, -1, -1, false, 1.0f, 1.0f, 2147483648.0f, 2147483648.0f, false};

namespace {

const char *const kModule = "Files/Room/Room_Main";

// Owned by the table; null marks an index without a room.
std::vector<CRoom *> s_rooms;
// Allocated with MemoryManager_Alloc and kept the same length as s_rooms.
std::vector<char *> s_names;
// Room indices in playing order, not checked against the table when they are stored.
std::vector<int32_t> s_order;
int s_lastInstanceId = 0;
int s_lastTileId = 0;

char *NewName(const char *text) {
  size_t n = std::strlen(text) + 1;
  char *p = static_cast<char *>(MemoryManager_Alloc(n, kModule, __LINE__, 0));
  std::memcpy(p, text, n);
  return p;
}

// Grows both vectors together: slot 5 in a table of 3 also creates slots 3 and 4 as null. The old
// name is freed, but an old room is only overwritten, so the caller must have dealt with it.
void SetSlot(int i, CRoom *room, char *name) {
  if (static_cast<size_t>(i) >= s_rooms.size()) {
    s_rooms.resize(static_cast<size_t>(i) + 1, nullptr);
    s_names.resize(static_cast<size_t>(i) + 1, nullptr);
  }
  MemoryManager_Free(s_names[static_cast<size_t>(i)]);
  s_rooms[static_cast<size_t>(i)] = room;
  s_names[static_cast<size_t>(i)] = name;
}

// Appends a slot named after its own index: with 7 slots in use it returns 7, named "__newroom7".
// The room pointer stays null until the caller stores one.
int NewRoomSlot() {
  int index = static_cast<int>(s_names.size());
  char name[128];
  std::snprintf(name, sizeof name, "__newroom%d", index);
  SetSlot(index, nullptr, NewName(name));
  return index;
}

// Returns false so that a compile step can report and fail in one statement. Text beyond the
// buffer is cut off.
bool CompileFailed() {
  char text[1024];
  std::snprintf(text, sizeof text, "COMPILATION ERROR in room script\n%s",
                CompileErrorText != nullptr ? CompileErrorText : "");
  ShowErrorMessage(text, false);
  return false;
}

// Deletes the data rooms; none of them stays the current room.
void DeleteDataRooms() {
  // The deleted pointers stay in s_rooms, so each caller clears or reassigns the vector straight
  // afterwards.
  for (CRoom *room : s_rooms) {
    if (room != nullptr && room == Room_Current()) Room_SetCurrent(nullptr);
    delete room;
  }
}

// The rooms' share of the game's header: the ids they count from and their order.
void ReadHeader(const uint8_t *header, uint32_t size, int dataVersion) {
  Room_SetLastInstanceId(static_cast<int>(ArchiveU32(header + 4 * HEADER_LAST_INSTANCE_WORD)));
  Room_SetLastTileId(static_cast<int>(ArchiveU32(header + 4 * HEADER_LAST_TILE_WORD)));
  Room_LoadOrder(header, size, dataVersion);
}

} // namespace

void Room_Install() {
  Runner_RegisterChunk("ROOM", {Room_Load, nullptr, Room_Reset, Room_CompileCode, nullptr, ReadHeader});
  g_ConstantSourceHooks.findAsset[CONST_ASSET_ROOM] = Room_Find;
}

// The id counters are not touched here; ReadHeader sets them.
void Room_Reset() {
  // Rooms of an earlier load are released rather than dropped.
  DeleteDataRooms();
  for (char *name : s_names) MemoryManager_Free(name);
  s_rooms.clear();
  s_names.clear();
  s_order.clear();
  RoomSettings = {1.0f, 1.0f, 0, 0, -1, -1, false, 1.0f, 1.0f, 2147483648.0f, 2147483648.0f, false};
}

bool Room_Load(const uint8_t *chunk, uint32_t size, uint8_t *base) {
  uint32_t count = 0;
  // Checked before anything is released, so a chunk refused here leaves the old rooms in place.
  if (!Archive_OffsetList("ROOM", chunk, size, &count)) return false;
  // Rooms read before are replaced; the room order (read with the header) stays.
  DeleteDataRooms();
  for (char *name : s_names) MemoryManager_Free(name);
  s_rooms.assign(count, nullptr);
  s_names.assign(count, nullptr);
  for (uint32_t i = 0; i < count; ++i) {
    // The offsets follow a four-byte count, so entry 3 is at byte 16 of the chunk.
    uint32_t offset = ArchiveU32(chunk + 4 + 4 * i);
    // A zero offset leaves a null slot, which keeps the indices of the rooms after it unchanged.
    if (offset == 0) continue;
    CRoom *room = new CRoom();
    if (!room->LoadFromChunk(offset, base)) {
      // This room is not in the table yet, so it is deleted here; those read before it stay in the
      // table.
      delete room;
      return false;
    }
    SetSlot(static_cast<int>(i), room, NewName(room->GetName() != nullptr ? room->GetName() : ""));
  }
  return true;
}

// Releases the same things as Room_Reset but leaves RoomSettings as they are.
void Room_FreeAll() {
  DeleteDataRooms();
  for (char *name : s_names) MemoryManager_Free(name);
  s_rooms.clear();
  s_names.clear();
  s_order.clear();
}

void Room_Shutdown() { Room_FreeAll(); }

int Room_Count() { return static_cast<int>(s_rooms.size()); }

CRoom *Room_Data(int r) { return (r >= 0 && r < Room_Count()) ? s_rooms[static_cast<size_t>(r)] : nullptr; }
bool Room_Exists(int r) { return Room_Data(r) != nullptr; }

CCode *Room_GetCreationCode(const CRoom *room) { return room != nullptr ? room->GetCreationCode() : nullptr; }

const char *Room_GetName(int r) {
  if (!Room_Exists(r)) return "<undefined>";
  const char *name = s_names[static_cast<size_t>(r)];
  return name != nullptr ? name : "<undefined>";
}

int Room_Find(const char *name) {
  if (name == nullptr) return -1;
  // Linear search in index order, so the lowest index wins when two rooms share a name.
  for (int i = 0; i < Room_Count(); ++i)
    if (Room_Exists(i) && s_names[static_cast<size_t>(i)] != nullptr &&
        std::strcmp(s_names[static_cast<size_t>(i)], name) == 0)
      return i;
  return -1;
}

int Room_Add() {
  int index = NewRoomSlot();
  CRoom *room = new CRoom();
  room->CreateEmptyRecord();
  s_rooms[static_cast<size_t>(index)] = room;
  return index;
}

// The copy gets a generated name, not the source's. The source pointer stays valid when the new
// slot makes s_rooms grow, because the vector holds pointers rather than rooms.
int Room_Duplicate(int r) {
  CRoom *source = Room_Data(r);
  if (source == nullptr) return -1;
  int index = NewRoomSlot();
  CRoom *room = new CRoom();
  s_rooms[static_cast<size_t>(index)] = room;
  room->SetOwnsRecord(true);
  room->CopyFrom(source, false);
  return index;
}

bool Room_Assign(int dst, int src) {
  if (!Room_Exists(dst) || !Room_Exists(src)) return false;
  CRoom *room = new CRoom();
  // Copied before the old room is deleted, so assigning a room to itself still reads a live
  // source. The name in s_names is not replaced, so dst is still found under its old name.
  room->CopyFrom(Room_Data(src), true);
  // The replaced data room is released: nothing else refers to it.
  delete s_rooms[static_cast<size_t>(dst)];
  s_rooms[static_cast<size_t>(dst)] = room;
  return true;
}

// Compiles each room's creation code and then the code of its instance records, stopping at the
// first failure. In code index mode there is nothing to do here.
bool Room_CompileCode() {
  if (Runner_CodeIndexMode()) return true;
  for (int r = 0; r < Room_Count(); ++r) {
    CRoom *room = Room_Data(r);
    if (room == nullptr) continue;
    char unitName[256];
    const char *text = room->GetCreationCodeText();
    if (text != nullptr && text[0] != '\0' && room->GetCreationCode() != nullptr) {
      std::snprintf(unitName, sizeof unitName, "Room.%s", Room_GetName(r));
      if (!CCode::Compile(room->GetCreationCode(), unitName)) {
        return CompileFailed();
      }
    }
    const std::vector<RoomInstanceRecord> &records = room->GetInstanceRecords();
    for (size_t i = 0; i < records.size(); ++i) {
      CCode *code = GetCode(records[i].code);
      if (code == nullptr) continue;
      // The number is the position in the room's records, counted from 0, not an instance id.
      std::snprintf(unitName, sizeof unitName, "Instance.%s.%d", Room_GetName(r), static_cast<int>(i));
      if (!CCode::Compile(code, unitName)) {
        return CompileFailed();
      }
    }
  }
  return true;
}

void Room_LoadOrder(const uint8_t *header, uint32_t size, int dataVersion) {
  // Cleared before the checks, so a null or short header leaves an empty order rather than the
  // previous one.
  s_order.clear();
  uint64_t at = 4ull * static_cast<uint64_t>(RoomOrderWord(dataVersion));
  if (header == nullptr || at + 4 > size) return;
  uint32_t count;
  std::memcpy(&count, header + at, 4);
  // The sum is done in 64 bits. In 32 bits a count of 0x40000000 would make 4 * count wrap to 0
  // and pass the test.
  if (at + 4 + 4ull * count > size) return; // the header reader checks this before
  for (uint32_t i = 0; i < count; ++i) {
    int32_t r;
    std::memcpy(&r, header + at + 4 + 4 * i, 4);
    s_order.push_back(r);
  }
}

// A negative count is treated as 0 and gives an empty order.
void Room_SetOrder(const int32_t *rooms, int count) { s_order.assign(rooms, rooms + (count > 0 ? count : 0)); }
int Room_OrderCount() { return static_cast<int>(s_order.size()); }
// An empty order has neither a first nor a last room.
int Room_First() { return s_order.empty() ? -1 : s_order.front(); }
int Room_Last() { return s_order.empty() ? -1 : s_order.back(); }

// Starts at 1 because the first entry has nothing before it. In the order 4, 2, 7 the room before
// 2 is 4, while 4 itself or an unlisted room gives -1.
int Room_Previous(int r) {
  for (size_t i = 1; i < s_order.size(); ++i)
    if (s_order[i] == r) return s_order[i - 1];
  return -1;
}

// Searches backwards from the last entry but one, so a repeated room is matched at its last place
// that has a successor: in 1, 2, 1, 3 the room after 1 is 3. The signed index lets an empty order
// start at -2 and skip the loop.
int Room_Next(int r) {
  for (int i = static_cast<int>(s_order.size()) - 2; i >= 0; --i)
    if (s_order[static_cast<size_t>(i)] == r) return s_order[static_cast<size_t>(i) + 1];
  return -1;
}

void Room_SetLastInstanceId(int n) { s_lastInstanceId = n; }
void Room_SetLastTileId(int n) { s_lastTileId = n; }
int Room_GetLastInstanceId() { return s_lastInstanceId; }
int Room_GetLastTileId() { return s_lastTileId; }
// Increments first, so a counter of 100 hands out 101 and the counter holds the last id given.
int Room_NextInstanceId() { return ++s_lastInstanceId; }
int Room_NextTileId() { return ++s_lastTileId; }
