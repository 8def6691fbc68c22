// Asynchronous buffer saves and loads, one at a time or gathered into a named
// group. A started request is a record of the asynchronous request list; it
// runs at the next dispatch of the game loop, which then raises the save/load
// event (other-event 72) with its id, status and error.
#pragma once

#include "Files/IO/IO.h"

#include <cstdint>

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

struct ASYNC_SAVE_LOAD_REQ_CONTEXT : HTTP_REQ_CONTEXT {
  ASYNC_SAVE_LOAD_REQ_CONTEXT(AsyncSaveLoadEntry *entries, const char *groupName, bool isSave, bool showDialog);
  ~ASYNC_SAVE_LOAD_REQ_CONTEXT() override;

  AsyncSaveLoadEntry *entries; // newest first; owned
  char *groupName;             // owned
  bool isSave;
  int32_t status; // 1, or 0 once an entry failed
  int32_t error;
  bool showDialog;
};

int StartAsyncSaveLoad(bool isSave, AsyncSaveLoadEntry *entries, const char *groupName, bool showDialog);
// Posts the event map of a buffer the event hands over (an audio recording):
// the buffer is deleted after the event, never one the game made in its
// slot since.
void Async_PostMapBufferEvent(int mapIndex, int bufferIndex, int subtype);
// The worker, run by the dispatch: writes or reads every entry, then marks
// the request finished.
void AsyncSaveLoad_Process(HTTP_REQ_CONTEXT *context);
// The map {"id", "status", "error"} of a finished request; returns 72.
int AsyncSaveLoad_EventMap(HTTP_REQ_CONTEXT *context, void *userData, int *mapIndex);
// Started requests not yet delivered.
int AsyncSaveLoad_PendingRequests();

void InitBufferAsyncFunctions();
