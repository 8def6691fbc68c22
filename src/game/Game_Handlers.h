// The native handlers and the script of VELTRIBOX.
#pragma once

#include "Files/Variable/Variable.h"

class CInstance;

// scrChoque(xx, zn, tetromino, tablero): real 1 when a block of the shape at
// (xx, zn) lies on a filled cell of the board grid, else real 0.
ScriptValue &qfl_Script_scrChoque(CInstance *self, CInstance *other, ScriptValue &result, int argc,
                                  ScriptValue **args);

// objTablero, the board.
void qfl_Object_objTablero_Create_0(CInstance *self, CInstance *other);
void qfl_Object_objTablero_Destroy_0(CInstance *self, CInstance *other);
void qfl_Object_objTablero_Step_0(CInstance *self, CInstance *other);
void qfl_Object_objTablero_Draw_0(CInstance *self, CInstance *other);
void qfl_Object_objTablero_KeyPress_39(CInstance *self, CInstance *other);
void qfl_Object_objTablero_KeyPress_37(CInstance *self, CInstance *other);
void qfl_Object_objTablero_KeyPress_32(CInstance *self, CInstance *other);
void qfl_Object_objTablero_KeyPress_27(CInstance *self, CInstance *other);
void qfl_Object_objTablero_KeyPress_13(CInstance *self, CInstance *other);

// objTetromino, the falling piece.
void qfl_Object_objTetromino_Create_0(CInstance *self, CInstance *other);
void qfl_Object_objTetromino_Destroy_0(CInstance *self, CInstance *other);
void qfl_Object_objTetromino_Alarm_0(CInstance *self, CInstance *other);
void qfl_Object_objTetromino_Step_0(CInstance *self, CInstance *other);
void qfl_Object_objTetromino_Draw_0(CInstance *self, CInstance *other);
void qfl_Object_objTetromino_KeyPress_40(CInstance *self, CInstance *other);
void qfl_Object_objTetromino_KeyPress_39(CInstance *self, CInstance *other);
void qfl_Object_objTetromino_KeyPress_38(CInstance *self, CInstance *other);
void qfl_Object_objTetromino_KeyPress_37(CInstance *self, CInstance *other);

// objPausa, the pause screen.
void qfl_Object_objPausa_Draw_0(CInstance *self, CInstance *other);
void qfl_Object_objPausa_KeyPress_32(CInstance *self, CInstance *other);
