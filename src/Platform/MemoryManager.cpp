#include "Platform/MemoryManager.h"

#include "Platform/Console.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The largest size a header can carry whose request does not wrap.
constexpr size_t kLargestBlock = (SIZE_MAX - sizeof(MemoryBlockHeader) < static_cast<uint64_t>(INT64_MAX)
                                      ? SIZE_MAX - sizeof(MemoryBlockHeader)
                                      : static_cast<size_t>(INT64_MAX)) -
                                 sizeof(MemoryBlockHeader);

// What one thread has allocated less what it has freed. Only its own thread
// writes a tally, so counting takes no lock and no locked instruction; a
// reader adds up the tallies of the threads alive and what ended threads
// left behind. A block freed on another thread than the one that made it
// lowers that other thread's tally: only the sum means anything.
struct Tally {
  std::atomic<int64_t> bytes{0};
  std::atomic<int64_t> blocks{0};
  Tally *next = nullptr;
};

// Guards the list of live tallies and the ended threads' sums.
std::mutex g_talliesLock;
Tally *g_tallies;
int64_t g_endedBytes;
int64_t g_endedBlocks;

// The thread's own tally, null until its first count and again once the
// thread's end has folded it into the ended sums.
thread_local Tally *t_tally;
thread_local bool t_tallyEnded;

// At a thread's end its tally is folded into the ended sums. A key's
// destructor rather than a C++ thread-local object's: the keys' destructors
// run after those objects' (whose destructors may still free blocks) and run
// again for a key set while they run, so a thread whose first count comes
// that late is folded too.
void EndTally(void *owned) {
  auto *tally = static_cast<Tally *>(owned);
  {
    std::lock_guard<std::mutex> hold(g_talliesLock);
    g_endedBytes += tally->bytes.load(std::memory_order_relaxed);
    g_endedBlocks += tally->blocks.load(std::memory_order_relaxed);
    for (Tally **link = &g_tallies; *link != nullptr; link = &(*link)->next) {
      if (*link == tally) {
        *link = tally->next;
        break;
      }
    }
  }
  t_tally = nullptr;
  t_tallyEnded = true;
  tally->~Tally();
  std::free(tally);
}

pthread_key_t TallyKey() {
  static const pthread_key_t key = [] {
    pthread_key_t made;
    if (pthread_key_create(&made, EndTally) != 0) std::abort();
    return made;
  }();
  return key;
}

// The first count of a thread, or one made after its end (at exit, or by a
// destructor that runs after the thread's tally was folded).
__attribute__((noinline)) void CountSlowly(int64_t bytes, int64_t blocks) {
  std::lock_guard<std::mutex> hold(g_talliesLock);
  void *room = t_tallyEnded ? nullptr : std::malloc(sizeof(Tally));
  if (room == nullptr) { // ended, or no memory for a tally: counted with the ended threads
    g_endedBytes += bytes;
    g_endedBlocks += blocks;
    return;
  }
  auto *tally = new (room) Tally;
  tally->bytes.store(bytes, std::memory_order_relaxed);
  tally->blocks.store(blocks, std::memory_order_relaxed);
  tally->next = g_tallies;
  g_tallies = tally;
  t_tally = tally;
  pthread_setspecific(TallyKey(), tally);
}

void Count(int64_t bytes, int64_t blocks) {
  Tally *tally = t_tally;
  if (tally == nullptr) {
    CountSlowly(bytes, blocks);
    return;
  }
  tally->bytes.store(tally->bytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
  tally->blocks.store(tally->blocks.load(std::memory_order_relaxed) + blocks, std::memory_order_relaxed);
}

struct Totals {
  int64_t bytes;
  int64_t blocks;
};

Totals Sum() {
  std::lock_guard<std::mutex> hold(g_talliesLock);
  Totals sum{g_endedBytes, g_endedBlocks};
  for (const Tally *tally = g_tallies; tally != nullptr; tally = tally->next) {
    sum.bytes += tally->bytes.load(std::memory_order_relaxed);
    sum.blocks += tally->blocks.load(std::memory_order_relaxed);
  }
  return sum;
}

int64_t g_frames;
bool g_started;
// Other threads free blocks too: they only ever clear the watch of a block
// they give back, which can never be one a reader watches.
std::atomic<const void *> g_watched[MEMORY_WATCH_SLOTS];

MemoryBlockHeader *HeaderOf(const void *pointer) {
  return reinterpret_cast<MemoryBlockHeader *>(const_cast<char *>(static_cast<const char *>(pointer)) -
                                               sizeof(MemoryBlockHeader));
}

// A pointer from elsewhere is told apart by the bytes in front of it, which
// belong to whatever allocated it: they are only read and compared, so the
// address and thread checkers are not asked about them.
#if defined(__SANITIZE_ADDRESS__)
#define QF_READS_FOREIGN_HEADERS __attribute__((no_sanitize("address")))
#elif defined(__SANITIZE_THREAD__)
#define QF_READS_FOREIGN_HEADERS __attribute__((no_sanitize("thread")))
#else
#define QF_READS_FOREIGN_HEADERS
#endif

QF_READS_FOREIGN_HEADERS bool IsOwnBlock(const void *pointer) {
  if (pointer == nullptr) return false;
  const MemoryBlockHeader *h = HeaderOf(pointer);
  return h->marker1 == MEMORY_MARKER_1 && h->marker2 == MEMORY_MARKER_2;
}

// An aligned block: the word before the pointer has bit 31 set and holds the
// distance (below 8192) back to an own block.
QF_READS_FOREIGN_HEADERS bool IsAlignedBlock(const void *pointer) {
  if (pointer == nullptr) return false;
  uint32_t word;
  __builtin_memcpy(&word, static_cast<const char *>(pointer) - 4, 4);
  if ((word & 0x80000000u) == 0) return false;
  uint32_t distance = word & 0x7FFFFFFFu;
  if (distance >= 8192) return false;
  return IsOwnBlock(static_cast<const char *>(pointer) - distance);
}

bool g_reportingOutOfMemory = false;

// The end of a game whose memory ran out: the report, then exit code 1. A
// report that itself runs out of memory ends at once; the exit runs no
// destructors, which might allocate. Size 0: an object made with new,
// whose size is not known.
[[noreturn]] void OutOfMemory(size_t size, const char *module, int line) {
  if (!g_reportingOutOfMemory) {
    g_reportingOutOfMemory = true;
    if (size > 0)
      DebugConsole.Output("MemoryManager: out of memory allocating %zu bytes (%s:%d)\n", size, module ? module : "?",
                          line);
    else
      DebugConsole.Output("MemoryManager: out of memory allocating an object (%s)\n", module ? module : "?");
  }
  std::fflush(nullptr);
  std::_Exit(1);
}

// Objects made with new (instances, variable lists, the C++ library's
// containers) come from the C library too: their failure ends the game
// through the same report instead of as an uncaught exception.
[[noreturn]] void NewFailed() { OutOfMemory(0, "operator new", 0); }

// Set before main, so that every allocation of the process is covered.
struct NewHandlerInstaller {
  NewHandlerInstaller() { std::set_new_handler(NewFailed); }
} g_newHandlerInstaller;

// Fresh memory costs a page fault per page touched, and on a virtual machine
// a fault costs as much as thousands of stores: a big array's rows take
// more time in faults than in filling. So the C library's heap grows in
// large steps, and each step is offered to the kernel for huge pages (one
// fault per 2 MiB where the system allows them on request; nothing changes
// where it does not). The steps are large because a huge page is only given
// for a range the heap covers whole when it is first touched.
constexpr size_t kHeapStep = size_t(16) << 20;
// Set with the step (which turns off the C library's own moving threshold):
// blocks up to the size that threshold would reach come from the heap, and
// a freed one is reused instead of mapped afresh.
constexpr size_t kMapThreshold = size_t(32) << 20;
// Memory freed at the heap's top stays with the C library up to this much:
// the GL driver takes and frees megabytes every frame, and a heap given
// back and grown again costs a shrink with a TLB shoot-down across the
// driver's threads and then a fault per page, every frame.
constexpr size_t kTrimThreshold = size_t(128) << 20;
constexpr uintptr_t kPageSize = 4096;

// Read by every thread that allocates; written once at set-up, and then
// only as the heap is seen to move.
std::atomic<uintptr_t> g_heapFloor; // where the advised part of the heap starts
std::atomic<uintptr_t> g_heapTop;   // where the heap ended when last looked at
std::atomic<bool> g_heapSetUp;
std::mutex g_heapSetUpLock;

uintptr_t HeapTop() { return reinterpret_cast<uintptr_t>(sbrk(0)); }

void Advise(uintptr_t from, uintptr_t to) {
  if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
}

// The C library's settings that go with the step.
void SetUpHeap() {
  mallopt(M_TOP_PAD, static_cast<int>(kHeapStep));
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMapThreshold));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimThreshold));
}

// The set-up, on the first block: the advised part starts at the heap's end.
__attribute__((noinline)) void SetUpHeapHere() {
  std::lock_guard<std::mutex> hold(g_heapSetUpLock);
  if (g_heapSetUp.load(std::memory_order_relaxed)) return;
  SetUpHeap();
  const uintptr_t top = HeapTop();
  g_heapTop.store(top, std::memory_order_relaxed);
  g_heapFloor.store((top + kPageSize - 1) & ~(kPageSize - 1), std::memory_order_relaxed);
  g_heapSetUp.store(true, std::memory_order_release);
}

// A heap whose end moved (grown, or given back and grown again, by anyone's
// request) has its whole part from the floor advised again: a part grown
// anew is a new mapping the kernel knows nothing of. Two threads that see
// the same move both advise, which does no harm.
__attribute__((noinline)) uintptr_t NoteHeapTop(uintptr_t seen) {
  const uintptr_t top = HeapTop();
  if (top != seen && g_heapTop.exchange(top, std::memory_order_relaxed) != top)
    Advise(g_heapFloor.load(std::memory_order_relaxed), top);
  return top;
}

// A block outside the part of the heap seen last: the heap may have moved
// for it. A block big enough for a mapping of its own is advised by itself.
__attribute__((noinline)) void NoteBlockOutside(uintptr_t start, size_t bytes, uintptr_t floor, uintptr_t seen) {
  const uintptr_t top = NoteHeapTop(seen);
  if (bytes >= kMapThreshold && (start < floor || start >= top)) {
    // The whole mapping, so that it stays one piece the C library can move
    // by remapping when it grows.
    Advise(start & ~(kPageSize - 1), (start + bytes + kPageSize - 1) & ~(kPageSize - 1));
  }
}

// Called with each new or grown block. A block within the part of the heap
// seen last needs no look at the heap's end: a move that only blocks from
// elsewhere (the GL driver's) come to use is seen on the next frame's tick.
inline void NoteBlock(const void *block, size_t size) {
  if (!g_heapSetUp.load(std::memory_order_acquire)) SetUpHeapHere();
  const size_t bytes = size + sizeof(MemoryBlockHeader);
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t floor = g_heapFloor.load(std::memory_order_relaxed);
  const uintptr_t seen = g_heapTop.load(std::memory_order_relaxed);
  if (start < floor || start >= seen || bytes > seen - start) NoteBlockOutside(start, bytes, floor, seen);
}

} // namespace

void MemoryManager_Init() {
  if (!g_started) g_started = true;
}

bool MemoryManager_IsStarted() { return g_started; }

void *MemoryManager_Alloc(size_t size, const char *module, int line, int flags) {
  if (size == 0) return nullptr;
  // A size the header cannot hold (or that wraps with it) fails as the
  // C library would.
  auto *h = size > kLargestBlock ? nullptr
                                 : static_cast<MemoryBlockHeader *>(std::malloc(size + sizeof(MemoryBlockHeader)));
  if (h == nullptr) {
    if (flags & MEMORY_MAY_FAIL) return nullptr;
    OutOfMemory(size, module, line);
  }
  h->size = static_cast<int64_t>(size);
  h->marker1 = MEMORY_MARKER_1;
  h->marker2 = MEMORY_MARKER_2;
  MemoryManager_Lock();
  NoteBlock(h, size);
  void *p = h + 1;
  if (flags & MEMORY_ZERO_FILL) std::memset(p, 0, size);
  Count(static_cast<int64_t>(size), 1);
  MemoryManager_Unlock();
  return p;
}

void *MemoryManager_AllocAligned(size_t size, size_t alignment, const char *module, int line, int flags) {
  if (size == 0) return nullptr;
  if (alignment < 1) alignment = 1;
  char *base = static_cast<char *>(MemoryManager_Alloc(size + alignment - 1, module, line, 0));
  if (flags & MEMORY_ZERO_FILL) std::memset(base, 0, size);
  uintptr_t p = (reinterpret_cast<uintptr_t>(base) + alignment - 1) & ~(uintptr_t)(alignment - 1);
  if (p != reinterpret_cast<uintptr_t>(base)) {
    uint32_t word = static_cast<uint32_t>(p - reinterpret_cast<uintptr_t>(base)) | 0x80000000u;
    std::memcpy(reinterpret_cast<char *>(p) - 4, &word, 4);
  }
  return reinterpret_cast<void *>(p);
}

void MemoryManager_Free(void *pointer) {
  if (pointer == nullptr) return;
  MemoryManager_Changed(pointer);
  MemoryManager_Lock();
  if (IsOwnBlock(pointer)) {
    MemoryBlockHeader *h = HeaderOf(pointer);
    Count(-h->size, -1);
    h->marker1 = 0;
    h->marker2 = 0;
    std::free(h);
  } else if (!IsAlignedBlock(pointer)) {
    std::free(pointer);
  }
  MemoryManager_Unlock();
}

bool MemoryManager_IsAllocated(const void *pointer) {
  if (pointer == nullptr) return false;
  return IsOwnBlock(pointer) || IsAlignedBlock(pointer);
}

// Of the flags only MEMORY_MAY_FAIL counts: the grown part is always zeroed.
// A failed request that may fail leaves the block as it was and gives null.
void *MemoryManager_Realloc(void *pointer, size_t size, const char *module, int line, int flags) {
  const int mayFail = flags & MEMORY_MAY_FAIL;
  if (pointer == nullptr) return MemoryManager_Alloc(size, module, line, MEMORY_ZERO_FILL | mayFail);
  // Whoever grows a block writes into it next.
  MemoryManager_Changed(pointer);
  int64_t old = MemoryManager_GetSize(pointer);
  if (static_cast<size_t>(old) >= size) return pointer; // a block never shrinks
  if (IsOwnBlock(pointer)) {
    // The C library grows a block in place where it can, and moves a large
    // one by remapping its pages: no copy, and no page touched twice.
    auto *h = size > kLargestBlock ? nullptr
                                   : static_cast<MemoryBlockHeader *>(
                                         std::realloc(HeaderOf(pointer), size + sizeof(MemoryBlockHeader)));
    if (h == nullptr) {
      if (mayFail) return nullptr;
      OutOfMemory(size, module, line);
    }
    MemoryManager_Lock();
    NoteBlock(h, size);
    h->size = static_cast<int64_t>(size);
    Count(static_cast<int64_t>(size) - old, 0);
    MemoryManager_Unlock();
    std::memset(reinterpret_cast<char *>(h + 1) + old, 0, size - static_cast<size_t>(old));
    return h + 1;
  }
  void *grown = MemoryManager_Alloc(size, module, line, mayFail);
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, pointer, static_cast<size_t>(old));
  std::memset(static_cast<char *>(grown) + old, 0, size - static_cast<size_t>(old));
  MemoryManager_Free(pointer);
  return grown;
}

void *MemoryManager_Resize(void **pointer, size_t size, const char *module, int line) {
  *pointer = MemoryManager_Realloc(*pointer, size, module, line, 0);
  return *pointer;
}

void MemoryManager_Watch(int slot, const void *block) { g_watched[slot].store(block, std::memory_order_relaxed); }

bool MemoryManager_IsWatched(int slot, const void *block) {
  return block != nullptr && g_watched[slot].load(std::memory_order_relaxed) == block;
}

void MemoryManager_Changed(const void *block) {
  for (std::atomic<const void *> &watched : g_watched) {
    if (watched.load(std::memory_order_relaxed) != block) continue;
    const void *expected = block;
    watched.compare_exchange_strong(expected, nullptr, std::memory_order_relaxed);
  }
}

void MemoryManager_DumpTotal() {
  const int64_t bytes = MemoryManager_TotalBytes();
  DebugConsole.Output("Total memory used = %lld(0x%08llx) bytes\n", static_cast<long long>(bytes),
                      static_cast<unsigned long long>(bytes));
}

const char *MemoryManager_FrameMark(void * /*context*/, const char *text) { return text; }
// Once a frame, the heap's end is looked at for moves that only blocks from
// elsewhere came to use.
void MemoryManager_Tick() {
  ++g_frames;
  if (g_heapSetUp.load(std::memory_order_acquire)) NoteHeapTop(g_heapTop.load(std::memory_order_relaxed));
}
// The bookkeeping needs no lock: each thread counts in its own tally, and
// the heap's notes are atomic.
void MemoryManager_Lock() {}
void MemoryManager_Unlock() {}

// The three byte counters always agree: one sum stands for all three.
int64_t MemoryManager_TotalBytes() { return Sum().bytes; }
int64_t MemoryManager_BlockCount() { return Sum().blocks; }
int64_t MemoryManager_FrameCount() { return g_frames; }
void MemoryManager_ByteCounters(int64_t out[3]) {
  const int64_t bytes = MemoryManager_TotalBytes();
  for (int i = 0; i < 3; ++i) out[i] = bytes;
}
