// The built-in variables of the current room and the walks over instances
// that the variable reads and writes by target make: the script engine's
// callback tables, filled with the room module and the object lists.
#include "Files/Run/Run_Variables.h"

#include "Files/Object/Object.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run_Command.h"
#include "Files/Variable/Variable.h"

namespace {

// One field of a room, background slot or view: where it is kept and how.
struct FieldRef {
  // At most one of the three pointers is set, and the one that is set tells the caller how to
  // convert the value. All three null means there is no such field or slot, which RoomFieldGet and
  // RoomFieldSet turn into false.
  bool *flag = nullptr;
  int32_t *integer = nullptr;
  float *single = nullptr;
};
FieldRef Flag(bool &f) {
  FieldRef r;
  r.flag = &f;
  return r;
}
FieldRef Int(int32_t &i) {
  FieldRef r;
  r.integer = &i;
  return r;
}
FieldRef Single(float &f) {
  FieldRef r;
  r.single = &f;
  return r;
}

// Gives back a pointer into the slot instead of a value, so one table of cases serves both reading
// and writing. A field number without a case yields the empty reference.
FieldRef BackgroundField(RoomBackground &b, int field) {
  switch (field) {
  case BACKF_VISIBLE: return Flag(b.visible);
  case BACKF_FOREGROUND: return Flag(b.foreground);
  case BACKF_INDEX: return Int(b.index);
  case BACKF_X: return Single(b.x);
  case BACKF_Y: return Single(b.y);
  case BACKF_HTILED: return Flag(b.htiled);
  case BACKF_VTILED: return Flag(b.vtiled);
  case BACKF_XSCALE: return Single(b.xscale);
  case BACKF_YSCALE: return Single(b.yscale);
  case BACKF_HSPEED: return Single(b.hspeed);
  case BACKF_VSPEED: return Single(b.vspeed);
  case BACKF_BLEND: return Int(b.blend);
  case BACKF_ALPHA: return Single(b.alpha);
  default: return FieldRef();
  }
}

// The kind chosen here decides what a write keeps: xview is a float and holds 2.75 as it is, while
// xport is an integer and RoomFieldSet cuts the same value to 2.
FieldRef ViewField(RoomView &v, int field) {
  switch (field) {
  case VIEWF_VISIBLE: return Flag(v.visible);
  case VIEWF_XVIEW: return Single(v.xview);
  case VIEWF_YVIEW: return Single(v.yview);
  case VIEWF_WVIEW: return Single(v.wview);
  case VIEWF_HVIEW: return Single(v.hview);
  case VIEWF_XPORT: return Int(v.xport);
  case VIEWF_YPORT: return Int(v.yport);
  case VIEWF_WPORT: return Int(v.wport);
  case VIEWF_HPORT: return Int(v.hport);
  case VIEWF_ANGLE: return Single(v.angle);
  case VIEWF_HBORDER: return Int(v.hborder);
  case VIEWF_VBORDER: return Int(v.vborder);
  case VIEWF_HSPEED: return Int(v.hspeed);
  case VIEWF_VSPEED: return Int(v.vspeed);
  case VIEWF_OBJECT: return Int(v.object);
  case VIEWF_SURFACE_ID: return Int(v.surface_id);
  default: return FieldRef();
  }
}

// A background or view field of slot 0..7 of the current room.
FieldRef SlotField(int record, int slot, int field) {
  // The slot number is not tested here. GetBackground and GetView answer null for a slot they do
  // not have, and that becomes the empty reference, as does a record that is neither kind.
  CRoom *r = Room_Current();
  if (r == nullptr) return FieldRef();
  if (record == ROOM_RECORD_BACKGROUND) {
    RoomBackground *b = r->GetBackground(slot);
    return b != nullptr ? BackgroundField(*b, field) : FieldRef();
  }
  if (record == ROOM_RECORD_VIEW) {
    RoomView *v = r->GetView(slot);
    return v != nullptr ? ViewField(*v, field) : FieldRef();
  }
  return FieldRef();
}

// The current room's fields as the built-in variables read and write them
// (room_speed, room_persistent, room_width ..., and its background and view
// slots). Values arrive converted to the field's kind.
bool RoomFieldGet(int record, int slot, int field, double *out) {
  CRoom *r = Room_Current();
  // On every false return the output is left untouched, so a caller must look at the result before
  // it uses the number.
  if (r == nullptr) return false;
  if (record != ROOM_RECORD_ROOM) {
    FieldRef f = SlotField(record, slot, field);
    if (f.flag != nullptr)
      *out = *f.flag ? 1 : 0;
    else if (f.integer != nullptr)
      *out = *f.integer;
    else if (f.single != nullptr)
      *out = *f.single;
    else
      return false;
    return true;
  }
  switch (field) {
  case ROOMF_WIDTH: *out = r->GetWidth(); return true;
  case ROOMF_HEIGHT: *out = r->GetHeight(); return true;
  case ROOMF_SPEED: *out = r->GetSpeed(); return true;
  case ROOMF_PERSISTENT: *out = r->IsPersistent() ? 1 : 0; return true;
  // The colour passes through an unsigned type so that a set top bit does not read as negative:
  // 0xFF000000 comes out as 4278190080, not as -16777216.
  case ROOMF_COLOUR: *out = static_cast<uint32_t>(r->GetColour()); return true;
  case ROOMF_SHOWCOLOUR: *out = r->ShowColour() ? 1 : 0; return true;
  case ROOMF_VIEWS_ENABLED: *out = r->GetViewsEnabled() ? 1 : 0; return true;
  default: return false;
  }
}

// Mirror of RoomFieldGet. Flags become true above 0.5, so 0.5 itself is false and 0.6 is true;
// integer fields drop the fraction toward zero, so 2.9 is stored as 2 and -2.9 as -2.
bool RoomFieldSet(int record, int slot, int field, double value) {
  CRoom *r = Room_Current();
  if (r == nullptr) return false;
  if (record != ROOM_RECORD_ROOM) {
    FieldRef f = SlotField(record, slot, field);
    if (f.flag != nullptr)
      *f.flag = value > 0.5;
    else if (f.integer != nullptr)
      *f.integer = static_cast<int32_t>(value);
    else if (f.single != nullptr)
      *f.single = static_cast<float>(value);
    else
      return false;
    return true;
  }
  switch (field) {
  case ROOMF_WIDTH: r->SetWidth(static_cast<int>(value)); return true;
  case ROOMF_HEIGHT: r->SetHeight(static_cast<int>(value)); return true;
  case ROOMF_SPEED: r->SetSpeed(static_cast<int>(value)); return true;
  case ROOMF_PERSISTENT: r->SetPersistent(value > 0.5); return true;
  // The unsigned step comes first because a colour from 2147483648 upward does not fit a signed
  // int. 4278190080 becomes 0xFF000000 and keeps its bits as an int, which the getter turns back
  // into the same number.
  case ROOMF_COLOUR: r->SetColour(static_cast<int>(static_cast<uint32_t>(value))); return true;
  case ROOMF_SHOWCOLOUR: r->SetShowColour(value > 0.5); return true;
  case ROOMF_VIEWS_ENABLED: r->SetViewsEnabled(value > 0.5); return true;
  default: return false;
  }
}

// The variable reads and writes by target walk the current room's active
// list and an object's instances with its descendants; the visitor answers
// false to stop.
void VariablesForEachActive(InstanceVisitor visit, void *context) {
  // The room is looked up once, so the walk stays on this room's list even if a visitor causes the
  // current room to change.
  CRoom *room = Room_Current();
  if (room == nullptr) return;
  InstanceDepthListIterator it = InstanceDepthList_IteratorBegin(room->GetActiveList());
  while (CInstance *inst = InstanceDepthList_IteratorValue(&it)) {
    // The iterator moves on before the visitor runs, so the walk no longer stands on this instance
    // while the visitor works on it. The walk by object below keeps the same order.
    InstanceDepthList_IteratorNext(&it);
    if (!visit(inst, context)) return;
  }
}

bool VariablesForEachOfObject(int object, InstanceVisitor visit, void *context) {
  CObject *o = Object_Get(object);
  // False means that the object does not exist. An object without instances, or a walk the visitor
  // stopped early, still answers true.
  if (o == nullptr) return false;
  SLinkedListIterator<CInstance> it = Object_GetInstanceIteratorWithChildren(o);
  while (CInstance *inst = SLinkedList_IteratorValue(&it)) {
    SLinkedList_IteratorNext(&it);
    if (!visit(inst, context)) break;
  }
  return true;
}

} // namespace

void Run_InstallVariables() {
  g_BuiltinVariableHooks.roomGet = RoomFieldGet;
  g_BuiltinVariableHooks.roomSet = RoomFieldSet;
  g_BuiltinVariableHooks.roomGoto = Command_RoomGoto;
  g_BuiltinVariableHooks.roomFirst = Room_First;
  g_BuiltinVariableHooks.roomLast = Room_Last;
  g_BuiltinVariableHooks.roomGetCaption = [](const char **caption) {
    CRoom *room = Room_Current();
    if (room == nullptr) return false;
    *caption = room->GetCaption();
    // The caller gets the pointer the room handed out; no copy is made here.
    return true;
  };
  g_BuiltinVariableHooks.roomSetCaption = [](const char *caption) {
    CRoom *room = Room_Current();
    if (room == nullptr) return false;
    room->SetCaption(caption);
    return true;
  };
  g_BuiltinVariableHooks.performEventAll = PerformEventAll;
  g_VariableStoreHooks.forEachActive = VariablesForEachActive;
  g_VariableStoreHooks.forEachOfObject = VariablesForEachOfObject;
  g_VariableStoreHooks.find = Instance_Find;
  // These two hooks take addresses, not values, so what the variable store does through them acts
  // on InstanceDeferredLists itself and there is no second copy to keep in step.
  g_VariableStoreHooks.objectChangePending = &InstanceDeferredLists.objectChange;
  g_VariableStoreHooks.activationPending = &InstanceDeferredLists.activation;
}

void InitVariables() {
  // Clearing comes first so that a repeated call does not add to the earlier registrations. Ids
  // follow the order of registration, so swapping the two calls below would renumber the
  // variables.
  Variable_ClearBuiltins();
  Run_RegisterInstanceVariables();
  Run_RegisterGlobalVariables();
}
