// The state machine through a fake store: activation, product details,
// purchases, consume and restore, deferred requests, the iap_data map's
// lifetime, and reports from other threads.
#include "IapTest.h"

#include "Files/Function/Function_Data_Structures.h"
#include "Files/Variable/Variable_BuiltIn.h"

#include <atomic>
#include <thread>

namespace iaptest {
namespace {

using Store = IapTest;

const char *const kIgnored = "BILLING: Request ignored; Store is not available\n";
const char *const kDeferred = "BILLING: Request deferred, store isn't available right now\n";
const char *const kLoaded = "BILLING: Activate request ignored; Store has already loaded\n";

// What the gate does with a request: pass it to the store, refuse it with a message, keep it for
// later, or discard it. A discarded request prints a line only when it is an activation of a store
// that is ready.
enum Outcome { Executed, Ignored, Deferred, Dropped };

// Brings the store into a state through the fake: -1 (activation refused),
// 0 (activation unanswered), 1 (ready), 2 (an acquire unanswered), 3 (a
// restore unanswered).
void Reach(IapTest *t, int state, double (IapTest::*call)(const char *, std::initializer_list<ScriptValue>)) {
  // Expects a cleared purchase state, since activation isn't carried out in every state. Acquiring
  // and restoring can't be entered directly: states 2 and 3 first go through ready and then send a
  // request that the fake leaves unanswered.
  g_Fake.Install();
  // State -1 is answered with -1, and state 0 gets no answer at all. States 1, 2 and 3 are
  // answered with 0, which makes the store ready.
  g_Fake.activateAnswer = state == -1 ? -1 : state == 0 ? FakeStore::kNoAnswer : 0;
  int list = DS_ListCreate();
  DS_ListAddMap(list, DS_MapCreateFromPairs(1, "id", 0.0, "gold"));
  (t->*call)("iap_activate", {MakeReal(list)});
  IAP_ProcessEvents();
  if (state == 2) (t->*call)("iap_acquire", {MakeString("gold"), MakeString("")});
  if (state == 3) (t->*call)("iap_restore_all", {});
  // An activation sent by the test afterwards is left pending, so its call can be seen without a
  // status report following it.
  g_Fake.activateAnswer = FakeStore::kNoAnswer;
}

TEST_F(Store, StateGate) {
  struct Case {
    int state;
    const char *request;
    Outcome outcome;
  } cases[] = {
      {-1, "activate", Executed}, {-1, "acquire", Ignored},  {-1, "consume", Ignored}, {-1, "details", Ignored},
      {-1, "restore", Ignored},   {0, "activate", Deferred}, {0, "acquire", Deferred}, {0, "consume", Deferred},
      {0, "details", Deferred},   {0, "restore", Deferred},  {1, "activate", Dropped}, {1, "acquire", Executed},
      {1, "consume", Executed},   {1, "details", Executed},  {1, "restore", Executed}, {2, "activate", Deferred},
      {2, "acquire", Deferred},   {2, "consume", Deferred},  {2, "details", Deferred}, {2, "restore", Deferred},
      {3, "activate", Dropped},   {3, "acquire", Dropped},   {3, "consume", Dropped},  {3, "details", Dropped},
      {3, "restore", Dropped},
  };
  // The table pairs each of five states with each of five requests. Every row starts from a
  // cleared state, so a request deferred in one row can't run in the next.
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " " + c.request);
    IAP_Clear();
    Reach(this, c.state, &IapTest::Call);
    ASSERT_EQ(IAP_StoreState(), c.state);
    // Drops what Reach caused, so the counts below cover the single request under test.
    TakeCalls();
    TakeConsole();
    std::string request = c.request;
    int map = DS_MapCreate();
    // -1 names no list, so the activation brings no products of its own.
    if (request == "activate") Call("iap_activate", {MakeReal(-1)});
    if (request == "acquire") Call("iap_acquire", {MakeString("gold"), MakeString("p")});
    if (request == "consume") Call("iap_consume", {MakeString("gold")});
    if (request == "details") Call("iap_product_details", {MakeString("gold"), MakeReal(map)});
    if (request == "restore") Call("iap_restore_all");
    std::vector<std::string> calls = TakeCalls();
    std::string console = TakeConsole();
    switch (c.outcome) {
    case Executed:
      ASSERT_EQ(calls.size(), 1u);
      // Searching backwards from position 0 can match only at the start, so this is a prefix test:
      // "details" fits "details:gold".
      EXPECT_EQ(calls[0].rfind(request == "activate" ? "activate" : request, 0), 0u) << calls[0];
      EXPECT_EQ(console, "");
      break;
    case Ignored:
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(console, kIgnored);
      break;
    case Deferred:
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(console, kDeferred);
      break;
    case Dropped:
      EXPECT_TRUE(calls.empty());
      // In the ready state only an activation is dropped, and it says so; while restoring, all
      // five requests are dropped without a word.
      EXPECT_EQ(console, c.state == 1 ? kLoaded : "");
      break;
    }
  }
  // And before any activation: only an activation is executed.
  IAP_Clear();
  g_Fake.Install();
  Call("iap_restore_all");
  EXPECT_EQ(TakeConsole(), kIgnored);
  EXPECT_TRUE(TakeCalls().empty());
  Call("iap_activate", {MakeReal(-1)});
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"activate"});
  EXPECT_EQ(IAP_StoreState(), 0);
}

// An acquire puts the store in state 2 and a restore in state 3. The restore result in between is
// used only to bring the store back to ready; without it the second request would be deferred.
TEST_F(Store, ExecutingSetsTheBusyStates) {
  ActivateReady({"gold"});
  Call("iap_acquire", {MakeString("gold"), MakeString("pay")});
  EXPECT_EQ(IAP_StoreState(), 2);
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"acquire:gold:pay:0"});
  IAP_OnRestoreResult(0);
  Step();
  Call("iap_restore_all");
  EXPECT_EQ(IAP_StoreState(), 3);
}

TEST_F(Store, ProductDetailsVerifyAndAppendProducts) {
  ActivateReady({"gold"});
  int out = DS_MapCreate();
  // The call answers at once with what is known and also asks the store, because the product isn't
  // verified yet. That request leaves the store busy.
  EXPECT_EQ(Call("iap_product_details", {MakeString("gold"), MakeReal(out)}), 1);
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"details:gold"});
  EXPECT_EQ(IAP_StoreState(), 2);
  // The type is a number here and not a text, and neither it nor the currency code shows up in the
  // details read below.
  IAP_OnProductDetails("{\"productId\": \"gold\", \"title\": \"Gold Pack\", \"price\": \"1,00\", "
                       "\"price_currency_code\": \"EUR\", \"type\": 7}");
  // No product has this id, so the report adds one at index 1, after gold.
  IAP_OnProductDetails("{\"productId\": \"ruby\", \"description\": \"Red\"}");
  Step();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].contents, "index=0,product=\"gold\",type=1");
  EXPECT_EQ(delivered[1].contents, "index=1,product=\"ruby\",type=1");
  EXPECT_EQ(IAP_StoreState(), 1);
  EXPECT_EQ(Call("iap_product_details", {MakeString("gold"), MakeReal(out)}), 1);
  EXPECT_EQ(Contents(out), "id=\"gold\",price=\"1,00\",title=\"Gold Pack\",verified=1");
  EXPECT_TRUE(TakeCalls().empty()); // verified: no second request
  // Verified through its report alone: ruby was never in the activation's list.
  EXPECT_EQ(Call("iap_product_details", {MakeReal(1), MakeReal(out)}), 1);
  EXPECT_EQ(Contents(out), "description=\"Red\",id=\"ruby\",verified=1");
}

TEST_F(Store, PurchaseSlotsByIndexThenOrderThenOwnedThenNew) {
  ActivateReady({"gold", "silver"});
  EXPECT_EQ(Call("iap_acquire", {MakeString("gold"), MakeString("pay")}), 0);
  // The reported index names the reserved slot (product compared ignoring case).
  IAP_OnPurchase("{\"purchaseIndex\": 0, \"productId\": \"GOLD\", \"orderId\": \"A1\", \"purchaseState\": 0, "
                 "\"purchaseToken\": \"t1\", \"response\": 0, \"purchaseTime\": 1234.9, "
                 "\"developerPayload\": \"pay\", \"receipt\": \"r\"}");
  // No index: the order id finds it.
  IAP_OnPurchase("{\"productId\": \"gold\", \"orderId\": \"A1\", \"purchaseState\": 0, \"purchaseToken\": \"t2\"}");
  // A new order of an owned product: the owned purchase.
  IAP_OnPurchase("{\"productId\": \"gold\", \"orderId\": \"B2\", \"purchaseState\": 0, \"response\": 7}");
  // Nothing matches: a new slot.
  IAP_OnPurchase("{\"purchaseindex\": 9, \"productid\": \"silver\", \"orderid\": \"C3\", \"purchasestate\": 1}");
  // No product id: stored nowhere, the reported index handed on.
  IAP_OnPurchase("{\"purchaseIndex\": 5, \"orderId\": \"D4\"}");
  // The five reports go to slot 0 by index, slot 0 by order id, slot 0 as the owned gold purchase,
  // new slot 1, and no slot at all. The fourth names index 9, which doesn't exist, so that index
  // is passed over; its lower-case keys are still understood.
  Step();
  ASSERT_EQ(delivered.size(), 5u);
  EXPECT_EQ(delivered[0].contents, "index=0,response=0,type=2");
  EXPECT_EQ(delivered[1].contents, "index=0,response=0,type=2");
  EXPECT_EQ(delivered[2].contents, "index=0,response=7,type=2");
  EXPECT_EQ(delivered[3].contents, "index=1,response=0,type=2");
  EXPECT_EQ(delivered[4].contents, "index=5,response=0,type=2");
  int out = DS_MapCreate();
  // The third report replaced the whole record in slot 0: the order is now B2, and the token,
  // payload and receipt it didn't mention are empty again instead of keeping earlier values.
  EXPECT_EQ(Call("iap_purchase_details", {MakeString("B2"), MakeReal(out)}), 1);
  EXPECT_EQ(Contents(out),
            "order=\"B2\",payload=\"\",product=\"gold\",receipt=\"\",response=7,status=0,time=0,token=\"\"");
  EXPECT_EQ(Call("iap_purchase_details", {MakeString("A1"), MakeReal(out)}), 0); // replaced in place
  EXPECT_EQ(Call("iap_purchase_details", {MakeString("C3"), MakeReal(out)}), 1);
  EXPECT_EQ(Contents(out),
            "order=\"C3\",payload=\"\",product=\"silver\",receipt=\"\",response=0,status=1,time=0,token=\"\"");
  // An empty order id finds no purchase.
  EXPECT_EQ(Call("iap_purchase_details", {MakeString(""), MakeReal(out)}), 0);
  EXPECT_EQ(Call("iap_is_purchased", {MakeString("gold")}), 1);
  EXPECT_EQ(Call("iap_is_purchased", {MakeString("silver")}), 0); // state 1 is not purchased
  // Game code must use the exact letter case, although the reported "GOLD" did match the slot
  // reserved for gold.
  EXPECT_EQ(Call("iap_is_purchased", {MakeString("Gold")}), 0);
}

TEST_F(Store, PurchaseFieldsFromTheFirstReport) {
  ActivateReady({"gold"});
  Call("iap_acquire", {MakeString("gold"), MakeString("pay")});
  // The fraction of the time is cut off and not rounded, 1234.9 giving 1234, and every other field
  // is expected back as it was sent.
  IAP_OnPurchase("{\"purchaseIndex\": 0, \"productId\": \"gold\", \"orderId\": \"A1\", \"purchaseState\": 0, "
                 "\"purchaseToken\": \"t1\", \"response\": 3, \"purchaseTime\": 1234.9, "
                 "\"developerPayload\": \"pay\", \"receipt\": \"r\"}");
  Step();
  int out = DS_MapCreate();
  EXPECT_EQ(Call("iap_purchase_details", {MakeReal(0), MakeReal(out)}), 1);
  EXPECT_EQ(Contents(out),
            "order=\"A1\",payload=\"pay\",product=\"gold\",receipt=\"r\",response=3,status=0,time=1234,token=\"t1\"");
}

TEST_F(Store, ConsumeEmptiesEveryMatchingPurchaseAndTheSlotIsReused) {
  ActivateReady({"gold", "silver"});
  // Four reserved slots, each bought: two gold purchases share a token.
  const char *products[] = {"gold", "silver", "gold", "gold"};
  // Only the first acquire reaches the store; the other three find it busy and are deferred, yet
  // each reserves its slot at once, so the indexes run from 0 to 3.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Call("iap_acquire", {MakeString(products[i]), MakeString("")}), i);
  const char *reports[] = {
      "{\"purchaseIndex\": 0, \"productId\": \"gold\", \"orderId\": \"A\", \"purchaseToken\": \"tok\"}",
      "{\"purchaseIndex\": 1, \"productId\": \"silver\", \"orderId\": \"B\", \"purchaseToken\": \"tok\"}",
      "{\"purchaseIndex\": 2, \"productId\": \"gold\", \"orderId\": \"C\", \"purchaseToken\": \"tok\"}",
      "{\"purchaseIndex\": 3, \"productId\": \"gold\", \"orderId\": \"D\", \"purchaseToken\": \"other\"}",
  };
  for (const char *r : reports) IAP_OnPurchase(r);
  Step();
  // The first three purchase events each make the store ready and so release one deferred acquire,
  // which makes it busy again. The fourth finds nothing waiting, and the store stays ready.
  EXPECT_EQ(IAP_StoreState(), 1);
  TakeCalls();
  Call("iap_consume", {MakeString("gold")});
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"consume:gold"});
  TakeConsole();
  // Product and token must both match. Slots 0 and 2 do; slot 1 has the token but is silver, and
  // slot 3 is gold with another token. The unusual letter case of the keys makes no difference.
  IAP_OnConsume("{\"ProductId\": \"gold\", \"TOKEN\": \"tok\", \"consumed\": true}");
  Step();
  // Four purchase events and then the consume event, which is therefore number 4 counting from 0.
  ASSERT_EQ(delivered.size(), 5u);
  EXPECT_EQ(delivered[4].contents, "consumed=1,product=\"gold\",type=3");
  EXPECT_EQ(TakeConsole(), "BILLING(R): Product gold has been consumed\n"
                           "BILLING(R): Invalidating purchase 0\n"
                           "BILLING(R): Invalidating purchase 2\n");
  int out = DS_MapCreate();
  EXPECT_EQ(Call("iap_purchase_details", {MakeReal(0), MakeReal(out)}), 0);
  EXPECT_EQ(Call("iap_purchase_details", {MakeReal(2), MakeReal(out)}), 0);
  EXPECT_EQ(Call("iap_purchase_details", {MakeString("B"), MakeReal(out)}), 1);
  EXPECT_EQ(Call("iap_purchase_details", {MakeString("D"), MakeReal(out)}), 1);
  // New requests fill the emptied slots from the lowest up, 0 and then 2. Slots 1 and 3 are still
  // taken, so the third request gets a new slot, 4.
  EXPECT_EQ(Call("iap_acquire", {MakeString("gold"), MakeString("")}), 0);
  EXPECT_EQ(Call("iap_acquire", {MakeString("gold"), MakeString("")}), 2);
  EXPECT_EQ(Call("iap_acquire", {MakeString("gold"), MakeString("")}), 4);
}

TEST_F(Store, ConsumeWithoutTokenOrNotConsumedEmptiesNothing) {
  ActivateReady({"gold"});
  IAP_OnPurchase("{\"productId\": \"gold\", \"orderId\": \"A\", \"purchaseState\": 0, \"purchaseToken\": \"tok\"}");
  // The text "TRUE" counts as consumed, so the event says 1; but without a token no purchase
  // matches and none is emptied.
  IAP_OnConsume("{\"productId\": \"gold\", \"consumed\": \"TRUE\"}");
  // Here the token matches, but the report says the product wasn't consumed, so the purchase must
  // stay.
  IAP_OnConsume("{\"productId\": \"gold\", \"token\": \"tok\", \"consumed\": false}");
  Step();
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_EQ(delivered[1].contents, "consumed=1,product=\"gold\",type=3");
  EXPECT_EQ(delivered[2].contents, "consumed=0,product=\"gold\",type=3");
  EXPECT_EQ(Call("iap_is_purchased", {MakeString("gold")}), 1);
}

TEST_F(Store, RestoreKeepsTheStoreRestoringUntilItsResult) {
  ActivateReady({"gold"});
  Call("iap_restore_all");
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"restore"});
  // A purchase found by the restore is stored and can be queried, but its event doesn't end the
  // restoring state; that takes the restore result.
  IAP_OnPurchase("{\"productId\": \"gold\", \"orderId\": \"A\", \"purchaseState\": 0}");
  Step();
  EXPECT_EQ(IAP_StoreState(), 3);
  EXPECT_EQ(Call("iap_is_purchased", {MakeString("gold")}), 1);
  // A result other than 0 is handed on in the event and still returns the store to ready.
  IAP_OnRestoreResult(1);
  Step();
  EXPECT_EQ(IAP_StoreState(), 1);
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1].contents, "result=1,type=4");
}

TEST_F(Store, RefusedActivationLeavesTheStoreUnavailable) {
  g_Fake.Install();
  // A nonzero status other than -1, to show that such a status also ends in state -1.
  g_Fake.activateAnswer = 5;
  Call("iap_activate", {MakeReal(-1)});
  Step();
  EXPECT_EQ(IAP_StoreState(), -1);
  // A status 0 later makes it ready.
  IAP_OnStoreStatus(0);
  Step();
  EXPECT_EQ(IAP_StoreState(), 1);
}

// Each of the five kinds of report must release a waiting request. The message names the request
// by number, 2 for the consume and 4 for the restore.
TEST_F(Store, DeferredRequestRunsAtTheNextReadyEventOnePerEvent) {
  struct Kind {
    const char *name;
    void (*report)();
  } kinds[] = {
      {"status", [] { IAP_OnStoreStatus(0); }},
      {"product", [] { IAP_OnProductDetails("{\"productId\": \"gold\"}"); }},
      {"purchase", [] { IAP_OnPurchase("{\"productId\": \"gold\", \"orderId\": \"X\"}"); }},
      {"consume", [] { IAP_OnConsume("{\"productId\": \"gold\", \"token\": \"none\", \"consumed\": true}"); }},
      {"restore", [] { IAP_OnRestoreResult(0); }},
  };
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.name);
    // The previous round ended in the restoring state, where the activation inside ActivateReady
    // would be dropped.
    IAP_Clear();
    ActivateReady({"gold"});
    Call("iap_acquire", {MakeString("gold"), MakeString("")}); // busy
    TakeCalls();
    Call("iap_consume", {MakeString("gold")});
    Call("iap_restore_all");
    EXPECT_EQ(TakeConsole(), std::string(kDeferred) + kDeferred);
    EXPECT_TRUE(TakeCalls().empty());
    k.report();
    // One event releases one request: the consume runs and makes the store busy again, so the
    // restore keeps waiting although it was deferred before this step.
    Step();
    EXPECT_NE(TakeConsole().find("BILLING: Executing deferred request=2\n"), std::string::npos);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"consume:gold"});
    EXPECT_EQ(IAP_StoreState(), 2);
    // The next ready event takes the next one.
    IAP_OnRestoreResult(0);
    Step();
    EXPECT_NE(TakeConsole().find("BILLING: Executing deferred request=4\n"), std::string::npos);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"restore"});
    EXPECT_EQ(IAP_StoreState(), 3);
  }
}

TEST_F(Store, StoreAnsweringAtOnceQueuesForTheNextStep) {
  g_Fake.Install();
  g_Fake.activateAnswer = 0;
  Call("iap_activate", {MakeReal(ProductList({"gold"}))});
  // The deferred request runs during delivery; its answer must wait a step.
  g_IAPStore.consume = [](const char *) { IAP_OnConsume("{\"productId\": \"gold\", \"consumed\": true}"); };
  // No step has run since the activation, so the store is still pending and this request is
  // deferred.
  Call("iap_consume", {MakeString("gold")});
  Step();
  // This step delivers the status event, which releases the consume, and the replaced callback
  // reports back at once. That report isn't taken up in the same step, so there is one event so
  // far and the store is still busy.
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(IAP_StoreState(), 2);
  Step();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1].contents, "consumed=1,product=\"gold\",type=3");
  EXPECT_EQ(IAP_StoreState(), 1);
}

TEST_F(Store, IapDataNamesTheMapDuringTheEventAndKeepsItsHandleAfter) {
  ActivateReady({"gold"});
  // The callback is a plain function pointer and can't capture, so these are static. The -2
  // differs from the -1 that iap_data holds when it has named no map.
  static int s_replacement = -1;
  static int s_seen = -2;
  during = [](IapTest *) {
    s_seen = IAPEventMap;
    // Game code destroys the event's map and a new map takes its index.
    DS_MapDestroy(IAPEventMap);
    s_replacement = DS_MapCreateFromPairs(1, "mine", 1.0, nullptr);
  };
  IAP_OnRestoreResult(0);
  Step();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(s_seen, delivered[0].map);
  // The new map has the same handle as the event's. Clean-up after the event that went by the
  // handle alone would destroy the game's map, which is what the check on its contents guards
  // against.
  EXPECT_EQ(s_replacement, delivered[0].map);
  EXPECT_EQ(IAPEventMap, delivered[0].map);
  EXPECT_EQ(Contents(s_replacement), "mine=1"); // the new map survives
  DS_MapDestroy(s_replacement);
  during = nullptr;
}

TEST_F(Store, IapDataKeepsTheLastDeliveredEventsHandleUntilTheNext) {
  ActivateReady({"gold"}); // delivers the status event and forgets it
  // Read after the event is over: the handle is kept, but it no longer leads to a map.
  const int afterActivation = IAPEventMap;
  EXPECT_GE(afterActivation, 0);
  EXPECT_EQ(DS_GetMap(afterActivation), nullptr);
  // A step without events leaves it as it is.
  Step();
  EXPECT_EQ(IAPEventMap, afterActivation);
  // A map the game makes meanwhile changes nothing; the next event's map is
  // another one, and its handle is the one kept then.
  const int mine = DS_MapCreateFromPairs(1, "mine", 1.0, nullptr);
  EXPECT_EQ(IAPEventMap, afterActivation);
  IAP_OnRestoreResult(0);
  Step();
  ASSERT_EQ(delivered.size(), 1u);
  // The game's map is alive while the event's map is made, so the two can't share a handle.
  EXPECT_NE(delivered[0].map, mine);
  EXPECT_EQ(IAPEventMap, delivered[0].map);
  EXPECT_EQ(DS_GetMap(delivered[0].map), nullptr);
  EXPECT_EQ(Contents(mine), "mine=1");
  DS_MapDestroy(mine);
}

TEST_F(Store, ReportsFromSeveralThreadsAreEachDeliveredOnceInOrder) {
  ActivateReady({"gold"});
  // Each report carries thread * 1000 + number, so kReports must stay below 1000 for the two to be
  // separable: 2037 is report 37 of thread 2. The largest value, 3199, also fits the six digits
  // that Contents prints.
  constexpr int kThreads = 4, kReports = 200;
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &running] {
      for (int i = 0; i < kReports; ++i) {
        // Restore results and purchases alternate, so the order has to hold across different kinds
        // of report from one thread.
        if (i % 2 == 0) {
          IAP_OnRestoreResult(t * 1000 + i);
        } else {
          std::string json = "{\"productId\": \"gold\", \"orderId\": \"" + std::to_string(t * 1000 + i) +
                             "\", \"response\": " + std::to_string(t * 1000 + i) + "}";
          IAP_OnPurchase(json.c_str());
        }
      }
      // Counted down after the thread's last report, so the stepping loop runs for as long as
      // reports may still be coming in.
      running.fetch_sub(1);
    });
  }
  while (running.load() > 0) Step();
  for (std::thread &th : threads) th.join();
  // Reports queued after the loop's final step are delivered here.
  Step();
  ASSERT_EQ(delivered.size(), static_cast<size_t>(kThreads * kReports));
  std::vector<int> next(kThreads, 0);
  for (const Delivered &d : delivered) {
    // A restore event carries the value as "result=", a purchase event as "response=". The number
    // is read from behind the equals sign and ends at the next comma.
    size_t at = d.contents.find(d.contents.find("result=") != std::string::npos ? "result=" : "response=");
    ASSERT_NE(at, std::string::npos) << d.contents;
    int value = std::stoi(d.contents.substr(d.contents.find('=', at) + 1));
    int t = value / 1000, i = value % 1000;
    ASSERT_LT(t, kThreads);
    // Order is required within each thread, not between threads. A lost, repeated or swapped
    // report would break the thread's count.
    EXPECT_EQ(i, next[t]) << "thread " << t;
    next[t] = i + 1;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kReports);
}

} // namespace
} // namespace iaptest
