// The game's archive description: what the compiled handlers rely on (object
// and room indices, code indices of the right kind, font 0 with its glyphs)
// and the file the build puts beside the program.
#include <gtest/gtest.h>

#include <string>

#include "ArchiveWriter.h"
#include "Files/Font/Font_Main.h"
#include "GameArchive.h"
#include "game/Game_Link.h"
#include "support/TestSupport.h"
#include "support/GameLoad.h"

namespace {

class GameArchiveTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(qfgame::Describe(QF_TEST_GAME_FONT, &game, &error)) << error;
  }
  qfarchive::Game game;
};

TEST_F(GameArchiveTest, ObjectsRoomsAndCodeIndicesAreTheCompiledGames) {
  ASSERT_EQ(game.objects.size(), 3u);
  EXPECT_EQ(game.objects[0].name, "objTablero");
  EXPECT_EQ(game.objects[1].name, "objTetromino");
  EXPECT_EQ(game.objects[2].name, "objPausa");
  // Every event names an event handler whose entry carries its object and event.
  static const char *kEventNames[] = {"Create", "Destroy", "Alarm", "Step", "", "", "", "", "Draw", "KeyPress"};
  int events = 0;
  for (const qfarchive::Object &o : game.objects) {
    EXPECT_TRUE(o.visible);
    EXPECT_FALSE(o.solid);
    EXPECT_EQ(o.sprite, -1);
    EXPECT_EQ(o.parent, -1);
    for (const qfarchive::Event &e : o.events) {
      ++events;
      int code = e.action.codeIndex;
      ASSERT_TRUE(CompiledGame_CheckCodeIndex(code, false, o.name.c_str())) << o.name << " " << e.type;
      std::string expected = "qfl_Object_" + o.name + "_" + kEventNames[e.type] + "_" + std::to_string(e.subtype);
      EXPECT_EQ(g_GameCodeTable[code].name, expected);
    }
  }
  EXPECT_EQ(events, 20);
  ASSERT_EQ(game.scripts.size(), 1u);
  EXPECT_EQ(game.scripts[0].name, "scrChoque");
  EXPECT_TRUE(CompiledGame_CheckCodeIndex(game.scripts[0].codeIndex, true, "scrChoque"));

  // The game room first, holding the board at integer coordinates with the
  // whole grid and the help column inside; the pause room second.
  EXPECT_EQ(game.header.roomOrder, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(game.header.displayName, "VELTRIBOX"); // the window's title
  ASSERT_EQ(game.rooms.size(), 2u);
  for (const qfarchive::Room &r : game.rooms) {
    EXPECT_EQ(r.speed, 30);
    EXPECT_TRUE(r.showColour);
    EXPECT_GE(r.colour & 0xFF, 0xC0); // light
    EXPECT_EQ(r.width, static_cast<int>(game.header.windowWidth));
    EXPECT_EQ(r.height, static_cast<int>(game.header.windowHeight));
    ASSERT_EQ(r.instances.size(), 1u);
  }
  const qfarchive::RoomInstance &board = game.rooms[0].instances[0];
  EXPECT_EQ(board.object, 0);
  EXPECT_LE(board.x + 432, game.rooms[0].width);
  EXPECT_LE(board.y + 648, game.rooms[0].height);
  EXPECT_LT(board.x + 513, game.rooms[0].width);
  EXPECT_EQ(game.rooms[1].instances[0].object, 2);
  EXPECT_NE(game.rooms[1].instances[0].id, board.id);
}

TEST_F(GameArchiveTest, FontZeroLoadsWithTheGlyphsTheGameDraws) {
  Font_Init();
  qfarchive::Written written;
  ASSERT_TRUE(qftest::LoadFontsOf(game, &written)) << Font_LoadError();
  ASSERT_NE(written.Chunk("TXTR"), nullptr);
  ASSERT_EQ(Font_Count(), 1);
  CFontQF *font = Font_Get(0);
  ASSERT_NE(font, nullptr);
  EXPECT_STREQ(font->GetName(), "DejaVu Sans");
  // About 20 pixels: a line between 18 and 30 rows.
  EXPECT_GE(font->GetLineHeight(), 18);
  EXPECT_LE(font->GetLineHeight(), 30);
  const std::string needed = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ !:.-";
  for (char c : needed) {
    const FontGlyph *g = font->FindGlyph(static_cast<uint16_t>(c));
    ASSERT_NE(g, nullptr) << c;
    EXPECT_GT(g->advance, 0) << c;
    if (c != ' ') {
      EXPECT_GT(g->width, 0) << c;
    }
  }
  // "VELTRIBOX" is wider than a cell and fits the help column right of the grid.
  const uint16_t title[] = {'V', 'E', 'L', 'T', 'R', 'I', 'B', 'O', 'X', 0};
  EXPECT_GT(font->TextWidth(title), 54);
  EXPECT_LT(font->TextWidth(title), 2 * (640 - 513));
  Font_Shutdown();
}

TEST(GameArchiveFile, TheBuildWritesItBesideTheProgram) {
  std::string bytes = qftest::ReadFile(qftest::BinaryDir() + "/game/game.unx");
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_EQ(bytes.substr(0, 4), "FORM");
  qfarchive::Game game;
  std::string error;
  ASSERT_TRUE(qfgame::Describe(QF_TEST_GAME_FONT, &game, &error)) << error;
  qfarchive::Written written = qfarchive::WriteArchive(game, &error);
  EXPECT_EQ(bytes, std::string(written.bytes.begin(), written.bytes.end()));
}

} // namespace
