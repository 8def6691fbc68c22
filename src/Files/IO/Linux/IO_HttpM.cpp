// The HTTP client over libcurl: one multi handle and one easy handle, made
// for the first request and freed when the queue empties. libcurl and the
// thirty-odd libraries it needs are opened with the first request, not with
// the program: a game that never asks for the network does not pay their
// loading at every start.
#include "Files/IO/IO_Http.h"

#include "Platform/Console.h"
#include "Files/Support/Support.h"
#include "Platform/Linux/LazyLibrary.h"
#include "Platform/MemoryManager.h"

#include <curl/curl.h>

#include <climits>
#include <cstring>

// Start reads these for each transfer, so a change takes effect with the next request started and
// leaves the running one as it is.
HttpLimits g_HttpLimits = HTTP_DEFAULT_LIMITS;

namespace {

const char *const kModule = "Files/IO/Linux/IO_HttpM";
const char *const kUserAgent = "libcurl-agent/1.0";

// The libcurl functions this client calls, found when it is first needed.
struct CurlLibrary {
  // The pointers are filled by CurlLoaded and may be called only after it has returned true.
  CURLcode (*globalInit)(long flags);
  void (*globalCleanup)();
  CURLM *(*multiInit)();
  CURLMcode (*multiCleanup)(CURLM *multi);
  CURLMcode (*multiAddHandle)(CURLM *multi, CURL *easy);
  CURLMcode (*multiRemoveHandle)(CURLM *multi, CURL *easy);
  CURLMcode (*multiPerform)(CURLM *multi, int *running);
  CURLMsg *(*multiInfoRead)(CURLM *multi, int *left);
  CURL *(*easyInit)();
  void (*easyCleanup)(CURL *easy);
  void (*easyReset)(CURL *easy);
  // Being variadic, this call checks no argument types: an option that libcurl reads as a long
  // must be given a long, hence the 1L and the casts in Start.
  CURLcode (*easySetopt)(CURL *easy, CURLoption option, ...);
  CURLcode (*easyGetinfo)(CURL *easy, CURLINFO info, ...);
  curl_slist *(*slistAppend)(curl_slist *list, const char *text);
  void (*slistFreeAll)(curl_slist *list);
};

CurlLibrary g_Curl;
LazyLibrary g_CurlLibrary("libcurl.so.4");

// Opens libcurl once; when it is missing every request fails as one that
// could not start.
bool CurlLoaded() {
  return g_CurlLibrary.Open([](LazyLibrary &l) {
    CurlLibrary &c = g_Curl;
    return l.Find("curl_global_init", &c.globalInit) && l.Find("curl_global_cleanup", &c.globalCleanup) &&
           l.Find("curl_multi_init", &c.multiInit) && l.Find("curl_multi_cleanup", &c.multiCleanup) &&
           l.Find("curl_multi_add_handle", &c.multiAddHandle) &&
           l.Find("curl_multi_remove_handle", &c.multiRemoveHandle) &&
           l.Find("curl_multi_perform", &c.multiPerform) && l.Find("curl_multi_info_read", &c.multiInfoRead) &&
           l.Find("curl_easy_init", &c.easyInit) && l.Find("curl_easy_cleanup", &c.easyCleanup) &&
           l.Find("curl_easy_reset", &c.easyReset) && l.Find("curl_easy_setopt", &c.easySetopt) &&
           l.Find("curl_easy_getinfo", &c.easyGetinfo) && l.Find("curl_slist_append", &c.slistAppend) &&
           l.Find("curl_slist_free_all", &c.slistFreeAll);
  });
}

// Outlives the handles: FreeHandles leaves it set when the queue empties, and only HTTP_Shutdown
// clears it.
bool g_CurlInitialised = false;
CURLM *g_Multi = nullptr;
CURL *g_Easy = nullptr;
// The record whose transfer is in g_Multi, or null when nothing runs. There is one easy handle, so
// at most one record runs and the others wait their turn.
HTTP_REQ_CONTEXT_LINUX *g_Current = nullptr;

char *CopyBytes(const char *bytes, size_t n) {
  char *copy = static_cast<char *>(MemoryManager_Alloc(n + 1, kModule, __LINE__, 0));
  std::memcpy(copy, bytes, n);
  copy[n] = '\0';
  return copy;
}

// Makes the result buffer hold at least `size` bytes, keeping what it has.
bool GrowResult(HTTP_REQ_CONTEXT *r, size_t size) {
  // The result's size is kept in an int. A refusal or a failed allocation leaves the old buffer
  // and its size untouched. The caller must ask for at least bytesReceived bytes, since that many
  // are copied over.
  if (size > static_cast<size_t>(INT_MAX)) return false;
  char *grown = static_cast<char *>(MemoryManager_Alloc(size, kModule, __LINE__, MEMORY_ZERO_FILL));
  if (grown == nullptr) return false;
  if (r->bytesReceived > 0) std::memcpy(grown, r->result, static_cast<size_t>(r->bytesReceived));
  MemoryManager_Free(r->result);
  r->result = grown;
  r->resultSize = static_cast<int>(size);
  return true;
}

// libcurl hands over each piece of the body here. Any return value other than n makes it abort the
// transfer, which is how the two failures below end it.
size_t WriteBody(char *data, size_t size, size_t count, void *user) {
  auto *r = static_cast<HTTP_REQ_CONTEXT_LINUX *>(user);
  size_t n = size * count;
  size_t used = static_cast<size_t>(r->bytesReceived);
  // A body the counters cannot hold ends the transfer (libcurl reports a write error).
  if (n > static_cast<size_t>(INT_MAX - HTTP_BUFFER_STEP) - used) return 0;
  // With >= the buffer also grows when the piece would fill it exactly, so a byte is left after
  // the body. With resultSize 1000, used 900 and n 100, the new size is 1000 + HTTP_BUFFER_STEP.
  if (used + n >= static_cast<size_t>(r->resultSize)) {
    size_t grown = used + n + HTTP_BUFFER_STEP;
    DebugConsole.Output("Growing http buffer to %d bytes\n", static_cast<int>(grown));
    if (!GrowResult(r, grown)) return 0;
  }
  std::memcpy(r->result + used, data, n);
  r->bytesReceived += static_cast<int>(n);
  return n;
}

// Header lines arrive one by one, unterminated and with their line ends, and are joined into one
// text that HTTP_ParseHeaders splits again in Finish.
size_t WriteHeader(char *data, size_t size, size_t count, void *user) {
  auto *r = static_cast<HTTP_REQ_CONTEXT_LINUX *>(user);
  size_t n = size * count;
  size_t have = r->responseHeadersLength;
  size_t capacity = r->responseHeaders != nullptr ? static_cast<size_t>(MemoryManager_GetSize(r->responseHeaders))
                                                  : 0;
  if (have + n + 1 > capacity) {
    // At least doubling keeps the number of reallocations low over many short lines. With capacity
    // 100, have 90 and n 20, 111 bytes are needed and 200 are taken; the first line, at capacity
    // 0, gets just n + 1.
    size_t wanted = have + n + 1 > 2 * capacity ? have + n + 1 : 2 * capacity;
    if (wanted > static_cast<size_t>(INT_MAX)) return 0;
    r->responseHeaders = static_cast<char *>(MemoryManager_Realloc(r->responseHeaders, wanted, kModule, __LINE__, 0));
  }
  std::memcpy(r->responseHeaders + have, data, n);
  // The length leaves out the terminator, so the next line overwrites it and the text stays in one
  // piece.
  r->responseHeadersLength = have + n;
  r->responseHeaders[have + n] = '\0';
  return n;
}

// The easy handle must already be out of the multi handle. The null tests cover a pair of which
// only one could be made, and a libcurl that never opened, whose pointers must not be called.
void FreeHandles() {
  if (g_Easy != nullptr) g_Curl.easyCleanup(g_Easy);
  if (g_Multi != nullptr) g_Curl.multiCleanup(g_Multi);
  g_Easy = nullptr;
  g_Multi = nullptr;
}

// Must be called only while g_Current is null. The record always leaves its waiting state, as
// started or as finished with status 0. After a failure g_Current stays null, so the next
// HTTP_Poll goes on to the next waiting record.
void Start(HTTP_REQ_CONTEXT_LINUX *r) {
  if (!CurlLoaded()) {
    DebugConsole.Output("Error starting http request\n");
    r->state = ASYNC_STATE_FINISHED;
    r->httpStatus = 0;
    return;
  }
  if (!g_CurlInitialised) {
    g_Curl.globalInit(CURL_GLOBAL_ALL);
    g_CurlInitialised = true;
  }
  if (g_Multi == nullptr) {
    g_Multi = g_Curl.multiInit();
    g_Easy = g_Curl.easyInit();
  }
  // Freeing whichever handle was made sets both back to null, so the next request tries again from
  // the start.
  if (g_Multi == nullptr || g_Easy == nullptr) {
    DebugConsole.Output("Error starting http request\n");
    r->state = ASYNC_STATE_FINISHED;
    r->httpStatus = 0;
    FreeHandles();
    return;
  }
  // Every transfer starts from a clean handle: nothing of the one before
  // (method, headers, body) carries over.
  g_Curl.easyReset(g_Easy);
  g_Curl.easySetopt(g_Easy, CURLOPT_URL, r->url);
  g_Curl.easySetopt(g_Easy, CURLOPT_WRITEFUNCTION, WriteBody);
  g_Curl.easySetopt(g_Easy, CURLOPT_WRITEDATA, r);
  g_Curl.easySetopt(g_Easy, CURLOPT_HEADERFUNCTION, WriteHeader);
  g_Curl.easySetopt(g_Easy, CURLOPT_HEADERDATA, r);
  g_Curl.easySetopt(g_Easy, CURLOPT_USERAGENT, kUserAgent);
  // Time limits by signal would reach the other threads of the program.
  g_Curl.easySetopt(g_Easy, CURLOPT_NOSIGNAL, 1L);
  g_Curl.easySetopt(g_Easy, CURLOPT_CONNECTTIMEOUT_MS, g_HttpLimits.connectMs);
  // Less than one byte a second for stallSeconds ends the transfer with CURLE_OPERATION_TIMEDOUT,
  // which Finish turns into status 0. There is no limit on the total time: a slow download that
  // keeps moving may go on.
  g_Curl.easySetopt(g_Easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  g_Curl.easySetopt(g_Easy, CURLOPT_LOW_SPEED_TIME, g_HttpLimits.stallSeconds);
  if (r->bodyLength > 0) {
    // The size must be set before the body: libcurl copies at the next call and would otherwise
    // measure with strlen, cutting a body at its first zero byte. The copy is needed because
    // WriteBody stores the answer in the same r->result.
    g_Curl.easySetopt(g_Easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(r->bodyLength));
    g_Curl.easySetopt(g_Easy, CURLOPT_COPYPOSTFIELDS, r->result);
  }
  // Replaces only the method word. Without it libcurl sends GET, or POST when a body was set
  // above.
  if (r->method != nullptr) g_Curl.easySetopt(g_Easy, CURLOPT_CUSTOMREQUEST, r->method);
  // libcurl keeps this pointer and does not copy the list, so the list must live until the handle
  // is removed or reset.
  if (r->requestHeaders != nullptr) g_Curl.easySetopt(g_Easy, CURLOPT_HTTPHEADER, r->requestHeaders);
  // This only queues the transfer; the work is done by multiPerform in HTTP_Poll.
  g_Curl.multiAddHandle(g_Multi, g_Easy);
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
  // The messages must be read before the handle is removed below, because removal discards them.
  while (CURLMsg *message = g_Curl.multiInfoRead(g_Multi, &left))
    if (message->msg == CURLMSG_DONE) outcome = message->data.result;
  // Stays 0 when no response came at all, for example when the host name cannot be resolved.
  long code = 0;
  g_Curl.easyGetinfo(g_Easy, CURLINFO_RESPONSE_CODE, &code);
  // A transfer that stalled failed, whatever it had received by then.
  r->httpStatus = outcome == CURLE_OPERATION_TIMEDOUT ? 0 : static_cast<int>(code);
  r->state = ASYNC_STATE_FINISHED;
  HTTP_ParseHeaders(r, r->responseHeaders);
  g_Current = nullptr;
  g_Curl.multiRemoveHandle(g_Multi, g_Easy);
}

// Copies all it is given, since the request may wait long after the caller's strings are gone. A
// negative bodyLength means the body is text to be measured with strlen; zero or more is taken as
// it is, so the body may hold zero bytes.
void MakeRequest(const char *url, const char *method, const char *headers, const char *body, int bodyLength,
                 AsyncProcessFn process, AsyncCleanupFn cleanup, void *userData) {
  int length = 0;
  if (body != nullptr) {
    size_t n = bodyLength >= 0 ? static_cast<size_t>(bodyLength) : std::strlen(body);
    length = n > static_cast<size_t>(INT_MAX - HTTP_BUFFER_STEP) ? INT_MAX - HTTP_BUFFER_STEP : static_cast<int>(n);
  }
  auto *r = new HTTP_REQ_CONTEXT_LINUX(url, length, process, cleanup, userData);
  if (method != nullptr) r->method = CopyBytes(method, std::strlen(method));
  // One header per line, with empty lines skipped: "A: 1\r\nB: 2" gives two pieces of four bytes
  // each.
  for (const char *p = headers; p != nullptr && *p != '\0';) {
    size_t n = std::strcspn(p, "\r\n");
    if (n > 0) {
      char *line = CopyBytes(p, n);
      // curl_slist_append copies the text, so the line can be freed at once. Without libcurl the
      // headers are dropped, as Start then fails the request anyway.
      if (CurlLoaded()) r->requestHeaders = g_Curl.slistAppend(r->requestHeaders, line);
      MemoryManager_Free(line);
    }
    p += n;
    while (*p == '\r' || *p == '\n') ++p;
  }
  // The copy fits because the constructor asks for a buffer of at least length bytes.
  if (length > 0) {
    r->bodyLength = length;
    std::memcpy(r->result, body, static_cast<size_t>(length));
  }
  if (g_Current == nullptr)
    Start(r);
  else
    r->state = length > 0 ? ASYNC_STATE_WAITING_BODY : ASYNC_STATE_WAITING_NO_BODY;
}

// The characters HTTP allows in a token. strchr also finds the terminator, so a zero byte would
// pass; HTTP_MethodAllowed stops before it.
bool IsTokenChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

} // namespace

HTTP_REQ_CONTEXT_LINUX::HTTP_REQ_CONTEXT_LINUX(const char *urlText, int length, AsyncProcessFn processFn,
                                               AsyncCleanupFn cleanupFn, void *data)
    : HTTP_REQ_CONTEXT(urlText, length > HTTP_BUFFER_STEP ? length : HTTP_BUFFER_STEP, processFn, cleanupFn, data),
      method(nullptr), responseHeaders(nullptr), requestHeaders(nullptr), bodyLength(0), responseHeadersLength(0) {}

HTTP_REQ_CONTEXT_LINUX::~HTTP_REQ_CONTEXT_LINUX() {
  // A running transfer leaves the handle before its record goes.
  if (g_Current == this) {
    // Otherwise libcurl would go on calling WriteBody and WriteHeader with a deleted record.
    g_Curl.multiRemoveHandle(g_Multi, g_Easy);
    g_Current = nullptr;
  }
  MemoryManager_Free(method);
  MemoryManager_Free(responseHeaders);
  if (requestHeaders != nullptr) g_Curl.slistFreeAll(requestHeaders); // only made once libcurl is open
}

// The scheme must be in lower case. Spaces and control characters, line breaks among them, are
// refused; bytes from 0x80 up pass.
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

// The body ends at its first zero byte; binary data needs HTTP_Request with its length.
void HTTP_Post(const char *url, const char *body, AsyncProcessFn process, AsyncCleanupFn cleanup, void *userData) {
  MakeRequest(url, nullptr, nullptr, body, -1, process, cleanup, userData);
}

void HTTP_Request(const char *url, const char *method, const char *headers, const char *body, AsyncProcessFn process,
                  AsyncCleanupFn cleanup, void *userData, int bodyLength) {
  MakeRequest(url, method, headers, body, bodyLength, process, cleanup, userData);
}

// Does one step without waiting for the network, so it has to be called again and again until the
// queue is empty.
void HTTP_Poll() {
  if (g_Current == nullptr) {
    // A running record deleted from outside leaves the queue to move on here.
    for (HTTP_REQ_CONTEXT *r = Async_RequestList(); r != nullptr; r = r->next)
      if (Waiting(r)) return StartOldestWaiting();
    return;
  }
  int running = 0;
  // WriteBody and WriteHeader run inside this call, on the polling thread. With one handle, a
  // count of 0 means that this transfer has ended, well or badly.
  g_Curl.multiPerform(g_Multi, &running);
  if (running > 0) return;
  Finish();
  StartOldestWaiting();
}

// The order matters: the transfer leaves the multi handle, both handles are freed, and only then
// is libcurl's global state. A later request sets everything up again.
void HTTP_Shutdown() {
  if (!g_CurlInitialised) return;
  if (g_Current != nullptr && g_Multi != nullptr && g_Easy != nullptr) g_Curl.multiRemoveHandle(g_Multi, g_Easy);
  g_Current = nullptr;
  FreeHandles();
  g_Curl.globalCleanup();
  g_CurlInitialised = false;
}

// Ends records without a transfer of their own. The loop does not stop at the first match, and a
// null text changes only state and status.
void HTTP_CompleteById(const char *text, int status, int id) {
  for (HTTP_REQ_CONTEXT *r = Async_RequestList(); r != nullptr; r = r->next) {
    if (r->id != id) continue;
    r->state = ASYNC_STATE_FINISHED;
    r->httpStatus = status;
    if (text == nullptr) continue;
    size_t n = std::strlen(text) + 1;
    // Set to zero first so that GrowResult carries nothing of the old content over; if growing
    // fails, the record is left with no bytes.
    r->bytesReceived = 0;
    if (n > static_cast<size_t>(r->resultSize) && !GrowResult(r, n)) continue;
    std::memcpy(r->result, text, n);
    // Unlike a body from the network, the count includes the terminator: "ok" gives 3.
    r->bytesReceived = static_cast<int>(n);
  }
}

// Each line is split at its first ": ". "Content-Type: text/html" has 23 bytes, 12 for the key and
// 23 - 12 - 2 = 9 for the value. A line without that pair, such as the status line, is skipped. A
// null text makes no map; a text with no headers makes an empty one.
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
      // The two values take over key and value, which is why FreeValue releases them and not
      // MemoryManager_Free.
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

void HTTP_Install() { g_AsyncPumps.httpPoll = HTTP_Poll; }
