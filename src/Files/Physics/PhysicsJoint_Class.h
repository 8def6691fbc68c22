// Joints by id: each joint game code makes gets a record in one global
// table; the id names the record. Box2D 2.4.1 has no rope joint: a rope is a
// distance joint held between 0 and its maximum length, recorded as kind 10.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

class CPhysicsObject;
class CPhysicsWorld;

constexpr int PHYSICS_JOINT_ROPE = 10; // the kind selectors test for a rope

class CPhysicsJoint {
public:
  static CPhysicsJoint *Find(int id);
  static CPhysicsJoint *FindByJoint(const b2Joint *joint);
  // Takes the record out of the table and frees it; the joint is left alone.
  static void Drop(CPhysicsJoint *record);
  static void DropAll();

  int Kind() const { return m_kind; }
  void EnableMotor(bool on);
  float GetValue(uint32_t selector) const;
  void SetValue(uint32_t selector, float value);

  CPhysicsWorld *m_world;
  b2Joint *m_joint;
  int32_t m_id;
  int32_t m_kind;
  // Spring settings as given (Hz and ratio); Box2D keeps stiffness instead.
  float m_frequency = 0;
  float m_dampingRatio = 0;

  static CPhysicsJoint *Enter(CPhysicsWorld *world, b2Joint *joint, int kind);
  void ApplySpring();
};

// Creation, one per kind; pixel values are scaled by the world. Each answers
// the new joint id, or -1 when Box2D could not take the definition.
int PhysicsJoint_CreateDistance(CPhysicsWorld *w, CPhysicsObject *a, CPhysicsObject *b, float x1, float y1, float x2,
                                float y2, bool collide);
int PhysicsJoint_CreateRope(CPhysicsWorld *w, CPhysicsObject *a, CPhysicsObject *b, float x1, float y1, float x2,
                            float y2, float maxLength, bool collide);
int PhysicsJoint_CreateRevolute(CPhysicsWorld *w, CPhysicsObject *a, CPhysicsObject *b, float x, float y, float lower,
                                float upper, bool limit, float maxTorque, float speed, bool motor, bool collide);
int PhysicsJoint_CreatePrismatic(CPhysicsWorld *w, CPhysicsObject *a, CPhysicsObject *b, float x, float y, float ax,
                                 float ay, float lower, float upper, bool limit, float maxForce, float speed,
                                 bool motor, bool collide);
int PhysicsJoint_CreatePulley(CPhysicsWorld *w, CPhysicsObject *a, CPhysicsObject *b, float gx1, float gy1, float gx2,
                              float gy2, float lx1, float ly1, float lx2, float ly2, float ratio, bool collide);
int PhysicsJoint_CreateWheel(CPhysicsWorld *w, CPhysicsObject *a, CPhysicsObject *b, float x, float y, float ax,
                             float ay, bool motor, float maxTorque, float speed, float frequency, float damping,
                             bool collide);
int PhysicsJoint_CreateWeld(CPhysicsWorld *w, CPhysicsObject *a, CPhysicsObject *b, float x, float y, float angle,
                            float frequency, float damping, bool collide);
int PhysicsJoint_CreateFriction(CPhysicsWorld *w, CPhysicsObject *a, CPhysicsObject *b, float x, float y,
                                float maxForce, float maxTorque, bool collide);
int PhysicsJoint_CreateGear(CPhysicsWorld *w, CPhysicsObject *a, CPhysicsObject *b, CPhysicsJoint *j1,
                            CPhysicsJoint *j2, float ratio);
