#include "Files/Object/Instance_Pool.h"

#include "Files/Object/Instance_Class.h"

#include <algorithm>
#include <new>
#include <sys/mman.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define QF_POOL_POISON 1
#else
#define QF_POOL_POISON 0
#endif

namespace {

// Blocks of one huge page each, so that a walk over a room takes one
// translation entry per block rather than one per small page.
constexpr size_t kBlockBytes = size_t(2) << 20;
// A record starts on a cache line, so that a pass reading a few neighbouring
// fields touches as few lines as the record's layout allows; and it takes an
// odd number of lines, so that one field of successive records falls in
// every set of the caches in turn rather than in a few of them (with six or
// eight lines a walk drawing the room in reverse was more than twice as slow).
constexpr size_t kSlotLines = (sizeof(CInstance) + 63) / 64 | 1;
constexpr size_t kSlotBytes = kSlotLines * 64;
constexpr int kSlots = static_cast<int>(kBlockBytes / kSlotBytes);
constexpr int kWords = (kSlots + 63) / 64;

#if QF_POOL_POISON
// Freed slots wait here before they are handed out again, so that a record
// used after its deletion is still caught as such.
constexpr size_t kQuarantine = 4096;
#endif

// The first block is offered for huge pages only once it holds this many
// records: a program of a few instances does not wait for the kernel to
// clear a whole huge page for them. (Its small pages may be gathered into
// one later; a room large enough for the translations to matter fills
// blocks that are offered from the start.)
constexpr int kFirstBlockOfferedAt = 64;

struct Block {
  char *base;
  bool offered; // madvise(MADV_HUGEPAGE) made
  int live;
  int firstFreeWord;     // no free slot lies in an earlier word
  uint64_t free[kWords]; // a set bit is a free slot
};

class Pool {
public:
  void *Allocate() {
    while (m_open < m_blocks.size() && m_blocks[m_open]->live == kSlots) ++m_open;
    if (m_open == m_blocks.size() && !AddBlock()) return nullptr;
    Block &b = *m_blocks[m_open];
    int w = b.firstFreeWord;
    while (b.free[w] == 0) ++w;
    b.firstFreeWord = w;
    const int bit = __builtin_ctzll(b.free[w]);
    b.free[w] &= b.free[w] - 1;
    ++b.live;
    ++m_live;
    if (__builtin_expect(!b.offered, 0) && b.live >= kFirstBlockOfferedAt) {
      madvise(b.base, kBlockBytes, MADV_HUGEPAGE);
      b.offered = true;
    }
    char *slot = b.base + (static_cast<size_t>(w) * 64 + static_cast<size_t>(bit)) * kSlotBytes;
#if QF_POOL_POISON
    ASAN_UNPOISON_MEMORY_REGION(slot, kSlotBytes);
#endif
    return slot;
  }

  // False when the pointer is no slot of the pool.
  bool Free(void *pointer) {
    const size_t at = Find(pointer);
    if (at == kNone) return false;
    if (IsFree(*m_blocks[at], pointer)) return true;
#if QF_POOL_POISON
    if (__asan_address_is_poisoned(pointer)) return true; // waiting in the quarantine
    --m_live;
    ASAN_POISON_MEMORY_REGION(pointer, kSlotBytes);
    void *&entry = m_quarantine[m_quarantineNext];
    m_quarantineNext = (m_quarantineNext + 1) % kQuarantine;
    std::swap(entry, pointer);
    if (pointer == nullptr) return true;
    Release(Find(pointer), pointer);
#else
    --m_live;
    Release(at, pointer);
#endif
    return true;
  }

  bool InUse(const void *pointer) const {
    const size_t at = Find(pointer);
    if (at == kNone || IsFree(*m_blocks[at], pointer)) return false;
#if QF_POOL_POISON
    return !__asan_address_is_poisoned(pointer);
#else
    return true;
#endif
  }

  int64_t Live() const { return m_live; }

private:
  static constexpr size_t kNone = ~size_t(0);

  static size_t IndexOf(const Block &b, const void *pointer) {
    return static_cast<size_t>(static_cast<const char *>(pointer) - b.base) / kSlotBytes;
  }
  static bool IsFree(const Block &b, const void *pointer) {
    const size_t index = IndexOf(b, pointer);
    return (b.free[index / 64] >> (index % 64) & 1) != 0;
  }

  void Release(size_t at, void *pointer) {
    Block &b = *m_blocks[at];
    const size_t index = IndexOf(b, pointer);
    const int w = static_cast<int>(index / 64);
    b.free[w] |= uint64_t(1) << (index % 64);
    b.firstFreeWord = std::min(b.firstFreeWord, w);
    --b.live;
    // Blocks are tried in address order: the lowest free slot is handed out first.
    m_open = std::min(m_open, at);
  }

  // The block holding the slot that starts at pointer; kNone for any other pointer.
  size_t Find(const void *pointer) const {
    const char *p = static_cast<const char *>(pointer);
    auto after = std::upper_bound(m_blocks.begin(), m_blocks.end(), p,
                                  [](const char *q, const Block *b) { return q < b->base; });
    if (after == m_blocks.begin()) return kNone;
    const Block *b = *(after - 1);
    const size_t offset = static_cast<size_t>(p - b->base);
    if (offset >= static_cast<size_t>(kSlots) * kSlotBytes || offset % kSlotBytes != 0) return kNone;
    return static_cast<size_t>(after - m_blocks.begin()) - 1;
  }

  bool AddBlock() {
    // Twice the size, to cut an aligned block out of it.
    void *raw = mmap(nullptr, 2 * kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kBlockBytes - 1) & ~(uintptr_t(kBlockBytes) - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = start + 2 * kBlockBytes;
    if (end > aligned + kBlockBytes)
      munmap(reinterpret_cast<void *>(aligned + kBlockBytes), end - aligned - kBlockBytes);
    char *base = reinterpret_cast<char *>(aligned);
    const bool offered = !m_blocks.empty();
    if (offered) madvise(base, kBlockBytes, MADV_HUGEPAGE);
#if QF_POOL_POISON
    ASAN_POISON_MEMORY_REGION(base, kBlockBytes);
    // The leak checker scans the heap, not our own mappings: what a live
    // record holds (its variables, its lists) is reachable through the block.
    __lsan_register_root_region(base, kBlockBytes);
#endif
    Block *b = new Block;
    b->base = base;
    b->offered = offered;
    b->live = 0;
    b->firstFreeWord = 0;
    std::fill(b->free, b->free + kWords, ~uint64_t(0));
    if (kSlots % 64 != 0) b->free[kWords - 1] = (uint64_t(1) << (kSlots % 64)) - 1;
    auto at = std::lower_bound(m_blocks.begin(), m_blocks.end(), b,
                               [](const Block *x, const Block *y) { return x->base < y->base; });
    m_open = static_cast<size_t>(at - m_blocks.begin());
    m_blocks.insert(at, b);
    return true;
  }

  std::vector<Block *> m_blocks; // by address
  size_t m_open = 0;             // every block before it is full
  int64_t m_live = 0;            // slots in use, not counting those in the quarantine
#if QF_POOL_POISON
  void *m_quarantine[kQuarantine] = {};
  size_t m_quarantineNext = 0;
#endif
};

// Never destroyed: records deleted by other objects' destructors at exit
// still find it.
Pool &ThePool() {
  static Pool *pool = new Pool();
  return *pool;
}

} // namespace

void *InstancePool_Allocate(size_t size) {
  if (size == sizeof(CInstance))
    if (void *slot = ThePool().Allocate()) return slot;
  return ::operator new(size);
}

void InstancePool_Free(void *pointer) {
  if (pointer == nullptr) return;
  if (!ThePool().Free(pointer)) ::operator delete(pointer);
}

int64_t InstancePool_LiveCount() { return ThePool().Live(); }
size_t InstancePool_SlotBytes() { return kSlotBytes; }
bool InstancePool_InUse(const void *pointer) { return ThePool().InUse(pointer); }
