#include "Files/IO/IO_Async.h"

#include "Files/Base/Console.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/IO/IO_Main.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Files/Object/Object_EventPasses.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <initializer_list>
#include <strings.h>

AsyncPumpHooks g_AsyncPumps = {};
void (*g_AsyncEventHandler)(int subtype) = HandleAsyncEvent;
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

// The event, then the map: only the map handed to the event is destroyed,
// never one the game made in the same slot after destroying this one.
void Deliver(int subtype, int map) {
  CDS_Map *handed = DS_MapTable.Get(map);
  uint32_t serial = DS_MapTable.Serial(map);
  AsyncLoadMap = map;
  if (subtype >= 60 && g_AsyncEventHandler != nullptr) g_AsyncEventHandler(subtype);
  if (handed != nullptr && DS_MapTable.Get(map) == handed && DS_MapTable.Serial(map) == serial)
    DS_MapDestroy(map);
  AsyncLoadMap = -1;
}

struct PostedMap {
  int map;
  int subtype;
  int buffer; // -1 for none
  uint32_t bufferSerial;
  bool delivered;
};

int PostedMapProcess(HTTP_REQ_CONTEXT *, void *userData, int *mapIndex) {
  auto *data = static_cast<PostedMap *>(userData);
  data->delivered = true;
  *mapIndex = data->map;
  return data->subtype;
}

void PostedMapCleanup(HTTP_REQ_CONTEXT *record) {
  auto *data = static_cast<PostedMap *>(record->userData);
  // A map never handed to its event (dropped at shutdown) is still ours.
  if (!data->delivered && DS_MapTable.Valid(data->map)) DS_MapDestroy(data->map);
  // Only the buffer made for the event, never a later one in its slot.
  if (data->buffer >= 0 && GetBuffer(data->buffer) != nullptr && BufferSerial(data->buffer) == data->bufferSerial)
    DeleteBuffer(data->buffer);
  MemoryManager_Free(data);
  record->userData = nullptr;
}

int MapFromPairs(int count, const DSMapPair *pairs) {
  CDS_Map *map = CDS_Map::Create(4096);
  for (int i = 0; i < count; ++i) DS_MapAddKeyValue(map, pairs[i].key, pairs[i].real, pairs[i].text);
  return DS_AllocMapIndex(map);
}

bool FileWhitelistMatch(const char *path) { return Whitelist_Match(g_FileWhitelist, path); }
void FileWhitelistAdd(const char *text, bool prefix) { Whitelist_Add(&g_FileWhitelist, text, prefix); }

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
      headersMap(-1), kindFlag(0), result(nullptr), resultSize(0), bytesReceived(0), contentLength(-1) {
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
  if (headersMap != -1 && DS_MapTable.Valid(headersMap)) DS_MapDestroy(headersMap);
}

int Async_PeekRequestId() { return g_RequestIdCounter; }
int Async_TakeRequestId() { return g_RequestIdCounter++; }
HTTP_REQ_CONTEXT *Async_RequestList() { return g_Requests; }

void Async_Unlink(HTTP_REQ_CONTEXT *record) {
  for (HTTP_REQ_CONTEXT **p = &g_Requests; *p != nullptr; p = &(*p)->next) {
    if (*p == record) {
      *p = record->next;
      record->next = nullptr;
      return;
    }
  }
}

void Async_PostMapBufferEvent(int mapIndex, int bufferIndex, int subtype) {
  auto *data = static_cast<PostedMap *>(MemoryManager_Alloc(sizeof(PostedMap), kModule, __LINE__, 0));
  *data = {mapIndex, subtype, bufferIndex, bufferIndex >= 0 ? BufferSerial(bufferIndex) : 0u, false};
  auto *record = new HTTP_REQ_CONTEXT(nullptr, 0, PostedMapProcess, PostedMapCleanup, data);
  record->state = ASYNC_STATE_FINISHED;
}

void Async_PostMapEvent(int mapIndex, int subtype) { Async_PostMapBufferEvent(mapIndex, -1, subtype); }

void Async_Tick() {
  AsyncPumpHooks &pumps = g_AsyncPumps;
  for (void (*pump)() : {pumps.iapProcessEvents, pumps.pushProcessEvents, pumps.processScriptCallbacks, pumps.httpPoll})
    if (pump != nullptr) pump();
  HTTP_REQ_CONTEXT *r = g_Requests;
  while (r != nullptr) {
    HTTP_REQ_CONTEXT *next = r->next;
    if (r->active) {
      if (r->perFrame != nullptr) r->perFrame(r);
      if (r->state == ASYNC_STATE_FINISHED) {
        Async_Unlink(r);
        AsyncLoadMap = -1;
        int map = -1;
        int subtype = r->process != nullptr ? r->process(r, r->userData, &map) : 0;
        Deliver(subtype, map);
        if (r->cleanup != nullptr) r->cleanup(r);
        delete r;
        // Delivery may have made or finished other records: start again.
        r = g_Requests;
        continue;
      }
    }
    r = next;
  }
}

void Async_Shutdown() {
  while (g_Requests != nullptr) {
    HTTP_REQ_CONTEXT *r = g_Requests;
    g_Requests = r->next;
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

void Async_Install() {
  g_RunHooks.asyncTick = Async_Tick;
  g_RunHooks.httpShutdown = Async_Shutdown;
  g_DSMapCreateFromPairsHook = MapFromPairs;
  g_AsyncPostMapEventHook = Async_PostMapEvent;
  g_FileWhitelistMatchHook = FileWhitelistMatch;
  g_FileWhitelistAddHook = FileWhitelistAdd;
}
