#include "Files/IO/IO_Async.h"

#include "Files/IO/IO_Main.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Files/Support/Support.h"
#include "Files/Variable/Variable.h"
#include "Platform/Console.h"
#include "Platform/MemoryManager.h"

#include <climits>
#include <cstring>
#include <strings.h>

AsyncPumpHooks g_AsyncPumps = {};
WhitelistEntry *g_FileWhitelist = nullptr;

namespace {

const char *const kModule = "Files/IO/IO_Async";

HTTP_REQ_CONTEXT *g_Requests = nullptr; // newest first
int g_RequestIdCounter = 0;

char *CopyText(const char *text) {
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text) + 1;
  char *copy = static_cast<char *>(MemoryManager_Alloc(n, kModule, __LINE__, 0));
  std::memcpy(copy, text, n);
  return copy;
}

// Records the walk has yet to reach: the place of the step's walk and of
// the walk over one delivery's posts. A record taken out of the list moves
// a place that names it on to its successor, so the walk never follows a
// record that is gone.
HTTP_REQ_CONTEXT *g_WalkPlaces[2] = {nullptr, nullptr};
// The event raiser of the running drain.
void (*g_RaiseEvent)(int subtype) = nullptr;

void Unlink(HTTP_REQ_CONTEXT *record) {
  for (HTTP_REQ_CONTEXT *&place : g_WalkPlaces)
    if (place == record) place = record->next;
  for (HTTP_REQ_CONTEXT **p = &g_Requests; *p != nullptr; p = &(*p)->next) {
    if (*p == record) {
      *p = record->next;
      record->next = nullptr;
      return;
    }
  }
}

// The event, then the map: only the map handed to the event is destroyed,
// never one the game made in the same slot after destroying this one.
void Deliver(int subtype, int map) {
  CDS_Map *handed = DS_MapTable.Get(map);
  uint32_t serial = DS_MapTable.Serial(map);
  AsyncLoadMap = map;
  if (subtype >= 60 && g_RaiseEvent != nullptr) g_RaiseEvent(subtype);
  if (handed != nullptr && DS_MapTable.Get(map) == handed && DS_MapTable.Serial(map) == serial) DS_MapFree(map);
  AsyncLoadMap = -1;
}

// One visit of a listed record; true when it raised an event.
bool Visit(HTTP_REQ_CONTEXT *r) {
  if (!r->active) return false;
  if (r->perFrame != nullptr) r->perFrame(r);
  if (r->state == ASYNC_STATE_FINISHED) {
    Unlink(r);
    AsyncLoadMap = -1;
    int map = -1;
    int subtype = r->process != nullptr ? r->process(r, r->userData, &map) : 0;
    Deliver(subtype, map);
    if (r->cleanup != nullptr) r->cleanup(r);
    delete r;
    return true;
  }
  if (r->state == ASYNC_STATE_PROGRESS && r->process != nullptr) {
    AsyncLoadMap = -1;
    int map = -1;
    int subtype = HTTP_ProgressEvent(r, r->userData, &map);
    Deliver(subtype, map);
    return true;
  }
  return false;
}

// Walks from the head to the first record older than `firstId`, on walk
// place `level`. On the step's walk (level 0) the records an event posts are
// walked (level 1) right after that event; theirs wait for the next step.
void Walk(int level, int firstId) {
  g_WalkPlaces[level] = g_Requests;
  while (HTTP_REQ_CONTEXT *r = g_WalkPlaces[level]) {
    if (r->id < firstId) break;
    g_WalkPlaces[level] = r->next;
    // Ids only grow and every record joins at the head, so what this visit
    // posts sits in front of the list, from the id the counter holds now.
    int postedFrom = Async_PeekRequestId();
    if (Visit(r) && level == 0 && Async_PeekRequestId() != postedFrom) Walk(1, postedFrom);
  }
  g_WalkPlaces[level] = nullptr;
}

// A ".." component would climb out of a white-listed folder.
bool ClimbsOut(const char *path) {
  for (const char *p = path; (p = std::strstr(p, "..")) != nullptr; p += 2) {
    bool starts = p == path || p[-1] == '/' || p[-1] == '\\';
    bool ends = p[2] == '\0' || p[2] == '/' || p[2] == '\\';
    if (starts && ends) return true;
  }
  return false;
}

// A prefix takes in whole components only. The file layer asks with resolved
// paths, so an entry also matches in its own resolved form.
bool EntryMatches(const WhitelistEntry *e, const char *path) {
  auto matches = [e, path](const char *text) {
    return e->prefix ? PathWithinFolder(path, text, true) : strcasecmp(path, text) == 0;
  };
  char place[LOADSAVE_PATH_CAPACITY];
  return matches(e->text) || (RealPlace(place, sizeof place, e->text) && matches(place));
}

bool Matches(const WhitelistEntry *list, const char *path, bool prefixOnly) {
  if (path == nullptr || ClimbsOut(path)) return false;
  for (const WhitelistEntry *e = list; e != nullptr; e = e->next)
    if ((e->prefix || !prefixOnly) && EntryMatches(e, path)) return true;
  return false;
}

} // namespace

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char *urlText, int resultLength, AsyncProcessFn processFn,
                                   AsyncCleanupFn cleanupFn, void *data)
    : next(g_Requests), active(true), state(ASYNC_STATE_STARTED), process(processFn), cleanup(cleanupFn),
      perFrame(nullptr), userData(data), url(CopyText(urlText)), id(g_RequestIdCounter++), httpStatus(200),
      headersMap(-1), kindFlag(0), result(nullptr), resultSize(0), bytesReceived(0), contentLength(-1),
      headersSerial(0) {
  if (resultLength > 0) {
    result = static_cast<char *>(MemoryManager_Alloc(static_cast<size_t>(resultLength), kModule, __LINE__, 0));
    std::memset(result, 0xFF, static_cast<size_t>(resultLength));
    resultSize = resultLength;
  }
  g_Requests = this;
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT() {
  MemoryManager_Free(result);
  MemoryManager_Free(url);
  if (headersMap != -1 && DS_MapTable.Valid(headersMap) && DS_MapTable.Serial(headersMap) == headersSerial)
    DS_MapFree(headersMap);
}

void HTTP_REQ_CONTEXT::OwnHeadersMap(int map) {
  headersMap = map;
  headersSerial = DS_MapTable.Serial(map);
}

int Async_PeekRequestId() { return g_RequestIdCounter; }
int Async_TakeRequestId() { return g_RequestIdCounter++; }
HTTP_REQ_CONTEXT *Async_RequestList() { return g_Requests; }
void Async_Unlink(HTTP_REQ_CONTEXT *record) { Unlink(record); }

int Async_MapEventProcess(HTTP_REQ_CONTEXT *, void *userData, int *mapIndex) {
  auto *data = static_cast<AsyncMapEventData *>(userData);
  data->delivered = true;
  *mapIndex = data->map;
  return data->subtype;
}

void Async_MapEventCleanup(HTTP_REQ_CONTEXT *record) {
  auto *data = static_cast<AsyncMapEventData *>(record->userData);
  if (data == nullptr) return;
  // A map never handed to its event (dropped at shutdown) is still ours; one
  // that was handed over the dispatch has destroyed already.
  if (!data->delivered && DS_MapTable.Valid(data->map)) DS_MapFree(data->map);
  if (data->release != nullptr) data->release(data->handle, data->serial);
  MemoryManager_Free(data);
  record->userData = nullptr;
}

void Async_PostMapEventReleasing(int mapIndex, int subtype, AsyncReleaseFn release, int handle, uint32_t serial) {
  auto *data = static_cast<AsyncMapEventData *>(MemoryManager_Alloc(sizeof(AsyncMapEventData), kModule, __LINE__, 0));
  *data = {mapIndex, subtype, release, handle, serial, false};
  auto *record = new HTTP_REQ_CONTEXT(nullptr, 0, Async_MapEventProcess, Async_MapEventCleanup, data);
  record->state = ASYNC_STATE_FINISHED;
}

void Async_PostMapEvent(int mapIndex, int subtype) { Async_PostMapEventReleasing(mapIndex, subtype, nullptr, -1, 0); }

void Async_PostCallbackEvent(AsyncProcessFn process, void *userData) {
  auto *record = new HTTP_REQ_CONTEXT(nullptr, 0, process, nullptr, userData);
  record->state = ASYNC_STATE_FINISHED;
}

int HTTP_ProgressEvent(HTTP_REQ_CONTEXT *record, void *, int *mapIndex) {
  *mapIndex = DS_MapCreateFromPairs(5, "id", static_cast<double>(record->id), nullptr, "status", 1.0, nullptr, "url",
                                    0.0, record->url != nullptr ? record->url : "", "contentLength",
                                    static_cast<double>(record->contentLength), nullptr, "sizeDownloaded",
                                    static_cast<double>(record->bytesReceived), nullptr);
  return ASYNC_EVENT_HTTP;
}

void Async_Dispatch(void (*raiseEvent)(int subtype)) {
  // A drain started from an event of the running one raises as it does.
  void (*outer)(int) = g_RaiseEvent;
  g_RaiseEvent = raiseEvent;
  Walk(0, INT_MIN);
  g_RaiseEvent = outer;
}

int Async_MapFromPairs(int count, const DSMapPair *pairs) {
  CDS_Map *map = CDS_Map::Create(4096);
  for (int i = 0; i < count; ++i) DS_MapAddKeyValue(map, pairs[i].key, pairs[i].real, pairs[i].text);
  return DS_AllocMapIndex(map);
}

void Async_Shutdown() {
  while (g_Requests != nullptr) {
    HTTP_REQ_CONTEXT *r = g_Requests;
    Unlink(r);
    if (r->cleanup != nullptr) r->cleanup(r);
    delete r;
  }
  AsyncLoadMap = -1;
}

void Whitelist_Add(WhitelistEntry **list, const char *text, bool prefix) {
  if (list == nullptr || text == nullptr) return;
  // A prefix of no folder would take in every path there is.
  if (prefix && PrefixNamesNoFolder(text)) {
    DebugConsole.Output("White-list prefix \"%s\" names no folder and is refused\n", text);
    return;
  }
  auto *e = static_cast<WhitelistEntry *>(MemoryManager_Alloc(sizeof(WhitelistEntry), kModule, __LINE__, 0));
  e->next = *list;
  e->text = CopyText(text);
  e->prefix = prefix;
  *list = e;
}

bool Whitelist_Match(const WhitelistEntry *list, const char *path) { return Matches(list, path, false); }
bool Whitelist_MatchPrefix(const WhitelistEntry *list, const char *path) { return Matches(list, path, true); }

void Whitelist_Free(WhitelistEntry **list) {
  while (*list != nullptr) {
    WhitelistEntry *e = *list;
    *list = e->next;
    MemoryManager_Free(e->text);
    MemoryManager_Free(e);
  }
}
