/*
 * Runs a room's physics on a Box2D world plus a liquid particle system, converting between room
 * units and simulation metres with one scale factor. An update splits a room step into sub-steps
 * in which the contact listener just queues contacts; body positions are then written back to
 * their instances, and the queued collision events run last, once the world is no longer stepping.
 * Each fixture carries its own filter record in its user data, filled from a table of category
 * slots whose masks widen as objects are bound. Particle groups are built in stages (begin, shape,
 * end) and then reached by id, so the id table has to drop a group when the particle system does.
 */
#include "Files/Physics/PhysicsWorld_Class.h"

#include "Files/Base/Profile.h"
#include "Files/Buffer/Buffer.h"
#include "Files/Code/Code.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Object/Object.h"
#include "Files/Physics/PhysicsDebugRender.h"
#include "Files/Physics/PhysicsFixture_Class.h"
#include "Files/Physics/PhysicsJoint_Class.h"
#include "Files/Physics/PhysicsObject_Class.h"
#include "Files/Room/Room.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

const char *const kModule = "Files/Physics/PhysicsWorld_Class.cpp";
constexpr int OTHER_END_OF_PATH = 8;

char g_AssertContext[512];

// A fixture's user data holds a heap-allocated filter that belongs to that fixture alone:
// MakeFixture allocates it, and FreeFilter must run before the fixture's memory goes.
PhysicsFixtureFilter *FilterOf(b2Fixture *f) {
  return reinterpret_cast<PhysicsFixtureFilter *>(f->GetUserData().pointer);
}

// The pointer is zeroed so that a second call deletes null, and so that ShouldCollide, should it
// still meet the fixture, takes its "no filter" path.
void FreeFilter(b2Fixture *f) {
  delete FilterOf(f);
  f->GetUserData().pointer = 0;
}

// Red is in the lowest byte of the colour, so 0x0000FF gives r = 255 and g = b = 0.
PhysicsParticleColour ScriptColour(uint32_t colour, float alpha) {
  PhysicsParticleColour c;
  c.r = static_cast<uint8_t>(colour & 0xFF);
  c.g = static_cast<uint8_t>((colour >> 8) & 0xFF);
  c.b = static_cast<uint8_t>((colour >> 16) & 0xFF);
  // Alpha is truncated and wraps instead of being clamped: 0.5 gives 127, while 1.5 gives 382,
  // which leaves 126 after the mask.
  c.a = static_cast<uint8_t>(static_cast<int64_t>(alpha * 255.0f) & 0xFF);
  return c;
}

} // namespace

bool g_PhysicsAssertsReported = false;

void Physics_InstallAssertHandler() {
  g_PhysicsAssertsReported = true;
  g_AssertContext[0] = '\0';
}

// A failed check is reported and execution carries on, so callers have to return or substitute a
// value themselves after a failure.
void Physics_AssertHandler(bool condition, const wchar_t *expression) {
  if (condition) return;
  char message[1024];
  std::snprintf(message, sizeof message, "%ls %s", expression != nullptr ? expression : L"", g_AssertContext);
  ShowRuntimeError(message, false);
}

// The text is ignored until the handler is installed, and is cut to fit the buffer. It stays in
// place for later failures until another call replaces it.
void Physics_SetAssertContext(const char *text) {
  if (!g_PhysicsAssertsReported) return;
  std::snprintf(g_AssertContext, sizeof g_AssertContext, "%s", text != nullptr ? text : "");
}

CPhysicsWorld *Physics_CurrentWorld() {
  CRoom *room = Room_Current();
  return room != nullptr ? room->GetPhysicsWorld() : nullptr;
}

// The instance pointer is put in the body's user data by CreateBody; a body without one gives
// null, which callers must expect.
CInstance *Physics_BodyInstance(const b2Body *body) {
  return body != nullptr ? reinterpret_cast<CInstance *>(const_cast<b2Body *>(body)->GetUserData().pointer) : nullptr;
}

// ---------------------------------------------------------------------------
// Listeners

void CRunnerContactListener::BeginContact(b2Contact *contact) {
  // Box2D never solves sensor contacts, so PostSolve does not see them and the start of the touch
  // is their one chance to be recorded. Solid contacts are left to PostSolve, otherwise their
  // first touch would be added twice.
  if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) m_world->AddContact(contact);
}

// Box2D calls this for each solved contact in each sub-step, so a resting pair is reported again
// at every update for as long as both bodies are awake.
void CRunnerContactListener::PostSolve(b2Contact *contact, const b2ContactImpulse *) { m_world->AddContact(contact); }

// Box2D calls this when a joint goes because one of its bodies was destroyed. An explicit
// DestroyJoint does not come through here, which is why DeleteJoint drops the record itself.
void CPhysicsDestructionListener::SayGoodbye(b2Joint *joint) {
  if (CPhysicsJoint *record = CPhysicsJoint::FindByJoint(joint)) CPhysicsJoint::Drop(record);
}

// Called for the fixtures of a body being destroyed. Queued contacts must let go of the fixture
// while its address is still its own, and its filter is freed here because Box2D knows nothing of
// what the user data points to.
void CPhysicsDestructionListener::SayGoodbye(b2Fixture *fixture) {
  m_world->ForgetFixture(fixture);
  FreeFilter(fixture);
}

// An equal, non-zero group index decides alone: positive collides, negative does not. Otherwise
// both sides must accept each other: {category 1, mask 2} meets {category 2, mask 1}, but if
// either mask lacked the other's bit the pair would pass through. A filter of {0, 0} therefore
// collides with nothing by category. The 32-bit records are used here in place of Box2D's own
// 16-bit category and mask fields.
bool CPhysicsContactFilter::ShouldCollide(b2Fixture *a, b2Fixture *b) {
  const b2Filter &fa = a->GetFilterData();
  const b2Filter &fb = b->GetFilterData();
  if (fa.groupIndex == fb.groupIndex && fa.groupIndex != 0) return fa.groupIndex > 0;
  const PhysicsFixtureFilter *ra = FilterOf(a);
  const PhysicsFixtureFilter *rb = FilterOf(b);
  if (ra == nullptr || rb == nullptr) return false;
  return (ra->mask & rb->category) != 0 && (ra->category & rb->mask) != 0;
}

// ---------------------------------------------------------------------------
// Life

CPhysicsWorld::CPhysicsWorld(float scale, int updateSpeed)
    : m_world(new b2World(b2Vec2(0.0f, 10.0f))), m_updateSpeed(updateSpeed), m_scale(scale), m_particles(m_world) {
  // The forces of an update act through all its sub-steps: the update
  // clears them itself after the last one.
  m_world->SetAutoClearForces(false);
  Init();
}

// Copies the settings only: scale, update speed, iterations and gravity. Bodies, joints,
// particles, category slots and the paused state start afresh, and the caller owns the result.
CPhysicsWorld *CPhysicsWorld::CopyFrom(const CPhysicsWorld &other) {
  auto *w = new CPhysicsWorld(other.m_scale, other.m_updateSpeed);
  w->m_iterations = other.m_iterations;
  w->m_world->SetGravity(other.m_world->GetGravity());
  return w;
}

void CPhysicsWorld::Init() {
  m_paused = false;
  m_currentContact = nullptr;
  m_groups = nullptr;
  m_groupCount = 0;
  m_contacts.Init();
  m_listener = new CRunnerContactListener(this);
  m_world->SetContactListener(m_listener);
  m_world->SetDestructionListener(&m_destruction);
  m_world->SetContactFilter(&m_filter);
  // An object index of -1 marks a free slot. Both tables start equal, so the first refresh sees
  // just the slots claimed since.
  for (int i = 0; i < PHYSICS_CATEGORIES; ++i) m_categories[i] = m_filtered[i] = {-1, 0, 0};
  m_debugRender = new CPhysicsDebugRender(this);
  m_world->SetDebugDraw(m_debugRender);
  // Without this listener the id table would keep pointers to groups the particle system has
  // already freed.
  m_particles.SetGroupListener(GroupGone, this);
}

// The order matters: whatever refers to bodies, joints or groups lets go while the Box2D world
// still exists, and the helpers Box2D calls are deleted only once it can no longer call them.
CPhysicsWorld::~CPhysicsWorld() {
  for (int i = 0; i < m_groupCount; ++i) {
    if (m_groups[i] != nullptr) m_particles.DestroyParticlesInGroup(m_groups[i]);
    m_groups[i] = nullptr;
  }
  // Destroying bodies ends their contacts, which Box2D reports to the contact listener, so the
  // listener is detached before it is deleted.
  m_world->SetContactListener(nullptr);
  delete m_listener;
  m_listener = nullptr;
  if (Physics_CurrentWorld() == this) FreeInstancePhysics();
  DeleteAllJoints();
  // Whatever still holds a body of this world (instances of a room that is
  // not current, deactivated ones) lets go of it now.
  for (CPhysicsObject *po : m_objects) po->Detach();
  m_objects.clear();
  // Deleting a b2World frees its bodies without calling the destruction listener, so the filters
  // of the bodies that are left have to be freed by hand here.
  for (b2Body *b = m_world->GetBodyList(); b != nullptr; b = b->GetNext())
    for (b2Fixture *f = b->GetFixtureList(); f != nullptr; f = f->GetNext()) FreeFilter(f);
  // The destruction listener stays attached until this point because bodies destroyed above report
  // their joints and fixtures through it.
  m_world->SetDestructionListener(nullptr);
  delete m_world;
  m_world = nullptr;
  delete m_debugRender;
  m_debugRender = nullptr;
  delete m_groupShape;
  m_groupShape = nullptr;
  if (m_groups != nullptr) MemoryManager_Free(m_groups);
  m_groups = nullptr;
  m_contacts.Free();
}

void CPhysicsWorld::SetGravity(float gx, float gy) {
  m_world->SetGravity(b2Vec2(gx, gy));
  // Box2D does not apply gravity to sleeping bodies, so resting ones must be woken to feel a new
  // pull. With zero gravity there is nothing to feel and they may sleep on.
  if (gx == 0.0f && gy == 0.0f) return;
  for (b2Body *b = m_world->GetBodyList(); b != nullptr; b = b->GetNext())
    if (b->GetType() == b2_dynamicBody) b->SetAwake(true);
}

// ---------------------------------------------------------------------------
// The step

void CPhysicsWorld::Update(int roomSpeed, bool pathsInUse) {
  // A room speed of zero or less stops everything, paths included, and also keeps the division
  // below valid.
  ProfilerScope scope(PROFILE_PHYSICS_WORLD_UPDATE);
  if (roomSpeed <= 0) return;
  // This comes before the pause check, so instances on paths keep moving, and carry their bodies
  // along, while the simulation is paused.
  if (pathsInUse) SyncPathInstances();
  if (m_paused) return;
  // Positions are kept from before the first sub-step, so m_previous spans the whole update rather
  // than its last sub-step.
  for (b2Body *b = m_world->GetBodyList(); b != nullptr; b = b->GetNext()) {
    CInstance *inst = Physics_BodyInstance(b);
    if (inst != nullptr && inst->GetPhysicsObject() != nullptr)
      inst->GetPhysicsObject()->m_previous = b->GetPosition();
  }
  const float inv = 1.0f / static_cast<float>(m_updateSpeed);
  // The number of sub-steps, possibly fractional, whose times add up to one room step. With an
  // update speed of 60 and a room speed of 40, n is 1.5: one step of 1/60 s and one of 1/120 s
  // make 1/40 s. At a room speed of 120, n is 0.5 and a single step of 1/120 s runs.
  float n = static_cast<float>(m_updateSpeed) / static_cast<float>(roomSpeed);
  while (n > 0) {
    const float dt = n > 1 ? inv : inv * n;
    m_world->Step(dt, m_iterations, m_iterations);
    m_particles.Step(dt, m_world->GetGravity());
    m_refreshedSinceStep = false; // Box2D's pair search has run
    n -= 1;
  }
  m_world->ClearForces();
  // Instances are moved before the collision events run, so event code reads positions that match
  // the finished step. The events wait until here because Box2D forbids creating or destroying
  // bodies from within its callbacks.
  WriteBack();
  DispatchContacts();
}

void CPhysicsWorld::SyncPathInstances() {
  CRoom *room = Room_Current();
  if (room == nullptr) return;
  InstanceDepthListIterator it = InstanceDepthList_IteratorBegin(room->GetActiveList());
  while (CInstance *inst = InstanceDepthList_IteratorValue(&it)) {
    // The iterator moves on before the end-of-path event, so the walk does not need this instance
    // again after event code has run.
    InstanceDepthList_IteratorNext(&it);
    if (inst->GetPathIndex() < 0) continue;
    CPhysicsObject *po = inst->GetPhysicsObject();
    if (inst->AdvancePath()) PerformInstanceEvent(inst, inst, EVENT_OTHER, OTHER_END_OF_PATH);
    // Dynamic bodies are left to the simulation; static and kinematic ones are placed where the
    // path has taken their instance.
    if (po == nullptr || po->m_body == nullptr || po->IsDynamic()) continue;
    PhysicsObject_SetPosition(po, inst->GetX() * m_scale, inst->GetY() * m_scale);
  }
}

// Turns the offset by a in radians: (1, 0) at a quarter turn becomes (0, 1). The offset may be in
// any unit, and the result is in the same one.
b2Vec2 CPhysicsWorld::RotateOffset(b2Vec2 o, float a) {
  if (o.x == 0.0f && o.y == 0.0f) return o;
  const float c = std::cos(a), s = std::sin(a);
  return b2Vec2(o.x * c - o.y * s, o.y * c + o.x * s);
}

// The reverse of the placement in CreateBody: the body position is brought to room units and the
// turned offset, already in room units, is added. It covers static bodies too, so a position
// assigned straight to an instance is overwritten at the next update unless its body was moved as
// well.
void CPhysicsWorld::WriteBack() {
  const float inv = 1.0f / m_scale;
  for (b2Body *b = m_world->GetBodyList(); b != nullptr; b = b->GetNext()) {
    CInstance *inst = Physics_BodyInstance(b);
    if (inst == nullptr || inst->GetPhysicsObject() == nullptr) continue;
    const float a = b->GetAngle();
    const b2Vec2 o = RotateOffset(inst->GetPhysicsObject()->m_offset, a);
    inst->i_x = b->GetPosition().x * inv + o.x;
    inst->i_y = b->GetPosition().y * inv + o.y;
    // Image angles are in degrees and turn the opposite way to body angles, so a body angle of pi
    // / 2 is written as -90.
    inst->SetImageAngle(-a * 180.0f / PHYSICS_PI);
    inst->SetBBoxDirty(true);
  }
}

// ---------------------------------------------------------------------------
// Collision categories

namespace {
// Counts the pairs naming the object on either side; a pair of an object with itself counts once.
int PartnerCount(int object) {
  int n = 0;
  for (int i = 0; i < CollisionPairList.count; ++i) {
    const CollisionPair &p = CollisionPairList.pairs[i];
    if (p.objectA == object || p.objectB == object) ++n;
  }
  return n;
}
} // namespace

// Climbs to the highest ancestor reached through parents that each have as many collision pairs as
// the object itself, so a family of such objects shares one slot. With counts of 3 for the object,
// 3 for its parent and 1 for its grandparent, the parent is the result. The pairs are compared by
// number only, and the guard ends the climb should parents form a loop.
int CPhysicsWorld::CategoryRepresentative(int objectIndex) const {
  int r = objectIndex;
  const int c = PartnerCount(objectIndex);
  for (int guard = 0; guard < 100000; ++guard) {
    CObject *object = Object_Get(r);
    if (object == nullptr || object->GetParentIndex() < 0) break;
    const int parent = object->GetParentIndex();
    if (Object_Get(parent) == nullptr || PartnerCount(parent) != c) break;
    r = parent;
  }
  return r;
}

int CPhysicsWorld::AssignCategory(int objectIndex) {
  std::vector<int> partners;
  for (int i = 0; i < CollisionPairList.count; ++i) {
    const CollisionPair &p = CollisionPairList.pairs[i];
    if (p.objectA == objectIndex)
      partners.push_back(p.objectB);
    else if (p.objectB == objectIndex)
      partners.push_back(p.objectA);
  }
  // An object that collides with nothing takes no slot; CreateBody then gives its fixture the
  // filter {0, 0}.
  if (partners.empty()) return -1;
  const int r = CategoryRepresentative(objectIndex);
  int slot = -1;
  for (int i = 0; i < PHYSICS_CATEGORIES && slot < 0; ++i)
    if (m_categories[i].objectIndex == r) slot = i;
  // A slot belongs to the representative, not the object, so relatives find the one already
  // claimed. No slot is handed back while the world lives, so the table can run out.
  if (slot < 0) {
    for (int i = 0; i < PHYSICS_CATEGORIES && slot < 0; ++i)
      if (m_categories[i].objectIndex == -1) slot = i;
    if (slot < 0) {
      char message[512];
      CObject *object = Object_Get(r);
      std::snprintf(message, sizeof message,
                    "Unable to assign a collision category for object %s.\nConsider using parenting to reduce "
                    "collision overheads where possible.",
                    object != nullptr && object->GetName() != nullptr ? object->GetName() : "");
      ShowRuntimeError(message, false);
      return -1;
    }
    m_categories[slot] = {r, 1u << slot, 0};
  }
  // Masks are linked from both sides: joining slot 0 (bit 1) with slot 2 (bit 4) adds 4 to the
  // first mask and 1 to the second. A partner without a slot yet is skipped here, and the link is
  // made when that partner claims one. An object paired with itself puts its own bit in its own
  // mask.
  for (int partner : partners) {
    for (int k = 0; k < PHYSICS_CATEGORIES; ++k) {
      if (m_categories[k].objectIndex != partner) continue;
      m_categories[slot].mask |= m_categories[k].bit;
      m_categories[k].mask |= m_categories[slot].bit;
    }
  }
  return slot;
}

void CPhysicsWorld::RefreshFilters(b2Body *made) {
  // Category bits never change once claimed and masks only widen, so a
  // fixture filters differently only when its slot changed since the last
  // refresh; Box2D is asked to filter those fixtures (and the new body's)
  // again, which also lets pairs that already overlap begin to touch.
  uint32_t changed = 0;
  for (int i = 0; i < PHYSICS_CATEGORIES; ++i) {
    const CollisionCategory &c = m_categories[i];
    if (c.bit != m_filtered[i].bit || c.mask != m_filtered[i].mask) {
      changed |= 1u << i;
      m_filtered[i] = c;
    }
  }
  auto slotChanged = [&](b2Body *b) {
    CInstance *inst = Physics_BodyInstance(b);
    CPhysicsObject *po = inst != nullptr ? inst->GetPhysicsObject() : nullptr;
    return po != nullptr && po->m_categoryIndex >= 0 && (changed >> po->m_categoryIndex & 1u) != 0;
  };
  auto noted = [this](b2Body *b) {
    return std::find(m_refilterBodies.begin(), m_refilterBodies.end(), b) != m_refilterBodies.end();
  };
  // DeleteJoint reads this to tell whether a filter pass has already happened since the last step.
  m_refreshedSinceStep = true;
  // The usual case: with no slot changed and no body noted, the walk over the whole body list is
  // spared.
  if (changed == 0 && m_refilterBodies.empty()) {
    if (made != nullptr) RefilterBody(made);
    return;
  }
  // In body-list order, as a walk of every body would meet them.
  for (b2Body *b = m_world->GetBodyList(); b != nullptr; b = b->GetNext())
    if (b == made || slotChanged(b) || noted(b)) RefilterBody(b);
  m_refilterBodies.clear();
}

// Copies the slot's present bits into each fixture's own record, since ShouldCollide reads the
// record and not the table. A body without a slot keeps the filter it was made with.
void CPhysicsWorld::RefilterBody(b2Body *b) {
  CInstance *inst = Physics_BodyInstance(b);
  CPhysicsObject *po = inst != nullptr ? inst->GetPhysicsObject() : nullptr;
  if (po == nullptr || po->m_categoryIndex < 0) return;
  const CollisionCategory &c = m_categories[po->m_categoryIndex];
  for (b2Fixture *f = b->GetFixtureList(); f != nullptr; f = f->GetNext()) {
    if (PhysicsFixtureFilter *r = FilterOf(f)) *r = {c.bit, c.mask};
    f->SetFilterData(f->GetFilterData()); // makes Box2D filter its contacts again
  }
}

// ---------------------------------------------------------------------------
// Bodies

b2Fixture *CPhysicsWorld::MakeFixture(b2Body *body, CPhysicsFixture *fixture) {
  // Each fixture gets its own copy of the filter, as one fixture template can be bound to many
  // bodies whose filters are later changed and freed one by one. CreateFixture copies the user
  // data, so the template's pointer is cleared afterwards and cannot refer to a filter it does not
  // own.
  fixture->def.userData.pointer = reinterpret_cast<uintptr_t>(new PhysicsFixtureFilter(fixture->filter));
  b2Fixture *made = body->CreateFixture(&fixture->def);
  fixture->def.userData.pointer = 0;
  return made;
}

// Must run while the object's m_body is still set: the second erase finds the noted body by that
// pointer, which would otherwise stay in the list after the body is gone.
void CPhysicsWorld::ForgetObject(CPhysicsObject *object) {
  m_objects.erase(std::remove(m_objects.begin(), m_objects.end(), object), m_objects.end());
  m_refilterBodies.erase(std::remove(m_refilterBodies.begin(), m_refilterBodies.end(), object->m_body),
                         m_refilterBodies.end());
}

void CPhysicsWorld::NoteRefilter(b2Body *body) {
  if (std::find(m_refilterBodies.begin(), m_refilterBodies.end(), body) == m_refilterBodies.end())
    m_refilterBodies.push_back(body);
}

namespace {
// Negative, infinite and NaN damping is reported and replaced by 0, because Box2D requires finite
// values that are not negative. The body is still made.
float Damping(float v, const wchar_t *what) {
  if (std::isfinite(v) && v >= 0.0f) return v;
  Physics_Assert(false, what);
  return 0.0f;
}
} // namespace

// Binds a fixture to an instance and returns the fixture's id, or -1. The first bind creates the
// body; later binds in the same world add further fixtures to it, leaving its type, damping and
// position as the first fixture set them.
int CPhysicsWorld::CreateBody(CPhysicsFixture *f, CInstance *inst, float ox, float oy) {
  if (!f->Finalise(inst)) return -1;
  if (!f->HasShape()) {
    char message[512];
    CObject *object = inst->GetObject();
    std::snprintf(message, sizeof message, "No fixture shape data present for %s\n",
                  object != nullptr && object->GetName() != nullptr ? object->GetName() : "");
    ShowErrorMessage(message, true);
    return -1;
  }
  const int slot = AssignCategory(inst->GetObjectIndex());
  f->filter = slot >= 0 ? PhysicsFixtureFilter{m_categories[slot].bit, m_categories[slot].mask}
                        : PhysicsFixtureFilter{0, 0};

  CPhysicsObject *po = inst->GetPhysicsObject();
  if (po != nullptr && po->m_world == this && po->m_body != nullptr) {
    // A fixture given another slot than its body's (the object's parent
    // changed since) is brought to the body's slot by the next refresh.
    if (po->m_categoryIndex >= 0 && slot != po->m_categoryIndex) NoteRefilter(po->m_body);
    return po->AddFixture(MakeFixture(po->m_body, f));
  }
  if (po != nullptr) {
    // A body of another world (or of a world already gone) is not extended
    // from here: the instance gets a body of this world instead.
    delete po;
    inst->i_physics = nullptr;
  }

  b2BodyDef bd;
  // Density wins over the kinematic setting: a fixture with density gives a dynamic body even if
  // it is marked kinematic.
  if (f->def.density > 0)
    bd.type = b2_dynamicBody;
  else if (f->kinematic)
    bd.type = b2_kinematicBody;
  else
    bd.type = b2_staticBody;
  bd.linearDamping = Damping(f->linearDamping, L"b2IsValid(bd->linearDamping) && bd->linearDamping >= 0.0f");
  bd.angularDamping = Damping(f->angularDamping, L"b2IsValid(bd->angularDamping) && bd->angularDamping >= 0.0f");
  bd.awake = f->awake;
  bd.userData.pointer = reinterpret_cast<uintptr_t>(inst);
  bd.angle = inst->GetImageAngle() * PHYSICS_PI / -180.0f;
  // The body sits at the instance position less the turned offset. With x 100, offset 10, angle 0
  // and a scale of 0.1 it is placed at 9 m, and WriteBack returns 90 + 10 = 100.
  const b2Vec2 r = RotateOffset(b2Vec2(ox, oy), bd.angle);
  bd.position.Set((inst->GetX() - r.x) * m_scale, (inst->GetY() - r.y) * m_scale);
  // Checked before the body is made, since Box2D accepts only finite positions and angles and
  // nothing has to be undone at this point.
  if (!bd.position.IsValid() || !b2IsValid(bd.angle)) {
    Physics_Assert(false, L"bd->position.IsValid()");
    return -1;
  }
  b2Body *body = m_world->CreateBody(&bd);
  b2Fixture *fixture = MakeFixture(body, f);
  po = new CPhysicsObject(this, body, slot, ox, oy);
  inst->i_physics = po;
  m_objects.push_back(po);
  const int id = po->AddFixture(fixture);
  // Comes after the physics object is attached to the instance, because the refresh finds a body's
  // slot through its instance. It also passes masks widened by AssignCategory on to the bodies
  // already present.
  RefreshFilters(body);
  return id;
}

// Reaches only active instances of the current room. The destructor therefore detaches whatever is
// left in m_objects afterwards.
void CPhysicsWorld::FreeInstancePhysics() {
  CRoom *room = Room_Current();
  if (room == nullptr) return;
  InstanceDepthListIterator it = InstanceDepthList_IteratorBegin(room->GetActiveList());
  while (CInstance *inst = InstanceDepthList_IteratorValue(&it)) {
    InstanceDepthList_IteratorNext(&it);
    CPhysicsObject *po = inst->GetPhysicsObject();
    if (po == nullptr || po->m_world != this) continue;
    delete po;
    inst->i_physics = nullptr;
  }
}

// Tests a as if it stood at the given place, against b where it really is; a's body is not moved.
// The position is already in metres and the angle in radians, so no scale is applied. False is
// also the answer when either instance has no body or the place is not finite.
bool CPhysicsWorld::TestOverlap(CInstance *a, CInstance *b, float x, float y, float angle) {
  CPhysicsObject *pa = a != nullptr ? a->GetPhysicsObject() : nullptr;
  CPhysicsObject *pb = b != nullptr ? b->GetPhysicsObject() : nullptr;
  if (pa == nullptr || pb == nullptr || pa->m_body == nullptr || pb->m_body == nullptr) return false;
  b2Transform t;
  t.Set(b2Vec2(x, y), angle);
  if (!t.p.IsValid() || !b2IsValid(angle)) return false;
  for (b2Fixture *fa = pa->m_body->GetFixtureList(); fa != nullptr; fa = fa->GetNext())
    for (b2Fixture *fb = pb->m_body->GetFixtureList(); fb != nullptr; fb = fb->GetNext())
      if (b2TestOverlap(fa->GetShape(), 0, fb->GetShape(), 0, t, pb->m_body->GetTransform())) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Contacts

void CPhysicsWorld::AddContact(b2Contact *contact) {
  b2Fixture *a = contact->GetFixtureA();
  b2Fixture *b = contact->GetFixtureB();
  m_contacts.Prefetch(a, b); // loads while the world manifold is worked out
  b2WorldManifold wm;
  contact->GetWorldManifold(&wm);
  // A pair met in several sub-steps shares one entry that gathers its manifolds, so it gets one
  // round of events per update. The world manifold is worked out now because it depends on where
  // the bodies are at this moment.
  m_contacts.FindOrPush(a, b)->AddManifold(*contact->GetManifold(), wm);
}

void CPhysicsWorld::ForgetFixture(const b2Fixture *fixture) {
  m_contacts.ForgetFixture(fixture);
  // The entry whose events are running keeps its manifolds; only the
  // fixture it named is gone.
  if (m_currentContact != nullptr) {
    if (m_currentContact->fixtureA == fixture) m_currentContact->fixtureA = nullptr;
    if (m_currentContact->fixtureB == fixture) m_currentContact->fixtureB = nullptr;
  }
}

void CPhysicsWorld::DispatchContacts() {
  while (PhysicsContactEntry *e = m_contacts.Pop()) {
    // An event run earlier in this loop may have destroyed a body named in an entry still waiting;
    // without both fixtures there are no instances to tell.
    if (e->fixtureA == nullptr || e->fixtureB == nullptr) continue;
    CInstance *a = Physics_BodyInstance(e->fixtureA->GetBody());
    CInstance *b = Physics_BodyInstance(e->fixtureB->GetBody());
    m_currentContact = e;
    m_currentA = a;
    m_currentB = b;
    if (a != nullptr && b != nullptr) {
      // Both indices are read before either event, so the number given to the second does not
      // depend on what the first event did to its instances.
      const int objectA = a->GetObjectIndex();
      const int objectB = b->GetObjectIndex();
      PerformInstanceEvent(a, b, EVENT_COLLISION, objectB);
      PerformInstanceEvent(b, a, EVENT_COLLISION, objectA);
    }
    // Cleared after the events, so contact queries made outside a collision event find nothing.
    m_currentContact = nullptr;
    m_currentA = m_currentB = nullptr;
  }
}

// Only the two instances of the running event may see its contact; a third instance asking from
// within that event gets null.
PhysicsContactEntry *CPhysicsWorld::GetCurrentContact(const CInstance *instance) const {
  if (m_currentContact == nullptr || instance == nullptr) return nullptr;
  return (instance == m_currentA || instance == m_currentB) ? m_currentContact : nullptr;
}

int CPhysicsWorld::GetCollisionPointCount(const CInstance *instance) const {
  const PhysicsContactEntry *c = GetCurrentContact(instance);
  return c != nullptr ? c->PointCount() : 0;
}

namespace {
// The manifold of point k and the index of the point within it.
bool LocatePoint(const PhysicsContactEntry *c, int k, int *manifold, int *point) {
  // Points are numbered straight through all manifolds. With manifolds of 2, 1 and 2 points, k = 3
  // passes the first two (t becomes 2, then 3) and lands on point 0 of the third. An index past
  // the end gives false and leaves the outputs untouched.
  if (c == nullptr || k < 0) return false;
  int t = 0;
  for (int i = 0; i < c->manifoldCount; ++i) {
    const int n = c->manifolds[i].pointCount;
    if (k < t + n) {
      *manifold = i;
      *point = k - t;
      return true;
    }
    t += n;
  }
  return false;
}
} // namespace

bool CPhysicsWorld::GetCollisionPoint(const CInstance *instance, int index, float *x, float *y) const {
  int m = 0, p = 0;
  const PhysicsContactEntry *c = GetCurrentContact(instance);
  if (!LocatePoint(c, index, &m, &p)) return false;
  const float inv = 1.0f / m_scale;
  *x = c->worldManifolds[m].points[p].x * inv;
  *y = c->worldManifolds[m].points[p].y * inv;
  return true;
}

// A normal belongs to a whole manifold, so points of the same manifold share it. It is a direction
// and is not scaled, nor is it turned round for the asking instance: both sides receive the same
// one.
bool CPhysicsWorld::GetCollisionNormal(const CInstance *instance, int index, float *x, float *y) const {
  int m = 0, p = 0;
  const PhysicsContactEntry *c = GetCurrentContact(instance);
  if (!LocatePoint(c, index, &m, &p)) return false;
  *x = c->worldManifolds[m].normal.x;
  *y = c->worldManifolds[m].normal.y;
  return true;
}

// ---------------------------------------------------------------------------
// Joints

int CPhysicsWorld::DeleteJoint(int id) {
  CPhysicsJoint *record = CPhysicsJoint::Find(id);
  if (record == nullptr) return 0;
  // What is needed from the record is taken out first, as the record is not to be used once
  // dropped. The result is 1 for any known id, even if its world is already gone.
  b2Joint *joint = record->m_joint;
  CPhysicsWorld *owner = record->m_world;
  CPhysicsJoint::Drop(record);
  if (owner == nullptr || owner->m_world == nullptr) return 1;
  // Bodies a joint kept from colliding may overlap: Box2D pairs them again
  // only once their fixtures are filtered again. When every fixture was
  // filtered at each new body, that happened at the next bind, or had
  // happened already when a body was made since the last step (Box2D
  // searches the queued fixtures at the step): the bodies are filtered now
  // in the second case, and noted for the next refresh otherwise.
  auto released = [owner](b2Joint *j) {
    if (j->GetCollideConnected()) return;
    for (b2Body *b : {j->GetBodyA(), j->GetBodyB()}) {
      if (owner->m_refreshedSinceStep)
        owner->RefilterBody(b);
      else
        owner->NoteRefilter(b);
    }
  };
  // A gear joint keeps pointers to the joints it couples: it goes first.
  for (b2Joint *j = owner->m_world->GetJointList(); j != nullptr;) {
    // The next joint is read ahead because destroying j unlinks it from the list.
    b2Joint *next = j->GetNext();
    if (j->GetType() == e_gearJoint) {
      auto *gear = static_cast<b2GearJoint *>(j);
      if (gear->GetJoint1() == joint || gear->GetJoint2() == joint) {
        if (CPhysicsJoint *gearRecord = CPhysicsJoint::FindByJoint(j)) CPhysicsJoint::Drop(gearRecord);
        released(j);
        owner->m_world->DestroyJoint(j);
      }
    }
    j = next;
  }
  // Runs before the joint is destroyed, since it reads the two bodies and the collide setting from
  // it.
  released(joint);
  owner->m_world->DestroyJoint(joint);
  return 1;
}

void CPhysicsWorld::DeleteAllJoints() {
  // The head of the list is read anew each time: DeleteJoint may take gear joints away along with
  // the one asked for, so a remembered next joint could already be gone.
  while (b2Joint *j = m_world->GetJointList()) {
    if (CPhysicsJoint *record = CPhysicsJoint::FindByJoint(j)) {
      DeleteJoint(record->m_id);
    } else {
      m_world->DestroyJoint(j);
    }
  }
}

// ---------------------------------------------------------------------------
// Particles

int CPhysicsWorld::CreateParticle(uint32_t flags, float x, float y, float vx, float vy, uint32_t colour, float alpha,
                                  int32_t category) {
  // Positions and velocities are both scaled to metres. Values that are not finite are refused
  // with -1, the same answer as when the particle limit is reached.
  const b2Vec2 p(x * m_scale, y * m_scale), v(vx * m_scale, vy * m_scale);
  if (!p.IsValid() || !v.IsValid()) return -1;
  return m_particles.CreateParticle(flags, p, v, ScriptColour(colour, alpha), category);
}

void CPhysicsWorld::DestroyParticle(int index) { m_particles.DestroyParticle(index); }

void CPhysicsWorld::DestroyParticlesInCircle(float x, float y, float radius) {
  b2CircleShape circle;
  circle.m_radius = radius * m_scale;
  b2Transform xf;
  xf.Set(b2Vec2(x * m_scale, y * m_scale), 0);
  m_particles.DestroyParticlesInShape(circle, xf);
}

void CPhysicsWorld::DestroyParticlesInBox(float x, float y, float halfWidth, float halfHeight) {
  b2PolygonShape box;
  box.SetAsBox(halfWidth * m_scale, halfHeight * m_scale);
  b2Transform xf;
  xf.Set(b2Vec2(x * m_scale, y * m_scale), 0);
  m_particles.DestroyParticlesInShape(box, xf);
}

void CPhysicsWorld::DestroyParticlesInPolygon(const b2Vec2 *points, int count) {
  // Eight is Box2D's usual vertex limit for a polygon; further points are ignored. The points are
  // room positions rather than offsets, hence the identity transform below.
  const int n = std::min(count, 8);
  b2Vec2 scaled[8];
  for (int i = 0; i < n; ++i) scaled[i] = m_scale * points[i];
  if (!Physics_PolygonIsSound(scaled, n)) {
    Physics_Assert(false, L"3 <= count && count <= b2_maxPolygonVertices");
    return;
  }
  b2PolygonShape poly;
  poly.Set(scaled, n);
  b2Transform xf;
  xf.SetIdentity();
  m_particles.DestroyParticlesInShape(poly, xf);
}

// The particle system indexes its arrays unchecked, so the range is tested here.
void CPhysicsWorld::SetParticleFlags(int index, uint32_t flags) {
  if (index >= 0 && index < m_particles.Count()) m_particles.SetFlags(index, flags);
}

// Category 0 stands for all particles, so those whose own category is 0 cannot be picked out
// alone.
void CPhysicsWorld::SetCategoryFlags(int32_t category, uint32_t flags) {
  for (int i = 0; i < m_particles.Count(); ++i)
    if (category == 0 || m_particles.UserData(i) == category) m_particles.SetFlags(i, flags);
}

void CPhysicsWorld::BeginGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx, float vy,
                               float angularVelocity, uint32_t colour, float alpha, float strength,
                               int32_t category) {
  // Only fills in the description; no particles exist until EndGroup. The values stay afterwards,
  // so a further EndGroup without a new BeginGroup uses them again.
  m_groupDef.flags = flags;
  m_groupDef.groupFlags = groupFlags;
  m_groupDef.position.Set(x * m_scale, y * m_scale);
  m_groupDef.angle = -angle * PHYSICS_PI / 180.0f;
  m_groupDef.linearVelocity.Set(vx * m_scale, vy * m_scale);
  m_groupDef.angularVelocity = angularVelocity * PHYSICS_PI / 180.0f;
  m_groupDef.colour = ScriptColour(colour, alpha);
  m_groupDef.strength = strength;
  m_groupDef.destroyAutomatically = true;
  m_groupDef.userData = category;
}

// The world owns a single pending shape, and each shape call deletes the one before it. A negative
// radius is taken by its size.
void CPhysicsWorld::SetGroupCircle(float radius) {
  delete m_groupShape;
  auto *circle = new b2CircleShape();
  circle->m_radius = std::fabs(radius * m_scale);
  m_groupShape = circle;
}

void CPhysicsWorld::SetGroupBox(float halfWidth, float halfHeight) {
  delete m_groupShape;
  // A zero half-size becomes 1 room unit, because a box without area is not a usable polygon.
  if (halfWidth == 0.0f) halfWidth = 1.0f;
  if (halfHeight == 0.0f) halfHeight = 1.0f;
  auto *box = new b2PolygonShape();
  box->SetAsBox(halfWidth * m_scale, halfHeight * m_scale);
  m_groupShape = box;
}

void CPhysicsWorld::SetGroupPolygon() {
  delete m_groupShape;
  m_groupShape = new b2PolygonShape();
}

// Points are stored raw in the shape's vertex array; the polygon is not usable until EndGroup has
// built it with Set. Calls are ignored after the eighth point or when the pending shape is not a
// polygon.
void CPhysicsWorld::AddGroupPoint(float x, float y) {
  if (m_groupShape == nullptr || m_groupShape->GetType() != b2Shape::e_polygon) return;
  auto *poly = static_cast<b2PolygonShape *>(m_groupShape);
  if (poly->m_count >= 8) return;
  poly->m_vertices[poly->m_count++].Set(x * m_scale, y * m_scale);
}

int CPhysicsWorld::EndGroup() {
  PhysicsParticleGroupDef def = m_groupDef;
  def.shape = m_groupShape;
  if (m_groupShape != nullptr && m_groupShape->GetType() == b2Shape::e_polygon) {
    auto *poly = static_cast<b2PolygonShape *>(m_groupShape);
    b2Vec2 v[8];
    const int n = poly->m_count;
    std::copy(poly->m_vertices, poly->m_vertices + n, v);
    if (Physics_PolygonIsSound(v, n)) {
      poly->Set(v, n);
    } else {
      // Too few or degenerate points: the group is made without particles.
      Physics_Assert(false, L"3 <= count && count <= b2_maxPolygonVertices");
      def.shape = nullptr;
    }
  }
  // A circle with an infinite or NaN radius is treated like a bad polygon: the group is made
  // without a shape.
  if (def.shape != nullptr && def.shape->GetType() == b2Shape::e_circle && !b2IsValid(def.shape->m_radius))
    def.shape = nullptr;
  CPhysicsParticleGroup *group = m_particles.CreateGroup(def);
  // The lowest free slot is used, so the id of a deleted or emptied group can be given to a new
  // one.
  int slot = 0;
  while (slot < m_groupCount && m_groups[slot] != nullptr) ++slot;
  if (slot == m_groupCount) {
    // Room grows by about half, and by at least one slot: 0 becomes 1, then 3, 6 and 10. The fresh
    // entries must be set to null because a null marks a free slot.
    const int grown = (m_groupCount * 3 + 3) / 2;
    MemoryManager_Resize(reinterpret_cast<void **>(&m_groups),
                         sizeof(CPhysicsParticleGroup *) * static_cast<size_t>(grown), kModule, __LINE__);
    for (int i = m_groupCount; i < grown; ++i) m_groups[i] = nullptr;
    m_groupCount = grown;
  }
  m_groups[slot] = group;
  return slot;
}

// Clears the id of a group that went by itself, for example when its last particle left. The match
// is by pointer, so a slot already reused for another group is left alone.
void CPhysicsWorld::GroupGone(void *context, CPhysicsParticleGroup *group) {
  auto *w = static_cast<CPhysicsWorld *>(context);
  for (int i = 0; i < w->m_groupCount; ++i)
    if (w->m_groups[i] == group) w->m_groups[i] = nullptr;
}

CPhysicsParticleGroup *CPhysicsWorld::GetGroup(int id) const {
  return (id >= 0 && id < m_groupCount) ? m_groups[id] : nullptr;
}

void CPhysicsWorld::JoinGroups(int a, int b) {
  CPhysicsParticleGroup *ga = GetGroup(a);
  CPhysicsParticleGroup *gb = GetGroup(b);
  if (ga == nullptr || gb == nullptr || ga == gb) return; // a group joined with itself stays as it is
  m_particles.JoinGroups(ga, gb);
  // Group b's id ends at once, without waiting for the particle system to report the group gone;
  // group a keeps its own id.
  m_groups[b] = nullptr;
}

void CPhysicsWorld::DeleteGroup(int id) {
  CPhysicsParticleGroup *g = GetGroup(id);
  if (g == nullptr) return;
  m_particles.DestroyParticlesInGroup(g);
  m_groups[id] = nullptr;
}

void CPhysicsWorld::SetGroupFlags(int id, uint32_t flags) {
  if (CPhysicsParticleGroup *g = GetGroup(id)) g->groupFlags = flags;
}

uint32_t CPhysicsWorld::GetGroupFlags(int id) const {
  const CPhysicsParticleGroup *g = GetGroup(id);
  return g != nullptr ? g->groupFlags : 0;
}

int CPhysicsWorld::GetGroupParticleCount(int id) const {
  const CPhysicsParticleGroup *g = GetGroup(id);
  return g != nullptr ? g->count : 0;
}

// Writes the chosen fields of each particle in turn, in fixed order: flags, position, velocity,
// colour, category. With all five bits set a particle takes 4 + 8 + 8 + 4 + 4 = 28 bytes. A range
// that is not wholly inside the particles writes nothing rather than a part.
void CPhysicsWorld::WriteParticleRange(int first, int end, IBuffer *buffer, uint32_t flags) {
  const int count = m_particles.Count();
  if (buffer == nullptr || first < 0 || first >= count || end < first || end > count) return;
  const int start = buffer->Position();
  const float inv = 1.0f / m_scale;
  for (int i = first; i < end; ++i) {
    if (flags & 1) BufferWriteU32(buffer, m_particles.Flags(i));
    if (flags & 2) {
      BufferWriteFloat(buffer, m_particles.Position(i).x * inv);
      BufferWriteFloat(buffer, m_particles.Position(i).y * inv);
    }
    if (flags & 4) {
      BufferWriteFloat(buffer, m_particles.Velocity(i).x * inv);
      BufferWriteFloat(buffer, m_particles.Velocity(i).y * inv);
    }
    if (flags & 8) {
      const PhysicsParticleColour c = m_particles.Colour(i);
      // The packed order is alpha, red, green, blue from the top byte down, so opaque red is
      // 0xFFFF0000. This differs from the order ScriptColour takes, where red is lowest.
      BufferWriteU32(buffer, static_cast<uint32_t>(c.a) << 24 | static_cast<uint32_t>(c.r) << 16 |
                                 static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b));
    }
    if (flags & 16) BufferWriteInt32(buffer, m_particles.UserData(i));
  }
  // The position goes back to where writing began, so a reader can start there; a second write
  // without moving it overwrites the first.
  buffer->Seek(0, start);
}

void CPhysicsWorld::WriteParticleData(IBuffer *buffer, uint32_t flags) {
  WriteParticleRange(0, m_particles.Count(), buffer, flags);
}

void CPhysicsWorld::WriteParticleDataOne(int index, IBuffer *buffer, uint32_t flags) {
  WriteParticleRange(index, index + 1, buffer, flags);
}

void CPhysicsWorld::WriteGroupParticleData(int id, IBuffer *buffer, uint32_t flags) {
  const CPhysicsParticleGroup *g = GetGroup(id);
  // A group's particles are contiguous, so its first index and count describe all of them.
  if (g != nullptr) WriteParticleRange(g->first, g->first + g->count, buffer, flags);
}

void CPhysicsWorld::DrawParticles(uint32_t typeMask, int32_t category, int sprite, int frame) {
  DrawParticleQuads(typeMask, category, sprite, frame, false, 1, 1, 0, 0, 1);
}

void CPhysicsWorld::DrawParticlesExt(uint32_t typeMask, int32_t category, int sprite, int frame, float xscale,
                                     float yscale, float angle, uint32_t colour, float alpha) {
  DrawParticleQuads(typeMask, category, sprite, frame, true, xscale, yscale, angle, colour, alpha);
}

void CPhysicsWorld::DrawParticleQuads(uint32_t typeMask, int32_t category, int sprite, int frame, bool ext,
                                      float xscale, float yscale, float angle, uint32_t colour, float alpha) {
  CSprite *s = Sprite_Data(sprite);
  if (s == nullptr) return;
  TexturePageEntry *e = s->GetEntry(frame); // wraps the frame into the sprite's frames
  if (e == nullptr || !Texture_Exists(e->texture)) return;
  auto passes = [&](int i) {
    const uint32_t f = m_particles.Flags(i);
    // A plain particle, with flags 0, has no bit to match and therefore passes any type mask; the
    // category test still applies to it.
    return (f == 0 || (f & typeMask) != 0) && (category == 0 || m_particles.UserData(i) == category);
  };
  // The passing particles are counted first because vertices have to be reserved in exact numbers
  // before any are written.
  int passing = 0;
  for (int i = 0; i < m_particles.Count(); ++i)
    if (passes(i)) ++passing;
  if (passing == 0) return;
  if (e->cropWidth == 0) e->cropWidth = 1;
  if (e->cropHeight == 0) e->cropHeight = 1;
  TexturePage *page = Texture_GetPage(e->texture);
  GLTexture *texture = Texture_GetGLTexture(e->texture);
  const float u0 = e->x * page->texelWidth, v0 = e->y * page->texelHeight;
  const float u1 = (e->x + e->width) * page->texelWidth, v1 = (e->y + e->height) * page->texelHeight;
  const float inv = 1.0f / m_scale;
  const float xo = static_cast<float>(e->xOffset - s->GetXOrigin());
  const float yo = static_cast<float>(e->yOffset - s->GetYOrigin());
  // The corner offsets from the particle centre.
  float l = xo, t = yo, r = xo + e->cropWidth, b = yo + e->cropHeight;
  // The scaled corners are still measured from the sprite's origin: with origin 8, offset 0, crop
  // width 16 and xscale 2, l is -16 and r is 16.
  if (ext) {
    l = -xscale * static_cast<float>(s->GetXOrigin() - e->xOffset);
    t = -yscale * static_cast<float>(s->GetYOrigin() - e->yOffset);
    r = l + xscale * e->cropWidth;
    b = t + yscale * e->cropHeight;
  }
  // The angle is in radians, and with y pointing down a positive one turns the quad anticlockwise
  // on screen. Angles below 0.001 skip the rotation.
  const bool rotate = ext && std::fabs(angle) >= 0.001f;
  const float c = std::cos(angle), sn = std::sin(angle);
  const Colour fixed = MakeColourWithAlphaF(colour, alpha);
  // Rounded down to whole quads of six vertices, and at least one: a batch capacity of 1000 gives
  // 996, or 166 particles.
  const int capacity = std::max(6, Graphics::GetBatchCapacityFor(VERTEX_LAYOUT_TEX_COLOUR_POS) / 6 * 6);
  int left = passing;
  int i = 0;
  while (left > 0) {
    const int batch = std::min(left, capacity / 6);
    auto *v = static_cast<VertexTexColourPos *>(
        Graphics::ReserveVertices(pr_trianglelist, texture, VERTEX_LAYOUT_TEX_COLOUR_POS, batch * 6));
    if (v == nullptr) return;
    // The loop counts quads, not particles: i runs on across batches and past particles that do
    // not pass. It stays in range because left never exceeds the passing particles still ahead.
    for (int done = 0; done < batch; ++i) {
      if (!passes(i)) continue;
      const float px = m_particles.Position(i).x * inv, py = m_particles.Position(i).y * inv;
      const PhysicsParticleColour pc = m_particles.Colour(i);
      const Colour col = ext ? fixed
                             : MakeColourWithAlphaF(static_cast<uint32_t>(pc.r) | static_cast<uint32_t>(pc.g) << 8 |
                                                        static_cast<uint32_t>(pc.b) << 16,
                                                    pc.a / 255.0f);
      auto corner = [&](float dx, float dy, float *x, float *y) {
        if (rotate) {
          *x = px + dx * c + dy * sn;
          *y = py - dx * sn + dy * c;
        } else {
          *x = px + dx;
          *y = py + dy;
        }
      };
      float x[4], y[4];
      corner(l, t, &x[0], &y[0]);
      corner(r, t, &x[1], &y[1]);
      corner(r, b, &x[2], &y[2]);
      corner(l, b, &x[3], &y[3]);
      const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
      // Two triangles share the diagonal from corner 0 to corner 2, so a quad's six vertices use
      // four corners.
      const int order[6] = {0, 1, 2, 2, 3, 0};
      for (int k = 0; k < 6; ++k) {
        const int q = order[k];
        v[k] = {us[q], vs[q], col, x[q], y[q], g_DrawDepth};
      }
      v += 6;
      ++done;
    }
    left -= batch;
  }
}

void CPhysicsWorld::DrawDebug(uint32_t flags) {
  m_debugRender->SetFlags(PhysicsDebug_DrawFlags(flags));
  m_world->DebugDraw();
  // The flags are set for this one draw and cleared again, so nothing is shown by the debug
  // renderer outside it.
  m_debugRender->SetFlags(0);
}
