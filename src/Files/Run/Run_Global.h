// Run-wide state that the foundation reads and writes.
#pragma once

// Pending room change: a room index, or one of these.
constexpr int ROOM_CHANGE_NONE = -1;
constexpr int ROOM_CHANGE_END = -100;
constexpr int ROOM_CHANGE_RESTART = -200;
constexpr int ROOM_CHANGE_LOAD = -300;
constexpr int ROOM_CHANGE_QUIT = -400;

extern int RoomChangeCode;
extern bool g_IsLaunchedGame;       // started by another game with a way back
extern bool g_ErrorDialogsEnabled;  // "-noerrors" clears it
extern bool g_HeadlessRun;          // "-headless": no dialogs at all

// The running event: type -1 while a shader compiles, 100000 for a timeline
// moment (subtype = the moment's time, objectIndex = the timeline).
struct CurrentEventState {
  int type;
  int subtype;
  int objectIndex;
  int actionIndex; // -1 when none
};
extern CurrentEventState CurrentEvent;
