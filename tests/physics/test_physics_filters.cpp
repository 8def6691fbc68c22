// Filters after each bind: every fixture carries its slot's category bit
// and mask whatever order the objects are bound in, and a claim that widens
// the masks of slots bound earlier lets bodies that already overlap begin
// to collide.
#include "PhysicsFixture.h"

#include "Files/Function/Function.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Physics/PhysicsFixture_Class.h"

#include <algorithm>
#include <string>
#include <vector>

namespace phystest {
namespace {

using bttest::R;
using gametest::At;
using gametest::Ev;

class PhysicsFiltersTest : public PhysicsGame {
protected:
  // Box and ground paired (the default), the ghost paired with itself and
  // the ground; the plain object only gives the calls a self.
  qfarchive::Game Game() {
    qfarchive::Game game = DefaultGame();
    game.objects[GHOST].events = {Ev(4, GHOST, BOX_HITS_GROUND), Ev(4, GROUND, BOX_HITS_GROUND)};
    game.rooms[0].gravityY = 0;
    game.rooms[0].instances = {At(PLAIN, 0, 0, 100001)};
    return game;
  }

  static bool Paired(int a, int b) {
    auto is = [&](int x, int y) { return (a == x && b == y) || (a == y && b == x); };
    return is(BOX, GROUND) || is(GHOST, GHOST) || is(GHOST, GROUND);
  }

  // Every fixture's record against its slot, and every pair's filtering
  // against the objects' pairing.
  void ExpectFiltersFollowTheSlots(const std::string &when) {
    struct Seen {
      int object;
      const PhysicsFixtureFilter *filter;
    };
    std::vector<Seen> seen;
    for (b2Body *b = World()->GetB2World()->GetBodyList(); b != nullptr; b = b->GetNext()) {
      auto *inst = reinterpret_cast<CInstance *>(b->GetUserData().pointer);
      ASSERT_NE(inst, nullptr);
      const int slot = inst->GetPhysicsObject()->m_categoryIndex;
      ASSERT_GE(slot, 0) << when;
      for (b2Fixture *f = b->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        const auto *r = reinterpret_cast<const PhysicsFixtureFilter *>(f->GetUserData().pointer);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->category, World()->Category(slot).bit) << when;
        EXPECT_EQ(r->mask, World()->Category(slot).mask) << when;
        seen.push_back({inst->GetObjectIndex(), r});
      }
    }
    for (const Seen &a : seen)
      for (const Seen &b : seen) {
        const bool collide = (a.filter->mask & b.filter->category) != 0 && (a.filter->category & b.filter->mask) != 0;
        EXPECT_EQ(collide, Paired(a.object, b.object)) << when << ": objects " << a.object << ", " << b.object;
      }
  }
};

TEST_F(PhysicsFiltersTest, EveryOrderOfBindsLeavesEachFixtureWithItsSlot) {
  std::vector<int> order = {BOX, GROUND, GHOST};
  std::sort(order.begin(), order.end());
  int orders = 0;
  do {
    SCOPED_TRACE("order " + std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
    ASSERT_TRUE(Start(Game()));
    int x = 20;
    // Each object twice, the second iteration after a step, so that bodies
    // bound earlier have been through Box2D's pair search already.
    for (int round = 0; round < 2; ++round) {
      for (int object : order) {
        G("instance_create", Id(100001), {R(x), R(100), R(object)});
        x += 80;
        ExpectFiltersFollowTheSlots("after binding object " + std::to_string(object));
      }
      Step();
    }
    ++orders;
    TearDown();
    SetUp();
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(orders, 6);
}

// The box is bound alone: its object's only partner has no slot yet, so
// its mask is empty. A ground bound later where the box already stands
// claims a slot and widens the box's mask; the box's fixture, bound
// earlier, must filter with the widened mask for the two to collide.
TEST_F(PhysicsFiltersTest, LaterClaimMakesAnOverlappingBodyBoundEarlierCollide) {
  qfarchive::Game game = DefaultGame();
  game.rooms[0].gravityY = 0;
  game.rooms[0].instances = {At(BOX, 100, 100, 100001)};
  ASSERT_TRUE(Start(game));
  const int boxSlot = Body(100001)->m_categoryIndex;
  ASSERT_GE(boxSlot, 0);
  EXPECT_EQ(World()->Category(boxSlot).mask, 0u);
  Step(5);
  EXPECT_TRUE(hits[BOX].empty());

  const double ground = G("instance_create", Id(100001), {R(60), R(110), R(GROUND)});
  const int groundSlot = Body(static_cast<int>(ground))->m_categoryIndex;
  ASSERT_GE(groundSlot, 0);
  EXPECT_EQ(World()->Category(boxSlot).mask, World()->Category(groundSlot).bit);
  Step();
  ASSERT_FALSE(hits[BOX].empty());
  EXPECT_EQ(hits[BOX][0], static_cast<int>(ground));
  ASSERT_FALSE(hits[GROUND].empty());
  EXPECT_EQ(hits[GROUND][0], 100001);
}

// A ghost (paired with itself) rests inside a ground (paired with the box):
// both bound, their objects unpaired, so they pass through each other. Made
// a child of the box, the ghost object inherits the box's pairing with the
// ground; the next ghost bound, far away, claims it, widening the masks of
// the two slots bound earlier, and the two bodies that already overlap
// begin to collide.
TEST_F(PhysicsFiltersTest, LaterClaimMakesTwoBodiesAlreadyOverlappingCollide) {
  InitResourceFunctions(); // object_set_parent
  constexpr int kGhostHitsGhost = 12;
  On(kGhostHitsGhost, [](CInstance *, CInstance *) {});
  qfarchive::Game game = DefaultGame();
  game.objects[GHOST].events = {Ev(4, GHOST, kGhostHitsGhost)};
  game.rooms[0].gravityY = 0;
  game.rooms[0].instances = {At(GHOST, 90, 195, 100001), At(GROUND, 68, 200, 100002)};
  ASSERT_TRUE(Start(game));
  const int ghostSlot = Body(100001)->m_categoryIndex, groundSlot = Body(100002)->m_categoryIndex;
  ASSERT_GE(ghostSlot, 0);
  ASSERT_GE(groundSlot, 0);
  EXPECT_EQ(World()->Category(ghostSlot).mask & World()->Category(groundSlot).bit, 0u);
  Step(5);
  EXPECT_TRUE(hits[BOX].empty());
  EXPECT_TRUE(hits[GROUND].empty());
  EXPECT_FLOAT_EQ(Id(100001)->GetY(), 195); // no contact pushes it out

  G("object_set_parent", Id(100001), {R(GHOST), R(BOX)});
  Step(2);
  EXPECT_TRUE(hits[BOX].empty()); // the pairing waits for a claim
  G("instance_create", Id(100001), {R(400), R(100), R(GHOST)});
  EXPECT_NE(World()->Category(ghostSlot).mask & World()->Category(groundSlot).bit, 0u);
  Step();
  // The ghost's inherited event with the ground, and the ground's with the
  // box, which the ghost now descends from.
  ASSERT_FALSE(hits[BOX].empty());
  EXPECT_EQ(hits[BOX][0], 100002);
  ASSERT_FALSE(hits[GROUND].empty());
  EXPECT_EQ(hits[GROUND][0], 100001);
}

// The ghost's first fixture takes the ghost's own slot. Once the ghost
// object is made a child of the box (with as many partners), a fixture
// bound to the same body is given the box's slot; the next body made
// brings it back to its body's slot, as every fixture of a body filters.
TEST_F(PhysicsFiltersTest, FixtureOfAnotherSlotReturnsToItsBodysSlotAtTheNextBind) {
  InitResourceFunctions(); // object_set_parent
  qfarchive::Game game = DefaultGame();
  game.objects[GHOST].events = {Ev(4, GROUND, BOX_HITS_GROUND)};
  game.rooms[0].gravityY = 0;
  game.rooms[0].instances = {At(GHOST, 100, 100, 100001), At(BOX, 200, 100, 100002)};
  ASSERT_TRUE(Start(game));
  const int ghostSlot = Body(100001)->m_categoryIndex, boxSlot = Body(100002)->m_categoryIndex;
  ASSERT_GE(ghostSlot, 0);
  ASSERT_GE(boxSlot, 0);
  ASSERT_NE(ghostSlot, boxSlot);

  G("object_set_parent", Id(100001), {R(GHOST), R(BOX)});
  const double fixture = G("physics_fixture_create", Id(100001));
  G("physics_fixture_set_box_shape", Id(100001), {R(fixture), R(4), R(4)});
  G("physics_fixture_set_density", Id(100001), {R(fixture), R(0.5)});
  EXPECT_EQ(G("physics_fixture_bind", Id(100001), {R(fixture), R(100001)}), 1);
  G("physics_fixture_delete", Id(100001), {R(fixture)});
  auto categories = [&] {
    std::vector<uint32_t> out;
    for (b2Fixture *f = Body(100001)->m_body->GetFixtureList(); f != nullptr; f = f->GetNext())
      out.push_back(reinterpret_cast<const PhysicsFixtureFilter *>(f->GetUserData().pointer)->category);
    return out;
  };
  const uint32_t ghostBit = World()->Category(ghostSlot).bit, boxBit = World()->Category(boxSlot).bit;
  std::vector<uint32_t> bound = categories();
  std::sort(bound.begin(), bound.end());
  std::vector<uint32_t> expected = {std::min(ghostBit, boxBit), std::max(ghostBit, boxBit)};
  EXPECT_EQ(bound, expected); // the new fixture has the box's slot for now

  G("instance_create", Id(100001), {R(300), R(100), R(BOX)});
  EXPECT_EQ(categories(), (std::vector<uint32_t>{ghostBit, ghostBit}));
  for (b2Fixture *f = Body(100001)->m_body->GetFixtureList(); f != nullptr; f = f->GetNext())
    EXPECT_EQ(reinterpret_cast<const PhysicsFixtureFilter *>(f->GetUserData().pointer)->mask,
              World()->Category(ghostSlot).mask);
}

// Two ghosts (paired with each other) overlap, held by a joint that keeps
// them from colliding. Once the joint is deleted Box2D pairs them again only
// when their fixtures are filtered again: as when every fixture was filtered
// at each new body, that is at the next body made, or at once when a body
// was made since the last step.
class PhysicsJointReleaseTest : public PhysicsFiltersTest {
protected:
  static constexpr int kGhostHitsGhost = 12;
  void SetUp() override {
    PhysicsFiltersTest::SetUp();
    On(kGhostHitsGhost, [this](CInstance *, CInstance *other) { ghostHits.push_back(other->i_id); });
    qfarchive::Game game = DefaultGame();
    game.objects[GHOST].events = {Ev(4, GHOST, kGhostHitsGhost)};
    game.rooms[0].gravityY = 0;
    game.rooms[0].instances = {At(GHOST, 100, 100, 100001), At(GHOST, 108, 100, 100002)};
    ASSERT_TRUE(Start(game));
    joint = G("physics_joint_distance_create", Id(100001),
              {R(100001), R(100002), R(108), R(108), R(116), R(108), R(0)});
    ASSERT_GE(joint, 0);
    Step(3);
    ASSERT_TRUE(ghostHits.empty());
  }
  void DeleteJoint() { G("physics_joint_delete", Id(100001), {R(joint)}); }
  void MakeBody() { G("instance_create", Id(100001), {R(400), R(100), R(GHOST)}); }
  void ExpectThePairHit() {
    ASSERT_EQ(ghostHits.size(), 2u);
    EXPECT_EQ(ghostHits[0] + ghostHits[1], 100001 + 100002);
  }

  double joint = -1;
  std::vector<int> ghostHits;
};

TEST_F(PhysicsJointReleaseTest, ReleasedBodiesCollideFromTheNextBind) {
  DeleteJoint();
  Step(3);
  EXPECT_TRUE(ghostHits.empty()); // nothing moved, so nothing was paired again
  MakeBody();
  Step();
  ExpectThePairHit();
}

TEST_F(PhysicsJointReleaseTest, ReleasedAfterABindTheyCollideInTheSameStep) {
  MakeBody();
  DeleteJoint();
  Step();
  ExpectThePairHit();
}

} // namespace
} // namespace phystest
