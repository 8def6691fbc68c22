// Small helpers for the byte-buffer tests.
#pragma once

#include "Files/Buffer/IBuffer.h"
#include "Files/Variable/ScriptValue.h"

#include <cstdio>
#include <string>

namespace qftest {

// Bytes of a buffer as spaced upper-case hexadecimal ("02 01 00").
inline std::string HexBytes(const IBuffer &b, int from, int count) {
  std::string s;
  char piece[4];
  for (int i = 0; i < count; ++i) {
    std::snprintf(piece, sizeof piece, "%02X", b.data[from + i]);
    if (!s.empty()) s += ' ';
    s += piece;
  }
  return s;
}

inline std::string HexBytes(const IBuffer &b) { return HexBytes(b, 0, b.size); }

// A value kept in a test, released when it goes.
struct Value {
  ScriptValue v = MakeReal(0.0);
  Value() = default;
  explicit Value(double d) { v = MakeReal(d); }
  explicit Value(const char *text) { v = MakeString(text); }
  ~Value() { FreeValue(v); }
  Value(const Value &) = delete;
  Value &operator=(const Value &) = delete;
};

inline double ReadReal(IBuffer &b, int type) {
  Value out;
  b.Read(type, out.v);
  return out.v.real;
}

} // namespace qftest
