#include "Files/IO/Linux/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "save_area_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

using qftest::SaveAreaTest;

std::string SavePath(const char *name) {
  char dst[LOADSAVE_PATH_CAPACITY];
  if (!SaveAreaPath(dst, sizeof dst, name)) return "<refused>";
  return dst;
}

std::string BundleOf(const char *name) {
  char dst[LOADSAVE_PATH_CAPACITY];
  if (!BundlePath(dst, sizeof dst, name)) return "<refused>";
  return dst;
}

std::string Owned(char *block) {
  std::string s = block ? block : "<null>";
  if (block) MemoryManager_Free(block);
  return s;
}

TEST_F(SaveAreaTest, PrefixIsFormedOnceAndCreated) {
  testing::internal::CaptureStdout();
  std::string prefix = Platform_GetSavePrefix();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(prefix, SaveDir());
  EXPECT_NE(out.find("SavePrePend " + SaveDir() + " \n"), std::string::npos);
  EXPECT_TRUE(DirectoryExists(SaveDir().c_str()));
  EXPECT_EQ(Platform_GetSavePrefix(), Platform_GetSavePrefix());
  EXPECT_STREQ(Platform_GetBundlePrefix(), "assets/");
}

TEST_F(SaveAreaTest, PrefixWaitsForHomeAndName) {
  g_GameProjectNameHook = nullptr;
  EXPECT_STREQ(Platform_GetSavePrefix(), "");
  g_GameProjectNameHook = qftest::TestGameName;
  unsetenv("HOME");
  EXPECT_STREQ(Platform_GetSavePrefix(), "");
  EXPECT_EQ(SavePath("a\\b.txt"), "a/b.txt");
}

const char *DangerousName() { return "../../evil"; }

TEST_F(SaveAreaTest, GameNameBecomesOneFolder) {
  g_GameProjectNameHook = DangerousName;
  std::string prefix = Platform_GetSavePrefix();
  EXPECT_EQ(prefix, m_home.Path() + "/.config/.._.._evil/");
  EXPECT_TRUE(DirectoryExists(prefix.c_str()));
}

TEST_F(SaveAreaTest, SaveAreaMapping) {
  std::string s = SaveDir();
  struct Case {
    std::string name, expected;
  } cases[] = {
      {"scores.ini", s + "scores.ini"},
      {"assets/scores.ini", s + "scores.ini"},
      {s + "x/y.dat", s + "x/y.dat"},
      {"Dir\\Sub\\File.TXT", s + "Dir/Sub/File.TXT"},
      {"a/./b/../c", s + "a/./b/../c"},
      {"../outside.txt", "<refused>"},
      {"a/../../outside.txt", "<refused>"},
      {"assets/../../x", "<refused>"},
      {s + "../escape", "<refused>"},
      {"..\\..\\win", "<refused>"},
  };
  for (const Case &c : cases) EXPECT_EQ(SavePath(c.name.c_str()), c.expected) << c.name;
  EXPECT_EQ(SavePath(nullptr), "");
}

bool AcceptTmpWork(const char *path) { return strncasecmp(path, "/tmp/work/", 10) == 0; }

TEST_F(SaveAreaTest, WhiteListedNamesPassUnchanged) {
  g_FileWhitelistMatchHook = AcceptTmpWork;
  EXPECT_EQ(SavePath("/tmp/work/x"), "/tmp/work/x");
  EXPECT_EQ(SavePath("/TMP/work/x"), "/TMP/work/x");
  EXPECT_EQ(SavePath("/tmp/other/x"), SaveDir() + "/tmp/other/x");
}

TEST_F(SaveAreaTest, MappedPathThatDoesNotFitIsRefused) {
  std::string longName(LOADSAVE_PATH_CAPACITY, 'a');
  EXPECT_EQ(SavePath(longName.c_str()), "<refused>");
  char small[8];
  EXPECT_FALSE(BundlePath(small, sizeof small, "abcdef.txt"));
  EXPECT_STREQ(small, "");
}

TEST_F(SaveAreaTest, BundleMapping) {
  EXPECT_EQ(BundleOf("Data\\Level1.TXT"), "assets/data/level1.txt");
  EXPECT_EQ(BundleOf("assets/Sprites\\Hero.PNG"), "assets/sprites/hero.png");
  EXPECT_EQ(BundleOf("Sprites/Hero.PNG"), "assets/sprites/hero.png");
  EXPECT_EQ(BundleOf("../secret"), "<refused>");
  EXPECT_EQ(BundleOf("assets/a/../../secret"), "<refused>");
  EXPECT_EQ(BundleOf(nullptr), "");
}

TEST_F(SaveAreaTest, SaveAndLoadWholeFiles) {
  ASSERT_TRUE(SaveFile("sub/dir/f.bin", "abc", 3));
  EXPECT_EQ(ReadSave("sub/dir/f.bin"), "abc");
  EXPECT_TRUE(SaveFileExists("sub/dir/f.bin"));
  EXPECT_FALSE(BundleFileExists("sub/dir/f.bin"));
  int length = -1;
  uint8_t *bytes = LoadSaveAreaFile("assets/sub/dir/f.bin", &length);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(std::memcmp(bytes, "abc", 3), 0);
  MemoryManager_Free(bytes);

  WriteBundle("level/one.txt", "xyz!");
  EXPECT_TRUE(BundleFileExists("Level\\One.TXT"));
  EXPECT_TRUE(FileExists("level/one.txt"));
  bytes = LoadBundleFile("LEVEL/one.txt", &length);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(length, 4);
  MemoryManager_Free(bytes);
  EXPECT_EQ(LoadBundleFile("missing.txt", &length), nullptr);
  EXPECT_FALSE(FileExists("missing.txt"));
}

TEST_F(SaveAreaTest, EmptyFileGivesOneZeroByte) {
  WriteSave("empty", "");
  int length = -1;
  uint8_t *bytes = LoadSaveAreaFile("empty", &length);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(MemoryManager_GetSize(bytes), 1);
  EXPECT_EQ(bytes[0], 0);
  MemoryManager_Free(bytes);
}

TEST_F(SaveAreaTest, TraversalTouchesNothingOutside) {
  m_work.Write("outside.txt", "keep");
  Platform_GetSavePrefix();
  // From the save folder, five levels up reach the root; relative to it the
  // name climbs out of the save area.
  std::string up = "../../../../../../../../../../" + m_work.Path().substr(1) + "/outside.txt";
  EXPECT_FALSE(SaveFile(up.c_str(), "bad", 3));
  EXPECT_FALSE(SaveFile("../../../x.txt", "bad", 3));
  EXPECT_EQ(m_work.Read("outside.txt"), "keep");
  int length = 0;
  EXPECT_EQ(LoadSaveAreaFile(up.c_str(), &length), nullptr);
  EXPECT_FALSE(SaveFileExists(up.c_str()));
  m_work.Write("secret.txt", "s");
  EXPECT_FALSE(BundleFileExists("../secret.txt"));
  EXPECT_EQ(LoadBundleFile("../secret.txt", &length), nullptr);
}

TEST_F(SaveAreaTest, SaveFileFailsWhenUnwritable) {
  Platform_GetSavePrefix();
  // A folder in the way of the file.
  ASSERT_EQ(mkdir((SaveDir() + "taken").c_str(), 0775), 0);
  EXPECT_FALSE(SaveFile("taken", "x", 1));
  // A file in the way of a folder.
  WriteSave("plain", "p");
  EXPECT_FALSE(SaveFile("plain/inner.txt", "x", 1));
}

TEST_F(SaveAreaTest, SaveFileReportsShortWrite) {
  // /dev/full accepts the open but fails every write.
  bool (*old)(const char *) = g_FileWhitelistMatchHook;
  g_FileWhitelistMatchHook = [](const char *p) { return std::strcmp(p, "/dev/full") == 0; };
  EXPECT_FALSE(SaveFile("/dev/full", "0123456789", 10));
  g_FileWhitelistMatchHook = old;
}

TEST_F(SaveAreaTest, LoadFileBytesRefusesFolders) {
  int length = 0;
  EXPECT_EQ(LoadFileBytes(m_work.Path().c_str(), &length), nullptr);
  EXPECT_EQ(LoadFileBytes("", &length), nullptr);
}

TEST(PathStrings, ExtractAndStrip) {
  EXPECT_EQ(Owned(ExtractPath("/x")), "");
  EXPECT_EQ(Owned(ExtractPath("a/b\\c/d")), "a/b");
  EXPECT_EQ(Owned(ExtractPath("plain")), "");
  EXPECT_EQ(Owned(ExtractPath("a/b/c")), "a/b");
  EXPECT_EQ(Owned(ExtractName("a/b\\c/d")), "c/d");
  EXPECT_EQ(Owned(ExtractName("a/b/c.txt")), "c.txt");
  EXPECT_EQ(Owned(ExtractName("plain")), "plain");
  EXPECT_EQ(Owned(ExtractExtension("dir.old/file")), ".old/file");
  EXPECT_EQ(Owned(ExtractExtension("noext")), "");
  EXPECT_EQ(Owned(ExtractDrive("c/d")), "c/d");
  char a[] = "abc/";
  EXPECT_STREQ(StripTrailingSeparator(a), "abc");
  char b[] = "/";
  EXPECT_STREQ(StripTrailingSeparator(b), "/");
  char c[] = "x\\\\";
  EXPECT_STREQ(StripTrailingSeparator(c), "x\\");
}

TEST(PathStrings, CreateDirectories) {
  qftest::TempDir t;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(t.Path().c_str()), 0);
  char rel[] = "abc";
  EXPECT_FALSE(CreateDirectories(rel));
  EXPECT_FALSE(DirectoryExists("abc"));
  ASSERT_EQ(chdir(cwd), 0);

  std::string path = t.Path() + "/b/c/";
  std::string text = path;
  EXPECT_TRUE(CreateDirectories(text.data()));
  EXPECT_STREQ(text.c_str(), (t.Path() + "/b/c").c_str());
  EXPECT_TRUE(DirectoryExists((t.Path() + "/b/c").c_str()));
  char shortPath[] = "/a";
  EXPECT_TRUE(CreateDirectories(shortPath));
  EXPECT_FALSE(CreateDirectories(nullptr));
  char empty[] = "";
  EXPECT_FALSE(CreateDirectories(empty));

  CreateDirectoryForFile((t.Path() + "/d/e/file.txt").c_str());
  EXPECT_TRUE(DirectoryExists((t.Path() + "/d/e").c_str()));
  EXPECT_FALSE(std::filesystem::exists(t.Path() + "/d/e/file.txt"));
}

TEST(Process, EnvironmentAndNoOps) {
  setenv("QF_TEST_VALUE", "v1", 1);
  EXPECT_EQ(Owned(GetEnvironmentString("QF_TEST_VALUE")), "v1");
  unsetenv("QF_TEST_VALUE");
  EXPECT_EQ(GetEnvironmentString("QF_TEST_VALUE"), nullptr);
  EXPECT_EQ(GetTempDirectory(), nullptr);
  EXPECT_EQ(ExecuteShell("ls", ""), 0);
  EXPECT_EQ(ExecuteProgram("ls", "", true), 0);
  EXPECT_EQ(Owned(EmptyString()), "");
}

TEST(Timing, ClockStartsAtZeroAndSleepWaits) {
  Timing_Init();
  int64_t t0 = Timing_Time();
  EXPECT_GE(t0, 0);
  EXPECT_LT(t0, 100000);
  EXPECT_GT(Timing_StartTime(), 0);
  Timing_Sleep(2500);
  int64_t t1 = Timing_Time();
  EXPECT_GE(t1 - t0, 2500);
  int64_t t2 = Timing_Time();
  Timing_Sleep(0);
  Timing_Sleep(-5);
  EXPECT_LT(Timing_Time() - t2, 100000);
}

} // namespace
