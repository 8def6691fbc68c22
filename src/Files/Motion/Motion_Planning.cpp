/*
 * Moves an instance toward a goal one step at a time, and plans whole routes by repeating those
 * steps and recording each position in a path. The linear planner goes straight and fails once a
 * step no longer moves the instance. The potential planner tries directions ever further from the
 * goal's, under the limits in g_MotionPotential. Planning moves the real instance, because the
 * collision tests work on it, so its place is saved first and restored on success and failure
 * alike. A failed plan leaves the points gathered so far in the path.
 */
#include "Files/Motion/Motion_Planning.h"

#include "Files/Object/Object.h"
#include "Files/Path/Path_Main.h"
#include "Files/Run/Run.h"

#include <cmath>

// Shared by all potential steps. With these values a step tries directions 10 degrees apart but
// accepts only those within 30 degrees of the current one.
MotionPotentialSettings g_MotionPotential = {30.0f, 10.0f, 3.0f, true};

namespace {

constexpr float kPiF = 3.1415927f;
constexpr float kPlannedSpeed = 100.0f;
// Steps in a row without a change of length before a potential plan fails.
constexpr int kStallSteps = 100;

// Where the planners put the instance back when they are done.
struct SavedPlace {
  // Covers position and direction only; anything else a step might change would have to be added
  // here.
  explicit SavedPlace(CInstance *i) : instance(i), x(i->GetX()), y(i->GetY()), direction(i->GetDirection()) {}
  void Restore() const {
    instance->SetPosition(x, y);
    instance->SetDirection(direction);
  }
  CInstance *instance;
  float x, y, direction;
};

void StartPlan(CPath *path) {
  path->ClearPoints();
  path->SetKind(0);
  path->SetClosed(false);
}

float Distance(const CInstance *i, float x, float y) {
  const float dx = x - i->GetX(), dy = y - i->GetY();
  return std::sqrt(dx * dx + dy * dy);
}

} // namespace

bool Motion_PlaceFree(CInstance *instance, float x, float y, int object, bool all) {
  if (object != TARGET_ALL) return !Command_PlaceMeeting(instance, object, x, y);
  return all ? Command_PlaceEmpty(instance, x, y) : Command_PlaceFree(instance, x, y);
}

float Motion_PointDirection(float x1, float y1, float x2, float y2) {
  const float dx = x2 - x1, dy = y2 - y1;
  // Angles grow counterclockwise while y grows downward, hence the flipped sign: dx 1, dy 1 gives
  // atan2 45 and so 315. Vertical and zero distances are settled below without atan2.
  if (dx != 0.0f) {
    const float a = 180.0f * std::atan2(dy, dx) / kPiF;
    return a <= 0.0f ? -a : 360.0f - a;
  }
  return dy > 0.0f ? 270.0f : (dy < 0.0f ? 90.0f : 0.0f);
}

// The same results as bringing a into (0, 360] and b into [0, 360) by whole
// turns, reached in one step so that huge values return at once.
float Motion_AngleDifference(float a, float b) {
  if (!std::isfinite(a)) a = 0.0f;
  if (!std::isfinite(b)) b = 0.0f;
  a = std::fmod(a, 360.0f);
  if (a <= 0.0f) a += 360.0f;
  b = std::fmod(b, 360.0f);
  if (b < 0.0f) b += 360.0f;
  // A tiny negative b can round up to exactly 360 when 360 is added.
  if (b >= 360.0f) b -= 360.0f;
  float d = std::fabs(b - a);
  // Takes the shorter way round: 350 and 10 differ by 340, which becomes 20.
  if (d > 180.0f) d = 360.0f - d;
  return d;
}

// Returns true when the goal lies within one step, even if an obstacle there kept the instance
// where it was.
bool Motion_LinearStep(CInstance *instance, float x, float y, float step, int object, bool all) {
  const float ix = instance->GetX(), iy = instance->GetY();
  // Also keeps a zero distance out of the division below.
  if (ix == x && iy == y) return true;
  const float dist = Distance(instance, x, y);
  const bool reached = step >= dist;
  // From (0, 0) toward (30, 40) with step 10 the distance is 50, so the target is (6, 8).
  const float tx = reached ? x : ix + step * (x - ix) / dist;
  const float ty = reached ? y : iy + step * (y - iy) / dist;
  if (Motion_PlaceFree(instance, tx, ty, object, all)) {
    instance->SetDirection(Motion_PointDirection(ix, iy, tx, ty));
    instance->SetPosition(tx, ty);
  }
  return reached;
}

bool Motion_LinearPath(CInstance *instance, CPath *path, float x, float y, float step, int object, bool all) {
  // Written as a negation so that a NaN step is refused as well.
  if (path == nullptr || !(step > 0.0f)) return false;
  const SavedPlace saved(instance);
  StartPlan(path);
  bool success = false;
  for (;;) {
    const float px = instance->GetX(), py = instance->GetY();
    path->AddPoint(px, py, kPlannedSpeed);
    if (Motion_LinearStep(instance, x, y, step, object, all)) {
      success = true;
      break;
    }
    // No movement means the way is blocked, and the next step would fail in the same way.
    if (instance->GetX() == px && instance->GetY() == py) break;
  }
  if (success) path->AddPoint(x, y, kPlannedSpeed);
  saved.Restore();
  return success;
}

void Motion_PotentialSettings(float maxRotation, float rotationStep, float lookAhead, bool rotateOnSpot) {
  g_MotionPotential.maxRotation = maxRotation < 1.0f ? 1.0f : maxRotation;
  g_MotionPotential.rotationStep = rotationStep < 1.0f ? 1.0f : rotationStep;
  g_MotionPotential.lookAhead = lookAhead < 1.0f ? 1.0f : lookAhead;
  g_MotionPotential.rotateOnSpot = rotateOnSpot;
}

// Moves and turns the instance only if the turn is allowed and both the look-ahead point and the
// landing point are free; otherwise it changes nothing.
bool Motion_PotentialTryStep(float direction, CInstance *instance, float step, int object, bool all) {
  if (Motion_AngleDifference(direction, instance->GetDirection()) > g_MotionPotential.maxRotation) return false;
  const float r = kPiF * direction / 180.0f;
  const float c = std::cos(r), s = std::sin(r);
  const float ix = instance->GetX(), iy = instance->GetY();
  const float ahead = step * g_MotionPotential.lookAhead;
  // The sine is subtracted because y grows downward, matching Motion_PointDirection.
  if (!Motion_PlaceFree(instance, ix + ahead * c, iy - ahead * s, object, all)) return false;
  const float nx = ix + step * c, ny = iy - step * s;
  if (!Motion_PlaceFree(instance, nx, ny, object, all)) return false;
  instance->SetDirection(direction);
  instance->SetPosition(nx, ny);
  return true;
}

// Like the linear step, true means the goal was within one step. False says only that it is not
// reached yet, whether or not the instance moved.
bool Motion_PotentialStep(CInstance *instance, float x, float y, float step, int object, bool all) {
  const float ix = instance->GetX(), iy = instance->GetY();
  if (ix == x && iy == y) return true;
  if (step >= Distance(instance, x, y)) {
    if (Motion_PlaceFree(instance, x, y, object, all)) {
      instance->SetDirection(Motion_PointDirection(ix, iy, x, y));
      instance->SetPosition(x, y);
    }
    return true;
  }
  const float g = Motion_PointDirection(ix, iy, x, y);
  // A rotation step of at least 1 keeps this to 180 tries at most.
  const float k0 = g_MotionPotential.rotationStep < 1.0f ? 1.0f : g_MotionPotential.rotationStep;
  // Fans out from the goal direction, so the smallest detour wins: with a rotation step of 10 it
  // tries g, g - 10, g + 10, g - 20 and so on up to 170.
  for (float k = 0.0f; k < 180.0f; k += k0) {
    if (Motion_PotentialTryStep(g - k, instance, step, object, all)) return false;
    if (Motion_PotentialTryStep(g + k, instance, step, object, all)) return false;
  }
  // Turning in place brings other directions within the allowed turn for the next step.
  if (g_MotionPotential.rotateOnSpot)
    instance->SetDirection(instance->GetDirection() + g_MotionPotential.maxRotation);
  return false;
}

bool Motion_PotentialPath(CInstance *instance, CPath *path, float x, float y, float step, float factor, int object,
                          bool all) {
  if (path == nullptr || factor < 1.0f || !(step > 0.0f)) return false;
  const float dist = Distance(instance, x, y);
  const SavedPlace saved(instance);
  StartPlan(path);
  path->AddPoint(instance->GetX(), instance->GetY(), kPlannedSpeed);
  bool success = false;
  float last = 0.0f;
  int count = 0;
  for (;;) {
    if (Motion_PotentialStep(instance, x, y, step, object, all)) {
      success = true;
      break;
    }
    path->AddPoint(instance->GetX(), instance->GetY(), kPlannedSpeed);
    const float length = path->GetLength();
    // Bounds the detour: a goal 200 away with factor 4 fails once the path is longer than 800.
    if (length > dist * factor) break;
    // An unchanged length means the instance stood still, perhaps turning. More than kStallSteps
    // such steps in a row end the plan, as the length limit would never be reached.
    if (length == last) {
      if (++count > kStallSteps) break;
    } else {
      count = 0;
    }
    last = length;
  }
  if (success) path->AddPoint(x, y, kPlannedSpeed);
  saved.Restore();
  return success;
}
