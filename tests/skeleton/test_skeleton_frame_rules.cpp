// The frame rules of a skeleton animation: its frame count is the room speed
// times its length rounded to the nearest whole frame (30 frames a second
// without a room); posing at a time takes the nearest frame; posing the same
// frame at another place moves the animation on by nothing.
#include "SkeletonGL.h"

#include "Files/Room/Room_Main.h"

namespace {

using namespace skeletontest;

class SkeletonFrameRules : public SkeletonGL {
protected:
  void TearDown() override {
    Room_SetCurrent(nullptr);
    SkeletonGL::TearDown();
  }
};

// The knight's "walk" lasts 1.5 seconds.
TEST_F(SkeletonFrameRules, TheFrameCountIsRoundedToTheNearest) {
  const int s = AddSkeleton("hero/Knight.json");
  ASSERT_GE(s, 0);
  CSkeletonInstance state(Sprite_Data(s)->m_skeleton);
  ASSERT_TRUE(state.IsReady());
  ASSERT_EQ(state.GetAnimationName(0), "walk");
  EXPECT_EQ(state.GetFrameCount(), 45); // no room: 30 x 1.5
  struct Case {
    int speed, frames;
  };
  const Case cases[] = {{1, 2}, {3, 5}, {7, 11}, {25, 38}, {30, 45}, {33, 50}, {60, 90}};
  CRoom room;
  Room_SetCurrent(&room);
  for (const Case &c : cases) {
    room.SetSpeed(c.speed);
    EXPECT_EQ(state.GetFrameCount(), c.frames) << "speed " << c.speed;
  }
}

TEST_F(SkeletonFrameRules, PosingAtATimeTakesTheNearestFrame) {
  const int s = AddSkeleton("hero/Knight.json");
  ASSERT_GE(s, 0);
  struct Case {
    float time;
    int frame; // of 45
  };
  const Case cases[] = {{0.0f, 0}, {0.75f, 23}, {0.05f, 2}, {0.04f, 1}, {0.7f, 21}, {1.49f, 45}, {1.0f, 30}};
  float x = 0;
  for (const Case &c : cases) {
    CSkeletonInstance state(Sprite_Data(s)->m_skeleton);
    ASSERT_TRUE(state.IsReady());
    x += 1; // a new place each time, so that every pose counts
    state.PoseAtTime(c.time, x, 10, 1, 1, 0);
    EXPECT_EQ(state.frame, c.frame) << "time " << c.time;
  }
}

TEST_F(SkeletonFrameRules, TheSameFrameElsewhereMovesTheAnimationOnByNothing) {
  const int s = AddSkeleton("hero/Knight.json");
  ASSERT_GE(s, 0);
  CSkeletonInstance state(Sprite_Data(s)->m_skeleton);
  ASSERT_TRUE(state.IsReady());
  state.Pose(10, 10, 10, 1, 1, 0, nullptr);
  const float at10 = state.state->GetCurrent(0)->time;
  EXPECT_NEAR(at10, 10.0 / 45.0 * 1.5, 1e-5);
  const float places[][2] = {{20, 10}, {20, 30}, {-5, 0}};
  for (const auto &p : places) {
    state.Pose(10, p[0], p[1], 1, 1, 0, nullptr);
    EXPECT_NEAR(state.state->GetCurrent(0)->time, at10, 1e-5) << p[0] << "," << p[1];
    EXPECT_EQ(state.skeleton->x, p[0]);
  }
  // Turned or scaled, the same frame still stays where it is.
  state.Pose(10, -5, 0, 2, 1, 45, nullptr);
  EXPECT_NEAR(state.state->GetCurrent(0)->time, at10, 1e-5);
  // One frame on is one frame's share of the length.
  state.Pose(11, -5, 0, 2, 1, 45, nullptr);
  EXPECT_NEAR(state.state->GetCurrent(0)->time - at10, 1.5 / 45.0, 1e-5);
}

} // namespace
