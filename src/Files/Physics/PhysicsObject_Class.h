// An instance's body: the Box2D body, the offset from body origin to the
// instance, the position before the last step, its collision category and
// its fixtures by per-instance id.
#pragma once

#include <box2d/box2d.h>

#include "Platform/Hash.h"

#include <cstdint>

class CInstance;
class CPhysicsWorld;

constexpr float PHYSICS_PI = 3.1415927f;

class CPhysicsObject {
public:
  CPhysicsObject(CPhysicsWorld *world, b2Body *body, int categoryIndex, float xOffset, float yOffset);
  // Deletes the joints of the body through their records and destroys the
  // body through the world that made it (nothing when that world is gone).
  ~CPhysicsObject();
  CPhysicsObject(const CPhysicsObject &) = delete;
  CPhysicsObject &operator=(const CPhysicsObject &) = delete;

  int AddFixture(b2Fixture *fixture);
  int RemoveFixture(int id);
  b2Fixture *FindFixture(int id) const { return m_fixtures.Find(id); }
  float GetFriction(int id) const;
  float GetDensity(int id) const;
  float GetRestitution(int id) const;
  void SetFriction(int id, float v);
  void SetDensity(int id, float v);
  void SetRestitution(int id, float v);

  void SetBullet(bool on) { m_body->SetBullet(on); }
  void SetFixedRotation(bool on) { m_body->SetFixedRotation(on); }
  void SetActive(bool on) { m_body->SetEnabled(on); }
  void SetAngularDamping(float v);
  void SetLinearDamping(float v);
  float GetAngleDegrees() const { return m_body->GetAngle() * 180.0f / PHYSICS_PI; }
  float GetAngularVelocityDegrees() const { return m_body->GetAngularVelocity() * 180.0f / PHYSICS_PI; }
  float GetMass() const { return m_body->GetMass(); }
  float GetInertia() const { return m_body->GetInertia(); }
  bool IsBullet() const { return m_body->IsBullet(); }
  bool IsFixedRotation() const { return m_body->IsFixedRotation(); }
  bool IsActive() const { return m_body->IsEnabled(); }
  bool IsDynamic() const { return m_body->GetType() == b2_dynamicBody; }
  bool IsKinematic() const { return m_body->GetType() == b2_kinematicBody; }
  bool IsSleeping() const { return !m_body->IsAwake(); }

  void DrawDebug(float factor) const;

  // The world dies before the instance: the body went with it.
  void Detach() {
    m_body = nullptr;
    m_world = nullptr;
  }

  b2Body *m_body;
  CPhysicsWorld *m_world;
  b2Vec2 m_offset;   // pixels, in the body's frame
  b2Vec2 m_previous; // metres
  int32_t m_categoryIndex;
  int32_t m_nextFixtureId = 0;
  Hash<b2Fixture> m_fixtures;
};

// The body setters and actions game code reaches; metres, degrees, seconds.
void PhysicsObject_SetPosition(CPhysicsObject *po, float x, float y);
void PhysicsObject_SetRotation(CPhysicsObject *po, float degrees);
void PhysicsObject_SetLinearVelocity(CPhysicsObject *po, float vx, float vy);
void PhysicsObject_SetAngularVelocity(CPhysicsObject *po, float degrees);
void PhysicsObject_ApplyForce(CPhysicsObject *po, float px, float py, float fx, float fy);
void PhysicsObject_ApplyImpulse(CPhysicsObject *po, float px, float py, float ix, float iy);
void PhysicsObject_ApplyLocalForce(CPhysicsObject *po, float px, float py, float fx, float fy);
void PhysicsObject_ApplyLocalImpulse(CPhysicsObject *po, float px, float py, float ix, float iy);
void PhysicsObject_ApplyTorque(CPhysicsObject *po, float torque);
void PhysicsObject_ApplyAngularImpulse(CPhysicsObject *po, float impulse);
void PhysicsObject_SetMassData(CPhysicsObject *po, float mass, float cx, float cy, float inertia);

CInstance *Physics_BodyInstance(const b2Body *body);
