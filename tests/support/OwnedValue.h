// A script value a test owns: it is released when the object goes, and
// copies are made by the copy rule the area's family uses (the value
// families keep a copied real's kind word, the ds family its marks).
#pragma once

#include "Files/Variable/ScriptValue.h"

#include <string>

namespace qftest {

template <void (*Copy)(ScriptValue &to, const ScriptValue &from)> class OwnedValue {
public:
  OwnedValue() : v(MakeReal(0)) {}
  explicit OwnedValue(const ScriptValue &take) : v(take) {}
  OwnedValue(const OwnedValue &other) : v(MakeReal(0)) { Copy(v, other.v); }
  OwnedValue &operator=(const OwnedValue &other) {
    if (this != &other) Copy(v, other.v);
    return *this;
  }
  ~OwnedValue() { FreeValue(v); }

  bool IsText() const { return v.kind == KIND_STRING; }
  bool IsText(const char *t) const { return IsText() && Text() == t; }
  bool IsReal(double d) const { return v.kind == KIND_REAL && v.real == d; }
  bool IsUndefined() const { return v.kind == KIND_UNDEFINED; }
  std::string Text() const { return v.kind == KIND_STRING && v.str != nullptr ? v.str : ""; }
  double Real() const { return v.real; }

  ScriptValue v;
};

} // namespace qftest
