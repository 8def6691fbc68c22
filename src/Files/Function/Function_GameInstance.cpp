// Instance built-ins and collision queries: target handling and results over
// the run commands, which own the walks, the events and the deferred lists.
#include "Files/Function/Function.h"
#include "Files/Function/Function_GameArgs.h"

#include "Files/Code/Code.h"
#include "Files/Object/Object.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run.h"

using namespace game_args;

namespace {

// The test for whether an instance counts for scripts. Walks and lists can still hand over marked
// or deactivated instances, so callers filter with it, and it takes null so that a failed lookup
// needs no test of its own.
bool Live(const CInstance *inst) { return inst != nullptr && !inst->i_marked && !inst->i_deactivated; }

// Turns the pointer a query gives back into what a script sees. Null becomes TARGET_NOONE;
// liveness is not tested here, so the query decides which instances qualify.
double IdOrNoone(const CInstance *inst) { return inst != nullptr ? static_cast<double>(inst->i_id) : TARGET_NOONE; }

// Carries the search through the void pointer of the walk callback, which is a lambda without
// captures and so cannot hold these itself.
struct FindState {
  int wanted;
  int counter;
  CInstance *hit;
};

CInstance *FindNth(int obj, int n) {
  // The counter only takes values from 0 up, so a negative index could never match; leaving here
  // saves a whole walk.
  if (n < 0) return nullptr;
  // The counter starts at -1 so that the first live instance gets index 0. With n = 1 the first
  // live one raises it to 0, the second to 1, and that second one is the hit. With too few live
  // instances hit stays null.
  FindState state{n, -1, nullptr};
  Command_WalkTarget(
      obj,
      [](CInstance *inst, void *p) {
        auto *s = static_cast<FindState *>(p);
        // Skipped before the counter moves, so dead instances take up no index and the live ones
        // are numbered without gaps.
        if (!Live(inst)) return false;
        if (++s->counter != s->wanted) return false;
        s->hit = inst;
        return true;
      },
      &state);
  return state.hit;
}

bool AnyLive(int obj) { return FindNth(obj, 0) != nullptr; }

// An instance activated during the current pass has not re-joined its
// object's lists yet; it still counts for instance_exists.
bool PendingActivation(int obj) {
  // Entries are tested with Live as well, since one may have been marked or deactivated again
  // while it waited. The match is on the instance's own object index.
  const List<CInstance> &pending = InstanceDeferredLists.activation;
  for (int i = 0; i < pending.GetCount(); ++i) {
    CInstance *inst = pending.Get(i);
    if (Live(inst) && inst->i_objindex == obj) return true;
  }
  return false;
}

// The order of the tests matters. Self, other and TARGET_ALL are negative designators and must be
// recognised before the general rejection of negatives; ids are split off at COMMAND_FIRST_ID
// before the value is taken for an object index.
bool ExistsBuiltin(CInstance *self, CInstance *other, int obj) {
  if (obj == -1) return Live(self);
  if (obj == -2) return Live(other);
  if (obj == TARGET_ALL) return AnyLive(obj);
  if (obj < 0) return false;
  if (obj >= COMMAND_FIRST_ID) return Live(Instance_Find(obj));
  if (!Object_Exists(obj)) return false;
  // The pending list is searched only when the walk finds no live instance, so the usual case
  // costs a single short walk.
  return AnyLive(obj) || PendingActivation(obj);
}

// position_meeting and place_meeting accept self and other as targets.
int SelfOrOtherId(CInstance *self, CInstance *other, int obj) {
  // Swaps the designator for that instance's id, because Command_PositionMeeting gets no instance
  // and could not resolve it. When the instance is null the designator is passed on unchanged.
  if (obj == -1 && self != nullptr) return self->i_id;
  if (obj == -2 && other != nullptr) return other->i_id;
  return obj;
}

bool HasStringArgument(int argc, const ScriptValue *args, int count) {
  // Bounded by argc as well as count, so arguments the caller did not pass are never read.
  for (int i = 0; i < count && i < argc; ++i)
    if (KindWordOf(args[i]) == KIND_STRING) return true;
  return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Native entries

int Instance_Exists(CInstance *self, CInstance *other, int designator) {
  // Self and other give 0 or 1, but any other designator gives the number of instances. Test the
  // result for non-zero, not for equality with 1.
  if (designator == -1) return Live(self) ? 1 : 0;
  if (designator == -2) return Live(other) ? 1 : 0;
  return Command_InstanceNumber(designator);
}

int Instance_Create(float x, float y, int object) {
  CInstance *inst = Command_Create(object, x, y);
  // A creation that yields no instance is reported as -1, which is also what F_InstanceCreate
  // returns after a type error.
  return inst != nullptr ? inst->i_id : -1;
}

void Instance_Destroy(CInstance *instance) { Command_Destroy(instance); }

void Instance_Change(CInstance *instance, int object, bool performEvents) {
  Command_ChangeObject(instance, object, performEvents);
}

// ---------------------------------------------------------------------------
// Built-ins

namespace game_fn {

GAME_BUILTIN(F_InstanceFind) { SetReal(result, IdOrNoone(FindNth(Trunc(argc, args, 0), Trunc(argc, args, 1)))); }

GAME_BUILTIN(F_InstanceExists) { SetReal(result, ExistsBuiltin(self, other, Trunc(argc, args, 0)) ? 1 : 0); }

GAME_BUILTIN(F_InstanceNumber) {
  // Rounded, whereas instance_find and instance_exists truncate: 4.6 counts the instances of
  // object 5 here but tests object 4 there.
  int obj = Round(argc, args, 0);
  int n;
  // Self and other are settled here because Command_InstanceNumber receives only the number and
  // not the two instances.
  if (obj == -1)
    n = Live(self) ? 1 : 0;
  else if (obj == -2)
    n = Live(other) ? 1 : 0;
  else
    n = Command_InstanceNumber(obj);
  SetReal(result, n);
}

GAME_BUILTIN(F_InstanceNearest) {
  SetReal(result, IdOrNoone(Command_InstanceNearest(NumF(argc, args, 0), NumF(argc, args, 1), Trunc(argc, args, 2))));
}

GAME_BUILTIN(F_InstanceFurthest) {
  SetReal(result,
          IdOrNoone(Command_InstanceFurthest(NumF(argc, args, 0), NumF(argc, args, 1), Trunc(argc, args, 2))));
}

GAME_BUILTIN(F_InstanceCreate) {
  SetReal(result, -1);
  // The kind has to be tested before the readers run, since they would take a string's payload as
  // a number. The -1 set above is then what the script gets.
  if (HasStringArgument(argc, args, 3)) {
    ShowRuntimeError("instance_create( ) error: Illegal type", false);
    return;
  }
  SetReal(result, Instance_Create(NumF(argc, args, 0), NumF(argc, args, 1), Trunc(argc, args, 2)));
}

GAME_BUILTIN(F_InstanceCopy) {
  SetReal(result, TARGET_NOONE);
  CRoom *room = Room_Current();
  if (self == nullptr || room == nullptr) return;
  CInstance *copy = room->CreateInstance(self->i_x, self->i_y, self->i_objindex);
  // Taken before Assign, which copies self over the new instance. SetId then puts this id back, so
  // the copy never goes on under self's id and the room's own numbering stands.
  const int id = copy->i_id;
  copy->Assign(*self, true);
  copy->SetId(id, false);
  // Filed under the object's depth; re-filed under the copied one after the pass.
  InstanceDeferredLists.depthChange.AddUnique(copy);
  // The create event runs only on request, and only after the copied state and the id are in
  // place, so its code sees a finished copy. The copy is both self and other in it.
  if (FlagF(argc, args, 0)) {
    PerformInstanceEvent(copy, copy, EVENT_CREATE, 0);
    copy->SetCreated(true);
  }
  SetReal(result, id);
}

GAME_BUILTIN(F_InstanceChange) {
  SetReal(result, 0);
  Command_ChangeObject(self, Trunc(argc, args, 0), Flag(argc, args, 1));
}

GAME_BUILTIN(F_InstanceDestroy) {
  SetReal(result, 0);
  Command_Destroy(self);
}

GAME_BUILTIN(F_InstanceSprite) {
  SetReal(result, 0);
  Command_SetSprite(self, Trunc(argc, args, 0));
}

// ---- collision and position queries ----

GAME_BUILTIN(F_CollisionPoint) {
  SetReal(result, IdOrNoone(Command_CollisionPoint(self, NumF(argc, args, 0), NumF(argc, args, 1),
                                                   Round(argc, args, 2), Flag(argc, args, 3), Flag(argc, args, 4))));
}

GAME_BUILTIN(F_CollisionRectangle) {
  SetReal(result, IdOrNoone(Command_CollisionRectangle(self, NumF(argc, args, 0), NumF(argc, args, 1),
                                                       NumF(argc, args, 2), NumF(argc, args, 3), Round(argc, args, 4),
                                                       Flag(argc, args, 5), Flag(argc, args, 6))));
}

GAME_BUILTIN(F_CollisionCircle) {
  // A circle is an ellipse in a square box: centre (100, 50) with radius 10 becomes the corners
  // (90, 40) and (110, 60). The radius takes one argument where a box takes two, so the target and
  // flags sit one place earlier than in collision_ellipse.
  const float xc = NumF(argc, args, 0), yc = NumF(argc, args, 1), r = NumF(argc, args, 2);
  SetReal(result, IdOrNoone(Command_CollisionEllipse(self, xc - r, yc - r, xc + r, yc + r, Round(argc, args, 3),
                                                     Flag(argc, args, 4), Flag(argc, args, 5))));
}

GAME_BUILTIN(F_CollisionEllipse) {
  SetReal(result, IdOrNoone(Command_CollisionEllipse(self, NumF(argc, args, 0), NumF(argc, args, 1),
                                                     NumF(argc, args, 2), NumF(argc, args, 3), Round(argc, args, 4),
                                                     Flag(argc, args, 5), Flag(argc, args, 6))));
}

GAME_BUILTIN(F_CollisionLine) {
  SetReal(result, IdOrNoone(Command_CollisionLine(self, NumF(argc, args, 0), NumF(argc, args, 1), NumF(argc, args, 2),
                                                  NumF(argc, args, 3), Round(argc, args, 4), Flag(argc, args, 5),
                                                  Flag(argc, args, 6))));
}

GAME_BUILTIN(F_InstancePosition) {
  SetReal(result,
          IdOrNoone(Command_InstancePosition(NumF(argc, args, 0), NumF(argc, args, 1), Trunc(argc, args, 2))));
}

GAME_BUILTIN(F_InstancePlace) {
  SetReal(result,
          IdOrNoone(Command_InstancePlace(self, NumF(argc, args, 0), NumF(argc, args, 1), Trunc(argc, args, 2))));
}

GAME_BUILTIN(F_PositionEmpty) {
  // The sense is inverted: finding no instance at the point gives 1.
  SetReal(result, Command_InstancePosition(NumF(argc, args, 0), NumF(argc, args, 1), TARGET_ALL) == nullptr ? 1 : 0);
}

GAME_BUILTIN(F_PositionMeeting) {
  // Truncated here but rounded in place_meeting, so a target of 4.6 means object 4 in this one and
  // 5 in the other.
  int obj = SelfOrOtherId(self, other, Trunc(argc, args, 2));
  SetReal(result, Command_PositionMeeting(NumF(argc, args, 0), NumF(argc, args, 1), obj) ? 1 : 0);
}

GAME_BUILTIN(F_PlaceMeeting) {
  int obj = SelfOrOtherId(self, other, Round(argc, args, 2));
  // This command takes the target before the coordinates, unlike Command_InstancePlace. Numbers
  // convert silently between int and float, so a swapped order could still compile.
  SetReal(result, Command_PlaceMeeting(self, obj, NumF(argc, args, 0), NumF(argc, args, 1)) ? 1 : 0);
}

GAME_BUILTIN(F_PositionDestroy) {
  SetReal(result, 0);
  Command_PositionDestroy(NumF(argc, args, 0), NumF(argc, args, 1));
}

GAME_BUILTIN(F_PositionChange) {
  SetReal(result, 0);
  Command_PositionChange(NumF(argc, args, 0), NumF(argc, args, 1), Trunc(argc, args, 2), FlagF(argc, args, 3));
}

} // namespace game_fn
