// The ds_grid built-ins and the grid entry points of the compiled game.
#include <cstdio>

#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Function/Function_Data_Structures.h"

// Gives scripts and compiled code access to grids by handle: an entry looks the handle up in
// DS_GridTable, converts its arguments and leaves the work to the CDS_Grid. Script built-ins copy
// values in and out, while GridGetFast hands compiled code a pointer to the cell itself. The flag
// below is shared state: the fast entries test it on each call, and DS_SetGridBoundsChecking
// changes it together with the functions registered for ds_grid_set and ds_grid_get, so the routes
// agree. At 0 the messages stop but the bounds tests remain.
uint8_t DS_GridChecks = 1;

// The two instance parameters have no names because a grid operation does not depend on who calls
// it. The order has to stay that of a built-in function, since these functions are registered as
// such.
#define DS_BUILTIN_ARGS ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args

namespace {

// The five numbers are handle, x, y, width and height, in that order; calls using either line must
// pass them all as ints.
const char kWriteOutOfBounds[] = "Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n";
const char kReadOutOfBounds[] = "Grid %d, index out of bounds reading [%d,%d] - size is [%d,%d]\n";

// Reports an unknown handle itself, so callers just test for null and leave without a second
// message.
CDS_Grid *GridArg(int handle) {
  CDS_Grid *grid = DS_GridTable.Get(handle);
  if (grid == nullptr) ShowRuntimeError(DS_BadHandleMessage, false);
  return grid;
}

CDS_Grid *GridArg(const ScriptValue *args) { return GridArg(DS_ArgRound(args[0])); }

// Coordinates are rounded, not truncated: 2.7 means column 3.
int Coord(const ScriptValue *args, int n) { return DS_ArgRound(args[n]); }

// Releases what the result held before overwriting it, so a string or array already there is not
// leaked.
void SetResultReal(ScriptValue &result, double value) {
  FreeValue(result);
  SetReal(result, value);
}

// The grid cell at (x, y), or null with the writing line on the console.
ScriptValue *WritableCell(CDS_Grid *grid, int handle, int x, int y) {
  // A position outside is a console line, not a runtime error, and the game carries on. The handle
  // is passed in for that line alone.
  if (!grid->Inside(x, y)) {
    DebugConsole.Output(kWriteOutOfBounds, handle, x, y, grid->Width(), grid->Height());
    return nullptr;
  }
  return grid->Cell(x, y);
}

// Arguments are handle, x, y and value. The value goes on as a pointer, so the grid sees its type
// and not just a number.
void CellOpBuiltin(int op, ScriptValue *args) {
  int handle = DS_ArgRound(args[0]);
  CDS_Grid *grid = GridArg(handle);
  if (grid != nullptr) grid->CellOp(handle, op, Coord(args, 1), Coord(args, 2), &args[3]);
}

// Four rounded coordinates follow the handle, which puts the value at argument 5.
void RegionOpBuiltin(int op, ScriptValue *args) {
  CDS_Grid *grid = GridArg(args);
  if (grid != nullptr) grid->RegionOp(op, Coord(args, 1), Coord(args, 2), Coord(args, 3), Coord(args, 4), &args[5]);
}

// Centre and radius stay real, so a disk may be centred between cells, for example at 2.5.
void DiskOpBuiltin(int op, ScriptValue *args) {
  CDS_Grid *grid = GridArg(args);
  if (grid != nullptr) grid->DiskOp(op, DS_ArgReal(args[1]), DS_ArgReal(args[2]), DS_ArgReal(args[3]), &args[4]);
}

// Looks both handles up directly instead of through GridArg, so two bad handles give one message
// and not two.
void GridRegionOpBuiltin(int op, ScriptValue *args) {
  CDS_Grid *destination = DS_GridTable.Get(DS_ArgRound(args[0]));
  CDS_Grid *source = DS_GridTable.Get(DS_ArgRound(args[1]));
  if (destination == nullptr || source == nullptr) {
    ShowRuntimeError(DS_BadHandleMessage, false);
    return;
  }
  destination->GridRegionOp(op, source, Coord(args, 2), Coord(args, 3), Coord(args, 4), Coord(args, 5),
                            Coord(args, 6), Coord(args, 7));
}

// Stands in for a cell when there is none to hand out; compiled code reads
// the cell in place, so it always gets one.
ScriptValue *ScratchCell() {
  // One static value serves all calls. It is reset each time so that something written into it
  // does not show up in the next failed read, which also means an earlier pointer sees the reset.
  static ScriptValue scratch = MakeReal(0);
  FreeValue(scratch);
  SetReal(scratch, 0);
  return &scratch;
}

} // namespace

// --- the compiled game's entry points -----------------------------------------

// A size past the bound makes no grid: -1, after the grid's console line.
int DS_GridCreate(int width, int height) {
  // The size is checked before the grid is constructed, so a refused size allocates nothing.
  if (!CDS_Grid::CheckSize(width, height)) return -1;
  // From here the table's handle is the way to the grid, which lives until ds_grid_destroy takes
  // it out and deletes it.
  return DS_GridTable.Alloc(new CDS_Grid(width, height));
}

void GridSetFast(int handle, int x, int y, const ScriptValue *value) {
  CDS_Grid *grid = DS_GridTable.Get(handle);
  if (DS_GridChecks != 0) {
    if (grid == nullptr) {
      ShowRuntimeError(DS_BadHandleMessage, false);
      return;
    }
    // One unsigned comparison covers both ends: -1 turns into 4294967295 and fails just as a too
    // large x does.
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(grid->Width()) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(grid->Height())) {
      DebugConsole.Output(kWriteOutOfBounds, handle, x, y, grid->Width(), grid->Height());
      return;
    }
  } else if (grid == nullptr || !grid->Inside(x, y)) {
    // Release mode skips the messages, never the bounds.
    return;
  }
  // Reached only with a valid grid and a position inside it, whichever way the flag is set.
  grid->Set(x, y, value);
}

// Never returns null: a missing grid yields the scratch cell, and a position outside yields the
// grid's first cell. Callers can read the answer without testing it.
ScriptValue *GridGetFast(int handle, int x, int y) {
  CDS_Grid *grid = DS_GridTable.Get(handle);
  if (grid == nullptr) {
    if (DS_GridChecks != 0) ShowRuntimeError(DS_BadHandleMessage, false);
    return ScratchCell();
  }
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(grid->Width()) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(grid->Height())) {
    // The flag decides about the message alone; the move to the first cell below happens in both
    // modes.
    if (DS_GridChecks != 0) {
      char line[1024];
      std::snprintf(line, sizeof line, kReadOutOfBounds, handle, x, y, grid->Width(), grid->Height());
      DebugConsole.Output("%s", line);
    }
    // Reading [5,2] from a 4 by 4 grid therefore gives the value at [0,0].
    x = y = 0;
  }
  // Looks again because a grid without cells has no [0,0] either.
  if (!grid->Inside(x, y)) return ScratchCell();
  return grid->Cell(x, y);
}

void DS_SetGridBoundsChecking(int flag) {
  // The lowest bit alone counts: 3 switches the checks on and 2 switches them off.
  DS_GridChecks = static_cast<uint8_t>(flag & 1);
  if ((flag & 1) != 0) {
    // Changing the flag is not enough for scripts, since the built-ins do not read it; the
    // functions behind the two names are exchanged as well.
    ReplaceBuiltin("ds_grid_set", F_DsGridSet);
    ReplaceBuiltin("ds_grid_get", F_DsGridGet);
  } else {
    ReplaceBuiltin("ds_grid_set", F_DsGridSetUnchecked);
    ReplaceBuiltin("ds_grid_get", F_DsGridGetUnchecked);
  }
}

// --- built-ins -----------------------------------------------------------------

void F_DsGridCreate(DS_BUILTIN_ARGS) {
  (void)argc;
  // A refused size reaches the script as -1 in place of a handle.
  SetResultReal(result, DS_GridCreate(Coord(args, 0), Coord(args, 1)));
}

void F_DsGridDestroy(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  int handle = DS_ArgRound(args[0]);
  CDS_Grid *grid = GridArg(handle);
  if (grid == nullptr) return;
  // The handle is taken out of the table first, so no lookup can find the grid while it is being
  // torn down. Free then drops the contents before the object goes.
  DS_GridTable.Release(handle);
  grid->Free();
  delete grid;
}

void F_DsGridCopy(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  CDS_Grid *destination = DS_GridTable.Get(DS_ArgRound(args[0]));
  CDS_Grid *source = DS_GridTable.Get(DS_ArgRound(args[1]));
  if (destination == nullptr || source == nullptr) {
    ShowRuntimeError(DS_BadHandleMessage, false);
    return;
  }
  destination->Assign(source);
}

void F_DsGridResize(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  CDS_Grid *grid = GridArg(args);
  if (grid == nullptr) return;
  double width = DS_ArgReal(args[1]), height = DS_ArgReal(args[2]);
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (!(width > 0) || !(height > 0)) {
    ShowRuntimeError("Error: Can not resize a grid with a dimension of 0\n", true);
    return;
  }
  grid->ResizeKeep(Coord(args, 1), Coord(args, 2));
}

void F_DsGridWidth(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Grid *grid = GridArg(args);
  // With a bad handle the result is not written, so it keeps whatever the caller put there.
  if (grid != nullptr) SetResultReal(result, grid->Width());
}

void F_DsGridHeight(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Grid *grid = GridArg(args);
  if (grid != nullptr) SetResultReal(result, grid->Height());
}

void F_DsGridClear(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  CDS_Grid *grid = GridArg(args);
  if (grid != nullptr) grid->Clear(&args[1]);
}

void F_DsGridSet(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  int handle = DS_ArgRound(args[0]);
  CDS_Grid *grid = GridArg(handle);
  if (grid == nullptr) return;
  // Reports a position outside by itself, so a null cell here needs no more than being skipped.
  ScriptValue *cell = WritableCell(grid, handle, Coord(args, 1), Coord(args, 2));
  if (cell != nullptr) DS_CopyValue(cell, &args[3]);
}

void F_DsGridSetUnchecked(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  // Uses the table directly because GridArg would show the message that this variant is meant to
  // leave out.
  CDS_Grid *grid = DS_GridTable.Get(DS_ArgRound(args[0]));
  int x = Coord(args, 1), y = Coord(args, 2);
  // Release mode skips the messages, never the bounds.
  if (grid != nullptr && grid->Inside(x, y)) grid->Set(x, y, &args[3]);
}

void F_DsGridSetPre(DS_BUILTIN_ARGS) {
  (void)argc;
  int handle = DS_ArgRound(args[0]);
  CDS_Grid *grid = GridArg(handle);
  if (grid == nullptr) return;
  ScriptValue *cell = WritableCell(grid, handle, Coord(args, 1), Coord(args, 2));
  if (cell != nullptr) DS_CopyValue(cell, &args[3]);
  // Gives back the new value even when the position was outside and nothing was stored, as the
  // value of an assignment expression would be.
  DS_CopyValue(&result, &args[3]);
}

void F_DsGridSetPost(DS_BUILTIN_ARGS) {
  (void)argc;
  int handle = DS_ArgRound(args[0]);
  CDS_Grid *grid = GridArg(handle);
  if (grid == nullptr) return;
  ScriptValue *cell = WritableCell(grid, handle, Coord(args, 1), Coord(args, 2));
  if (cell == nullptr) return;
  // The old value has to be copied out before the next line overwrites the cell. A position
  // outside has already returned, leaving the result unset.
  DS_CopyValue(&result, cell);
  DS_CopyValue(cell, &args[3]);
}

void F_DsGridAdd(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  CellOpBuiltin(GRID_OP_ADD, args);
}

void F_DsGridMultiply(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  CellOpBuiltin(GRID_OP_MULTIPLY, args);
}

void F_DsGridSetRegion(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  RegionOpBuiltin(GRID_OP_SET, args);
}

void F_DsGridAddRegion(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  RegionOpBuiltin(GRID_OP_ADD, args);
}

void F_DsGridMultiplyRegion(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  RegionOpBuiltin(GRID_OP_MULTIPLY, args);
}

void F_DsGridSetDisk(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  DiskOpBuiltin(GRID_OP_SET, args);
}

void F_DsGridAddDisk(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  DiskOpBuiltin(GRID_OP_ADD, args);
}

void F_DsGridMultiplyDisk(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  DiskOpBuiltin(GRID_OP_MULTIPLY, args);
}

void F_DsGridSetGridRegion(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  GridRegionOpBuiltin(GRID_OP_SET, args);
}

void F_DsGridAddGridRegion(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  GridRegionOpBuiltin(GRID_OP_ADD, args);
}

void F_DsGridMultiplyGridRegion(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  GridRegionOpBuiltin(GRID_OP_MULTIPLY, args);
}

void F_DsGridGet(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Grid *grid = GridArg(args);
  if (grid == nullptr) return;
  int x = Coord(args, 1), y = Coord(args, 2);
  // A position outside leaves the result as it came in and prints nothing, unlike GridGetFast,
  // which falls back to the first cell.
  if (grid->Inside(x, y)) DS_CopyValue(&result, grid->Cell(x, y));
}

void F_DsGridGetUnchecked(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Grid *grid = DS_GridTable.Get(DS_ArgRound(args[0]));
  int x = Coord(args, 1), y = Coord(args, 2);
  if (grid != nullptr && grid->Inside(x, y)) DS_CopyValue(&result, grid->Cell(x, y));
}

// Generates a query over a rectangle: four rounded coordinates in, and the named grid method
// writes the result itself.
#define DS_GRID_REGION_QUERY(Name, Method)                                                                      \
  void Name(DS_BUILTIN_ARGS) {                                                                                  \
    (void)argc;                                                                                                 \
    CDS_Grid *grid = GridArg(args);                                                                             \
    if (grid != nullptr) grid->Method(&result, Coord(args, 1), Coord(args, 2), Coord(args, 3), Coord(args, 4)); \
  }

// The disk counterpart takes three reals, unrounded for the same reason as in DiskOpBuiltin.
#define DS_GRID_DISK_QUERY(Name, Method)                                                                       \
  void Name(DS_BUILTIN_ARGS) {                                                                                 \
    (void)argc;                                                                                                \
    CDS_Grid *grid = GridArg(args);                                                                            \
    if (grid != nullptr) grid->Method(&result, DS_ArgReal(args[1]), DS_ArgReal(args[2]), DS_ArgReal(args[3])); \
  }

DS_GRID_REGION_QUERY(F_DsGridGetSum, RegionSum)
DS_GRID_REGION_QUERY(F_DsGridGetMax, RegionMax)
DS_GRID_REGION_QUERY(F_DsGridGetMin, RegionMin)
DS_GRID_REGION_QUERY(F_DsGridGetMean, RegionMean)
DS_GRID_DISK_QUERY(F_DsGridGetDiskSum, DiskSum)
DS_GRID_DISK_QUERY(F_DsGridGetDiskMax, DiskMax)
DS_GRID_DISK_QUERY(F_DsGridGetDiskMin, DiskMin)
DS_GRID_DISK_QUERY(F_DsGridGetDiskMean, DiskMean)

void F_DsGridValueExists(DS_BUILTIN_ARGS) {
  (void)argc;
  // The searched value is argument 5, after the four corners, and is passed by pointer so the grid
  // can compare strings as well as numbers.
  CDS_Grid *grid = GridArg(args);
  if (grid != nullptr)
    SetResultReal(
        result,
        grid->RegionValueExists(Coord(args, 1), Coord(args, 2), Coord(args, 3), Coord(args, 4), &args[5]) ? 1 : 0);
}

void F_DsGridValueX(DS_BUILTIN_ARGS) {
  (void)argc;
  // The column and row searches are separate calls, so a script wanting both coordinates searches
  // the region twice.
  CDS_Grid *grid = GridArg(args);
  if (grid != nullptr)
    SetResultReal(result,
                  grid->RegionValueX(Coord(args, 1), Coord(args, 2), Coord(args, 3), Coord(args, 4), &args[5]));
}

void F_DsGridValueY(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Grid *grid = GridArg(args);
  if (grid != nullptr)
    SetResultReal(result,
                  grid->RegionValueY(Coord(args, 1), Coord(args, 2), Coord(args, 3), Coord(args, 4), &args[5]));
}

void F_DsGridValueDiskExists(DS_BUILTIN_ARGS) {
  (void)argc;
  // The disk form has one coordinate fewer than the region form, so the searched value moves to
  // argument 4.
  CDS_Grid *grid = GridArg(args);
  if (grid != nullptr)
    SetResultReal(result,
                  grid->DiskValueExists(DS_ArgReal(args[1]), DS_ArgReal(args[2]), DS_ArgReal(args[3]), &args[4]) ? 1
                                                                                                                 : 0);
}

void F_DsGridValueDiskX(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Grid *grid = GridArg(args);
  if (grid != nullptr)
    SetResultReal(result, grid->DiskValueX(DS_ArgReal(args[1]), DS_ArgReal(args[2]), DS_ArgReal(args[3]), &args[4]));
}

void F_DsGridValueDiskY(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Grid *grid = GridArg(args);
  if (grid != nullptr)
    SetResultReal(result, grid->DiskValueY(DS_ArgReal(args[1]), DS_ArgReal(args[2]), DS_ArgReal(args[3]), &args[4]));
}

void F_DsGridShuffle(DS_BUILTIN_ARGS) {
  (void)result;
  (void)argc;
  CDS_Grid *grid = GridArg(args);
  if (grid != nullptr) grid->Shuffle();
}

void F_DsGridWrite(DS_BUILTIN_ARGS) {
  (void)argc;
  CDS_Grid *grid = GridArg(args);
  // The text made by WriteText is handed over to the result, which owns it from then on; it must
  // not be freed here.
  if (grid != nullptr) SetStringOwned(result, grid->WriteText());
}

void F_DsGridRead(DS_BUILTIN_ARGS) {
  (void)result;
  CDS_Grid *grid = GridArg(ArgAsInt32(args, 0));
  if (grid == nullptr) return;
  // Tested before the grid is touched, so a wrong type leaves its contents as they were.
  if (KindOf(args[1]) != KIND_STRING) {
    ArgAsString(args, 1); // its type message
    return;
  }
  // The count is tested first so that argument 2 is not read when it was not given. With two
  // arguments, or with a third of 0 or less, the text is read in the current form.
  bool legacy = argc == 3 && ArgAsInt32(args, 2) > 0;
  grid->ReadText(ArgAsString(args, 1), legacy);
}

void F_DsGridSort(DS_BUILTIN_ARGS) {
  (void)result;
  // A wrong count or a non-real argument returns without a message, before the handle is looked
  // up.
  if (argc != 3 || !DS_IsReal(&args[0]) || !DS_IsReal(&args[1]) || !DS_IsReal(&args[2])) return;
  // Handle and column are truncated here, where most entries above round: a column of 2.9 means 2.
  CDS_Grid *grid = GridArg(DS_ArgTrunc(args[0]));
  if (grid == nullptr) return;
  // The direction is 1 above 0.5 and -1 otherwise, so exactly 0.5 gives -1.
  grid->SortByColumn(DS_ArgTrunc(args[1]), args[2].real > 0.5 ? 1 : -1);
}
