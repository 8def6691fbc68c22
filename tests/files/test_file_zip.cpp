// zip_unzip: every entry of an archive from either store written under a
// folder of the save area, and none outside it.
#include "FilesTest.h"

#include <sys/stat.h>
#include <unistd.h>

namespace filestest {
namespace {

using Unzip = FilesTest;

// Printed once for each entry that is refused, so counting it tells how many were skipped; the
// return value cannot, since it includes them.
const char kFailed[] = "UNZIP: Failed to write compressed file entry :o";

// The search resumes one character after each match, so overlapping matches would count
// separately: "aa" occurs twice in "aaa".
size_t Count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The second archive answers 3 because the folder entry f/ counts like a file, and it must not be
// reported as a failed write.
TEST_F(Unzip, FilesAndFoldersLandUnderTheDestination) {
  WriteSave("two.zip", ZipOf({{"a.txt", "A"}, {"d/b.txt", "B"}}));
  EXPECT_EQ(Real("zip_unzip", {"two.zip", "out"}), 2);
  EXPECT_EQ(ReadSave("out/a.txt"), "A");
  EXPECT_EQ(ReadSave("out/d/b.txt"), "B");
  WriteSave("three.zip", ZipOf({{"f/", ""}, {"a.txt", "A"}, {"d/b.txt", "B"}}));
  EXPECT_EQ(Real("zip_unzip", {"three.zip", "out3"}), 3);
  EXPECT_EQ(ReadSave("out3/d/b.txt"), "B");
  EXPECT_EQ(TakeConsole().find(kFailed), std::string::npos);
}

// The answer is the number of entries in the archive, not of files written: 2 here, though only
// full.txt appears.
TEST_F(Unzip, EmptyEntriesAreCountedButNotWritten) {
  WriteSave("e.zip", ZipOf({{"empty.txt", ""}, {"full.txt", "x"}}));
  EXPECT_EQ(Real("zip_unzip", {"e.zip", "out"}), 2);
  EXPECT_FALSE(SaveHas("out/empty.txt"));
  EXPECT_EQ(ReadSave("out/full.txt"), "x");
}

// Five of the six entries are refused. d/../inside.txt is among them although it would end up
// inside the folder, so ".." in a name is enough. The backslash form is refused as well, and
// ok.txt is still written after all of these.
TEST_F(Unzip, EntriesLeavingTheDestinationAreSkippedAndCounted) {
  WriteSave("out/keep", "");
  WriteSave("bad.zip", ZipOf({{"../evil", "E"},
                              {"/abs", "E"},
                              {"d/../../evil2", "E"},
                              {"..\\evil3", "E"},
                              {"d/../inside.txt", "I"},
                              {"ok.txt", "fine"}}));
  EXPECT_EQ(Real("zip_unzip", {"bad.zip", "out"}), 6);
  std::string console = TakeConsole();
  EXPECT_EQ(Count(console, kFailed), 5u) << console;
  EXPECT_EQ(ReadSave("out/ok.txt"), "fine");
  // The places where the refused names could have landed, including out/abs, the result of merely
  // dropping the leading slash.
  for (const char *escaped : {"evil", "evil2", "abs", "out/abs", "evil3"}) {
    SCOPED_TRACE(escaped);
    EXPECT_FALSE(SaveHas(escaped));
  }
  EXPECT_EQ(FileBytes(m_home.File(".config/evil")), "");
  EXPECT_EQ(FileBytes("/abs"), "");
}

// Two layouts: `out` is itself a link, while `mixed` is a real folder holding a link named in.
// Entries are judged one by one, so in mixed a.txt is written and in/b.txt is not, and both calls
// still answer 2.
TEST_F(Unzip, ADestinationLinkLeadingOutIsNotWrittenThrough) {
  qftest::TempDir outside;
  outside.Write("marker", "m");
  WriteSave("z.zip", ZipOf({{"a.txt", "A"}, {"in/b.txt", "B"}}));
  ASSERT_EQ(symlink(outside.Path().c_str(), SavePath("out").c_str()), 0);
  ASSERT_EQ(mkdir(SavePath("mixed").c_str(), 0755), 0);
  ASSERT_EQ(symlink(outside.Path().c_str(), SavePath("mixed/in").c_str()), 0);
  EXPECT_EQ(Real("zip_unzip", {"z.zip", "out"}), 2);
  EXPECT_EQ(Real("zip_unzip", {"z.zip", "mixed"}), 2);
  EXPECT_EQ(FileBytes(outside.File("a.txt")), "");
  EXPECT_EQ(FileBytes(outside.File("b.txt")), "");
  EXPECT_EQ(ReadSave("mixed/a.txt"), "A"); // the entry that stays inside is written
}

// The save archive has one entry more than the bundle's, so the count alone shows which was
// opened.
TEST_F(Unzip, TheArchiveComesFromTheSaveAreaFirstThenTheBundle) {
  WriteBundle("pack.zip", ZipOf({{"from.txt", "bundle"}}));
  EXPECT_EQ(Real("zip_unzip", {"pack.zip", "o1"}), 1);
  EXPECT_EQ(ReadSave("o1/from.txt"), "bundle");
  WriteSave("pack.zip", ZipOf({{"from.txt", "save"}, {"second.txt", "2"}}));
  EXPECT_EQ(Real("zip_unzip", {"pack.zip", "o2"}), 2);
  EXPECT_EQ(ReadSave("o2/from.txt"), "save");
}

TEST_F(Unzip, BadArchivesAndArguments) {
  EXPECT_EQ(Real("zip_unzip", {"none.zip", "out"}), 0);
  EXPECT_TRUE(Said("Unable to open"));
  WriteSave("junk.zip", "this is no archive");
  EXPECT_EQ(Real("zip_unzip", {"junk.zip", "out"}), 0);
  std::string zip = ZipOf({{"a.txt", "A"}});
  // A zip keeps its directory at the end, so the first half has lost it; nothing is extracted and
  // not even the destination folder is made.
  WriteSave("cut.zip", zip.substr(0, zip.size() / 2));
  EXPECT_EQ(Real("zip_unzip", {"cut.zip", "out"}), 0);
  EXPECT_FALSE(SaveHas("out"));
  TakeConsole();
  // a.zip exists in neither store; the argument count and types are reported before that could
  // matter.
  EXPECT_EQ(Real("zip_unzip", {"a.zip"}), 0);
  EXPECT_TRUE(Said("Wrong number of arguments to function or script."));
  EXPECT_EQ(Real("zip_unzip", {"a.zip", 1}), 0);
  EXPECT_TRUE(Said("Wrong type of arguments to zip_unzip()"));
}

} // namespace
} // namespace filestest
