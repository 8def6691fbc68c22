// Damaged archives fail the load cleanly with a message naming the chunk;
// a bounded mutation loop checks that no damage crashes the loader.
#include "ArchiveFixture.h"
#include "ArchiveMutation.h"
#include "FullGame.h"

#include "Files/Object/Object_Main.h"
#include "Files/Code/Code_Globals.h"

#include <cstring>
#include <functional>
#include <random>

namespace {

using qftest::ArchiveTest;
using namespace qfarchive;

struct Damage {
  const char *what;
  const char *chunk; // named in the message
  std::function<void(std::vector<uint8_t> &, const Written &)> apply;
};

uint32_t ChunkData(const Written &w, const char *tag) { return w.Chunk(tag)->offset + 8; }

const Damage kDamages[] = {
    {"too short for a container", "FORM", [](auto &b, auto &) { b.resize(6); }},
    {"length word does not match", "FORM", [](auto &b, auto &) { b.resize(b.size() - 3); }},
    {"truncated inside the header", "GEN8",
     [](auto &b, auto &w) {
       b.resize(ChunkData(w, "GEN8") + 20);
       FixContainerLength(b);
     }},
    {"chunk body past the end", "SPRT",
     [](auto &b, auto &w) { PatchU32(b, w.Chunk("SPRT")->offset + 4, static_cast<uint32_t>(b.size())); }},
    // Texts sit at the end, so a cut anywhere first loses the header's names.
    {"truncated inside the sprites", "GEN8",
     [](auto &b, auto &w) {
       b.resize(ChunkData(w, "SPRT") + 6);
       FixContainerLength(b);
     }},
    {"truncated before a chunk header ends", "GEN8",
     [](auto &b, auto &w) {
       b.resize(w.Chunk("BGND")->offset + 5);
       FixContainerLength(b);
     }},
    {"sprite offset past the end", "SPRT",
     [](auto &b, auto &w) { PatchU32(b, ChunkData(w, "SPRT") + 4, static_cast<uint32_t>(b.size()) + 100); }},
    {"object count too large", "OBJT", [](auto &b, auto &w) { PatchU32(b, ChunkData(w, "OBJT"), 0x40000000u); }},
    {"script count too large", "SCPT", [](auto &b, auto &w) { PatchU32(b, ChunkData(w, "SCPT"), 0xFFFFFFFFu); }},
    {"mask count too large", "SPRT", [](auto &b, auto &w) { PatchU32(b, w.records.at("SPRT")[0] + 60 + 8, 5000); }},
    {"frame entry past the end", "SPRT",
     [](auto &b, auto &w) { PatchU32(b, w.records.at("SPRT")[0] + 60, static_cast<uint32_t>(b.size()) - 2); }},
    {"name without an end", "BGND",
     [](auto &b, auto &w) {
       b.back() = 'x';
       PatchU32(b, w.records.at("BGND")[0], static_cast<uint32_t>(b.size()) - 1);
     }},
    {"too many event types", "OBJT", [](auto &b, auto &w) { PatchU32(b, w.records.at("OBJT")[0] + 80, 13); }},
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
    {"reference outside the code", "FUNC", [](auto &b, auto &w) { PatchU32(b, ChunkData(w, "FUNC") + 8, 12); }},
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

// Found by the fuzz run: the texture chunk follows the page-entry list into
// the image, which other chunks patch in place; an entry offset changed after
// the list was read must fail the load, not be followed.
TEST_F(ArchiveTest, PageEntryListDamagedAfterItsChunkFailsTheTextureChunk) {
  RegisterBuiltins(7, "f");
  Written w = Write(FullGame());
  ASSERT_TRUE(LoadBytes(w.bytes)) << m_output;
  ASSERT_NE(g_TexturePageEntries, nullptr);
  const ChunkInfo *textures = w.Chunk("TXTR");
  ASSERT_NE(textures, nullptr);
  // None, an entry that runs past the end of the image, an offset far past it.
  for (uint32_t bad : {0u, g_ArchiveSize - 21, 0xFFFFFFF0u}) {
    std::memcpy(g_TexturePageEntries + 4, &bad, 4);
    Runner_ClearLoadError();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(TXTR_Load(g_ArchiveImage + textures->offset + 8, textures->size, g_ArchiveImage)) << bad;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string(Runner_LoadError()).find("TXTR"), std::string::npos) << bad << ": " << Runner_LoadError();
  }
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
    std::vector<uint8_t> bytes = MutateArchive(w.bytes, random);
    m_record.exits.clear();
    if (!LoadBytes(bytes)) ++failed;
  }
  // Most mutations land in something the loader checks.
  EXPECT_GT(failed, iterations / 10);
  g_ArchiveHasBytecode = false;
}

} // namespace
