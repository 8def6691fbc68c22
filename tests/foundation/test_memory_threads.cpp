// The memory manager's counters with several threads allocating at once (the
// audio loaders, HTTP and asynchronous saves do): every block counted once,
// whichever thread makes it, frees it or ends before it is freed.
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Counters {
  int64_t bytes;
  int64_t blocks;
};

Counters Now() { return {MemoryManager_TotalBytes(), MemoryManager_BlockCount()}; }

// Allocates, grows and frees blocks of sizes that differ by thread and iteration.
void Churn(int seed, int rounds) {
  std::vector<char *> held;
  for (int i = 0; i < rounds; ++i) {
    const size_t size = 1 + static_cast<size_t>((seed * 131 + i * 17) % 600);
    char *p = static_cast<char *>(MemoryManager_Alloc(size, "test", __LINE__, i % 2 ? MEMORY_ZERO_FILL : 0));
    std::memset(p, seed, size);
    if (i % 5 == 0) p = static_cast<char *>(MemoryManager_Realloc(p, size * 3, "test", __LINE__, 0));
    held.push_back(p);
    if (held.size() > 40) {
      MemoryManager_Free(held.front());
      held.erase(held.begin());
    }
  }
  for (char *p : held) MemoryManager_Free(p);
}

TEST(MemoryManagerThreads, ConcurrentAllocationsLeaveTheCountersWhereTheyWere) {
  const Counters before = Now();
  std::atomic<bool> done{false};
  // A reader all along, summing while the tallies change: each thread frees
  // only what it made, so no sum may fall below where the counters started.
  Counters lowest = before;
  std::thread reader([&done, &lowest] {
    while (!done.load()) {
      const Counters now = Now();
      if (now.bytes < lowest.bytes) lowest.bytes = now.bytes;
      if (now.blocks < lowest.blocks) lowest.blocks = now.blocks;
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) threads.emplace_back(Churn, t + 1, 3000);
  for (std::thread &t : threads) t.join();
  done.store(true);
  reader.join();
  EXPECT_EQ(lowest.bytes, before.bytes);
  EXPECT_EQ(lowest.blocks, before.blocks);
  const Counters after = Now();
  EXPECT_EQ(after.bytes, before.bytes);
  EXPECT_EQ(after.blocks, before.blocks);
}

TEST(MemoryManagerThreads, BlocksFreedOnAnotherThreadOrAfterTheirThreadEnded) {
  const Counters before = Now();
  constexpr int kThreads = 4, kBlocks = 500;
  std::mutex lock;
  std::vector<void *> handed; // made by the producers, freed by the consumer
  std::vector<void *> kept;   // made by producers that end before they are freed
  std::atomic<int> producing{kThreads};
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < kBlocks; ++i) {
        void *p = MemoryManager_Alloc(static_cast<size_t>(8 + t + i % 50), "test", __LINE__, MEMORY_ZERO_FILL);
        std::lock_guard<std::mutex> hold(lock);
        (i % 4 == 0 ? kept : handed).push_back(p);
      }
      producing.fetch_sub(1);
    });
  }
  int64_t freedBytes = 0;
  std::thread consumer([&] {
    for (;;) {
      void *p = nullptr;
      {
        std::lock_guard<std::mutex> hold(lock);
        if (!handed.empty()) {
          p = handed.back();
          handed.pop_back();
        }
      }
      if (p != nullptr) {
        freedBytes += MemoryManager_GetSize(p);
        MemoryManager_Free(p);
      } else if (producing.load() == 0) {
        std::lock_guard<std::mutex> hold(lock);
        if (handed.empty()) break;
      }
    }
  });
  for (std::thread &t : producers) t.join();
  consumer.join();
  // Every producer has ended: what they kept is still counted.
  int64_t keptBytes = 0;
  for (void *p : kept) keptBytes += MemoryManager_GetSize(p);
  const Counters held = Now();
  EXPECT_EQ(held.blocks, before.blocks + static_cast<int64_t>(kept.size()));
  EXPECT_EQ(held.bytes, before.bytes + keptBytes);
  EXPECT_GT(freedBytes, 0);
  int64_t counters[3];
  MemoryManager_ByteCounters(counters);
  for (int64_t c : counters) EXPECT_EQ(c, held.bytes);
  for (void *p : kept) MemoryManager_Free(p);
  const Counters after = Now();
  EXPECT_EQ(after.bytes, before.bytes);
  EXPECT_EQ(after.blocks, before.blocks);
}

// Threads that only free, or that end many times over, fold what they
// counted into the sums.
TEST(MemoryManagerThreads, ShortLivedThreadsFoldTheirCountsWhenTheyEnd) {
  const Counters before = Now();
  std::vector<void *> made;
  for (int i = 0; i < 64; ++i) made.push_back(MemoryManager_Alloc(100, "test", __LINE__, 0));
  const Counters withBlocks = Now();
  EXPECT_EQ(withBlocks.blocks, before.blocks + 64);
  EXPECT_EQ(withBlocks.bytes, before.bytes + 6400);
  for (int round = 0; round < 16; ++round) {
    std::thread([&made, round] {
      for (int i = 0; i < 4; ++i) MemoryManager_Free(made[static_cast<size_t>(round * 4 + i)]);
      void *own = MemoryManager_Alloc(10, "test", __LINE__, 0);
      MemoryManager_Free(own);
    }).join();
    EXPECT_EQ(MemoryManager_BlockCount(), withBlocks.blocks - 4 * (round + 1));
  }
  const Counters after = Now();
  EXPECT_EQ(after.bytes, before.bytes);
  EXPECT_EQ(after.blocks, before.blocks);
}

// A block given back by a thread-local object's destructor, as a thread
// ends: for the thread below that is its first and only count.
struct FreedAtThreadEnd {
  void *block = nullptr;
  ~FreedAtThreadEnd() { MemoryManager_Free(block); }
};
thread_local FreedAtThreadEnd t_freedAtEnd;

TEST(MemoryManagerThreads, CountsMadeAsAThreadEndsAreKept) {
  const Counters before = Now();
  void *early = MemoryManager_Alloc(48, "test", __LINE__, 0);
  void *late = MemoryManager_Alloc(80, "test", __LINE__, 0);
  std::thread([early] { t_freedAtEnd.block = early; }).join();
  // This one counts in its body first, then once more at its end.
  std::thread([late] {
    MemoryManager_Free(MemoryManager_Alloc(16, "test", __LINE__, 0));
    t_freedAtEnd.block = late;
  }).join();
  const Counters after = Now();
  EXPECT_EQ(after.bytes, before.bytes);
  EXPECT_EQ(after.blocks, before.blocks);
}

} // namespace
