/*
 * Writes a game with the archive writer and feeds the bytes to the runner's own loading code,
 * either as a whole game or as its font chunk alone. A whole load leaves its results in the
 * runner's globals, and UnloadGameFromRunner clears them afterwards. A font load reads straight
 * from the caller's Written instead.
 */
#include "support/GameLoad.h"
#include "support/ResourceChunks.h"

#include "Files/Code/Code_Main.h"
#include "Files/Font/Font_Main.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Runner/Runner_Form.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qftest {

bool LoadGameIntoRunner(const qfarchive::Game &game) {
  std::string error;
  qfarchive::Written w = qfarchive::WriteArchive(game, &error);
  EXPECT_FALSE(w.bytes.empty()) << error;
  // The image needs a block of its own, because w goes when this function returns while the runner
  // still holds the image.
  auto *image = static_cast<uint8_t *>(MemoryManager_Alloc(w.bytes.size(), "tests/support", __LINE__, 0));
  std::memcpy(image, w.bytes.data(), w.bytes.size());
  Runner_SetArchiveImage(image, static_cast<uint32_t>(w.bytes.size()));
  InstallResourceChunks();
  ::testing::internal::CaptureStdout();
  ScanGameHeader(g_ArchiveImage, g_ArchiveSize);
  const bool ok = LoadGameData();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok) << out << Runner_LoadError();
  if (ok) ObjectLists_Build();
  return ok;
}

bool LoadFontsOf(const qfarchive::Game &game, qfarchive::Written *written) {
  std::string error;
  *written = qfarchive::WriteArchive(game, &error);
  EXPECT_TRUE(error.empty()) << error;
  const qfarchive::ChunkInfo *chunk = written->Chunk("FONT");
  EXPECT_NE(chunk, nullptr);
  // The EXPECT checks above record a failure and carry on, so this return keeps a null chunk from
  // being dereferenced.
  if (!error.empty() || chunk == nullptr) return false;
  // The reader gets pointers into written->bytes, so *written must stay alive and unresized while
  // the fonts are in use.
  const bool ok = Font_Load(written->bytes.data() + chunk->offset + 8, chunk->size, written->bytes.data(),
                            static_cast<uint32_t>(written->bytes.size()));
  EXPECT_TRUE(ok) << Font_LoadError();
  return ok;
}

void UnloadGameFromRunner() {
  Code_FreeTables();
  Runner_FreeArchive();
  Runner_ClearLoadError();
  Code_SetCompiledCodeTable(nullptr, 0);
  g_RunnerHooks = {};
}

} // namespace qftest
