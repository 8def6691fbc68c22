// The writer's description form and what it writes, read back by the loader.
#include "ArchiveDescription.h"
#include "ArchiveFixture.h"

#include "Files/Code/Code_Globals.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/Option_Main.h"
#include "Files/Script/Script_Main.h"
#include "Files/TimeLine/TimeLine_Main.h"
#include "support/TestSupport.h"

#include <cstdlib>

namespace {

using qftest::ArchiveTest;

const char *const kDescription = R"(# a small game
header name=Demo display=Demo_Game version=14 width=320 height=240 gameid=9
option cursor=0 colour=0x00FF00
constant VersionMajor 2
code gml_Object_obj_player_Create_0
code gml_Script_scr_jump
script scr_jump 1
object obj_wall solid=1
object obj_player parent=0 depth=-5
event 0 0 0
event 3 0 1
room rm_start width=320 height=240
instance 16 16 1 100001
timeline tl_wave
moment 30 1
moment 10 0
)";

TEST_F(ArchiveTest, DescriptionFileRoundTrip) {
  qfarchive::Game game;
  std::string error;
  ASSERT_TRUE(qfarchive::ParseDescription(kDescription, &game, &error)) << error;
  EXPECT_EQ(game.header.roomOrder, (std::vector<int32_t>{0}));
  ASSERT_TRUE(Load(game)) << m_output;
  EXPECT_STREQ(g_DisplayName, "Demo_Game");
  EXPECT_EQ(g_WindowWidth, 320);
  EXPECT_EQ(g_GameId, 9);
  EXPECT_FALSE(g_Options.showCursor);
  EXPECT_EQ(g_Options.windowColour, 0x00FF00u);
  EXPECT_EQ(g_Options.versionMajor, 2);
  EXPECT_EQ(Object_Find("obj_player"), 1);
  CObject *player = Object_Get(1);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->GetParent(), Object_Get(0));
  EXPECT_EQ(player->GetDepth(), -5);
  EXPECT_TRUE(Object_Get(0)->GetSolid());
  EXPECT_EQ(player->GetOwnEvent(3, 0)->GetCodeIndex(), 1);
  EXPECT_EQ(Script_Data(0)->GetCodeIndex(), 1);
  CTimeLine *tl = TimeLine_Data(0);
  ASSERT_NE(tl, nullptr);
  EXPECT_EQ(tl->GetTime(0), 10);
  EXPECT_EQ(m_record.roomOrderAt, (std::vector<uint32_t>{0}));
  g_ArchiveHasBytecode = false;
}

TEST(ArchiveDescription, ErrorsNameTheLine) {
  struct Case {
    const char *text;
    const char *message;
  };
  const Case cases[] = {
      {"object a\nevent 0 0\n", "line 2"},
      {"event 0 0 1\n", "line 1"},
      {"header width=wide\n", "not valid"},
      {"sprite s\n", "unknown item"},
      {"object a\nevent 12 0 1\n", "0 to 11"},
  };
  for (const Case &c : cases) {
    qfarchive::Game game;
    std::string error;
    EXPECT_FALSE(qfarchive::ParseDescription(c.text, &game, &error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(ArchiveWriterTool, WritesTheArchiveFile) {
  qftest::TempDir dir;
  dir.Write("game.txt", kDescription);
  std::string tool = std::string(QF_TEST_BINARY_DIR) + "/tools/archive_writer/qfarchive";
  std::string command = tool + " " + dir.File("game.txt") + " " + dir.File("game.unx");
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string bytes = dir.Read("game.unx");
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(bytes.substr(0, 4), "FORM");
  std::vector<uint8_t> v(bytes.begin(), bytes.end());
  EXPECT_EQ(qfarchive::ReadU32(v, 4), v.size() - 8);
  dir.Write("bad.txt", "nonsense\n");
  EXPECT_NE(std::system((tool + " " + dir.File("bad.txt") + " " + dir.File("bad.unx") + " 2>/dev/null").c_str()), 0);
}

} // namespace
