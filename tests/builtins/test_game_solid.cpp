// The collision pass with solid instances, on real boxes in a room read from a
// writer-made archive: where a solid instance or its other stands while the
// collision event runs, and where both end after it.
#include "GameFixture.h"

#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_EventPasses.h"
#include "Files/Object/Object_Lists.h"

#include <cmath>
#include <vector>

namespace gametest {
namespace {

enum SolidObjects { SOLID_MOVER, SOLID_WALL };
enum SolidSlots { SOLID_HIT = 1 };

struct SolidPlace {
  float x, y;
};

class SolidPass : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    qfarchive::Game game;
    game.pageEntries.resize(1);
    game.sprites = {BoxSprite(16, 16)};
    game.objects.resize(2);
    game.objects[SOLID_MOVER].name = "obj_mover";
    game.objects[SOLID_MOVER].sprite = 0;
    game.objects[SOLID_MOVER].events = {Ev(4, SOLID_WALL, SOLID_HIT)};
    game.objects[SOLID_WALL].name = "obj_wall";
    game.objects[SOLID_WALL].sprite = 0;
    qfarchive::Room room;
    room.name = "rm_solid";
    room.width = 640;
    room.height = 480;
    room.instances = {At(SOLID_MOVER, 10, 0, 100001), At(SOLID_WALL, 24, 0, 100002)};
    game.rooms = {room};
    game.header.roomOrder = {0};
    game.header.lastInstanceId = 100010;
    ASSERT_TRUE(Load(game));
    ObjectLists_Build();
    Enter(0);
    mover = Id(100001);
    wall = Id(100002);
    ASSERT_NE(mover, nullptr);
    ASSERT_NE(wall, nullptr);
  }

  // Puts an instance where this step's movement left it, coming from `from`.
  static void Moved(CInstance *inst, SolidPlace from, SolidPlace to, float hspeed) {
    inst->SetXPrevious(from.x);
    inst->SetYPrevious(from.y);
    inst->SetPosition(to.x, to.y);
    inst->SetHSpeed(hspeed);
    inst->SetVSpeed(0);
  }

  CInstance *mover = nullptr, *wall = nullptr;
};

// The mover's 16-pixel box came from x 0 to x 10 (speed 10) and meets the
// wall's box at x 24 (10..25 against 24..39).
TEST_F(SolidPass, SolidInstancesStandBackForTheEventAndMoveOnlyWhenFreed) {
  struct Case {
    const char *what;
    bool moverSolid, wallSolid;
    SolidPlace wallFrom;
    float wallSpeed;
    // The speeds the event gives the mover and the wall; NAN leaves them.
    float moverTurn, wallTurn;
    SolidPlace moverSeen, wallSeen, moverAfter, wallAfter;
    float moverPathAfter;
  };
  const float keep = NAN;
  const Case cases[] = {
      // Nothing solid: nobody is moved back, before or after the event.
      {"neither solid", false, false, {24, 0}, 0, keep, keep, {10, 0}, {24, 0}, {10, 0}, {24, 0}, 0.5f},
      // A solid wall: the mover stands at its previous place (0) in the
      // event; its move by 10 meets the wall again, so it is put back to 0.
      {"solid wall, move blocked", false, true, {24, 0}, 0, keep, keep, {0, 0}, {24, 0}, {0, 0}, {24, 0}, 0.25f},
      // The event turns the mover round: 0 - 10 = -10 is clear of the wall.
      {"solid wall, turned round", false, true, {24, 0}, 0, -10, keep, {0, 0}, {24, 0}, {-10, 0}, {24, 0}, 0.25f},
      // A solid mover and a wall that came from 40 at speed -16: both stand
      // back (0 and 40); the moves to 10 and 24 overlap again, so both go back.
      {"solid mover, both blocked", true, false, {40, 0}, -16, keep, keep, {0, 0}, {40, 0}, {0, 0}, {40, 0}, 0.25f},
      // Both sent apart by the event: -10 and 40 + 16 = 56 are clear.
      {"solid mover, both freed", true, false, {40, 0}, -16, -10, 16, {0, 0}, {40, 0}, {-10, 0}, {56, 0}, 0.25f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    mover->SetSolid(c.moverSolid);
    wall->SetSolid(c.wallSolid);
    Moved(mover, {0, 0}, {10, 0}, 10);
    Moved(wall, c.wallFrom, {24, 0}, c.wallSpeed);
    mover->SetPathPositionPrevious(0.25f);
    mover->SetPathPosition(0.5f);
    std::vector<SolidPlace> seen;
    int runs = 0;
    On(SOLID_HIT, [&](CInstance *self, CInstance *other) {
      ++runs;
      EXPECT_EQ(self, mover);
      EXPECT_EQ(other, wall);
      seen = {{self->i_x, self->i_y}, {other->i_x, other->i_y}};
      if (!std::isnan(c.moverTurn)) self->SetHSpeed(c.moverTurn);
      if (!std::isnan(c.wallTurn)) other->SetHSpeed(c.wallTurn);
    });
    HandleCollision();
    ASSERT_EQ(runs, 1);
    EXPECT_EQ(seen[0].x, c.moverSeen.x);
    EXPECT_EQ(seen[0].y, c.moverSeen.y);
    EXPECT_EQ(seen[1].x, c.wallSeen.x);
    EXPECT_EQ(seen[1].y, c.wallSeen.y);
    EXPECT_EQ(mover->i_x, c.moverAfter.x);
    EXPECT_EQ(mover->i_y, c.moverAfter.y);
    EXPECT_EQ(wall->i_x, c.wallAfter.x);
    EXPECT_EQ(wall->i_y, c.wallAfter.y);
    EXPECT_EQ(mover->GetPathPosition(), c.moverPathAfter);
    // Where the pass leaves them, the boxes are those of their places.
    EXPECT_EQ(G("collision_point", mover, {R(c.moverAfter.x), R(c.moverAfter.y), R(SOLID_MOVER), R(0), R(0)}),
              100001);
  }
}

} // namespace
} // namespace gametest
