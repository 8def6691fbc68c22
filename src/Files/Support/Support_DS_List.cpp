// The list container: a growable array of values addressed by position.
#include <cstring>

#include "Files/Base/Random.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"

// Keeps script values in one growable block, where slots below the count are live and those above
// it own nothing. Inserting and deleting move values as raw bytes, then update the arrays' record
// of where their value lies and blank the slot left over. An argument that points into the block
// is copied out before the block can move. Clearing also destroys the maps and lists that marked
// values name, while deleting or copying over them does not.
CDS_List::CDS_List() : m_count(0), m_capacity(0), m_values(nullptr), m_busy(false) {}

CDS_List::~CDS_List() {
  Clear();
  for (int32_t i = 0; i < m_capacity; ++i) FreeValue(m_values[i]);
  MemoryManager_Free(m_values);
}

// Slots at and above the count own nothing, so growing and moving whole
// values never leaks or doubles a string or an array.
void CDS_List::GrowTo(int capacity) {
  if (capacity <= m_capacity) return;
  DS_ResizeValues(&m_values, capacity, __FILE__, __LINE__);
  m_capacity = capacity;
}

// Blanks without freeing, for slots whose bytes were moved elsewhere or that own nothing.
// FreeValue there could release a string another slot now holds.
static void ClearSlot(ScriptValue *slot) {
  DS_SetKindWord(slot, KIND_REAL);
  slot->v64 = 0;
}

// A value that lies in the list's own storage is copied out first: growing
// the storage would move it.
struct ListArgument {
  ListArgument(const CDS_List *list, const ScriptValue *value) : pointer(value) {
    if (list->m_values != nullptr && value >= list->m_values && value < list->m_values + list->m_capacity) {
      ClearSlot(&copy);
      DS_CopyValue(&copy, value);
      // The pointer now aims at this object's own member, so a ListArgument must not be copied or
      // moved.
      pointer = &copy;
      owned = true;
    }
  }
  ~ListArgument() {
    if (owned) FreeValue(copy);
  }
  const ScriptValue *pointer;
  ScriptValue copy{};
  bool owned = false;
};

void CDS_List::AddGrowing(const ScriptValue *value) {
  ListArgument argument(this, value);
  // From empty, the capacity goes 16, 32 and so on to 128, then grows by an eighth: 144, 162, 182.
  if (m_count >= m_capacity) GrowTo(m_count + (m_capacity <= 127 ? 16 : m_capacity / 8));
  DS_CopyValue(&m_values[m_count], argument.pointer);
  ++m_count;
}

void CDS_List::Insert(int position, const ScriptValue *value) {
  if (position < 0 || position > m_count) return;
  ListArgument argument(this, value);
  if (m_count >= m_capacity) GrowTo(m_count + 16);
  std::memmove(&m_values[position + 1], &m_values[position],
               static_cast<size_t>(m_count - position) * sizeof(ScriptValue));
  DS_RehomeOwners(&m_values[position + 1], m_count - position, reinterpret_cast<uintptr_t>(&m_values[position]));
  // After the move this slot still holds the bytes that now live one place up, so it is blanked,
  // not freed, before the copy.
  ClearSlot(&m_values[position]);
  DS_CopyValue(&m_values[position], argument.pointer);
  ++m_count;
}

void CDS_List::Set(int position, const ScriptValue *value, ScriptValue *previous) {
  if (position < 0) return;
  ListArgument argument(this, value);
  // With 2 values, position 5 makes the count 6, and slots 2 to 4 are blanked below.
  int count = position >= m_count ? position + 1 : m_count;
  if (count >= m_capacity) GrowTo(count + 16);
  // Positions between the old end and the new one own nothing; they read
  // as real 0.
  for (int i = m_count; i < position; ++i) {
    FreeValue(m_values[i]);
    ClearSlot(&m_values[i]);
  }
  m_count = count;
  if (previous != nullptr) DS_CopyValue(previous, &m_values[position]);
  DS_CopyValue(&m_values[position], argument.pointer);
}

void CDS_List::DeleteShifting(int position) {
  if (position < 0 || position >= m_count) return;
  // Freed before the move, which overwrites this slot; afterwards its string or array could no
  // longer be reached.
  FreeValue(m_values[position]);
  std::memmove(&m_values[position], &m_values[position + 1],
               static_cast<size_t>(m_count - position - 1) * sizeof(ScriptValue));
  DS_RehomeOwners(&m_values[position], m_count - position - 1, reinterpret_cast<uintptr_t>(&m_values[position + 1]));
  --m_count;
  ClearSlot(&m_values[m_count]);
}

int CDS_List::FindIndex(const ScriptValue *value) const {
  for (int i = 0; i < m_count; ++i)
    if (DS_CompareValues(&m_values[i], value) == 0) return i;
  return -1;
}

void CDS_List::Sort(bool ascending) {
  for (int i = 1; i < m_count; ++i) {
    for (int j = i; j > 0; --j) {
      int c = DS_CompareValues(&m_values[j - 1], &m_values[j]);
      // Ascending order stops at an equal neighbour and so keeps equal values in order. Descending
      // order swaps them too, which reverses them.
      if ((c > 0) != ascending) break;
      DS_SwapValues(&m_values[j - 1], &m_values[j]);
    }
  }
}

void CDS_List::Shuffle() {
  // An empty list makes no round, so Random_Below is not called with 0.
  for (int round = 0; round < m_count * 8; ++round) {
    int a = static_cast<int>(Random_Below(m_count));
    int b = static_cast<int>(Random_Below(m_count));
    DS_SwapValues(&m_values[a], &m_values[b]);
  }
}

void CDS_List::Clear() {
  // Stops the recursion when destroying a nested structure leads back to this list.
  if (m_busy) return;
  m_busy = true;
  for (int i = 0; i < m_count; ++i) {
    DS_DestroyNested(&m_values[i]);
    DS_SetKindWord(&m_values[i], m_values[i].kind & KIND_MASK);
    FreeValue(m_values[i]);
  }
  m_count = 0;
  m_busy = false;
}

void CDS_List::Copy(const CDS_List *source) {
  // Copying a list onto itself would free the values before they are read.
  if (source == this) return;
  // Every slot the list had is released, marks or not: the structures they
  // name stay alive.
  for (int32_t i = 0; i < m_capacity; ++i) FreeValue(m_values[i]);
  MemoryManager_Free(m_values);
  m_values = DS_AllocValues(source->m_capacity, __FILE__, __LINE__);
  m_capacity = source->m_capacity;
  for (int32_t i = 0; i < m_capacity; ++i) DS_CopyValue(&m_values[i], &source->m_values[i]);
  m_count = source->m_count;
}

char *CDS_List::WriteText() const {
  CMemoryStream stream;
  stream.WriteInt32(DS_VERSION_LIST);
  stream.WriteInt32(m_count);
  for (int32_t i = 0; i < m_count; ++i) DS_WriteValue(&stream, &m_values[i]);
  return DS_StreamText(&stream);
}

bool CDS_List::ReadText(const char *text, bool legacy) {
  CMemoryStream stream;
  int32_t count = 0;
  if (!DS_OpenText(&stream, text, DS_VERSION_LIST)) return false;
  if (!DS_ReadCount(&stream, DS_SmallestValueSize(legacy), &count)) return false;
  ScriptValue *values = DS_AllocValues(count, __FILE__, __LINE__);
  for (int32_t i = 0; i < count; ++i) {
    if (!DS_ReadValue(&values[i], &stream, legacy)) {
      for (int32_t j = 0; j <= i; ++j) FreeValue(values[j]);
      MemoryManager_Free(values);
      return false;
    }
  }
  // The old content goes only once the whole text has been read, so a failed read leaves the list
  // unchanged.
  Clear();
  for (int32_t i = 0; i < m_capacity; ++i) FreeValue(m_values[i]);
  MemoryManager_Free(m_values);
  m_values = values;
  m_capacity = m_count = count;
  return true;
}
