// Damaged archives fail the load cleanly with a message naming the chunk;
// a bounded mutation loop checks that no damage crashes the loader.
#include "ArchiveFixture.h"

#include "Files/Object/Object_Main.h"
#include "Files/Code/Code_Globals.h"

#include <functional>
#include <random>

namespace {

using qftest::ArchiveTest;
using namespace qfarchive;

// A game that uses every table the loader reads.
Game FullGame() {
  Game g;
  g.header.name = "damaged";
  g.header.roomOrder = {0};
  g.options.constants = {{"VersionMajor", "1"}};
  g.pageEntries.resize(2);
  g.pageEntries[1].page = 0;
  g.textures = {{0, MakeRawImage(1, 1, {0xFFFFFFFF})}};
  Sprite s;
  s.name = "spr";
  s.width = 3;
  s.height = 2;
  s.frames = {0, 1};
  s.masks = {std::vector<uint8_t>(6, 1)};
  g.sprites = {s};
  Background b;
  b.name = "bg";
  b.entry = 1;
  g.backgrounds = {b};
  Script sc;
  sc.name = "scr";
  sc.codeIndex = 0;
  g.scripts = {sc};
  Object a;
  a.name = "objA";
  Event e;
  e.type = 3;
  e.subtype = 0;
  e.action.codeIndex = 1;
  a.events = {e};
  Object c = a;
  c.name = "objC";
  c.parent = 0;
  g.objects = {a, c};
  Timeline t;
  t.name = "tl";
  Moment m;
  m.time = 5;
  m.action.codeIndex = 0;
  t.moments = {m};
  g.timelines = {t};
  g.code = {{"c0", std::vector<uint32_t>(8, 0)}, {"c1", std::vector<uint32_t>(4, 0)}};
  g.variables = {{"v", {{0, 0}, {0, 2}, {0, 4}}}};
  g.functions = {{"f", {{1, 0}}}};
  g.strings = {"s"};
  return g;
}

struct Damage {
  const char *what;
  const char *chunk; // named in the message
  std::function<void(std::vector<uint8_t> &, const Written &)> apply;
};

void FixLength(std::vector<uint8_t> &b) { PatchU32(b, 4, static_cast<uint32_t>(b.size() - 8)); }

uint32_t ChunkData(const Written &w, const char *tag) { return w.Chunk(tag)->offset + 8; }

const Damage kDamages[] = {
    {"too short for a container", "FORM", [](auto &b, auto &) { b.resize(6); }},
    {"length word does not match", "FORM", [](auto &b, auto &) { b.resize(b.size() - 3); }},
    {"truncated inside the header", "GEN8",
     [](auto &b, auto &w) {
       b.resize(ChunkData(w, "GEN8") + 20);
       FixLength(b);
     }},
    {"chunk body past the end", "SPRT",
     [](auto &b, auto &w) { PatchU32(b, w.Chunk("SPRT")->offset + 4, static_cast<uint32_t>(b.size())); }},
    // Texts sit at the end, so a cut anywhere first loses the header's names.
    {"truncated inside the sprites", "GEN8",
     [](auto &b, auto &w) {
       b.resize(ChunkData(w, "SPRT") + 6);
       FixLength(b);
     }},
    {"truncated before a chunk header ends", "GEN8",
     [](auto &b, auto &w) {
       b.resize(w.Chunk("BGND")->offset + 5);
       FixLength(b);
     }},
    {"sprite offset past the end", "SPRT",
     [](auto &b, auto &w) { PatchU32(b, ChunkData(w, "SPRT") + 4, static_cast<uint32_t>(b.size()) + 100); }},
    {"object count too large", "OBJT", [](auto &b, auto &w) { PatchU32(b, ChunkData(w, "OBJT"), 0x40000000u); }},
    {"script count too large", "SCPT", [](auto &b, auto &w) { PatchU32(b, ChunkData(w, "SCPT"), 0xFFFFFFFFu); }},
    {"mask count too large", "SPRT",
     [](auto &b, auto &w) { PatchU32(b, w.records.at("SPRT")[0] + 60 + 8, 5000); }},
    {"frame entry past the end", "SPRT",
     [](auto &b, auto &w) { PatchU32(b, w.records.at("SPRT")[0] + 60, static_cast<uint32_t>(b.size()) - 2); }},
    {"name without an end", "BGND",
     [](auto &b, auto &w) {
       b.back() = 'x';
       PatchU32(b, w.records.at("BGND")[0], static_cast<uint32_t>(b.size()) - 1);
     }},
    {"too many event types", "OBJT",
     [](auto &b, auto &w) { PatchU32(b, w.records.at("OBJT")[0] + 80, 13); }},
    {"timeline moment count too large", "TMLN",
     [](auto &b, auto &w) { PatchU32(b, w.records.at("TMLN")[0] + 4, 0x20000000u); }},
    {"event code index outside the code", "OBJT",
     [](auto &b, auto &w) {
       // objA's only event: the type list, its entry, the action list, the action.
       uint32_t section = w.records.at("OBJT")[0] + 80;
       uint32_t list = ReadU32(b, ReadU32(b, section + 4 + 4 * 3) + 4);
       uint32_t action = ReadU32(b, list + 8);
       PatchU32(b, action + 32, 77);
     }},
    {"reference chain that loops", "VARI",
     [](auto &b, auto &w) {
       uint32_t code0 = w.records.at("CODE")[0] + 8;
       PatchU32(b, code0 + 4 * 4 + 4, static_cast<uint32_t>(-16) & 0x1FFFFFFFu); // third back to the first
       uint32_t vari = ChunkData(w, "VARI");
       PatchU32(b, vari + 4, 4); // one more reference than the chain holds
     }},
    {"reference outside the code", "FUNC",
     [](auto &b, auto &w) { PatchU32(b, ChunkData(w, "FUNC") + 8, 12); }},
    {"parent cycle", "OBJT", [](auto &b, auto &w) { PatchU32(b, w.records.at("OBJT")[0] + 24, 1); }},
    {"self parent", "OBJT", [](auto &b, auto &w) { PatchU32(b, w.records.at("OBJT")[1] + 24, 1); }},
};

TEST_F(ArchiveTest, DamagedArchivesFailCleanlyWithAMessage) {
  Game game = FullGame();
  RegisterBuiltins(7, "f");
  Written w = Write(game);
  ASSERT_TRUE(LoadBytes(w.bytes)) << m_output;
  for (const Damage &d : kDamages) {
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> bytes = w.bytes;
    d.apply(bytes, w);
    EXPECT_FALSE(LoadBytes(bytes));
    std::string error = Runner_LoadError();
    EXPECT_NE(error.find(std::string("chunk ") + d.chunk), std::string::npos) << error;
    EXPECT_NE(m_output.find(error), std::string::npos);
  }
  // A good load after the damaged ones clears the failure.
  EXPECT_TRUE(LoadBytes(w.bytes)) << m_output;
  EXPECT_STREQ(Runner_LoadError(), "");
  EXPECT_TRUE(m_record.exits.empty());
  g_ArchiveHasBytecode = false;
}

TEST_F(ArchiveTest, MutatedArchivesNeverCrashTheLoader) {
  Game game = FullGame();
  RegisterBuiltins(7, "f");
  Written w = Write(game);
  std::mt19937 random(20261215);
  int failed = 0;
  const int iterations = 3000;
  for (int i = 0; i < iterations; ++i) {
    std::vector<uint8_t> bytes = w.bytes;
    int edits = 1 + static_cast<int>(random() % 6);
    for (int k = 0; k < edits; ++k) {
      uint32_t at = 8 + random() % (bytes.size() - 8);
      switch (random() % 4) {
      case 0: bytes[at] = static_cast<uint8_t>(random()); break;
      case 1: bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
      case 2:
        if (at + 4 <= bytes.size()) PatchU32(bytes, at & ~3u, random() % (bytes.size() + 64));
        break;
      default:
        if (at + 4 <= bytes.size()) PatchU32(bytes, at & ~3u, 0xFFFFFFFFu - random() % 16);
        break;
      }
    }
    if (random() % 8 == 0) {
      bytes.resize(8 + random() % (bytes.size() - 8));
      FixLength(bytes);
    }
    m_record.exits.clear();
    if (!LoadBytes(bytes)) ++failed;
  }
  // Most mutations land in something the loader checks.
  EXPECT_GT(failed, iterations / 10);
  g_ArchiveHasBytecode = false;
}

} // namespace
