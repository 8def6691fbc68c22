// The in-app purchase family: products, purchases and the store state.
// The platform family registers it on its way.
#include "Files/Function/Function_IAP.h"

#include "Platform/Console.h"
#include "Files/Base/Thread.h"
#include "Files/Code/Code.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/IAP/IAP.h"
#include "Files/IO/IO.h"
#include "Files/Object/Object.h"
#include "Files/Support/Support.h"
#include "Files/Variable/Variable.h"

#include <json-c/json.h>

#include <cstring>
#include <strings.h>
#include <vector>

// Runs in-app purchases as an asynchronous exchange with the store. Built-ins wrap each request in
// a map and pass it to IAP_SubmitRequest, which executes, defers or drops it according to g_State.
// Answers return as reports: IAP_ProcessEvents delivers them, updating the product and purchase
// tables before calling this handler with the event map. A report that makes the store ready sets
// g_State to 1 and starts one deferred request. InitIAPFunctions registers the built-ins, and
// IAPFunctions_Install hooks the event pump.
void (*g_IAPEventHandler)() = HandleIAPEvent;

namespace {

// Request kinds: the "type" of their maps.
enum { IAP_ACTIVATE = 0, IAP_ACQUIRE = 1, IAP_CONSUME = 2, IAP_PRODUCT_DETAILS = 3, IAP_RESTORE = 4 };

const char *const kIllegalCount = "Illegal argument count";
const char *const kNoProduct = "BILLING(R): Error, product %s does not exist\n";

// -2 before activation and after IAP_Clear, -1 when the store reported a nonzero status, 0 while
// activating, 1 ready, 2 while an acquire, consume or details request is under way, 3 while
// restoring.
int g_State = -2;
// The table owns its products. They are only appended until IAP_Clear, so an index stays good for
// use in scripts.
std::vector<CIAPProduct *> g_Products;
// Slots are nulled rather than erased, because iap_acquire returns the slot number and its request
// carries it.
std::vector<CIAPPurchase *> g_Purchases; // a null slot is empty and reused

// The deferred requests: a ds_queue of request map pointers, made on first
// use. The serial tells our queue from one the game made in its slot after
// destroying ours.
int g_DeferredQueue = -1;
uint32_t g_DeferredSerial = 0;

// ---- maps of requests ---------------------------------------------------------

int MapInt(const CDS_Map *map, const char *key, int otherwise) {
  // The default stands in only for a missing key; a value that is present goes through
  // NumberOrZero.
  const ScriptValue *value = DS_MapFindTextKey(map, key);
  return value != nullptr ? static_cast<int>(NumberOrZero(*value)) : otherwise;
}

struct MapTriple {
  const char *key;
  double real;
  const char *text;
};

// A map outside the handle table; the string of a triple wins over its real.
CDS_Map *IAP_NewMap(std::initializer_list<MapTriple> triples) {
  // The caller owns the new map and must pass it to IAP_SubmitRequest or give it a handle, or it
  // leaks.
  CDS_Map *map = CDS_Map::Create();
  for (const MapTriple &t : triples) DS_MapAddKeyValue(map, t.key, t.real, t.text);
  return map;
}

// ---- tables -------------------------------------------------------------------

int IAP_FindProductById(const char *id) {
  // Matches ids exactly, including case, and the first match wins when an id was added twice.
  if (id == nullptr) return -1;
  for (size_t i = 0; i < g_Products.size(); ++i)
    if (g_Products[i]->GetId() != nullptr && std::strcmp(g_Products[i]->GetId(), id) == 0) return static_cast<int>(i);
  return -1;
}

// Accepts an id string or a number, which is rounded and must lie inside the table; anything else
// gives -1.
int IAP_FindProduct(const ScriptValue &value) {
  if (KindOf(value) == static_cast<int>(KIND_STRING)) return IAP_FindProductById(value.str);
  int index = DS_ArgRound(value);
  return index >= 0 && index < static_cast<int>(g_Products.size()) ? index : -1;
}

int IAP_FindPurchaseByOrderId(const char *order) {
  // An empty order id matches nothing, so a report without one is not merged into another purchase
  // that lacks one too.
  if (order == nullptr || *order == '\0') return -1;
  for (size_t i = 0; i < g_Purchases.size(); ++i) {
    const CIAPPurchase *p = g_Purchases[i];
    if (p != nullptr && p->GetOrderId() != nullptr && std::strcmp(p->GetOrderId(), order) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

int IAP_FindPurchaseByOrder(const ScriptValue &value) {
  if (KindOf(value) == static_cast<int>(KIND_STRING)) return IAP_FindPurchaseByOrderId(value.str);
  // A number is taken as a slot index without a range check; PurchaseAt does that check for the
  // caller.
  return DS_ArgRound(value);
}

// Null stands both for an index out of range and for an empty slot.
CIAPPurchase *PurchaseAt(int index) {
  return index >= 0 && index < static_cast<int>(g_Purchases.size()) ? g_Purchases[index] : nullptr;
}

// A purchase counts as owned when its state is 0; the first such slot for the product is returned.
int IAP_FindOwnedPurchase(const char *productId) {
  if (productId == nullptr) return -1;
  for (size_t i = 0; i < g_Purchases.size(); ++i) {
    const CIAPPurchase *p = g_Purchases[i];
    if (p != nullptr && p->GetState() == 0 && p->GetProductId() != nullptr &&
        std::strcmp(p->GetProductId(), productId) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

// Fills the slot at once, so a second call before the store answers gets a different one.
int IAP_NewPurchaseSlot() {
  for (size_t i = 0; i < g_Purchases.size(); ++i) {
    if (g_Purchases[i] == nullptr) {
      g_Purchases[i] = new CIAPPurchase;
      return static_cast<int>(i);
    }
  }
  g_Purchases.push_back(new CIAPPurchase);
  return static_cast<int>(g_Purchases.size()) - 1;
}

// The vector holds pointers, so a returned product stays valid when the table grows.
CIAPProduct *AppendProduct() {
  g_Products.push_back(new CIAPProduct);
  return g_Products.back();
}

// ---- requests -----------------------------------------------------------------

CDS_Queue *DeferredQueue(bool create) {
  CDS_Queue *queue = DS_QueueTable.Get(g_DeferredQueue);
  // A live queue is accepted only with the recorded serial; otherwise the slot now belongs to a
  // queue the game made.
  if (queue != nullptr && DS_QueueTable.Serial(g_DeferredQueue) == g_DeferredSerial) return queue;
  // Callers that only drain the queue pass false, so they do not create one just to find it empty.
  if (!create) return nullptr;
  g_DeferredQueue = DS_QueueCreate();
  g_DeferredSerial = DS_QueueTable.Serial(g_DeferredQueue);
  return DS_QueueTable.Get(g_DeferredQueue);
}

// Takes ownership of the request: it sets g_State for the request's kind, calls the store and then
// destroys the map. It does not check the state, which is up to the callers.
void IAP_ExecuteRequest(CDS_Map *request) {
  const int type = MapInt(request, "type", -1);
  switch (type) {
  case IAP_ACTIVATE:
    g_State = 0;
    g_IAPStore.activate();
    break;
  case IAP_ACQUIRE:
    g_State = 2;
    g_IAPStore.acquire(DS_MapFindText(request, "product"), DS_MapFindText(request, "payload"),
                       MapInt(request, "purchaseIndex", -1));
    break;
  case IAP_CONSUME:
    g_State = 2;
    g_IAPStore.consume(DS_MapFindText(request, "product"));
    break;
  case IAP_PRODUCT_DETAILS:
    g_State = 2;
    g_IAPStore.requestProductDetails(DS_MapFindText(request, "product"));
    break;
  case IAP_RESTORE:
    g_State = 3;
    g_IAPStore.restore();
    break;
  // An unknown type calls nothing in the store, so the state returns to ready instead of waiting
  // for an answer.
  default: g_State = 1; break;
  }
  // Destroyed only after the store call, since the texts passed to it were looked up in this map.
  CDS_Map::Destroy(request);
}

// The state gate: executed, deferred or dropped.
void IAP_SubmitRequest(CDS_Map *request, int kind) {
  switch (g_State) {
  case -2:
  case -1:
    // Before activation or after a failed one, only an activate request gets through.
    if (kind == IAP_ACTIVATE) return IAP_ExecuteRequest(request);
    DebugConsole.Output("BILLING: Request ignored; Store is not available\n");
    break;
  case 0:
  case 2: {
    DebugConsole.Output("BILLING: Request deferred, store isn't available right now\n");
    ScriptValue entry = MakePtr(request);
    // The queue stores the bare map pointer and now owns the request; the return below skips the
    // destroy at the end.
    DeferredQueue(true)->Enqueue(&entry);
    return;
  }
  case 1:
    if (kind != IAP_ACTIVATE) return IAP_ExecuteRequest(request);
    DebugConsole.Output("BILLING: Activate request ignored; Store has already loaded\n");
    break;
  // State 3 ends here, so a request made during a restore is dropped without a console line.
  default: break;
  }
  CDS_Map::Destroy(request);
}

// Starts at most one request for each ready report. A known request moves g_State to 0, 2 or 3, so
// the next one waits for another report.
void RunDeferredRequest() {
  CDS_Queue *queue = DeferredQueue(false);
  if (queue == nullptr || queue->Empty()) return;
  ScriptValue *entry = queue->Dequeue();
  // The queue is an ordinary ds_queue, so an entry of another kind is skipped rather than used as
  // a map.
  auto *request = KindOf(*entry) == static_cast<int>(KIND_PTR) ? static_cast<CDS_Map *>(entry->ptr) : nullptr;
  if (request == nullptr) return;
  DebugConsole.Output("BILLING: Executing deferred request=%d\n", MapInt(request, "type", -1));
  IAP_ExecuteRequest(request);
}

// ---- events -------------------------------------------------------------------

void IAP_ApplyProductEvent(json_object *document, int map) {
  // The document is parsed into a temporary product first, so one without an id leaves the table
  // untouched and reports index -1.
  CIAPProduct fresh;
  fresh.FromJSON(document);
  const char *id = fresh.GetId();
  if (id == nullptr) {
    DS_MapAddReal(map, "product", 0);
    DS_MapAddReal(map, "index", -1);
    return;
  }
  int index = IAP_FindProductById(id);
  if (index < 0) {
    AppendProduct();
    index = static_cast<int>(g_Products.size()) - 1;
  }
  g_Products[index]->CopyFrom(fresh);
  // Once verified, iap_product_details answers from the table without asking the store again.
  g_Products[index]->SetVerified(true);
  DS_MapAddString(map, "product", id);
  DS_MapAddReal(map, "index", index);
}

void IAP_ApplyPurchaseEvent(json_object *document, int map) {
  CIAPPurchase fresh;
  const int reported = fresh.FromJSON(document);
  int index = reported;
  if (const char *product = fresh.GetProductId()) {
    // The reported slot is used only if it holds the same product, ignoring case. If the report
    // says slot 3 and "coins" but slot 3 holds "gems", the search goes on by order id, then by
    // owned purchase, and last takes a new slot.
    const CIAPPurchase *named = PurchaseAt(reported);
    int target = named != nullptr && named->GetProductId() != nullptr &&
                         strcasecmp(named->GetProductId(), product) == 0
                     ? reported
                     : -1;
    if (target < 0) target = IAP_FindPurchaseByOrderId(fresh.GetOrderId());
    if (target < 0) target = IAP_FindOwnedPurchase(product);
    if (target < 0) target = IAP_NewPurchaseSlot();
    g_Purchases[target]->CopyFrom(fresh);
    index = target;
  }
  // Without a product id no slot changes, and the index from the document is passed on as it came.
  DS_MapAddReal(map, "index", index);
  DS_MapAddReal(map, "response", fresh.GetResponse());
}

void IAP_ApplyConsumeEvent(json_object *document, int map) {
  // Both pointers will refer to strings held by the document, so they are valid only while it
  // lives.
  const char *product = nullptr, *token = nullptr;
  bool consumed = false;
  if (json_object_is_type(document, json_type_object)) {
    json_object_object_foreach(document, key, value) {
      const bool text = json_object_is_type(value, json_type_string);
      if (strcasecmp(key, "productId") == 0 && text)
        product = json_object_get_string(value);
      else if (strcasecmp(key, "token") == 0 && text)
        token = json_object_get_string(value);
      else if (strcasecmp(key, "consumed") == 0)
        consumed = strcasecmp(json_object_get_string(value), "true") == 0;
    }
  }
  if (product != nullptr && consumed) {
    DebugConsole.Output("BILLING(R): Product %s has been consumed\n", product);
    // Without a token no purchase is cleared, although the event map can still report the product
    // as consumed.
    for (size_t i = 0; token != nullptr && i < g_Purchases.size(); ++i) {
      CIAPPurchase *p = g_Purchases[i];
      if (p == nullptr || p->GetProductId() == nullptr || p->GetToken() == nullptr) continue;
      // Product and token must both match, so another purchase of the same product keeps its slot.
      if (std::strcmp(p->GetProductId(), product) != 0 || std::strcmp(p->GetToken(), token) != 0) continue;
      DebugConsole.Output("BILLING(R): Invalidating purchase %d\n", static_cast<int>(i));
      delete p;
      g_Purchases[i] = nullptr;
    }
  }
  if (product != nullptr)
    DS_MapAddString(map, "product", product);
  else
    DS_MapAddReal(map, "product", 0);
  DS_MapAddReal(map, "consumed", product != nullptr && consumed ? 1 : 0);
}

// Applies a report to the tables and decides whether the store is free again. If it is, the state
// becomes 1 and a deferred request may start; if not, the state stays as the report left it.
void IAP_HandleEvent(const IAPReport &report, int map) {
  bool ready = false;
  switch (report.type) {
  case IAP_EVENT_STATUS:
    // Status 0 means ready; any other value sets the state to -1, in which only a new activation
    // is accepted.
    ready = report.value == 0;
    g_State = ready ? 1 : -1;
    break;
  case IAP_EVENT_PRODUCT:
    IAP_ApplyProductEvent(report.document, map);
    // Product reports that arrive during activation update the table but do not open the gate; the
    // status report does that.
    ready = g_State != 0;
    break;
  case IAP_EVENT_PURCHASE:
    IAP_ApplyPurchaseEvent(report.document, map);
    // Purchases reported during a restore leave the state at 3, and the restore's own report ends
    // it.
    ready = g_State != 0 && g_State != 3;
    break;
  case IAP_EVENT_CONSUME:
    IAP_ApplyConsumeEvent(report.document, map);
    ready = true;
    break;
  case IAP_EVENT_RESTORE: ready = true; break;
  default: break;
  }
  if (!ready) return;
  // Set before the deferred request runs, because that request sets its own state, which must
  // remain.
  g_State = 1;
  RunDeferredRequest();
}

// The event, then its map. iap_data keeps the handle after the event, though
// its map is gone; only the map made here is destroyed, never one the game
// made in the same slot after destroying it.
void DeliverReport(const IAPReport &report) {
  CDS_Map *made = IAP_NewMap({{"type", static_cast<double>(report.type), nullptr}});
  if (report.type == IAP_EVENT_STATUS) DS_MapAddKeyValue(made, "status", report.value, nullptr);
  if (report.type == IAP_EVENT_RESTORE) DS_MapAddKeyValue(made, "result", report.value, nullptr);
  const int map = DS_AllocMapIndex(made);
  const uint32_t serial = DS_MapTable.Serial(map);
  // Runs before the handler, so game code already sees the updated tables and state.
  IAP_HandleEvent(report, map);
  IAPEventMap = map;
  if (g_IAPEventHandler != nullptr) g_IAPEventHandler();
  if (DS_MapTable.Get(map) == made && DS_MapTable.Serial(map) == serial) DS_MapDestroy(map);
}

// ---- built-ins ----------------------------------------------------------------

bool CountIs(int argc, int wanted) {
  if (argc == wanted) return true;
  ShowRuntimeError(kIllegalCount, false);
  return false;
}

// Gives null for any other kind, which lookups such as IAP_FindOwnedPurchase treat as not found.
const char *TextOrNull(const ScriptValue &value) {
  return KindOf(value) == static_cast<int>(KIND_STRING) ? value.str : nullptr;
}

void AddProductsFromList(int listHandle) {
  CDS_List *list = DS_ListTable.Get(listHandle);
  // An invalid list handle gives a null list, and the loop then adds nothing.
  for (int i = 0; list != nullptr && i < list->Size(); ++i) {
    int map = static_cast<int>(NumberOrZero(*list->GetValue(i)));
    if (map >= 0) AppendProduct()->FromMap(map);
  }
}

// A JSON object of products: each member's key is a product id, and a member
// that is itself an object describes the product.
void AddProductsFromJson(const char *text) {
  int decoded = JsonDecodeToMap(text, -1);
  CDS_Map *map = DS_MapTable.Get(decoded);
  if (map == nullptr) return;
  for (DS_MapNode *node = map->FirstNode(); node != nullptr; node = map->NextNode(node)) {
    CIAPProduct *product = AppendProduct();
    const DS_MapEntry &entry = *node->m_pObj;
    // The member's key gives the id first, so a member that is not an object still becomes a
    // product with an id.
    if (KindOf(entry.key) == static_cast<int>(KIND_STRING)) product->SetId(entry.key.str);
    // The kind mark tells a nested map's handle from a plain number, which must not be used as
    // one.
    if (HasKindMark(entry.value, KIND_MARK_MAP) && NumberOrZero(entry.value) >= 0)
      product->FromMap(static_cast<int>(NumberOrZero(entry.value)));
  }
  DS_MapClear(decoded);
  DS_MapDestroy(decoded);
}

// Takes products from a list handle or a JSON string, or none for other arguments. They are added
// before the request is submitted, so they are in the table when the store is activated.
void F_IAPActivate(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (argc >= 1 && KindOf(args[0]) == static_cast<int>(KIND_REAL))
    AddProductsFromList(DS_ArgTrunc(args[0]));
  else if (argc >= 1 && KindOf(args[0]) == static_cast<int>(KIND_STRING))
    AddProductsFromJson(args[0].str);
  IAP_SubmitRequest(IAP_NewMap({{"type", IAP_ACTIVATE, nullptr}}), IAP_ACTIVATE);
}

// Returns g_State as it is; iap_status and iap_store_status both use this function.
void F_IAPStatus(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) { SetReal(result, g_State); }

// The product a string argument names; -1 after the argument error or the
// console line when there is none.
int ProductArgument(const ScriptValue &arg, const char *notText) {
  if (KindOf(arg) != static_cast<int>(KIND_STRING)) {
    ShowRuntimeError(notText, false);
    return -1;
  }
  const int product = IAP_FindProduct(arg);
  // A null string is printed as empty text, since the message formats it with %s.
  if (product < 0) DebugConsole.Output(kNoProduct, arg.str != nullptr ? arg.str : "");
  return product;
}

// Replaces a null id with empty text; a null text in a MapTriple would store the real 0 instead.
const char *ProductId(int product) {
  const char *id = g_Products[product]->GetId();
  return id != nullptr ? id : "";
}

void F_IAPAcquire(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, -1);
  if (!CountIs(argc, 2)) return;
  const int product = ProductArgument(args[0], "Illegal argument to iap_acquire() - product_id must be a string");
  if (product < 0) return;
  // The slot is reserved before the request exists, so its number can travel as purchaseIndex.
  const int slot = IAP_NewPurchaseSlot();
  // Naming the product now lets IAP_ApplyPurchaseEvent recognise this slot when a report names it.
  g_Purchases[slot]->SetProductId(g_Products[product]->GetId());
  IAP_SubmitRequest(IAP_NewMap({{"type", IAP_ACQUIRE, nullptr},
                                {"product", 0, ProductId(product)},
                                {"payload", 0, TextOrNull(args[1]) != nullptr ? args[1].str : ""},
                                {"purchaseIndex", static_cast<double>(slot), nullptr}}),
                    IAP_ACQUIRE);
  // The script gets the slot number at once; the outcome of the purchase arrives later as an
  // event.
  SetReal(result, slot);
}

// Only asks the store; the purchase slot is cleared later, when a consume report with a matching
// token arrives.
void F_IAPConsume(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (!CountIs(argc, 1)) return;
  const int product = ProductArgument(args[0], "Illegal argument to iap_consume() - product_id must be a string");
  if (product < 0) return;
  IAP_SubmitRequest(IAP_NewMap({{"type", IAP_CONSUME, nullptr}, {"product", 0, ProductId(product)}}), IAP_CONSUME);
}

// Takes an id string only; any other kind becomes null, matches no purchase and answers 0.
void F_IAPIsPurchased(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (!CountIs(argc, 1)) return;
  SetReal(result, IAP_FindOwnedPurchase(TextOrNull(args[0])) >= 0 ? 1 : 0);
}

void F_IAPEnumerateProducts(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (!CountIs(argc, 1)) return;
  const int list = DS_ArgTrunc(args[0]);
  if (!DS_ListTable.Valid(list)) {
    ShowRuntimeError(DS_BadHandleMessage, false);
    return;
  }
  // Ids are appended in table order to whatever the list already holds, with empty text for a
  // product without one.
  for (const CIAPProduct *product : g_Products)
    DS_ListAddString(list, product->GetId() != nullptr ? product->GetId() : "");
}

void F_IAPRestoreAll(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) {
  SetReal(result, 0);
  IAP_SubmitRequest(IAP_NewMap({{"type", IAP_RESTORE, nullptr}}), IAP_RESTORE);
}

void F_IAPProductDetails(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (!CountIs(argc, 2)) return;
  const int index = IAP_FindProduct(args[0]);
  if (index < 0) return;
  CIAPProduct *product = g_Products[index];
  // An unverified product triggers a store request, but the map is still filled now with what is
  // known; the store's details come in a later product event.
  if (!product->IsVerified())
    IAP_SubmitRequest(IAP_NewMap({{"type", IAP_PRODUCT_DETAILS, nullptr}, {"product", 0, ProductId(index)}}),
                      IAP_PRODUCT_DETAILS);
  product->ToMap(DS_ArgTrunc(args[1]));
  SetReal(result, 1);
}

void F_IAPPurchaseDetails(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (!CountIs(argc, 2)) return;
  // Accepts an order id or a slot number; an unknown order, a bad number and an empty slot all end
  // as null and answer 0.
  const CIAPPurchase *purchase = PurchaseAt(IAP_FindPurchaseByOrder(args[0]));
  if (purchase == nullptr) return;
  purchase->ToMap(DS_ArgTrunc(args[1]));
  SetReal(result, 1);
}

// Shared by the retired names, which stay registered so that a call shows this message.
void F_IAPDeprecated(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) {
  SetReal(result, 0);
  ShowErrorMessage("IAP routine has been deprecated", true);
}

// The registration order fixes each name's built-in index.
const BuiltinRegistration kIAPFamily[] = {
    {"iap_activate", F_IAPActivate, 1},
    {"iap_status", F_IAPStatus, 0},
    {"iap_acquire", F_IAPAcquire, 2},
    {"iap_consume", F_IAPConsume, 1},
    {"iap_is_purchased", F_IAPIsPurchased, 1},
    {"iap_enumerate_products", F_IAPEnumerateProducts, 1},
    {"iap_restore_all", F_IAPRestoreAll, 0},
    {"iap_product_details", F_IAPProductDetails, 2},
    {"iap_purchase_details", F_IAPPurchaseDetails, 2},
    {"iap_store_status", F_IAPStatus, 0},
    {"iap_event_queue", F_IAPDeprecated, 0},
    {"iap_product_status", F_IAPDeprecated, 1},
    {"iap_is_downloaded", F_IAPDeprecated, 1},
    {"iap_product_files", F_IAPDeprecated, 2},
    {"iap_files_purchased", F_IAPDeprecated, 0},
};

} // namespace

void IAP_ProcessEvents() {
  // Reports made while these are delivered queue for the next step.
  IAPReport *taken = IAP_TakeReports();
  // Each report's next pointer is read after its delivery, so the list is freed only once the loop
  // has ended.
  for (IAPReport *report = taken; report != nullptr; report = report->next) DeliverReport(*report);
  IAP_FreeReports(taken);
}

int IAP_StoreState() { return g_State; }

// Returns the module to its state before activation, releasing undelivered reports, deferred
// requests and both tables. The store itself is not called.
void IAP_Clear() {
  IAP_FreeReports(IAP_TakeReports());
  // The maps in the queue have no other owner, so they are destroyed here; the emptied queue stays
  // for later use.
  if (CDS_Queue *queue = DeferredQueue(false)) {
    while (!queue->Empty()) {
      ScriptValue *entry = queue->Dequeue();
      if (KindOf(*entry) == static_cast<int>(KIND_PTR) && entry->ptr != nullptr)
        CDS_Map::Destroy(static_cast<CDS_Map *>(entry->ptr));
    }
  }
  for (CIAPProduct *product : g_Products) delete product;
  // Empty slots are null, and deleting null does nothing.
  for (CIAPPurchase *purchase : g_Purchases) delete purchase;
  g_Products.clear();
  g_Purchases.clear();
  g_State = -2;
  IAPEventMap = -1;
}

// Sets up the report store first, then registers the built-ins that can cause reports.
void InitIAPFunctions() {
  IAP_InitReports();
  RegisterBuiltins(kIAPFamily);
}

// Without this hook the async pump does not call IAP_ProcessEvents, and reports would stay queued.
void IAPFunctions_Install() { g_AsyncPumps.iapProcessEvents = IAP_ProcessEvents; }
