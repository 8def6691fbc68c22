// Leaderboards over the stand-in: the first use of a name finds it, requests
// wait for the handle, and outcomes arrive as event 69.
#include "StandInTest.h"
#include "Files/Run/Run_Async.h"

#include "Files/Buffer/IBuffer.h"

#include <cstring>

namespace steamtest {
namespace {

class SteamLeaderboards : public StandInTest {
protected:
  // The buffer functions are set up here because one of the tests uploads its details from script
  // buffers.
  void SetUp() override {
    StandInTest::SetUp();
    InitBufferFunctions();
  }
  // Without details the count passed on is 0, and the pointer, which may be null for an empty
  // vector, goes with it.
  void Entry(const char *board, uint64_t user, int rank, int score, std::vector<int32_t> details = {}) {
    Control<void (*)(const char *, uint64_t, int, int, const int32_t *, int)>("StandIn_AddLeaderboardEntry")(
        board, user, rank, score, details.data(), static_cast<int>(details.size()));
  }
  void Friend(uint64_t user, const char *name) {
    Control<void (*)(uint64_t, const char *, bool)>("StandIn_SetFriendName")(user, name, true);
  }
  // Runs the library's callbacks, then the dispatch, a few times.
  void Steps(int n = 3) {
    // Ticking the library first lets an answer reach the dispatch in the same round. Several
    // rounds are needed because a request on an unknown board waits for the find's answer and then
    // for its own.
    for (int i = 0; i < n; ++i) {
      Steam_Tick();
      Async_Tick();
    }
  }
};

TEST_F(SteamLeaderboards, AFirstDownloadFindsTheBoardThenAnswersWithItsEntries) {
  Entry("best", 7, 1, 900, {0x64636261});
  Entry("best", 8, 2, 800);
  Friend(7, "A \"q\" \\ b");
  Friend(8, "Bo");
  Start();
  TakeConsole();
  const double id = Real("steam_download_scores", {MakeString("best"), MakeReal(1), MakeReal(10)});
  EXPECT_GE(id, 0);
  EXPECT_EQ(Count(Log(), "FindLeaderboard best"), 1u);
  Steps();
  const std::string console = TakeConsole();
  EXPECT_NE(console.find("found leaderboard: best\n"), std::string::npos) << console;
  // The id in this line is the one the script got back before the board was known. The request
  // keeps it while it is queued, and the event below carries the same number.
  EXPECT_NE(console.find("Sending queued LB get: best, " + std::to_string(static_cast<int>(id)) + ", 0, 1, 10 \n"),
            std::string::npos)
      << console;
  ASSERT_EQ(Events().size(), 1u);
  SteamEvent &e = Events()[0];
  EXPECT_EQ(e.texts["event_type"], "leaderboard_download");
  EXPECT_EQ(e.reals["id"], id);
  EXPECT_EQ(e.reals["status"], 0);
  EXPECT_EQ(e.texts["lb_name"], "best");
  EXPECT_EQ(e.reals["num_entries"], 2);
  EXPECT_EQ(e.texts["entries"],
            "{\n\"entries\": [\n"
            "{ \"name\":\"A \\\"q\\\" \\\\ b\" , \"score\":900 , \"rank\":1, \"data\":\"YWJjZA==\" },\n"
            "{ \"name\":\"Bo\" , \"score\":800 , \"rank\":2 }\n"
            "]}");

  // The handle is known now: a second download goes at once.
  Real("steam_download_scores", {MakeString("best"), MakeReal(5), MakeReal(9)});
  EXPECT_EQ(Count(Log(), "FindLeaderboard best"), 1u);
  Steps();
  ASSERT_EQ(Events().size(), 2u);
  // Ranks 5 to 9 hold neither of the two entries, which have ranks 1 and 2. That is still a good
  // answer: the count is 0 and the list is empty but well formed.
  EXPECT_EQ(Events()[1].reals["num_entries"], 0);
  EXPECT_EQ(Events()[1].texts["entries"], "{\n\"entries\": [\n]}");
}

TEST_F(SteamLeaderboards, TwoCreatesBeforeTheAnswerMakeOneCall) {
  Start();
  EXPECT_EQ(Real("steam_create_leaderboard", {MakeString("new"), MakeReal(2), MakeReal(1)}), 1);
  EXPECT_EQ(Real("steam_create_leaderboard", {MakeString("new"), MakeReal(2), MakeReal(1)}), 1);
  EXPECT_EQ(Count(Log(), "FindOrCreateLeaderboard new 2 1"), 1u);
  Steps();
  EXPECT_TRUE(Saw("found leaderboard: new\n"));
  // This create comes after the handle is known, the one before came while the find was still
  // open. Both answer 1, and the log keeps its single call.
  EXPECT_EQ(Real("steam_create_leaderboard", {MakeString("new"), MakeReal(2), MakeReal(1)}), 1);
  EXPECT_EQ(Count(Log(), "FindOrCreateLeaderboard"), 1u);
}

TEST_F(SteamLeaderboards, UploadDetailsComeFromTheBufferAndIdsCount) {
  Entry("b", 0, 0, 0);
  Start();
  const int small = CreateBuffer(16, buffer_grow, 1);
  std::memcpy(GetBuffer(small)->Data(), "\x01\x02\x03\x04\x05", 5);
  // The seek position decides how much is uploaded, not the buffer's size: 5 bytes of the 16 count
  // as data.
  GetBuffer(small)->Seek(0, 5);
  // The upload id counter runs for the whole program, across games.
  const double first = Real("steam_upload_score_buffer", {MakeString("b"), MakeReal(10), MakeReal(small)});
  EXPECT_GE(first, 1);
  Steps();
  // Details travel as 32-bit words, so 5 bytes make 2 words. The first four bytes read in
  // little-endian order give 0x04030201, which is 67305985; the last word is the fifth byte filled
  // up with zeros, which is 5.
  EXPECT_NE(Log().find("UploadLeaderboardScore 500 1 10 2 67305985 5\n"), std::string::npos) << Log();
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].texts["event_type"], "leaderboard_upload");
  EXPECT_EQ(Events()[0].texts["lb_name"], "b");
  EXPECT_EQ(Events()[0].reals["success"], 1);
  EXPECT_EQ(Events()[0].reals["post_id"], first);
  EXPECT_EQ(Events()[0].reals["score"], 10);

  const int big = CreateBuffer(400, buffer_grow, 1);
  GetBuffer(big)->Seek(0, 300);
  TakeConsole();
  EXPECT_EQ(Real("steam_upload_score_buffer", {MakeString("b"), MakeReal(11), MakeReal(big)}), first + 1);
  EXPECT_TRUE(Saw("steam_upload_score_buffer: requested upload of 300 bytes was truncated to max of 256 bytes\n"));
  // The 300 bytes are cut to 256, and 256 / 4 gives the 64 words in the log. No steps are needed
  // before looking, since the board's handle is known by now.
  EXPECT_NE(Log().find("UploadLeaderboardScore 500 1 11 64 "), std::string::npos);
  // A buffer that does not exist costs the details, not the score: the call still uses up an id
  // and reaches the library with 0 words.
  EXPECT_EQ(Real("steam_upload_score_buffer", {MakeString("b"), MakeReal(12), MakeReal(999)}), first + 2);
  EXPECT_TRUE(Saw("buffer index 999 does not exist - no data will be uploaded\n"));
  EXPECT_NE(Log().find("UploadLeaderboardScore 500 1 12 0\n"), std::string::npos);
  DeleteBuffer(small);
  DeleteBuffer(big);
}

TEST_F(SteamLeaderboards, AMissingBoardFailsDownloadsAndDropsUploads) {
  Start();
  const double id = Real("steam_download_scores", {MakeString("nope"), MakeReal(1), MakeReal(3)});
  Real("steam_upload_score", {MakeString("nope"), MakeReal(5)});
  Steps();
  EXPECT_TRUE(Saw("Failed to find leaderboard \"nope\"\n"));
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].reals["id"], id);
  // Status -1 marks the failed find, where a good download has 0. The script still gets one event
  // with its id, so it is not left waiting.
  EXPECT_EQ(Events()[0].reals["status"], -1);
  EXPECT_EQ(Events()[0].reals["num_entries"], 0);
  EXPECT_EQ(Events()[0].reals["lb_name"], 0);
  EXPECT_EQ(Events()[0].reals["entries"], 0);
  EXPECT_EQ(Log().find("UploadLeaderboardScore"), std::string::npos);
}

TEST_F(SteamLeaderboards, LongNamesAreBoundedAndNotLoggedOnIsRefused) {
  Start();
  // The two names are 200 and 201 characters long and differ just in the last one. Both are cut to
  // the same 128, so the second request joins the first one's find.
  const std::string longName(200, 'n');
  Real("steam_download_scores", {MakeString(longName.c_str()), MakeReal(1), MakeReal(3)});
  Real("steam_download_scores", {MakeString((longName + "x").c_str()), MakeReal(1), MakeReal(3)});
  // Names that agree in their first 128 characters are one board.
  EXPECT_EQ(Count(Log(), "FindLeaderboard "), 1u);
  EXPECT_NE(Log().find("FindLeaderboard " + std::string(128, 'n') + "\n"), std::string::npos);

  Control<void (*)(bool, uint64_t)>("StandIn_SetUser")(false, 0);
  EXPECT_EQ(Real("steam_upload_score", {MakeString("b"), MakeReal(1)}), -1);
  EXPECT_TRUE(Saw("Upload score failed: must be logged on\n"));
  EXPECT_EQ(Real("steam_download_friends_scores", {MakeString("b")}), -1);
  EXPECT_TRUE(Saw("Download scores failed: must be logged on\n"));
  // Uploads and downloads return an id, so their refusal is -1. A create returns 1 or 0, so its
  // refusal is 0.
  EXPECT_EQ(Real("steam_create_leaderboard", {MakeString("b"), MakeReal(0), MakeReal(0)}), 0);
  EXPECT_TRUE(Saw("Create leaderboard failed: must be logged on\n"));
}

TEST_F(SteamLeaderboards, CallsPendingAtShutdownAreFreed) {
  Start();
  // No tick follows these two calls, so both finds are still open when the layer shuts down.
  Real("steam_download_scores", {MakeString("x"), MakeReal(1), MakeReal(3)});
  Real("steam_create_leaderboard", {MakeString("y"), MakeReal(0), MakeReal(0)});
  const int before = Registered();
  EXPECT_EQ(before, 10); // the eight notices and the two finds
  Steam_Shutdown();
  EXPECT_EQ(Registered(), 0);
  // One line is printed for each of the two dropped finds.
  EXPECT_EQ(Count(TakeConsole(), "dropping a pending leaderboard call"), 2u);
}

} // namespace
} // namespace steamtest
