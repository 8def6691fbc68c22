// The real comparisons within the math epsilon: the operators count a
// difference of exactly the epsilon as equal, ValuesEqual's nearness does
// not, and a NaN difference passes no test.
#include "Files/Variable/ScriptValue.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct EpsilonCase {
  double diff;
  // EPS_LESS ... EPS_INSIDE, in the enum's order
  bool expected[7];
};

TEST(EpsilonCompare, EachTestAtAndAroundTheEpsilon) {
  const double saved = MathEpsilon;
  MathEpsilon = 0.25; // exact in binary: the boundary cases are exact
  const EpsilonCase cases[] = {
      //            lt     le     eq     ne     ge     gt     inside
      {-1.0, {true, true, false, true, false, false, false}},
      {-0.25, {false, true, true, false, true, false, false}},
      {-0.125, {false, true, true, false, true, false, true}},
      {0.0, {false, true, true, false, true, false, true}},
      {0.125, {false, true, true, false, true, false, true}},
      {0.25, {false, true, true, false, true, false, false}},
      {1.0, {false, false, false, true, true, true, false}},
      {std::nan(""), {false, false, false, false, false, false, false}},
  };
  for (const EpsilonCase &c : cases)
    for (int t = EPS_LESS; t <= EPS_INSIDE; ++t)
      EXPECT_EQ(EpsilonCompare(static_cast<EpsilonTest>(t), c.diff), c.expected[t])
          << "diff " << c.diff << " test " << t;
  MathEpsilon = saved;
}

TEST(EpsilonCompare, ReadsTheEpsilonAtEachTest) {
  const double saved = MathEpsilon;
  MathEpsilon = 0.0;
  EXPECT_FALSE(EpsilonCompare(EPS_EQUAL, 1e-11));
  EXPECT_TRUE(EpsilonCompare(EPS_EQUAL, 0.0));
  EXPECT_FALSE(EpsilonCompare(EPS_INSIDE, 0.0)); // nothing is strictly inside 0
  MathEpsilon = 1e-10;
  EXPECT_TRUE(EpsilonCompare(EPS_EQUAL, 1e-11));
  EXPECT_TRUE(EpsilonCompare(EPS_INSIDE, 1e-11));
  MathEpsilon = saved;
}

} // namespace
