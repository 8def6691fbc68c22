// The contact stack's pair index answers what a walk from the bottom of the
// stack answers: long random runs of pushes, recordings, pops and removed
// fixtures are checked against that walk at every step.
#include "Files/Physics/PhysicsContactStack.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct Pair {
  b2Fixture *a, *b;
};

// The stack as a plain list searched from the bottom.
struct Walk {
  std::vector<Pair> entries;
  int Find(const b2Fixture *a, const b2Fixture *b) const {
    for (size_t i = 0; i < entries.size(); ++i) {
      const Pair &e = entries[i];
      if ((e.a == a && e.b == b) || (e.a == b && e.b == a)) return static_cast<int>(i);
    }
    return -1;
  }
};

int IndexOf(const PhysicsContactStack &stack, const PhysicsContactEntry *e) {
  return e != nullptr ? static_cast<int>(e - stack.entries) : -1;
}

TEST(PhysicsContactStackTest, PairIndexGivesTheLowestEntryTheWalkFinds) {
  // Fixture addresses only: the stack never reads through them.
  std::vector<b2Fixture *> fixtures;
  static char storage[64];
  for (int i = 0; i < 40; ++i) fixtures.push_back(reinterpret_cast<b2Fixture *>(storage + i));
  std::mt19937 random(12345);
  for (int run = 0; run < 20; ++run) {
    PhysicsContactStack stack;
    stack.Init();
    Walk walk;
    // A few fixtures per run make pairs repeat often; many make the stack tall.
    const int used = run % 2 == 0 ? 6 : 40;
    auto pick = [&] { return fixtures[random() % used]; };
    for (int op = 0; op < 4000; ++op) {
      const int kind = static_cast<int>(random() % 100);
      if (kind < 60) {
        // A recording: found, or pushed on top.
        b2Fixture *a = pick(), *b = pick();
        const int expected = walk.Find(a, b);
        PhysicsContactEntry *e = nullptr;
        if (op % 2 == 0) {
          e = stack.FindPair(a, b);
          ASSERT_EQ(IndexOf(stack, e), expected) << "run " << run << " op " << op;
          if (e == nullptr) e = stack.Push(a, b);
        } else {
          e = stack.FindOrPush(a, b);
          ASSERT_EQ(IndexOf(stack, e), expected >= 0 ? expected : stack.count - 1) << "run " << run << " op " << op;
        }
        if (expected < 0) walk.entries.push_back({a, b});
        ++e->manifoldCount;
      } else if (kind < 65) {
        // A pair pushed again without a search: the lower entry still answers.
        b2Fixture *a = pick(), *b = pick();
        stack.Push(b, a);
        walk.entries.push_back({b, a});
      } else if (kind < 85) {
        PhysicsContactEntry *e = stack.Pop();
        if (walk.entries.empty()) {
          ASSERT_EQ(e, nullptr);
        } else {
          ASSERT_NE(e, nullptr);
          EXPECT_EQ(e->fixtureA, walk.entries.back().a);
          EXPECT_EQ(e->fixtureB, walk.entries.back().b);
          walk.entries.pop_back();
        }
      } else if (kind < 88) {
        b2Fixture *gone = pick();
        stack.ForgetFixture(gone);
        for (Pair &p : walk.entries) {
          if (p.a == gone) p.a = nullptr;
          if (p.b == gone) p.b = nullptr;
        }
      } else if (kind < 90) {
        // A search naming a removed fixture finds the entries that name none.
        b2Fixture *b = pick();
        ASSERT_EQ(IndexOf(stack, stack.FindPair(nullptr, b)), walk.Find(nullptr, b));
      } else if (kind < 91) {
        while (stack.Pop() != nullptr) {
        }
        walk.entries.clear();
      } else {
        b2Fixture *a = pick(), *b = pick();
        ASSERT_EQ(IndexOf(stack, stack.FindPair(a, b)), walk.Find(a, b));
      }
      ASSERT_EQ(stack.count, static_cast<int>(walk.entries.size()));
    }
    for (int i = 0; i < used; ++i)
      for (int j = 0; j < used; ++j)
        ASSERT_EQ(IndexOf(stack, stack.FindPair(fixtures[i], fixtures[j])), walk.Find(fixtures[i], fixtures[j]));
    stack.Free();
  }
}

TEST(PhysicsContactStackTest, StorageDoublesAndKeepsItsEntries) {
  PhysicsContactStack stack;
  stack.Init();
  EXPECT_EQ(stack.capacity, 10);
  static char storage[2048];
  for (int i = 0; i < 1000; ++i) {
    PhysicsContactEntry *e = stack.Push(reinterpret_cast<b2Fixture *>(storage + i),
                                        reinterpret_cast<b2Fixture *>(storage + i + 1));
    e->manifoldCount = i;
  }
  EXPECT_EQ(stack.capacity, 1280); // ten, doubled
  for (int i = 0; i < 1000; ++i) {
    PhysicsContactEntry *e = stack.FindPair(reinterpret_cast<b2Fixture *>(storage + i + 1),
                                            reinterpret_cast<b2Fixture *>(storage + i));
    ASSERT_EQ(IndexOf(stack, e), i);
    EXPECT_EQ(e->manifoldCount, i);
  }
  stack.Free();
}

} // namespace
