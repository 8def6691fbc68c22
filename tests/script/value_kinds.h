// One value of every kind a variable or an array item can hold, for tables
// that check a fast path stores and reads exactly what the general one does.
#pragma once

#include "Files/Variable/ScriptValue.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace valuekinds {

struct KindCase {
  const char *name;
  ScriptValue (*make)();
};

inline const KindCase kKinds[] = {
    {"real", [] { return MakeReal(-2.75); }},
    {"int32", [] { return MakeInt32(-7); }},
    {"int64", [] { return MakeInt64(int64_t(1) << 40); }},
    {"pointer", [] { return MakePtr(reinterpret_cast<void *>(uintptr_t(0x1234))); }},
    {"undefined", [] { return MakeUndefined(); }},
    {"string", [] { return MakeString("some text"); }},
    {"empty string", [] { return MakeStringOwned(nullptr); }},
    {"map-marked real",
     [] {
       ScriptValue v = MakeReal(3);
       SetKindMark(v, KIND_MARK_MAP);
       return v;
     }},
    {"list-marked real",
     [] {
       ScriptValue v = MakeReal(4);
       SetKindMark(v, KIND_MARK_LIST);
       return v;
     }},
};

// The whole kind word, the flags and the payload (a string by its characters).
inline void ExpectSameKindAndPayload(const ScriptValue &got, const ScriptValue &want) {
  EXPECT_EQ(got.kind, want.kind);
  EXPECT_EQ(got.flags, want.flags);
  if (KindOf(want) == KIND_STRING)
    EXPECT_STREQ(got.str ? got.str : "", want.str ? want.str : "");
  else
    EXPECT_EQ(got.v64, want.v64);
}

} // namespace valuekinds
