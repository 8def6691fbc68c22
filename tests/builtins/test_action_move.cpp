// Movement, path and particle actions through the registry and the native
// entries, with the relative flag on and off.
#include "test_action_fixture.h"

#include "Files/Base/Random.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Action.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Particle/Particle_System.h"
#include "Files/Path/Path_Main.h"
#include "Files/Room/Room_Class.h"
#include "support/BuiltinCall.h"

#include <cmath>
#include <string>
#include <vector>

namespace bttest {
namespace {

// Drives the movement, path and particle actions, mostly by name through CallSelf, and checks the
// instance, path or particle state they leave. An instance carries its motion from one call to the
// next, so many expected values build on the line before. The particle test is a single long
// sequence, because its actions share the global ActionPartSystem and the slot arrays
// ActionPartTypes and ActionPartEmitters, which map action slots to real ids. The relative flag is
// switched on and off around groups of calls, so moving a call across such a switch changes its
// meaning.
class ActionMove : public ActionTest {
protected:
  void SetUp() override {
    ActionTest::SetUp();
    ASSERT_TRUE(LoadGame({ActionObject("obj_mover", {}), ActionObject("obj_wall", {}, -1, true)}));
    Path_Install();
    Path_Init();
  }
  void TearDown() override {
    // Paths and particles are released here, before the base fixture goes down, so that none carry
    // over into the next test.
    Path_FreeAll();
    Particle_ClearAll();
    ActionTest::TearDown();
  }
};

TEST_F(ActionMove, MoveTexts) {
  CInstance *i = Spawn(0);
  // The text has nine characters, one for each arrow, counted from the bottom row up: place 0 is
  // bottom left (225), 1 is down (270), 2 is bottom right (315), 4 is stop, 5 is right (0) and 8
  // is top right (45). A text of another length is an error and leaves the motion alone.
  struct Case {
    const char *text;
    bool relative;
    float speedBefore;
    float speed, direction;
    bool error;
  } cases[] = {
      {"000010000", false, 4, 0, 0, false},   // the stop button
      {"000000000", false, 4, 4, 77, false},  // no arrow: nothing changes
      {"00000100", false, 4, 4, 77, true},    // eight characters
      {"0000011111", false, 4, 4, 77, true},  // ten characters
      {"000001000", true, 3, 5, 0, false},    // right, speed added
      {"010000000", false, 3, 2, 270, false}, // down
      {"000000001", false, 3, 2, 45, false},  // top right
      {"100000000", false, 3, 2, 225, false}, // bottom left
  };
  for (const Case &c : cases) {
    // 77 is not a direction that an arrow can give, so finding it afterwards proves that the
    // action did not touch the direction.
    i->SetDirection(77);
    i->SetSpeed(c.speedBefore);
    ActionRelative = c.relative;
    // Cleared each round so that a row following a wrong text starts without its error.
    ErrorOccurred = false;
    CallSelf("action_move", i, {S(c.text), R(2)});
    ActionRelative = false;
    EXPECT_NEAR(i->GetSpeed(), c.speed, 1e-4) << c.text;
    EXPECT_NEAR(i->GetDirection(), c.direction, 1e-4) << c.text;
    EXPECT_EQ(qftest::LastErrorMessage().find("Wrong argument to action_move().") != std::string::npos, c.error)
        << c.text;
  }
  // A number where the string belongs is the wrong argument, not a pointer.
  ErrorOccurred = false;
  CallSelf("action_move", i, {R(5), R(2)});
  EXPECT_NE(qftest::LastErrorMessage().find("Wrong argument to action_move()."), std::string::npos);
  // Several arrows: the drawn one is always an allowed one.
  for (int k = 0; k < 20; ++k) {
    // Places 0 and 2 are set, so each draw must give 225 or 315; an average of the two, 270, would
    // fail.
    Action_Move(i, "101000000", 1);
    EXPECT_TRUE(i->GetDirection() == 225.0f || i->GetDirection() == 315.0f) << i->GetDirection();
  }
}

TEST_F(ActionMove, RelativeSumsAndSetters) {
  CInstance *i = Spawn(0, 10, 20);
  i->SetSpeed(2);
  i->SetDirection(0);
  ActionRelative = true;
  // Relative motion is added as a vector: speed 2 to the right is (2, 0), speed 2 upward is (0,
  // -2), and the sum (2, -2) points to 45 degrees.
  CallSelf("action_set_motion", i, {R(90), R(2)});
  EXPECT_NEAR(i->GetHSpeed(), 2, 1e-4);
  EXPECT_NEAR(i->GetVSpeed(), -2, 1e-4);
  EXPECT_NEAR(i->GetDirection(), 45, 1e-3);
  CallSelf("action_set_hspeed", i, {R(1)});
  CallSelf("action_set_vspeed", i, {R(-1)});
  EXPECT_NEAR(i->GetHSpeed(), 3, 1e-4);
  EXPECT_NEAR(i->GetVSpeed(), -3, 1e-4);
  i->SetGravity(0.5f);
  i->SetGravityDirection(270);
  // The flag applies to both arguments here: the direction becomes 270 + 270 and the strength 0.5
  // + 0.5.
  CallSelf("action_set_gravity", i, {R(270), R(0.5)});
  EXPECT_EQ(i->GetGravity(), 1.0f);
  EXPECT_EQ(i->GetGravityDirection(), 540.0f); // not wrapped
  CallSelf("action_set_friction", i, {R(0.25)});
  CallSelf("action_set_friction", i, {R(0.25)});
  EXPECT_EQ(i->GetFriction(), 0.5f);
  CallSelf("action_move_to", i, {R(5), R(5)});
  EXPECT_EQ(i->GetX(), 15.0f);
  EXPECT_EQ(i->GetY(), 25.0f);
  ActionRelative = false;
  // With the flag off the old motion is replaced, not added to, so speed 3 to the left gives
  // exactly -3.
  CallSelf("action_set_motion", i, {R(180), R(3)});
  EXPECT_NEAR(i->GetHSpeed(), -3, 1e-4);
  CallSelf("action_reverse_xdir", i);
  EXPECT_NEAR(i->GetHSpeed(), 3, 1e-4);
  i->SetVSpeed(2);
  CallSelf("action_reverse_ydir", i);
  EXPECT_NEAR(i->GetVSpeed(), -2, 1e-4);
  Action_SetGravity(i, 90, 2);
  EXPECT_EQ(i->GetGravityDirection(), 90.0f);
  CallSelf("action_move_to", i, {R(5), R(5)});
  EXPECT_EQ(i->GetX(), 5.0f);
  // Returns to (10, 20), the place given to Spawn, however often the instance has moved since.
  CallSelf("action_move_start", i);
  EXPECT_EQ(i->GetX(), 10.0f);
  EXPECT_EQ(i->GetY(), 20.0f);
  // Toward a point, relative to the caller when the flag is set.
  ActionRelative = true;
  // From (10, 20) the offset (0, 10) names the point (10, 30), straight below, hence 270. With the
  // flag off the later call aims at (30, 20) itself, which lies to the right.
  CallSelf("action_move_point", i, {R(0), R(10), R(4)});
  ActionRelative = false;
  EXPECT_NEAR(i->GetDirection(), 270, 1e-3);
  EXPECT_NEAR(i->GetSpeed(), 4, 1e-4);
  Action_MovePoint(i, 30, 20, 1);
  EXPECT_NEAR(i->GetDirection(), 0, 1e-3);
}

TEST_F(ActionMove, WrapCodesAndBounceAgainst) {
  CInstance *i = Spawn(0, -20, -20);
  m_room->SetWidth(100);
  m_room->SetHeight(100);
  // The instance is outside the left and top edges and moving farther out, so both axes are ready
  // to wrap.
  i->SetHSpeed(-1);
  i->SetVSpeed(-1);
  // The code that does nothing comes first and the vertical one second, so x is still -20 when
  // code 0 has to bring it back.
  CallSelf("action_wrap", i, {R(3)}); // neither
  EXPECT_EQ(i->GetX(), -20.0f);
  EXPECT_EQ(i->GetY(), -20.0f);
  CallSelf("action_wrap", i, {R(1)}); // vertical only
  EXPECT_EQ(i->GetX(), -20.0f);
  EXPECT_GT(i->GetY(), 0.0f);
  CallSelf("action_wrap", i, {R(0)});
  EXPECT_GT(i->GetX(), 0.0f);
}

TEST_F(ActionMove, MoveRandomKeepsToTheSnapAndItsPlaceWhenFull) {
  m_room->SetWidth(640);
  m_room->SetHeight(480);
  // (3, 3) is not on the grid of 32, so an action that left the instance in place would fail the
  // checks below.
  CInstance *i = Spawn(0, 3, 3);
  for (int k = 0; k < 30; ++k) {
    CallSelf("action_move_random", i, {R(32), R(32)});
    const float x = i->GetX(), y = i->GetY();
    EXPECT_EQ(std::fmod(x, 32.0f), 0.0f) << x;
    EXPECT_EQ(std::fmod(y, 32.0f), 0.0f) << y;
    // The last grid places that leave a full cell inside the room are 640 - 32 = 608 and 480 - 32
    // = 448.
    EXPECT_TRUE(x >= 0 && x <= 608 && y >= 0 && y <= 448) << x << "," << y;
  }
  // An empty range keeps that coordinate: a room as narrow as nothing.
  m_room->SetWidth(0);
  i->SetPosition(7, 9);
  CallSelf("action_move_random", i, {R(0), R(0)});
  EXPECT_EQ(i->GetX(), 7.0f);
  // Only the width was emptied, so y is still drawn from the room's height and need not stay at 9.
  EXPECT_TRUE(i->GetY() >= 0 && i->GetY() < 480);
}

TEST_F(ActionMove, PathActions) {
  const int p = Path_Add();
  Path_Data(p)->SetClosed(false);
  Path_Data(p)->AddPoint(50, 60, 100);
  Path_Data(p)->AddPoint(150, 60, 100);
  CInstance *i = Spawn(0, 5, 5);
  // The last argument chooses the start: 0 follows the path from where the instance stands, 1
  // moves it to the path's first point.
  CallSelf("action_path", i, {R(p), R(4), R(0), R(0)});
  EXPECT_EQ(i->GetPathIndex(), p);
  EXPECT_EQ(i->GetX(), 5.0f); // where it stands
  CallSelf("action_path", i, {R(p), R(4), R(0), R(1)});
  EXPECT_EQ(i->GetX(), 50.0f); // the path's first point
  EXPECT_EQ(i->GetY(), 60.0f);
  i->SetPathPosition(0.9f);
  ActionRelative = true;
  // 0.9 + 0.3 would pass the end of the path, so the position is held at 1. The speed has no such
  // limit here: 4 + 1 gives 5.
  CallSelf("action_path_position", i, {R(0.3)});
  CallSelf("action_path_speed", i, {R(1)});
  ActionRelative = false;
  EXPECT_EQ(i->GetPathPosition(), 1.0f);
  EXPECT_EQ(i->GetPathSpeed(), 5.0f);
  CallSelf("action_path_end", i);
  EXPECT_EQ(i->GetPathIndex(), -1);
  // Ending the path only detaches it; the instance stays where the path had put it.
  EXPECT_EQ(i->GetX(), 50.0f);
  Action_SetPath(i, p, 2, 1, false);
  EXPECT_EQ(i->GetPathIndex(), p);
  EXPECT_EQ(i->GetPathEndAction(), 1);
  // No path has this index. The path set just before is dropped too, instead of staying in use.
  Action_SetPath(i, p + 3, 2, 1, true);
  EXPECT_EQ(i->GetPathIndex(), -1);
}

TEST_F(ActionMove, StepActionsTakeRelativeGoals) {
  CInstance *i = Spawn(0, 100, 100);
  ActionRelative = true;
  CallSelf("action_linear_step", i, {R(20), R(0), R(5), R(0)});
  EXPECT_EQ(i->GetX(), 105.0f);
  // A relative goal is worked out again from the current place: 105 + 20 is 125, so the second
  // step of 5 reaches 110.
  Action_LinearStep(i, 20, 0, 5, false);
  EXPECT_EQ(i->GetX(), 110.0f);
  i->SetDirection(270); // facing the goal below
  CallSelf("action_potential_step", i, {R(0), R(30), R(5), R(0)});
  ActionRelative = false;
  EXPECT_NEAR(i->GetY(), 105.0f, 1e-4);
  // The goal is now absolute and is the very point already reached, so there is nothing left to
  // move.
  CallSelf("action_linear_step", i, {R(110), R(105), R(5), R(0)});
  EXPECT_NEAR(i->GetY(), 105.0f, 1e-4);
}

TEST_F(ActionMove, ParticleActionLifecycle) {
  // Burst before anything exists: the report, and the system is made.
  ErrorOccurred = false;
  CallSelf("action_partemit_burst", nullptr, {R(0), R(0), R(10)});
  EXPECT_NE(qftest::LastErrorMessage().find("The particle emitter must first be created."), std::string::npos);
  // The id is kept because later steps check whether the same system is reused or a new one has
  // been made.
  const int system = ActionPartSystem;
  ASSERT_GE(system, 0);
  EXPECT_EQ(ParticleSystem_ParticlesCount(system), 0);

  CallSelf("action_parttype_create", nullptr, {R(3), R(2), R(-1), R(0.5), R(1), R(0)});
  const int type = ActionPartTypes[3];
  ASSERT_TRUE(ParticleType_Exists(type));
  EXPECT_EQ(ParticleType_Get(type)->shape, 2);
  EXPECT_EQ(ParticleType_Get(type)->sizeMax, 1.0f);
  CallSelf("action_partemit_create", nullptr, {R(0), R(0), R(0), R(100), R(0), R(100)});
  CallSelf("action_partemit_stream", nullptr, {R(0), R(3), R(5)});
  // A stream only sets up the emitter; the five particles appear with this update.
  ParticleSystem_Update(system);
  EXPECT_EQ(ParticleSystem_ParticlesCount(system), 5);
  for (int k = 0; k < 5; ++k) {
    const Particle &p = *ParticleSystem_Get(system)->particles[k];
    EXPECT_TRUE(p.x >= 0 && p.x <= 100 && p.y >= 0 && p.y <= 100);
    EXPECT_EQ(p.type, type);
  }
  CallSelf("action_partemit_burst", nullptr, {R(0), R(3), R(4)});
  // A burst adds its particles at once, without an update: 5 + 4 is 9.
  EXPECT_EQ(ParticleSystem_ParticlesCount(system), 9);

  CallSelf("action_parttype_speed", nullptr, {R(3), R(2), R(4), R(0), R(360), R(0.1)});
  // The last argument is a slowdown, so 0.1 is stored as an increment of -0.1.
  EXPECT_NEAR(ParticleType_Get(type)->speedIncrement, -0.1f, 1e-6);
  EXPECT_EQ(ParticleType_Get(type)->directionMax, 360.0f);
  CallSelf("action_parttype_secondary", nullptr, {R(3), R(5), R(1), R(6), R(2)});
  // Slots 5 and 6 hold no type yet, so the type is given -1 for both, while the count of 2 is
  // still stored.
  EXPECT_EQ(ParticleType_Get(type)->stepType, -1);
  EXPECT_EQ(ParticleType_Get(type)->deathType, -1);
  EXPECT_EQ(ParticleType_Get(type)->deathNumber, 2);
  EXPECT_EQ(ActionPartTypes[5], -1); // referenced slots are not created
  // The second argument picks the colour mode, 0 giving mode 5 and 1 giving mode 1. The middle
  // alpha is halfway between the two given: (1 + 0) / 2 = 0.5.
  CallSelf("action_parttype_color", nullptr, {R(3), R(0), R(255), R(65280), R(1), R(0)});
  EXPECT_EQ(ParticleType_Get(type)->colourMode, 5);
  EXPECT_EQ(ParticleType_Get(type)->alpha2, 0.5f);
  CallSelf("action_parttype_colour", nullptr, {R(3), R(1), R(255), R(65280), R(1), R(0)});
  EXPECT_EQ(ParticleType_Get(type)->colourMode, 1);
  CallSelf("action_parttype_gravity", nullptr, {R(3), R(0.2), R(270)});
  EXPECT_EQ(ParticleType_Get(type)->gravityAmount, 0.2f);
  CallSelf("action_parttype_create_old", nullptr, {R(4), R(1), R(0.1), R(0.2), R(255), R(0)});
  EXPECT_EQ(ParticleType_Get(ActionPartTypes[4])->colourMode, 1);

  // Slots outside 0..15 are ignored.
  CallSelf("action_parttype_life", nullptr, {R(16), R(1), R(2)});
  // -1 and the 16 above lie just outside the two ends of the slot range; an unchecked index would
  // reach past the arrays.
  CallSelf("action_partemit_create", nullptr, {R(-1), R(0), R(0), R(1), R(0), R(1)});
  CallSelf("action_partemit_burst", nullptr, {R(99), R(3), R(4)});
  EXPECT_EQ(ParticleSystem_ParticlesCount(system), 9);

  // Creating the system again clears it and empties the slots.
  CallSelf("action_partsyst_create", nullptr, {R(100)});
  EXPECT_EQ(ActionPartSystem, system);
  EXPECT_EQ(ParticleSystem_ParticlesCount(system), 0);
  EXPECT_EQ(ParticleSystem_Get(system)->depth, 100.0f);
  EXPECT_EQ(ActionPartTypes[3], -1);
  EXPECT_EQ(ActionPartEmitters[0], -1);
  CallSelf("action_partsyst_create", nullptr, {R(100)});
  EXPECT_EQ(ActionPartSystem, system);

  // Destroy keeps the slots; the next action makes a new system.
  CallSelf("action_parttype_life", nullptr, {R(0), R(10), R(20)});
  // Both ids are noted before the system goes, to show below that types outlive it and emitters do
  // not.
  const int kept = ActionPartTypes[0];
  CallSelf("action_partemit_create", nullptr, {R(1), R(0), R(0), R(10), R(0), R(10)});
  const int emitter = ActionPartEmitters[1];
  CallSelf("action_partsyst_destroy", nullptr);
  EXPECT_EQ(ActionPartSystem, -1);
  EXPECT_FALSE(ParticleSystem_Exists(system));
  CallSelf("action_parttype_life", nullptr, {R(0), R(30), R(40)});
  EXPECT_GE(ActionPartSystem, 0);
  // The type does not belong to the system, so its slot is still good and the new life range lands
  // on the same type.
  EXPECT_EQ(ActionPartTypes[0], kept);
  EXPECT_EQ(ParticleType_Get(kept)->lifeMin, 30);
  // The emitter slot names an emitter the new system lacks: nothing streams.
  EXPECT_EQ(ActionPartEmitters[1], emitter);
  CallSelf("action_partemit_stream", nullptr, {R(1), R(0), R(5)});
  ParticleSystem_Update(ActionPartSystem);
  EXPECT_EQ(ParticleSystem_ParticlesCount(ActionPartSystem), 0);
  // Destroying an emitter keeps its id: creating on that slot reuses it.
  CallSelf("action_partemit_create", nullptr, {R(2), R(0), R(0), R(10), R(0), R(10)});
  const int e2 = ActionPartEmitters[2];
  CallSelf("action_partemit_destroy", nullptr, {R(2)});
  EXPECT_FALSE(ParticleEmitter_Exists(ActionPartSystem, e2));
  // The slot keeps the id although the emitter is gone, so a slot other than -1 does not prove
  // that its emitter exists.
  EXPECT_EQ(ActionPartEmitters[2], e2);
  CallSelf("action_partsyst_clear", nullptr);
}

} // namespace
} // namespace bttest
