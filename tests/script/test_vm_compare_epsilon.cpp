// The machine's six comparisons of numbers at the math epsilon: a
// difference of exactly the epsilon, either way, counts as equal, and one
// of twice the epsilon does not. Each comparison is made in the forms that
// reach the machine's ways of comparing (two variables, a constant on
// either side, locals, an if's branch, a loop's test, a while against a
// variable), each run plain (instruction by instruction, as with the
// debugger attached) and with its runs of instructions, twice (the second
// through the cached fused form): every form gives the table's answer.
#include "compiler_fixture.h"

#include "Files/Variable/ScriptValue.h"

#include <string>

namespace {

const char *const kNames[] = {"r"};

// An epsilon a quarter, so that the differences below are exact.
constexpr double kEpsilon = 0.25;

class CompareEpsilonTest : public qftest::CompilerTest {
protected:
  void SetUp() override {
    CompilerTest::SetUp();
    m_epsilon = MathEpsilon;
    MathEpsilon = kEpsilon;
  }
  void TearDown() override {
    MathEpsilon = m_epsilon;
    g_DebuggerActive = false;
    CompilerTest::TearDown();
  }

  // The value of r after each run of the program, the same in all three.
  std::string R(const std::string &text) {
    SCOPED_TRACE(text);
    CCode *unit = Compile(text, false, true);
    if (unit == nullptr) return "compile error " + ErrorText();
    const auto outcome = [&](CCode *u, bool plain) { return MachineOutcome(u, plain, kNames); };
    const std::string plain = ExpectOneOutcome(unit, "r ", outcome);
    const size_t at = plain.find("; r ");
    return at == std::string::npos ? plain : plain.substr(at + 4, plain.find(';', at + 4) - at - 4);
  }

private:
  double m_epsilon = 0;
};

struct Op {
  const char *source;
  bool less, equal, greater; // its answer for a left side below, at and above the right one
};
const Op kOps[] = {
    {"<", true, false, false}, {"<=", true, true, false}, {"==", false, true, false},
    {"!=", true, false, true}, {">=", false, true, true}, {">", false, false, true},
};

// Left sides against the right side 1: below, at (within the epsilon,
// its very edge among them) and above.
struct Side {
  const char *source;
  int where; // -1 below, 0 at, 1 above
};
const Side kLefts[] = {{"0.5", -1}, {"0.75", 0}, {"0.875", 0}, {"1", 0}, {"1.125", 0}, {"1.25", 0}, {"1.5", 1}};

bool Answer(const Op &op, int where) { return where < 0 ? op.less : where == 0 ? op.equal : op.greater; }
std::string Real(bool b) { return b ? "real 1" : "real 0"; }
std::string Flip(const char *op) {
  const std::string s = op;
  if (s == "<") return ">";
  if (s == "<=") return ">=";
  if (s == ">") return "<";
  if (s == ">=") return "<=";
  return s;
}

TEST_F(CompareEpsilonTest, EveryFormOfEveryComparisonCountsTheEpsilonAsEqual) {
  for (const Op &op : kOps) {
    for (const Side &left : kLefts) {
      const std::string o = op.source, p = left.source, want = Real(Answer(op, left.where));
      const std::string forms[] = {
          "p = " + p + "; q = 1; r = p " + o + " q;",
          "p = " + p + "; r = p " + o + " 1;",
          "p = " + p + "; r = 1 " + Flip(op.source) + " p;",
          "var a, b; a = " + p + "; b = 1; r = a " + o + " b;",
          "var a; a = " + p + "; r = a " + o + " 1;",
          "p = " + p + "; q = 1; if (p " + o + " q) r = 1 else r = 0;",
          "p = " + p + "; if (p " + o + " 1) r = 1 else r = 0;",
          "var a; a = " + p + "; if (a " + o + " 1) { r = 1 } else { r = 0 }",
          "p = " + p + "; q = 1; r = 0; while (p " + o + " q) { r = 1; break }",
          "p = " + p + "; r = !(p " + o + " 1) == 0;",
      };
      for (const std::string &form : forms) EXPECT_EQ(R(form), want) << form;
    }
  }
}

// A loop's test at each step of a quarter: the loop goes on while the
// comparison holds, so it runs once more for each step within the
// epsilon of its bound than an exact comparison would.
TEST_F(CompareEpsilonTest, LoopsRunWhileTheirTestHoldsAtTheEpsilon) {
  struct Loop {
    const char *op;
    const char *start, *step;
    int runs; // from the table: steps of 0.25 from start while `i op 1` holds
  };
  const Loop loops[] = {
      {"<", "0", "0.25", 3},     // 0 0.25 0.5; 0.75 is at 1
      {"<=", "0", "0.25", 6},    // 0 .. 1.25
      {">", "2", "-0.25", 3},    // 2 1.75 1.5; 1.25 is at 1
      {">=", "2", "-0.25", 6},   // 2 .. 0.75
      {"==", "0.75", "0.25", 3}, // 0.75 1 1.25
      {"!=", "0", "0.25", 3},    // 0 0.25 0.5
  };
  for (const Loop &loop : loops) {
    const std::string o = loop.op, want = "real " + std::to_string(loop.runs);
    const std::string forms[] = {
        std::string("r = 0; for (i = ") + loop.start + "; i " + o + " 1; i += " + loop.step + ") r += 1;",
        std::string("var i; r = 0; for (i = ") + loop.start + "; i " + o + " 1; i += " + loop.step + ") r += 1;",
        std::string("q = 1; r = 0; for (i = ") + loop.start + "; i " + o + " q; i += " + loop.step + ") r += 1;",
        std::string("r = 0; i = ") + loop.start + "; while (i " + o + " 1) { r += 1; i += " + loop.step + " }",
        std::string("var i, n; n = 0; i = ") + loop.start + "; while (i " + o + " 1) { n += 1; i = i + " + loop.step +
            " } r = n;",
        std::string("r = 0; i = ") + loop.start + "; do { r += 1; i += " + loop.step + " } until !(i " + o + " 1)",
    };
    for (const std::string &form : forms) EXPECT_EQ(R(form), want) << form;
  }
}

} // namespace
