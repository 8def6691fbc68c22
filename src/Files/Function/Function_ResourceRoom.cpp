// Room resource built-ins: they edit the data rooms, from which a running
// room is built when it is entered; the running copy is never touched.
#include "Files/Function/Function_ResourceObjLocal.h"

#include "Files/Background/Background_Main.h"
#include "Files/Code/Code.h"
#include "Files/Room/Room.h"

using namespace res_args;

namespace {

// Turns script calls into edits of room data. Argument 0 is resolved to a CRoom, and the remaining
// arguments are converted and written to it. The plain setters go through RoomSet, which fixes the
// result at 0 and skips the write when there is no room; the two tile adders share TileAdd, which
// answers -1 on failure. Adding, duplicating and assigning whole rooms is handed to the Room_
// functions. The setters, clears and adders pass over an unknown room without a report, while
// duplicate and assign raise an error.
CRoom *RoomArg(int argc, const ScriptValue *args) { return Room_Data(Round(argc, args, 0)); }

// The result is 0 whether or not the room exists, so a script cannot learn from it that nothing
// was written. write runs inside this call or not at all, so a lambda may capture args or a text
// pointer that lives no longer than the call.
template <typename F> void RoomSet(ScriptValue &result, int argc, const ScriptValue *args, F write) {
  SetReal(result, 0.0);
  if (CRoom *room = RoomArg(argc, args)) write(room);
}

// The tile built-ins test the background first, whatever the room.
void TileAdd(ScriptValue &result, int argc, const ScriptValue *args, float xscale, float yscale, uint32_t colour) {
  // Stands as the answer for both early exits below.
  SetReal(result, -1.0);
  const int background = Round(argc, args, 1);
  if (!Background_Exists(background)) {
    ShowRuntimeError("Background does not exist.", false);
    return;
  }
  // With both the background and the room wrong, the script sees just the background error; a
  // wrong room alone gives -1 in silence.
  CRoom *room = RoomArg(argc, args);
  if (room == nullptr) return;
  SetReal(result, room->AddTileRecord(background, Round(argc, args, 2), Round(argc, args, 3), Round(argc, args, 4),
                                      Round(argc, args, 5), Round(argc, args, 6), Round(argc, args, 7),
                                      Round(argc, args, 8), xscale, yscale, colour));
}

} // namespace

namespace res_fn {

RES_BUILTIN(F_RoomExists) { SetReal(result, Room_Exists(Round(argc, args, 0)) ? 1.0 : 0.0); }

RES_BUILTIN(F_RoomGetName) { SetText(result, Room_GetName(Round(argc, args, 0))); }

RES_BUILTIN(F_RoomSetWidth) {
  const int w = Round(argc, args, 1);
  RoomSet(result, argc, args, [w](CRoom *r) { r->SetWidth(w); });
}

RES_BUILTIN(F_RoomSetHeight) {
  const int h = Round(argc, args, 1);
  RoomSet(result, argc, args, [h](CRoom *r) { r->SetHeight(h); });
}

RES_BUILTIN(F_RoomSetCaption) {
  const char *text = ArgAsTextOrEmpty(args, argc, 1);
  RoomSet(result, argc, args, [text](CRoom *r) { r->SetCaption(text); });
}

RES_BUILTIN(F_RoomSetPersistent) {
  const bool b = Flag(argc, args, 1);
  RoomSet(result, argc, args, [b](CRoom *r) { r->SetPersistent(b); });
}

RES_BUILTIN(F_RoomSetCode) {
  const char *text = ArgAsTextOrEmpty(args, argc, 1);
  RoomSet(result, argc, args, [text](CRoom *r) { r->SetCode(text); });
}

RES_BUILTIN(F_RoomSetBackgroundColour) {
  const int colour = Round(argc, args, 1);
  const bool show = Flag(argc, args, 2);
  // Colour and show flag are set together, so a script that wants to change one must pass the
  // other as well.
  RoomSet(result, argc, args, [colour, show](CRoom *r) {
    r->SetColour(colour);
    r->SetShowColour(show);
  });
}

RES_BUILTIN(F_RoomSetBackground) {
  // Captures the raw arguments, so nothing past argument 0 is converted when the room is missing.
  RoomSet(result, argc, args, [argc, args](CRoom *r) {
    RoomBackground *b = r->GetBackground(Round(argc, args, 1));
    if (b == nullptr) return;
    b->visible = Flag(argc, args, 2);
    b->foreground = Flag(argc, args, 3);
    b->index = Round(argc, args, 4);
    b->x = NumF(argc, args, 5);
    b->y = NumF(argc, args, 6);
    b->htiled = Flag(argc, args, 7);
    b->vtiled = Flag(argc, args, 8);
    b->hspeed = NumF(argc, args, 9);
    b->vspeed = NumF(argc, args, 10);
    b->alpha = NumF(argc, args, 11);
    // The built-in takes no scale, so a scale set earlier on this background is lost.
    b->xscale = 1.0f;
    b->yscale = 1.0f;
  });
}

RES_BUILTIN(F_RoomSetView) {
  RoomSet(result, argc, args, [argc, args](CRoom *r) {
    RoomView *v = r->GetView(Round(argc, args, 1));
    if (v == nullptr) return;
    v->visible = Flag(argc, args, 2);
    // The view rectangle is stored as float but rounded first, so 10.6 becomes 11.0.
    v->xview = static_cast<float>(Round(argc, args, 3));
    v->yview = static_cast<float>(Round(argc, args, 4));
    v->wview = static_cast<float>(Round(argc, args, 5));
    v->hview = static_cast<float>(Round(argc, args, 6));
    v->xport = Round(argc, args, 7);
    v->yport = Round(argc, args, 8);
    v->wport = Round(argc, args, 9);
    v->hport = Round(argc, args, 10);
    v->hborder = Round(argc, args, 11);
    v->vborder = Round(argc, args, 12);
    v->hspeed = Round(argc, args, 13);
    v->vspeed = Round(argc, args, 14);
    v->object = Round(argc, args, 15);
  });
}

RES_BUILTIN(F_RoomSetViewEnabled) {
  const bool b = Flag(argc, args, 1);
  RoomSet(result, argc, args, [b](CRoom *r) { r->SetViewsEnabled(b); });
}

RES_BUILTIN(F_RoomAdd) { SetReal(result, Room_Add()); }

RES_BUILTIN(F_RoomDuplicate) {
  const int index = Round(argc, args, 0);
  if (!Room_Exists(index)) {
    ShowRuntimeError("Trying to duplicate non-existing room.", false);
    // A failed duplicate answers 0, unlike the -1 of the tile and instance adders.
    SetReal(result, 0.0);
    return;
  }
  SetReal(result, Room_Duplicate(index));
}

RES_BUILTIN(F_RoomAssign) {
  SetReal(result, 0.0);
  // Existence is not tested here; a false return is the one sign of failure, and the script gets 0
  // either way.
  if (!Room_Assign(Round(argc, args, 0), Round(argc, args, 1))) ShowRuntimeError("Error assigning a room.", false);
}

RES_BUILTIN(F_RoomInstanceAdd) {
  // Truncates where RoomArg rounds: 2.7 names room 2 here and room 3 in the setters. The object in
  // argument 3 is truncated too.
  CRoom *room = Room_Data(Trunc(argc, args, 0));
  SetReal(result, room != nullptr
                      ? room->AddInstanceRecord(NumF(argc, args, 1), NumF(argc, args, 2), Trunc(argc, args, 3))
                      : -1);
}

RES_BUILTIN(F_RoomInstanceClear) {
  SetReal(result, 0.0);
  if (CRoom *room = RoomArg(argc, args)) room->ClearInstanceRecords();
}

RES_BUILTIN(F_RoomTileAdd) { TileAdd(result, argc, args, 1.0f, 1.0f, 0xFFFFFFFFu); }

RES_BUILTIN(F_RoomTileAddExt) {
  float alpha = NumF(argc, args, 11);
  // The clamp must come before the integer conversion, which is undefined for NaN and for values
  // out of range.
  alpha = alpha >= 0.0f ? (alpha > 1.0f ? 1.0f : alpha) : 0.0f; // NaN too
  // Alpha fills the top byte above white: 0.5 gives 127.5, cut to 127, so the colour is
  // 0x7FFFFFFF. Alpha 1 gives the same value F_RoomTileAdd passes.
  const uint32_t colour = (static_cast<uint32_t>(alpha * 255.0f) << 24) | 0xFFFFFFu;
  TileAdd(result, argc, args, NumF(argc, args, 9), NumF(argc, args, 10), colour);
}

RES_BUILTIN(F_RoomTileClear) {
  SetReal(result, 0.0);
  if (CRoom *room = RoomArg(argc, args)) room->ClearTiles();
}

} // namespace res_fn
