// Sprite frames drawn on a real GL frame: the frame picked from any index,
// culling by the bounding radius, and the sprite and background drawing
// built-ins with their argument rules, kind refusals and geometry.
#include "SpritesGL.h"

#include "Files/Function/Function_Action.h"
#include "Files/Object/Instance_Class.h"

namespace {

using spritetest::kBlue;
using spritetest::kGreen;
using spritetest::kRed;
using spritetest::kWhite;
using spritetest::kYellow;
using spritetest::SpritesGL;

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class SpriteDraw : public SpritesGL {};

TEST_F(SpriteDraw, FrameIndicesWrapToTheFrameCount) {
  const int s = NewSprite({kRed, kGreen, kBlue}, 8, 8);
  CSprite *sprite = Sprite_Data(s);
  ASSERT_EQ(sprite->GetFrameCount(), 3);
  // With three frames, 7 wraps to 1 (green), 5 to 2 (blue), -1 to 2 (blue) and -3 to 0 (red). A
  // plain C++ remainder would leave -1 negative, so the negative cases check that wrapping goes
  // the right way.
  struct Case {
    int frame;
    uint32_t colour;
  } cases[] = {{0, kRed}, {7, kGreen}, {-1, kBlue}, {-3, kRed}, {5, kBlue}};
  for (const Case &c : cases) {
    Clear();
    sprite->DrawSimple(c.frame, 10, 10);
    std::vector<uint8_t> f = Grab();
    EXPECT_TRUE(Is(At(f, 13, 13), c.colour)) << "frame " << c.frame;
    Clear();
    // Stretching to 16 x 8 at x 40 covers columns 40 to 55, which the box below checks. The same
    // index has to pick the same frame here as in `DrawSimple`.
    sprite->DrawStretched(c.frame, 40, 20, 16, 8, 0xFFFFFF, 1.0f);
    f = Grab();
    EXPECT_TRUE(Is(At(f, 47, 23), c.colour)) << "stretched frame " << c.frame;
    int x0, y0, x1, y1;
    ASSERT_TRUE(ColourBox(f, c.colour, &x0, &y0, &x1, &y1));
    EXPECT_EQ(x0, 40);
    EXPECT_EQ(x1, 55);
  }
  // A stretch to no width draws nothing.
  Clear();
  sprite->DrawStretched(0, 40, 20, 0, 8, 0xFFFFFF, 1.0f);
  EXPECT_EQ(LitCount(Grab()), 0);
}

TEST_F(SpriteDraw, SkeletonSpritesStretchedOrTiledDrawAndPrintNothing) {
  const int s = NewSprite({kWhite}, 8, 8);
  CSprite *sprite = Sprite_Data(s);
  // The sprite keeps its ordinary white frame, so an empty picture shows that the kind alone stops
  // both draws.
  sprite->SetKind(SPRITE_SKELETON);
  testing::internal::CaptureStdout();
  sprite->DrawStretched(0, 10, 10, 20, 20, 0xFFFFFF, 1);
  sprite->DrawTiled(0, 0, 0, 1, 1, true, true, 0, 0, static_cast<float>(W), static_cast<float>(H), 0xFFFFFF, 1);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "");
  EXPECT_EQ(LitCount(Grab()), 0);
}

TEST_F(SpriteDraw, SpritesFurtherOutsideThanTheirRadiusAreCulled) {
  // 6 x 8 from the corner: radius 10. The visible area starts at x 40.
  const int s = NewSprite({kWhite}, 6, 8);
  CSprite *sprite = Sprite_Data(s);
  // The radius is the distance from the origin to the farthest corner: the square root of 6 x 6 +
  // 8 x 8 is 10.
  ASSERT_EQ(sprite->GetRadius(), 10);
  // These four values are left, top, width and height. They feed the culling here without moving
  // the picture, which is why pixels left of 40 can still be lit below.
  g_View.visible[0] = 40;
  g_View.visible[1] = 0;
  g_View.visible[2] = W;
  g_View.visible[3] = H;
  // The values are written directly, so the view has to be marked as changed before the next draw.
  D3D_MarkViewDirty();
  // The sprite reaches to 29 + 10 = 39, short of the left edge at 40. At 30 it reaches exactly 40
  // and is kept, so touching the edge counts as visible.
  sprite->Draw(0, 29, 20, 1, 1, 0, 0xFFFFFF, 1);
  EXPECT_EQ(LitCount(Grab()), 0) << "left - 11 is culled";
  sprite->DrawSimple(0, 29, 20);
  EXPECT_EQ(LitCount(Grab()), 0);
  sprite->Draw(0, 30, 20, 1, 1, 0, 0xFFFFFF, 1);
  std::vector<uint8_t> f = Grab();
  EXPECT_TRUE(Lit(f, 32, 24)) << "left - 10 is drawn";
  // Twice the scale reaches twice as far.
  Clear();
  // The radius grows to 20, so the reach is 21 + 20 = 41. With the unscaled radius it would end at
  // 31 and be culled.
  sprite->Draw(0, 21, 20, 2, 2, 0, 0xFFFFFF, 1);
  EXPECT_TRUE(Lit(Grab(), 24, 24));
  // The override draws what lies outside.
  Clear();
  Surface_SetCullOverride(true);
  sprite->Draw(0, 29, 20, 1, 1, 0, 0xFFFFFF, 1);
  // The override is global, so it is switched off before the result is checked and cannot leak
  // into later draws.
  Surface_SetCullOverride(false);
  EXPECT_TRUE(Lit(Grab(), 31, 24));
  // The view is global too; its left edge goes back to 0 for the tests that follow.
  g_View.visible[0] = 0;
  D3D_MarkViewDirty();
}

TEST_F(SpriteDraw, PagesWrappingOneTextureFreeItOnce) {
  const uint32_t white[4] = {kWhite, kWhite, kWhite, kWhite};
  const int32_t first = Texture_CreateFromData(2, 2, white, 16);
  ASSERT_GE(first, 0);
  // A second page entry around the same GL texture, so two entries now share one GL name.
  const int32_t second = Texture_Wrap(Texture_GetGLTexture(first), 2, 2);
  ASSERT_GE(second, 0);
  // Only the entry may go here. Deleting the GL texture with it would leave the second page
  // pointing at a dead name.
  Texture_Free(first);
  EXPECT_FALSE(Texture_Exists(first));
  ASSERT_TRUE(Texture_Exists(second));
  // The texture lives on with the page that still holds it.
  EXPECT_TRUE(Texture_DrawExt(second, 0, 0, 10, 10, 4, 4, 0, 0xFFFFFF, 1));
  // The 2 x 2 page is drawn at (10, 10) at four times its size and covers 10 to 17, so (12, 12) is
  // well inside.
  EXPECT_TRUE(Lit(Grab(), 12, 12));
  Texture_Free(second);
  EXPECT_FALSE(Texture_Exists(second));
}

TEST_F(SpriteDraw, SubimagesAreFlooredAndNegativeOnesTakeTheInstancesImage) {
  const int s = NewSprite({kRed, kGreen, kBlue}, 8, 8);
  CInstance self(0, 0, 100001, 0, false);
  // Image 1 is green, which no case would reach by rounding a negative subimage: -0.5 truncates to
  // 0 (red) and floors to -1, which wraps to blue.
  self.SetImageIndex(1.0f);
  // 2.7 floors to 2 (blue), and 4.2 floors to 4, which wraps to 1 (green). `draw_sprite_pos` is
  // the exception: it does not ask the instance, so its -1 wraps to the last frame, blue.
  struct Case {
    const char *name;
    double subimage;
    uint32_t colour;
  } cases[] = {
      {"draw_sprite", 2.7, kBlue},           {"draw_sprite", -0.5, kGreen},  {"draw_sprite_ext", -1, kGreen},
      {"draw_sprite_ext", 4.2, kGreen},      {"draw_sprite_pos", -1, kBlue}, {"draw_sprite_part", 2.7, kBlue},
      {"draw_sprite_stretched", -1, kGreen},
  };
  for (const Case &c : cases) {
    Clear();
    const std::string name = c.name;
    if (name == "draw_sprite")
      CallReal(c.name, {double(s), c.subimage, 20, 20}, &self);
    else if (name == "draw_sprite_ext")
      CallReal(c.name, {double(s), c.subimage, 20, 20, 1, 1, 0, 0xFFFFFF, 1}, &self);
    else if (name == "draw_sprite_pos")
      CallReal(c.name, {double(s), c.subimage, 20, 20, 28, 20, 28, 28, 20, 28, 1}, &self);
    else if (name == "draw_sprite_part")
      CallReal(c.name, {double(s), c.subimage, 0, 0, 8, 8, 20, 20}, &self);
    else
      CallReal(c.name, {double(s), c.subimage, 20, 20, 8, 8}, &self);
    EXPECT_EQ(LastError(), "") << c.name;
    // The arguments of each form are chosen to cover 20 to 27 both ways, so one probe at (24, 24)
    // serves them all.
    EXPECT_TRUE(Is(At(Grab(), 24, 24), c.colour)) << c.name << " " << c.subimage;
  }
}

TEST_F(SpriteDraw, MirroredRotatedAndFourCornerDrawsLandWhereExpected) {
  // One 8 x 8 frame: red left half, green right half, origin at the corner.
  std::vector<uint32_t> px(64);
  // `i % 8` is the column, so columns 0 to 3 of each row are red and 4 to 7 green. The two halves
  // make mirroring and rotation visible.
  for (int i = 0; i < 64; ++i) px[i] = (i % 8) < 4 ? kRed : kGreen;
  const int s = Sprite_New();
  ASSERT_TRUE(Sprite_Data(s)->LoadFromPixels(px.data(), 8, 8, 1, false, false, false, 0, 0, true));
  int x0, y0, x1, y1;

  // xscale -1 mirrors about the origin: the frame lies left of x, red on the right.
  CallReal("draw_sprite_ext", {double(s), 0, 40, 20, -1, 1, 0, 0xFFFFFF, 1});
  std::vector<uint8_t> f = Grab();
  ASSERT_TRUE(LitBox(f, &x0, &y0, &x1, &y1));
  // The 8 columns run left from x 40, so they are 32 to 39. The red half touches the origin and
  // takes 36 to 39, green takes 32 to 35.
  EXPECT_EQ(x0, 32);
  EXPECT_EQ(x1, 39);
  EXPECT_TRUE(Is(At(f, 38, 24), kRed));
  EXPECT_TRUE(Is(At(f, 33, 24), kGreen));

  // 90 degrees turns a quarter counter-clockwise: the right half goes up.
  Clear();
  CallReal("draw_sprite_ext", {double(s), 0, 40, 30, 1, 1, 90, 0xFFFFFF, 1});
  f = Grab();
  // The frame turns about its corner at (40, 30) and ends up above it, in rows 22 to 29: green in
  // the upper four, red in the lower four.
  EXPECT_TRUE(LitBoxIs(f, 40, 22, 47, 29));
  EXPECT_TRUE(Is(At(f, 44, 23), kGreen));
  EXPECT_TRUE(Is(At(f, 44, 28), kRed));

  // Colour and alpha of the extended form: blue tint at half alpha over black.
  Clear();
  // Colours hold red in the lowest byte, so 0xFF0000 is blue. The tint multiplies, and neither red
  // nor green pixels have any blue to keep.
  CallReal("draw_sprite_ext", {double(s), 0, 10, 10, 1, 1, 0, 0xFF0000, 0.5});
  f = Grab();
  EXPECT_NEAR(At(f, 15, 12).b, 0, 4); // green x blue tint is black
  EXPECT_NEAR(At(f, 11, 12).r, 0, 4);

  // Four free corners: the frame maps onto a 20 x 10 box, mirrored when the corners are.
  Clear();
  // The corners go round clockwise from the top left. The far edges at 30 and 20 are not included,
  // so the last lit pixel is (29, 19).
  CallReal("draw_sprite_pos", {double(s), 0, 10, 10, 30, 10, 30, 20, 10, 20, 1});
  f = Grab();
  EXPECT_TRUE(LitBoxIs(f, 10, 10, 29, 19));
  EXPECT_TRUE(Is(At(f, 12, 15), kRed));
  EXPECT_TRUE(Is(At(f, 27, 15), kGreen));
  Clear();
  // Left and right x are swapped while the order stays the same, which flips the frame within the
  // same box.
  CallReal("draw_sprite_pos", {double(s), 0, 30, 10, 10, 10, 10, 20, 30, 20, 1});
  f = Grab();
  EXPECT_TRUE(Is(At(f, 12, 15), kGreen));
  EXPECT_TRUE(Is(At(f, 27, 15), kRed));
}

TEST_F(SpriteDraw, GeneralDrawsShadeTheCornersInOrder) {
  const int s = NewSprite({kWhite}, 16, 16);
  // The four colours go clockwise from the top left: red, green, blue, white. At twice the size
  // the 16 x 16 frame covers 20 to 51.
  CallReal("draw_sprite_general",
           {double(s), 0, 0, 0, 16, 16, 20, 20, 2, 2, 0, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 1});
  std::vector<uint8_t> f = Grab();
  // The probes sit one pixel in from each corner, where the blend is closest to that corner's own
  // colour.
  EXPECT_TRUE(Is(At(f, 21, 21), kRed));
  EXPECT_TRUE(Is(At(f, 50, 21), kGreen));
  EXPECT_TRUE(Is(At(f, 50, 50), kBlue));
  EXPECT_TRUE(Is(At(f, 21, 50), kWhite));
  // A part of the frame, scaled: 4 x 6 of it at twice the size.
  Clear();
  CallReal("draw_sprite_part_ext", {double(s), 0, 2, 2, 4, 6, 10, 10, 2, 2, 0xFFFFFF, 1});
  int x0, y0, x1, y1;
  ASSERT_TRUE(LitBox(Grab(), &x0, &y0, &x1, &y1));
  // The box limits are inclusive, so the width is the difference plus one: 4 x 2 = 8, and 6 x 2 =
  // 12 for the height.
  EXPECT_EQ(x1 - x0 + 1, 8);
  EXPECT_EQ(y1 - y0 + 1, 12);
  EXPECT_EQ(x0, 10);
}

TEST_F(SpriteDraw, TiledDrawsCoverTheRoomArea) {
  // No room: the area is empty and nothing is tiled; the background form covers what it is given.
  const int b = NewBackground(spritetest::Strip({kYellow}, 10, 10), 10, 10);
  // With tiles of 10 and a start of 5, covering (0, 0) needs a copy at (-5, -5), so tiling has to
  // run backwards from the given position as well.
  Background_Data(b)->DrawTiled(5, 5, 1, 1, true, true, 0, 0, static_cast<float>(W), static_cast<float>(H), 0xFFFFFF,
                                1);
  std::vector<uint8_t> f = Grab();
  EXPECT_TRUE(Is(At(f, 0, 0), kYellow));
  EXPECT_TRUE(Is(At(f, W - 1, H - 1), kYellow));
  // Not tiled: one copy at (5, 5).
  Clear();
  Background_Data(b)->DrawTiled(5, 5, 1, 1, false, false, 0, 0, static_cast<float>(W), static_cast<float>(H),
                                0xFFFFFF, 1);
  int x0, y0, x1, y1;
  ASSERT_TRUE(ColourBox(Grab(), kYellow, &x0, &y0, &x1, &y1));
  EXPECT_EQ(x0, 5);
  EXPECT_EQ(x1, 14);
  EXPECT_EQ(y0, 5);
  EXPECT_EQ(y1, 14);
}

TEST_F(SpriteDraw, BackgroundBuiltinsDrawTheirForms) {
  const int b = NewBackground(spritetest::Strip({kRed}, 8, 4), 8, 4);
  int x0, y0, x1, y1;
  CallReal("draw_background", {double(b), 10, 10});
  ASSERT_TRUE(ColourBox(Grab(), kRed, &x0, &y0, &x1, &y1));
  // An 8 x 4 image at (10, 10) ends at 17 across and 13 down, as the last pixel is included.
  EXPECT_EQ(x0, 10);
  EXPECT_EQ(x1, 17);
  EXPECT_EQ(y1, 13);
  Clear();
  CallReal("draw_background_stretched", {double(b), 10, 10, 32, 8});
  ASSERT_TRUE(ColourBox(Grab(), kRed, &x0, &y0, &x1, &y1));
  EXPECT_EQ(x1, 41);
  EXPECT_EQ(y1, 17);
  Clear();
  // The negative x scale mirrors about x 20, giving columns 12 to 19. The y scale of 2 makes 4
  // rows into 8, 20 to 27.
  CallReal("draw_background_ext", {double(b), 20, 20, -1, 2, 0, 0xFFFFFF, 1});
  ASSERT_TRUE(ColourBox(Grab(), kRed, &x0, &y0, &x1, &y1));
  EXPECT_EQ(x0, 12);
  EXPECT_EQ(x1, 19);
  EXPECT_EQ(y1, 27);
  Clear();
  CallReal("draw_background_part", {double(b), 2, 0, 3, 2, 30, 30});
  ASSERT_TRUE(ColourBox(Grab(), kRed, &x0, &y0, &x1, &y1));
  // The part is drawn at its own size, 3 x 2, and is not stretched to the image's 8 x 4.
  EXPECT_EQ(x1 - x0 + 1, 3);
  EXPECT_EQ(y1 - y0 + 1, 2);
  Clear();
  // No background has this index, so the call has to report the error and leave the cleared frame
  // empty.
  CallReal("draw_background", {double(b + 5), 10, 10});
  EXPECT_EQ(LastError(), "Trying to draw non-existing background.");
  EXPECT_EQ(LitCount(Grab()), 0);
}

TEST_F(SpriteDraw, KindsThatCannotDrawAPartAreRefused) {
  const int vector = NewSprite({kWhite}, 8, 8);
  const int skeleton = NewSprite({kWhite}, 8, 8);
  // Both sprites hold ordinary frames that would otherwise draw, so a refusal can only come from
  // the kind.
  Sprite_Data(vector)->SetKind(SPRITE_VECTOR);
  Sprite_Data(skeleton)->SetKind(SPRITE_SKELETON);
  // `rest` holds the arguments after the sprite and the subimage, which the loop puts in front for
  // each kind.
  struct Case {
    const char *name;
    std::vector<double> rest;
  } cases[] = {
      {"draw_sprite_pos", {0, 0, 8, 0, 8, 8, 0, 8, 1}},
      {"draw_sprite_part", {0, 0, 4, 4, 10, 10}},
      {"draw_sprite_part_ext", {0, 0, 4, 4, 10, 10, 1, 1, 0xFFFFFF, 1}},
      {"draw_sprite_general", {0, 0, 4, 4, 10, 10, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1}},
  };
  for (const Case &c : cases) {
    for (int kind = 0; kind < 2; ++kind) {
      std::vector<ScriptValue> args = {MakeReal(kind == 0 ? vector : skeleton), MakeReal(0)};
      for (double d : c.rest) args.push_back(MakeReal(d));
      ScriptValue r = Call(c.name, args);
      FreeValue(r);
      // The message starts with the name of the built-in that was called, so each form has to
      // report under its own name.
      const std::string want = std::string(c.name) + (kind == 0 ? ": not supported for vector sprites"
                                                                : ": not supported for skeleton based sprites");
      EXPECT_EQ(LastError(), want);
    }
  }
  // Checked once after all eight refused calls: a refusal must stop the drawing as well as set the
  // error.
  EXPECT_EQ(LitCount(Grab()), 0);
  // A sprite that does not exist, and draw_self of an instance without one.
  CallReal("draw_sprite", {99, 0, 0, 0});
  EXPECT_EQ(LastError(), "Trying to draw non-existing sprite.");
  CInstance self(0, 0, 100001, 0, false);
  // -1 stands for no sprite, and `draw_self` reports it with the same text as `draw_sprite`.
  self.SetSpriteIndex(-1);
  CallReal("draw_self", {}, &self);
  EXPECT_EQ(LastError(), "Trying to draw non-existing sprite.");
}

TEST_F(SpriteDraw, DrawSelfDrawsTheInstanceAsTheRoomWould) {
  const int s = NewSprite({kRed, kGreen}, 8, 8, 4, 4);
  CInstance self(30, 30, 100001, 0, false);
  self.SetSpriteIndex(s);
  // Image 1.6 is cut down to frame 1, the green one; rounding it would give 2, which wraps to red.
  self.SetImageIndex(1.6f);
  self.SetImageXScale(2.0f);
  CallReal("draw_self", {}, &self);
  int x0, y0, x1, y1;
  ASSERT_TRUE(ColourBox(Grab(), kGreen, &x0, &y0, &x1, &y1));
  // The origin (4, 4) doubles to 8 across, so the sprite starts at 30 - 8 = 22 and is 16 wide.
  // Down, it starts at 30 - 4 = 26 and is 8 high.
  EXPECT_EQ(x0, 22);
  EXPECT_EQ(x1, 37);
  EXPECT_EQ(y0, 26);
  EXPECT_EQ(y1, 33);
  // The drawing instance is set only for the length of a draw; left behind, it would point at an
  // instance that may be gone.
  EXPECT_EQ(Sprite_GetDrawInstance(), nullptr);
  // The direct entry truncates a negative subimage to the instance's image.
  Clear();
  Draw_SpriteExt(&self, s, -1, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
  // The origin is centred, so the sprite covers 6 to 13 and (10, 10) lies inside it.
  EXPECT_TRUE(Is(At(Grab(), 10, 10), kGreen));
  Clear();
  Draw_Self(&self);
  EXPECT_TRUE(Is(At(Grab(), 30, 30), kGreen));
}

} // namespace

namespace {

class SpriteActions : public spritetest::ActionSpritesGL {};

TEST_F(SpriteActions, DrawSpriteTakesTheInstancesImageAndIsRelativeWhenAsked) {
  const int s = NewSprite({kRed, kGreen, kBlue}, 4, 4);
  CInstance self(30, 30, 100001, 0, false);
  // A subimage of -1 takes this value, and 2.7 is cut down to frame 2, blue.
  self.SetImageIndex(2.7f);
  CallReal("action_draw_sprite", {double(s), 10, 20, -1}, &self);
  int x0, y0, x1, y1;
  ASSERT_TRUE(ColourBox(Grab(), kBlue, &x0, &y0, &x1, &y1));
  // The instance stands at (30, 30), but without the relative switch the arguments are the
  // position themselves.
  EXPECT_EQ(x0, 10);
  EXPECT_EQ(y0, 20);
  // Relative from (30, 30): image 2 at (40, 50).
  Clear();
  // This is a global that stays on until it is set back, so the absolute calls further down have
  // to turn it off first.
  ActionRelative = true;
  CallReal("action_draw_sprite", {double(s), 10, 20, -1}, &self);
  ASSERT_TRUE(ColourBox(Grab(), kBlue, &x0, &y0, &x1, &y1));
  EXPECT_EQ(x0, 40);
  EXPECT_EQ(y0, 50);
  // A subimage of its own is floored.
  Clear();
  ActionRelative = false;
  CallReal("action_draw_sprite", {double(s), 10, 20, 1.9}, &self);
  // 1.9 floors to 1, green. The 4 x 4 frame covers 10 to 13 and 20 to 23, so the probe is inside.
  EXPECT_TRUE(Is(At(Grab(), 11, 21), kGreen));
  CallReal("action_draw_sprite", {double(s + 9), 10, 20, 0}, &self);
  // The action words its error with an extra "a", unlike the `draw_sprite` built-in, so the two
  // texts cannot be shared.
  EXPECT_EQ(LastError(), "Trying to draw a non-existing sprite.");
}

} // namespace
