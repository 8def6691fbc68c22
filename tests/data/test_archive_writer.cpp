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
#include <cstring>

namespace {

using qftest::ArchiveTest;

// Runs the archive writer from two kinds of input: the text below, which ParseDescription turns
// into a Game, and Game values built by hand. The round trip loads the written archive and
// compares the runtime's globals and tables, and the tool test hands the same text to the
// command-line program and checks the header of the file it writes. The layout tests skip the
// loader and follow the offsets stored in the bytes from WriteArchive, from a record down to its
// words.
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
  // The text gives no room order, yet the parsed game has one: its single room, index 0.
  EXPECT_EQ(game.header.roomOrder, (std::vector<int32_t>{0}));
  ASSERT_TRUE(Load(game)) << m_output;
  EXPECT_STREQ(g_DisplayName, "Demo_Game");
  EXPECT_EQ(g_WindowWidth, 320);
  EXPECT_EQ(g_GameId, 9);
  EXPECT_FALSE(g_Options.showCursor);
  EXPECT_EQ(g_Options.windowColour, 0x00FF00u);
  EXPECT_EQ(g_Options.versionMajor, 2);
  // Indices follow the order of the object lines, so obj_wall is 0 and obj_player is 1. That is
  // why parent=0 makes the wall the player's parent.
  EXPECT_EQ(Object_Find("obj_player"), 1);
  CObject *player = Object_Get(1);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->GetParent(), Object_Get(0));
  EXPECT_EQ(player->GetDepth(), -5);
  EXPECT_TRUE(Object_Get(0)->GetSolid());
  // From the line "event 3 0 1": event 3, number 0, runs code entry 1, the second code line.
  EXPECT_EQ(player->GetOwnEvent(3, 0)->GetCodeIndex(), 1);
  EXPECT_EQ(Script_Data(0)->GetCodeIndex(), 1);
  CTimeLine *tl = TimeLine_Data(0);
  ASSERT_NE(tl, nullptr);
  // The text lists moment 30 before moment 10, but the loaded timeline has 10 first, so moments
  // end up ordered by time rather than by line.
  EXPECT_EQ(tl->GetTime(0), 10);
  EXPECT_EQ(m_record.roomOrderAt, (std::vector<uint32_t>{0}));
  // The flag is a global and outlives this test, so it is put back for whatever runs next in the
  // same process.
  g_ArchiveHasBytecode = false;
}

TEST(ArchiveDescription, ErrorsNameTheLine) {
  struct Case {
    const char *text;
    const char *message;
  };
  const Case cases[] = {
      {"object a\nevent 0 0\n", "line 2"},     {"event 0 0 1\n", "line 1"},
      {"header width=wide\n", "not valid"},    {"sprite s\n", "unknown item"},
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
  std::string tool = qftest::BinaryDir() + "/tools/archive_writer/qfarchive";
  std::string command = tool + " " + dir.File("game.txt") + " " + dir.File("game.unx");
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string bytes = dir.Read("game.unx");
  // Guards the reads below, which need the 4-byte tag and the size word after it.
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(bytes.substr(0, 4), "FORM");
  std::vector<uint8_t> v(bytes.begin(), bytes.end());
  // The size word leaves out the tag and itself: a file of 1000 bytes would hold 992 here.
  EXPECT_EQ(qfarchive::ReadU32(v, 4), v.size() - 8);
  dir.Write("bad.txt", "nonsense\n");
  EXPECT_NE(std::system((tool + " " + dir.File("bad.txt") + " " + dir.File("bad.unx") + " 2>/dev/null").c_str()), 0);
}

} // namespace

namespace {

using namespace qfarchive;

// Copies the bits of the word into a float, so no number conversion takes place and no pointer of
// the wrong type is read through.
float F32At(const std::vector<uint8_t> &b, uint32_t at) {
  uint32_t v = ReadU32(b, at);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Reads up to the first zero byte, so the offset must point at the first character of a terminated
// string.
std::string TextAt(const std::vector<uint8_t> &b, uint32_t at) {
  return std::string(reinterpret_cast<const char *>(&b[at]));
}

// Rooms and fonts have no reader in this runtime yet; their records are
// checked byte for byte against the layouts their readers expect.
TEST(ArchiveWriterLayout, RoomRecords) {
  Game g;
  Room r;
  r.name = "rm_one";
  r.caption = "Level 1";
  r.width = 1280;
  r.speed = 60;
  r.creationCode = 12;
  r.flags = 5;
  r.physics = true;
  r.pixelsToMetres = 0.25f;
  r.backgrounds.resize(8);
  r.backgrounds[0].words[2] = 3;
  r.views.resize(8);
  r.views[1].words[13] = 100005;
  RoomInstance inst;
  inst.x = 32;
  inst.y = 48;
  inst.object = 2;
  inst.id = 100007;
  inst.creationCode = 4;
  inst.xscale = 2;
  inst.colour = 0x80FF00FF;
  inst.angle = 45;
  r.instances = {inst};
  RoomTile tile;
  tile.background = 1;
  tile.id = 10000009;
  tile.yscale = 3;
  r.tiles = {tile};
  g.rooms = {r};
  Written w = WriteArchive(g);
  const auto &b = w.bytes;
  uint32_t rec = w.records.at("ROOM")[0];
  EXPECT_EQ(TextAt(b, ReadU32(b, rec)), "rm_one");
  EXPECT_EQ(TextAt(b, ReadU32(b, rec + 4)), "Level 1");
  EXPECT_EQ(ReadU32(b, rec + 8), 1280u);
  EXPECT_EQ(ReadU32(b, rec + 0x10), 60u);
  // The test never sets this word, so the value is the default a Room starts with or the writer
  // supplies.
  EXPECT_EQ(ReadU32(b, rec + 0x18), 0xC0C0C0u);
  EXPECT_EQ(ReadU32(b, rec + 0x20), 12u);
  EXPECT_EQ(ReadU32(b, rec + 0x24), 5u);
  EXPECT_EQ(ReadU32(b, rec + 0x38), 1u);
  EXPECT_FLOAT_EQ(F32At(b, rec + 0x54), 0.25f);
  uint32_t backgrounds = ReadU32(b, rec + 0x28);
  EXPECT_EQ(ReadU32(b, backgrounds), 8u);
  // A list is a count followed by one offset per element, so element 0's offset is at +4. Its
  // words[2] then lies 2 * 4 = 8 bytes into the record.
  EXPECT_EQ(ReadU32(b, ReadU32(b, backgrounds + 4) + 8), 3u);
  uint32_t views = ReadU32(b, rec + 0x2C);
  // View 1 is the second offset, at +8, and words[13] lies at 13 * 4 = 52.
  EXPECT_EQ(ReadU32(b, ReadU32(b, views + 8) + 52), 100005u);
  uint32_t instances = ReadU32(b, rec + 0x30);
  ASSERT_EQ(ReadU32(b, instances), 1u);
  uint32_t i0 = ReadU32(b, instances + 4);
  EXPECT_EQ(ReadU32(b, i0), 32u);
  EXPECT_EQ(ReadU32(b, i0 + 8), 2u);
  EXPECT_EQ(ReadU32(b, i0 + 12), 100007u);
  EXPECT_EQ(ReadU32(b, i0 + 16), 4u);
  EXPECT_FLOAT_EQ(F32At(b, i0 + 20), 2.0f);
  EXPECT_EQ(ReadU32(b, i0 + 28), 0x80FF00FFu);
  EXPECT_FLOAT_EQ(F32At(b, i0 + 32), 45.0f);
  uint32_t tiles = ReadU32(b, rec + 0x34);
  uint32_t t0 = ReadU32(b, tiles + 4);
  EXPECT_EQ(ReadU32(b, t0 + 8), 1u);
  EXPECT_EQ(ReadU32(b, t0 + 32), 10000009u);
  EXPECT_FLOAT_EQ(F32At(b, t0 + 40), 3.0f);
}

TEST(ArchiveWriterLayout, FontRecordsAndCharacterTable) {
  Game g;
  // Gives the font's entry = 0 a page entry to refer to.
  g.pageEntries.resize(1);
  Font f;
  f.name = "fnt_main";
  f.faceName = "Arial";
  f.size = 14;
  f.bold = true;
  f.first = 32;
  f.charset = 1;
  f.antialias = 3;
  f.last = 126;
  f.entry = 0;
  FontGlyph a;
  a.character = 'A';
  a.x = 5;
  a.width = 9;
  a.advance = 10;
  a.kerning = {{'V', -2}};
  f.glyphs = {a};
  g.fonts = {f};
  Written w = WriteArchive(g);
  const auto &b = w.bytes;
  const ChunkInfo *chunk = w.Chunk("FONT");
  ASSERT_NE(chunk, nullptr);
  // Skips the 8-byte chunk header and the 4-byte count to reach the first font's offset.
  uint32_t rec = ReadU32(b, chunk->offset + 12);
  EXPECT_EQ(TextAt(b, ReadU32(b, rec)), "fnt_main");
  EXPECT_EQ(TextAt(b, ReadU32(b, rec + 4)), "Arial");
  EXPECT_EQ(ReadU32(b, rec + 8), 14u);
  EXPECT_EQ(ReadU32(b, rec + 12), 1u);
  // Three fields share this word: first in the low 16 bits, charset from bit 16 and antialias from
  // bit 24. The antialias of 3 is stored as 4, one higher.
  EXPECT_EQ(ReadU32(b, rec + 20), 32u | (1u << 16) | (4u << 24));
  // The index 0 is written as the archive offset of that TPAG record, not as a number.
  EXPECT_EQ(ReadU32(b, rec + 28), w.records.at("TPAG")[0]);
  EXPECT_EQ(ReadU32(b, rec + 40), 1u);
  uint32_t glyph = ReadU32(b, rec + 44);
  EXPECT_EQ(ReadU32(b, glyph) & 0xFFFF, uint32_t('A'));
  EXPECT_EQ(ReadU32(b, glyph + 4) >> 16, 9u);  // width at byte 6
  EXPECT_EQ(ReadU32(b, glyph + 12) >> 16, 1u); // kerning count at byte 14
  // The table is the last 512 bytes of the chunk, 256 entries of 2 bytes. The 8 is the chunk
  // header, which size does not count.
  uint32_t table = chunk->offset + 8 + chunk->size - 512;
  EXPECT_EQ(ReadU32(b, table + 2 * 65) & 0xFFFF, 65u);
}

} // namespace
