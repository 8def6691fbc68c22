// The family's names, counts, order and shared functions; its constants and
// its six read-only variables.
#include "PlatformTest.h"

#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_IAP.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "support/BuiltinCall.h"
#include "support/family_tables.h"

#include <cstring>
#include <string>

using platformtest::PlatformTest;

namespace {

// Looks names up in the function and constant registries and compares what stands there with fixed
// tables, so a moved, dropped or renumbered entry shows as a mismatch. Two small helpers turn a
// name into its status or its function pointer for the tests after them. The constants test
// rebuilds the shared constant table twice, first without the platform hook and then with it, and
// must put the hook back before the second count. The variables test calls the platform getter
// straight through its hook, with no script in between.
bool FilledElsewhere(const char *name) {
  for (const char *row : qftest::families::kZunoRowsFilledElsewhere)
    if (std::strcmp(row, name) == 0) return true;
  return false;
}

BuiltinFunction FunctionOf(const char *name) { return qftest::FindBuiltin(name); }

} // namespace

TEST_F(PlatformTest, TheFamilyRegistersItsNamesInOrderWithTheirCounts) {
  using qftest::families::kZuno;
  constexpr int n = sizeof kZuno / sizeof kZuno[0];
  // The count comes from the table itself, so adding or removing a row there means changing this
  // number as well.
  ASSERT_EQ(n, 249);
  int first = -1;
  ASSERT_TRUE(FindFunctionIndex(kZuno[0].name, &first));
  qftest::ExpectFamilyRows(first, kZuno, FilledElsewhere);
  // Holds only while no other family registers after this one: with first at 300, the total would
  // have to be 549.
  EXPECT_EQ(g_BuiltinCount, first + n) << "the family is the last registered";
}

TEST_F(PlatformTest, AliasesShareTheirFunction) {
  // Each row gives a name and then the name whose function it must share. The last two rows pair
  // names that both lack the Zuno_ prefix.
  const char *const pairs[][2] = {
      {"virtual_key_add", "Zuno_AddVirtualKey"},
      {"virtual_key_delete", "Zuno_DeleteVirtualKey"},
      {"virtual_key_show", "Zuno_ShowVirtualKey"},
      {"virtual_key_hide", "Zuno_HideVirtualKey"},
      {"achievement_login", "Zuno_LoginAchievements"},
      {"achievement_logout", "Zuno_LogoutAchievements"},
      {"achievement_post", "Zuno_PostAchievement"},
      {"achievement_post_score", "Zuno_PostScore"},
      {"achievement_available", "Zuno_AchievementsAvailable"},
      {"url_open", "Zuno_OpenURL"},
      {"url_open_ext", "Zuno_OpenURL_ext"},
      {"url_open_full", "Zuno_OpenURL_full"},
      {"ads_disable", "Zuno_DisableAds"},
      {"shop_leave_rating", "Zuno_LeaveRating"},
      {"get_timer", "Zuno_GetTimer"},
      {"os_get_config", "Zuno_GetConfig"},
      {"device_ios_get_imagename", "Zuno_SelectPicture"},
      {"device_ios_get_image", "Zuno_GetPictureSprite"},
      {"openfeint_start", "Zuno_OF_StartDashboard"},
      {"achievement_map_achievement", "Zuno_OF_AddAchievement"},
      {"achievement_map_leaderboard", "Zuno_OF_AddLeaderboard"},
      {"openfeint_send_challenge", "Zuno_OF_SendChallenge"},
      {"openfeint_send_invite", "Zuno_OF_SendInvite"},
      {"openfeint_send_social", "Zuno_OF_SendSocial"},
      {"openfeint_set_url", "Zuno_OF_SetURL"},
      {"openfeint_accept_challenge", "Zuno_OF_AcceptChallenge"},
      {"achievement_login_status", "Zuno_OF_IsOnline"},
      {"openfeint_send_result", "Zuno_OF_SendChallengeResult"},
      {"device_get_tilt_x", "Zuno_GetTiltX"},
      {"device_get_tilt_y", "Zuno_GetTiltY"},
      {"device_get_tilt_z", "Zuno_GetTiltZ"},
      {"device_is_keypad_open", "Zuno_IsKeypadOpen"},
      {"os_is_paused", "Zuno_OSPauseEvent"},
      {"winphone_tile_background_colour", "winphone_tile_background_color"},
      {"xboxone_chat_set_muted", "ps4_share_screenshot_enable"},
  };
  for (const auto &pair : pairs) {
    // Without this check two unknown names would both give null and pass the comparison below.
    ASSERT_NE(FunctionOf(pair[1]), nullptr) << pair[1];
    EXPECT_EQ(FunctionOf(pair[0]), FunctionOf(pair[1])) << pair[0] << " and " << pair[1];
  }
  // Equal pointers would prove little if neighbouring names all led to one function, so two
  // similar names are required to differ.
  EXPECT_NE(FunctionOf("achievement_login_status"), FunctionOf("achievement_login"));
  EXPECT_NE(FunctionOf("device_get_tilt_x"), FunctionOf("device_get_tilt_y"));
}

TEST_F(PlatformTest, TheInAppPurchaseFamilyRegistersAheadOfTheFamily) {
  int iap = -1, first = -1;
  ASSERT_TRUE(FindFunctionIndex("iap_activate", &iap));
  ASSERT_TRUE(FindFunctionIndex("Zuno_AddVirtualKey", &first));
  // Only the order is checked; other families may register between the two.
  EXPECT_LT(iap, first);
}

TEST_F(PlatformTest, TheConstantsFollowTheEngineOnesInTheirOrder) {
  void (*hook)() = g_ConstantSourceHooks.platformConstants;
  ASSERT_NE(hook, nullptr);
  Code_Constant_Free();
  // With the hook out, the rebuilt table holds the engine's constants alone, and its size gives
  // the index where the platform's constants must begin.
  g_ConstantSourceHooks.platformConstants = nullptr;
  Code_Constant_RegisterBuiltins();
  const int engine = g_ConstCount;
  g_ConstantSourceHooks.platformConstants = hook;
  Code_Constant_Free();
  Code_Constant_RegisterBuiltins();
  ASSERT_EQ(g_ConstCount, engine + 82);
  // Offsets count from the first platform constant, so 0 and 81 are the two ends of the 82. Values
  // may repeat: os_win32 and os_windows are both 0.
  const struct {
    int offset;
    const char *name;
    double value;
  } expected[] = {
      {0, "os_unknown", -1},
      {1, "os_win32", 0},
      {2, "os_windows", 0},
      {18, "os_llvm_linux", 65542},
      {19, "os_llvm_winphone", 65543},
      {27, "device_tablet", 2},
      {28, "browser_not_a_browser", -1},
      {70, "ds_type_map", 1},
      {75, "ds_type_priority", 6},
      {81, "fb_login_forcing_safari", 5},
  };
  for (const auto &e : expected) {
    EXPECT_STREQ(g_ConstNames[engine + e.offset], e.name);
    EXPECT_EQ(g_ConstValues[engine + e.offset].real, e.value) << e.name;
  }
  ScriptValue v = MakeReal(0);
  ASSERT_TRUE(Code_Constant_Lookup("os_windows", &v));
  EXPECT_EQ(v.real, 0);
  ASSERT_TRUE(Code_Constant_Lookup("os_llvm_linux", &v));
  EXPECT_EQ(v.real, 65542);
  ASSERT_TRUE(Code_Constant_Lookup("ds_type_grid", &v));
  EXPECT_EQ(v.real, 5);
  Code_Constant_Free();
}

TEST_F(PlatformTest, TheFixedVariablesAnswerThisPlatformsValues) {
  ASSERT_NE(g_BuiltinVariableHooks.platformGet, nullptr);
  const struct {
    int variable;
    double value;
  } cases[] = {{PLATV_OS_TYPE, 6}, {PLATV_OS_DEVICE, -1}, {PLATV_OS_BROWSER, -1}};
  for (const auto &c : cases) {
    // None of the expected answers is 99, so a getter that returned true without writing the value
    // would be caught.
    ScriptValue v = MakeReal(99);
    ASSERT_TRUE(g_BuiltinVariableHooks.platformGet(c.variable, &v));
    EXPECT_EQ(KindOf(v), static_cast<int>(KIND_REAL));
    EXPECT_EQ(v.real, c.value) << c.variable;
  }
  ScriptValue v = MakeReal(0);
  // A variable number the getter does not know must be answered with false, not with some default
  // value.
  EXPECT_FALSE(g_BuiltinVariableHooks.platformGet(99, &v));
}
