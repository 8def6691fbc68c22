// Paths and motion planning of the game family: starting and ending self's
// path, the straight-line and potential-field planners and the cell grids.
#include "Files/Function/Function.h"
#include "Files/Function/Function_GameArgs.h"

#include "Files/Code/Code.h"
#include "Files/Motion/Motion.h"
#include "Files/Object/Object.h"
#include "Files/Path/Path_Main.h"
#include "Files/Run/Run.h"

using namespace game_args;

namespace {

// The path a planner writes into, or null after the report.
CPath *TargetPath(int argc, const ScriptValue *args, int n) {
  // The index is checked before Path_Data is asked for it. The report does not end the built-in by
  // itself, so callers must test for null; they then leave the result at the 0 they set first.
  const int index = Round(argc, args, n);
  if (!Path_Exists(index)) {
    ShowRuntimeError("Trying to assign to a non-existing path.", false);
    return nullptr;
  }
  return Path_Data(index);
}

// Overwrites the 0 each planner sets beforehand, so a script reads 0 both for a planner that
// failed and for one that could not run.
void Truth(ScriptValue &result, bool b) { SetReal(result, b ? 1 : 0); }

} // namespace

namespace game_fn {

GAME_BUILTIN(F_PathStart) {
  SetReal(result, 0);
  // The script's order is not StartPath's order: argument 2 goes last, and argument 3 is passed
  // inverted. A call that leaves argument 3 out therefore passes true.
  if (self != nullptr)
    self->StartPath(Round(argc, args, 0), NumF(argc, args, 1), 1.0f, 0.0f, !Flag(argc, args, 3),
                    Round(argc, args, 2));
}

GAME_BUILTIN(F_PathEnd) {
  SetReal(result, 0);
  // Ending a path is done by starting index -1 with zero speed, so both built-ins go through the
  // same StartPath call.
  if (self != nullptr) self->StartPath(-1, 0.0f, 1.0f, 0.0f, false, 0);
}

// The step forms: (x, y, stepsize, checkall) or (x, y, stepsize, obj).
GAME_BUILTIN(F_MpLinearStep) {
  SetReal(result, 0);
  // All instances are the target, and the script's flag chooses how they are checked. The object
  // forms instead read a target from that same argument and pass a fixed true as the flag.
  if (self != nullptr)
    Truth(result, Motion_LinearStep(self, NumF(argc, args, 0), NumF(argc, args, 1), NumF(argc, args, 2), TARGET_ALL,
                                    Flag(argc, args, 3)));
}

GAME_BUILTIN(F_MpLinearStepObject) {
  SetReal(result, 0);
  if (self != nullptr)
    Truth(result, Motion_LinearStep(self, NumF(argc, args, 0), NumF(argc, args, 1), NumF(argc, args, 2),
                                    Round(argc, args, 3), true));
}

GAME_BUILTIN(F_MpPotentialStep) {
  SetReal(result, 0);
  if (self != nullptr)
    Truth(result, Motion_PotentialStep(self, NumF(argc, args, 0), NumF(argc, args, 1), NumF(argc, args, 2),
                                       TARGET_ALL, Flag(argc, args, 3)));
}

GAME_BUILTIN(F_MpPotentialStepObject) {
  SetReal(result, 0);
  if (self != nullptr)
    Truth(result, Motion_PotentialStep(self, NumF(argc, args, 0), NumF(argc, args, 1), NumF(argc, args, 2),
                                       Round(argc, args, 3), true));
}

GAME_BUILTIN(F_MpPotentialSettings) {
  SetReal(result, 0);
  // Self plays no part in this call, so unlike the steps it also works where there is no self.
  Motion_PotentialSettings(NumF(argc, args, 0), NumF(argc, args, 1), NumF(argc, args, 2), Flag(argc, args, 3));
}

// The path forms: (path, xg, yg, stepsize, checkall or obj).
GAME_BUILTIN(F_MpLinearPath) {
  SetReal(result, 0);
  // Runs before self is looked at, so a non-existing path is reported even when there is no self
  // to plan for.
  CPath *path = TargetPath(argc, args, 0);
  if (path != nullptr && self != nullptr)
    Truth(result, Motion_LinearPath(self, path, NumF(argc, args, 1), NumF(argc, args, 2), NumF(argc, args, 3),
                                    TARGET_ALL, Flag(argc, args, 4)));
}

GAME_BUILTIN(F_MpLinearPathObject) {
  SetReal(result, 0);
  CPath *path = TargetPath(argc, args, 0);
  if (path != nullptr && self != nullptr)
    Truth(result, Motion_LinearPath(self, path, NumF(argc, args, 1), NumF(argc, args, 2), NumF(argc, args, 3),
                                    Round(argc, args, 4), true));
}

GAME_BUILTIN(F_MpPotentialPath) {
  SetReal(result, 0);
  // The potential forms take one more number than the linear ones, argument 4, between the step
  // size and the last argument. The flag, or the object in the next built-in, is therefore
  // argument 5.
  CPath *path = TargetPath(argc, args, 0);
  if (path != nullptr && self != nullptr)
    Truth(result, Motion_PotentialPath(self, path, NumF(argc, args, 1), NumF(argc, args, 2), NumF(argc, args, 3),
                                       NumF(argc, args, 4), TARGET_ALL, Flag(argc, args, 5)));
}

GAME_BUILTIN(F_MpPotentialPathObject) {
  SetReal(result, 0);
  CPath *path = TargetPath(argc, args, 0);
  if (path != nullptr && self != nullptr)
    Truth(result, Motion_PotentialPath(self, path, NumF(argc, args, 1), NumF(argc, args, 2), NumF(argc, args, 3),
                                       NumF(argc, args, 4), Round(argc, args, 5), true));
}

GAME_BUILTIN(F_MpGridCreate) {
  // The result is whatever Grid_Create returns, and it is the number scripts hand back as argument
  // 0 of the other grid built-ins.
  SetReal(result, Grid_Create(Round(argc, args, 0), Round(argc, args, 1), Round(argc, args, 2), Round(argc, args, 3),
                              Round(argc, args, 4), Round(argc, args, 5)));
}

GAME_BUILTIN(F_MpGridDestroy) {
  SetReal(result, 0);
  // Unlike paths, which go through TargetPath, grid indexes are not looked up in these built-ins;
  // the rounded number goes straight to the Grid_ functions.
  Grid_Destroy(Round(argc, args, 0));
}

GAME_BUILTIN(F_MpGridClearAll) {
  SetReal(result, 0);
  Grid_ClearAll(Round(argc, args, 0));
}

GAME_BUILTIN(F_MpGridClearCell) {
  SetReal(result, 0);
  Grid_ClearCell(Round(argc, args, 0), Round(argc, args, 1), Round(argc, args, 2));
}

GAME_BUILTIN(F_MpGridClearRectangle) {
  SetReal(result, 0);
  Grid_ClearRectangle(Round(argc, args, 0), Round(argc, args, 1), Round(argc, args, 2), Round(argc, args, 3),
                      Round(argc, args, 4));
}

GAME_BUILTIN(F_MpGridAddCell) {
  SetReal(result, 0);
  Grid_AddCell(Round(argc, args, 0), Round(argc, args, 1), Round(argc, args, 2));
}

GAME_BUILTIN(F_MpGridGetCell) {
  // The only cell call that gives something back, so it needs no default result: the cell's value
  // is the result.
  SetReal(result, Grid_GetCell(Round(argc, args, 0), Round(argc, args, 1), Round(argc, args, 2)));
}

GAME_BUILTIN(F_MpGridAddRectangle) {
  SetReal(result, 0);
  Grid_AddRectangle(Round(argc, args, 0), Round(argc, args, 1), Round(argc, args, 2), Round(argc, args, 3),
                    Round(argc, args, 4));
}

GAME_BUILTIN(F_MpGridAddInstances) {
  SetReal(result, 0);
  const int obj = Round(argc, args, 1);
  const bool precise = Flag(argc, args, 2);
  // Self and other are resolved here because the walk below is given only the number. A null one
  // adds nothing.
  if (obj == -1 || obj == -2) {
    CInstance *target = obj == -1 ? self : other;
    if (target != nullptr) Grid_AddInstances(Round(argc, args, 0), target, precise);
    return;
  }
  // Everything the callback needs, since a lambda without captures can reach neither the arguments
  // nor obj. The grid index is truncated for the walk but rounded for self and other: 1.6 means
  // grid 1 here and grid 2 above.
  struct Walk {
    int grid;
    bool precise;
    bool byId;
  } walk{Trunc(argc, args, 0), precise, obj >= COMMAND_FIRST_ID};
  Command_WalkTarget(
      obj,
      [](CInstance *inst, void *p) {
        const auto *w = static_cast<const Walk *>(p);
        // One instance by id only while it is live.
        if (w->byId && (inst->i_marked || inst->i_deactivated)) return false;
        Grid_AddInstances(w->grid, inst, w->precise);
        // False keeps the walk going, so all instances of the target are added rather than just
        // the first.
        return false;
      },
      &walk);
}

GAME_BUILTIN(F_MpGridPath) {
  SetReal(result, 0);
  // The grid comes first in this call, so the path is argument 1, not 0 as in the other path
  // planners. No self is needed, because start and goal are both passed in.
  CPath *path = TargetPath(argc, args, 1);
  if (path != nullptr)
    Truth(result, Grid_Path(Round(argc, args, 0), path, Round(argc, args, 2), Round(argc, args, 3),
                            Round(argc, args, 4), Round(argc, args, 5), Flag(argc, args, 6)));
}

GAME_BUILTIN(F_MpGridDraw) {
  SetReal(result, 0);
  Grid_Draw(Round(argc, args, 0));
}

GAME_BUILTIN(F_MpGridToDsGrid) {
  SetReal(result, 0);
  // The first index names the motion grid and the second the data grid that receives it; both are
  // rounded.
  Grid_ToDSGrid(Round(argc, args, 0), Round(argc, args, 1));
}

} // namespace game_fn
