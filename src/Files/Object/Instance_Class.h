// One live instance of an object: the record every event handler sees as self,
// with its lifecycle (object binding, lists, copying, saving), motion and
// collision tests. The skeleton and physics engines, which keep state on it,
// are reached through the two callback tables below.
#pragma once

#include "Files/Variable/Variable.h"
#include "Platform/List.h"

#include <cstdint>
#include <type_traits>

class CVariableList;
class CPhysicsObject;
class CPhysicsWorld;
class CSkeletonInstance;
class CSprite;
class CInstance;
class CObject;
class CCode;
class CRoom;
class CRoomInstances;
class IBuffer;

struct InstanceBoundingBox {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

constexpr int INSTANCE_ALARM_COUNT = 12;
// Instance ids start here; a smaller number names an object.
constexpr int INSTANCE_FIRST_ID = 100000;

// The event-pass stamp: every event pass takes the next one, and every
// instance takes the current one when it is made, so a pass skips the
// instances made while it runs. Never reset.
extern uint64_t EventPassStamp;
uint64_t NextEventPassStamp();

// Counts every instance that became marked, and every marked instance filed
// in a room's list: while it has not moved since a room's last removal of
// its marked instances, that room holds none, and the removal leaves out its
// walk. An instance is marked through SetMarked.
extern uint64_t g_InstanceMarkCount;

// The placement of a pose: frame, position, scales, angle in degrees.
struct SkeletonPlacement {
  int frame;
  float x, y, xs, ys, angle;
};

// Skeleton animation as instances need it: the state an instance of a
// skeleton sprite poses (made, copied, freed), its frame count, its box and
// its collision tests. The skeleton engine stands above the instances whose
// sprites it poses and fills these when it installs; without it no instance
// has a skeleton state.
struct InstanceSkeletonHooks {
  // Null when the instance's sprite is no skeleton sprite that can be posed.
  CSkeletonInstance *(*make)(CInstance *instance);
  CSkeletonInstance *(*copy)(const CSkeletonInstance *state);
  void (*release)(CSkeletonInstance *state);
  int (*frameCount)(CSkeletonInstance *state);
  // The box of the posed bounding polygons; false when the pose has none.
  bool (*boundingBox)(CSkeletonInstance *state, const SkeletonPlacement &p, int32_t box[4]);
  bool (*collisionPoint)(CSkeletonInstance *state, const SkeletonPlacement &p, float x, float y);
  bool (*collisionLine)(CSkeletonInstance *state, const SkeletonPlacement &p, float x1, float y1, float x2, float y2);
  bool (*collisionRectangle)(CSkeletonInstance *state, const SkeletonPlacement &p, float left, float top, float right,
                             float bottom);
  bool (*collisionEllipse)(CSkeletonInstance *state, const SkeletonPlacement &p, const int32_t box[4]);
  bool (*collisionSprite)(CSkeletonInstance *state, const SkeletonPlacement &p, const CSprite *other,
                          const int32_t otherBox[4], const SkeletonPlacement &otherPlacement);
  bool (*collisionSkeleton)(CSkeletonInstance *state, const SkeletonPlacement &p, CSkeletonInstance *other,
                            const SkeletonPlacement &otherPlacement);
};
extern InstanceSkeletonHooks g_InstanceSkeletonHooks;

// Physics as the game loop needs it: the body an instance of a physics
// object gets in its room's world, and the world of a room with physics.
// The physics engine stands above the instances and rooms whose bodies and
// worlds it keeps and fills these when it installs; without it no room has
// a world and no instance a body.
struct LoopPhysicsHooks {
  // The body of the instance's object in the room's world (none without a world).
  void (*createBody)(CRoomInstances *room, CInstance *instance);
  void (*destroyBody)(CInstance *instance);
  // Null for a world that cannot be made (a scale that is no number above 0).
  CPhysicsWorld *(*createWorld)(float pixelsToMetres, int speed, float gravityX, float gravityY);
  CPhysicsWorld *(*copyWorld)(const CPhysicsWorld &world);
  void (*destroyWorld)(CPhysicsWorld *world);
};
extern LoopPhysicsHooks g_LoopPhysicsHooks;

// The fields the script engine reads lie in the base (Variable_Instance.h),
// first in the record; keep it the only base, and keep the record free of
// virtual functions, as the engine finds the base at the instance's address.
class CInstance : public CInstanceBase {
public:
  CInstance(float x, float y, int id, int objectIndex, bool addToLists);
  ~CInstance();
  CInstance(const CInstance &) = delete;
  CInstance &operator=(const CInstance &) = delete;
  // Records on the heap come from the instance pool, in creation order.
  static void *operator new(size_t size);
  static void operator delete(void *pointer);

  // --- identity and flags (variables, id, object index, marked and
  // deactivated are read in the base) ----------------------------------------
  void SetMarked(bool v) {
    if (v) ++g_InstanceMarkCount;
    i_marked = v;
  }
  void SetDeactivated(bool v) { i_deactivated = v; }
  bool GetSolid() const { return i_solid; }
  bool GetVisible() const { return i_visible; }
  bool GetPersistent() const { return i_persistent; }
  void SetSolid(bool v) { i_solid = v; }
  void SetVisible(bool v) { i_visible = v; }
  void SetPersistent(bool v) { i_persistent = v; }

  // --- position and motion (x, y and SetPosition in the base) ----------------
  float GetXPrevious() const { return i_xprevious; }
  float GetYPrevious() const { return i_yprevious; }
  float GetXStart() const { return i_xstart; }
  float GetYStart() const { return i_ystart; }
  float GetHSpeed() const { return i_hspeed; }
  float GetVSpeed() const { return i_vspeed; }
  float GetDirection() const { return i_direction; }
  float GetSpeed() const { return i_speed; }
  float GetFriction() const { return i_friction; }
  float GetGravity() const { return i_gravity; }
  float GetGravityDirection() const { return i_gravitydir; }
  void SetXPrevious(float v) { i_xprevious = v; }
  void SetYPrevious(float v) { i_yprevious = v; }
  void SetXStart(float v) { i_xstart = v; }
  void SetYStart(float v) { i_ystart = v; }
  void SetHSpeed(float v);
  void SetVSpeed(float v);
  void SetSpeed(float v);
  void SetDirection(float v);
  void SetFriction(float v) { i_friction = v; }
  void SetGravity(float v) { i_gravity = v; }
  void SetGravityDirection(float v) { i_gravitydir = v; }
  void ComputeDirectionSpeed();
  void ComputeHVSpeed();

  // --- alarms and depth ----------------------------------------------------
  int GetAlarm(int i) const { return (i >= 0 && i < INSTANCE_ALARM_COUNT) ? i_timer[i] : -1; }
  void SetAlarm(int i, int value) {
    if (i >= 0 && i < INSTANCE_ALARM_COUNT) i_timer[i] = value;
  }
  float GetDepth() const { return i_depth; }
  // Store only: re-filing in the depth list goes through the pending
  // depth-change list.
  void SetDepth(float v) { i_depth = v; }

  // --- sprite and image ----------------------------------------------------
  int GetSpriteIndex() const { return i_spriteindex; }
  void SetSpriteIndex(int sprite);
  // The size and origin of the instance's sprite; false without one.
  bool GetSpriteSize(int *width, int *height, int *xorigin, int *yorigin) const;
  int GetImageNumber();
  float GetImageIndex() const { return i_imageindex; }
  float GetImageSpeed() const { return i_imagespeed; }
  float GetImageXScale() const { return i_imagescalex; }
  float GetImageYScale() const { return i_imagescaley; }
  float GetImageAngle() const { return i_imageangle; }
  float GetImageAlpha() const { return i_imagealpha; }
  uint32_t GetImageBlend() const { return i_imageblend; }
  int GetMaskIndex() const { return i_maskindex; }
  void SetImageIndex(float v) { i_imageindex = v; }
  void SetImageSpeed(float v) { i_imagespeed = v; }
  void SetImageXScale(float v);
  void SetImageYScale(float v);
  void SetImageAngle(float v);
  void SetImageAlpha(float v) { i_imagealpha = v; }
  void SetImageBlend(uint32_t v) { i_imageblend = v; }
  void SetMaskIndex(int mask);

  // --- bounding box --------------------------------------------------------
  const InstanceBoundingBox &GetBoundingBox();
  bool GetBBoxDirty() const { return i_bboxdirty; }
  void SetBBoxDirty(bool v) { i_bboxdirty = v; }

  // --- path and time line --------------------------------------------------
  int GetPathIndex() const { return i_pathindex; }
  float GetPathPosition() const { return i_pathposition; }
  float GetPathPositionPrevious() const { return i_pathpositionprevious; }
  float GetPathSpeed() const { return i_pathspeed; }
  float GetPathScale() const { return i_pathscale; }
  float GetPathOrientation() const { return i_pathorientation; }
  int GetPathEndAction() const { return i_pathend; }
  void SetPathPosition(float v) { i_pathposition = Clamp01(v); }
  void SetPathPositionPrevious(float v) { i_pathpositionprevious = Clamp01(v); }
  void SetPathSpeed(float v) { i_pathspeed = v; }
  void SetPathScale(float v) { i_pathscale = v; }
  void SetPathOrientation(float v) { i_pathorientation = v; }
  void SetPathEndAction(int v) { i_pathend = v; }
  int GetTimelineIndex() const { return i_timelineindex; }
  float GetTimelinePosition() const { return i_timelineposition; }
  float GetTimelineSpeed() const { return i_timelinespeed; }
  bool GetTimelineRunning() const { return i_timelinerunning; }
  bool GetTimelineLoop() const { return i_timelineloop; }
  void SetTimelineIndex(int v) { i_timelineindex = v; }
  void SetTimelinePosition(float v) { i_timelineposition = v; }
  void SetTimelineSpeed(float v) { i_timelinespeed = v; }
  void SetTimelineRunning(bool v) { i_timelinerunning = v; }
  void SetTimelineLoop(bool v) { i_timelineloop = v; }

  // --- physics and skeleton --------------------------------------------------
  CPhysicsObject *GetPhysicsObject() const { return i_physics; }
  CSkeletonInstance *GetSkeletonState() const { return i_skeleton; }
  // Made on first use while the sprite is a skeleton sprite.
  CSkeletonInstance *GetSkeletonInstance();
  // Frees the skeleton state (after the draw or collision call using it).
  void ReleaseSkeleton();
  // The body of the instance's object in the room's world.
  void RebuildPhysics(CRoomInstances *room);
  void CreatePhysicsFromObject(CRoomInstances *room);

  // --- lifecycle ---------------------------------------------------------------
  void SetObjectIndex(int objectIndex, bool addToLists);
  CObject *GetObject() const { return i_object; }
  void SetId(int id, bool rehash);
  void Assign(const CInstance &source, bool addToLists);
  // The object, its settings and its body in the current room at once, its
  // lists at the end of the pass.
  void ChangeObject(int objectIndex);
  // Mask, depth, flags and sprite from i_object.
  void TakeObjectSettings();
  void ApplyObjectChange();
  void SetCreated(bool v) { i_created = v; }
  bool GetCreated() const { return i_created; }
  bool GetDestroyed() const { return i_destroyed; }
  void SetDestroyed(bool v) { i_destroyed = v; }
  bool GetCarriedOver() const { return i_carriedover; }
  void SetCarriedOver(bool v) { i_carriedover = v; }
  uint64_t GetVisitStamp() const { return i_visitstamp; }
  void SetVisitStamp(uint64_t v) { i_visitstamp = v; }
  int GetMouseOver() const { return i_mouseover; }
  void SetMouseOver(int v) { i_mouseover = v; }
  bool GetOutsideRoom() const { return i_outsideroom; }
  void SetOutsideRoom(bool v) { i_outsideroom = v; }
  CCode *GetCreateCode() const { return i_createcode; }
  void SetCreateCode(CCode *code) { i_createcode = code; }
  bool GetPrecise() const { return i_precise; }
  float GetTimelinePositionPrevious() const { return i_timelinepositionprevious; }
  void SetTimelinePositionPrevious(float v) { i_timelinepositionprevious = v; }
  void Serialise(IBuffer &buffer);
  // False for a damaged record (bytes that end early, a count they cannot
  // hold).
  bool Deserialise(IBuffer &buffer, bool addToLists);
  void Dump();

  // --- depth-list links ----------------------------------------------------------
  CInstance *GetNext() const { return i_next; }
  CInstance *GetPrev() const { return i_prev; }
  void SetNext(CInstance *p) { i_next = p; }
  void SetPrev(CInstance *p) { i_prev = p; }

  // --- motion and paths ----------------------------------------------------------
  void AddMotion(float direction, float amount);
  void ApplyFrictionGravity();
  void StartPath(int path, float speed, float scale, float orientation, bool relative, int endAction);
  bool AdvancePath();

  // --- collision tests -------------------------------------------------------------
  bool CollisionPoint(float x, float y, bool precise);
  bool CollisionRectangle(float x1, float y1, float x2, float y2, bool precise);
  bool CollisionEllipse(float x1, float y1, float x2, float y2, bool precise);
  bool CollisionLine(float x1, float y1, float x2, float y2, bool precise);
  // The instance pair test of an instance with a skeleton state.
  bool CollisionSkeleton(CInstance *other, bool precise);

  // Fields, in declared order, after those of the base.
  bool i_visible;
  bool i_solid;
  bool i_persistent;
  bool i_destroyed;
  bool i_carriedover;
  bool i_created;
  uint64_t i_visitstamp;
  uint64_t i_activationqueued; // the activation round it was queued in (0: never)
  CObject *i_object;
  CPhysicsObject *i_physics;
  CSkeletonInstance *i_skeleton;
  int32_t i_spriteindex;
  float i_imageindex;
  float i_imagespeed;
  float i_imagescalex;
  float i_imagescaley;
  float i_imageangle;
  float i_imagealpha;
  uint32_t i_imageblend;
  int32_t i_maskindex;
  bool i_precise;
  float i_xstart;
  float i_ystart;
  float i_xprevious;
  float i_yprevious;
  float i_direction;
  float i_speed;
  float i_friction;
  float i_gravitydir;
  float i_gravity;
  float i_hspeed;
  float i_vspeed;
  InstanceBoundingBox i_bbox;
  int32_t i_timer[INSTANCE_ALARM_COUNT];
  int32_t i_pathindex;
  float i_pathposition;
  float i_pathpositionprevious;
  float i_pathspeed;
  float i_pathscale;
  float i_pathorientation;
  int32_t i_pathend;
  float i_pathxstart;
  float i_pathystart;
  int32_t i_timelineindex;
  float i_timelinepositionprevious;
  float i_timelineposition;
  float i_timelinespeed;
  bool i_timelinerunning;
  bool i_timelineloop;
  bool i_outsideroom;
  CCode *i_createcode;
  CObject *i_oldobject;
  int32_t i_mouseover;
  CInstance *i_next;
  CInstance *i_prev;
  float i_depth;
  float i_sortdepth;

private:
  static float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
};
static_assert(!std::is_polymorphic<CInstance>::value, "the script engine finds the base at the instance's address");

// Records made one after another lie one after another (see Instance_Pool.h),
// and so do the nodes of the lists that hold them. A walk over many of them
// asks for the record some places ahead at the stride between the last two,
// so that it does not wait on each record in turn. A hint only: it reads
// nothing, so any address will do when the records lie elsewhere.
// Eight places cover the memory's latency at the pace of the step's passes.
constexpr uintptr_t kPrefetchDistance = 8;
inline void Prefetch_Ahead(const void *current, const void *next, size_t bytes) {
  const uintptr_t n = reinterpret_cast<uintptr_t>(next);
  const uintptr_t at = n + (n - reinterpret_cast<uintptr_t>(current)) * kPrefetchDistance;
  for (size_t offset = 0; offset < bytes; offset += 64)
    __builtin_prefetch(reinterpret_cast<const void *>(at + offset));
}

// The instance lists whose changes wait for the end of the current pass: the
// instances whose object changed (already carrying the new object index), the
// instances whose activation changed, and those whose depth changed.
struct InstanceDeferredListsRecord {
  List<CInstance> objectChange;
  List<CInstance> activation;
  List<CInstance> depthChange;

  // The activation list holds each instance once. An instance is on it while
  // its i_activationqueued equals the current round, so a room of many
  // instances is queued without a scan of the list per instance; emptying
  // the list starts a new round and reads no instance, so instances deleted
  // meanwhile are never touched.
  uint64_t activationRound = 1;
  void QueueActivation(CInstance *instance);
  bool ActivationQueued(const CInstance *instance) const { return instance->i_activationqueued == activationRound; }
  void ClearActivation() {
    activation.Clear();
    ++activationRound;
  }
};
extern InstanceDeferredListsRecord InstanceDeferredLists;

// The bounding box of an instance from its shape sprite.
void Compute_BoundingBox(CInstance *instance);
bool Collision_Instance(CInstance *a, CInstance *b, bool precise);
struct SpriteRect;
bool EllipseContainsPoint(const SpriteRect &rect, int px, int py);

// The instance of the id in the instance map (Instance_Lists.h); null for a
// negative id or an id not in the map. Marked instances are still found.
CInstance *Instance_Find(int id);
// Calls run with a fresh instance of object 0 and id 0, in no list, made for
// the call and gone after it; gives run's result.
bool Instance_RunOnBlank(bool (*run)(CInstance *instance, void *context), void *context);
