// An index from names to the positions of a table of names kept elsewhere
// (the built-in registry, the constants, the variable names), so that a
// look-up by name costs a probe or two instead of a walk of the table.
//
// The table only grows at its end between look-ups; the index takes the new
// entries in at the next look-up. Any other change of the table (entries
// removed, moved or renamed, the table emptied) calls Forget(), and the next
// look-up indexes the table afresh.
//
// Where a name appears more than once, the index holds the first position of
// it, or the last (Newest): the position a walk from the start, or from the
// end, would find.
//
// Open addressing over positions, -1 an empty slot, at most three quarters
// full. Plain storage, made nothing of before main and left to its owner to
// free (Forget()). Without the memory for its slots it holds nothing and Find
// says so: the caller then walks the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

template <bool Newest> class NameIndex {
public:
  // `firstSize`: the slots made at the first look-up, a power of two (a
  // table known to grow to thousands starts with room for them).
  constexpr explicit NameIndex(size_t firstSize = 64) : m_firstSize(firstSize) {}
  NameIndex(const NameIndex &) = delete;
  NameIndex &operator=(const NameIndex &) = delete;

  // The position of `name` among the `count` entries nameAt(0) to
  // nameAt(count - 1) (a null name is no entry), -1 when none has it, or
  // -2 when no index could be made.
  template <typename NameAt> int Find(const char *name, int count, NameAt nameAt) {
    if (name == nullptr) return -1;
    if (count < m_indexed) Forget(); // the table shrank: what it holds is another table's
    if (count > m_indexed && !Take(count, nameAt)) return -2;
    if (m_size == 0) return -1;
    return m_slots[SlotOf(name, nameAt)];
  }

  // Everything the index holds is dropped (the table changed other than at
  // its end).
  void Forget() {
    std::free(m_slots);
    m_slots = nullptr;
    m_size = 0;
    m_indexed = 0;
  }

  // FNV-1a: a few instructions a byte.
  static uint32_t HashOf(const char *name) {
    uint32_t hash = 2166136261u;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != 0; ++p)
      hash = (hash ^ *p) * 16777619u;
    return hash;
  }

private:
  // The slot holding `name`, or the empty slot where it would go.
  template <typename NameAt> size_t SlotOf(const char *name, NameAt &nameAt) const {
    const size_t mask = m_size - 1;
    size_t slot = HashOf(name) & mask;
    while (m_slots[slot] >= 0 && std::strcmp(nameAt(m_slots[slot]), name) != 0) slot = (slot + 1) & mask;
    return slot;
  }

  template <typename NameAt> void Put(int position, NameAt &nameAt) {
    const char *name = nameAt(position);
    if (name == nullptr) return;
    const size_t slot = SlotOf(name, nameAt);
    if (Newest || m_slots[slot] < 0) m_slots[slot] = position;
  }

  // Takes entries m_indexed to count - 1 in, in table order, growing the
  // slots (and putting every entry in again) where they would pass three
  // quarters full.
  template <typename NameAt> bool Take(int count, NameAt &nameAt) {
    const size_t wanted = static_cast<size_t>(count);
    int from = m_indexed;
    if (wanted * 4 > m_size * 3) {
      // Twice the room the entries need, so that a table still growing is
      // not put in again at every few entries.
      size_t size = m_size == 0 ? m_firstSize : m_size * 2;
      while (wanted * 2 > size) size *= 2;
      auto *slots = static_cast<int32_t *>(std::malloc(size * sizeof(int32_t)));
      if (slots == nullptr) {
        Forget();
        return false;
      }
      std::free(m_slots);
      m_slots = slots;
      m_size = size;
      std::memset(m_slots, 0xFF, size * sizeof(int32_t)); // every slot -1
      from = 0;
    }
    for (int i = from; i < count; ++i) Put(i, nameAt);
    m_indexed = count;
    return true;
  }

  int32_t *m_slots = nullptr;
  size_t m_size = 0; // a power of two, or 0
  int m_indexed = 0; // entries taken in
  size_t m_firstSize;
};
