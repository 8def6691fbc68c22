/*
 * Turns Box2D's drawing callbacks, which arrive in metres, into line, triangle, ellipse and
 * rectangle calls in pixels. Each callback sets the drawing colour first, then multiplies its
 * coordinates by Factor. CPhysicsObject::DrawDebug is a separate route for one body: it walks the
 * body's fixtures and joints itself, takes the factor from its caller and leaves the current
 * colour as it is.
 */
#include "Files/Physics/PhysicsDebugRender.h"

#include "Files/Graphics/Graphics.h"
#include "Files/Physics/PhysicsJoint_Class.h"
#include "Files/Physics/PhysicsObject_Class.h"
#include "Files/Physics/PhysicsWorld_Class.h"

#include <cmath>

uint32_t PhysicsDebug_DrawFlags(uint32_t flags) {
  uint32_t bits = 0;
  // The two sets number their bits differently, so each is translated: 4 means centre of mass here
  // but bounding boxes in Box2D. Flags of 5 select shapes and centres of mass.
  if (flags & 1) bits |= b2Draw::e_shapeBit;
  if (flags & 2) bits |= b2Draw::e_jointBit;
  if (flags & 4) bits |= b2Draw::e_centerOfMassBit;
  if (flags & 8) bits |= b2Draw::e_aabbBit;
  if (flags & 64) bits |= b2Draw::e_pairBit;
  return bits; // 16 (oriented boxes) and 32 (core shapes) select nothing
}

void PhysicsDebug_SetColour(const b2Color &colour) {
  // A component of 0.5 gives 128, and 0.9 gives 230.4, cut to 230. The colour's alpha is not used.
  auto byte = [](float c) { return static_cast<int>(static_cast<int64_t>(c * 256.0f) & 0xFF); };
  Draw_SetColour(Colour_Make(byte(colour.r), byte(colour.g), byte(colour.b)));
}

// The world stores metres per pixel, so the reciprocal is needed: a scale of 0.1 gives 10 pixels
// per metre.
float CPhysicsDebugRender::Factor() const { return 1.0f / m_world->GetPixelToMetreScale(); }

void CPhysicsDebugRender::DrawPolygon(const b2Vec2 *v, int32 count, const b2Color &colour) {
  PhysicsDebug_SetColour(colour);
  const float f = Factor();
  for (int i = 0; i < count; ++i) {
    const b2Vec2 &a = v[i];
    // The modulo joins the last corner back to the first and closes the outline.
    const b2Vec2 &b = v[(i + 1) % count];
    Draw_Line(a.x * f, a.y * f, b.x * f, b.y * f);
  }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2 *v, int32 count, const b2Color &colour) {
  PhysicsDebug_SetColour(colour);
  const float f = Factor();
  // A fan around the first corner, which fills convex polygons: four corners give the triangles
  // 0-1-2 and 0-2-3.
  for (int i = 2; i < count; ++i)
    Draw_Triangle(v[0].x * f, v[0].y * f, v[i - 1].x * f, v[i - 1].y * f, v[i].x * f, v[i].y * f, false);
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2 &c, float r, const b2Color &colour) {
  PhysicsDebug_SetColour(colour);
  const float f = Factor();
  // The ellipse is given by its bounding box: centre x 2 and radius 1 at factor 10 span 10 to 30.
  // The last argument is the one difference from DrawSolidCircle.
  Draw_Ellipse((c.x - r) * f, (c.y - r) * f, (c.x + r) * f, (c.y + r) * f, true);
}

void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2 &c, float r, const b2Vec2 &, const b2Color &colour) {
  PhysicsDebug_SetColour(colour);
  const float f = Factor();
  Draw_Ellipse((c.x - r) * f, (c.y - r) * f, (c.x + r) * f, (c.y + r) * f, false);
}

void CPhysicsDebugRender::DrawParticles(const b2Vec2 *centres, float r, const PhysicsParticleColour *colours,
                                        int32 count) {
  const float f = Factor();
  for (int i = 0; i < count; ++i) {
    const PhysicsParticleColour &c = colours[i];
    // Red goes in the lowest byte and alpha in the highest, so 1, 2, 3, 4 pack to 0x04030201. The
    // components are bytes already and skip PhysicsDebug_SetColour.
    Draw_SetColour(static_cast<uint32_t>(c.r) | static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b) << 16 |
                   static_cast<uint32_t>(c.a) << 24);
    const b2Vec2 &p = centres[i];
    Draw_Ellipse((p.x - r) * f, (p.y - r) * f, (p.x + r) * f, (p.y + r) * f, true);
  }
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2 &p1, const b2Vec2 &p2, const b2Color &colour) {
  PhysicsDebug_SetColour(colour);
  const float f = Factor();
  Draw_Line(p1.x * f, p1.y * f, p2.x * f, p2.y * f);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform &xf) {
  const float f = Factor();
  const b2Vec2 p = xf.p;
  // The axes are 0.4 metres long, 4 pixels at factor 10. With red in the low byte, x is drawn red
  // and y blue.
  const b2Vec2 xa = p + 0.4f * xf.q.GetXAxis();
  const b2Vec2 ya = p + 0.4f * xf.q.GetYAxis();
  Draw_SetColour(255);
  Draw_Line(p.x * f, p.y * f, xa.x * f, xa.y * f);
  Draw_SetColour(0xFF0000);
  Draw_Line(p.x * f, p.y * f, ya.x * f, ya.y * f);
}

void CPhysicsDebugRender::DrawPoint(const b2Vec2 &p, float size, const b2Color &colour) {
  PhysicsDebug_SetColour(colour);
  const float f = Factor();
  // The size is already in pixels, so the position alone is scaled: size 4 reaches 2 pixels each
  // way at any zoom of the world.
  const float h = 0.5f * size;
  Draw_Rectangle(p.x * f - h, p.y * f - h, p.x * f + h, p.y * f + h, false);
}

void CPhysicsObject::DrawDebug(float factor) const {
  if (m_body == nullptr) return;
  const b2Transform &xf = m_body->GetTransform();
  for (const b2Fixture *fx = m_body->GetFixtureList(); fx != nullptr; fx = fx->GetNext()) {
    const b2Shape *shape = fx->GetShape();
    // Polygons and circles are drawn; edge and chain shapes match neither branch and show nothing.
    if (shape->GetType() == b2Shape::e_polygon) {
      const auto *poly = static_cast<const b2PolygonShape *>(shape);
      for (int i = 0; i < poly->m_count; ++i) {
        // Vertices are stored relative to the body, so the transform rotates and moves them into
        // the world before the factor makes them pixels.
        const b2Vec2 a = factor * b2Mul(xf, poly->m_vertices[i]);
        const b2Vec2 b = factor * b2Mul(xf, poly->m_vertices[(i + 1) % poly->m_count]);
        Draw_Line(a.x, a.y, b.x, b.y);
      }
    } else if (shape->GetType() == b2Shape::e_circle) {
      const float r = shape->m_radius;
      const b2Vec2 c = xf.p;
      Draw_Ellipse((c.x - r) * factor, (c.y - r) * factor, (c.x + r) * factor, (c.y + r) * factor, true);
    }
  }
  // Box2D lists a joint with both of its bodies, so drawing both bodies visits the joint twice.
  for (const b2JointEdge *je = m_body->GetJointList(); je != nullptr; je = je->next) {
    const b2Joint *j = je->joint;
    const b2Vec2 a = factor * j->GetAnchorA();
    const b2Vec2 b = factor * j->GetAnchorB();
    switch (j->GetType()) {
    case e_revoluteJoint:
      // A cross 4 pixels wide marks the pivot; the offsets are added after scaling, so its size
      // stays fixed.
      Draw_Line(a.x - 2, a.y - 2, a.x + 2, a.y + 2);
      Draw_Line(a.x - 2, a.y + 2, a.x + 2, a.y - 2);
      break;
    case e_prismaticJoint: {
      const b2Vec2 o = factor * m_body->GetPosition();
      Draw_Line(a.x, a.y, o.x, o.y);
      break;
    }
    case e_distanceJoint: Draw_Line(a.x, a.y, b.x, b.y); break;
    case e_pulleyJoint: {
      // The const is cast away because Box2D's GetBodyA is not a const method; nothing is
      // modified.
      auto *p = static_cast<b2PulleyJoint *>(const_cast<b2Joint *>(j));
      const b2Vec2 ga = factor * p->GetGroundAnchorA();
      const b2Vec2 gb = factor * p->GetGroundAnchorB();
      // Each body draws the rope on its own side, from its anchor to its ground anchor, and the
      // line between the ground anchors follows either way.
      if (p->GetBodyA() == m_body) {
        Draw_Line(a.x, a.y, ga.x, ga.y);
      } else {
        Draw_Line(b.x, b.y, gb.x, gb.y);
      }
      Draw_Line(ga.x, ga.y, gb.x, gb.y);
      break;
    }
    default: break;
    }
  }
}
