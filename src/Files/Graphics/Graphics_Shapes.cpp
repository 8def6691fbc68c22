// The six solid shapes, tessellated through the 3-D builder in the draw
// colour. Each draws with texture repeat on and puts the caller's repeat
// setting back afterwards.
#include "Files/Graphics/Graphics_Builders.h"

#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;
constexpr int32_t kMaxSteps = 128;

// Flushes around the shape so that its repeat setting covers only its own
// vertices; restores the setting on every way out.
class RepeatScope {
public:
  // m_old is initialised before the body runs, so it holds the caller's setting and not the 1 set
  // below. The flush has to come before the change, or vertices already batched would be drawn
  // with repeat on.
  RepeatScope() : m_old(Texture_GetRepeat()) {
    Graphics::Flush();
    Texture_SetRepeat(1);
  }
  ~RepeatScope() {
    Graphics::Flush();
    Texture_SetRepeat(m_old ? 1 : 0);
  }
  // A copy would flush and restore a second time when it was destroyed.
  RepeatScope(const RepeatScope &) = delete;
  RepeatScope &operator=(const RepeatScope &) = delete;

private:
  bool m_old;
};

// Cosines and sines of one full turn. There are steps + 1 entries because the last repeats the
// first angle, which lets a strip or fan close on itself without wrapping the index.
struct Ring {
  int32_t steps;
  float c[kMaxSteps + 1];
  float s[kMaxSteps + 1];
};

void MakeRing(Ring *r, int32_t steps) {
  // Later loops must use r->steps and not the count passed in: 1 becomes 3, and 500 becomes 128,
  // the most the arrays can hold.
  r->steps = steps < 3 ? 3 : (steps > kMaxSteps ? kMaxSteps : steps);
  for (int32_t i = 0; i <= r->steps; i++) {
    const float a = static_cast<float>(i) * 2.0f * kPi / static_cast<float>(r->steps);
    r->c[i] = std::cos(a);
    r->s[i] = std::sin(a);
  }
}

// Texture coordinate after i of steps parts: h = 2, i = 3, steps = 12 gives 0.5. At i = steps it
// is exactly the full h, so the texture ends where the ring closes.
float Along(float h, int32_t i, int32_t steps) { return h * static_cast<float>(i) / static_cast<float>(steps); }

// The bottom cap of the cylinder and cone: the rim walked backwards at z1.
void BottomCap(const Ring &r, float cx, float cy, float rx, float ry, float z1, int64_t texture) {
  D3D_PrimitiveBegin(pr_trianglefan, texture);
  D3D_VertexNormalTexture(cx, cy, z1, 0, 0, -1, 0, 0);
  // Going backwards gives this cap the opposite winding to the cylinder's top cap, matching its
  // downward normal. Both ends are included, so the last rim point closes the fan.
  for (int32_t i = r.steps; i >= 0; i--)
    D3D_VertexNormalTexture(cx + r.c[i] * rx, cy + r.s[i] * ry, z1, 0, 0, -1, 0, 0);
  D3D_PrimitiveEnd();
}

// One face of the block: a shared normal and four corners listed in order round the edge, which
// the split into two triangles relies on.
struct Quad {
  float nx, ny, nz;
  float p[4][3];
  bool topUVs; // the z2 face walks its corners the other way round the uvs
};

} // namespace

void D3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v) {
  RepeatScope repeat;
  const Quad faces[6] = {
      {0, 0, -1, {{x1, y1, z1}, {x1, y2, z1}, {x2, y2, z1}, {x2, y1, z1}}, false},
      {0, 0, 1, {{x1, y1, z2}, {x2, y1, z2}, {x2, y2, z2}, {x1, y2, z2}}, true},
      {0, 1, 0, {{x1, y2, z1}, {x1, y2, z2}, {x2, y2, z2}, {x2, y2, z1}}, false},
      {1, 0, 0, {{x2, y2, z1}, {x2, y2, z2}, {x2, y1, z2}, {x2, y1, z1}}, false},
      {0, -1, 0, {{x2, y1, z1}, {x2, y1, z2}, {x1, y1, z2}, {x1, y1, z1}}, false},
      {-1, 0, 0, {{x1, y1, z1}, {x1, y1, z2}, {x1, y2, z2}, {x1, y2, z1}}, false},
  };
  // Two triangles, 0-1-2 and 2-3-0, that share the diagonal between corners 0 and 2.
  static const int kCorners[6] = {0, 1, 2, 2, 3, 0};
  D3D_PrimitiveBegin(pr_trianglelist, texture);
  for (const Quad &q : faces) {
    // Both tables follow kCorners. Corner 0 is (0, 0) and corner 2 is (h, v) in each; corners 1
    // and 3 trade places, so corner 1 gets (0, v) on a side and (h, 0) on the z2 face.
    const float side[6][2] = {{0, 0}, {0, v}, {h, v}, {h, v}, {h, 0}, {0, 0}};
    const float top[6][2] = {{0, 0}, {h, 0}, {h, v}, {h, v}, {0, v}, {0, 0}};
    for (int k = 0; k < 6; k++) {
      const float *p = q.p[kCorners[k]];
      const float *uv = q.topUVs ? top[k] : side[k];
      D3D_PushVertex(p[0], p[1], p[2], q.nx, q.ny, q.nz, uv[0], uv[1]);
    }
  }
  // 6 faces of 6 vertices each. The count is set by hand for the vertices pushed above, so it must
  // change together with the loops.
  g_Builder3D.count = 36;
  D3D_PrimitiveEnd();
}

void D3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v,
                      bool closed, int32_t steps) {
  RepeatScope repeat;
  Ring r;
  MakeRing(&r, steps);
  // Centre and half extents of the box. The outline is an ellipse when the x and y extents differ.
  const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
  if (closed) {
    D3D_PrimitiveBegin(pr_trianglefan, texture);
    D3D_VertexNormalTexture(cx, cy, z2, 0, 0, 1, 0, v);
    for (int32_t i = 0; i <= r.steps; i++)
      D3D_VertexNormalTexture(cx + r.c[i] * rx, cy + r.s[i] * ry, z2, 0, 0, 1, 0, v);
    D3D_PrimitiveEnd();
  }
  // The side is one strip of top and bottom pairs. The normal is the unit ring direction, unscaled
  // by the radii, and v runs from 0 at z1 to the full value at z2.
  D3D_PrimitiveBegin(pr_trianglestrip, texture);
  for (int32_t i = 0; i <= r.steps; i++) {
    const float px = cx + r.c[i] * rx, py = cy + r.s[i] * ry, u = Along(h, i, r.steps);
    D3D_VertexNormalTexture(px, py, z2, r.c[i], r.s[i], 0, u, v);
    D3D_VertexNormalTexture(px, py, z1, r.c[i], r.s[i], 0, u, 0);
  }
  D3D_PrimitiveEnd();
  if (closed) BottomCap(r, cx, cy, rx, ry, z1, texture);
}

void D3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v,
                  bool closed, int32_t steps) {
  RepeatScope repeat;
  Ring r;
  MakeRing(&r, steps);
  const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
  D3D_PrimitiveBegin(pr_trianglestrip, texture);
  // The apex is emitted again for each rim point so that every copy can carry its own u, keeping
  // the texture columns lined up with the rim.
  for (int32_t i = 0; i <= r.steps; i++) {
    const float u = Along(h, i, r.steps);
    D3D_VertexNormalTexture(cx, cy, z2, 0, 0, 1, u, v);
    D3D_VertexNormalTexture(cx + r.c[i] * rx, cy + r.s[i] * ry, z1, r.c[i], r.s[i], 0, u, 0);
  }
  D3D_PrimitiveEnd();
  if (closed) BottomCap(r, cx, cy, rx, ry, z1, texture);
}

void D3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v,
                       int32_t steps) {
  RepeatScope repeat;
  Ring r;
  MakeRing(&r, steps);
  const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, cz = (z1 + z2) / 2;
  const float rx = (x2 - x1) / 2, ry = (y2 - y1) / 2, rz = (z2 - z1) / 2;
  // Half as many bands from pole to pole as steps around, rounded up: 24 steps give 12 bands, 3
  // give 2.
  const int32_t rings = (r.steps + 1) / 2;
  for (int32_t j = 0; j < rings; j++) {
    // a and b are the angles of the band's two edges, measured from the z2 pole: at j = 0 the
    // cosine is 1, so z is cz + rz = z2. The next band starts from the same angle this one ends
    // on, so neighbouring strips meet.
    const float a = static_cast<float>(j) * kPi / static_cast<float>(rings);
    const float b = static_cast<float>(j + 1) * kPi / static_cast<float>(rings);
    const float p = std::cos(a), q = std::sin(a), p2 = std::cos(b), q2 = std::sin(b);
    const float va = static_cast<float>(j) * v / static_cast<float>(rings);
    const float vb = static_cast<float>(j + 1) * v / static_cast<float>(rings);
    D3D_PrimitiveBegin(pr_trianglestrip, texture);
    for (int32_t i = 0; i <= r.steps; i++) {
      const float u = Along(h, i, r.steps), c = r.c[i], s = r.s[i];
      D3D_VertexNormalTexture(cx + rx * q * c, cy + ry * q * s, cz + rz * p, q * c, q * s, p, u, va);
      D3D_VertexNormalTexture(cx + rx * q2 * c, cy + ry * q2 * s, cz + rz * p2, q2 * c, q2 * s, p2, u, vb);
    }
    D3D_PrimitiveEnd();
  }
}

namespace {

// A wall or floor: one fan of four corners sharing a normal.
struct Corner {
  float x, y, z, u, v;
};
// The corners must run round the edge in order, since a fan from the first one covers the quad as
// 0-1-2 and 0-2-3.
void Panel(const Corner (&c)[4], float nx, float ny, float nz, int64_t texture) {
  D3D_PrimitiveBegin(pr_trianglefan, texture);
  for (const Corner &k : c) D3D_VertexNormalTexture(k.x, k.y, k.z, nx, ny, nz, k.u, k.v);
  D3D_PrimitiveEnd();
}

} // namespace

void D3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v) {
  RepeatScope repeat;
  // Length of the wall seen from above. At zero the normal below would divide by zero, so nothing
  // is drawn; the early return still restores the repeat setting through the destructor.
  const float len = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
  if (len == 0.0f) return;
  const Corner c[4] = {{x1, y1, z1, 0, 0}, {x2, y2, z1, h, 0}, {x2, y2, z2, h, v}, {x1, y1, z2, 0, v}};
  // The wall's direction turned a quarter: from (0, 0) to (10, 0) the normal is (0, -1, 0).
  Panel(c, (y2 - y1) / len, -(x2 - x1) / len, 0, texture);
}

void D3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v) {
  RepeatScope repeat;
  // The floor slopes along x only, from z1 at x1 to z2 at x2, so y plays no part in the length or
  // the normal. A level floor with x2 > x1 gets (0, 0, 1).
  const float len = std::sqrt((x2 - x1) * (x2 - x1) + (z2 - z1) * (z2 - z1));
  if (len == 0.0f) return;
  const Corner c[4] = {{x1, y1, z1, 0, 0}, {x1, y2, z1, 0, v}, {x2, y2, z2, h, v}, {x2, y1, z2, h, 0}};
  Panel(c, -(z2 - z1) / len, 0, (x2 - x1) / len, texture);
}
