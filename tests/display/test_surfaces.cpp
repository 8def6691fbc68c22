// Surface built-ins under the test X server: creation and its limits,
// drawing into and with surfaces, pixel reads, copies and PNG saves.
#include "display/DisplayFixture.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Graphics/Graphics_Install.h"
#include "Files/Room/Room_Draw.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Global.h"

namespace displaytest {
namespace {

// The tests work through the script built-ins: they paint a surface by making it the target, leave
// the target, and then read pixels back or draw the surface to the screen.
class Surfaces : public DisplayTest {
protected:
  // A new surface filled with one opaque colour (script colour order).
  int Filled(int w, int h, uint32_t colour) {
    const int id = static_cast<int>(Real("surface_create", {double(w), double(h)}));
    EXPECT_GE(id, 0);
    // The target has to be left again before returning, or the caller's next drawing would land in
    // this surface and not on the screen.
    EXPECT_EQ(Real("surface_set_target", {double(id)}), 1.0);
    // The colour argument carries no alpha, so the top byte is added here; without it the surface
    // would be cleared to transparent.
    Draw_Clear(0xFF000000u | colour);
    EXPECT_EQ(Real("surface_reset_target"), 1.0);
    return id;
  }
  // The surface's pixel at (x, y) as bytes red, green, blue, alpha.
  static drawtest::Rgba SurfaceAt(int id, int x, int y) {
    const double word = Real("surface_getpixel_ext", {double(id), double(x), double(y)});
    const uint32_t w = static_cast<uint32_t>(word);
    return {int(w & 255), int((w >> 8) & 255), int((w >> 16) & 255), int(w >> 24)};
  }
};

TEST_F(Surfaces, CreateChecksItsDimensions) {
  // Bad dimensions answer 0, which the tests elsewhere accept as a possible id, so the message is
  // what proves the refusal.
  EXPECT_EQ(Real("surface_create", {0, 10}), 0.0);
  EXPECT_EQ(Error(), "Invalid surface dimensions");
  EXPECT_EQ(Real("surface_create", {10, -1}), 0.0);
  EXPECT_EQ(Error(), "Invalid surface dimensions");
  // Dimensions are rounded to the nearest whole number, not cut off: 10.4 gives 10 and 6.6 gives
  // 7.
  const double id = Real("surface_create", {10.4, 6.6});
  EXPECT_EQ(Error(), "");
  ASSERT_GE(id, 0.0);
  EXPECT_EQ(Real("surface_exists", {id}), 1.0);
  EXPECT_EQ(Real("surface_get_width", {id}), 10.0);
  EXPECT_EQ(Real("surface_get_height", {id}), 7.0);
  // Ids move forward: a freed id is not handed out by the next create.
  Real("surface_free", {id});
  EXPECT_EQ(Real("surface_exists", {id}), 0.0);
  EXPECT_GT(Real("surface_create", {4, 4}), id);
  // The size of a surface that does not exist is -1, not an error value of 0.
  EXPECT_EQ(Real("surface_get_width", {999}), -1.0);
  EXPECT_EQ(Real("surface_create_ext", {1, 2, 3}), -1.0);
  EXPECT_EQ(Error(), "surface_create_ext() not supported");
}

TEST_F(Surfaces, CreateAboveTheTextureLimitAnswersMinusOne) {
  const int old = Graphics::GetMaxTextureSize();
  // The limit is lowered to 64 so that 65 is just above it on any driver. It is global state,
  // which is why the old value goes back at the end of the test.
  Graphics::SetMaxTextureSize(64);
  EXPECT_EQ(Real("surface_create", {65, 8}), -1.0);
  EXPECT_EQ(Real("surface_create", {8, 65}), -1.0);
  // Going over the texture limit is silent, unlike zero or negative dimensions, which raise a
  // message.
  EXPECT_EQ(Error(), "");
  const double id = Real("surface_create", {64, 64});
  EXPECT_GE(id, 0.0);
  // A resize beyond the limit answers 0 and leaves the surface as it was.
  EXPECT_EQ(Real("surface_resize", {id, 100, 8}), 0.0);
  EXPECT_EQ(Error(), "");
  EXPECT_EQ(Real("surface_exists", {id}), 1.0);
  EXPECT_EQ(Real("surface_get_width", {id}), 64.0);
  Graphics::SetMaxTextureSize(old);
}

TEST_F(Surfaces, ResizeChecksSizeKindAndCount) {
  const double id = Real("surface_create", {8, 8});
  ASSERT_GE(id, 0.0);
  // 8192 is the largest side a resize accepts, but a driver may allow less, so the success case
  // runs only where the texture limit permits it.
  if (Graphics::GetMaxTextureSize() >= 8192) {
    EXPECT_EQ(Real("surface_resize", {id, 8192, 1}), 1.0);
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(Real("surface_get_width", {id}), 8192.0);
  }
  // This is expected on drivers with a lower limit too, where going over the limit alone would
  // give no message; the fixed bound of 8192 therefore has to be checked before the driver's
  // limit.
  EXPECT_EQ(Real("surface_resize", {id, 8193, 1}), 0.0);
  EXPECT_EQ(Error(), "Invalid surface dimensions");
  EXPECT_EQ(Real("surface_resize", {id, 0, 4}), 0.0);
  EXPECT_EQ(Error(), "Invalid surface dimensions");
  EXPECT_EQ(Real("surface_resize", {id, 12, 5}), 1.0);
  EXPECT_EQ(Real("surface_get_width", {id}), 12.0);
  EXPECT_EQ(Real("surface_get_height", {id}), 5.0);
  // The height is missing, so the call fails on its argument count before the size is looked at.
  EXPECT_EQ(Real("surface_resize", {id, 4}), 0.0);
  EXPECT_EQ(Error(), "Invalid argument count");
  // A string is refused by its kind even though "4" could be read as a number.
  ScriptValue r = Call("surface_resize", {MakeReal(id), MakeString("4"), MakeReal(4)});
  EXPECT_EQ(Error(), "Invalid arguments");
  FreeValue(r);
  // The sizes are valid and the id was not created by this test, so only the missing surface can
  // be the cause.
  EXPECT_EQ(Real("surface_resize", {id + 50, 4, 4}), 0.0);
  EXPECT_EQ(Error(), "Surface does not exist");
}

TEST_F(Surfaces, TheApplicationSurfaceResizesNextFrameAndIsNotFreed) {
  // The first upkeep creates the application surface at the window's size; until then there is no
  // id to test with.
  ASSERT_TRUE(ApplicationSurface_Upkeep());
  const double app = ApplicationSurfaceId;
  ASSERT_TRUE(Surface_Exists(ApplicationSurfaceId));
  EXPECT_EQ(Real("surface_get_width", {app}), double(W));
  // The resize answers 1 but only notes the new size. The surface keeps its old width until the
  // next upkeep applies the change, which is what the following lines step through.
  EXPECT_EQ(Real("surface_resize", {app, 40, 30}), 1.0);
  EXPECT_EQ(Real("surface_get_width", {app}), double(W)); // not yet
  ApplicationSurface_Upkeep();
  EXPECT_EQ(Real("surface_get_width", {app}), 40.0);
  EXPECT_EQ(Real("surface_get_height", {app}), 30.0);
  // The free is ignored for this one surface: its id still exists afterwards.
  Real("surface_free", {app});
  EXPECT_EQ(Real("surface_exists", {app}), 1.0);
}

TEST_F(Surfaces, DrawnIntoWithTargetsAndReadBack) {
  const int id = Filled(16, 8, 0xFFFFFF); // white
  // The plain form drops the alpha byte and gives 0xFFFFFF, 16777215; the _ext form keeps it and
  // gives 0xFFFFFFFF, 4294967295.
  EXPECT_EQ(Real("surface_getpixel", {double(id), 3, 2}), 16777215.0);
  EXPECT_EQ(Real("surface_getpixel_ext", {double(id), 3, 2}), 4294967295.0);
  // Upright: a red row drawn at the top is row 0 of the surface.
  ASSERT_EQ(Real("surface_set_target", {double(id)}), 1.0);
  Draw_SetColour(0x0000FF);
  Draw_Rectangle(0, 0, 15, 0, false);
  Real("surface_reset_target");
  // Row 0 reads red, 0x0000FF, and row 7 is still white. With a vertical flip between drawing and
  // reading, the two results would be swapped.
  EXPECT_EQ(Real("surface_getpixel", {double(id), 5, 0}), 255.0);
  EXPECT_EQ(Real("surface_getpixel", {double(id), 5, 7}), 16777215.0);
  // No target to leave: the reset answers 0.
  EXPECT_EQ(Real("surface_reset_target"), 0.0);
  EXPECT_EQ(Real("surface_set_target", {double(id + 100)}), 0.0);
  // The surface id is valid here, so the answer 0 is not caused by a missing surface.
  EXPECT_EQ(Real("surface_set_target_ext", {4, double(id)}), 0.0);
  // Reading from a missing surface answers 0, the same as a black pixel; the message tells the two
  // apart.
  EXPECT_EQ(Real("surface_getpixel", {double(id + 100), 0, 0}), 0.0);
  EXPECT_EQ(Error(), "Trying to use non-existing surface.");
}

TEST_F(Surfaces, DrawFormsPlaceTheSurfaceInPixels) {
  const int id = Filled(8, 4, 0xFFFFFF);
  // The corners are inclusive, so the far one is start + size - 1. The 8 x 4 surface at (10, 20)
  // lights columns 10 to 17 and rows 20 to 23; scaled by 2 and 3 it is 16 x 12 and ends at (25,
  // 31). The part case takes 3 x 2 pixels from (2, 1) and so ends at (32, 41).
  struct Case {
    const char *name;
    std::vector<double> args;
    int x0, y0, x1, y1; // the lit box on the screen
  } cases[] = {
      {"draw_surface", {double(id), 10, 20}, 10, 20, 17, 23},
      {"draw_surface_ext", {double(id), 10, 20, 2, 3, 0, 0xFFFFFF, 1}, 10, 20, 25, 31},
      {"draw_surface_part", {double(id), 2, 1, 3, 2, 30, 40}, 30, 40, 32, 41},
      {"draw_surface_part_ext", {double(id), 0, 0, 4, 2, 30, 40, 2, 2, 0xFFFFFF, 1}, 30, 40, 37, 43},
      {"draw_surface_stretched", {double(id), 5, 6, 20, 10}, 5, 6, 24, 15},
      {"draw_surface_stretched_ext", {double(id), 5, 6, 20, 10, 0xFFFFFF, 1}, 5, 6, 24, 15},
      {"draw_surface_general",
       {double(id), 0, 0, 8, 4, 40, 10, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1},
       40,
       10,
       47,
       13},
  };
  for (const Case &c : cases) {
    // The box is measured over the whole frame, so each case must start from black or the previous
    // case's pixels would widen it.
    Graphics::ClearAll(0xFF000000u);
    EXPECT_EQ(Real(c.name, c.args), 0.0) << c.name;
    EXPECT_EQ(Error(), "") << c.name;
    EXPECT_TRUE(LitBoxIs(Grab(), c.x0, c.y0, c.x1, c.y1)) << c.name;
  }
  // A stretch of width 0 draws nothing; a missing surface reports and draws nothing.
  Graphics::ClearAll(0xFF000000u);
  Real("draw_surface_stretched", {double(id), 5, 6, 0, 10});
  Real("draw_surface", {double(id + 7), 0, 0});
  EXPECT_EQ(Error(), "Trying to use non-existing surface.");
  Real("draw_surface_part", {double(id + 7), 0, 0, 2, 2, 0, 0});
  EXPECT_EQ(Error(), "Trying to use non-existing surface.");
  // Checked once after all three calls, as each of them must leave the frame black.
  EXPECT_EQ(LitCount(Grab()), 0);
}

TEST_F(Surfaces, GeneralColoursTheCornersAndTiledCoversTheArea) {
  const int id = Filled(20, 20, 0xFFFFFF);
  Graphics::ClearAll(0xFF000000u);
  // Top-left red, top-right green, bottom-right blue, bottom-left white.
  Real("draw_surface_general", {double(id), 0, 0, 20, 20, 0, 0, 1, 1, 0, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 1});
  // A corner pixel's centre lies half a pixel inside the square, so 0.5 / 20, or 2.5 percent, of
  // the next corner's colour mixes in along each edge. The limits of 200 and 60 leave room for
  // that.
  const std::vector<uint8_t> f = Grab();
  EXPECT_GT(At(f, 0, 0).r, 200);
  EXPECT_LT(At(f, 0, 0).g, 60);
  EXPECT_GT(At(f, 19, 0).g, 200);
  EXPECT_LT(At(f, 19, 0).r, 60);
  EXPECT_GT(At(f, 19, 19).b, 200);
  EXPECT_LT(At(f, 19, 19).g, 60);
  // The white corner is judged by the sum of its channels, 765 when full, because no single
  // channel tells it from the coloured corners.
  EXPECT_GT(At(f, 0, 19).r + At(f, 0, 19).g + At(f, 0, 19).b, 600);
}

TEST_F(Surfaces, TiledCoversTheRoom) {
  const int id = Filled(10, 10, 0xFFFFFF);
  ASSERT_EQ(Real("surface_set_target", {double(id)}), 1.0);
  // An opaque black tile with a small white dot lets single tiles be told apart; a plain white one
  // would only show a filled screen.
  Draw_Clear(0xFF000000u);
  Draw_SetColour(0xFFFFFF);
  Draw_Rectangle(0, 0, 1, 1, false); // a 2 x 2 dot at the tile's corner
  Real("surface_reset_target");
  CRoom room;
  room.SetWidth(W);
  room.SetHeight(H);
  // The tiled forms cover the current room, so one the size of the window is made current first.
  Room_SetCurrent(&room);
  Run_SetCurrentRoomIndex(0);
  Graphics::ClearAll(0xFF000000u);
  Real("draw_surface_tiled", {double(id), 3, 4});
  std::vector<uint8_t> f = Grab();
  // One dot per tile, every 10 pixels from (3, 4) in both directions.
  EXPECT_TRUE(Lit(f, 3, 4));
  EXPECT_TRUE(Lit(f, 13, 24));
  EXPECT_TRUE(Lit(f, 93, 54));
  EXPECT_FALSE(Lit(f, 8, 4));
  // Dots start at x = 3, 13 up to 93 and at y = 4, 14 up to 54, which is 10 by 6 dots of 4 pixels,
  // 240 in all. The tiles that start at -7 and -6 cover the left and top margins, but their dots
  // fall outside the frame.
  EXPECT_EQ(LitCount(f), 4 * 10 * 6);
  Graphics::ClearAll(0xFF000000u);
  // Scaled by 2, a tile is 20 pixels wide, so the second dot moves from 13 to 23 and (13, 4) falls
  // in the black part of the first tile.
  Real("draw_surface_tiled_ext", {double(id), 3, 4, 2, 2, 0xFFFFFF, 1});
  f = Grab();
  EXPECT_TRUE(Lit(f, 3, 4));
  EXPECT_TRUE(Lit(f, 23, 24));
  EXPECT_FALSE(Lit(f, 13, 4));
  // The room lives on this function's stack, so the global pointer must be cleared before the test
  // returns, or it would be left dangling.
  Room_SetCurrent(nullptr);
  Run_SetCurrentRoomIndex(-1);
}

TEST_F(Surfaces, CopyPartPlacesTheRectangle) {
  const int dest = Filled(16, 16, 0x000000);
  const int src = Filled(8, 8, 0xFFFFFF);
  // The arguments are the target and its position, then the source and its rectangle. 3 x 2 pixels
  // at (4, 5) fill columns 4 to 6 and rows 5 to 6, so (6, 6) is the last white pixel, while (7,
  // 5), (4, 7) and (3, 5) lie just outside.
  Real("surface_copy_part", {double(dest), 4, 5, double(src), 0, 0, 3, 2});
  EXPECT_EQ(Error(), "");
  EXPECT_EQ(Real("surface_getpixel", {double(dest), 4, 5}), 16777215.0);
  EXPECT_EQ(Real("surface_getpixel", {double(dest), 6, 6}), 16777215.0);
  EXPECT_EQ(Real("surface_getpixel", {double(dest), 7, 5}), 0.0);
  EXPECT_EQ(Real("surface_getpixel", {double(dest), 4, 7}), 0.0);
  EXPECT_EQ(Real("surface_getpixel", {double(dest), 3, 5}), 0.0);
  // The whole 8 x 8 source at (8, 8) ends exactly in the target's last pixel, (15, 15); (7, 15) is
  // just left of it.
  Real("surface_copy", {double(dest), 8, 8, double(src)});
  EXPECT_EQ(Real("surface_getpixel", {double(dest), 15, 15}), 16777215.0);
  EXPECT_EQ(Real("surface_getpixel", {double(dest), 7, 15}), 0.0);
  // Here the source is missing while the target exists, and the copy reports it.
  Real("surface_copy", {double(dest), 0, 0, double(src + 40)});
  EXPECT_EQ(Error(), "Trying to use non-existing surface.");
}

TEST_F(Surfaces, SaveWritesAnUprightPngIntoTheSaveArea) {
  const int id = Filled(6, 4, 0xFFFFFF);
  ASSERT_EQ(Real("surface_set_target", {double(id)}), 1.0);
  Draw_SetColour(0x0000FF);
  // One red row at the top makes the picture differ from its mirror image, so a flipped file would
  // be noticed.
  Draw_Rectangle(0, 0, 5, 0, false);
  Real("surface_reset_target");
  // The name holds a folder that nothing in this test creates beforehand, and the file is still
  // expected in it.
  ScriptValue r = Call("surface_save", {MakeReal(id), MakeString("shots/s.png")});
  FreeValue(r);
  EXPECT_EQ(Error(), "");
  const Png png = ReadPng(SaveDir() + "shots/s.png");
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 6);
  EXPECT_EQ(png.height, 4);
  EXPECT_EQ(png.At(2, 0)[0], 255);
  // Red is 255 in both the red row and the white rows, so the green byte has to tell them apart: 0
  // at the top, 255 at the bottom.
  EXPECT_EQ(png.At(2, 0)[1], 0);
  EXPECT_EQ(png.At(2, 3)[1], 255);
  // Names that are empty or not strings are refused with the message.
  r = Call("surface_save", {MakeReal(id), MakeString("")});
  FreeValue(r);
  EXPECT_EQ(Error(), "Trying to save surface to empty image file name.");
  r = Call("surface_save", {MakeReal(id), MakeReal(3)});
  FreeValue(r);
  EXPECT_EQ(Error(), "Trying to save surface to empty image file name.");
  r = Call("surface_save", {MakeReal(id + 9), MakeString("x.png")});
  FreeValue(r);
  EXPECT_EQ(Error(), "Trying to use non-existing surface.");
  EXPECT_FALSE(FileExists(SaveDir() + "x.png"));
}

TEST_F(Surfaces, SavePartIsClippedToTheSurface) {
  const int id = Filled(10, 8, 0x00FF00);
  // Columns -3 to 4 are cut to 0 to 4, which is 5 wide; rows 6 to 10 are cut to 6 and 7, which is
  // 2 high.
  ScriptValue r = Call("surface_save_part",
                       {MakeReal(id), MakeString("part.png"), MakeReal(-3), MakeReal(6), MakeReal(8), MakeReal(5)});
  FreeValue(r);
  const Png png = ReadPng(SaveDir() + "part.png");
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 5);
  EXPECT_EQ(png.height, 2);
  EXPECT_EQ(png.At(0, 0)[1], 255);
  // x = 10 is one past the last column, so the clipped part is empty. That is not an error, and no
  // file is made.
  r = Call("surface_save_part",
           {MakeReal(id), MakeString("none.png"), MakeReal(10), MakeReal(0), MakeReal(4), MakeReal(4)});
  FreeValue(r);
  EXPECT_EQ(Error(), "");
  EXPECT_FALSE(FileExists(SaveDir() + "none.png"));
}

TEST_F(Surfaces, NamesLeavingTheSaveAreaWriteNothing) {
  const int id = Filled(4, 4, 0xFFFFFF);
  ScriptValue r = Call("surface_save", {MakeReal(id), MakeString("../../escaped.png")});
  FreeValue(r);
  // Three places are checked: where the name points, one level above the save area, and the bare
  // file name inside it, so a name that was merely shortened would be caught as well.
  EXPECT_FALSE(FileExists(SaveDir() + "../../escaped.png"));
  EXPECT_FALSE(FileExists(SaveDir() + "../escaped.png"));
  EXPECT_FALSE(FileExists(SaveDir() + "escaped.png"));
}

// Adds the set-up needed by tests in which buffers and surfaces meet: the buffer built-ins reach
// surface sizes and pixels through g_BufferRendererHooks.
class SurfaceBuffers : public Surfaces {
protected:
  void SetUp() override {
    Surfaces::SetUp();
    Graphics_Install();
    InitBufferFunctions();
  }
  void TearDown() override {
    // The hooks are global and would outlive this fixture. They are taken out before the base
    // class closes down, so that no later buffer call can reach for surfaces through them.
    g_BufferRendererHooks.surfaceSize = nullptr;
    g_BufferRendererHooks.surfacePixels = nullptr;
    Surfaces::TearDown();
  }
};

// A letterboxed application surface is drawn at its exact area: edges that
// fall between pixels are not moved to the whole pixel before them.
TEST_F(SurfaceBuffers, TheApplicationSurfaceIsDrawnAtItsFractionalArea) {
  ASSERT_TRUE(ApplicationSurface_Upkeep());
  const double app = ApplicationSurfaceId;
  ASSERT_EQ(Real("surface_set_target", {app}), 1.0);
  Draw_Clear(0xFFFFFFFFu);
  ASSERT_EQ(Real("surface_reset_target"), 1.0);
  Graphics::ClearAll(0xFF000000u);
  // The area ends at 30.6 and 15.6. Column 10 has its centre at 10.5, before the left edge, and
  // stays black; column 30, centre 30.5, is still inside. Rows 5 and 15 behave alike.
  ApplicationSurface_Draw(10.6f, 5.6f, 20.0f, 10.0f);
  // Pixels whose centres lie in [10.6, 30.6) x [5.6, 15.6); truncated to
  // (10, 5, 20, 10) they would be 10..29 x 5..14.
  EXPECT_TRUE(LitBoxIs(Grab(), 11, 6, 30, 15));
}

TEST_F(SurfaceBuffers, GetSurfaceCopiesRowsWithAGapAndRefusesASmallBuffer) {
  const int id = Filled(3, 2, 0xFFFFFF);
  ASSERT_EQ(Real("surface_set_target", {double(id)}), 1.0);
  Draw_SetColour(0x0000FF);
  Draw_Rectangle(0, 0, 2, 0, false); // top row red
  Real("surface_reset_target");
  // Two rows of 12 bytes with a 4-byte gap: 28 bytes fit a 32-byte buffer.
  const double buffer = Real("buffer_create", {32, 0, 1});
  ASSERT_GE(buffer, 0.0);
  // Fills the buffer with a marker value, so that any byte the copy does not write can be
  // recognised by its 7.
  Real("buffer_fill", {buffer, 0, 1, 7, 32});
  // The last argument is the gap between rows, so row 1 starts at 3 * 4 + 4 = 16 and ends at 28.
  // The answer is -1 although the copy works; the empty error and the bytes below are what show
  // success.
  EXPECT_EQ(Real("buffer_get_surface", {buffer, double(id), 0, 0, 4}), -1.0);
  EXPECT_EQ(Error(), "");
  IBuffer *b = GetBuffer(static_cast<int>(buffer));
  ASSERT_NE(b, nullptr);
  const uint8_t *d = b->Data();
  EXPECT_EQ(d[0], 255); // red
  EXPECT_EQ(d[1], 0);
  EXPECT_EQ(d[3], 255);
  EXPECT_EQ(d[12], 7); // the gap is left alone
  EXPECT_EQ(d[15], 7);
  EXPECT_EQ(d[16], 255); // the white row
  EXPECT_EQ(d[17], 255);
  // There is no gap after the last row: the first byte past it is untouched.
  EXPECT_EQ(d[28], 7);
  // Too small for the two rows: nothing is written.
  const double small = Real("buffer_create", {20, 0, 1});
  Real("buffer_fill", {small, 0, 1, 9, 20});
  Real("buffer_get_surface", {small, double(id), 0, 0, 0});
  EXPECT_EQ(GetBuffer(static_cast<int>(small))->Data()[0], 9);
  Real("buffer_get_surface", {buffer, double(id + 20), 0, 0, 0});
  EXPECT_EQ(Error(), "Error in buffer_get_surface(): surface does not exist");
  // Only the absence of an error is checked for the way back; the surface's pixels are not read
  // again.
  Real("buffer_set_surface", {buffer, double(id), 0, 0, 0});
  EXPECT_EQ(Error(), "");
  Real("buffer_delete", {buffer});
  Real("buffer_delete", {small});
}

} // namespace
} // namespace displaytest
