// screen_save and draw_getpixel in a Draw event of a started game, where the
// room is drawn into the application surface: the saved image and the pixels
// read run from the top row down, with and without a view.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Run/Run_Frame.h"
#include "Files/Room/Room_Main.h"
#include "support/ImageFiles.h"
#include "support/StartedGame.h"
#include "support/Kept.h"

namespace {

constexpr int kRowsW = 64, kRowsH = 48;

using RowsImage = qftest::PngImage;
RowsImage ReadRowsImage(const std::string &path) { return qftest::ReadPngFile(path); }

// The value after "name=" on its own console line, or "<missing>".
std::string PrintedValue(const std::string &out, const std::string &name) {
  const std::string text = "\n" + out;
  size_t at = text.find("\n" + name + "=");
  if (at == std::string::npos) return "<missing>";
  at += name.size() + 2;
  return text.substr(at, text.find('\n', at) - at);
}

class ScreenRows : public qftest::StartedGameTest {
protected:
  void SetUp() override {
    qftest::StartedGameTest::SetUp();
    g_CompiledBuild = false;
  }

  // One 64 x 48 room in green, one instance whose Draw event runs `draw`.
  static qfarchive::Game RowsGame(const char *draw) {
    qfarchive::Game game = qftest::WindowGame("G", kRowsW, kRowsH);
    qfarchive::Object o;
    o.name = "painter";
    o.events = {qftest::TextEvent(8, 0, draw)};
    game.objects = {o};
    qfarchive::Room room = qftest::ColourRoom("rm_rows", kRowsW, kRowsH, 0x00FF00);
    room.creationCode = 0;
    qfarchive::RoomInstance inst;
    inst.id = 100001;
    inst.creationCode = 0;
    room.instances = {inst};
    game.rooms = {room};
    game.header.roomOrder = {0};
    game.header.lastInstanceId = 100001;
    return game;
  }

  // Runs one frame; its console output.
  static std::string OneFrame() {
    ::testing::internal::CaptureStdout();
    Mainloop_Frame();
    return ::testing::internal::GetCapturedStdout();
  }

  // Put back after the game has ended.
  qftest::Kept<bool> m_compiledBuild{g_CompiledBuild};
};

// Red over the top half of the room, blue over the bottom half; the whole
// screen saved and the first and last rows read.
const char kHalves[] = R"(draw_set_colour(c_red);
draw_rectangle(0, 0, 64, 24, false);
draw_set_colour(c_blue);
draw_rectangle(0, 24, 64, 48, false);
screen_save("rows.png");
show_debug_message("top=" + string(draw_getpixel(5, 0)));
show_debug_message("upper=" + string(draw_getpixel(40, 10)));
show_debug_message("lower=" + string(draw_getpixel(40, 37)));
show_debug_message("bottom=" + string(draw_getpixel(5, 47)));
)";

TEST_F(ScreenRows, WithoutAViewTheSavedImageAndThePixelsRunTopDown) {
  Start(RowsGame(kHalves));
  ASSERT_NE(Room_Current(), nullptr) << m_log;
  const std::string out = OneFrame();
  // c_red is 255, c_blue 16711680.
  EXPECT_EQ(PrintedValue(out, "top"), "255") << out;
  EXPECT_EQ(PrintedValue(out, "upper"), "255") << out;
  EXPECT_EQ(PrintedValue(out, "lower"), "16711680") << out;
  EXPECT_EQ(PrintedValue(out, "bottom"), "16711680") << out;
  const RowsImage png = ReadRowsImage(SaveDir() + "rows.png");
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.width, kRowsW);
  ASSERT_EQ(png.height, kRowsH);
  for (int x : {0, 31, kRowsW - 1}) {
    const uint8_t *top = png.At(x, 0), *bottom = png.At(x, kRowsH - 1);
    EXPECT_EQ(top[0], 255) << x;
    EXPECT_EQ(top[1], 0) << x;
    EXPECT_EQ(top[2], 0) << x;
    EXPECT_EQ(bottom[0], 0) << x;
    EXPECT_EQ(bottom[1], 0) << x;
    EXPECT_EQ(bottom[2], 255) << x;
  }
}

TEST_F(ScreenRows, ThroughAZoomingViewTheRoomPositionReadsItsOwnPixel) {
  // The view shows the room's top-left 32 x 24 in the whole 64 x 48 port:
  // each room pixel covers 2 x 2 pixels of the frame.
  const char kQuarter[] = R"(draw_set_colour(c_red);
draw_rectangle(0, 0, 32, 6, false);
draw_set_colour(c_blue);
draw_rectangle(0, 18, 32, 24, false);
screen_save("view.png");
show_debug_message("top=" + string(draw_getpixel(3, 1)));
show_debug_message("middle=" + string(draw_getpixel(3, 12)));
show_debug_message("bottom=" + string(draw_getpixel(3, 22)));
)";
  qfarchive::Game game = RowsGame(kQuarter);
  game.rooms[0].flags = 1; // views on
  qfarchive::RoomView view;
  const int32_t words[14] = {1, 0, 0, 32, 24, 0, 0, kRowsW, kRowsH, 32, 32, -1, -1, -1};
  for (int i = 0; i < 14; ++i) view.words[i] = words[i];
  game.rooms[0].views = {view};
  Start(game);
  ASSERT_NE(Room_Current(), nullptr) << m_log;
  const std::string out = OneFrame();
  EXPECT_EQ(PrintedValue(out, "top"), "255") << out;
  EXPECT_EQ(PrintedValue(out, "middle"), "65280") << out; // the room's green between
  EXPECT_EQ(PrintedValue(out, "bottom"), "16711680") << out;
  const RowsImage png = ReadRowsImage(SaveDir() + "view.png");
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.height, kRowsH);
  EXPECT_EQ(png.At(10, 0)[0], 255);
  EXPECT_EQ(png.At(10, 0)[2], 0);
  EXPECT_EQ(png.At(10, kRowsH / 2)[1], 255);
  EXPECT_EQ(png.At(10, kRowsH - 1)[0], 0);
  EXPECT_EQ(png.At(10, kRowsH - 1)[2], 255);
}

} // namespace
