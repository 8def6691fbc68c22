// The room and game commands, the family's registration and its joins. No
// command here switches rooms or ends anything at once: each writes the
// pending room change, which the main loop acts on at the end of the frame.
#include "Files/Function/Function_Game.h"
#include "Files/Function/Function_GameArgs.h"

#include "Files/Function/Function_Math.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Save.h"
#include "Files/Runner/Runner_Form.h"

#include <cstdint>

using namespace game_args;

// ---------------------------------------------------------------------------
// Native entries

void Game_End() { Command_GameEnd(); }
void Game_Restart() { Command_GameRestart(); }
void Room_Restart() { Command_RoomRestart(RunState.transitionKind); }
void Room_GotoPrevious() { Command_RoomGotoPrevious(RunState.transitionKind); }
void Room_GotoNext() { Command_RoomGotoNext(RunState.transitionKind); }

namespace {

using namespace game_fn;

// The save and load built-ins act only on exactly one argument of the kind
// they want; anything else does nothing. Their answer is always -1.
bool OneArgumentOfKind(int argc, const ScriptValue *args, uint32_t kind) {
  return argc == 1 && args != nullptr && KindWordOf(args[0]) == kind;
}

GAME_BUILTIN(F_RoomGoto) {
  SetReal(result, 0);
  Command_RoomGoto(Round(argc, args, 0), RunState.transitionKind);
}
GAME_BUILTIN(F_RoomGotoPrevious) {
  SetReal(result, 0);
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
  SetReal(result, (!Room_Exists(room) || room == Room_First()) ? -1 : Room_Previous(room));
}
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

GAME_BUILTIN(F_GameSave) {
  SetReal(result, -1);
  if (OneArgumentOfKind(argc, args, KIND_STRING)) Run_SaveGame(ArgAsString(args, 0));
}
GAME_BUILTIN(F_GameLoad) {
  SetReal(result, -1);
  if (OneArgumentOfKind(argc, args, KIND_STRING)) Run_LoadGame(ArgAsString(args, 0));
}
GAME_BUILTIN(F_GameSaveBuffer) {
  SetReal(result, -1);
  if (OneArgumentOfKind(argc, args, KIND_REAL)) Run_SaveGameToBuffer(Round(argc, args, 0));
}
GAME_BUILTIN(F_GameLoadBuffer) {
  SetReal(result, -1);
  if (OneArgumentOfKind(argc, args, KIND_REAL)) Run_QueueLoadFromBuffer(Round(argc, args, 0));
}

// Transitions are never drawn on this platform.
GAME_BUILTIN(F_TransitionDefine) { SetReal(result, -1); }
GAME_BUILTIN(F_TransitionExists) { SetReal(result, -1); }

GAME_BUILTIN(F_Sleep) {
  SetReal(result, 0);
  const int64_t microseconds = RealRoundToInt(Num(argc, args, 0) * 1000.0);
  if (microseconds > 0) Timing_Sleep(microseconds);
}

} // namespace

void InitGameFunctions() {
  RegisterBuiltin("move_random", F_MoveRandom, 2);
  RegisterBuiltin("place_free", F_PlaceFree, 2);
  RegisterBuiltin("place_empty", F_PlaceEmpty, 2);
  RegisterBuiltin("place_meeting", F_PlaceMeeting, 3);
  RegisterBuiltin("place_snapped", F_PlaceSnapped, 2);
  RegisterBuiltin("move_snap", F_MoveSnap, 2);
  RegisterBuiltin("move_towards_point", F_MoveTowardsPoint, 3);
  RegisterBuiltin("move_contact", F_MoveContact, 1);
  RegisterBuiltin("move_contact_solid", F_MoveContactSolid, 2);
  RegisterBuiltin("move_contact_all", F_MoveContactAll, 2);
  RegisterBuiltin("move_outside_solid", F_MoveOutsideSolid, 2);
  RegisterBuiltin("move_outside_all", F_MoveOutsideAll, 2);
  RegisterBuiltin("move_bounce", F_MoveBounceSolid, 1);
  RegisterBuiltin("move_bounce_solid", F_MoveBounceSolid, 1);
  RegisterBuiltin("move_bounce_all", F_MoveBounceAll, 1);
  RegisterBuiltin("move_wrap", F_MoveWrap, 3);
  RegisterBuiltin("motion_set", F_MotionSet, 2);
  RegisterBuiltin("motion_add", F_MotionAdd, 2);
  RegisterBuiltin("distance_to_point", F_DistanceToPoint, 2);
  RegisterBuiltin("distance_to_object", F_DistanceToObject, 1);
  // The path and motion-planning names join here when paths are built.
  RegisterBuiltin("collision_point", F_CollisionPoint, 5);
  RegisterBuiltin("collision_rectangle", F_CollisionRectangle, 7);
  RegisterBuiltin("collision_circle", F_CollisionCircle, 6);
  RegisterBuiltin("collision_ellipse", F_CollisionEllipse, 7);
  RegisterBuiltin("collision_line", F_CollisionLine, 7);
  RegisterBuiltin("instance_find", F_InstanceFind, 2);
  RegisterBuiltin("instance_exists", F_InstanceExists, 1);
  RegisterBuiltin("instance_number", F_InstanceNumber, 1);
  RegisterBuiltin("instance_position", F_InstancePosition, 3);
  RegisterBuiltin("instance_nearest", F_InstanceNearest, 3);
  RegisterBuiltin("instance_furthest", F_InstanceFurthest, 3);
  RegisterBuiltin("instance_place", F_InstancePlace, 3);
  RegisterBuiltin("instance_create", F_InstanceCreate, 3);
  RegisterBuiltin("instance_copy", F_InstanceCopy, 1);
  RegisterBuiltin("instance_change", F_InstanceChange, 2);
  RegisterBuiltin("instance_destroy", F_InstanceDestroy, 0);
  RegisterBuiltin("instance_sprite", F_InstanceSprite, 1);
  RegisterBuiltin("position_empty", F_PositionEmpty, 2);
  RegisterBuiltin("position_meeting", F_PositionMeeting, 3);
  RegisterBuiltin("position_destroy", F_PositionDestroy, 2);
  RegisterBuiltin("position_change", F_PositionChange, 4);
  // The activation names join here when activation is built.
  RegisterBuiltin("room_goto", F_RoomGoto, 1);
  RegisterBuiltin("room_goto_previous", F_RoomGotoPrevious, 0);
  RegisterBuiltin("room_goto_next", F_RoomGotoNext, 0);
  RegisterBuiltin("room_previous", F_RoomPrevious, 1);
  RegisterBuiltin("room_next", F_RoomNext, 1);
  RegisterBuiltin("room_restart", F_RoomRestart, 0);
  RegisterBuiltin("game_end", F_GameEnd, 0);
  RegisterBuiltin("game_restart", F_GameRestart, 0);
  RegisterBuiltin("game_load", F_GameLoad, 1);
  RegisterBuiltin("game_save", F_GameSave, 1);
  RegisterBuiltin("game_save_buffer", F_GameSaveBuffer, 1);
  RegisterBuiltin("game_load_buffer", F_GameLoadBuffer, 1);
  RegisterBuiltin("transition_define", F_TransitionDefine, 2);
  RegisterBuiltin("transition_exists", F_TransitionExists, 1);
  RegisterBuiltin("sleep", F_Sleep, 1);
  RegisterGeometricPredicates();
}

void Game_Install() {
  g_RunHooks.initGameFunctions = InitGameFunctions;
  // A game started from another game ends through the pending room change.
  g_RunnerHooks.gameEnd = Game_End;
}
