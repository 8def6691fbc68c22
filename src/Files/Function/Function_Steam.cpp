// The Steam family: overlay, persona and identity, stats and achievements,
// leaderboards, cloud files and workshop items. Every built-in is the same thin
// wrapper: set the failure value, check the arguments strictly, stop while
// the layer is off, then call its operation. One table gives each name its
// count, kinds, failure value and operation.
#include "Files/Function/Function_Steam.h"

#include "Files/Base/Common.h"
#include "Files/Code/Code.h"
#include "Files/Steam/Steam.h"

#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// What a built-in answers when its arguments are refused or the layer is off: the real -1, the
// real 0, the 64-bit integer -1 or the empty string, as SetFailure maps them. Each row's choice
// has the same kind as its operation's own answer, so a script gets one kind of value whether the
// call worked or not.
enum SteamFailure { FAIL_MINUS_ONE, FAIL_ZERO, FAIL_INT64, FAIL_TEXT };

// Kinds: the strict check; None: registered with an argument that is not
// read; AnyState: answers in every state of the layer.
enum class SteamCheck { Kinds, None, AnyState };

// Runs after the checks, with the layer initialised (or in any state for
// AnyState); stores the operation's answer over the failure value.
using SteamOperation = void (*)(ScriptValue &result, ScriptValue *args);

// One row describes one built-in completely. MakeRegistrations takes the name and count for the
// registration, and SteamCall reads the other fields when the built-in runs.
struct SteamBuiltin {
  const char *name;
  // For the Kinds rows this equals the number of letters in kinds. The two None rows have a count
  // of 1 and no letters, because their argument is never read.
  int argCount;
  const char *kinds;
  SteamCheck check;
  // Stored before anything else happens, so it is what remains after every early return.
  SteamFailure failure;
  // Runs last and may rely on the kinds already checked. It need not store anything: a result it
  // leaves alone keeps the failure value.
  SteamOperation operation;
};

// The one operation that can run while the layer is off, since its row is AnyState; that is why it
// gives a plain 1 or 0 and its failure value never reaches a script.
void Op_Initialised(ScriptValue &result, ScriptValue *) { SetReal(result, Steam_IsInitialised() ? 1 : 0); }

// A string answer; none leaves the empty string.
void SetText(ScriptValue &result, const char *text) {
  // The callers' rows all use FAIL_TEXT, so the result already holds the empty string when text is
  // null. A row with another failure value would answer that value instead.
  if (text != nullptr) SetString(result, text);
}

using R = ScriptValue &;
using A = ScriptValue *;
// Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
int32_t Rounded(A args, int n) { return SteamArg_Rounded(args, n); }
// A string argument; the empty string may be held as null.
const char *TextArg(A args, int n) {
  // Replacing null here lets the operations use the pointer without a test of their own, as the
  // strlen in Op_FileWrite does.
  const char *text = ArgAsString(args, n);
  return text ? text : "";
}
// Scripts hold ids and handles as signed 64-bit integers. The cast keeps every bit, so an id with
// the top bit set looks negative in a script and still comes back unchanged. A failure value of -1
// passed back in becomes 18446744073709551615.
uint64_t Id(A args, int n) { return static_cast<uint64_t>(ArgAsInt64(args, n)); }

// The only operation that truncates: 2.9 selects 2 here, where Rounded would give 3.
void Op_ActivateOverlay(R r, A a) { SetReal(r, Steam_ActivateOverlay(SteamArg_Truncated(a, 0))); }
void Op_IsOverlayEnabled(R r, A) { SetReal(r, Steam_IsOverlayEnabled()); }
void Op_IsOverlayActivated(R r, A) { SetReal(r, Steam_IsOverlayActivated()); }
void Op_OverlayBrowser(R r, A a) { SetReal(r, Steam_ActivateOverlayBrowser(TextArg(a, 0))); }
void Op_OverlayUser(R r, A a) { SetReal(r, Steam_ActivateOverlayUser(TextArg(a, 0), Id(a, 1))); }
// The real is handed on without rounding, unlike most numeric arguments in this family.
void Op_OverlayStore(R r, A a) { SetReal(r, Steam_ActivateOverlayStore(ArgAsReal(a, 0))); }
void Op_PersonaName(R r, A) { SetText(r, Steam_GetPersonaName()); }
// The answer is a number, not the name as text, which is why its row fails with 0 rather than with
// the empty string.
void Op_UserPersonaName(R r, A a) { SetReal(r, Steam_GetUserPersonaName(Id(a, 0))); }
void Op_LoggedOn(R r, A) { SetReal(r, Steam_IsUserLoggedOn()); }
// Stored as a 64-bit integer because a double holds whole numbers exactly only up to 2^53, and a
// Steam id is larger than that.
void Op_SteamId(R r, A) { SetInt64(r, static_cast<int64_t>(Steam_GetUserSteamId())); }
void Op_AccountId(R r, A) { SetReal(r, Steam_GetUserAccountId()); }
void Op_AppId(R r, A) { SetReal(r, Steam_GetAppId()); }
void Op_Language(R r, A) { SetText(r, Steam_GetCurrentGameLanguage()); }
void Op_Languages(R r, A) { SetText(r, Steam_GetAvailableGameLanguages()); }
void Op_ScreenshotRequested(R r, A) { SetReal(r, Steam_IsScreenshotRequested()); }
void Op_SendScreenshot(R r, A a) { SetReal(r, Steam_SendScreenshot(TextArg(a, 0), Rounded(a, 1), Rounded(a, 2))); }

void Op_SetAchievement(R r, A a) { SetReal(r, Steam_SetAchievement(TextArg(a, 0))); }
void Op_GetAchievement(R r, A a) { SetReal(r, Steam_GetAchievement(TextArg(a, 0))); }
void Op_ClearAchievement(R r, A a) { SetReal(r, Steam_ClearAchievement(TextArg(a, 0))); }
// The value is rounded first, so a script that sets 2.5 stores 2; Op_SetStatFloat passes the real
// on as it is.
void Op_SetStatInt(R r, A a) { SetReal(r, Steam_SetStatInt(TextArg(a, 0), Rounded(a, 1))); }
void Op_SetStatFloat(R r, A a) { SetReal(r, Steam_SetStatFloat(TextArg(a, 0), ArgAsReal(a, 1))); }
void Op_SetStatAvgRate(R r, A a) {
  SetReal(r, Steam_SetStatAvgRate(TextArg(a, 0), ArgAsReal(a, 1), ArgAsReal(a, 2)));
}
void Op_GetStatInt(R r, A a) { SetReal(r, Steam_GetStatInt(TextArg(a, 0))); }
void Op_GetStatFloat(R r, A a) { SetReal(r, Steam_GetStatFloat(TextArg(a, 0))); }
void Op_GetStatAvgRate(R r, A a) { SetReal(r, Steam_GetStatAvgRate(TextArg(a, 0))); }
void Op_ResetAllStats(R r, A) { SetReal(r, Steam_ResetAllStats()); }
void Op_ResetAllStatsAchievements(R r, A) { SetReal(r, Steam_ResetAllStatsAchievements()); }
// Runs only once the layer is initialised, so a script sees -1 while the layer is off and this
// operation's answer afterwards.
void Op_StatsReady(R r, A) { SetReal(r, SteamStats_Ready()); }

void Op_CreateLeaderboard(R r, A a) {
  SetReal(r, Steam_CreateLeaderboard(TextArg(a, 0), Rounded(a, 1), Rounded(a, 2)));
}
// Shares Steam_UploadScore with Op_UploadScoreBuffer and passes -1 where that one passes the
// script's third argument. A script that gives -1 there makes the same call as this one.
void Op_UploadScore(R r, A a) { SetReal(r, Steam_UploadScore(TextArg(a, 0), Rounded(a, 1), -1)); }
void Op_UploadScoreBuffer(R r, A a) { SetReal(r, Steam_UploadScore(TextArg(a, 0), Rounded(a, 1), Rounded(a, 2))); }
void Op_DownloadScores(R r, A a) { SetReal(r, Steam_DownloadScores(TextArg(a, 0), Rounded(a, 1), Rounded(a, 2))); }
void Op_DownloadAroundUser(R r, A a) {
  SetReal(r, Steam_DownloadScoresAroundUser(TextArg(a, 0), Rounded(a, 1), Rounded(a, 2)));
}
void Op_DownloadFriends(R r, A a) { SetReal(r, Steam_DownloadFriendsScores(TextArg(a, 0))); }

void Op_CloudForApp(R r, A) { SetReal(r, Steam_IsCloudEnabledForApp()); }
void Op_CloudForAccount(R r, A) { SetReal(r, Steam_IsCloudEnabledForAccount()); }
void Op_FilePersisted(R r, A a) { SetReal(r, Steam_FilePersisted(TextArg(a, 0))); }
void Op_QuotaTotal(R r, A) { SetReal(r, Steam_GetQuotaTotal()); }
void Op_QuotaFree(R r, A) { SetReal(r, Steam_GetQuotaFree()); }
// The byte count is held to the text given, so the write never reads past it.
void Op_FileWrite(R r, A a) {
  const char *data = TextArg(a, 1);
  // The length is in bytes, not code points, and so is the script's count: a count that ends
  // inside a multi-byte character writes only part of it.
  const int32_t length = static_cast<int32_t>(std::strlen(data));
  int32_t count = Rounded(a, 2);
  // Both limits apply after rounding. For the five bytes of "hello", a count of 9 becomes 5, -3
  // becomes 0 and 2.5 becomes 2. A count of 0 still makes the write call.
  if (count < 0) count = 0;
  if (count > length) count = length;
  SetReal(r, Steam_FileWrite(TextArg(a, 0), data, count));
}
void Op_FileWriteFile(R r, A a) { SetReal(r, Steam_FileWriteFile(TextArg(a, 0), TextArg(a, 1))); }
void Op_FileRead(R r, A a) {
  // The block returned by Steam_FileRead is handed to the result, which owns it from then on, so
  // it must not be freed here. A null leaves the empty string of FAIL_TEXT, so the answer alone
  // does not tell a failed read from an empty text.
  if (char *text = Steam_FileRead(TextArg(a, 0))) SetStringOwned(r, text);
}
void Op_FileDelete(R r, A a) { SetReal(r, Steam_FileDelete(TextArg(a, 0))); }
void Op_FileExists(R r, A a) { SetReal(r, Steam_FileExists(TextArg(a, 0))); }
void Op_FileSize(R r, A a) { SetReal(r, Steam_FileSize(TextArg(a, 0))); }
void Op_FileShare(R r, A a) { SetReal(r, Steam_FileShare(TextArg(a, 0))); }
void Op_Publish(R r, A a) {
  SetReal(r, Steam_PublishWorkshopFile(TextArg(a, 0), TextArg(a, 1), TextArg(a, 2), TextArg(a, 3)));
}

void Op_UgcDownload(R r, A a) { SetReal(r, UGC_Download(Id(a, 0), TextArg(a, 1))); }
void Op_UgcCreateItem(R r, A a) { SetReal(r, UGC_CreateItem(static_cast<uint32_t>(Rounded(a, 0)), Rounded(a, 1))); }
// The answer is a 64-bit handle rather than a real, in the form that Id reads back from a script's
// argument.
void Op_UgcStartItemUpdate(R r, A a) {
  SetInt64(r, static_cast<int64_t>(UGC_StartItemUpdate(static_cast<uint32_t>(Rounded(a, 0)), Id(a, 1))));
}
void Op_UgcSetItemTitle(R r, A a) { SetReal(r, UGC_SetItemTitle(Id(a, 0), TextArg(a, 1))); }
void Op_UgcSetItemDescription(R r, A a) { SetReal(r, UGC_SetItemDescription(Id(a, 0), TextArg(a, 1))); }
void Op_UgcSetItemVisibility(R r, A a) { SetReal(r, UGC_SetItemVisibility(Id(a, 0), Rounded(a, 1))); }
// The tags are the strings of the array's first row, in order; items of other
// kinds are skipped, and without a string nothing is sent.
void Op_UgcSetItemTags(R r, A a) {
  // Replaces the failure value at once, so the early returns below answer 0. A script can tell "no
  // tags to send" (0) from refused arguments or a layer that is off (-1).
  SetReal(r, 0);
  // The array field is read directly, which is valid only because the A in the row's kinds has
  // been checked before this runs.
  const ScriptArray *array = a[1].arr;
  // An array may have no storage or no rows yet, so both are tested before row 0 is touched.
  if (array == nullptr || array->rowCount < 1 || array->rows == nullptr) return;
  const ArrayRow &row = array->rows[0];
  // Holds borrowed pointers into the array's own strings, so the array must stay unchanged until
  // UGC_SetItemTags returns.
  std::vector<const char *> tags;
  for (int32_t i = 0; i < row.length; ++i) {
    const ScriptValue &item = row.items[i];
    // A string held as null still counts as a tag and is sent as empty text. A row of "a", 5, "b"
    // yields two tags, "a" and "b".
    if (KindWordOf(item) == KIND_STRING) tags.push_back(item.str ? item.str : "");
  }
  if (tags.empty()) return;
  SetReal(r, UGC_SetItemTags(Id(a, 0), tags.data(), static_cast<int>(tags.size())));
}
void Op_UgcSetItemContent(R r, A a) { SetReal(r, UGC_SetItemContent(Id(a, 0), TextArg(a, 1))); }
void Op_UgcSetItemPreview(R r, A a) { SetReal(r, UGC_SetItemPreview(Id(a, 0), TextArg(a, 1))); }
void Op_UgcSubmitItemUpdate(R r, A a) { SetReal(r, UGC_SubmitItemUpdate(Id(a, 0), TextArg(a, 1))); }
void Op_UgcUpdateProgress(R r, A a) { SetReal(r, UGC_GetItemUpdateProgress(Id(a, 0), Rounded(a, 1))); }
void Op_UgcSubscribe(R r, A a) { SetReal(r, UGC_SubscribeItem(Id(a, 0))); }
void Op_UgcUnsubscribe(R r, A a) { SetReal(r, UGC_UnsubscribeItem(Id(a, 0))); }
void Op_UgcNumSubscribed(R r, A) { SetReal(r, UGC_NumSubscribedItems()); }
void Op_UgcSubscribedItems(R r, A a) { SetReal(r, UGC_GetSubscribedItems(Rounded(a, 0))); }
void Op_UgcInstallInfo(R r, A a) { SetReal(r, UGC_GetItemInstallInfo(Id(a, 0), Rounded(a, 1))); }
void Op_UgcUpdateInfo(R r, A a) { SetReal(r, UGC_GetItemUpdateInfo(Id(a, 0), Rounded(a, 1))); }
void Op_UgcItemDetails(R r, A a) {
  SetReal(r, UGC_RequestItemDetails(Id(a, 0), static_cast<uint32_t>(Rounded(a, 1))));
}
// For arguments the UGC calls take as unsigned. The value is rounded as a signed integer first and
// then reinterpreted, so -1 becomes 4294967295.
uint32_t U(A a, int n) { return static_cast<uint32_t>(Rounded(a, n)); }
// The reverse of Id: the handle keeps its bits on the way to the script, so the query operations
// below get the same value back in their first argument.
void SetHandle(R r, uint64_t handle) { SetInt64(r, static_cast<int64_t>(handle)); }
// The order of arguments is that of the UGC call. The first three stay signed and the fourth goes
// through U; the Ex form adds three more unsigned ones.
void Op_UgcQueryUser(R r, A a) {
  SetHandle(r, UGC_CreateQueryUser(Rounded(a, 0), Rounded(a, 1), Rounded(a, 2), U(a, 3)));
}
void Op_UgcQueryUserEx(R r, A a) {
  SetHandle(r,
            UGC_CreateQueryUserEx(Rounded(a, 0), Rounded(a, 1), Rounded(a, 2), U(a, 3), U(a, 4), U(a, 5), U(a, 6)));
}
void Op_UgcQueryAll(R r, A a) { SetHandle(r, UGC_CreateQueryAll(Rounded(a, 0), Rounded(a, 1), U(a, 2))); }
void Op_UgcQueryAllEx(R r, A a) {
  SetHandle(r, UGC_CreateQueryAllEx(Rounded(a, 0), Rounded(a, 1), U(a, 2), U(a, 3), U(a, 4)));
}
void Op_UgcFileNameFilter(R r, A a) { SetReal(r, UGC_QuerySetCloudFileNameFilter(Id(a, 0), TextArg(a, 1))); }
// The flag is tested after rounding: 0.6 and -1 count as true, but 0.5 rounds to 0 and counts as
// false. Op_UgcLongDescription and Op_UgcTotalOnly read their flags the same way.
void Op_UgcMatchAnyTag(R r, A a) { SetReal(r, UGC_QuerySetMatchAnyTag(Id(a, 0), Rounded(a, 1) != 0)); }
void Op_UgcSearchText(R r, A a) { SetReal(r, UGC_QuerySetSearchText(Id(a, 0), TextArg(a, 1))); }
void Op_UgcTrendDays(R r, A a) { SetReal(r, UGC_QuerySetRankedByTrendDays(Id(a, 0), U(a, 1))); }
void Op_UgcRequiredTag(R r, A a) { SetReal(r, UGC_QueryAddRequiredTag(Id(a, 0), TextArg(a, 1))); }
void Op_UgcExcludedTag(R r, A a) { SetReal(r, UGC_QueryAddExcludedTag(Id(a, 0), TextArg(a, 1))); }
void Op_UgcLongDescription(R r, A a) { SetReal(r, UGC_QuerySetReturnLongDescription(Id(a, 0), Rounded(a, 1) != 0)); }
void Op_UgcTotalOnly(R r, A a) { SetReal(r, UGC_QuerySetReturnTotalOnly(Id(a, 0), Rounded(a, 1) != 0)); }
void Op_UgcCachedResponse(R r, A a) { SetReal(r, UGC_QuerySetAllowCachedResponse(Id(a, 0), U(a, 1))); }
// Takes a handle from one of the create-query operations. The filters and options set through the
// operations above belong before this call, since they shape the query that is sent.
void Op_UgcSendQuery(R r, A a) { SetReal(r, UGC_SendQuery(Id(a, 0))); }

// The registration order fixes each name's built-in index.
constexpr SteamBuiltin kSteamFamily[] = {
    {"steam_activate_overlay", 1, "R", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_ActivateOverlay},
    {"steam_is_overlay_enabled", 0, "", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_IsOverlayEnabled},
    {"steam_is_overlay_activated", 0, "", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_IsOverlayActivated},
    {"steam_activate_overlay_browser", 1, "T", SteamCheck::Kinds, FAIL_ZERO, Op_OverlayBrowser},
    {"steam_activate_overlay_user", 2, "TI", SteamCheck::Kinds, FAIL_ZERO, Op_OverlayUser},
    {"steam_activate_overlay_store", 1, "R", SteamCheck::Kinds, FAIL_ZERO, Op_OverlayStore},
    {"steam_get_persona_name", 0, "", SteamCheck::Kinds, FAIL_TEXT, Op_PersonaName},
    {"steam_get_user_persona_name", 1, "I", SteamCheck::Kinds, FAIL_ZERO, Op_UserPersonaName},
    {"steam_initialised", 0, "", SteamCheck::AnyState, FAIL_ZERO, Op_Initialised},
    {"steam_is_user_logged_on", 0, "", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_LoggedOn},
    {"steam_get_user_steam_id", 0, "", SteamCheck::Kinds, FAIL_INT64, Op_SteamId},
    {"steam_get_user_account_id", 0, "", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_AccountId},
    {"steam_get_app_id", 0, "", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_AppId},
    {"steam_current_game_language", 1, "", SteamCheck::None, FAIL_TEXT, Op_Language},
    {"steam_available_languages", 1, "", SteamCheck::None, FAIL_TEXT, Op_Languages},
    {"steam_is_screenshot_requested", 0, "", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_ScreenshotRequested},
    {"steam_send_screenshot", 3, "TRR", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_SendScreenshot},
    {"steam_set_achievement", 1, "T", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_SetAchievement},
    {"steam_get_achievement", 1, "T", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_GetAchievement},
    {"steam_clear_achievement", 1, "T", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_ClearAchievement},
    {"steam_set_stat_int", 2, "TR", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_SetStatInt},
    {"steam_set_stat_float", 2, "TR", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_SetStatFloat},
    {"steam_set_stat_avg_rate", 3, "TRR", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_SetStatAvgRate},
    {"steam_get_stat_int", 1, "T", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_GetStatInt},
    {"steam_get_stat_float", 1, "T", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_GetStatFloat},
    {"steam_get_stat_avg_rate", 1, "T", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_GetStatAvgRate},
    {"steam_reset_all_stats", 0, "", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_ResetAllStats},
    {"steam_reset_all_stats_achievements", 0, "", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_ResetAllStatsAchievements},
    {"steam_stats_ready", 0, "", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_StatsReady},
    {"steam_create_leaderboard", 3, "TRR", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_CreateLeaderboard},
    {"steam_upload_score", 2, "TR", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UploadScore},
    {"steam_upload_score_buffer", 3, "TRR", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UploadScoreBuffer},
    {"steam_download_scores", 3, "TRR", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_DownloadScores},
    {"steam_download_scores_around_user", 3, "TRR", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_DownloadAroundUser},
    {"steam_download_friends_scores", 1, "T", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_DownloadFriends},
    {"steam_is_cloud_enabled_for_app", 0, "", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_CloudForApp},
    {"steam_is_cloud_enabled_for_account", 0, "", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_CloudForAccount},
    {"steam_file_persisted", 1, "T", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_FilePersisted},
    {"steam_get_quota_total", 0, "", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_QuotaTotal},
    {"steam_get_quota_free", 0, "", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_QuotaFree},
    {"steam_file_write", 3, "TTR", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_FileWrite},
    {"steam_file_write_file", 2, "TT", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_FileWriteFile},
    {"steam_file_read", 1, "T", SteamCheck::Kinds, FAIL_TEXT, Op_FileRead},
    {"steam_file_delete", 1, "T", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_FileDelete},
    {"steam_file_exists", 1, "T", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_FileExists},
    {"steam_file_size", 1, "T", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_FileSize},
    {"steam_file_share", 1, "T", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_FileShare},
    {"steam_publish_workshop_file", 4, "TTTT", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_Publish},
    {"steam_ugc_download", 2, "IT", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcDownload},
    {"steam_ugc_create_item", 2, "RR", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcCreateItem},
    {"steam_ugc_start_item_update", 2, "RI", SteamCheck::Kinds, FAIL_INT64, Op_UgcStartItemUpdate},
    {"steam_ugc_set_item_title", 2, "IT", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcSetItemTitle},
    {"steam_ugc_set_item_description", 2, "IT", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcSetItemDescription},
    {"steam_ugc_set_item_visibility", 2, "IR", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcSetItemVisibility},
    {"steam_ugc_set_item_tags", 2, "IA", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcSetItemTags},
    {"steam_ugc_set_item_content", 2, "IT", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcSetItemContent},
    {"steam_ugc_set_item_preview", 2, "IT", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcSetItemPreview},
    {"steam_ugc_submit_item_update", 2, "IT", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcSubmitItemUpdate},
    {"steam_ugc_get_item_update_progress", 2, "IR", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcUpdateProgress},
    {"steam_ugc_subscribe_item", 1, "I", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcSubscribe},
    {"steam_ugc_unsubscribe_item", 1, "I", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcUnsubscribe},
    {"steam_ugc_num_subscribed_items", 0, "", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcNumSubscribed},
    {"steam_ugc_get_subscribed_items", 1, "R", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcSubscribedItems},
    {"steam_ugc_get_item_install_info", 2, "IR", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcInstallInfo},
    {"steam_ugc_get_item_update_info", 2, "IR", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcUpdateInfo},
    {"steam_ugc_request_item_details", 2, "IR", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcItemDetails},
    {"steam_ugc_create_query_user", 4, "RRRR", SteamCheck::Kinds, FAIL_INT64, Op_UgcQueryUser},
    {"steam_ugc_create_query_user_ex", 7, "RRRRRRR", SteamCheck::Kinds, FAIL_INT64, Op_UgcQueryUserEx},
    {"steam_ugc_create_query_all", 3, "RRR", SteamCheck::Kinds, FAIL_INT64, Op_UgcQueryAll},
    {"steam_ugc_create_query_all_ex", 5, "RRRRR", SteamCheck::Kinds, FAIL_INT64, Op_UgcQueryAllEx},
    {"steam_ugc_query_set_cloud_filename_filter", 2, "IT", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcFileNameFilter},
    {"steam_ugc_query_set_match_any_tag", 2, "IR", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcMatchAnyTag},
    {"steam_ugc_query_set_search_text", 2, "IT", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcSearchText},
    {"steam_ugc_query_set_ranked_by_trend_days", 2, "IR", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcTrendDays},
    {"steam_ugc_query_add_required_tag", 2, "IT", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcRequiredTag},
    {"steam_ugc_query_add_excluded_tag", 2, "IT", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcExcludedTag},
    {"steam_ugc_query_set_return_long_description", 2, "IR", SteamCheck::Kinds, FAIL_MINUS_ONE,
     Op_UgcLongDescription},
    {"steam_ugc_query_set_return_total_only", 2, "IR", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcTotalOnly},
    {"steam_ugc_query_set_allow_cached_response", 2, "IR", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcCachedResponse},
    {"steam_ugc_send_query", 1, "I", SteamCheck::Kinds, FAIL_MINUS_ONE, Op_UgcSendQuery},
};

// Taken from the table itself, so the registrations and the index sequence below follow its size.
constexpr int kSteamFamilyCount = static_cast<int>(sizeof kSteamFamily / sizeof kSteamFamily[0]);
// Stops the build when a row is added or lost by accident. A deliberate change must update this
// number too, and a row inserted before the end shifts the built-in index of every name after it.
static_assert(kSteamFamilyCount == 80, "the family's fixed size");

// There is no default case: a new SteamFailure value needs its own case here, or the result would
// be left as the caller passed it.
void SetFailure(ScriptValue &result, SteamFailure failure) {
  switch (failure) {
  case FAIL_MINUS_ONE: SetReal(result, -1); break;
  case FAIL_ZERO: SetReal(result, 0); break;
  case FAIL_INT64: SetInt64(result, -1); break;
  case FAIL_TEXT: SetString(result, ""); break;
  }
}

// The registered function receives only the call's own arguments and has no way to learn which
// name was called. The template therefore makes one function per table row, with the row number
// fixed at compile time.
template <int Index> void SteamCall(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  constexpr const SteamBuiltin &row = kSteamFamily[Index];
  // Must come before the checks, because both returns below rely on the result being set already.
  SetFailure(result, row.failure);
  // Comes before the test of the layer, so arguments are checked even while Steam is off. Rows
  // marked None or AnyState skip it.
  if (row.check == SteamCheck::Kinds && !Builtin_CheckArgKinds(argc, args, row.kinds)) return;
  // Operations call into the Steam layer without testing it themselves, so this line is what keeps
  // them from running before it is initialised. Only AnyState passes regardless.
  if (row.check != SteamCheck::AnyState && !Steam_IsInitialised()) return;
  SteamOperation operation = row.operation;
  // A row without an operation would simply answer its failure value; no row in the table does so
  // at present.
  if (operation != nullptr) operation(result, args);
}

// Expands the indices 0 to 79 into one registration each. Name, function and count all come from
// the same I, so a name cannot be paired with another row's function.
template <size_t... I>
constexpr std::array<BuiltinRegistration, sizeof...(I)> MakeRegistrations(std::index_sequence<I...>) {
  // The outer two braces open the std::array and the array inside it; the third pair is repeated
  // for each index and forms one registration.
  return {{{kSteamFamily[I].name, &SteamCall<static_cast<int>(I)>, kSteamFamily[I].argCount}...}};
}

// The family's rows, each calling through its own row of kSteamFamily.
constexpr std::array<BuiltinRegistration, kSteamFamilyCount> kSteamRegistrations = MakeRegistrations(
    std::make_index_sequence<kSteamFamilyCount>());

} // namespace

// Defined outside the unnamed namespace because the header offers both conversions to other
// families. Both read the argument as a real without checking its kind, so the caller must have
// done that.
int32_t SteamArg_Rounded(ScriptValue *args, int n) { return RealRoundToInt(ArgAsReal(args, n)); }
// Drops the fraction: 2.9 gives 2 and -2.9 gives -2.
int32_t SteamArg_Truncated(ScriptValue *args, int n) { return RealToInt(ArgAsReal(args, n)); }

// The names are registered whatever comes of Steam_Init. Without a working layer, scripts can
// still call them and get the failure values, because each call asks Steam_IsInitialised afresh.
void InitSteamFunctions() {
  Steam_Init();
  RegisterBuiltins(kSteamRegistrations.data(), kSteamFamilyCount);
}
