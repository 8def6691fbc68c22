// A background's three flags as its archive record gives them: each one
// read from its own field, none from a neighbour's.
#include "res_fixture.h"

#include <gtest/gtest.h>

namespace {

struct BackgroundFlags {
  bool transparent, smooth, preload;
};

// Every mix of the three flags, one background each.
const BackgroundFlags kFlagMixes[] = {
    {false, false, false}, {true, false, false}, {false, true, false}, {false, false, true},
    {true, true, false},   {true, false, true},  {false, true, true},  {true, true, true},
};

class BackgroundRecordFlags : public restest::BuiltGame {
protected:
  void Build(qfarchive::Game &game) override {
    game.backgrounds.clear();
    int n = 0;
    for (const BackgroundFlags &f : kFlagMixes) {
      qfarchive::Background bg;
      bg.name = "bg_mix" + std::to_string(n++);
      bg.transparent = f.transparent;
      bg.smooth = f.smooth;
      bg.preload = f.preload;
      game.backgrounds.push_back(bg);
    }
  }
};

TEST_F(BackgroundRecordFlags, EachFlagComesFromItsOwnField) {
  double index = 0;
  for (const BackgroundFlags &f : kFlagMixes) {
    EXPECT_EQ(Real("background_get_transparent", {index}), f.transparent ? 1 : 0) << index;
    EXPECT_EQ(Real("background_get_smooth", {index}), f.smooth ? 1 : 0) << index;
    EXPECT_EQ(Real("background_get_preload", {index}), f.preload ? 1 : 0) << index;
    ++index;
  }
}

} // namespace
