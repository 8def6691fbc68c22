// Saved games: the container with its run-state block, the saving into a
// buffer or a file, and the load queued for the start of the next step.
#pragma once

class IBuffer;

constexpr int SAVE_BLOCK_TAG = 851;

void Run_SaveGame(const char *fileName);
bool Run_LoadGame(const char *fileName);
bool Run_SaveGameToBuffer(int handle);
bool Run_QueueLoadFromBuffer(int handle);
bool Run_ProcessQueuedLoad();

void Run_SaveGlobals(IBuffer *buffer);
bool Run_LoadGlobals(IBuffer *buffer);
void Run_SaveRooms(IBuffer *buffer);
bool Run_LoadRooms(IBuffer *buffer);

// The load queue, for the shutdown and for tests.
bool Run_LoadQueued();
void Run_ClearQueuedLoad();
