// The primitives: vertex lists checked through a recording back end, and the
// pixels they put on a real GL frame.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "DrawGL.h"
#include "Files/Graphics/Graphics_Primitives.h"

using drawtest::GLDrawTest;
using drawtest::RecordedBatch;
using drawtest::RecordedBatches;
using drawtest::RecordingDrawTest;

namespace {

// Draws each primitive alone and compares the batches it produces. An empty list means that
// nothing may be submitted, as for a line whose ends coincide.
TEST_F(RecordingDrawTest, KindsLayoutsAndCounts) {
  struct Case {
    const char *name;
    void (*draw)();
    // The counts follow from the shapes: a circle of 24 segments needs 24 * 3 = 72 vertices as
    // separate triangles, but 25 as an outline, since the strip repeats its first point to close.
    // A rectangle outline adds a second batch with a point on each of its four corners.
    std::vector<std::array<int, 3>> batches; // kind, layout, count
  } cases[] = {
      {"point", [] { Draw_Point(1, 2); }, {{1, 16, 1}}},
      {"line", [] { Draw_Line(0, 0, 5, 5); }, {{2, 16, 2}}},
      {"thick line", [] { Draw_LineWidth(0, 0, 5, 5, 3); }, {{6, 16, 4}}},
      {"thick line, no length", [] { Draw_LineWidth(4, 4, 4, 4, 3); }, {}},
      {"thick colour line, no length", [] { Draw_LineWidthColour(4, 4, 4, 4, 3, 1, 2); }, {}},
      {"triangle outline", [] { Draw_Triangle(0, 0, 5, 0, 0, 5, true); }, {{3, 24, 4}}},
      {"triangle", [] { Draw_Triangle(0, 0, 5, 0, 0, 5, false); }, {{4, 24, 3}}},
      {"rectangle outline", [] { Draw_Rectangle(0, 0, 10, 10, true); }, {{3, 24, 5}, {1, 24, 4}}},
      {"rectangle", [] { Draw_Rectangle(0, 0, 10, 10, false); }, {{4, 24, 6}}},
      {"colour rectangle", [] { Draw_RectangleColour(0, 0, 10, 10, 1, 2, 3, 4, false); }, {{6, 24, 5}}},
      {"colour rectangle outline", [] { Draw_RectangleColour(0, 0, 10, 10, 1, 2, 3, 4, true); }, {{3, 24, 5}}},
      {"circle outline", [] { Draw_Circle(10, 10, 5, true); }, {{3, 16, 25}}},
      {"circle", [] { Draw_Circle(10, 10, 5, false); }, {{4, 16, 72}}},
      {"round rectangle", [] { Draw_RoundRect(0, 0, 20, 10, 4, 4, false); }, {{6, 24, 30}}},
      {"round rectangle outline", [] { Draw_RoundRect(0, 0, 20, 10, 4, 4, true); }, {{3, 24, 30}}},
      {"arrow", [] { Draw_Arrow(0, 0, 20, 0, 5); }, {{2, 16, 2}, {4, 24, 3}}},
      {"arrow, no length", [] { Draw_Arrow(3, 3, 3, 3, 5); }, {}},
      {"button", [] { Draw_Button(0, 0, 20, 20, true); }, {{4, 24, 12}}},
      {"health bar at 0 without back", [] { Draw_Healthbar(0, 0, 50, 5, 0, 1, 2, 3, 4, 0, false, true); }, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Batches pile up in a shared list, so it is emptied before each case to keep the counts
    // separate.
    RecordedBatches().clear();
    c.draw();
    const std::vector<RecordedBatch> &b = Batches();
    // Must stop the test on a mismatch, because the loop below indexes the expected list with the
    // recorded size.
    ASSERT_EQ(b.size(), c.batches.size());
    for (size_t i = 0; i < b.size(); ++i) {
      EXPECT_EQ(b[i].kind, c.batches[i][0]);
      EXPECT_EQ(b[i].layout, c.batches[i][1]);
      EXPECT_EQ(b[i].count, c.batches[i][2]);
      EXPECT_EQ(b[i].texture, nullptr);
    }
  }
}

TEST_F(RecordingDrawTest, RectangleCornersAndNudges) {
  Draw_Rectangle(10, 10, 0, 0, false); // reversed corners order first
  // Taken as a copy, since the list is cleared before the next shape is drawn.
  const RecordedBatch filled = Batches().at(0);
  EXPECT_FLOAT_EQ(filled.X(0), 0);
  EXPECT_FLOAT_EQ(filled.Y(0), 0);
  // A filled rectangle reaches one past the far corner, 10 + 1 = 11, so that the pixels at 10 are
  // covered too. It gets no 0.01 nudge.
  EXPECT_FLOAT_EQ(filled.X(2), 11);
  EXPECT_FLOAT_EQ(filled.Y(2), 11);
  RecordedBatches().clear();

  Draw_Rectangle(0, 0, 10, 10, true);
  const RecordedBatch strip = Batches().at(0), points = Batches().at(1);
  // An outline is shifted by 0.01 on both axes and is not widened by one, so its far edge sits at
  // 10.01.
  EXPECT_FLOAT_EQ(strip.X(0), 0.01f);
  EXPECT_FLOAT_EQ(strip.Y(2), 10.01f);
  EXPECT_FLOAT_EQ(strip.X(4), strip.X(0));
  EXPECT_FLOAT_EQ(points.X(2), 10.01f);
  EXPECT_FLOAT_EQ(points.Y(3), 10.01f);
  RecordedBatches().clear();

  Draw_RectangleColour(0, 0, 10, 10, 0x11, 0x22, 0x33, 0x44, false);
  const RecordedBatch fan = Batches().at(0);
  // The colour version gets both adjustments: 10 + 1 + 0.01.
  EXPECT_FLOAT_EQ(fan.X(2), 11.01f);
  EXPECT_FLOAT_EQ(fan.Y(2), 11.01f);
  EXPECT_EQ(fan.Colour(0), 0xFF000011u);
  EXPECT_EQ(fan.Colour(3), 0xFF000044u);
  // The fifth vertex repeats the first corner, colour included, to close the fan.
  EXPECT_EQ(fan.Colour(4), 0xFF000011u);
}

TEST_F(RecordingDrawTest, ColoursTakeTheDrawAlpha) {
  Draw_SetColour(0x123456);
  Draw_SetAlpha(0.5f);
  // The top byte 0xAA must be ignored: the draw alpha replaces it, and 0.5 * 255 = 127.5 is cut to
  // 127, or 0x7F.
  Draw_LineColour(0, 0, 1, 1, 0xAA0000FFu, 0x00FF00u);
  Draw_Line(0, 0, 1, 1);
  const RecordedBatch b = Batches().at(0);
  // Both calls draw plain lines, so their vertices share one batch: 0 and 1 come from the coloured
  // line, 2 and 3 from the one using the current colour.
  ASSERT_EQ(b.count, 4);
  EXPECT_EQ(b.Colour(0), 0x7F0000FFu);
  EXPECT_EQ(b.Colour(1), 0x7F00FF00u);
  EXPECT_EQ(b.Colour(2), 0x7F123456u);
  EXPECT_FLOAT_EQ(b.X(0), 0.01f);
}

TEST_F(RecordingDrawTest, ThickLineIsAFanAcrossTheLine) {
  Draw_LineWidthColour(0, 0, 10, 0, 4, 0x01, 0x02);
  const RecordedBatch b = Batches().at(0);
  EXPECT_FLOAT_EQ(b.X(0), 0.01f);
  // The line runs along x, so its width of 4 spreads along y, 2 to each side. With the 0.01 nudge
  // that gives 2.01 and -1.99.
  EXPECT_FLOAT_EQ(b.Y(0), 2.01f);
  EXPECT_FLOAT_EQ(b.X(2), 10.01f);
  EXPECT_FLOAT_EQ(b.Y(2), -1.99f);
  // Vertices 1 and 2 lie at the far end of the line, 0 and 3 at the near end, so the colours go by
  // end and not by side. The mask leaves the alpha out of the comparison.
  EXPECT_EQ(b.Colour(1) & 0xFFFFFF, 0x02u);
  EXPECT_EQ(b.Colour(3) & 0xFFFFFF, 0x01u);
}

TEST_F(RecordingDrawTest, RoundRectangleLargerCornersBecomeAnEllipse) {
  // Corner sizes of 100 do not fit a 20 x 10 box and are limited to it, which leaves no straight
  // edges.
  Draw_RoundRect(0, 0, 20, 10, 100, 100, false);
  const RecordedBatch b = Batches().at(0);
  ASSERT_EQ(b.count, 30);
  // Centre (10.005, 5.005), radii of half the box: every rim point on the ellipse.
  for (int i = 1; i < 30; ++i) {
    const float dx = (b.X(i) - 10.005f) / 10.005f, dy = (b.Y(i) - 5.005f) / 5.005f;
    EXPECT_NEAR(dx * dx + dy * dy, 1.0f, 1e-3f) << i;
  }
  EXPECT_FLOAT_EQ(b.X(29), b.X(1));
}

TEST_F(RecordingDrawTest, ArrowHeadIsNoLongerThanTheLine) {
  // A head size of 50 is limited to the line's length of 10. The base of the head then lies back
  // at x = 0, and its half width is a third of the size, 10 / 3.
  Draw_Arrow(0, 0, 10, 0, 50);
  const RecordedBatch head = Batches().at(1);
  EXPECT_NEAR(head.X(0), 0.0f, 1e-5f);
  EXPECT_NEAR(head.Y(0), 10.0f / 3.0f, 1e-5f);
  EXPECT_FLOAT_EQ(head.X(1), 10.0f);
}

TEST_F(RecordingDrawTest, HealthbarColoursAndDirections) {
  // The colour goes from low to middle over amounts 0 to 50 and from middle to high over 50 to
  // 100. An amount of 75 is halfway through the upper half, (75 - 50) / 50 = 0.5, and 20 is 20 /
  // 50 = 0.4 of the way through the lower.
  const uint32_t low = 0x0000FF, middle = 0x00FF00, high = 0xFF0000;
  struct Case {
    float amount;
    // Directions 0 to 3 anchor the bar at the left, right, top and bottom. The unlisted value 7
    // behaves like 0, and an amount of 150 is drawn as 100.
    int direction;
    uint32_t colour;
    float x1, y1, x2, y2; // of the bar before the nudges
  } cases[] = {
      {50, 0, middle, 0, 0, 50, 10},
      {75, 0, Colour_Merge(middle, high, 0.5f), 0, 0, 75, 10},
      {50, 7, middle, 0, 0, 50, 10},
      {50, 1, middle, 50, 0, 100, 10},
      {20, 2, Colour_Merge(low, middle, 0.4f), 0, 0, 100, 2},
      {20, 3, Colour_Merge(low, middle, 0.4f), 0, 8, 100, 10},
      {150, 0, high, 0, 0, 100, 10},
  };
  for (const Case &c : cases) {
    // Packs both inputs into one number for the failure message: amount 20 with direction 3 shows
    // as 3020.
    SCOPED_TRACE(c.amount + c.direction * 1000);
    RecordedBatches().clear();
    Draw_Healthbar(0, 0, 100, 10, c.amount, 0x333333, low, middle, high, c.direction, false, false);
    const std::vector<RecordedBatch> &b = Batches();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].Colour(0), 0xFF000000u | c.colour);
    EXPECT_NEAR(b[0].X(0), c.x1, 1e-4f);
    EXPECT_NEAR(b[0].Y(0), c.y1, 1e-4f);
    // The bar gets the same far-edge treatment as a filled colour rectangle, one pixel plus the
    // 0.01 nudge.
    EXPECT_NEAR(b[0].X(2), c.x2 + 1.01f, 1e-4f);
    EXPECT_NEAR(b[0].Y(2), c.y2 + 1.01f, 1e-4f);
  }
  // The back and its border, then the bar and its border.
  RecordedBatches().clear();
  Draw_Healthbar(0, 0, 100, 10, 40, 0x333333, low, middle, high, 0, true, true);
  const std::vector<RecordedBatch> &b = Batches();
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[0].Colour(0), 0xFF333333u);
  EXPECT_EQ(b[1].kind, pr_linestrip);
  EXPECT_EQ(b[1].Colour(0), 0xFF000000u);
  EXPECT_EQ(b[3].kind, pr_linestrip);
  // Border only: it surrounds the bar, not the whole box.
  RecordedBatches().clear();
  Draw_Healthbar(0, 0, 100, 10, 40, 0x333333, low, middle, high, 0, false, true);
  const std::vector<RecordedBatch> &c = Batches();
  ASSERT_EQ(c.size(), 2u);
  // Vertex 1 of the border is its right end: 40 percent of a 100-wide box, plus the nudge.
  EXPECT_NEAR(c[1].X(1), 40.01f, 1e-4f);
}

TEST_F(RecordingDrawTest, ZComesFromTheDrawingDepth) {
  // The depth is a global read while drawing. It is put back before the checks, so a failing
  // assertion cannot carry 7 into later tests, and the recorded vertices must still hold the old
  // value.
  g_DrawDepth = 7.0f;
  Draw_Circle(5, 5, 2, true);
  Draw_Rectangle(0, 0, 1, 1, false);
  g_DrawDepth = 0.0f;
  const std::vector<RecordedBatch> &b = Batches();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_FLOAT_EQ(b[0].Pos(3)[2], 7.0f);
  EXPECT_FLOAT_EQ(b[1].Pos(5)[2], 7.0f);
}

// ---------------------------------------------------------------- pixels

class PrimitivePixels : public GLDrawTest {};

TEST_F(PrimitivePixels, LineRectanglesCircleAndTriangle) {
  Draw_SetColour(0xFFFFFF);
  Draw_Line(4, 4, 30, 4);
  std::vector<uint8_t> f = Grab();
  EXPECT_TRUE(Lit(f, 10, 4));
  EXPECT_TRUE(Lit(f, 29, 4));
  EXPECT_FALSE(Lit(f, 10, 6));
  EXPECT_FALSE(Lit(f, 10, 2));

  // Each shape needs a cleared frame, because Grab() returns the whole picture and the lit box and
  // count would include earlier shapes.
  Graphics::ClearAll(0xFF000000u);
  Draw_Rectangle(10, 10, 20, 20, false);
  f = Grab();
  int x0, y0, x1, y1;
  EXPECT_TRUE(LitBoxIs(f, 10, 10, 20, 20)); // the far edge is drawn: 11 pixels across
  // Columns and rows 10 to 20 inclusive make 11 * 11 = 121 pixels.
  EXPECT_EQ(LitCount(f), 121);

  Graphics::ClearAll(0xFF000000u);
  Draw_Rectangle(10, 10, 20, 20, true);
  f = Grab();
  EXPECT_TRUE(LitBoxIs(f, 10, 10, 20, 20));
  EXPECT_TRUE(Lit(f, 15, 10));
  EXPECT_TRUE(Lit(f, 20, 15));
  EXPECT_TRUE(Lit(f, 20, 20));
  EXPECT_FALSE(Lit(f, 15, 15)); // hollow

  Graphics::ClearAll(0xFF000000u);
  Draw_SetColour(0x00FF00);
  Draw_Circle(40, 30, 10, false);
  f = Grab();
  ASSERT_TRUE(LitBox(f, &x0, &y0, &x1, &y1));
  // The edge of a circle made of straight segments may fall a pixel either way, hence the
  // tolerance.
  EXPECT_NEAR(x0, 30, 1);
  EXPECT_NEAR(x1, 49, 1);
  EXPECT_NEAR(y0, 20, 1);
  EXPECT_NEAR(y1, 39, 1);
  EXPECT_EQ(At(f, 40, 30).g, 255);
  EXPECT_EQ(At(f, 40, 30).r, 0);
  EXPECT_FALSE(Lit(f, 31, 21)); // the box's corner is outside the circle

  Graphics::ClearAll(0xFF000000u);
  Draw_Circle(40, 30, 10, true);
  f = Grab();
  EXPECT_FALSE(Lit(f, 40, 30));
  // Either column will do, since the rightmost point lies on x = 50, at the border between two
  // pixels.
  EXPECT_TRUE(Lit(f, 50, 30) || Lit(f, 49, 30));

  Graphics::ClearAll(0xFF000000u);
  // Colours keep red in the lowest byte, so this is red and not blue.
  Draw_SetColour(0x0000FF);
  Draw_Triangle(60, 10, 90, 10, 60, 40, false);
  f = Grab();
  EXPECT_EQ(At(f, 65, 15).r, 255);
  // The long side joins (90, 10) and (60, 40), where x + y = 100. The point (85, 35) sums to 120
  // and is outside, while (61, 36) sums to 97 and is inside.
  EXPECT_FALSE(Lit(f, 85, 35)); // beyond the hypotenuse
  EXPECT_TRUE(Lit(f, 61, 36));
}

TEST_F(PrimitivePixels, ClearAndAlpha) {
  Draw_ClearAlpha(0x0000FF, 1.0f);
  std::vector<uint8_t> f = Grab();
  EXPECT_EQ(At(f, 50, 50).r, 255);
  // An opaque black background makes the blend predictable: white at alpha 0.5 over it gives about
  // 127 in each channel.
  Draw_Clear(0xFF000000u);
  Draw_SetColour(0xFFFFFF);
  Draw_SetAlpha(0.5f);
  Draw_Rectangle(0, 0, 10, 10, false);
  f = Grab();
  EXPECT_NEAR(At(f, 5, 5).r, 127, 2);
}

} // namespace
