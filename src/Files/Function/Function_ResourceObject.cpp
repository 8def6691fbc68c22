// Object resource built-ins: reading and changing object definitions, their
// parents, and creating and deleting objects at run time. Instances copy the
// settings when they are made; a parent change acts on event look-up at once.
#include "Files/Function/Function_ResourceObjLocal.h"

#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Object/Object.h"

using namespace res_args;

namespace {

CObject *ObjectArg(int argc, const ScriptValue *args) { return Object_Get(Round(argc, args, 0)); }

void ObjectGet(ScriptValue &result, int argc, const ScriptValue *args, int (*read)(CObject *)) {
  CObject *o = ObjectArg(argc, args);
  SetReal(result, o != nullptr ? read(o) : -1);
}

template <typename F> void ObjectSet(ScriptValue &result, int argc, const ScriptValue *args, F write) {
  SetReal(result, 0.0);
  if (CObject *o = ObjectArg(argc, args)) write(o);
}

} // namespace

namespace res_fn {

RES_BUILTIN(F_ObjectExists) { SetReal(result, Object_Exists(Round(argc, args, 0)) ? 1.0 : 0.0); }

RES_BUILTIN(F_ObjectGetName) { SetText(result, Object_GetName(Round(argc, args, 0))); }

RES_BUILTIN(F_ObjectGetSprite) {
  ObjectGet(result, argc, args, [](CObject *o) { return o->GetSpriteIndex(); });
}
RES_BUILTIN(F_ObjectGetMask) {
  ObjectGet(result, argc, args, [](CObject *o) { return o->GetMaskIndex(); });
}
RES_BUILTIN(F_ObjectGetDepth) {
  ObjectGet(result, argc, args, [](CObject *o) { return o->GetDepth(); });
}
RES_BUILTIN(F_ObjectGetParent) {
  ObjectGet(result, argc, args, [](CObject *o) { return o->GetParentIndex(); });
}
RES_BUILTIN(F_ObjectGetSolid) {
  ObjectGet(result, argc, args, [](CObject *o) { return o->GetSolid() ? 1 : 0; });
}
RES_BUILTIN(F_ObjectGetVisible) {
  ObjectGet(result, argc, args, [](CObject *o) { return o->GetVisible() ? 1 : 0; });
}
RES_BUILTIN(F_ObjectGetPersistent) {
  ObjectGet(result, argc, args, [](CObject *o) { return o->GetPersistent() ? 1 : 0; });
}
RES_BUILTIN(F_ObjectGetPhysics) {
  // Every object carries its physics block; its first field says whether it is used.
  ObjectGet(result, argc, args, [](CObject *o) { return o->GetPhysics()->usesPhysics ? 1 : 0; });
}

RES_BUILTIN(F_ObjectIsAncestor) {
  const CObject *o = ObjectArg(argc, args);
  if (o == nullptr) {
    SetReal(result, -1.0);
    return;
  }
  const int ancestor = Round(argc, args, 1);
  double found = 0.0;
  // The parent index is compared before it is tested, so -1 (the end of every
  // chain) is an ancestor of every object.
  for (int guard = 0; o != nullptr && guard <= Object_Count(); ++guard) {
    const int parent = o->GetParentIndex();
    if (parent == ancestor) {
      found = 1.0;
      break;
    }
    o = Object_Get(parent);
  }
  SetReal(result, found);
}

RES_BUILTIN(F_ObjectSetSprite) {
  const int sprite = Round(argc, args, 1);
  ObjectSet(result, argc, args, [sprite](CObject *o) { o->SetSpriteIndex(sprite); });
}
RES_BUILTIN(F_ObjectSetMask) {
  const int mask = Round(argc, args, 1);
  ObjectSet(result, argc, args, [mask](CObject *o) { o->SetMaskIndex(mask); });
}
RES_BUILTIN(F_ObjectSetDepth) {
  const int depth = Trunc(argc, args, 1);
  ObjectSet(result, argc, args, [depth](CObject *o) { o->SetDepth(depth); });
}
RES_BUILTIN(F_ObjectSetSolid) {
  const bool b = Flag(argc, args, 1);
  ObjectSet(result, argc, args, [b](CObject *o) { o->SetSolid(b); });
}
RES_BUILTIN(F_ObjectSetVisible) {
  const bool b = Flag(argc, args, 1);
  ObjectSet(result, argc, args, [b](CObject *o) { o->SetVisible(b); });
}
RES_BUILTIN(F_ObjectSetPersistent) {
  const bool b = Flag(argc, args, 1);
  ObjectSet(result, argc, args, [b](CObject *o) { o->SetPersistent(b); });
}

RES_BUILTIN(F_ObjectSetParent) {
  SetReal(result, 0.0);
  const int index = Trunc(argc, args, 0);
  int parent = Trunc(argc, args, 1);
  CObject *o = Object_Get(index);
  if (parent == index || o == nullptr) return;
  if (parent < 0) {
    parent = -1;
  } else if (!Object_Exists(parent)) {
    ShowRuntimeError("Setting a non-existing parent.", false);
    return;
  } else if (Object_Get(parent)->IsDescendantOf(index)) {
    ShowRuntimeError("Creating a cycle in the parent relation.", false);
    return;
  }
  Object_SetParent(o, parent);
  ObjectLists_Build();
}

RES_BUILTIN(F_ObjectAdd) { SetReal(result, Object_Add()); }

RES_BUILTIN(F_ObjectDelete) {
  const int index = Round(argc, args, 0);
  if (!Object_Exists(index)) {
    ShowRuntimeError("Trying to delete non-existing object.", false);
    SetReal(result, 0.0);
    return;
  }
  const bool deleted = Object_Delete(index);
  // The event lists and collision pairs name the object; they must forget it.
  ObjectLists_Build();
  SetReal(result, deleted ? 1.0 : 0.0);
}

RES_BUILTIN(F_ObjectEventClear) {
  SetReal(result, 0.0);
  CObject *o = ObjectArg(argc, args);
  if (o == nullptr) return;
  // The clearing itself keeps the event and its code; only the lists are made again.
  if (o->GetEvent(Round(argc, args, 1), Round(argc, args, 2)) != nullptr) ObjectLists_Build();
}

RES_BUILTIN(F_ObjectEventAdd) {
  SetReal(result, 0.0);
  DebugConsole.Output("object_event_add :: deprecated function\n");
}

} // namespace res_fn
