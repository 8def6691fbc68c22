// Motion: the coupled velocity fields, friction, gravity, the movement pass,
// paths and the motion commands, against positions worked out by hand.
#include "rooms_fixture.h"

#include "Files/Path/Path_Class.h"
#include "Files/Path/Path_Main.h"

#include <cmath>
#include <limits>

namespace {

using roomtest::RoomsTest;

class Motion : public RoomsTest {};

TEST_F(Motion, SpeedComponentsAndDirectionStayCoupled) {
  CInstance *i = Make(NewObject(), 0, 0);
  i->SetHSpeed(3);
  i->SetVSpeed(-4);
  EXPECT_NEAR(i->GetDirection(), 53.1301f, 1e-3f);
  EXPECT_EQ(i->GetSpeed(), 5.0f);
  i->SetHSpeed(0);
  i->SetVSpeed(0);
  EXPECT_EQ(i->GetDirection(), 0.0f);
  EXPECT_EQ(i->GetSpeed(), 0.0f);
  i->SetSpeed(4);
  i->SetDirection(90);
  EXPECT_EQ(i->GetHSpeed(), 0.0f);
  EXPECT_EQ(i->GetVSpeed(), -4.0f);
}

TEST_F(Motion, DirectionIsBroughtIntoRange) {
  CInstance *i = Make(NewObject(), 0, 0);
  struct Case {
    float in, out;
  } cases[] = {{-30, 330}, {720, 0}, {359.5f, 359.5f}, {-1e9f, std::fmod(-1e9f, 360.0f) + 360.0f}};
  for (const Case &c : cases) {
    i->SetDirection(c.in);
    EXPECT_NEAR(i->GetDirection(), c.out, 1e-3) << c.in;
  }
}

TEST_F(Motion, NonFiniteDirectionEndsAndStaysBounded) {
  CInstance *i = Make(NewObject(), 0, 0);
  i->SetSpeed(2);
  for (float v : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::quiet_NaN()}) {
    i->SetDirection(v);
    EXPECT_TRUE(i->GetDirection() >= 0.0f && i->GetDirection() < 360.0f);
    EXPECT_TRUE(std::isfinite(i->GetHSpeed()));
  }
}

TEST_F(Motion, FrictionStopsAtZeroAndGravityAddsMotion) {
  CInstance *i = Make(NewObject(), 0, 0);
  i->SetFriction(0.5f);
  i->SetSpeed(0.3f);
  i->ApplyFrictionGravity();
  EXPECT_EQ(i->GetSpeed(), 0.0f);
  i->SetSpeed(-2);
  i->ApplyFrictionGravity();
  EXPECT_EQ(i->GetSpeed(), -1.5f);
}

TEST_F(Motion, MovementPassOverFewStepsMatchesHandPositions) {
  // Start at (10, 20) moving right at 4 with friction 1 and gravity 0.5
  // down. Per step: friction, gravity, then the move.
  CInstance *i = Make(NewObject(), 10, 20);
  i->SetSpeed(4);
  i->SetDirection(0);
  i->SetFriction(1);
  i->SetGravity(0.5f);
  i->SetGravityDirection(270);
  // Worked by hand, per step: friction takes 1 off the speed keeping the
  // direction, gravity adds 0.5 to vspeed, then the move by (h, v).
  //  1: speed 4 -> 3, so h 3, v 0; v 0.5; x 13, y 20.5.
  //  2: speed sqrt(3^2 + 0.5^2) = 3.041381 -> 2.041381, scale 0.671202:
  //     h 2.013606, v 0.335601; v 0.835601; x 15.013606, y 21.335601.
  //  3: speed sqrt(2.013606^2 + 0.835601^2) = 2.180101 -> 1.180101, scale
  //     0.541306: h 1.089976, v 0.452315; v 0.952315; x 16.103582, y 22.287916.
  const struct { float x, y; } expected[] = {{13.0f, 20.5f}, {15.013606f, 21.335601f}, {16.103582f, 22.287916f}};
  for (int step = 0; step < 3; ++step) {
    EXPECT_FALSE(HandleInstanceMovement(false));
    EXPECT_NEAR(i->GetX(), expected[step].x, 1e-4) << step;
    EXPECT_NEAR(i->GetY(), expected[step].y, 1e-4) << step;
  }
}

// Path 3 of a table of four: a straight open path of length 100 from (0, 0)
// to (100, 0), point speeds 100.
class PathMotion : public Motion {
protected:
  void SetUp() override {
    Motion::SetUp();
    Path_FreeAll();
    int index = -1;
    for (int i = 0; i < 4; ++i) index = Path_Add();
    ASSERT_EQ(index, 3);
    CPath *path = Path_Data(3);
    path->SetKind(0);
    path->SetClosed(false);
    path->AddPoint(0, 0, 100);
    path->AddPoint(100, 0, 100);
    ASSERT_FLOAT_EQ(path->GetLength(), 100.0f);
  }
  void TearDown() override {
    Path_FreeAll();
    Motion::TearDown();
  }
};

TEST_F(PathMotion, ReverseActionReflectsOnTheTwentyFifthStep) {
  CInstance *i = Make(NewObject(), 50, 50);
  i->StartPath(3, 4, 1, 0, true, 3);
  ASSERT_EQ(i->GetPathIndex(), 3);
  for (int step = 1; step <= 24; ++step) EXPECT_FALSE(i->AdvancePath()) << step;
  EXPECT_NEAR(i->GetX(), 50 + 96, 1e-3);
  EXPECT_TRUE(i->AdvancePath());
  EXPECT_EQ(i->GetPathSpeed(), -4.0f);
  EXPECT_LT(i->GetPathPosition(), 1.0f);
  EXPECT_EQ(i->GetSpeed(), 0.0f); // the move is the path's, not the motion's
}

TEST_F(PathMotion, EndOfPathEventInTheMovementPass) {
  int o = NewObject();
  GiveEvent(o, EVENT_OTHER, 8); // end of path
  CInstance *i = Make(o, 0, 0);
  i->StartPath(3, 200, 1, 0, false, 0);
  HandleInstanceMovement(true);
  EXPECT_EQ(i->GetPathIndex(), -1);
  EXPECT_EQ(CountEvents(7, 8), 1);
  EXPECT_EQ(i->GetX(), 100.0f);
}

TEST_F(PathMotion, AbsolutePathBackwardStartsAndEndsOnTheEndPoint) {
  CInstance *i = Make(NewObject(), 7, 7);
  i->StartPath(3, -50, 1, 0, false, 0);
  EXPECT_EQ(i->GetX(), 100.0f);
  EXPECT_EQ(i->GetY(), 0.0f);
  i->AdvancePath();
  i->AdvancePath();
  EXPECT_EQ(i->GetPathIndex(), -1);
  EXPECT_EQ(i->GetX(), 100.0f);
}

TEST_F(PathMotion, MissingPathOrNegativeScaleStartsNothing) {
  CInstance *i = Make(NewObject(), 0, 0);
  i->StartPath(9, 4, 1, 0, true, 0);
  EXPECT_EQ(i->GetPathIndex(), -1);
  i->StartPath(3, 4, -1, 0, true, 0);
  EXPECT_EQ(i->GetPathIndex(), -1);
}

TEST_F(Motion, SnapWrapAndTowards) {
  CInstance *i = Make(NewObject(), 47.5f, 80);
  Command_MoveSnap(i, 32, 32);
  EXPECT_EQ(i->GetX(), 32.0f);
  EXPECT_EQ(i->GetY(), 64.0f);
  Command_MoveSnap(i, 0, -5);
  EXPECT_EQ(i->GetX(), 32.0f);

  int s = NewSprite(32, 32, 0, 0);
  CInstance *w = Make(NewObject(), -5, 10, s);
  Command_MoveWrap(w, true, true);
  EXPECT_EQ(w->GetX(), -5.0f); // standing still
  w->SetHSpeed(-2);
  Command_MoveWrap(w, true, false);
  EXPECT_EQ(w->GetX(), 667.0f);

  CInstance *t = Make(NewObject(), 0, 0);
  Command_MoveTowardsPoint(t, 0, 10, 3);
  EXPECT_EQ(t->GetDirection(), 270.0f);
  EXPECT_EQ(t->GetSpeed(), 3.0f);
}

TEST_F(Motion, ContactAndOutsideStepByPixels) {
  int s = NewSprite(10, 10, 0, 0);
  int wall = NewObject(true);
  CInstance *mover = Make(NewObject(), 0, 0, s);
  Make(wall, 15, 0, s); // its box starts 5 pixels right of the mover's
  Command_MoveContact(mover, 0, 10, false);
  EXPECT_EQ(mover->GetX(), 5.0f);
  CInstance *free = Make(NewObject(), 0, 100, s);
  Command_MoveContact(free, 0, 10, false);
  EXPECT_EQ(free->GetX(), 10.0f);

  int thick = NewSprite(8, 40, 0, 0);
  CInstance *inside = Make(NewObject(), 0, 200, s);
  Make(wall, 0, 195, thick);
  Command_MoveOutside(inside, 90, 3, false);
  EXPECT_EQ(inside->GetY(), 197.0f); // three steps up, still inside
}

TEST_F(Motion, BounceReversesTheBlockedComponents) {
  int s = NewSprite(10, 10, 0, 0);
  int wallObject = NewObject(true);
  CInstance *ball = Make(NewObject(), 100, 100, s);
  Make(wallObject, 112, 60, NewSprite(10, 100, 0, 0)); // a wall to the right only
  ball->SetHSpeed(4);
  ball->SetVSpeed(1);
  Command_MoveBounce(ball, false, false);
  EXPECT_EQ(ball->GetHSpeed(), -4.0f);
  EXPECT_EQ(ball->GetVSpeed(), 1.0f);
}

} // namespace
