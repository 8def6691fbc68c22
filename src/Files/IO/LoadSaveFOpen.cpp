#include "Files/IO/LoadSaveFOpen.h"

#include "Platform/Console.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Platform/MemoryManager.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *kModule = "Files/IO/LoadSaveFOpen";
// The longest number text FileHandle_ReadReal looks at.
constexpr int kNumberWindow = 4096;

FileHandle *NewHandle(Buffer_Standard *contents) {
  FileHandle *h = static_cast<FileHandle *>(MemoryManager_Alloc(sizeof(FileHandle), kModule, __LINE__, MEMORY_ZERO_FILL));
  h->contents = contents;
  return h;
}

} // namespace

FileHandle *FileHandle_Open(const char *name, const char *mode) {
  if (name == nullptr || mode == nullptr) return nullptr;
  bool text = std::strchr(mode, 't') != nullptr;
  bool append = std::strchr(mode, 'a') != nullptr;
  bool reading = std::strchr(mode, 'r') != nullptr || append;
  bool writing = std::strchr(mode, 'w') != nullptr || std::strchr(mode, '+') != nullptr || append;

  FileHandle *handle = nullptr;
  if (reading) {
    int length = 0;
    uint8_t *bytes = LoadBundleFile(name, &length);
    if (bytes == nullptr) bytes = LoadSaveAreaFile(name, &length);
    if (bytes != nullptr) {
      Buffer_Standard *buffer = new Buffer_Standard(length, buffer_grow, 1);
      if (length > 0) std::memcpy(buffer->data, bytes, static_cast<size_t>(length));
      MemoryManager_Free(bytes);
      handle = NewHandle(buffer);
      if (text && length > 2 && buffer->data[0] == 0xEF && buffer->data[1] == 0xBB && buffer->data[2] == 0xBF)
        buffer->Seek(0, 3);
    }
  }
  if (writing) {
    if (handle == nullptr)
      handle = NewHandle(new Buffer_Standard(0, buffer_grow, 1));
    else if (append)
      handle->contents->Seek(2, 0);
    FileHandle_SetWritePath(handle, name);
  }
  if (handle != nullptr) handle->text = text;
  return handle;
}

FileHandle *FileHandle_FromBytes(const void *bytes, int count) {
  if (count < 0) count = 0;
  Buffer_Standard *buffer = new Buffer_Standard(count, buffer_grow, 1);
  if (buffer->Size() < count) {
    delete buffer;
    return nullptr;
  }
  if (count > 0 && bytes != nullptr) std::memcpy(buffer->data, bytes, static_cast<size_t>(count));
  return NewHandle(buffer);
}

void FileHandle_SetWritePath(FileHandle *handle, const char *path) {
  if (handle == nullptr || path == nullptr) return;
  if (handle->writePath != nullptr) MemoryManager_Free(handle->writePath);
  size_t n = std::strlen(path);
  handle->writePath = static_cast<char *>(MemoryManager_Alloc(n + 1, kModule, __LINE__, MEMORY_ZERO_FILL));
  std::memcpy(handle->writePath, path, n + 1);
  handle->writeBack = true;
}

bool FileHandle_Close(FileHandle *handle) {
  if (handle == nullptr) return false;
  bool ok = true;
  if (handle->writeBack && handle->writePath != nullptr) {
    ok = handle->contents->Save(handle->writePath, 0, handle->contents->UsedSize());
    if (!ok) DebugConsole.Output("File write failed: %s\n", handle->writePath);
  }
  if (handle->writePath) MemoryManager_Free(handle->writePath);
  delete handle->contents;
  MemoryManager_Free(handle);
  return ok;
}

void FileHandle_Discard(FileHandle *handle) {
  if (handle == nullptr) return;
  handle->writeBack = false;
  FileHandle_Close(handle);
}

bool FileHandle_Written(const FileHandle *handle) { return handle != nullptr && handle->written; }

int FileHandle_Tell(FileHandle *handle) { return handle->contents->Position(); }

int FileHandle_Seek(FileHandle *handle, int offset, int origin) {
  if (origin >= 0 && origin <= 2) handle->contents->Seek(origin, offset);
  return handle->contents->Position();
}

bool FileHandle_Eof(FileHandle *handle) { return handle->contents->Position() >= handle->contents->Size(); }

bool FileHandle_Eoln(FileHandle *handle) {
  if (FileHandle_Eof(handle)) return true;
  int p = handle->contents->Position();
  if (p < 0) return false;
  uint8_t c = handle->contents->data[p];
  return c == 13 || c == 10;
}

int FileHandle_GetChar(FileHandle *handle) {
  if (FileHandle_Eof(handle)) {
    handle->contents->Seek(1, 1);
    return -1;
  }
  return handle->contents->ReadByte();
}

int FileHandle_ReadReal(FileHandle *handle, double *value) {
  IBuffer *b = handle->contents;
  if (value) *value = 0.0;
  if (b->position < 0) b->position = 0;
  while (!FileHandle_Eof(handle) && std::isspace(b->data[b->position])) ++b->position;
  if (FileHandle_Eof(handle)) return 0;
  // strtod must stop at the buffer's size: it reads a bounded, terminated copy.
  int room = b->size - b->position;
  if (room > kNumberWindow) room = kNumberWindow;
  char window[kNumberWindow + 1];
  std::memcpy(window, b->data + b->position, static_cast<size_t>(room));
  window[room] = '\0';
  char *end = nullptr;
  double v = std::strtod(window, &end);
  int consumed = static_cast<int>(end - window);
  if (consumed <= 0) return 0;
  if (value) *value = v;
  b->position += consumed;
  return consumed;
}

int FileHandle_Read(void *dst, int size, int count, FileHandle *handle) {
  return handle->contents->ReadBytes(dst, size, count);
}

int FileHandle_Write(const void *src, int size, int count, FileHandle *handle) {
  const int n = handle->contents->WriteBytes(src, size, count);
  if (n > 0) handle->written = true;
  return n;
}

int FileHandle_WriteText(FileHandle *handle, const char *text) {
  if (text == nullptr) return 0;
  int n = static_cast<int>(std::strlen(text));
  if (n < 1) return 0;
  int bare = 0;
  for (int i = 0; i < n; ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++bare;
  if (bare == 0) return FileHandle_Write(text, 1, n, handle);
  char *copy = static_cast<char *>(MemoryManager_Alloc(static_cast<size_t>(n + bare), kModule, __LINE__, 0));
  int k = 0;
  for (int i = 0; i < n; ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) copy[k++] = '\r';
    copy[k++] = text[i];
  }
  int written = FileHandle_Write(copy, 1, k, handle);
  MemoryManager_Free(copy);
  return written;
}
