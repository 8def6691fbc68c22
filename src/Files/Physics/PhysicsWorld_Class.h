// A room's physics world: the Box2D world with its settings, the collision
// category table, the contacts of the step, the particle layer with its
// group table, and the listeners and the debug renderer Box2D calls.
#pragma once

#include <box2d/box2d.h>

#include "Files/Physics/PhysicsContactStack.h"
#include "Files/Physics/PhysicsParticles.h"

#include <cstdint>
#include <vector>

class CInstance;
class CPhysicsFixture;
class CPhysicsObject;
class CPhysicsWorld;
class CPhysicsDebugRender;
class IBuffer;

constexpr int PHYSICS_CATEGORIES = 32;

struct CollisionCategory {
  int32_t objectIndex; // -1: free
  uint32_t bit;
  uint32_t mask;
};

class CRunnerContactListener : public b2ContactListener {
public:
  explicit CRunnerContactListener(CPhysicsWorld *world) : m_world(world) {}
  void BeginContact(b2Contact *contact) override;
  void EndContact(b2Contact *) override {}
  void PreSolve(b2Contact *, const b2Manifold *) override {}
  void PostSolve(b2Contact *contact, const b2ContactImpulse *impulse) override;

private:
  CPhysicsWorld *m_world;
};

// Fixtures and joints Box2D destroys with a body leave the contact stack
// and the joint table, so nothing keeps naming them.
class CPhysicsDestructionListener : public b2DestructionListener {
public:
  explicit CPhysicsDestructionListener(CPhysicsWorld *world) : m_world(world) {}
  void SayGoodbye(b2Joint *joint) override;
  void SayGoodbye(b2Fixture *fixture) override;

private:
  CPhysicsWorld *m_world;
};

// Group first (same non-zero group: positive collides, negative never),
// then the 32-bit category and mask of each fixture's filter record.
class CPhysicsContactFilter : public b2ContactFilter {
public:
  bool ShouldCollide(b2Fixture *a, b2Fixture *b) override;
};

class CPhysicsWorld {
public:
  CPhysicsWorld(float scale, int updateSpeed);
  static CPhysicsWorld *CopyFrom(const CPhysicsWorld &other);
  ~CPhysicsWorld();
  CPhysicsWorld(const CPhysicsWorld &) = delete;
  CPhysicsWorld &operator=(const CPhysicsWorld &) = delete;

  void SetGravity(float gx, float gy);
  void SetScale(float s) { m_scale = s; }
  void SetUpdateSpeed(int n) { m_updateSpeed = n; }
  void SetIterations(int n) { m_iterations = n; }
  void SetPaused(bool p) { m_paused = p; }
  float GetPixelToMetreScale() const { return m_scale; }
  int GetUpdateSpeed() const { return m_updateSpeed; }
  int GetIterations() const { return m_iterations; }
  bool IsPaused() const { return m_paused; }
  b2World *GetB2World() const { return m_world; }

  void Update(int roomSpeed, bool pathsInUse);
  void SyncPathInstances();
  void WriteBack();

  int AssignCategory(int objectIndex);
  int CategoryRepresentative(int objectIndex) const;
  // Brings the filter records of the fixtures whose category slot changed
  // since the last refresh, and of the body just made, up to their slots.
  void RefreshFilters(b2Body *made = nullptr);
  const CollisionCategory &Category(int slot) const { return m_categories[slot]; }

  // Bodies (the instance's body, made at its first bind).
  int CreateBody(CPhysicsFixture *fixture, CInstance *instance, float xOffset, float yOffset);
  b2Fixture *MakeFixture(b2Body *body, CPhysicsFixture *fixture);
  void ForgetObject(CPhysicsObject *object);
  // The next refresh filters the body's fixtures again.
  void NoteRefilter(b2Body *body);
  void FreeInstancePhysics();
  bool TestOverlap(CInstance *a, CInstance *b, float x, float y, float angle);
  static b2Vec2 RotateOffset(b2Vec2 offset, float angle);

  // Contacts.
  void AddContact(b2Contact *contact);
  void ForgetFixture(const b2Fixture *fixture);
  void DispatchContacts();
  PhysicsContactEntry *GetCurrentContact(const CInstance *instance) const;
  int GetCollisionPointCount(const CInstance *instance) const;
  bool GetCollisionPoint(const CInstance *instance, int index, float *x, float *y) const;
  bool GetCollisionNormal(const CInstance *instance, int index, float *x, float *y) const;

  // Joints.
  int DeleteJoint(int id);
  void DeleteAllJoints();

  // Particles (pixels, degrees, script colours).
  int CreateParticle(uint32_t flags, float x, float y, float vx, float vy, uint32_t colour, float alpha,
                     int32_t category);
  void DestroyParticle(int index);
  void DestroyParticlesInCircle(float x, float y, float radius);
  void DestroyParticlesInBox(float x, float y, float halfWidth, float halfHeight);
  void DestroyParticlesInPolygon(const b2Vec2 *points, int count);
  void SetParticleFlags(int index, uint32_t flags);
  void SetCategoryFlags(int32_t category, uint32_t flags);
  void BeginGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx, float vy,
                  float angularVelocity, uint32_t colour, float alpha, float strength, int32_t category);
  void SetGroupCircle(float radius);
  void SetGroupBox(float halfWidth, float halfHeight);
  void SetGroupPolygon();
  void AddGroupPoint(float x, float y);
  int EndGroup();
  void JoinGroups(int a, int b);
  void DeleteGroup(int id);
  CPhysicsParticleGroup *GetGroup(int id) const;
  void SetGroupFlags(int id, uint32_t flags);
  uint32_t GetGroupFlags(int id) const;
  int GetGroupParticleCount(int id) const;
  void WriteParticleData(IBuffer *buffer, uint32_t flags);
  void WriteParticleDataOne(int index, IBuffer *buffer, uint32_t flags);
  void WriteGroupParticleData(int id, IBuffer *buffer, uint32_t flags);
  void DrawParticles(uint32_t typeMask, int32_t category, int sprite, int frame);
  void DrawParticlesExt(uint32_t typeMask, int32_t category, int sprite, int frame, float xscale, float yscale,
                        float angle, uint32_t colour, float alpha);
  CPhysicsParticleSystem &Particles() { return m_particles; }
  int GroupTableLength() const { return m_groupCount; }

  void DrawDebug(uint32_t flags);

  PhysicsContactStack m_contacts;
  PhysicsContactEntry *m_currentContact = nullptr;

private:
  void Init();
  // The body's fixtures get their slot's record and are filtered again.
  void RefilterBody(b2Body *body);
  void WriteParticleRange(int first, int end, IBuffer *buffer, uint32_t flags);
  void DrawParticleQuads(uint32_t typeMask, int32_t category, int sprite, int frame, bool ext, float xscale,
                         float yscale, float angle, uint32_t colour, float alpha);
  static void GroupGone(void *context, CPhysicsParticleGroup *group);

  b2World *m_world;
  PhysicsParticleGroupDef m_groupDef;
  b2Shape *m_groupShape = nullptr; // owned, kept for later groups
  CPhysicsParticleGroup **m_groups = nullptr;
  int32_t m_groupCount = 0;
  CPhysicsDebugRender *m_debugRender = nullptr;
  CRunnerContactListener *m_listener = nullptr;
  int32_t m_updateSpeed;
  int32_t m_iterations = 10;
  float m_scale;
  bool m_paused = false;
  CollisionCategory m_categories[PHYSICS_CATEGORIES];
  // Each slot's bit and mask as the last refresh handed them to the fixtures.
  CollisionCategory m_filtered[PHYSICS_CATEGORIES];
  // Bodies the next refresh filters again whatever their slot: given a
  // fixture of another slot, or released by a deleted joint, since the
  // last refresh. A body leaves the list when its object goes.
  std::vector<b2Body *> m_refilterBodies;
  // A body was made (and fixtures filtered) since Box2D's last step.
  bool m_refreshedSinceStep = false;
  CPhysicsDestructionListener m_destruction{this};
  CPhysicsContactFilter m_filter;
  CPhysicsParticleSystem m_particles;
  // The instances of the reported pair while its events run.
  CInstance *m_currentA = nullptr;
  CInstance *m_currentB = nullptr;
  // Every body object made here, so a world that dies first can let go.
  std::vector<CPhysicsObject *> m_objects;
};

// The world of the current room, or null.
CPhysicsWorld *Physics_CurrentWorld();

// Box2D's asserts abort this build, so what they would catch is checked
// first and reported, once debugging is asked for (until then every report
// is ignored).
extern bool g_PhysicsAssertsReported;
void Physics_InstallAssertHandler();
void Physics_AssertHandler(bool condition, const wchar_t *expression);
inline void Physics_Assert(bool condition, const wchar_t *expression) {
  if (g_PhysicsAssertsReported) Physics_AssertHandler(condition, expression);
}
void Physics_SetAssertContext(const char *text);
