// What posed slots hand the vertex batch, recorded without a GL context:
// corner order, colours, mesh triangles, and nothing for bounding boxes.
#include "SkeletonFixtures.h"
#include "draw/DrawGL.h"

namespace {

using namespace skeletontest;

class SkeletonBatches : public drawtest::RecordingDrawTest {
protected:
  void SetUp() override {
    drawtest::RecordingDrawTest::SetUp();
    atlas = ReadAtlas(KnightAtlas());
    std::string error;
    data = ReadData(KnightJson(), atlas.get(), &error);
    ASSERT_NE(data, nullptr) << error;
  }
  // Every recorded vertex, in order.
  struct Vertex {
    float x, y;
    uint32_t colour;
  };
  std::vector<Vertex> Vertices() {
    std::vector<Vertex> out;
    for (const drawtest::RecordedBatch &b : Batches()) {
      EXPECT_EQ(b.kind, pr_trianglelist);
      EXPECT_EQ(b.layout, VERTEX_LAYOUT_TEX_COLOUR_POS);
      for (int i = 0; i < b.count; ++i) out.push_back({b.X(i), b.Y(i), b.Colour(i)});
    }
    return out;
  }
  std::unique_ptr<skel::Atlas> atlas;
  std::unique_ptr<skel::SkeletonData> data;
};

TEST_F(SkeletonBatches, SlotsInDrawOrderWithTheirColour) {
  skel::Skeleton sk(data.get());
  sk.x = 100;
  sk.y = 50;
  sk.UpdateWorldTransform();
  CSkeletonSprite::DrawSlots(sk, 255, 0.5f);
  const std::vector<Vertex> v = Vertices();
  // Region 6, mesh 6, skinned mesh 3; the bounding box and the empty slot nothing.
  ASSERT_EQ(v.size(), 15u);
  for (const Vertex &p : v) EXPECT_EQ(p.colour, 0x7F0000FFu) << "(255, 0, 0, 127)";
  // The region's corners c1, c2, c3, c3, c0, c1: upper left, upper right, bottom right, bottom left.
  const float want[6][2] = {{90, 30}, {110, 30}, {110, 50}, {110, 50}, {90, 50}, {90, 30}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(v[i].x, want[i][0]) << i;
    EXPECT_FLOAT_EQ(v[i].y, want[i][1]) << i;
  }
  // The mesh follows its triangle list (0, 1, 2, 2, 3, 0) on the arm at (110, 40).
  EXPECT_FLOAT_EQ(v[6].x, 110);
  EXPECT_FLOAT_EQ(v[6].y, 42);
  EXPECT_FLOAT_EQ(v[8].x, 118);
  EXPECT_FLOAT_EQ(v[8].y, 38);
  EXPECT_FLOAT_EQ(v[11].x, v[6].x);
  // The skinned mesh blends its bones.
  EXPECT_FLOAT_EQ(v[13].x, 109);
  EXPECT_FLOAT_EQ(v[13].y, 40);
}

TEST_F(SkeletonBatches, BoxesAndEmptyBoundsDrawOnlyLines) {
  skel::Skeleton sk(data.get());
  for (skel::Slot &s : sk.slots)
    if (s.attachment != nullptr && s.attachment->type != skel::ATTACHMENT_BOUNDING_BOX) s.attachment = nullptr;
  sk.UpdateWorldTransform();
  CSkeletonSprite::DrawSlots(sk, 0xFFFFFF, 1.0f);
  EXPECT_TRUE(Batches().empty()) << "a bounding box slot draws nothing";
  skel::SkeletonBounds bounds;
  bounds.Update(sk);
  CSkeletonSprite::DrawBoundingBoxes(bounds);
  size_t lines = 0;
  for (const drawtest::RecordedBatch &b : Batches()) lines += static_cast<size_t>(b.count);
  EXPECT_GT(lines, 0u);
  drawtest::RecordedBatches().clear();
  skel::SkeletonBounds empty;
  CSkeletonSprite::DrawBoundingBoxes(empty);
  size_t emptyLines = 0;
  for (const drawtest::RecordedBatch &b : Batches()) emptyLines += static_cast<size_t>(b.count);
  EXPECT_LT(emptyLines, lines) << "the box's four sides and no polygon";
}

} // namespace
