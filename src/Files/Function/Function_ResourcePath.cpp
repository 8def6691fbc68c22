// Path resource built-ins: queries, creation, copies and edits of paths. Each
// change makes the path compute its curve and length again at once.
#include "Files/Function/Function_ResourceObjLocal.h"

#include "Files/Code/Code.h"
#include "Files/Path/Path_Main.h"

using namespace res_args;

namespace {

// Gives null for an index without a path, so Path_Data is asked only for an index that exists. The
// helpers below do the null test for most built-ins.
CPath *PathArg(int argc, const ScriptValue *args) {
  const int index = Round(argc, args, 0);
  return Path_Exists(index) ? Path_Data(index) : nullptr;
}

// Runs the reader only on a path that exists and answers -1 otherwise. A real coordinate or speed
// of -1 looks the same, so a script that must know asks F_PathExists.
template <typename F> void PathQuery(ScriptValue &result, int argc, const ScriptValue *args, F read) {
  const CPath *p = PathArg(argc, args);
  SetReal(result, p != nullptr ? static_cast<double>(read(p)) : -1.0);
}

// The result is set to 0 before the look-up, so it is 0 whether the path was changed or did not
// exist. A missing path is passed over without a report.
template <typename F> void PathChange(ScriptValue &result, int argc, const ScriptValue *args, F change) {
  SetReal(result, 0.0);
  if (CPath *p = PathArg(argc, args)) change(p);
}

} // namespace

namespace res_fn {

RES_BUILTIN(F_PathExists) { SetReal(result, Path_Exists(Round(argc, args, 0)) ? 1.0 : 0.0); }

// The index is not tested here. If Path_GetName gives null, SetText turns it into the empty
// string, not the "<undefined>" of the sprite and font families' name queries.
RES_BUILTIN(F_PathGetName) { SetText(result, Path_GetName(Round(argc, args, 0))); }

RES_BUILTIN(F_PathGetLength) {
  PathQuery(result, argc, args, [](const CPath *p) { return p->GetLength(); });
}
RES_BUILTIN(F_PathGetKind) {
  PathQuery(result, argc, args, [](const CPath *p) { return p->GetKind(); });
}
RES_BUILTIN(F_PathGetClosed) {
  PathQuery(result, argc, args, [](const CPath *p) { return p->GetClosed() ? 1 : 0; });
}
RES_BUILTIN(F_PathGetPrecision) {
  PathQuery(result, argc, args, [](const CPath *p) { return p->GetPrecision(); });
}
RES_BUILTIN(F_PathGetNumber) {
  PathQuery(result, argc, args, [](const CPath *p) { return p->GetNumber(); });
}

RES_BUILTIN(F_PathGetPointX) {
  // The point number is read before the path is looked up and goes to GetPoint as it is; the -1
  // answer stands only for a missing path.
  const int n = Round(argc, args, 1);
  PathQuery(result, argc, args, [n](const CPath *p) { return p->GetPoint(n).x; });
}
RES_BUILTIN(F_PathGetPointY) {
  const int n = Round(argc, args, 1);
  PathQuery(result, argc, args, [n](const CPath *p) { return p->GetPoint(n).y; });
}
RES_BUILTIN(F_PathGetPointSpeed) {
  const int n = Round(argc, args, 1);
  PathQuery(result, argc, args, [n](const CPath *p) { return p->GetPoint(n).speed; });
}

RES_BUILTIN(F_PathGetX) {
  // The position is narrowed to float, and one that was not passed counts as 0.
  const float t = NumF(argc, args, 1);
  PathQuery(result, argc, args, [t](const CPath *p) { return p->GetX(t); });
}
RES_BUILTIN(F_PathGetY) {
  const float t = NumF(argc, args, 1);
  PathQuery(result, argc, args, [t](const CPath *p) { return p->GetY(t); });
}
RES_BUILTIN(F_PathGetSpeed) {
  const float t = NumF(argc, args, 1);
  PathQuery(result, argc, args, [t](const CPath *p) { return p->GetSpeed(t); });
}

RES_BUILTIN(F_PathSetKind) {
  const int kind = Round(argc, args, 1);
  // Only 1 gives kind 1 and everything else falls back to 0. The rounding comes first, so 1.4 is
  // kind 1, while 2 and -1 give kind 0.
  PathChange(result, argc, args, [kind](CPath *p) { p->SetKind(kind == 1 ? 1 : 0); });
}
RES_BUILTIN(F_PathSetClosed) {
  const bool closed = Flag(argc, args, 1);
  PathChange(result, argc, args, [closed](CPath *p) { p->SetClosed(closed); });
}
RES_BUILTIN(F_PathSetPrecision) {
  int precision = Round(argc, args, 1);
  // Clamps to the range 0 to 8 instead of refusing: 12 is stored as 8 and -3 as 0.
  precision = precision < 0 ? 0 : (precision > 8 ? 8 : precision);
  PathChange(result, argc, args, [precision](CPath *p) { p->SetPrecision(precision); });
}

RES_BUILTIN(F_PathAdd) { SetReal(result, Path_Add()); }

RES_BUILTIN(F_PathDuplicate) {
  const int index = Round(argc, args, 0);
  // The test comes before the copy so that a missing path gives a report and 0. That 0 can also be
  // a valid path index, so the result alone does not show the failure.
  if (!Path_Exists(index)) {
    ShowRuntimeError("Trying to duplicate non-existing path.", false);
    SetReal(result, 0.0);
    return;
  }
  SetReal(result, Path_Duplicate(index));
}

RES_BUILTIN(F_PathAssign) {
  SetReal(result, 0.0);
  // One report covers every refusal by Path_Assign, without saying which of the two indices was
  // wrong. The result is 0 on success too.
  if (!Path_Assign(Round(argc, args, 0), Round(argc, args, 1))) ShowRuntimeError("Error assigning a path.", false);
}

RES_BUILTIN(F_PathAppend) {
  SetReal(result, 0.0);
  CPath *target = PathArg(argc, args);
  // The target is tested before the source, so with both missing only the target is reported. The
  // result was set to 0 beforehand, so each way out leaves it defined.
  if (target == nullptr) {
    ShowRuntimeError("Appending to non-existing path.", false);
    return;
  }
  const int source = Round(argc, args, 1);
  if (!Path_Exists(source)) {
    ShowRuntimeError("Appending a non-existing path.", false);
    return;
  }
  target->Append(Path_Data(source));
}

RES_BUILTIN(F_PathDelete) {
  const int index = Round(argc, args, 0);
  // Unlike the edits made through PathChange, deleting a missing path is reported.
  if (!Path_Exists(index)) {
    ShowRuntimeError("Trying to delete non-existing path.", false);
    SetReal(result, 0.0);
    return;
  }
  SetReal(result, Path_Delete(index) ? 1.0 : 0.0);
}

RES_BUILTIN(F_PathAddPoint) {
  // The values are read before the path is looked up. A speed that was not passed counts as 0.
  const float x = NumF(argc, args, 1), y = NumF(argc, args, 2), speed = NumF(argc, args, 3);
  PathChange(result, argc, args, [x, y, speed](CPath *p) { p->AddPoint(x, y, speed); });
}

RES_BUILTIN(F_PathInsertPoint) {
  const int n = Round(argc, args, 1);
  const float x = NumF(argc, args, 2), y = NumF(argc, args, 3), speed = NumF(argc, args, 4);
  PathChange(result, argc, args, [n, x, y, speed](CPath *p) {
    // The point count itself is allowed, which puts the new point after the last one: with 3
    // points, 0 to 3 are accepted. Other numbers are ignored without a report, and the result is
    // still 0.
    if (n >= 0 && n <= p->GetNumber()) p->InsertPoint(n, x, y, speed);
  });
}

RES_BUILTIN(F_PathChangePoint) {
  const int n = Round(argc, args, 1);
  const float x = NumF(argc, args, 2), y = NumF(argc, args, 3), speed = NumF(argc, args, 4);
  PathChange(result, argc, args, [n, x, y, speed](CPath *p) {
    // The point must already exist, so the upper end is one less than for an insertion: with 3
    // points, 0 to 2 are accepted.
    if (n >= 0 && n < p->GetNumber()) p->ChangePoint(n, x, y, speed);
  });
}

RES_BUILTIN(F_PathDeletePoint) {
  const int n = Round(argc, args, 1);
  PathChange(result, argc, args, [n](CPath *p) {
    // Same range as for a change. On an empty path the count is 0, so no number passes and the
    // call does nothing.
    if (n >= 0 && n < p->GetNumber()) p->DeletePoint(n);
  });
}

RES_BUILTIN(F_PathClearPoints) {
  PathChange(result, argc, args, [](CPath *p) { p->ClearPoints(); });
}
RES_BUILTIN(F_PathReverse) {
  PathChange(result, argc, args, [](CPath *p) { p->Reverse(); });
}
RES_BUILTIN(F_PathMirror) {
  PathChange(result, argc, args, [](CPath *p) { p->Mirror(); });
}
RES_BUILTIN(F_PathFlip) {
  PathChange(result, argc, args, [](CPath *p) { p->Flip(); });
}

RES_BUILTIN(F_PathRotate) {
  const float angle = NumF(argc, args, 1);
  PathChange(result, argc, args, [angle](CPath *p) { p->Rotate(angle); });
}

RES_BUILTIN(F_PathRescale) {
  // A factor that was not passed counts as 0, not 1, so a script has to give both even when it
  // scales one axis only.
  const float sx = NumF(argc, args, 1), sy = NumF(argc, args, 2);
  PathChange(result, argc, args, [sx, sy](CPath *p) { p->Rescale(sx, sy); });
}

RES_BUILTIN(F_PathShift) {
  // Here an absent offset of 0 is harmless, as it adds nothing on that axis.
  const float dx = NumF(argc, args, 1), dy = NumF(argc, args, 2);
  PathChange(result, argc, args, [dx, dy](CPath *p) { p->Shift(dx, dy); });
}

} // namespace res_fn
