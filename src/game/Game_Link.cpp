/*
 * Ties the compiled game to the loader and the runner. A static object puts three functions into
 * the hooks: one fills the link record with the name tables, code table and slot counts, and the
 * other two check the bound function names and the archive's code indexes. The game's code refers
 * to names and handlers by position, so the order of the tables has to agree with the enums and
 * the archive.
 */
#include "game/Game_Link.h"

#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Object/Object.h"
#include "Files/Runner/Runner.h"
#include "Files/Script/Script_Main.h"
#include "game/Game_Handlers.h"

// Each position must match enum GameVarRef: VAR_X is 11, and entry 11 is "x". A name added in the
// middle shifts the later ones, so the enum and GAME_VAR_REFS have to change with it.
CompiledVarRef g_GameVarRefs[GAME_VAR_REFS + 1] = {{"xx", 0},
                                                   {"zn", 0},
                                                   {"tetromino", 0},
                                                   {"tablero", 0},
                                                   {"i", 0},
                                                   {"j", 0},
                                                   {"victory", 0},
                                                   {"gameover", 0},
                                                   {"score", 0},
                                                   {"room_speed", 0},
                                                   {"givemeamoment", 0},
                                                   {"x", 0},
                                                   {"y", 0},
                                                   {"number", 0},
                                                   {"color_number", 0},
                                                   {"room_persistent", 0},
                                                   {"remember_paused_room_persistent", 0},
                                                   {"room", 0},
                                                   {"remember_paused_room", 0},
                                                   {"posx", 0},
                                                   {"posy", 0},
                                                   {"tetrominoCopy", 0},
                                                   {"posxbackup", 0},
                                                   {"posybackup", 0},
                                                   {nullptr, 0}};

// Positions follow enum GameFuncRef, so FN_DRAW_TEXT, 8, reaches "draw_text". The check below
// walks up to the null name, which is why the array holds one entry more than GAME_FUNC_REFS.
CompiledFuncRef g_GameFuncRefs[GAME_FUNC_REFS + 1] = {{"ds_grid_width", 0},
                                                      {"ds_grid_height", 0},
                                                      {"randomize", 0},
                                                      {"ds_grid_destroy", 0},
                                                      {"draw_line", 0},
                                                      {"make_colour_rgb", 0},
                                                      {"log2", 0},
                                                      {"draw_text_color", 0},
                                                      {"draw_text", 0},
                                                      {"room_goto", 0},
                                                      {"ds_grid_set_region", 0},
                                                      {"ds_grid_multiply", 0},
                                                      {"ds_grid_add_grid_region", 0},
                                                      {"ds_grid_copy", 0},
                                                      {"ds_grid_resize", 0},
                                                      {"action_draw_text", 0},
                                                      {nullptr, 0}};

// The code index of an archive event or script is its position here.
#define GAME_ENTRY(fn) \
  { #fn, reinterpret_cast < void *>(&fn) }
// The cast to a void pointer drops the signature, and the script takes other parameters than the
// events. Entry 0 must therefore stay the script, as GAME_SCRIPT_ENTRY says, with the events at 1
// to 20.
CompiledCodeEntry g_GameCodeTable[GAME_CODE_ENTRIES] = {
    GAME_ENTRY(qfl_Script_scrChoque),
    GAME_ENTRY(qfl_Object_objTablero_Create_0),
    GAME_ENTRY(qfl_Object_objTablero_Destroy_0),
    GAME_ENTRY(qfl_Object_objTablero_Step_0),
    GAME_ENTRY(qfl_Object_objTablero_Draw_0),
    GAME_ENTRY(qfl_Object_objTablero_KeyPress_39),
    GAME_ENTRY(qfl_Object_objTablero_KeyPress_37),
    GAME_ENTRY(qfl_Object_objTablero_KeyPress_32),
    GAME_ENTRY(qfl_Object_objTablero_KeyPress_27),
    GAME_ENTRY(qfl_Object_objTablero_KeyPress_13),
    GAME_ENTRY(qfl_Object_objTetromino_Create_0),
    GAME_ENTRY(qfl_Object_objTetromino_Destroy_0),
    GAME_ENTRY(qfl_Object_objTetromino_Alarm_0),
    GAME_ENTRY(qfl_Object_objTetromino_Step_0),
    GAME_ENTRY(qfl_Object_objTetromino_Draw_0),
    GAME_ENTRY(qfl_Object_objTetromino_KeyPress_40),
    GAME_ENTRY(qfl_Object_objTetromino_KeyPress_39),
    GAME_ENTRY(qfl_Object_objTetromino_KeyPress_38),
    GAME_ENTRY(qfl_Object_objTetromino_KeyPress_37),
    GAME_ENTRY(qfl_Object_objPausa_Draw_0),
    GAME_ENTRY(qfl_Object_objPausa_KeyPress_32),
};
#undef GAME_ENTRY

// A null record returns before anything is installed, so the code table and slot count stay as
// they were.
void CompiledGameLink_Init(CompiledGameLink *link) {
  if (link == nullptr) return;
  link->embeddedArchive = nullptr;
  link->embeddedLength = 0;
  link->globalSlots = GAME_GLOBAL_SLOTS;
  link->instanceSlots = GAME_INSTANCE_SLOTS;
  link->codeEntryCount = GAME_CODE_ENTRIES;
  link->varRefs = g_GameVarRefs;
  link->funcRefs = g_GameFuncRefs;
  link->codeTable = g_GameCodeTable;
  // Slot numbers run from 0 to SLOT_POSYBACKUP, 14, so a new slot also needs a higher
  // GAME_INSTANCE_SLOTS.
  g_InstanceSlotCount = GAME_INSTANCE_SLOTS;
  Code_SetCompiledCodeTable(g_GameCodeTable, GAME_CODE_ENTRIES);
}

bool CompiledGame_CheckFunctionRefs() {
  bool ok = true;
  for (const CompiledFuncRef *f = g_GameFuncRefs; f->name != nullptr; ++f) {
    // A negative index marks a name that did not bind; the walk goes on after one so that all such
    // names are reported in one start.
    if (f->index < 0) {
      DebugConsole.Output("Compiled game: built-in function \"%s\" is not available\n", f->name);
      ok = false;
    }
  }
  return ok;
}

bool CompiledGame_CheckCodeIndex(int codeIndex, bool script, const char *owner) {
  // Entry 0 is the one script; an event run through it, or a script bound to
  // an event handler, would be called with the wrong arguments.
  if (codeIndex >= 0 && codeIndex < GAME_CODE_ENTRIES && g_GameCodeTable[codeIndex].function != nullptr &&
      (codeIndex == GAME_SCRIPT_ENTRY) == script)
    return true;
  // A null owner is replaced because %s needs a valid string. Index 0 fails for an event, 3 fails
  // for a script, and 21 fails for both.
  DebugConsole.Output("Compiled game: %s has code index %d, which has no compiled %s\n",
                      owner != nullptr ? owner : "(unknown)", codeIndex, script ? "script" : "event code");
  return false;
}

// The result is usable only once the loader has created the block.
ScriptValue *Game_Globals() { return g_CompiledGlobals; }

namespace {
// The loader calls the init through its hook; linking the game in installs it.
struct InstallLink {
  // Runs during static initialisation and stores addresses only; the tables and slot count go in
  // later, when the loader calls linkInit.
  InstallLink() {
    g_CompiledGameHooks.linkInit = &CompiledGameLink_Init;
    g_CompiledGameHooks.codeIndexCheck = &CompiledGame_CheckCodeIndex;
    g_CompiledGameHooks.functionRefsCheck = &CompiledGame_CheckFunctionRefs;
  }
} s_installLink;
} // namespace
