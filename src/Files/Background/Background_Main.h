// The background table: every background by index, with the index rules of
// the sprite table.
#pragma once

#include "Files/Background/Background_Class.h"

#include <cstdint>

extern int g_BackgroundCount;
extern CBackground **g_Backgrounds;
extern char **g_BackgroundNames;

void Background_FreeAll();
bool Background_Load(const uint8_t *data, uint32_t size, uint8_t *image);
void Background_InitTextures();
bool Background_Exists(int index);
const char *Background_GetName(int index);
int Background_Find(const char *name);
CBackground *Background_Data(int index);
bool Background_Delete(int index);
bool Background_Assign(int destination, int source);
int Background_New();
void Background_Shutdown();
