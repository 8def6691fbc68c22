// objTetromino: the falling piece, its shape grid, its drops and landing, its
// moves and its counter-clockwise turn.
#include "Files/Code/Code.h"
#include "Files/Function/Function.h"
#include "Files/Object/Object.h"
#include "Files/Variable/Variable.h"
#include "game/Game_Access.h"
#include "game/Game_Handlers.h"
#include "game/Game_Link.h"
#include "game/Game_Values.h"

namespace {

// These three repeat the values in Game_Board.cpp. If they part, the piece is drawn off the grid
// lines and its wall tests stop at the wrong cell.
constexpr double kCell = 54;
constexpr double kColumns = 8;
constexpr double kRows = 12;
constexpr int kBoardObject = 0;

ScriptValue &Slot(CInstance *self, int slot) { return Game_Slot(self, slot); }

// Takes over the value: it is copied into the slot and then freed. Pass a fresh result, not a
// slot's or a constant's own value, which would be freed under its owner.
void SetSlot(CInstance *self, int slot, ScriptValue value) {
  Game_CopyValue(Slot(self, slot), value);
  FreeValue(value);
}

// ds_grid_width / ds_grid_height of the grid whose handle a slot holds, as
// the built-in answers it.
ScriptValue GridSize(CInstance *self, CInstance *other, int ref, int slot) {
  ScriptValue result = MakeUndefined();
  ScriptValue *args[1] = {&Slot(self, slot)};
  Game_Call(self, other, result, ref, 1, args);
  return result;
}
double GridSizeReal(CInstance *self, CInstance *other, int ref, int slot) {
  GameTemp size(GridSize(self, other, ref, slot));
  return Game_Real(size.v);
}

// The counter slot below the grid size that the built-in gives now (the
// two-value comparison, evaluated at every turn of the loop).
auto BelowGridSize(CInstance *self, CInstance *other, int ref, int gridSlot) {
  // Captures by value because the test outlives this call; the two pointers must stay valid for as
  // long as the loop runs.
  return [=](const ScriptValue &counter) {
    GameTemp size(GridSize(self, other, ref, gridSlot));
    return Game_Less(counter, size.v);
  };
}

// scrChoque(xx, zn, tetromino, 0) on the piece, true when the shape overlaps.
bool Collides(CInstance *self, CInstance *other, ScriptValue *xx, ScriptValue *zn) {
  // Handle 0 is taken as the board's grid, so the board's grid must be the one with that handle.
  // The script also rewrites the piece's slots xx, zn, tablero, i and j, so this must not run
  // inside a loop over slots i and j.
  ScriptValue *args[4] = {xx, zn, &Slot(self, SLOT_TETROMINO), Game_Const(0)};
  GameTemp result;
  qfl_Script_scrChoque(self, other, result.v, 4, args);
  return Game_Truth(Game_Real(result.v));
}

void SetRegion(CInstance *self, CInstance *other, int x1, int y1, int x2, int y2) {
  ScriptValue *args[6] = {
      &Slot(self, SLOT_TETROMINO), Game_Const(x1), Game_Const(y1), Game_Const(x2), Game_Const(y2), Game_Const(1)};
  GameTemp ignored;
  Game_Call(self, other, ignored.v, FN_DS_GRID_SET_REGION, 6, args);
}

void SetShapeCell(CInstance *self, int c, int r) { Game_SetCell(Slot(self, SLOT_TETROMINO), c, r, *Game_Const(1)); }

// The seven shapes: size and the blocks set to 1 before their numbers are drawn.
void MakeShape(CInstance *self, CInstance *other, int k) {
  static const int kSize[7][2] = {{4, 1}, {3, 2}, {3, 2}, {3, 2}, {3, 2}, {3, 2}, {2, 2}};
  // A kind out of range becomes the bar, so the size table is not read past its ends.
  if (k < 0 || k > 6) k = 0;
  SetSlot(self, SLOT_TETROMINO, MakeReal(DS_GridCreate(kSize[k][0], kSize[k][1])));
  switch (k) {
  case 0: SetRegion(self, other, 0, 0, 3, 0); break;
  case 1:
    // Kinds 1 to 3 share a full top row of three and differ in the one block below it: left,
    // middle or right.
    SetRegion(self, other, 0, 0, 2, 0);
    SetShapeCell(self, 0, 1);
    break;
  case 2:
    SetRegion(self, other, 0, 0, 2, 0);
    SetShapeCell(self, 1, 1);
    break;
  case 3:
    SetRegion(self, other, 0, 0, 2, 0);
    SetShapeCell(self, 2, 1);
    break;
  case 4:
    // Two blocks on top and two below, shifted one column right; kind 5 is its mirror image.
    SetRegion(self, other, 0, 0, 1, 0);
    SetRegion(self, other, 1, 1, 2, 1);
    break;
  case 5:
    SetRegion(self, other, 1, 0, 2, 0);
    SetRegion(self, other, 0, 1, 1, 1);
    break;
  default: SetRegion(self, other, 0, 0, 1, 1); break;
  }
}

// The board instance's position, read from the first board.
double BoardReal(int varRef) {
  GameTemp v(Game_GetBuiltinOnObject(kBoardObject, varRef));
  return Game_Real(v.v);
}

double RoomSpeed(CInstance *self) {
  GameTemp speed(Game_GetBuiltin(self, VAR_ROOM_SPEED));
  return Game_Real(speed.v);
}

} // namespace

void qfl_Object_objTetromino_Create_0(CInstance *self, CInstance *other) {
  // The cell under the creation point, from the board's position.
  {
    GameTemp x(Game_GetBuiltin(self, VAR_X)), bx(Game_GetBuiltinOnObject(kBoardObject, VAR_X));
    GameTemp dx(Value_Subtract(&x.v, &bx.v));
    // The board creates a piece 108 to the right of its own x, so posx starts at 108 / 54 = 2, and
    // posy at 0.
    SetSlot(self, SLOT_POSX, Value_DivideAssign(&dx.v, kCell));
    GameTemp y(Game_GetBuiltin(self, VAR_Y)), by(Game_GetBuiltinOnObject(kBoardObject, VAR_Y));
    GameTemp dy(Value_Subtract(&y.v, &by.v));
    SetSlot(self, SLOT_POSY, Value_DivideAssign(&dy.v, kCell));
  }

  ScriptValue *kinds[7] = {Game_Const(0), Game_Const(1), Game_Const(2), Game_Const(3),
                           Game_Const(4), Game_Const(5), Game_Const(6)};
  GameTemp k;
  Math_Choose(k.v, 7, kinds);
  MakeShape(self, other, Game_TruncInt(k.v));

  // Every block becomes a 2 or a 4, each with its own choice.
  Game_ForSlot(self, SLOT_I, 0, 1, BelowGridSize(self, other, FN_DS_GRID_WIDTH, SLOT_TETROMINO), [&](int) {
    Game_ForSlot(self, SLOT_J, 0, 1, BelowGridSize(self, other, FN_DS_GRID_HEIGHT, SLOT_TETROMINO), [&](int) {
      ScriptValue *numbers[2] = {Game_Const(2), Game_Const(4)};
      GameTemp factor;
      Math_Choose(factor.v, 2, numbers);
      // Multiplying leaves empty cells at 0 and turns a 1 into the chosen number, which is why the
      // shapes are built from ones.
      ScriptValue *args[4] = {&Slot(self, SLOT_TETROMINO), &Slot(self, SLOT_I), &Slot(self, SLOT_J), &factor.v};
      GameTemp ignored;
      Game_Call(self, other, ignored.v, FN_DS_GRID_MULTIPLY, 4, args);
    });
  });

  // A new piece on filled cells loses the game.
  if (Collides(self, other, &Slot(self, SLOT_POSX), &Slot(self, SLOT_POSY)))
    Game_CopyValue(Game_Global(GLOBAL_GAMEOVER), MakeReal(1));

  // Alarms count steps, so the first drop comes about one second after creation; later ones take
  // twice as long.
  Action_SetAlarm(self, static_cast<int>(RoomSpeed(self)), 0);
}

void qfl_Object_objTetromino_Destroy_0(CInstance *self, CInstance *other) {
  ScriptValue *args[1] = {&Slot(self, SLOT_TETROMINO)};
  GameTemp ignored;
  Game_Call(self, other, ignored.v, FN_DS_GRID_DESTROY, 1, args);
}

void qfl_Object_objTetromino_Alarm_0(CInstance *self, CInstance *other) {
  GameTemp height(GridSize(self, other, FN_DS_GRID_HEIGHT, SLOT_TETROMINO));
  GameTemp bottom(Value_Add(&Slot(self, SLOT_POSY), &height.v));
  // A shape of height 2 at posy 9 gives 11 and may fall; at posy 10 it gives 12 and lands. This
  // floor test is needed since the collision script treats cells the grid cannot give as free.
  bool room = KindOf(bottom.v) == KIND_REAL && Game_LessConst(bottom.v.real, kRows);
  GameTemp below(Value_Add(&Slot(self, SLOT_POSY), Game_Const(1)));
  if (room && !Collides(self, other, &Slot(self, SLOT_POSX), &below.v)) {
    SetSlot(self, SLOT_POSY, Value_Add(&Slot(self, SLOT_POSY), Game_Const(1)));
  } else {
    // Landing where blocks already lie adds the numbers; only the board's
    // unread slot 11 records it, and the game goes on.
    if (Collides(self, other, &Slot(self, SLOT_POSX), &Slot(self, SLOT_POSY)))
      Variable_SetSlotOnTarget(kBoardObject, SLOT_UNNAMED, ARRAY_NO_INDEX, Game_Const(1));
    GameTemp board(MakeReal(0));
    Variable_GetSlotOnTarget(kBoardObject, SLOT_TABLERO, ARRAY_NO_INDEX, &board.v);
    GameTemp width(GridSize(self, other, FN_DS_GRID_WIDTH, SLOT_TETROMINO));
    // The region's corners are inclusive, so a 3 by 2 shape runs from 0, 0 to 2, 1.
    GameTemp lastColumn(Value_SubtractInt(&width.v, 1));
    GameTemp lastRow(Value_SubtractInt(&height.v, 1));
    ScriptValue *args[8] = {
        &board.v,   &Slot(self, SLOT_TETROMINO), Game_Const(0),         Game_Const(0), &lastColumn.v,
        &lastRow.v, &Slot(self, SLOT_POSX),      &Slot(self, SLOT_POSY)};
    GameTemp ignored;
    // Adding, not copying, keeps the board's numbers under the shape's empty cells, since those
    // add 0. It must come before the piece is destroyed, which frees the shape grid.
    Game_Call(self, other, ignored.v, FN_DS_GRID_ADD_GRID_REGION, 8, args);
    Instance_Destroy(self);
  }
  Action_SetAlarm(self, static_cast<int>(RoomSpeed(self) * 2), 0);
}

void qfl_Object_objTetromino_Step_0(CInstance *self, CInstance *) {
  if (Game_Flag(GLOBAL_VICTORY)) Instance_Destroy(self);
}

void qfl_Object_objTetromino_Draw_0(CInstance *self, CInstance *other) {
  // The built-in position follows the cell position each time it is drawn.
  double x = BoardReal(VAR_X) + Game_Real(Slot(self, SLOT_POSX)) * kCell;
  double y = BoardReal(VAR_Y) + Game_Real(Slot(self, SLOT_POSY)) * kCell;
  Game_SetBuiltin(self, VAR_X, MakeReal(x));
  Game_SetBuiltin(self, VAR_Y, MakeReal(y));
  Game_ForSlot(self, SLOT_I, 0, 1, BelowGridSize(self, other, FN_DS_GRID_WIDTH, SLOT_TETROMINO), [&](int i) {
    Game_ForSlot(self, SLOT_J, 0, 1, BelowGridSize(self, other, FN_DS_GRID_HEIGHT, SLOT_TETROMINO), [&](int j) {
      ScriptValue *cell = Game_Cell(Slot(self, SLOT_TETROMINO), i, j);
      if (cell == nullptr || Game_IsZero(Game_Real(*cell))) return;
      GameTemp number;
      Game_CopyValue(number.v, *cell);
      GameTemp px(Game_GetBuiltin(self, VAR_X)), py(Game_GetBuiltin(self, VAR_Y));
      // The half puts the text at the cell's middle, 27 in for column 0 and 81 for column 1, which
      // fits the centred alignment set in the board's Create.
      ScriptValue cx = MakeReal(Game_Real(px.v) + kCell * (i + 0.5));
      ScriptValue cy = MakeReal(Game_Real(py.v) + kCell * (j + 0.5));
      ScriptValue *args[3] = {&cx, &cy, &number.v};
      GameTemp ignored;
      Game_Call(self, other, ignored.v, FN_DRAW_TEXT, 3, args);
    });
  });
}

// Shortens the wait to one step instead of moving the piece, so a fast drop goes through the same
// floor, overlap and landing code in the alarm.
void qfl_Object_objTetromino_KeyPress_40(CInstance *self, CInstance *) { Action_SetAlarm(self, 1, 0); }

void qfl_Object_objTetromino_KeyPress_37(CInstance *self, CInstance *other) {
  if (!Game_AboveZero(Game_Real(Slot(self, SLOT_POSX)))) return;
  GameTemp left(Value_SubtractInt(&Slot(self, SLOT_POSX), 1));
  if (!Collides(self, other, &left.v, &Slot(self, SLOT_POSY)))
    SetSlot(self, SLOT_POSX, Value_SubtractInt(&Slot(self, SLOT_POSX), 1));
}

void qfl_Object_objTetromino_KeyPress_39(CInstance *self, CInstance *other) {
  GameTemp width(GridSize(self, other, FN_DS_GRID_WIDTH, SLOT_TETROMINO));
  GameTemp right(Value_Add(&Slot(self, SLOT_POSX), &width.v));
  // Width 3 at posx 4 gives 7 and may move; at posx 5 it gives 8 and stops at the wall. The kind
  // is tested first because the real member is read directly.
  if (KindOf(right.v) != KIND_REAL || !Game_LessConst(right.v.real, kColumns)) return;
  GameTemp next(Value_Add(&Slot(self, SLOT_POSX), Game_Const(1)));
  if (!Collides(self, other, &next.v, &Slot(self, SLOT_POSY)))
    SetSlot(self, SLOT_POSX, Value_Add(&Slot(self, SLOT_POSX), Game_Const(1)));
}

namespace {

// The quarter turn counter-clockwise of the piece that runs it, undone when
// the turned shape, kept on the board, overlaps filled cells.
void Turn(CInstance *self, CInstance *other) {
  GameTemp ignored;
  // The copy starts with the same size as the shape and serves twice: as the source of the turn
  // and as the way back.
  SetSlot(self, SLOT_TETROMINOCOPY,
          MakeReal(DS_GridCreate(static_cast<int>(GridSizeReal(self, other, FN_DS_GRID_WIDTH, SLOT_TETROMINO)),
                                 static_cast<int>(GridSizeReal(self, other, FN_DS_GRID_HEIGHT, SLOT_TETROMINO)))));
  {
    ScriptValue *args[2] = {&Slot(self, SLOT_TETROMINOCOPY), &Slot(self, SLOT_TETROMINO)};
    Game_Call(self, other, ignored.v, FN_DS_GRID_COPY, 2, args);
  }
  {
    GameTemp h0(GridSize(self, other, FN_DS_GRID_HEIGHT, SLOT_TETROMINOCOPY));
    GameTemp w0(GridSize(self, other, FN_DS_GRID_WIDTH, SLOT_TETROMINOCOPY));
    // Height and width change places: a 3 by 2 grid becomes 2 by 3. The loops below then write
    // each of its cells, so leftovers from the resize do not matter.
    ScriptValue *args[3] = {&Slot(self, SLOT_TETROMINO), &h0.v, &w0.v};
    Game_Call(self, other, ignored.v, FN_DS_GRID_RESIZE, 3, args);
  }
  // The old top row, read left to right, becomes the new left column read
  // bottom to top.
  Game_ForSlot(self, SLOT_I, 0, 1, BelowGridSize(self, other, FN_DS_GRID_HEIGHT, SLOT_TETROMINOCOPY), [&](int i) {
    Game_ForSlot(self, SLOT_J, 0, 1, BelowGridSize(self, other, FN_DS_GRID_WIDTH, SLOT_TETROMINOCOPY), [&](int j) {
      // The new height equals the old width, so the source column is old width - 1 - j. For a 3 by
      // 2 shape, new cell 0, 0 comes from old 2, 0 and new 0, 2 from old 0, 0.
      double h = GridSizeReal(self, other, FN_DS_GRID_HEIGHT, SLOT_TETROMINO);
      GameTemp rest(Value_RealSubtract(h, &Slot(self, SLOT_J)));
      GameTemp column(Value_SubtractInt(&rest.v, 1));
      ScriptValue *source = Game_Cell(Slot(self, SLOT_TETROMINOCOPY), Game_TruncInt(column.v), i);
      if (source != nullptr) Game_SetCell(Slot(self, SLOT_TETROMINO), i, j, *source);
    });
  });

  // Saved before the shift and the clamps below, so an undone turn puts the piece back exactly.
  Game_CopyValue(Slot(self, SLOT_POSXBACKUP), Slot(self, SLOT_POSX));
  Game_CopyValue(Slot(self, SLOT_POSYBACKUP), Slot(self, SLOT_POSY));
  // Keep the turn about the shape's middle: (w0 - h0) div 2 and its mirror.
  {
    GameTemp w0(GridSize(self, other, FN_DS_GRID_WIDTH, SLOT_TETROMINOCOPY));
    GameTemp w1(GridSize(self, other, FN_DS_GRID_WIDTH, SLOT_TETROMINO));
    GameTemp dx(Value_Subtract(&w0.v, &w1.v));
    // Turning the flat bar changes the width from 4 to 1, so posx grows by 3 div 2 = 1.
    Value_AddNumberInPlace(Slot(self, SLOT_POSX), Value_Div2(dx.v));
    GameTemp h0(GridSize(self, other, FN_DS_GRID_HEIGHT, SLOT_TETROMINOCOPY));
    GameTemp h1(GridSize(self, other, FN_DS_GRID_HEIGHT, SLOT_TETROMINO));
    GameTemp dy(Value_Subtract(&h0.v, &h1.v));
    Value_AddNumberInPlace(Slot(self, SLOT_POSY), Value_Div2(dy.v));
  }

  // Keep the shape on the board.
  if (Game_LessConst(Game_Real(Slot(self, SLOT_POSX)), 0)) SetSlot(self, SLOT_POSX, MakeReal(0));
  {
    GameTemp w(GridSize(self, other, FN_DS_GRID_WIDTH, SLOT_TETROMINO));
    GameTemp bound(Value_RealSubtract(kColumns, &w.v));
    // An upright bar in column 7 becomes four wide, the bound is 8 - 4 = 4, and posx is pulled
    // back to 4.
    if (Game_GreaterConst(Game_Real(Slot(self, SLOT_POSX)), Game_Real(bound.v)))
      Game_CopyValue(Slot(self, SLOT_POSX), bound.v);
  }
  if (Game_LessConst(Game_Real(Slot(self, SLOT_POSY)), 0)) SetSlot(self, SLOT_POSY, MakeReal(0));
  {
    GameTemp h(GridSize(self, other, FN_DS_GRID_HEIGHT, SLOT_TETROMINO));
    GameTemp bound(Value_RealSubtract(kRows, &h.v));
    if (Game_GreaterConst(Game_Real(Slot(self, SLOT_POSY)), Game_Real(bound.v)))
      Game_CopyValue(Slot(self, SLOT_POSY), bound.v);
  }

  // Tested only after the clamps, because the script sees no walls and the clamps may move the
  // shape onto filled cells.
  if (Collides(self, other, &Slot(self, SLOT_POSX), &Slot(self, SLOT_POSY))) {
    {
      GameTemp w0(GridSize(self, other, FN_DS_GRID_WIDTH, SLOT_TETROMINOCOPY));
      GameTemp h0(GridSize(self, other, FN_DS_GRID_HEIGHT, SLOT_TETROMINOCOPY));
      // The old size goes back first, then the cells from the copy, then the position.
      ScriptValue *args[3] = {&Slot(self, SLOT_TETROMINO), &w0.v, &h0.v};
      Game_Call(self, other, ignored.v, FN_DS_GRID_RESIZE, 3, args);
    }
    ScriptValue *args[2] = {&Slot(self, SLOT_TETROMINO), &Slot(self, SLOT_TETROMINOCOPY)};
    Game_Call(self, other, ignored.v, FN_DS_GRID_COPY, 2, args);
    Game_CopyValue(Slot(self, SLOT_POSX), Slot(self, SLOT_POSXBACKUP));
    Game_CopyValue(Slot(self, SLOT_POSY), Slot(self, SLOT_POSYBACKUP));
  }

  // Freed on both paths, the kept turn and the undone one, or each key press would leave a grid
  // behind.
  ScriptValue *args[1] = {&Slot(self, SLOT_TETROMINOCOPY)};
  Game_Call(self, other, ignored.v, FN_DS_GRID_DESTROY, 1, args);
}

} // namespace

void qfl_Object_objTetromino_KeyPress_38(CInstance *self, CInstance *other) {
  // The body runs on the event's other instance, in a key press the piece itself.
  WithIterator it;
  // The iterator receives self and other by address and can change both, so Turn must use them as
  // they stand inside the loop.
  if (WithIterator_Begin(&it, &self, &other, -2) > 0) {
    do {
      Turn(self, other);
    } while (WithIterator_Next(&it, &self));
  }
  WithIterator_End(&it, &self, &other);
}
