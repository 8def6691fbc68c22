// The machine itself: results of a run, stack instructions, calls of
// built-ins and scripts, recursion, nested runs, and refusing malformed code.
#include "test_vm_support.h"

#include "Platform/Console.h"

#include <deque>
#include <string>

namespace vmtest {
namespace {

// A call operand of SCRIPT + n names entry n of the script table, where n is the index
// ScriptTable::Add returned.
constexpr int SCRIPT = FUNCTION_INDEX_SCRIPT;

TEST_F(VMTest, EmptyCodeLeavesTheResultAlone) {
  Asm a;
  ScriptValue result = RunCode(a, MakeReal(7));
  EXPECT_EQ(result.real, 7);
}

TEST_F(VMTest, ValueOnTopIsTheResultAndAPoppedOneIsNot) {
  Asm a;
  // ToValue turns the 8-byte number into a 16-byte value; the run hands over only a value that is
  // on top when the code ends.
  a.PushD(2.5).ToValue(VMT_D);
  EXPECT_EQ(RunCode(a).real, 2.5);
  Asm b;
  b.PushD(2.5).ToValue(VMT_D).Op("popz", VMT_V);
  EXPECT_EQ(RunCode(b, MakeReal(7)).real, 7);
  // A 4-byte number on top is not a value: nothing is read as one.
  Asm c;
  c.PushE(3);
  EXPECT_EQ(RunCode(c, MakeReal(7)).real, 7);
}

TEST_F(VMTest, RetAtDepthZeroEndsWithItsValue) {
  Asm a;
  // The 9 stands after the ret: if the run went on past it, the result would be 9 and not 4.
  a.PushD(4).ToValue(VMT_D).Ret().PushD(9).ToValue(VMT_D);
  EXPECT_EQ(RunCode(a).real, 4);
  Asm b; // a returned number becomes a value
  b.PushI(6).Op("ret", VMT_I);
  ScriptValue r = RunCode(b);
  EXPECT_EQ(KindOf(r), static_cast<int>(KIND_REAL));
  EXPECT_EQ(r.real, 6);
}

TEST_F(VMTest, ExitAtDepthZeroGivesNoValue) {
  Asm a; // a counter left on the stack must not become the result
  a.PushE(3).PushD(1).ToValue(VMT_D).Op("exit", VMT_I);
  EXPECT_EQ(RunCode(a, MakeReal(7)).real, 7);
}

TEST_F(VMTest, ShortConstantIsSignExtended) {
  Asm a;
  // The low 16 bits of a push.e word hold its number, so FFFF reads as -1. A branch keeps its
  // offset in the low 24 bits, where FFFFFF is -1 too.
  a.Word(0xC00FFFFFu).ToValue(VMT_I);
  EXPECT_EQ(RunCode(a).real, -1);
  EXPECT_EQ(VM_BranchOffset(0xB7FFFFFFu), -1);
  EXPECT_EQ(VM_Operand16(0xC00F8000u), -32768);
}

TEST_F(VMTest, LoopWithBackwardBranchCounts) {
  // n = 5; repeat: n -= 1 while n != 0 -> 0, and the loop body ran 5 times.
  Asm a;
  // The stack is (0, 5) on entry and holds two 4-byte numbers again at each jump back: (1, 4), (2,
  // 3) and so on to (5, 0). That equal depth is required, since code whose paths meet with
  // different stacks is refused.
  int top = a.NewLabel();
  a.PushE(0).PushE(5); // count, n
  a.Bind(top);
  a.PushE(1).Op("sub", VMT_I, VMT_I); // n - 1
  a.Op("pop", VMT_E, VMT_I, 0x0001);  // swap: (n-1, count)
  a.PushE(1).Op("add", VMT_I, VMT_I); // count + 1
  a.Op("pop", VMT_E, VMT_I, 0x0001);  // (count, n)
  // The dup keeps n for the next pass, because the comparison consumes its operands. At the end
  // popz drops the 0, leaving count on top.
  a.Op("dup", VMT_I).PushE(0).Op("sne", VMT_I, VMT_I).Branch("bt", top);
  a.Op("popz", VMT_I).ToValue(VMT_I);
  EXPECT_EQ(RunCode(a).real, 5);
}

TEST_F(VMTest, DupKeepsOrderOfNumbersAndCopiesValues) {
  Asm a; // (1, 2) -> (1, 2, 1, 2); 1 - 2*(1-2) = 3, the other order gives -1
  a.PushI(1).PushI(2).Op("dup", VMT_I, 0, 1).Op("sub", VMT_I, VMT_I).Op("mul", VMT_I, VMT_I).Op("sub", VMT_I, VMT_I);
  a.ToValue(VMT_I);
  EXPECT_EQ(RunCode(a).real, 3);
  Asm b;
  // On a lone value the same operand 1 gives two more copies, where for numbers it copied the top
  // pair. Three copies of "ab" are what the two adds need to make "ababab".
  b.PushS(VM_StringTable_Add("ab"))
      .ToValue(VMT_S)
      .Op("dup", VMT_V, 0, 1)
      .Op("add", VMT_V, VMT_V)
      .Op("add", VMT_V, VMT_V);
  ScriptValue r = RunCode(b);
  EXPECT_EQ(Text(r), "ababab");
  // A string result belongs to the test once the run is over, so it is freed here before r is used
  // again.
  FreeValue(r);
  Asm c;
  c.PushS(VM_StringTable_Add("x"))
      .Op("dup", VMT_S, 0, 1)
      .Op("add", VMT_S, VMT_S)
      .Op("add", VMT_S, VMT_S)
      .ToValue(VMT_S);
  r = RunCode(c);
  EXPECT_EQ(Text(r), "xxx");
  FreeValue(r);
}

TEST_F(VMTest, ArrayIndexCheck) {
  // The bounds that pass are 0 and 31999. The check leaves the index on the stack, so it comes
  // back as the result.
  for (int index : {31999, 0}) {
    Asm a;
    a.PushI(index).Word(VM_CHECK_INDEX).ToValue(VMT_I);
    EXPECT_EQ(RunCode(a).real, index);
  }
  for (int index : {32000, -1}) {
    // A new scope for each index clears CompileErrorPending, so that the error seen for -1 cannot
    // be the one left by 32000.
    Silent silent;
    Asm a;
    a.PushI(index).Word(VM_CHECK_INDEX).ToValue(VMT_I);
    RunCode(a);
    EXPECT_TRUE(CompileErrorPending) << index;
  }
  // Outside the silent scope the same error is reported and ends the process. EXPECT_EXIT runs the
  // block in a child process and matches its standard error, which is why ReportToStderr comes
  // before the run.
  Asm a;
  a.PushI(32000).Word(VM_CHECK_INDEX).ToValue(VMT_I);
  EXPECT_EXIT(
      {
        ReportToStderr();
        RunCode(a);
      },
      ::testing::ExitedWithCode(255), "Array index must be < 32000");
}

TEST_F(VMTest, BuiltinCallsTakeArgumentZeroFromTheTop) {
  Asm a;
  a.Call(Builtins().record, 0);
  EXPECT_EQ(RunCode(a).real, 0);
  EXPECT_EQ(g_RecordedArgc, 0);
  Asm b; // f(a, b, c): c pushed first, a last
  b.PushD(30).ToValue(VMT_D).PushD(20).ToValue(VMT_D).PushD(10).ToValue(VMT_D).Call(Builtins().record, 3);
  // No instances exist at these addresses: BRecord only stores the two pointers, and the test
  // compares them.
  CInstance *self = reinterpret_cast<CInstance *>(0x1000);
  CInstance *other = reinterpret_cast<CInstance *>(0x2000);
  EXPECT_EQ(RunCode(b, MakeReal(0), self, other).real, 3);
  ASSERT_EQ(g_RecordedArgc, 3);
  EXPECT_EQ(g_RecordedArgs[0].real, 10);
  EXPECT_EQ(g_RecordedArgs[2].real, 30);
  EXPECT_EQ(g_RecordedSelf, self);
  EXPECT_EQ(g_RecordedOther, other);
  EXPECT_STREQ(g_CallingBuiltinName, "vmt_record");
}

TEST_F(VMTest, BuiltinArgumentsAreAlignedValues) {
  // A 4-byte item beneath the arguments leaves them off 16-byte alignment.
  Asm a;
  a.PushE(1).PushS(VM_StringTable_Add("z")).ToValue(VMT_S).Call(Builtins().record, 1).Op("popz", VMT_V);
  a.Op("popz", VMT_I).PushD(1).ToValue(VMT_D);
  EXPECT_EQ(RunCode(a).real, 1);
  ASSERT_EQ(g_RecordedArgc, 1);
  // BRecord kept its own share of the string, so the text can still be read after popz has dropped
  // the result and the run has ended.
  EXPECT_EQ(Text(g_RecordedArgs[0]), "z");
}

TEST_F(VMTest, UnknownBuiltinIndexIsAnError) {
  Silent silent;
  Asm a;
  a.Call(99999, 0);
  RunCode(a);
  EXPECT_TRUE(CompileErrorPending);
}

TEST_F(VMTest, ScriptCallSeesItsArgumentsAndRestoresTheCallers) {
  ScriptTable scripts;
  Asm body;
  body.Call(Builtins().args, 0).Ret();
  int s = scripts.Add("scr_args", &body);
  // These stand for the caller's arguments: the call must put its own in their place while the
  // script runs and bring 500 and the count 1 back afterwards.
  g_ArgumentValues[0] = MakeReal(500);
  g_ArgumentCount = 1;
  Asm a; // scr_args(7, 40)
  a.PushD(40).ToValue(VMT_D).PushD(7).ToValue(VMT_D).Call(SCRIPT + s, 2);
  // vmt_args gives count * 1000 + argument0 + argument1: 2 * 1000 + 7 + 40 = 2047.
  EXPECT_EQ(RunCode(a).real, 2047);
  EXPECT_EQ(g_ArgumentValues[0].real, 500);
  EXPECT_EQ(g_ArgumentCount, 1);
  EXPECT_EQ(VM_LocalsInUse(), 0);
  // The argument globals outlive the test and SetUp resets only the count, so the value is
  // released and cleared by hand.
  FreeValue(g_ArgumentValues[0]);
  g_ArgumentValues[0] = ScriptValue{};
  g_ArgumentCount = 0;
}

TEST_F(VMTest, ScriptExecuteNamesTheScriptInItsFirstArgument) {
  ScriptTable scripts;
  Asm body;
  body.Call(Builtins().args, 0).Ret();
  // This entry takes index 0, so the script wanted is number 1 and a call that ignored the first
  // argument would not reach it.
  scripts.Add("unused", nullptr);
  int s = scripts.Add("scr_args", &body);
  Asm a; // script_execute(s, 3, 4)
  a.PushD(4).ToValue(VMT_D).PushD(3).ToValue(VMT_D).PushD(s).ToValue(VMT_D).Call(FUNCTION_INDEX_SCRIPT_EXECUTE, 3);
  // The script's own number is not passed on: it sees two arguments, so 2 * 1000 + 3 + 4 = 2007.
  EXPECT_EQ(RunCode(a).real, 2007);
}

TEST_F(VMTest, ScriptWithoutBytecodeGivesZeroAndDropsArguments) {
  ScriptTable scripts;
  int s = scripts.Add("native", nullptr);
  Asm a;
  a.PushD(1).ToValue(VMT_D).PushD(2).ToValue(VMT_D).Call(SCRIPT + s, 2);
  ScriptValue r = RunCode(a);
  EXPECT_EQ(KindOf(r), static_cast<int>(KIND_REAL));
  EXPECT_EQ(r.real, 0);
}

TEST_F(VMTest, RunningOffTheEndOfAScriptReturnsZero) {
  ScriptTable scripts;
  Asm body;
  body.PushD(5).ToValue(VMT_D); // left on the script's stack, not returned
  int s = scripts.Add("falls_off", &body);
  Asm a;
  a.Call(SCRIPT + s, 0).PushD(1).ToValue(VMT_D).Op("add", VMT_V, VMT_V);
  // The call counts as 0, and 0 + 1 = 1. Had the 5 left behind been taken as the return value, the
  // sum would be 6.
  EXPECT_EQ(RunCode(a).real, 1);
}

TEST_F(VMTest, ExitInsideAScriptReturnsToTheCaller) {
  ScriptTable scripts;
  Asm body;
  body.Op("exit", VMT_I).PushD(5).ToValue(VMT_D).Ret();
  int s = scripts.Add("leaves", &body);
  Asm a;
  a.Call(SCRIPT + s, 0).PushD(2).ToValue(VMT_D).Op("add", VMT_V, VMT_V);
  // After the exit the 5 is not returned: the call adds nothing to the 2, where a returned 5 would
  // give 7.
  EXPECT_EQ(RunCode(a).real, 2);
}

TEST_F(VMTest, MissingScriptIsAnError) {
  ScriptTable scripts;
  Silent silent;
  Asm a;
  a.Call(SCRIPT + 42, 0);
  RunCode(a);
  EXPECT_TRUE(CompileErrorPending);
}

TEST_F(VMTest, DeepRecursionGrowsTheStackAndComesBack) {
  ScriptTable scripts;
  int s = AddCounter(scripts);
  Asm a;
  a.PushD(600).ToValue(VMT_D).Call(SCRIPT + s, 1);
  // Each level adds 1 to what the level below returned and f(0) gives 0, so 600 means that every
  // return found its caller's frame again.
  EXPECT_EQ(RunCode(a).real, 600); // 600 frames are far more than one 16 KB block
  EXPECT_EQ(VM_LocalsInUse(), 0);
}

TEST_F(VMTest, UnboundedRecursionStopsWithAStackOverflowReport) {
  ScriptTable scripts;
  Asm f;
  // The first script added to a fresh table gets index 0, so this body calls itself.
  f.Call(SCRIPT + 0, 0).Ret();
  scripts.Add("forever", &f);
  Asm a;
  a.Call(SCRIPT + 0, 0);
  {
    // The checks stay inside this scope because leaving it clears CompileErrorPending.
    Silent silent;
    g_ArgumentValues[3] = MakeReal(33);
    RunCode(a);
    EXPECT_TRUE(CompileErrorPending);
    // The frames were unwound: the caller's arguments and the pool are back.
    EXPECT_EQ(g_ArgumentValues[3].real, 33);
    EXPECT_EQ(VM_LocalsInUse(), 0);
    g_ArgumentValues[3] = ScriptValue{};
  }
  EXPECT_EXIT(
      {
        ReportToStderr();
        RunCode(a);
      },
      ::testing::ExitedWithCode(255), "Stack overflow: script forever called too deeply");
}

TEST_F(VMTest, SilentErrorInACalledScriptEndsTheWholeRun) {
  ScriptTable scripts;
  Asm f;
  // The error comes from 1 mod 0, raised one call below the code that was started.
  f.PushD(1).PushD(0).Op("mod", VMT_D, VMT_D).ToValue(VMT_D).Ret();
  int s = scripts.Add("fails", &f);
  Asm a;
  a.Call(SCRIPT + s, 0).Call(Builtins().record, 0);
  // The count of a real call is 0 or more, so -1 still standing afterwards means vmt_record did
  // not run.
  g_RecordedArgc = -1;
  Silent silent;
  ScriptValue r = RunCode(a, MakeReal(7));
  EXPECT_TRUE(CompileErrorPending);
  EXPECT_EQ(g_RecordedArgc, -1); // the caller did not go on
  EXPECT_EQ(r.real, 7);
  EXPECT_EQ(VM_LocalsInUse(), 0);
}

TEST_F(VMTest, NestedRunsKeepTheirOwnContext) {
  Asm inner;
  inner.PushD(11).ToValue(VMT_D);
  std::unique_ptr<VMBuffer> innerCode(inner.Build());
  // The list holds plain pointers and innerCode keeps ownership, so the list is emptied before the
  // buffer goes away at the end of the test.
  g_RunCodeUnits = {innerCode.get()};
  Asm a;
  // The 1 waits on the outer stack while unit 0 runs in a nested VM_Exec. That run gives 11, and
  // the outer add makes 12.
  a.PushD(1).ToValue(VMT_D).PushD(0).ToValue(VMT_D).Call(Builtins().runCode, 1).Op("add", VMT_V, VMT_V);
  EXPECT_EQ(RunCode(a).real, 12);
  g_RunCodeUnits.clear();
}

TEST_F(VMTest, RunsNestedWithoutEndStopCleanly) {
  Asm a; // runs itself through a built-in: every level a new machine on the C stack
  a.PushD(0).ToValue(VMT_D).Call(Builtins().runCode, 1);
  std::unique_ptr<VMBuffer> code(a.Build());
  // Unit 0 is the very buffer being run, so the built-in starts the same code again at each level.
  g_RunCodeUnits = {code.get()};
  Silent silent;
  RunCode(code.get());
  EXPECT_TRUE(CompileErrorPending);
  g_RunCodeUnits.clear();
}

TEST_F(VMTest, TraceLinesNameScriptsAndCalls) {
  ScriptTable scripts;
  Asm body;
  body.PushD(1).ToValue(VMT_D).Ret();
  int s = scripts.Add("traced", &body);
  Asm a;
  a.Call(Builtins().record, 0).Op("popz", VMT_V).Call(SCRIPT + s, 0);
  // The flag is global, so it is on only around this run. The first line looked for names "test",
  // the name RunCode passes to VM_Exec.
  g_VMTrace = true;
  ::testing::internal::CaptureStdout();
  RunCode(a);
  std::string out = ::testing::internal::GetCapturedStdout();
  g_VMTrace = false;
  EXPECT_NE(out.find("script = test\n"), std::string::npos) << out;
  EXPECT_NE(out.find("func call = vmt_record\n"), std::string::npos) << out;
  EXPECT_NE(out.find("script call = traced\n"), std::string::npos) << out;
}

// --- malformed code ------------------------------------------------------------------------
struct BadCode {
  const char *what;
  // Raw instruction and operand words, placed before the call of vmt_record that the test appends.
  std::vector<uint32_t> words;
};

class MalformedCode : public VMTest, public ::testing::WithParamInterface<BadCode> {};

TEST_P(MalformedCode, IsRefusedBeforeItRuns) {
  const BadCode &c = GetParam();
  Asm a;
  for (uint32_t w : c.words) a.Word(w);
  a.Call(Builtins().record, 0); // never reached when refused
  g_RecordedArgc = -1;
  Silent silent;
  ScriptValue r = RunCode(a, MakeReal(7));
  EXPECT_TRUE(CompileErrorPending);
  EXPECT_EQ(g_RecordedArgc, -1);
  EXPECT_EQ(r.real, 7);
  char message[256];
  // RunCode built a buffer of its own, so the verifier meets this one fresh and must refuse it
  // with a reason in message.
  std::unique_ptr<VMBuffer> code(a.Build());
  EXPECT_FALSE(VM_VerifyCode(code.get(), message, sizeof message));
  EXPECT_NE(message[0], 0);
}

const uint32_t PUSH_E1 = VM_Encode(OP_PUSH, VMT_E, 0, 1);
// The word alone: its 8-byte number must follow as two more words.
const uint32_t PUSH_D = VM_Encode(OP_PUSH, VMT_D, 0, 0);

// Branch offsets count words from the branch itself. In "branch into an operand" the branch is
// word 4, and 4 - 3 = 1 lies inside the number of the push.d at word 0. Four push.e make 16 bytes,
// the size of a value, so there only the kind is wrong. In "paths meet with different stacks" the
// branch at word 2 skips the push at word 3, so word 4 is reached both with and without an extra
// number.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedCode,
    ::testing::Values(
        BadCode{"branch past the end", {VM_EncodeBranch(OP_B, 100)}},
        BadCode{"branch before the start", {VM_EncodeBranch(OP_B, -1)}},
        BadCode{"branch into an operand", {PUSH_D, 0, 0, VM_Encode(OP_POPZ, VMT_D, 0, 0), VM_EncodeBranch(OP_B, -3)}},
        BadCode{"underflow", {VM_Encode(OP_ADD, VMT_I, VMT_I, 0)}},
        BadCode{"underflow of a call", {VM_Encode(OP_CALL, VMT_I, 0, 2), 0}},
        BadCode{"bad string index", {VM_Encode(OP_PUSH, VMT_S, 0, 0), 0x7FFFFFFF}},
        BadCode{"negative string index", {VM_Encode(OP_PUSH, VMT_S, 0, 0), 0xFFFFFFFF}},
        BadCode{"operand past the end", {PUSH_D, 0}},
        BadCode{"number read as a value", {PUSH_E1, PUSH_E1, PUSH_E1, PUSH_E1, VM_Encode(OP_POPZ, VMT_V, 0, 0)}},
        BadCode{"number read as a text", {PUSH_E1, PUSH_E1, VM_Encode(OP_POPZ, VMT_S, 0, 0)}},
        BadCode{"popenv without pushenv", {VM_EncodeBranch(OP_POPENV, 0)}},
        BadCode{"leaving popenv without pushenv", {VM_POPENV_LEAVE}},
        BadCode{"paths meet with different stacks",
                {PUSH_E1, VM_Encode(OP_CONV, VMT_I, VMT_B, 0), VM_EncodeBranch(OP_BT, 2), PUSH_E1}},
        BadCode{"push without its operand flag", {VM_Encode(0x00, VMT_I, 0, 0)}},
        BadCode{"script call with 17 arguments", {VM_Encode(OP_CALL, VMT_I, 0, 17), 100000}}));

TEST_F(VMTest, CodeLengthMustBeWholeWords) {
  VMBuffer code;
  // One whole little-endian instruction, C00F0001 (push.e of 1), and two bytes over.
  uint8_t bytes[6] = {1, 0, 0x0F, 0xC0, 0, 0};
  code.m_data = bytes;
  code.m_size = 6;
  char message[128];
  EXPECT_FALSE(VM_VerifyCode(&code, message, sizeof message));
  EXPECT_NE(std::string(message).find("whole number of words"), std::string::npos);
}

TEST_F(VMTest, MalformedCodeIsReportedWithTheReason) {
  Asm a;
  // The message gives byte positions: 100 words from the branch at 0 is byte 400.
  a.Word(VM_EncodeBranch(OP_B, 100));
  EXPECT_EXIT(
      {
        ReportToStderr();
        RunCode(a);
      },
      ::testing::ExitedWithCode(255), "Malformed bytecode in test: branch at 0 to 400");
}

TEST_F(VMTest, MalformedScriptIsRefusedWhenCalled) {
  ScriptTable scripts;
  Asm bad;
  // A popz on an empty stack. The calling code is well formed, so only the script is at fault, and
  // refusing it must leave no locals taken.
  bad.Op("popz", VMT_V);
  int s = scripts.Add("bad", &bad);
  Asm a;
  a.Call(SCRIPT + s, 0);
  Silent silent;
  RunCode(a);
  EXPECT_TRUE(CompileErrorPending);
  EXPECT_EQ(VM_LocalsInUse(), 0);
}

TEST_F(VMTest, VerificationIsKeptInTheBuffer) {
  Asm a;
  a.PushD(1).ToValue(VMT_D);
  std::unique_ptr<VMBuffer> code(a.Build());
  char message[64];
  EXPECT_TRUE(VM_VerifyCode(code.get(), message, sizeof message));
  EXPECT_EQ(code->m_verified, 1);
  EXPECT_TRUE(code->m_endsWithValue);
  // One value needs 16 bytes, the least the recorded stack depth can be here.
  EXPECT_GE(code->m_maxStackBytes, 16);
}

// --- listing ---------------------------------------------------------------------------------
TEST_F(VMTest, ListingShowsMnemonicsTypesAndOperands) {
  int text = VM_StringTable_Add("hello");
  Asm a;
  int end = a.NewLabel();
  // This code is only listed and not run, so the types on the stack need not suit the add.
  a.PushE(-2).PushD(1.5).PushS(text).Call(Builtins().record, 0).Op("add", VMT_I, VMT_D).Branch("b", end).Bind(end);
  std::unique_ptr<VMBuffer> code(a.Build());
  TErrStreamConsole out;
  VM_ListCode(code.get(), &out);
  std::string listing = out.GetText();
  // The listing shows the bytes in memory order: push.e of -2 is the word C00FFFFE, stored as FE
  // FF 0F C0.
  EXPECT_NE(listing.find("00000000 : feff0fc0"), std::string::npos) << listing;
  EXPECT_NE(listing.find("push.e"), std::string::npos) << listing;
  EXPECT_NE(listing.find("-2\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("push.d"), std::string::npos) << listing;
  EXPECT_NE(listing.find("1.500000"), std::string::npos) << listing;
  EXPECT_NE(listing.find("\"hello\""), std::string::npos) << listing;
  EXPECT_NE(listing.find("vmt_record"), std::string::npos) << listing;
  EXPECT_NE(listing.find("add.i.d"), std::string::npos) << listing;
  char target[16];
  snprintf(target, sizeof target, "0x%08x", a.Here());
  EXPECT_NE(listing.find(target), std::string::npos) << listing;
  EXPECT_STREQ(VM_OpcodeName(0x01), "unknown");
  EXPECT_STREQ(VM_OpcodeName(0xDA), "call");
}

TEST_F(VMTest, TypeTablesMatchTheFormat) {
  EXPECT_EQ(VMTypeOperandSize(VMT_D), 8);
  // Operand bytes in the code differ from bytes on the stack: a value takes 4 in the code but 16
  // on the stack. Unknown types give 0.
  EXPECT_EQ(VMTypeOperandSize(VMT_V), 4);
  EXPECT_EQ(VMTypeOperandSize(VMT_E), 0);
  EXPECT_EQ(VMTypeOperandSize(9), 0);
  EXPECT_EQ(VM_TypeSize(VMT_V), 16);
  EXPECT_EQ(VM_TypeSize(VMT_I), 4);
  EXPECT_EQ(VM_TypeSize(12), 0);
  // The 4-byte instruction word and its operand: 4 + 8 = 12 for a 64-bit integer, and 4 alone for
  // push.e, whose number is inside the word.
  EXPECT_EQ(VM_InstructionSize(VM_Encode(OP_PUSH, VMT_L, 0, 0)), 12);
  EXPECT_EQ(VM_InstructionSize(VM_Encode(OP_PUSH, VMT_E, 0, 0)), 4);
}

} // namespace
} // namespace vmtest
