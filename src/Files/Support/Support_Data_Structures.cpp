// The value order, the ds copy, the byte stream and value form of the text
// forms, and the stack and queue containers.
#include "Files/Support/Support_Data_Structures.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "Files/Code/Code.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"

// Tolerance read by DS_CompareValues at every real comparison, so a change applies at once to
// values already held. The test there is strict: at 0 no two reals are equal, and 5 against 5
// gives 1.
double DS_Precision = 1e-08;

// The sign is dropped because a negative tolerance would exceed no difference and so make every
// pair of reals unequal.
void DS_SetPrecision(double precision) { DS_Precision = std::fabs(precision); }

// Gives -1, 0 or 1, but is not a full order. Two pointers that differ, or a string and a pointer,
// give 1 whichever comes first, so swapping the arguments does not always flip the sign. Callers
// must keep the argument order they rely on.
int DS_CompareValues(const ScriptValue *a, const ScriptValue *b) {
  if (DS_IsReal(a) && DS_IsReal(b)) {
    // Both sides are narrowed to float before subtracting, so large reals merge: 16777217 becomes
    // 16777216 as a float, and the two compare 0 at the default precision.
    float d = static_cast<float>(a->real) - static_cast<float>(b->real);
    // With a NaN on either side d is NaN and this test fails, as does the one below, so the result
    // is 1.
    if (DS_Precision > std::fabs(static_cast<double>(d))) return 0;
    return d < 0 ? -1 : 1;
  }
  if (DS_IsString(a) && DS_IsString(b)) {
    // A null string gives 1 even against another null string, so it is never found by an equality
    // search.
    if (a->str == nullptr || b->str == nullptr) return 1;
    int c = std::strcmp(a->str, b->str);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // The two-real case has returned above, so b is of another kind here and the real sorts below
  // it.
  if (DS_IsReal(a)) return -1;
  // Pointers are tested for identity alone; 1 means different, not greater.
  if (a->kind == KIND_PTR && b->kind == KIND_PTR) return a->ptr == b->ptr ? 0 : 1;
  return 1;
}

// The target's old payload is freed before the copy, so a self-copy has to return first or it
// would read what was just freed. The target must hold a valid value, zero-filled memory included.
void DS_CopyAnyValue(ScriptValue *target, const ScriptValue *source) {
  if (target == source) return;
  FreeValuePayload(*target);
  // Clears the payload so that no freed pointer is left in the target while the copy is made.
  target->v64 = 0;
  CopyValueShared(*target, *source);
}

// Masking the kind word drops the mark bits, so a marked map or list handle arrives as a plain
// real that DS_DestroyNested ignores. The mask is applied even when target and source are the same
// value.
void DS_CopyAnyValueUnmarked(ScriptValue *target, const ScriptValue *source) {
  DS_CopyAnyValue(target, source);
  DS_SetKindWord(target, target->kind & KIND_MASK);
}

// A count of zero or less gives null, which pairs with a capacity of 0 in the containers. Zero
// fill makes every slot a real 0, ready to be freed or copied over without further setup.
ScriptValue *DS_AllocValues(int64_t count, const char *module, int line) {
  if (count <= 0) return nullptr;
  return static_cast<ScriptValue *>(
      MemoryManager_Alloc(static_cast<size_t>(count) * sizeof(ScriptValue), module, line, MEMORY_ZERO_FILL));
}

// A count of zero or less leaves the block as it is. The caller keeps its own capacity and must
// update it afterwards.
void DS_ResizeValues(ScriptValue **values, int64_t count, const char *module, int line) {
  if (count <= 0) return;
  uintptr_t old = reinterpret_cast<uintptr_t>(*values);
  // The number of old items comes from the block's size and has to be taken before the resize,
  // which may replace the block.
  int64_t oldCount = MemoryManager_GetSize(*values) / static_cast<int64_t>(sizeof(ScriptValue));
  // Grown blocks are zero-filled, and a zero-filled value is real 0.
  MemoryManager_Resize(reinterpret_cast<void **>(values), static_cast<size_t>(count) * sizeof(ScriptValue), module,
                       line);
  // Arrays record the address of the value that owns them. When the block moves, those addresses
  // still name the old slots and must be shifted to the new ones.
  if (old != 0 && reinterpret_cast<uintptr_t>(*values) != old) DS_RehomeOwners(*values, oldCount, old);
}

// Several values may point at one array, but its owner field names a single address. The address
// is passed separately because the value may already have been moved away from it.
static bool OwnsArrayAt(const ScriptValue *value, uintptr_t address) {
  return KindOf(*value) == KIND_ARRAY && value->arr != nullptr &&
         reinterpret_cast<uintptr_t>(value->arr->owner) == address;
}

// Call this after the values have been moved bit for bit. oldFirst is the address the first one
// had; it serves only for arithmetic and is never read through, so the old block may already be
// gone.
void DS_RehomeOwners(ScriptValue *values, int64_t count, uintptr_t oldFirst) {
  // All owners are found before any moves: within one block an updated owner
  // could equal the old address of a value not yet looked at.
  std::vector<int64_t> owners;
  // For values moved up one slot, &values[0] is the old address of item 1. If both share an array
  // owned by item 0, updating it during this loop would make item 1 look like the owner too.
  for (int64_t i = 0; i < count; ++i)
    if (OwnsArrayAt(&values[i], oldFirst + static_cast<uintptr_t>(i) * sizeof(ScriptValue))) owners.push_back(i);
  for (int64_t i : owners) values[i].arr->owner = &values[i];
}

void DS_SwapValues(ScriptValue *a, ScriptValue *b) {
  // Ownership is tested before the swap, while each value still sits at the address its array may
  // name.
  bool aOwns = OwnsArrayAt(a, reinterpret_cast<uintptr_t>(a));
  bool bOwns = OwnsArrayAt(b, reinterpret_cast<uintptr_t>(b));
  ScriptValue swap = *a;
  *a = *b;
  *b = swap;
  // b now holds what a held, so an array a owned must name b, and the other way round below.
  if (aOwns) b->arr->owner = b;
  if (bOwns) a->arr->owner = a;
}

// The count must cover every allocated slot, not just those in use, since unused slots can still
// hold values. The caller's pointer becomes null; its capacity and count are left for it to reset.
void DS_FreeValueBlock(ScriptValue *&values, int64_t count) {
  for (int64_t i = 0; i < count; ++i) FreeValue(values[i]);
  MemoryManager_Free(values);
  values = nullptr;
}

// ---------------------------------------------------------------------------
// Streams
//
// Every field of a text read past the end of its decoded bytes is 0, or an
// empty string: games keep their state in these texts, and a cut text must
// still give back what it holds. What a text may ask to allocate is bounded
// here and only here: a count is taken when the bytes left could hold that
// many items at the smallest size one of them is encoded in.

int64_t DS_SmallestValueSize(bool legacy) {
  // A kind word alone; a legacy value always carries a double and a string
  // length besides.
  return legacy ? 16 : 4;
}

// itemSize must be above zero. Dividing the bytes left avoids the overflow that multiplying the
// count could cause: with 10 bytes left and items of 4, a count of 2 fits and 3 does not. A count
// of 0 fits even at the end of the stream.
bool DS_CountFits(const CMemoryStream *stream, int64_t count, int64_t itemSize) {
  if (count < 0) return false;
  int64_t left = static_cast<int64_t>(stream->GetSize()) - stream->GetPosition();
  if (left < 0) left = 0;
  // A position beyond the end was turned into 0 bytes left above, so any positive count fails
  // here.
  return count <= left / itemSize;
}

bool DS_ReadCount(CMemoryStream *stream, int64_t itemSize, int32_t *count) {
  *count = stream->ReadInt32();
  // The count stays stored when it is refused; ReadText looks at its sign to tell a cut string
  // from a negative length.
  return DS_CountFits(stream, *count, itemSize);
}

// Leaves the stream just after the version number, where the container's own fields start. The
// readers below return on a mismatch before they change the container.
bool DS_OpenText(CMemoryStream *stream, const char *text, int32_t version) {
  stream->FromHex(text);
  return stream->ReadInt32() == version;
}

char *DS_StreamText(CMemoryStream *stream) {
  char *text = nullptr;
  stream->ToHex(&text);
  return text;
}

// ---------------------------------------------------------------------------
// Value form

namespace {

// The stream form of a value; an array that holds itself is written as an
// empty array at the repeat.
class StreamValueWriter : public ValueVisitor {
public:
  explicit StreamValueWriter(CMemoryStream *stream) : m_stream(stream) {}
  // The whole kind word is written, marks included, and compared unmasked. Only an unmarked real
  // or a string therefore has a payload after it, which is the layout ReadValueAt expects.
  void Leaf(const ScriptValue &value) override {
    m_stream->WriteInt32(static_cast<int32_t>(value.kind));
    if (value.kind == KIND_REAL) {
      m_stream->WriteReal(value.real);
    } else if (value.kind == KIND_STRING) {
      // A null string is written with length 0, as an empty one is, and both read back as null.
      int32_t length = value.str != nullptr ? static_cast<int32_t>(std::strlen(value.str)) : 0;
      m_stream->WriteInt32(length);
      m_stream->WriteBytes(value.str, length);
    }
  }
  // The result says whether the rows are to be visited. A null array is written with 0 rows and
  // not entered, so it reads back as an empty array.
  bool Open(const ScriptValue &value, int) override {
    m_stream->WriteInt32(static_cast<int32_t>(value.kind));
    if (value.kind != KIND_ARRAY) return false;
    m_stream->WriteInt32(value.arr != nullptr ? value.arr->rowCount : 0);
    return value.arr != nullptr;
  }
  // ReadValueAt takes this length before the items of the row, so the two must stay in step.
  void RowStart(int32_t length) override { m_stream->WriteInt32(length); }
  void Repeat(const ScriptValue &) override {
    m_stream->WriteInt32(static_cast<int32_t>(KIND_ARRAY));
    m_stream->WriteInt32(0);
  }

private:
  CMemoryStream *m_stream;
};

} // namespace

void DS_WriteValue(CMemoryStream *stream, const ScriptValue *value) {
  StreamValueWriter writer(stream);
  WalkValue(*value, writer);
}

// Reads an int32 length and that many bytes as a new string (null for 0). A
// string cut short by the end of the stream reads as an empty one, as every
// other value past the end reads as zero; only a negative length is refused.
static bool ReadText(CMemoryStream *stream, char **out) {
  *out = nullptr;
  int32_t length = 0;
  // The item size is 1 because the length counts bytes.
  if (!DS_ReadCount(stream, 1, &length)) {
    if (length < 0) return false;
    // Skips the leftover bytes so that they are not taken for the next fields. A length of 10 with
    // 6 bytes left ends here: the string is null, the read succeeds, and later fields read as 0.
    stream->SetPosition(stream->GetSize());
    return true;
  }
  if (length == 0) return true;
  // The extra zero-filled byte is the terminator, which the stream does not carry.
  char *text = static_cast<char *>(
      MemoryManager_Alloc(static_cast<size_t>(length) + 1, __FILE__, __LINE__, MEMORY_ZERO_FILL));
  stream->ReadBytes(text, length);
  *out = text;
  return true;
}

// Arrays nest inside arrays; a text may not nest them deeper than this.
static const int kMaxArrayDepth = 256;

// Frees what the value held, so a slot may be read into again. On failure it returns false with
// the value partly filled; the containers read into a temporary one and drop it. Depth is 0 for an
// outermost value and grows by one for each array around it.
static bool ReadValueAt(ScriptValue *value, CMemoryStream *stream, bool legacy, int depth) {
  FreeValue(*value);
  value->v64 = 0;
  uint32_t kind = static_cast<uint32_t>(stream->ReadInt32());
  if (legacy) {
    // A legacy value carries all its fields whatever its kind, so the real and the string are read
    // before the kind is looked at. That makes 4 + 8 + 4 = 16 bytes at least, the size
    // DS_SmallestValueSize gives.
    double real = stream->ReadReal();
    char *text = nullptr;
    bool ok = ReadText(stream, &text);
    DS_SetKindWord(value, kind);
    if (kind == KIND_REAL) {
      value->real = real;
      // The text has been read only to move past it; it is freed here because the value does not
      // take it.
      FreeString(text);
    } else if (kind == KIND_STRING) {
      value->str = text;
    } else {
      // Other legacy kinds keep the zero payload set at entry, so an array kind gets a null array.
      FreeString(text);
    }
    return ok;
  }
  switch (kind) {
  case KIND_REAL: SetReal(*value, stream->ReadReal()); return true;
  case KIND_STRING: {
    char *text = nullptr;
    bool ok = ReadText(stream, &text);
    DS_SetKindWord(value, KIND_STRING);
    value->str = text;
    return ok;
  }
  case KIND_ARRAY: {
    // Depths 0 to 255 may hold an array. The limit also bounds the recursion, since each nested
    // array adds a level of calls.
    int32_t rows = 0;
    // A row is at least its length.
    if (depth >= kMaxArrayDepth || !DS_ReadCount(stream, 4, &rows)) {
      SetReal(*value, 0);
      return false;
    }
    ScriptArray *array = CreateArray(value);
    DS_SetKindWord(value, KIND_ARRAY);
    value->arr = array;
    if (rows == 0) return true;
    array->rows = static_cast<ArrayRow *>(
        MemoryManager_Alloc(static_cast<size_t>(rows) * sizeof(ArrayRow), __FILE__, __LINE__, MEMORY_ZERO_FILL));
    // The row count is set while the zero-filled rows are still empty, so a read that fails midway
    // leaves an array whose filled rows are freed with it and whose other rows hold nothing.
    array->rowCount = rows;
    for (int32_t r = 0; r < rows; ++r) {
      int32_t length = 0;
      if (!DS_ReadCount(stream, DS_SmallestValueSize(false), &length)) return false;
      ArrayRow &row = array->rows[r];
      row.items = DS_AllocValues(length, __FILE__, __LINE__);
      // Set before the items are read for the same reason: items not yet reached are real 0.
      row.length = length;
      for (int32_t i = 0; i < length; ++i)
        if (!ReadValueAt(&row.items[i], stream, false, depth + 1)) return false;
    }
    return true;
  }
  // The payload was zeroed at entry, so a pointer kind reads back as null and an integer kind as
  // 0.
  default:
    // Every other kind word, a marked real included, carries no payload.
    DS_SetKindWord(value, kind);
    return true;
  }
}

bool DS_ReadValue(ScriptValue *value, CMemoryStream *stream, bool legacy) {
  return ReadValueAt(value, stream, legacy, 0);
}

// ---------------------------------------------------------------------------
// Stack

CDS_Stack::CDS_Stack() : m_count(0), m_capacity(0), m_values(nullptr) {}

CDS_Stack::~CDS_Stack() { Clear(); }

void CDS_Stack::Clear() {
  // Slots above the count may still hold popped values.
  DS_FreeValueBlock(m_values, m_capacity);
  m_count = 0;
  m_capacity = 0;
}

// Room grows by 16 slots at a time: the push that finds 16 of 16 slots used makes 32. Growing may
// move the block, which ends the use of pointers returned by Pop or Top.
void CDS_Stack::Push(const ScriptValue *value) {
  if (m_count >= m_capacity) {
    DS_ResizeValues(&m_values, m_count + 16, __FILE__, __LINE__);
    m_capacity = m_count + 16;
  }
  DS_CopyValue(&m_values[m_count], value);
  ++m_count;
}

// The popped value stays in its slot and still belongs to the stack. The pointer is good until the
// next push or clear, so the caller must copy what it wants to keep and must not free it.
ScriptValue *CDS_Stack::Pop() {
  if (m_count == 0) return nullptr;
  --m_count;
  return &m_values[m_count];
}

ScriptValue *CDS_Stack::Top() { return m_count == 0 ? nullptr : &m_values[m_count - 1]; }

// A null source leaves this stack empty. Copying runs over the whole capacity, so popped values
// still lying in the source's slots are copied too.
void CDS_Stack::Assign(const CDS_Stack *source) {
  if (source == this) return;
  Clear();
  if (source == nullptr) return;
  m_values = DS_AllocValues(source->m_capacity, __FILE__, __LINE__);
  m_capacity = source->m_capacity;
  m_count = source->m_count;
  for (int32_t i = 0; i < m_capacity; ++i) DS_CopyValue(&m_values[i], &source->m_values[i]);
}

char *CDS_Stack::WriteText() const {
  CMemoryStream stream;
  stream.WriteInt32(DS_VERSION_STACK);
  stream.WriteInt32(m_count);
  for (int32_t i = 0; i < m_count; ++i) DS_WriteValue(&stream, &m_values[i]);
  return DS_StreamText(&stream);
}

bool CDS_Stack::ReadText(const char *text, bool legacy) {
  CMemoryStream stream;
  int32_t count = 0;
  if (!DS_OpenText(&stream, text, DS_VERSION_STACK)) return false;
  if (!DS_ReadCount(&stream, DS_SmallestValueSize(legacy), &count)) return false;
  // Everything is read into a local stack first. A failed read returns with this stack untouched,
  // and the local one's destructor frees what had been read.
  CDS_Stack read;
  read.m_values = DS_AllocValues(count, __FILE__, __LINE__);
  read.m_capacity = count;
  read.m_count = count;
  for (int32_t i = 0; i < count; ++i)
    if (!DS_ReadValue(&read.m_values[i], &stream, legacy)) return false;
  Clear();
  m_values = read.m_values;
  m_capacity = read.m_capacity;
  m_count = read.m_count;
  // The block now belongs to this stack; without the reset the destructor of read would free it.
  // Slot addresses do not change, so array owners need no update.
  read.m_values = nullptr;
  read.m_capacity = read.m_count = 0;
  return true;
}

// ---------------------------------------------------------------------------
// Queue

CDS_Queue::CDS_Queue() : m_tail(0), m_head(0), m_capacity(0), m_values(nullptr), m_allocated(0) {}

CDS_Queue::~CDS_Queue() {
  Clear();
  DS_FreeValueBlock(m_values, m_allocated);
  m_allocated = 0;
}

// The queue keeps head <= tail <= capacity <= allocated. Clearing empties the slots but keeps the
// block and m_allocated, so a queue of 48 allocated slots starts again at capacity 16 without a
// resize.
void CDS_Queue::Clear() {
  for (int32_t i = 0; i < m_capacity; ++i) FreeValue(m_values[i]);
  m_tail = m_head = m_capacity = 0;
}

void CDS_Queue::Enqueue(const ScriptValue *value) {
  if (m_tail >= m_capacity) {
    int32_t capacity = m_tail + 16;
    // After a clear the block can be larger than the capacity in use, so it is resized only when
    // the new capacity goes beyond it.
    if (capacity > m_allocated) {
      DS_ResizeValues(&m_values, capacity, __FILE__, __LINE__);
      m_allocated = capacity;
    }
    m_capacity = capacity;
  }
  DS_CopyValue(&m_values[m_tail], value);
  ++m_tail;
}

// The returned value stays in its slot and belongs to the queue, so it must be used or copied
// before the queue changes again.
ScriptValue *CDS_Queue::Dequeue() {
  if (m_head == m_tail) return nullptr;
  int32_t old = m_head;
  ++m_head;
  // With tail 20, the dequeue that brings head to 17 moves the 3 live values to slots 0 to 2, sets
  // tail to 3 and head to 0, and returns slot 16. The fixed minimum spares short queues the
  // copying.
  if (m_head > 16 && m_head > m_tail / 2) {
    // More than half the used slots lie before the head, the old one the last
    // of them, so moving the live values down never overwrites it.
    for (int32_t i = 0; i < m_tail - m_head; ++i) DS_CopyValue(&m_values[i], &m_values[i + m_head]);
    m_tail -= m_head;
    m_head = 0;
  }
  return &m_values[old];
}

ScriptValue *CDS_Queue::Head() { return m_head == m_tail ? nullptr : &m_values[m_head]; }

ScriptValue *CDS_Queue::Tail() { return m_head == m_tail ? nullptr : &m_values[m_tail - 1]; }

// The slots keep their positions, spent ones before the head included, so head and tail can be
// taken over unchanged. The block grows when needed and is never shrunk.
void CDS_Queue::Assign(const CDS_Queue *source) {
  if (source == this) return;
  Clear();
  if (source == nullptr) return;
  if (source->m_capacity > m_allocated) {
    DS_ResizeValues(&m_values, source->m_capacity, __FILE__, __LINE__);
    m_allocated = source->m_capacity;
  }
  m_tail = source->m_tail;
  m_head = source->m_head;
  m_capacity = source->m_capacity;
  for (int32_t i = 0; i < m_capacity; ++i) DS_CopyValue(&m_values[i], &source->m_values[i]);
}

// Writes all slots up to the capacity, not just the live ones, so the stored head and tail still
// fit the slots on reading.
char *CDS_Queue::WriteText() const {
  CMemoryStream stream;
  stream.WriteInt32(DS_VERSION_QUEUE);
  stream.WriteInt32(m_tail);
  stream.WriteInt32(m_head);
  stream.WriteInt32(m_capacity);
  for (int32_t i = 0; i < m_capacity; ++i) DS_WriteValue(&stream, &m_values[i]);
  return DS_StreamText(&stream);
}

bool CDS_Queue::ReadText(const char *text, bool legacy) {
  CMemoryStream stream;
  int32_t tail = 0, head = 0, capacity = 0;
  if (!DS_OpenText(&stream, text, DS_VERSION_QUEUE)) return false;
  tail = stream.ReadInt32();
  head = stream.ReadInt32();
  // The capacity is the last field before the values, so it can be checked against exactly the
  // bytes that must hold them.
  if (!DS_ReadCount(&stream, DS_SmallestValueSize(legacy), &capacity)) return false;
  // Indices outside the slots would let a dequeue reach past the block.
  if (head < 0 || head > tail || tail > capacity) return false;
  CDS_Queue read;
  read.m_values = DS_AllocValues(capacity, __FILE__, __LINE__);
  read.m_allocated = capacity;
  read.m_capacity = capacity;
  for (int32_t i = 0; i < capacity; ++i)
    if (!DS_ReadValue(&read.m_values[i], &stream, legacy)) return false;
  Clear();
  // Clear keeps the queue's block, so it has to be freed here before the pointer is replaced.
  DS_FreeValueBlock(m_values, m_allocated);
  m_values = read.m_values;
  m_allocated = m_capacity = capacity;
  m_tail = tail;
  m_head = head;
  read.m_values = nullptr;
  read.m_allocated = read.m_capacity = 0;
  return true;
}

// ---- handle tables ----

DSHandleTable<CDS_Stack> DS_StackTable;
DSHandleTable<CDS_Queue> DS_QueueTable;
DSHandleTable<CDS_List> DS_ListTable;
DSHandleTable<CDS_Map> DS_MapTable;
DSHandleTable<CDS_Priority> DS_PriorityTable;
DSHandleTable<CDS_Grid> DS_GridTable;

// Hands out the table's own array, not a copy; a handle is an index into it.
CDS_Stack **DS_GetStackTable(int *count) {
  *count = DS_StackTable.count;
  return DS_StackTable.items;
}

CDS_Queue **DS_GetQueueTable(int *count) {
  *count = DS_QueueTable.count;
  return DS_QueueTable.items;
}

CDS_Grid **DS_GetGridTable(int *count) {
  *count = DS_GridTable.count;
  return DS_GridTable.items;
}

CDS_Priority **DS_GetPriorityTable(int *count) {
  *count = DS_PriorityTable.count;
  return DS_PriorityTable.items;
}

int DS_AllocListIndex(CDS_List *list) { return DS_ListTable.Alloc(list); }

// Nested structures leave the table first, so a mark that leads back to one
// already on its way out finds a free slot. They are destroyed from a work
// list, not by recursion, so however deep the nesting the stack stays flat.
struct PendingDestroy {
  // Exactly one of the two is set, and the destroy loop tests the map first.
  CDS_Map *map;
  CDS_List *list;
};
static std::vector<PendingDestroy> s_pendingDestroy;
// True while the outermost DS_DestroyNested call is emptying the list; calls made in the meantime
// only add to it.
static bool s_destroying = false;

void DS_DestroyNested(const ScriptValue *value) {
  if (KindOf(*value) != KIND_REAL) return;
  // NaN is the one value unequal to itself. It would pass the range test below, and converting it
  // to int is undefined.
  if (value->real != value->real) return;
  double truncated = std::trunc(value->real);
  // Fractions are cut off, so 3.9 names handle 3. -0.5 truncates to -0, which is not below 0, and
  // so names handle 0.
  if (truncated < 0 || truncated > 2147483647.0) return;
  int handle = static_cast<int>(truncated);
  if (HasKindMark(*value, KIND_MARK_MAP)) {
    CDS_Map *map = DS_MapTable.Get(handle);
    // A busy map stays in the table and alive, and so does a busy list below.
    if (map == nullptr || map->IsBusy()) return;
    DS_MapTable.Release(handle);
    s_pendingDestroy.push_back({map, nullptr});
  } else if (HasKindMark(*value, KIND_MARK_LIST)) {
    CDS_List *list = DS_ListTable.Get(handle);
    if (list == nullptr || list->IsBusy()) return;
    DS_ListTable.Release(handle);
    s_pendingDestroy.push_back({nullptr, list});
  } else {
    return;
  }
  // For a map holding a list that holds another map, destroying the outer map queues the list and
  // returns here; the loop then takes the list, which queues the inner map.
  if (s_destroying) return;
  s_destroying = true;
  while (!s_pendingDestroy.empty()) {
    // The entry is copied and removed before it is destroyed, because destroying it can push new
    // entries and move the vector's storage.
    PendingDestroy next = s_pendingDestroy.back();
    s_pendingDestroy.pop_back();
    if (next.map != nullptr)
      CDS_Map::Destroy(next.map);
    else
      delete next.list;
  }
  s_destroying = false;
}

int DS_AllocMapIndex(CDS_Map *map) { return DS_MapTable.Alloc(map); }

// ---- C-level map helpers ----

// A string argument pointing at the caller's text; the built-ins copy what they
// store.
ScriptValue DS_BorrowedText(const char *text) {
  ScriptValue v = MakeReal(0);
  DS_SetKindWord(&v, KIND_STRING);
  // The value does not own this text: it must not be freed through the value, and the text must
  // outlive it.
  v.str = const_cast<char *>(text);
  return v;
}

// n counts triples of key, real and text, not arguments. The real must be passed as a double,
// since a plain 1 would be read as the wrong type. A null text selects the real: 2, "a", 1.0,
// nullptr, "b", 0.0, "x" stores 1 under a and x under b.
int DS_MapCreateFromPairs(int n, ...) {
  CDS_Map *map = CDS_Map::Create(4096);
  va_list triples;
  va_start(triples, n);
  for (int i = 0; i < n; ++i) {
    const char *key = va_arg(triples, const char *);
    double real = va_arg(triples, double);
    const char *text = va_arg(triples, const char *);
    DS_MapAddKeyValue(map, key, real, text);
  }
  va_end(triples);
  return DS_AllocMapIndex(map);
}

int DS_MapCreate() { return DS_AllocMapIndex(CDS_Map::Create(4096)); }

// A dead handle or a busy map is passed over without an error. The slot is released before the map
// is destroyed, so a mark inside it that leads back finds nothing.
void DS_MapFree(int handle) {
  CDS_Map *map = DS_MapTable.Get(handle);
  if (map == nullptr || map->IsBusy()) return;
  DS_MapTable.Release(handle);
  CDS_Map::Destroy(map);
}

CDS_Map *DS_GetMap(int handle) {
  if (handle < 0 || handle >= DS_MapTable.capacity || handle >= DS_MapTable.count) return nullptr;
  return DS_MapTable.items[handle];
}

// The key is borrowed for the search alone. The result points into the map's entry, so it must not
// be kept across changes to the map.
const ScriptValue *DS_MapFindTextKey(const CDS_Map *map, const char *key) {
  if (map == nullptr || key == nullptr) return nullptr;
  ScriptValue k = DS_BorrowedText(key);
  DS_MapEntry *entry = map->Find(&k);
  return entry != nullptr ? &entry->value : nullptr;
}

// The text returned is the map's own and must not be freed; a missing key and a value of another
// kind both give null.
const char *DS_MapFindText(const CDS_Map *map, const char *key) {
  const ScriptValue *value = DS_MapFindTextKey(map, key);
  return value != nullptr && KindOf(*value) == static_cast<int>(KIND_STRING) ? value->str : nullptr;
}

// Copies the payload bits without freeing what the destination held or taking a share in what the
// source holds, so the two must not both be freed. Mark bits are dropped.
void CopyValueShallow(const ScriptValue *source, ScriptValue *destination) {
  destination->v64 = source->v64;
  destination->flags = source->flags;
  DS_SetKindWord(destination, source->kind & KIND_MASK);
}

// A text that is not null wins and the real is then ignored; an empty text still counts as text.
bool DS_MapAddKeyValue(CDS_Map *map, const char *key, double real, const char *text) {
  ScriptValue k = DS_BorrowedText(key);
  ScriptValue v = text != nullptr ? DS_BorrowedText(text) : MakeReal(real);
  return map->Add(&k, &v);
}

// Callers pass a live handle; one that is not adds nothing rather than
// reaching outside the table.
static bool AddToLiveMap(int handle, const ScriptValue &key, const ScriptValue &value) {
  CDS_Map *map = DS_MapTable.Get(handle);
  return map != nullptr && map->Add(&key, &value);
}

bool DS_MapAddStringReal(int handle, const char *key, double value) {
  return AddToLiveMap(handle, DS_BorrowedText(key), MakeReal(value));
}

bool DS_MapAddStringString(int handle, const char *key, const char *value) {
  return AddToLiveMap(handle, DS_BorrowedText(key), DS_BorrowedText(value));
}

bool DS_MapAddRealReal(int handle, double key, double value) {
  return AddToLiveMap(handle, MakeReal(key), MakeReal(value));
}

bool DS_MapAddRealString(int handle, double key, const char *value) {
  return AddToLiveMap(handle, MakeReal(key), DS_BorrowedText(value));
}

// ---- C-level list helpers ----

const char *const DS_BadHandleMessage = "Data structure with index does not exist.";

// A dead handle raises a runtime error here, where AddToLiveMap just returns false.
static void AddToLiveList(int handle, const ScriptValue &value) {
  CDS_List *list = DS_ListTable.Get(handle);
  if (list == nullptr) {
    ShowRuntimeError(DS_BadHandleMessage, false);
    return;
  }
  list->Add(&value);
}

void DS_ListAddInt(int handle, int value) { AddToLiveList(handle, MakeReal(value)); }

// Kept as an integer because a double holds whole numbers exactly only up to 2^53.
// DS_CompareValues gives 1 for this kind against anything, so such an entry never compares equal.
void DS_ListAddInt64(int handle, int64_t value) { AddToLiveList(handle, MakeInt64(value)); }

void DS_ListAddReal(int handle, double value) { AddToLiveList(handle, MakeReal(value)); }

void DS_ListAddString(int handle, const char *value) { AddToLiveList(handle, DS_BorrowedText(value)); }

// ---- By handle ----

static CDS_Map *LiveMapOrError(int handle) {
  CDS_Map *map = DS_MapTable.Get(handle);
  if (map == nullptr) ShowRuntimeError(DS_BadHandleMessage, false);
  return map;
}

void DS_MapDestroy(int handle) {
  // Only a handle outside the table raises the error; one in range whose map is already gone goes
  // on to DS_MapFree, which ignores it.
  if (handle < 0 || handle >= DS_MapTable.count) {
    ShowRuntimeError(DS_BadHandleMessage, false);
    return;
  }
  DS_MapFree(handle);
}

void DS_MapClear(int handle) {
  if (CDS_Map *map = LiveMapOrError(handle)) map->Clear();
}

static void AddToMapOrError(int handle, const char *key, const ScriptValue &value) {
  CDS_Map *map = LiveMapOrError(handle);
  if (map == nullptr) return;
  ScriptValue k = DS_BorrowedText(key);
  map->Add(&k, &value);
}

void DS_MapAddInt(int handle, const char *key, int value) { AddToMapOrError(handle, key, MakeReal(value)); }

void DS_MapAddReal(int handle, const char *key, double value) { AddToMapOrError(handle, key, MakeReal(value)); }

void DS_MapAddInt64(int handle, const char *key, int64_t value) { AddToMapOrError(handle, key, MakeInt64(value)); }

void DS_MapAddString(int handle, const char *key, const char *value) {
  AddToMapOrError(handle, key, DS_BorrowedText(value));
}

void DS_MapAddPointer(int handle, const char *key, void *value) { AddToMapOrError(handle, key, MakePtr(value)); }

// Turns a handle into a real marked as a nested list or map, after checking that the handle is
// live. On failure it shows an error and leaves marked unset, so the result must be tested first.
bool DS_NestedValue(const ScriptValue &arg, bool isList, ScriptValue *marked) {
  bool live = false;
  if (DS_IsReal(&arg)) {
    const double truncated = std::trunc(arg.real);
    // Out of range and NaN name nothing.
    const int handle = truncated >= -2147483648.0 && truncated <= 2147483647.0 ? static_cast<int>(truncated) : -1;
    live = isList ? DS_ListTable.Valid(handle) : DS_MapTable.Valid(handle);
  }
  if (!live) {
    ShowRuntimeError(isList ? "Invalid list index for value" : "Invalid map index for value", false);
    return false;
  }
  *marked = MakeReal(arg.real);
  // The mark is what lets DS_DestroyNested tell the handle from an ordinary number. The real keeps
  // any fraction: 2.7 is checked as handle 2 here and truncated to 2 again there.
  DS_SetKindWord(marked, KIND_REAL | (isList ? KIND_MARK_LIST : KIND_MARK_MAP));
  return true;
}

void DS_MapAddList(int handle, const char *key, int listHandle) {
  CDS_Map *map = LiveMapOrError(handle);
  ScriptValue marked;
  // The map is tested first, so a bad map handle shows one error and the list handle is not looked
  // at.
  if (map == nullptr || !DS_NestedValue(MakeReal(listHandle), true, &marked)) return;
  ScriptValue k = DS_BorrowedText(key);
  map->Add(&k, &marked);
}

int DS_ListCreate() { return DS_AllocListIndex(new CDS_List()); }

void DS_ListClear(int handle) {
  CDS_List *list = DS_ListTable.Get(handle);
  if (list == nullptr) {
    ShowRuntimeError(DS_BadHandleMessage, false);
    return;
  }
  list->Clear();
}

void DS_ListAddMap(int listHandle, int mapHandle) {
  CDS_List *list = DS_ListTable.Get(listHandle);
  if (list == nullptr) {
    ShowRuntimeError(DS_BadHandleMessage, false);
    return;
  }
  const ScriptValue value = MakeReal(mapHandle);
  list->Add(&value);
  // The mark goes on the entry inside the list, the last one after the add, because the local
  // value is no longer connected to what the list holds.
  ScriptValue *entry = list->GetValue(list->Size() - 1);
  DS_SetKindWord(entry, entry->kind | KIND_MARK_MAP);
}
