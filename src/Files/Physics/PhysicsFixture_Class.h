// Fixture definitions: templates of shape, material and body settings that
// game code builds and binds to instances. Lengths are in metres here; the
// callers scale pixel values first.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

class CInstance;

enum PhysicsShapeKind {
  PHYSICS_SHAPE_NONE,
  PHYSICS_SHAPE_CIRCLE,
  PHYSICS_SHAPE_BOX,
  PHYSICS_SHAPE_EDGE,
  PHYSICS_SHAPE_POLYGON,
  PHYSICS_SHAPE_CHAIN,
};

// Box2D's filter holds 16-bit categories; ours are 32-bit. Each fixture made
// from a definition carries this record behind its user data pointer, and
// the world's contact filter reads it.
struct PhysicsFixtureFilter {
  uint32_t category;
  uint32_t mask;
};

class CPhysicsFixture {
public:
  static CPhysicsFixture *Create();
  static CPhysicsFixture *Find(int id);
  static int Delete(int id);
  static void DeleteAll();

  void SetCircleShape(float radius);
  void SetBoxShape(float halfWidth, float halfHeight);
  void SetEdgeShape(float x1, float y1, float x2, float y2);
  void SetPolygonShape();
  void SetChainShape(bool closed);
  bool AddPoint(float x, float y);

  void SetDensity(float v) { def.density = v; }
  void SetRestitution(float v) { def.restitution = v; }
  void SetFriction(float v) { def.friction = v; }
  void SetCollisionGroup(int group) { def.filter.groupIndex = static_cast<int16_t>(static_cast<uint16_t>(group)); }
  void SetSensor(bool v) { def.isSensor = v; }
  void SetLinearDamping(float v) { linearDamping = v; }
  void SetAngularDamping(float v) { angularDamping = v; }
  void SetAwake(bool v) { awake = v; }
  void SetKinematic() { kinematic = true; }
  int GetId() const { return id; }

  // Completes the shape from the point list at bind time. False when the
  // shape cannot be handed to Box2D (too few or degenerate points); the
  // reason has been reported.
  bool Finalise(CInstance *instance);
  bool HasShape() const { return def.shape != nullptr; }

  float linearDamping = 0;
  float angularDamping = 0;
  bool awake = true;
  int32_t pointCount = 0;
  int32_t pointCapacity = 0;
  b2Vec2 *points = nullptr;
  bool kinematic = false;
  bool closed = false;
  int32_t id = 0;
  b2FixtureDef def;
  PhysicsShapeKind shapeKind = PHYSICS_SHAPE_NONE;
  PhysicsFixtureFilter filter{1, 0xFFFF};

  ~CPhysicsFixture();

private:
  CPhysicsFixture() = default;
  void ClearShape();
  void ReservePoints(int capacity);
  bool ConvexClockwise() const;
};

// Checks of what Box2D asserts on (its asserts abort this build): a point
// set whose hull is a polygon of real area, and a chain whose neighbouring
// points are apart.
bool Physics_PolygonIsSound(const b2Vec2 *points, int count);
bool Physics_ChainIsSound(const b2Vec2 *points, int count, bool loop);
