// Vector drawing without a device: every batch the renderer would draw is
// recorded with the stencil and colour-mask states it was drawn under.
#include "VectorFixtures.h"

#include <cstring>

#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Sprite/Sprite_Main.h"
#include "draw/DrawGL.h"

namespace {

using namespace vectortest;

struct StateBatch {
  int count, layout;
  GLTexture *texture;
  int stencil, func, pass, ref, colourMask;
  std::vector<uint8_t> bytes;
  uint32_t Colour(int i) const {
    uint32_t c;
    std::memcpy(&c, &bytes[static_cast<size_t>(i) * layout + (layout == 16 ? 12 : 8)], 4);
    return c;
  }
  float X(int i) const {
    float v;
    std::memcpy(&v, &bytes[static_cast<size_t>(i) * layout + (layout == 16 ? 0 : 12)], 4);
    return v;
  }
  float Y(int i) const {
    float v;
    std::memcpy(&v, &bytes[static_cast<size_t>(i) * layout + (layout == 16 ? 4 : 16)], 4);
    return v;
  }
};

std::vector<StateBatch> &Recorded() {
  static std::vector<StateBatch> batches;
  return batches;
}

class VectorDraw : public drawtest::RecordingDrawTest {
protected:
  void SetUp() override {
    drawtest::RecordingDrawTest::SetUp();
    g_GraphicsBackend.drawBatch = [](int32_t, int32_t count, const void *v, int32_t layout, GLTexture *t) {
      const auto *b = static_cast<const uint8_t *>(v);
      const int32_t *applied = RenderStateManager::State.applied;
      Recorded().push_back({count, layout, t, applied[25], applied[29], applied[28], applied[30], applied[24],
                            std::vector<uint8_t>(b, b + count * layout)});
    };
    Recorded().clear();
    m_aa = VectorAAEnabled;
    VectorAAEnabled = false;
    Matrix4x4 identity;
    Matrix_Identity(&identity);
    for (int kind : {MATRIX_VIEW, MATRIX_PROJECTION, MATRIX_WORLD}) Graphics::SetMatrix(kind, &identity);
  }
  void TearDown() override {
    VectorAAEnabled = m_aa;
    Recorded().clear();
    drawtest::RecordingDrawTest::TearDown();
  }
  static std::vector<StateBatch> &Draw(CSprite &s, int frame = 0, float x = 0, float y = 0) {
    s.DrawVector(frame, 0, 0, x, y, 1, 1, 0, 0xFFFFFF, 1);
    Graphics::Flush();
    return Recorded();
  }
  bool m_aa = false;
};

// Squares of sides 20 twentieths apart, so each batch tells its items apart.
std::vector<VectorItemData> Squares(int n) {
  std::vector<VectorItemData> items;
  for (int i = 0; i < n; ++i) items.push_back(VectorSquare(i, 20.0f * (i + 1), 255, 255, 255));
  return items;
}

TEST_F(VectorDraw, SolidSquareGoesThroughTheWorldMatrix) {
  VectorData d = OneFrame({VectorSquare(1, 200, 255, 0, 0)}, {Place(0, 1, 100, 40)});
  auto s = Load(WriteVectorData(d));
  ASSERT_NE(s, nullptr);
  s->DrawVector(0, 2, 1, 50, 30, 2, 1, 0, 0xFFFFFF, 1);
  Graphics::Flush();
  std::vector<StateBatch> &b = Recorded();
  ASSERT_EQ(b.size(), 1u);
  ASSERT_EQ(b[0].count, 6);
  EXPECT_EQ(b[0].layout, VERTEX_LAYOUT_POS_COLOUR);
  EXPECT_EQ(b[0].texture, nullptr);
  // Vertex (0, 0) of the item, placed at (100, 40) twentieths, origin (2, 1)
  // pixels, x scale 2, at (50, 30): x = 50 + 2 * (5 - 2), y = 30 + 2 - 1.
  EXPECT_FLOAT_EQ(b[0].X(0), 56.0f);
  EXPECT_FLOAT_EQ(b[0].Y(0), 31.0f);
  EXPECT_FLOAT_EQ(b[0].X(1), 76.0f);      // (200, 0): ten pixels on, scaled by 2
  EXPECT_EQ(b[0].Colour(0), 0xFE0000FEu); // (255 x 255) >> 8 per channel
  EXPECT_EQ(b[0].stencil, 0);
}

TEST_F(VectorDraw, ColourTransformAndAlpha) {
  VectorData d = OneFrame({VectorSquare(1, 200, 200, 100, 50, 255)}, {Place(0, 1)});
  VectorCommandData &c = d.frames[0].commands[0];
  c.multiply[0] = 128;  // red halved
  c.add[1] = 30;        // green raised
  c.multiply[2] = -256; // blue: negative ends at 0 for solid fills
  auto s = Load(WriteVectorData(d));
  ASSERT_NE(s, nullptr);
  s->DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0.5f);
  Graphics::Flush();
  ASSERT_EQ(Recorded().size(), 1u);
  const uint32_t colour = Recorded()[0].Colour(0);
  EXPECT_EQ(colour & 0xFF, 99u);         // (200 * 255 >> 8) = 199, * 128 >> 8
  EXPECT_EQ((colour >> 8) & 0xFF, 129u); // (100 * 255 >> 8) = 99, + 30
  EXPECT_EQ((colour >> 16) & 0xFF, 0u);
  EXPECT_EQ(colour >> 24, 126u); // (255 * 127) >> 8
}

TEST_F(VectorDraw, MaskWithDrawFlagZeroStillOpens) {
  VectorData d = OneFrame(Squares(2), {Place(0, 1, 0, 0, 5), Place(1, 2)});
  d.frames[0].commands[0].drawFlag = 0;
  auto s = Load(WriteVectorData(d));
  ASSERT_NE(s, nullptr);
  std::vector<StateBatch> &b = Draw(*s);
  ASSERT_EQ(b.size(), 1u); // the mask itself emits nothing
  EXPECT_EQ(b[0].count, 6);
  EXPECT_EQ(b[0].stencil, 1);
  EXPECT_EQ(b[0].func, 3);
  EXPECT_EQ(b[0].pass, 1);
  EXPECT_EQ(b[0].ref, 1);
  EXPECT_EQ(b[0].colourMask, 15);
}

TEST_F(VectorDraw, ClipDepthFiveOverDepthsThreeToSix) {
  // The mask is item 0 (6 vertices); the contents are items 1 to 4.
  VectorData d = OneFrame(Squares(5), {Place(0, 2, 0, 0, 5), Place(1, 3), Place(2, 4), Place(3, 5), Place(4, 6)});
  auto s = Load(WriteVectorData(d));
  ASSERT_NE(s, nullptr);
  RenderStateManager::SetRenderState(24, 15);
  std::vector<StateBatch> &b = Draw(*s);
  ASSERT_EQ(b.size(), 4u);
  struct Want {
    int count, stencil, func, pass, ref, colourMask;
  };
  const Want want[4] = {
      {6, 1, 8, 7, 0, 0},   // the mask adds 1 where it covers, drawing no colour
      {18, 1, 3, 1, 1, 15}, // depths 3, 4 and 5 where the stencil equals 1
      {6, 1, 8, 8, 1, 0},   // the mask closes before depth 6: its 1 taken away
      {6, 0, 3, 1, 0, 15},  // depth 6 with the stencil test off
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b[i].count, want[i].count);
    EXPECT_EQ(b[i].stencil, want[i].stencil);
    EXPECT_EQ(b[i].func, want[i].func);
    EXPECT_EQ(b[i].pass, want[i].pass);
    EXPECT_EQ(b[i].ref, want[i].ref);
    EXPECT_EQ(b[i].colourMask, want[i].colourMask);
  }
  EXPECT_FLOAT_EQ(b[2].X(1), 1.0f); // the closing draw is the mask item again
  // Everything the draw changed is put back.
  EXPECT_EQ(RenderStateManager::GetRenderState(25), 0);
  EXPECT_EQ(RenderStateManager::GetRenderState(29), 8);
  EXPECT_EQ(RenderStateManager::GetRenderState(28), 1);
  EXPECT_EQ(RenderStateManager::GetRenderState(24), 15);
}

TEST_F(VectorDraw, MasksStillOpenAtTheEndAreDrawnOnceMore) {
  VectorData d = OneFrame(Squares(2), {Place(0, 1, 0, 0, 9), Place(1, 2)});
  auto s = Load(WriteVectorData(d));
  ASSERT_NE(s, nullptr);
  std::vector<StateBatch> &b = Draw(*s);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[2].pass, 8);
  EXPECT_EQ(b[2].colourMask, 0);
}

// A square with a line and fringes on both.
VectorData FringedSquare() {
  VectorData d = OneFrame({VectorFringedSquare(1, 200)}, {Place(0, 1)});
  d.version = 6;
  return d;
}

TEST_F(VectorDraw, AntiAliasingOffDrawsFillAndLineTrianglesOnly) {
  auto s = Load(WriteVectorData(FringedSquare()));
  ASSERT_NE(s, nullptr);
  Matrix4x4 w;
  Matrix_Identity(&w);
  const VectorCommand &c = s->GetVectorFrames()->frames[0].commands[0];
  EXPECT_EQ(s->DrawVectorItem(c, w, w, 0xFFFFFFFFu, 0x00FFFFFFu, false), 4);
  EXPECT_EQ(s->DrawVectorItem(c, w, w, 0xFFFFFFFFu, 0x00FFFFFFu, true), 4 + 2 * 3 + 2 * 1);
  Graphics::Flush();
  int vertices = 0;
  for (const StateBatch &b : Recorded()) vertices += b.count;
  EXPECT_EQ(vertices, 12 + 12 + 18 + 6);
  // Through DrawVector with the switch off: no fringe.
  Recorded().clear();
  VectorAAEnabled = false;
  std::vector<StateBatch> &b = Draw(*s);
  vertices = 0;
  for (const StateBatch &batch : b) vertices += batch.count;
  EXPECT_EQ(vertices, 12);
}

TEST_F(VectorDraw, FringeVerticesCarryTheFringeColour) {
  auto s = Load(WriteVectorData(FringedSquare()));
  ASSERT_NE(s, nullptr);
  VectorAAEnabled = true;
  std::vector<StateBatch> &b = Draw(*s);
  ASSERT_FALSE(b.empty());
  // The first edge: fill 0, fill 1, fringe 0, fringe 0, fill 1, fringe 1.
  EXPECT_EQ(b[0].Colour(0) >> 24, 254u);
  EXPECT_EQ(b[0].Colour(2) >> 24, 0u);
  EXPECT_EQ(b[0].Colour(4) >> 24, 254u);
  EXPECT_EQ(b[0].Colour(5) >> 24, 0u);
  EXPECT_LT(b[0].Y(2), b[0].Y(0)); // the normal (0, -1) moves the fringe up
}

TEST_F(VectorDraw, UnknownBitmapIdDrawsNothing) {
  VectorData d = OneFrame({VectorSquare(1, 200, 255, 255, 255)}, {Place(0, 1)});
  VectorFill &f = d.items[0].groups[0].fills[0];
  f.kind = 3;
  f.bitmapId = 77;
  auto s = Load(WriteVectorData(d));
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(Draw(*s).empty());
}

TEST_F(VectorDraw, CommandsOfOtherItemsDrawNothing) {
  VectorItemData bitmap;
  bitmap.type = 2;
  bitmap.id = 2;
  bitmap.format = 10;
  VectorData d = OneFrame({bitmap, VectorSquare(1, 200, 255, 255, 255)}, {Place(0, 1), Place(5, 2), Place(-1, 3)});
  auto s = Load(WriteVectorData(d));
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(Draw(*s).empty());
}

TEST_F(VectorDraw, FrameEqualToTheCountDrawsFrameZero) {
  VectorData d = OneFrame({VectorSquare(1, 20, 255, 255, 255), VectorSquare(2, 40, 255, 255, 255)}, {Place(0, 1)});
  VectorFrameData second;
  second.commands = {Place(1, 1)};
  d.frames.push_back(second);
  auto s = Load(WriteVectorData(d));
  ASSERT_NE(s, nullptr);
  for (int frame : {2, -2, 0}) {
    SCOPED_TRACE(frame);
    Recorded().clear();
    std::vector<StateBatch> &b = Draw(*s, frame);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_FLOAT_EQ(b[0].X(1), 1.0f); // item 0, one pixel wide
  }
  Recorded().clear();
  EXPECT_FLOAT_EQ(Draw(*s, 3)[0].X(1), 2.0f);
}

// The tiled draw: one draw per column and row over the area. Each draw of the
// square is six vertices whose first is the item's corner (0, 0).
TEST_F(VectorDraw, TiledColumnsAcrossTheArea) {
  VectorData d = OneFrame({VectorSquare(1, 600, 255, 255, 255)}, {Place(0, 1)}, 600, 600); // 30 x 30 pixels
  auto s = Load(WriteVectorData(d));
  ASSERT_NE(s, nullptr);
  s->DrawTiledVector(0, 10, 5, 1, 1, true, true, 0, 0, 100, 30, 0xFFFFFF, 1);
  Graphics::Flush();
  std::vector<std::pair<float, float>> corners;
  for (const StateBatch &b : Recorded())
    for (int i = 0; i + 5 < b.count; i += 6) corners.push_back({b.X(i), b.Y(i)});
  ASSERT_EQ(corners.size(), 10u); // five columns, two rows
  std::vector<float> firstRow;
  for (const auto &c : corners)
    if (c.second == corners[0].second) firstRow.push_back(c.first);
  EXPECT_EQ(firstRow, (std::vector<float>{-20, 10, 40, 70, 100}));
  EXPECT_FLOAT_EQ(corners[0].second, -25.0f);
}

} // namespace
