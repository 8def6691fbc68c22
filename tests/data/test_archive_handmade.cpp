// An archive laid out byte by byte in the test, from the container and chunk
// layouts, not by the archive writer: the loader must find every field where
// the layout puts it, and the writer must lay out the same game's chunks the
// same way.
#include "ArchiveFixture.h"

#include "Files/Runner/Runner_TexturePage.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using qftest::ArchiveTest;

// Appends little-endian words, 16-bit words, tags and texts, and tells where
// it stands, so each hand-worked offset below can be checked as it is laid.
class HandBytes {
public:
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void I16(int16_t v) {
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF));
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  void Tag(const char *tag) { bytes.insert(bytes.end(), tag, tag + 4); }
  void Text(const char *text) { bytes.insert(bytes.end(), text, text + std::strlen(text) + 1); }
  uint32_t At() const { return static_cast<uint32_t>(bytes.size()); }
  std::vector<uint8_t> bytes;
};

uint32_t HandU32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The chunks of an archive by tag: where each one's data starts and its size.
std::map<std::string, std::pair<uint32_t, uint32_t>> HandChunks(const std::vector<uint8_t> &b) {
  std::map<std::string, std::pair<uint32_t, uint32_t>> chunks;
  for (uint32_t at = 8; at + 8 <= b.size();) {
    const uint32_t size = HandU32(&b[at + 4]);
    chunks[std::string(reinterpret_cast<const char *>(&b[at]), 4)] = {at + 8, size};
    at += 8 + size;
  }
  return chunks;
}

// The hand-made archive, 311 bytes:
//   0 "FORM", 303
//   8 "GEN8", 140: 16..155, 35 words (version 14: room order count at word 32)
// 156 "STRG", 77: 164 count 2, offsets 176 and 186; records {5, "hello"} at
//     176 and {6, "wo rld"} at 186; then the header's and the code's names:
//     "Hand" 197, "Cfg" 202, "handproj" 206, "Hand Made" 215,
//     "gml_Script_hand" 225; ends at 241
// 241 "CODE", 24: 249 count 1, offset 257; entry {name 225, length 8} and
//     8 bytes of code at 265..272
// 273 "TPAG", 30: 281 count 1, offset 289; a 22-byte entry at 289..310
std::vector<uint8_t> HandMadeArchive() {
  HandBytes h;
  h.Tag("FORM");
  h.U32(303);
  h.Tag("GEN8");
  h.U32(140);
  EXPECT_EQ(h.At(), 16u);
  h.U32(0x0E01);      // 0: built without debugging, version 14
  h.U32(197);         // 1: game name
  h.U32(202);         // 2: configuration name
  h.U32(100050);      // 3: last instance id
  h.U32(10000070);    // 4: last tile id
  h.U32(31337);       // 5: game id
  for (uint32_t w : {1u, 2u, 3u, 4u}) h.U32(w); // 6-9: kept
  h.U32(206);         // 10: project name
  for (int w = 11; w <= 14; ++w) h.U32(0);
  h.U32(320);         // 15: window width
  h.U32(200);         // 16: window height
  h.U32(0x44);        // 17: info flags
  h.U32(0xABCD);      // 18: kept
  for (uint32_t w : {5u, 6u, 7u, 8u}) h.U32(w); // 19-22: kept
  h.U32(0xFFFFFFFDu); // 23: -3, kept
  h.U32(0);           // 24
  h.U32(215);         // 25: display name
  h.U32(2);           // 26-27: a 64-bit value, low word first
  h.U32(1);
  h.U32(9);           // 28-29: another
  h.U32(0);
  h.U32(480);         // 30: Steam application id
  h.U32(6510);        // 31: debugger port
  h.U32(2);           // 32: room order, two rooms: 1 then 0
  h.U32(1);
  h.U32(0);
  EXPECT_EQ(h.At(), 156u);
  h.Tag("STRG");
  h.U32(77);
  EXPECT_EQ(h.At(), 164u);
  h.U32(2);
  h.U32(176);
  h.U32(186);
  h.U32(5);
  h.Text("hello");
  EXPECT_EQ(h.At(), 186u);
  h.U32(6);
  h.Text("wo rld");
  EXPECT_EQ(h.At(), 197u);
  h.Text("Hand");
  h.Text("Cfg");
  h.Text("handproj");
  EXPECT_EQ(h.At(), 215u);
  h.Text("Hand Made");
  h.Text("gml_Script_hand");
  EXPECT_EQ(h.At(), 241u);
  h.Tag("CODE");
  h.U32(24);
  h.U32(1);
  h.U32(257);
  EXPECT_EQ(h.At(), 257u);
  h.U32(225);
  h.U32(8);
  h.U32(0x04030201);
  h.U32(0x08070605);
  EXPECT_EQ(h.At(), 273u);
  h.Tag("TPAG");
  h.U32(30);
  h.U32(1);
  h.U32(289);
  EXPECT_EQ(h.At(), 289u);
  for (int16_t v = 1; v <= 10; ++v) h.I16(v); // x, y, w, h, offsets, crop, untrimmed
  h.I16(0);                                   // texture page 0
  EXPECT_EQ(h.At(), 311u);
  return h.bytes;
}

TEST_F(ArchiveTest, AHandMadeArchiveLoadsEveryFieldFromItsPlace) {
  const std::vector<uint8_t> bytes = HandMadeArchive();
  ASSERT_EQ(bytes.size(), 311u);
  ASSERT_TRUE(LoadBytes(bytes)) << m_output;

  // GEN8
  EXPECT_TRUE(g_BuiltWithoutDebug);
  EXPECT_EQ(g_DataVersion, 14);
  EXPECT_STREQ(g_ConfigName, "Cfg");
  EXPECT_STREQ(g_ProjectName, "handproj");
  EXPECT_STREQ(g_DisplayName, "Hand Made");
  EXPECT_EQ(g_GameId, 31337);
  EXPECT_EQ(g_WindowWidth, 320);
  EXPECT_EQ(g_WindowHeight, 200);
  EXPECT_EQ(g_InfoFlags, 0x44u);
  EXPECT_EQ(g_HeaderWord18, 0xABCDu);
  const uint8_t kept[16] = {5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0};
  EXPECT_EQ(std::memcmp(g_HeaderKept19, kept, 16), 0);
  EXPECT_EQ(g_HeaderWord23, -3);
  EXPECT_EQ(g_HeaderValue26, 0x100000002LL);
  EXPECT_EQ(g_HeaderValue28, 9);
  EXPECT_EQ(g_SteamAppId, 480u);
  EXPECT_EQ(g_DebuggerPort, 6510);
  EXPECT_EQ(m_record.lastInstanceId, 100050u);
  EXPECT_EQ(m_record.lastTileId, 10000070u);
  EXPECT_EQ(m_record.roomOrderAt, (std::vector<uint32_t>{1, 0}));

  // STRG
  ASSERT_EQ(g_StringCount, 2);
  EXPECT_STREQ(String_Get(0), "hello");
  EXPECT_STREQ(String_Get(1), "wo rld");
  EXPECT_EQ(String_Get(0), reinterpret_cast<const char *>(g_ArchiveImage + 180));

  // CODE
  ASSERT_EQ(g_CodeEntryCount, 1);
  const char *name = nullptr;
  const uint8_t *code = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(Code_GetEntry(0, &name, &code, &length));
  EXPECT_STREQ(name, "gml_Script_hand");
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(code, g_ArchiveImage + 265);

  // TPAG
  ASSERT_EQ(g_TexturePageEntries, g_ArchiveImage + 281);
  EXPECT_TRUE(Archive_IsPageEntry(g_ArchiveImage + 289));
  // The entry is packed: its fields are read by value, never bound by reference.
  const auto *e = reinterpret_cast<const ::TexturePageEntry *>(g_ArchiveImage + 289);
  EXPECT_EQ(static_cast<int>(e->x), 1);
  EXPECT_EQ(static_cast<int>(e->height), 4);
  EXPECT_EQ(static_cast<int>(e->yOffset), 6);
  EXPECT_EQ(static_cast<int>(e->cropWidth), 7);
  EXPECT_EQ(static_cast<int>(e->untrimmedHeight), 10);
  EXPECT_EQ(static_cast<int>(e->texture), 0);
}

// The same game through the writer: each chunk holds the hand-made bytes,
// apart from the offsets of texts, which may lie elsewhere but must name the
// same texts.
TEST_F(ArchiveTest, TheWriterLaysOutTheHandMadeChunksTheSameWay) {
  qfarchive::Game g;
  g.header.flags = 1;
  g.header.dataVersion = 14;
  g.header.name = "Hand";
  g.header.config = "Cfg";
  g.header.lastInstanceId = 100050;
  g.header.lastTileId = 10000070;
  g.header.gameId = 31337;
  const uint32_t kept6[4] = {1, 2, 3, 4}, kept19[4] = {5, 6, 7, 8};
  std::memcpy(g.header.kept6to9, kept6, sizeof kept6);
  std::memcpy(g.header.kept19to22, kept19, sizeof kept19);
  g.header.projectName = "handproj";
  g.header.windowWidth = 320;
  g.header.windowHeight = 200;
  g.header.infoFlags = 0x44;
  g.header.word18 = 0xABCD;
  g.header.word23 = -3;
  g.header.displayName = "Hand Made";
  g.header.value26 = 0x100000002ULL;
  g.header.value28 = 9;
  g.header.steamAppId = 480;
  g.header.debuggerPort = 6510;
  g.header.roomOrder = {1, 0};
  g.strings = {"hello", "wo rld"};
  g.code = {{"gml_Script_hand", {0x04030201u, 0x08070605u}}};
  qfarchive::TexturePageEntry page;
  page.x = 1;
  page.y = 2;
  page.width = 3;
  page.height = 4;
  page.xOffset = 5;
  page.yOffset = 6;
  page.cropWidth = 7;
  page.cropHeight = 8;
  page.untrimmedWidth = 9;
  page.untrimmedHeight = 10;
  g.pageEntries = {page};
  const std::vector<uint8_t> written = Write(g).bytes;
  const std::vector<uint8_t> hand = HandMadeArchive();
  auto writtenChunks = HandChunks(written), handChunks = HandChunks(hand);
  ASSERT_EQ(HandU32(&written[4]), written.size() - 8);
  auto text = [](const std::vector<uint8_t> &b, uint32_t offset) {
    return offset == 0 || offset >= b.size() ? std::string("<none>")
                                             : std::string(reinterpret_cast<const char *>(&b[offset]));
  };

  // GEN8: word for word; the text offsets 1, 2, 10 and 25 by the text named.
  ASSERT_EQ(writtenChunks.count("GEN8"), 1u);
  ASSERT_EQ(writtenChunks["GEN8"].second, handChunks["GEN8"].second);
  for (uint32_t w = 0; w < 35; ++w) {
    const uint32_t a = HandU32(&written[writtenChunks["GEN8"].first + 4 * w]);
    const uint32_t b = HandU32(&hand[handChunks["GEN8"].first + 4 * w]);
    if (w == 1 || w == 2 || w == 10 || w == 25)
      EXPECT_EQ(text(written, a), text(hand, b)) << "GEN8 word " << w;
    else
      EXPECT_EQ(a, b) << "GEN8 word " << w;
  }

  // STRG: the count, then each record's length word and text.
  ASSERT_EQ(writtenChunks.count("STRG"), 1u);
  const uint32_t ws = writtenChunks["STRG"].first, hs = handChunks["STRG"].first;
  ASSERT_EQ(HandU32(&written[ws]), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t a = HandU32(&written[ws + 4 + 4 * i]), b = HandU32(&hand[hs + 4 + 4 * i]);
    EXPECT_EQ(HandU32(&written[a]), HandU32(&hand[b])) << "string " << i;
    EXPECT_EQ(text(written, a + 4), text(hand, b + 4)) << "string " << i;
  }

  // CODE: the count, then the entry: its name, its length and its bytes.
  ASSERT_EQ(writtenChunks.count("CODE"), 1u);
  const uint32_t wc = writtenChunks["CODE"].first;
  ASSERT_EQ(HandU32(&written[wc]), 1u);
  const uint32_t entry = HandU32(&written[wc + 4]);
  EXPECT_EQ(text(written, HandU32(&written[entry])), "gml_Script_hand");
  EXPECT_EQ(HandU32(&written[entry + 4]), 8u);
  EXPECT_EQ(std::vector<uint8_t>(written.begin() + entry + 8, written.begin() + entry + 16),
            std::vector<uint8_t>(hand.begin() + 265, hand.begin() + 273));

  // TPAG: the count and the 22 bytes of the entry.
  ASSERT_EQ(writtenChunks.count("TPAG"), 1u);
  const uint32_t wt = writtenChunks["TPAG"].first;
  ASSERT_EQ(HandU32(&written[wt]), 1u);
  const uint32_t record = HandU32(&written[wt + 4]);
  EXPECT_EQ(std::vector<uint8_t>(written.begin() + record, written.begin() + record + 22),
            std::vector<uint8_t>(hand.begin() + 289, hand.begin() + 311));
}

} // namespace
