// The path table: every path of the game by index with its name, filled from
// the archive's "PATH" chunk and grown at run time. Slots emptied by
// Path_Delete are never reused: Path_Add and Path_Duplicate always append.
#pragma once

#include "Files/Path/Path_Class.h"

#include <cstdint>

class CMemoryStream;

void Path_Init();
void Path_Clear();
void Path_FreeAll();
// The "PATH" chunk reader: a damaged record fails the load naming PATH.
bool Path_Load(const uint8_t *data, uint32_t size, uint8_t *image);
bool Path_LoadFromStream(CMemoryStream *stream);
int Path_Count();
bool Path_Exists(int index);
CPath *Path_Data(int index);
const char *Path_GetName(int index);
int Path_Find(const char *name);
int Path_Add();
// What an instance on a path asks: false for a missing path; the point at
// position t (0..1) and its speed value in percent.
bool Path_InstanceInfo(int index, float *length);
void Path_InstancePosition(int index, float t, float *x, float *y, float *speed);
bool Path_Delete(int index);
int Path_Duplicate(int index);
bool Path_Assign(int destination, int source);

// Registers the chunk reader and fills the start-up, load, shutdown and
// instance callback tables of the path table.
void Path_Install();
