// The misc family: events run from game code, debug messages and dates, plus
// the names of other modules it registers in its fixed order.
#pragma once

#include "Files/Code/Code_Function.h"

#include <cstdint>
#include <ctime>

class CInstance;

// Broken-down dates are local times while set, UTC otherwise.
extern bool DateLocalTime;

// Keeps the external-call built-ins out of the registry while set, as does
// the archive's no-external-calls flag.
extern bool ExternalCallsLocked;

// Datetimes count days since 30 December 1899 UTC. The seconds count is the
// 64-bit time value of the C library, so every date it can break down works.
double DateFromUnix(int64_t seconds);
int64_t DateToUnix(double datetime);
bool Date_BrokenDown(int64_t seconds, std::tm *out);
bool Date_Now(std::tm *out);
bool Date_IsLeapYear(int64_t year);
bool Date_IsValidDate(int64_t day, int64_t month, int64_t year);
int64_t Date_SecondsOfYear(int64_t year, int month, int day, int hour, int minute, int second);

// Seams of the event machinery and the object table, filled by the game loop.
struct MiscEventHooks {
  bool (*objectExists)(int objectIndex);
  int (*parentIndex)(int objectIndex);
  void (*performEventChecked)(CInstance *self, CInstance *other, int objectIndex, int type, int subtype);
  void (*performInstanceEvent)(CInstance *self, CInstance *other, int type, int subtype);
};
extern MiscEventHooks g_MiscEventHooks;

// The renderer's overlay switch word; show_debug_overlay toggles its bit 2.
extern uint32_t *g_DebugOverlayFlags;

// The built-ins of this family that other modules implement (external calls,
// window, program priority, title, variables by name, clipboard): the
// function of that name, or null while its module is absent (then the name
// keeps its place on the shared placeholder).
extern BuiltinFunction (*g_MiscForeignBuiltinHook)(const char *name);
// The table of those functions (Function_MiscForeign.cpp), the hook's filling.
BuiltinFunction MiscForeign_Find(const char *name);

// Variables by name (Function_MiscVariable.cpp).
void F_VariableGlobalExists(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_VariableGlobalGet(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_VariableGlobalArrayGet(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_VariableGlobalArray2Get(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_VariableGlobalSet(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_VariableGlobalArraySet(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_VariableGlobalArray2Set(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_VariableLocalExists(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_VariableLocalGet(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_VariableLocalArrayGet(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_VariableLocalArray2Get(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_VariableLocalSet(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_VariableLocalArraySet(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_VariableLocalArray2Set(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);

void InitMiscFunctions();
