// Finding the archive in the bundle, with "options.ini" and the debug file
// beside it.
#include "ArchiveFixture.h"
#include "ArchiveVector.h"

#include "Files/Base/IniFile.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/IO/IO_Async.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Files/Object/Object_Main.h"
#include "support/ImageFiles.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using qftest::ArchiveTest;

// The settings handed to the overlay hook, in call order. The lambda that SetUp installs captures
// nothing, so it needs a list at file level to write to, and SetUp empties that list for each
// test.
std::vector<int> g_overlay;

class RunnerFiles : public ArchiveTest {
protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    g_overlay.clear();
    g_RunnerHooks.setDebugOverlay = [](int setting) { g_overlay.push_back(setting); };
    // Kept because an options file with Trace=1 switches the global on, and TearDown has to undo
    // that.
    m_trace = g_VMTrace;
  }
  void TearDown() override {
    FreeGameData();
    delete g_OptionsIni;
    // Set to null after the delete so that nothing later in the process finds the freed options.
    g_OptionsIni = nullptr;
    g_VMTrace = m_trace;
    ArchiveTest::TearDown();
  }
  // The stream is a temporary, so the file is flushed and closed when the statement ends, before a
  // test goes on to read it.
  void WriteAsset(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::ofstream(m_dir.File("assets/" + name), std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Loads a game by its name inside the assets folder and returns what was printed meanwhile. The
  // tests use those messages to see which path the loader took.
  std::string Run(const char *name) {
    ::testing::internal::CaptureStdout();
    RunnerLoadGame(name);
    return ::testing::internal::GetCapturedStdout();
  }

  // Has to stay declared before m_dir, which is a reference to a member of it.
  qftest::BundleFolder m_bundle;
  qftest::TempDir &m_dir = m_bundle.dir;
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
  // Stray stands before the section header. OrientLandscape=7 shows that a value other than 1
  // counts as true, and the flipped portrait key is left out to test its default.
  m_dir.Write("assets/options.ini",
              "Stray=1\n[Linux]\nDisplayName=Quill Box\nOrientPortrait=0\nOrientLandscape=7\nDebug=1\nTrace=1\n");
  // Switched off first, so that finding it on afterwards can only come from Trace=1.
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
  // The memory size is 128 bytes more than the file: an archive of 1000 bytes would give 1128.
  // g_ArchiveSize stays the plain file size.
  EXPECT_EQ(g_ArchiveMemorySize, static_cast<int>(bytes.size()) + 128);
  EXPECT_STREQ(g_OptionsDisplayName, "Quill Box");
  EXPECT_FALSE(g_OrientPortrait);
  EXPECT_TRUE(g_OrientLandscape);
  EXPECT_TRUE(g_OrientPortraitFlipped); // missing keys default to true
  EXPECT_TRUE(g_OptionsDebug);
  EXPECT_EQ(g_overlay, (std::vector<int>{2}));
  EXPECT_TRUE(g_VMTrace);
  ::testing::internal::CaptureStdout();
  // Works on the image that Run left in memory. The header is scanned before the data is loaded,
  // and only then is the object looked up by index.
  ScanGameHeader(g_ArchiveImage, g_ArchiveSize);
  bool loaded = LoadGameData();
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(loaded);
  EXPECT_STREQ(Object_GetName(0), "obj");
}

TEST_F(RunnerFiles, NoOptionsFileAndADebugFile) {
  // No options file is written in this test, so the loader reports its absence and still has to
  // load the archive.
  WriteAsset("game.unx", Write(qfarchive::Game{}).bytes);
  qfarchive::DebugInfo info;
  info.instanceTexts = {"a", "b"};
  // The debug file has the archive's base name with another extension: game.unx goes with
  // game.zndebug. Its two instance texts give the count of 2.
  WriteAsset("game.zndebug", qfarchive::WriteDebugFile(info));
  std::string out = Run("game.unx");
  EXPECT_NE(out.find("!!!!No INI File assets/options.ini\n"), std::string::npos);
  EXPECT_EQ(g_DebugInstanceCount, 2);
  EXPECT_NE(g_ArchiveImage, nullptr);
}

TEST_F(RunnerFiles, MissingGameEndsTheProcess) {
  std::string out = Run("missing.unx");
  EXPECT_NE(out.find("FAILED to load File"), std::string::npos);
  // The fixture records the exit code instead of letting the process end, which is why the test
  // can carry on and look at the state left behind.
  EXPECT_EQ(m_record.exits, (std::vector<int>{1}));
  EXPECT_EQ(g_ArchiveImage, nullptr);
  // Emptied so that the run with an empty name is judged by its own single exit.
  m_record.exits.clear();
  Run("");
  EXPECT_EQ(m_record.exits, (std::vector<int>{1}));
}

} // namespace

#include "Files/Background/Background_Main.h"
#include "Files/Sprite/Sprite_Main.h"

namespace {

// These hold copies of the requests' data, so they can still be read after the requests have been
// cleaned up and deleted.
std::vector<SpriteDownload> g_spriteDownloads;
std::vector<BackgroundDownload> g_backgroundDownloads;

// Takes the image downloads off the download layer's list, oldest first,
// before it runs them, keeping what each request asked for.
void TakeImageDownloads() {
  // The matching requests are gathered first and removed in a second loop, since the walk follows
  // each request's next pointer and deleting on the way would cut it off.
  std::vector<HTTP_REQ_CONTEXT *> taken;
  for (HTTP_REQ_CONTEXT *r = Async_RequestList(); r != nullptr; r = r->next)
    if (r->process == Sprite_AddFromURLCallback || r->process == Background_AddFromURLCallback) taken.push_back(r);
  // The list has the newest request in front, so going backwards over the gathered ones gives the
  // order in which they were made.
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
    // The process callback tells which struct userData points to, so the cast depends on this
    // test. The copy has to be made before cleanup runs.
    if ((*it)->process == Sprite_AddFromURLCallback)
      g_spriteDownloads.push_back(*static_cast<SpriteDownload *>((*it)->userData));
    else
      g_backgroundDownloads.push_back(*static_cast<BackgroundDownload *>((*it)->userData));
    // Unlinked before it is cleaned up and deleted, so the layer's list does not keep a pointer to
    // a freed request.
    Async_Unlink(*it);
    (*it)->cleanup(*it);
    delete *it;
  }
}

TEST_F(RunnerFiles, RunTimeSpritesAndBackgroundsKeepTheIndexRules) {
  // A file that exists but holds one byte that is no image, to set a failed decode apart from a
  // missing file.
  m_dir.Write("assets/bad.png", "x");
  // 2 x 2 pixels of four bytes each make the 16 bytes.
  WriteAsset("good.png", qftest::EncodePng(2, 2, std::vector<uint8_t>(16, 255)));
  qfarchive::VectorData shape;
  shape.items = {qfarchive::VectorSquare(1, 200, 255, 0, 0)};
  shape.frames.resize(1);
  shape.frames[0].right = shape.frames[0].bottom = shape.right = shape.bottom = 200;
  shape.frames[0].commands.resize(1);
  WriteAsset("shape.zns", qfarchive::WriteVectorData(shape));
  qfarchive::Game g;
  // Two sprites fill indices 0 and 1, so the first one added at run time gets 2. With one
  // background in the archive, the first added background gets 1.
  g.sprites.resize(2);
  g.sprites[0].name = "a";
  g.sprites[1].name = "b";
  g.backgrounds.resize(1);
  g.backgrounds[0].name = "bg";
  ASSERT_TRUE(Load(g)) << m_output;
  // The real image loaders keep pixels; without the drawing install nothing
  // would free them, so this test frees them itself.
  const SpriteBitmapOps savedOps = g_SpriteBitmapOps;
  g_SpriteBitmapOps.destroy = [](CBitmap32 *bitmap) { delete bitmap; };
  g_spriteDownloads.clear();
  g_backgroundDownloads.clear();

  EXPECT_EQ(Sprite_Add("missing.png", 1, true, true, false, true, 0, 0), -1);
  EXPECT_EQ(Sprite_Add("bad.png", 1, true, true, false, true, 0, 0), -1);
  // A failed add must not use up an index. The count is still 2 after two failures, so the next
  // add that works returns 2.
  EXPECT_EQ(g_SpriteCount, 2);
  EXPECT_EQ(Sprite_Add("good.png", 1, true, true, false, true, 0, 0), 2);
  EXPECT_STREQ(Sprite_GetName(2), "__newsprite2");
  // A download gets its index at once, before any image has arrived.
  EXPECT_EQ(Sprite_Add("https://example.com/s.png", 4, true, true, false, true, 3, 5), 3);
  TakeImageDownloads();
  ASSERT_EQ(g_spriteDownloads.size(), 1u);
  EXPECT_EQ(g_spriteDownloads[0].index, 3);
  EXPECT_EQ(g_spriteDownloads[0].frames, 4);
  // The arguments true, true, false, true become 1 + 2 + 8 = 11; the third is false and leaves the
  // 4 out.
  EXPECT_EQ(g_spriteDownloads[0].flags, 1 | 2 | 8);
  // Returns false although a download was started: the list of taken requests grows to two below.
  EXPECT_FALSE(Sprite_Replace(0, "http://example.com/s.png", 1, false, false, false, false, 0, 0));
  TakeImageDownloads();
  EXPECT_EQ(g_spriteDownloads.size(), 2u);
  // Index 3 already belongs to the sprite whose download was requested, so this one gets 4.
  EXPECT_EQ(Sprite_Add("shape.ZNS", 1, true, true, false, true, 0, 0), 4);
  ASSERT_NE(Sprite_Data(4), nullptr);
  EXPECT_EQ(Sprite_Data(4)->GetKind(), SPRITE_VECTOR); // found under its lower-case bundle name
  EXPECT_TRUE(Sprite_Replace(1, "good.png", 1, true, true, false, true, 0, 0));
  EXPECT_EQ(Sprite_Data(1)->GetWidth(), 2);
  EXPECT_FALSE(Sprite_Replace(1, "shape.ZNS", 1, true, true, false, true, 0, 0)); // image loaders only
  EXPECT_FALSE(Sprite_Replace(99, "good.png", 1, true, true, false, true, 0, 0));
  EXPECT_EQ(Sprite_AddAlpha("https://example.com/s.png", 1, true, true, 0, 0), -1); // no downloads here

  EXPECT_EQ(Background_Add("bad.png", false, false, true), -1);
  EXPECT_EQ(g_BackgroundCount, 1);
  EXPECT_EQ(Background_Add("good.png", false, false, true), 1);
  EXPECT_STREQ(Background_GetName(1), "__newbackground1");
  EXPECT_EQ(Background_Add("https://example.com/b.png", true, false, true), 2);
  TakeImageDownloads();
  ASSERT_EQ(g_backgroundDownloads.size(), 1u);
  // true, false, true become 1 + 4 = 5, so the middle flag is the one left out.
  EXPECT_EQ(g_backgroundDownloads[0].flags, 1 | 4);
  EXPECT_FALSE(Background_Replace(0, "https://example.com/b.png", false, false, false));
  EXPECT_FALSE(Background_ReplaceAlpha(0, "missing.png", true));
  TakeImageDownloads(); // whatever else was started goes before it runs
  // Both are freed while this test's destroy is still installed. Putting the saved operations back
  // first would leave the loaded bitmaps unfreed.
  Sprite_FreeAll();
  Background_FreeAll();
  g_SpriteBitmapOps = savedOps;
}

} // namespace
