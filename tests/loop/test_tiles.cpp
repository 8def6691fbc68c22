// Tiles of a running room: added, found, moved, deleted, sorted and saved.
#include "rooms_fixture.h"

namespace {

using roomtest::RoomsTest;

// The tests reach a room's tiles in two ways: by index, which is a place in the list and changes
// with a delete or a sort, and by id, which stays with the tile. Ids are therefore what they hold
// on to across such calls. Tile builds a visible, unscaled tile, and Depths reads the list in
// index order, so one comparison checks both order and count.
class Tiles : public RoomsTest {
protected:
  RoomTile Tile(float depth, float x = 0, float y = 0, int w = 16, int h = 16) {
    RoomTile t{};
    t.x = x;
    t.y = y;
    t.width = w;
    t.height = h;
    t.depth = depth;
    t.xscale = t.yscale = 1;
    t.blend = 0xFFFFFF;
    t.alpha = 1;
    t.visible = true;
    return t;
  }
  std::vector<float> Depths() {
    std::vector<float> v;
    for (int i = 0; i < room->GetTileCount(); ++i) v.push_back(room->GetTile(i)->depth);
    return v;
  }
};

TEST_F(Tiles, AddedTilesGetFreshIdsAndSortOnlyWhenAsked) {
  int first = Room_GetLastTileId();
  int a = room->AddTile(Tile(100));
  int b = room->AddTile(Tile(300));
  int c = room->AddTile(Tile(200));
  EXPECT_EQ(room->GetTile(a)->id, first + 1);
  EXPECT_EQ(room->GetTile(c)->id, first + 3);
  EXPECT_EQ(room->GetTileCapacity(), 10);
  EXPECT_EQ(Depths(), (std::vector<float>{100, 300, 200}));
  // Adding left the tiles in the order they came; the sort puts the greatest depth first, after
  // which the indices a, b and c no longer name the same tiles.
  room->SortTilesIfNeeded();
  EXPECT_EQ(Depths(), (std::vector<float>{300, 200, 100}));
  (void)b;
}

TEST_F(Tiles, EqualDepthsKeepTheirOrderThroughASort) {
  room->AddTile(Tile(5));
  int id2 = room->GetTile(room->AddTile(Tile(7)))->id;
  int id3 = room->GetTile(room->AddTile(Tile(5)))->id;
  room->TileLayerDepth(7, 5); // now three tiles at 5, middle one moved
  // The list is now 5, 5, 5, 9, so the sort has to bring the last tile to index 0 and move the
  // three equal ones to 1, 2 and 3 in unchanged order.
  room->AddTile(Tile(9));
  room->SortTilesIfNeeded();
  EXPECT_EQ(room->GetTile(0)->depth, 9.0f);
  EXPECT_EQ(room->GetTile(2)->id, id2);
  EXPECT_EQ(room->GetTile(3)->id, id3);
}

TEST_F(Tiles, DeleteKeepsOtherIdsAndFreesTheLastOne) {
  int a = room->GetTile(room->AddTile(Tile(1)))->id;
  int b = room->GetTile(room->AddTile(Tile(2)))->id;
  room->DeleteTile(room->FindTile(a));
  EXPECT_EQ(room->FindTile(a), -1);
  // Deleting index 0 moved the second tile down from index 1.
  EXPECT_EQ(room->FindTile(b), 0);
  room->DeleteTile(0);
  EXPECT_EQ(room->GetTileCount(), 0);
  EXPECT_EQ(room->GetTileCapacity(), 0);
  room->AddTile(Tile(3));
  EXPECT_EQ(room->GetTileCapacity(), 10);
  room->DeleteTile(5); // out of range: nothing
  EXPECT_EQ(room->GetTileCount(), 1);
}

TEST_F(Tiles, LayerOperations) {
  room->AddTile(Tile(10, 0, 0, 20, 20)); // centre (10, 10)
  room->AddTile(Tile(10, 8, 8, 20, 20)); // centre (18, 18)
  room->AddTile(Tile(20, 0, 0, 100, 100));
  // Both tiles at depth 10 cover (15, 15), and the nearer centre decides: (18, 18) is 3 away on
  // each axis, (10, 10) is 5.
  EXPECT_EQ(room->TileLayerFind(10, 15, 15), 1);
  EXPECT_EQ(room->TileLayerFind(10, 9, 9), 0);
  EXPECT_EQ(room->TileLayerFind(10, 50, 50), -1);
  room->TileLayerHide(10);
  EXPECT_FALSE(room->GetTile(0)->visible);
  EXPECT_EQ(room->TileLayerFind(10, 9, 9), 0); // hidden tiles are still found
  room->TileLayerShow(10);
  EXPECT_TRUE(room->GetTile(1)->visible);
  room->TileLayerShift(20, 5, -5);
  EXPECT_EQ(room->GetTile(2)->x, 5.0f);
  EXPECT_EQ(room->GetTile(2)->y, -5.0f);
  // Only the first tile at depth 10 covers (2, 2), as the second starts at 8, so one of the two
  // remains.
  room->TileLayerDeleteAt(10, 2, 2);
  EXPECT_EQ(Depths(), (std::vector<float>{10, 20}));
  room->TileLayerDelete(10);
  EXPECT_EQ(Depths(), (std::vector<float>{20}));
}

TEST_F(Tiles, NegativeScaleCoversNoPoint) {
  RoomTile t = Tile(0, 10, 10);
  t.xscale = -1;
  // Mirrored, the tile would span x from -6 to 10, and unmirrored from 10 to 26; 5 and 12 try one
  // point in each span.
  EXPECT_FALSE(t.Covers(5, 12));
  EXPECT_FALSE(t.Covers(12, 12));
}

} // namespace
