// Sprite masks, bounding boxes and the precise collision tests.
#include "ArchiveFixture.h"

#include "Files/Sprite/Sprite_Main.h"

#include <vector>

namespace {

using qftest::ArchiveTest;

TEST(SpriteMask, CreateMaskClampsAManualBox) {
  CSprite s;
  s.SetFrames(1, 10, 10);
  // The box reaches past the 10 x 10 frame on every side and is cut to 0..9. Right and bottom are
  // the last pixels inside, not one past them.
  s.CreateMask(true, 2, {-5, -5, 100, 100}, 1, 0);
  EXPECT_EQ(s.GetBBox()->left, 0);
  EXPECT_EQ(s.GetBBox()->top, 0);
  EXPECT_EQ(s.GetBBox()->right, 9);
  EXPECT_EQ(s.GetBBox()->bottom, 9);
  ASSERT_TRUE(s.MasksBuilt());
  // Masks hold one byte per pixel, row by row: 9 + 10 * 9 = 99 is the bottom right pixel.
  EXPECT_EQ(s.GetMask(0)->data[99], 1);
}

TEST(SpriteMask, TruncatedQuotientShapeLeavesTheLastRowAndColumn) {
  CSprite s;
  s.SetFrames(1, 4, 4);
  // The box 0..3 covers the whole 4 x 4 frame, yet this shape fills only 3 x 3 of it. Column 3 and
  // row 3 stay clear.
  s.CreateMask(true, 2, {0, 0, 3, 3}, 3, 0);
  const SpriteMask *m = s.GetMask(0);
  ASSERT_NE(m, nullptr);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(m->data[x + 4 * y], (x < 3 && y < 3) ? 1 : 0) << x << "," << y;
}

TEST(SpriteMask, EllipseShapeIsRound) {
  CSprite s;
  s.SetFrames(2, 9, 9);
  s.CreateMask(false, 0, {0, 0, 0, 0}, 2, 0);
  EXPECT_EQ(s.GetMaskCount(), 2);
  // The second frame's mask is checked, to show that it was filled as well as the first.
  const SpriteMask *m = s.GetMask(1);
  EXPECT_EQ(m->data[4 + 4 * 9], 1); // centre
  EXPECT_EQ(m->data[0], 0);         // corner
  EXPECT_EQ(m->data[4], 1);         // top middle
}

// The second pixel has every colour bit set but no alpha, so colour leaking into the comparison
// would make it solid.
const uint32_t kPixels[2] = {0x01000000u, 0x00FFFFFFu}; // alpha 1, alpha 0

const uint32_t *FakePixels(CBitmap32 *, int *w, int *h) {
  *w = 2;
  *h = 1;
  return kPixels;
}

TEST(SpriteMask, AlphaToleranceComparesTheUnshiftedAlpha) {
  SpriteBitmapOps saved = g_SpriteBitmapOps;
  g_SpriteBitmapOps.pixels = FakePixels;
  CSprite s;
  s.SetFrames(1, 2, 1);
  uint8_t bytes[2];
  SpriteMask m = {2, bytes};
  CBitmap32 *bitmap = reinterpret_cast<CBitmap32 *>(&s); // only handed back to FakePixels
  // Alpha 1 is compared as 0x01000000, or 16777216, which is above 254, so the pixel is solid.
  // Were the alpha shifted down to 1 first, it would not be.
  s.BuildMask(nullptr, &m, bitmap, 0, 254);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 0);
  // As an unsigned number -1 is 0xFFFFFFFF, which no pixel exceeds. A signed comparison would make
  // the pixel solid instead.
  s.BuildMask(nullptr, &m, bitmap, 0, -1);
  EXPECT_EQ(bytes[0], 0);
  g_SpriteBitmapOps = saved;
}

TEST(SpriteMask, BoundingRadius) {
  struct Case {
    int w, h, xo, yo, radius;
  };
  // The radius is the distance from the origin to the farthest corner, taken up to a whole number.
  // For 4 x 4 at (0, 0) it is the root of 32, about 5.66, giving 6; with the origin at (2, 2) it
  // is the root of 8, about 2.83, giving 3; 10 x 1 has the root of 101, giving 11. The last case
  // is held at INT32_MAX.
  for (const Case &c : {Case{4, 4, 0, 0, 6}, Case{4, 4, 2, 2, 3}, Case{10, 1, 0, 0, 11}, Case{1, 1, 0, 0, 2},
                        // archive extremes: the corner distance passes the 64-bit square
                        Case{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX}}) {
    CSprite s;
    s.SetFrames(1, c.w, c.h);
    s.SetOrigin(c.xo, c.yo);
    s.ComputeRadius();
    EXPECT_EQ(s.GetRadius(), c.radius) << c.w << "x" << c.h << " origin " << c.xo << "," << c.yo;
  }
}

qfarchive::Sprite MaskedSprite(int w, int h, std::vector<std::vector<uint8_t>> masks) {
  qfarchive::Sprite s;
  s.name = "spr";
  s.width = w;
  s.height = h;
  // One frame for each mask, all using page entry 0, so the game needs at least one entry. The
  // size is read here, before the masks are moved away on the next line.
  s.frames.assign(masks.size(), 0);
  s.masks = std::move(masks);
  return s;
}

TEST_F(ArchiveTest, PreciseTestsWrapFramesAndTakeTheRightPath) {
  qfarchive::Game g;
  g.pageEntries.resize(1);
  // Four frames, each solid only at pixel (frame, 0) of a 4 x 4 frame.
  std::vector<std::vector<uint8_t>> masks(4, std::vector<uint8_t>(16, 0));
  // Index f lies in the first row, so frame 2 is solid only at (2, 0). This lets a test tell from
  // the answer which frame was used.
  for (int f = 0; f < 4; ++f) masks[f][f] = 1;
  g.sprites = {MaskedSprite(4, 4, masks), MaskedSprite(4, 4, {std::vector<uint8_t>(16, 1)})};
  ASSERT_TRUE(Load(g)) << m_output;
  const CSprite *s = Sprite_Data(0);
  SpriteRect box = {0, 0, 3, 3};
  EXPECT_TRUE(s->CollisionPoint(-1, box, 0, 0, 1, 1, 0, 3, 0)); // frame -1 tests mask 3
  EXPECT_FALSE(s->CollisionPoint(-1, box, 0, 0, 1, 1, 0, 2, 0));
  // (3, 0) rotated by 0.0002 degrees stays in pixel 3 either way; at a
  // point just below a boundary only the rotated path moves it.
  EXPECT_TRUE(s->CollisionPoint(3, box, 0, 0, 1, 1, 0.00005f, 3, 0));
  EXPECT_TRUE(s->CollisionPoint(3, box, 0, 0, 1, 1, 0.0002f, 3, 0));
  // A quarter turn carries the row of pixels away from (3, 0), so the same point now misses.
  EXPECT_FALSE(s->CollisionPoint(3, box, 0, 0, 1, 1, 90.0f, 3, 0));
  EXPECT_TRUE(s->CollisionLine(1, box, 0, 0, 1, 1, 0, 0, 0, 3, 0)); // horizontal: a rectangle
  // Row 1 is empty in all four frames.
  EXPECT_FALSE(s->CollisionLine(1, box, 0, 0, 1, 1, 0, 0, 1, 3, 1));
  // The diagonal from (0, 3) to (3, 0) passes (3, 0) but not (2, 0).
  EXPECT_TRUE(s->CollisionLine(3, box, 0, 0, 1, 1, 0, 0, 3, 3, 0));
  EXPECT_FALSE(s->CollisionLine(2, box, 0, 0, 1, 1, 0, 0, 3, 3, 0));
  EXPECT_TRUE(s->CollisionLine(3, box, 0, 0, 1, 1, 0, 3, 0, 2, 3)); // steep
  // The ellipse is centred on (0, 0) and reaches 2 pixels out. It covers frame 0's pixel, while
  // frame 3's pixel at x = 3 lies beyond it.
  EXPECT_TRUE(s->CollisionEllipse(0, box, 0, 0, 1, 1, 0, {-2, -2, 2, 2}));
  EXPECT_FALSE(s->CollisionEllipse(3, box, 0, 0, 1, 1, 0, {-2, -2, 2, 2}));
  const CSprite *full = Sprite_Data(1);
  // The full sprite stands at x = 2, so the two boxes share columns 2 and 3. Frame 2's pixel lies
  // in that part; frame 0's pixel, at x = 0, does not.
  EXPECT_TRUE(s->CollisionSprite(2, box, 0, 0, 1, 1, 0, full, 0, {2, 0, 5, 3}, 2, 0, 1, 1, 0));
  EXPECT_FALSE(s->CollisionSprite(0, box, 0, 0, 1, 1, 0, full, 0, {2, 0, 5, 3}, 2, 0, 1, 1, 0));
  // At scale 2 the pixel (1, 0) covers columns 2 and 3 of rows 0 and 1, which the full sprite's 4
  // x 4 area at the origin overlaps.
  EXPECT_TRUE(s->CollisionSprite(1, box, 0, 0, 2, 2, 0, full, 0, {0, 0, 7, 7}, 0, 0, 1, 1, 0)); // scaled
  // Without a second sprite the answer is no collision.
  EXPECT_FALSE(s->CollisionSprite(0, box, 0, 0, 1, 1, 0, nullptr, 0, box, 0, 0, 1, 1, 0));
}

} // namespace

namespace {

using qftest::ArchiveTest;

TEST_F(ArchiveTest, FrameBoxComesFromThePageEntry) {
  qfarchive::Game g;
  g.pageEntries.resize(1);
  g.pageEntries[0].xOffset = 2;
  g.pageEntries[0].yOffset = 3;
  g.pageEntries[0].width = 10;
  g.pageEntries[0].height = 4;
  qfarchive::Sprite s;
  s.name = "spr";
  // The numbers are page entry indices; -1 means that the frame has no entry.
  s.frames = {0, -1};
  g.sprites = {s};
  ASSERT_TRUE(Load(g)) << m_output;
  SpriteRect box = Sprite_Data(0)->GetFrameBox(0);
  EXPECT_EQ(box.left, 2);
  EXPECT_EQ(box.top, 3);
  // 2 + 10 = 12 and 3 + 4 = 7: right and bottom are one past the last pixel here, unlike the
  // sprite's bounding box, where a width of 10 ends at 9.
  EXPECT_EQ(box.right, 12);
  EXPECT_EQ(box.bottom, 7);
  box = Sprite_Data(0)->GetFrameBox(1); // a frame without an entry
  EXPECT_EQ(box.right, 0);
  // The precise collision tests take frame -1 as the last frame. This lookup gives an empty box
  // instead, so a caller must wrap the index itself.
  box = Sprite_Data(0)->GetFrameBox(-1); // no wrapping here
  EXPECT_EQ(box.right, 0);
}

} // namespace
