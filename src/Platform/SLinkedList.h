// Doubly linked list of pointers, nodes from the memory manager. Removing
// operations take a disposal mode: 0 keep the value, 1 destroy and delete it,
// 2 free its block through the memory manager. SLinkedList<T> holds T*
// (SLinkedList<CInstance> is a list of instance pointers).
#pragma once

#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"

#include <utility>

template <typename T> struct SLinkedListNode {
  SLinkedListNode *m_pNext;
  SLinkedListNode *m_pPrev;
  T *m_pObj;
};

// An iterator is the current node; null at the end.
template <typename T> struct SLinkedListIterator { SLinkedListNode<T> *m_pNode; };

template <typename T> class SLinkedList {
public:
  SLinkedListNode<T> *m_pFirst = nullptr;
  SLinkedListNode<T> *m_pLast = nullptr;
  int m_Count = 0;

  SLinkedList() = default;
  // A list that still holds values when it goes deletes them.
  ~SLinkedList() { Clear(HASH_DELETE); }
  SLinkedList(const SLinkedList &) = delete;
  SLinkedList &operator=(const SLinkedList &) = delete;

  int GetCount() const { return m_Count; }

  SLinkedListNode<T> *Add(T *value) {
    auto *node = static_cast<SLinkedListNode<T> *>(
        MemoryManager_Alloc(sizeof(SLinkedListNode<T>), "Platform/SLinkedList", __LINE__, 0));
    node->m_pObj = value;
    node->m_pNext = nullptr;
    node->m_pPrev = m_pLast;
    if (m_pLast != nullptr) {
      m_pLast->m_pNext = node;
    } else {
      m_pFirst = node;
    }
    m_pLast = node;
    ++m_Count;
    return node;
  }

  SLinkedListNode<T> *FindNode(const T *value) const {
    for (SLinkedListNode<T> *node = m_pFirst; node != nullptr; node = node->m_pNext) {
      if (node->m_pObj == value) return node;
    }
    return nullptr;
  }

  bool Contains(const T *value) const { return FindNode(value) != nullptr; }

  void DeleteNode(SLinkedListNode<T> *node, int disposal) {
    if (node->m_pPrev != nullptr) {
      node->m_pPrev->m_pNext = node->m_pNext;
    } else {
      m_pFirst = node->m_pNext;
    }
    if (node->m_pNext != nullptr) {
      node->m_pNext->m_pPrev = node->m_pPrev;
    } else {
      m_pLast = node->m_pPrev;
    }
    T *value = node->m_pObj;
    MemoryManager_Free(node);
    --m_Count;
    Hash_DisposeValue(value, disposal);
  }

  // Removes the first node holding the value; false when there is none.
  bool Delete(T *value, int disposal) {
    SLinkedListNode<T> *node = FindNode(value);
    if (node == nullptr) return false;
    DeleteNode(node, disposal);
    return true;
  }

  bool Remove(T *value) { return Delete(value, HASH_KEEP); }

  // The list is detached first, so a destructor that walks it sees it empty.
  void Clear(int disposal) {
    SLinkedListNode<T> *node = m_pFirst;
    m_pFirst = nullptr;
    m_pLast = nullptr;
    m_Count = 0;
    while (node != nullptr) {
      SLinkedListNode<T> *next = node->m_pNext;
      T *value = node->m_pObj;
      MemoryManager_Free(node);
      Hash_DisposeValue(value, disposal);
      node = next;
    }
  }

  // Exchanges the nodes of the two lists; nothing is copied or freed.
  void Swap(SLinkedList &other) {
    std::swap(m_pFirst, other.m_pFirst);
    std::swap(m_pLast, other.m_pLast);
    std::swap(m_Count, other.m_Count);
  }

  SLinkedListIterator<T> GetIterator() const { return SLinkedListIterator<T>{m_pFirst}; }
};

template <typename T> T *SLinkedList_IteratorValue(const SLinkedListIterator<T> *it) {
  return it->m_pNode != nullptr ? it->m_pNode->m_pObj : nullptr;
}

// Advances the iterator and returns the new value (null at the end).
template <typename T> T *SLinkedList_IteratorNext(SLinkedListIterator<T> *it) {
  if (it->m_pNode == nullptr) return nullptr;
  it->m_pNode = it->m_pNode->m_pNext;
  return SLinkedList_IteratorValue(it);
}
