// Sprites from the screen, surfaces and local files, and their frames saved
// as PNG files in the save area and read back with libpng.
#include "res_fixture.h"

#include "Files/Background/Background_Main.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_Support.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "display/DisplayFixture.h"

#include <gtest/gtest.h>

namespace {

using restest::Arg;
using restest::BuiltGame;

// Sprites are built from PNG files, screen pixels, surfaces and other sprites, and checked through
// the query built-ins and through the pixels they save. Input files go in with WriteSave, and
// saved output comes back with Saved and is compared by Rgb. The game starts with a single sprite
// at index 0 whose frame has no readable image, so sprites made by a test get indices from 1.
// These colours are written 0xRRGGBB, unlike the values given to ClearAll.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

class SpriteImages : public BuiltGame {
protected:
  void Build(qfarchive::Game &game) override {
    // A sprite of one frame whose pixels live nowhere the runtime can read.
    qfarchive::Sprite pageless = PlainSprite("spr_pageless", 4, 4);
    // One frame entry that points at no image: the sprite counts as having a frame, but there is
    // nothing to save from it.
    pageless.frames = {-1};
    game.sprites = {pageless};
  }
  displaytest::Png Saved(const std::string &name) const { return displaytest::ReadPng(SaveDir() + name); }
  // Compares four bytes in R, G, B, A order and requires full opacity: kGreen matches 0, 255, 0,
  // 255.
  static bool Rgb(const uint8_t *p, uint32_t rgb) {
    return p[0] == static_cast<uint8_t>(rgb >> 16) && p[1] == static_cast<uint8_t>(rgb >> 8) &&
           p[2] == static_cast<uint8_t>(rgb) && p[3] == 255;
  }
};

TEST_F(SpriteImages, AStripFromAFileSavesBackWholeAndByFrame) {
  const std::vector<uint8_t> png = restest::StripPng({kRed, kGreen, kBlue}, 32, 16);
  WriteSave("strip.png", std::string(png.begin(), png.end()));
  const double s = Real("sprite_add", {"strip.png", 3, 0, 0, 4, 5});
  ASSERT_GE(s, 1);
  EXPECT_EQ(Real("sprite_get_number", {s}), 3);
  EXPECT_EQ(Real("sprite_get_width", {s}), 32);
  EXPECT_EQ(Real("sprite_get_height", {s}), 16);
  EXPECT_EQ(Real("sprite_get_xoffset", {s}), 4);
  EXPECT_EQ(Text("sprite_get_name", {s}), "__newsprite" + std::to_string(static_cast<int>(s)));

  // The test never makes the folder "out", so the save has to create it.
  Real("sprite_save_strip", {s, "out/strip.png"});
  EXPECT_EQ(LastError(), "");
  displaytest::Png strip = Saved("out/strip.png");
  ASSERT_TRUE(strip.ok);
  EXPECT_EQ(strip.width, 96);
  EXPECT_EQ(strip.height, 16);
  EXPECT_TRUE(Rgb(strip.At(0, 0), kRed));
  // Columns 31 and 32 are the two sides of the first frame border, and 95 is the last column of 3
  // * 32.
  EXPECT_TRUE(Rgb(strip.At(31, 15), kRed));
  EXPECT_TRUE(Rgb(strip.At(32, 0), kGreen));
  EXPECT_TRUE(Rgb(strip.At(95, 15), kBlue));

  Real("sprite_save", {s, 1, "frame.png"});
  displaytest::Png frame = Saved("frame.png");
  ASSERT_TRUE(frame.ok);
  EXPECT_EQ(frame.width, 32);
  EXPECT_EQ(frame.height, 16);
  EXPECT_TRUE(Rgb(frame.At(10, 10), kGreen));

  // A frame the sprite does not have: a console line, no file, no report.
  TakeConsole();
  // The frames are 0 to 2; an index past them does not wrap round to an existing frame.
  Real("sprite_save", {s, 5, "none.png"});
  EXPECT_EQ(LastError(), "");
  EXPECT_NE(TakeConsole().find("sprite_save() failed - no bitmap data available\n"), std::string::npos);
  EXPECT_FALSE(displaytest::FileExists(SaveDir() + "none.png"));
}

TEST_F(SpriteImages, SavesNeverLeaveTheSaveArea) {
  const std::vector<uint8_t> png = restest::StripPng({kRed}, 4, 4);
  WriteSave("one.png", std::string(png.begin(), png.end()));
  const double s = Real("sprite_add", {"one.png", 1, 0, 0, 0, 0});
  ASSERT_GE(s, 1);
  const double b = Real("background_add", {"one.png", 0, 0});
  ASSERT_GE(b, 0);
  qftest::TempDir elsewhere;
  const std::string absolute = elsewhere.File("abs.png");
  // Three ways out of the save area: straight to the parent, to the parent by way of a subfolder
  // ("a/../../x.png" comes to "../x.png"), and an absolute path.
  for (const std::string &name : {std::string("../x.png"), std::string("a/../../x.png"), absolute}) {
    Real("sprite_save", {s, 0, name});
    Real("sprite_save_strip", {s, name});
    Real("background_save", {b, name});
    EXPECT_EQ(LastError(), "") << name;
  }
  // The save area lies directly under .config in the test's home, so this is where both relative
  // names would have landed.
  EXPECT_FALSE(displaytest::FileExists(m_home.Path() + "/.config/x.png"));
  EXPECT_FALSE(displaytest::FileExists(absolute));
  // The same names inside the save area are written.
  Real("background_save", {b, "bg.png"});
  displaytest::Png saved = Saved("bg.png");
  ASSERT_TRUE(saved.ok);
  EXPECT_EQ(saved.width, 4);
  EXPECT_TRUE(Rgb(saved.At(1, 1), kRed));
}

TEST_F(SpriteImages, AMissingFileAnswersMinusOneAndGivesTheIndexBack) {
  const int before = g_SpriteCount;
  EXPECT_EQ(Real("sprite_add", {"not_there.png", 1, 0, 0, 0, 0}), -1);
  EXPECT_EQ(g_SpriteCount, before);
  // The next sprite gets the very index the failed add had taken, so no hole is left in the table.
  EXPECT_EQ(Real("sprite_create_from_screen", {0, 0, 4, 4, 0, 0, 0, 0}), before);
  // The older layout of eight arguments reads the same way.
  EXPECT_EQ(Real("sprite_add", {"not_there.png", 1, 0, 0, 0, 0, 0, 0}), -1);
  // A failed replace answers 0, not -1, and sprite 0 keeps its one frame.
  EXPECT_EQ(Real("sprite_replace", {0, "not_there.png", 1, 0, 0, 0, 0}), 0);
  EXPECT_EQ(Real("sprite_get_number", {0}), 1);
}

TEST_F(SpriteImages, HugeImageHeadersFailCleanly) {
  // The header claims 100000 by 100000 pixels; at four bytes each that would be 40 GB, so the load
  // has to be refused rather than attempted.
  const std::vector<uint8_t> huge = restest::PngClaiming(100000, 100000);
  WriteSave("huge.png", std::string(huge.begin(), huge.end()));
  const int sprites = g_SpriteCount, backgrounds = g_BackgroundCount;
  EXPECT_EQ(Real("sprite_add", {"huge.png", 1, 0, 0, 0, 0}), -1);
  EXPECT_EQ(g_SpriteCount, sprites);
  EXPECT_EQ(Real("background_add", {"huge.png", 0, 0}), -1);
  EXPECT_EQ(g_BackgroundCount, backgrounds);
  // More frames than columns is no strip either.
  const std::vector<uint8_t> narrow = restest::StripPng({kRed}, 4, 4);
  WriteSave("narrow.png", std::string(narrow.begin(), narrow.end()));
  // Four columns shared among five frames would leave each a width of 0.
  EXPECT_EQ(Real("sprite_add", {"narrow.png", 5, 0, 0, 0, 0}), -1);
  EXPECT_EQ(Real("sprite_replace", {0, "huge.png", 1, 0, 0, 0, 0}), 0);
}

TEST_F(SpriteImages, FramesWithoutImagesAreNotSaved) {
  // Drops earlier console output, so that the messages found below belong to these saves.
  TakeConsole();
  Real("sprite_save_strip", {0, "pageless.png"});
  EXPECT_EQ(LastError(), "");
  EXPECT_NE(TakeConsole().find("sprite_save_strip() failed - Missing bitmap data\n"), std::string::npos);
  // The single-frame save words its failure differently from the strip save, so each message is
  // looked for on its own.
  Real("sprite_save", {0, 0, "pageless.png"});
  EXPECT_NE(TakeConsole().find("sprite_save() failed - no bitmap data available\n"), std::string::npos);
  EXPECT_FALSE(displaytest::FileExists(SaveDir() + "pageless.png"));
}

TEST_F(SpriteImages, SpritesFromDrawnPixels) {
  // Drawing and reading the screen both happen between Start_Frame and End_Frame.
  ASSERT_TRUE(Start_Frame());
  // The lowest byte is red here, so 0xFF0000FF is opaque red, while kRed is 0xFF0000.
  Graphics::ClearAll(0xFF0000FFu); // red, as R, G, B, A bytes
  // Takes 8 by 4 pixels from (2, 3); the last two arguments are the origin, hence the y offset of
  // 2.
  const double s = Real("sprite_create_from_screen", {2, 3, 8, 4, 0, 0, 1, 2});
  ASSERT_GE(s, 1);
  EXPECT_EQ(Real("sprite_get_number", {s}), 1);
  EXPECT_EQ(Real("sprite_get_width", {s}), 8);
  EXPECT_EQ(Real("sprite_get_height", {s}), 4);
  EXPECT_EQ(Real("sprite_get_yoffset", {s}), 2);
  EXPECT_EQ(Real("sprite_get_precise", {s}), 1);
  EXPECT_EQ(Real("sprite_get_preload", {s}), 1);
  // A second frame from the screen, then one from a surface.
  Graphics::ClearAll(0xFF00FF00u);
  Real("sprite_add_from_screen", {s, 0, 0, 8, 4, 0, 0});
  EXPECT_EQ(Real("sprite_get_number", {s}), 2);
  const int surface = Surface_Create(16, 16, -1);
  ASSERT_GE(surface, 0);
  // While the surface is the target, ClearAll paints it and not the screen. The target is reset
  // before the surface is read.
  ASSERT_TRUE(Surface_SetTarget(0, surface));
  Graphics::ClearAll(0xFFFF0000u); // blue
  Surface_ResetTarget();
  Real("sprite_add_from_surface", {s, surface, 0, 0, 8, 4, 0, 0});
  EXPECT_EQ(Real("sprite_get_number", {s}), 3);
  const double fromSurface = Real("sprite_create_from_surface", {surface, 4, 4, 6, 6, 0, 0, 0, 0});
  EXPECT_EQ(Real("sprite_get_width", {fromSurface}), 6);
  // A rectangle wholly outside the screen or surface gives no frame.
  const double none = Real("sprite_create_from_screen", {500, 500, 8, 8, 0, 0, 0, 0});
  // An empty capture still takes the next index and leaves a sprite without frames, unlike a
  // failed sprite_add, which answers -1.
  EXPECT_EQ(none, fromSurface + 1);
  EXPECT_EQ(Real("sprite_get_number", {none}), 0);
  // (40, 40) lies beyond the 16 by 16 surface, so nothing is appended and the count stays at 3.
  Real("sprite_add_from_surface", {s, surface, 40, 40, 8, 8, 0, 0});
  EXPECT_EQ(Real("sprite_get_number", {s}), 3);
  End_Frame(false);
  // Freed before the strip is saved: the blue frame found below shows that the sprite keeps its
  // own copy of the pixels.
  Surface_Free(surface, true);

  Real("sprite_save_strip", {s, "drawn.png"});
  displaytest::Png strip = Saved("drawn.png");
  ASSERT_TRUE(strip.ok);
  EXPECT_EQ(strip.width, 24);
  EXPECT_EQ(strip.height, 4);
  // With frames 8 wide, columns 1, 9 and 17 are the second column of frames 0, 1 and 2, so the
  // frames appear in the order they were added.
  EXPECT_TRUE(Rgb(strip.At(1, 1), kRed));
  EXPECT_TRUE(Rgb(strip.At(9, 1), kGreen));
  EXPECT_TRUE(Rgb(strip.At(17, 1), kBlue));
}

TEST_F(SpriteImages, CopiesMergesAndAssignments) {
  const std::vector<uint8_t> png = restest::StripPng({kRed, kGreen}, 8, 8);
  WriteSave("two.png", std::string(png.begin(), png.end()));
  const double a = Real("sprite_add", {"two.png", 2, 0, 0, 0, 0});
  ASSERT_GE(a, 1);
  const double copy = Real("sprite_duplicate", {a});
  EXPECT_EQ(copy, a + 1);
  EXPECT_EQ(Text("sprite_get_name", {copy}), "__newsprite" + std::to_string(static_cast<int>(copy)));
  EXPECT_EQ(Real("sprite_get_number", {copy}), 2);
  // Appends the frames of the second sprite to the first, 2 + 2 = 4, and leaves the second as it
  // was.
  Real("sprite_merge", {copy, a});
  EXPECT_EQ(Real("sprite_get_number", {copy}), 4);
  EXPECT_EQ(Real("sprite_get_number", {a}), 2);
  // An assignment answers 0 even when it succeeds; the target keeps its name.
  EXPECT_EQ(Real("sprite_assign", {a, copy}), 0);
  EXPECT_EQ(LastError(), "");
  EXPECT_EQ(Real("sprite_get_number", {a}), 4);
  // Generated names contain the index, so a name carried over from copy would show the wrong
  // number here.
  EXPECT_EQ(Text("sprite_get_name", {a}), "__newsprite" + std::to_string(static_cast<int>(a)));
}

} // namespace
