// Script vertex buffers as bytes: the record of each buffer, the bytes the
// vertex builders write, and the table behind the handles. What draws them,
// their formats and their GPU copies are the renderer's
// (Files/Graphics/Graphics_VertexBuffer.h).
#pragma once

#include <cstdint>

// A vertex format held by a record: the format's handle and the generation
// of its slot, so that a format deleted since (and its slot reused) reads as
// none (Graphics_VertexFormat.h).
struct VertexFormatRef {
  int32_t handle;
  uint32_t generation;
};

// The GPU copy of a frozen buffer, the renderer's.
struct VertexBufferObject;

struct VertexBuffer {
  uint8_t *data;
  int32_t capacity;
  int32_t reserved;
  int32_t writeOffset;
  int32_t elementsWritten;
  int32_t elementsPerVertex;
  uint32_t writtenMask;
  int32_t vertexCount;
  bool frozen; // the bytes stay, to re-make a GPU copy that was lost
  VertexFormatRef building;
  VertexFormatRef format;
  VertexBufferObject *gpu;
};

constexpr int32_t VERTEX_BUFFER_DEFAULT_BYTES = 32768;
constexpr int32_t VERTEX_BUFFER_MIN_BYTES = 256;

// The id of a new buffer of bytes (cleared); -1 when the block cannot be had.
int32_t VertexBuffer_Create(int32_t bytes);
VertexBuffer *VertexBuffer_Get(int32_t id);
// The slots of the table, used or not (VertexBuffer_Get of each).
int32_t VertexBuffer_SlotCount();
// Frees the buffer's bytes and record and its slot (its GPU copy is freed
// first, by the renderer); false when the id names none.
bool VertexBuffer_Remove(int32_t id);
// Frees the table itself once every buffer is removed.
void VertexBuffer_FreeTable();
// Room for `need` bytes: capacity + capacity / 2 + stride, more when that is
// still short. False (nothing changed) when the block cannot be had.
bool VertexBuffer_Reserve(VertexBuffer *vb, int64_t need, int32_t stride);
// The vertices the bytes actually hold: never more than were written, so a
// draw or a copy stays inside the block.
int32_t VertexBuffer_DrawableCount(const VertexBuffer *vb, int32_t stride);
