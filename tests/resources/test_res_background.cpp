// The background built-ins in a started game: queries, creators of both
// argument layouts, copies, deletion, saving and their reports.
#include "res_fixture.h"

#include "Files/Background/Background_Main.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "display/DisplayFixture.h"

#include <gtest/gtest.h>

namespace {

using restest::Arg;
using restest::BuiltGame;

// Calls the background built-ins on a started game whose archive holds a single background, so
// created ones are numbered from 1 on. Sizes and flags are compared as one group through Of and
// ExpectProps; pixels are checked by saving a background as PNG and decoding the file with Saved.
// New backgrounds take the next index at the end of the table, so the expected indices depend on
// the order of the calls in a test. Error messages are read right after the call they belong to.
class Backgrounds : public BuiltGame {
protected:
  // Background 0 comes from the archive without pixels of its own.
  void Build(qfarchive::Game &game) override {
    qfarchive::Background bg;
    bg.name = "bg_archive";
    game.backgrounds = {bg};
  }
  // Doubles rather than flags, because a missing background answers -1 to these queries except
  // background_exists, which answers 0. Expected values are written in this field order.
  struct Props {
    double exists, width, height, transparent, smooth, preload;
  };
  static Props Of(double b) {
    return {Real("background_exists", {b}),     Real("background_get_width", {b}),
            Real("background_get_height", {b}), Real("background_get_transparent", {b}),
            Real("background_get_smooth", {b}), Real("background_get_preload", {b})};
  }
  static void ExpectProps(double b, const Props &want) {
    const Props got = Of(b);
    EXPECT_EQ(got.exists, want.exists) << b;
    EXPECT_EQ(got.width, want.width) << b;
    EXPECT_EQ(got.height, want.height) << b;
    EXPECT_EQ(got.transparent, want.transparent) << b;
    EXPECT_EQ(got.smooth, want.smooth) << b;
    EXPECT_EQ(got.preload, want.preload) << b;
  }
  displaytest::Png Saved(const std::string &name) const { return displaytest::ReadPng(SaveDir() + name); }
};

TEST_F(Backgrounds, CreatorsOfBothLayouts) {
  // Three arguments leave preload out, and it reads back as 1. The colour 255 is pure red, since
  // red sits in the low byte.
  const double red = Real("background_create_colour", {64, 32, 255});
  EXPECT_EQ(red, 1);
  ExpectProps(red, {1, 64, 32, 0, 0, 1});
  EXPECT_EQ(Text("background_get_name", {red}), "__newbackground1");
  // The older layout gives preload as a fourth argument.
  const double older = Real("background_create_color", {8, 4, 0, 0.5});
  // A preload argument of 0.5 reads back as 0 here, although background_add further down turns 0.5
  // into a set transparent flag.
  ExpectProps(older, {1, 8, 4, 0, 0, 0});
  // Under the newer count the preload flag of the gradient is not given.
  const double gradient = Real("background_create_gradient", {16, 8, 255, 16711680, 0});
  ExpectProps(gradient, {1, 16, 8, 0, 0, 0});
  const double preloaded = Real("background_create_gradient", {16, 8, 255, 16711680, 1, 1});
  EXPECT_EQ(Real("background_get_preload", {preloaded}), 1);

  Real("background_save", {red, "red.png"});
  displaytest::Png png = Saved("red.png");
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 64);
  EXPECT_EQ(png.height, 32);
  // Channel 0 is red and channel 2 blue: swapped channels would turn colour 255 into blue and give
  // 0 and 255 here.
  EXPECT_EQ(png.At(3, 3)[0], 255);
  EXPECT_EQ(png.At(3, 3)[2], 0);
}

TEST_F(Backgrounds, MissingAndDeletedBackgrounds) {
  for (double missing : {-1.0, 1.0, 7.0}) {
    ExpectProps(missing, {0, -1, -1, -1, -1, -1});
    EXPECT_EQ(Text("background_get_name", {missing}), "<undefined>");
    EXPECT_EQ(Text("background_name", {missing}), "<undefined>");
  }
  // Takes index 1, found missing in the loop above; after the deletion the index lies inside the
  // table but its slot is empty.
  const double b = Real("background_create_colour", {4, 4, 0});
  EXPECT_EQ(Real("background_delete", {b}), 1);
  ExpectProps(b, {0, -1, -1, -1, -1, -1});
  EXPECT_EQ(Text("background_get_name", {b}), "<undefined>");
  struct Row {
    const char *builtin;
    std::vector<Arg> args;
    const char *message;
  };
  // Background 0 exists, so saving it gets as far as the file name, where the number 12 is
  // reported like an empty name. The two assign rows lack first the destination, then the source.
  const Row rows[] = {
      {"background_delete", {b}, "Trying to delete non-existing background."},
      {"background_duplicate", {b}, "Trying to duplicate non-existing background."},
      {"background_replace", {b, "x.png", 0, 0}, "Trying to replace non-existing background."},
      {"background_save", {b, "x.png"}, "Trying to save non-existing background bitmap."},
      {"background_save", {0, ""}, "Trying to save background bitmap to empty image file name."},
      {"background_save", {0, 12}, "Trying to save background bitmap to empty image file name."},
      {"background_assign", {-1, 0}, "Error assigning a background."},
      {"background_assign", {0, b}, "Error assigning a background."},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(Real(r.builtin, r.args), 0) << r.builtin;
    EXPECT_EQ(LastError(), r.message) << r.builtin;
  }
  // Missing backgrounds in the alpha copy are not reported.
  EXPECT_EQ(Real("background_set_alpha_from_background", {0, b}), 0);
  // The last row above left a message, so an empty answer shows that it is not carried over to a
  // call that reports nothing.
  EXPECT_EQ(LastError(), "");
  // The index of a deleted background is not given out again.
  EXPECT_EQ(Real("background_create_colour", {4, 4, 0}), b + 1);
}

TEST_F(Backgrounds, DuplicatesAndAssignments) {
  // Starts at 1 because the archive background is already counted: 299 calls bring the table to
  // 300.
  for (int i = 1; i < 300; ++i) Real("background_create_colour", {2, 2, 0});
  ASSERT_EQ(g_BackgroundCount, 300);
  const double src = Real("background_create_colour", {6, 3, 255});
  EXPECT_EQ(src, 300);
  EXPECT_EQ(Real("background_duplicate", {src}), 301);
  ExpectProps(301, {1, 6, 3, 0, 0, 1});
  // background_assign answers 0 on success as well as on failure, so only the empty error message
  // tells that it worked.
  EXPECT_EQ(Real("background_assign", {5, src}), 0);
  EXPECT_EQ(LastError(), "");
  EXPECT_EQ(Real("background_get_width", {5}), 6);
  EXPECT_EQ(Text("background_get_name", {5}), "__newbackground5");
}

TEST_F(Backgrounds, LocalFilesAndTheirFailures) {
  const int count = g_BackgroundCount;
  EXPECT_EQ(Real("background_add", {"not_there.png", 0, 0}), -1);
  // A failed load uses up no slot, unlike the failed screen copies further down.
  EXPECT_EQ(g_BackgroundCount, count);
  const std::vector<uint8_t> png = restest::StripPng({0x00FF00}, 5, 3);
  WriteSave("green.png", std::string(png.begin(), png.end()));
  const double b = Real("background_add", {"green.png", 0.5, 1});
  ASSERT_EQ(b, count);
  ExpectProps(b, {1, 5, 3, 1, 1, 0});
  EXPECT_EQ(Real("background_replace", {b, "not_there.png", 0, 0}), 0);
  EXPECT_EQ(Real("background_get_width", {b}), 5);
  const std::vector<uint8_t> wide = restest::StripPng({0x0000FF}, 9, 2);
  WriteSave("wide.png", std::string(wide.begin(), wide.end()));
  EXPECT_EQ(Real("background_replace", {b, "wide.png", 0, 0}), 1);
  ExpectProps(b, {1, 9, 2, 0, 0, 1});
  // The older layout of five arguments gives preload itself.
  EXPECT_EQ(Real("background_replace", {b, "wide.png", 0, 0, 0}), 1);
  EXPECT_EQ(Real("background_get_preload", {b}), 0);
}

TEST_F(Backgrounds, AnArchiveBackgroundWithoutPixelsIsNotSaved) {
  // Empties the console, so that the search below sees only what the save prints.
  TakeConsole();
  EXPECT_EQ(Real("background_save", {0, "archive.png"}), 0);
  EXPECT_EQ(LastError(), "");
  EXPECT_NE(TakeConsole().find("background_save() failed - no bitmap data available\n"), std::string::npos);
  EXPECT_FALSE(displaytest::FileExists(SaveDir() + "archive.png"));
}

TEST_F(Backgrounds, FromTheScreenAndFromSurfaces) {
  ASSERT_TRUE(Start_Frame());
  Graphics::ClearAll(0xFF00FF00u);
  const double b = Real("background_create_from_screen", {0, 0, 10, 6, 0, 0});
  ExpectProps(b, {1, 10, 6, 0, 0, 0});
  // The older layout of seven arguments gives preload.
  const double older = Real("background_create_from_screen", {0, 0, 10, 6, 0, 0, 1});
  EXPECT_EQ(Real("background_get_preload", {older}), 1);
  // Outside the screen, or any other count: a slot without an image.
  const double outside = Real("background_create_from_screen", {900, 900, 10, 6, 0, 0});
  EXPECT_EQ(outside, older + 1);
  // A copy that fails still yields an existing background, with width 0, so existence does not
  // prove that there is an image.
  EXPECT_EQ(Real("background_exists", {outside}), 1);
  EXPECT_EQ(Real("background_get_width", {outside}), 0);
  const double counted = Real("background_create_from_screen", {0, 0, 10, 6, 0});
  EXPECT_EQ(counted, outside + 1);
  EXPECT_EQ(Real("background_get_width", {counted}), 0);
  const int surface = Surface_Create(12, 12, -1);
  ASSERT_GE(surface, 0);
  ASSERT_TRUE(Surface_SetTarget(0, surface));
  Graphics::ClearAll(0xFF0000FFu);
  Surface_ResetTarget();
  const double fromSurface = Real("background_create_from_surface", {surface, 2, 2, 20, 4, 0, 0, 1});
  // Asked for 20 columns from x = 2 of a surface 12 wide, the copy is cut to 12 - 2 = 10; the 4
  // rows fit.
  ExpectProps(fromSurface, {1, 10, 4, 0, 0, 1});
  End_Frame(false);
  Surface_Free(surface, true);

  // Saved only after the frame has ended and the surface is freed, so the pixels must come from
  // the backgrounds themselves.
  Real("background_save", {b, "screen.png"});
  Real("background_save", {fromSurface, "surface.png"});
  displaytest::Png screen = Saved("screen.png"), fromSurfacePng = Saved("surface.png");
  ASSERT_TRUE(screen.ok);
  ASSERT_TRUE(fromSurfacePng.ok);
  EXPECT_EQ(screen.At(2, 2)[1], 255);
  EXPECT_EQ(screen.At(2, 2)[0], 0);
  EXPECT_EQ(fromSurfacePng.At(2, 2)[0], 255);
  EXPECT_EQ(fromSurfacePng.At(2, 2)[2], 0);
}

} // namespace
