/*
 * Implements the life of a game instance: creation from an object, motion, path following, sprite
 * state, copying, and saving or loading through a buffer. Speed is held twice, as direction and
 * length and as horizontal and vertical parts, and the setters recompute one form from the other.
 * Changing object takes two steps: ChangeObject swaps the pointer and settings at once and queues
 * the instance, and ApplyObjectChange later moves it between the object lists. The bounding box is
 * computed on demand from a dirty flag. Physics and skeletons are reached through hook tables that
 * start out empty.
 */
#include "Files/Object/Instance_Class.h"

#include "Platform/Console.h"
#include "Files/Buffer/Buffer.h"
#include "Files/Code/Code.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Object/Instance_Pool.h"
#include "Files/Object/Object_Main.h"
#include "Files/Path/Path_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Variable/Variable.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstdio>

uint64_t EventPassStamp = 0;
// Returns the current stamp and then advances it. With the counter at 5 the pass gets 5 and the
// counter reads 6, so an instance constructed during that pass starts with visit stamp 6.
uint64_t NextEventPassStamp() { return EventPassStamp++; }
uint64_t g_InstanceMarkCount = 0;
InstanceDeferredListsRecord InstanceDeferredLists;

// Null and already queued instances are dropped here. The instance remembers the round it was
// queued in, so the repeat test needs no search of the list.
void InstanceDeferredListsRecord::QueueActivation(CInstance *instance) {
  if (instance == nullptr || ActivationQueued(instance)) return;
  instance->i_activationqueued = activationRound;
  activation.Append(instance);
}

namespace {

const char *const kModule = "Files/Object/Instance_Class";
constexpr float kPi = 3.1415927f;

float Nearest(float v) { return std::nearbyint(v); }

// Snaps a value lying within 0.0001 of an integer onto it.
float Snap(float v) {
  // The comparison is made in double so the subtraction adds no float rounding of its own. 2.99995
  // becomes 3, while 2.999 is 0.001 away and stays as it is.
  float n = Nearest(v);
  return std::fabs(static_cast<double>(v) - static_cast<double>(n)) < 0.0001 ? n : v;
}

bool SpriteExists(int sprite) { return Sprite_Exists(sprite); }

// Filing an instance on an object and holding the object are separate matters: an instance can
// hold its object without being listed there. These four helpers accept null, so callers needn't
// test for an object that doesn't exist.
void JoinObject(CObject *object, CInstance *instance) {
  if (object != nullptr) object->AddInstance(instance);
}

void LeaveObject(CObject *object, CInstance *instance) {
  if (object != nullptr) object->RemoveInstance(instance);
}

void HoldObject(CObject *object) {
  if (object != nullptr) Object_Hold(object);
}

void DropObject(CObject *object) {
  if (object != nullptr) Object_Drop(object);
}

void WriteS32(IBuffer &b, int32_t v) { b.Write(buffer_s32, MakeReal(v)); }
void WriteU32(IBuffer &b, uint32_t v) { b.Write(buffer_u32, MakeReal(v)); }
void WriteF32(IBuffer &b, float v) { b.Write(buffer_f32, MakeReal(v)); }
// Booleans take a full signed 32-bit field in the stream, and ReadBool takes a nonzero number as
// true.
void WriteBool(IBuffer &b, bool v) { WriteS32(b, v ? 1 : 0); }

// Fields travel through a script value and come back as a double, which holds 32-bit integers and
// floats exactly, so the casts in the readers below lose nothing.
double ReadNumber(IBuffer &b, int type) {
  ScriptValue v = MakeReal(0.0);
  b.Read(type, v);
  double d = ValueToReal(v);
  FreeValue(v);
  return d;
}
int32_t ReadS32(IBuffer &b) { return static_cast<int32_t>(ReadNumber(b, buffer_s32)); }
uint32_t ReadU32(IBuffer &b) { return static_cast<uint32_t>(ReadNumber(b, buffer_u32)); }
float ReadF32(IBuffer &b) { return static_cast<float>(ReadNumber(b, buffer_f32)); }
bool ReadBool(IBuffer &b) { return ReadS32(b) != 0; }

} // namespace

// Both tables begin with null entries, which is why each use in this code tests the hook before
// calling it.
InstanceSkeletonHooks g_InstanceSkeletonHooks = {};
LoopPhysicsHooks g_LoopPhysicsHooks = {};

CInstance::CInstance(float x, float y, int id, int objectIndex, bool addToLists)
    : i_visible(false), i_solid(false), i_persistent(false), i_destroyed(false), i_carriedover(false),
      i_created(false), i_visitstamp(EventPassStamp), i_activationqueued(0), i_object(nullptr), i_physics(nullptr),
      i_skeleton(nullptr), i_spriteindex(-1), i_imageindex(0.0f), i_imagespeed(1.0f), i_imagescalex(1.0f),
      i_imagescaley(1.0f), i_imageangle(0.0f), i_imagealpha(1.0f), i_imageblend(0xFFFFFFu), i_maskindex(-1),
      i_precise(false), i_xstart(0.0f), i_ystart(0.0f), i_xprevious(0.0f), i_yprevious(0.0f), i_direction(0.0f),
      i_speed(0.0f), i_friction(0.0f), i_gravitydir(270.0f), i_gravity(0.0f), i_hspeed(0.0f),
      i_vspeed(0.0f), i_bbox{0, 0, 0, 0}, i_pathindex(-1), i_pathposition(0.0f), i_pathpositionprevious(0.0f),
      i_pathspeed(0.0f), i_pathscale(1.0f), i_pathorientation(0.0f), i_pathend(0), i_pathxstart(0.0f),
      i_pathystart(0.0f), i_timelineindex(-1), i_timelinepositionprevious(0.0f), i_timelineposition(0.0f),
      i_timelinespeed(1.0f), i_timelinerunning(false), i_timelineloop(false), i_outsideroom(false),
      i_createcode(nullptr), i_oldobject(nullptr), i_mouseover(2), i_next(nullptr), i_prev(nullptr), i_depth(0.0f),
      i_sortdepth(0.0f) {
  for (int &t : i_timer) t = -1;
  // Needs i_object to be null already, as the initialiser list leaves it, or it would try to leave
  // an old object. When the object exists, its mask, depth, flags and sprite replace the defaults
  // set above.
  SetObjectIndex(objectIndex, addToLists);
  i_x = x;
  i_y = y;
  i_id = id;
  i_imageindex = 0.0f;
  i_xstart = i_xprevious = x;
  i_ystart = i_yprevious = y;
  // Variables live either in a flat slot array or in a variable list, chosen by whether a slot
  // count is set. The array is zero-filled because later code frees or overwrites the old value of
  // a slot before storing a new one. The destructor, Assign and Serialise loop up to the global
  // count again, so it must not change while instances exist.
  if (g_InstanceSlotCount > 0) {
    i_varslots = static_cast<ScriptValue *>(
        MemoryManager_Alloc(sizeof(ScriptValue) * g_InstanceSlotCount, kModule, __LINE__, MEMORY_ZERO_FILL));
  } else {
    i_varlist = new CVariableList();
  }
  i_bbox = {0, 0, 0, 0};
  i_bboxdirty = true;
}

// The temporary instance lives on the stack and is destroyed on return, so the callback must not
// keep the pointer. It is built with id 0 and object index 0 and isn't filed in the object's list,
// though it holds that object and takes its settings if it exists.
bool Instance_RunOnBlank(bool (*run)(CInstance *instance, void *context), void *context) {
  CInstance instance(0.0f, 0.0f, 0, 0, false);
  return run(&instance, context);
}

void *CInstance::operator new(size_t size) { return InstancePool_Allocate(size); }
void CInstance::operator delete(void *pointer) { InstancePool_Free(pointer); }

CInstance::~CInstance() {
  // An instance whose change of object waits is still filed on the old one.
  LeaveObject(i_object, this);
  // After a change there and back both pointers name the same object. The instance then leaves the
  // list once, but both holds are dropped below because each pointer owns one.
  if (i_oldobject != nullptr && i_oldobject != i_object) LeaveObject(i_oldobject, this);
  DropObject(i_object);
  DropObject(i_oldobject);
  i_object = nullptr;
  i_oldobject = nullptr;
  // The hook runs while the instance is still intact apart from its object pointers, which are
  // already null here.
  if (i_physics != nullptr && g_LoopPhysicsHooks.destroyBody != nullptr) g_LoopPhysicsHooks.destroyBody(this);
  i_physics = nullptr;
  ReleaseSkeleton();
  if (i_varslots != nullptr) {
    // Values may own memory of their own, so they are released before the block that contains
    // them.
    for (int i = 0; i < g_InstanceSlotCount; ++i) FreeValue(i_varslots[i]);
    MemoryManager_Free(i_varslots);
    i_varslots = nullptr;
  }
  delete i_varlist;
  i_varlist = nullptr;
}

// The sprite goes last and through its setter, which also restarts the skeleton, checks the image
// index against the new frame count and marks the bounding box dirty.
void CInstance::TakeObjectSettings() {
  const uint32_t flags = Object_GetFlags(i_object);
  i_maskindex = Object_GetMaskIndex(i_object);
  i_depth = static_cast<float>(Object_GetDepth(i_object));
  i_solid = (flags & OBJECT_FLAG_SOLID) != 0;
  i_visible = (flags & OBJECT_FLAG_VISIBLE) != 0;
  i_persistent = (flags & OBJECT_FLAG_PERSISTENT) != 0;
  SetSpriteIndex(Object_GetSpriteIndex(i_object));
}

// Changes the object at once, lists included, unlike ChangeObject, which leaves the lists for
// later. If the index names no object, i_object stays null and the previous sprite, mask and flags
// are kept.
void CInstance::SetObjectIndex(int objectIndex, bool addToLists) {
  i_objindex = objectIndex;
  if (i_object != nullptr) {
    LeaveObject(i_object, this);
    DropObject(i_object);
    i_object = nullptr;
  }
  // The stored index becomes 0 for -1, but the lookup below still uses the -1 that was passed in.
  if (objectIndex == -1) i_objindex = 0;
  i_object = Object_Get(objectIndex);
  if (i_object == nullptr) return;
  HoldObject(i_object);
  if (addToLists) JoinObject(i_object, this);
  TakeObjectSettings();
  i_bboxdirty = true;
}

// With rehash the instance is taken out of the map while it still carries the old id and put back
// under the new one. Without it the map is untouched, so the caller answers for an instance that
// is already in it.
void CInstance::SetId(int id, bool rehash) {
  if (!rehash) {
    i_id = id;
    return;
  }
  Instance_RemoveFromMap(this);
  i_id = id;
  Instance_AddToMap(this);
}

// Swaps the object without touching the object lists, so code walking those lists isn't disturbed.
// The queue entry is unique, however often the object changes before ApplyObjectChange runs.
void CInstance::ChangeObject(int objectIndex) {
  InstanceDeferredLists.objectChange.AddUnique(this);
  i_objindex = objectIndex;
  // i_oldobject keeps the object whose list still contains the instance. Changing from A to B to C
  // before the lists are updated leaves A here, drops the hold on B and ends with C, so the
  // instance later leaves A and joins C.
  if (i_oldobject == nullptr) {
    i_oldobject = i_object; // the reference moves with the pointer
  } else {
    DropObject(i_object);
  }
  i_object = Object_Get(objectIndex);
  // With no such object the settings and the physics body stay as they were. The change remains
  // queued, so the instance is still taken off the old object's list.
  if (i_object == nullptr) return;
  HoldObject(i_object);
  TakeObjectSettings();
  InstanceDeferredLists.depthChange.AddUnique(this);
  RebuildPhysics(CurrentRoomInstances);
  i_bboxdirty = true;
}

// Completes what ChangeObject began. The join has no guard against repeats, so this should run
// once per queued change.
void CInstance::ApplyObjectChange() {
  if (i_oldobject != nullptr) {
    LeaveObject(i_oldobject, this);
    DropObject(i_oldobject);
    i_oldobject = nullptr;
  }
  JoinObject(i_object, this);
  CRoomInstances *room = CurrentRoomInstances;
  if (room != nullptr && room->RefilesOnChange(this)) {
    // Removing and inserting again places the instance by its present sort values; left where it
    // was, it could break the order of the list.
    room->GetActiveList()->Remove(this);
    room->GetActiveList()->InsertSorted(this);
  }
}

void CInstance::RebuildPhysics(CRoomInstances *room) {
  // The body goes through the world that made it, whichever room is given.
  if (i_physics != nullptr && g_LoopPhysicsHooks.destroyBody != nullptr) g_LoopPhysicsHooks.destroyBody(this);
  i_physics = nullptr;
  if (i_object != nullptr && i_object->GetPhysics()->usesPhysics) CreatePhysicsFromObject(room);
}

// An instance without an existing sprite, a room or the hook simply ends up with no body, and no
// error is reported.
void CInstance::CreatePhysicsFromObject(CRoomInstances *room) {
  if (i_object == nullptr || !i_object->GetPhysics()->usesPhysics || !SpriteExists(i_spriteindex)) return;
  if (room == nullptr || g_LoopPhysicsHooks.createBody == nullptr) return;
  g_LoopPhysicsHooks.createBody(room, this);
}

// Copies the state of another instance into this one. The id is written directly, with no update
// of the id map, and the physics body and a waiting object change are not taken over.
void CInstance::Assign(const CInstance &source, bool addToLists) {
  // Must come before i_object is replaced below, while the pointer still names the object whose
  // list may contain this instance.
  LeaveObject(i_object, this);
  i_carriedover = false;
  i_id = source.i_id;
  i_spriteindex = source.i_spriteindex;
  i_imageindex = source.i_imageindex;
  i_imagespeed = source.i_imagespeed;
  i_imagescalex = source.i_imagescalex;
  i_imagescaley = source.i_imagescaley;
  i_imageangle = source.i_imageangle;
  i_imagealpha = source.i_imagealpha;
  i_imageblend = source.i_imageblend;
  i_maskindex = source.i_maskindex;
  i_depth = source.i_depth;
  i_precise = source.i_precise;
  i_x = source.i_x;
  i_y = source.i_y;
  i_xstart = source.i_xstart;
  i_ystart = source.i_ystart;
  i_xprevious = source.i_xprevious;
  i_yprevious = source.i_yprevious;
  i_direction = source.i_direction;
  i_speed = source.i_speed;
  i_friction = source.i_friction;
  i_gravitydir = source.i_gravitydir;
  i_gravity = source.i_gravity;
  i_hspeed = source.i_hspeed;
  i_vspeed = source.i_vspeed;
  i_bboxdirty = source.i_bboxdirty;
  i_bbox = source.i_bbox;
  i_visible = source.i_visible;
  i_solid = source.i_solid;
  i_persistent = source.i_persistent;
  i_objindex = source.i_objindex;
  DropObject(i_object);
  i_object = source.i_object;
  HoldObject(i_object);
  if (addToLists) JoinObject(i_object, this);
  for (int i = 0; i < INSTANCE_ALARM_COUNT; ++i) i_timer[i] = source.i_timer[i];
  // Values are copied in whichever storage this instance uses. Slots are assigned one by one
  // rather than as raw memory, since both instances later free their own values.
  if (i_varlist != nullptr) {
    i_varlist->CopyFrom(source.i_varlist);
  } else if (i_varslots != nullptr && source.i_varslots != nullptr) {
    for (int i = 0; i < g_InstanceSlotCount; ++i) AssignValue(i_varslots[i], source.i_varslots[i]);
  }
  SetMarked(source.i_marked);
  i_deactivated = source.i_deactivated;
  i_pathindex = source.i_pathindex;
  i_pathposition = source.i_pathposition;
  i_pathpositionprevious = source.i_pathpositionprevious;
  i_pathspeed = source.i_pathspeed;
  i_pathscale = source.i_pathscale;
  i_pathorientation = source.i_pathorientation;
  i_pathend = source.i_pathend;
  i_timelineindex = source.i_timelineindex;
  i_timelinepositionprevious = source.i_timelinepositionprevious;
  i_timelineposition = source.i_timelineposition;
  i_timelinespeed = source.i_timelinespeed;
  i_timelinerunning = source.i_timelinerunning;
  i_timelineloop = source.i_timelineloop;
  i_createcode = source.i_createcode;
  i_outsideroom = source.i_outsideroom;
  // Each instance releases its own skeleton, so this one gets a copy instead of the source's
  // pointer. If the source has none, the present skeleton is left alone.
  if (source.i_skeleton != nullptr && g_InstanceSkeletonHooks.copy != nullptr) {
    ReleaseSkeleton();
    i_skeleton = g_InstanceSkeletonHooks.copy(source.i_skeleton);
  }
}

// Made on first use, and may be null. A null result isn't remembered, so the hook is asked again
// on the next call.
CSkeletonInstance *CInstance::GetSkeletonInstance() {
  if (i_skeleton == nullptr && g_InstanceSkeletonHooks.make != nullptr && SpriteExists(i_spriteindex))
    i_skeleton = g_InstanceSkeletonHooks.make(this);
  return i_skeleton;
}

void CInstance::ReleaseSkeleton() {
  if (i_skeleton != nullptr && g_InstanceSkeletonHooks.release != nullptr)
    g_InstanceSkeletonHooks.release(i_skeleton);
  // Cleared even without a release hook, so that GetSkeletonInstance makes a new state the next
  // time.
  i_skeleton = nullptr;
}

// The early return matters as well as saving work: a resting instance facing 90 keeps that
// direction when its horizontal speed is set to 0 again, whereas recomputing from two zero speeds
// would turn it to 0.
void CInstance::SetHSpeed(float v) {
  if (v == i_hspeed) return;
  i_hspeed = v;
  ComputeDirectionSpeed();
}

void CInstance::SetVSpeed(float v) {
  if (v == i_vspeed) return;
  i_vspeed = v;
  ComputeDirectionSpeed();
}

// A negative speed is kept as such: -4 at direction 0 gives a horizontal speed of -4 while the
// direction stays 0. Going through SetHSpeed with -4 would give direction 180 and speed 4 instead.
void CInstance::SetSpeed(float v) {
  if (v == i_speed) return;
  i_speed = v;
  ComputeHVSpeed();
}

void CInstance::SetDirection(float v) {
  // A non-finite direction would never leave the range loops below; it keeps
  // no meaningful angle, so it counts as 0.
  if (!std::isfinite(v)) v = 0.0f;
  // Far-out values go through fmod first so the loops stay short.
  if (std::fabs(v) > 720.0f) v = static_cast<float>(std::fmod(static_cast<double>(v), 360.0));
  while (v < 0.0f) v += 360.0f;
  while (v > 360.0f) v -= 360.0f;
  // The loops above let exactly 360 through, and this turns it into 0, keeping the result from 0
  // up to but not including 360. For example -90 becomes 270, and 810 becomes 90.
  i_direction = static_cast<float>(std::fmod(static_cast<double>(v), 360.0));
  ComputeHVSpeed();
}

// Rebuilds direction and speed from the two parts. Angles run counter-clockwise with 0 to the
// right, while y grows downwards, so the sign of the arc tangent is flipped. Parts 3 and -3 give
// -45 and so direction 45; parts 3 and 3 give 45 and so 315.
void CInstance::ComputeDirectionSpeed() {
  float direction;
  if (i_hspeed == 0.0f) {
    direction = i_vspeed > 0.0f ? 270.0f : (i_vspeed < 0.0f ? 90.0f : 0.0f);
  } else {
    float a = 180.0f * std::atan2(i_vspeed, i_hspeed) / kPi;
    direction = a <= 0.0f ? -a : 360.0f - a;
  }
  // Snapping can lift a value just below 360 up to 360, so the fmod has to come after it to bring
  // that back to 0.
  direction = Snap(direction);
  i_direction = static_cast<float>(std::fmod(static_cast<double>(direction), 360.0));
  i_speed = Snap(std::sqrt(i_hspeed * i_hspeed + i_vspeed * i_vspeed));
  i_bboxdirty = true;
}

// Snapping removes the residue of the float sine and cosine. At direction 90 and speed 4 the
// cosine is tiny but not zero, and the parts come out as exactly 0 and -4.
void CInstance::ComputeHVSpeed() {
  float a = i_direction * kPi / 180.0f;
  i_hspeed = Snap(i_speed * std::cos(a));
  i_vspeed = Snap(-i_speed * std::sin(a));
  i_bboxdirty = true;
}

// Adds to both parts before recomputing, so direction and speed are derived once from the finished
// sum. Direction 270 with amount 1 raises the vertical speed by 1, which is downwards.
void CInstance::AddMotion(float direction, float amount) {
  float a = direction * kPi / 180.0f;
  i_hspeed += amount * std::cos(a);
  i_vspeed -= amount * std::sin(a);
  ComputeDirectionSpeed();
}

void CInstance::ApplyFrictionGravity() {
  if (i_friction != 0.0f) {
    // Friction pulls the speed towards 0 from either side and stops there: 3 with friction 5 would
    // give -2, a change of sign, and becomes 0. A speed of 0 is left alone, or friction would set
    // a resting instance moving.
    float n = i_speed > 0.0f ? i_speed - i_friction : i_speed + i_friction;
    if ((i_speed > 0.0f && n < 0.0f) || (i_speed < 0.0f && n > 0.0f)) {
      SetSpeed(0.0f);
    } else if (i_speed != 0.0f) {
      SetSpeed(n);
    }
  }
  if (i_gravity != 0.0f) AddMotion(i_gravitydir, i_gravity);
}

// A negative path index stops path following. An unknown path, one without a positive length or a
// negative scale also leaves i_pathindex at -1. A scale of 0 is accepted here and handled in
// AdvancePath.
void CInstance::StartPath(int path, float speed, float scale, float orientation, bool relative, int endAction) {
  i_pathindex = path;
  if (path < 0) return;
  float length = 0.0f;
  if (!Path_InstanceInfo(path, &length) || !(length > 0.0f)) {
    i_pathindex = -1;
    return;
  }
  i_pathspeed = speed;
  // Position is a fraction of the path's length, so a backward run starts at the far end, 1.
  i_pathposition = speed >= 0.0f ? 0.0f : 1.0f;
  i_pathpositionprevious = i_pathposition;
  i_pathscale = scale;
  if (scale < 0.0f) {
    i_pathindex = -1;
    return;
  }
  i_pathorientation = orientation;
  i_pathend = endAction;
  // The origin is the place where the path's point 0 lies in the room. A relative path takes the
  // instance's own position for it; otherwise the instance moves to the path's start and the
  // origin is the path's real first point.
  if (relative) {
    i_pathxstart = i_x;
    i_pathystart = i_y;
    return;
  }
  float x = 0, y = 0, s = 0, x0 = 0, y0 = 0;
  Path_InstancePosition(path, speed < 0.0f ? 1.0f : 0.0f, &x, &y, &s);
  SetPosition(x, y);
  Path_InstancePosition(path, 0.0f, &x0, &y0, &s);
  i_pathxstart = x0;
  i_pathystart = y0;
}

// Moves the instance one step along its path and tells whether an end was reached. The position
// advances first, the end action then corrects it, and the final place is worked out from the
// corrected position and origin.
bool CInstance::AdvancePath() {
  if (i_pathindex < 0) return false;
  float length = 0.0f;
  if (!Path_InstanceInfo(i_pathindex, &length) || !(length > 0.0f)) return false;
  // The running path, kept for the final move when the end action stops it.
  const int path = i_pathindex;
  float r = i_pathorientation * kPi / 180.0f;
  float cr = std::cos(r), sr = std::sin(r);
  float px = 0, py = 0, v = 100.0f;
  Path_InstancePosition(i_pathindex, i_pathposition, &px, &py, &v);
  // The path's own speed at this point is a percentage. With length 200, speed 4, 100 percent and
  // scale 1 the step is 0.02; at scale 2 the path is twice as long in the room, so the step halves
  // to 0.01.
  float f = v / (100.0f * i_pathscale);
  i_pathposition += (i_pathspeed * f) / length;
  // A zero scale gives an infinite step: the path ends on this step.
  if (!std::isfinite(i_pathposition)) i_pathposition = i_pathspeed < 0.0f ? 0.0f : 1.0f;
  bool ended = false;
  if (i_pathposition >= 1.0f || i_pathposition <= 0.0f) {
    // With speed 0 the instance may rest on an end for many steps, and this keeps that from being
    // reported as an arrival.
    ended = i_pathspeed != 0.0f;
    switch (i_pathend) {
    case 0:
      if (i_pathspeed != 0.0f) {
        i_pathposition = 1.0f;
        i_pathindex = -1;
      }
      break;
    // Wraps round and keeps the overshoot, so 1.02 continues at 0.02 and the pace stays even.
    case 1: i_pathposition = i_pathposition < 0.0f ? i_pathposition + 1.0f : i_pathposition - 1.0f; break;
    // Continues from where the path ended by shifting the origin by the scaled and turned distance
    // between the first and last points. For an unturned path from (0, 0) to (100, 50) at scale 1
    // the origin moves by (100, 50) and 1.02 becomes 0.02.
    case 2: {
      float x0, y0, x1, y1, s;
      Path_InstancePosition(i_pathindex, 0.0f, &x0, &y0, &s);
      Path_InstancePosition(i_pathindex, 1.0f, &x1, &y1, &s);
      float dx = x1 - x0, dy = y1 - y0;
      float ddx = i_pathscale * (dx * cr + dy * sr), ddy = i_pathscale * (dy * cr - dx * sr);
      if (i_pathposition < 0.0f) {
        i_pathxstart -= ddx;
        i_pathystart -= ddy;
        i_pathposition += 1.0f;
      } else {
        i_pathxstart += ddx;
        i_pathystart += ddy;
        i_pathposition -= 1.0f;
      }
      break;
    }
    // Reflects the overshoot and reverses the run: 1.02 becomes 0.98 with a negative speed, and
    // -0.02 becomes 0.02 with a positive one.
    case 3:
      if (i_pathposition < 0.0f) {
        i_pathposition = -i_pathposition;
        i_pathspeed = std::fabs(i_pathspeed);
      } else {
        i_pathposition = 2.0f - i_pathposition;
        i_pathspeed = -std::fabs(i_pathspeed);
      }
      break;
    default:
      i_pathposition = 1.0f;
      i_pathindex = -1;
      break;
    }
  }
  float x0, y0, s;
  Path_InstancePosition(path, i_pathposition, &px, &py, &s);
  Path_InstancePosition(path, 0.0f, &x0, &y0, &s);
  px -= x0;
  py -= y0;
  // The offset from the path's first point is turned, scaled and added to the origin. At
  // orientation 90 an offset of (10, 0) becomes (0, -10), a counter-clockwise turn on the screen.
  float nx = i_pathxstart + i_pathscale * (px * cr + py * sr);
  float ny = i_pathystart + i_pathscale * (py * cr - px * sr);
  // Setting the parts to the distance moved makes the direction follow the path: going from (10,
  // 10) to (13, 6) gives parts 3 and -4, direction about 53. Setting the speed to 0 then clears
  // the parts but keeps the direction, so ordinary motion doesn't add the same step again. This
  // must precede SetPosition, which overwrites the old place.
  SetHSpeed(nx - i_x);
  SetVSpeed(ny - i_y);
  SetSpeed(0.0f);
  SetPosition(nx, ny);
  return ended;
}

// Has no early return for an unchanged index, so setting the same sprite again also restarts its
// skeleton.
void CInstance::SetSpriteIndex(int sprite) {
  i_spriteindex = sprite;
  int frames = 0;
  if (SpriteExists(sprite)) {
    // A new sprite index: the old skeleton state goes, and one is made for a
    // skeleton sprite.
    if (g_InstanceSkeletonHooks.make != nullptr) {
      ReleaseSkeleton();
      GetSkeletonInstance();
    }
    frames = GetImageNumber();
  }
  // A missing sprite has 0 frames, which resets the image index. For a sprite with 4 frames, 5.5
  // goes back to 0 while 2.7 is kept.
  if (static_cast<int>(i_imageindex) >= frames) i_imageindex = 0.0f;
  i_bboxdirty = true;
}

// On false the four outputs are left unwritten, so callers must test the result before using them.
bool CInstance::GetSpriteSize(int *width, int *height, int *xorigin, int *yorigin) const {
  if (!SpriteExists(i_spriteindex)) return false;
  const CSprite *sprite = Sprite_Data(i_spriteindex);
  if (sprite == nullptr) return false;
  *width = sprite->GetWidth();
  *height = sprite->GetHeight();
  *xorigin = sprite->GetXOrigin();
  *yorigin = sprite->GetYOrigin();
  return true;
}

int CInstance::GetImageNumber() {
  if (!SpriteExists(i_spriteindex)) return 0;
  CSprite *sprite = Sprite_Data(i_spriteindex);
  if (sprite == nullptr) return 0;
  // A skeleton sprite's frames are those of the instance's pose.
  if (sprite->GetKind() != SPRITE_SKELETON || g_InstanceSkeletonHooks.frameCount == nullptr)
    return sprite->GetFrameCount();
  // Asking for the frame count can create the skeleton state. If none can be made, the answer is 0
  // rather than the sprite's own count.
  CSkeletonInstance *state = GetSkeletonInstance();
  return state != nullptr ? g_InstanceSkeletonHooks.frameCount(state) : 0;
}

void CInstance::SetImageXScale(float v) {
  if (v == i_imagescalex) return;
  i_imagescalex = v;
  i_bboxdirty = true;
}

void CInstance::SetImageYScale(float v) {
  if (v == i_imagescaley) return;
  i_imagescaley = v;
  i_bboxdirty = true;
}

void CInstance::SetImageAngle(float v) {
  if (v == i_imageangle) return;
  i_imageangle = v;
  i_bboxdirty = true;
}

void CInstance::SetMaskIndex(int mask) {
  if (mask == i_maskindex) return;
  i_maskindex = mask;
  i_bboxdirty = true;
}

// Setters just raise the dirty flag, so the box should be read through here; i_bbox itself may
// still describe the state before the last change.
const InstanceBoundingBox &CInstance::GetBoundingBox() {
  if (i_bboxdirty) Compute_BoundingBox(this);
  return i_bbox;
}

// Writes the fields in a fixed order with no names or tags between them, so a change here needs
// the same change in Deserialise. Physics body, skeleton and creation code are not stored.
void CInstance::Serialise(IBuffer &b) {
  if (i_bboxdirty) GetBoundingBox();
  WriteS32(b, i_id);
  WriteBool(b, i_deactivated);
  WriteS32(b, i_objindex);
  WriteS32(b, i_spriteindex);
  for (float f : {i_imageindex, i_imagespeed, i_imagescalex, i_imagescaley, i_imageangle, i_imagealpha})
    WriteF32(b, f);
  WriteU32(b, i_imageblend);
  WriteS32(b, i_maskindex);
  WriteF32(b, i_depth);
  WriteBool(b, i_precise);
  for (float f : {i_x, i_y, i_xstart, i_ystart, i_xprevious, i_yprevious, i_direction, i_speed, i_friction,
                  i_gravitydir, i_gravity, i_hspeed, i_vspeed})
    WriteF32(b, f);
  WriteS32(b, i_bbox.left);
  WriteS32(b, i_bbox.right);
  WriteS32(b, i_bbox.top);
  WriteS32(b, i_bbox.bottom);
  WriteBool(b, i_visible);
  WriteBool(b, i_solid);
  WriteBool(b, i_persistent);
  for (int t : i_timer) WriteS32(b, t);
  WriteBool(b, i_marked);
  WriteS32(b, i_pathindex);
  for (float f : {i_pathposition, i_pathpositionprevious, i_pathspeed, i_pathscale, i_pathorientation})
    WriteF32(b, f);
  WriteS32(b, i_pathend);
  WriteF32(b, i_pathxstart);
  WriteF32(b, i_pathystart);
  WriteS32(b, i_timelineindex);
  for (float f : {i_timelinepositionprevious, i_timelineposition, i_timelinespeed}) WriteF32(b, f);
  WriteBool(b, i_timelinerunning);
  WriteBool(b, i_timelineloop);
  WriteBool(b, i_outsideroom);
  // Nothing in the stream says which of the two storage forms follows, so the loading side must
  // use the same one.
  if (i_varlist != nullptr) {
    Buffer_WriteVariables(&b, i_varlist);
  } else {
    WriteS32(b, g_InstanceSlotCount);
    for (int i = 0; i < g_InstanceSlotCount; ++i) WriteValueToBuffer(i_varslots[i], &b);
  }
}

// Reads what Serialise wrote, in the same order. On false the instance is already partly
// overwritten and may be filed on its object, so the caller must not treat it as unchanged.
bool CInstance::Deserialise(IBuffer &b, bool addToLists) {
  // Cleared first so that one test after the fixed fields covers that whole run of reads.
  b.readPastEnd = false;
  i_id = ReadS32(b);
  i_deactivated = ReadBool(b);
  int object = ReadS32(b);
  // Applies the object's defaults, so it has to come before the stored sprite, mask, depth and
  // flags, which then replace them. The deactivated flag is read earlier because a deactivated
  // instance is not filed on its object.
  SetObjectIndex(object, addToLists && !i_deactivated);
  i_spriteindex = ReadS32(b);
  float *images[] = {&i_imageindex, &i_imagespeed, &i_imagescalex, &i_imagescaley, &i_imageangle, &i_imagealpha};
  for (float *f : images) *f = ReadF32(b);
  i_imageblend = ReadU32(b);
  i_maskindex = ReadS32(b);
  i_depth = ReadF32(b);
  i_precise = ReadBool(b);
  float *motion[] = {&i_x,     &i_y,        &i_xstart,     &i_ystart,  &i_xprevious, &i_yprevious, &i_direction,
                     &i_speed, &i_friction, &i_gravitydir, &i_gravity, &i_hspeed,    &i_vspeed};
  for (float *f : motion) *f = ReadF32(b);
  i_bbox.left = ReadS32(b);
  i_bbox.right = ReadS32(b);
  i_bbox.top = ReadS32(b);
  i_bbox.bottom = ReadS32(b);
  i_visible = ReadBool(b);
  i_solid = ReadBool(b);
  SetPersistent(ReadBool(b));
  for (int &t : i_timer) t = ReadS32(b);
  SetMarked(ReadBool(b));
  i_pathindex = ReadS32(b);
  float *path[] = {&i_pathposition, &i_pathpositionprevious, &i_pathspeed, &i_pathscale, &i_pathorientation};
  for (float *f : path) *f = ReadF32(b);
  i_pathend = ReadS32(b);
  i_pathxstart = ReadF32(b);
  i_pathystart = ReadF32(b);
  i_timelineindex = ReadS32(b);
  i_timelinepositionprevious = ReadF32(b);
  i_timelineposition = ReadF32(b);
  i_timelinespeed = ReadF32(b);
  i_timelinerunning = ReadBool(b);
  i_timelineloop = ReadBool(b);
  i_outsideroom = ReadBool(b);
  i_bboxdirty = true;
  if (b.readPastEnd) return false;
  if (i_varlist != nullptr) return Buffer_ReadVariables(&b, i_varlist);
  int stored = ReadS32(b);
  // Every value takes at least its four-byte kind word.
  if (b.readPastEnd || stored < 0 || static_cast<int64_t>(stored) * 4 > b.BytesLeft()) return false;
  if (stored != g_InstanceSlotCount)
    Buffer_LoadWarning("WARNING! game_load variable mismatch - unpredictable results!\n");
  // Every stored value is read to stay in step with the stream; those past
  // the current slot count are dropped.
  for (int i = 0; i < stored; ++i) {
    ScriptValue v = MakeReal(0.0);
    if (!ReadValueFromBuffer(v, &b)) {
      FreeValue(v);
      return false;
    }
    if (i < g_InstanceSlotCount) {
      // The old value is freed and the new one moves into the slot without a copy, so v must not
      // be freed afterwards. If fewer values were stored than there are slots, the remaining slots
      // keep what they had.
      FreeValue(i_varslots[i]);
      i_varslots[i] = v;
    } else {
      FreeValue(v);
    }
  }
  return true;
}

// Prints a selection of fields as aligned name and value lines. Integers and flags go through the
// same double-based helper, with a format that shows no decimals. Variables are listed just for
// instances that use a variable list.
void CInstance::Dump() {
  auto line = [](const char *name, const char *format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    DebugConsole.Output("%-28s= %s\n", name, text);
  };
  line("i_id", "%.0f", i_id);
  DebugConsole.Output("%-28s= %d (%s)\n", "i_objindex", i_objindex, Object_GetName(i_objindex));
  DebugConsole.Output("%-28s= %d (%s)\n", "i_spriteindex", i_spriteindex, Sprite_GetName(i_spriteindex));
  line("i_x", "%g", i_x);
  line("i_y", "%g", i_y);
  line("i_depth", "%g", i_depth);
  line("i_direction", "%g", i_direction);
  line("i_speed", "%g", i_speed);
  line("i_visible", "%.0f", i_visible);
  line("i_solid", "%.0f", i_solid);
  line("i_persistent", "%.0f", i_persistent);
  line("i_marked", "%.0f", i_marked);
  line("i_deactivated", "%.0f", i_deactivated);
  if (i_varlist != nullptr) Code_DumpVariables(i_varlist, &DebugConsole);
}
