// The shape queries and an instance with nothing to collide with: an instance
// without sprite and mask is never found, however the shape covers its
// position, while one with only a mask sprite is found as usual.
#include "GameFixture.h"

#include "Files/Object/Instance_Class.h"

#include <string>
#include <vector>

namespace gametest {
namespace {

enum ShapelessObjects { SHAPELESS_CALLER, SHAPELESS_BARE, SHAPELESS_MASKED };

class ShapelessQueries : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    qfarchive::Game game;
    game.pageEntries.resize(1);
    game.sprites = {BoxSprite(8, 8)};
    game.objects.resize(3);
    game.objects[SHAPELESS_CALLER].name = "obj_caller";
    game.objects[SHAPELESS_CALLER].sprite = 0;
    game.objects[SHAPELESS_BARE].name = "obj_bare"; // no sprite, no mask
    game.objects[SHAPELESS_MASKED].name = "obj_masked";
    game.objects[SHAPELESS_MASKED].mask = 0; // a mask, no sprite
    qfarchive::Room room;
    room.name = "rm";
    room.width = 200;
    room.height = 200;
    // The caller far away; the bare instance at (40, 40), the masked one
    // covering (100, 40) to (107, 47).
    room.instances = {At(SHAPELESS_CALLER, 180, 180, 100001), At(SHAPELESS_BARE, 40, 40, 100002),
                      At(SHAPELESS_MASKED, 100, 40, 100003)};
    game.rooms = {room};
    game.header.roomOrder = {0};
    game.header.lastInstanceId = 100003;
    ASSERT_TRUE(Load(game));
    Enter(0);
    caller = Id(100001);
    ASSERT_NE(caller, nullptr);
    ASSERT_NE(Id(100002), nullptr);
    ASSERT_NE(Id(100003), nullptr);
  }
  CInstance *caller = nullptr;
};

TEST_F(ShapelessQueries, EveryShapeFindsTheMaskedInstanceButNeverTheBareOne) {
  struct Case {
    const char *name;
    std::vector<double> args; // the target object and the two flags are added below
    double bare, masked;      // the answer with the bare and the masked object as target
  };
  // Each shape covers (40, 40) by a margin and, moved 60 to the right,
  // (100, 40) to (107, 47) likewise.
  const Case cases[] = {
      {"collision_rectangle", {30, 30, 50, 50}, -4, 100003},
      {"collision_ellipse", {30, 30, 50, 50}, -4, 100003},
      {"collision_circle", {40, 40, 6}, -4, 100003},
      {"collision_line", {30, 30, 50, 50}, -4, 100003},
  };
  for (const Case &c : cases) {
    for (int precise = 0; precise < 2; ++precise) {
      for (int target : {int(SHAPELESS_BARE), int(SHAPELESS_MASKED), -3}) {
        std::vector<double> shape = c.args;
        if (target == SHAPELESS_MASKED) {
          shape[0] += 60;
          if (shape.size() == 4) shape[2] += 60;
        }
        // The line and the wide shapes name four coordinates, the circle three.
        std::vector<double> args = shape;
        args.push_back(target);
        args.push_back(precise);
        args.push_back(1);
        double expected = target == SHAPELESS_MASKED ? c.masked : c.bare;
        EXPECT_EQ(GCounted(c.name, caller, caller, args), expected)
            << c.name << " target " << target << " precise " << precise;
      }
    }
  }
}

TEST_F(ShapelessQueries, PointQueriesAgreeWithTheShapes) {
  EXPECT_EQ(G("collision_point", caller, {R(40), R(40), R(-3), R(0), R(1)}), -4);
  EXPECT_EQ(G("collision_point", caller, {R(103), R(43), R(-3), R(0), R(1)}), 100003);
  EXPECT_EQ(G("instance_position", caller, {R(40), R(40), R(SHAPELESS_BARE)}), -4);
  EXPECT_EQ(G("instance_position", caller, {R(103), R(43), R(SHAPELESS_MASKED)}), 100003);
}

} // namespace
} // namespace gametest
