// Chained hash map keyed by int: a power-of-two number of buckets, each a
// doubly linked chain of nodes appended at its tail. The table never grows or
// rehashes; a key is not checked for duplicates on insert. Hash<T> holds T*
// values (Hash<CObject> maps an index to a CObject pointer).
#pragma once

#include "Platform/MemoryManager.h"

#include <cstdint>
#include <type_traits>

// How a removing operation treats the value it drops.
enum HashDisposal {
  HASH_KEEP = 0,   // leave the value alone
  HASH_DELETE = 1, // run its destructor and delete it
  HASH_FREE = 2,   // free its block through the memory manager, no destructor
};

template <typename T> struct HashNode {
  HashNode *m_pPrev;
  HashNode *m_pNext;
  int m_ID; // the key
  T *m_pObj;
};

template <typename T> struct HashBucket {
  HashNode<T> *m_pFirst;
  HashNode<T> *m_pLast;
};

template <typename T> void Hash_DisposeValue(T *value, int disposal) {
  if (value == nullptr) return;
  if (disposal == HASH_DELETE) {
    if constexpr (std::is_void_v<T>) {
      MemoryManager_Free(value);
    } else {
      delete value;
    }
  } else if (disposal == HASH_FREE) {
    MemoryManager_Free(const_cast<std::remove_cv_t<T> *>(value));
  }
}

template <typename T> class Hash {
public:
  HashBucket<T> *m_pBuckets = nullptr;
  int m_HashingMask = -1; // bucket count - 1
  int m_Count = 0;        // nodes in the table

  // The bucket count is rounded up to a power of two (at least one bucket).
  explicit Hash(int bucketCount) { Init(bucketCount); }
  ~Hash() { Free(); }
  Hash(const Hash &) = delete;
  Hash &operator=(const Hash &) = delete;

  void Init(int bucketCount) {
    Free();
    int n = 1;
    while (n < bucketCount && n < (1 << 30)) n <<= 1;
    m_pBuckets = static_cast<HashBucket<T> *>(MemoryManager_Alloc(sizeof(HashBucket<T>) * static_cast<size_t>(n),
                                                                  "Platform/Hash", __LINE__, MEMORY_ZERO_FILL));
    m_HashingMask = n - 1;
    m_Count = 0;
  }

  // Empties the table leaving the values alone, then releases the buckets.
  void Free() {
    if (m_pBuckets == nullptr) return;
    Clear(HASH_KEEP);
    MemoryManager_Free(m_pBuckets);
    m_pBuckets = nullptr;
    m_HashingMask = -1;
  }

  int GetCount() const { return m_Count; }
  int GetBucketCount() const { return m_HashingMask + 1; }
  HashBucket<T> *GetBucket(int key) const { return &m_pBuckets[key & m_HashingMask]; }

  HashNode<T> *Insert(int key, T *value) {
    auto *node = static_cast<HashNode<T> *>(MemoryManager_Alloc(sizeof(HashNode<T>), "Platform/Hash", __LINE__, 0));
    node->m_ID = key;
    node->m_pObj = value;
    node->m_pNext = nullptr;
    HashBucket<T> *bucket = GetBucket(key);
    node->m_pPrev = bucket->m_pLast;
    if (bucket->m_pLast != nullptr) {
      bucket->m_pLast->m_pNext = node;
    } else {
      bucket->m_pFirst = node;
    }
    bucket->m_pLast = node;
    ++m_Count;
    return node;
  }

  HashNode<T> *FindNode(int key) const {
    for (HashNode<T> *node = GetBucket(key)->m_pFirst; node != nullptr; node = node->m_pNext) {
      if (node->m_ID == key) return node;
    }
    return nullptr;
  }

  T *Find(int key) const {
    HashNode<T> *node = FindNode(key);
    return node != nullptr ? node->m_pObj : nullptr;
  }

  // Unlinks one node of this table, disposes of its value and frees it.
  void DeleteNode(HashNode<T> *node, int disposal) {
    HashBucket<T> *bucket = GetBucket(node->m_ID);
    if (node->m_pPrev != nullptr) {
      node->m_pPrev->m_pNext = node->m_pNext;
    } else {
      bucket->m_pFirst = node->m_pNext;
    }
    if (node->m_pNext != nullptr) {
      node->m_pNext->m_pPrev = node->m_pPrev;
    } else {
      bucket->m_pLast = node->m_pPrev;
    }
    T *value = node->m_pObj;
    MemoryManager_Free(node);
    --m_Count;
    Hash_DisposeValue(value, disposal);
  }

  // Removes the first node with the key; false when there is none.
  bool Delete(int key, int disposal) {
    HashNode<T> *node = FindNode(key);
    if (node == nullptr) return false;
    DeleteNode(node, disposal);
    return true;
  }

  // Buckets from the last to the first; each chain is detached before its
  // values are disposed of, so a destructor that looks the table up finds
  // nothing half-unlinked.
  void Clear(int disposal) {
    if (m_pBuckets == nullptr) return;
    for (int b = m_HashingMask; b >= 0; --b) {
      HashNode<T> *node = m_pBuckets[b].m_pFirst;
      m_pBuckets[b].m_pFirst = nullptr;
      m_pBuckets[b].m_pLast = nullptr;
      FreeChain(node, disposal);
    }
  }

protected:
  // Frees the nodes of a chain already detached from its bucket, disposing
  // of their values.
  void FreeChain(HashNode<T> *node, int disposal) {
    while (node != nullptr) {
      HashNode<T> *next = node->m_pNext;
      T *value = node->m_pObj;
      MemoryManager_Free(node);
      --m_Count;
      Hash_DisposeValue(value, disposal);
      node = next;
    }
  }
};

// A walk over every value: buckets in increasing order, each bucket from its
// first node to its last. Bucket -1 and a null node mean the walk has ended.
template <typename T> struct HashIterator {
  int m_Bucket;
  HashNode<T> *m_pNode;
  Hash<T> *m_pHash;
};

template <typename T> T *Hash_IteratorNextBucket(HashIterator<T> *it) {
  Hash<T> *hash = it->m_pHash;
  if (hash != nullptr && hash->m_pBuckets != nullptr && it->m_Bucket >= 0) {
    for (int b = it->m_Bucket; b <= hash->m_HashingMask; ++b) {
      HashNode<T> *first = hash->m_pBuckets[b].m_pFirst;
      if (first != nullptr) {
        it->m_Bucket = b;
        it->m_pNode = first;
        return first->m_pObj;
      }
    }
  }
  it->m_Bucket = -1;
  it->m_pNode = nullptr;
  return nullptr;
}

template <typename T> T *Hash_IteratorInit(HashIterator<T> *it, Hash<T> *hash) {
  it->m_pHash = hash;
  it->m_Bucket = 0;
  it->m_pNode = nullptr;
  return Hash_IteratorNextBucket(it);
}

template <typename T> HashIterator<T> Hash_IteratorBegin(Hash<T> *hash) {
  HashIterator<T> it;
  Hash_IteratorInit(&it, hash);
  return it;
}

template <typename T> T *Hash_IteratorValue(const HashIterator<T> *it) {
  return it->m_pNode != nullptr ? it->m_pNode->m_pObj : nullptr;
}

template <typename T> T *Hash_IteratorNext(HashIterator<T> *it) {
  if (it->m_pNode == nullptr) return nullptr;
  HashNode<T> *next = it->m_pNode->m_pNext;
  if (next != nullptr) {
    it->m_pNode = next;
    return next->m_pObj;
  }
  if (it->m_Bucket < it->m_pHash->m_HashingMask) {
    ++it->m_Bucket;
    return Hash_IteratorNextBucket(it);
  }
  it->m_Bucket = -1;
  it->m_pNode = nullptr;
  return nullptr;
}
