// The platform family's constants and read-only variables, and the argument
// checks its built-ins share.
#include "Files/Base/Common.h"
#include "Files/Code/Code.h"
#include "Files/Function/Linux/Zuno_FunctionsM.h"
#include "Files/Function/Zuno_Local.h"
#include "Files/Variable/Variable.h"

namespace {

// One script-visible name and its number; the table is registered in the order it is written.
struct ZunoConstant {
  const char *name;
  double value;
};

// Must stay equal to browser_not_a_browser in the table below, or a script comparing the browser
// variable with that constant would get the wrong answer.
constexpr int BROWSER_NOT_A_BROWSER = -1;

// Values need be distinct only within a group, and not always there: os_win32 and os_windows are
// both 0, and device_tablet shares 2 with device_ios_ipad. Each os_llvm_ value is 65536 plus the
// plain system's number, so os_llvm_linux is 65536 + 6 = 65542.
const ZunoConstant kZunoConstants[] = {
    // operating systems
    {"os_unknown", -1},
    {"os_win32", 0},
    {"os_windows", 0},
    {"os_macosx", 1},
    {"os_psp", 2},
    {"os_ios", 3},
    {"os_android", 4},
    {"os_symbian", 5},
    {"os_linux", 6},
    {"os_winphone", 7},
    {"os_tizen", 8},
    {"os_win8native", 9},
    {"os_llvm_win32", 65536},
    {"os_llvm_macosx", 65537},
    {"os_llvm_psp", 65538},
    {"os_llvm_ios", 65539},
    {"os_llvm_android", 65540},
    {"os_llvm_symbian", 65541},
    {"os_llvm_linux", 65542},
    {"os_llvm_winphone", 65543},
    // devices
    {"device_ios_unknown", -1},
    {"device_ios_iphone", 0},
    {"device_ios_iphone_retina", 1},
    {"device_ios_ipad", 2},
    {"device_ios_ipad_retina", 3},
    {"device_ios_iphone5", 4},
    {"device_emulator", 256},
    {"device_tablet", 2},
    // browsers
    {"browser_not_a_browser", -1},
    {"browser_unknown", 0},
    {"browser_ie", 1},
    {"browser_firefox", 2},
    {"browser_chrome", 3},
    {"browser_safari", 4},
    {"browser_safari_mobile", 5},
    {"browser_opera", 6},
    {"browser_android_default", 7},
    {"browser_windows_store", 8},
    {"browser_tizen", 9},
    {"browser_ie_mobile", 10},
    // social challenges
    {"of_challenge_win", 0},
    {"of_challenge_lose", 1},
    {"of_challenge_tie", 2},
    // leaderboards
    {"leaderboard_type_number", 0},
    {"leaderboard_type_time_mins_secs", 1},
    // achievement events
    {"achievement_our_info", 1002},
    {"achievement_friends_info", 1003},
    {"achievement_leaderboard_info", 1004},
    {"achievement_achievement_info", 1005},
    {"achievement_pic_loaded", 1006},
    {"achievement_challenge_completed", 1007},
    {"achievement_challenge_completed_by_remote", 1008},
    {"achievement_challenge_received", 1009},
    {"achievement_challenge_list_received", 1010},
    {"achievement_challenge_launched", 1011},
    // achievement filters and types
    {"achievement_filter_all_players", 0},
    {"achievement_filter_friends_only", 1},
    {"achievement_filter_favorites_only", 2},
    {"achievement_type_achievement_challenge", 0},
    {"achievement_type_achievement_score", 1},
    // asset kinds
    {"asset_unknown", -1},
    {"asset_object", 0},
    {"asset_sprite", 1},
    {"asset_sound", 2},
    {"asset_room", 3},
    {"asset_background", 4},
    {"asset_path", 5},
    {"asset_script", 6},
    {"asset_font", 7},
    {"asset_timeline", 8},
    // data-structure kinds
    {"ds_type_map", 1},
    {"ds_type_list", 2},
    {"ds_type_stack", 3},
    {"ds_type_queue", 4},
    {"ds_type_grid", 5},
    {"ds_type_priority", 6},
    // social login modes
    {"fb_login_default", 0},
    {"fb_login_fallback_to_webview", 1},
    {"fb_login_no_fallback_to_webview", 2},
    {"fb_login_forcing_webview", 3},
    {"fb_login_use_system_account", 4},
    {"fb_login_forcing_safari", 5},
};
// Stops the build when a row is lost or added by accident; a deliberate change to the table has to
// change this number too.
static_assert(sizeof kZunoConstants / sizeof kZunoConstants[0] == 82, "82 platform constants");

} // namespace

void InitZunoConstants() {
  // This platform adds no constants of its own ahead of the family's.
  for (const ZunoConstant &c : kZunoConstants) Code_Constant_AddReal(c.name, c.value);
}

// Answers one read-only variable by its id. An id that is not handled here returns false and
// leaves out unwritten, so the caller must check the return before using the value.
bool Zuno_PlatformVariable(int variable, ScriptValue *out) {
  double value = 0.0;
  switch (variable) {
  case PLATV_OS_TYPE: value = Platform_OsType; break;
  case PLATV_OS_DEVICE: value = Platform_DeviceKind(); break;
  // The first read may have to run a command; later reads use the cached answer.
  case PLATV_OS_VERSION: value = GetOSVersion(); break;
  case PLATV_OS_BROWSER: value = BROWSER_NOT_A_BROWSER; break;
  // There is no browser here, so its size is that of the game window's client area.
  case PLATV_BROWSER_WIDTH: value = Window_ClientWidth(); break;
  case PLATV_BROWSER_HEIGHT: value = Window_ClientHeight(); break;
  default: return false;
  }
  SetReal(*out, value);
  return true;
}

// The constant false lets a check report its error and fail in a single return statement, as the
// two checks below do.
bool Zuno_Refuse(const char *message) {
  ShowRuntimeError(message, false);
  return false;
}

// The error is raised only on a mismatch, because the right side of the || is not evaluated when
// the counts agree.
bool Zuno_CountIs(int argc, int count) { return argc == count || Zuno_Refuse(kIllegalArgumentCount); }

// Stops at the first argument that is not real, so several bad ones raise one error. With argc 0
// it returns true, so it does not replace the count check.
bool Zuno_AllReal(int argc, const ScriptValue *args, const char *message) {
  for (int i = 0; i < argc; ++i) {
    if (!Zuno_IsReal(args[i])) return Zuno_Refuse(message);
  }
  return true;
}
