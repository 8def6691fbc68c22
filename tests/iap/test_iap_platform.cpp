// The in-app purchase built-ins on this platform's back end (no store), the
// state gate, the argument errors and the deprecated names.
#include "IapTest.h"

#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Run/Run_Global.h"
#include "Files/Variable/Variable_BuiltIn.h"

#include <algorithm>

namespace iaptest {
namespace {

using Platform = IapTest;

// The fake isn't installed here, so the platform's own back end answers. The status goes from -2
// before any activation to 0 while the answer is pending, and to -1 once the step has delivered
// it.
TEST_F(Platform, ActivationReportsTheStoreUnavailableInOneEvent) {
  EXPECT_EQ(Call("iap_status"), -2);
  EXPECT_EQ(Call("iap_store_status"), -2);
  EXPECT_EQ(IAPEventMap, -1);
  Call("iap_activate", {MakeReal(ProductList({"gold"}))});
  EXPECT_EQ(Call("iap_status"), 0); // the answer waits for the step
  EXPECT_TRUE(delivered.empty());
  Step();
  EXPECT_EQ(Call("iap_status"), -1);
  EXPECT_EQ(Call("iap_store_status"), -1);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].contents, "status=-1,type=0");
  EXPECT_GE(delivered[0].map, 0);
  // iap_data keeps the event's handle; the map itself is gone.
  EXPECT_EQ(IAPEventMap, delivered[0].map);
  EXPECT_EQ(DS_GetMap(delivered[0].map), nullptr);
  // A second step adds nothing, so the status event was taken off the queue when it was delivered.
  Step();
  EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(Platform, AcquireWhileUnavailableStillReservesASlot) {
  Call("iap_activate", {MakeReal(ProductList({"gold", "silver"}))});
  Step();
  TakeConsole();
  // The result is the slot's index, handed out although the request itself is refused; the next
  // acquire therefore gets 1.
  EXPECT_EQ(Call("iap_acquire", {MakeString("silver"), MakeString("note")}), 0);
  EXPECT_NE(TakeConsole().find("BILLING: Request ignored; Store is not available\n"), std::string::npos);
  EXPECT_EQ(Call("iap_acquire", {MakeString("gold"), MakeString("")}), 1);
  int map = DS_MapCreate();
  EXPECT_EQ(Call("iap_purchase_details", {MakeReal(0), MakeReal(map)}), 1);
  // Status -2 marks a slot that is reserved but not bought. The payload "note" given to
  // iap_acquire isn't in it: that field stays empty until a purchase report fills it.
  EXPECT_EQ(Contents(map),
            "order=\"\",payload=\"\",product=\"silver\",receipt=\"\",response=0,status=-2,time=0,token=\"\"");
  // Two slots are reserved, 0 and 1, so 2 is the first index past the end and -1 lies below the
  // start.
  EXPECT_EQ(Call("iap_purchase_details", {MakeReal(2), MakeReal(map)}), 0);
  EXPECT_EQ(Call("iap_purchase_details", {MakeReal(-1), MakeReal(map)}), 0);
  EXPECT_EQ(Call("iap_is_purchased", {MakeString("silver")}), 0); // reserved, not bought
}

TEST_F(Platform, AcquireOfAnUnknownOrNonStringProduct) {
  Call("iap_activate", {MakeReal(ProductList({"gold"}))});
  Step();
  TakeConsole();
  EXPECT_EQ(Call("iap_acquire", {MakeString("ruby"), MakeString("")}), -1);
  EXPECT_EQ(TakeConsole(), "BILLING(R): Error, product ruby does not exist\n");
  // A number isn't taken as a product's index here, although iap_product_details accepts one.
  EXPECT_EQ(Call("iap_acquire", {MakeReal(0), MakeString("")}), -1);
  EXPECT_NE(TakeConsole().find("Illegal argument to iap_acquire() - product_id must be a string"), std::string::npos);
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE); // not fatal
  EXPECT_EQ(Call("iap_consume", {MakeString("ruby")}), 0);
  EXPECT_EQ(TakeConsole(), "BILLING(R): Error, product ruby does not exist\n");
  Call("iap_consume", {MakeReal(0)});
  EXPECT_NE(TakeConsole().find("Illegal argument to iap_consume() - product_id must be a string"), std::string::npos);
  int map = DS_MapCreate();
  // Neither failed acquire took a slot, so even index 0 has nothing to show.
  EXPECT_EQ(Call("iap_purchase_details", {MakeReal(0), MakeReal(map)}), 0); // nothing reserved
}

TEST_F(Platform, ProductsFromMapsWithATwoDecimalRealPrice) {
  int list = DS_ListCreate();
  // Each pair is a key, a number and a text: a text that isn't null is the value, otherwise the
  // number is, as with the price of 1.5. Both "itemType" here and "type" in the next map end up as
  // the product's type.
  int gold = DS_MapCreateFromPairs(4, "id", 0.0, "gold", "title", 0.0, "Gold", "price", 1.5, nullptr, "itemType", 0.0,
                                   "consumable");
  int silver = DS_MapCreateFromPairs(3, "id", 0.0, "silver", "price", 0.0, "2,00 EUR", "type", 0.0, "durable");
  DS_ListAddMap(list, gold);
  // An unmarked number between the two maps. It takes no product index either, since silver is
  // found at index 1 below.
  DS_ListAddReal(list, -1); // skipped
  DS_ListAddMap(list, silver);
  Call("iap_activate", {MakeReal(list)});
  int out = DS_MapCreate();
  EXPECT_EQ(Call("iap_product_details", {MakeString("gold"), MakeReal(out)}), 1);
  // The real 1.5 has become the text "1.50", while silver's price, given as text, is passed on
  // unchanged.
  EXPECT_EQ(Contents(out), "id=\"gold\",price=\"1.50\",title=\"Gold\",type=\"consumable\",verified=0");
  // A number selects a product by its place in the list. The output map is the one gold was
  // written to, yet gold's title is gone from the result, so the call empties the map before it
  // fills it.
  EXPECT_EQ(Call("iap_product_details", {MakeReal(1), MakeReal(out)}), 1);
  EXPECT_EQ(Contents(out), "id=\"silver\",price=\"2,00 EUR\",type=\"durable\",verified=0");
  EXPECT_EQ(Call("iap_product_details", {MakeReal(2), MakeReal(out)}), 0);
  EXPECT_EQ(Call("iap_product_details", {MakeString("Gold"), MakeReal(out)}), 0); // case counts
}

TEST_F(Platform, EnumerateAppendsEveryActivationsProducts) {
  Call("iap_activate", {MakeReal(ProductList({"gold", "silver"}))});
  Step();
  int list = DS_ListCreate();
  DS_ListAddString(list, "kept");
  Call("iap_enumerate_products", {MakeReal(list)});
  CDS_List *l = DS_ListTable.Get(list);
  // Enumerating appends: the list's own entry stays in front, followed by the two products.
  ASSERT_EQ(l->Size(), 3);
  EXPECT_STREQ(l->GetValue(0)->str, "kept");
  EXPECT_STREQ(l->GetValue(1)->str, "gold");
  EXPECT_STREQ(l->GetValue(2)->str, "silver");
  // A second activation appends the products again.
  Call("iap_activate", {MakeReal(ProductList({"gold"}))});
  Call("iap_enumerate_products", {MakeReal(list)});
  // The list already held 3 entries, and the call adds all products known by now, gold, silver and
  // the second gold: 3 + 3 = 6.
  EXPECT_EQ(l->Size(), 6);
  TakeConsole();
  Call("iap_enumerate_products", {MakeReal(987654)});
  EXPECT_NE(TakeConsole().find("Data structure with index does not exist."), std::string::npos);
}

TEST_F(Platform, ActivateWithJsonProducts) {
  // Each member's name is a product id. An empty object and even a plain number still make a
  // product, one that has nothing but its id.
  Call("iap_activate",
       {MakeString("{\"gold\": {\"title\": \"Gold\", \"price\": 0.99}, \"bare\": {}, \"count\": 0}")});
  int list = DS_ListCreate();
  Call("iap_enumerate_products", {MakeReal(list)});
  CDS_List *l = DS_ListTable.Get(list);
  ASSERT_EQ(l->Size(), 3);
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(l->GetValue(i)->str);
  // The ids are sorted because the order of a decoded object's members isn't what is tested.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"bare", "count", "gold"}));
  int out = DS_MapCreate();
  EXPECT_EQ(Call("iap_product_details", {MakeString("gold"), MakeReal(out)}), 1);
  EXPECT_EQ(Contents(out), "id=\"gold\",price=\"0.99\",title=\"Gold\",verified=0");
  // A member that is no object describes nothing, even when its number names a live map.
  int other = DS_MapCreateFromPairs(1, "title", 0.0, "not a product");
  ASSERT_EQ(other >= 0, true);
  // The member's value equals the handle of a live map but carries no map mark, so the "title" in
  // that map must not turn up in the product.
  Call("iap_activate", {MakeString(("{\"plain\": " + std::to_string(other) + "}").c_str())});
  EXPECT_EQ(Call("iap_product_details", {MakeString("plain"), MakeReal(out)}), 1);
  EXPECT_EQ(Contents(out), "id=\"plain\",verified=0");
  // Text that is no JSON object adds nothing but still activates.
  Call("iap_activate", {MakeString("[not json")});
  Call("iap_enumerate_products", {MakeReal(list)});
  // The list held 3 ids from the first call. The second call adds the 4 products known by then:
  // the first three and "plain".
  EXPECT_EQ(l->Size(), 3 + 4);
}

TEST_F(Platform, MalformedReportsPrintTheirLineAndQueueNothing) {
  struct Case {
    void (*report)(const char *);
    const char *line;
  } cases[] = {
      {IAP_OnProductDetails, "BILLING: FATAL ERROR Product details data malformed {oops\n"},
      {IAP_OnPurchase, "BILLING: FATAL ERROR Purchase data malformed {oops\n"},
      {IAP_OnConsume, "BILLING: FATAL ERROR Consume data malformed {oops\n"},
  };
  // The line is compared whole, so the rejected text must be echoed at its end; the step then
  // shows that no event was queued.
  for (const Case &c : cases) {
    c.report("{oops");
    EXPECT_EQ(TakeConsole(), c.line);
    Step();
    EXPECT_TRUE(delivered.empty()) << c.line;
  }
  // A null text takes the same path as malformed JSON.
  IAP_OnPurchase(nullptr);
  EXPECT_NE(TakeConsole().find("Purchase data malformed"), std::string::npos);
  Step();
  EXPECT_TRUE(delivered.empty());
}

// This input is valid JSON but not an object, so unlike malformed text it does queue an event,
// filled with defaults. The product is then the number 0 and not a text, which is why it appears
// without quotes.
TEST_F(Platform, ReportsThatAreNoObjectStoreNothing) {
  IAP_OnPurchase("[1, 2]");
  IAP_OnProductDetails("null");
  IAP_OnConsume("\"text\"");
  Step();
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_EQ(delivered[0].contents, "index=-1,response=0,type=2");
  EXPECT_EQ(delivered[1].contents, "index=-1,product=0,type=1");
  EXPECT_EQ(delivered[2].contents, "consumed=0,product=0,type=3");
  int list = DS_ListCreate();
  Call("iap_enumerate_products", {MakeReal(list)});
  // The product details report queued its event without adding a product.
  EXPECT_EQ(DS_ListTable.Get(list)->Size(), 0);
}

TEST_F(Platform, ExactArgumentCounts) {
  struct Case {
    const char *name;
    int wrongCount;
    double result;
  } cases[] = {
      {"iap_acquire", 1, -1},           {"iap_consume", 2, 0},         {"iap_is_purchased", 0, 0},
      {"iap_enumerate_products", 2, 0}, {"iap_product_details", 1, 0}, {"iap_purchase_details", 3, 0},
  };
  Call("iap_activate", {MakeReal(ProductList({"gold"}))});
  Step();
  TakeConsole();
  for (const Case &c : cases) {
    double got = 0;
    // The argument list is an initializer list, whose length is set where it is written, so each
    // count needs its own call.
    switch (c.wrongCount) {
    case 0: got = Call(c.name); break;
    case 1: got = Call(c.name, {MakeString("gold")}); break;
    case 2: got = Call(c.name, {MakeString("gold"), MakeReal(0)}); break;
    default: got = Call(c.name, {MakeString("gold"), MakeReal(0), MakeReal(0)}); break;
    }
    EXPECT_EQ(got, c.result) << c.name;
    std::string console = TakeConsole();
    EXPECT_NE(console.find("Illegal argument count"), std::string::npos) << c.name;
    // The store is unavailable here, so a request that got as far as the store would print a
    // BILLING line. Its absence shows that the count is checked first.
    EXPECT_EQ(console.find("BILLING"), std::string::npos) << c.name; // nothing else done
  }
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE);
}

TEST_F(Platform, EachDeprecatedNameEndsTheGame) {
  const char *names[] = {"iap_event_queue", "iap_product_status", "iap_is_downloaded", "iap_product_files",
                         "iap_files_purchased"};
  for (const char *name : names) {
    // The name before left the game quitting, so both are reset; otherwise the check below would
    // pass on the old value.
    StoppingByError = false;
    RoomChangeCode = ROOM_CHANGE_NONE;
    Call(name, {MakeReal(0)});
    EXPECT_NE(TakeConsole().find("IAP routine has been deprecated"), std::string::npos) << name;
    EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_QUIT) << name;
  }
}

TEST_F(Platform, IsPurchasedTakesOnlyStrings) {
  // A number gives 0 just as an unowned product's name does.
  EXPECT_EQ(Call("iap_is_purchased", {MakeReal(0)}), 0);
  EXPECT_EQ(Call("iap_is_purchased", {MakeString("gold")}), 0);
}

} // namespace
} // namespace iaptest
