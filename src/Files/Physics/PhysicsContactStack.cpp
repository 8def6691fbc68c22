/*
 * Keeps contact entries in one array and finds them by fixture pair through a hash table with
 * linear probing. Pairs are put in address order before hashing, so both orders of two fixtures
 * meet in one slot. A slot is a hint that Holds checks against the entry itself, which is why pops
 * and removed fixtures need no index update. Push and FindOrPush grow, clear or rebuild before
 * they probe, and since growth moves the array, an entry pointer is good only until the next push.
 */
#include "Files/Physics/PhysicsContactStack.h"

#include "Platform/Console.h"
#include "Platform/MemoryManager.h"

#include <cstring>

namespace {
const char *const kModule = "Files/Physics/PhysicsContactStack.h";
constexpr int kInitialEntries = 10;

void Order(const b2Fixture **a, const b2Fixture **b) {
  // Comparing as integers gives a usable order, which C++ does not promise for < on pointers to
  // unrelated objects.
  if (reinterpret_cast<uintptr_t>(*b) < reinterpret_cast<uintptr_t>(*a)) {
    const b2Fixture *t = *a;
    *a = *b;
    *b = t;
  }
}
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
  for (int i = 0; i < manifoldCount; ++i) n += manifolds[i].pointCount;
  return n;
}

void PhysicsContactStack::Init() {
  Free();
  entries = static_cast<PhysicsContactEntry *>(
      MemoryManager_Alloc(sizeof(PhysicsContactEntry) * kInitialEntries, kModule, __LINE__, MEMORY_ZERO_FILL));
  capacity = kInitialEntries;
  count = 0;
  RebuildIndex();
}

void PhysicsContactStack::Free() {
  if (entries != nullptr) MemoryManager_Free(entries);
  if (m_slots != nullptr) MemoryManager_Free(m_slots);
  entries = nullptr;
  m_slots = nullptr;
  m_slotCount = m_slotShift = m_slotsUsed = 0;
  count = capacity = 0;
}

uint32_t PhysicsContactStack::Home(const b2Fixture *low, const b2Fixture *high) const {
  // Both products wrap at 64 bits and the shift keeps the top bits: with 64 slots the shift is 58,
  // which leaves 6 bits and a result of 0 to 63.
  const uint64_t h = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(low)) * 0x9E3779B97F4A7C15ull) ^
                     static_cast<uint64_t>(reinterpret_cast<uintptr_t>(high));
  return static_cast<uint32_t>((h * 0xC2B2AE3D27D4EB4Full) >> m_slotShift);
}

void PhysicsContactStack::Prefetch(const b2Fixture *a, const b2Fixture *b) const {
  if (m_slots == nullptr) return;
  Order(&a, &b);
  __builtin_prefetch(&m_slots[Home(a, b)]);
}

// The pair's slot, or the free slot that ends its probe.
PhysicsContactStack::PairSlot *PhysicsContactStack::Probe(const b2Fixture *low, const b2Fixture *high) const {
  // The mask needs a power-of-two slot count. The loop ends at a match or a free slot and nowhere
  // else, so the pushes must keep part of the table free.
  const uint32_t mask = m_slotCount - 1;
  for (uint32_t i = Home(low, high);; i = (i + 1) & mask) {
    PairSlot *s = &m_slots[i];
    if (s->generation != m_generation || (s->low == low && s->high == high)) return s;
  }
}

bool PhysicsContactStack::Holds(const PairSlot &slot) const {
  // A popped entry's slot still names its index, now at or above the count. If that index was
  // pushed again for another pair, the comparison below rejects it.
  if (slot.entry >= count) return false;
  const PhysicsContactEntry &e = entries[slot.entry];
  return (e.fixtureA == slot.low && e.fixtureB == slot.high) || (e.fixtureA == slot.high && e.fixtureB == slot.low);
}

void PhysicsContactStack::ClearIndex() {
  // Moving the generation on frees the slots without touching them. When it wraps to 0, the mark
  // of zero-filled slots, old marks could match again, so the array is wiped and counting restarts
  // at 1.
  if (++m_generation == 0) {
    std::memset(static_cast<void *>(m_slots), 0, sizeof(PairSlot) * m_slotCount);
    m_generation = 1;
  }
  m_slotsUsed = 0;
}

void PhysicsContactStack::RebuildIndex() {
  uint32_t slots = 16, shift = 60;
  // A capacity of 10 needs at least 40 slots: 16 doubles to 32 and then 64, while the shift falls
  // from 60 to 58.
  while (slots < 4u * static_cast<uint32_t>(capacity)) {
    slots *= 2;
    --shift;
  }
  if (slots != m_slotCount) {
    if (m_slots != nullptr) MemoryManager_Free(m_slots);
    m_slots = static_cast<PairSlot *>(
        MemoryManager_Alloc(sizeof(PairSlot) * slots, kModule, __LINE__, MEMORY_ZERO_FILL));
    m_slotCount = slots;
    m_slotShift = shift;
    m_generation = 0; // every slot free once the clear below moves it on
  }
  ClearIndex();
  // From the bottom, so that of two entries of one pair the lower is kept.
  for (int32_t i = 0; i < count; ++i) {
    const b2Fixture *low = entries[i].fixtureA, *high = entries[i].fixtureB;
    if (low == nullptr || high == nullptr) continue; // a removed fixture is matched by no recording
    Order(&low, &high);
    PairSlot *s = Probe(low, high);
    if (s->generation != m_generation) {
      *s = {low, high, i, m_generation};
      ++m_slotsUsed;
    }
  }
}

void PhysicsContactStack::Grow() {
  const int grown = capacity > 0 ? capacity * 2 : kInitialEntries;
  auto *bigger = static_cast<PhysicsContactEntry *>(
      MemoryManager_Alloc(sizeof(PhysicsContactEntry) * static_cast<size_t>(grown), kModule, __LINE__, 0));
  if (entries != nullptr) {
    // Entries below the count are copied byte for byte and keep their indices. The new capacity
    // must be set before RebuildIndex, which sizes the table from it.
    std::memcpy(static_cast<void *>(bigger), entries, sizeof(PhysicsContactEntry) * static_cast<size_t>(count));
    MemoryManager_Free(entries);
  }
  entries = bigger;
  capacity = grown;
  RebuildIndex();
}

PhysicsContactEntry *PhysicsContactStack::FindOrPush(b2Fixture *a, b2Fixture *b) {
  if (a == nullptr || b == nullptr) {
    if (PhysicsContactEntry *e = FindPair(a, b)) return e;
    return Push(a, b);
  }
  // Room is made before the probe, because Grow and RebuildIndex may replace the slot array and
  // leave a slot pointer dangling.
  if (count >= capacity || m_slots == nullptr)
    Grow();
  else if (count == 0 && m_slotsUsed > 0)
    ClearIndex(); // every slot is stale
  else if (2 * m_slotsUsed >= m_slotCount)
    RebuildIndex();
  const b2Fixture *low = a, *high = b;
  Order(&low, &high);
  PairSlot *s = Probe(low, high);
  if (s->generation != m_generation) {
    *s = {low, high, count, m_generation};
    ++m_slotsUsed;
  } else if (Holds(*s)) {
    return &entries[s->entry];
  } else {
    s->entry = count; // stale: its entry was popped or lost a fixture
  }
  PhysicsContactEntry *e = &entries[count++];
  // The storage may hold an earlier contact: a zero count hides its old manifolds.
  e->manifoldCount = 0;
  e->fixtureA = a;
  e->fixtureB = b;
  return e;
}

PhysicsContactEntry *PhysicsContactStack::Push(b2Fixture *a, b2Fixture *b) {
  if (count >= capacity || m_slots == nullptr)
    Grow();
  else if (count == 0 && m_slotsUsed > 0)
    ClearIndex();
  else if (2 * m_slotsUsed >= m_slotCount)
    RebuildIndex();
  const int32_t at = count++;
  PhysicsContactEntry *e = &entries[at];
  e->manifoldCount = 0;
  e->fixtureA = a;
  e->fixtureB = b;
  if (a != nullptr && b != nullptr) {
    const b2Fixture *low = a, *high = b;
    Order(&low, &high);
    // If the pair is at entry 2 and is pushed again at 5, the slot keeps 2, so FindPair goes on
    // returning the lower entry.
    PairSlot *s = Probe(low, high);
    if (s->generation != m_generation) {
      *s = {low, high, at, m_generation};
      ++m_slotsUsed;
    } else if (s->entry == at || !Holds(*s)) {
      s->entry = at; // a stale slot; a live one names a lower entry and stays
    }
  }
  return e;
}

PhysicsContactEntry *PhysicsContactStack::Pop() {
  if (count <= 0) return nullptr;
  return &entries[--count];
}

PhysicsContactEntry *PhysicsContactStack::FindPair(const b2Fixture *a, const b2Fixture *b) {
  if (a == nullptr || b == nullptr) {
    // Only entries of removed fixtures name null, and those are not indexed.
    for (int32_t i = 0; i < count; ++i) {
      PhysicsContactEntry &e = entries[i];
      if ((e.fixtureA == a && e.fixtureB == b) || (e.fixtureA == b && e.fixtureB == a)) return &e;
    }
    return nullptr;
  }
  if (m_slots == nullptr) return nullptr;
  Order(&a, &b);
  const PairSlot *s = Probe(a, b);
  return s->generation == m_generation && Holds(*s) ? &entries[s->entry] : nullptr;
}

void PhysicsContactStack::ForgetFixture(const b2Fixture *fixture) {
  for (int32_t i = 0; i < count; ++i) {
    PhysicsContactEntry &e = entries[i];
    // The entry stays in place, so other indices hold. A new fixture could be given the freed
    // address, and the null keeps Holds from matching it to the old contact.
    if (e.fixtureA == fixture) e.fixtureA = nullptr;
    if (e.fixtureB == fixture) e.fixtureB = nullptr;
  }
}
