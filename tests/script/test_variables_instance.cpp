/*
 * Checks the instance record by itself, without a room: its starting values, its variable storage,
 * and the setters that keep related fields in step. Speed and direction drive the horizontal and
 * vertical components and the other way round. Changes of position, sprite or angle mark the
 * bounding box dirty, and the next request for the box computes it again.
 */
#include "Files/Object/Instance_Class.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Variable/Variable_Main.h"

#include <gtest/gtest.h>

namespace {

class InstanceRecord : public ::testing::Test {
protected:
  // Sprites and the slot count are global, so they are reset here to keep one test from changing
  // the next. The instances are locals of the test bodies and are already gone by then.
  void TearDown() override {
    Sprite_FreeAll();
    g_InstanceSlotCount = 0;
  }
};

TEST_F(InstanceRecord, ConstructionDefaults) {
  CInstance inst(12.0f, -4.0f, 100003, 2, false);
  EXPECT_EQ(inst.GetId(), 100003);
  EXPECT_EQ(inst.GetObjectIndex(), 2);
  EXPECT_EQ(inst.GetX(), 12.0f);
  EXPECT_EQ(inst.GetXStart(), 12.0f);
  EXPECT_EQ(inst.GetYPrevious(), -4.0f);
  EXPECT_EQ(inst.GetImageSpeed(), 1.0f);
  EXPECT_EQ(inst.GetImageXScale(), 1.0f);
  EXPECT_EQ(inst.GetImageAlpha(), 1.0f);
  EXPECT_EQ(inst.GetImageBlend(), 0xFFFFFFu);
  EXPECT_EQ(inst.GetGravityDirection(), 270.0f);
  EXPECT_EQ(inst.GetSpriteIndex(), -1);
  EXPECT_EQ(inst.GetPathIndex(), -1);
  EXPECT_EQ(inst.GetPathScale(), 1.0f);
  EXPECT_EQ(inst.GetTimelineIndex(), -1);
  EXPECT_EQ(inst.GetTimelineSpeed(), 1.0f);
  EXPECT_FALSE(inst.IsMarked());
  EXPECT_FALSE(inst.IsDeactivated());
  EXPECT_TRUE(inst.GetBBoxDirty());
  EXPECT_EQ(inst.GetPhysicsObject(), nullptr);
  // -1 is the value of an alarm that isn't set.
  for (int i = 0; i < INSTANCE_ALARM_COUNT; ++i) EXPECT_EQ(inst.GetAlarm(i), -1);
  // The static form accepts a null instance and answers null, so a caller needn't check first.
  ASSERT_NE(CInstance::GetVariableList(&inst), nullptr);
  EXPECT_EQ(inst.GetVariableSlots(), nullptr);
  EXPECT_EQ(CInstance::GetVariableList(nullptr), nullptr);
  // The slot array is the record's first field.
  EXPECT_EQ(static_cast<void *>(&inst), static_cast<void *>(&inst.i_varslots));
}

// A slot count above zero at construction gives the instance that many slots, each starting as
// real 0, and no list.
TEST_F(InstanceRecord, SlotsReplaceTheListWhenTheGameDeclaresThem) {
  g_InstanceSlotCount = 4;
  CInstance inst(0.0f, 0.0f, 100001, 0, false);
  EXPECT_EQ(inst.GetVariableList(), nullptr);
  ASSERT_NE(inst.GetVariableSlots(), nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(inst.GetVariableSlots()[i].real, 0.0);
  // Leaves a string for the destructor to deal with, which runs while the slot count is still 4.
  SetString(inst.GetVariableSlots()[1], "freed with the instance");
}

// The valid indices are 0 to 11. Writes outside them are dropped and reads give -1, the same as
// for an unset alarm.
TEST_F(InstanceRecord, AlarmsOutsideTheRange) {
  CInstance inst(0.0f, 0.0f, 100001, 0, false);
  inst.SetAlarm(11, 5);
  inst.SetAlarm(12, 7);
  inst.SetAlarm(-1, 7);
  EXPECT_EQ(inst.GetAlarm(11), 5);
  EXPECT_EQ(inst.GetAlarm(12), -1);
  EXPECT_EQ(inst.GetAlarm(-1), -1);
}

// Both positions are held within 0 to 1: 1.5 becomes 1 and -2 becomes 0.
TEST_F(InstanceRecord, PathPositionsAreClamped) {
  CInstance inst(0.0f, 0.0f, 100001, 0, false);
  inst.SetPathPosition(1.5f);
  inst.SetPathPositionPrevious(-2.0f);
  EXPECT_EQ(inst.GetPathPosition(), 1.0f);
  EXPECT_EQ(inst.GetPathPositionPrevious(), 0.0f);
  inst.SetPathPosition(0.25f);
  EXPECT_EQ(inst.GetPathPosition(), 0.25f);
}

// Angles are brought into 0 up to but not including 360, so -90 becomes 270 and 360 becomes 0. The
// y axis points down, so 270 with speed 2 gives a vertical speed of +2.
TEST_F(InstanceRecord, DirectionWrapsAndDrivesTheComponents) {
  CInstance inst(0.0f, 0.0f, 100001, 0, false);
  inst.SetSpeed(2.0f);
  inst.SetDirection(-90.0f);
  EXPECT_EQ(inst.GetDirection(), 270.0f);
  EXPECT_EQ(inst.GetHSpeed(), 0.0f); // snapped from a tiny cosine
  EXPECT_EQ(inst.GetVSpeed(), 2.0f);
  inst.SetDirection(360.0f);
  EXPECT_EQ(inst.GetDirection(), 0.0f);
  EXPECT_EQ(inst.GetHSpeed(), 2.0f);
}

TEST_F(InstanceRecord, ComponentsDriveDirectionAndSpeed) {
  CInstance inst(0.0f, 0.0f, 100001, 0, false);
  inst.SetVSpeed(-3.0f);
  EXPECT_EQ(inst.GetDirection(), 90.0f);
  EXPECT_EQ(inst.GetSpeed(), 3.0f);
  // Cleared first, since a leftover vertical part would tilt the direction away from 180.
  inst.SetVSpeed(0.0f);
  inst.SetHSpeed(-1.0f);
  EXPECT_EQ(inst.GetDirection(), 180.0f);
  inst.SetHSpeed(1.0f);
  inst.SetVSpeed(1.0f);
  // Equal parts to the right and down give 315 degrees and a speed of the square root of 2.
  // Rounding makes these two approximate.
  EXPECT_NEAR(inst.GetDirection(), 315.0f, 1e-4);
  EXPECT_NEAR(inst.GetSpeed(), 1.41421f, 1e-4);
}

TEST_F(InstanceRecord, BoundingBoxIsRecomputedOnlyWhenDirty) {
  // A 10 x 10 sprite with its origin at the corner: the box spans x to x + 9.
  const int sprite = Sprite_New();
  CSprite *s = Sprite_Data(sprite);
  s->SetFrames(1, 10, 10);
  s->SetOrigin(0, 0);
  s->CreateMask(true, 2, {0, 0, 9, 9}, 1, 0);
  CInstance inst(5.0f, 0.0f, 100001, 0, false);
  inst.SetSpriteIndex(sprite);
  // Edges are inclusive: 5 + 9 = 14.
  EXPECT_EQ(inst.GetBoundingBox().right, 14);
  EXPECT_EQ(inst.GetBoundingBox().left, 5);
  EXPECT_FALSE(inst.GetBBoxDirty());
  // A clean box is not computed again: a value put into it stays.
  inst.i_bbox.bottom = 99;
  EXPECT_EQ(inst.GetBoundingBox().bottom, 99);
  // Setting the position and scale it already has must not mark the box dirty, nor must mask -1
  // here.
  inst.SetPosition(5.0f, 0.0f);
  inst.SetImageXScale(1.0f);
  inst.SetMaskIndex(-1);
  EXPECT_FALSE(inst.GetBBoxDirty());
  inst.SetImageAngle(45.0f);
  EXPECT_TRUE(inst.GetBBoxDirty());
  // Back to no rotation, so the box has plain edges again when it is next computed.
  inst.SetImageAngle(0.0f);
  inst.SetPosition(8.0f, 0.0f);
  EXPECT_EQ(inst.GetBoundingBox().left, 8);
  // The planted 99 is gone, which proves that the box was computed again.
  EXPECT_EQ(inst.GetBoundingBox().bottom, 9);
  EXPECT_FALSE(inst.GetBBoxDirty());
}

TEST_F(InstanceRecord, SpriteWithoutTheSpriteTable) {
  CInstance inst(0.0f, 0.0f, 100001, 0, false);
  inst.SetImageIndex(3.0f);
  // Cleared by hand, so that the dirty flag checked at the end can come only from setting the
  // sprite.
  inst.SetBBoxDirty(false);
  // No sprite with this index exists. The index is stored all the same, the image count reads 0
  // and the image index falls from 3 to 0.
  inst.SetSpriteIndex(2);
  EXPECT_EQ(inst.GetSpriteIndex(), 2);
  EXPECT_EQ(inst.GetImageNumber(), 0);
  EXPECT_EQ(inst.GetImageIndex(), 0.0f);
  EXPECT_TRUE(inst.GetBBoxDirty());
}

} // namespace
