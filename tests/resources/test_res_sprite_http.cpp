// Sprites and backgrounds from addresses of the local HTTP server: the index
// comes back at once, the image with the "Image Loaded" event (other event
// 60) whose "id" is that index; an image too large to hold fails cleanly.
#include "res_fixture.h"

#include "support/TestSupport.h"

#include "Files/Background/Background_Main.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/IO/IO_Async.h"
#include "Files/Run/Run_Async.h"
#include "Files/Variable/Variable_BuiltIn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using restest::Arg;
using restest::ResGame;

// Downloads run against a local HTTP server that must already be running, and their results are
// observed through the async event handler. SetUp starts a game and swaps the handler for
// RecordImageLoaded, which copies the event's map into a Loaded record and appends it to g_loaded.
// A test writes an image with Serve, passes the returned address to a built-in, then calls
// StepUntilLoaded, which ticks the async queue until enough records have arrived. The map is read
// during the event itself, so the tests can inspect the records afterwards.
struct Loaded {
  int subtype = -1;
  std::string filename;
  // The start values differ from the 200 and 0 of a finished download, so a field that was never
  // filled in fails its check.
  double id = -1, httpStatus = -1, status = -2;
  int framesAtEvent = -1;
};
// Global because the handler is a plain function pointer and cannot carry the fixture; SetUp
// empties it for each test.
std::vector<Loaded> g_loaded;

// Gives the number under the key, or -99 when the key is absent. The kind of the value is not
// checked, so ask only for numeric keys.
double MapReal(CDS_Map *map, const char *key) {
  ScriptValue k = MakeString(key);
  DS_MapEntry *e = map->Find(&k);
  // The key served only for the lookup; the entry found belongs to the map and is still readable
  // after this.
  FreeValue(k);
  return e != nullptr ? e->value.real : -99;
}

void RecordImageLoaded(int subtype) {
  CDS_Map *map = DS_GetMap(AsyncLoadMap);
  if (map == nullptr) return;
  Loaded l;
  l.subtype = subtype;
  ScriptValue k = MakeString("filename");
  if (DS_MapEntry *e = map->Find(&k); e != nullptr && KindOf(e->value) == static_cast<int>(KIND_STRING))
    l.filename = e->value.str != nullptr ? e->value.str : "";
  FreeValue(k);
  l.id = MapReal(map, "id");
  l.httpStatus = MapReal(map, "http_status");
  l.status = MapReal(map, "status");
  const int id = static_cast<int>(l.id);
  // Counted during the event, to show that the frames are already in place when a script hears of
  // them. It means something for sprites only, as a background's index may also be that of some
  // sprite.
  l.framesAtEvent = Sprite_Exists(id) ? Sprite_Data(id)->GetFrameCount() : -1;
  g_loaded.push_back(l);
}

class SpriteDownloads : public ResGame {
protected:
  void SetUp() override {
    ResGame::SetUp();
    if (HasFatalFailure()) return;
    std::ifstream ports(qftest::BinaryDir() + "/http_server.port");
    int tls = 0;
    // The file holds two port numbers; the second is read but not used, since the addresses here
    // are plain HTTP.
    ASSERT_TRUE(ports >> m_plain >> tls) << "the local HTTP server is not running";
    Start(BaseGame());
    g_loaded.clear();
    // Taken after Start, so that TearDown puts back the handler that was in place once the game
    // was running.
    m_handler = g_AsyncEventHandler;
    g_AsyncEventHandler = RecordImageLoaded;
  }
  void TearDown() override {
    g_AsyncEventHandler = m_handler;
    for (const std::string &f : m_files) std::remove(f.c_str());
    ResGame::TearDown();
  }
  // Puts the bytes where the server finds them; the address of the file.
  std::string Serve(const std::string &name, const std::vector<uint8_t> &bytes) {
    const std::string path = qftest::BinaryDir() + "/http-files/" + name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // address is handed out.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    m_files.push_back(path);
    return "http://127.0.0.1:" + std::to_string(m_plain) + "/files/" + name;
  }
  // The count is the total since SetUp, not the number of new events. After 20 seconds it gives up
  // and returns false, so a lost event fails the test rather than hanging it.
  bool StepUntilLoaded(size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_loaded.size() < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      Async_Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  int m_plain = 0;
  void (*m_handler)(int) = nullptr;
  std::vector<std::string> m_files;
};

TEST_F(SpriteDownloads, AnAddressAnswersAtOnceAndTheImageComesWithTheEvent) {
  // Two frames of 8 by 4 make an image 16 pixels wide, which the frame count of 2 in sprite_add
  // cuts back into frames of width 8.
  const std::string url = Serve("res_two_frames.png", restest::StripPng({0xFF0000, 0x00FF00}, 8, 4));
  const double s = Real("sprite_add", {url, 2, 0, 0, 3, 1});
  ASSERT_GE(s, 0);
  EXPECT_EQ(Real("sprite_exists", {s}), 1);
  // Until the image arrives the sprite exists with no frames.
  EXPECT_EQ(Real("sprite_get_number", {s}), 0);
  Async_Tick();
  EXPECT_EQ(Real("sprite_get_number", {s}), 0);
  ASSERT_TRUE(StepUntilLoaded(1));
  const Loaded &l = g_loaded[0];
  EXPECT_EQ(l.subtype, IMAGE_LOADED_EVENT);
  EXPECT_EQ(l.id, s);
  EXPECT_EQ(l.filename, url);
  EXPECT_EQ(l.httpStatus, 200);
  EXPECT_EQ(l.status, 0);
  EXPECT_EQ(l.framesAtEvent, 2);
  EXPECT_EQ(Real("sprite_get_width", {s}), 8);
  EXPECT_EQ(Real("sprite_get_xoffset", {s}), 3);
}

TEST_F(SpriteDownloads, ReplaceAndBackgroundsLoadLaterToo) {
  const std::string url = Serve("res_replace.png", restest::StripPng({0x0000FF}, 6, 6));
  // Starts 2 by 2, so a width of 6 at the end proves the replacement happened.
  const double s = Real("sprite_create_from_screen", {0, 0, 2, 2, 0, 0, 0, 0});
  EXPECT_EQ(Real("sprite_replace", {s, url, 1, 0, 0, 0, 0}), 0); // 0 at once, loaded later
  const double b = Real("background_add", {url, 0, 0});
  ASSERT_GE(b, 0);
  EXPECT_EQ(Real("background_exists", {b}), 1);
  ASSERT_TRUE(StepUntilLoaded(2));
  bool sawSprite = false, sawBackground = false;
  // The two downloads may finish in either order, so the records are matched by id and not by
  // position.
  for (const Loaded &l : g_loaded) {
    EXPECT_EQ(l.subtype, IMAGE_LOADED_EVENT);
    EXPECT_EQ(l.httpStatus, 200);
    sawSprite = sawSprite || l.id == s;
    sawBackground = sawBackground || l.id == b;
  }
  EXPECT_TRUE(sawSprite);
  EXPECT_TRUE(sawBackground);
  EXPECT_EQ(Real("sprite_get_width", {s}), 6);
  EXPECT_EQ(Real("background_get_width", {b}), 6);
}

TEST_F(SpriteDownloads, AHugeImageHeaderOverHttpFailsCleanly) {
  const std::string url = Serve("res_huge.png", restest::PngClaiming(100000, 100000));
  const double s = Real("sprite_add", {url, 1, 0, 0, 0, 0});
  ASSERT_GE(s, 0);
  // Empties the console, so the message looked for below can only come from the load.
  TakeConsole();
  ASSERT_TRUE(StepUntilLoaded(1));
  EXPECT_EQ(g_loaded[0].id, s);
  // Status 0 tells of the download, which succeeded; the failed decoding shows only in the console
  // line and in the sprite having no frames.
  EXPECT_EQ(g_loaded[0].status, 0);
  EXPECT_EQ(Real("sprite_exists", {s}), 1);
  EXPECT_EQ(Real("sprite_get_number", {s}), 0);
  EXPECT_NE(TakeConsole().find("Failed to decode data in Sprite_Add " + url + "\n"), std::string::npos);
}

} // namespace
