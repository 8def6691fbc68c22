/*
 * Delivers step, alarm, keyboard, mouse, collision, other, asynchronous and time-line events to
 * instances. Most passes look up the objects listed for an event in EventListTable, walk each
 * object's own instances and hand them to the performing functions of the event dispatch;
 * collisions walk pairs of objects and time lines walk the room's active instances. Handlers run
 * in the middle of these walks and may destroy, deactivate or change instances, so iterators move
 * on before an event runs and state is tested again at each visit. A pass stamp leaves out
 * instances that carry a newer stamp than the walk.
 */
#include "Files/Object/Object_EventPasses.h"

#include "Files/Base/Profile.h"
#include "Files/Graphics/Graphics.h"
#include "Files/IO/IO.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/TimeLine/TimeLine_Main.h"

#include <cmath>
#include <initializer_list>

// HandleMouse moves the current pair into the previous one before it reads the device, so the
// previous pair is the position of the last pass that ran with the window visible.
int MouseRoomX = 0, MouseRoomY = 0, MouseRoomXPrevious = 0, MouseRoomYPrevious = 0;
// While false, HandleMouse returns before it touches anything, so the stored positions stay as
// they were.
bool WindowVisible = true;

namespace {

// Asked at the moment of each visit, because an earlier handler of the same pass may have marked
// or deactivated the instance. A stamp equal to the pass's own is let through.
bool Skipped(CInstance *inst, uint64_t stamp) {
  return inst->i_marked || inst->i_deactivated || inst->i_visitstamp > stamp;
}

// The list pass: objects of entry (type, subtype) in ascending index, each
// object's own instances in joining order; the count is read again for
// every object, as events may rebuild the lists. The filter, when given,
// chooses the instances that get the event.
template <typename Visit> void WalkListed(const EventObjectList &list, uint64_t stamp, Visit visit) {
  for (int i = 0; i < list.count; ++i) {
    CObject *obj = Object_Get(list.objects[i]);
    if (obj == nullptr) continue;
    SLinkedListIterator<CInstance> it = Object_GetInstanceIterator(obj);
    while (CInstance *inst = SLinkedList_IteratorValue(&it)) {
      // Step on before the visit, so the walk does not depend on this instance's node if its event
      // takes it off the list.
      SLinkedList_IteratorNext(&it);
      if (!Skipped(inst, stamp)) visit(inst, obj);
    }
  }
}

// The event on an instance of the listed object being walked. An instance
// whose object change is still pending carries its new object index and
// gets that object's event.
void PerformListed(CInstance *inst, CObject *obj, int type, int subtype) {
  if (inst->i_objindex == obj->GetIndex()) {
    PerformObjectEvent(inst, inst, obj, type, subtype);
  } else {
    PerformInstanceEvent(inst, inst, type, subtype);
  }
}

// The filter runs just before each instance's own event, so it sees whatever earlier handlers of
// the pass changed.
template <typename Filter> void ListPass(int type, int subtype, Filter filter) {
  uint64_t stamp = NextEventPassStamp();
  WalkListed(EventListTable[type][subtype], stamp, [&](CInstance *inst, CObject *obj) {
    if (filter(inst)) PerformListed(inst, obj, type, subtype);
  });
}

void ListPass(int type, int subtype) {
  ListPass(type, subtype, [](CInstance *) { return true; });
}

// Uses the position HandleMouse stored, not a fresh device reading.
bool UnderMouse(CInstance *inst) {
  return inst->CollisionPoint(static_cast<float>(MouseRoomX), static_cast<float>(MouseRoomY), true);
}

// ---- Other-event shape tests ----
struct Box {
  // When false the four edges stay zero and mean nothing; callers must test x and y instead.
  bool shape;
  int left, top, right, bottom;
  float x, y;
};

Box ShapeOf(CInstance *inst) {
  Box b = {};
  // Either a sprite or a mask is enough for the bounding box to be used.
  b.shape = Sprite_Exists(inst->i_spriteindex) || Sprite_Exists(inst->i_maskindex);
  if (b.shape) {
    const InstanceBoundingBox &box = inst->GetBoundingBox();
    b.left = box.left;
    b.top = box.top;
    b.right = box.right;
    b.bottom = box.bottom;
  }
  b.x = inst->i_x;
  b.y = inst->i_y;
  return b;
}

// Rounded to the nearest integer, halves to even.
int RoundEven(float v) { return static_cast<int>(std::nearbyint(v)); }

} // namespace

void HandleStep(int subtype) {
  ProfilerScope scope(PROFILE_HANDLE_STEP);
  // The step pass alone takes the count once at its start.
  uint64_t stamp = NextEventPassStamp();
  const EventObjectList &list = EventListTable[EVENT_STEP][subtype];
  int count = list.count;
  // Both bounds are needed: if a handler's rebuild grows the list from 5 to 7, the pass still ends
  // after 5; if it shrinks to 3, the pass stops before reading past the end.
  for (int i = 0; i < count && i < list.count; ++i) {
    CObject *obj = Object_Get(list.objects[i]);
    if (obj == nullptr) continue;
    // The object's own event, which its own instances get; an inherited one
    // (and an instance whose object change is pending) goes through the search.
    CEvent *own = obj->GetOwnEvent(EVENT_STEP, subtype);
    const int index = obj->GetIndex();
    SLinkedListIterator<CInstance> it = Object_GetInstanceIterator(obj);
    while (CInstance *inst = SLinkedList_IteratorValue(&it)) {
      const SLinkedListNode<CInstance> *node = it.m_pNode;
      SLinkedList_IteratorNext(&it);
      // The next node is still linked; the nodes and instances some places
      // ahead are asked for while this instance's event runs.
      if (const SLinkedListNode<CInstance> *next = it.m_pNode) {
        Prefetch_Ahead(node, next, sizeof *next);
        Prefetch_Ahead(inst, next->m_pObj, 64);
      }
      // Tested after the prefetching, so a skipped instance still helps those behind it.
      if (Skipped(inst, stamp)) continue;
      // The index is compared for each instance because a pending object change makes `own` the
      // wrong event for it.
      if (own != nullptr && inst->i_objindex == index) {
        PerformOwnEvent(inst, obj, own, EVENT_STEP, subtype);
      } else {
        PerformListed(inst, obj, EVENT_STEP, subtype);
      }
    }
  }
}

void HandleAlarm() {
  ProfilerScope scope(PROFILE_HANDLE_ALARM);
  // One stamp serves all the alarms, so an instance left out as too new for one alarm is left out
  // for the later ones too.
  uint64_t stamp = NextEventPassStamp();
  for (int a = 0; a < INSTANCE_ALARM_COUNT; ++a) {
    WalkListed(EventListTable[EVENT_ALARM][a], stamp, [&](CInstance *inst, CObject *obj) {
      // An alarm set to 3 goes 2, 1, 0 and fires on the third pass. The next pass takes it from 0
      // to -1 without an event, and a negative alarm is left alone. Only instances of objects
      // listed for this alarm are counted down.
      if (inst->GetAlarm(a) >= 0) {
        inst->SetAlarm(a, inst->GetAlarm(a) - 1);
        if (inst->GetAlarm(a) == 0) PerformListed(inst, obj, EVENT_ALARM, a);
      }
    });
  }
}

void HandleKeyboard(int key) { ListPass(EVENT_KEYBOARD, key); }
void HandleKeyPress(int key) { ListPass(EVENT_KEYPRESS, key); }
void HandleKeyRelease(int key) { ListPass(EVENT_KEYRELEASE, key); }

// Runs the events key by key, then closes each of the three kinds with one summary event: subtype
// 1 if some key qualified, 0 if none did. Real keys start at 8, clear of those two numbers.
void Run_KeyboardEvents() {
  bool held = false, pressed = false, released = false;
  for (int key = 8; key <= 255; ++key) {
    // Keys above the lists' bound (128) count towards any key; their lists stay empty.
    bool press = IO_KeyPressed(key);
    // A press counts as held, so a key that is no longer down when the pass runs still gets its
    // keyboard event.
    if (IO_KeyDown(key) || press) {
      HandleKeyboard(key);
      held = true;
    }
    if (press) {
      HandleKeyPress(key);
      pressed = true;
    }
    if (IO_KeyReleased(key)) {
      HandleKeyRelease(key);
      released = true;
    }
  }
  HandleKeyboard(held ? 1 : 0);
  HandleKeyPress(pressed ? 1 : 0);
  HandleKeyRelease(released ? 1 : 0);
}

void HandleMouseEvent(int subtype) { ListPass(EVENT_MOUSE, subtype, UnderMouse); }
void HandleMouseGlobalEvent(int subtype) { ListPass(EVENT_MOUSE, subtype); }

// Works in two phases: first the mouse-over state of every listed instance is brought up to date,
// then the events run. A handler that moves instances therefore cannot change which of them count
// as entered or left in this pass.
void HandleMouseEnterLeave() {
  uint64_t s1 = NextEventPassStamp();
  for (int subtype : {10, 11}) {
    const EventObjectList &list = EventListTable[EVENT_MOUSE][subtype];
    for (int i = 0; i < list.count; ++i) {
      CObject *obj = Object_Get(list.objects[i]);
      if (obj == nullptr) continue;
      SLinkedListIterator<CInstance> it = Object_GetInstanceIterator(obj);
      while (CInstance *inst = SLinkedList_IteratorValue(&it)) {
        SLinkedList_IteratorNext(&it);
        // Equality also skips here, unlike in Skipped: an object may be in both lists, and a
        // second update would find old equal to now and wipe out the change bits.
        if (inst->i_marked || inst->i_deactivated || inst->i_visitstamp >= s1) continue;
        inst->i_visitstamp = s1;
        int old = inst->i_mouseover & 3;
        int now = UnderMouse(inst) ? 1 : 2;
        // Bits 0 and 1 hold the present state (1 under the mouse, 2 not), bits 2 and 3 which of
        // them changed. Going from 2 to 1 gives 1 | (3 << 2) = 13, which passes the test for
        // subtype 10 (13 & 5 = 5) but not for 11 (13 & 10 = 8). Staying at 1 gives 1, which passes
        // neither.
        inst->i_mouseover = now | ((old ^ now) << 2);
      }
    }
  }
  ListPass(EVENT_MOUSE, 10, [](CInstance *inst) { return (inst->i_mouseover & 5) == 5; });
  ListPass(EVENT_MOUSE, 11, [](CInstance *inst) { return (inst->i_mouseover & 10) == 10; });
}

void HandleMouse() {
  ProfilerScope scope(PROFILE_HANDLE_MOUSE);
  if (!WindowVisible) return;
  MouseRoomXPrevious = MouseRoomX;
  MouseRoomYPrevious = MouseRoomY;
  MouseRoomX = Window_GetDeviceMouseX(0);
  MouseRoomY = Window_GetDeviceMouseY(0);
  bool seen = false;
  for (int b = 1; b <= 3; ++b) {
    if (IO_MouseButtonDown(b, 0) || IO_MouseButtonPressed(b, 0)) {
      // For buttons 1 to 3 the subtypes are 0 to 2 under the mouse and 50 to 52 anywhere; presses
      // use 4 to 6 and 53 to 55, releases 7 to 9 and 56 to 58.
      HandleMouseEvent(b - 1);
      HandleMouseGlobalEvent(b + 49);
      seen = true;
    }
  }
  // Subtype 3 stands for no button held or pressed, and still needs the instance to be under the
  // mouse.
  if (!seen) HandleMouseEvent(3);
  for (int b = 1; b <= 3; ++b) {
    if (IO_MouseButtonPressed(b, 0)) {
      HandleMouseEvent(b + 3);
      // Runs once per pressed button, so two buttons pressed together send it twice; subtype 13
      // does the same for releases.
      HandleMouseGlobalEvent(12);
      HandleMouseGlobalEvent(b + 52);
    }
  }
  for (int b = 1; b <= 3; ++b) {
    if (IO_MouseButtonReleased(b, 0)) {
      HandleMouseEvent(b + 6);
      HandleMouseGlobalEvent(13);
      HandleMouseGlobalEvent(b + 55);
    }
  }
  HandleMouseEnterLeave();
  if (IO_MouseWheelUp(0)) HandleMouseGlobalEvent(60);
  if (IO_MouseWheelDown(0)) HandleMouseGlobalEvent(61);
}

namespace {

// The path position goes back along with x and y, so a later AdvancePath starts from the place
// that matches them.
void PutBack(CInstance *inst) {
  inst->SetPosition(inst->i_xprevious, inst->i_yprevious);
  inst->SetPathPosition(inst->i_pathpositionprevious);
}

bool Colliding(CInstance *a, CInstance *b) { return Collision_Instance(a, b, true); }

} // namespace

void HandleCollision() {
  ProfilerScope scope(PROFILE_HANDLE_COLLISION);
  // A handler may rebuild the lists (object_set_parent, object_event_clear),
  // replacing the pair array: the pass copies each pair before its work and
  // ends when the array it walks is no longer the current one.
  const uint32_t generation = CollisionPairGeneration;
  for (int p = 0; generation == CollisionPairGeneration && p < CollisionPairList.count; ++p) {
    const CollisionPair pair = CollisionPairList.pairs[p];
    SLinkedListIterator<CInstance> ia = Object_GetInstanceIterator(pair.a);
    // With no instance of the first object there is nothing to pair, and the stamp is not taken.
    if (SLinkedList_IteratorValue(&ia) == nullptr) continue;
    // Taken anew for each pair, not once for the whole pass.
    uint64_t stamp = NextEventPassStamp();
    while (CInstance *a = SLinkedList_IteratorValue(&ia)) {
      SLinkedList_IteratorNext(&ia);
      if (Skipped(a, stamp)) continue;
      SLinkedListIterator<CInstance> ib = Object_GetInstanceIterator(pair.b);
      while (CInstance *b = SLinkedList_IteratorValue(&ib)) {
        SLinkedList_IteratorNext(&ib);
        // a is checked again for every b, since a handler run for an earlier b may have destroyed
        // it.
        if (Skipped(b, stamp) || a->i_marked) continue;
        if (!Colliding(a, b)) continue;
        bool solid = a->i_solid || b->i_solid;
        // Solid pairs return to their previous positions before the events, so the handlers see
        // them as they were before the move.
        if (solid) {
          PutBack(a);
          PutBack(b);
        }
        // The subtype is the other instance's object index, read at the time of the call; the
        // dispatch also tries that object's ancestors.
        PerformInstanceEvent(a, b, EVENT_COLLISION, b->i_objindex);
        PerformInstanceEvent(b, a, EVENT_COLLISION, a->i_objindex);
        // Read again because a handler may have changed either flag. The undone move is now
        // retried with the speeds the handlers left: an instance put back from 100 to 96 with
        // hspeed 4 tries 100 again, and returns to 96 if the pair still collides; with hspeed set
        // to 0 it just stays at 96.
        if (a->i_solid || b->i_solid) {
          a->AdvancePath();
          b->AdvancePath();
          a->SetPosition(a->i_x + a->i_hspeed, a->i_y + a->i_vspeed);
          b->SetPosition(b->i_x + b->i_hspeed, b->i_y + b->i_vspeed);
          if (Colliding(a, b)) {
            PutBack(a);
            PutBack(b);
          }
        }
      }
    }
  }
}

void HandleOther(const OtherPassArea *room) {
  ProfilerScope scope(PROFILE_HANDLE_OTHER);
  if (room == nullptr) return;
  const OtherPassArea &area = *room;
  const int W = area.width, H = area.height;
  const float Wf = static_cast<float>(W), Hf = static_cast<float>(H);

  // Outside Room fires once on leaving; every visited instance keeps its state.
  {
    uint64_t stamp = NextEventPassStamp();
    WalkListed(EventListTable[EVENT_OTHER][EVENT_OTHER_OUTSIDE], stamp, [&](CInstance *inst, CObject *obj) {
      Box b = ShapeOf(inst);
      // The comparisons are strict: with a width of 640, a box whose left edge is 640 is not yet
      // outside, one at 641 is.
      bool outside = b.shape ? (b.right < 0 || b.left > W || b.bottom < 0 || b.top > H)
                             : (b.x < 0 || b.x > Wf || b.y < 0 || b.y > Hf);
      bool was = inst->i_outsideroom;
      if (outside && !was) PerformListed(inst, obj, EVENT_OTHER, EVENT_OTHER_OUTSIDE);
      // Stores the result found before the event, even if the handler moved the instance back
      // inside; the next visit then clears it.
      inst->i_outsideroom = outside;
    });
  }
  // Keeps no state, so it fires on every pass while the condition holds, and a box wholly outside
  // the room meets it as well.
  ListPass(EVENT_OTHER, EVENT_OTHER_BOUNDARY, [&](CInstance *inst) {
    Box b = ShapeOf(inst);
    return b.shape ? (b.left < 0 || b.right > W || b.top < 0 || b.bottom > H)
                   : (b.x < 0 || b.x > Wf || b.y < 0 || b.y > Hf);
  });

  auto views = [&](int base, bool boxOutside) {
    uint64_t stamp = NextEventPassStamp();
    for (int v = 0; v < OTHER_PASS_VIEWS; ++v) {
      const OtherPassView &view = area.views[v];
      if (!view.visible) continue;
      const float x = view.x, y = view.y, w = view.w, h = view.h;
      // The far edges are rounded after the sum: x = 0.4 and w = 10.4 give 0 and 11, where
      // rounding each part first would give 10.
      int vl = RoundEven(x), vt = RoundEven(y), vr = RoundEven(x + w), vb = RoundEven(y + h);
      WalkListed(EventListTable[EVENT_OTHER][base + v], stamp, [&](CInstance *inst, CObject *obj) {
        Box b = ShapeOf(inst);
        bool fire;
        // An instance without a shape is judged by its point, by the same test for both kinds of
        // view event.
        if (!b.shape)
          fire = b.x < vl || b.x > vr || b.y < vt || b.y > vb;
        else if (boxOutside)
          fire = b.right < vl || b.left > vr || b.bottom < vt || b.top > vb;
        else
          fire = b.left < vl || b.right > vr || b.top < vt || b.bottom > vb;
        if (fire) PerformListed(inst, obj, EVENT_OTHER, base + v);
      });
    }
  };
  views(EVENT_OTHER_OUTSIDE_VIEW0, true);
  views(EVENT_OTHER_BOUNDARY_VIEW0, false);
}

void HandleAsyncEvent(int subtype) {
  // Subtypes 65, 66 and 68 are turned away; 66 has its own pass in HandleIAPEvent.
  bool accepted = (subtype >= 60 && subtype <= 64) || subtype == 67 || (subtype >= 69 && subtype <= 75);
  if (!accepted) return;
  uint64_t stamp = NextEventPassStamp();
  // Calls PerformEvent directly, so these events run even while a room change is pending, which
  // the checked call in HandleIAPEvent would hold back.
  WalkListed(EventListTable[EVENT_OTHER][subtype], stamp,
             [&](CInstance *inst, CObject *) { PerformEvent(inst, inst, inst->i_objindex, EVENT_OTHER, subtype); });
}

void HandleIAPEvent() {
  uint64_t stamp = NextEventPassStamp();
  WalkListed(EventListTable[EVENT_OTHER][EVENT_OTHER_IAP], stamp,
             [](CInstance *inst, CObject *) { PerformInstanceEvent(inst, inst, EVENT_OTHER, EVENT_OTHER_IAP); });
}

namespace {

void RunTimeLine(CInstance *inst, uint64_t stamp) {
  if (Skipped(inst, stamp) || !inst->i_timelinerunning || inst->i_timelineindex < 0) return;
  CTimeLine *t = TimeLine_Data(inst->i_timelineindex);
  if (t == nullptr || t->GetCount() == 0) return;
  // Position, speed and time line are copied because the moments' code may change them; the whole
  // range is played from the values the pass began with.
  const float pos = inst->i_timelineposition, speed = inst->i_timelinespeed;
  const int timeline = inst->i_timelineindex;
  // A standing time line plays what lies between its previous position and the present one, so
  // moving the position by hand still runs moments.
  if (speed == 0.0f) {
    int from = t->FindNextMoment(inst->i_timelinepositionprevious), to = t->FindNextMoment(pos);
    for (int m = from; m < to; ++m) PerformTimelineEvent(inst, inst, timeline, m);
  } else if (speed > 0.0f) {
    // The end index is left out. The next pass starts its search at pos + speed and gets that same
    // index, so a moment on the border is neither lost nor played twice.
    int from = t->FindNextMoment(pos), to = t->FindNextMoment(pos + speed);
    for (int m = from; m < to; ++m) PerformTimelineEvent(inst, inst, timeline, m);
  } else {
    int from = t->FindLastMomentBefore(pos), to = t->FindLastMomentBefore(pos + speed);
    for (int m = from; m > to; --m) PerformTimelineEvent(inst, inst, timeline, m);
  }
  // Advances only if the moments left the position alone: from 4 at speed 1 it becomes 5, but a
  // handler that set it to 10 keeps 10.
  if (inst->i_timelineposition == pos) inst->i_timelineposition = pos + speed;
  inst->i_timelinepositionprevious = pos;
  // The count is asked again after the handlers ran, as an empty time line would make the index
  // below -1.
  if (inst->i_timelineloop && t->GetCount() > 0) {
    float last = static_cast<float>(t->GetTime(t->GetCount() - 1));
    // Wraps only past the last moment: with that at 30 and speed 1, position 30 is kept so its
    // moment plays on the next pass, then 31 returns to 0.
    if (speed >= 0.0f && inst->i_timelineposition > last) inst->i_timelineposition = 0.0f;
    if (speed < 0.0f && inst->i_timelineposition < 0.0f) inst->i_timelineposition = last;
  }
}

} // namespace

void HandleTimeLine() {
  CRoomInstances *room = CurrentRoomInstances;
  if (room == nullptr) return;
  const uint64_t stamp = NextEventPassStamp();
  // Time lines belong to instances, not to an object's event lists, so every active instance of
  // the room is visited.
  InstanceDepthListIterator it = InstanceDepthList_IteratorBegin(room->GetActiveList());
  while (CInstance *inst = InstanceDepthList_IteratorValue(&it)) {
    InstanceDepthList_IteratorNext(&it);
    RunTimeLine(inst, stamp);
  }
}
