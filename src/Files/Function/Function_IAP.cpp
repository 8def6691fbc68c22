// The in-app purchase family: products, purchases and the store state.
// The platform family registers it on its way.
#include "Files/Function/Function_IAP.h"

#include "Files/Code/Code_Function.h"

namespace {

// The registration order fixes each name's built-in index. A null function is
// a name whose implementation is not built yet: it keeps its place on the
// shared placeholder until its row gets the function.
const BuiltinRegistration kIAPFamily[] = {
    {"iap_activate", nullptr, 1},
    {"iap_status", nullptr, 0},
    {"iap_acquire", nullptr, 2},
    {"iap_consume", nullptr, 1},
    {"iap_is_purchased", nullptr, 1},
    {"iap_enumerate_products", nullptr, 1},
    {"iap_restore_all", nullptr, 0},
    {"iap_product_details", nullptr, 2},
    {"iap_purchase_details", nullptr, 2},
    {"iap_store_status", nullptr, 0},
    {"iap_event_queue", nullptr, 0},
    {"iap_product_status", nullptr, 1},
    {"iap_is_downloaded", nullptr, 1},
    {"iap_product_files", nullptr, 2},
    {"iap_files_purchased", nullptr, 0},
};

} // namespace

void InitIAPFunctions() { RegisterBuiltins(kIAPFamily); }
