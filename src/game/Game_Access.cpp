/*
 * Gives game handlers short calls over the runner's variables, built-in functions, globals and
 * grids. Small indices are turned into bound ids through g_GameVarRefs and g_GameFuncRefs, so
 * those tables have to be filled before the calls that use them. Values read as numbers pass
 * through Game_Real.
 */
#include "game/Game_Access.h"

#include "Files/Code/Code.h"
#include "Files/Function/Function.h"
#include "Files/Runner/Runner.h"
#include "Files/Variable/Variable.h"
#include "game/Game_Link.h"
#include "game/Game_Values.h"

namespace {
// Handed out by pointer and shared by all callers: a write through one would change the constant
// for everyone. Game_Const takes n from 0 to 6 unchecked.
ScriptValue s_small[7] = {MakeReal(0), MakeReal(1), MakeReal(2), MakeReal(3), MakeReal(4), MakeReal(5), MakeReal(6)};
ScriptValue s_240 = MakeReal(240);
ScriptValue s_320 = MakeReal(320);
// Stands in for the global block before the loader made one, so a slip reads
// real 0 instead of crashing.
ScriptValue s_noGlobals[GAME_GLOBAL_SLOTS] = {};
} // namespace

ScriptValue *Game_Const(int n) { return &s_small[n]; }
ScriptValue *Game_Const240() { return &s_240; }
ScriptValue *Game_Const320() { return &s_320; }

double Game_Real(const ScriptValue &v) { return KindOf(v) == KIND_REAL ? v.real : 0.0; }

ScriptValue Game_GetBuiltin(CInstance *self, int varRef) {
  // Real 0 is the result if the lookup writes nothing.
  ScriptValue out = MakeReal(0);
  Variable_GetValue(self, g_GameVarRefs[varRef].id, ARRAY_NO_INDEX, &out);
  return out;
}

void Game_SetBuiltin(CInstance *self, int varRef, const ScriptValue &value) {
  Variable_SetValue(self, g_GameVarRefs[varRef].id, ARRAY_NO_INDEX, &value);
}

ScriptValue Game_GetBuiltinOnObject(int object, int varRef) {
  ScriptValue out = MakeReal(0);
  Variable_GetValueOnTarget(object, g_GameVarRefs[varRef].id, ARRAY_NO_INDEX, &out);
  return out;
}

ScriptValue &Game_Global(int g) {
  ScriptValue *block = g_CompiledGlobals;
  if (block == nullptr) {
    s_noGlobals[g] = MakeReal(0);
    return s_noGlobals[g];
  }
  return block[g];
}

bool Game_Flag(int g) { return Game_Truth(Game_Real(Game_Global(g))); }

ScriptValue &Game_Call(CInstance *self, CInstance *other, ScriptValue &result, int ref, int argc,
                       ScriptValue **args) {
  return CallBuiltinByIndex(self, other, result, argc, g_GameFuncRefs[ref].index, args);
}

double Game_CallReal(CInstance *self, CInstance *other, int ref, int argc, ScriptValue **args) {
  // The temporary releases a string or array result on return, after Game_Real has read it as 0.
  GameTemp result;
  Game_Call(self, other, result.v, ref, argc, args);
  return Game_Real(result.v);
}

ScriptValue *Game_Cell(const ScriptValue &grid, int column, int row) {
  return GridGetFast(Game_TruncInt(grid), column, row);
}

void Game_SetCell(const ScriptValue &grid, int column, int row, const ScriptValue &value) {
  GridSetFast(Game_TruncInt(grid), column, row, &value);
}
