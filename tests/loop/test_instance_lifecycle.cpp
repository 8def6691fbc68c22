// Instances: built for objects, changed into other objects, copied, destroyed
// by mark and removal, and written to and read back from the saved record.
#include "rooms_fixture.h"

#include "Files/Buffer/IBuffer.h"

namespace {

using roomtest::RoomsTest;

// Takes instances through creation, change of object, deactivation, destruction and the saved
// record. Changes are made in two stages: a call on the instance records the new state at once,
// and a later flush (ApplyObjectChange, UpdateActivation or RemoveMarked) updates the lists. Tests
// therefore compare the instance with its object's list and the room's lists before and after the
// flush, and the order of the flushes matters.
class InstanceLifecycle : public RoomsTest {};

TEST_F(InstanceLifecycle, ObjectWithoutSpriteGivesAPointBox) {
  int o = NewObject(true, false);
  // The fractional position shows that the box drops the fraction instead of rounding: 12.7 gives
  // 12. With no sprite, left equals right and top equals bottom.
  CInstance *i = Make(o, 12.7f, 40.2f);
  EXPECT_EQ(i->GetObject(), Object_Get(o));
  EXPECT_TRUE(i->GetSolid());
  EXPECT_FALSE(i->GetVisible());
  EXPECT_EQ(i->GetImageIndex(), 0.0f);
  EXPECT_EQ(i->GetAlarm(0), -1);
  EXPECT_EQ(i->GetMouseOver(), 2);
  const InstanceBoundingBox &b = i->GetBoundingBox();
  EXPECT_EQ(b.left, 12);
  EXPECT_EQ(b.top, 40);
  EXPECT_EQ(b.right, 12);
  EXPECT_EQ(b.bottom, 40);
  EXPECT_EQ(Listed(o), std::vector<CInstance *>{i});
}

TEST_F(InstanceLifecycle, SpriteChangeResetsAnImageIndexPastTheFrames) {
  int o = NewObject();
  int s = NewSprite(8, 8, 0, 0, false, 4);
  CInstance *i = Make(o, 0, 0);
  struct Case {
    int sprite;
    float before, after;
  } cases[] = {{s, 5.7f, 0.0f}, {s, 3.9f, 3.9f}, {99, -0.99f, 0.0f}, {99, -1.5f, -1.5f}};
  // With four frames, 5.7 is past the end and resets, while 3.9 still falls in the last frame, 3.
  // For index 99, which this test never creates, -0.99 resets but -1.5 stays, which fits a
  // comparison made after truncation toward zero.
  for (const Case &c : cases) {
    i->SetImageIndex(c.before);
    i->SetSpriteIndex(c.sprite);
    EXPECT_EQ(i->GetImageIndex(), c.after) << c.sprite << " " << c.before;
  }
}

TEST_F(InstanceLifecycle, AlarmsAndPathPositionsStayInRange) {
  CInstance *i = Make(NewObject(), 0, 0);
  // Index 12 is out of range: the write is dropped, and reading it gives -1, the same as an alarm
  // that is not set.
  i->SetAlarm(12, 5);
  i->SetAlarm(3, 7);
  EXPECT_EQ(i->GetAlarm(12), -1);
  EXPECT_EQ(i->GetAlarm(-1), -1);
  EXPECT_EQ(i->GetAlarm(3), 7);
  // Path positions are clamped to the range 0 to 1, not wrapped: 1.5 becomes 1 and -2 becomes 0.
  i->SetPathPosition(1.5f);
  EXPECT_EQ(i->GetPathPosition(), 1.0f);
  i->SetPathPosition(-2.0f);
  EXPECT_EQ(i->GetPathPosition(), 0.0f);
}

TEST_F(InstanceLifecycle, TwoChangesInOneStepListTheInstanceUnderTheLastObjectOnly) {
  int a = NewObject(), b = NewObject(true), c = NewObject();
  CInstance *i = Make(a, 0, 0);
  // The object index and properties such as solid follow the change immediately; only the list
  // membership waits.
  i->ChangeObject(b);
  EXPECT_TRUE(i->GetSolid());
  i->ChangeObject(c);
  EXPECT_EQ(i->GetObjectIndex(), c);
  EXPECT_EQ(Listed(a), std::vector<CInstance *>{i}); // still listed until the flush
  // The second change must not queue the instance again. The flush has to take it out of a's list,
  // where it is still filed, and not look for it under b, its most recent former object.
  EXPECT_EQ(InstanceDeferredLists.objectChange.GetCount(), 1);
  i->ApplyObjectChange();
  EXPECT_TRUE(Listed(a).empty());
  EXPECT_TRUE(Listed(b).empty());
  EXPECT_EQ(Listed(c), std::vector<CInstance *>{i});
}

TEST_F(InstanceLifecycle, DeactivatedInstanceIsNotRefiledByTheChange) {
  int a = NewObject(), b = NewObject();
  CInstance *keep = Make(a, 0, 0, -1, 5.0f);
  CInstance *i = Make(a, 0, 0, -1, 1.0f);
  i->SetDeactivated(true);
  // This moves the instance to the inactive list before its object changes. Applying the change
  // must then not put it back among the active ones.
  room->UpdateActivation();
  i->ChangeObject(b);
  i->ApplyObjectChange();
  EXPECT_EQ(ActiveOrder(), std::vector<CInstance *>{keep});
  EXPECT_TRUE(room->GetInactiveList()->Contains(i));
}

TEST_F(InstanceLifecycle, AssignCopiesStateButNotTheStamps) {
  int o = NewObject();
  CInstance *src = Make(o, 3, 4);
  src->SetHSpeed(2);
  src->SetAlarm(2, 9);
  CInstance copy(0, 0, 0, 0, false);
  const uint64_t ownStamp = copy.GetVisitStamp();
  // The source gets a stamp that surely differs from the copy's own, so a copied stamp would show
  // up in the comparison below.
  src->SetVisitStamp(ownStamp + 77);
  src->SetCreated(true);
  copy.Assign(*src, false);
  // The copy takes over the id too, so two records now carry the same one.
  EXPECT_EQ(copy.GetId(), src->GetId());
  EXPECT_EQ(copy.GetX(), 3.0f);
  EXPECT_EQ(copy.GetHSpeed(), 2.0f);
  EXPECT_EQ(copy.GetAlarm(2), 9);
  EXPECT_EQ(copy.GetObject(), Object_Get(o));
  EXPECT_EQ(copy.GetVisitStamp(), ownStamp);
  EXPECT_FALSE(copy.GetCreated());
}

TEST_F(InstanceLifecycle, DestroyMarksAndTheRoomRemovesAfterThePass) {
  int o = NewObject();
  GiveEvent(o, EVENT_DESTROY, 0);
  CInstance *a = Make(o, 0, 0);
  CInstance *b = Make(o, 0, 0);
  int id = a->GetId();
  Command_Destroy(a);
  Command_Destroy(a); // from its own Destroy event, say
  // The second call finds the instance already marked and runs no further Destroy event. Without
  // that check, an event that destroys its own instance would start itself again.
  EXPECT_EQ(CountEvents(1, 0), 1);
  EXPECT_TRUE(a->IsMarked());
  EXPECT_EQ(Instance_Find(id), a); // still there until the removal
  room->RemoveMarked();
  EXPECT_EQ(Instance_Find(id), nullptr);
  EXPECT_EQ(ActiveOrder(), std::vector<CInstance *>{b});
  EXPECT_EQ(Listed(o), std::vector<CInstance *>{b});
}

TEST_F(InstanceLifecycle, DestroyedAndDeactivatedStaysInTheInactiveList) {
  CInstance *a = Make(NewObject(), 0, 0);
  Command_Destroy(a);
  a->SetDeactivated(true);
  // Activation is flushed before removal, so the marked instance has left the active list by the
  // time RemoveMarked runs. It is neither removed nor unmarked there.
  room->UpdateActivation();
  room->RemoveMarked();
  EXPECT_TRUE(room->GetInactiveList()->Contains(a));
  EXPECT_TRUE(a->IsMarked());
}

TEST_F(InstanceLifecycle, DeactivateAndReactivateBeforeTheFlushKeepsThePlace) {
  int o = NewObject();
  CInstance *a = Make(o, 0, 0, -1, 1);
  CInstance *b = Make(o, 0, 0, -1, 2);
  CInstance *c = Make(o, 0, 0, -1, 3);
  // The two calls cancel out before the flush, so the instance must be neither moved nor listed
  // twice.
  b->SetDeactivated(true);
  b->SetDeactivated(false);
  room->UpdateActivation();
  EXPECT_EQ(ActiveOrder(), (std::vector<CInstance *>{a, b, c}));
  b->SetDeactivated(true);
  room->UpdateActivation();
  EXPECT_EQ(ActiveOrder(), (std::vector<CInstance *>{a, c}));
  EXPECT_TRUE(Listed(o) == (std::vector<CInstance *>{a, c}));
  // After a real deactivation the instance is filed afresh by depth, so 2 lands between 1 and 3
  // again.
  b->SetDeactivated(false);
  room->UpdateActivation();
  EXPECT_EQ(ActiveOrder(), (std::vector<CInstance *>{a, b, c}));
}

TEST_F(InstanceLifecycle, SavedRecordHasTheLayoutAndReadsBack) {
  int o = NewObject();
  int s = NewSprite(32, 32, 16, 16);
  CInstance *i = Make(o, 100, 100, s, 7);
  i->SetAlarm(11, 42);
  i->SetPathSpeed(2.5f);
  // The box has to be stale here; otherwise the values checked below would not prove that
  // Serialise recomputes it.
  ASSERT_TRUE(i->GetBBoxDirty());
  IBuffer buffer(1024, buffer_grow, 1);
  i->Serialise(buffer);
  const int written = buffer.Position();
  EXPECT_EQ(written, 252 + 4); // the record, then an empty variable list
  const uint8_t *d = buffer.Data();
  auto word = [d](int at) {
    int32_t v;
    std::memcpy(&v, d + at, 4);
    return v;
  };
  EXPECT_EQ(word(0), i->GetId());
  EXPECT_EQ(word(8), o);
  EXPECT_EQ(word(12), s);
  // The recomputed box, as left, right, top, bottom.
  EXPECT_EQ(word(108), 84);
  // With x at 100 and the origin at 16, left is 100 - 16 = 84, and right is 84 + 32 - 1 = 115,
  // since the edges are inclusive.
  EXPECT_EQ(word(112), 115);
  EXPECT_EQ(word(116), 84);
  EXPECT_EQ(word(120), 115);
  // The alarms start at offset 136 and take four bytes each, so alarm 11 is at 136 + 44.
  EXPECT_EQ(word(136 + 44), 42);
  buffer.Seek(0, 0);
  CInstance back(0, 0, 0, 0, false);
  back.Deserialise(buffer, false);
  EXPECT_EQ(back.GetId(), i->GetId());
  EXPECT_EQ(back.GetX(), 100.0f);
  EXPECT_EQ(back.GetDepth(), 7.0f);
  EXPECT_EQ(back.GetAlarm(11), 42);
  EXPECT_EQ(back.GetPathSpeed(), 2.5f);
  // The box is marked stale after reading, so it is worked out again when next needed.
  EXPECT_TRUE(back.GetBBoxDirty());
  // Reading must consume exactly what was written, or whatever follows in the buffer would be read
  // from the wrong place.
  EXPECT_EQ(buffer.Position(), written);
}

// The script engine reads an instance through the base at its address
// (InstanceBase_Of): the base must be the record's first part, for records
// of the pool and on the stack, and show what the record's own calls set.
TEST_F(InstanceLifecycle, TheScriptEnginesViewIsTheRecordsBase) {
  int o = NewObject();
  CInstance *pooled = Make(o, 3.0f, 4.0f);
  CInstance onStack(5.0f, 6.0f, 100777, o, false);
  for (CInstance *i : {pooled, &onStack}) {
    const CInstanceBase *base = InstanceBase_Of(i);
    // The cast would shift the address if the base were not the first part, so equality proves the
    // layout. The reads below mean nothing without it, hence the assertion that stops the test.
    ASSERT_EQ(base, static_cast<const CInstanceBase *>(i));
    // Cleared first, so that the flag seen later can only come from the calls that follow.
    i->SetBBoxDirty(false);
    i->SetPosition(i->GetX() + 1.0f, i->GetY());
    i->SetMarked(true);
    i->SetDeactivated(true);
    EXPECT_EQ(base->GetX(), i == pooled ? 4.0f : 6.0f);
    EXPECT_EQ(base->GetY(), i == pooled ? 4.0f : 6.0f);
    EXPECT_TRUE(i->GetBBoxDirty());
    EXPECT_TRUE(base->IsMarked());
    EXPECT_TRUE(base->IsDeactivated());
    EXPECT_EQ(base->GetId(), i->i_id);
    EXPECT_EQ(base->GetObjectIndex(), o);
    EXPECT_EQ(CInstanceBase::GetVariableList(i), i->i_varlist);
    i->SetMarked(false);
    i->SetDeactivated(false);
  }
  EXPECT_EQ(CInstanceBase::GetVariableList(nullptr), nullptr);
  EXPECT_EQ(InstanceBase_Of(&onStack)->GetId(), 100777);
}

} // namespace
