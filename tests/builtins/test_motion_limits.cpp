// Where motion rules change at their limits: friction larger than the
// speed, a path's end actions past its end, boxes that only share an edge,
// and the byte forms of chr at their bounds.
#include "GameFixture.h"

#include "Files/Object/Instance_Class.h"
#include "Files/Path/Path_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Command.h"

#include <string>
#include <vector>

namespace gametest {
namespace {

enum LimitObjects { MOVER, BLOCK };

class MotionLimits : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    Path_Install();
    qfarchive::Game game;
    game.pageEntries.resize(1);
    game.sprites = {BoxSprite(16, 16)};
    game.objects.resize(2);
    game.objects[MOVER].name = "obj_limits_mover";
    game.objects[MOVER].sprite = 0;
    game.objects[BLOCK].name = "obj_limits_block";
    game.objects[BLOCK].sprite = 0;
    game.rooms.resize(1);
    game.rooms[0].name = "rm_limits";
    game.rooms[0].width = 400;
    game.rooms[0].height = 300;
    game.header.roomOrder = {0};
    qfarchive::Path line;
    line.name = "pth_limits_line";
    line.points = {{0, 0, 100}, {30, 0, 100}};
    game.paths = {line};
    ASSERT_TRUE(Load(game));
    Enter(0);
  }
  void TearDown() override {
    Path_FreeAll();
    GameTest::TearDown();
  }
  CInstance *Put(int object, float x, float y) { return m_room->CreateInstance(x, y, object); }
};

TEST_F(MotionLimits, FrictionStopsAMotionItWouldTurnAround) {
  struct Case {
    float speed, friction, after;
  } cases[] = {
      {3, 5, 0}, {-3, 5, 0}, {3, 3, 0}, {3, 1, 2}, {-3, 1, -2}, {0.5f, 0.75f, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("speed " + std::to_string(c.speed) + ", friction " + std::to_string(c.friction));
    CInstance *m = Put(MOVER, 100, 100);
    m->SetDirection(0);
    m->SetSpeed(c.speed);
    m->i_friction = c.friction;
    HandleInstanceMovement(false);
    EXPECT_FLOAT_EQ(m->i_speed, c.after);
    EXPECT_FLOAT_EQ(m->i_x, 100 + c.after);
  }
}

// A path of length 30 from (0, 0) to (30, 0) at 12 pixels a step: the third
// step passes the end by 6 pixels, and each end action takes the excess its
// own way.
TEST_F(MotionLimits, PathEndActionsTakeTheExcessPastTheEnd) {
  struct Case {
    int action;
    std::vector<float> xs;
  } cases[] = {
      {1, {12, 24, 6, 18}},         // restart: from the start again
      {2, {12, 24, 36, 48}},        // continue: from the end, moved on
      {3, {12, 24, 24, 12, 0, 12}}, // reverse: back from the end, then forward again
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("end action " + std::to_string(c.action));
    CInstance *m = Put(MOVER, 0, 0);
    G("path_start", m, {R(0), R(12), R(c.action), R(1)});
    for (size_t i = 0; i < c.xs.size(); ++i) {
      HandleInstanceMovement(true);
      EXPECT_NEAR(m->i_x, c.xs[i], 1e-3) << "step " << i + 1;
      EXPECT_EQ(m->i_y, 0.0f);
    }
    m->SetMarked(true);
  }
}

// Two 16 x 16 boxes meet only when they overlap by a pixel; a box next to
// another, on any side, does not meet it.
TEST_F(MotionLimits, BoxesSharingAnEdgeDoNotMeet) {
  Put(BLOCK, 100, 100);
  CInstance *m = Put(MOVER, 0, 0);
  struct Case {
    float x, y;
    double meets;
  } cases[] = {
      {116, 100, 0}, {115, 100, 1}, {84, 100, 0}, {85, 100, 1},
      {100, 116, 0}, {100, 115, 1}, {100, 84, 0}, {100, 85, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(G("place_meeting", m, {R(c.x), R(c.y), R(BLOCK)}), c.meets) << "at " << c.x << ", " << c.y;
}

TEST_F(MotionLimits, ChrUsesTwoBytesUpTo2047) {
  struct Case {
    double code;
    std::string bytes;
  } cases[] = {
      {127, "\x7F"},
      {128, "\xC2\x80"},
      {2047, "\xDF\xBF"},
      {2048, "\xE0\xA0\x80"},
  };
  for (const Case &c : cases) {
    Val result = CallArgs("chr", {R(c.code)});
    ASSERT_TRUE(result.IsText()) << c.code;
    EXPECT_EQ(result.Text(), c.bytes) << "chr(" << c.code << ")";
  }
}

} // namespace
} // namespace gametest
