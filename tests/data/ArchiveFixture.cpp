/*
 * Runs an archive image through the header scan and the load while global hooks write what they
 * are handed into the current test's record. The hooks are plain functions and reach that record
 * through a static pointer, so SetUp has to run before any load. A game goes through Write to
 * bytes, and LoadBytes hands a copy to the runner. TearDown frees the loaded tables, takes the
 * hooks out and clears the pointer last. BundleFolder works apart from this and changes the
 * process's working directory while it lives.
 */
#include "ArchiveFixture.h"
#include "LoadedTables.h"
#include "support/ResourceChunks.h"

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Main.h"
#include "Platform/MemoryManager.h"

#include "Files/IO/Linux/LoadSave.h"

#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace qftest {

LoadRecord *ArchiveTest::s_record = nullptr;

namespace {

// The compiled game's code table stands in for the link record's.
CompiledCodeEntry s_codeTable[64];

void Exit(int code) { ArchiveTest_Record()->exits.push_back(code); }
// Ids count up from 1000, so the first texture gets 1000 and the second 1001.
int MakeTexture(const uint8_t *, uint32_t, int) { return 1000 + ArchiveTest_Record()->texturesMade++; }
// The rooms' share of the header, as the rooms would take it.
void RoomHeader(const uint8_t *data, uint32_t, int V) {
  ArchiveTest_Record()->lastInstanceId = ArchiveU32(data + 4 * HEADER_LAST_INSTANCE_WORD);
  ArchiveTest_Record()->lastTileId = ArchiveU32(data + 4 * HEADER_LAST_TILE_WORD);
  // The position is given in 4-byte words and depends on the version. A count stands there,
  // followed by that many room ids: with two rooms they are read at at + 4 and at + 8.
  uint32_t at = 4u * static_cast<uint32_t>(RoomOrderWord(V));
  uint32_t n = ArchiveU32(data + at);
  for (uint32_t i = 0; i < n; ++i) ArchiveTest_Record()->roomOrderAt.push_back(ArchiveU32(data + at + 4 + 4 * i));
}
void Colour(uint32_t c) { ArchiveTest_Record()->colours.push_back(c); }

} // namespace

LoadRecord *ArchiveTest_Record() { return ArchiveTest::s_record; }

void ArchiveTest::SetUp() {
  s_record = &m_record;
  g_RunnerHooks = {};
  for (int i = 0; i < 64; ++i) s_codeTable[i] = {"gml_Test", nullptr};
  Code_SetCompiledCodeTable(s_codeTable, 64);
  g_RunnerHooks.exitProcess = Exit;
  g_RunnerHooks.createTexture = MakeTexture;
  InstallResourceChunks();
  Runner_RegisterChunk("ROOM", {nullptr, nullptr, nullptr, nullptr, nullptr, RoomHeader});
  g_RunnerHooks.windowSetColour = Colour;
}

void ArchiveTest::TearDown() {
  FreeLoadedTables();
  FreeBuiltins();
  Code_SetCompiledCodeTable(nullptr, 0);
  g_RunnerHooks = {};
  Runner_RegisterChunk("ROOM", {});
  s_record = nullptr;
}

void ArchiveTest::RegisterBuiltins(int index, const char *name) {
  BuiltinFunction nothing = [](ScriptValue &, CInstance *, CInstance *, int, ScriptValue *) {};
  while (g_BuiltinCount < index) RegisterBuiltin(("filler_" + std::to_string(g_BuiltinCount)).c_str(), nothing, 0);
  // With index 7 and an empty table, fillers take 0 to 6 and the name lands on 7. If the table
  // already holds more than index entries, no filler is added and the name goes to the next free
  // place.
  RegisterBuiltin(name, nothing, 1);
}

qfarchive::Written ArchiveTest::Write(const qfarchive::Game &game) {
  std::string error;
  qfarchive::Written w = qfarchive::WriteArchive(game, &error);
  // A failed write is reported with the writer's text but does not stop the test; the empty bytes
  // then reach LoadBytes, which passes on a null image of size 0.
  EXPECT_FALSE(w.bytes.empty()) << error;
  return w;
}

bool ArchiveTest::Load(const qfarchive::Game &game) { return LoadBytes(Write(game).bytes); }

bool ArchiveTest::LoadBytes(const std::vector<uint8_t> &bytes) {
  uint8_t *image = nullptr;
  if (!bytes.empty()) {
    image = static_cast<uint8_t *>(MemoryManager_Alloc(bytes.size(), "tests/data", __LINE__, 0));
    std::memcpy(image, bytes.data(), bytes.size());
  }
  Runner_SetArchiveImage(image, static_cast<uint32_t>(bytes.size()));
  ::testing::internal::CaptureStdout();
  ScanGameHeader(g_ArchiveImage, g_ArchiveSize);
  bool ok = LoadGameData();
  m_output = ::testing::internal::GetCapturedStdout();
  return ok;
}

BundleFolder::BundleFolder() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) m_cwd = cwd;
  EXPECT_FALSE(m_cwd.empty());
  std::filesystem::create_directories(dir.File("assets"));
  EXPECT_EQ(chdir(dir.Path().c_str()), 0);
  m_savedWorkingInBundle = Platform_WorkingInBundle();
  Platform_SetWorkingInBundle(true);
}

BundleFolder::~BundleFolder() {
  Platform_SetWorkingInBundle(m_savedWorkingInBundle);
  // The destructor body runs before the members are destroyed, so the process has left the folder
  // by the time dir goes.
  EXPECT_EQ(chdir(m_cwd.c_str()), 0);
}

} // namespace qftest
