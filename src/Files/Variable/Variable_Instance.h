// The part of an instance the script engine reads: where its variables live
// (the compiled game's slots or a store), its id and object index, whether it
// is marked or deactivated, and its position, which x and y reach directly.
// The game loop's instance record (CInstance) derives from it, so the engine
// reads these fields at fixed offsets of the instance, one load each, without
// knowing the rest of the record.
#pragma once

#include <cstdint>

class CInstance;
class CVariableList;
struct ScriptValue;

// Number of variable slots the compiled game's link record declares per
// instance; 0 means instances keep their variables in a CVariableList.
extern int g_InstanceSlotCount;

class CInstanceBase {
public:
  // Null without an instance.
  static CVariableList *GetVariableList(const CInstance *instance);
  CVariableList *GetVariableList() const { return i_varlist; }
  ScriptValue *GetVariableSlots() const { return i_varslots; }

  int GetId() const { return i_id; }
  int GetObjectIndex() const { return i_objindex; }
  bool IsMarked() const { return i_marked; }
  bool IsDeactivated() const { return i_deactivated; }

  float GetX() const { return i_x; }
  float GetY() const { return i_y; }
  // A move leaves the bounding box to be computed again.
  void SetPosition(float x, float y) {
    if (x == i_x && y == i_y) return;
    i_x = x;
    i_y = y;
    i_bboxdirty = true;
  }

  // The compiled game's slot array comes first.
  ScriptValue *i_varslots = nullptr;
  bool i_bboxdirty = true;
  bool i_marked = false;
  bool i_deactivated = false;
  int32_t i_id = 0;
  int32_t i_objindex = 0;
  float i_x = 0.0f;
  float i_y = 0.0f;
  CVariableList *i_varlist = nullptr;
};

// The engine holds instances as CInstance pointers it cannot see into.
// CInstance has CInstanceBase as its only base and no virtual functions, so
// the base lies at the instance's own address.
inline CInstanceBase *InstanceBase_Of(CInstance *instance) { return reinterpret_cast<CInstanceBase *>(instance); }
inline const CInstanceBase *InstanceBase_Of(const CInstance *instance) {
  return reinterpret_cast<const CInstanceBase *>(instance);
}

inline CVariableList *CInstanceBase::GetVariableList(const CInstance *instance) {
  return instance ? InstanceBase_Of(instance)->i_varlist : nullptr;
}
