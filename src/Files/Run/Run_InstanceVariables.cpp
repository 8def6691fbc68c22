// The built-in variables of one instance (self of the access), and the few
// instance-independent values that share their list.
#include "Files/Object/Object.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Variables.h"
#include "Files/Variable/Variable.h"

#include <cmath>
#include <type_traits>

// Gives scripts their built-in variables of an instance: getters and setters behind a table of
// names, which Run_RegisterInstanceVariables hands to the variable registry row by row. An access
// arrives with the instance, an array index and a ScriptValue; the routine converts between the
// script's real and the float, int or bool that CInstance keeps, and returns false when it could
// not serve the access. Plain variables are made from templates that take a CInstance accessor as
// their argument, while those with extra rules have routines of their own. Physics variables pass
// through g_BuiltinVariableHooks, and a few rows report globals or constants without looking at
// the instance.
int AsyncLoadMap = -1;
// Like the map above, this starts at -1 and its getter reports it as it stands, so scripts read -1
// until something is stored here. Both stand outside the unnamed namespace so that other sources
// can set them; their table rows have no setter.
int IAPEventMap = -1;

namespace {

using FloatSet = void (CInstance::*)(float);
using IntSet = void (CInstance::*)(int);
using FlagGet = bool (CInstance::*)() const;
using FlagSet = void (CInstance::*)(bool);

// Form R: narrowed to single precision, then the nearest integer.
int RoundSingle(const ScriptValue *v) { return static_cast<int>(std::lrint(static_cast<float>(v->real))); }

// The getters of floats and integers are accessors of CInstance or of its
// base, the part the script engine reads (x, y, id, object_index); each is
// called on the record it belongs to.
template <typename Accessor> struct AccessorOf;
// Splits the type of a const getter without arguments into the class that declares it and the type
// it returns. A getter inherited from a base has the base in its pointer type, even when written
// as &CInstance::GetX, which is how the right record is found. A non-const getter does not match
// and fails to compile.
template <typename Record, typename T> struct AccessorOf<T (Record::*)() const> {
  using record = Record;
  using value = T;
};
// The assertion stops an int accessor from being used with GetFloat, or a float one with GetInt,
// where the value would otherwise convert without notice.
template <auto G, typename T> T Read(const CInstance *self) {
  static_assert(std::is_same<typename AccessorOf<decltype(G)>::value, T>::value, "an accessor of that type");
  // The implicit conversion from CInstance to the declaring class happens here, so no cast is
  // needed and an unrelated class would not compile.
  const typename AccessorOf<decltype(G)>::record *record = self;
  return (record->*G)();
}
// The index parameter is unnamed because these variables are scalars: an index given with the
// access has no effect. Without an instance, out is left untouched.
template <auto G> bool GetFloat(CInstance *self, int, ScriptValue *out) {
  if (self == nullptr) return false;
  BuiltinSetReal(out, Read<G, float>(self));
  return true;
}
// Integers go out as reals too, through the same BuiltinSetReal call as the floats.
template <auto G> bool GetInt(CInstance *self, int, ScriptValue *out) {
  if (self == nullptr) return false;
  BuiltinSetReal(out, Read<G, int>(self));
  return true;
}
// The accessor is typed FlagGet rather than auto, so it must be declared in CInstance itself: a
// pointer to a base's member is not converted when used as a template argument. The setter
// templates have the same limit.
template <FlagGet G> bool GetFlag(CInstance *self, int, ScriptValue *out) {
  if (self == nullptr) return false;
  BuiltinSetReal(out, (self->*G)() ? 1.0 : 0.0);
  return true;
}
// Form S, or a setter of CInstance taking the single.
template <FloatSet S> bool SetFloat(CInstance *self, int, const ScriptValue *v) {
  // After this check the real is narrowed to single precision, so a script that writes 0.1 hands
  // the setter about 0.100000001.
  if (self == nullptr) return false;
  (self->*S)(static_cast<float>(v->real));
  return true;
}
// Form R.
template <IntSet S> bool SetRounded(CInstance *self, int, const ScriptValue *v) {
  // RoundSingle uses lrint, which in the default rounding mode sends ties to the even neighbour:
  // 2.5 becomes 2 and 3.5 becomes 4.
  if (self == nullptr) return false;
  (self->*S)(RoundSingle(v));
  return true;
}
// Form F: set unless the single rounds to 0.
template <FlagSet S> bool SetFlagNonZero(CInstance *self, int, const ScriptValue *v) {
  // The test follows the rounding, so 0.4 and 0.5 both clear the flag, while 0.6 and -1 set it.
  if (self == nullptr) return false;
  (self->*S)(RoundSingle(v) != 0);
  return true;
}
// Form T: the rounded value must exceed 0.5.
template <FlagSet S> bool SetFlagRounded(CInstance *self, int, const ScriptValue *v) {
  // BuiltinFlag decides here instead of the nonzero test above, so the two forms part on negative
  // numbers: by the rule stated above, -1 clears this flag but sets one written through
  // SetFlagNonZero.
  if (self == nullptr) return false;
  (self->*S)(BuiltinFlag(v));
  return true;
}

// --- position ------------------------------------------------------------------------

bool SV_X(CInstance *self, int, const ScriptValue *v) {
  if (self == nullptr) return false;
  // SetPosition takes both coordinates, so the current y is passed back to change x alone.
  self->SetPosition(static_cast<float>(v->real), self->GetY());
  return true;
}
bool SV_Y(CInstance *self, int, const ScriptValue *v) {
  if (self == nullptr) return false;
  // The mirror of SV_X: x is passed back as it stands.
  self->SetPosition(self->GetX(), static_cast<float>(v->real));
  return true;
}

// --- alarms and depth --------------------------------------------------------------------

bool GV_Alarm(CInstance *self, int index, ScriptValue *out) {
  if (self == nullptr) return false;
  // The index matters here, unlike in the scalar getters. Getter and setter both pass it through
  // BuiltinElement with the same count, so a read and a write of one index reach the same alarm.
  BuiltinSetReal(out, self->GetAlarm(BuiltinElement(index, INSTANCE_ALARM_COUNT)));
  return true;
}
bool SV_Alarm(CInstance *self, int index, const ScriptValue *v) {
  if (self == nullptr) return false;
  // Alarms are stored as whole numbers: writing 29.6 sets 30.
  self->SetAlarm(BuiltinElement(index, INSTANCE_ALARM_COUNT), RoundSingle(v));
  return true;
}

// A new depth takes effect in the room's depth-sorted list when the deferred
// changes are applied.
bool SV_Depth(CInstance *self, int, const ScriptValue *v) {
  if (self == nullptr) return false;
  // Narrowed before the comparison, so that like is compared with like. A real of 0.1 would never
  // equal the single stored for it, and each repeated write would count as a change.
  float depth = static_cast<float>(v->real);
  // Writing the depth the instance already has still succeeds, but queues nothing.
  if (depth == self->GetDepth()) return true;
  self->SetDepth(depth);
  // The new depth is already stored at this point, so a read straight after the write sees it;
  // only the place in the sorted list waits. The queue receives the instance, not the depth.
  InstanceDeferredLists.depthChange.AddUnique(self);
  return true;
}

// Shared body of the four edge getters; the member pointer picks which edge of the box is
// reported.
bool GV_BBox(CInstance *self, ScriptValue *out, int InstanceBoundingBox::*edge) {
  if (self == nullptr) return false;
  BuiltinSetReal(out, self->GetBoundingBox().*edge);
  return true;
}
// The table needs functions with the getter signature, which GV_BBox lacks, so each edge has a
// thin wrapper that fixes the member pointer and drops the index.
bool GV_BBoxLeft(CInstance *self, int, ScriptValue *out) { return GV_BBox(self, out, &InstanceBoundingBox::left); }
bool GV_BBoxRight(CInstance *self, int, ScriptValue *out) { return GV_BBox(self, out, &InstanceBoundingBox::right); }
bool GV_BBoxTop(CInstance *self, int, ScriptValue *out) { return GV_BBox(self, out, &InstanceBoundingBox::top); }
bool GV_BBoxBottom(CInstance *self, int, ScriptValue *out) {
  return GV_BBox(self, out, &InstanceBoundingBox::bottom);
}

// --- sprite and image ----------------------------------------------------------------------

bool GV_ImageSingle(CInstance *self, int, ScriptValue *out) {
  if (self == nullptr) return false;
  // Reads as -1 while the image has any nonzero speed, backwards included, and as the current
  // frame index when it stands still.
  BuiltinSetReal(out, self->GetImageSpeed() != 0.0f ? -1.0 : static_cast<double>(self->GetImageIndex()));
  return true;
}
bool SV_ImageSingle(CInstance *self, int, const ScriptValue *v) {
  if (self == nullptr) return false;
  // A negative value restarts the animation at speed 1, whatever the speed was before, and leaves
  // the current frame alone.
  if (v->real < 0.0) {
    self->SetImageSpeed(1.0f);
  } else {
    // Zero or more freezes the image on that frame: writing 3 sets index 3 and speed 0, after
    // which the getter reports the index instead of -1.
    self->SetImageIndex(static_cast<float>(v->real));
    self->SetImageSpeed(0.0f);
  }
  return true;
}

bool GV_ImageNumber(CInstance *self, int, ScriptValue *out) {
  if (self == nullptr) return false;
  BuiltinSetReal(out, self->GetImageNumber());
  return true;
}

// Size or origin of the instance's sprite times its scale; 0 without a sprite.
enum SpriteMeasure { SPRITE_WIDTH, SPRITE_HEIGHT, SPRITE_XOFFSET, SPRITE_YOFFSET };
// The measure is a template argument, so each of the four table rows gets its own function with
// the plain getter signature.
template <SpriteMeasure M> bool GV_SpriteMeasure(CInstance *self, int, ScriptValue *out) {
  if (self == nullptr) return false;
  int width = 0, height = 0, xorigin = 0, yorigin = 0;
  bool known = self->GetSpriteSize(&width, &height, &xorigin, &yorigin);
  float result = 0.0f;
  // When no size is known the result stays 0 and the read still succeeds; only a missing instance
  // makes it fail.
  if (known) {
    // Widths and x origins use the x scale, heights and y origins the y scale. The sign is kept,
    // so a 32 pixel wide sprite at x scale -2 has a sprite_width of -64.
    switch (M) {
    case SPRITE_WIDTH: result = static_cast<float>(width) * self->GetImageXScale(); break;
    case SPRITE_HEIGHT: result = static_cast<float>(height) * self->GetImageYScale(); break;
    case SPRITE_XOFFSET: result = static_cast<float>(xorigin) * self->GetImageXScale(); break;
    case SPRITE_YOFFSET: result = static_cast<float>(yorigin) * self->GetImageYScale(); break;
    }
  }
  BuiltinSetReal(out, result);
  return true;
}

bool GV_ImageBlend(CInstance *self, int, ScriptValue *out) {
  if (self == nullptr) return false;
  BuiltinSetReal(out, static_cast<double>(self->GetImageBlend()));
  return true;
}
bool SV_ImageBlend(CInstance *self, int, const ScriptValue *v) {
  if (self == nullptr) return false;
  // A single holds every whole number up to 16777216 exactly, so a 24-bit colour such as 16777215
  // survives the narrowing. The result of lrint goes straight to unsigned, not through int as
  // RoundSingle would take it.
  self->SetImageBlend(static_cast<uint32_t>(std::lrint(static_cast<float>(v->real))));
  return true;
}

// --- asynchronous event data and instance-independent values ------------------------------------

bool GV_AsyncLoad(CInstance *, int, ScriptValue *out) {
  // No instance check, since the value does not belong to one: the read succeeds even when self is
  // null.
  BuiltinSetReal(out, AsyncLoadMap);
  return true;
}
bool GV_IapData(CInstance *, int, ScriptValue *out) {
  BuiltinSetReal(out, IAPEventMap);
  return true;
}
bool GV_DisplayAA(CInstance *, int, ScriptValue *out) {
  // A fixed answer, as is the 1 of webgl_enabled below; neither depends on any state.
  BuiltinSetReal(out, 0.0);
  return true;
}
bool GV_DeltaTime(CInstance *, int, ScriptValue *out) {
  // Passed on in whatever unit RunState keeps; nothing is scaled here.
  BuiltinSetReal(out, static_cast<double>(RunState.deltaTime));
  return true;
}
bool GV_WebGLEnabled(CInstance *, int, ScriptValue *out) {
  BuiltinSetReal(out, 1.0);
  return true;
}

// --- physics ---------------------------------------------------------------------------------------

// Body variables need the instance's physics object; the contact variables
// only the room's world, which the physics service checks.
template <PhysicsVariable P, bool NeedsBody = true> bool GV_Physics(CInstance *self, int index, ScriptValue *out) {
  // NeedsBody set to false drops only the body test; an instance is still required, because it is
  // handed to the hook. The null test comes first so that GetPhysicsObject is not called on a null
  // pointer.
  if (self == nullptr || (NeedsBody && self->GetPhysicsObject() == nullptr)) return false;
  // The hook is a pointer that may be unset, in which case the read fails like one without a body.
  if (g_BuiltinVariableHooks.physicsGet == nullptr) return false;
  return g_BuiltinVariableHooks.physicsGet(self, P, index, out);
}
template <PhysicsVariable P> bool SV_Physics(CInstance *self, int, const ScriptValue *v) {
  // Every physics write needs a body, so there is no NeedsBody switch here. The contact variables
  // have no setter in the table.
  if (self == nullptr || self->GetPhysicsObject() == nullptr) return false;
  if (g_BuiltinVariableHooks.physicsSet == nullptr) return false;
  // The real goes on at full precision, without the narrowing that SetFloat does, and the hook's
  // own result becomes the result of the write.
  return g_BuiltinVariableHooks.physicsSet(self, P, v->real);
}
// Form P: the flag is (the real > 0.5), no rounding.
template <PhysicsVariable P> bool SV_PhysicsFlag(CInstance *self, int, const ScriptValue *v) {
  if (self == nullptr || self->GetPhysicsObject() == nullptr) return false;
  if (g_BuiltinVariableHooks.physicsSet == nullptr) return false;
  // The hook takes a real, so the flag is sent as 1 or 0. Here 0.5 and -1 give 0 and 0.6 gives 1,
  // which differs from SetFlagNonZero for negative numbers.
  return g_BuiltinVariableHooks.physicsSet(self, P, v->real > 0.5 ? 1.0 : 0.0);
}

// One table row, filled by position: name, getter, setter, direct. A null setter marks a variable
// with no write routine, and rows that leave out the last field get BUILTIN_DIRECT_NONE.
struct Registration {
  const char *name;
  BuiltinVariableGetter getter;
  BuiltinVariableSetter setter;
  BuiltinVariableDirect direct = BUILTIN_DIRECT_NONE;
};

// x and y are read and written by the access calls as their routines here do.
const Registration kInstanceBuiltins[] = {
    {"x", GetFloat<&CInstance::GetX>, SV_X, BUILTIN_DIRECT_X},
    {"y", GetFloat<&CInstance::GetY>, SV_Y, BUILTIN_DIRECT_Y},
    {"xprevious", GetFloat<&CInstance::GetXPrevious>, SetFloat<&CInstance::SetXPrevious>},
    {"yprevious", GetFloat<&CInstance::GetYPrevious>, SetFloat<&CInstance::SetYPrevious>},
    {"xstart", GetFloat<&CInstance::GetXStart>, SetFloat<&CInstance::SetXStart>},
    {"ystart", GetFloat<&CInstance::GetYStart>, SetFloat<&CInstance::SetYStart>},
    {"hspeed", GetFloat<&CInstance::GetHSpeed>, SetFloat<&CInstance::SetHSpeed>},
    {"vspeed", GetFloat<&CInstance::GetVSpeed>, SetFloat<&CInstance::SetVSpeed>},
    {"direction", GetFloat<&CInstance::GetDirection>, SetFloat<&CInstance::SetDirection>},
    {"speed", GetFloat<&CInstance::GetSpeed>, SetFloat<&CInstance::SetSpeed>},
    {"friction", GetFloat<&CInstance::GetFriction>, SetFloat<&CInstance::SetFriction>},
    {"gravity", GetFloat<&CInstance::GetGravity>, SetFloat<&CInstance::SetGravity>},
    {"gravity_direction", GetFloat<&CInstance::GetGravityDirection>, SetFloat<&CInstance::SetGravityDirection>},
    {"object_index", GetInt<&CInstance::GetObjectIndex>, nullptr},
    {"id", GetInt<&CInstance::GetId>, nullptr},
    {"alarm", GV_Alarm, SV_Alarm},
    {"solid", GetFlag<&CInstance::GetSolid>, SetFlagNonZero<&CInstance::SetSolid>},
    {"visible", GetFlag<&CInstance::GetVisible>, SetFlagNonZero<&CInstance::SetVisible>},
    {"persistent", GetFlag<&CInstance::GetPersistent>, SetFlagNonZero<&CInstance::SetPersistent>},
    {"depth", GetFloat<&CInstance::GetDepth>, SV_Depth},
    {"bbox_left", GV_BBoxLeft, nullptr},
    {"bbox_right", GV_BBoxRight, nullptr},
    {"bbox_top", GV_BBoxTop, nullptr},
    {"bbox_bottom", GV_BBoxBottom, nullptr},
    {"sprite_index", GetInt<&CInstance::GetSpriteIndex>, SetRounded<&CInstance::SetSpriteIndex>},
    {"image_index", GetFloat<&CInstance::GetImageIndex>, SetFloat<&CInstance::SetImageIndex>},
    {"image_single", GV_ImageSingle, SV_ImageSingle},
    {"image_number", GV_ImageNumber, nullptr},
    {"sprite_width", GV_SpriteMeasure<SPRITE_WIDTH>, nullptr},
    {"sprite_height", GV_SpriteMeasure<SPRITE_HEIGHT>, nullptr},
    {"sprite_xoffset", GV_SpriteMeasure<SPRITE_XOFFSET>, nullptr},
    {"sprite_yoffset", GV_SpriteMeasure<SPRITE_YOFFSET>, nullptr},
    {"image_xscale", GetFloat<&CInstance::GetImageXScale>, SetFloat<&CInstance::SetImageXScale>},
    {"image_yscale", GetFloat<&CInstance::GetImageYScale>, SetFloat<&CInstance::SetImageYScale>},
    {"image_angle", GetFloat<&CInstance::GetImageAngle>, SetFloat<&CInstance::SetImageAngle>},
    {"image_alpha", GetFloat<&CInstance::GetImageAlpha>, SetFloat<&CInstance::SetImageAlpha>},
    {"image_blend", GV_ImageBlend, SV_ImageBlend},
    {"image_speed", GetFloat<&CInstance::GetImageSpeed>, SetFloat<&CInstance::SetImageSpeed>},
    {"mask_index", GetInt<&CInstance::GetMaskIndex>, SetRounded<&CInstance::SetMaskIndex>},
    {"path_index", GetInt<&CInstance::GetPathIndex>, nullptr},
    {"path_position", GetFloat<&CInstance::GetPathPosition>, SetFloat<&CInstance::SetPathPosition>},
    {"path_positionprevious", GetFloat<&CInstance::GetPathPositionPrevious>,
     SetFloat<&CInstance::SetPathPositionPrevious>},
    {"path_speed", GetFloat<&CInstance::GetPathSpeed>, SetFloat<&CInstance::SetPathSpeed>},
    {"path_scale", GetFloat<&CInstance::GetPathScale>, SetFloat<&CInstance::SetPathScale>},
    {"path_orientation", GetFloat<&CInstance::GetPathOrientation>, SetFloat<&CInstance::SetPathOrientation>},
    {"path_endaction", GetInt<&CInstance::GetPathEndAction>, SetRounded<&CInstance::SetPathEndAction>},
    {"timeline_index", GetInt<&CInstance::GetTimelineIndex>, SetRounded<&CInstance::SetTimelineIndex>},
    {"timeline_position", GetFloat<&CInstance::GetTimelinePosition>, SetFloat<&CInstance::SetTimelinePosition>},
    {"timeline_speed", GetFloat<&CInstance::GetTimelineSpeed>, SetFloat<&CInstance::SetTimelineSpeed>},
    {"timeline_running", GetFlag<&CInstance::GetTimelineRunning>, SetFlagRounded<&CInstance::SetTimelineRunning>},
    {"timeline_loop", GetFlag<&CInstance::GetTimelineLoop>, SetFlagRounded<&CInstance::SetTimelineLoop>},
    {"async_load", GV_AsyncLoad, nullptr},
    {"iap_data", GV_IapData, nullptr},
    {"phy_rotation", GV_Physics<PHYV_ROTATION>, SV_Physics<PHYV_ROTATION>},
    {"phy_position_x", GV_Physics<PHYV_POSITION_X>, SV_Physics<PHYV_POSITION_X>},
    {"phy_position_y", GV_Physics<PHYV_POSITION_Y>, SV_Physics<PHYV_POSITION_Y>},
    {"phy_angular_velocity", GV_Physics<PHYV_ANGULAR_VELOCITY>, SV_Physics<PHYV_ANGULAR_VELOCITY>},
    {"phy_linear_velocity_x", GV_Physics<PHYV_LINEAR_VELOCITY_X>, SV_Physics<PHYV_LINEAR_VELOCITY_X>},
    {"phy_linear_velocity_y", GV_Physics<PHYV_LINEAR_VELOCITY_Y>, SV_Physics<PHYV_LINEAR_VELOCITY_Y>},
    {"phy_speed_x", GV_Physics<PHYV_SPEED_X>, SV_Physics<PHYV_SPEED_X>},
    {"phy_speed_y", GV_Physics<PHYV_SPEED_Y>, SV_Physics<PHYV_SPEED_Y>},
    {"phy_angular_damping", GV_Physics<PHYV_ANGULAR_DAMPING>, SV_Physics<PHYV_ANGULAR_DAMPING>},
    {"phy_linear_damping", GV_Physics<PHYV_LINEAR_DAMPING>, SV_Physics<PHYV_LINEAR_DAMPING>},
    {"phy_bullet", GV_Physics<PHYV_BULLET>, SV_PhysicsFlag<PHYV_BULLET>},
    {"phy_fixed_rotation", GV_Physics<PHYV_FIXED_ROTATION>, SV_PhysicsFlag<PHYV_FIXED_ROTATION>},
    {"phy_active", GV_Physics<PHYV_ACTIVE>, SV_PhysicsFlag<PHYV_ACTIVE>},
    {"phy_mass", GV_Physics<PHYV_MASS>, nullptr},
    {"phy_inertia", GV_Physics<PHYV_INERTIA>, nullptr},
    {"phy_com_x", GV_Physics<PHYV_COM_X>, nullptr},
    {"phy_com_y", GV_Physics<PHYV_COM_Y>, nullptr},
    {"phy_speed", GV_Physics<PHYV_SPEED>, nullptr},
    {"phy_dynamic", GV_Physics<PHYV_DYNAMIC>, nullptr},
    {"phy_kinematic", GV_Physics<PHYV_KINEMATIC>, nullptr},
    {"phy_sleeping", GV_Physics<PHYV_SLEEPING>, nullptr},
    {"phy_position_xprevious", GV_Physics<PHYV_POSITION_XPREVIOUS>, nullptr},
    {"phy_position_yprevious", GV_Physics<PHYV_POSITION_YPREVIOUS>, nullptr},
    {"phy_collision_points", GV_Physics<PHYV_COLLISION_POINTS, false>, nullptr},
    {"phy_collision_x", GV_Physics<PHYV_COLLISION_X, false>, nullptr},
    {"phy_collision_y", GV_Physics<PHYV_COLLISION_Y, false>, nullptr},
    {"phy_col_normal_x", GV_Physics<PHYV_COL_NORMAL_X, false>, nullptr},
    {"phy_col_normal_y", GV_Physics<PHYV_COL_NORMAL_Y, false>, nullptr},
    {"display_aa", GV_DisplayAA, nullptr},
    {"delta_time", GV_DeltaTime, nullptr},
    {"webgl_enabled", GV_WebGLEnabled, nullptr},
};
// Adding or removing a row stops the build until this number is changed too, so the set of
// variables cannot shift by accident.
static_assert(sizeof(kInstanceBuiltins) / sizeof(kInstanceBuiltins[0]) == 84, "84 instance built-in variables");

} // namespace

// Registers the rows in table order. The names are string literals and the table is static, so
// both last as long as the program.
void Run_RegisterInstanceVariables() {
  for (const Registration &r : kInstanceBuiltins) Variable_RegisterBuiltin(r.name, r.getter, r.setter, r.direct);
}
