// Diagonal steps of a grid route never cut a blocked corner: a diagonal
// step needs its cell and both cells beside it (the one across and the
// one up or down) free. On a grid of two by two cells, in each of the four
// diagonal directions, with neither, either or both side cells blocked.
#include <gtest/gtest.h>

#include "Files/Motion/Motion_Grid.h"
#include "Files/Motion/Motion_Planning.h"
#include "Files/Path/Path_Class.h"

#include <string>
#include <vector>

namespace {

struct Cell {
  int i, j;
};

class GridCorners : public ::testing::Test {
protected:
  void TearDown() override { Grid_FreeAll(); }
};

// The centre of a 32-pixel cell of a grid at (0, 0).
float Centre(int n) { return static_cast<float>(n * 32 + 16); }

TEST_F(GridCorners, ADiagonalStepNeedsBothSideCellsFree) {
  const struct Direction {
    const char *name;
    Cell start, goal;
  } directions[] = {
      {"down-right", {0, 0}, {1, 1}},
      {"down-left", {1, 0}, {0, 1}},
      {"up-right", {0, 1}, {1, 0}},
      {"up-left", {1, 1}, {0, 0}},
  };
  for (const Direction &d : directions) {
    const Cell across = {d.goal.i, d.start.j}, upOrDown = {d.start.i, d.goal.j};
    const struct Blocking {
      const char *what;
      std::vector<Cell> blocked;
      bool found;
      std::vector<Cell> through; // the cells between start and goal
    } blockings[] = {
        {"sides free", {}, true, {}},
        {"across blocked", {across}, true, {upOrDown}},
        {"up or down blocked", {upOrDown}, true, {across}},
        {"both blocked", {across, upOrDown}, false, {}},
    };
    for (const Blocking &b : blockings) {
      SCOPED_TRACE(std::string(d.name) + ", " + b.what);
      const int id = Grid_Create(0, 0, 2, 2, 32, 32);
      ASSERT_GE(id, 0);
      for (const Cell &c : b.blocked) Grid_AddCell(id, c.i, c.j);
      CPath path;
      const float sx = Centre(d.start.i), sy = Centre(d.start.j), gx = Centre(d.goal.i), gy = Centre(d.goal.j);
      ASSERT_EQ(Grid_Path(id, &path, sx, sy, gx, gy, true), b.found);
      if (b.found) {
        ASSERT_EQ(path.GetNumber(), static_cast<int>(b.through.size()) + 2);
        EXPECT_EQ(path.GetPoint(0).x, sx);
        EXPECT_EQ(path.GetPoint(0).y, sy);
        for (size_t k = 0; k < b.through.size(); ++k) {
          EXPECT_EQ(path.GetPoint(static_cast<int>(k) + 1).x, Centre(b.through[k].i));
          EXPECT_EQ(path.GetPoint(static_cast<int>(k) + 1).y, Centre(b.through[k].j));
        }
        EXPECT_EQ(path.GetPoint(path.GetNumber() - 1).x, gx);
        EXPECT_EQ(path.GetPoint(path.GetNumber() - 1).y, gy);
      }
      // Without diagonals the route goes round by a side cell, when one is free.
      CPath straight;
      EXPECT_EQ(Grid_Path(id, &straight, sx, sy, gx, gy, false), b.blocked.size() < 2);
      Grid_Destroy(id);
    }
  }
}

// A longer route along a wall: it turns at the wall's end instead of
// cutting its corner. Row 1 is blocked but for its last cell.
TEST_F(GridCorners, ARouteRoundTheEndOfAWallTurnsAtItsCorner) {
  const int id = Grid_Create(0, 0, 3, 3, 32, 32);
  ASSERT_GE(id, 0);
  Grid_AddCell(id, 0, 1);
  Grid_AddCell(id, 1, 1);
  CPath path;
  ASSERT_TRUE(Grid_Path(id, &path, Centre(0), Centre(0), Centre(0), Centre(2), true));
  std::vector<std::pair<float, float>> got;
  for (int k = 0; k < path.GetNumber(); ++k) got.push_back({path.GetPoint(k).x, path.GetPoint(k).y});
  // The diagonal steps (1,0) to (2,1) and (2,1) to (1,2) would cut the
  // wall's end (1,1): the route goes through the corner cells (2,0) and
  // (2,2) instead.
  const std::vector<std::pair<float, float>> want = {
      {Centre(0), Centre(0)}, {Centre(1), Centre(0)}, {Centre(2), Centre(0)}, {Centre(2), Centre(1)},
      {Centre(2), Centre(2)}, {Centre(1), Centre(2)}, {Centre(0), Centre(2)}};
  EXPECT_EQ(got, want);
}

} // namespace
