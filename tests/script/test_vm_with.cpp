// With blocks in bytecode and for the compiled game: which instances are
// visited, in which order, and what self and other are during and after.
#include "test_vm_world.h"

namespace vmtest {
namespace {

class VMWith : public WithWorldTest<VMTest, true> {
protected:
  // with (target) { visit() } ; then record() sees self and other after it.
  void EmitWith(Asm &code, int target, bool breakOut = false) {
    int start = code.NewLabel(), popenv = code.NewLabel(), end = code.NewLabel();
    code.PushI(target).Branch("pushenv", popenv).Bind(start);
    code.Call(Builtins().visit, 0).Op("popz", VMT_V);
    if (breakOut) code.Branch("b", end);
    code.Bind(popenv).Branch("popenv", start);
    if (breakOut) {
      int cleanUp = code.NewLabel();
      code.Branch("b", cleanUp).Bind(end).Word(VM_POPENV_LEAVE).Bind(cleanUp);
    }
  }
  std::vector<CInstance *> Visit(int target) {
    g_Visited.clear();
    Asm code;
    EmitWith(code, target);
    code.Call(Builtins().record, 0);
    g_RecordedSelf = g_RecordedOther = nullptr;
    RunCode(code, MakeReal(0), outerSelf, outerOther);
    if (!CompileErrorPending) { // after a (silent) error nothing more ran
      EXPECT_EQ(g_RecordedSelf, outerSelf);
      EXPECT_EQ(g_RecordedOther, outerOther);
    }
    return g_Visited;
  }
};

using Instances = std::vector<CInstance *>;

TEST_F(VMWith, VisitsByDesignator) {
  EXPECT_EQ(Visit(-4), Instances{});           // noone skips the block
  EXPECT_EQ(Visit(-1), Instances{outerSelf});  // self runs once
  EXPECT_EQ(Visit(-2), Instances{outerOther}); // other becomes self
  EXPECT_EQ(Visit(3), (Instances{a, b}));      // two: collection order
  EXPECT_EQ(Visit(4), (Instances{e, d, c}));   // three or more: from the last
  EXPECT_EQ(Visit(9), Instances{});            // no such object
  EXPECT_EQ(Visit(c->GetId()), Instances{c});  // one instance
  EXPECT_EQ(Visit(999999), Instances{});       // no such instance
  EXPECT_EQ(Visit(-3), (Instances{outerOther, outerSelf, e, d, c, b, a}));
}

TEST_F(VMWith, BlockAboveAFourByteItem) {
  // A repeat counter beneath the with block leaves its state off 8-byte alignment.
  Asm code;
  code.PushE(2);
  EmitWith(code, 4);
  code.Op("popz", VMT_I).Call(Builtins().record, 0);
  g_Visited.clear();
  RunCode(code, MakeReal(0), outerSelf, outerOther);
  EXPECT_EQ(g_Visited, (Instances{e, d, c}));
  EXPECT_EQ(g_RecordedSelf, outerSelf);
}

TEST_F(VMWith, SkipsMarkedAndDeactivatedInstances) {
  d->SetMarked(true);
  e->SetDeactivated(true);
  EXPECT_EQ(Visit(4), Instances{c});
  EXPECT_EQ(Visit(e->GetId()), Instances{});
}

TEST_F(VMWith, PendingInstancesAreVisitedOnce) {
  CInstance *moved = world->Add(3, false); // changed object this step, not yet in the lists
  InstanceDeferredLists.objectChange.AddUnique(moved);
  InstanceDeferredLists.objectChange.AddUnique(a); // already collected
  InstanceDeferredLists.activation.AddUnique(b);
  EXPECT_EQ(Visit(3), (Instances{moved, b, a}));
}

TEST_F(VMWith, LargeSetsVisitEachInstanceOnceFromTheLast) {
  // Sets around the size a with keeps without the with-set, with pending
  // instances (one new, one already collected) joining at the end.
  for (int size : {7, 8, 9, 20}) {
    const int object = 100 + size;
    Instances made;
    for (int k = 0; k < size; ++k) made.push_back(world->Add(object));
    CInstance *moved = world->Add(object, false);
    InstanceDeferredLists.objectChange.AddUnique(moved);
    InstanceDeferredLists.activation.AddUnique(made[size / 2]);
    Instances expected(made.rbegin(), made.rend());
    expected.insert(expected.begin(), moved);
    EXPECT_EQ(Visit(object), expected) << size;

    CInstance *self = outerSelf, *other = outerOther;
    WithIterator it;
    Instances seen;
    if (WithIterator_Begin(&it, &self, &other, object) > 0) {
      do seen.push_back(self);
      while (WithIterator_Next(&it, &self));
    }
    WithIterator_End(&it, &self, &other);
    EXPECT_EQ(seen, expected) << size;
    InstanceDeferredLists.objectChange.Clear();
    InstanceDeferredLists.activation.Clear();
  }
}

TEST_F(VMWith, OtherIsTheInstanceThatRanTheWith) {
  Asm code; // with (3) { with (other) { record() } }
  int s1 = code.NewLabel(), p1 = code.NewLabel(), s2 = code.NewLabel(), p2 = code.NewLabel();
  code.PushI(3).Branch("pushenv", p1).Bind(s1);
  code.PushI(-2).Branch("pushenv", p2).Bind(s2);
  code.Call(Builtins().record, 0).Op("popz", VMT_V);
  code.Bind(p2).Branch("popenv", s2);
  code.Call(Builtins().visit, 0).Op("popz", VMT_V);
  code.Bind(p1).Branch("popenv", s1);
  RunCode(code, MakeReal(0), outerSelf, outerOther);
  EXPECT_EQ(g_RecordedSelf, outerSelf); // the inner with swapped back to the outer instance
  EXPECT_EQ(g_RecordedOther, b);
  EXPECT_EQ(g_Visited, (Instances{a, b}));
}

TEST_F(VMWith, BreakLeavesTheBlockAndRestores) {
  Asm code;
  EmitWith(code, 4, true);
  code.Call(Builtins().record, 0);
  RunCode(code, MakeReal(0), outerSelf, outerOther); // first use sets up the pool and the set
  g_Visited.clear();
  int blocks = MemoryManager_BlockCount();
  RunCode(code, MakeReal(0), outerSelf, outerOther);
  EXPECT_EQ(g_Visited, Instances{e});
  EXPECT_EQ(g_RecordedSelf, outerSelf);
  EXPECT_EQ(g_RecordedOther, outerOther);
  EXPECT_EQ(MemoryManager_BlockCount(), blocks); // the instance array was freed
}

TEST_F(VMWith, ExitInsideAWithFreesItsState) {
  Asm code;
  int start = code.NewLabel(), popenv = code.NewLabel();
  code.PushI(4).Branch("pushenv", popenv).Bind(start).Op("exit", VMT_I).Bind(popenv).Branch("popenv", start);
  RunCode(code, MakeReal(0), outerSelf, outerOther);
  int blocks = MemoryManager_BlockCount();
  RunCode(code, MakeReal(0), outerSelf, outerOther);
  EXPECT_EQ(MemoryManager_BlockCount(), blocks);
}

TEST_F(VMWith, LocalAndGlobalAreErrors) {
  for (int target : {-5, -7}) {
    Silent silent;
    Visit(target);
    EXPECT_TRUE(CompileErrorPending) << target;
  }
  Asm code;
  EmitWith(code, -5);
  EXPECT_EXIT(
      {
        ReportToStderr();
        RunCode(code);
      },
      ::testing::ExitedWithCode(255), "Cannot use global in with statement");
}

TEST_F(VMWith, CompiledIteratorVisitsFromTheLast) {
  struct Case {
    int target;
    int count;
    Instances order;
  } cases[] = {{3, 2, {b, a}},       {4, 3, {e, d, c}},
               {-1, 1, {outerSelf}}, {-2, 1, {outerOther}},
               {-5, -1, {}},         {-4, -1, {}},
               {-9, 0, {}},          {c->GetId(), 1, {c}},
               {9, 0, {}},           {-3, 7, {outerOther, outerSelf, e, d, c, b, a}}};
  for (const Case &k : cases) {
    CInstance *self = outerSelf, *other = outerOther;
    WithIterator it;
    int n = WithIterator_Begin(&it, &self, &other, k.target);
    EXPECT_EQ(n, k.count) << k.target;
    Instances seen;
    if (n > 0) {
      do {
        seen.push_back(self);
        EXPECT_EQ(other, outerSelf);
      } while (WithIterator_Next(&it, &self));
    }
    WithIterator_End(&it, &self, &other);
    EXPECT_EQ(seen, k.order) << k.target;
    EXPECT_EQ(self, outerSelf);
    EXPECT_EQ(other, outerOther);
  }
}

} // namespace
} // namespace vmtest
