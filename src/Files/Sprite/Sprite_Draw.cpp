// Drawing sprite frames: the frame is picked, sprites whose origin lies too
// far outside the visible area are culled, and the frame goes to the vector
// or skeleton renderer or to the renderer's textured quads.
#include "Platform/Console.h"
#include "Files/Base/Profile.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Sprite/Sprite_Class.h"

#include <algorithm>
#include <cmath>

namespace {

// Set through Sprite_SetDrawInstance and handed back by Sprite_GetDrawInstance; the drawing
// methods below don't read it. It is null until the first call of the setter.
CInstance *s_DrawInstance = nullptr;

// The textured quad calls below take radians, while DrawVector and the skeleton hook get the angle
// unconverted. For example, 90 becomes about 1.5708.
float Radians(float degrees) { return degrees * 3.1415927f / 180.0f; }

// Any value but -1 in the first slot counts as a target. DrawSimple and DrawGeneral then skip the
// culling test.
bool SurfaceIsTarget() { return TargetSlots[0] != -1; }

} // namespace

void Sprite_SetDrawInstance(CInstance *instance) { s_DrawInstance = instance; }
CInstance *Sprite_GetDrawInstance() { return s_DrawInstance; }

// Unlike std::fmod, the floor keeps the remainder from going negative when a is: for a = -5 and b
// = 32 the floor is -1, so the result is 27. A b of zero or less returns a unchanged, which avoids
// dividing by zero.
float PositiveFmod(float a, float b) { return b > 0.0f ? a - std::floor(a / b) * b : a; }

// The origin lies further than the reach outside the visible area.
bool CSprite::Culled(float x, float y, float reachX, float reachY) const {
  // Called before g_View.bounds is read below, which holds left, top, right and bottom in that
  // order.
  D3D_UpdateViewBounds();
  const float left = static_cast<float>(g_View.bounds[0]), top = static_cast<float>(g_View.bounds[1]);
  const float right = static_cast<float>(g_View.bounds[2]), bottom = static_cast<float>(g_View.bounds[3]);
  // The comparisons are strict, so a sprite exactly at its reach is still drawn. With right = 640
  // and reachX = 20, x = 660 is kept and x = 661 is culled.
  return reachY < top - y || reachY < y - bottom || reachX < left - x || reachX < x - right;
}

// Passes the result straight through, so it can wrap a draw call. A failed draw is logged and the
// game goes on; a missing name prints as empty text.
bool CSprite::ReportDrawFailure(bool drawn) const {
  if (!drawn) DebugConsole.Output("Error attempting to draw sprite %s\n", m_name != nullptr ? m_name : "");
  return drawn;
}

void CSprite::Draw(int frame, float x, float y, float xScale, float yScale, float angle, uint32_t colour,
                   float alpha) {
  ProfilerScope scope(PROFILE_SPRITE_DRAW);
  // An empty sprite leaves here, before WrapFrame is asked to choose among no frames.
  if (m_frameCount <= 0) return;
  const int f = WrapFrame(frame);
  // Rotation can turn the longer axis in any direction, so the larger scaled radius serves for
  // both. A radius of 20 at scales 3 and 0.5 gives 60. The absolute value keeps a mirrored
  // sprite's negative scale from giving a negative reach.
  const float r = std::max(std::fabs(m_radius * xScale), std::fabs(m_radius * yScale));
  // Skeletons are never culled here. 3D mode and the cull override also skip the test, and since
  // Culled comes last, the view bounds are not updated in those cases.
  if (!g_Mode3D && !Surface_GetCullOverride() && m_kind != SPRITE_SKELETON && Culled(x, y, r, r)) return;
  if (m_kind == SPRITE_SKELETON) {
    // Without a hook nothing is drawn, and the return keeps a skeleton from reaching the quad code
    // below.
    if (g_SpriteSkeletonHooks.draw) g_SpriteSkeletonHooks.draw(this, f, x, y, xScale, yScale, angle, colour, alpha);
    return;
  }
  if (m_kind == SPRITE_VECTOR) {
    DrawVector(f, static_cast<float>(m_xOrigin), static_cast<float>(m_yOrigin), x, y, xScale, yScale, angle, colour,
               alpha);
    return;
  }
  const float xo = static_cast<float>(m_xOrigin), yo = static_cast<float>(m_yOrigin);
  // Page entries take precedence over the sprite's own texture list. In the list, the frame is
  // checked against m_textureCount so the array is not read past its end; -1 is passed for a frame
  // without a texture.
  if (m_entries != nullptr)
    ReportDrawFailure(
        TextureEntry_DrawExt(m_entries[f], xo, yo, x, y, xScale, yScale, Radians(angle), colour, alpha));
  else
    ReportDrawFailure(Texture_DrawExt(f < m_textureCount ? m_textures[f] : -1, xo, yo, x, y, xScale, yScale,
                                      Radians(angle), colour, alpha));
}

// Draws the frame unscaled, unrotated, in white and at full alpha, so the plain radius is enough
// as the culling reach.
void CSprite::DrawSimple(int frame, float x, float y) {
  ProfilerScope scope(PROFILE_SPRITE_DRAW_SIMPLE);
  if (m_frameCount <= 0) return;
  const int f = WrapFrame(frame);
  const float r = static_cast<float>(m_radius);
  if (!SurfaceIsTarget() && !Surface_GetCullOverride() && m_kind != SPRITE_SKELETON && Culled(x, y, r, r)) return;
  if (m_kind == SPRITE_SKELETON) {
    if (g_SpriteSkeletonHooks.draw) g_SpriteSkeletonHooks.draw(this, f, x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 1.0f);
    return;
  }
  if (m_kind == SPRITE_VECTOR) {
    DrawVector(f, static_cast<float>(m_xOrigin), static_cast<float>(m_yOrigin), x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFFFFu,
               1.0f);
    return;
  }
  // The simple draw calls take no origin, so it is subtracted here: x = 100 with an origin of 16
  // puts the left edge at 84.
  const float px = x - static_cast<float>(m_xOrigin), py = y - static_cast<float>(m_yOrigin);
  if (m_entries != nullptr)
    ReportDrawFailure(TextureEntry_Draw(m_entries[f], px, py));
  else
    ReportDrawFailure(Texture_Draw(f < m_textureCount ? m_textures[f] : -1, px, py));
}

void CSprite::DrawPos(int frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t colour, float alpha) {
  // Only bitmap sprites with page entries can be drawn by four corners; others draw nothing. The
  // corners are passed on as given, without origin or culling.
  if (m_frameCount <= 0 || m_kind != SPRITE_BITMAP || m_entries == nullptr) return;
  ReportDrawFailure(TextureEntry_DrawPos(m_entries[WrapFrame(frame)], x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha));
}

void CSprite::DrawStretched(int frame, float x, float y, float w, float h, uint32_t colour, float alpha) {
  // A skeleton has no frame box to stretch: it draws nothing.
  if (m_frameCount <= 0 || m_kind == SPRITE_SKELETON) return;
  // The sprite's size is the divisor below, so it must be positive. A zero or negative target size
  // draws nothing, so this method cannot mirror a sprite.
  if (w <= 0.0f || h <= 0.0f || m_width <= 0 || m_height <= 0) return;
  const int f = WrapFrame(frame);
  // The scale that makes the frame fill the box: a width of 96 over a 32 pixel frame gives 3. The
  // origin is passed as zero, so x and y are the box's top left corner.
  const float xs = w / static_cast<float>(m_width), ys = h / static_cast<float>(m_height);
  if (m_kind == SPRITE_VECTOR) {
    DrawVector(f, 0.0f, 0.0f, x, y, xs, ys, 0.0f, colour, alpha);
    return;
  }
  if (m_entries != nullptr)
    ReportDrawFailure(TextureEntry_DrawExt(m_entries[f], 0.0f, 0.0f, x, y, xs, ys, 0.0f, colour, alpha));
  else
    ReportDrawFailure(
        Texture_DrawExt(f < m_textureCount ? m_textures[f] : -1, 0.0f, 0.0f, x, y, xs, ys, 0.0f, colour, alpha));
}

void CSprite::DrawPart(int frame, float left, float top, float width, float height, float x, float y, float xScale,
                       float yScale, uint32_t colour, float alpha) {
  // Only bitmap sprites have a region to cut out. The sprite's origin is not applied, and the
  // angle is fixed at zero.
  if (m_frameCount <= 0 || m_kind != SPRITE_BITMAP) return;
  const int f = WrapFrame(frame);
  if (m_entries != nullptr)
    ReportDrawFailure(
        TextureEntry_DrawPart(m_entries[f], left, top, width, height, x, y, xScale, yScale, 0.0f, colour, alpha));
  else
    ReportDrawFailure(Texture_DrawPart(f < m_textureCount ? m_textures[f] : -1, left, top, width, height, x, y,
                                       xScale, yScale, 0.0f, colour, alpha));
}

// Like DrawPart, but with an angle, four separate colours and a culling test before the draw.
void CSprite::DrawGeneral(int frame, float left, float top, float width, float height, float x, float y, float xScale,
                          float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          float alpha) {
  if (m_frameCount <= 0 || m_kind != SPRITE_BITMAP) return;
  const int f = WrapFrame(frame);
  if (!SurfaceIsTarget() && !Surface_GetCullOverride() &&
      Culled(x, y, std::fabs(m_radius * xScale), std::fabs(m_radius * yScale)))
    return;
  if (m_entries != nullptr)
    ReportDrawFailure(TextureEntry_DrawGeneral(m_entries[f], left, top, width, height, x, y, xScale, yScale,
                                               Radians(angle), c1, c2, c3, c4, alpha));
  else
    ReportDrawFailure(Texture_DrawGeneral(f < m_textureCount ? m_textures[f] : -1, left, top, width, height, x, y,
                                          xScale, yScale, Radians(angle), c1, c2, c3, c4, alpha));
}

void CSprite::DrawTiled(int frame, float x, float y, float xScale, float yScale, bool tileH, bool tileV, float left,
                        float top, float width, float height, uint32_t colour, float alpha) {
  if (m_frameCount <= 0 || m_kind == SPRITE_SKELETON) return;
  if (m_kind == SPRITE_VECTOR) {
    // The frame goes on unwrapped, because DrawTiledVector wraps it itself.
    DrawTiledVector(frame, x, y, xScale, yScale, tileH, tileV, left, top, width, height, colour, alpha);
    return;
  }
  const int f = WrapFrame(frame);
  const float xo = static_cast<float>(m_xOrigin), yo = static_cast<float>(m_yOrigin);
  if (m_entries != nullptr)
    ReportDrawFailure(TextureEntry_DrawTiled(m_entries[f], xo, yo, x, y, xScale, yScale, tileH, tileV, left, top,
                                             width, height, colour, alpha));
  else
    ReportDrawFailure(Texture_DrawTiled(f < m_textureCount ? m_textures[f] : -1, xo, yo, x, y, xScale, yScale, tileH,
                                        tileV, left, top, width, height, colour, alpha));
}

// A vector sprite always tiles both ways over the rectangle.
void CSprite::DrawTiledVector(int frame, float x, float y, float xScale, float yScale, bool, bool, float left,
                              float top, float width, float height, uint32_t colour, float alpha) {
  if (xScale == 0.0f || yScale == 0.0f) return;
  // The tile size is kept positive even for a mirrored sprite, because it is the step of the grid
  // and the divisor below.
  const float W = static_cast<float>(m_width) * std::fabs(xScale),
              H = static_cast<float>(m_height) * std::fabs(yScale);
  if (W <= 0.0f || H <= 0.0f) return;
  float ox = static_cast<float>(m_xOrigin) * xScale, oy = static_cast<float>(m_yOrigin) * yScale;
  // With a mirrored scale the origin is measured from the tile's other side. An origin of 8 at
  // scale -1 and width 32 gives -8, then 24, the distance from the drawn tile's left edge to its
  // origin.
  if (ox < 0.0f) ox += W;
  if (oy < 0.0f) oy += H;
  float dx = PositiveFmod(x - left - ox, W), dy = PositiveFmod(y - top - oy, H);
  // Moves the first tile to start at or before the rectangle's edge, so no gap is left there. A
  // remainder of 10 with W = 32 becomes -22.
  if (dx > 0.0f) dx -= W;
  if (dy > 0.0f) dy -= H;
  // The loops run to nx and ny inclusive, one tile more than fills the size, because the first may
  // start almost a whole tile early. For width 100 and W = 32, nx is 4; with dx = -31 four columns
  // reach only 97, and the fifth reaches 129.
  const int nx = static_cast<int>(std::ceil(width / W)), ny = static_cast<int>(std::ceil(height / H));
  // DrawVector takes the position of the origin, so ox and oy, subtracted for the remainder, are
  // added back. Edge tiles are drawn whole and may reach beyond the rectangle.
  for (int row = 0; row <= ny; ++row)
    for (int column = 0; column <= nx; ++column)
      DrawVector(WrapFrame(frame), static_cast<float>(m_xOrigin), static_cast<float>(m_yOrigin),
                 static_cast<float>(column) * W + dx + ox + left, static_cast<float>(row) * H + dy + oy + top, xScale,
                 yScale, 0.0f, colour, alpha);
}
