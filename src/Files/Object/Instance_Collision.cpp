// Bounding boxes and the collision tests of instances: every test rejects on
// the box first and only then asks the sprite layer for a pixel test.
#include "Files/Base/Profile.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Sprite/Sprite_Main.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;

// Rounds by the current floating-point mode; in the default one halves go to the even neighbour,
// so 2.5 gives 2 and 3.5 gives 4.
int Nearest(float v) { return static_cast<int>(std::nearbyint(v)); }

// A mask index of 0 or more replaces the sprite as the collision shape. The result can be null, so
// callers test it before use.
CSprite *ShapeSprite(const CInstance *inst) {
  return Sprite_Data(inst->i_maskindex >= 0 ? inst->i_maskindex : inst->i_spriteindex);
}

bool HasFrames(const CSprite *s) { return s != nullptr && s->GetFrameCount() > 0; }

// An instance without a sprite or mask to collide with is never hit, however
// its box lies.
bool HasShape(const CInstance *inst) { return HasFrames(ShapeSprite(inst)); }

// Cuts the fraction off instead of rounding, so an image index of 2.9 still tests frame 2.
int Frame(const CInstance *inst) { return static_cast<int>(inst->i_imageindex); }

// Keeps the position unrounded, unlike the pixel tests below, which are handed the nearest whole
// position.
SkeletonPlacement PlacementOf(const CInstance *inst) {
  return {Frame(inst), inst->i_x, inst->i_y, inst->i_imagescalex, inst->i_imagescaley, inst->i_imageangle};
}

const InstanceSkeletonHooks &Skeleton() { return g_InstanceSkeletonHooks; }

// A posed skeleton gives the box of its bounding polygons, and is always precise.
void Prepare(CInstance *inst) {
  // The skeleton's box is fetched again on each call whatever the dirty flag says. When the pose
  // has no box, the dirty check below falls back to the sprite's box.
  if (CSkeletonInstance *skeleton = inst->GetSkeletonInstance()) {
    int32_t box[4];
    if (Skeleton().boundingBox(skeleton, PlacementOf(inst), box)) {
      inst->i_bbox = {box[0], box[1], box[2], box[3]};
      // Clearing the flag keeps the check below from overwriting the polygon box with one computed
      // from the sprite.
      inst->i_bboxdirty = false;
      inst->i_precise = true;
    }
  }
  if (inst->i_bboxdirty) Compute_BoundingBox(inst);
}

// Reads the stored box as it is, so Prepare must have run on the instance first.
SpriteRect Box(const CInstance *inst) {
  return SpriteRect{inst->i_bbox.left, inst->i_bbox.top, inst->i_bbox.right, inst->i_bbox.bottom};
}

} // namespace

// Stores the box with inclusive right and bottom edges, which is why the tests add 1 to those
// edges before comparing. It also refreshes i_precise and clears the dirty flag.
void Compute_BoundingBox(CInstance *inst) {
  ProfilerScope scope(PROFILE_COMPUTE_BOUNDING_BOX);
  const CSprite *sprite = ShapeSprite(inst);
  const float x = inst->i_x, y = inst->i_y;
  if (sprite == nullptr) {
    // Without a sprite the box shrinks to the single pixel at the position, cut toward zero.
    // HasFrames still turns such an instance down in the tests.
    inst->i_bbox = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x),
                    static_cast<int32_t>(y)};
    inst->i_precise = false;
    inst->i_bboxdirty = false;
    return;
  }
  const SpriteRect &r = *sprite->GetBBox();
  const float xo = static_cast<float>(sprite->GetXOrigin()), yo = static_cast<float>(sprite->GetYOrigin());
  const float sx = inst->i_imagescalex, sy = inst->i_imagescaley, angle = inst->i_imageangle;
  if (angle == 0.0f) {
    float w = static_cast<float>(r.right - r.left + 1), h = static_cast<float>(r.bottom - r.top + 1);
    // With x 100, origin 8, columns 0 to 15 and scale 2, the left edge is 84 and the end 84 + 32 =
    // 116, stored as 115. With scale -1 the edges come out as 108 and 92, are swapped, and give 92
    // to 107.
    int l = Nearest(x + sx * (static_cast<float>(r.left) - xo));
    // Measured from the rounded left edge, so a whole scaled width does not change with the
    // fraction of x.
    int rt = Nearest(static_cast<float>(l) + sx * w);
    if (l > rt) std::swap(l, rt);
    int t = Nearest(y + sy * (static_cast<float>(r.top) - yo));
    int b = Nearest(static_cast<float>(t) + sy * h);
    if (t > b) std::swap(t, b);
    // The ends were one past the last pixel until here; taking 1 off must follow the swaps, or a
    // mirrored box would lose its pixel on the wrong side. A scale of 0 leaves right one below
    // left, a box no point can hit.
    inst->i_bbox = {l, t, rt - 1, b - 1};
  } else {
    float a = angle * kPi / 180.0f;
    float c = std::cos(a), s = std::sin(a);
    float x1 = sx * (static_cast<float>(std::min(r.left, r.right)) - xo);
    // The added 1 reaches the far side of the last pixel. A negative scale may put x2 below x1;
    // the min and max below allow for that, so no swap is needed.
    float x2 = sx * (static_cast<float>(std::max(r.left, r.right)) - xo + 1.0f);
    float y1 = sy * (static_cast<float>(std::min(r.top, r.bottom)) - yo);
    float y2 = sy * (static_cast<float>(std::max(r.top, r.bottom)) - yo + 1.0f);
    // Each corner is a sum of one x term and one y term, so the extremes of the terms add up to
    // the extremes of the box without visiting four corners. The sines are subtracted in the rows
    // because y grows downward. At 90 degrees and position (100, 100), a 16 by 4 sprite with
    // origin (8, 0) covers columns 100 to 103 and rows 92 to 107.
    int l = Nearest(x + std::min(c * x1, c * x2) + std::min(s * y1, s * y2));
    int rt = Nearest(x + std::max(c * x1, c * x2) + std::max(s * y1, s * y2)) - 1;
    int t = Nearest(y + std::min(c * y1, c * y2) - std::max(s * x1, s * x2));
    int b = Nearest(y + std::max(c * y1, c * y2) - std::min(s * x1, s * x2)) - 1;
    inst->i_bbox = {l, t, rt, b};
  }
  inst->i_precise = sprite->IsPrecise();
  inst->i_bboxdirty = false;
}

bool CInstance::CollisionPoint(float px, float py, bool precise) {
  Prepare(this);
  // The far edges are open at right + 1: with right at 107, x 107.9 is inside and 108 is not.
  if (px >= static_cast<float>(i_bbox.right) + 1.0f || px < static_cast<float>(i_bbox.left) ||
      py >= static_cast<float>(i_bbox.bottom) + 1.0f || py < static_cast<float>(i_bbox.top) || i_marked)
    return false;
  const CSprite *sprite = ShapeSprite(this);
  if (!HasFrames(sprite)) return false;
  if (!precise || !sprite->IsPrecise()) return true;
  if (CSkeletonInstance *skeleton = GetSkeletonInstance())
    return Skeleton().collisionPoint(skeleton, PlacementOf(this), px, py);
  return sprite->CollisionPoint(Frame(this), Box(this), Nearest(i_x), Nearest(i_y), i_imagescalex, i_imagescaley,
                                i_imageangle, Nearest(px), Nearest(py));
}

bool CInstance::CollisionRectangle(float x1, float y1, float x2, float y2, bool precise) {
  Prepare(this);
  // The corners may come in either order, hence the min and max.
  if (std::min(x1, x2) >= static_cast<float>(i_bbox.right) + 1.0f ||
      std::max(x1, x2) < static_cast<float>(i_bbox.left) ||
      std::min(y1, y2) >= static_cast<float>(i_bbox.bottom) + 1.0f ||
      std::max(y1, y2) < static_cast<float>(i_bbox.top) || i_marked || !HasShape(this))
    return false;
  // Prepare must come before this, as it brings i_precise up to date along with the box.
  if (!precise || !i_precise) return true;
  const CSprite *sprite = ShapeSprite(this);
  SpriteRect r{Nearest(std::min(x1, x2)), Nearest(std::min(y1, y2)), Nearest(std::max(x1, x2)),
               Nearest(std::max(y1, y2))};
  if (CSkeletonInstance *skeleton = GetSkeletonInstance())
    return Skeleton().collisionRectangle(skeleton, PlacementOf(this), x1, y1, x2, y2);
  return sprite->CollisionRectangle(Frame(this), Box(this), Nearest(i_x), Nearest(i_y), i_imagescalex, i_imagescaley,
                                    i_imageangle, r);
}

bool EllipseContainsPoint(const SpriteRect &r, int px, int py) {
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  int rx = (r.right - r.left) / 2, ry = (r.bottom - r.top) / 2;
  // Integer halving makes the radius 0 for a rectangle less than 2 across; leaving here avoids
  // dividing by it.
  if (rx == 0 || ry == 0) return false;
  double dx = static_cast<double>(px - cx) / rx, dy = static_cast<double>(py - cy) / ry;
  return dx * dx + dy * dy <= 1.0;
}

bool CInstance::CollisionEllipse(float x1, float y1, float x2, float y2, bool precise) {
  Prepare(this);
  const float L = static_cast<float>(i_bbox.left), T = static_cast<float>(i_bbox.top);
  const float R = static_cast<float>(i_bbox.right), B = static_cast<float>(i_bbox.bottom);
  if (std::min(x1, x2) >= R + 1.0f || std::max(x1, x2) < L || std::min(y1, y2) >= B + 1.0f || std::max(y1, y2) < T ||
      i_marked || !HasShape(this))
    return false;
  // An ellipse that rounds to no width or height has a zero radius, so it is tested as a
  // rectangle, in effect a line or a point.
  if (Nearest(x1) == Nearest(x2) || Nearest(y1) == Nearest(y2)) return CollisionRectangle(x1, y1, x2, y2, precise);
  SpriteRect r{Nearest(std::min(x1, x2)), Nearest(std::min(y1, y2)), Nearest(std::max(x1, x2)),
               Nearest(std::max(y1, y2))};
  float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
  // The outer boxes already overlap here. If the centre lies within the box's columns or rows, the
  // ellipse reaches it; otherwise the box sits diagonally and a corner must be inside. For an
  // ellipse over 0 to 100 both ways, a box starting at (90, 90) misses, as 0.64 + 0.64 exceeds 1,
  // while one starting at (80, 80) hits with 0.72.
  bool touches = (cx >= L && cx <= R) || (cy >= T && cy <= B) || EllipseContainsPoint(r, i_bbox.left, i_bbox.top) ||
                 EllipseContainsPoint(r, i_bbox.left, i_bbox.bottom) ||
                 EllipseContainsPoint(r, i_bbox.right, i_bbox.top) ||
                 EllipseContainsPoint(r, i_bbox.right, i_bbox.bottom);
  if (!touches) return false;
  if (!precise || !i_precise) return true;
  if (CSkeletonInstance *skeleton = GetSkeletonInstance()) {
    SkeletonPlacement p = PlacementOf(this);
    // The position is rounded here to match the rounded ellipse rectangle.
    p.x = static_cast<float>(Nearest(i_x));
    p.y = static_cast<float>(Nearest(i_y));
    const int32_t box[4] = {r.left, r.top, r.right, r.bottom};
    return Skeleton().collisionEllipse(skeleton, p, box);
  }
  const CSprite *sprite = ShapeSprite(this);
  return sprite->CollisionEllipse(Frame(this), Box(this), Nearest(i_x), Nearest(i_y), i_imagescalex, i_imagescaley,
                                  i_imageangle, r);
}

bool CInstance::CollisionLine(float x1, float y1, float x2, float y2, bool precise) {
  Prepare(this);
  const float L = static_cast<float>(i_bbox.left), R = static_cast<float>(i_bbox.right) + 1.0f;
  const float T = static_cast<float>(i_bbox.top), B = static_cast<float>(i_bbox.bottom) + 1.0f;
  if (R <= std::min(x1, x2) || L > std::max(x1, x2) || B <= std::min(y1, y2) || T > std::max(y1, y2) || i_marked ||
      !HasShape(this))
    return false;
  // The clipping below needs the ends in left-to-right order; the y values move with them to keep
  // the slope.
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  // Cuts the line at the left edge. The rejection above ensures x2 is at least L, so x2 - x1 is
  // above 0. For L 10 and a line from (0, 0) to (20, 40), the start becomes (10, 20).
  if (L > x1) {
    y1 += (L - x1) * (y2 - y1) / (x2 - x1);
    x1 = L;
  }
  // Uses the start as already clipped, which lies on the same line. Continuing with R 15, y2
  // becomes 40 - 5 * 20 / 10 = 30.
  if (R < x2) {
    y2 += (R - x2) * (y2 - y1) / (x2 - x1);
    x2 = R;
  }
  // What remains lies within the box's columns, so it misses just when both ends are above the box
  // or both below it. The later tests receive these clipped ends.
  if ((y1 < T && y2 < T) || (y1 >= B && y2 >= B)) return false;
  if (!precise || !i_precise) return true;
  const CSprite *sprite = ShapeSprite(this);
  if (CSkeletonInstance *skeleton = GetSkeletonInstance())
    return Skeleton().collisionLine(skeleton, PlacementOf(this), x1, y1, x2, y2);
  return sprite->CollisionLine(Frame(this), Box(this), Nearest(i_x), Nearest(i_y), i_imagescalex, i_imagescaley,
                               i_imageangle, Nearest(x1), Nearest(y1), Nearest(x2), Nearest(y2));
}

bool Collision_Instance(CInstance *a, CInstance *b, bool precise) {
  ProfilerScope scope(PROFILE_COLLISION_INSTANCE);
  // Marked instances must be turned away here, since CollisionSkeleton does not look at the mark.
  if (a == nullptr || b == nullptr || a == b || a->i_marked || b->i_marked) return false;
  if (a->GetSkeletonInstance() != nullptr) return a->CollisionSkeleton(b, precise);
  // The roles are swapped so that the instance with the skeleton runs the test.
  if (b->GetSkeletonInstance() != nullptr) return b->CollisionSkeleton(a, precise);
  Prepare(b);
  Prepare(a);
  // Edges are inclusive, so boxes sharing one pixel column overlap, while a right edge of 9 beside
  // a left edge of 10 does not.
  if (!(b->i_bbox.left < a->i_bbox.right + 1 && a->i_bbox.left < b->i_bbox.right + 1 &&
        b->i_bbox.top < a->i_bbox.bottom + 1 && a->i_bbox.top < b->i_bbox.bottom + 1))
    return false;
  const CSprite *sa = ShapeSprite(a);
  const CSprite *sb = ShapeSprite(b);
  if (!HasFrames(sa) || !HasFrames(sb)) return false;
  // One precise sprite is enough to require the pixel test.
  if (precise && (sa->IsPrecise() || sb->IsPrecise())) {
    ProfilerScope preciseScope(PROFILE_PRECISE_COLLISION);
    return sa->CollisionSprite(Frame(a), Box(a), Nearest(a->i_x), Nearest(a->i_y), a->i_imagescalex, a->i_imagescaley,
                               a->i_imageangle, sb, Frame(b), Box(b), Nearest(b->i_x), Nearest(b->i_y),
                               b->i_imagescalex, b->i_imagescaley, b->i_imageangle);
  }
  return true;
}

bool CInstance::CollisionSkeleton(CInstance *other, bool precise) {
  CSkeletonInstance *skeleton = GetSkeletonInstance();
  if (skeleton == nullptr || other == nullptr) return false;
  Prepare(this);
  Prepare(other);
  if (!(other->i_bbox.left < i_bbox.right + 1 && i_bbox.left < other->i_bbox.right + 1 &&
        other->i_bbox.top < i_bbox.bottom + 1 && i_bbox.top < other->i_bbox.bottom + 1))
    return false;
  const CSprite *theirs = ShapeSprite(other);
  if (!HasFrames(theirs)) return false;
  // Takes the instance's own sprite and not its mask, whereas the other side is judged by its
  // collision shape. A null sprite counts as not precise.
  const CSprite *mine = Sprite_Data(i_spriteindex);
  if (!precise || ((mine == nullptr || !mine->IsPrecise()) && !theirs->IsPrecise())) return true;
  // Two skeletons are tested pose against pose; otherwise the other's sprite is passed with its
  // prepared box.
  if (CSkeletonInstance *otherSkeleton = other->GetSkeletonInstance())
    return Skeleton().collisionSkeleton(skeleton, PlacementOf(this), otherSkeleton, PlacementOf(other));
  const int32_t box[4] = {other->i_bbox.left, other->i_bbox.top, other->i_bbox.right, other->i_bbox.bottom};
  return Skeleton().collisionSprite(skeleton, PlacementOf(this), theirs, box, PlacementOf(other));
}
