// A small running game for the instance and room tests: objects in the object
// table, sprites with masks in the sprite table, a current room, and the
// seams of the event dispatch and of the objects' instance lists filled with
// recorders.
#pragma once

#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Global.h"
#include "Files/Sprite/Sprite_Main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace roomtest {

struct PerformedEvent {
  CInstance *self;
  int type, subtype;
};

class RoomsTest : public ::testing::Test {
protected:
  void SetUp() override {
    current = this;
    UnlinkRunModule();
    Object_Init();
    Room_SetLastInstanceId(100000);
    Room_SetLastTileId(10000000);
    room = new CRoom();
    Room_SetCurrent(room, 0);
    g_PerformInstanceEventHook = [](CInstance *self, CInstance *, int type, int subtype) {
      current->events.push_back({self, type, subtype});
      if (current->onEvent) current->onEvent(self, type, subtype);
    };
    g_InstanceObjectHooks.addInstance = [](CObject *o, CInstance *i) {
      for (CObject *p = o; p != nullptr; p = p->GetParent()) current->lists[p->GetIndex()].push_back(i);
    };
    g_InstanceObjectHooks.removeInstance = [](CObject *o, CInstance *i) {
      for (CObject *p = o; p != nullptr; p = p->GetParent()) {
        auto &v = current->lists[p->GetIndex()];
        v.erase(std::remove(v.begin(), v.end(), i), v.end());
      }
    };
    g_ObjectWithChildrenWalkHook = [](int object, bool (*work)(CInstance *, void *), void *context) {
      std::vector<CInstance *> copy = current->lists[object];
      for (CInstance *i : copy)
        if (work(i, context)) break;
      return true;
    };
    RoomChangeCode = ROOM_CHANGE_NONE;
  }

  void TearDown() override {
    Room_SetCurrent(nullptr, 0);
    delete room;
    Room_FreeAll();
    InstanceHash_Clear(0);
    InstanceDeferredLists.objectChange.Clear();
    InstanceDeferredLists.activation.Clear();
    InstanceDeferredLists.depthChange.Clear();
    g_PerformInstanceEventHook = nullptr;
    g_ObjectWithChildrenWalkHook = nullptr;
    g_InstanceObjectHooks = {};
    UnlinkRunModule();
    Object_FreeAll();
    Sprite_FreeAll();
    current = nullptr;
  }

  // The room module on its own: a test that linked it to the run module (as
  // the program does) leaves the current room and the pass stamps there.
  static void UnlinkRunModule() {
    g_CurrentRoomHook = nullptr;
    g_CurrentRoomIndexHook = nullptr;
  }

  int NewObject(bool solid = false, bool visible = true, int parent = -1) {
    int index = Object_Add();
    CObject *o = Object_Get(index);
    o->SetSolid(solid);
    o->SetVisible(visible);
    if (parent >= 0) {
      o->SetParentIndex(parent);
      o->SetParent(Object_Get(parent));
    }
    return index;
  }

  // A w x h sprite with its origin and a full rectangular mask.
  int NewSprite(int w, int h, int xo, int yo, bool precise = false, int frames = 1) {
    int index = Sprite_New();
    CSprite *s = Sprite_Data(index);
    s->SetFrames(frames, w, h);
    s->SetOrigin(xo, yo);
    s->CreateMask(true, 2, {0, 0, w - 1, h - 1}, 1, 0);
    s->SetPrecise(precise);
    return index;
  }

  // An instance of the object in the current room with a sprite.
  CInstance *Make(int object, float x, float y, int sprite = -1, float depth = 0.0f) {
    CInstance *i = room->CreateInstance(x, y, object);
    if (sprite >= 0) i->SetSpriteIndex(sprite);
    i->SetDepth(depth);
    room->GetActiveList()->Remove(i);
    room->GetActiveList()->InsertSorted(i);
    return i;
  }

  std::vector<CInstance *> ActiveOrder() {
    std::vector<CInstance *> v;
    for (CInstance *p = room->GetActiveList()->GetFirst(); p != nullptr; p = p->GetNext()) v.push_back(p);
    return v;
  }

  int CountEvents(int type, int subtype = -1) const {
    int n = 0;
    for (const PerformedEvent &e : events)
      if (e.type == type && (subtype < 0 || e.subtype == subtype)) ++n;
    return n;
  }

  CRoom *room = nullptr;
  std::vector<PerformedEvent> events;
  void (*onEvent)(CInstance *self, int type, int subtype) = nullptr;
  std::map<int, std::vector<CInstance *>> lists;
  static RoomsTest *current;
};

inline RoomsTest *RoomsTest::current = nullptr;

} // namespace roomtest
