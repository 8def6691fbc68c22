/*
 * Tests the bytecode generated from script text, both as exact 32-bit words and by running it.
 * Words compiles a text and returns its instruction words; RunVM executes one and reads back the
 * instance variable r, which the scripts use for their result. Variable ids and function indices
 * are known only at run time, so the expected words are built from lookups. The write buffer that
 * holds the code is also tested alone.
 */
#include "compiler_fixture.h"

#include "Files/Code/VM_Generate.h"
#include "Files/Code/VM_Opcodes.h"

namespace {

using qftest::CompilerTest;

class GeneratorTest : public CompilerTest {
protected:
  // Returns an empty list both for a failed compile, which is recorded as a test failure, and for
  // a unit that has no bytecode. Code is made of whole words, so its byte size must divide by 4.
  std::vector<uint32_t> Words(const std::string &text, bool expression = false) {
    CCode *unit = Compile(text, expression, true);
    std::vector<uint32_t> words;
    if (unit == nullptr) {
      ADD_FAILURE() << "compile failed: " << ErrorText();
      return words;
    }
    VMBuffer *code = unit->GetVMBuffer();
    if (code == nullptr) return words;
    EXPECT_EQ(code->GetSize() % 4, 0);
    for (int i = 0; i + 4 <= code->GetSize(); i += 4) {
      uint32_t w;
      std::memcpy(&w, code->GetData() + i, 4);
      words.push_back(w);
    }
    return words;
  }
  // The unit's own result is freed unused; the answer is whatever the script left in r. The -1
  // after a failed compile comes with a recorded failure, so it cannot pass for a real result.
  double RunVM(const std::string &text) {
    CCode *unit = Compile(text, false, true);
    if (unit == nullptr) {
      ADD_FAILURE() << "compile failed: " << ErrorText();
      return -1;
    }
    ScriptValue result = MakeReal(0.0);
    EXPECT_TRUE(Run(unit, &result, true));
    FreeValue(result);
    return InstanceReal("r");
  }
  // Builds a reference word: the id is masked so that it cannot spill into the flag bits that are
  // added to it.
  static uint32_t Reference(const char *name, uint32_t bits) {
    return (static_cast<uint32_t>(VariableIdFromName(name)) & VMREF_ID_MASK) | bits;
  }
};

TEST_F(GeneratorTest, AssignmentToAnUnqualifiedVariable) {
  // The low half of the store word is the target as a signed 16-bit number: 0xFFFA is -6 for an
  // unqualified name and 0xFFFF is -1 for self. An instance id is stored less 100000, so 100001
  // becomes 1, and VMREF_INSTANCE_ID in the reference tells it from a small plain target.
  EXPECT_EQ(Words("foo = 1"), (std::vector<uint32_t>{0xC00F0001u, 0x4125FFFAu,
                                                     Reference("foo", VMREF_DESIGNATOR_IN_WORD | VMREF_NO_INDEX)}));
  std::vector<uint32_t> self = Words("self.foo = 1");
  ASSERT_EQ(self.size(), 3u);
  EXPECT_EQ(self[1], 0x4125FFFFu);
  std::vector<uint32_t> id = Words("(100001).foo = 1");
  ASSERT_EQ(id.size(), 3u);
  EXPECT_EQ(id[1], 0x41250001u);
  EXPECT_EQ(id[2], Reference("foo", VMREF_DESIGNATOR_IN_WORD | VMREF_NO_INDEX | VMREF_INSTANCE_ID));
}

TEST_F(GeneratorTest, ConstantForms) {
  // Whole numbers from -32768 to 32767 fit in the low half of the push itself; 32768 is the first
  // to need a word of its own.
  EXPECT_EQ(Words("r = 32767")[0], 0xC00F7FFFu);
  EXPECT_EQ(Words("r = -32768")[0], 0xC00F8000u);
  std::vector<uint32_t> i = Words("r = 32768");
  EXPECT_EQ(i[0], 0xC0020000u);
  EXPECT_EQ(i[1], 32768u);
  EXPECT_EQ(i[2], 0x4125FFFAu); // stored with type 2 = .i
  // Beyond the 32-bit signed limit of 2147483647 the constant takes two words, which moves the
  // store to index 3.
  std::vector<uint32_t> l = Words("r = 3000000000");
  EXPECT_EQ(l[0], 0xC0030000u);
  int64_t big;
  // The 8-byte value starts at word 1, which need not be aligned for it, so it is copied out and
  // not read through a cast pointer.
  std::memcpy(&big, &l[1], 8);
  EXPECT_EQ(big, 3000000000LL);
  EXPECT_EQ(l[3], 0x4135FFFAu);
  std::vector<uint32_t> d = Words("r = 0.5");
  EXPECT_EQ(d[0], 0xC0000000u);
  double half;
  std::memcpy(&half, &d[1], 8);
  EXPECT_EQ(half, 0.5);
  EXPECT_EQ(d[3], 0x4105FFFAu);
}

TEST_F(GeneratorTest, StringConstantsGoThroughTheStringTable) {
  std::vector<uint32_t> words = Words("r = 'hello table'");
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0], 0xC0060000u);
  const char *text = nullptr;
  // The word after the push is an index into the string table, not text.
  ASSERT_TRUE(VM_StringTable_Get(static_cast<int>(words[1]), &text));
  EXPECT_STREQ(text, "hello table");
  EXPECT_EQ(words[2], 0x4165FFFAu);
}

TEST_F(GeneratorTest, CallStatementPushesArgumentsLastFirst) {
  int index = -1;
  ASSERT_TRUE(FindFunctionIndex("test_any", &index));
  // The constants appear as 3, 2, 1, each followed by a conversion to a value. The low half of the
  // call word is the argument count, 3, and the next word is the function index.
  std::vector<uint32_t> words = Words("test_any(1, 2, 3)");
  EXPECT_EQ(words, (std::vector<uint32_t>{0xC00F0003u, 0x03520000u, 0xC00F0002u, 0x03520000u, 0xC00F0001u,
                                          0x03520000u, 0xDA020003u, static_cast<uint32_t>(index), 0x9F050000u}));
}

TEST_F(GeneratorTest, ExpressionUnitsEndWithAValue) {
  std::vector<uint32_t> words = Words("foo + 1", true);
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words[0], 0xC005FFFAu);
  // push.v foo, push.e 1, add.i.v (type 1 = right .i, type 2 = left .v): already a value.
  EXPECT_EQ(words.back(), 0x08520000u);
  // A comparison leaves a boolean, so unlike the addition above it needs a final conversion before
  // it can be the unit's value.
  std::vector<uint32_t> compare = Words("foo < 1", true);
  EXPECT_EQ(compare.back(), 0x03540000u); // conv.b.v
}

TEST_F(GeneratorTest, EmptyProgramsAndStrayBreaksEmitNothing) {
  // When nothing is emitted the buffer is null, not empty, so callers must test for that. A break
  // or continue outside any loop is dropped, and globalvar takes effect while compiling: gq counts
  // as declared although the unit never ran.
  CCode *unit = Compile("", false, true);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->GetVMBuffer(), nullptr);
  CCode *stray = Compile("break; continue; var q; globalvar gq;", false, true);
  ASSERT_NE(stray, nullptr);
  EXPECT_EQ(stray->GetVMBuffer(), nullptr);
  EXPECT_TRUE(Variable_IsGlobalDeclared(VariableIdFromName("gq")));
  // Constant expressions become constant units without bytecode.
  CCode *constant = Compile("2 * 3", true, true);
  ASSERT_NE(constant, nullptr);
  EXPECT_EQ(constant->GetKind(), CODE_KIND_CONSTANT);
  EXPECT_EQ(constant->GetVMBuffer(), nullptr);
}

TEST_F(GeneratorTest, BranchesArePatchedToTheirLabels) {
  // while: Repeat: cond; bf End; body; b Repeat; End:
  std::vector<uint32_t> words = Words("while (foo) foo = 0");
  ASSERT_EQ(words.size(), 8u);
  EXPECT_EQ(words[0], 0xC005FFFAu);
  EXPECT_EQ(words[2], 0x03450000u); // conv.v.b
  // Offsets count words from the branch itself: 3 + 5 is 8, just past the last word, and 7 - 7 is
  // 0, the start of the condition. A negative offset is kept in the low 24 bits.
  EXPECT_EQ(words[3], 0xB9000005u); // bf +5 words, to the end
  EXPECT_EQ(words[7], 0xB7FFFFF9u); // b -7 words, back to the condition
}

TEST_F(GeneratorTest, LoopsRunOnTheMachine) {
  // i runs from 1 to 5 and continue skips 2, so r is 1 + 3 + 4 + 5 = 13. In the do loop below,
  // continue goes on to the until test and does not restart the body, so it ends after one round.
  EXPECT_EQ(RunVM("r = 0; i = 0; while (i < 5) { i += 1; if (i == 2) continue; r += i }"), 13.0);
  EXPECT_EQ(RunVM("r = 0; repeat (3) { r += 1; continue }"), 3.0);
  EXPECT_EQ(RunVM("r = 0; do { r += 1; continue } until (1)"), 1.0);
  EXPECT_EQ(RunVM("r = 0; for (i = 0; i < 10; i += 1) { if (i == 4) break; r += i }"), 6.0);
  EXPECT_EQ(RunVM("r = 0; repeat (5) { r += 1; if (r == 3) break }"), 3.0);
}

TEST_F(GeneratorTest, SwitchOnTheMachine) {
  // Without a break, execution falls into the next case: 2 + 3 = 5.
  EXPECT_EQ(RunVM("r = 0; switch (2) { case 1: r += 1; case 2: r += 2; case 3: r += 3 }"), 5.0);
  EXPECT_EQ(RunVM("r = 0; switch (2) { case 1: r += 1; case 2: r += 2; break; case 3: r += 3 }"), 2.0);
  // A default written first is taken even though case 2 would match, and then falls through: 10 +
  // 2 = 12.
  EXPECT_EQ(RunVM("r = 0; switch (2) { default: r += 10; case 2: r += 2 }"), 12.0);
  EXPECT_EQ(RunVM("r = 0; switch (2) { case 1: r = 1; case 2: } r += 7"), 7.0);
  EXPECT_EQ(RunVM("r = 0; switch (9) { case 1: r = 1 } r += 1"), 1.0);
  // A continue that leaves a switch drops the switch value first.
  EXPECT_EQ(RunVM("r = 0; repeat (4) { switch (r) { case 1: r += 1; continue; default: r += 1 } }"), 4.0);
  // Half of the 50 rounds leave the switch by continue, so a switch value left behind each time
  // would pile up; the odd rounds give 25.
  EXPECT_EQ(RunVM("r = 0; for (i = 0; i < 50; i += 1) switch (i mod 2) { case 0: continue; default: r += 1 }"), 25.0);
}

TEST_F(GeneratorTest, CompoundAndIndexedAssignments) {
  // Step by step r is 7, 3, 2, 8, 7 and finally 1.
  EXPECT_EQ(RunVM("r = 6; r |= 1; r &= 3; r ^= 1; r *= 4; r -= 1; r /= 7"), 1.0);
  EXPECT_EQ(RunVM("a[1, 2] = 5; a[1, 2] += 1; r = a[1, 2]"), 6.0);
  EXPECT_EQ(RunVM("var v; v[3] = 2; r = v[3] * 2"), 4.0);
  // The fixture runs the code with self and other reaching the same k, hence 4 + 4.
  EXPECT_EQ(RunVM("self.k = 4; r = self.k + other.k"), 8.0);
}

TEST_F(GeneratorTest, WriteBufferDoublesAndOwnsItsBlock) {
  // The starting size of 16 is far below the 412 bytes written, so the buffer has to grow and keep
  // the earlier words.
  VMWriteBuffer buffer(16);
  for (uint32_t i = 0; i < 100; ++i) buffer.WriteWord(i);
  buffer.WriteDouble(1.5);
  buffer.WriteBool(true);
  buffer.Finish();
  // A bool takes a full word: 400 bytes of words, 8 for the double and 4 for the bool.
  EXPECT_EQ(buffer.GetSize(), 100 * 4 + 8 + 4);
  EXPECT_EQ(buffer.WordAt(99 * 4), 99u);
  EXPECT_EQ(buffer.WordAt(100 * 4 + 8), 1u);
  buffer.PatchWord(0, 0xDEADBEEFu);
  EXPECT_EQ(buffer.WordAt(0), 0xDEADBEEFu);
}

} // namespace

namespace {

class GeneratorTargetTest : public qftest::CompilerTest {};

TEST_F(GeneratorTargetTest, TargetsBeyondTheDesignatorFieldArePushedAsValues) {
  CCode *unit = Compile("(140000).foo = 3", false, true);
  ASSERT_NE(unit, nullptr);
  VMBuffer *code = unit->GetVMBuffer();
  ASSERT_NE(code, nullptr);
  std::vector<uint32_t> words(static_cast<size_t>(code->GetSize() / 4));
  std::memcpy(words.data(), code->GetData(), words.size() * 4);
  const uint32_t reference = (static_cast<uint32_t>(VariableIdFromName("foo")) & VMREF_ID_MASK) | VMREF_NO_INDEX;
  // 140000 less 100000 is 40000, too large for a signed 16-bit field. The whole id is pushed as a
  // value instead, the low half of the store is 0, and the reference carries neither the in-word
  // nor the instance-id flag.
  EXPECT_EQ(words, (std::vector<uint32_t>{0xC00F0003u, 0xC0020000u, 140000u, 0x41250000u, reference}));
  // Fits: written in the word.
  CCode *near = Compile("(132767).foo = 3", false, true);
  ASSERT_NE(near, nullptr);
  uint32_t second;
  // Byte 4 is the store word. 132767 less 100000 is 32767, or 0x7FFF, the largest target that
  // still fits.
  std::memcpy(&second, near->GetVMBuffer()->GetData() + 4, 4);
  EXPECT_EQ(second, 0x41257FFFu);
}

} // namespace
