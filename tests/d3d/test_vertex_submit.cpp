// Vertex buffers drawn: through the batch and frozen on the GPU, big
// buffers drawn whole, and texture values looked up, never followed.
#include "d3d/d3d_fixture_vbuf.h"

#include <cmath>

namespace vbuftest {
namespace {

// The helpers go through the script built-ins rather than the C++ structures, so each buffer here
// is filled the way a game would fill it. The format passed in must match the calls made: position
// and colour for each vertex, with a texcoord only when uv is set.
class VertexSubmitTest : public VbufGLTest {
protected:
  // A buffer in position + colour (+ texcoord) of triangles; (x, y) pairs.
  int Triangles(int format, const std::vector<float> &xy, uint32_t colour, bool uv = false) {
    const int b = static_cast<int>(Call("vertex_create_buffer"));
    Call("vertex_begin", {R(b), R(format)});
    // Takes two floats per vertex, so the twelve of LeftHalf give six vertices. A lone float at
    // the end is ignored, and an empty list gives a buffer that is begun and ended without
    // vertices.
    for (size_t i = 0; i + 1 < xy.size(); i += 2) {
      Call("vertex_position", {R(b), R(xy[i]), R(xy[i + 1])});
      Call("vertex_colour", {R(b), R(colour & 0xFFFFFF), R(1)});
      // Every vertex carries the same coordinate, so the whole shape samples one point of the
      // texture and has no gradient to allow for.
      if (uv) Call("vertex_texcoord", {R(b), R(0.5), R(0.5)});
    }
    Call("vertex_end", {R(b)});
    return b;
  }
  // Two triangles over the left half of the window.
  static std::vector<float> LeftHalf() { return {0, 0, 48, 0, 0, 64, 48, 0, 48, 64, 0, 64}; }
};

TEST_F(VertexSubmitTest, PlainAndFrozenBuffersDrawTheSamePixels) {
  const int f = Format("pc");
  // Red sits in the low byte of a colour value, so 0x0000FF is pure red and the red channel is the
  // one to check.
  const int b = Triangles(f, LeftHalf(), 0x0000FF);
  Call("vertex_submit", {R(b), R(pr_trianglelist), R(-1)});
  EXPECT_EQ(error, "");
  const std::vector<uint8_t> plain = Grab();
  // The shape ends at x = 48, so (10, 10) lies inside it and (70, 10) on the untouched background.
  EXPECT_GT(At(plain, 10, 10).r, 200);
  EXPECT_LT(At(plain, 70, 10).r, 50);

  // The plain drawing is wiped first; otherwise its pixels would satisfy the comparison even if
  // the frozen buffer drew nothing.
  Graphics::ClearAll(0xFF000000u);
  Call("vertex_freeze", {R(b)});
  ASSERT_TRUE(VertexBuffer_Get(b)->frozen);
  ASSERT_NE(VertexBuffer_Get(b)->gpu, nullptr);
  Call("vertex_submit", {R(b), R(pr_trianglelist), R(-1)});
  EXPECT_EQ(error, "");
  EXPECT_EQ(Grab(), plain);

  // A GPU copy released (a display lost) is made again from the kept bytes.
  D3D_ReleaseGPUCopies();
  EXPECT_EQ(VertexBuffer_Get(b)->gpu, nullptr);
  EXPECT_TRUE(VertexBuffer_Get(b)->frozen);
  Graphics::ClearAll(0xFF000000u);
  Call("vertex_submit", {R(b), R(pr_trianglelist), R(-1)});
  EXPECT_NE(VertexBuffer_Get(b)->gpu, nullptr);
  EXPECT_EQ(Grab(), plain);
}

TEST_F(VertexSubmitTest, AFrozenBufferRefusesChangesButAnswersItsCount) {
  const int f = Format("pc");
  const int b = Triangles(f, LeftHalf(), 0x00FF00);
  Call("vertex_freeze", {R(b)});
  ASSERT_TRUE(VertexBuffer_Get(b)->frozen);
  struct Case {
    const char *name;
    std::vector<ScriptValue> args;
    const char *message;
  } cases[] = {
      {"vertex_begin", {R(b), R(f)}, "vertex_begin: Illegal vertex buffer specified."},
      {"vertex_freeze", {R(b)}, "vertex_freeze: Illegal vertex buffer specified."},
      {"vertex_end", {R(b)}, "vertex_end: Illegal vertex buffer specified."},
      {"vertex_position", {R(b), R(1), R(1)}, "VERTEX BUILDER: Illegal vertex buffer specified."},
      {"buffer_create_from_vertex_buffer",
       {R(b), R(buffer_grow), R(1)},
       "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer."},
  };
  // The same frozen buffer goes through all the cases, so a refused call must also leave it frozen
  // for the next one.
  for (Case &c : cases) {
    Call(c.name, c.args);
    EXPECT_TRUE(Said(c.message)) << c.message << " got: " << error;
  }
  // Reading the count is still allowed: LeftHalf holds 12 floats, which makes 6 vertices. Deleting
  // is allowed too, and the lookup then gives null.
  EXPECT_EQ(Call("vertex_get_number", {R(b)}), 6);
  EXPECT_EQ(error, "");
  EXPECT_EQ(Call("vertex_delete_buffer", {R(b)}), -1);
  EXPECT_EQ(VertexBuffer_Get(b), nullptr);
}

TEST_F(VertexSubmitTest, ABufferLargerThanTheBatchIsDrawnWhole) {
  const int f = Format("pc");
  const int b = static_cast<int>(Call("vertex_create_buffer"));
  VertexBuffer_SelectBuiltins(false); // the fast writers, as a release build fills big buffers
  Call("vertex_begin", {R(b), R(f)});
  // 6666 empty triangles, then one over the right half of the window.
  for (int i = 0; i < 19998; ++i) {
    Call("vertex_position", {R(b), R(0), R(0)});
    Call("vertex_colour", {R(b), R(0xFFFFFF), R(1)});
  }
  // Added to the 19998 vertices before it, this triangle makes 20001. It comes last so that a draw
  // cut short at the batch size would lose the only visible shape.
  const float last[6] = {48, 0, 96, 0, 96, 64};
  for (int i = 0; i < 3; ++i) {
    Call("vertex_position", {R(b), R(last[2 * i]), R(last[2 * i + 1])});
    Call("vertex_colour", {R(b), R(0xFFFFFF), R(1)});
  }
  Call("vertex_end", {R(b)});
  // Switched back before the assertion below, which would leave the test early and skip any later
  // restore.
  VertexBuffer_SelectBuiltins(true);
  ASSERT_EQ(Call("vertex_get_number", {R(b)}), 20001);
  Call("vertex_submit", {R(b), R(pr_trianglelist), R(-1)});
  EXPECT_EQ(error, "");
  const std::vector<uint8_t> frame = Grab();
  // The slanted edge runs from (48, 0) to (96, 64), so at x = 90 the triangle reaches down to y =
  // 56 and (90, 10) is inside. The point (10, 50) stays dark because the triangles at the origin
  // have no area.
  EXPECT_GT(At(frame, 90, 10).r, 200);
  EXPECT_GT(At(frame, 90, 10).g, 200);
  EXPECT_LT(At(frame, 10, 50).r, 50);
}

TEST_F(VertexSubmitTest, TextureValuesAreLookedUpNeverFollowed) {
  const int f = Format("pct");
  const int b = Triangles(f, LeftHalf(), 0xFFFFFF, true);
  const std::vector<TextureCase> cases = TextureCases();
  for (const TextureCase &c : cases) {
    // Cleared for each case, so a textured result cannot be carried over from the case before.
    Graphics::ClearAll(0xFF000000u);
    Call("vertex_submit", {R(b), R(pr_trianglelist), c.value});
    EXPECT_EQ(error, "");
    ExpectTextured(Grab(), c.textured);
  }
  // The same through the fast form.
  VertexBuffer_SelectBuiltins(false);
  Graphics::ClearAll(0xFF000000u);
  // Only the submit runs in the fast form here; the buffer is the one built earlier through the
  // other form.
  Call("vertex_submit", {R(b), R(pr_trianglelist), cases[1].value});
  ExpectTextured(Grab(), true);
  VertexBuffer_SelectBuiltins(true);
}

} // namespace
} // namespace vbuftest
