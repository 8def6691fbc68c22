/*
 * Runs the purchase built-ins inside a script run and gathers what comes of them for the tests to
 * compare. SetUp clears the purchase state, saves the store back end and installs an event
 * handler; as that handler captures nothing, it reaches the running test through g_current. Store
 * callbacks log to the global g_Fake, while delivered events go to the fixture's own list. Reports
 * come back through the IAP_On functions and surface as events when Step runs. TearDown puts the
 * saved back end in place again, so a test may replace its callbacks.
 */
#include "IapTest.h"

#include "Platform/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_Push.h"
#include "Files/Run/Run_Global.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "support/GameFixture.h"
#include "support/BuiltinCall.h"

#include <algorithm>
#include <cstdio>

namespace iaptest {

FakeStore g_Fake;

namespace {

IapTest *g_current = nullptr;

void Log(std::string call) { g_Fake.calls.push_back(std::move(call)); }
std::string Text(const char *text) { return text != nullptr ? text : "<null>"; }

// The contents are copied as text during the event, because the map is gone once delivery is over.
void Watch() {
  if (g_current == nullptr) return;
  g_current->delivered.push_back({IAPEventMap, IapTest::Contents(IAPEventMap)});
}

} // namespace

void FakeStore::Install() {
  g_IAPStore.activate = [] {
    Log("activate");
    // Reports from inside the activate call, so the status is queued before iap_activate returns.
    if (g_Fake.activateAnswer != kNoAnswer) IAP_OnStoreStatus(g_Fake.activateAnswer);
  };
  g_IAPStore.acquire = [](const char *product, const char *payload, int slot) {
    Log("acquire:" + Text(product) + ":" + Text(payload) + ":" + std::to_string(slot));
  };
  g_IAPStore.consume = [](const char *product) { Log("consume:" + Text(product)); };
  g_IAPStore.requestProductDetails = [](const char *product) { Log("details:" + Text(product)); };
  g_IAPStore.restore = [] { Log("restore"); };
}

void IapTest::SetUp() {
  qftest::BeginScriptRun();
  InitDataStructureFunctions();
  InitIAPFunctions();
  InitPushFunctions();
  InitWin8Functions();
  IAP_Clear();
  m_savedStore = g_IAPStore;
  g_Fake = FakeStore();
  g_current = this;
  g_IAPEventHandler = [] {
    // Recorded before the test's own callback runs, since that callback may destroy the map.
    Watch();
    if (g_current != nullptr && g_current->during != nullptr) g_current->during(g_current);
  };
  qftest::KeepConsole();
}

void IapTest::TearDown() {
  IAP_Clear();
  Push_ClearQueue();
  g_IAPStore = m_savedStore;
  g_IAPEventHandler = nullptr;
  g_current = nullptr;
  qftest::EndScriptRun();
}

double IapTest::Call(const char *name, std::initializer_list<ScriptValue> args) {
  std::vector<ScriptValue> values(args);
  // -12345 means the built-in is missing or left its result untouched, -99999 that it returned
  // something other than a real.
  double answer = -12345;
  if (BuiltinFunction function = qftest::FindBuiltin(name)) {
    ScriptValue result = MakeReal(-12345);
    function(result, nullptr, nullptr, static_cast<int>(values.size()), values.data());
    answer = KindOf(result) == static_cast<int>(KIND_REAL) ? result.real : -99999;
    FreeValue(result);
  } else {
    ADD_FAILURE() << name << " is not registered";
  }
  for (ScriptValue &v : values) FreeValue(v);
  return answer;
}

std::string IapTest::TakeConsole() { return qftest::TakeConsole(); }

std::string IapTest::Contents(int map) {
  CDS_Map *m = DS_GetMap(map);
  if (m == nullptr) return "<none>";
  std::vector<std::string> pairs;
  for (DS_MapNode *node = m->FirstNode(); node != nullptr; node = m->NextNode(node)) {
    const DS_MapEntry &e = *node->m_pObj;
    std::string pair = KindOf(e.key) == static_cast<int>(KIND_STRING) ? e.key.str : "?";
    char number[64];
    if (KindOf(e.value) == static_cast<int>(KIND_STRING)) {
      pair += "=\"" + std::string(e.value.str) + "\"";
    } else {
      std::snprintf(number, sizeof number, "=%g", NumberOrZero(e.value));
      pair += number;
    }
    pairs.push_back(pair);
  }
  // Sorted so that expected texts don't depend on the map's own order.
  std::sort(pairs.begin(), pairs.end());
  std::string text;
  for (const std::string &p : pairs) text += (text.empty() ? "" : ",") + p;
  return text;
}

int IapTest::ProductList(std::initializer_list<const char *> ids) {
  int list = DS_ListCreate();
  for (const char *id : ids) DS_ListAddMap(list, DS_MapCreateFromPairs(1, "id", 0.0, id));
  return list;
}

void IapTest::ActivateReady(std::initializer_list<const char *> ids) {
  g_Fake.Install();
  g_Fake.activateAnswer = 0;
  Call("iap_activate", {MakeReal(ProductList(ids))});
  Step();
  // A failed assertion here leaves this helper only; the calling test goes on.
  ASSERT_EQ(IAP_StoreState(), 1);
  // Later activations stay unanswered, and the clearing below lets a test count events, calls and
  // console text from its own first action.
  g_Fake.activateAnswer = FakeStore::kNoAnswer;
  delivered.clear();
  TakeCalls();
  TakeConsole();
}

std::vector<std::string> IapTest::TakeCalls() {
  std::vector<std::string> calls;
  calls.swap(g_Fake.calls);
  return calls;
}

} // namespace iaptest
