// The 2-D primitive builder through its built-ins, and draw_path: what
// reaches the renderer's batch.
#include "d3d/d3d_fixture.h"

#include "Files/Path/Path_Main.h"

namespace {

using d3dtest::Call;
using d3dtest::CallReal;
using d3dtest::Message;
using d3dtest::Reals;
using d3dtest::Vertex2D;
using d3dtest::WasFatal;

// Each test here queues vertices through built-ins called by name, then reads the recorded batches
// back and checks kind, count, texture and single vertices. Call clears the error flags before it
// runs a built-in, so WasFatal speaks only for the latest call and has to be checked before the
// next one.
class Builder2D : public d3dtest::D3DTest {
protected:
  static void Vertices(int n, float x0 = 0) {
    // x rises by one from x0, so a recorded x tells which vertex it was: Vertices(5) gives 0 to 4,
    // Vertices(1, 50) gives just 50.
    for (int i = 0; i < n; ++i) CallReal("draw_vertex", {x0 + i, static_cast<double>(i % 7)});
  }
};

TEST_F(Builder2D, LineListHandsOnEveryVertexIncludingTheUnpairedOne) {
  CallReal("draw_primitive_begin", {pr_linelist});
  Vertices(5);
  CallReal("draw_primitive_end", {});
  auto &b = Batches();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].kind, pr_linelist);
  EXPECT_EQ(b[0].layout, VERTEX_LAYOUT_TEX_COLOUR_POS);
  EXPECT_EQ(b[0].count, 5);
  EXPECT_EQ(b[0].texture, nullptr);
  // Index 4 is the fifth vertex, the one without a partner; its own x shows it was passed on
  // rather than filled in.
  EXPECT_FLOAT_EQ(Vertex2D(b[0], 4).x, 4.0f);
}

TEST_F(Builder2D, NothingToDrawStartsNoBatch) {
  // The six valid kinds get one vertex fewer than their smallest shape needs. The last three rows
  // have plenty of vertices, so there it is the kind that stops the drawing.
  struct Case {
    int kind, vertices;
  } cases[] = {{pr_pointlist, 0},
               {pr_linelist, 1},
               {pr_linestrip, 1},
               {pr_trianglelist, 2},
               {pr_trianglestrip, 2},
               {pr_trianglefan, 2},
               {0, 10},
               {7, 10},
               {-1, 10}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    CallReal("draw_primitive_begin", {static_cast<double>(c.kind)});
    Vertices(c.vertices);
    CallReal("draw_primitive_end", {});
    EXPECT_TRUE(Batches().empty());
  }
}

TEST_F(Builder2D, KeepsTheFirst1001Vertices) {
  CallReal("draw_primitive_begin", {pr_pointlist});
  Vertices(1500);
  CallReal("draw_primitive_end", {});
  auto &b = Batches();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].count, 1001);
  // The vertex at index 1000 still has its own x, so the 499 beyond the limit were dropped and did
  // not overwrite the last slot.
  EXPECT_FLOAT_EQ(Vertex2D(b[0], 1000).x, 1000.0f);
}

TEST_F(Builder2D, EndDoesNotResetTheList) {
  CallReal("draw_primitive_begin", {pr_pointlist});
  Vertices(2);
  CallReal("draw_primitive_end", {});
  CallReal("draw_primitive_end", {}); // the same two again
  Vertices(1, 50);                    // extends the same list
  CallReal("draw_primitive_end", {});
  auto &b = Batches();
  ASSERT_EQ(b.size(), 1u); // point lists join in one batch
  // The first two ends add two vertices each, the third adds those two plus the new one. Index 2
  // therefore starts the second pass at x 0, and index 6 is the vertex at x 50.
  ASSERT_EQ(b[0].count, 2 + 2 + 3);
  EXPECT_FLOAT_EQ(Vertex2D(b[0], 2).x, 0.0f);
  EXPECT_FLOAT_EQ(Vertex2D(b[0], 6).x, 50.0f);
  // A begin starts again.
  drawtest::RecordedBatches().clear();
  CallReal("draw_primitive_begin", {pr_pointlist});
  CallReal("draw_primitive_end", {});
  // Had the begin kept the three earlier vertices, this end would have drawn them again.
  EXPECT_TRUE(Batches().empty());
}

TEST_F(Builder2D, VertexColoursDepthAndConversions) {
  Draw_SetColour(0x123457u); // odd red: the 2-D builder keeps colours unmarked
  Draw_SetAlpha(1.0f);
  g_Mode3D = true;
  D3D_SetDepth(-20.0f);
  CallReal("draw_primitive_begin", {pr_pointlist + 0.4}); // kind rounded
  CallReal("draw_vertex", {1.25, 2.5});
  CallReal("draw_vertex_colour", {3, 4, 0x00FF00, 0.5});
  CallReal("draw_vertex_color", {3, 4, 0xABCDEF + 0.5, 2.0}); // alpha clamps to 255
  CallReal("draw_vertex_texture", {5, 6, 0.25, 0.75});
  CallReal("draw_vertex_texture_colour", {7, 8, 0.5, 1, 0xFF, 0});
  CallReal("draw_vertex_texture_color", {7, 8, 0.5, 1, 0xFF, 0});
  CallReal("draw_primitive_end", {});
  auto &b = Batches();
  ASSERT_EQ(b.size(), 1u);
  ASSERT_EQ(b[0].count, 6);
  EXPECT_EQ(Vertex2D(b[0], 0).colour, 0xFF123457u);
  EXPECT_FLOAT_EQ(Vertex2D(b[0], 0).x, 1.25f);
  EXPECT_FLOAT_EQ(Vertex2D(b[0], 0).z, -20.0f);
  // Alpha 0.5 times 255 is 127.5, cut down to 0x7F in the top byte.
  EXPECT_EQ(Vertex2D(b[0], 1).colour, 0x7F00FF00u);
  EXPECT_EQ(Vertex2D(b[0], 2).colour, 0xFFABCDF0u); // 0xABCDEF.5 rounds to even
  EXPECT_FLOAT_EQ(Vertex2D(b[0], 3).u, 0.25f);      // no entry: uvs as given
  EXPECT_FLOAT_EQ(Vertex2D(b[0], 3).v, 0.75f);
  // This call passes no colour, so the vertex takes the current draw colour and alpha.
  EXPECT_EQ(Vertex2D(b[0], 3).colour, 0xFF123457u);
  // Alpha 0 clears only the top byte; the vertex is still recorded.
  EXPECT_EQ(Vertex2D(b[0], 4).colour, 0x000000FFu);
  EXPECT_EQ(Vertex2D(b[0], 5).colour, 0x000000FFu); // twins share one function
}

TEST_F(Builder2D, TextureValuesThatNameNoTexture) {
  struct Case {
    ScriptValue value;
    bool fatal;
  } cases[] = {
      {MakeReal(-1), false},
      {MakeReal(16385), false},
      {MakeReal(1099511627776.0), false},                             // 2^40
      {MakePtr(reinterpret_cast<void *>(uintptr_t{1} << 40)), false}, // its low word is page 0
      {MakeReal(-7), false},
      {MakeInt64(-7), false},
      {MakeReal(5), true}, // a page number that is no page
      {MakeReal(16384), true},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(KindOf(c.value) == KIND_REAL ? c.value.real : static_cast<double>(c.value.v64));
    // Call is used instead of CallReal because pointer and int64 values must arrive with their
    // kind intact.
    ScriptValue r = Call("draw_primitive_begin_texture", {MakeReal(pr_trianglelist), c.value});
    EXPECT_EQ(r.real, 0.0);
    EXPECT_EQ(WasFatal(), c.fatal);
    EXPECT_EQ(Message(), c.fatal ? "Illegal texture supplied." : "");
    Vertices(3);
    CallReal("draw_primitive_end", {});
    auto &b = Batches();
    // Even after a fatal report the list has been started with the given kind, so three vertices
    // still make one untextured batch.
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].texture, nullptr);
    drawtest::RecordedBatches().clear();
  }
}

TEST_F(Builder2D, AStringTextureIsATypeErrorAndDrawsUntextured) {
  ScriptValue r = Call("draw_primitive_begin_texture", {MakeReal(pr_trianglelist), MakeString("tex")});
  EXPECT_EQ(r.real, 0.0);
  EXPECT_NE(Message().find("argument 2 incorrect type expecting a Number or Pointer"), std::string::npos);
  // The type error leaves the begin in force too: these vertices still come out as a triangle
  // list.
  Vertices(3);
  CallReal("draw_primitive_end", {});
  auto &b = Batches();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].texture, nullptr);
}

TEST_F(Builder2D, DrawPathDrawsALineStripRelativeOrAbsolute) {
  const int id = Path_Add();
  ASSERT_GE(id, 0);
  CPath *p = Path_Data(id);
  ASSERT_NE(p, nullptr);
  p->SetKind(0);
  p->SetClosed(false);
  p->AddPoint(10, 20, 100);
  p->AddPoint(50, 20, 100);
  // 0.49 counts as relative: the path is shifted so that its first point (10, 20) lands on (100,
  // 50), which takes the end from x 50 to 140.
  CallReal("draw_path", {static_cast<double>(id), 100, 50, 0.49});
  auto &b = Batches();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].kind, pr_linestrip);
  EXPECT_EQ(b[0].count, 11); // 40 long: ten pieces
  EXPECT_FLOAT_EQ(b[0].X(0), 100.0f);
  EXPECT_FLOAT_EQ(b[0].Y(0), 50.0f);
  EXPECT_FLOAT_EQ(b[0].X(10), 140.0f);
  drawtest::RecordedBatches().clear();
  // 0.5 is already absolute, so the path's own coordinates come back and the 100, 50 is ignored.
  CallReal("draw_path", {static_cast<double>(id), 100, 50, 0.5});
  auto &a = Batches();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_FLOAT_EQ(a[0].X(0), 10.0f);
  EXPECT_FLOAT_EQ(a[0].Y(0), 20.0f);
  EXPECT_EQ(Message(), "");
  // Paths live outside the fixture's reset, and the next test expects id 0 not to exist.
  Path_FreeAll();
}

TEST_F(Builder2D, DrawPathOfAMissingPathReportsAndDrawsNothing) {
  for (double id : {-1.0, 0.0, 99.0}) {
    SCOPED_TRACE(id);
    CallReal("draw_path", {id, 0, 0, 0});
    EXPECT_EQ(Message(), "Trying to drawn non-existing path.");
    // Unlike an illegal texture page, a missing path is reported without asking for the game's
    // end.
    EXPECT_FALSE(WasFatal());
    EXPECT_TRUE(Batches().empty());
  }
}

} // namespace
