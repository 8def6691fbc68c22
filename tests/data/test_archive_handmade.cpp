// An archive laid out byte by byte in the test, from the container and chunk
// layouts, not by the archive writer: the loader must find every field where
// the layout puts it, and the writer must lay out the same game's chunks the
// same way.
#include "ArchiveFixture.h"

#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/Option_Main.h"
#include "Files/Runner/Runner_TexturePage.h"
#include "Files/Sprite/Sprite_Main.h"

#include <algorithm>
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
  h.U32(0x0E01);                                // 0: built without debugging, version 14
  h.U32(197);                                   // 1: game name
  h.U32(202);                                   // 2: configuration name
  h.U32(100050);                                // 3: last instance id
  h.U32(10000070);                              // 4: last tile id
  h.U32(31337);                                 // 5: game id
  for (uint32_t w : {1u, 2u, 3u, 4u}) h.U32(w); // 6-9: kept
  h.U32(206);                                   // 10: project name
  for (int w = 11; w <= 14; ++w) h.U32(0);
  h.U32(320);                                   // 15: window width
  h.U32(200);                                   // 16: window height
  h.U32(0x44);                                  // 17: info flags
  h.U32(0xABCD);                                // 18: kept
  for (uint32_t w : {5u, 6u, 7u, 8u}) h.U32(w); // 19-22: kept
  h.U32(0xFFFFFFFDu);                           // 23: -3, kept
  h.U32(0);                                     // 24
  h.U32(215);                                   // 25: display name
  h.U32(2);                                     // 26-27: a 64-bit value, low word first
  h.U32(1);
  h.U32(9); // 28-29: another
  h.U32(0);
  h.U32(480);  // 30: Steam application id
  h.U32(6510); // 31: debugger port
  h.U32(2);    // 32: room order, two rooms: 1 then 0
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

namespace {

using qftest::ArchiveTest;

// The text an archive offset names; "<none>" for 0 or an offset outside.
std::string HandText(const std::vector<uint8_t> &b, uint32_t offset) {
  return offset == 0 || offset >= b.size() ? std::string("<none>")
                                           : std::string(reinterpret_cast<const char *>(&b[offset]));
}

// A second hand-made archive, of the resource chunks: sprites, backgrounds,
// objects and options, with the header, the page entries and the texts they
// name. The options chunk stands last, so its two layouts move nothing else
// (the old layout takes 40 words here, the new one 20):
//   0 "FORM"
//   8 "GEN8", 132: 16..147, 33 words (version 14, no rooms)
// 148 "SPRT", 88: 156 count 2, offsets 168 and 0; sprite 0's 76-byte record
//     at 168..243
// 244 "BGND", 28: 252 count 1, offset 260; a 20-byte record at 260..279
// 280 "OBJT", 304: 288 count 2, offsets 0 and 300; object 1's record at 300:
//     80 bytes of fields, two points at 380..395, the event section at 396
//     (type lists at 416, 500, 504 and 508; action records at 436 and 528)
// 592 "TPAG", 60: 600 count 2, offsets 612 and 636; two 22-byte entries,
//     each padded to 24
// 660 "STRG", 148: 668 count 0, then twelve text records from 672 to 815
// 816 "OPTN", 80 or 160: from 824
std::vector<uint8_t> HandResourceArchive(bool oldOptions) {
  HandBytes h;
  auto pad4 = [&h] {
    while (h.At() % 4 != 0) h.bytes.push_back(0);
  };
  const uint32_t optionsSize = oldOptions ? 160 : 80;
  h.Tag("FORM");
  h.U32(816 + optionsSize);
  h.Tag("GEN8");
  h.U32(132);
  h.U32(0x0E00);                         // 0: version 14
  h.U32(676);                            // 1: game name
  h.U32(688);                            // 2: configuration name
  h.U32(100000);                         // 3: last instance id
  h.U32(10000000);                       // 4: last tile id
  for (int w = 5; w <= 9; ++w) h.U32(0); // 5: game id, 6-9: kept
  h.U32(696);                            // 10: project name
  for (int w = 11; w <= 14; ++w) h.U32(0);
  h.U32(800);                              // 15: window width
  h.U32(480);                              // 16: window height
  h.U32(2);                                // 17: info flags
  for (int w = 18; w <= 30; ++w) h.U32(0); // 25: no display name, 30: no Steam id
  h.U32(6502);                             // 31: debugger port
  h.U32(0);                                // 32: room order, no rooms
  EXPECT_EQ(h.At(), 148u);

  h.Tag("SPRT");
  h.U32(88);
  h.U32(2);   // 156: two sprite indices
  h.U32(168); // 160: sprite 0
  h.U32(0);   // 164: no sprite 1
  EXPECT_EQ(h.At(), 168u);
  h.U32(712); // +0 name
  h.U32(9);   // +4 width
  h.U32(2);   // +8 height
  h.U32(1);   // +12 bbox left
  h.U32(7);   // +16 bbox right
  h.U32(1);   // +20 bbox bottom
  h.U32(0);   // +24 bbox top
  h.U32(1);   // +28 transparent
  h.U32(0);   // +32 smooth
  h.U32(1);   // +36 preload
  h.U32(2);   // +40 bbox mode
  h.U32(0);   // +44 precise
  h.U32(4);   // +48 x origin
  h.U32(3);   // +52 y origin
  h.U32(2);   // +56 two frames
  h.U32(612); // +60 frame 0: page entry 0
  h.U32(0);   // +64 frame 1: no entry
  h.U32(1);   // +68 one mask for both frames
  // +72 the mask: 2 rows of (9 + 7) / 8 = 2 bytes, pixel 0 in bit 7 of the
  // first: row 0 holds pixels 0, 2 and 8, row 1 pixels 1 and 7.
  static const uint8_t mask[4] = {0xA0, 0x80, 0x41, 0x00};
  h.bytes.insert(h.bytes.end(), mask, mask + 4);
  EXPECT_EQ(h.At(), 244u);

  h.Tag("BGND");
  h.U32(28);
  h.U32(1);   // 252: one background
  h.U32(260); // 256
  h.U32(724); // +0 name
  h.U32(1);   // +4 transparent
  h.U32(0);   // +8 smooth
  h.U32(1);   // +12 preload
  h.U32(636); // +16 page entry 1
  EXPECT_EQ(h.At(), 280u);

  h.Tag("OBJT");
  h.U32(304);
  h.U32(2);           // 288: two object indices
  h.U32(0);           // 292: no object 0
  h.U32(300);         // 296: object 1
  h.U32(736);         // +0 name
  h.U32(0x80000000u); // +4 sprite 0, with the mark bit
  h.U32(0);           // +8 visible
  h.U32(1);           // +12 solid
  h.U32(0xFFFFFFF9u); // +16 depth -7
  h.U32(1);           // +20 persistent
  h.U32(5);           // +24 parent index
  h.U32(0);           // +28 mask index
  h.U32(1);           // +32 uses physics
  h.U32(0);           // +36 sensor
  h.U32(2);           // +40 shape
  h.U32(0x3F000000u); // +44 density 0.5
  h.U32(0x3E800000u); // +48 restitution 0.25
  h.U32(0xFFFFFFFEu); // +52 collision group -2
  h.U32(0x3E000000u); // +56 linear damping 0.125
  h.U32(0x3F400000u); // +60 angular damping 0.75
  h.U32(2);           // +64 two points
  h.U32(0x3FC00000u); // +68 friction 1.5
  h.U32(0);           // +72 awake
  h.U32(1);           // +76 kinematic
  h.U32(0x3F800000u); // +80 point (1, 2)
  h.U32(0x40000000u);
  h.U32(0xBF800000u); // +88 point (-1, 4)
  h.U32(0x40800000u);
  EXPECT_EQ(h.At(), 396u);
  h.U32(4); // four event types, 0 to 3, and their lists
  for (uint32_t at : {416u, 500u, 504u, 508u}) h.U32(at);
  // A list of one entry at `at`: the count, the entry's offset; the entry is
  // the subtype and an action list of one action, whose 64-byte record
  // follows: code index at +32, code text at +60.
  auto oneEvent = [&h](uint32_t at, uint32_t subtype, uint32_t code, uint32_t text) {
    EXPECT_EQ(h.At(), at);
    h.U32(1);
    h.U32(at + 8);
    h.U32(subtype);
    h.U32(1);
    h.U32(at + 20);
    for (int w = 0; w < 8; ++w) h.U32(0);
    h.U32(code); // +32
    for (int w = 9; w < 15; ++w) h.U32(0);
    h.U32(text); // +60
  };
  oneEvent(416, 0, 3, 748); // type 0 (create): code entry 3, "a = 1"
  h.U32(0);                 // 500: type 1, no events
  h.U32(0);                 // 504: type 2, none
  oneEvent(508, 2, 7, 760); // type 3, subtype 2 (end step): code entry 7, "b = 2"
  EXPECT_EQ(h.At(), 592u);

  h.Tag("TPAG");
  h.U32(60);
  h.U32(2); // 600
  h.U32(612);
  h.U32(636);
  // x, y, width, height, x and y offset, crop width and height, untrimmed
  // width and height, texture page
  static const int16_t entries[2][11] = {{10, 20, 9, 2, 0, 0, 9, 2, 9, 2, 0},
                                         {30, 40, 16, 12, 2, 3, 16, 12, 20, 15, 0}};
  for (const auto &entry : entries) {
    for (int16_t v : entry) h.I16(v);
    pad4();
  }
  EXPECT_EQ(h.At(), 660u);

  h.Tag("STRG");
  h.U32(148);
  h.U32(0); // 668: no string constants; the texts follow, each {length, text}
  static const std::pair<const char *, uint32_t> texts[] = {
      {"Hand", 676},  {"Cfg", 688},   {"handproj", 696}, {"sprHand", 712}, {"bgHand", 724},       {"objHand", 736},
      {"a = 1", 748}, {"b = 2", 760}, {"Lives", 772},    {"3", 784},       {"VersionMajor", 792}, {"2", 812}};
  for (const auto &t : texts) {
    h.U32(static_cast<uint32_t>(std::strlen(t.first)));
    EXPECT_EQ(h.At(), t.second) << t.first;
    h.Text(t.first);
    pad4();
  }
  EXPECT_EQ(h.At(), 816u);

  h.Tag("OPTN");
  h.U32(optionsSize);
  if (oldOptions) {
    // One word per option.
    // clang-format off
    static const uint32_t words[36] = {
        1, 1, 1, 0, 0, 60, 0, 0, 0x123456, 1, // 0 full screen, 2 new audio, 4 cursor, 8 window colour, 9 reset display
        7, 8, 9, 0, 11, 0, 1, 1, 1, 1,        // 10-12, 14: values; 15-20: yes/no, true by default
        1, 13, 0, 1, 0, 0, 0, 0, 0, 1,        // 21: value; 24, 25: not read; 26: no address
        0, 0, 1, 0, 0, 2};                    // 32 every error fatal, 33 uninitialised variables, 35 two constants
    // clang-format on
    for (uint32_t w : words) h.U32(w);
  } else {
    h.U32(0xFFFFFFFFu); // 0: negative, the new layout
    h.U32(2);           // 1: layout version
    h.U32(0x01200087u); // 2: bits 0 full screen, 1, 2 new audio, 7 reset display, 21 every error fatal, 24
    h.U32(0);           // 3
    h.U32(60);          // 4: old word 5
    h.U32(0x123456);    // 5: window colour
    h.U32(7);           // 6-8: old words 10 to 12
    h.U32(8);
    h.U32(9);
    h.U32(11); // 9: old word 14
    h.U32(13); // 10: old word 21
    h.U32(0);  // 11, 12
    h.U32(0);
    h.U32(0); // 13: no address
    h.U32(0); // 14: old word 28
    h.U32(2); // 15: two constants
  }
  for (uint32_t text : {772u, 784u, 792u, 812u}) h.U32(text); // "Lives" "3", "VersionMajor" "2"
  EXPECT_EQ(h.At(), 824u + optionsSize);
  return h.bytes;
}

// The same game as a description for the writer.
qfarchive::Game HandResourceGame(bool oldOptions) {
  qfarchive::Game g;
  g.header.name = "Hand";
  g.header.config = "Cfg";
  g.header.projectName = "handproj";
  g.chunkOrder = {"GEN8", "SPRT", "BGND", "OBJT", "TPAG", "STRG", "OPTN"};

  qfarchive::Sprite s;
  s.name = "sprHand";
  s.width = 9;
  s.height = 2;
  s.bboxLeft = 1;
  s.bboxRight = 7;
  s.bboxBottom = 1;
  s.bboxTop = 0;
  s.transparent = true;
  s.smooth = false;
  s.preload = true;
  s.bboxMode = 2;
  s.precise = false;
  s.xOrigin = 4;
  s.yOrigin = 3;
  s.frames = {0, -1};
  s.masks = {{1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0}};
  g.sprites = {s, qfarchive::Sprite()};
  g.spriteGaps = {false, true};

  qfarchive::Background b;
  b.name = "bgHand";
  b.transparent = true;
  b.smooth = false;
  b.preload = true;
  b.entry = 1;
  g.backgrounds = {b};

  qfarchive::Object o;
  o.name = "objHand";
  o.sprite = 0;
  o.spriteWordBits = 0x80000000u;
  o.visible = false;
  o.solid = true;
  o.depth = -7;
  o.persistent = true;
  o.parent = 5;
  o.mask = 0;
  o.usesPhysics = true;
  o.sensor = false;
  o.shape = 2;
  o.density = 0.5f;
  o.restitution = 0.25f;
  o.collisionGroup = -2;
  o.linearDamping = 0.125f;
  o.angularDamping = 0.75f;
  o.friction = 1.5f;
  o.awake = false;
  o.kinematic = true;
  o.points = {{1.0f, 2.0f}, {-1.0f, 4.0f}};
  qfarchive::Event create, endStep;
  create.action.codeIndex = 3;
  create.action.text = "a = 1";
  create.action.hasText = true;
  endStep.type = 3;
  endStep.subtype = 2;
  endStep.action.codeIndex = 7;
  endStep.action.text = "b = 2";
  endStep.action.hasText = true;
  o.events = {create, endStep};
  g.objects = {qfarchive::Object(), o};
  g.objectGaps = {true, false};

  qfarchive::TexturePageEntry e0, e1;
  e0.x = 10, e0.y = 20, e0.width = 9, e0.height = 2, e0.cropWidth = 9, e0.cropHeight = 2;
  e0.untrimmedWidth = 9, e0.untrimmedHeight = 2;
  e1.x = 30, e1.y = 40, e1.width = 16, e1.height = 12, e1.xOffset = 2, e1.yOffset = 3;
  e1.cropWidth = 16, e1.cropHeight = 12, e1.untrimmedWidth = 20, e1.untrimmedHeight = 15;
  g.pageEntries = {e0, e1};

  qfarchive::Options &opt = g.options;
  opt.newLayout = !oldOptions;
  opt.fullScreen = true;
  opt.newAudio = true;
  opt.showCursor = false;
  opt.resetDisplay = true;
  opt.everyErrorFatal = true;
  opt.uninitialisedVariables = false;
  opt.windowColour = 0x123456;
  opt.otherOldWords = {{1, 1}, {5, 60}, {10, 7}, {11, 8}, {12, 9}, {14, 11}, {15, 0}, {21, 13}};
  opt.otherFlagBits = (1u << 1) | (1u << 24);
  opt.constants = {{"Lives", "3"}, {"VersionMajor", "2"}};
  return g;
}

// The options no chunk pass resets, and the objects' sprite mark: the tests
// below set them, and leave them as they found them.
class HandKeptOptions {
public:
  HandKeptOptions() : m_options(g_Options), m_newAudio(Runner_NewAudio()), m_mark(ObjectSpriteMark) {
    ObjectSpriteMark = 0;
  }
  ~HandKeptOptions() {
    Runner_SetNewAudio(m_newAudio);
    g_Options.versionMajor = m_options.versionMajor;
    g_Options.versionMinor = m_options.versionMinor;
    g_Options.yesNo[28] = m_options.yesNo[28];
    g_Options.yesNo[34] = m_options.yesNo[34];
    g_Options.newLayoutFlag24 = m_options.newLayoutFlag24;
    g_Options.newLayoutFlag25 = m_options.newLayoutFlag25;
    g_Options.word26Address = m_options.word26Address;
    ObjectSpriteMark = m_mark;
  }
  HandKeptOptions(const HandKeptOptions &) = delete;
  HandKeptOptions &operator=(const HandKeptOptions &) = delete;

private:
  GameOptions m_options;
  bool m_newAudio;
  int32_t m_mark;
};

TEST_F(ArchiveTest, HandMadeSpriteBackgroundAndObjectRecordsLoadEveryField) {
  HandKeptOptions kept;
  const std::vector<uint8_t> bytes = HandResourceArchive(false);
  ASSERT_EQ(bytes.size(), 904u);
  ASSERT_TRUE(LoadBytes(bytes)) << m_output;

  // SPRT
  ASSERT_EQ(g_SpriteCount, 2);
  EXPECT_FALSE(Sprite_Exists(1));
  EXPECT_STREQ(Sprite_GetName(1), "<undefined>");
  const CSprite *s = Sprite_Data(0);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(Sprite_GetName(0), "sprHand");
  EXPECT_EQ(s->GetWidth(), 9);
  EXPECT_EQ(s->GetHeight(), 2);
  EXPECT_EQ(s->GetBBox()->left, 1);
  EXPECT_EQ(s->GetBBox()->right, 7);
  EXPECT_EQ(s->GetBBox()->bottom, 1);
  EXPECT_EQ(s->GetBBox()->top, 0);
  EXPECT_TRUE(s->IsTransparent());
  EXPECT_FALSE(s->IsSmooth());
  EXPECT_TRUE(s->IsPreload());
  EXPECT_EQ(s->GetBBoxMode(), 2);
  EXPECT_FALSE(s->IsPrecise());
  EXPECT_EQ(s->GetXOrigin(), 4);
  EXPECT_EQ(s->GetYOrigin(), 3);
  EXPECT_EQ(s->GetFrameCount(), 2);
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(s->GetEntry(0)), g_ArchiveImage + 612);
  EXPECT_EQ(s->GetEntry(1), nullptr);
  EXPECT_EQ(s->GetMaskCount(), 1);
  EXPECT_FALSE(s->SeparateMasks()); // one mask for two frames
  EXPECT_TRUE(s->MasksBuilt());
  const SpriteMask *mask = s->GetMask(0);
  ASSERT_NE(mask, nullptr);
  ASSERT_EQ(mask->size, 18);
  EXPECT_EQ(std::vector<uint8_t>(mask->data, mask->data + 18),
            (std::vector<uint8_t>{1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0}));
  // The farthest corner from the origin (4, 3) is (9, 0) or (9, 2): sqrt(5 * 5
  // + 3 * 3) = 5.83 and sqrt(5 * 5 + 1 * 1) = 5.10, both rounded up to 6.
  EXPECT_EQ(s->GetRadius(), 6);

  // BGND
  ASSERT_EQ(g_BackgroundCount, 1);
  const CBackground *b = Background_Data(0);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(Background_GetName(0), "bgHand");
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(b->GetEntry()), g_ArchiveImage + 636);
  EXPECT_EQ(b->GetWidth(), 20); // the entry's untrimmed size, its bytes 16 and 18
  EXPECT_EQ(b->GetHeight(), 15);
  EXPECT_TRUE(b->GetTransparent());
  EXPECT_FALSE(b->GetSmooth());
  EXPECT_TRUE(b->GetPreload());

  // OBJT
  EXPECT_EQ(Object_Count(), 2);
  EXPECT_EQ(Object_Get(0), nullptr);
  CObject *o = Object_Get(1);
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(o->GetName(), "objHand");
  EXPECT_EQ(o->GetSpriteIndex(), 0);
  EXPECT_EQ(static_cast<uint32_t>(ObjectSpriteMark), 0x80000000u);
  EXPECT_FALSE(o->GetVisible());
  EXPECT_TRUE(o->GetSolid());
  EXPECT_EQ(o->GetDepth(), -7);
  EXPECT_TRUE(o->GetPersistent());
  EXPECT_EQ(o->GetParentIndex(), 5);
  EXPECT_EQ(o->GetParent(), nullptr); // index 5 names no object
  EXPECT_EQ(o->GetMaskIndex(), 0);
  const CObjectPhysics *p = o->GetPhysics();
  EXPECT_TRUE(p->usesPhysics);
  EXPECT_FALSE(p->sensor);
  EXPECT_EQ(p->shape, 2);
  EXPECT_EQ(p->density, 0.5f);
  EXPECT_EQ(p->restitution, 0.25f);
  EXPECT_EQ(p->collisionGroup, -2);
  EXPECT_EQ(p->linearDamping, 0.125f);
  EXPECT_EQ(p->angularDamping, 0.75f);
  EXPECT_EQ(p->friction, 1.5f);
  EXPECT_FALSE(p->awake);
  EXPECT_TRUE(p->kinematic);
  ASSERT_EQ(p->pointCount, 2);
  EXPECT_EQ(std::vector<float>(p->points, p->points + 4), (std::vector<float>{1.0f, 2.0f, -1.0f, 4.0f}));
  // The events of the compiled game name their code entries.
  ASSERT_EQ(o->GetEventList(0).count, 1);
  ASSERT_NE(o->GetOwnEvent(0, 0), nullptr);
  EXPECT_EQ(o->GetOwnEvent(0, 0)->GetCodeIndex(), 3);
  EXPECT_EQ(o->GetEventList(1).count, 0);
  EXPECT_EQ(o->GetEventList(2).count, 0);
  ASSERT_EQ(o->GetEventList(3).count, 3); // subtype 2 makes slots 0 to 2
  EXPECT_EQ(o->GetEventList(3).events[0], nullptr);
  EXPECT_EQ(o->GetEventList(3).events[1], nullptr);
  ASSERT_NE(o->GetOwnEvent(3, 2), nullptr);
  EXPECT_EQ(o->GetOwnEvent(3, 2)->GetCodeIndex(), 7);
  for (int t = 4; t < OBJECT_EVENT_TYPES; ++t) EXPECT_EQ(o->GetEventList(t).count, 0) << "type " << t;
}

// Outside the compiled game, events run from the source texts of their
// actions.
TEST_F(ArchiveTest, HandMadeObjectEventsOutsideTheCompiledGameTakeTheirTexts) {
  HandKeptOptions kept;
  struct TextMode {
    TextMode() : compiled(g_CompiledBuild) { g_CompiledBuild = false; }
    ~TextMode() { g_CompiledBuild = compiled; }
    bool compiled;
  } textMode;
  ASSERT_TRUE(LoadBytes(HandResourceArchive(false))) << m_output;
  CObject *o = Object_Get(1);
  ASSERT_NE(o, nullptr);
  ASSERT_NE(o->GetOwnEvent(0, 0), nullptr);
  EXPECT_EQ(o->GetOwnEvent(0, 0)->GetText(), reinterpret_cast<const char *>(g_ArchiveImage + 748));
  EXPECT_STREQ(o->GetOwnEvent(0, 0)->GetText(), "a = 1");
  ASSERT_NE(o->GetOwnEvent(3, 2), nullptr);
  EXPECT_EQ(o->GetOwnEvent(3, 2)->GetText(), reinterpret_cast<const char *>(g_ArchiveImage + 760));
  EXPECT_STREQ(o->GetOwnEvent(3, 2)->GetText(), "b = 2");
}

// Both layouts of the options chunk carry the same settings.
TEST_F(ArchiveTest, HandMadeOptionsOfBothLayoutsLoadEveryField) {
  HandKeptOptions kept;
  for (bool oldOptions : {false, true}) {
    SCOPED_TRACE(oldOptions ? "old layout" : "new layout");
    m_record.colours.clear();
    const std::vector<uint8_t> bytes = HandResourceArchive(oldOptions);
    ASSERT_EQ(bytes.size(), oldOptions ? 984u : 904u);
    ASSERT_TRUE(LoadBytes(bytes)) << m_output;
    EXPECT_TRUE(g_Options.fullScreen);
    EXPECT_TRUE(Runner_NewAudio());
    EXPECT_FALSE(g_Options.showCursor);
    EXPECT_EQ(g_Options.windowColour, 0x123456u);
    EXPECT_EQ(m_record.colours, (std::vector<uint32_t>{0x123456}));
    EXPECT_TRUE(g_Options.resetDisplay);
    EXPECT_TRUE(g_Options.everyErrorFatal);
    EXPECT_FALSE(g_Options.uninitialisedVariables);
    EXPECT_TRUE(g_Options.yesNo[1]);
    EXPECT_FALSE(g_Options.yesNo[3]);
    EXPECT_FALSE(g_Options.yesNo[15]); // true by default
    EXPECT_FALSE(g_Options.yesNo[28]);
    EXPECT_EQ(g_Options.value[5], 60u);
    EXPECT_EQ(g_Options.value[10], 7u);
    EXPECT_EQ(g_Options.value[11], 8u);
    EXPECT_EQ(g_Options.value[12], 9u);
    EXPECT_EQ(g_Options.value[14], 11u);
    EXPECT_EQ(g_Options.value[21], 13u);
    EXPECT_EQ(g_Options.word26Address, nullptr);
    EXPECT_EQ(g_Options.newLayoutFlag24, !oldOptions); // only the new layout has it
    EXPECT_FALSE(g_Options.newLayoutFlag25);
    ASSERT_EQ(g_Options.constantCount, 2);
    EXPECT_STREQ(g_Options.constantNames[0], "Lives");
    EXPECT_STREQ(g_Options.constantValues[0], "3");
    EXPECT_STREQ(g_Options.constantNames[1], "VersionMajor");
    EXPECT_STREQ(g_Options.constantValues[1], "2");
    EXPECT_EQ(g_Options.versionMajor, 2);
  }
}

// Words of two records: by value, or, at the positions in `texts`, by the
// texts they name.
void HandSameWords(const std::vector<uint8_t> &written, uint32_t w, const std::vector<uint8_t> &hand, uint32_t h,
                   uint32_t count, std::vector<uint32_t> texts, const std::string &what) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t a = HandU32(&written[w + 4 * i]), b = HandU32(&hand[h + 4 * i]);
    if (std::find(texts.begin(), texts.end(), i) != texts.end())
      EXPECT_EQ(HandText(written, a), HandText(hand, b)) << what << " word " << i;
    else
      EXPECT_EQ(a, b) << what << " word " << i;
  }
}

// The 22 bytes of the page entries two offsets lead to.
void HandSameEntry(const std::vector<uint8_t> &written, uint32_t w, const std::vector<uint8_t> &hand, uint32_t h,
                   const std::string &what) {
  ASSERT_NE(w, 0u) << what;
  ASSERT_LE(w + 22, written.size()) << what;
  EXPECT_EQ(std::vector<uint8_t>(written.begin() + w, written.begin() + w + 22),
            std::vector<uint8_t>(hand.begin() + h, hand.begin() + h + 22))
      << what;
}

TEST_F(ArchiveTest, TheWriterLaysOutTheHandMadeResourceChunksTheSameWay) {
  const std::vector<uint8_t> written = Write(HandResourceGame(false)).bytes;
  const std::vector<uint8_t> hand = HandResourceArchive(false);
  auto wc = HandChunks(written), hc = HandChunks(hand);
  ASSERT_EQ(HandU32(&written[4]), written.size() - 8);
  for (const char *tag : {"SPRT", "BGND", "OBJT", "TPAG"}) ASSERT_EQ(wc.count(tag), 1u) << tag;

  // SPRT: the offset list, then the record: name by text, fields by value,
  // frame 0 through its entry, frame 1 none, the mask count and bytes.
  const uint32_t ws = wc["SPRT"].first, hs = hc["SPRT"].first;
  ASSERT_EQ(HandU32(&written[ws]), 2u);
  EXPECT_EQ(HandU32(&written[ws + 8]), 0u);
  const uint32_t wsr = HandU32(&written[ws + 4]), hsr = HandU32(&hand[hs + 4]);
  HandSameWords(written, wsr, hand, hsr, 15, {0}, "SPRT");
  HandSameEntry(written, HandU32(&written[wsr + 60]), hand, HandU32(&hand[hsr + 60]), "SPRT frame 0");
  EXPECT_EQ(HandU32(&written[wsr + 64]), 0u);
  HandSameWords(written, wsr + 68, hand, hsr + 68, 2, {}, "SPRT masks"); // the count and the four mask bytes

  // BGND: name by text, the three flags, the entry.
  const uint32_t wb = wc["BGND"].first, hb = hc["BGND"].first;
  ASSERT_EQ(HandU32(&written[wb]), 1u);
  const uint32_t wbr = HandU32(&written[wb + 4]), hbr = HandU32(&hand[hb + 4]);
  HandSameWords(written, wbr, hand, hbr, 4, {0}, "BGND");
  HandSameEntry(written, HandU32(&written[wbr + 16]), hand, HandU32(&hand[hbr + 16]), "BGND entry");

  // OBJT: index 0 empty; object 1's fields and points, then its event
  // section list by list down to each action record (code text by text).
  const uint32_t wo = wc["OBJT"].first, ho = hc["OBJT"].first;
  ASSERT_EQ(HandU32(&written[wo]), 2u);
  EXPECT_EQ(HandU32(&written[wo + 4]), 0u);
  const uint32_t wor = HandU32(&written[wo + 8]), hor = HandU32(&hand[ho + 8]);
  HandSameWords(written, wor, hand, hor, 25, {0}, "OBJT"); // 24 words and the type count
  for (uint32_t t = 0; t < 4; ++t) {
    const std::string what = "OBJT type " + std::to_string(t);
    const uint32_t wl = HandU32(&written[wor + 100 + 4 * t]), hl = HandU32(&hand[hor + 100 + 4 * t]);
    ASSERT_LT(wl + 4, written.size()) << what;
    ASSERT_EQ(HandU32(&written[wl]), HandU32(&hand[hl])) << what;
    for (uint32_t k = 0; k < HandU32(&hand[hl]); ++k) {
      const uint32_t we = HandU32(&written[wl + 4 + 4 * k]), he = HandU32(&hand[hl + 4 + 4 * k]);
      ASSERT_LT(we + 12, written.size()) << what;
      HandSameWords(written, we, hand, he, 2, {}, what + " entry"); // subtype, action count
      const uint32_t wa = HandU32(&written[we + 8]), ha = HandU32(&hand[he + 8]);
      ASSERT_LE(wa + 64, written.size()) << what;
      HandSameWords(written, wa, hand, ha, 16, {15}, what + " action");
    }
  }

  // TPAG: both entries.
  const uint32_t wt = wc["TPAG"].first, ht = hc["TPAG"].first;
  ASSERT_EQ(HandU32(&written[wt]), 2u);
  for (uint32_t i = 0; i < 2; ++i)
    HandSameEntry(written, HandU32(&written[wt + 4 + 4 * i]), hand, HandU32(&hand[ht + 4 + 4 * i]),
                  "TPAG entry " + std::to_string(i));
}

TEST_F(ArchiveTest, TheWriterLaysOutTheHandMadeOptionsOfBothLayoutsTheSameWay) {
  for (bool oldOptions : {false, true}) {
    SCOPED_TRACE(oldOptions ? "old layout" : "new layout");
    const std::vector<uint8_t> written = Write(HandResourceGame(oldOptions)).bytes;
    const std::vector<uint8_t> hand = HandResourceArchive(oldOptions);
    auto wc = HandChunks(written), hc = HandChunks(hand);
    ASSERT_EQ(wc.count("OPTN"), 1u);
    ASSERT_EQ(wc["OPTN"].second, hc["OPTN"].second);
    // Word for word; the constant pairs after the count by the texts named.
    const uint32_t first = oldOptions ? 36 : 16;
    HandSameWords(written, wc["OPTN"].first, hand, hc["OPTN"].first, first + 4,
                  {first, first + 1, first + 2, first + 3}, "OPTN");
  }
}

} // namespace
