// The particle layer of a physics world: single particles and groups of
// particles that move as a liquid after every simulation step and collide
// with the world's solid fixtures. Particles live in parallel arrays by
// index; the particles of a group are always contiguous, and every removal
// or join keeps the order of the rest.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

// Particle type bits as game code passes them; 0 is a plain water particle.
constexpr uint32_t PARTICLE_FLAG_ZOMBIE = 1u << 1; // removed at the next step
constexpr uint32_t PARTICLE_FLAG_WALL = 1u << 2;   // never moves

struct PhysicsParticleColour {
  uint8_t r, g, b, a;
};

class CPhysicsParticleGroup {
public:
  int32_t first = 0;
  int32_t count = 0;
  uint32_t groupFlags = 0;
  float strength = 1;
  int32_t userData = 0;
  bool destroyAutomatically = true;
  b2Transform transform;
};

struct PhysicsParticleGroupDef {
  uint32_t flags = 0;
  uint32_t groupFlags = 0;
  b2Vec2 position{0, 0};
  float angle = 0;
  b2Vec2 linearVelocity{0, 0};
  float angularVelocity = 0;
  PhysicsParticleColour colour{0, 0, 0, 0};
  float strength = 1;
  const b2Shape *shape = nullptr; // not owned
  bool destroyAutomatically = true;
  int32_t userData = 0;
};

class CPhysicsParticleSystem {
public:
  explicit CPhysicsParticleSystem(b2World *world) : m_world(world) {}
  CPhysicsParticleSystem(const CPhysicsParticleSystem &) = delete;
  CPhysicsParticleSystem &operator=(const CPhysicsParticleSystem &) = delete;

  // Called when a group goes (joined into another, or emptied).
  void SetGroupListener(void (*gone)(void *context, CPhysicsParticleGroup *group), void *context) {
    m_groupGone = gone;
    m_groupGoneContext = context;
  }

  // The new index, or -1 when the count limit is reached.
  int CreateParticle(uint32_t flags, b2Vec2 position, b2Vec2 velocity, PhysicsParticleColour colour,
                     int32_t userData);
  // Marks the particle; it leaves at the next step. Indices outside the
  // particles are ignored.
  void DestroyParticle(int index);
  int DestroyParticlesInShape(const b2Shape &shape, const b2Transform &xf);
  CPhysicsParticleGroup *CreateGroup(const PhysicsParticleGroupDef &def);
  void JoinGroups(CPhysicsParticleGroup *a, CPhysicsParticleGroup *b);
  void DestroyParticlesInGroup(CPhysicsParticleGroup *group);

  float GroupMass(const CPhysicsParticleGroup *g) const;
  float GroupInertia(const CPhysicsParticleGroup *g) const;
  b2Vec2 GroupCentre(const CPhysicsParticleGroup *g) const;
  b2Vec2 GroupLinearVelocity(const CPhysicsParticleGroup *g) const;
  float GroupAngularVelocity(const CPhysicsParticleGroup *g) const;

  void Step(float dt, const b2Vec2 &gravity);

  int Count() const { return static_cast<int>(m_flags.size()); }
  uint32_t Flags(int i) const { return m_flags[static_cast<size_t>(i)]; }
  void SetFlags(int i, uint32_t f) { m_flags[static_cast<size_t>(i)] = f; }
  const b2Vec2 &Position(int i) const { return m_positions[static_cast<size_t>(i)]; }
  const b2Vec2 &Velocity(int i) const { return m_velocities[static_cast<size_t>(i)]; }
  PhysicsParticleColour Colour(int i) const { return m_colours[static_cast<size_t>(i)]; }
  int32_t UserData(int i) const { return m_userData[static_cast<size_t>(i)]; }
  const b2Vec2 *Positions() const { return m_positions.data(); }
  const PhysicsParticleColour *Colours() const { return m_colours.data(); }

  // The settings: no count limit (0), radius 1 m, density, damping and
  // gravity scale 1.
  int maxCount = 0;
  float radius = 1;
  float density = 1;
  float damping = 1;
  float gravityScale = 1;

  float ParticleMass() const;

private:
  template <typename F> void ForEachArray(F f);
  void RemoveZombies();
  void RecountGroups();
  void DropEmptyGroups();
  void KeepOutOfFixtures(size_t i, const b2Vec2 &from, bool sweep, float dt);

  b2World *m_world;
  std::vector<uint32_t> m_flags;
  std::vector<b2Vec2> m_positions;
  std::vector<b2Vec2> m_velocities;
  std::vector<PhysicsParticleColour> m_colours;
  std::vector<int32_t> m_userData;
  std::vector<CPhysicsParticleGroup *> m_groupOf;
  std::vector<std::unique_ptr<CPhysicsParticleGroup>> m_groups;
  void (*m_groupGone)(void *, CPhysicsParticleGroup *) = nullptr;
  void *m_groupGoneContext = nullptr;
};
