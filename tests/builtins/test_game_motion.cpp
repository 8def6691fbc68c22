// Motion built-ins on self in a writer-made room: free-place tests, grids,
// contact and outside moves, bounces, wrapping, motion vectors, distances and
// the random placement.
#include "GameFixture.h"

#include "Files/Base/Random.h"
#include "Files/Function/Function.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Command.h"

#include <cmath>
#include <vector>

namespace gametest {
namespace {

// The numbers index game.objects and match the names in SetUp. Several rows below use them through
// rounding or truncation, so their order matters there too.
enum Objects { MOVER, WALL, PASSIVE, BIGWALL };

// The fixture only loads the two rooms, which start without instances. Each test enters the room
// it needs and then puts its own instances there, so the positions in a test can be read from its
// first lines.
class MotionBuiltins : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    qfarchive::Game game;
    game.pageEntries.resize(1);
    // A box includes its last pixel: the small sprite at x covers x to x + 15, the large one x to
    // x + 399. The limits in the tests follow from this.
    game.sprites = {BoxSprite(16, 16), BoxSprite(400, 200)};
    game.objects.resize(4);
    const char *names[] = {"obj_mover", "obj_wall", "obj_passive", "obj_bigwall"};
    for (int i = 0; i < 4; ++i) {
      game.objects[static_cast<size_t>(i)].name = names[i];
      game.objects[static_cast<size_t>(i)].sprite = 0;
    }
    // WALL and BIGWALL are solid and PASSIVE is not, which is what separates the _solid forms from
    // the _all forms.
    game.objects[WALL].solid = true;
    game.objects[BIGWALL].solid = true;
    game.objects[BIGWALL].sprite = 1;
    game.rooms.resize(2);
    game.rooms[0].name = "rm_wide";
    game.rooms[0].width = 200;
    game.rooms[0].height = 100;
    game.rooms[1].name = "rm_narrow"; // one pixel narrower than the mover
    game.rooms[1].width = 15;
    game.rooms[1].height = 15;
    game.header.roomOrder = {0, 1};
    ASSERT_TRUE(Load(game));
  }
  CInstance *Put(int object, float x, float y) { return m_room->CreateInstance(x, y, object); }
  // Moves an instance directly, with no collision test. Inside this fixture the name hides the
  // helper that describes instances of a room.
  void At(CInstance *i, float x, float y) { i->SetPosition(x, y); }
};

TEST_F(MotionBuiltins, FreePlaces) {
  Enter(0);
  CInstance *me = Put(MOVER, 0, 0);
  CInstance *passive = Put(PASSIVE, 0, 50);
  Put(WALL, 100, 0);
  // At x = 84 the mover covers 84 to 99 and clears the wall that starts at 100; at 85 it overlaps
  // by one pixel. In the same way y = 34 clears the passive box at 50 and 35 does not. At (0, 50)
  // the place is free but not empty, since PASSIVE is not solid.
  struct Case {
    const char *name;
    double x, y, expected;
  } cases[] = {
      {"place_free", 0, 0, 1},   {"place_empty", 0, 0, 1},  {"place_free", 84, 0, 1},  {"place_free", 85, 0, 0},
      {"place_free", 90, 10, 0}, {"place_free", 90, 16, 1}, {"place_free", 0, 50, 1},  {"place_empty", 0, 50, 0},
      {"place_empty", 0, 34, 1}, {"place_empty", 0, 35, 0}, {"place_empty", 84, 0, 1}, {"place_empty", 85, 0, 0},
  };
  for (const Case &k : cases) {
    EXPECT_EQ(G(k.name, me, {R(k.x), R(k.y)}), k.expected) << k.name << "(" << k.x << ", " << k.y << ")";
    // The test is made for another position, but self must stand where it was afterwards, or the
    // next row would start from the wrong place.
    EXPECT_EQ(me->i_x, 0.0f);
    EXPECT_EQ(me->i_y, 0.0f);
  }
  EXPECT_TRUE(Place_Free(me, 84, 0));
  EXPECT_FALSE(Place_Free(me, 85, 0));
  // The place test of self moved onto itself never counts self.
  EXPECT_EQ(G("place_empty", passive, {R(0), R(50)}), 1);
}

TEST_F(MotionBuiltins, PlaceMeetingTakesSelfAndOther) {
  Enter(0);
  CInstance *me = Put(MOVER, 0, 0);
  CInstance *passive = Put(PASSIVE, 0, 50);
  CInstance *wall = Put(WALL, 100, 0);
  // Only -2 needs an other and gives 0 without one. Self is never met, neither through -1 nor
  // through its own id. The object number is rounded, so 0.6 means WALL.
  struct Case {
    double x, y, obj;
    CInstance *other;
    double expected;
  } cases[] = {
      {90, 0, WALL, nullptr, 1},
      {90, 0, -3, nullptr, 1},
      {90, 0, PASSIVE, nullptr, 0},
      {0, 45, PASSIVE, nullptr, 1},
      {0, 45, -2, passive, 1},
      {0, 45, -2, wall, 0},
      {0, 45, -2, nullptr, 0},
      {0, 0, -1, nullptr, 0},
      {0, 0, double(me->i_id), nullptr, 0},
      {90, 0, double(wall->i_id), nullptr, 1},
      {90, 0, 0.6, nullptr, 1},
      {0, 45, 1.5, nullptr, 1}, // 1.5 rounds to 2
  };
  for (const Case &k : cases)
    EXPECT_EQ(G("place_meeting", me, {R(k.x), R(k.y), R(k.obj)}, k.other), k.expected)
        << "(" << k.x << ", " << k.y << ", " << k.obj << ")";
  EXPECT_EQ(me->i_x, 0.0f);
}

TEST_F(MotionBuiltins, GridTests) {
  Enter(0);
  CInstance *me = Put(MOVER, 0, 0);
  // A step of 0 or less leaves its axis out of the test, so (33, 49) passes with -4 and -1. Small
  // float errors are allowed on both sides of a multiple: 32.0005 and 31.9995 pass for 16, while
  // 32.5 does not.
  struct Case {
    float x, y;
    double hs, vs, expected;
  } cases[] = {
      {32.0005f, 48, 16, 16, 1},
      {32.5f, 48, 16, 16, 0},
      {32, 49, 16, 16, 0},
      {32, 49, 16, 0, 1},
      {33, 48, 0, 16, 1},
      {33, 49, -4, -1, 1},
      {31.9995f, 47.9995f, 16, 16, 1},
      {24, 24, 16, 16, 0},
  };
  for (const Case &k : cases) {
    At(me, k.x, k.y);
    EXPECT_EQ(G("place_snapped", me, {R(k.hs), R(k.vs)}), k.expected) << k.x << ", " << k.y;
  }
  // Each axis goes to the nearest multiple: 24 / 16 is 1.5 and gives 32, 40 / 16 is 2.5 and gives
  // 32 as well. For -9 the quotient -0.56 rounds to -1, so it lands on -16. A step of 0 or less
  // keeps the coordinate.
  struct Snap {
    float x, y;
    double hs, vs;
    float ex, ey;
  } snaps[] = {
      {37, 37, 0, 16, 37, 32},    {24, 40, 16, 16, 32, 32}, // halves go to the even multiple
      {-9, 7.9f, 16, 16, -16, 0}, {5, 5, -1, 0, 5, 5},      {10, 13, 4, 4, 8, 12},
  };
  for (const Snap &k : snaps) {
    At(me, k.x, k.y);
    G("move_snap", me, {R(k.hs), R(k.vs)});
    EXPECT_FLOAT_EQ(me->i_x, k.ex) << k.x;
    EXPECT_FLOAT_EQ(me->i_y, k.ey) << k.y;
  }
  At(me, 24, 40);
  // The native form follows the same rules: the vertical step of 0 keeps y at 40, which a step of
  // 16 would have moved to 32.
  Move_Snap(me, 16, 0);
  EXPECT_FLOAT_EQ(me->i_x, 32);
  EXPECT_FLOAT_EQ(me->i_y, 40);
}

TEST_F(MotionBuiltins, MotionVectors) {
  Enter(0);
  CInstance *me = Put(MOVER, 0, 0);
  // The target is 50 away, so a speed of 5 splits into 5 * 30 / 50 = 3 across and 5 * 40 / 50 = 4
  // down. Angles run counterclockwise while y grows downwards, so the direction is 360 - 53.1301.
  G("move_towards_point", me, {R(30), R(40), R(5)});
  EXPECT_NEAR(me->i_hspeed, 3, 1e-4);
  EXPECT_NEAR(me->i_vspeed, 4, 1e-4);
  EXPECT_NEAR(me->i_direction, 306.8699, 1e-3);
  EXPECT_FLOAT_EQ(me->i_speed, 5);

  struct Case {
    double dir, speed;
    float direction, hspeed, vspeed;
  } cases[] = {{450, 2, 90, 0, -2}, {-90, 3, 270, 0, 3}, {180, 1, 180, -1, 0}, {720, 4, 0, 4, 0}};
  // The stored direction is brought into the range from 0 up to 360: 450 becomes 90, -90 becomes
  // 270 and 720 becomes 0. Direction 90 points up, hence the negative vspeed.
  for (const Case &k : cases) {
    G("motion_set", me, {R(k.dir), R(k.speed)});
    EXPECT_NEAR(me->i_direction, k.direction, 1e-4) << k.dir;
    EXPECT_NEAR(me->i_hspeed, k.hspeed, 1e-4) << k.dir;
    EXPECT_NEAR(me->i_vspeed, k.vspeed, 1e-4) << k.dir;
  }
  // The motion has to be cleared first, because motion_add builds on what is there and the last
  // row left a speed of 4.
  Motion_Set(me, 0, 0);
  EXPECT_FLOAT_EQ(me->i_speed, 0);
  G("motion_add", me, {R(0), R(3)});
  // Adding 4 upwards to 3 rightwards gives the vector (3, -4), with length 5 and an angle of
  // 53.1301.
  G("motion_add", me, {R(90), R(4)});
  EXPECT_NEAR(me->i_hspeed, 3, 1e-4);
  EXPECT_NEAR(me->i_vspeed, -4, 1e-4);
  EXPECT_NEAR(me->i_speed, 5, 1e-4);
  EXPECT_NEAR(me->i_direction, 53.1301, 1e-3);
}

TEST_F(MotionBuiltins, ContactMovesStopTouching) {
  Enter(0);
  CInstance *me = Put(MOVER, 0, 0);
  CInstance *passive = Put(PASSIVE, 50, 40);
  Put(WALL, 100, 0);
  // The last argument limits the distance. Neither 0 here nor -5 further down means standing
  // still: both let self run until it touches something or the built-in limit is reached.
  G("move_contact_solid", me, {R(0), R(0)});
  EXPECT_FLOAT_EQ(me->i_x, 84); // box 84..99, the wall starts at 100
  EXPECT_FLOAT_EQ(me->i_y, 0);
  At(me, 0, 0);
  // Ten pixels do not reach the wall, so the limit ends the move.
  G("move_contact_solid", me, {R(0), R(10)});
  EXPECT_FLOAT_EQ(me->i_x, 10);
  At(me, 0, 40);
  // At y = 40 the mover passes below the wall, which ends at y = 15, and meets only the passive
  // box.
  G("move_contact_all", me, {R(0), R(-5)});
  EXPECT_FLOAT_EQ(me->i_x, 34); // the passive box starts at 50
  At(me, 0, 40);
  G("move_contact_solid", me, {R(0), R(150)});
  EXPECT_FLOAT_EQ(me->i_x, 150); // passive instances do not stop the solid form
  // Overlapping already: no move at all.
  At(me, 95, 0);
  G("move_contact_solid", me, {R(0), R(0)});
  EXPECT_FLOAT_EQ(me->i_x, 95);
  // Without an obstacle the move ends after 1000 steps.
  At(passive, 500, 500);
  At(me, 0, 40);
  G("move_contact_all", me, {R(0), R(0)});
  EXPECT_FLOAT_EQ(me->i_x, 1000);
}

TEST_F(MotionBuiltins, OutsideMovesStopWhenFree) {
  Enter(0);
  CInstance *me = Put(MOVER, 100, 0);
  Put(BIGWALL, 100, 0); // 400 x 200
  // The solid box covers 100 to 499 across and 0 to 199 down. Five pixels upwards are not enough
  // to leave it, and the move ends there instead of going back.
  G("move_outside_solid", me, {R(90), R(5)});
  EXPECT_NEAR(me->i_x, 100, 1e-3);
  EXPECT_NEAR(me->i_y, -5, 1e-3); // at most five steps up, still inside
  At(me, 100, 0);
  // Going left, self comes free at 84, where its box ends at 99. The limit of 0 again stands for
  // the long default.
  G("move_outside_solid", me, {R(180), R(0)});
  EXPECT_NEAR(me->i_x, 84, 1e-3);
  At(me, 10, 0);
  G("move_outside_all", me, {R(0), R(100)});
  EXPECT_FLOAT_EQ(me->i_x, 10); // free where it is
  // move_contact picks the outside move when self is stuck.
  At(me, 104, 0);
  // At 104 the mover overlaps the solid box, so it is moved out to the left and not towards a
  // contact.
  G("move_contact", me, {R(180)});
  EXPECT_NEAR(me->i_x, 84, 1e-3);
  G("move_contact", me, {R(0)});
  EXPECT_NEAR(me->i_x, 84, 1e-3); // already touching: the contact move stays
  At(me, 0, 0);
  G("move_contact", me, {R(0)});
  EXPECT_NEAR(me->i_x, 84, 1e-3);
}

TEST_F(MotionBuiltins, BouncesReverseTheBlockedComponents) {
  Enter(0);
  CInstance *me = Put(MOVER, 80, 80);
  CInstance *right = Put(WALL, 100, 80);
  CInstance *below = Put(WALL, 80, 100);
  // Into a corner: both reversed.
  me->SetHSpeed(5);
  me->SetVSpeed(5);
  // One step ahead the box would cover 85 to 100, which touches the wall on the right, and
  // likewise the one below. Each axis is tried by itself.
  G("move_bounce_solid", me, {R(0)});
  EXPECT_FLOAT_EQ(me->i_hspeed, -5);
  EXPECT_FLOAT_EQ(me->i_vspeed, -5);
  // Only the wall on the right: hspeed alone.
  At(below, 300, 300);
  me->SetHSpeed(5);
  me->SetVSpeed(5);
  G("move_bounce", me, {R(0)});
  EXPECT_FLOAT_EQ(me->i_hspeed, -5);
  EXPECT_FLOAT_EQ(me->i_vspeed, 5);
  // Only the diagonal blocked: both reversed.
  At(right, 100, 100);
  me->SetHSpeed(5);
  me->SetVSpeed(5);
  // Moving only across or only down stays clear of the wall at (100, 100). Only the combined step
  // to (85, 85) hits it, and then both speeds turn round.
  G("move_bounce_solid", me, {R(0)});
  EXPECT_FLOAT_EQ(me->i_hspeed, -5);
  EXPECT_FLOAT_EQ(me->i_vspeed, -5);
  // Nothing in the way: unchanged.
  At(right, 300, 0);
  me->SetHSpeed(5);
  me->SetVSpeed(5);
  G("move_bounce_solid", me, {R(0)});
  EXPECT_FLOAT_EQ(me->i_hspeed, 5);
  EXPECT_FLOAT_EQ(me->i_vspeed, 5);
  // A passive instance counts only for the _all form.
  CInstance *passive = Put(PASSIVE, 100, 80);
  // The passive box is right in the path, yet the solid form leaves the speed alone.
  G("move_bounce_solid", me, {R(0)});
  EXPECT_FLOAT_EQ(me->i_hspeed, 5);
  G("move_bounce_all", me, {R(0)});
  EXPECT_FLOAT_EQ(me->i_hspeed, -5);
  EXPECT_FLOAT_EQ(me->i_vspeed, 5);
  // Stuck in it: back to the previous position first.
  At(passive, 80, 80);
  me->SetXPrevious(40);
  me->SetYPrevious(40);
  G("move_bounce_all", me, {R(0)});
  EXPECT_FLOAT_EQ(me->i_x, 40);
  EXPECT_FLOAT_EQ(me->i_y, 40);
}

TEST_F(MotionBuiltins, AFewStepsOfMotion) {
  Enter(0); // 200 x 100
  CInstance *me = Put(MOVER, 60, 0);
  Put(WALL, 100, 0);
  G("motion_set", me, {R(0), R(8)});
  std::vector<float> xs;
  for (int step = 0; step < 6; ++step) {
    // The previous position must be stored before the move, because the bounce returns to it when
    // self ends up inside the wall.
    me->SetXPrevious(me->i_x);
    me->SetYPrevious(me->i_y);
    HandleInstanceMovement(false);
    // The first three steps give 68, 76 and 84. The fourth reaches 92, overlaps the wall, and is
    // put back to 84 with the speed reversed, so the next two give 76 and 68.
    if (G("place_free", me, {R(me->i_x), R(me->i_y)}) == 0) G("move_bounce_solid", me, {R(0)});
    xs.push_back(me->i_x);
  }
  // 92 would overlap the wall: back to 84 and reversed.
  EXPECT_EQ(xs, (std::vector<float>{68, 76, 84, 84, 76, 68}));
  EXPECT_FLOAT_EQ(me->i_hspeed, -8);
  // Reversing hspeed also brings the direction up to date, here from 0 to 180.
  EXPECT_FLOAT_EQ(me->i_direction, 180);

  At(me, 3, 50);
  G("motion_set", me, {R(180), R(5)});
  for (int step = 0; step < 2; ++step) {
    HandleInstanceMovement(false);
    G("move_wrap", me, {R(1), R(1), R(0)});
  }
  EXPECT_FLOAT_EQ(me->i_x, 193); // -2 wrapped to 198, then 193
  EXPECT_FLOAT_EQ(me->i_y, 50);
}

TEST_F(MotionBuiltins, WrapIsStrictAndUsesTheMargin) {
  Enter(0); // 200 x 100
  CInstance *me = Put(MOVER, 0, 0);
  // An instance wraps only when it is beyond the edge plus the margin: 200 and -10 stay, 201 and
  // -11 do not. The shift is the room size plus twice the margin, so with margin 10 the value -11
  // becomes -11 + 220 = 209 and 211 becomes -9. The two switches round: 0.4 is off and 0.6 is on.
  struct Case {
    float x, y;
    double hor, vert, margin;
    float ex, ey;
  } cases[] = {
      {-1, 5, 1, 0, 0, 199, 5},      {200, 5, 1, 0, 0, 200, 5},  {201, 5, 1, 0, 0, 1, 5},
      {-11, 5, 1, 0, 10, 209, 5},    {-10, 5, 1, 0, 10, -10, 5}, {211, 5, 1, 0, 10, -9, 5},
      {-1, -1, 0, 1, 0, -1, 99},     {5, 101, 0, 1, 0, 5, 1},    {5, 100, 0, 1, 0, 5, 100},
      {-1, -1, 0.4, 0.6, 0, -1, 99}, {-1, -1, 1, 1, 0, 199, 99},
  };
  for (const Case &k : cases) {
    At(me, k.x, k.y);
    // Wrapping looks at the position alone, so it has to work for an instance that is standing
    // still, and it leaves the speed as it is.
    me->SetHSpeed(0);
    G("move_wrap", me, {R(k.hor), R(k.vert), R(k.margin)});
    EXPECT_FLOAT_EQ(me->i_x, k.ex) << k.x << ", " << k.y;
    EXPECT_FLOAT_EQ(me->i_y, k.ey) << k.x << ", " << k.y;
    EXPECT_FLOAT_EQ(me->i_hspeed, 0);
  }
}

TEST_F(MotionBuiltins, DistanceToPointFromTheBox) {
  Enter(0);
  CInstance *me = Put(MOVER, 0, 0); // box 0..15
  // The distance is measured to the nearest edge of the box and is 0 inside it or on its edge. For
  // (20, 27) the gaps are 5 and 12, which gives 13; for (-3, -4) they are 3 and 4, which gives 5.
  struct Case {
    double x, y, expected;
  } cases[] = {{5, 5, 0}, {15, 15, 0}, {20, 5, 5}, {20, 27, 13}, {-3, -4, 5}, {0, -2, 2}, {15.5, 0, 0.5}};
  for (const Case &k : cases) EXPECT_DOUBLE_EQ(G("distance_to_point", me, {R(k.x), R(k.y)}), k.expected) << k.x;
}

TEST_F(MotionBuiltins, DistanceToObjectBetweenBoxes) {
  Enter(0);
  CInstance *me = Put(MOVER, 0, 0);
  // 1000000 is the answer when there is nothing to measure to. Self does not count, so a lone
  // MOVER asking for MOVER gets it too.
  EXPECT_EQ(G("distance_to_object", me, {R(MOVER)}), 1000000); // only itself
  EXPECT_EQ(G("distance_to_object", me, {R(WALL)}), 1000000);  // none
  CInstance *wall = Put(WALL, 100, 0);
  CInstance *touching = Put(PASSIVE, 15, 40);
  // The gap runs between facing edges: 100 - 15 = 85 to the wall. The passive box at (15, 40)
  // shares column 15 with self, so only the vertical gap of 40 - 15 = 25 counts. The object number
  // is truncated: 1.7 means WALL, where 2 would have given 25.
  struct Case {
    double obj;
    CInstance *other;
    double expected;
  } cases[] = {
      {WALL, nullptr, 85},    {PASSIVE, nullptr, 25},    {-3, nullptr, 25}, {100000 + 0.0, nullptr, 1000000},
      {-1, nullptr, 1000000}, {-4, nullptr, 1000000},    {-2, wall, 85},    {-2, nullptr, 1000000},
      {-2, me, 1000000},      {WALL + 0.7, nullptr, 85},
  };
  for (const Case &k : cases) EXPECT_FLOAT_EQ(G("distance_to_object", me, {R(k.obj)}, k.other), k.expected) << k.obj;
  EXPECT_FLOAT_EQ(G("distance_to_object", me, {R(wall->i_id)}), 85);
  At(touching, 16, 0); // left edge one past self's right edge
  EXPECT_FLOAT_EQ(G("distance_to_object", me, {R(PASSIVE)}), 1);
  // Overlapping boxes have distance 0, not a negative one.
  At(touching, 10, 10);
  EXPECT_FLOAT_EQ(G("distance_to_object", me, {R(PASSIVE)}), 0);
  // The wall is only marked, so its pointer and id can still be read below. Neither the object nor
  // the id leads to it any more.
  G("instance_destroy", wall);
  EXPECT_FLOAT_EQ(G("distance_to_object", me, {R(WALL)}), 1000000);
  EXPECT_FLOAT_EQ(G("distance_to_object", me, {R(wall->i_id)}), 1000000);
}

TEST_F(MotionBuiltins, RandomPlacesAreFreeOnTheGridAndRepeatForASeed) {
  Enter(0);
  CInstance *me = Put(MOVER, 50, 50);
  Put(WALL, 0, 0);
  // Keeps where the first round ended. The second round starts from that place instead of (50, 50)
  // and must still end there, so the result depends on the seed alone.
  float first[2] = {0, 0};
  for (int round = 0; round < 2; ++round) {
    Random_Seed(1234);
    for (int i = 0; i < 40; ++i) {
      G("move_random", me, {R(16), R(16)});
      EXPECT_EQ(std::fmod(me->i_x, 16.0f), 0.0f);
      EXPECT_EQ(std::fmod(me->i_y, 16.0f), 0.0f);
      EXPECT_GE(me->i_x, 0);
      EXPECT_LT(me->i_x, 185); // the box stays in the room
      EXPECT_LT(me->i_y, 85);
      EXPECT_EQ(G("place_free", me, {R(me->i_x), R(me->i_y)}), 1);
      // The corner is on the grid but taken by the wall, so it must never be chosen.
      EXPECT_FALSE(me->i_x == 0 && me->i_y == 0);
    }
    if (round == 0) {
      first[0] = me->i_x;
      first[1] = me->i_y;
    } else {
      EXPECT_EQ(me->i_x, first[0]);
      EXPECT_EQ(me->i_y, first[1]);
    }
  }
}

TEST_F(MotionBuiltins, RandomStaysPutWhenEveryPlaceIsBlocked) {
  Enter(0);
  CInstance *me = Put(MOVER, 33, 44);
  // This covers -100 to 299 across and -50 to 149 down, which is the whole 200 x 100 room.
  Put(BIGWALL, -100, -50);
  Random_Seed(7);
  G("move_random", me, {R(0), R(0)});
  EXPECT_FLOAT_EQ(me->i_x, 33);
  EXPECT_FLOAT_EQ(me->i_y, 44);
  // 100 tries of two draws each were made.
  uint32_t after = Random_Next();
  // The same seed is run again and 200 numbers are thrown away. The next one matches only if
  // move_random drew exactly that many before it gave up.
  Random_Seed(7);
  for (int i = 0; i < 200; ++i) Random_Next();
  EXPECT_EQ(Random_Next(), after);
}

TEST_F(MotionBuiltins, RandomWithAnEmptyRangeTakesItsStart) {
  Enter(1); // 15 x 15: the 16-pixel box has no room to move in
  CInstance *me = Put(MOVER, 7, 9);
  G("move_random", me, {R(0), R(0)});
  EXPECT_FLOAT_EQ(me->i_x, 0);
  EXPECT_FLOAT_EQ(me->i_y, 0);
  G("move_random", me, {R(4), R(4)});
  EXPECT_FLOAT_EQ(me->i_x, 0);
  EXPECT_FLOAT_EQ(me->i_y, 0);
  // An instance without a sprite in a room of size 0.
  m_room->SetWidth(0);
  m_room->SetHeight(0);
  // Without a sprite there is no box to subtract from the room size, so the range is empty only
  // because the room has size 0.
  me->SetSpriteIndex(-1);
  At(me, 3, 3);
  G("move_random", me, {R(0), R(0)});
  EXPECT_FLOAT_EQ(me->i_x, 0);
  EXPECT_FLOAT_EQ(me->i_y, 0);
}

} // namespace
} // namespace gametest
