// Geometry built-ins: single-precision distances and directions, lengthdir
// snapping, dot products and angle differences.
#include "BuiltinsTest.h"

#include "Files/Code/Code_Error.h"
#include "Files/Run/Run_Global.h"

#include <cmath>

namespace bttest {
namespace {

// Calls the geometry built-ins with real arguments and compares most results exactly, so snapping
// and narrowing to single precision must match to the bit. Further tests cover a vector of length
// zero, the precision of point_direction, and the refused arguments of angle_difference, which ask
// for the game to quit through RoomChangeCode.
class GeometryBuiltins : public BuiltinsTest {};

TEST_F(GeometryBuiltins, TableOfResults) {
  // Room y grows downwards, so a target at y 10 lies at 270 degrees and one at y -10 at 90. Angle
  // differences wrap into -180 up to, but not including, 180: 10 - 350 = -340 becomes 20, and 180
  // - 0 becomes -180.
  const NumberCase cases[] = {
      {"point_distance", {0, 0, 3, 4}, 5},
      {"point_distance", {1, 1, 1, 1}, 0},
      {"point_distance_3d", {0, 0, 0, 1, 2, 2}, 3},
      {"point_direction", {0, 0, 10, 0}, 0},
      {"point_direction", {0, 0, 0, 10}, 270},
      {"point_direction", {0, 0, 0, -10}, 90},
      {"point_direction", {0, 0, -10, 0}, 180},
      {"point_direction", {0, 0, 10, 10}, 315},
      {"point_direction", {0, 0, 10, -10}, 45},
      {"point_direction", {5, 5, 5, 5}, 0},
      {"lengthdir_x", {10, 90}, 0},
      {"lengthdir_y", {10, 90}, -10},
      {"lengthdir_x", {3, 180}, -3},
      {"lengthdir_y", {3, 180}, 0},
      {"lengthdir_x", {10, 0}, 10},
      {"lengthdir_x", {4.99995, 0}, static_cast<double>(4.99995f)},
      {"lengthdir_x", {5.00005, 0}, 5},
      {"dot_product", {1, 2, 3, 4}, 11},
      {"dot_product_3d", {1, 2, 3, 4, 5, 6}, 32},
      {"dot_product_normalised", {1, 0, 0, 1}, 0},
      {"dot_product_normalised", {2, 0, 5, 0}, 1},
      {"dot_product_3d_normalised", {0, 0, 3, 0, 0, -2}, -1},
      {"angle_difference", {10, 350}, 20},
      {"angle_difference", {350, 10}, -20},
      {"angle_difference", {0, 180}, -180},
      {"angle_difference", {180, 0}, -180},
      {"angle_difference", {720, 90}, -90},
  };
  for (const NumberCase &c : cases)
    EXPECT_EQ(CallReals(c.name, c.args).Real(), c.expected) << c.name << " " << c.args[0] << "," << c.args[1];
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE);
}

TEST_F(GeometryBuiltins, ZeroVectorsGiveNaN) {
  // The product 0 is divided by a length of 0, and 0 / 0 is NaN.
  EXPECT_TRUE(std::isnan(Real("dot_product_normalised", {R(0), R(0), R(1), R(0)})));
}

TEST_F(GeometryBuiltins, DirectionIsSinglePrecision) {
  double d = Real("point_direction", {R(0), R(0), R(1), R(-2)});
  // Narrowing to float and widening again changes nothing only when the result already is a
  // single-precision value.
  EXPECT_EQ(d, static_cast<double>(static_cast<float>(d)));
  EXPECT_NEAR(d, 63.43494882292201, 1e-4);
}

TEST_F(GeometryBuiltins, AngleDifferenceNeedsTwoReals) {
  Call("angle_difference", {R(1)});
  EXPECT_TRUE(Reported("angle_difference: illegal argument or argument count"));
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_QUIT);
  // The first refusal was fatal, so both globals are put back before the second call.
  RoomChangeCode = ROOM_CHANGE_NONE;
  StoppingByError = false;
  EXPECT_EQ(Real("angle_difference", {R(1), S("2")}), 0);
  EXPECT_TRUE(Reported("angle_difference: illegal argument or argument count"));
}

} // namespace
} // namespace bttest
