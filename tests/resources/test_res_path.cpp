// Paths inspected, made, copied, edited and transformed by game code.
#include "res_fixture_obj.h"

#include "Files/Path/Path_Main.h"

#include <string>
#include <vector>

namespace resobj {
namespace {

// The fixture loads five paths, pth_0 to pth_4. Path 0 is open with two points, and path 1 is
// closed with three points, kind 1 and precision 6. Paths 2 to 4 start without points, so a test
// can fill them itself. Each test edits its own freshly loaded set, and the expected numbers below
// depend on these coordinates and speeds.
class PathBuiltins : public ResObjTest {
protected:
  void SetUp() override {
    ResObjTest::SetUp();
    qfarchive::Game game = RoomGame();
    game.paths.resize(5);
    for (int i = 0; i < 5; ++i) game.paths[i].name = "pth_" + std::to_string(i);
    game.paths[0].points = {{0, 0, 100}, {100, 0, 50}};
    game.paths[1].points = {{0, 0, 100}, {10, 0, 100}, {10, 10, 100}};
    game.paths[1].closed = true;
    game.paths[1].kind = 1;
    game.paths[1].precision = 6;
    ASSERT_TRUE(Load(game));
    ASSERT_EQ(Path_Count(), 5);
  }
  // Wraps each plain number as a real value before the call and hands back the numeric answer. It
  // suits built-ins that take and return numbers; names and other texts go through Text instead.
  static double P(const char *name, std::vector<double> args) {
    std::vector<ScriptValue> values;
    for (double d : args) values.push_back(R(d));
    return Num(name, values);
  }
};

TEST_F(PathBuiltins, QueriesOfAMissingPath) {
  // A missing path is answered with -1 by each of these queries, and no error text is left behind.
  // The position queries in the second loop also need a point index or a position, so they get a
  // second argument.
  for (const char *name :
       {"path_get_length", "path_get_kind", "path_get_closed", "path_get_precision", "path_get_number"})
    EXPECT_EQ(P(name, {99}), -1) << name;
  for (const char *name :
       {"path_get_point_x", "path_get_point_y", "path_get_point_speed", "path_get_x", "path_get_y", "path_get_speed"})
    EXPECT_EQ(P(name, {99, 0}), -1) << name;
  EXPECT_EQ(P("path_exists", {99}), 0);
  EXPECT_EQ(P("path_exists", {-1}), 0);
  EXPECT_EQ(Text("path_get_name", {R(99)}), "<undefined>");
  EXPECT_EQ(Error(), "");
}

TEST_F(PathBuiltins, QueriesOfLoadedPaths) {
  EXPECT_EQ(Text("path_get_name", {R(1)}), "pth_1");
  // 0.5 lies halfway between 0 and 1 and goes to the even neighbour, so this names path 0.
  EXPECT_EQ(Text("path_name", {R(0.5)}), "pth_0");
  EXPECT_EQ(P("path_get_kind", {1}), 1);
  EXPECT_EQ(P("path_get_closed", {1}), 1);
  EXPECT_EQ(P("path_get_closed", {0}), 0);
  EXPECT_EQ(P("path_get_precision", {1}), 6);
  EXPECT_EQ(P("path_get_number", {1}), 3);
  // Path 0 is open, so its length is just the one stretch from (0, 0) to (100, 0).
  EXPECT_FLOAT_EQ(P("path_get_length", {0}), 100);
}

TEST_F(PathBuiltins, PointIndexTable) {
  struct Case {
    const char *name;
    double n, expected;
  };
  // The rows ask for points of path 1, whose valid indices are 0 to 2. An index outside that range
  // answers 0 for a coordinate but 1 for a speed, so the two fallbacks must not be merged. With
  // 0.5 the index rounds to 0 and gives x = 0; point 1 would have given 10.
  const Case cases[] = {{"path_get_point_x", 1, 10},      {"path_get_point_y", 2, 10},
                        {"path_get_point_speed", 0, 100}, {"path_get_point_x", 5, 0},
                        {"path_get_point_y", 3, 0},       {"path_get_point_speed", -1, 1},
                        {"path_get_point_speed", 3, 1},   {"path_get_point_x", 1.5, 10}, // 1.5 rounds to 2
                        {"path_get_point_x", 0.5, 0},     {"path_get_point_y", -1, 0}};
  for (const Case &c : cases) EXPECT_EQ(P(c.name, {1, c.n}), c.expected) << c.name << "(" << c.n << ")";
}

TEST_F(PathBuiltins, PositionTable) {
  struct Case {
    const char *name;
    double path, t, expected;
  };
  // A path just added has no points at all, which is the edge case of the last three rows:
  // position (0, 0) and speed 100, not the -1 of a missing path.
  const double fresh = P("path_add", {});
  // Positions run from 0 to 1 and are held to that range: 2 answers like 1 (x = 100), and -1
  // answers like 0 (x = 0). Speed is interpolated between the points like the coordinates: at 0.25
  // it is 100 + 0.25 * (50 - 100) = 87.5.
  const Case cases[] = {
      {"path_get_x", 0, 0.25, 25},   {"path_get_speed", 0, 0.25, 87.5}, {"path_get_x", 0, 2, 100},
      {"path_get_x", 0, -1, 0},      {"path_get_speed", 0, 1, 50},      {"path_get_speed", 0, 0, 100},
      {"path_get_y", 0, 0.5, 0},     {"path_get_x", 0, 0.5, 50},        {"path_get_x", 0, 1, 100},
      {"path_get_x", fresh, 0.5, 0}, {"path_get_y", fresh, 0.5, 0},     {"path_get_speed", fresh, 0.5, 100},
  };
  for (const Case &c : cases)
    EXPECT_NEAR(P(c.name, {c.path, c.t}), c.expected, 1e-4) << c.name << "(" << c.path << ", " << c.t << ")";
}

TEST_F(PathBuiltins, SettingsClampAndRound) {
  // A kind that rounds to neither 0 nor 1 becomes 0 and is not held to the nearest end: 2 gives 0,
  // not 1, while 0.6 rounds to 1.
  P("path_set_kind", {0, 2});
  EXPECT_EQ(P("path_get_kind", {0}), 0);
  P("path_set_kind", {0, 0.6});
  EXPECT_EQ(P("path_get_kind", {0}), 1);
  P("path_set_kind", {0, -1});
  EXPECT_EQ(P("path_get_kind", {0}), 0);
  // Precision, unlike kind, is held to the nearest end of 0 to 8, so 12 becomes 8 and -3 becomes
  // 0. Inside the range it is rounded with halves to even, which turns 2.5 into 2.
  P("path_set_precision", {0, 12});
  EXPECT_EQ(P("path_get_precision", {0}), 8);
  P("path_set_precision", {0, -3});
  EXPECT_EQ(P("path_get_precision", {0}), 0);
  P("path_set_precision", {0, 2.5});
  EXPECT_EQ(P("path_get_precision", {0}), 2);
  // Flags are tested against a threshold of 0.5 and not rounded: 0.5 counts as true here, although
  // rounding halves to even would make it 0.
  P("path_set_closed", {0, 0.5});
  EXPECT_EQ(P("path_get_closed", {0}), 1);
  // Closing the path adds the way back to its length.
  EXPECT_NEAR(P("path_get_length", {0}), 200, 1e-3);
  P("path_set_closed", {0, 0.4});
  EXPECT_EQ(P("path_get_closed", {0}), 0);
  EXPECT_EQ(P("path_set_kind", {99, 1}), 0);
}

TEST_F(PathBuiltins, AddDeleteAndTheSlotsNeverReused) {
  // Five paths are loaded, so the new one gets index 5, and that index is also the number in its
  // name. Its defaults are kind 0, closed, and precision 4.
  EXPECT_EQ(P("path_add", {}), 5);
  EXPECT_EQ(Text("path_get_name", {R(5)}), "__newpath5");
  EXPECT_EQ(P("path_get_kind", {5}), 0);
  EXPECT_EQ(P("path_get_closed", {5}), 1);
  EXPECT_EQ(P("path_get_precision", {5}), 4);
  EXPECT_EQ(P("path_get_number", {5}), 0);
  EXPECT_EQ(P("path_delete", {5}), 1);
  EXPECT_EQ(Text("path_get_name", {R(5)}), "<undefined>");
  // The next index is 6 although slot 5 is empty. An index that game code still holds after a
  // deletion therefore cannot come to mean a different path.
  EXPECT_EQ(P("path_add", {}), 6);
  EXPECT_EQ(P("path_delete", {5}), 0);
  EXPECT_EQ(Error(), "Trying to delete non-existing path.");
}

TEST_F(PathBuiltins, DuplicateAssignAndAppend) {
  // The copy takes the points, kind and precision of path 1 but not its name, which is built from
  // the new index.
  const double copy = P("path_duplicate", {1});
  EXPECT_EQ(copy, 5);
  EXPECT_EQ(Text("path_get_name", {R(copy)}), "__newpath5");
  EXPECT_EQ(P("path_get_number", {copy}), 3);
  EXPECT_EQ(P("path_get_kind", {copy}), 1);
  EXPECT_EQ(P("path_get_precision", {copy}), 6);
  // The failure value 0 is also a valid path index, so the error text is what tells a failed
  // duplication from a real result.
  EXPECT_EQ(P("path_duplicate", {77}), 0);
  EXPECT_EQ(Error(), "Trying to duplicate non-existing path.");

  // Assigning replaces the contents of path 2 with the two points of path 0, while path 2 keeps
  // its own name.
  P("path_assign", {2, 0});
  EXPECT_EQ(Error(), "");
  EXPECT_EQ(Text("path_get_name", {R(2)}), "pth_2");
  EXPECT_EQ(P("path_get_number", {2}), 2);
  P("path_delete", {3});
  P("path_assign", {3, 1}); // fills the emptied slot, without a name
  EXPECT_EQ(P("path_exists", {3}), 1);
  EXPECT_EQ(Text("path_get_name", {R(3)}), "");
  EXPECT_EQ(P("path_get_number", {3}), 3);
  // A target index beyond the slots is refused, unlike the emptied slot 3 above, which is inside
  // the range. A missing source gives the same text.
  P("path_assign", {50, 1});
  EXPECT_EQ(Error(), "Error assigning a path.");
  P("path_assign", {2, 50});
  EXPECT_EQ(Error(), "Error assigning a path.");
  // Earlier output is taken off the console first, so the text read after the call comes from the
  // self-assignment alone. That case prints its own reason on the console but leaves the same
  // general error text as the others.
  TakeConsole();
  P("path_assign", {2, 2});
  const std::string console = TakeConsole();
  EXPECT_NE(console.find("ERROR: Can not assign a path to itself!"), std::string::npos) << console;
  EXPECT_EQ(Error(), "Error assigning a path.");

  // The three points of path 1 are added behind the two of path 0, which makes 5. Index 3 is then
  // point 3 - 2 = 1 of path 1, with x = 10.
  P("path_append", {0, 1});
  EXPECT_EQ(P("path_get_number", {0}), 5);
  EXPECT_EQ(P("path_get_point_x", {0, 3}), 10);
  P("path_append", {0, 4}); // no points: nothing
  EXPECT_EQ(P("path_get_number", {0}), 5);
  // The two sides have separate messages: the first is for a missing target, the second for a
  // missing source. Neither failure changes the number of points.
  P("path_append", {60, 1});
  EXPECT_EQ(Error(), "Appending to non-existing path.");
  P("path_append", {0, 60});
  EXPECT_EQ(Error(), "Appending a non-existing path.");
  EXPECT_EQ(P("path_get_number", {0}), 5);
}

TEST_F(PathBuiltins, PointEdits) {
  P("path_add_point", {4, 1, 2, 30});
  P("path_add_point", {4, 3, 4, 40});
  P("path_add_point", {4, 5, 6, 50});
  P("path_insert_point", {4, 3, 7, 8, 60}); // at the end: appends
  EXPECT_EQ(P("path_get_number", {4}), 4);
  EXPECT_EQ(P("path_get_point_x", {4, 3}), 7);
  // Insertion accepts indices from 0 up to the count, here 4. Both 5 and -1 lie outside and are
  // ignored without changing the path.
  P("path_insert_point", {4, 5, 0, 0, 0}); // past the end: nothing
  P("path_insert_point", {4, -1, 0, 0, 0});
  EXPECT_EQ(P("path_get_number", {4}), 4);
  // Inserting at 0 moves the other points up by one, so the former first point, with x = 1, is
  // found at index 1 afterwards.
  P("path_insert_point", {4, 0, -1, -2, 10});
  EXPECT_EQ(P("path_get_point_y", {4, 0}), -2);
  EXPECT_EQ(P("path_get_point_x", {4, 1}), 1);
  P("path_change_point", {4, 1, 9, 9, 99});
  EXPECT_EQ(P("path_get_point_speed", {4, 1}), 99);
  // There are five points now, so index 5 is one past the last and the change is ignored. Changing
  // a point has no append case as inserting does.
  P("path_change_point", {4, 5, 0, 0, 0});
  // Removing the first point moves the changed one, with x = 9, to the front and leaves four.
  // Deleting at index 4 or -1 then does nothing.
  P("path_delete_point", {4, 0});
  EXPECT_EQ(P("path_get_number", {4}), 4);
  EXPECT_EQ(P("path_get_point_x", {4, 0}), 9);
  P("path_delete_point", {4, 4});
  P("path_delete_point", {4, -1});
  EXPECT_EQ(P("path_get_number", {4}), 4);
  P("path_clear_points", {4});
  EXPECT_EQ(P("path_get_number", {4}), 0);
  EXPECT_EQ(P("path_add_point", {99, 1, 1, 1}), 0);
}

TEST_F(PathBuiltins, Transforms) {
  P("path_add_point", {4, 0, 0, 100});
  P("path_add_point", {4, 10, 0, 100});
  // The turn is about the centre of the path, (5, 0), not the origin. The right-hand point (10, 0)
  // goes to negative y, at (5, -5), and the left-hand one goes to (5, 5).
  P("path_rotate", {4, 90});
  EXPECT_NEAR(P("path_get_point_x", {4, 0}), 5, 1e-4);
  EXPECT_NEAR(P("path_get_point_y", {4, 0}), 5, 1e-4);
  EXPECT_NEAR(P("path_get_point_x", {4, 1}), 5, 1e-4);
  EXPECT_NEAR(P("path_get_point_y", {4, 1}), -5, 1e-4);
  P("path_flip", {4}); // about the centre (5, 0)
  EXPECT_NEAR(P("path_get_point_y", {4, 0}), -5, 1e-4);
  // The steps build on each other. After the flip the points are (5, -5) and (5, 5), and the shift
  // takes them to (15, -4) and (15, 6).
  P("path_shift", {4, 10, 1});
  EXPECT_NEAR(P("path_get_point_x", {4, 0}), 15, 1e-4);
  EXPECT_NEAR(P("path_get_point_y", {4, 1}), 6, 1e-4);
  // Each point's distance from the centre is multiplied. The y distances -5 and 5 become -15 and
  // 15, giving -14 and 16; both x distances are 0, so x stays at 15.
  P("path_rescale", {4, 2, 3}); // centre (15, 1)
  EXPECT_NEAR(P("path_get_point_y", {4, 0}), 1 - 15, 1e-4);
  EXPECT_NEAR(P("path_get_point_y", {4, 1}), 1 + 15, 1e-4);
  P("path_mirror", {0}); // (0, 0), (100, 0) about x = 50
  EXPECT_NEAR(P("path_get_point_x", {0, 0}), 100, 1e-4);
  // Mirroring moved the points but kept their order and speeds: (100, 0) with 100, then (0, 0)
  // with 50. Reversing swaps the order, so the first point now has x = 0 and brings its speed of
  // 50 along.
  P("path_reverse", {0});
  EXPECT_NEAR(P("path_get_point_x", {0, 0}), 0, 1e-4);
  EXPECT_EQ(P("path_get_point_speed", {0, 0}), 50);
  // A path with a single point is the smallest one that can be reversed, and it must come out
  // unchanged.
  P("path_clear_points", {2});
  P("path_add_point", {2, 3, 4, 5});
  P("path_reverse", {2});
  EXPECT_EQ(P("path_get_point_x", {2, 0}), 3);
  EXPECT_EQ(P("path_get_number", {2}), 1);
}

} // namespace
} // namespace resobj
