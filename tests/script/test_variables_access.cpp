/*
 * Checks how script variables are read and written: on a given instance, on a target number, among
 * the globals and in numbered slots. A target is an instance id, an object index or a negative
 * special value, and the search for it differs between reads and writes. A failed read by variable
 * id raises VariableNotFound, whereas a failed write returns false and, for some targets, leaves
 * an error text. The fixture installs a room and registers one user variable that the helpers
 * below use.
 */
#include "Files/Code/Code_Variable.h"
#include "variables_fixture.h"

#include <gtest/gtest.h>

namespace {

using qftest::TestRoom;
using qftest::VariablesTest;

class VariableAccess : public VariablesTest {
protected:
  void SetUp() override {
    VariablesTest::SetUp();
    room.Install();
    hp = FindOrAddVariable("access_hp");
  }
  // For an instance that must have the variable. The -1 put in first shows up in the result if the
  // read leaves the output alone.
  double ReadUser(CInstance *inst) {
    ScriptValue out = MakeReal(-1.0);
    EXPECT_TRUE(Variable_GetValue(inst, hp, ARRAY_NO_INDEX, &out));
    return out.real;
  }
  void SetUser(CInstance *inst, double d) {
    ScriptValue v = MakeReal(d);
    EXPECT_TRUE(Variable_SetValue(inst, hp, ARRAY_NO_INDEX, &v));
  }
  // Returns the outcome instead of expecting success, so that tests can check failures. The output
  // is set even when the read fails, so look at the result first.
  bool ReadTarget(int target, double *d) {
    ScriptValue out = MakeReal(-1.0);
    bool ok = Variable_GetValueOnTarget(target, hp, ARRAY_NO_INDEX, &out);
    *d = out.real;
    return ok;
  }
  bool WriteTarget(int target, double d) {
    ScriptValue v = MakeReal(d);
    return Variable_SetValueOnTarget(target, hp, ARRAY_NO_INDEX, &v);
  }

  TestRoom room;
  int hp = 0;
};

// Both instances use the same variable id, so the different values prove that each has its own
// store.
TEST_F(VariableAccess, SelfAndOtherUseTheirOwnStores) {
  CInstance *self = room.Add(100001, 1);
  CInstance *other = room.Add(100002, 1);
  SetUser(self, 5.0);
  SetUser(other, 6.0);
  EXPECT_EQ(ReadUser(self), 5.0);
  EXPECT_EQ(ReadUser(other), 6.0);
  EXPECT_EQ(self->GetVariableList()->GetCount(), 1);
}

TEST_F(VariableAccess, BuiltinIdsGoToTheTable) {
  CInstance *inst = room.Add(100001, 1);
  EXPECT_TRUE(Write(inst, "x", 12.5));
  // 12.5 is exact in single precision, so the value survives the float field and compares equal
  // when read back as a double.
  EXPECT_EQ(inst->GetX(), 12.5f);
  EXPECT_EQ(Read(inst, "x"), 12.5);
  EXPECT_EQ(inst->GetVariableList()->GetCount(), 0);
  // A read-only variable refuses the write and keeps its value.
  EXPECT_FALSE(Write(inst, "id", 7.0));
  EXPECT_EQ(inst->GetId(), 100001);
  // Ids without an entry are refused instead of calling through nothing.
  ScriptValue out = MakeReal(0.0);
  // 9999 lies in the built-in range but has no entry; -2 lies below the range.
  EXPECT_FALSE(Variable_GetValue(inst, 9999, ARRAY_NO_INDEX, &out));
  EXPECT_FALSE(Variable_SetValue(inst, -2, ARRAY_NO_INDEX, &out));
}

// Target -3 means all instances. The deactivated one comes first in the room and must be passed
// over by the read and by the write.
TEST_F(VariableAccess, AllReadsTheFirstLiveInstance) {
  CInstance *a = room.Add(100001, 1);
  CInstance *b = room.Add(100002, 2);
  a->SetDeactivated(true);
  SetUser(b, 8.0);
  double d = 0.0;
  EXPECT_TRUE(ReadTarget(-3, &d));
  EXPECT_EQ(d, 8.0);
  EXPECT_FALSE(VariableNotFound);
  // Writes reach every live instance.
  EXPECT_TRUE(WriteTarget(-3, 3.0));
  EXPECT_EQ(ReadUser(b), 3.0);
  EXPECT_EQ(a->GetVariableList()->GetCount(), 0);
}

// With no live instance the read just raises the flag, while the write also leaves an error text.
TEST_F(VariableAccess, AllWithOnlyADeactivatedInstance) {
  room.Add(100001, 1)->SetDeactivated(true);
  double d = 0.0;
  EXPECT_FALSE(ReadTarget(-3, &d));
  EXPECT_TRUE(VariableNotFound);
  EXPECT_FALSE(WriteTarget(-3, 1.0));
  EXPECT_TRUE(LastErrorMentions("Unable to find any instance for object index '-3'"));
}

// Unlike -3, these targets make a write fail silently: it returns false and no error text is set.
TEST_F(VariableAccess, OtherNegativeTargetsFindNothing) {
  room.Add(100001, 1);
  for (int target : {-1, -2, -4, -5, -7, -100}) {
    double d = 0.0;
    EXPECT_FALSE(ReadTarget(target, &d)) << target;
    EXPECT_TRUE(VariableNotFound) << target;
    EXPECT_FALSE(WriteTarget(target, 1.0)) << target;
  }
  EXPECT_EQ(LastErrorText, nullptr);
}

// The instance is of object 5 and is also listed under object 4, so target 4 reaches it. Object 6
// has no instances.
TEST_F(VariableAccess, ObjectIndexFindsChildInstances) {
  CInstance *child = room.Add(100001, 5);
  room.AlsoDescendantOf(child, 4);
  SetUser(child, 11.0);
  double d = 0.0;
  EXPECT_TRUE(ReadTarget(4, &d));
  EXPECT_EQ(d, 11.0);
  EXPECT_FALSE(ReadTarget(6, &d));
  EXPECT_TRUE(VariableNotFound);
}

// The field is set directly, so the room still lists the instance under object 1. Target 7 can
// find it only through the list of deferred object changes, which reads and writes both search.
TEST_F(VariableAccess, ChangedObjectIsFoundBeforeTheDeferredChanges) {
  CInstance *inst = room.Add(100001, 1);
  inst->i_objindex = 7; // instance_change to object 7, not yet in its lists
  InstanceDeferredLists.objectChange.AddUnique(inst);
  SetUser(inst, 2.0);
  double d = 0.0;
  EXPECT_TRUE(ReadTarget(7, &d));
  EXPECT_EQ(d, 2.0);
  EXPECT_TRUE(WriteTarget(7, 9.0));
  EXPECT_EQ(ReadUser(inst), 9.0);
}

// The instance is in the activation list but not in the room. Reads search that list and writes
// don't, so the write reports an error and the value stays 4.
TEST_F(VariableAccess, ActivatedInstanceIsReadButNotWritten) {
  auto pending = std::make_unique<CInstance>(0.0f, 0.0f, 100050, 8, false);
  InstanceDeferredLists.activation.AddUnique(pending.get());
  SetUser(pending.get(), 4.0);
  double d = 0.0;
  EXPECT_TRUE(ReadTarget(8, &d));
  EXPECT_EQ(d, 4.0);
  EXPECT_FALSE(WriteTarget(8, 1.0));
  EXPECT_TRUE(LastErrorMentions("Unable to find any instance for object index '8'"));
  EXPECT_EQ(ReadUser(pending.get()), 4.0);
}

// By id a deactivated instance is still found for reading and writing, unlike with target -3. A
// marked one is not found by the read.
TEST_F(VariableAccess, InstanceIdTargets) {
  CInstance *marked = room.Add(100001, 1);
  CInstance *asleep = room.Add(100002, 1);
  SetUser(marked, 1.0);
  SetUser(asleep, 2.0);
  marked->SetMarked(true);
  asleep->SetDeactivated(true);
  double d = 0.0;
  EXPECT_FALSE(ReadTarget(100001, &d));
  EXPECT_TRUE(VariableNotFound);
  EXPECT_TRUE(ReadTarget(100002, &d));
  EXPECT_EQ(d, 2.0);
  EXPECT_TRUE(WriteTarget(100002, 5.0));
  EXPECT_EQ(ReadUser(asleep), 5.0);
  EXPECT_FALSE(WriteTarget(100009, 5.0));
  EXPECT_TRUE(LastErrorMentions("Unable to find any instance for object index '100009'"));
}

TEST_F(VariableAccess, GlobalsAndDeclarations) {
  int score = FindOrAddVariable("access_global");
  EXPECT_FALSE(Variable_IsGlobalDeclared(score));
  Variable_DeclareGlobal(score);
  EXPECT_TRUE(Variable_IsGlobalDeclared(score));
  ScriptValue out = MakeReal(-1.0);
  EXPECT_TRUE(Variable_GetGlobal(score, ARRAY_NO_INDEX, &out));
  // A declared global that was not yet assigned reads as 0, not as missing.
  EXPECT_EQ(out.real, 0.0);
  ScriptValue v = MakeReal(77.0);
  Variable_SetGlobal(score, ARRAY_NO_INDEX, &v);
  Variable_DeclareGlobal(score); // a second declaration keeps the value
  EXPECT_TRUE(Variable_GetGlobal(score, ARRAY_NO_INDEX, &out));
  EXPECT_EQ(out.real, 77.0);
  EXPECT_EQ(Variable_GlobalList()->GetCount(), 1);
}

// Flags are indexed by id minus 100000, and the array grows to the next multiple of 1000 that
// holds the index. Index 10500 gives 11000, and index 25000 gives 26000.
TEST_F(VariableAccess, DeclaredFlagsGrowInStepsOf1000) {
  EXPECT_EQ(Variable_DeclaredFlagCount(), 10000);
  // One below the first user id: the call is ignored, and neither the flags nor the globals grow.
  Variable_DeclareGlobal(99999);
  EXPECT_EQ(Variable_DeclaredFlagCount(), 10000);
  EXPECT_EQ(Variable_GlobalList()->GetCount(), 0);
  Variable_DeclareGlobal(100000 + 10500);
  EXPECT_EQ(Variable_DeclaredFlagCount(), 11000);
  EXPECT_TRUE(Variable_IsGlobalDeclared(100000 + 10500));
  EXPECT_FALSE(Variable_IsGlobalDeclared(100000 + 10499));
  Variable_DeclareGlobal(100000 + 25000);
  EXPECT_EQ(Variable_DeclaredFlagCount(), 26000);
  // Index 26000 is just past the array, so the query must answer false without reading there.
  EXPECT_FALSE(Variable_IsGlobalDeclared(100000 + 26000));
  // Starting over shrinks the array to its first size, which also puts the earlier index 10500 out
  // of range.
  Variable_InitGlobals();
  EXPECT_EQ(Variable_DeclaredFlagCount(), 10000);
  EXPECT_FALSE(Variable_IsGlobalDeclared(100000 + 10500));
}

// The list works on its own, without an instance, and what is set in it doesn't show up on one.
TEST_F(VariableAccess, LocalsAreAPlainStore) {
  CVariableList locals;
  int i = FindOrAddVariable("access_local_i");
  ScriptValue v = MakeReal(3.0);
  locals.SetValue(i, ARRAY_NO_INDEX, &v);
  EXPECT_TRUE(locals.Contains(i));
  CInstance *self = room.Add(100001, 1);
  EXPECT_EQ(self->GetVariableList()->GetCount(), 0);
}

// Instances take slots instead of a list when the slot count is above zero at their construction,
// so it is set before the room is set up. At the end they are destroyed while the count that sized
// their slots still stands.
class VariableSlots : public VariableAccess {
protected:
  void SetUp() override {
    g_InstanceSlotCount = 3;
    VariableAccess::SetUp();
  }
  void TearDown() override {
    room.instances.clear();
    g_InstanceSlotCount = 0;
    VariableAccess::TearDown();
  }
};

TEST_F(VariableSlots, SlotInstancesKeepNoList) {
  CInstance *inst = room.Add(100001, 1);
  EXPECT_EQ(inst->GetVariableList(), nullptr);
  ASSERT_NE(inst->GetVariableSlots(), nullptr);
  EXPECT_EQ(KindOf(inst->GetVariableSlots()[2]), static_cast<int>(KIND_REAL));

  ScriptValue v = MakeString("slot");
  // Written by instance id and read back by object index, both reaching the same slot. The source
  // string is freed in between, so the slot's text must not depend on it.
  EXPECT_TRUE(Variable_SetSlotOnTarget(100001, 1, ARRAY_NO_INDEX, &v));
  FreeValue(v);
  ScriptValue out = MakeReal(0.0);
  EXPECT_TRUE(Variable_GetSlotOnTarget(1, 1, ARRAY_NO_INDEX, &out));
  EXPECT_STREQ(out.str, "slot");
  FreeValue(out);

  // A user variable by id is stored nowhere, and the write still succeeds.
  EXPECT_TRUE(Variable_SetValue(inst, hp, ARRAY_NO_INDEX, &out));
}

// Slot access is quieter than access by variable id: writing to an object without instances
// succeeds, and a failed read leaves VariableNotFound alone.
TEST_F(VariableSlots, SlotWritesWithoutInstancesRaiseNothing) {
  ScriptValue v = MakeReal(1.0);
  EXPECT_TRUE(Variable_SetSlotOnTarget(3, 0, ARRAY_NO_INDEX, &v));
  EXPECT_FALSE(Variable_SetSlotOnTarget(-4, 0, ARRAY_NO_INDEX, &v));
  EXPECT_EQ(LastErrorText, nullptr);
  ScriptValue out = MakeReal(0.0);
  VariableNotFound = false;
  EXPECT_FALSE(Variable_GetSlotOnTarget(3, 0, ARRAY_NO_INDEX, &out));
  EXPECT_FALSE(VariableNotFound);
  // An element out of range still counts as found.
  room.Add(100001, 3);
  EXPECT_TRUE(Variable_SetSlotOnTarget(100001, 0, PackArrayIndex(0, 0), &v));
  // Only index 0 was written, so index 4 is out of range. The read returns true, and the error
  // shows in ArrayIndexError instead.
  EXPECT_TRUE(Variable_GetSlotOnTarget(3, 0, PackArrayIndex(4, 0), &out));
  EXPECT_TRUE(ArrayIndexError.set);
}

} // namespace
