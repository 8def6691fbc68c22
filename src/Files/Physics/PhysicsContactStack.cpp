#include "Files/Physics/PhysicsContactStack.h"

#include "Platform/Console.h"
#include "Platform/MemoryManager.h"

#include <cstring>

namespace {
const char *const kModule = "Files/Physics/PhysicsContactStack.h";
constexpr int kGrowth = 10;
} // namespace

void PhysicsContactEntry::AddManifold(const b2Manifold &manifold, const b2WorldManifold &worldManifold) {
  if (manifoldCount >= PHYSICS_MAX_MANIFOLDS) {
    DebugConsole.Output("WARNING: Too many manifolds in collision\n");
    return;
  }
  manifolds[manifoldCount] = manifold;
  worldManifolds[manifoldCount] = worldManifold;
  ++manifoldCount;
}

int PhysicsContactEntry::PointCount() const {
  int n = 0;
  for (int i = 0; i < manifoldCount; ++i)
    n += manifolds[i].pointCount;
  return n;
}

void PhysicsContactStack::Init() {
  Free();
  entries = static_cast<PhysicsContactEntry *>(
      MemoryManager_Alloc(sizeof(PhysicsContactEntry) * kGrowth, kModule, __LINE__, MEMORY_ZERO_FILL));
  capacity = kGrowth;
  count = 0;
}

void PhysicsContactStack::Free() {
  if (entries != nullptr)
    MemoryManager_Free(entries);
  entries = nullptr;
  count = capacity = 0;
}

PhysicsContactEntry *PhysicsContactStack::Push(b2Fixture *a, b2Fixture *b) {
  if (count >= capacity) {
    const int grown = capacity + kGrowth;
    auto *bigger = static_cast<PhysicsContactEntry *>(MemoryManager_Alloc(
        sizeof(PhysicsContactEntry) * static_cast<size_t>(grown), kModule, __LINE__, MEMORY_ZERO_FILL));
    if (entries != nullptr) {
      std::memcpy(static_cast<void *>(bigger), entries,
                  sizeof(PhysicsContactEntry) * static_cast<size_t>(count));
      MemoryManager_Free(entries);
    }
    entries = bigger;
    capacity = grown;
  }
  PhysicsContactEntry *e = &entries[count++];
  e->manifoldCount = 0;
  e->fixtureA = a;
  e->fixtureB = b;
  return e;
}

PhysicsContactEntry *PhysicsContactStack::Pop() {
  if (count <= 0)
    return nullptr;
  return &entries[--count];
}

PhysicsContactEntry *PhysicsContactStack::FindPair(const b2Fixture *a, const b2Fixture *b) {
  for (int i = 0; i < count; ++i) {
    PhysicsContactEntry &e = entries[i];
    if ((e.fixtureA == a && e.fixtureB == b) || (e.fixtureA == b && e.fixtureB == a))
      return &e;
  }
  return nullptr;
}

void PhysicsContactStack::ForgetFixture(const b2Fixture *fixture) {
  for (int i = 0; i < count; ++i) {
    if (entries[i].fixtureA == fixture)
      entries[i].fixtureA = nullptr;
    if (entries[i].fixtureB == fixture)
      entries[i].fixtureB = nullptr;
  }
}
