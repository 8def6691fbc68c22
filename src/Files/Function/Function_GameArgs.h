// Argument readers and the built-ins of the game family, shared by its files.
// Numbers are read from the real payload whatever the kind; an argument the
// caller did not pass reads as 0. Each built-in truncates or rounds its index
// arguments as its own rule says.
#pragma once

#include "Files/Base/Common.h"
#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"

namespace game_args {

// Only the upper bound is tested, so n must not be negative. The other readers here all go through
// this one, which makes a missing argument 0 for the numeric readers and false for the two flags.
inline double Num(int argc, const ScriptValue *args, int n) { return n < argc ? args[n].real : 0.0; }
// Narrowing to float keeps whole numbers exact only up to 16777216; 16777217 comes out as
// 16777216. That suits coordinates and speeds, while targets and indexes go through Trunc or Round
// instead.
inline float NumF(int argc, const ScriptValue *args, int n) { return static_cast<float>(Num(argc, args, n)); }
// Trunc and Round part ways on fractions: an argument of 2.7 names index 2 through this reader and
// 3 through Round. Swapping them in a built-in changes which object or grid a script reaches.
inline int Trunc(int argc, const ScriptValue *args, int n) { return RealToInt(Num(argc, args, n)); }
inline int Round(int argc, const ScriptValue *args, int n) { return RealRoundToInt(Num(argc, args, n)); }
// The threshold is 0.5 rather than non-zero, so 0.4 and every negative number read as false, and
// 0.5 itself as true.
inline bool Flag(int argc, const ScriptValue *args, int n) { return Num(argc, args, n) >= 0.5; }
// Compares after narrowing, so a double just under the threshold can differ from Flag:
// 0.49999999999 becomes 0.5f and is true here, but false there.
inline bool FlagF(int argc, const ScriptValue *args, int n) { return NumF(argc, args, n) >= 0.5f; }

} // namespace game_args

// One signature serves both the declarations below, ended with a semicolon, and the definitions,
// followed by a body, so a parameter change reaches both at once. Every parameter is marked
// maybe_unused because many bodies ignore other, self or the arguments.
#define GAME_BUILTIN(name)                                                          \
  void name([[maybe_unused]] ScriptValue &result, [[maybe_unused]] CInstance *self, \
            [[maybe_unused]] CInstance *other, [[maybe_unused]] int argc, [[maybe_unused]] ScriptValue *args)

namespace game_fn {

// Instances and collisions (Function_GameInstance.cpp).
GAME_BUILTIN(F_InstanceFind);
GAME_BUILTIN(F_InstanceExists);
GAME_BUILTIN(F_InstanceNumber);
GAME_BUILTIN(F_InstancePosition);
GAME_BUILTIN(F_InstanceNearest);
GAME_BUILTIN(F_InstanceFurthest);
GAME_BUILTIN(F_InstancePlace);
GAME_BUILTIN(F_InstanceCreate);
GAME_BUILTIN(F_InstanceCopy);
GAME_BUILTIN(F_InstanceChange);
GAME_BUILTIN(F_InstanceDestroy);
GAME_BUILTIN(F_InstanceSprite);
GAME_BUILTIN(F_CollisionPoint);
GAME_BUILTIN(F_CollisionRectangle);
GAME_BUILTIN(F_CollisionCircle);
GAME_BUILTIN(F_CollisionEllipse);
GAME_BUILTIN(F_CollisionLine);
GAME_BUILTIN(F_PositionEmpty);
GAME_BUILTIN(F_PositionMeeting);
GAME_BUILTIN(F_PositionDestroy);
GAME_BUILTIN(F_PositionChange);
GAME_BUILTIN(F_PlaceMeeting);

// Motion (Function_GameMotion.cpp).
GAME_BUILTIN(F_MoveRandom);
GAME_BUILTIN(F_PlaceFree);
GAME_BUILTIN(F_PlaceEmpty);
GAME_BUILTIN(F_PlaceSnapped);
GAME_BUILTIN(F_MoveSnap);
GAME_BUILTIN(F_MoveTowardsPoint);
GAME_BUILTIN(F_MoveContact);
GAME_BUILTIN(F_MoveContactSolid);
GAME_BUILTIN(F_MoveContactAll);
GAME_BUILTIN(F_MoveOutsideSolid);
GAME_BUILTIN(F_MoveOutsideAll);
GAME_BUILTIN(F_MoveBounceSolid);
GAME_BUILTIN(F_MoveBounceAll);
GAME_BUILTIN(F_MoveWrap);
GAME_BUILTIN(F_MotionSet);
GAME_BUILTIN(F_MotionAdd);
GAME_BUILTIN(F_DistanceToPoint);
GAME_BUILTIN(F_DistanceToObject);

// Paths and motion planning (Function_GamePath.cpp).
GAME_BUILTIN(F_PathStart);
GAME_BUILTIN(F_PathEnd);
GAME_BUILTIN(F_MpLinearStep);
GAME_BUILTIN(F_MpLinearPath);
GAME_BUILTIN(F_MpLinearStepObject);
GAME_BUILTIN(F_MpLinearPathObject);
GAME_BUILTIN(F_MpPotentialSettings);
GAME_BUILTIN(F_MpPotentialStep);
GAME_BUILTIN(F_MpPotentialPath);
GAME_BUILTIN(F_MpPotentialStepObject);
GAME_BUILTIN(F_MpPotentialPathObject);
GAME_BUILTIN(F_MpGridCreate);
GAME_BUILTIN(F_MpGridDestroy);
GAME_BUILTIN(F_MpGridClearAll);
GAME_BUILTIN(F_MpGridClearCell);
GAME_BUILTIN(F_MpGridClearRectangle);
GAME_BUILTIN(F_MpGridAddCell);
GAME_BUILTIN(F_MpGridGetCell);
GAME_BUILTIN(F_MpGridAddRectangle);
GAME_BUILTIN(F_MpGridAddInstances);
GAME_BUILTIN(F_MpGridPath);
GAME_BUILTIN(F_MpGridDraw);
GAME_BUILTIN(F_MpGridToDsGrid);
// Activation (Function_GameActivation.cpp).
GAME_BUILTIN(F_InstanceDeactivateAll);
GAME_BUILTIN(F_InstanceDeactivateObject);
GAME_BUILTIN(F_InstanceDeactivateRegion);
GAME_BUILTIN(F_InstanceActivateAll);
GAME_BUILTIN(F_InstanceActivateObject);
GAME_BUILTIN(F_InstanceActivateRegion);

} // namespace game_fn
