// What the container allows and what it refuses: strings at offset 0, chunks
// and records at any byte, the extension and path chunks; and every chunk
// reader's counts and offsets held to its chunk or to the archive.
#include "ArchiveFixture.h"
#include "FullGame.h"

#include "Files/Background/Background_Class.h"
#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Exec.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Code/VM_Opcodes.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics_API/CommonOpenGL/ShaderManagerM.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/Sound_Main.h"
#include "support/Kept.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace qfarchive;
using qftest::ArchiveTest;

// Bytecode that leaves one value: push string `index`, make it a value.
std::vector<uint32_t> PushString(uint32_t index) {
  // The push reads its operand from the word after it, so the entry is three words long. `index`
  // counts in the archive's string list: 0 means the first string, whatever offset that string
  // has.
  return {VM_Encode(OP_PUSH, VMT_S, 0, 0), index, VM_Encode(OP_CONV, VMT_S, VMT_V, 0)};
}
// push.d 6, make it a value.
std::vector<uint32_t> PushSix() {
  // A double operand takes two words, low word first: 0x00000000 and 0x40180000 make
  // 0x4018000000000000. The exponent field 0x401 gives 2 to the power 2 and the fraction gives
  // 1.5, so the value is 6.
  return {VM_Encode(OP_PUSH, VMT_D, 0, 0), 0, 0x40180000u, VM_Encode(OP_CONV, VMT_D, VMT_V, 0)};
}

// Runs archive code entries in the bytecode machine.
class ArchiveCode : public ArchiveTest {
protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    // `m_compiled` took its copy of this flag when the fixture object was built, before SetUp
    // runs, so the value TearDown restores is the one from before this write.
    g_CompiledBuild = false;
    VM_Init();
  }
  // The code table, the build flag and the bytecode flag are global, so a test that left them set
  // would change the ones run after it. They are put back before the base fixture takes itself
  // down.
  void TearDown() override {
    Code_FreeTable();
    m_compiled.Restore();
    g_ArchiveHasBytecode = false;
    ArchiveTest::TearDown();
  }
  // The value entry `index` leaves.
  ScriptValue Run(int index) {
    // An archive must be loaded first, since `index` picks one of its code entries. The checks
    // here are EXPECT and not ASSERT because a fatal assertion can only be used in a function that
    // returns void. If the run stores nothing, the caller sees the real -1, which none of the
    // tests expects.
    CCode unit(index, false);
    ScriptValue result = MakeReal(-1);
    EXPECT_NE(unit.GetVMBuffer(), nullptr) << index;
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, &unit, &result)) << index;
    return result;
  }
  qftest::Kept<bool> m_compiled{g_CompiledBuild};
};

TEST_F(ArchiveCode, StringEntryAtOffsetZeroIsTheEmptyString) {
  Game g;
  g.strings = {"zero", "one"};
  g.code = {{"c0", PushString(0)}, {"c1", PushString(1)}};
  Written w = Write(g);
  const ChunkInfo *strings = w.Chunk("STRG");
  ASSERT_NE(strings, nullptr);
  // `offset` points at the chunk's tag. Adding 8 skips the tag and the size word, and adding 4
  // skips the count, which leaves the first entry of the offset list. Only that entry is cleared:
  // string 1 keeps its own offset and must still load, so an empty string does not shift the
  // indices after it.
  PatchU32(w.bytes, strings->offset + 8 + 4, 0); // string 0 locates nothing
  ASSERT_TRUE(LoadBytes(w.bytes)) << m_output;
  EXPECT_STREQ(Runner_LoadError(), "");
  ASSERT_EQ(g_StringCount, 2);
  EXPECT_STREQ(String_Get(0), "");
  EXPECT_STREQ(String_Get(1), "one");
  ScriptValue empty = Run(0), one = Run(1);
  EXPECT_EQ(KindOf(empty), KIND_STRING);
  // An empty string value may hold a null pointer, and building a std::string from null is
  // undefined, so null is turned into an empty text before the comparison.
  EXPECT_EQ(empty.str == nullptr ? std::string() : std::string(empty.str), "");
  ASSERT_EQ(KindOf(one), KIND_STRING);
  EXPECT_STREQ(one.str, "one");
  FreeValue(empty);
  FreeValue(one);
}

// One byte of a passed-over chunk puts the chunks after it at odd offsets,
// with the records the writer lays out from their start.
Game OddGame() {
  Game g;
  // With its 8-byte header this chunk takes 9 bytes, which turns the even position it starts at
  // into an odd one for the chunk that follows.
  g.rawChunks = {{"DAFL", {0x5A}}};
  g.chunkOrder = {"GEN8", "OPTN", "DAFL", "CODE", "VARI", "FUNC", "TPAG", "BGND", "FONT", "STRG", "TXTR"};
  // Entry 1 is six zero words that serve only as targets for the references below; it is never
  // run. A reference names an instruction word and the loader fills the word after it: words 0 and
  // 4 for the variable put its index in words 1 and 5, and word 2 for the function fills word 3.
  // Word 5 is the last of the entry, so a shorter entry would leave no room for the second
  // variable reference.
  g.code = {{"c0", PushSix()}, {"c1", std::vector<uint32_t>(6, 0)}};
  g.variables = {{"score", {{1, 0}, {1, 4}}}};
  g.functions = {{"f", {{1, 2}}}};
  g.pageEntries.resize(2);
  // In order: x 3, y 5, width 7, height 9, two zero offsets, crop 7 by 9, untrimmed 7 by 9,
  // texture page 0. The background and the font both name this entry, which lets the test expect
  // one shared pointer from the two.
  g.pageEntries[0] = {3, 5, 7, 9, 0, 0, 7, 9, 7, 9, 0};
  g.textures = {{0, MakeRawImage(1, 1, {0xFFFFFFFF})}};
  Background b;
  b.name = "bg";
  b.entry = 0;
  g.backgrounds = {b};
  Font f;
  f.name = "fnt";
  f.entry = 0;
  qfarchive::FontGlyph a;
  a.character = 'A';
  // The font's only glyph, so its height is what the test expects as the line height.
  a.height = 4;
  f.glyphs = {a};
  g.fonts = {f};
  return g;
}

TEST_F(ArchiveCode, CodeAndPageEntriesAtOddOffsetsLoadAndRun) {
  RegisterBuiltins(7, "f");
  Written w = Write(OddGame());
  // These three checks guard the test itself: if the writer began to pad chunks or records to even
  // offsets, the load would still succeed but would no longer exercise odd addresses.
  ASSERT_EQ(w.Chunk("CODE")->offset % 2, 1u);
  ASSERT_EQ(w.records.at("CODE")[0] % 2, 1u);
  ASSERT_EQ(w.records.at("TPAG")[0] % 2, 1u);
  ASSERT_TRUE(LoadBytes(w.bytes)) << m_output;
  EXPECT_STREQ(Runner_LoadError(), "");
  ASSERT_EQ(g_CodeEntryCount, 2);
  // The reference chunks patched the odd-placed words.
  const char *name = nullptr;
  const uint8_t *code = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(Code_GetEntry(1, &name, &code, &length));
  EXPECT_STREQ(name, "c1");
  uint32_t score = static_cast<uint32_t>(FindVariable("score"));
  // `code` points into the image at an odd address, so the words are read through ArchiveU32 and
  // not through a uint32_t pointer, which would need alignment.
  EXPECT_EQ(ArchiveU32(code + 4), score);
  EXPECT_EQ(ArchiveU32(code + 4 * 5), score);
  EXPECT_EQ(ArchiveU32(code + 4 * 3), 7u);
  ScriptValue six = Run(0);
  EXPECT_EQ(KindOf(six), KIND_REAL);
  EXPECT_EQ(six.real, 6);
  // The page entry is read in place, and the texture chunk rewrote its page.
  ASSERT_NE(Background_Data(0), nullptr);
  // The leading :: is needed because the writer's namespace, opened above, has a TexturePageEntry
  // of its own, and the bare name would be ambiguous.
  const ::TexturePageEntry *e = Background_Data(0)->GetEntry();
  ASSERT_NE(e, nullptr);
  // Copied out: the fields of a packed record are not bound by reference.
  const int x = e->x, height = e->height, texture = e->texture;
  EXPECT_EQ(x, 3);
  EXPECT_EQ(height, 9);
  EXPECT_EQ(texture, 1000);
  ASSERT_NE(Font_Get(0), nullptr);
  ASSERT_EQ(Font_Get(0)->GetPageEntry(), e);
  const int fontWidth = Font_Get(0)->GetPageEntry()->width;
  EXPECT_EQ(fontWidth, 7);
  EXPECT_EQ(Font_Get(0)->GetLineHeight(), 4);
}

// The extension and path chunks are known tags: with no reader they are
// passed over, and a registered reader gets each chunk's data.
TEST_F(ArchiveTest, ExtensionAndPathChunksReachTheirReaders) {
  Game g = FullGame();
  RegisterBuiltins(7, "f");
  Written w = Write(g);
  ASSERT_NE(w.Chunk("EXTN"), nullptr);
  ASSERT_NE(w.Chunk("PATH"), nullptr);
  ASSERT_TRUE(LoadBytes(w.bytes)) << m_output;
  EXPECT_EQ(m_output.find("unknown Chunk"), std::string::npos) << m_output;
  EXPECT_NE(m_output.find("Process Chunk: EXTN   " + std::to_string(w.Chunk("EXTN")->size)), std::string::npos);
  EXPECT_NE(m_output.find("Process Chunk: PATH   " + std::to_string(w.Chunk("PATH")->size)), std::string::npos);

  // The replacement readers below capture nothing, and such a lambda can reach a local variable
  // only if it is static. A static outlives the test body, so it is cleared in case the test is
  // run again in the same process.
  static std::vector<std::pair<std::string, uint32_t>> seen;
  seen.clear();
  // Copies, not pointers into the registry: the calls below change the registered entries, and
  // these hold the readers to put back afterwards.
  const ChunkReaderEntry extension = *Runner_FindChunkReader("EXTN"), path = *Runner_FindChunkReader("PATH");
  Runner_SetChunkReader("EXTN", [](const uint8_t *data, uint32_t size, uint8_t *image) {
    seen.push_back({"EXTN", static_cast<uint32_t>(data - image)});
    return size > 0;
  });
  Runner_SetChunkReader("PATH", [](const uint8_t *data, uint32_t size, uint8_t *image) {
    // The path record's name, through the chunk's own offset list.
    const uint8_t *record = image + ArchiveU32(data + 4);
    // Two steps lead to the name: the word after the chunk's count gives the record's offset, and
    // the record's first word gives the text's offset. Both count from the start of the image, not
    // from the chunk.
    seen.push_back({reinterpret_cast<const char *>(image + ArchiveU32(record)), size});
    return true;
  });
  ASSERT_TRUE(LoadBytes(w.bytes)) << m_output;
  Runner_SetChunkReader("EXTN", extension.handlers.reader);
  Runner_SetChunkReader("PATH", path.handlers.reader);
  ASSERT_EQ(seen.size(), 2u);
  // The entries also show the order of the calls, EXTN before PATH. The 8 added to the chunk's
  // offset skips its tag and size, since a reader is handed the data behind the header.
  EXPECT_EQ(seen[0], std::make_pair(std::string("EXTN"), w.Chunk("EXTN")->offset + 8));
  EXPECT_EQ(seen[1], std::make_pair(std::string("path"), w.Chunk("PATH")->size));
  g_ArchiveHasBytecode = false;
}

// The full game with every reader of the program in place and the audio
// engine chosen, so that the sound chunks are read too.
class ReadAll : public ArchiveTest {
protected:
  // The order matters. The handlers and hooks are saved first, because the two install calls may
  // replace them; then the hooks go back and each saved entry is registered again with only its
  // readers changed. The archive is written last. A fatal failure here makes the test framework
  // skip the test body.
  void SetUp() override {
    ArchiveTest::SetUp();
    for (const char *tag : kTags) m_saved.push_back(*Runner_FindChunkReader(tag));
    RunnerHooks hooks = g_RunnerHooks;
    Sound_Install();
    Room_Install();
    // The readers stay; the fixture's callback tables and chunk steps come back.
    g_RunnerHooks = hooks;
    for (const ChunkReaderEntry &saved : m_saved) {
      ChunkHandlers h = saved.handlers;
      const ChunkHandlers &installed = Runner_FindChunkReader(saved.tag)->handlers;
      // `h` starts as the fixture's own handlers, and just the two reader fields are taken from
      // what is installed now. Registering the installed entry whole would lose the fixture's
      // other steps for that chunk.
      h.reader = installed.reader;
      h.legacyReader = installed.legacyReader;
      Runner_RegisterChunk(saved.tag, h);
    }
    Runner_SetChunkReader("SHDR", Shader_LoadArchiveChunk);
    Runner_SetChunkReader("FONT", FONT_Load);
    RegisterBuiltins(7, "f");
    Game g = FullGame();
    g.options.newAudio = true;
    std::string error;
    m_written = WriteArchiveWithSounds(g, FullSounds(), &error);
    ASSERT_FALSE(m_written.bytes.empty()) << error;
  }
  void TearDown() override {
    // Puts back the complete saved entries, readers included. The new-audio setting needs its own
    // reset because loading this archive, whose options ask for the new audio, switches it on.
    for (const ChunkReaderEntry &e : m_saved) Runner_RegisterChunk(e.tag, e.handlers);
    Runner_SetNewAudio(false);
    UseNewAudio = false;
    g_ArchiveHasBytecode = false;
    ArchiveTest::TearDown();
  }

public:
  // Public, as are the two below, because the damage functions in the table are not members and
  // reach the archive through a ReadAll reference. The tag must be one the archive holds: the
  // result of Chunk is used without a null check.
  uint32_t Data(const char *tag) const { return m_written.Chunk(tag)->offset + 8; }
  uint32_t Size(const char *tag) const { return m_written.Chunk(tag)->size; }
  // The first entry of a chunk's offset list.
  uint32_t First(const char *tag) const { return ReadU32(m_written.bytes, Data(tag) + 4); }

protected:
  // Each chunk whose reader SetUp replaces has to be listed here, since TearDown restores these
  // entries and no others.
  static constexpr const char *kTags[] = {"SOND", "AGRP", "AUDO", "ROOM", "SHDR", "FONT"};
  std::vector<ChunkReaderEntry> m_saved;
  Written m_written;
};

TEST_F(ReadAll, TheUndamagedGameLoadsIntoEveryTable) {
  ASSERT_TRUE(LoadBytes(m_written.bytes)) << m_output;
  EXPECT_EQ(Room_Count(), 1);
  EXPECT_EQ(Font_Count(), 1);
  EXPECT_EQ(Shader_Find("sh"), 0);
  EXPECT_EQ(Audio_FindSound("snd_music"), 1);
  for (const char *line : {"Audio_Load()\n", "AudioGroup_Load()\n", "Audio_WAVs()\n"})
    EXPECT_NE(m_output.find(line), std::string::npos) << line;
}

TEST_F(ReadAll, ShaderCountPastItsChunkFailsTheChunk) {
  std::vector<uint8_t> bytes = m_written.bytes;
  // Enough entries to run into the chunks that follow.
  PatchU32(bytes, Data("SHDR"), Size("SHDR") / 4 + 40);
  EXPECT_FALSE(LoadBytes(bytes));
  const std::string error = Runner_LoadError();
  // rfind with position 0 can match only at the start, so this checks that the message begins with
  // the prefix.
  EXPECT_EQ(error.rfind("Damaged game archive, chunk SHDR: ", 0), 0u) << error;
  EXPECT_NE(error.find("does not fit in the chunk"), std::string::npos) << error;
  EXPECT_NE(m_output.find(error), std::string::npos);
  EXPECT_EQ(Shader_Count(), 0); // nothing was handed to the compiler
}

// One way to damage the archive: a label for the test trace, the tag that the error message must
// name, and the function that patches a copy of the bytes.
struct Overrun {
  const char *what;
  const char *chunk;
  // (bytes, the fixture) -> the damage
  std::function<void(std::vector<uint8_t> &, const ReadAll &)> apply;
};

class Overruns : public ReadAll {};

// For each chunk: its count past the chunk, and an offset past the archive.
const Overrun kOverruns[] = {
    {"header room order count", "GEN8",
     [](auto &b, const auto &f) { PatchU32(b, f.Data("GEN8") + 4 * RoomOrderWord(14), 0x10000000u); }},
    {"option constant count", "OPTN", [](auto &b, const auto &f) { PatchU32(b, f.Data("OPTN") + 60, 0x100000u); }},
    {"option constant name", "OPTN",
     [](auto &b, const auto &f) { PatchU32(b, f.Data("OPTN") + 64, static_cast<uint32_t>(b.size()) + 9); }},
    {"sound count", "SOND", [](auto &b, const auto &f) { PatchU32(b, f.Data("SOND"), f.Size("SOND")); }},
    {"sound record", "SOND",
     [](auto &b, const auto &f) { PatchU32(b, f.Data("SOND") + 4, static_cast<uint32_t>(b.size()) - 8); }},
    {"sound name", "SOND",
     [](auto &b, const auto &f) { PatchU32(b, f.First("SOND"), static_cast<uint32_t>(b.size()) + 1); }},
    {"audio group count", "AGRP", [](auto &b, const auto &f) { PatchU32(b, f.Data("AGRP"), 0xFFFFFFFFu); }},
    {"audio group record", "AGRP",
     [](auto &b, const auto &f) { PatchU32(b, f.Data("AGRP") + 4, static_cast<uint32_t>(b.size())); }},
    {"audio count", "AUDO", [](auto &b, const auto &f) { PatchU32(b, f.Data("AUDO"), f.Size("AUDO") / 4); }},
    {"audio entry length", "AUDO", [](auto &b, const auto &f) { PatchU32(b, f.First("AUDO"), 0x7FFFFFF0u); }},
    {"sprite count", "SPRT", [](auto &b, const auto &f) { PatchU32(b, f.Data("SPRT"), 0x01000000u); }},
    {"sprite record", "SPRT",
     [](auto &b, const auto &f) { PatchU32(b, f.Data("SPRT") + 4, static_cast<uint32_t>(b.size()) + 16); }},
    {"background count", "BGND", [](auto &b, const auto &f) { PatchU32(b, f.Data("BGND"), f.Size("BGND")); }},
    {"background page entry", "BGND",
     [](auto &b, const auto &f) { PatchU32(b, f.First("BGND") + 16, static_cast<uint32_t>(b.size()) - 10); }},
    {"script count", "SCPT", [](auto &b, const auto &f) { PatchU32(b, f.Data("SCPT"), 0x10000000u); }},
    {"shader count", "SHDR", [](auto &b, const auto &f) { PatchU32(b, f.Data("SHDR"), f.Size("SHDR")); }},
    {"shader attribute count", "SHDR",
     [](auto &b, const auto &f) { PatchU32(b, f.First("SHDR") + 40, 0x20000000u); }},
    {"shader source", "SHDR",
     [](auto &b, const auto &f) { PatchU32(b, f.First("SHDR") + 16, static_cast<uint32_t>(b.size()) + 100); }},
    {"shader data block", "SHDR",
     [](auto &b, const auto &f) { PatchU32(b, f.First("SHDR") + 44 + 4 + 4 + 4, 0x10000000u); }},
    {"font count", "FONT", [](auto &b, const auto &f) { PatchU32(b, f.Data("FONT"), f.Size("FONT") / 4); }},
    {"font glyph count", "FONT", [](auto &b, const auto &f) { PatchU32(b, f.First("FONT") + 40, 0x40000000u); }},
    {"timeline count", "TMLN", [](auto &b, const auto &f) { PatchU32(b, f.Data("TMLN"), 0x3FFFFFFFu); }},
    {"object count", "OBJT", [](auto &b, const auto &f) { PatchU32(b, f.Data("OBJT"), 0x40000000u); }},
    {"object record", "OBJT",
     [](auto &b, const auto &f) { PatchU32(b, f.Data("OBJT") + 8, static_cast<uint32_t>(b.size()) + 16); }},
    {"room count", "ROOM", [](auto &b, const auto &f) { PatchU32(b, f.Data("ROOM"), f.Size("ROOM")); }},
    {"room instance list", "ROOM",
     [](auto &b, const auto &f) { PatchU32(b, f.First("ROOM") + 0x30, static_cast<uint32_t>(b.size()) - 2); }},
    {"page entry count", "TPAG", [](auto &b, const auto &f) { PatchU32(b, f.Data("TPAG"), f.Size("TPAG")); }},
    {"page entry record", "TPAG",
     [](auto &b, const auto &f) { PatchU32(b, f.Data("TPAG") + 4, static_cast<uint32_t>(b.size()) - 21); }},
    {"code count", "CODE", [](auto &b, const auto &f) { PatchU32(b, f.Data("CODE"), 0x80000000u); }},
    {"code length", "CODE", [](auto &b, const auto &f) { PatchU32(b, f.First("CODE") + 4, 0xFFFFFF00u); }},
    {"string count", "STRG", [](auto &b, const auto &f) { PatchU32(b, f.Data("STRG"), f.Size("STRG")); }},
    {"string record", "STRG",
     [](auto &b, const auto &f) { PatchU32(b, f.Data("STRG") + 4, static_cast<uint32_t>(b.size()) - 2); }},
    {"variable reference", "VARI", [](auto &b, const auto &f) { PatchU32(b, f.Data("VARI") + 8, 12); }},
    {"function reference count", "FUNC",
     [](auto &b, const auto &f) { PatchU32(b, f.Data("FUNC") + 4, 0x7FFFFFFFu); }},
    {"texture count", "TXTR", [](auto &b, const auto &f) { PatchU32(b, f.Data("TXTR"), f.Size("TXTR") / 4); }},
    {"texture image", "TXTR",
     [](auto &b, const auto &f) { PatchU32(b, f.First("TXTR") + 4, static_cast<uint32_t>(b.size())); }},
};

TEST_F(Overruns, EachIsRefusedWithTheDamagedArchiveMessage) {
  ASSERT_TRUE(LoadBytes(m_written.bytes)) << m_output;
  for (const Overrun &o : kOverruns) {
    SCOPED_TRACE(o.what);
    std::vector<uint8_t> bytes = m_written.bytes;
    // Several values are chosen for 32-bit arithmetic. An object count of 0x40000000 times 4 wraps
    // to 0, and a code length of 0xFFFFFF00 added to an offset of 0x200 wraps to 0x100, so a sum
    // done in 32 bits would look small enough. Others miss by little: a 22-byte page entry placed
    // 21 bytes before the end runs one byte over.
    o.apply(bytes, *this);
    // Catches a patch that wrote the value already there, in which case the load would be right to
    // succeed.
    ASSERT_NE(bytes, m_written.bytes);
    EXPECT_FALSE(LoadBytes(bytes));
    const std::string error = Runner_LoadError();
    EXPECT_EQ(error.rfind(std::string("Damaged game archive, chunk ") + o.chunk + ": ", 0), 0u) << error;
    EXPECT_NE(m_output.find(error), std::string::npos);
  }
  // The next good load reads everything again.
  EXPECT_TRUE(LoadBytes(m_written.bytes)) << m_output;
  EXPECT_EQ(Room_Count(), 1);
}

// An offset list whose count runs one entry past its chunk (the four bytes
// after the chunk would be taken as the last offset) is refused for its
// count, before any entry is read.
TEST_F(ReadAll, AnOffsetListOneEntryPastItsChunkIsRefusedForItsCount) {
  for (const char *tag : {"CODE", "OBJT", "ROOM", "SCPT", "STRG", "TMLN", "TPAG", "TXTR"}) {
    SCOPED_TRACE(tag);
    ASSERT_NE(m_written.Chunk(tag), nullptr);
    std::vector<uint8_t> bytes = m_written.bytes;
    // For a chunk of 44 bytes the count is 11: the entries alone take 44 bytes and would fit, but
    // with the count word they need 48. A check that left out the count word would let this
    // through.
    const uint32_t size = Size(tag), count = size / 4; // 4 + 4 * count > size >= 4 * count
    PatchU32(bytes, Data(tag), count);
    EXPECT_FALSE(LoadBytes(bytes));
    // The whole message is compared, because a complaint about a bad offset would also name the
    // chunk and would hide that the count had been accepted.
    EXPECT_EQ(std::string(Runner_LoadError()), std::string("Damaged game archive, chunk ") + tag + ": a count of " +
                                                   std::to_string(count) + " entries does not fit in the chunk's " +
                                                   std::to_string(size) + " bytes");
  }
  EXPECT_TRUE(LoadBytes(m_written.bytes)) << m_output;
}

} // namespace
