// The built-in variable table: each entry's index is the variable's id, and
// it carries the routines that read and write the variable, so built-in and
// user variables go through the same access calls.
#pragma once

#include "Files/Variable/ScriptValue.h"

#include <cstdint>
#include <ctime>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class CInstance;

// Ids 0..9999 are built-in variables (the index in the built-in table), ids
// from 100000 up are user variables.
constexpr int VARIABLE_BUILTIN_LIMIT = 10000;
constexpr int VARIABLE_USER_BASE = 100000;

using BuiltinVariableGetter = bool (*)(CInstance *self, int index, ScriptValue *out);
using BuiltinVariableSetter = bool (*)(CInstance *self, int index, const ScriptValue *value);

// Built-ins the access calls read and write themselves, without their
// routines, because game code touches them most: what they do is exactly
// what the routines registered with them do.
enum BuiltinVariableDirect : uint8_t { BUILTIN_DIRECT_NONE, BUILTIN_DIRECT_X, BUILTIN_DIRECT_Y };

struct BuiltinVariable {
  char *name; // owned copy
  BuiltinVariableGetter getter;
  BuiltinVariableSetter setter; // null: read-only
  bool canSet;
  BuiltinVariableDirect direct; // set by the registration of the routines it stands for
};

constexpr int BUILTIN_VARIABLE_CAPACITY = 500;

// Read directly by the remote debugger to list the built-in variables.
extern BuiltinVariable g_BuiltinVariables[BUILTIN_VARIABLE_CAPACITY];
extern int g_BuiltinVariableCount;

void Variable_RegisterBuiltin(const char *name, BuiltinVariableGetter getter, BuiltinVariableSetter setter,
                              BuiltinVariableDirect direct = BUILTIN_DIRECT_NONE);
int Variable_BuiltinFind(const char *name);
const char *Variable_BuiltinName(int index);
// Empties the table of built-in variables; the game loop fills it again
// (InitVariables, Run_Variables.h), in the order that gives their ids.
void Variable_ClearBuiltins();
void Variable_Shutdown();

// --- conventions shared by the getters and setters --------------------------------
// The element number of an array-like built-in: outside 0..count-1 (no index,
// a 2-D index) it is element 0.
inline int BuiltinElement(int index, int count) { return (index >= 0 && index < count) ? index : 0; }
// Integers take the nearest integer, ties to even (the current rounding mode).
int BuiltinRound(const ScriptValue *value);
// Flags are set when the rounded value exceeds 0.5.
bool BuiltinFlag(const ScriptValue *value);
// What *out = MakeReal(d) leaves, written as one 16-byte store: the engines
// read the value back whole at once, which two narrower stores would stall.
inline void StoreWholeReal(ScriptValue *out, double d) {
#if defined(__SSE2__)
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_castpd_si128(_mm_set_sd(d)));
#else
  *out = MakeReal(d);
#endif
}
// Fills out with a real (what it held released) / a fresh copy of the string
// (null reads as empty).
inline void BuiltinSetReal(ScriptValue *out, double d) {
  const int kind = KindOf(*out);
  if (kind == KIND_STRING || kind == KIND_ARRAY) FreeValue(*out);
  StoreWholeReal(out, d);
}
void BuiltinSetText(ScriptValue *out, const char *text);

// --- state owned by subsystems built later ---------------------------------------
// Each subsystem installs its entries; a built-in variable whose service is
// missing fails its read or write (the caller reports it) instead of
// inventing a value.

// Scalar fields of the current room, and fields of its background and view
// slots (slot 0..7).
enum RoomVariableField {
  ROOMF_WIDTH,
  ROOMF_HEIGHT,
  ROOMF_SPEED,
  ROOMF_PERSISTENT,
  ROOMF_COLOUR,
  ROOMF_SHOWCOLOUR,
  ROOMF_VIEWS_ENABLED
};
enum BackgroundVariableField {
  BACKF_VISIBLE,
  BACKF_FOREGROUND,
  BACKF_INDEX,
  BACKF_X,
  BACKF_Y,
  BACKF_HTILED,
  BACKF_VTILED,
  BACKF_XSCALE,
  BACKF_YSCALE,
  BACKF_HSPEED,
  BACKF_VSPEED,
  BACKF_BLEND,
  BACKF_ALPHA
};
enum ViewVariableField {
  VIEWF_VISIBLE,
  VIEWF_XVIEW,
  VIEWF_YVIEW,
  VIEWF_WVIEW,
  VIEWF_HVIEW,
  VIEWF_XPORT,
  VIEWF_YPORT,
  VIEWF_WPORT,
  VIEWF_HPORT,
  VIEWF_ANGLE,
  VIEWF_HBORDER,
  VIEWF_VBORDER,
  VIEWF_HSPEED,
  VIEWF_VSPEED,
  VIEWF_OBJECT,
  VIEWF_SURFACE_ID
};
enum RoomVariableRecord { ROOM_RECORD_ROOM, ROOM_RECORD_BACKGROUND, ROOM_RECORD_VIEW };

struct BuiltinVariableHooks {
  // Rooms: false when there is no current room. Numbers travel as doubles
  // already converted to the field's kind (an int, a single, 0/1 for a flag;
  // colours as unsigned 32-bit).
  bool (*roomGet)(int record, int slot, int field, double *out);
  bool (*roomSet)(int record, int slot, int field, double value);
  bool (*roomGetCaption)(const char **caption);
  bool (*roomSetCaption)(const char *caption); // the room keeps its own copy
  int (*roomFirst)();
  int (*roomLast)();
  void (*roomGoto)(int room, int transition); // Command_RoomGoto
  void (*performEventAll)(int type, int subtype);
  // Backgrounds: the size of a background resource; false when none.
  bool (*backgroundSize)(int background, int *width, int *height);

  // Archive header.
  bool (*debugBuild)();
  int (*gameId)();
  const char *(*displayName)(); // null until the header gives one
  const char *(*projectName)();

  // Renderer.
  float (*fpsReal)();
  int (*applicationSurface)();

  // Process: the path of the running executable.
  const char *(*exePath)();
  // Value built-ins: the date as date_set_timezone chose (null: local time).
  bool (*dateNow)(std::tm *out);

  // Physics: the phy_* variables (PhysicsVariable). The body variables are
  // only asked for an instance that has a physics object; the hook answers
  // false where it also needs the room's world and there is none.
  bool (*physicsGet)(CInstance *self, int variable, int index, ScriptValue *out);
  bool (*physicsSet)(CInstance *self, int variable, double value);

  // Platform family (os_type ... browser_height, PlatformVariable).
  bool (*platformGet)(int variable, ScriptValue *out);
};
extern BuiltinVariableHooks g_BuiltinVariableHooks;

enum PhysicsVariable {
  PHYV_ROTATION,
  PHYV_POSITION_X,
  PHYV_POSITION_Y,
  PHYV_ANGULAR_VELOCITY,
  PHYV_LINEAR_VELOCITY_X,
  PHYV_LINEAR_VELOCITY_Y,
  PHYV_SPEED_X,
  PHYV_SPEED_Y,
  PHYV_ANGULAR_DAMPING,
  PHYV_LINEAR_DAMPING,
  PHYV_BULLET,
  PHYV_FIXED_ROTATION,
  PHYV_ACTIVE,
  PHYV_MASS,
  PHYV_INERTIA,
  PHYV_COM_X,
  PHYV_COM_Y,
  PHYV_SPEED,
  PHYV_DYNAMIC,
  PHYV_KINEMATIC,
  PHYV_SLEEPING,
  PHYV_POSITION_XPREVIOUS,
  PHYV_POSITION_YPREVIOUS,
  PHYV_COLLISION_POINTS,
  PHYV_COLLISION_X,
  PHYV_COLLISION_Y,
  PHYV_COL_NORMAL_X,
  PHYV_COL_NORMAL_Y
};
enum PlatformVariable {
  PLATV_OS_TYPE,
  PLATV_OS_DEVICE,
  PLATV_OS_VERSION,
  PLATV_OS_BROWSER,
  PLATV_BROWSER_WIDTH,
  PLATV_BROWSER_HEIGHT
};

// Plain state of other subsystems that the built-in variables read.
extern int AsyncLoadMap; // ds_map of the asynchronous event being performed, -1 outside
extern int IAPEventMap;  // ds_map of the in-app purchase event, -1 when none
