// Collision and position queries: targets, walking order, the self exclusion,
// precise masks, and the destroy and change commands at a point.
#include "GameFixture.h"

#include "Files/Object/Instance_Class.h"
#include "Files/Room/Room_Main.h"

#include <string>
#include <vector>

namespace gametest {
namespace {

// The values index game.objects, so their order has to match the names array in SetUp. The queries
// take the same numbers as object arguments.
enum Objects { MOVER, TARGET, CHILD, NOSPRITE, DOT };
// A slot number ties an event given to Ev to the handler that On binds under the same number.
enum Slots { DESTROY_TARGET = 1 };

class CollisionQueries : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    qfarchive::Game game;
    game.pageEntries.resize(1);
    // A 4 x 4 precise sprite whose only set pixel is its top-left one.
    qfarchive::Sprite dot = BoxSprite(4, 4);
    dot.precise = true;
    // One byte per pixel, 16 for the 4 x 4 sprite, with index 0 as the top-left. At (100, 50) a
    // precise query hits the set pixel, while at (101, 50) it misses although the box still covers
    // the point.
    dot.masks[0].assign(16, 0);
    dot.masks[0][0] = 1;
    game.sprites = {BoxSprite(16, 16), dot};
    game.objects.resize(5);
    const char *names[] = {"obj_mover", "obj_target", "obj_child", "obj_nosprite", "obj_dot"};
    for (int i = 0; i < 5; ++i) {
      game.objects[static_cast<size_t>(i)].name = names[i];
      game.objects[static_cast<size_t>(i)].sprite = 0;
    }
    game.objects[TARGET].events = {Ev(1, 0, DESTROY_TARGET)};
    // A query for TARGET also accepts CHILD instances, so the line at x = 30 finds 100003 when
    // asked for TARGET. CHILD has no events of its own and runs the Destroy event of TARGET.
    game.objects[CHILD].parent = TARGET;
    // The lower depth puts this instance first in the active list, ahead of the two that it would
    // otherwise follow. In the list of TARGET it still comes after 100002, so the two walking
    // orders can be told apart.
    game.objects[CHILD].depth = -5;
    game.objects[NOSPRITE].sprite = -1;
    game.objects[DOT].sprite = 1;
    qfarchive::Room room;
    room.name = "rm";
    room.width = 200;
    room.height = 100;
    // With 16-pixel boxes the mover covers 0 to 15 both ways, the target 10 to 25, and the child
    // 20 to 35 across and 10 to 25 down. So (12, 12) lies in the first two and (22, 12) in the
    // last two.
    room.instances = {At(MOVER, 0, 0, 100001), At(TARGET, 10, 10, 100002), At(CHILD, 20, 10, 100003),
                      At(NOSPRITE, 50, 50, 100004), At(DOT, 100, 50, 100005)};
    game.rooms = {room};
    game.header.roomOrder = {0};
    game.header.lastInstanceId = 100005;
    ASSERT_TRUE(Load(game));
    Enter(0);
    // The ids are recorded in the order the Destroy events run, so a test can check the walking
    // order as well as the count.
    On(DESTROY_TARGET, [this](CInstance *self, CInstance *) { destroyed.push_back(self->i_id); });
    me = Id(100001);
    a = Id(100002);
    b = Id(100003);
    // A fatal failure here keeps the test body from running, so the tests can use the three
    // pointers without checking them.
    ASSERT_TRUE(me && a && b);
  }
  std::vector<int> destroyed;
  CInstance *me = nullptr, *a = nullptr, *b = nullptr;
};

TEST_F(CollisionQueries, CollisionFamilyTable) {
  // After the coordinates come the target, the precise flag and the flag that leaves out self. The
  // flags round: 0.5 for the last one excludes the mover at (5, 5), while 0.4 does not. The
  // exclusion also holds when the target is the mover's own id.
  const NumberCase cases[] = {
      {"collision_point", {12, 12, TARGET, 0, 0}, 100002},
      {"collision_point", {22, 12, TARGET, 0, 0}, 100002}, // the object's list: a joined first
      {"collision_point", {22, 12, -3, 0, 0}, 100003},     // the active list: b is lower
      {"collision_point", {22, 12, CHILD, 0, 0}, 100003},
      {"collision_point", {5, 5, -1, 0, 0}, -4}, // self and other are not targets here
      {"collision_point", {5, 5, -2, 0, 0}, -4},
      {"collision_point", {5, 5, MOVER, 0, 1}, -4},
      {"collision_point", {5, 5, MOVER, 0, 0}, 100001},
      {"collision_point", {5, 5, -3, 0, 0.5}, -4},
      {"collision_point", {5, 5, -3, 0, 0.4}, 100001},
      {"collision_point", {5, 5, 100001, 0, 1}, -4},
      {"collision_point", {12, 12, 100002, 0, 1}, 100002},
      {"collision_point", {26, 12, 100002, 0, 0}, -4},
      {"collision_point", {25.5, 12, 100002, 0, 0}, 100002}, // right + 1 is outside, right + 0.5 inside
      {"collision_point", {50, 50, NOSPRITE, 0, 0}, -4},     // no sprite, no mask: never found
      {"collision_point", {12, 12, 0.6, 0, 0}, 100002},      // 0.6 rounds to TARGET
      {"collision_point", {101, 50, DOT, 1, 0}, -4},
      {"collision_point", {101, 50, DOT, 0, 0}, 100005},
      {"collision_point", {100, 50, DOT, 1, 0}, 100005},
      {"collision_point", {300, 300, -3, 0, 0}, -4},
      {"collision_ellipse", {120, 60, 160, 90, -3, 0, 0}, -4},
      {"collision_rectangle", {24, 0, 40, 9, -3, 0, 0}, -4},
      {"collision_rectangle", {24, 0, 40, 10, -3, 0, 0}, 100003},
      {"collision_rectangle", {0, 0, 8, 8, 100001, 0, 1}, -4},
      {"collision_rectangle", {0, 0, 8, 8, 100001, 0, 0}, 100001},
      {"collision_rectangle", {-10, -10, 300, 300, TARGET, 0, 0}, 100002},
      {"collision_ellipse", {21, 11, 30, 20, TARGET, 0, 0}, 100002},
      {"collision_ellipse", {21, 11, 30, 20, CHILD, 0, 0}, 100003},
      {"collision_circle", {28, 40, 4, CHILD, 0, 0}, -4},
      {"collision_circle", {28, 30, 6, CHILD, 0, 0}, 100003},
      {"collision_circle", {8, 8, 2, -3, 0, 1}, -4},
      {"collision_circle", {8, 8, 2, -3, 0, 0}, 100001},
      {"collision_line", {0, 40, 100, 40, -3, 0, 0}, -4},
      {"collision_line", {30, 0, 30, 99, TARGET, 0, 0}, 100003},
      {"collision_line", {12, 0, 12, 99, TARGET, 0, 0}, 100002},
      {"collision_line", {12, 0, 12, 99, -3, 0, 1}, 100002},
      {"collision_line", {12, 0, 12, 99, -3, 0, 0}, 100001},
  };
  for (const NumberCase &k : cases) {
    EXPECT_EQ(GCounted(k.name, me, a, k.args), k.expected)
        << k.name << "(" << k.args[0] << ", " << k.args[1] << ", ...)";
  }
}

TEST_F(CollisionQueries, PositionAndPlace) {
  // These calls truncate the object number, where collision_point rounds it. For instance_place
  // the box of self is tried at the given position: at (5, 5) it covers 5 to 20 and touches both
  // 100002 and 100003, so the list walked decides the answer. At (0, 0) it ends at 15 and reaches
  // only 100002.
  struct Case {
    const char *name;
    double x, y, obj;
    CInstance *other;
    double expected;
  } cases[] = {
      {"instance_position", 5, 5, -1, nullptr, -4},
      {"instance_position", 5, 5, -2, nullptr, -4},
      {"instance_position", 5, 5, -3, nullptr, 100001},
      {"instance_position", 12, 12, TARGET, nullptr, 100002},
      {"instance_position", 101, 50, DOT, nullptr, -4},
      {"instance_position", 100, 50, DOT, nullptr, 100005},
      {"instance_position", 12, 12, 1.9, nullptr, 100002}, // truncated to TARGET
      {"instance_place", 5, 5, TARGET, nullptr, 100002},
      {"instance_place", 5, 5, -3, nullptr, 100003},
      {"instance_place", 0, 0, 100001, nullptr, -4},
      {"instance_place", 0, 0, -3, nullptr, 100002},
      {"instance_place", 5, 5, 100003, nullptr, 100003},
      {"instance_place", 5, 5, -2, a, -4},
      {"position_empty", 12, 12, 0, nullptr, 0},
      {"position_empty", 150, 90, 0, nullptr, 1},
      {"position_empty", 50, 50, 0, nullptr, 1},
      {"position_meeting", 5, 5, -1, nullptr, 1},
      {"position_meeting", 12, 12, -2, a, 1},
      {"position_meeting", 5, 5, -2, a, 0},
      {"position_meeting", 12, 12, -2, nullptr, 0},
      {"position_meeting", 12, 12, TARGET, nullptr, 1},
      {"position_meeting", 5, 5, TARGET, nullptr, 0},
      {"position_meeting", 5, 5, -3, nullptr, 1},
  };
  for (const Case &k : cases) {
    // position_empty takes just the two coordinates, so the obj column of its rows is not passed
    // on.
    double r = std::string(k.name) == "position_empty" ? G(k.name, me, {R(k.x), R(k.y)}, k.other)
                                                       : G(k.name, me, {R(k.x), R(k.y), R(k.obj)}, k.other);
    EXPECT_EQ(r, k.expected) << k.name << "(" << k.x << ", " << k.y << ", " << k.obj << ")";
    // Self must be back at its place after each query. The later rows rely on it: position_meeting
    // at (5, 5) with -1 is 1 only while the mover covers that point.
    EXPECT_EQ(me->i_x, 0.0f);
    EXPECT_EQ(me->i_y, 0.0f);
  }
}

TEST_F(CollisionQueries, DeadInstancesAreNotFound) {
  // The instance is only marked here and stays in the room until the end of the pass, so the
  // queries have to skip it themselves. The point (12, 20) lies in its box alone: the mover ends
  // at y = 15 and the child starts at x = 20.
  G("instance_destroy", a);
  EXPECT_EQ(G("collision_point", me, {R(12), R(20), R(-3), R(0), R(0)}), -4);
  EXPECT_EQ(G("collision_point", me, {R(12), R(20), R(100002), R(0), R(0)}), -4);
  EXPECT_EQ(G("instance_position", me, {R(12), R(20), R(TARGET)}), -4);
  EXPECT_EQ(G("instance_place", me, {R(5), R(5), R(TARGET)}), 100003);
  // Only the flag is set and the lists are not updated, so this checks that the queries read the
  // flag. With one instance marked and the other switched off, (22, 12) counts as empty.
  b->i_deactivated = true;
  EXPECT_EQ(G("instance_place", me, {R(5), R(5), R(TARGET)}), -4);
  EXPECT_EQ(G("position_empty", me, {R(22), R(12)}), 1);
}

TEST_F(CollisionQueries, PositionDestroyRunsEachDestroyInActiveOrder) {
  G("position_destroy", me, {R(22), R(12)});
  EXPECT_EQ(destroyed, (std::vector<int>{100003, 100002}));
  EXPECT_TRUE(a->i_marked);
  EXPECT_TRUE(b->i_marked);
  EXPECT_FALSE(me->i_marked);
  // Both instances under the point are already marked, so neither runs its Destroy event a second
  // time.
  G("position_destroy", me, {R(22), R(12)});
  EXPECT_EQ(destroyed.size(), 2u);
  G("position_destroy", me, {R(101), R(50)}); // off the precise pixel
  EXPECT_FALSE(Id(100005)->i_marked);
  EndPass();
  EXPECT_EQ(Id(100002), nullptr);
  // Of the five instances in the room, the mover, the one without a sprite and the dot remain.
  EXPECT_EQ(G("instance_number", me, {R(-3)}), 3);
}

TEST_F(CollisionQueries, PositionChangeAtAPoint) {
  // Two instances cover the point, yet the missing object is reported a single time and neither
  // instance is touched.
  G("position_change", me, {R(22), R(12), R(42), R(1)});
  std::string console = TakeConsole();
  const std::string message = "Asking to change into non-existing object: 42";
  ASSERT_NE(console.find(message), std::string::npos);
  EXPECT_EQ(console.find(message, console.find(message) + 1), std::string::npos); // once
  EXPECT_EQ(a->i_objindex, TARGET);
  EXPECT_TRUE(destroyed.empty());

  // The last argument rounds, so 0.49 means no events, and the Destroy event that both instances
  // have stays silent.
  G("position_change", me, {R(22), R(12), R(MOVER), R(0.49)});
  EXPECT_TRUE(destroyed.empty());
  EXPECT_EQ(a->i_objindex, MOVER);
  EXPECT_EQ(b->i_objindex, MOVER);
  // The count follows the change at once, before the pass ends: the mover itself and the two
  // changed instances.
  EXPECT_EQ(G("instance_number", me, {R(MOVER)}), 3);

  G("position_change", me, {R(22), R(12), R(TARGET), R(0.5)});
  EXPECT_TRUE(destroyed.empty()); // MOVER has no Destroy event; TARGET has no Create event
  EXPECT_EQ(a->i_objindex, TARGET);
  // The Destroy event that runs is that of the object being left. The change from MOVER to TARGET
  // above ran none, although TARGET has one. Both instances run it here, again in active order.
  G("position_change", me, {R(22), R(12), R(CHILD), R(1)});
  EXPECT_EQ(destroyed, (std::vector<int>{100003, 100002}));
}

} // namespace
} // namespace gametest
