// The data-structure containers behind the ds_* built-ins: stacks, queues,
// lists, maps, priority queues and grids, the value order they share, and
// the versioned hexadecimal text form their write and read built-ins use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Files/Variable/Variable.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"

class CMemoryStream;

// Text form versions, the first int32 of every ds_*_write text.
constexpr int32_t DS_VERSION_STACK = 101;
constexpr int32_t DS_VERSION_QUEUE = 201;
constexpr int32_t DS_VERSION_LIST = 301;
constexpr int32_t DS_VERSION_PRIORITY = 501;
constexpr int32_t DS_VERSION_GRID = 601;

// The epsilon of DS_CompareValues for reals.
extern double DS_Precision;
void DS_SetPrecision(double precision);

// The ds tests compare the whole kind word, mark bits included.
inline bool DS_IsReal(const ScriptValue *value) { return value->kind == KIND_REAL; }
inline bool DS_IsString(const ScriptValue *value) { return value->kind == KIND_STRING; }
// Replaces the kind word (for setting and clearing the nesting marks).
inline void DS_SetKindWord(ScriptValue *value, uint32_t kind) { value->kind = kind; }

// -1, 0 or 1: unmarked reals (single precision, within DS_Precision) before
// everything else, strings by bytes, pointers equal by address.
int DS_CompareValues(const ScriptValue *a, const ScriptValue *b);

// The ds copy: releases what target holds, then copies source with its whole
// kind word (strings duplicated, arrays shared).
void DS_CopyAnyValue(ScriptValue *target, const ScriptValue *source);
// The same; a number copied over a value that owns nothing, as lists and
// maps mostly copy, takes no call.
inline void DS_CopyValue(ScriptValue *target, const ScriptValue *source) {
  const int held = KindOf(*target);
  if (KindOf(*source) == KIND_REAL && held != KIND_STRING && held != KIND_ARRAY) {
    target->v64 = source->v64;
    target->kind = source->kind;
    return;
  }
  DS_CopyAnyValue(target, source);
}
// A copy for a script: the ds copy with the nesting marks removed.
void DS_CopyAnyValueUnmarked(ScriptValue *target, const ScriptValue *source);
inline void DS_CopyValueUnmarked(ScriptValue *target, const ScriptValue *source) {
  const int held = KindOf(*target);
  if (KindOf(*source) == KIND_REAL && held != KIND_STRING && held != KIND_ARRAY) {
    target->v64 = source->v64;
    target->kind = KIND_REAL;
    return;
  }
  DS_CopyAnyValueUnmarked(target, source);
}

// The ds value form inside the text form.
void DS_WriteValue(CMemoryStream *stream, const ScriptValue *value);
// Reads one value into value (released first). Fields past the end of the
// stream read as 0 and empty strings; false only when a count inside the value
// is beyond DS_CountFits, and value then holds what was read so far and
// stays releasable.
bool DS_ReadValue(ScriptValue *value, CMemoryStream *stream, bool legacy);
// The bound on what a text may ask to allocate, for every reader: `count`
// items fit when the bytes left could hold them at `itemSize` bytes each (the
// smallest size one item is encoded in). A negative count never fits.
bool DS_CountFits(const CMemoryStream *stream, int64_t count, int64_t itemSize);
// The smallest encoded size of one value in the ds value form or, with
// legacy, in the legacy form.
int64_t DS_SmallestValueSize(bool legacy);
// Reads an int32 count (0 past the end) and tells whether it fits.
bool DS_ReadCount(CMemoryStream *stream, int64_t itemSize, int32_t *count);
// Decodes a hexadecimal text (either case) and reads its version; false when
// it is not `version` (another kind's text, an empty or too short one).
bool DS_OpenText(CMemoryStream *stream, const char *text, int32_t version);
// The bytes written so far as a new text of upper-case hexadecimal digits.
char *DS_StreamText(CMemoryStream *stream);

// An array remembers the value that owns it by address. When values move
// (a block grows, entries shift or swap), the owner follows: values[i] used
// to live at oldFirst + i slots.
void DS_RehomeOwners(ScriptValue *values, int64_t count, uintptr_t oldFirst);
void DS_SwapValues(ScriptValue *a, ScriptValue *b);

// A block of `count` values set to real 0, from the tracked heap.
ScriptValue *DS_AllocValues(int64_t count, const char *module, int line);
// Grows a value block to at least `count` slots; new slots are real 0.
void DS_ResizeValues(ScriptValue **values, int64_t count, const char *module, int line);
// Releases `count` values and frees their block; values becomes null.
void DS_FreeValueBlock(ScriptValue *&values, int64_t count);

// Nesting: a real marked KIND_MARK_MAP or KIND_MARK_LIST names a nested map
// or list by its real truncated toward zero. Destroys that structure when it
// is live and not already being cleared, and frees its handle.
void DS_DestroyNested(const ScriptValue *value);

class CDS_Stack {
public:
  CDS_Stack();
  virtual ~CDS_Stack();

  void Clear();
  void Push(const ScriptValue *value);
  ScriptValue *Pop();
  ScriptValue *Top();
  bool Empty() const { return m_count == 0; }
  int Size() const { return m_count; }
  void Assign(const CDS_Stack *source);
  char *WriteText() const;
  bool ReadText(const char *text, bool legacy);

  int32_t m_count;
  int32_t m_capacity;
  ScriptValue *m_values;
};

class CDS_Queue {
public:
  CDS_Queue();
  virtual ~CDS_Queue();

  void Clear();
  void Enqueue(const ScriptValue *value);
  ScriptValue *Dequeue();
  ScriptValue *Head();
  ScriptValue *Tail();
  bool Empty() const { return m_head == m_tail; }
  int Size() const { return m_tail - m_head; }
  void Assign(const CDS_Queue *source);
  char *WriteText() const;
  bool ReadText(const char *text, bool legacy);

  int32_t m_tail;
  int32_t m_head;
  int32_t m_capacity;
  ScriptValue *m_values;
  int32_t m_allocated; // slots the block holds; may exceed m_capacity after a clear
};

class CDS_List {
public:
  CDS_List();
  virtual ~CDS_List();

  // Add, Replace, Delete and GetValue are the script's everyday calls: their
  // common cases (room to append, the last entry deleted) take no call.
  void Add(const ScriptValue *value) {
    if (__builtin_expect(m_count >= m_capacity, 0)) {
      AddGrowing(value);
      return;
    }
    DS_CopyValue(&m_values[m_count], value);
    ++m_count;
  }
  void Insert(int position, const ScriptValue *value);
  void Set(int position, const ScriptValue *value, ScriptValue *previous = nullptr);
  void Replace(int position, const ScriptValue *value) {
    if (Holds(position)) DS_CopyValue(&m_values[position], value);
  }
  void Delete(int position) {
    if (position == m_count - 1 && position >= 0) {
      // The last entry: nothing moves, and the slot is left as real 0.
      ScriptValue *slot = &m_values[position];
      const int held = KindOf(*slot);
      if (held != KIND_STRING && held != KIND_ARRAY) {
        DS_SetKindWord(slot, KIND_REAL);
        slot->v64 = 0;
        --m_count;
        return;
      }
    }
    // Any other entry, or a last one that owns something to free, takes the
    // general path (which frees it and then moves nothing).
    DeleteShifting(position);
  }
  int FindIndex(const ScriptValue *value) const;
  ScriptValue *GetValue(int position) const { return Holds(position) ? &m_values[position] : nullptr; }
  // 0 <= position < count, in one comparison.
  bool Holds(int position) const { return static_cast<uint32_t>(position) < static_cast<uint32_t>(m_count); }
  int Size() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }
  void Sort(bool ascending);
  void Shuffle();
  // Destroys the structures marked entries name, then empties the list.
  void Clear();
  void Copy(const CDS_List *source);
  char *WriteText() const;
  bool ReadText(const char *text, bool legacy);
  // Set while the list is being cleared, so nesting that leads back here
  // does not destroy it from inside its own clear.
  bool IsBusy() const { return m_busy; }

  int32_t m_count;
  int32_t m_capacity;
  ScriptValue *m_values;

private:
  void GrowTo(int capacity);
  void AddGrowing(const ScriptValue *value);
  void DeleteShifting(int position);
  bool m_busy;
};

struct DS_MapEntry {
  ScriptValue key;
  ScriptValue value;
};

// A map's node: its entry, the full hash of its key, and its neighbours in
// the map's visiting order (bucket by bucket, each bucket in the order its
// entries were added), which the nodes keep as one list.
struct DS_MapNode {
  DS_MapNode *m_pPrev;
  DS_MapNode *m_pNext;
  int m_ID;            // the key's hash
  DS_MapEntry *m_pObj; // the entry below
  DS_MapEntry entry;
};

// The hash of a map key: the CRC-32 register without its final inversion
// over a string's bytes, or over any other key's 8 payload bytes.
uint32_t DS_MapKeyHash(const ScriptValue *key);

class CDS_Map {
public:
  static CDS_Map *Create(int bucketCount = 4096);
  // Clears (destroying nested structures) and deletes the map.
  static void Destroy(CDS_Map *map);

  DS_MapEntry *Find(const ScriptValue *key) const;
  bool Add(const ScriptValue *key, const ScriptValue *value);
  void Set(const ScriptValue *key, const ScriptValue *value, ScriptValue *previous = nullptr);
  bool Replace(const ScriptValue *key, const ScriptValue *value);
  bool Delete(const ScriptValue *key);
  bool Exists(const ScriptValue *key) const { return Find(key) != nullptr; }
  int Size() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }
  DS_MapEntry *FindFirst() const;
  DS_MapEntry *FindLast() const;
  DS_MapEntry *FindNext(const ScriptValue *key) const;
  DS_MapEntry *FindPrevious(const ScriptValue *key) const;
  void Clear();
  void Copy(const CDS_Map *source);
  char *WriteText() const;
  // False, with the map unchanged, for a text that is no map text; a record
  // cut short by the end of the text reads its missing fields as empty.
  bool ReadText(const char *text);
  bool IsBusy() const { return m_busy; }

  // Iteration in bucket order, each bucket first to last.
  DS_MapNode *FirstNode() const { return m_first; }
  DS_MapNode *NextNode(const DS_MapNode *node) const { return node->m_pNext; }

  int BucketCount() const { return m_mask + 1; }
  // The groups of buckets the map keeps track of: one for a map of a few
  // entries, more as it grows, up to one per bucket.
  int GroupCount() const { return m_groupCount; }

  ~CDS_Map();

private:
  // The first and last node of a run of consecutive buckets; the run's
  // nodes lie together in the visiting order.
  struct Group {
    DS_MapNode *first;
    DS_MapNode *last;
  };

  // Nodes are carved from blocks of the map's own, and a deleted node waits
  // on the map's spare list for the next add: adding and deleting entries
  // take no heap call for their nodes. The blocks go with the last entry.
  struct NodeBlock {
    NodeBlock *next;
    int64_t nodes;
  };

  explicit CDS_Map(int bucketCount);
  // Frees every entry without touching nested structures; the map is then
  // as small as a new one.
  void FreeEntries();
  // A node for the hash, its key and value real 0, not yet linked.
  DS_MapNode *TakeNode(uint32_t hash);
  // Releases the node's key and value and keeps the node for reuse.
  void GiveBack(DS_MapNode *node);
  // A new node for a copy of the pair, appended to its bucket.
  void Append(uint32_t hash, const ScriptValue *key, const ScriptValue *value);
  DS_MapEntry *FindHashed(uint32_t hash, const ScriptValue *key) const;
  void Link(DS_MapNode *node);
  void Unlink(DS_MapNode *node);
  Group &GroupOf(uint32_t hash) const { return m_groups[(hash & static_cast<uint32_t>(m_mask)) >> m_groupShift]; }
  void Regroup(int groupCount);
  // The look-up index of a map whose buckets hold long chains: every node
  // by its key's hash, open addressing. Only a map that holds no key twice
  // has one (a text read in can name a key twice, and then the first of
  // them in the visiting order is the one found).
  DS_MapNode *IndexFind(uint32_t hash, const ScriptValue *key) const;
  // The same look-up, from the slot after one whose node has the hash but
  // another key.
  __attribute__((noinline, cold)) DS_MapNode *IndexFindPast(uint32_t slot, uint32_t hash,
                                                            const ScriptValue *key) const;
  void IndexInsert(DS_MapNode *node);
  void IndexRemove(DS_MapNode *node);
  void BuildIndex(int slots);
  void DropIndex();

  int m_mask; // bucket count - 1
  int m_count = 0;
  DS_MapNode *m_first = nullptr;
  DS_MapNode *m_last = nullptr;
  Group *m_groups = nullptr;
  int m_groupCount = 0;
  int m_groupShift = 0;             // a bucket's group is its index shifted right by this
  DS_MapNode **m_index = nullptr;   // its block holds m_indexWords too
  uint32_t *m_indexWords = nullptr; // by slot: 0 empty, else the node's IndexWord
  int m_indexBits = 0;
  bool m_mayRepeatKeys = false; // a key may be held twice: no index
  bool m_busy = false;
  NodeBlock *m_blocks = nullptr; // the newest first
  DS_MapNode *m_spare = nullptr; // given-back nodes, through m_pNext
  int64_t m_fresh = 0;           // nodes of the newest block never handed out
  int64_t m_blockNodes = 0;      // nodes in all blocks
};

class DS_PriorityIndex;

// An unordered pair of arrays; once finds have begun on a queue, each array
// is also kept in order beside it (DS_PriorityIndex), which answers a find
// as the scan of the array would, or says that only the scan can.
class CDS_Priority {
public:
  CDS_Priority();
  virtual ~CDS_Priority();
  CDS_Priority(const CDS_Priority &) = delete;
  CDS_Priority &operator=(const CDS_Priority &) = delete;

  void Add(const ScriptValue *value, const ScriptValue *priority);
  ScriptValue *FindMin() const;
  ScriptValue *FindMax() const;
  void DeleteMin(ScriptValue *out);
  void DeleteMax(ScriptValue *out);
  ScriptValue *FindPriority(const ScriptValue *value) const;
  void ChangePriority(const ScriptValue *value, const ScriptValue *priority);
  void DeleteValue(const ScriptValue *value);
  int Size() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }
  void Clear();
  void Copy(const CDS_Priority *source);
  char *WriteText() const;
  bool ReadText(const char *text, bool legacy);
  // Whoever writes a value slot directly (the debugger) says so.
  void ValuesChanged();

  int32_t m_count;
  int32_t m_valueCapacity;
  ScriptValue *m_values;
  int32_t m_priorityCapacity;
  ScriptValue *m_priorities;

private:
  int FindMinIndex() const;
  int FindMaxIndex() const;
  int ScanMinIndex() const;
  int ScanMaxIndex() const;
  // The first position holding value, or -1.
  int FindValueIndex(const ScriptValue *value) const;
  bool Indexed() const;
  bool ValuesIndexed() const;
  void DropIndexes();
  void RemoveAt(int position);

  // Each made by the first find on a queue long enough that needs it, then
  // kept up by every change of the arrays; Clear, Copy and ReadText drop
  // them.
  mutable DS_PriorityIndex *m_index = nullptr;
  mutable DS_PriorityIndex *m_valueIndex = nullptr;
};

enum DSGridOp { GRID_OP_SET = 1, GRID_OP_ADD = 2, GRID_OP_MULTIPLY = 3 };

// Applies a grid operation to one cell.
void DS_GridApplyOp(int op, ScriptValue *cell, const ScriptValue *value);

class CDS_Grid {
public:
  CDS_Grid(int width, int height);
  ~CDS_Grid();

  // Whether a grid of this size may be made (negative dimensions count as
  // 0); a size that does not fit is told on the console.
  static bool CheckSize(int width, int height);
  // False, with a console line and the grid unchanged, for a size that does not fit.
  bool Resize(int width, int height);
  void Free() { Resize(0, 0); }
  ScriptValue *Cell(int x, int y) const { return &m_values[x + y * m_width]; }
  // Negative coordinates turn into large unsigned ones: two comparisons.
  bool Inside(int x, int y) const {
    return static_cast<uint32_t>(x) < static_cast<uint32_t>(m_width) &&
           static_cast<uint32_t>(y) < static_cast<uint32_t>(m_height);
  }
  void Set(int x, int y, const ScriptValue *value) { DS_CopyValue(Cell(x, y), value); }
  void Clear(const ScriptValue *value);
  void Assign(const CDS_Grid *source);
  bool ResizeKeep(int width, int height);
  char *WriteText() const;
  bool ReadText(const char *text, bool legacy);
  void Shuffle();
  void SortByColumn(int column, int direction);

  void CellOp(int handle, int op, int x, int y, const ScriptValue *value);
  void RegionOp(int op, int x1, int y1, int x2, int y2, const ScriptValue *value);
  void DiskOp(int op, double xm, double ym, double r, const ScriptValue *value);
  void GridRegionOp(int op, const CDS_Grid *source, int x1, int y1, int x2, int y2, int xpos, int ypos);

  void RegionSum(ScriptValue *result, int x1, int y1, int x2, int y2) const;
  void RegionMean(ScriptValue *result, int x1, int y1, int x2, int y2) const;
  void RegionMax(ScriptValue *result, int x1, int y1, int x2, int y2) const;
  void RegionMin(ScriptValue *result, int x1, int y1, int x2, int y2) const;
  void DiskSum(ScriptValue *result, double xm, double ym, double r) const;
  void DiskMean(ScriptValue *result, double xm, double ym, double r) const;
  void DiskMax(ScriptValue *result, double xm, double ym, double r) const;
  void DiskMin(ScriptValue *result, double xm, double ym, double r) const;

  bool RegionValueExists(int x1, int y1, int x2, int y2, const ScriptValue *value) const;
  int RegionValueX(int x1, int y1, int x2, int y2, const ScriptValue *value) const;
  int RegionValueY(int x1, int y1, int x2, int y2, const ScriptValue *value) const;
  bool DiskValueExists(double xm, double ym, double r, const ScriptValue *value) const;
  int DiskValueX(double xm, double ym, double r, const ScriptValue *value) const;
  int DiskValueY(double xm, double ym, double r, const ScriptValue *value) const;

  int Width() const { return m_width; }
  int Height() const { return m_height; }

  ScriptValue *m_values;
  int32_t m_width;
  int32_t m_height;
};

// ---- handle tables ----

// One table per kind. A handle is a slot index; a null slot is free. The
// count of slots handed out never decreases, so the lowest freed slot is the
// next one taken.
template <typename T> struct DSHandleTable {
  int32_t capacity = 0;
  T **items = nullptr;
  int32_t count = 0;
  // Bumped each time a slot is handed out, so a holder of a handle can tell
  // its container from a later one in the same slot.
  uint32_t *serials = nullptr;

  // The create rule: the first free slot, else a new one at the end (the
  // slot array grows by 16).
  int Alloc(T *container) {
    int slot = 0;
    while (slot < count && items[slot] != nullptr) ++slot;
    if (slot == count) {
      if (count >= capacity) {
        MemoryManager_Resize(reinterpret_cast<void **>(&items), static_cast<size_t>(count + 16) * sizeof(T *),
                             __FILE__, __LINE__);
        MemoryManager_Resize(reinterpret_cast<void **>(&serials), static_cast<size_t>(count + 16) * sizeof(uint32_t),
                             __FILE__, __LINE__);
        capacity = count + 16;
      }
      serials[slot] = 0;
      ++count;
    }
    items[slot] = container;
    ++serials[slot];
    return slot;
  }
  uint32_t Serial(int handle) const { return handle >= 0 && handle < count ? serials[handle] : 0; }
  bool Valid(int handle) const {
    return static_cast<uint32_t>(handle) < static_cast<uint32_t>(count) && items[handle] != nullptr;
  }
  T *Get(int handle) const { return Valid(handle) ? items[handle] : nullptr; }
  // Frees the slot (the caller deletes the container).
  void Release(int handle) {
    if (handle >= 0 && handle < count) items[handle] = nullptr;
  }
};

extern DSHandleTable<CDS_Stack> DS_StackTable;
extern DSHandleTable<CDS_Queue> DS_QueueTable;
extern DSHandleTable<CDS_List> DS_ListTable;
extern DSHandleTable<CDS_Map> DS_MapTable;
extern DSHandleTable<CDS_Priority> DS_PriorityTable;
extern DSHandleTable<CDS_Grid> DS_GridTable;

// Table access for the debugger's dump and mp_grid_to_ds_grid.
CDS_Stack **DS_GetStackTable(int *count);
CDS_Queue **DS_GetQueueTable(int *count);
CDS_Grid **DS_GetGridTable(int *count);
CDS_Priority **DS_GetPriorityTable(int *count);

int DS_AllocListIndex(CDS_List *list);
int DS_AllocMapIndex(CDS_Map *map);

// ---- C-level map helpers, for the subsystems that build event maps ----

// A string value pointing at the caller's text; the containers copy what they
// store.
ScriptValue DS_BorrowedText(const char *text);
// n triples follow: (const char *key, double real, const char *text).
int DS_MapCreateFromPairs(int n, ...);
int DS_MapCreate();
CDS_Map *DS_GetMap(int handle);
// Destroys the map of a handle and frees the slot; nothing for a handle that
// names no map or a map in use.
void DS_MapFree(int handle);
// The value stored under a string key, in place; null when the map has no such key.
const ScriptValue *DS_MapFindTextKey(const CDS_Map *map, const char *key);
// The string stored under a string key; null when there is none or it holds no string.
const char *DS_MapFindText(const CDS_Map *map, const char *key);
// Shares the source's string or array without owning it; marks removed.
void CopyValueShallow(const ScriptValue *source, ScriptValue *destination);
// Adds to a live map; false when the handle names none or the key is there.
bool DS_MapAddKeyValue(CDS_Map *map, const char *key, double real, const char *text);
bool DS_MapAddStringReal(int handle, const char *key, double value);
bool DS_MapAddStringString(int handle, const char *key, const char *value);
bool DS_MapAddRealReal(int handle, double key, double value);
bool DS_MapAddRealString(int handle, double key, const char *value);

// The run-time error of a handle that names no container.
extern const char *const DS_BadHandleMessage;
// Appends to a live list; a handle that names none reports DS_BadHandleMessage.
void DS_ListAddInt(int handle, int value);
void DS_ListAddInt64(int handle, int64_t value);
void DS_ListAddReal(int handle, double value);
void DS_ListAddString(int handle, const char *value);

// ---- By handle, as the ds_map and ds_list built-ins do it ----
// A handle that names no container reports DS_BadHandleMessage.

// A map being cleared stays; a free slot inside the table is no error.
void DS_MapDestroy(int handle);
void DS_MapClear(int handle);
void DS_MapAddInt(int handle, const char *key, int value);
void DS_MapAddReal(int handle, const char *key, double value);
void DS_MapAddInt64(int handle, const char *key, int64_t value);
void DS_MapAddString(int handle, const char *key, const char *value);
void DS_MapAddPointer(int handle, const char *key, void *value);
// The value a map holds for a nested list or map: the handle's real with the
// nesting mark. False, after its run-time error, when the argument is no
// unmarked real naming a live list (or map).
bool DS_NestedValue(const ScriptValue &arg, bool isList, ScriptValue *marked);
// Adds the list as a nested entry (DS_NestedValue).
void DS_MapAddList(int handle, const char *key, int listHandle);
int DS_ListCreate();
void DS_ListClear(int handle);
// Appends the map as a nested entry of the list.
void DS_ListAddMap(int listHandle, int mapHandle);
