// The native handlers and the script of VELTRIBOX.
#pragma once

#include "Files/Code/ScriptValue.h"

class CInstance;

// scrChoque(xx, zn, tetromino, tablero): real 1 when a block of the shape at
// (xx, zn) lies on a filled cell of the board grid, else real 0.
ScriptValue &qfl_Script_scrChoque(CInstance *self, CInstance *other, ScriptValue &result, int argc,
                                  ScriptValue **args);

// A built-in through its bound function reference.
ScriptValue &Game_Call(CInstance *self, CInstance *other, ScriptValue &result, int ref, int argc,
                       ScriptValue **args);
