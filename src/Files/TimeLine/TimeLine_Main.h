// The timeline table. Deleting a timeline removes it: later timelines move
// down one index.
#pragma once

#include "Files/TimeLine/TimeLine_Class.h"

#include <cstdint>

void TimeLine_Init();
bool TimeLine_Load(const uint8_t *data, uint32_t size, uint8_t *image);
bool TimeLine_Prepare();
int TimeLine_Count();
bool TimeLine_Exists(int index);
const char *TimeLine_GetName(int index);
int TimeLine_Find(const char *name);
CTimeLine *TimeLine_Data(int index);
int TimeLine_Add();
bool TimeLine_Delete(int index);
void TimeLine_FreeAll();
void TimeLine_Shutdown();
// Hands the loader the time line chunk: its reader, the table emptied before a
// load, the actions compiled after it and the table freed with the game data.
void TimeLine_InstallChunk();
