// The priority queue container: values with priorities in an unordered pair
// of arrays, found by the order of DS_CompareValues with ties going to the
// lowest position.
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"

CDS_Priority::CDS_Priority()
    : m_count(0), m_valueCapacity(0), m_values(nullptr), m_priorityCapacity(0), m_priorities(nullptr) {}

CDS_Priority::~CDS_Priority() { Clear(); }

void CDS_Priority::Add(const ScriptValue *value, const ScriptValue *priority) {
  if (m_count >= m_valueCapacity) {
    int32_t capacity = m_count + 16;
    DS_ResizeValues(&m_values, capacity, __FILE__, __LINE__);
    DS_ResizeValues(&m_priorities, capacity, __FILE__, __LINE__);
    m_valueCapacity = m_priorityCapacity = capacity;
  }
  DS_CopyValue(&m_values[m_count], value);
  DS_CopyValue(&m_priorities[m_count], priority);
  ++m_count;
}

int CDS_Priority::FindMinIndex() const {
  int a = 0;
  for (int i = 1; i < m_count; ++i)
    if (DS_CompareValues(&m_priorities[i], &m_priorities[a]) < 0) a = i;
  return a;
}

int CDS_Priority::FindMaxIndex() const {
  int a = 0;
  for (int i = 1; i < m_count; ++i)
    if (DS_CompareValues(&m_priorities[i], &m_priorities[a]) > 0) a = i;
  return a;
}

ScriptValue *CDS_Priority::FindMin() const { return m_count == 0 ? nullptr : &m_values[FindMinIndex()]; }

ScriptValue *CDS_Priority::FindMax() const { return m_count == 0 ? nullptr : &m_values[FindMaxIndex()]; }

void CDS_Priority::RemoveAt(int position) {
  int last = m_count - 1;
  FreeValue(m_values[position]);
  FreeValue(m_priorities[position]);
  if (position != last) {
    // The last entry moves into the hole whole; its old slots keep nothing.
    m_values[position] = m_values[last];
    m_priorities[position] = m_priorities[last];
    DS_RehomeOwners(&m_values[position], 1, reinterpret_cast<uintptr_t>(&m_values[last]));
    DS_RehomeOwners(&m_priorities[position], 1, reinterpret_cast<uintptr_t>(&m_priorities[last]));
  }
  DS_SetKindWord(&m_values[last], KIND_REAL);
  m_values[last].v64 = 0;
  DS_SetKindWord(&m_priorities[last], KIND_REAL);
  m_priorities[last].v64 = 0;
  --m_count;
}

void CDS_Priority::DeleteMin(ScriptValue *out) {
  FreeValue(*out);
  SetReal(*out, 0);
  if (m_count == 0) return;
  int a = FindMinIndex();
  DS_CopyValue(out, &m_values[a]);
  RemoveAt(a);
}

void CDS_Priority::DeleteMax(ScriptValue *out) {
  FreeValue(*out);
  SetReal(*out, 0);
  if (m_count == 0) return;
  int a = FindMaxIndex();
  DS_CopyValue(out, &m_values[a]);
  RemoveAt(a);
}

ScriptValue *CDS_Priority::FindPriority(const ScriptValue *value) const {
  for (int i = 0; i < m_count; ++i)
    if (DS_CompareValues(&m_values[i], value) == 0) return &m_priorities[i];
  return nullptr;
}

void CDS_Priority::ChangePriority(const ScriptValue *value, const ScriptValue *priority) {
  for (int i = 0; i < m_count; ++i)
    if (DS_CompareValues(&m_values[i], value) == 0) {
      DS_CopyValue(&m_priorities[i], priority);
      return;
    }
}

void CDS_Priority::DeleteValue(const ScriptValue *value) {
  for (int i = 0; i < m_count; ++i)
    if (DS_CompareValues(&m_values[i], value) == 0) {
      RemoveAt(i);
      return;
    }
}

void CDS_Priority::Clear() {
  DS_FreeValueBlock(m_values, m_valueCapacity);
  DS_FreeValueBlock(m_priorities, m_priorityCapacity);
  m_valueCapacity = m_priorityCapacity = 0;
  m_count = 0;
}

void CDS_Priority::Copy(const CDS_Priority *source) {
  if (source == this) return;
  Clear();
  m_values = DS_AllocValues(source->m_valueCapacity, __FILE__, __LINE__);
  m_priorities = DS_AllocValues(source->m_priorityCapacity, __FILE__, __LINE__);
  m_valueCapacity = source->m_valueCapacity;
  m_priorityCapacity = source->m_priorityCapacity;
  for (int32_t i = 0; i < m_valueCapacity; ++i) DS_CopyValue(&m_values[i], &source->m_values[i]);
  for (int32_t i = 0; i < m_priorityCapacity; ++i) DS_CopyValue(&m_priorities[i], &source->m_priorities[i]);
  m_count = source->m_count;
}

char *CDS_Priority::WriteText() const {
  CMemoryStream stream;
  stream.WriteInt32(DS_VERSION_PRIORITY);
  stream.WriteInt32(m_count);
  for (int32_t i = 0; i < m_count; ++i) DS_WriteValue(&stream, &m_priorities[i]);
  for (int32_t i = 0; i < m_count; ++i) DS_WriteValue(&stream, &m_values[i]);
  return DS_StreamText(&stream);
}

bool CDS_Priority::ReadText(const char *text, bool legacy) {
  CMemoryStream stream;
  int32_t count = 0;
  if (!DS_OpenText(&stream, text, DS_VERSION_PRIORITY)) return false;
  // Each entry is a priority and a value.
  if (!DS_ReadCount(&stream, 2 * DS_SmallestValueSize(legacy), &count)) return false;
  CDS_Priority read;
  read.m_values = DS_AllocValues(count, __FILE__, __LINE__);
  read.m_priorities = DS_AllocValues(count, __FILE__, __LINE__);
  read.m_valueCapacity = read.m_priorityCapacity = count;
  for (int32_t i = 0; i < count; ++i)
    if (!DS_ReadValue(&read.m_priorities[i], &stream, legacy)) return false;
  for (int32_t i = 0; i < count; ++i)
    if (!DS_ReadValue(&read.m_values[i], &stream, legacy)) return false;
  Clear();
  m_values = read.m_values;
  m_priorities = read.m_priorities;
  m_valueCapacity = m_priorityCapacity = count;
  m_count = count;
  read.m_values = read.m_priorities = nullptr;
  read.m_valueCapacity = read.m_priorityCapacity = 0;
  return true;
}
