// The store's reports on their way to the game. The store back end reports
// through the five entry points, from any thread: a report only parses its
// JSON and queues a plain record under the mutex "comsiapevents"; the
// in-app purchase family takes the queue on the main thread and delivers it.
#pragma once

struct json_object;

// The kinds of report: the "type" of their event maps.
enum IAPReportKind {
  IAP_EVENT_STATUS = 0,
  IAP_EVENT_PRODUCT = 1,
  IAP_EVENT_PURCHASE = 2,
  IAP_EVENT_CONSUME = 3,
  IAP_EVENT_RESTORE = 4,
};

// One report waiting for delivery.
struct IAPReport {
  IAPReport *next;
  int type;
  int value;             // the status or restore result
  json_object *document; // the parsed report, null when it was no JSON
};

// A JSON text that does not parse is dropped with its console line.
void IAP_OnStoreStatus(int status);
void IAP_OnProductDetails(const char *json);
void IAP_OnPurchase(const char *json);
void IAP_OnConsume(const char *json);
void IAP_OnRestoreResult(int result);

// Makes the mutex before any report can take it.
void IAP_InitReports();
// The reports queued so far, oldest first; the queue is left empty and the
// caller frees them. Reports made meanwhile queue for the next take.
IAPReport *IAP_TakeReports();
void IAP_FreeReports(IAPReport *reports);
