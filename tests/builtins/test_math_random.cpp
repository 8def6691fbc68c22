// Random built-ins over the one generator: fixed-seed sequences, integer
// draws, seeding conversions and choose.
#include "BuiltinsTest.h"

#include "Files/Base/Random.h"
#include "Files/Function/Function_Math.h"

#include <cmath>
#include <set>

namespace bttest {
namespace {

// Draws numbers through the built-ins and through the generator's own functions, which share one
// state. Seeding restarts the sequence and each draw moves it on, so an extra or missing draw
// shifts the results after it. Tests that compare sequences therefore seed first, while the range
// tests rely on many draws.
class RandomBuiltins : public BuiltinsTest {};

TEST_F(RandomBuiltins, FixedSeedRepeatsMixedDraws) {
  // Mixing four built-ins also checks that each uses up the same number of generator outputs on
  // every run.
  auto draw = [this]() {
    std::vector<double> out;
    for (int i = 0; i < 8; ++i) {
      out.push_back(Real("random", {R(10)}));
      out.push_back(Real("irandom", {R(100)}));
      out.push_back(Real("irandom_range", {R(-5), R(5)}));
      out.push_back(Real("random_range", {R(5), R(2)}));
    }
    return out;
  };
  Call("random_set_seed", {R(1234)});
  std::vector<double> first = draw();
  Call("random_set_seed", {R(1234)});
  EXPECT_EQ(draw(), first);
  Call("random_set_seed", {R(1235)});
  EXPECT_NE(draw(), first);
}

TEST_F(RandomBuiltins, DrawsFollowTheGeneratorOutputs) {
  // Worked by hand from the generator: seed 77 fills the state through the
  // congruential step, and the first three WELL512 outputs are
  // a = 1759320635 (0x68DD1A3B), c = 550006476 (0x20C86ECC) and
  // d = 444878624 (0x1A844F20).
  Random_Seed(77);
  EXPECT_EQ(Random_Next(), 1759320635u);
  EXPECT_EQ(Random_Next(), 550006476u);
  EXPECT_EQ(Random_Next(), 444878624u);
  Random_Seed(77);
  // random(3): a / 2^32 = 0.40962375584..., times 3.
  EXPECT_EQ(Real("random", {R(3)}), 1.2288712675217539);
  // irandom(9.5) draws from 0 to trunc(10.5) - 1: two outputs, c low and
  // d's low 31 bits high, v = 0x1A844F2020C86ECC = 1910739141319487180,
  // and v mod 10 = 0.
  EXPECT_EQ(Real("irandom", {R(9.5)}), 0);
  // The same two outputs for a negative bound: v mod 7 = 2, negated.
  Random_Seed(77);
  // Drops a, so that the call below works on c and d as irandom did above.
  Random_Next();
  EXPECT_EQ(Random_Below64(-7), -2);
}

TEST_F(RandomBuiltins, IntegerDrawsStayInTheirRanges) {
  // Bounds are truncated and both ends can come up: 3.7 draws from 0 to 3, -3.7 from -3 to 0.
  // Reversed bounds are accepted, so {3, 1} draws from 1 to 3.
  const struct {
    const char *name;
    std::vector<double> args;
    double lo, hi;
  } cases[] = {
      {"irandom", {0}, 0, 0},          {"irandom", {0.9}, 0, 0},        {"irandom", {-1}, -1, 0},
      {"irandom", {5}, 0, 5},          {"irandom", {3.7}, 0, 3},        {"irandom", {-3.7}, -3, 0},
      {"irandom_range", {3, 1}, 1, 3}, {"irandom_range", {2, 2}, 2, 2}, {"irandom_range", {1.5, 3.5}, 1, 3},
      {"random_range", {5, 2}, 2, 5},  {"random", {0}, 0, 0},
  };
  for (const auto &c : cases) {
    std::set<double> seen;
    // The widest integer case has six values, so missing one of them in 300 draws is practically
    // impossible.
    for (int i = 0; i < 300; ++i) {
      std::vector<Val> args;
      for (double a : c.args) args.push_back(R(a));
      double r = CallArgs(c.name, args).Real();
      EXPECT_GE(r, c.lo) << c.name;
      EXPECT_LE(r, c.hi) << c.name;
      // The upper end is excluded here. The random case cannot be held to this, since with a bound
      // of 0 it returns the bound itself.
      if (std::string(c.name) == "random_range") {
        EXPECT_LT(r, c.hi);
      }
      seen.insert(r);
    }
    if (std::string(c.name) != "random_range" && std::string(c.name) != "random") {
      EXPECT_EQ(seen.size(), static_cast<size_t>(c.hi - c.lo + 1)) << c.name; // every value turns up
    }
  }
}

TEST_F(RandomBuiltins, SeedsAreConvertedAsUnsignedWords) {
  // The fraction is cut off (42.9 gives 42) and negatives wrap, so -1 gives 4294967295. 5000000000
  // does not fit in 32 bits and gives 0, as does NaN.
  const struct {
    double in;
    double seed;
  } cases[] = {{-1, 4294967295.0},   {5000000000.0, 0}, {3000000000.0, 3000000000.0},
               {-3e9, 2147483648.0}, {std::nan(""), 0}, {42.9, 42}};
  for (const auto &c : cases) {
    EXPECT_EQ(Real("random_set_seed", {R(c.in)}), 0);
    EXPECT_EQ(Real("random_get_seed"), c.seed) << c.in;
  }
}

TEST_F(RandomBuiltins, RandomizeReportsTheSeedSigned) {
  double seed = Real("randomize");
  double stored = Real("random_get_seed");
  // One side is signed and the other unsigned, so they are compared as 32-bit words. The cast goes
  // through int32_t because converting a negative double straight to unsigned is undefined.
  EXPECT_EQ(static_cast<uint32_t>(static_cast<int32_t>(seed)), static_cast<uint32_t>(stored));
  EXPECT_GE(seed, -2147483648.0);
  EXPECT_LE(seed, 2147483647.0);
}

TEST_F(RandomBuiltins, ChooseCopiesOneArgument) {
  EXPECT_EQ(Real("choose"), 0);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Real("choose", {R(7)}), 7);

  std::set<double> seen;
  for (int i = 0; i < 200; ++i) seen.insert(Real("choose", {R(1), R(2), R(3)}));
  EXPECT_EQ(seen, (std::set<double>{1, 2, 3}));

  Val text = S("piece");
  Val picked = Call("choose", {text});
  ASSERT_TRUE(picked.IsText());
  EXPECT_EQ(picked.Text(), "piece");
  EXPECT_NE(picked.v.str, text.v.str); // an independent copy

  Val marked = R(4);
  // The mark has to come through with the value, so the whole kind word is compared.
  marked.v.kind = KIND_REAL | KIND_MARK_LIST;
  EXPECT_EQ(Call("choose", {marked}).v.kind, KIND_REAL | KIND_MARK_LIST);
}

TEST_F(RandomBuiltins, NativeChooseMatchesTheBuiltin) {
  Val a = R(10), b = S("x"), c = R(30);
  ScriptValue *args[3] = {&a.v, &b.v, &c.v};
  Random_Seed(9);
  std::vector<std::string> native;
  for (int i = 0; i < 30; ++i) {
    // The result already holds a string, so Math_Choose has to replace a value in use.
    Val result = S("old");
    Math_Choose(result.v, 3, args);
    native.push_back(result.IsText() ? result.Text() : std::to_string(result.Real()));
  }
  // The same seed must lead to the same picks, which means both forms draw their index in the same
  // way.
  Random_Seed(9);
  for (int i = 0; i < 30; ++i) {
    Val result = Call("choose", {a, b, c});
    EXPECT_EQ(result.IsText() ? result.Text() : std::to_string(result.Real()), native[i]);
  }
}

} // namespace
} // namespace bttest
