// The HTTP client over libcurl: one multi handle and one easy handle, made
// for the first request and freed when the queue empties.
#include "Files/IO/IO_Http.h"

#include "Files/Background/Background_Main.h"
#include "Files/Base/Console.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"

#include <curl/curl.h>

#include <climits>
#include <cstring>

HttpLimits g_HttpLimits = HTTP_DEFAULT_LIMITS;

namespace {

const char *const kModule = "Files/IO/Linux/IO_HttpM";
const char *const kUserAgent = "libcurl-agent/1.0";

bool g_CurlInitialised = false;
CURLM *g_Multi = nullptr;
CURL *g_Easy = nullptr;
HTTP_REQ_CONTEXT_LINUX *g_Current = nullptr;

char *CopyBytes(const char *bytes, size_t n) {
  char *copy = static_cast<char *>(MemoryManager_Alloc(n + 1, kModule, __LINE__, 0));
  std::memcpy(copy, bytes, n);
  copy[n] = '\0';
  return copy;
}

// Makes the result buffer hold at least `size` bytes, keeping what it has.
bool GrowResult(HTTP_REQ_CONTEXT *r, size_t size) {
  if (size > static_cast<size_t>(INT_MAX)) return false;
  char *grown = static_cast<char *>(MemoryManager_Alloc(size, kModule, __LINE__, MEMORY_ZERO_FILL));
  if (grown == nullptr) return false;
  if (r->bytesReceived > 0) std::memcpy(grown, r->result, static_cast<size_t>(r->bytesReceived));
  MemoryManager_Free(r->result);
  r->result = grown;
  r->resultSize = static_cast<int>(size);
  return true;
}

size_t WriteBody(char *data, size_t size, size_t count, void *user) {
  auto *r = static_cast<HTTP_REQ_CONTEXT_LINUX *>(user);
  size_t n = size * count;
  size_t used = static_cast<size_t>(r->bytesReceived);
  // A body the counters cannot hold ends the transfer (libcurl reports a write error).
  if (n > static_cast<size_t>(INT_MAX - HTTP_BUFFER_STEP) - used) return 0;
  if (used + n >= static_cast<size_t>(r->resultSize)) {
    size_t grown = used + n + HTTP_BUFFER_STEP;
    DebugConsole.Output("Growing http buffer to %d bytes\n", static_cast<int>(grown));
    if (!GrowResult(r, grown)) return 0;
  }
  std::memcpy(r->result + used, data, n);
  r->bytesReceived += static_cast<int>(n);
  return n;
}

size_t WriteHeader(char *data, size_t size, size_t count, void *user) {
  auto *r = static_cast<HTTP_REQ_CONTEXT_LINUX *>(user);
  size_t n = size * count;
  size_t have = r->responseHeadersLength;
  size_t capacity = r->responseHeaders != nullptr ? static_cast<size_t>(MemoryManager_GetSize(r->responseHeaders)) : 0;
  if (have + n + 1 > capacity) {
    size_t wanted = have + n + 1 > 2 * capacity ? have + n + 1 : 2 * capacity;
    if (wanted > static_cast<size_t>(INT_MAX)) return 0;
    r->responseHeaders = static_cast<char *>(MemoryManager_Realloc(r->responseHeaders, wanted, kModule, __LINE__, 0));
  }
  std::memcpy(r->responseHeaders + have, data, n);
  r->responseHeadersLength = have + n;
  r->responseHeaders[have + n] = '\0';
  return n;
}

void FreeHandles() {
  if (g_Easy != nullptr) curl_easy_cleanup(g_Easy);
  if (g_Multi != nullptr) curl_multi_cleanup(g_Multi);
  g_Easy = nullptr;
  g_Multi = nullptr;
}

void Start(HTTP_REQ_CONTEXT_LINUX *r) {
  if (!g_CurlInitialised) {
    curl_global_init(CURL_GLOBAL_ALL);
    g_CurlInitialised = true;
  }
  if (g_Multi == nullptr) {
    g_Multi = curl_multi_init();
    g_Easy = curl_easy_init();
  }
  if (g_Multi == nullptr || g_Easy == nullptr) {
    DebugConsole.Output("Error starting http request\n");
    r->state = ASYNC_STATE_FINISHED;
    r->httpStatus = 0;
    FreeHandles();
    return;
  }
  // Every transfer starts from a clean handle: nothing of the one before
  // (method, headers, body) carries over.
  curl_easy_reset(g_Easy);
  curl_easy_setopt(g_Easy, CURLOPT_URL, r->url);
  curl_easy_setopt(g_Easy, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(g_Easy, CURLOPT_WRITEDATA, r);
  curl_easy_setopt(g_Easy, CURLOPT_HEADERFUNCTION, WriteHeader);
  curl_easy_setopt(g_Easy, CURLOPT_HEADERDATA, r);
  curl_easy_setopt(g_Easy, CURLOPT_USERAGENT, kUserAgent);
  // Time limits by signal would reach the other threads of the program.
  curl_easy_setopt(g_Easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(g_Easy, CURLOPT_CONNECTTIMEOUT_MS, g_HttpLimits.connectMs);
  curl_easy_setopt(g_Easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(g_Easy, CURLOPT_LOW_SPEED_TIME, g_HttpLimits.stallSeconds);
  if (r->bodyLength > 0) {
    curl_easy_setopt(g_Easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(r->bodyLength));
    curl_easy_setopt(g_Easy, CURLOPT_COPYPOSTFIELDS, r->result);
  }
  if (r->method != nullptr) curl_easy_setopt(g_Easy, CURLOPT_CUSTOMREQUEST, r->method);
  if (r->requestHeaders != nullptr) curl_easy_setopt(g_Easy, CURLOPT_HTTPHEADER, r->requestHeaders);
  curl_multi_add_handle(g_Multi, g_Easy);
  r->state = ASYNC_STATE_STARTED;
  g_Current = r;
}

bool Waiting(const HTTP_REQ_CONTEXT *r) {
  return r->active && (r->state == ASYNC_STATE_WAITING_BODY || r->state == ASYNC_STATE_WAITING_NO_BODY);
}

// The list runs from the newest record to the oldest: the last waiting one
// met is the oldest.
void StartOldestWaiting() {
  HTTP_REQ_CONTEXT *oldest = nullptr;
  for (HTTP_REQ_CONTEXT *r = Async_RequestList(); r != nullptr; r = r->next)
    if (Waiting(r)) oldest = r;
  if (oldest != nullptr)
    Start(static_cast<HTTP_REQ_CONTEXT_LINUX *>(oldest));
  else
    FreeHandles();
}

// The end of the running transfer, successful or not.
void Finish() {
  HTTP_REQ_CONTEXT_LINUX *r = g_Current;
  CURLcode outcome = CURLE_OK;
  int left = 0;
  while (CURLMsg *message = curl_multi_info_read(g_Multi, &left))
    if (message->msg == CURLMSG_DONE) outcome = message->data.result;
  long code = 0;
  curl_easy_getinfo(g_Easy, CURLINFO_RESPONSE_CODE, &code);
  // A transfer that stalled failed, whatever it had received by then.
  r->httpStatus = outcome == CURLE_OPERATION_TIMEDOUT ? 0 : static_cast<int>(code);
  r->state = ASYNC_STATE_FINISHED;
  HTTP_ParseHeaders(r, r->responseHeaders);
  g_Current = nullptr;
  curl_multi_remove_handle(g_Multi, g_Easy);
}

void MakeRequest(const char *url, const char *method, const char *headers, const char *body, int bodyLength,
                 AsyncProcessFn process, AsyncCleanupFn cleanup, void *userData) {
  int length = 0;
  if (body != nullptr) {
    size_t n = bodyLength >= 0 ? static_cast<size_t>(bodyLength) : std::strlen(body);
    length = n > static_cast<size_t>(INT_MAX - HTTP_BUFFER_STEP) ? INT_MAX - HTTP_BUFFER_STEP : static_cast<int>(n);
  }
  auto *r = new HTTP_REQ_CONTEXT_LINUX(url, length, process, cleanup, userData);
  if (method != nullptr) r->method = CopyBytes(method, std::strlen(method));
  for (const char *p = headers; p != nullptr && *p != '\0';) {
    size_t n = std::strcspn(p, "\r\n");
    if (n > 0) {
      char *line = CopyBytes(p, n);
      r->requestHeaders = curl_slist_append(r->requestHeaders, line);
      MemoryManager_Free(line);
    }
    p += n;
    while (*p == '\r' || *p == '\n') ++p;
  }
  if (length > 0) {
    r->bodyLength = length;
    std::memcpy(r->result, body, static_cast<size_t>(length));
  }
  if (g_Current == nullptr)
    Start(r);
  else
    r->state = length > 0 ? ASYNC_STATE_WAITING_BODY : ASYNC_STATE_WAITING_NO_BODY;
}

bool IsTokenChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

void StartSpriteDownload(const char *url, SpriteDownload *request) {
  HTTP_Get(url, -1, Sprite_AddFromURLCallback, Sprite_AddFromURLCleanup, request);
}

void StartBackgroundDownload(const char *url, BackgroundDownload *request) {
  HTTP_Get(url, -1, Background_AddFromURLCallback, Background_AddFromURLCleanup, request);
}

// The file family's close-all releases the request list in its place in the
// shutdown; whatever is still listed goes before libcurl does.
void ShutdownStep() {
  Async_Shutdown();
  HTTP_Shutdown();
}

} // namespace

HTTP_REQ_CONTEXT_LINUX::HTTP_REQ_CONTEXT_LINUX(const char *urlText, int length, AsyncProcessFn processFn,
                                               AsyncCleanupFn cleanupFn, void *data)
    : HTTP_REQ_CONTEXT(urlText, length > HTTP_BUFFER_STEP ? length : HTTP_BUFFER_STEP, processFn, cleanupFn, data),
      method(nullptr), responseHeaders(nullptr), requestHeaders(nullptr), bodyLength(0), responseHeadersLength(0) {}

HTTP_REQ_CONTEXT_LINUX::~HTTP_REQ_CONTEXT_LINUX() {
  // A running transfer leaves the handle before its record goes.
  if (g_Current == this) {
    curl_multi_remove_handle(g_Multi, g_Easy);
    g_Current = nullptr;
  }
  MemoryManager_Free(method);
  MemoryManager_Free(responseHeaders);
  curl_slist_free_all(requestHeaders);
}

bool HTTP_UrlAllowed(const char *url) {
  if (url == nullptr || (std::strncmp(url, "http://", 7) != 0 && std::strncmp(url, "https://", 8) != 0)) return false;
  for (const unsigned char *c = reinterpret_cast<const unsigned char *>(url); *c != '\0'; ++c)
    if (*c <= ' ' || *c == 0x7F) return false;
  return true;
}

bool HTTP_MethodAllowed(const char *method) {
  if (method == nullptr || method[0] == '\0') return false;
  for (const unsigned char *c = reinterpret_cast<const unsigned char *>(method); *c != '\0'; ++c)
    if (!IsTokenChar(*c)) return false;
  return true;
}

void HTTP_Get(const char *url, int, AsyncProcessFn process, AsyncCleanupFn cleanup, void *userData) {
  MakeRequest(url, nullptr, nullptr, nullptr, -1, process, cleanup, userData);
}

void HTTP_Post(const char *url, const char *body, AsyncProcessFn process, AsyncCleanupFn cleanup, void *userData) {
  MakeRequest(url, nullptr, nullptr, body, -1, process, cleanup, userData);
}

void HTTP_Request(const char *url, const char *method, const char *headers, const char *body, AsyncProcessFn process,
                  AsyncCleanupFn cleanup, void *userData, int bodyLength) {
  MakeRequest(url, method, headers, body, bodyLength, process, cleanup, userData);
}

void HTTP_Poll() {
  if (g_Current == nullptr) {
    // A running record deleted from outside leaves the queue to move on here.
    for (HTTP_REQ_CONTEXT *r = Async_RequestList(); r != nullptr; r = r->next)
      if (Waiting(r)) return StartOldestWaiting();
    return;
  }
  int running = 0;
  curl_multi_perform(g_Multi, &running);
  if (running > 0) return;
  Finish();
  StartOldestWaiting();
}

void HTTP_Shutdown() {
  if (!g_CurlInitialised) return;
  if (g_Current != nullptr && g_Multi != nullptr && g_Easy != nullptr) curl_multi_remove_handle(g_Multi, g_Easy);
  g_Current = nullptr;
  FreeHandles();
  curl_global_cleanup();
  g_CurlInitialised = false;
}

void HTTP_CompleteById(const char *text, int status, int id) {
  for (HTTP_REQ_CONTEXT *r = Async_RequestList(); r != nullptr; r = r->next) {
    if (r->id != id) continue;
    r->state = ASYNC_STATE_FINISHED;
    r->httpStatus = status;
    if (text == nullptr) continue;
    size_t n = std::strlen(text) + 1;
    r->bytesReceived = 0;
    if (n > static_cast<size_t>(r->resultSize) && !GrowResult(r, n)) continue;
    std::memcpy(r->result, text, n);
    r->bytesReceived = static_cast<int>(n);
  }
}

void HTTP_ParseHeaders(HTTP_REQ_CONTEXT *record, const char *text) {
  if (record == nullptr || text == nullptr) return;
  int handle = DS_MapCreate();
  CDS_Map *map = DS_GetMap(handle);
  record->OwnHeadersMap(handle);
  for (const char *p = text; *p != '\0';) {
    size_t n = std::strcspn(p, "\r\n");
    const char *colon = static_cast<const char *>(memmem(p, n, ": ", 2));
    if (colon != nullptr) {
      char *key = CopyBytes(p, static_cast<size_t>(colon - p));
      char *value = CopyBytes(colon + 2, n - static_cast<size_t>(colon - p) - 2);
      ScriptValue k = MakeStringOwned(key), v = MakeStringOwned(value);
      map->Add(&k, &v);
      FreeValue(k);
      FreeValue(v);
    }
    p += n;
    while (*p == '\r' || *p == '\n') ++p;
  }
}

HTTP_REQ_CONTEXT_LINUX *HTTP_CurrentRequest() { return g_Current; }

void HTTP_Install() {
  g_AsyncPumps.httpPoll = HTTP_Poll;
  g_RunHooks.httpShutdown = ShutdownStep;
  g_SpriteDownloadHook = StartSpriteDownload;
  g_BackgroundDownloadHook = StartBackgroundDownload;
}
