// The tracked heap. Every block carries a 16-byte header in front of the
// caller's pointer; blocks that came straight from the C library (returned by
// a library, say) are told apart by the header's marker words. Sizes and
// counters are 64-bit: a block or a total past 2 GiB never wraps.
#pragma once

#include <cstddef>
#include <cstdint>

struct MemoryBlockHeader {
  int64_t size; // the size asked for
  uint32_t marker1;
  uint32_t marker2;
};
static_assert(sizeof(MemoryBlockHeader) == 16, "block header is 16 bytes");

constexpr uint32_t MEMORY_MARKER_1 = 0xDEADC0DEu;
constexpr uint32_t MEMORY_MARKER_2 = 0xBAADB00Bu;
constexpr int MEMORY_ZERO_FILL = 1;
// A request that may fail: null when the C library has no such block,
// instead of the report and exit every other failed request ends in.
constexpr int MEMORY_MAY_FAIL = 2;

// The marker a freed slot of a resource array carries.
#define FREED_SLOT_MARKER ((void *)(uintptr_t)0xFEEEFEEEu)

void MemoryManager_Init();
bool MemoryManager_IsStarted();
void *MemoryManager_Alloc(size_t size, const char *module, int line, int flags);
void *MemoryManager_AllocAligned(size_t size, size_t alignment, const char *module, int line, int flags);
void MemoryManager_Free(void *pointer);
bool MemoryManager_IsAllocated(const void *pointer);
void *MemoryManager_Realloc(void *pointer, size_t size, const char *module, int line, int flags);
void *MemoryManager_Resize(void **pointer, size_t size, const char *module, int line);
// Read on the hot paths of arrays and strings: a header read, no call.
inline int64_t MemoryManager_GetSize(const void *pointer) {
  return pointer == nullptr ? 0 : (static_cast<const MemoryBlockHeader *>(pointer) - 1)->size;
}
// A few blocks whose contents a reader keeps facts about (the string built-ins
// keep a string's length and a position in it), one in each slot: a block
// stops being watched when it is freed or reallocated, when another is
// watched in its slot, or when a writer that changes a block in place says
// so with MemoryManager_Changed.
// The string built-ins' facts take the first two slots in turn; the bytecode
// machine keeps the length of the string it appends to in the third.
constexpr int MEMORY_WATCH_TEXT_SLOTS = 2;
constexpr int MEMORY_WATCH_APPEND_SLOT = 2;
constexpr int MEMORY_WATCH_SLOTS = 3;
void MemoryManager_Watch(int slot, const void *block);
bool MemoryManager_IsWatched(int slot, const void *block);
void MemoryManager_Changed(const void *block);
void MemoryManager_DumpTotal();
const char *MemoryManager_FrameMark(void *context, const char *text);
void MemoryManager_Tick();
void MemoryManager_Lock();
void MemoryManager_Unlock();

// Counters (the debug overlay draws all three byte counters).
int64_t MemoryManager_TotalBytes();
int64_t MemoryManager_BlockCount();
int64_t MemoryManager_FrameCount();
void MemoryManager_ByteCounters(int64_t out[3]);

// Typed conveniences over the calls above.
template <typename T> inline T *MemAllocArray(size_t count, const char *module, int line) {
  return static_cast<T *>(MemoryManager_Alloc(count * sizeof(T), module, line, MEMORY_ZERO_FILL));
}
