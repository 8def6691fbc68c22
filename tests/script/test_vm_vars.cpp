// Variable push and pop on every kind of target: self, other, global, local,
// an object's instances, one instance, and array elements.
#include "test_vm_world.h"

namespace vmtest {

World *World::current = nullptr;

namespace {

class VMVariables : public VMTest {
protected:
  void SetUp() override {
    VMTest::SetUp();
    world.reset(new World());
    x = FindOrAddVariable("vmt_x");
    y = FindOrAddVariable("vmt_y");
    self = world->Add(3);
    other = world->Add(3);
    lone = world->Add(4);
    world->DeclareObject(9); // exists, no instances
  }
  void TearDown() override {
    world.reset();
    VMTest::TearDown();
  }
  double Read(CInstance *instance, int id, int index = ARRAY_NO_INDEX) {
    ScriptValue v = MakeReal(-1);
    EXPECT_TRUE(Variable_GetValue(instance, id, index, &v));
    double d = ValueToReal(v);
    FreeValue(v);
    return d;
  }
  ScriptValue Run(Asm &a) { return RunCode(a, MakeReal(-12345), self, other); }

  std::unique_ptr<World> world;
  int x = 0, y = 0;
  CInstance *self = nullptr, *other = nullptr, *lone = nullptr;
};

TEST_F(VMVariables, SelfAndOtherRoundTrip) {
  Asm a;
  a.PushD(2.5)
      .PopVar(-1, x, VMT_D)
      .PushE(7)
      .PopVar(-2, x, VMT_I)
      .PushVar(-1, x)
      .PushVar(-2, x)
      .Op("add", VMT_V, VMT_V);
  EXPECT_EQ(Run(a).real, 9.5);
  EXPECT_EQ(Read(self, x), 2.5);
  EXPECT_EQ(Read(other, x), 7);
}

TEST_F(VMVariables, StoredNumbersAreReals) {
  Asm a;
  a.PushI(7).PopVar(-1, x, VMT_I).PushB(3).PopVar(-1, y, VMT_B).PushVar(-1, x);
  ScriptValue r = Run(a);
  EXPECT_EQ(KindOf(r), static_cast<int>(KIND_REAL));
  EXPECT_EQ(r.real, 7);
  EXPECT_EQ(Read(self, y), 1);
}

TEST_F(VMVariables, GlobalsAndDeclaredGlobals) {
  Asm a; // -6 before the declaration writes self
  a.PushD(1).PopVar(-6, x, VMT_D);
  Run(a);
  EXPECT_EQ(Read(self, x), 1);
  Variable_DeclareGlobal(x);
  Asm b;
  b.PushD(4).PopVar(-6, x, VMT_D).PushVar(-5, x);
  EXPECT_EQ(Run(b).real, 4);
  EXPECT_EQ(Read(self, x), 1);
  ScriptValue g = MakeReal(0);
  EXPECT_TRUE(Variable_GetGlobal(x, ARRAY_NO_INDEX, &g));
  EXPECT_EQ(g.real, 4);
}

TEST_F(VMVariables, LocalThenSelf) {
  Asm a; // no local yet: -8 writes and reads self
  a.PushD(2.5).PopVar(-8, x, VMT_D).PushVar(-8, x);
  EXPECT_EQ(Run(a).real, 2.5);
  EXPECT_EQ(Read(self, x), 2.5);
  Asm b; // once the local exists, -8 is the local; the locals die with the run
  b.PushD(6).PopVar(-7, x, VMT_D).PushD(8).PopVar(-8, x, VMT_D).PushVar(-8, x).PushVar(-7, x).Op("add", VMT_V, VMT_V);
  EXPECT_EQ(Run(b).real, 16);
  EXPECT_EQ(Read(self, x), 2.5);
}

TEST_F(VMVariables, ObjectAndInstanceTargets) {
  Asm a; // object 3: every instance is written; a read takes the first
  a.PushD(5).PopVar(3, x, VMT_D).PushVar(3, x);
  EXPECT_EQ(Run(a).real, 5);
  EXPECT_EQ(Read(self, x), 5);
  EXPECT_EQ(Read(other, x), 5);
  Asm b; // instance 100003 through bit 30, and through a popped designator
  b.PushD(9).PopVar(lone->GetId(), x, VMT_D).PushI(lone->GetId()).Op("push", VMT_V).Extra32(Ref(x, false, true));
  EXPECT_EQ(Run(b).real, 9);
  EXPECT_EQ(Read(lone, x), 9);
}

TEST_F(VMVariables, ArrayElements) {
  int index = PackArrayIndex(1, 2);
  Asm a; // value, then the index on top (designator in the word)
  a.PushD(42).PushI(index).PopVarIndexed(x, VMT_D, true, -1);
  a.PushI(-1).PushI(index).PushVarIndexed(x); // designator and index both popped
  EXPECT_EQ(Run(a).real, 42);
  EXPECT_EQ(Read(self, x, index), 42);
  // The store form with the value pushed last.
  Asm b;
  b.PushI(PackArrayIndex(0, 1)).PushD(3).Op("pop", VMT_I, VMT_D, -1).Extra32(Ref(x, true, false));
  b.PushI(PackArrayIndex(0, 1)).PushVarIndexed(x, true, -1);
  EXPECT_EQ(Run(b).real, 3);
}

struct VarErrorCase {
  const char *what;
  int designator;
  bool write;
  const char *message;
};

class VariableErrors : public VMVariables, public ::testing::WithParamInterface<VarErrorCase> {};

TEST_P(VariableErrors, AreRaisedWithTheirText) {
  const VarErrorCase &c = GetParam();
  Asm a;
  if (c.write)
    a.PushD(1).PopVar(c.designator, x, VMT_D);
  else
    a.PushVar(c.designator, x);
  {
    Silent silent;
    Run(a);
    EXPECT_TRUE(CompileErrorPending) << c.what;
  }
  EXPECT_EXIT(
      {
        ReportToStderr();
        Run(a);
      },
      ::testing::ExitedWithCode(255), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VariableErrors,
    ::testing::Values(
        VarErrorCase{"noone", -4, false, "Unable to find any instance for object index '-4' name '<undefined>'"},
        VarErrorCase{"object without instances", 9, false, "Unable to find any instance for object index '9'"},
        VarErrorCase{"all", -3, true, "Pop :: Execution Error - Variable references invalid object \\(-3\\).vmt_x"},
        VarErrorCase{"noone write", -4, true, "Variable references invalid object \\(-4\\)"}));

TEST_F(VMVariables, MissingLocalFollowsTheStoreRule) {
  Asm a;
  a.PushVar(-7, y);
  EXPECT_EQ(Run(a).real, 0); // a variable never set reads as real 0
  bool (*saved)() = g_VariableStoreHooks.uninitialisedReadsFail;
  g_VariableStoreHooks.uninitialisedReadsFail = [] { return true; };
  EXPECT_EXIT(
      {
        ReportToStderr();
        Run(a);
      },
      ::testing::ExitedWithCode(255), "Push :: Execution Error - Variable Get -7.vmt_y.[0-9]+, ");
  g_VariableStoreHooks.uninitialisedReadsFail = saved;
}

TEST_F(VMVariables, MalformedVariableIdIsRefused) {
  Asm a;
  a.Op("push", VMT_V, 0, -1).Extra32(Ref(50000, true, true));
  Silent silent;
  Run(a);
  EXPECT_TRUE(CompileErrorPending);
}

} // namespace
} // namespace vmtest
