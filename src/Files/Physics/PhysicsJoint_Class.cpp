/*
 * Makes Box2D joints between two physics objects, then reads and tunes them through numbered
 * selectors. A create function screens its arguments, wakes both bodies, fills a Box2D definition
 * and hands it to Make, which creates the joint and enters a record under a fresh id in one table
 * shared by all worlds. From then on the record's kind decides which Box2D class the joint pointer
 * may be cast to, so kind and joint must agree for the record's whole life. Refused input is
 * mostly reported through Physics_Assert and leaves the joint as it was.
 */
#include "Files/Physics/PhysicsJoint_Class.h"

#include "Files/Physics/PhysicsObject_Class.h"
#include "Files/Physics/PhysicsWorld_Class.h"
#include "Platform/Hash.h"

#include <cmath>

namespace {

// Built on the first call, so it is ready whatever order other static objects are initialised in.
// The table owns its records, and they are freed through HASH_DELETE.
Hash<CPhysicsJoint> &Table() {
  static Hash<CPhysicsJoint> table(512);
  return table;
}
// Only ever counts up, and DropAll does not reset it, so an old id does not come to name a newer
// joint. Starting at 1 keeps ids apart from the -1 that means failure.
int g_NextJointId = 1;

float DegToRad(float d) { return d * PHYSICS_PI / 180.0f; }

// Box2D does not simulate sleeping bodies, so a new joint or motor change would show no effect
// until something else woke them.
void Wake(b2Body *a, b2Body *b) {
  a->SetAwake(true);
  b->SetAwake(true);
}

// Box2D asserts that the two bodies differ and that nothing is passed while
// the world steps; a joint that cannot be made answers -1.
bool Joinable(CPhysicsWorld *w, CPhysicsObject *a, CPhysicsObject *b) {
  // Objects without a body are refused without a report; only joining a body to itself is
  // reported.
  if (w == nullptr || a == nullptr || b == nullptr || a->m_body == nullptr || b->m_body == nullptr) return false;
  if (a->m_body == b->m_body) {
    Physics_Assert(false, L"def->bodyA != def->bodyB");
    return false;
  }
  // Both bodies must live in the world that will hold the joint. The lock test refuses calls made
  // while that world steps, for instance from a contact callback.
  return a->m_world == w && b->m_world == w && !w->GetB2World()->IsLocked();
}

// Stops at the first NaN or infinity, so a call reports at most once. The create functions run it
// after Joinable, so a pair that cannot be joined yields no report about its numbers.
bool Finite(std::initializer_list<float> values) {
  for (float v : values)
    if (!std::isfinite(v)) {
      Physics_Assert(false, L"b2IsValid(value)");
      return false;
    }
  return true;
}

// Limits given upside down would trip Box2D's lower <= upper assert.
void OrderLimits(float *lower, float *upper) {
  // An inverted pair shrinks to one point at the lower value: 30 and 10 become 30 and 30, which
  // pins the joint there if its limits are on.
  if (*lower <= *upper) return;
  Physics_Assert(false, L"lower <= upper");
  *upper = *lower;
}

// The kind is passed in rather than read from the joint because a rope is a b2DistanceJoint too
// and would otherwise be taken for a plain one. Frequency and damping ratio are kept so that
// ApplySpring can work from them later; kinds made without them record 0.
int Make(CPhysicsWorld *w, const b2JointDef &def, int kind, float frequency = 0, float damping = 0) {
  b2Joint *joint = w->GetB2World()->CreateJoint(&def);
  CPhysicsJoint *record = CPhysicsJoint::Enter(w, joint, kind);
  record->m_frequency = frequency;
  record->m_dampingRatio = damping;
  return record->m_id;
}

// Box2D turns the impulse of the last step into a force by multiplying it with steps per second:
// at 60, an impulse of 0.5 reads as 30. The current world's rate is used first and the joint's own
// world only when there is none; with neither, the factor 0 makes forces and torques read 0.
float InverseStep(const CPhysicsJoint *j) {
  const CPhysicsWorld *w = Physics_CurrentWorld();
  if (w == nullptr) w = j->m_world;
  return w != nullptr ? static_cast<float>(w->GetUpdateSpeed()) : 0.0f;
}

} // namespace

// The record is owned by the table, while the b2Joint it points to stays owned by the Box2D world.
CPhysicsJoint *CPhysicsJoint::Enter(CPhysicsWorld *world, b2Joint *joint, int kind) {
  auto *record = new CPhysicsJoint();
  record->m_world = world;
  record->m_joint = joint;
  record->m_id = g_NextJointId++;
  record->m_kind = kind;
  Table().Insert(record->m_id, record);
  return record;
}

CPhysicsJoint *CPhysicsJoint::Find(int id) { return Table().Find(id); }

// Goes through the whole table comparing pointers, as records are keyed by id and not by joint.
// The destructor of CPhysicsObject needs it, since a body's joint list holds only Box2D pointers.
// Null means that the joint has no record.
CPhysicsJoint *CPhysicsJoint::FindByJoint(const b2Joint *joint) {
  HashIterator<CPhysicsJoint> it = Hash_IteratorBegin(&Table());
  for (CPhysicsJoint *r = Hash_IteratorValue(&it); r != nullptr; r = Hash_IteratorNext(&it))
    if (r->m_joint == joint) return r;
  return nullptr;
}

// The record is freed here, so anything still needed from it, such as m_joint, must be read before
// the call.
void CPhysicsJoint::Drop(CPhysicsJoint *record) { Table().Delete(record->m_id, HASH_DELETE); }

// Empties the table for all worlds at once, not just for one.
void CPhysicsJoint::DropAll() { Table().Clear(HASH_DELETE); }

// Joints without a motor are left alone, and their bodies are not woken.
void CPhysicsJoint::EnableMotor(bool on) {
  switch (m_joint->GetType()) {
  case e_revoluteJoint:
    Wake(m_joint->GetBodyA(), m_joint->GetBodyB());
    static_cast<b2RevoluteJoint *>(m_joint)->EnableMotor(on);
    break;
  case e_prismaticJoint:
    Wake(m_joint->GetBodyA(), m_joint->GetBodyB());
    static_cast<b2PrismaticJoint *>(m_joint)->EnableMotor(on);
    break;
  case e_wheelJoint:
    Wake(m_joint->GetBodyA(), m_joint->GetBodyB());
    static_cast<b2WheelJoint *>(m_joint)->EnableMotor(on);
    break;
  default: break;
  }
}

// Turns the recorded frequency and damping ratio into the stiffness and damping Box2D works with.
// The result depends on the masses of the bodies: two bodies of mass 2 act as a mass of 1, so 1 Hz
// at ratio 0.5 gives a stiffness of about 39.5 and a damping of about 6.28. A later change of mass
// is not followed until this runs again. Ropes match no case because their recorded kind differs
// from e_distanceJoint.
void CPhysicsJoint::ApplySpring() {
  float stiffness = 0, damping = 0;
  b2Body *a = m_joint->GetBodyA(), *b = m_joint->GetBodyB();
  switch (m_kind) {
  case e_distanceJoint:
    b2LinearStiffness(stiffness, damping, m_frequency, m_dampingRatio, a, b);
    static_cast<b2DistanceJoint *>(m_joint)->SetStiffness(stiffness);
    static_cast<b2DistanceJoint *>(m_joint)->SetDamping(damping);
    break;
  case e_wheelJoint:
    b2LinearStiffness(stiffness, damping, m_frequency, m_dampingRatio, a, b);
    static_cast<b2WheelJoint *>(m_joint)->SetStiffness(stiffness);
    static_cast<b2WheelJoint *>(m_joint)->SetDamping(damping);
    break;
  case e_weldJoint:
    // A weld springs in rotation, so this variant works from the rotational inertia of the bodies
    // instead of their mass.
    b2AngularStiffness(stiffness, damping, m_frequency, m_dampingRatio, a, b);
    static_cast<b2WeldJoint *>(m_joint)->SetStiffness(stiffness);
    static_cast<b2WeldJoint *>(m_joint)->SetDamping(damping);
    break;
  default: break;
  }
}

// Selectors 0 to 6 work for every kind; the others answer 0 when the joint's kind lacks the
// property, which cannot be told from a real 0. Lengths and positions come back in Box2D metres,
// not in pixels.
float CPhysicsJoint::GetValue(uint32_t selector) const {
  const int k = m_kind;
  const float inv = InverseStep(this);
  switch (selector) {
  case 0: return m_joint->GetAnchorA().x;
  case 1: return m_joint->GetAnchorA().y;
  case 2: return m_joint->GetAnchorB().x;
  case 3: return m_joint->GetAnchorB().y;
  case 4: return m_joint->GetReactionForce(inv).x;
  case 5: return m_joint->GetReactionForce(inv).y;
  case 6: return m_joint->GetReactionTorque(inv);
  case 7:
    // static_cast checks nothing at run time, so each cast in this switch must follow a test of
    // the kind.
    if (k == e_revoluteJoint) return static_cast<b2RevoluteJoint *>(m_joint)->GetMotorSpeed();
    if (k == e_prismaticJoint) return static_cast<b2PrismaticJoint *>(m_joint)->GetMotorSpeed();
    if (k == e_wheelJoint) return static_cast<b2WheelJoint *>(m_joint)->GetMotorSpeed();
    return 0;
  case 8:
    if (k == e_revoluteJoint) return static_cast<b2RevoluteJoint *>(m_joint)->GetJointAngle();
    if (k == e_weldJoint) return static_cast<b2WeldJoint *>(m_joint)->GetReferenceAngle();
    return 0;
  case 9:
    if (k == e_revoluteJoint) return static_cast<b2RevoluteJoint *>(m_joint)->GetMotorTorque(inv);
    if (k == e_wheelJoint) return static_cast<b2WheelJoint *>(m_joint)->GetMotorTorque(inv);
    return 0;
  case 10:
    if (k == e_revoluteJoint) return static_cast<b2RevoluteJoint *>(m_joint)->GetMaxMotorTorque();
    if (k == e_wheelJoint) return static_cast<b2WheelJoint *>(m_joint)->GetMaxMotorTorque();
    return 0;
  case 11:
    if (k == e_prismaticJoint) return static_cast<b2PrismaticJoint *>(m_joint)->GetJointTranslation();
    if (k == e_wheelJoint) return static_cast<b2WheelJoint *>(m_joint)->GetJointTranslation();
    return 0;
  case 12:
    if (k == e_prismaticJoint) return static_cast<b2PrismaticJoint *>(m_joint)->GetJointSpeed();
    if (k == e_wheelJoint) return static_cast<b2WheelJoint *>(m_joint)->GetJointLinearSpeed();
    return 0;
  case 13: return k == e_prismaticJoint ? static_cast<b2PrismaticJoint *>(m_joint)->GetMotorForce(inv) : 0;
  case 14: return k == e_prismaticJoint ? static_cast<b2PrismaticJoint *>(m_joint)->GetMaxMotorForce() : 0;
  case 15:
    // A rope answers 0 here although it is a b2DistanceJoint; its length is under selector 22.
    if (k == e_distanceJoint) return static_cast<b2DistanceJoint *>(m_joint)->GetLength();
    if (k == e_pulleyJoint) return static_cast<b2PulleyJoint *>(m_joint)->GetLengthA();
    return 0;
  case 16: return k == e_pulleyJoint ? static_cast<b2PulleyJoint *>(m_joint)->GetLengthB() : 0;
  // Damping ratio and frequency come from the record, since the joint holds only the stiffness and
  // damping derived from them. A new distance joint reads 0 for both.
  case 17: return (k == e_distanceJoint || k == e_wheelJoint || k == e_weldJoint) ? m_dampingRatio : 0;
  case 18: return (k == e_distanceJoint || k == e_wheelJoint || k == e_weldJoint) ? m_frequency : 0;
  case 19:
    // Limits are held in radians and answered in degrees, matching what SetValue takes: 0.5236
    // reads as about 30.
    return k == e_revoluteJoint ? static_cast<b2RevoluteJoint *>(m_joint)->GetLowerLimit() * 180.0f / PHYSICS_PI : 0;
  case 20:
    return k == e_revoluteJoint ? static_cast<b2RevoluteJoint *>(m_joint)->GetUpperLimit() * 180.0f / PHYSICS_PI : 0;
  case 21: return k == e_revoluteJoint && static_cast<b2RevoluteJoint *>(m_joint)->IsLimitEnabled() ? 1 : 0;
  case 22: return k == PHYSICS_JOINT_ROPE ? static_cast<b2DistanceJoint *>(m_joint)->GetMaxLength() : 0;
  case 23: return k == e_frictionJoint ? static_cast<b2FrictionJoint *>(m_joint)->GetMaxTorque() : 0;
  case 24: return k == e_frictionJoint ? static_cast<b2FrictionJoint *>(m_joint)->GetMaxForce() : 0;
  default: return 0;
  }
}

// Changes one property if the joint's kind has it and ignores the call otherwise. Lengths are
// taken in metres as they stand, without the pixel scaling that creation applies.
void CPhysicsJoint::SetValue(uint32_t selector, float value) {
  const int k = m_kind;
  // Anchors and reaction forces are results of the simulation and cannot be set. Unknown selectors
  // leave here too, before the value is looked at, so they cause no report.
  if (selector < 7 || selector > 24) return;
  if (!std::isfinite(value)) {
    Physics_Assert(false, L"b2IsValid(value)");
    return;
  }
  switch (selector) {
  case 7:
    if (k != e_revoluteJoint && k != e_prismaticJoint && k != e_wheelJoint) return;
    // Waking comes after the test of the kind, so a call that does not apply leaves sleeping
    // bodies asleep.
    Wake(m_joint->GetBodyA(), m_joint->GetBodyB());
    if (k == e_revoluteJoint) static_cast<b2RevoluteJoint *>(m_joint)->SetMotorSpeed(value);
    if (k == e_prismaticJoint) static_cast<b2PrismaticJoint *>(m_joint)->SetMotorSpeed(value);
    if (k == e_wheelJoint) static_cast<b2WheelJoint *>(m_joint)->SetMotorSpeed(value);
    return;
  case 10:
    if (k == e_revoluteJoint) static_cast<b2RevoluteJoint *>(m_joint)->SetMaxMotorTorque(value);
    if (k == e_wheelJoint) static_cast<b2WheelJoint *>(m_joint)->SetMaxMotorTorque(value);
    return;
  case 14:
    if (k == e_prismaticJoint) static_cast<b2PrismaticJoint *>(m_joint)->SetMaxMotorForce(value);
    return;
  case 15:
    if (k == e_distanceJoint) {
      // A distance joint is held at its length: min and max move with it.
      auto *d = static_cast<b2DistanceJoint *>(m_joint);
      d->SetLength(value);
      // Box2D keeps min at or below max by clamping each setter against the other bound, so the
      // bound that makes room must move first. Going from 2 to 5, setting min first would clamp it
      // to 2; going from 5 to 2, setting max first would leave it at 5.
      if (value > d->GetMaxLength()) {
        d->SetMaxLength(value);
        d->SetMinLength(value);
      } else {
        d->SetMinLength(value);
        d->SetMaxLength(value);
      }
    }
    return;
  case 17:
  case 18:
    if (k != e_distanceJoint && k != e_wheelJoint && k != e_weldJoint) return;
    (selector == 17 ? m_dampingRatio : m_frequency) = value;
    // Both Box2D values are worked out again even when one setting changed, because the damping
    // coefficient depends on the frequency as well as on the ratio.
    ApplySpring();
    return;
  case 19:
  case 20:
    if (k == e_revoluteJoint) {
      auto *r = static_cast<b2RevoluteJoint *>(m_joint);
      // Only the selected limit is replaced; the other is read back, already in radians. With
      // limits of -30 and 45 degrees, a new lower limit of 60 is refused and both stay. To move
      // the range above its old upper end, set the upper limit first; to move it below the old
      // lower end, set the lower one first.
      float lower = selector == 19 ? DegToRad(value) : r->GetLowerLimit();
      float upper = selector == 20 ? DegToRad(value) : r->GetUpperLimit();
      if (lower > upper) {
        Physics_Assert(false, L"lower <= upper");
        return;
      }
      r->SetLimits(lower, upper);
    }
    return;
  case 21:
    // Selector values are floats, so a flag counts as on above 0.5; exactly 0.5 is off.
    if (k == e_revoluteJoint) static_cast<b2RevoluteJoint *>(m_joint)->EnableLimit(value > 0.5f);
    return;
  case 22:
    if (k == PHYSICS_JOINT_ROPE) static_cast<b2DistanceJoint *>(m_joint)->SetMaxLength(value);
    return;
  case 23:
  case 24:
    if (k != e_frictionJoint) return;
    // Box2D asserts on a negative maximum, so it is reported and the old one stays.
    if (value < 0) {
      Physics_Assert(false,
                     selector == 23 ? L"b2IsValid(torque) && torque >= 0.0f" : L"b2IsValid(force) && force >= 0.0f");
      return;
    }
    if (selector == 23)
      static_cast<b2FrictionJoint *>(m_joint)->SetMaxTorque(value);
    else
      static_cast<b2FrictionJoint *>(m_joint)->SetMaxForce(value);
    return;
  default: return;
  }
}

// The length is not an argument: Initialize takes it from the distance between the anchors at this
// moment. At a scale of 0.1, anchors at x 100 and 150 on the same height are held 5 metres apart.
int PhysicsJoint_CreateDistance(CPhysicsWorld *w, CPhysicsObject *a, CPhysicsObject *b, float x1, float y1, float x2,
                                float y2, bool collide) {
  if (!Joinable(w, a, b) || !Finite({x1, y1, x2, y2})) return -1;
  Wake(a->m_body, b->m_body);
  const float s = w->GetPixelToMetreScale();
  b2DistanceJointDef def;
  def.Initialize(a->m_body, b->m_body, b2Vec2(x1 * s, y1 * s), b2Vec2(x2 * s, y2 * s));
  def.stiffness = 0;
  def.damping = 0;
  def.collideConnected = collide;
  return Make(w, def, e_distanceJoint);
}

int PhysicsJoint_CreateRope(CPhysicsWorld *w, CPhysicsObject *a, CPhysicsObject *b, float x1, float y1, float x2,
                            float y2, float maxLength, bool collide) {
  if (!Joinable(w, a, b) || !Finite({x1, y1, x2, y2, maxLength})) return -1;
  Wake(a->m_body, b->m_body);
  const float s = w->GetPixelToMetreScale();
  b2DistanceJointDef def;
  def.bodyA = a->m_body;
  def.bodyB = b->m_body;
  // The anchors are converted by hand because Initialize would also fix minimum and maximum length
  // at the present distance, leaving a rod instead of a rope.
  def.localAnchorA = a->m_body->GetLocalPoint(b2Vec2(x1 * s, y1 * s));
  def.localAnchorB = b->m_body->GetLocalPoint(b2Vec2(x2 * s, y2 * s));
  def.length = maxLength * s;
  // Between the two lengths the rope is slack: with no stiffness nothing pulls it towards its
  // length, and only the maximum holds the bodies back.
  def.minLength = 0;
  def.maxLength = maxLength * s;
  def.stiffness = 0;
  def.damping = 0;
  def.collideConnected = collide;
  return Make(w, def, PHYSICS_JOINT_ROPE);
}

int PhysicsJoint_CreateRevolute(CPhysicsWorld *w, CPhysicsObject *a, CPhysicsObject *b, float x, float y, float lower,
                                float upper, bool limit, float maxTorque, float speed, bool motor, bool collide) {
  if (!Joinable(w, a, b) || !Finite({x, y, lower, upper, maxTorque, speed})) return -1;
  Wake(a->m_body, b->m_body);
  const float s = w->GetPixelToMetreScale();
  b2RevoluteJointDef def;
  // Initialize also stores the present angle between the bodies as the zero of the joint angle, so
  // the limits below count from the pose at creation.
  def.Initialize(a->m_body, b->m_body, b2Vec2(x * s, y * s));
  def.lowerAngle = DegToRad(lower);
  def.upperAngle = DegToRad(upper);
  // Done even when the limit is off, because selector 21 can switch it on later with these same
  // values.
  OrderLimits(&def.lowerAngle, &def.upperAngle);
  def.enableLimit = limit;
  def.maxMotorTorque = maxTorque;
  def.motorSpeed = speed;
  def.enableMotor = motor;
  def.collideConnected = collide;
  return Make(w, def, e_revoluteJoint);
}

int PhysicsJoint_CreatePrismatic(CPhysicsWorld *w, CPhysicsObject *a, CPhysicsObject *b, float x, float y, float ax,
                                 float ay, float lower, float upper, bool limit, float maxForce, float speed,
                                 bool motor, bool collide) {
  if (!Joinable(w, a, b) || !Finite({x, y, ax, ay, lower, upper, maxForce, speed})) return -1;
  Wake(a->m_body, b->m_body);
  const float s = w->GetPixelToMetreScale();
  b2PrismaticJointDef def;
  // The point is scaled but the axis is not: it is only a direction, and Box2D normalises it.
  def.Initialize(a->m_body, b->m_body, b2Vec2(x * s, y * s), b2Vec2(ax, ay));
  // Limits are distances along the axis, so they do need the scale: -50 and 100 at 0.1 become -5
  // and 10 metres.
  def.lowerTranslation = lower * s;
  def.upperTranslation = upper * s;
  OrderLimits(&def.lowerTranslation, &def.upperTranslation);
  def.enableLimit = limit;
  def.maxMotorForce = maxForce;
  def.motorSpeed = speed;
  def.enableMotor = motor;
  def.collideConnected = collide;
  return Make(w, def, e_prismaticJoint);
}

int PhysicsJoint_CreatePulley(CPhysicsWorld *w, CPhysicsObject *a, CPhysicsObject *b, float gx1, float gy1, float gx2,
                              float gy2, float lx1, float ly1, float lx2, float ly2, float ratio, bool collide) {
  if (!Joinable(w, a, b) || !Finite({gx1, gy1, gx2, gy2, lx1, ly1, lx2, ly2, ratio})) return -1;
  // Refused before anything is woken or built. Box2D divides by the ratio, so zero or a negative
  // value cannot be used.
  if (!(ratio > b2_epsilon)) {
    Physics_Assert(false, L"ratio > b2_epsilon");
    return -1;
  }
  Wake(a->m_body, b->m_body);
  const float s = w->GetPixelToMetreScale();
  b2PulleyJointDef def;
  // The ground points are scaled world positions, while the lx and ly pairs are points in each
  // body's own frame and go in unscaled. The joint keeps length A plus ratio times length B
  // constant: with ratio 2 and lengths 4 and 3 the sum is 10, so shortening B by 1 lets A grow by
  // 2.
  def.Initialize(a->m_body, b->m_body, b2Vec2(gx1 * s, gy1 * s), b2Vec2(gx2 * s, gy2 * s),
                 a->m_body->GetWorldPoint(b2Vec2(lx1, ly1)), b->m_body->GetWorldPoint(b2Vec2(lx2, ly2)), ratio);
  def.collideConnected = collide;
  return Make(w, def, e_pulleyJoint);
}

int PhysicsJoint_CreateWheel(CPhysicsWorld *w, CPhysicsObject *a, CPhysicsObject *b, float x, float y, float ax,
                             float ay, bool motor, float maxTorque, float speed, float frequency, float damping,
                             bool collide) {
  if (!Joinable(w, a, b) || !Finite({x, y, ax, ay, maxTorque, speed, frequency, damping})) return -1;
  Wake(a->m_body, b->m_body);
  const float s = w->GetPixelToMetreScale();
  b2WheelJointDef def;
  def.Initialize(a->m_body, b->m_body, b2Vec2(x * s, y * s), b2Vec2(ax, ay));
  def.enableMotor = motor;
  def.maxMotorTorque = maxTorque;
  def.motorSpeed = speed;
  // def.damping is a coefficient worked out from the masses, whereas the damping argument is a
  // ratio; the two must not be swapped.
  b2LinearStiffness(def.stiffness, def.damping, frequency, damping, a->m_body, b->m_body);
  def.collideConnected = collide;
  // The settings go into the record as well, or a later change of the ratio alone would be worked
  // out with frequency 0 and remove the spring.
  return Make(w, def, e_wheelJoint, frequency, damping);
}

int PhysicsJoint_CreateWeld(CPhysicsWorld *w, CPhysicsObject *a, CPhysicsObject *b, float x, float y, float angle,
                            float frequency, float damping, bool collide) {
  if (!Joinable(w, a, b) || !Finite({x, y, angle, frequency, damping})) return -1;
  Wake(a->m_body, b->m_body);
  const float s = w->GetPixelToMetreScale();
  b2WeldJointDef def;
  def.Initialize(a->m_body, b->m_body, b2Vec2(x * s, y * s));
  // Must follow Initialize, which sets this field to the present angle between the bodies. Box2D
  // measures body B against body A, and the sign is turned: 30 degrees gives about -0.5236, which
  // is also what selector 8 answers.
  def.referenceAngle = -angle * PHYSICS_PI / 180.0f;
  b2AngularStiffness(def.stiffness, def.damping, frequency, damping, a->m_body, b->m_body);
  def.collideConnected = collide;
  return Make(w, def, e_weldJoint, frequency, damping);
}

int PhysicsJoint_CreateFriction(CPhysicsWorld *w, CPhysicsObject *a, CPhysicsObject *b, float x, float y,
                                float maxForce, float maxTorque, bool collide) {
  if (!Joinable(w, a, b) || !Finite({x, y, maxForce, maxTorque})) return -1;
  Wake(a->m_body, b->m_body);
  const float s = w->GetPixelToMetreScale();
  b2FrictionJointDef def;
  def.Initialize(a->m_body, b->m_body, b2Vec2(x * s, y * s));
  // Both maxima go to Box2D unscaled; they cap how strongly the joint resists sliding and turning.
  def.maxForce = maxForce;
  def.maxTorque = maxTorque;
  def.collideConnected = collide;
  return Make(w, def, e_frictionJoint);
}

int PhysicsJoint_CreateGear(CPhysicsWorld *w, CPhysicsObject *a, CPhysicsObject *b, CPhysicsJoint *j1,
                            CPhysicsJoint *j2, float ratio) {
  // These tests come first because the kind test below reads through both pointers.
  if (j1 == nullptr || j2 == nullptr) return -1;
  auto geared = [](const CPhysicsJoint *j) { return j->m_kind == e_revoluteJoint || j->m_kind == e_prismaticJoint; };
  // A gear ties together the angle or translation of two different joints, which only revolute and
  // prismatic joints provide.
  if (!geared(j1) || !geared(j2) || j1 == j2) return -1;
  if (!Joinable(w, a, b) || j1->m_world != w || j2->m_world != w || !Finite({ratio})) return -1;
  // Box2D asserts that the geared joints drive dynamic bodies.
  if (j1->m_joint->GetBodyB()->GetType() != b2_dynamicBody || j2->m_joint->GetBodyB()->GetType() != b2_dynamicBody) {
    Physics_Assert(false, L"gear joint of a joint whose second body is not dynamic");
    return -1;
  }
  Wake(a->m_body, b->m_body);
  b2GearJointDef def;
  def.bodyA = a->m_body;
  def.bodyB = b->m_body;
  // The gear keeps pointers to both joints, so it must be destroyed before either of them.
  def.joint1 = j1->m_joint;
  def.joint2 = j2->m_joint;
  def.ratio = ratio;
  return Make(w, def, e_gearJoint);
}
