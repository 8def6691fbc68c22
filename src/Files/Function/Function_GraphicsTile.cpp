// Tiles of the current room: one tile by its id, or a whole depth (a layer)
// at a time.
#include "Files/Background/Background_Main.h"
#include "Files/Code/Code.h"
#include "Files/Function/Function_GraphicsLocal.h"
#include "Files/Room/Room.h"

#include <vector>

using namespace graphics_args;

namespace {

// The tile of an id in the current room; null, after the error, when the
// room has none of that id.
RoomTile *FindTile(int32_t id) {
  // Having no current room is folded into index -1, so it ends in the same error as an unknown id.
  CRoom *room = Room_Current();
  const int index = room != nullptr ? room->FindTile(id) : -1;
  if (index < 0) {
    ShowRuntimeError("Tile does not exist.", false);
    return nullptr;
  }
  // Setters write through this pointer, so a change reaches the room's tile with no step to store
  // it back.
  return room->GetTile(index);
}

// Rounds the id straight from its argument, without the single precision step that tile_get_x and
// tile_get_y take.
RoomTile *TileArg(ScriptValue *args) { return FindTile(Rounded(args, 0)); }

// Counts 0 without a room, which lets the id listings return before they use the room pointer.
int TileCount() {
  CRoom *room = Room_Current();
  return room != nullptr ? room->GetTileCount() : 0;
}

// Runs the getter only on a tile that was found. For a missing one FindTile has already raised the
// error, and the result is left as it was.
template <typename Get> void Query(ScriptValue &result, RoomTile *tile, Get get) {
  if (tile != nullptr) SetReal(result, get(*tile));
}

// Demands exactly one argument of the real kind, so a numeric string is refused.
bool RealArgument(int argc, ScriptValue *args) { return argc == 1 && KindOf(args[0]) == KIND_REAL; }

// Turns a position in the room's tile list into the tile's id, or -1 when the room returns no tile
// for it.
int IdAt(CRoom *room, int index) {
  const RoomTile *t = room->GetTile(index);
  return t != nullptr ? t->id : -1;
}

} // namespace

// tile_get_x and tile_get_y take the id in single precision first.
BUILTIN(F_TileGetX) {
  // Ids above 16777216 can change in single precision: 16777217 is looked up as 16777216.
  Query(result, FindTile(RoundedSingle(args, 0)), [](const RoomTile &t) { return t.x; });
}
BUILTIN(F_TileGetY) {
  Query(result, FindTile(RoundedSingle(args, 0)), [](const RoomTile &t) { return t.y; });
}
BUILTIN(F_TileGetLeft) {
  Query(result, TileArg(args), [](const RoomTile &t) { return t.left; });
}
BUILTIN(F_TileGetTop) {
  Query(result, TileArg(args), [](const RoomTile &t) { return t.top; });
}
BUILTIN(F_TileGetWidth) {
  Query(result, TileArg(args), [](const RoomTile &t) { return t.width; });
}
BUILTIN(F_TileGetHeight) {
  Query(result, TileArg(args), [](const RoomTile &t) { return t.height; });
}
BUILTIN(F_TileGetDepth) {
  Query(result, TileArg(args), [](const RoomTile &t) { return t.depth; });
}
BUILTIN(F_TileGetVisible) {
  Query(result, TileArg(args), [](const RoomTile &t) { return t.visible ? 1 : 0; });
}
BUILTIN(F_TileGetXScale) {
  Query(result, TileArg(args), [](const RoomTile &t) { return t.xscale; });
}
BUILTIN(F_TileGetYScale) {
  Query(result, TileArg(args), [](const RoomTile &t) { return t.yscale; });
}
BUILTIN(F_TileGetBlend) {
  Query(result, TileArg(args), [](const RoomTile &t) { return t.blend; });
}
BUILTIN(F_TileGetAlpha) {
  Query(result, TileArg(args), [](const RoomTile &t) { return t.alpha; });
}
BUILTIN(F_TileGetBackground) {
  Query(result, TileArg(args), [](const RoomTile &t) { return t.background; });
}

// Like the setters below, it changes nothing when the id is unknown, since TileArg has then raised
// the error and returned null.
BUILTIN(F_TileSetPosition) {
  if (RoomTile *t = TileArg(args)) {
    t->x = Single(args, 1);
    t->y = Single(args, 2);
  }
}
BUILTIN(F_TileSetVisible) {
  if (RoomTile *t = TileArg(args)) t->visible = Single(args, 1) >= 0.5f;
}
BUILTIN(F_TileSetBackground) {
  if (RoomTile *t = TileArg(args)) t->background = RoundedSingle(args, 1);
}
BUILTIN(F_TileSetRegion) {
  // Only the source rectangle in the background changes; the tile's position and scale stay.
  if (RoomTile *t = TileArg(args)) {
    t->left = RoundedSingle(args, 1);
    t->top = RoundedSingle(args, 2);
    t->width = RoundedSingle(args, 3);
    t->height = RoundedSingle(args, 4);
  }
}
BUILTIN(F_TileSetDepth) {
  // Stored in single precision, the same form in which tile_get_ids_at_depth compares it.
  if (RoomTile *t = TileArg(args)) t->depth = Single(args, 1);
}
BUILTIN(F_TileSetScale) {
  if (RoomTile *t = TileArg(args)) {
    t->xscale = Single(args, 1);
    t->yscale = Single(args, 2);
  }
}
BUILTIN(F_TileSetBlend) {
  if (RoomTile *t = TileArg(args)) t->blend = Rounded(args, 1);
}
BUILTIN(F_TileSetAlpha) {
  if (RoomTile *t = TileArg(args)) t->alpha = Single(args, 1);
}

BUILTIN(F_TileAdd) {
  // Set first, so a missing background or room answers -1.
  SetReal(result, -1);
  const int background = RoundedSingle(args, 0);
  if (!Background_Exists(background)) {
    ShowRuntimeError("Background does not exist.", false);
    return;
  }
  CRoom *room = Room_Current();
  if (room == nullptr) return;
  // Starts zeroed, and the id is not filled in here; it is read back from the room once the tile
  // has been added.
  RoomTile tile{};
  tile.background = background;
  tile.left = RoundedSingle(args, 1);
  tile.top = RoundedSingle(args, 2);
  tile.width = RoundedSingle(args, 3);
  tile.height = RoundedSingle(args, 4);
  tile.x = Single(args, 5);
  tile.y = Single(args, 6);
  tile.depth = Single(args, 7);
  // The script passes no scale, blend, alpha or visibility, so a new tile starts unscaled, white,
  // opaque and visible.
  tile.xscale = tile.yscale = 1.0f;
  tile.blend = 0xFFFFFF;
  tile.alpha = 1.0f;
  tile.visible = true;
  // AddTile yields a position, which IdAt turns into the id that the other tile functions expect.
  SetReal(result, IdAt(room, room->AddTile(tile)));
}

BUILTIN(F_TileDelete) {
  CRoom *room = Room_Current();
  // Looks the index up itself instead of using TileArg, because DeleteTile takes a position and
  // not a tile.
  const int index = room != nullptr ? room->FindTile(Rounded(args, 0)) : -1;
  if (index < 0) {
    ShowRuntimeError("Tile does not exist.", false);
    return;
  }
  room->DeleteTile(index);
}

BUILTIN(F_TileExists) {
  CRoom *room = Room_Current();
  // An unknown id is a normal answer of 0 here and raises no error.
  SetReal(result, room != nullptr && room->FindTile(Rounded(args, 0)) >= 0 ? 1.0 : 0.0);
}

BUILTIN(F_TileGetCount) { SetReal(result, TileCount()); }

BUILTIN(F_TileGetId) {
  if (!RealArgument(argc, args)) {
    ShowRuntimeError("Incorrect argument type", false);
    return;
  }
  CRoom *room = Room_Current();
  // The argument is a position, not an id; fractions are cut off, so 2.9 reads position 2.
  SetReal(result, room != nullptr ? IdAt(room, Truncated(args, 0)) : -1);
}

BUILTIN(F_TileGetIds) {
  const int n = TileCount();
  // Without tiles the result is left untouched and the arguments are not checked.
  if (n == 0) return;
  if (argc != 0) {
    ShowRuntimeError("Incorrect argument count", false);
    return;
  }
  std::vector<double> ids(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) ids[static_cast<size_t>(i)] = IdAt(Room_Current(), i);
  MakeRealArrayResult(result, ids.data(), n);
}

BUILTIN(F_TileGetIdsAtDepth) {
  const int n = TileCount();
  if (n == 0) return;
  if (!RealArgument(argc, args)) {
    ShowRuntimeError("Incorrect arguments", false);
    return;
  }
  // Narrowing the argument makes the exact comparison work: 0.1 becomes the same single value that
  // tile_set_depth stored for 0.1.
  const float depth = Single(args, 0);
  CRoom *room = Room_Current();
  std::vector<double> ids;
  // A count above 0 proves there is a current room, so the pointer needs no check.
  for (int i = 0; i < n; ++i)
    if (room->GetTile(i)->depth == depth) ids.push_back(room->GetTile(i)->id);
  // No match still answers an array: one element 0.
  if (ids.empty()) ids.push_back(0.0);
  // The values are copied into the script array, so the local vector may go out of scope.
  MakeRealArrayResult(result, ids.data(), static_cast<int>(ids.size()));
}

BUILTIN(F_TileLayerHide) {
  // Layer operations do nothing, and raise no error, when there is no current room.
  if (CRoom *room = Room_Current()) room->TileLayerHide(Single(args, 0));
}
BUILTIN(F_TileLayerShow) {
  if (CRoom *room = Room_Current()) room->TileLayerShow(Single(args, 0));
}
BUILTIN(F_TileLayerDelete) {
  if (CRoom *room = Room_Current()) room->TileLayerDelete(Single(args, 0));
}
BUILTIN(F_TileLayerShift) {
  if (CRoom *room = Room_Current()) room->TileLayerShift(Single(args, 0), Single(args, 1), Single(args, 2));
}
BUILTIN(F_TileLayerFind) {
  SetReal(result, -1);
  if (CRoom *room = Room_Current()) {
    // The search yields a position; a negative one keeps the -1 set above, any other is turned
    // into an id.
    const int index = room->TileLayerFind(Single(args, 0), Single(args, 1), Single(args, 2));
    if (index >= 0) SetReal(result, IdAt(room, index));
  }
}
BUILTIN(F_TileLayerDeleteAt) {
  if (CRoom *room = Room_Current()) room->TileLayerDeleteAt(Single(args, 0), Single(args, 1), Single(args, 2));
}
BUILTIN(F_TileLayerDepth) {
  if (CRoom *room = Room_Current()) room->TileLayerDepth(Single(args, 0), Single(args, 1));
}
