/*
 * Keeps vertex buffers in one growing table of pointers, where a buffer's id is its slot index.
 * Creating one takes the lowest empty slot, and removing one empties its slot, so an id can come
 * to name a later buffer. Reserving room can move a buffer's bytes but leaves its record and id as
 * they were.
 */
#include "Files/Buffer/Buffer_Vertex.h"

#include "Platform/MemoryManager.h"

namespace {

const char *const kModule = "Files/Buffer/Buffer_Vertex.cpp";

VertexBuffer **s_Buffers = nullptr;
int32_t s_Capacity = 0;

} // namespace

int32_t VertexBuffer_Create(int32_t bytes) {
  if (bytes < 0) bytes = 0;
  int32_t id = 0;
  while (id < s_Capacity && s_Buffers[id] != nullptr) id++;
  // With no empty slot the table starts at 32 and then doubles, 32 to 64. The new slots must be
  // nulled, since null is what marks a slot as free.
  if (id == s_Capacity) {
    const int32_t grown = s_Capacity == 0 ? 32 : s_Capacity * 2;
    MemoryManager_Resize(reinterpret_cast<void **>(&s_Buffers), sizeof(VertexBuffer *) * static_cast<size_t>(grown),
                         kModule, __LINE__);
    for (int32_t i = s_Capacity; i < grown; i++) s_Buffers[i] = nullptr;
    s_Capacity = grown;
  }
  // A request for 0 bytes still takes a one-byte block, so null here means failure alone.
  auto *data = static_cast<uint8_t *>(MemoryManager_Alloc(bytes > 0 ? static_cast<size_t>(bytes) : 1, kModule,
                                                          __LINE__, MEMORY_ZERO_FILL | MEMORY_MAY_FAIL));
  if (data == nullptr) return -1;
  VertexBuffer *vb = MemAllocArray<VertexBuffer>(1, kModule, __LINE__);
  vb->data = data;
  vb->capacity = bytes;
  s_Buffers[id] = vb;
  return id;
}

VertexBuffer *VertexBuffer_Get(int32_t id) { return id >= 0 && id < s_Capacity ? s_Buffers[id] : nullptr; }

int32_t VertexBuffer_SlotCount() { return s_Capacity; }

bool VertexBuffer_Remove(int32_t id) {
  VertexBuffer *vb = VertexBuffer_Get(id);
  if (vb == nullptr) return false;
  MemoryManager_Free(vb->data);
  MemoryManager_Free(vb);
  s_Buffers[id] = nullptr;
  return true;
}

void VertexBuffer_FreeTable() {
  MemoryManager_Free(s_Buffers);
  s_Buffers = nullptr;
  s_Capacity = 0;
}

bool VertexBuffer_Reserve(VertexBuffer *vb, int64_t need, int32_t stride) {
  if (vb->capacity >= need) return true;
  int64_t grown = static_cast<int64_t>(vb->capacity) + vb->capacity / 2 + stride;
  if (grown < need) grown = need;
  // Capacity 256 with stride 20 grows to 256 + 128 + 20 = 404, enough for a need of 300.
  if (grown > INT32_MAX) return false;
  void *block = MemoryManager_Realloc(vb->data, static_cast<size_t>(grown), kModule, __LINE__, MEMORY_MAY_FAIL);
  if (block == nullptr) return false;
  vb->data = static_cast<uint8_t *>(block);
  vb->capacity = static_cast<int32_t>(grown);
  return true;
}

int32_t VertexBuffer_DrawableCount(const VertexBuffer *vb, int32_t stride) {
  if (stride <= 0 || vb->data == nullptr) return 0;
  // With 100 bytes written and a stride of 16, at most 6 whole vertices count.
  const int32_t bytes = vb->writeOffset < vb->capacity ? vb->writeOffset : vb->capacity;
  const int32_t fit = bytes / stride;
  return vb->vertexCount < fit ? vb->vertexCount : fit;
}
