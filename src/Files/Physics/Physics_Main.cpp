/*
 * Connects rooms and instances to the Box2D world: it makes and steps a room's world, gives
 * instances bodies built from their object's physics settings, and serves the body and contact
 * variables to scripts and the debugger. Physics_Install hands these functions to the hook tables,
 * so it must run before anything calls them through the hooks. Scripts work in pixels and Box2D in
 * metres, so positions and linear velocities are multiplied by the world's scale on the way in and
 * divided by it on the way out. Body creation takes the world from the room it is given, while
 * variable access uses the current one.
 */
#include "Files/Physics/Physics_Main.h"

#include "Platform/Console.h"
#include "Files/Buffer/Buffer.h"
#include "Files/Code/Code.h"
#include "Files/Object/Object.h"
#include "Files/Physics/PhysicsFixture_Class.h"
#include "Files/Physics/PhysicsObject_Class.h"
#include "Files/Physics/PhysicsWorld_Class.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run.h"
#include "Files/Runner/Runner.h"
#include "Files/Variable/Variable.h"

#include <cmath>
#include <cstdio>

// The scale is later a divisor, so 0 must not pass. NaN already fails the comparison with 0; the
// second test is there for infinity.
bool Physics_ScaleIsUsable(float scale) { return scale > 0.0f && std::isfinite(scale); }

// The caller owns the returned world, and the hooks pair this with a delete. Null means the scale
// was unusable, so the room then has no world.
CPhysicsWorld *Physics_CreateRoomWorld(float pixelsToMetres, int speed, float gravityX, float gravityY) {
  if (!Physics_ScaleIsUsable(pixelsToMetres)) {
    DebugConsole.Output("Physics world not made: the pixel-to-metre scale %g is not above 0\n",
                        static_cast<double>(pixelsToMetres));
    return nullptr;
  }
  auto *world = new CPhysicsWorld(pixelsToMetres, speed);
  world->SetGravity(gravityX, gravityY);
  return world;
}

// Returns false when there is no current room or it has no world, and nothing is stepped. The room
// speed is read afresh for each step, so a changed speed counts from the next one.
bool Physics_StepCurrentRoom(bool pathsInUse) {
  CRoom *room = Room_Current();
  CPhysicsWorld *world = room != nullptr ? room->GetPhysicsWorld() : nullptr;
  if (world == nullptr) return false;
  world->Update(room->GetSpeed(), pathsInUse);
  return true;
}

void Physics_DestroyInstanceBody(CRoom *, CInstance *instance) {
  // The body goes through the world that made it, whichever room is current.
  delete instance->i_physics;
  // Clearing the pointer makes a second call harmless, since deleting null does nothing.
  instance->i_physics = nullptr;
}

// The fixture is only a carrier for the object's settings: it is created here, filled, bound to
// the instance and deleted by id, also on the early return after its creation. An instance without
// an object, or a room without a world, gets no body.
void Physics_CreateFromObject(CRoom *room, CInstance *inst) {
  CPhysicsWorld *world = room != nullptr ? room->GetPhysicsWorld() : nullptr;
  CObject *object = inst->GetObject();
  if (world == nullptr || object == nullptr) return;
  const CObjectPhysics &p = *object->GetPhysics();
  const char *name = object->GetName() != nullptr ? object->GetName() : "";
  const float s = world->GetPixelToMetreScale();
  char message[512];
  CPhysicsFixture *f = CPhysicsFixture::Create();
  float ox = 0, oy = 0;
  if (p.shape == 1 || p.shape == 2) {
    const float sx = inst->GetImageXScale(), sy = inst->GetImageYScale();
    // Mirroring on one axis reverses the winding, so the points are then walked backwards to
    // restore it: with scales -1 and 1, four points go in as 3, 2, 1, 0. With both scales negative
    // the product is positive and the order stays, as that is just a half turn.
    const bool reverse = sx * sy < 0; // a mirrored image keeps the winding
    f->SetPolygonShape();
    for (int k = 0; k < p.pointCount; ++k) {
      const int i = reverse ? p.pointCount - 1 - k : k;
      f->AddPoint(p.points[2 * i] * s * sx, p.points[2 * i + 1] * s * sy);
    }
  } else if (p.shape == 0) {
    // A circle reads points[0] to points[2], centre x, centre y and radius, so it takes two x,y
    // pairs to hold them.
    if (p.pointCount < 2) {
      std::snprintf(message, sizeof message, "Corrupt shape data for %s\n", name);
      ShowErrorMessage(message, false);
      CPhysicsFixture::Delete(f->GetId());
      return; // no points to build a circle from
    }
    float scale = inst->GetImageXScale();
    // A circle cannot be stretched into an ellipse. Scales of 2 and 1 are reported and the body is
    // still made, at scale 1 rather than at either of them.
    if (std::fabs(inst->GetImageXScale() - inst->GetImageYScale()) >= 0.0001f) {
      std::snprintf(message, sizeof message,
                    "Image scale for physics object using circle collision should not vary across axes: %s\n", name);
      ShowErrorMessage(message, false);
      scale = 1;
    }
    // The offset is the negated centre and stays in pixels, while the radius is converted to
    // metres. With a centre of 16,16, a radius of 8, an image scale of 2 and 0.1 metres per pixel,
    // the offset is -32,-32 and the radius 1.6.
    ox = -p.points[0] * scale;
    oy = -p.points[1] * scale;
    f->SetCircleShape(p.points[2] * s * scale);
  }
  f->SetAngularDamping(p.angularDamping);
  f->SetLinearDamping(p.linearDamping);
  f->SetSensor(p.sensor);
  f->SetCollisionGroup(p.collisionGroup);
  f->SetDensity(p.density);
  f->SetRestitution(p.restitution);
  f->SetFriction(p.friction);
  f->SetAwake(p.awake);
  if (p.kinematic) f->SetKinematic();
  world->CreateBody(f, inst, ox, oy);
  CPhysicsFixture::Delete(f->GetId());
}

namespace {

// Returns true so that a case can store its value and report success in one statement.
bool Real(ScriptValue *out, float v) {
  SetReal(*out, static_cast<double>(v));
  return true;
}

} // namespace

// Works in three stages: contact values need only the world, the next group only a body, and the
// last both, because it converts by the scale. Rotation or mass can therefore be read without a
// current world. False means no value was stored in out.
bool Physics_GetVariable(CInstance *self, int variable, int index, ScriptValue *out) {
  CPhysicsWorld *w = Physics_CurrentWorld();
  switch (variable) {
  case PHYV_COLLISION_POINTS:
    if (w == nullptr) return false;
    return Real(out, static_cast<float>(w->GetCollisionPointCount(self)));
  case PHYV_COLLISION_X:
  case PHYV_COLLISION_Y:
  case PHYV_COL_NORMAL_X:
  case PHYV_COL_NORMAL_Y: {
    if (w == nullptr) return false;
    float x = 0, y = 0;
    const bool point = variable == PHYV_COLLISION_X || variable == PHYV_COLLISION_Y;
    if (!(point ? w->GetCollisionPoint(self, index, &x, &y) : w->GetCollisionNormal(self, index, &x, &y)))
      return false;
    return Real(out, (variable == PHYV_COLLISION_X || variable == PHYV_COL_NORMAL_X) ? x : y);
  }
  default: break;
  }
  CPhysicsObject *po = self != nullptr ? self->GetPhysicsObject() : nullptr;
  if (po == nullptr || po->m_body == nullptr) return false;
  const b2Body *b = po->m_body;
  switch (variable) {
  case PHYV_ROTATION: return Real(out, po->GetAngleDegrees());
  case PHYV_ANGULAR_VELOCITY: return Real(out, po->GetAngularVelocityDegrees());
  case PHYV_ANGULAR_DAMPING: return Real(out, b->GetAngularDamping());
  case PHYV_LINEAR_DAMPING: return Real(out, b->GetLinearDamping());
  case PHYV_BULLET: return Real(out, po->IsBullet() ? 1.0f : 0.0f);
  case PHYV_FIXED_ROTATION: return Real(out, po->IsFixedRotation() ? 1.0f : 0.0f);
  case PHYV_ACTIVE: return Real(out, po->IsActive() ? 1.0f : 0.0f);
  case PHYV_MASS: return Real(out, po->GetMass());
  case PHYV_INERTIA: return Real(out, po->GetInertia());
  case PHYV_DYNAMIC: return Real(out, po->IsDynamic() ? 1.0f : 0.0f);
  case PHYV_KINEMATIC: return Real(out, po->IsKinematic() ? 1.0f : 0.0f);
  case PHYV_SLEEPING: return Real(out, po->IsSleeping() ? 1.0f : 0.0f);
  default: break;
  }
  if (w == nullptr) return false;
  const float scale = w->GetPixelToMetreScale();
  CRoom *room = Room_Current();
  // Dividing by the room speed turns pixels per second into pixels per step: 3 metres per second
  // at scale 0.1 is 30 pixels per second, or 1 per step at room speed 30.
  const float speed = static_cast<float>(room != nullptr ? room->GetSpeed() : 0);
  switch (variable) {
  case PHYV_POSITION_X: return Real(out, b->GetPosition().x / scale);
  case PHYV_POSITION_Y: return Real(out, b->GetPosition().y / scale);
  case PHYV_LINEAR_VELOCITY_X: return Real(out, b->GetLinearVelocity().x / scale);
  case PHYV_LINEAR_VELOCITY_Y: return Real(out, b->GetLinearVelocity().y / scale);
  case PHYV_SPEED_X: return Real(out, b->GetLinearVelocity().x / scale / speed);
  case PHYV_SPEED_Y: return Real(out, b->GetLinearVelocity().y / scale / speed);
  case PHYV_SPEED: {
    const float sx = b->GetLinearVelocity().x / scale / speed, sy = b->GetLinearVelocity().y / scale / speed;
    return Real(out, std::sqrt(sx * sx + sy * sy));
  }
  case PHYV_COM_X: return Real(out, b->GetWorldCenter().x / scale);
  case PHYV_COM_Y: return Real(out, b->GetWorldCenter().y / scale);
  case PHYV_POSITION_XPREVIOUS: return Real(out, po->m_previous.x / scale);
  case PHYV_POSITION_YPREVIOUS: return Real(out, po->m_previous.y / scale);
  default: return false;
  }
}

// Returns false for variables that can be read but not set, such as mass, centre of mass, the
// sleeping state and the combined speed. As in the getter, values that need no scale are handled
// before the world is looked up.
bool Physics_SetVariable(CInstance *self, int variable, double value) {
  CPhysicsObject *po = self != nullptr ? self->GetPhysicsObject() : nullptr;
  if (po == nullptr || po->m_body == nullptr) return false;
  const float v = static_cast<float>(value);
  b2Body *b = po->m_body;
  switch (variable) {
  case PHYV_ROTATION: PhysicsObject_SetRotation(po, v); return true;
  case PHYV_ANGULAR_VELOCITY: PhysicsObject_SetAngularVelocity(po, v); return true;
  case PHYV_ANGULAR_DAMPING: po->SetAngularDamping(v); return true;
  case PHYV_LINEAR_DAMPING: po->SetLinearDamping(v); return true;
  case PHYV_BULLET: po->SetBullet(v > 0.5f); return true;
  case PHYV_FIXED_ROTATION: po->SetFixedRotation(v > 0.5f); return true;
  case PHYV_ACTIVE: po->SetActive(v > 0.5f); return true;
  default: break;
  }
  CPhysicsWorld *w = Physics_CurrentWorld();
  if (w == nullptr) return false;
  const float scale = w->GetPixelToMetreScale();
  CRoom *room = Room_Current();
  const float speed = static_cast<float>(room != nullptr ? room->GetSpeed() : 0);
  // Position and velocity are set as pairs, so the axis not being assigned is passed back with its
  // present value.
  const b2Vec2 pos = b->GetPosition(), vel = b->GetLinearVelocity();
  switch (variable) {
  case PHYV_POSITION_X: PhysicsObject_SetPosition(po, v * scale, pos.y); return true;
  case PHYV_POSITION_Y: PhysicsObject_SetPosition(po, pos.x, v * scale); return true;
  case PHYV_LINEAR_VELOCITY_X: PhysicsObject_SetLinearVelocity(po, v * scale, vel.y); return true;
  case PHYV_LINEAR_VELOCITY_Y: PhysicsObject_SetLinearVelocity(po, vel.x, v * scale); return true;
  // The reverse of the getter's conversion: 1 pixel per step at scale 0.1 and room speed 30
  // becomes 3 metres per second.
  case PHYV_SPEED_X: PhysicsObject_SetLinearVelocity(po, v * scale * speed, vel.y); return true;
  case PHYV_SPEED_Y: PhysicsObject_SetLinearVelocity(po, vel.x, v * scale * speed); return true;
  default: return false;
  }
}

// The debugger's view of a body, in its record's order: flags as words, the
// rest as floats; a value the accessor does not yield (the phy_ values in a
// room without a world) goes out as 0.
void Physics_WriteDebugRecord(IBuffer *reply, CInstance *instance) {
  static const struct {
    int variable;
    bool flag;
  } kWords[] = {{PHYV_ACTIVE, true},
                {PHYV_FIXED_ROTATION, true},
                {PHYV_ANGULAR_VELOCITY, false},
                {PHYV_LINEAR_VELOCITY_X, false},
                {PHYV_LINEAR_VELOCITY_Y, false},
                {PHYV_SPEED_X, false},
                {PHYV_SPEED_Y, false},
                {PHYV_POSITION_X, false},
                {PHYV_POSITION_Y, false},
                {PHYV_ROTATION, false},
                {PHYV_BULLET, true},
                {PHYV_COM_X, false},
                {PHYV_COM_Y, false},
                {PHYV_DYNAMIC, true},
                {PHYV_KINEMATIC, true},
                {PHYV_INERTIA, false},
                {PHYV_MASS, false},
                {PHYV_SLEEPING, true}};
  // This catches a missing or extra entry but not two swapped ones, so the order of the table has
  // to be kept by hand.
  static_assert(sizeof kWords / sizeof kWords[0] == PHYSICS_DEBUG_WORDS, "one entry per word of the record");
  for (const auto &w : kWords) {
    ScriptValue v;
    // The index is 0 because no variable in the table is a contact value, the only kind that uses
    // it. When the getter returns false, v is not read.
    const double value = Physics_GetVariable(instance, w.variable, 0, &v) ? ValueToReal(v) : 0.0;
    if (w.flag)
      BufferWriteU32(reply, value > 0.5 ? 1u : 0u);
    else
      BufferWriteFloat(reply, static_cast<float>(value));
  }
}

void Physics_Install() {
  g_FrameStageHooks.physicsStep = Physics_StepCurrentRoom;
  // The hooks are filled by position: make a body, destroy a body, make a world, copy a world,
  // delete a world. The first lambda casts the room down unchecked, so callers must pass a real
  // CRoom; the second can pass null because the room parameter is unused.
  g_LoopPhysicsHooks = {[](CRoomInstances *room, CInstance *instance) {
                          Physics_CreateFromObject(static_cast<CRoom *>(room), instance);
                        },
                        [](CInstance *instance) { Physics_DestroyInstanceBody(nullptr, instance); },
                        Physics_CreateRoomWorld, CPhysicsWorld::CopyFrom, [](CPhysicsWorld *world) { delete world; }};
  g_BuiltinVariableHooks.physicsGet = Physics_GetVariable;
  g_BuiltinVariableHooks.physicsSet = Physics_SetVariable;
  g_RunnerHooks.installPhysicsAssertHandler = Physics_InstallAssertHandler;
}
