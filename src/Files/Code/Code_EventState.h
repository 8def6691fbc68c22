// What the event dispatch keeps while events run and the rest of the runtime
// reads: the pending room change, which holds events back, and the running
// event. The script engine's error report reads the event and asks for the
// end of the game through the room change, so both live down here; the
// game loop's event dispatch sets them.
#pragma once

// The pending room change: a room index, or one of these. While one is
// pending, only the lifecycle events of persistent instances (or of a
// persistent room) still run.
constexpr int ROOM_CHANGE_NONE = -1;
constexpr int ROOM_CHANGE_END = -100;
constexpr int ROOM_CHANGE_RESTART = -200;
constexpr int ROOM_CHANGE_LOAD = -300;
constexpr int ROOM_CHANGE_QUIT = -400;
extern int RoomChangeCode;

// The running event: type -1 while a shader compiles, 100000 for a timeline
// moment (subtype = the moment's time, objectIndex = the timeline).
struct CurrentEventState {
  int type;
  int subtype;
  int objectIndex;
  int actionIndex; // nothing sets it: 0
};
extern CurrentEventState CurrentEvent;
