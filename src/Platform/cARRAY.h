// The arrays behind the resource tables: a length and an element array from
// the memory manager. cARRAY_CLASS owns objects (T*), cARRAY_MEMORY owns
// memory-manager blocks (T is a pointer type, e.g. char *), cARRAY_STRUCTURE
// holds plain values.
//
// Setting the length to 0 releases every element and frees the storage; any
// other length resizes the storage, and slots that come into use are empty.
// Elements that already carry the freed marker 0xFEEEFEEE are never released
// again. Insert moves later elements up; remove releases one element and moves
// the later ones down.
#pragma once

#include "Platform/MemoryManager.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

constexpr uint32_t CARRAY_FREED_MARKER = 0xFEEEFEEEu;

namespace carray_detail {

// Grows (or keeps) the storage for `length` elements of `size` bytes; the
// slots from `oldLength` on are zeroed, since a block never shrinks and may
// still hold what an earlier, longer length left there.
inline void *Resize(void *storage, int oldLength, int length, size_t size, const char *module, int line) {
  storage = MemoryManager_Realloc(storage, size * static_cast<size_t>(length), module, line, 0);
  if (length > oldLength) {
    std::memset(static_cast<char *>(storage) + size * static_cast<size_t>(oldLength), 0,
                size * static_cast<size_t>(length - oldLength));
  }
  return storage;
}

// Moves elements [index, length) up one place; the storage must hold length + 1.
inline void OpenGap(void *storage, int index, int length, size_t size) {
  char *base = static_cast<char *>(storage);
  std::memmove(base + size * static_cast<size_t>(index + 1), base + size * static_cast<size_t>(index),
               size * static_cast<size_t>(length - index));
}

// Moves elements (index, length) down one place and zeroes the vacated last slot.
inline void CloseGap(void *storage, int index, int length, size_t size) {
  char *base = static_cast<char *>(storage);
  std::memmove(base + size * static_cast<size_t>(index), base + size * static_cast<size_t>(index + 1),
               size * static_cast<size_t>(length - index - 1));
  std::memset(base + size * static_cast<size_t>(length - 1), 0, size);
}

inline bool FirstWordIsFreedMarker(const void *p) {
  uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word == CARRAY_FREED_MARKER;
}

// A slot holding the marker itself, or an object whose first word is the marker.
inline bool IsFreedObject(const void *p) { return p == FREED_SLOT_MARKER || FirstWordIsFreedMarker(p); }

// The marker pointer is tested before the block header is looked at.
inline bool IsOwnedLiveBlock(const void *p) {
  if (p == nullptr || p == FREED_SLOT_MARKER) return false;
  if (!MemoryManager_IsAllocated(p)) return false;
  return MemoryManager_GetSize(p) < 4 || !FirstWordIsFreedMarker(p);
}

} // namespace carray_detail

template <typename T> class cARRAY_CLASS {
public:
  int m_Length = 0;
  T **m_pArray = nullptr;

  cARRAY_CLASS() = default;
  virtual ~cARRAY_CLASS() { SetLength(0); }
  cARRAY_CLASS(const cARRAY_CLASS &) = delete;
  cARRAY_CLASS &operator=(const cARRAY_CLASS &) = delete;

  int GetLength() const { return m_Length; }
  T **Data() const { return m_pArray; }

  T *Get(int i) const { return (i >= 0 && i < m_Length) ? m_pArray[i] : nullptr; }
  void Set(int i, T *value) {
    if (i >= 0 && i < m_Length) m_pArray[i] = value;
  }

  void SetLength(int length) {
    if (length < 0) length = 0;
    if (length == m_Length) return;
    if (length == 0) {
      for (int i = 0; i < m_Length; ++i) Release(m_pArray[i]);
      MemoryManager_Free(m_pArray);
      m_pArray = nullptr;
      m_Length = 0;
      return;
    }
    m_pArray = static_cast<T **>(
        carray_detail::Resize(m_pArray, m_Length, length, sizeof(T *), "Platform/cARRAY_CLASS", __LINE__));
    m_Length = length;
  }

  bool Insert(int i, T *value) {
    if (i < 0 || i > m_Length) return false;
    m_pArray = static_cast<T **>(
        carray_detail::Resize(m_pArray, m_Length, m_Length + 1, sizeof(T *), "Platform/cARRAY_CLASS", __LINE__));
    carray_detail::OpenGap(m_pArray, i, m_Length, sizeof(T *));
    m_pArray[i] = value;
    ++m_Length;
    return true;
  }

  // Destroys element i and closes the gap.
  bool Remove(int i) {
    if (i < 0 || i >= m_Length || m_pArray == nullptr) return false;
    Release(m_pArray[i]);
    carray_detail::CloseGap(m_pArray, i, m_Length, sizeof(T *));
    --m_Length;
    return true;
  }

private:
  static void Release(T *p) {
    if (p != nullptr && !carray_detail::IsFreedObject(p)) delete p;
  }
};

template <typename T> class cARRAY_MEMORY {
  static_assert(std::is_pointer_v<T>, "cARRAY_MEMORY holds pointers to blocks");

public:
  int m_Length = 0;
  T *m_pArray = nullptr;

  cARRAY_MEMORY() = default;
  virtual ~cARRAY_MEMORY() { SetLength(0); }
  cARRAY_MEMORY(const cARRAY_MEMORY &) = delete;
  cARRAY_MEMORY &operator=(const cARRAY_MEMORY &) = delete;

  int GetLength() const { return m_Length; }
  T *Data() const { return m_pArray; }

  T Get(int i) const { return (i >= 0 && i < m_Length) ? m_pArray[i] : nullptr; }
  void Set(int i, T value) {
    if (i >= 0 && i < m_Length) m_pArray[i] = value;
  }

  void SetLength(int length) {
    if (length < 0) length = 0;
    if (length == 0) {
      for (int i = 0; i < m_Length; ++i) Release(m_pArray[i]);
      MemoryManager_Free(m_pArray);
      m_pArray = nullptr;
      m_Length = 0;
      return;
    }
    m_pArray = static_cast<T *>(
        carray_detail::Resize(m_pArray, m_Length, length, sizeof(T), "Platform/cARRAY_MEMORY", __LINE__));
    m_Length = length;
  }

  bool Insert(int i, T value) {
    if (i < 0 || i > m_Length) return false;
    m_pArray = static_cast<T *>(
        carray_detail::Resize(m_pArray, m_Length, m_Length + 1, sizeof(T), "Platform/cARRAY_MEMORY", __LINE__));
    carray_detail::OpenGap(m_pArray, i, m_Length, sizeof(T));
    m_pArray[i] = value;
    ++m_Length;
    return true;
  }

  // Frees element i when it is a block of the memory manager, then closes the gap.
  bool Remove(int i) {
    if (i < 0 || i >= m_Length || m_pArray == nullptr) return false;
    Release(m_pArray[i]);
    carray_detail::CloseGap(m_pArray, i, m_Length, sizeof(T));
    --m_Length;
    return true;
  }

private:
  // Strings that point into other data (the archive, constants) are left alone.
  static void Release(T p) {
    if (carray_detail::IsOwnedLiveBlock(p)) MemoryManager_Free(const_cast<void *>(static_cast<const void *>(p)));
  }
};

template <typename T> class cARRAY_STRUCTURE {
  static_assert(std::is_trivially_copyable_v<T>, "cARRAY_STRUCTURE holds plain values");

public:
  int m_Length = 0;
  T *m_pArray = nullptr;

  cARRAY_STRUCTURE() = default;
  virtual ~cARRAY_STRUCTURE() { SetLength(0); }
  cARRAY_STRUCTURE(const cARRAY_STRUCTURE &) = delete;
  cARRAY_STRUCTURE &operator=(const cARRAY_STRUCTURE &) = delete;

  int GetLength() const { return m_Length; }
  T *Data() const { return m_pArray; }

  // Null outside the array.
  T *GetPtr(int i) const { return (i >= 0 && i < m_Length) ? &m_pArray[i] : nullptr; }
  // A zero value outside the array.
  T Get(int i) const { return (i >= 0 && i < m_Length) ? m_pArray[i] : T{}; }
  void Set(int i, const T &value) {
    if (i >= 0 && i < m_Length) m_pArray[i] = value;
  }

  void SetLength(int length) {
    if (length < 0) length = 0;
    if (length == 0) {
      MemoryManager_Free(m_pArray);
      m_pArray = nullptr;
      m_Length = 0;
      return;
    }
    m_pArray = static_cast<T *>(
        carray_detail::Resize(m_pArray, m_Length, length, sizeof(T), "Platform/cARRAY_STRUCTURE", __LINE__));
    m_Length = length;
  }

  bool Insert(int i, const T &value) {
    if (i < 0 || i > m_Length) return false;
    m_pArray = static_cast<T *>(
        carray_detail::Resize(m_pArray, m_Length, m_Length + 1, sizeof(T), "Platform/cARRAY_STRUCTURE", __LINE__));
    carray_detail::OpenGap(m_pArray, i, m_Length, sizeof(T));
    m_pArray[i] = value;
    ++m_Length;
    return true;
  }

  bool Remove(int i) {
    if (i < 0 || i >= m_Length || m_pArray == nullptr) return false;
    carray_detail::CloseGap(m_pArray, i, m_Length, sizeof(T));
    --m_Length;
    return true;
  }
};
