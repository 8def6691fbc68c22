// Display and window built-ins on the test X server (which has no window
// manager: fullscreen shows as the flag and its log line).
#include "display/DisplayFixture.h"

#include "Files/Graphics/Graphics_Window.h"
#include "Platform/Linux/TFormM.h"

namespace displaytest {
namespace {

// Calls the display and window built-ins by name and checks both their answers and the runtime
// globals they change. Some requests act at once, as display_set_size does; others only leave a
// note for the next frame, such as Run_DisplayResetCountdown or the pending window size. The tests
// run no frame themselves, so they read those notes directly. Since the notes and the fullscreen
// flag outlive a test, the fixture puts back what the others would trip over.
class DisplayWindow : public DisplayTest {
protected:
  // Runs before the base's teardown, and also after a failed ASSERT, so neither fullscreen nor a
  // waiting reset reaches the next test.
  void TearDown() override {
    XWindow_SetFullscreen(false);
    Run_DisplayResetCountdown = 0;
    DisplayTest::TearDown();
  }
  static std::string Text(const char *name) {
    ScriptValue r = Call(name, {});
    // The text is copied before FreeValue, as r.str may not outlive the value. A null str must not
    // reach std::string, so it gets the marker text too.
    const std::string s = KindOf(r) == KIND_STRING && r.str != nullptr ? r.str : "<not a string>";
    FreeValue(r);
    return s;
  }
  // Takes a ScriptValue rather than a string so that a test can also hand over a wrong kind.
  static void SetCaption(ScriptValue v) {
    ScriptValue r = Call("window_set_caption", {v});
    FreeValue(r);
  }
};

TEST_F(DisplayWindow, ModeRequestsAreAcceptedAndTheModeStays) {
  EXPECT_EQ(Real("display_set_all", {1024, 768, 75, 16}), 1.0);
  // The requests answer 1 yet change nothing: 75 and later 30 were asked for, and the frequency
  // still reads 60.
  EXPECT_EQ(Real("display_get_colordepth"), 32.0);
  EXPECT_EQ(Real("display_get_frequency"), 60.0);
  EXPECT_EQ(Real("display_get_orientation"), 0.0);
  EXPECT_EQ(Real("display_test_all", {1, 1, 1, 1}), 1.0);
  EXPECT_EQ(Real("display_set_colordepth", {16}), 1.0);
  EXPECT_EQ(Real("display_set_frequency", {30}), 1.0);
  EXPECT_EQ(Real("display_get_frequency"), 60.0);
}

TEST_F(DisplayWindow, SetSizeResetsTheDisplayAtOnce) {
  const double a = Real("surface_create", {8, 8}), b = Real("surface_create", {4, 4});
  ASSERT_GE(a, 0.0);
  // A test of the modes does not reset.
  Real("display_test_all", {800, 600, 60, 32});
  EXPECT_EQ(Real("surface_exists", {a}), 1.0);
  // The surfaces are the witnesses of the reset: they are gone right after the call, with no frame
  // in between.
  EXPECT_EQ(Real("display_set_size", {800, 600}), 1.0);
  EXPECT_EQ(Real("surface_exists", {a}), 0.0);
  EXPECT_EQ(Real("surface_exists", {b}), 0.0);
}

TEST_F(DisplayWindow, ResetReadsTheVsyncFlagOnlyWhenGivenAndWaitsForTheFrame) {
  const double a = Real("surface_create", {8, 8});
  Display_SetVSync(true);
  Run_DisplayResetCountdown = 0;
  // With one argument the flag must stay as it was: reading the missing one as 0 would turn vsync
  // off here. The later calls start from the opposite state, so the change can only come from the
  // argument.
  EXPECT_EQ(Real("display_reset", {0}), 0.0);
  EXPECT_TRUE(SwapIntervalOn);
  EXPECT_EQ(Run_DisplayResetCountdown, 1);
  EXPECT_EQ(Real("surface_exists", {a}), 1.0); // the reset runs before the next frame
  Display_SetVSync(false);
  Run_DisplayResetCountdown = 0;
  Real("display_reset", {0, 1});
  EXPECT_TRUE(SwapIntervalOn);
  EXPECT_EQ(Run_DisplayResetCountdown, 1);
  Real("display_reset", {4, 0});
  EXPECT_FALSE(SwapIntervalOn);
}

TEST_F(DisplayWindow, CaptionIsKeptAndChecked) {
  SetCaption(MakeString("Level one"));
  EXPECT_EQ(Text("window_get_caption"), "Level one");
  SetCaption(MakeReal(5));
  EXPECT_EQ(Error(), "Illegal argument type, expected a string");
  EXPECT_EQ(Text("window_get_caption"), "Level one");
  SetCaption(MakeString(""));
  EXPECT_EQ(Error(), "");
  EXPECT_EQ(Text("window_get_caption"), "");
}

TEST_F(DisplayWindow, PropertiesThePlatformLacksAnswerFixedValues) {
  struct Case {
    const char *set, *get;
    double answer;
  } cases[] = {{"window_set_showborder", "window_get_showborder", 0},
               {"window_set_showicons", "window_get_showicons", 0},
               {"window_set_stayontop", "window_get_stayontop", 0},
               {"window_set_sizeable", "window_get_sizeable", 0},
               {"window_set_visible", "window_get_visible", 1}};
  // Both 0 and 1 are set, so one of them always differs from the fixed answer and shows that the
  // setting is ignored.
  for (const Case &c : cases) {
    EXPECT_EQ(Real(c.set, {0}), 0.0) << c.set;
    EXPECT_EQ(Real(c.get), c.answer) << c.get;
    Real(c.set, {1});
    EXPECT_EQ(Real(c.get), c.answer) << c.get;
  }
}

TEST_F(DisplayWindow, ColourIsKeptWithoutItsAlpha) {
  Real("window_set_colour", {255});
  EXPECT_EQ(Real("window_get_colour"), 255.0);
  Real("window_set_color", {0x123456});
  EXPECT_EQ(Real("window_get_color"), double(0x123456));
}

TEST_F(DisplayWindow, VisibleRectsAreAnEmptyArray) {
  ScriptValue r = Call("window_get_visible_rects", {MakeReal(0), MakeReal(0), MakeReal(100), MakeReal(100)});
  ASSERT_EQ(KindOf(r), KIND_ARRAY);
  ASSERT_NE(r.arr, nullptr);
  // Empty means one row of length 0, not an array without rows; rows[0] may be read only after
  // this check.
  ASSERT_EQ(r.arr->rowCount, 1);
  EXPECT_EQ(r.arr->rows[0].length, 0);
  FreeValue(r);
}

TEST_F(DisplayWindow, FullscreenFlagLogsAndHoldsThePosition) {
  Real("window_set_position", {30, 20});
  EXPECT_EQ(Real("window_get_x"), 30.0);
  EXPECT_EQ(Real("window_get_y"), 20.0);
  EXPECT_EQ(Real("window_get_fullscreen"), 0.0);
  // A real switches from one half up: 0.5 turns fullscreen on, 0.4 below turns it off.
  Real("window_set_fullscreen", {0.5});
  EXPECT_EQ(Real("window_get_fullscreen"), 1.0);
  EXPECT_TRUE(Logged("Set Fullscreen 1\n")) << Console();
  const int requests = XWindow_FullscreenRequestCount();
  Real("window_set_fullscreen", {1}); // the state it has: nothing asked
  EXPECT_EQ(XWindow_FullscreenRequestCount(), requests);
  Real("window_set_position", {70, 60});
  Real("window_set_size", {50, 40});
  // The window still reports 30, 20 from before the switch, not the 70, 60 asked for in
  // fullscreen.
  EXPECT_EQ(Real("window_get_x"), 30.0);
  EXPECT_EQ(Real("window_get_y"), 20.0);
  Real("window_set_fullscreen", {0.4});
  EXPECT_EQ(Real("window_get_fullscreen"), 0.0);
  EXPECT_TRUE(Logged("Set Fullscreen 0\n")) << Console();
  EXPECT_EQ(Real("window_get_width"), double(W));
  EXPECT_EQ(Real("window_get_height"), double(H));
}

TEST_F(DisplayWindow, CentreLogsTheNewPositionAndANewSizeWaits) {
  Real("window_center");
  EXPECT_TRUE(Logged("WindowCentre: ")) << Console();
  // A new size is kept for the display reset of the next frame.
  Real("window_set_size", {double(W + 10), double(H + 2)});
  EXPECT_EQ(PendingWindowWidth, W + 10);
  EXPECT_EQ(PendingWindowHeight, H + 2);
}

TEST_F(DisplayWindow, CursorIsKept) {
  Real("window_set_cursor", {-1});
  EXPECT_EQ(Real("window_get_cursor"), -1.0);
  Real("window_set_cursor", {0});
  EXPECT_EQ(Real("window_get_cursor"), 0.0);
}

} // namespace
} // namespace displaytest
