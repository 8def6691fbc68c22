// Calls and returns of a script within its own code keep the run table they
// had; a hook of such a call or return that starts the debugger and arms a
// breakpoint in that same code must still turn the loop plain at once.
#include "test_vm_support.h"

#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Fuse.h"

#include <cstring>
#include <memory>
#include <vector>

namespace vmtest {
namespace {

constexpr int SCRIPT = FUNCTION_INDEX_SCRIPT;

// Arming as RunArmedByHook's hooks do, but at the n-th script call or
// return, and the pauses counted over many frames.
int s_hookCalls = 0;
int s_armAt = 0; // the hook call that arms
void ArmOnCall(int kind, int) {
  if (kind == 1 && ++s_hookCalls == s_armAt) ArmAtTrap();
}
// The pop hook does not say what it pops: the push hook keeps the kinds.
std::vector<int> s_kinds;
void KeepKind(int kind, int) { s_kinds.push_back(kind); }
void ArmOnReturn() {
  const int kind = s_kinds.empty() ? -1 : s_kinds.back();
  if (!s_kinds.empty()) s_kinds.pop_back();
  if (kind == 1 && ++s_hookCalls == s_armAt) ArmAtTrap();
}

// f(n) = n <= 0 ? 3 : f(n - 1) + (3 + 0), the 3 kept in a local the body
// works out first. Fused runs start at 0 and right after the call. Returns
// f's index; *callPc is where f calls itself.
int AddSelfCaller(ScriptTable &table, int *callPc) {
  const int self = table.Count();
  const int local = FindOrAddVariable("vmp_self_local");
  Asm f;
  int base = f.NewLabel();
  f.PushE(4).PopVar(-7, local, VMT_I);
  f.PushVar(-7, local).PushE(1).Op("sub", VMT_I, VMT_V).PopVar(-7, local, VMT_V);
  f.Call(Builtins().arg0, 0).PushD(0).Op("sle", VMT_D, VMT_V).Branch("bt", base);
  f.Call(Builtins().arg0, 0).PushD(1).ToValue(VMT_D).Op("sub", VMT_V, VMT_V).Call(SCRIPT + self, 1);
  f.PushVar(-7, local).PushE(0).Op("add", VMT_I, VMT_V).Op("add", VMT_V, VMT_V).Ret();
  f.Bind(base).PushVar(-7, local).Ret();
  const int index = table.Add("self_caller", &f);
  const VMBuffer *body = table.units.back()->code;
  *callPc = -1;
  for (int at = 0; at < body->GetSize();) {
    uint32_t word;
    memcpy(&word, body->GetData() + at, 4);
    int32_t operand = 0;
    if (VM_HasExtra(word)) memcpy(&operand, body->GetData() + at + 4, 4);
    if (VM_Slot(word) == VMSLOT_CALL && operand == SCRIPT + self) *callPc = at;
    at += 4;
    if (VM_HasExtra(word)) at += VMTypeOperandSize(VM_Type1(word));
  }
  return index;
}

struct HookCase {
  bool onReturn;  // the profiler's pop hook arms, else its push hook
  int armAt;      // which call of the hook arms
  bool afterCall; // the trap is after the self call, else at the start
  int pauses;
};

TEST_F(VMTest, AHookOfACallOrReturnWithinTheSameCodeThatArmsABreakpointStopsThere) {
  const HookCase cases[] = {
      // The second call is f(3) calling f(2): f(2), f(1) and f(0) start.
      {false, 2, false, 3},
      // The first call comes from other code: f(3) as well.
      {false, 1, false, 4},
      // The first return is f(0)'s into f(1): f(1), f(2) and f(3) go on
      // after their calls.
      {true, 1, true, 3},
      // The third is f(2)'s into f(3): only f(3) goes on there.
      {true, 3, true, 1},
  };
  for (const HookCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "return " << c.onReturn << " arm at " << c.armAt);
    ScriptTable table;
    int callPc = -1;
    const int s = AddSelfCaller(table, &callPc);
    ASSERT_GE(callPc, 0);
    Asm caller;
    caller.PushD(3).ToValue(VMT_D).Call(SCRIPT + s, 1);
    std::unique_ptr<VMBuffer> code(caller.Build());
    EXPECT_EQ(RunCode(code.get()).real, 12); // unarmed
    VMBuffer *body = table.units[0]->code;
    g_ArmAt = body->GetData() + (c.afterCall ? callPc + 8 : 0);
    // Where a fused run starts, which the cached table would run past the trap.
    ASSERT_GE(VM_FusedCode(body)->runAt[(g_ArmAt - body->GetData()) >> 2], 0);
    uint32_t word;
    memcpy(&word, g_ArmAt, 4);
    ASSERT_EQ(VM_Opcode(word), OP_PUSH);
    const uint32_t original = word;
    g_ArmPauses = 0;
    s_hookCalls = 0;
    s_armAt = c.armAt;
    g_CodeDebuggerHooks.waitWhilePaused = [] { ++g_ArmPauses; };
    s_kinds.clear();
    const ProfileMarkHooks marks = g_ProfileMarkHooks;
    if (c.onReturn) {
      g_ProfileMarkHooks.push = KeepKind;
      g_ProfileMarkHooks.pop = ArmOnReturn;
    } else {
      g_ProfileMarkHooks.push = ArmOnCall;
    }
    ProfilerActive = true;
    EXPECT_EQ(RunCode(code.get()).real, 12);
    ProfilerActive = false;
    g_ProfileMarkHooks = marks;
    EXPECT_EQ(g_ArmPauses, c.pauses);
    EXPECT_TRUE(s_kinds.empty());
    g_DebuggerActive = false;
    g_CodeDebuggerHooks.waitWhilePaused = nullptr;
    EXPECT_EQ(VM_LocalsInUse(), 0);
    VM_RestoreBreakpoints();
    VM_ClearBreakpoints();
    memcpy(&word, g_ArmAt, 4);
    EXPECT_EQ(word, original);
    g_ArmAt = nullptr;
    EXPECT_EQ(RunCode(code.get()).real, 12); // the cached fused forms again
  }
}

} // namespace
} // namespace vmtest
