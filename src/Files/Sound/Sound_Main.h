// The legacy sound table, the per-frame sound tick and the sound module's
// start-up hooks.
#pragma once

#include "Platform/cARRAY.h"

#include <cstdint>

class CSound;
class IniFile;

extern int g_SoundCount;
extern cARRAY_CLASS<CSound> g_SoundRecords;
extern cARRAY_MEMORY<char *> g_SoundNames;

// Chunk readers; offsets count from `base`, whose `baseLength` bytes hold the container.
bool Sound_Init(const uint8_t *chunk, uint32_t length, const uint8_t *base, uint32_t baseLength);
bool Wave_Init(const uint8_t *chunk, uint32_t length, const uint8_t *base, uint32_t baseLength);
bool Sound_Prepare();
bool Sound_Exists(int index);
CSound *Sound_Get(int index);
char *Sound_GetName(int index); // a new copy the caller frees; null for an unnamed entry
int Sound_Find(const char *name);
int Sound_Add(const char *path, int kind, bool preload);
bool Sound_Replace(int index, const char *path, int kind, bool preload);
bool Sound_Delete(int index);
int Sound_Number();
void Sound_ClearTable(); // every record destroyed, every name freed, count 0
const char *Sound_GetFileName(int index);
double Sound_GetVolume(int index);

// Called by the main loop once per frame, also while the game is paused.
void SoundTick();
void Sound_PlatformInit();
void Sound_ReadIniOptions(IniFile *ini);

// Hands the sound chunks to the archive loader's reader table and the sound
// steps to its start-up sequence.
void Sound_Install();
