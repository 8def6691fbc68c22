// Inline forms of the value operations that both engines do on nearly every
// instruction or node. Each has exactly the effect of the general operation
// it names (FreeValue, CopyValueShared, a read or a store without an index)
// but makes no call for the kinds that own nothing; strings and arrays still go
// through the general operations.
#pragma once

#include "Files/Variable/Variable.h"

#include <cstdint>

// FreeValue.
inline void ReleaseValue(ScriptValue &v) {
  const int kind = KindOf(v);
  if (kind == KIND_STRING || kind == KIND_ARRAY) {
    FreeValue(v);
    return;
  }
  v.kind = KIND_UNDEFINED;
  v.v32 = 0;
}

// FreeValue, then real 0.
inline void ResetValue(ScriptValue &v) {
  const int kind = KindOf(v);
  if (kind == KIND_STRING || kind == KIND_ARRAY) FreeValue(v);
  v = MakeReal(0.0);
}

// CopyValueShared.
inline void CopyShared(ScriptValue &destination, const ScriptValue &source) {
  switch (KindOf(source)) {
  case KIND_REAL:
  case KIND_INT64:
    destination.kind = source.kind;
    destination.v64 = source.v64;
    return;
  case KIND_INT32:
    destination.kind = source.kind;
    destination.v32 = source.v32;
    return;
  default: CopyValueShared(destination, source); return;
  }
}

// The payload a fresh copy of a value gets (a string is duplicated); false for
// arrays, whose copies share and take owners.
inline bool PlainPayload(const ScriptValue &source, uint64_t *payload) {
  switch (KindOf(source)) {
  case KIND_REAL:
  case KIND_INT64:
  case KIND_PTR: *payload = static_cast<uint64_t>(source.v64); return true;
  case KIND_INT32: *payload = static_cast<uint32_t>(source.v32); return true;
  case KIND_STRING: *payload = reinterpret_cast<uintptr_t>(DupString(source.str)); return true;
  case KIND_ARRAY: return false;
  default: *payload = 0; return true;
  }
}

// What reading a variable without an index leaves in a fresh result: a copy
// of its value with flags 0. False (nothing done) for an array.
inline bool ReadPlain(ScriptValue *out, const ScriptValue &variable) {
  uint64_t payload;
  if (!PlainPayload(variable, &payload)) return false;
  out->v64 = static_cast<int64_t>(payload);
  out->flags = 0;
  out->kind = variable.kind;
  return true;
}

// Storing a copy of a value into a variable without an index (the variable
// keeps its flags). False (nothing done) when either is an array.
inline bool StorePlain(ScriptValue &variable, const ScriptValue &value) {
  if (KindOf(variable) == KIND_ARRAY || KindOf(value) == KIND_ARRAY) return false;
  uint64_t payload = 0;
  PlainPayload(value, &payload);
  if (KindOf(variable) == KIND_STRING) FreeString(variable.str);
  variable.v64 = static_cast<int64_t>(payload);
  variable.kind = value.kind;
  return true;
}

// Storing an owned value and then releasing it, done as a move: the string
// changes hands instead of being copied and freed. False (nothing done) when
// either is an array.
inline bool MovePlain(ScriptValue &variable, ScriptValue &value) {
  if (KindOf(variable) == KIND_ARRAY || KindOf(value) == KIND_ARRAY) return false;
  uint64_t payload;
  switch (KindOf(value)) {
  case KIND_REAL:
  case KIND_INT64:
  case KIND_PTR: payload = static_cast<uint64_t>(value.v64); break;
  case KIND_INT32: payload = static_cast<uint32_t>(value.v32); break;
  case KIND_STRING: payload = reinterpret_cast<uintptr_t>(value.str); break;
  default: payload = 0; break;
  }
  if (KindOf(variable) == KIND_STRING) FreeString(variable.str);
  variable.v64 = static_cast<int64_t>(payload);
  variable.kind = value.kind;
  return true;
}

// The argument slot (0 to 15) that a built-in variable id reads, or -1:
// argument0 to argument15 are read through it without the general access.
// The ids are looked up again whenever the built-in table changes size.
extern int g_ArgumentIdBase;      // id of argument0, -1 when not consecutive
extern int g_ArgumentIdTableSize; // table size they were found for
extern int g_BuiltinVariableCount;
int ArgumentSlotOfIdSlow(int id);
inline int ArgumentSlotOfId(int id) {
  if (g_ArgumentIdTableSize != g_BuiltinVariableCount) return ArgumentSlotOfIdSlow(id);
  const unsigned n = static_cast<unsigned>(id - g_ArgumentIdBase);
  return g_ArgumentIdBase >= 0 && n < 16 ? static_cast<int>(n) : -1;
}
