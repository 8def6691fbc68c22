// The contacts a world records during one game step: one entry per touching
// fixture pair with a copy of every manifold the solver reported for it.
// Collision events are raised from these after the step.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

constexpr int PHYSICS_MAX_MANIFOLDS = 8;

struct PhysicsContactEntry {
  int32_t manifoldCount;
  b2Fixture *fixtureA; // null once the fixture was removed
  b2Fixture *fixtureB;
  b2Manifold manifolds[PHYSICS_MAX_MANIFOLDS];
  b2WorldManifold worldManifolds[PHYSICS_MAX_MANIFOLDS];

  void AddManifold(const b2Manifold &manifold, const b2WorldManifold &worldManifold);
  int PointCount() const;
};

// Storage starts with room for ten entries, doubles when full and is kept
// from step to step; popping only lowers the count. Beside it an index of
// fixture pairs gives, for each unordered pair of fixtures on the stack,
// its lowest entry, so a recording finds its entry without walking the
// stack. The index is not told of pops and removed fixtures: a slot whose
// entry is above the count or no longer holds its pair is stale, and is
// taken again by its pair's next push. It is emptied by the first push
// after the stack was emptied (a new generation frees every slot at once),
// and rebuilt from the entries when stale slots fill half of it.
struct PhysicsContactStack {
  PhysicsContactEntry *entries = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;

  void Init();
  void Free();
  PhysicsContactEntry *Push(b2Fixture *a, b2Fixture *b);
  PhysicsContactEntry *Pop();
  // The first entry from the bottom that holds the pair, in either order.
  PhysicsContactEntry *FindPair(const b2Fixture *a, const b2Fixture *b);
  // FindPair, and without an entry a new one pushed; one probe of the index.
  PhysicsContactEntry *FindOrPush(b2Fixture *a, b2Fixture *b);
  // Starts loading the index slot the pair's search begins at, so that a
  // caller with other work to do first finds it in the cache.
  void Prefetch(const b2Fixture *a, const b2Fixture *b) const;
  void ForgetFixture(const b2Fixture *fixture);

private:
  // One slot of the open-addressed index: the pair in address order and
  // its entry; a slot of an earlier generation is free.
  struct PairSlot {
    const b2Fixture *low;
    const b2Fixture *high;
    int32_t entry;
    uint32_t generation;
  };

  uint32_t Home(const b2Fixture *low, const b2Fixture *high) const;
  PairSlot *Probe(const b2Fixture *low, const b2Fixture *high) const;
  bool Holds(const PairSlot &slot) const;
  void Grow();
  void ClearIndex();
  void RebuildIndex();

  PairSlot *m_slots = nullptr;
  uint32_t m_slotCount = 0; // a power of two, at least four times the capacity
  uint32_t m_slotShift = 0; // 64 - log2(slot count): a hash's top bits pick the home slot
  uint32_t m_slotsUsed = 0; // live and stale
  uint32_t m_generation = 1;
};
