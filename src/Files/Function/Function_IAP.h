// The in-app purchase family: products, purchases and the store state.
// The platform family registers it on its way.
//
// One store request runs at a time; a request made while the store is busy
// waits in the deferred queue until an event makes the store ready. The store
// back end (IAP_Store.h) answers through the store's reports (IAP_Reports.h);
// the data-structure tables are touched on the main thread alone, when
// IAP_ProcessEvents delivers the reports as Other event 66.
#pragma once

#include "Files/Function/Function.h"

// The per-step delivery, first in the asynchronous dispatch.
void IAP_ProcessEvents();
// The store state: -2 not activated, -1 unavailable, 0 activating, 1 ready,
// 2 busy with a request, 3 restoring.
int IAP_StoreState();
// Back to the start: empty tables and queues, state -2.
void IAP_Clear();

// Performs Other event 66 on every instance that has it while iap_data names
// the event's map (the object layer's pass by default).
extern void (*g_IAPEventHandler)();

// Creates the mutex, then registers the family's 15 names in their fixed order.
void InitIAPFunctions();
