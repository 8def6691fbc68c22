// The misc family: events run from game code, debug messages and dates, plus
// the names of other modules it registers in its fixed order.
#pragma once

#include "Files/Function/Function.h"

#include "Files/Code/Code.h"

#include <cstdint>
#include <ctime>

class CInstance;

// Broken-down dates are local times while set, UTC otherwise.
extern bool DateLocalTime;

// Datetimes count days since 30 December 1899 UTC. The seconds count is the
// 64-bit time value of the C library, so every date it can break down works.
double DateFromUnix(int64_t seconds);
int64_t DateToUnix(double datetime);
bool Date_BrokenDown(int64_t seconds, std::tm *out);
bool Date_Now(std::tm *out);
bool Date_IsLeapYear(int64_t year);
bool Date_IsValidDate(int64_t day, int64_t month, int64_t year);
int64_t Date_SecondsOfYear(int64_t year, int month, int day, int hour, int minute, int second);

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

// External library calls (Function_MiscExternal.cpp).
#define QF_EXTERNAL_BUILTIN(name) \
  void name(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
QF_EXTERNAL_BUILTIN(F_ExternalDefine)
QF_EXTERNAL_BUILTIN(F_ExternalCall)
QF_EXTERNAL_BUILTIN(F_ExternalFree)
QF_EXTERNAL_BUILTIN(F_ExternalDefine0)
QF_EXTERNAL_BUILTIN(F_ExternalCall0)
QF_EXTERNAL_BUILTIN(F_ExternalDefine1)
QF_EXTERNAL_BUILTIN(F_ExternalCall1)
QF_EXTERNAL_BUILTIN(F_ExternalDefine2)
QF_EXTERNAL_BUILTIN(F_ExternalCall2)
QF_EXTERNAL_BUILTIN(F_ExternalDefine3)
QF_EXTERNAL_BUILTIN(F_ExternalCall3)
QF_EXTERNAL_BUILTIN(F_ExternalDefine4)
QF_EXTERNAL_BUILTIN(F_ExternalCall4)
QF_EXTERNAL_BUILTIN(F_ExternalDefine5)
QF_EXTERNAL_BUILTIN(F_ExternalCall5)
QF_EXTERNAL_BUILTIN(F_ExternalDefine6)
QF_EXTERNAL_BUILTIN(F_ExternalCall6)
QF_EXTERNAL_BUILTIN(F_ExternalDefine7)
QF_EXTERNAL_BUILTIN(F_ExternalCall7)
QF_EXTERNAL_BUILTIN(F_ExternalDefine8)
QF_EXTERNAL_BUILTIN(F_ExternalCall8)
#undef QF_EXTERNAL_BUILTIN
