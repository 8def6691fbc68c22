// The one tagged value of QFL code, with its strings and its copy-on-write
// arrays. Every kind test masks the kind word; every copy keeps the whole word
// (ds map/list marks included); only the helpers here write it.
#pragma once

#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

struct ScriptArray;
struct ArrayRow;

struct ScriptValue { // 16 bytes
  union {
    double real;
    int64_t v64;
    int32_t v32;
    char *str;        // owned string; null is the empty string
    ScriptArray *arr; // shared by reference count
    void *ptr;        // never owned
  };
  uint32_t flags; // never read or written by value operations
  uint32_t kind;  // low 24 bits the kind; bits 31/30 the ds map/list marks
};
static_assert(sizeof(ScriptValue) == 16, "ScriptValue is 16 bytes");

constexpr uint32_t KIND_REAL = 0;
constexpr uint32_t KIND_STRING = 1;
constexpr uint32_t KIND_ARRAY = 2;
constexpr uint32_t KIND_INT64 = 3;
constexpr uint32_t KIND_INT32 = 4;
constexpr uint32_t KIND_UNDEFINED = 5;
constexpr uint32_t KIND_PTR = 6;
constexpr uint32_t KIND_VEC3 = 7;
constexpr uint32_t KIND_MATRIX = 8;
constexpr uint32_t KIND_MASK = 0xFFFFFFu;
constexpr uint32_t KIND_MARK_MAP = 0x80000000u;
constexpr uint32_t KIND_MARK_LIST = 0x40000000u;

constexpr int32_t ARRAY_ROW_STRIDE = 32000;
constexpr int32_t ARRAY_NO_INDEX = (int32_t)0x80000000;

struct ArrayRow {
  int32_t length;
  ScriptValue *items; // null when length is 0
};

struct ScriptArray {
  int32_t refCount;
  ArrayRow *rows;
  ScriptValue *owner; // the holder that writes in place, or null
  int32_t rowCount;
};

// The last failed element access, for the bytecode machine's message.
struct ArrayIndexErrorRecord {
  bool set;
  int32_t row;
  int32_t column;
  int32_t rowCount;  // 0 when there is no array
  int32_t rowLength; // -1 when the row does not exist
};
extern ArrayIndexErrorRecord ArrayIndexError;
// The name of the built-in the bytecode machine is calling, for argument
// messages; the compiled game's calls leave it as it was. Null reads as "".
extern const char *g_CallingBuiltinName;

// Real comparisons (math_set_epsilon changes it).
extern double MathEpsilon;

// The tests of real comparisons on the difference d = a - b, within the
// epsilon, read at each test; a NaN difference passes none. The first six
// are the machine's comparison operators in their opcodes' order; the last
// is ValuesEqual's nearness, strictly inside (a difference of exactly the
// epsilon is no match there, as it is equal for the operators).
enum EpsilonTest : int {
  EPS_LESS,
  EPS_LESS_EQUAL,
  EPS_EQUAL,
  EPS_NOT_EQUAL,
  EPS_GREATER_EQUAL,
  EPS_GREATER,
  EPS_INSIDE,
};
inline bool EpsilonCompare(EpsilonTest test, double d) {
  const double eps = MathEpsilon;
  // Less than, the common test of loops and of recursions' ends, first on
  // its own: a branch where the others take the table's jump.
  if (__builtin_expect(test == EPS_LESS, 1)) return d < -eps;
  switch (test) {
  case EPS_LESS: return d < -eps;
  case EPS_LESS_EQUAL: return d <= eps;
  case EPS_EQUAL: return d >= -eps && d <= eps;
  case EPS_NOT_EQUAL: return d < -eps || d > eps;
  case EPS_GREATER_EQUAL: return d >= -eps;
  case EPS_GREATER: return d > eps;
  default: return std::fabs(d) < eps;
  }
}

// The longest string a value holds, in bytes (its NUL not counted): lengths
// and positions of strings are 32-bit numbers everywhere. An operation whose
// string would be longer is refused with a run-time error and makes nothing.
constexpr int64_t MAX_TEXT_LENGTH = INT32_MAX;
inline bool TextLengthFits(int64_t length) { return length >= 0 && length <= MAX_TEXT_LENGTH; }
// The refusal's message for an operation ("+", "string_repeat", ...).
void TextTooLongMessage(char *out, size_t size, const char *operation, int64_t length);
// TextLengthFits, raising the refusal through ScriptErrorF when it fails.
bool CheckTextLength(int64_t length, const char *operation);

// Growable text of ValueToText; start it zeroed ({}). A string that would
// pass MAX_TEXT_LENGTH stops growing and sets tooLong.
struct TextBuffer {
  char *cursor;
  char *start;
  int64_t capacity;
  bool tooLong;
};

// --- kinds -------------------------------------------------------------------
inline int KindOf(const ScriptValue &v) { return static_cast<int>(v.kind & KIND_MASK); }
// The whole kind word, marks included (the is_* built-ins compare it whole).
inline uint32_t KindWordOf(const ScriptValue &v) { return v.kind; }
inline bool HasKindMark(const ScriptValue &v, uint32_t mark) { return (v.kind & mark) != 0; }
// Marks a real as the id of a nested ds map or list (mark 0 clears both).
void SetKindMark(ScriptValue &v, uint32_t mark);

// --- release and copy --------------------------------------------------------
void FreeValue(ScriptValue &v);
void FreeValuePayload(ScriptValue &v);
void ReleaseStaticValue(ScriptValue &v);
char *DupString(const char *text);
void FreeString(char *text);
int StrNLen(const char *bytes, int bound);
void CopyValueShared(ScriptValue &destination, const ScriptValue &source);
void AssignValue(ScriptValue &destination, const ScriptValue &source);

// --- conversions -------------------------------------------------------------
double ValueToReal(const ScriptValue &v);
// The number a value holds without conversion: a real, a 32- or 64-bit
// integer; any other kind (a string, an array) counts as 0.
double NumberOrZero(const ScriptValue &v);
// True for the kinds that hold a number: a real, a 32- or 64-bit integer.
inline bool HoldsNumber(const ScriptValue &v) {
  const uint32_t k = v.kind & KIND_MASK;
  return k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64;
}
// Values of one kind compared as numbers: the payload as a real, an array or
// a pointer by its address, any other kind as 0.
double PayloadAsReal(const ScriptValue &v);
int32_t ValueToInt32(const ScriptValue &v);
int64_t ValueToInt64(const ScriptValue &v);
bool ValuesEqual(const ScriptValue &a, const ScriptValue &b);
void ValueToText(TextBuffer &buffer, const ScriptValue &v);
// The text form ValueToText gives a value that is neither a text nor an
// array, written with its terminator into out; gives its length.
constexpr size_t SCALAR_TEXT_ROOM = 512;
size_t ScalarToText(const ScriptValue &v, char (&out)[SCALAR_TEXT_ROOM]);
// A real that is a whole number within 64 bits, which prints as one.
inline bool RealIsWhole(double d, int64_t *whole) {
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
  *whole = static_cast<int64_t>(d);
  return static_cast<double>(*whole) == d;
}
// A whole number in decimal, as "%lld" writes it, with its terminator, into
// WHOLE_TEXT_ROOM bytes; gives its length. Without the C library's
// formatting machinery: string() of a counter runs in loops. Counters are
// mostly within 32 bits, whose division is the cheaper.
constexpr size_t WHOLE_TEXT_ROOM = 24;
size_t WholeToText(int64_t n, char *out);
void AppendText(TextBuffer &buffer, const char *text);
// The text written so far ("" when nothing was), and the release of the block.
inline const char *TextBufferText(const TextBuffer &buffer) { return buffer.start ? buffer.start : ""; }
void FreeTextBuffer(TextBuffer &buffer);

// --- constructors and setters (setters release the old payload first) ---------
inline ScriptValue MakeReal(double d) {
  ScriptValue v{};
  v.real = d;
  v.kind = KIND_REAL;
  return v;
}
inline ScriptValue MakeInt32(int32_t i) {
  ScriptValue v{};
  v.v32 = i;
  v.kind = KIND_INT32;
  return v;
}
inline ScriptValue MakeInt64(int64_t i) {
  ScriptValue v{};
  v.v64 = i;
  v.kind = KIND_INT64;
  return v;
}
inline ScriptValue MakePtr(void *p) {
  ScriptValue v{};
  v.ptr = p;
  v.kind = KIND_PTR;
  return v;
}
inline ScriptValue MakeUndefined() {
  ScriptValue v{};
  v.kind = KIND_UNDEFINED;
  return v;
}
ScriptValue MakeString(const char *text); // duplicates the text
ScriptValue MakeStringOwned(char *text);  // takes a block of the memory manager
// Inline, for the built-ins' results: only a string or an array has anything
// to release.
inline void SetReal(ScriptValue &v, double d) {
  const uint32_t kind = v.kind & KIND_MASK;
  if (kind == KIND_STRING || kind == KIND_ARRAY) FreeValue(v);
  v.real = d;
  v.kind = KIND_REAL;
}
void SetInt32(ScriptValue &v, int32_t i);
void SetInt64(ScriptValue &v, int64_t i);
void SetPtr(ScriptValue &v, void *p);
void SetUndefined(ScriptValue &v);
void SetString(ScriptValue &v, const char *text); // duplicates the text
void SetStringOwned(ScriptValue &v, char *text);  // takes a block of the memory manager

// --- arrays ------------------------------------------------------------------
inline int32_t PackArrayIndex(int32_t row, int32_t column) { return row * ARRAY_ROW_STRIDE + column; }
ScriptArray *CreateArray(ScriptValue *owner);
void ReleaseArray(ScriptValue &value);
ScriptArray *CloneArray(const ScriptArray *source, ScriptValue *newOwner);
bool GetArrayElement(ScriptValue &result, ScriptValue &source, int32_t index);
void StoreArrayElement(ScriptValue &target, const ScriptValue &source, int32_t index);
void SetArrayElement(ScriptValue &target, ScriptValue &source, int32_t index);
ScriptValue *ArrayElementPtr(const ScriptValue &value, int32_t index);
ScriptValue *WritableArrayElementPtr(ScriptValue &value, int32_t index);
// SetArrayElement(target, value, index) then FreeValue(value), done as a move
// (a string changes hands), for a target already holding an array it writes in
// place and an index with row and column >= 0. False (nothing done) for any
// other target or index, and for an array value.
inline bool MoveArrayElement(ScriptValue &target, ScriptValue &value, int32_t index);
// MoveArrayElement for every case its inline part leaves.
bool MoveArrayElementGeneral(ScriptValue &target, ScriptValue &value, int32_t index);
// SetArrayElement(target, value, index) for the targets, indices and values
// MoveArrayElement takes, the value copied; false (nothing done) otherwise.
bool CopyArrayElement(ScriptValue &target, const ScriptValue &value, int32_t index);
// The item an indexed GetArrayElement copies when the source holds an array,
// the index is in range and the item is no array (the source is named the
// owner as GetArrayElement names it); null otherwise, nothing done.
inline const ScriptValue *PlainArrayItem(ScriptValue &source, int32_t index);
// The same at a row and a column, each 0 to 31999.
inline const ScriptValue *PlainArrayItemAt(ScriptValue &source, int32_t row, int32_t column);

// The item loops read and write most, a real over a real or appended to its
// row, is done here, where the engines' loops take it in; the rest out of
// line.
inline const ScriptValue *PlainArrayItemAt(ScriptValue &source, int32_t row, int32_t column) {
  if (KindOf(source) != KIND_ARRAY || source.arr == nullptr) return nullptr;
  ScriptArray *array = source.arr;
  if (row >= array->rowCount || column >= array->rows[row].length) return nullptr;
  const ScriptValue &item = array->rows[row].items[column];
  if (KindOf(item) == KIND_ARRAY) return nullptr;
  if (array->owner == nullptr) array->owner = &source;
  return &item;
}

inline const ScriptValue *PlainArrayItem(ScriptValue &source, int32_t index) {
  if (index < 0) return nullptr;
  return PlainArrayItemAt(source, index / ARRAY_ROW_STRIDE, index % ARRAY_ROW_STRIDE);
}

inline bool MoveArrayElement(ScriptValue &target, ScriptValue &value, int32_t index) {
  if (index >= 0 && KindOf(target) == KIND_ARRAY && KindOf(value) == KIND_REAL && target.arr != nullptr &&
      target.arr->owner == &target) {
    ScriptArray *array = target.arr;
    const int32_t row = index / ARRAY_ROW_STRIDE, column = index % ARRAY_ROW_STRIDE;
    if (row < array->rowCount) {
      ArrayRow &r = array->rows[row];
      ScriptValue *item = nullptr;
      if (column < r.length) {
        const uint32_t held = KindOf(r.items[column]);
        if (held != KIND_STRING && held != KIND_ARRAY) item = &r.items[column];
      } else if (column == r.length && r.items != nullptr &&
                 static_cast<size_t>(column) <
                     static_cast<size_t>(MemoryManager_GetSize(r.items)) / sizeof(ScriptValue)) {
        item = &r.items[column];
        item->flags = 0;
        r.length = column + 1;
      }
      if (item != nullptr) {
        item->v64 = value.v64;
        item->kind = value.kind;
        value.kind = KIND_UNDEFINED;
        value.v64 = 0;
        return true;
      }
    }
  }
  return MoveArrayElementGeneral(target, value, index);
}

// What WalkValue reports as it goes through a value and every array nested
// in it, depth first, items in order. The open arrays are kept on the heap,
// not the native stack, so data nested as deep as it likes walks safely.
class ValueVisitor {
public:
  virtual ~ValueVisitor() = default;
  // A value that is no array.
  virtual void Leaf(const ScriptValue &value) = 0;
  // An array value (its array may be null) at a depth (the walked value is
  // 1); false passes over its rows (and then Close is not called).
  virtual bool Open(const ScriptValue &value, int depth) = 0;
  virtual void RowStart(int32_t /*length*/) {}
  virtual void RowEnd() {}
  virtual void Close(const ScriptValue & /*value*/) {}
  // An array met again inside itself (a[0] = a shares it into its own
  // item): reported instead of walked, which would never end.
  virtual void Repeat(const ScriptValue &value) = 0;
};
void WalkValue(const ScriptValue &value, ValueVisitor &visitor);
