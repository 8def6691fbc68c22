// The file system built-ins over the two stores: which store each one looks
// in, the name-splitting rules, the file search, and the folders.
#include "FilesTest.h"

#include "Files/IO/IO_Async.h"
#include "Files/IO/Linux/LoadSave.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace filestest {
namespace {

using FileSystem = FilesTest;

// Where a name lives before the call.
enum Stores { SaveOnly, BundleOnly, Both };

// One table row: where f.txt is planted, then the expected answers. The initialisers are
// positional and three neighbours are doubles, so reordering fields would swap expectations
// without a compile error. `deleted` is asked after the rename, so it concerns g.txt when the
// rename worked and f.txt when it did not.
struct StoreCase {
  Stores stores;
  double exists;
  double deleted;       // file_delete's answer
  double renamed;       // file_rename's answer
  const char *copied;   // what file_copy puts in the save area
  const char *readBack; // what file_text_open_read reads
};

class StorePrecedence : public FilesTest, public ::testing::WithParamInterface<StoreCase> {
protected:
  // Both conditions are negative so that `Both` passes each of them. The two copies hold different
  // text, which is how a read shows the store it came from.
  void Plant(Stores stores) {
    if (stores != BundleOnly) WriteSave("f.txt", "save");
    if (stores != SaveOnly) WriteBundle("f.txt", "bundle");
    WriteBundle("keep.txt", "k"); // the bundle folder exists in every case
  }
};

// The order matters: every read and the copy come before the rename, because a successful rename
// takes f.txt out of the save area and the later calls would then see another setup.
TEST_P(StorePrecedence, EachBuiltinLooksInItsStore) {
  const StoreCase &c = GetParam();
  Plant(c.stores);
  EXPECT_EQ(Real("file_exists", {"f.txt"}), c.exists);
  double id = Real("file_text_open_read", {"f.txt"});
  ASSERT_GT(id, 0);
  EXPECT_EQ(Text("file_text_read_string", {id}), c.readBack);
  Call("file_text_close", {id});
  double bin = Real("file_bin_open", {"f.txt", 0});
  ASSERT_GT(bin, 0);
  // The first byte is enough to tell the stores apart: 's' (115) for the save copy, 'b' (98) for
  // the bundle copy.
  EXPECT_EQ(Real("file_bin_read_byte", {bin}), c.readBack[0]);
  Call("file_bin_close", {bin});
  Call("file_open_read", {"f.txt"});
  EXPECT_EQ(Text("file_read_string"), c.readBack);
  Call("file_close");

  // Here 0 means success; a missing source answers -1.
  EXPECT_EQ(Real("file_copy", {"f.txt", "copy/f2.txt"}), 0);
  EXPECT_EQ(ReadSave("copy/f2.txt"), c.copied);
  EXPECT_EQ(Real("file_rename", {"f.txt", "g.txt"}), c.renamed);
  // The delete has to follow the file to its new name. In the BundleOnly row the rename answers 0,
  // so f.txt is named instead and the delete answers 0 too, as neither call acts on the bundle.
  EXPECT_EQ(Real("file_delete", {c.renamed != 0 ? "g.txt" : "f.txt"}), c.deleted);
  // The bundle is never changed.
  if (c.stores != SaveOnly) {
    EXPECT_EQ(ReadBundle("f.txt"), "bundle");
  }
  // For BundleOnly this also shows that reading, copying and the refused rename left no save copy
  // of f.txt behind.
  EXPECT_FALSE(SaveHas("f.txt"));
  EXPECT_FALSE(SaveHas("g.txt"));
}

// The SaveOnly and Both rows expect the same answers: once a save copy exists, the bundle copy
// makes no difference. Only BundleOnly turns rename and delete to 0.
INSTANTIATE_TEST_SUITE_P(Stores, StorePrecedence,
                         ::testing::Values(StoreCase{SaveOnly, 1, 1, 1, "save", "save"},
                                           StoreCase{BundleOnly, 1, 0, 0, "bundle", "bundle"},
                                           StoreCase{Both, 1, 1, 1, "save", "save"}));

// Data.TXT is found because the bundle lookup turns it into data.txt. Mixed.txt matches the save
// file exactly, while mixed.txt matches neither store, since save names are not folded.
TEST_F(FileSystem, BundleNamesAreLowerCasedAndSaveNamesKeptAsGiven) {
  WriteBundle("data.txt", "d");
  WriteSave("Mixed.txt", "m");
  EXPECT_EQ(Real("file_exists", {"Data.TXT"}), 1);
  EXPECT_EQ(Real("file_exists", {"Mixed.txt"}), 1);
  EXPECT_EQ(Real("file_exists", {"mixed.txt"}), 0);
}

// The number 5 and the undefined value stand where a string is expected; these built-ins answer 0
// or an empty string for them.
TEST_F(FileSystem, MissingNamesAndNoNames) {
  EXPECT_EQ(Real("file_exists", {"none"}), 0);
  EXPECT_EQ(Real("file_delete", {"none"}), 0);
  EXPECT_EQ(Real("file_rename", {"none", "other"}), 0);
  EXPECT_EQ(Real("file_exists", {5}), 0);
  EXPECT_EQ(Real("directory_exists", {Arg::Undefined()}), 0);
  EXPECT_EQ(Text("filename_name", {5}), "");
  EXPECT_EQ(Text("filename_ext", {5}), "");
  EXPECT_EQ(Text("filename_change_ext", {"a.txt", 5}), "");
  // A missing source still makes the destination's folder.
  EXPECT_EQ(Real("file_copy", {"none", "made/dest.txt"}), -1);
  EXPECT_TRUE(Said("Unable to open source file none\n"));
  EXPECT_TRUE(SaveHas("made"));
  EXPECT_FALSE(SaveHas("made/dest.txt"));
}

// Unlike file_copy, which makes the destination's folder even for a missing source, a rename into
// a missing folder fails and leaves the source untouched.
TEST_F(FileSystem, RenameMakesNoFolderAndKeepsTheFileWhenItFails) {
  WriteSave("r.txt", "r");
  EXPECT_EQ(Real("file_rename", {"r.txt", "nofolder/r.txt"}), 0);
  EXPECT_EQ(ReadSave("r.txt"), "r");
  EXPECT_FALSE(SaveHas("nofolder"));
}

// A null `second` marks a built-in that takes one argument; an empty string is still passed on as
// an argument.
struct NameCase {
  const char *builtin;
  const char *name;
  const char *second; // the new extension, for filename_change_ext
  const char *answer;
};

TEST_F(FileSystem, NameSplittingRules) {
  const NameCase cases[] = {
      {"filename_change_ext", "a.txt", ".png", "a.png"},
      {"filename_change_ext", "a.txt", "png", "apng"},
      {"filename_change_ext", "a", "png", "a.png"},
      {"filename_change_ext", "a", ".png", "a.png"},
      {"filename_change_ext", "a", "", "a"},
      {"filename_change_ext", "dir.d/file", ".x", "dir.x"},
      {"filename_path", "a//b", nullptr, "a/"},
      {"filename_dir", "a//b", nullptr, "a"},
      {"filename_path", "x/y/z.txt", nullptr, "x/y/"},
      {"filename_dir", "x/y/z.txt", nullptr, "x/y"},
      {"filename_path", "nowhere.txt", nullptr, ""},
      {"filename_name", "c:\\dir/x", nullptr, "dir/x"},
      {"filename_name", "a/b/c.txt", nullptr, "c.txt"},
      {"filename_name", "plain", nullptr, "plain"},
      {"filename_ext", "dir.d/file", nullptr, ".d/file"},
      {"filename_ext", "file", nullptr, ""},
      {"filename_ext", "a.tar.gz", nullptr, ".gz"},
      {"filename_drive", "c:\\dir/x", nullptr, "c:\\dir/x"},
  };
  for (const NameCase &c : cases) {
    SCOPED_TRACE(std::string(c.builtin) + "(" + c.name + ")");
    std::vector<Arg> args = {c.name};
    if (c.second != nullptr) args.push_back(c.second);
    EXPECT_EQ(Text(c.builtin, args), c.answer);
  }
}

// A name without a folder normally gives an empty path, as nowhere.txt does above; when a stored
// file has that name, the answer is the folder of its store.
TEST_F(FileSystem, ABareNameOfAStoredFileTakesItsStoreFolder) {
  WriteSave("save.ini", "x");
  EXPECT_EQ(Text("filename_path", {"save.ini"}), SaveDir());
  std::string dir = SaveDir();
  // filename_path keeps the closing separator and filename_dir drops it, so the expected text
  // loses its last character.
  dir.pop_back();
  EXPECT_EQ(Text("filename_dir", {"save.ini"}), dir);
}

TEST_F(FileSystem, ANullNameToPathIsAFatalReport) {
  EXPECT_EQ(Text("filename_path", {5}), "");
  EXPECT_TRUE(Said("null string passed to filename_path"));
}

TEST_F(FileSystem, ANullNameToDirIsAFatalReport) {
  EXPECT_EQ(Text("filename_dir", {5}), "");
  EXPECT_TRUE(Said("null string passed to filename_dir"));
}

// directory_create makes both levels of a/b in one call. directory_destroy answers 0 and the
// folder is still there, and a plain file does not count as a folder.
TEST_F(FileSystem, FoldersAreMadeFoundAndNeverRemoved) {
  WriteBundle("bdir/f", "b");
  EXPECT_EQ(Real("directory_exists", {"a/b"}), 0);
  EXPECT_EQ(Real("directory_create", {"a/b"}), 1);
  EXPECT_EQ(Real("directory_exists", {"a/b"}), 1);
  EXPECT_EQ(Real("directory_exists", {"BDir"}), 1); // the bundle's, lower-cased
  EXPECT_EQ(Real("directory_destroy", {"a/b"}), 0);
  EXPECT_EQ(Real("directory_exists", {"a/b"}), 1);
  WriteSave("plain", "p");
  EXPECT_EQ(Real("directory_exists", {"plain"}), 0);
  EXPECT_EQ(Real("file_attributes", {"plain", 255}), 0);
}

TEST_F(FileSystem, SearchListsEachNameOnceSaveAreaFirst) {
  WriteSave("s1.dat", "");
  WriteSave("both.dat", "");
  WriteBundle("both.dat", "");
  WriteBundle("b1.dat", "");
  WriteBundle("other.txt", "");
  std::vector<std::string> found;
  // An empty answer is the end of the search, so it serves as the loop's stop condition.
  for (std::string name = Text("file_find_first", {"*.dat", 0}); !name.empty(); name = Text("file_find_next"))
    found.push_back(name);
  // Asserted rather than expected because `found.back()` below needs a non-empty list. The order
  // of the two save names is left unchecked; only b1.dat, found in the bundle alone, has a fixed
  // place.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(std::count(found.begin(), found.end(), "both.dat"), 1);
  // The save area's names come before the bundle's.
  EXPECT_EQ(found.back(), "b1.dat");
  EXPECT_EQ(Text("file_find_next"), "");
  EXPECT_EQ(Text("file_find_next"), "");
  Call("file_find_close");
  EXPECT_EQ(Text("file_find_next"), "");
}

// file_find_next is asked once before any search and once after a search without a match; both
// give an empty string.
TEST_F(FileSystem, SearchWithNothingFoundOrNothingOpen) {
  EXPECT_EQ(Text("file_find_next"), "");
  WriteSave("a.dat", "");
  EXPECT_EQ(Text("file_find_first", {"*.none", 0}), "");
  EXPECT_EQ(Text("file_find_next"), "");
  EXPECT_EQ(Text("file_find_first", {5, 0}), "");
  EXPECT_EQ(Text("file_find_first", {"sub/*", 0}), "");
}

// The caller has to put sub/ back in front before opening the file found.
TEST_F(FileSystem, SearchInAFolderAnswersNamesWithoutTheirFolder) {
  WriteSave("sub/one.sav", "");
  EXPECT_EQ(Text("file_find_first", {"sub/*.sav", 0}), "one.sav");
  Call("file_find_close");
}

} // namespace
} // namespace filestest

namespace filestest {
namespace {

// Byte E9 is é in ISO-8859-1 and becomes the two UTF-8 bytes C3 A9 in the answer, so the name
// returned differs from the bytes on disk.
TEST_F(FileSystem, SearchNamesAreConvertedFromTheLocaleCharacterSet) {
  const char *old = std::getenv("LANG");
  // Copied because setenv may invalidate the text getenv pointed to; afterwards `old` is used only
  // to tell an unset variable from an empty one.
  std::string kept = old != nullptr ? old : "";
  setenv("LANG", "fr_FR.ISO-8859-1", 1);
  WriteSave("caf\xE9.dat", "");
  std::string found = Text("file_find_first", {"*.dat", 0});
  Call("file_find_close");
  if (old != nullptr)
    setenv("LANG", kept.c_str(), 1);
  else
    unsetenv("LANG");
  EXPECT_EQ(found, "caf\xC3\xA9.dat");
}

TEST_F(FileSystem, WhiteListedPlacesKeepTheirMeaning) {
  qftest::TempDir listed;
  // The current list is set aside so that the test sees its own entry alone and Whitelist_Free
  // below frees nothing else.
  WhitelistEntry *kept = g_FileWhitelist;
  g_FileWhitelist = nullptr;
  Whitelist_Add(&g_FileWhitelist, (listed.Path() + "/").c_str(), true);
  const std::string name = listed.File("w.txt");
  double id = Real("file_text_open_write", {name});
  ASSERT_GT(id, 0);
  Call("file_text_write_string", {id, "listed"});
  Call("file_text_close", {id});
  EXPECT_EQ(FileBytes(name), "listed");
  EXPECT_EQ(Real("file_exists", {name}), 1);
  // Without its leading slash the name is the relative path the file would have had inside the
  // save area.
  EXPECT_FALSE(SaveHas(name.substr(1)));
  Whitelist_Free(&g_FileWhitelist);
  g_FileWhitelist = kept;
  // The file is still on disk, as `listed` lives until the end of the test; only the missing list
  // entry makes the same name answer 0.
  EXPECT_EQ(Real("file_exists", {name}), 0);
}

} // namespace
} // namespace filestest
