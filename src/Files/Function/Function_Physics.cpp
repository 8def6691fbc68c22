// The physics family: worlds, fixture definitions, bodies, joints,
// particles and particle groups, and debug drawing. Every built-in finds the
// current room's world, the calling instance's body, a definition or a
// joint, reports what is missing and answers its default.
#include "Files/Function/Function.h"

#include "Files/Base/Common.h"
#include "Files/Buffer/Buffer.h"
#include "Files/Code/Code.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_GameArgs.h"
#include "Files/Object/Object.h"
#include "Files/Physics/Physics.h"
#include "Files/Room/Room.h"
#include "Files/Sprite/Sprite_Main.h"

#include <cstdio>
#include <type_traits>
#include <vector>

namespace {

using game_args::Num;
using game_args::NumF;
using game_args::Round;

// These texts are shared by the built-ins below, so one cause reads the same wherever it is met.
// M2 is also placed after a function name by ParticleWorld, so its wording has to read on from
// "name() ".
const char *const M1 = "No room is available to create a physics world for";
const char *const M2 = "The current room does not have a physics world representation";
const char *const M3 = "The physics fixture does not exist";
const char *const M4 = "The instance does not have an associated physics representation";
const char *const M5 = "A joint does not exist";
const char *const M6 = "Cannot bind a fixture if no physics world exists for the current room";
// Targets reports this text whole; the rejected id is not inserted into it.
const char *const kNotValid = "  is not valid.";
const char *const kBadBuffer = "Illegal Buffer Index";
const char *const kBadPoint =
    "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points";

// Designators below this are specials or object indexes, and those from it upward are instance
// ids: 99999 goes to Object_Get, 100000 to Instance_Find.
constexpr int kInstanceIdBase = 100000;

// It returns void, so a built-in can report and leave in one statement with "return Report(...)".
void Report(const char *message) { ShowRuntimeError(message, false); }

// Flag words go through 64 bits and wrap: -1 is 0xFFFFFFFF, NaN is 0.
uint32_t FlagWord(int argc, const ScriptValue *args, int n) {
  // The signed 64-bit step comes first because converting a negative double straight to an
  // unsigned type is undefined in C++. It also lets 4294967295 through, which would not fit a
  // 32-bit int; the last cast then keeps the low 32 bits.
  return static_cast<uint32_t>(static_cast<uint64_t>(RealToInt64(Num(argc, args, n))));
}
// The test is strict: 0.5 is false and 0.51 is true, while negative values and NaN are false.
bool Bool(int argc, const ScriptValue *args, int n) { return Num(argc, args, n) > 0.5; }
// The joint built-ins read their booleans this way. At exactly 0.5 the answer follows the tie rule
// of Round, where Bool says false, so the two are not interchangeable.
bool RoundedBool(int argc, const ScriptValue *args, int n) { return Round(argc, args, n) >= 1; }
// Truncation and rounding pick different ids for fractional input: 2.7 names 2 here but 3 through
// Round.
int TruncId(int argc, const ScriptValue *args, int n) { return RealToInt(Num(argc, args, n)); }

// The world is looked up again at each call rather than cached, and null is an expected answer
// that callers have to test.
CPhysicsWorld *World() { return Physics_CurrentWorld(); }
// The world is dereferenced without a test, so call this only after a null check, such as the one
// in DefinitionWithWorld or in Body with needWorld set.
float Scale() { return World()->GetPixelToMetreScale(); }
// Three cases collapse into null: no instance, an instance without a physics object, and a physics
// object whose m_body is not set. A non-null answer therefore means m_body can be used without
// another test.
CPhysicsObject *BodyOf(CInstance *inst) {
  CPhysicsObject *po = inst != nullptr ? inst->GetPhysicsObject() : nullptr;
  return po != nullptr && po->m_body != nullptr ? po : nullptr;
}
// The filter for the room and object sweeps in Targets. Instances named by id or as the caller do
// not pass through it.
bool Live(const CInstance *inst) { return inst != nullptr && !inst->IsMarked() && !inst->IsDeactivated(); }

// The instances a fixture designator names: -1 the caller, -3 the room's
// active instances, an id from 100000 on, else an object with its children.
// False (with the message) for an id that names no instance.
bool Targets(CInstance *self, int target, const char *notFound, std::vector<CInstance *> *out) {
  // A null caller adds nothing and still counts as success, so the built-in's loop simply has no
  // work and no message appears.
  if (target == TARGET_SELF) {
    if (self != nullptr) out->push_back(self);
    return true;
  }
  if (target == TARGET_ALL) {
    // Without a room there are no instances to sweep, which is treated as an empty result and not
    // as an error.
    CRoom *room = Room_Current();
    if (room == nullptr) return true;
    // The instances are copied into the vector before the caller acts on them, so creating a body
    // or removing a fixture does not happen while this list is being walked.
    InstanceDepthListIterator it = InstanceDepthList_IteratorBegin(room->GetActiveList());
    for (CInstance *i = InstanceDepthList_IteratorValue(&it); i != nullptr; i = InstanceDepthList_IteratorNext(&it))
      if (Live(i)) out->push_back(i);
    return true;
  }
  if (target >= kInstanceIdBase) {
    // An id is the one form of designator that can fail. The false return tells the built-in that
    // the message has been given and that it should leave its default in place.
    CInstance *i = Instance_Find(target);
    if (i == nullptr) {
      Report(notFound);
      return false;
    }
    out->push_back(i);
    return true;
  }
  // The remaining values are taken as object indexes. An object with no live instance adds nothing
  // to the vector and still returns true, so callers have to cope with an empty list.
  SLinkedListIterator<CInstance> it = Object_GetInstanceIteratorWithChildren(Object_Get(target));
  for (CInstance *i = SLinkedList_IteratorValue(&it); i != nullptr; i = SLinkedList_IteratorNext(&it))
    if (Live(i)) out->push_back(i);
  return true;
}

// The one instance a joint argument names.
CInstance *JointInstance(CInstance *self, CInstance *other, int designator) {
  // Unlike Targets, this settles on a single instance, knows -2 as the other instance, and gives
  // -3 no special meaning: that value takes the object branch.
  CInstance *found = nullptr;
  if (designator == -1) {
    found = self;
  } else if (designator == -2) {
    found = other;
  } else if (designator < kInstanceIdBase) {
    SLinkedListIterator<CInstance> it = Object_GetInstanceIteratorWithChildren(Object_Get(designator));
    // When an object has several instances, the joint gets the first one the iterator yields, with
    // no Live test. An object without instances leaves found null and ends in the message below.
    found = SLinkedList_IteratorValue(&it);
  } else {
    found = Instance_Find(designator);
  }
  if (found == nullptr) {
    char message[256];
    // The designator is printed as the rounded integer the caller passed in, so a script argument
    // of 4.2 shows up as 4.
    std::snprintf(message, sizeof message, "Unable to find instance: %d", designator);
    Report(message);
  }
  return found;
}

// Resolves the two instances of a joint built-in and their bodies; null
// (after the message) when anything is missing.
CPhysicsWorld *JointBodies(CInstance *self, CInstance *other, int argc, ScriptValue *args, const char *noBody,
                           CPhysicsObject **a, CPhysicsObject **b) {
  // The two instances are resolved one after the other, and the first failure returns at once, so
  // a call with two bad designators gives one message.
  CInstance *ia = JointInstance(self, other, Round(argc, args, 0));
  if (ia == nullptr) return nullptr;
  CInstance *ib = JointInstance(self, other, Round(argc, args, 1));
  if (ib == nullptr) return nullptr;
  *a = BodyOf(ia);
  *b = BodyOf(ib);
  // The world is fetched before the bodies are judged, because the choice of message below depends
  // on whether it exists.
  CPhysicsWorld *w = World();
  if (*a == nullptr || *b == nullptr) {
    // A missing world outranks a missing body: without one, M2 names the more basic problem, and
    // the built-in's own noBody text is kept for the case where a world is there.
    Report(w != nullptr ? noBody : M2);
    return nullptr;
  }
  // Both bodies exist at this point, so a null world still has to be reported. The return below
  // then hands that null on as the failure signal.
  if (w == nullptr) Report(M2);
  return w;
}

// Argument 0 is the definition id for each built-in that calls this. A null answer means M3 has
// been reported, so the caller just returns.
CPhysicsFixture *Definition(int argc, ScriptValue *args) {
  CPhysicsFixture *f = CPhysicsFixture::Find(Round(argc, args, 0));
  if (f == nullptr) Report(M3);
  return f;
}

// A definition whose shape setter needs the world's scale.
CPhysicsFixture *DefinitionWithWorld(int argc, ScriptValue *args) {
  // The id is checked before the world, so a bad id gives M3 even when the room has no world
  // either.
  CPhysicsFixture *f = Definition(argc, args);
  if (f == nullptr) return nullptr;
  if (World() == nullptr) {
    Report(M2);
    return nullptr;
  }
  return f;
}

// With needRoom set, a missing room is told apart from a room without a world: M1 for the first,
// M2 for the second. With it cleared, both end in M2.
CPhysicsWorld *RoomWorld(bool needRoom = true) {
  if (needRoom && Room_Current() == nullptr) {
    Report(M1);
    return nullptr;
  }
  CPhysicsWorld *w = World();
  if (w == nullptr) Report(M2);
  return w;
}

// The particle built-ins name themselves in their message.
CPhysicsWorld *ParticleWorld(const char *name) {
  // For example, physics_particle_count without a world reports "physics_particle_count() The
  // current room does not have a physics world representation". The buffer bounds the text, and
  // snprintf cuts off anything longer.
  CPhysicsWorld *w = World();
  if (w == nullptr) {
    char message[256];
    std::snprintf(message, sizeof message, "%s() %s", name, M2);
    Report(message);
  }
  return w;
}

// The argument is rounded to a buffer index. On null the message has already been given, so
// callers skip their work without reporting again.
IBuffer *BufferArg(int argc, ScriptValue *args, int n) {
  IBuffer *b = GetBuffer(Round(argc, args, n));
  if (b == nullptr) Report(kBadBuffer);
  return b;
}

} // namespace

// The macro supplies the signature, and the bodies below rely on its parameter names: result,
// self, other, argc and args.
#define PHYS_BUILTIN(name) GAME_BUILTIN(name)

// ---- world
// -------------------------------------------------------------------------------------------------

PHYS_BUILTIN(F_PhysicsWorldCreate) {
  // The default answer is written before anything can fail, so each early return below leaves a
  // defined result. The other built-ins follow the same pattern, with 0 or -1 as their default.
  SetReal(result, 0);
  CRoom *room = Room_Current();
  if (room == nullptr) return Report(M1);
  // The scale is checked before the room's world is touched, so an unusable value leaves an
  // existing world as it was. Later code divides by the scale, so zero must not get in.
  const float scale = NumF(argc, args, 0);
  if (!Physics_ScaleIsUsable(scale))
    return Report("physics_world_create: the pixel-to-metre scale must be greater than 0");
  // A second call in the same room adjusts the world already there instead of replacing it, so
  // pointers to that world stay good.
  if (CPhysicsWorld *w = room->GetPhysicsWorld()) {
    w->SetScale(scale);
    // This puts the update speed back to the room's, overriding a value set earlier with
    // physics_world_update_speed.
    w->SetUpdateSpeed(room->GetSpeed());
    return;
  }
  // The new world is handed to the room as a raw pointer. This function keeps no copy and does not
  // free it.
  room->SetPhysicsWorld(new CPhysicsWorld(scale, room->GetSpeed()));
}

PHYS_BUILTIN(F_PhysicsWorldGravity) {
  SetReal(result, 0);
  // Gravity is passed on as the script gave it; the pixel scale is not applied here, unlike in the
  // shape setters.
  if (CPhysicsWorld *w = RoomWorld()) w->SetGravity(NumF(argc, args, 0), NumF(argc, args, 1));
}

PHYS_BUILTIN(F_PhysicsWorldUpdateSpeed) {
  SetReal(result, 0);
  // The speed is rounded to a whole number before it reaches the world, so fractional speeds
  // cannot be set.
  if (CPhysicsWorld *w = RoomWorld()) w->SetUpdateSpeed(Round(argc, args, 0));
}

PHYS_BUILTIN(F_PhysicsWorldUpdateIterations) {
  SetReal(result, 0);
  if (CPhysicsWorld *w = RoomWorld()) w->SetIterations(Round(argc, args, 0));
}

PHYS_BUILTIN(F_PhysicsWorldDrawDebug) {
  SetReal(result, 0);
  // The room test is skipped, so drawing with no room reports M2 and not M1. The argument is a bit
  // set, and -1 turns on all 32 bits.
  if (CPhysicsWorld *w = RoomWorld(false)) w->DrawDebug(FlagWord(argc, args, 0));
}

PHYS_BUILTIN(F_PhysicsPauseEnable) {
  SetReal(result, 0);
  // ParticleWorld is used here just for its message, which puts the built-in's name in front; the
  // pause applies to the whole world.
  if (CPhysicsWorld *w = ParticleWorld("physics_pause_enable")) w->SetPaused(Bool(argc, args, 0));
}

// ---- fixture definitions
// -----------------------------------------------------------------------------------

namespace {
// The plain definition setters: the id, then one float or boolean.
template <typename T, void (CPhysicsFixture::*Set)(T)>
void DefinitionSet(ScriptValue &result, int argc, ScriptValue *args) {
  // The setter is a template argument, so each built-in that uses this is a single line and the
  // member call is fixed at compile time. The value is argument 1, and no scale is applied to it.
  SetReal(result, 0);
  CPhysicsFixture *f = Definition(argc, args);
  if (f == nullptr) return;
  // T decides how the script value is read. Booleans go through the 0.5 threshold, so 0.2 is
  // false; letting a float convert to bool by itself would make it true.
  if constexpr (std::is_same_v<T, bool>) {
    (f->*Set)(Bool(argc, args, 1));
  } else {
    (f->*Set)(NumF(argc, args, 1));
  }
}
} // namespace

// The id answered here is what scripts pass as argument 0 to the other fixture built-ins. No world
// is needed to start a definition.
PHYS_BUILTIN(F_PhysicsFixtureCreate) { SetReal(result, CPhysicsFixture::Create()->GetId()); }

PHYS_BUILTIN(F_PhysicsFixtureSetKinematic) {
  SetReal(result, 0);
  // The call takes just the id, with no on or off value, so a script cannot use it to undo the
  // setting.
  if (CPhysicsFixture *f = Definition(argc, args)) f->SetKinematic();
}

PHYS_BUILTIN(F_PhysicsFixtureSetAwake) { DefinitionSet<bool, &CPhysicsFixture::SetAwake>(result, argc, args); }

PHYS_BUILTIN(F_PhysicsFixtureSetDensity) { DefinitionSet<float, &CPhysicsFixture::SetDensity>(result, argc, args); }

PHYS_BUILTIN(F_PhysicsFixtureSetRestitution) {
  DefinitionSet<float, &CPhysicsFixture::SetRestitution>(result, argc, args);
}

PHYS_BUILTIN(F_PhysicsFixtureSetFriction) { DefinitionSet<float, &CPhysicsFixture::SetFriction>(result, argc, args); }

PHYS_BUILTIN(F_PhysicsFixtureSetCollisionGroup) {
  SetReal(result, 0);
  // The group is rounded to a signed int and not read as a flag word, so a negative group stays
  // negative.
  if (CPhysicsFixture *f = Definition(argc, args)) f->SetCollisionGroup(Round(argc, args, 1));
}

PHYS_BUILTIN(F_PhysicsFixtureSetSensor) { DefinitionSet<bool, &CPhysicsFixture::SetSensor>(result, argc, args); }

PHYS_BUILTIN(F_PhysicsFixtureSetLinearDamping) {
  DefinitionSet<float, &CPhysicsFixture::SetLinearDamping>(result, argc, args);
}

PHYS_BUILTIN(F_PhysicsFixtureSetAngularDamping) {
  DefinitionSet<float, &CPhysicsFixture::SetAngularDamping>(result, argc, args);
}

PHYS_BUILTIN(F_PhysicsFixtureSetCircleShape) {
  SetReal(result, 0);
  // The radius comes in pixels and is stored in metres, using the scale in force at this call:
  // with a scale of 0.1, a radius of 32 becomes 3.2. This is why the definition has to be made
  // while a world exists.
  if (CPhysicsFixture *f = DefinitionWithWorld(argc, args)) f->SetCircleShape(NumF(argc, args, 1) * Scale());
}

PHYS_BUILTIN(F_PhysicsFixtureSetBoxShape) {
  SetReal(result, 0);
  if (CPhysicsFixture *f = DefinitionWithWorld(argc, args))
    f->SetBoxShape(NumF(argc, args, 1) * Scale(), NumF(argc, args, 2) * Scale());
}

PHYS_BUILTIN(F_PhysicsFixtureSetEdgeShape) {
  SetReal(result, 0);
  CPhysicsFixture *f = DefinitionWithWorld(argc, args);
  if (f == nullptr) return;
  // The scale is read once and used for both coordinates of the two end points, arguments 1 to 4.
  const float s = Scale();
  f->SetEdgeShape(NumF(argc, args, 1) * s, NumF(argc, args, 2) * s, NumF(argc, args, 3) * s, NumF(argc, args, 4) * s);
}

PHYS_BUILTIN(F_PhysicsFixtureSetPolygonShape) {
  SetReal(result, 0);
  // Only the kind of shape is chosen here; the corners come one at a time through
  // physics_fixture_add_point, which scales them. A world is required even though this step has
  // nothing to scale.
  if (CPhysicsFixture *f = DefinitionWithWorld(argc, args)) f->SetPolygonShape();
}

PHYS_BUILTIN(F_PhysicsFixtureSetChainShape) {
  SetReal(result, 0);
  // Argument 1 is a flag read with the 0.5 threshold. As with the polygon, the points are not part
  // of this call.
  if (CPhysicsFixture *f = DefinitionWithWorld(argc, args)) f->SetChainShape(Bool(argc, args, 1));
}

PHYS_BUILTIN(F_PhysicsFixtureAddPoint) {
  SetReal(result, 0);
  CPhysicsFixture *f = DefinitionWithWorld(argc, args);
  if (f == nullptr) return;
  // The definition itself decides whether a point is acceptable, and its false return is turned
  // into the message. With a scale of 0.1, the point (64, 32) is offered to it as (6.4, 3.2).
  if (!f->AddPoint(NumF(argc, args, 1) * Scale(), NumF(argc, args, 2) * Scale())) Report(kBadPoint);
}

namespace {
// Shared by the two bind built-ins, which differ just in the offset. The checks run definition,
// world, then targets, and the result stays -1 if one of them fails.
void Bind(ScriptValue &result, CInstance *self, int argc, ScriptValue *args, float ox, float oy) {
  SetReal(result, -1);
  CPhysicsFixture *f = Definition(argc, args);
  if (f == nullptr) return;
  CPhysicsWorld *w = World();
  if (w == nullptr) return Report(M6);
  std::vector<CInstance *> targets;
  if (!Targets(self, Round(argc, args, 1), kNotValid, &targets)) return;
  // Each target gets its own body from the same definition, and each pass overwrites the result.
  // Binding to an object with three live instances makes three calls and answers the value of the
  // third; with no targets the -1 remains.
  for (CInstance *inst : targets) SetReal(result, w->CreateBody(f, inst, ox, oy));
}
} // namespace

PHYS_BUILTIN(F_PhysicsFixtureBind) { Bind(result, self, argc, args, 0, 0); }

// The offsets are passed as read, without the scale, so they reach CreateBody in the script's own
// units.
PHYS_BUILTIN(F_PhysicsFixtureBindExt) { Bind(result, self, argc, args, NumF(argc, args, 2), NumF(argc, args, 3)); }

PHYS_BUILTIN(F_PhysicsFixtureDelete) {
  SetReal(result, 0);
  // The id goes straight to Delete without the lookup the setters make, so M3 is not reported from
  // here.
  CPhysicsFixture::Delete(Round(argc, args, 0));
}

// ---- bodies
// ------------------------------------------------------------------------------------------------

namespace {
// The caller's body, and the world when the built-in scales.
CPhysicsObject *Body(CInstance *self, bool needWorld) {
  // The body is tested before the world, so an instance without one reports M4 whether or not a
  // world exists. Pass needWorld as true wherever Scale() is called afterwards, since that call
  // does not check for null.
  CPhysicsObject *po = BodyOf(self);
  if (po == nullptr) {
    Report(M4);
    return nullptr;
  }
  if (needWorld && World() == nullptr) {
    Report(M2);
    return nullptr;
  }
  return po;
}

// The four built-ins that push at a point differ just in the function plugged in as Apply, so the
// argument handling is kept in one place. Swapping the template argument is all that separates a
// force from an impulse or a world form from a local one.
template <void (*Apply)(CPhysicsObject *, float, float, float, float)>
void ApplyAtPoint(ScriptValue &result, CInstance *self, int argc, ScriptValue *args) {
  SetReal(result, 0);
  CPhysicsObject *po = Body(self, true);
  if (po == nullptr) return;
  const float s = Scale();
  // Only the point is converted to metres; the vector is passed as given. With a scale of 0.1, the
  // arguments (100, 50, 3, 0) apply (3, 0) at (10, 5).
  Apply(po, NumF(argc, args, 0) * s, NumF(argc, args, 1) * s, NumF(argc, args, 2), NumF(argc, args, 3));
}
} // namespace

PHYS_BUILTIN(F_PhysicsApplyForce) { ApplyAtPoint<PhysicsObject_ApplyForce>(result, self, argc, args); }
PHYS_BUILTIN(F_PhysicsApplyImpulse) { ApplyAtPoint<PhysicsObject_ApplyImpulse>(result, self, argc, args); }
PHYS_BUILTIN(F_PhysicsApplyLocalForce) { ApplyAtPoint<PhysicsObject_ApplyLocalForce>(result, self, argc, args); }
PHYS_BUILTIN(F_PhysicsApplyLocalImpulse) { ApplyAtPoint<PhysicsObject_ApplyLocalImpulse>(result, self, argc, args); }

PHYS_BUILTIN(F_PhysicsApplyAngularImpulse) {
  SetReal(result, 0);
  // The world is required here although the value is not scaled, whereas physics_apply_torque asks
  // just for a body.
  if (CPhysicsObject *po = Body(self, true)) PhysicsObject_ApplyAngularImpulse(po, NumF(argc, args, 0));
}

PHYS_BUILTIN(F_PhysicsApplyTorque) {
  SetReal(result, 0);
  // No length is involved, so no scale is needed, and the call goes ahead even when the current
  // room has no world.
  if (CPhysicsObject *po = Body(self, false)) PhysicsObject_ApplyTorque(po, NumF(argc, args, 0));
}

PHYS_BUILTIN(F_PhysicsMassProperties) {
  SetReal(result, 0);
  CPhysicsObject *po = Body(self, true);
  if (po == nullptr) return;
  const float s = Scale();
  // Arguments 1 and 2 are lengths and are scaled to metres; arguments 0 and 3 go through
  // unchanged.
  PhysicsObject_SetMassData(po, NumF(argc, args, 0), NumF(argc, args, 1) * s, NumF(argc, args, 2) * s,
                            NumF(argc, args, 3));
}

PHYS_BUILTIN(F_PhysicsDrawDebug) {
  SetReal(result, 0);
  CPhysicsWorld *w = World();
  if (w == nullptr) return Report(M2);
  // An instance without a body draws nothing and gives no message, so this can be called from any
  // instance. The factor is the inverse scale, which turns metres into pixels: 0.1 gives 10.
  if (CPhysicsObject *po = BodyOf(self)) po->DrawDebug(1.0f / w->GetPixelToMetreScale());
}

PHYS_BUILTIN(F_PhysicsTestOverlap) {
  SetReal(result, 0);
  // The caller is the instance being moved to the test position, so it must have a body. The
  // bodies of the targets are not checked here but left to TestOverlap.
  if (BodyOf(self) == nullptr) return Report(M4);
  CPhysicsWorld *w = World();
  if (w == nullptr) return Report(M2);
  const float s = w->GetPixelToMetreScale();
  const float x = NumF(argc, args, 0) * s, y = NumF(argc, args, 1) * s;
  // The script's angle is in degrees and the world is given radians: 90 becomes about 1.571.
  const float angle = NumF(argc, args, 2) * PHYSICS_PI / 180.0f;
  std::vector<CInstance *> targets;
  if (!Targets(self, Round(argc, args, 3), "physics_test_overlap:   is not valid.", &targets)) return;
  for (CInstance *inst : targets) {
    // The first hit settles the answer, so later targets are not tested. With no targets, or none
    // overlapping, the 0 set at the start stands.
    if (w->TestOverlap(self, inst, x, y, angle)) return SetReal(result, 1);
  }
}

PHYS_BUILTIN(F_PhysicsRemoveFixture) {
  SetReal(result, -1);
  // The world is not used further down; this only makes sure one exists before fixtures are taken
  // off bodies.
  if (World() == nullptr) return Report(M6);
  std::vector<CInstance *> targets;
  if (!Targets(self, Round(argc, args, 0), kNotValid, &targets)) return;
  const int id = Round(argc, args, 1);
  // Targets without a body are passed over silently. As in Bind, each removal overwrites the
  // result, so the script sees the answer for the last target with a body, or -1 if there was
  // none.
  for (CInstance *inst : targets)
    if (CPhysicsObject *po = BodyOf(inst)) SetReal(result, po->RemoveFixture(id));
}

namespace {
// The getter is a template argument, and argument 0 is the fixture id within the caller's own
// body. Without a body, M4 is reported and -1 is answered.
template <float (CPhysicsObject::*Get)(int) const>
void FixtureGet(ScriptValue &result, CInstance *self, int argc, ScriptValue *args) {
  SetReal(result, -1);
  if (CPhysicsObject *po = Body(self, false)) SetReal(result, (po->*Get)(Round(argc, args, 0)));
}
// The counterpart of FixtureGet: argument 0 is the fixture id and argument 1 the new value, passed
// without scaling. It answers 0 whether or not the caller has a body.
template <void (CPhysicsObject::*Set)(int, float)>
void FixtureSet(ScriptValue &result, CInstance *self, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (CPhysicsObject *po = Body(self, false)) (po->*Set)(Round(argc, args, 0), NumF(argc, args, 1));
}
} // namespace

PHYS_BUILTIN(F_PhysicsGetFriction) { FixtureGet<&CPhysicsObject::GetFriction>(result, self, argc, args); }
PHYS_BUILTIN(F_PhysicsGetDensity) { FixtureGet<&CPhysicsObject::GetDensity>(result, self, argc, args); }
PHYS_BUILTIN(F_PhysicsGetRestitution) { FixtureGet<&CPhysicsObject::GetRestitution>(result, self, argc, args); }
PHYS_BUILTIN(F_PhysicsSetFriction) { FixtureSet<&CPhysicsObject::SetFriction>(result, self, argc, args); }
PHYS_BUILTIN(F_PhysicsSetDensity) { FixtureSet<&CPhysicsObject::SetDensity>(result, self, argc, args); }
PHYS_BUILTIN(F_PhysicsSetRestitution) { FixtureSet<&CPhysicsObject::SetRestitution>(result, self, argc, args); }

// ---- joints
// ------------------------------------------------------------------------------------------------

#define JOINT_BODIES(message)                                               \
  SetReal(result, -1);                                                      \
  CPhysicsObject *a = nullptr, *b = nullptr;                                \
  CPhysicsWorld *w = JointBodies(self, other, argc, args, message, &a, &b); \
  if (w == nullptr) return;                                                 \
  [[maybe_unused]] auto F = [&](int n) { return NumF(argc, args, n); };     \
  [[maybe_unused]] auto B = [&](int n) { return RoundedBool(argc, args, n); }

PHYS_BUILTIN(F_PhysicsJointDistanceCreate) {
  // The macro declares a, b, w, F and B in the function's own scope and returns from the function
  // on failure. It therefore has to come first, once per function, and cannot be wrapped in a
  // block without hiding those names. By then the result is already -1.
  JOINT_BODIES("physics_joint_distance_create: An instance does not have an associated physics representation");
  // Arguments 0 and 1 were used up by the macro, so the joint's own values start at 2. F reads
  // argument n as a float and B as a rounded boolean, and neither applies the pixel scale.
  SetReal(result, PhysicsJoint_CreateDistance(w, a, b, F(2), F(3), F(4), F(5), B(6)));
}

PHYS_BUILTIN(F_PhysicsJointRopeCreate) {
  JOINT_BODIES("physics_rope_distance_create: An instance does not have an associated physics representation");
  SetReal(result, PhysicsJoint_CreateRope(w, a, b, F(2), F(3), F(4), F(5), F(6), B(7)));
}

PHYS_BUILTIN(F_PhysicsJointRevoluteCreate) {
  JOINT_BODIES("physics_joint_revolute_create: An instance does not have an associated physics representation");
  // The values go through in script order, with the booleans at 6, 9 and 10. An index that is off
  // by one would still compile, since floats and booleans convert to each other.
  SetReal(result, PhysicsJoint_CreateRevolute(w, a, b, F(2), F(3), F(4), F(5), B(6), F(7), F(8), B(9), B(10)));
}

PHYS_BUILTIN(F_PhysicsJointPrismaticCreate) {
  JOINT_BODIES("physics_joint_prismatic_create: An instance does not have an associated physics representation");
  // This is the longest list, 13 arguments with the two instances, and its booleans sit at 8, 11
  // and 12.
  SetReal(result,
          PhysicsJoint_CreatePrismatic(w, a, b, F(2), F(3), F(4), F(5), F(6), F(7), B(8), F(9), F(10), B(11), B(12)));
}

PHYS_BUILTIN(F_PhysicsJointPulleyCreate) {
  JOINT_BODIES("physics_joint_pulley_create: An instance does not have an associated physics representation");
  // Nine floats follow the two instances, arguments 2 to 10, and the single boolean comes last at
  // 11.
  SetReal(result, PhysicsJoint_CreatePulley(w, a, b, F(2), F(3), F(4), F(5), F(6), F(7), F(8), F(9), F(10), B(11)));
}

PHYS_BUILTIN(F_PhysicsJointWheelCreate) {
  JOINT_BODIES("physics_joint_wheel_create: An instance does not have an associated physics representation");
  // The booleans sit at 6 and 11, with four floats between them.
  SetReal(result, PhysicsJoint_CreateWheel(w, a, b, F(2), F(3), F(4), F(5), B(6), F(7), F(8), F(9), F(10), B(11)));
}

PHYS_BUILTIN(F_PhysicsJointGearCreate) {
  JOINT_BODIES("physics_joint_gear_create: An instance does not have an associated physics representation");
  // A gear ties together two joints that already exist, so arguments 2 and 3 are joint ids and
  // both joints have to be created first.
  CPhysicsJoint *j1 = CPhysicsJoint::Find(Round(argc, args, 2));
  CPhysicsJoint *j2 = CPhysicsJoint::Find(Round(argc, args, 3));
  // One message covers either joint being missing, and the result keeps the -1 set by the macro.
  if (j1 == nullptr || j2 == nullptr) return Report(M5);
  // Argument 4 is the one numeric setting; unlike the other joint creators, this takes no boolean.
  SetReal(result, PhysicsJoint_CreateGear(w, a, b, j1, j2, F(4)));
}

PHYS_BUILTIN(F_PhysicsJointWeldCreate) {
  JOINT_BODIES("physics_joint_weld_create: An instance does not have an associated physics representation");
  SetReal(result, PhysicsJoint_CreateWeld(w, a, b, F(2), F(3), F(4), F(5), F(6), B(7)));
}

PHYS_BUILTIN(F_PhysicsJointFrictionCreate) {
  JOINT_BODIES("physics_joint_friction_create: An instance does not have an associated physics representation");
  SetReal(result, PhysicsJoint_CreateFriction(w, a, b, F(2), F(3), F(4), F(5), B(6)));
}

namespace {
// Argument 0 is the joint id, looked up among the joints directly and without asking for the
// current world. Null means M5 has been reported.
CPhysicsJoint *JointArg(int argc, ScriptValue *args) {
  CPhysicsJoint *j = CPhysicsJoint::Find(Round(argc, args, 0));
  if (j == nullptr) Report(M5);
  return j;
}
// The selector says which value of the joint is meant. It is rounded to an int and then made
// unsigned, so -1 becomes 0xFFFFFFFF and not a negative index.
uint32_t Selector(int argc, ScriptValue *args) { return static_cast<uint32_t>(Round(argc, args, 1)); }
} // namespace

PHYS_BUILTIN(F_PhysicsJointEnableMotor) {
  SetReal(result, 0);
  if (CPhysicsJoint *j = JointArg(argc, args)) j->EnableMotor(RoundedBool(argc, args, 1));
}

PHYS_BUILTIN(F_PhysicsJointGetValue) {
  SetReal(result, 0);
  // A missing joint answers 0, which a real value may also be; just the message tells the two
  // apart.
  if (CPhysicsJoint *j = JointArg(argc, args)) SetReal(result, j->GetValue(Selector(argc, args)));
}

PHYS_BUILTIN(F_PhysicsJointSetValue) {
  SetReal(result, 0);
  // The selector has the same form as in physics_joint_get_value, and the new value follows it as
  // argument 2, unscaled.
  if (CPhysicsJoint *j = JointArg(argc, args)) j->SetValue(Selector(argc, args), NumF(argc, args, 2));
}

PHYS_BUILTIN(F_PhysicsJointDelete) {
  SetReal(result, 0);
  CPhysicsWorld *w = World();
  if (w == nullptr) return Report(M2);
  // Deletion goes through the world and not through JointArg, so an id that names no joint gives
  // no M5 from here.
  w->DeleteJoint(Round(argc, args, 0));
}

// ---- particles
// ---------------------------------------------------------------------------------------------

PHYS_BUILTIN(F_PhysicsParticleCreate) {
  SetReal(result, -1);
  // The arguments keep the script's order and are not scaled at this level. Argument 0 is a flag
  // word, while argument 5 is rounded to an int and then taken as unsigned, so its bit pattern
  // survives if it is negative.
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_create"))
    SetReal(result,
            w->CreateParticle(FlagWord(argc, args, 0), NumF(argc, args, 1), NumF(argc, args, 2), NumF(argc, args, 3),
                              NumF(argc, args, 4), static_cast<uint32_t>(Round(argc, args, 5)), NumF(argc, args, 6),
                              Round(argc, args, 7)));
}

PHYS_BUILTIN(F_PhysicsParticleDelete) {
  SetReal(result, 0);
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_delete")) w->DestroyParticle(Round(argc, args, 0));
}

PHYS_BUILTIN(F_PhysicsParticleDeleteRegionCircle) {
  SetReal(result, 0);
  // The centre and radius are passed as read, without the scale, as are the bounds in the box
  // version below.
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_delete_region_circle"))
    w->DestroyParticlesInCircle(NumF(argc, args, 0), NumF(argc, args, 1), NumF(argc, args, 2));
}

PHYS_BUILTIN(F_PhysicsParticleDeleteRegionBox) {
  SetReal(result, 0);
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_delete_region_box"))
    w->DestroyParticlesInBox(NumF(argc, args, 0), NumF(argc, args, 1), NumF(argc, args, 2), NumF(argc, args, 3));
}

PHYS_BUILTIN(F_PhysicsParticleDeleteRegionPoly) {
  SetReal(result, 0);
  CPhysicsWorld *w = ParticleWorld("physics_particle_delete_region_poly");
  if (w == nullptr) return;
  // The corners come from a script list laid out as x, y, x, y and so on; the argument is the
  // list's handle. The world is checked first, so a bad handle is reported just when there is a
  // world to delete from.
  CDS_List *list = DS_ListTable.Get(Round(argc, args, 0));
  if (list == nullptr) return Report(DS_BadHandleMessage);
  // An empty list is not an error: nothing is deleted and no message is given.
  if (list->Size() < 1) return;
  // Integer division pairs up the values, so an odd last entry is dropped: seven values make three
  // points. It also keeps the index 2 * i + 1 below inside the list.
  std::vector<b2Vec2> points(static_cast<size_t>(list->Size() / 2));
  for (size_t i = 0; i < points.size(); ++i) {
    // Point 2 is read from entries 4 and 5. The number field is taken directly with no type
    // conversion, so the entries are expected to hold reals.
    points[i].Set(static_cast<float>(list->GetValue(static_cast<int>(2 * i))->real),
                  static_cast<float>(list->GetValue(static_cast<int>(2 * i + 1))->real));
  }
  // The point array belongs to this function and is freed on return, so the world can use it only
  // during the call.
  w->DestroyParticlesInPolygon(points.data(), static_cast<int>(points.size()));
}

PHYS_BUILTIN(F_PhysicsParticleSetFlags) {
  SetReal(result, 0);
  // The id is rounded while the flags keep all 32 bits; reading the flags with Round instead would
  // put the top bit at risk.
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_set_flags"))
    w->SetParticleFlags(Round(argc, args, 0), FlagWord(argc, args, 1));
}

PHYS_BUILTIN(F_PhysicsParticleSetCategoryFlags) {
  SetReal(result, 0);
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_set_category_flags"))
    w->SetCategoryFlags(Round(argc, args, 0), FlagWord(argc, args, 1));
}

PHYS_BUILTIN(F_PhysicsParticleDraw) {
  SetReal(result, 0);
  if (CPhysicsWorld *w = ParticleWorld("physics_particles_draw"))
    w->DrawParticles(FlagWord(argc, args, 0), Round(argc, args, 1), Round(argc, args, 2), Round(argc, args, 3));
}

PHYS_BUILTIN(F_PhysicsParticleDrawExt) {
  SetReal(result, 0);
  // Argument 6 is an angle in degrees and is turned into radians, so 180 becomes about 3.1416.
  // Arguments 4, 5 and 8 are passed as floats without change, and argument 7 is rounded and taken
  // as unsigned.
  if (CPhysicsWorld *w = ParticleWorld("physics_particles_draw"))
    w->DrawParticlesExt(FlagWord(argc, args, 0), Round(argc, args, 1), Round(argc, args, 2), Round(argc, args, 3),
                        NumF(argc, args, 4), NumF(argc, args, 5), NumF(argc, args, 6) * PHYSICS_PI / 180.0f,
                        static_cast<uint32_t>(Round(argc, args, 7)), NumF(argc, args, 8));
}

PHYS_BUILTIN(F_PhysicsParticleCount) {
  // The default of -1 keeps a missing world apart from a world that holds no particles, which
  // answers 0.
  SetReal(result, -1);
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_count")) SetReal(result, w->Particles().Count());
}

PHYS_BUILTIN(F_PhysicsParticleGetData) {
  SetReal(result, -1);
  CPhysicsWorld *w = ParticleWorld("physics_particle_data");
  if (w == nullptr) return;
  // The data goes into the buffer, so the result is not set again and stays -1 on success too;
  // scripts cannot tell failure from it.
  if (IBuffer *buffer = BufferArg(argc, args, 0)) w->WriteParticleData(buffer, FlagWord(argc, args, 1));
}

PHYS_BUILTIN(F_PhysicsParticleGetDataParticle) {
  SetReal(result, -1);
  CPhysicsWorld *w = ParticleWorld("physics_particle_get_data_particle");
  if (w == nullptr) return;
  // The particle id comes first here, which moves the buffer to argument 1 and the flags to
  // argument 2, one place later than in physics_particle_get_data.
  if (IBuffer *buffer = BufferArg(argc, args, 1))
    w->WriteParticleDataOne(Round(argc, args, 0), buffer, FlagWord(argc, args, 2));
}

// ---- particle groups
// ---------------------------------------------------------------------------------------

PHYS_BUILTIN(F_PhysicsParticleGroupBegin) {
  SetReal(result, 0);
  // A group is built up over several calls. The shape and point built-ins take no group id, so
  // they work on what the world holds between this call and physics_particle_group_end. The
  // arguments are two flag words, six floats, an unsigned word, two floats and an int.
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_group_begin"))
    w->BeginGroup(FlagWord(argc, args, 0), FlagWord(argc, args, 1), NumF(argc, args, 2), NumF(argc, args, 3),
                  NumF(argc, args, 4), NumF(argc, args, 5), NumF(argc, args, 6), NumF(argc, args, 7),
                  static_cast<uint32_t>(Round(argc, args, 8)), NumF(argc, args, 9), NumF(argc, args, 10),
                  Round(argc, args, 11));
}

PHYS_BUILTIN(F_PhysicsParticleGroupCircle) {
  SetReal(result, 0);
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_group_circle")) w->SetGroupCircle(NumF(argc, args, 0));
}

PHYS_BUILTIN(F_PhysicsParticleGroupBox) {
  SetReal(result, 0);
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_group_box"))
    w->SetGroupBox(NumF(argc, args, 0), NumF(argc, args, 1));
}

PHYS_BUILTIN(F_PhysicsParticleGroupPolygon) {
  SetReal(result, 0);
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_group_polygon")) w->SetGroupPolygon();
}

PHYS_BUILTIN(F_PhysicsParticleGroupAddPoint) {
  SetReal(result, 0);
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_group_add_point"))
    w->AddGroupPoint(NumF(argc, args, 0), NumF(argc, args, 1));
}

PHYS_BUILTIN(F_PhysicsParticleGroupEnd) {
  SetReal(result, -1);
  // This closes the sequence begun with physics_particle_group_begin and passes on what the world
  // answers for the finished group.
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_group_end")) SetReal(result, w->EndGroup());
}

PHYS_BUILTIN(F_PhysicsParticleGroupJoin) {
  SetReal(result, 0);
  // The order of the two ids is kept as the script gave it, since the world may treat the first
  // and second group differently.
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_group_join"))
    w->JoinGroups(Round(argc, args, 0), Round(argc, args, 1));
}

PHYS_BUILTIN(F_PhysicsParticleGroupDelete) {
  SetReal(result, 0);
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_group_delete")) w->DeleteGroup(Round(argc, args, 0));
}

PHYS_BUILTIN(F_PhysicsParticleGroupCount) {
  SetReal(result, -1);
  // The id is rounded here, while the readers built on GroupRead truncate theirs: 1.6 means group
  // 2 in this call and group 1 in those.
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_group_count"))
    SetReal(result, w->GetGroupParticleCount(Round(argc, args, 0)));
}

PHYS_BUILTIN(F_PhysicsParticleGroupGetData) {
  SetReal(result, -1);
  CPhysicsWorld *w = ParticleWorld("physics_particle_group_get_data");
  if (w == nullptr) return;
  // The buffer is argument 1, after the group id, and as in the other data readers the result
  // remains -1 on success.
  if (IBuffer *buffer = BufferArg(argc, args, 1))
    w->WriteGroupParticleData(Round(argc, args, 0), buffer, FlagWord(argc, args, 2));
}

namespace {
// The group readers truncate their id; a missing group reads 0.
enum GroupValue {
  // The enumerators also index kGroupNames, so the two lists must keep the same order and length.
  GV_MASS,
  GV_INERTIA,
  GV_CENTRE_X,
  GV_CENTRE_Y,
  GV_VEL_X,
  GV_VEL_Y,
  GV_ANG_VEL,
  GV_X,
  GV_Y,
  GV_ANGLE
};
// Entry n is the name for enumerator n: GV_VEL_X is 4 and finds
// "physics_particle_group_get_vel_x". A mismatch would not stop the build but would put the wrong
// name in the message.
const char *const kGroupNames[] = {"physics_particle_group_get_mass",     "physics_particle_group_get_inertia",
                                   "physics_particle_group_get_centre_x", "physics_particle_group_get_centre_y",
                                   "physics_particle_group_get_vel_x",    "physics_particle_group_get_vel_y",
                                   "physics_particle_group_get_ang_vel",  "physics_particle_group_get_x",
                                   "physics_particle_group_get_y",        "physics_particle_group_get_angle"};

// V is fixed at compile time, so each reader below is its own instance of this function and uses
// one case of the switch.
template <GroupValue V> void GroupRead(ScriptValue &result, int argc, ScriptValue *args) {
  SetReal(result, -1);
  CPhysicsWorld *w = ParticleWorld(kGroupNames[V]);
  if (w == nullptr) return;
  // From here on the default changes from -1, no world, to 0, no such group. The second case gives
  // no message.
  SetReal(result, 0);
  const CPhysicsParticleGroup *g = w->GetGroup(TruncId(argc, args, 0));
  if (g == nullptr) return;
  const CPhysicsParticleSystem &ps = w->Particles();
  // Stored lengths are in metres and scripts expect pixels, so lengths are multiplied by the
  // inverse scale: with 0.1, a velocity of 2 reads as 20.
  const float inv = 1.0f / w->GetPixelToMetreScale();
  const float toDegrees = 180.0f / PHYSICS_PI;
  float v = 0;
  switch (V) {
  // Mass and inertia are answered in the particle system's own units, with neither the scale nor
  // the degree conversion.
  case GV_MASS: v = ps.GroupMass(g); break;
  case GV_INERTIA: v = ps.GroupInertia(g); break;
  case GV_CENTRE_X: v = ps.GroupCentre(g).x * inv; break;
  case GV_CENTRE_Y: v = ps.GroupCentre(g).y * inv; break;
  case GV_VEL_X: v = ps.GroupLinearVelocity(g).x * inv; break;
  case GV_VEL_Y: v = ps.GroupLinearVelocity(g).y * inv; break;
  case GV_ANG_VEL: v = ps.GroupAngularVelocity(g) * toDegrees; break;
  // The position is that of the group's stored transform, while the centre above is worked out by
  // the particle system, so the two need not agree.
  case GV_X: v = g->transform.p.x * inv; break;
  case GV_Y: v = g->transform.p.y * inv; break;
  case GV_ANGLE: v = g->transform.q.GetAngle() * toDegrees; break;
  }
  SetReal(result, v);
}
} // namespace

PHYS_BUILTIN(F_PhysicsParticleGroupGetMass) { GroupRead<GV_MASS>(result, argc, args); }
PHYS_BUILTIN(F_PhysicsParticleGroupGetInertia) { GroupRead<GV_INERTIA>(result, argc, args); }
PHYS_BUILTIN(F_PhysicsParticleGroupGetCentreX) { GroupRead<GV_CENTRE_X>(result, argc, args); }
PHYS_BUILTIN(F_PhysicsParticleGroupGetCentreY) { GroupRead<GV_CENTRE_Y>(result, argc, args); }
PHYS_BUILTIN(F_PhysicsParticleGroupGetVelX) { GroupRead<GV_VEL_X>(result, argc, args); }
PHYS_BUILTIN(F_PhysicsParticleGroupGetVelY) { GroupRead<GV_VEL_Y>(result, argc, args); }
PHYS_BUILTIN(F_PhysicsParticleGroupGetAngVel) { GroupRead<GV_ANG_VEL>(result, argc, args); }
PHYS_BUILTIN(F_PhysicsParticleGroupGetX) { GroupRead<GV_X>(result, argc, args); }
PHYS_BUILTIN(F_PhysicsParticleGroupGetY) { GroupRead<GV_Y>(result, argc, args); }
PHYS_BUILTIN(F_PhysicsParticleGroupGetAngle) { GroupRead<GV_ANGLE>(result, argc, args); }

PHYS_BUILTIN(F_PhysicsParticleSetGroupFlags) {
  SetReal(result, 0);
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_set_group_flags"))
    w->SetGroupFlags(Round(argc, args, 0), FlagWord(argc, args, 1));
}

PHYS_BUILTIN(F_PhysicsParticleGetGroupFlags) {
  SetReal(result, -1);
  // On success the flag word is answered as a number; without a world the answer is -1.
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_get_group_flags"))
    SetReal(result, w->GetGroupFlags(Round(argc, args, 0)));
}

// ---- particle settings
// -------------------------------------------------------------------------------------

PHYS_BUILTIN(F_PhysicsParticleGetMaxCount) {
  SetReal(result, -1);
  // The settings from here on are fields of the world's particle system, read and written
  // directly, so they belong to one world and are not shared between rooms.
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_max_count")) SetReal(result, w->Particles().maxCount);
}

PHYS_BUILTIN(F_PhysicsParticleGetRadius) {
  SetReal(result, -1);
  // This undoes the conversion in physics_particle_set_radius: at a scale of 0.1, a stored 0.5
  // reads back as 5.
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_radius"))
    SetReal(result, w->Particles().radius * (1.0f / w->GetPixelToMetreScale()));
}

PHYS_BUILTIN(F_PhysicsParticleGetDensity) {
  SetReal(result, -1);
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_density")) SetReal(result, w->Particles().density);
}

PHYS_BUILTIN(F_PhysicsParticleGetDamping) {
  SetReal(result, -1);
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_damping")) SetReal(result, w->Particles().damping);
}

PHYS_BUILTIN(F_PhysicsParticleGetGravityScale) {
  SetReal(result, -1);
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_gravity_scale"))
    SetReal(result, w->Particles().gravityScale);
}

PHYS_BUILTIN(F_PhysicsParticleSetMaxCount) {
  SetReal(result, 0);
  // The rounded number is stored as given, and this line does nothing to particles that already
  // exist.
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_set_max_count"))
    w->Particles().maxCount = Round(argc, args, 0);
}

PHYS_BUILTIN(F_PhysicsParticleSetRadius) {
  SetReal(result, 0);
  // Among these settings, the radius is the one length and so the one that is scaled: 5 at a scale
  // of 0.1 is stored as 0.5. Keep this in step with the getter, or a value read back and set again
  // would drift.
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_set_radius"))
    w->Particles().radius = NumF(argc, args, 0) * w->GetPixelToMetreScale();
}

PHYS_BUILTIN(F_PhysicsParticleSetDensity) {
  SetReal(result, 0);
  // Density is stored as given, with no allowance for the pixel scale, and the getter returns it
  // the same way.
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_set_density")) w->Particles().density = NumF(argc, args, 0);
}

PHYS_BUILTIN(F_PhysicsParticleSetDamping) {
  SetReal(result, 0);
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_set_damping")) w->Particles().damping = NumF(argc, args, 0);
}

PHYS_BUILTIN(F_PhysicsParticleSetGravityScale) {
  SetReal(result, 0);
  if (CPhysicsWorld *w = ParticleWorld("physics_particle_set_gravity_scale"))
    w->Particles().gravityScale = NumF(argc, args, 0);
}

namespace {

// The registration order fixes each name's built-in index.
const BuiltinRegistration kPhysicsFamily[] = {
    {"physics_world_create", F_PhysicsWorldCreate, 1},
    {"physics_world_gravity", F_PhysicsWorldGravity, 2},
    {"physics_world_update_speed", F_PhysicsWorldUpdateSpeed, 1},
    {"physics_world_update_iterations", F_PhysicsWorldUpdateIterations, 1},
    {"physics_world_draw_debug", F_PhysicsWorldDrawDebug, 1},
    {"physics_pause_enable", F_PhysicsPauseEnable, 1},
    {"physics_fixture_create", F_PhysicsFixtureCreate, 0},
    {"physics_fixture_set_kinematic", F_PhysicsFixtureSetKinematic, 1},
    {"physics_fixture_set_awake", F_PhysicsFixtureSetAwake, 2},
    {"physics_fixture_set_density", F_PhysicsFixtureSetDensity, 2},
    {"physics_fixture_set_restitution", F_PhysicsFixtureSetRestitution, 2},
    {"physics_fixture_set_friction", F_PhysicsFixtureSetFriction, 2},
    {"physics_fixture_set_collision_group", F_PhysicsFixtureSetCollisionGroup, 2},
    {"physics_fixture_set_sensor", F_PhysicsFixtureSetSensor, 2},
    {"physics_fixture_set_linear_damping", F_PhysicsFixtureSetLinearDamping, 2},
    {"physics_fixture_set_angular_damping", F_PhysicsFixtureSetAngularDamping, 2},
    {"physics_fixture_set_circle_shape", F_PhysicsFixtureSetCircleShape, 2},
    {"physics_fixture_set_box_shape", F_PhysicsFixtureSetBoxShape, 3},
    {"physics_fixture_set_edge_shape", F_PhysicsFixtureSetEdgeShape, 5},
    {"physics_fixture_set_polygon_shape", F_PhysicsFixtureSetPolygonShape, 1},
    {"physics_fixture_set_chain_shape", F_PhysicsFixtureSetChainShape, 2},
    {"physics_fixture_add_point", F_PhysicsFixtureAddPoint, 3},
    {"physics_fixture_bind", F_PhysicsFixtureBind, 2},
    {"physics_fixture_bind_ext", F_PhysicsFixtureBindExt, 4},
    {"physics_fixture_delete", F_PhysicsFixtureDelete, 1},
    {"physics_apply_force", F_PhysicsApplyForce, 4},
    {"physics_apply_impulse", F_PhysicsApplyImpulse, 4},
    {"physics_apply_angular_impulse", F_PhysicsApplyAngularImpulse, 1},
    {"physics_apply_local_force", F_PhysicsApplyLocalForce, 4},
    {"physics_apply_local_impulse", F_PhysicsApplyLocalImpulse, 4},
    {"physics_apply_torque", F_PhysicsApplyTorque, 1},
    {"physics_mass_properties", F_PhysicsMassProperties, 4},
    {"physics_draw_debug", F_PhysicsDrawDebug, 0},
    {"physics_test_overlap", F_PhysicsTestOverlap, 4},
    {"physics_remove_fixture", F_PhysicsRemoveFixture, 2},
    {"physics_get_friction", F_PhysicsGetFriction, 1},
    {"physics_get_density", F_PhysicsGetDensity, 1},
    {"physics_get_restitution", F_PhysicsGetRestitution, 1},
    {"physics_set_friction", F_PhysicsSetFriction, 2},
    {"physics_set_density", F_PhysicsSetDensity, 2},
    {"physics_set_restitution", F_PhysicsSetRestitution, 2},
    {"physics_joint_distance_create", F_PhysicsJointDistanceCreate, 7},
    {"physics_joint_rope_create", F_PhysicsJointRopeCreate, 8},
    {"physics_joint_revolute_create", F_PhysicsJointRevoluteCreate, 11},
    {"physics_joint_prismatic_create", F_PhysicsJointPrismaticCreate, 13},
    {"physics_joint_pulley_create", F_PhysicsJointPulleyCreate, 12},
    {"physics_joint_wheel_create", F_PhysicsJointWheelCreate, 12},
    {"physics_joint_gear_create", F_PhysicsJointGearCreate, 5},
    {"physics_joint_weld_create", F_PhysicsJointWeldCreate, 8},
    {"physics_joint_friction_create", F_PhysicsJointFrictionCreate, 7},
    {"physics_joint_enable_motor", F_PhysicsJointEnableMotor, 2},
    {"physics_joint_get_value", F_PhysicsJointGetValue, 2},
    {"physics_joint_set_value", F_PhysicsJointSetValue, 3},
    {"physics_joint_delete", F_PhysicsJointDelete, 1},
    {"physics_particle_create", F_PhysicsParticleCreate, 8},
    {"physics_particle_delete", F_PhysicsParticleDelete, 1},
    {"physics_particle_delete_region_circle", F_PhysicsParticleDeleteRegionCircle, 3},
    {"physics_particle_delete_region_box", F_PhysicsParticleDeleteRegionBox, 4},
    {"physics_particle_delete_region_poly", F_PhysicsParticleDeleteRegionPoly, 1},
    {"physics_particle_set_flags", F_PhysicsParticleSetFlags, 2},
    {"physics_particle_set_category_flags", F_PhysicsParticleSetCategoryFlags, 2},
    {"physics_particle_draw", F_PhysicsParticleDraw, 4},
    {"physics_particle_draw_ext", F_PhysicsParticleDrawExt, 9},
    {"physics_particle_count", F_PhysicsParticleCount, 0},
    {"physics_particle_get_data", F_PhysicsParticleGetData, 2},
    {"physics_particle_get_data_particle", F_PhysicsParticleGetDataParticle, 3},
    {"physics_particle_group_begin", F_PhysicsParticleGroupBegin, 12},
    {"physics_particle_group_circle", F_PhysicsParticleGroupCircle, 2},
    {"physics_particle_group_box", F_PhysicsParticleGroupBox, 3},
    {"physics_particle_group_polygon", F_PhysicsParticleGroupPolygon, 1},
    {"physics_particle_group_add_point", F_PhysicsParticleGroupAddPoint, 3},
    {"physics_particle_group_end", F_PhysicsParticleGroupEnd, 0},
    {"physics_particle_group_join", F_PhysicsParticleGroupJoin, 2},
    {"physics_particle_group_delete", F_PhysicsParticleGroupDelete, 1},
    {"physics_particle_group_count", F_PhysicsParticleGroupCount, 1},
    {"physics_particle_group_get_data", F_PhysicsParticleGroupGetData, 3},
    {"physics_particle_group_get_mass", F_PhysicsParticleGroupGetMass, 1},
    {"physics_particle_group_get_inertia", F_PhysicsParticleGroupGetInertia, 1},
    {"physics_particle_group_get_centre_x", F_PhysicsParticleGroupGetCentreX, 1},
    {"physics_particle_group_get_centre_y", F_PhysicsParticleGroupGetCentreY, 1},
    {"physics_particle_group_get_vel_x", F_PhysicsParticleGroupGetVelX, 1},
    {"physics_particle_group_get_vel_y", F_PhysicsParticleGroupGetVelY, 1},
    {"physics_particle_group_get_ang_vel", F_PhysicsParticleGroupGetAngVel, 1},
    {"physics_particle_group_get_x", F_PhysicsParticleGroupGetX, 1},
    {"physics_particle_group_get_y", F_PhysicsParticleGroupGetY, 1},
    {"physics_particle_group_get_angle", F_PhysicsParticleGroupGetAngle, 1},
    {"physics_particle_set_group_flags", F_PhysicsParticleSetGroupFlags, 2},
    {"physics_particle_get_group_flags", F_PhysicsParticleGetGroupFlags, 1},
    {"physics_particle_get_max_count", F_PhysicsParticleGetMaxCount, 0},
    {"physics_particle_get_radius", F_PhysicsParticleGetRadius, 0},
    {"physics_particle_get_density", F_PhysicsParticleGetDensity, 0},
    {"physics_particle_get_damping", F_PhysicsParticleGetDamping, 0},
    {"physics_particle_get_gravity_scale", F_PhysicsParticleGetGravityScale, 0},
    {"physics_particle_set_max_count", F_PhysicsParticleSetMaxCount, 1},
    {"physics_particle_set_radius", F_PhysicsParticleSetRadius, 1},
    {"physics_particle_set_density", F_PhysicsParticleSetDensity, 1},
    {"physics_particle_set_damping", F_PhysicsParticleSetDamping, 1},
    {"physics_particle_set_gravity_scale", F_PhysicsParticleSetGravityScale, 1},
};

} // namespace

// Since the table's order decides the indexes, a name inserted in the middle would shift each one
// after it. The number in each row is the argument count registered for the name, so change it
// together with the indexes a built-in reads.
void InitPhysicsFunctions() { RegisterBuiltins(kPhysicsFamily); }
