// Libraries opened when first needed: found functions work, a missing
// library or function fails every time it is asked for, without a crash.
#include "Platform/Linux/LazyLibrary.h"

#include <gtest/gtest.h>

namespace {

TEST(LazyLibrary, OpensOnceAndFindsItsFunctions) {
  LazyLibrary maths("libm.so.6");
  double (*cosine)(double) = nullptr;
  int finds = 0;
  auto findAll = [&](LazyLibrary &l) {
    ++finds;
    return l.Find("cos", &cosine);
  };
  ASSERT_TRUE(maths.Open(findAll));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_TRUE(maths.Open(findAll));
  EXPECT_EQ(finds, 1); // the second call found nothing again
}

TEST(LazyLibrary, MissingLibraryOrFunctionFailsEveryTime) {
  LazyLibrary missing("libqf-no-such-library.so.0");
  int finds = 0;
  auto none = [&](LazyLibrary &) {
    ++finds;
    return true;
  };
  EXPECT_FALSE(missing.Open(none));
  EXPECT_FALSE(missing.Open(none));
  EXPECT_EQ(finds, 0);

  LazyLibrary maths("libm.so.6");
  void (*absent)() = nullptr;
  auto findAbsent = [&](LazyLibrary &l) { return l.Find("qf_no_such_function", &absent); };
  EXPECT_FALSE(maths.Open(findAbsent));
  EXPECT_EQ(absent, nullptr);
  EXPECT_FALSE(maths.Open(findAbsent));
}

} // namespace
