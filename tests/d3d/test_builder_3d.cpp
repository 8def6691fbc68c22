// The 3-D primitive builder and the solid shapes: the lists handed on (caught
// at the recorder callback or in the batch), their splits and continuations,
// colour marks, step clamps and the texture repeat setting.
#include "d3d/d3d_fixture.h"

namespace {

using d3dtest::CallReal;
using d3dtest::CatchLists;
using d3dtest::Handed;
using d3dtest::Vertex3D;

class Builder3D : public d3dtest::D3DTest {
protected:
  static void Vertices(int n) {
    for (int i = 0; i < n; ++i) D3D_Vertex(static_cast<float>(i), 0, 0);
  }
};

TEST_F(Builder3D, LongTriangleListsGoOnInWholeTriangles) {
  CatchLists();
  D3D_PrimitiveBegin(pr_trianglelist, -1);
  Vertices(2000);
  D3D_PrimitiveEnd();
  auto &h = Handed();
  ASSERT_EQ(h.size(), 2u); // the last two vertices make no triangle
  EXPECT_EQ(h[0].v.size(), 999u);
  EXPECT_EQ(h[1].v.size(), 999u);
  EXPECT_FLOAT_EQ(h[1].v[0].x, 999.0f);
  EXPECT_EQ(h[0].kind, pr_trianglelist);
}

TEST_F(Builder3D, FanContinuationsKeepTheirCentre) {
  CatchLists();
  D3D_PrimitiveBegin(pr_trianglefan, -1);
  Vertices(2500);
  D3D_PrimitiveEnd();
  auto &h = Handed();
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0].v.size(), 1000u);
  for (size_t i = 1; i < h.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(h[i].v[0].x, 0.0f);                       // the first list's centre
    EXPECT_FLOAT_EQ(h[i].v[1].x, h[i - 1].v.back().x);        // the last vertex handed on
    EXPECT_FLOAT_EQ(h[i].v[2].x, h[i - 1].v.back().x + 1.0f); // then the next new one
  }
  // 1000 + 998 new + 502 new, each continuation with its two carried vertices.
  EXPECT_EQ(h[1].v.size(), 1000u);
  EXPECT_EQ(h[2].v.size(), 504u);
}

TEST_F(Builder3D, StripAndLineStripContinuations) {
  CatchLists();
  // A strip of 1000 (even) carries its last two.
  D3D_PrimitiveBegin(pr_trianglestrip, -1);
  Vertices(1001);
  D3D_PrimitiveEnd();
  ASSERT_EQ(Handed().size(), 2u);
  ASSERT_EQ(Handed()[1].v.size(), 3u);
  EXPECT_FLOAT_EQ(Handed()[1].v[0].x, 998.0f);
  EXPECT_FLOAT_EQ(Handed()[1].v[1].x, 999.0f);
  EXPECT_FLOAT_EQ(Handed()[1].v[2].x, 1000.0f);
  // A strip split at an odd count repeats a vertex to keep the winding.
  Handed().clear();
  D3D_PrimitiveBegin(pr_trianglestrip, -1);
  Vertices(5);
  D3D_PrimitiveSplit();
  D3D_PrimitiveEnd();
  auto &h = Handed();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].v.size(), 5u);
  ASSERT_EQ(h[1].v.size(), 3u);
  EXPECT_FLOAT_EQ(h[1].v[0].x, 3.0f);
  EXPECT_FLOAT_EQ(h[1].v[1].x, 3.0f);
  EXPECT_FLOAT_EQ(h[1].v[2].x, 4.0f);
  // A line strip carries its last vertex.
  Handed().clear();
  D3D_PrimitiveBegin(pr_linestrip, -1);
  Vertices(1002);
  D3D_PrimitiveEnd();
  ASSERT_EQ(h.size(), 2u);
  ASSERT_EQ(h[1].v.size(), 3u);
  EXPECT_FLOAT_EQ(h[1].v[0].x, 999.0f);
}

TEST_F(Builder3D, ListsReachTheBatchInTheFullLayout) {
  D3D_PrimitiveBegin(pr_trianglelist, -1);
  Vertices(4);
  D3D_PrimitiveEnd();
  D3D_PrimitiveEnd(); // the count is not reset
  D3D_PrimitiveBegin(7, -1);
  Vertices(10);
  D3D_PrimitiveEnd(); // a bad kind hands nothing on
  D3D_PrimitiveBegin(pr_linelist, -1);
  Vertices(1);
  D3D_PrimitiveEnd(); // no whole primitive
  auto &b = Batches();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].layout, VERTEX_LAYOUT_POS_NORMAL_COLOUR_TEX);
  EXPECT_EQ(b[0].count, 8);
  EXPECT_EQ(b[0].texture, nullptr);
}

TEST_F(Builder3D, ColourMarksInBitZero) {
  Draw_SetColour(0x00332211u); // odd red
  D3D_PrimitiveBegin(pr_pointlist, -1);
  D3D_Vertex(0, 0, 0);
  D3D_VertexColour(0, 0, 0, 0, 1.0f);
  D3D_VertexNormalColour(0, 0, 0, 1, 2, 3, 0x00AA00u, 0.5f);
  D3D_VertexTextureColour(0, 0, 0, 0.5f, 0.25f, 0x0000FEu, 1.0f);
  D3D_VertexNormalTextureColour(0, 0, 0, 0, 0, 1, 1, 1, 0x0000FFu, 0.0f);
  D3D_VertexNormal(1, 2, 3, 4, 5, 6);
  D3D_VertexNormalTexture(1, 2, 3, 4, 5, 6, 7, 8);
  D3D_VertexTexture(0, 0, 0, 0.5f, 0.5f);
  D3D_PrimitiveEnd();
  auto &b = Batches();
  ASSERT_EQ(b.size(), 1u);
  ASSERT_EQ(b[0].count, 8);
  EXPECT_EQ(Vertex3D(b[0], 0).colour, 0xFF332210u); // the draw colour, one lower
  EXPECT_EQ(Vertex3D(b[0], 1).colour, 0xFF000001u); // black carries its mark
  EXPECT_EQ(Vertex3D(b[0], 2).colour, 0x7F00AA01u);
  EXPECT_FLOAT_EQ(Vertex3D(b[0], 2).ny, 2.0f);
  EXPECT_EQ(Vertex3D(b[0], 3).colour, 0xFF0000FFu);
  EXPECT_FLOAT_EQ(Vertex3D(b[0], 3).u, 0.5f);
  EXPECT_EQ(Vertex3D(b[0], 4).colour, 0x000000FFu);
  EXPECT_EQ(Vertex3D(b[0], 5).colour, 0xFF332210u);
  EXPECT_FLOAT_EQ(Vertex3D(b[0], 5).nz, 6.0f);
  EXPECT_FLOAT_EQ(Vertex3D(b[0], 6).v, 8.0f);
  EXPECT_FLOAT_EQ(Vertex3D(b[0], 7).u, 0.5f);
}

TEST_F(Builder3D, BuiltinsRoundColoursStepsAndSwitches) {
  CatchLists();
  CallReal("d3d_primitive_begin", {pr_pointlist});
  CallReal("d3d_vertex_colour", {0, 0, 0, 254.5, 1});
  CallReal("d3d_vertex_color", {0, 0, 0, 255.5, 1});
  CallReal("d3d_vertex_normal_texture_colour", {1, 2, 3, 4, 5, 6, 7, 8, 9, 1});
  CallReal("d3d_vertex_normal_texture_color", {1, 2, 3, 4, 5, 6, 7, 8, 9, 1});
  CallReal("d3d_primitive_end", {});
  auto &h = Handed();
  ASSERT_EQ(h.size(), 1u);
  ASSERT_EQ(h[0].v.size(), 4u);
  EXPECT_EQ(h[0].v[0].colour & 0xFFFFFFu, 255u); // 254 with its mark
  EXPECT_EQ(h[0].v[1].colour & 0xFFFFFFu, 257u); // 256 with its mark
  EXPECT_EQ(h[0].v[2].colour, h[0].v[3].colour);
  EXPECT_FLOAT_EQ(h[0].v[2].u, 7.0f);
  // Steps 2.5 pass 2 (raised to 3), closed 0.5 is true: top fan, side, bottom fan.
  h.clear();
  CallReal("d3d_draw_cylinder", {0, 0, 0, 10, 10, 10, -1, 1, 1, 0.5, 2.5});
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0].v.size(), 5u);
  EXPECT_EQ(h[1].v.size(), 8u);
  EXPECT_EQ(h[2].v.size(), 5u);
  h.clear();
  CallReal("d3d_draw_cylinder", {0, 0, 0, 10, 10, 10, -1, 1, 1, 0.49, 500});
  ASSERT_EQ(h.size(), 1u); // open
  EXPECT_EQ(h[0].v.size(), 2u * 129u);
}

TEST_F(Builder3D, ShapesHandOnTheirLists) {
  CatchLists();
  auto &h = Handed();
  struct Case {
    const char *name;
    std::vector<double> args;
    std::vector<std::pair<int, size_t>> lists; // kind, vertices
  } cases[] = {
      {"d3d_draw_block", {0, 0, 0, 1, 2, 3, -1, 1, 1}, {{pr_trianglelist, 36}}},
      {"d3d_draw_cone", {0, 0, 0, 1, 1, 1, -1, 1, 1, 1, 4}, {{pr_trianglestrip, 10}, {pr_trianglefan, 6}}},
      {"d3d_draw_cone", {0, 0, 0, 1, 1, 1, -1, 1, 1, 0, 4}, {{pr_trianglestrip, 10}}},
      {"d3d_draw_wall", {0, 0, 0, 3, 4, 5, -1, 1, 1}, {{pr_trianglefan, 4}}},
      {"d3d_draw_floor", {0, 0, 0, 3, 4, 5, -1, 1, 1}, {{pr_trianglefan, 4}}},
      {"d3d_draw_wall", {1, 1, 0, 1, 1, 5, -1, 1, 1}, {}},
      {"d3d_draw_floor", {1, 0, 2, 1, 4, 2, -1, 1, 1}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    h.clear();
    std::vector<ScriptValue> args;
    for (double d : c.args) args.push_back(MakeReal(d));
    d3dtest::Call(c.name, args);
    ASSERT_EQ(h.size(), c.lists.size());
    for (size_t i = 0; i < h.size(); ++i) {
      EXPECT_EQ(h[i].kind, c.lists[i].first);
      EXPECT_EQ(h[i].v.size(), c.lists[i].second);
    }
  }
}

TEST_F(Builder3D, EllipsoidOfTwentyFourStepsHasTwelveRings) {
  CatchLists();
  D3D_DrawEllipsoid(-1, -2, -3, 1, 2, 3, -1, 2, 4, 24);
  auto &h = Handed();
  ASSERT_EQ(h.size(), 12u);
  for (const auto &ring : h) {
    EXPECT_EQ(ring.kind, pr_trianglestrip);
    EXPECT_EQ(ring.v.size(), 50u);
  }
  // From the top pole (z = cz + rz) down to the bottom one, uvs across the repeats.
  EXPECT_NEAR(h[0].v[0].z, 3.0f, 1e-5);
  EXPECT_NEAR(h[11].v[49].z, -3.0f, 1e-5);
  EXPECT_FLOAT_EQ(h[0].v[48].u, 2.0f);
  EXPECT_FLOAT_EQ(h[11].v[49].v, 4.0f);
  EXPECT_NEAR(h[5].v[1].nz * h[5].v[1].nz + h[5].v[1].nx * h[5].v[1].nx + h[5].v[1].ny * h[5].v[1].ny, 1.0f, 1e-5);
}

TEST_F(Builder3D, BlockFacesNormalsAndUVs) {
  CatchLists();
  Draw_SetColour(0x000005u);
  D3D_DrawBlock(0, 0, 0, 10, 20, 30, -1, 2, 3);
  auto &h = Handed();
  ASSERT_EQ(h.size(), 1u);
  const auto &v = h[0].v;
  ASSERT_EQ(v.size(), 36u);
  // The z1 face: (x1, y1), (x1, y2), (x2, y2) with uvs (0, 0), (0, v), (h, v).
  EXPECT_FLOAT_EQ(v[1].y, 20.0f);
  EXPECT_FLOAT_EQ(v[1].v, 3.0f);
  EXPECT_FLOAT_EQ(v[2].u, 2.0f);
  EXPECT_FLOAT_EQ(v[0].nz, -1.0f);
  // The z2 face walks its uvs the other way.
  EXPECT_FLOAT_EQ(v[7].x, 10.0f);
  EXPECT_FLOAT_EQ(v[7].u, 2.0f);
  EXPECT_FLOAT_EQ(v[7].v, 0.0f);
  EXPECT_FLOAT_EQ(v[6].nz, 1.0f);
  // The x1 face last.
  EXPECT_FLOAT_EQ(v[35].nx, -1.0f);
  for (const auto &p : v) EXPECT_EQ(p.colour, 0xFF000004u); // the draw colour, marked
}

TEST_F(Builder3D, WallAndFloorNormals) {
  CatchLists();
  D3D_DrawWall(0, 0, 0, 3, 4, 10, -1, 1, 1);
  D3D_DrawFloor(0, 0, 0, 3, 10, 4, -1, 1, 1);
  auto &h = Handed();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_FLOAT_EQ(h[0].v[0].nx, 0.8f);
  EXPECT_FLOAT_EQ(h[0].v[0].ny, -0.6f);
  EXPECT_FLOAT_EQ(h[0].v[2].z, 10.0f);
  EXPECT_FLOAT_EQ(h[1].v[0].nx, -0.8f);
  EXPECT_FLOAT_EQ(h[1].v[0].nz, 0.6f);
  EXPECT_FLOAT_EQ(h[1].v[1].y, 10.0f);
}

TEST_F(Builder3D, ShapesRestoreTheRepeatSetting) {
  for (int before : {0, 1}) {
    SCOPED_TRACE(before);
    Texture_SetRepeat(before);
    D3D_DrawWall(2, 2, 0, 2, 2, 5, -1, 1, 1); // zero length: nothing drawn
    EXPECT_EQ(Texture_GetRepeat(), before == 1);
    D3D_DrawFloor(2, 2, 0, 2, 2, 0, -1, 1, 1);
    EXPECT_EQ(Texture_GetRepeat(), before == 1);
    D3D_DrawBlock(0, 0, 0, 1, 1, 1, -1, 1, 1);
    EXPECT_EQ(Texture_GetRepeat(), before == 1);
  }
  // The shape itself is drawn with repeat on: its batch is flushed before the
  // setting goes back.
  Texture_SetRepeat(0);
  std::vector<int> seen;
  static std::vector<int> *s_seen;
  s_seen = &seen;
  g_GraphicsBackend.drawBatch = [](int32_t, int32_t, const void *, int32_t, GLTexture *) {
    s_seen->push_back(Texture_GetRepeat() ? 1 : 0);
  };
  D3D_DrawCylinder(0, 0, 0, 1, 1, 1, -1, 1, 1, true, 8);
  ASSERT_FALSE(seen.empty());
  for (int r : seen) EXPECT_EQ(r, 1);
  EXPECT_FALSE(Texture_GetRepeat());
}

} // namespace

namespace {

TEST_F(Builder3D, AStringTextureIsATypeErrorAndTheShapeDrawsUntextured) {
  std::vector<ScriptValue> args = d3dtest::Reals({0, 0, 0, 1, 1, 1});
  args.push_back(MakeString("stone"));
  args.push_back(MakeReal(1));
  args.push_back(MakeReal(1));
  d3dtest::Call("d3d_draw_block", args);
  EXPECT_NE(d3dtest::Message().find("argument 7 incorrect type expecting a Number or Pointer"), std::string::npos);
  auto &b = Batches();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].count, 36);
  EXPECT_EQ(b[0].texture, nullptr);
}

} // namespace

namespace {

TEST_F(Builder3D, ARecorderTakesTheListsInsteadOfTheBatch) {
  CatchLists();
  D3D_PrimitiveBegin(pr_trianglelist, -1);
  for (int i = 0; i < 3; ++i) D3D_Vertex(0, 0, 0);
  D3D_PrimitiveEnd();
  EXPECT_EQ(d3dtest::Handed().size(), 1u);
  EXPECT_TRUE(Batches().empty());
  // Without a recording entry joined, nothing is lost: the lists are drawn.
  g_RecorderRecordHook = nullptr;
  D3D_PrimitiveEnd();
  auto &b = Batches();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].count, 3);
}

} // namespace
