// The event passes of the step: step, alarm, keyboard, mouse, collision,
// other (outside, boundary, views), asynchronous and time-line events. Each
// walks a per-event object list and, for every listed object, its own
// instances in the order they joined it.
#pragma once

void HandleStep(int subtype);
void HandleAlarm();
void Run_KeyboardEvents();
void HandleKeyboard(int key);
void HandleKeyPress(int key);
void HandleKeyRelease(int key);
void HandleMouse();
void HandleMouseEvent(int subtype);
void HandleMouseGlobalEvent(int subtype);
void HandleMouseEnterLeave();
void HandleCollision();

// What the other-event pass tests the instances against: the room's size and
// its views (one that is off, or not visible, is left out).
constexpr int OTHER_PASS_VIEWS = 8;
struct OtherPassView {
  bool visible;
  float x, y, w, h;
};
struct OtherPassArea {
  int width, height;
  OtherPassView views[OTHER_PASS_VIEWS];
};
// Outside-room, boundary and view events; none without a room (null).
void HandleOther(const OtherPassArea *area);
void HandleAsyncEvent(int subtype);
// Other event 66 of the in-app purchase delivery, on each instance as self and other.
void HandleIAPEvent();
// The time lines of the current room's active instances.
void HandleTimeLine();

// The room position of mouse device 0 at the start of the last mouse pass.
extern int MouseRoomX, MouseRoomY, MouseRoomXPrevious, MouseRoomYPrevious;
// The window-visible flag (window_get_visible): the mouse pass does nothing while it is false.
extern bool WindowVisible;
