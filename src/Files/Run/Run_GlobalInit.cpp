// Defaults of the run globals at early start-up and their release at the
// end of every cycle of the restart loop.
#include "Files/Variable/Variable.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run_Global.h"
#include "Files/Runner/Runner.h"

#include <initializer_list>

namespace {

// The old text is freed first, so text must not point into *slot.
void Replace(char **slot, const char *text) {
  FreeString(*slot);
  *slot = DupString(text);
}

} // namespace

int Run_CurrentRoomIndex() { return RunState.room; }
void Run_SetCurrentRoomIndex(int index) { RunState.room = index; }
void Run_SetFps(int fps) { RunState.fps = fps; }
void Run_SetDeltaTime(int64_t microseconds) { RunState.deltaTime = microseconds; }
int Run_CurrentScore() { return RunState.score; }

// Health, captions and the show flags are left alone, so they carry over when a game starts again.
void Run_ResetGameValues() {
  RunState.score = 0;
  RunState.lives = -1;
  RunState.cursorSprite = -1;
  Run_StepCounter = 0;
  RunState.transitionKind = 0;
}

void Run_InitGlobals() {
  Run_Running = false;
  // Stays set until Run_Start or Run_WindowClosed clears it.
  Run_StartingUp = true;
  Run_Paused = false;
  RunState.transitionKind = 0;
  RunState.score = 0;
  RunState.showScore = true;
  RunState.showScoreSet = false;
  // Captions go through Replace because the slot may still own a text from an earlier cycle.
  Replace(&RunState.captionScore, "Score: '");
  RunState.lives = -1;
  RunState.showLives = false;
  Replace(&RunState.captionLives, "Lives: ");
  RunState.health = 100.0;
  RunState.showHealth = false;
  Replace(&RunState.captionHealth, "Health: ");
  ViewCurrent = 0;
  RunState.cursorSprite = -1;
  Run_StepCounter = 0;
  Run_DrawEvents = true;
  g_GameId = 0;
  ApplicationSurface_ResetWords();
}

void Run_ResetGlobals() {
  for (char **t : {&RunState.captionScore, &RunState.captionLives, &RunState.captionHealth, &Run_PendingLoadFile,
                   &Run_GameFile}) {
    // Each slot is set to null after the free; otherwise the next Replace on a caption would free
    // the same text twice.
    FreeString(*t);
    *t = nullptr;
  }
  g_GameId = 0;
  for (uint8_t &b : g_GameIdExtra) b = 0;
  ApplicationSurface_ResetWords();
}
