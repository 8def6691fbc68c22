/*
 * Exercises the save area and the bundle on real files: how game names map to paths, which names
 * are refused, and how files are read, replaced and swept. Names pass first through the textual
 * mapping (SaveAreaPath, BundlePath), then through link resolution, and the tests check both the
 * returned value and what is left on disk. The prefix is kept once formed, so a test that changes
 * its surroundings afterwards calls Platform_ResetSavePrefix before asking again. Loaded bytes and
 * extracted strings are blocks the caller frees with MemoryManager_Free. The last tests cover path
 * strings, process calls and the clock without the fixture.
 */
#include "Files/IO/IO_Async.h"
#include "Files/Base/Timing.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "save_area_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using qftest::SaveAreaTest;

// The names in a folder, sorted.
std::vector<std::string> EntriesOf(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // A directory iterator promises no order, so without the sort the comparisons with literal lists
  // would depend on the file system.
  std::sort(names.begin(), names.end());
  return names;
}

// The text is built from the reported length, not from a terminator, and the block is freed here.
// A null result becomes "<missing>", which keeps it apart from an empty file.
std::string ReadSaveAreaText(const char *name) {
  int length = 0;
  uint8_t *bytes = LoadSaveAreaFile(name, &length);
  if (bytes == nullptr) return "<missing>";
  std::string text(reinterpret_cast<const char *>(bytes), static_cast<size_t>(length));
  MemoryManager_Free(bytes);
  return text;
}

// The save area with a folder outside both roots.
class SaveAreaOutside : public SaveAreaTest {
protected:
  qftest::TempDir m_outside;
};

// A refusal becomes a text of its own because an empty string is a valid result: a null name maps
// to "".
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

// Takes over the block and frees it, so the argument must not be used afterwards. Null gives
// "<null>", distinct from an owned empty string.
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
  // Both sides are C strings, so this compares addresses, not text: a second call must hand back
  // the same buffer.
  EXPECT_EQ(Platform_GetSavePrefix(), Platform_GetSavePrefix());
  EXPECT_STREQ(Platform_GetBundlePrefix(), "assets/");
}

// The prefix needs both a game name and HOME. While either is lacking it stays empty, and a name
// then maps to a relative path with only its separators changed.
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
  // Each slash in the game name becomes an underscore, so "../../evil" turns into the single
  // folder ".._.._evil" and cannot climb out of .config.
  EXPECT_EQ(prefix, m_home.Path() + "/.config/.._.._evil/");
  EXPECT_TRUE(DirectoryExists(prefix.c_str()));
}

// The mapping works on text alone: a leading "assets/" or save prefix is not doubled, backslashes
// become slashes and letter case stays. Dot segments are kept as written, but a name may not climb
// above the root: "a/../../outside.txt" goes down one level and up two, so it is refused.
TEST_F(SaveAreaTest, SaveAreaMapping) {
  std::string s = SaveDir();
  struct Case {
    std::string name, expected;
  } cases[] = {
      {"scores.ini", s + "scores.ini"},     {"assets/scores.ini", s + "scores.ini"},
      {s + "x/y.dat", s + "x/y.dat"},       {"Dir\\Sub\\File.TXT", s + "Dir/Sub/File.TXT"},
      {"a/./b/../c", s + "a/./b/../c"},     {"../outside.txt", "<refused>"},
      {"a/../../outside.txt", "<refused>"}, {"assets/../../x", "<refused>"},
      {s + "../escape", "<refused>"},       {"..\\..\\win", "<refused>"},
  };
  for (const Case &c : cases) EXPECT_EQ(SavePath(c.name.c_str()), c.expected) << c.name;
  EXPECT_EQ(SavePath(nullptr), "");
}

TEST_F(SaveAreaTest, WhiteListedNamesPassUnchanged) {
  Whitelist_Add(&g_FileWhitelist, "/tmp/work/", true);
  EXPECT_EQ(SavePath("/tmp/work/x"), "/tmp/work/x");
  // The white list is matched without regard to case, yet the path comes back exactly as it was
  // given.
  EXPECT_EQ(SavePath("/TMP/work/x"), "/TMP/work/x");
  // An absolute path that is not listed is placed under the save area. SaveDir() already ends in a
  // slash, so the expected text holds two in a row.
  EXPECT_EQ(SavePath("/tmp/other/x"), SaveDir() + "/tmp/other/x");
}

TEST_F(SaveAreaTest, MappedPathThatDoesNotFitIsRefused) {
  // The name alone fills the whole capacity, which leaves no room for the terminator, let alone
  // the prefix.
  std::string longName(LOADSAVE_PATH_CAPACITY, 'a');
  EXPECT_EQ(SavePath(longName.c_str()), "<refused>");
  char small[8];
  EXPECT_FALSE(BundlePath(small, sizeof small, "abcdef.txt"));
  // "assets/abcdef.txt" needs 17 characters and a terminator. The 8-byte buffer must end up empty
  // rather than hold a cut-off path that names something else.
  EXPECT_STREQ(small, "");
}

// Unlike save names, bundle names are lowered in full, so files in the bundle need lower-case
// names to be found on a case-sensitive file system.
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
  // The start value of -1 cannot be a real length, so the check below proves that the call filled
  // it in.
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
  // An empty file still yields a block of one byte, so a null result keeps meaning that nothing
  // could be loaded.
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
  // The bundle is the assets folder inside the work folder, so this name points at the file just
  // written. It is the climb that fails, not a missing file.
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

TEST_F(SaveAreaTest, SaveFileReportsShortWriteAndKeepsTheOldFile) {
  WriteSave("keep.dat", "old bytes");
  {
    // The limit holds only inside this block: the same ten bytes must fail to save here and
    // succeed after it.
    qftest::FileSizeLimit limit(4);
    EXPECT_FALSE(SaveFile("keep.dat", "0123456789", 10));
  }
  EXPECT_EQ(ReadSave("keep.dat"), "old bytes");
  // Besides keeping the old bytes, the failed save must leave no half-written file of its own
  // beside them.
  EXPECT_EQ(EntriesOf(SaveDir()), std::vector<std::string>{"keep.dat"});
  ASSERT_TRUE(SaveFile("keep.dat", "0123456789", 10));
  EXPECT_EQ(ReadSave("keep.dat"), "0123456789");
}

TEST_F(SaveAreaTest, OnlyPlainFilesAreReplaced) {
  // A device, even a white-listed one, is never swapped for a file.
  Whitelist_Add(&g_FileWhitelist, "/dev/null", false);
  EXPECT_FALSE(SaveFile("/dev/null", "x", 1));
  Whitelist_Free(&g_FileWhitelist);
  struct stat st;
  // lstat looks at the path itself without following a link, so it would show if a file or link
  // had taken the device's place.
  ASSERT_EQ(lstat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // A link is never written through, by the path-level primitive either.
  m_work.Write("target.txt", "target");
  Platform_GetSavePrefix();
  ASSERT_EQ(symlink(m_work.File("target.txt").c_str(), (SaveDir() + "link.txt").c_str()), 0);
  EXPECT_FALSE(ReplaceFile((SaveDir() + "link.txt").c_str(), "x", 1));
  EXPECT_EQ(m_work.Read("target.txt"), "target");
}

TEST_F(SaveAreaTest, ReplacedFileKeepsItsPermissions) {
  WriteSave("mode.dat", "a");
  ASSERT_EQ(chmod((SaveDir() + "mode.dat").c_str(), 0600), 0);
  ASSERT_TRUE(SaveFile("mode.dat", "b", 1));
  struct stat st;
  ASSERT_EQ(stat((SaveDir() + "mode.dat").c_str(), &st), 0);
  // st_mode also carries the file type, so the mask leaves just the permission bits. A replacement
  // that came with default permissions would fail here.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SaveAreaTest, FilesLeftByKilledWritersGoWhenTheSaveAreaOpens) {
  Platform_GetSavePrefix();
  // A writer that has ended, and one that still runs (the first process).
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  // Waiting also reaps the child. Until then its process id would still exist, and the writer
  // would not count as ended.
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  // The name carries the id of the process that wrote it, which is how a leftover is told from a
  // file still being written. For id 4242 it ends in "-4242-1".
  std::string dead = "\\quillfire-new-" + std::to_string(gone) + "-1";
  std::string alive = "\\quillfire-new-1-1";
  WriteSave(dead, "torn");
  WriteSave("deep/er/" + dead, "torn");
  WriteSave(alive, "busy");
  WriteSave("game.dat", "game");
  // No game name reaches them: a backslash in a name is a separator.
  EXPECT_FALSE(SaveFileExists(dead.c_str()));
  EXPECT_EQ(LoadSaveAreaFile(dead.c_str(), nullptr), nullptr);
  // The sweep runs when the area is opened, and a prefix already formed is not opened again, so
  // the reset is what makes the next call sweep.
  Platform_ResetSavePrefix();
  Platform_GetSavePrefix();
  // The backslash sorts before lower-case letters, so the live writer's file comes first. The
  // folder "deep" stays although the leftover inside it is gone.
  EXPECT_EQ(EntriesOf(SaveDir()), (std::vector<std::string>{alive, "deep", "game.dat"}));
  EXPECT_FALSE(std::filesystem::exists(SaveDir() + "deep/er/" + dead));
  EXPECT_EQ(ReadSave("game.dat"), "game");
}

TEST_F(SaveAreaTest, LinksResolveInsideOrCountAsMissing) {
  Platform_GetSavePrefix();
  m_work.Write("outside/secret.txt", "secret");
  WriteSave("real/inner.txt", "inner");
  auto link = [this](const std::string &at, const std::string &target) {
    // A failed ASSERT returns from this lambda only, so the test itself would carry on.
    ASSERT_EQ(symlink(target.c_str(), (SaveDir() + at).c_str()), 0) << at;
  };
  link("in.txt", SaveDir() + "real/inner.txt");
  link("infolder", SaveDir() + "real");
  link("out.txt", m_work.File("outside/secret.txt"));
  link("outfolder", m_work.File("outside"));
  link("dangling", m_work.File("nowhere"));
  // Resolved paths have no links left in them, so the expected ones must start from the canonical
  // folder too, in case the temporary folder is itself reached through a link.
  std::string realSave = std::filesystem::canonical(SaveDir()).string();
  struct Case {
    const char *name;
    std::string read, write; // the resolved place, or "<missing>"
  } cases[] = {
      {"plain.txt", realSave + "/plain.txt", realSave + "/plain.txt"},
      {"in.txt", realSave + "/real/inner.txt", "<missing>"},
      {"infolder/inner.txt", realSave + "/real/inner.txt", realSave + "/real/inner.txt"},
      {"out.txt", "<missing>", "<missing>"},
      {"outfolder/secret.txt", "<missing>", "<missing>"},
      {"outfolder/new/sub/x.txt", "<missing>", "<missing>"},
      {"dangling", "<missing>", "<missing>"},
      {"real/../in.txt", realSave + "/real/inner.txt", "<missing>"},
      {"infolder/../plain.txt", realSave + "/plain.txt", realSave + "/plain.txt"},
      {"new/../x.txt", "<missing>", "<missing>"},
      {"real", realSave + "/real", "<missing>"}, // a folder is found, never replaced
      {"trailing/", "<missing>", "<missing>"},
  };
  // Reading may follow a link whose target lies inside the area. Writing also accepts a linked
  // folder inside it, but not a link as the last part. Parent steps are taken after links are
  // followed: "infolder/../plain.txt" goes to real, back up to the save folder, then to plain.txt.
  // "new/../x.txt" fails because "new" does not exist.
  for (const Case &c : cases) {
    char dst[LOADSAVE_PATH_CAPACITY];
    std::string read = ResolveSaveAreaPath(dst, sizeof dst, c.name, PathUse::Read) ? dst : "<missing>";
    EXPECT_EQ(read, c.read) << c.name;
    std::string write = ResolveSaveAreaPath(dst, sizeof dst, c.name, PathUse::Write) ? dst : "<missing>";
    EXPECT_EQ(write, c.write) << c.name;
  }
  // Resolving "outfolder/new/sub/x.txt" for writing must not create folders on the far side of the
  // link.
  EXPECT_FALSE(std::filesystem::exists(m_work.File("outside/new")));
  EXPECT_EQ(ReadSave("real/inner.txt"), "inner");
  EXPECT_EQ(m_work.Read("outside/secret.txt"), "secret");
}

TEST_F(SaveAreaOutside, WithoutHomeTheWorkingFolderIsTheSaveArea) {
  unsetenv("HOME");
  Platform_ResetSavePrefix();
  // With an empty prefix, names resolve against the working folder, which then becomes the root
  // that links may not leave.
  ASSERT_STREQ(Platform_GetSavePrefix(), "");
  ASSERT_TRUE(SaveFile("sub\\file.txt", "w", 1));
  EXPECT_EQ(m_work.Read("sub/file.txt"), "w");
  EXPECT_EQ(ReadSaveAreaText("sub/file.txt"), "w");
  m_outside.Write("o.txt", "o");
  ASSERT_EQ(symlink(m_outside.Path().c_str(), m_work.File("away").c_str()), 0);
  EXPECT_FALSE(SaveFile("away/o.txt", "x", 1));
  EXPECT_EQ(LoadSaveAreaFile("away/o.txt", nullptr), nullptr);
  EXPECT_EQ(m_outside.Read("o.txt"), "o");
}

TEST_F(SaveAreaOutside, BundleReadsStayInTheBundle) {
  WriteBundle("inside.txt", "in");
  m_outside.Write("secret.txt", "s");
  ASSERT_EQ(symlink(m_outside.File("secret.txt").c_str(), m_work.File("assets/leak.txt").c_str()), 0);
  ASSERT_EQ(symlink(m_outside.Path().c_str(), m_work.File("assets/away").c_str()), 0);
  ASSERT_EQ(symlink(m_work.File("assets/inside.txt").c_str(), m_work.File("assets/alias.txt").c_str()), 0);
  int length = 0;
  // A link is no obstacle in itself: this one is followed because its target is in the bundle.
  uint8_t *bytes = LoadBundleFile("alias.txt", &length);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(length, 2);
  MemoryManager_Free(bytes);
  // The names cover a linked file, a linked folder, and a climb out of the bundle that comes
  // straight back in.
  for (const char *name : {"leak.txt", "away/secret.txt", "../assets/away/secret.txt"}) {
    EXPECT_FALSE(BundleFileExists(name)) << name;
    EXPECT_EQ(LoadBundleFile(name, &length), nullptr) << name;
    char dst[LOADSAVE_PATH_CAPACITY];
    EXPECT_FALSE(LocalFilePath(dst, sizeof dst, name)) << name;
  }
}

TEST_F(SaveAreaTest, LoadFileBytesRefusesFolders) {
  int length = 0;
  // On Linux a folder can be opened for reading like a file, so it has to be turned down
  // explicitly.
  EXPECT_EQ(LoadFileBytes(m_work.Path().c_str(), &length), nullptr);
  EXPECT_EQ(LoadFileBytes("", &length), nullptr);
}

TEST(PathStrings, ExtractAndStrip) {
  EXPECT_EQ(Owned(ExtractPath("/x")), "");
  // A backslash takes precedence over a later slash: "a/b\c/d" splits into "a/b" and "c/d".
  // Slashes decide only when there is no backslash.
  EXPECT_EQ(Owned(ExtractPath("a/b\\c/d")), "a/b");
  EXPECT_EQ(Owned(ExtractPath("plain")), "");
  EXPECT_EQ(Owned(ExtractPath("a/b/c")), "a/b");
  EXPECT_EQ(Owned(ExtractName("a/b\\c/d")), "c/d");
  EXPECT_EQ(Owned(ExtractName("a/b/c.txt")), "c.txt");
  EXPECT_EQ(Owned(ExtractName("plain")), "plain");
  // The extension runs from the dot to the end of the text, even when the dot belongs to a folder
  // name.
  EXPECT_EQ(Owned(ExtractExtension("dir.old/file")), ".old/file");
  EXPECT_EQ(Owned(ExtractExtension("noext")), "");
  EXPECT_EQ(Owned(ExtractDrive("c/d")), "c/d");
  char a[] = "abc/";
  EXPECT_STREQ(StripTrailingSeparator(a), "abc");
  char b[] = "/";
  EXPECT_STREQ(StripTrailingSeparator(b), "/");
  char c[] = "x\\\\";
  // Just one separator is removed per call, and a lone "/" is kept, since removing it would turn
  // the root into an empty path.
  EXPECT_STREQ(StripTrailingSeparator(c), "x\\");
}

TEST(PathStrings, CreateDirectories) {
  qftest::TempDir t;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(t.Path().c_str()), 0);
  char rel[] = "abc";
  // A name without any separator is not created, and the call reports failure.
  EXPECT_FALSE(CreateDirectories(rel));
  EXPECT_FALSE(DirectoryExists("abc"));
  // The working folder is shared by the whole process, so later tests rely on its being put back.
  ASSERT_EQ(chdir(cwd), 0);

  std::string path = t.Path() + "/b/c/";
  std::string text = path;
  EXPECT_TRUE(CreateDirectories(text.data()));
  // The call edits the caller's buffer and drops the trailing slash. The string object keeps its
  // old size, so the comparison goes through c_str().
  EXPECT_STREQ(text.c_str(), (t.Path() + "/b/c").c_str());
  EXPECT_TRUE(DirectoryExists((t.Path() + "/b/c").c_str()));
  char shortPath[] = "/a";
  EXPECT_TRUE(CreateDirectories(shortPath));
  EXPECT_FALSE(CreateDirectories(nullptr));
  char empty[] = "";
  EXPECT_FALSE(CreateDirectories(empty));

  CreateDirectoryForFile((t.Path() + "/d/e/file.txt").c_str());
  EXPECT_TRUE(DirectoryExists((t.Path() + "/d/e").c_str()));
  // The last part is taken as the file name: folders are made up to "e", and nothing is made for
  // the file itself.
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
  // Only a lower bound is checked, since a sleep may overrun on a busy machine.
  EXPECT_GE(t1 - t0, 2500);
  int64_t t2 = Timing_Time();
  Timing_Sleep(0);
  Timing_Sleep(-5);
  // Zero and negative waits must return promptly. A negative value read as unsigned would turn
  // into an enormous wait.
  EXPECT_LT(Timing_Time() - t2, 100000);
}

} // namespace
