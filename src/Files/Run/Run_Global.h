// Run-wide state that the foundation reads and writes.
#pragma once

#include <cstdint>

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

// The run values the global built-in variables read and write, kept in saved
// games. Captions are owned texts of the memory manager (null reads as empty).
struct RunStateRecord {
  int room;           // current room index
  int transitionKind;
  int score;
  int lives;
  double health;
  bool showScore;
  bool showLives;
  bool showHealth;
  bool showScoreSet;  // the game assigned show_score or set a caption
  char *captionScore;
  char *captionLives;
  char *captionHealth;
  int cursorSprite;
  int fps;            // frames counted over the last whole second
  int viewCurrent;    // the view being drawn
  int64_t deltaTime;  // microseconds between the starts of the last two steps
};
extern RunStateRecord RunState;
