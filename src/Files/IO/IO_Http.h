// The HTTP client: requests of the HTTP built-ins and of run-time image
// downloads, carried by libcurl one transfer at a time. A request is a
// record of the asynchronous request list; the others wait there (oldest
// first) until the running one ends. Transfers advance only when the
// dispatch pumps HTTP_Poll, once a step on the main thread; a finished
// request is an ordinary finished record whose process callback makes the
// event map.
#pragma once

#include "Files/IO/IO_Async.h"

#include <cstddef>

struct curl_slist;

// Bytes of a request's result buffer at the start, and the step it grows by.
constexpr int HTTP_BUFFER_STEP = 0x20000;

struct HTTP_REQ_CONTEXT_LINUX : HTTP_REQ_CONTEXT {
  // The buffer holds the body before the transfer, so it is made at least as
  // large as the body.
  HTTP_REQ_CONTEXT_LINUX(const char *url, int bodyLength, AsyncProcessFn process, AsyncCleanupFn cleanup,
                         void *userData);
  ~HTTP_REQ_CONTEXT_LINUX() override;

  char *method;               // custom request method, null for none
  char *responseHeaders;      // every header byte received, null until the first arrives
  curl_slist *requestHeaders; // one entry per request header line
  int bodyLength;             // 0 for none
  size_t responseHeadersLength;
};

// How long a transfer may wait. Connecting gives up after connectMs; a
// transfer that receives nothing for stallSeconds ends as failed (status 0)
// and the next request starts. A transfer that keeps moving has no limit.
struct HttpLimits {
  long connectMs;
  long stallSeconds;
};
extern HttpLimits g_HttpLimits;
constexpr HttpLimits HTTP_DEFAULT_LIMITS = {30000, 60};

// What may go on the request line: an "http://" or "https://" address (exact
// case) without blanks or control characters, and a method that is a plain
// token.
bool HTTP_UrlAllowed(const char *url);
bool HTTP_MethodAllowed(const char *method);

// The three request forms. Each returns at once: the request starts when
// none is running, else waits. The caller reads the request id counter just
// before the call when it needs the id (the record takes that value).
void HTTP_Get(const char *url, int ignored, AsyncProcessFn process, AsyncCleanupFn cleanup, void *userData);
// A null or empty body sends no body, so the request goes as a plain GET.
void HTTP_Post(const char *url, const char *body, AsyncProcessFn process, AsyncCleanupFn cleanup, void *userData);
// headers: one "Name: value" line per header, lines split at CR and LF. A
// body length of 0 or more sends that many bytes; -1 sends the body as text
// up to its zero byte.
void HTTP_Request(const char *url, const char *method, const char *headers, const char *body, AsyncProcessFn process,
                  AsyncCleanupFn cleanup, void *userData, int bodyLength);

// The per-step pump (through the dispatch's HTTP pump).
void HTTP_Poll();
// Frees the handles and libcurl itself; safe to call when never started or twice.
void HTTP_Shutdown();
// Finishes every listed record of that id with the status; a non-null string
// (with its zero byte) becomes the received bytes, the buffer growing to hold it.
void HTTP_CompleteById(const char *text, int status, int id);
// The response headers map of a record from the header text; nothing for a
// null string. Lines without ": " are skipped, and a name seen again keeps its
// first value.
void HTTP_ParseHeaders(HTTP_REQ_CONTEXT *record, const char *text);

// The record whose transfer runs, or null.
HTTP_REQ_CONTEXT_LINUX *HTTP_CurrentRequest();

// Joins the pump and the shutdown to the dispatch and the loop, and the
// run-time image downloads to the client.
void HTTP_Install();
