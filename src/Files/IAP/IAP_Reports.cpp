// The queue of store reports: plain records, so that a report from another
// thread touches nothing but this list.
#include "Files/IAP/IAP_Reports.h"

#include "Platform/Console.h"
#include "Files/Base/Thread.h"

#include <json-c/json.h>

namespace {

// Both ends are guarded by IAPMutex and are null together when the queue is empty. The tail lets a
// report be appended in arrival order without walking the list.
IAPReport *g_ReportHead = nullptr;
IAPReport *g_ReportTail = nullptr;

// Made once, before any report can take it, whichever thread comes first.
Mutex &IAPMutex() {
  // A function-local static is initialised once even when threads arrive together. The mutex is
  // never deleted, so a report made during exit still finds it.
  static Mutex *mutex = [] {
    auto *m = new Mutex;
    m->Init("comsiapevents");
    return m;
  }();
  return *mutex;
}

// Takes over the caller's reference to the document, which IAP_FreeReports gives back.
void QueueReport(int type, int value, json_object *document) {
  auto *report = new IAPReport{nullptr, type, value, document};
  Mutex &mutex = IAPMutex();
  mutex.Lock();
  if (g_ReportTail != nullptr)
    g_ReportTail->next = report;
  else
    g_ReportHead = report;
  g_ReportTail = report;
  mutex.Unlock();
}

// False, after the console line, for a text that is no JSON.
bool ParseReport(const char *json, const char *malformed, json_object **document) {
  json_tokener_error error = json_tokener_error_parse_eof;
  *document = json != nullptr ? json_tokener_parse_verbose(json, &error) : nullptr;
  // The error code decides, not the pointer: the valid JSON text "null" parses to a null object
  // and is still queued.
  if (json != nullptr && error == json_tokener_success) return true;
  DebugConsole.Output(malformed, json != nullptr ? json : "");
  return false;
}

void QueueJsonReport(int type, const char *json, const char *malformed) {
  json_object *document = nullptr;
  if (ParseReport(json, malformed, &document)) QueueReport(type, 0, document);
}

} // namespace

void IAP_OnStoreStatus(int status) { QueueReport(IAP_EVENT_STATUS, status, nullptr); }

void IAP_OnProductDetails(const char *json) {
  QueueJsonReport(IAP_EVENT_PRODUCT, json, "BILLING: FATAL ERROR Product details data malformed %s\n");
}

void IAP_OnPurchase(const char *json) {
  QueueJsonReport(IAP_EVENT_PURCHASE, json, "BILLING: FATAL ERROR Purchase data malformed %s\n");
}

void IAP_OnConsume(const char *json) {
  QueueJsonReport(IAP_EVENT_CONSUME, json, "BILLING: FATAL ERROR Consume data malformed %s\n");
}

void IAP_OnRestoreResult(int result) { QueueReport(IAP_EVENT_RESTORE, result, nullptr); }

void IAP_InitReports() { IAPMutex(); }

IAPReport *IAP_TakeReports() {
  Mutex &mutex = IAPMutex();
  mutex.Lock();
  IAPReport *taken = g_ReportHead;
  // The tail must be reset too, or the next report would be linked to a record the caller may have
  // freed.
  g_ReportHead = g_ReportTail = nullptr;
  mutex.Unlock();
  return taken;
}

void IAP_FreeReports(IAPReport *report) {
  while (report != nullptr) {
    IAPReport *next = report->next;
    // json_object_put accepts null, which status and restore reports carry. Code that keeps a
    // document longer needs its own reference.
    json_object_put(report->document);
    delete report;
    report = next;
  }
}
