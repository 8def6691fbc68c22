// A small running game for the instance and room tests: objects in the object
// table, sprites with masks in the sprite table, a current room, and events
// given to objects that record themselves when they run.
#pragma once

#include "support/GameFixture.h"

#include "Files/Code/Code_Main.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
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
    Object_Init();
    Room_SetLastInstanceId(100000);
    Room_SetLastTileId(10000000);
    room = new CRoom();
    Room_SetCurrent(room);
    Run_SetCurrentRoomIndex(0);
    // Every event given to an object runs slot 0, which records it.
    m_code.events[0] = [](CInstance *self, CInstance *) {
      current->events.push_back({self, CurrentEvent.type, CurrentEvent.subtype});
      if (current->onEvent) current->onEvent(self, CurrentEvent.type, CurrentEvent.subtype);
    };
    qftest::InstallNativeCode(&m_code, 1);
    RoomChangeCode = ROOM_CHANGE_NONE;
    EventNestingDepth = 0;
  }

  void TearDown() override {
    Room_SetCurrent(nullptr);
    Run_SetCurrentRoomIndex(0);
    delete room;
    Room_FreeAll();
    InstanceHash_Clear(0);
    InstanceDeferredLists.objectChange.Clear();
    InstanceDeferredLists.activation.Clear();
    InstanceDeferredLists.depthChange.Clear();
    Object_FreeAll();
    Sprite_FreeAll();
    qftest::RemoveNativeCode();
    current = nullptr;
  }

  // Gives the object the event (type, subtype), which records itself (self,
  // type, subtype) in `events` whenever it runs.
  void GiveEvent(int object, int type, int subtype) { qftest::GiveObjectEvent(object, type, subtype, 0); }

  // The instances on the object's list with its descendants', in the order
  // they joined it.
  std::vector<CInstance *> Listed(int object) {
    std::vector<CInstance *> v;
    SLinkedListIterator<CInstance> it = Object_GetInstanceIteratorWithChildren(Object_Get(object));
    for (CInstance *i = SLinkedList_IteratorValue(&it); i != nullptr; i = SLinkedList_IteratorNext(&it))
      v.push_back(i);
    return v;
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
  qftest::NativeCode m_code;
  static RoomsTest *current;
};

inline RoomsTest *RoomsTest::current = nullptr;

} // namespace roomtest
