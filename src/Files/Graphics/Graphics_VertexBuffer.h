// Script vertex buffers as the renderer keeps them: the vertex_* built-ins
// that build, freeze and submit buffers in a game's own vertex format, and
// the GPU copies of frozen buffers. The bytes and their table are the
// buffers' (Files/Buffer/Buffer_Vertex.h).
#pragma once

#include <cstdint>

#include "Files/Buffer/Buffer.h"
#include "Files/Graphics_API/Graphics_API.h"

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

// Frees the buffer with its GPU copy; false when the id names none.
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
