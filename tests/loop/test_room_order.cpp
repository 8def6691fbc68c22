// The order of a room's active list with thousands of instances. After
// creation, destruction, depth changes and reactivation the list holds the
// order of the filing rule, which a plain model of the rule (a walk over a
// vector of filed depths) computes alongside; and the instance map answers
// as a walk of its chains would.
#include "rooms_fixture.h"

#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Step.h"
#include "Files/Run/Run_Variables.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Main.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <utility>

namespace {

using roomtest::RoomsTest;

// The filing rule, literally: an instance goes before the first instance
// filed under a depth greater than its own, else at the end.
struct FilingModel {
  std::vector<std::pair<CInstance *, float>> order; // instance, filed depth

  void Insert(CInstance *inst) {
    const float depth = inst->GetDepth();
    auto at = std::find_if(order.begin(), order.end(), [&](const auto &p) { return depth < p.second; });
    order.insert(at, {inst, depth});
  }
  void Remove(CInstance *inst) {
    auto at = std::find_if(order.begin(), order.end(), [&](const auto &p) { return p.first == inst; });
    ASSERT_NE(at, order.end());
    order.erase(at);
  }
  std::vector<CInstance *> Instances() const {
    std::vector<CInstance *> v;
    for (const auto &p : order) v.push_back(p.first);
    return v;
  }
};

// A room of the room module, joined to the loop as the program joins them,
// so that the step's deferred lists are applied by the room's own operations.
class RoomOrder : public RoomsTest {
protected:
  void SetUp() override {
    RoomsTest::SetUp();
    m_saved = {g_BuiltinVariableHooks, g_VariableStoreHooks};
    Run_InstallVariables();
    Room_SetCurrent(room);
    m_a = NewObject();
    m_b = NewObject();
  }
  void TearDown() override {
    Room_SetCurrent(nullptr);
    g_BuiltinVariableHooks = m_saved.variables;
    g_VariableStoreHooks = m_saved.instanceVariables;
    RoomsTest::TearDown();
  }

  CInstance *Create(int object) {
    CInstance *inst = room->CreateInstance(0, 0, object);
    m_model.Insert(inst);
    m_live.push_back(inst);
    return inst;
  }
  // Marked; it leaves at the next removal of marked instances.
  void Destroy(CInstance *inst) { inst->SetMarked(true); }
  // As the depth variable does: the new depth, filed at the end of the pass.
  void ChangeDepth(CInstance *inst, float depth) {
    inst->SetDepth(depth);
    InstanceDeferredLists.depthChange.AddUnique(inst);
    if (std::find(m_pendingDepth.begin(), m_pendingDepth.end(), inst) == m_pendingDepth.end())
      m_pendingDepth.push_back(inst);
  }
  void SetActive(CInstance *inst, bool active) {
    inst->SetDeactivated(!active);
    InstanceDeferredLists.QueueActivation(inst);
  }
  // The end of a pass: the step's deferred lists, then (as before drawing)
  // the removal of marked instances. The model follows the rules: every
  // removal of the re-filed instances before every insertion, reactivations
  // (in the inactive list's order) before deactivations, which append to it.
  void EndPass() {
    // An instance reactivated in this pass is still in the inactive list:
    // its reactivation files it, under its new depth.
    auto refiled = [&](CInstance *inst) {
      return !inst->IsDeactivated() && std::find(m_inactive.begin(), m_inactive.end(), inst) == m_inactive.end();
    };
    for (CInstance *inst : m_pendingDepth)
      if (refiled(inst)) m_model.Remove(inst);
    for (CInstance *inst : m_pendingDepth)
      if (refiled(inst)) m_model.Insert(inst);
    m_pendingDepth.clear();
    std::vector<CInstance *> stillInactive;
    for (CInstance *inst : m_inactive) {
      if (inst->IsDeactivated()) {
        stillInactive.push_back(inst);
      } else {
        m_model.Insert(inst);
      }
    }
    for (CInstance *inst : m_model.Instances()) {
      if (!inst->IsDeactivated()) continue;
      m_model.Remove(inst);
      stillInactive.push_back(inst);
    }
    m_inactive = stillInactive;
    for (CInstance *inst : m_model.Instances())
      if (inst->IsMarked()) m_model.Remove(inst);
    std::vector<CInstance *> live;
    for (CInstance *inst : m_live)
      if (!inst->IsMarked() || inst->IsDeactivated()) live.push_back(inst);
    m_live = live;
    UpdateActiveLists();
    room->RemoveMarked();
  }

  // The list, walked both ways, is the model's order. The walks stop one
  // past the expected length, so a broken list fails instead of looping.
  void ExpectModelOrder(const char *when) {
    const std::vector<CInstance *> expected = m_model.Instances();
    std::vector<CInstance *> forward, backward;
    for (CInstance *p = room->GetActiveList()->GetFirst(); p != nullptr && forward.size() <= expected.size();
         p = p->GetNext())
      forward.push_back(p);
    for (CInstance *p = room->GetActiveList()->GetLast(); p != nullptr && backward.size() <= expected.size();
         p = p->GetPrev())
      backward.push_back(p);
    std::reverse(backward.begin(), backward.end());
    // The walks of the passes: the list's iterator, and the walk that takes
    // each successor before the work.
    std::vector<CInstance *> iterated, walked;
    InstanceDepthListIterator it = InstanceDepthList_IteratorBegin(room->GetActiveList());
    for (CInstance *p = InstanceDepthList_IteratorValue(&it); p != nullptr && iterated.size() <= expected.size();
         p = InstanceDepthList_IteratorNext(&it))
      iterated.push_back(p);
    InstanceDepthListIterator walk = InstanceDepthList_IteratorBegin(room->GetActiveList());
    while (CInstance *p = InstanceDepthList_IteratorValue(&walk)) {
      if (walked.size() > expected.size()) break;
      InstanceDepthList_IteratorNext(&walk);
      walked.push_back(p);
    }
    ASSERT_EQ(forward.size(), expected.size()) << when;
    EXPECT_TRUE(forward == expected) << when;
    EXPECT_TRUE(backward == expected) << when;
    EXPECT_TRUE(iterated == expected) << when;
    EXPECT_TRUE(walked == expected) << when;
    EXPECT_EQ(room->GetActiveList()->GetCount(), static_cast<int>(expected.size())) << when;
  }

  CInstance *Pick() { return m_live[m_random() % m_live.size()]; }

  std::mt19937 m_random{20240611};
  FilingModel m_model;
  std::vector<CInstance *> m_live, m_inactive, m_pendingDepth;
  int m_a = -1, m_b = -1;
  struct {
    BuiltinVariableHooks variables;
    VariableStoreHooks instanceVariables;
  } m_saved{};
};

TEST_F(RoomOrder, EqualDepthKeepsFilingOrderThroughCreationDestructionAndDepthChanges) {
  std::vector<CInstance *> made;
  for (int k = 0; k < 3000; ++k) made.push_back(Create(k % 5 == 0 ? m_b : m_a));
  ExpectModelOrder("created");
  // Creation order is id order at one depth.
  std::vector<CInstance *> order = m_model.Instances();
  for (size_t k = 1; k < order.size(); ++k) ASSERT_LT(order[k - 1]->GetId(), order[k]->GetId());

  for (size_t k = 0; k < made.size(); k += 7) Destroy(made[k]);
  for (int k = 0; k < 200; ++k) Destroy(Pick());
  EndPass();
  ExpectModelOrder("destroyed");

  for (int k = 0; k < 500; ++k) Create(m_a);
  ExpectModelOrder("created again");

  // Filed again at the same depth, an instance goes after all of its depth,
  // in the order the changes were queued.
  for (int k = 0; k < 300; ++k) ChangeDepth(Pick(), 0.0f);
  CInstance *lastQueued = m_pendingDepth.back();
  EndPass();
  ExpectModelOrder("refiled at the same depth");
  EXPECT_EQ(room->GetActiveList()->GetLast(), lastQueued);

  // Away and back in two passes, and a change undone within one pass.
  for (int k = 0; k < 400; ++k) ChangeDepth(Pick(), 5.0f);
  EndPass();
  ExpectModelOrder("moved away");
  for (CInstance *inst : m_live)
    if (inst->GetDepth() == 5.0f) ChangeDepth(inst, 0.0f);
  CInstance *undone = Pick();
  ChangeDepth(undone, 7.0f);
  ChangeDepth(undone, 0.0f);
  EndPass();
  ExpectModelOrder("moved back");
  for (CInstance *inst : m_model.Instances()) EXPECT_EQ(inst->GetDepth(), 0.0f);
}

// The removal of marked instances leaves out its walk while nothing was
// marked; an instance marked while deactivated stays in the inactive list and
// leaves the active list at the first removal after it is brought back.
TEST_F(RoomOrder, MarkedWhileDeactivatedLeavesOnceBroughtBack) {
  for (int k = 0; k < 2000; ++k) Create(k % 3 == 0 ? m_b : m_a);
  std::vector<CInstance *> away;
  for (int k = 0; k < 100; ++k) {
    CInstance *inst = Pick();
    if (std::find(away.begin(), away.end(), inst) != away.end()) continue;
    away.push_back(inst);
    SetActive(inst, false);
  }
  EndPass();
  ExpectModelOrder("deactivated");
  for (CInstance *inst : away) Destroy(inst);
  EndPass();
  EndPass(); // nothing new: the list stays as it is
  ExpectModelOrder("marked while away");
  EXPECT_EQ(room->GetActiveList()->GetCount(), 2000 - static_cast<int>(away.size()));
  for (CInstance *inst : away) SetActive(inst, true);
  EndPass();
  ExpectModelOrder("brought back");
  EXPECT_EQ(room->GetActiveList()->GetCount(), 2000 - static_cast<int>(away.size()));
  for (CInstance *p = room->GetActiveList()->GetFirst(); p != nullptr; p = p->GetNext()) ASSERT_FALSE(p->IsMarked());

  // Marked in one pass, the instances leave at its end; none is left over.
  for (int k = 0; k < 50; ++k) Destroy(Pick());
  EndPass();
  ExpectModelOrder("destroyed");
  for (CInstance *p = room->GetActiveList()->GetFirst(); p != nullptr; p = p->GetNext()) ASSERT_FALSE(p->IsMarked());
}

TEST_F(RoomOrder, MixedDepthsKeepTheFilingRuleThroughEveryChange) {
  const float kInf = std::numeric_limits<float>::infinity();
  const float depths[] = {-kInf, -1000.0f, -1.0f, -0.0f, 0.0f, 0.5f, 3.0f, 3.0f, 12.25f, 1e6f, kInf};
  auto depth = [&] { return depths[m_random() % (sizeof depths / sizeof depths[0])]; };
  // Filed under a depth through the step's depth list, as the depth variable does.
  for (int k = 0; k < 4000; ++k) ChangeDepth(Create(k % 3 == 0 ? m_b : m_a), depth());
  EndPass();
  ExpectModelOrder("created and filed");

  for (int round = 0; round < 6; ++round) {
    // A depth written without being filed again does not move the
    // instance, and later filings compare against the filed depth.
    for (int k = 0; k < 100; ++k) Pick()->SetDepth(depth());
    for (int k = 0; k < 300; ++k) {
      CInstance *inst = Create(m_a);
      inst->SetDepth(depth());
      room->GetActiveList()->Remove(inst);
      m_model.Remove(inst);
      room->GetActiveList()->InsertSorted(inst);
      m_model.Insert(inst);
    }
    ExpectModelOrder("filed directly");
    for (int k = 0; k < 250; ++k) ChangeDepth(Pick(), depth());
    for (int k = 0; k < 150; ++k) Destroy(Pick());
    // Deactivated instances leave the list. One whose depth changes while
    // it is deactivated is not filed; it is filed under its new depth when
    // it comes back.
    for (int k = 0; k < 60; ++k) SetActive(Pick(), false);
    EndPass();
    ExpectModelOrder("changed, destroyed, deactivated");
    for (CInstance *inst : m_inactive)
      if (m_random() % 2 == 0) ChangeDepth(inst, depth());
    EndPass();
    ExpectModelOrder("deactivated instances given depths");
    // Brought back; some given a depth in the same pass.
    for (CInstance *inst : m_inactive) {
      SetActive(inst, true);
      if (m_random() % 3 == 0) ChangeDepth(inst, depth());
    }
    EndPass();
    ExpectModelOrder("reactivated");
    EXPECT_EQ(room->GetInactiveList()->GetCount(), static_cast<int>(m_inactive.size()));
  }
  // Ascending by filed depth, -0 and 0 as one depth.
  const std::vector<std::pair<CInstance *, float>> &filed = m_model.order;
  for (size_t k = 1; k < filed.size(); ++k) ASSERT_LE(filed[k - 1].second, filed[k].second);
}

TEST_F(RoomOrder, NaNDepthKeepsTheFilingRule) {
  for (int k = 0; k < 2000; ++k) ChangeDepth(Create(m_a), static_cast<float>(k % 9));
  EndPass();
  ASSERT_TRUE(room->GetActiveList()->IsIndexed());
  // A NaN depth is never below anything: it goes last, and nothing goes
  // before it by comparison with it, so the list is no longer in filed order.
  CInstance *odd = Create(m_b);
  ChangeDepth(odd, std::nanf(""));
  EndPass();
  EXPECT_EQ(room->GetActiveList()->GetLast(), odd);
  EXPECT_FALSE(room->GetActiveList()->IsIndexed());
  for (int k = 0; k < 300; ++k) ChangeDepth(Create(m_a), static_cast<float>(k % 11));
  for (int k = 0; k < 200; ++k) ChangeDepth(Pick(), static_cast<float>(k % 4));
  EndPass();
  ExpectModelOrder("filed past a NaN depth");
  ASSERT_NE(room->GetActiveList()->GetLast(), odd); // instances of depth 10 went after it

  for (CInstance *inst : m_live) Destroy(inst);
  EndPass();
  EXPECT_EQ(room->GetActiveList()->GetCount(), 0);
  EXPECT_TRUE(room->GetActiveList()->IsIndexed());
  for (int k = 0; k < 1000; ++k) ChangeDepth(Create(m_a), static_cast<float>(k % 3));
  EndPass();
  ExpectModelOrder("an emptied list filed anew");
}

// The first node of a key, found as a walk of its bucket's chain finds it.
CInstance *ChainFind(int key) {
  for (HashNode<CInstance> *n = InstanceMap.GetBucket(key)->m_pFirst; n != nullptr; n = n->m_pNext)
    if (n->m_ID == key) return n->m_pObj;
  return nullptr;
}

TEST_F(RoomOrder, InstanceMapOfThousandsAnswersAsItsChains) {
  std::vector<CInstance *> made;
  for (int k = 0; k < 5000; ++k) made.push_back(Create(m_a));
  CInstance *kept = made[1234];
  // A second node under a key in use (the raw insert does not look).
  CInstance shadow(0, 0, kept->GetId(), -1, false);
  InstanceHash_Insert(shadow.GetId(), &shadow);
  for (int k = 0; k < 1500; ++k) {
    CInstance *inst = Pick();
    if (inst != kept) Destroy(inst);
  }
  EndPass();
  int found = 0;
  for (int id = made.front()->GetId() - 10; id <= made.back()->GetId() + 10; ++id) {
    ASSERT_EQ(Instance_Find(id), ChainFind(id)) << id;
    if (Instance_Find(id) != nullptr) ++found;
  }
  EXPECT_EQ(found, static_cast<int>(m_live.size()));
  // The first node of the key answers until it goes; then the second does.
  EXPECT_EQ(Instance_Find(kept->GetId()), kept);
  Instance_RemoveFromMap(kept);
  EXPECT_EQ(Instance_Find(kept->GetId()), &shadow);
  EXPECT_TRUE(InstanceHash_Remove(shadow.GetId()));
  EXPECT_EQ(Instance_Find(shadow.GetId()), nullptr);
  EXPECT_FALSE(InstanceHash_Remove(shadow.GetId()));
  Instance_AddToMap(kept);
  EXPECT_EQ(Instance_Find(kept->GetId()), kept);
  InstanceHash_Clear(0);
  for (CInstance *inst : m_live) EXPECT_EQ(Instance_Find(inst->GetId()), nullptr);
  EXPECT_EQ(InstanceMap.GetCount(), 0);
}

// Ids in runs and of wide strides (which land on one slot of a plain
// modulo) are filed, found and forgotten as the chains answer.
TEST_F(RoomOrder, InstanceMapOfStridedIdsAnswersAsItsChains) {
  std::vector<int> ids;
  for (int k = 0; k < 700; ++k) ids.push_back(100001 + k);
  for (int stride : {2, 63, 64, 65, 1024, 4096, 65536, 1 << 20})
    for (int k = 1; k <= 300; ++k) ids.push_back(200000000 + stride * k);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<std::unique_ptr<CInstance>> made;
  for (int id : ids) {
    made.push_back(std::make_unique<CInstance>(0.0f, 0.0f, id, -1, false));
    ASSERT_TRUE(Instance_AddToMap(made.back().get())) << id;
  }
  auto answersAsChains = [&](const char *when) {
    for (int id : ids) {
      for (int near : {id - 1, id, id + 1}) ASSERT_EQ(Instance_Find(near), ChainFind(near)) << when << " " << near;
    }
  };
  answersAsChains("filed");
  for (size_t k = 0; k < made.size(); ++k) EXPECT_EQ(Instance_Find(ids[k]), made[k].get());
  // Every third one leaves, from the back, so that later probe runs close up.
  for (size_t k = made.size(); k-- > 0;)
    if (k % 3 == 0) Instance_RemoveFromMap(made[k].get());
  answersAsChains("every third gone");
  for (size_t k = 0; k < made.size(); ++k)
    EXPECT_EQ(Instance_Find(ids[k]), k % 3 == 0 ? nullptr : made[k].get()) << ids[k];
  for (size_t k = 0; k < made.size(); ++k)
    if (k % 3 != 0) Instance_RemoveFromMap(made[k].get());
  EXPECT_EQ(InstanceMap.GetCount(), 0);
  for (int id : ids) EXPECT_EQ(Instance_Find(id), nullptr);
}

// An instance brought back whose depth or object changes in the same pass
// is filed once, by its reactivation, under its new depth; the lists stay
// whole. (Re-filing it from the inactive list would unlink it from the
// wrong list.)
TEST_F(RoomOrder, ReactivatedInstanceChangedInTheSamePassIsFiledOnce) {
  std::vector<CInstance *> made;
  for (int k = 0; k < 1000; ++k) made.push_back(Create(k % 2 ? m_a : m_b));
  SetActive(made[10], false);
  SetActive(made[20], false);
  SetActive(made[30], false);
  EndPass();
  ExpectModelOrder("three deactivated");
  ASSERT_EQ(room->GetInactiveList()->GetCount(), 3);
  for (CInstance *inst : {made[10], made[20], made[30]}) SetActive(inst, true);
  ChangeDepth(made[10], -5.0f);
  ChangeDepth(made[30], 0.0f);
  // An object change files its instance again too.
  made[20]->ChangeObject(m_a);
  m_pendingDepth.push_back(made[20]);
  EndPass();
  ExpectModelOrder("reactivated and changed");
  EXPECT_EQ(room->GetActiveList()->GetFirst(), made[10]);
  EXPECT_EQ(room->GetInactiveList()->GetCount(), 0);
  EXPECT_EQ(room->GetInactiveList()->GetFirst(), nullptr);
  EXPECT_EQ(room->GetActiveList()->GetCount(), 1000);
}

} // namespace
