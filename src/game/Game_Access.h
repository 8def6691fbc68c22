// How the handlers reach what they use: constant operands, built-in variables
// by their bound ids, the global slot block, built-ins by their bound
// function references, and the cells of a grid.
#pragma once

#include "Files/Variable/Variable.h"
#include "game/Game_Values.h"

class CInstance;

// A value the handler owns for a while; its string or array is released at the
// end of the scope.
struct GameTemp {
  ScriptValue v = MakeUndefined();
  GameTemp() = default;
  explicit GameTemp(ScriptValue value) : v(value) {}
  ~GameTemp() { FreeValue(v); }
  GameTemp(const GameTemp &) = delete;
  GameTemp &operator=(const GameTemp &) = delete;
  // Replaces the value, releasing the old one.
  void Set(ScriptValue value) {
    FreeValue(v);
    v = value;
  }
};

// Constant operands handed to built-ins and to the script by pointer: the
// reals 0 to 6, 240 and 320.
ScriptValue *Game_Const(int n);
ScriptValue *Game_Const240();
ScriptValue *Game_Const320();

// The real of a value; any other kind counts as 0.
double Game_Real(const ScriptValue &v);

// A built-in variable of self, by its variable reference (VAR_...).
ScriptValue Game_GetBuiltin(CInstance *self, int varRef);
void Game_SetBuiltin(CInstance *self, int varRef, const ScriptValue &value);
// A built-in variable of the first live instance of an object.
ScriptValue Game_GetBuiltinOnObject(int object, int varRef);

// Global slot g of the global slot block.
ScriptValue &Game_Global(int g);
// A flag is true when its real is above 0.5.
bool Game_Flag(int g);

// A built-in through its function reference; the result is the caller's.
ScriptValue &Game_Call(CInstance *self, CInstance *other, ScriptValue &result, int ref, int argc, ScriptValue **args);
// The same for a built-in whose real result is read at once.
double Game_CallReal(CInstance *self, CInstance *other, int ref, int argc, ScriptValue **args);

// A text literal for one call: duplicated into a string value, freed after it.
struct GameText {
  ScriptValue v;
  explicit GameText(const char *text) : v(MakeString(text)) {}
  ~GameText() { FreeValue(v); }
  GameText(const GameText &) = delete;
  GameText &operator=(const GameText &) = delete;
};

// Cell (column, row) of the grid whose handle the value holds (both
// truncated); the fast grid entry checks the handle and the bounds.
ScriptValue *Game_Cell(const ScriptValue &grid, int column, int row);
void Game_SetCell(const ScriptValue &grid, int column, int row, const ScriptValue &value);

// A loop whose counter is instance slot `slot` of self: it starts at `start`,
// runs while test(counter value) holds, and steps by `step` with the in-place
// addition; the body gets the counter truncated.
template <typename Test, typename Body>
void Game_ForSlot(CInstance *self, int slot, double start, double step, Test test, Body body) {
  Game_CopyValue(Game_Slot(self, slot), MakeReal(start));
  while (test(Game_Slot(self, slot))) {
    body(Game_TruncInt(Game_Slot(self, slot)));
    Value_AddNumberInPlace(Game_Slot(self, slot), step);
  }
}
