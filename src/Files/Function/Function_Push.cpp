// The push family, and the win8 family of another platform: local push
// notifications and live tiles, app bar, sharing, settings charm and search,
// which this platform lacks but registers all the same.
#include "Files/Function/Function_Push.h"

#include "Files/Base/Console.h"
#include "Files/Code/Code_Function.h"
#include "Files/Run/Run_Hooks.h"

namespace {

// The registration orders fix each name's built-in index. A null function is
// a name whose implementation is not built yet: it keeps its place on the
// shared placeholder until its row gets the function.
const BuiltinRegistration kPushFamily[] = {
    {"push_local_notification", nullptr, 4},
    {"push_get_first_local_notification", nullptr, 1},
    {"push_get_next_local_notification", nullptr, 1},
    {"push_cancel_local_notification", nullptr, 1},
};

const BuiltinRegistration kWin8Family[] = {
    {"win8_livetile_tile_notification", nullptr, 4},
    {"win8_livetile_tile_clear", nullptr, 0},
    {"win8_livetile_badge_notification", nullptr, 1},
    {"win8_livetile_badge_clear", nullptr, 0},
    {"win8_livetile_queue_enable", nullptr, 1},
    {"win8_appbar_enable", nullptr, 1},
    {"win8_appbar_add_element", nullptr, 6},
    {"win8_appbar_remove_element", nullptr, 1},
    {"win8_share_image", nullptr, 3},
    {"win8_share_screenshot", nullptr, 2},
    {"win8_share_file", nullptr, 3},
    {"win8_share_url", nullptr, 3},
    {"win8_share_text", nullptr, 3},
    {"win8_settingscharm_add_entry", nullptr, 2},
    {"win8_settingscharm_add_html_entry", nullptr, 3},
    {"win8_settingscharm_add_xaml_entry", nullptr, 4},
    {"win8_settingscharm_set_xaml_property", nullptr, 4},
    {"win8_settingscharm_get_xaml_property", nullptr, 3},
    {"win8_settingscharm_remove_entry", nullptr, 1},
    {"win8_search_enable", nullptr, 1},
    {"win8_search_disable", nullptr, 0},
    {"win8_search_add_suggestions", nullptr, 1},
    {"win8_device_touchscreen_available", nullptr, 0},
    {"win8_secondarytile_pin", nullptr, 8},
    {"win8_secondarytile_delete", nullptr, 1},
    {"win8_secondarytile_badge_notification", nullptr, 2},
    {"win8_livetile_notification_begin", nullptr, 1},
    {"win8_livetile_notification_secondary_begin", nullptr, 2},
    {"win8_livetile_notification_expiry", nullptr, 1},
    {"win8_livetile_notification_tag", nullptr, 1},
    {"win8_livetile_notification_text_add", nullptr, 1},
    {"win8_livetile_notification_image_add", nullptr, 1},
    {"win8_livetile_notification_end", nullptr, 0},
};

} // namespace

void InitPushFunctions() {
  DebugConsole.Output("InitPushFunctions...");
  RegisterBuiltins(kPushFamily);
}

void InitWin8Functions() { RegisterBuiltins(kWin8Family); }

void PushFunctions_Install() {
  g_RunHooks.initPushFunctions = InitPushFunctions;
  g_RunHooks.initWin8Functions = InitWin8Functions;
}
