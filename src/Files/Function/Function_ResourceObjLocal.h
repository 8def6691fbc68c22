// The script, time-line, object, room and path built-ins of the resource
// family, and the argument readers they share. A number is read only from a
// value that holds one: any other kind, or an argument the caller did not
// pass, counts as 0.
#pragma once

#include "Files/Base/Common.h"
#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"

namespace res_args {

// The count is tested before the value is touched, so reading past the end of the arguments gives
// 0. Only the upper end is tested: n must not be negative.
inline double Num(int argc, const ScriptValue *args, int n) { return n < argc ? NumberOrZero(args[n]) : 0.0; }
// Narrows to single precision, so large whole numbers lose their last digits: 16777217 becomes
// 16777216.
inline float NumF(int argc, const ScriptValue *args, int n) { return static_cast<float>(Num(argc, args, n)); }
inline int Round(int argc, const ScriptValue *args, int n) { return RealRoundToInt(Num(argc, args, n)); }
// Goes through RealToInt, not the rounding conversion of Round, so a number with a fraction may
// give a different integer. The object depth and parent setters read with this one.
inline int Trunc(int argc, const ScriptValue *args, int n) { return RealToInt(Num(argc, args, n)); }
// Exactly 0.5 is true and 0.49 is false. Negative numbers are false too, so -1 does not count as
// set, and neither does an argument not passed.
inline bool Flag(int argc, const ScriptValue *args, int n) { return Num(argc, args, n) >= 0.5; }
// A fresh string copy of the text; none gives the empty string.
inline void SetText(ScriptValue &result, const char *text) { SetString(result, text != nullptr ? text : ""); }

} // namespace res_args

// Gives the built-ins one signature: followed by a semicolon it declares, followed by a body it
// defines. The bodies use the parameter names given here, so renaming one breaks them. The unused
// marks are needed because many bodies touch only a few of the parameters.
#define RES_BUILTIN(name)                                                           \
  void name([[maybe_unused]] ScriptValue &result, [[maybe_unused]] CInstance *self, \
            [[maybe_unused]] CInstance *other, [[maybe_unused]] int argc, [[maybe_unused]] ScriptValue *args)

namespace res_fn {

// Scripts and time lines (Function_ResourceScript.cpp).
RES_BUILTIN(F_ScriptExists);
RES_BUILTIN(F_ScriptGetName);
RES_BUILTIN(F_ScriptGetText);
RES_BUILTIN(F_ScriptExecute);
RES_BUILTIN(F_TimeLineExists);
RES_BUILTIN(F_TimeLineGetName);
RES_BUILTIN(F_TimeLineAdd);
RES_BUILTIN(F_TimeLineDelete);
RES_BUILTIN(F_TimeLineMomentClear);
RES_BUILTIN(F_TimeLineClear);
RES_BUILTIN(F_TimeLineMomentAdd);
RES_BUILTIN(F_TimeLineMomentAddScript);
RES_BUILTIN(F_TimeLineSize);
RES_BUILTIN(F_TimeLineMaxMoment);

// Objects (Function_ResourceObject.cpp).
RES_BUILTIN(F_ObjectExists);
RES_BUILTIN(F_ObjectGetName);
RES_BUILTIN(F_ObjectGetSprite);
RES_BUILTIN(F_ObjectGetSolid);
RES_BUILTIN(F_ObjectGetVisible);
RES_BUILTIN(F_ObjectGetDepth);
RES_BUILTIN(F_ObjectGetPersistent);
RES_BUILTIN(F_ObjectGetMask);
// Answers -1 both for an object without a parent and for an index that names no object.
RES_BUILTIN(F_ObjectGetParent);
RES_BUILTIN(F_ObjectGetPhysics);
RES_BUILTIN(F_ObjectIsAncestor);
// The setters built on ObjectSet answer 0 whether or not the object exists, so the result does not
// show that a change was made.
RES_BUILTIN(F_ObjectSetSprite);
RES_BUILTIN(F_ObjectSetSolid);
RES_BUILTIN(F_ObjectSetVisible);
RES_BUILTIN(F_ObjectSetDepth);
RES_BUILTIN(F_ObjectSetPersistent);
RES_BUILTIN(F_ObjectSetMask);
// A negative parent is stored as -1, and a parent that would close a cycle is refused, since event
// look-up follows the chain.
RES_BUILTIN(F_ObjectSetParent);
RES_BUILTIN(F_ObjectAdd);
RES_BUILTIN(F_ObjectDelete);
RES_BUILTIN(F_ObjectEventClear);
// Kept so that the name still resolves: it writes a console line, answers 0 and adds no event.
RES_BUILTIN(F_ObjectEventAdd);

// Rooms (Function_ResourceRoom.cpp).
RES_BUILTIN(F_RoomExists);
RES_BUILTIN(F_RoomGetName);
RES_BUILTIN(F_RoomSetWidth);
RES_BUILTIN(F_RoomSetHeight);
RES_BUILTIN(F_RoomSetCaption);
RES_BUILTIN(F_RoomSetPersistent);
RES_BUILTIN(F_RoomSetCode);
RES_BUILTIN(F_RoomSetBackgroundColour);
RES_BUILTIN(F_RoomSetBackground);
RES_BUILTIN(F_RoomSetView);
RES_BUILTIN(F_RoomSetViewEnabled);
RES_BUILTIN(F_RoomAdd);
RES_BUILTIN(F_RoomDuplicate);
RES_BUILTIN(F_RoomAssign);
RES_BUILTIN(F_RoomInstanceAdd);
RES_BUILTIN(F_RoomInstanceClear);
RES_BUILTIN(F_RoomTileAdd);
RES_BUILTIN(F_RoomTileAddExt);
RES_BUILTIN(F_RoomTileClear);

// Paths (Function_ResourcePath.cpp).
RES_BUILTIN(F_PathExists);
RES_BUILTIN(F_PathGetName);
RES_BUILTIN(F_PathGetLength);
RES_BUILTIN(F_PathGetKind);
RES_BUILTIN(F_PathGetClosed);
RES_BUILTIN(F_PathGetPrecision);
RES_BUILTIN(F_PathGetNumber);
RES_BUILTIN(F_PathGetPointX);
RES_BUILTIN(F_PathGetPointY);
RES_BUILTIN(F_PathGetPointSpeed);
RES_BUILTIN(F_PathGetX);
RES_BUILTIN(F_PathGetY);
RES_BUILTIN(F_PathGetSpeed);
RES_BUILTIN(F_PathSetKind);
RES_BUILTIN(F_PathSetClosed);
RES_BUILTIN(F_PathSetPrecision);
RES_BUILTIN(F_PathAdd);
RES_BUILTIN(F_PathDuplicate);
RES_BUILTIN(F_PathAssign);
RES_BUILTIN(F_PathAppend);
RES_BUILTIN(F_PathDelete);
RES_BUILTIN(F_PathAddPoint);
RES_BUILTIN(F_PathInsertPoint);
RES_BUILTIN(F_PathChangePoint);
RES_BUILTIN(F_PathDeletePoint);
RES_BUILTIN(F_PathClearPoints);
RES_BUILTIN(F_PathReverse);
RES_BUILTIN(F_PathMirror);
RES_BUILTIN(F_PathFlip);
RES_BUILTIN(F_PathRotate);
RES_BUILTIN(F_PathRescale);
RES_BUILTIN(F_PathShift);

} // namespace res_fn
