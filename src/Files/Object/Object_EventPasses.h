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
void HandleOther();
void HandleAsyncEvent(int subtype);
void HandleTimeLine();

#include <cstdint>

class CInstance;

// The pass stamp of the instance record itself (i_visitstamp): the room
// module installs it as its stamp service, and the passes, finding it there,
// read the field in place.
uint64_t EventPass_RecordStamp(CInstance *instance);

// The room position of mouse device 0 at the start of the last mouse pass.
extern int MouseRoomX, MouseRoomY, MouseRoomXPrevious, MouseRoomYPrevious;
// The window-visible flag (window_get_visible): the mouse pass does nothing while it is false.
extern bool WindowVisible;
