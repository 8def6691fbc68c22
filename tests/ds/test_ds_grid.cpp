// Grids: cells, region, disk and grid-region operations, queries, shuffle,
// sort, the text form, and the compiled game's entry points.
#include "DsTest.h"

#include "Files/Run/Run_Global.h"

#include <string>
#include <vector>

namespace dstest {
namespace {

// Drives the grid builtins by script name through Call and checks each result three ways: by the
// returned value, by the console text, and by looking straight into the CDS_Grid behind the
// handle. Numbered gives each cell a value that tells its place, and Where turns cells back into a
// list of places, so a misplaced write shows. Expected messages spell out "Grid 0", so a test
// relies on its first grid taking handle 0. TakeConsole empties what it returns; take it before a
// step whose output is compared. Bounds checking is a global switch, and tests that turn it off
// turn it on again.
class DsGrid : public DsTest {
protected:
  // The cast drops a fraction, while the builtins round a handle, so pass whole handles here.
  // Where uses the result without a null test and needs a live grid.
  CDS_Grid *GridOf(double g) { return DS_GridTable.Get(static_cast<int>(g)); }
  // Fills cell (x, y) with x * 10 + y.
  double Numbered(int w, int h) {
    // Values tell cells apart only while h is at most 10: with 11 rows, (0, 10) and (1, 0) would
    // both hold 10. The largest use here, 10 x 10, gives 0 to 99.
    double g = NewGrid(w, h);
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < h; ++y) Call("ds_grid_set", {R(g), R(x), R(y), R(x * 10 + y)});
    return g;
  }
  // With a place outside the grid this gives real 0, the same as a cell that holds 0, so an
  // expected 0 alone does not prove that the cell exists.
  Val Get(double g, int x, int y) { return Call("ds_grid_get", {R(g), R(x), R(y)}); }
  // Which cells hold `value`, as "x,y;x,y".
  std::string Where(double g, double value) {
    std::string out;
    // Reads the cells directly, so the answer does not lean on ds_grid_get. The kind must equal
    // KIND_REAL exactly, which leaves out strings and reals that carry a mark.
    CDS_Grid *grid = GridOf(g);
    // Columns are the outer loop, so expected lists run down column 0 first: "0,2;0,3;1,2", not
    // "0,2;1,2;0,3".
    for (int x = 0; x < grid->Width(); ++x)
      for (int y = 0; y < grid->Height(); ++y)
        if (grid->Cell(x, y)->kind == KIND_REAL && grid->Cell(x, y)->real == value)
          out += (out.empty() ? "" : ";") + std::to_string(x) + "," + std::to_string(y);
    return out;
  }
};

TEST_F(DsGrid, CreateLaysCellsOutRowByRow) {
  double g = NewGrid(8, 12);
  CDS_Grid *grid = GridOf(g);
  EXPECT_TRUE(Call("ds_grid_width", {R(g)}).IsReal(8));
  EXPECT_TRUE(Call("ds_grid_height", {R(g)}).IsReal(12));
  for (int i = 0; i < 96; ++i) EXPECT_EQ(grid->m_values[i].kind, KIND_REAL);
  // A cell sits at y * width + x: 11 * 8 + 7 = 95, the last of 96.
  EXPECT_EQ(grid->Cell(7, 11), &grid->m_values[95]);
  // This tells the two layouts apart: stored column by column, (1, 0) would sit at index 12.
  EXPECT_EQ(grid->Cell(1, 0), &grid->m_values[1]);
  Call("ds_grid_set", {R(g), R(1.5), R(0.5), R(4)}); // rounds to (2, 0)
  EXPECT_EQ(Where(g, 4), "2,0");
}

TEST_F(DsGrid, OutOfBoundsWritesPrintAndReadsGiveZero) {
  double g = NewGrid(8, 12);
  // Column 8 is one past the last, 7. The write must be dropped and not spill into (0, 1), which
  // is where index 0 * 8 + 8 would lead.
  Call("ds_grid_set", {R(g), R(8), R(0), R(5)});
  EXPECT_EQ(TakeConsole(), "Grid 0, index out of bounds writing [8,0] - size is [8,12]\n");
  EXPECT_EQ(Where(g, 5), "");
  // Reading outside through the builtin is silent, unlike writing; the empty console below is part
  // of the rule.
  EXPECT_TRUE(Get(g, 8, 0).IsReal(0));
  EXPECT_EQ(TakeConsole(), "");
  // ds_grid_add reports with the same "writing" message as ds_grid_set.
  Call("ds_grid_add", {R(g), R(-1), R(3), R(1)});
  EXPECT_EQ(TakeConsole(), "Grid 0, index out of bounds writing [-1,3] - size is [8,12]\n");
}

// ds_grid_get and ds_grid_set, the cell calls of game loops, across the edges
// of their arguments. Grid 0 is 3 x 2 with x * 10 + y in its cells and the
// string t in (2, 1), grid 1 is destroyed, grid 2 is 2 x 2. Calls that test
// nothing but are valid give the same in release mode.
struct CellCallCase {
  const char *what;
  // The number of arguments picks the builtin, so a row needs no name field for it.
  std::vector<Val> args; // ds_grid_get with three, ds_grid_set with four
  Val expected;          // ds_grid_get's result; for ds_grid_set, what the cell below holds then
  // Used by ds_grid_set rows only; ds_grid_get rows fill them with zeros.
  int grid, x, y;
  const char *console;
  // False for rows that lean on a test of handle, bounds or argument kind; the second pass skips
  // them.
  bool valid;
};

TEST_F(DsGrid, GetAndSetAcrossTheirEdges) {
  const char *kWrite30 = "Grid 0, index out of bounds writing [3,0] - size is [3,2]\n";
  const char *kWriteMinus = "Grid 0, index out of bounds writing [-1,0] - size is [3,2]\n";
  // The loop compares this pointer, not the text behind it, so a row that expects the bad-handle
  // error must use kBad itself and not an equal literal.
  const char *kBad = DS_BadHandleMessage;
  // Halves round to the even neighbour: 0.5 gives 0, 1.5 gives 2, 2.5 gives 2 and -0.5 gives 0,
  // which is inside the grid. Handles follow the same rule, so 1.5 and 2.5 both reach grid 2. A
  // refused set names a nearby cell that must still hold its first value, such as 20 in (2, 0)
  // after a write at x = 3.
  const CellCallCase cases[] = {
      {"get", {R(0), R(2), R(0)}, R(20), 0, 0, 0, "", true},
      {"get at 1.5 reads 2", {R(0), R(1.5), R(0.5)}, R(20), 0, 0, 0, "", true},
      {"get at 0.5 reads 0", {R(0), R(0.5), R(1)}, R(1), 0, 0, 0, "", true},
      {"get at 2.5 reads 2", {R(0), R(2.5), R(0)}, R(20), 0, 0, 0, "", true},
      {"get at -0.5 reads 0", {R(0), R(-0.5), R(-0.5)}, R(0), 0, 0, 0, "", true},
      {"get a text", {R(0), R(2), R(1)}, S("t"), 0, 0, 0, "", true},
      {"get by a handle of 1.5", {R(1.5), R(1), R(1)}, R(11), 0, 0, 0, "", true},
      {"get by a marked real", {Marked(2, KIND_MARK_MAP), R(1), R(0)}, R(10), 0, 0, 0, "", true},
      {"get at int32 coordinates", {R(0), Val(MakeInt32(1)), Val(MakeInt32(1))}, R(11), 0, 0, 0, "", true},
      {"get past the width", {R(0), R(3), R(0)}, R(0), 0, 0, 0, "", false},
      {"get past the height", {R(0), R(0), R(2)}, R(0), 0, 0, 0, "", false},
      {"get at -1", {R(0), R(-1), R(0)}, R(0), 0, 0, 0, "", false},
      {"get at a text coordinate", {R(0), S("1"), R(0)}, R(0), 0, 0, 0, "", false},
      {"get from a destroyed grid", {R(1), R(0), R(0)}, R(0), 0, 0, 0, kBad, false},
      {"get by a text handle", {S("0"), R(0), R(0)}, R(0), 0, 0, 0, kBad, false},
      {"set", {R(0), R(1), R(1), R(5)}, R(5), 0, 1, 1, "", true},
      {"set at 1.5 writes 2", {R(0), R(1.5), R(0.5), R(5)}, R(5), 0, 2, 0, "", true},
      {"set at 0.5 writes 0", {R(0), R(0.5), R(0), R(5)}, R(5), 0, 0, 0, "", true},
      {"set at -0.5 writes 0", {R(0), R(-0.5), R(0), R(5)}, R(5), 0, 0, 0, "", true},
      {"set a text", {R(0), R(0), R(0), S("u")}, S("u"), 0, 0, 0, "", true},
      {"set a real over a text", {R(0), R(2), R(1), R(5)}, R(5), 0, 2, 1, "", true},
      {"set a text over a text", {R(0), R(2), R(1), S("u")}, S("u"), 0, 2, 1, "", true},
      {"set by a handle of 2.5", {R(2.5), R(1), R(1), R(5)}, R(5), 2, 1, 1, "", true},
      {"set past the width", {R(0), R(3), R(0), R(5)}, R(20), 0, 2, 0, kWrite30, false},
      {"set at -1", {R(0), R(-1), R(0), R(5)}, R(0), 0, 0, 0, kWriteMinus, false},
      {"set in a destroyed grid", {R(1), R(0), R(0), R(5)}, R(0), 0, 0, 0, kBad, false},
      {"set by a text handle", {S("0"), R(0), R(0), R(5)}, R(0), 0, 0, 0, kBad, false},
  };
  // Pass 0 runs all rows with checks on; pass 1 runs the valid ones with checks off and expects
  // the same results.
  for (int release = 0; release < 2; ++release) {
    for (const CellCallCase &c : cases) {
      if (release == 1 && !c.valid) continue;
      // Each row gets fresh grids because a set row changes them. The handles 0, 1 and 2 in the
      // table hold only because the loop ends by destroying all containers.
      Numbered(3, 2);
      double destroyed = NewGrid(1, 1);
      ASSERT_EQ(Numbered(2, 2), 2);
      Call("ds_grid_set", {R(0), R(2), R(1), S("t")});
      // Destroyed after the third grid exists, so that grid has handle 2 whether or not freed
      // handles are given out again.
      Call("ds_grid_destroy", {R(destroyed)});
      // Drops what the setup printed, so the comparison below sees the output of the one tested
      // call.
      TakeConsole();
      // The switch is off around the tested call alone; setup and cleanup run with checks on.
      DS_SetGridBoundsChecking(release == 0 ? 1 : 0);
      const bool isSet = c.args.size() == 4;
      Val result = CallArgs(isSet ? "ds_grid_set" : "ds_grid_get", c.args);
      DS_SetGridBoundsChecking(1);
      const std::string console = TakeConsole();
      // The run-time error comes framed; console lines come alone.
      if (c.console == kBad)
        EXPECT_NE(console.find(kBad), std::string::npos) << c.what;
      else
        EXPECT_EQ(console, c.console) << c.what;
      // For a get, the value to compare is the result itself; for a set it is replaced by the
      // content of the cell.
      Val held = result;
      if (isSet) {
        // A set answers real 0 even when it is refused.
        EXPECT_EQ(Shown(result), "real 0") << c.what;
        // Copied from the cell itself, so a fault in ds_grid_get cannot hide one in ds_grid_set.
        DS_CopyValue(&held.v, GridOf(c.grid)->Cell(c.x, c.y));
      }
      EXPECT_EQ(Shown(held), Shown(c.expected)) << c.what;
      DestroyAllContainers();
    }
  }
}

TEST_F(DsGrid, SetPreAndPost) {
  double g = NewGrid(2, 2);
  Call("ds_grid_set", {R(g), R(0), R(0), R(4)});
  // The post form answers what the cell held before, 4, and the pre form below answers the new
  // value, 7. Both store the new value.
  EXPECT_TRUE(Call("ds_grid_set_post", {R(g), R(0), R(0), R(9)}).IsReal(4));
  EXPECT_TRUE(Get(g, 0, 0).IsReal(9));
  EXPECT_TRUE(Call("ds_grid_set_pre", {R(g), R(1), R(1), R(7)}).IsReal(7));
  EXPECT_TRUE(Get(g, 1, 1).IsReal(7));
}

struct CellOpCase {
  const char *what;
  const char *builtin;
  Val before, operand;
  Val after;
};

TEST_F(DsGrid, AddAndMultiplyByKind) {
  // Adding joins two values of one kind, and the operand replaces the cell when one is a string
  // and the other a real. Multiplying changes the cell only when both are plain reals: 3 times a
  // marked 2 stays 3, because the mark is part of the kind.
  const CellOpCase cases[] = {
      {"real plus real", "ds_grid_add", R(3), R(2), R(5)},
      {"text plus text", "ds_grid_add", S("a"), S("b"), S("ab")},
      {"text plus real", "ds_grid_add", S("a"), R(2), R(2)},
      {"real plus text", "ds_grid_add", R(3), S("t"), S("t")},
      {"real times real", "ds_grid_multiply", R(3), R(2), R(6)},
      {"text times real", "ds_grid_multiply", S("a"), R(2), S("a")},
      {"marked real is not a real", "ds_grid_multiply", R(3), Marked(2, KIND_MARK_LIST), R(3)},
  };
  for (const CellOpCase &c : cases) {
    double g = NewGrid(1, 1);
    Call("ds_grid_set", {R(g), R(0), R(0), c.before});
    Call(c.builtin, {R(g), R(0), R(0), c.operand});
    Val cell = Get(g, 0, 0);
    EXPECT_EQ(cell.v.kind, c.after.v.kind) << c.what;
    // The accessor has to match the kind, so the kind chooses which one is compared.
    if (c.after.v.kind == KIND_STRING)
      EXPECT_EQ(cell.Text(), c.after.Text()) << c.what;
    else
      EXPECT_EQ(cell.Real(), c.after.Real()) << c.what;
    Call("ds_grid_destroy", {R(g)});
  }
}

TEST_F(DsGrid, JoinedStringsStopAt1023Bytes) {
  double g = NewGrid(1, 1);
  // Each half fits below the limit, so the cut must come from the joining: 800 + 800 = 1600 bytes
  // are asked for and 1023 are kept.
  std::string half(800, 'x');
  Call("ds_grid_set", {R(g), R(0), R(0), S(half.c_str())});
  Call("ds_grid_add", {R(g), R(0), R(0), S(half.c_str())});
  EXPECT_EQ(Get(g, 0, 0).Text().size(), 1023u);
}

TEST_F(DsGrid, RegionsClipAndTakeCornersInEitherOrder) {
  double g = NewGrid(4, 4);
  // The corners (5, 5) and (-3, 2) are put in order as x -3 to 5 and y 2 to 5, then clipped to x 0
  // to 3 and y 2 to 3, which leaves eight cells.
  Call("ds_grid_set_region", {R(g), R(5), R(5), R(-3), R(2), R(1)});
  EXPECT_EQ(Where(g, 1), "0,2;0,3;1,2;1,3;2,2;2,3;3,2;3,3");
  // Column 1 over all four rows: the two cells set above go from 1 to 2, the two upper ones from 0
  // to 1.
  Call("ds_grid_add_region", {R(g), R(1), R(0), R(1), R(3), R(1)});
  EXPECT_EQ(Where(g, 2), "1,2;1,3");
  // Only cells that held 2 become 6; those that held 1 become 3.
  Call("ds_grid_multiply_region", {R(g), R(0), R(0), R(3), R(3), R(3)});
  EXPECT_EQ(Where(g, 6), "1,2;1,3");
  // A region wholly outside must come out empty. Clamping its corners to the edge instead would
  // write 9 into (3, 3).
  Call("ds_grid_set_region", {R(g), R(10), R(10), R(20), R(20), R(9)});
  EXPECT_EQ(Where(g, 9), "");
}

TEST_F(DsGrid, DisksByRadius) {
  double g = NewGrid(5, 5);
  // A cell belongs when dx * dx + dy * dy is at most the radius squared. With radius 1 that is the
  // centre and its four neighbours; a diagonal neighbour gives 2.
  Call("ds_grid_set_disk", {R(g), R(2), R(2), R(1), R(1)});
  EXPECT_EQ(Where(g, 1), "1,2;2,1;2,2;2,3;3,2");
  Call("ds_grid_clear", {R(g), R(0)});
  // 1.5 squared is 2.25, so diagonals at 2 join and cells two away, at 4, do not.
  Call("ds_grid_set_disk", {R(g), R(2), R(2), R(1.5), R(1)});
  EXPECT_EQ(Where(g, 1), "1,1;1,2;1,3;2,1;2,2;2,3;3,1;3,2;3,3");
  Call("ds_grid_clear", {R(g), R(0)});
  Call("ds_grid_set_disk", {R(g), R(2), R(2), R(0), R(1)});
  EXPECT_EQ(Where(g, 1), "2,2");
  // A negative radius selects nothing. Squaring alone would treat -1 like 1, which is why it has
  // its own case.
  Call("ds_grid_set_disk", {R(g), R(2), R(2), R(-1), R(7)});
  EXPECT_EQ(Where(g, 7), "");
  // The disk around a corner is clipped to the three cells inside the grid, each going from 0 to
  // 5.
  Call("ds_grid_add_disk", {R(g), R(0), R(0), R(1), R(5)});
  EXPECT_EQ(Where(g, 5), "0,0;0,1;1,0");
  // Of the five cells around (2, 2) only the centre still holds 1, and the disk added at the
  // corner does not reach them.
  EXPECT_TRUE(Call("ds_grid_get_disk_sum", {R(g), R(2), R(2), R(1)}).IsReal(1));
}

TEST_F(DsGrid, GridRegionCopies) {
  // Onto itself, one column right and one row down: descending walks keep it.
  double g = Numbered(5, 5);
  // An ascending walk would write 0 into (1, 1) before that cell is read, and (2, 2) would then
  // get 0 in place of 11.
  Call("ds_grid_set_grid_region", {R(g), R(g), R(0), R(0), R(2), R(2), R(1), R(1)});
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y) EXPECT_TRUE(Get(g, x + 1, y + 1).IsReal(x * 10 + y)) << x << "," << y;

  // A negative destination skips the first source columns.
  double src = Numbered(4, 4);
  double dst = NewGrid(4, 4);
  // Source columns 0 to 3 aim at -2 to 1. Columns 0 and 1 fall outside, 20 lands in column 0 and
  // 30 in column 1, and column 2 stays 0.
  Call("ds_grid_set_grid_region", {R(dst), R(src), R(0), R(0), R(3), R(0), R(-2), R(0)});
  EXPECT_TRUE(Get(dst, 0, 0).IsReal(20));
  EXPECT_TRUE(Get(dst, 1, 0).IsReal(30));
  EXPECT_TRUE(Get(dst, 2, 0).IsReal(0));

  // To the last column of another grid: one column of two rows.
  double a = Numbered(10, 10);
  double b = NewGrid(10, 10);
  // A marker just below the target: it must survive, which shows that no third row is written.
  Call("ds_grid_set", {R(b), R(9), R(2), R(-5)});
  // Source columns 0 and 1 aim at 9 and 10; column 10 does not exist, so just a(0, 0) = 0 and a(0,
  // 1) = 1 arrive.
  Call("ds_grid_set_grid_region", {R(b), R(a), R(0), R(0), R(1), R(1), R(9), R(0)});
  EXPECT_TRUE(Get(b, 9, 0).IsReal(0));
  EXPECT_TRUE(Get(b, 9, 1).IsReal(1));
  EXPECT_TRUE(Get(b, 9, 2).IsReal(-5));
  // Adds a(0, 1) = 1 to the 1 copied before, giving 2.
  Call("ds_grid_add_grid_region", {R(b), R(a), R(0), R(1), R(0), R(1), R(9), R(1)});
  EXPECT_TRUE(Get(b, 9, 1).IsReal(2));
  // The destination is fine here; a source handle without a grid is enough for the error.
  Call("ds_grid_set_grid_region", {R(b), R(77), R(0), R(0), R(1), R(1), R(0), R(0)});
  EXPECT_TRUE(SawBadHandle());
}

TEST_F(DsGrid, SumsMeansAndExtremes) {
  double g = NewGrid(3, 1);
  Call("ds_grid_set", {R(g), R(0), R(0), R(1)});
  Call("ds_grid_set", {R(g), R(1), R(0), R(2)});
  Call("ds_grid_set", {R(g), R(2), R(0), S("t")});
  // The string is left out of the count as well as the sum: 3 / 2 = 1.5, where dividing by all
  // three cells would give 1.
  EXPECT_TRUE(Call("ds_grid_get_mean", {R(g), R(0), R(0), R(2), R(0)}).IsReal(1.5));
  EXPECT_TRUE(Call("ds_grid_get_sum", {R(g), R(0), R(0), R(2), R(0)}).IsReal(3));
  EXPECT_TRUE(Call("ds_grid_get_max", {R(g), R(0), R(0), R(2), R(0)}).IsReal(2));
  EXPECT_TRUE(Call("ds_grid_get_min", {R(g), R(0), R(0), R(2), R(0)}).IsReal(1));
  // A region without any real has nothing to divide by and answers 0.
  EXPECT_TRUE(Call("ds_grid_get_mean", {R(g), R(2), R(0), R(2), R(0)}).IsReal(0));
  EXPECT_TRUE(Call("ds_grid_get_max", {R(g), R(5), R(5), R(6), R(6)}).IsReal(0));

  // The first cell's kind decides: a string first makes strings compete.
  double t = NewGrid(4, 1);
  Call("ds_grid_set", {R(t), R(0), R(0), S("m")});
  Call("ds_grid_set", {R(t), R(1), R(0), R(100)});
  Call("ds_grid_set", {R(t), R(2), R(0), S("z")});
  Call("ds_grid_set", {R(t), R(3), R(0), S("b")});
  EXPECT_TRUE(Call("ds_grid_get_max", {R(t), R(0), R(0), R(3), R(0)}).IsText("z"));
  EXPECT_TRUE(Call("ds_grid_get_min", {R(t), R(0), R(0), R(3), R(0)}).IsText("b"));
  // The disk covers columns 0 to 2. Its first cell holds "m", so strings compete and 100 is passed
  // over.
  EXPECT_TRUE(Call("ds_grid_get_disk_max", {R(t), R(1), R(0), R(1)}).IsText("z"));
  // Means look at reals whatever comes first: 100 is the only one among the three cells.
  EXPECT_TRUE(Call("ds_grid_get_disk_mean", {R(t), R(1), R(0), R(1)}).IsReal(100));
}

TEST_F(DsGrid, ValueSearchesGoColumnByColumn) {
  double g = NewGrid(5, 5);
  // The two 8s are placed so that the walking order decides: by columns (1, 4) is met first, by
  // rows it would be (3, 1).
  Call("ds_grid_set", {R(g), R(3), R(1), R(8)});
  Call("ds_grid_set", {R(g), R(1), R(4), R(8)});
  EXPECT_TRUE(Call("ds_grid_value_x", {R(g), R(0), R(0), R(4), R(4), R(8)}).IsReal(1));
  EXPECT_TRUE(Call("ds_grid_value_y", {R(g), R(0), R(0), R(4), R(4), R(8)}).IsReal(4));
  EXPECT_TRUE(Call("ds_grid_value_exists", {R(g), R(0), R(0), R(4), R(4), R(8)}).IsReal(1));
  EXPECT_TRUE(Call("ds_grid_value_exists", {R(g), R(0), R(0), R(4), R(4), R(9)}).IsReal(0));
  EXPECT_TRUE(Call("ds_grid_value_x", {R(g), R(0), R(0), R(4), R(4), R(9)}).IsReal(-1));
  // Starting at column 2 leaves (1, 4) out, so the match is (3, 1).
  EXPECT_TRUE(Call("ds_grid_value_y", {R(g), R(2), R(0), R(4), R(4), R(8)}).IsReal(1));
  EXPECT_TRUE(Call("ds_grid_value_disk_exists", {R(g), R(3), R(2), R(1), R(8)}).IsReal(1));
  EXPECT_TRUE(Call("ds_grid_value_disk_x", {R(g), R(3), R(2), R(1), R(8)}).IsReal(3));
  // Radius 0.5 covers the centre (3, 2) alone, and the 8 above it is out of reach. No match
  // answers -1.
  EXPECT_TRUE(Call("ds_grid_value_disk_y", {R(g), R(3), R(2), R(0.5), R(8)}).IsReal(-1));
}

TEST_F(DsGrid, ResizeKeepsTheOverlap) {
  double g = Numbered(4, 4);
  // The width shrinks while the height grows, so the row length in memory changes from 4 to 2 and
  // kept cells must move. Rows 4 and 5 are new and read 0.
  Call("ds_grid_resize", {R(g), R(2), R(6)});
  EXPECT_TRUE(Call("ds_grid_width", {R(g)}).IsReal(2));
  EXPECT_TRUE(Call("ds_grid_height", {R(g)}).IsReal(6));
  for (int x = 0; x < 2; ++x)
    for (int y = 0; y < 6; ++y) EXPECT_TRUE(Get(g, x, y).IsReal(y < 4 ? x * 10 + y : 0)) << x << "," << y;
  // 0.4 rounds to 0. Shrinking to nothing is allowed and frees the cells.
  Call("ds_grid_resize", {R(g), R(0.4), R(3)});
  EXPECT_TRUE(Call("ds_grid_width", {R(g)}).IsReal(0));
  EXPECT_EQ(GridOf(g)->m_values, nullptr);
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE);
  // Same request, other outcome: the grid now has a dimension of 0 already, and resizing such a
  // grid is the fatal case.
  Call("ds_grid_resize", {R(g), R(0), R(3)});
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_QUIT); // a fatal report ends the game
  EXPECT_NE(TakeConsole().find("Error: Can not resize a grid with a dimension of 0"), std::string::npos);
}

// A size past the bound (about 134 million cells, the most one block can
// hold) is refused before anything is allocated: a resize leaves the grid,
// its size and its cells as they were, and a create answers -1, not a grid.
TEST_F(DsGrid, SizesPastTheBoundAreRefusedAndChangeNothing) {
  double g = Numbered(3, 4);
  // A string in the last cell shows that a refused resize leaves text alone too, not just numbers.
  Call("ds_grid_set", {R(g), R(2), R(3), S("last")});
  TakeConsole();
  struct Size {
    // The product must not be taken in 32 bits: 2147483647 squared wraps to 1 there and would look
    // like a grid of one cell. 20000 x 20000 is 400 million cells, which fits an int but passes
    // the bound. The other two reach it through one dimension.
    double w, h;
  } refused[] = {{20000, 20000}, {134217728, 1}, {1, 134217728}, {2147483647, 2147483647}};
  for (const Size &size : refused) {
    SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h));
    Call("ds_grid_resize", {R(g), R(size.w), R(size.h)});
    // The casts keep the decimals, which std::to_string adds to a double, out of the expected
    // text.
    EXPECT_EQ(TakeConsole(), "Grid of " + std::to_string(static_cast<int>(size.w)) + " x " +
                                 std::to_string(static_cast<int>(size.h)) + " cells is too large\n");
    EXPECT_TRUE(Call("ds_grid_width", {R(g)}).IsReal(3));
    EXPECT_TRUE(Call("ds_grid_height", {R(g)}).IsReal(4));
    for (int x = 0; x < 3; ++x) {
      for (int y = 0; y < 4; ++y) {
        if (x != 2 || y != 3) {
          EXPECT_TRUE(Get(g, x, y).IsReal(x * 10 + y)) << x << "," << y;
        }
      }
    }
    EXPECT_TRUE(Get(g, 2, 3).IsText("last"));
    EXPECT_TRUE(Call("ds_grid_create", {R(size.w), R(size.h)}).IsReal(-1));
    EXPECT_EQ(TakeConsole(), "Grid of " + std::to_string(static_cast<int>(size.w)) + " x " +
                                 std::to_string(static_cast<int>(size.h)) + " cells is too large\n");
    // The direct entry refuses as the builtin does. Its output is dropped so the next round starts
    // with an empty console.
    EXPECT_EQ(DS_GridCreate(static_cast<int>(size.w), static_cast<int>(size.h)), -1);
    TakeConsole();
  }
  // The refused creates took no handle: the next grid is the second one.
  EXPECT_EQ(NewGrid(2, 2), g + 1);
  // A refused size is only reported; the game goes on, unlike after resizing an empty grid.
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE);
}

TEST_F(DsGrid, ShuffleKeepsEveryValue) {
  double g = Numbered(4, 3);
  Call("ds_grid_shuffle", {R(g)});
  // Indexed by cell value; the largest is 3 * 10 + 2 = 32, so 40 slots are enough.
  std::vector<int> seen(40, 0);
  bool moved = false;
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 3; ++y) {
      int v = static_cast<int>(Get(g, x, y).Real());
      ++seen[static_cast<size_t>(v)];
      moved = moved || v != x * 10 + y;
    }
  // Every value exactly once: a lost one would count 0, a doubled one 2.
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 3; ++y) EXPECT_EQ(seen[static_cast<size_t>(x * 10 + y)], 1);
  // One order of the 12! = 479001600 leaves everything in place, so a working shuffle can fail
  // here only by an extreme chance.
  EXPECT_TRUE(moved);
  // With no cells there is nothing to swap; the call just has to return.
  double empty = NewGrid(0, 3);
  Call("ds_grid_shuffle", {R(empty)});
}

TEST_F(DsGrid, SortMovesWholeRows) {
  double g = NewGrid(2, 3);
  Call("ds_grid_set", {R(g), R(0), R(0), R(3)});
  Call("ds_grid_set", {R(g), R(0), R(1), S("t")});
  Call("ds_grid_set", {R(g), R(0), R(2), R(1)});
  // Column 1 tags each row with its first position, so the tags show whether whole rows moved.
  for (int y = 0; y < 3; ++y) Call("ds_grid_set", {R(g), R(1), R(y), R(100 + y)});
  // Ascending by column 0 puts the string before the reals: "t", 1, 3, and the tags follow as 101,
  // 102, 100.
  Call("ds_grid_sort", {R(g), R(0), R(1)});
  EXPECT_TRUE(Get(g, 0, 0).IsText("t"));
  EXPECT_TRUE(Get(g, 0, 1).IsReal(1));
  EXPECT_TRUE(Get(g, 0, 2).IsReal(3));
  EXPECT_TRUE(Get(g, 1, 0).IsReal(101));
  EXPECT_TRUE(Get(g, 1, 1).IsReal(102));
  EXPECT_TRUE(Get(g, 1, 2).IsReal(100));
  // A last argument of 0 sorts descending, which also turns the kinds round: reals first, the
  // string last.
  Call("ds_grid_sort", {R(g), R(0), R(0)});
  EXPECT_TRUE(Get(g, 0, 0).IsReal(3));
  EXPECT_TRUE(Get(g, 0, 1).IsReal(1));
  EXPECT_TRUE(Get(g, 0, 2).IsText("t"));
  EXPECT_TRUE(Get(g, 1, 2).IsReal(101));
  // Anything but three reals does nothing.
  Call("ds_grid_sort", {R(g), R(0), S("1")});
  Call("ds_grid_sort", {R(g), R(0), R(1), R(1)});
  // Column 5 is outside the width of 2 and is ignored without a report. Had one of these three
  // calls sorted ascending, "t" would be on top.
  Call("ds_grid_sort", {R(g), R(5), R(1)});
  EXPECT_TRUE(Get(g, 0, 0).IsReal(3));
  EXPECT_FALSE(SawBadHandle());
}

TEST_F(DsGrid, SortOrdersEveryMixAsOneOrdering) {
  // Strings, other kinds and reals in one column, many rows of each: every
  // string before every other non-real, and those before the reals.
  double g = NewGrid(1, 30);
  for (int y = 0; y < 30; ++y) {
    // Ten rows of each kind. The reals go in falling, 30 to 3, and the letters repeat (y = 1 and y
    // = 22 both give 'b'), so equal keys are sorted as well.
    Val v = y % 3 == 0 ? R(30 - y) : (y % 3 == 1 ? S(std::string(1, static_cast<char>('a' + y % 7)).c_str()) : U());
    Call("ds_grid_set", {R(g), R(0), R(y), v});
  }
  Call("ds_grid_sort", {R(g), R(0), R(1)});
  // Stage 0 is strings, 1 other kinds, 2 reals. It may never fall from one row to the next, which
  // proves three unbroken groups in that order.
  int stage = 0;
  std::string lastText;
  double lastReal = -1e9;
  for (int y = 0; y < 30; ++y) {
    Val v = Get(g, 0, y);
    int kindStage = v.v.kind == KIND_STRING ? 0 : (v.v.kind == KIND_REAL ? 2 : 1);
    EXPECT_GE(kindStage, stage) << y;
    stage = kindStage;
    if (kindStage == 0) {
      EXPECT_GE(v.Text(), lastText);
      lastText = v.Text();
    } else if (kindStage == 2) {
      EXPECT_GE(v.Real(), lastReal);
      lastReal = v.Real();
    }
  }
}

TEST_F(DsGrid, TextFormIsColumnByColumn) {
  double g = NewGrid(2, 2);
  // Memory order would be 1, 2, 3, "a"; the text has to give 1, 3, 2, "a".
  Call("ds_grid_set", {R(g), R(0), R(0), R(1)});
  Call("ds_grid_set", {R(g), R(1), R(0), R(2)});
  Call("ds_grid_set", {R(g), R(0), R(1), R(3)});
  Call("ds_grid_set", {R(g), R(1), R(1), S("a")});
  // Version 601, width 2, height 2, then (0,0), (0,1), (1,0), (1,1).
  const char *expected = "59020000"
                         "02000000"
                         "02000000"
                         "00000000"
                         "000000000000F03F"
                         "00000000"
                         "0000000000000840"
                         "00000000"
                         "0000000000000040"
                         "01000000"
                         "01000000"
                         "61";
  Val text = Call("ds_grid_write", {R(g)});
  EXPECT_TRUE(text.IsText(expected)) << text.Text();
  // A different size on purpose: reading must replace the 5 x 1 shape with the one in the text.
  double other = NewGrid(5, 1);
  Call("ds_grid_read", {R(other), text});
  EXPECT_TRUE(Call("ds_grid_width", {R(other)}).IsReal(2));
  EXPECT_TRUE(Call("ds_grid_height", {R(other)}).IsReal(2));
  EXPECT_TRUE(Get(other, 0, 1).IsReal(3));
  EXPECT_TRUE(Get(other, 1, 1).IsText("a"));
  // Sizes that the text cannot hold change nothing.
  Call("ds_grid_read", {R(other), S("59020000FFFF0000FFFF0000")});
  Call("ds_grid_read", {R(other), S("59020000FFFFFFFF01000000")});
  // Still the shape and cells of the good text, so a refused text is turned down before the grid
  // is touched.
  EXPECT_TRUE(Call("ds_grid_width", {R(other)}).IsReal(2));
  EXPECT_TRUE(Get(other, 1, 1).IsText("a"));
}

TEST_F(DsGrid, CopyAndDestroy) {
  double a = Numbered(3, 2);
  double b = NewGrid(1, 1);
  // The target takes over the source's size, from 1 x 1 to 3 x 2.
  Call("ds_grid_copy", {R(b), R(a)});
  EXPECT_TRUE(Call("ds_grid_width", {R(b)}).IsReal(3));
  EXPECT_TRUE(Get(b, 2, 1).IsReal(21));
  // Copying onto itself must keep the cells; clearing the target first would destroy the source.
  Call("ds_grid_copy", {R(a), R(a)});
  EXPECT_TRUE(Get(a, 2, 1).IsReal(21));
  Call("ds_grid_destroy", {R(a)});
  EXPECT_TRUE(Call("ds_exists", {R(a), R(DS_TYPE_GRID)}).IsReal(0));
  Call("ds_grid_copy", {R(b), R(a)});
  EXPECT_TRUE(SawBadHandle());
}

TEST_F(DsGrid, FastEntriesWithChecksOn) {
  int g = DS_GridCreate(8, 12);
  Val v = R(6);
  // These entries take whole coordinates and a pointer to the value, with no argument list and no
  // rounding.
  GridSetFast(g, 3, 4, &v.v);
  EXPECT_EQ(GridGetFast(g, 3, 4)->real, 6);
  // The read gives the cell's own address, not a copy.
  EXPECT_EQ(GridGetFast(g, 3, 4), GridOf(g)->Cell(3, 4));
  EXPECT_EQ(TakeConsole(), "");

  // Puts 6 in (0, 0), the cell an out-of-range read falls back to. Such a read does print here,
  // whereas ds_grid_get stays silent.
  GridSetFast(g, 0, 0, &v.v);
  ScriptValue *cell = GridGetFast(g, -1, 2);
  EXPECT_EQ(TakeConsole(), "Grid 0, index out of bounds reading [-1,2] - size is [8,12]\n");
  EXPECT_EQ(cell, GridOf(g)->Cell(0, 0));

  // A value not used before, so Where can show that neither refused write landed anywhere, (0, 0)
  // included.
  Val w = R(9);
  GridSetFast(g, 8, 0, &w.v);
  EXPECT_EQ(TakeConsole(), "Grid 0, index out of bounds writing [8,0] - size is [8,12]\n");
  GridSetFast(g, 0, -1, &w.v);
  EXPECT_EQ(TakeConsole(), "Grid 0, index out of bounds writing [0,-1] - size is [8,12]\n");
  EXPECT_EQ(Where(g, 9), "");

  GridSetFast(5, 0, 0, &w.v);
  EXPECT_TRUE(SawBadHandle());
  ScriptValue *none = GridGetFast(5, 0, 0);
  EXPECT_TRUE(SawBadHandle());
  ASSERT_NE(none, nullptr); // compiled code reads in place: it gets a real 0
  EXPECT_EQ(none->kind, KIND_REAL);
  EXPECT_EQ(none->real, 0);
}

TEST_F(DsGrid, ReleaseModeDropsTheTestsButNotTheBounds) {
  double g = NewGrid(8, 12);
  DS_SetGridBoundsChecking(0);
  EXPECT_EQ(DS_GridChecks, 0);
  Call("ds_grid_set", {R(g), R(8), R(0), R(5)});
  Call("ds_grid_set", {R(g), R(-1), R(-1), R(5)});
  Call("ds_grid_set", {R(3), R(0), R(0), R(5)});
  EXPECT_TRUE(Call("ds_grid_get", {R(g), R(100), R(0)}).IsReal(0));
  // The last valid cell, to show that the silent mode still writes right up to the edge.
  Call("ds_grid_set", {R(g), R(7), R(11), R(5)});
  EXPECT_TRUE(Call("ds_grid_get", {R(g), R(7), R(11)}).IsReal(5));
  EXPECT_EQ(Where(g, 5), "7,11");
  Val v = R(4);
  GridSetFast(static_cast<int>(g), 100, 100, &v.v);
  GridSetFast(9, 0, 0, &v.v);
  // Falls back to the first cell, as with checks on, but without a message.
  EXPECT_EQ(GridGetFast(static_cast<int>(g), 100, 100), GridOf(g)->Cell(0, 0));
  EXPECT_NE(GridGetFast(9, 0, 0), nullptr);
  EXPECT_EQ(Where(g, 4), "");
  EXPECT_EQ(TakeConsole(), "");

  // The switch outlives the test, so it must go back on; the message below proves that it did.
  DS_SetGridBoundsChecking(1);
  Call("ds_grid_set", {R(g), R(8), R(0), R(5)});
  EXPECT_EQ(TakeConsole(), "Grid 0, index out of bounds writing [8,0] - size is [8,12]\n");
}

} // namespace
} // namespace dstest
