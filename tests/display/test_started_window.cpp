// The started program: the window takes its start-up switches from the
// archive header, and the display and surface built-ins are reached through
// the registry the start-up fills.
#include <gtest/gtest.h>

#include "Files/Graphics/Graphics_Texture.h"
#include "Platform/Linux/TFormM.h"
#include "support/BuiltinCall.h"
#include "support/StartedGame.h"

namespace displaytest {
namespace {

// Each test builds a tiny game in memory, runs the real start-up on it through Start, and then
// looks at the window state and calls built-ins by name.
class StartedWindow : public qftest::StartedGameTest {
protected:
  void TearDown() override {
    qftest::StartedGameTest::TearDown();
    // A test that started in fullscreen leaves that state and the flags set; both are cleared here
    // so that the next start sees only its own header.
    XWindow_SetFullscreen(false);
    InfoFlags = 0;
  }
  // One 64 x 48 room, the only entry in the room order, is all the start-up needs here; the flags
  // are what differs between the tests.
  static qfarchive::Game Game(uint32_t flags) {
    qfarchive::Game game;
    game.header.projectName = "G";
    game.header.windowWidth = 64;
    game.header.windowHeight = 48;
    game.header.infoFlags = flags;
    qfarchive::Room room;
    room.name = "rm_first";
    room.width = 64;
    room.height = 48;
    room.speed = 60;
    game.rooms = {room};
    game.header.roomOrder = {0};
    return game;
  }
  static double Real(const char *name, std::vector<double> args = {}) {
    std::vector<ScriptValue> v;
    for (double d : args) v.push_back(MakeReal(d));
    ScriptValue r = qftest::CallBuiltin(name, v);
    // An answer that is not a real becomes -12345.0, a number none of the tests expects, so a
    // wrong kind fails the comparison. It is read before the value is freed.
    const double answer = KindOf(r) == KIND_REAL ? r.real : -12345.0;
    FreeValue(r);
    return answer;
  }
};

TEST_F(StartedWindow, HeaderFlagsReachTheWindow) {
  Start(Game(0x01 | 0x40 | 0x80)); // fullscreen, resizable, F11
  // 0x01 | 0x40 | 0x80 is 0xC1; the mask keeps other bits of InfoFlags out of the check.
  EXPECT_EQ(InfoFlags & 0xC1u, 0xC1u);
  EXPECT_TRUE(XWindow_GetFullscreen());
  EXPECT_NE(m_log.find("Set Fullscreen 1"), std::string::npos) << m_log;
  EXPECT_EQ(Real("window_get_fullscreen"), 1.0);
  // The vsync bit 0x02 was not in the header, so the swap interval must stay off.
  EXPECT_FALSE(SwapIntervalOn);
}

TEST_F(StartedWindow, VsyncFlagAndTheBuiltInsOfTheRunningProgram) {
  Start(Game(0x02));
  EXPECT_TRUE(SwapIntervalOn);
  EXPECT_FALSE(XWindow_GetFullscreen());
  const double id = Real("surface_create", {8, 8});
  ASSERT_GE(id, 0.0);
  EXPECT_EQ(Real("surface_get_width", {id}), 8.0);
  // Window and room are both 64 wide, so this holds whichever of the two the width is taken from.
  EXPECT_EQ(Real("display_get_gui_width"), 64.0);
  EXPECT_EQ(Real("application_surface_is_enabled"), 1.0);
}

} // namespace
} // namespace displaytest
