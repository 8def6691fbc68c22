// Script calls and returns on the bytecode machine as the fetch loop does
// them: the look-up seen at every call, the depth limit, the argument slots a
// built-in sees inside a callee, calls inside with blocks, the profiler, and
// the same results while breakpoints are armed.
#include "compiler_fixture.h"
#include "test_vm_world.h"

#include "Files/Code/Code_Function.h"
#include "Files/Script/Script_Main.h"
#include "Files/Support/Support_Stream.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace vmtest {
namespace {

constexpr int SCRIPT = FUNCTION_INDEX_SCRIPT;

// --- built-ins of these tests --------------------------------------------------------------------
// What a change of the table does when vmc_change runs.
enum class Change { ReplaceUnit, ReplaceBuffer, Remove, ResetStrings };
Change s_change = Change::ReplaceUnit;
int s_changedIndex = 0;
CCode *s_replacementUnit = nullptr;
VMBuffer *s_replacementBuffer = nullptr;
VMBuffer *s_retiredBuffer = nullptr;
double s_sum = 0;

void BChange(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) {
  ScriptTable &table = *ScriptTable::current;
  switch (s_change) {
  case Change::ReplaceUnit: table.Set(s_changedIndex, s_replacementUnit); break;
  case Change::ReplaceBuffer: {
    // The running buffer stays alive until the run ends; the unit's next
    // call must run the new one. The table itself does not change.
    CCode *unit = table.Entry(s_changedIndex);
    s_retiredBuffer = unit->code;
    unit->code = s_replacementBuffer;
    break;
  }
  case Change::Remove: table.Remove(s_changedIndex); break;
  case Change::ResetStrings: VM_StringTable_Reset(); break;
  }
  result = MakeReal(0);
}

void BAccumulate(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *args) {
  s_sum += ValueToReal(args[0]);
  result = MakeReal(0);
}

// The argument state a built-in sees.
struct ArgumentView {
  int count;
  int inUse;
  ScriptValue slots[VM_ARGUMENT_SLOTS]; // raw copies: their strings are freed when the call returns
  std::string texts[VM_ARGUMENT_SLOTS]; // so the strings as they read then
};
std::vector<ArgumentView> s_views;
void BViewArguments(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) {
  ArgumentView view;
  view.count = g_ArgumentCount;
  view.inUse = g_ArgumentSlotsInUse;
  memcpy(view.slots, g_ArgumentValues, sizeof view.slots);
  for (int i = 0; i < VM_ARGUMENT_SLOTS; ++i)
    if (KindOf(view.slots[i]) == KIND_STRING && view.slots[i].str != nullptr) view.texts[i] = view.slots[i].str;
  s_views.push_back(view);
  result = MakeReal(0);
}

std::vector<std::pair<int, int>> s_profile; // (kind, id) pushed; (-1, -1) a pop

struct Own {
  int change, accumulate, view;
};
const Own &Builtins2() {
  static const Own own = [] {
    Own o;
    RegisterBuiltin("vmc_change", BChange, 0);
    o.change = g_BuiltinCount - 1;
    RegisterBuiltin("vmc_accumulate", BAccumulate, 1);
    o.accumulate = g_BuiltinCount - 1;
    RegisterBuiltin("vmc_view_arguments", BViewArguments, 0);
    o.view = g_BuiltinCount - 1;
    return o;
  }();
  return own;
}

class VMCalls : public VMTest {
protected:
  void SetUp() override {
    VMTest::SetUp();
    Builtins2();
    s_sum = 0;
    s_views.clear();
    s_profile.clear();
    s_retiredBuffer = nullptr;
  }
  void TearDown() override {
    delete s_retiredBuffer;
    s_retiredBuffer = nullptr;
    VMTest::TearDown();
  }
};

// A script giving the constant.
Asm Constant(double value) {
  Asm a;
  a.PushD(value).ToValue(VMT_D).Ret();
  return a;
}

// for (n = times; n > 0; n -= 1) vmc_accumulate(script()) — one call site.
Asm CallInLoop(int script, int times) {
  Asm a;
  int loop = a.NewLabel();
  a.PushI(times).Bind(loop);
  a.Call(SCRIPT + script, 0).Call(Builtins2().accumulate, 1).Op("popz", VMT_V);
  a.PushE(1).Op("sub", VMT_I, VMT_I).Op("dup", VMT_I).PushE(0).Op("sgt", VMT_I, VMT_I).Branch("bt", loop);
  a.Op("popz", VMT_I);
  return a;
}

// --- the look-up at every call ----------------------------------------------------------------------
TEST_F(VMCalls, OneCallSiteSeesTheScriptThatIsThereAtEachCall) {
  struct Case {
    Change change;
    double sum; // of the two calls
    bool error;
  };
  const Case cases[] = {
      {Change::ReplaceUnit, 1 + 10, false},
      {Change::ReplaceBuffer, 1 + 20, false},
      {Change::Remove, 1, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.change));
    ScriptTable table;
    // The first script changes the table under its own index, then gives 1.
    Asm first;
    first.Call(Builtins2().change, 0).Op("popz", VMT_V).PushD(1).ToValue(VMT_D).Ret();
    int s = table.Add("first", &first);
    Asm ten = Constant(10);
    s_replacementUnit = table.Unit("second", &ten);
    Asm twenty = Constant(20);
    s_replacementBuffer = twenty.Build();
    s_changedIndex = s;
    s_change = c.change;
    s_sum = 0;
    Asm caller = CallInLoop(s, 2);
    Silent silent;
    RunCode(caller);
    EXPECT_EQ(CompileErrorPending, c.error);
    EXPECT_EQ(s_sum, c.sum);
    EXPECT_EQ(VM_LocalsInUse(), 0);
    if (c.change != Change::ReplaceBuffer) delete s_replacementBuffer;
    s_replacementBuffer = nullptr;
  }
}

// Calls of one script from other code after the first few go on into the
// run table cached from an earlier call: a change of the unit or of its buffer
// between two calls is seen at the next.
TEST_F(VMCalls, CallsAfterTheScriptChangedInTheRunRunTheNewCode) {
  struct Case {
    Change change;
    double sum; // four calls before the change, four after
  };
  const Case cases[] = {
      {Change::ReplaceUnit, 4 * 1 + 4 * 10},
      {Change::ReplaceBuffer, 4 * 1 + 4 * 20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.change));
    ScriptTable table;
    Asm one = Constant(1);
    const int s = table.Add("one", &one);
    Asm ten = Constant(10);
    s_replacementUnit = table.Unit("ten", &ten);
    Asm twenty = Constant(20);
    s_replacementBuffer = twenty.Build();
    s_changedIndex = s;
    s_change = c.change;
    s_sum = 0;
    Asm caller; // 4 x vmc_accumulate(one()); vmc_change(); 4 x vmc_accumulate(one())
    for (int i = 0; i < 8; ++i) {
      if (i == 4) caller.Call(Builtins2().change, 0).Op("popz", VMT_V);
      caller.Call(SCRIPT + s, 0).Call(Builtins2().accumulate, 1).Op("popz", VMT_V);
    }
    RunCode(caller);
    EXPECT_FALSE(CompileErrorPending);
    EXPECT_EQ(s_sum, c.sum);
    EXPECT_EQ(VM_LocalsInUse(), 0);
    if (c.change != Change::ReplaceBuffer) delete s_replacementBuffer;
    s_replacementBuffer = nullptr;
  }
}

TEST_F(VMCalls, ARunAgainAfterTheTableChangedCallsTheNewScript) {
  ScriptTable table;
  Asm one = Constant(1), two = Constant(2);
  int s = table.Add("one", &one);
  CCode *other = table.Unit("two", &two);
  Asm caller;
  caller.Call(SCRIPT + s, 0);
  std::unique_ptr<VMBuffer> code(caller.Build());
  EXPECT_EQ(RunCode(code.get()).real, 1);
  table.Set(s, other);
  EXPECT_EQ(RunCode(code.get()).real, 2);
  table.Remove(s);
  EXPECT_EXIT(
      {
        ReportToStderr();
        RunCode(code.get());
      },
      ::testing::ExitedWithCode(255), "call to non-existent script");
}

TEST_F(VMCalls, ARecursionWhoseUnitGetsANewBufferFinishesInTheOldOne) {
  ScriptTable table;
  // f(n) = n <= 0 ? (vmc_change(), 1) : f(n - 1) + 1; the deepest call gives
  // f's unit a new buffer while three frames of the old one wait.
  const int self = table.Count();
  Asm f;
  int base = f.NewLabel();
  f.Call(Builtins().arg0, 0).PushD(0).Op("sle", VMT_D, VMT_V).Branch("bt", base);
  f.Call(Builtins().arg0, 0).PushD(1).ToValue(VMT_D).Op("sub", VMT_V, VMT_V).Call(SCRIPT + self, 1);
  f.PushD(1).ToValue(VMT_D).Op("add", VMT_V, VMT_V).Ret();
  f.Bind(base).Call(Builtins2().change, 0).Op("popz", VMT_V).PushD(1).ToValue(VMT_D).Ret();
  ASSERT_EQ(table.Add("f", &f), self);
  Asm twenty = Constant(20);
  s_replacementBuffer = twenty.Build();
  s_changedIndex = self;
  s_change = Change::ReplaceBuffer;
  Asm caller; // vmc_accumulate(f(3)); vmc_accumulate(f(3))
  for (int i = 0; i < 2; ++i)
    caller.PushD(3).ToValue(VMT_D).Call(SCRIPT + self, 1).Call(Builtins2().accumulate, 1).Op("popz", VMT_V);
  RunCode(caller);
  EXPECT_EQ(s_sum, 4 + 20);
  EXPECT_EQ(VM_LocalsInUse(), 0);
  s_replacementBuffer = nullptr; // the unit owns it now
}

TEST_F(VMCalls, ACalleeVerifiedAgainstAStringTableGoneSinceIsLookedAtAgain) {
  // String 1 is "a" until vmc_change empties the table; the callee pushes it.
  uint8_t image[16] = {};
  const uint32_t length = 1;
  memcpy(image + 4, &length, 4);
  image[8] = 'a';
  const uint32_t offsets[2] = {0, 4};
  ScriptTable table;
  Asm text;
  text.PushS(1).Op("popz", VMT_S).PushD(1).ToValue(VMT_D).Ret();
  const int s = table.Add("text", &text);
  s_change = Change::ResetStrings;
  Asm caller; // vmc_accumulate(text()) twice, the table emptied between
  caller.Call(SCRIPT + s, 0).Call(Builtins2().accumulate, 1).Op("popz", VMT_V);
  caller.Call(Builtins2().change, 0).Op("popz", VMT_V);
  caller.Call(SCRIPT + s, 0).Call(Builtins2().accumulate, 1).Op("popz", VMT_V);
  std::unique_ptr<VMBuffer> code(caller.Build());
  EXPECT_EXIT(
      {
        ReportToStderr();
        if (!VM_StringTable_SetArchive(image, sizeof image, offsets, 2)) _exit(3);
        RunCode(code.get());
        _exit(s_sum == 1 ? 4 : 5); // the second call ran the callee
      },
      ::testing::ExitedWithCode(255), "Malformed bytecode in text: string index 1 at 0 is outside the string table");
  // With the table in place for both calls, both run.
  ASSERT_TRUE(VM_StringTable_SetArchive(image, sizeof image, offsets, 2));
  s_change = Change::ReplaceUnit;
  s_replacementUnit = table.Entry(s);
  s_changedIndex = s;
  RunCode(code.get());
  EXPECT_FALSE(CompileErrorPending);
  EXPECT_EQ(s_sum, 2);
  VM_StringTable_Reset();
}

// --- depth --------------------------------------------------------------------------------------------
TEST_F(VMCalls, RecursionReachesTheDepthLimitAndNotOneFrameMore) {
  ScriptTable table;
  int s = AddCounter(table);
  Asm deepest; // frames 1 .. VM_MAX_CALL_DEPTH
  deepest.PushD(VM_MAX_CALL_DEPTH - 1).ToValue(VMT_D).Call(SCRIPT + s, 1);
  EXPECT_EQ(RunCode(deepest).real, VM_MAX_CALL_DEPTH - 1);
  EXPECT_EQ(VM_LocalsInUse(), 0);
  Asm beyond;
  beyond.PushD(VM_MAX_CALL_DEPTH).ToValue(VMT_D).Call(SCRIPT + s, 1);
  {
    Silent silent;
    RunCode(beyond);
    EXPECT_TRUE(CompileErrorPending);
    EXPECT_EQ(VM_LocalsInUse(), 0);
  }
  EXPECT_EXIT(
      {
        ReportToStderr();
        RunCode(beyond);
      },
      ::testing::ExitedWithCode(255),
      "Stack overflow: script counter called too deeply \\(1024 nested script calls\\)");
}

// --- argument slots -------------------------------------------------------------------------------------
TEST_F(VMCalls, BuiltinsInsideCalleesSeeOnlyTheirArguments) {
  ScriptTable table;
  Asm inner; // inner(a): view
  inner.Call(Builtins2().view, 0).Op("popz", VMT_V).PushD(0).ToValue(VMT_D).Ret();
  int in = table.Add("inner", &inner);
  Asm outer; // outer(a, b): view; inner(a + 1); view
  outer.Call(Builtins2().view, 0).Op("popz", VMT_V);
  outer.Call(Builtins().arg0, 0).PushD(1).ToValue(VMT_D).Op("add", VMT_V, VMT_V).Call(SCRIPT + in, 1);
  outer.Op("popz", VMT_V).Call(Builtins2().view, 0).Op("popz", VMT_V).PushD(0).ToValue(VMT_D).Ret();
  int out = table.Add("outer", &outer);
  // The caller's own slots: five in use outside any call.
  for (int i = 0; i < 5; ++i) g_ArgumentValues[i] = MakeReal(100 + i);
  g_ArgumentCount = 5;
  Asm caller; // outer(7, vmt_text(3))
  caller.PushD(3).ToValue(VMT_D).Call(Builtins().text, 1).PushD(7).ToValue(VMT_D).Call(SCRIPT + out, 2);
  RunCode(caller);
  ASSERT_EQ(s_views.size(), 3u);
  struct Expected {
    int count, inUse;
    double slot0;
    const char *slot1; // a string, or null for real 0
  };
  const Expected expected[] = {{2, 2, 7, "t3"}, {1, 1, 8, nullptr}, {2, 2, 7, "t3"}};
  for (size_t v = 0; v < 3; ++v) {
    SCOPED_TRACE(v);
    const ArgumentView &view = s_views[v];
    EXPECT_EQ(view.count, expected[v].count);
    EXPECT_EQ(view.inUse, expected[v].inUse);
    EXPECT_EQ(view.slots[0].real, expected[v].slot0);
    if (expected[v].slot1 != nullptr) {
      ASSERT_EQ(KindOf(view.slots[1]), static_cast<int>(KIND_STRING));
      EXPECT_EQ(view.texts[1], expected[v].slot1);
    }
    // Every slot past the arguments holds real 0, all zero bytes.
    const ScriptValue zero{};
    for (int i = expected[v].slot1 ? 2 : 1; i < VM_ARGUMENT_SLOTS; ++i)
      EXPECT_EQ(memcmp(&view.slots[i], &zero, sizeof zero), 0) << "slot " << i;
  }
  // The caller's slots came back as they were.
  EXPECT_EQ(g_ArgumentCount, 5);
  EXPECT_EQ(g_ArgumentSlotsInUse, VM_ARGUMENT_SLOTS);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g_ArgumentValues[i].real, 100 + i);
  for (int i = 0; i < 5; ++i) g_ArgumentValues[i] = ScriptValue{};
  g_ArgumentCount = 0;
}

TEST_F(VMCalls, ManyArgumentsFillAllSlotsAndComeBack) {
  ScriptTable table;
  Asm body; // gives argument_count * 1000 + argument0 + argument1
  body.Call(Builtins().args, 0).Ret();
  int s = table.Add("many", &body);
  Asm caller;
  for (int i = VM_ARGUMENT_SLOTS - 1; i >= 0; --i) caller.PushD(i + 1).ToValue(VMT_D);
  caller.Call(SCRIPT + s, VM_ARGUMENT_SLOTS);
  caller.Call(Builtins2().view, 0).Op("popz", VMT_V);
  g_ArgumentSlotsInUse = 0; // none in use: a call saves nothing of the caller
  EXPECT_EQ(RunCode(caller).real, VM_ARGUMENT_SLOTS * 1000 + 1 + 2);
  ASSERT_EQ(s_views.size(), 1u);
  EXPECT_EQ(s_views[0].inUse, 0);
  const ScriptValue zero{};
  for (int i = 0; i < VM_ARGUMENT_SLOTS; ++i) EXPECT_EQ(memcmp(&s_views[0].slots[i], &zero, sizeof zero), 0);
  g_ArgumentSlotsInUse = VM_ARGUMENT_SLOTS;
}

// --- with blocks -------------------------------------------------------------------------------------------
class VMCallsWith : public WithWorldTest<VMCalls, false> {};

TEST_F(VMCallsWith, ACallInsideAWithRunsForEachInstance) {
  ScriptTable table;
  Asm body; // visit(); return 1
  body.Call(Builtins().visit, 0).Op("popz", VMT_V).PushD(1).ToValue(VMT_D).Ret();
  int s = table.Add("visits", &body);
  Asm code; // with (object 3) vmc_accumulate(visits()); record()
  int start = code.NewLabel(), popenv = code.NewLabel();
  code.PushI(3).Branch("pushenv", popenv).Bind(start);
  code.Call(SCRIPT + s, 0).Call(Builtins2().accumulate, 1).Op("popz", VMT_V);
  code.Bind(popenv).Branch("popenv", start);
  code.Call(Builtins().record, 0);
  RunCode(code, MakeReal(0), outerSelf, outerOther);
  EXPECT_EQ(s_sum, 2);
  EXPECT_EQ(g_Visited, (std::vector<CInstance *>{a, b}));
  EXPECT_EQ(g_RecordedSelf, outerSelf);
  EXPECT_EQ(g_RecordedOther, outerOther);
}

TEST_F(VMCallsWith, AReturnFromInsideTheCalleesWithClosesIt) {
  ScriptTable table;
  Asm body; // with (object 3) { visit(); return 4 }
  int start = body.NewLabel(), popenv = body.NewLabel();
  body.PushI(3).Branch("pushenv", popenv).Bind(start);
  body.Call(Builtins().visit, 0).Op("popz", VMT_V).PushD(4).ToValue(VMT_D).Ret();
  body.Bind(popenv).Branch("popenv", start).PushD(0).ToValue(VMT_D).Ret();
  int s = table.Add("leaves_with", &body);
  Asm code; // result: leaves_with() + 1; record()
  code.Call(SCRIPT + s, 0).PushD(1).ToValue(VMT_D).Op("add", VMT_V, VMT_V);
  code.Call(Builtins().record, 0).Op("popz", VMT_V);
  EXPECT_EQ(RunCode(code, MakeReal(0), outerSelf, outerOther).real, 5);
  EXPECT_EQ(g_Visited, (std::vector<CInstance *>{a}));
  EXPECT_EQ(g_RecordedSelf, outerSelf);
  EXPECT_EQ(g_RecordedOther, outerOther);
}

TEST_F(VMCallsWith, AReturnFromNestedWithsOfTheCalleeGivesBackTheCallersWithInstance) {
  ScriptTable table;
  Asm body; // with (object 8) with (object 7) { visit(); return 4 }
  int outerStart = body.NewLabel(), outerPop = body.NewLabel();
  int innerStart = body.NewLabel(), innerPop = body.NewLabel();
  body.PushI(8).Branch("pushenv", outerPop).Bind(outerStart);
  body.PushI(7).Branch("pushenv", innerPop).Bind(innerStart);
  body.Call(Builtins().visit, 0).Op("popz", VMT_V).PushD(4).ToValue(VMT_D).Ret();
  body.Bind(innerPop).Branch("popenv", innerStart);
  body.Bind(outerPop).Branch("popenv", outerStart).PushD(0).ToValue(VMT_D).Ret();
  int s = table.Add("leaves_two_withs", &body);
  Asm code; // with (object 3) { vmc_accumulate(leaves_two_withs()); visit(); record() }
  int start = code.NewLabel(), popenv = code.NewLabel();
  code.PushI(3).Branch("pushenv", popenv).Bind(start);
  code.Call(SCRIPT + s, 0).Call(Builtins2().accumulate, 1).Op("popz", VMT_V);
  code.Call(Builtins().visit, 0).Op("popz", VMT_V).Call(Builtins().record, 0).Op("popz", VMT_V);
  code.Bind(popenv).Branch("popenv", start);
  code.Call(Builtins().visit, 0);
  RunCode(code, MakeReal(0), outerSelf, outerOther);
  EXPECT_EQ(s_sum, 8);
  EXPECT_EQ(g_Visited, (std::vector<CInstance *>{outerSelf, a, outerSelf, b, outerSelf}));
  // Inside the caller's with, after the second call: its instance and the
  // run's self as other.
  EXPECT_EQ(g_RecordedSelf, b);
  EXPECT_EQ(g_RecordedOther, outerSelf);
}

TEST_F(VMCallsWith, ARecursionThatMovesTheStackKeepsTheCallersWithOpen) {
  ScriptTable table;
  const int counter = AddCounter(table);
  // with (object 3) { vmc_accumulate(counter(300)); visit() } — three
  // hundred frames move the stack onto the heap more than once while the
  // caller's with record is open under them.
  Asm code;
  int start = code.NewLabel(), popenv = code.NewLabel();
  code.PushI(3).Branch("pushenv", popenv).Bind(start);
  code.PushD(300).ToValue(VMT_D).Call(SCRIPT + counter, 1).Call(Builtins2().accumulate, 1).Op("popz", VMT_V);
  code.Call(Builtins().visit, 0).Op("popz", VMT_V);
  code.Bind(popenv).Branch("popenv", start);
  code.Call(Builtins().visit, 0);
  RunCode(code, MakeReal(0), outerSelf, outerOther);
  EXPECT_EQ(s_sum, 600);
  EXPECT_EQ(g_Visited, (std::vector<CInstance *>{a, b, outerSelf}));
  EXPECT_EQ(VM_LocalsInUse(), 0);
}

// --- the profiler ------------------------------------------------------------------------------------------
TEST_F(VMCalls, ProfilerSeesEachCallAndReturnWhileActive) {
  ScriptTable table;
  Asm leaf = Constant(3);
  int s = table.Add("leaf", &leaf);
  table.units.back()->index = 42;
  Asm caller;
  caller.Call(SCRIPT + s, 0).Call(SCRIPT + s, 0).Op("add", VMT_V, VMT_V);
  const ProfileMarkHooks marks = g_ProfileMarkHooks;
  g_ProfileMarkHooks.push = [](int kind, int id) { s_profile.push_back({kind, id}); };
  g_ProfileMarkHooks.pop = [] { s_profile.push_back({-1, -1}); };
  ProfilerActive = true;
  EXPECT_EQ(RunCode(caller).real, 6);
  ProfilerActive = false;
  EXPECT_EQ(s_profile, (std::vector<std::pair<int, int>>{{1, 42}, {-1, -1}, {1, 42}, {-1, -1}}));
  s_profile.clear();
  EXPECT_EQ(RunCode(caller).real, 6); // inactive: the hooks are not called
  EXPECT_TRUE(s_profile.empty());
  g_ProfileMarkHooks = marks;
}

// --- breakpoints -------------------------------------------------------------------------------------------
int s_pauses = 0;

TEST_F(VMCalls, CallsGiveTheSameWithBreakpointsArmed) {
  ScriptTable table;
  int s = AddCounter(table);
  Asm caller;
  caller.PushD(30).ToValue(VMT_D).Call(SCRIPT + s, 1);
  std::unique_ptr<VMBuffer> code(caller.Build());
  EXPECT_EQ(RunCode(code.get()).real, 30);
  // On the call itself and on the callee's ret after its recursive call.
  VMBuffer *body = table.units[0]->code;
  uint8_t *call = code->GetData() + 16; // after push.d (12 bytes) and conv
  uint32_t word;
  memcpy(&word, call, 4);
  ASSERT_EQ(VM_Slot(word), VMSLOT_CALL);
  uint8_t *ret = nullptr;
  for (int at = 0; at < body->GetSize(); at += 4) {
    memcpy(&word, body->GetData() + at, 4);
    if (VM_Slot(word) == VMSLOT_RET) {
      ret = body->GetData() + at;
      break;
    }
    if (VM_HasExtra(word)) at += VMTypeOperandSize(VM_Type1(word));
  }
  ASSERT_NE(ret, nullptr);
  VM_AddBreakpoint(call);
  VM_AddBreakpoint(ret);
  VM_ArmBreakpoints();
  s_pauses = 0;
  g_DebuggerActive = true;
  g_CodeDebuggerHooks.waitWhilePaused = [] { ++s_pauses; };
  EXPECT_EQ(RunCode(code.get()).real, 30);
  EXPECT_EQ(s_pauses, 1 + 30); // the call once, the ret in each of the 30 frames that recursed
  // Armed without a debugger: the traps still run the trapped instructions.
  g_DebuggerActive = false;
  g_CodeDebuggerHooks.waitWhilePaused = nullptr;
  EXPECT_EQ(RunCode(code.get()).real, 30);
  EXPECT_EQ(VM_LocalsInUse(), 0);
  VM_RestoreBreakpoints();
  VM_ClearBreakpoints();
  EXPECT_EQ(RunCode(code.get()).real, 30);
}

// A hook of the call itself that starts the debugger and arms a breakpoint
// inside the callee where a fused run starts: the loop must notice at once
// and run the callee plainly, stopping there.
TEST_F(VMCalls, ACallsHookThatArmsABreakpointStopsInTheCallee) {
  ScriptTable table;
  Asm f;
  const int local = FindOrAddVariable("vmc_hooked_local");
  f.PushE(4).PopVar(-7, local, VMT_I);
  f.PushVar(-7, local).PushE(1).Op("sub", VMT_I, VMT_V).PushE(2).Op("mul", VMT_I, VMT_V).Ret();
  const int s = table.Add("six", &f);
  Asm caller;
  caller.Call(SCRIPT + s, 0).PushD(1).ToValue(VMT_D).Op("add", VMT_V, VMT_V);
  std::unique_ptr<VMBuffer> code(caller.Build());
  EXPECT_EQ(RunCode(code.get()).real, 7); // unarmed: the fused loop runs it
  VMBuffer *body = table.units[0]->code;
  // The read of the local, after push.e and pop.v (8 bytes).
  EXPECT_EQ(RunArmedByHook(code.get(), body->GetData() + 12, ArmingHook::Call).real, 7);
  EXPECT_EQ(RunCode(code.get()).real, 7);
}

// --- the runtime's script table -------------------------------------------------------------------------
// Scripts (name, text) loaded as the stream form of the table; they get
// code only when prepared.
bool LoadScripts(const std::vector<std::pair<const char *, const char *>> &scripts) {
  CMemoryStream s;
  s.WriteInt32(400);
  s.WriteInt32(static_cast<int32_t>(scripts.size()));
  for (const auto &script : scripts) {
    s.WriteBool(true);
    s.WriteString(script.first);
    s.WriteInt32(800);
    s.WriteString(script.second);
  }
  s.SetPosition(0);
  return Script_LoadFromStream(&s);
}

// What vmc_table_step does at its n-th call.
std::vector<std::function<void()>> s_tableSteps;
size_t s_tableStep = 0;
void BTableStep(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) {
  if (s_tableStep < s_tableSteps.size()) s_tableSteps[s_tableStep]();
  ++s_tableStep;
  result = MakeReal(0);
}
int s_lookups = 0;
bool CountingLookup(int index, VMScriptInfo *info) {
  ++s_lookups;
  return Script_Lookup(index, info);
}

class RuntimeTableCalls : public qftest::CompilerTest {
protected:
  void SetUp() override {
    CompilerTest::SetUp();
    Builtins2();
    static const int step = [] {
      RegisterBuiltin("vmc_table_step", BTableStep, 0);
      return g_BuiltinCount - 1;
    }();
    stepBuiltin = step;
    s_sum = 0;
    s_tableSteps.clear();
    s_tableStep = 0;
    s_lookups = 0;
    g_CodeCallableHooks.lookup = CountingLookup;
    // Scripts compile their texts, as in a run from source.
    savedCompiledBuild = g_CompiledBuild;
    savedArchiveBytecode = g_ArchiveHasBytecode;
    g_CompiledBuild = false;
    g_ArchiveHasBytecode = false;
  }
  void TearDown() override {
    g_CodeCallableHooks.lookup = nullptr;
    Script_Clear();
    g_CompiledBuild = savedCompiledBuild;
    g_ArchiveHasBytecode = savedArchiveBytecode;
    CompilerTest::TearDown();
  }
  int stepBuiltin = -1;
  bool savedCompiledBuild = true;
  bool savedArchiveBytecode = false;
};

// One call site, `times` calls of script 0: vmc_accumulate(script()) and
// then vmc_table_step() each time round.
Asm StepLoop(int step, int times) {
  Asm a;
  int loop = a.NewLabel();
  a.PushI(times).Bind(loop);
  a.Call(SCRIPT + 0, 0).Call(Builtins2().accumulate, 1).Op("popz", VMT_V);
  a.Call(step, 0).Op("popz", VMT_V);
  a.PushE(1).Op("sub", VMT_I, VMT_I).Op("dup", VMT_I).PushE(0).Op("sgt", VMT_I, VMT_I).Branch("bt", loop);
  a.Op("popz", VMT_I);
  return a;
}

TEST_F(RuntimeTableCalls, EveryChangeOfTheTableIsSeenByTheNextCallFromTheSameSite) {
  ASSERT_TRUE(LoadScripts({{"scr_value", "return 1;"}}));
  ASSERT_TRUE(Script_Prepare());
  // Calls 1 and 2 run the same unit; the look-up is asked once for both.
  // Then: loaded anew (no code yet: the call gives 0), prepared (its new
  // text runs), cleared (no such script: the run stops at the next call).
  s_tableSteps = {
      [] {},
      [] {
        EXPECT_EQ(s_lookups, 1);
        ASSERT_TRUE(LoadScripts({{"scr_value", "return 10;"}}));
      },
      [] { ASSERT_TRUE(Script_Prepare()); },
      [] { Script_Clear(); },
  };
  Asm caller = StepLoop(stepBuiltin, 5);
  {
    vmtest::Silent silent;
    RunCode(caller);
    EXPECT_TRUE(CompileErrorPending);
  }
  EXPECT_EQ(s_sum, 1 + 1 + 0 + 10);
  EXPECT_EQ(s_tableStep, 4u);
  EXPECT_EQ(s_lookups, 4); // once before the changes, then once after each
  EXPECT_EQ(VM_LocalsInUse(), 0);
}

} // namespace
} // namespace vmtest
