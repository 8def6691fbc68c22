/*
 * Keeps the named constants of script code in two parallel arrays, filled from the built-in list,
 * a platform hook and the game's own definitions. A definition arrives as text and becomes a real,
 * a string or the result of a compiled expression. Entries are appended without a test for
 * duplicates, and searches run from the newest back, so a later entry hides an earlier one of the
 * same name. The exact look-up asks the asset finders first, so an asset in turn hides a constant.
 * A name index speeds that look-up and has to forget what it knows whenever entries move or are
 * freed.
 */
#include "Files/Code/Code_Constant.h"

#include "Files/Base/Common.h"
#include "Files/Code/Code_Compiler.h"
#include "Files/Code/Code_Main.h"
#include "Platform/Console.h"
#include "Platform/MemoryManager.h"
#include "Platform/NameIndex.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Entry i of the names belongs to entry i of the values, and entries 0 to g_ConstCount - 1 are in
// use. The name strings are copies owned by this table; a name can be null.
char **g_ConstNames = nullptr;
ScriptValue *g_ConstValues = nullptr;
int g_ConstCount = 0;

// Read when the built-ins are registered: while it is true, the two calling-convention constants
// are left out. Code_Constant_SetExternalCallConstants neither reads nor changes it.
bool ExternalCallsLocked = false;
ConstantSourceHooks g_ConstantSourceHooks = {};

namespace {

const char *const kModule = "Files/Code/Code_Constant";

// Entries the two arrays hold before they grow again.
constexpr int kFirstCapacity = 512;
// Slots allocated in both arrays, not slots in use; it has to be 0 whenever the arrays are null.
int g_ConstCapacity = 0;

// One row of the built-in list. The name is a string literal, which Code_Constant_Add copies, so
// entries can later be freed alike whatever their source.
struct BuiltinConstant {
  const char *name;
  double value;
};

// The calling conventions of external library calls exist only while those
// calls are enabled.
bool IsExternalCallConstant(const char *name) {
  // ty_real and ty_string stand beside these two in the list but are not matched, so they stay
  // defined even when the calls are disabled.
  return std::strcmp(name, "dll_cdecl") == 0 || std::strcmp(name, "dll_stdcall") == 0;
}

// Every value is a real; pi is the single-precision pi widened to a double.
const BuiltinConstant kBuiltinConstants[] = {
    // Instance designators and truth values
    {"self", -1},
    {"other", -2},
    {"all", -3},
    {"noone", -4},
    {"global", -5},
    {"local", -7},
    {"true", 1},
    {"false", 0},
    // pi
    {"pi", 3.1415927410125732},
    // Primitive kinds
    {"pr_pointlist", 1},
    {"pr_linelist", 2},
    {"pr_linestrip", 3},
    {"pr_trianglelist", 4},
    {"pr_trianglestrip", 5},
    {"pr_trianglefan", 6},
    // Colours (r + g*256 + b*65536)
    {"c_aqua", 16776960},
    {"c_black", 0},
    {"c_blue", 16711680},
    {"c_dkgray", 4210752},
    {"c_fuchsia", 16711935},
    {"c_gray", 8421504},
    {"c_green", 32768},
    {"c_lime", 65280},
    {"c_ltgray", 12632256},
    {"c_maroon", 128},
    {"c_navy", 8388608},
    {"c_olive", 32896},
    {"c_purple", 8388736},
    {"c_red", 255},
    {"c_silver", 12632256},
    {"c_teal", 8421376},
    {"c_white", 16777215},
    {"c_yellow", 65535},
    {"c_orange", 4235519},
    // Blend modes and factors
    {"bm_normal", 0},
    {"bm_add", 1},
    {"bm_max", 2},
    {"bm_subtract", 3},
    {"bm_zero", 1},
    {"bm_one", 2},
    {"bm_src_color", 3},
    {"bm_src_colour", 3},
    {"bm_inv_src_color", 4},
    {"bm_inv_src_colour", 4},
    {"bm_src_alpha", 5},
    {"bm_inv_src_alpha", 6},
    {"bm_dest_alpha", 7},
    {"bm_inv_dest_alpha", 8},
    {"bm_dest_color", 9},
    {"bm_dest_colour", 9},
    {"bm_inv_dest_colour", 10},
    {"bm_src_alpha_sat", 11},
    // Sound effects (bits)
    {"se_none", 0},
    {"se_chorus", 1},
    {"se_echo", 2},
    {"se_flanger", 4},
    {"se_gargle", 8},
    {"se_reverb", 16},
    {"se_compressor", 32},
    {"se_equalizer", 64},
    // Text alignment
    {"fa_left", 0},
    {"fa_center", 1},
    {"fa_right", 2},
    {"fa_top", 0},
    {"fa_middle", 1},
    {"fa_bottom", 2},
    // Mouse buttons
    {"mb_any", -1},
    {"mb_none", 0},
    {"mb_left", 1},
    {"mb_right", 2},
    {"mb_middle", 3},
    // Keys
    {"vk_nokey", 0},
    {"vk_anykey", 1},
    {"vk_enter", 13},
    {"vk_return", 13},
    {"vk_shift", 16},
    {"vk_control", 17},
    {"vk_alt", 18},
    {"vk_escape", 27},
    {"vk_space", 32},
    {"vk_backspace", 8},
    {"vk_tab", 9},
    {"vk_pause", 19},
    {"vk_printscreen", 44},
    {"vk_left", 37},
    {"vk_right", 39},
    {"vk_up", 38},
    {"vk_down", 40},
    {"vk_home", 36},
    {"vk_end", 35},
    {"vk_delete", 46},
    {"vk_insert", 45},
    {"vk_pageup", 33},
    {"vk_pagedown", 34},
    {"vk_f1", 112},
    {"vk_f2", 113},
    {"vk_f3", 114},
    {"vk_f4", 115},
    {"vk_f5", 116},
    {"vk_f6", 117},
    {"vk_f7", 118},
    {"vk_f8", 119},
    {"vk_f9", 120},
    {"vk_f10", 121},
    {"vk_f11", 128},
    {"vk_f12", 129},
    {"vk_numpad0", 96},
    {"vk_numpad1", 97},
    {"vk_numpad2", 98},
    {"vk_numpad3", 99},
    {"vk_numpad4", 100},
    {"vk_numpad5", 101},
    {"vk_numpad6", 102},
    {"vk_numpad7", 103},
    {"vk_numpad8", 104},
    {"vk_numpad9", 105},
    {"vk_divide", 111},
    {"vk_multiply", 106},
    {"vk_subtract", 109},
    {"vk_add", 107},
    {"vk_decimal", 110},
    {"vk_lshift", 160},
    {"vk_lcontrol", 162},
    {"vk_lalt", 164},
    {"vk_rshift", 161},
    {"vk_rcontrol", 163},
    {"vk_ralt", 165},
    // Gamepad inputs
    {"gp_face1", 32769},
    {"gp_face2", 32770},
    {"gp_face3", 32771},
    {"gp_face4", 32772},
    {"gp_shoulderl", 32773},
    {"gp_shoulderr", 32774},
    {"gp_shoulderlb", 32775},
    {"gp_shoulderrb", 32776},
    {"gp_select", 32777},
    {"gp_start", 32778},
    {"gp_stickl", 32779},
    {"gp_stickr", 32780},
    {"gp_padu", 32781},
    {"gp_padd", 32782},
    {"gp_padl", 32783},
    {"gp_padr", 32784},
    {"gp_axislh", 32785},
    {"gp_axislv", 32786},
    {"gp_axisrh", 32787},
    {"gp_axisrv", 32788},
    // Event types
    {"ev_create", 0},
    {"ev_destroy", 1},
    {"ev_step", 3},
    {"ev_alarm", 2},
    {"ev_keyboard", 5},
    {"ev_mouse", 6},
    {"ev_collision", 4},
    {"ev_other", 7},
    {"ev_draw", 8},
    {"ev_keypress", 9},
    {"ev_keyrelease", 10},
    // Mouse event numbers
    {"ev_left_button", 0},
    {"ev_right_button", 1},
    {"ev_middle_button", 2},
    {"ev_no_button", 3},
    {"ev_left_press", 4},
    {"ev_right_press", 5},
    {"ev_middle_press", 6},
    {"ev_left_release", 7},
    {"ev_right_release", 8},
    {"ev_middle_release", 9},
    {"ev_mouse_enter", 10},
    {"ev_mouse_leave", 11},
    {"ev_global_press", 12},
    {"ev_global_release", 13},
    {"ev_global_left_button", 50},
    {"ev_global_right_button", 51},
    {"ev_global_middle_button", 52},
    {"ev_global_left_press", 53},
    {"ev_global_right_press", 54},
    {"ev_global_middle_press", 55},
    {"ev_global_left_release", 56},
    {"ev_global_right_release", 57},
    {"ev_global_middle_release", 58},
    {"ev_mouse_wheel_up", 60},
    {"ev_mouse_wheel_down", 61},
    // Joystick event numbers
    {"ev_joystick1_left", 16},
    {"ev_joystick1_right", 17},
    {"ev_joystick1_up", 18},
    {"ev_joystick1_down", 19},
    {"ev_joystick1_button1", 21},
    {"ev_joystick1_button2", 22},
    {"ev_joystick1_button3", 23},
    {"ev_joystick1_button4", 24},
    {"ev_joystick1_button5", 25},
    {"ev_joystick1_button6", 26},
    {"ev_joystick1_button7", 27},
    {"ev_joystick1_button8", 28},
    {"ev_joystick2_left", 31},
    {"ev_joystick2_right", 32},
    {"ev_joystick2_up", 33},
    {"ev_joystick2_down", 34},
    {"ev_joystick2_button1", 36},
    {"ev_joystick2_button2", 37},
    {"ev_joystick2_button3", 38},
    {"ev_joystick2_button4", 39},
    {"ev_joystick2_button5", 40},
    {"ev_joystick2_button6", 41},
    {"ev_joystick2_button7", 42},
    {"ev_joystick2_button8", 43},
    // Other event numbers
    {"ev_outside", 0},
    {"ev_boundary", 1},
    {"ev_game_start", 2},
    {"ev_game_end", 3},
    {"ev_room_start", 4},
    {"ev_room_end", 5},
    {"ev_no_more_lives", 6},
    {"ev_animation_end", 7},
    {"ev_end_of_path", 8},
    {"ev_no_more_health", 9},
    {"ev_user0", 10},
    {"ev_user1", 11},
    {"ev_user2", 12},
    {"ev_user3", 13},
    {"ev_user4", 14},
    {"ev_user5", 15},
    {"ev_user6", 16},
    {"ev_user7", 17},
    {"ev_user8", 18},
    {"ev_user9", 19},
    {"ev_user10", 20},
    {"ev_user11", 21},
    {"ev_user12", 22},
    {"ev_user13", 23},
    {"ev_user14", 24},
    {"ev_user15", 25},
    {"ev_close_button", 30},
    // Step and draw event numbers
    {"ev_step_normal", 0},
    {"ev_step_begin", 1},
    {"ev_step_end", 2},
    {"ev_gui", 64},
    // Argument types of external calls
    {"ty_real", 0},
    {"ty_string", 1},
    {"dll_cdecl", 0},
    {"dll_stdcall", 1},
    // File attributes (bits)
    {"fa_readonly", 1},
    {"fa_hidden", 2},
    {"fa_sysfile", 4},
    {"fa_volumeid", 8},
    {"fa_directory", 16},
    {"fa_archive", 32},
    // Cursors
    {"cr_default", 0},
    {"cr_none", -1},
    {"cr_arrow", -2},
    {"cr_cross", -3},
    {"cr_beam", -4},
    {"cr_size_nesw", -6},
    {"cr_size_ns", -7},
    {"cr_size_nwse", -8},
    {"cr_size_we", -9},
    {"cr_uparrow", -10},
    {"cr_hourglass", -11},
    {"cr_drag", -12},
    {"cr_nodrop", -13},
    {"cr_hsplit", -14},
    {"cr_vsplit", -15},
    {"cr_multidrag", -16},
    {"cr_sqlwait", -17},
    {"cr_no", -18},
    {"cr_appstart", -19},
    {"cr_help", -20},
    {"cr_handpoint", -21},
    {"cr_size_all", -22},
    // Particle shapes
    {"pt_shape_pixel", 0},
    {"pt_shape_disk", 1},
    {"pt_shape_square", 2},
    {"pt_shape_line", 3},
    {"pt_shape_star", 4},
    {"pt_shape_circle", 5},
    {"pt_shape_ring", 6},
    {"pt_shape_sphere", 7},
    {"pt_shape_flare", 8},
    {"pt_shape_spark", 9},
    {"pt_shape_explosion", 10},
    {"pt_shape_cloud", 11},
    {"pt_shape_smoke", 12},
    {"pt_shape_snow", 13},
    // Particle system settings
    {"ps_distr_linear", 0},
    {"ps_distr_gaussian", 1},
    {"ps_distr_invgaussian", 2},
    {"ps_shape_rectangle", 0},
    {"ps_shape_ellipse", 1},
    {"ps_shape_diamond", 2},
    {"ps_shape_line", 3},
    {"ps_force_constant", 0},
    {"ps_force_linear", 1},
    {"ps_force_quadratic", 2},
    {"ps_deflect_vertical", 0},
    {"ps_deflect_horizontal", 1},
    {"ps_change_all", 0},
    {"ps_change_shape", 1},
    {"ps_change_motion", 2},
    // Effects
    {"ef_explosion", 0},
    {"ef_ring", 1},
    {"ef_ellipse", 2},
    {"ef_firework", 3},
    {"ef_smoke", 4},
    {"ef_smokeup", 5},
    {"ef_star", 6},
    {"ef_spark", 7},
    {"ef_flare", 8},
    {"ef_cloud", 9},
    {"ef_rain", 10},
    {"ef_snow", 11},
    // Display orientations
    {"display_landscape", 0},
    {"display_portrait", 1},
    {"display_landscape_flipped", 2},
    {"display_portrait_flipped", 3},
    // Physics joint values and debug drawing bits
    {"phy_joint_anchor_1_x", 0},
    {"phy_joint_anchor_1_y", 1},
    {"phy_joint_anchor_2_x", 2},
    {"phy_joint_anchor_2_y", 3},
    {"phy_joint_reaction_force_x", 4},
    {"phy_joint_reaction_force_y", 5},
    {"phy_joint_reaction_torque", 6},
    {"phy_joint_angle", 8},
    {"phy_joint_motor_speed", 7},
    {"phy_joint_motor_torque", 9},
    {"phy_joint_max_motor_torque", 10},
    {"phy_joint_translation", 11},
    {"phy_joint_speed", 12},
    {"phy_joint_motor_force", 13},
    {"phy_joint_max_motor_force", 14},
    {"phy_joint_length_1", 15},
    {"phy_joint_length_2", 16},
    {"phy_joint_damping_ratio", 17},
    {"phy_joint_frequency", 18},
    {"phy_debug_render_shapes", 1},
    {"phy_debug_render_joints", 2},
    {"phy_debug_render_coms", 4},
    {"phy_debug_render_aabb", 8},
    {"phy_debug_render_obb", 16},
    {"phy_debug_render_core_shapes", 32},
    {"phy_debug_render_collision_pairs", 64},
    // Audio
    {"audio_falloff_none", 0},
    {"audio_falloff_inverse_distance", 1},
    {"audio_falloff_inverse_distance_clamped", 2},
    {"audio_falloff_linear_distance", 3},
    {"audio_falloff_linear_distance_clamped", 4},
    {"audio_falloff_exponent_distance", 5},
    {"audio_falloff_exponent_distance_clamped", 6},
    {"audio_old_system", 0},
    {"audio_new_system", 1},
    {"audio_mono", 0},
    {"audio_stereo", 1},
    {"audio_3d", 2},
    // Steam overlay pages and leaderboards
    {"ov_friends", 0},
    {"ov_community", 1},
    {"ov_players", 2},
    {"ov_settings", 3},
    {"ov_gamegroup", 4},
    {"ov_achievements", 5},
    {"lb_sort_none", 0},
    {"lb_sort_ascending", 1},
    {"lb_sort_descending", 2},
    {"lb_disp_none", 0},
    {"lb_disp_numeric", 1},
    {"lb_disp_time_sec", 2},
    {"lb_disp_time_ms", 3},
    // Steam user-generated content
    {"ugc_result_success", 1},
    {"ugc_filetype_community", 0},
    {"ugc_filetype_microtrans", 1},
    {"ugc_visiblity_public", 0},
    {"ugc_visiblity_friends_only", 1},
    {"ugc_visiblity_private", 2},
    {"ugc_query_RankedByVote", 0},
    {"ugc_query_RankedByPublicationDate", 1},
    {"ugc_query_AcceptedForGameRankedByAcceptanceDate", 2},
    {"ugc_query_RankedByTrend", 3},
    {"ugc_query_FavoritedByFriendsRankedByPublicationDate", 4},
    {"ugc_query_CreatedByFriendsRankedByPublicationDate", 5},
    {"ugc_query_RankedByNumTimesReported", 6},
    {"ugc_query_CreatedByFollowedUsersRankedByPublicationDate", 7},
    {"ugc_query_NotYetRated", 8},
    {"ugc_query_RankedByTotalVotesAsc", 9},
    {"ugc_query_RankedByVotesUp", 10},
    {"ugc_query_RankedByTextSearch", 11},
    {"ugc_sortorder_CreationOrderDesc", 0},
    {"ugc_sortorder_CreationOrderAsc", 1},
    {"ugc_sortorder_TitleAsc", 2},
    {"ugc_sortorder_LastUpdatedDesc", 3},
    {"ugc_sortorder_SubscriptionDateDesc", 4},
    {"ugc_sortorder_VoteScoreDesc", 5},
    {"ugc_sortorder_ForModeration", 6},
    {"ugc_list_Published", 0},
    {"ugc_list_VotedOn", 1},
    {"ugc_list_VotedUp", 2},
    {"ugc_list_VotedDown", 3},
    {"ugc_list_WillVoteLater", 4},
    {"ugc_list_Favorited", 5},
    {"ugc_list_Subscribed", 6},
    {"ugc_list_UsedOrPlayed", 7},
    {"ugc_list_Followed", 8},
    {"ugc_match_Items", 0},
    {"ugc_match_Items_Mtx", 1},
    {"ugc_match_Items_ReadyToUse", 2},
    {"ugc_match_Collections", 3},
    {"ugc_match_Artwork", 4},
    {"ugc_match_Videos", 5},
    {"ugc_match_Screenshots", 6},
    {"ugc_match_AllGuides", 7},
    {"ugc_match_WebGuides", 8},
    {"ugc_match_IntegratedGuides", 9},
    {"ugc_match_UsableInGame", 10},
    {"ugc_match_ControllerBindings", 11},
    // Time zones
    {"timezone_local", 0},
    {"timezone_utc", 1},
};
// Stops the build when a row is added or lost without this number being changed along with it.
static_assert(sizeof(kBuiltinConstants) / sizeof(kBuiltinConstants[0]) == 414, "414 built-in constants");

// A number as QFL writes it: decimal (with fraction and exponent) or $hex.
bool ParseNumber(const char *text, double *out) {
  // Without this test an empty text would pass as 0: strtod would leave end at the terminator,
  // which the last line accepts.
  if (text[0] == '\0') return false;
  char *end = nullptr;
  if (text[0] == '$') {
    // strtoull would itself skip spaces and take a sign, so the character after the $ must already
    // be a hex digit. This also refuses a lone "$".
    if (!std::isxdigit(static_cast<unsigned char>(text[1]))) return false;
    // "$FF" gives 255. More than 64 bits of digits clamp to the largest unsigned value, and
    // results above 2^53 can lose low bits when widened to a double.
    unsigned long long v = std::strtoull(text + 1, &end, 16);
    *out = static_cast<double>(v);
  } else {
    // Only plain decimal forms: strtod would also take hex, "inf" and "nan".
    for (const char *p = text; *p; ++p) {
      // Filters characters, not their order. "-2.5e3" passes and gives -2500; "1-2" passes too,
      // but strtod stops at the minus sign, so the final test refuses it and the text is left to
      // the expression compiler.
      if (!std::isdigit(static_cast<unsigned char>(*p)) && std::strchr("+-.eE", *p) == nullptr) return false;
    }
    *out = std::strtod(text, &end);
  }
  // The number must use up the whole text; anything left over means that it is not a plain number.
  return end != nullptr && *end == '\0';
}

// A string between matching double or single quotes, the quotes dropped.
bool ParseQuoted(const char *text, ScriptValue *out) {
  size_t length = std::strlen(text);
  // The length test comes first because a lone quote is its own first and last character and would
  // otherwise count as a matching pair.
  if (length < 2 || (text[0] != '"' && text[0] != '\'') || text[length - 1] != text[0]) return false;
  // A further quote of the same sort inside means that this is not one literal: "a" + "b" begins
  // and ends with a quote but is an expression. Quotes of the other sort are kept as text, and a
  // backslash has no special meaning.
  if (std::memchr(text + 1, text[0], length - 2) != nullptr) return false;
  // Room for the text between the quotes and its terminator, which the zero fill supplies: "abc"
  // is 5 characters with its quotes and takes 4 bytes here.
  char *inner = static_cast<char *>(MemoryManager_Alloc(length - 1, kModule, __LINE__, MEMORY_ZERO_FILL));
  std::memcpy(inner, text + 1, length - 2);
  // The block passes to the value, so it is not freed here.
  SetStringOwned(*out, inner);
  return true;
}

// Tries the text as a number, then as a quoted string, then as an expression, going from the
// cheapest form to the one that needs the compiler. Null or blank text, an absent compiler and a
// failed expression all give real 0, with no sign to the caller. The old content of out is
// overwritten without being freed, so out must not own anything on entry.
void ValueFromText(const char *valueText, ScriptValue *out) {
  *out = MakeReal(0.0);
  if (valueText == nullptr) return;
  char *trimmed = nullptr;
  // Spaces around the text would make both parsers refuse it, since they look at the first and
  // last characters.
  AssignTrimmed(&trimmed, valueText);
  const char *text = trimmed ? trimmed : "";
  double number = 0.0;
  if (ParseNumber(text, &number)) {
    *out = MakeReal(number);
  } else if (!ParseQuoted(text, out) && text[0] != '\0' && Code_CompilerPresent()) {
    ScriptValue result = MakeReal(0.0);
    // Only the failing branch frees result; after a success out is what holds the value.
    if (Code_EvaluateConstantExpression(text, &result)) {
      *out = result;
    } else {
      FreeValue(result);
      *out = MakeReal(0.0);
    }
  }
  // Freed last because text points into this block.
  MemoryManager_Free(trimmed);
}

} // namespace

// Appends an entry and leaves older ones of the same name in place, hidden from look-ups. The name
// is copied, so the caller keeps its own string. A null name is allowed and makes an entry that
// searches by name pass over. The value pointer must not be null.
void Code_Constant_Add(const char *name, const ScriptValue *value) {
  int count = g_ConstCount + 1;
  // Room for many entries at a time: the built-in lists alone add hundreds.
  if (count > g_ConstCapacity) {
    // The capacity goes 0, 512, 1024, 2048 and so on. All 414 built-ins fit in the first block,
    // and doubling keeps the number of reallocations low as definitions are added.
    g_ConstCapacity = g_ConstCapacity < kFirstCapacity ? kFirstCapacity : g_ConstCapacity * 2;
    size_t capacity = static_cast<size_t>(g_ConstCapacity);
    // Both arrays can move here, so a pointer obtained from Code_Constant_FindNoCase must not be
    // kept across an addition.
    g_ConstNames = static_cast<char **>(
        MemoryManager_Realloc(g_ConstNames, sizeof(char *) * capacity, kModule, __LINE__, MEMORY_ZERO_FILL));
    g_ConstValues = static_cast<ScriptValue *>(
        MemoryManager_Realloc(g_ConstValues, sizeof(ScriptValue) * capacity, kModule, __LINE__, MEMORY_ZERO_FILL));
  }
  g_ConstNames[g_ConstCount] = nullptr;
  // Set by plain assignment, without FreeValue: after Code_Constant_SetExternalCallConstants has
  // closed gaps, a slot past the count can still hold the bits of a value that was moved or freed.
  // Freeing it would release that value a second time.
  g_ConstValues[g_ConstCount] = MakeReal(0.0);
  if (name != nullptr) {
    size_t length = std::strlen(name) + 1;
    g_ConstNames[g_ConstCount] = static_cast<char *>(MemoryManager_Alloc(length, kModule, __LINE__, 0));
    std::memcpy(g_ConstNames[g_ConstCount], name, length);
  }
  CopyValueShared(g_ConstValues[g_ConstCount], *value);
  // Raised last, when name and value are both in place, so the count does not cover a half-filled
  // entry.
  g_ConstCount = count;
}

// A real owns no memory, so the local value needs no release after it has been added.
void Code_Constant_AddReal(const char *name, double value) {
  ScriptValue v = MakeReal(value);
  Code_Constant_Add(name, &v);
}

// Takes a letter or underscore followed by letters, digits or underscores: "_a1" passes, while
// "1a", "a-b", an empty text and null fail.
bool Code_Constant_IsIdentifier(const char *text) {
  if (text == nullptr || text[0] == '\0') return false;
  // The cast matters: a char can be negative for bytes above 127, and passing such a value to
  // isalpha is undefined.
  if (!std::isalpha(static_cast<unsigned char>(text[0])) && text[0] != '_') return false;
  for (const char *p = text + 1; *p; ++p) {
    if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_') return false;
  }
  return true;
}

// Adds one constant from a pair of texts. The result speaks only of the name: an invalid one shows
// a message and gives false, while a value that cannot be evaluated is stored as real 0 and still
// gives true.
bool Code_Constant_Define(const char *name, const char *valueText) {
  char *trimmed = nullptr;
  AssignTrimmed(&trimmed, name);
  // trimmed can still be null here, which the test answers with false.
  bool ok = Code_Constant_IsIdentifier(trimmed);
  if (ok) {
    ScriptValue value;
    ValueFromText(valueText, &value);
    Code_Constant_Add(trimmed, &value);
    // The table took its own share of the value in Code_Constant_Add, so this one is released.
    FreeValue(value);
  } else {
    const char *shown = trimmed ? trimmed : "";
    // The fixed part of the message is 29 characters and the terminator makes 30, so the extra 40
    // leaves some to spare whatever the length of the name.
    size_t length = std::strlen(shown) + 40;
    char *message = static_cast<char *>(MemoryManager_Alloc(length, kModule, __LINE__, MEMORY_ZERO_FILL));
    std::snprintf(message, length, "Constant name %s  is not valid.", shown);
    ShowMessage(message);
    MemoryManager_Free(message);
  }
  MemoryManager_Free(trimmed);
  return ok;
}

// Works through the list in order and stops at the first invalid name; the constants before it
// stay defined and those after it are not added. A null values array gives each name real 0.
bool Code_Constant_DefineList(int count, char *const *names, char *const *values) {
  for (int i = 0; i < count; ++i) {
    if (!Code_Constant_Define(names[i], values ? values[i] : nullptr)) return false;
  }
  return true;
}

// Having no hook, or a hook that reports no constants, counts as success. False comes only from an
// invalid name in the list.
bool Code_Constant_Prepare() {
  int count = 0;
  char *const *names = nullptr;
  char *const *values = nullptr;
  if (g_ConstantSourceHooks.gameConstants == nullptr || !g_ConstantSourceHooks.gameConstants(&count, &names, &values))
    return true;
  return Code_Constant_DefineList(count, names, values);
}

namespace {

// Names to the newest entry of each name, as the look-up's walk from the end
// finds it: the compiler asks for every word it meets.
NameIndex<true> g_constNames(2048);

// Reads the global array on each call rather than a kept pointer, because the array can move when
// it grows. The result is null for an entry without a name.
const char *ConstantName(int index) { return g_ConstNames[index]; }

// The newest entry named `name`, or -1.
int FindConstant(const char *name) {
  // The current count goes along with each search, as Code_Constant_Add does not notify the index
  // of new entries.
  const int found = g_constNames.Find(name, g_ConstCount, ConstantName);
  // Here -2 alone means that there is no index. A result of -1 is a real answer, "no such name",
  // and must not start the slow walk.
  if (found != -2) return found;
  // No index could be made: the table is walked.
  for (int i = g_ConstCount - 1; i >= 0; --i)
    if (g_ConstNames[i] != nullptr && std::strcmp(g_ConstNames[i], name) == 0) return i;
  // Reached only when the walk has passed the oldest entry without a match.
  return -1;
}

} // namespace

// Finds what a word stands for, an asset or a constant. value must be initialised on entry,
// because its old content is freed first. When nothing is found, it is left as real -1 and the
// result is false.
bool Code_Constant_Lookup(const char *name, ScriptValue *value) {
  FreeValue(*value);
  *value = MakeReal(-1.0);
  // The finders are asked in array order and the first index of 0 or more wins, so with two assets
  // of one name the earlier finder decides.
  for (auto find : g_ConstantSourceHooks.findAsset) {
    // Empty places in the hook array are skipped and do not end the search.
    if (find == nullptr) continue;
    int index = find(name);
    if (index >= 0) {
      *value = MakeReal(index);
      return true;
    }
  }
  const int i = FindConstant(name);
  if (i < 0) return false;
  *value = MakeReal(0.0);
  CopyValueShared(*value, g_ConstValues[i]);
  return true;
}

// Walks the array because the index serves only exact names. Of names that differ only in case,
// such as "Pi" and "PI", the newest entry wins. The asset finders are not asked. The result points
// into the table itself, so a change through it alters the constant, and it goes stale when the
// table grows, closes gaps or is freed.
ScriptValue *Code_Constant_FindNoCase(const char *name) {
  for (int i = g_ConstCount - 1; i >= 0; --i) {
    if (g_ConstNames[i] != nullptr && strcasecmp(g_ConstNames[i], name) == 0) return &g_ConstValues[i];
  }
  return nullptr;
}

// Appends without looking for names already present, so a second call without Code_Constant_Free
// in between would store them all twice. The platform's constants come after the general ones and
// therefore win where the names are equal.
void Code_Constant_RegisterBuiltins() {
  bool externalDisabled = ExternalCallsLocked;
  for (const BuiltinConstant &c : kBuiltinConstants) {
    if (externalDisabled && IsExternalCallConstant(c.name)) continue;
    Code_Constant_AddReal(c.name, c.value);
  }
  if (g_ConstantSourceHooks.platformConstants != nullptr) g_ConstantSourceHooks.platformConstants();
}

// Adds or removes the two calling-convention constants in a table that is already filled. Removal
// goes by name alone, so it also takes out an entry of either name that the game defined itself.
void Code_Constant_SetExternalCallConstants(bool present) {
  if (present) {
    for (const BuiltinConstant &c : kBuiltinConstants) {
      if (!IsExternalCallConstant(c.name)) continue;
      // Makes repeated calls harmless: a name already in the table, whatever its value, is not
      // added again.
      if (FindConstant(c.name) < 0) Code_Constant_AddReal(c.name, c.value);
    }
    return;
  }
  // Closes the gaps in one pass, with kept as the next slot to fill. For a, dll_cdecl, b the first
  // entry stays, the second is freed and b moves from slot 2 to slot 1, leaving a count of 2. The
  // order of the remaining entries is unchanged, so the newest of a name still wins.
  int kept = 0;
  for (int i = 0; i < g_ConstCount; ++i) {
    if (g_ConstNames[i] != nullptr && IsExternalCallConstant(g_ConstNames[i])) {
      MemoryManager_Free(g_ConstNames[i]);
      FreeValue(g_ConstValues[i]);
      continue;
    }
    // The name and value move with what they own, so nothing is copied or freed. Until the first
    // removal, kept equals i and the entry is written onto itself.
    g_ConstNames[kept] = g_ConstNames[i];
    g_ConstValues[kept] = g_ConstValues[i];
    ++kept;
  }
  g_ConstCount = kept;
  g_constNames.Forget(); // entries moved
}

// Releases the entries and then the arrays, and returns the table to its starting state, from
// which it can be filled again.
void Code_Constant_Free() {
  for (int i = 0; i < g_ConstCount; ++i) {
    MemoryManager_Free(g_ConstNames[i]);
    FreeValue(g_ConstValues[i]);
  }
  MemoryManager_Free(g_ConstNames);
  MemoryManager_Free(g_ConstValues);
  g_ConstNames = nullptr;
  g_ConstValues = nullptr;
  g_ConstCount = 0;
  // Must be reset together with the arrays: with the old capacity, the next Code_Constant_Add
  // would skip the allocation and write through null pointers.
  g_ConstCapacity = 0;
  // Otherwise a later search could answer with the position of an entry that is gone.
  g_constNames.Forget();
}
