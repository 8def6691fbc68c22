// Instance, sprite, alarm and time line actions, through the registry and the
// native entries, with the relative flag on and off.
#include "test_action_fixture.h"

#include "Files/Base/Random.h"
#include "Files/Function/Function_Action.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Run/Run_Global.h"

#include <cmath>
#include <vector>

namespace bttest {
namespace {

// Runs the instance, sprite, alarm and time line actions on live instances and compares the fields
// they leave with numbers worked out by hand. SetUp loads the objects and hooks two event slots,
// whose bodies append to created, createSaw and destroyed; the tests read these records to learn
// which events ran and what the instance looked like at that moment. Calls go by name through
// CallSelf or straight to a native entry, with the global ActionRelative set beforehand where it
// matters. The records grow during a test, so one that looks at created[0] again has to clear
// created first.
class ActionInstance : public ActionTest {
protected:
  // Objects 0..2 each note their Create event in slot 0 and their Destroy
  // event in slot 1; object 3 has no events.
  void SetUp() override {
    ActionTest::SetUp();
    // Indices 0 to 3 are the valid objects, so the tests below use numbers such as -1, 7, 9, 12
    // and 40 for objects that do not exist. Adding objects here could turn those into valid ones.
    ASSERT_TRUE(LoadGame({ActionObject("obj_0", {ActionEvent(EVENT_CREATE, 0, 0), ActionEvent(EVENT_DESTROY, 0, 1)}),
                          ActionObject("obj_1", {ActionEvent(EVENT_CREATE, 0, 0), ActionEvent(EVENT_DESTROY, 0, 1)}),
                          ActionObject("obj_2", {ActionEvent(EVENT_CREATE, 0, 0), ActionEvent(EVENT_DESTROY, 0, 1)}),
                          ActionObject("obj_3", {})}));
    On(0, [this](CInstance *self, CInstance *) {
      created.push_back(self);
      // The motion and the flag are copied while the event runs, because later steps of the action
      // may change them. The flag is stored as 1 or 0 to fit beside the floats.
      createSaw.push_back({self->i_speed, self->i_direction, self->i_vspeed, ActionRelative ? 1.0f : 0.0f});
      createdFlagDuringCreate = self->GetCreated();
    });
    On(1, [this](CInstance *self, CInstance *) { destroyed.push_back(self); });
  }
  std::vector<CInstance *> created, destroyed;
  struct Motion {
    float speed, direction, vspeed, relative;
  };
  std::vector<Motion> createSaw;
  // Starts true, so a false at the end can only come from a Create event that really ran.
  bool createdFlagDuringCreate = true;
};

TEST_F(ActionInstance, CreateAtAPlaceOrOffsetFromTheCaller) {
  CInstance *caller = Spawn(3, 32, 64);
  const struct {
    bool relative;
    double object;
    int expectObject;
    float x, y;
  } cases[] = {
      {true, 1, 1, 140, 64}, // offset (108, 0)
      {false, 1, 1, 108, 0},
      {false, 2.9, 2, 108, 0}, // object indices truncate
      {false, -0.5, 0, 108, 0},
  };
  // created is emptied each round because created[0] is read; createSaw keeps growing, so its last
  // entry is the one that belongs to this round. In the relative row the caller's (32, 64) plus
  // (108, 0) gives (140, 64).
  for (const auto &c : cases) {
    created.clear();
    ActionRelative = c.relative;
    CallSelf("action_create_object", caller, {R(c.object), R(108), R(0)});
    ASSERT_EQ(created.size(), 1u) << c.object;
    EXPECT_EQ(created[0]->i_objindex, c.expectObject);
    EXPECT_EQ(created[0]->i_x, c.x);
    EXPECT_EQ(created[0]->i_y, c.y);
    EXPECT_EQ(createSaw.back().relative, 0.0f); // the Create event starts with the flag clear
    EXPECT_EQ(ActionRelative, c.relative);      // and the caller's flag is back afterwards
    EXPECT_TRUE(created[0]->GetCreated());
  }
  EXPECT_FALSE(createdFlagDuringCreate); // the created flag follows the Create event
}

TEST_F(ActionInstance, CreatingANonExistingObjectReports) {
  CInstance *caller = Spawn(3);
  int before = InstanceCount();
  CallSelf("action_create_object", caller, {R(9), R(0), R(0)});
  EXPECT_TRUE(Reported("Creating instance for non-existing object: 9"));
  // The native entry is given the index just below the valid range, while the call by name above
  // tried one past its end.
  Action_CreateObjectMotion(caller, -1, 0, 0, 1, 1);
  EXPECT_TRUE(Reported("Creating instance for non-existing object: -1"));
  EXPECT_EQ(InstanceCount(), before);
  EXPECT_TRUE(created.empty());
}

TEST_F(ActionInstance, MotionIsInPlaceBeforeTheCreateEvent) {
  CInstance *caller = Spawn(3, 10, 20);
  ActionRelative = true;
  CallSelf("action_create_object_motion", caller, {R(0), R(0), R(0), R(3), R(90)});
  ASSERT_EQ(createSaw.size(), 1u);
  EXPECT_FLOAT_EQ(createSaw[0].speed, 3);
  EXPECT_FLOAT_EQ(createSaw[0].direction, 90);
  // Direction 90 points up and y grows downward, so speed 3 gives a vertical speed of -3. A zero
  // here would mean the Create event ran before the motion was set.
  EXPECT_NEAR(createSaw[0].vspeed, -3, 1e-5);
  EXPECT_EQ(created[0]->i_x, 10.0f);
  EXPECT_EQ(created[0]->i_y, 20.0f);
  EXPECT_TRUE(created[0]->GetCreated());
}

TEST_F(ActionInstance, CreateRandomPicksAnExistingObject) {
  CInstance *caller = Spawn(3, 5, 5);
  // None exists: nothing is made and nothing said.
  CallSelf("action_create_object_random", caller, {R(7), R(8), R(-1), R(40), R(0), R(0)});
  EXPECT_TRUE(created.empty());
  EXPECT_EQ(TakeConsole(), "");
  // Only one of the four exists.
  Random_Seed(3);
  // Object 2, reached through 2.5, is the only valid choice among the four. Five calls must make
  // five instances of it, so a missing object is passed over and never costs a creation.
  for (int i = 0; i < 5; ++i)
    CallSelf("action_create_object_random", caller, {R(7), R(2.5), R(8), R(40), R(1), R(2)});
  ASSERT_EQ(created.size(), 5u);
  for (CInstance *inst : created) {
    EXPECT_EQ(inst->i_objindex, 2);
    EXPECT_EQ(inst->i_x, 1.0f);
  }
  // Relative to the caller.
  created.clear();
  ActionRelative = true;
  // All four choices are the same object, so the draw cannot affect the result: the caller's (5,
  // 5) plus (1, 2) is (6, 7).
  CallSelf("action_create_object_random", caller, {R(1), R(1), R(1), R(1), R(1), R(2)});
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0]->i_x, 6.0f);
  EXPECT_EQ(created[0]->i_y, 7.0f);
}

TEST_F(ActionInstance, KillRunsTheDestroyEventOnce) {
  CInstance *inst = Spawn(0);
  CallSelf("action_kill_object", inst);
  CallSelf("action_kill_object", inst);
  Action_KillObject(inst);
  // Three kills, two by name and one native, leave a single entry. The instance is marked and not
  // freed at once, which is why its fields can still be read below.
  EXPECT_EQ(destroyed, std::vector<CInstance *>{inst});
  EXPECT_TRUE(inst->i_destroyed);
  EXPECT_TRUE(inst->i_marked);
  Action_KillObject(nullptr); // no instance: nothing to do
}

TEST_F(ActionInstance, KillPositionHonoursTheFlag) {
  int sprite = NewSprite(10, 10);
  CInstance *caller = Spawn(3, 100, 100);
  CInstance *target = Spawn(0, 105, 105);
  target->SetSpriteIndex(sprite);
  CallSelf("action_kill_position", caller, {R(8), R(8)}); // absolute (8, 8): nobody there
  EXPECT_TRUE(destroyed.empty());
  ActionRelative = true;
  // The same arguments now mean (100 + 8, 100 + 8), three pixels right of and below the target's
  // position and within its 10 by 10 sprite.
  CallSelf("action_kill_position", caller, {R(8), R(8)}); // (108, 108)
  EXPECT_EQ(destroyed, std::vector<CInstance *>{target});
}

TEST_F(ActionInstance, ChangeObjectWithAndWithoutEvents) {
  CInstance *inst = Spawn(0);
  // 0.4 is below one half and reads as false, so the change happens without events; 0.5 in the
  // next change already reads as true.
  CallSelf("action_change_object", inst, {R(1), R(0.4)});
  EXPECT_TRUE(destroyed.empty());
  EXPECT_TRUE(created.empty());
  CallSelf("action_change_object", inst, {R(2.7), R(0.5)}); // truncated to 2, events performed
  EXPECT_EQ(destroyed.size(), 1u);
  EXPECT_EQ(created.size(), 1u);
  CallSelf("action_change_object", inst, {R(12), R(1)});
  EXPECT_TRUE(Reported("Asking to change into non-existing object: 12"));
}

TEST_F(ActionInstance, AlarmsSetOrAddWhenRelative) {
  CInstance *inst = Spawn(3);
  const struct {
    bool relative;
    int start;
    double steps, alarm;
    int index, expect;
  } cases[] = {
      {true, 5, 10, 0, 0, 15},                                // running alarm: added
      {true, -1, 10, 0, 0, 10},                               // off: set
      {false, 5, 10, 0, 0, 10},   {false, 5, 2.5, 11, 11, 2}, // steps round halves to even
      {false, 5, 4, 10.5, 10, 4},                             // so does the alarm number
      {false, 5, 10, 12, 11, 5},                              // alarm 12 does not exist: alarm 11 keeps its value
  };
  for (const auto &c : cases) {
    // The start value is written anew each round, since several rows share alarm 0. In the
    // relative rows 5 + 10 gives 15, but -1 means off and is not added to, so the result is 10 and
    // not 9.
    inst->SetAlarm(c.index, c.start);
    ActionRelative = c.relative;
    CallSelf("action_set_alarm", inst, {R(c.steps), R(c.alarm)});
    EXPECT_EQ(inst->GetAlarm(c.index), c.expect) << c.steps << "," << c.alarm;
  }
  ActionRelative = true;
  inst->SetAlarm(3, 7);
  // A negative count is added as well: 7 - 2 leaves 5.
  Action_SetAlarm(inst, -2, 3);
  EXPECT_EQ(inst->GetAlarm(3), 5);
  Action_SetAlarm(inst, 1, -1); // ignored
}

TEST_F(ActionInstance, SpriteTransformMirrorsOnExactCodes) {
  CInstance *inst = Spawn(3);
  const struct {
    double mirror;
    float xs, ys;
  } cases[] = {{0, 2, 3}, {1, -2, 3}, {2, 2, -3}, {3, -2, -3}, {1.5, 2, 3}, {0.9, 2, 3}};
  // The fractional codes show that the number is compared as it stands. Truncating 1.5 to 1 would
  // mirror x, rounding it to 2 would mirror y, and rounding 0.9 to 1 would mirror x.
  for (const auto &c : cases) {
    CallSelf("action_sprite_transform", inst, {R(2), R(3), R(45), R(c.mirror)});
    EXPECT_EQ(inst->i_imagescalex, c.xs) << c.mirror;
    EXPECT_EQ(inst->i_imagescaley, c.ys) << c.mirror;
    EXPECT_EQ(inst->i_imageangle, 45.0f);
  }
  ActionRelative = true; // the transform is never relative
  // The scales left by the last row are 2 and 3; adding to them would give -4 and -5, not the -2
  // expected for both axes.
  CallSelf("action_sprite_transform", inst, {R(2), R(2), R(45), R(3)});
  EXPECT_EQ(inst->i_imagescalex, -2.0f);
  EXPECT_EQ(inst->i_imagescaley, -2.0f);
}

TEST_F(ActionInstance, SpriteColourAndSpriteSettings) {
  CInstance *inst = Spawn(3);
  int sprite = NewSprite(8, 8, 4);
  CallSelf("action_sprite_color", inst, {R(255.5), R(0.25)});
  // 255.5 lies halfway between two integers and goes to the even one, 256.
  EXPECT_EQ(inst->i_imageblend, 256u);
  EXPECT_EQ(inst->i_imagealpha, 0.25f);
  CallSelf("action_sprite_colour", inst, {R(0xFF00), R(1)});
  EXPECT_EQ(inst->i_imageblend, 0xFF00u);

  // Frame 2 is set first so that the -1 in the next call can be seen to keep the current frame.
  inst->SetImageIndex(2);
  CallSelf("action_sprite_set", inst, {R(sprite), R(-1), R(0.5)});
  EXPECT_EQ(inst->i_spriteindex, sprite);
  EXPECT_EQ(inst->i_imageindex, 2.0f);
  EXPECT_EQ(inst->i_imagespeed, 0.5f);
  CallSelf("action_sprite_set", inst, {R(sprite), R(3), R(1)});
  EXPECT_EQ(inst->i_imageindex, 3.0f);
  // A missing sprite is reported, the old one stays, the speed is still set.
  CallSelf("action_sprite_set", inst, {R(40), R(0), R(0.75)});
  EXPECT_TRUE(Reported("Setting instance to non-existing sprite: 40"));
  EXPECT_EQ(inst->i_spriteindex, sprite);
  EXPECT_EQ(inst->i_imagespeed, 0.75f);

  // A scale of 0 ends up as 1, while other values such as 2.5 go to both axes.
  CallSelf("action_set_sprite", inst, {R(sprite), R(0)});
  EXPECT_EQ(inst->i_imagescalex, 1.0f);
  CallSelf("action_set_sprite", inst, {R(sprite), R(2.5)});
  EXPECT_EQ(inst->i_imagescalex, 2.5f);
  EXPECT_EQ(inst->i_imagescaley, 2.5f);
}

TEST_F(ActionInstance, TimeLineActions) {
  CInstance *inst = Spawn(3);
  CallSelf("action_set_timeline", inst, {R(4), R(6.5)});
  EXPECT_EQ(inst->i_timelineindex, 4);
  // Positions round halves to even: 6.5 gives 6 here, and 3.5 gives 4 further down.
  EXPECT_EQ(inst->i_timelineposition, 6.0f);
  EXPECT_TRUE(inst->i_timelinerunning);

  inst->SetTimelinePosition(10);
  ActionRelative = true;
  CallSelf("action_set_timeline_position", inst, {R(2.5)});
  EXPECT_EQ(inst->i_timelineposition, 12.0f);
  ActionRelative = false;
  CallSelf("action_set_timeline_position", inst, {R(3.5)});
  EXPECT_EQ(inst->i_timelineposition, 4.0f);

  inst->SetTimelineSpeed(1);
  ActionRelative = true;
  CallSelf("action_set_timeline_speed", inst, {R(0.25)});
  // Unlike the position, the speed keeps its fraction: 1 + 0.25 is 1.25.
  EXPECT_EQ(inst->i_timelinespeed, 1.25f);
  ActionRelative = false;
  CallSelf("action_set_timeline_speed", inst, {R(0.25)});
  EXPECT_EQ(inst->i_timelinespeed, 0.25f);

  // The third argument works the other way round: 1 leaves the time line stopped and 0 lets it
  // run. The loop argument turns looping on for 1 but not for 2.
  CallSelf("action_timeline_set", inst, {R(2), R(0), R(1), R(1)});
  EXPECT_EQ(inst->i_timelineindex, 2);
  EXPECT_EQ(inst->i_timelineposition, 0.0f);
  EXPECT_FALSE(inst->i_timelinerunning);
  EXPECT_TRUE(inst->i_timelineloop);
  CallSelf("action_timeline_set", inst, {R(2), R(5), R(0), R(2)});
  EXPECT_TRUE(inst->i_timelinerunning);
  EXPECT_FALSE(inst->i_timelineloop);

  // Pause, start and stop are tried in this order on position 5 from the call above: pausing and
  // starting keep it, and only the stop takes it back to 0.
  CallSelf("action_timeline_pause", inst);
  EXPECT_FALSE(inst->i_timelinerunning);
  CallSelf("action_timeline_start", inst);
  EXPECT_TRUE(inst->i_timelinerunning);
  EXPECT_EQ(inst->i_timelineposition, 5.0f);
  CallSelf("action_timeline_stop", inst);
  EXPECT_FALSE(inst->i_timelinerunning);
  EXPECT_EQ(inst->i_timelineposition, 0.0f);
}

} // namespace
} // namespace bttest
