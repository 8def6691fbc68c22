/*
 * Turns points, lines, triangles, rectangles, ellipses and composite shapes into untextured
 * vertices in the renderer's batch. The plain versions use DrawColour as it stands, while the
 * colour versions take the caller's colour and give it the current DrawAlpha. Both usually meet in
 * one shared routine that expects finished colours. Vertices take their depth from g_DrawDepth,
 * and a shape whose vertices cannot be reserved is skipped. Curves read the circle tables, so the
 * circle precision must be set beforehand. Clearing does not use the batch but works on the
 * current target and viewport.
 */
#include "Files/Graphics/Graphics_Primitives.h"

#include <cmath>

#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Graphics/Graphics_Support.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Graphics_API.h"

namespace {

// Moves a position slightly off whole coordinates, so that a point or line does not sit exactly on
// a pixel boundary.
constexpr float kPointNudge = 0.01f;
// Makes a filled rectangle include its last pixel: from 0 to 9 is drawn as 0 to 10, ten pixels
// wide.
constexpr float kFarEdgeNudge = 1.0f;

uint32_t WithDrawAlpha(uint32_t colour) { return Colour_WithAlpha(colour, DrawAlpha); }

// Returns null when there is no room. Otherwise the caller must write all count vertices, since
// they are already part of the batch.
VertexPosColour *Reserve16(int32_t kind, int32_t count) {
  return static_cast<VertexPosColour *>(Graphics::ReserveVertices(kind, nullptr, VERTEX_LAYOUT_POS_COLOUR, count));
}
VertexTexColourPos *Reserve24(int32_t kind, int32_t count) {
  return static_cast<VertexTexColourPos *>(
      Graphics::ReserveVertices(kind, nullptr, VERTEX_LAYOUT_TEX_COLOUR_POS, count));
}

inline void Put(VertexPosColour &v, float x, float y, uint32_t colour) {
  v.x = x;
  v.y = y;
  v.z = g_DrawDepth;
  v.colour = colour;
}
// The batch is untextured: the texture coordinates are written as 0 so the
// batch never carries stale bytes.
inline void Put(VertexTexColourPos &v, float x, float y, uint32_t colour) {
  v.u = 0.0f;
  v.v = 0.0f;
  v.colour = colour;
  v.x = x;
  v.y = y;
  v.z = g_DrawDepth;
}

inline bool IsWhole(float v) { return std::floor(v) == v; }

template <typename T> inline void Order(T &a, T &b) {
  if (b < a) {
    T t = a;
    a = b;
    b = t;
  }
}

// Builds the line as a four-cornered fan. (a, b) is half the width along the line's direction, and
// (-b, a) is the same length turned by a right angle. From (0, 0) to (10, 0) with width 4, a is 2
// and b is 0, so the corners lie 2 above and 2 below the line.
void LineWidthColours(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2) {
  x1 += kPointNudge;
  y1 += kPointNudge;
  x2 += kPointNudge;
  y2 += kPointNudge;
  const float dx = x2 - x1, dy = y2 - y1;
  const float sum = dx * dx + dy * dy;
  const double len = std::sqrt(static_cast<double>(sum));
  // A line without length has no direction, and the divisions below would be by zero.
  if (len == 0.0) return;
  const float a = static_cast<float>(width * 0.5 * dx / len);
  const float b = static_cast<float>(width * 0.5 * dy / len);
  VertexPosColour *v = Reserve16(pr_trianglefan, 4);
  if (v == nullptr) return;
  Put(v[0], x1 - b, y1 + a, c1);
  Put(v[1], x2 - b, y2 + a, c2);
  Put(v[2], x2 + b, y2 - a, c2);
  Put(v[3], x1 + b, y1 - a, c1);
}

void TriangleColours(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                     uint32_t c3, bool outline) {
  if (outline) {
    // The first corner is written again as the fourth vertex to close the outline.
    VertexTexColourPos *v = Reserve24(pr_linestrip, 4);
    if (v == nullptr) return;
    Put(v[0], x1, y1, c1);
    Put(v[1], x2, y2, c2);
    Put(v[2], x3, y3, c3);
    Put(v[3], x1, y1, c1);
  } else {
    VertexTexColourPos *v = Reserve24(pr_trianglelist, 3);
    if (v == nullptr) return;
    Put(v[0], x1, y1, c1);
    Put(v[1], x2, y2, c2);
    Put(v[2], x3, y3, c3);
  }
}

} // namespace

void Draw_Point(float x, float y) {
  VertexPosColour *v = Reserve16(pr_pointlist, 1);
  if (v == nullptr) return;
  Put(v[0], x + kPointNudge, y + kPointNudge, DrawColour);
}

void Draw_PointColour(float x, float y, uint32_t colour) {
  VertexPosColour *v = Reserve16(pr_pointlist, 1);
  if (v == nullptr) return;
  Put(v[0], x + kPointNudge, y + kPointNudge, WithDrawAlpha(colour));
}

void Draw_Line(float x1, float y1, float x2, float y2) {
  VertexPosColour *v = Reserve16(pr_linelist, 2);
  if (v == nullptr) return;
  Put(v[0], x1 + kPointNudge, y1 + kPointNudge, DrawColour);
  Put(v[1], x2 + kPointNudge, y2 + kPointNudge, DrawColour);
}

// The two ends may differ in colour, but both take the same current alpha.
void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2) {
  VertexPosColour *v = Reserve16(pr_linelist, 2);
  if (v == nullptr) return;
  Put(v[0], x1 + kPointNudge, y1 + kPointNudge, WithDrawAlpha(colour1));
  Put(v[1], x2 + kPointNudge, y2 + kPointNudge, WithDrawAlpha(colour2));
}

void Draw_LineWidth(float x1, float y1, float x2, float y2, float width) {
  LineWidthColours(x1, y1, x2, y2, width, DrawColour, DrawColour);
}

void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t colour1, uint32_t colour2) {
  LineWidthColours(x1, y1, x2, y2, width, WithDrawAlpha(colour1), WithDrawAlpha(colour2));
}

void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline) {
  TriangleColours(x1, y1, x2, y2, x3, y3, DrawColour, DrawColour, DrawColour, outline);
}

void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t colour1,
                         uint32_t colour2, uint32_t colour3, bool outline) {
  TriangleColours(x1, y1, x2, y2, x3, y3, WithDrawAlpha(colour1), WithDrawAlpha(colour2), WithDrawAlpha(colour3),
                  outline);
}

void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline) {
  // Sorting comes first because the far edge is widened below, and that must happen to the larger
  // coordinate. Corners (9, 9) and (0, 0) become 0 to 9 and are filled as 0 to 10.
  Order(x1, x2);
  Order(y1, y2);
  const uint32_t c = DrawColour;
  if (outline) {
    x1 += kPointNudge;
    y1 += kPointNudge;
    x2 += kPointNudge;
    y2 += kPointNudge;
    VertexTexColourPos *v = Reserve24(pr_linestrip, 5);
    if (v == nullptr) return;
    Put(v[0], x1, y1, c);
    Put(v[1], x2, y1, c);
    Put(v[2], x2, y2, c);
    Put(v[3], x1, y2, c);
    Put(v[4], x1, y1, c);
    // The strip leaves the corner pixels to the rasteriser's rules; the
    // points fill them in.
    VertexTexColourPos *p = Reserve24(pr_pointlist, 4);
    if (p == nullptr) return;
    Put(p[0], x1, y1, c);
    Put(p[1], x2, y1, c);
    Put(p[2], x2, y2, c);
    Put(p[3], x1, y2, c);
  } else {
    x2 += kFarEdgeNudge;
    y2 += kFarEdgeNudge;
    // Two triangles that share the diagonal from (x1, y1) to (x2, y2).
    VertexTexColourPos *v = Reserve24(pr_trianglelist, 6);
    if (v == nullptr) return;
    Put(v[0], x1, y1, c);
    Put(v[1], x2, y1, c);
    Put(v[2], x2, y2, c);
    Put(v[3], x2, y2, c);
    Put(v[4], x1, y2, c);
    Put(v[5], x1, y1, c);
  }
}

void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2,
                          uint32_t colour3, uint32_t colour4, bool outline) {
  int32_t kind;
  if (outline) {
    x1 += kPointNudge;
    y1 += kPointNudge;
    x2 += kPointNudge;
    y2 += kPointNudge;
    kind = pr_linestrip;
  } else {
    x2 += kFarEdgeNudge;
    y2 += kFarEdgeNudge;
    kind = pr_trianglefan;
  }
  Order(x1, x2);
  Order(y1, y2);
  // Keeps the far edge off a whole coordinate. A filled rectangle from 0 to 9 has been widened to
  // 10 and ends at 10.01; an outline already stands at 9.01 and is left alone.
  if (IsWhole(x2)) x2 += 0.01f;
  if (IsWhole(y2)) y2 += 0.01f;
  // Five vertices serve both kinds. In the strip the repeated first corner closes the outline; in
  // the fan it only adds a triangle without area. The colours run round from (x1, y1) through (x2,
  // y1) and (x2, y2) to (x1, y2).
  VertexTexColourPos *v = Reserve24(kind, 5);
  if (v == nullptr) return;
  const uint32_t c1 = WithDrawAlpha(colour1);
  Put(v[0], x1, y1, c1);
  Put(v[1], x2, y1, WithDrawAlpha(colour2));
  Put(v[2], x2, y2, WithDrawAlpha(colour3));
  Put(v[3], x1, y2, WithDrawAlpha(colour4));
  Put(v[4], x1, y1, c1);
}

// Draws the ellipse that fits the box. The corners may come in either order, because the centre is
// an average and the radii are absolute. Both colours must already carry their alpha.
void Draw_EllipseBox(float x1, float y1, float x2, float y2, uint32_t centreColour, uint32_t edgeColour,
                     bool outline) {
  const float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
  const float rx = std::fabs(x1 - x2) / 2.0f, ry = std::fabs(y1 - y2) / 2.0f;
  const int p = CirclePrecision;
  if (outline) {
    VertexPosColour *v = Reserve16(pr_linestrip, p + 1);
    if (v == nullptr) return;
    // Index p is a full turn and meets index 0 again, which closes the curve: a precision of 24
    // gives 25 points.
    for (int i = 0; i <= p; ++i) Put(v[i], cx + rx * CircleCos[i], cy + ry * CircleSin[i], edgeColour);
  } else {
    VertexPosColour *v = Reserve16(pr_trianglelist, 3 * p);
    if (v == nullptr) return;
    // One triangle per step, from the centre to two neighbouring points, so a precision of 24
    // takes 72 vertices. i + 1 reaches p at most, which the tables hold.
    for (int i = 0; i < p; ++i) {
      Put(v[3 * i], cx, cy, centreColour);
      Put(v[3 * i + 1], cx + rx * CircleCos[i], cy + ry * CircleSin[i], edgeColour);
      Put(v[3 * i + 2], cx + rx * CircleCos[i + 1], cy + ry * CircleSin[i + 1], edgeColour);
    }
  }
}

void Draw_Circle(float x, float y, float r, bool outline) {
  Draw_EllipseBox(x - r, y - r, x + r, y + r, DrawColour, DrawColour, outline);
}

void Draw_CircleColour(float x, float y, float r, uint32_t centreColour, uint32_t edgeColour, bool outline) {
  Draw_EllipseBox(x - r, y - r, x + r, y + r, WithDrawAlpha(centreColour), WithDrawAlpha(edgeColour), outline);
}

void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline) {
  Draw_EllipseBox(x1, y1, x2, y2, DrawColour, DrawColour, outline);
}

void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centreColour, uint32_t edgeColour,
                        bool outline) {
  Draw_EllipseBox(x1, y1, x2, y2, WithDrawAlpha(centreColour), WithDrawAlpha(edgeColour), outline);
}

// The corner sizes are full widths and heights of the corner ellipse, not radii. The colours must
// already carry their alpha.
void Draw_RoundRectBox(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                       uint32_t centreColour, uint32_t edgeColour, bool outline) {
  const float w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
  // Without this limit the corner centres would cross over the middle of the box.
  if (cornerWidth > w) cornerWidth = w;
  if (cornerHeight > h) cornerHeight = h;
  const float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
  // Distance from the middle to each corner's centre. A box 100 wide with corners 20 wide gives
  // 40, and the corner's radius of 10 then reaches the edge at 50.
  const float hx = w / 2.0f - cornerWidth / 2.0f, hy = h / 2.0f - cornerHeight / 2.0f;
  const int p = CirclePrecision, q = p / 4;
  // The centre, four arcs of q + 1 points and one closing point: 1 + (p + 4) + 1. A precision of
  // 24 gives 30.
  const int count = p + 6;
  VertexTexColourPos *v = Reserve24(outline ? pr_linestrip : pr_trianglefan, count);
  if (v == nullptr) return;
  Put(v[0], cx, cy, centreColour);
  // The arc centres follow the signs of cosine and sine through the four quarters, so each arc
  // bulges outwards.
  const float arcX[4] = {cx + hx, cx - hx, cx - hx, cx + hx};
  const float arcY[4] = {cy + hy, cy + hy, cy - hy, cy - hy};
  int n = 1;
  for (int arc = 0; arc < 4; ++arc) {
    // Both ends of a quarter are included, so neighbouring arcs use the same angle around
    // different centres. Joining those two points draws the straight side.
    for (int i = arc * q; i <= (arc + 1) * q; ++i) {
      Put(v[n++], arcX[arc] + cornerWidth * CircleCos[i] / 2.0f, arcY[arc] + cornerHeight * CircleSin[i] / 2.0f,
          edgeColour);
    }
  }
  // n is now the last reserved vertex; it repeats the first arc point to close the shape.
  v[n] = v[1];
  // An outline must not start at the centre, so that vertex is replaced by the first arc point.
  // The strip then begins with a segment of no length.
  if (outline) v[0] = v[1];
}

namespace {
// Sorts the corners and moves whole far edges by 0.01, so 100 becomes 100.01, before the shared
// routine computes the centre and size.
void RoundRectOrdered(float x1, float y1, float x2, float y2, float cw, float ch, uint32_t centre, uint32_t edge,
                      bool outline) {
  Order(x1, x2);
  Order(y1, y2);
  if (IsWhole(x2)) x2 += 0.01f;
  if (IsWhole(y2)) y2 += 0.01f;
  Draw_RoundRectBox(x1, y1, x2, y2, cw, ch, centre, edge, outline);
}
} // namespace

void Draw_RoundRect(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight, bool outline) {
  RoundRectOrdered(x1, y1, x2, y2, cornerWidth, cornerHeight, DrawColour, DrawColour, outline);
}

void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                          uint32_t centreColour, uint32_t edgeColour, bool outline) {
  RoundRectOrdered(x1, y1, x2, y2, cornerWidth, cornerHeight, WithDrawAlpha(centreColour), WithDrawAlpha(edgeColour),
                   outline);
}

void Draw_Arrow(float x1, float y1, float x2, float y2, float headSize) {
  const float ex = x2 - x1, ey = y2 - y1;
  const float len = sqrtf(ex * ex + ey * ey);
  if (len == 0.0f) return;
  // The head can be no longer than the arrow itself.
  if (headSize > len) headSize = len;
  const float dx = headSize * ex / len, dy = headSize * ey / len;
  Draw_Line(x1, y1, x2, y2);
  // The head's base lies headSize back from the tip and reaches a third of headSize to each side.
  // For an arrow from (0, 0) to (30, 0) with a head of 9, the base runs from (21, 3) to (21, -3).
  Draw_Triangle(x2 - dx - dy / 3.0f, y2 - dy + dx / 3.0f, x2, y2, x2 - dx + dy / 3.0f, y2 - dy - dx / 3.0f, false);
}

void Draw_Button(float x1, float y1, float x2, float y2, bool raised) {
  const uint32_t light = 0xFFFFFFu, dark = 0x808080u;
  const uint32_t first = raised ? light : dark, second = raised ? dark : light;
  // The two triangles split the box from (x1, y2) to (x2, y1), one light and one dark. Swapping
  // the two colours is all that makes the button look pressed.
  Draw_TriangleColour(x1, y1, x2, y1, x1, y2, first, first, first, false);
  Draw_TriangleColour(x1, y2, x2, y1, x2, y2, second, second, second, false);
  // Drawn last, in the current colour, over all but a margin of the bevel, which remains as the
  // edge.
  Draw_Rectangle(x1 + 2.0f, y1 + 2.0f, x2 - 2.0f, y2 - 2.0f, false);
}

void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t backColour, uint32_t lowColour,
                    uint32_t middleColour, uint32_t highColour, int direction, bool showBack, bool showBorder) {
  if (showBack) {
    Draw_RectangleColour(x1, y1, x2, y2, backColour, backColour, backColour, backColour, false);
    if (showBorder) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
  }
  if (amount < 0.0f) amount = 0.0f;
  if (amount > 100.0f) amount = 100.0f;
  // An empty bar ends here; a background asked for has already been drawn.
  if (amount == 0.0f) return;
  const float f = amount / 100.0f;
  // The direction decides which edge stays fixed: x2 for 1, y1 for 2, y2 for 3, and x1 otherwise.
  // For a bar from 0 to 200 at 25 percent, the default covers 0 to 50 and direction 1 covers 150
  // to 200.
  switch (direction) {
  case 1: x1 = x2 - f * (x2 - x1); break;
  case 2: y2 = y1 + f * (y2 - y1); break;
  case 3: y1 = y2 - f * (y2 - y1); break;
  default: x2 = x1 + f * (x2 - x1); break;
  }
  // Each half of the range has its own blend, and the two meet at the middle colour. 25 is half
  // way from low to middle, 75 half way from middle to high.
  const uint32_t bar = amount <= 50.0f ? Colour_Merge(lowColour, middleColour, amount / 50.0f)
                                       : Colour_Merge(middleColour, highColour, (amount - 50.0f) / 50.0f);
  Draw_RectangleColour(x1, y1, x2, y2, bar, bar, bar, bar, false);
  if (showBorder) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
}

void Draw_Clear(uint32_t colour) {
  // A surface whose texture was made larger than asked (power-of-two sizes)
  // is cleared one texel past its edge so sampling at the border stays clean.
  const Surface *s = TargetSlots[0] >= 0 ? Surface_Get(TargetSlots[0]) : nullptr;
  if (s != nullptr) {
    int32_t vp[4];
    Graphics::GetCurrentViewport(vp);
    const GLTexture *t = Texture_GetGLTexture(s->page);
    // Only a viewport that covers the whole surface is widened. Clearing a smaller view must not
    // spill outside it.
    if (vp[0] == 0 && vp[1] == 0 && vp[2] == s->width && vp[3] == s->height && t != nullptr) {
      const int tw = GLTexture::GetWidth(t), th = GLTexture::GetHeight(t);
      if (tw != s->width || th != s->height) {
        // One texel more than the surface, but never beyond the texture. A 256 by 200 surface in a
        // 256 by 256 texture is cleared as 256 by 201.
        const int w = tw < s->width + 1 ? tw : s->width + 1;
        const int h = th < s->height + 1 ? th : s->height + 1;
        D3D_SetViewport(0, 0, w, h);
        Graphics::ClearAll(colour);
        // Later drawing relies on the viewport it had before the clear.
        D3D_SetViewport(vp[0], vp[1], vp[2], vp[3]);
        return;
      }
    }
  }
  Graphics::ClearAll(colour);
}

void Draw_ClearAlpha(uint32_t colour, float alpha) {
  // The alpha is OR-ed in, so the top byte of colour must be 0; bits already set there would mix
  // with it.
  Draw_Clear(colour | (static_cast<uint32_t>(Colour_FloatToByte(alpha)) << 24));
}
