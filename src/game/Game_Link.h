// VELTRIBOX compiled into the program: its link record, the names its code
// binds at load, its code table, and the slot numbers of its variables.
#pragma once

#include "Files/Code/Code.h"
#include "Files/Runner/Runner.h"

constexpr int GAME_GLOBAL_SLOTS = 4;
constexpr int GAME_INSTANCE_SLOTS = 15;
constexpr int GAME_CODE_ENTRIES = 21;
constexpr int GAME_VAR_REFS = 24;
constexpr int GAME_FUNC_REFS = 16;
constexpr int GAME_SCRIPT_ENTRY = 0; // the code index of scrChoque

// Instance slots.
enum GameSlot {
  SLOT_XX = 0,
  SLOT_ZN = 1,
  SLOT_TETROMINO = 2,
  SLOT_TABLERO = 3,
  SLOT_I = 4,
  SLOT_J = 5,
  SLOT_GIVEMEAMOMENT = 6,
  SLOT_NUMBER = 7,
  SLOT_COLOR_NUMBER = 8,
  SLOT_POSX = 9,
  SLOT_POSY = 10,
  SLOT_UNNAMED = 11,
  SLOT_TETROMINOCOPY = 12,
  SLOT_POSXBACKUP = 13,
  SLOT_POSYBACKUP = 14
};
// Global slots.
enum GameGlobal { GLOBAL_VICTORY = 0, GLOBAL_GAMEOVER = 1, GLOBAL_REMEMBER_PERSISTENT = 2, GLOBAL_REMEMBER_ROOM = 3 };

// Variable references, in table order.
enum GameVarRef {
  VAR_XX,
  VAR_ZN,
  VAR_TETROMINO,
  VAR_TABLERO,
  VAR_I,
  VAR_J,
  VAR_VICTORY,
  VAR_GAMEOVER,
  VAR_SCORE,
  VAR_ROOM_SPEED,
  VAR_GIVEMEAMOMENT,
  VAR_X,
  VAR_Y,
  VAR_NUMBER,
  VAR_COLOR_NUMBER,
  VAR_ROOM_PERSISTENT,
  VAR_REMEMBER_PAUSED_ROOM_PERSISTENT,
  VAR_ROOM,
  VAR_REMEMBER_PAUSED_ROOM,
  VAR_POSX,
  VAR_POSY,
  VAR_TETROMINOCOPY,
  VAR_POSXBACKUP,
  VAR_POSYBACKUP
};
// Function references, in table order.
enum GameFuncRef {
  FN_DS_GRID_WIDTH,
  FN_DS_GRID_HEIGHT,
  FN_RANDOMIZE,
  FN_DS_GRID_DESTROY,
  FN_DRAW_LINE,
  FN_MAKE_COLOUR_RGB,
  FN_LOG2,
  FN_DRAW_TEXT_COLOR,
  FN_DRAW_TEXT,
  FN_ROOM_GOTO,
  FN_DS_GRID_SET_REGION,
  FN_DS_GRID_MULTIPLY,
  FN_DS_GRID_ADD_GRID_REGION,
  FN_DS_GRID_COPY,
  FN_DS_GRID_RESIZE,
  FN_ACTION_DRAW_TEXT
};

extern CompiledVarRef g_GameVarRefs[GAME_VAR_REFS + 1];
extern CompiledFuncRef g_GameFuncRefs[GAME_FUNC_REFS + 1];
extern CompiledCodeEntry g_GameCodeTable[GAME_CODE_ENTRIES];

// Fills the record; installs the code table and the instance slot count.
void CompiledGameLink_Init(CompiledGameLink *link);

// Load-time checks. A function reference that did not bind is reported and
// refuses the start, rather than calling index -1 later.
bool CompiledGame_CheckFunctionRefs();
// A code index of an archive script (script true) or event must name an
// entry with native code of that kind.
bool CompiledGame_CheckCodeIndex(int codeIndex, bool script, const char *owner);

// The global slot block that the loader creates.
ScriptValue *Game_Globals();
