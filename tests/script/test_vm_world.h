// A small world of instances for the variable and with-statement tests: a
// few objects with instance lists, the room's active list and the instance
// map, installed into the callback tables the variable module reads.
#pragma once

#include "Files/Code/Code_Variable.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Variable/Variable_Main.h"
#include "test_vm_support.h"

#include <map>
#include <memory>
#include <vector>

namespace vmtest {

class World {
public:
  World() {
    current = this;
    savedHooks = g_VariableStoreHooks;
    g_VariableStoreHooks.forEachActive = ForEachActive;
    g_VariableStoreHooks.forEachOfObject = ForEachOfObject;
    g_VariableStoreHooks.find = Instance_Find;
    g_VariableStoreHooks.objectChangePending = &InstanceDeferredLists.objectChange;
    g_VariableStoreHooks.activationPending = &InstanceDeferredLists.activation;
    Variable_InitGlobals();
  }
  ~World() {
    g_VariableStoreHooks = savedHooks;
    InstanceHash_Clear(HASH_KEEP);
    InstanceDeferredLists.objectChange.Clear();
    InstanceDeferredLists.activation.Clear();
    current = nullptr;
  }

  // Makes an instance of an object (its id from 100001 up) on the active list.
  CInstance *Add(int objectIndex, bool inObjectList = true) {
    int id = 100001 + static_cast<int>(instances.size());
    instances.emplace_back(new CInstance(0, 0, id, objectIndex, false));
    CInstance *instance = instances.back().get();
    active.push_back(instance);
    if (inObjectList) objects[objectIndex].push_back(instance);
    Instance_AddToMap(instance);
    return instance;
  }
  void DeclareObject(int objectIndex) { objects[objectIndex]; }

  std::vector<std::unique_ptr<CInstance>> instances;
  std::vector<CInstance *> active;
  std::map<int, std::vector<CInstance *>> objects;

private:
  static World *current;
  VariableStoreHooks savedHooks;

  static void ForEachActive(InstanceVisitor visit, void *context) {
    for (CInstance *i : current->active)
      if (!visit(i, context)) return;
  }
  static bool ForEachOfObject(int objectIndex, InstanceVisitor visit, void *context) {
    auto it = current->objects.find(objectIndex);
    if (it == current->objects.end()) return false;
    for (CInstance *i : it->second)
      if (!visit(i, context)) break;
    return true;
  }
};

// A fixture of Base whose tests run with blocks over a world: instances a
// and b of object 3, with `fours` also c, d and e of object 4, then the
// outer self (object 7) and other (object 8) the code runs with.
template <typename Base, bool fours> class WithWorldTest : public Base {
protected:
  void SetUp() override {
    Base::SetUp();
    world.reset(new World());
    a = world->Add(3);
    b = world->Add(3);
    if (fours) {
      c = world->Add(4);
      d = world->Add(4);
      e = world->Add(4);
    }
    outerSelf = world->Add(7);
    outerOther = world->Add(8);
    g_Visited.clear();
  }
  void TearDown() override {
    world.reset();
    g_Visited.clear();
    Base::TearDown();
  }
  std::unique_ptr<World> world;
  CInstance *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *e = nullptr;
  CInstance *outerSelf = nullptr, *outerOther = nullptr;
};

} // namespace vmtest
