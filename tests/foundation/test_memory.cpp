#include "Platform/MemoryManager.h"

#include "Files/Variable/Variable_Main.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// The mapping of this process that holds an address, as /proc/self/smaps
// gives it: its name and its flags ("hg": offered for huge pages). False
// when no mapping holds it.
bool MappingOf(const void *address, std::string *name, std::string *flags) {
  std::ifstream smaps("/proc/self/smaps");
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long long from = 0, to = 0;
    char dash = 0;
    std::istringstream fields(line);
    if (fields >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) {
      if (inside) return false; // the flags come before the next mapping
      inside = at >= from && at < to;
      if (inside) {
        name->clear();
        std::string perms, offset, device, inode;
        fields >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, *name);
      }
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      *flags = line.substr(8) + " ";
      return true;
    }
  }
  return false;
}

bool HugePagesOnRequestExist() { return std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled").good(); }

bool OfferedForHugePages(const void *address) {
  std::string name, flags;
  return MappingOf(address, &name, &flags) && flags.find(" hg ") != std::string::npos;
}

// The C library's heap holds the address (not so under a sanitizer, whose
// allocator maps its own memory).
bool OnTheHeap(const void *address) {
  std::string name, flags;
  return MappingOf(address, &name, &flags) && name == "[heap]";
}

TEST(MemoryManager, ZeroSizeGivesNullAndCountsNothing) {
  int64_t bytes = MemoryManager_TotalBytes();
  int64_t blocks = MemoryManager_BlockCount();
  EXPECT_EQ(MemoryManager_Alloc(0, "test", __LINE__, 0), nullptr);
  MemoryManager_Free(nullptr);
  EXPECT_EQ(MemoryManager_TotalBytes(), bytes);
  EXPECT_EQ(MemoryManager_BlockCount(), blocks);
}

TEST(MemoryManager, AllocCountsAndFreeUncounts) {
  int64_t bytes = MemoryManager_TotalBytes();
  int64_t blocks = MemoryManager_BlockCount();
  void *p = MemoryManager_Alloc(100, "test", __LINE__, MEMORY_ZERO_FILL);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(MemoryManager_IsAllocated(p));
  EXPECT_EQ(MemoryManager_GetSize(p), 100);
  EXPECT_EQ(MemoryManager_TotalBytes(), bytes + 100);
  EXPECT_EQ(MemoryManager_BlockCount(), blocks + 1);
  int64_t counters[3];
  MemoryManager_ByteCounters(counters);
  EXPECT_EQ(counters[0], counters[1]);
  EXPECT_EQ(counters[1], counters[2]);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(static_cast<char *>(p)[i], 0);
  MemoryManager_Free(p);
  EXPECT_EQ(MemoryManager_TotalBytes(), bytes);
  EXPECT_EQ(MemoryManager_BlockCount(), blocks);
}

TEST(MemoryManager, ReallocNeverShrinks) {
  void *p = MemoryManager_Alloc(100, "test", __LINE__, 0);
  EXPECT_EQ(MemoryManager_Realloc(p, 40, "test", __LINE__, 0), p);
  EXPECT_EQ(MemoryManager_Realloc(p, 0, "test", __LINE__, 0), p);
  EXPECT_EQ(MemoryManager_GetSize(p), 100);
  MemoryManager_Free(p);
}

TEST(MemoryManager, ReallocGrowsAndZeroFills) {
  int64_t bytes = MemoryManager_TotalBytes();
  int64_t blocks = MemoryManager_BlockCount();
  char *p = static_cast<char *>(MemoryManager_Alloc(10, "test", __LINE__, 0));
  std::memset(p, 0x5A, 10);
  char *q = static_cast<char *>(MemoryManager_Realloc(p, 20, "test", __LINE__, 0));
  ASSERT_NE(q, nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(q[i], 0x5A);
  for (int i = 10; i < 20; ++i) EXPECT_EQ(q[i], 0);
  EXPECT_EQ(MemoryManager_BlockCount(), blocks + 1);
  EXPECT_EQ(MemoryManager_TotalBytes(), bytes + 20);
  MemoryManager_Free(q);
}

// Blocks of several pages (the built-in registry, big arrays) grow in place
// or by moving their pages: the bytes, the header and the counts come along.
TEST(MemoryManager, LargeBlockGrowsKeepingItsBytesAndCounts) {
  int64_t bytes = MemoryManager_TotalBytes();
  int64_t blocks = MemoryManager_BlockCount();
  constexpr size_t kSmall = 300 * 1024, kLarge = 3 * 1024 * 1024;
  auto *p = static_cast<unsigned char *>(MemoryManager_Alloc(kSmall, "test", __LINE__, 0));
  ASSERT_NE(p, nullptr);
  for (size_t i = 0; i < kSmall; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
  auto *q = static_cast<unsigned char *>(MemoryManager_Realloc(p, kLarge, "test", __LINE__, 0));
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(MemoryManager_IsAllocated(q));
  EXPECT_EQ(MemoryManager_GetSize(q), static_cast<int64_t>(kLarge));
  size_t wrong = 0;
  for (size_t i = 0; i < kSmall; ++i) wrong += q[i] != static_cast<unsigned char>(i * 7 + 1);
  for (size_t i = kSmall; i < kLarge; ++i) wrong += q[i] != 0;
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(MemoryManager_TotalBytes(), bytes + static_cast<int64_t>(kLarge));
  EXPECT_EQ(MemoryManager_BlockCount(), blocks + 1);
  MemoryManager_Free(q);
  EXPECT_EQ(MemoryManager_TotalBytes(), bytes);
  EXPECT_EQ(MemoryManager_BlockCount(), blocks);
}

TEST(MemoryManager, ForeignPointerIsFreedWithoutCounting) {
  int64_t bytes = MemoryManager_TotalBytes();
  int64_t blocks = MemoryManager_BlockCount();
  // Large enough that the bytes in front of it are malloc's own bookkeeping.
  void *p = std::malloc(64);
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(MemoryManager_IsAllocated(p));
  MemoryManager_Free(p);
  EXPECT_EQ(MemoryManager_TotalBytes(), bytes);
  EXPECT_EQ(MemoryManager_BlockCount(), blocks);
}

TEST(MemoryManager, AlignedBlocksAreRecognised) {
  void *p = MemoryManager_AllocAligned(100, 64, "test", __LINE__, MEMORY_ZERO_FILL);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  EXPECT_TRUE(MemoryManager_IsAllocated(p));
  EXPECT_EQ(MemoryManager_AllocAligned(0, 64, "test", __LINE__, 0), nullptr);
  // Freeing a rounded pointer releases nothing; the block itself goes back
  // from its start, which the distance word before the pointer gives. A
  // block that came aligned is its own start: the word before it is then the
  // header's second marker.
  const int32_t blocks = MemoryManager_BlockCount();
  char *start = static_cast<char *>(p);
  uint32_t word;
  std::memcpy(&word, start - 4, 4);
  if ((word & 0x80000000u) && word != MEMORY_MARKER_2) {
    MemoryManager_Free(p);
    EXPECT_EQ(MemoryManager_BlockCount(), blocks);
    start -= word & 0x7FFFFFFFu;
  }
  MemoryManager_Free(start);
  EXPECT_EQ(MemoryManager_BlockCount(), blocks - 1);
}

TEST(MemoryManager, ReallocOfNullAllocatesZeroFilled) {
  char *p = static_cast<char *>(MemoryManager_Realloc(nullptr, 8, "test", __LINE__, 0));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0);
  MemoryManager_Free(p);
  EXPECT_EQ(MemoryManager_Realloc(nullptr, 0, "test", __LINE__, 0), nullptr);
}

// A block past 2 GiB keeps its size and the counters keep counting: nothing
// wraps at 32 bits. The block is never touched, so the system need not give
// it pages.
TEST(MemoryManager, SizesAndCountersPastTwoGigabytes) {
  const size_t big = (size_t(3) << 30) + 5;
  if (sizeof(size_t) < 8) GTEST_SKIP() << "no room for such a block here";
  const int64_t bytes = MemoryManager_TotalBytes();
  void *p = MemoryManager_Alloc(big, "test", __LINE__, MEMORY_MAY_FAIL);
  if (p == nullptr) GTEST_SKIP() << "the system refused the address space";
  EXPECT_EQ(MemoryManager_GetSize(p), static_cast<int64_t>(big));
  EXPECT_EQ(MemoryManager_TotalBytes(), bytes + static_cast<int64_t>(big));
  int64_t counters[3];
  MemoryManager_ByteCounters(counters);
  EXPECT_EQ(counters[2], bytes + static_cast<int64_t>(big));
  // A block never shrinks, however large.
  EXPECT_EQ(MemoryManager_Realloc(p, 10, "test", __LINE__, 0), p);
  MemoryManager_Free(p);
  EXPECT_EQ(MemoryManager_TotalBytes(), bytes);
}

// A request that may fail gives null for a size no block can have, and
// counts nothing; growing a block that way leaves it as it was.
TEST(MemoryManager, RequestsThatMayFailGiveNull) {
  const int64_t bytes = MemoryManager_TotalBytes();
  const int64_t blocks = MemoryManager_BlockCount();
  EXPECT_EQ(MemoryManager_Alloc(SIZE_MAX - 8, "test", __LINE__, MEMORY_MAY_FAIL), nullptr);
  char *p = static_cast<char *>(MemoryManager_Alloc(8, "test", __LINE__, MEMORY_ZERO_FILL));
  p[0] = 'k';
  EXPECT_EQ(MemoryManager_Realloc(p, SIZE_MAX - 8, "test", __LINE__, MEMORY_MAY_FAIL), nullptr);
  EXPECT_EQ(p[0], 'k');
  EXPECT_EQ(MemoryManager_GetSize(p), 8);
  MemoryManager_Free(p);
  EXPECT_EQ(MemoryManager_TotalBytes(), bytes);
  EXPECT_EQ(MemoryManager_BlockCount(), blocks);
}

// The heap that many rows of a big array grow is offered for huge pages; so
// is what it grows by again after giving its top back to the system.
TEST(MemoryManager, GrownHeapIsOfferedForHugePages) {
  if (!HugePagesOnRequestExist()) GTEST_SKIP() << "this kernel has no huge pages on request";
  const int64_t bytes = MemoryManager_TotalBytes();
  constexpr size_t kRow = 64 * 1024;
  constexpr int kRows = 600; // past two steps of the heap's growth
  for (int round = 0; round < 2; ++round) {
    std::vector<void *> rows;
    for (int i = 0; i < kRows; ++i) rows.push_back(MemoryManager_Alloc(kRow, "test", __LINE__, 0));
    if (!OnTheHeap(rows.back())) {
      for (void *row : rows) MemoryManager_Free(row);
      GTEST_SKIP() << "blocks do not come from the C library's heap here";
    }
    EXPECT_TRUE(OfferedForHugePages(rows.back())) << "round " << round;
    EXPECT_TRUE(OfferedForHugePages(rows[kRows / 2])) << "round " << round;
    // Freed from the top down, the heap's top goes back to the system.
    for (int i = kRows - 1; i >= 0; --i) MemoryManager_Free(rows[i]);
    EXPECT_EQ(MemoryManager_TotalBytes(), bytes);
  }
}

// A block too big for the heap has a mapping of its own, offered whole; it
// still grows with its bytes.
TEST(MemoryManager, BlockOfItsOwnMappingIsOfferedForHugePages) {
  if (!HugePagesOnRequestExist()) GTEST_SKIP() << "this kernel has no huge pages on request";
  constexpr size_t kBig = size_t(40) << 20;
  auto *p = static_cast<unsigned char *>(MemoryManager_Alloc(kBig, "test", __LINE__, 0));
  ASSERT_NE(p, nullptr);
  std::string name, flags;
  ASSERT_TRUE(MappingOf(p, &name, &flags));
  void *small = MemoryManager_Alloc(kBig / 1000, "test", __LINE__, 0);
  const bool heapAndMappings = name != "[heap]" && OnTheHeap(small);
  MemoryManager_Free(small);
  if (!heapAndMappings) {
    MemoryManager_Free(p);
    GTEST_SKIP() << "blocks do not come from the C library's heap and mappings here";
  }
  EXPECT_TRUE(OfferedForHugePages(p));
  EXPECT_TRUE(OfferedForHugePages(p + kBig - 1));
  p[0] = 7;
  p[kBig - 1] = 9;
  auto *q = static_cast<unsigned char *>(MemoryManager_Realloc(p, 2 * kBig, "test", __LINE__, 0));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q[0], 7);
  EXPECT_EQ(q[kBig - 1], 9);
  EXPECT_EQ(q[2 * kBig - 1], 0);
  EXPECT_EQ(MemoryManager_GetSize(q), static_cast<int64_t>(2 * kBig));
  MemoryManager_Free(q);
}

} // namespace

namespace {

// The watched blocks: a reader's facts about a block's bytes hold only while
// nothing has freed, grown or rewritten it.
TEST(MemoryManagerWatch, FreeingGrowingOrChangingTheBlockEndsTheWatch) {
  for (int slot = 0; slot < MEMORY_WATCH_SLOTS; ++slot) {
    SCOPED_TRACE(slot);
    char *a = static_cast<char *>(MemoryManager_Alloc(64, "test", __LINE__, MEMORY_ZERO_FILL));
    char *b = static_cast<char *>(MemoryManager_Alloc(64, "test", __LINE__, MEMORY_ZERO_FILL));
    EXPECT_FALSE(MemoryManager_IsWatched(slot, nullptr));
    MemoryManager_Watch(slot, a);
    EXPECT_TRUE(MemoryManager_IsWatched(slot, a));
    EXPECT_FALSE(MemoryManager_IsWatched(slot, b));
    // Another block changing or freed leaves the watch alone.
    MemoryManager_Changed(b);
    EXPECT_TRUE(MemoryManager_IsWatched(slot, a));
    MemoryManager_Changed(a);
    EXPECT_FALSE(MemoryManager_IsWatched(slot, a));
    // A realloc that keeps the block (it never shrinks) still ends the watch:
    // its caller writes into it next.
    MemoryManager_Watch(slot, a);
    EXPECT_EQ(MemoryManager_Realloc(a, 10, "test", __LINE__, 0), a);
    EXPECT_FALSE(MemoryManager_IsWatched(slot, a));
    MemoryManager_Watch(slot, a);
    a = static_cast<char *>(MemoryManager_Realloc(a, 4096, "test", __LINE__, 0));
    EXPECT_FALSE(MemoryManager_IsWatched(slot, a));
    // Watching another block in the slot moves the watch; freeing the
    // watched block ends it.
    MemoryManager_Watch(slot, a);
    MemoryManager_Watch(slot, b);
    EXPECT_FALSE(MemoryManager_IsWatched(slot, a));
    MemoryManager_Free(a);
    EXPECT_TRUE(MemoryManager_IsWatched(slot, b));
    MemoryManager_Free(b);
    EXPECT_FALSE(MemoryManager_IsWatched(slot, b));
  }
}

// Each slot watches its own block: one slot's change leaves the other's
// watch alone, and a block watched in both is let go by both when it changes.
TEST(MemoryManagerWatch, SlotsWatchTheirBlocksApart) {
  char *a = static_cast<char *>(MemoryManager_Alloc(64, "test", __LINE__, MEMORY_ZERO_FILL));
  char *b = static_cast<char *>(MemoryManager_Alloc(64, "test", __LINE__, MEMORY_ZERO_FILL));
  MemoryManager_Watch(0, a);
  MemoryManager_Watch(1, b);
  EXPECT_TRUE(MemoryManager_IsWatched(0, a));
  EXPECT_TRUE(MemoryManager_IsWatched(1, b));
  EXPECT_FALSE(MemoryManager_IsWatched(1, a));
  EXPECT_FALSE(MemoryManager_IsWatched(0, b));
  MemoryManager_Free(a);
  EXPECT_FALSE(MemoryManager_IsWatched(0, a));
  EXPECT_TRUE(MemoryManager_IsWatched(1, b));
  MemoryManager_Watch(0, b);
  MemoryManager_Changed(b);
  EXPECT_FALSE(MemoryManager_IsWatched(0, b));
  EXPECT_FALSE(MemoryManager_IsWatched(1, b));
  MemoryManager_Free(b);
}

// Caps the address space a little above what the process maps now, so that
// the allocations below soon find no room. The report goes to standard
// output, which is sent to the standard error the death test reads.
void CapAddressSpaceForOutOfMemory() {
  long pages = 0;
  FILE *statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) std::_Exit(10);
  std::fclose(statm);
  const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t(64) << 20);
  rlimit limit{cap, cap};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(11);
  std::fflush(stdout);
  if (dup2(2, 1) < 0) std::_Exit(12);
}

// Every way the runtime allocates ends in the memory manager's report and
// exit code 1 when memory runs out, never in an uncaught exception. The
// address space is capped (which the address sanitizer's shadow cannot take).
TEST(MemoryManagerDeathTest, RunningOutOfMemoryEndsWithTheReport) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory and allocators need an uncapped address space";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MemoryManager_Init();
  struct Way {
    const char *what;
    void (*allocate)();
    const char *report;
  } ways[] = {
      {"variable lists made with new (as instances make them)",
       [] {
         for (;;) new CVariableList();
       },
       "MemoryManager: out of memory allocating an object \\(operator new\\)"},
      {"blocks of the memory manager",
       [] {
         for (;;) MemoryManager_Alloc(1 << 20, "tests/foundation/test_memory", __LINE__, MEMORY_ZERO_FILL);
       },
       "MemoryManager: out of memory allocating 1048576 bytes \\(tests/foundation/test_memory:[0-9]+\\)"},
      {"a growing container of the C++ library",
       [] {
         std::vector<std::string> texts;
         for (;;) texts.emplace_back(4096, 'x');
       },
       "MemoryManager: out of memory allocating an object \\(operator new\\)"},
  };
  for (const Way &way : ways) {
    SCOPED_TRACE(way.what);
    EXPECT_EXIT(
        {
          CapAddressSpaceForOutOfMemory();
          way.allocate();
        },
        ::testing::ExitedWithCode(1), way.report);
  }
}

} // namespace
