// Screen saves and pixel reads of what has been drawn in the frame.
#include "display/DisplayFixture.h"

#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Window.h"

namespace displaytest {
namespace {

// Every test here starts from the same two-colour frame, so the value of one pixel tells which
// half was read, whether red and green kept their places, and whether the half-transparent alpha
// of the left side survived.
class Screen : public DisplayTest {
protected:
  void SetUp() override {
    DisplayTest::SetUp();
    BackbufferSize = {W, H};
    // Left half red, half transparent; right half green, opaque.
    Graphics::ClearAll(0x800000FFu);
    Draw_SetColour(0x00FF00);
    Draw_Rectangle(W / 2, 0, W, H, false);
    // Primitives wait in a batch; without the flush a save or pixel read could see the frame
    // before the green half is in it.
    Graphics::Flush();
  }
  // An empty rect selects screen_save with the name alone; otherwise the numbers follow the name
  // as x, y, width and height for screen_save_part.
  static void Save(const char *name, std::vector<double> rect) {
    std::vector<ScriptValue> args{MakeString(name)};
    for (double d : rect) args.push_back(MakeReal(d));
    ScriptValue r = Call(rect.empty() ? "screen_save" : "screen_save_part", args);
    FreeValue(r);
  }
};

TEST_F(Screen, SaveWritesTheWholeBackBufferOpaqueAndUpright) {
  // Only columns 0 to 3 of row 0 turn blue, so a blue pixel at (1, 0) together with a red one at
  // (1, H - 1) proves the image is not upside down.
  Draw_SetColour(0xFF0000); // a blue top row
  Draw_Rectangle(0, 0, 3, 0, false);
  Graphics::Flush();
  Save("screen.png", {});
  EXPECT_EQ(Error(), "");
  const Png png = ReadPng(SaveDir() + "screen.png");
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, W);
  EXPECT_EQ(png.height, H);
  // The left half was cleared with alpha 0x80, so reading 255 there shows that the save forces
  // alpha to opaque instead of copying it.
  for (int y = 0; y < H; y += 7)
    for (int x = 0; x < W; x += 5) EXPECT_EQ(png.At(x, y)[3], 255) << x << "," << y;
  EXPECT_EQ(png.At(1, 0)[2], 255);
  EXPECT_EQ(png.At(1, H - 1)[0], 255);
  EXPECT_EQ(png.At(W - 1, H - 1)[1], 255);
}

TEST_F(Screen, SavePartIsClippedToTheBackBuffer) {
  // Columns -10 to 9 are asked for and 0 to 9 exist, so 10 of the 20 remain; the 5 rows are all
  // inside.
  Save("part.png", {-10, 0, 20, 5});
  const Png png = ReadPng(SaveDir() + "part.png");
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 10);
  EXPECT_EQ(png.height, 5);
  EXPECT_EQ(png.At(0, 0)[0], 255);
  // x = W is one past the last column, so nothing is left after clipping: no file appears, and no
  // error is raised either.
  Save("outside.png", {double(W), 0, 10, 10});
  EXPECT_EQ(Error(), "");
  EXPECT_FALSE(FileExists(SaveDir() + "outside.png"));
}

TEST_F(Screen, EmptyNamesAndNamesOutsideTheSaveAreaWriteNothing) {
  Save("", {});
  EXPECT_EQ(Error(), "Trying to save screen to empty image file name.");
  // A number in place of the name is treated like an empty name, with the same message.
  ScriptValue r = Call("screen_save", {MakeReal(5)});
  FreeValue(r);
  EXPECT_EQ(Error(), "Trying to save screen to empty image file name.");
  Save("", {0, 0, 4, 4});
  EXPECT_EQ(Error(), "Trying to save screen to empty image file name.");
  Save("../../../up.png", {});
  // This refusal shows in the console log, when the file is opened for writing, not as a script
  // error.
  EXPECT_TRUE(Logged("[write_png_file] File ../../../up.png could not be opened for writing\n")) << Console();
  EXPECT_FALSE(FileExists(SaveDir() + "../../../up.png"));
  EXPECT_FALSE(FileExists(SaveDir() + "up.png"));
}

TEST_F(Screen, GetPixelReadsTheDrawnColour) {
  // The colour comes back with red in the low byte: 255 is 0x0000FF and 65280 is 0x00FF00.
  EXPECT_EQ(Real("draw_getpixel", {2, 3}), 255.0);
  EXPECT_EQ(Real("draw_getpixel", {double(W - 2), 3}), 65280.0);
  // The _ext form keeps the alpha byte.
  EXPECT_EQ(Real("draw_getpixel_ext", {double(W - 2), 3}), 4278255360.0);
  // The mask drops the top byte, so the test leaves open which alpha the half-transparent side
  // reads back with.
  EXPECT_EQ(static_cast<uint32_t>(Real("draw_getpixel_ext", {2, 3})) & 0xFFFFFFu, 255u);
}

} // namespace
} // namespace displaytest
