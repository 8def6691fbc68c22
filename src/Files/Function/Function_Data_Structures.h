// The ds_* built-in family: the built-ins over the six handle tables (kept
// with the containers) and the C-level helpers through which other
// subsystems build event maps, lists and queues. The compiled game's grid
// entries are in the public header (Function.h).
#pragma once

#include "Files/Function/Function.h"

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Files/Code/Code.h"
#include "Files/Support/Support.h"
#include "Platform/MemoryManager.h"

// The kind numbers of ds_exists (the ds_type_* constants).
enum DSKind {
  DS_TYPE_MAP = 1,
  DS_TYPE_LIST = 2,
  DS_TYPE_STACK = 3,
  DS_TYPE_QUEUE = 4,
  DS_TYPE_GRID = 5,
  DS_TYPE_PRIORITY = 6,
};

int DS_StackCreate();

// --- grids ------------------------------------------------------------------
// 1 while grid set and get test handles and positions (release mode clears it).
extern uint8_t DS_GridChecks;
// Swaps the registered ds_grid_set and ds_grid_get for the tested (bit 0 set)
// or untested forms.
void DS_SetGridBoundsChecking(int flag);

// --- stacks -----------------------------------------------------------------
// args: argc pointers; args[0] the handle, the rest the values to push.
void StackPushFast(int argc, ScriptValue **args);
ScriptValue *StackPopFast(int handle);

// --- queues -----------------------------------------------------------------
int DS_QueueCreate();
// n pairs follow: (double, const char *); a non-null string is queued as a
// string, else the double as a real.
void DS_QueueEnqueueValues(int handle, int n, ...);
void DS_QueueDequeue(int handle, ScriptValue *out);
int DS_QueueSize(int handle);
void DS_QueueClear(int handle);

// --- maps -------------------------------------------------------------------
// ds_map_secure_save and ds_map_secure_load over the save area.
void DS_MapSecureSave(int handle, const char *fileName);
int DS_MapSecureLoad(const char *fileName);

// --- shared argument readers of the family ------------------------------------
// The handle argument: a real rounded to nearest (halves to even), or
// truncated; the integer kinds are converted and other kinds name nothing (-1).
// Handles and positions are nearly always unmarked whole reals, which are
// their own rounding: those are read here, every other argument by the
// general readers.
__attribute__((cold)) int DS_ArgRoundAny(const ScriptValue &arg);
__attribute__((cold)) int DS_ArgTruncAny(const ScriptValue &arg);
inline bool DS_WholeReal(const ScriptValue &arg, int *whole) {
  if (KindWordOf(arg) != KIND_REAL) return false;
  const double value = arg.real;
#if defined(__SSE2__)
  // The truncating conversion gives the most negative integer for NaN and
  // for values out of range, which then compare unequal (or are that
  // integer): one conversion each way is the whole test.
  *whole = _mm_cvttsd_si32(_mm_set_sd(value));
#else
  if (!(value >= -2147483648.0 && value <= 2147483647.0)) return false;
  *whole = static_cast<int>(value);
#endif
  return static_cast<double>(*whole) == value;
}
inline int DS_ArgRound(const ScriptValue &arg) {
  int whole;
  return __builtin_expect(DS_WholeReal(arg, &whole), 1) ? whole : DS_ArgRoundAny(arg);
}
inline int DS_ArgTrunc(const ScriptValue &arg) {
  int whole;
  return __builtin_expect(DS_WholeReal(arg, &whole), 1) ? whole : DS_ArgTruncAny(arg);
}
// A number argument as a double: NaN for a value that is no number.
double DS_ArgReal(const ScriptValue &arg);

// The grid built-ins, registered with the rest of the family.
void F_DsGridCreate(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridDestroy(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridCopy(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridResize(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridWidth(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridHeight(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridClear(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridSet(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridSetUnchecked(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridSetPre(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridSetPost(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridAdd(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridMultiply(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridSetRegion(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridAddRegion(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridMultiplyRegion(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridSetDisk(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridAddDisk(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridMultiplyDisk(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridSetGridRegion(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridAddGridRegion(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridMultiplyGridRegion(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridGet(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridGetUnchecked(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridGetSum(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridGetMax(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridGetMin(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridGetMean(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridGetDiskSum(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridGetDiskMax(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridGetDiskMin(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridGetDiskMean(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridValueExists(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridValueX(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridValueY(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridValueDiskExists(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridValueDiskX(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridValueDiskY(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridShuffle(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridWrite(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridRead(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
void F_DsGridSort(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args);
