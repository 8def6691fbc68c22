// Asynchronous buffer saves and loads, one at a time or gathered into a named
// group. A started request runs at the next asynchronous pass of the game
// loop, which then raises the save/load event (other-event 72) with its id,
// status and error.
#pragma once

#include <cstdint>

constexpr int ASYNC_REQUEST_FINISHED = 7;
constexpr int ASYNC_EVENT_SAVE_LOAD = 72;

struct AsyncSaveLoadEntry {
  AsyncSaveLoadEntry *next; // the next (older) entry
  int bufferHandle;         // loads: the receiving buffer, told from a later one by its serial
  uint32_t bufferSerial;
  char *name;
  uint8_t *bytes; // saves: the bytes to write, copied when the entry was made
  int32_t size;   // saves: the byte count (-1: the range was refused); loads: the count (negative: all)
  int32_t offset;
};

struct ASYNC_SAVE_LOAD_REQ_CONTEXT {
  int id;
  int state;
  ASYNC_SAVE_LOAD_REQ_CONTEXT *next;
  AsyncSaveLoadEntry *entries; // newest first; owned
  char *groupName;             // owned
  bool isSave;
  int32_t status; // 1, or 0 once an entry failed
  int32_t error;
  bool showDialog;
};

// Seams filled by the networking layer. The request list's next request id
// (null: ids are counted here from 1); the delivery of event 72 with the
// async_load map {"id", "status", "error"} (null: the result is dropped).
extern int (*g_AsyncRequestIdHook)();
extern void (*g_AsyncSaveLoadEventHook)(int id, int status, int error);

int StartAsyncSaveLoad(bool isSave, AsyncSaveLoadEntry *entries, const char *groupName, bool showDialog);
void AsyncSaveLoad_Process(ASYNC_SAVE_LOAD_REQ_CONTEXT *context);
void AsyncSaveLoad_Delete(ASYNC_SAVE_LOAD_REQ_CONTEXT *context);
// The per-step pass (called by the asynchronous pass of the game loop): runs
// every started request, delivers its event and deletes it.
void AsyncSaveLoad_Tick();
int AsyncSaveLoad_PendingRequests();

void InitBufferAsyncFunctions();
