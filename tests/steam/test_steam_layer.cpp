// The Steam layer with no client library, the normal case here: the start-up
// lines, the app id file, the family's 80 built-ins answering their failure
// values, and the strict argument checker they share.
#include "SteamTest.h"

#include "Files/Code/Code_ArgCheck.h"
#include "Files/Quillfire.h"
#include "Files/Run/Run_Hooks.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace steamtest {
namespace {

// How a built-in answers when it cannot do its work: the real -1, the real 0, the 64-bit integer
// -1 or an empty string. ExpectFailure turns each into checks of the kind and the value.
enum Failure { kMinusOne, kZero, kInt64, kText };

// One built-in of the family. The length of kinds is also the argument count the registry must
// hold, so an unchecked argument still needs its '-': "TRR" stands for three arguments, "-" for
// one and "" for none.
struct Row {
  const char *name;
  const char *kinds; // one letter per argument; '-' an argument that is not checked
  Failure failure;
};

// The family in its registration order: argument kinds and failure values.
const Row kFamily[] = {
    {"steam_activate_overlay", "R", kMinusOne},
    {"steam_is_overlay_enabled", "", kMinusOne},
    {"steam_is_overlay_activated", "", kMinusOne},
    {"steam_activate_overlay_browser", "T", kZero},
    {"steam_activate_overlay_user", "TI", kZero},
    {"steam_activate_overlay_store", "R", kZero},
    {"steam_get_persona_name", "", kText},
    {"steam_get_user_persona_name", "I", kZero},
    {"steam_initialised", "", kZero},
    {"steam_is_user_logged_on", "", kMinusOne},
    {"steam_get_user_steam_id", "", kInt64},
    {"steam_get_user_account_id", "", kMinusOne},
    {"steam_get_app_id", "", kMinusOne},
    {"steam_current_game_language", "-", kText},
    {"steam_available_languages", "-", kText},
    {"steam_is_screenshot_requested", "", kMinusOne},
    {"steam_send_screenshot", "TRR", kMinusOne},
    {"steam_set_achievement", "T", kMinusOne},
    {"steam_get_achievement", "T", kMinusOne},
    {"steam_clear_achievement", "T", kMinusOne},
    {"steam_set_stat_int", "TR", kMinusOne},
    {"steam_set_stat_float", "TR", kMinusOne},
    {"steam_set_stat_avg_rate", "TRR", kMinusOne},
    {"steam_get_stat_int", "T", kMinusOne},
    {"steam_get_stat_float", "T", kMinusOne},
    {"steam_get_stat_avg_rate", "T", kMinusOne},
    {"steam_reset_all_stats", "", kMinusOne},
    {"steam_reset_all_stats_achievements", "", kMinusOne},
    {"steam_stats_ready", "", kMinusOne},
    {"steam_create_leaderboard", "TRR", kMinusOne},
    {"steam_upload_score", "TR", kMinusOne},
    {"steam_upload_score_buffer", "TRR", kMinusOne},
    {"steam_download_scores", "TRR", kMinusOne},
    {"steam_download_scores_around_user", "TRR", kMinusOne},
    {"steam_download_friends_scores", "T", kMinusOne},
    {"steam_is_cloud_enabled_for_app", "", kMinusOne},
    {"steam_is_cloud_enabled_for_account", "", kMinusOne},
    {"steam_file_persisted", "T", kMinusOne},
    {"steam_get_quota_total", "", kMinusOne},
    {"steam_get_quota_free", "", kMinusOne},
    {"steam_file_write", "TTR", kMinusOne},
    {"steam_file_write_file", "TT", kMinusOne},
    {"steam_file_read", "T", kText},
    {"steam_file_delete", "T", kMinusOne},
    {"steam_file_exists", "T", kMinusOne},
    {"steam_file_size", "T", kMinusOne},
    {"steam_file_share", "T", kMinusOne},
    {"steam_publish_workshop_file", "TTTT", kMinusOne},
    {"steam_ugc_download", "IT", kMinusOne},
    {"steam_ugc_create_item", "RR", kMinusOne},
    {"steam_ugc_start_item_update", "RI", kInt64},
    {"steam_ugc_set_item_title", "IT", kMinusOne},
    {"steam_ugc_set_item_description", "IT", kMinusOne},
    {"steam_ugc_set_item_visibility", "IR", kMinusOne},
    {"steam_ugc_set_item_tags", "IA", kMinusOne},
    {"steam_ugc_set_item_content", "IT", kMinusOne},
    {"steam_ugc_set_item_preview", "IT", kMinusOne},
    {"steam_ugc_submit_item_update", "IT", kMinusOne},
    {"steam_ugc_get_item_update_progress", "IR", kMinusOne},
    {"steam_ugc_subscribe_item", "I", kMinusOne},
    {"steam_ugc_unsubscribe_item", "I", kMinusOne},
    {"steam_ugc_num_subscribed_items", "", kMinusOne},
    {"steam_ugc_get_subscribed_items", "R", kMinusOne},
    {"steam_ugc_get_item_install_info", "IR", kMinusOne},
    {"steam_ugc_get_item_update_info", "IR", kMinusOne},
    {"steam_ugc_request_item_details", "IR", kMinusOne},
    {"steam_ugc_create_query_user", "RRRR", kInt64},
    {"steam_ugc_create_query_user_ex", "RRRRRRR", kInt64},
    {"steam_ugc_create_query_all", "RRR", kInt64},
    {"steam_ugc_create_query_all_ex", "RRRRR", kInt64},
    {"steam_ugc_query_set_cloud_filename_filter", "IT", kMinusOne},
    {"steam_ugc_query_set_match_any_tag", "IR", kMinusOne},
    {"steam_ugc_query_set_search_text", "IT", kMinusOne},
    {"steam_ugc_query_set_ranked_by_trend_days", "IR", kMinusOne},
    {"steam_ugc_query_add_required_tag", "IT", kMinusOne},
    {"steam_ugc_query_add_excluded_tag", "IT", kMinusOne},
    {"steam_ugc_query_set_return_long_description", "IR", kMinusOne},
    {"steam_ugc_query_set_return_total_only", "IR", kMinusOne},
    {"steam_ugc_query_set_allow_cached_response", "IR", kMinusOne},
    {"steam_ugc_send_query", "I", kMinusOne},
};

// The kind is asserted before the value, since which field of the result to read depends on it. A
// failed ASSERT leaves only this helper, so the calling loop still frees the result and goes on to
// the next row.
void ExpectFailure(const Row &row, const ScriptValue &r) {
  switch (row.failure) {
  case kMinusOne:
    ASSERT_EQ(KindWordOf(r), KIND_REAL) << row.name;
    EXPECT_EQ(r.real, -1) << row.name;
    break;
  case kZero:
    ASSERT_EQ(KindWordOf(r), KIND_REAL) << row.name;
    EXPECT_EQ(r.real, 0) << row.name;
    break;
  case kInt64:
    ASSERT_EQ(KindWordOf(r), KIND_INT64) << row.name;
    EXPECT_EQ(r.v64, -1) << row.name;
    break;
  case kText:
    ASSERT_EQ(KindWordOf(r), KIND_STRING) << row.name;
    // A null string pointer passes as empty text here, so either form of an empty string is
    // accepted.
    EXPECT_STREQ(r.str ? r.str : "", "") << row.name;
    break;
  }
}

// Builds arguments that match the row letter by letter, so "TR" gives a string and then a real. An
// unchecked argument gets a real, because the count must still be right.
std::vector<ScriptValue> RightArguments(const Row &row) {
  std::vector<ScriptValue> values;
  for (const char *k = row.kinds; *k; ++k) values.push_back(ValueOfKind(*k == '-' ? 'R' : *k));
  return values;
}

using SteamOff = SteamTest;

TEST_F(SteamOff, StartUpJoinsTheFamilyTheTickAndTheShutdown) {
  // The hook table is global and outlives this test, so it is saved here and put back at the end.
  // The checks in between are EXPECTs, which do not return early and so cannot skip the restore.
  FrameStageHooks saved = g_FrameStageHooks;
  g_FrameStageHooks = {};
  Steam_Install();
  EXPECT_EQ(g_FrameStageHooks.steamTick, &Steam_Tick);
  // Emptied again so that the second check proves InstallCallbacks sets the tick itself, and does
  // not just find the pointer Steam_Install left.
  g_FrameStageHooks = {};
  InstallCallbacks();
  EXPECT_EQ(g_FrameStageHooks.steamTick, &Steam_Tick);
  g_FrameStageHooks = saved;
}

TEST_F(SteamOff, TheFamilyRegistersItsNamesInOrderWithTheirCounts) {
  InitSteamFunctions();
  constexpr int kCount = static_cast<int>(sizeof kFamily / sizeof kFamily[0]);
  ASSERT_EQ(kCount, 80);
  // The registry must hold this family and nothing else, which makes registry index i the same
  // built-in as table row i in the loop below. Both counts are ASSERTs because the loop has no
  // meaning when they differ.
  ASSERT_EQ(g_BuiltinCount, kCount);
  for (int i = 0; i < kCount; ++i) {
    const char *name = nullptr;
    BuiltinFunction fn = nullptr;
    // No row has a count of -99, so an entry that leaves args unwritten fails the comparison.
    int args = -99;
    GetBuiltinInfo(i, &name, &fn, &args);
    EXPECT_STREQ(name, kFamily[i].name) << i;
    EXPECT_EQ(args, static_cast<int>(std::strlen(kFamily[i].kinds))) << kFamily[i].name;
    EXPECT_FALSE(IsBuiltinPlaceholder(i)) << kFamily[i].name;
  }
}

TEST_F(SteamOff, AppIdZeroStartsNothingLogsNothingAndWritesNoFile) {
  g_SteamAppId = 0;
  Steam_Init();
  EXPECT_EQ(TakeConsole(), "");
  EXPECT_FALSE(Steam_IsInitialised());
  // access answers 0 when the file exists, so a non-zero answer means that no app id file was
  // written.
  EXPECT_NE(access(AppIdFile().c_str(), F_OK), 0);
  // The tick and the shutdown must also be harmless after a start that did nothing; the console
  // check that follows covers both.
  Steam_Tick();
  Steam_Shutdown();
  EXPECT_EQ(TakeConsole(), "");
}

TEST_F(SteamOff, AppIdWritesItsFileBeforeTheLibraryFailsToLoad) {
  g_SteamAppId = 480;
  Steam_Init();
  EXPECT_EQ(qftest::ReadFile(AppIdFile()), "480");
  const std::string console = TakeConsole();
  const size_t file = console.find("steamfile:" + AppIdFile() + "\n");
  const size_t init = console.find("Steam_Init\n");
  const size_t load = console.find("Error: Failed to load libsteam_api.so: ");
  const size_t failed = console.find("SteamInit failed: Error loading libsteam_api.so\n");
  // These must be asserted before the order is compared: npos is the largest size_t, so a missing
  // last line would still satisfy EXPECT_LT(load, failed).
  ASSERT_NE(file, std::string::npos) << console;
  ASSERT_NE(init, std::string::npos) << console;
  ASSERT_NE(load, std::string::npos) << console;
  ASSERT_NE(failed, std::string::npos) << console;
  // Positions in the console text stand for the order in time: the app id file, the start line,
  // the load error, then the summary of the failure.
  EXPECT_LT(file, init);
  EXPECT_LT(init, load);
  EXPECT_LT(load, failed);
  EXPECT_FALSE(Steam_IsInitialised());

  // A failed start is not tried again in the same run.
  std::remove(AppIdFile().c_str());
  // The file was removed just before, so the access check below can tell whether this second call
  // wrote it again. The exact console comparison also shows that no second load was tried.
  Steam_Init();
  EXPECT_EQ(TakeConsole(), "Steam already initialised\n");
  EXPECT_NE(access(AppIdFile().c_str(), F_OK), 0);
  // The tick and the shutdown of a layer that is off do nothing.
  Steam_Tick();
  Steam_Shutdown();
  EXPECT_EQ(TakeConsole(), "");
}

TEST_F(SteamOff, EveryBuiltinAnswersItsFailureValueWithoutAReport) {
  // The app id is set but Steam_Init is not called, so the built-ins run against a layer that was
  // never started.
  g_SteamAppId = 480;
  InitSteamFunctions();
  // Drops whatever the registration printed, so the check after the loop sees only the output of
  // the calls.
  TakeConsole();
  for (const Row &row : kFamily) {
    ScriptValue r = Call(row.name, RightArguments(row));
    ExpectFailure(row, r);
    FreeValue(r);
  }
  // Checked once after the loop: a report from any of the 80 calls would still be in the console
  // text.
  EXPECT_EQ(TakeConsole(), "");
  EXPECT_FALSE(StoppingByError);
}

TEST_F(SteamOff, TheCheckerReportsCountsAndKindsAndKeepsTheFailureValue) {
  InitSteamFunctions();
  for (const Row &row : kFamily) {
    // The loop expects a report from every call it makes, so the rows with an unchecked argument
    // are left out, and steam_initialised with them.
    if (std::strchr(row.kinds, '-') != nullptr || std::strcmp(row.name, "steam_initialised") == 0) continue;
    const int n = static_cast<int>(std::strlen(row.kinds));
    // One argument too many and, where there are any, one too few.
    for (int count : {n + 1, n - 1}) {
      // A built-in without arguments has n - 1 = -1, so it gets only the call with one too many.
      if (count < 0) continue;
      std::vector<ScriptValue> values;
      // The arguments within the row's count keep their right kinds, so only the count can be at
      // fault. For "TR" the calls pass string, real, real and then a single string.
      for (int i = 0; i < count; ++i) values.push_back(ValueOfKind(i < n ? row.kinds[i] : 'R'));
      ScriptValue r = Call(row.name, std::move(values));
      ExpectFailure(row, r);
      FreeValue(r);
      EXPECT_EQ(TakeConsole().find(kIllegalArgumentCount) != std::string::npos, true) << row.name << " " << count;
    }
    // Each argument in turn of a wrong kind; a real carrying a ds mark is not a real.
    for (int wrong = 0; wrong < n; ++wrong) {
      for (bool mark : {false, true}) {
        // The marked pass applies to real arguments only. A "TRR" row thus makes five calls: one
        // for the string and two for each real.
        if (mark && row.kinds[wrong] != 'R') continue;
        std::vector<ScriptValue> values = RightArguments(row);
        if (mark) {
          // The value stays a real and only its mark changes, so this fails only if the checker
          // compares the whole kind word and not just the base kind.
          SetKindMark(values[static_cast<size_t>(wrong)], KIND_MARK_MAP);
        } else {
          // The right value is freed before it is overwritten, since a string or an array would
          // otherwise leak. A string argument is replaced by a real, and an argument of another
          // kind by a string.
          FreeValue(values[static_cast<size_t>(wrong)]);
          values[static_cast<size_t>(wrong)] = ValueOfKind(row.kinds[wrong] == 'T' ? 'R' : 'T');
        }
        ScriptValue r = Call(row.name, std::move(values));
        ExpectFailure(row, r);
        FreeValue(r);
        EXPECT_NE(TakeConsole().find(kIllegalArgumentType), std::string::npos) << row.name << " " << wrong;
      }
    }
  }
  EXPECT_FALSE(StoppingByError); // not fatal
}

TEST_F(SteamOff, AUserIdMustBeA64BitIntegerNotAReal) {
  InitSteamFunctions();
  // The second argument must be a 64-bit integer, and the real 5 is not converted to one. The
  // answer is this built-in's own failure value 0, while steam_set_achievement below answers -1.
  ScriptValue r = Call("steam_activate_overlay_user", {MakeString("steamid"), MakeReal(5)});
  EXPECT_EQ(KindWordOf(r), KIND_REAL);
  EXPECT_EQ(r.real, 0);
  EXPECT_NE(TakeConsole().find("Illegal argument type"), std::string::npos);
  EXPECT_EQ(Real("steam_set_achievement"), -1);
  EXPECT_NE(TakeConsole().find("Illegal argument count"), std::string::npos);
  EXPECT_EQ(Real("steam_set_achievement", {MakeReal(3)}), -1);
  EXPECT_NE(TakeConsole().find("Illegal argument type"), std::string::npos);
}

TEST_F(SteamOff, LanguagesReadNoArgumentAndInitialisedAnswersInAnyState) {
  InitSteamFunctions();
  // A string here and an array below both pass without a report, which is what '-' in the family
  // table means.
  EXPECT_EQ(Text("steam_current_game_language", {MakeString("x")}), "");
  ScriptValue array = ValueOfKind('A');
  EXPECT_EQ(Text("steam_available_languages", {array}), "");
  // 0 is the plain answer "not initialised" here, not the sign of a refused call.
  EXPECT_EQ(Real("steam_initialised"), 0);
  EXPECT_EQ(TakeConsole(), "");
}

TEST_F(SteamOff, ConversionsRoundHalvesToEvenAndTruncateTowardZero) {
  struct Case {
    double in;
    int32_t rounded, truncated;
  };
  // 2.5 to 2 rules out rounding halves up, and 3.5 to 4 rules out rounding them down. -2.9
  // truncates to -2, where a floor would give -3.
  const Case cases[] = {{2.5, 2, 2}, {3.5, 4, 3}, {2.9, 3, 2}, {-2.9, -3, -2}, {-2.5, -2, -2}, {0.4, 0, 0}};
  for (const Case &c : cases) {
    ScriptValue v = MakeReal(c.in);
    EXPECT_EQ(SteamArg_Rounded(&v, 0), c.rounded) << c.in;
    EXPECT_EQ(SteamArg_Truncated(&v, 0), c.truncated) << c.in;
  }
}

TEST_F(SteamOff, TheLetterCheckerMatchesTheVariadicOne) {
  ScriptValue args[3] = {MakeReal(1), MakeString("a"), MakeInt64(7)};
  EXPECT_TRUE(Builtin_CheckArgKinds(3, args, "RTI"));
  EXPECT_TRUE(Builtin_CheckArgs(3, args, 3, KIND_REAL, KIND_STRING, KIND_INT64));
  EXPECT_EQ(TakeConsole(), "");
  // The third argument is a 64-bit integer where the letters ask for a real, so the kind is
  // reported. The next call passes two arguments for three letters, so the count is reported.
  EXPECT_FALSE(Builtin_CheckArgKinds(3, args, "RTR"));
  EXPECT_NE(TakeConsole().find(kIllegalArgumentType), std::string::npos);
  EXPECT_FALSE(Builtin_CheckArgKinds(2, args, "RTI"));
  EXPECT_NE(TakeConsole().find(kIllegalArgumentCount), std::string::npos);
  // With no letters there is nothing to read, so a null argument list must be accepted.
  EXPECT_TRUE(Builtin_CheckArgKinds(0, nullptr, ""));
  EXPECT_EQ(Builtin_KindOfLetter('A'), KIND_ARRAY);
  for (ScriptValue &v : args) FreeValue(v);
}

} // namespace
} // namespace steamtest
