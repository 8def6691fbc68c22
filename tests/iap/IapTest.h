// Shared fixture of the in-app purchase and push tests: the families
// registered and called by name, the console captured (also from other
// threads), every delivered event map recorded, and a fake store that logs
// each call and answers when the test says so.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "Files/Variable/ScriptValue.h"
#include "Files/Function/Function_IAP.h"
#include "Files/IAP/IAP_Reports.h"
#include "Files/IAP/IAP_Store.h"

namespace iaptest {

// One delivered event 66: what iap_data named and that map's contents.
struct Delivered {
  int map;
  std::string contents;
};

// The store back end of the tests. Each operation logs "activate",
// "acquire:<product>:<payload>:<slot>", "consume:<product>",
// "details:<product>" or "restore"; activation answers with the set status at
// once unless the status is left at kNoAnswer.
struct FakeStore {
  static constexpr int kNoAnswer = 1000;
  int activateAnswer = kNoAnswer;
  std::vector<std::string> calls;
  void Install();
};
extern FakeStore g_Fake;

class IapTest : public ::testing::Test {
public:
  void SetUp() override;
  void TearDown() override;

  // Calls a registered built-in by name; the arguments are freed afterwards.
  double Call(const char *name, std::initializer_list<ScriptValue> args = {});
  // One step's delivery.
  void Step() { IAP_ProcessEvents(); }
  // Console text since the last take.
  std::string TakeConsole();
  // The map's pairs sorted by key: "key=value" joined by ",", strings quoted.
  static std::string Contents(int map);
  // A ds_list of product maps, each made from (id, title) pairs.
  static int ProductList(std::initializer_list<const char *> ids);
  // Takes the store to ready through the fake (activation answered with 0).
  void ActivateReady(std::initializer_list<const char *> ids);
  std::vector<std::string> TakeCalls();

  std::vector<Delivered> delivered;
  // Runs inside every delivered event, while iap_data names its map.
  void (*during)(IapTest *) = nullptr;

private:
  IAPStoreBackEnd m_savedStore{};
};

} // namespace iaptest
