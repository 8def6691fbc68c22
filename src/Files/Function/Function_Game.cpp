// The room and game commands, the family's registration and its joins. No
// command here switches rooms or ends anything at once: each writes the
// pending room change, which the main loop acts on at the end of the frame.
#include "Files/Function/Function.h"
#include "Files/Function/Function_GameArgs.h"

#include "Files/Function/Function_Math.h"
#include "Files/Base/Timing.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run.h"
#include "Files/Runner/Runner.h"

#include <cstdint>

using namespace game_args;

// ---------------------------------------------------------------------------
// Native entries

void Game_End() { Command_GameEnd(); }
void Game_Restart() { Command_GameRestart(); }
// The transition kind is read from RunState at the moment of the call, so a value set earlier in
// the same frame is the one that goes with the request. The other room commands here do the same.
void Room_Restart() { Command_RoomRestart(RunState.transitionKind); }
void Room_GotoPrevious() { Command_RoomGotoPrevious(RunState.transitionKind); }
void Room_GotoNext() { Command_RoomGotoNext(RunState.transitionKind); }

namespace {

using namespace game_fn;

// The save and load built-ins act only on exactly one argument of the kind
// they want; anything else does nothing. Their answer is always -1.
bool OneArgumentOfKind(int argc, const ScriptValue *args, uint32_t kind) {
  // The kind word is compared exactly and nothing is converted: a buffer number passed as a string
  // does not count as KIND_REAL. The count is tested before args[0] is read, so a call without
  // arguments is handled too.
  return argc == 1 && args != nullptr && KindWordOf(args[0]) == kind;
}

// The result is 0 whatever becomes of the request, so a script cannot tell from it whether the
// room will change.
GAME_BUILTIN(F_RoomGoto) {
  SetReal(result, 0);
  // The argument is rounded to a room number, 2.4 becoming 2, and passed on without a Room_Exists
  // test here.
  Command_RoomGoto(Round(argc, args, 0), RunState.transitionKind);
}
GAME_BUILTIN(F_RoomGotoPrevious) {
  SetReal(result, 0);
  // Goes through the native entry, so a script call and a compiled call make the same request with
  // the same transition kind. F_RoomGotoNext, F_RoomRestart, F_GameEnd and F_GameRestart are built
  // the same way.
  Room_GotoPrevious();
}
GAME_BUILTIN(F_RoomGotoNext) {
  SetReal(result, 0);
  Room_GotoNext();
}
GAME_BUILTIN(F_RoomRestart) {
  SetReal(result, 0);
  Room_Restart();
}

// A room outside the room order (made at run time) has no neighbours: -1.
GAME_BUILTIN(F_RoomPrevious) {
  const int room = Round(argc, args, 0);
  // Only answers a question and requests no room change, unlike F_RoomGotoPrevious. With the room
  // order 4, 7, 2, the answer for 7 is 4. For 4, the first room, it is -1, the same as for a
  // number that is no room.
  SetReal(result, (!Room_Exists(room) || room == Room_First()) ? -1 : Room_Previous(room));
}
// The mirror image of F_RoomPrevious: with the order 4, 7, 2, the answer for 7 is 2 and for 2 it
// is -1.
GAME_BUILTIN(F_RoomNext) {
  const int room = Round(argc, args, 0);
  SetReal(result, (!Room_Exists(room) || room == Room_Last()) ? -1 : Room_Next(room));
}

GAME_BUILTIN(F_GameEnd) {
  SetReal(result, 0);
  Game_End();
}
GAME_BUILTIN(F_GameRestart) {
  SetReal(result, 0);
  Game_Restart();
}

// The answer is -1 whether or not Run_SaveGame was called, so it says nothing about success.
GAME_BUILTIN(F_GameSave) {
  SetReal(result, -1);
  // ArgAsString is not given the argument count, so the test has to come first to make sure that
  // there is an argument 0.
  if (OneArgumentOfKind(argc, args, KIND_STRING)) Run_SaveGame(ArgAsString(args, 0));
}
GAME_BUILTIN(F_GameLoad) {
  SetReal(result, -1);
  if (OneArgumentOfKind(argc, args, KIND_STRING)) Run_LoadGame(ArgAsString(args, 0));
}
// Takes a buffer number where F_GameSave takes a file name, hence the test for KIND_REAL and the
// rounding.
GAME_BUILTIN(F_GameSaveBuffer) {
  SetReal(result, -1);
  if (OneArgumentOfKind(argc, args, KIND_REAL)) Run_SaveGameToBuffer(Round(argc, args, 0));
}
GAME_BUILTIN(F_GameLoadBuffer) {
  SetReal(result, -1);
  // Hands the rounded buffer number to the run code and returns. The script gets -1 here as well,
  // with no sign of whether a load will follow.
  if (OneArgumentOfKind(argc, args, KIND_REAL)) Run_QueueLoadFromBuffer(Round(argc, args, 0));
}

// Transitions are never drawn on this platform.
GAME_BUILTIN(F_TransitionDefine) { SetReal(result, -1); }
// Answers -1 without looking at the argument, whatever transition is asked about.
GAME_BUILTIN(F_TransitionExists) { SetReal(result, -1); }

GAME_BUILTIN(F_Sleep) {
  SetReal(result, 0);
  // The argument is in milliseconds. It is multiplied before it is rounded, so fractions of a
  // millisecond survive: 0.5 gives 500 microseconds, where rounding first would lose them.
  const int64_t microseconds = RealRoundToInt(Num(argc, args, 0) * 1000.0);
  // Zero, negative and tiny times return at once: 0.0004 gives 0.4 microseconds, which rounds to
  // 0.
  if (microseconds > 0) Timing_Sleep(microseconds);
}

// The family in its fixed order, up to the geometric predicates that close
// it; the order fixes each name's built-in index.
const BuiltinRegistration kGameFamily[] = {
    {"move_random", F_MoveRandom, 2},
    {"place_free", F_PlaceFree, 2},
    {"place_empty", F_PlaceEmpty, 2},
    {"place_meeting", F_PlaceMeeting, 3},
    {"place_snapped", F_PlaceSnapped, 2},
    {"move_snap", F_MoveSnap, 2},
    {"move_towards_point", F_MoveTowardsPoint, 3},
    {"move_contact", F_MoveContact, 1},
    {"move_contact_solid", F_MoveContactSolid, 2},
    {"move_contact_all", F_MoveContactAll, 2},
    {"move_outside_solid", F_MoveOutsideSolid, 2},
    {"move_outside_all", F_MoveOutsideAll, 2},
    {"move_bounce", F_MoveBounceSolid, 1},
    {"move_bounce_solid", F_MoveBounceSolid, 1},
    {"move_bounce_all", F_MoveBounceAll, 1},
    {"move_wrap", F_MoveWrap, 3},
    {"motion_set", F_MotionSet, 2},
    {"motion_add", F_MotionAdd, 2},
    {"distance_to_point", F_DistanceToPoint, 2},
    {"distance_to_object", F_DistanceToObject, 1},
    {"path_start", F_PathStart, 4},
    {"path_end", F_PathEnd, 0},
    {"mp_linear_step", F_MpLinearStep, 4},
    {"mp_linear_path", F_MpLinearPath, 5},
    {"mp_linear_step_object", F_MpLinearStepObject, 4},
    {"mp_linear_path_object", F_MpLinearPathObject, 5},
    {"mp_potential_settings", F_MpPotentialSettings, 4},
    {"mp_potential_step", F_MpPotentialStep, 4},
    {"mp_potential_path", F_MpPotentialPath, 6},
    {"mp_potential_step_object", F_MpPotentialStepObject, 4},
    {"mp_potential_path_object", F_MpPotentialPathObject, 6},
    {"mp_grid_create", F_MpGridCreate, 6},
    {"mp_grid_destroy", F_MpGridDestroy, 1},
    {"mp_grid_clear_all", F_MpGridClearAll, 1},
    {"mp_grid_clear_cell", F_MpGridClearCell, 3},
    {"mp_grid_clear_rectangle", F_MpGridClearRectangle, 5},
    {"mp_grid_add_cell", F_MpGridAddCell, 3},
    {"mp_grid_get_cell", F_MpGridGetCell, 3},
    {"mp_grid_add_rectangle", F_MpGridAddRectangle, 5},
    {"mp_grid_add_instances", F_MpGridAddInstances, 3},
    {"mp_grid_path", F_MpGridPath, 7},
    {"mp_grid_draw", F_MpGridDraw, 1},
    {"mp_grid_to_ds_grid", F_MpGridToDsGrid, 2},
    {"collision_point", F_CollisionPoint, 5},
    {"collision_rectangle", F_CollisionRectangle, 7},
    {"collision_circle", F_CollisionCircle, 6},
    {"collision_ellipse", F_CollisionEllipse, 7},
    {"collision_line", F_CollisionLine, 7},
    {"instance_find", F_InstanceFind, 2},
    {"instance_exists", F_InstanceExists, 1},
    {"instance_number", F_InstanceNumber, 1},
    {"instance_position", F_InstancePosition, 3},
    {"instance_nearest", F_InstanceNearest, 3},
    {"instance_furthest", F_InstanceFurthest, 3},
    {"instance_place", F_InstancePlace, 3},
    {"instance_create", F_InstanceCreate, 3},
    {"instance_copy", F_InstanceCopy, 1},
    {"instance_change", F_InstanceChange, 2},
    {"instance_destroy", F_InstanceDestroy, 0},
    {"instance_sprite", F_InstanceSprite, 1},
    {"position_empty", F_PositionEmpty, 2},
    {"position_meeting", F_PositionMeeting, 3},
    {"position_destroy", F_PositionDestroy, 2},
    {"position_change", F_PositionChange, 4},
    {"instance_deactivate_all", F_InstanceDeactivateAll, 1},
    {"instance_deactivate_object", F_InstanceDeactivateObject, 1},
    {"instance_deactivate_region", F_InstanceDeactivateRegion, 6},
    {"instance_activate_all", F_InstanceActivateAll, 0},
    {"instance_activate_object", F_InstanceActivateObject, 1},
    {"instance_activate_region", F_InstanceActivateRegion, 5},
    {"room_goto", F_RoomGoto, 1},
    {"room_goto_previous", F_RoomGotoPrevious, 0},
    {"room_goto_next", F_RoomGotoNext, 0},
    {"room_previous", F_RoomPrevious, 1},
    {"room_next", F_RoomNext, 1},
    {"room_restart", F_RoomRestart, 0},
    {"game_end", F_GameEnd, 0},
    {"game_restart", F_GameRestart, 0},
    {"game_load", F_GameLoad, 1},
    {"game_save", F_GameSave, 1},
    {"game_save_buffer", F_GameSaveBuffer, 1},
    {"game_load_buffer", F_GameLoadBuffer, 1},
    {"transition_define", F_TransitionDefine, 2},
    {"transition_exists", F_TransitionExists, 1},
    {"sleep", F_Sleep, 1},
};

} // namespace

// The two calls must keep their order, because the position of a name fixes its built-in index.
// For the same reason an entry put into the middle of kGameFamily shifts the index of those after
// it, the geometric predicates included.
void InitGameFunctions() {
  RegisterBuiltins(kGameFamily);
  RegisterGeometricPredicates();
}

// Only stores a function pointer. The built-ins are registered separately by InitGameFunctions, so
// neither call replaces the other.
void Game_Install() {
  // A game started from another game ends through the pending room change.
  g_RunnerHooks.gameEnd = Game_End;
}
