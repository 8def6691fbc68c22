// The graphics recorder: strips and fans become lists, the growth of its
// lists, recolouring by the colour key, buffer chunks and drawing.
#include "d3d/d3d_fixture_vbuf.h"

#include <vector>

#include "Files/Graphics_API/GraphicsRecorder.h"

namespace vbuftest {
namespace {

// Feeds vertices whose x is their own index into a GraphicsRecorder and reads its lists back as
// index sequences, so a dropped or reordered vertex shows at once. The first fixture looks at the
// lists alone: Record appends, SetColour names the key and ReplaceColour rewrites the vertices
// that carry it. The second one draws and reads the window back to check place, colour and
// texture. Both free the recorder in TearDown, so no vertices or buffers pass from one test to the
// next.
std::vector<VertexPosNormalColourTex> Numbered(int n, uint32_t colour = 0xFF0000FFu) {
  std::vector<VertexPosNormalColourTex> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = {static_cast<float>(i), 0, 0, 0, 0, 0, colour, 0, 0};
  return v;
}
// Stops at count, not capacity, because the slots past count hold nothing recorded. The cast back
// to int is exact for the small whole numbers used here.
std::vector<int> Order(const RecorderVertexList &list) {
  std::vector<int> out;
  for (int i = 0; i < list.count; ++i) out.push_back(static_cast<int>(list.vertices[i].x));
  return out;
}

class RecorderTest : public ::testing::Test {
protected:
  void TearDown() override { r.Free(); }
  GraphicsRecorder r;
};

TEST_F(RecorderTest, StripsFansAndLineStripsBecomeLists) {
  // Five strip vertices give three triangles, nine entries. The middle one is stored as 3, 2, 1 so
  // that it winds the same way as its neighbours.
  r.Record(pr_trianglestrip, 5, Numbered(5).data());
  EXPECT_EQ(Order(r.triangles), (std::vector<int>{0, 1, 2, 3, 2, 1, 2, 3, 4}));
  // A fan of n vertices adds 3 * (n - 2) entries, here 6 after the strip's 9, and its triangles
  // all start from vertex 0.
  r.Record(pr_trianglefan, 4, Numbered(4).data());
  EXPECT_EQ(r.triangles.count, 15);
  const std::vector<int> all = Order(r.triangles);
  EXPECT_EQ(std::vector<int>(all.begin() + 9, all.end()), (std::vector<int>{0, 1, 2, 0, 2, 3}));
  r.Record(pr_linestrip, 4, Numbered(4).data());
  EXPECT_EQ(Order(r.lines), (std::vector<int>{0, 1, 1, 2, 2, 3}));
  r.Record(pr_linelist, 2, Numbered(2).data());
  EXPECT_EQ(r.lines.count, 8);
  r.Record(pr_pointlist, 3, Numbered(3).data());
  // 99 is none of the primitive constants used here; its vertices land among the points, 3 + 2 =
  // 5.
  r.Record(99, 2, Numbered(2).data());
  EXPECT_EQ(r.points.count, 5);
  r.Record(pr_trianglelist, 3, Numbered(3).data());
  EXPECT_EQ(r.triangles.count, 18);
}

TEST_F(RecorderTest, ShortStripsAndFansRecordNothing) {
  r.Record(pr_linestrip, 1, Numbered(1).data());
  r.Record(pr_trianglestrip, 2, Numbered(2).data());
  r.Record(pr_trianglefan, 2, Numbered(2).data());
  // The pointer is real and only the count is zero, so it is the count that decides.
  r.Record(pr_trianglelist, 0, Numbered(1).data());
  EXPECT_EQ(r.lines.count, 0);
  EXPECT_EQ(r.triangles.count, 0);
}

TEST_F(RecorderTest, ListsGrowByDoublingAndShrinkToTheirCount) {
  r.Record(pr_trianglelist, 3, Numbered(3).data());
  EXPECT_EQ(r.triangles.capacity, 3);
  r.Record(pr_pointlist, 1, Numbered(1).data());
  r.Record(pr_trianglelist, 1, Numbered(1).data());
  EXPECT_EQ(r.triangles.capacity, 6);
  // Four are held and ten more come, so 14 are needed: 6 doubles to 12, still too few, then to 24.
  r.Record(pr_trianglelist, 10, Numbered(10).data());
  EXPECT_EQ(r.triangles.capacity, 24);
  EXPECT_EQ(r.triangles.count, 14);
  // A negative amount cuts the capacity down to the count and keeps the contents: entry 13 is
  // still the last of the ten, with x 9.
  GraphicsRecorder::Grow(&r.triangles, -1);
  EXPECT_EQ(r.triangles.capacity, 14);
  EXPECT_EQ(Order(r.triangles)[13], 9);
  GraphicsRecorder::Grow(&r.triangles, 0);
  EXPECT_EQ(r.triangles.count, 14);
}

TEST_F(RecorderTest, RecolouringChangesExactlyTheKeyedVertices) {
  // The key has bit 0 clear, while own has it set and so cannot equal any key.
  const uint32_t red = 0xFF0000FEu, own = 0xFF00FF01u, blue = 0xFFFF0000u;
  std::vector<VertexPosNormalColourTex> v = Numbered(6, red);
  v[1].colour = own;
  v[4].colour = own;
  r.Record(pr_trianglelist, 6, v.data());
  r.Record(pr_linelist, 2, Numbered(2, red).data());
  r.Record(pr_pointlist, 1, Numbered(1, own).data());
  r.SetColour(red);
  EXPECT_EQ(r.GetColour(), red);
  // Bit 0 of the new colour is dropped, so the key and the recoloured vertices become plain blue.
  r.ReplaceColour(blue | 1u);
  EXPECT_EQ(r.GetColour(), blue);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.triangles.vertices[i].colour, (i == 1 || i == 4) ? own : blue) << i;
  EXPECT_EQ(r.lines.vertices[0].colour, blue);
  EXPECT_EQ(r.points.vertices[0].colour, own);
}

TEST_F(RecorderTest, TheMixedMarkerIsNeverRecoloured) {
  r.Record(pr_trianglelist, 3, Numbered(3, 0xFF000001u).data());
  // With the marker as key, ReplaceColour changes neither the key nor the vertices; an ordinary
  // colour set afterwards takes effect again.
  r.SetColour(RECORDER_MIXED_COLOURS);
  EXPECT_EQ(r.GetColour(), 1u);
  r.ReplaceColour(0xFF00FF00u);
  EXPECT_EQ(r.GetColour(), 1u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r.triangles.vertices[i].colour, 0xFF000001u);
  r.SetColour(0xFF0000FFu);
  EXPECT_EQ(r.GetColour(), 0xFF0000FEu); // bit 0 always clear
}

class RecorderGLTest : public VbufGLTest {
protected:
  // The recorder goes first because its GL buffers have to be deleted before the base class takes
  // its setup down.
  void TearDown() override {
    r.Free();
    VbufGLTest::TearDown();
  }
  GraphicsRecorder r;
};

TEST_F(RecorderGLTest, TwoMillionTriangleVerticesMakeThreeBuffers) {
  std::vector<VertexPosNormalColourTex> v(2000000, VertexPosNormalColourTex{0, 0, 0, 0, 0, 0, 0, 0, 0});
  // A chunk holds 999999 vertices, a multiple of three, so no triangle is split between two
  // buffers. 2000000 - 2 * 999999 leaves 2 for the third.
  RecorderBufferSet *set = GraphicsRecorder::CreateBuffers(v.data(), 2000000);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->chunkCount, 3);
  EXPECT_EQ(set->chunks[0].count, 999999);
  EXPECT_EQ(set->chunks[1].count, 999999);
  EXPECT_EQ(set->chunks[2].count, 2);
  EXPECT_NE(set->chunks[0].buffer, set->chunks[2].buffer);
  r.triangleBuffers = set; // freed with the recorder
}

TEST_F(RecorderGLTest, DrawsTrianglesFromBuffersMovedAndRecolouredInPlace) {
  // A triangle covering the left half of the window from (0, 0), drawn 48 to the right.
  const uint32_t red = 0xFF0000FEu;
  const VertexPosNormalColourTex tri[3] = {
      {0, 0, 0, 0, 0, 0, red, 0, 0}, {48, 0, 0, 0, 0, 0, red, 0, 0}, {0, 64, 0, 0, 0, 0, red, 0, 0}};
  r.Record(pr_trianglelist, 3, tri);
  r.SetColour(red);
  r.Draw(48, 0, 0, nullptr);
  ASSERT_NE(r.triangleBuffers, nullptr);
  std::vector<uint8_t> f = Grab();
  EXPECT_GT(At(f, 52, 4).r, 200);
  EXPECT_LT(At(f, 52, 4).b, 50);
  EXPECT_LT(At(f, 4, 4).r, 50); // not at the origin
  // The buffers still hold the old red, so recolouring drops them and the next Draw builds new
  // ones from the changed list.
  r.ReplaceColour(0xFFFF0000u);
  EXPECT_EQ(r.triangleBuffers, nullptr);
  Graphics::ClearAll(0xFF000000u);
  r.Draw(48, 0, 0, nullptr);
  f = Grab();
  EXPECT_GT(At(f, 52, 4).b, 200);
  EXPECT_LT(At(f, 52, 4).r, 50);
  // The world matrix is as it was.
  Matrix4x4 world;
  D3D_GetMatrix(MATRIX_WORLD, &world);
  // Element 12 is the x translation; a matrix left unrestored would show 48 here.
  EXPECT_EQ(world.m[12], 0.0f);
}

TEST_F(RecorderGLTest, LinesAndPointsGoThroughTheBatchAndATextureIsResolvedEachDraw) {
  const int page = SolidTexture(0xFF00FF00u);
  // y 10.5 is the middle of pixel row 10, so the line covers the row that is sampled below. White
  // vertices let the texture colour through unchanged.
  VertexPosNormalColourTex line[2] = {{0, 10.5f, 0, 0, 0, 0, 0xFFFFFFFFu, 0.5f, 0.5f},
                                      {96, 10.5f, 0, 0, 0, 0, 0xFFFFFFFFu, 0.5f, 0.5f}};
  r.Record(pr_linelist, 2, line);
  r.textureId = page;
  r.Draw(0, 0, 0, Texture_ResolveHandle(r.textureId, nullptr));
  std::vector<uint8_t> f = Grab();
  EXPECT_GT(At(f, 40, 10).g, 200);
  EXPECT_LT(At(f, 40, 10).r, 50);
  // Freed since: drawn untextured (white), never through the freed record.
  Texture_Free(page);
  Graphics::ClearAll(0xFF000000u);
  // The recorder keeps the id, and the pointer is looked up anew for this draw; the freed id
  // resolves to null.
  r.Draw(0, 0, 0, Texture_ResolveHandle(r.textureId, nullptr));
  EXPECT_EQ(r.texture, nullptr);
  f = Grab();
  EXPECT_GT(At(f, 40, 10).r, 200);
  EXPECT_GT(At(f, 40, 10).g, 200);
}

} // namespace
} // namespace vbuftest
