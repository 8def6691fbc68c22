/*
 * Copies, compares and combines script values according to their kind. Game_CopyValue carries the
 * ownership rules, and the arithmetic that starts from CopyOf builds its result on a copy of the
 * first operand, so an unhandled pair of kinds yields that copy. Two values of different kinds are
 * neither less nor equal, and reals are compared by passing their difference to EpsilonCompare.
 */
#include "game/Game_Values.h"

#include <cmath>
#include <cstring>

#include "Files/Code/Code.h"
#include "Files/Object/Object.h"

ScriptValue &Game_Slot(CInstance *inst, int slot) { return inst->GetVariableSlots()[slot]; }

void Game_CopyValue(ScriptValue &dst, const ScriptValue &src) {
  // Copying a value onto itself would otherwise free the string and then duplicate the freed text.
  if (&dst == &src) return;
  int old = KindOf(dst);
  if (old == KIND_STRING || old == KIND_ARRAY) FreeValuePayload(dst);
  dst.kind = src.kind;
  switch (KindOf(src)) {
  case KIND_REAL:
  case KIND_INT64: dst.v64 = src.v64; break;
  case KIND_STRING: dst.str = src.str != nullptr ? DupString(src.str) : nullptr; break;
  case KIND_ARRAY:
    dst.arr = src.arr;
    if (dst.arr != nullptr) {
      ++dst.arr->refCount;
      // The array is shared by count, and dst becomes its owner only when it has none yet.
      if (dst.arr->owner == nullptr) dst.arr->owner = &dst;
    }
    break;
  case KIND_INT32:
  case KIND_PTR:
    dst.v64 = 0;
    dst.v32 = src.v32;
    break;
  default: break;
  }
}

bool Game_Truth(double flag) { return flag > 0.5; }

bool Game_Less(const ScriptValue &a, const ScriptValue &b) {
  if (KindOf(a) != KindOf(b)) return false;
  if (KindOf(a) == KIND_REAL) return EpsilonCompare(EPS_LESS, a.real - b.real);
  if (KindOf(a) == KIND_STRING) return a.str != nullptr && b.str != nullptr && std::strcmp(a.str, b.str) < 0;
  return false;
}

bool Game_Equal(const ScriptValue &a, const ScriptValue &b) {
  if (KindOf(a) != KindOf(b)) return false;
  switch (KindOf(a)) {
  case KIND_REAL: return EpsilonCompare(EPS_INSIDE, a.real - b.real);
  // Two null strings are equal through the pointer test, while a null and a non-null string are
  // not.
  case KIND_STRING: return a.str == b.str || (a.str != nullptr && b.str != nullptr && std::strcmp(a.str, b.str) == 0);
  case KIND_UNDEFINED: return true;
  case KIND_PTR: return a.ptr == b.ptr;
  default: return false;
  }
}

bool Game_LessConst(double a, double c) { return EpsilonCompare(EPS_LESS, a - c); }
bool Game_GreaterConst(double a, double b) { return EpsilonCompare(EPS_GREATER, a - b); }
bool Game_LessEqualConst(double a, double c) { return EpsilonCompare(EPS_LESS_EQUAL, a - c); }
bool Game_AtLeastZero(double a) { return EpsilonCompare(EPS_GREATER_EQUAL, a); }
bool Game_AboveZero(double a) { return EpsilonCompare(EPS_GREATER, a); }
bool Game_IsZero(double a) { return EpsilonCompare(EPS_EQUAL, a); }
bool Game_EqualConst(double a, double c) { return EpsilonCompare(EPS_EQUAL, a - c); }

static ScriptValue CopyOf(const ScriptValue *a) {
  // Game_CopyValue looks at the old kind of its target, so r must start as a real, which has no
  // payload to release.
  ScriptValue r = MakeReal(0);
  Game_CopyValue(r, *a);
  return r;
}

ScriptValue Value_Add(const ScriptValue *a, const ScriptValue *b) {
  ScriptValue r = CopyOf(a);
  if (KindOf(*a) == KIND_STRING && KindOf(*b) == KIND_STRING) {
    const int64_t length = static_cast<int64_t>(a->str != nullptr ? std::strlen(a->str) : 0) +
                           static_cast<int64_t>(b->str != nullptr ? std::strlen(b->str) : 0);
    // On a refused length r still holds the copy of a, so that is the result.
    if (!CheckTextLength(length, "+")) return r;
    char *joined = ConcatStrings(a->str != nullptr ? a->str : "", b->str != nullptr ? b->str : "");
    // CopyOf gave r its own duplicate of a's text, which must go before r.str is overwritten. The
    // joined text was built from a and b, not from r.
    FreeValuePayload(r);
    r.kind = KIND_STRING;
    r.str = joined;
  } else if (KindOf(*a) == KIND_REAL && KindOf(*b) == KIND_REAL) {
    r.real = a->real + b->real;
  }
  return r;
}

ScriptValue Value_Subtract(const ScriptValue *a, const ScriptValue *b) {
  ScriptValue r = CopyOf(a);
  if (a->kind == KIND_REAL && b->kind == KIND_REAL) r.real = a->real - b->real;
  return r;
}

ScriptValue Value_DivideAssign(const ScriptValue *a, double r) {
  ScriptValue v = CopyOf(a);
  if (KindOf(*a) == KIND_REAL)
    v.real = a->real / r;
  else
    ScriptErrorF("invalid type for /=");
  return v;
}

ScriptValue Value_SubtractInt(const ScriptValue *a, int n) {
  ScriptValue v = CopyOf(a);
  if (KindOf(*a) == KIND_REAL) v.real = a->real - n;
  return v;
}

ScriptValue Value_RealSubtract(double r, const ScriptValue *b) {
  // A b that is not a real counts as zero, so the result is r itself.
  return MakeReal(KindOf(*b) == KIND_REAL ? r - b->real : r);
}

void Value_AddNumberInPlace(ScriptValue &p, double q) {
  // Kinds other than real and string pass through unchanged and without an error.
  if (KindOf(p) == KIND_REAL)
    p.real += q;
  else if (KindOf(p) == KIND_STRING)
    ScriptErrorF("unable to add a number to string");
}

double Value_Div2(const ScriptValue &q) {
  // Both steps drop the fraction toward zero: 7.9 becomes 7 and then 3, and -7.9 becomes -7 and
  // then -3.
  int64_t n = KindOf(q) == KIND_REAL ? static_cast<int64_t>(q.real) : 0;
  return static_cast<double>(n / 2);
}

int Game_TruncInt(const ScriptValue &v) { return KindOf(v) == KIND_REAL ? static_cast<int>(v.real) : 0; }
