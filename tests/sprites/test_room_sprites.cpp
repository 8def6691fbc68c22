// A whole game made with the archive writer, started as the program starts
// it, whose room is drawn by the real room drawing and read back from the
// window: background layers, tiles and instances without a Draw event by
// depth, the foreground, and the cursor sprite at the mouse. The same game's
// archive frames give the uvs, texture values and duplicates.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <cstring>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_Install.h"
#include "Files/Graphics/Graphics_Support.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/IO/IO_Main.h"
#include "Files/Room/Room_Draw.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Frame.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Room.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"
#include "Platform/TBitmap.h"
#include "support/BuiltinCall.h"
#include "support/Kept.h"
#include "support/Pixels.h"
#include "support/StartedGame.h"
#include "support/TestSupport.h"

namespace {

constexpr int W = 64, H = 48;
// Pixels of the texture page: R, G, B, A bytes in memory.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kYellow = 0xFF00FFFFu,
                   kWhite = 0xFFFFFFFFu, kMagenta = 0xFFFF00FFu;

using Rgb = qftest::Rgba;

Rgb Expect(uint32_t c) {
  return {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF), 255};
}

class RoomSprites : public qftest::StartedGameTest {
protected:
  // One 32 x 32 page: red, green and yellow 8 x 8 squares along the top, a
  // blue 4 x 4 square, a white square below, and a magenta 4 x 4 square at
  // (8, 8) that is a trimmed frame of an 8 x 8 sprite.
  static qfarchive::Texture Page() {
    std::vector<uint32_t> px(32 * 32, 0);
    auto fill = [&](int x0, int y0, int w, int h, uint32_t c) {
      for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) px[static_cast<size_t>(y) * 32 + x] = c;
    };
    fill(0, 0, 8, 8, kRed);
    fill(8, 0, 8, 8, kGreen);
    fill(16, 0, 8, 8, kYellow);
    fill(24, 0, 4, 4, kBlue);
    fill(0, 8, 8, 8, kWhite);
    fill(8, 8, 4, 4, kMagenta);
    qfarchive::Texture t;
    t.data = qfarchive::MakeRawImage(32, 32, px);
    return t;
  }
  static qfarchive::TexturePageEntry Entry(int x, int y, int w, int h) { return qftest::PageEntry(x, y, w, h); }
  static qfarchive::Sprite Sprite(const char *name, int entry, int size) {
    return qftest::FrameSprite(name, size, size, entry);
  }
  static qfarchive::Object Object(const char *name, int sprite, int depth) {
    qfarchive::Object o;
    o.name = name;
    o.sprite = sprite;
    o.depth = depth;
    return o;
  }
  static qfarchive::RoomInstance Instance(int object, int x, int y, int id) {
    return qftest::RoomInstanceAt(object, x, y, id);
  }
  static qfarchive::RoomTile Tile(int x, int y, int depth, int id) {
    qfarchive::RoomTile t;
    t.x = x;
    t.y = y;
    t.background = 2;
    t.width = t.height = 8;
    t.depth = depth;
    t.id = id;
    return t;
  }

  static qfarchive::Game Game() {
    qfarchive::Game game;
    game.header.projectName = "G";
    game.header.windowWidth = W;
    game.header.windowHeight = H;
    game.header.infoFlags = 0;
    game.header.lastInstanceId = 100006;
    game.header.lastTileId = 10000003; // ids of the room's own tiles come before
    game.textures = {Page()};
    qfarchive::TexturePageEntry trimmed = Entry(8, 8, 4, 4);
    trimmed.xOffset = 2;
    trimmed.yOffset = 1;
    trimmed.untrimmedWidth = trimmed.untrimmedHeight = 8;
    game.pageEntries = {Entry(0, 0, 8, 8),  Entry(8, 0, 8, 8), Entry(16, 0, 8, 8),
                        Entry(24, 0, 4, 4), Entry(0, 8, 8, 8), trimmed};
    game.sprites = {Sprite("spr_red", 0, 8), Sprite("spr_green", 1, 8), Sprite("spr_trim", 5, 8)};
    qfarchive::Background blue, white, yellow;
    blue.name = "bg_blue";
    blue.entry = 3;
    white.name = "bg_white";
    white.entry = 4;
    yellow.name = "bg_tiles";
    yellow.entry = 2;
    game.backgrounds = {blue, white, yellow};
    game.objects = {Object("obj_red", 0, 50), Object("obj_green", 1, -50), Object("obj_level", 0, 0)};
    qfarchive::Room room;
    room.name = "rm_first";
    room.width = W;
    room.height = H;
    room.speed = 60;
    room.showColour = true;
    room.colour = 0;
    qfarchive::RoomBackground back, fore;
    const int32_t backWords[10] = {1, 0, 0, 0, 0, 1, 1, 0, 0, 0};
    const int32_t foreWords[10] = {1, 1, 1, 50, 36, 0, 0, 0, 0, 0};
    for (int i = 0; i < 10; ++i) {
      back.words[i] = backWords[i];
      fore.words[i] = foreWords[i];
    }
    room.backgrounds = {back, fore};
    room.instances = {
        Instance(0, 6, 6, 100001),   // red, depth 50, over the tile of depth 100 at (10, 10)
        Instance(1, 26, 6, 100002),  // green, depth -50, under the tile of depth -100 at (30, 10)
        Instance(2, 16, 16, 100003), // red, depth 0, under the tile of the same depth at (20, 20)
        Instance(1, 40, 24, 100004), // green over the red at (44, 28)
        Instance(0, 44, 28, 100005), Instance(0, 52, 38, 100006), // under the foreground at (50, 36)
    };
    room.tiles = {Tile(10, 10, 100, 10000001), Tile(30, 10, -100, 10000002), Tile(20, 20, 0, 10000003)};
    game.rooms = {room};
    game.header.roomOrder = {0};
    return game;
  }

  void Start(const qfarchive::Game &game) {
    StartedGameTest::Start(game);
    if (HasFatalFailure()) return;
    ASSERT_NE(Room_Current(), nullptr) << m_log;
  }

  static Rgb Pixel(int x, int y) { return qftest::ScreenPixel(W, H, x, y); }

  // Draws one frame of the room and keeps it for reading.
  void DrawFrame() {
    ASSERT_TRUE(Start_Frame());
    Texture_SetInterpolation(0);
    DrawRoom();
    Graphics::Flush();
  }

  static ScriptValue Call(const char *name, std::vector<ScriptValue> args) {
    return qftest::CallBuiltin(name, std::move(args));
  }
  static std::vector<double> Array(ScriptValue &v) {
    std::vector<double> out;
    if (KindOf(v) != KIND_ARRAY || v.arr == nullptr || v.arr->rowCount < 1) return out;
    for (int i = 0; i < v.arr->rows[0].length; ++i) out.push_back(v.arr->rows[0].items[i].real);
    return out;
  }
};

#define EXPECT_COLOUR(x, y, want)                                                                        \
  do {                                                                                                   \
    const Rgb want_ = Expect(want);                                                                      \
    EXPECT_TRUE(qftest::RgbNear(Pixel(x, y), want_.r, want_.g, want_.b)) << "at " << (x) << ", " << (y); \
  } while (0)

TEST_F(RoomSprites, LayersTilesAndInstancesAreDrawnByDescendingDepth) {
  Start(Game());
  RunState.cursorSprite = -1;
  DrawFrame();
  // The background layer tiles the whole room.
  EXPECT_COLOUR(1, 46, kBlue);
  EXPECT_COLOUR(62, 1, kBlue);
  // Instance of depth 50 over the tile of depth 100.
  EXPECT_COLOUR(7, 7, kRed);
  EXPECT_COLOUR(12, 12, kRed);
  EXPECT_COLOUR(16, 16 - 1, kYellow);
  // The tile of depth -100 over the instance of depth -50.
  EXPECT_COLOUR(27, 7, kGreen);
  EXPECT_COLOUR(31, 11, kYellow);
  // At equal depth the tile is over the instance.
  EXPECT_COLOUR(17, 17, kRed);
  EXPECT_COLOUR(21, 21, kYellow);
  // Two instances: the lower depth is drawn later.
  EXPECT_COLOUR(45, 29, kGreen);
  EXPECT_COLOUR(50, 34, kRed);
  // The foreground over everything.
  EXPECT_COLOUR(53, 39, kWhite);
  EXPECT_COLOUR(59, 45, kRed);
  End_Frame(false);
}

TEST_F(RoomSprites, HiddenTilesAndLayersAreLeftOut) {
  Start(Game());
  RunState.cursorSprite = -1;
  Room_Current()->GetBackground(1)->visible = false;
  for (int i = 0; i < Room_Current()->GetTileCount(); ++i) Room_Current()->GetTile(i)->visible = false;
  DrawFrame();
  EXPECT_COLOUR(53, 39, kRed);   // no foreground
  EXPECT_COLOUR(31, 11, kGreen); // no tile
  EXPECT_COLOUR(21, 21, kRed);
  End_Frame(false);
}

TEST_F(RoomSprites, TheCursorSpriteIsDrawnAtTheMouse) {
  Start(Game());
  RunState.cursorSprite = 1; // green
  IO_State.deviceMouseX[0] = 2;
  IO_State.deviceMouseY[0] = 38;
  DrawFrame();
  EXPECT_COLOUR(3, 39, kGreen);
  EXPECT_COLOUR(9, 45, kGreen);
  EXPECT_COLOUR(11, 39, kBlue);
  EXPECT_COLOUR(1, 39, kBlue);
  End_Frame(false);
  // No cursor sprite: the background shows there.
  RunState.cursorSprite = -1;
  DrawFrame();
  EXPECT_COLOUR(3, 39, kBlue);
  End_Frame(false);
}

TEST_F(RoomSprites, UvsOfTrimmedArchiveFramesAndOfRunTimeFrames) {
  Start(Game());
  ScriptValue uv = Call("sprite_get_uvs", {MakeReal(2), MakeReal(0)});
  std::vector<double> v = Array(uv);
  FreeValue(uv);
  ASSERT_EQ(v.size(), 8u);
  const double want[8] = {8.0 / 32, 8.0 / 32, 12.0 / 32, 12.0 / 32, 2, 1, 0.5, 0.5};
  for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(v[i], want[i]) << i;
  // A whole untrimmed frame: no offsets, ratios 1.
  uv = Call("sprite_get_uvs", {MakeReal(0), MakeReal(0)});
  v = Array(uv);
  FreeValue(uv);
  ASSERT_EQ(v.size(), 8u);
  EXPECT_DOUBLE_EQ(v[2], 8.0 / 32);
  EXPECT_DOUBLE_EQ(v[4], 0);
  EXPECT_DOUBLE_EQ(v[6], 1);
  EXPECT_DOUBLE_EQ(v[7], 1);
  uv = Call("background_get_uvs", {MakeReal(0)});
  v = Array(uv);
  FreeValue(uv);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_DOUBLE_EQ(v[0], 24.0 / 32);
  EXPECT_DOUBLE_EQ(v[3], 4.0 / 32);
  // A duplicate's frames are its own pages: the whole-page uvs.
  const int copy = Sprite_Duplicate(2);
  ASSERT_GE(copy, 0);
  uv = Call("sprite_get_uvs", {MakeReal(copy), MakeReal(0)});
  v = Array(uv);
  FreeValue(uv);
  const std::vector<double> whole = {0, 0, 1, 1, 0, 0, 1, 1};
  EXPECT_EQ(v, whole);
}

TEST_F(RoomSprites, TextureValuesAreLookedUpNeverFollowed) {
  Start(Game());
  ScriptValue t = Call("sprite_get_texture", {MakeReal(0), MakeReal(0)});
  ASSERT_EQ(KindOf(t), KIND_PTR);
  TexturePageEntry *entry = nullptr;
  const int page = Texture_LookupValue(reinterpret_cast<intptr_t>(t.ptr), &entry);
  EXPECT_GE(page, 0);
  EXPECT_EQ(entry, Sprite_Data(0)->GetEntry(0));
  // The address of anything else, or one byte into an entry, is no texture.
  int local = 0;
  for (intptr_t forged : {reinterpret_cast<intptr_t>(&local), reinterpret_cast<intptr_t>(t.ptr) + 1,
                          static_cast<intptr_t>(0x12345678), static_cast<intptr_t>(-5)}) {
    EXPECT_EQ(Texture_LookupValue(forged, &entry), -1) << forged;
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(Texture_ResolveHandle(forged, nullptr), nullptr);
  }
  FreeValue(t);
  // texture_exists takes ids: an entry address is not one.
  ScriptValue bg = Call("background_get_texture", {MakeReal(0)});
  ScriptValue exists = Call("texture_exists", {MakePtr(reinterpret_cast<void *>(static_cast<intptr_t>(12345)))});
  EXPECT_EQ(exists.real, 0);
  ScriptValue width = Call("texture_get_width", {MakeReal(-1)});
  EXPECT_EQ(width.real, 1);
  FreeValue(bg);
}

TEST_F(RoomSprites, DuplicatesOfArchiveImagesOwnTheirPixels) {
  Start(Game());
  ASSERT_TRUE(Start_Frame());
  const int s = Sprite_Duplicate(0);
  ASSERT_GE(s, 0);
  CSprite *copy = Sprite_Data(s);
  ASSERT_EQ(copy->GetBitmapCount(), 1);
  ASSERT_NE(copy->GetFrameBitmap(0), nullptr);
  EXPECT_EQ(copy->GetFrameBitmap(0)->GetPixels()[0], 0xFFFF0000u); // red as 0xAARRGGBB
  EXPECT_TRUE(copy->OwnsEntries());
  EXPECT_NE(copy->GetEntry(0), Sprite_Data(0)->GetEntry(0));
  // A trimmed frame comes back at its untrimmed size with the region at its offsets.
  const int t = Sprite_Duplicate(2);
  CBitmap32 *trim = Sprite_Data(t)->GetFrameBitmap(0);
  ASSERT_NE(trim, nullptr);
  EXPECT_EQ(trim->GetWidth(), 8);
  EXPECT_EQ(trim->GetPixels()[0] >> 24, 0u);
  EXPECT_EQ(trim->GetPixels()[1 * 8 + 2], 0xFFFF00FFu);
  // A frame added to frames that live only on the archive's page reads them back first.
  CSprite *archive = Sprite_Data(1);
  ASSERT_EQ(archive->GetBitmapCount(), 0);
  TBitmap white;
  qftest::MakeWhiteBitmap(&white, 8, 8);
  ASSERT_TRUE(archive->AddFrameFromBitmap(&white, false, false, true));
  EXPECT_EQ(archive->GetFrameCount(), 2);
  ASSERT_EQ(archive->GetBitmapCount(), 2);
  EXPECT_EQ(archive->GetFrameBitmap(0)->GetPixels()[0], 0xFF00FF00u);
  EXPECT_EQ(archive->GetFrameBitmap(1)->GetPixels()[0], 0xFFFFFFFFu);
  const int b = Background_Duplicate(0);
  ASSERT_GE(b, 0);
  CBackground *bg = Background_Data(b);
  ASSERT_NE(bg->GetBitmap(), nullptr);
  EXPECT_EQ(bg->GetEntry(), nullptr);
  EXPECT_EQ(bg->GetWidth(), 4);
  EXPECT_EQ(bg->GetBitmap()->GetPixels()[0], 0xFF0000FFu); // blue
  // The copies draw from their own textures.
  Graphics::ClearAll(0xFF000000u);
  copy->DrawSimple(0, 0, 0);
  bg->Draw(20, 0);
  Graphics::Flush();
  EXPECT_COLOUR(3, 3, kRed);
  EXPECT_COLOUR(21, 1, kBlue);
  End_Frame(false);
}

class RoomTiles : public RoomSprites {
protected:
  void SetUp() override {
    RoomSprites::SetUp();
    m_headless.Keep(g_HeadlessRun);
    g_HeadlessRun = true;
  }
  void TearDown() override {
    m_headless.Restore();
    RoomSprites::TearDown();
  }
  static double Real(const char *name, std::vector<double> args) {
    std::vector<ScriptValue> v;
    for (double d : args) v.push_back(MakeReal(d));
    ScriptValue r = Call(name, v);
    const double d = KindOf(r) == KIND_REAL ? r.real : -12345.0;
    FreeValue(r);
    return d;
  }
  static std::vector<double> Ids(const char *name, std::vector<double> args, bool *isArray) {
    std::vector<ScriptValue> v;
    for (double d : args) v.push_back(MakeReal(d));
    ScriptValue r = Call(name, v);
    *isArray = KindOf(r) == KIND_ARRAY;
    std::vector<double> out = Array(r);
    FreeValue(r);
    return out;
  }
  static std::string LastError() { return qftest::LastErrorMessage(); }
  qftest::Kept<bool> m_headless;
};

TEST_F(RoomTiles, AddingQueryingAndChangingTilesById) {
  Start(Game());
  EXPECT_EQ(Real("tile_get_count", {}), 3);
  EXPECT_EQ(Real("tile_add", {9, 0, 0, 8, 8, 1, 1, 5}), -1);
  EXPECT_EQ(LastError(), "Background does not exist.");
  const double a = Real("tile_add", {2, 1, 2, 3, 4, 40.5, 12, 7});
  const double b = Real("tile_add", {2, 0, 0, 8, 8, 0, 0, 7});
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(Real("tile_get_count", {}), 5);
  struct Query {
    const char *name;
    double want;
  } queries[] = {{"tile_get_x", 40.5},      {"tile_get_y", 12},           {"tile_get_left", 1},
                 {"tile_get_top", 2},       {"tile_get_width", 3},        {"tile_get_height", 4},
                 {"tile_get_depth", 7},     {"tile_get_visible", 1},      {"tile_get_xscale", 1},
                 {"tile_get_yscale", 1},    {"tile_get_blend", 0xFFFFFF}, {"tile_get_alpha", 1},
                 {"tile_get_background", 2}};
  for (const Query &q : queries) {
    EXPECT_EQ(Real(q.name, {a}), q.want) << q.name;
    EXPECT_EQ(Real(q.name, {a + 100}), 0) << q.name;
    EXPECT_EQ(LastError(), "Tile does not exist.") << q.name;
  }
  Real("tile_set_visible", {a, 0.49});
  EXPECT_EQ(Real("tile_get_visible", {a}), 0);
  Real("tile_set_visible", {a, 0.5});
  EXPECT_EQ(Real("tile_get_visible", {a}), 1);
  Real("tile_set_position", {a, 3, 4});
  Real("tile_set_region", {a, 0, 1, 2, 3});
  Real("tile_set_scale", {a, 2, -1});
  Real("tile_set_blend", {a, 0x00FF00});
  Real("tile_set_alpha", {a, 0.25});
  Real("tile_set_depth", {a, -3});
  Real("tile_set_background", {a, 0});
  EXPECT_EQ(Real("tile_get_x", {a}), 3);
  EXPECT_EQ(Real("tile_get_top", {a}), 1);
  EXPECT_EQ(Real("tile_get_height", {a}), 3);
  EXPECT_EQ(Real("tile_get_yscale", {a}), -1);
  EXPECT_EQ(Real("tile_get_blend", {a}), 0x00FF00);
  EXPECT_EQ(Real("tile_get_alpha", {a}), 0.25);
  EXPECT_EQ(Real("tile_get_depth", {a}), -3);
  EXPECT_EQ(Real("tile_get_background", {a}), 0);
  Real("tile_set_alpha", {a + 100, 1});
  EXPECT_EQ(LastError(), "Tile does not exist.");
  EXPECT_EQ(Real("tile_exists", {a}), 1);
  Real("tile_delete", {a});
  EXPECT_EQ(Real("tile_exists", {a}), 0);
  EXPECT_EQ(LastError(), "");
  Real("tile_delete", {a});
  EXPECT_EQ(LastError(), "Tile does not exist.");
  // Ids by index; outside the array -1.
  EXPECT_EQ(Real("tile_get_id", {-1}), -1);
  EXPECT_EQ(Real("tile_get_id", {50}), -1);
  EXPECT_NE(Real("tile_get_id", {0}), -1);
}

TEST_F(RoomTiles, IdsOfTheRoomAndOfADepth) {
  Start(Game());
  bool isArray = false;
  std::vector<double> all = Ids("tile_get_ids", {}, &isArray);
  ASSERT_TRUE(isArray);
  ASSERT_EQ(all.size(), 3u);
  std::vector<double> sorted = all;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<double>{10000001, 10000002, 10000003}));
  EXPECT_EQ(Ids("tile_get_ids_at_depth", {-100}, &isArray), std::vector<double>{10000002});
  // A depth no tile has: the array of one 0.
  EXPECT_EQ(Ids("tile_get_ids_at_depth", {55}, &isArray), std::vector<double>{0});
  EXPECT_TRUE(isArray);
  // A room without tiles gives 0, not an array.
  Real("tile_layer_delete", {100});
  Real("tile_layer_delete", {-100});
  Real("tile_layer_delete", {0});
  EXPECT_EQ(Real("tile_get_count", {}), 0);
  EXPECT_EQ(Real("tile_get_ids", {}), 0);
  EXPECT_EQ(Real("tile_get_ids_at_depth", {0}), 0);
}

TEST_F(RoomTiles, LayersByDepth) {
  Start(Game());
  const double id = 10000001; // depth 100 at (10, 10), 8 x 8
  Real("tile_layer_hide", {100});
  EXPECT_EQ(Real("tile_get_visible", {id}), 0);
  EXPECT_EQ(Real("tile_get_visible", {10000002}), 1);
  Real("tile_layer_show", {100});
  EXPECT_EQ(Real("tile_get_visible", {id}), 1);
  // Left and top edges are inside, right and bottom edges outside.
  EXPECT_EQ(Real("tile_layer_find", {100, 10, 10}), id);
  EXPECT_EQ(Real("tile_layer_find", {100, 17.9, 17.9}), id);
  EXPECT_EQ(Real("tile_layer_find", {100, 18, 12}), -1);
  EXPECT_EQ(Real("tile_layer_find", {100, 12, 18}), -1);
  EXPECT_EQ(Real("tile_layer_find", {-100, 12, 12}), -1);
  // Of two tiles under the point, the one whose centre is nearer.
  const double wide = Real("tile_add", {2, 0, 0, 8, 8, 4, 4, 100});
  EXPECT_EQ(Real("tile_layer_find", {100, 10.5, 10.5}), wide);
  EXPECT_EQ(Real("tile_layer_find", {100, 11, 11}), id); // equally near: the earlier tile
  EXPECT_EQ(Real("tile_layer_find", {100, 16, 16}), id);
  // A tile mirrored by a negative scale covers no point.
  Real("tile_set_scale", {wide, -1, 1});
  EXPECT_EQ(Real("tile_layer_find", {100, 5, 5}), -1);
  Real("tile_layer_shift", {100, 20, 1});
  EXPECT_EQ(Real("tile_get_x", {id}), 30);
  EXPECT_EQ(Real("tile_get_y", {id}), 11);
  Real("tile_layer_depth", {100, 50});
  EXPECT_EQ(Real("tile_get_depth", {id}), 50);
  EXPECT_EQ(Real("tile_get_depth", {wide}), 50);
  Real("tile_layer_delete_at", {50, 31, 12});
  EXPECT_EQ(Real("tile_exists", {id}), 0);
  EXPECT_EQ(Real("tile_exists", {wide}), 1);
  EXPECT_EQ(LastError(), "");
}

TEST_F(RoomTiles, AddedTilesAreDrawnAtTheirDepth) {
  Start(Game());
  RunState.cursorSprite = -1;
  // Over the red instance of depth 50 at (52, 38) but under the foreground.
  Real("tile_add", {2, 0, 0, 8, 8, 54, 40, 10});
  DrawFrame();
  EXPECT_COLOUR(58, 44, kYellow);
  EXPECT_COLOUR(53, 44, kRed);
  EXPECT_COLOUR(56, 41, kWhite);
  End_Frame(false);
}

TEST_F(RoomTiles, ActionsDrawBackgroundsOverTheRoomAndTheTextOfValues) {
  Start(Game());
  ASSERT_TRUE(Start_Frame());
  Graphics::ClearAll(0xFF000000u);
  // Not tiled: one copy of the 4 x 4 blue background.
  Real("action_draw_background", {0, 10, 10, 0});
  Graphics::Flush();
  EXPECT_COLOUR(10, 10, kBlue);
  EXPECT_COLOUR(13, 13, kBlue);
  EXPECT_COLOUR(14, 14, 0xFF000000u);
  EXPECT_COLOUR(30, 30, 0xFF000000u);
  // Tiled: over the whole room.
  Real("action_draw_background", {0, 10, 10, 0.5});
  Graphics::Flush();
  EXPECT_COLOUR(0, 0, kBlue);
  EXPECT_COLOUR(W - 1, H - 1, kBlue);
  Real("action_draw_background", {7, 0, 0, 1});
  EXPECT_EQ(LastError(), "Trying to draw a non-existing background.");
  // A value is drawn as its text in the current font.
  Graphics::ClearAll(0xFF000000u);
  Real("draw_set_colour", {0xFFFFFF});
  Real("action_draw_variable", {42, 10, 10});
  Graphics::Flush();
  int lit = 0;
  for (int y = 8; y < 30; ++y)
    for (int x = 8; x < 40; ++x) {
      const Rgb c = Pixel(x, y);
      lit += c.r + c.g + c.b > 384 ? 1 : 0;
    }
  EXPECT_GT(lit, 4);
  End_Frame(false);
}

} // namespace
