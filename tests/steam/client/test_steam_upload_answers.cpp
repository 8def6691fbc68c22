// What a score upload's event says: whether the board took the score or
// kept the one it had, with the matching console line.
#include "StandInTest.h"
#include "Files/Run/Run_Async.h"

namespace steamtest {
namespace {

class SteamUploadAnswers : public StandInTest {
protected:
  void Ticks() {
    // The first upload needs the find's answer before its own, so one round would not be enough.
    for (int i = 0; i < 3; ++i) {
      Steam_Tick();
      Async_Tick();
    }
  }
};

TEST_F(SteamUploadAnswers, UpdatedFollowsWhetherTheBoardTookTheScore) {
  Control<void (*)(const char *, uint64_t, int, int, const int32_t *, int)>("StandIn_AddLeaderboardEntry")(
      "kept", 0, 0, 0, nullptr, 0);
  Start();
  struct Case {
    bool changed;
    int score;
    const char *line;
  };
  // The flag goes true, false, true, so a value left over from the case before would show up.
  const Case cases[] = {
      {true, 50, "uploaded score 50 to lb kept - score was updated\n"},
      {false, 20, "uploaded score 20 to lb kept - score was not updated\n"},
      {true, 70, "uploaded score 70 to lb kept - score was updated\n"},
  };
  for (const Case &c : cases) {
    Control<void (*)(bool)>("StandIn_SetScoreChanged")(c.changed);
    // Clearing here makes Events()[0] the answer of the current case.
    Events().clear();
    TakeConsole();
    Real("steam_upload_score", {MakeString("kept"), MakeReal(c.score)});
    Ticks();
    ASSERT_EQ(Events().size(), 1u) << c.score;
    EXPECT_EQ(Events()[0].texts["event_type"], "leaderboard_upload");
    // Success stays 1 for the score of 20 that the board did not take: it says that the upload was
    // answered, while "updated" says whether the score replaced the old one.
    EXPECT_EQ(Events()[0].reals["success"], 1) << c.score;
    EXPECT_EQ(Events()[0].reals["updated"], c.changed ? 1 : 0) << c.score;
    EXPECT_EQ(Events()[0].reals["score"], c.score);
    EXPECT_TRUE(Saw(c.line)) << c.line;
  }
}

} // namespace
} // namespace steamtest
