// Finding the archive in the bundle, with "options.ini" and the debug file
// beside it.
#include "ArchiveFixture.h"

#include "Files/Base/IniFile.h"
#include "Files/Code/Code_Globals.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Files/Object/Object_Main.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using qftest::ArchiveTest;

std::vector<int> g_overlay;

class RunnerFiles : public ArchiveTest {
protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    m_cwd = cwd;
    std::filesystem::create_directories(m_dir.File("assets"));
    ASSERT_EQ(chdir(m_dir.Path().c_str()), 0);
    m_savedWorkingDirectory = g_WorkingDirectoryHook;
    g_WorkingDirectoryHook = [] { return "assets/"; };
    g_overlay.clear();
    g_RunnerHooks.setDebugOverlay = [](int setting) { g_overlay.push_back(setting); };
    m_trace = g_VMTrace;
  }
  void TearDown() override {
    FreeGameData();
    delete g_OptionsIni;
    g_OptionsIni = nullptr;
    g_VMTrace = m_trace;
    g_WorkingDirectoryHook = m_savedWorkingDirectory;
    EXPECT_EQ(chdir(m_cwd.c_str()), 0);
    ArchiveTest::TearDown();
  }
  void WriteAsset(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::ofstream(m_dir.File("assets/" + name), std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::string Run(const char *name) {
    ::testing::internal::CaptureStdout();
    RunnerLoadGame(name);
    return ::testing::internal::GetCapturedStdout();
  }

  qftest::TempDir m_dir;
  std::string m_cwd;
  const char *(*m_savedWorkingDirectory)() = nullptr;
  bool m_trace = false;
};

TEST_F(RunnerFiles, ReadsTheArchiveAndTheLinuxSectionBesideIt) {
  qfarchive::Game g;
  g.header.displayName = "From archive";
  qfarchive::Object o;
  o.name = "obj";
  g.objects = {o};
  std::vector<uint8_t> bytes = Write(g).bytes;
  WriteAsset("game.unx", bytes);
  m_dir.Write("assets/options.ini",
              "Stray=1\n[Linux]\nDisplayName=Quill Box\nOrientPortrait=0\nOrientLandscape=7\nDebug=1\nTrace=1\n");
  g_VMTrace = false;
  std::string out = Run("game.unx");
  EXPECT_NE(out.find("RunnerLoadGame: game.unx\n"), std::string::npos);
  EXPECT_NE(out.find("RunnerLoadGame() - assets/game.unx\n"), std::string::npos);
  EXPECT_NE(out.find("Checking if INIFile assets/options.ini Exists\n"), std::string::npos);
  EXPECT_NE(out.find("INI DisplayName=Quill Box\n"), std::string::npos);
  EXPECT_NE(out.find("Loaded File assets/game.unx(" + std::to_string(bytes.size()) + ")\n"), std::string::npos);
  EXPECT_NE(out.find("IFF wad found\n"), std::string::npos);
  ASSERT_NE(g_ArchiveImage, nullptr);
  EXPECT_EQ(g_ArchiveSize, bytes.size());
  EXPECT_EQ(g_ArchiveMemorySize, static_cast<int>(bytes.size()) + 128);
  EXPECT_STREQ(g_OptionsDisplayName, "Quill Box");
  EXPECT_FALSE(g_OrientPortrait);
  EXPECT_TRUE(g_OrientLandscape);
  EXPECT_TRUE(g_OrientPortraitFlipped); // missing keys default to true
  EXPECT_TRUE(g_OptionsDebug);
  EXPECT_EQ(g_overlay, (std::vector<int>{2}));
  EXPECT_TRUE(g_VMTrace);
  ::testing::internal::CaptureStdout();
  ScanGameHeader(g_ArchiveImage, g_ArchiveSize);
  bool loaded = LoadGameData();
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(loaded);
  EXPECT_STREQ(Object_GetName(0), "obj");
}

TEST_F(RunnerFiles, NoOptionsFileAndADebugFile) {
  WriteAsset("game.unx", Write(qfarchive::Game{}).bytes);
  qfarchive::DebugInfo info;
  info.instanceTexts = {"a", "b"};
  WriteAsset("game.zndebug", qfarchive::WriteDebugFile(info));
  std::string out = Run("game.unx");
  EXPECT_NE(out.find("!!!!No INI File assets/options.ini\n"), std::string::npos);
  EXPECT_EQ(g_DebugInstanceCount, 2);
  EXPECT_NE(g_ArchiveImage, nullptr);
}

TEST_F(RunnerFiles, MissingGameEndsTheProcess) {
  std::string out = Run("missing.unx");
  EXPECT_NE(out.find("FAILED to load File"), std::string::npos);
  EXPECT_EQ(m_record.exits, (std::vector<int>{1}));
  EXPECT_EQ(g_ArchiveImage, nullptr);
  m_record.exits.clear();
  Run("");
  EXPECT_EQ(m_record.exits, (std::vector<int>{1}));
}

} // namespace
