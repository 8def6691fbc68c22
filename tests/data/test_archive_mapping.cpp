// The archive mapped from its file: read whole, kept whole when the file is
// truncated or rewritten by another process or by this one, pages lost
// without the lease read as zeros, and damage reported as from a read image.
#include "ArchiveFixture.h"
#include "ArchiveMutation.h"
#include "FullGame.h"

#include "Files/Code/Code_Globals.h"
#include "Files/Code/Code_Main.h"
#include "Files/Runner/Runner_Link.h"
#include "Files/IO/Linux/IO_FileImage.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Files/Object/Object_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using qftest::ArchiveTest;
using namespace qfarchive;

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = 2463534242u;
  for (uint8_t &b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return bytes;
}

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs `change` in a child process and waits for it: the change of another
// program, which this process hears of only through the lease.
void InAnotherProcess(const std::function<int()> &change) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(change());
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) ASSERT_EQ(errno, EINTR);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

bool Same(const uint8_t *image, const std::vector<uint8_t> &bytes) {
  return std::memcmp(image, bytes.data(), bytes.size()) == 0;
}

// An odd size, so that the last page is only partly the file's.
constexpr size_t kImageSize = (3u << 20) + 4099;

class FileImageTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_path = m_dir.File("image.bin");
    m_bytes = Pattern(kImageSize);
    WriteBytes(m_path, m_bytes);
    m_fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(m_fd, 0);
  }
  void TearDown() override {
    if (m_image != nullptr) {
      EXPECT_TRUE(FileImage_Unmap(m_image));
    }
    if (m_fd >= 0) close(m_fd);
  }
  void Map() {
    m_image = FileImage_Map(m_fd, static_cast<uint32_t>(m_bytes.size()));
    ASSERT_NE(m_image, nullptr);
  }

  qftest::TempDir m_dir;
  std::string m_path;
  std::vector<uint8_t> m_bytes;
  int m_fd = -1;
  uint8_t *m_image = nullptr;
};

TEST_F(FileImageTest, MapsTheWholeFileAndWritesStayPrivate) {
  Map();
  EXPECT_TRUE(FileImage_IsMapped(m_image));
  EXPECT_FALSE(FileImage_IsMapped(m_image + 1));
  EXPECT_TRUE(Same(m_image, m_bytes));
  // The loader patches the image in place; the file never sees it.
  m_image[10] ^= 0xFF;
  m_image[kImageSize - 1] ^= 0xFF;
  EXPECT_EQ(qftest::ReadFile(m_path), std::string(m_bytes.begin(), m_bytes.end()));
  EXPECT_TRUE(FileImage_Unmap(m_image));
  EXPECT_FALSE(FileImage_IsMapped(m_image));
  EXPECT_FALSE(FileImage_Unmap(m_image));
  m_image = nullptr;
}

TEST_F(FileImageTest, RefusesWhatItCannotMapSafely) {
  EXPECT_EQ(FileImage_Map(-1, 10), nullptr);
  EXPECT_EQ(FileImage_Map(m_fd, 0), nullptr);
  // A size that is not the file's: it changed since the caller looked.
  EXPECT_EQ(FileImage_Map(m_fd, static_cast<uint32_t>(kImageSize + 1)), nullptr);
  // With a writer already open no lease can be had.
  const int writer = open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(FileImage_Map(m_fd, static_cast<uint32_t>(kImageSize)), nullptr);
  close(writer);
  int notOwned = 0;
  EXPECT_FALSE(FileImage_IsMapped(&notOwned));
  EXPECT_FALSE(FileImage_Unmap(&notOwned));
}

TEST_F(FileImageTest, TruncatedByAnotherProcessTheImageStaysWhole) {
  Map();
  m_image[100] = 0x5A; // a patch made before the change survives it
  InAnotherProcess([&] { return truncate(m_path.c_str(), 0) == 0 ? 0 : 1; });
  EXPECT_EQ(std::filesystem::file_size(m_path), 0u);
  EXPECT_TRUE(FileImage_IsMapped(m_image));
  EXPECT_EQ(m_image[100], 0x5A);
  m_image[100] = m_bytes[100];
  EXPECT_TRUE(Same(m_image, m_bytes));
  EXPECT_FALSE(FileImage_LostPages());
}

TEST_F(FileImageTest, RewrittenInPlaceTheImageKeepsTheBytesItHad) {
  Map();
  InAnotherProcess([&] {
    const int fd = open(m_path.c_str(), O_WRONLY);
    const std::vector<uint8_t> other(kImageSize, 0xEE);
    const bool ok = fd >= 0 && pwrite(fd, other.data(), other.size(), 0) == static_cast<ssize_t>(other.size());
    return ok && close(fd) == 0 ? 0 : 1;
  });
  EXPECT_EQ(qftest::ReadFile(m_path), std::string(kImageSize, '\xEE'));
  EXPECT_TRUE(Same(m_image, m_bytes));
}

TEST_F(FileImageTest, ThisProcessWritingTheFileKeepsTheImageWhole) {
  Map();
  // The open waits for the lease; its signal comes to this process.
  WriteBytes(m_path, std::vector<uint8_t>(100, 1));
  EXPECT_EQ(std::filesystem::file_size(m_path), 100u);
  EXPECT_TRUE(Same(m_image, m_bytes));
}

TEST_F(FileImageTest, PagesLostWithoutTheLeaseReadAsZeros) {
  Map();
  // The lease lives on the open file that our descriptor shares: let it go,
  // as the kernel does when a lease is not answered in time.
  ASSERT_EQ(fcntl(m_fd, F_SETLEASE, F_UNLCK), 0);
  InAnotherProcess([&] { return truncate(m_path.c_str(), 4096) == 0 ? 0 : 1; });
  EXPECT_TRUE(std::equal(m_image, m_image + 4096, m_bytes.begin()));
  uint64_t sum = 0;
  for (size_t i = 4096; i < kImageSize; i += 1024) sum += m_image[i];
  EXPECT_EQ(sum, 0u);
  EXPECT_EQ(m_image[kImageSize - 1], 0);
  EXPECT_TRUE(FileImage_LostPages());
  // The zero pages are ours to write, as the rest of the image is.
  m_image[kImageSize - 1] = 7;
  EXPECT_EQ(m_image[kImageSize - 1], 7);
}

CompiledCodeEntry g_codeTable[64];

// The link record of a compiled game with as many code entries as the full game names.
void LinkCode(CompiledGameLink *link) {
  for (CompiledCodeEntry &e : g_codeTable) e = {"gml_Test", nullptr};
  link->codeTable = g_codeTable;
  link->codeEntryCount = 64;
}

// The game archive as the start-up reads it, from the bundle folder.
class MappedArchive : public ArchiveTest {
protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    m_savedLink = g_CompiledGameHooks.linkInit;
    g_CompiledGameHooks.linkInit = LinkCode;
  }
  void TearDown() override {
    FreeGameData();
    g_CompiledGameHooks.linkInit = m_savedLink;
    g_ArchiveHasBytecode = false;
    ArchiveTest::TearDown();
  }
  std::string ArchivePath() const { return m_bundle.dir.File("assets/game.unx"); }
  // Reads the archive from its file and runs both passes; the result of the chunk pass.
  bool LoadFromFile(const std::vector<uint8_t> &bytes) {
    FreeGameData();
    WriteBytes(ArchivePath(), bytes);
    ::testing::internal::CaptureStdout();
    RunnerLoadGame("game.unx");
    bool ok = false;
    if (g_ArchiveImage != nullptr) {
      ScanGameHeader(g_ArchiveImage, g_ArchiveSize);
      ok = LoadGameData();
    }
    m_output = ::testing::internal::GetCapturedStdout();
    return ok;
  }

  qftest::BundleFolder m_bundle;
  void (*m_savedLink)(CompiledGameLink *) = nullptr;
};

TEST_F(MappedArchive, TheLoadedGameOutlivesChangesToItsFile) {
  RegisterBuiltins(7, "f");
  const Written w = Write(FullGame());
  ASSERT_TRUE(LoadFromFile(w.bytes)) << m_output;
  ASSERT_TRUE(FileImage_IsMapped(g_ArchiveImage));
  EXPECT_EQ(g_ArchiveSize, w.bytes.size());
  EXPECT_NE(m_output.find("Loaded File assets/game.unx(" + std::to_string(w.bytes.size()) + ")\n"),
            std::string::npos);
  const std::string object = Object_GetName(0);
  const std::string sprite = Sprite_GetName(0);
  const std::vector<uint8_t> loaded(g_ArchiveImage, g_ArchiveImage + g_ArchiveSize);
  InAnotherProcess([&] { return truncate(ArchivePath().c_str(), 0) == 0 ? 0 : 1; });
  // Names and records are read in place from the image.
  EXPECT_EQ(Object_GetName(0), object);
  EXPECT_EQ(Sprite_GetName(0), sprite);
  EXPECT_TRUE(Same(g_ArchiveImage, loaded));
  FreeGameData();
  EXPECT_EQ(g_ArchiveImage, nullptr);
}

TEST_F(MappedArchive, AnArchiveThatCannotBeMappedIsReadAsBefore) {
  RegisterBuiltins(7, "f");
  const Written w = Write(FullGame());
  WriteBytes(ArchivePath(), w.bytes);
  // A writer that stays open: no lease, so the loader takes a copy.
  const int writer = open(ArchivePath().c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ::testing::internal::CaptureStdout();
  RunnerLoadGame("game.unx");
  ASSERT_NE(g_ArchiveImage, nullptr);
  EXPECT_FALSE(FileImage_IsMapped(g_ArchiveImage));
  ScanGameHeader(g_ArchiveImage, g_ArchiveSize);
  const bool ok = LoadGameData();
  m_output = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok) << m_output;
  EXPECT_EQ(ftruncate(writer, 0), 0);
  close(writer);
  EXPECT_STREQ(Object_GetName(0), "objA");
}

TEST_F(MappedArchive, DamageGivesTheMessagesOfAReadImage) {
  RegisterBuiltins(7, "f");
  const Written w = Write(FullGame());
  const std::vector<std::function<void(std::vector<uint8_t> &)>> damages = {
      [](auto &b) { b.resize(6); },
      [](auto &b) { b.resize(b.size() - 3); },
      [&](auto &b) { PatchU32(b, w.Chunk("SPRT")->offset + 4, static_cast<uint32_t>(b.size())); },
      [&](auto &b) {
        b.resize(w.Chunk("BGND")->offset + 5);
        FixContainerLength(b);
      },
      [&](auto &b) { PatchU32(b, w.Chunk("OBJT")->offset + 8, 0x40000000u); },
  };
  for (size_t i = 0; i < damages.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<uint8_t> bytes = w.bytes;
    damages[i](bytes);
    ASSERT_FALSE(LoadBytes(bytes));
    const std::string expected = Runner_LoadError();
    ASSERT_NE(expected, "");
    EXPECT_FALSE(LoadFromFile(bytes));
    EXPECT_TRUE(FileImage_IsMapped(g_ArchiveImage));
    EXPECT_EQ(Runner_LoadError(), expected);
    EXPECT_NE(m_output.find(expected), std::string::npos);
  }
  EXPECT_TRUE(LoadFromFile(w.bytes)) << m_output;
  EXPECT_STREQ(Runner_LoadError(), "");
}

} // namespace
