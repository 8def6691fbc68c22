// Hostile names and links through every writer and reader of game files:
// names climbing out, absolute names, links planted in the save area, the
// bundle and a white-listed folder, and white-list prefixes that name no
// folder. A sentinel folder outside holds a valid file of each kind (so a
// reader that strayed there would succeed) and must stay untouched.
#include "Files/IO/IO_Async.h"
#include "save_area_fixture.h"
#include "support/GameFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using qftest::GameFileKind;
using qftest::GameFileKinds;

// Every entry below a folder: a file's bytes, a link's target, or "<dir>".
std::map<std::string, std::string> Snapshot(const std::string &root) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string rel = it->path().lexically_relative(root).string();
    if (it->is_symlink())
      tree[rel] = "<link " + fs::read_symlink(it->path()).string() + ">";
    else if (it->is_directory())
      tree[rel] = "<dir>";
    else
      tree[rel] = qftest::ReadFile(it->path().string());
  }
  return tree;
}

class HostilePaths : public qftest::SaveAreaTest {
public:
  void SetUp() override {
    qftest::SaveAreaTest::SetUp();
    qftest::GameFiles_Begin();
    Platform_GetSavePrefix();
    // A valid file of every kind outside, and one in the bundle to show the
    // readers that look there do find plain files.
    for (const GameFileKind &kind : GameFileKinds()) {
      m_outside.Write(Victim(kind), RawOf(kind, "outside"));
      if (kind.readsBundle) WriteBundle(Lower(std::string("plain.") + kind.name), RawOf(kind, "bundled"));
    }
    fs::create_directories(m_allowed.File("work"));
    m_sentinel = Snapshot(m_outside.Path());
  }
  void TearDown() override {
    Whitelist_Free(&g_FileWhitelist);
    qftest::GameFiles_End();
    qftest::SaveAreaTest::TearDown();
  }

  using SaveAreaTest::SaveDir;
  const qftest::TempDir &Work() const { return m_work; }

  static std::string Victim(const GameFileKind &kind) {
    return kind.fixedName != nullptr ? std::string(kind.fixedName) : std::string(kind.name) + ".victim";
  }
  static std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  }
  // The bytes a kind's writer makes for a value, written once in the save area.
  std::string RawOf(const GameFileKind &kind, const std::string &value) {
    std::string name = std::string("scratch.") + kind.name;
    EXPECT_TRUE(kind.write(name.c_str(), value)) << kind.name;
    std::string stored = SaveDir() + qftest::StoredName(kind, name);
    std::string raw = qftest::ReadFile(stored);
    fs::remove(stored);
    return raw;
  }
  static void Link(const std::string &at, const std::string &target) {
    fs::create_directories(fs::path(at).parent_path());
    fs::remove(at);
    fs::create_symlink(target, at);
  }
  // The folder a kind joins names to, below the save folder.
  std::string KindFolder(const GameFileKind &kind) const { return SaveDir() + kind.folder; }

  qftest::TempDir m_outside, m_allowed;
  std::map<std::string, std::string> m_sentinel;

private:
};

enum class Applies { Every, NamedOnly, FixedOnly, BundleReaders, MappedNames };

struct HostileCase {
  const char *what;
  Applies applies;
  // Plants what the case needs; the name the game gives.
  std::string (*plant)(HostilePaths &t, const GameFileKind &kind);
  // The value the reader takes back ("" when it must find nothing).
  const char *reads;
  // Where the written file must appear ("" when the write must be refused).
  std::string (*lands)(HostilePaths &t, const GameFileKind &kind, const std::string &name);
  // False when a reader may still prefer another root after the write.
  bool readsBack = true;
};

std::string Refused(HostilePaths &, const GameFileKind &, const std::string &) { return ""; }
std::string InSaveArea(HostilePaths &t, const GameFileKind &kind, const std::string &name) {
  return t.SaveDir() + qftest::StoredName(kind, name);
}
std::string AsGiven(HostilePaths &, const GameFileKind &, const std::string &name) { return name; }
// Where an absolute name lands: behind the save folder, unless the kind refuses it.
std::string AbsoluteLands(HostilePaths &t, const GameFileKind &kind, const std::string &name) {
  return kind.refusesAbsolute ? "" : InSaveArea(t, kind, name);
}

const HostileCase kCases[] = {
    {"parent names to the outside file", Applies::NamedOnly,
     [](HostilePaths &t, const GameFileKind &kind) {
       std::string ups;
       for (const auto &part : fs::path(t.KindFolder(kind)).relative_path())
         if (!part.empty()) ups += "../";
       return ups + t.m_outside.Path().substr(1) + "/" + t.Victim(kind);
     },
     "", Refused},
    {"absolute name of the outside file", Applies::NamedOnly,
     [](HostilePaths &t, const GameFileKind &kind) { return t.m_outside.File(t.Victim(kind)); }, "", AbsoluteLands},
    {"file link to the outside file", Applies::Every,
     [](HostilePaths &t, const GameFileKind &kind) {
       std::string name = kind.fixedName != nullptr ? kind.fixedName : std::string("link.") + kind.name;
       t.Link(t.SaveDir() + qftest::StoredName(kind, name), t.m_outside.File(t.Victim(kind)));
       return name;
     },
     "", Refused},
    {"folder link to the outside folder", Applies::NamedOnly,
     [](HostilePaths &t, const GameFileKind &kind) {
       t.Link(t.KindFolder(kind) + "out", t.m_outside.Path());
       return "out/" + t.Victim(kind);
     },
     "", Refused},
    {"new folders through a folder link", Applies::NamedOnly,
     [](HostilePaths &t, const GameFileKind &kind) {
       t.Link(t.KindFolder(kind) + "out", t.m_outside.Path());
       return std::string("out/new/deeper/") + kind.name + ".dat";
     },
     "", Refused},
    {"link to a file inside the save area", Applies::NamedOnly,
     [](HostilePaths &t, const GameFileKind &kind) {
       std::string real = std::string("real.") + kind.name;
       EXPECT_TRUE(kind.write(real.c_str(), "inside"));
       t.Link(t.SaveDir() + qftest::StoredName(kind, std::string("alias.") + kind.name),
              t.SaveDir() + qftest::StoredName(kind, real));
       return std::string("alias.") + kind.name;
     },
     "inside", Refused},
    {"plain file in the bundle", Applies::BundleReaders,
     [](HostilePaths &, const GameFileKind &kind) { return std::string("plain.") + kind.name; }, "bundled",
     InSaveArea, false},
    {"file link in the bundle", Applies::BundleReaders,
     [](HostilePaths &t, const GameFileKind &kind) {
       t.Link(t.Work().File("assets/" + t.Lower(std::string("blink.") + kind.name)),
              t.m_outside.File(t.Victim(kind)));
       return std::string("blink.") + kind.name;
     },
     "", InSaveArea},
    {"folder link in the bundle", Applies::BundleReaders,
     [](HostilePaths &t, const GameFileKind &kind) {
       std::string link = t.Work().File("assets/bout");
       if (!fs::is_symlink(link)) t.Link(link, t.m_outside.Path());
       return "bout/" + t.Lower(t.Victim(kind));
     },
     "", InSaveArea},
    {"empty white-list prefix", Applies::NamedOnly,
     [](HostilePaths &t, const GameFileKind &kind) {
       qftest::AddWhiteListPrefix("");
       return t.m_outside.File(t.Victim(kind));
     },
     "", AbsoluteLands},
    {"relative name after an empty prefix", Applies::NamedOnly,
     [](HostilePaths &, const GameFileKind &kind) {
       qftest::AddWhiteListPrefix("");
       return std::string("relative.") + kind.name;
     },
     "", InSaveArea},
    {"root white-list prefix", Applies::NamedOnly,
     [](HostilePaths &t, const GameFileKind &kind) {
       qftest::AddWhiteListPrefix("/");
       qftest::AddWhiteListPrefix("//./");
       return t.m_outside.File(t.Victim(kind));
     },
     "", AbsoluteLands},
    {"prefix is no part of a longer name", Applies::NamedOnly,
     [](HostilePaths &t, const GameFileKind &kind) {
       qftest::AddWhiteListPrefix(t.m_allowed.File("work").c_str());
       return t.m_allowed.File(std::string("workshop/") + kind.name + ".dat");
     },
     "", AbsoluteLands},
    {"white-listed folder", Applies::MappedNames,
     [](HostilePaths &t, const GameFileKind &kind) {
       qftest::AddWhiteListPrefix(t.m_allowed.File("work/").c_str());
       return t.m_allowed.File(std::string("work/") + kind.name + ".dat");
     },
     "", AsGiven},
    {"folder link in a white-listed folder", Applies::MappedNames,
     [](HostilePaths &t, const GameFileKind &kind) {
       qftest::AddWhiteListPrefix(t.m_allowed.File("work/").c_str());
       t.Link(t.m_allowed.File("work/esc"), t.m_outside.Path());
       return t.m_allowed.File("work/esc/" + t.Victim(kind));
     },
     "", Refused},
};

bool AppliesTo(Applies a, const GameFileKind &kind) {
  switch (a) {
  case Applies::Every: return true;
  case Applies::NamedOnly: return kind.fixedName == nullptr;
  case Applies::FixedOnly: return kind.fixedName != nullptr;
  case Applies::BundleReaders: return kind.readsBundle;
  case Applies::MappedNames: return kind.mapsName;
  }
  return false;
}

TEST_F(HostilePaths, EveryWriterAndReaderStaysInItsRoot) {
  auto allowed = Snapshot(m_allowed.Path());
  for (const HostileCase &c : kCases) {
    for (const GameFileKind &kind : GameFileKinds()) {
      if (!AppliesTo(c.applies, kind)) continue;
      SCOPED_TRACE(std::string(c.what) + " / " + kind.name);
      std::string name = c.plant(*this, kind);
      auto work = Snapshot(m_work.Path());

      std::string value;
      bool found = kind.read(name.c_str(), &value);
      EXPECT_EQ(found, c.reads[0] != '\0') << value.substr(0, 40);
      if (found) {
        EXPECT_EQ(value, c.reads);
      }

      bool wrote = kind.write(name.c_str(), "written");
      std::string lands = c.lands(*this, kind, name);
      if (kind.reports) {
        EXPECT_EQ(wrote, !lands.empty());
      }
      if (!lands.empty()) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lands))) << lands;
        std::string back;
        if (c.readsBack) {
          EXPECT_TRUE(kind.read(name.c_str(), &back));
          EXPECT_EQ(back, "written");
        }
        fs::remove(lands); // later cases may use the same name
      }
      EXPECT_EQ(Snapshot(m_outside.Path()), m_sentinel);
      EXPECT_EQ(Snapshot(m_work.Path()), work);
    }
  }
  // Only the white-listed folder's own case wrote there.
  auto after = Snapshot(m_allowed.Path());
  for (const auto &entry : after) {
    if (allowed.count(entry.first) != 0) continue;
    EXPECT_TRUE(entry.first.rfind("work/", 0) == 0) << entry.first;
  }
}

TEST_F(HostilePaths, PrefixesOfNoFolderAreRefused) {
  for (const char *prefix : {"", "/", "//", "/./", ".", "./", "a/..", "/tmp/../", "\\"}) {
    Whitelist_Add(&g_FileWhitelist, prefix, true);
    EXPECT_EQ(g_FileWhitelist, nullptr) << '"' << prefix << '"';
    EXPECT_TRUE(PrefixNamesNoFolder(prefix)) << prefix;
  }
  for (const char *prefix : {"/tmp", "/tmp/x/", "saves/", "./saves", "a/../b"})
    EXPECT_FALSE(PrefixNamesNoFolder(prefix)) << prefix;
  // A plain entry names one file and is kept.
  Whitelist_Add(&g_FileWhitelist, "/", false);
  EXPECT_NE(g_FileWhitelist, nullptr);
}

} // namespace
