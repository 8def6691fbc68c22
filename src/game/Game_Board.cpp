// objTablero: the board grid, gravity and merges, the pieces' creation, the
// board's drawing, and the pause, restart and exit keys.
#include "Files/Code/Code.h"
#include "Files/Function/Function.h"
#include "Files/Object/Object.h"
#include "game/Game_Access.h"
#include "game/Game_Handlers.h"
#include "game/Game_Link.h"
#include "game/Game_Values.h"

namespace {

constexpr double kCell = 54;
constexpr int kColumns = 8;
constexpr int kRows = 12;
constexpr int kPieceObject = 1;
constexpr int kPauseRoom = 1;
// log2(2048) x this is 256: the cell colour's red grows by about 23 a doubling.
constexpr double kRedPerDoubling = 23.2727272727273;

// Loop tests on a counter, by the constant rules.
auto Below(double c) {
  return [c](const ScriptValue &counter) { return Game_LessConst(Game_Real(counter), c); };
}
auto AtMost(double c) {
  return [c](const ScriptValue &counter) { return Game_LessEqualConst(Game_Real(counter), c); };
}
bool AboveZero(const ScriptValue &counter) { return Game_AboveZero(Game_Real(counter)); }
bool AtLeastZero(const ScriptValue &counter) { return Game_AtLeastZero(Game_Real(counter)); }

void SetSlotReal(CInstance *self, int slot, double d) { Game_CopyValue(Game_Slot(self, slot), MakeReal(d)); }

// Cell (c, r) of the board grid (slot tablero); a cell the grid cannot give
// reads as undefined, which equals nothing but another undefined cell.
const ScriptValue &Cell(CInstance *self, int c, int r) {
  static const ScriptValue missing = MakeUndefined();
  const ScriptValue *cell = Game_Cell(Game_Slot(self, SLOT_TABLERO), c, r);
  return cell != nullptr ? *cell : missing;
}

void SetCell(CInstance *self, int c, int r, const ScriptValue &value) {
  Game_SetCell(Game_Slot(self, SLOT_TABLERO), c, r, value);
}

// A cell's value doubled, as a real (a cell that is not a real gives its copy).
ScriptValue Doubled(const ScriptValue &cell) {
  ScriptValue v = MakeReal(0);
  Game_CopyValue(v, cell);
  if (KindOf(v) == KIND_REAL) v.real *= 2;
  return v;
}

// The merge of two equal neighbours into cell (to): the doubled value, the
// score, the victory test, then the other cell emptied.
void Merge(CInstance *self, int fromC, int fromR, int toC, int toR) {
  GameTemp doubled(Doubled(Cell(self, fromC, fromR)));
  SetCell(self, toC, toR, doubled.v);
  GameTemp score(Game_GetBuiltin(self, VAR_SCORE));
  GameTemp sum(Value_Add(&score.v, &Cell(self, toC, toR)));
  Game_SetBuiltin(self, VAR_SCORE, sum.v);
  if (Game_EqualConst(Game_Real(Cell(self, toC, toR)), 2048))
    Game_CopyValue(Game_Global(GLOBAL_VICTORY), MakeReal(1));
  SetCell(self, fromC, fromR, MakeReal(0));
}

double RoomSpeedTimesTwo(CInstance *self) {
  GameTemp speed(Game_GetBuiltin(self, VAR_ROOM_SPEED));
  return Game_Real(speed.v) * 2;
}

double SelfReal(CInstance *self, int varRef) {
  GameTemp v(Game_GetBuiltin(self, varRef));
  return Game_Real(v.v);
}

void DrawText(CInstance *self, CInstance *other, double x, double y, ScriptValue *value) {
  ScriptValue px = MakeReal(x), py = MakeReal(y);
  ScriptValue *args[3] = {&px, &py, value};
  GameTemp result;
  Game_Call(self, other, result.v, FN_DRAW_TEXT, 3, args);
}

void DrawLiteral(CInstance *self, CInstance *other, double x, double y, const char *text) {
  GameText literal(text);
  DrawText(self, other, x, y, &literal.v);
}

bool Ended() { return Game_Flag(GLOBAL_VICTORY) || Game_Flag(GLOBAL_GAMEOVER); }

} // namespace

void qfl_Object_objTablero_Create_0(CInstance *self, CInstance *) {
  SetActionRelative(1);
  Game_CopyValue(Game_Global(GLOBAL_VICTORY), MakeReal(0));
  Game_CopyValue(Game_Global(GLOBAL_GAMEOVER), MakeReal(0));
  Game_SetBuiltin(self, VAR_SCORE, MakeReal(0));
  SetSlotReal(self, SLOT_GIVEMEAMOMENT, RoomSpeedTimesTwo(self));
  GameTemp ignored;
  Game_Call(self, self, ignored.v, FN_RANDOMIZE, 0, nullptr);
  SetSlotReal(self, SLOT_TABLERO, DS_GridCreate(kColumns, kRows));
  DrawSetFontFast(0);
  DrawSetHAlignFast(1);
  DrawSetVAlignFast(1);
  Action_CreateObject(self, kPieceObject, 108, 0);
  SetActionRelative(0);
}

void qfl_Object_objTablero_Destroy_0(CInstance *self, CInstance *other) {
  ScriptValue *args[1] = {&Game_Slot(self, SLOT_TABLERO)};
  GameTemp ignored;
  Game_Call(self, other, ignored.v, FN_DS_GRID_DESTROY, 1, args);
}

void qfl_Object_objTablero_Step_0(CInstance *self, CInstance *other) {
  if (Game_Flag(GLOBAL_GAMEOVER) || Game_Flag(GLOBAL_VICTORY)) return;

  // The next piece, once the counter has run down with no piece alive.
  if (!Instance_Exists(self, other, kPieceObject)) {
    ScriptValue &moment = Game_Slot(self, SLOT_GIVEMEAMOMENT);
    if (Game_IsZero(Game_Real(moment))) {
      float x = static_cast<float>(SelfReal(self, VAR_X) + 108);
      float y = static_cast<float>(SelfReal(self, VAR_Y));
      int id = Instance_Create(x, y, kPieceObject);
      SetSlotReal(self, SLOT_TETROMINO, id);
      SetSlotReal(self, SLOT_GIVEMEAMOMENT, RoomSpeedTimesTwo(self));
    } else {
      SetSlotReal(self, SLOT_GIVEMEAMOMENT, Game_Real(moment) - 1);
    }
  }

  // Gravity, top to bottom: a cell that moved is looked at again in its new
  // row, so it falls as far as it can in this step.
  Game_ForSlot(self, SLOT_I, 0, 1, Below(kColumns), [&](int i) {
    Game_ForSlot(self, SLOT_J, 0, 1, Below(kRows - 1), [&](int j) {
      if (Game_AboveZero(Game_Real(Cell(self, i, j))) && Game_IsZero(Game_Real(Cell(self, i, j + 1)))) {
        GameTemp moving;
        Game_CopyValue(moving.v, Cell(self, i, j));
        SetCell(self, i, j + 1, moving.v);
        SetCell(self, i, j, MakeReal(0));
      }
    });
  });

  // Vertical merges, bottom to top.
  Game_ForSlot(self, SLOT_I, 0, 1, Below(kColumns), [&](int i) {
    Game_ForSlot(self, SLOT_J, kRows - 1, -1, AboveZero, [&](int j) {
      if (Game_Equal(Cell(self, i, j), Cell(self, i, j - 1))) Merge(self, i, j - 1, i, j);
    });
  });
}

void qfl_Object_objTablero_Draw_0(CInstance *self, CInstance *other) {
  GameTemp ignored;
  Game_ForSlot(self, SLOT_I, 0, 1, AtMost(kColumns), [&](int i) {
    double x = SelfReal(self, VAR_X) + kCell * i;
    ScriptValue a[4] = {MakeReal(x), MakeReal(SelfReal(self, VAR_Y)), MakeReal(x),
                        MakeReal(SelfReal(self, VAR_Y) + kCell * kRows)};
    ScriptValue *args[4] = {&a[0], &a[1], &a[2], &a[3]};
    Game_Call(self, other, ignored.v, FN_DRAW_LINE, 4, args);
  });
  Game_ForSlot(self, SLOT_J, 0, 1, AtMost(kRows), [&](int j) {
    double y = SelfReal(self, VAR_Y) + kCell * j;
    ScriptValue a[4] = {MakeReal(SelfReal(self, VAR_X)), MakeReal(y),
                        MakeReal(SelfReal(self, VAR_X) + kCell * kColumns), MakeReal(y)};
    ScriptValue *args[4] = {&a[0], &a[1], &a[2], &a[3]};
    Game_Call(self, other, ignored.v, FN_DRAW_LINE, 4, args);
  });

  // The numbers, each in a red that deepens as it doubles.
  Game_ForSlot(self, SLOT_I, 0, 1, Below(kColumns), [&](int i) {
    Game_ForSlot(self, SLOT_J, 0, 1, Below(kRows), [&](int j) {
      ScriptValue &number = Game_Slot(self, SLOT_NUMBER);
      Game_CopyValue(number, Cell(self, i, j));
      if (!Game_AboveZero(Game_Real(number))) return;
      ScriptValue *logArgs[1] = {&number};
      ScriptValue red = MakeReal(Game_CallReal(self, other, FN_LOG2, 1, logArgs) * kRedPerDoubling);
      ScriptValue *rgbArgs[3] = {&red, Game_Const(0), Game_Const(0)};
      ScriptValue &colour = Game_Slot(self, SLOT_COLOR_NUMBER);
      GameTemp made;
      Game_Call(self, other, made.v, FN_MAKE_COLOUR_RGB, 3, rgbArgs);
      Game_CopyValue(colour, made.v);
      ScriptValue px = MakeReal(SelfReal(self, VAR_X) + kCell * (i + 0.5));
      ScriptValue py = MakeReal(SelfReal(self, VAR_Y) + kCell * (j + 0.5));
      ScriptValue *args[8] = {&px, &py, &number, &colour, &colour, &colour, &colour, Game_Const(1)};
      Game_Call(self, other, ignored.v, FN_DRAW_TEXT_COLOR, 8, args);
    });
  });

  // The key help, right of the grid.
  double helpX = SelfReal(self, VAR_X) + 513;
  DrawLiteral(self, other, helpX, SelfReal(self, VAR_Y) + 27, "VELTRIBOX");
  {
    GameTemp score(Game_GetBuiltin(self, VAR_SCORE));
    DrawText(self, other, SelfReal(self, VAR_X) + 513, SelfReal(self, VAR_Y) + 54, &score.v);
  }
  static const struct {
    double offset;
    const char *text;
  } kHelp[] = {{405, "SPACE:"},    {432, "  PAUSE"}, {486, "ENTER:"},
               {513, "  RESTART"}, {567, "ESC:"},    {594, "  EXIT"}};
  for (const auto &line : kHelp)
    DrawLiteral(self, other, SelfReal(self, VAR_X) + 513, SelfReal(self, VAR_Y) + line.offset, line.text);

  // The end texts sit at a room point, not on the board.
  if (Game_Flag(GLOBAL_VICTORY)) DrawLiteral(self, other, 240, 320, "YOU WON!");
  if (Game_Flag(GLOBAL_GAMEOVER)) DrawLiteral(self, other, 240, 320, "GAME OVER");
}

void qfl_Object_objTablero_KeyPress_37(CInstance *self, CInstance *) {
  if (Game_Flag(GLOBAL_VICTORY) || Game_Flag(GLOBAL_GAMEOVER)) return;
  Game_ForSlot(self, SLOT_I, 1, 1, Below(kColumns), [&](int i) {
    Game_ForSlot(self, SLOT_J, 0, 1, Below(kRows), [&](int j) {
      if (Game_Equal(Cell(self, i, j), Cell(self, i - 1, j))) Merge(self, i, j, i - 1, j);
    });
  });
}

void qfl_Object_objTablero_KeyPress_39(CInstance *self, CInstance *) {
  if (Game_Flag(GLOBAL_VICTORY) || Game_Flag(GLOBAL_GAMEOVER)) return;
  Game_ForSlot(self, SLOT_I, kColumns - 2, -1, AtLeastZero, [&](int i) {
    Game_ForSlot(self, SLOT_J, 0, 1, Below(kRows), [&](int j) {
      if (Game_Equal(Cell(self, i, j), Cell(self, i + 1, j))) Merge(self, i, j, i + 1, j);
    });
  });
}

void qfl_Object_objTablero_KeyPress_32(CInstance *self, CInstance *other) {
  if (Ended()) return;
  GameTemp persistent(Game_GetBuiltin(self, VAR_ROOM_PERSISTENT));
  Game_CopyValue(Game_Global(GLOBAL_REMEMBER_PERSISTENT), persistent.v);
  GameTemp room(Game_GetBuiltin(self, VAR_ROOM));
  Game_CopyValue(Game_Global(GLOBAL_REMEMBER_ROOM), room.v);
  // The game room keeps its instances, slots and alarms while it is left.
  Game_SetBuiltin(self, VAR_ROOM_PERSISTENT, *Game_Const(1));
  ScriptValue *args[1] = {Game_Const(kPauseRoom)};
  GameTemp ignored;
  Game_Call(self, other, ignored.v, FN_ROOM_GOTO, 1, args);
}

void qfl_Object_objTablero_KeyPress_13(CInstance *self, CInstance *other) {
  Action_KillObject(self);
  WithIterator it;
  if (WithIterator_Begin(&it, &self, &other, kPieceObject) > 0) {
    do {
      Action_KillObject(self);
    } while (WithIterator_Next(&it, &self));
  }
  WithIterator_End(&it, &self, &other);
  Action_RestartGame();
}

void qfl_Object_objTablero_KeyPress_27(CInstance *, CInstance *) { Action_EndGame(); }
