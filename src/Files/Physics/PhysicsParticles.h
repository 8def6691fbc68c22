// The particle layer of a physics world: single particles and groups of
// particles that move as a liquid after every simulation step and collide
// with the world's solid fixtures. Particles live in parallel arrays by
// index; the particles of a group are always contiguous, and every removal
// or join keeps the order of the rest. Springs and triangles hold particle
// indices and follow them through removals and joins. The type and group
// bits below change how particles move; the step reads them afresh each
// time, so changing them on live particles and groups takes effect at the
// next step.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

// Particle type bits as game code passes them; 0 is a plain water particle.
constexpr uint32_t PARTICLE_FLAG_ZOMBIE = 1u << 1;        // removed at the next step
constexpr uint32_t PARTICLE_FLAG_WALL = 1u << 2;          // never moves
constexpr uint32_t PARTICLE_FLAG_SPRING = 1u << 3;        // keeps its distances to its first neighbours
constexpr uint32_t PARTICLE_FLAG_ELASTIC = 1u << 4;       // keeps the shape of its first triangles
constexpr uint32_t PARTICLE_FLAG_VISCOUS = 1u << 5;       // damps velocity differences
constexpr uint32_t PARTICLE_FLAG_POWDER = 1u << 6;        // repels, no pressure or cohesion
constexpr uint32_t PARTICLE_FLAG_TENSILE = 1u << 7;       // surface tension
constexpr uint32_t PARTICLE_FLAG_COLOUR_MIXING = 1u << 8; // colours of touching particles mix
constexpr uint32_t PARTICLE_FLAG_DESTRUCTION_LISTENER = 1u << 9;
constexpr uint32_t PARTICLE_FLAG_BARRIER = 1u << 10;         // others do not pass between these
constexpr uint32_t PARTICLE_FLAG_STATIC_PRESSURE = 1u << 11; // a still pile holds
constexpr uint32_t PARTICLE_FLAG_REACTIVE = 1u << 12;        // contacts among these are counted
constexpr uint32_t PARTICLE_FLAG_REPULSIVE = 1u << 13;       // pushes away other groups' particles

// Group bits.
constexpr uint32_t PARTICLE_GROUP_SOLID = 1u << 0;        // others' particles do not enter
constexpr uint32_t PARTICLE_GROUP_RIGID = 1u << 1;        // moves as one rigid body
constexpr uint32_t PARTICLE_GROUP_CAN_BE_EMPTY = 1u << 2; // stays when its last particle goes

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
  // Set when the group must go whatever its flags (deleted or joined).
  bool doomed = false;
  // The particles' places in the group's frame were taken for rigid motion.
  bool rigidReady = false;
  // The rigid group's transform at the start of the current step.
  b2Transform stepStart;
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
  // Springs and triangles are made again at the next step for a particle
  // that gains either flag.
  void SetFlags(int i, uint32_t f);
  // Contacts between two reactive particles in the last step.
  int Reactions() const { return m_reactions; }
  int SpringCount() const { return static_cast<int>(m_springs.size()); }
  int TriangleCount() const { return static_cast<int>(m_triangles.size()); }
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

  struct Contact {
    int32_t a, b;
    float weight;
    b2Vec2 normal; // from a towards b
  };
  struct CellEntry {
    int32_t cx, cy, index;
  };
  struct Spring {
    int32_t a, b;
    float length;
  };
  struct Triangle {
    int32_t a, b, c;
    b2Vec2 pa, pb, pc; // the first shape, about its centre
  };

private:
  template <typename F> void ForEachArray(F f);
  void RemoveZombies();
  void RemapBonds(const std::vector<int32_t> &to);
  void RecountGroups();
  void DropEmptyGroups();
  // touching, when given, is set when the particle rests on a fixture.
  void KeepOutOfFixtures(size_t i, const b2Vec2 &from, bool sweep, float dt, bool *touching = nullptr);
  void SortCells(float size, std::vector<CellEntry> *cells) const;
  // Cells must be at least range wide.
  void FindPairs(float range, const std::vector<CellEntry> &cells, std::vector<Contact> *out) const;
  void MakeBonds();
  void ApplyPairVelocities(float dt);
  float PairRest(size_t a, size_t b, float spacing) const;
  void Relax(float spacing);
  float BondStrength(size_t i) const;
  void ApplySprings(float dt);
  void SolveBonds();
  void SolveStaticPressure(float spacing, float dt);
  float RelaxStatic(float spacing);
  void LimitPressedSpeeds(float dt);
  void BlockCrossings();
  bool Blocks(const Contact &segment, size_t i) const;
  void CaptureRigid(CPhysicsParticleGroup *g);
  void FitRigid(CPhysicsParticleGroup *g);
  void FinishRigid(CPhysicsParticleGroup *g, float dt);
  // A contact the static-pressure solve takes: static pressure on one side,
  // static pressure or a wall on the other.
  static bool IsPressed(uint32_t fa, uint32_t fb) {
    const uint32_t still = PARTICLE_FLAG_STATIC_PRESSURE | PARTICLE_FLAG_WALL;
    return ((fa | fb) & PARTICLE_FLAG_STATIC_PRESSURE) && (fa & still) && (fb & still) &&
           !(fa & fb & PARTICLE_FLAG_WALL);
  }
  bool IsRigid(size_t i) const {
    const CPhysicsParticleGroup *g = m_groupOf[i];
    return g != nullptr && (g->groupFlags & PARTICLE_GROUP_RIGID) != 0 && g->rigidReady;
  }

  b2World *m_world;
  std::vector<uint32_t> m_flags;
  std::vector<b2Vec2> m_positions;
  std::vector<b2Vec2> m_velocities;
  std::vector<PhysicsParticleColour> m_colours;
  std::vector<int32_t> m_userData;
  std::vector<CPhysicsParticleGroup *> m_groupOf;
  std::vector<b2Vec2> m_local;    // place in the group's frame, for rigid groups
  std::vector<uint8_t> m_pending; // springs and triangles to be made
  std::vector<std::unique_ptr<CPhysicsParticleGroup>> m_groups;
  std::vector<Spring> m_springs;
  std::vector<Triangle> m_triangles;
  bool m_anyPending = false;
  int m_reactions = 0;
  // Step scratch, kept so a step allocates nothing once warm.
  std::vector<CellEntry> m_cells;
  std::vector<Contact> m_contacts;
  std::vector<Contact> m_blockers;
  std::vector<Contact> m_pressed;          // contacts the static-pressure solve takes
  std::vector<int32_t> m_pressedParticles; // static-pressure particles that can move
  std::vector<float> m_pressedMoved;       // their travel before the solve
  std::vector<int32_t> m_support;          // contacts from what stands still
  std::vector<int32_t> m_queue;
  std::vector<b2Vec2> m_start;
  std::vector<int32_t> m_remap;
  std::vector<int32_t> m_adjStart, m_adjFill, m_adj;
  std::vector<b2Fixture *> m_found;
  void (*m_groupGone)(void *, CPhysicsParticleGroup *) = nullptr;
  void *m_groupGoneContext = nullptr;
};
