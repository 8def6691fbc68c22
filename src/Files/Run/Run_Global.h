// Run-wide state that the foundation reads and writes. The pending room
// change and the running event belong to the event dispatch, the application
// surface and the view being drawn to the room drawing; the foundation
// reaches them through this header too.
#pragma once

#include "Files/Code/Code.h"
#include "Files/Runner/Runner.h"

#include <cstdint>

// The run values the global built-in variables read and write, kept in saved
// games. Captions are owned texts of the memory manager (null reads as empty).
struct RunStateRecord {
  int room; // current room index
  int transitionKind;
  int score;
  int lives;
  double health;
  bool showScore;
  bool showLives;
  bool showHealth;
  bool showScoreSet; // the game assigned show_score or set a caption
  char *captionScore;
  char *captionLives;
  char *captionHealth;
  int cursorSprite;
  int fps;           // frames counted over the last whole second
  int64_t deltaTime; // microseconds between the starts of the last two steps
};
extern RunStateRecord RunState;

// ---- The game loop's run state ----
class CRoom;

extern bool Run_Running; // the main loop runs while set
// From early start-up until the run begins (or the window is closed): a
// modal box shown meanwhile waits for its answer though the game is not
// running yet.
extern bool Run_StartingUp;
extern bool Run_Paused;    // the remote debugger holds the game
extern bool Run_SpeedSync; // frames are paced by busy waiting
extern int Run_DisplayResetCountdown;
extern int Run_StepCounter;       // finished steps
extern bool Run_DrawEvents;       // the draw-event switch (draw_enable_drawevent)
extern char *Run_PendingLoadFile; // the file room code -300 loads

void Run_InitGlobals();
void Run_ResetGlobals();

// The current room index (the built-in variable room) and the values the
// frame and the step publish to the built-in variables.
int Run_CurrentRoomIndex();
void Run_SetCurrentRoomIndex(int index);
void Run_SetFps(int fps);
void Run_SetDeltaTime(int64_t microseconds);
// What StartGame resets: score 0, lives -1, cursor sprite -1, step counter 0,
// transition kind 0.
void Run_ResetGameValues();
int Run_CurrentScore();
