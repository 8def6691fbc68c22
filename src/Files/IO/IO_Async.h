// Asynchronous requests: every answer that reaches game code later than the
// call that asked for it (HTTP transfers, dialog answers, buffer saves and
// loads, posted event maps) is one request record in one global list. Once
// per step the game loop's asynchronous pass (Async_Tick, Run_Async.h) drains
// the list: each finished record is delivered as an asynchronous other-event
// with its ds_map in async_load, then the map and the record are destroyed.
//
// The same module keeps the file white list: paths and path prefixes that
// the save-area mapping uses unchanged.
#pragma once

#include <cstdint>

constexpr int ASYNC_STATE_STARTED = 1;
constexpr int ASYNC_STATE_PROGRESS = 3;
constexpr int ASYNC_STATE_FINISHED = 7;
constexpr int ASYNC_STATE_WAITING_BODY = 8;    // an HTTP request queued with a body
constexpr int ASYNC_STATE_WAITING_NO_BODY = 9; // an HTTP request queued without one

// The other-event subtype of HTTP answers and progress reports.
constexpr int ASYNC_EVENT_HTTP = 62;

struct HTTP_REQ_CONTEXT;
struct DSMapPair; // IO_Main.h
// Fills *mapIndex with the async_load map (or leaves -1) and returns the
// other-event subtype to raise.
using AsyncProcessFn = int (*)(HTTP_REQ_CONTEXT *record, void *userData, int *mapIndex);
using AsyncCleanupFn = void (*)(HTTP_REQ_CONTEXT *record);
// Called every time the dispatch walk passes the listed, active record.
using AsyncFrameFn = void (*)(HTTP_REQ_CONTEXT *record);

struct HTTP_REQ_CONTEXT {
  // Links the record at the head of the request list with the next id; the
  // dispatch deletes it once it has been delivered.
  HTTP_REQ_CONTEXT(const char *url, int resultLength, AsyncProcessFn process, AsyncCleanupFn cleanup, void *userData);
  virtual ~HTTP_REQ_CONTEXT();
  HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT &) = delete;
  HTTP_REQ_CONTEXT &operator=(const HTTP_REQ_CONTEXT &) = delete;

  HTTP_REQ_CONTEXT *next; // the next (older) record
  bool active;
  int state;
  AsyncProcessFn process;
  AsyncCleanupFn cleanup;
  AsyncFrameFn perFrame;
  void *userData;
  char *url;
  int id;
  int httpStatus;
  int headersMap; // owned ds_map, -1 for none
  int kindFlag;   // 1 for dialog requests
  char *result;   // owned (MemoryManager)
  int resultSize;
  int bytesReceived;
  int contentLength;
  // The slot serial of headersMap when it was made: the record destroys only
  // that map, never one the game made in the same slot after destroying it.
  uint32_t headersSerial;

  // Takes the ds_map of `map` as the record's response headers map.
  void OwnHeadersMap(int map);
};

// The id the next record will take (built-ins that return a request id read
// it just before they make the record); the take form is for producers that
// answer without a record of their own.
int Async_PeekRequestId();
int Async_TakeRequestId();

HTTP_REQ_CONTEXT *Async_RequestList();
// Takes a record out of the list without delivering it; the caller deletes it.
void Async_Unlink(HTTP_REQ_CONTEXT *record);

// A finished record that raises the event `subtype` with the map at the next
// dispatch (or in the running one); the map belongs to the dispatch.
void Async_PostMapEvent(int mapIndex, int subtype);
// A new ds_map of the pairs, for an event map (gamepad discovered and lost,
// dialog answers); returns its index.
int Async_MapFromPairs(int count, const DSMapPair *pairs);
// The same, and what the event leaves besides its map (a buffer: handle
// and slot serial) is released after the event, or at shutdown.
using AsyncReleaseFn = void (*)(int handle, uint32_t serial);
void Async_PostMapEventReleasing(int mapIndex, int subtype, AsyncReleaseFn release, int handle, uint32_t serial);
// A finished record whose own process callback makes the map; no cleanup.
void Async_PostCallbackEvent(AsyncProcessFn process, void *userData);

// The user data of a posted map event, and its two callbacks.
struct AsyncMapEventData {
  int map;
  int subtype;
  AsyncReleaseFn release; // null: nothing to release
  int handle;
  uint32_t serial;
  bool delivered;
};
int Async_MapEventProcess(HTTP_REQ_CONTEXT *record, void *userData, int *mapIndex);
void Async_MapEventCleanup(HTTP_REQ_CONTEXT *record);

// The map of a progress report of a record in state 3 ("id", "status" 1,
// "url", "contentLength", "sizeDownloaded"); returns the HTTP subtype.
int HTTP_ProgressEvent(HTTP_REQ_CONTEXT *record, void *userData, int *mapIndex);

// The drain of one step. The walk goes once from the newest record to the
// oldest: each record present when it began is visited once (its per-frame
// callback, then a finished record is delivered, raising its event through
// raiseEvent, or a state-3 record reports its progress), and the records
// posted while one of them is delivered are delivered right after it; what
// those deliveries post waits for the next step, so a step always ends.
void Async_Dispatch(void (*raiseEvent)(int subtype));
// Releases the list at shutdown: every record still listed is deleted with
// its cleanup callback and without its event.
void Async_Shutdown();

// The per-step work that other subsystems start from the asynchronous pass,
// in this order, before the drain. Each may stay null.
struct AsyncPumpHooks {
  void (*iapProcessEvents)();
  void (*pushProcessEvents)();
  void (*processScriptCallbacks)();
  void (*httpPoll)();
};
extern AsyncPumpHooks g_AsyncPumps;

// The file white list.
struct WhitelistEntry {
  WhitelistEntry *next;
  char *text;
  bool prefix;
};
extern WhitelistEntry *g_FileWhitelist;
void Whitelist_Add(WhitelistEntry **list, const char *text, bool prefix);
bool Whitelist_Match(const WhitelistEntry *list, const char *path);
bool Whitelist_MatchPrefix(const WhitelistEntry *list, const char *path);
void Whitelist_Free(WhitelistEntry **list);
