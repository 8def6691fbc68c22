// Actions on instances: creating, changing and destroying them, their sprite
// and its drawing transform, their alarms and their time line.
#include "Files/Base/Random.h"
#include "Files/Code/Code.h"
#include "Files/Function/Function_Action.h"
#include "Files/Function/Function_ActionLocal.h"
#include "Files/Object/Object.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run.h"

#include <cmath>

namespace {

// Shifts a caller's local coordinates in place, so both values must be writable copies. Without
// the relative flag, or with no instance, they stay absolute.
void Offset(const CInstance *self, float *x, float *y) {
  if (ActionRelative && self != nullptr) {
    *x += self->i_x;
    *y += self->i_y;
  }
}

} // namespace

// ---------------------------------------------------------------------------
// Native entries

void Action_CreateObject(CInstance *self, int object, float x, float y) {
  Offset(self, &x, &y);
  Command_Create(object, x, y);
}

// As the create command, with the motion in place before the Create event runs.
void Action_CreateObjectMotion(CInstance *self, int object, float x, float y, float speed, float direction) {
  // An unknown object is reported before any room or coordinate work, so the failed call creates
  // nothing. Having no current room, tested below, ends the call without a message.
  if (!Object_Exists(object)) {
    ShowRuntimeError(Command_ErrorText("Creating instance for non-existing object: ", object), false);
    return;
  }
  Offset(self, &x, &y);
  CRoom *room = Room_Current();
  if (room == nullptr) return;
  CInstance *inst = room->CreateInstance(x, y, object);
  inst->SetSpeed(speed);
  inst->SetDirection(direction);
  // The new instance is passed as both self and other, so its Create event does not see the
  // instance that ran the action. Speed and direction must be set above this call, since the event
  // may read or replace them.
  PerformInstanceEvent(inst, inst, EVENT_CREATE, 0);
  // The mark is set once the Create event has returned. Moving it above the event would change
  // what code run by that event finds.
  inst->SetCreated(true);
}

void Action_KillObject(CInstance *instance) { Command_Destroy(instance); }

void Action_ChangeObject(CInstance *instance, int object, bool performEvents) {
  Command_ChangeObject(instance, object, performEvents);
}

void Action_SetAlarm(CInstance *instance, int steps, int alarm) {
  if (instance == nullptr) return;
  if (ActionRelative) {
    // A negative count means there is nothing to add to. With 30 steps, an alarm at 10 becomes 40,
    // while one at -1 becomes 30 and not 29.
    int current = instance->GetAlarm(alarm);
    if (current >= 0) steps += current;
  }
  instance->SetAlarm(alarm, steps);
}

// ---------------------------------------------------------------------------
// Built-ins

ACTION_BUILTIN(F_ActionCreateObject) {
  Action_CreateObject(self, ActionTrunc(args, argc, 0), static_cast<float>(ActionArg(args, argc, 1)),
                      static_cast<float>(ActionArg(args, argc, 2)));
}

ACTION_BUILTIN(F_ActionCreateObjectMotion) {
  Action_CreateObjectMotion(self, ActionTrunc(args, argc, 0), static_cast<float>(ActionArg(args, argc, 1)),
                            static_cast<float>(ActionArg(args, argc, 2)),
                            static_cast<float>(ActionArg(args, argc, 3)),
                            static_cast<float>(ActionArg(args, argc, 4)));
}

ACTION_BUILTIN(F_ActionCreateObjectRandom) {
  // Picks one of four candidates by drawing slots until one holds an existing object. Listing the
  // same object in two slots doubles its chance: with 5, 5, 7 and a missing object, 5 comes up
  // twice as often as 7.
  int objects[4];
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    objects[i] = ActionTrunc(args, argc, i);
    any = any || Object_Exists(objects[i]);
  }
  // This test is what lets the loop below end. With no existing object among the four, it would
  // draw forever.
  if (!any) return;
  int chosen;
  do {
    chosen = objects[Random_Below(4)];
  } while (!Object_Exists(chosen));
  // The position follows the four candidates, so it sits in arguments 4 and 5. The relative shift
  // is applied further down, in Action_CreateObject, and must not be added here as well.
  Action_CreateObject(self, chosen, static_cast<float>(ActionArg(args, argc, 4)),
                      static_cast<float>(ActionArg(args, argc, 5)));
}

ACTION_BUILTIN(F_ActionChangeObject) {
  // Any value from 0.5 up asks for the events to be performed, and a missing argument reads as 0
  // and does not.
  bool perform = static_cast<float>(ActionArg(args, argc, 1)) >= 0.5f;
  Action_ChangeObject(self, ActionTrunc(args, argc, 0), perform);
}

ACTION_BUILTIN(F_ActionKillObject) { Action_KillObject(self); }

ACTION_BUILTIN(F_ActionKillPosition) {
  Command_PositionDestroy(ActionRelX(self, ActionArg(args, argc, 0)), ActionRelY(self, ActionArg(args, argc, 1)));
}

ACTION_BUILTIN(F_ActionSpriteSet) {
  Command_SetSprite(self, ActionRound(args, argc, 0));
  if (self == nullptr) return;
  double subimage = ActionArg(args, argc, 1);
  // A negative subimage, such as -1, keeps the image index as it is. The image speed below is set
  // either way.
  if (subimage >= 0.0) self->SetImageIndex(static_cast<float>(subimage));
  self->SetImageSpeed(static_cast<float>(ActionArg(args, argc, 2)));
}

ACTION_BUILTIN(F_ActionSpriteTransform) {
  if (self == nullptr) return;
  float xscale = static_cast<float>(ActionArg(args, argc, 0));
  float yscale = static_cast<float>(ActionArg(args, argc, 1));
  // The mirror code is argument 3, after the angle in argument 2. It is kept unrounded for the
  // exact comparisons below, so 1.4 mirrors nothing.
  double mirror = ActionArg(args, argc, 3);
  // Only the exact codes mirror: 1 horizontally, 2 vertically, 3 both.
  if (mirror == 1.0 || mirror == 3.0) xscale = -xscale;
  if (mirror == 2.0 || mirror == 3.0) yscale = -yscale;
  // The scales are replaced, not multiplied into the current ones. Scale 2 with code 1 gives -2,
  // and running the action again still gives -2 instead of flipping back.
  self->SetImageXScale(xscale);
  self->SetImageYScale(yscale);
  self->SetImageAngle(static_cast<float>(ActionArg(args, argc, 2)));
}

ACTION_BUILTIN(F_ActionSpriteColour) {
  if (self == nullptr) return;
  self->SetImageBlend(static_cast<uint32_t>(ActionRound(args, argc, 0)));
  self->SetImageAlpha(static_cast<float>(ActionArg(args, argc, 1)));
}

ACTION_BUILTIN(F_ActionSetSprite) {
  Command_SetSprite(self, ActionRound(args, argc, 0));
  if (self == nullptr) return;
  double scale = ActionArg(args, argc, 1);
  // Zero, a negative value or a missing argument leaves both scales alone, so the action can
  // change just the sprite.
  if (scale > 0.0) {
    self->SetImageXScale(static_cast<float>(scale));
    self->SetImageYScale(static_cast<float>(scale));
  }
}

ACTION_BUILTIN(F_ActionSetAlarm) { Action_SetAlarm(self, ActionRound(args, argc, 0), ActionRound(args, argc, 1)); }

ACTION_BUILTIN(F_ActionSetTimeline) {
  if (self == nullptr) return;
  // Both numbers are absolute here, as the relative flag is not consulted. Loop setting and speed
  // stay as they were.
  self->SetTimelineIndex(ActionRound(args, argc, 0));
  self->SetTimelinePosition(static_cast<float>(ActionRound(args, argc, 1)));
  self->SetTimelineRunning(true);
}

ACTION_BUILTIN(F_ActionSetTimelinePosition) {
  if (self == nullptr) return;
  float position = static_cast<float>(ActionRound(args, argc, 0));
  // Just the argument is rounded, not the sum. A position of 12.5 moved by 3 becomes 15.5.
  if (ActionRelative) position += self->GetTimelinePosition();
  self->SetTimelinePosition(position);
}

ACTION_BUILTIN(F_ActionSetTimelineSpeed) {
  if (self == nullptr) return;
  float speed = static_cast<float>(ActionArg(args, argc, 0));
  // Unlike the position, the speed is not rounded, so fractions such as 0.25 work both as a new
  // speed and as a relative step.
  if (ActionRelative) speed += self->GetTimelineSpeed();
  self->SetTimelineSpeed(speed);
}

ACTION_BUILTIN(F_ActionTimelineSet) {
  if (self == nullptr) return;
  self->SetTimelineIndex(ActionRound(args, argc, 0));
  self->SetTimelinePosition(static_cast<float>(ActionRound(args, argc, 1)));
  // The code is inverted: 0 runs the time line and any other number leaves it stopped. A missing
  // argument therefore runs it.
  self->SetTimelineRunning(ActionRound(args, argc, 2) == 0);
  // Looping needs exactly 1 after rounding, and any other code turns it off.
  self->SetTimelineLoop(ActionRound(args, argc, 3) == 1);
}

ACTION_BUILTIN(F_ActionTimelineStart) {
  // The position is not touched, so a paused time line goes on from where it stood.
  if (self != nullptr) self->SetTimelineRunning(true);
}

ACTION_BUILTIN(F_ActionTimelinePause) {
  if (self != nullptr) self->SetTimelineRunning(false);
}

ACTION_BUILTIN(F_ActionTimelineStop) {
  if (self == nullptr) return;
  // Rewinding is what sets stop apart from pause: a later start begins at 0. The time line index
  // is kept.
  self->SetTimelinePosition(0.0f);
  self->SetTimelineRunning(false);
}
