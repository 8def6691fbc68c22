// Point and rectangle predicates of the game family, in single precision.
#include "BuiltinsTest.h"

#include "Files/Function/Function_Math.h"

namespace bttest {
namespace {

class PredicateBuiltins : public BuiltinsTest {
protected:
  void SetUp() override {
    BuiltinsTest::SetUp();
    RegisterGeometricPredicates();
  }
};

TEST_F(PredicateBuiltins, TableOfResults) {
  const NumberCase cases[] = {
      {"point_in_rectangle", {5, 5, 10, 10, 0, 0}, 0},
      {"point_in_rectangle", {0, 10, 0, 0, 10, 10}, 1},
      {"point_in_rectangle", {5, 5, 0, 0, 10, 10}, 1},
      {"point_in_rectangle", {10.5, 5, 0, 0, 10, 10}, 0},
      {"point_in_triangle", {0, 0, 0, 0, 10, 0, 0, 10}, 1}, // first corner
      {"point_in_triangle", {5, 0, 0, 0, 10, 0, 0, 10}, 1}, // edge from the first corner
      {"point_in_triangle", {5, 5, 0, 0, 10, 0, 0, 10}, 0}, // middle of the second-third edge
      {"point_in_triangle", {2, 2, 0, 0, 10, 0, 0, 10}, 1},
      {"point_in_triangle", {8, 8, 0, 0, 10, 0, 0, 10}, 0},
      {"point_in_triangle", {-1, 2, 0, 0, 10, 0, 0, 10}, 0},
      {"point_in_triangle", {1, 1, 0, 0, 1, 1, 2, 2}, 0}, // degenerate
      {"point_in_triangle", {0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"point_in_circle", {3, 4, 0, 0, 5}, 1}, // on the edge
      {"point_in_circle", {3, 4.01, 0, 0, 5}, 0},
      {"point_in_circle", {1, 1, 0, 0, 5}, 1},
      {"rectangle_in_rectangle", {0, 0, 10, 10, 10, 10, 20, 20}, 2},
      {"rectangle_in_rectangle", {10, 10, 0, 0, 0, 0, 10, 10}, 1},
      {"rectangle_in_rectangle", {0, 0, 1, 1, 2, 2, 3, 3}, 0},
      {"rectangle_in_rectangle", {4, 0, 6, 10, 0, 4, 10, 6}, 2}, // a cross
      {"rectangle_in_rectangle", {0, 0, 10, 10, 2, 2, 3, 3}, 2}, // destination inside the source
      {"rectangle_in_rectangle", {2, 2, 3, 3, 10, 10, 0, 0}, 1},
      {"rectangle_in_triangle", {1, 1, 2, 2, 0, 0, 10, 0, 0, 10}, 1},
      {"rectangle_in_triangle", {4, 4, 8, 8, 0, 0, 10, 0, 0, 10}, 2},
      {"rectangle_in_triangle", {0, 0, 100, 100, 10, 10, 20, 10, 10, 20}, 0}, // triangle inside
      {"rectangle_in_circle", {-100, -100, 100, 100, 0, 0, 5}, 2},            // circle inside
      {"rectangle_in_circle", {-1, -1, 1, 1, 0, 0, 5}, 1},
      {"rectangle_in_circle", {10, 10, 20, 20, 0, 0, 5}, 0},
      {"rectangle_in_circle", {3, -1, 10, 1, 0, 0, 5}, 2},
  };
  for (const NumberCase &c : cases)
    EXPECT_EQ(CallReals(c.name, c.args).Real(), c.expected) << c.name << " " << c.args[0] << "," << c.args[1];
}

TEST_F(PredicateBuiltins, ArgumentsNarrowToSinglePrecisionFirst) {
  // 1e-9 is lost next to 10 in single precision, so the point sits on the edge.
  EXPECT_EQ(Real("point_in_rectangle", {R(10.000000001), R(0), R(0), R(0), R(10), R(10)}), 1);
  EXPECT_TRUE(PointInTriangle(0, 0, 0, 0, 1, 0, 0, 1));
}

} // namespace
} // namespace bttest
