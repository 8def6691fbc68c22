// The store back end: the five operations the in-app purchase family asks of
// a store, which answers through the reports (IAP_Reports.h). This platform
// has no store: activation reports the store unavailable (status -1) at once
// and the other operations do nothing.
#pragma once

struct IAPStoreBackEnd {
  void (*activate)();
  void (*acquire)(const char *productId, const char *payload, int purchaseIndex);
  void (*consume)(const char *productId);
  void (*requestProductDetails)(const char *productId);
  void (*restore)();
};
// At start it holds this platform's entries.
extern IAPStoreBackEnd g_IAPStore;

void IAPStore_Activate();
void IAPStore_Acquire(const char *productId, const char *payload, int purchaseIndex);
void IAPStore_Consume(const char *productId);
void IAPStore_RequestProductDetails(const char *productId);
void IAPStore_Restore();
