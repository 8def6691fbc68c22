// Joins the game loop and the room module: the loop reaches rooms, the
// instance map and the instance record through its room seam, and the room
// module reaches the loop's dispatch, stamps and object lists through its own.
#include "Files/Run/Run_RoomLink.h"

#include "Files/Code/Code_Exec.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_EventPasses.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Draw.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Step.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Main.h"

namespace {

// Visits the active list with a plain function and a context pointer. The iterator moves on before
// work runs, so work may take the instance at hand out of the list without breaking the walk.
void ForEachActive(CRoom *room, void (*work)(CInstance *, void *), void *context) {
  InstanceDepthListIterator it = InstanceDepthList_IteratorBegin(room->GetActiveList());
  while (CInstance *inst = InstanceDepthList_IteratorValue(&it)) {
    InstanceDepthList_IteratorNext(&it);
    work(inst, context);
  }
}

// Runs code with the same instance in both instance arguments. The result is not handed on, but it
// still has to be freed after the call.
void RunCode(CInstance *self, CCode *code) {
  ScriptValue result = MakeUndefined();
  Code_ExecuteChecked(self, self, code, &result);
  FreeValue(result);
}

// Builds a live room from the data room of this index. isNew is written only on success, so the
// caller has to set it to false beforehand: for an index without a data room the answer is null
// and the flag keeps its old value. The room comes from new, and the deleteRoom service frees it.
CRoom *EnterRoom(int index, bool *isNew) {
  CRoom *data = Room_Data(index);
  if (data == nullptr) return nullptr;
  CRoom *room = new CRoom();
  room->CopyFrom(data, true);
  *isNew = true;
  return room;
}

// The way back from Unlink when a kept room is entered again. An instance whose object is not
// found still goes into the map, so it can be looked up by id.
void Relink(CInstance *inst, void *) {
  if (CObject *o = Object_Get(inst->i_objindex)) o->AddInstance(inst);
  Instance_AddToMap(inst);
}

// Takes an instance out of its object's list and out of the map, but not out of the room's active
// list; that is where Relink finds it later. Marked, deactivated and persistent instances are
// passed over and keep their entries.
void Unlink(CInstance *inst, void *) {
  if (inst->i_marked || inst->i_deactivated || inst->i_persistent) return;
  if (CObject *o = Object_Get(inst->i_objindex)) o->RemoveInstance(inst);
  Instance_RemoveFromMap(inst);
}

// Looks the id up first, so the walk can run over a partly filled map without entering an id a
// second time.
void AddMissingToMap(CInstance *inst, void *) {
  if (InstanceHash_Find(inst->i_id) == nullptr) Instance_AddToMap(inst);
}

// Merges a carried copy into the room. If the room has an active instance with id 7 and the copy's
// id is 7, that instance is overwritten in place and keeps its entries in list and map; otherwise
// a new instance is made and entered in both. The copy is neither kept nor deleted here, so it
// stays with the caller. The flag set at the end is what the carriedOver service reads.
CInstance *CarryIn(CRoom *room, CInstance *copy) {
  CInstance *inst = nullptr;
  InstanceDepthListIterator it = InstanceDepthList_IteratorBegin(room->GetActiveList());
  for (CInstance *p = InstanceDepthList_IteratorValue(&it); p != nullptr; p = InstanceDepthList_IteratorNext(&it))
    if (p->i_id == copy->i_id) inst = p;
  // The search runs through the whole list without stopping at a match, so null here means that no
  // active instance has the id.
  bool isNew = inst == nullptr;
  if (isNew) inst = new CInstance(copy->i_x, copy->i_y, copy->i_id, copy->i_objindex, false);
  inst->Assign(*copy, true);
  inst->RebuildPhysics(room);
  // Insertion waits until Assign has run, because the sorted place must come from the copied
  // values and not from those of a fresh instance.
  if (isNew) {
    room->GetActiveList()->InsertSorted(inst);
    Instance_AddToMap(inst);
  }
  inst->SetCarriedOver(true);
  return inst;
}

// Makes a copy that this function enters in no list or map. The caller holds the pointer and frees
// the copy through the deleteInstance service.
CInstance *DetachCopy(CInstance *inst) {
  CInstance *copy = new CInstance(inst->i_x, inst->i_y, inst->i_id, inst->i_objindex, false);
  copy->Assign(*inst, false);
  return copy;
}

// Room code needs an instance to run on, so a temporary one at 0,0 is made for the call and
// deleted right after. The answer says whether the room had creation code, not how it ended.
bool RunRoomCreationCode(CRoom *room) {
  CCode *code = Room_GetCreationCode(room);
  if (code == nullptr) return false;
  CInstance *temp = new CInstance(0, 0, 0, 0, false);
  RunCode(temp, code);
  delete temp;
  return true;
}

// Gives the view's rectangle in the room. The four outputs are written only when the answer is
// true: views must be enabled, and the slot must exist and be visible.
bool ViewRect(CRoom *room, int v, float *x, float *y, float *w, float *h) {
  RoomView *view = room->GetView(v);
  if (!room->GetViewsEnabled() || view == nullptr || !view->visible) return false;
  *x = view->xview;
  *y = view->yview;
  *w = view->wview;
  *h = view->hview;
  return true;
}

// Here work answers true to stop, the reverse of the visitor in VariablesForEachOfObject, so a
// callback cannot be moved from one to the other unchanged. The function itself answers true in
// each case, also for an unknown object or a walk cut short.
bool WalkWithChildren(int object, bool (*work)(CInstance *, void *), void *context) {
  CObject *o = Object_Get(object);
  if (o == nullptr) return true;
  SLinkedListIterator<CInstance> it = Object_GetInstanceIteratorWithChildren(o);
  while (CInstance *inst = SLinkedList_IteratorValue(&it)) {
    SLinkedList_IteratorNext(&it);
    if (work(inst, context)) break;
  }
  return true;
}

// One field of a room, background slot or view: where it is kept and how.
struct FieldRef {
  // At most one pointer is set, and it tells the field's kind. With all three null there is no
  // such field, and RoomFieldGet and RoomFieldSet answer false.
  bool *flag = nullptr;
  int32_t *integer = nullptr;
  float *single = nullptr;
};
// These three helpers keep the address of the field they are given. The argument must therefore be
// the room's own storage, and the FieldRef must not outlive the room.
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

// The slot is passed by reference so that the pointers lead into the room's record; with a copy,
// writes would be lost. An unknown field gives the empty FieldRef.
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
  // View speeds are whole numbers, while background speeds are floats: writing 2.5 stores 2 here
  // and 2.5 in a background slot.
  case VIEWF_HSPEED: return Int(v.hspeed);
  case VIEWF_VSPEED: return Int(v.vspeed);
  case VIEWF_OBJECT: return Int(v.object);
  case VIEWF_SURFACE_ID: return Int(v.surface_id);
  default: return FieldRef();
  }
}

// A background or view field of slot 0..7 of the current room.
FieldRef SlotField(int record, int slot, int field) {
  // No current room, a null slot and an unknown record kind end alike in an empty FieldRef, so the
  // callers need a single test for failure.
  CRoom *r = Run_CurrentRoom;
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
  CRoom *r = Run_CurrentRoom;
  if (r == nullptr) return false;
  if (record != ROOM_RECORD_ROOM) {
    FieldRef f = SlotField(record, slot, field);
    // Flags leave as 1 or 0, and the other kinds widen to double. When no pointer is set, *out
    // stays unwritten.
    if (f.flag != nullptr) *out = *f.flag ? 1 : 0;
    else if (f.integer != nullptr) *out = *f.integer;
    else if (f.single != nullptr) *out = *f.single;
    else return false;
    return true;
  }
  switch (field) {
  case ROOMF_WIDTH: *out = r->GetWidth(); return true;
  case ROOMF_HEIGHT: *out = r->GetHeight(); return true;
  case ROOMF_SPEED: *out = r->GetSpeed(); return true;
  case ROOMF_PERSISTENT: *out = r->IsPersistent() ? 1 : 0; return true;
  // The unsigned cast keeps a colour with its top bit set from reading as negative: a stored -1
  // comes out as 4294967295.
  case ROOMF_COLOUR: *out = static_cast<uint32_t>(r->GetColour()); return true;
  case ROOMF_SHOWCOLOUR: *out = r->ShowColour() ? 1 : 0; return true;
  case ROOMF_VIEWS_ENABLED: *out = r->GetViewsEnabled() ? 1 : 0; return true;
  default: return false;
  }
}

bool RoomFieldSet(int record, int slot, int field, double value) {
  CRoom *r = Run_CurrentRoom;
  if (r == nullptr) return false;
  if (record != ROOM_RECORD_ROOM) {
    FieldRef f = SlotField(record, slot, field);
    // A flag is true above one half, so 0.5 clears it and 0.6 sets it. Integers lose their
    // fraction towards zero: 3.9 becomes 3 and -3.9 becomes -3.
    if (f.flag != nullptr) *f.flag = value > 0.5;
    else if (f.integer != nullptr) *f.integer = static_cast<int32_t>(value);
    else if (f.single != nullptr) *f.single = static_cast<float>(value);
    else return false;
    return true;
  }
  // Fields of the room itself go through its setters, unlike slot fields, which are written in
  // place.
  switch (field) {
  case ROOMF_WIDTH: r->SetWidth(static_cast<int>(value)); return true;
  case ROOMF_HEIGHT: r->SetHeight(static_cast<int>(value)); return true;
  case ROOMF_SPEED: r->SetSpeed(static_cast<int>(value)); return true;
  case ROOMF_PERSISTENT: r->SetPersistent(value > 0.5); return true;
  // Mirrors the read: 4294967295 passes through uint32_t and is kept as -1. A direct cast from
  // double to int would be undefined above 2147483647.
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
  // Without a current room nothing is visited, and the caller gets no sign of it.
  if (Run_CurrentRoom == nullptr) return;
  InstanceDepthListIterator it = InstanceDepthList_IteratorBegin(Run_CurrentRoom->GetActiveList());
  while (CInstance *inst = InstanceDepthList_IteratorValue(&it)) {
    InstanceDepthList_IteratorNext(&it);
    if (!visit(inst, context)) return;
  }
}

// False means only that the object does not exist. An object without instances, or a walk the
// visitor stopped, still gives true.
bool VariablesForEachOfObject(int object, InstanceVisitor visit, void *context) {
  CObject *o = Object_Get(object);
  if (o == nullptr) return false;
  SLinkedListIterator<CInstance> it = Object_GetInstanceIteratorWithChildren(o);
  while (CInstance *inst = SLinkedList_IteratorValue(&it)) {
    SLinkedList_IteratorNext(&it);
    if (!visit(inst, context)) break;
  }
  return true;
}

} // namespace


// Fills the hook tables with function pointers and runs none of them, so it has to be called
// before the loop or the variable code uses a hook. The lambdas capture nothing, which lets them
// convert to plain pointers; many just wrap a member function.
void Run_LinkRoomModule() {
  // The global is read at each call, so the hook follows a room change without being set again.
  g_CurrentRoomHook = [] { return Run_CurrentRoom; };
  g_CurrentRoomIndexHook = [] { return Run_CurrentRoomIndex(); };
  g_PerformInstanceEventHook = PerformInstanceEvent;
  g_InstanceObjectHooks.addInstance = [](CObject *o, CInstance *i) { o->AddInstance(i); };
  g_InstanceObjectHooks.removeInstance = [](CObject *o, CInstance *i) { o->RemoveInstance(i); };
  g_InstanceObjectHooks.removeDeactivated = Object_RemoveDeactivated;
  g_InstanceObjectHooks.hold = Object_Hold;
  g_InstanceObjectHooks.drop = Object_Drop;
  g_ObjectWithChildrenWalkHook = WalkWithChildren;
  g_BuiltinVariableHooks.roomGet = RoomFieldGet;
  g_BuiltinVariableHooks.roomSet = RoomFieldSet;
  g_BuiltinVariableHooks.roomGoto = Command_RoomGoto;
  g_BuiltinVariableHooks.roomFirst = Room_First;
  g_BuiltinVariableHooks.roomLast = Room_Last;
  // When there is no current room the answer is false and *caption is left as it was, so the
  // answer must be tested first.
  g_BuiltinVariableHooks.roomGetCaption = [](const char **caption) {
    if (Run_CurrentRoom == nullptr) return false;
    *caption = Run_CurrentRoom->GetCaption();
    return true;
  };
  g_BuiltinVariableHooks.roomSetCaption = [](const char *caption) {
    if (Run_CurrentRoom == nullptr) return false;
    Run_CurrentRoom->SetCaption(caption);
    return true;
  };
  g_BuiltinVariableHooks.performEventAll = PerformEventAll;
  g_VariableInstanceHooks.forEachActive = VariablesForEachActive;
  g_VariableInstanceHooks.forEachOfObject = VariablesForEachOfObject;

  // A reference to the global table, so each assignment takes effect at once. The room services
  // below mostly take the room as an argument, where the variable hooks above work on the current
  // room.
  RoomServices &s = g_RoomServices;
  s.roomCount = Room_Count;
  s.roomFirst = Room_First;
  s.roomSpeed = [](CRoom *r) { return r->GetSpeed(); };
  s.setRoomSpeed = [](CRoom *r, int speed) { r->SetSpeed(speed); };
  s.roomPersistent = [](CRoom *r) { return r->IsPersistent(); };
  s.forEachActive = ForEachActive;
  s.removeMarked = [](CRoom *r) { r->RemoveMarked(); };
  s.updateActivation = [](CRoom *r) { r->UpdateActivation(); };
  // The step re-files the active instances whose depth changed; one that
  // is still in the inactive list is left to its reactivation.
  s.depthRemove = [](CRoom *r, CInstance *i) {
    if (r->RefilesOnChange(i)) r->GetActiveList()->Remove(i);
  };
  // Uses the same test as depthRemove, and the two must stay alike. An instance removed but not
  // put back would drop out of the active list; one inserted without removal would be filed twice.
  s.depthInsertSorted = [](CRoom *r, CInstance *i) {
    if (r->RefilesOnChange(i)) r->GetActiveList()->InsertSorted(i);
  };
  s.applyObjectChange = [](CInstance *i) { i->ApplyObjectChange(); };
  s.handleInstanceMovement = HandleInstanceMovement;
  s.drawRoom = DrawRoom;
  s.scrollBackgrounds = [](CRoom *r) { r->ScrollBackgrounds(); };
  s.roomWidth = [](CRoom *r) { return r->GetWidth(); };
  s.roomHeight = [](CRoom *r) { return r->GetHeight(); };
  s.viewRect = ViewRect;
  s.collisionInstance = Collision_Instance;
  s.collisionPoint = [](CInstance *i, float x, float y, bool precise) { return i->CollisionPoint(x, y, precise); };
  s.advancePath = [](CInstance *i) { return i->AdvancePath(); };
  s.spriteExists = Sprite_Exists;
  s.enterRoom = EnterRoom;
  s.relinkRoom = [](CRoom *r) { ForEachActive(r, Relink, nullptr); };
  s.fitWindow = Room_FitWindow;
  s.carryIn = CarryIn;
  s.detachCopy = DetachCopy;
  s.deleteInstance = [](CInstance *i) { delete i; };
  s.newInstanceCount = [](CRoom *r) { return r->GetNewInstanceCount(); };
  s.newInstanceId = [](CRoom *r, int i) { return r->GetNewInstanceId(i); };
  s.freeNewInstanceIds = [](CRoom *r) { r->FreeNewInstanceIds(); };
  s.findInstance = InstanceHash_Find;
  // Reads the flag and, if asked, clears it in the same call: with clear set, a flagged instance
  // answers true the first time and false the next.
  s.carriedOver = [](CInstance *i, bool clear) {
    bool carried = i->GetCarriedOver();
    if (carried && clear) i->SetCarriedOver(false);
    return carried;
  };
  s.runInstanceCreationCode = [](CInstance *i) {
    if (i->GetCreateCode() != nullptr) RunCode(i, i->GetCreateCode());
  };
  s.setCreated = [](CInstance *i) { i->SetCreated(true); };
  s.runRoomCreationCode = RunRoomCreationCode;
  s.unlinkNonPersistent = [](CRoom *r) { ForEachActive(r, Unlink, nullptr); };
  s.deleteRoom = [](CRoom *r) { delete r; };
  // The buffer travels as void *, so the caller must pass a pointer that was an IBuffer * when it
  // was converted; one converted straight from a derived class may point to the wrong place. The
  // answer is true whatever Serialise does.
  s.saveRoom = [](CRoom *r, void *buffer) {
    r->Serialise(*static_cast<IBuffer *>(buffer));
    return true;
  };
  // The index is not used. *room is set before reading starts, so the caller holds a new room even
  // when the answer is false and has to free it then too.
  s.loadRoom = [](int, bool current, void *buffer, CRoom **room) {
    *room = new CRoom();
    return (*room)->Deserialise(*static_cast<IBuffer *>(buffer), current);
  };
  // Empties both the active and the inactive list, while the room object itself stays.
  s.clearCurrentRoomInstances = [](CRoom *r) {
    r->ClearActiveInstances();
    r->ClearInactiveInstances();
  };
  s.clearInstanceMap = [] { InstanceHash_Clear(1); };
  // Walks the active list alone, so inactive instances are not entered in the map by this service.
  s.addActiveToMap = [](CRoom *r) { ForEachActive(r, AddMissingToMap, nullptr); };
  s.lastInstanceId = Room_GetLastInstanceId;
  s.lastTileId = Room_GetLastTileId;
  s.setLastIds = [](int instanceId, int tileId) {
    Room_SetLastInstanceId(instanceId);
    Room_SetLastTileId(tileId);
  };
  s.visitStamp = EventPass_RecordStamp;
  s.setVisitStamp = [](CInstance *i, uint64_t stamp) { i->SetVisitStamp(stamp); };
  s.mouseOver = [](CInstance *i) { return i->GetMouseOver(); };
  s.setMouseOver = [](CInstance *i, int state) { i->SetMouseOver(state); };
  s.outsideRoom = [](CInstance *i) { return i->GetOutsideRoom(); };
  s.setOutsideRoom = [](CInstance *i, bool outside) { i->SetOutsideRoom(outside); };
  s.timelinePositionPrevious = [](CInstance *i) { return i->GetTimelinePositionPrevious(); };
  s.setTimelinePositionPrevious = [](CInstance *i, float p) { i->SetTimelinePositionPrevious(p); };
  // Copies the four edges out one by one, so the caller needs no knowledge of the box type. The
  // pointers are written without a check and must not be null.
  s.boundingBox = [](CInstance *i, int *l, int *t, int *r, int *b) {
    const InstanceBoundingBox &box = i->GetBoundingBox();
    *l = box.left;
    *t = box.top;
    *r = box.right;
    *b = box.bottom;
  };
  s.imageNumber = [](CInstance *i) { return i->GetImageNumber(); };
}
