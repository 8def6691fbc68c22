// GL buffer objects holding vertices on the GPU (frozen vertex buffers and
// recorded triangles). Every call does nothing, and GenBufferObject answers
// 0, while the back end is not ready or lacks buffer objects.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Graphics {
uint32_t GenBufferObject();
// Fills the buffer with bytes (GL_STREAM_DRAW when stream, else GL_STATIC_DRAW).
void FillBufferObject(uint32_t name, const void *data, size_t bytes, bool stream);
void DeleteBufferObject(uint32_t name);
// False for a name the context does not hold (a context made since).
bool IsBufferObject(uint32_t name);
} // namespace Graphics
