// The loader's chunk registry: the steps the subsystems hand it run in the
// loader's order, whatever order the subsystems registered in.
#include "ArchiveFixture.h"

#include "Platform/Console.h"

#include <string>
#include <vector>

namespace {

using qftest::ArchiveTest;

// Replaces chunk handlers with recorders and compares the order in which the loader calls them
// with a fixed list. The recorders append to this shared vector, and g_registryFailing picks the
// preparations that report failure. RegisterSix installs them through Add in a scrambled order,
// after which Load triggers the clears, PrepareResources the preparations and FreeGameData the
// releases. Both vectors are globals, so SetUp empties them, and tests clear the steps again when
// an earlier phase has already added some.
std::vector<std::string> g_registrySteps;
std::vector<std::string> g_registryFailing; // tags whose preparation fails

// Handlers are plain function pointers without arguments, so the tag has to be part of the
// function itself. Four char parameters do that, as a string literal cannot be a template
// argument.
template <char A, char B, char C, char D> std::string RegistryTag() { return std::string{A, B, C, D}; }
template <char A, char B, char C, char D> void RecordClear() {
  g_registrySteps.push_back("clear " + RegistryTag<A, B, C, D>());
  // Also printed, so that the clear can be placed among the loader's own trace lines in m_output.
  DebugConsole.Output("%s\n", g_registrySteps.back().c_str());
}
template <char A, char B, char C, char D> void RecordRelease() {
  g_registrySteps.push_back("release " + RegistryTag<A, B, C, D>());
}
// The step is recorded before the failure check, so a preparation that fails still shows up as the
// last one that ran.
template <char A, char B, char C, char D> bool RecordPrepare() {
  const std::string tag = RegistryTag<A, B, C, D>();
  g_registrySteps.push_back("prepare " + tag);
  for (const std::string &f : g_registryFailing)
    if (f == tag) return false;
  return true;
}

// Copies the whole chunk table before a test and registers the saved rows again afterwards,
// because registering changes the table that the whole process shares. The rows are restored
// before the base teardown, which therefore already runs with the original handlers.
class ChunkRegistry : public ArchiveTest {
protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    int count = 0;
    const ChunkReaderEntry *table = Runner_ChunkTable(&count);
    m_saved.assign(table, table + count);
    g_registrySteps.clear();
    g_registryFailing.clear();
  }
  void TearDown() override {
    for (const ChunkReaderEntry &e : m_saved) Runner_RegisterChunk(e.tag, e.handlers);
    ArchiveTest::TearDown();
  }
  // Adds `step` to the handlers the tag has now.
  static void Add(const char *tag, void (*clear)(), bool (*prepare)(), void (*release)()) {
    // Starts from a copy of the current handlers, so a null argument leaves that step as it was
    // and the chunk's reader is kept. The tag must be in the table, since the lookup returns null
    // for an unknown one.
    ChunkHandlers h = Runner_FindChunkReader(tag)->handlers;
    if (clear != nullptr) h.clear = clear;
    if (prepare != nullptr) h.prepare = prepare;
    if (release != nullptr) h.release = release;
    ASSERT_TRUE(Runner_RegisterChunk(tag, h)) << tag;
  }
  // The steps of six subsystems, registered in an order of their own.
  static void RegisterSix() {
    // This order differs from both expected ones: OPTN is registered first but is cleared last,
    // and SOND comes fourth but is cleared first.
    Add("OPTN", RecordClear<'O', 'P', 'T', 'N'>, nullptr, nullptr);
    Add("ROOM", RecordClear<'R', 'O', 'O', 'M'>, RecordPrepare<'R', 'O', 'O', 'M'>, nullptr);
    Add("TMLN", RecordClear<'T', 'M', 'L', 'N'>, RecordPrepare<'T', 'M', 'L', 'N'>,
        RecordRelease<'T', 'M', 'L', 'N'>);
    Add("SOND", RecordClear<'S', 'O', 'N', 'D'>, RecordPrepare<'S', 'O', 'N', 'D'>, nullptr);
    Add("PATH", RecordClear<'P', 'A', 'T', 'H'>, nullptr, RecordRelease<'P', 'A', 'T', 'H'>);
    Add("EXTN", nullptr, RecordPrepare<'E', 'X', 'T', 'N'>, nullptr);
  }
  std::vector<ChunkReaderEntry> m_saved;
};

TEST_F(ChunkRegistry, ClearsRunInTheTableOrderBeforeAnyChunkIsRead) {
  RegisterSix();
  qfarchive::Game g;
  g.header.name = "Registry";
  ASSERT_TRUE(Load(g)) << m_output;
  // EXTN is missing because RegisterSix gives it no recording clear. The comparison covers the
  // whole vector, so it also shows that loading ran none of the recorded preparations or releases.
  const std::vector<std::string> expected = {"clear SOND", "clear PATH", "clear TMLN", "clear ROOM", "clear OPTN"};
  EXPECT_EQ(g_registrySteps, expected);
  // The last clear comes before the first chunk of the pass.
  const size_t cleared = m_output.find("clear OPTN\n"), first = m_output.find("Process Chunk: ");
  ASSERT_NE(cleared, std::string::npos) << m_output;
  ASSERT_NE(first, std::string::npos) << m_output;
  EXPECT_LT(cleared, first) << m_output;
}

TEST_F(ChunkRegistry, PreparationFollowsTheLoadersStepsAndStopsAtTheFirstFailure) {
  RegisterSix();
  ASSERT_TRUE(Load(qfarchive::Game{})) << m_output;
  // Each case names the tags that fail and the steps expected up to and including the failure.
  // With TMLN failing, EXTN and TMLN run, while ROOM and SOND are never reached.
  struct Case {
    std::vector<std::string> failing;
    bool prepared;
    std::vector<std::string> steps;
    const char *lastTrace; // the trace of the step that ran last
    const char *message;   // what the player is shown, none when it prepared
  } cases[] = {
      {{},
       true,
       {"prepare EXTN", "prepare TMLN", "prepare ROOM", "prepare SOND"},
       "Finished PrepareGame() \n",
       nullptr},
      {{"TMLN"},
       false,
       {"prepare EXTN", "prepare TMLN"},
       "TimeLine_Prepare() \n",
       "ShowMessage: Failed to compile the actions in the time lines.\n"},
      {{"EXTN"},
       false,
       {"prepare EXTN"},
       "Extension_Prepare() \n",
       "ShowMessage: Failed to prepare extension packages.\n"},
      {{"ROOM"},
       false,
       {"prepare EXTN", "prepare TMLN", "prepare ROOM"},
       "Room_Prepare() \n",
       "ShowMessage: Failed to compile the actions in the objects.\n"},
      {{"SOND"},
       false,
       {"prepare EXTN", "prepare TMLN", "prepare ROOM", "prepare SOND"},
       "Sound_Prepare() \n",
       "ShowMessage: Failed to prepare the sounds.\n"},
  };
  for (const Case &c : cases) {
    // Drops the clears recorded by Load and the steps of the previous case, as the same loaded
    // game is prepared again each time.
    g_registrySteps.clear();
    g_registryFailing = c.failing;
    ::testing::internal::CaptureStdout();
    const bool prepared = PrepareResources();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(prepared, c.prepared) << c.lastTrace;
    EXPECT_EQ(g_registrySteps, c.steps) << c.lastTrace;
    const size_t last = out.find(c.lastTrace);
    ASSERT_NE(last, std::string::npos) << out;
    // Nothing of a later step is traced after the one that ran last.
    EXPECT_EQ(out.find("_Prepare() \n", last + std::string(c.lastTrace).size()), std::string::npos) << out;
    // The search for the message starts at the last trace, so it must be shown after the failing
    // step began. A successful run must show no message at all.
    if (c.message != nullptr)
      EXPECT_NE(out.find(c.message, last), std::string::npos) << out;
    else
      EXPECT_EQ(out.find("ShowMessage: "), std::string::npos) << out;
  }
  // The steps' traces in their fixed order.
  g_registryFailing.clear();
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(PrepareResources());
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Each search starts just past the previous hit, so the traces must appear in the listed order,
  // though other output may lie between them.
  size_t at = 0;
  for (const char *trace : {"Extension_Prepare() \n", "Code_Constant_Prepare() \n", "Script_Prepare() \n",
                            "TimeLine_Prepare() \n", "Object_Prepare() \n", "Room_Prepare() \n", "Sound_Prepare() \n",
                            "InitGraphics() \n", "Finished PrepareGame() \n"}) {
    const size_t found = out.find(trace, at);
    ASSERT_NE(found, std::string::npos) << trace << " after " << at << " in\n" << out;
    at = found + 1;
  }
}

TEST_F(ChunkRegistry, ReleasesRunInTheTableOrderWithTheGameData) {
  RegisterSix();
  ASSERT_TRUE(Load(qfarchive::Game{})) << m_output;
  // Load has already recorded the clears; without this they would stand ahead of the releases.
  g_registrySteps.clear();
  FreeGameData();
  // TMLN was registered before PATH, yet PATH is released first. The other four tags have no
  // recording release.
  const std::vector<std::string> expected = {"release PATH", "release TMLN"};
  EXPECT_EQ(g_registrySteps, expected);
  // Freeing the game data also resets the pointer to the archive image.
  EXPECT_EQ(g_ArchiveImage, nullptr);
}

TEST_F(ChunkRegistry, RegisteringKeepsTheTagsRowAndRefusesAnUnknownTag) {
  ChunkHandlers h;
  h.clear = RecordClear<'S', 'P', 'R', 'T'>;
  // A lambda without captures converts to the plain function pointer the field holds. It is set
  // here on a tag that is not an audio one, to show that registering drops it.
  h.legacyReader = [](const uint8_t *, uint32_t, uint8_t *) { return true; };
  ASSERT_TRUE(Runner_RegisterChunk("SPRT", h));
  const ChunkReaderEntry *sprites = Runner_FindChunkReader("SPRT");
  ASSERT_NE(sprites, nullptr);
  EXPECT_EQ(sprites->handlers.clear, h.clear);
  // Only the audio tags keep a second reader.
  EXPECT_EQ(sprites->handlers.legacyReader, nullptr);
  // Setting the reader alone keeps the steps.
  ASSERT_TRUE(Runner_SetChunkReader("SPRT", nullptr));
  EXPECT_EQ(Runner_FindChunkReader("SPRT")->handlers.clear, h.clear);
  // An unknown tag is refused and adds no row, so the lookup that follows still finds nothing.
  EXPECT_FALSE(Runner_RegisterChunk("NOPE", h));
  EXPECT_EQ(Runner_FindChunkReader("NOPE"), nullptr);
}

} // namespace
