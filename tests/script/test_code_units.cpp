// Code units and the execution dispatch: units from text and from code
// indices, the code table, compiled entries run for self and other, constant
// units, and the wrappers' handling of failures.
#include "Files/Code/Code_Exec.h"
#include "Files/Code/Code_Main.h"
#include "Files/Variable/Variable_Main.h"
#include "test_vm_support.h"
#include "support/Kept.h"

#include <cstring>
#include <vector>

namespace vmtest {
namespace {

// These addresses are made up so that self and other can be told apart by comparing pointers.
// Nothing lies behind them, so a callback used with them must not read an instance.
CInstance *const kSelf = reinterpret_cast<CInstance *>(0x1111);
CInstance *const kOther = reinterpret_cast<CInstance *>(0x2222);
// EventA writes these two, and Interpret further down reads s_seenSelf as the self it expects.
// SetUp resets only s_calls, so a test that depends on the pointers must set them itself.
CInstance *s_seenSelf = nullptr;
CInstance *s_seenOther = nullptr;
int s_calls = 0;

// EventA adds 1 and EventB adds 100, so the one total shows which entries ran and how often: 101
// means one run of each.
void EventA(CInstance *self, CInstance *other) {
  s_seenSelf = self;
  s_seenOther = other;
  ++s_calls;
}
void EventB(CInstance *, CInstance *) { s_calls += 100; }

// The position in this table is the code index: 0 runs EventA and 1 runs EventB. SetUp passes the
// length as a separate 2, so a new row needs that number changed too, and the test that uses index
// 2 as the first one out of range.
const CompiledCodeEntry kTable[] = {{"gml_Object_a_Create_0", reinterpret_cast<void *>(EventA)},
                                    {"gml_Object_b_Step_0", reinterpret_cast<void *>(EventB)}};

class CodeUnits : public VMTest {
protected:
  void SetUp() override {
    VMTest::SetUp();
    Code_SetCompiledCodeTable(kTable, 2);
    g_CompiledBuild = true;
    g_ArchiveHasBytecode = false;
    g_UseVM = true;
    s_calls = 0;
    g_HeadlessRun = true;
    g_ErrorDialogsEnabled = false;
  }
  // The code table is emptied here because a later test expects its first AddCode to return 0.
  // RoomChangeCode is put back because a refused index leaves it at ROOM_CHANGE_QUIT.
  void TearDown() override {
    Code_FreeTable();
    Code_SetCompiledCodeTable(nullptr, 0);
    Code_SetArchiveCodeTable(nullptr, 0);
    Code_SetArchiveImage(nullptr, 0);
    m_compiled.Restore();
    m_bytecode.Restore();
    m_useVM.Restore();
    m_headless.Restore();
    m_dialogs.Restore();
    StoppingByError = false;
    RoomChangeCode = ROOM_CHANGE_NONE;
    ClearCompileError();
    VMTest::TearDown();
  }
  // These bind to the globals when the fixture is constructed, which the test framework does
  // before SetUp, so they see the flags before SetUp changes them.
  qftest::Kept<bool> m_compiled{g_CompiledBuild}, m_bytecode{g_ArchiveHasBytecode}, m_useVM{g_UseVM},
      m_headless{g_HeadlessRun}, m_dialogs{g_ErrorDialogsEnabled};
};

TEST_F(CodeUnits, IndexUnitBindsToTheCompiledEntryAndRunsForSelfAndOther) {
  // The count is compared with a starting value, so units that already exist do not matter. The
  // inner block ends the life of both units before the count is checked again.
  int before = Code_ListCount();
  {
    CCode unit(0, false);
    EXPECT_TRUE(unit.compiled);
    EXPECT_FALSE(unit.textUnit);
    EXPECT_STREQ(unit.GetName(), "gml_Object_a_Create_0");
    EXPECT_STREQ(unit.GetText(), "");
    EXPECT_EQ(Code_ListCount(), before + 1);
    EXPECT_EQ(Code_ListHead(), &unit);
    ScriptValue result = MakeReal(5);
    EXPECT_TRUE(Code_Execute(kSelf, kOther, &unit, &result));
    EXPECT_EQ(s_calls, 1);
    EXPECT_EQ(s_seenSelf, kSelf);
    EXPECT_EQ(s_seenOther, kOther);
    EXPECT_EQ(result.real, 5); // a native unit leaves the result alone
    // Index 1 is EventB, so the total goes from 1 to 101. Even a unit marked as an expression
    // leaves the result at 5 when it is bound to a native entry.
    CCode expression(1, true);
    EXPECT_TRUE(Code_ExecuteChecked(kOther, kSelf, &expression, &result));
    EXPECT_EQ(s_calls, 101);
    EXPECT_EQ(result.real, 5);
  }
  EXPECT_EQ(Code_ListCount(), before);
}

TEST_F(CodeUnits, IndexOutsideTheCompiledTableIsRefusedAtLoad) {
  ::testing::internal::CaptureStdout();
  // With two entries the valid indices are 0 and 1, so 2 is the first one outside. The message is
  // printed during construction, which is why the capture surrounds this line.
  CCode unit(2, false);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(unit.compiledEntry, nullptr);
  EXPECT_EQ(unit.GetVMBuffer(), nullptr);
  EXPECT_NE(out.find("Code index 2 is outside the code table (2 entries)"), std::string::npos) << out;
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_QUIT); // the load error ends the game
  ScriptValue result = MakeReal(1);
  EXPECT_TRUE(Code_Execute(kSelf, kOther, &unit, &result)); // and running it does nothing
  EXPECT_EQ(s_calls, 0);
}

TEST_F(CodeUnits, CodeTableAddsUnitsAndNullEntries) {
  EXPECT_EQ(GetCode(-1), nullptr);
  int first = AddCode(0, false);
  // An index of -1 makes no unit but still takes a slot, so the next AddCode returns 2 and not 1.
  // Callers of GetCode must therefore expect null even for an index inside the table.
  int empty = AddCode(-1, false);
  int third = AddCode(1, true);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(empty, 1);
  EXPECT_EQ(third, 2);
  EXPECT_EQ(GetCode(empty), nullptr);
  ASSERT_NE(GetCode(third), nullptr);
  EXPECT_EQ(GetCode(third)->GetKind(), CODE_KIND_EXPRESSION);
  EXPECT_EQ(GetCode(Code_TableCount()), nullptr);
  EXPECT_STREQ(GetCode(first)->GetName(), "gml_Object_a_Create_0");
}

TEST_F(CodeUnits, TextUnitsWaitForTheCompiler) {
  // No compiler joined here, whatever an earlier test of the program joined.
  const CodeCompilerHooks compiler = g_CodeCompiler;
  g_CodeCompiler = CodeCompilerHooks{};
  CCode unit("x = 1", false);
  EXPECT_TRUE(unit.textUnit);
  EXPECT_FALSE(unit.compiled);
  EXPECT_EQ(unit.GetIndex(), -1);
  ClearCompileError();
  // The unit takes its name even though compiling fails, with the tab and the blanks each turned
  // into an underscore.
  EXPECT_FALSE(CCode::Compile(&unit, "Object\tname with blanks"));
  // The hooks go back before the ASSERT below, because a failed ASSERT leaves the test at once and
  // would skip a later restore.
  g_CodeCompiler = compiler;
  EXPECT_STREQ(unit.GetName(), "Object_name_with_blanks");
  EXPECT_TRUE(CompileErrorPending);
  ASSERT_NE(CompileErrorText, nullptr);
  EXPECT_NE(std::string(CompileErrorText).find("no compiler"), std::string::npos) << CompileErrorText;
}

// A compiler stand-in for the callback table: each phase marks the unit; "fail" in the
// text fails the third phase.
bool PhaseOk(CCode *) { return true; }
bool PhaseProgram(CCode *unit) {
  if (strstr(unit->GetText(), "fail") != nullptr) {
    ReportCompileError(unit, 0, "syntax error");
    return false;
  }
  unit->tree.kind = 1000;
  return true;
}
// The text is not parsed: whatever the unit holds, its tree becomes the constant 3. The constant
// root is what makes Compile turn the unit into a constant one.
bool PhaseExpression(CCode *unit) {
  unit->tree.kind = PARSE_NODE_CONSTANT;
  unit->tree.value = MakeReal(3);
  return true;
}
int s_generated = 0;
int s_freedTokens = 0;
// The code does not depend on the unit's text. It always pushes 8 and converts it to a value, and
// that is where the 8 in the compile test comes from.
void Generate(CCode *, VMBuffer **code, VMBuffer **lines) {
  ++s_generated;
  Asm a;
  a.PushD(8).ToValue(VMT_D);
  *code = a.Build();
  *lines = new VMBuffer();
}
void FreeTokens(CCode *) { ++s_freedTokens; }

TEST_F(CodeUnits, CompileRunsThePhasesThroughTheCallbackTable) {
  CodeCompilerHooks saved = g_CodeCompiler;
  // The third slot handles the statement units in this test and the fourth the expression unit, so
  // "x = 8" ends with a root of kind 1000 and "1+2" with a constant root.
  g_CodeCompiler = {PhaseOk, PhaseOk, PhaseProgram, PhaseExpression, PhaseOk, Generate, FreeTokens};
  s_generated = s_freedTokens = 0;
  {
    CCode program("x = 8", false);
    EXPECT_TRUE(CCode::Compile(&program, "Script.s"));
    EXPECT_TRUE(program.compiled);
    ASSERT_NE(program.GetVMBuffer(), nullptr);
    // Both are C strings, so this compares addresses and not characters: the source text is the
    // unit's own text.
    EXPECT_EQ(program.GetSourceText(), program.GetText());
    ScriptValue result = MakeReal(0);
    EXPECT_TRUE(Code_Execute(kSelf, kOther, &program, &result));
    EXPECT_EQ(result.real, 8);
    ClearCompileError();
    EXPECT_FALSE(CCode::Compile(&program, "again"));
    EXPECT_STREQ(CompileErrorText,
                 "Error in code at line 1:\n   x = 8\n\nat position 1: Internal Error: Recompiling compiled code.");

    // An expression that folds to a constant becomes kind 3 and gets no code.
    CCode constant("1+2", true);
    EXPECT_TRUE(CCode::Compile(&constant, "c"));
    EXPECT_EQ(constant.GetKind(), CODE_KIND_CONSTANT);
    EXPECT_EQ(constant.GetVMBuffer(), nullptr);
    EXPECT_TRUE(Code_ExecuteValue(kSelf, kOther, &constant, &result));
    EXPECT_EQ(result.real, 3);

    ClearCompileError();
    CCode failing("fail", false);
    EXPECT_FALSE(CCode::Compile(&failing, "f"));
    EXPECT_FALSE(failing.compiled);
    EXPECT_NE(std::string(CompileErrorText).find("syntax error"), std::string::npos);
  }
  // Only the first unit reaches Generate: the constant needs no code and the failing unit stops
  // before it. Tokens are freed once for each of the three units, also after a failure, while the
  // refused second compile adds nothing.
  EXPECT_EQ(s_generated, 1);
  EXPECT_EQ(s_freedTokens, 3);
  g_CodeCompiler = saved;
}

TEST_F(CodeUnits, ConstantUnitsCopyStringsAndShareArrays) {
  CCode unit("", true);
  unit.kind = CODE_KIND_CONSTANT;
  unit.compiled = 1;
  unit.value = MakeString("abc");
  ScriptValue result = MakeReal(0);
  EXPECT_TRUE(Code_Execute(kSelf, kOther, &unit, &result));
  ASSERT_EQ(KindOf(result), static_cast<int>(KIND_STRING));
  // The result holds its own copy of the string, so freeing it must leave the unit's "abc" intact.
  EXPECT_NE(result.str, unit.value.str);
  EXPECT_EQ(Text(result), "abc");
  FreeValue(result);
  EXPECT_EQ(Text(unit.value), "abc");
  // The string is released before the array takes its place in unit.value, since overwriting the
  // value would lose it.
  FreeValue(unit.value);

  ScriptValue array{};
  array.kind = KIND_ARRAY;
  array.arr = CreateArray(&unit.value);
  unit.value = array;
  unit.value.arr->owner = &unit.value;
  int count = unit.value.arr->refCount;
  ScriptValue shared = MakeReal(0);
  EXPECT_TRUE(Code_Execute(kSelf, kOther, &unit, &shared));
  EXPECT_EQ(shared.arr, unit.value.arr);
  // Arrays are shared and not copied: running the unit adds one reference, and freeing the result
  // takes that one away again.
  EXPECT_EQ(unit.value.arr->refCount, count + 1);
  FreeValue(shared);
  EXPECT_EQ(unit.value.arr->refCount, count);
  unit.compiled = 0; // the destructor releases the value of a unit that holds no tree
}

TEST_F(CodeUnits, UnitWithoutCodeDoesNothing) {
  CCode unit("", false);
  ScriptValue result = MakeReal(4);
  // With the VM on, a unit that was never compiled counts as a success and leaves the result at 4.
  // The next test shows the same state failing once the VM is off.
  EXPECT_TRUE(Code_Execute(kSelf, kOther, &unit, &result));
  EXPECT_EQ(result.real, 4);
}

TEST_F(CodeUnits, WithoutTheVMFailuresBecomeErrorsAndTheErrorValue) {
  g_UseVM = false;
  CCode unit("x = 1", false);
  ScriptValue result = MakeReal(1);
  EXPECT_FALSE(Code_Execute(kSelf, kOther, &unit, &result));
  EXPECT_NE(std::string(CompileErrorText).find("Internal Error: Executing non-compiled code->"), std::string::npos);
  // Code_Execute only reports the failure, while this wrapper also puts the string "ERROR" in the
  // result, which the caller then has to free. Code_ExecuteChecked below prints the error as
  // non-fatal and clears the pending flag.
  EXPECT_FALSE(Code_ExecuteValue(kSelf, kOther, &unit, &result));
  ASSERT_EQ(KindOf(result), static_cast<int>(KIND_STRING));
  EXPECT_EQ(Text(result), "ERROR");
  FreeValue(result);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(Code_ExecuteChecked(kSelf, kOther, &unit, &result));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(CompileErrorPending);
  EXPECT_NE(out.find("Executing non-compiled code"), std::string::npos) << out;
  EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;
  // An index unit has no tree for the interpreter.
  CCode index(0, false);
  EXPECT_FALSE(Code_Execute(nullptr, kOther, &index, &result));
  EXPECT_NE(std::string(CompileErrorText).find("nil instance"), std::string::npos);
}

// The zero fill gives each node no children and a null child pointer until a test sets them. The
// blocks come from the memory manager so that its block count shows whether a release was
// complete.
ParseNode *NodeBlock(int count) {
  return static_cast<ParseNode *>(
      MemoryManager_Alloc(sizeof(ParseNode) * count, "tests/script", __LINE__, MEMORY_ZERO_FILL));
}

TEST_F(CodeUnits, ParseTreeReleaseFreesSharedBlocksOnce) {
  int blocks = MemoryManager_BlockCount();
  ParseNode *root = NodeBlock(1);
  root->kind = 1000;
  root->childCount = 2;
  root->children = NodeBlock(2);
  ParseNode *shared = NodeBlock(1); // folding left one block under two nodes
  shared[0].kind = PARSE_NODE_CONSTANT;
  shared[0].value = MakeString("text");
  // Both children point at the same block, so a release that freed it once per parent would free
  // it twice.
  for (int i = 0; i < 2; ++i) {
    root->children[i].kind = 1011;
    root->children[i].childCount = 1;
    root->children[i].children = shared;
  }
  root->value = MakeString("root");
  FreeParseNode(root, true);
  EXPECT_EQ(MemoryManager_BlockCount(), blocks);
  FreeParseNode(nullptr, true); // nothing
}

TEST_F(CodeUnits, ResetReleasesTheTreeBelowANode) {
  int blocks = MemoryManager_BlockCount();
  ParseNode node{};
  node.kind = 1000;
  node.childCount = 1;
  node.children = NodeBlock(1);
  node.children[0].value = MakeString("x");
  // The node is a local variable, so only what hangs below it may be freed. The node itself is
  // left empty with kind -1, and the second argument becomes its position.
  ParseNode::Reset(&node, 17);
  EXPECT_EQ(node.kind, -1);
  EXPECT_EQ(node.childCount, 0);
  EXPECT_EQ(node.children, nullptr);
  EXPECT_EQ(node.position, 17);
  EXPECT_EQ(MemoryManager_BlockCount(), blocks);
}

int s_completion = 0;
// The result is 1 when the context carries the self stored in s_seenSelf and 2 otherwise, so the
// test can check that self was passed on. The return value is the completion code chosen by the
// test.
int Interpret(CodeExecContext *context, ParseNode *, ScriptValue *result) {
  context->locals = new CVariableList(); // made on a first local assignment
  *result = MakeReal(s_seenSelf == context->self ? 1 : 2);
  return s_completion;
}

TEST_F(CodeUnits, TreeInterpreterOutcomesWithoutTheVM) {
  CodeTreeInterpreterHooks saved = g_CodeTreeInterpreter;
  g_CodeTreeInterpreter = {Interpret, Interpret};
  g_UseVM = false;
  CCode unit("exit", false);
  // The flag is set by hand because, with the VM off, a unit not marked as compiled is refused
  // before it gets to the interpreter.
  unit.compiled = 1;
  ScriptValue result = MakeReal(0);
  s_seenSelf = kSelf;
  // These four completion codes all count as success and keep the result. Of the codes tried here,
  // only -1 makes Code_Execute return false.
  for (int completion : {0, -2, -3, -4}) {
    s_completion = completion;
    EXPECT_TRUE(Code_Execute(kSelf, kOther, &unit, &result)) << completion;
    EXPECT_EQ(result.real, 1);
  }
  s_completion = -1;
  EXPECT_FALSE(Code_Execute(kSelf, kOther, &unit, &result));
  g_CodeTreeInterpreter = saved;
}

// --- archive bytecode entries ---------------------------------------------------------------
TEST_F(CodeUnits, ArchiveEntriesBecomeBytecodeUnits) {
  // With these flags an index unit is built from the archive image and its offset table, and no
  // longer from kTable.
  g_CompiledBuild = false;
  g_ArchiveHasBytecode = true;
  // image: [0] pad, [4] "entry" name, [16] entry {name 4, length 16, push.d 6, conv.d.v}
  std::vector<uint8_t> image(64, 0);
  memcpy(&image[4], "entry", 6);
  uint32_t header[2] = {4, 16};
  memcpy(&image[16], header, 8);
  Asm a;
  a.PushD(6).ToValue(VMT_D);
  std::vector<uint8_t> bytes = a.Bytes();
  memcpy(&image[24], bytes.data(), bytes.size());
  // The image has 64 bytes. The first entry has its header at 16 and its 16 bytes of code at 24,
  // ending at 40. At 60 even the 8-byte header would reach 68, so the second entry is refused.
  uint32_t offsets[2] = {16, 60}; // the second entry runs past the image
  Code_SetArchiveImage(image.data(), image.size());
  Code_SetArchiveCodeTable(offsets, 2);
  CCode unit(0, false);
  EXPECT_STREQ(unit.GetName(), "entry");
  ASSERT_NE(unit.GetVMBuffer(), nullptr);
  EXPECT_EQ(unit.GetVMBuffer()->GetSize(), 16);
  ScriptValue result = MakeReal(0);
  EXPECT_TRUE(Code_Execute(kSelf, kOther, &unit, &result));
  EXPECT_EQ(result.real, 6);
  ::testing::internal::CaptureStdout();
  CCode broken(1, false);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(broken.GetVMBuffer(), nullptr);
  EXPECT_NE(out.find("Code entry 1 lies outside the archive"), std::string::npos) << out;
}

} // namespace
} // namespace vmtest
