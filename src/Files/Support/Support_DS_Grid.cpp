// The grid container: a rectangle of cells addressed by column and row, with
// its region, disk and grid-region operations, searches, shuffle and sort.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Platform/Console.h"
#include "Files/Base/Random.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"

// A grid larger than the heap can hand out in one block is refused.
static const int64_t kMaxGridCells = 0x7FFFFFFF / static_cast<int64_t>(sizeof(ScriptValue));

// The members are zeroed first because Resize frees the old cells by the old size. If the size is
// refused, the grid stays a valid 0 x 0 one.
CDS_Grid::CDS_Grid(int width, int height) : m_values(nullptr), m_width(0), m_height(0) { Resize(width, height); }

CDS_Grid::~CDS_Grid() { Free(); }

bool CDS_Grid::CheckSize(int width, int height) {
  // Negative sizes count as 0, and the product is taken in 64 bits: 65536 x 65536 would wrap to 0
  // in 32 bits and pass.
  if (static_cast<int64_t>(width < 0 ? 0 : width) * (height < 0 ? 0 : height) <= kMaxGridCells) return true;
  DebugConsole.Output("Grid of %d x %d cells is too large\n", width, height);
  return false;
}

// Discards the contents; ResizeKeep is the one that preserves them. A refused size returns before
// anything is freed. A 5 x 0 grid keeps its width of 5 but has no cell block, so m_values is null
// whenever there are no cells.
bool CDS_Grid::Resize(int width, int height) {
  if (!CheckSize(width, height)) return false;
  int64_t cells = static_cast<int64_t>(m_width) * m_height;
  for (int64_t i = 0; i < cells; ++i) FreeValue(m_values[i]);
  MemoryManager_Free(m_values);
  m_values = nullptr;
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  cells = static_cast<int64_t>(width) * height;
  m_width = width;
  m_height = height;
  if (cells > 0) m_values = DS_AllocValues(cells, __FILE__, __LINE__);
  return true;
}

void CDS_Grid::Clear(const ScriptValue *value) {
  for (int y = 0; y < m_height; ++y)
    for (int x = 0; x < m_width; ++x) Set(x, y, value);
}

void CDS_Grid::Assign(const CDS_Grid *source) {
  // Without this test Resize would free the very cells about to be copied.
  if (source == this) return;
  Resize(source->m_width, source->m_height);
  int64_t cells = static_cast<int64_t>(m_width) * m_height;
  for (int64_t i = 0; i < cells; ++i) DS_CopyValue(&m_values[i], &source->m_values[i]);
}

bool CDS_Grid::ResizeKeep(int width, int height) {
  // A refused size leaves the grid as it was.
  if (!CheckSize(width, height)) return false;
  // The old block is detached and the size zeroed so that Resize sees an empty grid and frees
  // nothing. The old cells stay readable until the overlap has been copied, and are then released
  // by hand.
  ScriptValue *oldValues = m_values;
  int oldWidth = m_width, oldHeight = m_height;
  m_values = nullptr;
  m_width = m_height = 0;
  Resize(width, height);
  // Only the overlap is copied, and the old block is still indexed by its old width. Going from 3
  // x 2 to 2 x 4, old cell (1,1) is read at 1 + 1 * 3 = 4 though its new index is 1 + 1 * 2 = 3.
  for (int y = 0; y < m_height && y < oldHeight; ++y)
    for (int x = 0; x < m_width && x < oldWidth; ++x) Set(x, y, &oldValues[x + y * oldWidth]);
  int64_t cells = static_cast<int64_t>(oldWidth) * oldHeight;
  for (int64_t i = 0; i < cells; ++i) FreeValue(oldValues[i]);
  MemoryManager_Free(oldValues);
  return true;
}

// ---------------------------------------------------------------------------
// Cell operations

// Stores a string in a cell, reusing the cell's own string block when it is large
// enough.
static void StoreText(ScriptValue *cell, const char *text) {
  if (text == nullptr) {
    FreeValue(*cell);
    cell->v64 = 0;
    DS_SetKindWord(cell, KIND_STRING);
    return;
  }
  // The terminator is counted, so "abc" needs a block of at least 4 bytes.
  size_t need = std::strlen(text) + 1;
  if (DS_IsString(cell) && cell->str != nullptr && static_cast<size_t>(MemoryManager_GetSize(cell->str)) >= need) {
    MemoryManager_Changed(cell->str);
    // memmove, because text may point into the cell's own block.
    if (cell->str != text) std::memmove(cell->str, text, need);
    return;
  }
  // The copy is made before the old value is freed, since text may belong to that value.
  char *copy = DupString(text);
  FreeValue(*cell);
  cell->v64 = 0;
  DS_SetKindWord(cell, KIND_STRING);
  cell->str = copy;
}

static void SetCell(ScriptValue *cell, const ScriptValue *value) {
  if (cell == value) return;
  if (DS_IsReal(value)) {
    // Read out before FreeValue, in case value lies in something the cell owns.
    double real = value->real;
    FreeValue(*cell);
    SetReal(*cell, real);
  } else if (DS_IsString(value)) {
    StoreText(cell, value->str);
  } else {
    DS_CopyValue(cell, value);
  }
}

// Applies one operation to one cell; the cell, region, disk and grid-region writes all come
// through here. Adding sums two reals and joins two strings, while any other pairing overwrites
// the cell with value. Multiplying acts only on two reals and otherwise leaves the cell alone. An
// unknown op does nothing.
void DS_GridApplyOp(int op, ScriptValue *cell, const ScriptValue *value) {
  switch (op) {
  case GRID_OP_SET: SetCell(cell, value); break;
  case GRID_OP_ADD:
    if (DS_IsReal(cell) && DS_IsReal(value)) {
      cell->real += value->real;
    } else if (DS_IsString(cell) && DS_IsString(value)) {
      // The join needs its own buffer because StoreText may write over cell->str, one of its
      // inputs. snprintf bounds the result to 1023 characters plus the terminator.
      char joined[1024];
      std::snprintf(joined, sizeof joined, "%s%s", cell->str != nullptr ? cell->str : "",
                    value->str != nullptr ? value->str : "");
      StoreText(cell, joined);
    } else {
      SetCell(cell, value);
    }
    break;
  case GRID_OP_MULTIPLY:
    if (DS_IsReal(cell) && DS_IsReal(value)) cell->real *= value->real;
    break;
  default: break;
  }
}

void CDS_Grid::CellOp(int handle, int op, int x, int y, const ScriptValue *value) {
  // A write outside the grid is logged and dropped; handle serves only the message.
  if (!Inside(x, y)) {
    DebugConsole.Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", handle, x, y, m_width,
                        m_height);
    return;
  }
  DS_GridApplyOp(op, Cell(x, y), value);
}

// ---------------------------------------------------------------------------
// Rectangles and disks

namespace {

struct Rect {
  int x1, y1, x2, y2; // inclusive, inside the grid; empty when x1 > x2 or y1 > y2
};

// Corners may come in either order. In a grid 5 wide, x from 7 to 3 becomes 3 to 4, while 8 to 9
// becomes 8 to 4, which is empty and makes the loops run zero times. A grid of width 0 gives x2 =
// -1, empty as well.
Rect ClipRect(const CDS_Grid *grid, int x1, int y1, int x2, int y2) {
  Rect r;
  r.x1 = std::max(0, std::min(x1, x2));
  r.x2 = std::min(grid->Width() - 1, std::max(x1, x2));
  r.y1 = std::max(0, std::min(y1, y2));
  r.y2 = std::min(grid->Height() - 1, std::max(y1, y2));
  return r;
}

// Clamps a bound to [low, high] before it becomes an integer; NaN gives low.
int ClampBound(double value, int low, int high) {
  // Written as a negated test so that NaN, which fails every comparison, lands here. Clamping
  // comes before the cast because converting a double outside the int range is undefined.
  if (!(value >= low)) return low;
  if (value > high) return high;
  return static_cast<int>(value);
}

// Calls visit(x, y) for every cell of the clipped rectangle, column by column.
template <typename Visit> bool ForRect(const CDS_Grid *grid, int x1, int y1, int x2, int y2, Visit visit) {
  Rect r = ClipRect(grid, x1, y1, x2, y2);
  // A visitor that returns false ends the whole walk, which is how Search stops at its first
  // match. Column order decides which match that is.
  for (int x = r.x1; x <= r.x2; ++x)
    for (int y = r.y1; y <= r.y2; ++y)
      if (!visit(x, y)) return false;
  return true;
}

// The same for the clipped disk.
template <typename Visit> bool ForDisk(const CDS_Grid *grid, double xm, double ym, double r, Visit visit) {
  if (grid->Width() <= 0 || grid->Height() <= 0) return true;
  int xlo = ClampBound(std::floor(xm - r), 0, grid->Width() - 1);
  // The upper bounds clamp to -1, not 0, so a disk wholly left of or above the grid gives an empty
  // range: xm = -5 and r = 2 give xlo = 0 and xhi = -1. A disk beyond the far side still tests the
  // last column or row, where the distance check rejects the cells.
  int xhi = ClampBound(std::ceil(xm + r), -1, grid->Width() - 1);
  int ylo = ClampBound(std::floor(ym - r), 0, grid->Height() - 1);
  int yhi = ClampBound(std::ceil(ym + r), -1, grid->Height() - 1);
  for (int x = xlo; x <= xhi; ++x)
    for (int y = ylo; y <= yhi; ++y) {
      double dx = x - xm, dy = y - ym;
      // A cell counts when its integer coordinates lie within r, rim included. With centre (2,2)
      // and r = 1 that is the cell itself and its four direct neighbours. The bounding square only
      // limits which cells are tested.
      if (r * r >= dx * dx + dy * dy && !visit(x, y)) return false;
    }
  return true;
}

// Sums, means, maxima and minima share one walk over the chosen cells.
struct Accumulator {
  explicit Accumulator(const CDS_Grid *g) : grid(g) {}
  const CDS_Grid *grid;
  double sum = 0;
  int reals = 0;
  // Points into the grid, so it must be copied out before the grid changes. It stays null when no
  // cell was visited.
  const ScriptValue *best = nullptr;
  bool wantMax = true;

  static const char *TextOf(const ScriptValue *v) { return v->str != nullptr ? v->str : ""; }

  bool operator()(int x, int y) {
    const ScriptValue *cell = grid->Cell(x, y);
    if (DS_IsReal(cell)) {
      sum += cell->real;
      ++reals;
    }
    // The first cell visited fixes the kind that competes; cells of another kind are passed over.
    // For "a", 5, "c" the maximum is "c", and for 5, "a", 7 it is 7. Ties keep the earlier cell.
    if (best == nullptr) {
      best = cell;
    } else if (cell->kind == best->kind) {
      if (DS_IsReal(cell)) {
        if (wantMax ? cell->real > best->real : cell->real < best->real) best = cell;
      } else if (DS_IsString(cell)) {
        int c = std::strcmp(TextOf(best), TextOf(cell));
        if (wantMax ? c < 0 : c > 0) best = cell;
      }
    }
    return true;
  }
};

// Visitor that stops at the first cell equal to value and records its place; x and y stay -1 when
// nothing matches.
struct Search {
  Search(const CDS_Grid *g, const ScriptValue *v) : grid(g), value(v) {}
  const CDS_Grid *grid;
  const ScriptValue *value;
  int x = -1, y = -1;
  bool operator()(int cx, int cy) {
    if (DS_CompareValues(grid->Cell(cx, cy), value) != 0) return true;
    x = cx;
    y = cy;
    return false;
  }
};

void SetResultReal(ScriptValue *result, double value) {
  FreeValue(*result);
  SetReal(*result, value);
}

} // namespace

void CDS_Grid::RegionOp(int op, int x1, int y1, int x2, int y2, const ScriptValue *value) {
  ForRect(this, x1, y1, x2, y2, [&](int x, int y) {
    DS_GridApplyOp(op, Cell(x, y), value);
    return true;
  });
}

void CDS_Grid::DiskOp(int op, double xm, double ym, double r, const ScriptValue *value) {
  ForDisk(this, xm, ym, r, [&](int x, int y) {
    DS_GridApplyOp(op, Cell(x, y), value);
    return true;
  });
}

// Applies op from a rectangle of source onto this grid, with the rectangle's corner at (xpos,
// ypos). The rectangle is first clipped to the source, then trimmed to what fits here. The source
// may be this same grid. Arithmetic is in 64 bits so that extreme positions do not overflow.
void CDS_Grid::GridRegionOp(int op, const CDS_Grid *source, int x1, int y1, int x2, int y2, int xpos, int ypos) {
  int64_t sx1 = std::max(0, std::min(x1, x2));
  int64_t sx2 = std::min(source->m_width - 1, std::max(x1, x2));
  int64_t sy1 = std::max(0, std::min(y1, y2));
  int64_t sy2 = std::min(source->m_height - 1, std::max(y1, y2));
  int64_t dx = xpos, dy = ypos;
  // Columns that would land left of the grid are cut from the source side. Source columns 0 to 4
  // at xpos = -2 become columns 2 to 4 written at 0 to 2.
  if (dx < 0) {
    sx1 -= dx;
    dx = 0;
  }
  if (dy < 0) {
    sy1 -= dy;
    dy = 0;
  }
  // Trims the far side in the same way. Columns 0 to 4 at dx = 7 in a grid 10 wide would reach 11,
  // so sx2 becomes 9 + 0 - 7 = 2 and columns 0 to 2 land on 7 to 9. A target wholly past the edge
  // leaves sx2 below sx1 and is caught by the next test.
  if (sx2 - sx1 + dx > m_width - 1) sx2 = m_width - 1 + sx1 - dx;
  if (sy2 - sy1 + dy > m_height - 1) sy2 = m_height - 1 + sy1 - dy;
  if (sx1 > sx2 || sy1 > sy2) return;
  // Walking away from the destination reads every source cell of an
  // overlapping copy before it is overwritten.
  bool xDown = sx1 < dx, yDown = sy1 < dy;
  for (int64_t i = 0; i <= sx2 - sx1; ++i) {
    // Copying columns 0 to 2 onto 1 to 3 of the same grid runs 2, 1, 0, so column 1 is read before
    // column 0 is written over it.
    int64_t sx = xDown ? sx2 - i : sx1 + i;
    int64_t tx = dx + sx - sx1;
    for (int64_t j = 0; j <= sy2 - sy1; ++j) {
      int64_t sy = yDown ? sy2 - j : sy1 + j;
      int64_t ty = dy + sy - sy1;
      if (sx < 0 || sy < 0 || tx < 0 || ty < 0 || tx >= m_width || ty >= m_height || sx >= source->m_width ||
          sy >= source->m_height)
        continue;
      DS_GridApplyOp(op, Cell(static_cast<int>(tx), static_cast<int>(ty)),
                     source->Cell(static_cast<int>(sx), static_cast<int>(sy)));
    }
  }
}

void CDS_Grid::RegionSum(ScriptValue *result, int x1, int y1, int x2, int y2) const {
  Accumulator a(this);
  ForRect(this, x1, y1, x2, y2, std::ref(a));
  SetResultReal(result, a.sum);
}

void CDS_Grid::RegionMean(ScriptValue *result, int x1, int y1, int x2, int y2) const {
  Accumulator a(this);
  ForRect(this, x1, y1, x2, y2, std::ref(a));
  // The mean divides by the number of reals, not of cells: 2, "a", 4 gives 3. With no reals it is
  // 0.
  SetResultReal(result, a.reals > 0 ? a.sum / a.reals : 0);
}

void CDS_Grid::RegionMax(ScriptValue *result, int x1, int y1, int x2, int y2) const {
  Accumulator a(this);
  ForRect(this, x1, y1, x2, y2, std::ref(a));
  // An empty region leaves result as the caller passed it.
  if (a.best != nullptr) DS_CopyValue(result, a.best);
}

void CDS_Grid::RegionMin(ScriptValue *result, int x1, int y1, int x2, int y2) const {
  Accumulator a(this);
  a.wantMax = false;
  ForRect(this, x1, y1, x2, y2, std::ref(a));
  if (a.best != nullptr) DS_CopyValue(result, a.best);
}

void CDS_Grid::DiskSum(ScriptValue *result, double xm, double ym, double r) const {
  Accumulator a(this);
  ForDisk(this, xm, ym, r, std::ref(a));
  SetResultReal(result, a.sum);
}

void CDS_Grid::DiskMean(ScriptValue *result, double xm, double ym, double r) const {
  Accumulator a(this);
  ForDisk(this, xm, ym, r, std::ref(a));
  SetResultReal(result, a.reals > 0 ? a.sum / a.reals : 0);
}

void CDS_Grid::DiskMax(ScriptValue *result, double xm, double ym, double r) const {
  Accumulator a(this);
  ForDisk(this, xm, ym, r, std::ref(a));
  if (a.best != nullptr) DS_CopyValue(result, a.best);
}

void CDS_Grid::DiskMin(ScriptValue *result, double xm, double ym, double r) const {
  Accumulator a(this);
  a.wantMax = false;
  ForDisk(this, xm, ym, r, std::ref(a));
  if (a.best != nullptr) DS_CopyValue(result, a.best);
}

// The exists, X and Y queries each repeat the same walk, so on an unchanged grid the X and Y
// answers belong to the same cell. With matches at (2,0) and (1,3), column order reports (1,3).
bool CDS_Grid::RegionValueExists(int x1, int y1, int x2, int y2, const ScriptValue *value) const {
  Search s(this, value);
  ForRect(this, x1, y1, x2, y2, std::ref(s));
  return s.x >= 0;
}

int CDS_Grid::RegionValueX(int x1, int y1, int x2, int y2, const ScriptValue *value) const {
  Search s(this, value);
  ForRect(this, x1, y1, x2, y2, std::ref(s));
  return s.x;
}

int CDS_Grid::RegionValueY(int x1, int y1, int x2, int y2, const ScriptValue *value) const {
  Search s(this, value);
  ForRect(this, x1, y1, x2, y2, std::ref(s));
  return s.y;
}

bool CDS_Grid::DiskValueExists(double xm, double ym, double r, const ScriptValue *value) const {
  Search s(this, value);
  ForDisk(this, xm, ym, r, std::ref(s));
  return s.x >= 0;
}

int CDS_Grid::DiskValueX(double xm, double ym, double r, const ScriptValue *value) const {
  Search s(this, value);
  ForDisk(this, xm, ym, r, std::ref(s));
  return s.x;
}

int CDS_Grid::DiskValueY(double xm, double ym, double r, const ScriptValue *value) const {
  Search s(this, value);
  ForDisk(this, xm, ym, r, std::ref(s));
  return s.y;
}

// ---------------------------------------------------------------------------
// Shuffle and sort

void CDS_Grid::Shuffle() {
  if (m_width <= 0 || m_height <= 0) return;
  // Eight random swaps per cell, so a 3 x 2 grid gets 48 rounds. The cast comes first to keep the
  // whole product in 64 bits.
  int64_t rounds = static_cast<int64_t>(m_width) * 8 * m_height;
  for (int64_t i = 0; i < rounds; ++i) {
    int x1 = static_cast<int>(Random_Below(m_width));
    int x2 = static_cast<int>(Random_Below(m_width));
    int y1 = static_cast<int>(Random_Below(m_height));
    int y2 = static_cast<int>(Random_Below(m_height));
    // Both picks hit the same cell, so there is nothing to swap; the round still counts.
    if (x1 == x2 && y1 == y2) continue;
    DS_SwapValues(Cell(x1, y1), Cell(x2, y2));
  }
}

namespace {

// The sort order of one cell: strings and every other non-real value before
// the reals (strings among themselves by bytes, a null string as the empty one;
// other kinds all alike), reals in numeric order with NaN last. A strict weak
// ordering, so the sort is well defined whatever the cells hold.
int SortRank(const ScriptValue *v) {
  if (DS_IsString(v)) return 0;
  if (DS_IsReal(v)) return std::isnan(v->real) ? 3 : 2;
  return 1;
}

bool SortLess(const ScriptValue *a, const ScriptValue *b) {
  int ra = SortRank(a), rb = SortRank(b);
  if (ra != rb) return ra < rb;
  if (ra == 0) return std::strcmp(a->str != nullptr ? a->str : "", b->str != nullptr ? b->str : "") < 0;
  if (ra == 2) return a->real < b->real;
  // Two values of the other kinds, or two NaNs, are equal, which leaves them in their earlier
  // order.
  return false;
}

} // namespace

void CDS_Grid::SortByColumn(int column, int direction) {
  if (column < 0 || column >= m_width || m_height <= 1) return;
  // Row numbers are sorted instead of rows, so the cells stay put while the comparisons read them.
  // Column values 30, 10, 20 give rows = 1, 2, 0, meaning that the new row 0 comes from old row 1.
  std::vector<int> rows(static_cast<size_t>(m_height));
  for (int i = 0; i < m_height; ++i) rows[static_cast<size_t>(i)] = i;
  std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
    const ScriptValue *ca = Cell(column, a), *cb = Cell(column, b);
    // Descending order swaps the arguments instead of negating the result, which would make equal
    // cells each less than the other. Rows with equal keys keep their order in both directions. A
    // direction of 0 sorts ascending.
    return direction >= 0 ? SortLess(ca, cb) : SortLess(cb, ca);
  });
  // Whole rows move: the cells are moved, not copied.
  int64_t cells = static_cast<int64_t>(m_width) * m_height;
  ScriptValue *sorted = DS_AllocValues(cells, __FILE__, __LINE__);
  for (int r = 0; r < m_height; ++r) {
    ScriptValue *row = &sorted[static_cast<int64_t>(r) * m_width];
    // A raw byte copy passes on the ownership of strings and other held data. That is why the old
    // block is later freed without FreeValue on its cells, which would release data the sorted
    // rows now hold.
    std::memcpy(row, Cell(0, rows[static_cast<size_t>(r)]), static_cast<size_t>(m_width) * sizeof(ScriptValue));
    // Runs per row because each row has its own old address, and must come before the old block is
    // freed and replaced.
    DS_RehomeOwners(row, m_width, reinterpret_cast<uintptr_t>(Cell(0, rows[static_cast<size_t>(r)])));
  }
  MemoryManager_Free(m_values);
  m_values = sorted;
}

// ---------------------------------------------------------------------------
// Text form

char *CDS_Grid::WriteText() const {
  CMemoryStream stream;
  stream.WriteInt32(DS_VERSION_GRID);
  stream.WriteInt32(m_width);
  stream.WriteInt32(m_height);
  // A grid with no cells writes none, however wide it is.
  for (int x = 0; m_height > 0 && x < m_width; ++x)
    for (int y = 0; y < m_height; ++y) DS_WriteValue(&stream, Cell(x, y));
  return DS_StreamText(&stream);
}

// Returns false on malformed text and leaves this grid untouched, since everything is read into a
// separate grid first.
bool CDS_Grid::ReadText(const char *text, bool legacy) {
  CMemoryStream stream;
  int32_t width = 0, height = 0;
  if (!DS_OpenText(&stream, text, DS_VERSION_GRID)) return false;
  width = stream.ReadInt32();
  height = stream.ReadInt32();
  if (width < 0 || height < 0) return false;
  int64_t cells = static_cast<int64_t>(width) * height;
  // Checked before allocating, so a short text that claims a huge size is refused. The limit also
  // ensures that the constructor below does not fall back to a 0 x 0 grid, which would have no
  // cells to read into.
  if (cells > kMaxGridCells || !DS_CountFits(&stream, cells, DS_SmallestValueSize(legacy))) return false;
  CDS_Grid read(width, height);
  // A grid with no cells reads none, however wide it is.
  for (int x = 0; cells > 0 && x < width; ++x)
    for (int y = 0; y < height; ++y)
      if (!DS_ReadValue(read.Cell(x, y), &stream, legacy)) return false;
  // Nothing can fail from here on. After the swap, read holds the old cells and its destructor
  // frees them.
  std::swap(m_values, read.m_values);
  std::swap(m_width, read.m_width);
  std::swap(m_height, read.m_height);
  return true;
}
