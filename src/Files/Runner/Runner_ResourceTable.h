// The table shape that sprites and backgrounds share: a count, an array of
// records (null = empty slot) and an array of owned names, the count and the
// capacity kept equal. Slots are never reused or shifted: deleting empties a
// slot and keeps the count; a failed add takes its index back (UndoNew).
// The table works on the module's own globals, which other code reads.
#pragma once

#include "Files/Runner/Runner_Form.h"
#include "Platform/MemoryManager.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

template <typename T> class ResourceTable {
public:
  ResourceTable(int &count, T **&items, char **&names, const char *module)
      : m_count(count), m_items(items), m_names(names), m_module(module) {}

  char *CopyName(const char *text) const {
    size_t n = std::strlen(text) + 1;
    char *c = static_cast<char *>(MemoryManager_Alloc(n, m_module, __LINE__, 0));
    std::memcpy(c, text, n);
    return c;
  }

  // Grows (new slots empty) or cuts the table to `count` slots.
  void Resize(int count) {
    size_t n = count > 0 ? static_cast<size_t>(count) : 1;
    m_items = static_cast<T **>(MemoryManager_Realloc(m_items, sizeof(T *) * n, m_module, __LINE__, 0));
    m_names = static_cast<char **>(MemoryManager_Realloc(m_names, sizeof(char *) * n, m_module, __LINE__, 0));
    for (int i = m_count; i < count; ++i) {
      m_items[i] = nullptr;
      m_names[i] = nullptr;
    }
    m_count = count;
  }

  void FreeAll() {
    for (int i = 0; i < m_count; ++i) {
      delete m_items[i];
      FreeName(i);
    }
    if (m_items != nullptr) MemoryManager_Free(m_items);
    if (m_names != nullptr) MemoryManager_Free(m_names);
    m_items = nullptr;
    m_names = nullptr;
    m_count = 0;
  }

  void FreeNames() {
    for (int i = 0; i < m_count; ++i) FreeName(i);
  }

  bool Exists(int index) const { return index >= 0 && index < m_count && m_items[index] != nullptr; }
  T *At(int index) const { return index >= 0 && index < m_count ? m_items[index] : nullptr; }
  const char *Name(int index) const { return Exists(index) ? m_names[index] : "<undefined>"; }

  int Find(const char *name) const {
    if (name == nullptr) return -1;
    for (int i = 0; i < m_count; ++i)
      if (m_items[i] != nullptr && m_names[i] != nullptr && std::strcmp(m_names[i], name) == 0) return i;
    return -1;
  }

  // Empties a slot: the record is deleted and the name freed.
  void Empty(int index) {
    delete m_items[index];
    m_items[index] = nullptr;
    FreeName(index);
  }

  // A new slot at the end holding a new record named prefix + index.
  int NewSlot(const char *prefix) {
    int i = m_count;
    Resize(i + 1);
    char name[48];
    std::snprintf(name, sizeof name, "%s%d", prefix, i);
    m_names[i] = CopyName(name);
    m_items[i] = new T();
    return i;
  }

  // Takes the last slot back after a failed add.
  void UndoNew() {
    if (m_count <= 0) return;
    Empty(m_count - 1);
    m_count -= 1;
  }

  // The chunk pass: a list of record offsets (0 = empty slot); each record
  // begins with the offset of its name. `load(record, index)` fills the new
  // record at the index; false stops the load.
  template <typename Load>
  bool LoadChunk(const char *tag, const char *recordWhat, const char *nameWhat, const uint8_t *data, uint32_t size,
                 Load load) {
    uint32_t n = 0;
    if (!Archive_OffsetList(tag, data, size, &n)) return false;
    FreeAll();
    Resize(static_cast<int>(n));
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t at = ArchiveU32(data + 4 + 4 * i);
      if (at == 0) continue;
      const uint8_t *record = Archive_Record(tag, at, 4, recordWhat);
      const char *name = nullptr;
      if (!record || !Archive_Text(tag, ArchiveU32(record), &name, nameWhat)) return false;
      m_items[i] = new T();
      m_names[i] = CopyName(name != nullptr ? name : "");
      if (!load(record, static_cast<int>(i))) return false;
    }
    return true;
  }

private:
  void FreeName(int index) {
    if (m_names[index] != nullptr) MemoryManager_Free(m_names[index]);
    m_names[index] = nullptr;
  }

  int &m_count;
  T **&m_items;
  char **&m_names;
  const char *m_module;
};
