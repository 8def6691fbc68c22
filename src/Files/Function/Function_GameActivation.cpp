// Instance activation: switching instances off and on, all of them, by
// object or by a rectangle of the room. The built-ins only write the flag and
// queue the instance; the room moves it between its active and inactive
// lists when the current pass ends.
#include "Files/Function/Function.h"
#include "Files/Function/Function_GameArgs.h"

#include "Files/Object/Object.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run.h"
#include "Files/Sprite/Sprite_Main.h"

using namespace game_args;

namespace {

using InstanceOperation = void (*)(CInstance *);

// Gathered instances when no operation is applied during the walk. Each
// instance sits in exactly one of the room's two lists, so a walk of both
// takes it once without a search of what was gathered.
List<CInstance> *InstanceWorkList = nullptr;

struct ActivationRegionRecord {
  bool inside;
  float left, top, right, bottom;
};
ActivationRegionRecord ActivationRegion = {false, 0.0f, 0.0f, 0.0f, 0.0f};

bool Live(const CInstance *inst) { return inst != nullptr && !inst->i_marked && !inst->i_deactivated; }

void Deactivate(CInstance *inst) {
  InstanceDeferredLists.QueueActivation(inst);
  inst->i_deactivated = true;
}

void Activate(CInstance *inst) {
  InstanceDeferredLists.QueueActivation(inst);
  inst->i_deactivated = false;
}

List<CInstance> &WorkList() {
  if (InstanceWorkList == nullptr) InstanceWorkList = new List<CInstance>();
  InstanceWorkList->Clear();
  return *InstanceWorkList;
}

// Walks the active list and then the inactive list: an instance whose flag
// changed earlier in this pass still sits in its old list.
template <typename Take> List<CInstance> *Collect(Take take, InstanceOperation operation) {
  List<CInstance> *gathered = operation == nullptr ? &WorkList() : nullptr;
  CRoom *room = Room_Current();
  if (room == nullptr) return gathered;
  for (const InstanceDepthList *list : {static_cast<const InstanceDepthList *>(room->GetActiveList()),
                                        static_cast<const InstanceDepthList *>(room->GetInactiveList())}) {
    InstanceDepthListIterator it = InstanceDepthList_IteratorBegin(list);
    while (CInstance *inst = InstanceDepthList_IteratorValue(&it)) {
      InstanceDepthList_IteratorNext(&it);
      if (!take(inst)) continue;
      if (operation != nullptr) {
        operation(inst);
      } else {
        gathered->Append(inst);
      }
    }
  }
  return gathered;
}

List<CInstance> *CollectActiveInstances(InstanceOperation operation) { return Collect(Live, operation); }

List<CInstance> *CollectDeactivatedInstances(InstanceOperation operation) {
  return Collect([](const CInstance *inst) { return inst->i_deactivated && !inst->i_marked; }, operation);
}

bool OfObject(const CInstance *inst, int obj) {
  return inst->i_objindex == obj || (inst->i_object != nullptr && inst->i_object->IsDescendantOf(obj));
}

void DeactivateAllLive() {
  List<CInstance> *all = CollectActiveInstances(nullptr);
  for (int i = 0; i < all->GetCount(); ++i)
    if (Live(all->Get(i))) Deactivate(all->Get(i));
}

void ActivateAllDeactivated() {
  List<CInstance> *all = CollectDeactivatedInstances(nullptr);
  for (int i = 0; i < all->GetCount(); ++i) {
    CInstance *inst = all->Get(i);
    if (inst->i_deactivated && !inst->i_marked) Activate(inst);
  }
}

// ---- The region test ----

void StoreRegion(int argc, const ScriptValue *args) {
  const float left = NumF(argc, args, 0), top = NumF(argc, args, 1);
  ActivationRegion.inside = NumF(argc, args, 4) >= 0.5f;
  ActivationRegion.left = left;
  ActivationRegion.top = top;
  ActivationRegion.right = left + NumF(argc, args, 2);
  ActivationRegion.bottom = top + NumF(argc, args, 3);
}

// Touching the rectangle is not outside it. An instance without sprite and
// mask is a point at its position.
bool OutsideRegion(CInstance *inst) {
  const ActivationRegionRecord &r = ActivationRegion;
  if (Sprite_Exists(inst->i_spriteindex) || Sprite_Exists(inst->i_maskindex)) {
    const InstanceBoundingBox &box = inst->GetBoundingBox();
    return r.left > static_cast<float>(box.right) || r.right < static_cast<float>(box.left) ||
           r.top > static_cast<float>(box.bottom) || r.bottom < static_cast<float>(box.top);
  }
  return r.left > inst->i_x || r.right < inst->i_x || r.top > inst->i_y || r.bottom < inst->i_y;
}

bool ActedOnByRegion(CInstance *inst) { return OutsideRegion(inst) != ActivationRegion.inside; }

void DeactivateInRegion(CInstance *inst) {
  if (Live(inst) && ActedOnByRegion(inst)) Deactivate(inst);
}

void ActivateInRegion(CInstance *inst) {
  if (ActedOnByRegion(inst) && !inst->i_marked && inst->i_deactivated) Activate(inst);
}

} // namespace

namespace game_fn {

GAME_BUILTIN(F_InstanceDeactivateAll) {
  SetReal(result, 0);
  DeactivateAllLive();
  if (self != nullptr && Flag(argc, args, 0) && !self->i_marked) Activate(self);
}

GAME_BUILTIN(F_InstanceDeactivateObject) {
  SetReal(result, 0);
  const int obj = Round(argc, args, 0);
  if (obj == -1) {
    if (self != nullptr) Deactivate(self);
  } else if (obj == -2) {
    if (other != nullptr) Deactivate(other);
  } else if (obj == TARGET_ALL) {
    DeactivateAllLive();
  } else if (obj >= COMMAND_FIRST_ID) {
    CInstance *inst = Instance_Find(obj);
    if (Live(inst)) Deactivate(inst);
  } else if (Object_Get(obj) != nullptr) {
    List<CInstance> *all = CollectActiveInstances(nullptr);
    for (int i = 0; i < all->GetCount(); ++i) {
      CInstance *inst = all->Get(i);
      if (Live(inst) && OfObject(inst, obj)) Deactivate(inst);
    }
  }
}

GAME_BUILTIN(F_InstanceDeactivateRegion) {
  SetReal(result, 0);
  StoreRegion(argc, args);
  CollectActiveInstances(DeactivateInRegion);
  if (self != nullptr && Flag(argc, args, 5) && !self->i_marked && self->i_deactivated) Activate(self);
}

GAME_BUILTIN(F_InstanceActivateAll) {
  SetReal(result, 0);
  ActivateAllDeactivated();
}

GAME_BUILTIN(F_InstanceActivateObject) {
  SetReal(result, 0);
  const int obj = Round(argc, args, 0);
  if (obj == -1) {
    if (self != nullptr && !self->i_marked) Activate(self);
  } else if (obj == -2) {
    if (other != nullptr && !other->i_marked) Activate(other);
  } else if (obj == TARGET_ALL) {
    ActivateAllDeactivated();
  } else if (obj >= COMMAND_FIRST_ID) {
    CInstance *inst = Instance_Find(obj);
    if (inst != nullptr && !inst->i_marked && inst->i_deactivated) Activate(inst);
  } else {
    List<CInstance> *all = CollectDeactivatedInstances(nullptr);
    for (int i = 0; i < all->GetCount(); ++i) {
      CInstance *inst = all->Get(i);
      if (OfObject(inst, obj)) Activate(inst);
    }
  }
}

GAME_BUILTIN(F_InstanceActivateRegion) {
  SetReal(result, 0);
  StoreRegion(argc, args);
  CollectDeactivatedInstances(ActivateInRegion);
}

} // namespace game_fn
