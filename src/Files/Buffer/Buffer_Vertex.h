// Script vertex buffers: the vertex_* built-ins that build, freeze and
// submit buffers in a game's own vertex format, and the table behind them.
#pragma once

#include <cstdint>

#include "Files/Graphics_API/Graphics_VertexFormat.h"

struct GLBufferObject {
  uint32_t name;
};

// The GPU copy of a frozen buffer.
struct VertexBufferObject {
  uint32_t usageFlags; // bit 1: GL_STREAM_DRAW
  GLBufferObject *buffer;
  int32_t formatHandle;
  int32_t stride;
  int32_t count;

  bool Create(int32_t format, int32_t vertexCount, uint32_t flags);
  void Upload(const void *data, int32_t bytes);
  bool IsValid() const;
  void Release();
};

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
bool VertexBuffer_Delete(int32_t id);
void VertexBuffer_ReleaseGPUCopies();
// Every buffer and the table (game end of the process).
void VertexBuffer_FreeAll();
void VertexBuffer_SelectBuiltins(bool checked);
// The buffer's vertices as the byte-buffer built-ins read them.
struct BufferVertexSource;
bool VertexBuffer_Source(int index, BufferVertexSource *out);
// Draws the buffer as a primitive kind with a texture (already resolved).
void VertexBuffer_Submit(VertexBuffer *vb, int32_t primitive, GLTexture *texture);
bool VertexBuffer_Freeze(VertexBuffer *vb);

// Registers the family's 22 names in their fixed order.
void Function_VertexBuffer_Init();
