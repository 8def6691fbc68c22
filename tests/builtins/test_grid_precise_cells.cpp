// A precise instance added to a grid blocks the cells its mask covers: a
// cell is blocked by the mask's pixels inside it, not by those at the first
// pixel of its right or lower neighbour.
#include "GameFixture.h"

#include "Files/Motion/Motion_Grid.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Room/Room_Class.h"

#include <vector>

namespace gametest {
namespace {

// A 24 x 24 precise sprite whose mask holds two 8 x 8 squares: one at the
// top right (x 16..23, y 0..7) and one at the bottom left (x 0..7, y 16..23).
qfarchive::Game TwoSquaresGame() {
  qfarchive::Game game;
  game.pageEntries.resize(1);
  qfarchive::Sprite s = qftest::FrameSprite("spr_squares", 24, 24);
  s.precise = true;
  std::vector<uint8_t> mask(24 * 24, 0);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x)
      if ((x >= 16 && y < 8) || (x < 8 && y >= 16)) mask[static_cast<size_t>(y * 24 + x)] = 1;
  s.masks = {mask};
  game.sprites = {s};
  game.objects.resize(1);
  game.objects[0].name = "obj_squares";
  game.objects[0].sprite = 0;
  game.rooms.resize(1);
  game.rooms[0].name = "rm_grid";
  game.rooms[0].width = 200;
  game.rooms[0].height = 200;
  game.header.roomOrder = {0};
  return game;
}

class GridPreciseCells : public GameTest {
protected:
  void TearDown() override {
    Grid_FreeAll();
    GameTest::TearDown();
  }
};

TEST_F(GridPreciseCells, OnlyTheCellsUnderTheMaskAreBlocked) {
  ASSERT_TRUE(Load(TwoSquaresGame()));
  Enter(0);
  struct Case {
    float x, y;        // where the instance stands
    bool precise;      // of the adding
    const char *cells; // 3 x 3 cells from (x, y) on, row by row: '#' blocked
  };
  const Case cases[] = {
      {0, 0, true,
       "..#"
       "..."
       "#.."},
      {16, 8, true,
       "..#"
       "..."
       "#.."},
      {0, 0, false,
       "###"
       "###"
       "###"},
  };
  for (const Case &c : cases) {
    CInstance *inst = m_room->CreateInstance(c.x, c.y, 0);
    const int id = Grid_Create(0, 0, 12, 12, 8, 8);
    ASSERT_GE(id, 0);
    Grid_AddInstances(id, inst, c.precise);
    const int c0 = static_cast<int>(c.x) / 8, r0 = static_cast<int>(c.y) / 8;
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        const bool blocked = c.cells[j * 3 + i] == '#';
        EXPECT_EQ(Grid_GetCell(id, c0 + i, r0 + j), blocked ? -1 : 0)
            << "at " << c.x << "," << c.y << " cell " << i << "," << j;
      }
    // Nothing outside the instance's box is touched.
    EXPECT_EQ(Grid_GetCell(id, c0 + 3, r0), 0);
    EXPECT_EQ(Grid_GetCell(id, c0, r0 + 3), 0);
    Grid_Destroy(id);
    m_room->DeleteInstance(inst);
  }
}

} // namespace
} // namespace gametest
