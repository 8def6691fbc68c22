// Motion-planning grids without instances: routes, blocked and outside
// points, marks cleared after each search, rectangles, the shared search
// queue and the grids that are refused; and the two direction helpers.
#include <gtest/gtest.h>

#include "Files/Motion/Motion_Grid.h"
#include "Files/Motion/Motion_Planning.h"
#include "Files/Path/Path_Class.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Holds a position alone, without the speed a path point also carries, so that expected routes can
// be written as short lists.
struct Pt {
  float x, y;
};

// Copies the path's points in order and drops their speeds, so the copy stays comparable after the
// path changes.
std::vector<Pt> Points(const CPath &p) {
  std::vector<Pt> out;
  for (int i = 0; i < p.GetNumber(); ++i) out.push_back({p.GetPoint(i).x, p.GetPoint(i).y});
  return out;
}

// Freeing the grids after each test matters beyond memory: ids are slot numbers, and a later test
// expects its first grid to get id 0.
class Grids : public ::testing::Test {
protected:
  void TearDown() override { Grid_FreeAll(); }
  // Every cell is free or blocked again after a search.
  static void ExpectNoMarks(int id) {
    // Reads the raw cell array, because a search writes its marks into the same cells that hold 0
    // for free and -1 for blocked. A mark left behind would look like neither to the next search.
    // The assertion on null leaves only this helper, not the calling test.
    const CGrid *g = Grid_Get(id);
    ASSERT_NE(g, nullptr);
    for (int k = 0; k < g->cellCount; ++k) EXPECT_TRUE(g->cells[k] == 0 || g->cells[k] == -1) << k;
  }
};

TEST_F(Grids, RoutesOnAThreeByThreeGrid) {
  // Cell centres lie at 16, 48 and 80. Several five-point routes are equally short on the free
  // grid; the table pins the one that goes down column 0 and then along row 2. With the centre
  // blocked, allowing diagonals changes nothing, since a step such as (0,1) to (1,2) has the
  // centre as a side cell.
  struct Case {
    const char *what;
    bool centreBlocked, diagonal;
    std::vector<Pt> route;
  } cases[] = {
      {"centre blocked", true, false, {{16, 16}, {16, 48}, {16, 80}, {48, 80}, {80, 80}}},
      {"centre blocked, diagonals", true, true, {{16, 16}, {16, 48}, {16, 80}, {48, 80}, {80, 80}}},
      {"free", false, false, {{16, 16}, {16, 48}, {16, 80}, {48, 80}, {80, 80}}},
      {"free, diagonals", false, true, {{16, 16}, {48, 48}, {80, 80}}},
  };
  for (const Case &c : cases) {
    const int id = Grid_Create(0, 0, 3, 3, 32, 32);
    ASSERT_GE(id, 0);
    if (c.centreBlocked) Grid_AddCell(id, 1, 1);
    CPath path;
    ASSERT_TRUE(Grid_Path(id, &path, 16, 16, 80, 80, c.diagonal)) << c.what;
    const std::vector<Pt> got = Points(path);
    ASSERT_EQ(got.size(), c.route.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].x, c.route[i].x) << c.what << " " << i;
      EXPECT_EQ(got[i].y, c.route[i].y) << c.what << " " << i;
    }
    // A found path comes out open and straight (kind 0), although a new path starts out closed.
    EXPECT_FALSE(path.GetClosed());
    EXPECT_EQ(path.GetKind(), 0);
    EXPECT_EQ(path.GetPoint(0).speed, 100.0f);
    ExpectNoMarks(id);
    Grid_Destroy(id);
  }
}

TEST_F(Grids, StartAndGoalInOneCell) {
  const int id = Grid_Create(0, 0, 3, 3, 32, 32);
  CPath path;
  // Both points lie in cell (0,0). The path still gets two points, and they are the exact
  // coordinates passed in, not the cell's centre.
  ASSERT_TRUE(Grid_Path(id, &path, 3, 4, 20, 25, false));
  const std::vector<Pt> got = Points(path);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].x, 3.0f);
  EXPECT_EQ(got[1].y, 25.0f);
}

TEST_F(Grids, BlockedOrOutsidePointsAndWalledGoalsFail) {
  const int id = Grid_Create(10, 10, 3, 3, 32, 32);
  CPath path;
  // This point is a sentinel: a failed search must leave the caller's path as it was, so the count
  // has to stay 1 throughout.
  path.AddPoint(1, 2, 3);
  Grid_AddCell(id, 2, 2);
  struct Case {
    int xs, ys, xg, yg;
  } cases[] = {{26, 26, 90, 90}, {26, 26, 106, 50}, {9, 26, 50, 50}, {26, 26, 50, 10 + 96}, {90, 90, 26, 26}};
  // The grid covers 10 up to, but not including, 106 on both axes. The rows are a goal in the
  // blocked cell, (90 - 10) / 32 = 2; a goal just past the right edge, (106 - 10) / 32 = 3; a
  // start one pixel left of the grid; a goal just below it; and a blocked start. For x = 9 an
  // integer division alone would give -1 / 32 = 0, a valid column.
  for (const Case &c : cases) {
    EXPECT_FALSE(Grid_Path(id, &path, c.xs, c.ys, c.xg, c.yg, true)) << c.xg << "," << c.yg;
    EXPECT_EQ(path.GetNumber(), 1);
  }
  // A goal cut off by a wall: the search ends with the queue and fails.
  Grid_ClearAll(id);
  Grid_AddCell(id, 1, 0);
  Grid_AddCell(id, 1, 1);
  Grid_AddCell(id, 1, 2);
  EXPECT_FALSE(Grid_Path(id, &path, 26, 26, 90, 90, true));
  EXPECT_EQ(path.GetNumber(), 1);
  ExpectNoMarks(id);
  // No grid has this id, so the search fails even though start and goal are the same point.
  EXPECT_FALSE(Grid_Path(id + 1, &path, 26, 26, 26, 26, false));
}

TEST_F(Grids, CellsAndRectangles) {
  const int id = Grid_Create(0, 0, 4, 4, 10, 10);
  // -1 is the answer for a blocked cell, a cell outside the grid and an unknown grid alike, so
  // callers can't tell these apart.
  EXPECT_EQ(Grid_GetCell(id, -1, 0), -1);
  EXPECT_EQ(Grid_GetCell(id, 0, 4), -1);
  EXPECT_EQ(Grid_GetCell(id + 3, 0, 0), -1);
  EXPECT_EQ(Grid_GetCell(id, 0, 0), 0);
  // Corners swapped block the same cells.
  Grid_AddRectangle(id, 25, 19, 5, 0);
  std::vector<int> a(16), b(16);
  // Index k runs down each column: k / 4 is the column and k % 4 the row. The rectangle covers
  // columns 5 / 10 = 0 to 25 / 10 = 2 and rows 0 to 19 / 10 = 1.
  for (int k = 0; k < 16; ++k) a[k] = Grid_GetCell(id, k / 4, k % 4);
  Grid_ClearAll(id);
  Grid_AddRectangle(id, 5, 0, 25, 19);
  for (int k = 0; k < 16; ++k) b[k] = Grid_GetCell(id, k / 4, k % 4);
  EXPECT_EQ(a, b);
  EXPECT_EQ(Grid_GetCell(id, 0, 0), -1);
  EXPECT_EQ(Grid_GetCell(id, 2, 1), -1);
  EXPECT_EQ(Grid_GetCell(id, 3, 1), 0);
  EXPECT_EQ(Grid_GetCell(id, 0, 2), 0);
  // A rectangle that ends less than a cell left of the grid still reaches
  // column 0 (the division truncates toward zero); one further left does not.
  Grid_ClearAll(id);
  Grid_AddRectangle(id, -30, 0, -5, 0);
  EXPECT_EQ(Grid_GetCell(id, 0, 0), -1);
  Grid_ClearAll(id);
  Grid_AddRectangle(id, -30, 0, -15, 0);
  EXPECT_EQ(Grid_GetCell(id, 0, 0), 0);
  Grid_AddCell(id, 3, 3);
  Grid_ClearCell(id, 3, 3);
  // Cell (9,9) is outside the four by four grid, and adding it must do nothing.
  Grid_AddCell(id, 9, 9);
  EXPECT_EQ(Grid_GetCell(id, 3, 3), 0);
  Grid_ClearRectangle(id, 0, 0, 100, 100);
  Grid_Destroy(id);
  EXPECT_EQ(Grid_GetCell(id, 0, 0), -1);
  // The freed slot is taken again.
  EXPECT_EQ(Grid_Create(0, 0, 1, 1, 1, 1), id);
}

TEST_F(Grids, CreationsThatAreRefused) {
  // Cell sizes must be above zero and cell counts must not be negative. In the last row 70000 *
  // 70000 is 4,900,000,000, more than a 32-bit int holds.
  struct Case {
    int h, v, w, hh;
  } cases[] = {{3, 3, 0, 32}, {3, 3, 32, 0}, {3, 3, -4, 32}, {-1, 3, 32, 32}, {3, -1, 32, 32}, {70000, 70000, 1, 1}};
  for (const Case &c : cases) EXPECT_EQ(Grid_Create(0, 0, c.h, c.v, c.w, c.hh), -1) << c.h << " " << c.w;
  // A grid with no cells is allowed. Its id of 0 also shows that the refused calls used up no
  // slot.
  EXPECT_EQ(Grid_Create(0, 0, 0, 0, 1, 1), 0);
}

TEST_F(Grids, QueueGrowsBeforeItFillsAndKeepsItsOrder) {
  // The queue is shared by all grids, so entries left by an earlier search must go first.
  GridQueue_Reset();
  EXPECT_EQ(GridQueue_Pop(), -1);
  for (int i = 0; i < 4095; ++i) GridQueue_Push(i);
  EXPECT_GE(GridQueue_Capacity(), 4096);
  const int before = GridQueue_Capacity();
  GridQueue_Push(4095);
  // An earlier test may already have enlarged the queue, so only a capacity of exactly 4096 has to
  // double on this push.
  EXPECT_EQ(GridQueue_Capacity(), before == 4096 ? 8192 : before);
  // Wrapped entries come out in order after another growth.
  for (int i = 0; i < 3000; ++i) EXPECT_EQ(GridQueue_Pop(), i);
  // 1096 entries are left after the pops; 8000 more make 9096, which exceeds 8192 and forces
  // growth while the read position is not at the start.
  for (int i = 0; i < 8000; ++i) GridQueue_Push(4096 + i);
  for (int i = 3000; i < 12096; ++i) ASSERT_EQ(GridQueue_Pop(), i);
  EXPECT_EQ(GridQueue_Pop(), -1);
  GridQueue_Reset();
}

TEST(MotionHelpers, PointDirection) {
  // Angles are in degrees and run anticlockwise on a screen whose y grows downwards: a target
  // below gives 270, one above gives 90. A zero-length direction gives 0.
  struct Case {
    float x, y, expected;
  } cases[] = {{0, 10, 270}, {10, 0, 0}, {0, -10, 90}, {0, 0, 0}, {-10, 0, 180}, {10, -10, 45}, {10, 10, 315}};
  for (const Case &c : cases)
    EXPECT_NEAR(Motion_PointDirection(0, 0, c.x, c.y), c.expected, 1e-3) << c.x << "," << c.y;
}

TEST(MotionHelpers, AngleDifference) {
  // The rows with NaN or infinity expect the other angle by itself, as if the non-finite one were
  // 0.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    float a, b, expected;
  } cases[] = {{350, 10, 20},  {0, 360, 0},   {10, 350, 20},
               {-90, 90, 180}, {720, 30, 30}, {1e30f, 0, std::fmod(1e30f, 360.0f)},
               {nan, 90, 90},  {inf, 45, 45}, {90, -inf, 90}};
  for (const Case &c : cases) {
    float expected = c.expected;
    // The result is the shorter way round, from 0 to 180. The remainder of 1e30 can be anything
    // below 360, so the expected value is folded the same way here.
    if (expected > 180) expected = 360 - expected;
    EXPECT_NEAR(Motion_AngleDifference(c.a, c.b), expected, 1e-2) << c.a << " " << c.b;
  }
}

} // namespace
