#include "Files/Variable/ScriptValue.h"

#include "Files/Variable/Variable_Main.h"
#include "Platform/MemoryManager.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

ArrayIndexErrorRecord ArrayIndexError = {false, 0, 0, 0, -1};
const char *g_CallingBuiltinName = nullptr;
double MathEpsilon = 1e-10;

namespace {

const char *const kValueModule = "Files/Code/VM_Exec";
const char *const kArrayModule = "Files/Code/Code_Main";

const char *CallingName() { return g_CallingBuiltinName ? g_CallingBuiltinName : ""; }

// Truncation toward zero as the x86 conversion does it: NaN and values outside
// the range give the "integer indefinite" value instead of undefined behaviour.
int64_t TruncToInt64(double d) {
  if (std::isnan(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}

void CopyPayload(ScriptValue &destination, const ScriptValue &source) { std::memcpy(&destination, &source, 8); }

// Moves a freshly made value into its place, keeping the place's flags; an
// array that the temporary came to own (or that has no owner) is owned by the
// place, as if the copy had been made there directly.
void MoveInto(ScriptValue &destination, ScriptValue &temporary) {
  CopyPayload(destination, temporary);
  destination.kind = temporary.kind;
  if (KindOf(temporary) == KIND_ARRAY && temporary.arr != nullptr &&
      (temporary.arr->owner == &temporary || temporary.arr->owner == nullptr))
    temporary.arr->owner = &destination;
}

// Release then copy, done in an order that survives the source living inside
// the destination's payload (an element of its array, say).
void ReplaceWithCopy(ScriptValue &destination, const ScriptValue &source) {
  if (&destination == &source) return;
  ScriptValue temporary{};
  CopyValueShared(temporary, source);
  FreeValue(destination);
  MoveInto(destination, temporary);
}

void CopyItemForClone(ScriptValue &item, const ScriptValue &source) {
  item.kind = source.kind;
  switch (KindOf(source)) {
  case KIND_REAL:
  case KIND_INT64: item.v64 = source.v64; break;
  case KIND_STRING: item.str = DupString(source.str); break;
  case KIND_ARRAY:
    item.arr = source.arr;
    if (item.arr != nullptr) {
      ++item.arr->refCount;
      if (item.arr->owner == nullptr) item.arr->owner = &item;
    }
    break;
  case KIND_INT32: item.v32 = source.v32; break;
  case KIND_PTR: item.ptr = source.ptr; break;
  default: break;
  }
}

void UnpackIndex(int32_t index, int32_t *row, int32_t *column) {
  *row = index / ARRAY_ROW_STRIDE;
  *column = index % ARRAY_ROW_STRIDE;
}

void FillIndexError(const ScriptArray *array, int32_t row, int32_t column) {
  ArrayIndexError.set = true;
  ArrayIndexError.row = row;
  ArrayIndexError.column = column;
  ArrayIndexError.rowCount = array ? array->rowCount : 0;
  ArrayIndexError.rowLength = (array != nullptr && row >= 0 && row < array->rowCount) ? array->rows[row].length : -1;
}

// Gives the value an array it may write into: a new one, or its own clone of
// one it shares without owning it.
void MakeArrayWritable(ScriptValue &target) {
  if (KindOf(target) != KIND_ARRAY) {
    FreeValue(target);
    target.kind = KIND_ARRAY;
    target.arr = nullptr;
  }
  ScriptArray *array = target.arr;
  if (array == nullptr) {
    target.arr = CreateArray(&target);
    return;
  }
  if (array->owner != &target && array->refCount != 1) {
    target.arr = CloneArray(array, &target);
    --array->refCount;
  }
  if (target.arr->owner == nullptr) target.arr->owner = &target;
}

// Room in a block of the memory manager for `need` items of `size` bytes.
// A block that must grow takes at least twice what it held, so that appends
// one at a time cost amortised constant work, and at least `hint` items when
// it needs no more than that. What lies past the used length is never read:
// every item is written as the length passes it, so a new block is not
// cleared first (its pages are touched once, by the items).
void *ReserveItems(void *block, int32_t need, size_t size, int line, bool *moved, int32_t hint = 0) {
  const size_t held = static_cast<size_t>(MemoryManager_GetSize(block)) / size;
  *moved = false;
  if (static_cast<size_t>(need) <= held) return block;
  size_t capacity = held * 2;
  if (capacity < static_cast<size_t>(need)) capacity = static_cast<size_t>(need);
  if (need <= hint && capacity < static_cast<size_t>(hint)) capacity = static_cast<size_t>(hint);
  void *grown = block == nullptr ? MemoryManager_Alloc(size * capacity, kArrayModule, line, 0)
                                 : MemoryManager_Realloc(block, size * capacity, kArrayModule, line, 0);
  *moved = grown != block;
  return grown;
}

// Grows the rows and the row to hold [row, column]; both must be >= 0.
ScriptValue *GrowTo(ScriptArray *array, int32_t row, int32_t column) {
  if (row >= array->rowCount) {
    bool moved;
    array->rows = static_cast<ArrayRow *>(ReserveItems(array->rows, row + 1, sizeof(ArrayRow), __LINE__, &moved));
    std::memset(static_cast<void *>(array->rows + array->rowCount), 0,
                sizeof(ArrayRow) * static_cast<size_t>(row + 1 - array->rowCount));
    array->rowCount = row + 1;
  }
  ArrayRow &r = array->rows[row];
  if (column >= r.length) {
    uintptr_t oldBase = reinterpret_cast<uintptr_t>(r.items);
    bool moved;
    // Rows are mostly as long as the one before (a grid filled row by row):
    // a row growing within that length takes it at once instead of doubling
    // up to it. The room given is at most the row before's, so at most as
    // much again as the array holds.
    const int32_t hint = row > 0 ? array->rows[row - 1].length : 0;
    r.items = static_cast<ScriptValue *>(
        ReserveItems(r.items, column + 1, sizeof(ScriptValue), __LINE__, &moved, hint));
    // Items that own nested arrays moved with the block: the owner pointers
    // must follow them or they would point into the freed block.
    if (moved && oldBase != 0) {
      for (int32_t k = 0; k < r.length; ++k) {
        ScriptValue &item = r.items[k];
        if (KindOf(item) == KIND_ARRAY && item.arr != nullptr &&
            reinterpret_cast<uintptr_t>(item.arr->owner) == oldBase + sizeof(ScriptValue) * static_cast<size_t>(k))
          item.arr->owner = &item;
      }
    }
    if (column == r.length)
      r.items[column] = ScriptValue{}; // the usual append
    else
      std::memset(static_cast<void *>(r.items + r.length), 0,
                  sizeof(ScriptValue) * static_cast<size_t>(column + 1 - r.length));
    r.length = column + 1;
  }
  return &r.items[column];
}

// GrowTo without the call for an item that exists or an append that fits
// the row's block.
inline ScriptValue *ItemAt(ScriptArray *array, int32_t row, int32_t column) {
  if (row < array->rowCount) {
    ArrayRow &r = array->rows[row];
    if (column < r.length) return &r.items[column];
    if (column == r.length && r.items != nullptr &&
        static_cast<size_t>(column) < static_cast<size_t>(MemoryManager_GetSize(r.items)) / sizeof(ScriptValue)) {
      r.items[column] = ScriptValue{};
      r.length = column + 1;
      return &r.items[column];
    }
  }
  return GrowTo(array, row, column);
}

// The store of a moved value at a row and a column that are both >= 0.
inline void StoreMovedAt(ScriptArray *array, ScriptValue &temporary, int32_t row, int32_t column) {
  ScriptValue *item = ItemAt(array, row, column);
  // Only what owns something needs the release: the move writes the payload and kind whole.
  if (KindOf(*item) == KIND_STRING || KindOf(*item) == KIND_ARRAY) FreeValue(*item);
  MoveInto(*item, temporary);
}

void StoreMoved(ScriptValue &target, ScriptValue &temporary, int32_t index) {
  int32_t row, column;
  UnpackIndex(index, &row, &column);
  ScriptArray *array = target.arr;
  if (row < 0 || column < 0) {
    FillIndexError(array, row, column);
    FreeValue(temporary);
    return;
  }
  StoreMovedAt(array, temporary, row, column);
}

} // namespace

void SetKindMark(ScriptValue &v, uint32_t mark) {
  v.kind = (v.kind & KIND_MASK) | (mark & (KIND_MARK_MAP | KIND_MARK_LIST));
}

void FreeValue(ScriptValue &v) {
  switch (KindOf(v)) {
  case KIND_STRING:
    FreeString(v.str);
    v.str = nullptr;
    break;
  case KIND_ARRAY:
    ReleaseArray(v);
    v.arr = nullptr;
    break;
  default: break;
  }
  v.kind = KIND_UNDEFINED;
  v.v32 = 0;
}

void FreeValuePayload(ScriptValue &v) {
  switch (KindOf(v)) {
  case KIND_STRING:
    FreeString(v.str);
    v.str = nullptr; // never leave a freed block behind
    break;
  case KIND_ARRAY:
    ReleaseArray(v);
    v.arr = nullptr; // the reference is given up whether or not the array went
    break;
  default: break;
  }
}

void ReleaseStaticValue(ScriptValue &v) {
  int kind = KindOf(v);
  if (kind == KIND_STRING || kind == KIND_ARRAY) FreeValuePayload(v);
}

char *DupString(const char *text) {
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text);
  // The copy writes every byte of the block: no fill first.
  char *copy = static_cast<char *>(MemoryManager_Alloc(length + 1, kValueModule, __LINE__, 0));
  std::memcpy(copy, text, length + 1);
  return copy;
}

void FreeString(char *text) {
  if (text != nullptr) MemoryManager_Free(text);
}

int StrNLen(const char *bytes, int bound) {
  if (bytes == nullptr || bound <= 0) return 0;
  const void *nul = std::memchr(bytes, 0, static_cast<size_t>(bound));
  return nul ? static_cast<int>(static_cast<const char *>(nul) - bytes) : bound;
}

void CopyValueShared(ScriptValue &destination, const ScriptValue &source) {
  destination.kind = source.kind;
  switch (KindOf(source)) {
  case KIND_REAL:
  case KIND_INT64: destination.v64 = source.v64; break;
  case KIND_STRING: destination.str = DupString(source.str); break;
  case KIND_ARRAY:
    destination.arr = source.arr;
    if (destination.arr != nullptr) {
      ++destination.arr->refCount;
      if (destination.arr->owner == nullptr) destination.arr->owner = &destination;
    }
    break;
  case KIND_INT32: destination.v32 = source.v32; break;
  case KIND_PTR: destination.ptr = source.ptr; break;
  default: break;
  }
}

void AssignValue(ScriptValue &destination, const ScriptValue &source) {
  if (&destination == &source) return;
  switch (KindOf(source)) {
  case KIND_STRING: {
    if (source.str == nullptr) {
      FreeValue(destination);
      destination.str = nullptr;
      break;
    }
    size_t need = std::strlen(source.str) + 1;
    if (KindOf(destination) == KIND_STRING && destination.str != nullptr &&
        static_cast<size_t>(MemoryManager_GetSize(destination.str)) >= need) {
      MemoryManager_Changed(destination.str);
      std::memmove(destination.str, source.str, need);
      break;
    }
    char *block = static_cast<char *>(MemoryManager_Alloc(need, kArrayModule, __LINE__, MEMORY_ZERO_FILL));
    std::memcpy(block, source.str, need);
    FreeValue(destination);
    destination.str = block;
    break;
  }
  case KIND_ARRAY: {
    ScriptArray *clone = CloneArray(source.arr, &destination);
    FreeValue(destination);
    destination.arr = clone;
    break;
  }
  default: {
    uint64_t payload;
    std::memcpy(&payload, &source, 8);
    FreeValue(destination);
    int kind = KindOf(source);
    if (kind == KIND_REAL || kind == KIND_INT64 || kind == KIND_PTR)
      std::memcpy(&destination, &payload, 8);
    else if (kind == KIND_INT32)
      destination.v32 = static_cast<int32_t>(static_cast<uint32_t>(payload));
    break;
  }
  }
  destination.kind = source.kind;
}

double ValueToReal(const ScriptValue &v) {
  switch (KindOf(v)) {
  case KIND_REAL: return v.real;
  case KIND_STRING: return v.str ? std::atof(v.str) : 0.0;
  case KIND_INT64: {
    double d = static_cast<double>(v.v64);
    if (TruncToInt64(d) != v.v64 || d >= 9223372036854775808.0)
      Variable_Error("%s conversion results in loss of data", CallingName());
    return d;
  }
  case KIND_INT32: return static_cast<double>(v.v32);
  case KIND_PTR: return static_cast<double>(reinterpret_cast<uintptr_t>(v.ptr));
  default: Variable_Error("%s argument incorrect type", CallingName()); return 0.0;
  }
}

double NumberOrZero(const ScriptValue &v) {
  switch (KindOf(v)) {
  case KIND_REAL: return v.real;
  case KIND_INT32: return static_cast<double>(v.v32);
  case KIND_INT64: return static_cast<double>(v.v64);
  default: return 0.0;
  }
}

double PayloadAsReal(const ScriptValue &v) {
  switch (KindOf(v)) {
  case KIND_ARRAY:
  case KIND_PTR: return static_cast<double>(reinterpret_cast<uintptr_t>(v.ptr));
  default: return NumberOrZero(v);
  }
}

int32_t ValueToInt32(const ScriptValue &v) {
  switch (KindOf(v)) {
  case KIND_REAL: return static_cast<int32_t>(static_cast<uint32_t>(TruncToInt64(v.real)));
  case KIND_STRING: return v.str ? static_cast<int32_t>(static_cast<uint32_t>(std::strtoll(v.str, nullptr, 16))) : 0;
  case KIND_INT64:
  case KIND_INT32: return v.v32;
  case KIND_PTR: return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v.ptr)));
  default: Variable_Error("%s argument incorrect type", CallingName()); return 0;
  }
}

int64_t ValueToInt64(const ScriptValue &v) {
  switch (KindOf(v)) {
  case KIND_REAL: return TruncToInt64(v.real);
  case KIND_STRING: return v.str ? static_cast<int64_t>(std::strtoll(v.str, nullptr, 10)) : 0;
  case KIND_INT64: return v.v64;
  case KIND_INT32: return static_cast<int64_t>(v.v32);
  case KIND_PTR: return static_cast<int64_t>(reinterpret_cast<uintptr_t>(v.ptr));
  default: Variable_Error("%s argument incorrect type", CallingName()); return 0;
  }
}

bool ValuesEqual(const ScriptValue &a, const ScriptValue &b) {
  if (KindOf(a) != KindOf(b)) return false;
  switch (KindOf(a)) {
  case KIND_REAL: return EpsilonCompare(EPS_INSIDE, a.real - b.real);
  case KIND_STRING:
    if (a.str == b.str) return true;
    return a.str != nullptr && b.str != nullptr && std::strcmp(a.str, b.str) == 0;
  case KIND_UNDEFINED: return true;
  case KIND_INT64: return a.v64 == b.v64;
  case KIND_INT32: return a.v32 == b.v32;
  case KIND_PTR: return a.ptr == b.ptr;
  default: return false;
  }
}

void TextTooLongMessage(char *out, size_t size, const char *operation, int64_t length) {
  std::snprintf(out, size, "%s: the text would be %lld bytes long, longer than the longest text (%lld bytes)",
                operation ? operation : "", static_cast<long long>(length), static_cast<long long>(MAX_TEXT_LENGTH));
}

bool CheckTextLength(int64_t length, const char *operation) {
  if (TextLengthFits(length)) return true;
  char message[256];
  TextTooLongMessage(message, sizeof message, operation, length);
  Variable_Error("%s", message);
  return false;
}

void AppendText(TextBuffer &buffer, const char *text) {
  if (text == nullptr || buffer.tooLong) return;
  const int64_t length = static_cast<int64_t>(std::strlen(text));
  const int64_t written = buffer.start ? buffer.cursor - buffer.start : 0;
  if (!TextLengthFits(written + length)) {
    buffer.tooLong = true;
    return;
  }
  const int64_t need = length + written + 1;
  if (buffer.capacity < need) {
    int64_t capacity = need + 1 > buffer.capacity * 2 ? need + 1 : buffer.capacity * 2;
    if (capacity > MAX_TEXT_LENGTH + 1) capacity = MAX_TEXT_LENGTH + 1; // still >= need
    buffer.start = static_cast<char *>(
        MemoryManager_Realloc(buffer.start, static_cast<size_t>(capacity), kArrayModule, __LINE__, 0));
    buffer.capacity = capacity;
    buffer.cursor = buffer.start + written;
  }
  std::memcpy(buffer.cursor, text, static_cast<size_t>(length) + 1);
  buffer.cursor += length;
}

void FreeTextBuffer(TextBuffer &buffer) {
  if (buffer.start != nullptr) MemoryManager_Free(buffer.start);
  buffer = TextBuffer{};
}

namespace {

constexpr int kArrayTextDepthLimit = 256;

// The text form of a value. An array that holds itself stops at the repeat,
// and one nested deeper than the limit is cut there: both are written as
// "{ ... }".
class TextWriter : public ValueVisitor {
public:
  explicit TextWriter(TextBuffer &buffer) : m_buffer(buffer) {}
  void Leaf(const ScriptValue &v) override {
    Separate();
    AppendScalar(v);
    m_afterItem = true;
  }
  bool Open(const ScriptValue &v, int depth) override {
    Separate();
    if (v.arr != nullptr && depth > kArrayTextDepthLimit) {
      Cut();
      return false;
    }
    AppendText(m_buffer, "{ ");
    return true;
  }
  void RowStart(int32_t) override {
    AppendText(m_buffer, "{ ");
    m_afterItem = false;
  }
  void RowEnd() override { AppendText(m_buffer, " }, "); }
  void Close(const ScriptValue &) override {
    AppendText(m_buffer, " }");
    m_afterItem = true;
  }
  void Repeat(const ScriptValue &) override {
    Separate();
    Cut();
  }

private:
  void Separate() {
    if (m_afterItem) AppendText(m_buffer, ",");
  }
  void Cut() {
    AppendText(m_buffer, "{ ... }");
    m_afterItem = true;
  }
  void AppendScalar(const ScriptValue &v);
  TextBuffer &m_buffer;
  bool m_afterItem = false;
};

void TextWriter::AppendScalar(const ScriptValue &v) {
  if (KindOf(v) == KIND_STRING) {
    AppendText(m_buffer, v.str);
    return;
  }
  char scratch[SCALAR_TEXT_ROOM];
  if (ScalarToText(v, scratch) > 0) AppendText(m_buffer, scratch);
}

const char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                           "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                           "8081828384858687888990919293949596979899";

const uint64_t kPowersOfTen[20] = {1u,
                                   10u,
                                   100u,
                                   1000u,
                                   10000u,
                                   100000u,
                                   1000000u,
                                   10000000u,
                                   100000000u,
                                   1000000000u,
                                   10000000000u,
                                   100000000000u,
                                   1000000000000u,
                                   10000000000000u,
                                   100000000000000u,
                                   1000000000000000u,
                                   10000000000000000u,
                                   100000000000000000u,
                                   1000000000000000000u,
                                   10000000000000000000u};

// From the bit length: 1233 / 4096 is just above log10(2), so the estimate
// is the number's power of ten or one above it. A power of ten is even, so
// v | 1 (which counts 0 as one digit) falls on the same side of it as v.
inline int DecimalDigits(uint64_t v) {
  v |= 1;
  const int estimate = ((64 - __builtin_clzll(v)) * 1233) >> 12;
  return estimate + 1 - (v < kPowersOfTen[estimate]);
}

// The digits written from the end, two a step; `out` has room for them.
template <typename U> void WriteDigits(U v, char *end) {
  while (v >= 100) {
    const U rest = v / 100;
    end -= 2;
    std::memcpy(end, kDigitPairs + static_cast<size_t>(v - rest * 100) * 2, 2);
    v = rest;
  }
  if (v >= 10)
    std::memcpy(end - 2, kDigitPairs + static_cast<size_t>(v) * 2, 2);
  else
    end[-1] = static_cast<char>('0' + v);
}

} // namespace

size_t WholeToText(int64_t n, char *out) {
  const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  char *w = out;
  if (n < 0) *w++ = '-';
  const int digits = DecimalDigits(magnitude);
  if (magnitude <= 0xFFFFFFFFu)
    WriteDigits(static_cast<uint32_t>(magnitude), w + digits);
  else
    WriteDigits(magnitude, w + digits);
  w[digits] = 0;
  return static_cast<size_t>(w + digits - out);
}

size_t ScalarToText(const ScriptValue &v, char (&out)[SCALAR_TEXT_ROOM]) {
  int written = 0;
  switch (KindOf(v)) {
  case KIND_REAL: {
    const double d = v.real;
    int64_t whole = 0;
    if (std::isnan(d)) {
      written = std::snprintf(out, sizeof out, "NaN");
    } else if (RealIsWhole(d, &whole)) {
      return WholeToText(whole, out);
    } else {
      written = std::snprintf(out, sizeof out, "%.2f", d);
    }
    break;
  }
  case KIND_INT64: return WholeToText(v.v64, out);
  case KIND_INT32: return WholeToText(v.v32, out);
  case KIND_UNDEFINED: written = std::snprintf(out, sizeof out, "undefined"); break;
  case KIND_PTR: written = std::snprintf(out, sizeof out, "%p", v.ptr); break;
  default: out[0] = 0; break;
  }
  return written > 0 ? std::strlen(out) : 0;
}

namespace {

struct WalkFrame {
  const ScriptValue *value;
  int32_t row;
  int32_t item; // -1 before the row's start is reported
};

} // namespace

void WalkValue(const ScriptValue &value, ValueVisitor &visitor) {
  if (KindOf(value) != KIND_ARRAY) {
    visitor.Leaf(value);
    return;
  }
  if (!visitor.Open(value, 1)) return;
  std::vector<WalkFrame> stack;
  // Only an array with more than one holder can hold itself: only those
  // are looked for among the open ones.
  std::unordered_set<const ScriptArray *> open;
  auto enter = [&](const ScriptValue &v) {
    stack.push_back(WalkFrame{&v, 0, -1});
    if (v.arr != nullptr && v.arr->refCount > 1) open.insert(v.arr);
  };
  enter(value);
  while (!stack.empty()) {
    WalkFrame &frame = stack.back();
    const ScriptArray *array = frame.value->arr;
    if (array == nullptr || frame.row >= array->rowCount) {
      const ScriptValue *closed = frame.value;
      stack.pop_back();
      if (array != nullptr && array->refCount > 1) open.erase(array);
      visitor.Close(*closed);
      continue;
    }
    const ArrayRow &row = array->rows[frame.row];
    if (frame.item < 0) {
      frame.item = 0;
      visitor.RowStart(row.length);
    }
    if (frame.item >= row.length) {
      visitor.RowEnd();
      ++frame.row;
      frame.item = -1;
      continue;
    }
    const ScriptValue &item = row.items[frame.item++];
    const int depth = static_cast<int>(stack.size()) + 1;
    if (KindOf(item) != KIND_ARRAY) {
      visitor.Leaf(item);
    } else if (item.arr != nullptr && item.arr->refCount > 1 && open.count(item.arr) != 0) {
      visitor.Repeat(item);
    } else if (visitor.Open(item, depth)) {
      enter(item); // frame is not used after this: the push may move it
    }
  }
}

void ValueToText(TextBuffer &buffer, const ScriptValue &v) {
  TextWriter writer(buffer);
  WalkValue(v, writer);
}

ScriptValue MakeString(const char *text) {
  ScriptValue v{};
  v.str = DupString(text);
  v.kind = KIND_STRING;
  return v;
}

ScriptValue MakeStringOwned(char *text) {
  ScriptValue v{};
  v.str = text;
  v.kind = KIND_STRING;
  return v;
}

void SetInt32(ScriptValue &v, int32_t i) {
  FreeValue(v);
  v.v32 = i;
  v.kind = KIND_INT32;
}

void SetInt64(ScriptValue &v, int64_t i) {
  FreeValue(v);
  v.v64 = i;
  v.kind = KIND_INT64;
}

void SetPtr(ScriptValue &v, void *p) {
  FreeValue(v);
  v.ptr = p;
  v.kind = KIND_PTR;
}

void SetUndefined(ScriptValue &v) { FreeValue(v); }

void SetString(ScriptValue &v, const char *text) {
  char *copy = DupString(text); // before the release: the text may be v's own
  FreeValue(v);
  v.str = copy;
  v.kind = KIND_STRING;
}

void SetStringOwned(ScriptValue &v, char *text) {
  if (KindOf(v) == KIND_STRING && v.str == text) {
    v.kind = KIND_STRING;
    return;
  }
  FreeValue(v);
  v.str = text;
  v.kind = KIND_STRING;
}

// --- arrays ------------------------------------------------------------------

ScriptArray *CreateArray(ScriptValue *owner) {
  auto *array = static_cast<ScriptArray *>(
      MemoryManager_Alloc(sizeof(ScriptArray), kArrayModule, __LINE__, MEMORY_ZERO_FILL));
  array->refCount = 1;
  array->owner = owner;
  return array;
}

namespace {

// Frees an array whose last holder went, and with it every nested array
// that loses its last holder on the way. Those join a list instead of being
// freed by recursion, so nesting as deep as the data never deepens the
// native stack; the list runs through their owner fields, which name no one
// once the last holder is gone.
void DestroyArrays(ScriptArray *first) {
  first->owner = nullptr;
  ScriptArray *pending = first;
  while (pending != nullptr) {
    ScriptArray *array = pending;
    pending = reinterpret_cast<ScriptArray *>(array->owner);
    for (int32_t i = 0; i < array->rowCount; ++i) {
      ArrayRow &row = array->rows[i];
      ScriptValue *const end = row.items + row.length;
      for (ScriptValue *at = row.items; at != end; ++at) {
        ScriptValue &item = *at;
        // Most items own nothing: one test passes over them.
        if (static_cast<uint32_t>(KindOf(item)) - KIND_STRING > KIND_ARRAY - KIND_STRING) continue;
        if (KindOf(item) == KIND_STRING) {
          FreeString(item.str);
        } else if (KindOf(item) == KIND_ARRAY && item.arr != nullptr) {
          ScriptArray *nested = item.arr;
          --nested->refCount;
          if (nested->owner == &item) nested->owner = nullptr;
          if (nested->refCount <= 0) {
            nested->owner = reinterpret_cast<ScriptValue *>(pending);
            pending = nested;
          }
        }
      }
      if (row.items != nullptr) MemoryManager_Free(row.items);
      row.items = nullptr;
    }
    if (array->rows != nullptr) MemoryManager_Free(array->rows);
    MemoryManager_Free(array);
  }
}

} // namespace

void ReleaseArray(ScriptValue &value) {
  ScriptArray *array = value.arr;
  if (array == nullptr) return;
  --array->refCount;
  if (array->owner == &value) array->owner = nullptr;
  if (array->refCount > 0) return;
  value.arr = nullptr;
  DestroyArrays(array);
}

ScriptArray *CloneArray(const ScriptArray *source, ScriptValue *newOwner) {
  if (source == nullptr) return nullptr;
  ScriptArray *array = CreateArray(newOwner);
  array->rowCount = source->rowCount;
  if (source->rowCount < 1) return array;
  array->rows = static_cast<ArrayRow *>(MemoryManager_Alloc(sizeof(ArrayRow) * static_cast<size_t>(source->rowCount),
                                                            kArrayModule, __LINE__, MEMORY_ZERO_FILL));
  for (int32_t i = 0; i < source->rowCount; ++i) {
    const ArrayRow &from = source->rows[i];
    ArrayRow &to = array->rows[i];
    if (from.length < 1) {
      to.length = 0;
      to.items = nullptr;
      continue;
    }
    to.length = from.length;
    to.items = static_cast<ScriptValue *>(MemoryManager_Alloc(sizeof(ScriptValue) * static_cast<size_t>(from.length),
                                                              kArrayModule, __LINE__, MEMORY_ZERO_FILL));
    for (int32_t j = 0; j < from.length; ++j) CopyItemForClone(to.items[j], from.items[j]);
  }
  return array;
}

bool GetArrayElement(ScriptValue &result, ScriptValue &source, int32_t index) {
  if (KindOf(source) != KIND_ARRAY) {
    if (index != ARRAY_NO_INDEX) Variable_Error("trying to index a variable which is not an array");
    ReplaceWithCopy(result, source);
    return true;
  }
  ScriptArray *array = source.arr;
  if (array != nullptr && array->owner == nullptr) array->owner = &source;
  if (index == ARRAY_NO_INDEX) {
    ReplaceWithCopy(result, source);
    return true;
  }
  int32_t row, column;
  UnpackIndex(index, &row, &column);
  if (array != nullptr && row >= 0 && row < array->rowCount && column >= 0 && column < array->rows[row].length) {
    ReplaceWithCopy(result, array->rows[row].items[column]);
    return true;
  }
  FillIndexError(array, row, column);
  FreeValue(result);
  result.kind = KIND_REAL;
  result.v64 = 0;
  return false;
}

void StoreArrayElement(ScriptValue &target, const ScriptValue &source, int32_t index) {
  // Copy first: the source may be an item that growing the rows moves.
  ScriptValue temporary{};
  CopyValueShared(temporary, source);
  StoreMoved(target, temporary, index);
}

void SetArrayElement(ScriptValue &target, ScriptValue &source, int32_t index) {
  if (index == ARRAY_NO_INDEX) {
    if (KindOf(target) == KIND_ARRAY && KindOf(source) == KIND_ARRAY && source.arr != nullptr &&
        source.arr->owner == nullptr)
      source.arr->owner = &source;
    ReplaceWithCopy(target, source);
    return;
  }
  ScriptValue temporary{};
  CopyValueShared(temporary, source);
  MakeArrayWritable(target);
  StoreMoved(target, temporary, index);
}

ScriptValue *ArrayElementPtr(const ScriptValue &value, int32_t index) {
  if (KindOf(value) != KIND_ARRAY || value.arr == nullptr) return nullptr;
  int32_t row, column;
  UnpackIndex(index, &row, &column);
  const ScriptArray *array = value.arr;
  if (row < 0 || row >= array->rowCount || column < 0 || column >= array->rows[row].length) return nullptr;
  return &array->rows[row].items[column];
}

ScriptValue *WritableArrayElementPtr(ScriptValue &value, int32_t index) {
  MakeArrayWritable(value);
  int32_t row, column;
  UnpackIndex(index, &row, &column);
  if (row < 0 || column < 0) return nullptr;
  return GrowTo(value.arr, row, column);
}

namespace {

// Whether an item store may skip MakeArrayWritable: the target already
// holds an array it writes in place (the owner named as it would name it).
bool TakeWritableInPlace(ScriptValue &target, const ScriptValue &value, int32_t index) {
  if (index < 0 || KindOf(target) != KIND_ARRAY || KindOf(value) == KIND_ARRAY) return false;
  ScriptArray *array = target.arr;
  if (array == nullptr || (array->owner != &target && array->refCount != 1)) return false;
  if (array->owner == nullptr) array->owner = &target;
  return true;
}

} // namespace

bool CopyArrayElement(ScriptValue &target, const ScriptValue &value, int32_t index) {
  if (!TakeWritableInPlace(target, value, index)) return false;
  ScriptValue temporary{};
  CopyValueShared(temporary, value);
  StoreMoved(target, temporary, index);
  return true;
}

bool MoveArrayElementGeneral(ScriptValue &target, ScriptValue &value, int32_t index) {
  if (!TakeWritableInPlace(target, value, index)) return false;
  // What CopyValueShared would give, the string taken instead of duplicated.
  ScriptValue temporary{};
  temporary.kind = value.kind;
  switch (KindOf(value)) {
  case KIND_REAL:
  case KIND_INT64:
  case KIND_PTR: temporary.v64 = value.v64; break;
  case KIND_STRING: temporary.str = value.str; break;
  case KIND_INT32: temporary.v32 = value.v32; break;
  default: break;
  }
  value.kind = KIND_UNDEFINED;
  value.v64 = 0;
  // The index is >= 0 here, so its row and column are too.
  int32_t row, column;
  UnpackIndex(index, &row, &column);
  StoreMovedAt(target.arr, temporary, row, column);
  return true;
}
