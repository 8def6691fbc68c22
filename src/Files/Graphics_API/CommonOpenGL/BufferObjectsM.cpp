// GL buffer objects for vertex data kept on the GPU.
#include "Files/Graphics_API/CommonOpenGL/GL_Internal.h"
#include "Files/Graphics_API/Graphics_BufferObject.h"

namespace {
bool Usable() { return Graphics::IsReady() && GLCaps.supportsVBO; }
} // namespace

uint32_t Graphics::GenBufferObject() {
  // GL never hands out 0 as a buffer name, so 0 can mean that none was created.
  if (!Usable()) return 0;
  GLuint name = 0;
  glGenBuffers(1, &name);
  return name;
}

void Graphics::FillBufferObject(uint32_t name, const void *data, size_t bytes, bool stream) {
  if (!Usable() || name == 0) return;
  glBindBuffer(GL_ARRAY_BUFFER, name);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, stream ? GL_STREAM_DRAW : GL_STATIC_DRAW);
  // Unbinds again, since a bound buffer makes GL read client-memory vertex pointers as offsets
  // into it.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void Graphics::DeleteBufferObject(uint32_t name) {
  if (!Graphics::IsReady() || name == 0) return;
  GLuint n = name;
  glDeleteBuffers(1, &n);
}

// glIsBuffer accepts a name only once it has been bound, so a generated name fails until
// FillBufferObject.
bool Graphics::IsBufferObject(uint32_t name) { return Usable() && name != 0 && glIsBuffer(name) == GL_TRUE; }
