// Conditions made of &&, ||, ^^ and !, and the bitwise operators of 32-bit
// integers, run inside the machine's fused runs: a whole condition is one
// run ending in its branch, and every program gives what the plain loop
// gives, values of other kinds falling back to the handlers.
#include "compiler_fixture.h"

#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Fuse.h"

#include <string>

namespace {

const char *const kLogicNames[] = {"r", "s", "t", "u"};

class LogicRunsTest : public qftest::CompilerTest {
protected:
  std::string Outcome(CCode *unit, bool plain) { return MachineOutcome(unit, plain, kLogicNames); }

  // The runs of the unit's fused form that use the micro-operation.
  int RunsUsing(CCode *unit, uint8_t code) {
    const VMFusedCode *fused = VM_FusedCode(unit->GetVMBuffer());
    if (fused == nullptr) return 0;
    int runs = 0;
    for (int n = 0; n < fused->runCount; ++n) {
      const VMFuseRun &run = fused->runs[n];
      bool uses = false;
      for (int m = 0; m < run.microCount; ++m) uses = uses || run.micro[m].code == code;
      runs += uses;
    }
    return runs;
  }
};

using qftest::ProgramCase;

const ProgramCase kLogicPrograms[] = {
    // Each pair of truth values through each operator, counted apart.
    {"r = 0; for (i = 0; i < 4; i += 1) { p = i >= 2; q = i mod 2 == 1; r += (p && q) + (p || q) * 10 + (p ^^ q) * "
     "100 + !p * 1000 }",
     "r real 2231"},
    {"var i, a, b, k; k = 0; for (i = 0; i < 8; i += 1) { a = i & 1; b = i & 2; if (a && !b || i == 7) k += i } r = "
     "k;",
     "r real 13"},
    // A while over a chain that changes value part-way through the loop.
    {"var k, left; k = 0; left = 5; while (k < 8 && (left > 0 || k == 0) && !(k == 5 && left < 0)) { k += 1; left -= "
     "2 } r = k; s = left;",
     "r real 3; s real -1"},
    // Reals near 0.5 converted to booleans by the operators.
    {"p = 0.5; q = 0.50001; r = (p && true) * 10 + (q && true) + (p || q) * 100 + !q * 1000;", "r real 101"},
    // Bitwise operators of integers, negative ones among them.
    {"var i, k; k = 0; for (i = -4; i < 12; i += 1) k += (i & 6) + (i | 1) - (i ^ 5) + ~i; r = k;", "r real -16"},
    {"p = 12; q = 10; r = (p & q) * 1000 + (p | q) * 10 + (p ^ q); s = ~p; t = p << 2 | q >> 1;",
     "r real 8146; s real -13; t real 53"},
    // A string where a truth value was: the handler's error, in both loops.
    {"p = 1; q = 2; for (i = 0; i < 3; i += 1) { if (i == 2) q = 'a'; if (p && q) r = i; }", "r real 1"},
    {"p = 3; q = 'a'; r = p | 1; s = q & 1;", "r real 3"},
    // An undefined value in a condition.
    {"var k; p = 1; r = 0; if (p && k) r = 1;", "r real 0"},
};

TEST_F(LogicRunsTest, ProgramsGiveWhatThePlainLoopGives) {
  for (const ProgramCase &c : kLogicPrograms) {
    SCOPED_TRACE(c.text);
    ExpectOneOutcome(c.text, c.want, [this](CCode *unit, bool plain) { return Outcome(unit, plain); });
  }
}

// The condition of a game's hit test, several comparisons joined by && and
// ||: one run from its first push to its branch, not a run per comparison.
// Each comparison of reals in it is the micro-operation of its slot.
TEST_F(LogicRunsTest, AConditionOfComparisonsIsOneRun) {
  const struct {
    const char *text;
    uint8_t code;
  } cases[] = {
      {"var px, py, alive, k; k = 0; alive = 1; px = 20; py = 30;"
       " if (alive && px >= 16 && px < 624 && py >= 16 && py < 464) k = 1; r = k;",
       VMF_AND_B},
      {"var px, py, k; k = 0; px = 100; py = 0; if (!((px > 300 && px < 340) || (py > 220 && py < 260))) k = 1; r = "
       "k;",
       VMF_OR_B},
      {"var p, q, k; k = 0; p = 1; q = 0; if (p > 0 ^^ q > 0) k = 1; r = k;", VMF_XOR_B},
      {"var p, k; k = 0; p = 6; if ((p & 2) == 2 && (p | 1) == 7) k = 1; r = k;", VMF_AND_I},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    CCode *unit = Compile(c.text, false, true);
    ASSERT_NE(unit, nullptr) << ErrorText();
    const std::string plain = Outcome(unit, true);
    EXPECT_EQ(Outcome(unit, false), plain);
    EXPECT_NE(plain.find("r real 1"), std::string::npos) << plain;
    EXPECT_GE(RunsUsing(unit, c.code), 1);
    const VMFusedCode *fused = VM_FusedCode(unit->GetVMBuffer());
    ASSERT_NE(fused, nullptr);
    int branches = 0;
    for (int n = 0; n < fused->runCount; ++n) {
      const VMFuseRun &run = fused->runs[n];
      if (run.end != VMF_END_BF && run.end != VMF_END_BT) continue;
      ++branches;
      // Its comparisons of reals are each of their own slot's form.
      for (int m = 0; m < run.microCount; ++m) EXPECT_NE(run.micro[m].code, VMF_CMP_D);
    }
    EXPECT_EQ(branches, 1); // the if's test, whole
  }
}

} // namespace
