// objPausa: the pause screen in the pause room, and the way back.
#include "Files/Object/Object.h"
#include "game/Game_Access.h"
#include "game/Game_Handlers.h"
#include "game/Game_Link.h"

void qfl_Object_objPausa_Draw_0(CInstance *self, CInstance *other) {
  GameText text("PAUSED");
  ScriptValue *args[3] = {&text.v, Game_Const240(), Game_Const320()};
  GameTemp ignored;
  Game_Call(self, other, ignored.v, FN_ACTION_DRAW_TEXT, 3, args);
}

void qfl_Object_objPausa_KeyPress_32(CInstance *self, CInstance *other) {
  ScriptValue *args[1] = {&Game_Global(GLOBAL_REMEMBER_ROOM)};
  GameTemp ignored;
  Game_Call(self, other, ignored.v, FN_ROOM_GOTO, 1, args);
  // The room change is still pending: this sets the pause room's persistence,
  // and the game room stays persistent.
  Game_SetBuiltin(self, VAR_ROOM_PERSISTENT, Game_Global(GLOBAL_REMEMBER_PERSISTENT));
}
