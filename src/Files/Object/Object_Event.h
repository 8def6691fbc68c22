// Event dispatch: the search for an event through the parent chain, the
// performing of events with the current event saved and restored and the
// nesting capped, the time-line moments and the library start-up code.
#pragma once

#include "Files/Code/Code.h"

#include <cstdint>

class CInstance;
class CEvent;
class CObject;

// Event types.
constexpr int EVENT_CREATE = 0, EVENT_DESTROY = 1, EVENT_ALARM = 2, EVENT_STEP = 3, EVENT_COLLISION = 4,
              EVENT_KEYBOARD = 5, EVENT_MOUSE = 6, EVENT_OTHER = 7, EVENT_DRAW = 8, EVENT_KEYPRESS = 9,
              EVENT_KEYRELEASE = 10, EVENT_TYPE_11 = 11;
constexpr int EVENT_TIMELINE = 100000;
constexpr int EVENT_STEP_NORMAL = 0, EVENT_STEP_BEGIN = 1, EVENT_STEP_END = 2;
constexpr int EVENT_OTHER_OUTSIDE = 0, EVENT_OTHER_BOUNDARY = 1, EVENT_OTHER_GAME_START = 2, EVENT_OTHER_GAME_END = 3,
              EVENT_OTHER_ROOM_START = 4, EVENT_OTHER_ROOM_END = 5, EVENT_OTHER_NO_MORE_LIVES = 6,
              EVENT_OTHER_ANIMATION_END = 7, EVENT_OTHER_NO_MORE_HEALTH = 9, EVENT_OTHER_OUTSIDE_VIEW0 = 40,
              EVENT_OTHER_BOUNDARY_VIEW0 = 50, EVENT_OTHER_IAP = 66;
constexpr int EVENT_DRAW_RESIZE = 65;
constexpr int EVENT_MAX_NESTING = 32;

extern int EventNestingDepth;

// While set, the actions that honour it take their coordinates as offsets
// from the calling instance or their amount as an increment. Every event
// execution saves it, clears it for the event's code and restores it.
extern bool ActionRelative;

// The event found for (type, subtype) starting at object, or none; found
// names the object that holds it.
CEvent *Event_Lookup(int object, int type, int subtype, int *found);
bool Event_Execute(CEvent *event, CInstance *self, CInstance *other);
// True when some object of the table has the event (own or inherited; a
// collision event is also found through the other object's parents, which
// this does not look at): a walk over instances for an event no object has
// would find nothing.
bool Event_SomeObjectHas(int type, int subtype);

void PerformEvent(CInstance *self, CInstance *other, int object, int type, int subtype);
void PerformEventChecked(CInstance *self, CInstance *other, int object, int type, int subtype);
void PerformInstanceEvent(CInstance *self, CInstance *other, int type, int subtype);
// PerformEventChecked(self, other, object index, ...) with the object in hand
// (the one the object table holds under that index), as the passes have it
// while they walk the object's own instances: no look-up of the object.
void PerformObjectEvent(CInstance *self, CInstance *other, const CObject *object, int type, int subtype);
// PerformObjectEvent(self, self, object, ...) when `own` is the object's own
// event of (type, subtype), which the search would find first. A pass that
// walks the object's instances takes it once (an object's events are fixed
// once the game is loaded).
void PerformOwnEvent(CInstance *self, const CObject *object, CEvent *own, int type, int subtype);
void PerformEventAll(int type, int subtype);
void PerformTimelineEvent(CInstance *self, CInstance *other, int timeline, int moment);

bool RunLibraryInitCode();
void FreeLibraryInitCode();
