/*
 * Builds fixture definitions in stages. Create registers one under a new id, a shape setter
 * allocates the Box2D shape, AddPoint collects corners for polygons and chains, and Finalise
 * completes the shape from them. The definition owns both the shape and the point array, and
 * ClearShape releases them before another shape is set. Finalise runs the two soundness checks
 * before it passes points on, so that bad geometry is reported here and does not reach Box2D's
 * asserts.
 */
#include "Files/Physics/PhysicsFixture_Class.h"

#include "Files/Code/Code.h"
#include "Files/Object/Object.h"
#include "Files/Physics/PhysicsWorld_Class.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const char *const kModule = "Files/Physics/PhysicsFixture_Class.cpp";

// A static inside a function is built on first use, so the table does not depend on the order in
// which globals are initialised.
Hash<CPhysicsFixture> &Table() {
  static Hash<CPhysicsFixture> table(1024);
  return table;
}
// Raised before use, so the first id is 1. DeleteAll does not reset it, so ids of deleted fixtures
// are not handed out again.
int g_LastFixtureId = 0;

bool AllFinite(const b2Vec2 *points, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return false;
  return true;
}

// Positive when the path o, a, b turns from the x axis towards the y axis: (0,0), (1,0), (0,1)
// gives 1. Zero means the three points lie on one line.
float Cross(const b2Vec2 &o, const b2Vec2 &a, const b2Vec2 &b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

} // namespace

bool Physics_PolygonIsSound(const b2Vec2 *points, int count) {
  // Non-finite points must be refused before the sort, because a NaN would break its ordering.
  if (count < 3 || count > b2_maxPolygonVertices || !AllFinite(points, count)) return false;
  // Box2D welds points closer than half the linear slop, then wraps a hull.
  std::vector<b2Vec2> kept;
  const float weld = 0.5f * b2_linearSlop;
  for (int i = 0; i < count; ++i) {
    bool unique = true;
    for (const b2Vec2 &k : kept)
      if (b2DistanceSquared(points[i], k) < weld * weld) unique = false;
    if (unique) kept.push_back(points[i]);
  }
  if (kept.size() < 3) return false;
  // The hull passes below rely on this order: left to right, with ties settled by y.
  std::sort(kept.begin(), kept.end(),
            [](const b2Vec2 &a, const b2Vec2 &b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  std::vector<b2Vec2> hull(kept.size() * 2);
  size_t k = 0;
  // First pass, left to right. Popping on zero as well drops points on a straight edge: of (0,0),
  // (1,0), (2,0) the middle one goes.
  for (size_t i = 0; i < kept.size(); ++i) {
    while (k >= 2 && Cross(hull[k - 2], hull[k - 1], kept[i]) <= 0) --k;
    hull[k++] = kept[i];
  }
  // Second pass, back from right to left. The bound t stops it from popping corners of the first
  // pass, and it ends by storing the first point again.
  for (size_t i = kept.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && Cross(hull[k - 2], hull[k - 1], kept[i - 1]) <= 0) --k;
    hull[k++] = kept[i - 1];
  }
  if (k < 4) return false; // the first point closes the hull: three corners at least
  float area = 0;
  // The hull runs in the positive direction, so the sum is twice the area and not negative: a unit
  // square sums to 2 and has area 1.
  for (size_t i = 0; i + 1 < k; ++i) area += hull[i].x * hull[i + 1].y - hull[i + 1].x * hull[i].y;
  return 0.5f * area > 4.0f * b2_epsilon;
}

bool Physics_ChainIsSound(const b2Vec2 *points, int count, bool loop) {
  if (count < (loop ? 3 : 2) || !AllFinite(points, count)) return false;
  const float slop2 = b2_linearSlop * b2_linearSlop;
  // Neighbours alone are compared, so a chain may return to an earlier place. A loop also needs
  // distance between its last and first points.
  for (int i = 1; i < count; ++i)
    if (b2DistanceSquared(points[i - 1], points[i]) <= slop2) return false;
  if (loop && b2DistanceSquared(points[count - 1], points[0]) <= slop2) return false;
  return true;
}

CPhysicsFixture *CPhysicsFixture::Create() {
  auto *f = new CPhysicsFixture();
  f->id = ++g_LastFixtureId;
  Table().Insert(f->id, f);
  return f;
}

CPhysicsFixture *CPhysicsFixture::Find(int id) { return Table().Find(id); }

int CPhysicsFixture::Delete(int id) { return Table().Delete(id, HASH_DELETE) ? 1 : 0; }

void CPhysicsFixture::DeleteAll() { Table().Clear(HASH_DELETE); }

CPhysicsFixture::~CPhysicsFixture() { ClearShape(); }

// The count and capacity are left alone, so the setters that collect points reset the count. The
// null point array matters too: Finalise reads it as a shape without a point list.
void CPhysicsFixture::ClearShape() {
  delete def.shape;
  def.shape = nullptr;
  shapeKind = PHYSICS_SHAPE_NONE;
  if (points != nullptr) MemoryManager_Free(points);
  points = nullptr;
}

void CPhysicsFixture::ReservePoints(int capacity) {
  pointCapacity = capacity;
  points = static_cast<b2Vec2 *>(MemoryManager_Resize(
      reinterpret_cast<void **>(&points), sizeof(b2Vec2) * static_cast<size_t>(capacity), kModule, __LINE__));
}

void CPhysicsFixture::SetCircleShape(float radius) {
  ClearShape();
  auto *circle = new b2CircleShape();
  circle->m_radius = radius;
  def.shape = circle;
  shapeKind = PHYSICS_SHAPE_CIRCLE;
}

void CPhysicsFixture::SetBoxShape(float halfWidth, float halfHeight) {
  ClearShape();
  auto *box = new b2PolygonShape();
  box->SetAsBox(halfWidth, halfHeight);
  def.shape = box;
  shapeKind = PHYSICS_SHAPE_BOX;
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2) {
  ClearShape();
  auto *edge = new b2EdgeShape();
  edge->SetTwoSided(b2Vec2(x1, y1), b2Vec2(x2, y2));
  def.shape = edge;
  shapeKind = PHYSICS_SHAPE_EDGE;
  // The edge is complete already. The stored points send Finalise past its branch for shapes
  // without points and on to its last return.
  ReservePoints(2);
  points[0].Set(x1, y1);
  points[1].Set(x2, y2);
  pointCount = 2;
}

void CPhysicsFixture::SetPolygonShape() {
  ClearShape();
  def.shape = new b2PolygonShape();
  shapeKind = PHYSICS_SHAPE_POLYGON;
  pointCount = 0;
  ReservePoints(8);
}

void CPhysicsFixture::SetChainShape(bool isClosed) {
  ClearShape();
  def.shape = new b2ChainShape();
  shapeKind = PHYSICS_SHAPE_CHAIN;
  closed = isClosed;
  pointCount = 0;
  ReservePoints(8);
}

// For each edge, all other corners must lie strictly on its positive side, which is clockwise on a
// screen whose y axis points down. (0,0), (1,0), (1,1) passes; three points in a line fail, and
// the negated comparison makes NaN fail as well.
bool CPhysicsFixture::ConvexClockwise() const {
  const int n = pointCount;
  for (int i = 0; i < n; ++i) {
    const b2Vec2 e = points[(i + 1) % n] - points[i];
    for (int j = 0; j < n; ++j) {
      if (j == i || j == (i + 1) % n) continue;
      const b2Vec2 d = points[j] - points[i];
      if (!(e.x * d.y - e.y * d.x > 0)) return false;
    }
  }
  return true;
}

bool CPhysicsFixture::AddPoint(float x, float y) {
  if (shapeKind == PHYSICS_SHAPE_POLYGON) {
    if (pointCount >= 8) return false;
    points[pointCount++].Set(x, y);
    // Two points have no direction yet, so testing starts with the third and repeats for each
    // later one. The list must therefore be convex at every step, not just when complete.
    if (pointCount > 2 && !ConvexClockwise()) {
      char message[128];
      std::snprintf(message, sizeof message,
                    "ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
      ShowRuntimeError(message, false);
      return false;
    }
    return true;
  }
  if (shapeKind == PHYSICS_SHAPE_CHAIN) {
    // Growth is by half: 8, 12, 18.
    if (pointCount >= pointCapacity) ReservePoints(pointCount * 3 / 2);
    points[pointCount++].Set(x, y);
    return true;
  }
  return false;
}

bool CPhysicsFixture::Finalise(CInstance *instance) {
  if (points == nullptr) {
    if (shapeKind == PHYSICS_SHAPE_CIRCLE) {
      // b2FixtureDef points to a const shape, but this object was allocated non-const by
      // SetCircleShape, so it may be changed.
      auto *circle = static_cast<b2CircleShape *>(const_cast<b2Shape *>(def.shape));
      if (!std::isfinite(circle->m_radius)) {
        Physics_Assert(false, L"b2IsValid(radius)");
        return false;
      }
      circle->m_radius = std::fabs(circle->m_radius);
    } else if (shapeKind == PHYSICS_SHAPE_BOX) {
      auto *box = static_cast<const b2PolygonShape *>(def.shape);
      // A box of half width 0 fails here: its corners coincide in pairs, two points remain after
      // welding, and a hull needs three.
      if (!Physics_PolygonIsSound(box->m_vertices, box->m_count)) {
        Physics_Assert(false, L"area > b2_epsilon");
        return false;
      }
    }
    return true;
  }
  if (shapeKind == PHYSICS_SHAPE_POLYGON) {
    if (pointCount <= 2) {
      char message[1024];
      CObject *object = instance != nullptr ? instance->GetObject() : nullptr;
      std::snprintf(message, sizeof message, "Too few vertices in polygon shape fixture for %s",
                    object != nullptr && object->GetName() != nullptr ? object->GetName() : "");
      ShowRuntimeError(message, true);
      return false;
    }
    if (!Physics_PolygonIsSound(points, pointCount)) {
      Physics_Assert(false, L"area > b2_epsilon");
      return false;
    }
    static_cast<b2PolygonShape *>(const_cast<b2Shape *>(def.shape))->Set(points, pointCount);
    return true;
  }
  if (shapeKind == PHYSICS_SHAPE_CHAIN) {
    auto *chain = static_cast<b2ChainShape *>(const_cast<b2Shape *>(def.shape));
    // Box2D's chain builders expect an empty chain, so the old vertices go first and the
    // definition can be finalised again. After a failed check the chain stays empty.
    chain->Clear();
    if (!Physics_ChainIsSound(points, pointCount, closed)) {
      Physics_Assert(false, closed ? L"count >= 3" : L"count >= 2");
      return false;
    }
    if (closed) {
      chain->CreateLoop(points, pointCount);
    } else {
      // An open chain needs a neighbour beyond each end, found by extending the end segments:
      // (0,0), (1,0) gives (-1,0) and (2,0). The check above guarantees the two points this reads.
      const b2Vec2 prev = points[0] + (points[0] - points[1]);
      const b2Vec2 next = points[pointCount - 1] + (points[pointCount - 1] - points[pointCount - 2]);
      chain->CreateChain(points, pointCount, prev, next);
    }
    return true;
  }
  return true; // edge: set by SetEdgeShape
}
