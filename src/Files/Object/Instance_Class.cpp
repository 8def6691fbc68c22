#include "Files/Object/Instance_Class.h"

#include "Files/Variable/Variable_Main.h"
#include "Platform/MemoryManager.h"

#include <cmath>

int g_InstanceSlotCount = 0;
InstanceSpriteHooks g_InstanceSpriteHooks = {};
InstanceDeferredListsRecord InstanceDeferredLists;
CInstance *(*g_InstanceFindHook)(int id) = nullptr;

namespace {

const char *const kModule = "Files/Object/Instance_Class";
constexpr double kPi = 3.1415927;

float Nearest(float v) { return std::nearbyint(v); }

// Snaps a value lying within 0.0001 of an integer onto it.
float Snap(float v) {
  float n = Nearest(v);
  return std::fabs(static_cast<double>(v) - static_cast<double>(n)) < 0.0001 ? n : v;
}

bool SpriteExists(int sprite) { return g_InstanceSpriteHooks.exists != nullptr && g_InstanceSpriteHooks.exists(sprite); }

} // namespace

CInstance::CInstance(float x, float y, int id, int objectIndex, bool /*addToLists*/)
    : i_varslots(nullptr), i_bboxdirty(true), i_visible(false), i_solid(false), i_persistent(false),
      i_marked(false), i_deactivated(false), i_id(id), i_objindex(objectIndex), i_physics(nullptr),
      i_skeleton(nullptr), i_spriteindex(-1), i_imageindex(0.0f), i_imagespeed(1.0f), i_imagescalex(1.0f),
      i_imagescaley(1.0f), i_imageangle(0.0f), i_imagealpha(1.0f), i_imageblend(0xFFFFFFu), i_maskindex(-1), i_x(x),
      i_y(y), i_xstart(x), i_ystart(y), i_xprevious(x), i_yprevious(y), i_direction(0.0f), i_speed(0.0f),
      i_friction(0.0f), i_gravitydir(270.0f), i_gravity(0.0f), i_hspeed(0.0f), i_vspeed(0.0f), i_bbox{0, 0, 0, 0},
      i_varlist(nullptr), i_pathindex(-1), i_pathposition(0.0f), i_pathpositionprevious(0.0f), i_pathspeed(0.0f),
      i_pathscale(1.0f), i_pathorientation(0.0f), i_pathend(0), i_timelineindex(-1), i_timelineposition(0.0f),
      i_timelinespeed(1.0f), i_timelinerunning(false), i_timelineloop(false), i_depth(0.0f) {
  for (int &t : i_timer) t = -1;
  // Binding to the object (its sprite, mask, depth and flags) and joining
  // the object's lists are the room module's part of construction.
  if (g_InstanceSlotCount > 0) {
    i_varslots = static_cast<ScriptValue *>(MemoryManager_Alloc(sizeof(ScriptValue) * g_InstanceSlotCount, kModule,
                                                                __LINE__, MEMORY_ZERO_FILL));
  } else {
    i_varlist = new CVariableList();
  }
}

CInstance::~CInstance() {
  if (i_varslots != nullptr) {
    for (int i = 0; i < g_InstanceSlotCount; ++i) FreeValue(i_varslots[i]);
    MemoryManager_Free(i_varslots);
    i_varslots = nullptr;
  }
  delete i_varlist;
  i_varlist = nullptr;
}

void CInstance::SetPosition(float x, float y) {
  if (x == i_x && y == i_y) return;
  i_x = x;
  i_y = y;
  i_bboxdirty = true;
}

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

void CInstance::SetSpeed(float v) {
  if (v == i_speed) return;
  i_speed = v;
  ComputeHVSpeed();
}

void CInstance::SetDirection(float v) {
  while (v < 0.0f) v += 360.0f;
  while (v > 360.0f) v -= 360.0f;
  i_direction = static_cast<float>(std::fmod(static_cast<double>(v), 360.0));
  ComputeHVSpeed();
}

void CInstance::ComputeDirectionSpeed() {
  float direction;
  if (i_hspeed == 0.0f) {
    direction = i_vspeed > 0.0f ? 270.0f : (i_vspeed < 0.0f ? 90.0f : 0.0f);
  } else {
    float a = static_cast<float>(180.0f * std::atan2(i_vspeed, i_hspeed) / static_cast<float>(kPi));
    direction = a <= 0.0f ? -a : 360.0f - a;
  }
  direction = Snap(direction);
  i_direction = static_cast<float>(std::fmod(static_cast<double>(direction), 360.0));
  i_speed = Snap(std::sqrt(i_hspeed * i_hspeed + i_vspeed * i_vspeed));
  i_bboxdirty = true;
}

void CInstance::ComputeHVSpeed() {
  float a = i_direction * static_cast<float>(kPi) / 180.0f;
  i_hspeed = Snap(i_speed * std::cos(a));
  i_vspeed = Snap(-i_speed * std::sin(a));
  i_bboxdirty = true;
}

void CInstance::SetSpriteIndex(int sprite) {
  i_spriteindex = sprite;
  int frames = 0;
  if (SpriteExists(sprite)) {
    if (g_InstanceSpriteHooks.spriteChanged != nullptr) g_InstanceSpriteHooks.spriteChanged(this);
    frames = GetImageNumber();
  }
  if (static_cast<int>(i_imageindex) >= frames) i_imageindex = 0.0f;
  i_bboxdirty = true;
}

int CInstance::GetImageNumber() {
  if (!SpriteExists(i_spriteindex) || g_InstanceSpriteHooks.frameCount == nullptr) return 0;
  return g_InstanceSpriteHooks.frameCount(this);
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

const InstanceBoundingBox &CInstance::GetBoundingBox() {
  if (i_bboxdirty && g_InstanceSpriteHooks.computeBoundingBox != nullptr) g_InstanceSpriteHooks.computeBoundingBox(this);
  return i_bbox;
}
