/*
 * Wraps one Box2D body: sets its motion and mass, applies forces, and hands out ids for its
 * fixtures. Fixtures belong to the body, and the id table only refers to them, so both must be
 * changed together. The free functions first pass through Usable, which turns away a missing body
 * and non-finite numbers; the class's own methods mostly use the body directly and need one that
 * is still attached. Destruction goes through the world, joints first and then the body.
 */
#include "Files/Physics/PhysicsObject_Class.h"

#include "Files/Physics/PhysicsFixture_Class.h"
#include "Files/Physics/PhysicsJoint_Class.h"
#include "Files/Physics/PhysicsWorld_Class.h"

#include <cmath>

namespace {
// Unused arguments default to 0, which is finite, so one function serves one to four values.
bool Finite(float a, float b = 0, float c = 0, float d = 0) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}
// Box2D asserts on nothing here but is poisoned by non-finite values (its
// broad-phase asserts later), so those are reported and dropped.
bool Usable(CPhysicsObject *po, bool finite) {
  // A missing object or body is skipped without a report, even when the values are bad too.
  if (po == nullptr || po->m_body == nullptr) return false;
  if (!finite) Physics_Assert(false, L"b2IsValid(value)");
  return finite;
}
} // namespace

// The previous position starts at the current one, so the body shows no movement before its first
// step.
CPhysicsObject::CPhysicsObject(CPhysicsWorld *world, b2Body *body, int categoryIndex, float xOffset, float yOffset)
    : m_body(body), m_world(world), m_offset(xOffset, yOffset), m_previous(body->GetPosition()),
      m_categoryIndex(categoryIndex), m_fixtures(16) {}

CPhysicsObject::~CPhysicsObject() {
  // After Detach both pointers are null, and only the fixture table is left to clear.
  if (m_world != nullptr && m_body != nullptr && m_world->GetB2World() != nullptr) {
    // One joint at a time from the head: deleting a joint also deletes the
    // gear joints that couple it, which may be further down this list.
    while (b2JointEdge *je = m_body->GetJointList()) {
      // Going through the world by id lets the record go with the joint; joints without a record
      // are destroyed directly. Each pass must remove the head, or the loop would not end.
      if (CPhysicsJoint *record = CPhysicsJoint::FindByJoint(je->joint)) {
        m_world->DeleteJoint(record->m_id);
      } else {
        m_world->GetB2World()->DestroyJoint(je->joint);
      }
    }
    // The destruction listener takes each fixture off the contact stack.
    m_world->GetB2World()->DestroyBody(m_body);
    m_world->ForgetObject(this);
  }
  m_body = nullptr;
  // The fixtures were freed along with the body, so the table must drop its entries without
  // deleting them.
  m_fixtures.Clear(HASH_KEEP);
}

// Enters the fixture only if it is really on this body. An id is used up and returned either way,
// but a foreign fixture's id finds nothing later.
int CPhysicsObject::AddFixture(b2Fixture *fixture) {
  const int id = m_nextFixtureId++;
  for (b2Fixture *f = m_body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
    if (f == fixture) {
      m_fixtures.Insert(id, fixture);
      break;
    }
  }
  return id;
}

int CPhysicsObject::RemoveFixture(int id) {
  b2Fixture *f = m_fixtures.Find(id);
  if (f == nullptr || m_body == nullptr) return 0;
  // The world has to forget the fixture while the pointer is still valid.
  if (m_world != nullptr) m_world->ForgetFixture(f);
  delete reinterpret_cast<PhysicsFixtureFilter *>(f->GetUserData().pointer);
  // Cleared before DestroyFixture, which can fire contact callbacks that would otherwise find the
  // freed filter.
  f->GetUserData().pointer = 0;
  m_body->DestroyFixture(f);
  m_fixtures.Delete(id, HASH_KEEP);
  return 1;
}

float CPhysicsObject::GetFriction(int id) const {
  const b2Fixture *f = m_fixtures.Find(id);
  // An unknown id reads 0, the same as a fixture whose friction is 0.
  return f != nullptr ? f->GetFriction() : 0.0f;
}

float CPhysicsObject::GetDensity(int id) const {
  const b2Fixture *f = m_fixtures.Find(id);
  return f != nullptr ? f->GetDensity() : 0.0f;
}

float CPhysicsObject::GetRestitution(int id) const {
  const b2Fixture *f = m_fixtures.Find(id);
  return f != nullptr ? f->GetRestitution() : 0.0f;
}

void CPhysicsObject::SetFriction(int id, float v) {
  // Box2D applies this to contacts made from now on; existing ones keep the friction they were
  // given.
  if (b2Fixture *f = m_fixtures.Find(id)) f->SetFriction(v);
}

void CPhysicsObject::SetRestitution(int id, float v) {
  if (b2Fixture *f = m_fixtures.Find(id)) f->SetRestitution(v);
}

void CPhysicsObject::SetDensity(int id, float v) {
  b2Fixture *f = m_fixtures.Find(id);
  if (f == nullptr) return;
  if (!std::isfinite(v)) {
    Physics_Assert(false, L"b2IsValid(density) && density >= 0.0f");
    return;
  }
  f->SetDensity(v);
  // Box2D does not update the mass when a density changes. This recomputes it from all fixtures
  // and so replaces values set by PhysicsObject_SetMassData.
  m_body->ResetMassData();
}

void CPhysicsObject::SetAngularDamping(float v) {
  // Written as a negated test so that NaN, which fails every comparison, is refused with the
  // negatives.
  if (!(std::isfinite(v) && v >= 0)) {
    Physics_Assert(false, L"b2IsValid(angularDamping) && angularDamping >= 0.0f");
    return;
  }
  m_body->SetAngularDamping(v);
}

void CPhysicsObject::SetLinearDamping(float v) {
  if (!(std::isfinite(v) && v >= 0)) {
    Physics_Assert(false, L"b2IsValid(linearDamping) && linearDamping >= 0.0f");
    return;
  }
  m_body->SetLinearDamping(v);
}

void PhysicsObject_SetPosition(CPhysicsObject *po, float x, float y) {
  if (!Usable(po, Finite(x, y))) return;
  // Moves the body at once, without sweeping through what lies between; its velocity is kept.
  po->m_body->SetTransform(b2Vec2(x, y), po->m_body->GetAngle());
  po->m_body->SetAwake(true);
}

void PhysicsObject_SetRotation(CPhysicsObject *po, float degrees) {
  if (!Usable(po, Finite(degrees))) return;
  po->m_body->SetTransform(po->m_body->GetPosition(), degrees * PHYSICS_PI / 180.0f);
  po->m_body->SetAwake(true);
}

void PhysicsObject_SetLinearVelocity(CPhysicsObject *po, float vx, float vy) {
  if (!Usable(po, Finite(vx, vy))) return;
  // Box2D ignores velocities on static bodies, so the type must change before the velocity is set.
  // A zero velocity leaves the body static.
  if (vx * vx + vy * vy > 0 && po->m_body->GetType() == b2_staticBody) po->m_body->SetType(b2_kinematicBody);
  po->m_body->SetLinearVelocity(b2Vec2(vx, vy));
  po->m_body->SetAwake(true);
}

void PhysicsObject_SetAngularVelocity(CPhysicsObject *po, float degrees) {
  if (!Usable(po, Finite(degrees))) return;
  // Unlike linear velocity, this does not change the type, so a static body stays still.
  po->m_body->SetAngularVelocity(degrees * PHYSICS_PI / 180.0f);
  po->m_body->SetAwake(true);
}

void PhysicsObject_ApplyForce(CPhysicsObject *po, float px, float py, float fx, float fy) {
  if (!Usable(po, Finite(px, py, fx, fy))) return;
  // The point is in world metres; a force off the centre of mass also turns the body. It acts over
  // the next step, while an impulse changes the velocity at once.
  po->m_body->ApplyForce(b2Vec2(fx, fy), b2Vec2(px, py), true);
}

void PhysicsObject_ApplyImpulse(CPhysicsObject *po, float px, float py, float ix, float iy) {
  if (!Usable(po, Finite(px, py, ix, iy))) return;
  po->m_body->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(px, py), true);
}

void PhysicsObject_ApplyLocalForce(CPhysicsObject *po, float px, float py, float fx, float fy) {
  if (!Usable(po, Finite(px, py, fx, fy))) return;
  b2Body *b = po->m_body;
  // The force is only rotated, while the point is rotated and moved. For a body at (5, 0) turned
  // by 90 degrees, force (1, 0) becomes (0, 1) and point (1, 0) becomes (5, 1).
  b->ApplyForce(b->GetWorldVector(b2Vec2(fx, fy)), b->GetWorldPoint(b2Vec2(px, py)), true);
}

void PhysicsObject_ApplyLocalImpulse(CPhysicsObject *po, float px, float py, float ix, float iy) {
  if (!Usable(po, Finite(px, py, ix, iy))) return;
  b2Body *b = po->m_body;
  b->ApplyLinearImpulse(b->GetWorldVector(b2Vec2(ix, iy)), b->GetWorldPoint(b2Vec2(px, py)), true);
}

void PhysicsObject_ApplyTorque(CPhysicsObject *po, float torque) {
  if (!Usable(po, Finite(torque))) return;
  po->m_body->ApplyTorque(torque, true);
}

void PhysicsObject_ApplyAngularImpulse(CPhysicsObject *po, float impulse) {
  if (!Usable(po, Finite(impulse))) return;
  po->m_body->ApplyAngularImpulse(impulse, true);
}

void PhysicsObject_SetMassData(CPhysicsObject *po, float mass, float cx, float cy, float inertia) {
  if (!Usable(po, Finite(mass, cx, cy, inertia))) return;
  // Box2D asserts that the inertia about the centre of mass stays positive.
  const float effectiveMass = mass > 0 ? mass : 1.0f;
  // The inertia is given about the body origin, and Box2D subtracts mass times the squared
  // distance to the centre. Mass 2 with centre (1, 0) and inertia 3 leaves 1 and passes; inertia 2
  // leaves 0 and is refused.
  if (inertia > 0 && !po->m_body->IsFixedRotation() && inertia - effectiveMass * (cx * cx + cy * cy) <= 0) {
    Physics_Assert(false, L"m_I > 0.0f");
    return;
  }
  b2MassData data;
  data.mass = mass;
  data.center.Set(cx, cy);
  data.I = inertia;
  // Box2D ignores this for bodies that are not dynamic.
  po->m_body->SetMassData(&data);
}
