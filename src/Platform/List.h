// A small growable array of pointers: 32 slots at first, doubling when full.
// The list never owns what it points at. List<T> holds T* (List<CInstance> is
// a list of instance pointers).
#pragma once

#include "Platform/MemoryManager.h"

template <typename T> class List {
public:
  T **m_pItems = nullptr;
  int m_Capacity = 0;
  int m_Count = 0;

  // Every list starts with 32 slots, whatever capacity it is given.
  explicit List(int /*capacity*/ = 32) { Init(); }
  ~List() {
    MemoryManager_Free(m_pItems);
    m_pItems = nullptr;
    m_Capacity = 0;
    m_Count = 0;
  }
  List(const List &) = delete;
  List &operator=(const List &) = delete;

  void Init() {
    MemoryManager_Free(m_pItems);
    m_pItems = static_cast<T **>(MemoryManager_Alloc(sizeof(T *) * 32, "Platform/List", __LINE__, MEMORY_ZERO_FILL));
    m_Capacity = 32;
    m_Count = 0;
  }

  // The slots stay allocated.
  void Clear() { m_Count = 0; }

  int GetCount() const { return m_Count; }

  T *Get(int i) const { return (i >= 0 && i < m_Count) ? m_pItems[i] : nullptr; }

  // Appends p without a search, for callers that know it is not in the list.
  int Append(T *p) {
    GrowWhenFull();
    m_pItems[m_Count] = p;
    return m_Count++;
  }

  // Returns the index of p, appending it when absent. A full list grows before
  // the search, so it grows even when p is already in it.
  int AddUnique(T *p) {
    GrowWhenFull();
    for (int i = 0; i < m_Count; ++i) {
      if (m_pItems[i] == p) return i;
    }
    m_pItems[m_Count] = p;
    return m_Count++;
  }

private:
  void GrowWhenFull() {
    if (m_Count < m_Capacity) return;
    int capacity = m_Capacity > 0 ? m_Capacity * 2 : 32;
    m_pItems = static_cast<T **>(
        MemoryManager_Realloc(m_pItems, sizeof(T *) * static_cast<size_t>(capacity), "Platform/List", __LINE__, 0));
    m_Capacity = capacity;
  }
};
