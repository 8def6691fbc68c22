#include "Files/Object/Object_Event.h"

#include "Files/Code/Code.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Script/Script_Main.h"
#include "Files/TimeLine/TimeLine_Main.h"

int EventNestingDepth = 0;
bool ActionRelative = false;

namespace {

// Library start-up code: nothing fills it in this system, but running and
// freeing it keep working on an empty table.
char **g_LibraryInitCode = nullptr;
int g_LibraryInitCount = 0;

// The walk of FindEvent from one object, noting where the event was found.
CEvent *WalkChain(const CObject *start, int type, int subtype, int *found) {
  const CObject *o = start;
  // A cycle in a damaged parent chain must not spin forever.
  for (int guard = 0; o != nullptr && guard < 100000; ++guard) {
    if (CEvent *e = o->GetEvent(type, subtype)) {
      if (found) *found = o->GetIndex();
      return e;
    }
    int parent = o->GetParentIndex();
    if (parent < 0 || !Object_Exists(parent)) break;
    o = Object_Get(parent);
  }
  return nullptr;
}

bool RoomIsPersistent() { return CurrentRoomInstances != nullptr && CurrentRoomInstances->IsPersistent(); }

} // namespace

CEvent *CObject::FindEvent(int type, int subtype) const {
  int found;
  return Event_Lookup(m_index, type, subtype, &found);
}

namespace {

// What the search below answers at its first step, which settles most
// look-ups: the object's own event, or none for an object without a parent
// (outside collisions, which also look at the other object's ancestors).
// False when the search has to go on.
inline bool FirstStep(const CObject *start, int type, int subtype, CEvent **e) {
  if (type < 0 || type >= OBJECT_EVENT_TYPES || subtype < 0) return false;
  *e = start->GetOwnEvent(type, subtype);
  return *e != nullptr || (start->GetParentIndex() < 0 && type != EVENT_COLLISION);
}

// The search of Event_Lookup from the object of index `object`, in hand.
CEvent *LookupFrom(const CObject *start, int object, int type, int subtype, int *found) {
  if (CEvent *e = WalkChain(start, type, subtype, found)) return e;
  if (type != EVENT_COLLISION || !Object_Exists(subtype)) return nullptr;
  int o = subtype;
  for (int guard = 0; guard < 100000; ++guard) {
    const CObject *other = Object_Get(o);
    o = other ? other->GetParentIndex() : -1;
    if (o < 0 || !Object_Exists(o)) break;
    if (found) *found = object;
    if (CEvent *e = WalkChain(start, EVENT_COLLISION, o, found)) return e;
  }
  if (found) *found = object;
  return nullptr;
}

// The body of Event_Execute, inlined where events are performed.
inline bool ExecuteEvent(CEvent *event, CInstance *self, CInstance *other) {
  // Every event's code starts with the relative flag clear and leaves it as it found it.
  bool relative = ActionRelative;
  ActionRelative = false;
  CCode *code = event->GetCode();
  // A compiled game's event: its function is all the general entry would run.
  if (CompiledEventFn native = Code_NativeEventFunction(code)) {
    CompileErrorPending = false;
    native(self, other);
    ActionRelative = relative;
    return true;
  }
  ScriptValue result = MakeUndefined();
  bool ok = code != nullptr && Code_ExecuteChecked(self, other, code, &result);
  if (KindOf(result) == KIND_STRING || KindOf(result) == KIND_ARRAY) FreeValuePayload(result);
  ActionRelative = relative;
  return ok;
}

// PerformEvent once the event is found in object `found`. Inlined into the
// event passes' common path, which runs it once per instance.
inline __attribute__((always_inline)) void RunFound(CEvent *e, CInstance *self, CInstance *other, int found, int type,
                                                    int subtype) {
  if (++EventNestingDepth > EVENT_MAX_NESTING) {
    ShowRuntimeError("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting",
                     true);
  } else {
    CurrentEventState saved = CurrentEvent;
    CurrentEvent.objectIndex = found;
    CurrentEvent.type = type;
    CurrentEvent.subtype = subtype;
    ExecuteEvent(e, self, other);
    CurrentEvent.objectIndex = saved.objectIndex;
    CurrentEvent.type = saved.type;
    CurrentEvent.subtype = saved.subtype;
  }
  --EventNestingDepth;
}

// While a room change is pending only the lifecycle events of persistent
// instances (or of a persistent room) still run.
__attribute__((noinline)) bool HeldBackWhilePending(const CInstance *self, int type) {
  bool lifecycle = type == EVENT_CREATE || type == EVENT_DESTROY;
  bool persistent = (self != nullptr && self->i_persistent) || RoomIsPersistent();
  return !lifecycle || !persistent;
}

inline bool HeldBack(const CInstance *self, int type) {
  return RoomChangeCode != ROOM_CHANGE_NONE && HeldBackWhilePending(self, type);
}

// The performing of an event past the first step of its search, from the
// object of index `object`.
__attribute__((noinline)) void PerformFromWalk(CInstance *self, CInstance *other, const CObject *start, int object,
                                               int type, int subtype) {
  int found = object;
  if (CEvent *e = LookupFrom(start, object, type, subtype, &found)) RunFound(e, self, other, found, type, subtype);
}

// PerformEvent with the object of index `object` in hand. Kept free of the
// walk's frame: most events are settled by the first step of the search.
inline void PerformFrom(CInstance *self, CInstance *other, const CObject *start, int object, int type, int subtype) {
  CEvent *e;
  if (!FirstStep(start, type, subtype, &e)) {
    PerformFromWalk(self, other, start, object, type, subtype);
  } else if (e != nullptr) {
    RunFound(e, self, other, start->GetIndex(), type, subtype);
  }
}

} // namespace

CEvent *Event_Lookup(int object, int type, int subtype, int *found) {
  if (found) *found = object;
  const CObject *start = Object_Get(object);
  if (start == nullptr) return nullptr;
  CEvent *e;
  if (!FirstStep(start, type, subtype, &e)) return LookupFrom(start, object, type, subtype, found);
  if (e != nullptr && found) *found = start->GetIndex();
  return e;
}

bool Event_Execute(CEvent *event, CInstance *self, CInstance *other) { return ExecuteEvent(event, self, other); }

bool Event_SomeObjectHas(int type, int subtype) {
  if (g_ObjectTable == nullptr) return false;
  for (ObjectHashIterator it = ObjectHash_IteratorBegin(g_ObjectTable); CObject *o = ObjectHash_IteratorValue(&it);
       ObjectHash_IteratorNext(&it))
    if (o->HasEvent(type, subtype)) return true;
  return false;
}

void PerformEvent(CInstance *self, CInstance *other, int object, int type, int subtype) {
  if (const CObject *start = Object_Get(object)) PerformFrom(self, other, start, object, type, subtype);
}

void PerformEventChecked(CInstance *self, CInstance *other, int object, int type, int subtype) {
  if (!HeldBack(self, type)) PerformEvent(self, other, object, type, subtype);
}

void PerformInstanceEvent(CInstance *self, CInstance *other, int type, int subtype) {
  if (self == nullptr) return;
  PerformEventChecked(self, other, self->i_objindex, type, subtype);
}

void PerformObjectEvent(CInstance *self, CInstance *other, const CObject *object, int type, int subtype) {
  if (!HeldBack(self, type)) PerformFrom(self, other, object, object->GetIndex(), type, subtype);
}

void PerformOwnEvent(CInstance *self, const CObject *object, CEvent *own, int type, int subtype) {
  if (!HeldBack(self, type)) RunFound(own, self, self, object->GetIndex(), type, subtype);
}

void PerformEventAll(int type, int subtype) {
  CRoomInstances *room = CurrentRoomInstances;
  if (RoomChangeCode != ROOM_CHANGE_NONE || room == nullptr) return;
  // An instance's event is its object's (outside collisions, which also
  // look at the other object's parents): an event no object has is settled
  // without the walk. Rooms change seldom; the objects are looked at each time.
  if (type != EVENT_COLLISION && !Event_SomeObjectHas(type, subtype)) return;
  InstanceDepthListIterator it = InstanceDepthList_IteratorBegin(room->GetActiveList());
  while (CInstance *inst = InstanceDepthList_IteratorValue(&it)) {
    InstanceDepthList_IteratorNext(&it);
    if (inst->i_marked || inst->i_deactivated) continue;
    PerformEventChecked(inst, inst, inst->i_objindex, type, subtype);
  }
}

void PerformTimelineEvent(CInstance *self, CInstance *other, int timeline, int moment) {
  if (RoomChangeCode != ROOM_CHANGE_NONE) return;
  CTimeLine *t = TimeLine_Data(timeline);
  if (t == nullptr) return;
  intptr_t entry = t->GetEvent(moment);
  if (entry == 0) return;
  CurrentEventState saved = CurrentEvent;
  CurrentEvent.objectIndex = timeline;
  CurrentEvent.type = EVENT_TIMELINE;
  CurrentEvent.subtype = t->GetTime(moment);
  if (CTimeLine::IsScriptEntry(entry)) {
    TimelineScriptCall(CTimeLine::ScriptOfEntry(entry), self, other);
  } else {
    Event_Execute(reinterpret_cast<CEvent *>(entry), self, other);
  }
  CurrentEvent.objectIndex = saved.objectIndex;
  CurrentEvent.type = saved.type;
  CurrentEvent.subtype = saved.subtype;
}

bool RunLibraryInitCode() {
  // The table is never filled on this platform.
  return g_LibraryInitCode != nullptr && g_LibraryInitCount >= 0;
}

void FreeLibraryInitCode() {
  for (int i = 0; i < g_LibraryInitCount; ++i) {
    FreeString(g_LibraryInitCode[i]);
    g_LibraryInitCode[i] = nullptr;
  }
}
