// The collision category table: slots claimed in order, masks widened both
// ways, parents sharing a slot with children of the same partner count, an
// object paired with itself, and the 33rd object refused.
#include "PhysicsFixture.h"

#include "Files/Object/Instance_Class.h"
#include "Files/Physics/PhysicsFixture_Class.h"

#include <string>

namespace phystest {
namespace {

using gametest::At;
using gametest::Ev;

// Loads small games whose collision events decide which objects may touch, then reads the slots
// the world handed out. A body's m_categoryIndex picks an entry in the world's table, and the
// fixture's user data points to a filter that carries the same bit and mask. Since the slots are
// settled as the game starts, each test edits its game before calling Start.
class PhysicsCategoriesTest : public PhysicsGame {};

TEST_F(PhysicsCategoriesTest, PairedObjectsClaimSlotsAndSeeEachOther) {
  ASSERT_TRUE(Start(DefaultGame()));
  const int box = Body(100001)->m_categoryIndex, ground = Body(100002)->m_categoryIndex;
  ASSERT_EQ(box, 0);
  ASSERT_EQ(ground, 1);
  // Slot n owns bit 1 << n: the box has bit 1 and the ground bit 2. Each mask holds the other's
  // bit, so the masks are 2 and 1.
  EXPECT_EQ(World()->Category(0).objectIndex, BOX);
  EXPECT_EQ(World()->Category(0).bit, 1u);
  EXPECT_EQ(World()->Category(0).mask, 2u);
  EXPECT_EQ(World()->Category(1).mask, 1u);
  // The fixture bound first was refreshed with the mask widened later.
  b2Fixture *f = Body(100001)->m_body->GetFixtureList();
  const auto *filter = reinterpret_cast<const PhysicsFixtureFilter *>(f->GetUserData().pointer);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->category, 1u);
  EXPECT_EQ(filter->mask, 2u);
}

TEST_F(PhysicsCategoriesTest, ChildWithTheSamePartnerCountSharesItsParentsSlot) {
  qfarchive::Game game = DefaultGame();
  game.objects[GHOST].parent = BOX;
  // One partner, the ground, just like the parent BOX, so the two can share a slot.
  game.objects[GHOST].events = {Ev(4, GROUND, BOX_HITS_GROUND)};
  game.objects[PLAIN].usesPhysics = true;
  game.objects[PLAIN].parent = BOX;
  // Pairing with itself as well makes two partners against the parent's one, so this child needs
  // its own slot.
  game.objects[PLAIN].events = {Ev(4, GROUND, BOX_HITS_GROUND), Ev(4, PLAIN, BOX_HITS_GROUND)};
  game.rooms[0].instances.push_back(At(GHOST, 200, 100, 100003));
  game.rooms[0].instances.push_back(At(PLAIN, 300, 100, 100004));
  ASSERT_TRUE(Start(game));
  EXPECT_EQ(Body(100003)->m_categoryIndex, Body(100001)->m_categoryIndex);
  EXPECT_NE(Body(100004)->m_categoryIndex, Body(100001)->m_categoryIndex); // two partners
  EXPECT_EQ(World()->CategoryRepresentative(GHOST), BOX);
  EXPECT_EQ(World()->CategoryRepresentative(PLAIN), PLAIN);
}

TEST_F(PhysicsCategoriesTest, ObjectPairedWithItselfCollidesWithItself) {
  qfarchive::Game game = DefaultGame();
  game.objects[GHOST].events = {Ev(4, GHOST, BOX_HITS_GROUND)};
  game.rooms[0].instances = {At(GHOST, 100, 100, 100001)};
  ASSERT_TRUE(Start(game));
  const int slot = Body(100001)->m_categoryIndex;
  ASSERT_GE(slot, 0);
  // An object may meet others of its kind only if its mask contains its own bit.
  EXPECT_EQ(World()->Category(slot).mask & World()->Category(slot).bit, World()->Category(slot).bit);
}

TEST_F(PhysicsCategoriesTest, TheThirtyThirdObjectGetsNoSlot) {
  qfarchive::Game game = DefaultGame();
  game.objects.clear();
  game.rooms[0].instances.clear();
  for (int i = 0; i < 33; ++i) {
    qfarchive::Object o = BoxObject(("obj_" + std::to_string(i)).c_str(), 0, 16, 16, 0.5f);
    // Each object is paired with itself alone, so each asks for a slot and none can share.
    o.events = {Ev(4, i, BOX_HITS_GROUND)};
    game.objects.push_back(o);
    game.rooms[0].instances.push_back(At(i, 20 * i, 0, 100001 + i));
  }
  game.header.lastInstanceId = 100100;
  ASSERT_TRUE(Start(game));
  EXPECT_EQ(Body(100033)->m_categoryIndex, -1);
  // Ids start at 100001, so 100032 is obj_31 in the last slot, 31, and 100033 is obj_32, which
  // comes too late.
  EXPECT_EQ(Body(100032)->m_categoryIndex, 31);
  EXPECT_TRUE(Reported("Unable to assign a collision category for object obj_32.\n"
                       "Consider using parenting to reduce collision overheads where possible."));
  b2Fixture *f = Body(100033)->m_body->GetFixtureList();
  const auto *filter = reinterpret_cast<const PhysicsFixtureFilter *>(f->GetUserData().pointer);
  // With no bit and an empty mask the fixture matches no category, so the object stays in the
  // world but collides with nothing.
  EXPECT_EQ(filter->category, 0u);
  EXPECT_EQ(filter->mask, 0u);
}

} // namespace
} // namespace phystest
