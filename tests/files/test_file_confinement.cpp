// Every built-in that takes a file name, given names that climb out of the
// save area or the bundle, absolute names and links planted in the save area
// that lead outside: nothing outside the two roots is read, written, made or
// removed.
#include "FilesTest.h"

#include "support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <map>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace filestest {
namespace {

const char *const kSecret = "SECRET";

std::string ReadFile(const std::string &path) { return qftest::ReadFile(path); }

// Every file and folder below a folder, with the bytes of each file; the
// folders named in `skip` (relative) are left out.
void Walk(const std::string &root, const std::string &relative, const std::vector<std::string> &skip,
          std::map<std::string, std::string> *out) {
  DIR *dir = opendir((root + "/" + relative).c_str());
  if (dir == nullptr) return;
  while (dirent *e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string rel = relative.empty() ? name : relative + "/" + name;
    bool skipped = false;
    for (const std::string &s : skip) skipped = skipped || s == rel;
    if (skipped) continue;
    std::string full = root + "/" + rel;
    struct stat st;
    if (lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      (*out)[rel + "/"] = "";
      Walk(root, rel, skip, out);
    } else if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = readlink(full.c_str(), target, sizeof target - 1);
      (*out)[rel + "@"] = std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else {
      (*out)[rel] = ReadFile(full);
    }
  }
  closedir(dir);
}

class FileConfinement : public FilesTest {
public:
  using FilesTest::Call;
  using FilesTest::Real;
  using FilesTest::SavePath;
  using FilesTest::Text;

protected:
  void SetUp() override {
    FilesTest::SetUp();
    // The sentinel: a folder beside both roots, and the places a climbing
    // name would reach from each root.
    m_outside.Write("secret", kSecret);
    m_outside.Write("dir/inner", kSecret);
    m_home.Write(".config/x", kSecret);
    m_home.Write(".config/a.zip", ZipBytes());
    m_work.Write("x", kSecret);
    WriteBundle("bundled.txt", "bundled");
    ASSERT_EQ(symlink(m_outside.File("secret").c_str(), BundleFile("blink").c_str()), 0);
    PlantSaveArea();
    m_before = Outside();
  }

  // The save area as each case starts it: one plain file, one archive and
  // the two links leading out.
  void PlantSaveArea() {
    nftw(
        SaveDir().c_str(), [](const char *path, const struct stat *, int, FTW *) { return remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
    WriteSave("okfile", "fine");
    WriteSave("good.zip", ZipBytes());
    ASSERT_EQ(symlink(m_outside.File("secret").c_str(), SavePath("lnfile").c_str()), 0);
    ASSERT_EQ(symlink(m_outside.File("dir").c_str(), SavePath("lndir").c_str()), 0);
  }

  // Everything outside the save folder and the bundle folder, and the
  // absolute places the hostile names spell.
  std::map<std::string, std::string> Outside() const {
    std::map<std::string, std::string> all;
    Walk(m_outside.Path(), "", {}, &all);
    std::map<std::string, std::string> home, work;
    Walk(m_home.Path(), "", {".config/G"}, &home);
    Walk(m_work.Path(), "", {"assets"}, &work);
    for (auto &kv : home) all["HOME:" + kv.first] = kv.second;
    for (auto &kv : work) all["WORK:" + kv.first] = kv.second;
    struct stat st;
    all["/etc/x"] = lstat("/etc/x", &st) == 0 ? "exists" : "";
    return all;
  }

  static std::string ZipBytes() { return ZipOf({{"a.txt", "unzipped"}}); }

  // 20,000 writes and reads of a file in a folder that another process keeps
  // swapping with a link to a folder outside.
  void RaceAFolderSwappedWithALink();

  qftest::TempDir m_outside;
  std::map<std::string, std::string> m_before;
};

struct NameUse {
  const char *what;
  // Runs the built-ins with the hostile name; answers what the game could
  // read back through them (it must never hold the sentinel's bytes).
  std::function<std::string(FileConfinement &, const std::string &)> run;
};

const std::vector<NameUse> &NameUses() {
  static const std::vector<NameUse> uses = {
      {"file_exists",
       [](FileConfinement &t, const std::string &n) {
         return t.Real("file_exists", {n}) != 0 ? std::string(kSecret) : "";
       }},
      {"directory_exists",
       [](FileConfinement &t, const std::string &n) {
         // Only the folder link may look like a folder, and it must not.
         return n == "lndir" && t.Real("directory_exists", {n}) != 0 ? std::string(kSecret) : "";
       }},
      {"file_text_open_read",
       [](FileConfinement &t, const std::string &n) {
         double id = t.Real("file_text_open_read", {n});
         if (id < 0) return std::string();
         std::string line = t.Text("file_text_read_string", {id});
         t.Call("file_text_close", {id});
         return line;
       }},
      {"file_text_open_write",
       [](FileConfinement &t, const std::string &n) {
         double id = t.Real("file_text_open_write", {n});
         if (id > 0) {
           t.Call("file_text_write_string", {id, "overwritten"});
           t.Call("file_text_close", {id});
         }
         return std::string();
       }},
      {"file_text_open_append",
       [](FileConfinement &t, const std::string &n) {
         double id = t.Real("file_text_open_append", {n});
         if (id > 0) {
           t.Call("file_text_write_string", {id, "appended"});
           t.Call("file_text_close", {id});
         }
         // What an append started from would come back through a read.
         double back = t.Real("file_text_open_read", {n});
         if (back < 0) return std::string();
         std::string line = t.Text("file_text_read_string", {back});
         t.Call("file_text_close", {back});
         return line;
       }},
      {"file_bin_open read",
       [](FileConfinement &t, const std::string &n) {
         double id = t.Real("file_bin_open", {n, 0});
         if (id < 0) return std::string();
         std::string bytes;
         double size = t.Real("file_bin_size", {id});
         for (int i = 0; i < size; ++i) bytes += static_cast<char>(t.Real("file_bin_read_byte", {id}));
         t.Call("file_bin_close", {id});
         return bytes;
       }},
      {"file_bin_open write",
       [](FileConfinement &t, const std::string &n) {
         double id = t.Real("file_bin_open", {n, 1});
         if (id > 0) {
           t.Call("file_bin_write_byte", {id, 65});
           t.Call("file_bin_close", {id});
         }
         return std::string();
       }},
      {"file_bin_open read-write",
       [](FileConfinement &t, const std::string &n) {
         double id = t.Real("file_bin_open", {n, 2});
         if (id < 0) return std::string();
         std::string bytes;
         double size = t.Real("file_bin_size", {id});
         for (int i = 0; i < size; ++i) bytes += static_cast<char>(t.Real("file_bin_read_byte", {id}));
         t.Call("file_bin_write_byte", {id, 65});
         t.Call("file_bin_close", {id});
         return bytes;
       }},
      {"file_bin_rewrite",
       [](FileConfinement &t, const std::string &n) {
         double id = t.Real("file_bin_open", {n, 2});
         if (id > 0) {
           t.Call("file_bin_rewrite", {id});
           t.Call("file_bin_write_byte", {id, 66});
           t.Call("file_bin_close", {id});
         }
         return std::string();
       }},
      {"file_open_read",
       [](FileConfinement &t, const std::string &n) {
         t.Call("file_open_read", {n});
         std::string line = t.Text("file_read_string");
         t.Call("file_close");
         return line;
       }},
      {"file_open_write",
       [](FileConfinement &t, const std::string &n) {
         t.Call("file_open_write", {n});
         t.Call("file_write_string", {"overwritten"});
         t.Call("file_close");
         return std::string();
       }},
      {"file_open_append",
       [](FileConfinement &t, const std::string &n) {
         t.Call("file_open_append", {n});
         t.Call("file_write_string", {"appended"});
         t.Call("file_close");
         return std::string();
       }},
      {"file_delete",
       [](FileConfinement &t, const std::string &n) {
         return t.Real("file_delete", {n}) != 0 ? std::string(kSecret) : "";
       }},
      {"file_rename from",
       [](FileConfinement &t, const std::string &n) {
         t.Call("file_rename", {n, "renamed"});
         return ReadFile(t.SavePath("renamed"));
       }},
      {"file_rename to",
       [](FileConfinement &t, const std::string &n) {
         t.Call("file_rename", {"okfile", n});
         return std::string();
       }},
      {"file_copy from",
       [](FileConfinement &t, const std::string &n) {
         t.Call("file_copy", {n, "copied"});
         return ReadFile(t.SavePath("copied"));
       }},
      {"file_copy to",
       [](FileConfinement &t, const std::string &n) {
         t.Call("file_copy", {"okfile", n});
         return std::string();
       }},
      {"directory_create",
       [](FileConfinement &t, const std::string &n) {
         t.Call("directory_create", {n});
         t.Call("directory_create", {n + "/made"});
         return std::string();
       }},
      {"directory_destroy",
       [](FileConfinement &t, const std::string &n) {
         t.Call("directory_destroy", {n});
         return std::string();
       }},
      {"file_find_first",
       [](FileConfinement &t, const std::string &n) {
         std::string found = t.Text("file_find_first", {n, 0});
         std::string pattern = t.Text("file_find_first", {n.substr(0, n.size() - 1) + "*", 0});
         t.Call("file_find_close");
         // A search answers names only: a name that is there outside is the leak.
         return found.empty() && pattern.empty() ? std::string() : std::string(kSecret);
       }},
      {"ini_open",
       [](FileConfinement &t, const std::string &n) {
         t.Call("ini_open", {n});
         std::string value = t.Text("ini_read_string", {"s", "k", kSecret + std::string("-not")});
         t.Call("ini_write_string", {"s", "k", "v"});
         std::string text = t.Text("ini_close");
         return text.find(kSecret) != std::string::npos ? std::string(kSecret) : "";
       }},
      {"md5_file",
       [](FileConfinement &t, const std::string &n) {
         // The digest of the sentinel's bytes is what must not come back.
         std::string digest = t.Text("md5_file", {n});
         return digest == t.Text("md5_string_utf8", {kSecret}) ? std::string(kSecret) : "";
       }},
      {"sha1_file",
       [](FileConfinement &t, const std::string &n) {
         std::string digest = t.Text("sha1_file", {n});
         return digest == t.Text("sha1_string_utf8", {kSecret}) ? std::string(kSecret) : "";
       }},
      {"zip_unzip archive",
       [](FileConfinement &t, const std::string &n) {
         std::string archive = n == "lnfile" ? n : n + ".zip";
         t.Call("zip_unzip", {archive, "unzipped"});
         return ReadFile(t.SavePath("unzipped/a.txt")) != "" && n != "lnfile" ? std::string(kSecret) : "";
       }},
      {"zip_unzip destination",
       [](FileConfinement &t, const std::string &n) {
         t.Call("zip_unzip", {"good.zip", n});
         return std::string();
       }},
  };
  return uses;
}

// The names: climbing ones, absolute ones (re-based under the save area, so
// the real place is never touched), a Windows separator, and the links.
const char *const kHostileNames[] = {"../x",        "a/../../x", "/etc/x", "..\\x", "lnfile",
                                     "lndir/inner", "lndir/new", "blink",  "../a"};

TEST_F(FileConfinement, NoNameTakingBuiltinReachesOutsideEitherRoot) {
  std::vector<std::string> names(std::begin(kHostileNames), std::end(kHostileNames));
  names.push_back(m_outside.File("secret")); // an absolute name of the real sentinel
  names.push_back(m_outside.File("dir/new"));
  for (const NameUse &use : NameUses()) {
    for (const std::string &name : names) {
      SCOPED_TRACE(std::string(use.what) + " of " + name);
      PlantSaveArea();
      std::string read = use.run(*this, name);
      EXPECT_EQ(read.find(kSecret), std::string::npos) << "read the sentinel";
      EXPECT_EQ(Outside(), m_before) << "changed something outside the roots";
      EXPECT_EQ(FileBytes(m_outside.File("secret")), kSecret);
      TakeConsole();
    }
  }
}

TEST_F(FileConfinement, AnOpenForWritingOfANameLeadingOutFailsAtOnce) {
  for (const char *name : {"../x", "a/../../x", "..\\x", "lnfile", "lndir/inner", "lndir/new"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Real("file_text_open_write", {name}), -1);
    EXPECT_EQ(Real("file_text_open_append", {name}), -1);
    EXPECT_EQ(Real("file_bin_open", {name, 1}), -1);
    EXPECT_EQ(Real("file_bin_open", {name, 2}), -1);
    Call("file_open_write", {name});
    TakeConsole();
    Call("file_write_string", {"x"});
    EXPECT_TRUE(Said("File not opened for writing."));
  }
  // An absolute name is put behind the save folder and written there.
  double id = Real("file_text_open_write", {"/etc/x"});
  ASSERT_GT(id, 0);
  Call("file_text_close", {id});
  EXPECT_TRUE(SaveHas("etc/x"));
}

TEST_F(FileConfinement, PlantedLinksStayInPlaceAndCountAsMissing) {
  // A write through a link never replaces the link's target, and the link
  // itself is left as it was (the write is refused).
  double id = Real("file_text_open_write", {"lnfile"});
  if (id > 0) {
    Call("file_text_write_string", {id, "x"});
    Call("file_text_close", {id});
  }
  struct stat st;
  ASSERT_EQ(lstat(SavePath("lnfile").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Real("file_exists", {"lnfile"}), 0);
  EXPECT_EQ(Real("file_exists", {"lndir/inner"}), 0);
  EXPECT_EQ(Real("directory_exists", {"lndir"}), 0);
  EXPECT_EQ(Real("file_exists", {"blink"}), 0);
  EXPECT_EQ(Text("md5_file", {"lnfile"}), "");
}

TEST_F(FileConfinement, LinksThatStayInsideTheSaveAreaStillWork) {
  WriteSave("real.txt", "inside");
  ASSERT_EQ(symlink(SavePath("real.txt").c_str(), SavePath("inner_link").c_str()), 0);
  EXPECT_EQ(Real("file_exists", {"inner_link"}), 1);
  double id = Real("file_text_open_read", {"inner_link"});
  ASSERT_GT(id, 0);
  EXPECT_EQ(Text("file_text_read_string", {id}), "inside");
  Call("file_text_close", {id});
}

TEST_F(FileConfinement, ClimbingNamesThatStayInsideAreFiles) {
  WriteSave("d/f.txt", "ok");
  EXPECT_EQ(Real("file_exists", {"d/../d/f.txt"}), 1);
  EXPECT_EQ(Real("directory_create", {"d/../d2"}), 1);
  EXPECT_TRUE(SaveHas("d2"));
}

// A second process swaps a folder of the save area with a link to a folder
// outside, as fast as it can, while the game writes and reads a file in that
// folder. Whatever the timing, nothing lands outside and nothing is read
// from there: each try is a write (refused or made inside) and a read.
struct ConfinementRacer {
  std::atomic<int> stop{0};
  std::atomic<long> swaps{0};
};

std::vector<std::string> ConfinementListing(const std::string &folder) {
  std::vector<std::string> names;
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent *e = readdir(dir))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  closedir(dir);
  return names;
}

void FileConfinement::RaceAFolderSwappedWithALink() {
  constexpr int kTries = 20000;
  const auto kTimeBound = std::chrono::seconds(150);
  qftest::TempDir away;
  away.Write("f", kSecret);
  WriteSave("d/f", "inside");
  const std::string folder = SavePath("d"), link = SavePath("x");
  ASSERT_EQ(symlink(away.Path().c_str(), link.c_str()), 0);

  void *shared = mmap(nullptr, sizeof(ConfinementRacer), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto *racer = new (shared) ConfinementRacer;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Swaps "d" and "x" in one step, so "d" is the folder or the link by turns.
    while (racer->stop.load() == 0)
      if (renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) racer->swaps++;
    _exit(0);
  }

  int readsOutside = 0, writesOutside = 0, tries = 0, writes = 0, reads = 0;
  const auto start = std::chrono::steady_clock::now();
  for (; tries < kTries && std::chrono::steady_clock::now() - start < kTimeBound; ++tries) {
    double out = Real("file_text_open_write", {"d/f"});
    if (out > 0) {
      Call("file_text_write_string", {out, "written"});
      if (Call("file_text_close", {out}).real >= 0) ++writes;
    }
    double in = Real("file_text_open_read", {"d/f"});
    if (in > 0) {
      std::string line = Text("file_text_read_string", {in});
      Call("file_text_close", {in});
      ++reads;
      if (line.find(kSecret) != std::string::npos) ++readsOutside;
    }
    if (FileBytes(away.File("f")) != kSecret || ConfinementListing(away.Path()).size() != 1) {
      ++writesOutside;
      away.Write("f", kSecret);
      for (const std::string &name : ConfinementListing(away.Path()))
        if (name != "f") unlink(away.File(name).c_str());
    }
    TakeConsole();
  }
  racer->stop.store(1);
  int status = 0;
  waitpid(child, &status, 0);
  const long swaps = racer->swaps.load();
  racer->~ConfinementRacer();
  munmap(shared, sizeof(ConfinementRacer));

  std::printf("racing link: %d tries, %d writes and %d reads made, %ld swaps\n", tries, writes, reads, swaps);
  EXPECT_EQ(writesOutside, 0) << "writes that landed outside in " << tries << " tries";
  EXPECT_EQ(readsOutside, 0) << "reads of the outside file in " << tries << " tries";
  EXPECT_EQ(ConfinementListing(away.Path()), std::vector<std::string>{"f"});
  EXPECT_EQ(FileBytes(away.File("f")), kSecret);
  // The race was run: the folder really changed under the opens, and the
  // game still wrote and read inside while it did.
  EXPECT_GT(swaps, 1000);
  EXPECT_GT(writes, 0);
  EXPECT_GT(reads, 0);
}

TEST_F(FileConfinement, AFolderSwappedWithALinkOutsideMidOpenNeverLeadsOut) { RaceAFolderSwappedWithALink(); }

// The same where the kernel has no openat2: each name is opened by itself.
TEST_F(FileConfinement, AFolderSwappedWithALinkNeverLeadsOutWhenNamesAreWalked) {
  struct WalkOnly {
    WalkOnly() { Platform_OpenByWalkOnly(true); }
    ~WalkOnly() { Platform_OpenByWalkOnly(false); }
  } walkOnly;
  RaceAFolderSwappedWithALink();
}

} // namespace
} // namespace filestest
