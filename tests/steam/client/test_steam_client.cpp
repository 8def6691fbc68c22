// The Steam layer over the stand-in client library: the start and shutdown,
// stats and achievements, overlay, identity, persona names, screenshots and
// cloud files, through the steam_* built-ins and event 69.
#include "StandInTest.h"
#include "Files/Run/Run_Async.h"

#include <cstring>

namespace steamtest {
namespace {

using SteamClient = StandInTest;

TEST_F(SteamClient, StartsTheClientAndShutsItDownInOrder) {
  Start();
  EXPECT_TRUE(Steam_IsInitialised());
  EXPECT_EQ(Real("steam_initialised"), 1);
  const std::string log = Log();
  EXPECT_NE(log.find("SteamAPI_Init\nSetWarningMessageHook\nRegisterCallback 1102\nRegisterCallback 1103\n"
                     "RegisterCallback 1101\nRequestCurrentStats\nRegisterCallback 2302\nHookScreenshots 1\n"
                     "RegisterCallback 331\nRegisterCallback 1321\nRegisterCallback 1322\nRegisterCallback 3405\n"),
            std::string::npos)
      << log;
  // The warning text is data, not a format.
  EXPECT_TRUE(Saw("stand-in warning %s\n"));
  // One for each RegisterCallback line in the log above: 1102, 1103, 1101, 2302, 331, 1321, 1322
  // and 3405. Later tests count their extra listeners on top of these eight.
  EXPECT_EQ(Registered(), 8);
  Steam_Tick();
  EXPECT_EQ(Count(Log(), "SteamAPI_RunCallbacks"), 1u);
  Steam_Shutdown();
  EXPECT_TRUE(Saw("Steam_Shutdown\n"));
  EXPECT_EQ(Registered(), 0);
  // These three go in the reverse of the order in which they were registered.
  EXPECT_NE(Log().find("UnregisterCallback 1101\nUnregisterCallback 1103\nUnregisterCallback 1102\n"),
            std::string::npos);
  EXPECT_NE(Log().find("SteamAPI_Shutdown"), std::string::npos);
  EXPECT_FALSE(Steam_IsInitialised());
  // A tick after the shutdown must not reach the library, so the count of callback runs stays at
  // the 1 left by the tick before it.
  Steam_Tick();
  EXPECT_EQ(Count(Log(), "SteamAPI_RunCallbacks"), 1u);
  // Shutdown leaves no failed start behind: the next game starts afresh.
  TakeConsole();
  // The console was emptied just before, so the last check sees only what this second start
  // prints.
  Steam_Init();
  EXPECT_TRUE(Steam_IsInitialised());
  EXPECT_FALSE(Saw("Steam already initialised"));
}

TEST_F(SteamClient, AnAbsentClientLeavesTheLayerOff) {
  // Set before Start, because the start itself asks the library and acts on the answer.
  Control<void (*)(bool)>("StandIn_SetInitResult")(false);
  Start();
  EXPECT_FALSE(Steam_IsInitialised());
  EXPECT_TRUE(Saw("SteamAPI_Init() failed\n"));
  EXPECT_TRUE(Saw("SteamInit failed: Steam must be running to play this game (SteamAPI_Init() failed)\n"));
  // With the layer off the queries still answer: -1 for the app id and an empty name. A running
  // layer that lacks its interfaces gives "Unknown" for the name instead, as IdentityQueries
  // shows.
  EXPECT_EQ(Real("steam_get_app_id"), -1);
  EXPECT_EQ(Text("steam_get_persona_name"), "");
  EXPECT_EQ(Registered(), 0);
}

TEST_F(SteamClient, StatsAnswerOnlyOnceTheyArrivedForThisGame) {
  // The library holds 7 from the beginning, so the 0 read before the notice comes from the layer
  // holding the value back, not from a missing stat.
  Control<void (*)(const char *, int32_t)>("StandIn_SetStat")("kills", 7);
  Start();
  EXPECT_EQ(Real("steam_stats_ready"), 0);
  EXPECT_EQ(Real("steam_set_achievement", {MakeString("A")}), 0);
  EXPECT_EQ(Real("steam_get_stat_int", {MakeString("kills")}), 0);
  EXPECT_EQ(Real("steam_reset_all_stats"), 0);
  // The refused calls above must not leave a store waiting, or this tick would send it.
  Steam_Tick();
  EXPECT_FALSE(Saw("StoreStats called"));

  // Notice only queues the record; the layer sees it at the next Steam_Tick. Game 481 does not
  // match app id 480, so the stats stay closed.
  Notice(Received(481, 1)); // another game's notice
  Steam_Tick();
  EXPECT_EQ(Real("steam_stats_ready"), 0);
  EXPECT_FALSE(Saw("Received stats"));

  Notice(Received(480, 1));
  Steam_Tick();
  EXPECT_TRUE(Saw("Received stats and achievements from Steam\n"));
  EXPECT_EQ(Real("steam_stats_ready"), 1);
  EXPECT_EQ(Real("steam_get_stat_int", {MakeString("kills")}), 7);
  EXPECT_EQ(Real("steam_get_stat_int", {MakeString("unknown")}), 0);

  TakeConsole();
  // Two achievements and a stat change within one step share a single store at the next tick, and
  // the tick after that has nothing left to send.
  EXPECT_EQ(Real("steam_set_achievement", {MakeString("A")}), 1);
  EXPECT_EQ(Real("steam_set_achievement", {MakeString("B")}), 1);
  // A real is rounded to the nearest integer with halves going to the even one: 2.5 is stored as 2
  // here, and 3.5 as 4 further down. Plain truncation would give 3 for the second.
  EXPECT_EQ(Real("steam_set_stat_int", {MakeString("kills"), MakeReal(2.5)}), 1);
  EXPECT_EQ(Control<int32_t (*)(const char *)>("StandIn_Stat")("kills"), 2);
  EXPECT_EQ(Real("steam_get_achievement", {MakeString("A")}), 1);
  EXPECT_EQ(Real("steam_get_achievement", {MakeString("C")}), 0);
  Steam_Tick();
  // TakeConsole empties the text as it returns it, so each count covers only the ticks since the
  // last take.
  EXPECT_EQ(Count(TakeConsole(), "StoreStats called\n"), 1u);
  Steam_Tick();
  EXPECT_EQ(Count(TakeConsole(), "StoreStats called\n"), 0u);

  // A store the library refuses is tried again at every step.
  Control<void (*)(bool)>("StandIn_SetStoreResult")(false);
  EXPECT_EQ(Real("steam_set_stat_int", {MakeString("kills"), MakeReal(3.5)}), 1);
  EXPECT_EQ(Control<int32_t (*)(const char *)>("StandIn_Stat")("kills"), 4);
  Steam_Tick();
  Steam_Tick();
  EXPECT_EQ(Count(TakeConsole(), "StoreStats called\n"), 2u);
  // The change is still waiting after two refusals. The first tick now stores it and the second
  // finds nothing to do, which makes one line for two ticks.
  Control<void (*)(bool)>("StandIn_SetStoreResult")(true);
  Steam_Tick();
  Steam_Tick();
  EXPECT_EQ(Count(TakeConsole(), "StoreStats called\n"), 1u);

  // The two resets differ in the flag handed to ResetAllStats: 0 for the stats alone, 1 when the
  // achievements go too.
  EXPECT_EQ(Real("steam_reset_all_stats"), 1);
  EXPECT_NE(Log().find("ResetAllStats 0"), std::string::npos);
  EXPECT_EQ(Real("steam_reset_all_stats_achievements"), 1);
  EXPECT_NE(Log().find("ResetAllStats 1"), std::string::npos);
}

TEST_F(SteamClient, StoreNoticesLogTheirResult) {
  Start();
  // The start's own lines are dropped, because the checks below compare the whole console text and
  // so also prove that each notice prints exactly one line.
  TakeConsole();
  struct Case {
    int result;
    const char *line;
  };
  const Case cases[] = {
      {1, "StoreStats - success\n"}, {8, "StoreStats - some failed to validate\n"}, {2, "Error storing stats\n"}};
  // Results 1 and 8 have lines of their own; 2 stands for the other failures, which get the
  // general error line.
  for (const Case &c : cases) {
    UserStatsStored_t r{};
    r.m_nGameID = 480;
    r.m_eResult = c.result;
    Notice(r);
    Steam_Tick();
    EXPECT_EQ(TakeConsole(), c.line);
  }
  UserAchievementStored_t a{};
  a.m_nGameID = 480;
  Notice(a);
  Steam_Tick();
  EXPECT_EQ(TakeConsole(), "achievement store SUCCESS\n");
}

TEST_F(SteamClient, OverlayPagesAndItsNotices) {
  Start();
  const char *pages[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup", "Achievements"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Real("steam_activate_overlay", {MakeReal(i)}), 1);
    EXPECT_NE(Log().find(std::string("ActivateGameOverlay ") + pages[i] + "\n"), std::string::npos) << i;
  }
  // The valid pages are 0 to 5, so both neighbours of the range are refused with 0.
  EXPECT_EQ(Real("steam_activate_overlay", {MakeReal(6)}), 0);
  EXPECT_EQ(Real("steam_activate_overlay", {MakeReal(-1)}), 0);
  // The loop has already opened Players once, so the check is for one more entry. Page 2.9 is cut
  // to 2, where rounding as the stats do would give 3, Settings.
  const size_t before = Count(Log(), "ActivateGameOverlay Players");
  EXPECT_EQ(Real("steam_activate_overlay", {MakeReal(2.9)}), 1);
  EXPECT_EQ(Count(Log(), "ActivateGameOverlay Players"), before + 1);

  // The flag follows the client's notices, not the requests: it is still 0 after all the pages
  // opened above.
  EXPECT_EQ(Real("steam_is_overlay_activated"), 0);
  GameOverlayActivated_t on{1}, off{0};
  Notice(on);
  Steam_Tick();
  EXPECT_TRUE(Saw("Steam overlay now active\n"));
  EXPECT_EQ(Real("steam_is_overlay_activated"), 1);
  Notice(off);
  Steam_Tick();
  EXPECT_TRUE(Saw("Steam overlay now inactive\n"));
  EXPECT_EQ(Real("steam_is_overlay_activated"), 0);

  EXPECT_EQ(Real("steam_is_overlay_enabled"), 1);
  EXPECT_EQ(Real("steam_activate_overlay_browser", {MakeString("http://x/")}), 1);
  EXPECT_NE(Log().find("ActivateGameOverlayToWebPage http://x/"), std::string::npos);
  // The id must stay a 64-bit integer all the way. A double of this size moves in steps of 256, so
  // the final 5 would be lost and the log would end in 648 instead of 653.
  EXPECT_EQ(Real("steam_activate_overlay_user", {MakeString("steamid"), MakeInt64(0x1100001000000005LL)}), 1);
  EXPECT_NE(Log().find("ActivateGameOverlayToUser steamid 1224979167364251653"), std::string::npos);
  EXPECT_EQ(Real("steam_activate_overlay_store", {MakeReal(480)}), 1);
  EXPECT_NE(Log().find("ActivateGameOverlayToStore 480"), std::string::npos);
}

TEST_F(SteamClient, IdentityQueries) {
  // The low 32 bits of this id are 5, which is what steam_get_user_account_id must return below.
  // The full value is too large for a double to hold exactly, so the id has to come back as an
  // int64.
  Control<void (*)(bool, uint64_t)>("StandIn_SetUser")(true, 0x7700000100000005ULL);
  Control<void (*)(const char *, const char *)>("StandIn_SetLanguages")("german", "german,french");
  Control<void (*)(const char *)>("StandIn_SetPersonaName")("Ada");
  Start();
  EXPECT_EQ(Real("steam_is_user_logged_on"), 1);
  ScriptValue id = Call("steam_get_user_steam_id");
  ASSERT_EQ(KindWordOf(id), KIND_INT64);
  EXPECT_EQ(static_cast<uint64_t>(id.v64), 0x7700000100000005ULL);
  EXPECT_EQ(Real("steam_get_user_account_id"), 5);
  EXPECT_EQ(Real("steam_get_app_id"), 480);
  EXPECT_EQ(Text("steam_get_persona_name"), "Ada");
  EXPECT_EQ(Text("steam_current_game_language", {MakeReal(0)}), "german");
  EXPECT_EQ(Text("steam_available_languages", {MakeString("ignored")}), "german,french");

  // Without the interfaces the answers fall back.
  Control<void (*)(bool)>("StandIn_SetNullInterfaces")(true);
  EXPECT_EQ(Real("steam_activate_overlay", {MakeReal(0)}), 0);
  EXPECT_EQ(Real("steam_is_overlay_enabled"), 0);
  EXPECT_EQ(Text("steam_get_persona_name"), "Unknown");
  EXPECT_EQ(Text("steam_current_game_language", {MakeReal(0)}), "");
  EXPECT_EQ(Real("steam_is_cloud_enabled_for_app"), 0);
  // The interfaces are put back before the teardown, which still has a running layer to reset.
  Control<void (*)(bool)>("StandIn_SetNullInterfaces")(false);
}

// The call returns a request id at once and the name follows in event 69 under the same id. The
// last argument of StandIn_SetFriendName says whether the client already knows the name.
TEST_F(SteamClient, AKnownPersonaNamePostsAtOnceAnUnknownOneWhenItsNoticeComes) {
  Control<void (*)(uint64_t, const char *, bool)>("StandIn_SetFriendName")(11, "Known", true);
  Control<void (*)(uint64_t, const char *, bool)>("StandIn_SetFriendName")(22, "Later", false);
  Start();
  const double known = Real("steam_get_user_persona_name", {MakeInt64(11)});
  // No Steam_Tick is needed for the known name: its event is already posted and only waits for the
  // async dispatch.
  Async_Tick();
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].reals["id"], known);
  EXPECT_EQ(Events()[0].texts["event_type"], "user_persona_name");
  EXPECT_EQ(Events()[0].texts["persona_name"], "Known");
  EXPECT_EQ(Events()[0].int64s["steamid"], 11);

  const double later = Real("steam_get_user_persona_name", {MakeInt64(22)});
  EXPECT_GT(later, known);
  // The unknown name adds one listener to the eight of the start; it goes away again once its
  // event is posted.
  EXPECT_EQ(Registered(), 9);
  // User 33 is not the one asked for, so that notice must leave the request waiting and post
  // nothing.
  PersonaStateChange_t other{33, 1}, own{22, 1};
  Notice(other);
  Steam_Tick();
  Async_Tick();
  EXPECT_EQ(Events().size(), 1u);
  Notice(own);
  Notice(own); // the listener is gone after its one event
  Steam_Tick();
  Async_Tick();
  ASSERT_EQ(Events().size(), 2u);
  EXPECT_EQ(Events()[1].reals["id"], later);
  EXPECT_EQ(Events()[1].texts["persona_name"], "Later");
  EXPECT_EQ(Events()[1].int64s["steamid"], 22);
  EXPECT_EQ(Registered(), 8);
}

TEST_F(SteamClient, PendingPersonaRequestsAreFreedAtShutdown) {
  Start();
  // Neither name is known to the client, so both requests wait, each with its own listener: 8 + 2
  // = 10. Shutdown has to release these along with the eight.
  Real("steam_get_user_persona_name", {MakeInt64(5)});
  Real("steam_get_user_persona_name", {MakeInt64(6)});
  EXPECT_EQ(Registered(), 10);
  Steam_Shutdown();
  EXPECT_EQ(Registered(), 0);
  EXPECT_EQ(Count(TakeConsole(), "dropping a pending persona request"), 2u);
}

TEST_F(SteamClient, ScreenshotRequestsAreReadAndClearedAndMissingFilesRefused) {
  Start();
  EXPECT_EQ(Real("steam_is_screenshot_requested"), 0);
  Notice(ScreenshotRequested_t{});
  Steam_Tick();
  EXPECT_EQ(Real("steam_is_screenshot_requested"), 1);
  // Reading the request clears it, so one notice is reported once.
  EXPECT_EQ(Real("steam_is_screenshot_requested"), 0);

  EXPECT_EQ(Real("steam_send_screenshot", {MakeString("missing.png"), MakeReal(4), MakeReal(4)}), -1);
  EXPECT_TRUE(Saw("steam_send_screenshot: failed to find file missing.png\n"));
  // The line must carry all 1100 characters of the name, neither cut short nor overrunning a
  // buffer.
  const std::string longName(1100, 'a');
  EXPECT_EQ(Real("steam_send_screenshot", {MakeString(longName.c_str()), MakeReal(4), MakeReal(4)}), -1);
  EXPECT_TRUE(Saw("steam_send_screenshot: failed to find file " + longName + "\n"));
  EXPECT_EQ(Log().find("AddScreenshotToLibrary"), std::string::npos);
}

TEST_F(SteamClient, CloudFlagsQuotaAndWrites) {
  // The app and account flags differ so that a mix-up would show, and the total of 5000000000 is
  // above 4294967295, so a quota narrowed to 32 bits would fail.
  Control<void (*)(bool, bool, uint64_t, uint64_t)>("StandIn_SetCloud")(true, false, 5000000000ULL, 1234);
  Start();
  EXPECT_EQ(Real("steam_is_cloud_enabled_for_app"), 1);
  EXPECT_EQ(Real("steam_is_cloud_enabled_for_account"), 0);
  EXPECT_EQ(Real("steam_get_quota_total"), 5000000000.0);
  EXPECT_EQ(Real("steam_get_quota_free"), 1234);
  EXPECT_EQ(Real("steam_file_persisted", {MakeString("save.txt")}), 0);
  // The third argument is the number of bytes to write: 3 of "hello" leaves "hel".
  EXPECT_EQ(Real("steam_file_write", {MakeString("save.txt"), MakeString("hello"), MakeReal(3)}), 1);
  EXPECT_STREQ(Control<const char *(*)(const char *)>("StandIn_CloudFile")("save.txt"), "hel");
  // The log fixes the order: forget the old file, write the new one, then set its sync platforms,
  // with all 32 bits set.
  EXPECT_NE(Log().find("FileForget save.txt\nFileWrite save.txt 3\nSetSyncPlatforms save.txt 4294967295\n"),
            std::string::npos);
  EXPECT_EQ(Real("steam_file_persisted", {MakeString("save.txt")}), 1);
  // A count past the text is held to the text.
  EXPECT_EQ(Real("steam_file_write", {MakeString("b.txt"), MakeString("ab"), MakeReal(1000)}), 1);
  EXPECT_STREQ(Control<const char *(*)(const char *)>("StandIn_CloudFile")("b.txt"), "ab");
}

TEST_F(SteamClient, CloudReadDeleteExistsAndSize) {
  auto setFile = Control<void (*)(const char *, const char *)>("StandIn_SetCloudFile");
  setFile("a.txt", "abc");
  setFile("empty.txt", "");
  Start();
  // Emptied so that the silence after the empty file's read can be checked exactly; both reads
  // return "" and only the console tells them apart.
  TakeConsole();
  EXPECT_EQ(Text("steam_file_read", {MakeString("a.txt")}), "abc");
  EXPECT_EQ(Real("steam_file_exists", {MakeString("a.txt")}), 1);
  EXPECT_EQ(Real("steam_file_size", {MakeString("a.txt")}), 3);
  // An empty file reads as nothing, silently; a missing one with its line.
  EXPECT_EQ(Text("steam_file_read", {MakeString("empty.txt")}), "");
  EXPECT_EQ(TakeConsole(), "");
  EXPECT_EQ(Text("steam_file_read", {MakeString("none.txt")}), "");
  EXPECT_EQ(TakeConsole(), "File read failed: file does not exist\n");
  EXPECT_EQ(Real("steam_file_delete", {MakeString("a.txt")}), 1);
  EXPECT_EQ(Real("steam_file_exists", {MakeString("a.txt")}), 0);
  EXPECT_EQ(Real("steam_file_size", {MakeString("a.txt")}), 0);
  EXPECT_EQ(Real("steam_file_delete", {MakeString("a.txt")}), 0);
}

TEST_F(SteamClient, CloudWriteFileCopiesALocalFile) {
  Start();
  char path[1024];
  // The test writes to the save area path, while the built-in gets the bare name and must find the
  // same file there itself.
  ASSERT_TRUE(SaveAreaPath(path, sizeof path, "steam_local.txt"));
  FILE *file = std::fopen(path, "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fputs("local bytes", file);
  std::fclose(file);
  EXPECT_EQ(Real("steam_file_write_file", {MakeString("cloud.txt"), MakeString("steam_local.txt")}), 1);
  EXPECT_STREQ(Control<const char *(*)(const char *)>("StandIn_CloudFile")("cloud.txt"), "local bytes");
  // With the local file gone the same call must fail, even though cloud.txt still exists in the
  // cloud from the first copy.
  std::remove(path);
  TakeConsole();
  EXPECT_EQ(Real("steam_file_write_file", {MakeString("cloud.txt"), MakeString("steam_local.txt")}), 0);
  EXPECT_EQ(TakeConsole(), "Failed to find local file steam_local.txt\n");
}

// Adds the two cloud files that sharing and publishing need, and starts the layer with an empty
// console. The base SetUp has to run first, since it opens the library that Control looks in.
class SteamCloudShare : public SteamClient {
protected:
  void SetUp() override {
    SteamClient::SetUp();
    auto setFile = Control<void (*)(const char *, const char *)>("StandIn_SetCloudFile");
    setFile("level.dat", "L");
    setFile("shot.png", "P");
    Start();
    TakeConsole();
  }
  // `zero` makes the library refuse the calls, so no answer ever comes; `io` makes the answer
  // arrive marked as an IO failure.
  void Results(bool zero, bool io) { Control<void (*)(bool, bool)>("StandIn_SetCallResults")(zero, io); }
  // Queues the result for a coming share, used in order; with none queued a share succeeds.
  void ShareResult(int code) { Control<void (*)(int)>("StandIn_QueueShareResult")(code); }
  double Publish(const char *preview) {
    return Real("steam_publish_workshop_file",
                {MakeString("level.dat"), MakeString(preview), MakeString("Title"), MakeString("About")});
  }
};

TEST_F(SteamCloudShare, ASharedFileReportsItsResult) {
  EXPECT_EQ(Real("steam_file_share", {MakeString("missing")}), 0);
  EXPECT_EQ(TakeConsole(), "File share failed: \"missing\" does not exist, must write first\n");
  EXPECT_EQ(Log().find("FileShare missing"), std::string::npos);

  struct Case {
    int code;
    bool io;
    const char *line;
  };
  // The last case pairs the success code 1 with an IO failure: the failure must win over the code.
  const Case cases[] = {{1, false, "File share success\n"},
                        {5, false, "File share failed with error: 5\n"},
                        {1, true, "File share failed : IO Failure\n"}};
  for (const Case &c : cases) {
    ShareResult(c.code);
    Results(false, c.io);
    EXPECT_EQ(Real("steam_file_share", {MakeString("level.dat")}), 1);
    EXPECT_EQ(TakeConsole(), "Uploading level.dat to cloud...\n");
    Steam_Tick();
    EXPECT_EQ(TakeConsole(), c.line);
  }
  EXPECT_EQ(Registered(), 8); // only the eight notices: every answered share let go of its call
}

// A publish takes two ticks: the first delivers the share answers and sends the publish request,
// the second delivers its result. Until then another publish is refused with 0.
TEST_F(SteamCloudShare, PublishTable) {
  // An empty preview: one share, then the publish with the empty preview name.
  EXPECT_EQ(Publish(""), 1);
  EXPECT_EQ(Publish(""), 0);
  EXPECT_NE(TakeConsole().find("Workshop publish already in progress...\n"), std::string::npos);
  Steam_Tick();
  EXPECT_EQ(Count(Log(), "FileShare level.dat"), 1u);
  EXPECT_NE(Log().find("PublishWorkshopFile level.dat [] 480 Title About 0 0"), std::string::npos);
  EXPECT_EQ(Publish(""), 0); // still waiting for the publish result
  Steam_Tick();
  EXPECT_NE(TakeConsole().find("workshop publish success\n"), std::string::npos);

  // A failed first share of two: nothing published, the next publish accepted.
  ShareResult(9);
  // With a preview there are two shares, answered in the same tick: 9 for the first and 1 for the
  // second. The later success must not hide the earlier failure, so the count of publish requests
  // stays at the 1 from the part above.
  ShareResult(1);
  EXPECT_EQ(Publish("shot.png"), 1);
  Steam_Tick();
  const std::string console = TakeConsole();
  EXPECT_NE(console.find("File share failed with error: 9\n"), std::string::npos);
  EXPECT_NE(console.find("File share success\n"), std::string::npos);
  EXPECT_EQ(Count(Log(), "PublishWorkshopFile"), 1u);
  // Being accepted shows that the failed attempt no longer counts as in progress. No results are
  // queued now, so both shares succeed and the publish goes out.
  EXPECT_EQ(Publish("shot.png"), 1);
  Steam_Tick();
  Steam_Tick();
  EXPECT_NE(Log().find("PublishWorkshopFile level.dat [shot.png] 480"), std::string::npos);

  // A refused publish result.
  Control<void (*)(int)>("StandIn_SetPublishResult")(2);
  EXPECT_EQ(Publish(""), 1);
  Steam_Tick();
  Steam_Tick();
  EXPECT_NE(TakeConsole().find("Error publishing to workshop - error code 2\n"), std::string::npos);

  // Both names are checked before anything is shared: first a missing content file, then, below, a
  // missing preview.
  EXPECT_EQ(
      Real("steam_publish_workshop_file", {MakeString("nofile"), MakeString(""), MakeString("T"), MakeString("D")}),
      0);
  EXPECT_EQ(TakeConsole(), "Write file \"nofile\" to remote storage first\n");
  EXPECT_EQ(Publish("nopreview"), 0);
  EXPECT_EQ(TakeConsole(), "Write file \"nopreview\" to remote storage first\n");
}

TEST_F(SteamCloudShare, ARefusedCallIsNeverAnswered) {
  // The built-in still returns 1 for a refused call. Its handler then waits with no answer to free
  // it, and the tick neither prints a result nor changes the registrations.
  Results(true, false);
  EXPECT_EQ(Real("steam_file_share", {MakeString("level.dat")}), 1);
  const int registered = Registered();
  Steam_Tick();
  EXPECT_EQ(TakeConsole().find("File share"), std::string::npos);
  EXPECT_EQ(Registered(), registered);
  Steam_Shutdown(); // the waiting handler is freed with the layer
  EXPECT_TRUE(Saw("dropping a pending file share"));
}

TEST_F(SteamCloudShare, SharesStillPendingAtShutdownAreUnregisteredAndFreed) {
  // No tick follows, so the shares of level.dat and shot.png are both unanswered: 8 notices and 2
  // call results make the 10 registered. Shutdown must unregister each share as well as free it.
  EXPECT_EQ(Publish("shot.png"), 1);
  EXPECT_EQ(Registered(), 10);
  Steam_Shutdown();
  EXPECT_EQ(Registered(), 0);
  EXPECT_EQ(Count(TakeConsole(), "dropping a pending file share"), 2u);
  EXPECT_EQ(Count(Log(), "UnregisterCallResult"), 2u);
}

} // namespace
} // namespace steamtest
