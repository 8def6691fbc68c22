// The in-app purchase delivery's event pass: Other event 66 on every live
// instance of the objects that have it, with iap_data naming the event's map.
#include "test_loop_fixture.h"

#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_IAP.h"
#include "Files/IAP/IAP_Reports.h"
#include "Files/IO/IO_Async.h"
#include "Files/Run/Run_Async.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_EventPasses.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Run/Run_Global.h"
#include "Files/Variable/Variable_BuiltIn.h"

#include <string>
#include <vector>

namespace {

using qfloop::Ev;

class IapEventPass : public qfloop::LoopTest {
protected:
  void SetUp() override {
    LoopTest::SetUp();
    IAP_Clear();
    g_IAPEventHandler = HandleIAPEvent;
    IAPFunctions_Install();
  }
  void TearDown() override {
    IAP_Clear();
    LoopTest::TearDown();
  }
};

TEST_F(IapEventPass, RunsOnEveryLiveInstanceAsSelfAndOther) {
  qfarchive::Game game;
  qfarchive::Object buyer;
  buyer.name = "Buyer";
  buyer.parent = -1;
  buyer.events = {Ev(7, 66, 1)};
  qfarchive::Object child;
  child.name = "Child";
  child.parent = 0; // inherits the event
  qfarchive::Object other;
  other.name = "Other";
  other.parent = -1;
  other.events = {Ev(7, 67, 2)};
  game.objects = {buyer, child, other};
  ASSERT_TRUE(LoadGame(game));
  ObjectLists_Build();
  struct Seen {
    int self, other;
    std::string type;
  };
  std::vector<Seen> seen;
  int handle = -2;
  EXPECT_EQ(IAPEventMap, -1); // no event delivered yet
  On(1, [&](CInstance *self, CInstance *o) {
    handle = IAPEventMap;
    CDS_Map *map = DS_GetMap(IAPEventMap);
    const ScriptValue *type = DS_MapFindTextKey(map, "type");
    const ScriptValue *result = DS_MapFindTextKey(map, "result");
    seen.push_back(
        {self->i_id, o->i_id,
         type && result ? std::to_string(int(type->real)) + "/" + std::to_string(int(result->real)) : "-"});
  });
  On(2, [&](CInstance *, CInstance *) { ADD_FAILURE() << "another event ran"; });
  CInstance *a = Spawn(0);
  CInstance *marked = Spawn(0);
  CInstance *c = Spawn(1);
  Spawn(2);
  marked->i_marked = true;
  IAP_OnRestoreResult(3);
  Async_Tick(); // the delivery runs first in the dispatch
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].self, a->i_id);
  EXPECT_EQ(seen[0].other, a->i_id);
  EXPECT_EQ(seen[0].type, "4/3");
  EXPECT_EQ(seen[1].self, c->i_id);
  EXPECT_EQ(seen[1].other, c->i_id);
  // iap_data keeps the last event's handle, whose map no longer exists.
  EXPECT_GE(handle, 0);
  EXPECT_EQ(IAPEventMap, handle);
  EXPECT_EQ(DS_GetMap(handle), nullptr);
  EXPECT_EQ(IAP_StoreState(), 1);
}

} // namespace
