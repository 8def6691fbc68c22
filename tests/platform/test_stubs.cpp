// Player launch, release mode, the extension stubs and the families of
// services this platform lacks.
#include "PlatformTest.h"

#include "Files/Function/Zuno_Stubs.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Global.h"
#include "support/Kept.h"

#include <string>
#include <vector>

using platformtest::PlatformTest;
using platformtest::Str;

namespace {

// Checks launching another game, the release-mode switch and the fixed answers of services this
// platform lacks. Launching takes two steps: zng_player_run only records the next game and the one
// to return to, and Runner_BuildRestartCommandLine later makes the command line from them and sets
// the restart flag. The fixture gives the running game a known file name and puts back the two
// flags kept in its members. The other tests are mostly tables of calls compared by answer, error
// and console text, and the console has to be drained before a call whose output is compared.
class PlayerRun : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // The global owns its string, so the old one is freed before a fresh copy takes its place. The
    // name set here is what the launch test expects as the game to return to.
    FreeString(Run_GameFile);
    Run_GameFile = DupString("current.unx");
  }
  void TearDown() override {
    CommandLine_FreeAll();
    m_restart.Restore();
    m_launched.Restore();
    PlatformTest::TearDown();
  }
  // Bound to the globals when the fixture object is built, which is before SetUp and the test body
  // run.
  qftest::Kept<bool> m_restart{Run_Restart}, m_launched{g_IsLaunchedGame};
};

TEST_F(PlayerRun, TheNextGameIsQuotedIntoTheRestartLineAfterTheFrame) {
  // The space in the name is deliberate: it makes the quotes in the restart line matter.
  WriteSave("next game.unx", "x");
  EXPECT_EQ(Real("zng_player_run", {Str("next game.unx"), MakeReal(0), MakeReal(0), MakeReal(0)}), 0);
  EXPECT_EQ(Error(), "");
  // Nothing ends during the frame: the main loop takes the pending game at its end.
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE);
  // Checked with ASSERT because building a std::string from a null pointer is undefined.
  ASSERT_NE(Run_NextGame, nullptr);
  EXPECT_EQ(std::string(Run_NextGame), SaveDir() + "next game.unx");
  ASSERT_NE(Run_ReturnGame, nullptr);
  EXPECT_STREQ(Run_ReturnGame, "current.unx");
  Runner_BuildRestartCommandLine();
  EXPECT_TRUE(Run_Restart);
  ASSERT_NE(Run_CommandLine, nullptr);
  // Both paths are quoted; unquoted, "next game.unx" would be split into two arguments.
  EXPECT_EQ(std::string(Run_CommandLine), "-game \"" + SaveDir() + "next game.unx\" -exit \"current.unx\"");
}

TEST_F(PlayerRun, ABundleGameIsFoundThereAndAMissingOneInTheSaveArea) {
  WriteBundle("shipped.unx", "x");
  Call("zng_player_run", {Str("shipped.unx"), MakeReal(0), MakeReal(0), MakeReal(0)});
  ASSERT_NE(Run_NextGame, nullptr);
  EXPECT_STREQ(Run_NextGame, "assets/shipped.unx");
  // A second launch replaces the pending path. A file found in neither place is not refused here:
  // it still resolves to a path in the save area.
  Call("zng_player_run", {Str("nowhere.unx"), MakeReal(0), MakeReal(0), MakeReal(0)});
  ASSERT_NE(Run_NextGame, nullptr);
  EXPECT_EQ(std::string(Run_NextGame), SaveDir() + "nowhere.unx");
}

TEST_F(PlayerRun, APathHoldingAQuoteIsRefusedAndTheGameGoesOn) {
  // A quote inside the path would end the quoted argument early in the restart line, so the launch
  // is refused before anything is recorded.
  WriteSave("odd\"name.unx", "x");
  EXPECT_EQ(Real("zng_player_run", {Str("odd\"name.unx"), MakeReal(0), MakeReal(0), MakeReal(0)}), 0);
  // Only the presence of an error is required; its wording is left open.
  EXPECT_NE(Error(), "");
  EXPECT_EQ(Run_NextGame, nullptr);
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE);
}

TEST_F(PlayerRun, MissingArgumentsAreNeverRead) {
  EXPECT_EQ(Real("zng_player_run", {}), 0);
  EXPECT_EQ(Error(), "Incorrect arguments to player_run()");
  EXPECT_EQ(Run_NextGame, nullptr);
  // A number where the path belongs records no game, just as an empty argument list does.
  EXPECT_EQ(Real("zng_player_run", {MakeReal(3)}), 0);
  EXPECT_EQ(Run_NextGame, nullptr);
  WriteSave("two.unx", "x");
  // With the path alone the error is reported but the game is still recorded, so this error does
  // not mean that the launch was dropped.
  Call("zng_player_run", {Str("two.unx")});
  EXPECT_EQ(Error(), "Incorrect arguments to player_run()");
  EXPECT_NE(Run_NextGame, nullptr);
}

TEST_F(PlayerRun, RestartedAndLaunchArguments) {
  bool first = Run_FirstRun;
  // The answer is the opposite of this flag: 0 on the first run, 1 after a restart.
  Run_FirstRun = true;
  EXPECT_EQ(Real("zng_player_restarted"), 0);
  Run_FirstRun = false;
  EXPECT_EQ(Real("zng_player_restarted"), 1);
  Run_FirstRun = first;
  EXPECT_EQ(Text("zng_player_launch_args"), "");
  Run_LaunchArgs = DupString("level=3");
  EXPECT_EQ(Text("zng_player_launch_args"), "level=3");
}

TEST_F(PlatformTest, ReleaseModeSkipsGridMessagesButNeverBounds) {
  double grid = Real("ds_grid_create", {MakeReal(2), MakeReal(2)});
  // The flag is reversed: release mode 1 turns Run_ReleaseChecks off, and 0 turns it on again.
  Call("qfl_release_mode", {MakeReal(1)});
  EXPECT_EQ(Error(), "");
  EXPECT_FALSE(Run_ReleaseChecks);
  TakeConsole();
  // All six lie outside the 2 by 2 grid, whose indices are 0 and 1. They cover just past the edge,
  // just below zero, and 1e10, which does not fit a 32-bit int.
  const double cells[][2] = {{5, 5}, {-1, 0}, {0, -1}, {2, 0}, {1e10, 1e10}, {0, 2}};
  for (const auto &cell : cells) {
    Call("ds_grid_set", {MakeReal(grid), MakeReal(cell[0]), MakeReal(cell[1]), MakeReal(9)});
    ScriptValue v = Call("ds_grid_get", {MakeReal(grid), MakeReal(cell[0]), MakeReal(cell[1])});
    // What an outside read answers is left open, so the value is only released.
    FreeValue(v);
  }
  EXPECT_EQ(TakeConsole(), "");
  Call("ds_grid_set", {MakeReal(grid), MakeReal(1), MakeReal(1), MakeReal(4)});
  EXPECT_EQ(Real("ds_grid_get", {MakeReal(grid), MakeReal(1), MakeReal(1)}), 4);
  // Still at its first value: none of the outside writes ended up in this cell.
  EXPECT_EQ(Real("ds_grid_get", {MakeReal(grid), MakeReal(0), MakeReal(0)}), 0);
  Call("qfl_release_mode", {MakeReal(0)});
  EXPECT_TRUE(Run_ReleaseChecks);
  // The same kind of write prints again once the checks are back, which shows that the silence
  // above came from the mode and not from the call.
  Call("ds_grid_set", {MakeReal(grid), MakeReal(5), MakeReal(5), MakeReal(9)});
  EXPECT_NE(TakeConsole(), "");
  Call("ds_grid_destroy", {MakeReal(grid)});
}

TEST_F(PlatformTest, ReleaseModeWithoutARealChangesNothing) {
  Call("qfl_release_mode", {MakeReal(0)});
  // No argument at all, then a string: "1" is not converted to a number, and the mode stays as it
  // was.
  for (auto args : {std::vector<ScriptValue>{}, std::vector<ScriptValue>{Str("1")}}) {
    Call("qfl_release_mode", args);
    EXPECT_EQ(Error(), "Too few arguments to qfl_release_mode()");
    EXPECT_TRUE(Run_ReleaseChecks);
  }
  // One argument too many reports the same text, yet the first number is still applied, so the
  // checks go off here.
  Call("qfl_release_mode", {MakeReal(1), MakeReal(2)});
  EXPECT_EQ(Error(), "Too few arguments to qfl_release_mode()");
  EXPECT_FALSE(Run_ReleaseChecks);
  // The flag is global and outlives the test, so the checks are turned back on.
  Call("qfl_release_mode", {MakeReal(0)});
}

TEST_F(PlatformTest, SocialNetworkAnswers) {
  // The kind decides which column is compared, text or real. A wrong argument count sets the error
  // but keeps the function's usual answer, such as "" or -1, so the kind never depends on the
  // arguments.
  const struct {
    const char *name;
    std::vector<ScriptValue> args;
    int kind;
    double real;
    const char *text;
    const char *error;
  } cases[] = {
      {"facebook_init", {MakeReal(1)}, KIND_REAL, 0, nullptr, ""},
      {"facebook_login", {MakeReal(1), MakeReal(2)}, KIND_REAL, 0, nullptr, ""},
      {"facebook_login", {}, KIND_REAL, 0, nullptr, "Illegal argument count"},
      {"facebook_status", {}, KIND_STRING, 0, "IDLE", ""},
      {"facebook_user_id", {}, KIND_STRING, 0, "", ""},
      {"facebook_user_id", {MakeReal(1)}, KIND_STRING, 0, "", "Illegal argument count"},
      {"facebook_accesstoken", {}, KIND_STRING, 0, "", ""},
      {"facebook_launch_offerwall", {}, KIND_REAL, 0, nullptr, ""},
      {"facebook_check_permission", {Str("p")}, KIND_REAL, 0, nullptr, ""},
      {"facebook_request_read_permissions", {MakeReal(1)}, KIND_REAL, -1, nullptr, ""},
      {"facebook_request_publish_permissions", {}, KIND_REAL, -1, nullptr, "Illegal argument count"},
      {"cryptforgeLogin", {MakeReal(1), MakeReal(2)}, KIND_STRING, 0, "", ""},
      {"cryptforgeIsLoaded", {}, KIND_STRING, 0, "", ""},
      {"extension_stubfunc_real", {}, KIND_REAL, 0, nullptr, ""},
      {"extension_stubfunc_string", {}, KIND_STRING, 0, "", ""},
      {"xboxone_get_user_count", {}, KIND_REAL, -1, nullptr, ""},
      {"ps4_share_video_enable", {MakeReal(1)}, KIND_REAL, -1, nullptr, ""},
      {"immersion_stop", {}, KIND_REAL, 0, nullptr, ""},
      {"immersion_play_effect", {MakeReal(2.5)}, KIND_REAL, 0, nullptr, ""},
      {"immersion_play_effect", {}, KIND_REAL, 0, nullptr, "Too few arguments to immersion_play()"},
  };
  for (const auto &c : cases) {
    ScriptValue v = Call(c.name, c.args);
    // The kind is asserted before the value is read, since str and real are meaningful only for
    // their own kind.
    ASSERT_EQ(KindOf(v), c.kind) << c.name;
    if (c.kind == KIND_STRING)
      EXPECT_STREQ(v.str, c.text) << c.name;
    else
      EXPECT_EQ(v.real, c.real) << c.name;
    EXPECT_EQ(Error(), c.error) << c.name;
    // Call hands the value over to the test, and a string in it has to be released.
    FreeValue(v);
  }
}

TEST_F(PlatformTest, LiveTilesPrintOneLine) {
  const std::string unsupported = "Windows Phone functionality not supported on this platform\n";
  // The printed line and the error are separate reports: a wrong type to winphone_tile_count
  // prints its usage line and sets no error, while winphone_tile_wide_content does both. The last
  // row passes ten names, one above the limit of nine.
  const struct {
    const char *name;
    std::vector<ScriptValue> args;
    std::string line;
    const char *error;
  } cases[] = {
      {"winphone_tile_title", {Str("t")}, unsupported, ""},
      {"winphone_tile_count", {Str("t")}, "incorrect arguments to winphone_tile_count( count )\n", ""},
      {"winphone_tile_count", {MakeReal(3)}, unsupported, ""},
      {"winphone_tile_background_colour",
       {Str("red")},
       "incorrect arguments to winphone_tile_background_color( color )\n",
       ""},
      {"winphone_tile_front_image", {}, "incorrect arguments to winphone_tile_front_image( filename )\n", ""},
      {"winphone_tile_wide_content", {MakeReal(1), MakeReal(2)}, unsupported, ""},
      {"winphone_tile_wide_content",
       {MakeReal(1), Str("x")},
       "incorrect arguments to winphone_tile_wide_content( content, index )\n",
       "Illegal argument type"},
      {"winphone_tile_wide_content",
       {Str("x")},
       "incorrect arguments to winphone_tile_wide_content( content, index )\n",
       "Illegal argument count"},
      {"winphone_tile_cycle_images", {Str("a"), Str("b")}, unsupported, ""},
      {"winphone_tile_cycle_images",
       {Str("1"), Str("2"), Str("3"), Str("4"), Str("5"), Str("6"), Str("7"), Str("8"), Str("9"), Str("10")},
       "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n",
       "Illegal argument count"},
  };
  for (const auto &c : cases) {
    TakeConsole();
    EXPECT_EQ(Real(c.name, c.args), 0) << c.name;
    std::string console = TakeConsole();
    // An error report follows the line on the console.
    EXPECT_EQ(console.substr(0, c.line.size()), c.line) << c.name;
    // Without an error nothing may follow the line, so here the whole console text has to match.
    if (c.error[0] == '\0') {
      EXPECT_EQ(console, c.line) << c.name;
    }
    EXPECT_EQ(Error(), c.error) << c.name;
  }
}

// There is no analytics service: every event answers "" and a well-formed
// one says nothing; only a pair that is no string and number is an error.
TEST_F(PlatformTest, AnalyticsEventsCheckTheirPairs) {
  // Pairs start after the first argument. A last argument without a partner is ignored, as "left
  // over" is, but (3, "key") is a whole pair in the wrong order and gives the error. When the
  // first argument is no string, the same pair passes without an error.
  struct Case {
    const char *name;
    std::vector<ScriptValue> args;
    const char *error;
  } cases[] = {
      {"analytics_event", {Str("start")}, ""},
      {"analytics_event", {MakeReal(1)}, ""},
      {"analytics_event_ext", {Str("level"), Str("score"), MakeReal(3), Str("left over")}, ""},
      {"analytics_event_ext",
       {Str("bad"), MakeReal(3), Str("key")},
       "malformed analytics parameter must be string, number pair"},
      {"analytics_event_ext",
       {Str("level"), Str("score"), Str("3")},
       "malformed analytics parameter must be string, number pair"},
      {"analytics_event_ext", {Str("alone")}, ""},
      {"analytics_event_ext", {MakeReal(2), MakeReal(3), Str("key")}, ""},
      {"analytics_event_ext", {}, ""},
  };
  for (const Case &c : cases) {
    // Drained for each row, so that the silence expected of well-formed events is this call's own.
    TakeConsole();
    EXPECT_EQ(Text(c.name, c.args), "") << c.name;
    EXPECT_EQ(Error(), c.error) << c.name << " " << c.args.size();
    if (c.error[0] == '\0') {
      EXPECT_EQ(TakeConsole(), "") << c.name;
    }
  }
}

} // namespace
