// Motion built-ins: self moved to free places, onto grids, toward points, up
// to or out of contact, bouncing and wrapping; free-place tests and distances
// from self's bounding box. The step-wise moves are the run commands.
#include "Files/Function/Function.h"
#include "Files/Function/Function_GameArgs.h"

#include "Files/Base/Random.h"
#include "Files/Object/Object.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run.h"
#include "Files/Sprite/Sprite_Main.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace game_args;

namespace {

// Stands for "nothing in reach". Skipped instances report it as their distance, which leaves a
// running minimum unchanged, and a script receives it when no instance qualifies.
constexpr float kFarAway = 1000000.0f;

bool Live(const CInstance *inst) { return inst != nullptr && !inst->i_marked && !inst->i_deactivated; }

// A draw in [start, end) on the room's pixel grid, snapped down to multiples
// of snap when it is positive. An empty range gives its start: the draw still
// happens (so the sequence stays in step) but there is nothing to divide by.
int RandomCoordinate(int start, int end, int snap) {
  // With start 5, end 20 and a draw of 9 this gives 14, which a snap of 8 then brings down to 8.
  // The floor goes towards minus infinity, so -3 becomes -8, where an integer division would give
  // 0.
  int v = start + static_cast<int32_t>(Random_Below(end - start));
  if (snap > 0) v = snap * static_cast<int>(std::floor(static_cast<float>(v) / static_cast<float>(snap)));
  return v;
}

bool Snapped(float v, float snap) {
  // Written as a negation so that zero, negative and NaN steps all count as snapped and none of
  // them reaches the division below.
  if (!(snap > 0.0f)) return true;
  // Measures against the nearest multiple on either side, so a position a hair below one still
  // passes: 31.9995 with snap 16 gives k = 2 and a gap of 0.0005. A position of 24 is 8 away from
  // its multiple and fails.
  float k = std::nearbyint(v / snap);
  return std::fabs(v - snap * k) < 0.001f;
}

// State for the distance walk. The box is self's, taken once before the walk, and best only ever
// shrinks from kFarAway.
struct ObjectDistance {
  CInstance *self;
  InstanceBoundingBox box;
  float best;
};

// Gap between two boxes in whole pixels; self, absent and dead instances are
// out of reach.
float BoxDistance(const ObjectDistance &d, CInstance *inst) {
  // Excluding self matters when the target covers self's own object; its own box would otherwise
  // give a distance of 0 every time.
  if (inst == d.self || !Live(inst)) return kFarAway;
  const InstanceBoundingBox q = d.box;
  const InstanceBoundingBox p = inst->GetBoundingBox();
  // The gaps are 64-bit so that neither the subtraction nor the squares overflow 32-bit integers.
  // An axis on which the boxes overlap keeps a gap of 0.
  int64_t gx = 0, gy = 0;
  // A box ending at 10 and another starting at 14 give 4 on this axis; with a vertical gap of 3
  // the distance is 5. The second branch gives a negative gap, which the squaring makes harmless.
  if (q.right < p.left)
    gx = static_cast<int64_t>(p.left) - q.right;
  else if (p.right < q.left)
    gx = static_cast<int64_t>(p.right) - q.left;
  if (q.bottom < p.top)
    gy = static_cast<int64_t>(p.top) - q.bottom;
  else if (p.bottom < q.top)
    gy = static_cast<int64_t>(p.bottom) - q.top;
  return std::sqrt(static_cast<float>(gx * gx + gy * gy));
}

} // namespace

// ---------------------------------------------------------------------------
// Native entries

bool Place_Free(CInstance *instance, float x, float y) { return Command_PlaceFree(instance, x, y); }

void Move_Snap(CInstance *instance, float hsnap, float vsnap) {
  // The null test lives here, and F_MoveSnap relies on it by passing self on untested.
  if (instance != nullptr) Command_MoveSnap(instance, hsnap, vsnap);
}

void Motion_Set(CInstance *instance, float direction, float speed) {
  // F_MotionSet passes self without a test and depends on this one.
  if (instance == nullptr) return;
  instance->SetDirection(direction);
  instance->SetSpeed(speed);
}

// ---------------------------------------------------------------------------
// Built-ins

namespace game_fn {

GAME_BUILTIN(F_MoveRandom) {
  SetReal(result, 0);
  CRoom *room = Room_Current();
  if (self == nullptr || room == nullptr) return;
  // Without a sprite or a mask there is no box to keep inside, so the origin may land anywhere in
  // the room.
  int x1 = 0, x2 = room->GetWidth(), y1 = 0, y2 = room->GetHeight();
  if (Sprite_Exists(self->i_spriteindex) || Sprite_Exists(self->i_maskindex)) {
    // Narrowed so that the bounding box stays inside the room.
    const InstanceBoundingBox box = self->GetBoundingBox();
    const float w = static_cast<float>(room->GetWidth()), h = static_cast<float>(room->GetHeight());
    // The limits apply to the origin, not to the box. With i_x 100, a box from 84 to 115 and a
    // room 640 wide, x1 is 16 and x2 is 625. An origin at 16 puts the left edge at 0, and 624, the
    // largest draw, puts the right edge at 639.
    x1 = RealRoundToInt(self->i_x - static_cast<float>(box.left));
    x2 = RealRoundToInt(w + self->i_x - static_cast<float>(box.right));
    y1 = RealRoundToInt(self->i_y - static_cast<float>(box.top));
    y2 = RealRoundToInt(h + self->i_y - static_cast<float>(box.bottom));
  }
  const int hs = Round(argc, args, 0), vs = Round(argc, args, 1);
  // Each attempt draws a new x and a new y, so the number of random draws used depends on how soon
  // a free place turns up. After 100 failures self stays where it was.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int x = RandomCoordinate(x1, x2, hs);
    const int y = RandomCoordinate(y1, y2, vs);
    // The place is tested at its final, snapped coordinates, and self is moved only once it has
    // passed.
    if (Command_PlaceFree(self, static_cast<float>(x), static_cast<float>(y))) {
      self->SetPosition(static_cast<float>(x), static_cast<float>(y));
      return;
    }
  }
}

GAME_BUILTIN(F_PlaceFree) {
  SetReal(result, Command_PlaceFree(self, NumF(argc, args, 0), NumF(argc, args, 1)) ? 1 : 0);
}

GAME_BUILTIN(F_PlaceEmpty) {
  SetReal(result, Command_PlaceEmpty(self, NumF(argc, args, 0), NumF(argc, args, 1)) ? 1 : 0);
}

GAME_BUILTIN(F_PlaceSnapped) {
  if (self == nullptr) {
    SetReal(result, 0);
    return;
  }
  // A step left out by the caller reads as 0, which Snapped accepts, so that axis then places no
  // demand on the position.
  bool on = Snapped(self->i_x, NumF(argc, args, 0)) && Snapped(self->i_y, NumF(argc, args, 1));
  SetReal(result, on ? 1 : 0);
}

GAME_BUILTIN(F_MoveSnap) {
  SetReal(result, 0);
  Move_Snap(self, NumF(argc, args, 0), NumF(argc, args, 1));
}

GAME_BUILTIN(F_MoveTowardsPoint) {
  SetReal(result, 0);
  if (self != nullptr) Command_MoveTowardsPoint(self, NumF(argc, args, 0), NumF(argc, args, 1), NumF(argc, args, 2));
}

GAME_BUILTIN(F_MoveContact) {
  SetReal(result, 0);
  if (self == nullptr) return;
  const float dir = NumF(argc, args, 0);
  // The current place decides the direction of work: from a free place self moves until it touches
  // something, from an occupied one it moves until it is out. This built-in takes no distance, so
  // it passes -1 explicitly; the solid and all forms read theirs from argument 1, where a missing
  // one would be 0.
  if (Command_PlaceFree(self, self->i_x, self->i_y))
    Command_MoveContact(self, dir, -1.0f, false);
  else
    Command_MoveOutside(self, dir, -1.0f, false);
}

GAME_BUILTIN(F_MoveContactSolid) {
  SetReal(result, 0);
  // The last argument separates the two families: false in the solid forms and true in the all
  // forms, for contact, outside and bounce alike.
  if (self != nullptr) Command_MoveContact(self, NumF(argc, args, 0), NumF(argc, args, 1), false);
}

GAME_BUILTIN(F_MoveContactAll) {
  SetReal(result, 0);
  if (self != nullptr) Command_MoveContact(self, NumF(argc, args, 0), NumF(argc, args, 1), true);
}

GAME_BUILTIN(F_MoveOutsideSolid) {
  SetReal(result, 0);
  if (self != nullptr) Command_MoveOutside(self, NumF(argc, args, 0), NumF(argc, args, 1), false);
}

GAME_BUILTIN(F_MoveOutsideAll) {
  SetReal(result, 0);
  if (self != nullptr) Command_MoveOutside(self, NumF(argc, args, 0), NumF(argc, args, 1), true);
}

GAME_BUILTIN(F_MoveBounceSolid) {
  SetReal(result, 0);
  if (self != nullptr) Command_MoveBounce(self, Flag(argc, args, 0), false);
}

GAME_BUILTIN(F_MoveBounceAll) {
  SetReal(result, 0);
  if (self != nullptr) Command_MoveBounce(self, Flag(argc, args, 0), true);
}

GAME_BUILTIN(F_MoveWrap) {
  SetReal(result, 0);
  CRoom *room = Room_Current();
  if (self == nullptr || room == nullptr) return;
  const float margin = NumF(argc, args, 2);
  const float w = static_cast<float>(room->GetWidth()), h = static_cast<float>(room->GetHeight());
  // The span is the room plus a margin on both sides. With width 640 and margin 32, x = -40 moves
  // by 704 to 664, which is below 672 and so is not sent back by the second test. There is one
  // shift per call: from -2000 self reaches only -1296. A position exactly on the margin stays.
  if (Flag(argc, args, 0)) {
    if (self->i_x < -margin) self->SetPosition(self->i_x + (w + 2.0f * margin), self->i_y);
    if (self->i_x > w + margin) self->SetPosition(self->i_x - (w + 2.0f * margin), self->i_y);
  }
  if (Flag(argc, args, 1)) {
    // Reads i_x afresh, so a horizontal wrap made just above is kept when both axes wrap in the
    // same call.
    if (self->i_y < -margin) self->SetPosition(self->i_x, self->i_y + (h + 2.0f * margin));
    if (self->i_y > h + margin) self->SetPosition(self->i_x, self->i_y - (h + 2.0f * margin));
  }
}

GAME_BUILTIN(F_MotionSet) {
  SetReal(result, 0);
  Motion_Set(self, NumF(argc, args, 0), NumF(argc, args, 1));
}

GAME_BUILTIN(F_MotionAdd) {
  SetReal(result, 0);
  if (self != nullptr) self->AddMotion(NumF(argc, args, 0), NumF(argc, args, 1));
}

GAME_BUILTIN(F_DistanceToPoint) {
  SetReal(result, 0);
  if (self == nullptr) return;
  const float x = NumF(argc, args, 0), y = NumF(argc, args, 1);
  const InstanceBoundingBox box = self->GetBoundingBox();
  // An axis on which the point lies within the box adds nothing, so a point inside gives 0. With
  // edges at 10 and 20, x = 25 gives 5 and x = 7 gives -3; the sign vanishes in the square.
  float dx = 0.0f, dy = 0.0f;
  if (x > static_cast<float>(box.right))
    dx = x - static_cast<float>(box.right);
  else if (x < static_cast<float>(box.left))
    dx = x - static_cast<float>(box.left);
  if (y > static_cast<float>(box.bottom))
    dy = y - static_cast<float>(box.bottom);
  else if (y < static_cast<float>(box.top))
    dy = y - static_cast<float>(box.top);
  // Widened before squaring, so large float differences do not overflow or lose digits in the
  // products.
  const double ddx = dx, ddy = dy;
  SetReal(result, std::sqrt(ddx * ddx + ddy * ddy));
}

GAME_BUILTIN(F_DistanceToObject) {
  SetReal(result, kFarAway);
  if (self == nullptr) return;
  const int obj = Trunc(argc, args, 0);
  ObjectDistance d{self, self->GetBoundingBox(), kFarAway};
  // The walk is given only the designator, so other has to be measured directly. The same cap of
  // kFarAway applies as in the walk.
  if (obj == -2) {
    if (other != nullptr) d.best = std::min(kFarAway, BoxDistance(d, other));
  } else {
    // -3, an id or an object index; the other negatives name nothing.
    Command_WalkTarget(
        obj,
        [](CInstance *inst, void *p) {
          auto *d = static_cast<ObjectDistance *>(p);
          d->best = std::min(d->best, BoxDistance(*d, inst));
          // Never true, because the nearest box is known only after every instance has been
          // compared.
          return false;
        },
        &d);
  }
  SetReal(result, d.best);
}

} // namespace game_fn
