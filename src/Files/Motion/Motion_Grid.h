// Motion-planning grids: equal cells over the room, blocked by cell, by
// rectangle or by the instances on them, searched breadth-first for a
// shortest route that is written into a path. Between searches every cell
// is 0 (free) or -1 (blocked); the marks of a search live in the cells.
#pragma once

#include <cstdint>

class CInstance;
class CPath;

class CGrid {
public:
  CGrid(int left, int top, int hcells, int vcells, int cellWidth, int cellHeight);
  virtual ~CGrid();
  CGrid(const CGrid &) = delete;
  CGrid &operator=(const CGrid &) = delete;

  int32_t left, top;
  int32_t cellWidth, cellHeight;
  int32_t hcells, vcells;
  int32_t *cells;
  int32_t cellCount;
};

// -1 (no grid) for cell sizes below 1, negative counts or a cell count that
// does not fit.
int Grid_Create(int left, int top, int hcells, int vcells, int cellWidth, int cellHeight);
CGrid *Grid_Get(int id);
void Grid_Destroy(int id);
void Grid_ClearAll(int id);
void Grid_ClearCell(int id, int column, int row);
void Grid_AddCell(int id, int column, int row);
int Grid_GetCell(int id, int column, int row);
void Grid_ClearRectangle(int id, int x1, int y1, int x2, int y2);
void Grid_AddRectangle(int id, int x1, int y1, int x2, int y2);
void Grid_AddInstances(int id, CInstance *instance, bool precise);
bool Grid_Path(int id, CPath *path, int xStart, int yStart, int xGoal, int yGoal, bool diagonal);
void Grid_Draw(int id);
void Grid_ToDSGrid(int id, int dsGrid);
void Grid_FreeAll();

void GridQueue_Reset();
void GridQueue_Push(int cell);
int GridQueue_Pop();
void GridQueue_Grow();
int GridQueue_Capacity();
