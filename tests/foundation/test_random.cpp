/*
 * Pins the random generator to fixed sequences and checks the reals, bounded integers and 31-bit
 * integers derived from it. The generator keeps one state shared by its calls, so a test seeds it
 * first and then depends on the exact number and order of the draws that follow.
 */
#include "Files/Base/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

namespace {

std::vector<uint32_t> Draw(int32_t seed, int count) {
  Random_Seed(seed);
  std::vector<uint32_t> out;
  for (int i = 0; i < count; ++i) out.push_back(Random_Next());
  return out;
}

// Reference values worked out by hand from the generator's definition.
TEST(Random, GoldenSequences) {
  struct Case {
    int32_t seed;
    std::vector<uint32_t> first;
  } cases[] = {
      {0, {0xcdc05dcfu, 0xf6780aefu, 0x41457df1u, 0xa5bc7f31u, 0xe07406e7u}},
      {1, {0x176c4976u, 0x67312ae8u, 0xe23c7ab9u, 0x63fd35a0u, 0x041d9375u}},
      {12345, {0x6645f496u, 0x2034eb28u, 0x82082b01u, 0x7a69ecf3u, 0x6ce1a31eu}},
      {-1, {0x9720e69du, 0x97b8085du, 0xeda9cde8u, 0xcb5884dbu, 0x08a972efu}},
      {2101988, {0xc211dab9u, 0x294915e0u, 0xdd6cdf0fu, 0x6805ca25u, 0x5875be42u}},
  };
  for (const Case &c : cases) EXPECT_EQ(Draw(c.seed, 5), c.first) << c.seed;
}

TEST(Random, LongRunWrapsTheStateIndex) {
  EXPECT_EQ(Draw(0, 1000).back(), 0xe0f636c7u);
  EXPECT_EQ(Draw(INT32_MIN, 3).back(), 0xff00b921u);
}

TEST(Random, SameSeedRepeatsAndSeedIsKept) {
  std::vector<uint32_t> a = Draw(777, 50);
  std::vector<uint32_t> b = Draw(777, 50);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, Draw(778, 50));
  EXPECT_EQ(Random_Seed(-42), -42);
  EXPECT_EQ(Random_GetSeed(), -42);
}

TEST(Random, DerivedForms) {
  Random_Seed(0);
  EXPECT_DOUBLE_EQ(Random_Real(1), 0xcdc05dcfu / 4294967296.0);
  // Each derived form takes one draw, so these three checks use up the first three golden values
  // of seed 0 in turn.
  EXPECT_EQ(Random_Below(6), 0xf6780aefu % 6);
  EXPECT_EQ(Random_Int31(), static_cast<int32_t>(0x41457df1u & 0x7FFFFFFFu));
  Random_Seed(0);
  EXPECT_DOUBLE_EQ(Random_Real(10), 0xcdc05dcfu / 4294967296.0 * 10);
}

TEST(Random, RangesHold) {
  Random_Seed(99);
  std::set<uint32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    double r = Random_Real(1);
    EXPECT_GE(r, 0.0);
    EXPECT_LT(r, 1.0);
    // A negative bound counts by its size: -6 gives 0 to 5, and the set confirms that all six turn
    // up.
    uint32_t below = Random_Below(-6);
    EXPECT_LT(below, 6u);
    seen.insert(below);
    EXPECT_GE(Random_Int31(), 0);
  }
  EXPECT_EQ(seen.size(), 6u);
}

TEST(Random, BelowZeroAnswersZeroAndStillDraws) {
  Random_Seed(0);
  EXPECT_EQ(Random_Below(0), 0u);
  EXPECT_EQ(Random_Next(), 0xf6780aefu); // the second value: Below(0) took the first
  // The size of INT32_MIN is taken as the unsigned 0x80000000; the third draw is below that, so it
  // comes back unchanged.
  EXPECT_EQ(Random_Below(INT32_MIN), 0x41457df1u % 0x80000000u);
}

} // namespace
