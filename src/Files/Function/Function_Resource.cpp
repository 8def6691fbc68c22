// The resource family: queries and creators of sprites, backgrounds,
// sounds, fonts, scripts, paths, timelines, objects and rooms, and the asset
// queries. The header scan sets the data format to 800 right before the
// registration, so the names always register with the counts of that format.
#include "Files/Function/Function_Resource.h"
#include "Files/Function/Function_ResourceLocal.h"

#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Font/Font_Main.h"
#include "Files/Function/Function_ResourceObjLocal.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Runner/Runner.h"

#include <cstring>
#include <vector>

// Answers script calls about named resources and decides which table of built-in names is
// registered for them. The res_args helpers convert and check arguments and shape results;
// asset_get_index goes through the constant look-up, while asset_get_type walks the finder hooks
// table by table. InitResourceFunctions registers kResourceFamily as it stands, or the list
// OlderLayout derives from it when the data format is below 800 but not 0. Row order matters in
// both, since a row's place fixes its built-in index. ResourceFunctions_Install fills the font and
// shader hooks; until a hook is set, asset_get_type passes over its table.
void res_args::SetNameResult(ScriptValue &result, bool exists, const char *name) {
  // A missing resource and an existing one without a name stay distinct: the first gives
  // "<undefined>", the second an empty string. The exists test comes first, so name is ignored
  // when exists is false.
  SetString(result, !exists ? "<undefined>" : name != nullptr ? name : "");
}

// Turns argument n into a resource index and checks it with the family's own exists function. The
// rounded value is stored in *index before the check, so it is written on failure too; a caller
// must go by the returned bool and not by the index. On failure the error has already been raised
// with the text in missing, so the caller need not report it again.
bool res_args::ExistingIndex(int argc, const ScriptValue *args, int n, bool (*exists)(int), const char *missing,
                             int *index) {
  *index = Round(argc, args, n);
  if (exists(*index)) return true;
  ShowRuntimeError(missing, false);
  return false;
}

// Logs and answers -1 without raising a runtime error, unlike the failure path of ExistingIndex.
void res_args::Unsupported(ScriptValue &result) {
  DebugConsole.Output("unsupported function");
  SetReal(result, -1.0);
}

namespace {

// The one string argument of the asset queries, or null.
const char *AssetName(int argc, const ScriptValue *args) {
  // The count is tested first, so args[0] is not read when the call has no arguments. A wrong
  // count, a non-string argument and a string value holding a null pointer all come out as null,
  // which lets the callers cover the three cases with one test.
  return argc == 1 && KindOf(args[0]) == KIND_STRING ? args[0].str : nullptr;
}

// The macro supplies the names result, argc and args that the body uses.
RES_BUILTIN(F_AssetGetIndex) {
  const char *name = AssetName(argc, args);
  // A successful look-up writes the index straight into result; -1 is stored when there is no
  // usable name or the look-up fails. The null test has to stay on the left, as it keeps a null
  // name out of the look-up.
  if (name == nullptr || !Code_Constant_Lookup(name, &result)) SetReal(result, -1.0);
}

// The kind codes of the asset tables, searched in the order of the constant
// look-up's tables; shaders have no kind of their own here.
constexpr int ASSET_UNKNOWN = -1;
// Indexed by table number, not by kind, so the entries must keep the order of the CONST_ASSET
// tables. The two numberings differ: a font is found in table 6 but reported as kind 7, and a room
// in table 9 as kind 3. Both sound tables give 2. If CONST_ASSET_KINDS grows without a new entry
// here, the language fills the gap with 0, which would report the new table's assets as objects.
constexpr int kAssetKindOfTable[CONST_ASSET_KINDS] = {
    0 /* object */, 1 /* sprite */,   2 /* sound */,  2 /* audio sound */, 4 /* background */, 5 /* path */,
    7 /* font */,   8 /* timeline */, 6 /* script */, 3 /* room */,        ASSET_UNKNOWN /* shader */};

// The first table holding the name decides the answer. With a sprite and a room of the same name,
// table 1 is reached before table 9 and the result is 1, the sprite kind.
RES_BUILTIN(F_AssetGetType) {
  // Stored up front so that the early return and a search without a match both leave -1 behind.
  SetReal(result, ASSET_UNKNOWN);
  const char *name = AssetName(argc, args);
  if (name == nullptr) return;
  for (int table = 0; table < CONST_ASSET_KINDS; ++table) {
    const auto find = g_ConstantSourceHooks.findAsset[table];
    // The order of the tests matters: the null test must precede the call, because a table whose
    // hook was not set has no finder. A negative index means the name is not in that table. The
    // shader table is passed over even with its hook set, so a name held by a shader alone gives
    // -1 here.
    if (kAssetKindOfTable[table] == ASSET_UNKNOWN || find == nullptr || find(name) < 0) continue;
    SetReal(result, kAssetKindOfTable[table]);
    return;
  }
}

using namespace res_fn;

// The registration order fixes each name's built-in index. A null function is
// a name whose implementation is not built yet: it keeps its place on the
// shared placeholder until its row gets the function.
const BuiltinRegistration kResourceFamily[] = {
    {"sprite_name", F_SpriteGetName, 1},
    {"sprite_exists", F_SpriteExists, 1},
    {"sprite_get_name", F_SpriteGetName, 1},
    {"sprite_get_number", F_SpriteGetNumber, 1},
    {"sprite_get_width", F_SpriteGetWidth, 1},
    {"sprite_get_height", F_SpriteGetHeight, 1},
    {"sprite_get_transparent", F_SpriteGetTransparent, 1},
    {"sprite_get_smooth", F_SpriteGetSmooth, 1},
    {"sprite_get_preload", F_SpriteGetPreload, 1},
    {"sprite_get_xoffset", F_SpriteGetXOffset, 1},
    {"sprite_get_yoffset", F_SpriteGetYOffset, 1},
    {"sprite_get_bbox_mode", F_SpriteGetBBoxMode, 1},
    {"sprite_get_bbox_left", F_SpriteGetBBoxLeft, 1},
    {"sprite_get_bbox_right", F_SpriteGetBBoxRight, 1},
    {"sprite_get_bbox_top", F_SpriteGetBBoxTop, 1},
    {"sprite_get_bbox_bottom", F_SpriteGetBBoxBottom, 1},
    {"sprite_get_precise", F_SpriteGetPrecise, 1},
    {"sprite_collision_mask", F_SpriteCollisionMask, 9},
    {"sprite_set_cache_size", F_SpriteSetCacheSize, 2},
    {"sprite_set_cache_size_ext", F_SpriteSetCacheSize, 3},
    {"font_set_cache_size", F_SpriteSetCacheSize, 2},
    {"sprite_get_tpe", F_SpriteGetTPE, 2},
    {"sprite_set_offset", F_SpriteSetOffset, 3},
    {"sprite_set_bbox_mode", F_SpriteSetBBoxMode, 2},
    {"sprite_set_bbox", F_SpriteSetBBox, 5},
    {"sprite_set_precise", F_SpriteSetPrecise, 2},
    {"sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2},
    {"sprite_add", F_SpriteAdd, 6},
    {"sprite_create_from_screen", F_SpriteCreateFromScreen, 8},
    {"sprite_add_from_screen", F_SpriteAddFromScreen, 7},
    {"sprite_create_from_surface", F_SpriteCreateFromSurface, 9},
    {"sprite_add_from_surface", F_SpriteAddFromSurface, 8},
    {"sprite_replace", F_SpriteReplace, 7},
    {"sprite_add_sprite", F_SpriteAddSprite, 1},
    {"sprite_replace_sprite", F_SpriteReplaceSprite, 2},
    {"sprite_save_strip", F_SpriteSaveStrip, 2},
    {"sprite_delete", F_SpriteDelete, 1},
    {"sprite_duplicate", F_SpriteDuplicate, 1},
    {"sprite_assign", F_SpriteAssign, 2},
    {"sprite_merge", F_SpriteMerge, 2},
    {"sprite_save", F_SpriteSave, 3},
    {"background_name", F_BackgroundGetName, 1},
    {"background_exists", F_BackgroundExists, 1},
    {"background_get_name", F_BackgroundGetName, 1},
    {"background_get_width", F_BackgroundGetWidth, 1},
    {"background_get_height", F_BackgroundGetHeight, 1},
    {"background_get_transparent", F_BackgroundGetTransparent, 1},
    {"background_get_smooth", F_BackgroundGetSmooth, 1},
    {"background_get_preload", F_BackgroundGetPreload, 1},
    {"background_set_alpha_from_background", F_BackgroundSetAlphaFromBackground, 2},
    {"background_create_color", F_BackgroundCreateColour, 3},
    {"background_create_colour", F_BackgroundCreateColour, 3},
    {"background_replace", F_BackgroundReplace, 4},
    {"background_create_from_screen", F_BackgroundCreateFromScreen, 6},
    {"background_create_from_surface", F_BackgroundCreateFromSurface, 7},
    {"background_create_gradient", F_BackgroundCreateGradient, 5},
    {"background_add", F_BackgroundAdd, 3},
    {"background_add_background", F_BackgroundAddBackground, 1},
    {"background_replace_background", F_BackgroundReplaceBackground, 2},
    {"background_delete", F_BackgroundDelete, 1},
    {"background_duplicate", F_BackgroundDuplicate, 1},
    {"background_assign", F_BackgroundAssign, 2},
    {"background_save", F_BackgroundSave, 2},
    {"sound_name", F_SoundGetName, 1},
    {"sound_exists", F_SoundExists, 1},
    {"sound_get_name", F_SoundGetName, 1},
    {"sound_get_kind", F_SoundGetKind, 1},
    {"sound_get_preload", F_SoundGetPreload, 1},
    {"sound_discard", F_SoundDiscard, 1},
    {"sound_restore", F_SoundRestore, 1},
    {"sound_add", F_SoundAdd, 3},
    {"sound_replace", F_SoundReplace, 4},
    {"sound_delete", F_SoundDelete, 1},
    {"font_name", F_FontGetName, 1},
    {"font_exists", F_FontExists, 1},
    {"font_get_name", F_FontGetName, 1},
    {"font_get_fontname", F_FontGetFontName, 1},
    {"font_get_size", F_FontGetSize, 1},
    {"font_get_bold", F_FontGetBold, 1},
    {"font_get_italic", F_FontGetItalic, 1},
    {"font_get_first", F_FontGetFirst, 1},
    {"font_get_last", F_FontGetLast, 1},
    {"font_add", F_FontAdd, 6},
    {"font_replace", F_FontReplace, 7},
    {"font_add_sprite", F_FontAddSprite, 4},
    {"font_add_sprite_ext", F_FontAddSpriteExt, 4},
    {"font_replace_sprite", F_FontReplaceSprite, 5},
    {"font_replace_sprite_ext", F_FontReplaceSpriteExt, 5},
    {"font_delete", F_FontDelete, 1},
    {"script_name", res_fn::F_ScriptGetName, 1},
    {"script_exists", res_fn::F_ScriptExists, 1},
    {"script_get_name", res_fn::F_ScriptGetName, 1},
    {"script_get_text", res_fn::F_ScriptGetText, 1},
    {"script_execute", res_fn::F_ScriptExecute, -1},
    {"path_name", res_fn::F_PathGetName, 1},
    {"path_exists", res_fn::F_PathExists, 1},
    {"path_get_name", res_fn::F_PathGetName, 1},
    {"path_get_length", res_fn::F_PathGetLength, 1},
    {"path_get_kind", res_fn::F_PathGetKind, 1},
    {"path_get_closed", res_fn::F_PathGetClosed, 1},
    {"path_get_precision", res_fn::F_PathGetPrecision, 1},
    {"path_get_number", res_fn::F_PathGetNumber, 1},
    {"path_get_point_x", res_fn::F_PathGetPointX, 2},
    {"path_get_point_y", res_fn::F_PathGetPointY, 2},
    {"path_get_point_speed", res_fn::F_PathGetPointSpeed, 2},
    {"path_get_x", res_fn::F_PathGetX, 2},
    {"path_get_y", res_fn::F_PathGetY, 2},
    {"path_get_speed", res_fn::F_PathGetSpeed, 2},
    {"path_set_kind", res_fn::F_PathSetKind, 2},
    {"path_set_closed", res_fn::F_PathSetClosed, 2},
    {"path_set_precision", res_fn::F_PathSetPrecision, 2},
    {"path_add", res_fn::F_PathAdd, 0},
    {"path_duplicate", res_fn::F_PathDuplicate, 1},
    {"path_assign", res_fn::F_PathAssign, 2},
    {"path_append", res_fn::F_PathAppend, 2},
    {"path_delete", res_fn::F_PathDelete, 1},
    {"path_add_point", res_fn::F_PathAddPoint, 4},
    {"path_insert_point", res_fn::F_PathInsertPoint, 5},
    {"path_change_point", res_fn::F_PathChangePoint, 5},
    {"path_delete_point", res_fn::F_PathDeletePoint, 2},
    {"path_clear_points", res_fn::F_PathClearPoints, 1},
    {"path_reverse", res_fn::F_PathReverse, 1},
    {"path_mirror", res_fn::F_PathMirror, 1},
    {"path_flip", res_fn::F_PathFlip, 1},
    {"path_rotate", res_fn::F_PathRotate, 2},
    {"path_rescale", res_fn::F_PathRescale, 3},
    {"path_shift", res_fn::F_PathShift, 3},
    {"timeline_name", res_fn::F_TimeLineGetName, 1},
    {"timeline_exists", res_fn::F_TimeLineExists, 1},
    {"timeline_get_name", res_fn::F_TimeLineGetName, 1},
    {"timeline_add", res_fn::F_TimeLineAdd, 0},
    {"timeline_delete", res_fn::F_TimeLineDelete, 1},
    {"timeline_moment_clear", res_fn::F_TimeLineMomentClear, 2},
    {"timeline_clear", res_fn::F_TimeLineClear, 1},
    {"timeline_moment_add", res_fn::F_TimeLineMomentAdd, 3},
    {"timeline_moment_add_script", res_fn::F_TimeLineMomentAddScript, 3},
    {"timeline_size", res_fn::F_TimeLineSize, 1},
    {"timeline_max_moment", res_fn::F_TimeLineMaxMoment, 1},
    {"object_name", res_fn::F_ObjectGetName, 1},
    {"object_exists", res_fn::F_ObjectExists, 1},
    {"object_get_name", res_fn::F_ObjectGetName, 1},
    {"object_get_sprite", res_fn::F_ObjectGetSprite, 1},
    {"object_get_solid", res_fn::F_ObjectGetSolid, 1},
    {"object_get_visible", res_fn::F_ObjectGetVisible, 1},
    {"object_get_depth", res_fn::F_ObjectGetDepth, 1},
    {"object_get_persistent", res_fn::F_ObjectGetPersistent, 1},
    {"object_get_mask", res_fn::F_ObjectGetMask, 1},
    {"object_get_parent", res_fn::F_ObjectGetParent, 1},
    {"object_get_physics", res_fn::F_ObjectGetPhysics, 1},
    {"object_is_ancestor", res_fn::F_ObjectIsAncestor, 2},
    {"object_set_sprite", res_fn::F_ObjectSetSprite, 2},
    {"object_set_solid", res_fn::F_ObjectSetSolid, 2},
    {"object_set_visible", res_fn::F_ObjectSetVisible, 2},
    {"object_set_depth", res_fn::F_ObjectSetDepth, 2},
    {"object_set_persistent", res_fn::F_ObjectSetPersistent, 2},
    {"object_set_mask", res_fn::F_ObjectSetMask, 2},
    {"object_set_parent", res_fn::F_ObjectSetParent, 2},
    {"object_add", res_fn::F_ObjectAdd, 0},
    {"object_delete", res_fn::F_ObjectDelete, 1},
    {"object_event_clear", res_fn::F_ObjectEventClear, 3},
    {"object_event_add", res_fn::F_ObjectEventAdd, 4},
    {"room_name", res_fn::F_RoomGetName, 1},
    {"room_exists", res_fn::F_RoomExists, 1},
    {"room_get_name", res_fn::F_RoomGetName, 1},
    {"room_set_width", res_fn::F_RoomSetWidth, 2},
    {"room_set_height", res_fn::F_RoomSetHeight, 2},
    {"room_set_caption", res_fn::F_RoomSetCaption, 2},
    {"room_set_persistent", res_fn::F_RoomSetPersistent, 2},
    {"room_set_code", res_fn::F_RoomSetCode, 2},
    {"room_set_background_color", res_fn::F_RoomSetBackgroundColour, 3},
    {"room_set_background_colour", res_fn::F_RoomSetBackgroundColour, 3},
    {"room_set_background", res_fn::F_RoomSetBackground, 12},
    {"room_set_view", res_fn::F_RoomSetView, 16},
    {"room_set_view_enabled", res_fn::F_RoomSetViewEnabled, 2},
    {"room_add", res_fn::F_RoomAdd, 0},
    {"room_duplicate", res_fn::F_RoomDuplicate, 1},
    {"room_assign", res_fn::F_RoomAssign, 2},
    {"room_instance_add", res_fn::F_RoomInstanceAdd, 4},
    {"room_instance_clear", res_fn::F_RoomInstanceClear, 1},
    {"room_tile_add", res_fn::F_RoomTileAdd, 9},
    {"room_tile_add_ext", res_fn::F_RoomTileAddExt, 12},
    {"room_tile_clear", res_fn::F_RoomTileClear, 1},
    {"asset_get_index", F_AssetGetIndex, 1},
    {"asset_get_type", F_AssetGetType, 1},
};

// Where the game data predates format 800, thirteen creators take their
// older argument counts and the alpha loaders stand in for the creators that
// came after them.
struct OlderCount {
  // Compared as a whole string with the row names, so a row renamed in kResourceFamily must be
  // renamed here too, or it silently keeps its current count.
  const char *name;
  int argCount;
};
// Just the count changes, and the function stays the one in the main table, so the same function
// is registered with either count. The older count is not always the larger: sprite_add goes from
// 6 to 8, but sprite_add_from_screen from 7 to 5. Both spellings of background_create_color need
// an entry, since each is a row of its own. The order of entries here has no effect.
const OlderCount kOlderCounts[] = {
    {"sprite_add", 8},
    {"sprite_create_from_screen", 10},
    {"sprite_add_from_screen", 5},
    {"sprite_create_from_surface", 11},
    {"sprite_add_from_surface", 6},
    {"sprite_replace", 9},
    {"background_create_color", 4},
    {"background_create_colour", 4},
    {"background_replace", 5},
    {"background_create_from_screen", 7},
    {"background_create_from_surface", 8},
    {"background_create_gradient", 6},
    {"background_add", 4},
};
// Describes one run of neighbouring rows, from first to last inclusive, and the two rows that take
// its place.
struct OlderPlace {
  const char *first, *last; // the rows the older names stand in for
  BuiltinRegistration rows[2];
};
// Both names of a pair must be in kResourceFamily, with last at or after first. If last were not
// found, the skip in OlderLayout would run to the end of the table and drop the rows after first.
// The first run covers three rows and the second two, and each is replaced by two, so the older
// layout is one row shorter than the current one.
const OlderPlace kOlderPlaces[] = {
    {"sprite_add_sprite",
     "sprite_save_strip",
     {{"sprite_add_alpha", F_SpriteAddAlpha, 6}, {"sprite_replace_alpha", F_SpriteReplaceAlpha, 7}}},
    {"background_add_background",
     "background_replace_background",
     {{"background_add_alpha", F_BackgroundAddAlpha, 2}, {"background_replace_alpha", F_BackgroundReplaceAlpha, 3}}},
};

// Builds the older table from the current one in a single pass, so a row added to kResourceFamily
// appears in both layouts unless it falls inside a replaced run. Rows after the sprite run move up
// by one: sprite_delete is at position 36 in the current table and at 35 here, because three rows
// from position 33 became two.
std::vector<BuiltinRegistration> OlderLayout() {
  std::vector<BuiltinRegistration> rows;
  const int n = static_cast<int>(sizeof kResourceFamily / sizeof kResourceFamily[0]);
  for (int i = 0; i < n; ++i) {
    // A copy, for two reasons: its argument count may be changed below while the table is const,
    // and its name still refers to the first row of the run after i has moved on.
    BuiltinRegistration row = kResourceFamily[i];
    bool replaced = false;
    for (const OlderPlace &place : kOlderPlaces) {
      if (std::strcmp(row.name, place.first) != 0) continue;
      rows.insert(rows.end(), std::begin(place.rows), std::end(place.rows));
      while (i < n && std::strcmp(kResourceFamily[i].name, place.last) != 0) ++i;
      replaced = true;
    }
    if (replaced) continue;
    // Rows without an entry keep the count of the current layout.
    for (const OlderCount &older : kOlderCounts)
      if (std::strcmp(row.name, older.name) == 0) row.argCount = older.argCount;
    rows.push_back(row);
  }
  return rows;
}

} // namespace

void InitResourceFunctions() {
  // A registration before any header was read (format 0) is of the current layout.
  if (g_ArchiveFormat == 0 || g_ArchiveFormat >= 800) {
    // Formats 0 and 800 and above use the table unchanged, with no copy made.
    RegisterBuiltins(kResourceFamily);
    return;
  }
  // Reached with a format such as 700, which is neither 0 nor at least 800. The count is passed
  // separately because the list's length is known only at run time.
  const std::vector<BuiltinRegistration> rows = OlderLayout();
  RegisterBuiltins(rows.data(), static_cast<int>(rows.size()));
}

void ResourceFunctions_Install() {
  // The constant look-up finds fonts and shaders by name as well.
  g_ConstantSourceHooks.findAsset[CONST_ASSET_FONT] = Font_Find;
  // Serves the constant look-up alone: F_AssetGetType skips the shader table whatever its hook
  // holds, whereas the font hook set above also lets asset_get_type answer 7 for a font.
  g_ConstantSourceHooks.findAsset[CONST_ASSET_SHADER] = Shader_Find;
}
