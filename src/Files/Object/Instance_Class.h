// One live instance of an object: the record every event handler sees as self.
//
// This is the record and its field accessors; the room module adds the
// lifecycle (object binding, lists, copying, saving), motion passes and
// collisions on top of it.
#pragma once

#include "Files/Code/ScriptValue.h"
#include "Platform/List.h"

#include <cstdint>

class CVariableList;
class CPhysicsObject;
class CSkeletonInstance;
class CInstance;

struct InstanceBoundingBox {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

constexpr int INSTANCE_ALARM_COUNT = 12;

// Number of variable slots the compiled game's link record declares per
// instance; 0 means instances keep their variables in a CVariableList.
extern int g_InstanceSlotCount;

// What an instance needs of the sprite table and the bounding-box code; the
// sprite and room modules install these. Without them no index names a sprite.
struct InstanceSpriteHooks {
  bool (*exists)(int sprite);
  // Frame count of the instance's (existing) sprite; a skeleton sprite counts
  // the frames of the instance's skeleton state.
  int (*frameCount)(CInstance *instance);
  // The sprite index changed: replace the skeleton state as the sprite needs.
  void (*spriteChanged)(CInstance *instance);
  // Recomputes i_bbox and clears the dirty mark.
  void (*computeBoundingBox)(CInstance *instance);
  // Width, height and origin of an existing sprite.
  bool (*size)(int sprite, int *width, int *height, int *xorigin, int *yorigin);
};
extern InstanceSpriteHooks g_InstanceSpriteHooks;

class CInstance {
public:
  CInstance(float x, float y, int id, int objectIndex, bool addToLists);
  ~CInstance();
  CInstance(const CInstance &) = delete;
  CInstance &operator=(const CInstance &) = delete;

  // --- variables ---------------------------------------------------------
  static CVariableList *GetVariableList(const CInstance *instance) {
    return instance ? instance->i_varlist : nullptr;
  }
  CVariableList *GetVariableList() const { return i_varlist; }
  ScriptValue *GetVariableSlots() const { return i_varslots; }

  // --- identity and flags ------------------------------------------------
  int GetId() const { return i_id; }
  int GetObjectIndex() const { return i_objindex; }
  bool IsMarked() const { return i_marked; }
  bool IsDeactivated() const { return i_deactivated; }
  void SetMarked(bool v) { i_marked = v; }
  void SetDeactivated(bool v) { i_deactivated = v; }
  bool GetSolid() const { return i_solid; }
  bool GetVisible() const { return i_visible; }
  bool GetPersistent() const { return i_persistent; }
  void SetSolid(bool v) { i_solid = v; }
  void SetVisible(bool v) { i_visible = v; }
  void SetPersistent(bool v) { i_persistent = v; }

  // --- position and motion -------------------------------------------------
  float GetX() const { return i_x; }
  float GetY() const { return i_y; }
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
  void SetPosition(float x, float y);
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

  // Fields, in declared order; the compiled game's slot array comes first.
  ScriptValue *i_varslots;
  bool i_bboxdirty;
  bool i_visible;
  bool i_solid;
  bool i_persistent;
  bool i_marked;
  bool i_deactivated;
  int32_t i_id;
  int32_t i_objindex;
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
  float i_x;
  float i_y;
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
  CVariableList *i_varlist;
  int32_t i_pathindex;
  float i_pathposition;
  float i_pathpositionprevious;
  float i_pathspeed;
  float i_pathscale;
  float i_pathorientation;
  int32_t i_pathend;
  int32_t i_timelineindex;
  float i_timelineposition;
  float i_timelinespeed;
  bool i_timelinerunning;
  bool i_timelineloop;
  float i_depth;

private:
  static float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
};

// The instance lists whose changes wait for the end of the current pass: the
// instances whose object changed (already carrying the new object index), the
// instances whose activation changed, and those whose depth changed.
struct InstanceDeferredListsRecord {
  List<CInstance> objectChange;
  List<CInstance> activation;
  List<CInstance> depthChange;
};
extern InstanceDeferredListsRecord InstanceDeferredLists;

// The instance map belongs to the room module, which installs its look-up.
// Null for a negative id, an id not in the map, or while no map is installed;
// marked instances are still found.
extern CInstance *(*g_InstanceFindHook)(int id);
inline CInstance *Instance_Find(int id) { return (id < 0 || g_InstanceFindHook == nullptr) ? nullptr : g_InstanceFindHook(id); }
