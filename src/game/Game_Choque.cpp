/*
 * Tests whether a shape laid on the board grid covers a filled cell. The four arguments go into
 * the instance's own slots, then two nested loops walk the shape's cells, look up the board cell
 * under each and stop at the first overlap. Slots i and j are the loop counters, so a caller must
 * not run it inside a loop that counts in them.
 */
#include <cmath>

#include "Files/Code/Code.h"
#include "Files/Function/Function.h"
#include "Files/Object/Object.h"
#include "game/Game_Access.h"
#include "game/Game_Handlers.h"
#include "game/Game_Link.h"
#include "game/Game_Values.h"

namespace {
ScriptValue s_width = MakeUndefined();
ScriptValue s_height = MakeUndefined();
} // namespace

ScriptValue &qfl_Script_scrChoque(CInstance *self, CInstance *other, ScriptValue &result, int argc,
                                  ScriptValue **args) {
  ScriptValue *slots = self->GetVariableSlots();
  static const int kArgSlots[4] = {SLOT_XX, SLOT_ZN, SLOT_TETROMINO, SLOT_TABLERO};
  for (int k = 0; k < 4; ++k) {
    // An argument that is absent or null leaves its slot with the earlier value.
    if (k < argc && args[k] != nullptr) Game_CopyValue(slots[kArgSlots[k]], *args[k]);
  }
  ScriptValue &xx = slots[SLOT_XX];
  ScriptValue &zn = slots[SLOT_ZN];
  ScriptValue &i = slots[SLOT_I];
  ScriptValue &j = slots[SLOT_J];
  ScriptValue *shapeArg[1] = {&slots[SLOT_TETROMINO]};

  Game_CopyValue(i, MakeReal(0));
  for (;;) {
    Game_Call(self, other, s_width, FN_DS_GRID_WIDTH, 1, shapeArg);
    if (!Game_Less(i, s_width)) break;
    Game_CopyValue(j, MakeReal(0));
    for (;;) {
      Game_Call(self, other, s_height, FN_DS_GRID_HEIGHT, 1, shapeArg);
      if (!Game_Less(j, s_height)) break;
      ScriptValue column = Value_Add(&xx, &i);
      ScriptValue row = Value_Add(&zn, &j);
      int c = Game_TruncInt(column), r = Game_TruncInt(row);
      FreeValue(column);
      FreeValue(row);
      int board = Game_TruncInt(slots[SLOT_TABLERO]);
      int shape = Game_TruncInt(slots[SLOT_TETROMINO]);
      // A null cell counts as free, so callers test the walls themselves; with xx 6 and i 1 the
      // column looked up is 7.
      const ScriptValue *cell = GridGetFast(board, c, r);
      if (cell != nullptr && EpsilonCompare(EPS_NOT_EQUAL, ValueToReal(*cell))) {
        const ScriptValue *block = GridGetFast(shape, Game_TruncInt(i), Game_TruncInt(j));
        if (block != nullptr && !Game_IsZero(ValueToReal(*block))) {
          FreeValuePayload(result);
          result = MakeReal(1);
          return result;
        }
      }
      Value_AddNumberInPlace(j, 1);
    }
    Value_AddNumberInPlace(i, 1);
  }
  FreeValuePayload(result);
  result = MakeReal(0);
  return result;
}
