// Drawing vector sprite frames: the frame's commands in order, masks kept
// in the stencil buffer (a mask adds 1 where it covers, clipped content
// draws where the stencil equals the open masks), and each shape's
// pre-tessellated triangles transformed into the vertex batch with an
// optional anti-aliasing fringe about one screen pixel wide.
#include "Files/Graphics/Graphics.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Sprite/Sprite_Vector.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One item unit in room pixels. DrawVector scales by it and divides the pixel origin by it, so an
// origin of 10 pixels becomes 200 item units.
constexpr float TWENTIETH = 0.05f;

// Render states and sampler types of the renderer used here.
constexpr int RS_DEPTH_WRITE = 4, RS_COLOUR_MASK = 24, RS_STENCIL = 25, RS_STENCIL_PASS = 28, RS_STENCIL_FUNC = 29,
              RS_STENCIL_REF = 30;
// DrawVectorItem gives both of these the same address value: 0 to wrap, 1 to clamp.
constexpr int SAMPLER_ADDRESS_U = 2, SAMPLER_ADDRESS_V = 3;
// The value 8 appears twice because operations and comparisons are separate number sets: one goes
// to RS_STENCIL_PASS, the other to RS_STENCIL_FUNC.
constexpr int STENCIL_KEEP = 1, STENCIL_INCREMENT = 7, STENCIL_DECREMENT = 8, COMPARE_EQUAL = 3, COMPARE_ALWAYS = 8;

// Shared transform buffers: DrawVectorItem is not reentrant.
float s_Fill[VECTOR_MAX_PATH_VERTICES * 2], s_FillFringe[VECTOR_MAX_PATH_VERTICES * 2];
// Two floats per vertex, with the vertex count capped in TransformPart so that no write passes the
// end. The next path overwrites the contents, so a path has to be emitted before another one is
// transformed.
float s_Line[VECTOR_MAX_PATH_VERTICES * 2], s_LineFringe[VECTOR_MAX_PATH_VERTICES * 2];

uint32_t Byte(uint32_t colour, int i) { return (colour >> (8 * i)) & 0xFF; }

// One channel of the command's colour transform; textured fills shift the
// product as an unsigned 32-bit number.
uint32_t Transform(int64_t x, int32_t multiply, int32_t add, bool unsignedShift) {
  // The product is formed in 64 bits, so a large multiplier from the record cannot overflow it. A
  // multiplier of 256 leaves the channel unchanged: 200 * 256 >> 8 is 200.
  const int64_t product = x * multiply;
  // The two shifts differ for negative products. With x 255 and multiply -256 the product is
  // -65280: the signed shift gives -255, which clamps to 0, while the unsigned one gives 16776961,
  // which clamps to 255 for ordinary values of add.
  const int64_t shifted = unsignedShift ? static_cast<int64_t>(static_cast<uint32_t>(product) >> 8) : (product >> 8);
  // The offset is added after the shift, in plain channel units. The clamp keeps the result within
  // one byte, so the callers can OR the shifted channels together without spilling into a
  // neighbour.
  return static_cast<uint32_t>(std::clamp<int64_t>(shifted + add, 0, 255));
}

struct Colours {
  uint32_t main, fringe;
};

// Multiplies the style colour by the draw colour channel by channel, then applies the command's
// transform. The shift by 8 stands in for a division by 255, so 255 times 255 gives 254. The
// fringe has its own offsets but shares the multipliers.
Colours SolidColours(uint32_t style, const VectorCommand &c, uint32_t draw, uint32_t fringe) {
  Colours out = {0, 0};
  for (int i = 0; i < 4; ++i) {
    const int64_t f = Byte(style, i);
    out.main |= Transform((f * Byte(draw, i)) >> 8, c.multiply[i], c.add[i], false) << (8 * i);
    out.fringe |= Transform((f * Byte(fringe, i)) >> 8, c.multiply[i], c.fringeAdd[i], false) << (8 * i);
  }
  return out;
}

// There is no style colour here, as the texture supplies it when drawn. The draw colour goes
// straight through the transform, so with multiply 256 and add 0 a channel of 255 stays 255.
Colours TexturedColours(const VectorCommand &c, uint32_t draw, uint32_t fringe) {
  Colours out = {0, 0};
  for (int i = 0; i < 4; ++i) {
    out.main |= Transform(Byte(draw, i), c.multiply[i], c.add[i], true) << (8 * i);
    out.fringe |= Transform(Byte(fringe, i), c.multiply[i], c.fringeAdd[i], true) << (8 * i);
  }
  return out;
}

// Treats the point as a row vector with z 0 and w 1, so the translation sits in elements 12 and
// 13. Products of matrices therefore apply from left to right.
void Apply(const Matrix4x4 &m, float x, float y, float *ox, float *oy) {
  *ox = x * m.m[0] + y * m.m[4] + m.m[12];
  *oy = x * m.m[1] + y * m.m[5] + m.m[13];
}

// One array of a path: its item positions, the room positions, the fringe
// room positions (null without a fringe) and its normals.
struct PathPart {
  // The item positions are kept beside the transformed ones because texture coordinates are worked
  // out in item units. All these pointers are borrowed from the path and the shared buffers.
  const float *items, *room, *fringe, *normals;
  // May be smaller than the vertex count; vertices from this index on have no normal and stay in
  // place in the fringe.
  int32_t normalCount;
  const uint16_t *edges, *triangles;
  int32_t edgeCount, triangleCount;
};

// Set up once per fill or line, then run by Emit, which walks the edges and triangles of a
// PathPart and writes them into the batch.
struct Emitter {
  Colours colours;
  GLTexture *texture;
  bool textured;  // VertexTexColourPos (fills with a texture, or the white texture)
  bool texCoords; // texture coordinates from the texture matrix
  Matrix4x4 texMatrix;
  // Must be the same distance that was given to TransformPart, or the texture would slide against
  // the fringe positions.
  float fringeWidth;

  void Vertex(uint8_t *at, const PathPart &p, int index, bool fringe) const {
    const float *pos = fringe ? p.fringe : p.room;
    const uint32_t colour = fringe ? colours.fringe : colours.main;
    if (!textured) {
      auto *v = reinterpret_cast<VertexPosColour *>(at);
      *v = {pos[2 * index], pos[2 * index + 1], g_DrawDepth, colour};
      return;
    }
    float u = 0, w = 0;
    if (texCoords) {
      float ix = p.items[2 * index], iy = p.items[2 * index + 1];
      // Repeats in item units the move that TransformPart made in room units, so a fringe vertex
      // samples the texture at its moved position.
      if (fringe && index < p.normalCount) {
        ix += p.normals[2 * index] * fringeWidth;
        iy += p.normals[2 * index + 1] * fringeWidth;
      }
      Apply(texMatrix, ix, iy, &u, &w);
    }
    auto *v = reinterpret_cast<VertexTexColourPos *>(at);
    *v = {u, w, colour, pos[2 * index], pos[2 * index + 1], g_DrawDepth};
  }

  // Emits `count` groups of `per` vertices, reserving as many groups at a
  // time as the batch takes; the vertex of group g, corner k comes from pick.
  template <typename Pick> void Groups(int count, int per, Pick pick) const {
    // The layout constant also serves as the vertex size in bytes, so it has to agree with the
    // structure that Vertex writes for the same textured flag.
    const int32_t layout = textured ? VERTEX_LAYOUT_TEX_COLOUR_POS : VERTEX_LAYOUT_POS_COLOUR;
    const int32_t stride = layout;
    // Counts in whole groups so that no triangle or fringe quad is split between two reservations.
    // A capacity of 1000 vertices at 6 per group gives chunks of 166 groups.
    const int chunk = std::max(1, Graphics::GetBatchCapacityFor(layout) / per);
    for (int first = 0; first < count; first += chunk) {
      const int n = std::min(chunk, count - first);
      auto *at = static_cast<uint8_t *>(Graphics::ReserveVertices(pr_trianglelist, texture, layout, n * per));
      // Without room in the batch the remaining groups are dropped.
      if (at == nullptr) return;
      for (int g = 0; g < n; ++g)
        for (int k = 0; k < per; ++k) {
          int index;
          bool fringe;
          pick(first + g, k, &index, &fringe);
          Vertex(at + static_cast<size_t>(g * per + k) * stride, *part, index, fringe);
        }
    }
  }
  // Borrowed from the caller of Emit and set there before Groups runs, because Groups dereferences
  // it.
  const PathPart *part = nullptr;

  int Emit(const PathPart &path) {
    part = &path;
    int triangles = 0;
    if (path.fringe != nullptr && path.edgeCount > 0) {
      // For an edge a-b with moved copies a' and b', these tables give the triangles a, b, a' and
      // a', b, b'. The inner corners take the main colour and the outer ones the fringe colour, so
      // the strip fades outwards.
      static const int kCorner[6] = {0, 1, 0, 0, 1, 1};
      static const bool kFringe[6] = {false, false, true, true, false, true};
      Groups(path.edgeCount, 6, [&](int g, int k, int *index, bool *fringe) {
        *index = path.edges[2 * g + kCorner[k]];
        *fringe = kFringe[k];
      });
      triangles += 2 * path.edgeCount;
    }
    Groups(path.triangleCount, 3, [&](int g, int k, int *index, bool *fringe) {
      *index = path.triangles[3 * g + k];
      *fringe = false;
    });
    return triangles + path.triangleCount;
  }
};

// Transforms a path array into room positions and, with a fringe, the
// fringe positions: each vertex moved along its normal by d item units.
void TransformPart(const Matrix4x4 &m, const float *items, int count, const float *normals, int normalCount, float d,
                   bool fringe, float *room, float *fringeOut) {
  count = std::min(count, VECTOR_MAX_PATH_VERTICES);
  for (int i = 0; i < count; ++i) Apply(m, items[2 * i], items[2 * i + 1], &room[2 * i], &room[2 * i + 1]);
  // The fringe buffer keeps old contents in this case, so the caller passes a null fringe pointer
  // and an edge count of 0.
  if (!fringe) return;
  for (int i = 0; i < count; ++i) {
    float nx = 0, ny = 0;
    if (i < normalCount) {
      nx = normals[2 * i] * d;
      ny = normals[2 * i + 1] * d;
    }
    // The offset goes through the rotation and scale part only, since the translation is already
    // in the room position. The sum equals transforming the moved item point.
    fringeOut[2 * i] = room[2 * i] + nx * m.m[0] + ny * m.m[4];
    fringeOut[2 * i + 1] = room[2 * i + 1] + nx * m.m[1] + ny * m.m[5];
  }
}

// Item units of about one screen pixel for the matrix m.
float FringeWidth(const Matrix4x4 &m) {
  Matrix4x4 world, view, projection, a, b, full;
  Graphics::GetMatrix(MATRIX_WORLD, &world);
  Graphics::GetMatrix(MATRIX_VIEW, &view);
  Graphics::GetMatrix(MATRIX_PROJECTION, &projection);
  // With row vectors the item matrix comes first, then world, view and projection.
  Matrix_Multiply(&a, &m, &world);
  Matrix_Multiply(&b, &a, &view);
  Matrix_Multiply(&full, &b, &projection);
  int32_t viewport[4];
  Graphics::GetCurrentViewport(viewport);
  float sx[3], sy[3];
  // Projects the item origin and the points one unit along x and y, at the depth the vertices will
  // be drawn with. Their distances show how large one unit appears.
  const float px[3] = {0, 1, 0}, py[3] = {0, 0, 1}, z = g_DrawDepth;
  for (int i = 0; i < 3; ++i) {
    const float *f = full.m;
    const float X = px[i] * f[0] + py[i] * f[4] + z * f[8] + f[12];
    const float Y = px[i] * f[1] + py[i] * f[5] + z * f[9] + f[13];
    float W = px[i] * f[3] + py[i] * f[7] + z * f[11] + f[15];
    // Avoids a division by zero for a point whose projected W vanishes.
    if (W == 0.0f) W = 1.0f;
    sx[i] = X / W * static_cast<float>(viewport[2]);
    sy[i] = Y / W * static_cast<float>(viewport[3]);
  }
  const float l1 = std::hypot(sx[1] - sx[0], sy[1] - sy[0]), l2 = std::hypot(sx[2] - sx[0], sy[2] - sy[0]);
  // Clip space is two units wide, so the distances above are twice the pixel distances and are
  // halved here. If one unit covers 0.05 pixels, L is 0.05 and the width is 20 units at level 1.
  // The longer axis decides, and a collapsed matrix falls back to 1.
  const float L = std::max(l1, l2) * 0.5f;
  return (L > 0.0f ? 1.0f / L : 1.0f) * VectorAALevel;
}

} // namespace

// Draws one command's shape, path by path with the fill before the line, so lines lie over their
// own fill. Returns the number of triangles asked for, or 0 when the command is hidden or its item
// is not a shape.
int CSprite::DrawVectorItem(const VectorCommand &c, const Matrix4x4 &world, const Matrix4x4 &gradient,
                            uint32_t drawColour, uint32_t fringeColour, bool antiAlias) {
  if (c.drawFlag == 0) return 0;
  const VectorItem *item = GetVectorItem(c.item);
  if (item == nullptr || item->type != VECTOR_ITEM_SHAPE) return 0;
  Matrix4x4 m;
  Matrix_Multiply(&m, &c.matrix, &world);
  const float d = antiAlias ? FringeWidth(m) : 1.0f;
  GLTexture *white = D3D_WhiteTexture();
  // With a shader requested, solid fills and lines also use the textured vertex layout, with the
  // white texture bound, so the shader receives the same layout for them as for textured fills.
  const bool whiteUntextured = Graphics::GetRequestedShader() >= 0 && white != nullptr;
  int triangles = 0;
  for (int g = 0; g < item->shape.groupCount; ++g) {
    const VectorStyleGroup &group = item->shape.groups[g];
    for (int pi = 0; pi < group.pathCount; ++pi) {
      const VectorPath &path = group.paths[pi];
      if (path.fillStyle >= 0 && path.fillTriangleCount != 0) {
        const bool fringe = antiAlias && path.fillNormalCount > 0;
        TransformPart(m, path.fillVertices, path.fillVertexCount, path.fillNormals, path.fillNormalCount, d, fringe,
                      s_Fill, s_FillFringe);
        const VectorFillStyle &style = group.fillStyles[path.fillStyle];
        Emitter e{};
        e.fringeWidth = d;
        bool draw = true;
        if (style.kind == VECTOR_FILL_SOLID) {
          e.colours = SolidColours(style.colour, c, drawColour, fringeColour);
          e.textured = whiteUntextured;
          e.texture = whiteUntextured ? white : nullptr;
        } else if (style.kind == VECTOR_FILL_GRADIENT) {
          e.textured = e.texCoords = true;
          e.texture = style.textureHandle;
          // The style matrix takes item units into the gradient square, and the second matrix
          // takes that square to texture coordinates 0 to 1.
          Matrix_Multiply(&e.texMatrix, &style.matrix, &gradient);
          RenderStateManager::SetSamplerState(0, SAMPLER_ADDRESS_U, 1);
          RenderStateManager::SetSamplerState(0, SAMPLER_ADDRESS_V, 1);
          e.colours = TexturedColours(c, drawColour, fringeColour);
        } else if (style.kind == VECTOR_FILL_BITMAP) {
          const VectorItem *bitmap = GetVectorItem(style.bitmapIndex);
          // An unusable bitmap skips just this fill; the line of the same path is still drawn.
          draw = bitmap != nullptr && bitmap->type == VECTOR_ITEM_BITMAP && bitmap->bitmap.textureHandle != nullptr &&
                 bitmap->bitmap.width > 0 && bitmap->bitmap.height > 0;
          if (draw) {
            e.textured = e.texCoords = true;
            e.texture = bitmap->bitmap.textureHandle;
            Matrix4x4 scale;
            Matrix_Identity(&scale);
            // The style matrix yields bitmap pixels, so dividing by the size gives texture
            // coordinates: x 16 in a bitmap 64 wide becomes 0.25.
            scale.m[0] = 1.0f / static_cast<float>(bitmap->bitmap.width);
            scale.m[5] = 1.0f / static_cast<float>(bitmap->bitmap.height);
            Matrix_Multiply(&e.texMatrix, &style.matrix, &scale);
            const int address = (style.repeatFlag == 0 || style.repeatFlag == 2) ? 0 : 1;
            RenderStateManager::SetSamplerState(0, SAMPLER_ADDRESS_U, address);
            RenderStateManager::SetSamplerState(0, SAMPLER_ADDRESS_V, address);
            e.colours = TexturedColours(c, drawColour, fringeColour);
          }
        } else {
          draw = false;
        }
        if (draw) {
          PathPart part{path.fillVertices,
                        s_Fill,
                        fringe ? s_FillFringe : nullptr,
                        path.fillNormals,
                        path.fillNormalCount,
                        path.fillEdges,
                        path.fillTriangles,
                        fringe ? path.fillEdgeCount : 0,
                        path.fillTriangleCount};
          triangles += e.Emit(part);
        }
      }
      if (path.lineStyle >= 0 && path.lineTriangleCount != 0) {
        const bool fringe = antiAlias && path.lineNormalCount > 0;
        TransformPart(m, path.lineVertices, path.lineVertexCount, path.lineNormals, path.lineNormalCount, d, fringe,
                      s_Line, s_LineFringe);
        Emitter e{};
        e.fringeWidth = d;
        e.colours = SolidColours(group.lineColours[path.lineStyle], c, drawColour, fringeColour);
        e.textured = whiteUntextured;
        e.texture = whiteUntextured ? white : nullptr;
        PathPart part{path.lineVertices,
                      s_Line,
                      fringe ? s_LineFringe : nullptr,
                      path.lineNormals,
                      path.lineNormalCount,
                      path.lineEdges,
                      path.lineTriangles,
                      fringe ? path.lineEdgeCount : 0,
                      path.lineTriangleCount};
        triangles += e.Emit(part);
      }
    }
  }
  return triangles;
}

void CSprite::DrawVector(int frame, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                         float angle, uint32_t colour, float alpha) {
  if (m_vectorItemCount <= 0 || m_vectorFrames == nullptr || m_vectorFrames->frameCount <= 0) return;
  const int savedU = RenderStateManager::GetSamplerState(0, SAMPLER_ADDRESS_U);
  const int savedV = RenderStateManager::GetSamplerState(0, SAMPLER_ADDRESS_V);
  // The order matters: elements 4 and 5 are read below as the colour mask and depth write to
  // return to between masks.
  const int kStates[6] = {RS_STENCIL_REF,  RS_STENCIL,     RS_STENCIL_FUNC,
                          RS_STENCIL_PASS, RS_COLOUR_MASK, RS_DEPTH_WRITE};
  int saved[6];
  for (int i = 0; i < 6; ++i) saved[i] = RenderStateManager::GetRenderState(kStates[i]);
  const int savedMask = saved[4], savedDepthWrite = saved[5];
  auto set = [](int n, int v) { RenderStateManager::SetRenderState(n, v); };

  const int count = m_vectorFrames->frameCount;
  // The remainder keeps the sign of the frame in C++, so frame -1 of 10 gives -1 and is brought to
  // 9.
  int f = frame % count;
  if (f < 0) f += count;
  const VectorFrame &vf = m_vectorFrames->frames[f];
  const uint32_t drawColour = MakeColourWithAlphaF(colour, alpha);
  // The same colour with zero alpha, so that the fringe fades to transparent without changing hue.
  const uint32_t fringeColour = MakeColourWithAlpha(colour, 0);

  Matrix4x4 t1, s, r, t2, a, b, world, gradient, gs, gt;
  Matrix_Identity(&t1);
  // This shift comes before the scale, hence the origin is converted from pixels to item units.
  t1.m[12] = -xOrigin / TWENTIETH;
  t1.m[13] = -yOrigin / TWENTIETH;
  Matrix_Identity(&s);
  s.m[0] = TWENTIETH * xScale;
  s.m[5] = TWENTIETH * yScale;
  Matrix_RotationZ(&r, angle);
  Matrix_Identity(&t2);
  t2.m[12] = x;
  t2.m[13] = y;
  // Moves the origin to zero, scales, rotates, then places at x, y. Scaling and turning thus
  // happen about the sprite's origin.
  Matrix_Multiply(&a, &t1, &s);
  Matrix_Multiply(&b, &a, &r);
  Matrix_Multiply(&world, &b, &t2);
  Matrix_Identity(&gs);
  // Maps the gradient square from -16384 to 16384 onto 0 to 1: -16384 / 32768 + 0.5 is 0, and
  // 16384 gives 1.
  gs.m[0] = gs.m[5] = 1.0f / 32768.0f;
  Matrix_Identity(&gt);
  gt.m[12] = gt.m[13] = 0.5f;
  Matrix_Multiply(&gradient, &gs, &gt);

  // The masks now open, pointing into the frame's commands. Their number is the stencil value that
  // clipped content must match.
  std::vector<const VectorCommand *> masks;
  masks.reserve(static_cast<size_t>(vf.commandCount));
  bool aaAllowed = true;
  for (int k = 0; k < vf.commandCount; ++k) {
    const VectorCommand &c = vf.commands[k];
    for (size_t i = 0; i < masks.size();) {
      // A mask covers depths up to and including its clipDepth: with 5, a command at depth 5 is
      // still clipped and one at depth 6 closes the mask.
      if (masks[i]->clipDepth >= c.depth) {
        ++i;
        continue;
      }
      set(RS_STENCIL_FUNC, COMPARE_ALWAYS);
      set(RS_STENCIL_PASS, STENCIL_DECREMENT);
      set(RS_COLOUR_MASK, 0);
      set(RS_DEPTH_WRITE, 0);
      // Draws the mask again to take back the 1 it added. The fringe is off, as it was when the
      // mask was added, so the same pixels are touched.
      DrawVectorItem(*masks[i], world, gradient, drawColour, fringeColour, false);
      set(RS_STENCIL_REF, static_cast<int>(masks.size()) - 1);
      set(RS_STENCIL_FUNC, COMPARE_EQUAL);
      set(RS_STENCIL_PASS, STENCIL_KEEP);
      set(RS_COLOUR_MASK, savedMask);
      set(RS_DEPTH_WRITE, savedDepthWrite);
      aaAllowed = true;
      // Comes after the reference value was worked out from the old size. The next mask slides
      // into place i, so i is not advanced.
      masks.erase(masks.begin() + static_cast<std::ptrdiff_t>(i));
    }
    const bool isMask = c.clipDepth > 0;
    if (isMask) {
      // Added before the check for an empty list below, which would otherwise turn the stencil off
      // before the mask is drawn.
      masks.push_back(&c);
      set(RS_STENCIL, 1);
      set(RS_STENCIL_FUNC, COMPARE_ALWAYS);
      set(RS_STENCIL_PASS, STENCIL_INCREMENT);
      set(RS_COLOUR_MASK, 0);
      set(RS_DEPTH_WRITE, 0);
      aaAllowed = false;
    }
    if (masks.empty()) {
      set(RS_STENCIL, 0);
      aaAllowed = true;
    }
    DrawVectorItem(c, world, gradient, drawColour, fringeColour, aaAllowed && VectorAAEnabled);
    // From here on content must match the count of open masks: with two open, only pixels covered
    // by both hold 2.
    if (isMask) {
      set(RS_STENCIL_REF, static_cast<int>(masks.size()));
      set(RS_STENCIL_FUNC, COMPARE_EQUAL);
      set(RS_STENCIL_PASS, STENCIL_KEEP);
      set(RS_COLOUR_MASK, savedMask);
      set(RS_DEPTH_WRITE, savedDepthWrite);
      aaAllowed = true;
    }
  }
  // Masks still open after the last command are undone too, so their additions do not remain in
  // the stencil for later drawing.
  if (!masks.empty()) {
    set(RS_STENCIL_FUNC, COMPARE_ALWAYS);
    set(RS_STENCIL_PASS, STENCIL_DECREMENT);
    set(RS_COLOUR_MASK, 0);
    set(RS_DEPTH_WRITE, 0);
    for (const VectorCommand *mask : masks) DrawVectorItem(*mask, world, gradient, drawColour, fringeColour, false);
  }
  RenderStateManager::SetSamplerState(0, SAMPLER_ADDRESS_U, savedU);
  RenderStateManager::SetSamplerState(0, SAMPLER_ADDRESS_V, savedV);
  for (int i = 0; i < 6; ++i) set(kStates[i], saved[i]);
}
