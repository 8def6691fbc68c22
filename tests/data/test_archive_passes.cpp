// The two walks over the archive: what the header scan settles, which reader
// each chunk reaches, and the binding of the compiled game's references.
#include "ArchiveFixture.h"

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Option/Option_Main.h"
#include "Files/Run/Run_Global.h"
#include "Platform/MemoryManager.h"

#include <string>
#include <vector>

namespace {

using qftest::ArchiveTest;
using namespace qfarchive;

// Small games described in memory are loaded through the ArchiveTest fixture, and the tests check
// what the load left in global state. The stub readers stand in for the real sound readers and
// append their names to this shared list, so its contents give both which reader a chunk reached
// and in what order. The audio fixture empties the list and installs the stubs before a test, then
// takes them out again, because the reader table and the engine choice outlive a single load.
std::vector<std::string> g_readersCalled;

bool NewAudioSound(const uint8_t *, uint32_t, uint8_t *) {
  g_readersCalled.push_back("Audio_Load");
  return true;
}
bool LegacySound(const uint8_t *, uint32_t, uint8_t *) {
  g_readersCalled.push_back("Sound_Init");
  return true;
}
bool NewAudioGroups(const uint8_t *, uint32_t, uint8_t *) {
  g_readersCalled.push_back("AudioGroup_Load");
  return true;
}

class AudioChunks : public ArchiveTest {
protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    g_readersCalled.clear();
    Runner_SetChunkReader("SOND", NewAudioSound, LegacySound);
    Runner_SetChunkReader("AGRP", NewAudioGroups, nullptr);
  }
  // The empty readers and the old engine go back first, so that later tests in this process do not
  // reach the stubs above.
  void TearDown() override {
    Runner_SetChunkReader("SOND", nullptr, nullptr);
    Runner_SetChunkReader("AGRP", nullptr, nullptr);
    Runner_SetNewAudio(false);
    ArchiveTest::TearDown();
  }
  // The chunks carry four zero bytes because a chunk of size zero would reach no reader at all.
  // The order decides whether OPTN is read before or after the sounds.
  Game Sounds(std::vector<std::string> order) {
    Game g;
    g.options.newAudio = true;
    g.rawChunks = {{"SOND", {0, 0, 0, 0}}, {"AGRP", {0, 0, 0, 0}}};
    g.chunkOrder = std::move(order);
    return g;
  }
};

TEST_F(AudioChunks, OptionsChooseTheEngineOfLaterSoundChunks) {
  Runner_SetNewAudio(false);
  // SOND is dispatched while the choice is still false, so the legacy stub runs; OPTN comes last
  // and turns the choice on too late for this pass.
  ASSERT_TRUE(Load(Sounds({"GEN8", "SOND", "AGRP", "OPTN"}))) << m_output;
  EXPECT_EQ(g_readersCalled, (std::vector<std::string>{"Sound_Init"})); // AGRP passed over
  EXPECT_TRUE(Runner_NewAudio());
  g_readersCalled.clear();
  // A second pass in the same process keeps the engine the first chose.
  ASSERT_TRUE(Load(Sounds({"GEN8", "SOND", "AGRP", "OPTN"}))) << m_output;
  EXPECT_EQ(g_readersCalled, (std::vector<std::string>{"Audio_Load", "AudioGroup_Load"}));
}

TEST_F(AudioChunks, OptionsFirstGiveTheNewEngine) {
  Runner_SetNewAudio(false);
  ASSERT_TRUE(Load(Sounds({"GEN8", "OPTN", "SOND", "AGRP"}))) << m_output;
  EXPECT_EQ(g_readersCalled, (std::vector<std::string>{"Audio_Load", "AudioGroup_Load"}));
}

TEST_F(ArchiveTest, InfoFlagDisablesExternalCalls) {
  // Cleared first, so that the true after the load can come only from the header's flags.
  g_ExternalCallsDisabled = false;
  Game g;
  g.header.infoFlags = 0x1002;
  ASSERT_TRUE(Load(g)) << m_output;
  EXPECT_TRUE(g_ExternalCallsDisabled);
  g_ExternalCallsDisabled = false;
}

TEST_F(ArchiveTest, DisplayNameKeptWhenTheHeaderHasNone) {
  Game g;
  g.header.displayName = "First";
  ASSERT_TRUE(Load(g)) << m_output;
  EXPECT_STREQ(g_DisplayName, "First");
  g.header.displayName = "";
  g.header.dataVersion = 10;
  ASSERT_TRUE(Load(g)) << m_output;
  EXPECT_STREQ(g_DisplayName, "First");
  g.header.displayName = "Second";
  g.header.dataVersion = 9; // not read below 10
  ASSERT_TRUE(Load(g)) << m_output;
  EXPECT_STREQ(g_DisplayName, "First");
}

TEST_F(ArchiveTest, HeaderScanRegistersTheBuiltins) {
  // Static because a lambda converted to a plain function pointer cannot capture a local. It is
  // reset separately so that a repeated run starts from zero.
  static int registered = 0;
  registered = 0;
  g_RunnerHooks.registerBuiltins = [] { ++registered; };
  ASSERT_TRUE(Load(Game{})) << m_output;
  EXPECT_EQ(registered, 1);
  EXPECT_NE(m_output.find("InitQFLFunctions\n"), std::string::npos);
  // A container whose length word is wrong is refused before any reading.
  std::vector<uint8_t> bytes = Write(Game{}).bytes;
  // Bytes 4 to 7 hold the container's length, right after the four-byte tag.
  PatchU32(bytes, 4, 12345);
  EXPECT_FALSE(LoadBytes(bytes));
  EXPECT_EQ(registered, 1);
}

TEST_F(ArchiveTest, CompiledGameReferencesAreBoundByName) {
  RegisterBuiltins(5, "draw_text");
  // The -7 is a placeholder that no expected result equals, so a reference left unbound shows up.
  // The entry with a null name ends each array.
  CompiledVarRef vars[] = {{"score", -7}, {"x", -7}, {nullptr, 0}};
  CompiledFuncRef funcs[] = {{"draw_text", -7}, {"no_such", -7}, {nullptr, 0}};
  CompiledGameLink link = {};
  link.globalSlots = 4;
  link.varRefs = vars;
  link.funcRefs = funcs;
  g_CompiledGameLink = &link;
  ScriptValue *globals = g_CompiledGlobals;
  bool ok = Load(Game{});
  // The link is a local of this test, so the global pointer is dropped before an assertion can
  // return early.
  g_CompiledGameLink = nullptr;
  ASSERT_TRUE(ok) << m_output;
  EXPECT_EQ(vars[1].id, VariableIdFromName("x"));
  EXPECT_EQ(vars[0].id, FindVariable("score"));
  EXPECT_GE(vars[0].id, 100000);
  EXPECT_EQ(funcs[0].index, 5);
  // An unknown name in the compiled game's table gets -1 and the load goes on.
  EXPECT_EQ(funcs[1].index, -1);
  // The size is checked only if this load made the block: 4 slots of 16 bytes, 64 in all.
  if (globals == nullptr) {
    ASSERT_NE(g_CompiledGlobals, nullptr);
    EXPECT_EQ(MemoryManager_GetSize(g_CompiledGlobals), 4 * 16);
  }
}

TEST_F(ArchiveTest, ChunkOfSizeZeroReachesNoReader) {
  Game g;
  g.rawChunks = {{"OBJT", {}}};
  g.chunkOrder = {"GEN8", "OBJT"};
  ASSERT_TRUE(Load(g)) << m_output;
  EXPECT_NE(m_output.find("Process Chunk: OBJT   0\n"), std::string::npos);
}

TEST_F(ArchiveTest, TexturesWithoutPageEntriesAreAccepted) {
  Game g;
  g.textures = {{0, MakeRawImage(1, 1, {0})}};
  g.chunkOrder = {"GEN8", "TXTR"};
  ASSERT_TRUE(Load(g)) << m_output;
  EXPECT_EQ(m_record.texturesMade, 1);
}

} // namespace
