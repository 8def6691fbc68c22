#include "Files/Run/Run_Command.h"

#include "Files/Base/Profile.h"
#include "Files/Code/Code.h"
#include "Files/Object/Object.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Step.h"
#include "Files/Sprite/Sprite_Main.h"

#include <cmath>
#include <cstdio>
#include <cstring>

int TransitionKind = 0;

namespace {

constexpr int OTHER_END_OF_PATH = 8;
constexpr float kPi = 3.1415927f;

void Perform(CInstance *inst, int type, int subtype) { PerformInstanceEvent(inst, inst, type, subtype); }

bool Live(const CInstance *inst) { return !inst->i_marked && !inst->i_deactivated; }

} // namespace

void Command_WalkTarget(int obj, bool (*work)(CInstance *, void *), void *context) {
  if (obj == TARGET_ALL) {
    CRoom *room = Room_Current();
    if (room == nullptr) return;
    InstanceDepthListIterator it = InstanceDepthList_IteratorBegin(room->GetActiveList());
    while (CInstance *inst = InstanceDepthList_IteratorValue(&it)) {
      InstanceDepthList_IteratorNext(&it);
      if (work(inst, context)) return;
    }
  } else if (obj >= COMMAND_FIRST_ID) {
    CInstance *inst = Instance_Find(obj);
    if (inst != nullptr) work(inst, context);
  } else if (obj >= 0 && Object_Exists(obj)) {
    SLinkedListIterator<CInstance> it = Object_GetInstanceIteratorWithChildren(Object_Get(obj));
    while (CInstance *inst = SLinkedList_IteratorValue(&it)) {
      SLinkedList_IteratorNext(&it);
      if (work(inst, context)) return;
    }
  }
}

namespace {

struct ShapeQuery {
  CInstance *self;
  bool notme, precise;
  float x1, y1, x2, y2;
  int kind; // 0 point, 1 rectangle, 2 ellipse, 3 line
  CInstance *hit;
};

CInstance *ShapeSearch(ShapeQuery q, int obj) {
  if (obj >= COMMAND_FIRST_ID && q.notme && q.self != nullptr && q.self->i_id == obj) return nullptr;
  Command_WalkTarget(
      obj,
      [](CInstance *inst, void *c) {
        auto *q = static_cast<ShapeQuery *>(c);
        if (!Live(inst) || (q->notme && inst == q->self)) return false;
        bool hit = false;
        switch (q->kind) {
        case 0: hit = inst->CollisionPoint(q->x1, q->y1, q->precise); break;
        case 1: hit = inst->CollisionRectangle(q->x1, q->y1, q->x2, q->y2, q->precise); break;
        case 2: hit = inst->CollisionEllipse(q->x1, q->y1, q->x2, q->y2, q->precise); break;
        default: hit = inst->CollisionLine(q->x1, q->y1, q->x2, q->y2, q->precise); break;
        }
        if (hit) q->hit = inst;
        return hit;
      },
      &q);
  return q.hit;
}

struct Counter {
  int n;
};

struct Distance {
  float x, y, best;
  bool nearest;
  CInstance *hit;
};

struct PlaceQuery {
  CInstance *self;
  CInstance *hit;
};

} // namespace

const char *Command_ErrorText(const char *message, int n) {
  static char text[1024];
  std::snprintf(text, sizeof text, "%s%d", message != nullptr ? message : "", n);
  return text;
}

CInstance *Command_CollisionPoint(CInstance *self, float x, float y, int obj, bool precise, bool notme) {
  return ShapeSearch({self, notme, precise, x, y, 0, 0, 0, nullptr}, obj);
}

CInstance *Command_CollisionRectangle(CInstance *self, float x1, float y1, float x2, float y2, int obj, bool precise,
                                      bool notme) {
  return ShapeSearch({self, notme, precise, x1, y1, x2, y2, 1, nullptr}, obj);
}

CInstance *Command_CollisionEllipse(CInstance *self, float x1, float y1, float x2, float y2, int obj, bool precise,
                                    bool notme) {
  return ShapeSearch({self, notme, precise, x1, y1, x2, y2, 2, nullptr}, obj);
}

CInstance *Command_CollisionLine(CInstance *self, float x1, float y1, float x2, float y2, int obj, bool precise,
                                 bool notme) {
  return ShapeSearch({self, notme, precise, x1, y1, x2, y2, 3, nullptr}, obj);
}

int Command_InstanceNumber(int obj) {
  if (obj >= COMMAND_FIRST_ID) {
    CInstance *inst = Instance_Find(obj);
    return inst != nullptr && Live(inst) ? 1 : 0;
  }
  if (obj != TARGET_ALL && !(obj >= 0 && Object_Exists(obj))) return 0;
  Counter c{0};
  Command_WalkTarget(
      obj,
      [](CInstance *inst, void *p) {
        if (Live(inst)) ++static_cast<Counter *>(p)->n;
        return false;
      },
      &c);
  if (obj >= 0) {
    const List<CInstance> &changed = InstanceDeferredLists.objectChange;
    for (int i = 0; i < changed.GetCount(); ++i) {
      CInstance *inst = changed.Get(i);
      if (inst->i_objindex == obj && Live(inst)) ++c.n;
    }
  }
  return c.n;
}

CInstance *Command_InstancePosition(float x, float y, int obj) {
  return ShapeSearch({nullptr, false, true, x, y, 0, 0, 0, nullptr}, obj);
}

static CInstance *DistanceSearch(float x, float y, int obj, bool nearest) {
  if (obj >= COMMAND_FIRST_ID) return nullptr;
  Distance d{x, y, nearest ? 3.4028235e38f : -1.0f, nearest, nullptr};
  Command_WalkTarget(
      obj,
      [](CInstance *inst, void *p) {
        auto *d = static_cast<Distance *>(p);
        if (!Live(inst)) return false;
        float dx = inst->i_x - d->x, dy = inst->i_y - d->y;
        float dist = dx * dx + dy * dy;
        if (d->nearest ? dist < d->best : dist > d->best) {
          d->best = dist;
          d->hit = inst;
        }
        return false;
      },
      &d);
  return d.hit;
}

CInstance *Command_InstanceNearest(float x, float y, int obj) { return DistanceSearch(x, y, obj, true); }
CInstance *Command_InstanceFurthest(float x, float y, int obj) { return DistanceSearch(x, y, obj, false); }

CInstance *Command_InstancePlace(CInstance *self, float x, float y, int obj) {
  if (self == nullptr) return nullptr;
  float ox = self->i_x, oy = self->i_y;
  self->SetPosition(x, y);
  PlaceQuery q{self, nullptr};
  Command_WalkTarget(
      obj,
      [](CInstance *inst, void *p) {
        auto *q = static_cast<PlaceQuery *>(p);
        if (!Live(inst) || !Collision_Instance(inst, q->self, true)) return false;
        q->hit = inst;
        return true;
      },
      &q);
  self->SetPosition(ox, oy);
  return q.hit;
}

static bool PlaceTest(CInstance *self, float x, float y, bool solidOnly) {
  CRoom *room = Room_Current();
  if (self == nullptr || room == nullptr) return true;
  float ox = self->i_x, oy = self->i_y;
  self->SetPosition(x, y);
  bool free = true;
  for (CInstance *inst = room->GetActiveList()->GetFirst(); inst != nullptr; inst = inst->i_next) {
    if (solidOnly && !inst->i_solid) continue;
    if (Collision_Instance(inst, self, true)) {
      free = false;
      break;
    }
  }
  self->SetPosition(ox, oy);
  return free;
}

bool Command_PlaceEmpty(CInstance *self, float x, float y) { return PlaceTest(self, x, y, false); }
bool Command_PlaceFree(CInstance *self, float x, float y) { return PlaceTest(self, x, y, true); }
bool Command_PlaceMeeting(CInstance *self, int obj, float x, float y) {
  return Command_InstancePlace(self, x, y, obj) != nullptr;
}

// ---------------------------------------------------------------------------
// Motion

bool Command_MoveFreeTest(CInstance *self, float x, float y, bool all) {
  return all ? Command_PlaceEmpty(self, x, y) : Command_PlaceFree(self, x, y);
}

void Command_MoveSnap(CInstance *self, float hsnap, float vsnap) {
  float x = self->i_x, y = self->i_y;
  if (hsnap > 0.0f) x = hsnap * std::nearbyint(x / hsnap);
  if (vsnap > 0.0f) y = vsnap * std::nearbyint(y / vsnap);
  self->SetPosition(x, y);
}

void Command_MoveWrap(CInstance *self, bool horizontal, bool vertical) {
  CRoom *room = Room_Current();
  if (room == nullptr) return;
  float mx = 0.0f, my = 0.0f;
  if (CSprite *sprite = Sprite_Data(self->i_spriteindex)) {
    mx = static_cast<float>(sprite->GetWidth()) * self->i_imagescalex;
    my = static_cast<float>(sprite->GetHeight()) * self->i_imagescaley;
  }
  const float W = static_cast<float>(room->GetWidth()), H = static_cast<float>(room->GetHeight());
  if (horizontal) {
    if (self->i_hspeed < 0.0f && self->i_x < 0.0f) self->SetPosition(self->i_x + W + mx, self->i_y);
    if (self->i_hspeed > 0.0f && self->i_x >= W) self->SetPosition(self->i_x - W - mx, self->i_y);
  }
  if (vertical) {
    if (self->i_vspeed < 0.0f && self->i_y < 0.0f) self->SetPosition(self->i_x, self->i_y + H + my);
    if (self->i_vspeed > 0.0f && self->i_y >= H) self->SetPosition(self->i_x, self->i_y - H - my);
  }
}

void Command_MoveTowardsPoint(CInstance *self, float x, float y, float speed) {
  self->SetHSpeed(x - self->i_x);
  self->SetVSpeed(y - self->i_y);
  self->SetSpeed(speed);
}

void Command_MoveContact(CInstance *self, float direction, float maxdist, bool all) {
  int n = maxdist <= 0.0f ? 1000 : static_cast<int>(std::nearbyint(maxdist));
  float a = direction * kPi / 180.0f;
  float c = std::cos(a), s = std::sin(a);
  if (!Command_MoveFreeTest(self, self->i_x, self->i_y, all)) return;
  for (int i = 1; i <= n; ++i) {
    if (!Command_MoveFreeTest(self, self->i_x + c, self->i_y - s, all)) break;
    self->SetPosition(self->i_x + c, self->i_y - s);
  }
}

void Command_MoveOutside(CInstance *self, float direction, float maxdist, bool all) {
  int n = maxdist <= 0.0f ? 1000 : static_cast<int>(std::nearbyint(maxdist));
  double a = static_cast<double>(direction * kPi / 180.0f);
  float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
  for (int i = 1;; ++i) {
    if (Command_MoveFreeTest(self, self->i_x, self->i_y, all) || i > n) break;
    self->SetPosition(self->i_x + c, self->i_y - s);
  }
}

void Command_MoveBounce(CInstance *self, bool advanced, bool all) {
  bool collided = false;
  if (!Command_MoveFreeTest(self, self->i_x, self->i_y, all)) {
    self->SetPosition(self->i_xprevious, self->i_yprevious);
    collided = true;
  }
  if (!advanced) {
    float h = self->i_hspeed, v = self->i_vspeed;
    bool fh = Command_MoveFreeTest(self, self->i_x + h, self->i_y, all);
    bool fv = Command_MoveFreeTest(self, self->i_x, self->i_y + v, all);
    bool fd = Command_MoveFreeTest(self, self->i_x + h, self->i_y + v, all);
    if ((!fh && !fv) || (fh && fv && !fd)) {
      self->SetHSpeed(-h);
      self->SetVSpeed(-v);
    } else if (!fh) {
      self->SetHSpeed(-h);
    } else if (!fv) {
      self->SetVSpeed(-v);
    }
    return;
  }
  const float speed = self->i_speed;
  const float base = 10.0f * std::nearbyint(self->i_direction / 10.0f);
  auto freeAt = [&](float angle) {
    double r = static_cast<double>(angle) * 3.1415927 / 180.0;
    return Command_MoveFreeTest(self, static_cast<float>(self->i_x + speed * std::cos(r)),
                                static_cast<float>(self->i_y - speed * std::sin(r)), all);
  };
  float a1 = base, a2 = base;
  for (int i = 0; i < 35; ++i) {
    a1 -= 10.0f;
    if (freeAt(a1)) break;
    collided = true;
  }
  for (int i = 0; i < 35; ++i) {
    a2 += 10.0f;
    if (freeAt(a2)) break;
    collided = true;
  }
  if (collided) self->SetDirection(a1 + a2 + 180.0f - base);
}

bool HandleInstanceMovement(bool pathsInUse) {
  ProfilerScope scope(PROFILE_HANDLE_INSTANCE_MOVEMENT);
  CRoom *room = Room_Current();
  if (room == nullptr) return false;
  if (room->GetPhysicsWorld() != nullptr && g_FrameStageHooks.physicsStep != nullptr)
    return g_FrameStageHooks.physicsStep(pathsInUse);
  const uint64_t stamp = NextEventPassStamp();
  InstanceDepthListIterator it = InstanceDepthList_IteratorBegin(room->GetActiveList());
  while (CInstance *inst = InstanceDepthList_IteratorValue(&it)) {
    InstanceDepthList_IteratorNext(&it);
    // Both do nothing for an instance without friction and gravity, or without a path.
    if (inst->i_friction != 0.0f || inst->i_gravity != 0.0f) inst->ApplyFrictionGravity();
    if (inst->i_pathindex >= 0 && inst->AdvancePath() && inst->i_visitstamp <= stamp)
      Perform(inst, EVENT_OTHER, OTHER_END_OF_PATH);
    inst->SetPosition(inst->i_x + inst->i_hspeed, inst->i_y + inst->i_vspeed);
  }
  return false;
}

// ---------------------------------------------------------------------------
// Instances, rooms and the game

CInstance *Command_Create(int obj, float x, float y) {
  CRoom *room = Room_Current();
  if (!Object_Exists(obj)) {
    ShowRuntimeError(Command_ErrorText("Creating instance for non-existing object: ", obj), false);
    return nullptr;
  }
  if (room == nullptr) return nullptr;
  CInstance *inst = room->CreateInstance(x, y, obj);
  Perform(inst, EVENT_CREATE, 0);
  inst->SetCreated(true);
  return inst;
}

void Command_Destroy(CInstance *inst) {
  if (inst == nullptr || inst->i_destroyed) return;
  inst->i_destroyed = true;
  Perform(inst, EVENT_DESTROY, 0);
  inst->SetMarked(true);
}

void Command_ChangeObject(CInstance *inst, int obj, bool perform) {
  if (!Object_Exists(obj)) {
    ShowRuntimeError(Command_ErrorText("Asking to change into non-existing object: ", obj), false);
    return;
  }
  if (inst == nullptr || obj == inst->i_objindex) return;
  if (perform && !inst->i_destroyed) Perform(inst, EVENT_DESTROY, 0);
  inst->ChangeObject(obj);
  if (perform) Perform(inst, EVENT_CREATE, 0);
}

namespace {
template <typename F> void ForEachActive(F f) {
  CRoom *room = Room_Current();
  if (room == nullptr) return;
  InstanceDepthListIterator it = InstanceDepthList_IteratorBegin(room->GetActiveList());
  while (CInstance *inst = InstanceDepthList_IteratorValue(&it)) {
    InstanceDepthList_IteratorNext(&it);
    f(inst);
  }
}
} // namespace

void Command_PositionDestroy(float x, float y) {
  ForEachActive([&](CInstance *inst) {
    if (inst->CollisionPoint(x, y, true)) Command_Destroy(inst);
  });
}

void Command_PositionChange(float x, float y, int obj, bool perform) {
  if (!Object_Exists(obj)) {
    ShowRuntimeError(Command_ErrorText("Asking to change into non-existing object: ", obj), false);
    return;
  }
  ForEachActive([&](CInstance *inst) {
    if (inst->CollisionPoint(x, y, true)) Command_ChangeObject(inst, obj, perform);
  });
}

bool Command_PositionMeeting(float x, float y, int obj) { return Command_InstancePosition(x, y, obj) != nullptr; }

void Command_SetSprite(CInstance *inst, int sprite) {
  if (!Sprite_Exists(sprite)) {
    ShowRuntimeError(Command_ErrorText("Setting instance to non-existing sprite: ", sprite), false);
    return;
  }
  if (inst != nullptr) inst->SetSpriteIndex(sprite);
}

void Command_RoomGoto(int room, int /*kind*/) {
  RoomChangeCode = room;
  TransitionKind = 0;
  RunState.transitionKind = 0;
  if (!Room_Exists(room)) {
    ShowRuntimeError(Command_ErrorText("Unexisting room number: ", room), true);
    RoomChangeCode = ROOM_CHANGE_QUIT;
  }
}

void Command_RoomGotoPrevious(int kind) {
  int current = Run_CurrentRoomIndex();
  if (current == Room_First()) {
    ShowRuntimeError("Moving to previous room before the first room.", true);
    RoomChangeCode = ROOM_CHANGE_QUIT;
    return;
  }
  Command_RoomGoto(Room_Previous(current), kind);
}

void Command_RoomGotoNext(int kind) {
  int current = Run_CurrentRoomIndex();
  if (current == Room_Last()) {
    ShowRuntimeError("Moving to next room after the last room.", true);
    RoomChangeCode = ROOM_CHANGE_QUIT;
    return;
  }
  Command_RoomGoto(Room_Next(current), kind);
}

void Command_RoomRestart(int kind) { Command_RoomGoto(Run_CurrentRoomIndex(), kind); }
void Command_GameEnd() { RoomChangeCode = ROOM_CHANGE_END; }
void Command_GameRestart() { RoomChangeCode = ROOM_CHANGE_RESTART; }
