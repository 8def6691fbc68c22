// Game start and end, and the moves from room to room: the live rooms of
// the game and the persistent instances carried between rooms.
#pragma once

class CRoom;
class CInstance;

struct RunningRoomTableRecord {
  int length;
  CRoom **rooms; // owned live copies; none for a room without one
};
extern RunningRoomTableRecord RunningRoomTable;

struct PersistentCarryListRecord {
  int length;
  int count;
  CInstance **copies; // owned detached copies
};
extern PersistentCarryListRecord PersistentCarryList;

void StartGame();
void EndGame();
void StartRoom(int index, bool gameStart);
// Enters the first room of the room order (at the game's start, or when the
// debugger the game waited for resumes it).
void Run_EnterFirstRoom();
void EndRoom(bool gameEnd);
void SwitchRoom(int index);
void Run_LoadPending();
void Run_FreePersistentCarryList();
// Sets the table's length; new entries are empty (rooms past it are not freed here).
void RunningRoomTable_SetLength(int length);
