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

// Storage grows by ten entries at a time and is kept from step to step;
// popping only lowers the count.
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
  void ForgetFixture(const b2Fixture *fixture);
};
