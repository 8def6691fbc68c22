/*
 * Keeps a table of motion grids addressed by id and searches them for a route between two points
 * in the room. Cells are set to 0 or -1 one at a time, by rectangle or from an instance's box.
 * Grid_Path spreads step numbers outward from the start cell through a shared ring queue, then
 * walks the numbers back from the goal to build the path. Those numbers live in the same cells as
 * the blocking, so each search must wipe them before it returns. The single queue and the marks in
 * the cells mean that searches cannot be nested or run side by side.
 */
#include "Files/Motion/Motion_Grid.h"

#include "Files/Base/SlotTable.h"
#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Object/Object.h"
#include "Files/Path/Path_Main.h"
#include "Files/Support/Support.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// Negative, so that it can never be mistaken for a search mark, which is 1 or more, and so that
// ClearMarks leaves it alone.
constexpr int32_t kBlocked = -1;
constexpr float kRouteSpeed = 100.0f;
constexpr uint32_t kRed = 255, kGreen = 32768;
// Must be a power of two: the queue wraps its indices with capacity - 1 as a mask, and doubling
// keeps that true.
constexpr int kFirstQueueCapacity = 4096;

// The position in this table is the grid's id; a destroyed grid leaves null behind, so the other
// ids stay valid.
std::vector<CGrid *> g_Grids;

// Ring buffer of cell indices. read is the next entry to pop, write the next free place, and count
// tells an empty queue from one in use.
struct SearchQueue {
  int *storage = nullptr;
  int capacity = 0;
  int read = 0, write = 0, count = 0;
} g_Queue;

// Cells are stored column by column: with 10 rows, column 2 row 3 is at 2 * 10 + 3 = 23. Grid_Path
// undoes this with / and % by vcells, so both must change together.
int Index(const CGrid *g, int i, int j) { return i * g->vcells + j; }
bool Inside(const CGrid *g, int i, int j) { return i >= 0 && j >= 0 && i < g->hcells && j < g->vcells; }

void SetCell(int id, int i, int j, int32_t value) {
  CGrid *g = Grid_Get(id);
  if (g != nullptr && Inside(g, i, j)) g->cells[Index(g, i, j)] = value;
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Truncating division of a coordinate difference; widened so that no
// difference of two int32 values overflows.
int CellOf(int64_t v, int origin, int size) { return static_cast<int>((v - origin) / size); }

// Corners may come in either order, and both end cells are included.
void SetRectangle(int id, int x1, int y1, int x2, int y2, int32_t value) {
  CGrid *g = Grid_Get(id);
  if (g == nullptr) return;
  // The first cell may clamp to one past the end and the last to -1, which leaves the loops empty
  // for a rectangle well outside. With left 0, width 32 and 10 columns, x from 400 to 500 gives 12
  // and 15, clamped to 10 and 9.
  const int c0 = Clamp(CellOf(x1 < x2 ? x1 : x2, g->left, g->cellWidth), 0, g->hcells);
  const int c1 = Clamp(CellOf(x1 < x2 ? x2 : x1, g->left, g->cellWidth), -1, g->hcells - 1);
  const int r0 = Clamp(CellOf(y1 < y2 ? y1 : y2, g->top, g->cellHeight), 0, g->vcells);
  const int r1 = Clamp(CellOf(y1 < y2 ? y2 : y1, g->top, g->cellHeight), -1, g->vcells - 1);
  for (int i = c0; i <= c1; ++i)
    for (int j = r0; j <= r1; ++j) g->cells[Index(g, i, j)] = value;
}

bool PointCell(const CGrid *g, int x, int y, int *i, int *j) {
  // Tested before dividing, because the division truncates toward zero: 5 pixels left of the grid
  // would otherwise count as column 0.
  if (x < g->left || y < g->top) return false;
  // The far edge is exclusive. An empty grid therefore contains no point, and a search never
  // divides by zero rows.
  if (static_cast<int64_t>(x) >= static_cast<int64_t>(g->left) + static_cast<int64_t>(g->hcells) * g->cellWidth)
    return false;
  if (static_cast<int64_t>(y) >= static_cast<int64_t>(g->top) + static_cast<int64_t>(g->vcells) * g->cellHeight)
    return false;
  *i = CellOf(x, g->left, g->cellWidth);
  *j = CellOf(y, g->top, g->cellHeight);
  return true;
}

// True only for a free cell that the current search has not marked yet.
bool Open(const CGrid *g, int i, int j) { return Inside(g, i, j) && g->cells[Index(g, i, j)] == 0; }

// Marks the cell as it is queued, not when it is popped, so no cell enters the queue twice.
void Reach(CGrid *g, int i, int j, int mark) {
  g->cells[Index(g, i, j)] = mark;
  GridQueue_Push(Index(g, i, j));
}

// Room coordinate of a cell edge, widened against overflow.
float Edge(int origin, int index, int size) {
  return static_cast<float>(static_cast<int64_t>(origin) + static_cast<int64_t>(index) * size);
}

bool HasMark(const CGrid *g, int i, int j, int mark) { return Inside(g, i, j) && g->cells[Index(g, i, j)] == mark; }

// Turns marked cells back into free ones; blocked cells are negative and keep their value.
void ClearMarks(CGrid *g) {
  for (int k = 0; k < g->cellCount; ++k)
    if (g->cells[k] > 0) g->cells[k] = 0;
}

} // namespace

CGrid::CGrid(int l, int t, int h, int v, int w, int hh)
    : left(l), top(t), cellWidth(w), cellHeight(hh), hcells(h), vcells(v), cells(nullptr), cellCount(h * v) {
  // The array starts zeroed, so all cells are free. At least one element is requested, so null
  // cells can only mean that the allocation failed.
  cells = new (std::nothrow) int32_t[cellCount > 0 ? cellCount : 1]();
}

CGrid::~CGrid() { delete[] cells; }

int Grid_Create(int left, int top, int hcells, int vcells, int cellWidth, int cellHeight) {
  if (cellWidth < 1 || cellHeight < 1 || hcells < 0 || vcells < 0) return -1;
  // The cell count and the grid's extent in pixels must both fit in 32 bits.
  const int64_t cells = static_cast<int64_t>(hcells) * vcells;
  if (cells > INT32_MAX) return -1;
  const int id = SlotTable_Claim(g_Grids);
  CGrid *g = new CGrid(left, top, hcells, vcells, cellWidth, cellHeight);
  if (g->cells == nullptr) { // too large to hold
    delete g;
    return -1;
  }
  // Stored only once the cells exist, so a grid found through Grid_Get has an array to work on.
  g_Grids[id] = g;
  return id;
}

CGrid *Grid_Get(int id) { return id >= 0 && id < static_cast<int>(g_Grids.size()) ? g_Grids[id] : nullptr; }

void Grid_Destroy(int id) {
  CGrid *g = Grid_Get(id);
  if (g == nullptr) return;
  delete g;
  g_Grids[id] = nullptr;
}

void Grid_ClearAll(int id) {
  if (CGrid *g = Grid_Get(id)) std::memset(g->cells, 0, sizeof(int32_t) * static_cast<size_t>(g->cellCount));
}

void Grid_ClearCell(int id, int column, int row) { SetCell(id, column, row, 0); }
void Grid_AddCell(int id, int column, int row) { SetCell(id, column, row, kBlocked); }

// Cells outside the grid, and cells of a missing grid, read as blocked.
int Grid_GetCell(int id, int column, int row) {
  const CGrid *g = Grid_Get(id);
  if (g == nullptr || !Inside(g, column, row)) return kBlocked;
  return g->cells[Index(g, column, row)];
}

void Grid_ClearRectangle(int id, int x1, int y1, int x2, int y2) { SetRectangle(id, x1, y1, x2, y2, 0); }
void Grid_AddRectangle(int id, int x1, int y1, int x2, int y2) { SetRectangle(id, x1, y1, x2, y2, kBlocked); }

// Without precise, each cell under the bounding box is blocked; with it, a cell must also collide
// with the instance itself.
void Grid_AddInstances(int id, CInstance *instance, bool precise) {
  CGrid *g = Grid_Get(id);
  if (g == nullptr || instance == nullptr) return;
  const InstanceBoundingBox box = instance->GetBoundingBox();
  const int c0 = Clamp(CellOf(box.left, g->left, g->cellWidth), 0, g->hcells);
  const int c1 = Clamp(CellOf(box.right, g->left, g->cellWidth), -1, g->hcells - 1);
  const int r0 = Clamp(CellOf(box.top, g->top, g->cellHeight), 0, g->vcells);
  const int r1 = Clamp(CellOf(box.bottom, g->top, g->cellHeight), -1, g->vcells - 1);
  for (int i = c0; i <= c1; ++i)
    for (int j = r0; j <= r1; ++j) {
      int32_t &cell = g->cells[Index(g, i, j)];
      if (!precise) {
        cell = kBlocked;
        continue;
      }
      if (cell == kBlocked) continue;
      const float x1 = Edge(g->left, i, g->cellWidth), y1 = Edge(g->top, j, g->cellHeight);
      // The tested area stops one pixel short of the next cell: with left 0 and width 32, column 0
      // covers 0 to 31.
      if (instance->CollisionRectangle(x1, y1, Edge(g->left, i + 1, g->cellWidth) - 1,
                                       Edge(g->top, j + 1, g->cellHeight) - 1, true))
        cell = kBlocked;
    }
}

// Returns true when a route was found. The path is changed only then; a failed search leaves its
// old points in place.
bool Grid_Path(int id, CPath *path, int xStart, int yStart, int xGoal, int yGoal, bool diagonal) {
  CGrid *g = Grid_Get(id);
  if (g == nullptr || path == nullptr) return false;
  GridQueue_Reset();
  int si, sj, gi, gj;
  if (!PointCell(g, xStart, yStart, &si, &sj) || !PointCell(g, xGoal, yGoal, &gi, &gj)) return false;
  if (g->cells[Index(g, si, sj)] == kBlocked || g->cells[Index(g, gi, gj)] == kBlocked) return false;
  // The start gets 1 because 0 means free. A cell's mark is thus its number of steps from the
  // start plus one.
  Reach(g, si, sj, 1);
  bool found = false;
  for (int cell = GridQueue_Pop(); cell >= 0; cell = GridQueue_Pop()) {
    const int i = cell / g->vcells, j = cell % g->vcells;
    if (i == gi && j == gj) {
      found = true;
      break;
    }
    const int v = g->cells[cell] + 1;
    // The neighbours are sampled before any is marked, since Reach would make the straight ones
    // look closed to the diagonal tests below.
    const bool l = Open(g, i - 1, j), r = Open(g, i + 1, j), u = Open(g, i, j - 1), d = Open(g, i, j + 1);
    const bool ul = Open(g, i - 1, j - 1), ur = Open(g, i + 1, j - 1), dl = Open(g, i - 1, j + 1),
               dr = Open(g, i + 1, j + 1);
    if (l) Reach(g, i - 1, j, v);
    if (r) Reach(g, i + 1, j, v);
    if (u) Reach(g, i, j - 1, v);
    if (d) Reach(g, i, j + 1, v);
    if (diagonal) {
      // A diagonal step needs both straight neighbours beside it open, so the search does not
      // squeeze past a blocked corner.
      if (dl && d && l) Reach(g, i - 1, j + 1, v);
      if (ul && u && l) Reach(g, i - 1, j - 1, v);
      if (dr && d && r) Reach(g, i + 1, j + 1, v);
      if (ur && u && r) Reach(g, i + 1, j - 1, v);
    }
  }
  if (found) {
    path->ClearPoints();
    path->SetKind(0);
    path->SetClosed(false);
    // The route is built from goal to start and reversed at the end. The exact end points are
    // used, with cell centres between them.
    path->AddPoint(static_cast<float>(xGoal), static_cast<float>(yGoal), kRouteSpeed);
    int i = gi, j = gj;
    static const int kStraight[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    static const int kDiagonal[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    while (!(i == si && j == sj)) {
      const int m = g->cells[Index(g, i, j)];
      bool stepped = false;
      for (int k = 0; k < 8 && !stepped; ++k) {
        if (k >= 4 && !diagonal) break;
        const int *o = k < 4 ? kStraight[k] : kDiagonal[k - 4];
        // Each step goes to a neighbour marked one lower, straight ones first, so the walk ends at
        // the start cell.
        if (HasMark(g, i + o[0], j + o[1], m - 1)) {
          i += o[0];
          j += o[1];
          stepped = true;
        }
      }
      if (!stepped) break; // cannot happen with marks from one search; never loop
      // The start cell's centre is left out, because the exact start point follows. Column 3 of
      // width 32 with left 0 has its centre at 96 + 16 = 112.
      if (!(i == si && j == sj))
        path->AddPoint(Edge(g->left, i, g->cellWidth) + static_cast<float>(g->cellWidth / 2),
                       Edge(g->top, j, g->cellHeight) + static_cast<float>(g->cellHeight / 2), kRouteSpeed);
    }
    path->AddPoint(static_cast<float>(xStart), static_cast<float>(yStart), kRouteSpeed);
    path->Reverse();
  }
  // Needed after failed searches too: leftover marks would look like closed cells to the next one.
  ClearMarks(g);
  GridQueue_Reset();
  return found;
}

void Grid_Draw(int id) {
  const CGrid *g = Grid_Get(id);
  if (g == nullptr) return;
  for (int i = 0; i < g->hcells; ++i)
    for (int j = 0; j < g->vcells; ++j) {
      const uint32_t c = g->cells[Index(g, i, j)] == kBlocked ? kRed : kGreen;
      Draw_RectangleColour(Edge(g->left, i, g->cellWidth), Edge(g->top, j, g->cellHeight),
                           Edge(g->left, i + 1, g->cellWidth), Edge(g->top, j + 1, g->cellHeight), c, c, c, c, false);
    }
}

void Grid_ToDSGrid(int id, int dsGrid) {
  int count = 0;
  CDS_Grid **table = DS_GetGridTable(&count);
  const CGrid *g = Grid_Get(id);
  CDS_Grid *ds = (table != nullptr && dsGrid >= 0 && dsGrid < count) ? table[dsGrid] : nullptr;
  if (g == nullptr || ds == nullptr) {
    ShowRuntimeError("Invalid source or destination grid", false);
    return;
  }
  // The sizes must match exactly, so that every cell has its counterpart; on a mismatch nothing is
  // copied.
  if (ds->Width() != g->hcells || ds->Height() != g->vcells) {
    ShowRuntimeError("Error, grid sizes do not match (mp_grid_to_ds_grid) ", false);
    return;
  }
  for (int j = 0; j < g->vcells; ++j)
    for (int i = 0; i < g->hcells; ++i) {
      const ScriptValue v = MakeReal(static_cast<double>(g->cells[Index(g, i, j)]));
      ds->Set(i, j, &v);
    }
}

void Grid_FreeAll() {
  for (CGrid *g : g_Grids) delete g;
  g_Grids.clear();
  g_Grids.shrink_to_fit();
  delete[] g_Queue.storage;
  // Back to null storage and zero capacity, so the next push allocates afresh.
  g_Queue = SearchQueue{};
}

// ---------------------------------------------------------------------------
// The search queue

void GridQueue_Reset() { g_Queue.read = g_Queue.write = g_Queue.count = 0; }

void GridQueue_Push(int cell) {
  // One place always stays empty, so 4096 places hold 4095 entries: with write at 4095 and read at
  // 0, the next push grows the queue first.
  if (g_Queue.storage == nullptr || ((g_Queue.write + 1) & (g_Queue.capacity - 1)) == g_Queue.read) GridQueue_Grow();
  g_Queue.storage[g_Queue.write] = cell;
  g_Queue.write = (g_Queue.write + 1) & (g_Queue.capacity - 1);
  ++g_Queue.count;
}

int GridQueue_Pop() {
  // Cell indices are never negative, so -1 can only mean an empty queue, which ends the search
  // loop.
  if (g_Queue.count == 0) return -1;
  const int v = g_Queue.storage[g_Queue.read];
  g_Queue.read = (g_Queue.read + 1) & (g_Queue.capacity - 1);
  --g_Queue.count;
  return v;
}

void GridQueue_Grow() {
  const int capacity = g_Queue.storage == nullptr ? kFirstQueueCapacity : g_Queue.capacity * 2;
  int *storage = new int[capacity]();
  // Copies in queue order, which unwraps the ring. With capacity 4096 and read at 10, entry 4086
  // comes from old place 0. The new queue starts at 0 and writes at count.
  for (int k = 0; k < g_Queue.count; ++k) storage[k] = g_Queue.storage[(g_Queue.read + k) & (g_Queue.capacity - 1)];
  delete[] g_Queue.storage;
  g_Queue.storage = storage;
  g_Queue.capacity = capacity;
  g_Queue.read = 0;
  g_Queue.write = g_Queue.count;
}

int GridQueue_Capacity() { return g_Queue.capacity; }
