// Actions on images: the lives drawn as one frame of a sprite per life, side
// by side, on a real GL frame; sprites and backgrounds replaced from files of
// the save area, keeping their own settings.
#include "SpritesGL.h"

#include "Files/Function/Function_Action.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Background/Background_Class.h"
#include "Files/Background/Background_Main.h"
#include "Files/Run/Run_Global.h"
#include "support/ImageFiles.h"

#include <string>
#include <vector>

namespace {

using spritetest::kRed;

// Both halves of the work here go through the action built-ins. Calls with only numbers use
// CallReal; a call that needs a file name fetches the function pointer and passes its own
// ScriptValue array. Results are read from a grabbed frame, from the sprite or background itself,
// or from LastError. The life count is global run state, so it is saved once the base set-up is
// done and put back before the base tear-down.
class LifeImages : public spritetest::ActionSpritesGL {
protected:
  void SetUp() override {
    ActionSpritesGL::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so the failure has to be
    // checked again here.
    if (HasFatalFailure()) return;
    lives = RunState.lives;
  }
  void TearDown() override {
    RunState.lives = lives;
    ActionSpritesGL::TearDown();
  }
  int lives = 0;
};

TEST_F(LifeImages, OneImagePerLifeAtTheSpritesWidth) {
  const int s = NewSprite({kRed}, 16, 8);
  struct Case {
    int lives;
    // Images are 16 wide and start at column 0, so the last lit column is lives * 16 - 1: 47 for
    // three, 15 for one.
    int right; // the last lit column; -1 for nothing drawn
  } cases[] = {{3, 47}, {1, 15}, {0, -1}, {-1, -1}};
  for (const Case &k : cases) {
    Clear();
    RunState.lives = k.lives;
    CallReal("action_draw_life_images", {0, 2, double(s)});
    std::vector<uint8_t> f = Grab();
    int x0, y0, x1, y1;
    if (k.right < 0) {
      EXPECT_EQ(LitCount(f), 0) << k.lives;
      continue;
    }
    ASSERT_TRUE(ColourBox(f, kRed, &x0, &y0, &x1, &y1)) << k.lives;
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, k.right);
    EXPECT_EQ(y0, 2);
    EXPECT_EQ(y1, 9);
  }
  // Three images at 0, 16 and 32 from an instance at (10, 20) when relative.
  Clear();
  RunState.lives = 3;
  // The instance's position is added to the arguments (0, 0): columns run from 10 to 10 + 3 * 16 -
  // 1 = 57.
  CInstance self(10, 20, 100001, 0, false);
  ActionRelative = true;
  CallReal("action_draw_life_images", {0, 0, double(s)}, &self);
  int x0, y0, x1, y1;
  ASSERT_TRUE(ColourBox(Grab(), kRed, &x0, &y0, &x1, &y1));
  EXPECT_EQ(x0, 10);
  EXPECT_EQ(x1, 57);
  EXPECT_EQ(y0, 20);
  // A sprite that does not exist draws nothing.
  Clear();
  // The flag is global and would still be on from the call above.
  ActionRelative = false;
  CallReal("action_draw_life_images", {0, 0, double(s + 5)});
  EXPECT_EQ(LitCount(Grab()), 0);
}

// Opaque white throughout, since the tests that use it tell images apart by size alone.
std::string FlatPng(int w, int h) {
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 0xFF);
  const std::vector<uint8_t> png = qftest::EncodePng(w, h, rgba);
  return std::string(png.begin(), png.end());
}

TEST_F(LifeImages, ReplaceSpriteKeepsItsSettingsAndTakesTheNewFrames) {
  WriteSave("four.png", FlatPng(4, 4));
  WriteSave("strip.png", FlatPng(6, 2));
  const int s = Sprite_Add("four.png", 1, false, false, false, true, 0, 0);
  ASSERT_GE(s, 0);
  // Differs from the origin (0, 0) given to Sprite_Add, so the checks below can tell a kept origin
  // from a reset one.
  Sprite_Data(s)->SetOrigin(2, 1);
  CallReal("action_replace_sprite", {double(s), 0, 2});
  EXPECT_EQ(LastError(), "File does not exist."); // the number 0 names the file "0"
  ASSERT_EQ(Sprite_Data(s)->GetWidth(), 4);
  // The strip is 6 wide, so two frames give a width of 3, distinct from the 4 of the first image.
  ScriptValue args[3] = {MakeReal(s), MakeString("strip.png"), MakeReal(2.5)};
  ScriptValue result = MakeReal(0);
  int index = -1;
  ASSERT_TRUE(FindFunctionIndex("action_replace_sprite", &index));
  BuiltinFunction function = nullptr;
  GetBuiltinInfo(index, nullptr, &function, nullptr);
  function(result, nullptr, nullptr, 3, args);
  EXPECT_EQ(Sprite_Data(s)->GetWidth(), 3); // two frames (2.5 rounds to 2)
  EXPECT_EQ(Sprite_Data(s)->GetFrameCount(), 2);
  EXPECT_EQ(Sprite_Data(s)->GetXOrigin(), 2);
  EXPECT_EQ(Sprite_Data(s)->GetYOrigin(), 1);
  FreeValue(args[1]);
  // The file name is a good one here, so only the index can cause the error.
  args[0] = MakeReal(s + 40);
  args[1] = MakeString("strip.png");
  function(result, nullptr, nullptr, 3, args);
  EXPECT_EQ(LastError(), "Trying to replace non-existing resource.");
  args[0] = MakeReal(s);
  FreeValue(args[1]);
  args[1] = MakeString("../outside.png");
  // An image is written under this very name, yet the action reports it missing; a width of 3, not
  // 8, shows the sprite kept its frames.
  WriteSave("../outside.png", FlatPng(8, 8));
  function(result, nullptr, nullptr, 3, args);
  EXPECT_EQ(LastError(), "File does not exist.");
  EXPECT_EQ(Sprite_Data(s)->GetWidth(), 3);
  FreeValue(args[1]);
}

TEST_F(LifeImages, ReplaceBackgroundTakesTheNewImage) {
  WriteSave("small.png", FlatPng(5, 3));
  WriteSave("wide.png", FlatPng(7, 2));
  const int b = Background_Add("small.png", false, false, true);
  ASSERT_GE(b, 0);
  int index = -1;
  ASSERT_TRUE(FindFunctionIndex("action_replace_background", &index));
  BuiltinFunction function = nullptr;
  GetBuiltinInfo(index, nullptr, &function, nullptr);
  ScriptValue result = MakeReal(0);
  ScriptValue args[2] = {MakeReal(b), MakeString("wide.png")};
  function(result, nullptr, nullptr, 2, args);
  EXPECT_EQ(Background_Data(b)->GetWidth(), 7);
  EXPECT_EQ(Background_Data(b)->GetHeight(), 2);
  FreeValue(args[1]);
  args[1] = MakeString("missing.png");
  function(result, nullptr, nullptr, 2, args);
  EXPECT_EQ(LastError(), "File does not exist.");
  // The name is still the missing file, so this error also shows that the index is checked before
  // the file.
  args[0] = MakeReal(b + 9);
  function(result, nullptr, nullptr, 2, args);
  EXPECT_EQ(LastError(), "Trying to replace non-existing resource.");
  FreeValue(args[1]);
  // Neither failed call has touched the image taken from wide.png.
  EXPECT_EQ(Background_Data(b)->GetWidth(), 7);
}

} // namespace
