// The room table (one data room per room index, with the room names), the
// room order, the instance and tile id counters and the current room.
#pragma once

#include "Files/Room/Room_Class.h"

#include <cstdint>

class CPhysicsWorld;

// The current room: the running copy whose instances run, or null. Its
// index in the room table is the run's (Run_CurrentRoomIndex).
inline CRoom *Room_Current() { return static_cast<CRoom *>(CurrentRoomInstances); }
inline void Room_SetCurrent(CRoom *room) { CurrentRoomInstances = room; }

// Reading the archive: the "ROOM" chunk reader and the header's room order and
// id counters are installed into the archive loader by Room_Install.
void Room_Install();
void Room_Reset();
bool Room_Load(const uint8_t *chunk, uint32_t size, uint8_t *base);
void Room_FreeAll();
void Room_Shutdown();
int Room_Count();
CRoom *Room_Data(int r);
bool Room_Exists(int r);
const char *Room_GetName(int r);
int Room_Find(const char *name);
// The room's creation code, or none.
CCode *Room_GetCreationCode(const CRoom *room);
int Room_Add();
int Room_Duplicate(int r);
bool Room_Assign(int dst, int src);
bool Room_CompileCode();

// Room order.
void Room_LoadOrder(const uint8_t *header, uint32_t size, int dataVersion);
void Room_SetOrder(const int32_t *rooms, int count);
int Room_OrderCount();
int Room_First();
int Room_Last();
int Room_Previous(int r);
int Room_Next(int r);

// Id counters: a new id is the counter incremented.
void Room_SetLastInstanceId(int n);
void Room_SetLastTileId(int n);
int Room_GetLastInstanceId();
int Room_GetLastTileId();
int Room_NextInstanceId();
int Room_NextTileId();

// Drawing settings reset with the table (used by views, drawing and the GUI).
struct RoomDrawSettings {
  float portScaleX, portScaleY;
  int32_t guiOffsetX, guiOffsetY;
  int32_t guiWidth, guiHeight;
  bool guiMaximise;
  float guiMaximiseScaleX, guiMaximiseScaleY;
  float guiMaximiseOffsetX, guiMaximiseOffsetY;
  bool inGUIPass;
};
extern RoomDrawSettings RoomSettings;
