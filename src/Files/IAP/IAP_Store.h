// This platform's store back end: there is no store, so activation reports
// the store unavailable and the other operations do nothing.
#pragma once

void IAPStore_Activate();
void IAPStore_Acquire(const char *productId, const char *payload, int purchaseIndex);
void IAPStore_Consume(const char *productId);
void IAPStore_RequestProductDetails(const char *productId);
void IAPStore_Restore();
