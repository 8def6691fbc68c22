// The movement and path actions: speed, direction, gravity and friction,
// jumps and steps to places, snapping, wrapping and bouncing, and the
// instance's path. Each works on the calling instance.
#include "Files/Function/Function_Action.h"

#include "Files/Base/Common.h"
#include "Files/Base/Random.h"
#include "Files/Code/Code.h"
#include "Files/Function/Function_ActionLocal.h"
#include "Files/Motion/Motion.h"
#include "Files/Object/Object.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run.h"
#include "Files/Sprite/Sprite_Main.h"

#include <cmath>
#include <cstring>

namespace {

// Directions of the nine arrows of action_move, read from the bottom row up;
// index 4 is the stop button.
constexpr float kMoveDirections[9] = {225, 270, 315, 180, 0, 0, 135, 90, 45};
constexpr int kStopArrow = 4;
// Limits the search for a free place, so a crowded room costs a fixed number of tests. When all of
// them fail, the instance stays where it is.
constexpr int kMoveRandomTries = 99;

// Applies the relative flag to a single number. With a current value of 3 and an argument of 2,
// the result is 5 when relative and 2 otherwise. Nothing is clamped or wrapped.
float ValueRel(float current, double value) {
  const float v = static_cast<float>(value);
  return ActionRelative ? current + v : v;
}

// A coordinate of action_move_random: an empty range keeps the instance's
// own coordinate instead of drawing from nothing.
float RandomCoordinate(int from, int to, int snap, float current) {
  if (to == from) return current;
  // The upper end is exclusive: from 16 to 625 yields 16 to 624.
  int g = from + static_cast<int>(Random_Below(to - from));
  // Snaps down to a multiple of the grid. The floor matters below zero: -5 on a grid of 16 gives
  // -16, where plain integer division would give 0. A snap of 0 or less leaves the value alone.
  if (snap > 0) g = snap * static_cast<int>(std::floor(static_cast<double>(g) / snap));
  return static_cast<float>(g);
}

} // namespace

// ---------------------------------------------------------------------------
// Native entries

void Action_Move(CInstance *instance, const char *directions, float speed) {
  if (instance == nullptr) return;
  // The string holds one character per arrow, and the draw below indexes all nine, so any other
  // length is refused. A null from a non-text argument ends here too.
  if (directions == nullptr || std::strlen(directions) != 9) {
    ShowRuntimeError("Wrong argument to action_move().", false);
    return;
  }
  // With no arrow chosen, neither speed nor direction changes. The test also guarantees that the
  // loop below can find a match.
  if (std::strchr(directions, '1') == nullptr) return;
  // Speed is set before the arrow is drawn, and the stop arrow overrides it with 0 below, even in
  // relative mode.
  instance->SetSpeed(ActionRelative ? instance->GetSpeed() + speed : speed);
  int arrow;
  do {
    // Redraws until a chosen arrow comes up, which gives the chosen ones equal chances. For
    // "100000001" the outcome is index 0, direction 225, or index 8, direction 45.
    arrow = static_cast<int>(Random_Below(9));
  } while (directions[arrow] != '1');
  if (arrow == kStopArrow) {
    instance->SetDirection(0);
    instance->SetSpeed(0);
  } else {
    instance->SetDirection(kMoveDirections[arrow]);
  }
}

void Action_SetGravity(CInstance *instance, float direction, float amount) {
  if (instance == nullptr) return;
  // The relative direction is stored as the sum, not wrapped.
  instance->SetGravityDirection(ActionRelative ? instance->GetGravityDirection() + direction : direction);
  // Direction and amount follow the same flag, so a relative call adds to both. Adding 180 to a
  // stored direction of 270 leaves 450.
  instance->SetGravity(ActionRelative ? instance->GetGravity() + amount : amount);
}

void Action_MovePoint(CInstance *instance, float x, float y, float speed) {
  if (instance == nullptr) return;
  // The relative flag moves the target point only. The speed is passed on as given.
  Command_MoveTowardsPoint(instance, ActionRelX(instance, x), ActionRelY(instance, y), speed);
}

void Action_ReverseXDir(CInstance *instance) {
  if (instance != nullptr) instance->SetHSpeed(-instance->GetHSpeed());
}

void Action_ReverseYDir(CInstance *instance) {
  if (instance != nullptr) instance->SetVSpeed(-instance->GetVSpeed());
}

void Action_SetPath(CInstance *instance, int path, float speed, int endAction, bool absolute) {
  // F_ActionPath makes the same StartPath call directly, with the same two constants, so a change
  // here needs a matching one there. The absolute flag is inverted on the way in.
  if (instance != nullptr) instance->StartPath(path, speed, 1.0f, 0.0f, !absolute, endAction);
}

void Action_LinearStep(CInstance *instance, float x, float y, float speed, bool all) {
  if (instance == nullptr) return;
  Motion_LinearStep(instance, ActionRelX(instance, x), ActionRelY(instance, y), speed, TARGET_ALL, all);
}

// ---------------------------------------------------------------------------
// The actions

ACTION_BUILTIN(F_ActionMove) {
  // A first argument without text comes through as null, which Action_Move reports as a wrong
  // argument.
  Action_Move(self, ActionText(args, argc, 0), static_cast<float>(ActionArg(args, argc, 1)));
}

ACTION_BUILTIN(F_ActionSetMotion) {
  if (self == nullptr) return;
  const float direction = static_cast<float>(ActionArg(args, argc, 0));
  const float speed = static_cast<float>(ActionArg(args, argc, 1));
  if (ActionRelative) {
    // In relative mode the pair is handed over as one motion to add. Adding direction and speed
    // separately as numbers would give a different result.
    self->AddMotion(direction, speed);
  } else {
    self->SetDirection(direction);
    self->SetSpeed(speed);
  }
}

ACTION_BUILTIN(F_ActionSetHSpeed) {
  // The null test must stay in front, because the current speed is read from the instance even
  // when the flag is off and the value goes unused.
  if (self != nullptr) self->SetHSpeed(ValueRel(self->GetHSpeed(), ActionArg(args, argc, 0)));
}

ACTION_BUILTIN(F_ActionSetVSpeed) {
  if (self != nullptr) self->SetVSpeed(ValueRel(self->GetVSpeed(), ActionArg(args, argc, 0)));
}

ACTION_BUILTIN(F_ActionSetGravity) {
  Action_SetGravity(self, static_cast<float>(ActionArg(args, argc, 0)), static_cast<float>(ActionArg(args, argc, 1)));
}

ACTION_BUILTIN(F_ActionSetFriction) {
  if (self != nullptr) self->SetFriction(ValueRel(self->GetFriction(), ActionArg(args, argc, 0)));
}

ACTION_BUILTIN(F_ActionMovePoint) {
  Action_MovePoint(self, static_cast<float>(ActionArg(args, argc, 0)), static_cast<float>(ActionArg(args, argc, 1)),
                   static_cast<float>(ActionArg(args, argc, 2)));
}

ACTION_BUILTIN(F_ActionMoveTo) {
  if (self != nullptr)
    self->SetPosition(ActionRelX(self, ActionArg(args, argc, 0)), ActionRelY(self, ActionArg(args, argc, 1)));
}

ACTION_BUILTIN(F_ActionMoveStart) {
  // Goes back to the stored start coordinates, whatever the relative flag says.
  if (self != nullptr) self->SetPosition(self->GetXStart(), self->GetYStart());
}

ACTION_BUILTIN(F_ActionMoveRandom) {
  CRoom *room = Room_Current();
  if (self == nullptr || room == nullptr) return;
  // Without a sprite or mask there is no box to keep inside the room, so the origin may land
  // anywhere from 0 up to, but not including, the room size.
  int x1 = 0, x2 = room->GetWidth(), y1 = 0, y2 = room->GetHeight();
  if (Sprite_Exists(self->GetSpriteIndex()) || Sprite_Exists(self->GetMaskIndex())) {
    const InstanceBoundingBox box = self->GetBoundingBox();
    const float w = static_cast<float>(room->GetWidth()), h = static_cast<float>(room->GetHeight());
    // Limits the origin so that the whole box fits. In a room 640 wide, an instance at x 100 with
    // a box from 84 to 115 gets x1 = 16 and x2 = 640 + 100 - 115 = 625. The largest draw, 624,
    // puts the right edge at 639.
    x1 = RealRoundToInt(self->GetX() - static_cast<float>(box.left));
    x2 = RealRoundToInt(w + self->GetX() - static_cast<float>(box.right));
    y1 = RealRoundToInt(self->GetY() - static_cast<float>(box.top));
    y2 = RealRoundToInt(h + self->GetY() - static_cast<float>(box.bottom));
  }
  const int hsnap = ActionRound(args, argc, 0), vsnap = ActionRound(args, argc, 1);
  for (int attempt = 0; attempt < kMoveRandomTries; ++attempt) {
    // Both coordinates are drawn afresh on each try. The current position serves as the fallback
    // for an axis whose range is empty.
    const float gx = RandomCoordinate(x1, x2, hsnap, self->GetX());
    const float gy = RandomCoordinate(y1, y2, vsnap, self->GetY());
    // The place is tested before the instance moves, so a rejected try leaves no trace.
    if (Command_PlaceFree(self, gx, gy)) {
      self->SetPosition(gx, gy);
      return;
    }
  }
}

ACTION_BUILTIN(F_ActionSnap) {
  if (self != nullptr)
    Command_MoveSnap(self, static_cast<float>(ActionArg(args, argc, 0)),
                     static_cast<float>(ActionArg(args, argc, 1)));
}

ACTION_BUILTIN(F_ActionWrap) {
  if (self == nullptr) return;
  // Code 0 sets the first flag, 1 the second and 2 both. Any other code sets neither.
  const int code = ActionRound(args, argc, 0);
  Command_MoveWrap(self, code == 0 || code == 2, code == 1 || code == 2);
}

ACTION_BUILTIN(F_ActionReverseXDir) { Action_ReverseXDir(self); }
ACTION_BUILTIN(F_ActionReverseYDir) { Action_ReverseYDir(self); }

ACTION_BUILTIN(F_ActionMoveContact) {
  if (self != nullptr)
    Command_MoveContact(self, static_cast<float>(ActionArg(args, argc, 0)),
                        static_cast<float>(ActionArg(args, argc, 1)), ActionFlag(args, argc, 2));
}

ACTION_BUILTIN(F_ActionBounce) {
  // The two arguments are read differently: the first counts as true from 0.5 up, the second only
  // when it is exactly 1.
  if (self != nullptr) Command_MoveBounce(self, ActionFlag(args, argc, 0), ActionArg(args, argc, 1) == 1.0);
}

ACTION_BUILTIN(F_ActionPath) {
  // Argument order differs from the StartPath order: the end action is argument 2 and the absolute
  // flag, inverted here, is argument 3.
  if (self != nullptr)
    self->StartPath(ActionRound(args, argc, 0), static_cast<float>(ActionArg(args, argc, 1)), 1.0f, 0.0f,
                    !ActionFlag(args, argc, 3), ActionRound(args, argc, 2));
}

ACTION_BUILTIN(F_ActionPathEnd) {
  // Ending a path is done by starting path -1 at speed 0, so it goes through the same call as a
  // real start.
  if (self != nullptr) self->StartPath(-1, 0.0f, 1.0f, 0.0f, false, 0);
}

ACTION_BUILTIN(F_ActionPathPosition) {
  // The sum is passed on without a range check here: 0.75 moved by 0.5 hands over 1.25.
  if (self != nullptr) self->SetPathPosition(ValueRel(self->GetPathPosition(), ActionArg(args, argc, 0)));
}

ACTION_BUILTIN(F_ActionPathSpeed) {
  if (self != nullptr) self->SetPathSpeed(ValueRel(self->GetPathSpeed(), ActionArg(args, argc, 0)));
}

ACTION_BUILTIN(F_ActionLinearStep) {
  // Coordinates go down unshifted, since Action_LinearStep applies the relative offset itself.
  // Shifting them here would count it twice.
  Action_LinearStep(self, static_cast<float>(ActionArg(args, argc, 0)), static_cast<float>(ActionArg(args, argc, 1)),
                    static_cast<float>(ActionArg(args, argc, 2)), ActionFlag(args, argc, 3));
}

ACTION_BUILTIN(F_ActionPotentialStep) {
  if (self == nullptr) return;
  // This action has no native entry, so the relative offset is applied here. Argument 3 decides
  // which things block the step, with TARGET_ALL as the target either way.
  Motion_PotentialStep(self, ActionRelX(self, ActionArg(args, argc, 0)), ActionRelY(self, ActionArg(args, argc, 1)),
                       static_cast<float>(ActionArg(args, argc, 2)), TARGET_ALL, ActionFlag(args, argc, 3));
}
