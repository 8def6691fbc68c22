// Debug drawing of a world through Box2D's drawing interface, in room
// pixels with the ordinary primitives.
#pragma once

#include <box2d/box2d.h>

#include "Files/Physics/PhysicsParticles.h"

class CPhysicsWorld;

// The debug flags of game code and the Box2D draw bits they select.
uint32_t PhysicsDebug_DrawFlags(uint32_t flags);
// A Box2D colour as the drawing colour: each component's integer part of
// x 256, masked to a byte (so 1.0 gives 0).
void PhysicsDebug_SetColour(const b2Color &colour);

class CPhysicsDebugRender : public b2Draw {
public:
  explicit CPhysicsDebugRender(CPhysicsWorld *world) : m_world(world) {}
  void DrawPolygon(const b2Vec2 *vertices, int32 count, const b2Color &colour) override;
  void DrawSolidPolygon(const b2Vec2 *vertices, int32 count, const b2Color &colour) override;
  void DrawCircle(const b2Vec2 &centre, float radius, const b2Color &colour) override;
  void DrawSolidCircle(const b2Vec2 &centre, float radius, const b2Vec2 &axis, const b2Color &colour) override;
  void DrawParticles(const b2Vec2 *centres, float radius, const PhysicsParticleColour *colours, int32 count);
  void DrawSegment(const b2Vec2 &p1, const b2Vec2 &p2, const b2Color &colour) override;
  void DrawTransform(const b2Transform &xf) override;
  // 2.4.1 asks for points too (contact points): a small filled square.
  void DrawPoint(const b2Vec2 &p, float size, const b2Color &colour) override;

private:
  float Factor() const;
  CPhysicsWorld *m_world;
};
