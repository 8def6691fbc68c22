// zip_unzip into the save area.
#include "Files/IO/Linux/LoadSave.h"
#include "Files/Run/Run_Command.h"
#include "Platform/MemoryManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <string>

namespace {

// Runs the unzip command on real archives and checks its return value, its console text and the
// files left on disk. The fixture points HOME at a temporary folder and the project name at a
// fixed one, so the save area lies inside that folder. Each unzip test but the missing-archive one
// builds its archive there with MakeZip first. The last test uses the same setup for the
// screen-saving command.
class ZipUnzip : public ::testing::Test {
protected:
  void SetUp() override {
    const char *home = std::getenv("HOME");
    // Copied into a string before setenv, which may invalidate the pointer getenv returned.
    savedHome = home != nullptr ? home : "";
    setenv("HOME", dir.Path().c_str(), 1);
    savedName = g_GameProjectNameHook;
    g_GameProjectNameHook = []() { return "ziptest"; };
    // Comes after both HOME and the name hook are set, so the save prefix is worked out afresh
    // from the two.
    Platform_ResetSavePrefix();
  }
  void TearDown() override {
    setenv("HOME", savedHome.c_str(), 1);
    g_GameProjectNameHook = savedName;
    Platform_ResetSavePrefix();
  }
  // The archive lies in the save area: zip_unzip reads nothing outside the stores.
  std::string MakeZip(const std::vector<std::pair<std::string, std::string>> &entries) {
    std::string save = Platform_GetSavePrefix();
    CreateDirectoryForFile(save.c_str());
    std::string path = save + "test.zip";
    int error = 0;
    zip_t *z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto &e : entries) {
      // A name ending in a slash becomes a folder entry and its content is ignored. Names must not
      // be empty, since back() needs a character.
      if (e.first.back() == '/') {
        zip_dir_add(z, e.first.c_str(), ZIP_FL_ENC_UTF_8);
        continue;
      }
      // The last argument 0 leaves the bytes owned by the caller. libzip reads them only in
      // zip_close, so the entries must stay alive until then.
      zip_source_t *s = zip_source_buffer(z, e.second.data(), e.second.size(), 0);
      zip_file_add(z, e.first.c_str(), s, ZIP_FL_OVERWRITE);
    }
    zip_close(z);
    return path;
  }
  qftest::TempDir dir;
  std::string savedHome;
  const char *(*savedName)() = nullptr;
};

TEST_F(ZipUnzip, FolderEntriesCountButOnlyFilesAreWritten) {
  std::string zip = MakeZip({{"a/", ""}, {"a/b.txt", "hello"}});
  std::string folder = std::string(Platform_GetSavePrefix()) + "out";
  EXPECT_EQ(Command_ZipUnzip(zip.c_str(), folder.c_str()), 2);
  EXPECT_EQ(qftest::ReadFile(folder + "/a/b.txt"), "hello");
}

TEST_F(ZipUnzip, EntriesLeavingTheSaveAreaAreNotWritten) {
  std::string zip = MakeZip({{"../../escaped.txt", "x"}, {"ok.txt", "fine"}});
  std::string folder = std::string(Platform_GetSavePrefix()) + "out";
  testing::internal::CaptureStdout();
  // The refused entry still counts, and the one after it is still extracted.
  EXPECT_EQ(Command_ZipUnzip(zip.c_str(), folder.c_str()), 2);
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("UNZIP: Failed to write compressed file entry :o"), std::string::npos);
  EXPECT_EQ(qftest::ReadFile(folder + "/ok.txt"), "fine");
  // From .config/ziptest/out, two steps up lead to .config, where the entry would have landed.
  EXPECT_EQ(qftest::ReadFile(dir.File(".config/escaped.txt")), "");
  EXPECT_EQ(qftest::ReadFile(dir.File("escaped.txt")), "");
}

TEST_F(ZipUnzip, MissingArchiveGivesZero) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(Command_ZipUnzip(dir.File("none.zip").c_str(), "out"), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Unable to open"), std::string::npos);
}

// The back buffer written is the render tests' (GameRender); here, without
// a renderer, nothing is grabbed and nothing written.
TEST_F(ZipUnzip, SaveScreenNeedsANameAndARenderer) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  Command_SaveScreen("");
  Command_SaveScreen(nullptr);
  Command_SaveScreen("shot.png");
  const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("Trying to save screen to empty image file name."), std::string::npos);
  EXPECT_FALSE(SaveFileExists("shot.png"));
}

} // namespace
