/*
 * Sets up the table of store operations so that all five entries are callable; activation queues
 * its answer before it returns.
 */
#include "Files/IAP/IAP_Store.h"

#include "Files/IAP/IAP_Reports.h"

IAPStoreBackEnd g_IAPStore = {IAPStore_Activate, IAPStore_Acquire, IAPStore_Consume, IAPStore_RequestProductDetails,
                              IAPStore_Restore};

void IAPStore_Activate() { IAP_OnStoreStatus(-1); }
void IAPStore_Acquire(const char *, const char *, int) {}
void IAPStore_Consume(const char *) {}
void IAPStore_RequestProductDetails(const char *) {}
void IAPStore_Restore() {}
