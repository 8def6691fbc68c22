// The main paths of the Steam layer in a running game over the stand-in: the
// program's start-up starts the layer from the archive's app id, the game's
// steps tick it, and the answers reach the game's object as event 69.
#include "SteamGame.h"

#include "Files/Steam/Steam_Init.h"

#include <fstream>
#include <sstream>

namespace steamtest {
namespace {

using SteamGame = SteamGameTest;

TEST_F(SteamGame, TheStartUpStartsTheLayerAndTheShutdownHookEndsIt) {
  Start();
  // The file is compared as a whole, so it must hold the bare digits; even a trailing newline
  // would fail here.
  std::ifstream file(AppIdFile());
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), "480");
  EXPECT_TRUE(Saw("steamfile:" + AppIdFile() + "\n"));
  EXPECT_TRUE(Saw("Steam_Init\n"));
  EXPECT_TRUE(Saw("Found 0 subscribed items\n"));
  EXPECT_EQ(Real("steam_initialised"), 1);
  EXPECT_EQ(Real("steam_get_app_id"), 480);
  // Eight registrations stand while no request is under way. Requests add to this base, and the
  // shutdown has to bring the number back to 0.
  EXPECT_EQ(Registered(), 8);
  Step();
  EXPECT_EQ(Count(Log(), "SteamAPI_RunCallbacks"), 1u);
  Steam_Shutdown();
  EXPECT_TRUE(Saw("Steam_Shutdown\n"));
  EXPECT_EQ(Registered(), 0);
  EXPECT_NE(Log().find("SteamAPI_Shutdown"), std::string::npos);
  Step();
  // One step ran before the shutdown and one after it, yet the count stays at 1: a step taken once
  // the layer has ended must not reach the library.
  EXPECT_EQ(Count(Log(), "SteamAPI_RunCallbacks"), 1u);
  EXPECT_EQ(Real("steam_get_app_id"), -1);
}

TEST_F(SteamGame, StatsWaitForTheirNoticeAndStoreOnceAStep) {
  // The value 7 is in the library before the layer starts, so the 0 read below comes from the
  // missing notice and not from a missing stat.
  Control<void (*)(const char *, int32_t)>("StandIn_SetStat")("kills", 7);
  Start();
  EXPECT_EQ(Real("steam_stats_ready"), 0);
  EXPECT_EQ(Real("steam_get_stat_int", {MakeString("kills")}), 0);
  Notice(Received(481, 1)); // another game's
  Step();
  EXPECT_EQ(Real("steam_stats_ready"), 0);
  Notice(Received(480, 1));
  Step();
  EXPECT_EQ(Real("steam_stats_ready"), 1);
  EXPECT_EQ(Real("steam_get_stat_int", {MakeString("kills")}), 7);

  TakeConsole();
  EXPECT_EQ(Real("steam_set_achievement", {MakeString("A")}), 1);
  EXPECT_EQ(Real("steam_set_achievement", {MakeString("B")}), 1);
  // A real becomes an integer stat by rounding, with halves going to the even neighbour: 2.5 is
  // stored as 2 here, and 3.5 as 4 further down.
  EXPECT_EQ(Real("steam_set_stat_int", {MakeString("kills"), MakeReal(2.5)}), 1);
  EXPECT_EQ(Control<int32_t (*)(const char *)>("StandIn_Stat")("kills"), 2);
  Step();
  // The three setters above share one store call in the next step. The step after that finds
  // nothing changed and stores nothing.
  EXPECT_EQ(Count(TakeConsole(), "StoreStats called\n"), 1u);
  Step();
  EXPECT_EQ(Count(TakeConsole(), "StoreStats called\n"), 0u);

  Control<void (*)(bool)>("StandIn_SetStoreResult")(false);
  EXPECT_EQ(Real("steam_set_stat_int", {MakeString("kills"), MakeReal(3.5)}), 1);
  EXPECT_EQ(Control<int32_t (*)(const char *)>("StandIn_Stat")("kills"), 4);
  // A refused store leaves the change waiting, so two steps make two calls. Once the result is
  // true again, the first of two further steps stores and the second has nothing left to send,
  // which gives one call.
  Step(2);
  EXPECT_EQ(Count(TakeConsole(), "StoreStats called\n"), 2u);
  Control<void (*)(bool)>("StandIn_SetStoreResult")(true);
  Step(2);
  EXPECT_EQ(Count(TakeConsole(), "StoreStats called\n"), 1u);
}

TEST_F(SteamGame, ALeaderboardDownloadFindsTheBoardOnceAndAnswersWithItsEntries) {
  const int32_t details[] = {0x64636261};
  auto entry = Control<void (*)(const char *, uint64_t, int, int, const int32_t *, int)>(
      "StandIn_AddLeaderboardEntry");
  // User 7 has one detail word and user 8 has none, so just the first entry of the expected text
  // carries a "data" key. The quotes and the backslash in the first name show that names are
  // escaped in that text.
  entry("best", 7, 1, 900, details, 1);
  entry("best", 8, 2, 800, nullptr, 0);
  Control<void (*)(uint64_t, const char *, bool)>("StandIn_SetFriendName")(7, "A \"q\" \\ b", true);
  Control<void (*)(uint64_t, const char *, bool)>("StandIn_SetFriendName")(8, "Bo", true);
  Start();
  TakeConsole();
  const double id = Real("steam_download_scores", {MakeString("best"), MakeReal(1), MakeReal(10)});
  EXPECT_EQ(Count(Log(), "FindLeaderboard best"), 1u);
  // Two answers have to come in turn: the find must deliver the handle before the download can be
  // sent, and the download then waits for its own.
  Step(3);
  EXPECT_TRUE(Saw("Sending queued LB get: best, " + std::to_string(static_cast<int>(id)) + ", 0, 1, 10 \n"))
      << Console();
  ASSERT_EQ(Events().size(), 1u);
  const SteamEvent *e = EventOf("leaderboard_download", id);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->texts.at("lb_name"), "best");
  EXPECT_EQ(e->reals.at("num_entries"), 2);
  EXPECT_EQ(e->texts.at("entries"),
            "{\n\"entries\": [\n"
            "{ \"name\":\"A \\\"q\\\" \\\\ b\" , \"score\":900 , \"rank\":1, \"data\":\"YWJjZA==\" },\n"
            "{ \"name\":\"Bo\" , \"score\":800 , \"rank\":2 }\n"
            "]}");
  // Two creates before the answer make one call.
  EXPECT_EQ(Real("steam_create_leaderboard", {MakeString("new"), MakeReal(2), MakeReal(1)}), 1);
  EXPECT_EQ(Real("steam_create_leaderboard", {MakeString("new"), MakeReal(2), MakeReal(1)}), 1);
  EXPECT_EQ(Count(Log(), "FindOrCreateLeaderboard new 2 1"), 1u);
  // A board that is not there: the download fails, the upload goes nowhere.
  const double missing = Real("steam_download_scores", {MakeString("nope"), MakeReal(1), MakeReal(3)});
  // This upload names the same absent board as the download. It has no event to look for, so the
  // proof is that the log holds no upload call at the end.
  Real("steam_upload_score", {MakeString("nope"), MakeReal(5)});
  Step(3);
  const SteamEvent *failed = EventOf("leaderboard_download", missing);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->reals.at("status"), -1);
  EXPECT_EQ(Log().find("UploadLeaderboardScore"), std::string::npos);
}

TEST_F(SteamGame, PersonaNamesKnownAtOnceOrWhenTheirNoticeComes) {
  Control<void (*)(uint64_t, const char *, bool)>("StandIn_SetFriendName")(11, "Known", true);
  Control<void (*)(uint64_t, const char *, bool)>("StandIn_SetFriendName")(22, "Later", false);
  Start();
  const double known = Real("steam_get_user_persona_name", {MakeInt64(11)});
  Step();
  ASSERT_EQ(Events().size(), 1u);
  const SteamEvent *k = EventOf("user_persona_name", known);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->texts.at("persona_name"), "Known");
  EXPECT_EQ(k->int64s.at("steamid"), 11);

  const double later = Real("steam_get_user_persona_name", {MakeInt64(22)});
  // The notice for user 33 must leave the request for user 22 waiting, so the event count stays at
  // 1. The second notice for user 22 finds the request already answered: the count reaches 2, not
  // 3.
  PersonaStateChange_t other{33, 1}, own{22, 1};
  Notice(other);
  Step();
  EXPECT_EQ(Events().size(), 1u);
  Notice(own);
  Notice(own);
  Step();
  ASSERT_EQ(Events().size(), 2u);
  const SteamEvent *l = EventOf("user_persona_name", later);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->texts.at("persona_name"), "Later");
}

TEST_F(SteamGame, OverlayPagesAndTheScreenshotFlag) {
  Start();
  const char *pages[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup", "Achievements"};
  for (int i = 0; i < 6; ++i) {
    // The page number is cut, not rounded: 0.9 still opens page 0 and 5.9 page 5. Rounding would
    // shift each page by one and turn 5.9 into 6, which is refused below.
    EXPECT_EQ(Real("steam_activate_overlay", {MakeReal(i + 0.9)}), 1);
    EXPECT_NE(Log().find(std::string("ActivateGameOverlay ") + pages[i] + "\n"), std::string::npos) << i;
  }
  EXPECT_EQ(Real("steam_activate_overlay", {MakeReal(6)}), 0);
  EXPECT_EQ(Real("steam_is_screenshot_requested"), 0);
  Notice(ScreenshotRequested_t{});
  Step();
  // Reading the flag also clears it, so the second read gives 0 although no step lies between the
  // two.
  EXPECT_EQ(Real("steam_is_screenshot_requested"), 1);
  EXPECT_EQ(Real("steam_is_screenshot_requested"), 0);
}

TEST_F(SteamGame, CloudFilesAndAWorkshopPublish) {
  Start();
  EXPECT_EQ(Real("steam_file_write", {MakeString("level.dat"), MakeString("hello"), MakeReal(5)}), 1);
  EXPECT_EQ(Text("steam_file_read", {MakeString("level.dat")}), "hello");
  EXPECT_EQ(Real("steam_file_size", {MakeString("level.dat")}), 5);
  EXPECT_EQ(Real("steam_file_exists", {MakeString("level.dat")}), 1);
  TakeConsole();
  EXPECT_EQ(Text("steam_file_read", {MakeString("none.dat")}), "");
  EXPECT_EQ(TakeConsole(), "File read failed: file does not exist\n");

  EXPECT_EQ(Real("steam_publish_workshop_file",
                 {MakeString("level.dat"), MakeString(""), MakeString("Title"), MakeString("About")}),
            1);
  // The first publish has had no step in which to finish, so a second one is refused with 0. The
  // single FileShare line below shows that it did not reach the library.
  EXPECT_EQ(Real("steam_publish_workshop_file",
                 {MakeString("level.dat"), MakeString(""), MakeString("Title"), MakeString("About")}),
            0);
  Step(2);
  EXPECT_EQ(Count(Log(), "FileShare level.dat"), 1u);
  EXPECT_NE(Log().find("PublishWorkshopFile level.dat [] 480 Title About 0 0"), std::string::npos);
  EXPECT_TRUE(Saw("workshop publish success\n"));
  // None of this reaches the game as an event.
  EXPECT_TRUE(Events().empty());

  EXPECT_EQ(Real("steam_file_delete", {MakeString("level.dat")}), 1);
  EXPECT_EQ(Real("steam_file_exists", {MakeString("level.dat")}), 0);
}

} // namespace
} // namespace steamtest
